/*
 * Compares raw bytes; memcmp alone would call zero bytes equal.
 */
#include "BxUtils.h"

#include <cstring>

bool BuffersEqual(const void* Buffer1, const void* Buffer2, size_t Count)
{
    return Count > 0 && std::memcmp(Buffer1, Buffer2, Count) == 0;
}

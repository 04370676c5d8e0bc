// Comparison of byte buffers, used to compare enciphered passwords.
#pragma once

#include <cstddef>

// True when Count is above 0 and the first Count bytes of both buffers agree.
bool BuffersEqual(const void* Buffer1, const void* Buffer2, size_t Count);

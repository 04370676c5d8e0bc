#include "rtl/FreedBlocks.h"

#include <cstdlib>

// A block this big is one the allocator gathers its quick lists for; the
// pointer is volatile so the request is not optimised away.
void GatherFreedBlocks()
{
    constexpr std::size_t BigBlock = 64 * 1024;
    void* volatile Block = std::malloc(BigBlock);
    std::free(Block);
}

// The allocator keeps small blocks that were freed on quick lists and
// gathers them all the next time a big block is asked for or given back, in
// whatever turn of the event loop that is: after hundreds of thousands of
// small frees, that one turn took 30 to 100 ms. Work that frees many blocks
// in slices gathers after each slice, so it pays for its own frees there.
#pragma once

void GatherFreedBlocks();

/*
 * Converts line ends block by block: memchr finds the next CR or LF and memcpy moves the run
 * before it. Start begins a transfer, Convert takes its blocks in order, and Finish releases a CR
 * still held; FCrBefore links one block to the next.
 */
#include "protocol/LineEnds.h"

#include <cstring>

void TLineEnds::Start(TLineEndDirection Direction)
{
    FDirection = Direction;
    FCrBefore = false;
}

std::size_t TLineEnds::Convert(const char* In, std::size_t Count, char* Out)
{
    // Both converters read a first or last byte, so an empty block must stop here; it leaves
    // FCrBefore as it was.
    if (Count == 0)
        return 0;
    return FDirection == TLineEndDirection::ToLocal ? ToLocal(In, Count, Out) : ToWire(In, Count, Out);
}

std::size_t TLineEnds::Finish(char* Out)
{
    if (FDirection != TLineEndDirection::ToLocal || !FCrBefore)
        return 0;
    FCrBefore = false;
    Out[0] = '\r';
    return 1;
}

// Runs without a CR are copied whole; each CR is looked at with the byte
// after it, which for the last byte of a block is the first of the next.
std::size_t TLineEnds::ToLocal(const char* In, std::size_t Count, char* Out)
{
    std::size_t Written = 0;
    std::size_t Pos = 0;
    // After a block "a\r", a next block "\nb" gives "\nb", while "b" gives "\rb".
    if (FCrBefore) {
        FCrBefore = false;
        if (In[0] != '\n')
            Out[Written++] = '\r';
    }
    while (Pos < Count) {
        const auto* Cr = static_cast<const char*>(std::memchr(In + Pos, '\r', Count - Pos));
        const std::size_t End = Cr ? static_cast<std::size_t>(Cr - In) : Count;
        std::memcpy(Out + Written, In + Pos, End - Pos);
        Written += End - Pos;
        if (!Cr)
            break;
        if (End + 1 == Count) {
            FCrBefore = true;
            break;
        }
        // A CR before LF is simply not written; the LF goes out with the next run.
        if (In[End + 1] != '\n')
            Out[Written++] = '\r';
        Pos = End + 1;
    }
    return Written;
}

std::size_t TLineEnds::ToWire(const char* In, std::size_t Count, char* Out)
{
    std::size_t Written = 0;
    std::size_t Pos = 0;
    while (Pos < Count) {
        const auto* Lf = static_cast<const char*>(std::memchr(In + Pos, '\n', Count - Pos));
        const std::size_t End = Lf ? static_cast<std::size_t>(Lf - In) : Count;
        std::memcpy(Out + Written, In + Pos, End - Pos);
        Written += End - Pos;
        if (!Lf)
            break;
        // At index 0 the byte before belongs to the previous block.
        const bool CrBefore = End > 0 ? In[End - 1] == '\r' : FCrBefore;
        if (!CrBefore)
            Out[Written++] = '\r';
        Out[Written++] = '\n';
        Pos = End + 1;
    }
    FCrBefore = In[Count - 1] == '\r';
    return Written;
}

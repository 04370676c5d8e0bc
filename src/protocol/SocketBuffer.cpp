/*
 * Keeps queued bytes between a read and a write offset in one fixed block.
 */
#include "protocol/SocketBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// One Ethernet frame: the block size when the caller names none.
constexpr int DefaultBlockSize = 1514;

} // namespace

TBuffer::TBuffer(int Size) : FBuf(Size < 1 ? DefaultBlockSize : Size) {}

int TBuffer::Write(const void* Data, int Len)
{
    // Room is counted behind the write offset only, so bytes removed from the front free nothing
    // until the block is empty. A negative Len copies nothing.
    const int Count = std::clamp(BufSize() - FWrCount, 0, std::max(Len, 0));
    if (Count > 0) {
        std::memcpy(FBuf.data() + FWrCount, Data, Count);
        FWrCount += Count;
    }
    return Count;
}

const char* TBuffer::Peek(int& Len) const
{
    Len = Pending();
    return Len > 0 ? FBuf.data() + FRdCount : nullptr;
}

int TBuffer::Remove(int Len)
{
    const int Count = std::clamp(Len, 0, Pending());
    FRdCount += Count;
    if (FRdCount >= FWrCount) {
        FRdCount = 0;
        FWrCount = 0;
    }
    return Count;
}

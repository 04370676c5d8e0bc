#pragma once
// One block of a socket's send queue. Bytes are written at the back and handed
// to the network from the front; an emptied block starts over at offset 0, so
// the last block of an idle queue is reused without a new allocation.

#include <vector>

class TBuffer
{
public:
    // A size below 1 makes a block of one Ethernet frame (1514 bytes).
    explicit TBuffer(int Size);

    // Copies as much of Data as fits and returns that count (0 when full).
    int Write(const void* Data, int Len);
    // The bytes not yet handed on and their count in Len; nullptr and 0 when none.
    const char* Peek(int& Len) const;
    // Drops up to Len handed-on bytes from the front; returns how many went.
    int Remove(int Len);

    int BufSize() const { return static_cast<int>(FBuf.size()); }
    int Pending() const { return FWrCount - FRdCount; }

private:
    std::vector<char> FBuf;
    int FWrCount = 0;
    int FRdCount = 0;
};

#pragma once
// Line ends of text (ASCII) transfers. The wire carries CR LF at the end of
// every line; a file on this disk has LF alone. A download turns each CR LF
// into LF; an upload turns each LF that has no CR before it into CR LF. A
// lone CR stays as it is in both directions, and so does an LF that a CR
// already precedes on its way up, so a file that holds CR LF goes out as it
// is.
//
// The data comes and goes a block at a time: the state carried from one
// block to the next makes a CR at the end of one block and an LF at the
// start of the next one line end. Binary transfers never come here.

#include <cstddef>

enum class TLineEndDirection { ToLocal, ToWire };

class TLineEnds
{
public:
    // The most bytes Convert writes for Count bytes of input.
    static constexpr std::size_t MaxOutput(std::size_t Count) { return 2 * Count + 1; }

    // Starts the data of a transfer in Direction.
    void Start(TLineEndDirection Direction);
    // Converts Count bytes of In into Out, which has room for
    // MaxOutput(Count); the count written.
    std::size_t Convert(const char* In, std::size_t Count, char* Out);
    // The end of the data: a CR held back at the end of the last block
    // (downloads) goes into Out, which has room for one byte; the count
    // written. A second call writes nothing.
    std::size_t Finish(char* Out);

private:
    std::size_t ToLocal(const char* In, std::size_t Count, char* Out);
    std::size_t ToWire(const char* In, std::size_t Count, char* Out);

    TLineEndDirection FDirection = TLineEndDirection::ToLocal;
    // Downloads: the last block ended with a CR not yet written (an LF may
    // follow). Uploads: the last byte sent was a CR.
    bool FCrBefore = false;
};

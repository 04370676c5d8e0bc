// The bytes of a queue file, made a slice at a time on the GUI thread.
//
// Writing out a queue of hundreds of thousands of items takes a good part of
// a second; made at once, the periodic save held the window that long. The
// image is made over several turns of the event loop instead, and the queue
// tells the first position a change between two slices touched: a change
// among the items already written begins the image again, so a file always
// holds the queue as it was at one moment; items added at the end, or
// changed where the image has not come yet, are written as they are when it
// gets there. Each new beginning doubles the slices, so a queue that never
// rests (a download of many small files) is still saved, in fewer, longer
// slices; a road handing hundreds of thousands of files to the queue, which
// only adds at the end, no longer makes it begin again with each file (its
// slices then grew to a second).
#pragma once

#include "KU_Types.h"

#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class TQList;
struct TItemInfo;

class TQueueFileImage
{
public:
    using TDeadline = std::chrono::steady_clock::time_point;

    // Goes on with the image of Queue, begun again when ChangedFrom (the
    // first position changed since the last call; NothingChanged for none)
    // lies among the items written, until Until (TDeadline::max(): until it
    // is whole); true when it is whole, to be taken. Each call writes at
    // least a few items.
    bool Make(const TQList& Queue, int ChangedFrom, TDeadline Until);
    static constexpr int NothingChanged = INT_MAX;
    // The whole image; the next Make begins a new one.
    std::string Take();
    // The whole file into Stream at once, beside an image in the making.
    void Write(TMyFileStream& Stream, const TQList& Queue);
    // How far the image in the making has come: items written, of Count.
    int Written() const { return FNext; }
    int Count() const { return FCount; }

private:
    void Begin(const TQList& Queue);
    TDeadline SliceEnd(TDeadline Until) const;
    size_t BytesSoFar() const; // of the items
    void WriteItems(const TQList& Queue, int Last);
    static void WriteHead(TMyFileStream& Stream, int Count);
    void WriteItem(TMyFileStream& Stream, const TItemInfo& Item);
    const std::string& Enciphered(const std::string& Text);

    std::unique_ptr<TMyFileStream> FStream; // null: no image begun
    int FNext = 0;                          // the next item to write
    int FCount = 0;                         // the queue's count, as last seen
    int FRestarts = 0;
    size_t FItemBytes = 256; // an item's bytes, as last written: room is made for the next image
    // Each distinct password enciphered once per image: the cipher keeps
    // nothing between calls, so the letters are the same each time, and one
    // password repeated over a big queue cost a quarter of its image.
    std::unordered_map<std::string, std::string> FCiphers;
};

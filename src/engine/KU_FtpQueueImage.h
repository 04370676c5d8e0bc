// The bytes of a queue file, made a slice at a time on the GUI thread.
//
// Writing out a queue of hundreds of thousands of items takes a good part of
// a second; made at once, the periodic save held the window that long. The
// image is made over several turns of the event loop instead, and the queue
// tells it of each change between two slices. Items added at the end, or
// changed where the image has not come yet, are written as they are when it
// gets there. An exact image (a save under another name, the save at exit)
// holds the queue as it was at one moment: a change among the items already
// written begins it again, and each new beginning doubles the slices, so a
// queue that never rests is still saved, in fewer, longer slices. The
// periodic save is made again after every change anyway: there, an item
// written and then changed or removed (items finish and leave a running
// queue at its head all the time) keeps the bytes it was written with and
// the image is told stale, so that its store is saved again; only an item
// entering among those written, or a queue emptied or replaced, begins it
// again. Begun again for each finished file, the image of a queue of 50,000
// items held a download's GUI thread an eighth of its time.
#pragma once

#include "KU_Types.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

class TQList;
struct TItemInfo;

// How the queue changed, for an image in the making.
enum class TQueueChange {
    Added,    // an item added at the end
    Changed,  // an item changed in place
    Removed,  // an item left the queue
    Replaced, // the queue was emptied or replaced
};

class TQueueFileImage
{
public:
    using TDeadline = std::chrono::steady_clock::time_point;

    // Goes on with the image of Queue until Until (TDeadline::max(): until
    // it is whole); true when it is whole, to be taken. Each call writes at
    // least a few items. Exact: a stale image begins again.
    bool Make(const TQList& Queue, TDeadline Until, bool Exact);
    // The queue changed between two calls of Make: the item at Index (its
    // position before a removal; none for Replaced).
    void Changed(TQueueChange Change, int Index);
    // The image holds an item as it was before a change, or one that has
    // left the queue since.
    bool Stale() const { return FStale; }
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
    int FNext = 0;                          // the position of the next item to write
    int FWritten = 0;                       // the items in the image
    bool FStale = false;
    bool FOrderChanged = false; // it begins again
    int FCount = 0;                         // the queue's count, as last seen
    int FRestarts = 0;
    size_t FItemBytes = 256; // an item's bytes, as last written: room is made for the next image
    // Each distinct password enciphered once per image: the cipher keeps
    // nothing between calls, so the letters are the same each time, and one
    // password repeated over a big queue cost a quarter of its image.
    std::unordered_map<std::string, std::string> FCiphers;
};

// Saving what the user stores soon after each change, not only at exit, so
// that a crash, a kill or a power cut loses a few seconds of work at most.
//
// Each store is added with a source that makes, on the GUI thread, the bytes
// of its whole file (and does what must come before the file is replaced,
// such as keeping a damaged copy). A change marks its store; a single-shot
// timer of a few seconds then takes every marked store from its source, and a
// worker thread writes them through the atomic save (private files, 0600), so
// a big store never holds the GUI thread for the time the disk takes. A store
// too big to make at once (the queue) has a sliced source: it is asked for
// its bytes in slices of a few milliseconds, with the event loop running in
// between, until they are whole; the worker starts when every store of the
// round is. Changes that come meanwhile are gathered for the next round,
// which waits the delay, or longer after a round whose images took long: the
// rounds take at most a twentieth of the GUI thread's time, however big the
// queue (its image is made again for every round while it runs).
// SaveNow writes a store at once on the calling thread: the last save at exit.
#pragma once

#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A store file as it is to be written.
struct TStoreImage
{
    std::string FileName; // absolute: the worker must not depend on the current folder
    std::string Data;
    // Nothing is written this time: the file there is kept as it is (one
    // written by a newer version of the program). Counts as saved.
    bool Skip = false;
    // Made in slices, the image holds the store as it was before a change
    // that came meanwhile: it is written, and the store saved again.
    bool Stale = false;
};

// Raises (the exception's text is reported) when the store cannot be saved now.
using TStoreSource = std::function<TStoreImage()>;

using TStoreDeadline = std::chrono::steady_clock::time_point;
// Goes on making the store's image until the deadline (TStoreDeadline::max():
// until it is whole); true when Image holds it whole. The store keeps its
// unfinished image between calls. Raises as TStoreSource does.
using TSlicedStoreSource = std::function<bool(TStoreImage& Image, TStoreDeadline Until)>;

class TStoreSaver
{
public:
    explicit TStoreSaver(int DelayMs = DefaultDelayMs());
    // Waits for a write in progress; what is still marked is not saved.
    ~TStoreSaver();
    TStoreSaver(const TStoreSaver&) = delete;
    TStoreSaver& operator=(const TStoreSaver&) = delete;

    // A new store; the result names it to Changed.
    int Add(TStoreSource Source);
    int AddSliced(TSlicedStoreSource Source);
    // The store has changed: it is saved within the delay.
    void Changed(int Store);
    // Waits for a write in progress, then writes the store on this thread,
    // changed or not (the last save at exit); the failure's text, empty when
    // it was written. A store that failed stays marked.
    std::string SaveNow(int Store);
    // Waits for a write in progress, so that a save of the same file made
    // elsewhere comes after it. A round still in the making writes later,
    // what its stores hold then.
    void Wait();

    // A save that failed, once until that store has been saved again. Runs
    // on the GUI thread, never inside Changed.
    std::function<void(const std::string& Text)> OnError;

    // 3 s; with KESTRIX_TESTING set, KESTRIX_TEST_SAVE_DELAY_MS may shorten it.
    static int DefaultDelayMs();
    // How long a sliced source works before the event loop runs again.
    static constexpr std::chrono::milliseconds SliceTime{10};
    // A round's images take this share of the time from its beginning to
    // the next round's, at most.
    static constexpr int RoundShare = 20;

private:
    struct TStore
    {
        TSlicedStoreSource Source;
        bool Marked = false;
        bool FailureReported = false;
    };
    struct TWrite
    {
        int Store = 0;
        TStoreImage Image;
        std::string Error; // empty: written
    };

    void TimerFired();
    void MakeSlice();
    bool MakeImage(int Store, TStoreDeadline Until, std::vector<std::string>& Failures);
    void RoundMade();
    void StartWriter();
    static void WriteAll(std::vector<TWrite>& Writes);
    void Collect();
    std::vector<std::string> Settle(std::vector<TWrite>& Writes);
    void Report(const std::vector<std::string>& Failures);

    std::vector<TStore> FStores;
    int FDelayMs;
    QTimer FTimer;
    QTimer FSliceTimer;        // the round's next slice, after the events waiting
    std::vector<int> FMaking;  // the stores of the round not whole yet
    std::vector<TWrite> FMade; // the round's whole images, not written yet
    std::chrono::steady_clock::duration FRoundCost{}; // the round's slices so far
    std::thread FWriter;
    std::vector<TWrite> FWrites; // the worker's, until it is joined
};

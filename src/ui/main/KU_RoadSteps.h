// What the roads of uploads and downloads share: their work away from the
// GUI thread on a worker that can be stopped, the progress they show in the
// status bar, and the hand-over of their files to the queue in slices.
//
// A selection of hundreds of thousands of entries must never hold the window:
// whatever grows with the entries (reading the disk, making paths) runs on
// the worker, and what must run on the GUI thread (the queue's own work for
// each file) runs a slice of at most 10 ms at a time, with the event loop
// running between two slices. GUI thread only, but for the worker's run.
#pragma once

#include "rtl/DetachedJob.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

using TRoadWork = TWorkProgress;

// One run at a time on a thread of its own (TDetachedJob), never waited for:
// a walk of local folders may hang for good on a network mount that does not
// answer. The run owns what it was given, shares its TRoadWork with the
// owner, and returns what is to happen with its result on the GUI thread,
// which runs there only while the owner holds the run: a run let go of
// (Release, the worker's destruction) is told to stop, and its result is
// dropped whenever it comes.
class TRoadWorker
{
public:
    using TThen = std::function<void()>;
    using TRun = std::function<TThen(TRoadWork& Work)>;

    void Start(TRun Run);
    // Asks the run to end; its result still comes.
    void Stop();
    // Lets go of the run (done, or not): it stops, and its result is dropped.
    void Release();
    bool Running() const { return FWork != nullptr; }
    int64_t Count() const { return FWork ? FWork->Count.load() : 0; }

private:
    std::shared_ptr<TRoadWork> FWork;
    TDetachedJob FJob;
};

// The status-bar text of a road: shown when there is something to say, and
// taken away once when the road is done.
class TRoadProgress
{
public:
    // A road shorter than this shows nothing; a longer one shows how far it
    // has come this often.
    static constexpr int IntervalMs = 200;

    explicit TRoadProgress(std::function<void(const QString& Text)> Show) : FShow(std::move(Show)) {}

    void Show(const QString& Text);
    void Hide();

private:
    std::function<void(const QString& Text)> FShow;
    bool FShown = false;
};

// Steps that make room in the queue's look-up tables for the files about to
// come (they would otherwise grow while the files came, holding the thread
// now and then), each taken in a turn of its own.
using TRoomSteps = std::vector<std::function<void()>>;

// Hands Count files to the queue one Step at a time, in slices, once the
// Room steps have run; past IntervalMs it shows "Adding files to the queue:
// n of m..." after each slice. Done runs once all have gone; a stopped
// hand-over does not run it.
class TSlicedHandOver : public QObject
{
public:
    using TStep = std::function<void(std::size_t Index)>;

    explicit TSlicedHandOver(TRoadProgress& Progress, QObject* Parent = nullptr)
        : QObject(Parent), FProgress(Progress)
    {
    }

    void Start(std::size_t Count, TRoomSteps Room, TStep Step, std::function<void()> Done);
    void Stop();
    bool Running() const { return FIndex < FCount; }

private:
    void Slice();
    void Next();

    TRoadProgress& FProgress;
    TRoomSteps FRoom;
    TStep FStep;
    std::function<void()> FDone;
    std::size_t FIndex = 0;
    std::size_t FCount = 0;
    // Tells the slices of a stopped hand-over still posted from those of the next.
    uint64_t FGeneration = 0;
    QElapsedTimer FClock;
};

#include "ui/main/KU_RoadSteps.h"

#include "rtl/FreedBlocks.h"

#include <utility>

namespace {

// The longest one slice of handing files to the queue may take: with the
// machine busy a slice may take several times as long on the clock.
constexpr qint64 SliceMs = 10;

} // namespace

// ---------------------------------------------------------------------------
// TRoadWorker
// ---------------------------------------------------------------------------

void TRoadWorker::Start(TRun Run)
{
    FWork = std::make_shared<TRoadWork>();
    FJob.Start([Work = FWork, Run = std::move(Run)](TDetachedJob::TContext& Job) mutable {
        TThen Then = Run(*Work);
        // What the run was given goes here, on the worker, however big.
        Run = nullptr;
        Job.Post(std::move(Then));
    });
}

void TRoadWorker::Stop()
{
    if (FWork)
        FWork->Stop = true;
}

void TRoadWorker::Release()
{
    Stop();
    FJob.Release();
    FWork.reset();
}

// ---------------------------------------------------------------------------
// TRoadProgress
// ---------------------------------------------------------------------------

void TRoadProgress::Show(const QString& Text)
{
    FShown = true;
    FShow(Text);
}

void TRoadProgress::Hide()
{
    if (std::exchange(FShown, false))
        FShow(QString());
}

// ---------------------------------------------------------------------------
// TSlicedHandOver
// ---------------------------------------------------------------------------

void TSlicedHandOver::Start(std::size_t Count, TRoomSteps Room, TStep Step, std::function<void()> Done)
{
    FRoom = std::move(Room);
    FStep = std::move(Step);
    FDone = std::move(Done);
    FIndex = 0;
    FCount = Count;
    ++FGeneration;
    FClock.start();
    Slice();
}

void TSlicedHandOver::Stop()
{
    FCount = FIndex;
    ++FGeneration;
    FRoom.clear();
    FStep = nullptr;
    FDone = nullptr;
}

// A room step, or else files for at most SliceMs.
void TSlicedHandOver::Slice()
{
    if (!FRoom.empty()) {
        const std::function<void()> Room = std::move(FRoom.front());
        FRoom.erase(FRoom.begin());
        Room();
        Next();
        return;
    }
    QElapsedTimer Clock;
    Clock.start();
    while (FIndex < FCount && !Clock.hasExpired(SliceMs))
        FStep(FIndex++);
    // Each file handed over freed its texts: the slice pays for them here,
    // not the turn that gives back the road's list of files.
    GatherFreedBlocks();
    if (FIndex < FCount) {
        if (FClock.hasExpired(TRoadProgress::IntervalMs))
            FProgress.Show(QStringLiteral("Adding files to the queue: %1 of %2...").arg(FIndex).arg(FCount));
        Next();
        return;
    }
    FStep = nullptr;
    if (std::function<void()> Done = std::exchange(FDone, {}))
        Done();
}

// The next slice after the events waiting, unless the hand-over was stopped
// or begun again meanwhile.
void TSlicedHandOver::Next()
{
    QMetaObject::invokeMethod(
        this,
        [this, Generation = FGeneration] {
            if (Generation == FGeneration)
                Slice();
        },
        Qt::QueuedConnection);
}

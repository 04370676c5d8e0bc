// TDetachedJob: a piece of work on a thread of its own that nobody ever
// waits for.
//
// Reading or deleting local folders may block for good on a hung network
// mount (a readdir or stat that never returns); an owner that waited for such
// work would hang with it, and the program's end too. The work runs on a
// detached thread and reaches its owner only through Post, which runs a call
// on the owner's thread as long as the owner holds the job. Once the owner
// lets go of it (Release, or the job's destruction) the work is told to stop,
// its posts are dropped, and it ends whenever it can, touching only what it
// owns or shares: whatever it works on is captured by value or shared.
//
// Start, Stop, Release and Running belong to the owner's thread, which runs
// an event loop; Post and Stopped to the work.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QObject;

// Work watched and stopped from another thread: how many things it has done
// so far, and the request to stop, after which it ends soon.
struct TWorkProgress
{
    std::atomic<int64_t> Count{0};
    std::atomic<bool> Stop{false};

    bool Stopped() const { return Stop.load(std::memory_order_relaxed); }
    void Counted() { Count.fetch_add(1, std::memory_order_relaxed); }
};

class TDetachedJob
{
public:
    // What the work sees of its job.
    class TContext
    {
    public:
        // The owner asked it to stop, or let go of it.
        bool Stopped() const;
        // Call runs on the owner's thread, after the calls posted before it,
        // unless the owner has let go of the job by then.
        void Post(std::function<void()> Call);

    private:
        friend class TDetachedJob;
        struct TShared;
        explicit TContext(std::shared_ptr<TShared> Shared) : FShared(std::move(Shared)) {}
        std::shared_ptr<TShared> FShared;
    };
    using TWork = std::function<void(TContext& Job)>;

    TDetachedJob() = default;
    ~TDetachedJob(); // Release: never waits
    TDetachedJob(const TDetachedJob&) = delete;
    TDetachedJob& operator=(const TDetachedJob&) = delete;

    // Runs Work on a new thread; a job still running is let go of first. An
    // exception that leaves Work reaches HandleException on this thread.
    void Start(TWork Work);
    // Asks the work to stop; what it posts still arrives.
    void Stop();
    // Stops the work and drops everything it posts from now on.
    void Release();
    // Started, and the work's end has not reached this thread yet.
    bool Running() const { return FRunning; }

private:
    std::shared_ptr<TContext::TShared> FShared;
    std::unique_ptr<QObject> FReceiver; // posts are delivered to it
    bool FRunning = false;
};

// TThread: a worker thread of the class library, over QThread.
//
// The thread is created suspended; Start (or Resume) runs Execute on a new
// QThread. That thread has a Qt event dispatcher, so hidden windows, timers
// and socket notifiers made inside Execute belong to it and work while
// Execute pumps its events.
//
// Calls to the GUI (main) thread go through one process-wide FIFO, so they run
// in the order they were made, across all threads:
//   Queue(f)        returns at once; f runs later on the GUI thread.
//   QueueLater(f)   the same for a call that needs no answer soon (a log
//                   line, a progress count): f runs with the next call that
//                   wakes the GUI thread, at the latest at the next moment
//                   (rtl/Pace.h). A burst of them costs no wake-up each.
//   Synchronize(f)  waits until the GUI thread has run f (an exception from f
//                   is raised again in the caller). On the GUI thread f runs at once.
// However many calls arrive while the GUI thread has not yet begun to run
// the FIFO, they cost it one wake-up. A wake-up runs the FIFO for SyncSlice
// at most; the calls left then get the next one, after the events waiting.
// When Execute returns (or raises), the end of the thread is queued the same
// way: OnTerminate(this) runs on the GUI thread after every call the thread
// queued, and then, with FreeOnTerminate, the object deletes itself.
//
// WaitFor on the GUI thread does not run queued calls: they wait for the
// event loop. It only runs the FIFO as far as needed to serve a thread that
// is blocked in Synchronize, so waiting never deadlocks. A FreeOnTerminate
// thread may be waited for from the GUI thread; if its end runs inside that
// wait, it is deleted when WaitFor returns.
//
// Deleting a thread that still runs sets Terminated and waits for it; its
// queued calls that have not run yet (OnTerminate included) are dropped. A
// derived class whose Execute uses the derived members must stop and wait
// in its own destructor, before those members go.
//
// An owner that must not wait (a read of a local folder may never return on
// a hung network mount) lets go of its thread with Release instead: the
// thread is told to end and frees itself once Execute has returned, so no
// QThread is ever destroyed while it runs and nobody waits for one that may
// never end. TReleasedThread holds a thread that way.
//
// The GUI thread is the thread of the QCoreApplication; without one,
// Synchronize runs its call at once and queued calls never run.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>

class EThread : public Exception
{
    using Exception::Exception;
};

class TThreadRunner;

class TThread : public TObject
{
public:
    using TThreadProcedure = std::function<void()>;

    TThread();
    ~TThread() override;
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    void Start(); // EThread "Thread already started" on a second call
    void Resume() { Start(); }
    // Sets Terminated (atomic) and calls TerminatedSet; Execute must look at
    // Terminated and end by itself.
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    bool Started() const { return FStarted; }
    bool Finished() const { return FFinished.load(); }
    // Waits until Execute has returned and gives ReturnValue. A thread never
    // started returns at once. EThread when a thread waits for itself. A
    // FreeOnTerminate thread may only be waited for from the GUI thread.
    int WaitFor();
    // The exception that ended Execute, if any (the thread catches it).
    std::exception_ptr FatalException() const { return FFatalException; }
    // Sets Terminated and hands the thread over to itself: it is freed on the
    // GUI thread once Execute has returned (at once when it has). GUI thread
    // only; the caller never touches it again and first clears whatever its
    // queued calls would reach.
    void Release();

    void Synchronize(const TThreadProcedure& Method) { Synchronize(this, Method); }
    void Queue(const TThreadProcedure& Method) { Queue(this, Method); }
    void QueueLater(const TThreadProcedure& Method) { QueueLater(this, Method); }
    // AThread tags the call so that RemoveQueuedEvents can drop it; it may be null.
    static void Synchronize(TThread* AThread, const TThreadProcedure& Method);
    static void Queue(TThread* AThread, const TThreadProcedure& Method);
    static void QueueLater(TThread* AThread, const TThreadProcedure& Method);
    static void RemoveQueuedEvents(TThread* AThread);
    // Runs every pending call of the FIFO now; GUI thread only (the event loop
    // calls it by itself).
    static void CheckSynchronize();
    // How long the event loop runs the FIFO before the other events waiting
    // get their turn.
    static constexpr std::chrono::milliseconds SyncSlice{10};

    bool FreeOnTerminate = false;
    TNotifyEvent OnTerminate;

protected:
    virtual void Execute() = 0;
    // Called by Terminate on the terminating thread: wake whatever Execute
    // may be sleeping in.
    virtual void TerminatedSet() {}

    int ReturnValue = 0;

private:
    friend class TThreadRunner;
    void Run();
    void Ended();

    std::unique_ptr<TThreadRunner> FRunner;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    bool FStarted = false;
    bool FEnded = false;         // Ended has run on the GUI thread
    int FWaiting = 0;            // WaitFor calls in progress on the GUI thread
    bool FDeletePending = false; // FreeOnTerminate end ran inside WaitFor
    std::exception_ptr FFatalException;
};

// Owns a thread and lets go of it (Release) instead of waiting for it.
struct TReleaseThread
{
    void operator()(TThread* Thread) const { Thread->Release(); }
};
template <class T> using TReleasedThread = std::unique_ptr<T, TReleaseThread>;

// TThread: Execute on its own thread with an event dispatcher, calls to the
// GUI thread in order, OnTerminate and FreeOnTerminate, WaitFor without
// deadlock; TEvent.
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A thread whose body, end and destruction the test supplies.
class TTestThread : public TThread
{
public:
    explicit TTestThread(std::function<void(TTestThread&)> ABody) : Body(std::move(ABody)) {}
    ~TTestThread() override
    {
        Terminate();
        WaitFor();
        if (OnDestroyed)
            OnDestroyed();
    }

    void SetReturnValue(int Value) { ReturnValue = Value; }

    std::function<void(TTestThread&)> Body;
    std::function<void()> OnDestroyed;
    std::function<void()> OnTerminatedSet;

protected:
    void Execute() override { Body(*this); }
    void TerminatedSet() override
    {
        if (OnTerminatedSet)
            OnTerminatedSet();
    }
};

// Lets the GUI thread's event loop run until Notify is called (from the GUI
// thread); Wait gives false when that has not happened within 30 seconds.
class TGuiWaiter
{
public:
    void Notify()
    {
        FDone = true;
        FLoop.quit();
    }
    bool Wait()
    {
        if (FDone)
            return true;
        QTimer::singleShot(30000, &FLoop, [this] { FLoop.exit(1); });
        return FLoop.exec() == 0;
    }

private:
    QEventLoop FLoop;
    bool FDone = false;
};

TEST(Thread, ExecuteRunsOnItsOwnThreadAndOnTerminateOnTheGuiThread)
{
    const Qt::HANDLE Gui = QThread::currentThreadId();
    Qt::HANDLE Worker = nullptr;
    Qt::HANDLE TerminatedOn = nullptr;
    TGuiWaiter Ended;
    TTestThread T([&](TTestThread& Self) {
        Worker = QThread::currentThreadId();
        Self.SetReturnValue(42);
    });
    T.OnTerminate = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &T);
        TerminatedOn = QThread::currentThreadId();
        Ended.Notify();
    };
    EXPECT_FALSE(T.Started());
    EXPECT_EQ(T.WaitFor(), 0); // never started: nothing to wait for
    T.Start();
    EXPECT_EQ(T.WaitFor(), 42);
    EXPECT_TRUE(T.Finished());
    EXPECT_EQ(TerminatedOn, nullptr); // queued: it waits for the event loop
    ASSERT_TRUE(Ended.Wait());
    EXPECT_NE(Worker, Gui);
    EXPECT_EQ(TerminatedOn, Gui);
    EXPECT_THROW(T.Start(), EThread);
}

TEST(Thread, FreeOnTerminateDeletesTheThreadAfterOnTerminate)
{
    std::vector<std::string> Events;
    TGuiWaiter Gone;
    auto* T = new TTestThread([](TTestThread&) {});
    T->FreeOnTerminate = true;
    T->OnTerminate = [&](TObject*) { Events.push_back("terminate"); };
    T->OnDestroyed = [&] {
        Events.push_back("destroyed");
        Gone.Notify();
    };
    T->Start();
    ASSERT_TRUE(Gone.Wait());
    EXPECT_EQ(Events, (std::vector<std::string>{"terminate", "destroyed"}));
}

TEST(Thread, CallsReachTheGuiThreadInOrderAndBeforeOnTerminate)
{
    const Qt::HANDLE Gui = QThread::currentThreadId();
    std::vector<int> Seen;
    bool AllOnGui = true;
    TGuiWaiter Ended;
    TTestThread T([&](TTestThread& Self) {
        for (int I = 0; I < 1000; ++I) {
            auto Record = [&, I] {
                AllOnGui = AllOnGui && QThread::currentThreadId() == Gui;
                Seen.push_back(I);
            };
            if (I % 100 == 50)
                Self.Synchronize(Record);
            else
                Self.Queue(Record);
        }
    });
    T.OnTerminate = [&](TObject*) {
        Seen.push_back(-1);
        Ended.Notify();
    };
    T.Start();
    ASSERT_TRUE(Ended.Wait());
    std::vector<int> Expected(1000);
    for (int I = 0; I < 1000; ++I)
        Expected[static_cast<size_t>(I)] = I;
    Expected.push_back(-1);
    EXPECT_EQ(Seen, Expected);
    EXPECT_TRUE(AllOnGui);
}

// Bursts from several threads at once share the GUI thread's wake-ups: every
// call still runs, each thread's in its order, with no call of the test's own
// to run the FIFO. Thread 0 queues only calls for later (they run at the
// moments), the others mix both kinds.
TEST(Thread, BurstsFromSeveralThreadsAllRunInEachThreadsOrder)
{
    constexpr int Threads = 4;
    constexpr int Calls = 20000;
    std::vector<std::vector<int>> Seen(Threads);
    int Ended = 0;
    TGuiWaiter AllEnded;
    std::vector<std::unique_ptr<TTestThread>> Workers;
    for (int N = 0; N < Threads; ++N) {
        Workers.push_back(std::make_unique<TTestThread>([&Seen, N](TTestThread& Self) {
            for (int I = 0; I < Calls; ++I) {
                auto Record = [&Seen, N, I] { Seen[static_cast<size_t>(N)].push_back(I); };
                if (N == 0 || I % 3 != 0)
                    Self.QueueLater(Record);
                else
                    Self.Queue(Record);
            }
        }));
        Workers.back()->OnTerminate = [&](TObject*) {
            if (++Ended == Threads)
                AllEnded.Notify();
        };
    }
    for (auto& W : Workers)
        W->Start();
    ASSERT_TRUE(AllEnded.Wait());
    std::vector<int> Expected(Calls);
    for (int I = 0; I < Calls; ++I)
        Expected[static_cast<size_t>(I)] = I;
    for (const auto& OfOne : Seen)
        EXPECT_EQ(OfOne, Expected);
}

// A worker that queues calls faster than the GUI thread runs them does not
// hold it: a wake-up runs the FIFO for a slice, and the GUI thread's own
// events (here a timer of 1 ms) come between the slices. Each wake-up ran
// the FIFO until it was empty: all the calls at once, here 300 ms.
TEST(Thread, AStreamOfCallsLeavesTheGuiThreadItsEventsBetweenSlices)
{
    constexpr int Calls = 300;
    const auto Busy = [] {
        const auto Start = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(1)) {
        }
    };
    int Ran = 0;
    std::atomic<bool> Queued{false};
    TGuiWaiter Ended;
    TTestThread T([&](TTestThread& Self) {
        for (int I = 0; I < Calls; ++I)
            Self.Queue([&] {
                Busy();
                ++Ran;
            });
        Queued = true;
    });
    T.OnTerminate = [&](TObject*) { Ended.Notify(); };
    T.Start();
    // Every call waits in the FIFO before the event loop runs again.
    for (int Waited = 0; !Queued && Waited < 30000; ++Waited)
        QThread::msleep(1);
    ASSERT_TRUE(Queued);
    QTimer Tick;
    Tick.setTimerType(Qt::PreciseTimer);
    Tick.setInterval(1);
    auto Last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration Longest{};
    QObject::connect(&Tick, &QTimer::timeout, [&] {
        const auto Now = std::chrono::steady_clock::now();
        Longest = std::max(Longest, Now - Last);
        Last = Now;
    });
    Tick.start();
    ASSERT_TRUE(Ended.Wait());
    Longest = std::max(Longest, std::chrono::steady_clock::now() - Last);
    EXPECT_EQ(Ran, Calls);
    EXPECT_LT(Longest, std::chrono::milliseconds(100));
}

// A queued call that waits in an event loop of its own for a later call of
// the same thread gets it, of either kind: a call made while the FIFO is
// being run wakes the GUI thread again, or arms the next moment.
TEST(Thread, ACallWaitingInsideAQueuedCallForALaterOneGetsIt)
{
    for (const bool Later : {false, true}) {
        SCOPED_TRACE(Later ? "QueueLater" : "Queue");
        TEvent FirstRunning;
        TGuiWaiter SecondRan;
        bool Waited = false;
        TTestThread T([&](TTestThread& Self) {
            Self.Queue([&] {
                FirstRunning.SetEvent();
                Waited = SecondRan.Wait();
            });
            FirstRunning.WaitFor();
            const auto Second = [&] { SecondRan.Notify(); };
            Later ? Self.QueueLater(Second) : Self.Queue(Second);
        });
        TGuiWaiter Ended;
        T.OnTerminate = [&](TObject*) { Ended.Notify(); };
        T.Start();
        ASSERT_TRUE(Ended.Wait());
        EXPECT_TRUE(Waited);
    }
}

TEST(Thread, SynchronizeWaitsForTheGuiThreadAndRaisesItsExceptionInTheWorker)
{
    const Qt::HANDLE Gui = QThread::currentThreadId();
    Qt::HANDLE RanOn = nullptr;
    int Value = 0;
    std::string Rethrown;
    TTestThread T([&](TTestThread& Self) {
        Self.Synchronize([&] {
            RanOn = QThread::currentThreadId();
            Value = 7;
        });
        Self.SetReturnValue(Value); // the GUI thread has run the call by now
        try {
            Self.Synchronize([] { throw EConvertError("bad value"); });
        } catch (const EConvertError& E) {
            Rethrown = E.Message;
        }
    });
    T.Start();
    EXPECT_EQ(T.WaitFor(), 7); // serves both calls, no deadlock
    EXPECT_EQ(RanOn, Gui);
    EXPECT_EQ(Rethrown, "bad value");
}

TEST(Thread, WaitForServesSynchronizeButLeavesLaterQueuedCallsWaiting)
{
    std::vector<std::string> Seen;
    TGuiWaiter Ended;
    TTestThread T([&](TTestThread& Self) {
        Self.Queue([&] { Seen.push_back("queued before"); });
        Self.Synchronize([&] { Seen.push_back("synchronized"); });
        Self.Queue([&] { Seen.push_back("queued after"); });
    });
    T.OnTerminate = [&](TObject*) {
        Seen.push_back("terminate");
        Ended.Notify();
    };
    T.Start();
    T.WaitFor();
    EXPECT_EQ(Seen, (std::vector<std::string>{"queued before", "synchronized"}));
    ASSERT_TRUE(Ended.Wait());
    EXPECT_EQ(Seen, (std::vector<std::string>{"queued before", "synchronized", "queued after", "terminate"}));
}

TEST(Thread, TimerMadeInsideExecuteFiresOnTheWorker)
{
    bool HasDispatcher = false;
    bool Fired = false;
    bool OnWorker = false;
    TTestThread T([&](TTestThread& Self) {
        HasDispatcher = QAbstractEventDispatcher::instance() != nullptr;
        QEventLoop Loop;
        QTimer Timer;
        Timer.setSingleShot(true);
        QObject::connect(&Timer, &QTimer::timeout, &Loop, [&] {
            Fired = true;
            OnWorker = QThread::currentThread() == Timer.thread() && Timer.thread() != qApp->thread();
            Loop.quit();
        });
        QTimer::singleShot(30000, &Loop, [&] { Loop.exit(1); });
        Timer.start(10);
        Self.SetReturnValue(Loop.exec());
    });
    T.Start();
    EXPECT_EQ(T.WaitFor(), 0);
    EXPECT_TRUE(HasDispatcher);
    EXPECT_TRUE(Fired);
    EXPECT_TRUE(OnWorker);
}

TEST(Thread, TerminateWakesTheThreadThroughTerminatedSetAndDeletionStopsARunningThread)
{
    TEvent Wake;
    TTestThread T([&](TTestThread& Self) {
        while (!Self.Terminated())
            Wake.WaitFor();
        Self.SetReturnValue(1);
    });
    T.OnTerminatedSet = [&] { Wake.SetEvent(); };
    T.Start();
    EXPECT_FALSE(T.Terminated());
    T.Terminate();
    EXPECT_TRUE(T.Terminated());
    EXPECT_EQ(T.WaitFor(), 1);

    TEvent Wake2;
    bool Destroyed = false;
    auto* Running = new TTestThread([&](TTestThread& Self) {
        while (!Self.Terminated())
            Wake2.WaitFor();
    });
    Running->OnTerminatedSet = [&] { Wake2.SetEvent(); };
    Running->OnDestroyed = [&] { Destroyed = true; };
    Running->Start();
    delete Running; // terminates and waits
    EXPECT_TRUE(Destroyed);
}

TEST(Thread, DeletingAThreadDropsItsPendingCallsOnly)
{
    bool OwnRan = false;
    bool OwnTerminate = false;
    bool OtherRan = false;
    auto* T = new TTestThread([&](TTestThread& Self) { Self.Queue([&] { OwnRan = true; }); });
    T->OnTerminate = [&](TObject*) { OwnTerminate = true; };
    TTestThread Other([&](TTestThread& Self) { Self.Queue([&] { OtherRan = true; }); });
    T->Start();
    T->WaitFor();
    Other.Start();
    Other.WaitFor();
    delete T;
    TThread::CheckSynchronize();
    EXPECT_FALSE(OwnRan);
    EXPECT_FALSE(OwnTerminate);
    EXPECT_TRUE(OtherRan);
}

TEST(Thread, AnExceptionFromExecuteIsKeptAndTheThreadStillEnds)
{
    TGuiWaiter Ended;
    TTestThread T([](TTestThread&) { throw EReadError("Stream read error"); });
    T.OnTerminate = [&](TObject*) { Ended.Notify(); };
    T.Start();
    T.WaitFor();
    ASSERT_TRUE(T.FatalException());
    EXPECT_THROW(std::rethrow_exception(T.FatalException()), EReadError);
    EXPECT_TRUE(Ended.Wait());
}

TEST(Thread, FreeOnTerminateThreadEndingInsideItsOwnWaitIsDeletedAfterIt)
{
    TEvent ReleaseA;
    int Terminates = 0;
    int Deaths = 0;
    auto* A = new TTestThread([&](TTestThread& Self) {
        ReleaseA.WaitFor();
        Self.SetReturnValue(5);
    });
    A->FreeOnTerminate = true;
    A->OnTerminate = [&](TObject*) { ++Terminates; };
    A->OnDestroyed = [&] { ++Deaths; };
    // B's synchronised call runs inside the GUI thread's wait for A and lets
    // A's end (OnTerminate and the deletion) run there too.
    TTestThread B([&](TTestThread& Self) {
        Self.Synchronize([&] {
            ReleaseA.SetEvent();
            A->WaitFor();
            TThread::CheckSynchronize();
            EXPECT_EQ(Terminates, 1);
            EXPECT_EQ(Deaths, 0); // still waited for
        });
    });
    A->Start();
    B.Start();
    EXPECT_EQ(A->WaitFor(), 5);
    EXPECT_EQ(Terminates, 1);
    EXPECT_EQ(Deaths, 1);
    B.WaitFor();
}

// An owner that must not wait lets go of its thread: Release returns at
// once, and the thread frees itself once it has ended; one that has ended
// already, or never started, goes at once.
TEST(Thread, AReleasedThreadFreesItselfWhenItEnds)
{
    TEvent Unblock;
    bool Destroyed = false;
    bool TerminatedSeen = false;
    TGuiWaiter Gone;
    auto* Stuck = new TTestThread([&](TTestThread& Self) {
        Unblock.WaitFor(); // a read that does not answer
        TerminatedSeen = Self.Terminated();
    });
    Stuck->OnDestroyed = [&] {
        Destroyed = true;
        Gone.Notify();
    };
    Stuck->Start();
    Stuck->Release();
    EXPECT_FALSE(Destroyed);
    Unblock.SetEvent();
    ASSERT_TRUE(Gone.Wait());
    EXPECT_TRUE(TerminatedSeen);

    TGuiWaiter Ended;
    bool EndedDestroyed = false;
    auto* Done = new TTestThread([](TTestThread&) {});
    Done->OnTerminate = [&](TObject*) { Ended.Notify(); };
    Done->OnDestroyed = [&] { EndedDestroyed = true; };
    Done->Start();
    ASSERT_TRUE(Ended.Wait());
    Done->Release();
    EXPECT_TRUE(EndedDestroyed);

    bool NeverStartedDestroyed = false;
    auto* Idle = new TTestThread([](TTestThread&) {});
    Idle->OnDestroyed = [&] { NeverStartedDestroyed = true; };
    Idle->Release();
    EXPECT_TRUE(NeverStartedDestroyed);
}

TEST(Thread, CallsMadeOnTheGuiThread)
{
    bool Ran = false;
    TThread::Synchronize(nullptr, [&] { Ran = true; });
    EXPECT_TRUE(Ran); // at once
    bool Queued = false;
    TThread::Queue(nullptr, [&] { Queued = true; });
    EXPECT_FALSE(Queued); // later
    std::vector<std::string> Shown;
    ApplicationHandleException = [&](const std::exception& E) { Shown.push_back(E.what()); };
    TThread::Queue(nullptr, [] { throw EStreamError("broken"); });
    TThread::Queue(nullptr, [] { throw EAbort(); });
    TThread::CheckSynchronize();
    ApplicationHandleException = nullptr;
    EXPECT_TRUE(Queued);
    EXPECT_EQ(Shown, (std::vector<std::string>{"broken"}));
}

TEST(Event, AutoResetReleasesOneWaitManualResetStays)
{
    TEvent Auto;
    EXPECT_EQ(Auto.WaitFor(10), wrTimeout);
    Auto.SetEvent();
    EXPECT_EQ(Auto.WaitFor(0), wrSignaled);
    EXPECT_EQ(Auto.WaitFor(0), wrTimeout); // reset by the wait

    TEvent Manual(true, true);
    EXPECT_EQ(Manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(Manual.WaitFor(0), wrSignaled);
    Manual.ResetEvent();
    EXPECT_EQ(Manual.WaitFor(0), wrTimeout);

    TEvent Go;
    int Woken = 0;
    TTestThread Waiter([&](TTestThread&) {
        Go.WaitFor();
        ++Woken;
    });
    Waiter.Start();
    Go.SetEvent();
    Waiter.WaitFor();
    EXPECT_EQ(Woken, 1);
}

} // namespace

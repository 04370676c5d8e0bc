/*
 * Checks a Win32-style message layer: windows that belong to the thread that made them, posted and
 * sent messages, timers, and waits that handle messages meanwhile. A typical test makes a window
 * whose handler writes to a recorder, posts or sets a timer, waits, and compares what was
 * recorded. Windows of the test's own thread get their messages only while that thread pumps,
 * whereas for a worker's windows the test can simply block. Handlers refer to objects on the
 * test's stack, so a window has to be destroyed before those objects go.
 */
#include "platform/Messages.h"

#include "messages_thread.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// An upper limit only: the waits end as soon as their condition holds, so the full time is spent
// just when a test fails.
constexpr int64_t Patience = 30000; // ms; generous for a loaded machine
constexpr UINT WM_TEST = WM_USER + 1;
constexpr UINT WM_MARK = WM_USER + 2;

// Records what a window's handler saw, from whichever thread it runs on.
class TRecorder
{
public:
    // Both lists grow under one lock, so entry i of FThreads is the thread that handled entry i of
    // FMessages. The notification wakes WaitForCount.
    void Add(const TMessage& M)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        FMessages.push_back(M);
        FThreads.push_back(QThread::currentThread());
        FChanged.notify_all();
    }
    // The returned handler holds a plain pointer to this recorder, which must therefore outlive
    // the window. WM_NULL is left out so that it cannot disturb exact counts.
    TWndMethod Handler()
    {
        return [this](TMessage& M) {
            if (M.Msg != WM_NULL)
                Add(M);
        };
    }
    // Zero means "any": Count() counts everything, Count(WM_TIMER) all timer ticks,
    // Count(WM_TIMER, 7) those of timer 7. A WParam of 0 can therefore not be asked for by itself.
    std::size_t Count(UINT Msg = 0, WPARAM WParam = 0)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        std::size_t N = 0;
        for (const TMessage& M : FMessages)
            N += (Msg == 0 || (M.Msg == Msg && (WParam == 0 || M.WParam == WParam))) ? 1 : 0;
        return N;
    }
    // Returns a copy, so the caller can walk through it while another thread goes on recording.
    std::vector<TMessage> Messages()
    {
        std::lock_guard<std::mutex> Guard(FLock);
        return FMessages;
    }
    std::vector<QThread*> Threads()
    {
        std::lock_guard<std::mutex> Guard(FLock);
        return FThreads;
    }
    // For windows of another thread: blocks without pumping this one.
    bool WaitForCount(std::size_t N, UINT Msg = 0, WPARAM WParam = 0)
    {
        // The matching is written out here because Count() would take FLock again while wait_for
        // already holds it for the predicate, and std::mutex cannot be locked twice by one thread.
        std::unique_lock<std::mutex> Guard(FLock);
        return FChanged.wait_for(Guard, std::chrono::milliseconds(Patience), [&] {
            std::size_t Seen = 0;
            for (const TMessage& M : FMessages)
                Seen += (Msg == 0 || (M.Msg == Msg && (WParam == 0 || M.WParam == WParam))) ? 1 : 0;
            return Seen >= N;
        });
    }
    // For windows of the calling thread: pumps while it waits.
    bool PumpForCount(std::size_t N, UINT Msg = 0, WPARAM WParam = 0)
    {
        // FLock is not held while pumping: the handlers run on this same thread inside WaitUntil,
        // and Add needs the lock.
        return WaitUntil([&] { return Count(Msg, WParam) >= N; }, Patience);
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    std::vector<TMessage> FMessages;
    std::vector<QThread*> FThreads;
};

// Everything posted to the calling thread before this call has been handled
// when it returns: messages of one thread are handled in posting order, also
// across windows.
void PumpUntilHandled()
{
    bool Marked = false;
    // The marker's message goes to the back of this thread's queue, so once it has been seen,
    // everything posted earlier has had its turn.
    const HWND Marker = AllocateHWnd([&Marked](TMessage& M) { Marked = Marked || M.Msg == WM_MARK; });
    PostMessage(Marker, WM_MARK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return Marked; }, Patience));
    DeallocateHWnd(Marker);
}

bool AllOn(const std::vector<QThread*>& Threads, QThread* Expected)
{
    for (QThread* T : Threads)
        if (T != Expected)
            return false;
    // An empty list gives false, so a handler that never ran cannot pass as having run on the
    // right thread.
    return !Threads.empty();
}

} // namespace

TEST(Messages, PostedMessagesArriveInPostingOrder)
{
    TRecorder R;
    const HWND W = AllocateHWnd(R.Handler());
    ASSERT_NE(W, 0u);
    // The negated LPARAM also checks that negative values come through unchanged.
    for (int I = 0; I < 1000; ++I)
        ASSERT_TRUE(PostMessage(W, WM_TEST, WPARAM(I), LPARAM(-I)));
    ASSERT_TRUE(R.PumpForCount(1000));
    const std::vector<TMessage> Got = R.Messages();
    ASSERT_EQ(Got.size(), 1000u);
    for (int I = 0; I < 1000; ++I) {
        EXPECT_EQ(Got[I].WParam, WPARAM(I));
        EXPECT_EQ(Got[I].LParam, LPARAM(-I));
    }
    DeallocateHWnd(W);
}

TEST(Messages, PostsFromSeveralThreadsKeepEachThreadsOrderAndALaterPostComesLater)
{
    constexpr int Threads = 4;
    constexpr int PerThread = 500;
    TRecorder R;
    const HWND W = AllocateHWnd(R.Handler());
    std::vector<std::thread> Posters;
    // WParam carries the thread's number and LParam its running count, so each thread's order can
    // be checked apart from how the threads interleave.
    for (int T = 0; T < Threads; ++T)
        Posters.emplace_back([W, T] {
            for (int I = 0; I < PerThread; ++I)
                PostMessage(W, WM_TEST, WPARAM(T), LPARAM(I));
        });
    for (std::thread& P : Posters)
        P.join();
    PostMessage(W, WM_MARK, 0, 0); // posted after every other post has returned
    // 4 threads with 500 posts each, plus the mark, make 2001 messages.
    ASSERT_TRUE(R.PumpForCount(Threads * PerThread + 1));

    const std::vector<TMessage> Got = R.Messages();
    EXPECT_EQ(Got.back().Msg, WM_MARK);
    // Next[T] is the LParam expected next from thread T. After that thread's messages 0 and 1 it
    // stands at 2, so a lost, doubled or swapped message shows up as a mismatch.
    std::vector<LPARAM> Next(Threads, 0);
    for (const TMessage& M : Got) {
        if (M.Msg == WM_TEST) {
            EXPECT_EQ(M.LParam, Next[M.WParam]++) << "thread " << M.WParam;
        }
    }
    for (int T = 0; T < Threads; ++T)
        EXPECT_EQ(Next[T], PerThread);
    DeallocateHWnd(W);
}

TEST(Messages, HandlerRunsOnTheThreadThatMadeTheWindow)
{
    TWindowThread Worker;
    TRecorder R;
    HWND W = 0;
    // W is used right after Run, so this relies on Run returning only when the worker has finished
    // the call.
    Worker.Run([&] { W = AllocateHWnd(R.Handler()); });
    PostMessage(W, WM_TEST, 1, 0);
    std::thread([W] { PostMessage(W, WM_TEST, 2, 0); }).join();
    ASSERT_TRUE(R.WaitForCount(2));
    EXPECT_TRUE(AllOn(R.Threads(), Worker.Thread()));
    // R is declared after Worker and so destroyed before it; the window must be gone by then, or
    // the running worker could still call into a dead recorder.
    Worker.Run([W] { DeallocateHWnd(W); });
}

TEST(Messages, MessagesForADestroyedWindowAreDropped)
{
    TRecorder R;
    const HWND W = AllocateHWnd(R.Handler());
    // Nothing pumps between these posts and the DeallocateHWnd, so all three are still queued when
    // the window dies.
    for (int I = 0; I < 3; ++I)
        PostMessage(W, WM_TEST, WPARAM(I), 0);
    DeallocateHWnd(W);
    EXPECT_FALSE(IsWindow(W));
    EXPECT_FALSE(PostMessage(W, WM_TEST, 9, 0));
    EXPECT_EQ(SendMessage(W, WM_TEST, 9, 0), 0);
    // Without this pump a count of zero would prove nothing, as the queued messages would not have
    // had their turn.
    PumpUntilHandled();
    EXPECT_EQ(R.Count(), 0u);
    DeallocateHWnd(W); // a dead handle is ignored
}

TEST(Messages, DestroyingAnotherThreadsWindowDropsWhatIsQueuedForIt)
{
    TWindowThread Worker;
    TRecorder R;
    HWND W = 0;
    Worker.Run([&] { W = AllocateHWnd(R.Handler()); });

    // Hold the worker inside a handler so that the posts below stay queued.
    std::promise<void> Entered, Release;
    std::shared_future<void> Gate = Release.get_future().share();
    // Run blocks until the worker's function returns, and that function waits for Release, which
    // this thread sets later. Calling Run directly here would deadlock, hence the extra thread.
    auto Blocked = std::async(std::launch::async, [&] {
        Worker.Run([&] {
            Entered.set_value();
            Gate.wait();
        });
    });
    // Only once the worker is known to be inside the function is it certain that it cannot handle
    // the posts below.
    Entered.get_future().wait();
    for (int I = 0; I < 3; ++I)
        ASSERT_TRUE(PostMessage(W, WM_TEST, WPARAM(I), 0));
    DeallocateHWnd(W);
    EXPECT_FALSE(IsWindow(W));
    Release.set_value();
    Blocked.get();
    Worker.Run([] {}); // everything posted before has been handled
    EXPECT_EQ(R.Count(), 0u);
}

TEST(Messages, AWindowMayDestroyItselfInsideItsHandler)
{
    TRecorder R;
    auto Alive = std::make_shared<std::string>("alive");
    std::string SeenAfter;
    HWND W = 0;
    // W is captured by reference because the handle is known only after AllocateHWnd returns.
    // Alive is captured by value and lives in the handler object itself, so reading it after
    // DeallocateHWnd shows that the object is kept until the call ends.
    W = AllocateHWnd([&, Alive](TMessage& M) {
        R.Add(M);
        DeallocateHWnd(W);
        SendMessage(W, WM_TEST, 0, 0); // dead already: not re-entered
        SeenAfter = *Alive;            // the handler's captures are still there
    });
    PostMessage(W, WM_TEST, 1, 0);
    PostMessage(W, WM_TEST, 2, 0);
    PumpUntilHandled();
    // One call only: neither the nested send nor the second post, queued before the window died,
    // got through.
    EXPECT_EQ(R.Count(), 1u);
    EXPECT_EQ(SeenAfter, "alive");
    EXPECT_FALSE(IsWindow(W));
}

TEST(Messages, SendMessageCallsTheHandlerAtOnceOnlyOnTheOwnerThread)
{
    TRecorder R;
    const HWND W = AllocateHWnd([&R](TMessage& M) {
        R.Add(M);
        // Result becomes the return value of SendMessage: 21 sent gives 42.
        M.Result = LRESULT(M.WParam * 2);
    });
    EXPECT_EQ(SendMessage(W, WM_TEST, 21, 0), 42);
    EXPECT_EQ(R.Count(), 1u);

    LRESULT FromOtherThread = -1;
    std::thread([&] { FromOtherThread = SendMessage(W, WM_TEST, 5, 0); }).join();
    // From another thread the call returns 0 without running the handler; the starting value of -1
    // shows that the 0 really came from the call.
    EXPECT_EQ(FromOtherThread, 0);
    EXPECT_EQ(R.Count(), 1u);
    EXPECT_EQ(AllocateHWnd(TWndMethod()), 0u);
    DeallocateHWnd(W);
}

TEST(Messages, AnExceptionInAHandlerDoesNotStopLaterMessages)
{
    TRecorder R;
    const HWND W = AllocateHWnd([&R](TMessage& M) {
        // Throws before recording, so only the second message can appear in R.
        if (M.WParam == 1)
            throw std::runtime_error("handler failure");
        R.Add(M);
    });
    PostMessage(W, WM_TEST, 1, 0);
    PostMessage(W, WM_TEST, 2, 0);
    ASSERT_TRUE(R.PumpForCount(1));
    EXPECT_EQ(R.Messages()[0].WParam, 2u);
    DeallocateHWnd(W);
}

TEST(MessagesTimer, TimerFiresOnTheOwnerThreadUntilKilled)
{
    TWindowThread Worker;
    TRecorder R;
    HWND W = 0;
    Worker.Run([&] {
        W = AllocateHWnd(R.Handler());
        EXPECT_EQ(SetTimer(W, 7, 10), 7u);
    });
    ASSERT_TRUE(R.WaitForCount(3, WM_TIMER, 7));
    std::size_t TicksAtKill = 0;
    // Killing the timer and reading the count both happen on the owner thread, where the ticks are
    // handled too, so no tick can slip in between.
    Worker.Run([&] {
        EXPECT_TRUE(KillTimer(W, 7));
        EXPECT_FALSE(KillTimer(W, 7));
        TicksAtKill = R.Count(WM_TIMER, 7);
        SetTimer(W, 8, 10);
    });
    // Timer 8 serves as the clock: it runs at the same 10 ms, so during its three ticks a living
    // timer 7 would have fired as well.
    ASSERT_TRUE(R.WaitForCount(3, WM_TIMER, 8));
    EXPECT_EQ(R.Count(WM_TIMER, 7), TicksAtKill);
    EXPECT_TRUE(AllOn(R.Threads(), Worker.Thread()));
    Worker.Run([W] { DeallocateHWnd(W); });
}

TEST(MessagesTimer, SetTimerWithAnIdInUseRestartsIt)
{
    TRecorder R;
    const HWND W = AllocateHWnd(R.Handler());
    SetTimer(W, 1, 10);
    // Replaces the 10 ms interval with one hour. If the first setting survived, timer 1 would fire
    // during the roughly 50 ms that five ticks of timer 2 take.
    SetTimer(W, 1, 3600 * 1000);
    SetTimer(W, 2, 10);
    ASSERT_TRUE(R.PumpForCount(5, WM_TIMER, 2));
    EXPECT_EQ(R.Count(WM_TIMER, 1), 0u);
    // 0 is the failure result of SetTimer and so cannot serve as an id; a destroyed window gives
    // the same result below.
    EXPECT_EQ(SetTimer(W, 0, 10), 0u);
    DeallocateHWnd(W);
    EXPECT_EQ(SetTimer(W, 3, 10), 0u);
    EXPECT_FALSE(KillTimer(W, 2));
}

TEST(MessagesTimer, TimerSetFromAnotherThreadFiresOnTheOwner)
{
    TWindowThread Worker;
    TRecorder R;
    HWND W = 0;
    Worker.Run([&] { W = AllocateHWnd(R.Handler()); });
    // Called on the test's thread, not the worker's; the ticks must still arrive on the worker,
    // and KillTimer below works from here too.
    EXPECT_EQ(SetTimer(W, 3, 10), 3u);
    ASSERT_TRUE(R.WaitForCount(2, WM_TIMER, 3));
    EXPECT_TRUE(KillTimer(W, 3));
    EXPECT_TRUE(AllOn(R.Threads(), Worker.Thread()));
    Worker.Run([W] { DeallocateHWnd(W); });
}

TEST(MessagesTimer, DestroyingTheWindowStopsItsTimers)
{
    TRecorder Dead, Clock;
    const HWND W = AllocateHWnd(Dead.Handler());
    SetTimer(W, 1, 10);
    DeallocateHWnd(W);
    const HWND Ticker = AllocateHWnd(Clock.Handler());
    SetTimer(Ticker, 1, 20);
    // Three ticks at 20 ms take about 60 ms, time enough for the dead window's 10 ms timer to show
    // itself several times.
    ASSERT_TRUE(Clock.PumpForCount(3, WM_TIMER));
    EXPECT_EQ(Dead.Count(), 0u);
    DeallocateHWnd(Ticker);
}

TEST(MessagesWait, WaitUntilEndsWhenAnotherThreadPostsTheAwaitedMessage)
{
    std::atomic<bool> Done{false};
    const HWND W = AllocateHWnd([&Done](TMessage& M) { Done = Done || M.Msg == WM_TEST; });
    // The post may land before the wait begins or in the middle of it; either way it must end the
    // wait.
    std::thread Poster([W] { PostMessage(W, WM_TEST, 0, 0); });
    EXPECT_TRUE(WaitUntil([&] { return Done.load(); }, Patience));
    Poster.join();
    DeallocateHWnd(W);
}

TEST(MessagesWait, WaitUntilReturnsFalseAtTheDeadlineAndNotBefore)
{
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_FALSE(WaitUntil([] { return false; }, 100));
    EXPECT_GE(Clock.elapsed(), 100);
    // With no time at all, a condition that already holds still gives true: it is checked before
    // the deadline counts.
    EXPECT_TRUE(WaitUntil([] { return true; }, 0));
}

TEST(MessagesWait, AHandlerMayPushTheDeadlineForward)
{
    constexpr qint64 Silence = 1000;
    QElapsedTimer Clock;
    Clock.start();
    QDeadlineTimer Deadline(Silence, Qt::PreciseTimer);
    int Ticks = 0;
    qint64 LastPush = 0;
    const HWND W = AllocateHWnd([&](TMessage& M) {
        // Only the first five ticks push the deadline. Later ones keep counting but leave it
        // alone, so the wait ends about 150 + 1000 ms after the start.
        if (M.Msg == WM_TIMER && ++Ticks <= 5) {
            LastPush = Clock.nsecsElapsed();
            Deadline = QDeadlineTimer(Silence, Qt::PreciseTimer); // activity: the silence starts again
        }
    });
    SetTimer(W, 1, 30);
    // The variable itself is passed, and the handler assigns to it during the wait; a WaitUntil
    // that worked on a copy would end after the first 1000 ms.
    EXPECT_FALSE(WaitUntil([] { return false; }, Deadline));
    EXPECT_GE(Ticks, 5);
    // Compared in nanoseconds (1000 ms times 1000000) to avoid rounding. LastPush is read before
    // the new deadline is set, so the true deadline is never earlier than this sum.
    EXPECT_GE(Clock.nsecsElapsed(), LastPush + Silence * 1000000);
    DeallocateHWnd(W);
}

TEST(MessagesWait, WaitUntilWorksOnAThreadThatQtDidNotStart)
{
    std::promise<HWND> Made;
    // The thread that makes the window must also do the waiting, as its messages are handled
    // there. The promise hands the handle out before the wait starts.
    std::future<bool> Result = std::async(std::launch::async, [&Made] {
        std::atomic<bool> Done{false};
        const HWND W = AllocateHWnd([&Done](TMessage& M) { Done = Done || M.Msg == WM_TEST; });
        Made.set_value(W);
        const bool Ok = WaitUntil([&] { return Done.load(); }, Patience);
        DeallocateHWnd(W);
        return Ok;
    });
    PostMessage(Made.get_future().get(), WM_TEST, 0, 0);
    EXPECT_TRUE(Result.get());
}

TEST(MessagesWait, ProcessMessagesHandlesWhatIsPendingAndWaitMessageSleepsUntilMore)
{
    TRecorder R;
    const HWND W = AllocateHWnd(R.Handler());
    for (int I = 0; I < 3; ++I)
        PostMessage(W, WM_TEST, WPARAM(I), 0);
    ProcessMessages();
    EXPECT_EQ(R.Count(), 3u);
    ProcessMessages(); // nothing pending: returns at once

    std::thread Poster([W] { PostMessage(W, WM_TEST, 3, 0); });
    // Nothing else pumps in this loop, so WaitMessage has to handle what wakes it. The count is
    // checked again each time, because a wake-up need not mean that the awaited message has come.
    while (R.Count() < 4)
        WaitMessage();
    Poster.join();
    EXPECT_EQ(R.Messages().back().WParam, 3u);
    DeallocateHWnd(W);
}

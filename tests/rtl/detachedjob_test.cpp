// TDetachedJob: work on a thread nobody waits for. Its posts reach the owner
// in order while the owner holds the job; an owner that lets go (or goes)
// never waits, and nothing the work posts afterwards runs.
#include "rtl/DetachedJob.h"
#include "rtl/SyncObjs.h"
#include "rtl/SysUtils.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the event loop until Done or 30 s have passed.
bool Spin(const std::function<bool()>& Done)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return Done();
}

TEST(DetachedJob, PostsReachTheOwnersThreadInOrderAndTheEndLast)
{
    TDetachedJob Job;
    std::vector<int> Seen;
    Qt::HANDLE Worker = nullptr;
    bool OnOwner = true;
    const Qt::HANDLE Owner = QThread::currentThreadId();
    Job.Start([&](TDetachedJob::TContext& Context) {
        Worker = QThread::currentThreadId();
        for (int I = 0; I < 5; ++I)
            Context.Post([&, I] {
                Seen.push_back(I);
                OnOwner = OnOwner && QThread::currentThreadId() == Owner;
                EXPECT_TRUE(Job.Running()) << "the end comes after every post";
            });
    });
    EXPECT_TRUE(Job.Running());
    ASSERT_TRUE(Spin([&] { return !Job.Running(); }));
    EXPECT_EQ(Seen, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_TRUE(OnOwner);
    EXPECT_NE(Worker, Owner);
}

TEST(DetachedJob, StopIsSeenByTheWorkAndItsLastPostsStillArrive)
{
    TDetachedJob Job;
    TEvent Started;
    bool Stopped = false;
    Job.Start([&](TDetachedJob::TContext& Context) {
        Started.SetEvent();
        while (!Context.Stopped())
            QThread::msleep(1);
        Context.Post([&] { Stopped = true; });
    });
    ASSERT_EQ(Started.WaitFor(30000), wrSignaled);
    Job.Stop();
    ASSERT_TRUE(Spin([&] { return !Job.Running(); }));
    EXPECT_TRUE(Stopped);
}

// The state the work shares outlives the owner; the owner's data does not.
TEST(DetachedJob, LettingGoNeverWaitsAndDropsWhatComesAfter)
{
    struct TShared
    {
        TEvent Unblock;
        std::atomic<bool> SawStop{false};
        std::atomic<bool> Ended{false};
    };
    auto Shared = std::make_shared<TShared>();
    bool Reached = false;
    QElapsedTimer Clock;
    {
        TDetachedJob Job;
        Job.Start([Shared, &Reached](TDetachedJob::TContext& Context) {
            Shared->Unblock.WaitFor(); // a readdir that does not answer
            Shared->SawStop = Context.Stopped();
            Context.Post([&Reached] { Reached = true; });
            Shared->Ended = true;
        });
        Clock.start();
    } // the job goes with its work still blocked
    EXPECT_LT(Clock.elapsed(), 100);
    Shared->Unblock.SetEvent();
    ASSERT_TRUE(Spin([&] { return Shared->Ended.load(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Shared->SawStop);
    EXPECT_FALSE(Reached);
}

TEST(DetachedJob, AStartAgainLetsGoOfTheFirstWork)
{
    TDetachedJob Job;
    TEvent Unblock;
    std::atomic<bool> FirstEnded{false};
    std::vector<std::string> Seen;
    Job.Start([&](TDetachedJob::TContext& Context) {
        Unblock.WaitFor();
        Context.Post([&] { Seen.push_back("first"); });
        FirstEnded = true;
    });
    Job.Start([&](TDetachedJob::TContext& Context) { Context.Post([&] { Seen.push_back("second"); }); });
    Unblock.SetEvent();
    ASSERT_TRUE(Spin([&] { return FirstEnded.load() && !Job.Running(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Seen, (std::vector<std::string>{"second"}));
}

TEST(DetachedJob, AnExceptionOfTheWorkReachesTheHandlerOnTheOwnersThread)
{
    std::vector<std::string> Shown;
    ApplicationHandleException = [&](const std::exception& E) { Shown.push_back(E.what()); };
    TDetachedJob Job;
    Job.Start([](TDetachedJob::TContext&) { throw EReadError("Stream read error"); });
    ASSERT_TRUE(Spin([&] { return !Job.Running(); }));
    ApplicationHandleException = nullptr;
    EXPECT_EQ(Shown, (std::vector<std::string>{"Stream read error"}));
}

} // namespace

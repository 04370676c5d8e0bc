// The transfer throttle: the delays it computes, its limits and its abort.
#include "protocol/XferThrottle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A throttle on a clock the test moves; waits advance the clock instead of sleeping.
class FakeClockThrottle : public TSMThrottle
{
public:
    uint32_t Now = 100000;
    std::vector<int64_t> Waits;

protected:
    uint32_t TickCount() override { return Now; }
    void WaitMs(int64_t Ms) override
    {
        Waits.push_back(Ms);
        Now += static_cast<uint32_t>(Ms);
    }
};

TEST(Throttle, WithoutLimitNothingIsWaitedButCountersAdvance)
{
    for (int Limit : {-1, 0}) {
        FakeClockThrottle T;
        T.Reset();
        for (int I = 1; I <= 20; ++I) {
            T.Now += 1;
            EXPECT_EQ(T.Throttle(I * 4096, Limit, false), -1);
        }
        EXPECT_TRUE(T.Waits.empty());
        EXPECT_EQ(T.PrevTotal, 20 * 4096);
        EXPECT_EQ(T.IntervalBytes, 4096);
    }
}

TEST(Throttle, FirstCallOnlyRecordsItsStartingPoint)
{
    FakeClockThrottle T;
    T.Reset();
    EXPECT_EQ(T.Throttle(4096, 10240, false), -1);
    EXPECT_TRUE(T.Waits.empty());
    EXPECT_EQ(T.LastCheckBytes, 4096);
    T.Now += 10;
    // 4096 bytes at 10240 bytes/s: 400 ms, and every call stays a check.
    EXPECT_EQ(T.Throttle(8192, 10240, false), 400);
    EXPECT_EQ(T.CheckInterval, 1);
    EXPECT_EQ(T.Waits, std::vector<int64_t>{400});
}

TEST(Throttle, SmallBlocksSpreadTheCheckOverFiftyCalls)
{
    FakeClockThrottle T;
    T.Reset();
    T.Throttle(20, 10240, false);
    T.Now += 1;
    // 20 bytes would be 1 ms: checks every 50 calls, 20 * 1000 / (10240 / 50) = 97 ms.
    EXPECT_EQ(T.Throttle(40, 10240, false), 97);
    EXPECT_EQ(T.CheckInterval, 50);
    EXPECT_EQ(T.LastCheckBytes, 20);
}

TEST(Throttle, ARateOfZeroShrinksTheDelayInsteadOfDividing)
{
    FakeClockThrottle T;
    T.Reset();
    T.Throttle(4096, 10240, false);
    T.Now += 10;
    T.Throttle(8192, 10240, false); // 400 ms
    T.Now += 5;
    const int Delay = T.Throttle(8192, 10240, false); // nothing moved
    EXPECT_GE(Delay, 0);
    EXPECT_LT(Delay, 5);
}

TEST(Throttle, ANewLimitRestartsAndCapsALongFirstDelay)
{
    FakeClockThrottle T;
    T.Reset();
    T.Throttle(1000000, 1000000, false);
    T.Now += 10;
    T.Throttle(2000000, 1000000, false);
    T.Now += 10;
    // 1 MB at 50 bytes/s would be 20000 s: capped at 5000 ms.
    EXPECT_EQ(T.Throttle(3000000, 50, false), 5000);
    EXPECT_EQ(T.LastLimit, 50);
}

TEST(Throttle, TinyLimitsDoNotDivideByZero)
{
    FakeClockThrottle T;
    T.Reset();
    T.Throttle(1, 10, false);
    T.Now += 1000;
    EXPECT_GE(T.Throttle(2, 10, false), 0); // 1 byte at 10 bytes/s with a check every 50 calls
}

TEST(Throttle, ByteTotalsBeyondFourGigabytesKeepWorking)
{
    FakeClockThrottle T;
    T.Reset();
    const int64_t Base = (int64_t(1) << 32) - 2048;
    T.Throttle(Base, 10240, false);
    T.Now += 10;
    EXPECT_EQ(T.Throttle(Base + 4096, 10240, false), 400);
}

// The feedback loop keeps a steady stream near its limit.
TEST(Throttle, AStreamKeepsToItsLimit)
{
    FakeClockThrottle T;
    T.Reset();
    const int Limit = 100 * 1024;
    const uint32_t Start = T.Now;
    int64_t Total = 0;
    for (int I = 0; I < 3000; ++I) {
        Total += 4096;
        T.Now += 1; // the transfer itself costs a millisecond a block
        T.Throttle(Total, Limit, false);
    }
    const double Rate = Total * 1000.0 / (T.Now - Start);
    EXPECT_NEAR(Rate, Limit, Limit * 0.15);
}

TEST(Throttle, AbortFromAnotherThreadEndsTheWaitAtOnce)
{
    TSMThrottle T;
    T.Reset();
    T.Throttle(1000000, 1000000, false);
    std::thread Stopper([&T] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        T.Abort();
    });
    const auto Begin = std::chrono::steady_clock::now();
    // 10 MB at 1 MB/s would wait the capped 5 s.
    T.Throttle(11000000, 1000000, false);
    const auto Waited = std::chrono::steady_clock::now() - Begin;
    Stopper.join();
    EXPECT_LT(Waited, std::chrono::milliseconds(4000));
    EXPECT_TRUE(T.Aborted());
    // Later waits return at once until the next Reset.
    const auto Again = std::chrono::steady_clock::now();
    T.Throttle(30000000, 1000000, false);
    EXPECT_LT(std::chrono::steady_clock::now() - Again, std::chrono::milliseconds(1000));
    T.Reset();
    EXPECT_FALSE(T.Aborted());
}

} // namespace

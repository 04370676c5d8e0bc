/*
 * Paces a transfer by sleeping inside its progress calls. Throttle measures bytes and time since
 * the last check; ComputeDelay then picks a first delay for a new limit or corrects the previous
 * one, and waits. Reset must precede each transfer, since the counters and the abort flag carry
 * over.
 */
#include "protocol/XferThrottle.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// A new limit's first delay above this is taken as a measuring glitch.
constexpr int64_t MaxFirstDelayMs = 10000;
constexpr int64_t CappedFirstDelayMs = 5000;

// Short delays are spread over more calls, so that one longer wait replaces many tiny ones.
int CheckIntervalFor(int64_t Delay)
{
    // A negative delay counts as large, as an unsigned comparison would take it.
    if (Delay < 0)
        return 1;
    if (Delay < 3)
        return 50;
    if (Delay <= 5)
        return 30;
    if (Delay <= 10)
        return 10;
    return 1;
}

} // namespace

void TSMThrottle::Reset()
{
    CallCount = 0;
    CheckInterval = 1;
    LastCheckTick = 0;
    LastCheckBytes = 0;
    CheckStarted = false;
    LastLimit = 0;
    LastDelay = 0;
    BytesSinceLastCall = 0;
    PrevTotal = 0;
    IntervalBytes = 5;
    IntervalMs = 1;
    DelayRemainder = 0.0;
    // The lock covers FAborted alone; the other fields belong to the transfer's thread.
    std::lock_guard<std::mutex> Guard(FLock);
    FAborted = false;
}

int TSMThrottle::Throttle(int64_t Total, int Limit, bool Wait)
{
    (void)Wait; // both kinds block alike (see the header)
    int64_t Result = -1;
    const uint32_t Now = TickCount();
    BytesSinceLastCall = Total - PrevTotal;
    if (CheckStarted && ++CallCount >= CheckInterval) {
        CallCount = 0;
        IntervalBytes = Total - LastCheckBytes;
        // Unsigned subtraction gives the right interval even when the tick count has wrapped.
        IntervalMs = Now - LastCheckTick;
        if (IntervalMs == 0)
            IntervalMs = 1;
        LastCheckBytes = Total;
        LastCheckTick = Now;
        if (Limit > 0)
            Result = ComputeDelay(Total, Limit);
    }
    PrevTotal = Total;
    // While every call is a check, each measures a single call; the first call
    // after Reset only records its starting point.
    if (CheckInterval == 1) {
        LastCheckTick = Now;
        LastCheckBytes = Total;
        CheckStarted = true;
    }
    if (Result > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(Result);
}

int64_t TSMThrottle::ComputeDelay(int64_t Total, int Limit)
{
    const int64_t Delay = Limit != LastLimit ? DelayForNewLimit(Total, Limit) : DelayForSameLimit(Limit);
    if (Delay >= 0)
        WaitMs(Delay);
    LastDelay = Delay;
    return Delay;
}

int64_t TSMThrottle::DelayForNewLimit(int64_t Total, int Limit)
{
    LastLimit = Limit;
    int64_t Delay = static_cast<int64_t>(IntervalBytes * 1000.0 / Limit);
    CheckInterval = CheckIntervalFor(Delay);
    if (CheckInterval > 1) {
        CallCount = 0;
        // With 10000 bytes and a limit of 1000000, the first delay is 10 ms and the interval 10
        // calls; the delay for the whole interval becomes 100 ms.
        Delay = static_cast<int64_t>(IntervalBytes * 1000.0 / (static_cast<double>(Limit) / CheckInterval));
        // The next measurement starts before this call's bytes.
        LastCheckBytes = Total - BytesSinceLastCall;
    }
    // 9000 ms stays as it is, but 12000 ms becomes 5000.
    if (Delay > MaxFirstDelayMs)
        Delay = CappedFirstDelayMs;
    return Delay;
}

int64_t TSMThrottle::DelayForSameLimit(int Limit)
{
    double Rate = static_cast<double>(IntervalBytes) / IntervalMs;
    if (Rate == 0.0)
        Rate = 0.001;
    // The correction multiplies the last delay, so from 0 it could never grow again.
    if (LastDelay == 0)
        LastDelay = 1;
    const double Allowed = Limit / 1000.0;
    // At twice the allowed rate, a last delay of 100 ms becomes 200 ms.
    const double Exact = LastDelay / (Allowed / Rate) + DelayRemainder;
    const double Delay = std::trunc(Exact);
    DelayRemainder = Exact - Delay;
    return static_cast<int64_t>(Delay);
}

void TSMThrottle::Abort()
{
    {
        std::lock_guard<std::mutex> Guard(FLock);
        // Set under the lock so that a waiter between its test and its sleep cannot miss the
        // wake-up.
        FAborted = true;
    }
    FWake.notify_all();
}

bool TSMThrottle::Aborted() const
{
    std::lock_guard<std::mutex> Guard(FLock);
    return FAborted;
}

uint32_t TSMThrottle::TickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void TSMThrottle::WaitMs(int64_t Ms)
{
    std::unique_lock<std::mutex> Guard(FLock);
    FWake.wait_for(Guard, std::chrono::milliseconds(Ms), [this] { return FAborted; });
}

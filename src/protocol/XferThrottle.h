#pragma once
// Transfer throttle: slows one transfer down to a byte rate. The owner calls
// Throttle from the transfer's progress report with the bytes moved so far;
// the call waits as long as needed to keep to the limit. It is a feedback
// controller: every CheckInterval calls it measures the rate since the last
// check and scales the previous delay by measured / allowed rate, carrying the
// fraction lost to truncation forward.
//
// Threading: used on the transfer's own thread, which the wait blocks: no
// message of that thread is handled meanwhile (its sockets are paced by this
// very wait, and each progress report pushes the client's time-out on). Abort
// may be called from any thread and ends a running wait at once (and every
// later one, until Reset).

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TSMThrottle
{
public:
    TSMThrottle() = default;
    virtual ~TSMThrottle() = default;
    TSMThrottle(const TSMThrottle&) = delete;
    TSMThrottle& operator=(const TSMThrottle&) = delete;

    // Sets every field to its starting value and clears an earlier Abort.
    void Reset();
    // One step with the transfer's byte total and the limit in bytes per
    // second (0 or below: no limit). Returns the delay waited in ms, or -1
    // when this call computed none. The delay is as long as the limit needs
    // (a first delay for a new limit is capped at 5 s, later ones follow the
    // measured rate). Both kinds of Wait block the calling thread the same
    // way and end at once on Abort; transfer threads pass false.
    int Throttle(int64_t Total, int Limit, bool Wait);
    // Thread-safe: wakes a running wait and makes later waits return at once.
    void Abort();
    bool Aborted() const;

    // State of the controller (byte counts are 64-bit; ticks wrap as unsigned).
    int CallCount = 0;
    int CheckInterval = 1;
    uint32_t LastCheckTick = 0;
    int64_t LastCheckBytes = 0;
    bool CheckStarted = false;
    int LastLimit = 0;
    int64_t LastDelay = 0;
    int64_t BytesSinceLastCall = 0;
    int64_t PrevTotal = 0;
    int64_t IntervalBytes = 5;
    uint32_t IntervalMs = 1;
    double DelayRemainder = 0.0;

protected:
    // Millisecond tick count and the wait itself; tests replace them.
    virtual uint32_t TickCount();
    virtual void WaitMs(int64_t Ms);

private:
    int64_t ComputeDelay(int64_t Total, int Limit);
    int64_t DelayForNewLimit(int64_t Total, int Limit);
    int64_t DelayForSameLimit(int Limit);

    mutable std::mutex FLock;
    std::condition_variable FWake;
    bool FAborted = false;
};

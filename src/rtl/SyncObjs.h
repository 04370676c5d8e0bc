// Synchronisation objects of the class library.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr uint32_t INFINITE = 0xFFFFFFFF;

enum TWaitResult { wrSignaled, wrTimeout };

// An event as the platform has them: manual-reset events stay signalled until
// ResetEvent; auto-reset events release one waiter and reset themselves.
// Waits block on a condition variable (monotonic deadline), never poll.
class TEvent
{
public:
    explicit TEvent(bool ManualReset = false, bool InitialState = false);
    TEvent(const TEvent&) = delete;
    TEvent& operator=(const TEvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // Timeout in milliseconds, INFINITE for no limit.
    TWaitResult WaitFor(uint32_t Timeout = INFINITE);

private:
    std::mutex FLock;
    std::condition_variable FCond;
    bool FManualReset;
    bool FSignaled;
};

/*
 * Builds an event from a flag, a mutex and a condition variable: SetEvent raises the flag and
 * wakes waiters, and WaitFor sleeps until it sees it raised.
 */
#include "rtl/SyncObjs.h"

#include <chrono>

TEvent::TEvent(bool ManualReset, bool InitialState) : FManualReset(ManualReset), FSignaled(InitialState) {}

void TEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FSignaled = true;
    }
    if (FManualReset)
        FCond.notify_all();
    else
        FCond.notify_one();
}

void TEvent::ResetEvent()
{
    std::lock_guard<std::mutex> Lock(FLock);
    FSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t Timeout)
{
    std::unique_lock<std::mutex> Lock(FLock);
    const auto Signaled = [this] { return FSignaled; };
    if (Timeout == INFINITE)
        FCond.wait(Lock, Signaled);
    else if (!FCond.wait_until(Lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(Timeout),
                               Signaled))
        return wrTimeout;
    // Still under the lock, so one waiter takes the signal and the others sleep on.
    if (!FManualReset)
        FSignaled = false;
    return wrSignaled;
}

#include "support/StallRun.h"

#include "platform/Messages.h"
#include "support/ProcStatus.h"
#include "support/StallMeter.h"

#include <QElapsedTimer>

namespace {

// Lets the event loop run a moment, so that the meter's first and last ticks
// fall outside the work.
void Settle()
{
    WaitUntil([] { return false; }, 20);
}

} // namespace

TStallRun MeasureStall(const std::function<void()>& Work, const std::function<bool()>& Done, int64_t WaitMs)
{
    TStallMeter Meter;
    Settle();
    Meter.Reset();
    QElapsedTimer Clock;
    Clock.start();
    const double Gui = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double Process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    Work();
    TStallRun M;
    M.Done = WaitUntil(Done, WaitMs);
    M.Seconds = Clock.nsecsElapsed() / 1e9;
    M.GuiCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - Gui;
    M.ProcessCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - Process;
    Settle();
    M.StallMs = Meter.Longest();
    M.StallCpuMs = Meter.LongestCpu();
    return M;
}

/*
 * Measures how late a repeating timer ticks: a held event loop cannot deliver the tick, so the
 * delay shows the hold. Each tick closes one gap and opens the next.
 */
#include "support/StallMeter.h"

#include <algorithm>

#include <time.h>

namespace {

int64_t ThreadCpuMs()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<int64_t>(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

} // namespace

TStallMeter::TStallMeter()
{
    FTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    Reset();
    FTimer.start(TickMs);
}

void TStallMeter::Reset()
{
    FClock.start();
    FLastCpu = ThreadCpuMs();
    FLongest = 0;
    FLongestCpu = 0;
    FLongestBusy = 0;
}

void TStallMeter::Tick()
{
    // A tick 105 ms after the last one means a gap of 100.
    const int64_t Gap = FClock.restart() - TickMs;
    const int64_t Cpu = ThreadCpuMs();
    if (Gap > FLongest) {
        FLongest = Gap;
        FLongestCpu = Cpu - FLastCpu;
    }
    // Kept apart from FLongestCpu, as the interval with the most computing need not be the one
    // with the longest gap.
    FLongestBusy = std::max(FLongestBusy, Cpu - FLastCpu);
    FLastCpu = Cpu;
}

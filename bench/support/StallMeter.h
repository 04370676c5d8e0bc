// How long the GUI thread is held at a time, for the benchmarks.
#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <cstdint>

// The longest gap between two ticks of a 5 ms timer on the thread that made
// the meter, less the 5 ms themselves, and how much of that gap the thread
// spent computing: on a loaded machine the rest is waiting for a processor
// or for memory.
class TStallMeter
{
public:
    TStallMeter();
    // Starts a new measure from now.
    void Reset();
    int64_t Longest() const { return FLongest; }       // ms, wall clock
    int64_t LongestCpu() const { return FLongestCpu; } // ms computed during that gap
    // The most the thread computed between two ticks, ms: its longest event
    // in its own processor time, which a busy machine does not lengthen.
    int64_t LongestBusy() const { return FLongestBusy; }

private:
    static constexpr int TickMs = 5;
    void Tick();

    QTimer FTimer;
    QElapsedTimer FClock;
    int64_t FLastCpu = 0;
    int64_t FLongest = 0;
    int64_t FLongestCpu = 0;
    int64_t FLongestBusy = 0;
};

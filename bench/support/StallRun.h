// One piece of work on the GUI thread, measured as the window would feel it.
#pragma once

#include <cstdint>
#include <functional>

struct TStallRun
{
    double Seconds = 0;
    double GuiCpu = 0;      // seconds the GUI thread computed
    double ProcessCpu = 0;  // seconds every thread of the process computed
    int64_t StallMs = 0;    // the longest time the GUI thread was held
    int64_t StallCpuMs = 0; // how much of that it computed
    bool Done = false;      // Done came true within WaitMs
};

// Runs Work, then the event loop until Done (at most WaitMs), with the stall
// meter running throughout.
TStallRun MeasureStall(const std::function<void()>& Work, const std::function<bool()>& Done, int64_t WaitMs);

// Figures of this process from /proc/self/status and its clocks, for the
// benchmarks.
#pragma once

#include <time.h>

// The value of a "Name:   1234 kB" line, in kB (Name with its colon, such as
// "VmHWM:", the peak resident memory); -1 when there is no such line.
long ProcStatusKb(const char* Name);

// The processor seconds a clock has counted: CLOCK_THREAD_CPUTIME_ID for the
// calling thread, CLOCK_PROCESS_CPUTIME_ID for all of the process.
double CpuSeconds(clockid_t Clock);

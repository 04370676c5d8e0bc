// Figures of this process from /proc/self/status, for the benchmarks.
#pragma once

// The value of a "Name:   1234 kB" line, in kB (Name with its colon, such as
// "VmHWM:", the peak resident memory); -1 when there is no such line.
long ProcStatusKb(const char* Name);

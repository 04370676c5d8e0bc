/*
 * Reads one figure of this process from the kernel's status text, or a processor clock as
 * fractional seconds.
 */
#include "support/ProcStatus.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

long ProcStatusKb(const char* Name)
{
    std::ifstream Status("/proc/self/status");
    // The number parser skips blanks and stops at the unit: "VmHWM:   1234 kB" gives 1234.
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind(Name, 0) == 0)
            return std::atol(Line.c_str() + std::strlen(Name));
    return -1;
}

double CpuSeconds(clockid_t Clock)
{
    timespec Now{};
    clock_gettime(Clock, &Now);
    return static_cast<double>(Now.tv_sec) + Now.tv_nsec / 1e9;
}

#include "support/ProcStatus.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

long ProcStatusKb(const char* Name)
{
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind(Name, 0) == 0)
            return std::atol(Line.c_str() + std::strlen(Name));
    return -1;
}

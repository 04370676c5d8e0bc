#include "rtl/Pace.h"

#include <chrono>

int MsToNextMoment()
{
    using namespace std::chrono;
    const auto Now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return ShowPaceMs - static_cast<int>(Now % ShowPaceMs);
}

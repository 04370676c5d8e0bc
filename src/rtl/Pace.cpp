/*
 * Cuts the steady clock into slices of ShowPaceMs, so callers agree on the boundaries without
 * sharing any state.
 */
#include "rtl/Pace.h"

#include <chrono>

namespace {

long long NowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int MsToNextMoment()
{
    return ShowPaceMs - static_cast<int>(NowMs() % ShowPaceMs);
}

long long CurrentMoment()
{
    return NowMs() / ShowPaceMs;
}

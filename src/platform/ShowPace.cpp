#include "platform/ShowPace.h"

#include <QTimer>

#include <chrono>

namespace {

// From now to the next multiple of ShowPaceMs: 1 to ShowPaceMs.
int MsToNextMoment()
{
    using namespace std::chrono;
    const auto Now = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return ShowPaceMs - static_cast<int>(Now % ShowPaceMs);
}

} // namespace

void ShowAtNextMoment(const QObject* Context, std::function<void()> Show)
{
    // Precise, so that timers of one moment all fall in one turn of the loop.
    QTimer::singleShot(MsToNextMoment(), Qt::PreciseTimer, Context, std::move(Show));
}

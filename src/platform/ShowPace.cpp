#include "platform/ShowPace.h"

#include <QTimer>

void ShowAtNextMoment(const QObject* Context, std::function<void()> Show)
{
    // Precise, so that timers of one moment all fall in one turn of the loop.
    QTimer::singleShot(MsToNextMoment(), Qt::PreciseTimer, Context, std::move(Show));
}

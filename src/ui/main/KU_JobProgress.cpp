#include "ui/main/KU_JobProgress.h"

#include <utility>

TJobProgress::TJobProgress(std::function<void(const QString& Text)> Show, QObject* Parent)
    : QObject(Parent), FShow(std::move(Show))
{
    FTimer.setInterval(IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { Tick(); });
}

void TJobProgress::Start(TText Text)
{
    FText = std::move(Text);
    FTimer.start();
}

void TJobProgress::Stop()
{
    FTimer.stop();
    FText = nullptr;
    if (std::exchange(FShown, false))
        FShow(QString());
}

void TJobProgress::Tick()
{
    FShown = true;
    FShow(FText());
}

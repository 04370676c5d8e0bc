/*
 * Asks a job for its text on each timer tick and passes it on for display.
 */
#include "ui/main/KU_JobProgress.h"

#include <utility>

TJobProgress::TJobProgress(std::function<void(const QString& Text)> Show, QObject* Parent)
    : QObject(Parent), FProgress(std::move(Show))
{
    FTimer.setInterval(TRoadProgress::IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, [this] { FProgress.Show(FText()); });
}

void TJobProgress::Start(TText Text)
{
    FText = std::move(Text);
    FTimer.start();
}

void TJobProgress::Stop()
{
    // No tick may come once FText is empty: calling an empty std::function throws.
    FTimer.stop();
    FText = nullptr;
    FProgress.Hide();
}

// How far a long job of the window has come, in the status bar (through a
// TRoadProgress): nothing while it is short, then its text every
// TRoadProgress::IntervalMs, and the text taken away once it has ended.
// GUI thread only.
#pragma once

#include "ui/main/KU_RoadSteps.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class TJobProgress : public QObject
{
public:
    using TText = std::function<QString()>;

    explicit TJobProgress(std::function<void(const QString& Text)> Show, QObject* Parent = nullptr);

    // A new job: Text is asked for its progress from the first tick on.
    void Start(TText Text);
    void Stop();

private:
    TRoadProgress FProgress;
    TText FText;
    QTimer FTimer;
};

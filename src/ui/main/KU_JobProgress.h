// How far a long job of the window has come, in the status bar: nothing
// while it is short, then its text every 200 ms, and an empty text once it
// has ended (only when a text was shown). GUI thread only.
#pragma once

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

    static constexpr int IntervalMs = 200;

private:
    void Tick();

    std::function<void(const QString& Text)> FShow;
    TText FText;
    QTimer FTimer;
    bool FShown = false;
};

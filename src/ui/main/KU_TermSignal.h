// SIGTERM (the desktop logging out, the system shutting down, kill) closes
// the main window through its normal close road, so everything it saves when
// it goes away is saved and the session log gets its end. The signal handler
// only writes one byte into a socket pair; a notifier on the GUI thread reads
// it and calls OnTerminate there. One instance at a time; its destruction
// gives SIGTERM its default action back.
#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

class TTermSignal : public QObject
{
public:
    explicit TTermSignal(std::function<void()> OnTerminate, QObject* Parent = nullptr);
    ~TTermSignal() override;
    TTermSignal(const TTermSignal&) = delete;
    TTermSignal& operator=(const TTermSignal&) = delete;

    bool Installed() const { return FNotifier != nullptr; }

private:
    void Arrived();

    std::function<void()> FOnTerminate;
    QSocketNotifier* FNotifier = nullptr;
};

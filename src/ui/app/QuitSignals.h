// Stop requests from outside the program: SIGTERM (the session ends, or
// another program asks), SIGINT (Ctrl+C in a terminal) and SIGHUP (the
// terminal goes away). Each one becomes a call on the GUI thread, which the
// program answers by closing its main window as if the user had, so what a
// close saves is saved and the temporary folder is removed. Without this the
// process would die where it stood.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

class TQuitSignals
{
public:
    // Catches the three signals until destroyed; onSignal runs on the
    // calling thread's event loop once per signal.
    explicit TQuitSignals(std::function<void()> onSignal);
    ~TQuitSignals();
    TQuitSignals(const TQuitSignals&) = delete;
    TQuitSignals& operator=(const TQuitSignals&) = delete;

private:
    void Drain();

    int FReadEnd = -1;
    std::unique_ptr<QSocketNotifier> FNotifier;
    std::function<void()> FOnSignal;
};

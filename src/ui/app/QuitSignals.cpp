/*
 * A signal becomes a call on the event loop by way of a pipe. OnSignal() writes a byte to
 * WriteEnd, the notifier sees it arrive, and Drain() runs the callback once per byte. WriteEnd is
 * shared by the whole process, so only one TQuitSignals may exist at a time.
 */
#include "ui/app/QuitSignals.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int Signals[] = {SIGTERM, SIGINT, SIGHUP};
volatile sig_atomic_t WriteEnd = -1;

// A signal handler may do next to nothing: it writes one byte, which the
// event loop picks up.
void OnSignal(int)
{
    const char byte = 0;
    if (WriteEnd >= 0 && ::write(WriteEnd, &byte, 1) < 0) {
        // The pipe is full: a stop request is already waiting.
    }
}

void SetHandler(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : Signals)
        ::sigaction(signal, &action, nullptr);
}

} // namespace

TQuitSignals::TQuitSignals(std::function<void()> onSignal) : FOnSignal(std::move(onSignal))
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("Stop signals cannot be caught: no pipe");
        return;
    }
    FReadEnd = ends[0];
    WriteEnd = ends[1];
    FNotifier = std::make_unique<QSocketNotifier>(FReadEnd, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
    // Handlers go in last, once the pipe and the notifier are ready for a byte.
    SetHandler(OnSignal);
}

TQuitSignals::~TQuitSignals()
{
    if (FReadEnd < 0)
        return;
    // Handlers are reset first, so that no later signal writes to a closed descriptor.
    SetHandler(SIG_DFL);
    FNotifier.reset();
    ::close(WriteEnd);
    WriteEnd = -1;
    ::close(FReadEnd);
}

void TQuitSignals::Drain()
{
    char bytes[16];
    ssize_t count;
    // The pipe is non-blocking, so read() fails once it is empty and ends the loop.
    while ((count = ::read(FReadEnd, bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < count; ++i)
            FOnSignal();
}

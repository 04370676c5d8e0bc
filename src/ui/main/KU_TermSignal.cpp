/*
 * Turns SIGTERM into a plain call from the Qt event loop: the handler only writes a byte to a
 * socket pair, and a notifier on the other end runs the callback outside signal context. The pair
 * is global, so one object at a time holds it and a second stays idle.
 */
#include "ui/main/KU_TermSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// [0] written by the handler, [1] read on the GUI thread.
int Pair[2] = {-1, -1};

void OnSignal(int)
{
    // write may change errno under the code the signal interrupted.
    const int Saved = errno;
    const char Byte = 1;
    [[maybe_unused]] const ssize_t Written = ::write(Pair[0], &Byte, 1);
    errno = Saved;
}

} // namespace

TTermSignal::TTermSignal(std::function<void()> OnTerminate, QObject* Parent)
    : QObject(Parent), FOnTerminate(std::move(OnTerminate))
{
    if (Pair[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0)
        return;
    // A burst of signals must never block the handler.
    ::fcntl(Pair[0], F_SETFL, ::fcntl(Pair[0], F_GETFL) | O_NONBLOCK);
    FNotifier = new QSocketNotifier(Pair[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TTermSignal::Arrived);
    struct sigaction Action = {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &Action, nullptr);
}

TTermSignal::~TTermSignal()
{
    // Only the object that set up the pair undoes it, restoring the default action before the
    // handler's descriptor closes.
    if (!FNotifier)
        return;
    ::signal(SIGTERM, SIG_DFL);
    delete FNotifier;
    ::close(Pair[0]);
    ::close(Pair[1]);
    Pair[0] = Pair[1] = -1;
}

void TTermSignal::Arrived()
{
    char Buffer[64];
    // Drains the bytes waiting, so signals that piled up share one callback.
    while (::recv(Pair[1], Buffer, sizeof Buffer, MSG_DONTWAIT) > 0) {
    }
    if (FOnTerminate)
        FOnTerminate();
}

/*
 * Lets one process hold a lock file and answer later starts over a Unix socket. Acquire takes the
 * lock and only then calls Listen; a start that finds it taken can call ActivatePrevious, which
 * blocks for the answer. The listening side runs from Qt notifiers and timers, so its thread needs
 * an event loop: AcceptPending wraps each accepted descriptor in a TClient, which gathers a line
 * and reports to ClientDone, where OnActivate is raised and the acknowledgement sent.
 */
#include "SingleInstance.h"
#include "Folders.h"

#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char ActivateRequest[] = "activate\n";
const char Acknowledge[] = "ok\n";
// How long either side waits for the other's line.
constexpr int RequestWaitMs = 2000;
constexpr int AnswerWaitMs = 5000;
// Requests are a line of a few bytes.
constexpr size_t LongestLine = 64;
// Clients served at once; more are turned away, so a flood of connections
// cannot use up the program's descriptors.
constexpr size_t MostClients = 8;

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the memset has already put there: with the
    // 108 bytes of sun_path on Linux, 107 characters fit and 108 are refused.
    if (path.size() >= sizeof address.sun_path) {
        qWarning("Single instance: the socket path %s is too long", path.c_str());
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// Reads one line (at most a few bytes) within the time limit.
std::string ReadLine(int handle, int waitMs)
{
    std::string line;
    char buffer[16];
    while (line.size() < LongestLine && line.find('\n') == std::string::npos) {
        pollfd p{handle, POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0)
            break;
        const ssize_t n = ::recv(handle, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        line.append(buffer, size_t(n));
    }
    return line;
}

bool SendText(int handle, const char* text)
{
    const size_t length = std::strlen(text);
    // MSG_NOSIGNAL turns a peer that has hung up into a failed send; without it SIGPIPE could end
    // the process. A partly sent text counts as a failure too.
    return ::send(handle, text, length, MSG_NOSIGNAL) == ssize_t(length);
}

bool SameUser(int client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

// One connected client, read as its bytes come: the first instance never
// waits for a client. Done is called once, with whether the client asked to
// activate, when its line is complete, when it hangs up or when its time is up.
class TSingleInstance::TClient : public QObject
{
public:
    TClient(int handle, std::function<void(TClient*, bool)> done)
        : FHandle(handle), FNotifier(handle, QSocketNotifier::Read), FDone(std::move(done))
    {
        connect(&FNotifier, &QSocketNotifier::activated, this, [this] { Read(); });
        FDeadline.setSingleShot(true);
        connect(&FDeadline, &QTimer::timeout, this, [this] { Finish(false); });
        // Started once and not renewed by incoming bytes, so a client that trickles its line is
        // still dropped after 2000 ms.
        FDeadline.start(RequestWaitMs);
    }
    ~TClient() override { ::close(FHandle); }
    TClient(const TClient&) = delete;
    TClient& operator=(const TClient&) = delete;

    int Handle() const { return FHandle; }

private:
    void Read()
    {
        char buffer[16];
        const ssize_t n = ::recv(FHandle, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n > 0)
            FLine.append(buffer, size_t(n));
        // A request may come in pieces: "acti" keeps waiting, "vate" and the newline complete it.
        // The whole text is compared, so a hang-up before the newline, or bytes read after it,
        // give false.
        if (n <= 0 || FLine.size() >= LongestLine || FLine.find('\n') != std::string::npos)
            Finish(FLine == ActivateRequest);
    }

    void Finish(bool activate)
    {
        // Both sources are silenced before the callback, since the object lives on until its
        // deferred deletion and either could otherwise report it a second time.
        FNotifier.setEnabled(false);
        FDeadline.stop();
        FDone(this, activate);
    }

    int FHandle;
    std::string FLine;
    QSocketNotifier FNotifier;
    QTimer FDeadline;
    std::function<void(TClient*, bool)> FDone;
};

TSingleInstance::TSingleInstance(const std::string& mutexName, const std::string& folder)
    : FBaseName(folder + "/" + mutexName + "-" + std::to_string(::getuid()))
{
}

TSingleInstance::~TSingleInstance()
{
    // The socket file goes before the lock is released; the other way round, a new instance could
    // already have made its own socket at this path and would lose it here.
    StopAnswering();
    if (FLockHandle >= 0)
        ::close(FLockHandle);
}

std::string TSingleInstance::DefaultFolder()
{
    return Folders::DataFolder();
}

std::string TSingleInstance::LockPath() const
{
    return FBaseName + ".lock";
}

std::string TSingleInstance::SocketPath() const
{
    return FBaseName + ".sock";
}

bool TSingleInstance::Acquire()
{
    if (FLockHandle >= 0)
        return true;
    const int handle = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
        qWarning("Single instance: cannot open %s: %s", LockPath().c_str(), std::strerror(errno));
        return true;
    }
    if (::flock(handle, LOCK_EX | LOCK_NB) != 0) {
        // Kept because close may change errno, which decides below between a lock held elsewhere
        // and a lock that cannot be made.
        const int error = errno;
        ::close(handle);
        FAlreadyExists = error == EWOULDBLOCK;
        if (!FAlreadyExists)
            qWarning("Single instance: cannot lock %s: %s", LockPath().c_str(), std::strerror(error));
        return !FAlreadyExists;
    }
    FLockHandle = handle;
    Listen();
    return true;
}

// Only the lock holder gets here, so a socket file left by a crashed instance
// can be replaced without racing a live one.
bool TSingleInstance::Listen()
{
    sockaddr_un address;
    if (!MakeAddress(SocketPath(), address))
        return false;
    ::unlink(SocketPath().c_str());
    // Non-blocking, so the loop in AcceptPending ends when no connection is left instead of
    // stalling the event loop.
    FServerHandle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FServerHandle < 0 ||
        ::bind(FServerHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FServerHandle, 8) != 0) {
        qWarning("Single instance: cannot listen on %s: %s", SocketPath().c_str(), std::strerror(errno));
        StopAnswering();
        return false;
    }
    FNotifier = std::make_unique<QSocketNotifier>(FServerHandle, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { AcceptPending(); });
    return true;
}

void TSingleInstance::StopAnswering()
{
    for (TClient* client : FClients)
        delete client;
    FClients.clear();
    // The notifier goes before its descriptor is closed, so it never watches a closed or reused
    // number. An instance without a server socket skips the unlink, as the file may belong to the
    // running one.
    FNotifier.reset();
    if (FServerHandle >= 0) {
        ::close(FServerHandle);
        ::unlink(SocketPath().c_str());
        FServerHandle = -1;
    }
}

void TSingleInstance::AcceptPending()
{
    for (int client;
         (client = ::accept4(FServerHandle, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
        if (!SameUser(client) || FClients.size() >= MostClients) {
            ::close(client);
            continue;
        }
        FClients.push_back(
            new TClient(client, [this](TClient* done, bool activate) { ClientDone(done, activate); }));
    }
}

// Called from the client's own notifier or timer, so it is deleted later.
void TSingleInstance::ClientDone(TClient* client, bool activate)
{
    // Off the list first, so that a StopAnswering called from OnActivate cannot delete the client
    // whose code is still running.
    std::erase(FClients, client);
    if (activate) {
        if (OnActivate)
            OnActivate(this);
        // Sent only after the handler returns, so a slow OnActivate keeps the second start waiting
        // and may use up its AnswerWaitMs.
        SendText(client->Handle(), Acknowledge);
    }
    client->deleteLater();
}

bool TSingleInstance::ActivatePrevious()
{
    sockaddr_un address;
    if (!MakeAddress(SocketPath(), address))
        return false;
    const int handle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    const bool answered = ::connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          SendText(handle, ActivateRequest) && ReadLine(handle, AnswerWaitMs) == Acknowledge;
    ::close(handle);
    return answered;
}

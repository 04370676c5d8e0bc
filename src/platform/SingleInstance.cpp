#include "SingleInstance.h"
#include "Folders.h"

#include <QFileInfo>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <cstring>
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

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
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
    while (line.size() < 64 && line.find('\n') == std::string::npos) {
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
    return ::send(handle, text, length, MSG_NOSIGNAL) == ssize_t(length);
}

bool SameUser(int client)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

} // namespace

TSingleInstance::TSingleInstance(const std::string& mutexName, const std::string& folder)
    : FBaseName(folder + "/" + mutexName + "-" + std::to_string(::getuid()))
{
}

TSingleInstance::~TSingleInstance()
{
    StopListening();
    if (FLockHandle >= 0)
        ::close(FLockHandle);
}

std::string TSingleInstance::DefaultFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime.toStdString();
    return Folders::PrivateTempFolder();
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
    FServerHandle = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FServerHandle < 0 ||
        ::bind(FServerHandle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(FServerHandle, 8) != 0) {
        qWarning("Single instance: cannot listen on %s: %s", SocketPath().c_str(), std::strerror(errno));
        StopListening();
        return false;
    }
    FNotifier = std::make_unique<QSocketNotifier>(FServerHandle, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { AcceptPending(); });
    return true;
}

void TSingleInstance::StopListening()
{
    FNotifier.reset();
    if (FServerHandle >= 0) {
        ::close(FServerHandle);
        ::unlink(SocketPath().c_str());
        FServerHandle = -1;
    }
}

void TSingleInstance::AcceptPending()
{
    for (int client; (client = ::accept4(FServerHandle, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        if (SameUser(client))
            ServeClient(client);
        ::close(client);
    }
}

void TSingleInstance::ServeClient(int client)
{
    if (ReadLine(client, RequestWaitMs) != ActivateRequest)
        return;
    if (OnActivate)
        OnActivate(this);
    SendText(client, Acknowledge);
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

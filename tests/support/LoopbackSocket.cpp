/*
 * Wraps blocking IPv4 TCP sockets in small helpers whose descriptors are owned by Fd. ListenOn and
 * ConnectTo hand back an Fd, invalid on failure, and the other helpers borrow the raw number from
 * get() without closing it. Time limits are kept as a steady-clock deadline, so that an
 * interrupted or repeated wait does not start its time afresh. SendAll and ReadToClose expect a
 * blocking socket, which is how ConnectTo leaves its result.
 */
#include "LoopbackSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

namespace {

bool MakeAddress(const std::string& Address, uint16_t Port, sockaddr_in& Out)
{
    // Zeroing first clears the padding bytes too. inet_pton takes dotted decimal text only, so a
    // host name makes this return false.
    Out = {};
    Out.sin_family = AF_INET;
    Out.sin_port = htons(Port);
    return inet_pton(AF_INET, Address.c_str(), &Out.sin_addr) == 1;
}

void SetBlocking(int Socket, bool Blocking)
{
    const int Flags = fcntl(Socket, F_GETFL);
    fcntl(Socket, F_SETFL, Blocking ? (Flags & ~O_NONBLOCK) : (Flags | O_NONBLOCK));
}

int RemainingMs(std::chrono::steady_clock::time_point Deadline)
{
    // The cast drops fractions, so less than one millisecond counts as 0. The clamp matters
    // because poll takes a negative timeout as "wait forever".
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return Left.count() > 0 ? static_cast<int>(Left.count()) : 0;
}

} // namespace

Fd& Fd::operator=(Fd&& Other) noexcept
{
    // release() empties Other before reset() closes the descriptor held here, so exactly one
    // object owns the handle afterwards.
    if (this != &Other)
        reset(Other.release());
    return *this;
}

int Fd::release()
{
    const int Old = Handle;
    Handle = -1;
    return Old;
}

void Fd::reset(int AFd)
{
    // AFd must not be the descriptor already held, as it would be closed and then kept.
    if (Handle >= 0)
        ::close(Handle);
    Handle = AFd;
}

void Fd::resetAbortive()
{
    if (Handle >= 0) {
        // The option has to be set before the close: with a zero linger time, close() discards
        // unsent data and sends RST.
        const linger Abortive{1, 0};
        setsockopt(Handle, SOL_SOCKET, SO_LINGER, &Abortive, sizeof Abortive);
    }
    reset();
}

Fd ListenOn(const std::string& Address, uint16_t Port, int Backlog)
{
    sockaddr_in Addr;
    if (!MakeAddress(Address, Port, Addr))
        return Fd();
    Fd S(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!S.valid())
        return Fd();
    const int On = 1;
    // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
    setsockopt(S.get(), SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
    if (::bind(S.get(), reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
        ::listen(S.get(), Backlog) != 0)
        return Fd();
    return S;
}

uint16_t LocalPort(int Socket)
{
    sockaddr_in Addr{};
    socklen_t Len = sizeof Addr;
    if (getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0)
        return 0;
    return ntohs(Addr.sin_port);
}

Fd ConnectTo(const std::string& Address, uint16_t Port, int TimeoutMs, const std::string& SourceAddress)
{
    sockaddr_in Addr;
    if (!MakeAddress(Address, Port, Addr)) {
        // inet_pton does not set errno for malformed text, so the reason is given here.
        errno = EINVAL;
        return Fd();
    }
    Fd S(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!S.valid())
        return Fd();
    sockaddr_in Source;
    // The source must be bound before connect(); port 0 leaves the choice of the local port to the
    // kernel.
    if (!SourceAddress.empty() && (!MakeAddress(SourceAddress, 0, Source) ||
                                   ::bind(S.get(), reinterpret_cast<sockaddr*>(&Source), sizeof Source) != 0))
        return Fd();
    // A blocking connect() could outlast TimeoutMs; a non-blocking one returns at once and poll()
    // below limits the wait.
    SetBlocking(S.get(), false);
    if (::connect(S.get(), reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
        if (errno != EINPROGRESS)
            return Fd();
        pollfd P{S.get(), POLLOUT, 0};
        if (::poll(&P, 1, TimeoutMs) != 1) {
            errno = ETIMEDOUT;
            return Fd();
        }
        // POLLOUT also shows up when the attempt failed, so SO_ERROR has to tell, for example,
        // ECONNREFUSED from success.
        int Error = 0;
        socklen_t Len = sizeof Error;
        getsockopt(S.get(), SOL_SOCKET, SO_ERROR, &Error, &Len);
        if (Error != 0) {
            errno = Error;
            return Fd();
        }
    }
    // SendAll and ReadToClose treat EAGAIN as an error, so the socket must not stay non-blocking.
    SetBlocking(S.get(), true);
    const int On = 1;
    setsockopt(S.get(), IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    return S;
}

bool SendAll(int Socket, const std::string& Bytes)
{
    size_t Done = 0;
    while (Done < Bytes.size()) {
        // send() may take only part of the bytes. MSG_NOSIGNAL turns a vanished peer into an EPIPE
        // error instead of a SIGPIPE that would end the process.
        const ssize_t N = ::send(Socket, Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            return false;
        Done += static_cast<size_t>(N);
    }
    return true;
}

bool WaitReadable(int Socket, int TimeoutMs, int WakeFd)
{
    pollfd P[2] = {{Socket, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        // poll() also reports hang-ups and errors, so true means that recv() will not block, not
        // that data has come.
        const int N = ::poll(P, WakeFd >= 0 ? 2 : 1, RemainingMs(Deadline));
        if (N < 0 && errno == EINTR)
            continue;
        return N > 0;
    }
}

bool ReadToClose(int Socket, std::string& Out, int TimeoutMs, int* Error)
{
    // One deadline covers the whole read: with 20000 ms and a first chunk after 15000 ms, 5000 ms
    // remain for the rest.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    char Buffer[65536];
    for (;;) {
        if (!WaitReadable(Socket, RemainingMs(Deadline))) {
            if (Error)
                *Error = ETIMEDOUT;
            return false;
        }
        const ssize_t N = ::recv(Socket, Buffer, sizeof Buffer, 0);
        if (N == 0)
            return true;
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            if (Error)
                *Error = errno;
            return false;
        }
        Out.append(Buffer, static_cast<size_t>(N));
    }
}

bool ParseHostPort(const std::string& Text, std::string& Address, uint16_t& Port)
{
    // The six numbers start at the first digit that is followed by "n,n,n,n,n,n"
    // (the reply code of a 227 line is skipped that way).
    for (size_t Start = Text.find_first_of("0123456789"); Start != std::string::npos;
         Start = Text.find_first_of("0123456789", Text.find_first_not_of("0123456789", Start))) {
        unsigned V[6];
        // For "227 Entering (127,0,0,1,4,1)" the try at 227 yields one number, so the search skips
        // those digits and succeeds at 127. If the digits run to the end of Text, both searches
        // give npos and the loop ends.
        if (std::sscanf(Text.c_str() + Start, "%u,%u,%u,%u,%u,%u", &V[0], &V[1], &V[2], &V[3], &V[4],
                        &V[5]) != 6)
            continue;
        for (unsigned Part : V)
            if (Part > 255)
                return false;
        Address = std::to_string(V[0]) + "." + std::to_string(V[1]) + "." + std::to_string(V[2]) + "." +
                  std::to_string(V[3]);
        // The port comes high byte first: 4 and 1 give 4 * 256 + 1 = 1025.
        Port = static_cast<uint16_t>(V[4] * 256 + V[5]);
        return true;
    }
    return false;
}

} // namespace kxtest

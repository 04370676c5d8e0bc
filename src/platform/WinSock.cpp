/*
 * Offers the Winsock 1.1 calls on top of POSIX sockets, with message notices and background name
 * lookups. A SOCKET is the descriptor's number; a call first turns it into a shared record, which
 * holds the phase, the linger value and the notice flags, then calls the system and translates
 * errno into a Winsock number kept per thread. Reads, writes, accepts and connects then switch the
 * matching notices on again through SyncNotices, which is called here with the record's lock held.
 * WSAStartup must come before the socket calls, and the WSACleanup that brings the count to zero
 * closes whatever is still open.
 */
#include "platform/WinSock.h"
#include "platform/WinSockNotifier.h"
#include "platform/WinSockResolve.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

constexpr WORD SupportedVersion = 0x0101; // 1.1: major in the low byte

// One value per thread, so a failure on a worker cannot overwrite what another thread is about to
// read. A call that succeeds leaves the old number standing, so it means something only right
// after a failure.
thread_local int LastError = 0;

// Held for the whole of the last clean-up, so a start-up on another thread waits until the old
// sockets are gone. Started reads the atomic count without it.
std::mutex StartLock; // orders start-up and the closing at the last clean-up
std::atomic<int> StartCount{0};

struct TErrnoEntry
{
    int Errno;
    int Winsock;
};

// EAGAIN is EWOULDBLOCK and ENOTSUP is EOPNOTSUPP on Linux. A bad descriptor
// reaching the system means the socket is gone: "not a socket" to the caller.
constexpr TErrnoEntry ErrnoTable[] = {
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {EACCES, WSAEACCES},
    {EPERM, WSAEACCES},
    {EFAULT, WSAEFAULT},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EWOULDBLOCK, WSAEWOULDBLOCK},
    {EINPROGRESS, WSAEINPROGRESS},
    {EALREADY, WSAEALREADY},
    {ENOTSOCK, WSAENOTSOCK},
    {EDESTADDRREQ, WSAEDESTADDRREQ},
    {EMSGSIZE, WSAEMSGSIZE},
    {EPROTOTYPE, WSAEPROTOTYPE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPFNOSUPPORT, WSAEPFNOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOMEM, WSAENOBUFS},
    {EISCONN, WSAEISCONN},
    {ENOTCONN, WSAENOTCONN},
    {ESHUTDOWN, WSAESHUTDOWN},
    {EPIPE, WSAESHUTDOWN},
    {ETOOMANYREFS, WSAETOOMANYREFS},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ELOOP, WSAELOOP},
    {ENAMETOOLONG, WSAENAMETOOLONG},
    {EHOSTDOWN, WSAEHOSTDOWN},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
    {ENOTEMPTY, WSAENOTEMPTY},
    {EUSERS, WSAEUSERS},
    {EDQUOT, WSAEDQUOT},
    {ESTALE, WSAESTALE},
    {EREMOTE, WSAEREMOTE},
};

bool Started()
{
    return StartCount.load() > 0;
}

// Gives back SOCKET_ERROR so that a caller can record the error and return in one statement.
// Functions that return a SOCKET drop this result and return INVALID_SOCKET themselves.
int Fail(int Error)
{
    LastError = Error;
    return SOCKET_ERROR;
}

int FailErrno(int Errno)
{
    return Fail(WinsockErrorFromErrno(Errno));
}

// The result of a POSIX call that returns 0 or -1.
int Result(int Rc)
{
    return Rc == 0 ? 0 : FailErrno(errno);
}

// The record of an open socket, or nullptr with the last error set.
TSocketRef Lookup(SOCKET S)
{
    if (!Started()) {
        LastError = WSANOTINITIALISED;
        return nullptr;
    }
    TSocketRef R = FindSocket(S);
    if (!R)
        LastError = WSAENOTSOCK;
    return R;
}

// A null buffer passes when the length is zero, since nothing would be read from or written to it.
// sendto also checks its address this way, so a null address of length 0 is accepted.
bool BadBuffer(const void* Buf, int Len)
{
    return Len < 0 || (Buf == nullptr && Len > 0);
}

// Notices stop while the descriptor is still open: once it is closed, the system may give the same
// number to another file, and a watch on it would then follow the wrong one. Callers take the
// record out of the table first, for the same reason.
void CloseRecord(TSocketRecord& R)
{
    StopNotices(R);
    ::close(R.Fd);
}

// recv and recvfrom re-enable FD_READ and FD_OOB.
void ReadAgain(TSocketRecord& R)
{
    std::lock_guard<std::mutex> Guard(R.Lock);
    R.ReadEnabled = R.OobEnabled = true;
    SyncNotices(R);
}

// A send that would block or sent only part re-enables FD_WRITE.
void WriteAgain(TSocketRecord& R)
{
    std::lock_guard<std::mutex> Guard(R.Lock);
    R.WriteEnabled = true;
    SyncNotices(R);
}

// Turns the outcome of send or sendto into the Winsock result. With Len 1000 and Sent 400 it
// enables FD_WRITE again and returns 400; a full send leaves the notice flags alone. Errno comes
// in as a value because the locking and notice calls made here may change the global one.
int FinishSend(TSocketRecord& R, ssize_t Sent, int Len, int Errno)
{
    if (Sent >= 0) {
        if (Sent < Len)
            WriteAgain(R);
        return int(Sent);
    }
    if (Errno == EWOULDBLOCK || Errno == EAGAIN) {
        WriteAgain(R);
        return Fail(WSAEWOULDBLOCK);
    }
    if (Errno == EPIPE) {
        // Broken pipe: after our own shutdown it is the caller's fault, else
        // the peer has reset the connection.
        std::lock_guard<std::mutex> Guard(R.Lock);
        // ShutSend is set by shutdown under this same lock, and only after the system has accepted
        // the shutdown.
        return Fail(R.ShutSend ? WSAESHUTDOWN : WSAECONNRESET);
    }
    return FailErrno(Errno);
}

int FinishRecv(TSocketRecord& R, ssize_t Received, int Errno)
{
    // Done for each outcome, also for an error or the end of the stream, so that a caller that
    // read only part of the data or found none is told when there is more.
    ReadAgain(R);
    return Received < 0 ? FailErrno(Errno) : int(Received);
}

// A non-blocking connect to a refused or unreachable peer answers through
// FD_CONNECT, as the platform does, even when Linux knows the result at once.
bool ReportedLater(int Errno)
{
    return Errno == ECONNREFUSED || Errno == ETIMEDOUT || Errno == EHOSTUNREACH || Errno == ENETUNREACH;
}

// Keeps two values: the one the caller asked for goes into the record, and a reduced one goes to
// the kernel. On with 0 seconds reaches the kernel as {1, 0}, a reset at close; on with 5 seconds
// reaches it as {0, 0}, and so does any "off".
int SetLinger(TSocketRecord& R, const char* OptVal, int OptLen)
{
    if (OptVal == nullptr || OptLen < int(sizeof(linger)))
        return Fail(WSAEFAULT);
    linger Asked{};
    std::memcpy(&Asked, OptVal, sizeof(Asked));
    // The kernel only ever sees "reset at close" or "no linger": a lingering
    // close() would block the thread that owns the socket.
    const linger Kernel{Asked.l_onoff != 0 && Asked.l_linger == 0 ? 1 : 0, 0};
    if (::setsockopt(R.Fd, SOL_SOCKET, SO_LINGER, &Kernel, sizeof(Kernel)) != 0)
        return FailErrno(errno);
    // The record changes only after the kernel has accepted its value, so a failed call leaves the
    // former setting readable.
    std::lock_guard<std::mutex> Guard(R.Lock);
    R.Linger = Asked;
    return 0;
}

// Answers from the record, not from the kernel, which may hold the reduced value that SetLinger
// gave it: a caller that set 5 seconds reads 5 seconds back. OptVal and OptLen have been checked
// for null by getsockopt.
int GetLinger(TSocketRecord& R, char* OptVal, int* OptLen)
{
    if (*OptLen < int(sizeof(linger)))
        return Fail(WSAEFAULT);
    std::lock_guard<std::mutex> Guard(R.Lock);
    std::memcpy(OptVal, &R.Linger, sizeof(linger));
    *OptLen = int(sizeof(linger));
    return 0;
}

// SO_ERROR reads a Winsock number. Reading it clears the pending error, so a
// connect that is still being watched keeps it for its FD_CONNECT.
void TranslateSoError(TSocketRecord& R, char* OptVal, socklen_t Len)
{
    int Err = 0;
    if (Len < sizeof(Err))
        return;
    // Copied bytewise because the caller's char buffer need not be aligned for an int.
    std::memcpy(&Err, OptVal, sizeof(Err));
    if (Err != 0) {
        // ConnectErrno takes the untranslated errno, as connect stores it too; only the caller's
        // copy becomes a Winsock number. For a refused connect the record gets ECONNREFUSED and
        // the caller reads WSAECONNREFUSED.
        std::lock_guard<std::mutex> Guard(R.Lock);
        if (R.Phase == TSocketPhase::Connecting)
            R.ConnectErrno = Err;
    }
    Err = WinsockErrorFromErrno(Err);
    std::memcpy(OptVal, &Err, sizeof(Err));
}

// The address out-parameters of getsockname and getpeername.
template <typename TCall> int WithAddressLength(sockaddr* Name, int* NameLen, TCall Call)
{
    if (Name == nullptr || NameLen == nullptr || *NameLen < 0)
        return Fail(WSAEFAULT);
    // The system wants a socklen_t where Winsock has an int, so the length goes through a local;
    // the caller's length is changed only on success.
    socklen_t Len = socklen_t(*NameLen);
    if (Call(&Len) != 0)
        return FailErrno(errno);
    *NameLen = int(Len);
    return 0;
}

// The per-thread result of getservbyname/getprotobyname.
template <typename TEntry, typename TCall> TEntry* LookupEntry(const char* Name, TCall Call)
{
    if (!Started()) {
        LastError = WSANOTINITIALISED;
        return nullptr;
    }
    if (Name == nullptr) {
        LastError = WSAEFAULT;
        return nullptr;
    }
    // The entry's strings lie in Buf, so both must outlive the call. The service and the protocol
    // lookup each have their own pair, as this template is instantiated once for each; a result
    // holds until the same lookup runs again on the same thread.
    thread_local TEntry Entry{};
    thread_local char Buf[4096];
    TEntry* Found = nullptr;
    // The reentrant lookups return 0 with a null Found when there is no such entry, hence both
    // tests. An entry too big for Buf fails as well and ends in the same WSANO_DATA.
    if (Call(&Entry, Buf, sizeof(Buf), &Found) != 0 || Found == nullptr) {
        LastError = WSANO_DATA;
        return nullptr;
    }
    return Found;
}

// Cuts the text to fit and ends it with a zero, which strncpy leaves out when the text fills the
// space. Size must be at least 1, or Size - 1 wraps around.
void CopyText(char* Dest, std::size_t Size, const char* Text)
{
    std::strncpy(Dest, Text, Size - 1);
    Dest[Size - 1] = '\0';
}

} // namespace

// --- start-up and errors ----------------------------------------------------

int WSAStartup(WORD VersionRequested, WSADATA* Data)
{
    // Errors are returned directly here and the last error is not set, unlike in the other calls:
    // before a successful start-up WSAGetLastError is not meant to be used.
    if (Data == nullptr)
        return WSAEFAULT;
    // The major version is the low byte. 0x0001 is 1.0 and is refused; 0x0101 is 1.1 and 0x0002 is
    // 2.0, and both are accepted and answered with 1.1.
    const int Major = VersionRequested & 0xFF;
    const int Minor = VersionRequested >> 8;
    if (Major < 1 || (Major == 1 && Minor < 1))
        return WSAVERNOTSUPPORTED;
    *Data = WSADATA{};
    Data->wVersion = SupportedVersion;
    Data->wHighVersion = SupportedVersion;
    CopyText(Data->szDescription, sizeof(Data->szDescription), "Kestrix sockets over POSIX");
    CopyText(Data->szSystemStatus, sizeof(Data->szSystemStatus), "Running");
    Data->iMaxSockets = 32767;
    Data->iMaxUdpDg = 65467;
    std::lock_guard<std::mutex> Guard(StartLock);
    ++StartCount;
    return 0;
}

int WSACleanup()
{
    std::lock_guard<std::mutex> Guard(StartLock);
    if (StartCount.load() == 0)
        return Fail(WSANOTINITIALISED);
    // Each successful WSAStartup needs its own clean-up; only the last one goes on. The count is
    // already zero when the sockets are closed, so calls on other threads that check Started from
    // now on get WSANOTINITIALISED.
    if (--StartCount > 0)
        return 0;
    CancelAllLookups();
    // Works through the list of handles and takes each record out by itself; a socket that another
    // thread has closed in the meantime gives no record and is skipped.
    for (const SOCKET S : OpenSockets())
        if (const TSocketRef R = UnregisterSocket(S))
            CloseRecord(*R);
    return 0;
}

int WSAStartupCount()
{
    return StartCount.load();
}

int WSAGetLastError()
{
    return LastError;
}

void WSASetLastError(int Error)
{
    LastError = Error;
}

// Zero is handled before the search, because an errno missing from the table becomes WSAEINVAL and
// success would turn into an error.
int WinsockErrorFromErrno(int Errno)
{
    if (Errno == 0)
        return 0;
    const auto It = std::find_if(std::begin(ErrnoTable), std::end(ErrnoTable),
                                 [Errno](const TErrnoEntry& E) { return E.Errno == Errno; });
    return It != std::end(ErrnoTable) ? It->Winsock : WSAEINVAL;
}

// For EAI_SYSTEM the real cause is in errno, so this must be called right after the failed
// resolver call, before anything else can change errno.
int WinsockErrorFromGai(int GaiError)
{
    switch (GaiError) {
    case 0:
        return 0;
    case EAI_NONAME:
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN:
        return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return WSANO_DATA;
    case EAI_MEMORY:
        return WSAENOBUFS;
    case EAI_SYSTEM:
        return WinsockErrorFromErrno(errno);
    default:
        return WSANO_RECOVERY;
    }
}

// --- sockets ----------------------------------------------------------------

int closesocket(SOCKET S)
{
    if (!Started())
        return Fail(WSANOTINITIALISED);
    // Removing the record replaces the usual Lookup. The handle is gone from the table before its
    // descriptor is closed, so a new socket that receives the same number does not meet the old
    // record.
    const TSocketRef R = UnregisterSocket(S);
    if (!R)
        return Fail(WSAENOTSOCK);
    CloseRecord(*R);
    return 0;
}

int ioctlsocket(SOCKET S, long Cmd, u_long* Arg)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (Arg == nullptr)
        return Fail(WSAEFAULT);
    if (Cmd == long(FIONREAD)) {
        // The kernel writes an int for FIONREAD, while the caller's u_long may be wider, so the
        // count goes through a local of the right size.
        int Waiting = 0;
        if (::ioctl(R->Fd, FIONREAD, &Waiting) != 0)
            return FailErrno(errno);
        *Arg = u_long(Waiting);
        return 0;
    }
    if (Cmd != long(FIONBIO))
        return Fail(WSAEINVAL);
    std::lock_guard<std::mutex> Guard(R->Lock);
    if (*Arg == 0 && R->Events != 0)
        return Fail(WSAEINVAL); // notices need a non-blocking socket
    // The present flags are read first so that only O_NONBLOCK changes. The lock is held until
    // NonBlocking is set too, which keeps the record and the descriptor in agreement.
    const int Flags = fcntl(R->Fd, F_GETFL);
    if (Flags < 0 || fcntl(R->Fd, F_SETFL, *Arg != 0 ? Flags | O_NONBLOCK : Flags & ~O_NONBLOCK) != 0)
        return FailErrno(errno);
    R->NonBlocking = *Arg != 0;
    return 0;
}

int WSAAsyncSelect(SOCKET S, HWND Wnd, UINT Msg, long Events)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    // SelectNotices returns a Winsock number, not an errno, so it goes to Fail untranslated. It is
    // called without the record's lock, here and in accept.
    const int Error = SelectNotices(R, Wnd, Msg, Events);
    return Error != 0 ? Fail(Error) : 0;
}

HANDLE WSAAsyncGetHostByName(HWND Wnd, UINT Msg, const char* Name, char* Buf, int BufLen)
{
    if (!Started() || Name == nullptr) {
        LastError = Started() ? WSAEFAULT : WSANOTINITIALISED;
        return 0;
    }
    // The lookup owns a copy of the name, so the caller may release its string as soon as this
    // returns.
    return StartLookup(Wnd, Msg, Buf, BufLen, [Host = std::string(Name)] { return ResolveHostName(Host); });
}

HANDLE WSAAsyncGetHostByAddr(HWND Wnd, UINT Msg, const char* Addr, int Len, int Type, char* Buf, int BufLen)
{
    if (!Started() || Addr == nullptr || Len != int(sizeof(in_addr)) || Type != AF_INET) {
        // The causes are tested in a fixed order: not started, then the family, then the address.
        // A 16-byte AF_INET6 address therefore reports WSAEAFNOSUPPORT, not WSAEFAULT for its
        // length.
        LastError = !Started() ? WSANOTINITIALISED : Type != AF_INET ? WSAEAFNOSUPPORT : WSAEFAULT;
        return 0;
    }
    in_addr Address{};
    std::memcpy(&Address, Addr, sizeof(Address));
    return StartLookup(Wnd, Msg, Buf, BufLen, [Address] { return ResolveHostAddr(Address); });
}

int WSACancelAsyncRequest(HANDLE AsyncTaskHandle)
{
    if (!Started())
        return Fail(WSANOTINITIALISED);
    const int Error = CancelLookup(AsyncTaskHandle);
    return Error != 0 ? Fail(Error) : 0;
}

namespace winsock {

SOCKET socket(int Af, int Type, int Protocol)
{
    if (!Started() || Af != AF_INET || (Type != SOCK_STREAM && Type != SOCK_DGRAM)) {
        LastError = !Started() ? WSANOTINITIALISED : Af != AF_INET ? WSAEAFNOSUPPORT : WSAESOCKTNOSUPPORT;
        return INVALID_SOCKET;
    }
    // The leading :: reaches the system's function; without it the name would mean this one.
    // SOCK_CLOEXEC keeps the descriptor from programs the process starts.
    const int Fd = ::socket(Af, Type | SOCK_CLOEXEC, Protocol);
    if (Fd < 0) {
        FailErrno(errno);
        return INVALID_SOCKET;
    }
    const TSocketRef R = RegisterSocket(Fd, Type);
    if (Type == SOCK_DGRAM)
        R->Phase = TSocketPhase::Connected; // a datagram socket can always send and receive
    return SOCKET(Fd);
}

int bind(SOCKET S, const sockaddr* Name, int NameLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (Name == nullptr || NameLen < 0)
        return Fail(WSAEFAULT);
    return Result(::bind(R->Fd, Name, socklen_t(NameLen)));
}

int listen(SOCKET S, int Backlog)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (::listen(R->Fd, Backlog) != 0)
        return FailErrno(errno);
    // Phase and ReadEnabled change together under the lock before SyncNotices looks at them.
    // ReadEnabled serves a listening socket for waiting connections, and accept sets it again
    // after each attempt.
    std::lock_guard<std::mutex> Guard(R->Lock);
    R->Phase = TSocketPhase::Listening;
    R->ReadEnabled = true;
    SyncNotices(*R);
    return 0;
}

SOCKET accept(SOCKET S, sockaddr* Addr, int* AddrLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return INVALID_SOCKET;
    if (AddrLen != nullptr && (Addr == nullptr || *AddrLen < 0)) {
        Fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    struct
    {
        bool NonBlocking;
        linger Linger;
        HWND Wnd;
        UINT Msg;
        long Events;
    } Listener{}; // what the new socket inherits
    {
        // The settings are copied and the lock released before accept4, which may block for long
        // on a blocking listener; other calls on that socket would otherwise wait for the lock.
        std::lock_guard<std::mutex> Guard(R->Lock);
        Listener.NonBlocking = R->NonBlocking;
        Listener.Linger = R->Linger;
        Listener.Wnd = R->Wnd;
        Listener.Msg = R->Msg;
        Listener.Events = R->Events;
    }
    socklen_t Len = AddrLen != nullptr ? socklen_t(*AddrLen) : 0;
    const int Fd = ::accept4(R->Fd, AddrLen != nullptr ? Addr : nullptr, AddrLen != nullptr ? &Len : nullptr,
                             SOCK_CLOEXEC | (Listener.NonBlocking ? SOCK_NONBLOCK : 0));
    // Saved at once, because the notice update below may change errno before the failure is looked
    // at.
    const int Errno = errno;
    {
        std::lock_guard<std::mutex> Guard(R->Lock);
        // Also done when accept4 failed, for instance because no connection was waiting, so that
        // the next one is still announced.
        R->ReadEnabled = true;
        SyncNotices(*R);
    }
    if (Fd < 0) {
        FailErrno(Errno);
        return INVALID_SOCKET;
    }
    if (AddrLen != nullptr)
        *AddrLen = int(Len);
    const TSocketRef New = RegisterSocket(Fd, SOCK_STREAM);
    {
        // Linux does not pass the listener's non-blocking mode on; accept4 was given it as a flag,
        // and the record is made to match here.
        std::lock_guard<std::mutex> Guard(New->Lock);
        New->Phase = TSocketPhase::Connected;
        New->NonBlocking = Listener.NonBlocking;
        New->Linger = Listener.Linger;
    }
    // The new socket sends its notices to the listener's window with the same message until the
    // caller selects others. This follows the block above so that the record is complete and its
    // lock free.
    if (Listener.Events != 0)
        SelectNotices(New, Listener.Wnd, Listener.Msg, Listener.Events);
    return SOCKET(Fd);
}

int connect(SOCKET S, const sockaddr* Name, int NameLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (Name == nullptr || NameLen < 0)
        return Fail(WSAEFAULT);
    // Runs without the lock, since a blocking connect may take long; errno is saved before the
    // lock is taken.
    const int Rc = ::connect(R->Fd, Name, socklen_t(NameLen));
    const int Errno = errno;
    std::lock_guard<std::mutex> Guard(R->Lock);
    // A datagram connect only sets the default peer, so the phase stays Connected as socket set it
    // and no notice follows.
    if (R->Type != SOCK_STREAM)
        return Rc == 0 ? 0 : FailErrno(Errno);
    if (Rc == 0) {
        // Even a connect that is done at once reports FD_CONNECT when notices
        // are on.
        R->Phase = R->NonBlocking ? TSocketPhase::Connecting : TSocketPhase::Connected;
        SyncNotices(*R);
        return 0;
    }
    // A non-blocking connect refused at once stores ECONNREFUSED for the later notice and tells
    // the caller WSAEWOULDBLOCK; one in progress stores 0, which also clears the error of an
    // earlier attempt. On a blocking socket the refusal goes to the last line and is returned
    // directly as WSAECONNREFUSED.
    if (Errno == EINPROGRESS || (R->NonBlocking && ReportedLater(Errno))) {
        R->Phase = TSocketPhase::Connecting;
        R->ConnectErrno = Errno == EINPROGRESS ? 0 : Errno;
        SyncNotices(*R);
        return Fail(WSAEWOULDBLOCK);
    }
    return FailErrno(Errno);
}

int shutdown(SOCKET S, int How)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (How < SD_RECEIVE || How > SD_BOTH)
        return Fail(WSAEINVAL);
    // How is passed on as it is, because SD_RECEIVE, SD_SEND and SD_BOTH have the values 0, 1 and
    // 2 of the POSIX constants.
    if (::shutdown(R->Fd, How) != 0)
        return FailErrno(errno);
    if (How != SD_RECEIVE) {
        std::lock_guard<std::mutex> Guard(R->Lock);
        R->ShutSend = true;
    }
    return 0;
}

int send(SOCKET S, const char* Buf, int Len, int Flags)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (BadBuffer(Buf, Len))
        return Fail(WSAEFAULT);
    // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which ends the
    // process by default. With it the call fails with EPIPE, which FinishSend sorts out.
    const ssize_t Sent = ::send(R->Fd, Buf, std::size_t(Len), Flags | MSG_NOSIGNAL);
    return FinishSend(*R, Sent, Len, errno);
}

int sendto(SOCKET S, const char* Buf, int Len, int Flags, const sockaddr* To, int ToLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (BadBuffer(Buf, Len) || BadBuffer(To, ToLen))
        return Fail(WSAEFAULT);
    const ssize_t Sent = ::sendto(R->Fd, Buf, std::size_t(Len), Flags | MSG_NOSIGNAL, To,
                                  To != nullptr ? socklen_t(ToLen) : 0);
    return FinishSend(*R, Sent, Len, errno);
}

int recv(SOCKET S, char* Buf, int Len, int Flags)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (BadBuffer(Buf, Len))
        return Fail(WSAEFAULT);
    const ssize_t Received = ::recv(R->Fd, Buf, std::size_t(Len), Flags);
    return FinishRecv(*R, Received, errno);
}

int recvfrom(SOCKET S, char* Buf, int Len, int Flags, sockaddr* From, int* FromLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (BadBuffer(Buf, Len) || (FromLen != nullptr && (From == nullptr || *FromLen < 0)))
        return Fail(WSAEFAULT);
    socklen_t Len2 = FromLen != nullptr ? socklen_t(*FromLen) : 0;
    const ssize_t Received =
        ::recvfrom(R->Fd, Buf, std::size_t(Len), Flags, FromLen != nullptr ? From : nullptr,
                   FromLen != nullptr ? &Len2 : nullptr);
    // Saved before FinishRecv, whose notice update may change errno. The address length is handed
    // back only when something was received without error.
    const int Errno = errno;
    if (Received >= 0 && FromLen != nullptr)
        *FromLen = int(Len2);
    return FinishRecv(*R, Received, Errno);
}

int setsockopt(SOCKET S, int Level, int OptName, const char* OptVal, int OptLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (BadBuffer(OptVal, OptLen))
        return Fail(WSAEFAULT);
    // SO_LINGER is the one option kept from the kernel's own handling; other levels and options
    // pass through with their numbers unchanged.
    if (Level == SOL_SOCKET && OptName == SO_LINGER)
        return SetLinger(*R, OptVal, OptLen);
    return Result(::setsockopt(R->Fd, Level, OptName, OptVal, socklen_t(OptLen)));
}

int getsockopt(SOCKET S, int Level, int OptName, char* OptVal, int* OptLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    if (OptVal == nullptr || OptLen == nullptr || *OptLen < 0)
        return Fail(WSAEFAULT);
    if (Level == SOL_SOCKET && OptName == SO_LINGER)
        return GetLinger(*R, OptVal, OptLen);
    socklen_t Len = socklen_t(*OptLen);
    if (::getsockopt(R->Fd, Level, OptName, OptVal, &Len) != 0)
        return FailErrno(errno);
    *OptLen = int(Len);
    // The value just read is an errno and must be translated before the caller sees it; other
    // options are returned as the kernel wrote them.
    if (Level == SOL_SOCKET && OptName == SO_ERROR)
        TranslateSoError(*R, OptVal, Len);
    return 0;
}

int getsockname(SOCKET S, sockaddr* Name, int* NameLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    return WithAddressLength(Name, NameLen, [&](socklen_t* Len) { return ::getsockname(R->Fd, Name, Len); });
}

int getpeername(SOCKET S, sockaddr* Name, int* NameLen)
{
    const TSocketRef R = Lookup(S);
    if (!R)
        return SOCKET_ERROR;
    return WithAddressLength(Name, NameLen, [&](socklen_t* Len) { return ::getpeername(R->Fd, Name, Len); });
}

hostent* gethostbyname(const char* Name)
{
    if (!Started() || Name == nullptr) {
        LastError = Started() ? WSAEFAULT : WSANOTINITIALISED;
        return nullptr;
    }
    const THostAnswer Answer = ResolveHostName(Name);
    if (Answer.Error != 0) {
        LastError = Answer.Error;
        return nullptr;
    }
    // The packed entry lives in storage of this thread and is overwritten by its next
    // gethostbyname, so a caller must copy what it wants to keep.
    thread_local std::vector<std::max_align_t> Storage;
    const std::size_t Size = std::size_t(HostEntrySize(Answer));
    // Rounds up to whole units, which gives the pointers in the entry their alignment: with units
    // of 32 bytes, 100 bytes take (100 + 31) / 32 = 4 units, 128 bytes.
    Storage.resize((Size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
    return PackHostEntry(Answer, reinterpret_cast<char*>(Storage.data()));
}

servent* getservbyname(const char* Name, const char* Proto)
{
    // A null Proto is passed on and matches any protocol; only a null Name is refused, in
    // LookupEntry.
    return LookupEntry<servent>(Name, [&](servent* Entry, char* Buf, std::size_t Size, servent** Found) {
        return getservbyname_r(Name, Proto, Entry, Buf, Size, Found);
    });
}

protoent* getprotobyname(const char* Name)
{
    return LookupEntry<protoent>(Name, [&](protoent* Entry, char* Buf, std::size_t Size, protoent** Found) {
        return getprotobyname_r(Name, Entry, Buf, Size, Found);
    });
}

} // namespace winsock

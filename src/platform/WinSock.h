#pragma once
// The Windows Sockets 1.1 API over POSIX IPv4 sockets, with the platform's
// names, argument orders, results and error numbers, and its message
// notification (WSAAsyncSelect, WSAAsyncGetHostByName) built on hidden windows.
//
// Names: the functions whose names POSIX already uses (socket, connect, send,
// recv, gethostbyname, ...) live in namespace winsock and are always called
// qualified (winsock::recv), so a call can never fall through to the POSIX
// function by an argument conversion. Everything else (SOCKET, closesocket,
// ioctlsocket, the WSA functions, FD_*, WSAE* numbers) is global, as on the
// platform. The structures are the POSIX ones (sockaddr_in, in_addr, hostent,
// servent, protoent, linger), and so are the constants (AF_INET, SOCK_STREAM,
// IPPROTO_TCP, SOL_SOCKET, SO_*, TCP_NODELAY, MSG_OOB, MSG_PEEK, FIONBIO,
// FIONREAD, INADDR_*). The byte-order and address conversions (htons, ntohs,
// htonl, ntohl, inet_addr, inet_ntoa) are the POSIX ones, called unqualified:
// they behave as the platform's (inet_ntoa's buffer is per thread).
//
// Errors: a failing call returns SOCKET_ERROR (or INVALID_SOCKET, nullptr, 0)
// and sets the calling thread's last error to a Winsock number
// (WSAGetLastError). No call raises a signal: sends never raise SIGPIPE.
//
// Start-up: WSAStartup/WSACleanup are counted; every other call fails with
// WSANOTINITIALISED while the count is 0. The last WSACleanup closes the
// sockets still open and cancels pending lookups.
//
// Blocking mode: a new socket is blocking. ioctlsocket(FIONBIO) or
// WSAAsyncSelect make it non-blocking; a non-blocking connect fails with
// WSAEWOULDBLOCK and completes later (FD_CONNECT).
//
// WSAAsyncSelect(s, Wnd, Msg, Events) posts Msg to Wnd with WParam = s and
// LParam = WSAMAKESELECTREPLY(event, error), on the window's thread:
//  - FD_CONNECT once when a connect completes, with the error (e.g.
//    WSAECONNREFUSED) on failure; after a successful connect FD_WRITE follows.
//    A failed connect gets no FD_CLOSE.
//  - FD_READ when data waits; not again until recv/recvfrom is called (a
//    handler that reads nothing gets no further FD_READ).
//  - FD_WRITE once the socket is connected (or at registration when it is
//    writable), and again after a send that would block or sent only part.
//  - FD_ACCEPT when a connection waits; not again until accept is called.
//  - FD_OOB when urgent data waits; not again until recv is called.
//  - FD_CLOSE once, when the peer has closed (after every byte before the close
//    has been read) or reset (error WSAECONNRESET).
//  A notice for a socket that has been closed meanwhile is dropped at delivery,
//  also when the descriptor number has been reused by a new socket. An accepted
//  socket inherits the listening socket's registration.
//
// Linger: SO_LINGER with l_onoff 1 and l_linger 0 makes closesocket reset the
// connection (abortive close). A non-zero l_linger is remembered and reported
// by getsockopt but never blocks: closesocket then closes gracefully in the
// background.

#include "platform/Messages.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

using SOCKET = std::uintptr_t;
using HANDLE = std::uintptr_t; // task handle of an asynchronous lookup; 0 = none
using WORD = std::uint16_t;

constexpr SOCKET INVALID_SOCKET = ~SOCKET(0);
constexpr int SOCKET_ERROR = -1;

// Notification events (low word of the notice's LParam).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_OOB = 0x04;
constexpr long FD_ACCEPT = 0x08;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

// shutdown() modes.
constexpr int SD_RECEIVE = 0;
constexpr int SD_SEND = 1;
constexpr int SD_BOTH = 2;

// Size of a buffer that holds any host entry of WSAAsyncGetHostByName.
constexpr int MAXGETHOSTSTRUCT = 1024;

// Error numbers.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// LParam of a notice: event in the low word, error in the high word.
constexpr LPARAM WSAMAKESELECTREPLY(WORD Event, WORD Error)
{
    return LPARAM(std::uint32_t(Event) | (std::uint32_t(Error) << 16));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM LParam)
{
    return WORD(LParam & 0xFFFF);
}
constexpr WORD WSAGETSELECTERROR(LPARAM LParam)
{
    return WORD((LParam >> 16) & 0xFFFF);
}
// LParam of a lookup answer: buffer length in the low word (the length needed
// when the error is WSAENOBUFS), error in the high word.
constexpr LPARAM WSAMAKEASYNCREPLY(WORD BufLen, WORD Error)
{
    return WSAMAKESELECTREPLY(BufLen, Error);
}
constexpr WORD WSAGETASYNCBUFLEN(LPARAM LParam)
{
    return WSAGETSELECTEVENT(LParam);
}
constexpr WORD WSAGETASYNCERROR(LPARAM LParam)
{
    return WSAGETSELECTERROR(LParam);
}

struct WSADATA
{
    WORD wVersion = 0;
    WORD wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
    unsigned short iMaxSockets = 0;
    unsigned short iMaxUdpDg = 0;
    char* lpVendorInfo = nullptr;
};

// Counted start-up. Returns 0, or WSAVERNOTSUPPORTED for a version below 1.1
// (the count is then unchanged), or WSAEFAULT for a null Data. Version 1.1 is
// the word 0x0101. Works again after the count has fallen to 0.
int WSAStartup(WORD VersionRequested, WSADATA* Data);
// Lowers the count; at 0 every open socket is closed and pending lookups are
// cancelled. SOCKET_ERROR with WSANOTINITIALISED when the count is 0 already.
int WSACleanup();
// Number of WSAStartup calls not yet matched by WSACleanup.
int WSAStartupCount();

// The calling thread's last error.
int WSAGetLastError();
void WSASetLastError(int Error);

// The Winsock number of a POSIX errno value (EWOULDBLOCK -> WSAEWOULDBLOCK,
// ECONNREFUSED -> WSAECONNREFUSED, EPIPE -> WSAESHUTDOWN, ...). 0 stays 0; a
// value without a counterpart becomes WSAEINVAL.
int WinsockErrorFromErrno(int Errno);
// The Winsock number of a getaddrinfo/getnameinfo result (EAI_NONAME ->
// WSAHOST_NOT_FOUND, EAI_AGAIN -> WSATRY_AGAIN, ...).
int WinsockErrorFromGai(int GaiError);

int closesocket(SOCKET S);
// FIONBIO (*Arg non-zero: non-blocking; back to blocking fails with WSAEINVAL
// while WSAAsyncSelect is active) and FIONREAD (*Arg := bytes waiting).
int ioctlsocket(SOCKET S, long Cmd, u_long* Arg);

// Registers notification as described at the top; Events 0 cancels it. Makes
// the socket non-blocking. Replaces an earlier registration: the current state
// is reported again (FD_READ when data waits, FD_WRITE when writable, ...).
// WSAEINVAL for a dead window or unknown event bits.
int WSAAsyncSelect(SOCKET S, HWND Wnd, UINT Msg, long Events);

// Looks Name up on a helper thread and answers with Msg to Wnd: WParam = the
// returned task handle, LParam = WSAMAKEASYNCREPLY(length, error). On success
// Buf holds a hostent (h_addrtype AF_INET, h_length 4) whose pointers point
// into Buf; it is filled on the window's thread just before the answer is
// handled. Buf must stay valid until the answer or a cancel, and be aligned for
// hostent (declare it alignas(hostent)). Returns 0 and sets the last error on
// failure (WSAEFAULT for a null or misaligned buffer, WSAEINVAL for a dead
// window).
HANDLE WSAAsyncGetHostByName(HWND Wnd, UINT Msg, const char* Name, char* Buf, int BufLen);
// The reverse lookup of an address (Type AF_INET, Len 4, Addr in network
// order); answers as WSAAsyncGetHostByName with the host's name in h_name.
HANDLE WSAAsyncGetHostByAddr(HWND Wnd, UINT Msg, const char* Addr, int Len, int Type, char* Buf, int BufLen);
// Cancels a pending lookup: no answer is delivered afterwards and Buf is not
// written. SOCKET_ERROR with WSAEINVAL for an unknown or finished task.
int WSACancelAsyncRequest(HANDLE AsyncTaskHandle);

namespace winsock {

// Only AF_INET; SOCK_STREAM or SOCK_DGRAM.
SOCKET socket(int Af, int Type, int Protocol);
int bind(SOCKET S, const sockaddr* Name, int NameLen);
int listen(SOCKET S, int Backlog);
// Name and NameLen may be null.
SOCKET accept(SOCKET S, sockaddr* Addr, int* AddrLen);
int connect(SOCKET S, const sockaddr* Name, int NameLen);
int shutdown(SOCKET S, int How);

// Flags: 0, MSG_OOB; never raises SIGPIPE.
int send(SOCKET S, const char* Buf, int Len, int Flags);
int sendto(SOCKET S, const char* Buf, int Len, int Flags, const sockaddr* To, int ToLen);
// Flags: 0, MSG_PEEK, MSG_OOB. 0 means the peer has closed.
int recv(SOCKET S, char* Buf, int Len, int Flags);
int recvfrom(SOCKET S, char* Buf, int Len, int Flags, sockaddr* From, int* FromLen);

// Levels and options are the POSIX ones. SO_LINGER: see the top. SO_ERROR
// reads a Winsock number.
int setsockopt(SOCKET S, int Level, int OptName, const char* OptVal, int OptLen);
int getsockopt(SOCKET S, int Level, int OptName, char* OptVal, int* OptLen);
int getsockname(SOCKET S, sockaddr* Name, int* NameLen);
int getpeername(SOCKET S, sockaddr* Name, int* NameLen);

// Blocking resolution; the result is per thread and valid until the thread's
// next call of the same function. nullptr and the last error on failure
// (WSAHOST_NOT_FOUND, WSANO_DATA, ...).
hostent* gethostbyname(const char* Name);
// Proto may be null (any protocol). s_port is in network order.
servent* getservbyname(const char* Name, const char* Proto);
protoent* getprotobyname(const char* Name);

} // namespace winsock

/*
 * Opens, binds, adopts and closes a Winsock socket whose events arrive as window messages. Connect
 * and Listen share one sequence: resolve the texts, create the handle, set options, bind where
 * needed, then ask WSAAsyncSelect for notices, while FState moves along. A helper that fails has
 * already released the handle and reported, so its caller just returns. State changes and reports
 * can run handlers that free the object, so a TLifeWatch is taken beforehand and Gone is tested
 * before members are touched again. Close and Abort both end in InternalClose.
 */
#include "protocol/AsyncSocket.h"

// ===========================================================================
// TCustomAsyncSocket: connecting, listening, accepting and closing
// ===========================================================================

namespace {

constexpr long ConnectSelectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE; // 59
constexpr long ListenSelectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;               // 43
constexpr long DupSelectMask = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;                 // 51
constexpr int ListenBacklog = 5;

} // namespace

// Each flag is set only after its lookup succeeded, so a retry repeats just the part that failed.
// The port lookup needs FProtoStr because a service name is looked up per protocol. The port is
// converted with htons here, while SocketResolveHost already returns network byte order.
bool TCustomAsyncSocket::ResolveAddresses(const std::string& Operation, bool WithLocalPort)
{
    try {
        if (!FProtoResolved) {
            FProtoNumber = SocketResolveProto(FProtoStr);
            FProtoResolved = true;
        }
        if (!FPortResolved) {
            FPortNum = SocketResolvePort(FPortStr, FProtoStr);
            FSin.sin_port = htons(static_cast<uint16_t>(FPortNum));
            FPortResolved = true;
        }
        if (WithLocalPort && !FLocalPortResolved) {
            FLocalPortNum = SocketResolvePort(FLocalPortStr, FProtoStr);
            FLocalPortResolved = true;
        }
        if (!FAddrResolved) {
            FSin.sin_addr.s_addr = SocketResolveHost(FAddrStr);
            FAddrResolved = true;
        }
    } catch (const std::exception& E) {
        RaiseOrReport(Operation + ": " + E.what());
        return false;
    }
    return true;
}

bool TCustomAsyncSocket::OpenSocketHandle(const char* FunctionName)
{
    LoadSocketLibrary();
    ClearSendQueue();
    FHSocket = winsock::socket(FAddrFormat, FSocketType, FProtoNumber);
    if (FHSocket == INVALID_SOCKET) {
        ReportSocketError(FunctionName);
        return false;
    }
    // Send and CloseDelayed stamp their posted messages with this number, and Send compares it
    // with FDataSentPosted. A new value per handle keeps a notice pending for the old handle from
    // suppressing one for the new.
    ++FGeneration;
    FRecvTotal = 0;
    return true;
}

// A half-made socket is released before a failure is reported, so that a
// failed Connect or Listen leaves the object closed and ready for another try.
// False when a state handler freed the object.
bool TCustomAsyncSocket::ReleaseHalfMade()
{
    const TLifeWatch Life = Watch();
    if (FHSocket != INVALID_SOCKET)
        closesocket(FHSocket);
    // Cleared before SetState, so a state handler finds no handle and may open a new one.
    FHSocket = INVALID_SOCKET;
    if (FState == wsClosed)
        return true;
    SetState(wsClosed);
    return !Gone(Life);
}

void TCustomAsyncSocket::FailOpen(const char* FunctionName)
{
    // Saved first because closesocket and the state handler can overwrite the thread's last error;
    // it is put back just before the report.
    const int Code = WSAGetLastError();
    if (!ReleaseHalfMade())
        return;
    WSASetLastError(Code);
    ReportSocketError(FunctionName);
}

// On false the handle is already closed and the error reported, and a handler may have freed the
// object, so callers must return at once without touching members.
bool TCustomAsyncSocket::SetOption(int Level, int Option, const void* Value, int Len,
                                   const char* FunctionName)
{
    if (winsock::setsockopt(FHSocket, Level, Option, static_cast<const char*>(Value), Len) == 0)
        return true;
    FailOpen(FunctionName);
    return false;
}

bool TCustomAsyncSocket::StartSelect(long Mask, const char* FunctionName)
{
    // Kept so that Resume can ask for the same events after Pause cancelled them.
    FSelectMask = Mask;
    // This call also switches the socket to non-blocking mode, which is why Connect expects
    // WSAEWOULDBLOCK afterwards.
    if (WSAAsyncSelect(FHSocket, FWindowHandle, WM_SOCKETEVENT, Mask) == 0)
        return true;
    FailOpen(FunctionName);
    return false;
}

bool TCustomAsyncSocket::ApplyConnectOptions()
{
    const int On = 1;
    if (FSocketType == SOCK_DGRAM) {
        // A datagram socket is bound even when no local port was chosen, so that it has a port to
        // receive on before anything is sent.
        if (!BindSocket())
            return false;
        // A multicast TTL of 1 is the platform's default, so only another value has to be set.
        if (MultiCast && MultiCastIpTTL != 1) {
            const unsigned char Ttl = static_cast<unsigned char>(MultiCastIpTTL);
            if (!SetOption(IPPROTO_IP, IP_MULTICAST_TTL, &Ttl, sizeof Ttl, "setsockopt(IP_MULTICAST_TTL)"))
                return false;
        }
        if (FSin.sin_addr.s_addr == INADDR_BROADCAST)
            return SetOption(SOL_SOCKET, SO_BROADCAST, &On, sizeof On, "setsockopt(SO_BROADCAST)");
        return true;
    }
    if (!SetOption(SOL_SOCKET, SO_REUSEADDR, &On, sizeof On, "setsockopt(SO_REUSEADDR)"))
        return false;
    if ((ComponentOptions & wsoTcpNoDelay) &&
        !SetOption(IPPROTO_TCP, TCP_NODELAY, &On, sizeof On, "setsockopt(IPPROTO_TCP, TCP_NODELAY)"))
        return false;
    const TLifeWatch Life = Watch();
    // ApplyLinger returns nothing and may report an error to a handler. Comparing the handle
    // afterwards catches a handler that closed or replaced the socket, in which case the remaining
    // options must not be applied.
    const SOCKET Handle = FHSocket;
    ApplyLinger();
    if (Gone(Life) || Handle != FHSocket)
        return false;
    if (!SetOption(SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On, "setsockopt(SO_KEEPALIVE)"))
        return false;
    // Without a chosen local port or address the bind is skipped and the platform picks both
    // during connect. SO_REUSEADDR is set above because it has to precede the bind.
    if (FLocalPortNum != 0 || FLocalAddr != "0.0.0.0")
        return BindSocket();
    return true;
}

bool TCustomAsyncSocket::BindSocket()
{
    sockaddr_in Local{};
    Local.sin_family = AF_INET;
    Local.sin_port = htons(static_cast<uint16_t>(FLocalPortNum));
    try {
        Local.sin_addr.s_addr = SocketResolveHost(FLocalAddr);
    } catch (const std::exception& E) {
        FailOpenWith(E.what());
        return false;
    }
    if (winsock::bind(FHSocket, reinterpret_cast<sockaddr*>(&Local), sizeof Local) != 0) {
        // The message, with its error number, is built before FailOpenWith closes the handle, so
        // closesocket cannot change the number.
        FailOpenWith(Format("winsock.bind failed, error #%d", WSAGetLastError()));
        return false;
    }
    // With local port 0 the platform picks a free one. Reading it back puts the real number, say
    // 50123, in FLocalPortNum and FLocalPortStr.
    int Len = sizeof Local;
    if (winsock::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&Local), &Len) != 0) {
        FailOpenWith(Format("winsock.getsockname failed, error #%d", WSAGetLastError()));
        return false;
    }
    FLocalPortNum = ntohs(Local.sin_port);
    FLocalPortStr = IntToStr(FLocalPortNum);
    return true;
}

void TCustomAsyncSocket::FailOpenWith(const std::string& Msg)
{
    if (ReleaseHalfMade())
        RaiseOrReport(Msg);
}

void TCustomAsyncSocket::Connect()
{
    if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
        RaiseOrReport("Connect: Socket already in use");
        return;
    }
    if (!FPortAssigned) {
        RaiseOrReport("Connect: No Port Specified");
        return;
    }
    if (!FAddrAssigned) {
        RaiseOrReport("Connect: No IP Address Specified");
        return;
    }
    if (!FProtoAssigned) {
        RaiseOrReport("Connect: No Protocol Specified");
        return;
    }
    if (!ResolveAddresses("connect", true))
        return;
    // Protocol 6 (TCP) gives a stream, 17 (UDP) a datagram socket, and other numbers a raw one.
    // Raw sockets then follow the stream path below, up to and including connect.
    FSocketType = FProtoNumber == IPPROTO_TCP   ? SOCK_STREAM
                  : FProtoNumber == IPPROTO_UDP ? SOCK_DGRAM
                                                : SOCK_RAW;
    if (!OpenSocketHandle("Connect (socket)"))
        return;
    const TLifeWatch Life = Watch();
    SetState(wsOpened);
    if (Gone(Life))
        return;
    // A handler that moved the state on, for instance by calling Close, ends the attempt. FailOpen
    // copes with a handle that is already gone.
    if (FState != wsOpened) {
        WSASetLastError(WSAEINVAL);
        FailOpen("Connect (Invalid operation in OnChangeState)");
        return;
    }
    if (!ApplyConnectOptions() || !StartSelect(ConnectSelectMask, "WSAAsyncSelect"))
        return;
    // UDP has no handshake to wait for, so the session counts as connected at once, with error 0.
    if (FSocketType == SOCK_DGRAM) {
        SetState(wsConnected);
        if (!Gone(Life))
            TriggerSessionConnected(0);
        return;
    }
    // WSAEWOULDBLOCK is the normal answer of a non-blocking connect: the attempt is under way and
    // its outcome comes later as FD_CONNECT.
    if (winsock::connect(FHSocket, reinterpret_cast<const sockaddr*>(&FSin), sizeof FSin) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        FLastError = WSAGetLastError();
        FailOpen("Connect");
        return;
    }
    SetState(wsConnecting);
}

// Here the assigned address and port are the local endpoint to bind, not a peer, so the separate
// local port is not resolved. If several settings are missing, the first in the order port,
// protocol, address is reported.
void TCustomAsyncSocket::Listen()
{
    const char* Missing = !FPortAssigned    ? "listen: port not assigned"
                          : !FProtoAssigned ? "listen: protocol not assigned"
                          : !FAddrAssigned  ? "listen: address not assigned"
                                            : nullptr;
    if (Missing != nullptr) {
        WSASetLastError(WSAEINVAL);
        ReportSocketError(Missing);
        return;
    }
    if (!ResolveAddresses("listen", false))
        return;
    FSocketType = FProtoNumber == IPPROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    if (!OpenSocketHandle("socket"))
        return;
    const bool Datagram = FSocketType == SOCK_DGRAM;
    const int On = 1;
    if (Datagram && ReuseAddr &&
        !SetOption(SOL_SOCKET, SO_REUSEADDR, &On, sizeof On, "setsockopt(SO_REUSEADDR)"))
        return;
    if (winsock::bind(FHSocket, reinterpret_cast<const sockaddr*>(&FSin), sizeof FSin) != 0) {
        FailOpen("Bind");
        return;
    }
    const TLifeWatch Life = Watch();
    SetState(wsBound);
    if (Gone(Life))
        return;
    if (Datagram ? !JoinMulticastGroup() : !StartListening())
        return;
    if (!StartSelect(ListenSelectMask, "WSAASyncSelect"))
        return;
    // A datagram socket passes through wsListening and ends in wsConnected, because Send refuses
    // to work in any other state. A stream socket stays in wsListening, set by StartListening,
    // which Accept requires.
    if (Datagram) {
        SetState(wsListening);
        if (Gone(Life))
            return;
        SetState(wsConnected);
        if (!Gone(Life))
            TriggerSessionConnected(0);
    }
}

bool TCustomAsyncSocket::JoinMulticastGroup()
{
    if (!MultiCast)
        return true;
    ip_mreq Request{};
    Request.imr_multiaddr.s_addr = inet_addr(MultiCastAddrStr.c_str());
    // INADDR_ANY leaves the choice of network interface to the platform.
    Request.imr_interface.s_addr = htonl(INADDR_ANY);
    return SetOption(IPPROTO_IP, IP_ADD_MEMBERSHIP, &Request, sizeof Request, "setsockopt(IP MULTICAST)");
}

bool TCustomAsyncSocket::StartListening()
{
    if (winsock::listen(FHSocket, ListenBacklog) != 0) {
        FailOpen("Listen");
        return false;
    }
    const TLifeWatch Life = Watch();
    SetState(wsListening);
    return !Gone(Life);
}

// The listening socket stays open and in its state. The new connection's handle is returned and
// also kept in FAcceptedHandle, and the peer's address is written into FSin.
SOCKET TCustomAsyncSocket::Accept()
{
    if (FState != wsListening) {
        WSASetLastError(WSAEINVAL);
        ReportSocketError("not a listening socket");
        return INVALID_SOCKET;
    }
    int Len = sizeof FSin;
    FAcceptedHandle = winsock::accept(FHSocket, reinterpret_cast<sockaddr*>(&FSin), &Len);
    if (FAcceptedHandle == INVALID_SOCKET)
        ReportSocketError("Accept");
    return FAcceptedHandle;
}

// Takes over a handle that is already connected, first closing the one in use. From the assignment
// to FHSocket on, this object owns the handle: if StartSelect fails, FailOpen closes it.
void TCustomAsyncSocket::Dup(SOCKET Handle)
{
    if (Handle == INVALID_SOCKET) {
        WSASetLastError(WSAEINVAL);
        ReportSocketError("Dup");
        return;
    }
    const TLifeWatch Life = Watch();
    if (FState != wsClosed) {
        const int Rc = closesocket(FHSocket);
        FHSocket = INVALID_SOCKET;
        if (Rc != 0) {
            ReportSocketError("Dup (closesocket)");
            return;
        }
        SetState(wsClosed);
        if (Gone(Life))
            return;
    }
    ClearSendQueue();
    FHSocket = Handle;
    ++FGeneration;
    FRecvTotal = 0;
    // Reset so that InternalClose will report the end of the adopted connection too.
    FClosedReported = false;
    ApplyLinger();
    if (Gone(Life) || FHSocket != Handle || !StartSelect(DupSelectMask, "WSAAsyncSelect"))
        return;
    SetState(wsConnected);
}

// Unlike SetOption, a failure here is only reported and the socket stays open. With wsLingerNoSet
// the platform's default is left alone.
void TCustomAsyncSocket::ApplyLinger()
{
    if (LingerOnOff == wsLingerNoSet)
        return;
    if (FHSocket == INVALID_SOCKET) {
        RaiseOrReport("Cannot set linger option at this time");
        return;
    }
    linger Value{};
    Value.l_onoff = LingerOnOff;
    Value.l_linger = static_cast<uint16_t>(LingerTimeout);
    if (winsock::setsockopt(FHSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&Value),
                            sizeof Value) != 0)
        ReportSocketError("setsockopt(SO_LINGER)");
}

void TCustomAsyncSocket::Shutdown(int How)
{
    if (FHSocket != INVALID_SOCKET)
        winsock::shutdown(FHSocket, How);
}

void TCustomAsyncSocket::Close()
{
    InternalClose(true, 0);
}

// Shut sends the end-of-stream mark before closing, and Error is handed to OnSessionClosed. A call
// on an already closed object does nothing.
void TCustomAsyncSocket::InternalClose(bool Shut, uint16_t Error)
{
    const TLifeWatch Life = Watch();
    if (FHSocket == INVALID_SOCKET) {
        if (FState != wsClosed) {
            SetState(wsClosed);
            if (!Gone(Life))
                AssignDefaultValue();
        }
        return;
    }
    if (FState == wsClosed)
        return;
    if (Shut)
        Shutdown(SD_SEND);
    const int Rc = closesocket(FHSocket);
    const int Code = WSAGetLastError();
    FHSocket = INVALID_SOCKET;
    // WSANOTINITIALISED means the library was released before this socket closed. The handle is of
    // no more use then, so closing carries on as if it had succeeded.
    if (Rc != 0 && Code != WSANOTINITIALISED) {
        ReportSocketError("Disconnect (closesocket)");
        return;
    }
    SetState(wsClosed);
    if (Gone(Life))
        return;
    // FClosedReported limits the event to one per connection. HandleSendFailure sets it before
    // calling Close so that it can report its own error code instead.
    if (!FDestroying && !FClosedReported) {
        FClosedReported = true;
        TriggerSessionClosed(Error);
        if (Gone(Life))
            return;
    }
    // A handler that opened a new connection inside OnSessionClosed keeps it.
    if (FHSocket == INVALID_SOCKET) {
        try {
            AssignDefaultValue();
        } catch (...) {
            // Resetting fields cannot fail in a way worth reporting.
        }
    }
}

void TCustomAsyncSocket::CloseDelayed()
{
    // Posted, so the handler calling this can return before the close happens. The handle and
    // generation identify the connection that was meant.
    PostMessage(FWindowHandle, WM_DELAYEDCLOSE, FHSocket, WithGeneration(0, FGeneration));
}

void TCustomAsyncSocket::FreeDelayed()
{
    PostMessage(FWindowHandle, WM_SOCKETFREE, 0, 0);
}

void TCustomAsyncSocket::Abort()
{
    CancelDnsLookup();
    ClearSendQueue();
    if (FState == wsConnected && FProtoNumber == IPPROTO_TCP) {
        // Linger on with 0 seconds: the platform resets the connection.
        LingerOnOff = wsLingerOn;
        LingerTimeout = 0;
        ApplyLinger();
    }
    // No shutdown here: an orderly end of stream would work against the reset prepared above.
    InternalClose(false, 0);
}

void TCustomAsyncSocket::Pause()
{
    // An event mask of 0 cancels the notices while the connection stays open. DrainReceive also
    // tests the flag and stops its loop.
    FPaused = true;
    if (FHSocket != INVALID_SOCKET)
        WSAAsyncSelect(FHSocket, FWindowHandle, 0, 0);
}

void TCustomAsyncSocket::Resume()
{
    FPaused = false;
    // Asking again makes the platform post FD_READ if data arrived during the pause, so nothing
    // waits unnoticed.
    if (FHSocket != INVALID_SOCKET)
        WSAAsyncSelect(FHSocket, FWindowHandle, WM_SOCKETEVENT, FSelectMask);
}

/*
 * Gives the socket its window, turns window messages into owner events, and reports errors. A
 * message enters through WndProc, runs inside RunGuarded so that no exception reaches the message
 * loop, and is routed by DispatchMessage; socket notices are then split into connect, read, write,
 * accept and close parts. Owner code may close, reopen or delete the socket at any event, so the
 * handlers carry a TLifeWatch and the handle they started with, and test both before touching
 * members again. The setters below accept remote and local settings only in the state wsClosed.
 */
#include "protocol/AsyncSocket.h"

#include <algorithm>

// ===========================================================================
// TCustomAsyncSocket: construction, dispatch, events, errors and properties
// ===========================================================================

// Messages the socket posts to itself carry its handle generation in the upper
// half of LParam; the platform's own notices leave it 0.
LPARAM TCustomAsyncSocket::WithGeneration(LPARAM LParam, uint32_t Generation)
{
    // The lower half keeps the event and error words: generation 3 with FD_WRITE (2) gives
    // 0x300000002. The OR needs an LParam whose upper half is still 0.
    return LParam | static_cast<LPARAM>(static_cast<uint64_t>(Generation) << 32);
}

uint32_t TCustomAsyncSocket::GenerationOf(LPARAM LParam)
{
    // The shift is done unsigned, so a generation with its top bit set is not sign-extended.
    return static_cast<uint32_t>(static_cast<uint64_t>(LParam) >> 32);
}

TCustomAsyncSocket::TCustomAsyncSocket()
{
    // No OnError can be assigned yet, so a failure here throws out of the constructor. No
    // destructor runs then, which is why SocketCreated comes last: the live count must not include
    // an object that was not built.
    AllocateSocketHWnd();
    TCustomAsyncSocket::AssignDefaultValue();
    SocketCreated();
}

TCustomAsyncSocket::~TCustomAsyncSocket()
{
    // Set before Close, so that SetState no longer calls the owner.
    FDestroying = true;
    try {
        CancelDnsLookup();
        if (FState != wsClosed)
            Close();
    } catch (...) {
        // A destructor reports nothing; the handle is released below in any case.
    }
    // Reached with an open handle when Close threw before releasing it.
    if (FHSocket != INVALID_SOCKET)
        closesocket(FHSocket);
    // Comes after closesocket, because the last socket to go releases the library that call needs.
    SocketDestroyed();
    ClearSendQueue();
    DeallocateSocketHWnd();
}

void TCustomAsyncSocket::AllocateSocketHWnd()
{
    // The window holds a bare pointer to this object, so it must be released before the object's
    // memory goes.
    FWindowHandle = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    if (FWindowHandle == 0)
        RaiseOrReport("Cannot create a hidden window for TAsyncSocket");
}

void TCustomAsyncSocket::DeallocateSocketHWnd()
{
    DeallocateHWnd(FWindowHandle);
    FWindowHandle = 0;
}

void TCustomAsyncSocket::AssignDefaultValue()
{
    FSin = sockaddr_in{};
    FSin.sin_family = AF_INET;
    FAddrFormat = AF_INET;
    // The texts in FAddrStr and FPortStr stay. With the assigned flags cleared, AssignRemoteText
    // takes even the same text as new.
    FPortAssigned = false;
    FAddrAssigned = false;
    FAddrResolved = false;
    FPortResolved = false;
    FLocalPortResolved = false;
    // The default protocol comes with its number: every new data connection
    // would otherwise read the protocols database again to learn that "tcp" is 6.
    FProtoAssigned = true;
    FProtoResolved = true;
    FProtoNumber = IPPROTO_TCP;
    FProtoStr = "tcp";
    FSocketType = SOCK_STREAM;
    FLocalPortStr = "0";
    FLocalAddr = "0.0.0.0";
    LingerOnOff = wsLingerOn;
    LingerTimeout = 0;
    // Only forgets the handle: a caller must have closed it before, or the descriptor leaks.
    FHSocket = INVALID_SOCKET;
    FSelectMask = 0;
    // Written directly rather than through SetState, so a reset fires no OnChangeState.
    FState = wsClosed;
    FSendQueueEmpty = true;
    FReadCount = 0;
    FPaused = false;
    FClosedReported = false;
}

// --------------------------------------------------------------- dispatch

void TCustomAsyncSocket::WndProc(TMessage& Msg)
{
    RunGuarded([&] { DispatchMessage(Msg); });
}

void TCustomAsyncSocket::RunGuarded(const std::function<void()>& Fn)
{
    // Taken before Fn runs. If a handler deletes the socket and then throws, the exception is
    // dropped, as no object is left to report it.
    const TLifeWatch Life = Watch();
    try {
        Fn();
    } catch (std::exception& E) {
        if (!Gone(Life))
            HandleBackGroundException(E);
    } catch (...) {
        ESocketException E("Unknown exception in a socket event");
        if (!Gone(Life))
            HandleBackGroundException(E);
    }
}

void TCustomAsyncSocket::DispatchMessage(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_SOCKETEVENT:
        HandleSocketEvent(Msg);
        break;
    case WM_HOSTLOOKUPDONE:
        HandleHostLookupDone(Msg);
        break;
    case WM_ADDRLOOKUPDONE:
        HandleAddrLookupDone(Msg);
        break;
    case WM_DELAYEDCLOSE:
        // Both must match, since descriptor numbers are reused: a close posted for handle 12 in
        // generation 4 must not close handle 12 in generation 5.
        if (static_cast<SOCKET>(Msg.WParam) == FHSocket && GenerationOf(Msg.LParam) == FGeneration)
            Close();
        break;
    case WM_SOCKETFREE:
        // Requires an object made with new. No member may be touched after this on the way out;
        // RunGuarded relies on its local Life alone.
        delete this;
        break;
    case WM_SOCKETTESTERROR:
        throw ESocketException("Test exception in AsyncSocket");
    default:
        break;
    }
}

void TCustomAsyncSocket::HandleBackGroundException(std::exception& E)
{
    const TLifeWatch Life = Watch();
    // Without a handler the connection is aborted; a handler keeps it by setting CanClose to
    // false, which holds even if it throws afterwards.
    bool CanClose = true;
    if (OnBgException) {
        try {
            OnBgException(this, E, CanClose);
        } catch (...) {
            // The handler's own failure changes nothing: the socket still has to go.
        }
    }
    if (Gone(Life) || !CanClose)
        return;
    try {
        Abort();
    } catch (...) {
        // Nothing may leave the message handler.
    }
}

void TCustomAsyncSocket::HandleSocketEvent(TMessage& Msg)
{
    const SOCKET Handle = static_cast<SOCKET>(Msg.WParam);
    const uint32_t Generation = GenerationOf(Msg.LParam);
    // Done before the Current test, so a notice dropped because of a pause still clears the mark.
    // Otherwise later sends of this generation would wait on a notice that has already been used
    // up.
    if (Generation != 0 && Generation == FDataSentPosted)
        FDataSentPosted = 0; // our own notice of a send: the next send posts again
    const TLifeWatch Life = Watch();
    // Each part of the notice is taken only while it still concerns the handle
    // it was sent for: a handler may close or replace the connection.
    auto Current = [&] {
        // Gone has to be tested first, because the other operands read members. A platform notice
        // has generation 0 and is matched by handle alone.
        return !Gone(Life) && Handle == FHSocket && !FPaused &&
               (Generation == 0 || Generation == FGeneration);
    };
    if (!Current())
        return;
    // Event is the low word and error the next one: 0x27460020 is FD_CLOSE (0x20) with error 10054
    // (0x2746). The generation above them is not read by these macros.
    const WORD Event = WSAGETSELECTEVENT(Msg.LParam);
    const WORD Error = WSAGETSELECTERROR(Msg.LParam);
    if (Event & FD_CONNECT)
        HandleConnectNotice(Error, Life);
    if ((Event & FD_READ) && Current()) {
        // Data can be handled before the connect notice. The session is then announced here, and
        // HandleConnectNotice finds wsConnected and does nothing.
        if (FState != wsConnected) {
            SetState(wsConnected);
            if (!Current())
                return;
            TriggerSessionConnected(Error);
            if (!Current())
                return;
        }
        DrainReceive(Error, ComponentOptions);
    }
    if ((Event & FD_WRITE) && Current()) {
        // False means a handler destroyed the socket, so not even a member test is allowed.
        if (!PumpSendQueue())
            return;
        if (Current() && FSendQueueEmpty)
            TriggerDataSent(Error);
    }
    if ((Event & FD_ACCEPT) && Current())
        TriggerSessionAvailable(Error);
    // Handled last, so that data announced in the same notice is read before the handle is closed.
    if ((Event & FD_CLOSE) && Current())
        HandleCloseNotice(Error, Life);
}

void TCustomAsyncSocket::HandleConnectNotice(uint16_t Error, const TLifeWatch& Life)
{
    if (FState == wsConnected)
        return;
    const SOCKET Handle = FHSocket;
    // Set for a failed connect too: the owner gets OnSessionConnected with the error first, and
    // the close below follows.
    SetState(wsConnected);
    if (Gone(Life))
        return;
    TriggerSessionConnected(Error);
    if (Gone(Life) || Handle != FHSocket)
        return;
    if (Error != 0 && FState != wsClosed)
        Close();
}

void TCustomAsyncSocket::HandleCloseNotice(uint16_t Error, const TLifeWatch& Life)
{
    // A refused connect is reported through FD_CONNECT alone.
    if (FState == wsConnecting)
        return;
    const SOCKET Handle = FHSocket;
    // The no-loop option is masked out because the handle is closed below, and bytes still unread
    // would be lost.
    DrainReceive(0, ComponentOptions & ~TAsyncSocketOptions(wsoNoReceiveLoop));
    if (Gone(Life) || Handle != FHSocket)
        return;
    if (!FClosedReported) {
        // Set before the event, so that a ReportSocketError reached from inside the handler does
        // not announce the close again.
        FClosedReported = true;
        TriggerSessionClosed(Error);
        if (Gone(Life) || Handle != FHSocket)
            return;
    }
    if (FState != wsClosed)
        Close();
}

// ------------------------------------------------------------- triggers

bool TCustomAsyncSocket::TriggerDataAvailable(uint16_t Error)
{
    if (!OnDataAvailable)
        return false;
    OnDataAvailable(this, Error);
    // A constant, not a member: the handler may have deleted the socket.
    return true;
}

void TCustomAsyncSocket::TriggerSessionAvailable(uint16_t Error)
{
    if (OnSessionAvailable)
        OnSessionAvailable(this, Error);
}

void TCustomAsyncSocket::TriggerSessionConnected(uint16_t Error)
{
    if (OnSessionConnected)
        OnSessionConnected(this, Error);
}

void TCustomAsyncSocket::TriggerSessionClosed(uint16_t Error)
{
    if (OnSessionClosed)
        OnSessionClosed(this, Error);
}

void TCustomAsyncSocket::TriggerDataSent(uint16_t Error)
{
    if (OnDataSent)
        OnDataSent(this, Error);
}

void TCustomAsyncSocket::TriggerChangeState(TSocketState OldState, TSocketState NewState)
{
    if (OnChangeState)
        OnChangeState(this, OldState, NewState);
}

void TCustomAsyncSocket::TriggerDnsLookupDone(uint16_t Error)
{
    if (OnDnsLookupDone)
        OnDnsLookupDone(this, Error);
}

void TCustomAsyncSocket::TriggerError()
{
    if (OnError)
        OnError(this);
}

void TCustomAsyncSocket::SetState(TSocketState NewState)
{
    const TSocketState OldState = FState;
    // Stored before the event, so the handler sees the new state. Equal states are not filtered
    // out, and callers must check Gone afterwards.
    FState = NewState;
    // A socket being destroyed tells its owner nothing: the owner may be half
    // gone itself.
    if (!FDestroying)
        TriggerChangeState(OldState, NewState);
}

// --------------------------------------------------------------- errors

void TCustomAsyncSocket::RaiseOrReport(const std::string& Msg)
{
    // With OnError assigned this returns normally, so callers must go on to handle the failure
    // themselves.
    if (OnError)
        TriggerError();
    else
        throw ESocketException(Msg);
}

void TCustomAsyncSocket::ReportSocketError(const std::string& FunctionName)
{
    // Read first, as the calls below can overwrite the platform's last error.
    const int Code = WSAGetLastError();
    const std::string Text =
        "Error " + IntToStr(Code) + " in function " + FunctionName + "\r\n" + SocketErrorText(Code);
    if (Code == WSAECONNRESET || Code == WSAENOTCONN) {
        const TLifeWatch Life = Watch();
        if (FHSocket != INVALID_SOCKET)
            closesocket(FHSocket);
        // Invalidated before any handler runs, so pending notices for the old handle fail the
        // Current test.
        FHSocket = INVALID_SOCKET;
        if (FState != wsClosed && !FClosedReported) {
            FClosedReported = true;
            TriggerSessionClosed(static_cast<uint16_t>(Code));
            if (Gone(Life))
                return;
        }
        if (FState != wsClosed) {
            SetState(wsClosed);
            if (Gone(Life))
                return;
        }
    }
    // Stored after the close events, whose handlers may have changed it, and before OnError, which
    // can then read it.
    FLastError = Code;
    RaiseOrReport(Text);
}

// ------------------------------------------------------------- properties

bool TCustomAsyncSocket::RefuseUnlessClosed(const char* Msg)
{
    if (FState == wsClosed)
        return false;
    RaiseOrReport(Msg);
    return true;
}

namespace {

// Addr, Port and Proto: an unchanged text keeps its resolution.
void AssignRemoteText(std::string& Field, bool& Assigned, bool& Resolved, const std::string& Value)
{
    // Value is compared untrimmed: with "host" stored, "host" keeps its resolution, while " host"
    // is trimmed to the same text but resolved again. A blank text counts as not assigned.
    if (Assigned && Value == Field)
        return;
    Field = Trim(Value);
    Assigned = !Field.empty();
    Resolved = false;
}

} // namespace

void TCustomAsyncSocket::SetAddr(const std::string& Value)
{
    if (!RefuseUnlessClosed("Cannot change Addr if not closed"))
        AssignRemoteText(FAddrStr, FAddrAssigned, FAddrResolved, Value);
}

void TCustomAsyncSocket::SetRemotePort(const std::string& Value)
{
    if (!RefuseUnlessClosed("Cannot change Port if not closed"))
        AssignRemoteText(FPortStr, FPortAssigned, FPortResolved, Value);
}

void TCustomAsyncSocket::SetProto(const std::string& Value)
{
    if (!RefuseUnlessClosed("Cannot change Proto if not closed"))
        AssignRemoteText(FProtoStr, FProtoAssigned, FProtoResolved, Value);
}

void TCustomAsyncSocket::SetLocalAddr(const std::string& Value)
{
    if (!RefuseUnlessClosed("Cannot change LocalAddr if not closed"))
        FLocalAddr = Value.empty() ? "0.0.0.0" : Value;
}

void TCustomAsyncSocket::SetLocalPort(const std::string& Value)
{
    if (RefuseUnlessClosed("Cannot change LocalPort if not closed"))
        return;
    FLocalPortStr = Value;
    // Unlike the remote texts, even an unchanged port is resolved again.
    FLocalPortResolved = false;
}

TSocketSendFlags TCustomAsyncSocket::SendFlags()
{
    if (FSendFlags == MSG_OOB)
        return wsSendUrgent;
    // After a report through OnError the result is still wsSendNormal.
    if (FSendFlags != 0)
        RaiseOrReport("Invalid internal SendFlags");
    return wsSendNormal;
}

void TCustomAsyncSocket::SetSendFlags(TSocketSendFlags Value)
{
    switch (Value) {
    case wsSendNormal:
        FSendFlags = 0;
        break;
    case wsSendUrgent:
        FSendFlags = MSG_OOB;
        break;
    default:
        // FSendFlags keeps its previous value.
        RaiseOrReport("Invalid SendFlags");
    }
}

// ------------------------------------------------------------ message pumping

void TCustomAsyncSocket::MessagePump()
{
    DrainMessageQueue();
}

void TCustomAsyncSocket::DrainMessageQueue()
{
    // WM_SOCKETFREE may be among the messages handled, so this socket can be gone on return.
    ProcessMessages();
}

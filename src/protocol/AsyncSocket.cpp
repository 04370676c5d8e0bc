#include "protocol/AsyncSocket.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

// ===========================================================================
// Library binding, error texts and resolution
// ===========================================================================

std::atomic<int> LiveSocketCount{0};

namespace {

// The name the start-up failure text has always carried.
const char* const SocketLibraryName = "wsock32.dll";

// Guards the start-up, the release and the decision to release when the last
// socket goes, so that no thread starts using the library while another one
// releases it.
std::mutex LibraryLock;
bool LibraryLoaded = false;

void LoadLocked()
{
    if (LibraryLoaded)
        return;
    WSADATA Data;
    const int Rc = WSAStartup(0x0101, &Data);
    if (Rc != 0)
        throw ESocketException(Format("%s: WSAStartup error #%d", SocketLibraryName, Rc));
    LibraryLoaded = true;
}

void UnloadLocked()
{
    if (LibraryLoaded) {
        WSACleanup();
        LibraryLoaded = false;
    }
    LiveSocketCount = 0;
}

void SocketCreated()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    ++LiveSocketCount;
}

void SocketDestroyed()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    if (--LiveSocketCount < 1)
        UnloadLocked();
}

struct TErrorText
{
    int Code;
    const char* Text;
};

constexpr TErrorText ErrorTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

// Name texts of services and protocols are limited as the platform's tables are.
constexpr std::size_t MaxNameLength = 31;
constexpr std::size_t MaxHostLength = 256;

bool IsBlank(char Ch)
{
    return Ch == ' ';
}

std::string DottedText(in_addr Address)
{
    return inet_ntoa(Address);
}

} // namespace

void LoadSocketLibrary()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    LoadLocked();
}

void UnloadSocketLibrary()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    UnloadLocked();
}

bool SocketLibraryLoaded()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    return LibraryLoaded;
}

std::string SocketErrorText(int Code)
{
    for (const TErrorText& Entry : ErrorTexts)
        if (Entry.Code == Code)
            return Entry.Text;
    return "Not a WinSock error";
}

bool IsDigitChar(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

int64_t ParseDecimal(const std::string& Text)
{
    constexpr int64_t Limit = std::numeric_limits<int32_t>::max();
    std::size_t I = 0;
    while (I < Text.size() && IsBlank(Text[I]))
        ++I;
    int64_t Value = 0;
    for (; I < Text.size() && IsDigitChar(Text[I]); ++I)
        Value = std::min(Limit, Value * 10 + (Text[I] - '0'));
    return Value;
}

bool IsDottedQuad(const std::string& Text)
{
    std::size_t I = 0;
    while (I < Text.size() && IsBlank(Text[I]))
        ++I;
    if (I < Text.size() && Text[I] == '.')
        return false;
    int Dots = 0;
    int Number = 0;
    for (; I < Text.size(); ++I) {
        const char Ch = Text[I];
        if (IsDigitChar(Ch)) {
            Number = std::min(256, Number * 10 + (Ch - '0'));
        } else if (Ch == '.') {
            if (++Dots > 3 || Number > 255 || I + 1 >= Text.size() || !IsDigitChar(Text[I + 1]))
                return false;
            Number = 0;
        } else {
            // Only blanks may end the address: "10.0.0.1x" is no address.
            if (!std::all_of(Text.begin() + I, Text.end(), IsBlank))
                return false;
            break;
        }
    }
    return Dots == 3 && Number <= 255;
}

uint32_t SocketResolveHost(const std::string& Text)
{
    if (Text.empty() || Text.size() > MaxHostLength)
        throw ESocketException("SocketResolveHost: '" + Text + "' Invalid Hostname.");
    const std::string Host = Trim(Text);
    if (IsDottedQuad(Host)) {
        const in_addr_t Address = inet_addr(Host.c_str());
        if (Address != INADDR_NONE || Host == "255.255.255.255")
            return Address;
        throw ESocketException("SocketResolveHost: '" + Text + "' Invalid IP address.");
    }
    LoadSocketLibrary();
    const hostent* Entry = winsock::gethostbyname(Host.c_str());
    if (Entry == nullptr || Entry->h_addr_list[0] == nullptr)
        throw ESocketException(Format("SocketResolveHost: Cannot convert host address '%s', Error #%d",
                                      Host.c_str(), WSAGetLastError()));
    uint32_t Address;
    std::memcpy(&Address, Entry->h_addr_list[0], sizeof Address);
    return Address;
}

uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto)
{
    if (Port.empty() || Port.size() > MaxNameLength)
        throw ESocketException("SocketResolvePort: Invalid Port.");
    if (Proto.empty() || Proto.size() > MaxNameLength)
        throw ESocketException("SocketResolvePort: Invalid Proto.");
    if (IsDigitChar(Port[0])) {
        // A number past the port range is refused, never wrapped onto another port.
        const int64_t Number = ParseDecimal(Port);
        if (Number > 65535)
            throw ESocketException("SocketResolvePort: Invalid Port.");
        return static_cast<uint16_t>(Number);
    }
    LoadSocketLibrary();
    const std::string Name = Trim(Port);
    const std::string Protocol = Trim(Proto);
    const servent* Entry =
        winsock::getservbyname(Name.c_str(), Protocol.empty() ? nullptr : Protocol.c_str());
    if (Entry == nullptr)
        throw ESocketException(Format("SocketResolvePort: Cannot convert port '%s', Error #%d", Port.c_str(),
                                      WSAGetLastError()));
    return ntohs(static_cast<uint16_t>(Entry->s_port));
}

int SocketResolveProto(const std::string& Text)
{
    if (Text.empty() || Text.size() > MaxNameLength)
        throw ESocketException("SocketResolveProto: Invalid Protocol.");
    if (IsDigitChar(Text[0]))
        return static_cast<int>(ParseDecimal(Text));
    LoadSocketLibrary();
    const std::string Name = Trim(Text);
    const protoent* Entry = winsock::getprotobyname(Name.c_str());
    if (Entry == nullptr)
        throw ESocketException(Format("SocketResolveProto: Cannot convert protocol '%s', Error #%d",
                                      Text.c_str(), WSAGetLastError()));
    return Entry->p_proto;
}

// ===========================================================================
// TCustomAsyncSocket
// ===========================================================================

namespace {

constexpr long ConnectSelectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CONNECT | FD_CLOSE; // 59
constexpr long ListenSelectMask = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;               // 43
constexpr long DupSelectMask = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;                 // 51
constexpr int DrainScratchSize = 1024;
constexpr int ListenBacklog = 5;

// Send failures that mean the connection is gone: the socket closes and reports
// the code instead of raising.
bool IsConnectionGone(int Error)
{
    switch (Error) {
    case WSAECONNRESET:
    case WSAENOTSOCK:
    case WSAENOTCONN:
    case WSAEINVAL:
    case WSAECONNABORTED:
    case WSAESHUTDOWN: // the platform's report of a send after the peer reset
        return true;
    default:
        return false;
    }
}

// Messages the socket posts to itself carry its handle generation in the upper
// half of LParam; the platform's own notices leave it 0.
LPARAM WithGeneration(LPARAM LParam, uint32_t Generation)
{
    return LParam | static_cast<LPARAM>(static_cast<uint64_t>(Generation) << 32);
}

uint32_t GenerationOf(LPARAM LParam)
{
    return static_cast<uint32_t>(static_cast<uint64_t>(LParam) >> 32);
}

} // namespace

TCustomAsyncSocket::TCustomAsyncSocket()
{
    AllocateSocketHWnd();
    TCustomAsyncSocket::AssignDefaultValue();
    SocketCreated();
}

TCustomAsyncSocket::~TCustomAsyncSocket()
{
    FDestroying = true;
    try {
        CancelDnsLookup();
        if (FState != wsClosed)
            Close();
    } catch (...) {
        // A destructor reports nothing; the handle is released below in any case.
    }
    if (FHSocket != INVALID_SOCKET)
        closesocket(FHSocket);
    SocketDestroyed();
    ClearSendQueue();
    DeallocateSocketHWnd();
}

void TCustomAsyncSocket::AllocateSocketHWnd()
{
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
    FPortAssigned = false;
    FAddrAssigned = false;
    FAddrResolved = false;
    FPortResolved = false;
    FProtoResolved = false;
    FLocalPortResolved = false;
    FProtoAssigned = true;
    FProtoNumber = IPPROTO_TCP;
    FProtoStr = "tcp";
    FSocketType = SOCK_STREAM;
    FLocalPortStr = "0";
    FLocalAddr = "0.0.0.0";
    LingerOnOff = wsLingerOn;
    LingerTimeout = 0;
    FHSocket = INVALID_SOCKET;
    FSelectMask = 0;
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
        if (static_cast<SOCKET>(Msg.WParam) == FHSocket && GenerationOf(Msg.LParam) == FGeneration)
            Close();
        break;
    case WM_SOCKETFREE:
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
    const TLifeWatch Life = Watch();
    // Each part of the notice is taken only while it still concerns the handle
    // it was sent for: a handler may close or replace the connection.
    auto Current = [&] {
        return !Gone(Life) && Handle == FHSocket && !FPaused &&
               (Generation == 0 || Generation == FGeneration);
    };
    if (!Current())
        return;
    const WORD Event = WSAGETSELECTEVENT(Msg.LParam);
    const WORD Error = WSAGETSELECTERROR(Msg.LParam);
    if (Event & FD_CONNECT)
        HandleConnectNotice(Error, Life);
    if ((Event & FD_READ) && Current()) {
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
        if (!PumpSendQueue())
            return;
        if (Current() && FSendQueueEmpty)
            TriggerDataSent(Error);
    }
    if ((Event & FD_ACCEPT) && Current())
        TriggerSessionAvailable(Error);
    if ((Event & FD_CLOSE) && Current())
        HandleCloseNotice(Error, Life);
}

void TCustomAsyncSocket::HandleConnectNotice(uint16_t Error, const TLifeWatch& Life)
{
    if (FState == wsConnected)
        return;
    const SOCKET Handle = FHSocket;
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
    DrainReceive(0, ComponentOptions & ~TAsyncSocketOptions(wsoNoReceiveLoop));
    if (Gone(Life) || Handle != FHSocket)
        return;
    if (!FClosedReported) {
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
    FState = NewState;
    // A socket being destroyed tells its owner nothing: the owner may be half
    // gone itself.
    if (!FDestroying)
        TriggerChangeState(OldState, NewState);
}

// --------------------------------------------------------------- errors

void TCustomAsyncSocket::RaiseOrReport(const std::string& Msg)
{
    if (OnError)
        TriggerError();
    else
        throw ESocketException(Msg);
}

void TCustomAsyncSocket::ReportSocketError(const std::string& FunctionName)
{
    const int Code = WSAGetLastError();
    const std::string Text =
        "Error " + IntToStr(Code) + " in function " + FunctionName + "\r\n" + SocketErrorText(Code);
    if (Code == WSAECONNRESET || Code == WSAENOTCONN) {
        const TLifeWatch Life = Watch();
        if (FHSocket != INVALID_SOCKET)
            closesocket(FHSocket);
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
    FLocalPortResolved = false;
}

TSocketSendFlags TCustomAsyncSocket::SendFlags()
{
    if (FSendFlags == MSG_OOB)
        return wsSendUrgent;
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
        RaiseOrReport("Invalid SendFlags");
    }
}

// ----------------------------------------------------------- connection life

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
    ++FGeneration;
    FRecvTotal = 0;
    return true;
}

void TCustomAsyncSocket::FailOpen(const char* FunctionName)
{
    // A half-made socket is released before the failure is reported, so that a
    // failed Connect or Listen leaves the object closed and ready for another try.
    const int Code = WSAGetLastError();
    const TLifeWatch Life = Watch();
    if (FHSocket != INVALID_SOCKET)
        closesocket(FHSocket);
    FHSocket = INVALID_SOCKET;
    if (FState != wsClosed) {
        SetState(wsClosed);
        if (Gone(Life))
            return;
    }
    WSASetLastError(Code);
    ReportSocketError(FunctionName);
}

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
    FSelectMask = Mask;
    if (WSAAsyncSelect(FHSocket, FWindowHandle, WM_SOCKETEVENT, Mask) == 0)
        return true;
    FailOpen(FunctionName);
    return false;
}

bool TCustomAsyncSocket::ApplyConnectOptions()
{
    const int On = 1;
    if (FSocketType == SOCK_DGRAM) {
        if (!BindSocket())
            return false;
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
    const SOCKET Handle = FHSocket;
    ApplyLinger();
    if (Gone(Life) || Handle != FHSocket)
        return false;
    if (!SetOption(SOL_SOCKET, SO_KEEPALIVE, &On, sizeof On, "setsockopt(SO_KEEPALIVE)"))
        return false;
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
        FailOpenWith(Format("winsock.bind failed, error #%d", WSAGetLastError()));
        return false;
    }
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
    const TLifeWatch Life = Watch();
    if (FHSocket != INVALID_SOCKET)
        closesocket(FHSocket);
    FHSocket = INVALID_SOCKET;
    if (FState != wsClosed) {
        SetState(wsClosed);
        if (Gone(Life))
            return;
    }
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
    FSocketType = FProtoNumber == IPPROTO_TCP   ? SOCK_STREAM
                  : FProtoNumber == IPPROTO_UDP ? SOCK_DGRAM
                                                : SOCK_RAW;
    if (!OpenSocketHandle("Connect (socket)"))
        return;
    const TLifeWatch Life = Watch();
    SetState(wsOpened);
    if (Gone(Life))
        return;
    if (FState != wsOpened) {
        WSASetLastError(WSAEINVAL);
        FailOpen("Connect (Invalid operation in OnChangeState)");
        return;
    }
    if (!ApplyConnectOptions() || !StartSelect(ConnectSelectMask, "WSAAsyncSelect"))
        return;
    if (FSocketType == SOCK_DGRAM) {
        SetState(wsConnected);
        if (!Gone(Life))
            TriggerSessionConnected(0);
        return;
    }
    if (winsock::connect(FHSocket, reinterpret_cast<const sockaddr*>(&FSin), sizeof FSin) != 0 &&
        WSAGetLastError() != WSAEWOULDBLOCK) {
        FLastError = WSAGetLastError();
        FailOpen("Connect");
        return;
    }
    SetState(wsConnecting);
}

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
    FClosedReported = false;
    ApplyLinger();
    if (Gone(Life) || FHSocket != Handle || !StartSelect(DupSelectMask, "WSAAsyncSelect"))
        return;
    SetState(wsConnected);
}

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
    if (Rc != 0 && Code != WSANOTINITIALISED) {
        ReportSocketError("Disconnect (closesocket)");
        return;
    }
    SetState(wsClosed);
    if (Gone(Life))
        return;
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
    InternalClose(false, 0);
}

void TCustomAsyncSocket::Pause()
{
    FPaused = true;
    if (FHSocket != INVALID_SOCKET)
        WSAAsyncSelect(FHSocket, FWindowHandle, 0, 0);
}

void TCustomAsyncSocket::Resume()
{
    FPaused = false;
    if (FHSocket != INVALID_SOCKET)
        WSAAsyncSelect(FHSocket, FWindowHandle, WM_SOCKETEVENT, FSelectMask);
}

// ------------------------------------------------------------------ receiving

int TCustomAsyncSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    const int Count = winsock::recv(FHSocket, static_cast<char*>(Buffer), Size, Flags);
    if (Count > 0)
        FRecvTotal += Count;
    return Count;
}

int TCustomAsyncSocket::DoRecvFrom(void* Buffer, int Size, int Flags, sockaddr_in& From, int& FromLen)
{
    const int Count = winsock::recvfrom(FHSocket, static_cast<char*>(Buffer), Size, Flags,
                                        reinterpret_cast<sockaddr*>(&From), &FromLen);
    if (Count > 0)
        FRecvTotal += Count;
    return Count;
}

int TCustomAsyncSocket::Receive(void* Buffer, int Size)
{
    const int Count = DoRecv(Buffer, Size, 0);
    if (Count < 0)
        FLastError = WSAGetLastError();
    else
        FReadCount += Count;
    return Count;
}

std::string TCustomAsyncSocket::ReceiveStr()
{
    int Count = GetRcvdCount();
    if (Count < 0)
        return std::string();
    if (Count == 0)
        Count = 255;
    std::string Text(static_cast<std::size_t>(Count), '\0');
    const int Read = Receive(Text.data(), Count);
    Text.resize(Read > 0 ? static_cast<std::size_t>(Read) : 0);
    return Text;
}

int TCustomAsyncSocket::ReceiveFrom(void* Buffer, int Size, sockaddr_in& From, int& FromLen)
{
    const int Count = DoRecvFrom(Buffer, Size, 0, From, FromLen);
    if (Count < 0)
        FLastError = WSAGetLastError();
    else
        FReadCount += Count;
    return Count;
}

int TCustomAsyncSocket::WaitingByteCount()
{
    u_long Count = 0;
    if (ioctlsocket(FHSocket, FIONREAD, &Count) != 0) {
        FLastError = WSAGetLastError();
        return -1;
    }
    return static_cast<int>(std::min<u_long>(Count, std::numeric_limits<int>::max()));
}

int TCustomAsyncSocket::GetRcvdCount()
{
    const int Count = WaitingByteCount();
    if (Count < 0)
        ReportSocketError("ioctlSocket");
    return Count;
}

void TCustomAsyncSocket::DrainReceive(uint16_t Error, TAsyncSocketOptions Options)
{
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    for (;;) {
        FLastError = 0;
        const int64_t TakenBefore = FRecvTotal;
        try {
            if (!TriggerDataAvailable(Error) && !Gone(Life)) {
                char Scratch[DrainScratchSize];
                if (DoRecv(Scratch, sizeof Scratch, 0) < 0) {
                    FLastError = WSAGetLastError();
                    if (FLastError == WSAEWOULDBLOCK)
                        FLastError = 0;
                    break;
                }
            }
        } catch (...) {
            // A failing data handler ends this notice's loop; the next notice
            // offers the data again.
            break;
        }
        if (Gone(Life) || Handle != FHSocket || FPaused)
            return;
        // Stop when told to, on an error, and when a pass took nothing from the
        // platform (a handler that does not read would otherwise spin here).
        if ((Options & wsoNoReceiveLoop) || FLastError != 0 || FRecvTotal == TakenBefore)
            break;
        if (WaitingByteCount() <= 0)
            break;
    }
}

// ------------------------------------------------------------------- sending

void TCustomAsyncSocket::ClearSendQueue()
{
    FSendQueue.clear();
}

void TCustomAsyncSocket::SetSendBlockSize(int Size)
{
    FSendBlockSize = Size < 1 ? DefaultSendBlockSize : Size;
    // The idle block kept for reuse has the old size: let the next Send make one.
    if (FSendQueueEmpty)
        ClearSendQueue();
}

void TCustomAsyncSocket::QueueSendData(const char* Data, int Len)
{
    if (FSendQueue.empty())
        FSendQueue.push_back(std::make_unique<TBuffer>(FSendBlockSize));
    int Done = FSendQueue.back()->Write(Data, Len);
    while (Done < Len) {
        FSendQueue.push_back(std::make_unique<TBuffer>(FSendBlockSize));
        Done += FSendQueue.back()->Write(Data + Done, Len - Done);
    }
}

int TCustomAsyncSocket::RealSend(const void* Data, int Len)
{
    const char* Bytes = static_cast<const char*>(Data);
    if (FSocketType == SOCK_DGRAM)
        return winsock::sendto(FHSocket, Bytes, Len, FSendFlags, reinterpret_cast<const sockaddr*>(&FSin),
                               sizeof FSin);
    return winsock::send(FHSocket, Bytes, Len, FSendFlags);
}

bool TCustomAsyncSocket::PumpSendQueue()
{
    if (FHSocket == INVALID_SOCKET)
        return true;
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    while (!FSendQueue.empty()) {
        TBuffer& Block = *FSendQueue.front();
        int Pending = 0;
        const char* Data = Block.Peek(Pending);
        if (Pending <= 0) {
            if (FSendQueue.size() == 1)
                break;
            FSendQueue.pop_front();
            continue;
        }
        const int Sent = RealSend(Data, Pending);
        if (Sent < 0)
            return HandleSendFailure(WSAGetLastError());
        if (Sent == 0)
            return true;
        Block.Remove(Sent);
        if (OnSendData) {
            OnSendData(this, Sent);
            if (Gone(Life))
                return false;
            if (Handle != FHSocket)
                return true;
        }
        if (Sent < Pending)
            return true; // the platform's buffer is full; FD_WRITE resumes
    }
    FSendQueueEmpty = true;
    return true;
}

bool TCustomAsyncSocket::HandleSendFailure(int Error)
{
    if (Error == WSAEWOULDBLOCK)
        return true;
    const TLifeWatch Life = Watch();
    if (!IsConnectionGone(Error)) {
        WSASetLastError(Error);
        ReportSocketError("TryToSend failed");
        return !Gone(Life);
    }
    FClosedReported = true;
    Close();
    if (Gone(Life))
        return false;
    TriggerSessionClosed(static_cast<uint16_t>(Error));
    return !Gone(Life);
}

int TCustomAsyncSocket::Send(const void* Data, int Len)
{
    if (FState != wsConnected) {
        WSASetLastError(WSAENOTCONN);
        ReportSocketError("Send");
        return -1;
    }
    FSendQueueEmpty = false;
    const int Result = Len > 0 ? Len : 0;
    if (Len > 0)
        QueueSendData(static_cast<const char*>(Data), Len);
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    if (!PumpSendQueue() || Gone(Life))
        return Result;
    // OnDataSent always comes from the message loop, never from inside Send.
    if (FSendQueueEmpty && FHSocket == Handle)
        PostMessage(FWindowHandle, WM_SOCKETEVENT, FHSocket,
                    WithGeneration(WSAMAKESELECTREPLY(FD_WRITE, 0), FGeneration));
    return Result;
}

int TCustomAsyncSocket::SendStr(const std::string& S)
{
    if (S.empty())
        return 0;
    return Send(S.data(), static_cast<int>(S.size()));
}

int TCustomAsyncSocket::SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len)
{
    const int Sent = winsock::sendto(FHSocket, static_cast<const char*>(Data), Len, FSendFlags,
                                     reinterpret_cast<const sockaddr*>(&Dest), DestLen);
    if (Sent > 0 && OnSendData)
        OnSendData(this, Sent);
    return Sent;
}

void TCustomAsyncSocket::Flush()
{
    const TLifeWatch Life = Watch();
    while (!Gone(Life) && FHSocket != INVALID_SOCKET && !FSendQueueEmpty) {
        if (!PumpSendQueue() || Gone(Life))
            return;
        if (FHSocket == INVALID_SOCKET || FSendQueueEmpty)
            return;
        // The rest goes when the platform reports room (FD_WRITE).
        WaitMessage();
    }
}

void TCustomAsyncSocket::WaitUntilClosed()
{
    const TLifeWatch Life = Watch();
    while (!Gone(Life) && FHSocket != INVALID_SOCKET && FState != wsClosed &&
           !QCoreApplication::closingDown())
        WaitMessage(); // data and the close arrive as notices
}

// -------------------------------------------------------------- name lookups

void TCustomAsyncSocket::DnsLookup(const std::string& HostName)
{
    if (HostName.empty()) {
        RaiseOrReport("DNS lookup: invalid host name.");
        TriggerDnsLookupDone(WSAEINVAL);
        return;
    }
    StopLookup();
    FDnsResult.clear();
    FDnsResultList.clear();
    const in_addr_t Numeric = inet_addr(HostName.c_str());
    if (Numeric != INADDR_NONE) {
        in_addr Address{};
        Address.s_addr = Numeric;
        FDnsResult = DottedText(Address);
        TriggerDnsLookupDone(0);
        return;
    }
    StartLookup(WM_HOSTLOOKUPDONE, HostName, [&](char* Buf, int Len) {
        return WSAAsyncGetHostByName(FWindowHandle, WM_HOSTLOOKUPDONE, HostName.c_str(), Buf, Len);
    });
}

void TCustomAsyncSocket::ReverseDnsLookup(const std::string& HostAddr)
{
    if (HostAddr.empty() || HostAddr.size() > MaxHostLength) {
        RaiseOrReport("ReverseDnsLookup: Invalid host name.");
        TriggerDnsLookupDone(WSAEINVAL);
        return;
    }
    StopLookup();
    FDnsResult.clear();
    FDnsResultList.clear();
    const in_addr_t Address = inet_addr(HostAddr.c_str());
    StartLookup(WM_ADDRLOOKUPDONE, HostAddr, [&](char* Buf, int Len) {
        return WSAAsyncGetHostByAddr(FWindowHandle, WM_ADDRLOOKUPDONE,
                                     reinterpret_cast<const char*>(&Address), sizeof Address, AF_INET, Buf,
                                     Len);
    });
}

void TCustomAsyncSocket::StartLookup(unsigned Msg, const std::string& Text,
                                     const std::function<HANDLE(char*, int)>& Start)
{
    if (FWindowHandle == 0) {
        RaiseOrReport(Msg == WM_HOSTLOOKUPDONE ? "DnsLookup: Window not assigned"
                                               : "ReverseDnsLookup: Window not assigned");
        return;
    }
    LoadSocketLibrary();
    FLookupHandle = Start(FLookupBuffer.data(), static_cast<int>(FLookupBuffer.size()));
    if (FLookupHandle == 0)
        RaiseOrReport(Format("%s: can't start DNS lookup, error #%d", Text.c_str(), WSAGetLastError()));
}

void TCustomAsyncSocket::StopLookup()
{
    if (FLookupHandle == 0)
        return;
    WSACancelAsyncRequest(FLookupHandle);
    FLookupHandle = 0;
}

void TCustomAsyncSocket::CancelDnsLookup()
{
    if (FLookupHandle == 0)
        return;
    // A lookup whose answer is already on its way counts as cancelled too: its
    // answer is dropped because it no longer matches the running task.
    StopLookup();
    if (!FDestroying)
        TriggerDnsLookupDone(WSAEINTR);
}

const hostent* TCustomAsyncSocket::TakeLookupAnswer(const TMessage& Msg, uint16_t& Error)
{
    if (FLookupHandle == 0 || static_cast<HANDLE>(Msg.WParam) != FLookupHandle)
        return nullptr;
    FLookupHandle = 0;
    Error = WSAGETASYNCERROR(Msg.LParam);
    return reinterpret_cast<const hostent*>(FLookupBuffer.data());
}

void TCustomAsyncSocket::HandleHostLookupDone(TMessage& Msg)
{
    uint16_t Error = 0;
    const hostent* Entry = TakeLookupAnswer(Msg, Error);
    if (Entry == nullptr)
        return;
    if (Error == 0) {
        for (int I = 0; Entry->h_addr_list[I] != nullptr; ++I) {
            in_addr Address{};
            std::memcpy(&Address, Entry->h_addr_list[I], sizeof Address);
            FDnsResultList.push_back(DottedText(Address));
        }
        if (!FDnsResultList.empty())
            FDnsResult = FDnsResultList.front();
    }
    TriggerDnsLookupDone(Error);
}

void TCustomAsyncSocket::HandleAddrLookupDone(TMessage& Msg)
{
    uint16_t Error = 0;
    const hostent* Entry = TakeLookupAnswer(Msg, Error);
    if (Entry == nullptr)
        return;
    if (Error == 0) {
        FDnsResult = Entry->h_name;
        FDnsResultList = {FDnsResult};
    }
    TriggerDnsLookupDone(Error);
}

// ----------------------------------------------------------------- addresses

std::string TCustomAsyncSocket::PeerText(const char* FunctionName, bool WantPort)
{
    if (FState != wsConnected)
        return "error";
    sockaddr_in Peer{};
    int Len = sizeof Peer;
    if (winsock::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&Peer), &Len) != 0) {
        ReportSocketError(FunctionName);
        return "error";
    }
    return WantPort ? IntToStr(ntohs(Peer.sin_port)) : DottedText(Peer.sin_addr);
}

std::string TCustomAsyncSocket::GetPeerAddr()
{
    return PeerText("GetPeerName", false);
}

std::string TCustomAsyncSocket::GetPeerPort()
{
    return PeerText("GetPeerPort", true);
}

int TCustomAsyncSocket::GetPeerName(sockaddr_in& Name, int& NameLen)
{
    if (FState != wsConnected)
        return -1;
    return winsock::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&Name), &NameLen);
}

std::string TCustomAsyncSocket::LocalText(bool WantPort)
{
    if (FState != wsBound && FState != wsConnected && FState != wsListening)
        return "error";
    sockaddr_in Local{};
    int Len = sizeof Local;
    if (winsock::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&Local), &Len) != 0)
        return "error";
    return WantPort ? IntToStr(ntohs(Local.sin_port)) : DottedText(Local.sin_addr);
}

std::string TCustomAsyncSocket::GetXAddr()
{
    return LocalText(false);
}

std::string TCustomAsyncSocket::GetXPort()
{
    return LocalText(true);
}

int TCustomAsyncSocket::GetSockName(sockaddr_in& Name, int& NameLen)
{
    return winsock::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&Name), &NameLen);
}

// ------------------------------------------------------------ message pumping

void TCustomAsyncSocket::MessagePump()
{
    DrainMessageQueue();
}

void TCustomAsyncSocket::DrainMessageQueue()
{
    ProcessMessages();
}

// ===========================================================================
// TCustomSocksSocket
// ===========================================================================

namespace {

constexpr std::size_t MaxSocksField = 255; // the protocol's length bytes

std::string PortBytes(int Port)
{
    return {static_cast<char>((Port >> 8) & 0xFF), static_cast<char>(Port & 0xFF)};
}

std::string AddressBytes(uint32_t NetworkOrder)
{
    return std::string(reinterpret_cast<const char*>(&NetworkOrder), sizeof NetworkOrder);
}

std::string LengthPrefixed(const std::string& Text)
{
    return std::string(1, static_cast<char>(Text.size())) + Text;
}

// Texts of the SOCKS 5 reply codes 1..8.
const char* const Socks5ReplyTexts[] = {
    "general SOCKS server failure", "connection not allowed by ruleset",
    "network unreachable",          "host unreachable",
    "connection refused",           "time to live expired",
    "command not supported",        "address type not supported",
};

} // namespace

TCustomSocksSocket::TCustomSocksSocket()
{
    ResetSocks();
}

void TCustomSocksSocket::ResetSocks()
{
    FSocksState = 0;
    FSocksServer.clear();
    FSocksPort.clear();
    FSocksServerAssigned = false;
    FSocksLevel = "5";
    FLeftoverCount = 0;
    FLeftoverPos = 0;
}

void TCustomSocksSocket::AssignDefaultValue()
{
    TCustomAsyncSocket::AssignDefaultValue();
    ResetSocks();
}

void TCustomSocksSocket::SetSocksServer(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks server if not closed"))
        return;
    FSocksServer = Trim(Value);
    FSocksServerAssigned = !FSocksServer.empty();
}

void TCustomSocksSocket::SetSocksPort(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks port if not closed"))
        return;
    FSocksPort = Trim(Value);
}

void TCustomSocksSocket::SetSocksLevel(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks level if not closed"))
        return;
    if (Value != "4" && Value != "5" && Value != "4A" && Value != "4a") {
        RaiseOrReport("Invalid socks level. Must be 4, 4A or 5.");
        return;
    }
    FSocksLevel = UpperCase(Value);
}

void TCustomSocksSocket::Listen()
{
    if (FSocksServerAssigned) {
        RaiseOrReport("Listening is not supported thru socks server");
        return;
    }
    TCustomAsyncSocket::Listen();
}

void TCustomSocksSocket::Connect()
{
    if (!FSocksServerAssigned || State() != wsClosed) {
        TCustomAsyncSocket::Connect();
        return;
    }
    if (LowerCase(Proto()) != "tcp") {
        RaiseOrReport("tcp is the only protocol supported thru socks server");
        return;
    }
    if (!PrepareSocksConnect())
        return;
    FSocksState = 1;
    FReplyCount = 0;
    try {
        TCustomAsyncSocket::Connect();
    } catch (...) {
        FSocksState = 0;
        throw;
    }
    if (State() == wsClosed)
        FSocksState = 0;
}

bool TCustomSocksSocket::PrepareSocksConnect()
{
    // Every field of the requests carries a one-byte length (or is sent by a
    // name whose length byte the server reads): longer texts cannot be sent.
    const bool NameSent = FSocksLevel != "4";
    if ((NameSent && Addr().size() > MaxSocksField) ||
        (SocksAuthentication == socksAuthenticateUsercode &&
         (SocksUsercode.size() > MaxSocksField || SocksPassword.size() > MaxSocksField))) {
        RaiseOrReport("connect: socks name, usercode or password longer than 255 bytes");
        return false;
    }
    try {
        if (!FPortResolved) {
            FSin.sin_port = htons(SocketResolvePort(FSocksPort, "tcp"));
            FPortResolved = true;
        }
        if (!FAddrResolved) {
            FSin.sin_addr.s_addr = SocketResolveHost(FSocksServer);
            FAddrResolved = true;
        }
        FPortNum = SocketResolvePort(FPortStr, "tcp");
        if (FSocksLevel == "4")
            FSocks4Addr = SocketResolveHost(Addr());
    } catch (const std::exception& E) {
        RaiseOrReport(std::string("connect: ") + E.what());
        return false;
    }
    return true;
}

void TCustomSocksSocket::TriggerSocksConnected(uint16_t Error)
{
    if (OnSocksConnected)
        OnSocksConnected(this, Error);
}

void TCustomSocksSocket::TriggerSocksError(int Error, const std::string& Msg)
{
    if (OnSocksError)
        OnSocksError(this, Error, Msg);
}

void TCustomSocksSocket::TriggerSocksAuthState(TSocksAuthState AuthState)
{
    if (OnSocksAuthState)
        OnSocksAuthState(this, AuthState);
}

void TCustomSocksSocket::TriggerSessionConnected(uint16_t Error)
{
    if (FSocksState != 1) {
        TCustomAsyncSocket::TriggerSessionConnected(Error);
        return;
    }
    const TLifeWatch Life = Watch();
    TriggerSocksConnected(Error);
    if (Gone(Life))
        return;
    if (Error != 0) {
        FSocksState = 0;
        TCustomAsyncSocket::TriggerSessionConnected(Error);
        return;
    }
    if (IsLevel5())
        SendMethodRequest();
    else
        SendConnectRequest();
}

void TCustomSocksSocket::TriggerSessionClosed(uint16_t Error)
{
    const TLifeWatch Life = Watch();
    if (FSocksState == 2) {
        TriggerSocksAuthState(socksAuthFailure);
        if (Gone(Life))
            return;
    }
    FSocksState = 0;
    TCustomAsyncSocket::TriggerSessionClosed(Error);
}

void TCustomSocksSocket::TriggerDataSent(uint16_t Error)
{
    if (FSocksState == 0)
        TCustomAsyncSocket::TriggerDataSent(Error);
}

void TCustomSocksSocket::SendMethodRequest()
{
    FSocksMethod = SocksAuthentication == socksNoAuthentication ? 0 : 2;
    SendStr(std::string{5, 1, static_cast<char>(FSocksMethod)});
}

void TCustomSocksSocket::SendAuthentication()
{
    FSocksState = 2;
    FReplyCount = 0;
    const TLifeWatch Life = Watch();
    TriggerSocksAuthState(socksAuthStart);
    if (!Gone(Life))
        SendStr(std::string(1, 1) + LengthPrefixed(SocksUsercode) + LengthPrefixed(SocksPassword));
}

void TCustomSocksSocket::SendConnectRequest()
{
    FSocksState = 3;
    FReplyCount = 0;
    std::string Request;
    if (IsLevel5()) {
        // The destination always goes as a name; the server resolves it.
        Request = std::string{5, 1, 0, 3} + LengthPrefixed(Addr()) + PortBytes(FPortNum);
    } else {
        const bool Level4A = FSocksLevel == "4A";
        Request = std::string{4, 1} + PortBytes(FPortNum) + AddressBytes(Level4A ? htonl(1) : FSocks4Addr) +
                  SocksUsercode + std::string(1, '\0');
        if (Level4A)
            Request += Addr() + std::string(1, '\0');
    }
    SendStr(Request);
}

bool TCustomSocksSocket::TriggerDataAvailable(uint16_t Error)
{
    if (FSocksState == 0)
        return TCustomAsyncSocket::TriggerDataAvailable(Error);
    if (Error != 0) {
        SocksFail(Error, "data receive error");
        return true;
    }
    // The reply never grows past its buffer: a reply that does not fit is refused
    // by the handlers below before the buffer is full.
    const int Count =
        TCustomAsyncSocket::DoRecv(FReplyBuffer.data() + FReplyCount, ReplyBufferSize - FReplyCount, 0);
    if (Count <= 0) {
        const int Code = WSAGetLastError();
        if (Count < 0 && Code != WSAEWOULDBLOCK)
            SocksFail(Code, "data receive error");
        return true;
    }
    FReplyCount += Count;
    switch (FSocksState) {
    case 1:
        HandleMethodReply();
        break;
    case 2:
        HandleAuthReply();
        break;
    default:
        HandleConnectReply();
        break;
    }
    return true;
}

bool TCustomSocksSocket::VersionIs(int Version)
{
    if (FReplyBuffer[0] == Version)
        return true;
    SocksFail(socksVersionError, "socks version error");
    return false;
}

bool TCustomSocksSocket::FitsIn(int Length)
{
    if (FReplyCount <= Length)
        return true;
    SocksFail(socksProtocolError, "too much data availaible");
    return false;
}

void TCustomSocksSocket::HandleMethodReply()
{
    if (FReplyCount < 2 || !VersionIs(5) || !FitsIn(2))
        return;
    if (FReplyBuffer[1] == 2) {
        SendAuthentication();
        return;
    }
    if (FReplyBuffer[1] != 0) {
        SocksFail(socksAuthMethodError, "authentification method not acceptable");
        return;
    }
    const TLifeWatch Life = Watch();
    if (FSocksMethod == 2) {
        TriggerSocksAuthState(socksAuthNotRequired);
        if (Gone(Life))
            return;
    }
    SendConnectRequest();
}

void TCustomSocksSocket::HandleAuthReply()
{
    if (!VersionIs(1) || FReplyCount < 2)
        return;
    if (FReplyBuffer[1] != 0) {
        SocksFail(socksAuthenticationFailed, "socks authentication failed");
        return;
    }
    if (!FitsIn(2))
        return;
    const TLifeWatch Life = Watch();
    TriggerSocksAuthState(socksAuthSuccess);
    if (!Gone(Life))
        SendConnectRequest();
}

void TCustomSocksSocket::HandleConnectReply()
{
    if (IsLevel5())
        HandleConnectReply5();
    else
        HandleConnectReply4();
}

void TCustomSocksSocket::HandleConnectReply5()
{
    if (!VersionIs(5))
        return;
    if (FReplyCount < 2)
        return;
    const int Code = FReplyBuffer[1];
    if (Code >= 1 && Code <= 8) {
        SocksFail(socksGeneralFailure + Code - 1, Socks5ReplyTexts[Code - 1]);
        return;
    }
    if (Code != 0) {
        SocksFail(socksUnassignedError, "unassigned error #" + IntToStr(Code));
        return;
    }
    if (FReplyCount < 5)
        return;
    const int AddressType = FReplyBuffer[3];
    if (AddressType != 1 && AddressType != 3) {
        SocksFail(socksUnknownAddressType, "address type not supported");
        return;
    }
    const int Length = AddressType == 1 ? 10 : FReplyBuffer[4] + 7;
    if (Length > ReplyBufferSize) {
        SocksFail(socksProtocolError, "too much data availaible");
        return;
    }
    if (FReplyCount < Length)
        return;
    if (AddressType == 1) {
        in_addr Address{};
        std::memcpy(&Address, FReplyBuffer.data() + 4, sizeof Address);
        FReplyAddr = DottedText(Address);
    } else {
        FReplyAddr.assign(reinterpret_cast<const char*>(FReplyBuffer.data()) + 5, FReplyBuffer[4]);
    }
    FReplyPort = IntToStr(FReplyBuffer[Length - 2] * 256 + FReplyBuffer[Length - 1]);
    SocksSucceeded(Length);
}

void TCustomSocksSocket::HandleConnectReply4()
{
    constexpr int Length = 8;
    if (FReplyCount < Length)
        return;
    if (!VersionIs(0))
        return;
    switch (FReplyBuffer[1]) {
    case 90:
        SocksSucceeded(Length);
        break;
    case 91:
        SocksFail(socksRejectedOrFailed, "request rejected or failed");
        break;
    case 92:
        SocksFail(socksConnectionRefused, "connection refused");
        break;
    case 93:
        SocksFail(socksAuthenticationFailed, "authentification failed");
        break;
    default:
        SocksFail(socksUnassignedError, "unassigned error #" + IntToStr(FReplyBuffer[1]));
        break;
    }
}

void TCustomSocksSocket::SocksSucceeded(int ReplyLength)
{
    FSocksState = 0;
    FLeftoverCount = FReplyCount - ReplyLength;
    FLeftoverPos = ReplyLength;
    const TLifeWatch Life = Watch();
    TriggerSessionConnected(0);
    // Bytes that came with the reply are offered at once, for as long as the
    // owner takes some of them.
    while (!Gone(Life) && FLeftoverCount > 0) {
        const int Before = FLeftoverCount;
        TriggerDataAvailable(0);
        if (Gone(Life) || FLeftoverCount >= Before)
            return;
    }
}

void TCustomSocksSocket::SocksFail(int Code, const std::string& Text)
{
    const TLifeWatch Life = Watch();
    TriggerSocksError(Code, Text);
    if (Gone(Life))
        return;
    FSocksState = 0;
    const uint16_t Error = static_cast<uint16_t>(Code);
    TCustomAsyncSocket::TriggerSessionConnected(Error);
    if (!Gone(Life))
        InternalClose(true, Error);
}

int TCustomSocksSocket::GetRcvdCount()
{
    if (FLeftoverCount > 0)
        return FLeftoverCount;
    return TCustomAsyncSocket::GetRcvdCount();
}

int TCustomSocksSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    if (FLeftoverCount <= 0)
        return TCustomAsyncSocket::DoRecv(Buffer, Size, Flags);
    const int Count = std::min(Size, FLeftoverCount);
    std::memcpy(Buffer, FReplyBuffer.data() + FLeftoverPos, Count);
    FLeftoverPos += Count;
    FLeftoverCount -= Count;
    return Count;
}

// ===========================================================================
// TCustomLineSocket
// ===========================================================================

namespace {

constexpr char Backspace = 8;
constexpr char Tab = 9;
constexpr std::size_t TabWidth = 8;

} // namespace

TCustomLineSocket::TCustomLineSocket() = default;

bool TCustomLineSocket::LineModeActive() const
{
    return FLineMode && !LineEnd.empty() && !SocksNegotiating();
}

void TCustomLineSocket::SetLineMode(bool Value)
{
    if (Value == FLineMode)
        return;
    FLineMode = Value;
    if (!FReceiveBuffer.empty() || FLineLength > 0)
        PostMessage(WindowHandle(), WM_LINEDATAPENDING, 0, 0);
}

void TCustomLineSocket::WndProc(TMessage& Msg)
{
    if (Msg.Msg == WM_LINEDATAPENDING)
        RunGuarded([this] { HandleLineDataPending(); });
    else
        TCustomSocksSocket::WndProc(Msg);
}

int TCustomLineSocket::GetRcvdCount()
{
    return FLineMode ? FLineLength : TCustomSocksSocket::GetRcvdCount();
}

void TCustomLineSocket::TriggerLineLimitExceeded(int RcvdLength, bool& ClearData)
{
    if (OnLineLimitExceeded)
        OnLineLimitExceeded(this, RcvdLength, ClearData);
}

bool TCustomLineSocket::TriggerDataAvailable(uint16_t Error)
{
    if (!LineModeActive())
        return TCustomSocksSocket::TriggerDataAvailable(Error);
    int Count = TCustomSocksSocket::GetRcvdCount();
    if (Count < 0)
        return true;
    if (Count == 0)
        Count = 255;
    const std::size_t Old = FReceiveBuffer.size();
    FReceiveBuffer.resize(Old + static_cast<std::size_t>(Count));
    const int Read = TCustomSocksSocket::DoRecv(FReceiveBuffer.data() + Old, Count, 0);
    FReceiveBuffer.resize(Old + static_cast<std::size_t>(std::max(Read, 0)));
    if (Read <= 0)
        return true;
    int NewLen = Read;
    if (LineEdit)
        EditLine(NewLen);
    else if (LineEcho)
        SendStr(FReceiveBuffer.substr(Old));
    const TLifeWatch Life = Watch();
    if (Gone(Life))
        return true;
    const std::size_t NewStart = FReceiveBuffer.size() - static_cast<std::size_t>(NewLen);
    if (!DeliverLines(NewStart - std::min(NewStart, LineEnd.size()), Life))
        return true;
    CheckLineLimit(Life);
    return true;
}

bool TCustomLineSocket::DeliverLines(std::size_t SearchFrom, const TLifeWatch& Life)
{
    while (LineModeActive()) {
        const std::size_t Pos = FReceiveBuffer.find(LineEnd, SearchFrom);
        if (Pos == std::string::npos)
            break;
        if (!DeliverHeldLine(Pos + LineEnd.size(), Life))
            return false;
        SearchFrom = 0;
    }
    return true;
}

bool TCustomLineSocket::DeliverHeldLine(std::size_t Length, const TLifeWatch& Life)
{
    FLineLength = static_cast<int>(Length);
    FLineReceivedFlag = true;
    // The handler reads the line with Receive, in pieces if it likes; a call
    // that takes nothing ends the offer, so no handler is called without end.
    while (FLineMode && FLineLength > 0) {
        const int Before = FLineLength;
        const bool Handled = TCustomSocksSocket::TriggerDataAvailable(0);
        if (Gone(Life))
            return false;
        if (!Handled || FLineLength >= Before)
            break;
    }
    // A line the handler left unread is dropped, unless the handler left line
    // mode: then its unread part stays at the front for plain reads.
    if (FLineMode)
        FReceiveBuffer.erase(0, std::min<std::size_t>(FReceiveBuffer.size(), std::max(FLineLength, 0)));
    FLineLength = 0;
    return true;
}

void TCustomLineSocket::CheckLineLimit(const TLifeWatch& Life)
{
    if (LineLimit <= 0 || FReceiveBuffer.size() <= static_cast<std::size_t>(LineLimit))
        return;
    FLineClearData = true;
    TriggerLineLimitExceeded(static_cast<int>(FReceiveBuffer.size()), FLineClearData);
    if (Gone(Life) || !FLineClearData)
        return;
    FReceiveBuffer.clear();
    FLineLength = 0;
}

void TCustomLineSocket::EditLine(int& NewLen)
{
    const std::size_t Start = FReceiveBuffer.size() - static_cast<std::size_t>(NewLen);
    std::string Edited = FReceiveBuffer.substr(0, Start);
    std::string Echo;
    std::size_t Lowest = Start;
    for (std::size_t I = Start; I < FReceiveBuffer.size(); ++I) {
        const char Ch = FReceiveBuffer[I];
        if (Ch == Backspace) {
            if (!Edited.empty()) {
                Edited.pop_back();
                Lowest = std::min(Lowest, Edited.size());
                Echo += "\b \b";
            }
        } else if (Ch == Tab) {
            do {
                Edited += ' ';
                Echo += ' ';
            } while (Edited.size() % TabWidth != 0);
        } else {
            Edited += Ch;
            Echo += Ch;
        }
    }
    FReceiveBuffer = std::move(Edited);
    NewLen = static_cast<int>(FReceiveBuffer.size() - Lowest);
    if (LineEcho && !Echo.empty())
        SendStr(Echo);
}

int TCustomLineSocket::CopyHeld(void* Buffer, int Size, std::size_t Available)
{
    const std::size_t Count =
        std::min({static_cast<std::size_t>(std::max(Size, 0)), Available, FReceiveBuffer.size()});
    std::memcpy(Buffer, FReceiveBuffer.data(), Count);
    FReceiveBuffer.erase(0, Count);
    return static_cast<int>(Count);
}

int TCustomLineSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    if (FLineMode && FLineLength > 0) {
        const int Count = CopyHeld(Buffer, Size, static_cast<std::size_t>(FLineLength));
        FLineLength -= Count;
        return Count;
    }
    if (!FLineMode && !FReceiveBuffer.empty())
        return CopyHeld(Buffer, Size, FReceiveBuffer.size());
    return TCustomSocksSocket::DoRecv(Buffer, Size, Flags);
}

void TCustomLineSocket::TriggerSessionClosed(uint16_t Error)
{
    const TLifeWatch Life = Watch();
    FLineReceivedFlag = true;
    if (FLineMode && !FReceiveBuffer.empty() && !FLineClearData) {
        // What is held when the connection ends is delivered as a last line.
        if (!DeliverHeldLine(FReceiveBuffer.size(), Life))
            return;
    }
    FReceiveBuffer.clear();
    FReceiveBuffer.shrink_to_fit();
    FLineLength = 0;
    TCustomSocksSocket::TriggerSessionClosed(Error);
}

void TCustomLineSocket::HandleLineDataPending()
{
    const TLifeWatch Life = Watch();
    if (LineModeActive()) {
        // Held bytes are scanned once for complete lines; a partial line waits
        // for its marker.
        if (DeliverLines(0, Life))
            CheckLineLimit(Life);
        return;
    }
    OfferHeldBytes(Life);
}

bool TCustomLineSocket::OfferHeldBytes(const TLifeWatch& Life)
{
    while (!FReceiveBuffer.empty()) {
        const std::size_t Before = FReceiveBuffer.size();
        const bool Handled = TCustomSocksSocket::TriggerDataAvailable(0);
        if (Gone(Life))
            return false;
        if (!Handled || FReceiveBuffer.size() >= Before)
            break;
    }
    return true;
}

// ===========================================================================
// TCustomSyncSocket
// ===========================================================================

namespace {

// Result of a wait that ended without its flag (time-out or shutdown).
constexpr int WaitFailedCode = 12001;

} // namespace

int TCustomSyncSocket::RunAndWait(const std::function<void()>& Proc, bool& Done)
{
    Done = false;
    if (Proc)
        Proc();
    return WaitForFlag(Done);
}

int TCustomSyncSocket::WaitForFlag(bool& Done)
{
    const int64_t Timeout = WaitTimeout > 0 ? WaitTimeout : -1;
    // The wait must not touch the socket afterwards: a handler may free it.
    WaitUntil([&Done] { return Done || QCoreApplication::closingDown(); }, Timeout);
    return Done ? 0 : WaitFailedCode;
}

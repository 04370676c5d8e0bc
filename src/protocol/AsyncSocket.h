#pragma once
// The asynchronous socket component: a non-blocking IPv4 socket that owns a
// hidden window and turns the platform's readiness notices into events on the
// thread that created it. The class chain is
//   TCustomAsyncSocket -> TCustomSocksSocket -> TCustomLineSocket
//   -> TCustomSyncSocket -> TAsyncSocket
// and TAsyncSocket is the class users instantiate.
//
// Threading: a socket is created, used and destroyed on one thread; its events
// run there. The live-socket count and the start-up and release of the socket
// library are shared by all threads and guarded.
//
// Lifetime: an event handler may destroy the socket that fires it (delete or
// FreeDelayed); the component touches nothing of itself after such a handler
// returns.

#include "platform/Messages.h"
#include "platform/WinSock.h"
#include "protocol/SocketBuffer.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// Library binding, error texts and resolution (shared by every socket)
// ---------------------------------------------------------------------------

class ESocketException : public Exception
{
public:
    using Exception::Exception;
};

// Number of socket objects alive in the process (+1 per constructor, -1 per
// destructor); the library is released when it reaches zero.
extern std::atomic<int> LiveSocketCount;

// Starts the socket library unless it is running already (under the process-wide
// lock). Raises ESocketException "%s: WSAStartup error #%d" on failure.
void LoadSocketLibrary();
// Releases the library when it is running and sets LiveSocketCount to 0; the
// next socket call starts it again.
void UnloadSocketLibrary();
// True while the library is started (for diagnostics and tests).
bool SocketLibraryLoaded();

// English text of a Winsock error code; "Not a WinSock error" for others.
std::string SocketErrorText(int Code);

// Resolution of host, port and protocol texts. Failures raise ESocketException.
// The host result is in network order, as in in_addr.s_addr.
uint32_t SocketResolveHost(const std::string& Text);
// Decimal texts are taken as they stand; ports above 65535 are refused.
uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto);
int SocketResolveProto(const std::string& Text);

// Host texts longer than this are refused, as the platform's tables refuse them.
constexpr std::size_t MaxHostNameLength = 256;

bool IsDottedQuad(const std::string& Text);
// Leading blanks skipped, then decimal digits up to the first other character;
// 0 when there are none. Saturates instead of overflowing.
int64_t ParseDecimal(const std::string& Text);
bool IsDigitChar(char Ch);

// ---------------------------------------------------------------------------
// Types of the component
// ---------------------------------------------------------------------------

// Messages of the hidden window (WM_USER + n).
constexpr unsigned WM_SOCKETEVENT = WM_USER + 1;
constexpr unsigned WM_HOSTLOOKUPDONE = WM_USER + 2;
constexpr unsigned WM_ADDRLOOKUPDONE = WM_USER + 3;
constexpr unsigned WM_DELAYEDCLOSE = WM_USER + 4;
constexpr unsigned WM_SOCKETFREE = WM_USER + 5;
constexpr unsigned WM_SOCKETTESTERROR = WM_USER + 6;
constexpr unsigned WM_LINEDATAPENDING = WM_USER + 20;

enum TSocketState : uint8_t {
    wsInvalidState = 0,
    wsOpened = 1,
    wsBound = 2,
    wsConnecting = 3,
    wsConnected = 4,
    wsAccepting = 5,
    wsListening = 6,
    wsClosed = 7
};

// TAsyncSocketOptions is a set of these bits.
enum TAsyncSocketOption : unsigned { wsoNoReceiveLoop = 1, wsoTcpNoDelay = 2 };
using TAsyncSocketOptions = unsigned;

enum TSocketLingerOnOff : uint8_t { wsLingerOff = 0, wsLingerOn = 1, wsLingerNoSet = 2 };
enum TSocketSendFlags : uint8_t { wsSendNormal = 0, wsSendUrgent = 1 };

using TSessionAvailable = std::function<void(TObject* Sender, uint16_t Error)>;
using TSessionConnected = std::function<void(TObject* Sender, uint16_t Error)>;
using TSessionClosed = std::function<void(TObject* Sender, uint16_t Error)>;
using TChangeState = std::function<void(TObject* Sender, TSocketState OldState, TSocketState NewState)>;
using TDataAvailable = std::function<void(TObject* Sender, uint16_t Error)>;
using TDataSent = std::function<void(TObject* Sender, uint16_t Error)>;
using TSendData = std::function<void(TObject* Sender, int BytesSent)>;
using TDnsLookupDone = std::function<void(TObject* Sender, uint16_t Error)>;
using TBgExceptionEvent = std::function<void(TObject* Sender, std::exception& E, bool& CanClose)>;

// ---------------------------------------------------------------------------
// TCustomAsyncSocket
// ---------------------------------------------------------------------------

class TCustomAsyncSocket : public TObject
{
public:
    TCustomAsyncSocket();
    ~TCustomAsyncSocket() override;
    TCustomAsyncSocket(const TCustomAsyncSocket&) = delete;
    TCustomAsyncSocket& operator=(const TCustomAsyncSocket&) = delete;

    // --- connection life ---
    virtual void Connect();
    virtual void Listen();
    // Takes the waiting connection of a listening socket (call it from
    // OnSessionAvailable); AddressRecord then holds the peer's address.
    virtual SOCKET Accept();
    // Adopts an accepted handle; the socket becomes wsConnected without
    // OnSessionConnected.
    virtual void Dup(SOCKET Handle);
    // Ends sending (shutdown), then closes the handle as LingerOnOff and
    // LingerTimeout say: the defaults (on, 0 s) reset the connection at once and
    // drop bytes the platform still holds; wsLingerOff (or a timeout above 0)
    // closes gracefully in the background. Fires OnSessionClosed(0) once.
    virtual void Close();
    // Close from the message loop (posts WM_DELAYEDCLOSE).
    virtual void CloseDelayed();
    // Deletes the object from the message loop (posts WM_SOCKETFREE).
    virtual void FreeDelayed();
    // Abortive close: unsent bytes are dropped and the peer gets a reset (RST),
    // never an orderly end of stream, so it cannot take cut-short data for
    // complete. Fires OnSessionClosed(0) once.
    virtual void Abort();
    // Waits (pumping messages) until the send queue is handed to the platform.
    virtual void Flush();
    // Pumps messages, offering data, until the socket is closed.
    void WaitUntilClosed();
    void Shutdown(int How);
    void Pause();
    void Resume();

    // --- data ---
    // The byte count, 0 when the peer has closed, -1 on error (LastError set;
    // 10035 means nothing is waiting).
    int Receive(void* Buffer, int Size);
    // What is waiting (255 bytes at most when the count is unknown); "" when nothing.
    std::string ReceiveStr();
    int ReceiveFrom(void* Buffer, int Size, sockaddr_in& From, int& FromLen);
    // Queues Len bytes and returns Len (0 for none, -1 when not connected);
    // OnDataSent follows from the message loop once all is handed on.
    int Send(const void* Data, int Len);
    int SendStr(const std::string& S);
    // True when every byte given to Send has been handed to the platform.
    bool AllSent() const { return FSendQueueEmpty; }
    int SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len);
    int RcvdCount() { return GetRcvdCount(); }

    // --- name lookups ---
    void DnsLookup(const std::string& HostName);
    void ReverseDnsLookup(const std::string& HostAddr);
    void CancelDnsLookup();

    // --- addresses ---
    std::string GetPeerAddr();
    std::string GetPeerPort();
    int GetPeerName(sockaddr_in& Name, int& NameLen);
    std::string GetXAddr();
    std::string GetXPort();
    int GetSockName(sockaddr_in& Name, int& NameLen);

    // Applies LingerOnOff/LingerTimeout to the open handle.
    void ApplyLinger();

    // --- message pumping ---
    // Both handle every message waiting for the calling thread and return; a
    // worker thread waits on its sockets by calling one of them in its loop.
    void MessagePump();
    void DrainMessageQueue();

    // --- properties ---
    const std::string& Addr() const { return FAddrStr; }
    void SetAddr(const std::string& Value);
    const std::string& Port() const { return FPortStr; }
    void SetPort(const std::string& Value) { SetRemotePort(Value); }
    const std::string& Proto() const { return FProtoStr; }
    void SetProto(const std::string& Value);
    const std::string& LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(const std::string& Value);
    const std::string& LocalPort() const { return FLocalPortStr; }
    void SetLocalPort(const std::string& Value);
    TSocketSendFlags SendFlags();
    void SetSendFlags(TSocketSendFlags Value);
    // Size of each new block of the send queue; a size below 1 restores the
    // default of one segment. Every block goes to the platform in a send call
    // of its own, so a sender that hands over large blocks sets this to their
    // size: a 64 KiB block then costs one call instead of 45, and the peer
    // receives full segments instead of many small reads. Takes effect with
    // the next Send when nothing is queued, otherwise for the blocks after the
    // queued ones.
    int SendBlockSize() const { return FSendBlockSize; }
    void SetSendBlockSize(int Size);

    const std::string& DnsResult() const { return FDnsResult; }
    const std::vector<std::string>& DnsResultList() const { return FDnsResultList; }
    TSocketState State() const { return FState; }
    int64_t ReadCount() const { return FReadCount; }
    int LastError() const { return FLastError; }
    SOCKET SocketHandle() const { return FHSocket; }
    HWND WindowHandle() const { return FWindowHandle; }
    // Remote address (after Connect/Accept) or listening address (after Listen).
    const sockaddr_in& AddressRecord() const { return FSin; }

    // Plain properties (no checks on assignment). The linger fields take effect
    // at Connect, Dup or ApplyLinger, and return to on/0 at every close.
    bool MultiCast = false;
    std::string MultiCastAddrStr;
    int MultiCastIpTTL = 1;
    bool ReuseAddr = false;
    TAsyncSocketOptions ComponentOptions = 0;
    TSocketLingerOnOff LingerOnOff = wsLingerOn;
    int LingerTimeout = 0; // seconds

    // --- events ---
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TSessionClosed OnSessionClosed;
    TChangeState OnChangeState;
    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSendData OnSendData;
    TDnsLookupDone OnDnsLookupDone;
    TNotifyEvent OnError;
    TBgExceptionEvent OnBgException;

protected:
    // Watches whether the object survived a call into its owner's code.
    using TLifeWatch = std::weak_ptr<int>;
    TLifeWatch Watch() const { return FLifeToken; }
    static bool Gone(const TLifeWatch& W) { return W.expired(); }

    virtual void WndProc(TMessage& Msg);
    // Runs Fn so that no exception leaves the message handler (see
    // HandleBackGroundException).
    void RunGuarded(const std::function<void()>& Fn);
    void AllocateSocketHWnd();
    void DeallocateSocketHWnd();
    virtual void AssignDefaultValue();
    virtual void InternalClose(bool Shut, uint16_t Error);
    virtual void SetRemotePort(const std::string& Value);
    virtual int GetRcvdCount();
    virtual bool BindSocket();
    virtual int RealSend(const void* Data, int Len);
    virtual void RaiseOrReport(const std::string& Msg);
    virtual void HandleBackGroundException(std::exception& E);
    // Returns true exactly when a handler was assigned and called.
    virtual bool TriggerDataAvailable(uint16_t Error);
    virtual void TriggerSessionAvailable(uint16_t Error);
    virtual void TriggerSessionConnected(uint16_t Error);
    virtual void TriggerSessionClosed(uint16_t Error);
    virtual void TriggerDataSent(uint16_t Error);
    virtual void TriggerChangeState(TSocketState OldState, TSocketState NewState);
    virtual void TriggerDnsLookupDone(uint16_t Error);
    virtual void TriggerError();
    virtual int DoRecv(void* Buffer, int Size, int Flags);
    virtual int DoRecvFrom(void* Buffer, int Size, int Flags, sockaddr_in& From, int& FromLen);

    void SetState(TSocketState NewState);
    // True (after reporting Msg) unless the socket is closed.
    bool RefuseUnlessClosed(const char* Msg);
    // Reports the platform's last error for FunctionName (see the .cpp).
    void ReportSocketError(const std::string& FunctionName);
    // Resolves Proto, Port, Addr (and LocalPort for a connect) where needed;
    // false after a refusal "connect: ..." / "listen: ...".
    bool ResolveAddresses(const std::string& Operation, bool WithLocalPort);
    void ClearSendQueue();
    void QueueSendData(const char* Data, int Len);
    // Hands queued bytes to the platform; false when the object was destroyed
    // by a handler meanwhile.
    bool PumpSendQueue();
    void DrainReceive(uint16_t Error, TAsyncSocketOptions Options);
    int WaitingByteCount();
    static std::string DottedText(in_addr Address);

    SOCKET FHSocket = INVALID_SOCKET;
    sockaddr_in FSin{};
    int FAddrFormat = AF_INET;
    int FProtoNumber = 6;
    int FSocketType = 1;
    int FPortNum = 0;
    int FLocalPortNum = 0;
    bool FAddrAssigned = false;
    bool FAddrResolved = false;
    bool FPortAssigned = false;
    bool FPortResolved = false;
    bool FProtoAssigned = true;
    bool FProtoResolved = false;
    bool FLocalPortResolved = false;
    std::string FAddrStr;
    std::string FPortStr;
    std::string FProtoStr = "tcp";
    std::string FLocalAddr = "0.0.0.0";
    std::string FLocalPortStr = "0";
    int FLastError = 0;
    int64_t FReadCount = 0;

private:
    // The live-socket count, under the library's lock.
    static void SocketCreated();
    static void SocketDestroyed();
    static LPARAM WithGeneration(LPARAM LParam, uint32_t Generation);
    static uint32_t GenerationOf(LPARAM LParam);
    void HandleSocketEvent(TMessage& Msg);
    void HandleHostLookupDone(TMessage& Msg);
    void HandleAddrLookupDone(TMessage& Msg);
    void DispatchMessage(TMessage& Msg);
    void HandleConnectNotice(uint16_t Error, const TLifeWatch& Life);
    void HandleCloseNotice(uint16_t Error, const TLifeWatch& Life);
    bool StartSelect(long Mask, const char* FunctionName);
    bool SetOption(int Level, int Option, const void* Value, int Len, const char* FunctionName);
    bool OpenSocketHandle(const char* FunctionName);
    // Release a half-made handle, then report the platform's error / Msg.
    void FailOpen(const char* FunctionName);
    void FailOpenWith(const std::string& Msg);
    bool ReleaseHalfMade();
    bool ApplyConnectOptions();
    bool JoinMulticastGroup();
    bool StartListening();
    bool HandleSendFailure(int Error);
    // How handing one piece of data to the platform went.
    enum class TSendStep { Whole, Stopped, Gone };
    TSendStep SendPiece(const char* Data, int Len, TBuffer* Block, int* Taken = nullptr);
    bool NothingQueued();
    bool SendDirect(const char* Data, int Len, int& Done);
    void StartLookup(unsigned Msg, const std::string& Text, const std::function<HANDLE(char*, int)>& Start);
    void StopLookup();
    bool PrepareLookup(bool ValidName, const char* Refusal);
    const hostent* TakeLookupAnswer(const TMessage& Msg, uint16_t& Error);
    std::string PeerText(const char* FunctionName, bool WantPort);
    std::string LocalText(bool WantPort);

    std::shared_ptr<int> FLifeToken = std::make_shared<int>(0);
    HWND FWindowHandle{};
    TSocketState FState = wsClosed;
    // The payload of one Ethernet segment.
    static constexpr int DefaultSendBlockSize = 1460;
    std::deque<std::unique_ptr<TBuffer>> FSendQueue;
    int FSendBlockSize = DefaultSendBlockSize;
    bool FSendQueueEmpty = true;
    bool FPaused = false;
    bool FClosedReported = false;
    bool FDestroying = false;
    // Numbers each handle this object opens or adopts; messages the socket
    // posts to itself carry it, so a notice meant for an earlier connection is
    // never taken for the current one (descriptor numbers are reused at once).
    uint32_t FGeneration = 0;
    // The generation for which a notice that the send queue emptied is posted
    // and not yet handled; 0 when none is.
    uint32_t FDataSentPosted = 0;
    // Bytes taken from the platform by recv; the receive loop stops when a pass
    // took nothing.
    int64_t FRecvTotal = 0;
    long FSelectMask = 0;
    int FSendFlags = 0;
    SOCKET FAcceptedHandle = INVALID_SOCKET;
    std::string FDnsResult;
    std::vector<std::string> FDnsResultList;
    HANDLE FLookupHandle{};
    alignas(hostent) std::array<char, MAXGETHOSTSTRUCT> FLookupBuffer{};
};

// ---------------------------------------------------------------------------
// TCustomSocksSocket: reaching the destination through a SOCKS 4, 4A or 5 server
// ---------------------------------------------------------------------------

enum TSocksAuthentication : uint8_t { socksNoAuthentication, socksAuthenticateUsercode };
enum TSocksAuthState : uint8_t { socksAuthStart, socksAuthSuccess, socksAuthFailure, socksAuthNotRequired };

using TSocksErrorEvent = std::function<void(TObject* Sender, int Error, const std::string& Msg)>;
using TSocksAuthStateEvent = std::function<void(TObject* Sender, TSocksAuthState AuthState)>;

// Error codes of the SOCKS layer (passed to OnSocksError and OnSessionConnected).
constexpr int socksProtocolError = 20001;
constexpr int socksVersionError = 20002;
constexpr int socksAuthMethodError = 20003;
constexpr int socksGeneralFailure = 20004;
constexpr int socksConnectionNotAllowed = 20005;
constexpr int socksNetworkUnreachable = 20006;
constexpr int socksHostUnreachable = 20007;
constexpr int socksConnectionRefused = 20008;
constexpr int socksTtlExpired = 20009;
constexpr int socksUnknownCommand = 20010;
constexpr int socksUnknownAddressType = 20011;
constexpr int socksUnassignedError = 20012;
constexpr int socksAuthenticationFailed = 20015;
constexpr int socksRejectedOrFailed = 20016;

class TCustomSocksSocket : public TCustomAsyncSocket
{
public:
    TCustomSocksSocket();

    void Connect() override;
    void Listen() override;

    const std::string& SocksServer() const { return FSocksServer; }
    void SetSocksServer(const std::string& Value);
    const std::string& SocksPort() const { return FSocksPort; }
    void SetSocksPort(const std::string& Value);
    const std::string& SocksLevel() const { return FSocksLevel; }
    void SetSocksLevel(const std::string& Value);
    // Address and port the server bound for us (from the SOCKS 5 reply).
    const std::string& ReplyAddr() const { return FReplyAddr; }
    const std::string& ReplyPort() const { return FReplyPort; }
    // 0 data, 1 method negotiation, 2 authentication, 3 connect request.
    int SocksState() const { return FSocksState; }

    // At most 255 bytes each (the protocol's length byte); Connect refuses longer.
    std::string SocksUsercode;
    std::string SocksPassword;
    TSocksAuthentication SocksAuthentication = socksNoAuthentication;

    TSocksErrorEvent OnSocksError;
    TSessionConnected OnSocksConnected;
    TSocksAuthStateEvent OnSocksAuthState;

protected:
    virtual void TriggerSocksConnected(uint16_t Error);
    virtual void TriggerSocksError(int Error, const std::string& Msg);
    virtual void TriggerSocksAuthState(TSocksAuthState AuthState);
    void AssignDefaultValue() override;
    int GetRcvdCount() override;
    bool TriggerDataAvailable(uint16_t Error) override;
    void TriggerSessionConnected(uint16_t Error) override;
    void TriggerSessionClosed(uint16_t Error) override;
    // The owner hears nothing of the negotiation's own sends.
    void TriggerDataSent(uint16_t Error) override;
    int DoRecv(void* Buffer, int Size, int Flags) override;
    bool SocksNegotiating() const { return FSocksState != 0; }

private:
    static constexpr int ReplyBufferSize = 128;
    void ResetSocks();
    bool PrepareSocksConnect();
    void SocksFail(int Code, const std::string& Text);
    void SendMethodRequest();
    void SendAuthentication();
    void SendConnectRequest();
    // Fail the negotiation (false) on a wrong version byte / a reply that holds
    // more than Length bytes where nothing may follow it.
    bool VersionIs(int Version);
    bool FitsIn(int Length);
    // Each looks at the reply bytes held so far and acts once it is complete.
    void HandleMethodReply();
    void HandleAuthReply();
    void HandleConnectReply();
    void HandleConnectReply5();
    void HandleConnectReply4();
    void SocksSucceeded(int ReplyLength);
    bool IsLevel5() const { return FSocksLevel == "5"; }

    int FSocksState = 0;
    std::string FSocksServer;
    std::string FSocksPort;
    std::string FSocksLevel = "5";
    bool FSocksServerAssigned = false;
    uint8_t FSocksMethod = 0;
    uint32_t FSocks4Addr = 0; // destination of a level 4 request, network order
    std::string FReplyAddr;
    std::string FReplyPort;
    std::array<unsigned char, ReplyBufferSize> FReplyBuffer{};
    int FReplyCount = 0;
    int FLeftoverCount = 0;
    int FLeftoverPos = 0;
};

// ---------------------------------------------------------------------------
// TCustomLineSocket: optional line mode; TCustomSyncSocket: blocking waits
// ---------------------------------------------------------------------------

using TLineLimitEvent = std::function<void(TObject* Sender, int RcvdLength, bool& ClearData)>;

class TCustomLineSocket : public TCustomSocksSocket
{
public:
    TCustomLineSocket();

    bool LineMode() const { return FLineMode; }
    void SetLineMode(bool Value);
    // Length of the line being delivered, marker included; 0 when none.
    int LineLength() const { return FLineLength; }
    bool LineReceivedFlag() const { return FLineReceivedFlag; }
    // Bytes held for line mode that were not delivered yet.
    int ReceivedCount() const { return static_cast<int>(FReceiveBuffer.size()); }

    std::string LineEnd = "\r\n";
    int LineLimit = 65536;
    bool LineEcho = false;
    bool LineEdit = false;
    TLineLimitEvent OnLineLimitExceeded;

protected:
    virtual void TriggerLineLimitExceeded(int RcvdLength, bool& ClearData);
    // Applies backspace and TAB to the NewLen bytes just appended to the buffer.
    virtual void EditLine(int& NewLen);
    void WndProc(TMessage& Msg) override;
    int GetRcvdCount() override;
    bool TriggerDataAvailable(uint16_t Error) override;
    void TriggerSessionClosed(uint16_t Error) override;
    int DoRecv(void* Buffer, int Size, int Flags) override;

    bool FLineReceivedFlag = false;

private:
    bool LineModeActive() const;
    // Each returns false when a handler destroyed the socket.
    bool DeliverLines(std::size_t SearchFrom, const TLifeWatch& Life);
    bool DeliverHeldLine(std::size_t Length, const TLifeWatch& Life);
    bool OfferHeldBytes(const TLifeWatch& Life);
    void CheckLineLimit(const TLifeWatch& Life);
    void HandleLineDataPending();
    int CopyHeld(void* Buffer, int Size, std::size_t Available);

    std::string FReceiveBuffer;
    bool FLineMode = false;
    int FLineLength = 0;
    bool FLineClearData = false;
};

class TCustomSyncSocket : public TCustomLineSocket
{
public:
    // Runs Proc (when given) after clearing Done, then WaitForFlag(Done).
    virtual int RunAndWait(const std::function<void()>& Proc, bool& Done);
    // Pumps this thread's messages until Done is set (0), WaitTimeout passes,
    // or the application or the socket's message loop ends (both 12001).
    virtual int WaitForFlag(bool& Done);

    // Milliseconds; 0 waits without limit.
    int WaitTimeout = 0;
};

class TAsyncSocket : public TCustomSyncSocket
{
};

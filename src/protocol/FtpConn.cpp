#include "protocol/FtpConn.h"

#include "protocol/AsyncSocket.h"
#include "protocol/XferThrottle.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Control-connection bytes read per data event.
constexpr int ControlReadSize = 4096;
// A reply line longer than this is hostile or broken: the request fails.
constexpr std::size_t MaxReplyLine = 64 * 1024;
// Bytes moved per read from the data connection and per block sent. Each
// block costs a progress report and, when sending, a trip through the message
// loop; 64 KiB blocks keep loopback transfers near the speed of the disk
// (4096-byte reads and 1460-byte blocks held uploads to under half of it),
// and still give a throttle a dozen reports a second at 1 MB/s. The data
// socket queues whole blocks of this size too (see the constructor).
constexpr int DataReadSize = 65536;
constexpr int DataSendSize = 65536;
// A request accepts at most 15 reply codes; callers that pass more are cut there.
constexpr std::size_t MaxAcceptedCodes = 15;
constexpr UINT_PTR TimeoutTimerId = 1;

const char* const AbortedText = "426 Operation aborted.";
const char* const TimeoutText = "426 Timeout";

uint32_t Ticks()
{
    return GetTickCount();
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

// The reply code of a line that starts with three digits, else 0.
int ReplyCodeOf(const std::string& Line)
{
    if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2]))
        return 0;
    return (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
}

// The character after the code: ' ' for the end of the line.
char ReplySeparator(const std::string& Line)
{
    return Line.size() > 3 ? Line[3] : ' ';
}

// The signed 64-bit number after the reply code (blanks skipped); 0 when none.
int64_t NumberAfterCode(const std::string& Line)
{
    std::size_t I = std::min<std::size_t>(3, Line.size());
    while (I < Line.size() && (Line[I] == ' ' || Line[I] == '\t'))
        ++I;
    bool Negative = false;
    if (I < Line.size() && (Line[I] == '+' || Line[I] == '-'))
        Negative = Line[I++] == '-';
    int64_t Value = 0;
    for (; I < Line.size() && IsDigit(Line[I]); ++I) {
        if (Value > (std::numeric_limits<int64_t>::max() - 9) / 10)
            return Negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        Value = Value * 10 + (Line[I] - '0');
    }
    return Negative ? -Value : Value;
}

// The folder between the first pair of double quotes after the code, a
// doubled quote standing for one; empty when the text does not start with one.
std::string QuotedAfterCode(const std::string& Line)
{
    std::size_t I = std::min<std::size_t>(3, Line.size());
    while (I < Line.size() && Line[I] == ' ')
        ++I;
    if (I >= Line.size() || Line[I] != '"')
        return std::string();
    std::string Result;
    for (++I; I < Line.size(); ++I) {
        if (Line[I] != '"') {
            Result += Line[I];
        } else if (I + 1 < Line.size() && Line[I + 1] == '"') {
            Result += '"';
            ++I;
        } else {
            break;
        }
    }
    return Result;
}

// Reads a decimal number of at most three digits in 0..255 at Pos.
bool ReadByteNumber(const std::string& Text, std::size_t& Pos, int& Value)
{
    std::size_t Start = Pos;
    Value = 0;
    while (Pos < Text.size() && IsDigit(Text[Pos]) && Pos - Start < 4)
        Value = Value * 10 + (Text[Pos++] - '0');
    return Pos > Start && Pos - Start <= 3 && Value <= 255;
}

// The six numbers of a 227 reply, with or without parentheses. Each must be
// 0..255 and the port must not be 0.
bool ParsePasvReply(const std::string& Line, std::string& Address, uint16_t& PortNumber)
{
    std::size_t Pos = Line.find('(');
    Pos = Pos == std::string::npos ? Line.find_first_of("0123456789", std::min<std::size_t>(3, Line.size()))
                                   : Pos + 1;
    if (Pos == std::string::npos)
        return false;
    int N[6];
    for (int I = 0; I < 6; ++I) {
        if (I > 0 && (Pos >= Line.size() || Line[Pos++] != ','))
            return false;
        if (!ReadByteNumber(Line, Pos, N[I]))
            return false;
    }
    Address = Format("%d.%d.%d.%d", N[0], N[1], N[2], N[3]);
    PortNumber = static_cast<uint16_t>(N[4] * 256 + N[5]);
    return PortNumber != 0;
}

std::string ExceptionClassName(const std::exception& E)
{
    if (dynamic_cast<const ESocketException*>(&E))
        return "ESocketException";
    if (dynamic_cast<const FtpException*>(&E))
        return "FtpException";
    if (dynamic_cast<const EStreamError*>(&E))
        return "EStreamError";
    return "Exception";
}

std::string SocketFailureText(const std::string& Prefix, int Error)
{
    return Prefix + SocketErrorText(Error) + " (Winsock error #" + IntToStr(Error) + ")";
}

// The address of a socket's peer in network order; 0 when unknown.
uint32_t PeerAddressOf(SOCKET Handle)
{
    sockaddr_in Peer{};
    int Len = sizeof(Peer);
    if (winsock::getpeername(Handle, reinterpret_cast<sockaddr*>(&Peer), &Len) != 0)
        return 0;
    return Peer.sin_addr.s_addr;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

TCustomFtpConn::TCustomFtpConn()
{
    FWindow = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    FControlSocket = new TAsyncSocket;
    FDataSocket = new TAsyncSocket;
    // A socket hands each queued block to the platform in one send call. With
    // its default one-segment blocks every block of an upload took 45 calls,
    // and the server, woken for each small segment, made seven times as many
    // reads and file writes as for whole blocks; on loopback both ends share
    // the processors, and that cost up to a third of the upload speed.
    FDataSocket->SetSendBlockSize(DataSendSize);
    FDataBuffer.resize(std::max(DataReadSize, DataSendSize));
    FControlSocket->OnDnsLookupDone = [this](TObject*, uint16_t E) { ControlDnsLookupDone(E); };
    FControlSocket->OnSessionConnected = [this](TObject*, uint16_t E) { ControlSessionConnected(E); };
    FControlSocket->OnDataAvailable = [this](TObject*, uint16_t E) { ControlDataAvailable(E); };
    FControlSocket->OnSessionClosed = [this](TObject*, uint16_t E) { ControlSessionClosed(E); };
}

TCustomFtpConn::~TCustomFtpConn()
{
    StopTimer();
    DeallocateHWnd(FWindow);
    SetLocalStream(nullptr);
    for (TAsyncSocket* Socket : {FDataSocket, FControlSocket}) {
        Socket->OnSessionClosed = nullptr;
        Socket->OnDataAvailable = nullptr;
        Socket->OnDnsLookupDone = nullptr;
        Socket->OnSessionConnected = nullptr;
        delete Socket;
    }
}

void TCustomFtpConn::SetLocalFileName(const std::string& Name)
{
    FLocalFileName = Name;
    if (!Name.empty() && FStreamGiven) {
        FLocalStream = nullptr;
        FStreamGiven = false;
    }
}

void TCustomFtpConn::SetLocalStream(TStream* Stream)
{
    DestroyLocalStream();
    FLocalStream = Stream;
    FStreamGiven = Stream != nullptr;
    if (Stream)
        FLocalFileName.clear();
}

bool TCustomFtpConn::Connected() const
{
    return FControlSocket->State() != wsClosed;
}

void TCustomFtpConn::SetState(TFtpState Value)
{
    if (FState == Value)
        return;
    FState = Value;
    if (OnStateChange)
        OnStateChange(this);
}

void TCustomFtpConn::SetErrorMessage()
{
    if (ErrorMessage.empty())
        ErrorMessage = LastResponse;
}

void TCustomFtpConn::RaiseError(const std::string& Msg)
{
    ++FRefusals;
    FLastRefusal = Msg;
    if (!OnError)
        throw FtpException(Msg);
    std::string Text = Msg;
    OnError(this, Text);
}

bool TCustomFtpConn::CheckReady()
{
    if (FState == ftpReady || FState == ftpInternalReady)
        return true;
    RaiseError("FTP component not ready");
    return false;
}

// A command or argument with a line break would let a file name send
// commands of its own.
bool TCustomFtpConn::CheckCommandText(const std::string& Text)
{
    if (Text.find_first_of("\r\n") == std::string::npos)
        return true;
    RaiseError("Command contains a line break");
    return false;
}

void TCustomFtpConn::TriggerDisplay(const std::string& Msg)
{
    if (!OnDisplay)
        return;
    std::string Text = Msg;
    OnDisplay(this, Text);
}

void TCustomFtpConn::TriggerReadyToTransmit(bool& Cancel)
{
    if (OnReadyToTransmit)
        OnReadyToTransmit(this, Cancel);
}

void TCustomFtpConn::TriggerControlConnected(uint16_t) {}

void TCustomFtpConn::TransferStatistics() {}

void TCustomFtpConn::HandleBackGroundException(std::exception& E)
{
    bool CanClose = true;
    if (!OnBgException)
        return;
    try {
        OnBgException(this, E, CanClose);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------
// Request engine
// ---------------------------------------------------------------------------

// A new request (or the first step of a sequence) gets its own serial number;
// the steps of a sequence share the sequence's.
void TCustomFtpConn::StartRequest(TFtpRequest RqType)
{
    if (!FHighLevelFlag) {
        FRequestCode = RqType;
        ++FRequestId;
    }
    FRequestDoneFlag = false;
    RequestResult = 0;
    PushDeadline();
    ArmTimer(int64_t(Timeout) * 1000);
}

void TCustomFtpConn::ExecAsync(TFtpRequest RqType, const std::string& Cmd,
                               const std::vector<int>& OkResponses, std::function<void()> Done)
{
    if (CanExec(Cmd))
        StartExec(RqType, Cmd, OkResponses, std::move(Done));
}

bool TCustomFtpConn::Exec(TFtpCommandKind Kind, TFtpRequest RqType, const std::string& Cmd,
                          const std::vector<int>& OkResponses, std::function<void()> Done)
{
    if (!CanExec(Cmd))
        return false;
    FCommandKind = Kind;
    StartExec(RqType, Cmd, OkResponses, std::move(Done));
    return true;
}

bool TCustomFtpConn::CanExec(const std::string& Cmd)
{
    if (!CheckCommandText(Cmd))
        return false;
    if (!IsUrgent(Cmd) && !CheckReady())
        return false;
    if (Connected())
        return true;
    RaiseError("FTP component not connected");
    return false;
}

bool TCustomFtpConn::IsUrgent(const std::string& Cmd)
{
    return Cmd == "ABOR" || Cmd == "STAT" || Cmd == "QUIT";
}

void TCustomFtpConn::StartExec(TFtpRequest RqType, const std::string& Cmd,
                               const std::vector<int>& OkResponses, std::function<void()> Done)
{
    // ABOR, STAT and QUIT may cut in: the request they replace ends first, so
    // its caller hears of it under its own serial number.
    if (IsUrgent(Cmd) && RequestPending())
        FailRequest(426, AbortedText);
    StartRequest(RqType);
    FAcceptedCodes.assign(OkResponses.begin(),
                          OkResponses.begin() + std::min(OkResponses.size(), MaxAcceptedCodes));
    FNextHandler = [this] { NextExecAsync(); };
    FDoneHandler = std::move(Done);
    ErrorMessage.clear();
    SetState(ftpWaitingResponse);
    SendCommand(Cmd);
}

void TCustomFtpConn::SendCommand(std::string Cmd)
{
    if (OnCommand)
        OnCommand(this, Cmd);
    TriggerDisplay("> " + Cmd);
    if (FControlSocket->State() == wsConnected)
        FControlSocket->SendStr(Cmd + "\r\n");
}

bool TCustomFtpConn::IsAccepted(int Code) const
{
    if (FAcceptedCodes.empty())
        return Code < 500;
    return std::find(FAcceptedCodes.begin(), FAcceptedCodes.end(), Code) != FAcceptedCodes.end();
}

// The final reply of a single command.
void TCustomFtpConn::NextExecAsync()
{
    if (IsAccepted(StatusCode)) {
        RequestResult = 0;
    } else {
        RequestResult = StatusCode;
        SetErrorMessage();
    }
    if (FPassive && StatusCode == 227)
        FPasvResponse = LastResponse;
    if (RequestResult == 0)
        ParseResultData();
    if (FDoneHandler) {
        auto Done = std::move(FDoneHandler);
        FDoneHandler = nullptr;
        Done();
        return;
    }
    TriggerRequestDone(RequestResult);
}

void TCustomFtpConn::ParseResultData()
{
    switch (FCommandKind) {
    case fcSizeStep:
        SizeResult = NumberAfterCode(LastResponse);
        break;
    case fcCwdStep:
    case fcMkdStep:
    case fcPwdStep:
    case fcCDupStep:
        DirResult = QuotedAfterCode(LastResponse);
        break;
    default:
        break;
    }
}

void TCustomFtpConn::FailRequest(int Code, const std::string& Text, int Error)
{
    LastResponse = Text;
    StatusCode = Code;
    SetErrorMessage();
    RequestResult = Code;
    FNextRequest = nullptr;
    TriggerRequestDone(Error);
}

void TCustomFtpConn::TriggerRequestDone(int Error)
{
    if (FRequestDoneFlag)
        return;
    FRequestDoneFlag = true;
    if (Error == 0 && FNextRequest) {
        if (FState != ftpAbort)
            SetState(ftpInternalReady);
        auto Next = FNextRequest;
        Next();
        return;
    }
    EndRequest(Error);
}

void TCustomFtpConn::EndRequest(int Error)
{
    StopTimer();
    SetState(ftpReady);
    CloseDataSocket();
    DestroyLocalStream();
    if (FHighLevelFlag && FStatusCodeSave >= 0) {
        LastResponse = FLastResponseSave;
        StatusCode = FStatusCodeSave;
    }
    FHighLevelFlag = false;
    FNextRequest = nullptr;
    FNextHandler = nullptr;
    FStepSet = 0;
    ResumeAt = 0;
    RequestResult = Error;
    FEndedRequestId = FRequestId;
    const LPARAM Packed = (LPARAM(FRequestCode) << 16) | LPARAM(Error & 0xFFFF);
    PostMessage(FWindow, WM_FTPREQUESTDONE, FRequestId, Packed);
}

void TCustomFtpConn::WndProc(TMessage& Msg)
{
    try {
        switch (Msg.Msg) {
        case WM_FTPREQUESTDONE:
            HandleRequestDoneMessage(Msg);
            break;
        case WM_FTPSENDDATA:
            HandleSendDataMessage(Msg);
            break;
        case WM_FTPABORTREQUEST:
            if (FAbortRequested.load())
                AbortAsync();
            break;
        case WM_TIMER:
            if (Msg.WParam == TimeoutTimerId)
                CheckTimeout();
            break;
        default:
            break;
        }
    } catch (std::exception& E) {
        HandleBackGroundException(E);
    }
}

void TCustomFtpConn::HandleRequestDoneMessage(const TMessage& Msg)
{
    const auto Id = static_cast<uint32_t>(Msg.WParam);
    const auto Code = static_cast<TFtpRequest>((Msg.LParam >> 16) & 0xFF);
    const auto Error = static_cast<uint16_t>(Msg.LParam & 0xFFFF);
    FDoneRequestId = Id;
    // The waiter learns of the end after the event's handler has run, so a
    // blocking caller sees what the handler did (a listing parsed, ...).
    struct MarkWaiters
    {
        TCustomFtpConn* Self;
        uint32_t Id;
        uint16_t Error;
        ~MarkWaiters()
        {
            for (TWaiterHook* W = Self->FWaiters; W; W = W->Next)
                if (W->Id == Id) {
                    W->Done = true;
                    W->Error = Error;
                }
        }
    } Mark{this, Id, Error};
    if (OnRequestDone)
        OnRequestDone(this, Code, Error);
}

void TCustomFtpConn::AddWaiter(TWaiterHook& Waiter)
{
    Waiter.Next = FWaiters;
    FWaiters = &Waiter;
}

void TCustomFtpConn::RemoveWaiter(TWaiterHook& Waiter)
{
    for (TWaiterHook** P = &FWaiters; *P; P = &(*P)->Next)
        if (*P == &Waiter) {
            *P = Waiter.Next;
            return;
        }
}

// ---------------------------------------------------------------------------
// Time-out: a request that hears nothing for Timeout seconds ends
// ---------------------------------------------------------------------------

void TCustomFtpConn::PushDeadline()
{
    if (Timeout <= 0) {
        FWaitDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
        return;
    }
    FDeadline = Ticks() + uint32_t(Timeout) * 1000u;
    FWaitDeadline = QDeadlineTimer(int64_t(Timeout) * 1000);
}

void TCustomFtpConn::ArmTimer(int64_t Ms)
{
    if (Timeout <= 0) {
        StopTimer();
        return;
    }
    SetTimer(FWindow, TimeoutTimerId, static_cast<UINT>(std::clamp<int64_t>(Ms, 10, 24LL * 3600 * 1000)));
    FTimerArmed = true;
}

void TCustomFtpConn::StopTimer()
{
    if (!FTimerArmed)
        return;
    KillTimer(FWindow, TimeoutTimerId);
    FTimerArmed = false;
}

// Runs on the timer and after a blocking wait passed its deadline; the
// deadline may have moved since the timer was set.
void TCustomFtpConn::CheckTimeout()
{
    if (!RequestPending() || Timeout <= 0) {
        StopTimer();
        return;
    }
    const auto Left = static_cast<int32_t>(FDeadline - Ticks());
    if (Left > 0) {
        ArmTimer(Left);
        return;
    }
    AbortWith(FtpTimeoutCode, TimeoutText);
}

// ---------------------------------------------------------------------------
// Abort
// ---------------------------------------------------------------------------

void TCustomFtpConn::AbortAsync()
{
    AbortWith(426, AbortedText);
}

void TCustomFtpConn::AbortWith(int Code, const std::string& Text)
{
    const bool WasLookup = FState == ftpDnsLookup;
    const bool Pending = RequestPending();
    SetState(ftpAbort);
    if (Pending) {
        LastResponse = Text;
        ErrorMessage = Text;
        StatusCode = Code;
        RequestResult = Code;
        FNextRequest = nullptr;
    }
    if (WasLookup)
        FControlSocket->CancelDnsLookup();
    CloseDataSocket();
    DestroyLocalStream();
    if (FControlSocket->State() != wsClosed)
        FControlSocket->Close(); // ends a pending request through ControlSessionClosed
    FConnected = false;
    if (RequestPending())
        TriggerRequestDone(Code);
    SetState(ftpReady);
}

void TCustomFtpConn::RequestAbort()
{
    FAbortRequested.store(true);
    {
        std::lock_guard<std::mutex> Guard(FThrottleLock);
        if (FAbortThrottle)
            FAbortThrottle->Abort();
    }
    PostMessage(FWindow, WM_FTPABORTREQUEST, 0, 0);
}

void TCustomFtpConn::SetAbortThrottle(TSMThrottle* Throttle)
{
    std::lock_guard<std::mutex> Guard(FThrottleLock);
    FAbortThrottle = Throttle;
}

// ---------------------------------------------------------------------------
// Control connection
// ---------------------------------------------------------------------------

void TCustomFtpConn::OpenAsync()
{
    if (!CheckReady())
        return;
    if (Connected()) {
        RaiseError("FTP component already connected");
        return;
    }
    FAbortRequested.store(false);
    FCommandKind = fcOpenStep;
    StartRequest(frOpen);
    FRcvBuf.clear();
    FMultiLineCode = 0;
    DnsResult.clear();
    ErrorMessage.clear();
    SetState(ftpDnsLookup);
    try {
        FControlSocket->DnsLookup(HostName);
    } catch (std::exception& E) {
        FailRequest(500, "500 " + ExceptionClassName(E) + ": " + E.what());
    }
}

void TCustomFtpConn::ControlDnsLookupDone(uint16_t Error)
{
    if (FState != ftpDnsLookup || !RequestPending())
        return; // cancelled by an abort
    if (Error != 0) {
        FailRequest(500, SocketFailureText("500 ", Error), Error);
        return;
    }
    DnsResult = FControlSocket->DnsResult();
    SetState(ftpWaitingBanner);
    try {
        FControlSocket->SetAddr(DnsResult);
        FControlSocket->SetLocalAddr(LocalAddr);
        FControlSocket->SetProto("tcp");
        FControlSocket->SetPort(Port);
        FControlSocket->Connect();
    } catch (std::exception& E) {
        FailRequest(500, "500 " + ExceptionClassName(E) + ": " + E.what());
    }
}

void TCustomFtpConn::ControlSessionConnected(uint16_t Error)
{
    if (Error != 0) {
        FailRequest(500, SocketFailureText("500 ", Error), Error);
        if (FControlSocket->State() != wsClosed)
            FControlSocket->Close();
        SetState(ftpReady);
        return;
    }
    FConnected = true;
    PushDeadline();
    TriggerControlConnected(Error);
}

void TCustomFtpConn::ControlSessionClosed(uint16_t Error)
{
    if (FConnected) {
        FConnected = false;
        if (FState != ftpAbort)
            SetState(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(this, Error);
    }
    if (FState != ftpAbort)
        SetState(ftpInternalReady);
    FRcvBuf.clear();
    FMultiLineCode = 0;
    if (Error != 0) {
        LastResponse = SocketFailureText("500 Control connection closed. ", Error);
        StatusCode = RequestResult = 500;
        SetErrorMessage();
    } else if (RequestPending() && RequestResult == 0 && FCommandKind != fcQuitStep) {
        // A request whose final reply never came has failed, whatever it was.
        LastResponse = "500 Control connection closed.";
        StatusCode = RequestResult = 500;
        SetErrorMessage();
    }
    if (RequestResult != 0)
        FNextRequest = nullptr;
    TriggerRequestDone(RequestResult);
}

void TCustomFtpConn::ControlDataAvailable(uint16_t)
{
    char Buffer[ControlReadSize];
    const int Count = FControlSocket->Receive(Buffer, sizeof(Buffer));
    if (Count == 0) {
        FControlSocket->Close();
        return;
    }
    if (Count < 0)
        return;
    PushDeadline();
    FRcvBuf.append(Buffer, Count);
    std::size_t End;
    while ((End = FRcvBuf.find('\n')) != std::string::npos) {
        std::string Line = FRcvBuf.substr(0, End);
        FRcvBuf.erase(0, End + 1);
        while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n'))
            Line.pop_back();
        LastResponse = Line;
        if (OnResponse)
            OnResponse(this);
        HandleReplyLine();
        if (FControlSocket->State() == wsClosed)
            return;
    }
    if (FRcvBuf.size() > MaxReplyLine) {
        FRcvBuf.clear();
        if (RequestPending())
            FailRequest(500, "500 Reply line too long");
        FControlSocket->Close();
    }
}

// RFC 959 framing: "NNN text" is a reply; "NNN-text" opens a multi-line reply
// that only "NNN text" with the same code ends; other lines are text.
void TCustomFtpConn::HandleReplyLine()
{
    TriggerDisplay("< " + LastResponse);
    const int Code = ReplyCodeOf(LastResponse);
    const char Sep = ReplySeparator(LastResponse);
    bool Final = false;
    if (FMultiLineCode != 0) {
        Final = Code == FMultiLineCode && Sep == ' ';
    } else if (Code != 0 && Sep == '-') {
        FMultiLineCode = Code;
    } else {
        Final = Code != 0 && Sep == ' ';
    }
    if (!Final)
        return;
    FMultiLineCode = 0;
    if (FState == ftpWaitingBanner) {
        HandleBannerReply(Code);
        return;
    }
    if (FState != ftpWaitingResponse)
        return;
    StatusCode = Code;
    if (!FNextHandler) {
        RaiseError("Program error: FNext is nil");
        return;
    }
    auto Handler = FNextHandler;
    Handler();
}

void TCustomFtpConn::HandleBannerReply(int Code)
{
    if (Code >= 100 && Code < 200)
        return; // "120 ready in n minutes": the greeting is still to come
    StatusCode = Code;
    if (Code != 220) {
        SetErrorMessage();
        RequestResult = Code;
        FControlSocket->Close(); // the close ends the request with the code
        return;
    }
    SetState(ftpConnected);
    if (OnSessionConnected)
        OnSessionConnected(this, 0);
    TriggerRequestDone(0);
}

// ---------------------------------------------------------------------------
// Single-command requests
// ---------------------------------------------------------------------------

void TCustomFtpConn::UserAsync()
{
    if (UserName.empty())
        RaiseError("UserName emtpy");
    else
        Exec(fcUserStep, frUser, "USER " + UserName, {331, 230});
}

void TCustomFtpConn::PassAsync()
{
    if (Password.empty())
        RaiseError("Password emtpy");
    else
        Exec(fcPassStep, frPass, "PASS " + Password, {230});
}

void TCustomFtpConn::CwdAsync()
{
    if (HostDirName.empty())
        RaiseError("HostDirName emtpy");
    else
        Exec(fcCwdStep, frCwd, "CWD " + HostDirName, {200, 250, 257});
}

void TCustomFtpConn::CDupAsync()
{
    Exec(fcCDupStep, frCDup, "CDUP", {250, 257});
}

void TCustomFtpConn::PwdAsync()
{
    Exec(fcPwdStep, frPwd, "PWD", {250, 257});
}

void TCustomFtpConn::SizeAsync()
{
    if (Exec(fcSizeStep, frSize, "SIZE " + HostFileName, {213}))
        SizeResult = 0;
}

void TCustomFtpConn::MkdAsync()
{
    Exec(fcMkdStep, frMkd, "MKD " + HostFileName, {250, 257});
}

void TCustomFtpConn::RmdAsync()
{
    Exec(fcRmdStep, frRmd, "RMD " + HostFileName, {250, 257});
}

void TCustomFtpConn::DeleAsync()
{
    Exec(fcDeleStep, frDele, "DELE " + HostFileName, {250, 257});
}

void TCustomFtpConn::RenFromAsync()
{
    Exec(fcRenFromStep, frRenFrom, "RNFR " + HostFileName, {350});
}

void TCustomFtpConn::RenToAsync()
{
    Exec(fcRenToStep, frRenTo, "RNTO " + FLocalFileName, {200, 250, 257});
}

void TCustomFtpConn::SystAsync()
{
    Exec(fcSystStep, frSyst, "SYST", {215});
}

void TCustomFtpConn::QuitAsync()
{
    if (CanExec("QUIT")) {
        DestroyLocalStream();
        FCommandKind = fcQuitStep;
        StartExec(frQuit, "QUIT", {221}, [this] { FControlSocket->Close(); });
    }
}

void TCustomFtpConn::AborAsync()
{
    Exec(fcAborStep, frAbor, "ABOR", {});
}

void TCustomFtpConn::QuoteAsync()
{
    Exec(fcQuoteStep, frQuote, FLocalFileName, {});
}

void TCustomFtpConn::TypeSetAsync()
{
    Exec(fcTypeSetStep, frTypeSet, std::string("TYPE ") + TypeChar, {200});
}

void TCustomFtpConn::TypeBinaryAsync()
{
    TypeChar = 'I';
    TypeSetAsync();
}

void TCustomFtpConn::TypeAsciiAsync()
{
    TypeChar = 'A';
    TypeSetAsync();
}

void TCustomFtpConn::RestAsync()
{
    if (ResumeAt >= 0) {
        Exec(fcRestStep, frRest, "REST " + IntToStr(ResumeAt),
             ResumeAt > 0 ? std::vector<int>{350} : std::vector<int>{});
        return;
    }
    if (!CheckReady())
        return;
    FCommandKind = fcRestStep;
    StartRequest(frRest);
    TriggerRequestDone(0);
}

// ---------------------------------------------------------------------------
// High-level requests: fixed step sequences with one completion
// ---------------------------------------------------------------------------

namespace {

// The order in which the sequencer takes the steps of a set.
constexpr TFtpCommandKind StepOrder[] = {
    fcOpenStep,    fcUserStep,  fcPassStep, fcCwdStep,  fcCDupStep, fcTypeSetStep, fcPortStep,  fcRestStep,
    fcRetrStep,    fcStorStep,  fcAppeStep, fcListStep, fcNlstStep, fcSystStep,    fcMkdStep,   fcRmdStep,
    fcRenFromStep, fcRenToStep, fcSizeStep, fcDeleStep, fcPwdStep,  fcAborStep,    fcQuoteStep, fcQuitStep};

constexpr TFtpStepSet Steps(std::initializer_list<TFtpCommandKind> Kinds)
{
    TFtpStepSet Set = 0;
    for (TFtpCommandKind K : Kinds)
        Set |= StepBit(K);
    return Set;
}

constexpr TFtpStepSet LoginSteps = Steps({fcOpenStep, fcUserStep, fcPassStep});
constexpr TFtpStepSet SessionSteps = LoginSteps | Steps({fcCwdStep, fcQuitStep});

} // namespace

void TCustomFtpConn::HighLevelAsync(TFtpRequest RqType, TFtpStepSet Steps)
{
    if (Connected() && (Steps & StepBit(fcOpenStep))) {
        RaiseError("FTP component already connected");
        return;
    }
    if (!CheckReady())
        return;
    FLastResponseSave = LastResponse;
    FStatusCodeSave = -1;
    FHighLevelFlag = false;
    StartRequest(RqType);
    FHighLevelFlag = true;
    FStepSet = Steps;
    FCommandKind = fcNoKind;
    FLastResult = 0;
    LastResponse.clear();
    ErrorMessage.clear();
    FNextRequest = nullptr;
    RunNextStep();
}

void TCustomFtpConn::RunNextStep()
{
    if (FState == ftpAbort) {
        FStepSet = 0;
        FLastResult = 426;
        ErrorMessage = AbortedText;
    }
    FNextRequest = [this] { RunNextStep(); };
    for (TFtpCommandKind Step : StepOrder) {
        if (!(FStepSet & StepBit(Step)))
            continue;
        FStepSet &= ~StepBit(Step);
        if (SkipStep(Step))
            continue;
        if (Step == fcQuitStep) {
            FLastResponseSave = LastResponse;
            FStatusCodeSave = StatusCode;
        }
        const int Refusals = FRefusals;
        std::string Failure;
        try {
            StartStep(Step);
        } catch (std::exception& E) {
            Failure = "500 " + std::string(E.what());
        }
        // A step that refuses to start ends the whole request; it never
        // leaves it hanging nor lets it pass for done.
        if (Failure.empty() && FRefusals != Refusals && !RequestPending())
            Failure = "500 " + FLastRefusal;
        if (!Failure.empty() && FEndedRequestId != FRequestId) {
            FRequestDoneFlag = false;
            FailRequest(500, Failure);
        }
        return;
    }
    FStepSet = 0;
    FNextRequest = nullptr;
    FRequestDoneFlag = false;
    TriggerRequestDone(FLastResult);
}

// The conditions of the sequence: a USER answered 230 needs no PASS; CWD only
// with a folder; a transfer starts at an offset only right after REST.
bool TCustomFtpConn::SkipStep(TFtpCommandKind Step)
{
    switch (Step) {
    case fcPassStep:
        return FCommandKind == fcUserStep && StatusCode != 331;
    case fcCwdStep:
        return HostDirName.empty();
    case fcRetrStep:
    case fcStorStep:
        if (FCommandKind != fcRestStep)
            ResumeAt = 0;
        return false;
    default:
        return false;
    }
}

void TCustomFtpConn::StartStep(TFtpCommandKind Step)
{
    switch (Step) {
    case fcOpenStep:
        OpenAsync();
        break;
    case fcUserStep:
        UserAsync();
        break;
    case fcPassStep:
        PassAsync();
        break;
    case fcCwdStep:
        CwdAsync();
        break;
    case fcCDupStep:
        CDupAsync();
        break;
    case fcTypeSetStep:
        TypeSetAsync();
        break;
    case fcPortStep:
        PortAsync();
        break;
    case fcRestStep:
        RestAsync();
        break;
    case fcRetrStep:
        RetrAsync();
        break;
    case fcStorStep:
        StorAsync();
        break;
    case fcAppeStep:
        AppeAsync();
        break;
    case fcListStep:
        ListAsync();
        break;
    case fcNlstStep:
        NlstAsync();
        break;
    case fcSystStep:
        SystAsync();
        break;
    case fcMkdStep:
        MkdAsync();
        break;
    case fcRmdStep:
        RmdAsync();
        break;
    case fcRenFromStep:
        RenFromAsync();
        break;
    case fcRenToStep:
        RenToAsync();
        break;
    case fcSizeStep:
        SizeAsync();
        break;
    case fcDeleStep:
        DeleAsync();
        break;
    case fcPwdStep:
        PwdAsync();
        break;
    case fcAborStep:
        AborAsync();
        break;
    case fcQuoteStep:
        QuoteAsync();
        break;
    case fcQuitStep:
        QuitAsync();
        break;
    default:
        break;
    }
}

void TCustomFtpConn::ConnectAsync()
{
    HighLevelAsync(frConnect, LoginSteps);
}
void TCustomFtpConn::GetAsync()
{
    HighLevelAsync(frGet, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRetrStep}));
}
void TCustomFtpConn::ReceiveAsync()
{
    HighLevelAsync(frReceive, Steps({fcPortStep, fcRetrStep}));
}
void TCustomFtpConn::RestartReceiveAsync()
{
    HighLevelAsync(frRestartReceive, Steps({fcPortStep, fcRestStep, fcRetrStep}));
}
void TCustomFtpConn::RestartGetAsync()
{
    HighLevelAsync(frRestartGet, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRestStep, fcRetrStep}));
}
void TCustomFtpConn::TransmitAsync()
{
    HighLevelAsync(frTransmit, Steps({fcPortStep, fcStorStep}));
}
void TCustomFtpConn::RestartTransmitAsync()
{
    HighLevelAsync(frRestartTransmit, Steps({fcPortStep, fcRestStep, fcStorStep}));
}
void TCustomFtpConn::PutAsync()
{
    HighLevelAsync(frPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcStorStep}));
}
void TCustomFtpConn::RestartPutAsync()
{
    HighLevelAsync(frRestartPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcRestStep, fcStorStep}));
}
void TCustomFtpConn::AppendAsync()
{
    HighLevelAsync(frAppend, Steps({fcPortStep, fcAppeStep}));
}
void TCustomFtpConn::PutAppendAsync()
{
    HighLevelAsync(frPut, SessionSteps | Steps({fcTypeSetStep, fcPortStep, fcAppeStep}));
}
void TCustomFtpConn::DirAsync()
{
    HighLevelAsync(frDir, Steps({fcPortStep, fcListStep}));
}
void TCustomFtpConn::DirectoryAsync()
{
    HighLevelAsync(frDirectory, SessionSteps | Steps({fcPortStep, fcListStep}));
}
void TCustomFtpConn::LsAsync()
{
    HighLevelAsync(frLs, Steps({fcPortStep, fcNlstStep}));
}
void TCustomFtpConn::ListFilesAsync()
{
    HighLevelAsync(frList, SessionSteps | Steps({fcPortStep, fcNlstStep}));
}
void TCustomFtpConn::SystemAsync()
{
    HighLevelAsync(frSystem, LoginSteps | Steps({fcSystStep, fcQuitStep}));
}
void TCustomFtpConn::FileSizeAsync()
{
    HighLevelAsync(frSize, SessionSteps | Steps({fcSizeStep}));
}
void TCustomFtpConn::MkdirAsync()
{
    HighLevelAsync(frMkdir, SessionSteps | Steps({fcMkdStep}));
}
void TCustomFtpConn::RmdirAsync()
{
    HighLevelAsync(frRmdir, SessionSteps | Steps({fcRmdStep}));
}
void TCustomFtpConn::DeleteAsync()
{
    HighLevelAsync(frDelete, SessionSteps | Steps({fcDeleStep}));
}
void TCustomFtpConn::DoQuoteAsync()
{
    HighLevelAsync(frDoQuote, SessionSteps | Steps({fcQuoteStep}));
}
void TCustomFtpConn::RenameFileAsync()
{
    HighLevelAsync(frRenameFile, SessionSteps | Steps({fcRenFromStep, fcRenToStep}));
}
void TCustomFtpConn::RenameAsync()
{
    HighLevelAsync(frRename, Steps({fcRenFromStep, fcRenToStep}));
}

// ---------------------------------------------------------------------------
// Data connections and transfers
// ---------------------------------------------------------------------------

void TCustomFtpConn::CloseDataSocket()
{
    FDataSocket->OnSessionAvailable = nullptr;
    FDataSocket->OnSessionConnected = nullptr;
    FDataSocket->OnSessionClosed = nullptr;
    FDataSocket->OnDataAvailable = nullptr;
    FDataSocket->OnDataSent = nullptr;
    // Abortive: a cut-short upload must never look complete to the server.
    if (FDataSocket->State() != wsClosed)
        FDataSocket->Abort();
}

void TCustomFtpConn::DestroyLocalStream()
{
    if (FStreamGiven)
        return;
    delete FLocalStream;
    FLocalStream = nullptr;
}

void TCustomFtpConn::PrepareDataSocket()
{
    CloseDataSocket();
    FDataSocket->SetProto("tcp");
    FDataSocket->SetAddr("0.0.0.0");
    FDataSocket->SetPort("0");
}

void TCustomFtpConn::PortAsync()
{
    if (!CheckReady())
        return;
    if (!Connected()) {
        RaiseError("FTP component not connected");
        return;
    }
    PrepareDataSocket();
    std::string Cmd = "PASV";
    if (!FPassive) {
        // Listen on the interface of the control connection and name it.
        sockaddr_in Local{};
        int Len = sizeof(Local);
        FControlSocket->GetSockName(Local, Len);
        FDataSocket->SetAddr(inet_ntoa(Local.sin_addr));
        FDataSocket->Listen();
        sockaddr_in Bound{};
        Len = sizeof(Bound);
        FDataSocket->GetSockName(Bound, Len);
        const unsigned P = ntohs(Bound.sin_port);
        const uint32_t A = ntohl(Local.sin_addr.s_addr);
        Cmd = Format("PORT %u,%u,%u,%u,%u,%u", A >> 24, (A >> 16) & 255, (A >> 8) & 255, A & 255, P / 256,
                     P % 256);
    }
    ByteCount = 0;
    FPasvResponse.clear();
    FTransferBegun = false;
    FAcceptPending = false;
    FDataSocket->OnSessionAvailable = [this](TObject*, uint16_t E) { DataSocketSessionAvailable(E); };
    Exec(fcPortStep, frPort, Cmd, {200, 227});
}

void TCustomFtpConn::RetrAsync()
{
    StartReceive(fcRetrStep, frReceive, "RETR");
}

void TCustomFtpConn::ListAsync()
{
    StartReceive(fcListStep, frDir, "LIST");
}

void TCustomFtpConn::NlstAsync()
{
    StartReceive(fcNlstStep, frLs, "NLST");
}

void TCustomFtpConn::StorAsync()
{
    StartSend(fcStorStep, frTransmit, false);
}

void TCustomFtpConn::AppeAsync()
{
    StartSend(fcAppeStep, frAppend, true);
}

bool TCustomFtpConn::CheckTransferStart(const std::string& Command)
{
    if (!CheckReady())
        return false;
    if (!Connected()) {
        RaiseError(Command + ": not connected");
        return false;
    }
    if (FLocalFileName.empty() && !FStreamGiven) {
        RaiseError("LocalFileName empty");
        return false;
    }
    return CheckCommandText(HostFileName);
}

void TCustomFtpConn::BeginTransfer(TFtpCommandKind Kind, TFtpRequest RqType, bool Sending)
{
    FCommandKind = Kind;
    StartRequest(RqType);
    FSending = Sending;
    FTransferReplyDone = FDataClosed = FReplyReceived = FDataConnected = FSendStarted = FEndOfFile = false;
    FDataCloseError = 0;
    FTransferFailure = 0;
    FTransferFailureText.clear();
    ByteCount = 0;
    StartTick = 0;
    ErrorMessage.clear();
    FTransferBegun = true;
    FDataSocket->OnSessionAvailable = [this](TObject*, uint16_t E) { DataSocketSessionAvailable(E); };
    // Some servers connect as soon as PORT is answered.
    if (FAcceptPending) {
        FAcceptPending = false;
        DataSocketSessionAvailable(0);
    }
}

void TCustomFtpConn::StartReceive(TFtpCommandKind Kind, TFtpRequest RqType, const char* Command)
{
    if (!CheckTransferStart(Command))
        return;
    FDataCommand = Command;
    BeginTransfer(Kind, RqType, false);
    if (!OpenLocalForReceive())
        return;
    if (FPassive && !ConnectPassive(550))
        return;
    SendTransferCommand();
}

void TCustomFtpConn::StartSend(TFtpCommandKind Kind, TFtpRequest RqType, bool Append)
{
    if (!CheckTransferStart(Append ? "APPE" : "STOR"))
        return;
    FAppendFlag = Append;
    BeginTransfer(Kind, RqType, true);
    bool Cancel = false;
    TriggerReadyToTransmit(Cancel);
    if (Cancel) {
        TriggerDisplay("! 426 Transmit cancelled by application");
        FailRequest(426, "426 Transmit cancelled by application");
        return;
    }
    if (!OpenLocalForSend())
        return;
    // Passive: the command goes out once the data connection is up, so a
    // failed connect leaves no reply owed by the server.
    if (FPassive)
        ConnectPassive(426);
    else
        SendTransferCommand();
}

void TCustomFtpConn::SendTransferCommand()
{
    SetState(ftpWaitingResponse);
    FNextHandler = [this] { FirstTransferReply(); };
    FDoneHandler = nullptr;
    std::string Cmd;
    if (FSending)
        Cmd = (FAppendFlag ? "APPE " : "STOR ") + HostFileName;
    else
        Cmd = HostFileName.empty() ? FDataCommand : FDataCommand + " " + HostFileName;
    SendCommand(Cmd);
}

bool TCustomFtpConn::OpenLocalForReceive()
{
    DestroyLocalStream();
    try {
        if (!FStreamGiven)
            FLocalStream = ResumeAt > 0 ? new TFileStream(FLocalFileName, fmOpenWrite | ShareMode)
                                        : new TFileStream(FLocalFileName, fmCreate);
        if (ResumeAt > 0 && FLocalStream->Seek(ResumeAt, soBeginning) != ResumeAt)
            throw EStreamError("Seek failed");
    } catch (std::exception&) {
        FailRequest(550, "Unable to open local file " + FLocalFileName);
        return false;
    }
    return true;
}

bool TCustomFtpConn::OpenLocalForSend()
{
    DestroyLocalStream();
    try {
        if (!FStreamGiven)
            FLocalStream = new TFileStream(FLocalFileName, fmOpenRead | ShareMode);
    } catch (std::exception&) {
        FailRequest(426, "426 Unable to open local file " + FLocalFileName);
        return false;
    }
    // An offset past the end would send nothing and leave the server's longer
    // file looking complete.
    if (ResumeAt > 0 &&
        (ResumeAt > FLocalStream->Size() || FLocalStream->Seek(ResumeAt, soBeginning) != ResumeAt)) {
        FailRequest(426, "426 Resume offset beyond the end of local file " + FLocalFileName);
        return false;
    }
    return true;
}

// The data connection goes to the server we are talking to, whatever address
// its 227 reply names: a server cannot send the client to a third host.
bool TCustomFtpConn::ConnectPassive(int FailCode)
{
    std::string Address;
    uint16_t DataPort = 0;
    if (!ParsePasvReply(FPasvResponse, Address, DataPort)) {
        FailRequest(FailCode, IntToStr(FailCode) + " Invalid passive reply '" + FPasvResponse + "'");
        return false;
    }
    try {
        FDataSocket->SetPort(IntToStr(DataPort));
        FDataSocket->SetAddr(FControlSocket->GetPeerAddr());
        FDataSocket->SetLocalAddr(LocalAddr);
        FDataSocket->OnSessionConnected = [this](TObject*, uint16_t E) { DataConnected(E); };
        FDataSocket->LingerOnOff = wsLingerOff;
        FDataSocket->LingerTimeout = 0;
        FDataSocket->Connect();
    } catch (std::exception& E) {
        FailRequest(FailCode, IntToStr(FailCode) + " " + ExceptionClassName(E) + ": " + E.what());
        return false;
    }
    return true;
}

void TCustomFtpConn::HookDataEvents()
{
    FDataSocket->OnSessionClosed = [this](TObject*, uint16_t E) { DataClosed(E); };
    if (FSending) {
        FDataSocket->OnDataAvailable = [this](TObject*, uint16_t) { DataDrop(); };
        FDataSocket->OnDataSent = [this](TObject*, uint16_t E) { SendNextBlock(E); };
    } else {
        FDataSocket->OnDataAvailable = [this](TObject*, uint16_t) { DataReceive(); };
        FDataSocket->OnDataSent = nullptr;
    }
}

// Passive: our connect to the server's data port completed.
void TCustomFtpConn::DataConnected(uint16_t Error)
{
    if (Error != 0) {
        const std::string Text = "Unable to establish data connection, error #" + IntToStr(Error);
        if (FSending)
            FailRequest(550, Text); // STOR not sent yet: nothing is owed
        else
            FailTransfer(550, Text); // the server still owes the reply to RETR
        return;
    }
    HookDataEvents();
    FDataConnected = true;
    StartTick = Ticks();
    if (FSending)
        SendTransferCommand();
}

// Active: the server connected to our listening data socket.
void TCustomFtpConn::DataSocketSessionAvailable(uint16_t)
{
    if (!FTransferBegun) {
        FAcceptPending = true; // taken once the transfer has its hooks
        return;
    }
    const SOCKET Handle = FDataSocket->Accept();
    if (Handle == INVALID_SOCKET)
        return;
    if (PeerAddressOf(Handle) != FControlSocket->AddressRecord().sin_addr.s_addr) {
        closesocket(Handle);
        TriggerDisplay("! Data connection from a foreign address refused");
        return;
    }
    FDataSocket->OnSessionAvailable = nullptr;
    FDataSocket->Close(); // the listener
    FDataSocket->LingerOnOff = wsLingerOff;
    FDataSocket->LingerTimeout = 0;
    HookDataEvents();
    FDataSocket->Dup(Handle);
    FDataConnected = true;
    StartTick = Ticks();
    StartSendingWhenReady();
}

void TCustomFtpConn::FirstTransferReply()
{
    if (StatusCode == 125 || (StatusCode >= 150 && StatusCode <= 159)) {
        FReplyReceived = true;
        FNextHandler = [this] { SecondTransferReply(); };
        StartSendingWhenReady();
        return;
    }
    SetErrorMessage();
    EndTransferWithReply();
}

void TCustomFtpConn::SecondTransferReply()
{
    if (StatusCode == 226 || StatusCode == 250 || (!FSending && StatusCode == 125)) {
        FTransferReplyDone = true;
        TransferCheckComplete();
        return;
    }
    SetErrorMessage();
    TriggerDisplay(FSending ? "! STOR Failed" : "! RETR/LIST/NLST Failed");
    EndTransferWithReply();
}

// A failing transfer reply ends the request with its code, unless a local
// failure came first: that one tells the real cause.
void TCustomFtpConn::EndTransferWithReply()
{
    FNextHandler = nullptr;
    CloseDataSocket();
    DestroyLocalStream();
    if (FTransferFailure != 0) {
        ErrorMessage.clear();
        FailRequest(FTransferFailure, FTransferFailureText);
        return;
    }
    RequestResult = StatusCode;
    FNextRequest = nullptr;
    TriggerRequestDone(StatusCode);
}

// Records a local failure of the running transfer and cuts the data
// connection; the request ends once the server's reply has come, so that
// reply is never taken for the next command's.
void TCustomFtpConn::FailTransfer(int Code, const std::string& Text)
{
    if (FTransferFailure == 0) {
        FTransferFailure = Code;
        FTransferFailureText = Text;
    }
    CloseDataSocket();
    DestroyLocalStream();
    FDataClosed = true;
    TransferCheckComplete();
}

void TCustomFtpConn::TransferCheckComplete()
{
    if (!RequestPending() || !FTransferReplyDone || !FDataClosed)
        return;
    FNextHandler = nullptr;
    if (FTransferFailure != 0) {
        ErrorMessage.clear();
        FailRequest(FTransferFailure, FTransferFailureText);
        return;
    }
    TransferStatistics();
    if (FDataCloseError != 0) {
        ErrorMessage = SocketFailureText("426 Data connection closed. ", FDataCloseError);
        FNextRequest = nullptr;
    }
    RequestResult = FDataCloseError;
    TriggerRequestDone(FDataCloseError);
}

void TCustomFtpConn::DataClosed(uint16_t Error)
{
    if (FSending && !FEndOfFile && FTransferFailure == 0) {
        FTransferFailure = 426;
        FTransferFailureText = "426 Data connection closed before the whole file was sent";
    }
    DestroyLocalStream();
    FDataClosed = true;
    FDataCloseError = Error;
    TransferCheckComplete();
}

void TCustomFtpConn::DataReceive()
{
    if (!TriggerProgress())
        return;
    const int Count = FDataSocket->Receive(FDataBuffer.data(), DataReadSize);
    if (Count > 0) {
        ByteCount += Count;
        if (FLocalStream && FLocalStream->Write(FDataBuffer.data(), Count) != Count) {
            TriggerDisplay("! Error writing local file");
            FailTransfer(550, "550 Error writing local file " + FLocalFileName);
        }
        return;
    }
    const int Error = FDataSocket->LastError();
    if (Count < 0 && FDataSocket->State() == wsConnected && Error != WSAEWOULDBLOCK) {
        TriggerDisplay("! Data: Receive error " + IntToStr(Error));
        FailTransfer(426, SocketFailureText("426 Data connection receive error. ", Error));
    }
}

void TCustomFtpConn::DataDrop()
{
    char Scratch[2048];
    FDataSocket->Receive(Scratch, sizeof(Scratch));
}

// Sending starts once both the preliminary reply and the data connection are
// there, from the message loop, and only once per transfer.
void TCustomFtpConn::StartSendingWhenReady()
{
    if (!FSending || !FReplyReceived || !FDataConnected || FSendStarted)
        return;
    FSendStarted = true;
    PostMessage(FWindow, WM_FTPSENDDATA, FRequestId, 0);
}

void TCustomFtpConn::HandleSendDataMessage(const TMessage& Msg)
{
    if (static_cast<uint32_t>(Msg.WParam) != FRequestId || !RequestPending() || !FSending)
        return;
    if (StartTick == 0)
        StartTick = Ticks();
    SendNextBlock(0);
}

// One block per call: the next one goes when the socket reports this one
// handed on, so the socket's queue is empty whenever the end is reached.
void TCustomFtpConn::SendNextBlock(uint16_t Error)
{
    if (!FLocalStream || !FSendStarted || !TriggerProgress() || !FLocalStream)
        return;
    if (Error != 0) {
        TriggerDisplay("! Error #" + IntToStr(Error) + " sending data");
        FailTransfer(426, SocketFailureText("426 Error sending data. ", Error));
        return;
    }
    if (FEndOfFile)
        return;
    const int64_t Count = FLocalStream->Read(FDataBuffer.data(), DataSendSize);
    if (Count < 0) {
        TriggerDisplay("! Error reading file");
        FailTransfer(426, "426 Error reading local file " + FLocalFileName);
        return;
    }
    if (Count == 0) {
        FEndOfFile = true;
        FDataSocket->CloseDelayed();
        return;
    }
    ByteCount += Count;
    FDataSocket->Send(FDataBuffer.data(), static_cast<int>(Count));
}

bool TCustomFtpConn::TriggerProgress()
{
    PushDeadline();
    bool Abort = false;
    if (!AbortRequested() && OnProgress)
        OnProgress(this, ByteCount + ResumeAt, Abort);
    return FinishProgress(Abort);
}

// An abort asked for from another thread drops everything at once; one asked
// for by the progress handler cuts the transfer, which then fails.
bool TCustomFtpConn::FinishProgress(bool Abort)
{
    if (AbortRequested())
        AbortAsync();
    if (!RequestPending())
        return false; // aborted meanwhile
    if (!Abort)
        return true;
    TriggerDisplay("! Abort requested");
    FailTransfer(426, AbortedText);
    return false;
}

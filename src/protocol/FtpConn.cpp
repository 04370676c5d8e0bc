#include "protocol/FtpConn.h"

#include "protocol/AsyncSocket.h"
#include "protocol/XferThrottle.h"

#include <algorithm>
#include <limits>

namespace {

// A request accepts at most 15 reply codes; callers that pass more are cut there.
constexpr std::size_t MaxAcceptedCodes = 15;
constexpr UINT_PTR TimeoutTimerId = 1;

// What the user reads when a request heard nothing for Seconds.
std::string SilenceText(int Seconds)
{
    return Format("No reply from the server within %d second%s.", Seconds, Seconds == 1 ? "" : "s");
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
    for (; I < Line.size() && IsDigitChar(Line[I]); ++I) {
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
    TriggerError(Msg);
}

void TCustomFtpConn::TriggerError(const std::string& Msg)
{
    if (!OnError)
        return;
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

std::string TCustomFtpConn::SocketFailureText(const std::string& Prefix, int Error)
{
    return Prefix + SocketErrorText(Error) + " (Winsock error #" + IntToStr(Error) + ")";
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
    LocalErrno = 0;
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
    // its caller hears of it under its own serial number. The server answers
    // the command that was cut short before it answers this one.
    if (IsUrgent(Cmd) && RequestPending()) {
        if (FCompletionDue)
            ++FRepliesOwed;
        FailRequest(426, AbortedText);
    }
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
    if (FControlSocket->State() != wsConnected)
        return;
    FControlSocket->SendStr(TelnetEscaped(Cmd) + "\r\n");
    FCompletionDue = true;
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
    case fcTypeSetStep:
        FTypeInForce = FTypeSent;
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
    FDeadline = GetTickCount() + uint32_t(Timeout) * 1000u;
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
    const auto Left = static_cast<int32_t>(FDeadline - GetTickCount());
    if (Left > 0) {
        ArmTimer(Left);
        return;
    }
    AbortWith(FtpTimeoutCode, SilenceText(Timeout));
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

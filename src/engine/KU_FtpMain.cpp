// The session's core: the command queue, starting requests, their ends,
// commands and replies on their way to the main window, the countdowns, and
// the end of a connection.
#include "KU_FtpMain.h"

#include "KU_Consts.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

constexpr UINT_PTR CountdownTimerId = 1;
constexpr unsigned DefaultTickMs = 1000;

// The reply codes shown as errors for every command; some add 550.
const std::vector<int> BaseErrorCodes = {500, 501, 502, 503, 504, 530};

// The codes that only mark a place in the queue and start nothing.
bool StartsNothing(TFtpCommand Code)
{
    return Code == fcNone || Code == fcCheck || Code == fcPort || Code == fcSite;
}

bool Adds550(TFtpCommand Code)
{
    return Code == fcCwd || Code == fcMkd || Code == fcDele || Code == fcPut || Code == fcChMod;
}

// Commands whose replies may be shown while their data transfer runs.
bool ReportsAtOnce(TFtpCommand Code)
{
    return Code == fcOpen || Code == fcPass || Code == fcGet || Code == fcDir || Code == fcPut ||
           Code == fcManualCmd;
}

bool StartsWithNoCase(const std::string& Text, const char* Prefix)
{
    const std::string P(Prefix);
    return Text.size() >= P.size() && SameText(Text.substr(0, P.size()), P);
}

} // namespace

// ---------------------------------------------------------------------------
// TCommandSequence
// ---------------------------------------------------------------------------

TFtpCommand TCommandSequence::GetItem(int Index)
{
    if (Index < 0)
        return fcNone;
    if (Index >= Count())
        SetCount(Index + 1);
    return FItems[Index];
}

void TCommandSequence::Add(std::initializer_list<TFtpCommand> Codes)
{
    FItems.insert(FItems.end(), Codes.begin(), Codes.end());
}

void TCommandSequence::Insert(int Index, std::initializer_list<TFtpCommand> Codes)
{
    Index = std::clamp(Index, 0, Count());
    FItems.insert(FItems.begin() + Index, Codes.begin(), Codes.end());
}

void TCommandSequence::Delete(int Index, int ACount)
{
    if (Index < 0 || Index >= Count() || ACount <= 0)
        return;
    ACount = std::min(ACount, Count() - Index);
    FItems.erase(FItems.begin() + Index, FItems.begin() + Index + ACount);
}

void TCommandSequence::SetCount(int N)
{
    FItems.resize(std::max(N, 0), fcNone);
}

// ---------------------------------------------------------------------------
// Life
// ---------------------------------------------------------------------------

TFtpMainThread::TFtpMainThread()
    : FFtp(std::make_unique<TFtpConn>()), FListing(std::make_unique<TMemoryStream>())
{
    FLogin.Port = "ftp";
    FLogin.User = "anonymous";
    FLogin.Password = PlaceholderUserEmail;
    FWindow = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    FRetryCountdown.Callback = &TFtpMainThread::RetryTimer;
    FRetryCountdown.Interval = FLogin.RetryDelay;
    FKeepAliveCountdown.Callback = &TFtpMainThread::KeepAlive;
    FKeepAliveCountdown.Interval = 1;
    FErrorCodes = BaseErrorCodes;
    FFtp->OnCommand = [this](TObject*, std::string& Cmd) { ClientCommand(Cmd); };
    FFtp->OnResponse = [this](TObject*) { ClientResponse(); };
    FFtp->OnSessionClosed = [this](TObject*, uint16_t) { ClientSessionClosed(); };
    FFtp->OnRequestDone = [this](TObject*, TFtpRequest RqType, uint16_t Error) {
        RequestDone(RqType, Error);
    };
    FFtp->OnConnected = [this](TObject*, uint16_t) {
        Status(Format("Connected to %s, waiting response...", ClientAddressText().c_str()));
    };
    // Only a listing's bytes are the listing's progress: a file that the
    // session fetches or sends is not.
    FFtp->OnTransferProgress = [this](TObject*, int64_t Count, bool&) {
        if (FFtp->RequestCode() == frDir && OnListingProgress)
            OnListingProgress(this, Count);
    };
    SetTimer(FWindow, CountdownTimerId, DefaultTickMs);
}

TFtpMainThread::~TFtpMainThread()
{
    // Nothing the client does while it goes may reach a half-destroyed session.
    FFtp->OnCommand = nullptr;
    FFtp->OnResponse = nullptr;
    FFtp->OnSessionClosed = nullptr;
    FFtp->OnRequestDone = nullptr;
    FFtp->OnConnected = nullptr;
    FFtp->OnTransferProgress = nullptr;
    if (FFtp->State() != ftpReady || FFtp->Connected())
        FFtp->AbortAsync();
    KillTimer(FWindow, CountdownTimerId);
    if (FTree) {
        FTree->OnChange = nullptr;
        FTree->Clear();
    }
    DeallocateHWnd(FWindow);
    FFtp->SetLocalStream(nullptr);
    FFtp.reset();
}

void TFtpMainThread::SetTickInterval(unsigned Ms)
{
    SetTimer(FWindow, CountdownTimerId, Ms);
}

bool TFtpMainThread::Busy() const
{
    return FRequestRunning || FQueue.Count() > 0 || FPendingSteps > 0 || FTreeJob;
}

void TFtpMainThread::WndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_FTPSTEP:
        FStepPosted = false;
        ExecuteNextCommand();
        return;
    case WM_TIMER:
        if (Msg.WParam == CountdownTimerId)
            Tick();
        return;
    case WM_TREESTEP:
        if (Msg.WParam == FOperationGen)
            TreeStep();
        return;
    default:
        break;
    }
    if (Msg.Msg < WM_DELETENEXT || Msg.Msg > WM_CHMODNEXT)
        return;
    if (FPendingSteps > 0)
        --FPendingSteps;
    // The steps of deletes and flag changes belong to the operation that
    // posted them; one that a disconnect dropped must not go on.
    if (Msg.WParam != FOperationGen)
        return;
    switch (Msg.Msg) {
    case WM_DELETENEXT:
        DeleteNext();
        break;
    case WM_DELENEXT:
    case WM_RMDNEXT:
        FContinuation = &TFtpMainThread::DeleteNext;
        QueueTarget(Msg.Msg == WM_DELENEXT ? fcDele : fcRmd, FFtp->HostFileName);
        Kick();
        break;
    case WM_LISTFORDELETE:
        ListForDelete();
        break;
    case WM_CHMODNEXT:
        ChmodNext();
        break;
    default:
        break;
    }
}

void TFtpMainThread::PostStep(UINT Msg)
{
    if (PostMessage(FWindow, Msg, FOperationGen, 0))
        ++FPendingSteps;
}

// Called at every connect: the client gets the session's connection data.
void TFtpMainThread::HookClient()
{
    FListing->Clear();
    FFtp->SetLocalStream(FListing.get());
    FTriedPassive = false;
    FTriedActive = false;
    FStopRequested = false;
    FFtp->MultiThreaded = true;
    FFtp->Timeout = FLogin.Timeout;
    FFtp->HostName = FLogin.Host;
    FFtp->HostDirName = FLogin.StartDir;
    FFtp->HostFileName.clear();
    FFtp->UserName = FLogin.User;
    FFtp->Password = FLogin.Password;
    FFtp->Port = EffectivePort(FLogin.Port);
    FFtp->SetPassive(FLogin.Passive);
    FFtp->SetBinary(FBinary);
}

// A change waits for the running request to end: the client's mode and
// time-out change only between requests, never inside one.
void TFtpMainThread::ApplyOptions(const TSessionOptions& Options)
{
    FOptions = Options;
    FollowOptions(FLogin, Options);
}

// ---------------------------------------------------------------------------
// The queue and the requests
// ---------------------------------------------------------------------------

void TFtpMainThread::Kick()
{
    if (!FStepPosted)
        FStepPosted = PostMessage(FWindow, WM_FTPSTEP, 0, 0);
}

void TFtpMainThread::Queue(std::initializer_list<TFtpCommand> Codes)
{
    FQueue.Add(Codes);
}

void TFtpMainThread::QueueTarget(TFtpCommand Code, const std::string& Target)
{
    FTargets.push_back(Target);
    Queue({Code});
}

std::string TFtpMainThread::TakeTarget()
{
    if (FTargets.empty())
        return {};
    std::string Target = std::move(FTargets.front());
    FTargets.pop_front();
    return Target;
}

void TFtpMainThread::ClearQueue()
{
    FQueue.SetCount(0);
    FTargets.clear();
    FKeepAliveQueued = false;
}

void TFtpMainThread::ExecuteNextCommand()
{
    // One request at a time: the running one's end asks for the next step.
    if (FQueue.Count() == 0 || FRequestRunning || FTreeJob)
        return;
    FErrorCodes = BaseErrorCodes;
    FKeepAliveCountdown.Active = false;
    FIdleSeconds = 0;
    FCurrentCommand = FQueue.GetItem(0);
    FQueue.Delete(0, 1);
    FKeepAliveRunning = FKeepAliveQueued;
    FKeepAliveQueued = false;
    const uint32_t Gen = FOperationGen;
    if (OnNextCommand)
        OnNextCommand(this, FCurrentCommand);
    if (Gen != FOperationGen)
        return;
    if (FStopRequested) {
        FFtp->AbortAsync();
        ClearQueue();
        FCurrentCommand = fcNone;
        return;
    }
    if (Adds550(FCurrentCommand))
        FErrorCodes.push_back(550);
    if (StartsNothing(FCurrentCommand))
        EndOfRequest();
    else if (!StartRequest(FCurrentCommand))
        RefusedRequest(FCurrentCommand);
}

bool TFtpMainThread::StartRequest(TFtpCommand Code)
{
    const uint32_t Before = FFtp->RequestId();
    const uint32_t Gen = FOperationGen;
    FRefusal.clear();
    // What the options changed since the last request takes effect here.
    FFtp->SetPassive(FLogin.Passive);
    FFtp->Timeout = FLogin.Timeout;
    try {
        LaunchRequest(Code);
    } catch (const std::exception& E) {
        FRefusal = E.what();
    }
    if (Gen != FOperationGen)
        return true; // dropped by a handler of the command event: nothing more to do
    if (FFtp->RequestId() == Before) {
        if (FRefusal.empty())
            FRefusal = "FTP component not ready";
        return false;
    }
    FRequestId = FFtp->RequestId();
    FRequestRunning = true;
    return true;
}

void TFtpMainThread::LaunchRequest(TFtpCommand Code)
{
    TFtpConn& F = *FFtp;
    switch (Code) {
    case fcOpen:
        F.OpenAsync();
        break;
    case fcUser:
        F.UserAsync();
        break;
    case fcPass:
        F.PassAsync();
        break;
    case fcCwd:
        F.CwdAsync();
        break;
    case fcSize:
        F.SizeAsync();
        break;
    case fcMkd:
        F.HostFileName = FMkdName = TakeTarget();
        F.MkdAsync();
        break;
    case fcRmd:
        F.HostFileName = TakeTarget();
        F.RmdAsync();
        break;
    case fcRenFrom:
        F.RenFromAsync();
        break;
    case fcRenTo:
        F.RenToAsync();
        break;
    case fcRename:
        F.RenameAsync();
        break;
    case fcGet:
        F.ReceiveAsync();
        break;
    case fcDir:
        F.HostFileName.clear(); // a listing is always of the current folder
        F.DirAsync();
        break;
    case fcQuit:
        F.QuitAsync();
        break;
    case fcSyst:
        F.SystAsync();
        break;
    case fcDele:
        F.HostFileName = TakeTarget();
        F.DeleAsync();
        break;
    case fcPwd:
        F.PwdAsync();
        break;
    case fcQuote:
        F.QuoteAsync();
        break;
    case fcPut:
        F.TransmitAsync();
        break;
    case fcTypeSet:
        F.TypeSetAsync();
        break;
    case fcRest:
        F.RestAsync();
        break;
    case fcCDup:
        F.CDupAsync();
        break;
    case fcLs:
        F.LsAsync();
        break;
    case fcAppend:
        F.AppendAsync();
        break;
    case fcAbortXfer:
        F.AborAsync();
        break;
    case fcRest0:
        F.ResumeAt = 0;
        F.RestAsync();
        break;
    case fcRestGet:
        if (FRestSupport == 1)
            F.RestartReceiveAsync();
        else
            F.ReceiveAsync();
        break;
    case fcChMod:
        F.SiteChmodAsync();
        break;
    case fcNoop:
        F.NoopAsync();
        break;
    case fcManualCmd:
        F.ExecAsync(frExecCommand, FManualCommand, FManualAccepted);
        break;
    default:
        break;
    }
}

// The request each code starts, so that a refusal ends like that request.
TFtpRequest TFtpMainThread::RequestOf(TFtpCommand Code) const
{
    switch (Code) {
    case fcOpen:
        return frOpen;
    case fcUser:
        return frUser;
    case fcPass:
        return frPass;
    case fcCwd:
        return frCwd;
    case fcSize:
        return frSize;
    case fcMkd:
        return frMkd;
    case fcRmd:
        return frRmd;
    case fcRenFrom:
        return frRenFrom;
    case fcRenTo:
        return frRenTo;
    case fcRename:
        return frRename;
    case fcGet:
        return frReceive;
    case fcDir:
        return frDir;
    case fcQuit:
        return frQuit;
    case fcSyst:
        return frSyst;
    case fcDele:
        return frDele;
    case fcPwd:
        return frPwd;
    case fcQuote:
        return frQuote;
    case fcPut:
        return frTransmit;
    case fcTypeSet:
        return frTypeSet;
    case fcRest:
    case fcRest0:
        return frRest;
    case fcCDup:
        return frCDup;
    case fcLs:
        return frLs;
    case fcAppend:
        return frAppend;
    case fcAbortXfer:
        return frAbor;
    case fcRestGet:
        return FRestSupport == 1 ? frRestartReceive : frReceive;
    case fcChMod:
        return frSiteChmod;
    case fcNoop:
        return frNoop;
    case fcManualCmd:
        return frExecCommand;
    default:
        return frNone;
    }
}

// A request the client would not start (not connected, a field it needs is
// empty, a line break in a name) has failed: it ends like a refused request,
// with no reply behind it, so the operation never waits for an end that
// cannot come.
void TFtpMainThread::RefusedRequest(TFtpCommand Code)
{
    const uint32_t Gen = FOperationGen;
    Error(FRefusal, RefusedCode);
    if (Gen == FOperationGen)
        FinishRequest(RequestOf(Code), RefusedCode, 0);
}

void TFtpMainThread::RequestDone(TFtpRequest RqType, uint16_t Error)
{
    // The end of a request the session dropped (a disconnect, a retry) or of
    // one it did not start is not the running operation's.
    if (!FRequestRunning || FFtp->DoneRequestId() != FRequestId)
        return;
    FRequestRunning = false;
    FinishRequest(RqType, Error, FFtp->StatusCode);
}

void TFtpMainThread::FinishRequest(TFtpRequest RqType, int Error, int Status)
{
    const uint32_t Gen = FOperationGen;
    FLastError = Error;
    FLastStatus = Status;
    if (FReport)
        ReportReplies();
    if (Gen != FOperationGen)
        return;
    DispatchDone(RqType);
    FKeepAliveRunning = false;
    // A listing still going into the tree ends its request later (TreeStep).
    if (Gen == FOperationGen && !FTreeJob)
        EndOfRequest();
}

void TFtpMainThread::DispatchDone(TFtpRequest RqType)
{
    switch (RqType) {
    case frOpen:
        OpenDone();
        break;
    case frUser:
        UserDone();
        break;
    case frPass:
        PassDone();
        break;
    case frTypeSet:
        TypeSetDone();
        break;
    case frRest:
        RestDone();
        break;
    case frCwd:
        CwdDone();
        break;
    case frPwd:
        PwdDone();
        break;
    case frDir:
        DirDone();
        break;
    case frMkd:
        MkdDone();
        break;
    case frRename:
        RenameDone();
        break;
    case frSiteChmod:
        ChmodDone();
        break;
    case frSize:
        SizeDone();
        break;
    case frRmd:
        RmdDone();
        break;
    case frDele:
        DeleDone();
        break;
    case frReceive:
    case frTransmit:
        FSingleOk = FLastError == 0;
        break;
    default:
        break;
    }
}

// After a request's handler: a failure it did not accept drops the rest of
// the queue; then the next code, the continuation, or the operation's end.
void TFtpMainThread::EndOfRequest()
{
    FEndError = FLastError;
    if (FLastError != 0) {
        ClearQueue();
        FLastError = 0;
    }
    if (FQueue.Count() > 0)
        Kick();
    else if (FContinuation)
        RunContinuation();
    else
        Fire(OnDone);
}

void TFtpMainThread::RunContinuation()
{
    const TContinuation Next = FContinuation;
    FContinuation = nullptr;
    (this->*Next)();
}

// A reply that says the session cannot go on (421, 530, 426 or the client's
// time-out) ends the operation with the reply line as its error.
bool TFtpMainThread::FatalReply()
{
    const int S = FLastStatus;
    if (S != 421 && S != 530 && S != 426 && S != FtpTimeoutCode)
        return false;
    ClearQueue();
    FLastError = S + FtpErrorOffset;
    Error(FFtp->LastResponse, FLastError);
    return true;
}

// ---------------------------------------------------------------------------
// Commands and replies on their way to the main window
// ---------------------------------------------------------------------------

void TFtpMainThread::ClientCommand(std::string& Cmd)
{
    if (!FReport)
        return;
    const std::string& ListParams = FLogin.ListParams;
    if (StartsWithNoCase(Cmd, "LIST") && !ListParams.empty() && FCurrentCommand != fcManualCmd) {
        const std::size_t Blank = Cmd.find(' ');
        if (Blank == std::string::npos)
            Cmd += " " + ListParams;
        else
            Cmd.insert(Blank, " " + ListParams);
    }
    if (OnCommand)
        OnCommand(this, MaskedCommand(Cmd));
}

void TFtpMainThread::ClientResponse()
{
    FKeepAliveCountdown.Active = true;
    FReplyText += '\r' + FFtp->LastResponse;
    if (!FReport) {
        FReplyText.clear();
        return;
    }
    if (ReportsAtOnce(FCurrentCommand) && OnResponse && FFtp->FtpCommandKind() == fcPortStep)
        ReportReplies();
}

// The reply lines collected since the last report, all with one IsError: the
// status of the request that ended last.
void TFtpMainThread::ReportReplies()
{
    const bool IsError = std::find(FErrorCodes.begin(), FErrorCodes.end(), FLastStatus) != FErrorCodes.end();
    std::string Text;
    Text.swap(FReplyText);
    std::size_t Start = 0;
    while (Start <= Text.size()) {
        std::size_t End = Text.find('\r', Start);
        if (End == std::string::npos)
            End = Text.size();
        if (End > Start && OnResponse)
            OnResponse(this, Text.substr(Start, End - Start), IsError);
        Start = End + 1;
    }
}

void TFtpMainThread::Fire(const TSessionNotifyEvent& Event)
{
    if (Event)
        Event(this);
}

void TFtpMainThread::Status(const std::string& Text)
{
    if (OnStatus)
        OnStatus(this, Text);
}

void TFtpMainThread::Error(const std::string& Text, int Code)
{
    if (OnError)
        OnError(this, Text, Code);
}

// ---------------------------------------------------------------------------
// Countdowns and timing
// ---------------------------------------------------------------------------

void TFtpMainThread::Tick()
{
    for (TCountdown* C : {&FRetryCountdown, &FKeepAliveCountdown}) {
        if (!C->Active)
            continue;
        if (++C->Counter < C->Interval)
            continue;
        C->Counter = 0;
        (this->*(C->Callback))();
    }
}

void TFtpMainThread::TakeStopTime()
{
    FStopTime = std::chrono::steady_clock::now();
    FStopTaken = true;
}

int64_t TFtpMainThread::GetElapsed() const
{
    if (!FTimed)
        return 0;
    const auto End = FStopTaken ? FStopTime : std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::seconds>(End - FStartTime).count();
}

// ---------------------------------------------------------------------------
// The end of a connection
// ---------------------------------------------------------------------------

void TFtpMainThread::Disconnect()
{
    FDisconnectRequested = 2;
    DisconnectRoutine();
}

void TFtpMainThread::Stop()
{
    FStopRequested = true;
    FDisconnectRequested = 2;
    DisconnectRoutine();
}

// A logged-in session with nothing running says goodbye: QUIT goes out at
// once and the session's destruction closes the connection behind it, since
// the program that is ending does not wait for the reply. A request still
// running is dropped with its connection.
void TFtpMainThread::Abort()
{
    const bool Idle = FLoggedIn && !FRequestRunning && FFtp->Connected() && FFtp->State() == ftpReady;
    FDisconnectRequested = 2;
    DropOperation();
    if (Idle) {
        FReport = false;
        try {
            FFtp->QuitAsync();
        } catch (const std::exception&) {
            // Not connected after all: there is nobody to say goodbye to.
        }
        return;
    }
    if (FFtp->State() != ftpReady && FFtp->State() != ftpInternalReady)
        FFtp->AbortAsync();
}

// Whatever runs ends here: no step, continuation or completion of it follows.
void TFtpMainThread::DropOperation()
{
    ++FOperationGen;
    FContinuation = nullptr;
    FReplyText.clear();
    ClearQueue();
    FLastError = 0;
    FRequestRunning = false;
    FKeepAliveRunning = false;
    FTreeJob.reset();
    ClearWalkLists();
}

void TFtpMainThread::ClearWalkLists()
{
    FToList.Clear();
    FDeleteFolders.Clear();
    FDeleteFiles.Clear();
    FChmodItems.Clear();
    FRemoveFolders.Clear();
    FRemovingFolder.clear();
    FWalkRefusals = 0;
}

// Also from a retry wait, whose connection may still be open after a
// refused login: every way out leaves the client closed and ready.
void TFtpMainThread::DisconnectRoutine()
{
    FKeepAliveCountdown.Active = false;
    DropOperation();
    FAttempts = 0;
    FRetryCountdown.Active = false;
    FState = ssDisconnecting;
    const bool WasConnected = FFtp->Connected();
    FFtp->AbortAsync();
    if (WasConnected && !FStopTaken)
        TakeStopTime();
    Status("Disconnected.");
    Fire(OnDisconnected);
    FLoggedIn = false;
    FState = ssIdle;
    if (FTree)
        FTree->Clear();
}

void TFtpMainThread::ClientSessionClosed()
{
    TakeStopTime();
    if (FDisconnectRequested == 2 || FState != ssLoggedIn)
        return;
    // The client's own time-out closes the connection too; say which it was.
    const bool TimedOut = FFtp->StatusCode == FtpTimeoutCode;
    DropOperation();
    FAttempts = 0;
    FLoggedIn = false;
    FRetryCountdown.Active = false;
    FKeepAliveCountdown.Active = false;
    if (TimedOut)
        Error(FFtp->LastResponse, FtpTimeoutCode + FtpErrorOffset);
    else
        Error("Disconnected by server...", 1);
    Status("Disconnected.");
    Fire(OnDisconnected);
    FState = ssIdle;
}

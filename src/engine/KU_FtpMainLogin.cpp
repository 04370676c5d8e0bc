// The session's login: directly or in one of the eight firewall and proxy
// styles (KU_LoginStyles), the password prompt, retries with their countdown,
// the chain that follows a login, and keep-alive.
//
// The login's steps go into the command queue one at a time, each when the
// reply to the one before has come: a USER answered 230 leaves out its PASS.
#include "KU_FtpMain.h"

#include "rtl/SysUtils.h"

#include <random>

namespace {

int RandomChoice(int Count)
{
    static std::mt19937 Generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, Count - 1)(Generator);
}

} // namespace

std::string TFtpMainThread::HostText() const
{
    return AddressText(FLogin.Host, EffectivePort(FLogin.Port));
}

std::string TFtpMainThread::ClientAddressText() const
{
    return AddressText(FFtp->HostName, FFtp->Port);
}

// ---------------------------------------------------------------------------
// Connect
// ---------------------------------------------------------------------------

void TFtpMainThread::Connect(const TSessionLogin& Login)
{
    FTimed = false;
    if (FLoggedIn || Login.Host.empty() || FState == ssConnecting)
        return;
    FLogin = Login;
    StartAttempt();
}

// One attempt of the login in use: the first, or the next after a failed one.
void TFtpMainThread::StartAttempt()
{
    if (FState == ssRetryWait)
        FRetryCountdown.Active = false;
    DropOperation();
    if (FFtp->Connected() || FFtp->State() != ftpReady)
        FFtp->AbortAsync();
    FState = ssConnecting;
    FInitialFolder = true;
    HookClient();
    ++FAttempts;
    FAfterLoginQueued = false;
    FDisconnectRequested = 0;
    FHomeDir.clear();
    FServerDir.clear();
    FRestSupport = -1;
    FResumeProbe = false;
    // A connect reports its exchange whatever the last operation chose.
    FReport = true;
    const TSessionLogin& L = FLogin;
    FLoginSteps = TLoginSequence({L.ProxyType, L.Host, L.Port, L.User, L.Password, L.ProxyHost, L.ProxyPort,
                                  L.FirewallUser, L.FirewallPassword});
    FFtp->HostName = FLoginSteps.ConnectHost();
    FFtp->Port = FLoginSteps.ConnectPort();
    Queue({fcOpen});
    Fire(OnConnecting);
    Status(Format("Connecting to %s", HostText().c_str()));
    Kick();
}

// The next step of the login, or its end.
void TFtpMainThread::QueueLoginStep()
{
    if (FLoginSteps.Complete()) {
        FContinuation = &TFtpMainThread::LoginCompleted;
        return;
    }
    const TLoginStep& Step = FLoginSteps.Current();
    switch (Step.Kind) {
    case TLoginStepKind::User:
        FFtp->UserName = Step.Text;
        Queue({fcUser});
        break;
    case TLoginStepKind::Pass:
        FFtp->Password = Step.Text;
        Queue({fcPass});
        break;
    case TLoginStepKind::Command:
        QueueFreeCommand(Step.Text, Step.Accepted, &TFtpMainThread::LoginCommandDone);
        break;
    }
}

// SITE, OPEN and ACCT of the proxy styles go out as free commands and are
// shown, although the user did not type them.
void TFtpMainThread::QueueFreeCommand(const std::string& Command, std::vector<int> Accepted,
                                      TContinuation Next)
{
    FManualCommand = Command;
    FReport = true;
    FContinuation = Next;
    FManualAccepted = std::move(Accepted);
    Queue({fcManualCmd});
}

// ---------------------------------------------------------------------------
// The ends of the login requests
// ---------------------------------------------------------------------------

void TFtpMainThread::OpenDone()
{
    if (FLastError == 0) {
        if (FLoginSteps.ViaProxy())
            Status(Format("Trying to access %s through ftp proxy...", HostText().c_str()));
        QueueLoginStep();
        return;
    }
    if (FDisconnectRequested != 2)
        FContinuation = &TFtpMainThread::ConnectFailed;
}

void TFtpMainThread::UserDone()
{
    if (FLastError != 0 || !FLoginSteps.Answer(FLastStatus)) {
        if (FDisconnectRequested != 2)
            FContinuation = &TFtpMainThread::LoginFailed;
        return;
    }
    if (FLastStatus == 331 && FLogin.Password.empty() && !FLoginSteps.Complete() &&
        FLoginSteps.Current().Kind == TLoginStepKind::Pass && FLoginSteps.Current().UserPassword) {
        AskPassword();
        if (FLastError != 0)
            return;
    }
    QueueLoginStep();
}

void TFtpMainThread::AskPassword()
{
    FLastError = 331;
    std::string Answer;
    const uint32_t Gen = FOperationGen;
    if (OnPasswordRequired)
        OnPasswordRequired(this, FLogin.User, Answer);
    if (Gen != FOperationGen)
        return;
    if (Answer.empty()) {
        FContinuation = &TFtpMainThread::PasswordMissing;
        return;
    }
    FLogin.Password = Answer;
    FLoginSteps.SetPassword(Answer);
    FLastError = 0;
}

void TFtpMainThread::PassDone()
{
    if (FLastError != 0 || !FLoginSteps.Answer(FLastStatus)) {
        if (IsPasswordRefusal(*FFtp)) {
            FRefusalReply = FFtp->LastResponse;
            FContinuation = &TFtpMainThread::PasswordRefused;
        } else {
            FContinuation = &TFtpMainThread::LoginFailed;
        }
        return;
    }
    QueueLoginStep();
}

// The TYPE I in front of the resume probe. A refusal leaves the probe to
// the type in force; the session's own type goes out with the chain's next
// TYPE, and the REST that follows asks for byte 100 (the end of the TYPE
// request has set the client's offset back to 0).
void TFtpMainThread::TypeSetDone()
{
    if (!FResumeProbe)
        return;
    FResumeProbe = false;
    if (FatalReply())
        return;
    FFtp->SetBinary(FBinary);
    FFtp->ResumeAt = 100;
    FLastError = 0;
}

// The resume probe of every login's chain, and the keep-alive's "REST 0".
// A server keeps an accepted offset for the next transfer: after the probe's
// REST 100 the first download would start at byte 100, so REST 0 follows it.
void TFtpMainThread::RestDone()
{
    if (FatalReply())
        return;
    FFtp->ResumeAt = 0;
    if (FCurrentCommand == fcRest0) {
        FLastError = 0;
        return;
    }
    if (FLastError == 0 && FLastStatus == 350) {
        FRestSupport = 1;
        if (!FKeepAliveRunning)
            FQueue.Insert(0, {fcRest0});
    } else {
        FRestSupport = 0;
        FLastError = 0;
    }
}

// ---------------------------------------------------------------------------
// Continuations of the login
// ---------------------------------------------------------------------------

// The end of a SITE, OPEN or ACCT of the login.
void TFtpMainThread::LoginCommandDone()
{
    if (FEndError != 0 || !FLoginSteps.Answer(FLastStatus)) {
        LoginFailed();
        return;
    }
    QueueLoginStep();
    if (FQueue.Count() > 0)
        Kick();
    else if (FContinuation)
        RunContinuation();
}

void TFtpMainThread::LoginCompleted()
{
    FContinuation = nullptr;
    if (FStopRequested || FDisconnectRequested == 2)
        return;
    FTimed = true;
    FStopTaken = false;
    FStartTime = std::chrono::steady_clock::now();
    FState = ssLoggedIn;
    FLoggedIn = true;
    Fire(OnLoggedIn);
    Status("Login completed.");
    // REST 100 tells whether the server resumes, asked in binary type:
    // servers refuse REST in ASCII type ("501 Resuming transfers not allowed
    // in ASCII mode."), and would be recorded as unable to resume. PWD gives
    // the home folder; the second TYPE sets the session's own type.
    FResumeProbe = true;
    FFtp->TypeChar = 'I';
    Queue({fcTypeSet, fcRest, fcPwd, fcTypeSet, fcCwd, fcDir});
    FAfterLoginQueued = true;
    Kick();
}

void TFtpMainThread::ConnectFailed()
{
    Error(Format("Unable to connect to %s", HostText().c_str()) + TimeOutNote(), FEndError);
    RetryOrGiveUp(FEndError);
}

void TFtpMainThread::LoginFailed()
{
    FContinuation = nullptr;
    if (FStopRequested || FDisconnectRequested == 2)
        return;
    Error(Format("Could not login to %s", HostText().c_str()) + TimeOutNote(), FEndError);
    RetryOrGiveUp(FEndError);
}

// A login that the server never answered says so: no reply line tells it.
std::string TFtpMainThread::TimeOutNote() const
{
    return FLastStatus == FtpTimeoutCode || FEndError == FtpTimeoutCode ? ": time-out" : "";
}

// Another attempt with the same password would be refused the same way, and
// may count against the account: the attempts end here, and the user is told
// with the server's own words.
void TFtpMainThread::PasswordRefused()
{
    FContinuation = nullptr;
    if (FStopRequested || FDisconnectRequested == 2)
        return;
    const std::string Reply = std::move(FRefusalReply);
    FRefusalReply.clear();
    Error(Format("Could not login to %s", HostText().c_str()), FEndError);
    DisconnectRoutine();
    if (OnLoginRefused)
        OnLoginRefused(this, Reply);
}

void TFtpMainThread::PasswordMissing()
{
    FContinuation = nullptr;
    Error("Password required.", FEndError);
    DisconnectRoutine();
}

// ---------------------------------------------------------------------------
// Retries
// ---------------------------------------------------------------------------

void TFtpMainThread::RetryOrGiveUp(int Code)
{
    if (FLogin.MaxAttempts != 0 && FAttempts >= FLogin.MaxAttempts) {
        Error("All login attempts failed.", Code);
        DisconnectRoutine();
        return;
    }
    FState = ssRetryWait;
    FRetryCountdown.Interval = FLogin.RetryDelay;
    FRetryCountdown.Counter = 0;
    FRetryCountdown.Active = true;
    Status("Waiting for retry...");
}

void TFtpMainThread::RetryTimer()
{
    FRetryCountdown.Active = false;
    FFtp->AbortAsync();
    FContinuation = nullptr;
    StartAttempt();
}

// ---------------------------------------------------------------------------
// Keep-alive
// ---------------------------------------------------------------------------

// Once a second after the last reply. While a request runs or codes wait the
// connection is not idle: nothing is counted or sent then.
void TFtpMainThread::KeepAlive()
{
    if (Busy()) {
        FIdleSeconds = 0;
        return;
    }
    ++FIdleSeconds;
    const int Interval = FOptions.KeepAliveInterval;
    if (Interval > 0 && FIdleSeconds >= Interval && FState == ssLoggedIn) {
        if (OnIdle)
            OnIdle(this, 0);
        if (FState != ssLoggedIn || Busy())
            return; // the handler started something of its own
        QueueKeepAlive();
        Kick();
        return;
    }
    if (OnIdle)
        OnIdle(this, FIdleSeconds);
}

// NOOP, or one of four harmless commands that servers which ignore NOOP
// still count as activity; none may draw an error reply. REST 0 is one of
// them only where this server took the REST of the login and while the
// connection is in binary type: servers refuse REST in ASCII mode, or
// altogether.
void TFtpMainThread::QueueKeepAlive()
{
    FKeepAliveQueued = true;
    if (FOptions.UseNoop) {
        Queue({fcNoop});
        return;
    }
    const bool RestHarmless = FRestSupport == 1 && FFtp->TypeInForce() == 'I';
    switch (RandomChoice(RestHarmless ? 4 : 3)) {
    case 0:
        Queue({fcPwd});
        break;
    case 1:
        FFtp->TypeChar = 'I';
        Queue({fcTypeSet});
        break;
    case 2:
        FFtp->TypeChar = 'A';
        Queue({fcTypeSet});
        break;
    default:
        FFtp->ResumeAt = 0;
        Queue({fcRest});
        break;
    }
}

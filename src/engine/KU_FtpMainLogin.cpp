// The session's login: directly or in one of the eight firewall and proxy
// styles, the password prompt, retries with their countdown, the chain that
// follows a login, and keep-alive.
//
// Style   connect to   first USER / PASS                       then
// 0,9,10  Host         User / Password                         logged in
// 1       proxy        FirewallUser / FirewallPassword         USER User@Host, PASS Password
// 2       proxy        FirewallUser / FirewallPassword         SITE HostText (200), USER User, PASS Password
// 3       proxy        none: OPEN HostText (200, 220)          USER User, PASS Password
// 4       proxy        FirewallUser / FirewallPassword         USER User, PASS Password
// 5       proxy        User@Host / Password                    logged in
// 6       proxy        FirewallUser@Host / FirewallPassword    USER User, PASS Password
// 7       proxy        User@FirewallUser@Host / Password@FirewallPassword   PASS Password (230)
// 8       proxy        User@Host FirewallUser / Password       ACCT FirewallPassword (200, 230)
//
// A USER answered 230 needs no PASS: that login is complete at once.
#include "KU_FtpMain.h"

#include "rtl/SysUtils.h"

#include <random>

namespace {

bool IsDefaultPort(const std::string& Port)
{
    return Port == "21" || Port == "ftp";
}

std::string AddressText(const std::string& HostName, const std::string& Port)
{
    return IsDefaultPort(Port) ? HostName : HostName + ":" + Port;
}

// The styles whose first login goes to the firewall with its own password.
bool FirstLoginIsFirewalls(int Style)
{
    return Style == ptUserAfterLogon || Style == ptSiteHostname || Style == ptTransparent ||
           Style == ptFirewallUserAtHost;
}

int RandomChoice(int Count)
{
    static std::mt19937 Generator{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, Count - 1)(Generator);
}

} // namespace

// An empty port, or a number of 0 or less (a site stored without one), is
// the standard FTP port.
std::string TFtpMainThread::EffectivePort(const std::string& Text)
{
    if (Text.empty() || (StrToIntDef(Text, 1) <= 0))
        return "ftp";
    return Text;
}

std::string TFtpMainThread::HostText() const
{
    return AddressText(Host, EffectivePort(Port));
}

std::string TFtpMainThread::ClientAddressText() const
{
    return AddressText(FFtp->HostName, FFtp->Port);
}

// Styles 9, 10 and anything unknown connect directly.
int TFtpMainThread::LoginStyle() const
{
    return ProxyType >= ptUserAfterLogon && ProxyType <= ptUserAtHostFirewallUser ? ProxyType : ptNone;
}

// ---------------------------------------------------------------------------
// Connect
// ---------------------------------------------------------------------------

void TFtpMainThread::Connect()
{
    FTimed = false;
    if (FLoggedIn || Host.empty() || FState == ssConnecting)
        return;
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
    // A connect reports its exchange whatever the last operation chose.
    FReport = true;
    SetLoginTarget();
    Fire(OnConnecting);
    Status(Format("Connecting to %s", HostText().c_str()));
    Kick();
}

void TFtpMainThread::SetLoginTarget()
{
    const int Style = LoginStyle();
    FLoginStage = TLoginStage::First;
    if (Style == ptNone) {
        Queue({fcOpen, fcUser, fcPass});
        return;
    }
    FFtp->HostName = ProxyHost;
    FFtp->Port = EffectivePort(ProxyPort);
    if (Style == ptProxyOpen) {
        Queue({fcOpen});
        return;
    }
    switch (Style) {
    case ptUserAtHost:
        FFtp->UserName = User + "@" + Host;
        break;
    case ptFirewallUserAtHost:
        FFtp->UserName = FirewallUser + "@" + Host;
        break;
    case ptUserAtFirewallUserAtHost:
        FFtp->UserName = User + "@" + FirewallUser + "@" + Host;
        break;
    case ptUserAtHostFirewallUser:
        FFtp->UserName = User + "@" + Host + " " + FirewallUser;
        break;
    default:
        FFtp->UserName = FirewallUser;
        break;
    }
    FFtp->Password = StagePassword();
    Queue({fcOpen, fcUser, fcPass});
}

// The password the PASS of the current login stage sends.
std::string TFtpMainThread::StagePassword() const
{
    const int Style = LoginStyle();
    if (FLoginStage == TLoginStage::Second)
        return Password;
    if (FirstLoginIsFirewalls(Style))
        return FirewallPassword;
    if (Style == ptUserAtFirewallUserAtHost)
        return Password + "@" + FirewallPassword;
    return Password;
}

// Whether that PASS carries the user's own password (which may be asked for).
bool TFtpMainThread::StageNeedsUserPassword() const
{
    return FLoginStage == TLoginStage::Second || !FirstLoginIsFirewalls(LoginStyle());
}

void TFtpMainThread::QueueSecondLogin(const std::string& UserName)
{
    FFtp->UserName = UserName;
    FFtp->Password = Password;
    FLoginStage = TLoginStage::Second;
    Queue({fcUser, fcPass, fcCheck});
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
        if (LoginStyle() != ptNone)
            Status(Format("Trying to access %s through ftp proxy...", HostText().c_str()));
        if (LoginStyle() == ptProxyOpen)
            QueueFreeCommand("OPEN " + HostText(), {200, 220}, &TFtpMainThread::AfterOpen);
        return;
    }
    if (FDisconnectRequested != 2)
        FContinuation = &TFtpMainThread::ConnectFailed;
}

void TFtpMainThread::UserDone()
{
    if (FLastError == 0 && FLastStatus == 230) {
        // Logged in without a password: the queued PASS would only be refused
        // (503), and so would style 7's second PASS.
        if (FQueue.Count() > 0 && FQueue.GetItem(0) == fcPass)
            FQueue.Delete(0, 1);
        if (LoginStyle() == ptUserAtFirewallUserAtHost && FLoginStage == TLoginStage::First)
            FContinuation = &TFtpMainThread::LoginCompleted;
        else
            PassDone();
        return;
    }
    if (FLastError != 0 || FLastStatus != 331) {
        if (FDisconnectRequested != 2)
            FContinuation = &TFtpMainThread::LoginFailed;
        return;
    }
    if (Password.empty() && StageNeedsUserPassword())
        AskPassword();
}

void TFtpMainThread::AskPassword()
{
    FLastError = 331;
    std::string Answer;
    const uint32_t Gen = FOperationGen;
    if (OnPasswordRequired)
        OnPasswordRequired(this, User, Answer);
    if (Gen != FOperationGen)
        return;
    if (Answer.empty()) {
        FContinuation = &TFtpMainThread::PasswordMissing;
        return;
    }
    Password = Answer;
    FFtp->Password = StagePassword();
    FLastError = 0;
}

void TFtpMainThread::PassDone()
{
    if (FLastError != 0 || FLastStatus != 230) {
        FContinuation = &TFtpMainThread::LoginFailed;
        return;
    }
    if (FQueue.Count() > 0 && FQueue.GetItem(0) == fcCheck) {
        FQueue.Delete(0, 1);
        FContinuation = &TFtpMainThread::LoginCompleted;
        return;
    }
    switch (LoginStyle()) {
    case ptUserAfterLogon:
        QueueSecondLogin(User + "@" + Host);
        break;
    case ptTransparent:
    case ptFirewallUserAtHost:
        QueueSecondLogin(User);
        break;
    case ptUserAtFirewallUserAtHost:
        FFtp->Password = Password;
        FLoginStage = TLoginStage::Second;
        Queue({fcPass, fcCheck});
        break;
    case ptSiteHostname:
        QueueFreeCommand("SITE " + HostText(), {200}, &TFtpMainThread::AfterSite);
        break;
    case ptUserAtHostFirewallUser:
        QueueFreeCommand("ACCT " + FirewallPassword, {200, 230}, &TFtpMainThread::AfterAcct);
        break;
    default:
        FContinuation = &TFtpMainThread::LoginCompleted;
        break;
    }
}

// The first command of every login's chain, and the keep-alive's "REST 0".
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

void TFtpMainThread::AfterOpen()
{
    if (FEndError == 0 && (FLastStatus == 200 || FLastStatus == 220)) {
        QueueSecondLogin(User);
        Kick();
    } else {
        LoginFailed();
    }
}

void TFtpMainThread::AfterSite()
{
    if (FEndError == 0 && FLastStatus == 200) {
        QueueSecondLogin(User);
        Kick();
    } else {
        LoginFailed();
    }
}

void TFtpMainThread::AfterAcct()
{
    if (FEndError == 0 && (FLastStatus == 200 || FLastStatus == 230))
        LoginCompleted();
    else
        LoginFailed();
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
    // REST 100 tells whether the server resumes; PWD gives the home folder.
    FFtp->ResumeAt = 100;
    Queue({fcRest, fcPwd, fcTypeSet, fcCwd, fcDir});
    FAfterLoginQueued = true;
    Kick();
}

void TFtpMainThread::ConnectFailed()
{
    Error(Format("Unable to connect to %s", HostText().c_str()), FEndError);
    RetryOrGiveUp(FEndError);
}

void TFtpMainThread::LoginFailed()
{
    FContinuation = nullptr;
    if (FStopRequested || FDisconnectRequested == 2)
        return;
    Error(Format("Could not login to %s", HostText().c_str()), FEndError);
    RetryOrGiveUp(FEndError);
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
    if (MaxAttempts != 0 && FAttempts >= MaxAttempts) {
        Error("All login attempts failed.", Code);
        DisconnectRoutine();
        return;
    }
    FState = ssRetryWait;
    FRetryCountdown.Interval = RetryDelay;
    FRetryCountdown.Counter = 0;
    FRetryCountdown.Active = true;
    Status("Waiting for retry...");
}

void TFtpMainThread::RetryTimer()
{
    FRetryCountdown.Active = false;
    FFtp->AbortAsync();
    FContinuation = nullptr;
    Connect();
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
    if (KeepAliveInterval > 0 && FIdleSeconds >= KeepAliveInterval && FState == ssLoggedIn) {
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
// still count as activity.
void TFtpMainThread::QueueKeepAlive()
{
    FKeepAliveQueued = true;
    if (UseNoop) {
        Queue({fcNoop});
        return;
    }
    switch (RandomChoice(4)) {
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

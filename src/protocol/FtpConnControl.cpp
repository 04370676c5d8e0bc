/*
 * Runs the control connection of an FTP client, from name lookup through connect and greeting to
 * the single-command requests. Socket events drive it: received bytes pass through FTelnet into
 * FRcvBuf, are cut into lines and grouped into whole replies. Each final reply then goes to the
 * skip count for interrupted commands, to the greeting check or to FNextHandler, depending on
 * FRepliesOwed and FState. A request ends through TriggerRequestDone or FailRequest, so opening is
 * over only when the greeting has been judged, not when the socket connects.
 */
#include "protocol/FtpConn.h"

#include "protocol/AsyncSocket.h"

namespace {

// Control-connection bytes read per data event.
constexpr int ControlReadSize = 4096;
// A reply line longer than this is hostile or broken: the request fails.
constexpr std::size_t MaxReplyLine = 64 * 1024;

// The reply code of a line that starts with three digits, else 0.
int ReplyCodeOf(const std::string& Line)
{
    // The length test comes first because the three index reads depend on it; an empty or
    // two-character line yields 0.
    if (Line.size() < 3 || !IsDigitChar(Line[0]) || !IsDigitChar(Line[1]) || !IsDigitChar(Line[2]))
        return 0;
    // "226 Done" gives 2 * 100 + 2 * 10 + 6 = 226.
    return (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
}

// The character after the code: ' ' for the end of the line.
char ReplySeparator(const std::string& Line)
{
    // A bare "226" with nothing behind it therefore counts as a final line, just like "226 Done".
    return Line.size() > 3 ? Line[3] : ' ';
}

} // namespace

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
    // The request is started before the lookup, so a lookup that throws has a request for
    // FailRequest to end.
    StartRequest(frOpen);
    FTelnet.Reset();
    FRcvBuf.clear();
    FMultiLineCode = 0;
    FRepliesOwed = 0;
    FCompletionDue = true; // the greeting
    // With no type in force, StartLineEnds converts nothing, so a type agreed in an earlier
    // session cannot alter files in this one.
    FTypeInForce = 0;
    DnsResult.clear();
    ErrorMessage.clear();
    // Must be set before the lookup starts: ControlDnsLookupDone drops a result that arrives in a
    // different state.
    SetState(ftpDnsLookup);
    try {
        FControlSocket->DnsLookup(HostName);
    } catch (std::exception& E) {
        FailRequest(500, std::string("Cannot find the server: ") + E.what());
    }
}

void TCustomFtpConn::ControlDnsLookupDone(uint16_t Error)
{
    if (FState != ftpDnsLookup || !RequestPending())
        return; // cancelled by an abort
    if (Error != 0) {
        FailRequest(500, SocketFailureText("Cannot find the server: ", Error), Error);
        return;
    }
    DnsResult = FControlSocket->DnsResult();
    // HandleReplyLine takes a reply as the greeting only in this state, so it is set before
    // connecting.
    SetState(ftpWaitingBanner);
    try {
        FControlSocket->SetAddr(DnsResult);
        FControlSocket->SetLocalAddr(LocalAddr);
        FControlSocket->SetProto("tcp");
        FControlSocket->SetPort(Port);
        FControlSocket->Connect();
    } catch (std::exception& E) {
        FailRequest(500, std::string("Cannot connect to the server: ") + E.what());
    }
}

void TCustomFtpConn::ControlSessionConnected(uint16_t Error)
{
    if (Error != 0) {
        FailRequest(500, SocketFailureText("Cannot connect to the server: ", Error), Error);
        if (FControlSocket->State() != wsClosed)
            FControlSocket->Close();
        // Set last, because closing the socket may run ControlSessionClosed, which moves the state
        // to ftpInternalReady.
        SetState(ftpReady);
        return;
    }
    // The open request stays pending here; HandleBannerReply ends it once the greeting has come.
    FConnected = true;
    PushDeadline();
    TriggerControlConnected(Error);
}

void TCustomFtpConn::ControlSessionClosed(uint16_t Error)
{
    if (FConnected) {
        // Cleared before the handler runs, so a repeated close event does not report the same
        // session twice.
        FConnected = false;
        if (FState != ftpAbort)
            SetState(ftpNotConnected);
        if (OnSessionClosed)
            OnSessionClosed(this, Error);
    }
    if (FState != ftpAbort)
        SetState(ftpInternalReady);
    // Half a line or an unfinished multi-line reply must not run into the first reply of the next
    // connection.
    FTelnet.Reset();
    FRcvBuf.clear();
    FMultiLineCode = 0;
    FRepliesOwed = 0;
    FCompletionDue = false;
    if (Error != 0) {
        LastResponse = SocketFailureText("The control connection was lost: ", Error);
        StatusCode = RequestResult = 500;
        // QUIT is exempt since the server is expected to close after it. A result already set is
        // kept: a 421 greeting stores 421 before closing, and a close without a socket error still
        // reports 421, not 500.
        SetErrorMessage();
    } else if (RequestPending() && RequestResult == 0 && FCommandKind != fcQuitStep) {
        // A request whose final reply never came has failed, whatever it was.
        LastResponse = "The server closed the control connection.";
        StatusCode = RequestResult = 500;
        SetErrorMessage();
    }
    // A failed step drops the follow-up request, so a chain does not go on after a failure.
    if (RequestResult != 0)
        FNextRequest = nullptr;
    TriggerRequestDone(RequestResult);
}

void TCustomFtpConn::ControlDataAvailable(uint16_t)
{
    char Buffer[ControlReadSize];
    const int Count = FControlSocket->Receive(Buffer, sizeof(Buffer));
    // Zero bytes means the server has ended its side of the connection.
    if (Count == 0) {
        FControlSocket->Close();
        return;
    }
    if (Count < 0)
        return;
    PushDeadline();
    FTelnet.Read(Buffer, static_cast<std::size_t>(Count), FRcvBuf);
    std::size_t End;
    // One event may bring several lines or part of one; a tail without a line feed waits in
    // FRcvBuf for later data.
    while ((End = FRcvBuf.find('\n')) != std::string::npos) {
        std::string Line = FRcvBuf.substr(0, End);
        // The line is removed before any handler runs, because a handler may close the connection
        // and so clear FRcvBuf, leaving End meaningless.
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
    // The loop has taken out the complete lines, so this measures just the unfinished tail.
    if (FRcvBuf.size() > MaxReplyLine) {
        FRcvBuf.clear();
        // Failing the request before the close lets it report this reason instead of the general
        // text about a closed connection.
        if (RequestPending())
            FailRequest(500, "The server's reply line is longer than 64 KiB.");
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
    // After "230-Welcome", a line "220 users" is still text because 220 is not 230; "230 Done"
    // ends the reply.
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
    if (SkipOwedReply(Code))
        return;
    // A 1xx reply is preliminary, so the completion remains due after it.
    if (Code >= 200)
        FCompletionDue = false;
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
    // The handler is copied because it may assign FNextHandler while running, as
    // FirstTransferReply does, which would destroy the callable being executed.
    auto Handler = FNextHandler;
    Handler();
}

// What the server still owed to a command that ABOR, STAT or QUIT cut short
// (its preliminary replies and its completion) is shown and skipped, so the
// urgent command and every later one read their own replies.
bool TCustomFtpConn::SkipOwedReply(int Code)
{
    if (FRepliesOwed == 0)
        return false;
    // With one reply owed, a 150 is skipped and the count stays 1; the 226 after it is skipped too
    // and brings it to 0.
    if (Code >= 200)
        --FRepliesOwed;
    return true;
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
    // 331 asks for a password, while 230 means the user is logged in without one.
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
    // Cleared only when Exec returns true, so a call it turns down leaves the previous size in
    // place.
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
    // 350 means the server is waiting for the new name, so RenToAsync has to follow as the next
    // command.
    Exec(fcRenFromStep, frRenFrom, "RNFR " + HostFileName, {350});
}

void TCustomFtpConn::RenToAsync()
{
    // The new remote name is taken from FLocalFileName, although no local file is involved.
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
        // ControlSessionClosed checks this kind to tell an expected close from a lost request.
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
    // FLocalFileName holds the raw command line to send here, not a file name.
    Exec(fcQuoteStep, frQuote, FLocalFileName, {});
}

void TCustomFtpConn::TypeSetAsync()
{
    // FTypeSent notes only what was asked for; transfers go by FTypeInForce.
    if (Exec(fcTypeSetStep, frTypeSet, std::string("TYPE ") + TypeChar, {200}))
        FTypeSent = TypeChar;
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
    // A negative offset sends nothing: the request is started and ended at once with success, so
    // whatever waits for its completion still hears of it.
    if (!CheckReady())
        return;
    FCommandKind = fcRestStep;
    StartRequest(frRest);
    TriggerRequestDone(0);
}

/*
 * Turns the asynchronous FTP requests into blocking calls that return true on success. Blocking
 * reports the step through OnStep, Synchronize starts the request, and WaitUntilReady waits until
 * the completion marks its waiter done; Abort only asks and returns. The code also reads MDTM
 * replies, sets a remote file's time, and supplies the hooks for progress and transfer times.
 * StatusCode and ErrorMessage are shared by all requests, so a caller reads them before starting
 * the next one.
 */
#include "protocol/uFtpClient.h"

#include "protocol/AsyncSocket.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cctype>

// ---------------------------------------------------------------------------
// MDTM replies
// ---------------------------------------------------------------------------

namespace {

// The number of Count digits at Text[At]; -1 when any of them is no digit.
int DigitsAt(const std::string& Text, std::size_t At, std::size_t Count)
{
    int Value = 0;
    for (std::size_t I = At; I < At + Count; ++I) {
        // The length test comes first, so a line that is too short gives -1 instead of a read past
        // its end.
        if (I >= Text.size() || !std::isdigit(static_cast<unsigned char>(Text[I])))
            return -1;
        Value = Value * 10 + (Text[I] - '0');
    }
    return Value;
}

// The milliseconds of the fraction after the seconds (".fff", any number of
// digits); 0 without one, -1 when it is no fraction.
int FractionAt(const std::string& Text, std::size_t At)
{
    if (At >= Text.size() || Text[At] == ' ')
        return 0;
    if (Text[At] != '.' || At + 1 >= Text.size())
        return -1;
    int Millis = 0;
    std::size_t I = At + 1;
    // ".25" gives 200 + 50 = 250. From the fourth digit on Scale is 0, so ".1239" gives 123:
    // further digits are accepted but add nothing.
    for (int Scale = 100; I < Text.size() && std::isdigit(static_cast<unsigned char>(Text[I]));
         ++I, Scale /= 10)
        Millis += (Text[I] - '0') * Scale;
    // Only a space or the end of the line may follow the digits; ".5x" is refused.
    return I == Text.size() || Text[I] == ' ' ? Millis : -1;
}

} // namespace

bool ParseMdtmReply(const std::string& Line, TDateTime& Time)
{
    constexpr std::size_t At = 4; // after "213 "
    if (Line.compare(0, At, "213 ") != 0)
        return false;
    // In "213 20240131120530" the year starts at offset 4, the month at 8, the day at 10, the hour
    // at 12, the minute at 14, the second at 16, and a fraction would start at 18.
    const int Year = DigitsAt(Line, At, 4), Month = DigitsAt(Line, At + 4, 2),
              Day = DigitsAt(Line, At + 6, 2);
    const int Hour = DigitsAt(Line, At + 8, 2), Minute = DigitsAt(Line, At + 10, 2);
    const int Second = DigitsAt(Line, At + 12, 2), Millis = FractionAt(Line, At + 14);
    if (std::min({Year, Month, Day, Hour, Minute, Second, Millis}) < 0)
        return false;
    const QDate Date(Year, Month, Day);
    // A leap second is the last second of its minute here.
    const QTime Clock(Hour, Minute, Second == 60 ? 59 : Second, Millis);
    // The digits alone do not make a date: month 13 or 30 February is caught here.
    if (!Date.isValid() || !Clock.isValid())
        return false;
    Time = QDateTimeToDateTime(QDateTime(Date, Clock, QTimeZone::utc()));
    // Time has been written by now even if the result is false, so a caller must not use it after
    // a failure.
    return Time > 0;
}

#include <ctime>

namespace {

const char* const ClosingText = "The request was stopped: the program is closing.";

} // namespace

TFtpConn::TFtpConn()
{
    Timeout = 15;
}

TFtpConn::~TFtpConn() = default;

// ---------------------------------------------------------------------------
// Waiting
// ---------------------------------------------------------------------------

bool TFtpConn::Synchronize(const std::function<void()>& Proc)
{
    const uint32_t Before = RequestId();
    try {
        Proc();
    } catch (std::exception&) {
        // A start that throws becomes a plain false; the exception's text is not kept here.
        return false;
    }
    if (RequestId() == Before)
        return false; // refused through OnError: nothing started
    return WaitUntilReady(RequestId());
}

bool TFtpConn::WaitUntilReady(uint32_t Id)
{
    TWaiterHook Waiter;
    Waiter.Id = Id;
    // The client marks this local object when request Id completes, so it must be taken off again
    // before the function returns.
    AddWaiter(Waiter);
    while (!Waiter.Done) {
        // Tested on every round, because a closing application can no longer be relied on to
        // deliver the completion.
        if (QCoreApplication::closingDown()) {
            AbortWith(FtpTimeoutCode, ClosingText);
            break;
        }
        // The client's own timer ends a silent request; the deadline here only
        // makes the loop look at it again should the timer be late. Once the
        // request has ended, its completion is on its way.
        const QDeadlineTimer Deadline =
            RequestPending() ? WaitDeadline() : QDeadlineTimer(QDeadlineTimer::Forever);
        if (!WaitUntil([&Waiter] { return Waiter.Done; }, Deadline))
            CheckTimeout();
    }
    RemoveWaiter(Waiter);
    // Only the break above leads here with the waiter still open. If AbortWith has already
    // completed the request, the waiter's own error decides instead.
    if (!Waiter.Done) {
        ErrorMessage = ClosingText;
        StatusCode = FtpTimeoutCode;
        return false;
    }
    return Waiter.Error == 0;
}

bool TFtpConn::Blocking(int Step, const std::function<void()>& Proc)
{
    // Step 0 means that the call reports no step. OnStep runs before the request starts, so it is
    // also called for one that is then refused.
    if (Step != 0 && OnStep)
        OnStep(this, Step);
    return Synchronize(Proc);
}

// ---------------------------------------------------------------------------
// Blocking calls
// ---------------------------------------------------------------------------

bool TFtpConn::Open()
{
    return Blocking(fcOpenStep, [this] { OpenAsync(); });
}
bool TFtpConn::User()
{
    return Blocking(fcUserStep, [this] { UserAsync(); });
}
bool TFtpConn::Pass()
{
    return Blocking(fcPassStep, [this] { PassAsync(); });
}
bool TFtpConn::Connect()
{
    // The whole login sequence is one request with one wait, reported as the open step only; Open,
    // User and Pass run the same steps one by one.
    return Blocking(fcOpenStep, [this] { ConnectAsync(); });
}
bool TFtpConn::Cwd()
{
    return Blocking(0, [this] { CwdAsync(); });
}
bool TFtpConn::Pwd()
{
    return Blocking(0, [this] { PwdAsync(); });
}
bool TFtpConn::CDup()
{
    return Blocking(0, [this] { CDupAsync(); });
}
bool TFtpConn::TypeSet()
{
    return Blocking(fcTypeSetStep, [this] { TypeSetAsync(); });
}
bool TFtpConn::TypeSetBinary()
{
    return Blocking(0, [this] { TypeBinaryAsync(); });
}
bool TFtpConn::TypeSetAscii()
{
    return Blocking(0, [this] { TypeAsciiAsync(); });
}
bool TFtpConn::Receive()
{
    // Reported as RETR, although the sequence begins with PORT.
    return Blocking(fcRetrStep, [this] { ReceiveAsync(); });
}
bool TFtpConn::RestartReceive()
{
    return Blocking(fcRetrStep, [this] { RestartReceiveAsync(); });
}
bool TFtpConn::Quit()
{
    return Blocking(0, [this] { QuitAsync(); });
}
bool TFtpConn::Dir()
{
    return Blocking(0, [this] { DirAsync(); });
}
bool TFtpConn::Ls()
{
    return Blocking(0, [this] { LsAsync(); });
}
bool TFtpConn::Syst()
{
    return Blocking(0, [this] { SystAsync(); });
}
bool TFtpConn::Size()
{
    return Blocking(fcSizeStep, [this] { SizeAsync(); });
}
bool TFtpConn::Abor()
{
    return Blocking(0, [this] { AborAsync(); });
}
bool TFtpConn::Rest()
{
    return Blocking(fcRestStep, [this] { RestAsync(); });
}
bool TFtpConn::SiteChmod()
{
    return Blocking(0, [this] { SiteChmodAsync(); });
}
bool TFtpConn::Mkd()
{
    return Blocking(0, [this] { MkdAsync(); });
}
bool TFtpConn::Transmit()
{
    return Blocking(0, [this] { TransmitAsync(); });
}
bool TFtpConn::RestartTransmit()
{
    return Blocking(0, [this] { RestartTransmitAsync(); });
}
bool TFtpConn::Append()
{
    return Blocking(0, [this] { AppendAsync(); });
}
bool TFtpConn::Rmd()
{
    return Blocking(0, [this] { RmdAsync(); });
}
bool TFtpConn::Dele()
{
    return Blocking(0, [this] { DeleAsync(); });
}
bool TFtpConn::RenFrom()
{
    return Blocking(0, [this] { RenFromAsync(); });
}
bool TFtpConn::RenTo()
{
    return Blocking(0, [this] { RenToAsync(); });
}
bool TFtpConn::Rename()
{
    // Sends both halves of the rename in one wait, whereas RenFrom and RenTo wait for each half
    // separately.
    return Blocking(0, [this] { RenameAsync(); });
}
bool TFtpConn::Quote()
{
    return Blocking(0, [this] { QuoteAsync(); });
}
bool TFtpConn::Noop()
{
    return Blocking(0, [this] { NoopAsync(); });
}

bool TFtpConn::Mdtm()
{
    return Blocking(0, [this] { MdtmAsync(); });
}

bool TFtpConn::ExecCommand(const std::string& Cmd, const std::vector<int>& OkResponses)
{
    // Capturing by reference works because Synchronize calls the lambda before this function
    // returns.
    return Blocking(0, [this, &Cmd, &OkResponses] { ExecAsync(frExecCommand, Cmd, OkResponses); });
}

namespace {

// The time as MFMT and MDTM write it: YYYYMMDDHHMMSS, UTC.
std::string UtcStamp(int64_t Utc)
{
    const time_t Time = static_cast<time_t>(Utc);
    struct tm Parts = {};
    char Text[32] = {};
    // Utc 0 gives "19700101000000". A time that cannot be broken down or written gives an empty
    // string, which SetModTime takes as a failure.
    if (!::gmtime_r(&Time, &Parts) || !::strftime(Text, sizeof Text, "%Y%m%d%H%M%S", &Parts))
        return {};
    return Text;
}

// A reply that says the server does not know the command (or its form).
bool IsUnknownCommand(int Code)
{
    return Code == 500 || Code == 501 || Code == 502 || Code == 504;
}

} // namespace

// Command remembers between calls what the server understands. From Unknown, MFMT is tried first,
// then MDTM; if MFMT is answered 500 and MDTM 213, Command becomes Mdtm and later calls send MDTM
// alone. A failure for one file, such as 550, leaves Command unchanged.
bool TFtpConn::SetModTime(int64_t Utc, TModTimeCommand& Command)
{
    const std::string Stamp = UtcStamp(Utc);
    if (Stamp.empty() || Command == TModTimeCommand::None)
        return false;
    for (const TModTimeCommand Form : {TModTimeCommand::Mfmt, TModTimeCommand::Mdtm}) {
        if (Command != TModTimeCommand::Unknown && Command != Form)
            continue;
        const char* Verb = Form == TModTimeCommand::Mfmt ? "MFMT " : "MDTM ";
        // If the command is never sent, a 500 left from an earlier one would otherwise pass for
        // the server's answer and rule this form out.
        StatusCode = 0;
        if (ExecCommand(Verb + Stamp + " " + HostFileName, {200, 213, 250, 253})) {
            Command = Form;
            return true;
        }
        if (!IsUnknownCommand(StatusCode))
            return false; // refused for this file, not sent, or no answer
    }
    // Reached when each form tried was unknown to the server, including a remembered one; later
    // calls then return false without sending anything.
    Command = TModTimeCommand::None;
    return false;
}

bool TFtpConn::Abort()
{
    // Does not wait for the request to end; a blocking call in progress still returns through its
    // own waiter.
    AbortAsync();
    return true;
}

// ---------------------------------------------------------------------------
// Requests of this class
// ---------------------------------------------------------------------------

void TFtpConn::SiteChmodAsync()
{
    if (HostFileName.empty()) {
        RaiseError("HostFileName emtpy");
        return;
    }
    Exec(fcSiteChmodStep, frSiteChmod, "SITE CHMOD " + ChmodMode + " " + HostFileName, {200});
}

void TFtpConn::NoopAsync()
{
    Exec(fcNoopStep, frNoop, "NOOP", {200});
}

void TFtpConn::MdtmAsync()
{
    if (HostFileName.empty()) {
        RaiseError("HostFileName emtpy");
        return;
    }
    const auto Done = [this] {
        // MdtmResult is settled before the completion goes out. A 213 reply that cannot be parsed
        // still completes with result 0, so callers must check MdtmResult for -1 as well.
        if (RequestResult != 0 || !ParseMdtmReply(LastResponse, MdtmResult))
            MdtmResult = -1.0;
        TriggerRequestDone(RequestResult);
    };
    // Once the request is accepted, the time of an earlier file is cleared; a refused one leaves
    // it standing.
    if (Exec(fcMdtmStep, frMdtm, "MDTM " + HostFileName, {213}, Done))
        MdtmResult = -1.0;
}

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

bool TFtpConn::TriggerProgress()
{
    // Moved bytes count as a sign of life, so the deadline is pushed on even when no handler is
    // set.
    PushDeadline();
    bool Abort = false;
    if (!AbortRequested() && OnTransferProgress)
        OnTransferProgress(this, ByteCount + ResumeAt, Abort);
    return FinishProgress(Abort);
}

void TFtpConn::TransferStatistics()
{
    EndTick = GetTickCount();
    // Ticks are milliseconds: a difference of 2500 gives 2.5 seconds.
    ElapsedSeconds = (EndTick - StartTick) / 1000.0;
}

void TFtpConn::TriggerControlConnected(uint16_t Error)
{
    if (OnConnected)
        OnConnected(this, Error);
}

// An aborted transfer still records how long it ran.
void TFtpConn::ControlSessionClosed(uint16_t Error)
{
    // The times are taken first, so they are in place when the base class handles the close.
    if (State() == ftpAbort && TransferStarted())
        TransferStatistics();
    TCustomFtpConn::ControlSessionClosed(Error);
}

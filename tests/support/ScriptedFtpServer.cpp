/*
 * Plays a scripted FTP server on 127.0.0.1. The test builds a list of steps, each a trigger with a
 * chain of actions, plus standing rules for lines that may come at any time, and start() then runs
 * a ScriptRunner on a thread of its own. The runner awaits each trigger, performs the actions in
 * order, reports the result through finish() and goes on serving the rules until the destructor
 * wakes it. Results pass between the threads under Lock, but steps, rules and settings are read
 * without it, so they must be complete before start().
 */
#include "ScriptedFtpServer.h"

#include "LoopbackSocket.h"
#include "TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kxtest {

// ---------------------------------------------------------------------------
// Match

Match::Match(std::string Exact) : Match(Kind::Exact, std::move(Exact)) {}

Match::Match(Kind AKind, std::string AText) : How(AKind), Text(std::move(AText))
{
    // The expression is compiled once, and a malformed pattern throws here, where the script is
    // built, instead of on the server's thread.
    if (How == Kind::Regex)
        Re = std::make_shared<std::regex>(Text, std::regex::ECMAScript);
}

Match Match::exact(std::string Text)
{
    return Match(Kind::Exact, std::move(Text));
}

Match Match::prefix(std::string Text)
{
    return Match(Kind::Prefix, std::move(Text));
}

Match Match::regex(const std::string& Pattern)
{
    return Match(Kind::Regex, Pattern);
}

bool Match::matches(const std::string& Line) const
{
    switch (How) {
    case Kind::Exact:
        return Line == Text;
    case Kind::Prefix:
        // A line shorter than Text compares unequal, so "RETR" does not match the prefix "RETR ".
        // An empty prefix matches every line.
        return Line.compare(0, Text.size(), Text) == 0;
    case Kind::Regex:
        // regex_match has to cover the whole line: "RETR" alone does not match "RETR a.bin", while
        // "RETR .*" does.
        return std::regex_match(Line, *Re);
    }
    return false;
}

// ---------------------------------------------------------------------------
// ScriptStep

ScriptStep& ScriptStep::add(Action A)
{
    // Actions run in the order in which they were added; returning the step lets calls be chained.
    Actions.push_back(std::move(A));
    return *this;
}

ScriptStep& ScriptStep::reply(std::string Bytes)
{
    return add(Action(Act::Reply, std::move(Bytes)));
}

ScriptStep& ScriptStep::delay(int Ms)
{
    // The number slot of an action holds milliseconds here and a byte limit in receiveData.
    return add(Action(Act::Delay, {}, {}, Ms));
}

ScriptStep& ScriptStep::replyPasv(std::string Text)
{
    return add(Action(Act::Pasv, std::move(Text)));
}

ScriptStep& ScriptStep::replyPort(std::string Text, std::string SourceAddress)
{
    // The second text is the local address from which openData() will connect to the client; the
    // first is the reply.
    return add(Action(Act::Port, std::move(Text), std::move(SourceAddress)));
}

ScriptStep& ScriptStep::openData()
{
    return add(Action(Act::Open));
}

ScriptStep& ScriptStep::sendData(std::string Bytes)
{
    return add(Action(Act::Send, std::move(Bytes)));
}

ScriptStep& ScriptStep::sendPattern(int64_t Count)
{
    // The bytes are made while the script is built and are kept in the step; playing them is the
    // same as for sendData.
    return sendData(PatternBytes(Count));
}

ScriptStep& ScriptStep::receiveData(int64_t MaxBytes)
{
    // A negative MaxBytes reads until the client closes; otherwise reading stops at that count
    // with the connection left open.
    return add(Action(Act::Receive, {}, {}, MaxBytes));
}

ScriptStep& ScriptStep::closeData(Close How)
{
    return add(Action(Act::CloseData, {}, {}, 0, How));
}

ScriptStep& ScriptStep::dropControl(Close How)
{
    return add(Action(Act::DropControl, {}, {}, 0, How));
}

// ---------------------------------------------------------------------------
// ScriptRunner: runs the script on the server's thread. Every wait polls the
// server's wake descriptor too, so the destructor never waits for a timeout.

class ScriptRunner
{
public:
    explicit ScriptRunner(ScriptedFtpServer& AServer) : Server(AServer) {}
    void run();

private:
    using Clock = std::chrono::steady_clock;
    // Stopped is kept apart from Timeout because a timeout is usually recorded as a failure, while
    // a stop by the destructor never is.
    enum class Wait { Ready, Timeout, Stopped };
    // Closed has its own value because awaitClose() takes it as success and awaitLine() as a
    // failure.
    enum class LineResult { Line, Closed, Timeout, Stopped };

    Wait waitFor(int Fd, short Events, int TimeoutMs);
    bool acceptControl();
    LineResult nextLine(std::string& Line);
    // In the await and action methods below, the result says whether the script can go on. A
    // recorded failure does not always end it.
    bool awaitTrigger(const ScriptStep& Step);
    bool awaitLine(const ScriptStep& Step);
    bool awaitClose();
    bool handleUnmatched(const std::string& Line, const std::string& Context);
    bool runActions(const ScriptStep& Step);
    bool runAction(const ScriptStep::Action& A);
    bool sendControl(const std::string& Bytes);
    bool sendOn(Fd& Socket, const std::string& Bytes);
    bool listenPasv(const std::string& Text);
    bool takePortAddress(const ScriptStep::Action& A);
    bool openData();
    bool receiveData(int64_t MaxBytes);
    void takeControlBytes(const char* Bytes, size_t Count);
    void closeData(Close How);
    void closeControl(Close How);
    void serveAfterEnd();
    void finish(bool Completed);
    void fail(const std::string& Text);
    void record(const std::string& Line);
    bool stopped();

    ScriptedFtpServer& Server;
    // PasvListener is open from the PASV reply until the client's data connection is accepted;
    // from then on Data takes its place.
    Fd Control, PasvListener, Data;
    // Control bytes received but not yet cut into lines, with Telnet commands already removed.
    std::string Pending;
    // Telnet: the received bytes ended inside a command (after IAC, or after
    // IAC and an option verb).
    enum class TelnetAfter { Data, Iac, Verb } InTelnet = TelnetAfter::Data;
    // The line matched last by a step or a rule. takePortAddress() parses it, so replyPort belongs
    // to the step or rule that the PORT line triggers.
    std::string TriggerLine;
    std::string PortAddress, PortSource;
    uint16_t PortNumber = 0;
    // Set by a PORT line with a valid address and cleared by openData() or a later PASV, so one
    // PORT serves one data connection.
    bool HavePort = false;
    size_t StepIndex = 0;
};

void ScriptRunner::fail(const std::string& Text)
{
    // Records the text and does not stop the script itself. The caller must not hold Lock, which
    // is not recursive. Steps are counted from 1 in the text, so StepIndex 2 gives "step 3: ", and
    // a missing first connection is reported under "step 1: ".
    const std::lock_guard<std::mutex> Guard(Server.Lock);
    Server.Failures.push_back(
        (Server.Finished ? "after the script: " : "step " + std::to_string(StepIndex + 1) + ": ") + Text);
}

void ScriptRunner::record(const std::string& Line)
{
    const std::lock_guard<std::mutex> Guard(Server.Lock);
    Server.Commands.push_back(Line);
}

void ScriptRunner::finish(bool Completed)
{
    {
        // Both flags change under one lock, so waitDone() cannot see Finished without the matching
        // Completed. The notification follows the unlock so that the woken thread does not run
        // straight into a held mutex.
        const std::lock_guard<std::mutex> Guard(Server.Lock);
        Server.Finished = true;
        Server.Completed = Completed;
    }
    Server.Changed.notify_all();
}

bool ScriptRunner::stopped()
{
    // A poll with no wait. The wake descriptor is never read, so once written it stays readable
    // and every later check and wait sees the stop.
    pollfd P{Server.Wake.get(), POLLIN, 0};
    return ::poll(&P, 1, 0) > 0;
}

ScriptRunner::Wait ScriptRunner::waitFor(int Fd, short Events, int TimeoutMs)
{
    // With Fd -1 only the wake descriptor is polled, which turns this into a delay that can be cut
    // short.
    pollfd P[2] = {{Server.Wake.get(), POLLIN, 0}, {Fd, Events, 0}};
    const auto Deadline = Clock::now() + std::chrono::milliseconds(TimeoutMs);
    for (;;) {
        // The rest is worked out anew on each round, so signals do not lengthen the wait.
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - Clock::now()).count();
        const int N = ::poll(P, Fd >= 0 ? 2 : 1, Left > 0 ? static_cast<int>(Left) : 0);
        if (N < 0 && errno == EINTR)
            continue;
        // Tested before N, so a stop wins even when Fd is ready at the same moment.
        if (P[0].revents != 0)
            return Wait::Stopped;
        return N > 0 ? Wait::Ready : Wait::Timeout;
    }
}

void ScriptRunner::run()
{
    // The first connection is accepted before any step runs, so a greeting needs no trigger of its
    // own.
    bool Completed = acceptControl();
    for (; Completed && StepIndex < Server.Steps.size(); ++StepIndex) {
        const ScriptStep& Step = Server.Steps[StepIndex];
        Completed = awaitTrigger(Step) && runActions(Step);
    }
    // Several actions return true even if the client has gone, so a stop is checked once more
    // before the script counts as completed.
    if (stopped())
        Completed = false;
    finish(Completed);
    // Runs after a broken-off script as well, so later commands are still recorded and answered.
    serveAfterEnd();
}

bool ScriptRunner::acceptControl()
{
    const Wait W = waitFor(Server.Listener.get(), POLLIN, Server.TimeoutMs);
    if (W == Wait::Timeout)
        fail("no control connection came within " + std::to_string(Server.TimeoutMs) + " ms");
    if (W != Wait::Ready)
        return false;
    // The socket is non-blocking so that each wait goes through waitFor(), which also watches for
    // the stop.
    Control.reset(::accept4(Server.Listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!Control.valid()) {
        fail(std::string("accept failed: ") + std::strerror(errno));
        return false;
    }
    // Each reply chunk goes out as its own segment, so the client reads it on its own.
    const int On = 1;
    setsockopt(Control.get(), IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    // Neither leftover text nor a half-received Telnet command may carry over from the previous
    // connection.
    Pending.clear();
    InTelnet = TelnetAfter::Data;
    const std::lock_guard<std::mutex> Guard(Server.Lock);
    // Counts the connections the script asked for; the extra ones closed in serveAfterEnd() are
    // not included.
    ++Server.Connections;
    return true;
}

ScriptRunner::LineResult ScriptRunner::nextLine(std::string& Line)
{
    for (;;) {
        // Buffered lines are served before the socket is looked at, so commands sent together, or
        // just before a close, are still handled one by one.
        const size_t End = Pending.find('\n');
        if (End != std::string::npos) {
            Line = Pending.substr(0, End);
            Pending.erase(0, End + 1);
            const bool HasCr = !Line.empty() && Line.back() == '\r';
            if (HasCr)
                Line.pop_back();
            // A line ended by LF alone is recorded and handled like any other; the missing CR only
            // adds a failure.
            record(Line);
            if (!HasCr)
                fail("command line not ended by CR LF: \"" + Line + "\"");
            return LineResult::Line;
        }
        // After dropControl this returns at once, so a following expectClose is met without any
        // wait.
        if (!Control.valid())
            return LineResult::Closed;
        const Wait W = waitFor(Control.get(), POLLIN, Server.TimeoutMs);
        if (W != Wait::Ready)
            return W == Wait::Timeout ? LineResult::Timeout : LineResult::Stopped;
        char Buffer[4096];
        const ssize_t N = ::recv(Control.get(), Buffer, sizeof Buffer, 0);
        // Readiness does not guarantee data, so EAGAIN leads back to the wait.
        if (N < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // End of stream and a reset both count as a close by the client.
        if (N <= 0) {
            Control.reset();
            return LineResult::Closed;
        }
        takeControlBytes(Buffer, static_cast<size_t>(N));
    }
}

void ScriptRunner::takeControlBytes(const char* Bytes, size_t Count)
{
    if (!Server.Telnet) {
        Pending.append(Bytes, Count);
        return;
    }
    constexpr unsigned char Iac = 0xFF, WillWontDoDont[] = {251, 252, 253, 254};
    // InTelnet is a member because a command may be split between two recv() calls. Bytes 255,
    // 253, 1, 'N' leave only 'N' in Pending, whether they come together or one at a time.
    for (size_t I = 0; I < Count; ++I) {
        const auto B = static_cast<unsigned char>(Bytes[I]);
        if (InTelnet == TelnetAfter::Verb) {
            InTelnet = TelnetAfter::Data; // the option byte
        } else if (InTelnet == TelnetAfter::Iac) {
            // The four verbs are followed by an option byte, so three bytes are dropped; for other
            // commands it is two.
            const bool Verb = std::find(std::begin(WillWontDoDont), std::end(WillWontDoDont), B) !=
                              std::end(WillWontDoDont);
            InTelnet = Verb ? TelnetAfter::Verb : TelnetAfter::Data;
            // A doubled 255 stands for one data byte of that value.
            if (B == Iac)
                Pending += static_cast<char>(Iac);
        } else if (B == Iac) {
            InTelnet = TelnetAfter::Iac;
        } else {
            Pending += static_cast<char>(B);
        }
    }
}

bool ScriptRunner::awaitTrigger(const ScriptStep& Step)
{
    switch (Step.When) {
    case ScriptStep::Trigger::None:
        return true;
    case ScriptStep::Trigger::Line:
        return awaitLine(Step);
    case ScriptStep::Trigger::ClientClose:
        return awaitClose();
    case ScriptStep::Trigger::Connection:
        // The old connection is taken down completely before the new one is awaited. closeData()
        // touches the listener only when no data connection is open, hence the separate reset.
        closeData(Close::Fin);
        PasvListener.reset();
        closeControl(Close::Fin);
        return acceptControl();
    }
    return false;
}

bool ScriptRunner::awaitLine(const ScriptStep& Step)
{
    const std::string Awaited = "\"" + Step.Pattern.describe() + "\"";
    for (;;) {
        std::string Line;
        switch (nextLine(Line)) {
        case LineResult::Line:
            // The awaited pattern is tried before the rules, so a command named by both advances
            // the script.
            if (Step.Pattern.matches(Line)) {
                TriggerLine = Line;
                return true;
            }
            // A line covered by a rule is answered and the wait goes on. Each further line gets
            // the full timeout again.
            if (!handleUnmatched(Line, "while " + Awaited + " was awaited"))
                return false;
            break;
        case LineResult::Closed:
            fail("the client closed the control connection while " + Awaited + " was awaited");
            return false;
        case LineResult::Timeout:
            fail("no " + Awaited + " within " + std::to_string(Server.TimeoutMs) + " ms");
            return false;
        case LineResult::Stopped:
            return false;
        }
    }
}

bool ScriptRunner::awaitClose()
{
    for (;;) {
        std::string Line;
        switch (nextLine(Line)) {
        case LineResult::Line:
            // Lines sent before the close, such as a QUIT, need a rule, or they are recorded as
            // unexpected.
            if (!handleUnmatched(Line, "while the client was to close the connection"))
                return false;
            break;
        case LineResult::Closed:
            return true;
        case LineResult::Timeout:
            fail("the client did not close the control connection within " +
                 std::to_string(Server.TimeoutMs) + " ms");
            return false;
        case LineResult::Stopped:
            return false;
        }
    }
}

bool ScriptRunner::handleUnmatched(const std::string& Line, const std::string& Context)
{
    // Rules are tried in the order of the allow() calls and the first match wins, so a narrow
    // pattern must be added before a wide one. A rule is not used up and may answer many times.
    for (const ScriptStep& Rule : Server.Rules)
        if (Rule.Pattern.matches(Line)) {
            TriggerLine = Line;
            return runActions(Rule);
        }
    // An unexpected line is a failure but not the end: the client gets the set reply, so it is not
    // left waiting, and the script continues.
    fail("unexpected \"" + Line + "\" " + Context);
    return sendControl(Server.Unexpected);
}

bool ScriptRunner::runActions(const ScriptStep& Step)
{
    // The stop is checked before each action, since some, such as closeData, never wait and would
    // not notice it.
    for (const ScriptStep::Action& A : Step.Actions)
        if (stopped() || !runAction(A))
            return false;
    return true;
}

bool ScriptRunner::runAction(const ScriptStep::Action& A)
{
    switch (A.What) {
    case ScriptStep::Act::Reply:
        return sendControl(A.Text);
    case ScriptStep::Act::Delay:
        // Running out of time is the normal end of a delay; the other outcome here is a stop.
        return waitFor(-1, 0, static_cast<int>(A.Number)) == Wait::Timeout;
    case ScriptStep::Act::Pasv:
        return listenPasv(A.Text);
    case ScriptStep::Act::Port:
        return takePortAddress(A) && sendControl(A.Text);
    // Needed only to fix the moment of the connection, since Send and Receive open one themselves
    // when there is none.
    case ScriptStep::Act::Open:
        return openData();
    case ScriptStep::Act::Send:
        // A client that drops the data connection (an abort) is no script failure.
        return (Data.valid() || openData()) && (sendOn(Data, A.Text) || !stopped());
    case ScriptStep::Act::Receive:
        return (Data.valid() || openData()) && receiveData(A.Number);
    case ScriptStep::Act::CloseData:
        closeData(A.How);
        return true;
    case ScriptStep::Act::DropControl:
        // The data connection is closed gracefully whatever A.How says; that choice applies to the
        // control connection.
        closeData(Close::Fin);
        closeControl(A.How);
        return true;
    }
    return false;
}

bool ScriptRunner::sendControl(const std::string& Bytes)
{
    // With doubled replies, a byte 0xFF goes out twice, so that a Telnet decoder on the other side
    // gets it back as one.
    std::string Wire;
    for (const char C : Bytes) {
        Wire += C;
        if (Server.TelnetReplies && static_cast<unsigned char>(C) == 0xFF)
            Wire += C;
    }
    // A client that has gone away shows up at the next awaited command, not here.
    return sendOn(Control, Wire) || !stopped();
}

bool ScriptRunner::sendOn(Fd& Socket, const std::string& Bytes)
{
    size_t Done = 0;
    // A closed socket skips the loop and yields false, while empty Bytes on an open one yield
    // true.
    while (Socket.valid() && Done < Bytes.size()) {
        const ssize_t N = ::send(Socket.get(), Bytes.data() + Done, Bytes.size() - Done, MSG_NOSIGNAL);
        if (N > 0) {
            Done += static_cast<size_t>(N);
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 && errno == EAGAIN) {
            // EAGAIN means that the send buffer is full because the client is not reading. The
            // timeout covers one stall, not the whole transfer, and after it the callers let the
            // script go on unless the server is being stopped.
            const Wait W = waitFor(Socket.get(), POLLOUT, Server.TimeoutMs);
            if (W == Wait::Timeout)
                fail("the client read nothing for " + std::to_string(Server.TimeoutMs) + " ms");
            if (W == Wait::Ready)
                continue;
        }
        return false;
    }
    return Socket.valid();
}

bool ScriptRunner::listenPasv(const std::string& Text)
{
    // A new PASV replaces whatever came before: an open data connection, an older listener or a
    // PORT address.
    closeData(Close::Fin);
    PasvListener = ListenOn("127.0.0.1", 0, 4);
    HavePort = false;
    const uint16_t Port = PasvListener.valid() ? LocalPort(PasvListener.get()) : 0;
    if (Port == 0) {
        fail("cannot listen for a passive data connection");
        return false;
    }
    std::string Reply = Text;
    // Port 50000 gives 195 for {p1}, 80 for {p2} and 50000 for {port}. A text without these marks
    // is sent unchanged, so a script can give a false address on purpose.
    const std::pair<const char*, std::string> Fields[] = {{"{p1}", std::to_string(Port / 256)},
                                                          {"{p2}", std::to_string(Port % 256)},
                                                          {"{port}", std::to_string(Port)}};
    for (const auto& [Name, Value] : Fields)
        for (size_t At = Reply.find(Name); At != std::string::npos; At = Reply.find(Name, At + Value.size()))
            Reply.replace(At, std::string(Name).size(), Value);
    // The listener is already open, so the client may connect as soon as it has read the reply.
    return sendControl(Reply);
}

bool ScriptRunner::takePortAddress(const ScriptStep::Action& A)
{
    closeData(Close::Fin);
    // openData() looks at the listener first, so one left from an earlier PASV would win over this
    // PORT.
    PasvListener.reset();
    HavePort = ParseHostPort(TriggerLine, PortAddress, PortNumber);
    PortSource = A.Extra;
    // The script continues and the reply is still sent; a later action that needs a new data
    // connection then fails for lack of an address.
    if (!HavePort)
        fail("no address in \"" + TriggerLine + "\"");
    return true;
}

bool ScriptRunner::openData()
{
    if (PasvListener.valid()) {
        const Wait W = waitFor(PasvListener.get(), POLLIN, Server.TimeoutMs);
        if (W == Wait::Timeout)
            fail("the client made no passive data connection within " + std::to_string(Server.TimeoutMs) +
                 " ms");
        if (W != Wait::Ready)
            return false;
        Data.reset(::accept4(PasvListener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        // One PASV serves one data connection; a further attempt on that port is refused.
        PasvListener.reset();
    } else if (HavePort) {
        Data = ConnectTo(PortAddress, PortNumber, Server.TimeoutMs, PortSource);
        // ConnectTo() returns a blocking socket, but sendOn() and receiveData() rely on EAGAIN to
        // reach waitFor().
        if (Data.valid())
            ::fcntl(Data.get(), F_SETFL, ::fcntl(Data.get(), F_GETFL) | O_NONBLOCK);
        HavePort = false;
    } else {
        fail("a data action came before any PASV or PORT");
        return false;
    }
    if (!Data.valid())
        fail(std::string("cannot make the data connection: ") + std::strerror(errno));
    return Data.valid();
}

bool ScriptRunner::receiveData(int64_t MaxBytes)
{
    Upload Got;
    char Buffer[65536];
    for (;;) {
        // With MaxBytes 100000 the first recv() asks for at most 65536 bytes; if it gets them all,
        // 34464 are left. With MaxBytes 0 an empty upload is recorded at once.
        const int64_t Left = MaxBytes < 0 ? int64_t(sizeof Buffer) : MaxBytes - int64_t(Got.Bytes.size());
        if (Left == 0) {
            // Data stays open here, so a following closeData can cut the client off in the middle
            // of its upload.
            Got.End = DataEnd::Limit;
            break;
        }
        const ssize_t N =
            ::recv(Data.get(), Buffer, static_cast<size_t>(std::min<int64_t>(Left, sizeof Buffer)), 0);
        if (N > 0) {
            Got.Bytes.append(Buffer, static_cast<size_t>(N));
            continue;
        }
        if (N < 0 && errno == EINTR)
            continue;
        if (N == 0 || errno != EAGAIN) {
            // Any receive error means the client reset the connection.
            Got.End = N == 0 ? DataEnd::Fin : DataEnd::Rst;
            Data.reset();
            break;
        }
        // The timeout starts anew after each chunk, so a slow but steady upload does not fail.
        const Wait W = waitFor(Data.get(), POLLIN, Server.TimeoutMs);
        if (W == Wait::Ready)
            continue;
        if (W == Wait::Timeout)
            fail("the upload stopped without a close for " + std::to_string(Server.TimeoutMs) + " ms");
        // Nothing is added to Uploads on this path; the bytes received so far are dropped.
        return false;
    }
    const std::lock_guard<std::mutex> Guard(Server.Lock);
    // There is one entry per receiveData action, so two of them on one connection give two
    // uploads.
    Server.Uploads.push_back(std::move(Got));
    return true;
}

void ScriptRunner::closeData(Close How)
{
    // With no data connection open, the passive listener is closed instead, so a client that has
    // yet to connect is refused.
    if (Data.valid())
        How == Close::Rst ? Data.resetAbortive() : Data.reset();
    else
        PasvListener.reset();
}

void ScriptRunner::closeControl(Close How)
{
    How == Close::Rst ? Control.resetAbortive() : Control.reset();
    // Otherwise nextLine() would go on serving commands that arrived before the drop.
    Pending.clear();
}

void ScriptRunner::serveAfterEnd()
{
    // Whatever the client still does is recorded; lines no rule allows and
    // connections nobody scripted are failures.
    for (;;) {
        // Control comes last so that it can be left out by count once it is closed. There is no
        // timeout: the loop waits for the destructor.
        pollfd P[3] = {
            {Server.Wake.get(), POLLIN, 0}, {Server.Listener.get(), POLLIN, 0}, {Control.get(), POLLIN, 0}};
        const int N = ::poll(P, Control.valid() ? 3 : 2, -1);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0 || P[0].revents != 0)
            return;
        if (P[1].revents != 0) {
            // The connection must be accepted, or the listener would stay readable and the loop
            // would spin. Extra closes it at the end of the block.
            Fd Extra(::accept4(Server.Listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            fail("a control connection after the end of the script");
        }
        std::string Line;
        // nextLine() resets Control when the client closes, after which only the first two
        // descriptors are polled.
        if (Control.valid() && P[2].revents != 0 && nextLine(Line) == LineResult::Line &&
            !handleUnmatched(Line, "after the end of the script"))
            return;
    }
}

// ---------------------------------------------------------------------------
// ScriptedFtpServer

ScriptedFtpServer::ScriptedFtpServer()
    : Listener(ListenOn("127.0.0.1", 0)), Wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The port is known and the kernel queues connections from here on, so a client may connect
    // before the runner accepts. Port 0 means that listening failed, which start() reports.
    ListenPort = Listener.valid() ? LocalPort(Listener.get()) : 0;
}

ScriptedFtpServer::~ScriptedFtpServer()
{
    // Not joinable when start() was never called or could not listen. The join has to finish
    // before the members go, because the runner uses them through its reference.
    if (Thread.joinable()) {
        const uint64_t One = 1;
        [[maybe_unused]] const ssize_t Written = ::write(Wake.get(), &One, sizeof One);
        Thread.join();
    }
}

ScriptStep& ScriptedFtpServer::add(ScriptStep::Trigger When, Match M)
{
    Steps.push_back(ScriptStep(When, std::move(M)));
    return Steps.back();
}

ScriptStep& ScriptedFtpServer::greet(std::string Bytes)
{
    // An ordinary step without a trigger, so it is sent at its place in the script: first of all
    // after the connection, or again after nextConnection().
    return then().reply(std::move(Bytes));
}

ScriptStep& ScriptedFtpServer::then()
{
    // The empty pattern is a filler: awaitTrigger() reads the pattern only for Line steps. The
    // same holds for expectClose and nextConnection.
    return add(ScriptStep::Trigger::None, Match(""));
}

ScriptStep& ScriptedFtpServer::expect(Match Command)
{
    return add(ScriptStep::Trigger::Line, std::move(Command));
}

ScriptStep& ScriptedFtpServer::allow(Match Command)
{
    // Rules stand outside the step order and apply while a command or a close is awaited and after
    // the script's end.
    Rules.push_back(ScriptStep(ScriptStep::Trigger::Line, std::move(Command)));
    return Rules.back();
}

ScriptStep& ScriptedFtpServer::expectClose()
{
    return add(ScriptStep::Trigger::ClientClose, Match(""));
}

ScriptStep& ScriptedFtpServer::nextConnection()
{
    return add(ScriptStep::Trigger::Connection, Match(""));
}

void ScriptedFtpServer::onUnexpected(std::string Reply)
{
    Unexpected = std::move(Reply);
}

void ScriptedFtpServer::setTimeout(int Ms)
{
    TimeoutMs = Ms;
}

void ScriptedFtpServer::telnet(bool DoubleReplies)
{
    // Received Telnet commands are filtered out in either case; DoubleReplies affects only what is
    // sent.
    Telnet = true;
    TelnetReplies = DoubleReplies;
}

void ScriptedFtpServer::start()
{
    if (!Listener.valid() || !Wake.valid()) {
        const std::lock_guard<std::mutex> Guard(Lock);
        Failures.push_back("the server could not listen on 127.0.0.1");
        // No runner will ever call finish(), so this keeps waitDone() from sitting out its whole
        // timeout.
        Finished = true;
        return;
    }
    // The runner lives for the whole of run(), and its sockets close when the thread ends. The
    // thread holds this pointer, so the server must stay at its address.
    Thread = std::thread([this] { ScriptRunner(*this).run(); });
}

bool ScriptedFtpServer::waitDone(int Ms)
{
    std::unique_lock<std::mutex> Guard(Lock);
    // The predicate is tested before waiting too, so a script that finished before this call
    // returns at once.
    Changed.wait_for(Guard, std::chrono::milliseconds(Ms), [this] { return Finished; });
    return Completed;
}

std::vector<std::string> ScriptedFtpServer::commands() const
{
    // The runner may be appending at this moment, so a copy is made under the lock; the same goes
    // for failures() and uploads().
    const std::lock_guard<std::mutex> Guard(Lock);
    return Commands;
}

bool ScriptedFtpServer::saw(const std::string& Command) const
{
    const std::lock_guard<std::mutex> Guard(Lock);
    // Compares whole lines as recorded, without their line end, so arguments must be given too.
    return std::find(Commands.begin(), Commands.end(), Command) != Commands.end();
}

bool ScriptedFtpServer::waitForCommand(const std::string& Command, int Ms) const
{
    // record() does not signal Changed, so this looks every 10 ms. With Ms 25 it sleeps three
    // times, about 30 ms, and the last look below catches a command that came during the final
    // sleep.
    for (int Waited = 0; Waited < Ms && !saw(Command); Waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return saw(Command);
}

std::vector<std::string> ScriptedFtpServer::failures() const
{
    const std::lock_guard<std::mutex> Guard(Lock);
    return Failures;
}

std::vector<Upload> ScriptedFtpServer::uploads() const
{
    const std::lock_guard<std::mutex> Guard(Lock);
    return Uploads;
}

int ScriptedFtpServer::connections() const
{
    const std::lock_guard<std::mutex> Guard(Lock);
    return Connections;
}

} // namespace kxtest

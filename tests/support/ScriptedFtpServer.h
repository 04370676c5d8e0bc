#pragma once
// A fake FTP server that follows a script, for the replies and faults that no
// real server gives on demand. It listens on 127.0.0.1 (port() is known at
// once) and runs the script on its own thread after start():
//
//   kxtest::ScriptedFtpServer srv;
//   srv.greet("220 hi\r\n");
//   srv.expect("USER bob").reply("331 pw\r\n");
//   srv.expect("PASS x").reply("230 ok\r\n");
//   srv.expect("PASV").replyPasv();
//   srv.expect("RETR f").reply("150 go\r\n").sendData(bytes).closeData(kxtest::Close::Fin)
//                        .reply("226 done\r\n");
//   srv.expect("QUIT").reply("221 bye\r\n");
//   srv.start();
//   ... run the client ...
//   EXPECT_TRUE(srv.waitDone(20000));
//   EXPECT_THAT(srv.failures(), IsEmpty());
//   EXPECT_EQ(srv.commands(), (std::vector<std::string>{"USER bob", ...}));
//
// The script is a list of steps run in order. A step first waits for its
// trigger (nothing, a command line that matches, the client closing the
// control connection, or a new control connection), then runs its actions in
// order. The first control connection is accepted before the first step.
//
// Command lines are recorded without their CR LF; a line ended by LF alone is
// recorded too and counted as a failure. A line that does not match the
// awaited step is checked against the allow() rules (which run their actions
// and leave the script where it was); failing those it gets the unexpected
// reply ("500 Unexpected command.\r\n" unless set) and a failure is recorded.
// Lines after the end of the script and connections nobody scripted are
// failures too. Every wait is bounded by the timeout (20 s unless set); a
// timeout, or the client closing the connection while a command is awaited,
// is a failure and ends the script. A send to a client that has gone away is
// no failure (clients abort); a client that reads nothing for the timeout is.
// The steps, the rules, onUnexpected() and setTimeout() are fixed by start().
//
// Data connections: replyPasv() listens on a fresh port and sends the 227
// reply; replyPort() takes the address of the PORT line just received. The
// data connection is made by openData(), or by the first sendData/
// sendPattern/receiveData when none is open (accept for PASV, connect for
// PORT). closeData() never opens one: after replyPasv() without a data action
// it closes the listener, so the client's pending connection is reset.
//
// telnet() makes the server apply the Telnet rules of the control connection
// (RFC 854, as RFC 959 asks of a server) to what it receives: IAC IAC is one
// byte 0xFF, and IAC with the byte after it, or IAC WILL, WONT, DO or DONT
// with the option byte after those, is dropped, also when split across
// reads. The lines are recorded and matched as they read then, so a name
// that arrives intact shows in commands() byte for byte. With DoubleReplies
// every 0xFF of the server's replies goes out as IAC IAC.
#include "LoopbackSocket.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace kxtest {

enum class Close { Fin, Rst };

// How a receiveData() action ended: the client closed the data connection
// normally or abortively, or the byte limit was reached.
enum class DataEnd { Fin, Rst, Limit };

struct Upload
{
    std::string Bytes;
    DataEnd End = DataEnd::Fin;
};

class ScriptRunner;

// How a step matches a command line (the line without its CR LF).
class Match
{
public:
    Match(const char* Exact) : Match(std::string(Exact)) {}
    Match(std::string Exact);
    static Match exact(std::string Text);
    static Match prefix(std::string Text);
    // ECMAScript syntax; the whole line must match.
    static Match regex(const std::string& Pattern);

    bool matches(const std::string& Line) const;
    const std::string& describe() const { return Text; }

private:
    enum class Kind { Exact, Prefix, Regex };
    Match(Kind AKind, std::string AText);
    Kind How;
    std::string Text;
    std::shared_ptr<std::regex> Re;
};

class ScriptedFtpServer;

class ScriptStep
{
public:
    // Sends Bytes as one write on the control connection.
    ScriptStep& reply(std::string Bytes);
    // Sends nothing for Ms milliseconds (splits replies across reads, stalls).
    ScriptStep& delay(int Ms);
    // Listens on a fresh port of 127.0.0.1 and sends Text with {p1} and {p2}
    // replaced by the port's high and low byte and {port} by the port.
    ScriptStep& replyPasv(std::string Text = "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).\r\n");
    // Takes the address of the PORT line that triggered this step and sends
    // Text; the data connection will be made from SourceAddress.
    ScriptStep& replyPort(std::string Text = "200 PORT command successful.\r\n",
                          std::string SourceAddress = "127.0.0.1");
    // Makes the data connection now (accept for PASV, connect for PORT).
    ScriptStep& openData();
    ScriptStep& sendData(std::string Bytes);
    // Sends PatternBytes(Count) (see TestFiles.h).
    ScriptStep& sendPattern(int64_t Count);
    // Reads from the data connection until the client closes it (or MaxBytes
    // have come, when MaxBytes >= 0); the bytes become one entry of uploads().
    ScriptStep& receiveData(int64_t MaxBytes = -1);
    // Closes the data connection (or the PASV listener when none was made).
    ScriptStep& closeData(Close How = Close::Fin);
    // Closes the control connection (and any data connection).
    ScriptStep& dropControl(Close How = Close::Fin);

private:
    friend class ScriptedFtpServer;
    friend class ScriptRunner;
    enum class Trigger { None, Line, ClientClose, Connection };
    enum class Act { Reply, Delay, Pasv, Port, Open, Send, Receive, CloseData, DropControl };
    struct Action
    {
        Action(Act AWhat, std::string AText = {}, std::string AExtra = {}, int64_t ANumber = 0,
               Close AHow = Close::Fin)
            : What(AWhat), Text(std::move(AText)), Extra(std::move(AExtra)), Number(ANumber), How(AHow)
        {
        }
        Act What;
        std::string Text;
        std::string Extra;
        int64_t Number;
        Close How;
    };
    ScriptStep(Trigger ATrigger, Match AMatch) : When(ATrigger), Pattern(std::move(AMatch)) {}
    ScriptStep& add(Action A);

    Trigger When;
    Match Pattern;
    std::vector<Action> Actions;
};

class ScriptedFtpServer
{
public:
    ScriptedFtpServer();
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    // --- building the script (before start) ---
    // A step that runs at once after the previous one; greet() is then().reply().
    // Without a greeting step the server says nothing until a command comes.
    ScriptStep& greet(std::string Bytes);
    ScriptStep& then();
    ScriptStep& expect(Match Command);
    // A standing rule for lines the awaited step does not match (NOOP, TYPE I, ...).
    ScriptStep& allow(Match Command);
    // Waits until the client closes the control connection.
    ScriptStep& expectClose();
    // Closes the current control connection if still open and accepts the next one.
    ScriptStep& nextConnection();
    void onUnexpected(std::string Reply);
    void setTimeout(int Ms);
    void telnet(bool DoubleReplies = false);
    void start();

    // --- while and after running (any thread) ---
    const char* host() const { return "127.0.0.1"; }
    uint16_t port() const { return ListenPort; }
    // True when every step has run; false at Ms or when the script ended early.
    bool waitDone(int Ms);
    std::vector<std::string> commands() const;
    bool saw(const std::string& Command) const;
    // Sleeps, running no event loop, until the command came: true then,
    // false after Ms.
    bool waitForCommand(const std::string& Command, int Ms) const;
    std::vector<std::string> failures() const;
    std::vector<Upload> uploads() const;
    int connections() const;

private:
    friend class ScriptRunner;
    ScriptStep& add(ScriptStep::Trigger When, Match M);

    std::deque<ScriptStep> Steps;
    std::deque<ScriptStep> Rules;
    std::string Unexpected = "500 Unexpected command.\r\n";
    int TimeoutMs = 20000;
    bool Telnet = false;
    bool TelnetReplies = false;
    Fd Listener;
    // An eventfd that wakes every wait of the script thread when the server stops.
    Fd Wake;
    uint16_t ListenPort = 0;
    std::thread Thread;

    mutable std::mutex Lock;
    std::condition_variable Changed;
    bool Finished = false;
    bool Completed = false;
    std::vector<std::string> Commands, Failures;
    std::vector<Upload> Uploads;
    int Connections = 0;
};

} // namespace kxtest

// The browsing session's login against the scripted fake server standing in
// for a firewall or FTP proxy: the eight login styles with their exact
// commands and accepted replies, a USER answered 230, retries with their
// countdown (MaxAttempts 2 and 0), the password prompt through the prompt
// service, refusals of the client, and the events the main window sees.
#include "session_fake.h"

#include "engine/KU_FtpMain.h"
#include "platform/Prompt.h"
#include "support/FreePort.h"
#include "support/ScriptedFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kxtest::Match;
using kxtest::ScriptedFtpServer;
using kxtest::SessionEvents;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

using kxtest::DefaultListing;
using kxtest::StyleCase;
using kxtest::TExchange;

// Adds nothing to the shared fixture. It gives these tests their own suite name and is the base of
// LoginStyles, RefusedLogins and SessionPasswordTest.
class SessionLoginTest : public kxtest::SessionFakeTest
{
};

// ---------------------------------------------------------------------------
// The whole login of a direct connection, event by event
// ---------------------------------------------------------------------------

TEST_F(SessionLoginTest, DirectLoginAndTheChainAfterItRaiseTheirEventsInOrder)
{
    // The script follows the order of the conversation: greeting, login, the commands after the
    // login, then the client's close. It has to be complete before the session connects.
    direct();
    greet();
    script({{"USER bob", "331 Password required."}, {"PASS pw", "230 Logged in."}});
    scriptChain();
    // The close is the last step of the script. It is met by the Disconnect() near the end of this
    // test, not by anything the login does.
    Srv.expectClose();
    connectAndWaitDone();

    EXPECT_EQ(S->State(), ssLoggedIn);
    EXPECT_TRUE(S->LoggedIn());
    EXPECT_TRUE(S->AfterLoginQueued());
    // The chain probes with REST 100 and takes the 350 as proof that resuming works. It then sends
    // REST 0, so ResumeAt must be back at 0 or the next transfer would start at an offset.
    EXPECT_TRUE(S->ResumeSupported());
    EXPECT_EQ(S->Client().ResumeAt, 0);
    // The server's PWD reply says "/home/bob" without a final slash; the session adds it, and the
    // later CWD sends the path in that form.
    EXPECT_EQ(S->HomeDir(), "/home/bob/");
    EXPECT_EQ(S->RemoteDir(), "/home/bob/");
    const std::string Host = "127.0.0.1:" + port();
    // A "Next:" event comes before each command but LIST, which follows the PASV reply directly.
    // Next:20 and Next:17 occur twice because the chain sends TYPE and PWD twice. The port in the
    // 227 line is a mere filler, since the loop below compares just the start of that reply.
    const std::vector<std::string> Expected = {"Connecting",
                                               "Status:Connecting to " + Host,
                                               "Next:2",
                                               "Status:Connected to " + Host + ", waiting response...",
                                               "Response:220 Scripted proxy ready",
                                               "Next:3",
                                               "Command:USER bob",
                                               "Response:331 Password required.",
                                               "Next:4",
                                               "Command:PASS ********",
                                               "Response:230 Logged in.",
                                               "LoggedIn",
                                               "Status:Login completed.",
                                               "Next:20",
                                               "Command:TYPE I",
                                               "Response:200 Type set to I.",
                                               "Next:21",
                                               "Command:REST 100",
                                               "Response:350 Restarting at 100.",
                                               "Next:27",
                                               "Command:REST 0",
                                               "Response:350 Restarting at 0.",
                                               "Next:17",
                                               "Command:PWD",
                                               "Response:257 \"/home/bob\" is the current directory.",
                                               "Next:20",
                                               "Command:TYPE A",
                                               "Response:200 Type set to A.",
                                               "Next:5",
                                               "Command:CWD /home/bob/",
                                               "Response:250 OK.",
                                               "Next:17",
                                               "Command:PWD",
                                               "Response:257 \"/home/bob\" is the current directory.",
                                               "Next:13",
                                               "Command:PASV",
                                               "Response:227 Entering Passive Mode (127,0,0,1," +
                                                   std::to_string(0) + ",0).",
                                               "Command:LIST",
                                               "Response:150 Here it comes.",
                                               "Response:226 Done.",
                                               "ListingReceived",
                                               "Done"};
    // Idle events come from the timer, so their number depends on how long the run takes; they are
    // left out to keep the list the same from run to run.
    const std::vector<std::string> Got = Ev->since(0, {"Idle"});
    // This must be an ASSERT: the loop indexes both lists with one counter and would read past the
    // end of Expected if more events had come.
    ASSERT_EQ(Got.size(), Expected.size()) << Ev->dump();
    for (std::size_t I = 0; I < Got.size(); ++I) {
        // rfind with position 0 is a "starts with" test. The passive reply ends in the data port,
        // which differs between runs, so that event is compared up to the address only.
        if (Expected[I].rfind("Response:227", 0) == 0)
            EXPECT_EQ(Got[I].rfind("Response:227 Entering Passive Mode (127,0,0,1,", 0), 0u) << Got[I];
        else
            EXPECT_EQ(Got[I], Expected[I]) << "event " << I << "\n" << Ev->dump();
    }
    // The string is built from pointer and size, so the comparison covers exactly the bytes
    // received and does not rely on a terminating null.
    EXPECT_EQ(std::string(S->ListingStream().Memory(), S->ListingStream().Size()), DefaultListing);

    // The number of events so far serves as a start index, so since(Mark) returns just what
    // Disconnect() raises. Nothing is waited for: both events must be there when the call returns.
    const std::size_t Mark = Ev->All.size();
    S->Disconnect();
    EXPECT_THAT(Ev->since(Mark), ElementsAreArray({"Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_FALSE(S->LoggedIn());
}

// ---------------------------------------------------------------------------
// The eight styles: exact commands, accepted replies
// ---------------------------------------------------------------------------

class LoginStyles : public SessionLoginTest, public ::testing::WithParamInterface<StyleCase>
{
protected:
    // Logs in in the case's style through a proxy (styles 0, 9, 10 and
    // unknown ones directly); the login commands the server received.
    std::vector<std::string> logIn(const StyleCase& C)
    {
        // The range test relies on the proxy styles having consecutive values from
        // ptUserAfterLogon to ptUserAtHostFirewallUser. A style added outside that range would be
        // run as a direct login.
        if (C.Style >= ptUserAfterLogon && C.Style <= ptUserAtHostFirewallUser) {
            viaProxy(C.Style);
        } else {
            direct();
            // Set after direct(), so that the case's own style is the one the login carries,
            // including values the session does not know.
            L.ProxyType = C.Style;
        }
        greet();
        script(C.Login);
        scriptChain();
        Srv.expectClose();
        connectAndWaitDone();
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one.
        EXPECT_EQ(S->State(), ssLoggedIn) << Ev->dump();
        std::vector<std::string> Commands = Srv.commands();
        Commands.resize(std::min(Commands.size(), C.Login.size()));
        return Commands;
    }
};

TEST_P(LoginStyles, SendTheStylesCommandsAndLogIn)
{
    const StyleCase& C = GetParam();
    EXPECT_EQ(logIn(C), kxtest::LoginCommands(C));
    EXPECT_EQ(Ev->count("LoggedIn"), 1);
    EXPECT_EQ(Ev->count("Error:"), 0) << Ev->dump();
    // No password of either login is ever shown.
    for (const std::string& Shown : shownCommands()) {
        EXPECT_EQ(Shown.find("pw"), std::string::npos) << Shown;
        EXPECT_EQ(Shown.find("fwpw"), std::string::npos) << Shown;
    }
    // Through a proxy the texts name two hosts: the connection is reported with the proxy's
    // address and port, the steps after it with the target. Direct styles have no target apart
    // from the server, so they are left out.
    if (C.Style >= ptUserAfterLogon && C.Style <= ptUserAtHostFirewallUser) {
        EXPECT_GE(Ev->find("Status:Connected to 127.0.0.1:" + port() + ", waiting response..."), 0);
        EXPECT_GE(Ev->find("Status:Trying to access target.example through ftp proxy..."), 0);
        EXPECT_GE(Ev->find("Status:Connecting to target.example"), 0);
    }
    S->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Styles, LoginStyles, ::testing::ValuesIn(kxtest::StyleCases),
                         kxtest::CaseName<StyleCase>);

// A suite of its own, because an instantiation runs every TEST_P of its fixture. Adding the 230
// cases to LoginStyles would run them through that suite's event checks as well.
class User230Styles : public LoginStyles
{
};

TEST_P(User230Styles, SendNoPassAfterAUserAnswered230)
{
    // logIn() already checks that the session ends logged in, so the command list is all that
    // remains to compare.
    EXPECT_EQ(logIn(GetParam()), kxtest::LoginCommands(GetParam()));
    S->Disconnect();
}

INSTANTIATE_TEST_SUITE_P(Styles, User230Styles, ::testing::ValuesIn(kxtest::User230Cases),
                         kxtest::CaseName<StyleCase>);

// ---------------------------------------------------------------------------
// Replies a style does not accept fail the login
// ---------------------------------------------------------------------------

using kxtest::RefusedCase;

// Derives from SessionLoginTest and not from LoginStyles, since logIn() waits for the "Done" that
// a refused login does not reach.
class RefusedLogins : public SessionLoginTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedLogins, FailTheLoginAndGiveUpAfterTheOnlyAttempt)
{
    const RefusedCase& C = GetParam();
    viaProxy(C.Style);
    // With a single attempt no retry wait follows, so the script needs just one connection.
    L.MaxAttempts = 1;
    greet();
    script(C.Login);
    Srv.expectClose();
    Srv.start();
    S->Connect(L);
    // The end of a failed login is "Disconnected", so the test starts the server and waits by
    // itself instead of calling connectAndWaitDone().
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    const std::string Code = std::to_string(C.Code);
    // Error events carry the text and the reply code, parted by a bar: a refusal with 530 gives
    // "Error:Could not login to target.example|530".
    EXPECT_GE(Ev->find("Error:Could not login to target.example|" + Code), 0) << Ev->dump();
    // A refused password ends the attempts itself and is handed on; any other
    // refusal ends them because this was the only attempt.
    EXPECT_EQ(Ev->count("Error:All login attempts failed.|" + Code), C.PasswordRefused ? 0 : 1) << Ev->dump();
    EXPECT_EQ(Ev->count("LoginRefused:"), C.PasswordRefused ? 1 : 0) << Ev->dump();
    EXPECT_EQ(Ev->count("LoggedIn"), 0);
    EXPECT_EQ(Ev->count("Done"), 0);
    EXPECT_EQ(S->State(), ssIdle);
    // The count goes back to 0 when the session gives up, so a later Connect() begins with its
    // full number of attempts.
    EXPECT_EQ(S->Attempts(), 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, RefusedLogins, ::testing::ValuesIn(kxtest::RefusedCases),
                         kxtest::CaseName<RefusedCase>);

// The texts name the host with its port unless the port is the standard one;
// the user texts carry the host alone.
TEST_F(SessionLoginTest, HostTextCarriesAPortOtherThanTheStandardOne)
{
    viaProxy(ptProxyOpen, "2121");
    greet();
    // The port goes into the OPEN command as well as into the texts, in the same host:port form.
    script({{"OPEN target.example:2121", "220 Ready."}, {"USER bob", "331 P."}, {"PASS pw", "230 In."}});
    scriptChain();
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_GE(Ev->find("Status:Connecting to target.example:2121"), 0) << Ev->dump();
    EXPECT_GE(Ev->find("Status:Trying to access target.example:2121 through ftp proxy..."), 0);
    S->Disconnect();
}

TEST_F(SessionLoginTest, AcctAndFirewallPasswordsAreMaskedButSent)
{
    viaProxy(ptUserAtHostFirewallUser);
    greet();
    // The 230 after PASS does not end the login in this style: the firewall's password still has
    // to go out with ACCT, and the chain starts after the reply to that.
    script({{"USER bob@target.example fw", "331 P."}, {"PASS pw", "230 In."}, {"ACCT fwpw", "230 Ok."}});
    scriptChain();
    Srv.expectClose();
    connectAndWaitDone();
    const std::vector<std::string> Shown = shownCommands();
    // The script demands the real "ACCT fwpw", while the shown command has eight asterisks. "pw"
    // and "fwpw" get the same mask, so the length of a password does not show either.
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), "ACCT ********"), Shown.end());
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), "PASS ********"), Shown.end());
    S->Disconnect();
}

// ---------------------------------------------------------------------------
// Retries
// ---------------------------------------------------------------------------

TEST_F(SessionLoginTest, TwoAttemptsWaitTheRetryDelayThenGiveUp)
{
    direct();
    L.MaxAttempts = 2;
    L.RetryDelay = 3;
    scriptRefusedAttempts(2);
    Srv.expectClose();
    // The hook runs while the event is being raised, so it proves that the state has already
    // changed when the text reaches the main window. Checking after the wait would be too late, as
    // the state has moved on by then.
    Ev->Hook = [this](const std::string& E) {
        if (E == "Status:Waiting for retry...") {
            EXPECT_EQ(S->State(), ssRetryWait);
        }
    };
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();

    const std::string Host = "127.0.0.1:" + port();
    // One failed attempt without its Response events, which the comparison below filters out. It
    // ends with the error and no "Disconnected", because that event is raised once, after the last
    // attempt.
    const std::vector<std::string> Attempt = {"Connecting",
                                              "Status:Connecting to " + Host,
                                              "Next:2",
                                              "Status:Connected to " + Host + ", waiting response...",
                                              "Next:3",
                                              "Command:USER bob",
                                              "Next:4",
                                              "Command:PASS ********",
                                              "Error:Could not login to " + Host + "|530"};
    std::vector<std::string> Expected = Attempt;
    Expected.push_back("Status:Waiting for retry...");
    // The countdown: the retry comes at the RetryDelay-th tick; the idle count
    // of the same one-second timer shows the ticks before it.
    Expected.push_back("Idle:1");
    // With RetryDelay 3 the first two ticks show as Idle:1 and Idle:2; the third starts the second
    // attempt, so no Idle:3 appears.
    Expected.push_back("Idle:2");
    Expected.insert(Expected.end(), Attempt.begin(), Attempt.end());
    // The second failure uses up MaxAttempts, so the final error follows at once, without another
    // wait.
    Expected.push_back("Error:All login attempts failed.|530");
    Expected.push_back("Status:Disconnected.");
    Expected.push_back("Disconnected");
    EXPECT_EQ(Ev->since(0, {"Response"}), Expected) << Ev->dump();
    EXPECT_GE(Ev->find("Response:" + FullServerRefusal + " [error]"), 0);
    // This refusal has the same code 530 as a wrong password, but it is retried and not handed on.
    // The code alone therefore does not decide; the server's words do.
    EXPECT_EQ(Ev->count("LoginRefused:" + FullServerRefusal), 0);
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_EQ(S->Attempts(), 0);
    EXPECT_EQ(Srv.connections(), 2);
}

// MaxAttempts 0 retries without end; a stop in the retry wait ends it and the
// next connect works.
TEST_F(SessionLoginTest, UnlimitedAttemptsRetryUntilStoppedAndTheNextConnectWorks)
{
    direct();
    L.MaxAttempts = 0;
    L.RetryDelay = 1;
    scriptRefusedAttempts(3);
    // Parts the script of the fourth connection from the three refused ones. That connection is
    // made by the second Connect() below, not by a retry.
    Srv.nextConnection();
    greet();
    script({{"USER bob", "331 P."}, {"PASS pw", "230 In."}});
    scriptChain();
    Srv.expectClose();
    int Waits = 0;
    Ev->Hook = [&](const std::string& E) {
        // The counter goes up on wait events only, because the comparison before it is evaluated
        // first. The third wait calls Stop() from inside the event, and a fourth would not.
        if (E == "Status:Waiting for retry..." && ++Waits == 3)
            S->Stop();
    };
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_EQ(Ev->count("Connecting"), 3);
    // A stopped login has not run out of attempts, so it must not report that they failed.
    EXPECT_EQ(Ev->count("Error:All login attempts failed.|530"), 0);

    const std::size_t Mark = Ev->All.size();
    S->Connect(L);
    // Searching from Mark keeps the events of the stopped login out of the wait.
    ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(S->State(), ssLoggedIn);
    // The new login counts from 1 again; it does not go on from the three attempts before the
    // stop.
    EXPECT_EQ(S->Attempts(), 1);
    EXPECT_EQ(Srv.connections(), 4);
    S->Disconnect();
}

TEST_F(SessionLoginTest, DisconnectInTheRetryWaitClosesTheConnection)
{
    direct();
    L.MaxAttempts = 3;
    L.RetryDelay = 1000; // only a disconnect ends this wait
    scriptRefusedAttempts(1);
    Srv.expectClose();
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Status:Waiting for retry..."), 0) << Ev->dump();
    ASSERT_EQ(S->State(), ssRetryWait);
    const std::size_t Mark = Ev->All.size();
    S->Disconnect();
    // Both events must be there as soon as Disconnect() returns. With a delay of 1000 ticks they
    // cannot come from the end of the wait.
    EXPECT_EQ(Ev->since(Mark), (std::vector<std::string>{"Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_FALSE(S->Client().Connected());
}

// A password refused for good is not tried again, however many attempts
// are left: the session gives up at once and hands the server's words to
// its owner, after it is idle.
TEST_F(SessionLoginTest, ARefusedPasswordEndsTheAttemptsAndIsHandedOn)
{
    direct();
    L.MaxAttempts = 3;
    L.RetryDelay = 1;
    // The code is again 530, but these words mark the password itself as wrong, so one scripted
    // attempt is enough although MaxAttempts is 3.
    scriptRefusedAttempts(1, "530 Login incorrect.");
    Srv.expectClose();
    // The event has to come after the session is idle, because a Connect() made while a login runs
    // is ignored. An owner that reacts to it with a new password would otherwise get no new login.
    Ev->Hook = [this](const std::string& E) {
        if (E.rfind("LoginRefused:", 0) == 0) {
            EXPECT_EQ(S->State(), ssIdle);
        }
    };
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("LoginRefused:530 Login incorrect."), 0) << Ev->dump();
    // The condition is always false, so the full time passes. A retry scheduled by mistake would
    // start within it and show as a second "Connecting" below.
    WaitUntil([] { return false; }, 1500); // longer than the retry delay
    const std::string Host = "127.0.0.1:" + port();
    const std::vector<std::string> Tail = {"Error:Could not login to " + Host + "|530",
                                           "Status:Disconnected.", "Disconnected",
                                           "LoginRefused:530 Login incorrect."};
    const std::vector<std::string> All = Ev->since(0, {"Response", "Next", "Idle"});
    // Guards the iterator arithmetic in the next check: with fewer events than Tail has, All.end()
    // - Tail.size() would point before the beginning.
    ASSERT_GE(All.size(), Tail.size()) << Ev->dump();
    EXPECT_EQ(std::vector<std::string>(All.end() - Tail.size(), All.end()), Tail) << Ev->dump();
    EXPECT_EQ(Ev->count("Connecting"), 1);
    EXPECT_EQ(Ev->count("Status:Waiting for retry..."), 0);
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_EQ(Srv.connections(), 1);
}

// A login that the server never answers says that it timed out.
TEST_F(SessionLoginTest, ALoginThatTimesOutSaysSo)
{
    direct();
    L.MaxAttempts = 1;
    L.Timeout = 1;
    greet();
    // An expected command without a reply: the server takes the USER and stays silent until the
    // client gives up and closes.
    Srv.expect("USER bob");
    Srv.expectClose();
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    EXPECT_EQ(Ev->count("Error:Could not login to 127.0.0.1:" + port() + ": time-out|1426"), 1) << Ev->dump();
    // Silence is not a refusal, so the owner is not told that the password was wrong.
    EXPECT_EQ(Ev->count("LoginRefused:"), 0);
}

TEST(SessionConnectTest, AServerThatCannotBeReachedIsRetriedAndReported)
{
    TFtpMainThread S;
    // Declared after the session it is attached to, so it is destroyed first and does not outlive
    // it.
    SessionEvents Ev(S);
    // Shortens the ticks that count down the retry wait, so the second attempt comes soon.
    S.SetTickInterval(20);
    TSessionLogin L;
    L.Host = "127.0.0.1";
    L.Port = std::to_string(kxtest::FreePort()); // nobody listens: the connection is refused
    L.MaxAttempts = 2;
    L.RetryDelay = 1;
    S.Connect(L);
    ASSERT_GE(Ev.waitFor("Disconnected"), 0) << Ev.dump();
    // One error for each of the two attempts; the final report then repeats the code of the last
    // failure.
    EXPECT_EQ(Ev.count("Error:Unable to connect to 127.0.0.1:" + L.Port + "|10061"), 2) << Ev.dump();
    EXPECT_EQ(Ev.count("Error:All login attempts failed.|10061"), 1);
    EXPECT_EQ(Ev.count("Done"), 0);
    EXPECT_EQ(S.State(), ssIdle);
}

TEST(SessionConnectTest, ConnectNeedsAHostAndIsIgnoredWhileALoginRuns)
{
    TFtpMainThread S;
    SessionEvents Ev(S);
    TSessionLogin L;
    // Serves as a marker: if the session took over a login without a host, this name would appear
    // in S.Login().
    L.User = "first";
    S.Connect(L);
    EXPECT_EQ(S.State(), ssIdle);
    EXPECT_TRUE(Ev.All.empty());
    EXPECT_NE(S.Login().User, "first") << "a login without a host is not taken";
    L.Host = "127.0.0.1";
    L.Port = std::to_string(kxtest::FreePort());
    L.MaxAttempts = 1;
    S.Connect(L);
    TSessionLogin Second = L;
    Second.User = "second";
    // Called before any waiting, so the first login is still under way. The call must neither
    // raise a second "Connecting" nor replace the stored login.
    S.Connect(Second); // a second connect message while the first runs
    EXPECT_EQ(Ev.count("Connecting"), 1);
    EXPECT_EQ(S.Login(), L) << "the login that runs stays";
    ASSERT_GE(Ev.waitFor("Disconnected"), 0) << Ev.dump();
    // Counted again after the end, to show that the second request was dropped and not kept for
    // later.
    EXPECT_EQ(Ev.count("Connecting"), 1);
}

// ---------------------------------------------------------------------------
// The password prompt
// ---------------------------------------------------------------------------

class SessionPasswordTest : public SessionLoginTest
{
protected:
    void SetUp() override
    {
        // The base goes first, so that its setup is finished before the events and the login are
        // changed here.
        SessionLoginTest::SetUp();
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
        // The main window answers the event with the password dialog.
        Ev->PasswordAnswer = [this] {
            std::string Value;
            // A cancelled dialog gives an empty string, which the session takes as no password and
            // ends the login. The last argument asks for masked input.
            return InputQuery(S->Login().User + ": Password Required", "Password:", Value, true)
                       ? Value
                       : std::string();
        };
        // Without a stored password the session has to ask for one, which is what these tests
        // need.
        L.Password.clear();
        direct();
    }
    void TearDown() override
    {
        // Looks at the prompt's errors after each test of the suite, so a test does not have to do
        // it itself.
        EXPECT_THAT(Prompt->Errors(), IsEmpty());
        // The service is set for the whole program, not for one fixture; without the reset, later
        // tests would still reach this test's scripted prompt.
        SetPromptService(nullptr);
        SessionLoginTest::TearDown();
    }
    // The test keeps its own reference, so that it can queue answers and read the recorded calls
    // while the service is in use.
    std::shared_ptr<TScriptedPrompt> Prompt;
};

TEST_F(SessionPasswordTest, ACancelledPromptEndsTheConnection)
{
    Prompt->AnswerInput(false);
    greet();
    // No PASS is scripted: after the cancelled prompt the client must send nothing more and close.
    script({{"USER bob", "331 Password required for bob."}});
    Srv.expectClose();
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    const int Asked = Ev->find("PasswordRequired:bob");
    // find() gives a negative value when the event is missing, which must not be passed on as a
    // start index.
    ASSERT_GE(Asked, 0);
    // The error carries 331, the reply that asked for the password. No retry and no "Could not
    // login" follow, since the user ended the login.
    EXPECT_EQ(Ev->since(Asked, {"Idle"}),
              (std::vector<std::string>{"PasswordRequired:bob", "Error:Password required.|331",
                                        "Status:Disconnected.", "Disconnected"}));
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_TRUE(Prompt->Calls()[0].Masked);
    EXPECT_EQ(Prompt->Calls()[0].Caption, "bob: Password Required");
    EXPECT_EQ(S->State(), ssIdle);
}

TEST_F(SessionPasswordTest, ATypedPasswordIsSentAndKept)
{
    Prompt->AnswerInput(true, "typed");
    greet();
    script({{"USER bob", "331 Password required for bob."}, {"PASS typed", "230 In."}});
    scriptChain();
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(S->State(), ssLoggedIn);
    // The script shows that the typed password was sent. This shows that the session also stored
    // it in its login, which began with an empty one.
    EXPECT_EQ(S->Login().Password, "typed");
    S->Disconnect();
}

// The firewall's own password is not the user's: it is never asked for, and
// a PASS the client refuses to send (empty password) fails the login at once.
TEST_F(SessionPasswordTest, AnEmptyFirewallPasswordFailsTheLoginWithoutAPrompt)
{
    viaProxy(ptTransparent);
    L.FirewallPassword.clear();
    // SetUp() cleared the user's password; it is filled in again so that the firewall's is the
    // only empty one.
    L.Password = "pw";
    L.MaxAttempts = 1;
    greet();
    // This style logs in to the firewall first, so the first PASS needs the firewall's password.
    // The client stops before sending it, and the script therefore ends at the 331.
    script({{"USER fw", "331 Password."}});
    Srv.expectClose();
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    EXPECT_EQ(Ev->count("PasswordRequired:"), 0);
    // The 500 comes from the client, as the server's last reply was 331. The login failure checked
    // next passes on the same code.
    EXPECT_GE(Ev->find("Error:Password emtpy|500"), 0) << Ev->dump();
    EXPECT_GE(Ev->find("Error:Could not login to target.example|500"), 0);
    EXPECT_EQ(S->State(), ssIdle);
}

} // namespace

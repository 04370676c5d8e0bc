// The login styles built once for the browsing session and the transfer
// threads: the steps of every style and how replies move through them (the
// same tables drive the session's login tests), and the transfer thread
// logging in through the scripted fake server in every style, with USER
// answered 331 and 230, and with the replies that fail a login.
#include "ftpthread_harness.h"
#include "login_cases.h"

#include "engine/KU_LoginStyles.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include "rtl/SysUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using kxtest::RefusedCase;
using kxtest::StyleCase;
using kxtest::WorkerRun;
using ::testing::IsEmpty;

namespace {

// The data the tables are written for; Port is the server's.
TLoginData TableData(int Style, const std::string& ProxyPort = "2121")
{
    return {Style, "target.example", "21", "bob", "pw", "127.0.0.1", ProxyPort, "fw", "fwpw"};
}

// The command a step sends.
std::string CommandOf(const TLoginStep& Step)
{
    switch (Step.Kind) {
    case TLoginStepKind::User:
        return "USER " + Step.Text;
    case TLoginStepKind::Pass:
        return "PASS " + Step.Text;
    case TLoginStepKind::Command:
        break;
    }
    return Step.Text;
}

int CodeOf(const std::string& Reply)
{
    return std::stoi(Reply.substr(0, 3));
}

// Feeds a table's exchange to a sequence: each step must send the command
// the table expects and take its reply; what Answer said to the last one.
bool Exchange(TLoginSequence& Login, const kxtest::TExchange& Lines)
{
    bool GoesOn = true;
    for (const auto& [Command, Reply] : Lines) {
        EXPECT_FALSE(Login.Complete()) << "no step left for " << Command;
        if (Login.Complete())
            return false;
        EXPECT_EQ(CommandOf(Login.Current()), Command);
        GoesOn = Login.Answer(CodeOf(Reply));
    }
    return GoesOn;
}

// ---------------------------------------------------------------------------
// The steps of the styles
// ---------------------------------------------------------------------------

class SequenceStyles : public ::testing::TestWithParam<StyleCase>
{
};

TEST_P(SequenceStyles, SendTheTablesCommandsAndComplete)
{
    const StyleCase& C = GetParam();
    TLoginSequence Login(TableData(C.Style));
    EXPECT_TRUE(Exchange(Login, C.Login));
    EXPECT_TRUE(Login.Complete());
    const bool Proxy = C.Style >= ptUserAfterLogon && C.Style <= ptUserAtHostFirewallUser;
    EXPECT_EQ(Login.ViaProxy(), Proxy);
    EXPECT_EQ(Login.ConnectHost(), Proxy ? "127.0.0.1" : "target.example");
    EXPECT_EQ(Login.ConnectPort(), Proxy ? "2121" : "21");
}

INSTANTIATE_TEST_SUITE_P(Answered331, SequenceStyles, ::testing::ValuesIn(kxtest::StyleCases),
                         kxtest::CaseName<StyleCase>);
INSTANTIATE_TEST_SUITE_P(Answered230, SequenceStyles, ::testing::ValuesIn(kxtest::User230Cases),
                         kxtest::CaseName<StyleCase>);

class SequenceRefusals : public ::testing::TestWithParam<RefusedCase>
{
};

TEST_P(SequenceRefusals, FailAtTheRefusedStep)
{
    TLoginSequence Login(TableData(GetParam().Style));
    EXPECT_FALSE(Exchange(Login, GetParam().Login));
}

INSTANTIATE_TEST_SUITE_P(Styles, SequenceRefusals, ::testing::ValuesIn(kxtest::RefusedCases),
                         kxtest::CaseName<RefusedCase>);

TEST(LoginSequence, EveryUserNeeds230Or331AndEveryPass230)
{
    const struct
    {
        int UserCode, PassCode;
        bool UserGoesOn, PassGoesOn;
    } Cases[] = {{331, 230, true, true},  {331, 202, true, false}, {331, 331, true, false},
                 {331, 530, true, false}, {530, 0, false, false},  {332, 0, false, false}};
    for (const auto& C : Cases) {
        TLoginSequence Login(TableData(ptNone));
        EXPECT_EQ(Login.Answer(C.UserCode), C.UserGoesOn) << C.UserCode;
        if (C.UserGoesOn) {
            EXPECT_EQ(Login.Answer(C.PassCode), C.PassGoesOn) << C.PassCode;
        }
    }
    TLoginSequence Done(TableData(ptUserAtHost));
    EXPECT_TRUE(Done.Answer(230));
    EXPECT_TRUE(Done.Complete());
    EXPECT_FALSE(Done.Answer(230)) << "no step is left to answer";
}

TEST(LoginSequence, HostTextCarriesOnlyAPortOtherThanTheStandardOne)
{
    const struct
    {
        const char* Port;
        const char* HostText;
        const char* ProxyPort;
        const char* ConnectPort;
    } Cases[] = {{"21", "target.example", "2121", "2121"},
                 {"ftp", "target.example", "", "ftp"},
                 {"", "target.example", "0", "ftp"},
                 {"-5", "target.example", "-1", "ftp"},
                 {"2121", "target.example:2121", "21", "21"}};
    for (const auto& C : Cases) {
        TLoginData Data = TableData(ptProxyOpen, C.ProxyPort);
        Data.Port = C.Port;
        TLoginSequence Login(Data);
        EXPECT_EQ(Login.HostText(), C.HostText) << C.Port;
        EXPECT_EQ(Login.ConnectPort(), C.ConnectPort) << C.ProxyPort;
        EXPECT_EQ(Login.Current().Text, std::string("OPEN ") + C.HostText);
    }
}

// Only the PASS steps that carry the user's own password may be asked for,
// and a password typed then goes into each of them.
TEST(LoginSequence, ATypedPasswordGoesIntoEveryPassThatCarriesTheUsersOwn)
{
    TLoginData Data = TableData(ptUserAtFirewallUserAtHost);
    Data.Password.clear();
    TLoginSequence Login(Data);
    ASSERT_TRUE(Login.Answer(331));
    EXPECT_TRUE(Login.Current().UserPassword);
    Login.SetPassword("typed");
    EXPECT_EQ(Login.Current().Text, "typed@fwpw");
    ASSERT_TRUE(Login.Answer(230));
    EXPECT_EQ(Login.Current().Text, "typed");

    TLoginSequence Firewall(TableData(ptTransparent));
    ASSERT_TRUE(Firewall.Answer(331));
    EXPECT_FALSE(Firewall.Current().UserPassword) << "the firewall's password is not the user's";
    ASSERT_TRUE(Firewall.Answer(230));
    ASSERT_TRUE(Firewall.Answer(331));
    EXPECT_TRUE(Firewall.Current().UserPassword);
}

// ---------------------------------------------------------------------------
// The transfer thread logs in with the same steps
// ---------------------------------------------------------------------------

class ThreadLoginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Folder = kxtest::TestFolder();
        ASSERT_FALSE(Folder.empty());
    }

    void TearDown() override
    {
        EXPECT_TRUE(Srv.waitDone(20000)) << "the script did not run to its end";
        EXPECT_THAT(Srv.failures(), IsEmpty());
    }

    // A worker that downloads /d/f.bin, logging in in Style as the tables say.
    TThreadItem& worker(int Style)
    {
        Srv.start();
        TThreadItem& W = Run.worker();
        const bool Proxy = Style >= ptUserAfterLogon && Style <= ptUserAtHostFirewallUser;
        W.Host = Proxy ? "target.example" : "127.0.0.1";
        W.Port = Proxy ? "21" : std::to_string(Srv.port());
        W.User = "bob";
        W.Password = "pw";
        W.ProxyType = static_cast<uint8_t>(Style);
        W.ProxyHost = "127.0.0.1";
        W.ProxyPort = std::to_string(Srv.port());
        W.ProxyUser = "fw";
        W.ProxyPassword = "fwpw";
        W.Binary = true;
        W.Passive = true;
        W.LocalFile = Folder + "/f.bin";
        W.RemoteFile = "/d/f.bin";
        return W;
    }

    void script(const kxtest::TExchange& Lines)
    {
        Srv.greet("220 Scripted proxy ready\r\n");
        for (const auto& [Command, Reply] : Lines)
            Srv.expect(Command).reply(Reply + "\r\n");
    }

    std::string Folder;
    kxtest::ScriptedFtpServer Srv;
    WorkerRun Run;
};

class ThreadLoginStyles : public ThreadLoginTest, public ::testing::WithParamInterface<StyleCase>
{
};

// Logged in, the worker goes on with its work: here the existing local file
// is skipped after the remote file has been listed.
TEST_P(ThreadLoginStyles, LogInAndGoOnWithTheWork)
{
    const StyleCase& C = GetParam();
    script(C.Login);
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST /d/f.bin")
        .reply("150 Here it comes\r\n")
        .sendData("-rw-r--r-- 1 o g 100 Jan 01  2020 f.bin\r\n")
        .closeData()
        .reply("226 Done\r\n");
    Srv.expectClose();
    ASSERT_TRUE(kxtest::WriteFileBytes(Folder + "/f.bin", "x"));
    worker(C.Style).ReplaceMode = rmSkip;
    Run.run(tcDownload);
    EXPECT_EQ(Run.result().Result, trSkipped) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().count("started"), 1);
    std::vector<std::string> Sent = Run.record().Commands;
    Sent.resize(std::min(Sent.size(), C.Login.size()));
    // What the log shows: no password of either login, the firewall's ACCT included.
    std::vector<std::string> Shown = kxtest::LoginCommands(C);
    for (std::string& Command : Shown)
        if (Command.rfind("PASS ", 0) == 0 || Command.rfind("ACCT ", 0) == 0)
            Command = Command.substr(0, 5) + "********";
    EXPECT_EQ(Sent, Shown);
}

// The unknown styles of the session's table are the thread's to refuse.
std::vector<StyleCase> KnownStyles(const StyleCase* Begin, const StyleCase* End)
{
    std::vector<StyleCase> Known;
    std::copy_if(Begin, End, std::back_inserter(Known),
                 [](const StyleCase& C) { return C.Style <= ptCustomProxy; });
    return Known;
}

INSTANTIATE_TEST_SUITE_P(Answered331, ThreadLoginStyles,
                         ::testing::ValuesIn(KnownStyles(std::begin(kxtest::StyleCases),
                                                         std::end(kxtest::StyleCases))),
                         kxtest::CaseName<StyleCase>);
INSTANTIATE_TEST_SUITE_P(Answered230, ThreadLoginStyles, ::testing::ValuesIn(kxtest::User230Cases),
                         kxtest::CaseName<StyleCase>);

class ThreadRefusedLogins : public ThreadLoginTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(ThreadRefusedLogins, FailTheRunAndDropTheConnection)
{
    const RefusedCase& C = GetParam();
    script(C.Login);
    Srv.expectClose();
    worker(C.Style);
    Run.run(tcDownload);
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_EQ(Run.result().LastStatus, C.Code) << Run.result().LastResponse;
    EXPECT_EQ(Run.result().Final, C.PasswordRefused);
    EXPECT_EQ(Run.record().count("started"), 0);
}

INSTANTIATE_TEST_SUITE_P(Styles, ThreadRefusedLogins, ::testing::ValuesIn(kxtest::RefusedCases),
                         kxtest::CaseName<RefusedCase>);

} // namespace

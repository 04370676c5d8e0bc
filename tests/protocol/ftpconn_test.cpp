// The FTP client against the scripted fake server: reply framing, accepted
// codes, refusals, transfers and their reply pairs, the step sequences, the
// time-out and the faults a careless client would get wrong.
#include "protocol/AsyncSocket.h"
#include "protocol/uFtpClient.h"
#include "protocol/XferThrottle.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include "platform/Messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTimeZone>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using kxtest::Close;
using kxtest::Match;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::ScriptedFtpServer;
using kxtest::ScriptStep;
using kxtest::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

const char* const PasvLine = "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).\r\n";

struct TDone
{
    TFtpRequest Request;
    uint16_t Error;
    uint32_t Id;
    int Status; // the reply that ended the request
};

class FtpConnTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Ftp = std::make_unique<TFtpConn>();
        Ftp->HostName = "127.0.0.1";
        Ftp->UserName = "bob";
        Ftp->Password = "secret";
        Ftp->Timeout = 20;
        Ftp->OnRequestDone = [this](TObject*, TFtpRequest Rq, uint16_t Error) {
            Dones.push_back({Rq, Error, Ftp->DoneRequestId(), Ftp->StatusCode});
        };
        Ftp->OnDisplay = [this](TObject*, std::string& Msg) { Display.push_back(Msg); };
    }

    void TearDown() override
    {
        Ftp.reset();
        EXPECT_THAT(Srv.failures(), IsEmpty());
    }

    // The greeting and a login with USER and PASS.
    void scriptLogin()
    {
        Srv.greet("220 Scripted server ready\r\n");
        Srv.expect("USER bob").reply("331 Password required\r\n");
        Srv.expect("PASS secret").reply("230 Logged in\r\n");
    }

    void startServer()
    {
        Srv.start();
        Ftp->Port = std::to_string(Srv.port());
    }

    // Starts an asynchronous request and waits for its completion event.
    const TDone& run(const std::function<void()>& Start)
    {
        const std::size_t Before = Dones.size();
        Start();
        const bool Ended = WaitUntil([&] { return Dones.size() > Before; }, 60000);
        EXPECT_TRUE(Ended) << "no completion";
        if (!Ended)
            Dones.push_back({frNone, 0xFFFF, 0, 0});
        return Dones.back();
    }

    void login()
    {
        ASSERT_EQ(run([&] { Ftp->ConnectAsync(); }).Error, 0) << Ftp->LastResponse;
    }

    std::vector<std::string> uploadedBytes() const
    {
        std::vector<std::string> Out;
        for (const kxtest::Upload& U : Srv.uploads())
            Out.push_back(U.Bytes);
        return Out;
    }

    std::string local(const std::string& Name) const
    {
        return QDir::currentPath().toStdString() + "/" + Name;
    }

    // The local file "up" holds Bytes; a passive upload to "up" resumes at Offset.
    void prepareResumedUpload(const std::string& Bytes, int64_t Offset)
    {
        ASSERT_TRUE(WriteFileBytes(local("up"), Bytes));
        Ftp->SetPassive(true);
        Ftp->HostFileName = "up";
        Ftp->SetLocalFileName(local("up"));
        Ftp->ResumeAt = Offset;
    }

    // Aborts the request that runs: the client is ready and disconnected at
    // once, and the request ends with 426 under its own id.
    void abortRunningRequest(TFtpRequest Request)
    {
        const uint32_t Id = Ftp->RequestId();
        Ftp->AbortAsync();
        EXPECT_EQ(Ftp->State(), ftpReady);
        EXPECT_FALSE(Ftp->Connected());
        const TDone& D = run([] {});
        EXPECT_EQ(D.Request, Request);
        EXPECT_EQ(D.Error, 426);
        EXPECT_EQ(D.Id, Id);
        EXPECT_EQ(Ftp->ErrorMessage, "Operation aborted.");
    }

    // Catches the refusal of a request that must not start.
    std::string refusal(const std::function<void()>& Start)
    {
        try {
            Start();
        } catch (FtpException& E) {
            return E.Message;
        }
        return "(no refusal)";
    }

    ScriptedFtpServer Srv;
    std::unique_ptr<TFtpConn> Ftp;
    std::vector<TDone> Dones;
    std::vector<std::string> Display;
};

// ---------------------------------------------------------------------------
// Reply framing
// ---------------------------------------------------------------------------

struct FramingCase
{
    const char* Name;
    std::vector<std::string> Chunks; // the PWD reply, one write each, 150 ms apart
    bool Ok;
    int Status;
    std::string Last;
    std::string Dir;
};

class ReplyFraming : public FtpConnTest, public ::testing::WithParamInterface<FramingCase>
{
};

TEST_P(ReplyFraming, PwdReplyIsFramedByRfc959)
{
    const FramingCase& C = GetParam();
    scriptLogin();
    ScriptStep& Step = Srv.expect("PWD");
    for (std::size_t I = 0; I < C.Chunks.size(); ++I) {
        if (I > 0)
            Step.delay(150);
        Step.reply(C.Chunks[I]);
    }
    Srv.expect("NOOP").reply("200 still in step\r\n");
    startServer();
    login();
    int Responses = 0;
    Ftp->OnResponse = [&](TObject*) { ++Responses; };
    EXPECT_EQ(Ftp->Pwd(), C.Ok);
    EXPECT_EQ(Ftp->StatusCode, C.Status);
    EXPECT_EQ(Ftp->LastResponse, C.Last);
    EXPECT_EQ(Ftp->DirResult, C.Dir);
    EXPECT_GE(Responses, 1);
    // Nothing of the reply is left over for the next command.
    EXPECT_TRUE(Ftp->Noop());
    EXPECT_EQ(Ftp->LastResponse, "200 still in step");
}

const std::string LongName(10000, 'n');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyFraming,
    ::testing::Values(
        FramingCase{
            "SingleLine", {"257 \"/home\" is current\r\n"}, true, 257, "257 \"/home\" is current", "/home"},
        FramingCase{"BareLf", {"257 \"/lf\"\n"}, true, 257, "257 \"/lf\"", "/lf"},
        FramingCase{"MultiLine",
                    {"257-First line\r\n257-second\r\n 257 indented text\r\n257 \"/m\" done\r\n"},
                    true,
                    257,
                    "257 \"/m\" done",
                    "/m"},
        FramingCase{"DigitLedLineInsideMultiLine",
                    {"257-Begin\r\n200 not the end\r\n550 nor this\r\n257 \"/d\" end\r\n"},
                    true,
                    257,
                    "257 \"/d\" end",
                    "/d"},
        FramingCase{"LineSplitAcrossReads",
                    {"25", "7 \"/sp", "lit\" ok\r", "\n"},
                    true,
                    257,
                    "257 \"/split\" ok",
                    "/split"},
        FramingCase{"MultiLineSplitAcrossReads",
                    {"257-a\r\n25", "7-b\r\n257", " \"/x\"\r\n"},
                    true,
                    257,
                    "257 \"/x\"",
                    "/x"},
        FramingCase{"DoubledQuote",
                    {"257 \"/a\"\"b\" is current\r\n"},
                    true,
                    257,
                    "257 \"/a\"\"b\" is current",
                    "/a\"b"},
        FramingCase{"NoQuotes", {"257 /plain\r\n"}, true, 257, "257 /plain", ""},
        FramingCase{
            "LongLine", {"257 \"" + LongName + "\"\r\n"}, true, 257, "257 \"" + LongName + "\"", LongName},
        FramingCase{"Refused", {"550 Permission denied\r\n"}, false, 550, "550 Permission denied", ""},
        // The control connection is a Telnet connection: a doubled 0xFF is
        // one byte of the name, Telnet commands are no part of the reply.
        FramingCase{
            "DoubledIac", {"257 \"/y\xFF\xFF.bin\"\r\n"}, true, 257, "257 \"/y\xFF.bin\"", "/y\xFF.bin"},
        FramingCase{"DoubledIacSplitAcrossReads",
                    {"257 \"/y\xFF", "\xFF.bin\"\r\n"},
                    true,
                    257,
                    "257 \"/y\xFF.bin\"",
                    "/y\xFF.bin"},
        FramingCase{"TelnetCommandsSplitAcrossReads",
                    {"\xFF\xF1"
                     "257 \"/t\xFF\xFB",
                     "\x01"
                     "x\"\xFF",
                     "\xFE\x03\r\n"},
                    true,
                    257,
                    "257 \"/tx\"",
                    "/tx"},
        FramingCase{"LoneIacOfALenientServer",
                    {"257 \"/y\xFF.bin\"\r\n"},
                    true,
                    257,
                    "257 \"/y\xFF.bin\"",
                    "/y\xFF.bin"}),
    [](const ::testing::TestParamInfo<FramingCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, TwoRepliesInOneReadAreTakenInOrder)
{
    Srv.greet("220-Welcome\r\n220 Ready\r\n");
    Srv.expect("USER bob").reply("331 Password required\r\n");
    Srv.expect("PASS secret").reply("230-Motd line\r\n230 Logged in\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f").openData().reply("150 Opening\r\n226 Done\r\n").sendData("abc").closeData();
    startServer();
    login();
    EXPECT_EQ(Ftp->LastResponse, "230 Logged in");
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    EXPECT_EQ(run([&] { Ftp->ReceiveAsync(); }).Error, 0) << Ftp->ErrorMessage;
    EXPECT_EQ(ReadFileBytes(local("f")), "abc");
}

TEST_F(FtpConnTest, AReplyLineWithoutEndFailsTheRequest)
{
    scriptLogin();
    Srv.expect("PWD").reply("257 \"" + std::string(100 * 1024, 'x'));
    Srv.expectClose();
    startServer();
    login();
    const TDone& D = run([&] { Ftp->PwdAsync(); });
    EXPECT_EQ(D.Error, 500);
    EXPECT_EQ(Ftp->ErrorMessage, "The server's reply line is longer than 64 KiB.");
    EXPECT_FALSE(Ftp->Connected());
}

// ---------------------------------------------------------------------------
// Greeting
// ---------------------------------------------------------------------------

TEST_F(FtpConnTest, Greeting220OpensWithPreliminary120)
{
    Srv.greet("120 Ready in a moment\r\n").delay(100).reply("220 Now ready\r\n");
    startServer();
    bool Connected = false;
    Ftp->OnConnected = [&](TObject*, uint16_t) { Connected = true; };
    EXPECT_TRUE(Ftp->Open());
    EXPECT_TRUE(Connected);
    EXPECT_EQ(Ftp->StatusCode, 220);
    EXPECT_EQ(Ftp->State(), ftpReady);
    EXPECT_EQ(Ftp->RequestCode(), frOpen);
}

TEST_F(FtpConnTest, Greeting421FailsTheOpenAndCloses)
{
    Srv.greet("421 Too many users\r\n");
    Srv.expectClose();
    startServer();
    const TDone& D = run([&] { Ftp->OpenAsync(); });
    EXPECT_EQ(D.Request, frOpen);
    EXPECT_EQ(D.Error, 421);
    EXPECT_EQ(Ftp->ErrorMessage, "421 Too many users");
    EXPECT_FALSE(Ftp->Connected());
}

TEST_F(FtpConnTest, ServerThatClosesWithoutGreetingFailsTheOpen)
{
    Srv.greet("").dropControl();
    startServer();
    const TDone& D = run([&] { Ftp->OpenAsync(); });
    EXPECT_NE(D.Error, 0);
    EXPECT_EQ(Ftp->StatusCode, 500);
    EXPECT_FALSE(Ftp->Connected());
}

TEST_F(FtpConnTest, SilentServerTimesOutTheGreeting)
{
    Srv.greet("").delay(4000);
    startServer();
    Ftp->Timeout = 1;
    EXPECT_FALSE(Ftp->Open());
    EXPECT_EQ(Ftp->StatusCode, FtpTimeoutCode);
    EXPECT_EQ(Ftp->ErrorMessage, "No reply from the server within 1 second.");
    EXPECT_FALSE(Ftp->Connected());
}

TEST_F(FtpConnTest, RefusedConnectionReportsTheSocketError)
{
    Srv.start(); // nothing scripted: connections are refused after the listener closes
    Ftp->Port = "1";
    const TDone& D = run([&] { Ftp->OpenAsync(); });
    EXPECT_EQ(D.Error, 10061);
    EXPECT_EQ(Ftp->StatusCode, 500);
    EXPECT_THAT(Ftp->ErrorMessage, ::testing::HasSubstr("Connection refused"));
}

// ---------------------------------------------------------------------------
// Accepted codes
// ---------------------------------------------------------------------------

struct CodeCase
{
    const char* Name;
    const char* Command;
    std::function<void(TFtpConn&)> Start;
    int Reply;
    bool Ok;
};

class AcceptedCodes : public FtpConnTest, public ::testing::WithParamInterface<CodeCase>
{
};

TEST_P(AcceptedCodes, ReplyDecidesTheOutcome)
{
    const CodeCase& C = GetParam();
    scriptLogin();
    const std::string Line = std::to_string(C.Reply) + " Reply text\r\n";
    Srv.expect(C.Command).reply(Line);
    startServer();
    login();
    Ftp->HostDirName = "dir";
    Ftp->HostFileName = "file";
    Ftp->SetLocalFileName("new");
    const TDone& D = run([&] { C.Start(*Ftp); });
    EXPECT_EQ(D.Error, C.Ok ? 0 : C.Reply);
    EXPECT_EQ(Ftp->StatusCode, C.Reply);
    EXPECT_EQ(Ftp->ErrorMessage, C.Ok ? "" : std::to_string(C.Reply) + " Reply text");
}

#define CODE_CASE(Name, Command, Call, Reply, Ok)                                                            \
    CodeCase                                                                                                 \
    {                                                                                                        \
        Name, Command, [](TFtpConn& F) { F.Call(); }, Reply, Ok                                              \
    }

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedCodes,
    ::testing::Values(CODE_CASE("User331", "USER bob", UserAsync, 331, true),
                      CODE_CASE("User230", "USER bob", UserAsync, 230, true),
                      CODE_CASE("User530", "USER bob", UserAsync, 530, false),
                      CODE_CASE("Pass230", "PASS secret", PassAsync, 230, true),
                      CODE_CASE("Pass202", "PASS secret", PassAsync, 202, false),
                      CODE_CASE("Cwd200", "CWD dir", CwdAsync, 200, true),
                      CODE_CASE("Cwd250", "CWD dir", CwdAsync, 250, true),
                      CODE_CASE("Cwd257", "CWD dir", CwdAsync, 257, true),
                      CODE_CASE("Cwd550", "CWD dir", CwdAsync, 550, false),
                      CODE_CASE("Size213", "SIZE file", SizeAsync, 213, true),
                      CODE_CASE("Size550", "SIZE file", SizeAsync, 550, false),
                      CODE_CASE("Mdtm213", "MDTM file", MdtmAsync, 213, true),
                      CODE_CASE("Mdtm550", "MDTM file", MdtmAsync, 550, false),
                      CODE_CASE("Mdtm502", "MDTM file", MdtmAsync, 502, false),
                      CODE_CASE("Mkd257", "MKD file", MkdAsync, 257, true),
                      CODE_CASE("Mkd200", "MKD file", MkdAsync, 200, false),
                      CODE_CASE("Rmd250", "RMD file", RmdAsync, 250, true),
                      CODE_CASE("Dele250", "DELE file", DeleAsync, 250, true),
                      CODE_CASE("Dele450", "DELE file", DeleAsync, 450, false),
                      CODE_CASE("Rnfr350", "RNFR file", RenFromAsync, 350, true),
                      CODE_CASE("Rnfr250", "RNFR file", RenFromAsync, 250, false),
                      CODE_CASE("Rnto250", "RNTO new", RenToAsync, 250, true),
                      CODE_CASE("Syst215", "SYST", SystAsync, 215, true),
                      CODE_CASE("Pwd257", "PWD", PwdAsync, 257, true),
                      CODE_CASE("Cdup250", "CDUP", CDupAsync, 250, true),
                      CODE_CASE("Type200", "TYPE I", TypeSetAsync, 200, true),
                      CODE_CASE("Type504", "TYPE I", TypeSetAsync, 504, false),
                      CODE_CASE("Noop200", "NOOP", NoopAsync, 200, true),
                      CODE_CASE("Chmod200", "SITE CHMOD 700 file", SiteChmodAsync, 200, true),
                      CODE_CASE("Chmod500", "SITE CHMOD 700 file", SiteChmodAsync, 500, false),
                      CODE_CASE("Quote499", "new", QuoteAsync, 499, true),
                      CODE_CASE("Quote500", "new", QuoteAsync, 500, false),
                      CODE_CASE("Abor226", "ABOR", AborAsync, 226, true)),
    [](const ::testing::TestParamInfo<CodeCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, ResultDataOfSizeAndExecCommand)
{
    scriptLogin();
    Srv.expect("SIZE big").reply("213 8589934597\r\n");
    Srv.expect("SITE CHMOD 755 a.txt").reply("200 Mode set\r\n");
    Srv.expect("OPEN host:21").reply("220 Through\r\n");
    Srv.expect("ACCT x").reply("202 Not needed\r\n");
    startServer();
    login();
    Ftp->HostFileName = "big";
    EXPECT_TRUE(Ftp->Size());
    EXPECT_EQ(Ftp->SizeResult, 8589934597LL);
    Ftp->HostFileName = "a.txt";
    Ftp->ChmodMode = "755";
    EXPECT_TRUE(Ftp->SiteChmod());
    EXPECT_TRUE(Ftp->ExecCommand("OPEN host:21", {200, 220}));
    EXPECT_FALSE(Ftp->ExecCommand("ACCT x", {200, 230}));
    EXPECT_EQ(Ftp->StatusCode, 202);
    EXPECT_EQ(Ftp->RequestCode(), frExecCommand);
}

// MDTM gives the file's time in UTC; the client holds it as local time, to
// the millisecond. A reply without a valid time leaves no time.
TEST_F(FtpConnTest, MdtmGivesTheLocalTimeOfTheUtcReply)
{
    const QDateTime Utc(QDate(2020, 2, 29), QTime(23, 59, 58, 250), QTimeZone::utc());
    scriptLogin();
    Srv.expect("MDTM a.bin").reply("213 20200229235958.25\r\n");
    Srv.expect("MDTM b.bin").reply("213 20200231120000\r\n");
    Srv.expect("MDTM c.bin").reply("500 'MDTM c.bin': command not understood\r\n");
    startServer();
    login();
    Ftp->HostFileName = "a.bin";
    EXPECT_TRUE(Ftp->Mdtm());
    EXPECT_EQ(Ftp->MdtmResult, QDateTimeToDateTime(Utc));
    Ftp->HostFileName = "b.bin";
    EXPECT_TRUE(Ftp->Mdtm()) << "the server accepted it";
    EXPECT_EQ(Ftp->MdtmResult, -1.0);
    Ftp->HostFileName = "c.bin";
    EXPECT_FALSE(Ftp->Mdtm());
    EXPECT_EQ(Ftp->StatusCode, 500);
    EXPECT_EQ(Ftp->MdtmResult, -1.0);
}

TEST(MdtmReply, OnlyTheRfc3659FormIsATime)
{
    const struct
    {
        const char* Line;
        bool Ok;
        QDateTime Utc;
    } Cases[] = {
        {"213 19991231235959", true, QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59), QTimeZone::utc())},
        {"213 20240101000000.5", true, QDateTime(QDate(2024, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc())},
        {"213 20161231235960", true, QDateTime(QDate(2016, 12, 31), QTime(23, 59, 59), QTimeZone::utc())},
        {"213 20240101000000 extra words", true, QDateTime(QDate(2024, 1, 1), QTime(0, 0), QTimeZone::utc())},
        {"213 2024010100000", false, {}},
        {"213 20241301000000", false, {}},
        {"213 20240101240000", false, {}},
        {"213 20240101000000.", false, {}},
        {"213 20240101000000x", false, {}},
        {"213 1910101120000", false, {}},
        {"550 20240101000000", false, {}},
        {"213", false, {}},
    };
    for (const auto& C : Cases) {
        TDateTime Time = -1.0;
        EXPECT_EQ(ParseMdtmReply(C.Line, Time), C.Ok) << C.Line;
        if (C.Ok) {
            EXPECT_EQ(Time, QDateTimeToDateTime(C.Utc)) << C.Line;
        }
    }
}

// ---------------------------------------------------------------------------
// Refusals: nothing is sent, nothing is posted
// ---------------------------------------------------------------------------

TEST_F(FtpConnTest, RefusalsRaiseAndSendNothing)
{
    scriptLogin();
    Srv.expect("PWD").delay(500).reply("257 \"/\"\r\n");
    startServer();
    EXPECT_EQ(refusal([&] { Ftp->PwdAsync(); }), "FTP component not connected");
    EXPECT_EQ(refusal([&] { Ftp->RetrAsync(); }), "RETR: not connected");
    EXPECT_EQ(refusal([&] { Ftp->ListAsync(); }), "LIST: not connected");
    EXPECT_EQ(refusal([&] { Ftp->StorAsync(); }), "STOR/APPE: not connected");
    EXPECT_EQ(refusal([&] { Ftp->AppeAsync(); }), "STOR/APPE: not connected");
    login();
    EXPECT_EQ(refusal([&] { Ftp->ConnectAsync(); }), "FTP component already connected");
    Ftp->HostDirName = "";
    EXPECT_EQ(refusal([&] { Ftp->CwdAsync(); }), "HostDirName emtpy");
    Ftp->HostFileName = "";
    EXPECT_EQ(refusal([&] { Ftp->SiteChmodAsync(); }), "HostFileName emtpy");
    Ftp->SetLocalFileName("");
    EXPECT_EQ(refusal([&] { Ftp->RetrAsync(); }), "LocalFileName empty");
    Ftp->HostFileName = "evil\r\nDELE important";
    Ftp->SetLocalFileName(local("x"));
    EXPECT_EQ(refusal([&] { Ftp->DeleAsync(); }), "Command contains a line break");
    EXPECT_EQ(refusal([&] { Ftp->RetrAsync(); }), "Command contains a line break");
    EXPECT_FALSE(Ftp->Dele());
    // While PWD waits for its reply, every other request is refused and the
    // blocking form returns false without changing the client's state.
    Ftp->PwdAsync();
    const TFtpCommandKind Kind = Ftp->FtpCommandKind();
    EXPECT_EQ(refusal([&] { Ftp->SystAsync(); }), "FTP component not ready");
    EXPECT_FALSE(Ftp->Noop());
    EXPECT_EQ(Ftp->FtpCommandKind(), Kind);
    EXPECT_EQ(Ftp->State(), ftpWaitingResponse);
    EXPECT_TRUE(WaitUntil([&] { return Ftp->State() == ftpReady; }, 20000));
    EXPECT_EQ(Ftp->DirResult, "/");
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob", "PASS secret", "PWD"));
}

TEST_F(FtpConnTest, RefusalsGoToOnErrorWhenItIsAssigned)
{
    std::vector<std::string> Errors;
    Ftp->OnError = [&](TObject*, std::string& Msg) { Errors.push_back(Msg); };
    EXPECT_EQ(refusal([&] { Ftp->AppeAsync(); }), "(no refusal)");
    EXPECT_EQ(refusal([&] { Ftp->CwdAsync(); }), "(no refusal)");
    EXPECT_FALSE(Ftp->Noop());
    EXPECT_THAT(Errors,
                ElementsAre("STOR/APPE: not connected", "HostDirName emtpy", "FTP component not connected"));
    EXPECT_TRUE(Dones.empty());
}

TEST_F(FtpConnTest, UserAndPasswordEmptyAreRefused)
{
    scriptLogin();
    startServer();
    ASSERT_TRUE(Ftp->Open());
    Ftp->UserName = "";
    EXPECT_EQ(refusal([&] { Ftp->UserAsync(); }), "UserName emtpy");
    Ftp->Password = "";
    EXPECT_EQ(refusal([&] { Ftp->PassAsync(); }), "Password emtpy");
    Ftp->UserName = "bob";
    Ftp->Password = "secret";
    EXPECT_TRUE(Ftp->User());
    EXPECT_TRUE(Ftp->Pass());
}

// ---------------------------------------------------------------------------
// Sequences: exact command lists
// ---------------------------------------------------------------------------

TEST_F(FtpConnTest, ConnectSkipsPassWhenUserIsAnswered230)
{
    Srv.greet("220 Ready\r\n");
    Srv.expect("USER bob").reply("230 No password needed\r\n");
    startServer();
    int Steps = 0;
    Ftp->OnStep = [&](TObject*, int Step) { Steps = Step; };
    EXPECT_TRUE(Ftp->Connect());
    EXPECT_EQ(Steps, 1);
    EXPECT_EQ(Ftp->RequestCode(), frConnect);
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob"));
}

TEST_F(FtpConnTest, GetRunsItsWholeSequence)
{
    scriptLogin();
    Srv.expect("CWD pub").reply("250 Ok\r\n");
    Srv.expect("TYPE I").reply("200 Binary\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f.bin").reply("150 Opening\r\n").sendPattern(100000).closeData().reply("226 Done\r\n");
    Srv.expect("QUIT").reply("221 Bye\r\n");
    startServer();
    Ftp->SetPassive(true);
    Ftp->HostDirName = "pub";
    Ftp->HostFileName = "f.bin";
    Ftp->SetLocalFileName(local("f.bin"));
    const TDone& D = run([&] { Ftp->GetAsync(); });
    EXPECT_EQ(D.Request, frGet);
    EXPECT_EQ(D.Error, 0);
    // The reply of the step before QUIT is what the request reports.
    EXPECT_EQ(Ftp->LastResponse, "226 Done");
    EXPECT_EQ(Ftp->StatusCode, 226);
    EXPECT_EQ(ReadFileBytes(local("f.bin")), PatternBytes(100000));
    EXPECT_FALSE(Ftp->Connected());
    EXPECT_TRUE(Srv.waitDone(10000));
    EXPECT_THAT(Srv.commands(),
                ElementsAre("USER bob", "PASS secret", "CWD pub", "TYPE I", "PASV", "RETR f.bin", "QUIT"));
}

TEST_F(FtpConnTest, FailingStepEndsTheSequenceWithoutQuit)
{
    scriptLogin();
    Srv.expect("CWD missing").reply("550 No such folder\r\n");
    startServer();
    Ftp->HostDirName = "missing";
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    const TDone& D = run([&] { Ftp->GetAsync(); });
    EXPECT_EQ(D.Error, 550);
    EXPECT_EQ(Ftp->LastResponse, "550 No such folder");
    EXPECT_EQ(Ftp->FtpCommandKind(), fcCwdStep);
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob", "PASS secret", "CWD missing"));
}

TEST_F(FtpConnTest, StepThatRefusesToStartEndsTheRequestWithAnError)
{
    Srv.greet("220 Ready\r\n");
    Srv.expect("USER bob").reply("331 Password required\r\n");
    startServer();
    Ftp->Password = "";
    const TDone& D = run([&] { Ftp->ConnectAsync(); });
    EXPECT_EQ(D.Request, frConnect);
    EXPECT_NE(D.Error, 0);
    EXPECT_EQ(Ftp->ErrorMessage, "Password emtpy");
    EXPECT_EQ(Ftp->State(), ftpReady);
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob"));
}

TEST_F(FtpConnTest, FileSizeSequenceReportsTheSizeReplyOverQuit)
{
    scriptLogin();
    Srv.expect("SIZE f").reply("213 1234\r\n");
    Srv.expect("QUIT").reply("221 Bye\r\n");
    startServer();
    Ftp->HostFileName = "f";
    EXPECT_EQ(run([&] { Ftp->FileSizeAsync(); }).Error, 0);
    EXPECT_EQ(Ftp->SizeResult, 1234);
    EXPECT_EQ(Ftp->LastResponse, "213 1234");
}

TEST_F(FtpConnTest, RenameSendsRnfrThenRnto)
{
    scriptLogin();
    Srv.expect("RNFR old").reply("350 Ready\r\n");
    Srv.expect("RNTO new").reply("250 Renamed\r\n");
    startServer();
    login();
    Ftp->HostFileName = "old";
    Ftp->SetLocalFileName("new");
    EXPECT_TRUE(Ftp->Rename());
    EXPECT_EQ(Ftp->RequestCode(), frRename);
}

TEST_F(FtpConnTest, ActiveModeSendsTheLoopbackPort)
{
    scriptLogin();
    Srv.expect(Match::regex("PORT 127,0,0,1,[0-9]+,[0-9]+")).replyPort();
    Srv.expect("LIST").reply("150 Here\r\n").sendData("line1\r\nline2\r\n").closeData().reply("226 Ok\r\n");
    startServer();
    login();
    TStringStream Listing;
    Ftp->SetLocalStream(&Listing);
    Ftp->HostFileName = "";
    EXPECT_TRUE(Ftp->Dir());
    EXPECT_EQ(Ftp->RequestCode(), frDir);
    std::string Text(static_cast<std::size_t>(Listing.Size()), '\0');
    Listing.SetPosition(0);
    Listing.Read(Text.data(), Listing.Size());
    EXPECT_EQ(Text, "line1\r\nline2\r\n");
    Ftp->SetLocalStream(nullptr);
}

// ---------------------------------------------------------------------------
// REST before a transfer
// ---------------------------------------------------------------------------

struct RestCase
{
    const char* Name;
    const char* Reply;
    bool Sent; // RETR follows
};

class RestReplies : public FtpConnTest, public ::testing::WithParamInterface<RestCase>
{
};

TEST_P(RestReplies, OnlyA350LetsTheTransferStartAtTheOffset)
{
    const RestCase& C = GetParam();
    const std::string Whole = PatternBytes(3000);
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    ScriptStep& Rest = Srv.expect("REST 1000").reply(C.Reply);
    if (C.Sent)
        Srv.expect("RETR f").reply("150 Go\r\n").sendData(Whole.substr(1000)).closeData().reply("226 Ok\r\n");
    else
        Rest.delay(300).closeData();
    startServer();
    login();
    ASSERT_TRUE(WriteFileBytes(local("f"), Whole.substr(0, 1000) + "stale bytes"));
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    Ftp->ResumeAt = 1000;
    const bool Ok = Ftp->RestartReceive();
    EXPECT_EQ(Ok, C.Sent);
    EXPECT_EQ(Ftp->ResumeAt, 0);
    if (C.Sent)
        EXPECT_EQ(ReadFileBytes(local("f")).substr(0, 3000), Whole);
    else
        EXPECT_EQ(ReadFileBytes(local("f")), Whole.substr(0, 1000) + "stale bytes");
    EXPECT_TRUE(Srv.waitDone(10000));
}

INSTANTIATE_TEST_SUITE_P(Replies, RestReplies,
                         ::testing::Values(RestCase{"Accepted350", "350 Restarting at 1000\r\n", true},
                                           RestCase{"Ignored200", "200 Whatever\r\n", false},
                                           RestCase{"Unknown502", "502 Not implemented\r\n", false}),
                         [](const ::testing::TestParamInfo<RestCase>& Info) {
                             return std::string(Info.param.Name);
                         });

struct UploadRestCase
{
    const char* Name;
    const char* Command; // STOR or APPE
    const char* Reply;
    bool Sent; // the transfer command follows
};

void PrintTo(const UploadRestCase& C, std::ostream* Out)
{
    *Out << C.Name;
}

class UploadRestReplies : public FtpConnTest, public ::testing::WithParamInterface<UploadRestCase>
{
};

// A resumed upload goes out from the offset only after REST was answered 350;
// any other answer ends the request before STOR or APPE, and no reply is left
// owing for the next command.
TEST_P(UploadRestReplies, OnlyA350LetsTheUploadStartAtTheOffset)
{
    const UploadRestCase& C = GetParam();
    const std::string Whole = PatternBytes(3000);
    const std::string Command = std::string(C.Command) + " up";
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    ScriptStep& Rest = Srv.expect("REST 1000").reply(C.Reply);
    if (C.Sent)
        Srv.expect(Command).openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    else
        Rest.delay(300).closeData();
    Srv.expect("NOOP").reply("200 Next\r\n");
    startServer();
    login();
    prepareResumedUpload(Whole, 1000);
    const TFtpCommandKind Transfer = std::string(C.Command) == "STOR" ? fcStorStep : fcAppeStep;
    const TDone& D = run([&] {
        Ftp->HighLevelAsync(frRestartTransmit, StepBit(fcPortStep) | StepBit(fcRestStep) | StepBit(Transfer));
    });
    EXPECT_EQ(D.Error == 0, C.Sent) << Ftp->ErrorMessage;
    EXPECT_EQ(Ftp->ResumeAt, 0);
    EXPECT_TRUE(Ftp->Noop());
    EXPECT_EQ(Ftp->LastResponse, "200 Next");
    EXPECT_TRUE(Srv.waitDone(10000));
    if (C.Sent)
        EXPECT_THAT(uploadedBytes(), ElementsAre(Whole.substr(1000)));
    else
        EXPECT_THAT(uploadedBytes(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UploadRestReplies,
    ::testing::Values(UploadRestCase{"Stor350", "STOR", "350 Restarting\r\n", true},
                      UploadRestCase{"Stor200", "STOR", "200 Whatever\r\n", false},
                      UploadRestCase{"Stor502", "STOR", "502 Not implemented\r\n", false},
                      UploadRestCase{"Appe350", "APPE", "350 Restarting\r\n", true},
                      UploadRestCase{"Appe200", "APPE", "200 Whatever\r\n", false},
                      UploadRestCase{"Appe502", "APPE", "502 Not implemented\r\n", false}),
    [](const ::testing::TestParamInfo<UploadRestCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, RestWithNegativeOffsetSendsNothing)
{
    scriptLogin();
    startServer();
    login();
    Ftp->ResumeAt = -1;
    EXPECT_TRUE(Ftp->Rest());
    EXPECT_EQ(Ftp->ResumeAt, 0);
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob", "PASS secret"));
}

TEST_F(FtpConnTest, ResumedUploadSendsTheRestOfTheFile)
{
    const std::string Whole = PatternBytes(50000);
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("REST 20000").reply("350 Ok\r\n");
    Srv.expect("STOR up").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    startServer();
    login();
    prepareResumedUpload(Whole, 20000);
    EXPECT_TRUE(Ftp->RestartTransmit()) << Ftp->ErrorMessage;
    EXPECT_EQ(Ftp->ResumeAt, 0);
    EXPECT_TRUE(Srv.waitDone(10000));
    EXPECT_THAT(uploadedBytes(), ElementsAre(Whole.substr(20000)));
}

// ---------------------------------------------------------------------------
// Transfer reply pairs
// ---------------------------------------------------------------------------

enum class DataOrder { CloseThenReply, ReplyThenClose, RstThenReply };

struct TransferCase
{
    const char* Name;
    const char* First;
    const char* Second; // nullptr: no second reply
    DataOrder Order;
    int Error; // expected error, -1: any non-zero
};

class ReceivePairs : public FtpConnTest, public ::testing::WithParamInterface<TransferCase>
{
};

TEST_P(ReceivePairs, RetrEndsOnTheReplyAndTheDataClose)
{
    const TransferCase& C = GetParam();
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    ScriptStep& Retr = Srv.expect("RETR f").openData().reply(C.First);
    if (C.Second) {
        Retr.sendPattern(200000);
        if (C.Order == DataOrder::ReplyThenClose)
            Retr.reply(C.Second).delay(300).closeData();
        else
            Retr.closeData(C.Order == DataOrder::RstThenReply ? Close::Rst : Close::Fin)
                .delay(300)
                .reply(C.Second);
    } else {
        Retr.closeData();
    }
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    const TDone& D = run([&] { Ftp->ReceiveAsync(); });
    if (C.Error >= 0)
        EXPECT_EQ(D.Error, C.Error) << Ftp->ErrorMessage;
    else
        EXPECT_NE(D.Error, 0);
    if (D.Error == 0)
        EXPECT_EQ(ReadFileBytes(local("f")), PatternBytes(200000));
    else
        EXPECT_FALSE(Ftp->ErrorMessage.empty());
    EXPECT_EQ(Ftp->ResumeAt, 0);
    EXPECT_TRUE(Srv.waitDone(10000));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, ReceivePairs,
    ::testing::Values(
        TransferCase{"Close150Then226", "150 Opening\r\n", "226 Done\r\n", DataOrder::CloseThenReply, 0},
        TransferCase{"Reply226ThenClose", "150 Opening\r\n", "226 Done\r\n", DataOrder::ReplyThenClose, 0},
        TransferCase{"Close125Then250", "125 Already open\r\n", "250 Done\r\n", DataOrder::CloseThenReply, 0},
        TransferCase{"Reply125Then125", "125 Open\r\n", "125 Done\r\n", DataOrder::ReplyThenClose, 0},
        TransferCase{"First425", "425 Cannot open data connection\r\n", nullptr, DataOrder::CloseThenReply,
                     425},
        TransferCase{"First550", "550 No such file\r\n", nullptr, DataOrder::CloseThenReply, 550},
        TransferCase{"First226", "226 Nothing to send\r\n", nullptr, DataOrder::CloseThenReply, 226},
        TransferCase{"After451", "150 Opening\r\n", "451 Local error\r\n", DataOrder::CloseThenReply, 451},
        TransferCase{"RstThen426", "150 Opening\r\n", "426 Connection reset\r\n", DataOrder::RstThenReply,
                     426},
        TransferCase{"RstThen226", "150 Opening\r\n", "226 Done\r\n", DataOrder::RstThenReply, -1}),
    [](const ::testing::TestParamInfo<TransferCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, StoreSendsTheWholeFileInBothModes)
{
    const std::string Bytes = PatternBytes(300000);
    scriptLogin();
    Srv.expect(Match::prefix("PORT ")).replyPort();
    Srv.expect("STOR a").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("APPE b").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("STOR empty").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("STOR refused").reply("553 Not allowed\r\n").closeData();
    startServer();
    login();
    ASSERT_TRUE(WriteFileBytes(local("a"), Bytes));
    ASSERT_TRUE(WriteFileBytes(local("empty"), ""));
    Ftp->SetLocalFileName(local("a"));
    Ftp->HostFileName = "a";
    EXPECT_TRUE(Ftp->Transmit()) << Ftp->ErrorMessage;
    EXPECT_EQ(Ftp->ByteCount, 300000);
    Ftp->SetPassive(true);
    Ftp->HostFileName = "b";
    EXPECT_TRUE(Ftp->Append()) << Ftp->ErrorMessage;
    EXPECT_EQ(Ftp->RequestCode(), frAppend);
    Ftp->SetLocalFileName(local("empty"));
    Ftp->HostFileName = "empty";
    EXPECT_TRUE(Ftp->Transmit()) << Ftp->ErrorMessage;
    Ftp->HostFileName = "refused";
    EXPECT_FALSE(Ftp->Transmit());
    EXPECT_EQ(Ftp->StatusCode, 553);
    EXPECT_TRUE(Srv.waitDone(10000));
    EXPECT_THAT(uploadedBytes(), ElementsAre(Bytes, Bytes, ""));
    for (const kxtest::Upload& U : Srv.uploads())
        EXPECT_EQ(U.End, kxtest::DataEnd::Fin);
}

// A file's line ends change only while a TYPE A that the server accepted is
// in force: CR LF on the wire, LF on this disk, a lone CR kept, also when a
// CR LF is cut between two reads. Listings keep their bytes. The byte count
// is the local file's.
TEST_F(FtpConnTest, TextTransfersConvertLineEndsOnlyUnderAnAcceptedTypeA)
{
    const auto ScriptRetr = [this](const std::string& First, const std::string& Second) {
        Srv.expect("PASV").replyPasv(PasvLine);
        Srv.expect("RETR t")
            .openData()
            .reply("150 Opening\r\n")
            .sendData(First)
            .delay(200)
            .sendData(Second)
            .closeData()
            .reply("226 Done\r\n");
    };
    scriptLogin();
    ScriptRetr("raw\r\n", "bytes\r\n");
    Srv.expect("TYPE A").reply("200 Type set to A\r\n");
    ScriptRetr("one\r\ntwo\r", "\nlone\rcr\r\nlast");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("STOR u").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("LIST")
        .openData()
        .reply("150 Here\r\n")
        .sendData("a\r\nb\r\n")
        .closeData()
        .reply("226 Done\r\n");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("TYPE A").reply("504 Not now\r\n");
    ScriptRetr("still\r\n", "binary\r\n");
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "t";
    Ftp->SetLocalFileName(local("t"));
    const auto Fetched = [&] {
        EXPECT_TRUE(Ftp->Receive()) << Ftp->ErrorMessage;
        return ReadFileBytes(local("t"));
    };

    EXPECT_EQ(Fetched(), "raw\r\nbytes\r\n") << "converted before any TYPE";
    ASSERT_TRUE(Ftp->TypeSetAscii());
    EXPECT_EQ(Ftp->TypeInForce(), 'A');
    const std::string Text = "one\ntwo\nlone\rcr\nlast";
    EXPECT_EQ(Fetched(), Text);
    EXPECT_EQ(Ftp->ByteCount, static_cast<int64_t>(Text.size()));

    ASSERT_TRUE(WriteFileBytes(local("u"), "x\ny\r\nz\n"));
    Ftp->SetLocalFileName(local("u"));
    Ftp->HostFileName = "u";
    EXPECT_TRUE(Ftp->Transmit()) << Ftp->ErrorMessage;
    EXPECT_EQ(Ftp->ByteCount, 7);

    TStringStream Listing;
    Ftp->SetLocalStream(&Listing);
    Ftp->HostFileName.clear();
    EXPECT_TRUE(Ftp->Dir()) << Ftp->ErrorMessage;
    EXPECT_EQ(Listing.DataString(), "a\r\nb\r\n");
    Ftp->SetLocalStream(nullptr);

    ASSERT_TRUE(Ftp->TypeSetBinary());
    EXPECT_FALSE(Ftp->TypeSetAscii());
    EXPECT_EQ(Ftp->TypeInForce(), 'I');
    Ftp->SetLocalFileName(local("t"));
    Ftp->HostFileName = "t";
    EXPECT_EQ(Fetched(), "still\r\nbinary\r\n");
    EXPECT_TRUE(Srv.waitDone(10000));
    EXPECT_THAT(uploadedBytes(), ElementsAre("x\r\ny\r\nz\r\n"));
}

// ---------------------------------------------------------------------------
// Faults
// ---------------------------------------------------------------------------

TEST_F(FtpConnTest, ControlCloseWhileWaitingFailsTheRequest)
{
    scriptLogin();
    Srv.expect("PWD").dropControl();
    startServer();
    login();
    bool ClosedEvent = false;
    Ftp->OnSessionClosed = [&](TObject*, uint16_t) { ClosedEvent = true; };
    const TDone& D = run([&] { Ftp->PwdAsync(); });
    EXPECT_EQ(D.Error, 500);
    EXPECT_EQ(Ftp->ErrorMessage, "The server closed the control connection.");
    EXPECT_TRUE(ClosedEvent);
    EXPECT_FALSE(Ftp->Connected());
}

TEST_F(FtpConnTest, QuitEndsWellWhenTheServerJustCloses)
{
    scriptLogin();
    Srv.expect("QUIT").dropControl();
    startServer();
    login();
    EXPECT_TRUE(Ftp->Quit());
    EXPECT_FALSE(Ftp->Quit()); // not connected: refused at once
}

TEST_F(FtpConnTest, AbortOfASingleCommandEndsItWith426)
{
    scriptLogin();
    Srv.expect("PWD").delay(1000);
    Srv.expectClose();
    startServer();
    login();
    Ftp->PwdAsync();
    abortRunningRequest(frPwd);
    EXPECT_TRUE(Ftp->Abort()); // nothing running: ready at once
}

// ABOR and QUIT go out while another request waits. The request they cut
// short ends first, under its own serial; the reply the server still owes it
// is skipped, so the urgent command and the next one read their own replies.
struct CutInCase
{
    const char* Name;
    const char* Command;
    const char* OwedReplies; // what the server sends for the command that was cut short
    const char* OwnReply;
    bool Transfer; // a download is running when the command cuts in
};

void PrintTo(const CutInCase& C, std::ostream* Out)
{
    *Out << C.Name;
}

class UrgentCommands : public FtpConnTest, public ::testing::WithParamInterface<CutInCase>
{
};

TEST_P(UrgentCommands, CutInAndReadTheirOwnReplies)
{
    const CutInCase& C = GetParam();
    const bool Quit = std::string(C.Command) == "QUIT";
    scriptLogin();
    if (C.Transfer) {
        Srv.expect("PASV").replyPasv(PasvLine);
        Srv.expect("RETR f").openData().reply("150 Go\r\n").sendPattern(1000);
    } else {
        Srv.expect("PWD").delay(300).reply(C.OwedReplies);
    }
    ScriptStep& Urgent = Srv.expect(C.Command);
    if (C.Transfer)
        Urgent.reply(C.OwedReplies);
    Urgent.reply(C.OwnReply);
    if (Quit)
        Srv.expectClose();
    else
        Srv.expect("NOOP").reply("200 Next\r\n");
    startServer();
    login();
    if (C.Transfer) {
        Ftp->SetPassive(true);
        Ftp->HostFileName = "f";
        Ftp->SetLocalFileName(local("f"));
        Ftp->ReceiveAsync();
        ASSERT_TRUE(WaitUntil([&] { return Ftp->ByteCount > 0; }, 20000));
    } else {
        Ftp->PwdAsync();
    }
    const uint32_t CutId = Ftp->RequestId();
    if (Quit)
        Ftp->QuitAsync();
    else
        Ftp->AborAsync();
    ASSERT_TRUE(WaitUntil([&] { return Dones.size() >= 3; }, 20000));
    EXPECT_EQ(Dones[1].Id, CutId);
    EXPECT_EQ(Dones[1].Error, 426);
    EXPECT_EQ(Dones[2].Request, Quit ? frQuit : frAbor);
    EXPECT_EQ(Dones[2].Error, 0);
    EXPECT_EQ(Dones[2].Status, std::atoi(C.OwnReply));
    EXPECT_EQ(Ftp->LastResponse, std::string(C.OwnReply).substr(0, std::strlen(C.OwnReply) - 2));
    if (Quit) {
        EXPECT_TRUE(WaitUntil([&] { return !Ftp->Connected(); }, 20000));
    } else {
        EXPECT_TRUE(Ftp->Noop());
        EXPECT_EQ(Ftp->LastResponse, "200 Next");
    }
    EXPECT_TRUE(Srv.waitDone(10000));
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UrgentCommands,
    ::testing::Values(
        CutInCase{"AborWhilePwdWaits", "ABOR", "257 \"/\" is current\r\n", "225 ABOR ok\r\n", false},
        CutInCase{"QuitWhilePwdWaits", "QUIT", "257 \"/\" is current\r\n", "221 Bye\r\n", false},
        CutInCase{"AborDuringADownload", "ABOR", "426 Transfer aborted\r\n", "226 ABOR successful\r\n",
                  true}),
    [](const ::testing::TestParamInfo<CutInCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, AbortDuringTheNameLookupCancelsIt)
{
    Srv.greet("220 Scripted server ready\r\n");
    startServer();
    Ftp->HostName = "localhost"; // a name, so the lookup runs apart and answers later
    Ftp->OpenAsync();
    ASSERT_EQ(Ftp->State(), ftpDnsLookup);
    abortRunningRequest(frOpen);
    // The lookup's answer, had it come, starts nothing.
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(Dones.size(), 1u);
    EXPECT_EQ(Srv.connections(), 0);
    EXPECT_EQ(Ftp->State(), ftpReady);
    Ftp->HostName = "127.0.0.1";
    EXPECT_TRUE(Ftp->Open()) << Ftp->ErrorMessage;
}

// The server gives up on a download after sending part of it: the bytes that
// came before its 426 are written, so the partial file resumes from its end.
TEST_F(FtpConnTest, DownloadCutShortByTheServerKeepsWhatArrived)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f")
        .openData()
        .reply("150 Go\r\n")
        .delay(1000) // the 150 is read on its own
        .sendPattern(50000)
        .reply("426 Connection closed; transfer aborted.\r\n")
        .delay(300)
        .closeData();
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    // The thread is held on the preliminary reply until the data (small enough
    // to wait in the socket's buffer) and the 426 have both arrived, so the
    // 426 is read while the data still waits.
    Ftp->OnResponse = [&](TObject*) {
        if (Ftp->LastResponse.rfind("150", 0) != 0)
            return;
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((Ftp->DataSocket()->RcvdCount() < 50000 || Ftp->ControlSocket()->RcvdCount() == 0) &&
               std::chrono::steady_clock::now() < Deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    const TDone& D = run([&] { Ftp->ReceiveAsync(); });
    EXPECT_EQ(D.Error, 426);
    EXPECT_EQ(Ftp->ErrorMessage, "426 Connection closed; transfer aborted.");
    EXPECT_EQ(Ftp->ByteCount, 50000);
    EXPECT_TRUE(ReadFileBytes(local("f")) == PatternBytes(50000));
    EXPECT_TRUE(Srv.waitDone(10000));
}

TEST_F(FtpConnTest, AbortDuringASequenceEndsItWith426)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f").openData().reply("150 Go\r\n").sendPattern(1000).delay(5000);
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    // Progress comes before each read: the first one aborts inside the data event.
    Ftp->OnTransferProgress = [&](TObject*, int64_t, bool&) { Ftp->AbortAsync(); };
    const TDone& D = run([&] { Ftp->ReceiveAsync(); });
    EXPECT_EQ(D.Request, frReceive);
    EXPECT_EQ(D.Error, 426);
    EXPECT_EQ(Ftp->ErrorMessage, "Operation aborted.");
}

TEST_F(FtpConnTest, AbortFromAnotherThreadStopsATransferAndWakesTheThrottle)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    ScriptStep& Retr = Srv.expect("RETR f").openData().reply("150 Go\r\n");
    for (int I = 0; I < 40; ++I)
        Retr.sendPattern(4096).delay(250);
    startServer();
    login();
    TSMThrottle Throttle;
    Throttle.Reset();
    Ftp->SetAbortThrottle(&Throttle);
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    std::atomic<bool> Flowing{false};
    Ftp->OnTransferProgress = [&](TObject*, int64_t Count, bool&) {
        if (Count > 0)
            Flowing = true;
        Throttle.Throttle(Count, 100, false); // a very slow limit: long waits
    };
    std::thread Gui([&] {
        while (!Flowing)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Ftp->RequestAbort();
    });
    const auto Begin = std::chrono::steady_clock::now();
    const bool Ok = Ftp->Receive();
    Gui.join();
    EXPECT_FALSE(Ok);
    EXPECT_LT(std::chrono::steady_clock::now() - Begin, std::chrono::seconds(8));
    EXPECT_EQ(Ftp->ErrorMessage, "Operation aborted.");
    EXPECT_TRUE(Throttle.Aborted());
    EXPECT_FALSE(Ftp->Connected());
    Ftp->SetAbortThrottle(nullptr);
}

TEST_F(FtpConnTest, TimeoutEndsAnAsynchronousRequestAndTheNextKeepsItsOwnCompletion)
{
    scriptLogin();
    Srv.expect("PWD").delay(3000);
    Srv.nextConnection().reply("220 Again\r\n");
    Srv.expect("SYST").reply("215 UNIX\r\n");
    startServer();
    login();
    Ftp->Timeout = 1;
    const TDone& First = run([&] { Ftp->PwdAsync(); });
    const uint32_t FirstId = First.Id;
    EXPECT_EQ(First.Error, FtpTimeoutCode);
    EXPECT_EQ(Ftp->StatusCode, FtpTimeoutCode);
    EXPECT_EQ(Ftp->ErrorMessage, "No reply from the server within 1 second.");
    EXPECT_FALSE(Ftp->Connected());
    Ftp->Timeout = 20;
    ASSERT_TRUE(Ftp->Open());
    EXPECT_TRUE(Ftp->Syst());
    EXPECT_EQ(Ftp->LastResponse, "215 UNIX");
    ASSERT_EQ(Dones.size(), 4u);
    EXPECT_EQ(Dones[1].Request, frPwd);
    EXPECT_EQ(Dones[1].Id, FirstId);
    EXPECT_EQ(Dones[3].Request, frSyst);
    EXPECT_NE(Dones[3].Id, FirstId);
}

TEST_F(FtpConnTest, ATrickleKeepsATransferAlive)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    ScriptStep& Retr = Srv.expect("RETR slow").openData().reply("150 Go\r\n");
    for (int I = 0; I < 6; ++I)
        Retr.sendData("x").delay(700);
    Retr.closeData().reply("226 Done\r\n");
    startServer();
    login();
    Ftp->Timeout = 2; // the whole transfer takes about twice as long
    Ftp->SetPassive(true);
    Ftp->HostFileName = "slow";
    Ftp->SetLocalFileName(local("slow"));
    EXPECT_TRUE(Ftp->Receive()) << Ftp->ErrorMessage;
    EXPECT_EQ(ReadFileBytes(local("slow")), "xxxxxx");
    EXPECT_GT(Ftp->ElapsedSeconds, 3.0);
}

TEST_F(FtpConnTest, RetrIntoAFolderFailsAndSendsNoRetr)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    startServer();
    login();
    QDir().mkdir("folder");
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("folder"));
    EXPECT_FALSE(Ftp->Receive());
    EXPECT_EQ(Ftp->StatusCode, 550);
    EXPECT_EQ(Ftp->ErrorMessage, "Cannot create the local file " + local("folder") + ": Is a directory");
    EXPECT_EQ(Ftp->LocalErrno, EISDIR);
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob", "PASS secret", "PASV"));
}

// A download writes its local file only once there is something to keep:
// a RETR the server refuses, or breaks off before any data, leaves no new
// file and a file that was there (also when it would have been overwritten)
// as it was; a file without data arrives as an empty file.
TEST_F(FtpConnTest, ADownloadWithoutDataLeavesTheLocalSideAsItWas)
{
    struct
    {
        const char* Name;
        const char* Before; // nullptr: no local file
        bool Starts;        // the server answers 150 and opens the data connection first
        const char* Reply;  // the RETR's last reply
        bool Ok;
        const char* After; // nullptr: still no local file
    } Cases[] = {
        {"refused", nullptr, false, "550 No such file.\r\n", false, nullptr},
        {"refusedkept", "partial", false, "550 No such file.\r\n", false, "partial"},
        {"brokenoff", nullptr, true, "426 Broken off.\r\n", false, nullptr},
        {"empty", nullptr, true, "226 Done\r\n", true, ""},
        {"emptied", "old", true, "226 Done\r\n", true, ""},
    };
    scriptLogin();
    for (const auto& C : Cases) {
        Srv.expect("PASV").replyPasv(PasvLine);
        ScriptStep& Retr = Srv.expect(std::string("RETR ") + C.Name);
        if (C.Starts)
            Retr.openData().reply("150 Go\r\n").closeData().reply(C.Reply);
        else
            Retr.reply(C.Reply);
    }
    startServer();
    login();
    Ftp->SetPassive(true);
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        if (C.Before) {
            ASSERT_TRUE(WriteFileBytes(local(C.Name), C.Before));
        }
        Ftp->HostFileName = C.Name;
        Ftp->SetLocalFileName(local(C.Name));
        EXPECT_EQ(Ftp->Receive(), C.Ok) << Ftp->ErrorMessage;
        EXPECT_EQ(Ftp->LocalErrno, 0);
        if (C.After) {
            EXPECT_EQ(ReadFileBytes(local(C.Name)), C.After);
        } else {
            EXPECT_FALSE(FileExists(local(C.Name)));
        }
    }
}

// A local file that cannot be written is told with the system's reason and
// no reply code: before the server is asked when that can be seen (a
// missing folder, a path through a file), else when the data comes (a full
// disk).
TEST_F(FtpConnTest, LocalFailuresOfADownloadGiveTheSystemsReason)
{
    scriptLogin();
    for (int I = 0; I < 3; ++I)
        Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f").openData().reply("150 Go\r\n").sendPattern(100000).closeData().reply("226 Done\r\n");
    startServer();
    login();
    ASSERT_TRUE(WriteFileBytes(local("plain"), "x"));
    struct
    {
        std::string Target;
        int Errno;
        std::string Text;
    } Cases[] = {
        {local("missing/f"), ENOENT,
         "Cannot create the local file " + local("missing/f") + ": No such file or directory"},
        {local("plain/f"), ENOTDIR, "Cannot create the local file " + local("plain/f") + ": Not a directory"},
        {"/dev/full", ENOSPC, "Cannot write the local file /dev/full: No space left on device"},
    };
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Target);
        Ftp->SetLocalFileName(C.Target);
        EXPECT_FALSE(Ftp->Receive());
        EXPECT_EQ(Ftp->ErrorMessage, C.Text);
        EXPECT_EQ(Ftp->LocalErrno, C.Errno);
    }
    EXPECT_FALSE(DirectoryExists(local("missing")));
    Ftp.reset();
    EXPECT_THAT(Srv.commands(), ElementsAre("USER bob", "PASS secret", "PASV", "PASV", "PASV", "RETR f"));
}

// A stream that takes Limit bytes and then fails every write or read.
class FailingStream : public TMemoryStream
{
public:
    explicit FailingStream(int64_t ALimit) : Limit(ALimit) {}
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        return Position() + Count > Limit ? -1 : TMemoryStream::Write(Buffer, Count);
    }
    int64_t Read(void* Buffer, int64_t Count) override
    {
        return Position() >= Limit ? -1 : TMemoryStream::Read(Buffer, std::min(Count, Limit - Position()));
    }
    int64_t Limit;
};

TEST_F(FtpConnTest, LocalWriteFailureFailsTheDownloadEvenAfter226)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("RETR f").openData().reply("150 Go\r\n").sendPattern(100000).reply("226 Done\r\n").closeData();
    startServer();
    login();
    FailingStream Disk(10000);
    Ftp->SetLocalStream(&Disk);
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    EXPECT_FALSE(Ftp->Receive());
    EXPECT_EQ(Ftp->StatusCode, 550);
    EXPECT_EQ(Ftp->ErrorMessage, "Cannot write the local file: unknown reason");
    Ftp->SetLocalStream(nullptr);
}

TEST_F(FtpConnTest, LocalReadFailureResetsTheUploadAndFailsIt)
{
    const std::string Bytes = PatternBytes(100000);
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("STOR up").openData().reply("150 Go\r\n").receiveData().reply("426 Connection reset\r\n");
    startServer();
    login();
    FailingStream Source(30000);
    Source.Write(Bytes.data(), 30000);
    Source.SetPosition(0);
    Ftp->SetLocalStream(&Source);
    Ftp->SetPassive(true);
    Ftp->HostFileName = "up";
    EXPECT_FALSE(Ftp->Transmit());
    EXPECT_EQ(Ftp->ErrorMessage, "Cannot read the local file: unknown reason");
    Ftp->SetLocalStream(nullptr);
    EXPECT_TRUE(Srv.waitDone(10000));
    ASSERT_EQ(Srv.uploads().size(), 1u);
    EXPECT_EQ(Srv.uploads()[0].End, kxtest::DataEnd::Rst);
}

// A local file whose read fails with an I/O error at its first byte, and a
// caller's stream over a descriptor that cannot be read: neither may end the
// upload as if the file had ended there, whatever the server says.
TEST_F(FtpConnTest, UploadOfAnUnreadableFileIsResetAndFails)
{
    scriptLogin();
    for (int I = 0; I < 2; ++I) {
        Srv.expect("PASV").replyPasv(PasvLine);
        Srv.expect("STOR up").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    }
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "up";
    Ftp->SetLocalFileName("/proc/self/mem"); // offset 0 is never mapped: EIO
    EXPECT_FALSE(Ftp->Transmit());
    EXPECT_EQ(Ftp->ErrorMessage, "Cannot read the local file /proc/self/mem: Input/output error");
    EXPECT_EQ(Ftp->LocalErrno, EIO);
    ASSERT_TRUE(WriteFileBytes(local("written"), PatternBytes(5000)));
    const int WriteOnly = ::open(local("written").c_str(), O_WRONLY);
    ASSERT_GE(WriteOnly, 0);
    THandleStream Source(WriteOnly);
    Ftp->SetLocalStream(&Source);
    EXPECT_FALSE(Ftp->Transmit());
    EXPECT_EQ(Ftp->StatusCode, 426);
    Ftp->SetLocalStream(nullptr);
    ::close(WriteOnly);
    EXPECT_TRUE(Srv.waitDone(10000));
    ASSERT_EQ(Srv.uploads().size(), 2u);
    for (const kxtest::Upload& U : Srv.uploads()) {
        EXPECT_EQ(U.Bytes, "");
        EXPECT_EQ(U.End, kxtest::DataEnd::Rst);
    }
}

// The platform's first "room to send" notice may come after sending was
// cleared to start and before the start itself; the start then finds blocks
// still waiting in the socket. Such an extra turn must wait for them: read
// on, it reached the end of the file and closed the connection with the last
// blocks unsent, and the server took the short file for whole.
TEST_F(FtpConnTest, AnExtraTurnWhileBlocksWaitInTheSocketLosesNothing)
{
    const std::string Bytes = PatternBytes(4 * 1024 * 1024 + 3393);
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    // The server reads nothing for a while: the socket's buffers fill up.
    Srv.expect("STOR up").openData().reply("150 Go\r\n").delay(3000).receiveData().reply("226 Stored\r\n");
    startServer();
    login();
    ASSERT_TRUE(WriteFileBytes(local("up"), Bytes));
    Ftp->SetPassive(true);
    Ftp->HostFileName = "up";
    Ftp->SetLocalFileName(local("up"));
    const std::size_t Before = Dones.size();
    Ftp->TransmitAsync();
    // Until the server's window and the platform's buffer are full (the
    // count stops growing), then more notices than the file has blocks.
    QTimer Tick; // keeps the loop looking while nothing else happens
    Tick.start(20);
    int64_t Seen = -1;
    QElapsedTimer Still;
    WaitUntil(
        [&] {
            if (Ftp->ByteCount != Seen) {
                Seen = Ftp->ByteCount;
                Still.start();
            }
            return Seen > 0 && Still.elapsed() >= 100;
        },
        2000);
    ASSERT_LT(Ftp->ByteCount, static_cast<int64_t>(Bytes.size())) << "the buffers took the whole file";
    for (int Notice = 0; Notice < 100; ++Notice)
        Ftp->DataSocket()->OnDataSent(Ftp->DataSocket(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Dones.size() > Before; }, 30000));
    EXPECT_EQ(Dones.back().Error, 0) << Ftp->ErrorMessage;
    EXPECT_TRUE(Srv.waitDone(10000));
    ASSERT_EQ(Srv.uploads().size(), 1u);
    EXPECT_EQ(Srv.uploads()[0].Bytes.size(), Bytes.size());
    EXPECT_TRUE(Srv.uploads()[0].Bytes == Bytes);
}

TEST_F(FtpConnTest, AbortedUploadFailsEvenWhenTheServerSays226)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine);
    Srv.expect("STOR up").openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    startServer();
    login();
    ASSERT_TRUE(WriteFileBytes(local("up"), PatternBytes(2000000)));
    Ftp->SetPassive(true);
    Ftp->HostFileName = "up";
    Ftp->SetLocalFileName(local("up"));
    Ftp->OnTransferProgress = [](TObject*, int64_t Count, bool& Abort) { Abort = Count >= 50000; };
    EXPECT_FALSE(Ftp->Transmit());
    EXPECT_EQ(Ftp->ErrorMessage, "Operation aborted.");
    EXPECT_TRUE(Srv.waitDone(10000));
    ASSERT_EQ(Srv.uploads().size(), 1u);
    EXPECT_LT(Srv.uploads()[0].Bytes.size(), 2000000u);
    EXPECT_EQ(Srv.uploads()[0].End, kxtest::DataEnd::Rst);
}

TEST_F(FtpConnTest, FailedPassiveConnectConsumesTheOwedReply)
{
    scriptLogin();
    Srv.expect("PASV").replyPasv(PasvLine).closeData();
    Srv.expect("RETR f").delay(200).reply("425 Can't open data connection\r\n");
    Srv.expect("NOOP").reply("200 Fine\r\n");
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    EXPECT_FALSE(Ftp->Receive());
    EXPECT_TRUE(Ftp->Noop());
    EXPECT_EQ(Ftp->LastResponse, "200 Fine");
}

struct PasvCase
{
    const char* Name;
    const char* Reply;
    bool Ok;
};

class PasvReplies : public FtpConnTest, public ::testing::WithParamInterface<PasvCase>
{
};

TEST_P(PasvReplies, OnlyWellFormedRepliesConnectAndOnlyToTheServer)
{
    const PasvCase& C = GetParam();
    scriptLogin();
    Srv.expect("PASV").replyPasv(C.Reply);
    if (C.Ok)
        Srv.expect("RETR f").openData().reply("150 Go\r\n").sendData("data").closeData().reply("226 Ok\r\n");
    else
        Srv.expect("NOOP").reply("200 Fine\r\n");
    startServer();
    login();
    Ftp->SetPassive(true);
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    EXPECT_EQ(Ftp->Receive(), C.Ok) << Ftp->ErrorMessage;
    if (C.Ok) {
        EXPECT_EQ(ReadFileBytes(local("f")), "data");
    } else {
        EXPECT_EQ(Ftp->StatusCode, 550);
        EXPECT_TRUE(Ftp->Noop());
    }
    EXPECT_TRUE(Srv.waitDone(10000));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, PasvReplies,
    ::testing::Values(PasvCase{"Usual", "227 Entering Passive Mode (127,0,0,1,{p1},{p2}).\r\n", true},
                      PasvCase{"WithoutParentheses", "227 Entering Passive Mode 127,0,0,1,{p1},{p2}\r\n",
                               true},
                      PasvCase{"ThirdHostNamed", "227 Entering Passive Mode (10,9,8,7,{p1},{p2})\r\n", true},
                      PasvCase{"NumberAbove255", "227 Entering Passive Mode (127,0,0,1,300,{p2})\r\n", false},
                      PasvCase{"TooFewNumbers", "227 Entering Passive Mode (127,0,0,1,{p1})\r\n", false},
                      PasvCase{"NoNumbers", "227 Entering Passive Mode\r\n", false}),
    [](const ::testing::TestParamInfo<PasvCase>& Info) { return std::string(Info.param.Name); });

TEST_F(FtpConnTest, ActiveDataConnectionFromAnotherAddressIsRefused)
{
    scriptLogin();
    Srv.expect(Match::prefix("PORT ")).replyPort("200 Ok\r\n", "127.0.0.2");
    Srv.expect("RETR f").reply("150 Go\r\n").sendData("planted").closeData().reply("226 Done\r\n");
    Srv.setTimeout(10000);
    startServer();
    login();
    Ftp->Timeout = 2;
    Ftp->HostFileName = "f";
    Ftp->SetLocalFileName(local("f"));
    EXPECT_FALSE(Ftp->Receive());
    EXPECT_EQ(Ftp->StatusCode, FtpTimeoutCode);
    EXPECT_EQ(ReadFileBytes(local("f")), "");
    EXPECT_THAT(Display, ::testing::Contains("! Data connection from a foreign address refused"));
}

TEST_F(FtpConnTest, ResumeAtReturnsToZeroAfterEveryRequest)
{
    scriptLogin();
    Srv.expect("NOOP").reply("200 Ok\r\n");
    Srv.expect("NOOP").reply("500 No\r\n");
    startServer();
    login();
    Ftp->ResumeAt = 77;
    EXPECT_TRUE(Ftp->Noop());
    EXPECT_EQ(Ftp->ResumeAt, 0);
    Ftp->ResumeAt = 5000000000LL;
    EXPECT_FALSE(Ftp->Noop());
    EXPECT_EQ(Ftp->ResumeAt, 0);
}

} // namespace

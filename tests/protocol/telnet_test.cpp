// The control connection as a Telnet connection: every byte 0xFF of a
// command goes out doubled, so a server that applies the Telnet rules sees
// the name the user chose, never another one; replies lose their Telnet
// commands and get a doubled 0xFF back as one byte, also when a sequence is
// split across reads. The fake server's own Telnet mode is checked first with
// a plain client, so the client tests rest on a server known to be right.
#include "protocol/TelnetText.h"
#include "protocol/uFtpClient.h"
#include "support/PlainFtpClient.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>

using kxtest::PlainFtpClient;
using kxtest::ReadFileBytes;
using kxtest::ScriptedFtpServer;
using kxtest::WriteFileBytes;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Names with 0xFF inside, at the end and at the start. Each would reach a
// Telnet server as another name when sent as it stands: "y\xFF.bin" as
// "ybin", "d\xFF" as "d" (and the CR after it dropped too).
const std::string FileName = "y\xFF.bin";
const std::string EndName = "d\xFF";
const std::string LeadName = "\xFFlead";

// ---------------------------------------------------------------------------
// The rules themselves

TEST(TelnetText, EveryIacOfACommandIsDoubled)
{
    EXPECT_EQ(TelnetEscaped(""), "");
    EXPECT_EQ(TelnetEscaped("DELE plain.txt"), "DELE plain.txt");
    EXPECT_EQ(TelnetEscaped("DELE " + FileName), "DELE y\xFF\xFF.bin");
    EXPECT_EQ(TelnetEscaped("\xFF\xFF"), "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(TelnetEscaped("MKD " + EndName), "MKD d\xFF\xFF");
}

struct ReadCase
{
    const char* Name;
    std::string Wire;
    std::string Data;
};

class TelnetRead : public ::testing::TestWithParam<ReadCase>
{
};

// Whatever way the bytes are cut into reads, the data is the same.
TEST_P(TelnetRead, GivesTheSameDataForEveryCutOfTheReads)
{
    const ReadCase& C = GetParam();
    for (std::size_t Cut = 0; Cut <= C.Wire.size(); ++Cut) {
        TTelnetReader Reader;
        std::string Out;
        Reader.Read(C.Wire.data(), Cut, Out);
        Reader.Read(C.Wire.data() + Cut, C.Wire.size() - Cut, Out);
        EXPECT_EQ(Out, C.Data) << "cut after " << Cut << " bytes";
    }
    TTelnetReader Bytewise;
    std::string Out;
    for (const char B : C.Wire)
        Bytewise.Read(&B, 1, Out);
    EXPECT_EQ(Out, C.Data) << "one byte a read";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TelnetRead,
    ::testing::Values(ReadCase{"Plain", "257 \"/home\"\r\n", "257 \"/home\"\r\n"},
                      ReadCase{"DoubledIac", "257 \"/y\xFF\xFF.bin\"\r\n", "257 \"/y\xFF.bin\"\r\n"},
                      ReadCase{"TwoDoubledIacs", "\xFF\xFF\xFF\xFF", "\xFF\xFF"},
                      ReadCase{"OptionVerbsTakeTheirOption",
                               "2\xFF\xFB\x01"
                               "0\xFF\xFC\x03"
                               "0\xFF\xFD\xFF"
                               " \xFF\xFE\x22ok\r\n",
                               "200 ok\r\n"},
                      ReadCase{"CommandsOfOneByte",
                               "\xFF\xF1"
                               "2\xFF\xF2"
                               "2\xFF\xF4"
                               "6\xFF\xF9 \xFF\xF0"
                               "done\r\n",
                               "226 done\r\n"},
                      // A server that does not double its 0xFF: a byte below 240 after it
                      // is no Telnet command, and both stay.
                      ReadCase{"LoneIacOfALenientServer", "257 \"/y\xFF.bin\"\r\n",
                               "257 \"/y\xFF.bin\"\r\n"}),
    [](const ::testing::TestParamInfo<ReadCase>& Info) { return std::string(Info.param.Name); });

TEST(TelnetText, ANewConnectionForgetsAnOpenSequence)
{
    TTelnetReader Reader;
    std::string Out;
    Reader.Read("220 a\xFF", 6, Out);
    Reader.Reset();
    Reader.Read("\xFB"
                "220 b\r\n",
                8, Out);
    EXPECT_EQ(Out, "220 a\xFB"
                   "220 b\r\n");
}

// ---------------------------------------------------------------------------
// The fake server's Telnet mode, seen from a plain client

TEST(ScriptedTelnetServer, AppliesTheTelnetRulesToWhatItReceivesAndDoublesItsReplies)
{
    ScriptedFtpServer Srv;
    Srv.telnet(true);
    Srv.greet("220 ready\r\n");
    Srv.expect("DELE " + FileName).reply("250 Deleted.\r\n");
    Srv.expect("NOOP").reply("200 Ok.\r\n");
    Srv.expect("DELE ybin").reply("250 Deleted.\r\n");
    Srv.expect("PWD").reply("257 \"/" + FileName + "\"\r\n");
    Srv.start();
    PlainFtpClient Client;
    ASSERT_TRUE(Client.connect(Srv.host(), Srv.port()));
    EXPECT_EQ(Client.readReply(), 220);
    EXPECT_EQ(Client.command("DELE y\xFF\xFF.bin"), 250);
    // IAC NOP inside the verb, IAC DO with its option split across two sends.
    const std::string Sends[] = {"NO\xFF\xF1OP\r\n\xFF", "\xFD\x01"};
    for (const std::string& Bytes : Sends) {
        ASSERT_EQ(::send(Client.controlSocket(), Bytes.data(), Bytes.size(), MSG_NOSIGNAL),
                  ssize_t(Bytes.size()));
        QThread::msleep(50);
    }
    EXPECT_EQ(Client.readReply(), 200);
    // What a client that sends names as they stand does to a Telnet server.
    EXPECT_EQ(Client.command("DELE " + FileName), 250);
    EXPECT_EQ(Client.command("PWD"), 257);
    EXPECT_EQ(Client.lastReply(), "257 \"/y\xFF\xFF.bin\"");
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_THAT(Srv.failures(), IsEmpty());
    EXPECT_THAT(Srv.commands(), ElementsAre("DELE " + FileName, "NOOP", "DELE ybin", "PWD"));
}

// ---------------------------------------------------------------------------
// The blocking client, as the transfer threads use it, against a server that
// applies the Telnet rules: every command reaches it with the exact name.

// Runs Body on a thread of its own (its client belongs to that thread, as a
// transfer thread's does) and waits for it.
void OnWorkerThread(const std::function<void()>& Body)
{
    std::unique_ptr<QThread> Worker(QThread::create(Body));
    Worker->start();
    ASSERT_TRUE(Worker->wait(QDeadlineTimer(120000)));
}

class TelnetClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Srv.telnet(true);
        Srv.greet("220 Telnet server ready\r\n");
        Srv.expect("USER b\xFF"
                   "ob")
            .reply("331 Password required\r\n");
        Srv.expect("PASS pa\xFF\xFFss").reply("230 Logged in\r\n");
    }

    // Logs in with a user and a password that hold 0xFF, runs Body with the
    // client on a worker thread, and records what the client showed as sent.
    void run(const std::function<void(TFtpConn&)>& Body)
    {
        Srv.start();
        OnWorkerThread([&] {
            TFtpConn Ftp;
            Ftp.HostName = Srv.host();
            Ftp.Port = std::to_string(Srv.port());
            Ftp.UserName = "b\xFFob";
            Ftp.Password = "pa\xFF\xFFss";
            Ftp.Timeout = 20;
            Ftp.MultiThreaded = true;
            Ftp.SetPassive(true);
            Ftp.OnDisplay = [this](TObject*, std::string& Msg) {
                if (Msg.rfind("> ", 0) == 0)
                    Shown.push_back(Msg.substr(2));
            };
            EXPECT_TRUE(Ftp.Connect()) << Ftp.ErrorMessage;
            Body(Ftp);
        });
        EXPECT_TRUE(Srv.waitDone(20000));
        EXPECT_THAT(Srv.failures(), IsEmpty());
        // The log shows each command as the user knows it, not its wire form.
        EXPECT_EQ(Shown, Srv.commands());
    }

    static std::string local(const std::string& Name)
    {
        return QDir::currentPath().toStdString() + "/" + Name;
    }

    ScriptedFtpServer Srv;
    std::vector<std::string> Shown;
};

TEST_F(TelnetClientTest, CommandsWithoutDataNameTheExactFile)
{
    const std::vector<std::string> Sent = {"CWD /dir\xFF",
                                           "MKD " + EndName,
                                           "RMD " + LeadName,
                                           "DELE " + FileName,
                                           "RNFR " + FileName,
                                           "RNTO " + LeadName,
                                           "SITE CHMOD 644 " + FileName,
                                           "SIZE " + FileName,
                                           "MDTM " + FileName,
                                           "SITE UTIME " + EndName};
    const char* const Replies[] = {"250 Ok\r\n",
                                   "257 \"d\xFF\" created\r\n",
                                   "250 Removed\r\n",
                                   "250 Deleted\r\n",
                                   "350 Ready\r\n",
                                   "250 Renamed\r\n",
                                   "200 Mode set\r\n",
                                   "213 1234\r\n",
                                   "213 20240102030405\r\n",
                                   "200 Done\r\n"};
    for (std::size_t I = 0; I < Sent.size(); ++I)
        Srv.expect(Sent[I]).reply(Replies[I]);
    run([&](TFtpConn& Ftp) {
        Ftp.HostDirName = "/dir\xFF";
        EXPECT_TRUE(Ftp.Cwd());
        Ftp.HostFileName = EndName;
        EXPECT_TRUE(Ftp.Mkd());
        EXPECT_EQ(Ftp.DirResult, EndName) << "the 257 reply's doubled 0xFF is one byte again";
        Ftp.HostFileName = LeadName;
        EXPECT_TRUE(Ftp.Rmd());
        Ftp.HostFileName = FileName;
        EXPECT_TRUE(Ftp.Dele());
        Ftp.SetLocalFileName(LeadName);
        EXPECT_TRUE(Ftp.Rename());
        Ftp.ChmodMode = "644";
        EXPECT_TRUE(Ftp.SiteChmod());
        EXPECT_TRUE(Ftp.Size());
        EXPECT_EQ(Ftp.SizeResult, 1234);
        EXPECT_TRUE(Ftp.ExecCommand("MDTM " + FileName, {213}));
        Ftp.SetLocalFileName("SITE UTIME " + EndName);
        EXPECT_TRUE(Ftp.Quote());
    });
    const std::vector<std::string> Got = Srv.commands();
    ASSERT_GE(Got.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(Got.begin() + 2, Got.end()), Sent);
}

TEST_F(TelnetClientTest, TransfersAndListingsNameTheExactFile)
{
    const std::string Bytes = kxtest::PatternBytes(70000);
    const std::string Listing = "-rw-r--r-- 1 bob users 70000 Jan 01 12:00 " + FileName + "\r\n";
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR " + FileName).reply("150 Opening\r\n").sendData(Bytes).closeData().reply("226 Done\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("STOR " + EndName).openData().reply("150 Go\r\n").receiveData().reply("226 Stored\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("APPE " + LeadName).openData().reply("150 Go\r\n").receiveData().reply("226 Appended\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST " + FileName).reply("150 Here\r\n").sendData(Listing).closeData().reply("226 Done\r\n");
    ASSERT_TRUE(WriteFileBytes(local("up"), Bytes));
    TMemoryStream Listed;
    run([&](TFtpConn& Ftp) {
        Ftp.HostFileName = FileName;
        Ftp.SetLocalFileName(local("down"));
        EXPECT_TRUE(Ftp.Receive()) << Ftp.ErrorMessage;
        Ftp.HostFileName = EndName;
        Ftp.SetLocalFileName(local("up"));
        EXPECT_TRUE(Ftp.Transmit()) << Ftp.ErrorMessage;
        Ftp.HostFileName = LeadName;
        EXPECT_TRUE(Ftp.Append()) << Ftp.ErrorMessage;
        Ftp.HostFileName = FileName;
        Ftp.SetLocalStream(&Listed);
        EXPECT_TRUE(Ftp.Dir()) << Ftp.ErrorMessage;
        Ftp.SetLocalStream(nullptr);
    });
    EXPECT_TRUE(ReadFileBytes(local("down")) == Bytes);
    ASSERT_EQ(Srv.uploads().size(), 2u);
    EXPECT_TRUE(Srv.uploads()[0].Bytes == Bytes);
    EXPECT_TRUE(Srv.uploads()[1].Bytes == Bytes);
    EXPECT_EQ(std::string(static_cast<const char*>(Listed.Memory()), std::size_t(Listed.Size())), Listing)
        << "data connections carry bytes as they are";
}

} // namespace

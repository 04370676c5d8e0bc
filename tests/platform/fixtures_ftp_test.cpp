// The test servers themselves: both real-server fixtures take a login and a
// transfer from a plain socket client, and the scripted fake server does what
// its script says, byte for byte, and reports every deviation of the client.
#include "support/FreePort.h"
#include "support/FtpTestServer.h"
#include "support/PlainFtpClient.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kxtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

namespace {

constexpr int WaitMs = 20000;

// Sets (or clears) an environment variable for one test and restores it after.
class ScopedEnv
{
public:
    ScopedEnv(const char* AName, const char* Value) : Name(AName)
    {
        if (const char* Old = std::getenv(Name))
            Saved = Old;
        Value ? ::setenv(Name, Value, 1) : ::unsetenv(Name);
    }
    ~ScopedEnv() { Saved ? ::setenv(Name, Saved->c_str(), 1) : ::unsetenv(Name); }

private:
    const char* Name;
    std::optional<std::string> Saved;
};

// A plain client logged in to Server's main account, in binary type.
void LogIn(PlainFtpClient& Client, const FtpTestServer& Server)
{
    ASSERT_TRUE(Client.connect(Server.host(), Server.port()));
    ASSERT_EQ(Client.readReply(), 220) << Client.lastReply();
    ASSERT_TRUE(Client.login(Server.user(), Server.password())) << Client.lastReply();
    ASSERT_EQ(Client.command("TYPE I"), 200) << Client.lastReply();
}

} // namespace

// ---------------------------------------------------------------------------
// Real servers

class RealFixtureTest : public RealServerTest
{
};

TEST_P(RealFixtureTest, AcceptsLoginFromPlainSocket)
{
    PlainFtpClient Client;
    ASSERT_TRUE(Client.connect(server().host(), server().port()));
    EXPECT_EQ(Client.readReply(), 220) << Client.lastReply();
    // A server may let a user in without a password (230) or ask for it (331).
    const int User = Client.command("USER " + server().user());
    ASSERT_TRUE(User == 230 || User == 331) << Client.lastReply();
    if (User == 331) {
        EXPECT_EQ(Client.command("PASS " + server().password()), 230) << Client.lastReply();
    }
    EXPECT_EQ(Client.command("CWD " + server().remoteDir()), 250) << Client.lastReply();
    EXPECT_EQ(Client.command("QUIT"), 221) << Client.lastReply();
}

// Every test starts in a fresh, empty folder of its own below the base folder.
TEST_P(RealFixtureTest, EachTestWorksInAFreshFolder)
{
    PlainFtpClient Client;
    ASSERT_NO_FATAL_FAILURE(LogIn(Client, server()));
    EXPECT_EQ(Client.command("CWD " + server().remoteDir()), 250) << Client.lastReply();
    // A server may list "." and ".." (pure-ftpd does), or refuse to list an
    // empty folder (4xx, 5xx); nothing else may be there.
    std::string Names;
    if (Client.passiveReceive("NLST", Names)) {
        std::istringstream Lines(Names);
        for (std::string Line; std::getline(Lines, Line);) {
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            const std::string Name = Line.substr(Line.rfind('/') + 1);
            EXPECT_TRUE(Name == "." || Name == "..") << Line;
        }
    } else {
        EXPECT_THAT(Client.lastReply(), ::testing::MatchesRegex("^[45].*")) << Client.lastReply();
    }
    EXPECT_THAT(server().remoteDir(), HasSubstr("/kx-EachTestWorksInAFreshFolder"));
    if (server().hasLocalDir()) {
        EXPECT_TRUE(QDir(QString::fromStdString(server().localDir())).isEmpty());
    }
}

TEST_P(RealFixtureTest, PassiveListAndRetrieveShowTheLocalFolder)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(300000);
    ASSERT_TRUE(WriteFileBytes(server().localPath("seen.bin"), Content));

    PlainFtpClient Client;
    ASSERT_NO_FATAL_FAILURE(LogIn(Client, server()));
    std::string Listing, Retrieved;
    EXPECT_TRUE(Client.passiveReceive("LIST " + server().remoteDir(), Listing)) << Client.lastReply();
    EXPECT_THAT(Listing, HasSubstr("seen.bin"));
    EXPECT_TRUE(Client.passiveReceive("RETR " + server().remotePath("seen.bin"), Retrieved))
        << Client.lastReply();
    EXPECT_TRUE(Retrieved == Content) << "retrieved " << Retrieved.size() << " bytes";
}

TEST_P(RealFixtureTest, UploadLandsOnDiskAndComesBackActive)
{
    const std::string Content = PatternBytes(200000);
    const std::string Path = server().remotePath("up.bin");
    {
        PlainFtpClient Client;
        ASSERT_NO_FATAL_FAILURE(LogIn(Client, server()));
        EXPECT_TRUE(Client.passiveSend("STOR " + Path, Content)) << Client.lastReply();
    }
    if (server().hasLocalDir()) {
        EXPECT_TRUE(ReadFileBytes(server().localPath("up.bin")) == Content);
    }

    // A new session reads back what the old one stored (the upload is readable
    // by the server's own account), this time with the server connecting to us.
    PlainFtpClient Client;
    ASSERT_NO_FATAL_FAILURE(LogIn(Client, server()));
    std::string Retrieved;
    EXPECT_TRUE(Client.activeReceive("RETR " + Path, Retrieved)) << Client.lastReply();
    EXPECT_TRUE(Retrieved == Content) << "retrieved " << Retrieved.size() << " bytes";
    EXPECT_EQ(Client.command("DELE " + Path), 250) << Client.lastReply();
}

// The probes ask the server and leave its folder as they found it: a file
// put on disk is one the server's account replaces, the plain listing names
// what the folder holds (a name with blanks, a link) as it is, and a plain
// name is stored as it is.
TEST_P(RealFixtureTest, ProbesAskTheServerAndLeaveTheFolderAsItWas)
{
    KX_NEED_SERVER_DISK();
    ASSERT_TRUE(server().putFile(" blank.txt", "put"));
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(server().localPath("target"))));
    ASSERT_EQ(::symlink(server().localPath("target").c_str(), server().localPath("link").c_str()), 0);
    PlainFtpClient Client;
    ASSERT_NO_FATAL_FAILURE(LogIn(Client, server()));
    EXPECT_TRUE(Client.passiveSend("STOR " + server().remotePath(" blank.txt"), "replaced"))
        << Client.lastReply();
    EXPECT_EQ(ReadFileBytes(server().localPath(" blank.txt")), "replaced");

    EXPECT_TRUE(server().lists(server().remoteDir(), " blank.txt"));
    EXPECT_FALSE(server().lists(server().remoteDir(), "blank.txt"));
    EXPECT_TRUE(server().lists(server().remoteDir(), "link"));
    EXPECT_TRUE(server().lists(server().remoteDir(), "target"));
    EXPECT_EQ(server().storedName("plain.bin"), "plain.bin");
    server().deletesLinksToFolders();
    QStringList Entries = QDir(QString::fromStdString(server().localDir()))
                              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    Entries.sort();
    EXPECT_EQ(Entries, (QStringList{" blank.txt", "link", "target"}));
}

// A fixture's server goes with it; an outside server is not ours to stop.
TEST_P(RealFixtureTest, DestroyingTheFixtureStopsTheServer)
{
    server().leaveTestFolder(); // the fixture goes before TearDown could remove it
    const std::string Host = server().host();
    const uint16_t Port = server().port();
    if (server().isExternal()) {
        Server.reset();
        PlainFtpClient Client;
        ASSERT_TRUE(Client.connect(Host, Port));
        EXPECT_EQ(Client.readReply(), 220) << Client.lastReply();
        return;
    }
    PlainFtpClient Idle;
    ASSERT_TRUE(Idle.connect(Host, Port));
    ASSERT_EQ(Idle.readReply(), 220);
    Server.reset();
    EXPECT_FALSE(ConnectTo(Host, Port, WaitMs).valid());
    EXPECT_EQ(errno, ECONNREFUSED);
    // The session that was open when the server stopped is gone as well.
    EXPECT_EQ(Idle.command("NOOP"), -1);
}

KX_INSTANTIATE_REAL_SERVERS(RealFixtureTest);

// The fixture itself, whatever server the other tests run against.
TEST(PyFtpdFixture, ChecksPasswordsAndKeepsAnonymousOutOfTheRoot)
{
    const ScopedEnv NoOverride("KESTRIX_TEST_FTP", nullptr);
    PyFtpdServer Server;
    if (!Server.skipReason().empty())
        GTEST_SKIP() << Server.skipReason();
    ASSERT_TRUE(Server.isRunning()) << Server.error() << Server.diagnostics();
    PlainFtpClient Wrong;
    ASSERT_TRUE(Wrong.connect(Server.host(), Server.port()));
    ASSERT_EQ(Wrong.readReply(), 220);
    EXPECT_FALSE(Wrong.login(Server.user(), "not-the-password"));

    PlainFtpClient Anonymous;
    ASSERT_TRUE(Anonymous.connect(Server.host(), Server.port()));
    ASSERT_EQ(Anonymous.readReply(), 220);
    ASSERT_TRUE(Anonymous.login("anonymous", "guest@example.com")) << Anonymous.lastReply();
    EXPECT_EQ(Anonymous.command("MKD /refused"), 550) << Anonymous.lastReply();
    EXPECT_EQ(Anonymous.command("MKD /pub/allowed"), 257) << Anonymous.lastReply();
}

TEST(TestServerSelection, OutsideServerReplacesBothFixtures)
{
    const ScopedEnv Env("KESTRIX_TEST_FTP", "ftp://some%20one:p%40ss@127.0.0.1:2121/data/in");
    const ScopedEnv NoDir("KESTRIX_TEST_FTP_DIR", nullptr);
    for (const FtpServerKind Kind : {FtpServerKind::PyFtpd, FtpServerKind::Vsftpd}) {
        const auto Server = StartTestServer(Kind);
        EXPECT_TRUE(Server->isExternal());
        EXPECT_TRUE(Server->isRunning()) << Server->error();
        EXPECT_EQ(Server->host(), "127.0.0.1");
        EXPECT_EQ(Server->port(), 2121);
        EXPECT_EQ(Server->user(), "some one");
        EXPECT_EQ(Server->password(), "p@ss");
        EXPECT_EQ(Server->remoteDir(), "/data/in");
        // Nothing on this disk stands for the server's folder: no path into it,
        // least of all one below "/".
        EXPECT_FALSE(Server->hasLocalDir());
        EXPECT_THROW(Server->localDir(), std::logic_error);
        EXPECT_THROW(Server->localPath("x"), std::logic_error);
    }
}

TEST(TestServerSelection, OutsideServerFolderOnThisDiskMustBeAFolder)
{
    const ScopedEnv Env("KESTRIX_TEST_FTP", "ftp://u:p@127.0.0.1:2121/data");
    const QTemporaryDir Dir;
    for (const QString& Value : {QString("relative/path"), Dir.filePath("missing"), Dir.path() + "/"}) {
        const ScopedEnv DirEnv("KESTRIX_TEST_FTP_DIR", Value.toUtf8().constData());
        const PyFtpdServer Server;
        const bool Good = Value == Dir.path() + "/";
        EXPECT_EQ(Server.isRunning(), Good) << Value.toStdString();
        EXPECT_EQ(Server.hasLocalDir(), Good) << Value.toStdString();
        if (Good) {
            EXPECT_EQ(Server.localDir(), Dir.path().toStdString());
        } else {
            EXPECT_THAT(Server.error(), HasSubstr("KESTRIX_TEST_FTP_DIR")) << Value.toStdString();
        }
    }
}

// An outside server on this machine: the pyftpdlib fixture, named by
// KESTRIX_TEST_FTP for the servers the tests make.
class OutsideServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        {
            const ScopedEnv NoOverride("KESTRIX_TEST_FTP", nullptr);
            Fixture = std::make_unique<PyFtpdServer>();
        }
        if (!Fixture->skipReason().empty())
            GTEST_SKIP() << Fixture->skipReason();
        ASSERT_TRUE(Fixture->isRunning()) << Fixture->error();
        const std::string Url = "ftp://" + Fixture->user() + ":" + Fixture->password() +
                                "@127.0.0.1:" + std::to_string(Fixture->port()) + "/";
        Override.emplace("KESTRIX_TEST_FTP", Url.c_str());
    }

    std::unique_ptr<PyFtpdServer> Fixture;
    std::optional<ScopedEnv> Override;
};

// Test folders are made on disk where the server sees them, and a folder
// that is not the server's is refused and left as it was.
TEST_F(OutsideServerTest, OnThisDiskTestFoldersAreMadeWhereTheServerSeesThem)
{
    {
        const ScopedEnv DirEnv("KESTRIX_TEST_FTP_DIR", Fixture->localDir().c_str());
        PyFtpdServer Outside;
        ASSERT_TRUE(Outside.isExternal());
        ASSERT_TRUE(Outside.enterTestFolder("Here")) << Outside.error();
        EXPECT_THAT(Outside.remoteDir(), ::testing::StartsWith("/kx-Here-"));
        EXPECT_EQ(Outside.localDir(), Fixture->localDir() + Outside.remoteDir());
        ASSERT_TRUE(WriteFileBytes(Outside.localPath("seen.txt"), "seen"));
        PlainFtpClient Client;
        ASSERT_NO_FATAL_FAILURE(LogIn(Client, Outside));
        std::string Back;
        EXPECT_TRUE(Client.passiveReceive("RETR " + Outside.remotePath("seen.txt"), Back))
            << Client.lastReply();
        EXPECT_EQ(Back, "seen");
        const std::string Made = Outside.localDir();
        Outside.leaveTestFolder();
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Made)));
        EXPECT_EQ(Outside.remoteDir(), "/");
    }
    const QTemporaryDir Elsewhere;
    const ScopedEnv DirEnv("KESTRIX_TEST_FTP_DIR", Elsewhere.path().toUtf8().constData());
    PyFtpdServer Wrong;
    EXPECT_FALSE(Wrong.enterTestFolder("Wrong"));
    EXPECT_THAT(Wrong.error(), HasSubstr("KESTRIX_TEST_FTP_DIR"));
    EXPECT_TRUE(QDir(Elsewhere.path()).isEmpty()) << "nothing is written where the server is not";
    EXPECT_TRUE(
        QDir(QString::fromStdString(Fixture->localDir())).entryList({"kx-Wrong-*"}, QDir::Dirs).isEmpty())
        << "the folder the server made is gone again";
}

// Without the folder on disk the test folder is made and removed over FTP,
// with whatever the test left in it.
TEST_F(OutsideServerTest, ElsewhereTestFoldersAreMadeAndRemovedOverFtp)
{
    const ScopedEnv NoDir("KESTRIX_TEST_FTP_DIR", nullptr);
    PyFtpdServer Outside;
    ASSERT_TRUE(Outside.enterTestFolder("Ftp")) << Outside.error();
    const std::string Made = Fixture->localPath(Outside.remoteDir().substr(1));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Made)).isDir());
    PlainFtpClient Client;
    ASSERT_NO_FATAL_FAILURE(LogIn(Client, Outside));
    EXPECT_EQ(Client.command("MKD " + Outside.remotePath("sub")), 257) << Client.lastReply();
    EXPECT_TRUE(Client.passiveSend("STOR " + Outside.remotePath("sub/f"), "x")) << Client.lastReply();
    EXPECT_TRUE(Client.passiveSend("STOR " + Outside.remotePath("g"), "y")) << Client.lastReply();
    Outside.leaveTestFolder();
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Made)));
}

TEST(TestServerSelection, MalformedOutsideServerIsAnError)
{
    for (const char* Value : {"http://u:p@127.0.0.1/", "ftp:///nohost", "not a url at all"}) {
        const ScopedEnv Env("KESTRIX_TEST_FTP", Value);
        const PyFtpdServer Server;
        EXPECT_FALSE(Server.isRunning()) << Value;
        EXPECT_THAT(Server.error(), HasSubstr("KESTRIX_TEST_FTP")) << Value;
    }
}

TEST(FreePorts, RangeIsFreeAndBelowTheEphemeralPorts)
{
    const uint16_t First = FreePortRange(10);
    ASSERT_NE(First, 0);
    EXPECT_LT(First + 10, 32768);
    for (uint16_t Port = First; Port < First + 10; ++Port)
        EXPECT_TRUE(ListenOn("127.0.0.1", Port).valid()) << Port;
    EXPECT_NE(FreePort(), 0);
}

// ---------------------------------------------------------------------------
// Scripted server

class ScriptedServerTest : public ::testing::Test
{
protected:
    // Starts the server and connects the plain client to it.
    void connect()
    {
        Server.start();
        ASSERT_TRUE(Client.connect(Server.host(), Server.port()));
    }
    // The bytes of the next read on the control connection.
    std::string nextRead()
    {
        char Buffer[4096];
        if (!WaitReadable(Client.controlSocket(), WaitMs))
            return "<timeout>";
        const ssize_t N = ::recv(Client.controlSocket(), Buffer, sizeof Buffer, 0);
        return N > 0 ? std::string(Buffer, static_cast<size_t>(N)) : "<closed>";
    }
    void expectCleanRun()
    {
        EXPECT_TRUE(Server.waitDone(WaitMs));
        EXPECT_THAT(Server.failures(), IsEmpty());
    }

    ScriptedFtpServer Server;
    PlainFtpClient Client;
};

TEST_F(ScriptedServerTest, ReplyChunksAreSeparateWrites)
{
    // A line split across reads, then two replies and a bare LF in one write.
    Server.greet("220 split").delay(800).reply(" greeting\r\n");
    Server.expect("NOOP").reply("200 one\r\n200 two\n");
    connect();
    EXPECT_EQ(nextRead(), "220 split");
    EXPECT_EQ(nextRead(), " greeting\r\n");
    ASSERT_TRUE(Client.sendLine("NOOP"));
    EXPECT_EQ(nextRead(), "200 one\r\n200 two\n");
    expectCleanRun();
}

TEST_F(ScriptedServerTest, MultiLineReplyIsSentWhole)
{
    Server.greet("220-Welcome\r\n 220 indented\r\n230 another code\r\n220 done\r\n");
    connect();
    EXPECT_EQ(Client.readReply(), 220);
    EXPECT_EQ(Client.lastReply(), "220-Welcome\n 220 indented\n230 another code\n220 done");
    expectCleanRun();
}

TEST_F(ScriptedServerTest, RecordsCommandsAndReportsMismatches)
{
    Server.greet("220 hi\r\n");
    Server.expect("USER bob").reply("331 pw\r\n");
    Server.expect(Match::prefix("PASS ")).reply("230 ok\r\n");
    Server.expect(Match::regex("REST [0-9]+")).reply("350 ok\r\n");
    Server.onUnexpected("502 not now\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    EXPECT_EQ(Client.command("USER alice"), 502);
    EXPECT_EQ(Client.command("USER bob"), 331);
    EXPECT_EQ(Client.command("PASS anything"), 230);
    EXPECT_EQ(Client.command("REST 12x"), 502);
    EXPECT_EQ(Client.command("REST 100"), 350);
    EXPECT_TRUE(Server.waitDone(WaitMs));
    EXPECT_EQ(Client.command("QUIT"), 502); // after the end of the script
    EXPECT_THAT(Server.commands(),
                ElementsAre("USER alice", "USER bob", "PASS anything", "REST 12x", "REST 100", "QUIT"));
    const std::vector<std::string> Failures = Server.failures();
    ASSERT_THAT(Failures, SizeIs(3));
    EXPECT_THAT(Failures[0], HasSubstr("unexpected \"USER alice\" while \"USER bob\" was awaited"));
    EXPECT_THAT(Failures[1], HasSubstr("\"REST 12x\""));
    EXPECT_THAT(Failures[2], HasSubstr("\"QUIT\" after the end of the script"));
}

TEST_F(ScriptedServerTest, LineEndedByBareLfIsAFailure)
{
    Server.greet("220 hi\r\n");
    Server.expect("NOOP").reply("200 ok\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    ASSERT_TRUE(SendAll(Client.controlSocket(), "NOOP\n"));
    EXPECT_EQ(Client.readReply(), 200);
    EXPECT_TRUE(Server.waitDone(WaitMs));
    EXPECT_THAT(Server.failures(), ElementsAre(HasSubstr("not ended by CR LF")));
}

TEST_F(ScriptedServerTest, AllowedCommandsDoNotAdvanceTheScript)
{
    Server.allow("NOOP").reply("200 still here\r\n");
    Server.greet("220 hi\r\n");
    Server.expect("PWD").reply("257 \"/\"\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    EXPECT_EQ(Client.command("NOOP"), 200);
    EXPECT_EQ(Client.command("NOOP"), 200);
    EXPECT_EQ(Client.command("PWD"), 257);
    EXPECT_EQ(Client.command("NOOP"), 200);
    expectCleanRun();
    EXPECT_THAT(Server.commands(), ElementsAre("NOOP", "NOOP", "PWD", "NOOP"));
}

TEST_F(ScriptedServerTest, PassiveDownloadEndsWithFinOrRst)
{
    const std::string Content = PatternBytes(500000);
    Server.greet("220 hi\r\n");
    Server.expect("PASV").replyPasv();
    Server.expect("RETR whole")
        .reply("150 go\r\n")
        .sendData(Content)
        .closeData(Close::Fin)
        .reply("226 done\r\n");
    Server.expect("PASV").replyPasv("227 =127,0,0,1,{p1},{p2}\r\n");
    Server.expect("RETR cut").reply("150 go\r\n").sendPattern(1000).delay(200).closeData(Close::Rst);
    Server.then().reply("426 reset\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    std::string Got;
    EXPECT_TRUE(Client.passiveReceive("RETR whole", Got)) << Client.lastReply();
    EXPECT_TRUE(Got == Content) << Got.size() << " bytes";

    const Fd Data = Client.openPassive();
    ASSERT_TRUE(Data.valid()) << Client.lastReply();
    EXPECT_EQ(Client.lastReply().rfind("227 =127,0,0,1,", 0), 0u) << Client.lastReply();
    EXPECT_EQ(Client.command("RETR cut"), 150);
    std::string Cut;
    int Error = 0;
    EXPECT_FALSE(ReadToClose(Data.get(), Cut, WaitMs, &Error));
    EXPECT_EQ(Error, ECONNRESET);
    EXPECT_TRUE(Cut == PatternBytes(1000)) << Cut.size() << " bytes";
    EXPECT_EQ(Client.readReply(), 426);
    expectCleanRun();
}

TEST_F(ScriptedServerTest, UploadsRecordTheirBytesAndHowTheyEnded)
{
    Server.greet("220 hi\r\n");
    for (int I = 0; I < 3; ++I) {
        Server.expect("PASV").replyPasv();
        Server.expect(Match::prefix("STOR "))
            .reply("150 go\r\n")
            .receiveData(I == 2 ? 100 : -1)
            .reply("226 ok\r\n");
    }
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    EXPECT_TRUE(Client.passiveSend("STOR plain", "whole upload")) << Client.lastReply();

    // The client resets the second upload; the third is cut by the server's
    // byte limit, after which it replies with the connection still open.
    for (const DataEnd End : {DataEnd::Rst, DataEnd::Limit}) {
        Fd Data = Client.openPassive();
        ASSERT_TRUE(Data.valid()) << Client.lastReply();
        ASSERT_EQ(Client.command("STOR more"), 150);
        ASSERT_TRUE(SendAll(Data.get(), PatternBytes(300)));
        if (End == DataEnd::Rst)
            Data.resetAbortive();
        EXPECT_EQ(Client.readReply(), 226);
    }
    expectCleanRun();
    const std::vector<Upload> Uploads = Server.uploads();
    ASSERT_THAT(Uploads, SizeIs(3));
    EXPECT_EQ(Uploads[0].Bytes, "whole upload");
    EXPECT_EQ(Uploads[0].End, DataEnd::Fin);
    EXPECT_EQ(Uploads[1].End, DataEnd::Rst);
    EXPECT_TRUE(Uploads[1].Bytes == PatternBytes(300)) << Uploads[1].Bytes.size() << " bytes";
    EXPECT_EQ(Uploads[2].End, DataEnd::Limit);
    EXPECT_TRUE(Uploads[2].Bytes == PatternBytes(100)) << Uploads[2].Bytes.size() << " bytes";
}

TEST_F(ScriptedServerTest, ActiveModeConnectsToThePortAddress)
{
    Server.greet("220 hi\r\n");
    Server.expect(Match::prefix("PORT ")).replyPort();
    Server.expect("RETR f").reply("150 go\r\n").sendData("active bytes").closeData().reply("226 done\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    std::string Got;
    EXPECT_TRUE(Client.activeReceive("RETR f", Got)) << Client.lastReply();
    EXPECT_EQ(Got, "active bytes");
    expectCleanRun();
}

TEST_F(ScriptedServerTest, ActiveDataConnectionComesFromTheChosenAddress)
{
    // A data connection from another address than the control connection's
    // peer, as a hostile server would make it.
    Server.greet("220 hi\r\n");
    Server.expect(Match::prefix("PORT ")).replyPort("200 ok\r\n", "127.0.0.2");
    Server.expect("LIST").openData().closeData().reply("226 empty\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    const Fd Listener = ListenOn("127.0.0.1", 0, 1);
    const uint16_t Port = LocalPort(Listener.get());
    ASSERT_EQ(
        Client.command("PORT 127,0,0,1," + std::to_string(Port / 256) + "," + std::to_string(Port % 256)),
        200);
    ASSERT_TRUE(Client.sendLine("LIST"));
    ASSERT_TRUE(WaitReadable(Listener.get(), WaitMs));
    sockaddr_in Peer{};
    socklen_t Len = sizeof Peer;
    const Fd Data(::accept(Listener.get(), reinterpret_cast<sockaddr*>(&Peer), &Len));
    ASSERT_TRUE(Data.valid());
    EXPECT_EQ(Peer.sin_addr.s_addr, htonl(0x7F000002));
    EXPECT_EQ(Client.readReply(), 226);
    expectCleanRun();
}

TEST_F(ScriptedServerTest, ClosingAnUnacceptedPassiveListenerResetsTheClient)
{
    Server.greet("220 hi\r\n");
    Server.expect("PASV").replyPasv();
    Server.expect("RETR f").reply("425 no data connection\r\n").closeData();
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    const Fd Data = Client.openPassive();
    ASSERT_TRUE(Data.valid()) << Client.lastReply();
    EXPECT_EQ(Client.command("RETR f"), 425);
    expectCleanRun();
    std::string Got;
    int Error = 0;
    EXPECT_FALSE(ReadToClose(Data.get(), Got, WaitMs, &Error));
    EXPECT_EQ(Error, ECONNRESET);
}

TEST_F(ScriptedServerTest, AcceptsConnectionsInSequence)
{
    Server.greet("421 busy\r\n").dropControl(Close::Fin);
    Server.nextConnection().reply("220 again\r\n");
    Server.expect("USER a").reply("530 no\r\n");
    Server.expectClose();
    Server.nextConnection().reply("220 third\r\n");
    Server.expect("NOOP").dropControl(Close::Rst);
    connect();
    EXPECT_EQ(Client.readReply(), 421);
    EXPECT_EQ(Client.readReply(), -1);

    ASSERT_TRUE(Client.connect(Server.host(), Server.port()));
    EXPECT_EQ(Client.readReply(), 220);
    EXPECT_EQ(Client.command("USER a"), 530);
    Client.close();

    ASSERT_TRUE(Client.connect(Server.host(), Server.port()));
    EXPECT_EQ(Client.readReply(), 220);
    ASSERT_TRUE(Client.sendLine("NOOP"));
    std::string Rest;
    int Error = 0;
    EXPECT_FALSE(ReadToClose(Client.controlSocket(), Rest, WaitMs, &Error));
    EXPECT_EQ(Error, ECONNRESET);
    expectCleanRun();
    EXPECT_EQ(Server.connections(), 3);
}

TEST_F(ScriptedServerTest, ConnectionNobodyScriptedIsAFailure)
{
    Server.greet("220 only one\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    ASSERT_TRUE(Server.waitDone(WaitMs));
    PlainFtpClient Second;
    ASSERT_TRUE(Second.connect(Server.host(), Server.port()));
    EXPECT_EQ(Second.readReply(), -1);
    EXPECT_THAT(Server.failures(), ElementsAre(HasSubstr("control connection after the end")));
}

TEST_F(ScriptedServerTest, SilenceAndClosingEndTheScriptWithAFailure)
{
    Server.setTimeout(300);
    Server.greet("220 hi\r\n");
    Server.expect("USER a").reply("331 pw\r\n");
    connect();
    ASSERT_EQ(Client.readReply(), 220);
    EXPECT_FALSE(Server.waitDone(WaitMs));
    EXPECT_THAT(Server.failures(), ElementsAre(HasSubstr("no \"USER a\" within 300 ms")));

    ScriptedFtpServer Closing;
    Closing.expect("USER a");
    Closing.start();
    PlainFtpClient Quitter;
    ASSERT_TRUE(Quitter.connect(Closing.host(), Closing.port()));
    Quitter.close();
    EXPECT_FALSE(Closing.waitDone(WaitMs));
    EXPECT_THAT(Closing.failures(), ElementsAre(HasSubstr("closed the control connection while \"USER a\"")));
}

TEST_F(ScriptedServerTest, DestructionEndsAStall)
{
    // Neither the long stall nor the unread data may hold up the destructor.
    auto Stalling = std::make_unique<ScriptedFtpServer>();
    Stalling->greet("220 hi\r\n").delay(600000);
    Stalling->start();
    ASSERT_TRUE(Client.connect(Stalling->host(), Stalling->port()));
    ASSERT_EQ(Client.readReply(), 220);
    Stalling.reset();

    auto Flooding = std::make_unique<ScriptedFtpServer>();
    Flooding->expect("PASV").replyPasv();
    Flooding->expect("RETR f").sendPattern(32 << 20);
    Flooding->start();
    PlainFtpClient Reader;
    ASSERT_TRUE(Reader.connect(Flooding->host(), Flooding->port()));
    const Fd Data = Reader.openPassive();
    ASSERT_TRUE(Data.valid()) << Reader.lastReply();
    ASSERT_TRUE(Reader.sendLine("RETR f"));
    ASSERT_TRUE(WaitReadable(Data.get(), WaitMs));
    Flooding.reset();
    EXPECT_FALSE(Flooding);
}

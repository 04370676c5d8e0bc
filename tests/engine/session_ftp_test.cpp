// The browsing session against pyftpdlib and vsftpd on loopback, driven as
// the main window drives it: public calls, events on the event loop, a folder
// tree model as the tree view would show it. Each test checks the order and
// count of the events of its operation (replies and idle counts left out,
// since their texts and timing are the server's) and what happened on disk.
#include "session_events.h"

#include "engine/KU_FtpMain.h"
#include "engine/KU_RemoteTree.h"
#include "support/FtpTestServer.h"
#include "support/ServerLogin.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using kxtest::FtpServerKind;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::SessionEvents;
using kxtest::WriteFileBytes;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using TEvents = std::vector<std::string>;

// The events of a listing of Dir that follows an operation: TYPE A, CWD, PWD,
// the data connection and LIST.
TEvents ListingEvents(const std::string& Dir)
{
    return {"Next:20",     "Command:TYPE A", "Next:5",       "Command:CWD " + Dir, "Next:17",
            "Command:PWD", "Next:13",        "Command:PASV", "Command:LIST",       "ListingReceived"};
}

TEvents operator+(TEvents A, const TEvents& B)
{
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

class SessionFtpTest : public kxtest::RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        S = std::make_unique<TFtpMainThread>();
        Ev = std::make_unique<SessionEvents>(*S);
        Tree = std::make_unique<TRemoteTree>();
        S->SetTreeView(Tree.get());
        L = kxtest::ServerLogin(server());
        S->SetTickInterval(50);
        S->Client().OnDisplay = [this](TObject*, std::string& Line) {
            if (Line.rfind("> ", 0) == 0)
                Sent.push_back(Line.substr(2));
        };
    }

    void TearDown() override
    {
        Ev.reset();
        S.reset();
        Tree.reset();
        RealServerTest::TearDown();
    }

    // The folder the tests work in, as the session names it (trailing "/").
    std::string remote() { return server().remoteDir() == "/" ? "/" : server().remoteDir() + "/"; }
    std::string remote(const std::string& Name) { return remote() + Name; }
    std::string local(const std::string& Name) { return server().localPath(Name); }
    // The server as the session's texts name it: the port only when it is not 21.
    std::string hostText()
    {
        return server().port() == 21 ? server().host()
                                     : server().host() + ":" + std::to_string(server().port());
    }
    // The code of the first reply shown after the command Command (from From
    // on); 0 when none came.
    int replyTo(const std::string& Command, std::size_t From = 0)
    {
        const int Sent = Ev->find("Command:" + Command, From);
        const int Reply = Sent < 0 ? -1 : Ev->findPrefix("Response:", Sent);
        return Reply < 0 ? 0 : std::atoi(Ev->All[Reply].c_str() + 9);
    }

    // Folders the server's unprivileged account may change.
    void makeFolder(const std::string& Name)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(local(Name))));
        for (std::size_t End = 0; End != std::string::npos;) {
            End = Name.find('/', End + 1);
            ASSERT_EQ(::chmod(local(Name.substr(0, End)).c_str(), 0777), 0);
        }
    }
    void makeFile(const std::string& Name, const std::string& Bytes = "data\n")
    {
        ASSERT_TRUE(WriteFileBytes(local(Name), Bytes));
    }
    bool exists(const std::string& Name)
    {
        struct stat St;
        return ::lstat(local(Name).c_str(), &St) == 0;
    }

    void connect()
    {
        S->Connect(L);
        ASSERT_GE(Ev->waitFor("Done"), 0) << Ev->dump() << server().diagnostics();
        ASSERT_EQ(S->State(), ssLoggedIn);
    }

    // Runs an operation and returns its events up to its Done.
    TEvents run(const std::function<void()>& Operation)
    {
        const std::size_t Mark = Ev->All.size();
        Operation();
        EXPECT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark) << server().diagnostics();
        return Ev->since(Mark);
    }

    // Raw commands end with Done too, after every earlier step of the session:
    // what an operation did not report by then, it never will.
    void barrier()
    {
        const std::size_t Mark = Ev->All.size();
        S->SendCommand("NOOP");
        ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    }

    std::unique_ptr<TFtpMainThread> S;
    std::unique_ptr<SessionEvents> Ev;
    TSessionLogin L; // the login the session connects with
    std::unique_ptr<TRemoteTree> Tree;
    std::vector<std::string> Sent; // every command the client sent, shown or not
};

TEST_P(SessionFtpTest, ConnectLogsInAndRunsTheChainAfterTheLogin)
{
    KX_NEED_SERVER_DISK();
    makeFolder("sub");
    makeFile("a.txt");
    connect();
    const std::string Host = hostText();
    const TEvents Login = {"Connecting",   "Status:Connecting to " + Host,
                           "Next:2",       "Status:Connected to " + Host + ", waiting response...",
                           "Next:3",       "Command:USER " + server().user(),
                           "Next:4",       "Command:PASS ********",
                           "LoggedIn",     "Status:Login completed.",
                           "Next:20",      "Command:TYPE I",
                           "Next:21",      "Command:REST 100",
                           "Next:17",      "Command:PWD",
                           "Next:20",      "Command:TYPE A",
                           "Next:5",       "Command:CWD " + server().remoteDir(),
                           "Next:17",      "Command:PWD",
                           "Next:13",      "Command:PASV",
                           "Command:LIST", "ListingReceived",
                           "Done"};
    // The probe goes in binary type, where both fixtures resume (pyftpdlib
    // refuses REST in ASCII type); a server may still refuse it. One that
    // takes the probe's offset gets "REST 0" after it.
    const int Probe = replyTo("REST 100");
    ASSERT_NE(Probe, 0) << Ev->dump();
    const bool Resumes = Probe == 350;
    if (!server().isExternal()) {
        EXPECT_TRUE(Resumes) << "REST 100 answered " << Probe;
    }
    TEvents Expected = Login;
    if (Resumes)
        Expected.insert(Expected.begin() + 14, {"Next:27", "Command:REST 0"});
    EXPECT_EQ(Ev->since(0), Expected) << Ev->dump();
    EXPECT_EQ(S->RemoteDir(), remote());
    EXPECT_EQ(S->ResumeSupported(), Resumes);
    EXPECT_TRUE(S->AfterLoginQueued());
    const std::string Listing(S->ListingStream().Memory(), S->ListingStream().Size());
    EXPECT_NE(Listing.find("a.txt"), std::string::npos) << Listing;

    // The tree: the host, the way down to the folder, its folders not yet listed.
    ASSERT_FALSE(Tree->IsEmpty());
    EXPECT_EQ(Tree->Root()->Text(), server().host());
    TRemoteTreeNode* Here = Tree->FindNode(remote());
    ASSERT_NE(Here, nullptr);
    EXPECT_TRUE(Here->Info().Listed);
    EXPECT_EQ(Tree->Selected(), Here);
    EXPECT_TRUE(Here->Expanded());
    TRemoteTreeNode* Sub = Tree->FindNode(remote("sub"));
    ASSERT_NE(Sub, nullptr);
    EXPECT_FALSE(Sub->Info().Listed);
    EXPECT_EQ(Sub->ImageIndex(), tiDisabled);
    EXPECT_EQ(Tree->FindNode(remote("a.txt")), nullptr);

    const std::size_t Mark = Ev->All.size();
    S->Disconnect();
    EXPECT_EQ(Ev->since(Mark), (TEvents{"Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_TRUE(Tree->IsEmpty());
}

// The time of a connection runs from the login to the close, in whole
// seconds, and stays at that once the connection is gone; a new connect
// starts it again.
TEST_P(SessionFtpTest, ElapsedTimeRunsFromTheLoginToTheClose)
{
    EXPECT_EQ(S->GetElapsed(), 0) << "nothing timed yet";
    const auto Before = std::chrono::steady_clock::now();
    connect();
    WaitUntil([] { return false; }, 2200);
    EXPECT_GE(S->GetElapsed(), 2) << "it runs while the session is logged in";
    S->Disconnect();
    const int64_t AtClose = S->GetElapsed();
    const auto Span = std::chrono::steady_clock::now() - Before;
    EXPECT_GE(AtClose, 2);
    EXPECT_LE(AtClose, std::chrono::duration_cast<std::chrono::seconds>(Span).count());
    WaitUntil([] { return false; }, 1200);
    EXPECT_EQ(S->GetElapsed(), AtClose) << "it stopped at the close";

    const std::size_t Mark = Ev->All.size();
    S->Connect(L);
    EXPECT_EQ(S->GetElapsed(), 0) << "a new connect is not timed before its login";
    ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_LT(S->GetElapsed(), AtClose);
    S->Disconnect();
}

TEST_P(SessionFtpTest, ChangeFolderListsItAndARefusedOneKeepsTheSessionWhereItWas)
{
    KX_NEED_SERVER_DISK();
    makeFolder("sub/deeper");
    connect();
    EXPECT_EQ(run([&] { S->ChangeDir(remote("sub"), true); }),
              (ListingEvents(remote("sub/")) + TEvents{"Done"}));
    EXPECT_EQ(S->RemoteDir(), remote("sub/"));
    TRemoteTreeNode* Sub = Tree->FindNode(remote("sub"));
    ASSERT_NE(Sub, nullptr);
    EXPECT_TRUE(Sub->Info().Listed);
    EXPECT_NE(Tree->FindNode(remote("sub/deeper")), nullptr);

    // A refused CWD ends the operation quietly: its reply is the error line.
    const std::size_t Mark = Ev->All.size();
    EXPECT_EQ(run([&] { S->ChangeDir(remote("missing"), true); }),
              (TEvents{"Next:20", "Command:TYPE A", "Next:5", "Command:CWD " + remote("missing/"), "Done"}));
    EXPECT_GE(Ev->findPrefix("Response:550", Mark, "[error]"), 0) << Ev->dump(Mark);
    EXPECT_EQ(S->RemoteDir(), remote("sub/"));

    // Selecting a folder in the tree that was never listed lists it; a listed
    // one is handed to the main window.
    TRemoteTreeNode* Deeper = Tree->FindNode(remote("sub/deeper"));
    ASSERT_NE(Deeper, nullptr);
    EXPECT_EQ(run([&] {
                  Tree->SelectionModel()->setCurrentIndex(Tree->IndexOf(Deeper),
                                                          QItemSelectionModel::ClearAndSelect);
              }),
              (ListingEvents(remote("sub/deeper/")) + TEvents{"Done"}));
    EXPECT_EQ(S->RemoteDir(), remote("sub/deeper/"));
    const std::size_t Before = Ev->All.size();
    ASSERT_NE(Tree->FindNode(remote("sub")), nullptr);
    Tree->SelectionModel()->setCurrentIndex(Tree->IndexOf(Tree->FindNode(remote("sub"))),
                                            QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(Ev->since(Before), (TEvents{"TreeFolder:" + remote("sub/")}));
    S->Disconnect();
}

// A change asked for while another still runs (a refresh during the return
// of an upload, two quick double clicks) ends in the folder asked for last:
// the PWD of the earlier one must not send the later CWD to the start folder.
TEST_P(SessionFtpTest, AChangeAskedForWhileAnotherRunsEndsInTheFolderAskedFor)
{
    KX_NEED_SERVER_DISK();
    makeFolder("a");
    makeFolder("b");
    connect();
    const std::size_t Mark = Sent.size();
    S->ChangeDir(remote("a"), true);
    S->ChangeDir(remote("b"), true);
    barrier();
    EXPECT_EQ(S->RemoteDir(), remote("b/"));
    const std::vector<std::string> Since(Sent.begin() + Mark, Sent.end());
    EXPECT_THAT(Since, Not(Contains("CWD " + server().remoteDir()))) << ::testing::PrintToString(Since);
    ASSERT_NE(Tree->FindNode(remote("b")), nullptr);
    EXPECT_TRUE(Tree->FindNode(remote("b"))->Info().Listed);
    S->Disconnect();
}

TEST_P(SessionFtpTest, MakeRenameAndDeleteReportAndListAgain)
{
    KX_NEED_SERVER_DISK();
    makeFile("a.txt");
    connect();
    const std::string Dir = remote("newdir");
    EXPECT_EQ(run([&] { S->MakeDir("newdir", true); }),
              (TEvents{"Next:7", "Command:MKD " + Dir, "DirCreated:" + Dir, "Done"}));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(local("newdir"))).isDir());

    // A folder that is there already does not stop a folder upload. A server
    // may say so (pyftpdlib) or answer as for a refusal (vsftpd: 550), and
    // then the session looks with CWD and comes back.
    const TEvents Said = {"Next:7", "Command:MKD " + Dir};
    const TEvents Looked = {"Next:32", "Command:CWD " + Dir, "Next:32", "Command:CWD " + remote()};
    const TEvents Made = {"DirCreated:" + Dir, "Done"};
    EXPECT_THAT(run([&] { S->MakeDir("newdir", true); }),
                ::testing::AnyOf(ElementsAreArray(Said + Made), ElementsAreArray(Said + Looked + Made)));

    // A folder that cannot be made is an error, whatever the server says; a
    // refusal that does not tell why makes the session look first.
    const std::string Bad = remote("missing/x");
    std::size_t Mark = Ev->All.size();
    const TEvents Refused = run([&] { S->MakeDir("missing\\x", true); });
    const int Code = replyTo("MKD " + Bad, Mark);
    EXPECT_GE(Code, 500) << Ev->dump(Mark);
    const TEvents BadSaid = {"Next:7", "Command:MKD " + Bad};
    const TEvents BadLooked = {"Next:32", "Command:CWD " + Bad};
    const TEvents Failed = {"Error:No permission to create directory " + Bad + " on " + server().host() +
                                "|" + std::to_string(Code),
                            "Done"};
    EXPECT_THAT(Refused, ::testing::AnyOf(ElementsAreArray(BadSaid + Failed),
                                          ElementsAreArray(BadSaid + BadLooked + Failed)));

    EXPECT_EQ(run([&] { S->Rename("a.txt", "b.txt"); }),
              (TEvents{"Next:11", "Command:RNFR " + remote("a.txt"), "Command:RNTO " + remote("b.txt")} +
               ListingEvents(remote()) + TEvents{"Done"}));
    EXPECT_FALSE(exists("a.txt"));
    EXPECT_TRUE(exists("b.txt"));

    TStringList Items;
    Items.Add(remote("b.txt"));
    Items.Add(remote("newdir/"));
    EXPECT_EQ(run([&] { S->DeleteItems(Items, true); }),
              (TEvents{"Next:5", "Command:CWD " + remote("newdir/"), "Next:17", "Command:PWD", "Next:13",
                       "Command:PASV", "Command:LIST", "Next:16", "Next:8"} +
               ListingEvents(remote()) + TEvents{"Done"}));
    EXPECT_FALSE(exists("b.txt"));
    EXPECT_FALSE(exists("newdir"));
    EXPECT_EQ(S->RemoteDir(), remote());
    EXPECT_EQ(Tree->FindNode(remote("newdir")), nullptr); // gone from the tree too
    S->Disconnect();
}

// Every file and link goes before any folder, folders deepest first; a link
// to a folder is deleted as a file and what it points to stays.
TEST_P(SessionFtpTest, RecursiveDeleteEmptiesSubFoldersAndNeverFollowsALink)
{
    KX_NEED_SERVER_DISK();
    if (!server().deletesLinksToFolders())
        GTEST_SKIP() << "the server refuses DELE of a link to a folder (a server fault)";
    makeFolder("keep");
    makeFile("keep/precious.txt");
    makeFolder("tree/sub1/sub2");
    makeFile("tree/f1.txt");
    makeFile("tree/sub1/f2.txt");
    makeFile("tree/sub1/sub2/f3.txt");
    ASSERT_EQ(::symlink("../keep", local("tree/link").c_str()), 0);
    connect();
    TStringList Items;
    Items.Add(remote("tree/"));
    Sent.clear();
    const TEvents Events = run([&] { S->DeleteItems(Items, false); });
    EXPECT_THAT(Events, Not(Contains("ListingReceived"))) << "nothing is shown when the caller asks so";
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "Next:16"), 4);
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "Next:8"), 3);
    for (const std::string& E : Events)
        EXPECT_EQ(E.rfind("Command:", 0), std::string::npos) << E;

    std::vector<std::string> Deletes;
    for (const std::string& C : Sent)
        if (C.rfind("DELE ", 0) == 0 || C.rfind("RMD ", 0) == 0)
            Deletes.push_back(C);
    ASSERT_EQ(Deletes.size(), 7u) << ::testing::PrintToString(Sent);
    const std::vector<std::string> Files(Deletes.begin(), Deletes.begin() + 4);
    EXPECT_THAT(Files, ::testing::UnorderedElementsAre(
                           "DELE " + remote("tree/f1.txt"), "DELE " + remote("tree/link"),
                           "DELE " + remote("tree/sub1/f2.txt"), "DELE " + remote("tree/sub1/sub2/f3.txt")));
    EXPECT_EQ(std::vector<std::string>(Deletes.begin() + 4, Deletes.end()),
              (std::vector<std::string>{"RMD " + remote("tree/sub1/sub2"), "RMD " + remote("tree/sub1"),
                                        "RMD " + remote("tree")}));
    EXPECT_FALSE(exists("tree"));
    EXPECT_TRUE(exists("keep/precious.txt"));
    for (const std::string& C : Sent)
        EXPECT_EQ(C.find("keep"), std::string::npos) << C;
    EXPECT_EQ(S->RemoteDir(), remote());
    S->Disconnect();
}

// RemoveFolders: one RMD per folder, in the order given, no listing and no
// DELE; a folder that still holds a file stays and its refusal is reported.
TEST_P(SessionFtpTest, RemoveFoldersRemovesOnlyEmptyFoldersInTheOrderGiven)
{
    KX_NEED_SERVER_DISK();
    makeFolder("moved/deep/deeper");
    makeFolder("moved/kept");
    makeFile("moved/kept/planted.txt");
    connect();
    TStringList Folders;
    for (const char* Name : {"moved/deep/deeper/", "moved/deep/", "moved/kept/", "moved/"})
        Folders.Add(remote(Name));
    Sent.clear();
    const TEvents Events = run([&] { S->RemoveFolders(Folders, true); });
    EXPECT_EQ(Sent,
              (std::vector<std::string>{"RMD " + remote("moved/deep/deeper"), "RMD " + remote("moved/deep"),
                                        "RMD " + remote("moved/kept"), "RMD " + remote("moved")}));
    EXPECT_THAT(Events, Contains("Command:RMD " + remote("moved/deep")));
    EXPECT_EQ(std::count_if(
                  Events.begin(), Events.end(),
                  [](const std::string& E) { return E.rfind("Error:Could not remove directory", 0) == 0; }),
              2)
        << ::testing::PrintToString(Events);
    EXPECT_THAT(Events, Contains(::testing::StartsWith("Error:Could not remove directory " +
                                                       remote("moved/kept") + "|")));
    EXPECT_THAT(Events, Not(Contains("ListingReceived")));
    EXPECT_FALSE(exists("moved/deep"));
    EXPECT_TRUE(exists("moved/kept/planted.txt"));
    EXPECT_EQ(Events.back(), "Done");
    S->Disconnect();
}

// The flags of several names, one SITE CHMOD each. A server may change them
// (pyftpdlib) or refuse SITE CHMOD altogether (vsftpd to anonymous users), and
// then no Done comes.
TEST_P(SessionFtpTest, FlagChangeTriesEveryNameAndReportsDoneWhenOneChanged)
{
    KX_NEED_SERVER_DISK();
    makeFile("f1");
    makeFile("f2");
    connect();
    TStringList Items;
    Items.Add("f1");
    Items.Add("missing");
    Items.Add("f2");
    const std::size_t Mark = Ev->All.size();
    S->SetAttributes(Items, "640", true);
    const TEvents Expected = {"Next:30", "Command:SITE CHMOD 640 " + remote("f1"),
                              "Next:30", "Command:SITE CHMOD 640 " + remote("missing"),
                              "Next:30", "Command:SITE CHMOD 640 " + remote("f2")};
    ASSERT_TRUE(WaitUntil([&] { return Ev->count("Next:30") == 3 && !S->Busy(); }, 30000)) << Ev->dump(Mark);
    barrier();
    const TEvents Got = Ev->since(Mark);
    ASSERT_GE(Got.size(), 7u) << Ev->dump(Mark);
    struct stat St;
    ASSERT_EQ(::stat(local("f1").c_str(), &St), 0);
    const int First = replyTo("SITE CHMOD 640 " + remote("f1"), Mark);
    EXPECT_NE(replyTo("SITE CHMOD 640 " + remote("missing"), Mark), 200);
    if (First == 200) {
        EXPECT_EQ(TEvents(Got.begin(), Got.begin() + 7), (Expected + TEvents{"Done"})) << Ev->dump(Mark);
        EXPECT_EQ(St.st_mode & 0777, 0640u);
        ASSERT_EQ(::stat(local("f2").c_str(), &St), 0);
        EXPECT_EQ(St.st_mode & 0777, 0640u);
    } else {
        EXPECT_EQ(TEvents(Got.begin(), Got.begin() + 6), Expected) << Ev->dump(Mark);
        EXPECT_EQ(Got[6], "Next:32") << "no Done after the flag change";
        EXPECT_EQ(St.st_mode & 0777, 0644u);
    }
    S->Disconnect();
}

TEST_P(SessionFtpTest, RawCommandsShowTheirReplies)
{
    connect();
    std::size_t Mark = Ev->All.size();
    EXPECT_EQ(run([&] { S->SendCommand("NOOP"); }), (TEvents{"Next:32", "Command:NOOP", "Done"}));
    EXPECT_GE(Ev->findPrefix("Response:200", Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(Ev->findPrefix("Response:", Mark, "[error]"), -1) << Ev->dump(Mark);
    Mark = Ev->All.size();
    EXPECT_EQ(run([&] { S->SendCommand("XYZZY"); }), (TEvents{"Next:32", "Command:XYZZY", "Done"}));
    EXPECT_GE(Ev->findPrefix("Response:5", Mark, "[error]"), 0) << Ev->dump(Mark);
    // A command that would smuggle a second one is refused before it is sent.
    EXPECT_EQ(run([&] { S->SendCommand("NOOP\r\nDELE x"); }),
              (TEvents{"Next:32", "Error:Command contains a line break|500", "Done"}));
    S->Disconnect();
}

TEST_P(SessionFtpTest, GetAndPutOneFileByteExactInBinary)
{
    KX_NEED_SERVER_DISK();
    // Line ends and every byte value: an ASCII transfer would change them.
    const std::string Bytes = PatternBytes(300000) + "\r\n\n\r";
    makeFile("pattern.bin", Bytes);
    connect();
    const std::string Fetched = QDir::currentPath().toStdString() + "/fetched.bin";
    const int ListingReports = Ev->ProgressReports;
    EXPECT_GT(ListingReports, 0) << "the listing at the connect counts its bytes";
    const TEvents Get = run([&] { S->GetFile("pattern.bin", Fetched, true); });
    EXPECT_EQ(Get, (TEvents{"Next:20", "Command:TYPE I", "Next:6", "Command:SIZE " + remote("pattern.bin"),
                            "Next:12", "Command:PASV", "Command:RETR " + remote("pattern.bin"), "GetDone:1",
                            "Done"}));
    EXPECT_TRUE(ReadFileBytes(Fetched) == Bytes);
    EXPECT_EQ(Ev->ProgressReports, ListingReports) << "a file's bytes are no listing's progress";

    const TEvents Put = run([&] { S->PutFile(Fetched, "up.bin", true); });
    EXPECT_EQ(Put, (TEvents{"Next:20", "Command:TYPE I", "Next:19", "Command:PASV",
                            "Command:STOR " + remote("up.bin"), "PutDone:1", "Done"}));
    EXPECT_TRUE(ReadFileBytes(local("up.bin")) == Bytes);

    // A fetch that fails says so: the editor must not open what is there.
    const TEvents Missing = run([&] { S->GetFile("missing.bin", Fetched, true); });
    EXPECT_EQ(Missing,
              (TEvents{"Next:20", "Command:TYPE I", "Next:6", "Command:SIZE " + remote("missing.bin"),
                       "Next:12", "Command:PASV", "Command:RETR " + remote("missing.bin"),
                       "Error:Could not download " + remote("missing.bin") + "|550", "GetDone:0", "Done"}));
    const TEvents NoLocal = run([&] { S->PutFile(Fetched + ".none", "up2.bin", true); });
    EXPECT_THAT(NoLocal, Contains("PutDone:0"));
    EXPECT_FALSE(exists("up2.bin"));
    S->Disconnect();
}

// A text (ASCII) file outside the queue, as an edit fetches and puts it:
// TYPE A and no SIZE (it counts the server's form of the file, and some
// servers refuse it in ASCII mode); CR LF on the wire, LF here, and the
// server holds what it makes of the wire form a known-good client sends.
// The server holds its text with LF, as a Unix server does. No reply is an
// error.
TEST_P(SessionFtpTest, GetAndPutOneTextFileInTheLinuxForm)
{
    ASSERT_TRUE(server().store("notes.txt", "one\ntwo\nlast", false));
    connect();
    const std::size_t Mark = Ev->All.size();
    const std::string Fetched = QDir::currentPath().toStdString() + "/notes.txt";
    const TEvents Get = run([&] { S->GetFile("notes.txt", Fetched, false); });
    EXPECT_EQ(Get, (TEvents{"Next:20", "Command:TYPE A", "Next:12", "Command:PASV",
                            "Command:RETR " + remote("notes.txt"), "GetDone:1", "Done"}));
    EXPECT_EQ(ReadFileBytes(Fetched), "one\ntwo\nlast");

    ASSERT_TRUE(WriteFileBytes(Fetched, "one\ntwo\nthree\n"));
    const TEvents Put = run([&] { S->PutFile(Fetched, "notes.txt", false); });
    EXPECT_EQ(Put, (TEvents{"Next:20", "Command:TYPE A", "Next:19", "Command:PASV",
                            "Command:STOR " + remote("notes.txt"), "PutDone:1", "Done"}));
    std::string Stored, Reference;
    ASSERT_TRUE(server().store("reference.txt", "one\r\ntwo\r\nthree\r\n", true));
    ASSERT_TRUE(server().fetch("reference.txt", Reference));
    ASSERT_TRUE(server().fetch("notes.txt", Stored));
    EXPECT_EQ(Stored, Reference);
    EXPECT_EQ(Ev->findPrefix("Response:", Mark, "[error]"), -1) << Ev->dump(Mark);
    S->Disconnect();
}

// Stop while the chain after the login runs: nothing of it follows.
TEST_P(SessionFtpTest, StopInTheMiddleOfTheChainEndsIt)
{
    Ev->Hook = [this](const std::string& E) {
        if (E == "Command:TYPE A")
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [this] { S->Stop(); }, Qt::QueuedConnection);
    };
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    Ev->Hook = nullptr;
    const int Stopped = Ev->find("Command:TYPE A");
    EXPECT_EQ(Ev->since(Ev->find("Status:Disconnected.")), (TEvents{"Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_TRUE(S->StopRequested());
    EXPECT_EQ(Ev->count("ListingReceived"), 0);
    EXPECT_EQ(Ev->count("Done"), 0);
    ASSERT_GE(Stopped, 0);

    // A new connect starts clean, and nothing of the stopped chain comes in between.
    const std::size_t Mark = Ev->All.size();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(Ev->All[Mark], "Connecting");
    EXPECT_FALSE(S->StopRequested());
    EXPECT_EQ(Ev->count("ListingReceived"), 1);
    S->Disconnect();
}

// A refused login waits RetryDelay ticks of the session's one-second timer
// (here 50 ms) for its next attempt; a connect while it waits is that
// attempt, with the login it brings: here the right one, which works. A
// refused password is the exception: another attempt would be refused the
// same way, so the session gives up at once and hands on the server's reply.
TEST_P(SessionFtpTest, RefusedLoginIsRetriedAfterTheCountdown)
{
    const bool Anonymous = L.User == "anonymous" || L.User == "ftp";
    const TSessionLogin Good = L;
    if (Anonymous)
        L.User = "nosuchuser"; // an anonymous-only server refuses the name
    else
        L.Password = "wrong";
    L.MaxAttempts = 2;
    L.RetryDelay = 3;
    Ev->Hook = [&](const std::string& E) {
        if (E == "Idle:2") {
            EXPECT_EQ(S->State(), ssRetryWait);
            S->Connect(Good);
        }
    };
    S->Connect(L);
    const std::string Host = hostText();
    if (!Anonymous) {
        ASSERT_TRUE(WaitUntil([&] { return Ev->findPrefix("LoginRefused:530") >= 0; }, 60000)) << Ev->dump();
        EXPECT_EQ(Ev->count("Error:Could not login to " + Host + "|530"), 1) << Ev->dump();
        EXPECT_EQ(Ev->count("Status:Waiting for retry..."), 0);
        EXPECT_EQ(Ev->count("Connecting"), 1);
        EXPECT_EQ(S->State(), ssIdle);
        return;
    }
    ASSERT_GE(Ev->waitFor("Done", 60000), 0) << Ev->dump();
    Ev->Hook = nullptr;
    const int Wait = Ev->find("Status:Waiting for retry...");
    ASSERT_GE(Wait, 1);
    EXPECT_EQ(Ev->All[Wait - 1], "Error:Could not login to " + Host + "|530");
    TEvents AfterWait = Ev->since(Wait, {"Response"});
    AfterWait.resize(5);
    EXPECT_EQ(AfterWait, (TEvents{"Status:Waiting for retry...", "Idle:1", "Idle:2", "Connecting",
                                  "Status:Connecting to " + Host}))
        << Ev->dump();
    EXPECT_EQ(Ev->count("Connecting"), 2);
    EXPECT_EQ(S->State(), ssLoggedIn);
    EXPECT_EQ(S->Attempts(), 2);
    S->Disconnect();
}

TEST_P(SessionFtpTest, KeepAliveSendsNoopAfterTheIdleInterval)
{
    kxtest::SetKeepAlive(*S, 3, true);
    connect();
    const std::size_t Mark = Ev->find("Done") + 1; // the ticks after the login's end
    ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(Ev->since(Mark, {"Response"}),
              (TEvents{"Idle:1", "Idle:2", "Idle:0", "Next:31", "Command:NOOP", "Done"}));
    S->Disconnect();
}

// Without NOOP the keep-alive is one of four harmless commands; none of them
// moves the session, and none draws an error reply, in ASCII type (where the
// listings leave the connection) or in binary: a server that refuses REST in
// ASCII mode never sees one there.
TEST_P(SessionFtpTest, KeepAliveChoosesHarmlessCommands)
{
    kxtest::SetKeepAlive(*S, 1, false);
    connect();
    const std::string Dir = S->RemoteDir();
    const std::size_t Mark = Ev->find("Done") + 1;
    int Seen = 0;
    for (std::size_t From = Mark; Seen < 24; ++Seen) {
        const int I = Ev->waitFor("Done", 30000, From);
        ASSERT_GE(I, 0) << Ev->dump(Mark);
        From = I + 1;
    }
    for (const std::string& E : Ev->since(Mark, {"Response", "Idle", "Next", "Done"}))
        EXPECT_THAT(
            (std::vector<std::string>{"Command:PWD", "Command:TYPE I", "Command:TYPE A", "Command:REST 0"}),
            Contains(E));
    EXPECT_EQ(Ev->findPrefix("Response:", Mark, "[error]"), -1) << Ev->dump(Mark);
    EXPECT_EQ(S->RemoteDir(), Dir);
    EXPECT_EQ(S->State(), ssLoggedIn);
    S->Disconnect();
}

KX_INSTANTIATE_REAL_SERVERS(SessionFtpTest);

} // namespace

// The browsing session's work after the login against the scripted fake
// server, for the replies and faults no real server gives on demand: listing
// parameters and Report, the switch between active and passive mode, start
// folders, the answers to MKD, fatal replies, the server or the time-out
// ending the connection, keep-alive while a request runs, and the delete walk
// when a folder cannot be entered or the connection goes in the middle.
#include "session_fake.h"

#include "engine/KU_FtpMain.h"
#include "engine/KU_RemoteTree.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

using kxtest::Match;
using kxtest::TExchange;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {

using TEvents = std::vector<std::string>;

class SessionOpsTest : public kxtest::SessionFakeTest
{
protected:
    void SetUp() override
    {
        SessionFakeTest::SetUp();
        direct();
    }

    // Logs in with the standard chain and waits for its end.
    void loggedIn(const std::string& Home = "/home/bob", const std::string& Lines = kxtest::DefaultListing)
    {
        scriptLogin();
        scriptChain(Home, Lines);
    }
};

// Listing parameters go into LIST when the exchange is shown; a listing that
// is not shown goes out plain, raises no event, and still updates the tree.
TEST_F(SessionOpsTest, ListParamsAndReport)
{
    S->SetTreeView(&Tree);
    L.ListParams = "-a";
    scriptLogin();
    scriptProbe();
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /home/bob/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob\"\r\n");
    scriptPasvList(kxtest::DefaultListing, "LIST -a");
    scriptListing("/home/bob/sub", "drwxr-xr-x 2 bob users 0 Jan 01 12:00 deep\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_THAT(shownCommands(), Contains("LIST -a"));

    EXPECT_EQ(run([&] { S->ChangeDir("/home/bob/sub", false); }),
              (TEvents{"Next:20", "Next:5", "Next:17", "Next:13", "Done"}));
    EXPECT_EQ(S->RemoteDir(), "/home/bob/sub/");
    TRemoteTreeNode* Sub = Tree.FindNode("/home/bob/sub");
    ASSERT_NE(Sub, nullptr);
    EXPECT_TRUE(Sub->Info().Listed);
    EXPECT_NE(Tree.FindNode("/home/bob/sub/deep"), nullptr);
    S->Disconnect();
}

// A server that refuses PORT gets PASV once; the mode that works is kept.
// When the other mode is refused too, the listing fails.
TEST_F(SessionOpsTest, ARefusedPortSwitchesToPassiveOncePerConnection)
{
    L.Passive = false;
    scriptLogin();
    scriptProbe();
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /home/bob/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob\"\r\n");
    Srv.expect(Match::prefix("PORT ")).reply("500 PORT not allowed.\r\n");
    scriptPasvList();
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /home/bob/sub/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob/sub\"\r\n");
    Srv.expect("PASV").reply("500 PASV not allowed either.\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(Ev->count("ListingReceived"), 1);
    EXPECT_TRUE(S->Login().Passive);
    EXPECT_TRUE(S->Client().Passive());
    EXPECT_EQ(run([&] { S->ChangeDir("/home/bob/sub", true); }),
              (TEvents{"Next:20", "Command:TYPE A", "Next:5", "Command:CWD /home/bob/sub/", "Next:17",
                       "Command:PWD", "Next:13", "Command:PASV", "Error:Error receiving directory list.|500",
                       "Done"}));
    S->Disconnect();
}

// Options reach an open session for its next request: a login that follows
// them lists in the new mode at once and takes the new time-out, one whose
// site sets its own keeps them; the listing parameters always follow.
TEST_F(SessionOpsTest, OptionsReachTheOpenSessionWhereTheLoginFollowsThem)
{
    struct TCase
    {
        const char* Name;
        bool Own;
    };
    const TCase Cases[] = {{"a login that follows the options", false}, {"a site's own values", true}};
    TSessionOptions Options;
    Options.Passive = false;
    Options.Timeout = 7;
    Options.MaxAttempts = 3;
    Options.RetryDelay = 4;
    Options.ListParams = "-a";
    for (const TCase& C : Cases) {
        if (C.Own) {
            Srv.expectClose();
            Srv.nextConnection();
        }
        scriptLogin();
        scriptChain();
        Srv.expect("TYPE A").reply("200 A.\r\n");
        Srv.expect("CWD /home/bob/sub/").reply("250 OK.\r\n");
        Srv.expect("PWD").reply("257 \"/home/bob/sub\"\r\n");
        if (C.Own)
            Srv.expect("PASV").replyPasv();
        else
            Srv.expect(Match::prefix("PORT ")).replyPort();
        Srv.expect("LIST -a")
            .reply("150 Here it comes.\r\n")
            .sendData(kxtest::DefaultListing)
            .closeData()
            .reply("226 Done.\r\n");
    }
    Srv.expectClose();
    Srv.start();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        L.OwnPassive = L.OwnConnection = C.Own;
        S->Connect(L);
        ASSERT_GE(Ev->waitFor("Done", 30000, Ev->All.size()), 0) << Ev->dump();
        S->ApplyOptions(Options);
        EXPECT_EQ(S->Login().Passive, C.Own);
        EXPECT_EQ(S->Login().Timeout, C.Own ? 20 : 7);
        EXPECT_EQ(S->Login().MaxAttempts, C.Own ? 1 : 3);
        EXPECT_EQ(S->Login().RetryDelay, C.Own ? 5 : 4);
        // The server's script holds PASV or PORT before the LIST.
        EXPECT_THAT(run([&] { S->ChangeDir("/home/bob/sub", true); }), Contains("Command:LIST -a"));
        EXPECT_EQ(S->Client().Timeout, C.Own ? 20 : 7);
        S->Disconnect();
    }
}

TEST_F(SessionOpsTest, ARelativeStartFolderLiesBelowTheHomeFolder)
{
    L.StartDir = "projects/web";
    scriptLogin();
    scriptProbe();
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /home/bob/projects/web").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob/projects/web\"\r\n");
    scriptPasvList("");
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(S->HomeDir(), "/home/bob/");
    EXPECT_EQ(S->RemoteDir(), "/home/bob/projects/web/");
    S->Disconnect();
}

// A start folder that cannot be entered leaves the session in its home
// folder (with its trailing "/"), listed, without an error.
TEST_F(SessionOpsTest, AMissingStartFolderListsTheHomeFolderInstead)
{
    L.StartDir = "/gone";
    scriptLogin();
    Srv.expect("TYPE I").reply("200 I.\r\n");
    Srv.expect("REST 100").reply("502 REST not implemented.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob\"\r\n");
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /gone").reply("550 No such folder.\r\n");
    scriptPasvList();
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(Ev->count("Error:"), 0) << Ev->dump();
    EXPECT_EQ(Ev->count("ListingReceived"), 1);
    EXPECT_GE(Ev->find("Response:550 No such folder. [error]"), 0) << Ev->dump();
    EXPECT_GE(Ev->find("Response:502 REST not implemented. [error]"), 0) << Ev->dump();
    EXPECT_EQ(S->RemoteDir(), "/home/bob/");
    EXPECT_FALSE(S->ResumeSupported());
    EXPECT_EQ(S->RestSupport(), 0);
    S->Disconnect();
}

// The first listing builds the host and the way down; later listings keep
// each folder's children in step with what the server lists.
TEST_F(SessionOpsTest, TheTreeFollowsTheListings)
{
    S->SetTreeView(&Tree);
    loggedIn("/home/bob", "drwxr-xr-x 2 bob users 0 Jan 01 12:00 Docs\r\n"
                          "drwxr-xr-x 2 bob users 0 Jan 01 12:00 docs\r\n"
                          "lrwxrwxrwx 1 bob users 4 Jan 01 12:00 link -> docs\r\n"
                          "-rw-r--r-- 1 bob users 1 Jan 01 12:00 file\r\n");
    scriptListing("/home/bob", "drwxr-xr-x 2 bob users 0 Jan 01 12:00 docs\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    ASSERT_FALSE(Tree.IsEmpty());
    EXPECT_EQ(Tree.Root()->Text(), "127.0.0.1");
    TRemoteTreeNode* Home = Tree.FindNode("/home");
    ASSERT_NE(Home, nullptr);
    EXPECT_FALSE(Home->Info().Listed);
    TRemoteTreeNode* Bob = Tree.FindNode("/home/bob/");
    ASSERT_NE(Bob, nullptr);
    EXPECT_TRUE(Bob->Info().Listed);
    EXPECT_EQ(Bob->ImageIndex(), tiClosed);
    EXPECT_EQ(Bob->SelectedIndex(), tiOpened);
    EXPECT_EQ(Tree.Selected(), Bob);
    // Two spellings of one name are two folders to a Linux server, and two nodes.
    ASSERT_EQ(Bob->Count(), 3);
    EXPECT_EQ(Bob->Item(0)->Text(), "Docs");
    EXPECT_EQ(Bob->Item(1)->Text(), "docs");
    EXPECT_EQ(Bob->Item(2)->Text(), "link");
    EXPECT_TRUE(Bob->Item(2)->Info().Entry.IsLink);
    TRemoteTreeNode* Docs = Bob->Item(1);
    EXPECT_EQ(Ev->count("TreeFolder:"), 0) << "the session's own selection is no request";

    run([&] { S->ChangeDir("/home/bob", true); });
    ASSERT_EQ(Bob->Count(), 1); // "Docs" and the link are gone from the server, so from the tree
    EXPECT_EQ(Bob->Item(0), Docs);
    EXPECT_EQ(Docs->Text(), "docs");

    // The main window shows a cached folder and tells the session.
    Tree.Select(Tree.Root(), false);
    const std::size_t Mark = Ev->All.size();
    S->SetRemoteDir("/home/bob");
    EXPECT_EQ(Ev->since(Mark), (TEvents{"TreeFolder:/home/bob/"}));
    EXPECT_EQ(S->RemoteDir(), "/home/bob/");
    S->Disconnect();
    EXPECT_TRUE(Tree.IsEmpty());
}

// Folder lines named d0000 to d<Count - 1>.
std::string FolderLines(int Count)
{
    std::string Lines;
    for (int I = 0; I < Count; ++I)
        Lines += "drwxr-xr-x 2 bob users 0 Jan 01 12:00 d" + std::to_string(10000 + I).substr(1) + "\r\n";
    return Lines;
}

// A long listing goes into the tree over many turns of the event loop; the
// LIST ends only then, so nothing queued meanwhile starts before the tree is
// whole, and the operation ends once.
TEST_F(SessionOpsTest, ALongListingGoesIntoTheTreeInPartsBeforeTheNextRequest)
{
    const int Count = 3000;
    S->SetTreeView(&Tree);
    S->SetTreeSlice(std::chrono::milliseconds(0)); // every part as small as it gets
    loggedIn("/home/bob", FolderLines(Count));
    scriptListing("/home/bob/d0001", "");
    Srv.expectClose();
    int Parts = 0;
    int TreeAtNextRequest = -1;
    Ev->Hook = [&](const std::string& E) {
        if (E == "ListingReceived" && Ev->count("ListingReceived") == 1) {
            // The main window asks for another folder while the tree still fills.
            QMetaObject::invokeMethod(
                qApp, [&] { S->ChangeDir("/home/bob/d0001", true); }, Qt::QueuedConnection);
        }
        if (E == "Next:20" && Ev->count("ListingReceived") == 1)
            TreeAtNextRequest = Tree.FindNode("/home/bob") ? Tree.FindNode("/home/bob")->Count() : 0;
    };
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (S->Busy() && Ev->count("ListingReceived") == 1 && Ev->count("Command:TYPE A") == 1)
            ++Parts; // the session is busy with the tree, yet the event loop runs
    });
    Watch.start(0);
    connectAndWaitDone();
    Ev->Hook = nullptr;
    EXPECT_GT(Parts, 0);
    EXPECT_EQ(TreeAtNextRequest, Count);
    EXPECT_EQ(Ev->count("ListingReceived"), 2);
    EXPECT_EQ(Ev->count("Done"), 1) << Ev->dump();
    EXPECT_EQ(S->RemoteDir(), "/home/bob/d0001/");
    TRemoteTreeNode* Bob = Tree.FindNode("/home/bob");
    ASSERT_NE(Bob, nullptr);
    EXPECT_EQ(Bob->Count(), Count);
    EXPECT_TRUE(Tree.FindNode("/home/bob/d0001")->Info().Listed);
    S->Disconnect();
}

// A disconnect while the tree fills drops that work with the tree; a new
// connect starts clean.
TEST_F(SessionOpsTest, ADisconnectWhileTheTreeFillsDropsThatWork)
{
    S->SetTreeView(&Tree);
    S->SetTreeSlice(std::chrono::milliseconds(0));
    loggedIn("/home/bob", FolderLines(3000));
    Srv.expectClose();
    Srv.nextConnection();
    loggedIn("/home/bob", FolderLines(10));
    Srv.expectClose();
    Ev->Hook = [&](const std::string& E) {
        if (E == "ListingReceived")
            QMetaObject::invokeMethod(
                qApp, [&] { S->Disconnect(); }, Qt::QueuedConnection);
    };
    Srv.start();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Disconnected"), 0) << Ev->dump();
    Ev->Hook = nullptr;
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(Ev->count("Done"), 0);
    EXPECT_TRUE(Tree.IsEmpty());
    EXPECT_FALSE(S->Busy());

    const std::size_t Mark = Ev->All.size();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Done", 30000, Mark), 0) << Ev->dump(Mark);
    ASSERT_NE(Tree.FindNode("/home/bob"), nullptr);
    EXPECT_EQ(Tree.FindNode("/home/bob")->Count(), 10);
    S->Disconnect();
}

// MKD: made, there already, refused, or a reply that ends the session's work.
struct MkdCase
{
    const char* Name;
    std::string Reply;
    TEvents Events;       // after "Next:7", "Command:MKD /home/bob/new"
    TExchange Probe = {}; // what the server answers to the session's look
};

class MkdReplies : public SessionOpsTest, public ::testing::WithParamInterface<MkdCase>
{
};

TEST_P(MkdReplies, AreToldApart)
{
    loggedIn();
    Srv.expect("MKD /home/bob/new").reply(GetParam().Reply + "\r\n");
    script(GetParam().Probe);
    Srv.expectClose();
    connectAndWaitDone();
    TEvents Expected = {"Next:7", "Command:MKD /home/bob/new"};
    Expected.insert(Expected.end(), GetParam().Events.begin(), GetParam().Events.end());
    EXPECT_EQ(run([&] { S->MakeDir("new", true); }), Expected);
    S->Disconnect();
}

const char* const Made = "DirCreated:/home/bob/new";
const char* const Refused = "Error:No permission to create directory /home/bob/new on 127.0.0.1|550";

INSTANTIATE_TEST_SUITE_P(
    Session, MkdReplies,
    ::testing::Values(
        MkdCase{"Made", "257 \"/home/bob/new\" created.", {Made, "Done"}},
        MkdCase{"Exists", "550 /home/bob/new: File exists.", {Made, "Done"}},
        MkdCase{"Exists521", "521 Directory already exists.", {Made, "Done"}},
        MkdCase{"Denied", "550 Permission denied.", {Refused, "Done"}},
        MkdCase{"BadName",
                "553 Name not allowed.",
                {"Error:No permission to create directory /home/bob/new on 127.0.0.1|553", "Done"}},
        MkdCase{"ParentMissing",
                "550 Parent does not exist.",
                {"Next:32", "Command:CWD /home/bob/new", Refused, "Done"},
                {{"CWD /home/bob/new", "550 No such folder."}}},
        MkdCase{"ServerClosing", "421 Service closing.", {"Error:421 Service closing.|30421", "Done"}}),
    [](const ::testing::TestParamInfo<MkdCase>& I) { return std::string(I.param.Name); });

// A 550 that might mean either is settled by entering the folder; the server
// goes back to the current folder afterwards.
TEST_F(SessionOpsTest, AnAmbiguousMkdReplyIsSettledWithCwd)
{
    loggedIn();
    script({{"MKD /home/bob/new", "550 Create directory operation failed."},
            {"CWD /home/bob/new", "250 Directory successfully changed."},
            {"CWD /home/bob/", "250 Directory successfully changed."},
            {"MKD /home/bob/other", "550 Create directory operation failed."},
            {"CWD /home/bob/other", "550 Failed to change directory."}});
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(run([&] { S->MakeDir("new", true); }),
              (TEvents{"Next:7", "Command:MKD /home/bob/new", "Next:32", "Command:CWD /home/bob/new",
                       "Next:32", "Command:CWD /home/bob/", Made, "Done"}));
    EXPECT_EQ(run([&] { S->MakeDir("other", true); }),
              (TEvents{"Next:7", "Command:MKD /home/bob/other", "Next:32", "Command:CWD /home/bob/other",
                       "Error:No permission to create directory /home/bob/other on 127.0.0.1|550", "Done"}));
    EXPECT_EQ(S->RemoteDir(), "/home/bob/");
    S->Disconnect();
}

TEST_F(SessionOpsTest, FatalRepliesOnRenameAndChmodEndTheStepWithTheReply)
{
    loggedIn();
    script({{"RNFR /home/bob/a.txt", "350 Ready."},
            {"RNTO /home/bob/b.txt", "530 Not logged in."},
            {"SITE CHMOD 600 /home/bob/a.txt", "426 Aborted."},
            {"SITE CHMOD 600 /home/bob/c.txt", "200 Ok."}});
    Srv.expectClose();
    connectAndWaitDone();
    EXPECT_EQ(run([&] { S->Rename("a.txt", "b.txt"); }),
              (TEvents{"Next:11", "Command:RNFR /home/bob/a.txt", "Command:RNTO /home/bob/b.txt",
                       "Error:530 Not logged in.|30530", "Done"}));
    TStringList Items;
    Items.Add("a.txt");
    Items.Add("c.txt");
    // The flag change goes on with the next name.
    EXPECT_EQ(run([&] { S->SetAttributes(Items, "600", true); }),
              (TEvents{"Next:30", "Command:SITE CHMOD 600 /home/bob/a.txt", "Error:426 Aborted.|30426",
                       "Next:30", "Command:SITE CHMOD 600 /home/bob/c.txt", "Done"}));
    S->Disconnect();
}

TEST_F(SessionOpsTest, TheServerEndingALoggedInSessionIsReported)
{
    S->SetTreeView(&Tree);
    loggedIn();
    Srv.expect("SYST").dropControl();
    connectAndWaitDone();
    const std::size_t Mark = Ev->All.size();
    S->SendCommand("SYST");
    ASSERT_GE(Ev->waitFor("Disconnected", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(Ev->since(Mark), (TEvents{"Next:32", "Command:SYST", "Error:Disconnected by server...|1",
                                        "Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
    EXPECT_FALSE(S->LoggedIn());
    EXPECT_FALSE(Tree.IsEmpty()); // the tree stays as it was
}

TEST_F(SessionOpsTest, ARequestThatHearsNothingTimesOut)
{
    L.Timeout = 1;
    loggedIn();
    Srv.expect("SYST"); // and no reply
    Srv.expectClose();
    connectAndWaitDone();
    const std::size_t Mark = Ev->All.size();
    S->SendCommand("SYST");
    ASSERT_GE(Ev->waitFor("Disconnected", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_EQ(Ev->since(Mark),
              (TEvents{"Next:32", "Command:SYST", "Error:No reply from the server within 1 second.|31426",
                       "Status:Disconnected.", "Disconnected"}));
    EXPECT_EQ(S->State(), ssIdle);
}

// The idle count stops while a request runs, so no keep-alive cuts into it.
TEST_F(SessionOpsTest, KeepAliveWaitsForTheRunningRequest)
{
    S->SetTickInterval(10);
    kxtest::SetKeepAlive(*S, 5, true); // 50 ms of silence; the listing below takes 300 ms
    loggedIn();
    Srv.expect("TYPE A").reply("200 A.\r\n");
    Srv.expect("CWD /home/bob/slow/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/home/bob/slow\"\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST")
        .reply("150 Go.\r\n")
        .delay(300)
        .sendData(kxtest::DefaultListing)
        .closeData()
        .reply("226 Done.\r\n");
    Srv.expect("NOOP").reply("200 Ok.\r\n");
    Srv.allow("NOOP").reply("200 Ok.\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    const std::size_t Mark = Ev->All.size();
    const TEvents During = run([&] { S->ChangeDir("/home/bob/slow", true); });
    EXPECT_THAT(During, Not(Contains("Next:31"))) << Ev->dump(Mark);
    for (const std::string& E : During)
        EXPECT_NE(E.rfind("Idle:", 0), 0u) << "counted while busy: " << E;
    ASSERT_GE(Ev->waitFor("Next:31", 30000, Mark), 0) << Ev->dump(Mark);
    EXPECT_GT(Ev->find("Next:31", Mark), Ev->find("ListingReceived", Mark));
    S->Disconnect();
}

// The walk takes its paths from the folder it asked for: a folder it cannot
// enter adds nothing (the server's current folder is never listed for it),
// and the removals go on.
// A file fetched for editing is whole only when it has the size the server
// gave; a server that gives none is taken at its word.
TEST_F(SessionOpsTest, ASingleFileFetchIsWholeOnlyWithTheSizeTheServerGave)
{
    const struct
    {
        const char* Name;
        const char* SizeReply;
        std::string Data;
        const char* EndReply;
        bool Whole;
        const char* Reason;
    } Cases[] = {
        {"whole", "213 10", "0123456789", "226 Done.", true, ""},
        {"short", "213 10", "0123", "226 Done.", false, ": 4 of 10 bytes arrived"},
        {"long", "213 10", "0123456789AB", "226 Done.", false, ": 12 of 10 bytes arrived"},
        {"nosize", "502 SIZE not implemented.", "0123", "226 Done.", true, ""},
        {"broken", "213 10", "0123", "426 Connection closed.", false, ""},
    };
    loggedIn();
    for (const auto& C : Cases) {
        const std::string Remote = std::string("/home/bob/") + C.Name;
        Srv.expect("TYPE I").reply("200 I.\r\n");
        Srv.expect("SIZE " + Remote).reply(std::string(C.SizeReply) + "\r\n");
        Srv.expect("PASV").replyPasv();
        Srv.expect("RETR " + Remote)
            .reply("150 Here it comes.\r\n")
            .sendData(C.Data)
            .closeData()
            .reply(std::string(C.EndReply) + "\r\n");
    }
    Srv.expectClose();
    connectAndWaitDone();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Local = QDir::current().filePath(C.Name).toStdString();
        const TEvents Got = run([&] { S->GetFile(C.Name, Local, true); });
        EXPECT_THAT(Got, Contains(C.Whole ? "GetDone:1" : "GetDone:0"));
        if (*C.Reason) {
            EXPECT_THAT(
                Got, Contains("Error:Could not download /home/bob/" + std::string(C.Name) + C.Reason + "|0"));
        }
        if (std::string(C.EndReply).rfind("226", 0) == 0) {
            EXPECT_EQ(kxtest::ReadFileBytes(Local), C.Data) << "what came stays for a look";
        }
    }
    S->Disconnect();
}

// At the program's end a session with nothing running says goodbye before
// the connection closes; the program does not wait for the reply.
TEST_F(SessionOpsTest, AbortAtShutdownSendsQuitWhenNothingRuns)
{
    loggedIn();
    Srv.expect("QUIT");
    Srv.expectClose();
    connectAndWaitDone();
    const std::size_t Mark = Ev->All.size();
    S->Abort();
    S.reset();
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_EQ(Ev->since(Mark), TEvents{}) << "no event during the shutdown";
}

// A request still waiting for its reply is dropped with the connection.
TEST_F(SessionOpsTest, AbortAtShutdownDropsARunningRequest)
{
    loggedIn();
    Srv.expect("SYST"); // never answered
    Srv.expectClose();
    connectAndWaitDone();
    S->SendCommand("SYST");
    ASSERT_TRUE(WaitUntil([&] { return Srv.commands().back() == "SYST"; }, 20000));
    const std::size_t Mark = Ev->All.size();
    S->Abort();
    EXPECT_FALSE(S->Client().Connected());
    S.reset();
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_EQ(Ev->since(Mark), TEvents{});
}

TEST_F(SessionOpsTest, DeleteWalkSkipsAFolderItCannotEnter)
{
    loggedIn();
    scriptCwdList(
        "/home/bob/dir",
        "drwx------ 2 root root 0 Jan 01 12:00 locked\r\n-rw-r--r-- 1 bob users 1 Jan 01 12:00 f1\r\n");
    script({{"CWD /home/bob/dir/locked/", "550 Permission denied."},
            {"DELE /home/bob/dir/f1", "250 Deleted."},
            {"RMD /home/bob/dir/locked", "550 Permission denied."},
            {"RMD /home/bob/dir", "550 Not empty."}});
    scriptListing("/home/bob");
    Srv.expectClose();
    connectAndWaitDone();
    TStringList Items;
    Items.Add("/home/bob/dir/");
    const TEvents Events = run([&] { S->DeleteItems(Items, true); });
    EXPECT_EQ(std::count(Events.begin(), Events.end(), "Error:Error receiving directory list.|550"), 0);
    EXPECT_EQ(S->RemoteDir(), "/home/bob/");
    S->Disconnect();
}

// What the server refuses to delete is told: one error per refusal with the
// path and the server's reply, the walk going on with the rest, and the
// count at the end.
TEST_F(SessionOpsTest, DeleteWalkTellsEveryRefusalAndTheCount)
{
    loggedIn();
    scriptCwdList(
        "/home/bob/dir",
        "drwxr-xr-x 2 bob users 0 Jan 01 12:00 sub\r\n-rw-r--r-- 1 bob users 1 Jan 01 12:00 f1\r\n");
    scriptCwdList("/home/bob/dir/sub", "");
    script({{"DELE /home/bob/top.txt", "550 Permission denied."},
            {"DELE /home/bob/dir/f1", "250 Deleted."},
            {"RMD /home/bob/dir/sub", "250 Removed."},
            {"RMD /home/bob/dir", "550 Directory not empty."}});
    scriptListing("/home/bob");
    Srv.expectClose();
    connectAndWaitDone();
    TStringList Items;
    Items.Add("/home/bob/top.txt");
    Items.Add("/home/bob/dir/");
    const TEvents Events = run([&] { S->DeleteItems(Items, true); });
    std::vector<std::string> Errors;
    std::copy_if(Events.begin(), Events.end(), std::back_inserter(Errors),
                 [](const std::string& E) { return E.rfind("Error:", 0) == 0; });
    EXPECT_EQ(Errors, (std::vector<std::string>{
                          "Error:Could not delete /home/bob/top.txt: 550 Permission denied.|550",
                          "Error:Could not remove directory /home/bob/dir: 550 Directory not "
                          "empty.|550",
                          "Error:2 items could not be deleted.|550"}))
        << Ev->dump();
    // The count comes once the walk is over, before the folder is listed again.
    const auto Count = std::find(Events.begin(), Events.end(), Errors.back());
    EXPECT_NE(std::find(Count, Events.end(), "ListingReceived"), Events.end());
    S->Disconnect();
}

// A disconnect in the middle of a walk ends it; a later delete, on the next
// connection, does only its own work.
TEST_F(SessionOpsTest, ADisconnectedWalkLeavesNothingForTheNextDelete)
{
    loggedIn();
    scriptCwdList(
        "/home/bob/dir",
        "drwxr-xr-x 2 bob users 0 Jan 01 12:00 sub\r\n-rw-r--r-- 1 bob users 1 Jan 01 12:00 f1\r\n");
    Srv.expectClose();
    Srv.nextConnection();
    loggedIn();
    Srv.expect("DELE /home/bob/x.txt").reply("250 Deleted.\r\n");
    scriptListing("/home/bob");
    Srv.expectClose();
    connectAndWaitDone();

    // The walk has found a file and a sub-folder when it turns to list that.
    int Cwds = 0;
    Ev->Hook = [&](const std::string& E) {
        if (E == "Next:5" && ++Cwds == 2)
            S->Disconnect();
    };
    TStringList Items;
    Items.Add("/home/bob/dir/");
    const std::size_t Mark = Ev->All.size();
    S->DeleteItems(Items, true);
    ASSERT_GE(Ev->waitFor("Disconnected", 30000, Mark), 0) << Ev->dump(Mark);
    Ev->Hook = nullptr;
    EXPECT_THAT(Ev->since(Mark), Not(Contains("Done")));

    const std::size_t Again = Ev->All.size();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Done", 30000, Again), 0) << Ev->dump(Again);
    EXPECT_EQ(Ev->All[Again], "Connecting") << "nothing of the dropped walk came in between";
    TStringList One;
    One.Add("/home/bob/x.txt");
    run([&] { S->DeleteItems(One, true); });
    S->Disconnect();
}

// Two operations queued back to back each keep their own names: the MKD
// names its folder whichever comes first, and the listing names nothing.
TEST_F(SessionOpsTest, AnMkdAndAListingQueuedTogetherKeepTheirOwnNames)
{
    loggedIn();
    Srv.expect("MKD /home/bob/one").reply("257 \"/home/bob/one\" created.\r\n");
    scriptListing("/home/bob/sub");
    scriptListing("/home/bob");
    Srv.expect("MKD /home/bob/two").reply("257 \"/home/bob/two\" created.\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    TEvents Events = run([&] {
        S->MakeDir("/home/bob/one", true);
        S->ChangeDir("/home/bob/sub", true);
    });
    EXPECT_THAT(Events, Contains("DirCreated:/home/bob/one"));
    EXPECT_THAT(Events, Contains("Command:LIST"));
    Events = run([&] {
        S->ChangeDir("/home/bob", true);
        S->MakeDir("/home/bob/two", true);
    });
    EXPECT_THAT(Events, Contains("Command:LIST"));
    EXPECT_EQ(Events.back(), "Done");
    EXPECT_THAT(Events, Contains("DirCreated:/home/bob/two"));
    S->Disconnect();
}

// RemoveFolders against replies no real server gives on demand: every
// refusal is reported with its folder and the chain goes on to the next; an
// empty entry is skipped. A disconnect ends the chain, and nothing of it
// reaches the next connection.
TEST_F(SessionOpsTest, RemoveFoldersReportsEachRefusalAndGoesOn)
{
    loggedIn();
    script({{"RMD /home/bob/a/b", "250 Removed."},
            {"RMD /home/bob/a", "550 Directory not empty."},
            {"RMD /home/bob/c", "553 Not allowed."},
            {"RMD /home/bob/d", "250 Removed."}});
    Srv.expectClose();
    connectAndWaitDone();
    TStringList Folders;
    for (const char* Name : {"/home/bob/a/b/", "/home/bob/a", "", "/home/bob/c/", "/home/bob/d/"})
        Folders.Add(Name);
    const TEvents Events = run([&] { S->RemoveFolders(Folders, false); });
    EXPECT_EQ(Events,
              (TEvents{"Next:8", "Next:8", "Error:Could not remove directory /home/bob/a|550", "Next:8",
                       "Error:Could not remove directory /home/bob/c|553", "Next:8", "Done"}));
    S->Disconnect();
}

TEST_F(SessionOpsTest, ADisconnectEndsRemoveFolders)
{
    loggedIn();
    Srv.expectClose();
    Srv.nextConnection();
    loggedIn();
    Srv.expect("NOOP").reply("200 OK.\r\n");
    Srv.expectClose();
    connectAndWaitDone();
    Ev->Hook = [&](const std::string& E) {
        if (E == "Next:8")
            S->Disconnect();
    };
    TStringList Folders;
    Folders.Add("/home/bob/a/");
    Folders.Add("/home/bob/b/");
    const std::size_t Mark = Ev->All.size();
    S->RemoveFolders(Folders, true);
    const int Gone = Ev->waitFor("Disconnected", 30000, Mark);
    ASSERT_GE(Gone, 0) << Ev->dump(Mark);
    Ev->Hook = nullptr;
    const TEvents Dropped(Ev->All.begin() + Mark, Ev->All.begin() + Gone);
    EXPECT_EQ(std::count(Dropped.begin(), Dropped.end(), "Next:8"), 1) << Ev->dump(Mark);
    EXPECT_THAT(Dropped, Not(Contains("Done")));
    const std::size_t Again = Ev->All.size();
    S->Connect(L);
    ASSERT_GE(Ev->waitFor("Done", 30000, Again), 0) << Ev->dump(Again);
    run([&] { S->SendCommand("NOOP"); });
    EXPECT_THAT(Ev->since(Again), Not(Contains("Next:8"))) << Ev->dump(Again);
    S->Disconnect();
}

} // namespace

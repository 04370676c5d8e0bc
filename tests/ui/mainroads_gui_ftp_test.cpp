// The program's main loop as a user meets it, through the real window
// offscreen against pyftpdlib and vsftpd on loopback: the quick connect bar,
// folder trees downloaded by the command and by a drop, uploaded by a drop
// (twice, the second time over the tree already there), moved both ways with
// the folders removed afterwards, the queue list while it runs, the log, the
// site's statistics, the virus scanner, navigating while a folder upload
// runs, the synchronisation's two roads when a folder cannot be made, the
// enabling of every command, and names and folders taken as the server and
// the disk have them (blanks at the ends, bytes that are not UTF-8). Drops go
// through the lists' own handlers.
#include "mainqueue_helpers.h"

#include "controls/uReportView.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Process.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/dialogs/KU_SyncLV.h"
#include "ui/dialogs/KU_Synchronize.h"
#include "ui/rules/KU_WorkItems.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>

using kxtest::MainWindowEnv;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::Trigger;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

class MainRoadsFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!server().hasLocalDir())
            GTEST_SKIP() << "an outside server's files cannot be prepared";
        ASSERT_TRUE(Target.isValid());
        Launcher = std::make_shared<TRecordingProcessLauncher>();
        SetProcessLauncher(Launcher);
    }

    void TearDown() override
    {
        SetProcessLauncher(nullptr);
        MainWindowFtpTest::TearDown();
    }

    TfrmMain& W() { return *Env.Window; }
    TFileListView& localList() { return *W().findChild<TFileListView*>("LocalList"); }
    TVirtualFileListView& remoteList() { return *W().findChild<TVirtualFileListView*>("RemoteList"); }

    // Server side: a path in the folder the tests work in, on the server's disk.
    std::string disk(const std::string& Name) { return server().localPath(Name); }
    std::string remote(const std::string& Name) { return server().remotePath(Name); }
    std::string local(const std::string& Name) const { return Target.path().toStdString() + "/" + Name; }

    // Folders every account of the server may change.
    void serverFolder(const std::string& Name)
    {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(disk(Name))));
        for (std::size_t End = 0; End != std::string::npos;) {
            End = Name.find('/', End + 1);
            ASSERT_EQ(::chmod(disk(Name.substr(0, End)).c_str(), 0777), 0);
        }
    }
    void serverFile(const std::string& Name, const std::string& Bytes)
    {
        ASSERT_TRUE(server().putFile(Name, Bytes));
    }
    void localFile(const std::string& Name, const std::string& Bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(local(Name))).path()));
        ASSERT_TRUE(kxtest::WriteFileBytes(local(Name), Bytes));
    }

    // The window, connected to the stored site of the server, in the folder
    // the tests work in, with the local list in the temporary folder.
    TFtpSiteInfo* openConnected(const std::function<void(TOptions&)>& Change = {})
    {
        MainWindowEnv::StoreOptions([&](TOptions& O) {
            O.NumRetry = 1;
            O.ConnTimeout = 20;
            O.TransTimeout = 30;
            O.PassiveMode = 1;
            // Byte for byte: TYPE A would turn line ends into the network's.
            O.TransferType = ttBinary;
            if (Change)
                Change(O);
        });
        TFtpSiteInfo* Site = kxtest::AddStoreRecord("Roads", 0, server().host(), server().port(),
                                                    server().user(), server().password());
        Site->Detail.RemoteDir = server().remoteDir();
        TfrmMain& Win = Env.Open();
        Win.resize(1100, 800);
        Win.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Win));
        EXPECT_TRUE(kxtest::Rescanned(localList(), [&] { localList().SetDirectory(Target.path()); }));
        Win.ConnectToSite(Site->Site.Id, "");
        EXPECT_TRUE(waitLine("~\t Directory listing received.")) << dumpPane();
        EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return remoteList().RowCount() > 0; }));
        return Site;
    }

    bool paneHas(const std::string& Part) const
    {
        for (const std::string& T : Env.PaneTexts())
            if (T.find(Part) != std::string::npos)
                return true;
        return false;
    }
    bool waitLine(const std::string& Part, int TimeoutMs = 60000)
    {
        return MainWindowEnv::WaitFor([&] { return paneHas(Part); }, TimeoutMs);
    }
    std::string dumpPane() const { return Env.PaneDump(); }
    // Where in the pane the first line holding Part is; -1 when none does.
    int lineOf(const std::string& Part) const
    {
        const auto Texts = Env.PaneTexts();
        for (std::size_t I = 0; I < Texts.size(); ++I)
            if (Texts[I].find(Part) != std::string::npos)
                return static_cast<int>(I);
        return -1;
    }

    // The queue has run dry, but for Kept items that failed and stay in it,
    // and no upload road is left.
    bool waitQueueIdle(int Kept = 0)
    {
        return MainWindowEnv::WaitFor(
            [&] {
                return W().UploadIdle() && W().QueueManager->Queue().Count() == Kept &&
                       W().QueueManager->LiveWorkers() == 0;
            },
            120000);
    }

    // Refreshes the remote list and waits for its rows.
    void refreshRemote()
    {
        Trigger(W(), "acRemoteRefresh");
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !W().Session->Busy(); }));
        QTest::qWait(300);
    }

    bool selectRemote(const std::vector<QString>& Names) { return kxtest::SelectRows(remoteList(), Names); }

    // The session goes to the folder, and the remote list shows its rows.
    bool showRemote(const std::string& Folder)
    {
        W().Session->ChangeDir(Folder, true);
        return MainWindowEnv::WaitFor(
            [&] { return remoteList().RowsFolder().toStdString() == IncludeTrailingChar(Folder, '/'); });
    }

    // A double click's way in: the row current and Return.
    bool openRow(TCustomFileListView& List, const QString& Name)
    {
        const int Row = kxtest::RowOf(List, Name);
        if (Row < 0)
            return false;
        List.ClearSelection();
        List.SetSelected(Row, true);
        List.SetCurrentRow(Row);
        QTest::keyClick(List.CurrentView(), Qt::Key_Return);
        return true;
    }

    QTemporaryDir Target; // the local side
    std::shared_ptr<TRecordingProcessLauncher> Launcher;
};

bool IsFolder(const std::string& Path)
{
    return QFileInfo(QString::fromStdString(Path)).isDir();
}

bool Exists(const std::string& Path)
{
    struct stat St;
    return ::lstat(Path.c_str(), &St) == 0;
}

// ------------------------------------------------------- the quick connect bar

TEST_P(MainRoadsFtpTest, QuickConnectBarAnonymousAndWithAUser)
{
    if (!server().acceptsAnonymous()) {
        GTEST_SKIP() << "the server refuses anonymous logins";
    }
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.UserEmail = "guest@kestrix.example";
        O.PassiveMode = 1;
        O.NumRetry = 1;
    });
    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Address = Win.findChild<QLineEdit*>("eQCAddress");
    auto* User = Win.findChild<QLineEdit*>("eQCUser");
    auto* Pass = Win.findChild<QLineEdit*>("eQCPass");
    auto* Port = Win.findChild<QLineEdit*>("eQCPort");
    auto* Button = Win.findChild<QPushButton*>("bQCConnect");
    Address->setText(QString::fromStdString(server().host()));
    Port->setText(QString::number(server().port()));
    QTest::mouseClick(Button, Qt::LeftButton);
    ASSERT_TRUE(waitLine("~\t Directory listing received.")) << dumpPane();
    EXPECT_EQ(User->text(), "anonymous");
    EXPECT_EQ(Pass->text(), "guest@kestrix.example");
    EXPECT_TRUE(paneHas(">\t USER anonymous"));
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, 0);
    EXPECT_EQ(Win.Session->RemoteDir(), "/");
    EXPECT_EQ(Win.findChild<QLabel*>("pRemoteHeader")->text().toStdString(), " (" + server().host() + ")");

    // Another login while connected (the server's own account, which may be
    // the anonymous one again): Cancel keeps the session as it is.
    const auto IsLogin = [](const std::string& L) { return L.rfind(">\t USER ", 0) == 0; };
    const auto Logins = [&] {
        const auto T = Env.PaneTexts();
        return std::count_if(T.begin(), T.end(), IsLogin);
    };
    const std::string Named = server().user();
    User->setText(QString::fromStdString(Named));
    Pass->setText(QString::fromStdString(server().password()));
    Env.Prompt->AnswerMessageBox(IDCANCEL);
    QTest::mouseClick(Button, Qt::LeftButton);
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "You are still connected to a server. Disconnect?");
    QTest::qWait(300);
    EXPECT_TRUE(Win.Session->LoggedIn());
    EXPECT_EQ(Logins(), 1);

    Env.Prompt->AnswerMessageBox(IDOK);
    const std::size_t Before = Env.PaneTexts().size();
    QTest::mouseClick(Button, Qt::LeftButton);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        const auto T = Env.PaneTexts();
        return std::count(T.begin() + Before, T.end(), "~\t Directory listing received.") == 1;
    })) << dumpPane();
    ASSERT_EQ(Logins(), 2);
    const auto Texts = Env.PaneTexts();
    EXPECT_EQ(*std::find_if(Texts.rbegin(), Texts.rend(), IsLogin), ">\t USER " + Named);
    EXPECT_TRUE(Win.Session->LoggedIn());
    Env.Grab(QString("quick-connect-") + kxtest::ServerKindName(GetParam()));
}

// ------------------------------------------------------------ downloading trees

TEST_P(MainRoadsFtpTest, DownloadATreeByTheCommandAndByADropOnTheLocalList)
{
    serverFolder("tree/sub");
    serverFolder("tree/empty");
    serverFolder("tree/.dot");
    std::map<std::string, std::string> Files = {{"tree/a.txt", PatternBytes(150000)},
                                                {"tree/sub/b.bin", PatternBytes(250000)},
                                                {"tree/.dot/c.txt", "dot folder\n"},
                                                {"tree/with blanks.exe", PatternBytes(1000)}};
    for (const auto& [Name, Bytes] : Files)
        serverFile(Name, Bytes);
    // A server may leave names that begin with "." out of its listings
    // (vsftpd does); what it does not list is not downloaded.
    if (!server().lists(remote("tree"), ".dot"))
        Files.erase("tree/.dot/c.txt");
    const int FileCount = static_cast<int>(Files.size());
    TFtpSiteInfo* Site = openConnected([](TOptions& O) {
        O.DownloadLimitEnabled = 1;
        O.DownloadSpeedLimit = 100;
        O.UseAntiVirus = true;
        O.AVTypeOnly = true;
        O.AVScanner = "/bin/true";
        O.AVCmdLine = "--no-summary \"%filename\"";
    });
    TfrmMain& Win = W();
    ASSERT_TRUE(selectRemote({"tree"}));
    Trigger(Win, "acRemoteDownload");

    // The queue while it runs: rows with their gauges, the count, the status.
    TReportView* Queue = Win.findChild<TReportView*>("QueueList");
    TListModel& Model = *Win.QueueManager->QueueView();
    auto* Count = Win.findChild<QLabel*>("StatusPanel2");
    bool SawGauge = false;
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        for (int Row = 0; Row < Model.Count(); ++Row) {
            const int Progress = Model.index(Row, qcProgress).data(TListModel::ProgressRole).toInt();
            if (Model.Text(Model.Row(Row), qcStatus) == "Downloading..." && Progress > 0 && Progress < 100)
                SawGauge = true;
        }
        return SawGauge;
    })) << dumpPane();
    EXPECT_THAT(Count->text().toStdString(), ::testing::MatchesRegex("[1-9][0-9]* queued\\."));
    const TListItem* Row = Model.Row(0);
    EXPECT_EQ(Model.Text(Row, qcDirection), "<----");
    EXPECT_EQ(Model.Text(Row, qcHost),
              server().user() + "@" + server().host() + ":" + std::to_string(server().port()));
    Queue->selectionModel()->select(Model.index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Env.Grab(QString("queue-running-") + kxtest::ServerKindName(GetParam()));

    // A queue file cannot be loaded while transfers run: nothing changes.
    ASSERT_GT(Win.QueueManager->LiveWorkers(), 0);
    const int Queued = Win.QueueManager->Queue().Count();
    Win.QueueManager->SaveQueue(local("other.QFL"));
    Env.Prompt->AnswerFile(true, local("other.QFL"));
    Env.Prompt->AnswerMessageBox(IDOK);
    Trigger(Win, "acQueueLoad");
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "The queue cannot be loaded while transfers are running.");
    EXPECT_EQ(Win.QueueManager->Queue().Count(), Queued);
    EXPECT_NE(Settings.QueueFile, local("other.QFL"));

    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    for (const auto& [Name, Bytes] : Files)
        EXPECT_EQ(ReadFileBytes(local(Name)), Bytes) << Name;
    EXPECT_TRUE(IsFolder(local("tree/empty")));
    EXPECT_TRUE(paneHas("~\t Finished exploring " + remote("tree/") + " on " + server().host()));
    EXPECT_TRUE(
        paneHas("~\t Download complete on " + server().host() + " (" + remote("tree/sub/b.bin") + ")"));
    EXPECT_EQ(Count->text(), "0 queued.");
    EXPECT_EQ(Win.QueueManager->DownloadedView()->Count(), FileCount);
    // The queue ran dry: the local list was read again and shows the tree.
    EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(localList(), "tree") >= 0; }));
    // Statistics went to the stored site.
    EXPECT_EQ(Site->DownloadCount, FileCount);
    int64_t Total = 0;
    for (const auto& [Name, Bytes] : Files)
        Total += static_cast<int64_t>(Bytes.size());
    EXPECT_EQ(Site->DownloadBytes, Total);
    EXPECT_GT(Site->DownloadSeconds, 0);
    EXPECT_EQ(Site->DownloadsRunning, 0);
    EXPECT_GE(Site->Attempts, 1 + FileCount); // the session's connect and each file
    // The scanner took the one ".exe", as one argument despite its blanks.
    ASSERT_EQ(Launcher->Calls().size(), 1u);
    EXPECT_EQ(Launcher->Calls()[0].Program, "/bin/true");
    EXPECT_EQ(Launcher->Calls()[0].Arguments,
              (std::vector<std::string>{"--no-summary", local("tree/with blanks.exe")}));
    EXPECT_TRUE(Launcher->Calls()[0].Detached);

    // The same tree dropped as remote rows on the local list, into another folder.
    QTemporaryDir Other;
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().SetDirectory(Other.path()); }));
    ASSERT_TRUE(selectRemote({"tree"}));
    const TWorkList Rows =
        WorkListOf(remoteList().RowsFolder(), {&remoteList().Row(kxtest::RowOf(remoteList(), "tree"))}, true);
    ASSERT_TRUE(kxtest::DropOn(localList().CurrentView(), *kxtest::RowsData(Rows, "remote")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    for (const auto& [Name, Bytes] : Files)
        EXPECT_EQ(ReadFileBytes(Other.path().toStdString() + "/" + Name), Bytes) << Name;
    EXPECT_TRUE(IsFolder(Other.path().toStdString() + "/tree/empty"));
}

// ------------------------------------------------------------ uploading trees

TEST_P(MainRoadsFtpTest, UploadATreeByADropOnTheRemoteListTwice)
{
    serverFolder("up");
    std::map<std::string, std::string> Files = {{"utree/x.txt", "first version\n"},
                                                {"utree/d1/y.bin", PatternBytes(70000)},
                                                {"utree/d1/d2/z.txt", "deep\n"}};
    for (const auto& [Name, Bytes] : Files)
        localFile(Name, Bytes);
    localFile("utree/.hid/h.txt", "hidden");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(local("utree/e"))));
    TFtpSiteInfo* Site = openConnected();
    TfrmMain& Win = W();
    // Into the folder "up": the remote list shows it.
    ASSERT_TRUE(showRemote(remote("up")));

    for (int Round = 1; Round <= 2; ++Round) {
        SCOPED_TRACE("round " + std::to_string(Round));
        if (Round == 2) {
            // Over the tree already there: the folders exist, the files are replaced.
            Files["utree/x.txt"] = "second, longer version\n";
            localFile("utree/x.txt", Files["utree/x.txt"]);
            Win.findChild<QAction*>("mnOverwrite")->trigger();
        }
        const std::size_t Mark = Env.PaneTexts().size();
        ASSERT_TRUE(kxtest::DropOn(remoteList().CurrentView(), *kxtest::FilesData({local("utree")})));
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Win.UploadIdle(); }));
        ASSERT_TRUE(waitQueueIdle()) << dumpPane();
        for (const auto& [Name, Bytes] : Files)
            EXPECT_EQ(ReadFileBytes(disk("up/" + Name)), Bytes) << Name;
        EXPECT_TRUE(IsFolder(disk("up/utree/e")));
        EXPECT_FALSE(Exists(disk("up/utree/.hid")));
        const auto Texts = Env.PaneTexts();
        const std::vector<std::string> Since(Texts.begin() + Mark, Texts.end());
        EXPECT_THAT(Since, Contains("~\t Preparing directory for upload..."));
        EXPECT_THAT(Since, Contains("~\t Directory \"" + remote("up/utree/d1/d2") + "\" created."));
        EXPECT_THAT(Since, Contains("~\t Upload complete on " + server().host() + " (" +
                                    remote("up/utree/x.txt") + ")"));
        // Parents are made before what they hold.
        const auto At = [&](const std::string& Line) {
            return std::find(Since.begin(), Since.end(), Line) - Since.begin();
        };
        EXPECT_LT(At(">\t MKD " + remote("up/utree")), At(">\t MKD " + remote("up/utree/d1")));
        EXPECT_LT(At(">\t MKD " + remote("up/utree/d1")), At(">\t MKD " + remote("up/utree/d1/d2")));
        // The queue ran dry after uploads: the remote pane asks for a refresh.
        EXPECT_TRUE(MainWindowEnv::WaitFor(
            [&] { return Win.findChild<QLabel*>("pRemoteHeader")->text() == "Refresh needed!"; }));
        Env.Grab(QString("upload-done-") + kxtest::ServerKindName(GetParam()));
        refreshRemote();
        EXPECT_EQ(Win.findChild<QLabel*>("pRemoteHeader")->text().toStdString(),
                  "Roads (" + server().host() + ")");
    }
    EXPECT_EQ(Site->UploadCount, 6);
}

// ------------------------------------------------------------------- moving

TEST_P(MainRoadsFtpTest, DownloadMoveRemovesTheEmptiedFoldersAndKeepsOneThatHoldsAFile)
{
    serverFolder("mtree/sub");
    serverFolder("mtree/keep");
    std::map<std::string, std::string> Files = {{"mtree/f1.txt", PatternBytes(60000)},
                                                {"mtree/sub/f2.txt", PatternBytes(60001)},
                                                {"mtree/keep/f3.txt", PatternBytes(60002)}};
    for (const auto& [Name, Bytes] : Files)
        serverFile(Name, Bytes);
    openConnected([](TOptions& O) {
        O.DownloadLimitEnabled = 1;
        O.DownloadSpeedLimit = 30;
        O.MaxThread = 1;
    });
    TfrmMain& Win = W();
    ASSERT_TRUE(selectRemote({"mtree"}));
    Trigger(Win, "acDownMove");
    // A file put into a folder after the walk has seen it keeps that folder.
    ASSERT_TRUE(waitLine("~\t Finished exploring " + remote("mtree/"))) << dumpPane();
    serverFile("mtree/keep/planted.txt", "planted");
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    ASSERT_TRUE(waitLine("!\t Could not remove directory " + remote("mtree/keep"))) << dumpPane();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Win.Session->Busy(); }));
    for (const auto& [Name, Bytes] : Files) {
        EXPECT_EQ(ReadFileBytes(local(Name)), Bytes) << Name;
        EXPECT_FALSE(Exists(disk(Name))) << Name;
    }
    EXPECT_FALSE(Exists(disk("mtree/sub")));
    EXPECT_EQ(ReadFileBytes(disk("mtree/keep/planted.txt")), "planted");
    EXPECT_TRUE(IsFolder(disk("mtree")));
    // Deepest first, one RMD each, nothing deleted inside a folder.
    std::vector<std::string> Removals;
    for (const std::string& Line : Env.PaneTexts())
        if (Line.rfind(">\t RMD ", 0) == 0 || Line.rfind(">\t DELE ", 0) == 0)
            Removals.push_back(Line.substr(3));
    ASSERT_EQ(Removals.size(), 3u) << dumpPane();
    EXPECT_THAT(std::vector<std::string>(Removals.begin(), Removals.begin() + 2),
                ::testing::UnorderedElementsAre("RMD " + remote("mtree/sub"), "RMD " + remote("mtree/keep")));
    EXPECT_EQ(Removals[2], "RMD " + remote("mtree"));
    EXPECT_TRUE(paneHas("!\t Could not remove directory " + remote("mtree")));
}

// Files moved from the server (downloaded, then deleted there by the
// transfers) leave the remote list: once the move is done the list shows
// what the server holds, as after a delete.
TEST_P(MainRoadsFtpTest, DownloadMoveOfFilesLeavesTheRemoteListTrue)
{
    serverFolder("mfiles");
    serverFile("mfiles/m1.bin", PatternBytes(3000));
    serverFile("mfiles/m2.bin", PatternBytes(3001));
    serverFile("mfiles/stays.bin", PatternBytes(3002));
    openConnected();
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("mfiles")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "m2.bin") >= 0; }));
    ASSERT_TRUE(selectRemote({"m1.bin", "m2.bin"}));
    Trigger(Win, "acDownMove");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    ASSERT_FALSE(Exists(disk("mfiles/m1.bin")));
    ASSERT_FALSE(Exists(disk("mfiles/m2.bin")));
    EXPECT_EQ(ReadFileBytes(local("m2.bin")), PatternBytes(3001));
    EXPECT_TRUE(MainWindowEnv::WaitFor(
        [&] {
            return kxtest::RowOf(remoteList(), "m1.bin") < 0 && kxtest::RowOf(remoteList(), "m2.bin") < 0 &&
                   kxtest::RowOf(remoteList(), "stays.bin") >= 0;
        },
        10000))
        << dumpPane();
    EXPECT_NE(Win.findChild<QLabel*>("pRemoteHeader")->text(), "Refresh needed!");
}

TEST_P(MainRoadsFtpTest, UploadMoveRemovesTheEmptiedLocalFoldersAndKeepsOneThatHoldsAFile)
{
    serverFolder("upm");
    std::map<std::string, std::string> Files = {{"umtree/g1.txt", PatternBytes(60000)},
                                                {"umtree/sub/g2.txt", PatternBytes(60001)},
                                                {"umtree/keep/g3.txt", PatternBytes(60002)}};
    for (const auto& [Name, Bytes] : Files)
        localFile(Name, Bytes);
    openConnected([](TOptions& O) {
        O.UploadLimitEnabled = 1;
        O.UploadSpeedLimit = 30;
        O.MaxThread = 1;
    });
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("upm")));
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().Refresh(); }));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {"umtree"}));
    Trigger(Win, "acUpMove");
    ASSERT_TRUE(
        MainWindowEnv::WaitFor([&] { return Win.UploadIdle() && Win.QueueManager->Queue().Count() > 0; }));
    localFile("umtree/keep/planted.txt", "planted");
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Exists(local("umtree/sub")); })) << dumpPane();
    for (const auto& [Name, Bytes] : Files) {
        EXPECT_EQ(ReadFileBytes(disk("upm/" + Name)), Bytes) << Name;
        EXPECT_FALSE(Exists(local(Name))) << Name;
    }
    EXPECT_EQ(ReadFileBytes(local("umtree/keep/planted.txt")), "planted");
    EXPECT_TRUE(IsFolder(local("umtree")));
}

// ------------------------------------------------ a folder upload is not split

TEST_P(MainRoadsFtpTest, NavigatingTheRemoteListDuringAFolderUploadDoesNotSplitIt)
{
    serverFolder("nav");
    serverFolder("elsewhere");
    std::vector<std::string> Names;
    for (int I = 0; I < 12; ++I) {
        const std::string Name = "ntree/f" + std::to_string(I) + "/g/file" + std::to_string(I) + ".txt";
        Names.push_back(Name);
        localFile(Name, "file " + std::to_string(I) + "\n");
    }
    openConnected();
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("nav")));
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().Refresh(); }));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {"ntree"}));
    Trigger(Win, "acLocalUpload");
    ASSERT_TRUE(waitLine("~\t Directory \"" + remote("nav/ntree/f0") + "\" created.")) << dumpPane();
    // The user moves the remote list to another folder while folders are made.
    Win.Session->ChangeDir(remote("elsewhere"), true);
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_TRUE(paneHas("~\t Directory \"" + remote("nav/ntree/f11/g") + "\" created.")) << dumpPane();
    for (const std::string& Name : Names)
        EXPECT_EQ(ReadFileBytes(disk("nav/" + Name)), ReadFileBytes(local(Name))) << Name;
    EXPECT_TRUE(QDir(QString::fromStdString(disk("elsewhere"))).isEmpty());
}

// ---------------------------------------------------- synchronisation's roads

// A folder the login may not make folders in: the root, for the fixtures'
// anonymous logins; for an outside server, a sub-folder of the test folder
// without write permission (which holds for any server account but root).
// The upload road stops at its first folder, and the download road still runs.
TEST_P(MainRoadsFtpTest, ARefusedMkdEndsTheSynchronisationWait)
{
    const bool Outside = server().isExternal();
    if (Outside)
        KX_NEED_SERVER_DISK();
    TFtpSiteInfo Login;
    Login.Detail.Host = server().host();
    Login.Detail.Port = server().port();
    Login.Detail.Passive = true;
    if (Outside) {
        serverFolder("locked");
        serverFile("locked/sync.txt", PatternBytes(3000));
        ASSERT_EQ(::chmod(disk("locked").c_str(), 0555), 0);
        Login.Detail.User = server().user();
        Login.Detail.Password = server().password();
        Login.Detail.RemoteDir = remote("locked");
    } else {
        serverFile("sync.txt", PatternBytes(3000));
        Login.Detail.User = "anonymous";
        Login.Detail.Password = "guest@kestrix.example";
        Login.Detail.RemoteDir = "/";
    }
    // The remote list's folder, with its trailing "/".
    const std::string Below = Login.Detail.RemoteDir == "/" ? "/" : Login.Detail.RemoteDir + "/";
    localFile("syncdir/one.txt", "one");
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.PassiveMode = 1;
        O.TransferType = ttBinary;
    });
    TfrmMain& Win = Env.Open();
    Win.show();
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().SetDirectory(Target.path()); }));
    Win.ConnectQuick(Login, true, 0);
    ASSERT_TRUE(waitLine("~\t Directory listing received.")) << dumpPane();
    // The roads start below the folder of the rows the list shows.
    const auto RowsFolder = [&] {
        const QString Folder = remoteList().RowsFolder();
        return Folder.endsWith('/') ? Folder : Folder + '/';
    };
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return RowsFolder() == QString::fromStdString(Below); }))
        << RowsFolder().toStdString();

    const std::string Sync = Outside ? remote("locked/sync.txt") : remote("sync.txt");
    Win.RunSynchronizeRoads({{local("syncdir"), 0, -1.0}}, wkStartUpload, {{Sync, 3000, -1.0}},
                            wkStartDownload);
    ASSERT_TRUE(waitLine("!\t No permission to create directory " + Below + "syncdir on " + server().host()))
        << dumpPane();
    ASSERT_TRUE(waitLine("~\t Download complete on " + server().host() + " (" + Sync + ")")) << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    // Below the local folder the line keeps its path below the remote list's folder.
    EXPECT_EQ(ReadFileBytes(local(Sync.substr(Below.size()))), PatternBytes(3000));
    EXPECT_TRUE(Win.UploadIdle());
    EXPECT_FALSE(paneHas("one.txt")) << "nothing of the stopped upload reached the queue";
    EXPECT_EQ(Win.QueueManager->UploadedView()->Count(), 0);
    if (Outside)
        ::chmod(disk("locked").c_str(), 0777);
}

// ----------------------------------------------------- the missing scanner

TEST_P(MainRoadsFtpTest, AMissingScannerIsToldOnceForEachDownload)
{
    serverFile("s1.zip", "one");
    serverFile("s2.zip", "two");
    openConnected([](TOptions& O) {
        O.UseAntiVirus = true;
        O.AVTypeOnly = false;
        O.AVScanner = "/no/such/scanner";
    });
    TfrmMain& Win = W();
    Env.Prompt->AnswerMessageBox(IDOK);
    Env.Prompt->AnswerMessageBox(IDOK);
    ASSERT_TRUE(selectRemote({"s1.zip", "s2.zip"}));
    Trigger(Win, "acRemoteDownload");
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->PendingAnswers() == 0; }));
    QTest::qWait(300);
    ASSERT_EQ(Env.Prompt->Calls().size(), 2u);
    for (const TPromptCall& Call : Env.Prompt->Calls()) {
        EXPECT_EQ(Call.Text, "Can not scan downloaded file.\nThe scanner software is missing!");
        EXPECT_EQ(Call.Caption, "Kestrix");
        EXPECT_EQ(Call.Flags, MB_OK | MB_ICONERROR);
    }
    EXPECT_TRUE(Launcher->Calls().empty());
    EXPECT_EQ(ReadFileBytes(local("s2.zip")), "two");
}

// ---------------------------------------------------- every command's enabling

// One row per item of the window that carries out a command, with whether it
// is enabled in three states: before any login; logged in with a file chosen
// on each side and a new queue row chosen; logged in with only the ".." rows
// chosen and no queue row. An item of the window missing from the table fails
// the test, so no command can come without a handler and a rule.
struct TEnabling
{
    const char* Name;
    bool Offline, Chosen, ParentsOnly;
};

const TEnabling Enablings[] = {
    // connection and general
    {"acConnectTo", true, true, true},
    {"mnConnectTo", true, true, true},
    {"acDisconnect", false, true, true},
    {"acStop", false, false, false},
    {"tbStopAction", false, false, false},
    {"acRefresh", true, true, true},
    {"acOption", true, true, true},
    {"acFileSiteManager", true, true, true},
    {"acSynchronize", false, true, true},
    {"mnSynchronize", false, true, true},
    {"acSendCommand", false, true, true},
    // the queue
    {"acQueueProcess", false, true, true},
    {"acQueuePauseAll", false, true, true},
    {"acQueueAbortAll", false, true, true},
    {"acQueueRemove", false, true, false},
    {"acQueueClear", false, true, true},
    {"acQueuePause", false, false, false},
    {"acQueueResume", false, true, false},
    {"acQueueAbort", false, false, false},
    {"acQueueLoad", true, true, true},
    {"mnQOpen", true, true, true},
    {"acQueueSave", true, true, true},
    {"mnQSave", true, true, true},
    // the local list
    {"acLocalUpload", false, true, false},
    {"mnLocalUpload", false, true, false},
    {"acLocalAddQueue", false, true, false},
    {"acUpCopy", false, true, true},
    {"acUpMove", false, true, true},
    {"acLocalDelete", false, true, false},
    {"acLocalRename", false, true, false},
    {"acLocalCreateDir", true, true, true},
    {"acLocalEdit", false, true, false},
    {"acLocalRefresh", true, true, true},
    {"acLocalSortName", true, true, true},
    {"acLocalSortSize", true, true, true},
    {"acLocalSortDate", true, true, true},
    // the remote list
    {"acRemoteDownload", false, true, false},
    {"mnRemoteDownload", false, true, false},
    {"acRemoteAddQueue", false, true, false},
    {"acDownCopy", false, true, false},
    {"acDownMove", false, true, false},
    {"acRemoteDelete", false, true, false},
    {"acRemoteRename", false, true, false},
    {"acRemoteCreateDir", false, true, true},
    {"acRemoteSetAttrib", false, true, false},
    {"acRemoteEdit", false, true, false},
    {"acRemoteRefresh", true, true, true},
    {"acRemoteSortName", true, true, true},
    {"acRemoteSortSize", true, true, true},
    {"acRemoteSortDate", true, true, true},
    {"acRemoteSortFlag", true, true, true},
    // the program password (none is set)
    {"acPassSet", true, true, true},
    {"acPassChange", false, false, false},
    {"acPassClear", false, false, false},
    // plain items of the frame, the lists' views, finding and selecting
    {"Exit1", true, true, true},
    {"mnContents", true, true, true},
    {"mnAbout", true, true, true},
    {"mnToolBar", true, true, true},
    {"mnStatusBar", true, true, true},
    {"mnTextLabels", true, true, true},
    {"mnQuickConnectBar", true, true, true},
    {"mnMessageLog", true, true, true},
    {"mnTransferQueue", true, true, true},
    {"mnClearMessageLog", true, true, true},
    {"mnAuto", true, true, true},
    {"mnASCII", true, true, true},
    {"mnBinary", true, true, true},
    {"tbLocalAutoAction", true, true, true},
    {"tbLocalAsciiAction", true, true, true},
    {"tbLocalBinaryAction", true, true, true},
    {"mnOverwrite", true, true, true},
    {"mnResume", true, true, true},
    {"mnSkip", true, true, true},
    {"mnManualTransfer", true, true, true},
    {"mnSchedule", true, true, true},
    {"tbScheduleAction", true, true, true},
    {"mnFind", true, true, true},
    {"mnFindNext", true, true, true},
    {"mnMaskSelect", true, true, true},
    {"mnInvertSelect", true, true, true},
    {"mnBookmarkDirectory", true, true, true},
    {"mnEditBookmarks", true, true, true},
    {"mnLocalDetails", true, true, true},
    {"mnLocalList", true, true, true},
    {"mnLocalLargeIcons", true, true, true},
    {"mnLocalSmallIcons", true, true, true},
    {"mnLocalSize", true, true, true},
    {"mnLocalDate", true, true, true},
    {"mnLocalTreeView", true, true, true},
    {"mnRemoteDetails", true, true, true},
    {"mnRemoteList", true, true, true},
    {"mnRemoteLargeIcons", true, true, true},
    {"mnRemoteSmallIcons", true, true, true},
    {"mnRemoteSize", true, true, true},
    {"mnRemoteDate", true, true, true},
    {"mnRemoteFlags", true, true, true},
    {"mnRemoteTreeView", true, true, true},
};

TEST_P(MainRoadsFtpTest, EveryCommandHasAHandlerAndFollowsItsRule)
{
    serverFile("r.txt", "remote");
    localFile("l.txt", "local");
    MainWindowEnv::StoreOptions([](TOptions& O) { O.PassiveMode = 1; });
    TFtpSiteInfo* Site = kxtest::AddStoreRecord("Rules", 0, server().host(), server().port(), server().user(),
                                                server().password());
    Site->Detail.RemoteDir = server().remoteDir();
    TfrmMain& Win = Env.Open();
    Win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Win));
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().SetDirectory(Target.path()); }));

    // The items that carry out commands: the window's own actions, shown.
    std::vector<QAction*> Items;
    for (QAction* Item : Win.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
        if (!Item->isSeparator() && !Item->menu() && Item->isVisible() && !Item->objectName().isEmpty() &&
            Item->parent() == &Win)
            Items.push_back(Item);
    const auto Entry = [](const QString& Name) {
        return std::find_if(std::begin(Enablings), std::end(Enablings),
                            [&](const TEnabling& E) { return Name == E.Name; });
    };
    for (QAction* Item : Items)
        EXPECT_NE(Entry(Item->objectName()), std::end(Enablings))
            << Item->objectName().toStdString() << " has no row in the table";
    const auto Check = [&](const char* StateName, bool TEnabling::*Expected) {
        SCOPED_TRACE(StateName);
        Win.ActionList1->UpdateActions();
        for (const TEnabling& E : Enablings) {
            QAction* Item = kxtest::WindowAction(Win, E.Name);
            ASSERT_NE(Item, nullptr) << E.Name;
            EXPECT_EQ(Item->isEnabled(), E.*Expected) << E.Name;
        }
    };
    Check("before any login", &TEnabling::Offline);

    Win.ConnectToSite(Site->Site.Id, "");
    ASSERT_TRUE(waitLine("~\t Directory listing received.")) << dumpPane();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "r.txt") >= 0; }));
    ASSERT_TRUE(selectRemote({"r.txt"}));
    Trigger(Win, "acRemoteAddQueue");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() == 1; }));
    TReportView* Queue = Win.findChild<TReportView*>("QueueList");
    Queue->selectionModel()->select(Queue->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_TRUE(kxtest::SelectRows(localList(), {"l.txt"}));
    Check("a file on each side and a new queue row", &TEnabling::Chosen);

    Queue->selectionModel()->clearSelection();
    for (TCustomFileListView* List : {static_cast<TCustomFileListView*>(&localList()),
                                      static_cast<TCustomFileListView*>(&remoteList())}) {
        ASSERT_TRUE(List->IsParentRow(0));
        List->ClearSelection();
        List->SetSelected(0, true);
    }
    Check("the \"..\" rows alone", &TEnabling::ParentsOnly);
    Trigger(Win, "acQueueClear");
}

// ------------------------------------------------------- remote commands

TEST_P(MainRoadsFtpTest, RemoteRenameNeverReplacesAndDeleteNeverFollowsALink)
{
    serverFolder("cmd/victim");
    serverFolder("cmd/outside");
    serverFile("cmd/a.txt", "a");
    serverFile("cmd/b.txt", "b");
    serverFile("cmd/outside/precious.txt", "keep");
    serverFile("cmd/victim/inner.txt", "inner");
    ASSERT_EQ(::symlink(disk("cmd/outside").c_str(), disk("cmd/victim/link").c_str()), 0);
    ASSERT_EQ(::symlink(disk("cmd/outside").c_str(), disk("cmd/toplink").c_str()), 0);
    openConnected();
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("cmd")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "toplink") >= 0; }));

    ASSERT_TRUE(selectRemote({"a.txt"}));
    Env.Prompt->AnswerInput(true, "b.txt");
    Env.Prompt->AnswerMessageBox(IDOK);
    Trigger(Win, "acRemoteRename");
    EXPECT_THAT(Env.Prompt->Calls().back().Text, HasSubstr("that name is taken"));
    EXPECT_EQ(ReadFileBytes(disk("cmd/b.txt")), "b");
    Env.Prompt->AnswerInput(true, "c.txt");
    Trigger(Win, "acRemoteRename");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "c.txt") >= 0; }))
        << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk("cmd/c.txt")), "a");

    Env.Prompt->AnswerInput(true, "made");
    Trigger(Win, "acRemoteCreateDir");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "made") >= 0; }))
        << dumpPane();
    EXPECT_TRUE(IsFolder(disk("cmd/made")));

    if (!server().deletesLinksToFolders())
        GTEST_SKIP() << "the server refuses DELE of a link to a folder (a server fault)";
    ASSERT_TRUE(selectRemote({"victim", "toplink"}));
    Env.Prompt->AnswerMessageBox(IDYES);
    Trigger(Win, "acRemoteDelete");
    EXPECT_EQ(Env.Prompt->Calls().back().Text,
              "Do you really want to delete selected REMOTE files or directories?");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return kxtest::RowOf(remoteList(), "victim") < 0 && kxtest::RowOf(remoteList(), "toplink") < 0;
    })) << dumpPane();
    EXPECT_FALSE(Exists(disk("cmd/victim")));
    EXPECT_FALSE(Exists(disk("cmd/toplink")));
    EXPECT_EQ(ReadFileBytes(disk("cmd/outside/precious.txt")), "keep");
}

// --------------------------------------------------- names taken as they are

// "|" and blanks at both ends are plain characters of a name on both sides
// (a server may still refuse or alter such a name it is sent: it then holds
// what it makes of a known-good client's upload, and a refusal is shown);
// a local name with a line feed cannot be named to a server and is refused
// with a message naming it. A decoy named like the name's first part must
// stay untouched. Every way a list hands on its rows is taken: the
// commands on the selection, rows dragged from the other list, files from a
// file manager, and the synchronisation both ways.
class MainRoadsNamesFtpTest : public MainRoadsFtpTest
{
protected:
    void SetUp() override
    {
        MainRoadsFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        serverFolder("names");
        serverFile("names/a|1|2.bin", ServerBar);
        serverFile("names/in blank ", ServerBlanks);
        serverFile("names/ both ends ", ServerBoth);
        serverFile("names/a", "server decoy");
        for (const char* Folder : {"upsel", "updrop", "upfiles", "upsync"})
            serverFolder(Folder);
        BothEndsHeld = server().storedName(" both ends ");
        localFile("up/a|1|2.bin", LocalBar);
        localFile("up/ both ends ", LocalBlanks);
        localFile("up/line\nfeed", "line feed");
        localFile("up/a", "local decoy");
        localFile("up/line", "local decoy");
        for (const char* Folder : {"down", "dropdown", "syncdown"})
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(local(Folder))));
        // The default transfer type: these names go in binary by their extension.
        openConnected([](TOptions& O) { O.TransferType = ttAuto; });
    }

    void showLocal(const std::string& Folder)
    {
        ASSERT_TRUE(kxtest::Rescanned(
            localList(), [&] { localList().SetDirectory(QString::fromStdString(local(Folder))); }));
    }

    void expectDownloaded(const std::string& Folder)
    {
        EXPECT_EQ(ReadFileBytes(local(Folder + "/a|1|2.bin")), ServerBar) << Folder;
        EXPECT_EQ(ReadFileBytes(local(Folder + "/in blank ")), ServerBlanks) << Folder;
        EXPECT_EQ(ReadFileBytes(local(Folder + "/ both ends ")), ServerBoth) << Folder;
        EXPECT_FALSE(Exists(local(Folder + "/a"))) << Folder;
        EXPECT_FALSE(Exists(local(Folder + "/both ends "))) << Folder;
        EXPECT_EQ(ReadFileBytes(disk("names/a")), "server decoy");
    }

    // A server keeps " both ends " as a known-good client's upload leaves
    // it: under that name, under the one it makes of it, or not at all, and
    // then the refusal is shown.
    std::string bothEndsRefused(const std::string& Folder)
    {
        return "!\t Upload failed on " + server().host() + " (" + remote(Folder + "/ both ends ") + ")";
    }
    bool bothEndsDone(const std::string& Folder)
    {
        return BothEndsHeld.empty() ? paneHas(bothEndsRefused(Folder))
                                    : Exists(disk(Folder + "/" + BothEndsHeld));
    }
    void expectBothEnds(const std::string& Folder)
    {
        if (BothEndsHeld.empty()) {
            EXPECT_TRUE(paneHas(bothEndsRefused(Folder))) << Folder << dumpPane();
            EXPECT_FALSE(Exists(disk(Folder + "/ both ends "))) << Folder;
        } else {
            EXPECT_EQ(ReadFileBytes(disk(Folder + "/" + BothEndsHeld)), LocalBlanks) << Folder;
        }
    }

    void expectUploaded(const std::string& Folder)
    {
        EXPECT_EQ(ReadFileBytes(disk(Folder + "/a|1|2.bin")), LocalBar) << Folder;
        expectBothEnds(Folder);
        EXPECT_FALSE(Exists(disk(Folder + "/a"))) << Folder;
        EXPECT_FALSE(Exists(disk(Folder + "/line"))) << Folder;
        EXPECT_FALSE(Exists(disk(Folder + "/line\nfeed"))) << Folder;
    }

    // The line feed's refusal was told, naming the file.
    void expectRefusalTold(std::size_t CallsBefore)
    {
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->Calls().size() > CallsBefore; }));
        EXPECT_THAT(Env.Prompt->Calls().back().Text,
                    HasSubstr(local("up/line\nfeed") + ": the name holds a line break"));
    }

    TWorkList remoteRows()
    {
        std::vector<const TScanItem*> Rows;
        for (const QString Name : {"a|1|2.bin", "in blank ", " both ends "})
            Rows.push_back(&remoteList().Row(kxtest::RowOf(remoteList(), Name)));
        return WorkListOf(remoteList().RowsFolder(), Rows, true);
    }

    const std::string ServerBar = PatternBytes(3001), ServerBlanks = PatternBytes(3002),
                      ServerBoth = PatternBytes(3003);
    const std::string LocalBar = PatternBytes(4001) + "local", LocalBlanks = PatternBytes(4002) + "local";
    const std::vector<QString> Names = {"a|1|2.bin", " both ends ", "line\nfeed"};
    std::string BothEndsHeld;
};

TEST_P(MainRoadsNamesFtpTest, DownloadedBySelectionByADropAndBySynchronisation)
{
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("names")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "in blank ") >= 0; }))
        << dumpPane();

    showLocal("down");
    ASSERT_TRUE(selectRemote({"a|1|2.bin", "in blank ", " both ends "}));
    Trigger(Win, "acRemoteDownload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    expectDownloaded("down");

    showLocal("dropdown");
    ASSERT_TRUE(kxtest::DropOn(localList().CurrentView(), *kxtest::RowsData(remoteRows(), "remote")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    expectDownloaded("dropdown");

    showLocal("syncdown");
    TWorkList Downloads;
    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        D.findChild<QRadioButton*>("rbDownload")->click();
        D.findChild<QPushButton*>("bSync")->click();
        Downloads = static_cast<TfrmSync&>(D).Downloads;
    });
    Trigger(Win, "acSynchronize");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Runner->PendingAnswers() == 0; })) << dumpPane();
    EXPECT_EQ(Downloads.size(), 4u) << "the three names and the decoy";
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(local("syncdown/a")); })) << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(local("syncdown/a|1|2.bin")), ServerBar);
    EXPECT_EQ(ReadFileBytes(local("syncdown/in blank ")), ServerBlanks);
    EXPECT_EQ(ReadFileBytes(local("syncdown/ both ends ")), ServerBoth);
    EXPECT_EQ(ReadFileBytes(local("syncdown/a")), "server decoy");
}

TEST_P(MainRoadsNamesFtpTest, UploadedBySelectionByDropsAndBySynchronisation)
{
    TfrmMain& Win = W();
    showLocal("up");
    int Refused = 0; // a refused upload stays in the queue, and goes again with the next ones
    const auto UploadInto = [&](const std::string& Folder, const std::function<void()>& Start) {
        SCOPED_TRACE(Folder);
        ASSERT_TRUE(showRemote(remote(Folder)));
        const std::size_t Calls = Env.Prompt->Calls().size();
        Env.Prompt->AnswerMessageBox(IDOK);
        Start();
        expectRefusalTold(Calls);
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return bothEndsDone(Folder); })) << dumpPane();
        Refused += BothEndsHeld.empty();
        ASSERT_TRUE(waitQueueIdle(Refused)) << dumpPane();
        expectUploaded(Folder);
    };
    UploadInto("upsel", [&] {
        ASSERT_TRUE(kxtest::SelectRows(localList(), Names));
        Trigger(Win, "acLocalUpload");
    });
    UploadInto("updrop", [&] {
        std::vector<const TScanItem*> Rows;
        for (const QString& Name : Names)
            Rows.push_back(&localList().Row(kxtest::RowOf(localList(), Name)));
        const TWorkList Items = WorkListOf(localList().RowsFolder(), Rows, false);
        ASSERT_TRUE(kxtest::DropOn(remoteList().CurrentView(), *kxtest::RowsData(Items, "local")));
    });
    UploadInto("upfiles", [&] {
        ASSERT_TRUE(kxtest::DropOn(
            remoteList().CurrentView(),
            *kxtest::FilesData({local("up/a|1|2.bin"), local("up/ both ends "), local("up/line\nfeed")})));
    });

    // The synchronisation shows the line feed's row as one that cannot go.
    ASSERT_TRUE(showRemote(remote("upsync")));
    QStringList Info;
    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        D.findChild<QRadioButton*>("rbUpload")->click();
        TSyncListModel& Model = D.findChild<TSyncListView*>("CompareList")->Model();
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            Info << Model.index(Row, scLocal).data().toString() + "|" +
                        Model.index(Row, scInfo).data().toString();
        D.findChild<QPushButton*>("bSync")->click();
    });
    Trigger(Win, "acSynchronize");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Runner->PendingAnswers() == 0; })) << dumpPane();
    EXPECT_THAT(Info, Contains(QString("line\nfeed|Name cannot be transferred")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(disk("upsync/a")); })) << dumpPane();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return bothEndsDone("upsync"); })) << dumpPane();
    ASSERT_TRUE(waitQueueIdle(Refused + BothEndsHeld.empty())) << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk("upsync/a|1|2.bin")), LocalBar);
    expectBothEnds("upsync");
    EXPECT_EQ(ReadFileBytes(disk("upsync/a")), "local decoy");
    EXPECT_EQ(ReadFileBytes(disk("upsync/line")), "local decoy");
    EXPECT_FALSE(Exists(disk("upsync/line\nfeed")));
}

// A name that is not valid UTF-8 is shown with a replacement character, but
// the server is asked for its bytes, and the local copy keeps them; the copy
// goes back up under the same bytes.
TEST_P(MainRoadsFtpTest, ANameThatIsNotUtf8IsFetchedAndSentAsItsBytes)
{
    const std::string Name = "caf\xe9 \xfe.bin";
    serverFolder("raw");
    serverFolder("back");
    serverFile("raw/" + Name, PatternBytes(5000));
    if (!server().lists(remote("raw"), Name))
        GTEST_SKIP() << "the server does not list names that are not UTF-8 as their bytes";
    openConnected([](TOptions& O) { O.TransferType = ttAuto; });
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("raw")));
    const QString Shown = QString::fromUtf8("caf\uFFFD \uFFFD.bin");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), Shown) >= 0; }))
        << dumpPane();
    ASSERT_TRUE(selectRemote({Shown}));
    Trigger(Win, "acRemoteDownload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(local(Name)), PatternBytes(5000)) << dumpPane();
    EXPECT_FALSE(Exists(local("caf\xef\xbf\xbd \xef\xbf\xbd.bin"))) << "no file under the shown name";

    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().Refresh(); }));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {Shown}));
    ASSERT_TRUE(showRemote(remote("back")));
    Trigger(Win, "acLocalUpload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(disk("back/" + Name)); })) << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk("back/" + Name)), PatternBytes(5000));
}

// A folder whose name is not valid UTF-8 is entered by a double click, and
// everything done in it names the server's bytes: its listing, a download,
// an upload into it, a rename and a delete in it, and the download of the
// whole folder, which walks it.
TEST_P(MainRoadsFtpTest, AFolderThatIsNotUtf8IsEnteredAndWorkedIn)
{
    const std::string Folder = "d\xe9p\xf4t";
    const std::string Inside = "rawdir/" + Folder;
    serverFolder("rawdir");
    // By their bytes: a QString path could not name them.
    for (const std::string& Made : {Inside, Inside + "/sub"}) {
        ASSERT_EQ(::mkdir(disk(Made).c_str(), 0777), 0);
        ASSERT_EQ(::chmod(disk(Made).c_str(), 0777), 0);
    }
    serverFile(Inside + "/in.bin", PatternBytes(3000));
    serverFile(Inside + "/gone.bin", "gone");
    serverFile(Inside + "/sub/deep.bin", PatternBytes(3001));
    if (!server().lists(remote("rawdir"), Folder))
        GTEST_SKIP() << "the server does not list names that are not UTF-8 as their bytes";
    localFile("up.bin", PatternBytes(3002));
    openConnected([](TOptions& O) { O.TransferType = ttAuto; });
    TfrmMain& Win = W();
    ASSERT_TRUE(showRemote(remote("rawdir")));
    const QString Shown = QString::fromUtf8("d\uFFFDp\uFFFDt");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), Shown) >= 0; }))
        << dumpPane();

    ASSERT_TRUE(openRow(remoteList(), Shown));
    const std::string Here = remote(Inside) + "/";
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return PathBytes(remoteList().RowsFolder()) == Here && kxtest::RowOf(remoteList(), "in.bin") >= 0;
    })) << dumpPane();
    EXPECT_EQ(Win.Session->RemoteDir(), Here);
    EXPECT_EQ(Win.findChild<QLabel*>("pRemoteStatus")->text(), PathDisplay(PathText(Here)));

    ASSERT_TRUE(selectRemote({"in.bin"}));
    Trigger(Win, "acRemoteDownload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() > 0; }));
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(local("in.bin")), PatternBytes(3000)) << dumpPane();

    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().Refresh(); }));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {"up.bin"}));
    Trigger(Win, "acLocalUpload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(disk(Inside + "/up.bin")); })) << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk(Inside + "/up.bin")), PatternBytes(3002));

    refreshRemote();
    ASSERT_TRUE(selectRemote({"in.bin"}));
    Env.Prompt->AnswerInput(true, "renamed.bin");
    Trigger(Win, "acRemoteRename");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), "renamed.bin") >= 0; }))
        << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk(Inside + "/renamed.bin")), PatternBytes(3000));

    ASSERT_TRUE(selectRemote({"gone.bin"}));
    Env.Prompt->AnswerMessageBox(IDYES);
    Trigger(Win, "acRemoteDelete");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Exists(disk(Inside + "/gone.bin")); })) << dumpPane();

    ASSERT_TRUE(showRemote(remote("rawdir")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(remoteList(), Shown) >= 0; }));
    ASSERT_TRUE(selectRemote({Shown}));
    Trigger(Win, "acRemoteDownload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(local(Folder + "/sub/deep.bin")); }))
        << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(local(Folder + "/renamed.bin")), PatternBytes(3000));
    EXPECT_EQ(ReadFileBytes(local(Folder + "/up.bin")), PatternBytes(3002));
    EXPECT_EQ(ReadFileBytes(local(Folder + "/sub/deep.bin")), PatternBytes(3001));

    // The local copy goes back up whole, and is entered the same way.
    serverFolder("rawback");
    ASSERT_TRUE(showRemote(remote("rawback")));
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { localList().Refresh(); }));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {Shown}));
    Trigger(Win, "acLocalUpload");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(disk("rawback/" + Folder + "/sub/deep.bin")); }))
        << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk("rawback/" + Folder + "/sub/deep.bin")), PatternBytes(3001));
    EXPECT_EQ(ReadFileBytes(disk("rawback/" + Folder + "/up.bin")), PatternBytes(3002));
    ASSERT_TRUE(kxtest::Rescanned(localList(), [&] { ASSERT_TRUE(openRow(localList(), Shown)); }));
    EXPECT_EQ(PathBytes(localList().RowsFolder()), local(Folder));
    EXPECT_GE(kxtest::RowOf(localList(), "renamed.bin"), 0);
}

// A file manager's drop of local files whose names are not UTF-8: the server
// gets exactly those files under exactly those names' bytes.
TEST_P(MainRoadsFtpTest, DroppedLocalFilesThatAreNotUtf8ArriveAsTheirBytes)
{
    const std::string Name = "caf\xe9 \xfe.bin";
    localFile(Name, PatternBytes(4003));
    localFile("caf\xef\xbf\xbd \xef\xbf\xbd.bin", "decoy under the shown name");
    serverFolder("rawdrop");
    serverFile("rawdrop/probe\xe9", "");
    if (!server().lists(remote("rawdrop"), "probe\xe9"))
        GTEST_SKIP() << "the server does not take names that are not UTF-8 as their bytes";
    openConnected([](TOptions& O) { O.TransferType = ttAuto; });
    ASSERT_TRUE(showRemote(remote("rawdrop")));
    ASSERT_TRUE(kxtest::DropOn(remoteList().CurrentView(), *kxtest::FilesData({local(Name)})));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Exists(disk("rawdrop/" + Name)); })) << dumpPane();
    ASSERT_TRUE(waitQueueIdle()) << dumpPane();
    EXPECT_EQ(ReadFileBytes(disk("rawdrop/" + Name)), PatternBytes(4003));
    EXPECT_FALSE(Exists(disk("rawdrop/caf\xef\xbf\xbd \xef\xbf\xbd.bin")));
}

KX_INSTANTIATE_REAL_SERVERS(MainRoadsFtpTest);
KX_INSTANTIATE_REAL_SERVERS(MainRoadsNamesFtpTest);

} // namespace

// A second connection asked for while the first is still under way, through
// the real window and each way the user has: the quick connect bar, the
// "Connect to" dialog, the site manager's Connect and a bookmark. The first
// server takes the connection and never says a word. The question runs a real
// event loop while it is open, as a message box does. Agreeing ends the first
// attempt; afterwards the caption, the remote header, the list and a download
// all belong to the second server (a real one). Declining leaves the first
// attempt and the session's login as they were.
#include "DialogSteps.h"
#include "mainqueue_helpers.h"
#include "engine/KU_Utilities.h"
#include "support/LoopbackSocket.h"
#include "support/TestFiles.h"
#include "ui/widgets/KU_BoundedSpin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using kxtest::AddStoreRecord;
using kxtest::Child;
using kxtest::Click;
using kxtest::MainWindowEnv;

namespace {

const char* const StillConnected = "You are still connected to a server. Disconnect?";

// Answers from the script, after running the event loop for a while as an
// open message box does: the first attempt goes on meanwhile.
class TNestedLoopPrompt : public IPromptService
{
public:
    explicit TNestedLoopPrompt(std::shared_ptr<TScriptedPrompt> Script) : FScript(std::move(Script)) {}

    int MessageBox(const std::string& Text, const std::string& Caption, unsigned Flags) override
    {
        QEventLoop Loop;
        QTimer::singleShot(300, &Loop, &QEventLoop::quit);
        Loop.exec();
        return FScript->MessageBox(Text, Caption, Flags);
    }
    bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value,
                    bool Masked) override
    {
        return FScript->InputQuery(Caption, Prompt, Value, Masked);
    }
    bool PromptForFile(TFileDialog& Dialog) override { return FScript->PromptForFile(Dialog); }
    bool PromptForFolder(const std::string& Title, std::string& Folder) override
    {
        return FScript->PromptForFolder(Title, Folder);
    }

private:
    std::shared_ptr<TScriptedPrompt> FScript;
};

class MainConnectFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!server().hasLocalDir())
            GTEST_SKIP() << "the server's folder is not on this disk: set KESTRIX_TEST_FTP_DIR";
        SetPromptService(std::make_shared<TNestedLoopPrompt>(Env.Prompt));
        // Nothing times out while the test runs: the first attempt would hang
        // for good.
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.NumRetry = 1;
            O.ConnTimeout = 120;
        });
        ASSERT_TRUE(Silent.valid());
        // By its name, so that the two servers differ in the caption too.
        SilentId = AddStoreRecord("Silent", 0, "localhost", SilentPort(), "x", "y")->Site.Id;
        ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("same.txt"), Content));
    }

    TfrmMain& W() { return *Env.Window; }
    TVirtualFileListView& RemoteList() { return *W().findChild<TVirtualFileListView*>("RemoteList"); }
    TFileListView& LocalList() { return *W().findChild<TFileListView*>("LocalList"); }
    std::string Port() { return std::to_string(server().port()); }

    TFtpSiteInfo* AddSecondSite()
    {
        TFtpSiteInfo* Site = AddStoreRecord("Second", 0, server().host(), server().port(), server().user(),
                                            server().password());
        Site->Detail.RemoteDir = server().remoteDir();
        return Site;
    }

    // The window with the local list in the test's folder, connecting to
    // the silent server.
    TfrmMain& OpenAndConnectToSilent()
    {
        TfrmMain& Win = Env.Open();
        Win.show();
        EXPECT_TRUE(kxtest::Rescanned(LocalList(), [&] { LocalList().SetDirectory(Target.path()); }));
        Win.ConnectToSite(SilentId, "");
        return Win;
    }

    bool WaitConnectingToSilent()
    {
        return MainWindowEnv::WaitFor(
            [this] { return W().Session->State() == ssConnecting && kxtest::WaitReadable(Silent.get(), 0); });
    }

    // The quick connect bar starts in "/", the others in the test's folder.
    void ShowTestFolder()
    {
        if (W().Session->RemoteDir() != IncludeTrailingChar(server().remoteDir(), '/'))
            W().Session->ChangeDir(server().remoteDir(), true);
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return kxtest::RowOf(RemoteList(), "same.txt") >= 0; }))
            << Env.PaneDump();
    }

    // The window, the list and a download agree on the second server.
    void ExpectSecondServer()
    {
        TfrmMain& Win = W();
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.Session->LoggedIn() && !Win.Session->Busy(); }))
            << Env.PaneDump();
        ShowTestFolder();
        EXPECT_EQ(Win.Session->Login().Host, server().host());
        EXPECT_EQ(Win.Session->Login().Port, Port());
        EXPECT_EQ(Win.windowTitle().toStdString(), std::string(AppFolderName) + " @ " + server().host());
        const std::string Header = Win.findChild<QLabel*>("pRemoteHeader")->text().toStdString();
        EXPECT_TRUE(Header.ends_with("(" + server().host() + ")")) << Header;

        ASSERT_TRUE(kxtest::SelectRows(RemoteList(), {"same.txt"}));
        kxtest::Trigger(Win, "acRemoteDownload");
        const std::string Local = Target.path().toStdString() + "/same.txt";
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
            return Win.QueueManager->Queue().Count() == 0 && Win.QueueManager->LiveWorkers() == 0 &&
                   QFile::exists(QString::fromStdString(Local));
        })) << Env.PaneDump();
        EXPECT_EQ(kxtest::ReadFileBytes(Local), Content);

        EXPECT_EQ(Questions(), 1) << Env.PaneDump();
        EXPECT_EQ(Env.Prompt->PendingAnswers(), 0u);
    }

    int Questions() const
    {
        int N = 0;
        for (const TPromptCall& Call : Env.Prompt->Calls())
            N += Call.Text == StillConnected;
        return N;
    }

    void TypeSecondIntoTheBar()
    {
        TfrmMain& Win = W();
        Win.findChild<QLineEdit*>("eQCAddress")->setText(QString::fromStdString(server().host()));
        Win.findChild<QLineEdit*>("eQCUser")->setText(QString::fromStdString(server().user()));
        Win.findChild<QLineEdit*>("eQCPass")->setText(QString::fromStdString(server().password()));
        Win.findChild<QLineEdit*>("eQCPort")->setText(QString::fromStdString(Port()));
    }

    // Connects to the second server as the stored site SiteId, or through
    // the quick connect bar (0), agreeing to end a session that runs; true
    // once the chain after its login has ended.
    bool ConnectSecond(int32_t SiteId)
    {
        TfrmMain& Win = W();
        if (Win.Session->State() != ssIdle)
            Env.Prompt->AnswerMessageBox(IDOK);
        if (SiteId != 0) {
            Win.ConnectToSite(SiteId, "");
        } else {
            TypeSecondIntoTheBar();
            Win.findChild<QPushButton*>("bQCConnect")->click();
        }
        return MainWindowEnv::WaitFor([&] { return Win.Session->LoggedIn() && !Win.Session->Busy(); });
    }

    // Listens and never accepts: the system completes the connection, and
    // nobody ever answers on it. Readable once a connection waits.
    kxtest::Fd Silent = kxtest::ListenOn("127.0.0.1", 0);
    int SilentPort() const { return kxtest::LocalPort(Silent.get()); }
    int32_t SilentId = 0;
    QTemporaryDir Target;
    const std::string Content = "from the second server\n";
};

} // namespace

TEST_P(MainConnectFtpTest, TheQuickConnectBar)
{
    TfrmMain& Win = OpenAndConnectToSilent();
    ASSERT_TRUE(WaitConnectingToSilent());
    TypeSecondIntoTheBar();
    Env.Prompt->AnswerMessageBox(IDOK);
    Win.findChild<QPushButton*>("bQCConnect")->click();
    ExpectSecondServer();
}

// The first connect is posted and starts while the dialog is open: the user
// clicked a site and then "Connect to" at once.
TEST_P(MainConnectFtpTest, TheConnectToDialog)
{
    OpenAndConnectToSilent();
    Env.Runner->Answer("frmConnectTo", [this](QDialog& D) {
        ASSERT_TRUE(WaitConnectingToSilent());
        auto* Host = Child<QComboBox>(D, "cbHost");
        Host->lineEdit()->selectAll();
        QTest::keyClicks(Host->lineEdit(), QString::fromStdString(server().host()));
        Child<TBoundedSpinBox>(D, "ePort")->SetValue(server().port());
        if (Child<QCheckBox>(D, "ckAnonymous")->isChecked())
            Child<QCheckBox>(D, "ckAnonymous")->click();
        Child<QLineEdit>(D, "eUsername")->setText(QString::fromStdString(server().user()));
        Child<QLineEdit>(D, "ePassword")->setText(QString::fromStdString(server().password()));
        Child<QLineEdit>(D, "eRemoteDir")->setText(QString::fromStdString(server().remoteDir()));
        Click(D, "bOk");
    });
    Env.Prompt->AnswerMessageBox(IDOK);
    kxtest::Trigger(W(), "acConnectTo");
    EXPECT_EQ(Env.Runner->Shown(), QStringList{"frmConnectTo"});
    ExpectSecondServer();
}

TEST_P(MainConnectFtpTest, TheSiteManagersConnect)
{
    AddSecondSite();
    OpenAndConnectToSilent();
    ASSERT_TRUE(WaitConnectingToSilent());
    Env.Runner->Answer("frmSiteManager", [](QDialog& D) {
        auto* Tree = Child<QTreeWidget>(D, "tvSites");
        const QList<QTreeWidgetItem*> Found = Tree->findItems("Second", Qt::MatchRecursive);
        ASSERT_EQ(Found.size(), 1);
        Tree->setCurrentItem(Found[0]);
        Click(D, "bConnect");
    });
    Env.Prompt->AnswerMessageBox(IDOK);
    kxtest::Trigger(W(), "acFileSiteManager");
    ExpectSecondServer();
    EXPECT_EQ(W().Session->Login().SiteTag.Name, "Second");
}

// A bookmark of a server that is no stored site.
TEST_P(MainConnectFtpTest, ABookmark)
{
    TBookmarkList Marks;
    auto Mark = std::make_unique<TFtpBookmarkItem>();
    Mark->Id = 1;
    Mark->Name = "Second folder";
    Mark->Host = server().host();
    Mark->Port = server().port();
    Mark->User = server().user();
    Mark->Password = server().password();
    Mark->Directory = server().remoteDir();
    Marks.push_back(std::move(Mark));
    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, Marks));
    OpenAndConnectToSilent();
    ASSERT_TRUE(WaitConnectingToSilent());
    QAction* Item = nullptr;
    for (QAction* A : W().findChild<QMenu*>("mnBookmarksMenu")->actions())
        if (A->text() == "Second folder")
            Item = A;
    ASSERT_NE(Item, nullptr);
    Env.Prompt->AnswerMessageBox(IDOK);
    Item->trigger();
    ExpectSecondServer();
    EXPECT_EQ(W().Session->Login().SiteTag.Id, 0);
}

// No: the first attempt goes on with its own login, and the question comes
// again at the next try.
TEST_P(MainConnectFtpTest, DecliningLeavesTheFirstAttemptAlone)
{
    TfrmMain& Win = OpenAndConnectToSilent();
    ASSERT_TRUE(WaitConnectingToSilent());
    TypeSecondIntoTheBar();
    Env.Prompt->AnswerMessageBox(IDCANCEL);
    Win.findChild<QPushButton*>("bQCConnect")->click();
    EXPECT_EQ(Questions(), 1);
    QTest::qWait(200);
    EXPECT_EQ(Win.Session->State(), ssConnecting);
    EXPECT_EQ(Win.Session->Login().Host, "localhost");
    EXPECT_EQ(Win.Session->Login().Port, std::to_string(SilentPort()));
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, SilentId);
    EXPECT_EQ(Win.windowTitle().toStdString(), std::string(AppFolderName));

    Env.Prompt->AnswerMessageBox(IDOK);
    Win.findChild<QPushButton*>("bQCConnect")->click();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.Session->LoggedIn(); })) << Env.PaneDump();
    EXPECT_EQ(Questions(), 2);
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, 0);
    EXPECT_EQ(Win.windowTitle().toStdString(), std::string(AppFolderName) + " @ " + server().host());
}

// OK in Options while connected, the options in active mode: a passive
// site's own mode stays its session's and goes with every new transfer; a
// quick connection follows the options.
TEST_P(MainConnectFtpTest, OptionsOkKeepsASitesOwnPassiveMode)
{
    struct TCase
    {
        const char* Name;
        bool ViaSite;     // a stored passive site, else the quick connect bar
        bool TickPassive; // ticked in the dialog before OK
    };
    const TCase Cases[] = {
        {"a passive site, options untouched", true, false},
        {"a quick connection, passive ticked", false, true},
    };
    MainWindowEnv::StoreOptions([](TOptions& O) { O.PassiveMode = 0; });
    const int32_t SiteId = AddSecondSite()->Site.Id; // stored passive
    TfrmMain& Win = Env.Open();
    Win.show();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(ConnectSecond(C.ViaSite ? SiteId : 0)) << Env.PaneDump();
        EXPECT_EQ(Win.Session->Login().Passive, C.ViaSite);
        ShowTestFolder();

        Env.Runner->Answer("frmOptions", [&](QDialog& D) {
            Child<QCheckBox>(D, "ckPasv")->setChecked(C.TickPassive);
            Click(D, "bOk");
        });
        kxtest::Trigger(Win, "acOption");
        EXPECT_EQ(Options.PassiveMode, C.TickPassive ? 1 : 0);
        EXPECT_TRUE(Win.Session->Login().Passive);

        Win.QueueManager->Clear();
        ASSERT_TRUE(kxtest::SelectRows(RemoteList(), {"same.txt"}));
        kxtest::Trigger(Win, "acRemoteAddQueue");
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() == 1; }));
        EXPECT_TRUE(Win.QueueManager->Queue()[0]->Info.Passive);
        EXPECT_EQ(Win.QueueManager->Queue()[0]->Info.Host, server().host());
    }
    Win.QueueManager->Clear();
}

// OK in Options while connected leaves a site's own connection values to
// the site; a connection that follows the options takes the new ones.
TEST_P(MainConnectFtpTest, OptionsOkKeepsASitesOwnConnectionValues)
{
    struct TCase
    {
        const char* Name;
        bool ViaSite; // a stored site with values of its own, else the quick connect bar
        int Timeout, Attempts, Delay;
    };
    const TCase Cases[] = {
        {"a quick connection", false, 60, 2, 5},
        {"a site with its own values", true, 17, 4, 9},
    };
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.ConnTimeout = 120;
        O.NumRetry = 1;
        O.RetryDelay = 3;
    });
    TFtpSiteInfo* Site = AddSecondSite();
    Site->UseOwnConnection = 1;
    Site->ConnTimeout = 17;
    Site->ConnRetry = 4;
    Site->ConnDelay = 9;
    const int32_t SiteId = Site->Site.Id;
    TfrmMain& Win = Env.Open();
    Win.show();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(ConnectSecond(C.ViaSite ? SiteId : 0)) << Env.PaneDump();
        Env.Runner->Answer("frmOptions", [](QDialog& D) {
            Child<TBoundedSpinBox>(D, "eTimeout")->SetValue(60);
            Child<TBoundedSpinBox>(D, "eAttempt")->SetValue(2);
            Child<TBoundedSpinBox>(D, "eDelay")->SetValue(5);
            Click(D, "bOk");
        });
        kxtest::Trigger(Win, "acOption");
        EXPECT_EQ(Win.Session->Login().Timeout, C.Timeout);
        EXPECT_EQ(Win.Session->Login().MaxAttempts, C.Attempts);
        EXPECT_EQ(Win.Session->Login().RetryDelay, C.Delay);
        kxtest::Trigger(Win, "acRemoteRefresh");
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Win.Session->Busy(); })) << Env.PaneDump();
        EXPECT_EQ(Win.Session->Client().Timeout, C.Timeout) << "the next request's time-out";
    }
}

// Ticking "Enable Passive mode" in Options while connected switches the
// open session's next listing at once, as it switches the queue's
// transfers; clearing it switches back.
TEST_P(MainConnectFtpTest, OptionsPassiveModeSwitchesTheNextListing)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.PassiveMode = 0; });
    TfrmMain& Win = Env.Open();
    Win.show();
    ASSERT_TRUE(ConnectSecond(0)) << Env.PaneDump();
    // The data command that went out before each LIST, in order.
    const auto ListingModes = [this] {
        std::vector<std::string> Modes;
        std::string Mode;
        for (const std::string& Line : Env.PaneTexts()) {
            if (Line == ">\t PASV")
                Mode = "PASV";
            else if (Line.rfind(">\t PORT ", 0) == 0)
                Mode = "PORT";
            else if (Line.rfind(">\t LIST", 0) == 0)
                Modes.push_back(Mode);
        }
        return Modes;
    };
    const auto ModeOfLastListing = [&] { return ListingModes().empty() ? "" : ListingModes().back(); };
    EXPECT_EQ(ModeOfLastListing(), "PORT") << Env.PaneDump();
    for (const bool Tick : {true, false}) {
        SCOPED_TRACE(Tick ? "ticked" : "cleared");
        Env.Runner->Answer("frmOptions", [&](QDialog& D) {
            Child<QCheckBox>(D, "ckPasv")->setChecked(Tick);
            Click(D, "bOk");
        });
        kxtest::Trigger(Win, "acOption");
        const size_t Listings = ListingModes().size();
        kxtest::Trigger(Win, "acRemoteRefresh");
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
            return ListingModes().size() > Listings && !Win.Session->Busy();
        })) << Env.PaneDump();
        EXPECT_EQ(ModeOfLastListing(), Tick ? "PASV" : "PORT") << Env.PaneDump();
    }
}

// A bookmark goes through the one way of connecting: a bookmark that names
// no host is refused before anything is asked, and the running connection
// stays.
TEST_P(MainConnectFtpTest, ABookmarkWithoutAHostAsksNothingAndKeepsTheConnection)
{
    TBookmarkList Marks;
    auto Mark = std::make_unique<TFtpBookmarkItem>();
    Mark->Id = 1;
    Mark->Name = "Nowhere";
    Mark->User = "u";
    Mark->Directory = "/pub";
    Marks.push_back(std::move(Mark));
    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, Marks));
    TfrmMain& Win = OpenAndConnectToSilent();
    ASSERT_TRUE(WaitConnectingToSilent());
    QAction* Item = nullptr;
    for (QAction* A : Win.findChild<QMenu*>("mnBookmarksMenu")->actions())
        if (A->text() == "Nowhere")
            Item = A;
    ASSERT_NE(Item, nullptr);
    Env.Prompt->AnswerMessageBox(IDOK); // "Please enter a host!"
    Item->trigger();
    EXPECT_EQ(Questions(), 0);
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Please enter a host!");
    EXPECT_EQ(Win.Session->State(), ssConnecting);
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, SilentId);
}

KX_INSTANTIATE_REAL_SERVERS(MainConnectFtpTest);

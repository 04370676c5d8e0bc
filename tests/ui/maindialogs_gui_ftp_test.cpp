// The main window's connecting dialogs against pyftpdlib on loopback, through
// the real window: the site manager's "Connect", the quick connect dialog
// with a stored host and with a new one (the session's statistics go to the
// stored site by id), the Bookmarks menu with a remote bookmark, and the
// password prompt of a site that stores none.
#include "mainwindow_harness.h"

#include "DialogSteps.h"
#include "engine/KU_Utilities.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/widgets/KU_BoundedSpin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

using kxtest::AddStoreRecord;
using kxtest::Child;
using kxtest::Click;
using kxtest::MainWindowEnv;

namespace {

class MainDialogsFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.NumRetry = 1;
            O.ConnTimeout = 20;
        });
    }

    TfrmMain& Open()
    {
        TfrmMain& Win = Env.Open();
        Win.show();
        return Win;
    }
    TfrmMain& W() { return *Env.Window; }
    QAction* Action(const char* Name) { return W().findChild<QAction*>(Name); }
    QMenu* Menu(const char* Name) { return W().findChild<QMenu*>(Name); }
    std::string Header() { return W().findChild<QLabel*>("pRemoteHeader")->text().toStdString(); }

    void Run(const char* Name)
    {
        W().ActionList1->UpdateActions();
        ASSERT_TRUE(Action(Name)->isEnabled()) << Name;
        Action(Name)->trigger();
    }

    TFtpSiteInfo* AddServerSite(const std::string& Name, const std::string& Host, const std::string& Password)
    {
        TFtpSiteInfo* Site = AddStoreRecord(Name, 0, Host, server().port(), server().user(), Password);
        Site->Detail.RemoteDir = server().remoteDir();
        return Site;
    }

    int Count(const std::string& Line)
    {
        const auto Texts = Env.PaneTexts();
        return static_cast<int>(std::count(Texts.begin(), Texts.end(), Line));
    }
    // Waits until the pane holds the line N times.
    bool WaitForLine(const std::string& Line, int N = 1)
    {
        return MainWindowEnv::WaitFor([&] { return Count(Line) >= N; });
    }
    // Waits for the session to have listed Folder and for the list to show it.
    bool WaitForFolder(const std::string& Folder)
    {
        auto* List = W().findChild<TVirtualFileListView*>("RemoteList");
        return MainWindowEnv::WaitFor([&] {
            return W().Session->RemoteDir() == Folder && !W().Session->Busy() &&
                   List->GetDirectory().toStdString() == Folder;
        });
    }

    // The menu's last item with that caption.
    static QAction* Item(QMenu* M, const QString& Caption)
    {
        const QList<QAction*> Items = M->actions();
        for (auto It = Items.rbegin(); It != Items.rend(); ++It)
            if ((*It)->text() == Caption)
                return *It;
        ADD_FAILURE() << "no item " << Caption.toStdString();
        return nullptr;
    }
    static std::vector<std::string> Captions(const QMenu* M)
    {
        std::vector<std::string> Out;
        for (const QAction* A : M->actions())
            if (!A->isSeparator())
                Out.push_back(A->text().toStdString());
        return Out;
    }
    static void TypeHost(QWidget& D, const std::string& Host)
    {
        auto* Box = Child<QComboBox>(D, "cbHost");
        Box->lineEdit()->selectAll();
        QTest::keyClicks(Box->lineEdit(), QString::fromStdString(Host));
    }

    const std::string Listed = "~\t Directory listing received.";
};

} // namespace

TEST_P(MainDialogsFtpTest, SiteManagerConnectCreditsTheChosenSiteById)
{
    const int32_t DecoyId = AddStoreRecord("Decoy", 0, "decoy.invalid", 21, "x", "y")->Site.Id;
    const int32_t Id = AddServerSite("Server", server().host(), server().password())->Site.Id;
    TfrmMain& Win = Open();
    Env.Runner->Answer("frmSiteManager", [](QDialog& D) {
        auto* Tree = Child<QTreeWidget>(D, "tvSites");
        const QList<QTreeWidgetItem*> Found = Tree->findItems("Server", Qt::MatchRecursive);
        ASSERT_EQ(Found.size(), 1);
        Tree->setCurrentItem(Found[0]);
        Found[0]->setText(0, "Renamed");
        Click(D, "bConnect");
    });
    Run("acFileSiteManager");
    ASSERT_TRUE(WaitForLine(Listed)) << ::testing::PrintToString(Env.PaneTexts());
    // The store was written back with new records: the site is found by id.
    const TFtpSiteInfo* Site = SiteManager->FindById(Id);
    ASSERT_NE(Site, nullptr);
    EXPECT_EQ(Site->Site.Name, "Renamed");
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, Id);
    EXPECT_EQ(Site->Attempts, 1);
    EXPECT_EQ(Site->Connections, 1);
    EXPECT_GT(Site->LastConnected, 0);
    EXPECT_EQ(SiteManager->FindById(DecoyId)->Attempts, 0);
    EXPECT_EQ(Captions(Menu("ConnectMenu")), (std::vector<std::string>{"Decoy", "Renamed"}));
    EXPECT_EQ(Header(), "Renamed (" + server().host() + ")");
    EXPECT_TRUE(Env.Prompt->Calls().empty());
}

// A host stored as "LocalHost" and typed as "localhost": the stored site is
// updated in place and the connection is credited to it.
TEST_P(MainDialogsFtpTest, QuickConnectToAStoredHostInAnotherCase)
{
    TFtpSiteInfo* Stored = AddServerSite("Mine", "LocalHost", "stale");
    const int32_t Id = Stored->Site.Id;
    Stored->DownloadCount = 5;
    TfrmMain& Win = Open();
    Env.Runner->Answer("frmConnectTo", [this](QDialog& D) {
        TypeHost(D, "localhost");
        EXPECT_EQ(Child<QLineEdit>(D, "eUsername")->text().toStdString(), server().user());
        EXPECT_EQ(Child<QLineEdit>(D, "ePassword")->text(), "stale");
        Child<QLineEdit>(D, "ePassword")->setText(QString::fromStdString(server().password()));
        Click(D, "bOk");
    });
    Run("acConnectTo");
    ASSERT_TRUE(WaitForLine(Listed)) << ::testing::PrintToString(Env.PaneTexts());
    ASSERT_EQ(SiteManager->Count(), 1);
    const TFtpSiteInfo* Site = SiteManager->FindById(Id);
    ASSERT_NE(Site, nullptr);
    EXPECT_EQ(Site->Site.Name, "Mine");
    EXPECT_EQ(Site->Detail.Host, "localhost");
    EXPECT_EQ(Site->Detail.Password, server().password());
    EXPECT_EQ(Site->DownloadCount, 5);
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, Id);
    EXPECT_EQ(Site->Attempts, 1);
    EXPECT_EQ(Site->Connections, 1);
    EXPECT_EQ(Header(), "Mine (localhost)");
    EXPECT_EQ(Captions(Menu("ConnectMenu")), std::vector<std::string>{"Mine"});
}

// An unknown host becomes a new site with a fresh id; the session belongs to
// it. Its password, not to be saved, reaches only the session; the local list
// goes to the dialog's local folder. A second quick connect asks before it
// drops the connection.
TEST_P(MainDialogsFtpTest, QuickConnectToANewHostCreditsTheNewSite)
{
    const int32_t OtherId = AddStoreRecord("Other", 0, "other.invalid", 21, "x", "y")->Site.Id;
    const std::string LocalDir = QDir::currentPath().toStdString();
    TfrmMain& Win = Open();
    auto Answer = [&](bool First) {
        Env.Runner->Answer("frmConnectTo", [this, LocalDir, First](QDialog& D) {
            TypeHost(D, server().host());
            if (First) {
                Child<QCheckBox>(D, "ckAnonymous")->click();
                Child<QLineEdit>(D, "eUsername")->setText(QString::fromStdString(server().user()));
                Child<QLineEdit>(D, "ePassword")->setText(QString::fromStdString(server().password()));
                Child<QCheckBox>(D, "ckSavePassword")->setChecked(false);
                Child<TBoundedSpinBox>(D, "ePort")->SetValue(server().port());
                Child<QLineEdit>(D, "eRemoteDir")->setText(QString::fromStdString(server().remoteDir()));
                Child<QLineEdit>(D, "eLocalDir")->setText(QString::fromStdString(LocalDir));
            } else {
                // The site stored the first time is found again by its host.
                EXPECT_EQ(Child<QLineEdit>(D, "eUsername")->text().toStdString(), server().user());
                EXPECT_EQ(Child<QLineEdit>(D, "ePassword")->text(), "");
                Child<QLineEdit>(D, "ePassword")->setText(QString::fromStdString(server().password()));
            }
            Click(D, "bOk");
        });
    };
    Answer(true);
    Win.ActionList1->UpdateActions();
    W().findChild<QToolButton*>("tbConnect")->click(); // the Connect button's own part, not its menu
    ASSERT_TRUE(WaitForLine(Listed)) << ::testing::PrintToString(Env.PaneTexts());
    ASSERT_EQ(SiteManager->Count(), 2);
    const int32_t Id = SiteManager->Sites[1]->Site.Id;
    EXPECT_NE(Id, 0);
    EXPECT_NE(Id, OtherId);
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, Id);
    const TFtpSiteInfo* Site = SiteManager->FindById(Id);
    EXPECT_EQ(Site->Detail.Host, server().host());
    EXPECT_EQ(Site->Detail.Password, "");
    EXPECT_TRUE(Site->Detail.PromptPassword);
    EXPECT_EQ(Site->Attempts, 1);
    EXPECT_EQ(Site->Connections, 1);
    EXPECT_EQ(SiteManager->FindById(OtherId)->Attempts, 0);
    EXPECT_EQ(Header(), " (" + server().host() + ")");
    EXPECT_EQ(Captions(Menu("ConnectMenu")), (std::vector<std::string>{"Other", server().host()}));
    EXPECT_EQ(W().findChild<TFileListView*>("LocalList")->GetDirectory().toStdString(), LocalDir);

    // Still connected: Cancel at the question keeps the connection.
    Answer(false);
    Env.Prompt->AnswerMessageBox(IDCANCEL);
    Run("acConnectTo");
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "You are still connected to a server. Disconnect?");
    QTest::qWait(100);
    EXPECT_TRUE(Win.Session->LoggedIn());
    EXPECT_EQ(SiteManager->FindById(Id)->Attempts, 1);

    // OK: the connection is dropped and made again, to the same site.
    Answer(false);
    Env.Prompt->AnswerMessageBox(IDOK);
    Run("acConnectTo");
    ASSERT_TRUE(WaitForLine("~\t Disconnected."));
    ASSERT_TRUE(WaitForLine(Listed, 2)) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_EQ(SiteManager->Count(), 2);
    EXPECT_EQ(SiteManager->FindById(Id)->Attempts, 2);
    EXPECT_EQ(SiteManager->FindById(Id)->Connections, 2);
}

// A remote bookmark of the connected site: going to it changes the folder
// without a question; while disconnected it connects; it can be deleted.
TEST_P(MainDialogsFtpTest, RemoteBookmarkOfTheConnectedSite)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server().localPath("sub"))));
    const std::string Root = IncludeTrailingChar(server().remoteDir(), '/');
    const std::string Sub = Root + "sub/";
    const QString Mark = QString::fromStdString("Books - " + Sub);
    const int32_t Id = AddServerSite("Books", server().host(), server().password())->Site.Id;
    TfrmMain& Win = Open();
    Item(Menu("ConnectMenu"), "Books")->trigger();
    ASSERT_TRUE(WaitForFolder(Root));
    Win.Session->ChangeDir(Root + "sub", true);
    ASSERT_TRUE(WaitForFolder(Sub));

    W().findChild<TVirtualFileListView*>("RemoteList")->setFocus();
    Env.Runner->Answer("frmBookmark", [&](QDialog& D) {
        EXPECT_TRUE(Child<QRadioButton>(D, "rbRemote")->isChecked());
        EXPECT_EQ(Child<QLineEdit>(D, "eRemote")->text(), Mark);
        Click(D, "bOk");
    });
    Action("mnBookmarkDirectory")->trigger();
    QMenu* Marks = Menu("mnBookmarksMenu");
    ASSERT_EQ(Captions(Marks).back(), Mark.toStdString());
    ASSERT_EQ(Win.Bookmarks.size(), 1u);
    EXPECT_EQ(Win.Bookmarks[0]->IsLocal, 0);
    EXPECT_EQ(Win.Bookmarks[0]->Directory, Sub);
    EXPECT_EQ(Win.Bookmarks[0]->Password, server().password());

    // From another folder: CWD, no question.
    Win.Session->ChangeDir(Root, true);
    ASSERT_TRUE(WaitForFolder(Root));
    const int Cwds = Count(">\t CWD " + Sub);
    Item(Marks, Mark)->trigger();
    ASSERT_TRUE(WaitForFolder(Sub));
    EXPECT_EQ(Count(">\t CWD " + Sub), Cwds + 1);
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_EQ(Count("~\t Connecting to " + server().host() + ":" + std::to_string(server().port())), 1);

    // Disconnected: it connects to the site, starting in the folder.
    Run("acDisconnect");
    ASSERT_TRUE(WaitForLine("~\t Disconnected."));
    const int Listings = Count(Listed);
    Item(Marks, Mark)->trigger();
    ASSERT_TRUE(WaitForLine(Listed, Listings + 1)) << ::testing::PrintToString(Env.PaneTexts());
    ASSERT_TRUE(WaitForFolder(Sub));
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, Id);
    EXPECT_EQ(SiteManager->FindById(Id)->Connections, 2);
    EXPECT_TRUE(Env.Prompt->Calls().empty());

    Env.Runner->Answer("frmManageBookmarks", [](QDialog& D) {
        Child<QListWidget>(D, "lbBookmarks")->setCurrentRow(0);
        Click(D, "bDelete");
        Click(D, "bClose");
    });
    Action("mnEditBookmarks")->trigger();
    EXPECT_TRUE(Win.Bookmarks.empty());
    EXPECT_EQ(Captions(Marks).back(), "<Empty bookmarks>");
}

// A site that stores no password: the password dialog asks for it at every
// login, and a bookmark of that connection keeps none; nor does one of a
// connection to no stored site whose password was asked for.
TEST_P(MainDialogsFtpTest, APromptedPasswordNeverReachesABookmark)
{
    const std::string Root = IncludeTrailingChar(server().remoteDir(), '/');
    TFtpSiteInfo* Stored = AddServerSite("Ask", server().host(), "");
    Stored->Detail.PromptPassword = true;
    TfrmMain& Win = Open();
    auto AnswerPassword = [this] {
        Env.Runner->Answer("frmInputPassword", [this](QDialog& D) {
            EXPECT_EQ(D.windowTitle().toStdString(), server().user() + ": Password Required");
            EXPECT_EQ(Child<QLineEdit>(D, "ePassword")->echoMode(), QLineEdit::Password);
            Child<QLineEdit>(D, "ePassword")->setText(QString::fromStdString(server().password()));
            Click(D, "bOk");
        });
    };
    AnswerPassword();
    Item(Menu("ConnectMenu"), "Ask")->trigger();
    ASSERT_TRUE(WaitForFolder(Root)) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_EQ(Win.Session->Login().Password, server().password());

    Env.Runner->Answer("frmBookmark", [](QDialog& D) {
        Child<QRadioButton>(D, "rbRemote")->click();
        Click(D, "bOk");
    });
    Action("mnBookmarkDirectory")->trigger();
    ASSERT_EQ(Win.Bookmarks.size(), 1u);
    EXPECT_EQ(Win.Bookmarks[0]->IsLocal, 0);
    EXPECT_EQ(Win.Bookmarks[0]->Password, "");
    EXPECT_EQ(Win.Bookmarks[0]->User, server().user());

    // Going to it after a disconnection asks for the password again.
    Run("acDisconnect");
    ASSERT_TRUE(WaitForLine("~\t Disconnected."));
    AnswerPassword();
    Item(Menu("mnBookmarksMenu"), QString::fromStdString("Ask - " + Root))->trigger();
    ASSERT_TRUE(WaitForLine(Listed, 2)) << ::testing::PrintToString(Env.PaneTexts());

    // A connection that belongs to no stored site (the quick connect bar's):
    // the password typed at the prompt is not kept either, while one given
    // with the login is.
    for (const bool Prompted : {true, false}) {
        SCOPED_TRACE(Prompted ? "prompted" : "given");
        Run("acDisconnect");
        TFtpSiteInfo Quick;
        Quick.Detail.Host = server().host();
        Quick.Detail.Port = server().port();
        Quick.Detail.User = server().user();
        Quick.Detail.Password = Prompted ? "" : server().password();
        Quick.Detail.RemoteDir = Root;
        if (Prompted)
            AnswerPassword();
        const int Listings = Count(Listed);
        Win.ConnectQuick(Quick, true, 0);
        ASSERT_TRUE(WaitForLine(Listed, Listings + 1)) << ::testing::PrintToString(Env.PaneTexts());
        Env.Runner->Answer("frmBookmark", [](QDialog& D) {
            Child<QRadioButton>(D, "rbRemote")->click();
            Click(D, "bOk");
        });
        Action("mnBookmarkDirectory")->trigger();
        EXPECT_EQ(Win.Bookmarks.back()->Host, server().host());
        EXPECT_EQ(Win.Bookmarks.back()->Password, Prompted ? "" : server().password());
    }
    EXPECT_EQ(Env.Runner->Shown(), QStringList({"frmInputPassword", "frmBookmark", "frmInputPassword",
                                                "frmInputPassword", "frmBookmark", "frmBookmark"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, MainDialogsFtpTest, ::testing::Values(kxtest::FtpServerKind::PyFtpd),
                         kxtest::RealServerParamName);

// The main window connected to pyftpdlib and vsftpd on loopback, through the
// real window: the Connect menu, the log pane's lines with their kinds and
// colours, the site statistics by id, the password dialog, login retries with
// the idle count in the status bar, the remote folder tree, the remote pane's
// enabling, the session log, the window's panes at three sizes, and (with a
// scripted server) the path bar's count of a listing's bytes.
#include "mainwindow_harness.h"

#include "engine/KU_RemoteTree.h"
#include "ui/lists/KU_FileListView.h"
#include "rtl/SysUtils.h"
#include "support/FtpTestServer.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <set>

using kxtest::AddStoreRecord;
using kxtest::MainWindowEnv;
using kxtest::TPaneLine;

namespace {

// The colours of the display settings for the kinds (stored as 0x00BBGGRR).
const QColor InfoColor(0, 0, 128), CommandColor(255, 128, 0), ReplyColor(0, 128, 128),
    ErrorReplyColor(128, 128, 0), ErrorColor(255, 0, 255);

class MainSessionFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        LogFolder = QDir::currentPath().toStdString() + "/Logs-" + std::to_string(++Run);
        MainWindowEnv::StoreOptions([this](TOptions& O) {
            O.LogFolder = LogFolder;
            O.NumRetry = 1;
            O.ConnTimeout = 20;
            O.UseSound = true;
        });
        TDisplaySettings D = DefaultDisplaySettings;
        D.LogInfoColor = 0x800000;
        D.LogCommandColor = 0x0080FF;
        D.LogResponseColor = 0x808000;
        D.LogResponseErrColor = 0x008080;
        D.LogErrorColor = 0xFF00FF;
        SaveDisplaySettings(D);
    }

    TFtpSiteInfo* AddServerSite(const std::string& Name, const std::string& User, const std::string& Password)
    {
        TFtpSiteInfo* Site = AddStoreRecord(Name, 0, server().host(), server().port(), User, Password);
        Site->Detail.RemoteDir = server().remoteDir();
        return Site;
    }

    // Clicks the Connect menu's item of a site, as the user does.
    void ClickSiteItem(const QString& Caption)
    {
        for (QAction* Item : W().findChild<QMenu*>("ConnectMenu")->actions())
            if (Item->text() == Caption) {
                Item->trigger();
                return;
            }
        FAIL() << "no menu item " << Caption.toStdString();
    }

    bool WaitForLine(const std::string& Line, int TimeoutMs = 30000)
    {
        return MainWindowEnv::WaitFor(
            [&] {
                const auto Texts = Env.PaneTexts();
                return std::find(Texts.begin(), Texts.end(), Line) != Texts.end();
            },
            TimeoutMs);
    }

    bool PaneHas(const std::string& Part) const
    {
        for (const std::string& T : Env.PaneTexts())
            if (T.find(Part) != std::string::npos)
                return true;
        return false;
    }

    std::string HostText() { return server().host() + ":" + std::to_string(server().port()); }
    TfrmMain& W() { return *Env.Window; }
    QWidget* Widget(const char* Name) { return W().findChild<QWidget*>(Name); }
    QLabel* Label(const char* Name) { return W().findChild<QLabel*>(Name); }
    QAction* Action(const char* Name) { return W().findChild<QAction*>(Name); }

    std::string LogFolder;
    static inline int Run = 0;
};

} // namespace

TEST_P(MainSessionFtpTest, ConnectFromTheSiteMenuLogsAndCreditsTheSiteById)
{
    if (server().hasLocalDir()) {
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server().localPath("subfolder"))));
    }
    // A first record of the same name in another case: statistics must not go there.
    TFtpSiteInfo* Decoy = AddStoreRecord("home", 0, "decoy.invalid", 21, "x", "y");
    TFtpSiteInfo* Site = AddServerSite("Home", server().user(), server().password());
    TfrmMain& Win = Env.Open();
    SoundEvents[seConnected] = {"Connected", skSystem, syAsterisk, ""};
    SoundEvents[seDisconnected] = {"Disconnected", skSystem, syHand, ""};
    SoundEvents[seError] = {"Error", skSystem, syQuestion, ""};
    Win.show();
    ClickSiteItem("Home");
    ASSERT_TRUE(WaitForLine("~\t Directory listing received.")) << ::testing::PrintToString(Env.PaneTexts());

    // Status and command lines in order; the server's replies between them are
    // reply lines, those that report an error in the error-reply colour.
    const std::string Dir = server().remoteDir();
    const bool RestAccepted = PaneHas("<\t 350");
    std::vector<std::string> Expected = {"~\t Connecting to " + HostText(),
                                         "~\t Connected to " + HostText() + ", waiting response...",
                                         ">\t USER " + server().user(),
                                         ">\t PASS ********",
                                         "~\t Login completed.",
                                         ">\t TYPE I",
                                         ">\t REST 100"};
    if (RestAccepted)
        Expected.push_back(">\t REST 0"); // no transfer may start at byte 100
    for (const std::string& Line :
         std::vector<std::string>{">\t PWD", ">\t TYPE A", ">\t CWD " + Dir, ">\t PWD", ">\t PASV",
                                  ">\t LIST", "~\t Directory listing received."})
        Expected.push_back(Line);
    std::vector<std::string> Own;
    int Replies = 0;
    for (const TPaneLine& L : Env.PaneLines()) {
        const std::string Kind = L.Text.substr(0, 2);
        if (Kind == "<\t") {
            ++Replies;
            EXPECT_EQ(L.Color, L.Text[3] == '5' ? ErrorReplyColor : ReplyColor) << L.Text;
            EXPECT_TRUE(L.Text.size() > 6 && isdigit(static_cast<unsigned char>(L.Text[3]))) << L.Text;
            continue;
        }
        EXPECT_EQ(L.Color, Kind == ">\t" ? CommandColor : InfoColor) << L.Text;
        Own.push_back(L.Text);
    }
    EXPECT_EQ(Own, Expected);
    EXPECT_GE(Replies, 10);
    // The welcome comes before USER, the 230 before "Login completed.".
    const auto Texts = Env.PaneTexts();
    const auto At = [&](const std::string& Prefix) {
        return std::find_if(Texts.begin(), Texts.end(),
                            [&](const std::string& T) { return T.rfind(Prefix, 0) == 0; }) -
               Texts.begin();
    };
    EXPECT_LT(At("<\t 220"), At(">\t USER"));
    EXPECT_LT(At(">\t PASS"), At("<\t 230"));
    EXPECT_LT(At("<\t 230"), At("~\t Login completed."));

    // Statistics by id: the decoy of the same name keeps nothing.
    EXPECT_EQ(Site->Attempts, 1);
    EXPECT_EQ(Site->Connections, 1);
    EXPECT_GT(Site->LastConnected, 0);
    EXPECT_EQ(Decoy->Attempts, 0);
    EXPECT_EQ(Decoy->Connections, 0);

    EXPECT_EQ(Win.windowTitle().toStdString(), "Kestrix @ " + server().host());
    EXPECT_EQ(Label("pRemoteHeader")->text().toStdString(), "Home (" + server().host() + ")");
    EXPECT_TRUE(Widget("pRight")->isEnabled());
    EXPECT_TRUE(Widget("RemoteTree")->isEnabled());
    // A button whose action is off (nothing to rename) stays off in the
    // enabled pane; one whose action is on follows it.
    Win.ActionList1->UpdateActions();
    EXPECT_FALSE(Widget("tbRemoteRename")->isEnabled());
    EXPECT_TRUE(Widget("tbRemoteNewDir")->isEnabled());
    Env.Grab(QString("connected-") + kxtest::ServerKindName(GetParam()));

    // The folder tree: the host at its root, the way down to the folder shown,
    // expanded and selected, and the folders of the listing below it.
    TRemoteTree& Tree = *Win.RemoteTreeModel;
    ASSERT_FALSE(Tree.IsEmpty());
    EXPECT_EQ(Tree.Root()->Text(), server().host());
    TRemoteTreeNode* Shown = Tree.FindNode(Dir);
    ASSERT_NE(Shown, nullptr);
    EXPECT_TRUE(Shown->Info().Listed);
    auto* View = W().findChild<QTreeView*>("RemoteTree");
    EXPECT_EQ(View->model(), &Tree);
    EXPECT_EQ(View->currentIndex(), Tree.IndexOf(Shown));
    EXPECT_TRUE(View->isExpanded(Tree.IndexOf(Shown)));
    if (server().hasLocalDir()) {
        TRemoteTreeNode* Sub = Tree.FindNode(IncludeTrailingChar(Dir, '/') + "subfolder");
        ASSERT_NE(Sub, nullptr);
        EXPECT_EQ(Sub->Parent(), Shown);
        EXPECT_FALSE(View->visualRect(Tree.IndexOf(Sub)).isEmpty());
    }

    // The remote list shows the folder listed: ".." and the sub-folder.
    auto* List = W().findChild<TVirtualFileListView*>("RemoteList");
    ASSERT_NE(List, nullptr);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return List->RowCount() >= 1; }));
    EXPECT_EQ(List->GetDirectory().toStdString(), IncludeTrailingChar(Dir, '/'));
    EXPECT_TRUE(List->IsParentRow(0) || Dir == "/");
    if (server().hasLocalDir()) {
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
            const auto Rows = List->Rows();
            return std::any_of(Rows.begin(), Rows.end(),
                               [](const TScanItem& R) { return R.Name == "subfolder" && R.IsDir; });
        }));
    }

    // A reply that looks like markup is shown as the text it is.
    // (A folder name cannot hold the "/" of a closing tag.)
    Env.Prompt->AnswerInput(true, "MKD <b>x&amp;<br>");
    Win.ActionList1->UpdateActions();
    Action("acSendCommand")->trigger();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return PaneHas("<\t 257") && PaneHas("<b>x&amp;<br>\""); }))
        << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_TRUE(PaneHas(">\t MKD <b>x&amp;<br>"));
    EXPECT_EQ(Env.Prompt->Calls().back().Caption, "Enter FTP Command");

    // The session log copies the bare messages.
    Win.SessionLog.Flush();
    const std::string Log = kxtest::ReadFileBytes(Win.SessionLog.FileName());
    EXPECT_NE(Log.find("Session begin\r\n"), std::string::npos);
    EXPECT_NE(Log.find("PASS ********\r\n"), std::string::npos);
    EXPECT_NE(Log.find("Login completed.\r\n"), std::string::npos);
    EXPECT_NE(Log.find("Directory listing received.\r\n"), std::string::npos);
    EXPECT_EQ(Log.find("\t"), std::string::npos);

    // Disconnecting: the pane goes dark again; late commands are not taken
    // for a live session's.
    Win.ActionList1->UpdateActions();
    Action("acDisconnect")->trigger();
    ASSERT_TRUE(WaitForLine("~\t Disconnected."));
    EXPECT_FALSE(Widget("pRight")->isEnabled());
    EXPECT_EQ(Win.windowTitle(), "Kestrix");
    EXPECT_EQ(Label("pRemoteHeader")->text(), "Remote");
    EXPECT_GE(Site->ConnectedTime, 0);
    const size_t Before = Env.PaneLines().size();
    Win.Session->OnCommand(Win.Session.get(), "NOOP");
    Win.Session->OnResponse(Win.Session.get(), "200 late", false);
    EXPECT_EQ(Env.PaneLines().size(), Before);
    Win.SessionLog.Flush();
    EXPECT_EQ(kxtest::ReadFileBytes(Win.SessionLog.FileName()).find("200 late"), std::string::npos);
    // The sounds of the run: connected, an error reply (a refused REST), disconnected.
    std::vector<std::string> Played;
    for (const auto& R : Env.Sounds->Requests())
        Played.push_back(R.Sound);
    std::vector<std::string> Sounds = {"SystemAsterisk", "SystemHand"};
    if (!RestAccepted)
        Sounds.insert(Sounds.begin() + 1, "SystemQuestion");
    EXPECT_EQ(Played, Sounds);
}

TEST_P(MainSessionFtpTest, AQuickConnectCreditsNoStoredSite)
{
    // A stored site without a name: a lookup by the quick connect's empty name would find it.
    TFtpSiteInfo* Nameless = AddServerSite("", server().user(), server().password());
    TfrmMain& Win = Env.Open();
    Win.show();
    TFtpSiteInfo Quick;
    Quick.Detail.Host = server().host();
    Quick.Detail.Port = server().port();
    Quick.Detail.User = server().user();
    Quick.Detail.Password = server().password();
    Quick.Detail.RemoteDir = server().remoteDir();
    Quick.Detail.Passive = true;
    Win.ConnectQuick(Quick, true, 0);
    ASSERT_TRUE(WaitForLine("~\t Directory listing received.")) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_EQ(Label("pRemoteHeader")->text().toStdString(), " (" + server().host() + ")");
    EXPECT_EQ(Nameless->Attempts, 0);
    EXPECT_EQ(Nameless->Connections, 0);
}

TEST_P(MainSessionFtpTest, PasswordPromptCancelledOrAnswered)
{
    TFtpSiteInfo* Site = AddServerSite("Ask", server().user(), "");
    TfrmMain& Win = Env.Open();
    Win.show();
    Env.Runner->Answer("frmInputPassword", [this](QDialog& D) {
        EXPECT_EQ(D.windowTitle().toStdString(), server().user() + ": Password Required");
        EXPECT_EQ(D.findChild<QLineEdit*>("ePassword")->echoMode(), QLineEdit::Password);
        D.findChild<QLineEdit*>("ePassword")->setText("typed, then cancelled");
        D.findChild<QPushButton*>("bCancel")->click();
    });
    ClickSiteItem("Ask");
    ASSERT_TRUE(WaitForLine("~\t Disconnected.")) << ::testing::PrintToString(Env.PaneTexts());
    const auto Lines = Env.PaneLines();
    const auto Required = std::find_if(Lines.begin(), Lines.end(),
                                       [](const TPaneLine& L) { return L.Text == "!\t Password required."; });
    ASSERT_NE(Required, Lines.end());
    EXPECT_EQ(Required->Color, ErrorColor);
    EXPECT_EQ(Env.Runner->Shown(), QStringList{"frmInputPassword"});
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_FALSE(Widget("pRight")->isEnabled());

    Env.Runner->Answer("frmInputPassword", [this](QDialog& D) {
        D.findChild<QLineEdit*>("ePassword")->setText(QString::fromStdString(server().password()));
        D.findChild<QPushButton*>("bOk")->click();
    });
    ClickSiteItem("Ask");
    ASSERT_TRUE(WaitForLine("~\t Directory listing received.")) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_TRUE(Widget("pRight")->isEnabled());
    EXPECT_EQ(Site->Attempts, 2);
    EXPECT_EQ(Site->Connections, 1);
}

// A login that may pass later is retried (here: a server full for now, which
// refuses the PASS with 530 and says so), with the idle count in the status
// bar while the retry waits.
TEST_P(MainSessionFtpTest, ARefusedLoginIsRetriedWithTheIdleCountInTheStatusBar)
{
    const std::string Full = "530 Sorry, too many users are logged in, try again later.";
    kxtest::ScriptedFtpServer Srv;
    for (int Attempt = 0; Attempt < 2; ++Attempt) {
        if (Attempt > 0)
            Srv.nextConnection();
        Srv.greet("220 ready\r\n");
        Srv.expect("USER nosuchuser").reply("331 Password required.\r\n");
        Srv.expect("PASS wrong").reply(Full + "\r\n");
    }
    Srv.expectClose();
    Srv.start();
    TFtpSiteInfo* Site = AddStoreRecord("Refused", 0, Srv.host(), Srv.port(), "nosuchuser", "wrong");
    Site->UseOwnConnection = 1;
    Site->ConnTimeout = 20;
    Site->ConnRetry = 2;
    Site->ConnDelay = 3;
    TfrmMain& Win = Env.Open();
    Win.show();
    ClickSiteItem("Refused");
    QLabel* Idle = Label("StatusPanel1");
    std::vector<std::string> Shown;
    const bool Ended = MainWindowEnv::WaitFor(
        [&] {
            const std::string Text = Idle->text().toStdString();
            if (!Text.empty() && (Shown.empty() || Shown.back() != Text))
                Shown.push_back(Text);
            const auto T = Env.PaneTexts();
            return std::find(T.begin(), T.end(), "~\t Disconnected.") != T.end();
        },
        60000);
    ASSERT_TRUE(Ended) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Idle for 1 secs."), Shown.end())
        << ::testing::PrintToString(Shown);
    EXPECT_NE(std::find(Shown.begin(), Shown.end(), "Idle for 2 secs."), Shown.end())
        << ::testing::PrintToString(Shown);
    EXPECT_TRUE(Idle->text().isEmpty()); // cleared by the disconnection

    const std::string Host = std::string(Srv.host()) + ":" + std::to_string(Srv.port());
    std::vector<std::string> Own;
    for (const TPaneLine& L : Env.PaneLines())
        if (L.Text.rfind("!\t", 0) == 0 || L.Text.rfind("~\t", 0) == 0)
            Own.push_back(L.Text);
    const std::vector<std::string> Expected = {"~\t Connecting to " + Host,
                                               "~\t Connected to " + Host + ", waiting response...",
                                               "!\t Could not login to " + Host,
                                               "~\t Waiting for retry...",
                                               "~\t Connecting to " + Host,
                                               "~\t Connected to " + Host + ", waiting response...",
                                               "!\t Could not login to " + Host,
                                               "!\t All login attempts failed.",
                                               "~\t Disconnected."};
    EXPECT_EQ(Own, Expected);
    // The refusing reply is shown in the error-reply colour.
    bool Refusal = false;
    for (const TPaneLine& L : Env.PaneLines())
        if (L.Text.rfind("<\t 530", 0) == 0) {
            Refusal = true;
            EXPECT_EQ(L.Color, ErrorReplyColor) << L.Text;
        }
    EXPECT_TRUE(Refusal);
    EXPECT_TRUE(Env.Prompt->Calls().empty()); // only a refused password is told in a box
    EXPECT_EQ(Site->Attempts, 2);
    EXPECT_EQ(Site->Connections, 0);
    EXPECT_FALSE(Widget("pRight")->isEnabled());
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
}

namespace {

// Answers message boxes as the scripted prompt does, after the user has
// looked at each for a while: the program's events run meanwhile, in a
// nested event loop, as under a real modal box.
class TLingeringPrompt : public TScriptedPrompt
{
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override
    {
        QEventLoop Loop;
        QTimer::singleShot(LingerMs, &Loop, &QEventLoop::quit);
        Loop.exec();
        if (WhileOpen)
            WhileOpen();
        return TScriptedPrompt::MessageBox(text, caption, flags);
    }
    int LingerMs = 1500; // longer than the retry delay below
    std::function<void()> WhileOpen;
};

} // namespace

// A password the server refuses is not tried again, whatever attempts are
// left: the user is told in a message box with the server's reply, and no
// retry starts while the box is open.
TEST_P(MainSessionFtpTest, ARefusedPasswordIsToldInAMessageBoxAndNotRetried)
{
    if (server().user() == "anonymous" || server().user() == "ftp")
        GTEST_SKIP() << "the server's login is anonymous: it has no password to refuse";
    TFtpSiteInfo* Site = AddServerSite("Wrong", server().user(), "not the password");
    Site->UseOwnConnection = 1;
    Site->ConnTimeout = 20;
    Site->ConnRetry = 3;
    Site->ConnDelay = 1;
    auto Prompt = std::make_shared<TLingeringPrompt>();
    Prompt->AnswerMessageBox(IDOK);
    Env.Prompt = Prompt;
    SetPromptService(Prompt);
    TfrmMain& Win = Env.Open();
    Win.show();
    int ConnectsWhileOpen = -1;
    Prompt->WhileOpen = [&] {
        ConnectsWhileOpen = 0;
        for (const std::string& T : Env.PaneTexts())
            ConnectsWhileOpen += T.rfind("~\t Connecting to ", 0) == 0;
        EXPECT_EQ(Win.Session->State(), ssIdle);
    };
    ClickSiteItem("Wrong");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Prompt->Calls().empty(); }, 60000))
        << ::testing::PrintToString(Env.PaneTexts());
    const TPromptCall& Box = Prompt->Calls().front();
    EXPECT_EQ(Box.Caption, "Error");
    EXPECT_NE(Box.Text.find(server().user()), std::string::npos) << Box.Text;
    std::string Reply;
    for (const std::string& T : Env.PaneTexts())
        if (T.rfind("<\t 530", 0) == 0)
            Reply = T.substr(3);
    ASSERT_FALSE(Reply.empty()) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_NE(Box.Text.find(Reply), std::string::npos) << Box.Text;
    EXPECT_EQ(ConnectsWhileOpen, 1);
    const auto Texts = Env.PaneTexts();
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "!\t Could not login to " + HostText()), 1);
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "~\t Waiting for retry..."), 0);
    EXPECT_EQ(std::count(Texts.begin(), Texts.end(), "!\t All login attempts failed."), 0);
    EXPECT_NE(std::find(Texts.begin(), Texts.end(), "~\t Disconnected."), Texts.end());
    EXPECT_EQ(Site->Attempts, 1);
    EXPECT_EQ(Site->Connections, 0);
    EXPECT_FALSE(Widget("pRight")->isEnabled());
}

// Connected and listing, the window at its minimum, at a middle size and
// large shows rows in both lists. With KX_GRAB_DIR set it leaves a picture
// of each size there.
TEST_P(MainSessionFtpTest, TheWindowShowsRowsInBothListsAtEverySize)
{
    KX_NEED_SERVER_DISK();
    for (const char* Name : {"IMG_001.jpg", "IMG_002.jpg", "notes_2024.txt", "report.pdf", "archive.tar.gz"})
        ASSERT_TRUE(server().putFile(Name, std::string(1234, 'x')));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(server().localPath("photos_old"))));
    const QString LocalFolder = QDir::currentPath() + "/local-" + QString::number(++Run);
    ASSERT_TRUE(QDir().mkpath(LocalFolder));
    for (const char* Name : {"IMG_101.jpg", "IMG_102.jpg", "holiday_plan.txt", "budget.xlsx"})
        ASSERT_TRUE(kxtest::WriteFileBytes((LocalFolder + "/" + Name).toStdString(), "data"));
    AddServerSite("Home", server().user(), server().password());
    TfrmMain& Win = Env.Open();
    Win.setGeometry(QRect(0, 0, 900, 650));
    Win.show();
    Win.findChild<TFileListView*>("LocalList")->SetDirectory(LocalFolder);
    ClickSiteItem("Home");
    ASSERT_TRUE(WaitForLine("~	 Directory listing received.")) << ::testing::PrintToString(Env.PaneTexts());
    auto* Local = Win.findChild<TCustomFileListView*>("LocalList");
    auto* Remote = Win.findChild<TCustomFileListView*>("RemoteList");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 7 && Local->RowCount() == 5; }));
    for (const QSize Size : {QSize(500, 300), QSize(900, 650), QSize(1600, 1000)}) {
        SCOPED_TRACE(Size.width());
        Win.resize(Size);
        QApplication::processEvents();
        EXPECT_GE(kxtest::WholeRowsShown(*Local), 2);
        EXPECT_GE(kxtest::WholeRowsShown(*Remote), 2);
        Env.Grab(QString("window-%1x%2-%3")
                     .arg(Size.width())
                     .arg(Size.height())
                     .arg(kxtest::ServerKindName(GetParam())));
    }
}

KX_INSTANTIATE_REAL_SERVERS(MainSessionFtpTest);

namespace {

class MainSessionScriptedTest : public ::testing::Test
{
protected:
    void SetUp() override { Env.SetUp(); }
    void TearDown() override { Env.TearDown(); }

    bool PaneHas(const std::string& Part) const
    {
        for (const std::string& T : Env.PaneTexts())
            if (T.find(Part) != std::string::npos)
                return true;
        return false;
    }

    MainWindowEnv Env;
};

} // namespace

using kxtest::ScriptBobLoginAndRootListing;
using kxtest::ScriptRootListing;

// The path bar counts the bytes of a listing only: a file the session
// fetches leaves it alone, and a listing that fails half-way leaves no count
// behind: the bar shows the list's folder again.
TEST_F(MainSessionScriptedTest, ThePathBarCountsOnlyListingsAndForgetsAFailedOne)
{
    const std::string Listing = "-rw-r--r-- 1 o g 300000 Jan 15  2020 big.bin\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 IMG_001.jpg\r\n";
    kxtest::ScriptedFtpServer Srv;
    ScriptBobLoginAndRootListing(Srv, Listing);
    Srv.expect("SIZE /big.bin").reply("213 300000\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /big.bin")
        .reply("150 Sending.\r\n")
        .sendPattern(300000)
        .closeData()
        .reply("226 Sent.\r\n");
    Srv.expect("CWD /").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/\" is the current directory.\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST")
        .reply("150 Here.\r\n")
        .sendData(Listing.substr(0, 40))
        .closeData()
        .reply("451 Transfer aborted.\r\n");
    Srv.start();

    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Remote = Win.findChild<TVirtualFileListView*>("RemoteList");
    QLabel* PathBar = Win.findChild<QLabel*>("pRemoteStatus");
    kxtest::ConnectAsBob(Win, Srv.host(), Srv.port());
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 3; }))
        << ::testing::PrintToString(Env.PaneTexts());
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return PathBar->text() == "/"; }));

    QStringList Shown;
    const auto Watch = [&] {
        if (Shown.isEmpty() || Shown.last() != PathBar->text())
            Shown << PathBar->text();
    };
    const std::string Local = QDir::currentPath().toStdString() + "/big.bin";
    Win.Session->GetFile("/big.bin", Local, true);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        Watch();
        return PaneHas("226 Sent.");
    })) << ::testing::PrintToString(Env.PaneTexts());
    QTest::qWait(50);
    Watch();
    EXPECT_EQ(Shown, QStringList{"/"}) << "a file's bytes are no listing's";

    Win.ActionList1->UpdateActions();
    Win.findChild<QAction*>("acRemoteRefresh")->trigger();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return PaneHas("Error receiving directory list."); }))
        << ::testing::PrintToString(Env.PaneTexts());
    QTest::qWait(50);
    EXPECT_EQ(PathBar->text(), "/");
    EXPECT_TRUE(Win.Session->LoggedIn());
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
    Env.CloseAndDestroy();
}

// A server that pads its year and time columns puts blanks before every
// name: they are padding, and a name that begins with a blank of its own
// keeps it. The padded ".." is still no folder to enter.
TEST_F(MainSessionScriptedTest, APaddedListingShowsItsNamesWithTheirOwnBlanks)
{
    const std::string Listing = "drwxr-xr-x   2 ftp      ftp          4096 Mar  1  2003  ..\r\n"
                                "-rw-r--r--   1 ftp      ftp           220 Mar  1  2003  .welcome\r\n"
                                "-rw-r--r--   1 ftp      ftp             5 Mar  1 12:00  padded.txt\r\n"
                                "-rw-r--r--   1 ftp      ftp             5 Mar  1 12:00   both ends \r\n";
    kxtest::ScriptedFtpServer Srv;
    ScriptBobLoginAndRootListing(Srv, Listing);
    Srv.start();

    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Remote = Win.findChild<TVirtualFileListView*>("RemoteList");
    kxtest::ConnectAsBob(Win, Srv.host(), Srv.port());
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 4; }))
        << ::testing::PrintToString(Env.PaneTexts());
    QStringList Names;
    for (int Row = 0; Row < Remote->RowCount(); ++Row)
        Names << Remote->Row(Row).Name;
    Names.sort();
    EXPECT_EQ(Names, QStringList({" both ends ", "..", ".welcome", "padded.txt"}));
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
    Env.CloseAndDestroy();
}

// A delete the server refuses in part is told in the log: each refusal with
// its path and the server's reply, then how many items stayed; the list,
// listed again, still shows them. Like the window's other delete failures it
// opens no message box.
TEST_F(MainSessionScriptedTest, RefusedDeletesAreToldInTheLog)
{
    const std::string Listing = "drwxr-xr-x 2 o g 0 Jan 15  2020 dir\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 f1\r\n";
    kxtest::ScriptedFtpServer Srv;
    ScriptBobLoginAndRootListing(Srv, Listing);
    Srv.expect("CWD /dir/").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/dir\" is the current directory.\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST")
        .reply("150 Here.\r\n")
        .sendData("-rw-r--r-- 1 o g 5 Jan 15  2020 inner\r\n")
        .closeData()
        .reply("226 Done.\r\n");
    Srv.expect("DELE /f1").reply("550 Permission denied.\r\n");
    Srv.expect("DELE /dir/inner").reply("250 Deleted.\r\n");
    Srv.expect("RMD /dir").reply("550 Directory not empty.\r\n");
    ScriptRootListing(Srv, Listing); // the session shows the folder the delete changed
    ScriptRootListing(Srv, Listing); // the window refreshes the list when the delete is done
    Srv.start();

    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Remote = Win.findChild<TVirtualFileListView*>("RemoteList");
    kxtest::ConnectAsBob(Win, Srv.host(), Srv.port());
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 3; }))
        << ::testing::PrintToString(Env.PaneTexts());
    for (int Row = 0; Row < Remote->RowCount(); ++Row)
        Remote->SetSelected(Row, !Remote->IsParentRow(Row));
    Env.Prompt->AnswerMessageBox(IDYES);
    Win.ActionList1->UpdateActions();
    Win.findChild<QAction*>("acRemoteDelete")->trigger();
    // The window's events run while the script goes on.
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Srv.waitDone(0); }))
        << ::testing::PrintToString(Srv.failures()) << Env.PaneDump();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Win.Session->Busy() && Remote->RowCount() == 3; }));
    const std::vector<std::string> Told = {"!\t Could not delete /f1: 550 Permission denied.",
                                           "!\t Could not remove directory /dir: 550 Directory not empty.",
                                           "!\t 2 items could not be deleted."};
    std::vector<std::string> Errors;
    for (const std::string& Line : Env.PaneTexts())
        if (Line.rfind("!\t", 0) == 0)
            Errors.push_back(Line);
    EXPECT_EQ(Errors, Told) << Env.PaneDump();
    EXPECT_EQ(Env.Prompt->Calls().size(), 1u) << "the question alone";
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
    Env.CloseAndDestroy();
}

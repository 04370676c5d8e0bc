// Every command of the main window: its actions (name, caption, key, hint),
// the main menu, the pop-up menus and tool bars, the items of the frame, the
// enabling by the session's state, and the Connect menu of stored sites.
#include "mainwindow_harness.h"

#include "ui/widgets/KU_WidgetUtils.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>

using kxtest::AddStoreRecord;
using kxtest::MainWindowEnv;

namespace {

// Each test gets a window of its own from the harness. W is a plain pointer to it, so a test that
// closes the window through Env must not use W afterwards.
class MainActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.SetUp();
        W = &Env.Open();
        W->show();
        // The enabling test reads isEnabled without running the event loop first, so the states
        // are brought up to date here.
        W->ActionList1->UpdateActions();
    }
    void TearDown() override { Env.TearDown(); }

    // Searches the window and everything below it by object name. The result is null when nothing
    // bears the name, so a test that goes through a table of names asserts it before use.
    QAction* Action(const char* Name) const { return W->findChild<QAction*>(Name); }
    QMenu* Menu(const char* Name) const { return W->findChild<QMenu*>(Name); }

    MainWindowEnv Env;
    TfrmMain* W = nullptr;
};

// A menu as text: "-" separators, sub-menus with their items indented, hidden
// items in parentheses, keys after a TAB.
void Render(const QMenu* M, int Depth, std::string& Out)
{
    // Items come out in menu order, each on a line of its own, so one string comparison checks
    // order, grouping, captions and keys together. M must not be null.
    for (const QAction* A : M->actions()) {
        Out += std::string(Depth * 2, ' ');
        if (A->isSeparator()) {
            Out += "-\n";
            continue;
        }
        std::string Caption = A->text().toStdString();
        // The parentheses go round the caption alone; a key would follow outside them. A hidden
        // item thus stays in the expected text instead of vanishing from it.
        if (!A->isVisible())
            Caption = "(" + Caption + ")";
        Out += Caption;
        if (!A->shortcut().isEmpty())
            Out += "\t" + A->shortcut().toString().toStdString();
        Out += "\n";
        // The sub-menu follows its own item's line one level deeper: Security stands at depth 0
        // and "  Set Password..." below it at depth 1, two spaces in.
        if (A->menu())
            Render(A->menu(), Depth + 1, Out);
    }
}

std::string Rendered(const QMenu* M)
{
    std::string Out;
    Render(M, 0, Out);
    return Out;
}

// Lists a bar's buttons in order, with "|" for a separator. The names are those of the button
// widgets the bar holds for its actions, not of the actions: the button tbLocalAscii belongs to
// the action tbLocalAsciiAction.
std::string ButtonNames(const QToolBar* Bar)
{
    std::string Out;
    for (QAction* A : Bar->actions()) {
        if (!Out.empty())
            Out += " ";
        Out += A->isSeparator() ? "|" : Bar->widgetForAction(A)->objectName().toStdString();
    }
    return Out;
}

} // namespace

TEST_F(MainActionsTest, EveryActionWithItsCaptionKeyAndHint)
{
    struct TSpec
    {
        const char* Name;
        const char* Caption;
        const char* Shortcut;
        const char* Hint;
    } Specs[] = {
        {"acConnectTo", "Connect to", "", "Connect to a server"},
        {"acDisconnect", "Disconnect", "", "Disconnect from server"},
        {"acStop", "Stop", "", ""},
        {"acRefresh", "Refresh", "F5", ""},
        {"acOption", "Options...", "", "Kestrix options..."},
        {"acFileSiteManager", "Site Manager...", "", ""},
        {"acSynchronize", "Synchronize...", "F7", ""},
        {"acSendCommand", "Send Command...", "F8", ""},
        {"acQueueProcess", "Process Queue", "", "Process the queue"},
        {"acQueuePauseAll", "Pause", "", ""},
        {"acQueueAbortAll", "Abort", "", ""},
        {"acQueueRemove", "Remove from Queue", "", "Remove item from queue"},
        {"acQueueClear", "Clear Queue", "", "Clear the queue"},
        {"acQueuePause", "Pause", "", "Stop the transfer"},
        {"acQueueResume", "Resume", "", "Start transfer from last position"},
        {"acQueueAbort", "Abort", "", "Stop transfer and remove from queue"},
        {"acQueueLoad", "Load Queue...", "", "Load a saved queue"},
        {"acQueueSave", "Save Queue...", "", "Save the queue to a file"},
        {"acLocalUpload", "Upload", "", "Upload selected files and folders"},
        {"acLocalAddQueue", "Add to Queue", "", "Add the selected items to transfer queue"},
        {"acUpCopy", "Upload", "", "Upload selected files and folders"},
        {"acUpMove", "Move to Server", "", "Upload selected files and folders, then delete them"},
        {"acLocalDelete", "Delete", "", "Delete selected files or folder"},
        {"acLocalRename", "Rename...", "", "Rename selected file or folder"},
        {"acLocalCreateDir", "Create Directory...", "", "Create new folder in the current folder"},
        {"acLocalEdit", "View / Edit", "", ""},
        {"acLocalRefresh", "Refresh", "", "Refresh"},
        {"acLocalSortName", "Sort by Name", "", ""},
        {"acLocalSortSize", "Sort by Size", "", ""},
        {"acLocalSortDate", "Sort by Date", "", ""},
        {"acRemoteDownload", "Download", "", "Download selected files and directories"},
        {"acRemoteAddQueue", "Add to Queue", "", "Add selected files and directories to transfer queue"},
        {"acDownCopy", "Download", "", "Download selected files and directories"},
        {"acDownMove", "Move from Server", "",
         "Download selected files and directories, then delete them on the server"},
        {"acRemoteDelete", "Delete", "", "Delete selected files and directories"},
        {"acRemoteRename", "Rename...", "", "Rename selected file or directory"},
        {"acRemoteCreateDir", "Create Directory...", "", "Create new directory"},
        {"acRemoteSetAttrib", "Set Attributes...", "", ""},
        {"acRemoteEdit", "View / Edit", "", ""},
        {"acRemoteRefresh", "Refresh", "", "Refresh and reload current directory"},
        {"acRemoteSortName", "Sort by Name", "", ""},
        {"acRemoteSortSize", "Sort by Size", "", ""},
        {"acRemoteSortDate", "Sort by Date", "", ""},
        {"acRemoteSortFlag", "Sort by Flag", "", ""},
        {"acPassSet", "Set Password...", "", ""},
        {"acPassChange", "Change Password...", "", ""},
        {"acPassClear", "Clear Password", "", ""},
    };
    int Count = 0;
    for (const TSpec& S : Specs) {
        QAction* A = Action(S.Name);
        // The lines below dereference A, so a missing action has to end the test here; the other
        // checks let the loop go on and report every difference.
        ASSERT_NE(A, nullptr) << S.Name;
        EXPECT_EQ(A->text().toStdString(), S.Caption) << S.Name;
        EXPECT_EQ(A->shortcut().toString().toStdString(), S.Shortcut) << S.Name;
        // The status tip is compared with the window's tag taken off, so the table can hold the
        // bare hint, or "" for an action without one.
        EXPECT_EQ(StripHintTag(W->HintTag(), A->statusTip()).toStdString(), S.Hint) << S.Name;
        ++Count;
    }
    // No action more than these: every "ac" object of the window is in the table.
    int Actions = 0;
    // The search goes through all levels of the window. The prefix leaves out the actions of the
    // frame and the tool bars, such as mnSkip or tbStopAction.
    for (QAction* A : W->findChildren<QAction*>())
        if (A->objectName().startsWith("ac"))
            ++Actions;
    // The loop has shown that each row has its action; equal counts then leave no action without a
    // row. A new "ac" action therefore needs a row in the table, and no row may appear twice.
    EXPECT_EQ(Actions, Count);
    EXPECT_TRUE(Action("acLocalSortName")->isChecked());
    EXPECT_TRUE(Action("acRemoteSortName")->isChecked());
    // Qt shows iconText on a tool button and, when none is set, derives it from the caption
    // without the dots. "Options" can come about that way, but "Start Queue" has to be set, as the
    // caption is "Process Queue".
    EXPECT_EQ(Action("acQueueProcess")->iconText(), "Start Queue");
    EXPECT_EQ(Action("acOption")->iconText(), "Options");
}

TEST_F(MainActionsTest, TheMainMenu)
{
    // Pairs of a menu's object name and its text as Render writes it. Export and Import are
    // expected in parentheses: they exist but are hidden.
    const char* Expected[][2] = {
        {"mnFile",
         "Site Manager...\n-\nSecurity\n  Set Password...\n  Change Password...\n  Clear Password\n-\n"
         "Connect to...\nDisconnect\n-\nExit\n"},
        {"mnLocal", "Upload files\nAdd to Queue\nDelete\nRename...\nCreate Directory...\n-\nList View\n"
                    "  Details\n  List\n  Large Icons\n  Small Icons\n  -\n  Size\n  Date\nTree View\n"},
        {"mnRemote",
         "Download files\nAdd to Queue\nDelete\nRename...\nCreate Directory...\n-\nList View\n"
         "  Details\n  List\n  Large Icons\n  Small Icons\n  -\n  Size\n  Date\n  Flags\nTree View\n"},
        {"mnQueue", "Process Queue\nPause\nAbort\n-\nLoad Queue...\nSave Queue...\n-\nClear Queue\n-\n"
                    "(Export...)\n(Import...)\n"},
        {"mnBookmarksMenu", "Bookmark Current Directory...\nEdit Bookmarks...\n-\n<Empty bookmarks>\n"},
        {"mnView", "Toolbars\nStatus Bar\nText Labels\nQuick Connect Bar\n-\nMessage Log\nTransfer Queue\n-\n"
                   "Clear Message Log\n"},
        {"mnTools",
         "Transfer Type\n  Auto\n  ASCII\n  Binary\nFile Overwrite Setting\n  Overwrite\n  Resume\n"
         "  Skip\n-\nFind...\tCtrl+F\nFind Next\tF3\n-\nMask Select...\tCtrl+S\n"
         "Invert Selection\tCtrl+I\n-\nManual Transfer...\tF6\nSynchronize Directory...\tF7\n"
         "Send Command...\tF8\nSchedule...\n-\nOptions...\n"},
        {"mnHelp", "Contents\tF1\n-\nAbout\n"},
    };
    QStringList Titles;
    for (QAction* A : W->menuBar()->actions())
        Titles << A->text();
    // The order of the menus is checked here alone, since the loop below finds each by its name.
    // The titles keep their "&", which marks the access key.
    EXPECT_EQ(Titles, QStringList({"&File", "&Local", "&Remote", "&Queue", "&Bookmarks", "&View", "&Tools",
                                   "&Help"}));
    for (const auto& [Name, Text] : Expected) {
        QMenu* M = Menu(Name);
        ASSERT_NE(M, nullptr) << Name;
        EXPECT_EQ(Rendered(M), Text) << Name;
    }
    // The tags the list layout reads.
    for (const auto& [Name, Tag] : std::vector<std::pair<const char*, int>>{{"mnLocalLargeIcons", 0},
                                                                            {"mnLocalSmallIcons", 1},
                                                                            {"mnLocalList", 2},
                                                                            {"mnLocalDetails", 3},
                                                                            {"mnRemoteLargeIcons", 4},
                                                                            {"mnRemoteDetails", 7},
                                                                            {"mnLocalSize", 2},
                                                                            {"mnRemoteDate", 4},
                                                                            {"mnRemoteFlags", 8}})
        EXPECT_EQ(Action(Name)->data().toInt(), Tag) << Name;
}

TEST_F(MainActionsTest, PopupMenusAndToolBars)
{
    // The move items and Properties exist but stay hidden, hence the parentheses; showing one of
    // them changes this text.
    EXPECT_EQ(Rendered(Menu("pmQueue")),
              "Process Queue\nRemove from Queue\nClear Queue\n-\nPause\nResume\nAbort\n-\n"
              "(Move up)\n(Move down)\n(Move to top)\n(Move to bottom)\n-\n(Properties...)\n");
    EXPECT_EQ(Rendered(Menu("pmLocal")),
              "Upload\nAdd to Queue\n-\nView / Edit\nRename...\nDelete\n"
              "Create Directory...\n-\nSort Order\n  Sort by Name\n  Sort by Size\n"
              "  Sort by Date\n-\nRefresh\n");
    // The remote list has two commands more than the local one: Set Attributes and the sort by
    // flag.
    EXPECT_EQ(Rendered(Menu("pmRemote")),
              "Download\nAdd to Queue\n-\nView / Edit\nRename...\nDelete\n"
              "Create Directory...\nSet Attributes...\n-\nSort Order\n  Sort by Name\n"
              "  Sort by Size\n  Sort by Date\n  Sort by Flag\n-\nRefresh\n");
    EXPECT_EQ(ButtonNames(W->findChild<QToolBar*>("MainToolBar")),
              "tbConnect tbDisconnect tbStop tbStartQueue tbRefresh tbOption tbSchedule");
    EXPECT_EQ(ButtonNames(W->findChild<QToolBar*>("LocalToolBar")),
              "tbLocalRename tbLocalDelete tbLocalNewDir | tbLocalRefresh | tbLocalAuto tbLocalAscii "
              "tbLocalBinary");
    EXPECT_EQ(ButtonNames(W->findChild<QToolBar*>("RemoteToolBar")),
              "tbRemoteRename tbRemoteDelete tbRemoteNewDir tbRemoteSetAttrib | tbRemoteRefresh");
    EXPECT_EQ(ButtonNames(W->findChild<QToolBar*>("trUpload")), "tbUpCopy tbUpMove");
    EXPECT_EQ(ButtonNames(W->findChild<QToolBar*>("trDownload")), "tbDownCopy tbDownMove");
    auto* Connect = W->findChild<QToolButton*>("tbConnect");
    // The same menu object, not a copy: what BuildSiteMenu puts into ConnectMenu also appears
    // under the button.
    EXPECT_EQ(Connect->menu(), Menu("ConnectMenu"));
    // In this mode the arrow opens the menu, while a click on the button itself runs its action.
    EXPECT_EQ(Connect->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(W->findChild<QToolButton*>("tbStartQueue")->text(), "Start Queue");
    EXPECT_EQ(W->findChild<QToolButton*>("tbOption")->text(), "Options");
    EXPECT_EQ(StripHintTag(W->HintTag(), Action("tbLocalAsciiAction")->statusTip()),
              "Transfer as ASCII type");
}

TEST_F(MainActionsTest, EnablingWhileDisconnected)
{
    EXPECT_TRUE(Action("acConnectTo")->isEnabled());
    EXPECT_FALSE(Action("acDisconnect")->isEnabled());
    EXPECT_FALSE(Action("acStop")->isEnabled());
    EXPECT_FALSE(Action("acSendCommand")->isEnabled());
    // The tool bar's Stop is an action separate from acStop with an enabled state of its own, so
    // both are checked. The same holds for mnRemoteDownload and acRemoteDownload below.
    EXPECT_FALSE(Action("tbStopAction")->isEnabled());
    // The remote side's commands need the session.
    EXPECT_FALSE(Action("acRemoteDownload")->isEnabled());
    EXPECT_FALSE(Action("mnRemoteDownload")->isEnabled());
    // The frame's own items and the local side work.
    for (const char* Name : {"Exit1", "mnToolBar", "mnAuto", "mnSkip", "mnClearMessageLog", "mnLocalTreeView",
                             "mnFind", "mnLocalDetails", "mnRemoteFlags", "mnSchedule"})
        EXPECT_TRUE(Action(Name)->isEnabled()) << Name;
}

TEST_F(MainActionsTest, TransferTypeAndReplaceModeFollowTheMenusAndButtons)
{
    // One choice in the menu has to reach three places: the global options, the queue manager's
    // own setting and the check mark of the tool bar's button.
    Action("mnASCII")->trigger();
    EXPECT_EQ(Options.TransferType, ttAscii);
    EXPECT_EQ(W->QueueManager->TransferType, ttAscii);
    EXPECT_TRUE(Action("tbLocalAsciiAction")->isChecked());
    // Now the other way round, from the button to the menu. The types exclude each other, so ASCII
    // must lose its mark when Binary gets one.
    Action("tbLocalBinaryAction")->trigger();
    EXPECT_EQ(Options.TransferType, ttBinary);
    EXPECT_TRUE(Action("mnBinary")->isChecked());
    EXPECT_FALSE(Action("mnASCII")->isChecked());
    Action("mnSkip")->trigger();
    EXPECT_EQ(Options.ReplaceMode, rmSkip);
    EXPECT_FALSE(Action("mnResume")->isChecked());
    // W must not be used from here on. What follows reads the stored options, not the window.
    Env.CloseAndDestroy();
    // Filled from the defaults and not from Options, so the values still in memory cannot satisfy
    // the checks below. Binary is expected because it was chosen after ASCII.
    TOptions Stored = DefaultOptions;
    LoadOptions(Stored);
    EXPECT_EQ(Stored.TransferType, ttBinary);
    EXPECT_EQ(Stored.ReplaceMode, rmSkip);
}

TEST_F(MainActionsTest, TheConnectMenuMirrorsTheSiteStore)
{
    // The second argument is the level: R&D and Empty at level 1 land under Work, and the last
    // record at level 0 is back at the top. Work and Empty have no host and show as folders.
    AddStoreRecord("Work", 0);
    AddStoreRecord("R&D", 1, "rd.example");
    AddStoreRecord("Empty", 1);
    AddStoreRecord("", 0, "host.example");
    // The records were added after the window had opened, so the menu has to be built again before
    // it is read.
    W->BuildSiteMenu();
    // The "&" of R&D is doubled because Qt takes a single one in a menu text as the mark of an
    // access key. The record without a name shows its host instead.
    EXPECT_EQ(Rendered(Menu("ConnectMenu")), "Work\n  R&&D\n  Empty\n    Empty folder\nhost.example\n");
    QMenu* Work = Menu("ConnectMenu")->actions()[0]->menu();
    ASSERT_NE(Work, nullptr);
    // Work's second item is the folder Empty, and the placeholder is the one item in it.
    QAction* Placeholder = Work->actions()[1]->menu()->actions()[0];
    // Disabled, as it stands for no site and must not be chosen.
    EXPECT_FALSE(Placeholder->isEnabled());
}

// A stored site whose host is empty (written by an older version) connects
// nowhere: the user is told, and Stop is not lit for a connect that never
// starts.
TEST_F(MainActionsTest, ASiteWithoutAHostIsRefusedWithAMessage)
{
    // Made with a host and emptied afterwards: a record added without one shows as a folder in the
    // menu test above, and this test needs a site.
    TFtpSiteInfo* NoHost = AddStoreRecord("No host", 0, "placeholder.example");
    NoHost->Detail.Host.clear();
    // The answer has to be ready before the call, because the message box comes up inside
    // ConnectToSite.
    Env.Prompt->AnswerMessageBox(IDOK);
    W->ConnectToSite(NoHost->Site.Id, "");
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Please enter a host!");
    // A connect reaches the session as a message. Letting the waiting events run first makes the
    // idle state below mean that none was sent, not that it is still on its way.
    QApplication::processEvents();
    EXPECT_EQ(W->Session->State(), ssIdle);
    EXPECT_FALSE(Action("tbStopAction")->isEnabled());
}

TEST_F(MainActionsTest, ConnectToSiteFillsTheSessionFromTheSiteOrTheOptions)
{
    // The options and the second site differ in every value set for both, such as time-out 41
    // against 12 and proxy type 2 against 5, so each check shows which source was used.
    Options.ConnTimeout = 41;
    Options.NumRetry = 3;
    Options.RetryDelay = 6;
    Options.FtpProxyType = 2;
    Options.FtpProxyHost = "fw.example";
    Options.FtpProxyPort = 2121;
    Options.UserEmail = "me@example.org";
    TFtpSiteInfo* Anon = AddStoreRecord("Anon", 0, "anon.example", 2100, "anonymous", "");
    Anon->Detail.Anonymous = true;
    Anon->Detail.RemoteDir = "/pub";
    TFtpSiteInfo* Own = AddStoreRecord("Own", 0, "own.example", 21, "ann", "secret");
    Own->UseOwnConnection = 1;
    Own->ConnTimeout = 12;
    // Zero is a real setting here: it must arrive as 0 attempts and not fall back to the 3 of the
    // options.
    Own->ConnRetry = 0;
    Own->ConnDelay = 2;
    Own->Proxy.UseOwnProxy = 1;
    Own->Proxy.ProxyType = 5;
    Own->Proxy.ProxyHost = "px.example";
    Own->Proxy.ProxyPort = 8021;

    // The login the session takes when the connect message comes; the
    // connection it starts is ended at once.
    TFtpMainThread& S = *W->Session;
    // Runs one connect and returns the login it gave the session. The events must run between the
    // connect and the reading, or the login would still be the previous one.
    const auto LoginOf = [&](const std::function<void()>& Connect) {
        Connect();
        QApplication::processEvents();
        // Kept as a copy, taken before the session is disconnected.
        const TSessionLogin Login = S.Login();
        // Proves that a connect really started; otherwise a login left from an earlier call could
        // be taken for the new one.
        EXPECT_NE(S.State(), ssIdle);
        S.Disconnect();
        return Login;
    };
    // With an empty folder argument the start folder is the site's own RemoteDir, "/pub".
    TSessionLogin L = LoginOf([&] { W->ConnectToSite(Anon->Site.Id, ""); });
    EXPECT_EQ(L.SiteTag.Id, Anon->Site.Id);
    EXPECT_EQ(L.Host, "anon.example");
    EXPECT_EQ(L.Port, "2100");
    EXPECT_EQ(L.User, "anonymous");
    // The stored password is empty; an anonymous login sends the user's mail address from the
    // options instead.
    EXPECT_EQ(L.Password, "me@example.org");
    EXPECT_EQ(L.StartDir, "/pub");
    EXPECT_TRUE(L.Passive);
    EXPECT_TRUE(L.OwnPassive);
    // This site has no connection settings or proxy of its own, so these values and the proxy
    // below come from the options.
    EXPECT_EQ(L.Timeout, 41);
    EXPECT_EQ(L.MaxAttempts, 3);
    EXPECT_EQ(L.RetryDelay, 6);
    EXPECT_FALSE(L.OwnConnection);
    EXPECT_EQ(L.ProxyType, 2);
    EXPECT_EQ(L.ProxyHost, "fw.example");
    EXPECT_EQ(L.ProxyPort, "2121");

    // A folder passed in the call becomes the start folder. The time-out, attempts, delay and
    // proxy now come from the site.
    L = LoginOf([&] { W->ConnectToSite(Own->Site.Id, "/elsewhere"); });
    EXPECT_EQ(L.Password, "secret");
    EXPECT_EQ(L.StartDir, "/elsewhere");
    EXPECT_EQ(L.Timeout, 12);
    EXPECT_EQ(L.MaxAttempts, 0);
    EXPECT_EQ(L.RetryDelay, 2);
    EXPECT_TRUE(L.OwnConnection);
    EXPECT_EQ(L.ProxyType, 5);
    EXPECT_EQ(L.ProxyHost, "px.example");
    EXPECT_EQ(L.ProxyPort, "8021");

    // An unknown id changes nothing.
    W->ConnectToSite(999, "");
    QApplication::processEvents();
    EXPECT_EQ(S.State(), ssIdle);
    // The login is still the one of the connect before, so the unknown id did not even touch it.
    EXPECT_EQ(S.Login().Host, "own.example");
    // A quick connect belongs to no stored site.
    TFtpSiteInfo Quick;
    // Built on the stack and never added to the store, so the login can carry no stored id: its
    // tag has Id 0 and an empty name.
    Quick.Detail.Host = "quick.example";
    Quick.Detail.Port = 21;
    Quick.Detail.User = "q";
    Quick.Detail.Password = "pw";
    L = LoginOf([&] { W->ConnectQuick(Quick, true, 0); });
    EXPECT_EQ(L.SiteTag.Id, 0);
    EXPECT_EQ(L.SiteTag.Name, "");
    EXPECT_EQ(L.Host, "quick.example");
    // Proxy and time-out are those of the options again, fw.example and 41: nothing of the
    // previous site's px.example and 12 is carried over.
    EXPECT_EQ(L.ProxyHost, "fw.example");
    EXPECT_EQ(L.Timeout, 41);
    EXPECT_FALSE(L.OwnPassive);
    EXPECT_FALSE(L.OwnConnection);
}

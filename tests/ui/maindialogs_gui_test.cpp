// The dialogs of the main window, reached through its own menus and buttons:
// the options (OK applies, Cancel changes nothing, an emptied log folder is
// refused), the site manager's results, the Bookmarks menu with local
// bookmarks, the program password's Security commands, the about box and the
// manual.
#include "mainwindow_harness.h"

#include "DialogSteps.h"

#include "platform/Folders.h"
#include "platform/Shell.h"
#include "support/FreePort.h"
#include "support/TestFiles.h"
#include "ui/dialogs/KUAbout.h"
#include "ui/dialogs/KU_Password.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_HelpManual.h"
#include "ui/widgets/KU_BoundedSpin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using kxtest::AddStoreRecord;
using kxtest::Child;
using kxtest::Click;
using kxtest::MainWindowEnv;

namespace {

// A test queues its answer with Env.Runner or Env.Prompt first and triggers the command
// afterwards, because the dialog runs inside the trigger and has finished when the trigger
// returns. Answers are used in the order they were queued.
class MainDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.SetUp();
        TRegistry Reg;
        // The password lives both in the registry and in a global flag that outlasts a test. Both
        // are reset, so that each test starts without a password, whatever the one before it left.
        Reg.DeleteKey(ProgramPasswordKeyName);
        ProgramPasswordSet = false;
        SetShell(Shell);
    }
    void TearDown() override
    {
        // An answer still queued means that a dialog or question the test expected never came up.
        // This has to be counted before Env is torn down.
        EXPECT_EQ(Env.Runner->PendingAnswers(), 0u);
        EXPECT_EQ(Env.Prompt->PendingAnswers(), 0u);
        Env.TearDown();
        SetShell(nullptr);
        ProgramPasswordSet = false;
    }

    // W is set here, and Action(), Menu() and Run() all go through it, so Open() must come before
    // them. After Env.CloseAndDestroy() they may be used again only once Open() has been called
    // anew.
    TfrmMain& Open()
    {
        W = &Env.Open();
        W->show();
        W->ActionList1->UpdateActions();
        return *W;
    }
    // Gives null for a name the window does not have, so a caller that has not been through Run()
    // checks the result itself where the name is in question.
    QAction* Action(const char* Name) const { return W->findChild<QAction*>(Name); }
    QMenu* Menu(const char* Name) const { return W->findChild<QMenu*>(Name); }
    // Triggers a command as the user does, with its enabling brought up to date.
    void Run(const char* Name)
    {
        W->ActionList1->UpdateActions();
        QAction* Item = Action(Name);
        // A failed ASSERT leaves only this function, and the calling test runs on. The dialog's
        // queued answer then stays unused and is reported in TearDown() as well.
        ASSERT_NE(Item, nullptr) << Name;
        ASSERT_TRUE(Item->isEnabled()) << Name;
        Item->trigger();
    }
    // The captions of a menu's items (sub-menus by their title), "-" for a
    // separator, a disabled item in brackets.
    static std::vector<std::string> Captions(const QMenu* M)
    {
        std::vector<std::string> Out;
        // The separator is tested first, as it has no caption worth comparing. A menu of "Exit", a
        // separator and a disabled "Disconnect" gives "Exit", "-", "[Disconnect]". The enabling is
        // read as it stands, so the actions must be up to date.
        for (const QAction* A : M->actions())
            Out.push_back(A->isSeparator() ? "-"
                          : A->isEnabled() ? A->text().toStdString()
                                           : "[" + A->text().toStdString() + "]");
        return Out;
    }

    MainWindowEnv Env;
    TfrmMain* W = nullptr;
    // Shared with the program through SetShell(), so a test can read what was opened and, by
    // setting Result, make the next opening fail.
    std::shared_ptr<TRecordingShell> Shell = std::make_shared<TRecordingShell>();
};

// What the options dialog edits in this test, and the values it gets.
struct TOptionEdit
{
    const char* Control;
    int Value;
    // A pointer to member lets one loop read the same option from the snapshot (Before.*Field) and
    // from the live Options.
    int32_t TOptions::*Field;
};
// The seven values all differ from one another, so a control wired to the wrong option shows up as
// a wrong number and not as a chance match.
const TOptionEdit OptionEdits[] = {
    {"eTimeout", 77, &TOptions::ConnTimeout},       {"eAttempt", 4, &TOptions::NumRetry},
    {"eDelay", 9, &TOptions::RetryDelay},           {"eMaxThread", 3, &TOptions::MaxThread},
    {"eTransTimeout", 66, &TOptions::TransTimeout}, {"eTransRetry", 7, &TOptions::TransRetry},
    {"eTransDelay", 8, &TOptions::TransDelay},
};

} // namespace

TEST_F(MainDialogsTest, OptionsOkAppliesEverywhereAndCancelChangesNothing)
{
    TfrmMain& Win = Open();
    const std::string OldLog = Win.SessionLog.FileName();
    ASSERT_FALSE(OldLog.empty());
    // Written before either dialog opens, so that the pane can show that neither Cancel nor OK
    // clears or rewrites it.
    Win.AddLog("~\t kept", false);
    // A copy, not a reference: OK changes the global Options, and the Cancel checks need the
    // values from before.
    const TOptions Before = Options;
    // If an option already had its new value, the checks after OK would pass even if the dialog
    // had applied nothing.
    for (const TOptionEdit& E : OptionEdits)
        ASSERT_NE(Before.*E.Field, E.Value) << E.Control << ": the test needs a value that differs";
    const std::string NewLogFolder = QDir::currentPath().toStdString() + "/OtherLogs";
    // Both rounds make the same edits, so the button pressed is the only difference between them.
    // The list command and the log folder are text and therefore stand outside the table of
    // numbers.
    auto Edit = [&](QDialog& D) {
        for (const TOptionEdit& E : OptionEdits)
            Child<TBoundedSpinBox>(D, E.Control)->SetValue(E.Value);
        Child<QLineEdit>(D, "eExtraListCmd")->setText("-la");
        Child<QLineEdit>(D, "eLogDir")->setText(QString::fromStdString(NewLogFolder));
    };

    // Cancel goes first, while the values in Before are still the ones in force; after OK there
    // would be nothing left to compare them with.
    Env.Runner->Answer("frmOptions", [&](QDialog& D) {
        Edit(D);
        Click(D, "bCancel");
    });
    Run("acOption");
    EXPECT_EQ(Options.ConnTimeout, Before.ConnTimeout);
    EXPECT_EQ(Options.LogFolder, Before.LogFolder);
    // The session and the queue hold settings of their own beside Options, so each is checked
    // separately for a value that slipped through.
    EXPECT_EQ(Win.Session->Login().Timeout, Before.ConnTimeout);
    EXPECT_EQ(Win.Session->Login().ListParams, Before.ListExtraCmd);
    EXPECT_EQ(Win.QueueManager->MaxThread, Before.MaxThread);
    EXPECT_EQ(Env.PaneTexts(), std::vector<std::string>{"~\t kept"});
    EXPECT_EQ(Win.SessionLog.FileName(), OldLog);
    // Loading into a separate object shows what is stored without touching the live Options.
    TOptions Stored = DefaultOptions;
    LoadOptions(Stored);
    EXPECT_EQ(Stored.ConnTimeout, Before.ConnTimeout);

    Env.Runner->Answer("frmOptions", [&](QDialog& D) {
        Edit(D);
        Click(D, "bOk");
    });
    Run("acOption");
    for (const TOptionEdit& E : OptionEdits)
        EXPECT_EQ(Options.*E.Field, E.Value) << E.Control;
    // The session and the queue work with the new values at once ...
    EXPECT_EQ(Win.Session->Login().Timeout, 77);
    EXPECT_EQ(Win.Session->Login().MaxAttempts, 4);
    EXPECT_EQ(Win.Session->Login().RetryDelay, 9);
    EXPECT_EQ(Win.Session->Login().ListParams, "-la");
    EXPECT_EQ(Win.QueueManager->MaxThread, 3);
    EXPECT_EQ(Win.QueueManager->Timeout, 66);
    EXPECT_EQ(Win.QueueManager->Retries, 7);
    EXPECT_EQ(Win.QueueManager->RetryDelay, 8);
    // ... the registry holds them, the log pane keeps its lines, and the
    // session log moved to the new folder.
    Stored = DefaultOptions;
    LoadOptions(Stored);
    EXPECT_EQ(Stored.ConnTimeout, 77);
    // The folder was typed without a closing slash and is stored with one: ".../OtherLogs" becomes
    // ".../OtherLogs/".
    EXPECT_EQ(Stored.LogFolder, NewLogFolder + "/");
    EXPECT_EQ(Env.PaneTexts(), std::vector<std::string>{"~\t kept"});
    // rfind() with position 0 can match only at the very start, so this is a "begins with" test;
    // the rest of the file name is left open.
    EXPECT_EQ(Win.SessionLog.FileName().rfind(NewLogFolder + "/SessionLog ", 0), 0u)
        << Win.SessionLog.FileName();
    Win.SessionLog.Flush();
    const std::string NewLog = kxtest::ReadFileBytes(Win.SessionLog.FileName());
    // "Session begin" has 13 characters and CR LF adds two. 15 bytes from there to the end of the
    // file mean that nothing follows, so the line kept in the pane was not written again into the
    // new log.
    EXPECT_EQ(NewLog.size() - NewLog.find("Session begin\r\n"), 15u) << NewLog; // its first and only line
    Win.AddLog("~\t after", false);
    EXPECT_EQ(Env.PaneTexts(), (std::vector<std::string>{"~\t kept", "~\t after"}));
}

// OK in Options keeps the log's lines as they were written, in their colour
// and face; the lines that follow take the new kind text, colour and font.
TEST_F(MainDialogsTest, OptionsOkKeepsTheLogLinesAndTheNewLookFollows)
{
    TfrmMain& Win = Open();
    Win.LogMessage(lkInfo, "before");
    Win.LogMessage(lkError, "failed before", true);
    const std::vector<kxtest::TPaneLine> Before = Env.PaneLines();
    ASSERT_EQ(Before.size(), 2u);
    TKxRichEdit& Pane = Env.Pane();
    // The face is not compared through the pane's lines but read from the selection's attributes,
    // so the line's first character is selected for a moment. The caret then goes to the end of
    // the text, so that no selection is left standing when the next line is logged.
    const auto FaceOfLine = [&Pane](int Line) {
        const int Start = Pane.LineIndex(Line);
        Pane.SetSelection(Start, Start + 1, false);
        const QString Face = Pane.SelAttributes()->Name();
        Pane.SetSelStart(Pane.TextLength());
        return Face.toStdString();
    };
    const std::string OldFace = FaceOfLine(0);
    QString NewFace;
    // QFontInfo names the font really used. A family that the system replaces by another would
    // report a different name, and the check of the new line's face could not be relied on, so
    // such families are passed over.
    for (const QString& Family : QFontDatabase::families())
        if (Family.toStdString() != OldFace && QFontInfo(QFont(Family)).family() == Family) {
            NewFace = Family;
            break;
        }
    ASSERT_FALSE(NewFace.isEmpty()) << "the test needs a second font";

    Env.Runner->Answer("frmOptions", [&](QDialog& D) {
        Child<QListWidget>(D, "lvPages")
            ->setCurrentItem(
                Child<QListWidget>(D, "lvPages")->findItems("Display", Qt::MatchExactly).value(0));
        auto* Text = Child<QLineEdit>(D, "eDispLogText");
        // Selecting everything first makes the typed "i" replace the old kind text instead of
        // being added to it.
        Text->selectAll();
        QTest::keyClicks(Text, "i");
        auto* Color = Child<QComboBox>(D, "cbDispLogColor");
        // The signal is sent by hand because Qt emits activated only for a user's choice, not when
        // code sets the index.
        Color->activated(Color->findText("Fuchsia"));
        // Queued from inside the options answer, before the click on the font button, because the
        // font dialog opens within that click.
        Env.Runner->Answer("dlgFont", [&NewFace](QDialog& F) {
            static_cast<QFontDialog&>(F).setCurrentFont(QFont(NewFace, 11));
            F.accept();
        });
        Click(D, "bDispLogFont");
        Click(D, "bOk");
    });
    Run("acOption");
    // The dialog adds the tab to the typed "i". Later checks build on this text, so the test stops
    // here if it is wrong.
    ASSERT_EQ(DisplaySettings.LogInfoText, "i\t");
    EXPECT_EQ(DisplaySettings.LogFontName, NewFace.toStdString());

    std::vector<kxtest::TPaneLine> After = Env.PaneLines();
    ASSERT_EQ(After.size(), 2u) << Env.PaneDump();
    // The old lines are compared with the snapshot taken before the dialog, by text, colour and
    // face, since a pane rebuilt with the new settings could keep the text and still lose the
    // look.
    for (size_t I = 0; I < Before.size(); ++I) {
        EXPECT_EQ(After[I].Text, Before[I].Text);
        EXPECT_EQ(After[I].Color, Before[I].Color) << I;
        EXPECT_EQ(FaceOfLine(int(I)), OldFace) << I;
    }
    Win.LogMessage(lkInfo, "after");
    After = Env.PaneLines();
    ASSERT_EQ(After.size(), 3u) << Env.PaneDump();
    EXPECT_EQ(After[0].Text, Before[0].Text);
    // Made up of the new kind text "i\t", a space and the message.
    EXPECT_EQ(After[2].Text, "i\t after");
    // "Fuchsia" and Qt's magenta are the same colour, full red and full blue without green.
    EXPECT_EQ(After[2].Color, QColor(Qt::magenta));
    EXPECT_EQ(FaceOfLine(2), NewFace.toStdString());
}

// A site's own attempts outlive OK in Options: a site that may try three
// times, a second apart, still does when the options (one attempt, a
// time-out of 20) were confirmed while it waited for its second attempt.
TEST_F(MainDialogsTest, OptionsOkWhileASiteWaitsToRetryKeepsItsOwnAttempts)
{
    // Stored before Open(), so the window starts with them. Each value differs from the site's own
    // (1 against 3 attempts, 5 against 1 for the delay, 20 against 17 for the time-out), so the
    // result tells whose were used.
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.NumRetry = 1;
        O.RetryDelay = 5;
        O.ConnTimeout = 20;
    });
    const int Port = kxtest::FreePort(); // nobody listens: every attempt is refused
    TFtpSiteInfo* Site = AddStoreRecord("Own", 0, "127.0.0.1", Port, "bob", "pw");
    Site->UseOwnConnection = 1;
    Site->ConnTimeout = 17;
    Site->ConnRetry = 3;
    Site->ConnDelay = 1;
    TfrmMain& Win = Open();
    Win.ConnectToSite(Site->Site.Id, "");
    // Counts lines that contain the text, not occurrences: each comparison adds 0 or 1.
    const auto Count = [this](const std::string& Part) {
        int N = 0;
        for (const std::string& Line : Env.PaneTexts())
            N += Line.find(Part) != std::string::npos;
        return N;
    };
    // Waits until the first attempt has failed and the second is still to come, the moment at
    // which new options could overwrite the site's values.
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Count("Waiting for retry...") == 1; }, 10000))
        << Env.PaneDump();
    // Nothing is edited: confirming the dialog is enough to have the options applied again.
    Env.Runner->Answer("frmOptions", [](QDialog& D) { Click(D, "bOk"); });
    Run("acOption");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Count("All login attempts failed.") == 1; }, 10000))
        << Env.PaneDump();
    // Three attempts are the site's own number; with the options' value in force there would have
    // been fewer.
    EXPECT_EQ(Count("Connecting to 127.0.0.1:" + std::to_string(Port)), 3) << Env.PaneDump();
    EXPECT_EQ(Win.Session->Client().Timeout, 17);
}

TEST_F(MainDialogsTest, SiteManagerResultsRebuildTheConnectMenu)
{
    AddStoreRecord("Old", 0, "old.example");
    // Without a host the record is a folder, which the Connect menu shows as a sub-menu.
    AddStoreRecord("Folder", 0);
    TfrmMain& Win = Open();
    // At first the menu follows the order in which the records were stored, with "Old" ahead of
    // the folder. Saving in the site manager changes that order below.
    ASSERT_EQ(Captions(Menu("ConnectMenu")), (std::vector<std::string>{"Old", "Folder"}));

    // Cancel: nothing changes.
    Env.Runner->Answer("frmSiteManager", [](QDialog& D) {
        // The tree has one root item, and folders come first under it: child 0 is "Folder" and
        // child 1 is "Old".
        Child<QTreeWidget>(D, "tvSites")->topLevelItem(0)->child(1)->setText(0, "Renamed");
        Click(D, "bCancel");
    });
    Run("acFileSiteManager");
    EXPECT_EQ(Captions(Menu("ConnectMenu")), (std::vector<std::string>{"Old", "Folder"}));

    // "Save && Exit" with a new site in the folder; the store is written in
    // the tree's order, folders first.
    Env.Runner->Answer("frmSiteManager", [](QDialog& D) {
        auto* Tree = Child<QTreeWidget>(D, "tvSites");
        // The selected item decides where the new site goes, so the folder is made current before
        // the button is clicked.
        Tree->setCurrentItem(Tree->topLevelItem(0)->child(0)); // "Folder"
        Click(D, "bNewSite");
        Child<QLineEdit>(D, "eHost")->setText("new.example");
        Click(D, "bSaveExit");
    });
    Run("acFileSiteManager");
    const QMenu* Connect = Menu("ConnectMenu");
    ASSERT_EQ(Captions(Connect), (std::vector<std::string>{"Folder", "Old"}));
    // Only the host was filled in, so the site keeps the name the dialog gave it.
    EXPECT_EQ(Captions(Connect->actions()[0]->menu()), std::vector<std::string>{"New Site"});

    // Saving connects nowhere.
    QTest::qWait(100);
    EXPECT_EQ(Win.Session->State(), ssIdle);
    EXPECT_TRUE(Env.PaneTexts().empty());
    EXPECT_EQ(Env.Runner->Shown(), QStringList({"frmSiteManager", "frmSiteManager"}));
}

TEST_F(MainDialogsTest, BookmarksMenuOfLocalFolders)
{
    const std::string Here = QDir::currentPath().toStdString();
    const std::string Gone = Here + "/gone";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Gone)));
    {
        // A bookmark file from an earlier run.
        TBookmarkList Earlier;
        // Written before the window is opened, since the window reads its bookmarks at start.
        auto Item = std::make_unique<TFtpBookmarkItem>();
        Item->IsLocal = 1;
        Item->Name = "Gone";
        Item->Directory = Gone;
        // The list owns its items, so the pointer is moved in and Item is empty afterwards.
        Earlier.push_back(std::move(Item));
        ASSERT_TRUE(SaveBookmarks(BookmarkFileName, Earlier));
    }
    TfrmMain& Win = Open();
    // The menu object stays the same while its items change, so the pointer is kept and the
    // actions are read anew each time.
    QMenu* Marks = Menu("mnBookmarksMenu");
    EXPECT_EQ(Captions(Marks),
              (std::vector<std::string>{"Bookmark Current Directory...", "Edit Bookmarks...", "-", "Gone"}));
    auto* Local = Win.findChild<TFileListView*>("LocalList");
    Local->SetDirectory(QString::fromStdString(Here));

    // A bookmark of the local folder shown; nothing remote is offered.
    Env.Runner->Answer("frmBookmark", [&](QDialog& D) {
        // The dialog proposes a name made from the folder shown; the test replaces it with a short
        // one that the menu can be searched for.
        EXPECT_EQ(Child<QLineEdit>(D, "eLocal")->text().toStdString(), "Local - " + Here);
        EXPECT_FALSE(Child<QRadioButton>(D, "rbRemote")->isEnabled());
        Child<QLineEdit>(D, "eLocal")->setText("Here");
        Click(D, "bOk");
    });
    Action("mnBookmarkDirectory")->trigger();
    ASSERT_EQ(Captions(Marks).back(), "Here");

    // Going to it from elsewhere.
    Local->SetDirectory("/");
    // The list was sent to "/" just before, so finding it in the old folder proves that the
    // bookmark moved it.
    Marks->actions().back()->trigger();
    EXPECT_EQ(Local->GetDirectory().toStdString(), Here);

    // A folder that is gone is reported and the list stays.
    ASSERT_TRUE(QDir().rmdir(QString::fromStdString(Gone)));
    Env.Prompt->AnswerMessageBox(IDOK);
    // Two commands and a separator take the places 0 to 2, so the first bookmark is number 3.
    Marks->actions()[3]->trigger();
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Current selected directory did not exist!");
    EXPECT_EQ(Local->GetDirectory().toStdString(), Here);

    // Deleting "Gone" in the manage dialog; the rest is written at exit.
    Env.Runner->Answer("frmManageBookmarks", [](QDialog& D) {
        // This list holds bookmarks only, without the menu's fixed entries, so "Gone" is row 0
        // here although it is action 3 in the menu.
        Child<QListWidget>(D, "lbBookmarks")->setCurrentRow(0);
        Click(D, "bDelete");
        Click(D, "bClose");
    });
    Action("mnEditBookmarks")->trigger();
    EXPECT_EQ(Captions(Marks),
              (std::vector<std::string>{"Bookmark Current Directory...", "Edit Bookmarks...", "-", "Here"}));
    // Closing makes the program write its bookmarks. The window is destroyed with it, so Marks and
    // Local must not be used from here on.
    Env.CloseAndDestroy();
    TBookmarkList Saved;
    ASSERT_TRUE(LoadBookmarks(BookmarkFileName, Saved));
    ASSERT_EQ(Saved.size(), 1u);
    EXPECT_EQ(Saved[0]->Name, "Here");
    EXPECT_EQ(Saved[0]->Directory, Here);
    EXPECT_EQ(Saved[0]->IsLocal, 1);
}

TEST_F(MainDialogsTest, PasswordSetChangeAndClearThroughTheSecurityMenu)
{
    Open();
    QMenu* Security = Menu("mnSecurityMenu");
    ASSERT_NE(Security, nullptr);
    // One digit each for Set, Change and Clear, in that order: "100" without a password, when it
    // can only be set, and "011" once there is one.
    auto Enabled = [&] {
        W->ActionList1->UpdateActions();
        std::string Flags;
        for (const char* Name : {"acPassSet", "acPassChange", "acPassClear"})
            Flags += Action(Name)->isEnabled() ? '1' : '0';
        return Flags;
    };
    // Returns a handler that runs later, when the dialog opens. It keeps only the pointer, which
    // is enough for the string literals passed here.
    auto SetTo = [](const char* Password) {
        return [Password](QDialog& D) {
            Child<QLineEdit>(D, "eInput")->setText(Password);
            Child<QLineEdit>(D, "eConfirm")->setText(Password);
            Click(D, "bOk");
        };
    };
    // The dialog that asks for the present password and the one that sets a new password are both
    // called "frmPass" but have different fields, so the answers must be queued in the order in
    // which the program opens them.
    auto Enter = [](const char* Password) {
        return [Password](QDialog& D) {
            Child<QLineEdit>(D, "ePass")->setText(Password);
            Click(D, "bOk");
        };
    };
    // Needs at least one message to have been shown, as back() on an empty list is undefined.
    auto LastMessage = [&] { return Env.Prompt->Calls().back().Text; };
    EXPECT_EQ(Enabled(), "100");

    Env.Runner->Answer("frmPass", SetTo("first"));
    Env.Prompt->AnswerMessageBox(IDOK);
    Run("acPassSet");
    EXPECT_EQ(LastMessage(), "Password Set");
    EXPECT_EQ(Enabled(), "011");
    // Loads the password back from where it is stored, so the comparison is with what was really
    // saved, in its enciphered form.
    ASSERT_TRUE(LoadProgramPassword());
    EXPECT_EQ(ProgramPasswordData, EncipherProgramPassword("first"));

    // A wrong old password changes nothing.
    Env.Runner->Answer("frmPass", Enter("wrong"));
    Env.Prompt->AnswerMessageBox(IDOK);
    Run("acPassChange");
    EXPECT_EQ(LastMessage(), "Invalid Password");

    Env.Runner->Answer("frmPass", Enter("first"));
    // Change opens two dialogs in one command, first for the old password and then for the new
    // one.
    Env.Runner->Answer("frmPass", SetTo("second"));
    Env.Prompt->AnswerMessageBox(IDOK);
    Run("acPassChange");
    EXPECT_EQ(LastMessage(), "Password Set");
    ASSERT_TRUE(LoadProgramPassword());
    EXPECT_EQ(ProgramPasswordData, EncipherProgramPassword("second"));

    Env.Runner->Answer("frmPass", Enter("second"));
    Env.Prompt->AnswerMessageBox(IDOK);
    Run("acPassClear");
    EXPECT_EQ(LastMessage(), "Your Password has been Cleared");
    EXPECT_FALSE(LoadProgramPassword());
    EXPECT_EQ(Enabled(), "100");
    // One dialog for Set, one for the refused change, two for the change that worked and one for
    // Clear make five.
    EXPECT_EQ(Env.Runner->Shown(), QStringList({"frmPass", "frmPass", "frmPass", "frmPass", "frmPass"}));
}

TEST_F(MainDialogsTest, TheAboutBoxFromTheHelpMenuOpensItsLinksThroughTheShell)
{
    Open();
    QAction* About = Action("mnAbout");
    ASSERT_TRUE(About->isEnabled());
    Env.Runner->Answer("frmAbout", [](QDialog& D) {
        EXPECT_EQ(Child<QLabel>(D, "LblProgram")->text(), "Kestrix");
        // The address label is clicked with the mouse as a user would. The recording shell takes
        // the call, so no browser starts.
        QTest::mouseClick(Child<QLabel>(D, "LblSite"), Qt::LeftButton);
        Click(D, "bOk");
    });
    About->trigger();
    EXPECT_EQ(Shell->Opened(), std::vector<std::string>{TfrmAbout::SiteAddress});
}

// What the menus offer at start, disconnected and without a program
// password; pictures of the window and the menus go to KX_GRAB_DIR for a
// person to look at.
TEST_F(MainDialogsTest, TheMenusAtStart)
{
    // Gives the Connect menu an entry to show.
    AddStoreRecord("Home", 0, "home.example");
    TfrmMain& Win = Open();
    Win.resize(1000, 700);
    Env.Grab("maindialogs-window");
    const QByteArray Dir = qgetenv("KX_GRAB_DIR");
    // popup() returns at once, unlike exec(), so the menu can be waited for, pictured and hidden
    // again from here. With KX_GRAB_DIR unset the menu is still shown, but no picture is saved.
    auto Show = [&](const char* Name) {
        QMenu* M = Menu(Name);
        M->popup(Win.mapToGlobal(QPoint(20, 40)));
        EXPECT_TRUE(QTest::qWaitForWindowExposed(M)) << Name;
        if (!Dir.isEmpty())
            M->grab().save(QString::fromUtf8(Dir) + "/maindialogs-" + Name + ".png");
        M->hide();
    };
    const std::vector<std::pair<const char*, std::vector<std::string>>> Expected = {
        {"mnFile", {"Site Manager...", "-", "Security", "-", "Connect to...", "[Disconnect]", "-", "Exit"}},
        {"mnSecurityMenu", {"Set Password...", "[Change Password...]", "[Clear Password]"}},
        {"mnBookmarksMenu",
         {"Bookmark Current Directory...", "Edit Bookmarks...", "-", "[<Empty bookmarks>]"}},
        {"ConnectMenu", {"Home"}},
        {"mnHelp", {"Contents", "-", "About"}},
    };
    for (const auto& [Name, Items] : Expected) {
        // Captions() uses the pointer unchecked, so a missing menu has to stop the test here.
        ASSERT_NE(Menu(Name), nullptr) << Name;
        EXPECT_EQ(Captions(Menu(Name)), Items) << Name;
        Show(Name);
    }
    EXPECT_TRUE(Action("acOption")->isEnabled());
    EXPECT_TRUE(Action("acFileSiteManager")->isEnabled());
    EXPECT_TRUE(Action("mnAbout")->isEnabled());
    // This menu is only shown and pictured; its entries are not compared.
    Show("mnTools");
}

// The manual the build put beside the test programs, as the installed
// program finds its own: from the Help menu, and with F1 wherever the focus
// is in the window.
TEST_F(MainDialogsTest, HelpContentsAndF1OpenTheManualThroughTheShell)
{
    TfrmMain& Win = Open();
    const std::string Index = FindManualIndex(QCoreApplication::applicationDirPath().toStdString());
    ASSERT_FALSE(Index.empty());
    ASSERT_NE(Action("mnContents"), nullptr);
    EXPECT_EQ(Action("mnContents")->shortcut(), QKeySequence(Qt::Key_F1));
    Run("mnContents");
    EXPECT_EQ(Shell->Opened(), std::vector<std::string>{Index});

    Win.activateWindow();
    // Without an active window setFocus() would not take effect, and the keys below would not test
    // the focus at all.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
    // The list is a frame around its current view, and it is the view that takes the focus and the
    // keys.
    QWidget* LocalView = Win.findChild<TCustomFileListView*>("LocalList")->CurrentView();
    const std::vector<QWidget*> Focused = {LocalView,
                                           Win.findChild<TCustomFileListView*>("RemoteList")->CurrentView(),
                                           Win.findChild<QWidget*>("QueueList")};
    for (QWidget* Widget : Focused) {
        Widget->setFocus();
        QTest::keyClick(Widget, Qt::Key_F1);
    }
    // One opening from the menu and one for each of the three focused widgets: four times the same
    // page. A key press handled twice or lost would change the count.
    EXPECT_EQ(Shell->Opened(), std::vector<std::string>(1 + Focused.size(), Index));

    // A desktop without a program for the page: the user learns where it is.
    Shell->Result = false;
    Env.Prompt->AnswerMessageBox(IDOK);
    QTest::keyClick(LocalView, Qt::Key_F1);
    // Exactly one message in the whole test also shows that the earlier, successful openings asked
    // nothing.
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_NE(Env.Prompt->Calls()[0].Text.find(Index), std::string::npos) << Env.Prompt->Calls()[0].Text;
}

// An emptied "Save log files to directory" would put the session log into
// the root folder: OK refuses it on the Log page, and the log stays where it
// was. A folder left empty by an older run is the default one.
TEST_F(MainDialogsTest, AnEmptiedLogFolderIsRefusedAndAStoredEmptyOneIsTheDefault)
{
    TfrmMain& Win = Open();
    const std::string OldLog = Win.SessionLog.FileName();
    const std::string OldFolder = Options.LogFolder;
    ASSERT_FALSE(OldLog.empty());
    Env.Runner->Answer("frmOptions", [&](QDialog& D) {
        // A folder of blanks only has to be refused just like an empty one.
        for (const char* Blank : {"", "   "}) {
            SCOPED_TRACE(std::string("\"") + Blank + "\"");
            Env.Prompt->AnswerMessageBox(IDOK);
            Child<QLineEdit>(D, "eLogDir")->setText(Blank);
            Click(D, "bOk");
            // The dialog must still be open after the refusal, as the second round and the final
            // Cancel use the same one.
            ASSERT_NE(D.result(), QDialog::Accepted);
            ASSERT_FALSE(Env.Prompt->Calls().empty());
            const TPromptCall& Asked = Env.Prompt->Calls().back();
            EXPECT_NE(Asked.Text.find("Save log files to directory"), std::string::npos) << Asked.Text;
            // The dialog turns to the page with the faulty field, whichever page was showing
            // before.
            EXPECT_EQ(Child<QListWidget>(D, "lvPages")->currentItem()->text(), "Log");
        }
        Click(D, "bCancel");
    });
    Run("acOption");
    // One refusal for each of the two blank entries, and none for Cancel, although the field is
    // still blank then.
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u);
    EXPECT_EQ(Options.LogFolder, OldFolder);
    // The name alone would not show that the old log is still written to, so a new line is looked
    // for in the file itself.
    Win.LogMessage(lkInfo, "still here");
    EXPECT_EQ(Win.SessionLog.FileName(), OldLog);
    Win.SessionLog.Flush();
    EXPECT_NE(kxtest::ReadFileBytes(OldLog).find("still here"), std::string::npos);
    Env.CloseAndDestroy();

    // Stored between the two windows, so that the next one starts with an empty folder, as if left
    // by an earlier run.
    MainWindowEnv::StoreOptions([](TOptions& O) { O.LogFolder = ""; });
    TfrmMain& Next = Open();
    // LogFolderDefault() has no closing slash, so one is added here and in the comparisons below.
    const std::string Default = Folders::LogFolderDefault() + "/SessionLog ";
    EXPECT_EQ(Next.SessionLog.FileName().rfind(Default, 0), 0u) << Next.SessionLog.FileName();
    Next.SessionLog.Flush();
    EXPECT_NE(kxtest::ReadFileBytes(Next.SessionLog.FileName()).find("Session begin"), std::string::npos);
    Env.Runner->Answer("frmOptions", [](QDialog& D) {
        // The field shows the default folder instead of the stored blank, so OK passes without the
        // refusal tested above and puts the full path into the options.
        EXPECT_EQ(Child<QLineEdit>(D, "eLogDir")->text().toStdString(), Folders::LogFolderDefault() + "/");
        Click(D, "bOk");
    });
    Run("acOption");
    EXPECT_EQ(Options.LogFolder, Folders::LogFolderDefault() + "/");
}

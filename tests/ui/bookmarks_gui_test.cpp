// The bookmark dialogs and the Bookmarks menu against a fake main window.
#include "ui/dialogs/KU_Bookmark.h"
#include "ui/dialogs/KU_BookmarkEdit.h"
#include "ui/dialogs/KU_BookmarkManage.h"
#include "ui/dialogs/KU_BookmarksMenu.h"

#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The main window as the bookmarks see it; it records what it is told.
class TFakeHost : public IBookmarkHost
{
public:
    // No owner, so the dialogs under test open without a parent window.
    QWidget* DialogOwner() override { return nullptr; }
    TBookmarkSession BookmarkSession() const override { return Session; }
    std::string LocalFolder() const override { return Local; }
    bool RemoteListFocused() const override { return RemoteFocused; }
    // All requests go into one list with a word in front for their kind, so one comparison checks
    // which were made, with what and in which order.
    void ShowLocalFolder(const std::string& Folder) override { Calls.push_back("local " + Folder); }
    void ChangeRemoteFolder(const std::string& Folder) override { Calls.push_back("cd " + Folder); }
    void ConnectToSite(int32_t SiteId, const std::string& RemoteDir) override
    {
        // Site 7 with the folder "/in/" is recorded as "site 7 /in/".
        Calls.push_back("site " + std::to_string(SiteId) + " " + RemoteDir);
    }
    void ConnectWithLogin(const TSessionLogin& Value) override
    {
        // The list gets only the host; the whole record is kept beside it for a closer look.
        Login = Value;
        Calls.push_back("login " + Value.Host);
    }
    // Counted apart from Calls, so that adding bookmarks while a test sets up doesn't disturb its
    // comparison of the requests.
    void BookmarksChanged() override { ++Changes; }

    // What BookmarkSession hands out. A test fills it in before it triggers the menu; left alone,
    // it is a window without a connection.
    TBookmarkSession Session;
    int Changes = 0; // times the window was told to save the list
    std::string Local = "/home/ann";
    bool RemoteFocused = false;
    std::vector<std::string> Calls;
    TSessionLogin Login;
};

// Each test gets a new site manager with two known sites, no bookmark file, and scripted answers
// for message boxes and modal dialogs. A test scripts its answers first and then triggers the
// action that asks for them. SiteManager and Options are globals, so TearDown has to put both back
// or the next test would start from this one's state.
class Bookmarks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPromptService(Prompt);
        SetModalRunner(Runner);
        // Both files go before the site manager is created, so that nothing an earlier run left in
        // them can reach this test.
        QFile::remove(BookmarkFileName);
        QFile::remove(SiteStoreFileName);
        CreateSiteManager();
        // The tests rely on the difference: Example is stored with a password, Other without one.
        ExampleId = AddSite("Example", "ftp.example.com", "ann", "pw");
        OtherId = AddSite("Other", "other.example", "bob", "");
        // A whole copy, because a test changes several options and TearDown writes them all back.
        SavedOptions = Options;
    }
    void TearDown() override
    {
        EXPECT_TRUE(Prompt->Errors().empty());
        // An answer left over means that a question the test expected was never asked, so a dialog
        // that didn't open fails the test too.
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        EXPECT_EQ(Runner->PendingAnswers(), 0u);
        delete SiteManager;
        // The pointer is global and would otherwise go on pointing to the deleted manager until
        // the next SetUp.
        SiteManager = nullptr;
        Options = SavedOptions;
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
    }

    // Puts a site into the manager and returns its id. The tests keep the id and look the site up
    // again when they need its record.
    static int32_t AddSite(const char* Name, const char* Host, const char* User, const char* Password)
    {
        auto Site = std::make_unique<TFtpSiteInfo>();
        Site->Site = {SiteManager->NewSiteId(), false, 0, Name, ""};
        Site->Detail.Host = Host;
        Site->Detail.Port = 21;
        Site->Detail.User = User;
        Site->Detail.Password = Password;
        // Read before the move below, after which Site is empty.
        const int32_t Id = Site->Site.Id;
        SiteManager->Add(std::move(Site));
        return Id;
    }

    // A bookmark of a server folder, always with port 21. SiteName is only text here; nothing
    // checks that such a site is stored, which lets a test bookmark a site that doesn't exist.
    static TFtpBookmarkItem Remote(const char* Name, const char* Host, const char* User, const char* Password,
                                   const char* SiteName, const char* Dir)
    {
        TFtpBookmarkItem Item;
        Item.Name = Name;
        Item.Host = Host;
        Item.User = User;
        Item.Password = Password;
        Item.Port = 21;
        Item.SiteName = SiteName;
        Item.Directory = Dir;
        return Item;
    }

    // A bookmark of a local folder. Host, user, password and port keep the defaults of a new item.
    static TFtpBookmarkItem Local(const char* Name, const std::string& Dir)
    {
        TFtpBookmarkItem Item;
        Item.IsLocal = 1;
        Item.Name = Name;
        Item.Directory = Dir;
        return Item;
    }

    // The menu's items after the fixed ones: caption, or "-" for a disabled one.
    static std::vector<std::string> Items(QMenu& Menu)
    {
        std::vector<std::string> Result;
        const QList<QAction*> Actions = Menu.actions();
        // Skips the two commands and the separator. An empty list gives "-<Empty bookmarks>".
        // Captions come as the menu holds them, so an ampersand shows up doubled.
        for (qsizetype I = 3; I < Actions.size(); ++I)
            Result.push_back((Actions[I]->isEnabled() ? "" : "-") + Actions[I]->text().toStdString());
        return Result;
    }

    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    TOptions SavedOptions;
    int32_t ExampleId = 0;
    int32_t OtherId = 0;
};

// Finds a child by type and object name. A missing one is reported by name, but null is still
// returned, so the caller's next step on it crashes after the message.
template <class T> T* Child(QWidget& D, const char* Name)
{
    T* Widget = D.findChild<T*>(Name);
    EXPECT_NE(Widget, nullptr) << Name;
    return Widget;
}

} // namespace

TEST_F(Bookmarks, TheBookmarkDialogOffersOnlyTheFoldersItWasGiven)
{
    TfrmBookmark D;
    // Only a local name is given; the remote choice and its edit field have to stay disabled
    // because no remote name was set.
    D.SetLocalName("Local - /home/ann");
    D.SetBookmarkKind(0);
    D.show();
    EXPECT_TRUE(Child<QRadioButton>(D, "rbLocal")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(D, "rbLocal")->isEnabled());
    EXPECT_FALSE(Child<QRadioButton>(D, "rbRemote")->isEnabled());
    EXPECT_FALSE(Child<QLineEdit>(D, "eRemote")->isEnabled());
    Child<QPushButton>(D, "bOk")->click();
    EXPECT_EQ(D.result(), QDialog::Accepted);
    EXPECT_EQ(D.BookmarkKind, 0);
    EXPECT_EQ(D.LocalName, "Local - /home/ann");
}

TEST_F(Bookmarks, EmptyingTheCheckedNameTurnsToTheOtherAndBothEmptyAreRefused)
{
    // Kind is the choice made before OK, Local and Remote are the texts typed over the names first
    // given, and the Result fields count only when Closed is true.
    struct TCase
    {
        const char* Name;
        int Kind;
        const char* Local;
        const char* Remote;
        bool Closed;
        int ResultKind;
        const char* ResultName;
    };
    // In the first row the local kind is chosen but its name is empty, so OK falls over to the
    // remote name and the kind becomes 1. In the last row two blanks count as empty, nothing is
    // left to fall over to, and the dialog stays open.
    const TCase Cases[] = {
        {"local emptied, remote present", 0, "", "Example - /pub/", true, 1, "Example - /pub/"},
        {"remote emptied, local present", 1, "Local - /tmp", "", true, 0, "Local - /tmp"},
        {"remote kept", 1, "Local - /tmp", "My pub", true, 1, "My pub"},
        {"names are trimmed", 0, "  Home  ", "x", true, 0, "Home"},
        {"both emptied", 0, "  ", "", false, 0, ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TfrmBookmark D;
        // Both names are set at first, so both kinds are on offer; the texts typed further down
        // then take their place.
        D.SetLocalName("Local - /home/ann");
        D.SetRemoteName("Example - /pub/");
        D.SetBookmarkKind(C.Kind);
        D.show();
        Child<QLineEdit>(D, "eLocal")->setText(C.Local);
        Child<QLineEdit>(D, "eRemote")->setText(C.Remote);
        Child<QPushButton>(D, "bOk")->click();
        EXPECT_EQ(!D.isVisible(), C.Closed);
        if (C.Closed) {
            EXPECT_EQ(D.BookmarkKind, C.ResultKind);
            // Only the name of the resulting kind is compared, without the blanks around it.
            EXPECT_EQ(C.ResultKind == 0 ? D.LocalName : D.RemoteName, C.ResultName);
        }
    }
}

TEST_F(Bookmarks, RenamingChangesTheCallersRecordOnlyAfterOk)
{
    TBookmarkList List;
    List.push_back(std::make_unique<TFtpBookmarkItem>(Local("Home", "/home/ann")));
    List.push_back(std::make_unique<TFtpBookmarkItem>(
        Remote("Pub", "ftp.example.com", "ann", "pw", "Example", "/pub/")));
    // The address is kept to show later that the record was edited in place and not replaced by a
    // new one.
    const TFtpBookmarkItem* Second = List[1].get();

    // Runs while RunModal below has the manage dialog open. The answers for the edit dialog are
    // scripted inside it, each just before the click that opens that dialog, because every opening
    // needs a different one.
    Runner->Answer("frmManageBookmarks", [this](QDialog& D) {
        QListWidget* Rows = D.findChild<QListWidget*>("lbBookmarks");
        EXPECT_EQ(Rows->count(), 2);
        // No answer is scripted at this point, so an edit dialog opened by this click would have
        // none to take.
        D.findChild<QPushButton*>("bEdit")->click(); // nothing selected: nothing happens
        Rows->setCurrentRow(1);
        Runner->Answer("frmEditBookmark", [](QDialog& E) {
            EXPECT_EQ(E.findChild<QLabel*>("lSite")->text(), "ftp.example.com");
            EXPECT_EQ(E.findChild<QLabel*>("lDir")->text(), "/pub/");
            E.findChild<QLineEdit*>("eName")->setText("Not kept");
            E.reject();
        });
        D.findChild<QPushButton*>("bEdit")->click();
        // The first edit was cancelled after typing, so the row must still show the old name.
        EXPECT_EQ(Rows->item(1)->text(), "Pub");
        Runner->Answer("frmEditBookmark", [](QDialog& E) {
            E.findChild<QLineEdit*>("eName")->setText("");
            E.findChild<QPushButton*>("bOk")->click(); // refused: still open
            EXPECT_TRUE(E.isVisible());
            E.findChild<QLineEdit*>("eName")->setText("Public files");
            E.findChild<QPushButton*>("bOk")->click();
        });
        D.findChild<QPushButton*>("bEdit")->click();
        EXPECT_EQ(Rows->item(1)->text(), "Public files");
        Rows->setCurrentRow(0);
        Runner->Answer("frmEditBookmark", [](QDialog& E) {
            EXPECT_EQ(E.findChild<QLabel*>("lSite")->text(), "Local");
            E.reject();
        });
        D.findChild<QPushButton*>("bEdit")->click();
        // Leaves the manage dialog by Escape, yet RunModal is expected to return Accepted: the
        // edits are already in the list by then and can't be taken back by closing.
        QTest::keyClick(&D, Qt::Key_Escape);
    });
    // Declared after List, so it is destroyed first and never outlives the records it edits.
    TfrmManageBookmarks D;
    D.SetBookmarks(List);
    EXPECT_EQ(RunModal(D), QDialog::Accepted) << "closing counts as done";
    ASSERT_EQ(List.size(), 2u);
    EXPECT_EQ(List[1].get(), Second) << "the caller's record itself was changed";
    EXPECT_EQ(List[1]->Name, "Public files");
    EXPECT_EQ(List[1]->Directory, "/pub/");
    EXPECT_EQ(List[0]->Name, "Home");
}

TEST_F(Bookmarks, TheMenuShowsAPlaceholderUntilABookmarkIsAdded)
{
    TFakeHost Host;
    QMenu Menu;
    TBookmarkList List;
    EXPECT_FALSE(LoadBookmarks(BookmarkFileName, List)); // no file yet
    TBookmarksMenu Marks(Host, &Menu, List);
    // Three fixed items and the placeholder.
    ASSERT_EQ(Menu.actions().size(), 4);
    EXPECT_EQ(Menu.actions()[0]->objectName(), "mnBookmarkDirectory");
    EXPECT_EQ(Menu.actions()[1]->objectName(), "mnEditBookmarks");
    EXPECT_TRUE(Menu.actions()[2]->isSeparator());
    EXPECT_EQ(Items(Menu), std::vector<std::string>{"-<Empty bookmarks>"});

    Marks.AddBookmark(Local("Home & away", "/home/ann"));
    Marks.AddBookmark(Local("Tmp", "/tmp"));
    // Qt takes a single ampersand in a caption as the mark of a shortcut key, so the menu has to
    // double it for one to be seen.
    EXPECT_EQ(Items(Menu), (std::vector<std::string>{"Home && away", "Tmp"}));
    // Each action carries its bookmark's number, counted from 0, while its place in the menu is
    // three further on.
    EXPECT_EQ(Menu.actions()[3]->data().toInt(), 0);
    EXPECT_EQ(Menu.actions()[4]->data().toInt(), 1);

    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, List));
    QMenu Again;
    // A second list and a second menu, so that what is compared can only have come from the file.
    TBookmarkList Read;
    ASSERT_TRUE(LoadBookmarks(BookmarkFileName, Read));
    TBookmarksMenu Loaded(Host, &Again, Read);
    EXPECT_EQ(Items(Again), (std::vector<std::string>{"Home && away", "Tmp"}));
}

TEST_F(Bookmarks, TheMenuTakesTheWindowsOwnFixedItems)
{
    TFakeHost Host;
    QMenu Menu;
    // The menu already has both commands under the object names the class looks for. It must take
    // these over: a count of 4 shows that they were not added a second time.
    QAction* Directory = Menu.addAction("Bookmark Current Directory...");
    Directory->setObjectName("mnBookmarkDirectory");
    QAction* Edit = Menu.addAction("Edit Bookmarks...");
    Edit->setObjectName("mnEditBookmarks");
    Menu.addSeparator();
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    ASSERT_EQ(Menu.actions().size(), 4);
    EXPECT_EQ(Menu.actions()[0], Directory);
    EXPECT_EQ(Menu.actions()[1], Edit);
    EXPECT_EQ(Items(Menu), std::vector<std::string>{"-<Empty bookmarks>"});

    Runner->AnswerResult("frmManageBookmarks", QDialog::Accepted);
    // The window's own action has to open the manage dialog, so taking an item over includes
    // connecting it.
    Edit->trigger();
    EXPECT_EQ(Runner->Shown(), QStringList{"frmManageBookmarks"});
}

TEST_F(Bookmarks, DeletingEveryBookmarkLeavesOnePlaceholder)
{
    TFakeHost Host;
    QMenu Menu;
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    for (const char* Name : {"a", "b", "c"})
        Marks.AddBookmark(Local(Name, "/tmp"));
    Runner->Answer("frmManageBookmarks", [](QDialog& D) {
        QListWidget* Rows = D.findChild<QListWidget*>("lbBookmarks");
        // Deletes "b" from the middle, after which "c" moves up to row 1.
        Rows->setCurrentRow(1);
        D.findChild<QPushButton*>("bDelete")->click();
        EXPECT_EQ(Rows->count(), 2);
        EXPECT_EQ(Rows->item(1)->text(), "c");
        // Takes the first row each time, since the rows below move up after every deletion.
        while (Rows->count() > 0) {
            Rows->setCurrentRow(0);
            D.findChild<QPushButton*>("bDelete")->click();
        }
        D.findChild<QPushButton*>("bDelete")->click(); // nothing left: nothing happens
        D.findChild<QPushButton*>("bClose")->click();
    });
    Marks.EditBookmarksClick();
    EXPECT_TRUE(List.empty());
    EXPECT_EQ(Items(Menu), std::vector<std::string>{"-<Empty bookmarks>"});
    Marks.AddBookmark(Local("again", "/tmp"));
    EXPECT_EQ(Items(Menu), std::vector<std::string>{"again"});
    // Numbering starts again at 0 once the list has been emptied, in step with the place in the
    // list.
    EXPECT_EQ(List[0]->Id, 0);
}

TEST_F(Bookmarks, ARemoteBookmarkKeepsOnlyTheStoredPassword)
{
    TFakeHost Host;
    // Logged in to the stored site Other, which has no password, with one that was typed at the
    // prompt. Port 2121 comes as text and differs from the stored 21, so the bookmark's port shows
    // which of the two it was taken from.
    Host.Session = {ssLoggedIn,      SiteManager->FindById(OtherId)->Site,
                    "other.example", "2121",
                    "bob",           "typed at prompt",
                    "/incoming/",    true};
    Host.RemoteFocused = true;
    QMenu Menu;
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    Runner->Answer("frmBookmark", [](QDialog& D) {
        EXPECT_TRUE(D.findChild<QRadioButton*>("rbRemote")->isChecked());
        // Both names are offered; the focus in the remote list only decides which kind is checked.
        EXPECT_EQ(D.findChild<QLineEdit*>("eLocal")->text(), "Local - /home/ann");
        EXPECT_EQ(D.findChild<QLineEdit*>("eRemote")->text(), "Other - /incoming/");
        D.findChild<QPushButton*>("bOk")->click();
    });
    Marks.BookmarkDirectoryClick();
    ASSERT_EQ(List.size(), 1u);
    const TFtpBookmarkItem& B = *List[0];
    EXPECT_EQ(B.IsLocal, 0);
    EXPECT_EQ(B.Name, "Other - /incoming/");
    EXPECT_EQ(B.Host, "other.example");
    EXPECT_EQ(B.User, "bob");
    EXPECT_EQ(B.Password, "") << "the site's record holds no password";
    EXPECT_EQ(B.Port, 2121);
    EXPECT_EQ(B.Directory, "/incoming/");
    EXPECT_EQ(B.SiteName, "Other");

    // A quick connection: no stored site, a password typed into the bar is
    // kept, one typed at the prompt is not.
    for (const bool Prompted : {false, true}) {
        // An empty site tag makes this a connection without a stored site, so the host takes the
        // place of the site's name in the bookmark's name. The port "x" is no number and has to
        // become 21. The last field says whether the password was typed at the prompt: the first
        // pass keeps "typed", the second keeps nothing.
        Host.Session = {ssLoggedIn, TSiteTag{}, "q.example", "x", "eve", "typed", "/", Prompted};
        Host.RemoteFocused = true;
        Runner->Answer("frmBookmark", [](QDialog& D) {
            EXPECT_EQ(D.findChild<QLineEdit*>("eRemote")->text(), "q.example - /");
            D.findChild<QPushButton*>("bOk")->click();
        });
        Marks.BookmarkDirectoryClick();
        // The list grows with each pass, so the newest bookmark is the last one.
        EXPECT_EQ(List.back()->Password, Prompted ? "" : "typed");
        EXPECT_EQ(List.back()->Port, 21) << "a port that is no number";
    }
}

TEST_F(Bookmarks, ALocalBookmarkWhileNotConnected)
{
    // The session is left as created, which is why the remote choice must be disabled.
    TFakeHost Host;
    QMenu Menu;
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    Runner->Answer("frmBookmark", [](QDialog& D) {
        EXPECT_FALSE(D.findChild<QRadioButton*>("rbRemote")->isEnabled());
        D.findChild<QLineEdit*>("eLocal")->setText("My home");
        D.findChild<QPushButton*>("bOk")->click();
    });
    Menu.actions()[0]->trigger();
    ASSERT_EQ(List.size(), 1u);
    const TFtpBookmarkItem& B = *List[0];
    EXPECT_EQ(B.IsLocal, 1);
    EXPECT_EQ(B.Name, "My home");
    EXPECT_EQ(B.Directory, "/home/ann");
    EXPECT_EQ(B.Host, "");
    EXPECT_EQ(B.Port, 0);
    // A local bookmark has no use for these three fields, yet they are not empty: each holds five
    // to seven small letters, of which "z" is never one.
    for (const std::string& Filler : {B.User, B.Password, B.SiteName}) {
        EXPECT_GE(Filler.size(), 5u);
        EXPECT_LE(Filler.size(), 7u);
        EXPECT_EQ(Filler.find_first_not_of("abcdefghijklmnopqrstuvwxy"), std::string::npos) << Filler;
    }
    EXPECT_EQ(Items(Menu), std::vector<std::string>{"My home"});

    // A cancelled dialog adds nothing, so the count stays at 1.
    Runner->AnswerResult("frmBookmark", QDialog::Rejected);
    Menu.actions()[0]->trigger();
    EXPECT_EQ(List.size(), 1u);
}

// The window saves the list soon after it changes: it is told of every
// bookmark added and of every run of the manage dialog (which edits the
// records in place), never of a bookmark dialog that was cancelled.
TEST_F(Bookmarks, TheWindowIsToldWhenTheListChanges)
{
    TFakeHost Host;
    QMenu Menu;
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    Runner->AnswerResult("frmBookmark", QDialog::Rejected);
    Marks.BookmarkDirectoryClick();
    EXPECT_EQ(Host.Changes, 0);
    Runner->Answer("frmBookmark", [](QDialog& D) { D.findChild<QPushButton*>("bOk")->click(); });
    Marks.BookmarkDirectoryClick();
    EXPECT_EQ(Host.Changes, 1);
    // The manage dialog is closed here without any edit and still counts as a change, because the
    // window is told of each run and not of each difference.
    Runner->AnswerResult("frmManageBookmarks", QDialog::Accepted);
    Marks.EditBookmarksClick();
    EXPECT_EQ(Host.Changes, 2);
}

TEST_F(Bookmarks, GoingToABookmarkIsDecidedAgainstTheSession)
{
    // Values that are easy to tell apart, so that the login checked at the end shows each option
    // arriving in its own field.
    Options.PassiveMode = 1;
    Options.ListExtraCmd = "-la";
    Options.FtpProxyType = 2;
    Options.FtpProxyHost = "gate.example";
    Options.FtpProxyPort = 3128;
    // Example renamed in the store: still found by host, user and password.
    SiteManager->FindById(ExampleId)->Site.Name = "Example renamed";
    // Copied after the renaming, so this tag has the new name while one bookmark below still says
    // "Example".
    const TSiteTag ExampleTag = SiteManager->FindById(ExampleId)->Site;
    const TSiteTag OtherTag = SiteManager->FindById(OtherId)->Site;
    // A folder that surely exists; a missing one would bring up a message instead of a request to
    // the window.
    const std::string Folder = QDir::currentPath().toStdString();
    // Bookmark is what the user picks, State and Site are what the window reports at that moment,
    // and Calls is what it must then be asked to do.
    struct TCase
    {
        const char* Name;
        TFtpBookmarkItem Bookmark;
        TSessionState State;
        TSiteTag Site;
        std::vector<std::string> Calls;
    };
    // The menu asks nothing: a connect goes through the window's one way of
    // connecting, which asks before it ends a running session.
    const TCase Cases[] = {
        {"a local folder", Local("L", Folder), ssIdle, {}, {"local " + Folder}},
        {"the same site: only the folder changes",
         Remote("R", "other.example", "bob", "", "Other", "/in/"),
         ssLoggedIn,
         OtherTag,
         {"cd /in/"}},
        {"a site found by host, user and password",
         Remote("R", "ftp.example.com", "ann", "pw", "Example", "/pub/"),
         ssLoggedIn,
         ExampleTag,
         {"cd /pub/"}},
        {"another site while connected",
         Remote("R", "other.example", "bob", "", "Other", "/in/"),
         ssLoggedIn,
         ExampleTag,
         {"site " + std::to_string(OtherId) + " /in/"}},
        {"the same site still logging in counts as another",
         Remote("R", "other.example", "bob", "", "Other", "/in/"),
         ssConnecting,
         OtherTag,
         {"site " + std::to_string(OtherId) + " /in/"}},
        {"a site while idle",
         Remote("R", "other.example", "bob", "", "Other", "/x/"),
         ssIdle,
         {},
         {"site " + std::to_string(OtherId) + " /x/"}},
        {"a changed password matches no site",
         Remote("R", "ftp.example.com", "ann", "old", "Example renamed", "/p/"),
         ssIdle,
         {},
         {"login ftp.example.com"}},
        {"no site",
         Remote("R", "lost.example", "zed", "zpw", "Gone", "/z/"),
         ssIdle,
         {},
         {"login lost.example"}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TFakeHost Host;
        Host.Session.State = C.State;
        Host.Session.Site = C.Site;
        QMenu Menu;
        TBookmarkList List;
        TBookmarksMenu Marks(Host, &Menu, List);
        // Takes number 0, so the bookmark under test is number 1 and stands at action 4. A menu
        // that always went to the first entry would be noticed.
        Marks.AddBookmark(Local("first", "/"));
        Marks.AddBookmark(C.Bookmark);
        // The prompt is shared by all cases, so only calls added after this point count.
        const size_t Asked = Prompt->Calls().size();
        Menu.actions()[4]->trigger();
        EXPECT_EQ(Host.Calls, C.Calls);
        EXPECT_EQ(Prompt->Calls().size(), Asked);
    }
    // Asks for the decision directly, without menu or window, so that the whole login record can
    // be examined and not only the host the fake window writes down.
    const TGoToDecision NoSite = DecideGoToBookmark(Remote("R", "lost.example", "zed", "zpw", "Gone", "/z/"),
                                                    TBookmarkSession{}, *SiteManager, false);
    ASSERT_EQ(NoSite.Action, TGoToAction::ConnectLogin);
    const TSessionLogin& L = NoSite.Login;
    // Id 0 and no name, although the bookmark says "Gone": a login without a stored site must not
    // pass for one.
    EXPECT_EQ(L.SiteTag.Id, 0);
    EXPECT_EQ(L.SiteTag.Name, "");
    EXPECT_EQ(L.Host, "lost.example");
    EXPECT_EQ(L.User, "zed");
    EXPECT_EQ(L.Password, "zpw");
    // The bookmark holds the port as a number, the login as text.
    EXPECT_EQ(L.Port, "21");
    EXPECT_EQ(L.StartDir, "/z/");
    // From here on the values come from Options, since a bookmark has no such settings of its own.
    EXPECT_TRUE(L.Passive);
    EXPECT_EQ(L.ListParams, "-la");
    EXPECT_EQ(L.ProxyType, 2);
    EXPECT_EQ(L.ProxyHost, "gate.example");
    EXPECT_EQ(L.ProxyPort, "3128");
}

TEST_F(Bookmarks, AMissingLocalFolderOrAnUnknownIdChangesNothing)
{
    TFakeHost Host;
    QMenu Menu;
    TBookmarkList List;
    TBookmarksMenu Marks(Host, &Menu, List);
    Marks.AddBookmark(Local("Gone", "/no/such/folder"));
    // The message box needs its answer before the click that brings it up.
    Prompt->AnswerMessageBox(IDOK);
    Menu.actions()[3]->trigger();
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].Text, "Current selected directory did not exist!");
    // The only bookmark has number 0, so 42 finds nothing and must be ignored. The check below
    // covers both attempts: neither may reach the window.
    Marks.GoToBookmark(42);
    EXPECT_TRUE(Host.Calls.empty());
}

/*
 * Fills the Bookmarks menu from the caller's list and carries out what its items ask for. A click
 * on a bookmark looks the record up by id, lets DecideGoToBookmark choose an action from the
 * record, the session and the stored sites, and passes that action to the host window. Adding and
 * editing change the shared list first, then the menu, and then tell the host that the list
 * changed. The menu relies on a fixed layout: two commands and a separator come first, and what
 * follows them is rebuilt at will.
 */
#include "ui/dialogs/KU_BookmarksMenu.h"

#include "controls/UniMenus.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KU_Bookmark.h"
#include "ui/dialogs/KU_BookmarkManage.h"

#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QRandomGenerator>

namespace {

// The two commands and the separator hold positions 0 to 2, so the bookmarks start at index 3.
constexpr int FixedItemCount = 3;

bool SameLogin(const TFtpSiteInfo& Site, const TFtpBookmarkItem& Bookmark)
{
    return !Site.Site.IsFolder && Site.Detail.Host == Bookmark.Host && Site.Detail.Port == Bookmark.Port &&
           Site.Detail.User == Bookmark.User && Site.Detail.Password == Bookmark.Password;
}

// The site name is tried first, because it can tell apart two sites with the same login. A site
// that was renamed or whose login has changed fails that test, and the search by login follows;
// the port plays no part there. A folder entry is never returned.
const TFtpSiteInfo* BookmarkSite(const TFtpBookmarkItem& Bookmark, const TSiteManager& Sites)
{
    const TFtpSiteInfo* Site = Sites.FindByName(Bookmark.SiteName, false);
    if (Site && SameLogin(*Site, Bookmark))
        return Site;
    Site = Sites.FindSite(Bookmark.Host, Bookmark.User, Bookmark.Password);
    return Site && !Site->Site.IsFolder ? Site : nullptr;
}

// Filler for the login fields of a local bookmark: 5 to 7 letters "a" to "y".
std::string RandomFiller()
{
    QRandomGenerator* Random = QRandomGenerator::global();
    // The upper limit of bounded is exclusive: 5 to 7 letters here, and offsets 0 to 24 below,
    // which end at "y".
    std::string Text(static_cast<size_t>(Random->bounded(5, 8)), 'a');
    for (char& C : Text)
        C = static_cast<char>('a' + Random->bounded(25));
    return Text;
}

} // namespace

TGoToDecision DecideGoToBookmark(const TFtpBookmarkItem& Bookmark, const TBookmarkSession& Session,
                                 const TSiteManager& Sites, bool LocalFolderExists)
{
    TGoToDecision Decision;
    Decision.Folder = Bookmark.Directory;
    if (Bookmark.IsLocal) {
        Decision.Action = LocalFolderExists ? TGoToAction::ShowLocal : TGoToAction::LocalMissing;
        return Decision;
    }
    const TFtpSiteInfo* Site = BookmarkSite(Bookmark, Sites);
    // The session must be logged in as well as belong to the site; a session that is still
    // connecting to the same site falls through to ConnectSite.
    if (Site && Session.State == ssLoggedIn && Site->Site.Id == Session.Site.Id) {
        Decision.Action = TGoToAction::ChangeDir;
        return Decision;
    }
    if (Site) {
        Decision.Action = TGoToAction::ConnectSite;
        Decision.SiteId = Site->Site.Id;
        return Decision;
    }
    Decision.Action = TGoToAction::ConnectLogin;
    // Starts from the options' values and then overwrites the login fields, so the order matters.
    // SiteId stays 0 on this path.
    Decision.Login = LoginWithOptions();
    Decision.Login.Host = Bookmark.Host;
    Decision.Login.User = Bookmark.User;
    Decision.Login.Password = Bookmark.Password;
    Decision.Login.Port = std::to_string(Bookmark.Port);
    Decision.Login.StartDir = Bookmark.Directory;
    return Decision;
}

TBookmarksMenu::TBookmarksMenu(IBookmarkHost& Host, QMenu* Menu, TBookmarkList& List)
    : FHost(Host), FMenu(Menu), Bookmarks(List)
{
    QAction* Directory = FixedItem("mnBookmarkDirectory", "&Bookmark Current Directory...");
    QAction* Edit = FixedItem("mnEditBookmarks", "&Edit Bookmarks...");
    QObject::connect(Directory, &QAction::triggered, FMenu, [this] { BookmarkDirectoryClick(); });
    QObject::connect(Edit, &QAction::triggered, FMenu, [this] { EditBookmarksClick(); });
    // Whatever followed the two commands is replaced by the separator and
    // the bookmarks.
    const QList<QAction*> Items = FMenu->actions();
    // Items is a copy of the action list, so removing actions from the menu does not disturb the
    // loop.
    for (QAction* Item : Items)
        if (Item != Directory && Item != Edit) {
            FMenu->removeAction(Item);
            // An action with another parent is only taken out of the menu, since its owner may
            // still use it.
            if (Item->parent() == FMenu)
                delete Item;
        }
    FMenu->addSeparator();
    BuildBookmarkMenu();
}

// Finds the command by object name, so an action already in the menu keeps its place and is reused
// instead of being added twice.
QAction* TBookmarksMenu::FixedItem(const char* Name, const char* Caption)
{
    for (QAction* Item : FMenu->actions())
        if (Item->objectName() == QLatin1String(Name))
            return Item;
    QAction* Item = FMenu->addAction(Caption);
    Item->setObjectName(Name);
    return Item;
}

// Drops everything behind the fixed part and builds it again. An empty list gets one disabled
// placeholder, which occupies index 3 like a bookmark and so disappears in the next rebuild.
void TBookmarksMenu::BuildBookmarkMenu()
{
    const QList<QAction*> Items = FMenu->actions();
    for (qsizetype I = FixedItemCount; I < Items.size(); ++I) {
        FMenu->removeAction(Items[I]);
        delete Items[I];
    }
    if (Bookmarks.empty()) {
        QAction* Empty = FMenu->addAction("<Empty bookmarks>");
        Empty->setObjectName("EmptyBookmarksItem");
        Empty->setEnabled(false);
        return;
    }
    for (const auto& Item : Bookmarks)
        AppendItem(*Item);
}

void TBookmarksMenu::AppendItem(const TFtpBookmarkItem& Item)
{
    QAction* Action = FMenu->addAction(WideEscapeHotkeys(QString::fromStdString(Item.Name)));
    Action->setData(Item.Id);
    // The id is captured by value instead of the record, because the record may have been deleted
    // by the time the item is clicked. GoToBookmark then finds nothing and returns.
    const int32_t Id = Item.Id;
    QObject::connect(Action, &QAction::triggered, FMenu, [this, Id] { GoToBookmark(Id); });
}

void TBookmarksMenu::AddBookmark(const TFtpBookmarkItem& Item)
{
    auto Copy = std::make_unique<TFtpBookmarkItem>(Item);
    // The id is worked out while the copy is still outside the list, so only the existing
    // bookmarks count.
    Copy->Id = NextBookmarkId(Bookmarks);
    // Has to be read before push_back. It tells whether the placeholder is showing, in which case
    // appending alone would leave it above the new bookmark.
    const bool WasEmpty = Bookmarks.empty();
    Bookmarks.push_back(std::move(Copy));
    if (WasEmpty)
        BuildBookmarkMenu(); // the placeholder goes
    else
        AppendItem(*Bookmarks.back());
    FHost.BookmarksChanged();
}

void TBookmarksMenu::GoToBookmark(int32_t Id)
{
    const TFtpBookmarkItem* Bookmark = FindBookmark(Bookmarks, Id);
    if (!Bookmark || !SiteManager)
        return;
    // The disk is looked at here and the answer passed in, which keeps DecideGoToBookmark free of
    // file access.
    const bool LocalExists =
        Bookmark->IsLocal && QFileInfo(QString::fromStdString(Bookmark->Directory)).isDir();
    const TGoToDecision Decision =
        DecideGoToBookmark(*Bookmark, FHost.BookmarkSession(), *SiteManager, LocalExists);
    switch (Decision.Action) {
    case TGoToAction::None:
        break;
    case TGoToAction::ShowLocal:
        FHost.ShowLocalFolder(Decision.Folder);
        break;
    case TGoToAction::LocalMissing:
        MessageDlg("Current selected directory did not exist!", mtError, MB_OK);
        break;
    case TGoToAction::ChangeDir:
        FHost.ChangeRemoteFolder(Decision.Folder);
        break;
    case TGoToAction::ConnectSite:
        FHost.ConnectToSite(Decision.SiteId, Decision.Folder);
        break;
    case TGoToAction::ConnectLogin:
        FHost.ConnectWithLogin(Decision.Login);
        break;
    }
}

void TBookmarksMenu::BookmarkDirectoryClick()
{
    // This snapshot also feeds RemoteBookmark after the dialog, so a remote bookmark describes the
    // session as it was when the dialog opened.
    const TBookmarkSession Session = FHost.BookmarkSession();
    const std::string Local = FHost.LocalFolder();
    TfrmBookmark Dialog(FHost.DialogOwner());
    Dialog.SetLocalName("Local - " + Local);
    Dialog.SetBookmarkKind(0);
    // A remote bookmark gets a name only with a logged-in session that has a current folder. Kind
    // 0 is local and 1 is remote, and the focused list decides which is preselected. Site "Work"
    // in /pub gives "Work - /pub"; without a site name the host stands in.
    if (Session.State == ssLoggedIn && !Session.RemoteDir.empty()) {
        const std::string& Site = Session.Site.Name.empty() ? Session.Host : Session.Site.Name;
        Dialog.SetRemoteName(Site + " - " + Session.RemoteDir);
        if (FHost.RemoteListFocused())
            Dialog.SetBookmarkKind(1);
    }
    if (RunModal(Dialog) != QDialog::Accepted)
        return;
    if (Dialog.BookmarkKind == 1)
        AddBookmark(RemoteBookmark(Dialog.RemoteName, Session));
    else
        AddBookmark(LocalBookmark(Dialog.LocalName));
}

TFtpBookmarkItem TBookmarksMenu::LocalBookmark(const std::string& Name) const
{
    TFtpBookmarkItem Item;
    Item.IsLocal = 1;
    Item.Name = Name;
    Item.Directory = FHost.LocalFolder();
    Item.User = RandomFiller();
    Item.Password = RandomFiller();
    Item.SiteName = RandomFiller();
    return Item;
}

TFtpBookmarkItem TBookmarksMenu::RemoteBookmark(const std::string& Name,
                                                const TBookmarkSession& Session) const
{
    TFtpBookmarkItem Item;
    Item.IsLocal = 0;
    Item.Name = Name;
    Item.Host = Session.Host;
    Item.User = Session.User;
    // Port is text in the session; text that is no number becomes 21, the standard FTP control
    // port.
    Item.Port = StrToIntDef(Session.Port, 21);
    Item.Directory = Session.RemoteDir;
    Item.SiteName = Session.Site.Name;
    // Only what the site's record holds is kept, never a password typed at
    // the prompt.
    const TFtpSiteInfo* Site =
        Session.Site.Id != 0 && SiteManager ? SiteManager->FindById(Session.Site.Id) : nullptr;
    // A stored site's record wins even when its password is empty. If that site is set to prompt,
    // the bookmark stays without a password although the session knows one.
    if (Site)
        Item.Password = Site->Detail.Password;
    else if (!Session.PasswordPrompted)
        Item.Password = Session.Password;
    return Item;
}

void TBookmarksMenu::EditBookmarksClick()
{
    TfrmManageBookmarks Dialog(FHost.DialogOwner());
    Dialog.SetBookmarks(Bookmarks);
    // The result is ignored, because edits have already reached the list however the dialog was
    // closed. The menu is therefore rebuilt every time.
    RunModal(Dialog);
    BuildBookmarkMenu();
    FHost.BookmarksChanged(); // the dialog edits the records in place
}

// The main window's bookmarks: the list, its file, the items of the Bookmarks
// menu, adding a bookmark of the current folder and going to a bookmark.
// TBookmarksMenu fills the menu it is given and reaches the window through
// IBookmarkHost, so the rules can be tested against a fake window and
// session. The decision of going to a bookmark is a plain function.
#pragma once

#include "engine/KU_FtpMain.h"
#include "engine/KU_Utilities.h"
#include "ui/rules/KU_LoginRules.h"

#include <string>

class QAction;
class QMenu;
class QWidget;
class TSiteManager;

// What the bookmarks need to know of the browsing session.
struct TBookmarkSession
{
    TSessionState State = ssIdle;
    TSiteTag Site; // the stored site the session belongs to; Id 0 for none
    std::string Host;
    std::string Port; // decimal text
    std::string User;
    std::string Password;
    std::string RemoteDir; // the current remote folder, empty before the first listing
    // The password was typed at the password prompt: a bookmark never keeps it.
    bool PasswordPrompted = false;
};

// The main window as the bookmarks see it.
class IBookmarkHost
{
public:
    virtual ~IBookmarkHost() = default;
    virtual QWidget* DialogOwner() = 0;
    virtual TBookmarkSession BookmarkSession() const = 0;
    virtual std::string LocalFolder() const = 0; // the local list's folder
    virtual bool RemoteListFocused() const = 0;
    virtual void ShowLocalFolder(const std::string& Folder) = 0;    // the local list changes to it
    virtual void ChangeRemoteFolder(const std::string& Folder) = 0; // the session changes to it
    // Connects to the stored site (the main window's ConnectToSite), through
    // the one way of connecting.
    virtual void ConnectToSite(int32_t SiteId, const std::string& RemoteDir) = 0;
    // The one way of connecting: it asks before it ends a running session,
    // then the session takes Login (WM_FTPCONNECT).
    virtual void ConnectWithLogin(const TSessionLogin& Login) = 0;
    // The list was changed (a bookmark added, the list edited): it is to be saved.
    virtual void BookmarksChanged() = 0;
};

enum class TGoToAction {
    None,         // nothing to do
    ShowLocal,    // the local list shows Folder
    LocalMissing, // "Current selected directory did not exist!"
    ChangeDir,    // the connected session changes to Folder
    ConnectSite,  // connect to the stored site SiteId, starting in Folder
    ConnectLogin  // connect with Login (no stored site)
};

struct TGoToDecision
{
    TGoToAction Action = TGoToAction::None;
    int32_t SiteId = 0;
    std::string Folder;
    TSessionLogin Login;
};

// Where a bookmark leads. A remote bookmark belongs to the stored site of its
// site name when host, port, user and password all match, else to the site
// with its host, user and password, else to no site; the same site as the
// connected session's only changes the folder. A connect goes through the
// host's one way of connecting, which asks before it ends a running session.
TGoToDecision DecideGoToBookmark(const TFtpBookmarkItem& Bookmark, const TBookmarkSession& Session,
                                 const TSiteManager& Sites, bool LocalFolderExists);

class TBookmarksMenu
{
public:
    // Menu is the Bookmarks menu: its items "Bookmark Current Directory..."
    // (mnBookmarkDirectory) and "Edit Bookmarks..." (mnEditBookmarks) are
    // taken when present and made otherwise, then a separator and the
    // bookmarks follow. Bookmarks is the window's list (it loads and saves
    // the bookmark file); the menu is built from it at once.
    TBookmarksMenu(IBookmarkHost& Host, QMenu* Menu, TBookmarkList& Bookmarks);

    // Again after the list was changed elsewhere (a load).
    void BuildBookmarkMenu();
    // Gives the bookmark the next free id and appends it with its menu item.
    void AddBookmark(const TFtpBookmarkItem& Item);
    void GoToBookmark(int32_t Id);
    // The two fixed menu commands.
    void BookmarkDirectoryClick();
    void EditBookmarksClick();

private:
    QAction* FixedItem(const char* Name, const char* Caption);
    void AppendItem(const TFtpBookmarkItem& Item);
    TFtpBookmarkItem LocalBookmark(const std::string& Name) const;
    TFtpBookmarkItem RemoteBookmark(const std::string& Name, const TBookmarkSession& Session) const;

    IBookmarkHost& FHost;
    QMenu* FMenu;
    TBookmarkList& Bookmarks;
};

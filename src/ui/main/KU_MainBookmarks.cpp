// The main window's bookmarks: the Bookmarks menu over the window's list, and
// the window as the menu sees it (its session, its lists, its ways of
// connecting).
#include "ui/main/KU_Main.h"

#include "ui/lists/KU_FileListView.h"

#include <QMenu>

// The two fixed items were made disabled with the menu; the bookmarks menu
// takes them over and carries them out.
void TfrmMain::CreateBookmarksMenu()
{
    mnBookmarkDirectory->setEnabled(true);
    mnEditBookmarks->setEnabled(true);
    IBookmarkHost& Host = *this; // a private base: converted here, not inside make_unique
    BookmarksMenu = std::make_unique<TBookmarksMenu>(Host, mnBookmarks->menu(), Bookmarks);
}

QWidget* TfrmMain::DialogOwner()
{
    return this;
}

TBookmarkSession TfrmMain::BookmarkSession() const
{
    const TSessionLogin& Login = Session->Login();
    TBookmarkSession Result;
    Result.State = Session->State();
    Result.Site = Login.SiteTag;
    Result.Host = Login.Host;
    Result.Port = Login.Port;
    Result.User = Login.User;
    Result.Password = Login.Password;
    Result.RemoteDir = Session->RemoteDir();
    Result.PasswordPrompted = PasswordPrompted;
    return Result;
}

std::string TfrmMain::LocalFolder() const
{
    return LocalList->GetDirectory().toStdString();
}

// The focus may sit in one of the list's own views.
bool TfrmMain::RemoteListFocused() const
{
    const QWidget* Focused = focusWidget();
    return Focused && (Focused == RemoteList || RemoteList->isAncestorOf(Focused));
}

void TfrmMain::ShowLocalFolder(const std::string& Folder)
{
    LocalList->SetDirectory(QString::fromStdString(Folder));
}

void TfrmMain::ChangeRemoteFolder(const std::string& Folder)
{
    Session->ChangeDir(Folder, true);
}

void TfrmMain::BookmarksChanged()
{
    StoreSaver->Changed(FBookmarkStore);
}

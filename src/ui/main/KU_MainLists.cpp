// The main window's two file lists: how they are made and configured from the
// options, and how the session's listings reach the remote list.
#include "ui/main/KU_Main.h"

#include "engine/KU_Consts.h"
#include "controls/uDrvComboBox.h"
#include "ui/lists/KU_FileListView.h"

#include <QLayout>

namespace {

// The list's sort column kind and direction from the options, or the name
// column ascending when the options do not remember the sort.
void ApplyStoredSort(TCustomFileListView* List, bool Remember, uint8_t SortIdx, uint8_t SortOrder)
{
    List->SetSortColumn(Remember ? SortIdx : uint8_t(ckName));
    List->SetSortDescending(Remember && SortOrder != 0);
}

} // namespace

void TfrmMain::CreateFileLists()
{
    RemoteList = new TVirtualFileListView(pRemote);
    RemoteList->setObjectName("RemoteList");
    pRemote->layout()->addWidget(RemoteList);
    ConfigureFileList(RemoteList, Settings.RemoteViewMode, Options.RememberRemoteColSort,
                      Options.RemoteColumnSortIdx, Options.RemoteColumnSortOrder, pmRemote);
    RemoteList->SetDropMode(dmFiles | dmText);
    RemoteList->OnGetListing = [this](TObject*, const QString& Folder, std::optional<QByteArray>& Listing) {
        RemoteGetListing(Folder, Listing);
    };
    ApplyListCache();

    LocalList = new TFileListView(pLocal);
    LocalList->setObjectName("LocalList");
    pLocal->layout()->addWidget(LocalList);
    ConfigureFileList(LocalList, Settings.LocalViewMode, Options.RememberLocalColSort,
                      Options.LocalColumnSortIdx, Options.LocalColumnSortOrder, pmLocal);
    LocalList->SetDropMode(dmText);
    LocalList->SetDirectory(DriveBox->Path());
}

void TfrmMain::ConfigureFileList(TCustomFileListView* List, int ViewMode, bool RememberSort, uint8_t SortIdx,
                                 uint8_t SortOrder, QMenu* Popup)
{
    List->SetViewStyle(ViewMode >= vsIcon && ViewMode <= vsReport ? static_cast<TViewStyle>(ViewMode) : vsReport);
    List->SetDragKind(lkText);
    ApplyStoredSort(List, RememberSort, SortIdx, SortOrder);
    List->SetPopupMenu(Popup);
}

// The listing cache's switch and time-out come from the options.
void TfrmMain::ApplyListCache()
{
    RemoteList->SetCacheEnabled(Options.DirCacheEnabled != 0);
    RemoteList->SetCacheTimeout(Options.DirCacheHours * 3600 + Options.DirCacheMinutes * 60 +
                                Options.DirCacheSeconds);
}

// The lists stop and wait for their scan threads before the session whose
// listings they read goes away.
void TfrmMain::FreeFileLists()
{
    delete LocalList;
    LocalList = nullptr;
    delete RemoteList;
    RemoteList = nullptr;
}

// The session has listed its current folder: a refresh replaces the rows
// shown, anything else moves the list to that folder, which asks for the
// listing (from the cache or from the snapshot taken here).
void TfrmMain::HandOverListing()
{
    const QString Folder = QString::fromStdString(Session->RemoteDir());
    FListingSnapshot.Take(Folder, Session->ListingStream());
    if (RefreshListing) {
        if (std::optional<QByteArray> Listing = FListingSnapshot.ListingFor(Folder))
            RemoteList->SetListing(Folder, *Listing);
    } else {
        RemoteList->SetDirectory(Folder);
    }
    RefreshListing = false;
}

// Only the listing of the folder asked for is handed out: after a change
// served from the cache the session's last listing belongs to another one.
void TfrmMain::RemoteGetListing(const QString& Folder, std::optional<QByteArray>& Listing)
{
    if (Session && Session->LoggedIn())
        Listing = FListingSnapshot.ListingFor(Folder);
}

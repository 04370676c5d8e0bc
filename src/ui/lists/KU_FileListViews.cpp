// The local and the remote file list.
#include "KU_FileListView.h"

#include "ui/rules/KU_SelectionText.h"

#include <QDir>

// ------------------------------------------------------------ TFileListView

TFileListView::TFileListView(QWidget* Parent) : TCustomFileListView(false, Parent)
{
    FScan.reset(new TDirScan);
    HookScanThread(*FScan);
    // The local list takes rows dragged from the remote list (downloads).
    DropTarget()->AcceptedOrigins = RowsOriginBit(roRemote);
    for (const uint8_t Kind : {ckName, ckSize, ckDate})
        AddColumn(Kind, LocalColumnWidths[Kind]);
    // Comes last because it reads the rows again, which needs FScan; called from this constructor,
    // it reaches this class's own Rescan. That asks for nothing while the folder is empty.
    CreateColumns();
}

// The thread goes first: nothing it queued may reach a list being taken apart.
// It is let go of, never waited for: its folder may never answer.
TFileListView::~TFileListView()
{
    FScan->OnResult = nullptr;
    FScan.reset();
}

void TFileListView::SetDirectory(const QString& Folder)
{
    // Cleaning gives a folder one spelling, so "/a/b/../c/" and "/a/c" compare equal and going
    // from one to the other raises no event.
    const QString Clean = Folder.isEmpty() ? Folder : QDir::cleanPath(Folder);
    if (Clean == FDirectory)
        return;
    // Stored before the event, so the handler already finds the new folder; Rescan then reads
    // FDirectory afresh and follows a handler that changed it.
    FDirectory = Clean;
    if (OnFolderChange)
        OnFolderChange(this, FDirectory);
    Rescan();
}

void TFileListView::Rescan()
{
    if (FDirectory.isEmpty())
        return;
    // Otherwise slices of the previous result could still be added while the new scan runs.
    StopFill();
    FScan->Request(FDirectory, SortColumn(), SortDescending());
}

void TFileListView::OpenFolder(const QString& Path)
{
    SetDirectory(Path);
}

int32_t TFileListView::FileIcon(const TScanItem& Item)
{
    // The path is built from RowsFolder because Directory may already name the next folder while
    // the rows shown still belong to the last one.
    return Icons().LocalFileIcon(ChildPath(RowsFolder(), Item.Name));
}

// ----------------------------------------------------- TVirtualFileListView

TVirtualFileListView::TVirtualFileListView(QWidget* Parent, TMonotonicClock Clock)
    : TCustomFileListView(true, Parent)
{
    FScan.reset(new TVirtualDirScan(std::move(Clock)));
    HookScanThread(*FScan);
    FScan->OnGetListing = [this](const QString& Folder, std::optional<QByteArray>& Listing) {
        // Tested at each call, so the owner may set the handler after construction; without one,
        // Listing stays as it came.
        if (OnGetListing)
            OnGetListing(this, Folder, Listing);
    };
    // The remote list takes local files and rows dragged from the local list (uploads).
    DropTarget()->AcceptedOrigins = RowsOriginBit(roLocal);
    for (const uint8_t Kind : {ckName, ckSize, ckDate, ckFlags})
        AddColumn(Kind, RemoteColumnWidths[Kind]);
    CreateColumns();
}

TVirtualFileListView::~TVirtualFileListView()
{
    FScan->OnResult = nullptr;
    // This callback captures the list too, so it must be cut before the thread is let go.
    FScan->OnGetListing = nullptr;
    FScan.reset();
}

void TVirtualFileListView::SetDirectory(const QString& Folder)
{
    const QString Remote = WithTrailingSlash(Folder);
    if (Remote == FDirectory)
        return;
    Request(Remote);
}

void TVirtualFileListView::Request(const QString& Folder)
{
    // Without a listing of the folder nothing changes, the folder included.
    if (!FScan->Request(Folder, SortColumn(), SortDescending()))
        return;
    // The fill is stopped only after the request was accepted, so a refusal leaves the rows, a
    // running fill and Directory matching each other.
    StopFill();
    FDirectory = Folder;
}

void TVirtualFileListView::SetListing(const QString& Folder, const QByteArray& Listing)
{
    // Folder is not compared with Directory here: a new listing of the folder already shown must
    // replace its rows.
    StopFill();
    FDirectory = WithTrailingSlash(Folder);
    FScan->SetListing(FDirectory, Listing, SortColumn(), SortDescending());
}

void TVirtualFileListView::Rescan()
{
    if (!FDirectory.isEmpty())
        Request(FDirectory);
}

void TVirtualFileListView::Resort()
{
    if (FDirectory.isEmpty())
        return;
    // A new order needs no new listing while the scan thread can sort the one it holds; when it
    // cannot, the ordinary request takes over.
    if (FScan->Resort(FDirectory, SortColumn(), SortDescending()))
        StopFill();
    else
        Request(FDirectory);
}

bool TVirtualFileListView::IsCached(const QString& Folder) const
{
    return FScan->IsCached(WithTrailingSlash(Folder));
}

void TVirtualFileListView::SetCacheEnabled(bool Value)
{
    FScan->SetCacheEnabled(Value);
}

void TVirtualFileListView::SetCacheTimeout(int32_t Seconds)
{
    FScan->SetCacheTimeout(Seconds);
}

bool TVirtualFileListView::CacheEnabled() const
{
    return FScan->CacheEnabled();
}

int32_t TVirtualFileListView::CacheTimeout() const
{
    return FScan->CacheTimeout();
}

TScanItem TVirtualFileListView::GetItemInfo(int Index) const
{
    if (Index < 0 || Index >= RowCount()) {
        TScanItem Zero;
        Zero.ImageIndex = 0;
        Zero.Size = 0;
        return Zero;
    }
    return Row(Index);
}

void TVirtualFileListView::Clear()
{
    StopFill();
    FScan->Cancel();
    FScan->ClearCaches();
    // With no folder kept, a later SetDirectory to the same one is not skipped as unchanged, and
    // Rescan has nothing to ask for.
    FDirectory.clear();
    ClearRows();
}

void TVirtualFileListView::OpenFolder(const QString& Path)
{
    // The main window decides between the cache and the server.
    if (OnFolderChange)
        OnFolderChange(this, Path);
}

int32_t TVirtualFileListView::FileIcon(const TScanItem& Item)
{
    return Icons().RemoteFileIcon(Item.Name);
}

void TVirtualFileListView::DoListingError(const QString& Line)
{
    if (OnListingError)
        OnListingError(this, Line);
}

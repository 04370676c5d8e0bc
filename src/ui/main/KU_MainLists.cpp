// The main window's two file lists: how they are made and configured from the
// options, how the session's listings reach the remote list, and what the
// window does on their events, on the drive picker's and on those of the
// remote folder history; the remote pane marked out of date and its refresh.
#include "ui/main/KU_Main.h"

#include "controls/uDrvComboBox.h"
#include "controls/uReportView.h"
#include "engine/KU_Consts.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/main/KU_FolderHistory.h"
#include "ui/main/KU_KeyFilter.h"
#include "ui/main/KU_LocalFolderModel.h"
#include "ui/rules/KU_WorkItems.h"

#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QStyle>
#include <QTreeView>

namespace {

// What a double click on a file row does (the options' DblClickAction).
enum TDblClickAction { dcNone = 0, dcTransfer = 1, dcViewEdit = 2 };

const char* const StaleCaption = "Refresh needed!";
// Rows a file list always has room for.
constexpr int MinListRows = 2;

// The list's sort column kind and direction from the options, or the name
// column ascending when the options do not remember the sort.
void ApplyStoredSort(TCustomFileListView* List, bool Remember, uint8_t SortIdx, uint8_t SortOrder)
{
    List->SetSortColumn(Remember ? SortIdx : uint8_t(ckName));
    List->SetSortDescending(Remember && SortOrder != 0);
}

// The first row becomes the only one selected and the current one.
void SelectFirstRow(TCustomFileListView* List)
{
    List->SetSelection({true});
    List->SetCurrentRow(0);
}

// Keys that would type into the remote folder box: it only offers its list.
// Enter, Space (which opens the list) and the keys that type nothing pass.
bool TypesText(const QKeyEvent* Key)
{
    const QString Text = Key->text();
    return !Text.isEmpty() && Text.at(0).isPrint() && Key->key() != Qt::Key_Space;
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
    HookListEvents();
    HookListLayout();
    HookFindItems();
    ShowLocalStartFolder();
    ApplyListLayout(true);
}

// The folder of the options (its volume when it is gone, the program's
// folder when there is none); the drive picker and the folder tree follow.
void TfrmMain::ShowLocalStartFolder()
{
    DriveBox->BuildDriveList();
    const QString Folder = QString::fromStdString(LocalStartFolder(
        Options, [](const std::string& Path) { return DirectoryExists(Path); }, DriveBox->Roots(),
        Settings.ProgPath));
    DriveBox->SetPath(Folder);
    ShowLocalTreeFolder(Folder);
    LocalList->SetDirectory(Folder);
}

void TfrmMain::ConfigureFileList(TCustomFileListView* List, int ViewMode, bool RememberSort, uint8_t SortIdx,
                                 uint8_t SortOrder, QMenu* Popup)
{
    List->SetViewStyle(ViewMode >= vsIcon && ViewMode <= vsReport ? static_cast<TViewStyle>(ViewMode)
                                                                  : vsReport);
    List->SetDragKind(lkText);
    ApplyStoredSort(List, RememberSort, SortIdx, SortOrder);
    List->SetPopupMenu(Popup);
    // However small the window, a list keeps room for its header and two rows.
    List->setMinimumHeight(TreeHeightForRows(static_cast<QTreeView*>(List->Views()[0]), MinListRows));
}

void TfrmMain::HookListEvents()
{
    DriveBox->OnChange = [this](TObject*) { DriveChange(); };

    LocalList->OnFolderChange = [this](TObject*, const QString&) { LocalFolderChange(); };
    LocalList->OnScanDone = [this](TObject*) { LocalScanDone(); };
    LocalList->OnItemActivate = [this](TObject*, int Index) { LocalItemActivate(Index); };
    LocalList->OnDrop = [this](TObject*, const TWorkList& Items, TDropDataKind, TRowsOrigin) {
        LocalDrop(Items);
    };
    LocalList->OnColumnClick = [this](TObject*, uint8_t Kind) { ListColumnClick(LocalList, Kind); };

    RemoteList->OnFolderChange = [this](TObject*, const QString& Folder) { RemoteFolderChange(Folder); };
    RemoteList->OnScanDone = [this](TObject*) { RemoteScanDone(); };
    RemoteList->OnItemActivate = [this](TObject*, int Index) { RemoteItemActivate(Index); };
    RemoteList->OnDrop = [this](TObject*, const TWorkList& Items, TDropDataKind, TRowsOrigin) {
        RemoteDrop(Items);
    };
    RemoteList->OnListingError = [this](TObject*, const QString& Line) { RemoteListingError(Line); };
    RemoteList->OnColumnClick = [this](TObject*, uint8_t Kind) { ListColumnClick(RemoteList, Kind); };

    RemotePathBox->installEventFilter(
        new TKeyFilter(RemotePathBox, [](QObject*, QKeyEvent* Key) { return TypesText(Key); }));
    // Only the user's picks: the window's own rewrites of the items are no change.
    connect(RemotePathBox, &QComboBox::activated, this, [this] { RemotePathChange(); });
}

// The listing cache's switch and time-out come from the options.
void TfrmMain::ApplyListCache()
{
    RemoteList->SetCacheEnabled(Options.DirCacheEnabled != 0);
    RemoteList->SetCacheTimeout(Options.DirCacheHours * 3600 + Options.DirCacheMinutes * 60 +
                                Options.DirCacheSeconds);
}

void TfrmMain::ApplyListOptions()
{
    ApplyListCache();
    ApplyListLayout(false);
}

// The layout and the folder shown are kept, then the lists stop and wait for
// their scan threads before the session whose listings they read goes away.
void TfrmMain::FreeFileLists()
{
    SaveListLayout();
    Options.LocalFolder = LocalList->GetDirectory().toStdString();
    // Nothing the folder tree or the history box still sends while the window
    // is taken apart may reach the lists.
    for (QObject* Sender : std::initializer_list<QObject*>{LocalTree, LocalTree->selectionModel(),
                                                           LocalTreeModel, RemotePathBox})
        Sender->disconnect(this);
    delete LocalList;
    LocalList = nullptr;
    delete RemoteList;
    RemoteList = nullptr;
}

// ---------------------------------------------------------------------------
// The session's listings
// ---------------------------------------------------------------------------

// The session has listed its current folder: a refresh, or the listing a
// synchronisation waits for, replaces the rows shown; anything else moves the
// list to that folder, which asks for the listing (from the cache or from the
// snapshot taken here).
void TfrmMain::HandOverListing()
{
    const QString Folder = PathText(Session->RemoteDir());
    FListingSnapshot.Take(Folder, Session->ListingStream());
    const bool Awaited = SyncStart->ListingArrived(Folder);
    if (RefreshListing || Awaited) {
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

// Lines the remote list could not read take the reply kind in the error-reply
// colour.
void TfrmMain::RemoteListingError(const QString& Line)
{
    const std::string Message = "LIST Error: " + Line.toStdString();
    AddLog(MakeLogText(DisplaySettings, lkResponse, Message), true);
    SessionLog.WriteKind(lkError, Message);
}

// ---------------------------------------------------------------------------
// The local side
// ---------------------------------------------------------------------------

void TfrmMain::DriveChange()
{
    LocalList->SetDirectory(DriveBox->Path());
}

void TfrmMain::LocalFolderChange()
{
    pLocalStatus->setText("Searching directory...");
}

void TfrmMain::LocalScanDone()
{
    const QString Folder = LocalList->GetDirectory();
    DriveBox->SetPath(Folder);
    pLocalStatus->setText(PathDisplay(Folder));
    ShowLocalTreeFolder(Folder);
    SelectFirstRow(LocalList);
    SyncStart->LocalShown();
}

void TfrmMain::LocalItemActivate(int Index)
{
    switch (Options.LocalDblClickAction) {
    case dcTransfer:
        if (Session->LoggedIn())
            StartListRoad(lrUpload, {WorkItemOf(LocalList->RowsFolder(), LocalList->Row(Index), false)},
                          wkStartUpload);
        break;
    case dcViewEdit:
        EditRow(LocalList, Index, acLocalEdit);
        break;
    default:
        break;
    }
}

// Rows dragged from the remote list: they are downloaded at once.
void TfrmMain::LocalDrop(const TWorkList& Items)
{
    StartListRoad(lrDownload, Items, wkStartDownload);
}

void TfrmMain::EditRow(TCustomFileListView* List, int Index, QAction* Edit)
{
    std::vector<bool> Only(size_t(Index) + 1, false);
    Only.back() = true;
    List->SetSelection(Only);
    List->SetCurrentRow(Index);
    ActionList1->UpdateActions();
    if (Edit->isEnabled())
        Edit->trigger();
}

void TfrmMain::StartListRoad(TListRoad Road, const TWorkList& Items, int Mode)
{
    if (OnListRoad)
        OnListRoad(Road, Items, Mode);
    if (Road == lrDownload)
        SelectionToWorkList(Items, Mode);
    else
        LocalSelectionToWorkList(Items, Mode);
}

// ---------------------------------------------------------------------------
// The remote side
// ---------------------------------------------------------------------------

// The box shows each folder's path as text and keeps the path itself as the
// item's data; the first item is the folder shown.
void TfrmMain::RemotePathChange()
{
    const int Index = RemotePathBox->currentIndex();
    if (Index <= 0)
        return;
    const QString Folder = RemotePathBox->itemData(Index).toString();
    ShowRemoteFolderFirst(Folder);
    ShowRemoteFolder(Folder);
}

void TfrmMain::RemoteScanDone()
{
    const QString Folder = RemoteList->GetDirectory();
    pRemoteStatus->setText(PathDisplay(Folder));
    ShowRemoteFolderFirst(Folder);
    SelectFirstRow(RemoteList);
    SyncStart->RemoteShown(RemoteList->RowsFolder());
}

// The history box: the folder first and selected, each folder once.
void TfrmMain::ShowRemoteFolderFirst(const QString& Folder)
{
    QStringList Items;
    for (int I = 0; I < RemotePathBox->count(); ++I)
        Items << RemotePathBox->itemData(I).toString();
    const QIcon Icon = QIcon::fromTheme("folder", style()->standardIcon(QStyle::SP_DirIcon));
    RemotePathBox->clear();
    for (const QString& Item : WithFolderFirst(Items, Folder))
        RemotePathBox->addItem(Icon, PathDisplay(Item), Item);
    RemotePathBox->setCurrentIndex(0);
}

void TfrmMain::RemoteFolderChange(const QString& Folder)
{
    ShowRemoteFolder(Folder);
}

void TfrmMain::ShowRemoteFolder(const QString& Folder)
{
    const QString Remote = WithTrailingSlash(Folder);
    if (!RemoteList->IsCached(Remote)) {
        Session->ChangeDir(PathBytes(Remote), true);
        return;
    }
    if (Remote == RemoteList->GetDirectory())
        return;
    RemoteList->SetDirectory(Remote);
    Session->SetRemoteDir(PathBytes(Remote));
    AddLog(MakeLogText(DisplaySettings, lkInfo,
                       Format("Using cached directory listing for %s", Session->RemoteDir().c_str())),
           false);
}

void TfrmMain::RemoteItemActivate(int Index)
{
    switch (Options.RemoteDblClickAction) {
    case dcTransfer:
        StartListRoad(lrDownload, {WorkItemOf(RemoteList->RowsFolder(), RemoteList->Row(Index), true)},
                      wkStartDownload);
        break;
    case dcViewEdit:
        EditRow(RemoteList, Index, acRemoteEdit);
        break;
    default:
        break;
    }
}

// Local files, or rows dragged from the local list: they are uploaded at once.
void TfrmMain::RemoteDrop(const TWorkList& Items)
{
    StartListRoad(lrUpload, Items, wkStartUpload);
}

// The kind of the column clicked, wherever it stands: a new one sorts in the
// current direction, the one sorted by flips the direction.
void TfrmMain::ListColumnClick(TCustomFileListView* List, uint8_t Kind)
{
    if (Kind == List->SortColumn())
        List->SetSortDescending(!List->SortDescending());
    else
        List->SetSortColumn(Kind);
}

// ---------------------------------------------------------------------------
// Out of date and refresh
// ---------------------------------------------------------------------------

// Marking twice keeps the caption remembered the first time.
void TfrmMain::MarkRemoteStale()
{
    if (!Session->LoggedIn())
        return;
    if (!FStaleCaption) {
        FStaleCaption = pRemoteHeader->text();
        pRemoteHeader->setToolTip(*FStaleCaption);
    }
    QPalette Marked = pRemoteHeader->palette();
    Marked.setColor(QPalette::Window, Marked.color(QPalette::Highlight));
    Marked.setColor(QPalette::WindowText, Marked.color(QPalette::HighlightedText));
    pRemoteHeader->setPalette(Marked);
    pRemoteHeader->setAutoFillBackground(true);
    pRemoteHeader->setText(StaleCaption);
}

void TfrmMain::RefreshRemote()
{
    if (Session->LoggedIn()) {
        RefreshListing = true;
        const QString Folder = RemoteList->GetDirectory();
        Session->ChangeDir(Folder.isEmpty() ? Session->RemoteDir() : PathBytes(Folder), true);
    }
    UnmarkRemoteHeader();
    RefreshWhenDone = false;
}

// The header's own caption and look come back.
void TfrmMain::UnmarkRemoteHeader()
{
    if (FStaleCaption) {
        pRemoteHeader->setText(*FStaleCaption);
        pRemoteHeader->setToolTip(QString());
        FStaleCaption.reset();
    }
    pRemoteHeader->setPalette(QPalette());
    pRemoteHeader->setAutoFillBackground(false);
}

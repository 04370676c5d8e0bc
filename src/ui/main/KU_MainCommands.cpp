// What the main window's commands do and when they are enabled: the queue,
// the local and the remote list, and the refresh. The enabling rules are
// pure functions (KU_ActionRules) of a record of the window's state that is
// taken once at the start of every update pass.
#include "ui/main/KU_Main.h"

#include "controls/uReportView.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_LocalDelete.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/rules/KU_WorkItems.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>

#include <algorithm>
#include <set>

namespace {

const char* const DeleteQuestion = "Do you really want to delete selected %s files or directories?";

// A name the rename and create commands accept: one entry of the folder.
bool IsEntryName(const std::string& Name)
{
    return !Name.empty() && Name != "." && Name != ".." && Name.find('/') == std::string::npos;
}

// Asks for the new name of Old; false when the user cancels or keeps it.
bool AskNewName(const std::string& Old, std::string& New)
{
    New = Old;
    if (!InputQuery("Rename File or Directory", Format("Rename \"%s\" to", Old.c_str()), New) || New == Old)
        return false;
    if (IsEntryName(New))
        return true;
    MessageDlg(Format("\"%s\" is not a valid name.", New.c_str()), mtError, MB_OK);
    return false;
}

void TellNameTaken(const std::string& Old, const std::string& New)
{
    MessageDlg(Format("Cannot rename \"%s\" to \"%s\": that name is taken.", Old.c_str(), New.c_str()),
               mtError, MB_OK);
}

} // namespace

void TfrmMain::HookCommandActions()
{
    ActionList1->OnBeforeUpdate = [this] { TakeActionState(); };
    ActionList1->SetExecute(acRefresh, [this] { acRefreshExecute(); });
    HookQueueActions();
    HookLocalActions();
    HookRemoteActions();
}

// ---------------------------------------------------------------------------
// The state the rules read
// ---------------------------------------------------------------------------

TListState TfrmMain::ListState(const TCustomFileListView* List) const
{
    TListState L;
    if (!List)
        return L;
    L.Enabled = List->isEnabled();
    const TCustomFileListView::TSelectionSummary& Selection = List->SelectionSummary();
    L.Selected = Selection.Count;
    L.ParentAlone = Selection.Count == 1 && List->IsParentRow(Selection.First);
    // The ".." row (selected by a new listing) has no flags of its own.
    L.FirstSelectedHasFlags = Selection.FirstEntry >= 0 && !List->Row(Selection.FirstEntry).Flags.isEmpty();
    return L;
}

TActionList::TUpdate TfrmMain::RuleOf(bool (*Predicate)(const TActionState&))
{
    return [this, Predicate] { return Predicate(FActionState); };
}

// A command without a rule is enabled whenever it can be carried out; one
// without an execute handler is another concern's, which sets it.
void TfrmMain::HookCommands(std::initializer_list<TCommandHook> Commands)
{
    for (const TCommandHook& C : Commands) {
        if (C.Execute)
            ActionList1->SetExecute(C.Action, C.Execute);
        if (C.Rule)
            ActionList1->SetUpdate(C.Action, RuleOf(C.Rule));
    }
}

std::set<const TItemInfo*> TfrmMain::SelectedQueueItems() const
{
    std::set<const TItemInfo*> Items;
    for (const int Row : SelectedQueueRows())
        Items.insert(QueueManager->ItemOfRow(Row));
    return Items;
}

std::vector<int> TfrmMain::SelectedQueueRows() const
{
    std::vector<int> Rows;
    if (QueueList->selectionModel())
        for (const QModelIndex& Index : QueueList->selectionModel()->selectedRows())
            if (const int Row = QueueManager->QueueView()->RowOfIndex(Index); Row >= 0)
                Rows.push_back(Row);
    std::sort(Rows.begin(), Rows.end());
    return Rows;
}

void TfrmMain::TakeActionState()
{
    TActionState& S = FActionState;
    S.State = Session ? Session->State() : ssIdle;
    S.LoggedIn = Session && Session->LoggedIn();
    S.RoadWorking = (UploadRoad && UploadRoad->Walking()) || (DownloadRoad && DownloadRoad->Working());
    S.LocalJobRunning = LocalJobStoppable();
    S.Local = ListState(LocalList);
    S.Remote = ListState(RemoteList);
    S.QueueRows = QueueManager ? QueueManager->Queue().Count() : 0;
    S.QueueStartable = QueueManager ? QueueManager->StartableItems() : 0;
    S.QueueRunning = QueueManager ? QueueManager->PausableItems() : 0;
    if (!QueueSelectionStale)
        return;
    QueueSelectionStale = false;
    S.QueueSelectedCount = 0;
    S.QueueSelectedStates = 0;
    if (QueueManager)
        for (const int Row : SelectedQueueRows())
            if (const TItemInfo* Item = QueueManager->ItemOfRow(Row))
                S.AddQueueSelected(Item->State);
}

// The states of the selected queue rows are taken again only after the
// selection, the rows or an item's state changed (progress and rates do
// not count), so a big selection costs nothing while nothing happens.
void TfrmMain::WatchQueueSelection()
{
    const auto Stale = [this] { QueueSelectionStale = true; };
    TListModel* Model = QueueManager->QueueView();
    connect(QueueList->selectionModel(), &QItemSelectionModel::selectionChanged, this, Stale);
    connect(Model, &QAbstractItemModel::modelReset, this, Stale);
    connect(Model, &QAbstractItemModel::layoutChanged, this, Stale);
    connect(Model, &QAbstractItemModel::rowsInserted, this, Stale);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, Stale);
    connect(Model, &QAbstractItemModel::rowsMoved, this, Stale);
    connect(Model, &TListModel::RowStateChanged, this, Stale);
}

void TfrmMain::acRefreshExecute()
{
    RefreshRemote();
    LocalList->Refresh();
}

void TfrmMain::SortList(TCustomFileListView* List, uint8_t Kind)
{
    List->SetSortColumn(Kind);
    List->SetSortDescending(false);
}

// ---------------------------------------------------------------------------
// The queue
// ---------------------------------------------------------------------------

void TfrmMain::HookQueueActions()
{
    using namespace ActionRules;
    HookCommands({
        {acQueueProcess, [this] { QueueManager->Process(-1); }, QueueProcess},
        {acQueuePauseAll, [this] { QueueManager->Pause(-1); }, QueueHasRows},
        {acQueueAbortAll, [this] { QueueManager->Abort(-1); }, QueueHasRows},
        {acQueueRemove, [this] { WalkSelectedQueueRows(&TThreadManager::Remove, true); }, QueueRemove},
        {acQueueClear, [this] { QueueManager->Clear(); }, QueueClear},
        {acQueuePause, [this] { acQueueEachSelected(&TThreadManager::Pause); }, QueuePause},
        {acQueueResume, [this] { acQueueEachSelected(&TThreadManager::Resume); }, QueueResume},
        {acQueueAbort, [this] { WalkSelectedQueueRows(&TThreadManager::Abort, false); }, QueuePause},
    });
}

// Top to bottom; these operations leave the rows where they are.
void TfrmMain::acQueueEachSelected(void (TThreadManager::*Operation)(int))
{
    for (const int Row : SelectedQueueRows())
        (QueueManager.get()->*Operation)(Row);
}

// The rows below a removed or aborted row move up, so the walk stays on its
// index; a row that stays (an abort may leave it, a removal that fails does)
// is passed. Remove swallows the errors of single rows, Abort does not.
void TfrmMain::WalkSelectedQueueRows(void (TThreadManager::*Operation)(int), bool SwallowErrors)
{
    const std::set<const TItemInfo*> Selected = SelectedQueueItems();
    int Index = 0;
    while (Index < QueueManager->Queue().Count()) {
        const TItemInfo* Item = QueueManager->ItemOfRow(Index);
        if (Selected.count(Item)) {
            try {
                (QueueManager.get()->*Operation)(Index);
            } catch (const std::exception&) {
                if (!SwallowErrors)
                    throw;
            }
        }
        if (QueueManager->ItemOfRow(Index) == Item)
            ++Index;
    }
}

// ---------------------------------------------------------------------------
// The local list
// ---------------------------------------------------------------------------

void TfrmMain::HookLocalActions()
{
    using namespace ActionRules;
    const auto Upload = [this](int Mode) { return [this, Mode] { UploadLocalSelection(Mode); }; };
    const auto SortBy = [this](uint8_t Kind) { return [this, Kind] { SortList(LocalList, Kind); }; };
    HookCommands({
        {acLocalUpload, Upload(wkStartUpload), LocalUpload},
        {acLocalAddQueue, Upload(wkQueueOnly), LocalUpload},
        {acUpCopy, Upload(wkStartUpload), UpCopy},
        {acUpMove, Upload(wkStartUpload | wkMove), UpCopy},
        {acLocalDelete, [this] { acLocalDeleteExecute(); }, LocalDelete},
        {acLocalRename, [this] { acLocalRenameExecute(); }, LocalRename},
        {acLocalCreateDir, [this] { acLocalCreateDirExecute(); }, LocalCreateDir},
        {acLocalRefresh, [this] { LocalList->Refresh(); }, nullptr},
        {acLocalSortName, SortBy(ckName), nullptr},
        {acLocalSortSize, SortBy(ckSize), nullptr},
        {acLocalSortDate, SortBy(ckDate), nullptr},
    });
}

// The delete runs beside the window (KU_LocalDelete): links are removed as
// entries, never followed, and the first failure ends the deleting. The list
// shows its folder again when the delete has ended, so an entry that could
// not be deleted is still there; the log tells how many entries went, and
// an entry that could not be deleted is told once, at the end.
void TfrmMain::acLocalDeleteExecute()
{
    if (MessageDlg(Format(DeleteQuestion, "LOCAL"), mtConfirmation, MB_YESNO) != IDYES)
        return;
    std::vector<TLocalDelete::TEntry> Entries;
    for (const int Row : LocalList->SelectedRows())
        if (!LocalList->IsParentRow(Row))
            Entries.push_back(
                {RowPath(LocalList->RowsFolder(), LocalList->Row(Row)), LocalList->Row(Row).IsDir});
    LocalDeletes->Delete(std::move(Entries), [this](const TLocalDelete::TResult& Result) {
        LocalList->Refresh();
        LogMessage(lkInfo,
                   Format("Local delete %s: %lld entries deleted.", Result.Stopped ? "stopped" : "ended",
                          static_cast<long long>(Result.Deleted)));
        if (Result.Refused.Path.empty())
            return;
        const TDeleteRefusal& Refused = Result.Refused;
        const std::string Why = Refused.Reason.empty() ? std::string() : " (" + Refused.Reason + ")";
        MessageDlg(Format("%s could not be deleted%s; the delete ended there.", Refused.Path.c_str(), Why.c_str()),
                   mtError, MB_OK);
    });
}

// Never over an entry that is there already.
void TfrmMain::acLocalRenameExecute()
{
    const std::vector<int> Rows = LocalList->SelectedRows();
    if (Rows.size() != 1)
        return;
    const std::string Old = NameBytesOf(LocalList->Row(Rows.front()));
    std::string New;
    if (!AskNewName(Old, New))
        return;
    const std::string Folder = IncludeTrailingPathDelimiter(LocalListFolder());
    if (!RenameFile(Folder + Old, Folder + New) && QFileInfo::exists(QString::fromStdString(Folder + New)))
        TellNameTaken(Old, New);
    LocalList->Refresh();
}

void TfrmMain::acLocalCreateDirExecute()
{
    std::string Name;
    if (!InputQuery("Create New Directory", "Directory name:", Name) || Name.empty())
        return;
    if (QDir(LocalList->RowsFolder()).mkdir(QString::fromStdString(Name)))
        LocalList->Refresh();
}

// ---------------------------------------------------------------------------
// The remote list
// ---------------------------------------------------------------------------

void TfrmMain::HookRemoteActions()
{
    using namespace ActionRules;
    const auto Download = [this](int Mode) { return [this, Mode] { DownloadRemoteSelection(Mode); }; };
    const auto SortBy = [this](uint8_t Kind) { return [this, Kind] { SortList(RemoteList, Kind); }; };
    HookCommands({
        {acRemoteDownload, Download(wkStartDownload), RemoteDownload},
        {acRemoteAddQueue, Download(wkQueueOnly), RemoteDownload},
        {acDownCopy, Download(wkStartDownload), DownCopy},
        {acDownMove, Download(wkStartDownload | wkMove), DownCopy},
        {acRemoteDelete, [this] { acRemoteDeleteExecute(); }, RemoteDelete},
        {acRemoteRename, [this] { acRemoteRenameExecute(); }, RemoteRename},
        {acRemoteCreateDir, [this] { acRemoteCreateDirExecute(); }, RemoteCreateDir},
        {acRemoteSetAttrib, nullptr, RemoteSetAttrib},
        {acRemoteRefresh, [this] { RefreshRemote(); }, nullptr},
        {acRemoteSortName, SortBy(ckName), nullptr},
        {acRemoteSortSize, SortBy(ckSize), nullptr},
        {acRemoteSortDate, SortBy(ckDate), nullptr},
        {acRemoteSortFlag, SortBy(ckFlags), nullptr},
    });
}

// A link is deleted as itself (no trailing "/"), so the walk never empties
// the folder it points to.
void TfrmMain::acRemoteDeleteExecute()
{
    if (MessageDlg(Format(DeleteQuestion, "REMOTE"), mtConfirmation, MB_YESNO) != IDYES)
        return;
    TStringList Items;
    for (const int Row : RemoteList->SelectedRows()) {
        const TScanItem& Item = RemoteList->Row(Row);
        if (RemoteList->IsParentRow(Row))
            continue;
        const std::string Path = RowPath(RemoteList->RowsFolder(), Item);
        Items.Add(Item.IsDir && !Item.IsLink ? Path + "/" : Path);
    }
    RefreshWhenDone = true;
    Session->DeleteItems(Items, true);
}

// Servers replace an existing entry on rename: a name the folder shows is
// refused here.
void TfrmMain::acRemoteRenameExecute()
{
    const std::vector<int> Rows = RemoteList->SelectedRows();
    if (Rows.size() != 1)
        return;
    const std::string Old = NameBytesOf(RemoteList->Row(Rows.front()));
    std::string New;
    if (!AskNewName(Old, New))
        return;
    for (const TScanItem& Item : RemoteList->Rows())
        if (NameBytesOf(Item) == New) {
            TellNameTaken(Old, New);
            return;
        }
    RefreshListing = true;
    Session->Rename(RemoteListFolder() + Old, RemoteListFolder() + New);
}

void TfrmMain::acRemoteCreateDirExecute()
{
    std::string Name;
    if (InputQuery("Create New Directory", "Directory name:", Name) && !Name.empty())
        Session->MakeDir(Name[0] == '/' ? Name : RemoteListFolder() + Name, true);
}

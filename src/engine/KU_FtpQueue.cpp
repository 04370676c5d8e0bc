// The queue manager: items and their rows, the slots, the waiting and retry
// lists, the results and the hidden window. The workers and their notices
// are in KU_FtpQueueRuns.cpp, the ends of folder walks in KU_FtpQueueWalk.cpp,
// the operations on the queue in KU_FtpQueueOps.cpp, the move bookkeeping in
// KU_FtpQueueMove.cpp, the records of cut transfers in KU_FtpQueueCut.cpp and
// the queue file in KU_FtpQueueFile.cpp.
#include "KU_FtpQueue.h"

#include "KU_Consts.h"
#include "KU_FtpThread.h"
#include "KU_Utilities.h"
#include "KU_uSiteManager.h"
#include "rtl/FreedBlocks.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {

constexpr UINT_PTR RetryTimerId = 1;
constexpr UINT RetryTimerInterval = 1000;

// A failed item's countdown to its next attempt.
std::string RetryWaitText(int32_t Countdown)
{
    return Format("%s - %s (%d)", "Error", "Waiting for retry...", Countdown);
}

// The texts the Status columns show, one per line, so that the views show
// them whole; a failure's own words (after "Error: ") have no bound. The
// countdown starts at most at the longest delay the options allow.
std::string QueueStatusSamples()
{
    return "Waiting...\nUploading...\nDownloading...\nExploring directory...\nPaused.\nStopped.\n"
           "Done.\nError.\nError - Waiting for retry...\n" +
           RetryWaitText(1000);
}

const char* const DoneStatusSamples = "Done.\nAlready complete, skipped.";

std::vector<TListColumn> QueueColumns()
{
    return {{"Local Filename", Qt::AlignLeft, 80, 0, 200, ""},
            {"Size", Qt::AlignRight, 20, 0, 80, ""},
            {"Direction", Qt::AlignHCenter, 20, 0, 60, ""},
            {"Progress", Qt::AlignLeft, 40, 0, 80, ""},
            {"KB/s", Qt::AlignRight, 20, 0, 50, "99999.99"},
            {"Remote Filename", Qt::AlignLeft, 80, 0, 200, ""},
            {"Host", Qt::AlignLeft, 40, 0, 100, ""},
            {"Status", Qt::AlignLeft, 40, 0, 100, QueueStatusSamples()}};
}

std::vector<TListColumn> DoneColumns()
{
    return {{"Local Filename", Qt::AlignLeft, 80, 0, 200, ""},
            {"Size", Qt::AlignRight, 20, 0, 80, ""},
            {"Remote Filename", Qt::AlignLeft, 80, 0, 200, ""},
            {"Host", Qt::AlignLeft, 40, 0, 100, ""},
            {"Status", Qt::AlignLeft, 40, 0, 100, DoneStatusSamples}};
}

std::string FailureText(const TItemInfo& Item)
{
    const TFtpInfo& I = Item.Info;
    if (Item.Flags.Contains(tfUpload))
        return Format("Upload failed on %s (%s)", I.Host.c_str(), I.RemoteFile.c_str());
    if (I.IsFolder)
        return Format("Failed to explore %s on %s", I.RemoteFile.c_str(), I.Host.c_str());
    return Format("Download failed on %s (%s)", I.Host.c_str(), I.RemoteFile.c_str());
}

// A stop the user asked for, in the item's own direction: What is "paused"
// or "aborted".
std::string StopText(const TItemInfo& Item, const char* What)
{
    const TFtpInfo& I = Item.Info;
    const char* Kind = Item.Flags.Contains(tfUpload) ? "Upload" : I.IsFolder ? "Folder walk" : "Download";
    return Format("%s %s on %s (%s)", Kind, What, I.Host.c_str(), I.RemoteFile.c_str());
}

bool SameTransfer(const TFtpInfo& A, const TFtpInfo& B)
{
    return A.RemoteFile == B.RemoteFile && A.LocalFile == B.LocalFile && SameText(A.Host, B.Host) &&
           A.Port == B.Port && A.IsUpload == B.IsUpload && A.User == B.User && A.Password == B.Password;
}

} // namespace

TWorkerRun::TWorkerRun() = default;
TWorkerRun::~TWorkerRun() = default;

bool TThreadManager::IsUploadItem(const TItemInfo* Item)
{
    return Item->Flags.Contains(tfUpload);
}

std::string TThreadManager::SizeText(int64_t Size)
{
    return Size >= 0 ? FormatFileSize(0, Size) : std::string(" ");
}

// ---------------------------------------------------------------- TQList

void TQList::Add(TItemInfo* Item)
{
    if (!FItems.Contains(Item))
        Counted(Item->State, 1);
    FItems.Add(Item);
    Changed();
}

void TQList::Remove(TItemInfo* Item)
{
    if (!FItems.Remove(Item))
        return;
    Counted(Item->State, -1);
    Changed();
}

TIndexedList<TItemInfo> TQList::TakeAll()
{
    TIndexedList<TItemInfo> Taken = std::exchange(FItems, {});
    FStateCounts.fill(0);
    Changed();
    return Taken;
}

TIndexedList<TItemInfo> TQList::Replace(TQList& Other)
{
    FStateCounts = std::exchange(Other.FStateCounts, {});
    return std::exchange(FItems, std::exchange(Other.FItems, {}));
}

void TQList::SetState(TItemInfo* Item, TItemState State)
{
    if (FItems.Contains(Item)) {
        Counted(Item->State, -1);
        Counted(State, 1);
    }
    Item->State = State;
}

int TQList::CountOf(TItemState State) const
{
    return State >= 0 && State < static_cast<int>(FStateCounts.size()) ? FStateCounts[State] : 0;
}

// A state outside the known ones (never set by the manager) is not counted.
void TQList::Counted(TItemState State, int Change)
{
    if (State >= 0 && State < static_cast<int>(FStateCounts.size()))
        FStateCounts[State] += Change;
}

void TQList::Changed()
{
    if (OnChange)
        OnChange(this, Count());
}

// -------------------------------------------------------- life of the manager

TThreadManager::TThreadManager()
    : FQueueView(std::make_unique<TListModel>(QueueColumns())),
      FUploadedView(std::make_unique<TListModel>(DoneColumns())),
      FDownloadedView(std::make_unique<TListModel>(DoneColumns()))
{
    FWindow = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    SetTimer(FWindow, RetryTimerId, RetryTimerInterval);
}

// Every worker is told to stop first, so they wind down together; deleting a
// worker then waits for its thread and drops the notices it still had queued.
TThreadManager::~TThreadManager()
{
    KillTimer(FWindow, RetryTimerId);
    DeallocateHWnd(FWindow);
    for (const auto& Run : FRuns)
        Run->Worker->Abort();
    FRuns.clear();
}

void TThreadManager::WndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_WORKERENDED:
        if (Running() < MaxThreads() && FirstRunnableWaiting() >= 0)
            PostMessage(FWindow, WM_STARTWAITING, 0, 0);
        else
            CheckQueueDone();
        break;
    case WM_STARTWAITING:
        StartNextWaiting();
        break;
    case WM_ADDFOUND:
        AddFoundSlice();
        break;
    case WM_FREEITEMS:
        FreeRetiredSlice();
        break;
    case WM_GIVEAHEAD:
        FGiveAheadPosted = false;
        for (const auto& Run : FRuns)
            GiveAhead(*Run);
        break;
    case WM_TIMER:
        if (Msg.WParam == RetryTimerId)
            RetryTick();
        break;
    default:
        break;
    }
}

// Nothing runs, waits or is still to join the queue, and something ran since
// the last report.
void TThreadManager::CheckQueueDone()
{
    if (Running() != 0 || !FWaitingList.Empty() || !FEndingWalks.empty() || DoneFlags.Empty())
        return;
    const uint8_t Flags = DoneFlags.Bits();
    DoneFlags = {};
    // Whoever hears that the queue ran dry finds the views telling all of it.
    for (TListModel* View : {FQueueView.get(), FUploadedView.get(), FDownloadedView.get()})
        View->FlushChanges();
    if (OnQueueDone)
        OnQueueDone(this, Flags);
}

// ------------------------------------------------------------------ items

TItemInfo* TThreadManager::NewItem()
{
    auto Item = std::make_unique<TItemInfo>();
    TItemInfo* Result = Item.get();
    FItems.emplace(Result, std::move(Item));
    return Result;
}

void TThreadManager::FreeItem(TItemInfo* Item)
{
    Detach(Item);
    std::erase(FEndingWalks, Item);
    FItems.erase(Item);
}

void TThreadManager::RetireItems(std::vector<TItemInfo*> Items)
{
    auto Held = std::make_shared<std::vector<TItemInfo*>>(std::move(Items));
    FRetired.Add([this, Held](size_t Count) {
        for (; Count > 0 && !Held->empty(); --Count) {
            FItems.erase(Held->back());
            Held->pop_back();
        }
        return Held->empty();
    });
}

void TThreadManager::StartRetiring()
{
    if (FRetired.Empty())
        PostMessage(FWindow, WM_FREEITEMS, 0, 0);
}

// Each slice gathers what it freed (rtl/FreedBlocks.h): a table's buffer
// given back after the slices that freed its entries held the window 30 to
// 80 ms.
void TThreadManager::FreeRetiredSlice()
{
    const bool Done = FRetired.ReleaseUntil(
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FreeSliceMs), SliceStep);
    GatherFreedBlocks();
    if (!Done)
        PostMessage(FWindow, WM_FREEITEMS, 0, 0);
}

void TThreadManager::UploadFile(const TSiteTag& Site, const TFtpInfo& Info)
{
    AddItem(Site, Info, true, true);
}

void TThreadManager::QueueUpload(const TSiteTag& Site, const TFtpInfo& Info)
{
    AddItem(Site, Info, true, false);
}

void TThreadManager::DownloadFile(const TSiteTag& Site, const TFtpInfo& Info)
{
    AddItem(Site, Info, false, true);
}

void TThreadManager::QueueDownload(const TSiteTag& Site, const TFtpInfo& Info)
{
    AddItem(Site, Info, false, false);
}

TThreadManager::TRoomSteps TThreadManager::RoomSteps(size_t More)
{
    return {[this, More] { FItems.reserve(FItems.size() + More); },
            [this, More] { FByTransfer.reserve(FByTransfer.size() + More); },
            [this, More] { FQueue.Reserve(More); }, [this, More] { FWaitingList.Reserve(More); },
            [this, More] { FQueueView->Reserve(More); }};
}

// The new item, or null for a duplicate.
TItemInfo* TThreadManager::AddItem(const TSiteTag& Site, const TFtpInfo& Info, bool Upload, bool Start)
{
    if (DuplicateIndex(Info) != -1)
        return nullptr;
    TTransferFlags Flags{Upload ? tfUpload : tfDownload};
    if (Info.Move)
        Flags.Include(tfMove);
    TItemInfo* Item = CreateItem(Site, Info, Flags);
    if (Start)
        StartItem(Item, false);
    return Item;
}

TItemInfo* TThreadManager::CreateItem(const TSiteTag& Site, const TFtpInfo& Info, TTransferFlags Flags)
{
    TItemInfo* Item = NewItem();
    Item->Site = Site;
    Item->Info = Info;
    Item->Flags = Flags;
    Item->ItemId = NextItemId++;
    GetLimits(Site.Name, Item->Retries, Item->RetryCountdown, Item->Timeout);
    AddToQueue(Item);
    return Item;
}

// The queue, the row, the record of a cut transfer and the move bookkeeping
// of a new or loaded item.
void TThreadManager::AddToQueue(TItemInfo* Item)
{
    FQueue.Add(Item);
    StoreChanged(TQueueChange::Added, FQueue.Count() - 1);
    FByTransfer.emplace(TransferHash(Item->Info), Item);
    AdoptCutTransfer(Item);
    AddQueueRow(Item);
    AddMoveSource(Item);
}

// A folder download's source joins the moves when its walk reports it.
void TThreadManager::AddMoveSource(const TItemInfo* Item)
{
    if (!Item->Flags.Contains(tfMove))
        return;
    if (IsUploadItem(Item))
        AddMoveItem(MoveKindLocal, Item->Info.LocalFile, false);
    else if (!Item->Info.IsFolder)
        AddMoveItem(MoveKindRemote, Item->Info.RemoteFile, false);
}

void TThreadManager::AddQueueRow(TItemInfo* Item)
{
    Item->ListItem = FQueueView->Add(QueueRowOf(Item));
}

// Touches nothing but the item: a queue file's rows are made on a worker.
std::unique_ptr<TListItem> TThreadManager::QueueRowOf(TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    const bool Upload = IsUploadItem(Item);
    const bool Move = Item->Flags.Contains(tfMove);
    auto Row = std::make_unique<TListItem>();
    Row->Caption = I.LocalFile;
    Row->SubItems.assign(qcStatus, " ");
    Row->SubItems[qcSize - 1] = SizeText(Upload ? I.Size : I.RemoteSize);
    Row->SubItems[qcDirection - 1] = Upload ? (Move ? "---->>" : "---->") : (Move ? "<<----" : "<----");
    Row->SubItems[qcRemote - 1] = I.RemoteFile;
    Row->SubItems[qcHost - 1] = I.User + "@" + I.Host + ":" + I.Port;
    Row->Item = Item;
    Row->Gauge = std::make_unique<TProgressGauge>();
    return Row;
}

void TThreadManager::AddDoneRow(TItemInfo* Item, bool Upload, const std::string& Status)
{
    const TFtpInfo& I = Item->Info;
    TListModel& View = Upload ? *FUploadedView : *FDownloadedView;
    Item->ListItem = View.Add(
        Item, I.LocalFile,
        {SizeText(Upload ? I.Size : I.RemoteSize), I.RemoteFile, I.Host + ":" + I.Port, Status}, false);
}

// The item leaves the queue and every list of it; its row goes, and a run
// that still works for it no longer speaks for it.
void TThreadManager::LeaveQueue(TItemInfo* Item)
{
    if (FQueue.Contains(Item)) {
        const auto [First, Last] = FByTransfer.equal_range(TransferHash(Item->Info));
        for (auto It = First; It != Last; ++It)
            if (It->second == Item) {
                FByTransfer.erase(It);
                break;
            }
        StoreChanged(TQueueChange::Removed, FQueue.IndexOf(Item));
        FQueue.Remove(Item);
        KeepCutTransfer(Item);
    }
    LeaveWaitingList(Item);
    EraseFrom(FRetryList, Item);
    Detach(Item);
    if (Item->ListItem) {
        FQueueView->Delete(Item->ListItem);
        Item->ListItem = nullptr;
    }
    RunningChanged();
}

void TThreadManager::SetStatus(TItemInfo* Item, const std::string& Text)
{
    ShowStatus(Item, Text);
    if (const int Index = FQueue.IndexOf(Item); Index >= 0)
        StoreChanged(TQueueChange::Changed, Index);
}

void TThreadManager::ShowStatus(TItemInfo* Item, const std::string& Text)
{
    if (!Item->ListItem)
        return;
    FQueueView->SetText(Item->ListItem, qcStatus, Text);
    FQueueView->RowChanged(Item->ListItem);
}

void TThreadManager::EraseFrom(std::vector<TItemInfo*>& List, const TItemInfo* Item)
{
    List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

// Looked at in place: a copy of a queue of hundreds of thousands of items
// for each look-up would cost more than the search.
TItemInfo* TThreadManager::QueuedItemById(int32_t Id) const
{
    for (int Index = 0; Index < FQueue.Count(); ++Index)
        if (FQueue[Index]->ItemId == Id)
            return FQueue[Index];
    return nullptr;
}

TItemInfo* TThreadManager::ItemOfRow(int Index) const
{
    const TListItem* Row = FQueueView->Row(Index);
    return Row ? Row->Item : nullptr;
}

// The fields the duplicate test compares, the host in lower case as it
// ignores the host's case.
size_t TThreadManager::TransferHash(const TFtpInfo& Info)
{
    std::string Key;
    for (const std::string* Part :
         {&Info.RemoteFile, &Info.LocalFile, &Info.Port, &Info.User, &Info.Password})
        Key.append(*Part).push_back('\0');
    Key.append(LowerCase(Info.Host)).push_back(Info.IsUpload ? 'u' : 'd');
    return std::hash<std::string>{}(Key);
}

int TThreadManager::DuplicateIndex(const TFtpInfo& Info) const
{
    int First = -1;
    const auto [Begin, End] = FByTransfer.equal_range(TransferHash(Info));
    for (auto It = Begin; It != End; ++It) {
        if (!SameTransfer(It->second->Info, Info))
            continue;
        const int Index = FQueue.IndexOf(It->second);
        if (First < 0 || Index < First)
            First = Index;
    }
    return First;
}

void TThreadManager::GetLimits(const std::string& SiteName, int32_t& ARetries, int32_t& ARetryDelay,
                               int32_t& ATimeout) const
{
    const TFtpSiteInfo* Site = SiteManager ? SiteManager->FindByName(SiteName, false) : nullptr;
    if (Site && Site->UseOwnTransfer == 1) {
        ARetries = Site->TransRetry;
        ARetryDelay = Site->TransDelay;
        ATimeout = Site->TransTimeout;
    } else if (Site) {
        ARetries = Options.TransRetry;
        ARetryDelay = Options.TransDelay;
        ATimeout = Options.TransTimeout;
    } else {
        ARetries = Retries;
        ARetryDelay = RetryDelay;
        ATimeout = Timeout;
    }
}

bool TThreadManager::IsBinary(const std::string& FileName) const
{
    switch (TransferType) {
    case ttAscii:
        return false;
    case ttBinary:
        return true;
    default:
        return !MatchesExtList(ExtractFileExt(ExtractFileName(FileName)), ASCIIType, ';');
    }
}

// ------------------------------------------------------------------ slots

int TThreadManager::Running() const
{
    return static_cast<int>(FRuns.size() + FRetryList.size());
}

// None while a queue file is read: nothing starts then.
int TThreadManager::MaxThreads() const
{
    return FLoadHeld ? 0 : std::max(1, MaxThread);
}

// Reports a changed slot count; a slot given back may let a waiting item
// start, or end the queue.
void TThreadManager::RunningChanged()
{
    const int Now = Running();
    if (Now == FLastRunning)
        return;
    const bool Freed = Now < FLastRunning;
    FLastRunning = Now;
    if (OnRunningText)
        OnRunningText(this, Format("Running %d of %d", Now, MaxThread));
    if (Freed)
        PostWorkerEnded();
}

void TThreadManager::PostWorkerEnded()
{
    PostMessage(FWindow, WM_WORKERENDED, 0, 0);
}

// An item never has two workers, and two workers never share a local file.
// Except: a run about to take another item, whose own file no longer counts.
// An item handed to a worker ahead is that run's too, and so is its file.
bool TThreadManager::MayRunNow(const TItemInfo* Item, const TWorkerRun* Except) const
{
    const auto Uses = [Item](const std::string& LocalFile) {
        return !Item->Info.IsFolder && !LocalFile.empty() && LocalFile == Item->Info.LocalFile;
    };
    return std::none_of(FRuns.begin(), FRuns.end(), [Item, Except, &Uses](const auto& Run) {
        const bool Ahead = std::any_of(Run->Ahead.begin(), Run->Ahead.end(), [&](const THandOver& A) {
            return A.ItemId == Item->ItemId || Uses(A.LocalFile);
        });
        return Ahead || (Run.get() != Except && (Run->ItemId == Item->ItemId || Uses(Run->LocalFile)));
    });
}

int TThreadManager::FirstRunnableWaiting(const TWorkerRun* Except) const
{
    for (int i = 0; i < FWaitingList.Count(); ++i)
        if (MayRunNow(FWaitingList[i], Except))
            return i;
    return -1;
}

void TThreadManager::StartNextWaiting()
{
    if (Running() >= MaxThreads())
        return;
    const int Index = FirstRunnableWaiting();
    if (Index >= 0)
        StartItem(FWaitingList[Index], false);
}

// An item never overtakes older waiting items that may run: a slot given
// back is theirs (their start is already posted), however items come in
// meanwhile. An item at the end of its retry countdown takes the slot it
// held.
void TThreadManager::StartItem(TItemInfo* Item, bool FromTimer)
{
    if (FromTimer)
        EraseFrom(FRetryList, Item); // the slot it held while counting down
    Detach(Item);
    const bool Overtakes = !FromTimer && !FWaitingList.Contains(Item) && FirstRunnableWaiting() >= 0;
    if (Running() >= MaxThreads() || !MayRunNow(Item) || Overtakes) {
        if (!FWaitingList.Contains(Item)) {
            FWaitingList.Add(Item);
            FQueue.SetState(Item, qsWaiting);
            SetStatus(Item, "Waiting...");
            PostGiveAhead();
        }
        RunningChanged();
        return;
    }
    FWaitingList.Remove(Item);
    RunItem(Item);
}

void TThreadManager::RetryTick()
{
    const std::vector<TItemInfo*> Items = FRetryList;
    for (TItemInfo* Item : Items) {
        if (std::find(FRetryList.begin(), FRetryList.end(), Item) == FRetryList.end())
            continue;
        --Item->RetryCountdown;
        ShowStatus(Item, RetryWaitText(Item->RetryCountdown));
        if (Item->RetryCountdown <= 0)
            StartItem(Item, true);
    }
}

// ---------------------------------------------------------------- results

void TThreadManager::ItemFinished(TItemInfo* Item, int32_t Result, bool AlreadyComplete, bool Final)
{
    Item->Thread = nullptr;
    if (Result == trUploaded || Result == trDownloaded || (Result == trSkipped && AlreadyComplete))
        ForgetCutTransfer(Item); // the target is whole
    switch (Result) {
    case trUploaded:
        TransferDone(Item, true);
        break;
    case trDownloaded:
        TransferDone(Item, false);
        break;
    case trExplored:
        ExploreDone(Item);
        break;
    case trSkipped:
        if (AlreadyComplete)
            TransferAlreadyComplete(Item);
        else
            TransferSkipped(Item);
        break;
    case trIncomplete:
        TransferIncomplete(Item);
        break;
    default:
        TransferFailed(Item, Final);
        break;
    }
}

// The item leaves the queue for the uploaded or downloaded view.
void TThreadManager::MoveToDone(TItemInfo* Item, bool Upload, const std::string& Status)
{
    LeaveQueue(Item);
    FQueue.SetState(Item, Upload ? qsUploaded : qsDownloaded);
    (Upload ? FUploadedList : FDownloadedList).push_back(Item);
    AddDoneRow(Item, Upload, Status);
}

void TThreadManager::TransferDone(TItemInfo* Item, bool Upload)
{
    const TFtpInfo& I = Item->Info;
    MoveToDone(Item, Upload, "Done.");
    if (OnMessage)
        OnMessage(this, Format(Upload ? "Upload complete on %s (%s)" : "Download complete on %s (%s)",
                               I.Host.c_str(), I.RemoteFile.c_str()));
    EventInfo.Site = Item->Site;
    EventInfo.Flags = Upload ? TTransferFlags{tfUpload} : Item->Flags;
    if (I.Move)
        EventInfo.Flags.Include(tfMove);
    EventInfo.Text = Upload ? I.LocalFile : I.RemoteFile;
    EventInfo.Result = Upload ? trUploaded : trDownloaded;
    FCompletedList.push_back(EventInfo);
    if (I.Move)
        MoveItemDone(Upload ? MoveKindLocal : MoveKindRemote, Upload ? I.LocalFile : I.RemoteFile);
    const TQueueFileEvent& Done = Upload ? OnUploadDone : OnDownloadDone;
    if (Done)
        Done(this, Upload ? 2 : 1, I.LocalFile);
    if (OnItemFinished)
        OnItemFinished(this, EventInfo);
}

void TThreadManager::TransferSkipped(TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    LeaveQueue(Item);
    if (OnMessage)
        OnMessage(this, IsUploadItem(Item)
                            ? Format("Upload skipped on %s (%s)", I.Host.c_str(), I.RemoteFile.c_str())
                            : Format("Download skipped (%s)", I.LocalFile.c_str()));
    AbandonMoves(Item);
    FreeItem(Item);
}

// The target already was the whole file: nothing moved, so no date is set,
// no scan runs and a move leaves its source; the item stays in sight among
// the done ones, saying so.
void TThreadManager::TransferAlreadyComplete(TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    const bool Upload = IsUploadItem(Item);
    MoveToDone(Item, Upload, "Already complete, skipped.");
    if (OnMessage)
        OnMessage(this, Upload ? Format("Upload already complete, skipped on %s (%s)", I.Host.c_str(),
                                        I.RemoteFile.c_str())
                               : Format("Download already complete, skipped (%s)", I.LocalFile.c_str()));
    AbandonMoves(Item);
}

// Only the user's pause or abort reaches here: the workers report every
// incomplete end as a failure. An incomplete download never takes the
// remote date. A stop the user asked for is no failure: it is told as what
// it was, in the item's own direction.
void TThreadManager::TransferIncomplete(TItemInfo* Item)
{
    if (Item->State == qsStopped) {
        SetStatus(Item, "Stopped.");
        if (OnMessage)
            OnMessage(this, StopText(*Item, "paused"));
        return;
    }
    if (Item->State != qsAborted)
        return;
    LeaveQueue(Item);
    if (OnMessage)
        OnMessage(this, StopText(*Item, "aborted"));
    AbandonMoves(Item);
    FreeItem(Item);
}

// A worker told to stop ends with a failure; that is the user's pause, not
// an error. A Final failure is one another attempt cannot mend (a refused
// password, a local error): it is not retried.
void TThreadManager::TransferFailed(TItemInfo* Item, bool Final)
{
    if (Item->State == qsStopped) {
        TransferIncomplete(Item);
        return;
    }
    ShowFailure(Item, "Error: " + Item->LastError);
    if (!Final && (Item->Retries == 0 || Item->Retries >= Item->Attempts + 1)) {
        FQueue.SetState(Item, qsRetryWait);
        if (Item->ListItem)
            FQueueView->RowChanged(Item->ListItem);
    }
}

// The item has failed: its row, the update event and the failure text.
void TThreadManager::ShowFailure(TItemInfo* Item, const std::string& Status)
{
    FQueue.SetState(Item, qsError);
    SetStatus(Item, Status);
    EventInfo.Site = Item->Site;
    EventInfo.Flags = Item->Flags;
    if (OnItemUpdate)
        OnItemUpdate(this, EventInfo);
    if (OnErrorMessage)
        OnErrorMessage(this, FailureText(*Item));
}

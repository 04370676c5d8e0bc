// The queue manager's operations: pause, resume, process, abort, remove,
// clear and the speed limits.
#include "KU_FtpQueue.h"

#include "KU_FtpThread.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <span>
#include <utility>

namespace {

bool IsActive(TItemState State)
{
    return State == qsDownloading || State == qsUploading || State == qsRetryWait;
}

// A folder walk may be aborted too: the user must be able to stop one that
// finds more than they want.
bool MayAbort(TItemState State)
{
    return IsActive(State) || State == qsWaiting || State == qsExploring;
}

// What Process and Resume start, and what Pause stops (the running items
// of IsActive and the waiting ones).
constexpr TItemState StartableStates[] = {qsNew, qsStopped, qsError};
constexpr TItemState PausableStates[] = {qsDownloading, qsUploading, qsRetryWait, qsWaiting};

bool MayStart(TItemState State)
{
    return std::ranges::find(StartableStates, State) != std::end(StartableStates);
}

int CountIn(const TQList& Queue, std::span<const TItemState> States)
{
    int Count = 0;
    for (const TItemState State : States)
        Count += Queue.CountOf(State);
    return Count;
}

} // namespace

int TThreadManager::StartableItems() const
{
    return CountIn(FQueue, StartableStates);
}

int TThreadManager::PausableItems() const
{
    return CountIn(FQueue, PausableStates);
}

// The items an operation applies to: the row's item, or a copy of the queue
// (the operation may change it).
std::vector<TItemInfo*> TThreadManager::Targets(int Index) const
{
    if (Index == -1)
        return FQueue.Items();
    TItemInfo* Item = ItemOfRow(Index);
    return Item ? std::vector<TItemInfo*>{Item} : std::vector<TItemInfo*>{};
}

void TThreadManager::Pause(int Index)
{
    FProcessAfterLoad = FProcessAfterLoad && Index != -1;
    for (TItemInfo* Item : Targets(Index))
        if (PauseItem(Item) && Index != -1)
            PostWorkerEnded();
}

// True when a running or retry-waiting item stopped. Its worker, told to
// abort, keeps its slot until it has ended, so a resume at once waits for it.
bool TThreadManager::PauseItem(TItemInfo* Item)
{
    if (Item->State == qsWaiting) {
        LeaveWaitingList(Item);
        FQueue.SetState(Item, qsStopped);
        SetStatus(Item, "Paused.");
        return false;
    }
    if (!IsActive(Item->State))
        return false;
    EraseFrom(FRetryList, Item);
    FQueue.SetState(Item, qsStopped);
    StopWorkerOf(Item);
    SetStatus(Item, "Paused.");
    RunningChanged();
    return true;
}

void TThreadManager::Resume(int Index)
{
    for (TItemInfo* Item : Targets(Index))
        if (MayStart(Item->State)) {
            Item->Info.ReplaceMode = rmResume;
            StartItem(Item, false);
        }
}

// While a queue file is read the items wait, and the whole queue starts when
// it has been read, its items included.
void TThreadManager::Process(int Index)
{
    FProcessAfterLoad = FProcessAfterLoad || (FLoadHeld && Index == -1);
    for (TItemInfo* Item : Targets(Index))
        if (MayStart(Item->State))
            StartItem(Item, false);
}

void TThreadManager::Abort(int Index)
{
    FProcessAfterLoad = FProcessAfterLoad && Index != -1;
    for (TItemInfo* Item : Targets(Index))
        if (MayAbort(Item->State))
            AbortItem(Item);
    if (Index != -1)
        PostWorkerEnded();
}

// The item leaves the queue at once; its worker, told to abort, keeps its
// slot until it has ended (at once, also in the middle of a folder walk), and
// its result is dropped. A walk whose findings are still joining the queue
// stops adding them.
void TThreadManager::AbortItem(TItemInfo* Item)
{
    EraseFrom(FRetryList, Item);
    LeaveWaitingList(Item);
    FQueue.SetState(Item, qsAborted);
    StopWorkerOf(Item);
    LeaveQueue(Item);
    ItemFinished(Item, trIncomplete);
}

void TThreadManager::Remove(int Index)
{
    FProcessAfterLoad = FProcessAfterLoad && Index != -1;
    if (Index != -1) {
        if (TItemInfo* Item = ItemOfRow(Index))
            RemoveItem(Item);
        PostWorkerEnded();
        return;
    }
    RemoveAll();
}

// The items that run or wait are aborted one by one, the last first, each
// with its events; the others leave together, with one change of the view
// and of the count, and without a look at each: those lists and runs are
// all that can hold them. Their memory, and that of every table that held
// them, goes a slice at a time afterwards: freeing it here held the GUI
// thread for most of a second with a queue of hundreds of thousands, and a
// look at every item a tenth of a second.
void TThreadManager::RemoveAll()
{
    for (TItemInfo* Item : ActiveByPosition())
        if (FQueue.Contains(Item) && MayAbort(Item->State))
            AbortItem(Item);
    if (FQueue.Count() == 0)
        return;
    for (const auto& Run : FRuns)
        if (Run->Item && FQueue.Contains(Run->Item))
            Detach(Run->Item);
    for (TItemInfo* Item : FWaitingList.Items())
        if (FQueue.Contains(Item))
            LeaveWaitingList(Item);
    std::erase_if(FRetryList, [this](const TItemInfo* Item) { return FQueue.Contains(Item); });
    std::erase_if(FEndingWalks, [this](const TItemInfo* Item) { return FQueue.Contains(Item); });
    std::vector<TItemInfo*> Rest = FQueue.Items();
    if (!FLocalMoveRoots.empty() || !FRemoteMoveRoots.empty())
        for (auto Item = Rest.rbegin(); Item != Rest.rend(); ++Item)
            AbandonMoves(*Item);
    StartRetiring();
    FQueueView->TakeRows(FRetired);
    FRetired.AddContainer(std::exchange(FByTransfer, {}));
    FRetired.AddContainer(FQueue.TakeAll());
    StoreChanged(TQueueChange::Replaced);
    KeepAllCutTransfers();
    RetireItems(std::move(Rest));
    RunningChanged();
}

// Items of the queue, none of them on a worker, leave every list (their rows
// are gone already) and are retired: those a queue file's load replaces.
void TThreadManager::RetireQueued(std::vector<TItemInfo*> Items)
{
    for (auto Item = Items.rbegin(); Item != Items.rend(); ++Item) {
        (*Item)->ListItem = nullptr;
        LeaveWaitingList(*Item);
        EraseFrom(FRetryList, *Item);
        AbandonMoves(*Item);
        Detach(*Item);
        std::erase(FEndingWalks, *Item);
    }
    RetireItems(std::move(Items));
}

// The items that may run or wait (waiting, counting down to a retry, or on
// a worker), the last in the queue first.
std::vector<TItemInfo*> TThreadManager::ActiveByPosition() const
{
    std::vector<std::pair<int, TItemInfo*>> Found;
    const auto Add = [&](TItemInfo* Item) {
        if (const int Index = FQueue.IndexOf(Item); Index >= 0)
            Found.emplace_back(Index, Item);
    };
    for (TItemInfo* Item : FWaitingList.Items())
        Add(Item);
    for (TItemInfo* Item : FRetryList)
        Add(Item);
    for (const auto& Run : FRuns)
        if (Run->Item)
            Add(Run->Item);
    std::sort(Found.begin(), Found.end(), std::greater<>());
    Found.erase(std::unique(Found.begin(), Found.end()), Found.end());
    std::vector<TItemInfo*> Items;
    for (const auto& [Index, Item] : Found)
        Items.push_back(Item);
    return Items;
}

void TThreadManager::RemoveItem(TItemInfo* Item)
{
    if (MayAbort(Item->State)) {
        AbortItem(Item);
        return;
    }
    LeaveQueue(Item);
    AbandonMoves(Item);
    FreeItem(Item);
}

void TThreadManager::Clear()
{
    Remove(-1);
}

void TThreadManager::SetUploadSpeedLimit(int32_t Value)
{
    SetSpeedLimit(true, Value);
}

void TThreadManager::SetDownloadSpeedLimit(int32_t Value)
{
    SetSpeedLimit(false, Value);
}

void TThreadManager::SetSpeedLimit(bool Upload, int32_t Value)
{
    int32_t& Limit = Upload ? UploadSpeedLimit : DownloadSpeedLimit;
    if (Limit == Value)
        return;
    Limit = Value;
    for (TItemInfo* Item : FQueue.Items())
        if (Item->Thread && Item->Flags.Contains(tfUpload) == Upload)
            Item->Thread->SetSpeedLimit(Value);
}

void TThreadManager::SetOnQueueChange(TQListChangeEvent Handler)
{
    FQueue.OnChange = std::move(Handler);
    if (FQueue.OnChange)
        FQueue.OnChange(&FQueue, FQueue.Count());
}

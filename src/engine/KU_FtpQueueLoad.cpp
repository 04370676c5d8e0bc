// A queue file read on a worker takes its place in the queue (the file and
// its reading are KU_FtpQueueFile's).
//
// Everything per item that the queue keeps (the items, their rows, the
// queue's list and its look-up of transfers) is made with the read, away
// from the GUI thread; here the manager only takes the items into its
// keeping, a slice at a time, and then swaps the tables in at once. Putting
// a queue of hundreds of thousands of items in place item by item held the
// GUI thread for half a second and more.
#include "KU_FtpQueue.h"

#include <utility>

namespace {

// Items looked at between two looks at the clock.
constexpr size_t AdoptStep = 256;

} // namespace

bool TQueueFileLoad::Fits(bool WholeOnly) const
{
    return HeadRead && (Result == QueueLoaded || (!WholeOnly && Result != QueueLoadStopped));
}

bool TThreadManager::AdoptLoad(TQueueFileLoad& Load, TQueueFileImage::TDeadline Until)
{
    if (Load.Taken == 0)
        FItems.reserve(FItems.size() + Load.Items.size());
    while (Load.Taken < Load.Items.size()) {
        const size_t Last = std::min(Load.Items.size(), Load.Taken + AdoptStep);
        for (; Load.Taken < Last; ++Load.Taken) {
            TItemInfo* Item = Load.Items[Load.Taken].get();
            FItems.emplace(Item, std::move(Load.Items[Load.Taken]));
        }
        if (std::chrono::steady_clock::now() >= Until)
            break;
    }
    return Load.Taken == Load.Items.size();
}

// The items queued before the load began leave; those queued since (nothing
// ran meanwhile: the load held the queue) follow the loaded ones and are
// numbered after them. The file lacks them, so they count as a change. Every
// record of a cut transfer is held by none while the ids are given again,
// then by the item, loaded or kept, that brings it.
void TThreadManager::PlaceLoaded(TQueueFileLoad& Load)
{
    AdoptLoad(Load, TQueueFileImage::TDeadline::max());
    std::vector<TItemInfo*> Kept, Gone;
    std::vector<TListItem*> KeptRows;
    for (int Index = 0; Index < FQueue.Count(); ++Index) {
        TItemInfo* Item = FQueue[Index];
        KeepCutTransfer(Item);
        (Item->ItemId >= FLoadFirstId ? Kept : Gone).push_back(Item);
        if (Item->ItemId >= FLoadFirstId)
            KeptRows.push_back(Item->ListItem);
    }
    StartRetiring();
    FQueueView->PutRows(Load.Rows, KeptRows, FRetired);
    FRetired.AddContainer(FQueue.Replace(Load.Queue));
    FRetired.AddContainer(std::exchange(FByTransfer, std::exchange(Load.ByTransfer, {})));
    RetireQueued(std::move(Gone));
    // Only the items marked on the worker have anything to add, unless this
    // run kept records that any loaded item may take up.
    for (TItemInfo* Item : Load.Marked)
        AddMoveSource(Item);
    for (TItemInfo* Item : FCutTransfers.empty() ? Load.Marked : FQueue.Items())
        AdoptCutTransfer(Item);
    NextItemId = FQueue.Count();
    for (TItemInfo* Item : Kept) {
        Item->ItemId = NextItemId++;
        FQueue.Add(Item);
        FByTransfer.emplace(TransferHash(Item->Info), Item);
        AdoptCutTransfer(Item);
    }
    ImagesChanged(TQueueChange::Replaced, 0);
    FQueue.Changed();
    if (!Kept.empty())
        StoreChanged(TQueueChange::Added, FQueue.Count() - static_cast<int>(Kept.size()));
    RunningChanged();
}

// What is not put in place is freed a slice at a time: a whole queue's
// items and rows at once held the GUI thread.
void TThreadManager::RetireLoad(TQueueFileLoad& Load)
{
    StartRetiring();
    Load.Rows.GiveUp(FRetired);
    FRetired.AddContainer(Load.Queue.TakeAll());
    FRetired.AddContainer(std::exchange(Load.ByTransfer, {}));
    FRetired.AddContainer(std::exchange(Load.Items, {}));
}

// Items asked to start meanwhile wait; they start now, as many as may.
void TThreadManager::EndLoad()
{
    FLoadHeld = false;
    if (std::exchange(FProcessAfterLoad, false))
        Process(-1);
    for (int Started = 0; Started < MaxThreads() && Running() < MaxThreads() && FirstRunnableWaiting() >= 0;
         ++Started)
        StartNextWaiting();
}

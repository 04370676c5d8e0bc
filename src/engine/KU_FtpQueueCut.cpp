// The queue manager's records of cut transfers: what each target holds the
// start of, so that resume continues only a transfer of the same source.
#include "KU_FtpQueue.h"

#include "rtl/SysUtils.h"

// A transfer's target: the local file of a download; the server, login and
// remote path of an upload. A folder walk has none (empty), and no record.
std::string TThreadManager::CutTransferKey(const TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    if (I.IsFolder)
        return {};
    if (!IsUploadItem(Item))
        return "d" + I.LocalFile;
    std::string Key = "u" + LowerCase(I.Host);
    for (const std::string* Part : {&I.Port, &I.User, &I.RemoteFile})
        Key.append(1, '\0').append(*Part);
    return Key;
}

// A new or loaded item: its own record (from the queue file) becomes its
// target's; without one it takes the record an item of the same target left
// behind in this run.
void TThreadManager::AdoptCutTransfer(TItemInfo* Item)
{
    if (FCutTransfers.empty() && !Item->CutTransfer.Known())
        return; // the usual case, kept cheap for queues of many items
    const std::string Key = CutTransferKey(Item);
    if (Key.empty())
        return;
    if (Item->CutTransfer.Known()) {
        FCutTransfers[Key] = {Item->ItemId, Item->CutTransfer};
        return;
    }
    const auto Found = FCutTransfers.find(Key);
    if (Found == FCutTransfers.end() || Found->second.ItemId >= 0)
        return;
    Item->CutTransfer = Found->second.Cut;
    Found->second.ItemId = Item->ItemId;
}

// An item leaves the queue unfinished: its record stays for the target.
void TThreadManager::KeepCutTransfer(const TItemInfo* Item)
{
    if (!Item->CutTransfer.Known())
        return;
    const auto Found = FCutTransfers.find(CutTransferKey(Item));
    if (Found != FCutTransfers.end() && Found->second.ItemId == Item->ItemId)
        Found->second.ItemId = -1;
}

// The whole queue leaves: every record stays for its target, held by none.
void TThreadManager::KeepAllCutTransfers()
{
    for (auto& [Key, Owner] : FCutTransfers)
        Owner.ItemId = -1;
}

// A transfer of the target completed: it holds no cut transfer any more,
// whichever item held its record.
void TThreadManager::ForgetCutTransfer(TItemInfo* Item)
{
    Item->CutTransfer = {};
    ForgetTarget(CutTransferKey(Item), Item->ItemId);
}

void TThreadManager::ForgetTarget(const std::string& Key, int32_t ItemId)
{
    const auto Found = FCutTransfers.find(Key);
    if (Found == FCutTransfers.end())
        return;
    if (Found->second.ItemId != ItemId)
        DropHolder(Found->second.ItemId);
    FCutTransfers.erase(Found);
}

// Another transfer wrote the target of the queue item ItemId (-1: none): its
// record, which the queue file keeps, holds no more.
void TThreadManager::DropHolder(int32_t ItemId)
{
    TItemInfo* Holder = ItemId >= 0 ? QueuedItemById(ItemId) : nullptr;
    if (!Holder)
        return;
    Holder->CutTransfer = {};
    StoreChanged(TQueueChange::Changed, FQueue.IndexOf(Holder));
}

// The record a worker may resume onto: the item's, while it still is its
// target's (a transfer of another item may have begun writing it since).
TCutTransfer TThreadManager::CutTransferOf(const TItemInfo* Item) const
{
    if (!Item->CutTransfer.Known())
        return {};
    const auto Found = FCutTransfers.find(CutTransferKey(Item));
    return Found != FCutTransfers.end() && Found->second.ItemId == Item->ItemId ? Item->CutTransfer
                                                                                : TCutTransfer{};
}

// A run began writing its target from Source: that is the target's record
// now, its item's (and so the queue file's); another item that held the
// target's record holds none any more. A run that no longer speaks for its
// item (paused and started again, removed) still wrote the target: the item
// takes the record while it is in the queue, else it is kept for the target.
void TThreadManager::WorkerTargetBegun(TObject* Sender, int32_t RunId, const TCutTransfer& Source)
{
    const TWorkerRun* Run = FindRun(Sender, RunId);
    if (!Run || Run->CutKey.empty())
        return;
    TItemInfo* Item = Run->Item ? Run->Item : QueuedItemById(Run->ItemId);
    const int32_t ItemId = Item ? Item->ItemId : -1;
    TCutOwner& Owner = FCutTransfers[Run->CutKey];
    if (Owner.ItemId != ItemId)
        DropHolder(Owner.ItemId);
    Owner = {ItemId, Source};
    if (!Item)
        return;
    Item->CutTransfer = Source;
    StoreChanged(TQueueChange::Changed, FQueue.IndexOf(Item));
}

// The queue manager's workers: starting an item on a new worker or on the
// logged-in connection of one that has just finished, and the notices the
// workers send about their runs.
#include "KU_FtpQueue.h"

#include "KU_Consts.h"
#include "KU_FtpThread.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// Milliseconds of a monotonic clock; never 0, which marks "not started".
int64_t TickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

TThreadCommand CommandOf(const TItemInfo* Item)
{
    if (Item->Flags.Contains(tfUpload))
        return tcUpload;
    if (Item->Info.IsFolder)
        return tcExplore;
    return Item->Flags.Contains(tfMove) ? tcDownloadMove : tcDownload;
}

// A server as its time setting is remembered.
std::string ServerKey(const std::string& Host, const std::string& Port)
{
    return LowerCase(Host) + ":" + Port;
}

// The item and its local file are the run's: no other run may have them.
void HoldItem(TWorkerRun& Run, const TItemInfo* Item)
{
    Run.ItemId = Item->ItemId;
    Run.LocalFile = Item->Info.IsFolder ? std::string() : Item->Info.LocalFile;
}

} // namespace

bool TLoginKey::SameAs(const TLoginKey& Other) const
{
    const TProxyBlock& P = Proxy;
    const TProxyBlock& Q = Other.Proxy;
    return SameText(Host, Other.Host) && Port == Other.Port && User == Other.User &&
           Password == Other.Password && Passive == Other.Passive && P.ProxyType == Q.ProxyType &&
           P.ProxyHost == Q.ProxyHost && P.ProxyPort == Q.ProxyPort && P.ProxyUser == Q.ProxyUser &&
           P.ProxyPassword == Q.ProxyPassword;
}

// ------------------------------------------------------------------- runs

void TThreadManager::RunItem(TItemInfo* Item)
{
    auto Owned = std::make_unique<TWorkerRun>();
    TWorkerRun& Run = *Owned;
    Run.Login = LoginOf(Item);
    Run.Worker = std::make_unique<TThreadItem>();
    BeginRun(Run, Item, ++FLastRunId);
    SetUpWorker(Item, Run);
    FRuns.push_back(std::move(Owned));
    ItemStarted(Item);
    Run.Worker->StartCommand(CommandOf(Item));
    GiveAhead(Run);
}

void TThreadManager::BeginRun(TWorkerRun& Run, TItemInfo* Item, int32_t RunId)
{
    Run.RunId = RunId;
    HoldItem(Run, Item);
    Run.CutKey = CutTransferKey(Item);
    Run.Site = Item->Site;
    Run.Flags = Item->Flags;
    Run.Started = false;
    Run.StatsDone = false;
    Attach(Run, Item);
}

// The item's state, counters, row and events for a run that has begun.
void TThreadManager::ItemStarted(TItemInfo* Item)
{
    const bool Upload = IsUploadItem(Item);
    const TFtpInfo& I = Item->Info;
    DoneFlags.Include(Upload ? tfUpload : tfDownload);
    ++Item->Attempts;
    ++Item->TotalAttempts;
    Item->StartTick = 0;
    if (Upload) {
        FQueue.SetState(Item, qsUploading);
        SetStatus(Item, "Uploading...");
    } else if (I.IsFolder) {
        Item->Children.clear();
        FQueue.SetState(Item, qsExploring);
        SetStatus(Item, "Exploring directory...");
    } else {
        FQueue.SetState(Item, qsDownloading);
        SetStatus(Item, "Downloading...");
    }
    RunningChanged();
    EventInfo.Site = Item->Site;
    EventInfo.Flags = Item->Flags;
    EventInfo.Text = Upload ? I.LocalFile : I.RemoteFile;
    if (OnItemStart)
        OnItemStart(this, EventInfo);
}

// What a worker needs of the item; its site's limits are read again at every
// start.
TThreadJob TThreadManager::JobOf(TItemInfo* Item, int32_t RunId)
{
    const TFtpInfo& I = Item->Info;
    GetLimits(Item->Site.Name, Item->Retries, Item->RetryCountdown, Item->Timeout);
    TThreadJob Job;
    Job.ItemId = Item->ItemId;
    Job.RunId = RunId;
    Job.Command = CommandOf(Item);
    Job.LocalFile = I.LocalFile;
    Job.RemoteFile = I.RemoteFile;
    Job.RemoteDir = I.RemoteDir;
    Job.ReplaceMode = I.ReplaceMode; // the item's own mode, so a resumed item resumes
    Job.Binary = IsBinary(IsUploadItem(Item) ? I.LocalFile : I.RemoteFile);
    Job.RemoteSize = I.RemoteSize > 0 ? I.RemoteSize : -1;
    Job.RemoteDate = I.FileDate > 0 ? I.FileDate : -1.0;
    Job.Timeout = Item->Timeout;
    Job.ResumeSupported = I.ResumeSupported;
    Job.SetDate = Options.SetDownloadedDate == 1;
    Job.SetRemoteDate = IsUploadItem(Item);
    const auto Known = FModTimeCommands.find(ServerKey(I.Host, I.Port));
    if (Known != FModTimeCommands.end())
        Job.ModTimeCommand = Known->second;
    Job.CutTransfer = CutTransferOf(Item);
    return Job;
}

// How the item's worker logs in: its own login data, and the firewall
// settings unless the item goes around them.
TLoginKey TThreadManager::LoginOf(const TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    TLoginKey Key{I.Host, I.Port, I.User, I.Password, I.Passive, {}};
    if (!I.BypassProxy && OnGetProxySettings) {
        OnGetProxySettings(this, Proxy);
        Key.Proxy = Proxy;
    }
    return Key;
}

int32_t TThreadManager::SpeedLimitOf(const TItemInfo* Item) const
{
    return IsUploadItem(Item) ? UploadSpeedLimit : DownloadSpeedLimit;
}

void TThreadManager::SetUpWorker(TItemInfo* Item, TWorkerRun& Run)
{
    TThreadItem* W = Run.Worker.get();
    const TLoginKey& L = Run.Login;
    W->SetJob(JobOf(Item, Run.RunId));
    W->Host = L.Host;
    W->Port = L.Port;
    W->User = L.User;
    W->Password = L.Password;
    W->Passive = L.Passive;
    W->ProxyType = L.Proxy.ProxyType;
    W->ProxyHost = L.Proxy.ProxyHost;
    W->ProxyPort = L.Proxy.ProxyPort;
    W->ProxyUser = L.Proxy.ProxyUser;
    W->ProxyPassword = L.Proxy.ProxyPassword;
    W->KeepConnection = KeepConnections;
    W->SetSpeedLimit(SpeedLimitOf(Item));
    HookWorker(W);
}

void TThreadManager::HookWorker(TThreadItem* W)
{
    W->OnStarted = [this](TObject* S, int32_t R) { WorkerStarted(S, R); };
    W->OnFinished = [this](TObject* S, const TThreadItemResult& R) { WorkerFinished(S, R); };
    W->OnTerminated = [this](TObject* S, int32_t R) { WorkerTerminated(S, R); };
    W->OnProgress = [this](TObject* S, int32_t R, int64_t C, int64_t B) { WorkerProgress(S, R, C, B); };
    W->OnRemoteSize = [this](TObject* S, int32_t R, int64_t Size) { WorkerRemoteSize(S, R, Size); };
    W->OnFolderFound = [this](TObject* S, int32_t R, const std::string& P, const std::string&) {
        WorkerFolderFound(S, R, P);
    };
    W->OnFileFound = [this](TObject* S, int32_t R, std::vector<TFoundEntry>& F) {
        WorkerFilesFound(S, R, F);
    };
    W->OnFolderFailed = [this](TObject* S, int32_t R, const std::string& P, const std::string& Why) {
        WorkerFolderFailed(S, R, P, Why);
    };
    W->OnAborted = [this](TObject* S, int32_t R, int64_t B, double) { WorkerAborted(S, R, B); };
    W->OnTargetBegun = [this](TObject* S, int32_t R, const TCutTransfer& C) { WorkerTargetBegun(S, R, C); };
}

void TThreadManager::Attach(TWorkerRun& Run, TItemInfo* Item)
{
    Run.Item = Item;
    Item->Thread = Run.Worker.get();
}

void TThreadManager::Detach(TItemInfo* Item)
{
    for (const auto& Run : FRuns)
        if (Run->Item == Item)
            Run->Item = nullptr;
    Item->Thread = nullptr;
}

TWorkerRun* TThreadManager::FindRun(TObject* Sender, int32_t RunId) const
{
    for (const auto& Run : FRuns)
        if (Run->Worker.get() == Sender && Run->RunId == RunId)
            return Run.get();
    return nullptr;
}

TItemInfo* TThreadManager::ItemOfRun(TObject* Sender, int32_t RunId) const
{
    const TWorkerRun* Run = FindRun(Sender, RunId);
    return Run ? Run->Item : nullptr;
}

// The end of one item's run, whether its worker ends or goes on with the
// next item: a failed item counts down to its retry in the run's slot, else
// a completed transfer's summary is reported.
void TThreadManager::RunEnded(TWorkerRun& Run)
{
    TItemInfo* Item = Run.Item;
    if (Item)
        Item->Thread = nullptr;
    if (Item && Item->State == qsRetryWait) {
        SetStatus(Item, "Error - Waiting for retry...");
        FRetryList.push_back(Item);
    } else if (!FCompletedList.empty()) {
        EventInfo = FCompletedList.front();
        FCompletedList.pop_front();
        if (OnTransferCompleted)
            OnTransferCompleted(this, EventInfo);
    }
    Run.Item = nullptr;
}

// A worker that keeps its connection is handed the items that would start
// next in its slot while its run still works, when they are of the same site
// and go the same way (so the speed limit stands): the worker goes on with
// them the moment its runs end cleanly, without waiting for this thread,
// however busy the window keeps it, and with two in hand it reports every
// other result without waking this thread. The slot count does not change,
// so the queue goes on exactly as if new workers had taken the items. Only
// while every slot is taken: an item that a free slot would start (they
// start one by one, each on its own posted message) is never held back for a
// worker that is still busy.
void TThreadManager::GiveAhead(TWorkerRun& Run)
{
    while (Run.Ahead.size() < TThreadItem::MaxJobsAhead && Run.Item && KeepConnections &&
           Running() == MaxThreads()) {
        const int Index = FirstRunnableWaiting();
        TItemInfo* Next = Index >= 0 ? FWaitingList[Index] : nullptr;
        if (!Next || IsUploadItem(Next) != IsUploadItem(Run.Item) || !LoginOf(Next).SameAs(Run.Login))
            return;
        THandOver Handed = Hand(Run, Next);
        if (!Handed.Item)
            return;
        Run.Ahead.push_back(std::move(Handed));
    }
}

// Once, however many items join the waiting list in one go.
void TThreadManager::PostGiveAhead()
{
    if (!std::exchange(FGiveAheadPosted, true))
        PostMessage(FWindow, WM_GIVEAHEAD, 0, 0);
}

// An item that leaves the waiting list is taken back from a worker it was
// handed to ahead; one the worker has already begun is stopped when the run
// before reports (TakeOver).
void TThreadManager::LeaveWaitingList(TItemInfo* Item)
{
    FWaitingList.Remove(Item);
    for (const auto& Run : FRuns) {
        const auto Ahead = std::find_if(Run->Ahead.begin(), Run->Ahead.end(),
                                        [Item](const THandOver& A) { return A.Item == Item; });
        if (Ahead != Run->Ahead.end() && Run->Worker->Retract(Ahead->RunId))
            DropAhead(*Run, Ahead->RunId);
    }
}

// The run's job ahead was taken back: the item waits for any slot, and the
// worker may be handed another.
void TThreadManager::DropAhead(TWorkerRun& Run, int32_t RunId)
{
    std::erase_if(Run.Ahead, [RunId](const THandOver& A) { return A.RunId == RunId; });
    PostGiveAhead();
}

// Stops the worker of a running item. One that has gone on with an item
// handed to it ahead is past this item (its result is on its way) and goes
// on; the jobs ahead not yet begun are taken back first, so they wait on.
void TThreadManager::StopWorkerOf(TItemInfo* Item)
{
    if (!Item->Thread)
        return;
    for (const auto& Run : FRuns) {
        if (Run->Item != Item)
            continue;
        while (!Run->Ahead.empty()) {
            const int32_t Last = Run->Ahead.back().RunId;
            if (!Run->Worker->Retract(Last))
                return;
            DropAhead(*Run, Last);
        }
    }
    Item->Thread->Abort();
}

// The item a worker goes on with once its run has ended: the first handed
// to it ahead, which it took if the run was Reusable (else it dropped all of
// them, and their items wait on for any slot), or the one offered now.
THandOver TThreadManager::NextOf(TWorkerRun& Run, bool Reusable)
{
    if (Run.Ahead.empty())
        return OfferNext(Run, Reusable);
    if (!Reusable) { // the worker ends: the jobs handed to it were dropped
        Run.Ahead.clear();
        return {};
    }
    THandOver Ahead = std::move(Run.Ahead.front());
    Run.Ahead.pop_front();
    if (FWaitingList.Contains(Ahead.Item) && Ahead.Item->ItemId == Ahead.ItemId)
        HoldItem(Run, Ahead.Item);
    return Ahead;
}

// A worker that ended its run cleanly with no job handed to it ahead waits
// with its connection: it takes the item that would start next in its slot
// when that item is of the same site, else it says QUIT and ends. The job
// goes out before the finished item's results are told, so the worker never
// waits for the handlers of those; the item is taken over afterwards
// (TakeOver), and its events follow the finished item's.
THandOver TThreadManager::OfferNext(TWorkerRun& Run, bool Reusable)
{
    if (!Reusable)
        return {};
    const int Index = Running() <= MaxThreads() ? FirstRunnableWaiting(&Run) : -1;
    TItemInfo* Next = Index >= 0 ? FWaitingList[Index] : nullptr;
    if (!Next || !LoginOf(Next).SameAs(Run.Login)) {
        Run.Worker->Release();
        return {};
    }
    Run.Worker->SetSpeedLimit(SpeedLimitOf(Next));
    const THandOver Handed = Hand(Run, Next);
    if (Handed.Item)
        HoldItem(Run, Next); // so nothing else starts it or its file meanwhile
    return Handed;           // no Item: it gave up waiting; it ends, and Next starts when its slot is free
}

// Next, as the worker's next job under a new run id; no Item when the worker
// takes no more jobs.
THandOver TThreadManager::Hand(TWorkerRun& Run, TItemInfo* Next)
{
    const int32_t RunId = ++FLastRunId;
    if (!Run.Worker->TakeNext(JobOf(Next, RunId)))
        return {};
    return {Next, Next->ItemId, RunId, CutTransferKey(Next), Next->Info.IsFolder ? "" : Next->Info.LocalFile};
}

void TThreadManager::TakeOver(TWorkerRun& Run, const THandOver& Next)
{
    if (!Next.Item)
        return;
    RunEnded(Run);
    // The handlers of the finished item may have taken the next one out of
    // the waiting list meanwhile: the job it was given is then stopped, and
    // its notices change nothing but the record of what its target holds.
    if (!FWaitingList.Contains(Next.Item) || Next.Item->ItemId != Next.ItemId) {
        Run.RunId = Next.RunId;
        Run.ItemId = Next.ItemId;
        Run.CutKey = Next.CutKey;
        Run.Worker->Abort();
        return;
    }
    FWaitingList.Remove(Next.Item);
    BeginRun(Run, Next.Item, Next.RunId);
    ItemStarted(Next.Item);
    GiveAhead(Run);
}

// --------------------------------------------------------- worker notices

void TThreadManager::WorkerStarted(TObject* Sender, int32_t RunId)
{
    TWorkerRun* Run = FindRun(Sender, RunId);
    if (!Run)
        return;
    Run->Started = true;
    if (!Run->Item)
        return;
    EventInfo.Site = Run->Item->Site;
    EventInfo.Flags = Run->Item->Flags;
    EventInfo.Bytes = 0;
    if (OnSiteTransferStart)
        OnSiteTransferStart(this, EventInfo);
}

void TThreadManager::WorkerFinished(TObject* Sender, const TThreadItemResult& Result)
{
    TWorkerRun* Run = FindRun(Sender, Result.RunId);
    if (!Run)
        return;
    if (Result.ModTimeCommand != TModTimeCommand::Unknown)
        FModTimeCommands[ServerKey(Run->Login.Host, Run->Login.Port)] = Result.ModTimeCommand;
    TItemInfo* Item = Run->Item;
    if (!Item) { // aborted or removed: only the statistics of its connection and what its target holds
        if (Result.Result == trDownloaded || Result.Result == trUploaded)
            ForgetTarget(Run->CutKey, -1);
        const THandOver Next = NextOf(*Run, Result.Reusable);
        if (Run->Started)
            RaiseStats(*Run, Run->Site, Run->Flags, Result.BytesTransferred);
        TakeOver(*Run, Next);
        return;
    }
    const THandOver Next = NextOf(*Run, Result.Reusable);
    Item->LastError = Result.LastResponse;
    Item->BytesDone = Result.BytesTransferred;
    Item->Seconds += Result.Seconds;
    if (!IsUploadItem(Item) && !Item->Info.IsFolder) {
        if (Result.RemoteSize >= 0)
            Item->Info.RemoteSize = Result.RemoteSize;
        if (Item->Info.FileDate <= 0 && Result.RemoteDate > 0)
            Item->Info.FileDate = Result.RemoteDate;
    }
    const TSiteTag Site = Item->Site;
    const TTransferFlags Flags = Item->Flags;
    EventInfo.Site = Site;
    EventInfo.Flags = Flags;
    EventInfo.Bytes = Item->BytesDone;
    ItemFinished(Item, Result.Result, Result.AlreadyComplete, Result.Final);
    RaiseStats(*Run, Site, Flags, Result.BytesTransferred);
    TakeOver(*Run, Next);
}

void TThreadManager::RaiseStats(TWorkerRun& Run, const TSiteTag& Site, TTransferFlags Flags, int64_t Bytes)
{
    if (Run.StatsDone)
        return;
    Run.StatsDone = true;
    EventInfo.Site = Site;
    EventInfo.Flags = Flags;
    EventInfo.Bytes = Bytes;
    if (OnSiteTransferStats)
        OnSiteTransferStats(this, EventInfo);
}

// The last notice of a worker: its slot is given back here, unless its item
// keeps it to count down to a retry. The worker is deleted on return.
void TThreadManager::WorkerTerminated(TObject* Sender, int32_t RunId)
{
    const auto It = std::find_if(FRuns.begin(), FRuns.end(), [Sender, RunId](const auto& R) {
        return R->Worker.get() == Sender && R->RunId == RunId;
    });
    if (It == FRuns.end())
        return;
    const std::unique_ptr<TWorkerRun> Run = std::move(*It);
    FRuns.erase(It);
    RunEnded(*Run);
    RunningChanged();
    PostWorkerEnded();
}

void TThreadManager::WorkerProgress(TObject* Sender, int32_t RunId, int64_t Count, int64_t Bytes)
{
    TItemInfo* Item = ItemOfRun(Sender, RunId);
    if (!Item)
        return;
    const int64_t Now = TickMs();
    if (Item->StartTick == 0) {
        Item->StartTick = Now;
        Item->LastSecond = 0;
    }
    if (!Item->ListItem)
        return;
    const bool Upload = IsUploadItem(Item);
    const int64_t Size = Upload ? Item->Info.Size : Item->Info.RemoteSize;
    const int Percent =
        Size > 0 ? static_cast<int>(std::clamp<double>(static_cast<double>(Count) * 100.0 / Size, 0, 100))
                 : 0;
    if (Percent != Item->Progress) {
        Item->Progress = Percent;
        FQueueView->SetProgress(Item->ListItem, Percent);
    }
    const int64_t Seconds = (Now - Item->StartTick) / 1000;
    if (Seconds == Item->LastSecond)
        return;
    double Rate = static_cast<double>(Bytes) / static_cast<double>(Seconds);
    const int32_t Limit = SpeedLimitOf(Item);
    if (Limit > 0 && Rate > 1.2 * Limit)
        Rate = 1.2 * Limit;
    FQueueView->SetText(Item->ListItem, qcRate, Format("%0.2f", Rate / 1024));
    Item->LastSecond = Seconds;
}

void TThreadManager::WorkerRemoteSize(TObject* Sender, int32_t RunId, int64_t Size)
{
    TItemInfo* Item = ItemOfRun(Sender, RunId);
    if (!Item || Size < 0)
        return;
    Item->Info.RemoteSize = Size;
    if (Item->ListItem)
        FQueueView->SetText(Item->ListItem, qcSize, SizeText(Size));
}

// The connection of a run closed. An aborted or removed item has left the
// queue, so its run reports the bytes it moved here, once.
void TThreadManager::WorkerAborted(TObject* Sender, int32_t RunId, int64_t Bytes)
{
    TWorkerRun* Run = FindRun(Sender, RunId);
    if (!Run || Run->Item || !Run->Started)
        return;
    RaiseStats(*Run, Run->Site, Run->Flags, Bytes);
}

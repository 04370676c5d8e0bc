// The queue manager: items and their rows, starting workers, the waiting and
// retry lists, the workers' results and the hidden window. The operations on
// the queue are in KU_FtpQueueOps.cpp, the move bookkeeping in
// KU_FtpQueueMove.cpp and the queue file in KU_FtpQueueFile.cpp.
#include "KU_FtpQueue.h"

#include "KU_Consts.h"
#include "KU_FtpThread.h"
#include "KU_Utilities.h"
#include "KU_uSiteManager.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr UINT_PTR RetryTimerId = 1;
constexpr UINT RetryTimerInterval = 1000;

std::vector<TListColumn> QueueColumns()
{
    return {{"Local Filename", Qt::AlignLeft, 80, 0, 200}, {"Size", Qt::AlignRight, 20, 0, 80},
            {"Direction", Qt::AlignHCenter, 20, 0, 60},    {"Progress", Qt::AlignLeft, 40, 0, 80},
            {"KB/s", Qt::AlignRight, 20, 0, 50},           {"Remote Filename", Qt::AlignLeft, 80, 0, 200},
            {"Host", Qt::AlignLeft, 40, 0, 100},           {"Status", Qt::AlignLeft, 40, 0, 100}};
}

std::vector<TListColumn> DoneColumns()
{
    return {{"Local Filename", Qt::AlignLeft, 80, 0, 200},
            {"Size", Qt::AlignRight, 20, 0, 80},
            {"Remote Filename", Qt::AlignLeft, 80, 0, 200},
            {"Host", Qt::AlignLeft, 40, 0, 100},
            {"Status", Qt::AlignLeft, 40, 0, 100}};
}

// Milliseconds of a monotonic clock; never 0, which marks "not started".
int64_t TickMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count() + 1;
}

bool IsUploadItem(const TItemInfo* Item)
{
    return Item->Flags.Contains(tfUpload);
}

std::string SizeText(int64_t Size)
{
    return Size >= 0 ? FormatFileSize(0, Size) : std::string(" ");
}

std::string FailureText(const TItemInfo& Item)
{
    const TFtpInfo& I = Item.Info;
    if (IsUploadItem(&Item))
        return Format("Upload failed on %s (%s)", I.Host.c_str(), I.RemoteFile.c_str());
    if (I.IsFolder)
        return Format("Failed to explore %s on %s", I.RemoteFile.c_str(), I.Host.c_str());
    return Format("Download failed on %s (%s)", I.Host.c_str(), I.RemoteFile.c_str());
}

} // namespace

TWorkerRun::TWorkerRun() = default;
TWorkerRun::~TWorkerRun() = default;

// ---------------------------------------------------------------- TQList

void TQList::Add(TItemInfo* Item)
{
    FItems.push_back(Item);
    Changed();
}

void TQList::Remove(TItemInfo* Item)
{
    const auto It = std::find(FItems.begin(), FItems.end(), Item);
    if (It == FItems.end())
        return;
    FItems.erase(It);
    Changed();
}

void TQList::Changed()
{
    if (OnChange)
        OnChange(this, Count());
}

int TQList::IndexOf(const TItemInfo* Item) const
{
    const auto It = std::find(FItems.begin(), FItems.end(), Item);
    return It == FItems.end() ? -1 : static_cast<int>(It - FItems.begin());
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
        else if (Running() == 0 && FWaitingList.empty() && !DoneFlags.Empty()) {
            const uint8_t Flags = DoneFlags.Bits();
            DoneFlags = {};
            if (OnQueueDone)
                OnQueueDone(this, Flags);
        }
        break;
    case WM_STARTWAITING:
        StartNextWaiting();
        break;
    case WM_TIMER:
        if (Msg.WParam == RetryTimerId)
            RetryTick();
        break;
    default:
        break;
    }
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
    for (TItemInfo* Child : Item->Children)
        FreeItem(Child);
    FItems.erase(Item);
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

void TThreadManager::AddItem(const TSiteTag& Site, const TFtpInfo& Info, bool Upload, bool Start)
{
    if (DuplicateIndex(Info) != -1)
        return;
    TTransferFlags Flags{Upload ? tfUpload : tfDownload};
    if (Info.Move)
        Flags.Include(tfMove);
    TItemInfo* Item = CreateItem(Site, Info, Flags);
    if (Start)
        StartItem(Item, false);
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

// The queue, the row, and the move bookkeeping of a new or loaded item.
void TThreadManager::AddToQueue(TItemInfo* Item)
{
    FQueue.Add(Item);
    AddQueueRow(Item);
    if (!Item->Flags.Contains(tfMove))
        return;
    if (IsUploadItem(Item))
        AddMoveItem(MoveKindLocal, Item->Info.LocalFile, false);
    else if (!Item->Info.IsFolder)
        AddMoveItem(MoveKindRemote, Item->Info.RemoteFile, false);
}

void TThreadManager::AddQueueRow(TItemInfo* Item)
{
    const TFtpInfo& I = Item->Info;
    const bool Upload = IsUploadItem(Item);
    const bool Move = Item->Flags.Contains(tfMove);
    std::vector<std::string> Sub(qcStatus, " ");
    Sub[qcSize - 1] = SizeText(Upload ? I.Size : I.RemoteSize);
    Sub[qcDirection - 1] = Upload ? (Move ? "---->>" : "---->") : (Move ? "<<----" : "<----");
    Sub[qcRemote - 1] = I.RemoteFile;
    Sub[qcHost - 1] = I.User + "@" + I.Host + ":" + I.Port;
    Item->ListItem = FQueueView->Add(Item, I.LocalFile, std::move(Sub), true);
}

void TThreadManager::AddDoneRow(TItemInfo* Item, bool Upload)
{
    const TFtpInfo& I = Item->Info;
    TListModel& View = Upload ? *FUploadedView : *FDownloadedView;
    Item->ListItem = View.Add(
        Item, I.LocalFile,
        {SizeText(Upload ? I.Size : I.RemoteSize), I.RemoteFile, I.Host + ":" + I.Port, "Done."}, false);
}

// The item leaves the queue and every list of it; its row goes, and a run
// that still works for it no longer speaks for it.
void TThreadManager::LeaveQueue(TItemInfo* Item)
{
    FQueue.Remove(Item);
    EraseFrom(FWaitingList, Item);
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
    if (!Item->ListItem)
        return;
    FQueueView->SetText(Item->ListItem, qcStatus, Text);
    FQueueView->RowChanged(Item->ListItem);
}

void TThreadManager::EraseFrom(std::vector<TItemInfo*>& List, const TItemInfo* Item)
{
    List.erase(std::remove(List.begin(), List.end(), Item), List.end());
}

TItemInfo* TThreadManager::FindItemById(const std::vector<TItemInfo*>& List, int32_t Id)
{
    const auto It =
        std::find_if(List.begin(), List.end(), [Id](const TItemInfo* I) { return I->ItemId == Id; });
    return It == List.end() ? nullptr : *It;
}

TItemInfo* TThreadManager::ItemOfRow(int Index) const
{
    const TListItem* Row = FQueueView->Row(Index);
    return Row ? Row->Item : nullptr;
}

int TThreadManager::DuplicateIndex(const TFtpInfo& Info) const
{
    for (int i = 0; i < FQueue.Count(); ++i) {
        const TFtpInfo& Q = FQueue[i]->Info;
        if (Q.RemoteFile == Info.RemoteFile && Q.LocalFile == Info.LocalFile && SameText(Q.Host, Info.Host) &&
            Q.Port == Info.Port && Q.IsUpload == Info.IsUpload && Q.User == Info.User &&
            Q.Password == Info.Password)
            return i;
    }
    return -1;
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

int TThreadManager::MaxThreads() const
{
    return std::max(1, MaxThread);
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
bool TThreadManager::MayRunNow(const TItemInfo* Item) const
{
    return std::none_of(FRuns.begin(), FRuns.end(), [Item](const auto& Run) {
        return Run->ItemId == Item->ItemId ||
               (!Item->Info.IsFolder && !Run->LocalFile.empty() && Run->LocalFile == Item->Info.LocalFile);
    });
}

int TThreadManager::FirstRunnableWaiting() const
{
    for (size_t i = 0; i < FWaitingList.size(); ++i)
        if (MayRunNow(FWaitingList[i]))
            return static_cast<int>(i);
    return -1;
}

void TThreadManager::StartNextWaiting()
{
    if (Running() >= MaxThreads())
        return;
    const int Index = FirstRunnableWaiting();
    if (Index < 0)
        return;
    TItemInfo* Item = FWaitingList[static_cast<size_t>(Index)];
    FWaitingList.erase(FWaitingList.begin() + Index);
    StartItem(Item, false);
}

void TThreadManager::StartItem(TItemInfo* Item, bool FromTimer)
{
    if (FromTimer)
        EraseFrom(FRetryList, Item); // the slot it held while counting down
    Detach(Item);
    EraseFrom(FWaitingList, Item);
    if (Running() >= MaxThreads() || !MayRunNow(Item)) {
        FWaitingList.push_back(Item);
        Item->State = qsWaiting;
        SetStatus(Item, "Waiting...");
        RunningChanged();
        return;
    }
    RunItem(Item);
}

void TThreadManager::RetryTick()
{
    const std::vector<TItemInfo*> Items = FRetryList;
    for (TItemInfo* Item : Items) {
        if (std::find(FRetryList.begin(), FRetryList.end(), Item) == FRetryList.end())
            continue;
        --Item->RetryCountdown;
        SetStatus(Item, Format("%s - %s (%d)", "Error", "Waiting for retry...", Item->RetryCountdown));
        if (Item->RetryCountdown <= 0)
            StartItem(Item, true);
    }
}

// ------------------------------------------------------------------- runs

void TThreadManager::RunItem(TItemInfo* Item)
{
    auto Run = std::make_unique<TWorkerRun>();
    Run->RunId = ++FLastRunId;
    Run->ItemId = Item->ItemId;
    Run->Site = Item->Site;
    Run->Flags = Item->Flags;
    if (!Item->Info.IsFolder)
        Run->LocalFile = Item->Info.LocalFile;
    TThreadItem* Worker = MakeWorker(Item, *Run);
    Attach(*Run, Item);
    FRuns.push_back(std::move(Run));

    const bool Upload = IsUploadItem(Item);
    const TFtpInfo& I = Item->Info;
    DoneFlags.Include(Upload ? tfUpload : tfDownload);
    ++Item->Attempts;
    ++Item->TotalAttempts;
    Item->StartTick = 0;
    if (Upload) {
        Item->State = qsUploading;
        SetStatus(Item, "Uploading...");
        Worker->StartUpload();
    } else if (I.IsFolder) {
        for (TItemInfo* Child : Item->Children)
            FreeItem(Child);
        Item->Children.clear();
        Item->State = qsExploring;
        SetStatus(Item, "Exploring directory...");
        Worker->StartExplore();
    } else {
        Item->State = qsDownloading;
        SetStatus(Item, "Downloading...");
        if (Item->Flags.Contains(tfMove))
            Worker->StartMove();
        else
            Worker->StartDownload();
    }
    RunningChanged();
    EventInfo.Site = Item->Site;
    EventInfo.Flags = Item->Flags;
    EventInfo.Text = Upload ? I.LocalFile : I.RemoteFile;
    if (OnItemStart)
        OnItemStart(this, EventInfo);
}

TThreadItem* TThreadManager::MakeWorker(TItemInfo* Item, TWorkerRun& Run)
{
    const TFtpInfo& I = Item->Info;
    Run.Worker = std::make_unique<TThreadItem>();
    TThreadItem* W = Run.Worker.get();
    W->ItemId = Item->ItemId;
    W->RunId = Run.RunId;
    W->Host = I.Host;
    W->User = I.User;
    W->Password = I.Password;
    W->Port = I.Port;
    W->RemoteDir = I.RemoteDir;
    W->RemoteFile = I.RemoteFile;
    W->LocalFile = I.LocalFile;
    W->Passive = I.Passive;
    W->ResumeSupported = I.ResumeSupported;
    W->ReplaceMode = I.ReplaceMode; // the item's own mode, so a resumed item resumes
    W->RemoteSize = I.RemoteSize > 0 ? I.RemoteSize : -1;
    if (!I.BypassProxy && OnGetProxySettings) {
        OnGetProxySettings(this, Proxy);
        W->ProxyType = Proxy.ProxyType;
        W->ProxyHost = Proxy.ProxyHost;
        W->ProxyPort = Proxy.ProxyPort;
        W->ProxyUser = Proxy.ProxyUser;
        W->ProxyPassword = Proxy.ProxyPassword;
    }
    GetLimits(Item->Site.Name, Item->Retries, Item->RetryCountdown, Item->Timeout);
    W->Timeout = Item->Timeout;
    const bool Upload = IsUploadItem(Item);
    W->SetSpeedLimit(Upload ? UploadSpeedLimit : DownloadSpeedLimit);
    W->Binary = IsBinary(Upload ? I.LocalFile : I.RemoteFile);
    HookWorker(W);
    return W;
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
    W->OnFileFound = [this](TObject* S, int32_t R, const std::string& P, int64_t Size, TDateTime D,
                            const std::string& L) { WorkerFileFound(S, R, P, Size, D, L); };
    W->OnAborted = [this](TObject* S, int32_t R, int64_t B, double) { WorkerAborted(S, R, B); };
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
    TItemInfo* Item = Run->Item;
    if (!Item) { // aborted or removed: only the statistics of its connection
        if (Run->Started)
            RaiseStats(*Run, Run->Site, Run->Flags, Result.BytesTransferred);
        return;
    }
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
    ItemFinished(Item, Result.Result);
    RaiseStats(*Run, Site, Flags, Result.BytesTransferred);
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

// The last notice of a run: its slot is given back here, unless its item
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
    TItemInfo* Item = Run->Item;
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
    const int32_t Limit = Upload ? UploadSpeedLimit : DownloadSpeedLimit;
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

void TThreadManager::WorkerFolderFound(TObject* Sender, int32_t RunId, const std::string& Path)
{
    const TItemInfo* Item = ItemOfRun(Sender, RunId);
    if (Item && Item->Flags.Contains(tfMove))
        AddMoveItem(MoveKindRemote, Path, true);
}

// A file of a folder walk becomes a child; the children join the queue
// when the walk has ended.
void TThreadManager::WorkerFileFound(TObject* Sender, int32_t RunId, const std::string& Path, int64_t Size,
                                     TDateTime Date, const std::string& LocalPath)
{
    TItemInfo* Item = ItemOfRun(Sender, RunId);
    if (!Item)
        return;
    TItemInfo* Child = NewItem();
    Child->Site = Item->Site;
    Child->Info = Item->Info;
    Child->Info.IsFolder = false;
    Child->Info.RemoteSize = Size;
    Child->Info.RemoteFile = Path;
    Child->Info.LocalFile = LocalPath;
    Child->Info.Size = 0;
    Child->Info.FileDate = Date;
    Child->Flags = Item->Flags;
    Child->ItemId = NextItemId++;
    Item->Children.push_back(Child);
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

// ---------------------------------------------------------------- results

void TThreadManager::ItemFinished(TItemInfo* Item, int32_t Result)
{
    Item->Thread = nullptr;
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
        TransferSkipped(Item);
        break;
    case trIncomplete:
        TransferIncomplete(Item);
        break;
    default:
        TransferFailed(Item);
        break;
    }
}

void TThreadManager::TransferDone(TItemInfo* Item, bool Upload)
{
    const TFtpInfo& I = Item->Info;
    LeaveQueue(Item);
    Item->State = Upload ? qsUploaded : qsDownloaded;
    (Upload ? FUploadedList : FDownloadedList).push_back(Item);
    AddDoneRow(Item, Upload);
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
    if (!Upload)
        SetDownloadedDate(Item);
    const TQueueFileEvent& Done = Upload ? OnUploadDone : OnDownloadDone;
    if (Done)
        Done(this, Upload ? 2 : 1, I.LocalFile);
    if (OnItemFinished)
        OnItemFinished(this, EventInfo);
}

void TThreadManager::SetDownloadedDate(const TItemInfo* Item)
{
    if (Options.SetDownloadedDate == 1 && Item->Info.FileDate > 0)
        SetFileTimes(Item->Info.LocalFile, Item->Info.FileDate, Item->Info.FileDate, Now());
}

void TThreadManager::ExploreDone(TItemInfo* Item)
{
    const std::vector<TItemInfo*> Children = std::move(Item->Children);
    Item->Children.clear();
    for (TItemInfo* Child : Children) {
        DownloadFile(Child->Site, Child->Info);
        FreeItem(Child);
    }
    LeaveQueue(Item);
    Item->State = qsExplored;
    if (OnMessage)
        OnMessage(this, Format("Finished exploring %s on %s", Item->Info.RemoteFile.c_str(),
                               Item->Info.Host.c_str()));
    if (Item->Flags.Contains(tfMove))
        MoveTreeWalked(IncludeTrailingChar(Item->Info.RemoteFile, '/'));
    FreeItem(Item);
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

// Only the user's abort reaches here: the workers report every incomplete
// end as a failure. An incomplete download never takes the remote date.
void TThreadManager::TransferIncomplete(TItemInfo* Item)
{
    if (Item->State == qsStopped) {
        SetStatus(Item, "Stopped.");
        return;
    }
    if (Item->State != qsAborted)
        return;
    LeaveQueue(Item);
    if (OnErrorMessage)
        OnErrorMessage(this, Format("Upload failed on %s (%s). (operation time out or aborted)",
                                    Item->Info.Host.c_str(), Item->Info.RemoteFile.c_str()));
    AbandonMoves(Item);
    FreeItem(Item);
}

void TThreadManager::TransferFailed(TItemInfo* Item)
{
    const TItemState Prev = Item->State;
    const bool ByUser = Prev == qsStopped || Prev == qsAborted;
    Item->State = qsError;
    SetStatus(Item, ByUser ? std::string("Error: Aborted.") : "Error: " + Item->LastError);
    EventInfo.Site = Item->Site;
    EventInfo.Flags = Item->Flags;
    if (OnItemUpdate)
        OnItemUpdate(this, EventInfo);
    if (OnErrorMessage)
        OnErrorMessage(this, FailureText(*Item));
    if (!ByUser && (Item->Retries == 0 || Item->Retries >= Item->Attempts + 1)) {
        Item->State = qsRetryWait;
        if (Item->ListItem)
            FQueueView->RowChanged(Item->ListItem);
    }
}

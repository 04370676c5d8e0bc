// TThreadManager: the transfer queue. The main window adds uploads and
// downloads; the manager makes one TItemInfo per transfer with a row in the
// queue view, runs at most MaxThread workers (TThreadItem) at a time, keeps
// the other items on a waiting list, puts failed items on a retry list with a
// countdown, moves finished rows to the uploaded or downloaded view, deletes
// the sources of moves once every part has arrived, saves and loads the queue
// file, and reports when the queue has run dry.
//
// Everything here runs on the GUI thread. Workers report through queued calls
// tagged with their run; a notice of a run that no longer speaks for its item
// (the item was paused and started again, aborted, removed) changes nothing
// but the slot count. The manager owns every worker it started until its ended
// notice, and its destruction aborts them all and waits for them.
//
// Slots: one per worker thread still alive (running, or ending after a pause,
// an abort or a removal) and one per item counting down to its retry. Running
// is that count, so a slot is given back exactly once, however the end, a
// pause or an abort meet. An item never has two workers, and two workers never
// work on one local file: such an item waits until the other has ended.
//
// A worker that finished an item cleanly keeps its logged-in connection for
// the item that would start next, when that item is of the same site (host,
// port, user, password, login style and data mode): the item runs on that
// worker in the same slot instead of on a new one. Each item still has its own
// run, with the same events, statistics, retries and results as on a worker
// of its own; a connection that failed, timed out or was aborted is never
// used again.
//
// Resume continues a target only onto a cut transfer of the same source: the
// record its worker told when it began writing the target (OnTargetBegun),
// kept in the item (and so in the queue file) until a transfer of the target
// completes. An item that leaves the queue otherwise leaves its record with
// the manager for the rest of the run, so the same file queued again resumes.
// Each target has one record: the last transfer that began writing it.
//
// A folder walk's findings join the queue after the walk, a slice at a time
// (WM_ADDFOUND), so a walk of a great many files never holds the GUI thread
// for long; the queue is not reported done before they are all in. Every
// look-up the queue does per item (duplicates, positions, waiting items, move
// sources) takes constant or logarithmic time.
#pragma once

#include "KU_FtpQueueImage.h"
#include "KU_IndexedList.h"
#include "KU_QueueModel.h"
#include "KU_SlicedRelease.h"
#include "KU_Types.h"
#include "platform/Messages.h"
#include "rtl/Classes.h"
#include "rtl/Events.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

class TThreadItem;
struct TThreadItemResult;
struct TThreadJob;
enum class TModTimeCommand : uint8_t;

// The key of the enciphered passwords in queue files.
constexpr std::array<uint8_t, 4> QueueCipherKey = {0x5E, 0x17, 0xC3, 0x92};
constexpr const char* QueueFileMagic = "QVD";
constexpr const char* QueueFileMark = "QUEUE";
constexpr uint16_t QueueFileVersion = 264;
constexpr const char* DefaultQueueFileName = "Kestrix.QFL";

// Results of LoadQueue.
constexpr int QueueLoaded = 0;
constexpr int QueueFileDamaged = 1; // wrong magic, queue mark or end marker
constexpr int QueueFileError = 2;   // missing, unreadable
constexpr int QueueLoadRefused = 3; // workers still run; nothing changed
constexpr int QueueFileNewer = 4;   // of a newer version, and not readable by this one; nothing changed
constexpr int QueueLoadStopped = 5; // the read was stopped; nothing changed

// Messages of the manager's hidden window.
constexpr UINT WM_WORKERENDED = WM_USER + 105;  // a worker ended or the user freed a slot
constexpr UINT WM_STARTWAITING = WM_USER + 115; // start the oldest waiting item that may run
constexpr UINT WM_ADDFOUND = WM_USER + 116;     // add the next slice of a finished walk's findings
constexpr UINT WM_FREEITEMS = WM_USER + 117;    // free the next slice of the items a clear took out
constexpr UINT WM_GIVEAHEAD = WM_USER + 118;    // hand waiting items ahead to workers without one

// Kinds of OnQueueDone (bit values of TTransferFlags) and of OnMoveDone.
constexpr uint8_t QueueDoneDownloads = 2;
constexpr uint8_t QueueDoneUploads = 4;
constexpr uint8_t MoveKindRemote = 1;
constexpr uint8_t MoveKindLocal = 2;

// Queue view columns.
enum TQueueColumn { qcLocal, qcSize, qcDirection, qcProgress, qcRate, qcRemote, qcHost, qcStatus };
// Uploaded and downloaded view columns.
enum TDoneColumn { dcLocal, dcSize, dcRemote, dcHost, dcStatus };

using TQListChangeEvent = std::function<void(TObject* Sender, int Count)>;

// The items that have a row in the queue view, in the order added, and how
// many of them are in each state: kept as items join, leave and change state,
// so the window's commands ask in constant time however long the queue.
class TQList : public TObject
{
public:
    void Add(TItemInfo* Item);    // raises OnChange
    void Remove(TItemInfo* Item); // raises OnChange when the item was there
    void Changed();               // raises OnChange
    // Empties the list at once, raising OnChange once, and hands over what
    // it held (its look-up table is freed a piece at a time by the caller).
    TIndexedList<TItemInfo> TakeAll();
    // Takes the items of Other, with their counts, in place of what it held,
    // which it hands over; Other is left empty. Raises nothing.
    TIndexedList<TItemInfo> Replace(TQList& Other);
    // The one way the manager changes an item's state, in the list or not.
    void SetState(TItemInfo* Item, TItemState State);
    int CountOf(TItemState State) const;
    int Count() const { return FItems.Count(); }
    TItemInfo* operator[](int Index) const { return FItems[Index]; }
    int IndexOf(const TItemInfo* Item) const { return FItems.IndexOf(Item); }
    bool Contains(const TItemInfo* Item) const { return FItems.Contains(Item); }
    void Reserve(size_t More) { FItems.Reserve(More); }
    std::vector<TItemInfo*> Items() const { return FItems.Items(); }

    TQListChangeEvent OnChange;

private:
    void Counted(TItemState State, int Change);

    TIndexedList<TItemInfo> FItems;
    std::array<int, qsRetryWait + 1> FStateCounts{};
};

// A queue file being read on a worker, watched and stopped from the GUI
// thread: the items the file holds (-1 until its head is read), those read
// so far, and the request to stop.
struct TQueueFileReading
{
    std::atomic<int> Count{-1};
    std::atomic<int> Read{0};
    std::atomic<bool> Stop{false};
};

// A queue file read away from any manager (TThreadManager::ReadQueueFile),
// with everything the queue and its view keep of its items made already,
// so that the items take their place in a queue at once (PutLoad).
struct TQueueFileLoad
{
    std::string FileName;
    int Result = QueueFileError; // as LoadQueue gives it
    bool HeadRead = false;       // past the magic and the queue mark: the items read may replace the queue
    bool Newer = false;          // of a version above QueueFileVersion
    std::vector<std::unique_ptr<TItemInfo>>
        Items;                      // in file order, ids from 0; emptied as a manager takes them
    size_t Taken = 0;               // items a manager owns already
    TQList Queue;                   // the same items as a queue, counted by state
    std::vector<TItemInfo*> Marked; // those of moves or with a record of a cut transfer
    std::unordered_multimap<size_t, TItemInfo*> ByTransfer;
    TListRows Rows; // their rows of the queue view

    // PutLoad puts the items read in place: those of a file read whole, or,
    // unless WholeOnly, those read before damage after the file's head.
    bool Fits(bool WholeOnly) const;
};

// Firewall data that OnGetProxySettings fills for an item about to start.
struct TProxyBlock
{
    uint8_t ProxyType = 0;
    std::string ProxyHost;
    std::string ProxyPort;
    std::string ProxyUser;
    std::string ProxyPassword;
};

struct TMoveItem;
using TMoveList = std::list<std::unique_ptr<TMoveItem>>;

// One source of a move: a file, or a folder whose entries are still to come.
struct TMoveItem
{
    std::string Path; // remote folders end with "/"
    bool IsFolder = false;
    TMoveList Children;
    TMoveItem* Parent = nullptr;
    bool IsLocal = false;
    bool Keep = false;      // a source below it stays: the folder is not removed
    bool Walking = false;   // a folder whose walk has not yet handed over all it found
    TMoveList::iterator At; // its place in its parent's Children or in the roots
};

// What identifies a logged-in connection: two items with equal keys may run
// one after the other on it.
struct TLoginKey
{
    std::string Host; // any case
    std::string Port;
    std::string User;
    std::string Password;
    bool Passive = false;
    TProxyBlock Proxy; // as the worker logs in; empty when it goes direct

    bool SameAs(const TLoginKey& Other) const;
};

// An item handed to a worker that keeps its connection: the item, its id,
// the new run's id, the item's target (its CutTransferKey) and local file
// (both empty for a folder walk); no Item when none was handed over.
struct THandOver
{
    TItemInfo* Item = nullptr;
    int32_t ItemId = 0;
    int32_t RunId = 0;
    std::string CutKey;
    std::string LocalFile;
};

// One worker the manager started, kept until its ended notice. While the run
// speaks for its item, Item points to it; an abort, a removal or a new start
// of the item detaches the run, whose later notices then change nothing.
// Ahead are the waiting items handed to the worker to go on with, in turn,
// held for it (no other run starts them or their files) until the result of
// the run before each tells whether the worker took it.
struct TWorkerRun
{
    TWorkerRun();
    ~TWorkerRun();
    TWorkerRun(const TWorkerRun&) = delete;
    TWorkerRun& operator=(const TWorkerRun&) = delete;

    std::unique_ptr<TThreadItem> Worker;
    int32_t RunId = 0;
    int32_t ItemId = 0;
    TItemInfo* Item = nullptr;
    std::string LocalFile; // the file it reads or writes; empty for a folder walk
    std::string CutKey;    // its item's target (CutTransferKey); empty for a folder walk
    TSiteTag Site;
    TTransferFlags Flags;
    TLoginKey Login;
    bool Started = false;   // logged in
    bool StatsDone = false; // its statistics were reported
    std::deque<THandOver> Ahead;
};

// Events may have several listeners (rtl/Events.h).
using TQueueTextEvent = TMultiEvent<void(TObject* Sender, const std::string& Text)>;
using TQueueDoneEvent = TMultiEvent<void(TObject* Sender, uint8_t Flags)>;
using TTMInfoEvent = TMultiEvent<void(TObject* Sender, TTMInfo& Info)>;
using TQueueFileEvent = TMultiEvent<void(TObject* Sender, uint8_t Kind, const std::string& LocalFile)>;
using TGetProxyEvent = TMultiEvent<void(TObject* Sender, TProxyBlock& Proxy)>;
using TMoveDoneEvent = TMultiEvent<void(TObject* Sender, uint8_t Kind)>;
using TQueueNotifyEvent = TMultiEvent<void(TObject* Sender)>;

class TThreadManager : public TObject
{
public:
    TThreadManager();
    ~TThreadManager() override;
    TThreadManager(const TThreadManager&) = delete;
    TThreadManager& operator=(const TThreadManager&) = delete;

    // --- adding; a duplicate of an item in the queue is ignored ---
    void UploadFile(const TSiteTag& Site, const TFtpInfo& Info);   // add and start
    void QueueUpload(const TSiteTag& Site, const TFtpInfo& Info);  // add only
    void DownloadFile(const TSiteTag& Site, const TFtpInfo& Info); // a file or a folder walk
    void QueueDownload(const TSiteTag& Site, const TFtpInfo& Info);
    // Every look-up table an item goes into grows once for More items about
    // to be added, instead of being rebuilt (all of them in the same call)
    // while they come: with hundreds of thousands queued, one such call held
    // the GUI thread for a tenth of a second. One table a step: each touches
    // megabytes of new memory for hundreds of thousands of items, all of
    // them together 40 to 120 ms, so a road (and an ending walk) takes the
    // steps in turns of their own.
    using TRoomSteps = std::vector<std::function<void()>>;
    TRoomSteps RoomSteps(size_t More);

    // --- operations; Index is a row of the queue view, -1 every item ---
    void Pause(int Index);        // running, retry-waiting and waiting items stop
    void Resume(int Index);       // new, stopped and failed items start again, resuming
    void Process(int Index = -1); // new, stopped and failed items start
    void Abort(int Index);        // running, retry-waiting, waiting and exploring items leave the queue
    void Remove(int Index);       // any item leaves the queue (running ones are aborted)
    void Clear();                 // Remove(-1)
    void SetUploadSpeedLimit(int32_t Value); // bytes per second, negative = none
    void SetDownloadSpeedLimit(int32_t Value);
    // Sets the queue's change event and, when set, raises it with the count.
    void SetOnQueueChange(TQListChangeEvent Handler);

    // --- the queue file ---
    // Writes the items of the queue atomically; 0. A file that cannot be
    // written raises EFCreateError or EWriteError, and the old file stays.
    // A file that failed to load in this run is first kept as FileName +
    // ".bad"; when that copy cannot be made, EWriteError and nothing written.
    // A file of a newer version written here is this version's from then on.
    int SaveQueue(const std::string& FileName);
    // The bytes SaveQueue would write to FileName, for a save made elsewhere
    // (a worker thread); the damaged file is kept as SaveQueue does.
    std::string QueueFileData(const std::string& FileName);
    // The same bytes made a slice at a time, until Until: true when Data
    // holds them whole. Between two calls the event loop may run and the
    // queue change (TQueueFileImage): Stale tells that the bytes hold an item
    // as it was before a change, or one gone since, so that the store is
    // saved again. Bytes made at once are never stale. The damaged file is
    // kept once the image is whole; when that raises, the image waits for
    // the next call.
    bool QueueFileData(const std::string& FileName, std::string& Data, TQueueFileImage::TDeadline Until,
                       bool& Stale);
    // The same bytes made a slice at a time into an image of their own (a
    // save under another name, beside the saves of the store's image),
    // always those of the queue at one moment; how far it has come; and its
    // end when such a save is given up.
    bool QueueFileCopy(const std::string& FileName, std::string& Data, TQueueFileImage::TDeadline Until);
    const TQueueFileImage& QueueFileCopyImage() const { return FCopyImage; }
    void DropQueueFileCopy();
    // The bytes were written to FileName: a file of a newer version there is
    // this version's from then on.
    void QueueFileSaved(const std::string& FileName);
    // Replaces the queue with the file's items; QueueLoaded and the other
    // results above. Refused (with a message) while a worker is alive. A file
    // rejected at its head, or one that cannot be read, leaves the queue as it
    // was; a file damaged later keeps the items read before the damage. Every
    // failure shows "Error opening queue data file!" with the file and its
    // copy. A file of a version above QueueFileVersion is told and remembered
    // (IsNewerFile); its items replace the queue only when they read whole
    // with the fields this version knows (QueueLoaded), else QueueFileNewer.
    // The steps below, at once.
    int LoadQueue(const std::string& FileName);
    // The file was written by a newer version when this manager last loaded
    // it, and has not been saved by SaveQueue since: the owner must not save
    // the queue into it.
    bool IsNewerFile(const std::string& FileName) const;

    // --- a queue file read on a worker, in steps ---
    // Reads the file and makes its items, their rows and look-up entries,
    // touching no manager: any thread. Watch (optional) follows the read and
    // may stop it (QueueLoadStopped).
    static std::unique_ptr<TQueueFileLoad> ReadQueueFile(const std::string& FileName,
                                                         TQueueFileReading* Watch = nullptr);
    // Holds the queue while a file is read: until EndLoad nothing starts
    // (items asked to start wait, "Waiting..."), and Process(-1) asked for
    // meanwhile is done then. False, with the message, while a worker is
    // alive: nothing changes.
    bool BeginLoad();
    bool Loading() const { return FLoadHeld; }
    // Takes the items read into the manager's keeping until Until, without
    // queueing them; true once all are. PutLoad takes the rest at once.
    bool AdoptLoad(TQueueFileLoad& Load, TQueueFileImage::TDeadline Until);
    // The items read take the place of the items queued before BeginLoad,
    // and those queued since follow them: one reset of the view, the count
    // told once, OnStoreChange only for items the file does not hold. A file
    // damaged after its head does so only unless WholeOnly. Failures are
    // shown as LoadQueue shows them (a stopped read silently); what is not
    // put in place is freed a slice at a time. The load's result.
    int PutLoad(TQueueFileLoad& Load, bool WholeOnly);
    // Ends the hold: waiting items start, and a Process asked for meanwhile.
    void EndLoad();

    // --- the views ---
    TListModel* QueueView() const { return FQueueView.get(); }
    TListModel* UploadedView() const { return FUploadedView.get(); }
    TListModel* DownloadedView() const { return FDownloadedView.get(); }
    // The item of a queue row; null when there is none.
    TItemInfo* ItemOfRow(int Index) const;

    // --- state ---
    const TQList& Queue() const { return FQueue; }
    const std::vector<TItemInfo*>& UploadedList() const { return FUploadedList; }
    const std::vector<TItemInfo*>& DownloadedList() const { return FDownloadedList; }
    std::vector<TItemInfo*> WaitingList() const { return FWaitingList.Items(); }
    const std::vector<TItemInfo*>& RetryList() const { return FRetryList; }
    // Slots in use: live workers plus items counting down to a retry.
    int Running() const;
    // Items Process would start (new, stopped, failed) and items Pause(-1)
    // would stop (transferring, waiting, counting down to a retry).
    int StartableItems() const;
    int PausableItems() const;
    // Workers started and not yet ended (running, ending after an abort, or
    // waiting a moment with their connection for the next item).
    int LiveWorkers() const { return static_cast<int>(FRuns.size()); }
    const TMoveList& MoveRoots(uint8_t Kind) const;
    // The remote folders whose moved contents have all arrived, deepest
    // first, taken from the manager; the main window removes each with RMD
    // (never recursively) when OnMoveDone(MoveKindRemote) comes.
    std::vector<std::string> TakeMovedFolders();

    // --- the parts the operations are made of ---
    TItemInfo* CreateItem(const TSiteTag& Site, const TFtpInfo& Info, TTransferFlags Flags);
    void StartItem(TItemInfo* Item, bool FromTimer);
    // AlreadyComplete: a skip because the target already was the whole file;
    // Final: a failure that another attempt cannot mend, never retried.
    void ItemFinished(TItemInfo* Item, int32_t Result, bool AlreadyComplete = false, bool Final = false);
    TItemInfo* QueuedItemById(int32_t Id) const;
    // Index in the queue of the first item for the same transfer, or -1: same
    // local file, host (any case), remote path (exactly), port, direction and
    // login.
    int DuplicateIndex(const TFtpInfo& Info) const;
    // Start limit, retry delay and time-out of a site's items.
    void GetLimits(const std::string& SiteName, int32_t& ARetries, int32_t& ARetryDelay,
                   int32_t& ATimeout) const;
    bool IsBinary(const std::string& FileName) const;

    // --- settings, set by the main window ---
    int32_t TransferType = ttAuto; // TTransferType
    std::string ASCIIType;         // extensions transferred as ASCII by ttAuto, ";" between
    int32_t MaxThread = 4;
    int32_t Retries = 1;    // start limit of items of no stored site (0 = no limit)
    int32_t RetryDelay = 5; // seconds, items of no stored site
    int32_t Timeout = 30;   // seconds, items of no stored site
    int32_t UploadSpeedLimit = -1;
    int32_t DownloadSpeedLimit = -1;
    int32_t NextItemId = 0;
    // A worker that finished an item offers its logged-in connection for the
    // next item of the same login; off, every item opens a connection of its
    // own (kept for measuring what the reuse saves).
    bool KeepConnections = true;
    TTransferFlags DoneFlags; // kinds started since the last queue-done report
    TProxyBlock Proxy;
    TTMInfo EventInfo; // the record the TTMInfo events receive

    // --- events ---
    TQueueTextEvent OnMessage;
    TQueueTextEvent OnErrorMessage;
    TQueueTextEvent OnRunningText; // "Running %d of %d"
    TQueueDoneEvent OnQueueDone;
    TTMInfoEvent OnSiteTransferStart;
    TTMInfoEvent OnItemStart;
    TTMInfoEvent OnItemFinished;
    TTMInfoEvent OnSiteTransferStats;
    TTMInfoEvent OnTransferCompleted;
    TTMInfoEvent OnItemUpdate;
    TQueueFileEvent OnUploadDone;   // Kind 2
    TQueueFileEvent OnDownloadDone; // Kind 1
    TGetProxyEvent OnGetProxySettings;
    TMoveDoneEvent OnMoveDone; // MoveKindRemote or MoveKindLocal
    // Something the queue file keeps has changed: items were added, removed
    // or reordered, or one changed its state. Progress alone is no change,
    // and neither is a load (the queue then is what the file holds).
    TQueueNotifyEvent OnStoreChange;

    void WndProc(TMessage& Msg);

private:
    // The longest one slice of work posted to itself (findings joining the
    // queue, items freed) may keep the GUI thread, and the items handled
    // between two looks at the clock.
    static constexpr int SliceMs = 10;
    static constexpr size_t SliceStep = 32;
    // Freeing is shorter: gathering the small blocks a slice freed (see
    // FreeRetiredSlice) takes longer than freeing them.
    static constexpr int FreeSliceMs = 3;

    // Items: the manager owns every item it made until it drops it.
    TItemInfo* NewItem();
    void FreeItem(TItemInfo* Item);
    // Like FreeItem for items out of every list, but they stay owned until
    // the slices that free memory given up (FRetired) come to them.
    void RetireItems(std::vector<TItemInfo*> Items);
    // Posts the first slice when nothing is waiting to be freed yet; before
    // anything is added to FRetired.
    void StartRetiring();
    void FreeRetiredSlice();
    // Items leave every list of the queue (their rows are gone already) and
    // are retired: the queue's items a clear or a load replaces.
    void RetireQueued(std::vector<TItemInfo*> Items);
    void AddToQueue(TItemInfo* Item);
    void AddQueueRow(TItemInfo* Item);
    void AddMoveSource(const TItemInfo* Item);
    void LeaveQueue(TItemInfo* Item);
    TItemInfo* AddItem(const TSiteTag& Site, const TFtpInfo& Info, bool Upload, bool Start);
    void SetStatus(TItemInfo* Item, const std::string& Text); // a change of state
    void ShowStatus(TItemInfo* Item, const std::string& Text);
    // Index: the item's position in the queue (before a removal).
    void StoreChanged(TQueueChange Change, int Index = 0);
    void AddDoneRow(TItemInfo* Item, bool Upload, const std::string& Status);
    static size_t TransferHash(const TFtpInfo& Info);
    static bool IsUploadItem(const TItemInfo* Item);
    static std::string SizeText(int64_t Size); // the "Size" column

    // Runs.
    int MaxThreads() const; // MaxThread, at least 1; none while a queue file is read
    bool MayRunNow(const TItemInfo* Item, const TWorkerRun* Except = nullptr) const;
    int FirstRunnableWaiting(const TWorkerRun* Except = nullptr) const;
    void RunItem(TItemInfo* Item);
    void BeginRun(TWorkerRun& Run, TItemInfo* Item, int32_t RunId);
    void ItemStarted(TItemInfo* Item);
    TThreadJob JobOf(TItemInfo* Item, int32_t RunId);
    TLoginKey LoginOf(const TItemInfo* Item);
    void SetUpWorker(TItemInfo* Item, TWorkerRun& Run);
    void HookWorker(TThreadItem* Worker);
    TWorkerRun* FindRun(TObject* Sender, int32_t RunId) const;
    TItemInfo* ItemOfRun(TObject* Sender, int32_t RunId) const;
    void Attach(TWorkerRun& Run, TItemInfo* Item);
    void Detach(TItemInfo* Item);
    void RunEnded(TWorkerRun& Run);
    int32_t SpeedLimitOf(const TItemInfo* Item) const;
    THandOver NextOf(TWorkerRun& Run, bool Reusable);
    THandOver OfferNext(TWorkerRun& Run, bool Reusable);
    THandOver Hand(TWorkerRun& Run, TItemInfo* Next);
    void TakeOver(TWorkerRun& Run, const THandOver& Next);
    void GiveAhead(TWorkerRun& Run);
    void PostGiveAhead();
    void LeaveWaitingList(TItemInfo* Item);
    void DropAhead(TWorkerRun& Run, int32_t RunId);
    void StopWorkerOf(TItemInfo* Item);
    void RunningChanged();
    void StartNextWaiting();
    void PostWorkerEnded();
    void CheckQueueDone();
    void RetryTick();
    void EraseFrom(std::vector<TItemInfo*>& List, const TItemInfo* Item);

    // Results.
    void MoveToDone(TItemInfo* Item, bool Upload, const std::string& Status);
    void TransferDone(TItemInfo* Item, bool Upload);
    void ExploreDone(TItemInfo* Item);
    void AddFoundSlice();
    void AddFound(TItemInfo* Walk, TFoundEntry Entry);
    void WalkEnded(TItemInfo* Item);
    void TransferSkipped(TItemInfo* Item);
    void TransferAlreadyComplete(TItemInfo* Item);
    void TransferIncomplete(TItemInfo* Item);
    void TransferFailed(TItemInfo* Item, bool Final);
    void ShowFailure(TItemInfo* Item, const std::string& Status);
    void RaiseStats(TWorkerRun& Run, const TSiteTag& Site, TTransferFlags Flags, int64_t Bytes);

    // Worker notices.
    void WorkerStarted(TObject* Sender, int32_t RunId);
    void WorkerFinished(TObject* Sender, const TThreadItemResult& Result);
    void WorkerTerminated(TObject* Sender, int32_t RunId);
    void WorkerProgress(TObject* Sender, int32_t RunId, int64_t Count, int64_t Bytes);
    void WorkerRemoteSize(TObject* Sender, int32_t RunId, int64_t Size);
    void WorkerFolderFound(TObject* Sender, int32_t RunId, const std::string& Path);
    void WorkerFilesFound(TObject* Sender, int32_t RunId, std::vector<TFoundEntry>& Files);
    void WorkerFolderFailed(TObject* Sender, int32_t RunId, const std::string& Path,
                            const std::string& Reason);
    void WorkerAborted(TObject* Sender, int32_t RunId, int64_t Bytes);
    void WorkerTargetBegun(TObject* Sender, int32_t RunId, const TCutTransfer& Source);

    // Records of cut transfers.
    static std::string CutTransferKey(const TItemInfo* Item);
    void AdoptCutTransfer(TItemInfo* Item);
    void KeepCutTransfer(const TItemInfo* Item);
    void KeepAllCutTransfers();
    void ForgetCutTransfer(TItemInfo* Item);
    void ForgetTarget(const std::string& Key, int32_t ItemId);
    void DropHolder(int32_t ItemId);
    TCutTransfer CutTransferOf(const TItemInfo* Item) const;

    // Operations on one item.
    std::vector<TItemInfo*> Targets(int Index) const;
    bool PauseItem(TItemInfo* Item);
    void AbortItem(TItemInfo* Item);
    void RemoveItem(TItemInfo* Item);
    void RemoveAll();
    std::vector<TItemInfo*> ActiveByPosition() const;
    void SetSpeedLimit(bool Upload, int32_t Value);

    // Moves.
    TMoveList& Roots(uint8_t Kind);
    std::unordered_map<std::string, TMoveItem*>& MoveIndex(uint8_t Kind);
    TMoveItem* FindMoveItem(uint8_t Kind, const std::string& Path);
    TMoveItem* FindMoveParent(uint8_t Kind, const std::string& Path);
    void AddMoveItem(uint8_t Kind, const std::string& Path, bool IsFolder);
    void MoveItemDone(uint8_t Kind, const std::string& Path);
    void MoveItemAbandoned(uint8_t Kind, const std::string& Path);
    void KeepMoveParents(uint8_t Kind, const std::string& Path);
    void MoveTreeWalked(const std::string& Root);
    void MoveEntryGone(uint8_t Kind, TMoveItem* Entry, bool Completed);
    void MoveStepDone(uint8_t Kind);
    void AbandonMoves(const TItemInfo* Item);

    // The queue file.
    void KeepDamagedQueueFile(const std::string& FileName);
    static void ReadItem(TMyFileStream& Stream, uint16_t Version, TItemInfo& Item);
    static int ReadItems(TMyFileStream& Stream, TQueueFileLoad& Load, TQueueFileReading* Watch);
    static void PrepareLoaded(TQueueFileLoad& Load, std::unique_ptr<TItemInfo> Item);
    static std::string LoadedItemState(TItemInfo& Item);
    static std::unique_ptr<TListItem> QueueRowOf(TItemInfo* Item);
    void PlaceLoaded(TQueueFileLoad& Load);
    void RetireLoad(TQueueFileLoad& Load);
    void TellLoadFailure(const TQueueFileLoad& Load);
    void ImagesChanged(TQueueChange Change, int Index); // for the images in the making
    bool MakeImage(TQueueFileImage& Image, const std::string& FileName, std::string& Data,
                   TQueueFileImage::TDeadline Until, bool Exact);

    HWND FWindow = 0;
    TQList FQueue;
    std::unordered_multimap<size_t, TItemInfo*> FByTransfer; // the queue by TransferHash
    std::vector<TItemInfo*> FUploadedList;
    std::vector<TItemInfo*> FDownloadedList;
    TIndexedList<TItemInfo> FWaitingList;
    std::vector<TItemInfo*> FRetryList; // each holds a slot, so never more than MaxThread
    std::deque<TTMInfo> FCompletedList;
    std::unordered_map<const TItemInfo*, std::unique_ptr<TItemInfo>> FItems; // every item the manager owns
    TSlicedRelease FRetired; // items, rows and tables a clear gave up, still to be freed
    std::vector<std::unique_ptr<TWorkerRun>> FRuns; // every worker not yet ended
    int32_t FLastRunId = 0;
    int FLastRunning = 0;
    std::unique_ptr<TListModel> FQueueView;
    std::unique_ptr<TListModel> FUploadedView;
    std::unique_ptr<TListModel> FDownloadedView;
    std::deque<TItemInfo*> FEndingWalks; // walks whose findings are joining the queue, oldest first
    std::deque<std::function<void()>> FRoomSteps; // room for their findings, a step a turn first
    TMoveList FRemoteMoveRoots;
    TMoveList FLocalMoveRoots;
    std::unordered_map<std::string, TMoveItem*> FRemoteMoveIndex; // every entry of the tree by its path
    std::unordered_map<std::string, TMoveItem*> FLocalMoveIndex;
    std::vector<std::string> FMovedFolders; // completed remote folders, deepest first
    // How each server ("host:port") showed it takes a file's time, for the
    // uploads that follow on other connections.
    std::unordered_map<std::string, TModTimeCommand> FModTimeCommands;
    // The record of the cut transfer each target holds, by CutTransferKey,
    // with the id of the item it belongs to (-1: kept after its item left).
    struct TCutOwner
    {
        int32_t ItemId = -1;
        TCutTransfer Cut;
    };
    std::unordered_map<std::string, TCutOwner> FCutTransfers;
    std::set<std::string> FDamagedFiles; // queue files that failed to load, not yet kept as ".bad"
    std::set<std::string> FNewerFiles;   // queue files of a newer version: never saved into
    bool FLoadHeld = false;              // a queue file is read: nothing starts
    int32_t FLoadFirstId = 0;            // items from this id on were queued while it was read
    bool FProcessAfterLoad = false;      // Process(-1) was asked for while it was read
    bool FGiveAheadPosted = false;
    TQueueFileImage FImage;     // the queue file's bytes, in the making
    TQueueFileImage FCopyImage; // the same for a save under another name
};

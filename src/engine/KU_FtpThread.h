// TThreadItem: the worker that carries out queue items on a thread of its
// own. It makes its own blocking FTP client and throttle inside Execute, logs
// in (directly or through one of the firewall and proxy styles), and then
// uploads one file, downloads one file (a move also deletes the remote source
// afterwards) or walks a remote folder tree breadth-first and reports every
// folder and file it finds. Every run ends with exactly one result.
//
// Contract with the owner (the queue manager), all on the GUI thread:
// - Create a worker, fill the input fields and hook the events (they are not
//   changed after the start), then call one start operation. A worker never
//   starts twice; a retry uses a new worker. After the start the input fields
//   belong to the worker thread (a handed-over job rewrites them there): the
//   owner reads none of them, and may call SetSpeedLimit and Abort at any time.
// - Every notice is a queued call to the GUI thread carrying values (never a
//   blocking call), tagged with the worker (Sender) and its RunId, and they
//   arrive in the order they were raised. Per run: OnStarted at most once
//   (after a successful login, or on the connection kept from the run
//   before), OnFinished exactly once. OnTerminated comes once per worker and
//   last. OnProgress is coalesced to a few notices a second plus one at the
//   end of each transfer. OnStarted, OnRemoteSize, OnTargetBegun,
//   OnCommand, OnResponse and OnProgress need no answer: they do not wake
//   the GUI thread by themselves but come with the next other notice (so
//   before OnFinished), or at the next moment (rtl/Pace.h).
// - Keeping the connection: with KeepConnection set, a run that ended with a
//   result on a sound, logged-in connection (transferred, explored, skipped;
//   never after a failure, a time-out or an abort) reports Reusable in its
//   result and goes on with the next job of the same site (a new RunId and
//   item) that TakeNext handed it. TakeNext may hand over up to
//   MaxJobsAhead jobs ahead, while the run before still works: the worker
//   then goes on with them in turn, without waiting for the owner. Without
//   one, it waits, pumping its messages, for the owner's answer: TakeNext,
//   or Release, which lets it say QUIT and end. Without an answer within the
//   job's time-out it ends by itself; TakeNext then returns false. A run
//   that is not Reusable ends the worker, and the jobs handed over ahead are
//   then dropped, never run. Retract takes back a job handed over that the
//   worker has not begun.
// - OnFinished of a Reusable run that leaves the worker another job ahead
//   after the one it goes on with needs no answer yet: it waits for the next
//   notice or moment like OnProgress. Every other OnFinished wakes the GUI
//   thread, so a worker kept busy wakes it once for MaxJobsAhead runs.
// - The owner deletes the worker, at the earliest inside its OnTerminated
//   handler (delete Sender is safe there). Deleting a worker at any other
//   moment aborts it, waits for its thread (which never waits for the GUI
//   thread, so this cannot deadlock) and drops its notices not yet delivered.
//   FreeOnTerminate is never set.
// - Abort is thread-safe: it drops the client's connections at once, wakes the
//   throttle and stops a folder walk or the wait for the next job; the run
//   then ends with trFailed, unless the transfer had already been answered as
//   complete.
//
// Results: trUploaded and trDownloaded only for a transfer the server
// confirmed (226, or 250 from servers that answer so) whose byte count matches
// the size wherever both are known (uploads, binary downloads); any other end
// of a transfer is trFailed, so the owner never sees trIncomplete from a
// worker. A download that fails leaves the partial file for a later resume.
// A resume the server refuses (at REST, or an upload refused right after its
// REST) is followed at once by the whole file from offset 0.
//
// Final failures (TThreadItemResult::Final), which the owner does not retry:
// a PASS the server refused with 530 (unless its reply says the server is
// full for now), and a local file or folder that is read-only, refuses us,
// is missing or is no folder. A full disk is retried (see IsLastingLocalError).
// A local failure's LastResponse names the file and the system's reason.
//
// Resume (rmResume) continues a binary target shorter than its source only
// when it is a cut transfer of that very source: the job's CutTransfer (what
// the owner recorded from OnTargetBegun) names the source's size now and,
// where both are known, its date. Any other target may be another file (an
// older, different one) and goes again whole from offset 0, with a status
// line saying why. A text (ASCII) item goes again whole: its forms on the
// wire and on this disk differ in length, so no offset in one is known in
// the other. OnTargetBegun tells the source's size and date the moment the
// target holds data of it: a download at its first data, an upload once the
// server took its STOR or APPE.
//
// A target of the source's size is no proof of a whole file, and a listing
// tells the time to the minute at best (the day for older files): a binary
// download is skipped as already complete (trSkipped with AlreadyComplete)
// only when the server tells the file's exact time (MDTM, asked only for
// such a same-size copy; a server that does not know the command is not
// asked again on the connection) and the local copy has that time, which a
// whole download made after MDTM gives it. Any other goes again whole.
//
// A folder walk reports only plain names (no "/", ".", ".." or NUL) and only
// local paths inside LocalFile. A folder is reported, and its local copy
// made, once it has been listed. A link is followed like a folder unless its
// listing repeats a folder above it (a loop), and one that cannot be entered
// is reported as a file; so is a starting folder that cannot be entered and
// lists as a link or a file. A sub-folder that cannot be entered or listed on
// a connection still sound is reported through OnFolderFailed and the walk
// goes on; the starting folder failing fails the walk. The walk fails beyond
// MaxWalkDepth levels, MaxWalkFolders folders found or MaxWalkFiles files,
// and then removes the local folders it made that are still empty.
#pragma once

#include "KU_Types.h"
#include "platform/Messages.h"
#include "protocol/uFtpClient.h"
#include "rtl/Thread.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TSMThrottle;

// The values a worker hands over with its finished notice.
struct TThreadItemResult
{
    int32_t RunId = 0;
    int32_t ItemId = 0;
    int32_t Result = trFailed;    // TTransferResult
    std::string LastResponse;     // the last reply line, or the local reason of a failure
    int32_t LastStatus = 0;       // the code of that reply (0 when none)
    int64_t BytesTransferred = 0; // bytes moved by the last transfer of the run, resume offset not counted
    double Seconds = 0;           // how long that transfer ran
    // The remote file's size: a download's source (the size the server gave, else
    // the RemoteSize the worker was given), an upload's target before the upload
    // (-1: absent). -1 unknown; never -1 where a size was known.
    int64_t RemoteSize = -1;
    TDateTime RemoteDate = -1.0; // the date of the remote file's listing line, -1.0 unknown
    // trSkipped because the local copy already is the whole file: nothing moved.
    bool AlreadyComplete = false;
    // The worker kept its logged-in connection and waits for TakeNext or Release.
    bool Reusable = false;
    // How the server takes a file's time, as far as this connection learnt it.
    TModTimeCommand ModTimeCommand = TModTimeCommand::Unknown;
    // A trFailed that another attempt cannot mend: the server refused the
    // password, or a local file or folder cannot be used (see the contract).
    bool Final = false;
};

using TThreadRunEvent = std::function<void(TObject* Sender, int32_t RunId)>;
using TThreadFinishedEvent = std::function<void(TObject* Sender, const TThreadItemResult& Result)>;
// Count: bytes of the file so far (resume offset included); Bytes: bytes moved
// by this transfer (what a rate is computed from).
using TThreadProgressEvent =
    std::function<void(TObject* Sender, int32_t RunId, int64_t Count, int64_t Bytes)>;
using TThreadSizeEvent = std::function<void(TObject* Sender, int32_t RunId, int64_t Size)>;
// Path: the remote folder, ending with "/"; LocalPath: its local copy (ending
// with "/"), already created by the worker.
using TThreadFolderEvent = std::function<void(TObject* Sender, int32_t RunId, const std::string& Path,
                                              const std::string& LocalPath)>;
// The files found, in listing order, a batch at a time: Path the remote file,
// Size -1 when the listing gives none (a link that is not a folder),
// LocalPath where it is to be stored; Failure is empty. The handler may take
// the entries (move them out).
using TThreadFilesEvent =
    std::function<void(TObject* Sender, int32_t RunId, std::vector<TFoundEntry>& Files)>;
// Path: a sub-folder (ending with "/") that could not be entered or listed;
// Reason: the reply.
using TThreadFolderFailedEvent =
    std::function<void(TObject* Sender, int32_t RunId, const std::string& Path, const std::string& Reason)>;
// The control connection closed (an abort, a failure, and also after QUIT):
// bytes and seconds of the last transfer so far.
using TThreadAbortedEvent =
    std::function<void(TObject* Sender, int32_t RunId, int64_t Bytes, double Seconds)>;
using TThreadTextEvent = std::function<void(TObject* Sender, int32_t RunId, const std::string& Text)>;
// The target now holds data of the source whose size and date Source gives.
using TThreadCutEvent = std::function<void(TObject* Sender, int32_t RunId, const TCutTransfer& Source)>;

// The local path of a remote path found below RemoteBase: LocalRoot followed
// by the remote path with RemoteBase cut off its front. False (and LocalPath
// empty) unless RemotePath starts with RemoteBase (a trailing "/" assumed)
// and every name after it is a plain name (not empty, ".", ".." nor holding a
// NUL), so the result always lies inside LocalRoot. A trailing "/" is kept.
bool LocalPathOfRemote(const std::string& LocalRoot, const std::string& RemoteBase,
                       const std::string& RemotePath, std::string& LocalPath);

// The per-item part of a worker's input: what a start operation runs, or the
// next item handed to a worker that kept its connection.
struct TThreadJob
{
    int32_t ItemId = 0;
    int32_t RunId = 0;
    TThreadCommand Command = tcDownload;
    std::string LocalFile;
    std::string RemoteFile;
    std::string RemoteDir;
    uint8_t ReplaceMode = rmResume;
    bool Binary = false;
    int64_t RemoteSize = -1;
    TDateTime RemoteDate = -1.0;
    int32_t Timeout = 60;
    bool ResumeSupported = false;
    bool SetDate = false;
    bool SetRemoteDate = false;
    TModTimeCommand ModTimeCommand = TModTimeCommand::Unknown;
    TCutTransfer CutTransfer; // the cut transfer the target holds, as the owner recorded it
};

class TThreadItem : public TThread
{
public:
    // A walk never goes deeper than this below its starting folder, nor finds
    // more folders than MaxWalkFolders or files than MaxWalkFiles; a tree
    // beyond any of them fails the walk, so what one walk creates on the disk
    // and hands to the queue stays bounded.
    static constexpr int MaxWalkDepth = 64;
    static constexpr int MaxWalkFolders = 100000;
    static constexpr int MaxWalkFiles = 250000;
    // Files handed over in one notice at most.
    static constexpr int FoundBatch = 512;
    // Least time between two progress notices.
    static constexpr int ProgressIntervalMs = 250;

    TThreadItem();
    ~TThreadItem() override;

    // --- input, set before the start ---
    int32_t ItemId = 0;
    int32_t RunId = 0;
    TThreadCommand Command = tcDownload; // set by the start operations
    std::string Host;
    std::string Port = "21";
    std::string User = "anonymous";
    std::string Password = "kestrix@example.com";
    std::string LocalFile;          // explore: the local folder the tree goes into
    std::string RemoteFile;         // explore: the remote folder to walk
    std::string RemoteDir;          // explore: the remote base cut off the paths to place local copies
    uint8_t ReplaceMode = rmResume; // TReplaceMode of the item; other values transfer nothing (skipped)
    bool Passive = false;
    bool Binary = false;          // TYPE I, else TYPE A
    int64_t RemoteSize = -1;      // download: the size known before the start, -1 unknown
    TDateTime RemoteDate = -1.0;  // download: the date known before the start, 0 or less unknown
    int32_t Timeout = 60;         // seconds the client waits for a request
    bool ResumeSupported = false; // carried for the owner; not used
    // download: a whole file takes the remote file's date (RemoteDate when
    // known, else the one its listing gave), here where it was written
    bool SetDate = false;
    // upload: the stored file takes the local file's date where the server
    // allows it, by ModTimeCommand (what is known of the server)
    bool SetRemoteDate = false;
    TModTimeCommand ModTimeCommand = TModTimeCommand::Unknown;
    // The cut transfer the target holds (see the contract); none: the target
    // is no known part of the source.
    TCutTransfer CutTransfer;
    uint8_t ProxyType = 0; // TFtpProxyType, taken modulo 128
    std::string ProxyHost, ProxyPort, ProxyUser, ProxyPassword;
    bool KeepConnection = false; // offer the connection for the next job (see the contract)

    // The per-item fields at once (before the start).
    void SetJob(const TThreadJob& Job);

    // Bytes per second, 0 or below no limit; any thread, read at every block.
    void SetSpeedLimit(int32_t BytesPerSecond) { FSpeedLimit.store(BytesPerSecond); }
    int32_t SpeedLimit() const { return FSpeedLimit.load(); }

    // --- notices, on the GUI thread (see the contract above) ---
    TThreadRunEvent OnStarted;
    TThreadFinishedEvent OnFinished;
    TThreadRunEvent OnTerminated; // the ended notice
    TThreadProgressEvent OnProgress;
    TThreadSizeEvent OnRemoteSize; // download, before the transfer, only with a size the server gave
    TThreadFolderEvent OnFolderFound;
    TThreadFilesEvent OnFileFound;
    TThreadFolderFailedEvent OnFolderFailed;
    TThreadAbortedEvent OnAborted;
    TThreadCutEvent OnTargetBegun; // upload or download, once per run that wrote to its target
    TThreadTextEvent OnCommand;    // each command sent (PASS hidden)
    TThreadTextEvent OnResponse;   // each reply line, and the worker's own status lines

    void StartUpload();
    void StartDownload();
    void StartMove();
    void StartExplore();
    // The start operation of that command.
    void StartCommand(TThreadCommand ACommand);
    // Thread-safe; see the contract above.
    void Abort();
    static constexpr size_t MaxJobsAhead = 2;
    // The next job (GUI thread), ahead while a run works or as the answer to
    // a Reusable result; at most MaxJobsAhead wait at a time. False when the
    // worker takes no more jobs (aborted, ended, or it gave up waiting) or
    // holds as many as it may: the job is the owner's again.
    bool TakeNext(const TThreadJob& Job);
    // Takes back the job of that run id that TakeNext handed over; false when
    // the worker has already begun it (or never will: the result of the run
    // before tells which).
    bool Retract(int32_t RunId);
    void Release();

protected:
    void Execute() override;
    void TerminatedSet() override;

private:
    friend class TThreadItemRun;

    // Running: a run works and may be handed its next jobs ahead; Waiting: a
    // Reusable result waits for the answer; Job: jobs were handed over
    // (while Running or Waiting, as FJobGivenWhile tells) and wait in
    // FNextJobs; Closed: no more jobs.
    enum class TNext { Running, Waiting, Job, Release, Closed };

    bool Stopping() const;
    // Queues a notice of Event with these values for the GUI thread: Notify
    // for what the owner must answer or act on soon (finished, aborted, the
    // walk's findings), NotifyLater for what it only records or shows, which
    // waits for the next notice or moment rather than wake the GUI thread.
    template <typename TEvent, typename... TArgs> void Notify(const TEvent& Event, TArgs... Args);
    template <typename TEvent, typename... TArgs> void NotifyLater(const TEvent& Event, TArgs... Args);
    template <typename TEvent, typename... TArgs>
    TThreadProcedure NoticeOf(const TEvent& Event, TArgs... Args);
    // Worker thread, once a run has ended: offers the connection when Keep
    // (false when stopping, and with Keep false the jobs end), then waits for
    // the owner's answer unless a job came ahead; true with a job applied to
    // the input fields.
    bool OfferConnection(HWND Wake, bool Keep);
    // After OfferConnection: a job waits beyond the one the worker goes on with.
    bool HasJobBeyondNext();
    bool WaitForNext();
    void CloseJobs();

    std::atomic<bool> FAbortRequested{false};
    std::atomic<int32_t> FSpeedLimit{-1};
    std::mutex FConnLock; // guards FConn for Abort from other threads, and the hand-over below
    TFtpConn* FConn = nullptr;
    TNext FNext = TNext::Closed;
    TNext FJobGivenWhile = TNext::Waiting;
    std::deque<TThreadJob> FNextJobs;
    HWND FWake = 0; // a window of the worker thread, posted to when the answer comes
};

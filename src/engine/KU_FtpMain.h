// The browsing session: the main window's one interactive connection to an
// FTP server, run on the GUI thread.
//
// Every operation puts TFtpCommand codes into a queue and posts WM_FTPSTEP to
// the session's hidden window; the step handler takes the next code and
// starts the matching asynchronous request of the FTP client. The session
// never waits: it continues from the client's request-done event, which looks
// at the result, may queue more codes or call a continuation, and finally
// reports the end of the operation (OnDone, or the operation's own done
// event). Time-outs are the client's own (FtpTimeoutCode, "No reply from the
// server within N seconds."). A request that the client refuses to start
// counts as a failed request.
//
// Only one request runs at a time; an operation started while another runs is
// appended to the same queue. After OnDisconnected no event of an operation
// that was running follows. All events fire on the GUI thread.
//
// The login (eight firewall and proxy styles, retries, keep-alive) lives in
// KU_FtpMainLogin.cpp; listings, the folder tree, deletes, flag changes and
// single-file transfers in KU_FtpMainOps.cpp.
#pragma once

#include "KU_LoginStyles.h"
#include "KU_RemoteTree.h"
#include "KU_SessionLogin.h"
#include "KU_Types.h"
#include "platform/Messages.h"
#include "protocol/uFtpClient.h"
#include "rtl/Classes.h"
#include "rtl/Events.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

// The codes of the session's command queue.
enum TFtpCommand : uint8_t {
    fcNone = 0,
    fcCheck = 1, // marker: when it follows a PASS answered 230, the login is complete
    fcOpen = 2,
    fcUser = 3,
    fcPass = 4,
    fcCwd = 5,
    fcSize = 6,
    fcMkd = 7,
    fcRmd = 8,
    fcRenFrom = 9,
    fcRenTo = 10,
    fcRename = 11,
    fcGet = 12,
    fcDir = 13,
    fcQuit = 14,
    fcSyst = 15,
    fcDele = 16,
    fcPwd = 17,
    fcQuote = 18,
    fcPut = 19,
    fcTypeSet = 20,
    fcRest = 21,
    fcCDup = 22,
    fcLs = 23,
    fcAppend = 24,
    fcPort = 25,
    fcAbortXfer = 26,
    fcRest0 = 27,
    fcSite = 28,
    fcRestGet = 29,
    fcChMod = 30,
    fcNoop = 31,
    fcManualCmd = 32
};

// A first-in, first-out queue of command codes.
class TCommandSequence
{
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    // The code at Index; an Index at or past the end first grows the queue
    // to Index + 1 with fcNone.
    TFtpCommand GetItem(int Index);
    void Add(std::initializer_list<TFtpCommand> Codes);
    // Puts Codes in front of position Index.
    void Insert(int Index, std::initializer_list<TFtpCommand> Codes);
    void Delete(int Index, int Count);
    // Cuts or grows the queue (new codes fcNone); 0 empties it.
    void SetCount(int N);

private:
    std::vector<TFtpCommand> FItems;
};

enum TSessionState : uint8_t {
    ssIdle = 0,       // not connected
    ssConnecting = 1, // connect and login under way
    ssLoggedIn = 2,
    ssDisconnecting = 3, // disconnect by the user under way
    ssRetryWait = 4      // waiting for the next login attempt
};

// A reply that ends the session's operation as fatal is reported as its
// code plus this offset.
constexpr int FtpErrorOffset = 30000;

// Messages of the session's hidden window.
constexpr UINT WM_FTPSTEP = WM_USER + 104;    // 1128: run the next code
constexpr UINT WM_DELETENEXT = WM_USER + 107; // 1131: the next step of a recursive delete
constexpr UINT WM_RMDNEXT = WM_USER + 108;    // 1132: RMD of the client's HostFileName, then the next step
constexpr UINT WM_DELENEXT = WM_USER + 109;   // 1133: DELE of the client's HostFileName, then the next step
constexpr UINT WM_LISTFORDELETE = WM_USER + 110; // 1134: list the next folder of a delete
constexpr UINT WM_CHMODNEXT = WM_USER + 111;     // 1135: the next name of a flag change
constexpr UINT WM_TREESTEP = WM_USER + 112;      // 1136: the next part of a listing going into the tree

// Events may have several listeners (rtl/Events.h); the window's are ended
// by their owner when it goes.
using TSessionTextEvent = TMultiEvent<void(TObject* Sender, const std::string& Text)>;
using TSessionResponseEvent = TMultiEvent<void(TObject* Sender, const std::string& Text, bool IsError)>;
using TSessionErrorEvent = TMultiEvent<void(TObject* Sender, const std::string& Text, int Code)>;
using TSessionCountEvent = TMultiEvent<void(TObject* Sender, int64_t Count)>;
using TSessionCommandEvent = TMultiEvent<void(TObject* Sender, TFtpCommand Command)>;
using TSessionIdleEvent = TMultiEvent<void(TObject* Sender, int Seconds)>;
using TSessionPasswordEvent =
    TMultiEvent<void(TObject* Sender, const std::string& User, std::string& Password)>;
// Success: the whole file arrived (or was stored) and the server confirmed it.
using TSessionTransferDone = TMultiEvent<void(TObject* Sender, bool Success)>;
using TSessionNotifyEvent = TMultiEvent<void(TObject* Sender)>;

class TFtpMainThread : public TObject
{
public:
    TFtpMainThread();
    ~TFtpMainThread() override;
    TFtpMainThread(const TFtpMainThread&) = delete;
    TFtpMainThread& operator=(const TFtpMainThread&) = delete;

    // --- the login, kept privately ---
    // The login the session connects with, as given to Connect, with the
    // options applied where it follows them and the passive mode in use (a
    // listing that needed the other mode switches it for the connection).
    const TSessionLogin& Login() const { return FLogin; }
    // Options reach the session here, open or not: the keep-alive, the
    // listing parameters, and passive mode and the connection values where
    // the login does not set them itself. A new passive mode or time-out
    // takes effect from the next request (so the next listing's data
    // connection), attempts and delay from the next failed attempt.
    void ApplyOptions(const TSessionOptions& Options);
    const TSessionOptions& SessionOptions() const { return FOptions; }

    // --- state ---
    bool LoggedIn() const { return FLoggedIn; }
    bool AfterLoginQueued() const { return FAfterLoginQueued; }
    TSessionState State() const { return FState; }
    const std::string& RemoteDir() const { return FRemoteDir; } // with a trailing "/"
    const std::string& HomeDir() const { return FHomeDir; }     // with a trailing "/"
    TFtpCommand CurrentCommand() const { return FCurrentCommand; }
    int Attempts() const { return FAttempts; }
    int LastError() const { return FLastError; }
    int LastStatus() const { return FLastStatus; }
    int RestSupport() const { return FRestSupport; } // 1 REST works, 0 refused, -1 unknown
    bool Report() const { return FReport; }
    bool StopRequested() const { return FStopRequested; }
    // True while a request runs, codes wait in the queue or a step of a
    // delete or flag change is on its way.
    bool Busy() const;
    // The last listing (read it from position 0): one stream for the session's
    // life, emptied and refilled by every listing.
    TMemoryStream& ListingStream() const { return *FListing; }
    TFtpConn& Client() const { return *FFtp; }
    TRemoteTree* TreeView() const { return FTree; }

    // --- operations ---
    // Takes the login whole (as given: it was made with the options of the
    // moment), connects and logs in, then queues the after-login chain: TYPE I and
    // REST 100 (and REST 0 when it was accepted, so no transfer starts at byte
    // 100), PWD, TYPE, CWD to the start folder, PWD, LIST. Nothing happens, and the
    // login in use stays, while logged in, while a login runs, or when Login
    // has no Host. From ssRetryWait it is the next attempt at once, with
    // Login.
    void Connect(const TSessionLogin& Login);
    void Disconnect(); // also in ssRetryWait; always ends in ssIdle
    void Stop();       // as Disconnect; StopRequested stays set until the next Connect
    // The main window's shutdown, without any event: a logged-in session
    // with nothing running sends QUIT (destroying the session then closes
    // the connection); otherwise the running request and the queue are
    // dropped. The session is to be destroyed afterwards.
    void Abort();
    void ChangeDir(const std::string& Dir, bool AReport);
    void MakeDir(const std::string& Name, bool AReport);
    // Names without a leading "/" lie in RemoteDir; the folder is listed again.
    void Rename(const std::string& OldName, const std::string& NewName);
    // Full remote paths; folders end with "/". Files are deleted, folders
    // emptied recursively (links are deleted, never followed) and removed;
    // then RemoteDir is listed again.
    void DeleteItems(const TStrings& Items, bool AReport);
    // RMD of each folder of Folders (full remote paths), in the given order,
    // and nothing else: no listing, nothing deleted inside, so a folder that
    // still holds anything stays. Each refusal is reported (OnError); OnDone
    // follows the last one.
    void RemoveFolders(const TStrings& Folders, bool AReport);
    // SITE CHMOD Mode for each name of Items (names in RemoteDir).
    void SetAttributes(const TStrings& Items, const std::string& Mode, bool AReport);
    void SendCommand(const std::string& Text);
    // One file outside the queue, in binary or as text (ASCII: CR LF on the
    // wire, LF on this disk); relative names lie in RemoteDir.
    void GetFile(const std::string& RemoteName, const std::string& LocalName, bool Binary);
    void PutFile(const std::string& LocalName, const std::string& RemoteName, bool Binary);
    void SetTreeView(TRemoteTree* Tree); // not owned; null detaches
    void SetRemoteDir(const std::string& Dir);
    bool ResumeSupported() const { return FRestSupport == 1; }
    // Seconds from the last login to the last close of its connection (to
    // now while it is still open); 0 when nothing was timed since Connect.
    int64_t GetElapsed() const;
    // The step handler (WM_FTPSTEP).
    void ExecuteNextCommand();

    // The length of the countdowns' second in ms (1000); tests shorten it.
    void SetTickInterval(unsigned Ms);
    // How long one part of a listing's way into the tree may run before the
    // GUI thread gets back to its events (25 ms); tests shorten it.
    void SetTreeSlice(std::chrono::milliseconds Slice) { FTreeSlice = Slice; }

    // --- events (sender first; unassigned ones are skipped) ---
    TSessionTextEvent OnCommand;
    TSessionResponseEvent OnResponse;
    TSessionTextEvent OnStatus;
    TSessionErrorEvent OnError;
    TSessionNotifyEvent OnListingReceived;
    TSessionCountEvent OnListingProgress; // bytes of a listing so far
    TSessionNotifyEvent OnDisconnected;
    TSessionTextEvent OnDirCreated;
    TSessionCommandEvent OnNextCommand;
    TSessionIdleEvent OnIdle;
    TSessionNotifyEvent OnDone;
    TSessionPasswordEvent OnPasswordRequired;
    TSessionNotifyEvent OnLoggedIn;
    TSessionNotifyEvent OnConnecting;
    TSessionTransferDone OnGetDone;
    TSessionTransferDone OnPutDone;
    TSessionTextEvent OnTreeFolderSelected;
    // The server refused the password for good (Text: its reply); the
    // session has given up and is idle already.
    TSessionTextEvent OnLoginRefused;

private:
    using TContinuation = void (TFtpMainThread::*)();

    struct TCountdown
    {
        bool Active = false;
        TContinuation Callback = nullptr;
        int Interval = 1;
        int Counter = 0;
    };

    // --- core (KU_FtpMain.cpp) ---
    // The error of a request the client refused to start (no reply exists).
    static constexpr int RefusedCode = 500;
    void WndProc(TMessage& Msg);
    void PostStep(UINT Msg); // a step of the running operation (WParam: its generation)
    void HookClient();
    void Kick(); // posts WM_FTPSTEP unless one is on its way
    void Queue(std::initializer_list<TFtpCommand> Codes);
    // Queues an MKD, RMD or DELE of Target; the name waits with the code.
    void QueueTarget(TFtpCommand Code, const std::string& Target);
    std::string TakeTarget();
    void ClearQueue();
    bool StartRequest(TFtpCommand Code);
    void LaunchRequest(TFtpCommand Code);
    TFtpRequest RequestOf(TFtpCommand Code) const;
    void RefusedRequest(TFtpCommand Code);
    void RequestDone(TFtpRequest RqType, uint16_t Error);
    void FinishRequest(TFtpRequest RqType, int Error, int Status);
    void DispatchDone(TFtpRequest RqType);
    void EndOfRequest();
    void RunContinuation();
    void ClientCommand(std::string& Cmd);
    void ClientResponse();
    void ReportReplies();
    bool FatalReply();
    void ClientSessionClosed();
    void DisconnectRoutine();
    void DropOperation();
    void ClearWalkLists();
    void Tick();
    void Fire(const TSessionNotifyEvent& Event);
    void Status(const std::string& Text);
    void Error(const std::string& Text, int Code);
    void TakeStopTime();

    // --- login (KU_FtpMainLogin.cpp) ---
    void StartAttempt();
    std::string HostText() const;
    std::string ClientAddressText() const;
    void QueueLoginStep();
    void QueueFreeCommand(const std::string& Command, std::vector<int> Accepted, TContinuation Next);
    void OpenDone();
    void UserDone();
    void AskPassword();
    void PassDone();
    void TypeSetDone();
    void RestDone();
    void LoginCommandDone();
    void LoginCompleted();
    void ConnectFailed();
    void LoginFailed();
    std::string TimeOutNote() const;
    void PasswordRefused();
    void PasswordMissing();
    void RetryOrGiveUp(int Code);
    void RetryTimer();
    void KeepAlive();
    void QueueKeepAlive();

    // --- operations (KU_FtpMainOps.cpp) ---
    std::string FullPath(const std::string& Name) const;
    void ListDir();
    void CwdDone();
    void PwdDone();
    void DirDone();
    bool RetryListingInOtherMode();
    void MkdDone();
    void StartMkdProbe();
    void MkdProbeDone();
    void ReportMakeDir();
    void FinishMakeDir();
    void RenameDone();
    void StartTreeUpdate();
    bool RunTreeJob();
    void TreeStep();
    TRemoteTreeNode* EnsurePathNodes(TRemoteTree& Tree);
    void TreeChanged(TRemoteTreeNode* Node);
    void StartListing();
    void ListForDelete();
    void ListingDoneForDelete();
    void DeleteNext();
    void DeleDone();
    void WalkRefused(const char* Text);
    void FinishDelete();
    void RemoveNextFolder();
    void RmdDone();
    void ChmodNext();
    void ChmodDone();
    void StartSingleFile(bool Get, const std::string& RemoteName, const std::string& LocalName, bool Binary);
    void SizeDone();
    void FinishSingleFile();

    // client, queue, window, timer
    std::unique_ptr<TFtpConn> FFtp;
    TCommandSequence FQueue;
    // The names of the queued MKD, RMD and DELE codes, in queue order. Each
    // takes its own name when it starts, so an operation queued meanwhile
    // (a listing, which names nothing) neither changes it nor is changed.
    std::deque<std::string> FTargets;
    HWND FWindow = 0;
    bool FStepPosted = false;
    int FPendingSteps = 0; // posted steps of deletes and flag changes not yet handled
    bool FRequestRunning = false;
    uint32_t FRequestId = 0;
    TCountdown FRetryCountdown;
    TCountdown FKeepAliveCountdown;
    int FIdleSeconds = 0;

    // session state
    bool FLoggedIn = false;
    bool FAfterLoginQueued = false;
    TSessionState FState = ssIdle;
    std::string FRemoteDir;
    std::string FHomeDir;
    std::string FServerDir; // the folder the server was last seen in
    TFtpCommand FCurrentCommand = fcNone;
    int FAttempts = 0;
    uint8_t FDisconnectRequested = 0;
    int FLastError = 0;
    int FLastStatus = 0;
    int FEndError = 0; // the error that ended the last request, for continuations
    std::string FReplyText;
    TContinuation FContinuation = nullptr;
    int FRestSupport = -1;
    bool FResumeProbe = false; // the running TYPE is the login's TYPE I before REST 100
    bool FReport = true;
    bool FStopRequested = false;
    std::string FManualCommand;
    std::vector<int> FManualAccepted;
    std::vector<int> FErrorCodes;
    std::unique_ptr<TMemoryStream> FListing;
    // The login (connection data), and what else the options set.
    TSessionLogin FLogin;
    TSessionOptions FOptions;
    bool FBinary = false;       // transfer type of the client at connect
    TLoginSequence FLoginSteps; // the steps of the running login
    std::string FRefusal;       // the text of a request the client refused to start
    std::string FRefusalReply;  // the server's refusal of the password, for OnLoginRefused
    // Counts dropped operations: a disconnect ends whatever ran, and steps
    // posted for it before are then ignored.
    uint32_t FOperationGen = 0;
    bool FKeepAliveQueued = false;  // the queued code is a keep-alive
    bool FKeepAliveRunning = false; // the running request is a keep-alive

    // timing
    bool FTimed = false;
    bool FStopTaken = false;
    std::chrono::steady_clock::time_point FStartTime;
    std::chrono::steady_clock::time_point FStopTime;

    // listings and the tree
    TRemoteTree* FTree = nullptr;
    // A listing on its way into the tree, read a part at a time: while it
    // lasts, the LIST that brought it has not ended and no request starts.
    struct TTreeJob
    {
        TRemoteTree* Tree;
        std::string Text;        // the listing
        std::size_t Padding = 0; // its blanks before every name (ListingNamePadding)
        std::size_t Offset = 0;  // where the next line starts
        TFolderUpdate Update;
    };
    std::unique_ptr<TTreeJob> FTreeJob;
    std::chrono::milliseconds FTreeSlice{25};
    bool FInitialFolder = false;
    bool FTriedPassive = false;
    bool FTriedActive = false;

    // folders, renames, deletes, flags, single files
    std::string FMkdName;
    int FMkdError = 0;
    bool FMkdExists = false;
    TStringList FToList;
    TStringList FDeleteFolders;
    TStringList FDeleteFiles;
    std::string FListedFolder; // the folder whose listing the delete walk reads
    std::string FWalkHome;     // RemoteDir when the delete started
    bool FWalkReport = false;
    bool FWalkListing = false;
    int FWalkRefusals = 0;       // DELE and RMD of the walk the server refused
    int FWalkRefusalCode = 0;    // the error of the last one
    TStringList FRemoveFolders;  // folders RemoveFolders has still to remove
    std::string FRemovingFolder; // the one whose RMD runs; empty for the delete walk's
    TStringList FChmodItems;
    std::string FChmodMode;
    bool FChmodChanged = false;
    bool FSingleGet = false;
    bool FSingleOk = false;
    std::string FSingleName;
    std::string FSingleLocal;
    int64_t FSingleSize = -1; // the size the server gave for the file fetched, -1 unknown
};

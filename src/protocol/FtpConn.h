#pragma once
// The FTP client component: one control connection and one data connection,
// driven by socket events and by messages the client posts to a hidden window
// of its own. Work is done in requests: a request sends one command (or, for a
// high-level request, a fixed sequence of commands), reads the replies, decides
// from the reply codes whether it succeeded, and ends exactly once; the end is
// delivered later from the message loop as OnRequestDone(request code, error).
//
// Threading: a client belongs to the thread that created it; every handler and
// event runs there. RequestAbort is the one call that other threads may make.
//
// The control connection is a Telnet connection (TelnetText.h): commands go
// out with every 0xFF doubled, and replies are read without Telnet commands.
// Events and the log see the commands as the caller made them.
//
// Replies follow RFC 959: "NNN text" is a one-line reply; "NNN-text" opens a
// multi-line reply that ends only at a line that begins with the same three
// digits and a blank. A request that hears nothing for Timeout seconds ends
// with FtpTimeoutCode and "No reply from the server within N seconds." (the
// timer of the client runs whether or not anybody blocks on the request).
//
// Every request gets a serial number (RequestId). Its completion carries that
// number and the request code, so a late completion of an old request is never
// taken for the next one (DoneRequestId tells, inside OnRequestDone, which
// request has ended).

#include "platform/Messages.h"
#include "protocol/LineEnds.h"
#include "protocol/TelnetText.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <QDeadlineTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class TAsyncSocket;
class TSMThrottle;

// Request codes reported with every completion. 20 and 21 are never issued.
enum TFtpRequest : uint8_t {
    frNone = 0,
    frOpen = 1,
    frUser = 2,
    frPass = 3,
    frCwd = 4,
    frConnect = 5,
    frGet = 6,
    frDir = 7,
    frLs = 8,
    frPort = 9,
    frReceive = 10,
    frDirectory = 11,
    frList = 12,
    frSystem = 13,
    frSyst = 14,
    frQuit = 15,
    frAbor = 16,
    frSize = 17,
    frTransmit = 18,
    frAppend = 19,
    frMkd = 22,
    frRmd = 23,
    frRenameFile = 24,
    frDele = 25,
    frRename = 26,
    frRenTo = 27,
    frRenFrom = 28,
    frDelete = 29,
    frMkdir = 30,
    frRmdir = 31,
    frPwd = 32,
    frQuote = 33,
    frCDup = 34,
    frDoQuote = 35,
    frPut = 36,
    frTypeSet = 37,
    frRest = 38,
    frRestartReceive = 39,
    frRestartGet = 40,
    frRestartTransmit = 41,
    frRestartPut = 42,
    frNoop = 43,
    frSiteChmod = 44,
    frExecCommand = 45,
    frMdtm = 46
};

enum TFtpState : uint8_t {
    ftpNotConnected = 0,
    ftpReady = 1,
    ftpInternalReady = 2, // between two steps of a sequence, and after the control connection closed
    ftpDnsLookup = 3,
    ftpConnected = 4, // greeting received
    ftpAbort = 5,
    ftpWaitingBanner = 7,
    ftpWaitingResponse = 8
};

// The kind of the command most recently started; also the step numbers of
// the high-level sequences (a step set has bit n for step n).
enum TFtpCommandKind : uint8_t {
    fcNoKind = 0,
    fcOpenStep = 1,
    fcUserStep = 2,
    fcPassStep = 3,
    fcCwdStep = 4,
    fcSizeStep = 5,
    fcMkdStep = 6,
    fcRmdStep = 7,
    fcRenFromStep = 8,
    fcRenToStep = 9,
    fcRetrStep = 10,
    fcListStep = 11,
    fcQuitStep = 12,
    fcSystStep = 13,
    fcDeleStep = 14,
    fcPwdStep = 15,
    fcQuoteStep = 16,
    fcStorStep = 17,
    fcTypeSetStep = 18,
    fcRestStep = 19,
    fcCDupStep = 20,
    fcNlstStep = 21,
    fcAppeStep = 22,
    fcPortStep = 23,
    fcAborStep = 24,
    fcNoopStep = 25,
    fcSiteChmodStep = 26,
    fcMdtmStep = 27
};

using TFtpStepSet = uint32_t;
constexpr TFtpStepSet StepBit(TFtpCommandKind Step)
{
    return TFtpStepSet(1) << Step;
}

// Messages of the client's hidden window.
constexpr unsigned WM_FTPREQUESTDONE = WM_USER + 1; // wParam: request id, lParam: code << 16 | error
constexpr unsigned WM_FTPSENDDATA = WM_USER + 2;
constexpr unsigned WM_FTPABORTREQUEST = WM_USER + 3; // queued by RequestAbort from another thread

// StatusCode left by a request that timed out ("No reply from the server
// within N seconds.") or that the program's end dropped.
constexpr int FtpTimeoutCode = 1426;

class FtpException : public Exception
{
public:
    using Exception::Exception;
};

using TFtpDisplay = std::function<void(TObject* Sender, std::string& Msg)>;
using TFtpCommandEvent = std::function<void(TObject* Sender, std::string& Cmd)>;
using TFtpSessionEvent = std::function<void(TObject* Sender, uint16_t Error)>;
using TFtpRequestDone = std::function<void(TObject* Sender, TFtpRequest RqType, uint16_t Error)>;
using TFtpProgress = std::function<void(TObject* Sender, int64_t Count, bool& Abort)>;
using TFtpReadyToTransmit = std::function<void(TObject* Sender, bool& Cancel)>;
using TFtpBgException = std::function<void(TObject* Sender, std::exception& E, bool& CanClose)>;

class TCustomFtpConn : public TObject
{
public:
    TCustomFtpConn();
    ~TCustomFtpConn() override;
    TCustomFtpConn(const TCustomFtpConn&) = delete;
    TCustomFtpConn& operator=(const TCustomFtpConn&) = delete;

    // --- connection and login data ---
    std::string HostName;
    std::string Port = "ftp";
    std::string LocalAddr = "0.0.0.0";
    std::string UserName;
    std::string Password;
    std::string HostFileName; // argument of SIZE, MKD, RMD, DELE, RNFR, RETR, STOR, APPE, SITE CHMOD
    std::string HostDirName;  // argument of CWD
    // 'I' binary, 'A' ASCII; sent by TYPE. A file transfer (RETR, STOR, APPE)
    // converts line ends (LineEnds.h) only while a TYPE A that the server
    // accepted is in force on the connection; listings never do.
    char TypeChar = 'I';
    uint16_t ShareMode = 16; // sharing flags added to the open mode of local files
    // Offset in the local file (and, after REST 350, on the server) at which
    // the next transfer starts; back to 0 at the end of every request.
    int64_t ResumeAt = 0;
    // Seconds a request may hear nothing before it ends with FtpTimeoutCode;
    // 0 or less waits without limit.
    int Timeout = 0;

    // Local file of a transfer; also the new name of RNTO and the text of a
    // raw command. A non-empty name drops a stream given before.
    const std::string& LocalFileName() const { return FLocalFileName; }
    void SetLocalFileName(const std::string& Name);
    // A caller's stream for the next transfers (read or written, left open);
    // nullptr returns to LocalFileName.
    void SetLocalStream(TStream* Stream);
    void SetPassive(bool Value) { FPassive = Value; }
    bool Passive() const { return FPassive; }
    void SetBinary(bool Value) { TypeChar = Value ? 'I' : 'A'; }

    // --- state readable by callers ---
    TFtpState State() const { return FState; }
    bool Connected() const;
    int StatusCode = 0;       // code of the last reply (or local code) that was parsed
    int RequestResult = 0;    // 0 while the request succeeds, else the failing code
    std::string LastResponse; // the last reply line, without its line end
    std::string ErrorMessage; // the reply that failed the running request, else empty
    int64_t SizeResult = 0;   // number of the last SIZE reply
    std::string DirResult;    // quoted folder of the last CWD, MKD, PWD or CDUP reply
    std::string DnsResult;    // address found by the last name lookup
    // Bytes of the local side moved by the running (or last) transfer: read
    // from the local file by an upload, written to it by a download. A text
    // transfer moves more or fewer bytes over the data connection.
    int64_t ByteCount = 0;
    // The system's error number (errno) of the local file failure that ended
    // the last transfer (a file that cannot be created, opened, written or
    // read); 0 when no such failure ended it. Its text names the file and the
    // system's reason, without a reply code.
    int LocalErrno = 0;
    // The type of the TYPE the server last accepted on this connection; 0
    // before any.
    char TypeInForce() const { return FTypeInForce; }
    TFtpRequest RequestCode() const { return FRequestCode; }
    TFtpCommandKind FtpCommandKind() const { return FCommandKind; }
    // Serial of the request started last; inside OnRequestDone, DoneRequestId
    // is the serial of the request that has ended.
    uint32_t RequestId() const { return FRequestId; }
    uint32_t DoneRequestId() const { return FDoneRequestId; }
    TAsyncSocket* ControlSocket() const { return FControlSocket; }
    TAsyncSocket* DataSocket() const { return FDataSocket; }

    // --- single-command requests ---
    virtual void OpenAsync();
    virtual void UserAsync();
    virtual void PassAsync();
    virtual void CwdAsync();
    virtual void CDupAsync();
    virtual void PwdAsync();
    virtual void SizeAsync();
    virtual void MkdAsync();
    virtual void RmdAsync();
    virtual void DeleAsync();
    virtual void RenFromAsync();
    virtual void RenToAsync();
    virtual void SystAsync();
    virtual void QuitAsync();
    virtual void AborAsync();
    virtual void QuoteAsync();
    virtual void TypeSetAsync();
    virtual void TypeBinaryAsync();
    virtual void TypeAsciiAsync();
    // REST of ResumeAt (64-bit). A negative ResumeAt sends nothing and ends at
    // once with 0; a positive one is accepted only with 350, so a transfer is
    // never sent at an offset the server did not take.
    virtual void RestAsync();
    virtual void PortAsync();
    virtual void RetrAsync();
    virtual void ListAsync();
    virtual void NlstAsync();
    virtual void StorAsync();
    virtual void AppeAsync();
    // Sends Cmd as request RqType; OkResponses are the accepted reply codes
    // (none: any reply below 500 succeeds). Done, when given, runs instead of
    // ending the request. Refusals raise FtpException and start nothing.
    void ExecAsync(TFtpRequest RqType, const std::string& Cmd, const std::vector<int>& OkResponses,
                   std::function<void()> Done = nullptr);

    // --- high-level requests (one completion for the whole sequence) ---
    void HighLevelAsync(TFtpRequest RqType, TFtpStepSet Steps);
    virtual void ConnectAsync();
    virtual void GetAsync();
    virtual void ReceiveAsync();
    virtual void RestartReceiveAsync();
    virtual void RestartGetAsync();
    virtual void TransmitAsync();
    virtual void RestartTransmitAsync();
    virtual void PutAsync();
    virtual void RestartPutAsync();
    virtual void AppendAsync();
    virtual void PutAppendAsync();
    virtual void DirAsync();
    virtual void DirectoryAsync();
    virtual void LsAsync();
    virtual void ListFilesAsync();
    virtual void SystemAsync();
    virtual void FileSizeAsync();
    virtual void MkdirAsync();
    virtual void RmdirAsync();
    virtual void DeleteAsync();
    virtual void DoQuoteAsync();
    virtual void RenameFileAsync();
    virtual void RenameAsync();

    // Drops both connections at once (nothing is sent); a running request
    // ends with 426 "Operation aborted.". The client is ready afterwards.
    virtual void AbortAsync();
    // Thread-safe: asks the client's own thread to abort (see AbortAsync) and
    // wakes the throttle given to SetAbortThrottle from its wait.
    void RequestAbort();
    bool AbortRequested() const { return FAbortRequested.load(); }
    // The throttle that RequestAbort wakes (set on the client's thread; clear
    // it before the throttle goes away).
    void SetAbortThrottle(TSMThrottle* Throttle);

    // Fires OnError when assigned, else raises FtpException(Msg).
    void RaiseError(const std::string& Msg);

    // --- events (sender first; unassigned ones are skipped) ---
    TFtpDisplay OnDisplay;
    TFtpDisplay OnError;
    TFtpCommandEvent OnCommand;
    TNotifyEvent OnResponse;
    TFtpSessionEvent OnSessionConnected;
    TFtpSessionEvent OnSessionClosed;
    TNotifyEvent OnStateChange;
    TFtpRequestDone OnRequestDone;
    TFtpProgress OnProgress;
    TFtpReadyToTransmit OnReadyToTransmit;
    TFtpBgException OnBgException;

protected:
    // Bytes moved per read from the data connection and per block sent. Each
    // block costs a progress report and, when sending, a trip through the message
    // loop; 64 KiB blocks keep loopback transfers near the speed of the disk
    // (4096-byte reads and 1460-byte blocks held uploads to under half of it),
    // and still give a throttle a dozen reports a second at 1 MB/s. The data
    // socket queues whole blocks of this size too (see the constructor).
    static constexpr int DataReadSize = 65536;
    static constexpr int DataSendSize = 65536;
    // Blocks sent in a row (1 MiB), and the longest time spent on them,
    // before the message loop runs again.
    static constexpr int BlocksPerTrip = 16;
    static constexpr uint32_t TripMs = 20;
    // Most bytes an upload leaves unsent in the platform's buffer, beyond
    // what is in flight: one block (see LimitUnsentData).
    static constexpr int UnsentLimit = DataSendSize;
    // Texts of failures the client finds itself say what happened, without a
    // reply code that no server sent; the request's code (426, 500,
    // FtpTimeoutCode) is what callers decide by.
    static constexpr const char* AbortedText = "Operation aborted.";

    static std::string SocketFailureText(const std::string& Prefix, int Error);

    // A blocking caller waiting for the completion of request Id.
    struct TWaiterHook
    {
        uint32_t Id = 0;
        bool Done = false;
        int Error = 0;
        TWaiterHook* Next = nullptr;
    };

    virtual void DataSocketSessionAvailable(uint16_t Error);
    virtual void SendCommand(std::string Cmd);
    virtual void TriggerDisplay(const std::string& Msg);
    virtual void TriggerReadyToTransmit(bool& Cancel);
    // Fires OnError with a refusal (RaiseError's path when a handler is set).
    virtual void TriggerError(const std::string& Msg);
    // Fired before every read and block of a transfer; false aborts it.
    virtual bool TriggerProgress();
    // The end of a progress report: handles an abort asked for; false then.
    bool FinishProgress(bool Abort);
    virtual void TransferStatistics();
    virtual void WndProc(TMessage& Msg);
    virtual void HandleBackGroundException(std::exception& E);
    virtual void TriggerControlConnected(uint16_t Error);
    virtual void ControlSessionClosed(uint16_t Error);

    bool CheckReady();
    void SetState(TFtpState Value);
    void SetErrorMessage();
    // ExecAsync that records the command kind once the command is accepted.
    bool Exec(TFtpCommandKind Kind, TFtpRequest RqType, const std::string& Cmd,
              const std::vector<int>& OkResponses, std::function<void()> Done = nullptr);
    // Moves the time-out forward: the request heard something.
    void PushDeadline();
    // Ends a request that heard nothing for Timeout seconds.
    void CheckTimeout();
    // Drops both connections; a pending request ends with Code and Text.
    void AbortWith(int Code, const std::string& Text);
    // Fails the running request with a local reply text and ends it with Error.
    void FailRequest(int Code, const std::string& Text, int Error);
    void FailRequest(int Code, const std::string& Text) { FailRequest(Code, Text, Code); }
    // Ends the running request with Error (exactly once).
    void TriggerRequestDone(int Error);
    void AddWaiter(TWaiterHook& Waiter);
    void RemoveWaiter(TWaiterHook& Waiter);
    const QDeadlineTimer& WaitDeadline() const { return FWaitDeadline; }
    bool RequestPending() const { return !FRequestDoneFlag; }
    bool TransferStarted() const { return StartTick != 0; }

    uint32_t StartTick = 0;
    uint32_t EndTick = 0;

private:
    // control connection
    void ControlDnsLookupDone(uint16_t Error);
    void ControlSessionConnected(uint16_t Error);
    void ControlDataAvailable(uint16_t Error);
    void HandleReplyLine();
    void HandleBannerReply(int Code);
    bool SkipOwedReply(int Code);
    void NextExecAsync();
    void ParseResultData();
    bool IsAccepted(int Code) const;
    bool CheckCommandText(const std::string& Text);
    static bool IsUrgent(const std::string& Cmd);
    bool CanExec(const std::string& Cmd);
    void StartExec(TFtpRequest RqType, const std::string& Cmd, const std::vector<int>& OkResponses,
                   std::function<void()> Done);
    void StartRequest(TFtpRequest RqType);
    void EndRequest(int Error);

    // sequences
    void RunNextStep();
    void StartStep(TFtpCommandKind Step);
    bool SkipStep(TFtpCommandKind Step);

    // data connections
    void PrepareDataSocket();
    void StartReceive(TFtpCommandKind Kind, TFtpRequest RqType, const char* Command);
    void StartSend(TFtpCommandKind Kind, TFtpRequest RqType, bool Append);
    bool CheckTransferStart(const std::string& Command);
    void BeginTransfer(TFtpCommandKind Kind, TFtpRequest RqType, bool Sending);
    void StartLineEnds(TFtpCommandKind Kind, bool Sending);
    bool PositionGivenStream();
    bool CheckLocalTarget();
    bool OpenLocalForReceive();
    bool OpenLocalForSend();
    void FailLocal(const char* What, int Errno);
    bool ConnectPassive(int FailCode);
    void SendTransferCommand();
    void HookDataEvents();
    void DataConnected(uint16_t Error);
    void DataConnectionUp();
    void LimitUnsentData();
    void FirstTransferReply();
    void SecondTransferReply();
    void EndTransferWithReply();
    void FailTransfer(int Code, const std::string& Text);
    void TransferCheckComplete();
    void DataClosed(uint16_t Error);
    void DataReceive();
    int ReceiveBlock();
    void WriteLocal(const char* Data, int64_t Count);
    void FinishTextReceive();
    void KeepReceivedData();
    void DataDrop();
    void StartSendingWhenReady();
    void HandleSendDataMessage(const TMessage& Msg);
    void SendNextBlock(uint16_t Error);
    bool SendOneBlock(uint16_t Error);
    void DestroyLocalStream();
    void CloseDataSocket();

    // time-out
    void ArmTimer(int64_t Ms);
    void StopTimer();

    void HandleRequestDoneMessage(const TMessage& Msg);

    HWND FWindow{};
    TAsyncSocket* FControlSocket = nullptr;
    TAsyncSocket* FDataSocket = nullptr;
    TFtpState FState = ftpReady;
    TFtpRequest FRequestCode = frNone;
    TFtpCommandKind FCommandKind = fcNoKind;
    bool FHighLevelFlag = false;
    bool FRequestDoneFlag = true;
    bool FConnected = false;
    bool FPassive = false;
    std::string FLocalFileName;
    char FTypeSent = 0;    // the type of the TYPE command last sent
    char FTypeInForce = 0; // the type the server last accepted on this connection

    // reply reader
    TTelnetReader FTelnet;
    std::string FRcvBuf;
    int FMultiLineCode = 0;
    bool FCompletionDue = false; // the last command (or the greeting) has had no reply of 200 or more yet
    int FRepliesOwed = 0;        // completions still due to commands cut short by ABOR, STAT or QUIT
    std::function<void()> FNextHandler;
    std::function<void()> FDoneHandler;
    std::vector<int> FAcceptedCodes;
    std::string FPasvResponse;
    std::string FLastResponseSave;
    int FStatusCodeSave = -1;

    // sequences
    TFtpStepSet FStepSet = 0;
    int FLastResult = 0;
    std::function<void()> FNextRequest;
    int FRefusals = 0;
    std::string FLastRefusal;

    // transfers
    TStream* FLocalStream = nullptr;
    bool FStreamGiven = false;
    bool FLocalOpened = false; // the running download has tried to open its local file
    bool FSending = false;
    bool FAppendFlag = false;
    std::string FDataCommand;
    bool FTransferReplyDone = false;
    bool FDataClosed = false;
    int FDataCloseError = 0;
    bool FReplyReceived = false;
    bool FDataConnected = false;
    bool FSendStarted = false;
    bool FTransferBegun = false;
    bool FAcceptPending = false; // the server connected before the transfer began
    bool FEndOfFile = false;
    int FTransferFailure = 0; // a local failure that decides how the transfer ends
    std::string FTransferFailureText;
    // The failure is the server closing an upload's data connection early:
    // a failing reply of the server's, when it comes, tells why instead.
    bool FTransferCutByServer = false;
    std::vector<char> FDataBuffer;
    bool FTextData = false; // the running transfer converts line ends
    TLineEnds FLineEnds;
    std::vector<char> FTextBuffer; // the converted form of one block

    // requests and completions
    uint32_t FRequestId = 0;
    uint32_t FDoneRequestId = 0;
    uint32_t FEndedRequestId = 0;
    TWaiterHook* FWaiters = nullptr;

    // time-out
    QDeadlineTimer FWaitDeadline;
    uint32_t FDeadline = 0;
    bool FTimerArmed = false;

    // cross-thread abort
    std::atomic<bool> FAbortRequested{false};
    std::mutex FThrottleLock;
    TSMThrottle* FAbortThrottle = nullptr;
};

#include "KU_FtpThread.h"

#include "KU_LoginStyles.h"
#include "KU_Utilities.h"
#include "protocol/XferThrottle.h"
#include "protocol/uFtpClient.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <QCryptographicHash>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const AbortedReason = "Aborted.";

// The timer of a running transfer's held-back progress (on the worker's own window).
constexpr UINT_PTR ProgressTimerId = 1;

// Dates closer than this are one: a packed file date has steps of 2 s.
constexpr double SameDateSeconds = 2.0;

bool SameTime(TDateTime A, TDateTime B)
{
    return std::abs(A - B) * SecsPerDay < SameDateSeconds;
}

// The replies of a server that does not offer a command at all.
bool IsUnknownCommand(int Status)
{
    return Status == 500 || Status == 502 || Status == 504;
}

// What a server answers at the end of a transfer it completed; some answer
// 250 instead of 226.
bool IsTransferComplete(int Status)
{
    return Status == 226 || Status == 250;
}

using TLineParser = bool (*)(const std::string& Line, TFtpDirInfo& Info, std::size_t Padding);

// The entries of a listing that Parse takes (by default those that are safe
// to use); other lines are skipped.
std::vector<TFtpDirInfo> ParseListing(const std::string& Text, TLineParser Parse = ParseListingLine)
{
    std::vector<TFtpDirInfo> Entries;
    const std::size_t Padding = ListingNamePadding(Text);
    std::size_t Offset = 0;
    for (std::string_view Line; NextListingLine(Text, Offset, Line);) {
        TFtpDirInfo Info;
        if (Parse(std::string(Line), Info, Padding))
            Entries.push_back(std::move(Info));
    }
    return Entries;
}

bool EndsWith(const std::string& Text, const std::string& End)
{
    return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// The entry that a listing of the one path Path gives: its first entry, when
// that has the path's name. Some servers name it by the path asked for
// instead: then the single entry counts when its name is that path or ends
// in "/" and the path's name. Such a name is only compared, never used: the
// entry takes the plain name.
bool FindListedEntry(const std::string& Text, const std::string& Path, TFtpDirInfo& Info)
{
    const std::string Name = ExtractFileName(Path);
    const std::vector<TFtpDirInfo> Entries = ParseListing(Text);
    if (!Entries.empty()) {
        Info = Entries.front();
        return Info.Name == Name;
    }
    const std::vector<TFtpDirInfo> Listed = ParseListing(Text, ParseListingEntry);
    if (Name.empty() || Listed.size() != 1 ||
        (Listed[0].Name != Path && !EndsWith(Listed[0].Name, "/" + Name)))
        return false;
    Info = Listed[0];
    Info.Name = Name;
    return true;
}

// What identifies a folder's content: the same folder reached again through
// a link lists exactly the same entries.
std::string ListingFingerprint(const std::vector<TFtpDirInfo>& Entries)
{
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    for (const TFtpDirInfo& E : Entries) {
        const std::string Line =
            Format("%d%d|%lld|%.9f|", E.IsDir, E.IsLink, static_cast<long long>(E.Size), E.Date) + E.Name +
            "\n";
        Hash.addData(QByteArrayView(Line.data(), static_cast<qsizetype>(Line.size())));
    }
    return Hash.result().toStdString();
}

// The file's size when it can be opened for reading, else 0.
int64_t ReadableFileSize(const std::string& FileName)
{
    if (!FileExists(FileName))
        return 0;
    try {
        TFileStream Stream(FileName, fmOpenRead);
        return Stream.Size();
    } catch (std::exception&) {
        return 0;
    }
}

// A folder path for CWD: without its trailing "/", except the root.
std::string CwdPath(const std::string& Folder)
{
    return Folder.size() > 1 ? TrimTrailingChar(Folder, '/') : Folder;
}

std::string HidePassword(const std::string& Command)
{
    return MaskedCommand(Command);
}

// Local failures that stay until the user acts: a folder that is read-only,
// refuses us or is missing, a name that cannot be a file. Another attempt a
// few seconds later would fail the same way. A full disk (ENOSPC, EDQUOT)
// and input/output errors are not among them: space may be freed and a
// device may recover while the retry counts down, the partial file stays
// for the resume, and the item's retry count bounds the attempts.
bool IsLastingLocalError(int Errno)
{
    switch (Errno) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return true;
    default:
        return false;
    }
}

bool IsPlainName(const std::string& Name)
{
    return !Name.empty() && Name != "." && Name != ".." && Name.find('\0') == std::string::npos;
}

} // namespace

bool LocalPathOfRemote(const std::string& LocalRoot, const std::string& RemoteBase,
                       const std::string& RemotePath, std::string& LocalPath)
{
    LocalPath.clear();
    const std::string Base = IncludeTrailingChar(RemoteBase, '/');
    if (LocalRoot.empty() || RemotePath.compare(0, Base.size(), Base) != 0)
        return false;
    const std::string Rest = RemotePath.substr(Base.size());
    size_t Start = 0;
    while (Start < Rest.size()) {
        size_t End = Rest.find('/', Start);
        if (End == std::string::npos)
            End = Rest.size();
        if (!IsPlainName(Rest.substr(Start, End - Start)))
            return false;
        Start = End + 1;
    }
    LocalPath = IncludeTrailingChar(LocalRoot, '/') + Rest;
    return true;
}

// ---------------------------------------------------------------------------
// Notices
// ---------------------------------------------------------------------------

// The handler is looked up when the notice runs on the GUI thread and called
// through a copy, so a handler may delete the worker. The notice runs once,
// so a handler may take what it is given.
template <typename TEvent, typename... TArgs>
TThread::TThreadProcedure TThreadItem::NoticeOf(const TEvent& Event, TArgs... Args)
{
    return [this, &Event, ... Values = std::move(Args)]() mutable {
        const TEvent Handler = Event;
        if (Handler)
            Handler(this, Values...);
    };
}

template <typename TEvent, typename... TArgs> void TThreadItem::Notify(const TEvent& Event, TArgs... Args)
{
    if (Event)
        Queue(NoticeOf(Event, std::move(Args)...));
}

template <typename TEvent, typename... TArgs>
void TThreadItem::NotifyLater(const TEvent& Event, TArgs... Args)
{
    if (Event)
        QueueLater(NoticeOf(Event, std::move(Args)...));
}

// ---------------------------------------------------------------------------
// One run: everything that lives on the worker thread
// ---------------------------------------------------------------------------

class TThreadItemRun
{
public:
    explicit TThreadItemRun(TThreadItem& AWorker) : W(AWorker) {}
    ~TThreadItemRun();
    TThreadItemRun(const TThreadItemRun&) = delete;
    TThreadItemRun& operator=(const TThreadItemRun&) = delete;

    void Run();

private:
    enum class TEnding { Quit, Drop };
    struct TEnd
    {
        int32_t Result;
        TEnding How;
    };
    struct TWalkFolder
    {
        std::string Path; // ends with "/"
        int Depth = 0;
        bool IsLink = false;
        TDateTime Date = -1.0;
        int64_t Size = -1; // as a file: a link's listed size is its own, so none
    };
    // NotEntered: the CWD was refused on a connection still sound.
    enum class TListing { Listed, NotEntered, Failed };

    // client
    void MakeClient();
    void HookClient();
    void BeginJob();
    bool Done(bool Ok);
    void Status(const std::string& Text);
    // login
    bool Login();
    // ends
    TEnd Work();
    TEnd Failed();
    TEnd Aborted();
    TEnd FailWith(const std::string& Reason);
    void Finish(int32_t Result, bool Reusable);
    bool KeepsConnection(const TEnd& End) const;
    void CloseConnection(const TEnd& End);
    // files
    TEnd Upload();
    TEnd Download();
    int64_t StartOffset(int64_t Target);
    bool IsCutTransferOfSource() const;
    bool MayResumeOnto(int64_t Target) const;
    void NoteTargetBegun();
    bool LocalCopyIsWhole();
    TDateTime ExactRemoteTime();
    bool SetType(bool Binary);
    int64_t ProbeRemoteFile(bool SizeFirst);
    bool ListRemoteFile(TFtpDirInfo& Info);
    bool ListRemoteEntry(const std::string& Path, TFtpDirInfo& Info);
    int64_t AskSize();
    TEnd Transfer(bool Sending, int64_t Offset);
    bool RunTransfer(bool Sending, int64_t Offset);
    bool ResumeRefused(bool Sending, int64_t Offset) const;
    bool TransferIsWhole(bool Sending, int64_t Offset);
    int64_t SizeToMatch(int64_t Have);
    void DeleteRemoteSource();
    void TakeRemoteDate();
    void GiveLocalDate();
    bool StoredUnderItsName();
    TEnd StoredUnderAnotherName();
    void Progress(int64_t Count);
    void ProgressTick();
    void FlushProgress(int64_t Count);
    // folder walk
    TEnd Explore();
    TListing ListFolder(const TWalkFolder& Folder, std::vector<TFtpDirInfo>& Entries);
    bool IsAFile(TWalkFolder& Folder);
    bool IsLinkLoop(const std::string& Path, const std::string& Fingerprint) const;
    bool StillSound() const;
    bool ReportFolder(const std::string& Path);
    bool MakeLocalFolder(const std::string& Path);
    void RemoveEmptyMadeFolders();
    bool AddFile(const std::string& Path, int64_t Size, TDateTime Date);
    void FolderFailed(const std::string& Path);
    void FlushFound();
    TEnd WalkTooLarge(int Limit, const char* What, const std::string& Root);

    TThreadItem& W;
    std::unique_ptr<TFtpConn> Conn;
    std::unique_ptr<TSMThrottle> Throttle;
    TStringStream Listing;
    std::string LastResponse;
    int32_t LastStatus = 0;
    bool FinishSent = false;
    int64_t LocalSize = 0;
    int64_t RemoteSize = -1;
    TDateTime RemoteDate = -1.0;
    bool SizeListed = false;      // the download's size is the item's, from its listing, not asked
    bool DateListed = false;      // this run listed the remote file: RemoteDate is the server's now
    TDateTime ExactDate = -1.0;   // the remote file's time as MDTM told it, -1.0 not asked or not told
    bool MdtmRefused = false;     // the server of this connection does not offer MDTM
    TCutTransfer Source;          // the size and date of the source this run transfers
    bool TargetBegun = false;     // OnTargetBegun was sent for this run
    bool TransferSending = false; // the running transfer is an upload
    bool AlreadyComplete = false; // skipped: the local copy already is the whole file
    bool Final = false;           // failed in a way another attempt cannot mend
    char ConnType = 0;            // the TYPE the connection is in; 0 not known
    // How the server takes a file's time, as this connection learnt it.
    TModTimeCommand ModTime = TModTimeCommand::Unknown;
    int64_t Bytes = 0;
    double Seconds = 0;
    bool ProgressSent = false;
    int64_t TransferOffset = 0; // the resume offset of the running transfer
    uint32_t LastProgressTick = 0;
    int64_t LastProgressCount = -1;
    std::unordered_map<std::string, std::string> Fingerprints; // listed folder -> its fingerprint
    std::vector<TFoundEntry> Found;                            // files not yet handed over
    int FilesFound = 0;
    std::vector<std::string> MadeFolders; // local folders the walk made, in the order made
    HWND Wake = 0;                        // a window of this thread, for the answer to an offered connection
};

TThreadItemRun::~TThreadItemRun()
{
    {
        std::lock_guard<std::mutex> Guard(W.FConnLock);
        W.FConn = nullptr;
    }
    DeallocateHWnd(Wake);
    if (!Conn)
        return;
    Conn->SetAbortThrottle(nullptr);
    Conn->OnCommand = nullptr;
    Conn->OnResponse = nullptr;
    Conn->OnSessionClosed = nullptr;
    Conn->OnStateChange = nullptr;
    Conn->OnTransferProgress = nullptr;
    Conn.reset();
}

// One job after another on the same connection, for as long as the owner
// hands over jobs.
void TThreadItemRun::Run()
{
    try {
        MakeClient();
        for (;;) {
            BeginJob();
            const TEnd End = Work();
            // Offered before the result goes out, so the answer cannot come first.
            const bool Offer = W.OfferConnection(Wake, KeepsConnection(End));
            Finish(End.Result, Offer);
            if (!Offer || !W.WaitForNext()) {
                CloseConnection(End);
                break;
            }
        }
    } catch (std::exception& E) {
        LastResponse = std::string("! ") + E.what();
        Finish(trFailed, false);
    } catch (...) {
        LastResponse = "! Unexpected failure";
        Finish(trFailed, false);
    }
}

// Only a connection whose last run ended cleanly is offered again: never
// after a failure, a time-out or an abort.
bool TThreadItemRun::KeepsConnection(const TEnd& End) const
{
    const bool Clean = End.Result == trDownloaded || End.Result == trUploaded || End.Result == trExplored ||
                       End.Result == trSkipped;
    return Clean && W.KeepConnection && Conn->Connected() && !W.Stopping();
}

void TThreadItemRun::CloseConnection(const TEnd& End)
{
    if (End.How == TEnding::Drop || W.Stopping())
        Conn->Abort();
    else if (Conn->Connected())
        Conn->Quit();
}

// ---------------------------------------------------------------------------
// Client
// ---------------------------------------------------------------------------

void TThreadItemRun::MakeClient()
{
    Wake = AllocateHWnd([this](TMessage& Msg) {
        if (Msg.Msg == WM_TIMER && Msg.WParam == ProgressTimerId)
            ProgressTick();
    });
    Throttle = std::make_unique<TSMThrottle>();
    Throttle->Reset();
    Conn = std::make_unique<TFtpConn>();
    Conn->HostName = W.Host;
    Conn->Port = W.Port;
    Conn->UserName = W.User;
    Conn->Password = W.Password;
    Conn->SetPassive(W.Passive);
    Conn->MultiThreaded = true;
    Conn->SetAbortThrottle(Throttle.get());
    HookClient();
    std::lock_guard<std::mutex> Guard(W.FConnLock);
    W.FConn = Conn.get();
}

// What one run starts from; the connection and the login stay.
void TThreadItemRun::BeginJob()
{
    LastResponse.clear();
    LastStatus = 0;
    FinishSent = false;
    LocalSize = 0;
    RemoteSize = -1;
    RemoteDate = -1.0;
    SizeListed = false;
    DateListed = false;
    ExactDate = -1.0;
    Source = {};
    TargetBegun = false;
    AlreadyComplete = false;
    Final = false;
    Bytes = 0;
    Seconds = 0;
    ProgressSent = false;
    LastProgressCount = -1;
    Fingerprints.clear();
    Found.clear();
    FilesFound = 0;
    MadeFolders.clear();
    Conn->SetLocalFileName(W.LocalFile);
    Conn->HostFileName = W.RemoteFile;
    Conn->HostDirName = "/";
    Conn->Timeout = W.Timeout;
}

void TThreadItemRun::HookClient()
{
    Conn->OnCommand = [this](TObject*, std::string& Cmd) {
        W.NotifyLater(W.OnCommand, W.RunId, HidePassword(Cmd));
    };
    Conn->OnResponse = [this](TObject*) { W.NotifyLater(W.OnResponse, W.RunId, Conn->LastResponse); };
    Conn->OnSessionClosed = [this](TObject*, uint16_t) {
        W.Notify(W.OnAborted, W.RunId, Conn->ByteCount, Conn->ElapsedSeconds);
    };
    // Opening a connection clears an abort asked for before it; ask again.
    Conn->OnStateChange = [this](TObject*) {
        if (W.FAbortRequested.load() && !Conn->AbortRequested())
            Conn->RequestAbort();
    };
    Conn->OnTransferProgress = [this](TObject*, int64_t Count, bool&) { Progress(Count); };
}

// Keeps the outcome of a request; true when it succeeded and the worker has
// not been told to stop.
bool TThreadItemRun::Done(bool Ok)
{
    LastStatus = Conn->StatusCode;
    LastResponse = !Ok && !Conn->ErrorMessage.empty() ? Conn->ErrorMessage : Conn->LastResponse;
    return Ok && !W.Stopping();
}

void TThreadItemRun::Status(const std::string& Text)
{
    W.NotifyLater(W.OnResponse, W.RunId, Text);
}

// ---------------------------------------------------------------------------
// Login
// ---------------------------------------------------------------------------

// The styles beyond the known ones fail without connecting.
bool TThreadItemRun::Login()
{
    const int Style = W.ProxyType % 128;
    if (Style > ptCustomProxy) {
        LastResponse = Format("! Unknown login style %d", W.ProxyType);
        return false;
    }
    TLoginSequence Sequence(
        {Style, W.Host, W.Port, W.User, W.Password, W.ProxyHost, W.ProxyPort, W.ProxyUser, W.ProxyPassword});
    return BlockingLogin(*Conn, Sequence, [this](bool Ok) { return Done(Ok); });
}

// ---------------------------------------------------------------------------
// Work and its ends
// ---------------------------------------------------------------------------

TThreadItemRun::TEnd TThreadItemRun::Work()
{
    if (W.Command & (tcUpload | tcDownload))
        LocalSize = ReadableFileSize(W.LocalFile);
    if (W.Stopping())
        return Aborted();
    // A connection kept from the run before is logged in already; one the
    // server closed meanwhile is made again.
    if (!Conn->Connected()) {
        ConnType = 0;
        MdtmRefused = false;
        if (!Login()) {
            Final = IsPasswordRefusal(*Conn) && !W.Stopping();
            return Failed();
        }
    }
    W.NotifyLater(W.OnStarted, W.RunId);
    if (W.Command & tcUpload)
        return Upload();
    if (W.Command & tcDownload)
        return Download();
    if (W.Command & tcExplore)
        return Explore();
    return FailWith(Format("! Unknown command %d", W.Command));
}

// A request failed: the connection is dropped without QUIT.
TThreadItemRun::TEnd TThreadItemRun::Failed()
{
    if (W.Stopping())
        return Aborted();
    return {trFailed, TEnding::Drop};
}

TThreadItemRun::TEnd TThreadItemRun::Aborted()
{
    LastResponse = AbortedReason;
    LastStatus = 0;
    return {trFailed, TEnding::Drop};
}

// A failure of the worker's own, on a connection that is still sound.
TThreadItemRun::TEnd TThreadItemRun::FailWith(const std::string& Reason)
{
    LastResponse = Reason;
    LastStatus = 0;
    return {trFailed, TEnding::Quit};
}

void TThreadItemRun::Finish(int32_t Result, bool Reusable)
{
    if (FinishSent)
        return;
    FinishSent = true;
    TThreadItemResult R;
    R.RunId = W.RunId;
    R.ItemId = W.ItemId;
    R.Result = Result;
    R.LastResponse = LastResponse;
    R.LastStatus = LastStatus;
    R.BytesTransferred = Bytes;
    R.Seconds = Seconds;
    R.RemoteSize = RemoteSize;
    R.RemoteDate = RemoteDate;
    R.AlreadyComplete = AlreadyComplete;
    R.Final = Final;
    R.Reusable = Reusable;
    R.ModTimeCommand = ModTime;
    if (Reusable && W.HasJobBeyondNext())
        W.NotifyLater(W.OnFinished, R);
    else
        W.Notify(W.OnFinished, R);
}

// ---------------------------------------------------------------------------
// One file
// ---------------------------------------------------------------------------

TThreadItemRun::TEnd TThreadItemRun::Upload()
{
    Conn->HostFileName = W.RemoteFile;
    if (!SetType(W.Binary))
        return Failed();
    const int64_t Existing = ProbeRemoteFile(false);
    if (W.Stopping() || !Conn->Connected())
        return Failed();
    RemoteSize = Existing;
    TDateTime LocalDate = -1.0;
    Source = {LocalSize, FileAge(W.LocalFile, LocalDate) ? LocalDate : -1.0};
    const int64_t Offset = Existing >= 0 ? StartOffset(Existing) : 0;
    if (Offset < 0)
        return {trSkipped, TEnding::Drop};
    const TEnd End = Transfer(true, Offset);
    if (End.Result != trUploaded)
        return End;
    if (!StoredUnderItsName())
        return StoredUnderAnotherName();
    GiveLocalDate();
    return End;
}

// A byte 0xFF goes out doubled, as the control connection's Telnet rules
// want; a server that does not follow them takes both bytes and stores the
// file under another name, answering as for any upload. Only a listing of
// the name sent tells: its names travel on the data connection, byte for
// byte, and such a server lists the file it made under the other name.
bool TThreadItemRun::StoredUnderItsName()
{
    if (W.RemoteFile.find('\xFF') == std::string::npos)
        return true;
    TFtpDirInfo Info;
    if (ListRemoteEntry(W.RemoteFile, Info))
        return !Info.IsDir;
    // A listing refused, or empty, tells nothing: the server's word stands.
    return Listing.DataString().empty();
}

// The file the server made cannot be reached by its name either, so it
// stays; another attempt would do the same.
TThreadItemRun::TEnd TThreadItemRun::StoredUnderAnotherName()
{
    Final = true;
    return FailWith("! The server stored the file under another name: it takes the byte 0xFF of the "
                    "name as two bytes (it does not follow the Telnet rules of the control connection). "
                    "Rename the file without that byte to upload it there.");
}

TThreadItemRun::TEnd TThreadItemRun::Download()
{
    Conn->HostFileName = W.RemoteFile;
    RemoteSize = W.RemoteSize;
    RemoteDate = W.RemoteDate;
    if (!SetType(W.Binary))
        return Failed();
    // A binary file whose size and date the listing it was chosen in gave,
    // going to a local file that is new or empty, needs nothing more before
    // the RETR: there is nothing to skip or resume, and the size the copy is
    // checked against is known (should the file have changed since, the
    // check asks the server). With only the date known, SIZE tells the size
    // without a data connection. A text file is listed: SIZE counts the
    // server's form of it, and some servers refuse SIZE in ASCII mode.
    SizeListed = W.Binary && W.RemoteDate > 0 && W.RemoteSize >= 0 && LocalSize == 0;
    const int64_t Told = SizeListed ? -1 : ProbeRemoteFile(W.Binary && W.RemoteDate > 0);
    if (W.Stopping() || !Conn->Connected())
        return Failed();
    if (Told >= 0) {
        RemoteSize = Told;
        W.NotifyLater(W.OnRemoteSize, W.RunId, Told);
    }
    if (LocalSize > 0 && Told >= 0 && LocalCopyIsWhole()) {
        Status("! The local file has the server's size and exact time: already complete, skipped");
        AlreadyComplete = true;
        return {trSkipped, TEnding::Quit};
    }
    // The date the item knew may be older than the file: a resume checks
    // the record against the date the server lists now.
    Source = {RemoteSize, RemoteDate};
    TFtpDirInfo Info;
    if (LocalSize > 0 && !DateListed && MayResumeOnto(LocalSize) && ListRemoteFile(Info)) {
        RemoteSize = Info.Size;
        RemoteDate = Info.Date;
        Source = {RemoteSize, RemoteDate};
    }
    if (W.Stopping() || !Conn->Connected())
        return Failed();
    const int64_t Offset = LocalSize > 0 ? StartOffset(LocalSize) : 0;
    if (Offset < 0)
        return {trSkipped, TEnding::Drop};
    const TEnd End = Transfer(false, Offset);
    if (End.Result == trDownloaded)
        TakeRemoteDate();
    if (End.Result == trDownloaded && (W.Command & 8) != 0)
        DeleteRemoteSource();
    return End;
}

// The exact time when the server told it, so that a later check proves the
// copy whole; else the date the item knew, else the one the listing gave. A
// file whose date is unknown keeps the time it was written.
void TThreadItemRun::TakeRemoteDate()
{
    const TDateTime Date = ExactDate > 0 ? ExactDate : W.RemoteDate > 0 ? W.RemoteDate : RemoteDate;
    if (W.SetDate && Date > 0)
        SetFileTimes(W.LocalFile, Date, Date, Now());
}

// The stored file takes the local file's time where the server allows it,
// so the two copies compare as the same; the server's time of the upload
// would make the server's newer. What the server showed is kept for the next
// jobs on this connection, so one that can set no time is asked once.
void TThreadItemRun::GiveLocalDate()
{
    if (ModTime == TModTimeCommand::Unknown)
        ModTime = W.ModTimeCommand;
    struct stat Local = {};
    if (!W.SetRemoteDate || ModTime == TModTimeCommand::None || W.Stopping() ||
        ::stat(W.LocalFile.c_str(), &Local) != 0)
        return;
    Conn->HostFileName = W.RemoteFile;
    if (!Conn->SetModTime(Local.st_mtime, ModTime))
        Status("! The server did not take the file's time: " + Conn->LastResponse);
}

// Where a transfer starts when its target already holds Target bytes of the
// source this run transfers (Source), by the item's replace mode; -1 skips
// it. Only a binary target shorter than its source that is a cut transfer of
// that very source resumes. A text file's two forms differ in length (CR LF
// against LF), so no offset in one is known in the other; a target of the
// source's size may be another file of that size (a download the local copy
// proves whole is skipped before this); a larger one is no part of the
// source; a shorter one without the record may be an older, different file.
// Each goes again whole.
int64_t TThreadItemRun::StartOffset(int64_t Target)
{
    switch (W.ReplaceMode) {
    case rmOverwrite:
        return 0;
    case rmResume:
        if (MayResumeOnto(Target) && IsCutTransferOfSource())
            return Target;
        if (!W.Binary)
            Status("! A text (ASCII) file cannot resume: transferring the whole file");
        else if (Source.Size >= 0 && Target >= Source.Size)
            Status(Target == Source.Size
                       ? "! The target has the source's size, which does not prove it the same file: "
                         "transferring the whole file"
                       : "! The target is larger than the source: transferring the whole file again");
        else
            Status("! The target is not a cut transfer of this file: transferring the whole file");
        return 0;
    default:
        return -1;
    }
}

// A target of Target bytes could take the rest of the source: a binary one,
// in resume mode, with a record of a cut transfer, shorter than the source.
bool TThreadItemRun::MayResumeOnto(int64_t Target) const
{
    return W.Binary && W.ReplaceMode == rmResume && W.CutTransfer.Known() &&
           (Source.Size < 0 || Target < Source.Size);
}

// The record of the cut transfer is of the source as it is now: the same
// size, and the same date where both are known.
bool TThreadItemRun::IsCutTransferOfSource() const
{
    const TCutTransfer& Cut = W.CutTransfer;
    return Cut.Known() && Cut.Size == Source.Size &&
           (Cut.Date <= 0 || Source.Date <= 0 || SameTime(Cut.Date, Source.Date));
}

// The target holds data of this run's source from now on; the owner keeps
// that as the record a later resume needs.
void TThreadItemRun::NoteTargetBegun()
{
    if (TargetBegun || !Source.Known())
        return;
    TargetBegun = true;
    W.NotifyLater(W.OnTargetBegun, W.RunId, Source);
}

// Resuming a binary download whose local copy has the remote size: the copy
// is the whole file only when its time is the file's exact time, which the
// whole download that made it gave it. A listing cannot tell: it gives the
// minute at best, and a file changed within it keeps its listed date (and
// maybe its size). Without the exact time nothing is proved.
bool TThreadItemRun::LocalCopyIsWhole()
{
    if (!W.Binary || W.ReplaceMode != rmResume || LocalSize != RemoteSize)
        return false;
    TDateTime LocalDate = 0;
    const TDateTime Exact = ExactRemoteTime();
    return Exact > 0 && FileAge(W.LocalFile, LocalDate) && SameTime(LocalDate, Exact);
}

// The remote file's time to the second (MDTM), -1.0 when the server does not
// tell it. A server that does not know the command is not asked again on
// this connection.
TDateTime TThreadItemRun::ExactRemoteTime()
{
    if (MdtmRefused || W.Stopping() || !Conn->Connected())
        return -1.0;
    Conn->HostFileName = W.RemoteFile;
    const bool Told = Done(Conn->Mdtm());
    MdtmRefused = !Told && IsUnknownCommand(LastStatus);
    ExactDate = Told ? Conn->MdtmResult : -1.0;
    return ExactDate;
}

// A connection kept from the run before may be in that TYPE already.
bool TThreadItemRun::SetType(bool Binary)
{
    const char Wanted = Binary ? 'I' : 'A';
    if (ConnType == Wanted)
        return !W.Stopping();
    ConnType = 0;
    if (!Done(Binary ? Conn->TypeSetBinary() : Conn->TypeSetAscii()))
        return false;
    ConnType = Wanted;
    return true;
}

// The remote file's size from its listing line (which also gives its date),
// else from SIZE; with SizeFirst the other way round. -1 when neither tells
// it (the file is taken as absent).
int64_t TThreadItemRun::ProbeRemoteFile(bool SizeFirst)
{
    if (SizeFirst) {
        const int64_t Size = AskSize();
        if (Size >= 0 || W.Stopping() || !Conn->Connected())
            return Size;
    }
    TFtpDirInfo Info;
    if (ListRemoteFile(Info)) {
        RemoteDate = Info.Date;
        return Info.Size;
    }
    if (SizeFirst || W.Stopping() || !Conn->Connected())
        return -1;
    return AskSize();
}

// LIST of the remote file; true with its entry when the listing names it as
// a plain file with a size.
bool TThreadItemRun::ListRemoteFile(TFtpDirInfo& Info)
{
    if (!ListRemoteEntry(W.RemoteFile, Info) || Info.IsDir || Info.IsLink || Info.Size < 0)
        return false;
    DateListed = true;
    return true;
}

// LIST of Path alone; true with the entry the listing gives for it.
bool TThreadItemRun::ListRemoteEntry(const std::string& Path, TFtpDirInfo& Info)
{
    const std::string Local = Conn->LocalFileName();
    const std::string Host = std::exchange(Conn->HostFileName, Path);
    Listing.Clear();
    Conn->SetLocalStream(&Listing);
    const bool Listed = Done(Conn->Dir());
    Conn->SetLocalStream(nullptr);
    Conn->SetLocalFileName(Local);
    Conn->HostFileName = Host;
    return Listed && FindListedEntry(Listing.DataString(), Path, Info);
}

int64_t TThreadItemRun::AskSize()
{
    return Done(Conn->Size()) && Conn->SizeResult >= 0 ? Conn->SizeResult : -1;
}

TThreadItemRun::TEnd TThreadItemRun::Transfer(bool Sending, int64_t Offset)
{
    bool Ok = RunTransfer(Sending, Offset);
    if (!Ok && ResumeRefused(Sending, Offset)) {
        Status(Format("! The server refused to resume at %lld: transferring the whole file",
                      static_cast<long long>(Offset)));
        Offset = 0;
        Ok = RunTransfer(Sending, 0);
    }
    Bytes = Conn->ByteCount;
    Seconds = Conn->ElapsedSeconds;
    if (Bytes > 0) // also data that came after the last progress report
        NoteTargetBegun();
    FlushProgress(Offset + Bytes);
    if (!Ok) {
        Final = IsLastingLocalError(Conn->LocalErrno) && !W.Stopping();
        return Failed();
    }
    if (!IsTransferComplete(Conn->StatusCode))
        return FailWith("! Transfer not confirmed: " + Conn->LastResponse);
    if (!TransferIsWhole(Sending, Offset))
        return {trFailed, TEnding::Quit};
    return {Sending ? trUploaded : trDownloaded, TEnding::Quit};
}

bool TThreadItemRun::RunTransfer(bool Sending, int64_t Offset)
{
    Throttle->Reset();
    ProgressSent = false;
    LastProgressCount = -1;
    TransferOffset = Offset;
    TransferSending = Sending;
    Conn->ElapsedSeconds = 0;
    Conn->ResumeAt = Offset;
    SetTimer(Wake, ProgressTimerId, TThreadItem::ProgressIntervalMs);
    bool Ok;
    if (Sending)
        Ok = Offset > 0 ? Conn->RestartTransmit() : Conn->Transmit();
    else
        Ok = Offset > 0 ? Conn->RestartReceive() : Conn->Receive();
    KillTimer(Wake, ProgressTimerId);
    Done(Ok);
    return Ok;
}

// A resume the server would not do, on a connection still up: it refused
// the REST, or (for an upload) took the REST and then refused the STOR or
// APPE at once, before any data (servers that do not allow restarted
// uploads). The file then goes again from the start, once. A download whose
// RETR is refused is not started over: that would cut the partial file.
bool TThreadItemRun::ResumeRefused(bool Sending, int64_t Offset) const
{
    if (Offset <= 0 || !Conn->Connected() || W.Stopping() || Conn->LocalErrno != 0)
        return false;
    const TFtpCommandKind Step = Conn->FtpCommandKind();
    if (Step == fcRestStep)
        return true;
    const bool Refused = Conn->StatusCode >= 400 && Conn->StatusCode < 600 && Conn->ByteCount == 0;
    return Sending && Refused && (Step == fcStorStep || Step == fcAppeStep);
}

// The bytes must match the size wherever both are known: an upload sends the
// whole local file (the client counts the local file's bytes, also of a text
// file, whose form on the wire is longer); a binary download leaves a local
// file of the remote size. A text download is not measured: the server's
// size is that of its own form of the file.
bool TThreadItemRun::TransferIsWhole(bool Sending, int64_t Offset)
{
    const std::string Reply = Conn->LastResponse; // the transfer's, before any SIZE
    int64_t Have, Want;
    if (Sending) {
        Have = Offset + Bytes;
        Want = ReadableFileSize(W.LocalFile);
    } else {
        if (!W.Binary || RemoteSize < 0)
            return true;
        Have = std::max<int64_t>(0, GetFileSizeByName(W.LocalFile));
        Want = SizeToMatch(Have);
    }
    if (Have == Want)
        return true;
    const auto H = static_cast<long long>(Have), N = static_cast<long long>(Want);
    LastResponse =
        !Sending && Have > Want
            ? Format(
                  "! The file is longer than the server announced: %lld bytes arrived, %lld announced (%s)",
                  H, N, Reply.c_str())
            : Format("! Transfer incomplete: %lld of %lld bytes (%s)", H, N, Reply.c_str());
    return false;
}

// The size a download copy of Have bytes is measured against: RemoteSize, or,
// when that is the size the file's listing gave, unasked, and the copy
// differs from it, the size the server gives now: the file may have changed
// since it was listed.
int64_t TThreadItemRun::SizeToMatch(int64_t Have)
{
    if (Have == RemoteSize || !SizeListed || !Conn->Connected() || W.Stopping())
        return RemoteSize;
    const int64_t Told = AskSize();
    if (Told >= 0)
        RemoteSize = Told;
    return RemoteSize;
}

// A moved file goes from the server only after its whole copy has arrived,
// and never once the worker has been told to stop.
void TThreadItemRun::DeleteRemoteSource()
{
    if (W.Stopping())
        return;
    Conn->HostFileName = W.RemoteFile;
    if (!Conn->Dele())
        Status("! Could not delete " + W.RemoteFile + ": " + Conn->ErrorMessage);
}

void TThreadItemRun::Progress(int64_t Count)
{
    if (Conn->RequestCode() == frDir)
        return; // listings report no progress and are not throttled
    Bytes = Conn->ByteCount;
    // An upload reports progress only once the server took its STOR or APPE
    // (and so made or cut its file); a download once data has been written.
    if (TransferSending || Bytes > 0)
        NoteTargetBegun();
    Throttle->Throttle(Bytes, W.SpeedLimit(), false);
    const uint32_t Now = GetTickCount();
    if (ProgressSent && Now - LastProgressTick < static_cast<uint32_t>(TThreadItem::ProgressIntervalMs))
        return;
    ProgressSent = true;
    LastProgressTick = Now;
    LastProgressCount = Count;
    W.NotifyLater(W.OnProgress, W.RunId, Count, Bytes);
}

// What a notice held back by the interval would have shown goes out once
// the interval is over, also when no more data comes: a transfer that
// stalls after a burst shows the bytes that arrived. The client's count is
// read here, since a progress report comes before its block is taken.
void TThreadItemRun::ProgressTick()
{
    if (!ProgressSent || Conn->RequestCode() == frDir)
        return;
    Bytes = Conn->ByteCount;
    const int64_t Count = TransferOffset + Bytes;
    if (Count == LastProgressCount ||
        GetTickCount() - LastProgressTick < static_cast<uint32_t>(TThreadItem::ProgressIntervalMs))
        return;
    LastProgressTick = GetTickCount();
    LastProgressCount = Count;
    W.NotifyLater(W.OnProgress, W.RunId, Count, Bytes);
}

// The last count of a transfer, unless it was the last one reported.
void TThreadItemRun::FlushProgress(int64_t Count)
{
    if ((!ProgressSent && Bytes == 0) || Count == LastProgressCount)
        return;
    LastProgressCount = Count;
    W.NotifyLater(W.OnProgress, W.RunId, Count, Bytes);
}

// ---------------------------------------------------------------------------
// Folder walk
// ---------------------------------------------------------------------------

// Breadth-first. A folder is reported, and made locally, once listed. A link
// is entered like a folder; one that cannot be entered is a file, and one
// whose content repeats a folder above it is a loop and is not followed. So
// is a starting folder that cannot be entered and lists as a link or a file
// (a link to a file chosen in a list, where links show as folders). A
// sub-folder that cannot be entered or listed is reported on its own and the
// walk goes on, as long as the connection is sound.
TThreadItemRun::TEnd TThreadItemRun::Explore()
{
    Conn->HostFileName.clear();
    Conn->SetLocalFileName("");
    const std::string Root = IncludeTrailingChar(W.RemoteFile, '/');
    std::string RootLocal;
    if (!LocalPathOfRemote(W.LocalFile, W.RemoteDir, Root, RootLocal))
        return FailWith("! " + Root + " cannot be placed in " + W.LocalFile);
    Done(Conn->Pwd());
    SetType(false);
    std::deque<TWalkFolder> Folders{TWalkFolder{Root}};
    int FoldersFound = 1;
    while (!Folders.empty()) {
        if (W.Stopping())
            return Aborted();
        TWalkFolder Folder = std::move(Folders.front());
        Folders.pop_front();
        std::vector<TFtpDirInfo> Entries;
        const TListing Outcome = ListFolder(Folder, Entries);
        if (Outcome == TListing::NotEntered && IsAFile(Folder)) {
            if (!AddFile(CwdPath(Folder.Path), Folder.Size, Folder.Date))
                return WalkTooLarge(TThreadItem::MaxWalkFiles, "files", Root);
            continue;
        }
        if (Outcome != TListing::Listed) {
            if (Folder.Depth == 0 || !StillSound())
                return Failed();
            FolderFailed(Folder.Path);
            continue;
        }
        const std::string Fingerprint = ListingFingerprint(Entries);
        if (Folder.IsLink && IsLinkLoop(Folder.Path, Fingerprint)) {
            Status("! Link loop not followed: " + Folder.Path);
            continue;
        }
        Fingerprints[Folder.Path] = Fingerprint;
        if (!ReportFolder(Folder.Path))
            continue;
        for (const TFtpDirInfo& E : Entries) {
            if (!E.IsDir && !E.IsLink) {
                if (!AddFile(Folder.Path + E.Name, E.Size, E.Date))
                    return WalkTooLarge(TThreadItem::MaxWalkFiles, "files", Root);
                continue;
            }
            if (Folder.Depth >= TThreadItem::MaxWalkDepth)
                return WalkTooLarge(TThreadItem::MaxWalkDepth, "levels", Root);
            if (++FoldersFound > TThreadItem::MaxWalkFolders)
                return WalkTooLarge(TThreadItem::MaxWalkFolders, "folders", Root);
            Folders.push_back(TWalkFolder{Folder.Path + E.Name + "/", Folder.Depth + 1, E.IsLink, E.Date});
        }
        FlushFound();
    }
    FlushFound();
    return {trExplored, TEnding::Quit};
}

TThreadItemRun::TEnd TThreadItemRun::WalkTooLarge(int Limit, const char* What, const std::string& Root)
{
    FlushFound();
    RemoveEmptyMadeFolders();
    return FailWith(Format("! Folder walk stopped: more than %d %s below %s", Limit, What, Root.c_str()));
}

TThreadItemRun::TListing TThreadItemRun::ListFolder(const TWalkFolder& Folder,
                                                    std::vector<TFtpDirInfo>& Entries)
{
    Conn->HostDirName = CwdPath(Folder.Path);
    if (!Done(Conn->Cwd()))
        return StillSound() ? TListing::NotEntered : TListing::Failed;
    Listing.Clear();
    Conn->SetLocalStream(&Listing);
    const bool Listed = Done(Conn->Dir());
    Conn->SetLocalStream(nullptr);
    if (!Listed)
        return TListing::Failed;
    Entries = ParseListing(Listing.DataString());
    return TListing::Listed;
}

// A folder the server would not enter is a file when it is a link, or when
// it is the starting folder and lists as a link or a file; a link's listed
// size is its own, not the file's (Size -1). The refusal stays the reply
// when it is none.
bool TThreadItemRun::IsAFile(TWalkFolder& Folder)
{
    if (Folder.IsLink)
        return true;
    if (Folder.Depth > 0)
        return false;
    const std::string Refusal = LastResponse;
    const int32_t RefusalStatus = LastStatus;
    TFtpDirInfo Info;
    if (ListRemoteEntry(CwdPath(Folder.Path), Info) && (Info.IsLink || !Info.IsDir)) {
        Folder.Size = Info.IsLink ? -1 : Info.Size;
        Folder.Date = Info.Date;
        return true;
    }
    LastResponse = Refusal;
    LastStatus = RefusalStatus;
    return false;
}

bool TThreadItemRun::IsLinkLoop(const std::string& Path, const std::string& Fingerprint) const
{
    for (size_t Slash = Path.find('/'); Slash + 1 < Path.size(); Slash = Path.find('/', Slash + 1)) {
        const auto Found = Fingerprints.find(Path.substr(0, Slash + 1));
        if (Found != Fingerprints.end() && Found->second == Fingerprint)
            return true;
    }
    return false;
}

// A failed request left the connection fit for the next one: not dropped,
// not timed out (a late reply could still come), not stopped.
bool TThreadItemRun::StillSound() const
{
    return Conn->Connected() && !W.Stopping() && Conn->StatusCode != FtpTimeoutCode;
}

// Makes the local copy of a folder and reports it; false when the folder has
// no safe place inside the local target.
bool TThreadItemRun::ReportFolder(const std::string& Path)
{
    std::string Local;
    if (!LocalPathOfRemote(W.LocalFile, W.RemoteDir, Path, Local)) {
        Status("! Not placed locally: " + Path);
        return false;
    }
    if (!MakeLocalFolder(Local))
        Status("! Cannot create the local folder " + Local);
    W.Notify(W.OnFolderFound, W.RunId, Path, Local);
    return true;
}

// Makes a local folder with its missing parents, noting each one made here
// (parents first), so that a walk that stops can take back those still empty.
bool TThreadItemRun::MakeLocalFolder(const std::string& Path)
{
    std::vector<std::string> Missing;
    for (std::string Dir = ExcludeTrailingPathDelimiter(Path); Dir.size() > 1 && !DirectoryExists(Dir);
         Dir = ExtractFileDir(Dir))
        Missing.push_back(Dir);
    for (auto Dir = Missing.rbegin(); Dir != Missing.rend(); ++Dir)
        if (::mkdir(Dir->c_str(), 0777) == 0)
            MadeFolders.push_back(*Dir);
    return DirectoryExists(Path);
}

// The folders this walk made that are still empty go again, deepest first:
// rmdir takes nothing but an empty folder and never follows a link.
void TThreadItemRun::RemoveEmptyMadeFolders()
{
    int Removed = 0;
    for (auto Dir = MadeFolders.rbegin(); Dir != MadeFolders.rend(); ++Dir)
        Removed += ::rmdir(Dir->c_str()) == 0 ? 1 : 0;
    MadeFolders.clear();
    if (Removed > 0)
        Status(Format("! Removed the %d empty local folders the walk made", Removed));
}

// Keeps a file for the next batch; false beyond the walk's bound.
bool TThreadItemRun::AddFile(const std::string& Path, int64_t Size, TDateTime Date)
{
    std::string Local;
    if (!LocalPathOfRemote(W.LocalFile, W.RemoteDir, Path, Local)) {
        Status("! Not placed locally: " + Path);
        return true;
    }
    if (++FilesFound > TThreadItem::MaxWalkFiles)
        return false;
    Found.push_back(TFoundEntry{Path, std::move(Local), Size, Date, {}});
    if (Found.size() >= static_cast<size_t>(TThreadItem::FoundBatch))
        FlushFound();
    return true;
}

void TThreadItemRun::FolderFailed(const std::string& Path)
{
    FlushFound();
    Status("! Cannot enter " + Path + ": " + LastResponse);
    W.Notify(W.OnFolderFailed, W.RunId, Path, LastResponse);
}

void TThreadItemRun::FlushFound()
{
    if (Found.empty())
        return;
    W.Notify(W.OnFileFound, W.RunId, std::move(Found));
    Found.clear();
}

// ---------------------------------------------------------------------------
// TThreadItem
// ---------------------------------------------------------------------------

TThreadItem::TThreadItem() = default;

TThreadItem::~TThreadItem()
{
    if (Started() && !Finished()) {
        Abort();
        WaitFor();
    }
    RemoveQueuedEvents(this);
}

void TThreadItem::StartCommand(TThreadCommand ACommand)
{
    Command = ACommand;
    FNext = TNext::Running;
    Start();
}

void TThreadItem::StartUpload()
{
    StartCommand(tcUpload);
}

void TThreadItem::StartDownload()
{
    StartCommand(tcDownload);
}

void TThreadItem::StartMove()
{
    StartCommand(tcDownloadMove);
}

void TThreadItem::StartExplore()
{
    StartCommand(tcExplore);
}

void TThreadItem::SetJob(const TThreadJob& Job)
{
    ItemId = Job.ItemId;
    RunId = Job.RunId;
    Command = Job.Command;
    LocalFile = Job.LocalFile;
    RemoteFile = Job.RemoteFile;
    RemoteDir = Job.RemoteDir;
    ReplaceMode = Job.ReplaceMode;
    Binary = Job.Binary;
    RemoteSize = Job.RemoteSize;
    RemoteDate = Job.RemoteDate;
    Timeout = Job.Timeout;
    ResumeSupported = Job.ResumeSupported;
    SetDate = Job.SetDate;
    SetRemoteDate = Job.SetRemoteDate;
    ModTimeCommand = Job.ModTimeCommand;
    CutTransfer = Job.CutTransfer;
}

void TThreadItem::Abort()
{
    FAbortRequested.store(true);
    std::lock_guard<std::mutex> Guard(FConnLock);
    if (FConn)
        FConn->RequestAbort();
    if (FWake)
        PostMessage(FWake, WM_NULL, 0, 0);
}

bool TThreadItem::TakeNext(const TThreadJob& Job)
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    const bool Takes = FNext == TNext::Running || FNext == TNext::Waiting ||
                       (FNext == TNext::Job && FNextJobs.size() < MaxJobsAhead);
    if (!Takes || FAbortRequested.load())
        return false;
    FNextJobs.push_back(Job);
    if (FNext == TNext::Job)
        return true;
    FJobGivenWhile = FNext;
    FNext = TNext::Job;
    if (FJobGivenWhile == TNext::Waiting)
        PostMessage(FWake, WM_NULL, 0, 0);
    return true;
}

bool TThreadItem::Retract(int32_t RunId)
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    if (FNext != TNext::Job)
        return false;
    const auto Job =
        std::find_if(FNextJobs.begin(), FNextJobs.end(), [RunId](const TThreadJob& J) { return J.RunId == RunId; });
    if (Job == FNextJobs.end())
        return false;
    FNextJobs.erase(Job);
    if (FNextJobs.empty())
        FNext = FJobGivenWhile;
    return true;
}

void TThreadItem::Release()
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    if (FNext != TNext::Waiting)
        return;
    FNext = TNext::Release;
    PostMessage(FWake, WM_NULL, 0, 0);
}

bool TThreadItem::HasJobBeyondNext()
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    return FNext == TNext::Job && FNextJobs.size() > 1;
}

// A job handed over ahead stays; from now on it counts as an answer, so a
// Retract leaves the worker waiting for another.
bool TThreadItem::OfferConnection(HWND Wake, bool Keep)
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    if (!Keep || Stopping()) {
        FNext = TNext::Closed;
        FNextJobs.clear();
        return false;
    }
    if (FNext == TNext::Job)
        FJobGivenWhile = TNext::Waiting;
    else
        FNext = TNext::Waiting;
    FWake = Wake;
    return true;
}

// A job once taken is always run (and reported), even when an abort follows
// at once: the owner already counts it as started, or will when the result
// of the run before tells it that the worker went on.
bool TThreadItem::WaitForNext()
{
    const auto Answered = [this] {
        std::lock_guard<std::mutex> Guard(FConnLock);
        return FNext != TNext::Waiting || Stopping();
    };
    WaitUntil(Answered, static_cast<int64_t>(std::max(1, Timeout)) * 1000);
    std::lock_guard<std::mutex> Guard(FConnLock);
    const bool Take = FNext == TNext::Job;
    FWake = 0;
    if (!Take) {
        FNext = TNext::Closed;
        return false;
    }
    SetJob(FNextJobs.front());
    FNextJobs.pop_front();
    // Jobs left wait as handed over while this run works.
    FNext = FNextJobs.empty() ? TNext::Running : TNext::Job;
    FJobGivenWhile = TNext::Running;
    return true;
}

void TThreadItem::CloseJobs()
{
    std::lock_guard<std::mutex> Guard(FConnLock);
    FNext = TNext::Closed;
    FNextJobs.clear();
}

bool TThreadItem::Stopping() const
{
    return FAbortRequested.load() || Terminated();
}

void TThreadItem::TerminatedSet()
{
    Abort();
}

void TThreadItem::Execute()
{
    {
        TThreadItemRun Run(*this);
        Run.Run();
    }
    CloseJobs(); // also after a run that ended by an exception
    Notify(OnTerminated, RunId);
}

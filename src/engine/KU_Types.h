// Records and codes shared by the site store, the transfer queue, the transfer
// threads, the browsing session and the main window, and the stream that reads
// and writes the program's binary store files.
#pragma once

#include "rtl/Classes.h"
#include "rtl/DateUtils.h"

#include <cstdint>
#include <initializer_list>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TSaveFile;

class TThreadItem; // the running transfer worker of a queue item
class TListItem;   // a row of the queue view or of the uploaded/downloaded views

// Head of every site record and of every queue item.
struct TSiteTag
{
    int32_t Id = 0; // handed out by the site store at load; 0 for folders and foreign items
    bool IsFolder = false;
    int32_t Level = 0; // depth in the site tree, 0 directly under the root
    std::string Name;
    std::string Text2;

    bool operator==(const TSiteTag&) const = default;
};

// Login data of a site.
struct TSiteDetail
{
    std::string Host;
    int32_t Port = 0;
    std::string User;
    std::string Password; // empty for anonymous sites: the current e-mail is used when connecting
    std::string RemoteDir;
    std::string LocalDir;
    bool Anonymous = false;
    bool PromptPassword = false;
    bool Passive = false;
};

// A site's own firewall or proxy settings.
struct TSiteProxy
{
    int32_t UseOwnProxy = 0; // 1 = use the fields below, 0 = the options' firewall settings
    int32_t ProxyType = 0;   // TFtpProxyType
    std::string ProxyHost;
    int32_t ProxyPort = 0; // 0 or less reads as 21
    std::string ProxyUser;
    std::string ProxyPassword;
};

// One record of the site store: a site or a folder of sites.
struct TFtpSiteInfo
{
    TSiteTag Site;
    TSiteDetail Detail;
    int32_t UseOwnConnection = 0;
    int32_t ConnTimeout = 0;
    int32_t ConnRetry = 0;
    int32_t ConnDelay = 0;
    int32_t UseOwnTransfer = 0;
    int32_t TransTimeout = 0;
    int32_t TransRetry = 0;
    int32_t TransDelay = 0;
    TSiteProxy Proxy;
    // Statistics; the *Running and *StartTick fields live in memory only.
    int32_t UploadCount = 0;
    int64_t UploadBytes = 0; // the store keeps its low 32 bits
    int32_t UploadSpare = 0;
    double UploadSeconds = 0;
    int32_t UploadsRunning = 0;
    uint32_t UploadStartTick = 0;
    int64_t UploadBytesRunning = 0;
    int32_t DownloadCount = 0;
    int64_t DownloadBytes = 0; // the store keeps its low 32 bits
    int32_t DownloadSpare = 0;
    double DownloadSeconds = 0;
    int32_t DownloadsRunning = 0;
    uint32_t DownloadStartTick = 0;
    int64_t DownloadBytesRunning = 0;
    int32_t Connections = 0;
    int32_t Attempts = 0;
    double ConnectedTime = 0;
    TDateTime LastConnected = 0; // -1.0 never
};

// Replace mode of a transfer whose target exists. 2 is not used.
enum TReplaceMode : uint8_t { rmSkip = 0, rmOverwrite = 1, rmResume = 3 };

// Transfer type of the options.
enum TTransferType : int32_t { ttAuto = 0, ttAscii = 1, ttBinary = 2 };

// What a transfer thread does, bit-coded: 1 download, 2 upload, 4 explore, 8 delete the source.
enum TThreadCommand : int32_t { tcDownload = 1, tcUpload = 2, tcExplore = 4, tcDownloadMove = 9 };

// The result a transfer thread reports when it ends.
enum TTransferResult : int32_t {
    trDownloaded = 0,
    trUploaded = 1,
    trExplored = 2,
    trSkipped = 10,
    trIncomplete = 11,
    trFailed = 12
};

// State of a queue item. Loaders keep only the low byte of a stored value.
enum TItemState : int32_t {
    qsNew = 0,
    qsDownloading = 1,
    qsUploading = 2,
    qsDownloaded = 3,
    qsUploaded = 4,
    qsExploring = 5,
    qsExplored = 6,
    qsWaiting = 7,
    qsStopped = 8,
    qsAborted = 9,
    qsError = 10,
    qsRetryWait = 11
};

// Elements of TTransferFlags by their ordinal, as queue files store them.
enum TTransferFlag : uint8_t { tfDownload = 1, tfUpload = 2, tfMove = 3 };

// A set of TTransferFlag held in one byte with the element of ordinal n at bit
// value 1 << n (download 2, upload 4, move 8); the queue-done report uses the
// same bit values.
class TTransferFlags
{
public:
    constexpr TTransferFlags() = default;
    constexpr TTransferFlags(std::initializer_list<TTransferFlag> Elements)
    {
        for (TTransferFlag E : Elements)
            FBits |= Bit(E);
    }
    static constexpr TTransferFlags FromBits(uint8_t Bits)
    {
        TTransferFlags Result;
        Result.FBits = Bits & (Bit(tfDownload) | Bit(tfUpload) | Bit(tfMove));
        return Result;
    }
    constexpr uint8_t Bits() const { return FBits; }
    constexpr bool Contains(TTransferFlag E) const { return (FBits & Bit(E)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr void Include(TTransferFlag E) { FBits |= Bit(E); }
    constexpr void Exclude(TTransferFlag E) { FBits &= static_cast<uint8_t>(~Bit(E)); }
    constexpr bool operator==(const TTransferFlags&) const = default;

private:
    static constexpr uint8_t Bit(TTransferFlag E) { return static_cast<uint8_t>(1u << E); }
    uint8_t FBits = 0;
};

// Connection, proxy and file data of one transfer.
struct TFtpInfo
{
    std::string Host;
    std::string RemoteFile; // a remote folder to explore ends with "/"
    std::string RemoteDir;  // base folder of the selection the item came from
    std::string User;
    std::string Password;
    std::string Port; // decimal text
    int32_t ProxyType = 0;
    std::string ProxyHost;
    std::string ProxyPort; // decimal text
    std::string ProxyUser;
    std::string ProxyPassword;
    bool BypassProxy = false;
    std::string LocalFile;
    int64_t Size = 0;
    bool Passive = false;
    bool Binary = false;
    int64_t RemoteSize = 0;
    TDateTime FileDate = 0; // 0 or less when unknown
    bool ResumeSupported = false;
    uint8_t ReplaceMode = rmSkip; // TReplaceMode; other values transfer nothing
    bool IsFolder = false;
    bool IsUpload = false;
    bool Move = false;
};

// What a folder walk found for the queue: a file, or a sub-folder it could not
// enter (Path ends with "/", Failure says why). The entries join the queue as
// items of their own when the walk has ended; until then they are kept this
// small, since a walk may find a great many.
struct TFoundEntry
{
    std::string Path;      // remote
    std::string LocalPath; // where the local copy goes
    int64_t Size = -1;     // -1 unknown
    TDateTime Date = -1.0; // -1.0 unknown
    std::string Failure;   // a folder that could not be entered: the reply
};

// What a transfer that was cut had begun writing into its target: the size
// and date its source had then. A target shorter than its source is resumed
// only onto such a record of that same source; without one it may hold
// another file, and the whole file goes again. Queue files keep it in the
// item's spare fields (Size as an Int64, Date as a Double); the zeros older
// files hold there are no record.
struct TCutTransfer
{
    int64_t Size = 0;   // the source's size; 0 or less: no record
    TDateTime Date = 0; // the source's date; 0 or less: not known
    bool Known() const { return Size > 0; }
};

// One item of the transfer queue. The queue allocates and frees items; the
// record's references (Thread, ListItem) are not owned by it.
struct TItemInfo
{
    TSiteTag Site;
    TFtpInfo Info;
    TTransferFlags Flags;
    int32_t Progress = 0;
    int64_t BytesDone = 0;
    TItemState State = qsNew;
    int32_t ItemId = 0;
    int32_t Attempts = 0;
    int32_t TotalAttempts = 0;
    int32_t Spare1 = 0;
    TCutTransfer CutTransfer; // the transfer the target holds the start of; none when it holds no cut one
    double Seconds = 0;
    int32_t Spare4 = 0;
    TThreadItem* Thread = nullptr;
    TListItem* ListItem = nullptr;
    std::list<TFoundEntry> Children; // what exploring a remote folder found so far
    int32_t Retries = 0;             // 0 = without limit
    int32_t RetryCountdown = 0;
    int32_t Timeout = 0;
    std::string LastError;
    int64_t StartTick = 0;
    int64_t LastSecond = 0;
};

// Summary of a queue item handed to the main window by the queue's events.
struct TTMInfo
{
    TSiteTag Site;
    TTransferFlags Flags;
    int64_t Bytes = 0;
    std::string Text;              // local path (uploads) or remote path (downloads)
    int32_t Result = trDownloaded; // TTransferResult
};

// ------------------------------------------------------------ store files
//
// StoreFileFormat: every store file is little-endian without padding: the
// magic characters, a Word version, an Integer 0, [a mark,] an Integer record
// count, the records, and StoreEndMarker. A string is a Word length and that
// many bytes. A file is always written whole into a new file.

// Written little-endian, so a file holds the bytes 92 C3 17 5E.
constexpr uint32_t StoreEndMarker = 0x5E17C392;

// Longest string a store file can hold; longer texts are cut to it (at a
// character boundary) rather than having their length wrap.
constexpr size_t MaxStoreStringLength = 65535;

// The stream of the store files, with typed little-endian helpers.
//
// Mode fmCreate writes a new version of the file: the bytes go to a temporary
// file beside it, each write checked, and Commit puts it in place of the old
// file. A stream freed without Commit (a writer that raised) leaves the old
// file as it was. Any other Mode opens the existing file with that open mode.
// A stream made without a file name writes into memory only (Data), for a
// store that is written elsewhere, e.g. by a worker thread.
//
// Fields are gathered in memory and reach the file in large blocks, and reads
// are served from a block read ahead: a store of hundreds of thousands of
// records costs a few system calls, not several per field.
//
// The helpers use the plain Read and Write and raise nothing: a read past the
// end of the file gives zero and sets ReadPastEnd, which readers test after
// each record, so a truncated file or a count larger than the records present
// ends the reading instead of producing records from nothing.
class TMyFileStream : public THandleStream
{
public:
    // Raises EFCreateError "Cannot create file %s" or EFOpenError "Cannot open file %s".
    TMyFileStream(const std::string& FileName, uint16_t Mode);
    TMyFileStream(); // writes into memory
    ~TMyFileStream() override;
    TMyFileStream(const TMyFileStream&) = delete;
    TMyFileStream& operator=(const TMyFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    int64_t Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

    // Ends a write in fmCreate mode: the file written replaces the old one.
    // A failed write or a failed replacement raises EWriteError with the
    // reason, and the old file stays whole.
    void Commit();
    // What a stream made without a file name holds; taken, it is empty.
    std::string TakeData();
    // Room for that many bytes at once: a big store grows without copies.
    void ReserveData(size_t Size);

    const std::string& FileName() const { return FFileName; }
    // A read so far got fewer bytes than it asked for.
    bool ReadPastEnd() const { return FReadPastEnd; }

    void WriteMagic(std::string_view Magic); // the raw characters, no length
    void WriteByte(uint8_t Value);
    void WriteBoolean(bool Value); // a Byte 0 or 1
    void WriteWord(uint16_t Value);
    void WriteInteger(int32_t Value);
    void WriteCardinal(uint32_t Value);
    void WriteInt64(int64_t Value);
    void WriteDouble(double Value);
    void WriteString(const std::string& Text);

    // Reads as many bytes as the magic has; true when they are the magic.
    bool ReadMagic(std::string_view Magic);
    // Reads four bytes: true when no read went past the end so far and they
    // are StoreEndMarker.
    bool ReadEndMarker();
    // Nothing is left to read.
    bool AtEnd();
    uint8_t ReadByte();
    bool ReadBoolean(); // any non-zero Byte is true
    uint16_t ReadWord();
    int32_t ReadInteger();
    uint32_t ReadCardinal();
    int64_t ReadInt64();
    double ReadDouble();
    // A text that is not valid UTF-8 was written on Windows and is converted
    // from Windows-1252.
    std::string ReadString();

private:
    template <typename T> void WriteLE(T Value);
    template <typename T> T ReadLE();
    void FlushOutput();
    bool FillInput();

    std::string FFileName;
    std::unique_ptr<TSaveFile> FSaveFile; // fmCreate only
    std::string FOut;                     // written, not yet in the file
    std::string FIn;                      // read ahead from the file
    size_t FInPos = 0;                    // the next byte of FIn to hand out
    bool FReadPastEnd = false;
};

// The store file as messages name it: the full path, since the stores are
// opened by bare names in the data folder.
std::string StoreFilePath(const std::string& FileName);
// A store that could not be read whole: the reader's own Text, the file and,
// for a file that is there, the copy kept before anything is saved over it.
std::string DamagedStoreMessage(const std::string& Text, const std::string& FileName);
// A store of a version above the one this program writes: it is left as it
// is, and nothing of the run is saved into it.
std::string NewerStoreMessage(const std::string& FileName);
// A folder stands where the store belongs: no save can replace it.
std::string FolderAtStoreMessage(const std::string& FileName);

// A store file that could not be read whole is about to be replaced: its
// bytes are copied to FileName + ".bad" first (nothing to do when the file is
// gone). False, with Error, when the copy cannot be made; the caller must
// then not replace the file.
bool KeepDamagedCopy(const std::string& FileName, std::string& Error);

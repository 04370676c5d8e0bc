// The queue file: "QVD", the version, 0, "QUEUE", the item count, the items
// and the end marker. Versions from 257 on are read; 264 is written (the
// image of the queue, KU_FtpQueueImage). A file is read into a load of its
// own, on any thread; KU_FtpQueueLoad puts it in place.
#include "KU_FtpQueue.h"

#include "KU_Utilities.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "rtl/TextCodec.h"
#include "uCrypt.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const char* const QueueFileErrorText = "Error opening queue data file!";
const char* const QueueBusyText = "The queue cannot be loaded while transfers are running.";

std::string Decipher(const std::string& Letters)
{
    return StoredStringToUtf8(DecryptText(QueueCipherKey, Letters));
}

void IncludeOrdinal(TTransferFlags& Flags, uint8_t Ordinal)
{
    if (Ordinal >= tfDownload && Ordinal <= tfMove)
        Flags.Include(static_cast<TTransferFlag>(Ordinal));
}

// Before version 264 the set was one byte: the ordinal of its one element.
TTransferFlags ReadFlags(TMyFileStream& Stream, uint16_t Version)
{
    TTransferFlags Flags;
    const int Count = Version >= 264 ? Stream.ReadByte() : 1;
    for (int i = 0; i < Count; ++i)
        IncludeOrdinal(Flags, Stream.ReadByte());
    return Flags;
}

// Sizes were 32-bit before version 260, taken as unsigned.
int64_t ReadSize(TMyFileStream& Stream, uint16_t Version)
{
    return Version >= 260 ? Stream.ReadInt64() : static_cast<int64_t>(Stream.ReadCardinal());
}

} // namespace

// Kept even while a queue file is put in place: an image of the queue being
// made hears of every change, those of the items it has written included.
void TThreadManager::StoreChanged(TQueueChange Change, int Index)
{
    ImagesChanged(Change, Index);
    if (OnStoreChange)
        OnStoreChange(this);
}

void TThreadManager::ImagesChanged(TQueueChange Change, int Index)
{
    FImage.Changed(Change, Index);
    FCopyImage.Changed(Change, Index);
}

// Saved where the user asked, a file of a newer version becomes this one's.
int TThreadManager::SaveQueue(const std::string& FileName)
{
    KeepDamagedQueueFile(FileName);
    TMyFileStream Stream(FileName, fmCreate);
    FImage.Write(Stream, FQueue);
    Stream.Commit();
    QueueFileSaved(FileName);
    return 0;
}

void TThreadManager::QueueFileSaved(const std::string& FileName)
{
    FNewerFiles.erase(FileName);
}

bool TThreadManager::IsNewerFile(const std::string& FileName) const
{
    return FNewerFiles.contains(FileName);
}

std::string TThreadManager::QueueFileData(const std::string& FileName)
{
    std::string Data;
    bool Stale = false;
    QueueFileData(FileName, Data, TQueueFileImage::TDeadline::max(), Stale);
    return Data;
}

bool TThreadManager::QueueFileData(const std::string& FileName, std::string& Data,
                                   TQueueFileImage::TDeadline Until, bool& Stale)
{
    const bool Exact = Until == TQueueFileImage::TDeadline::max();
    if (!MakeImage(FImage, FileName, Data, Until, Exact))
        return false;
    Stale = FImage.Stale();
    return true;
}

bool TThreadManager::QueueFileCopy(const std::string& FileName, std::string& Data,
                                   TQueueFileImage::TDeadline Until)
{
    return MakeImage(FCopyImage, FileName, Data, Until, true);
}

void TThreadManager::DropQueueFileCopy()
{
    FCopyImage = TQueueFileImage();
}

// The damaged file is kept once the image is whole, just before the image is
// handed over: the file it is kept from is the one about to be replaced.
bool TThreadManager::MakeImage(TQueueFileImage& Image, const std::string& FileName, std::string& Data,
                               TQueueFileImage::TDeadline Until, bool Exact)
{
    if (!Image.Make(FQueue, Until, Exact))
        return false;
    KeepDamagedQueueFile(FileName);
    Data = Image.Take();
    return true;
}

// A queue file that could not be read whole is kept before anything is
// written over it: the user may get back what the load could not read.
void TThreadManager::KeepDamagedQueueFile(const std::string& FileName)
{
    if (!FDamagedFiles.contains(FileName))
        return;
    std::string Error;
    if (!KeepDamagedCopy(FileName, Error))
        throw EWriteError(
            Format("Cannot keep a copy of the damaged file %s: %s", FileName.c_str(), Error.c_str()));
    FDamagedFiles.erase(FileName);
}

void TThreadManager::ReadItem(TMyFileStream& Stream, uint16_t Version, TItemInfo& Item)
{
    TFtpInfo& I = Item.Info;
    if (Version >= 259) {
        Item.Site.Id = Stream.ReadInteger();
        Item.Site.Level = Stream.ReadInteger();
        Item.Site.Name = Stream.ReadString();
    } else
        Item.Site.Level = -1;
    I.Host = Stream.ReadString();
    I.RemoteFile = Stream.ReadString();
    if (Version >= 258)
        I.RemoteDir = Stream.ReadString();
    I.User = Stream.ReadString();
    I.Password = Decipher(Stream.ReadString());
    I.Port = Stream.ReadString();
    I.ProxyHost = Stream.ReadString();
    I.ProxyPort = Stream.ReadString();
    I.ProxyUser = Stream.ReadString();
    I.ProxyPassword = Decipher(Stream.ReadString());
    I.LocalFile = Stream.ReadString();
    I.Size = ReadSize(Stream, Version);
    I.Passive = Stream.ReadBoolean();
    I.Binary = Stream.ReadBoolean();
    I.RemoteSize = ReadSize(Stream, Version);
    I.FileDate = Version >= 261 ? Stream.ReadDouble() : 0;
    I.ResumeSupported = Stream.ReadBoolean();
    I.ReplaceMode = Stream.ReadByte();
    Item.Flags = ReadFlags(Stream, Version);
    Item.Progress = Stream.ReadInteger();
    Item.State = static_cast<TItemState>(Stream.ReadInteger() & 0xFF);
    Item.ItemId = Stream.ReadInteger();
    Item.Attempts = Stream.ReadInteger();
    Item.TotalAttempts = Stream.ReadInteger();
    Item.Spare1 = Stream.ReadInteger();
    Item.CutTransfer.Size = Stream.ReadInt64(); // the spare fields of older files: zeros, no record
    Item.CutTransfer.Date = Stream.ReadDouble();
    Item.Seconds = Version >= 259 ? Stream.ReadDouble() : Stream.ReadInteger();
    Item.Spare4 = Stream.ReadInteger();
    I.ProxyType = Version >= 262 ? Stream.ReadInteger() : 0;
    I.BypassProxy = Version >= 263 && Stream.ReadBoolean();
}

// Reads the file into Load. HeadRead tells whether its items may replace a
// queue: a file past its magic and queue mark, and of a newer version only
// when read whole.
std::unique_ptr<TQueueFileLoad> TThreadManager::ReadQueueFile(const std::string& FileName,
                                                              TQueueFileReading* Watch)
{
    auto Load = std::make_unique<TQueueFileLoad>();
    Load->FileName = FileName;
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        Load->Result = ReadItems(Stream, *Load, Watch);
    } catch (std::exception&) {
        Load->Result = QueueFileError;
    }
    return Load;
}

// A file of a newer version is read with the fields this version knows,
// which is sound only when its items end where those fields do: then the
// end marker follows them; otherwise nothing of it is kept. A cut record, or
// a count beyond the records, ends the reading.
int TThreadManager::ReadItems(TMyFileStream& Stream, TQueueFileLoad& Load, TQueueFileReading* Watch)
{
    if (!Stream.ReadMagic(QueueFileMagic))
        return QueueFileDamaged;
    const uint16_t Version = Stream.ReadWord();
    Stream.ReadInteger();
    if (!Stream.ReadMagic(QueueFileMark))
        return QueueFileDamaged;
    Load.Newer = Version > QueueFileVersion;
    Load.HeadRead = !Load.Newer;
    const int32_t Count = Stream.ReadInteger();
    if (Watch)
        Watch->Count = Count;
    bool Whole = true;
    for (int32_t i = 0; i < Count && Whole; ++i) {
        if (Watch && Watch->Stop)
            return QueueLoadStopped;
        auto Item = std::make_unique<TItemInfo>();
        ReadItem(Stream, Version, *Item);
        Whole = !Stream.ReadPastEnd();
        if (Whole)
            PrepareLoaded(Load, std::move(Item));
        if (Watch)
            Watch->Read = i + 1;
    }
    Whole = Whole && Stream.ReadEndMarker();
    Load.HeadRead = Load.HeadRead || Whole;
    if (Load.Newer)
        return Whole ? QueueLoaded : QueueFileNewer;
    return Whole ? QueueLoaded : QueueFileDamaged;
}

// What the queue and its view keep of a loaded item, made with it: its id
// (ids start again from 0), its state and row, its place in the look-ups.
void TThreadManager::PrepareLoaded(TQueueFileLoad& Load, std::unique_ptr<TItemInfo> Item)
{
    TItemInfo* Loaded = Item.get();
    Loaded->ItemId = static_cast<int32_t>(Load.Items.size());
    Loaded->Attempts = 0;
    const bool Upload = Loaded->Flags.Contains(tfUpload);
    const std::string& Path = Upload ? Loaded->Info.LocalFile : Loaded->Info.RemoteFile;
    Loaded->Info.IsFolder =
        (Upload || Loaded->Flags.Contains(tfDownload)) && !Path.empty() && Path.back() == '/';
    Loaded->Info.IsUpload = Upload;
    Loaded->Info.Move = Loaded->Flags.Contains(tfMove);
    const std::string Status = LoadedItemState(*Loaded);
    std::unique_ptr<TListItem> Row = QueueRowOf(Loaded);
    Row->SubItems[qcStatus - 1] = Status;
    Row->Gauge->Position = std::clamp(Loaded->Progress, 0, 100);
    Loaded->ListItem = Row.get();
    Load.Rows.Add(std::move(Row));
    Load.Queue.Add(Loaded);
    if (Loaded->Info.Move || Loaded->CutTransfer.Known())
        Load.Marked.push_back(Loaded);
    Load.ByTransfer.emplace(TransferHash(Loaded->Info), Loaded);
    Load.Items.push_back(std::move(Item));
}

bool TThreadManager::BeginLoad()
{
    if (!FRuns.empty()) {
        MessageDlg(QueueBusyText, mtError, MB_OK);
        return false;
    }
    FLoadHeld = true;
    FLoadFirstId = NextItemId;
    FProcessAfterLoad = false;
    return true;
}

// A file rejected at its head, or whose read was stopped, changes nothing;
// a stopped read is not told.
int TThreadManager::PutLoad(TQueueFileLoad& Load, bool WholeOnly)
{
    if (Load.Fits(WholeOnly))
        PlaceLoaded(Load);
    else
        RetireLoad(Load);
    if (Load.Result != QueueLoadStopped)
        TellLoadFailure(Load);
    return Load.Result;
}

// A file of a newer version is remembered (never saved into) and told; a
// damaged one is kept as ".bad" before anything is written over it.
void TThreadManager::TellLoadFailure(const TQueueFileLoad& Load)
{
    FNewerFiles.erase(Load.FileName);
    if (Load.Newer) {
        FNewerFiles.insert(Load.FileName);
        MessageDlg(NewerStoreMessage(Load.FileName), mtWarning, MB_OK);
    } else if (Load.Result != QueueLoaded) {
        FDamagedFiles.insert(Load.FileName);
        MessageDlg(DamagedStoreMessage(QueueFileErrorText, Load.FileName), mtError, MB_OK);
    }
}

int TThreadManager::LoadQueue(const std::string& FileName)
{
    if (!BeginLoad())
        return QueueLoadRefused;
    const std::unique_ptr<TQueueFileLoad> Load = ReadQueueFile(FileName);
    const int Result = PutLoad(*Load, false);
    EndLoad();
    return Result;
}

// Items saved while running, waiting, paused or in the middle of a folder
// walk load as stopped, so that Process starts them again; failed ones load as
// failed; the status text to show.
std::string TThreadManager::LoadedItemState(TItemInfo& Item)
{
    switch (Item.State) {
    case qsDownloading:
    case qsUploading:
    case qsExploring:
    case qsExplored:
    case qsWaiting:
    case qsStopped:
    case qsAborted:
        Item.State = qsStopped;
        return "Stopped.";
    case qsDownloaded:
    case qsUploaded:
        return "Done.";
    case qsError:
    case qsRetryWait:
        Item.State = qsError;
        return "Error.";
    case qsNew:
        return " ";
    default:
        Item.State = qsNew;
        return " ";
    }
}

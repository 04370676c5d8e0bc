// The queue file: "QVD", the version, 0, "QUEUE", the item count, the items
// and the end marker. Versions from 257 on are read; 264 is written (the
// image of the queue, KU_FtpQueueImage).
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

// Kept even while a load fills the queue: an image of the queue being made
// must begin again after a change of the items it has written.
void TThreadManager::StoreChanged(int From)
{
    FStoreChangedFrom = std::min(FStoreChangedFrom, From);
    if (!FLoading && OnStoreChange)
        OnStoreChange(this);
}

// Saved where the user asked, a file of a newer version becomes this one's.
int TThreadManager::SaveQueue(const std::string& FileName)
{
    KeepDamagedQueueFile(FileName);
    TMyFileStream Stream(FileName, fmCreate);
    FImage.Write(Stream, FQueue);
    Stream.Commit();
    FNewerFiles.erase(FileName);
    return 0;
}

bool TThreadManager::IsNewerFile(const std::string& FileName) const
{
    return FNewerFiles.contains(FileName);
}

std::string TThreadManager::QueueFileData(const std::string& FileName)
{
    std::string Data;
    QueueFileData(FileName, Data, TQueueFileImage::TDeadline::max());
    return Data;
}

// The damaged file is kept once the image is whole, just before the image is
// handed over: the file it is kept from is the one about to be replaced.
bool TThreadManager::QueueFileData(const std::string& FileName, std::string& Data,
                                   TQueueFileImage::TDeadline Until)
{
    const int ChangedFrom = std::exchange(FStoreChangedFrom, TQueueFileImage::NothingChanged);
    if (!FImage.Make(FQueue, ChangedFrom, Until))
        return false;
    KeepDamagedQueueFile(FileName);
    Data = FImage.Take();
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

void TThreadManager::ReadItem(TMyFileStream& Stream, uint16_t Version, TItemInfo& Item) const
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

// Reads the file into Items. HeadRead tells whether the file got past its
// magic and queue mark; only then does it replace the queue. A file of a
// newer version is read with the fields this version knows, which is sound
// only when its items end where those fields do: then the end marker
// follows them; otherwise nothing of it is kept.
int TThreadManager::ReadQueueFile(const std::string& FileName, std::vector<std::unique_ptr<TItemInfo>>& Items,
                                  bool& HeadRead, bool& Newer) const
{
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        if (!Stream.ReadMagic(QueueFileMagic))
            return QueueFileDamaged;
        const uint16_t Version = Stream.ReadWord();
        Stream.ReadInteger();
        if (!Stream.ReadMagic(QueueFileMark))
            return QueueFileDamaged;
        Newer = Version > QueueFileVersion;
        const bool Whole = ReadItems(Stream, Version, Items);
        HeadRead = !Newer || Whole;
        if (Newer)
            return Whole ? QueueLoaded : QueueFileNewer;
        return Whole ? QueueLoaded : QueueFileDamaged;
    } catch (std::exception&) {
        return QueueFileError;
    }
}

// The count and the items; true when the end marker follows them. A cut
// record, or a count beyond the records, ends the reading.
bool TThreadManager::ReadItems(TMyFileStream& Stream, uint16_t Version,
                               std::vector<std::unique_ptr<TItemInfo>>& Items) const
{
    const int32_t Count = Stream.ReadInteger();
    for (int32_t i = 0; i < Count; ++i) {
        auto Item = std::make_unique<TItemInfo>();
        ReadItem(Stream, Version, *Item);
        if (Stream.ReadPastEnd())
            return false;
        Items.push_back(std::move(Item));
    }
    return Stream.ReadEndMarker();
}

int TThreadManager::LoadQueue(const std::string& FileName)
{
    if (!FRuns.empty()) {
        MessageDlg(QueueBusyText, mtError, MB_OK);
        return QueueLoadRefused;
    }
    std::vector<std::unique_ptr<TItemInfo>> Items;
    bool HeadRead = false;
    bool Newer = false;
    const int Result = ReadQueueFile(FileName, Items, HeadRead, Newer);
    if (HeadRead)
        ReplaceQueue(Items);
    FNewerFiles.erase(FileName);
    if (Newer) {
        FNewerFiles.insert(FileName);
        MessageDlg(NewerStoreMessage(FileName), mtWarning, MB_OK);
    } else if (Result != QueueLoaded) {
        FDamagedFiles.insert(FileName);
        MessageDlg(DamagedStoreMessage(QueueFileErrorText, FileName), mtError, MB_OK);
    }
    return Result;
}

// The loaded items take the place of the queue; ids start again from 0
// (no worker is alive, so none reports an old id). The view is filled with
// one reset and the count is told once: a queue of hundreds of thousands of
// items loads without a notice per row.
void TThreadManager::ReplaceQueue(std::vector<std::unique_ptr<TItemInfo>>& Items)
{
    const std::vector<TItemInfo*> Old = FQueue.Items();
    TQListChangeEvent CountChanged = std::move(FQueue.OnChange);
    FQueue.OnChange = nullptr;
    FLoading = true;
    for (TItemInfo* Item : Old)
        Item->ListItem = nullptr; // the reset frees the rows
    FQueueView->BeginReset();
    for (TItemInfo* Item : Old) {
        LeaveQueue(Item);
        AbandonMoves(Item);
        FreeItem(Item);
    }
    NextItemId = 0;
    MakeRoom(Items.size());
    for (auto& Owned : Items) {
        TItemInfo* Item = Owned.get();
        FItems.emplace(Item, std::move(Owned));
        Item->ItemId = NextItemId++;
        Item->Attempts = 0;
        const bool Upload = Item->Flags.Contains(tfUpload);
        const std::string& Path = Upload ? Item->Info.LocalFile : Item->Info.RemoteFile;
        Item->Info.IsFolder =
            (Upload || Item->Flags.Contains(tfDownload)) && !Path.empty() && Path.back() == '/';
        Item->Info.IsUpload = Upload;
        Item->Info.Move = Item->Flags.Contains(tfMove);
        const std::string Status = LoadedItemState(*Item);
        AddToQueue(Item);
        FQueueView->SetProgress(Item->ListItem, std::clamp(Item->Progress, 0, 100));
        ShowStatus(Item, Status);
    }
    Items.clear();
    FQueueView->EndReset();
    FLoading = false;
    FQueue.OnChange = std::move(CountChanged);
    FQueue.Changed();
}

// Items saved while running, waiting, paused or in the middle of a folder
// walk load as stopped, so that Process starts them again; failed ones load as
// failed; the status text to show.
std::string TThreadManager::LoadedItemState(TItemInfo& Item) const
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

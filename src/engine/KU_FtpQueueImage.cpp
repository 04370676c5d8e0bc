#include "KU_FtpQueueImage.h"

#include "KU_FtpQueue.h"
#include "uCrypt.h"

#include <algorithm>

namespace {

// Magic, version, zero, queue mark, count and end marker.
constexpr size_t QueueFileHeadSize = 3 + 2 + 4 + 5 + 4 + 4;
// Where the count stands: after the magic, version, zero and queue mark.
constexpr size_t QueueFileCountOffset = 3 + 2 + 4 + 5;
// Looking at the clock after every item would cost more than the items.
constexpr int ItemsBetweenClockReads = 64;
// Doubled this often, a slice is longer than any image takes: the bound
// only keeps the factor in range.
constexpr int MaxDoublings = 16;

// A set is stored as its element count and then the ordinals, ascending.
void WriteFlags(TMyFileStream& Stream, TTransferFlags Flags)
{
    std::vector<uint8_t> Ordinals;
    for (TTransferFlag E : {tfDownload, tfUpload, tfMove})
        if (Flags.Contains(E))
            Ordinals.push_back(E);
    Stream.WriteByte(static_cast<uint8_t>(Ordinals.size()));
    for (uint8_t Ordinal : Ordinals)
        Stream.WriteByte(Ordinal);
}

} // namespace

bool TQueueFileImage::Make(const TQList& Queue, TDeadline Until, bool Exact)
{
    const bool Again = FStream && (FOrderChanged || (Exact && FStale));
    FRestarts += Again;
    const TDeadline End = SliceEnd(Until);
    FCount = Queue.Count();
    if (!FStream || Again)
        Begin(Queue);
    do
        WriteItems(Queue, std::min(FCount, FNext + ItemsBetweenClockReads));
    while (FNext < FCount && std::chrono::steady_clock::now() < End);
    return FNext == FCount;
}

// Items leave a running queue (finished) and change their status all the
// time, mostly among the first, which an image has written already. Begun
// again for each, the image of a big queue was made over and over, in ever
// longer slices; keeping what it wrote only costs the periodic save a round.
void TQueueFileImage::Changed(TQueueChange Change, int Index)
{
    if (!FStream)
        return;
    if (Change == TQueueChange::Replaced) {
        FOrderChanged = true;
        return;
    }
    if (Index < 0 || Index >= FNext)
        return; // not in the queue, or written as it is when the image gets there
    if (Change == TQueueChange::Added) {
        FOrderChanged = true; // among the items written
        return;
    }
    FStale = true;
    if (Change == TQueueChange::Removed)
        --FNext; // the items after it moved up by one
}

// The head's count is that of the items written: items may have come, or
// left after they were written, meanwhile.
std::string TQueueFileImage::Take()
{
    if (FWritten > 0)
        FItemBytes = BytesSoFar() / static_cast<size_t>(FWritten);
    FStream->WriteCardinal(StoreEndMarker);
    std::string Data = FStream->TakeData();
    for (size_t Byte = 0; Byte < 4; ++Byte)
        Data[QueueFileCountOffset + Byte] = static_cast<char>(static_cast<uint32_t>(FWritten) >> (8 * Byte));
    FStream.reset();
    FCiphers.clear();
    FRestarts = 0;
    return Data;
}

// Room for the whole file at once, by the larger of an item's bytes last time
// and in the first items now, and a quarter more: a big queue is made without
// growing its bytes, each growth a copy of all so far in one slice (a tenth
// of a second for a queue of hundreds of thousands).
void TQueueFileImage::Begin(const TQList& Queue)
{
    FStream = std::make_unique<TMyFileStream>();
    FCount = Queue.Count();
    FNext = 0;
    FWritten = 0;
    FStale = false;
    FOrderChanged = false;
    WriteHead(*FStream, FCount);
    WriteItems(Queue, std::min(FCount, ItemsBetweenClockReads));
    if (FWritten > 0)
        FItemBytes = std::max(FItemBytes, BytesSoFar() / static_cast<size_t>(FWritten));
    const size_t Items = static_cast<size_t>(FCount);
    FStream->ReserveData(QueueFileHeadSize + Items * FItemBytes + Items * FItemBytes / 4);
}

size_t TQueueFileImage::BytesSoFar() const
{
    return static_cast<size_t>(FStream->Seek(0, soCurrent)) - QueueFileHeadSize + sizeof(StoreEndMarker);
}

void TQueueFileImage::WriteItems(const TQList& Queue, int Last)
{
    for (; FNext < Last; ++FNext, ++FWritten)
        WriteItem(*FStream, *Queue[FNext]);
}

void TQueueFileImage::WriteHead(TMyFileStream& Stream, int Count)
{
    Stream.WriteMagic(QueueFileMagic);
    Stream.WriteWord(QueueFileVersion);
    Stream.WriteInteger(0);
    Stream.WriteMagic(QueueFileMark);
    Stream.WriteInteger(Count);
}

void TQueueFileImage::Write(TMyFileStream& Stream, const TQList& Queue)
{
    WriteHead(Stream, Queue.Count());
    for (int i = 0; i < Queue.Count(); ++i)
        WriteItem(Stream, *Queue[i]);
    Stream.WriteCardinal(StoreEndMarker);
    if (!FStream)
        FCiphers.clear(); // no password is kept enciphered longer than a save
}

TQueueFileImage::TDeadline TQueueFileImage::SliceEnd(TDeadline Until) const
{
    if (Until == TDeadline::max() || FRestarts == 0)
        return Until;
    const auto Now = std::chrono::steady_clock::now();
    return Now + (Until - Now) * (1 << std::min(FRestarts, MaxDoublings));
}

const std::string& TQueueFileImage::Enciphered(const std::string& Text)
{
    auto Found = FCiphers.find(Text);
    if (Found == FCiphers.end())
        Found = FCiphers.emplace(Text, EncryptText(QueueCipherKey, Text)).first;
    return Found->second;
}

void TQueueFileImage::WriteItem(TMyFileStream& Stream, const TItemInfo& Item)
{
    const TFtpInfo& I = Item.Info;
    Stream.WriteInteger(Item.Site.Id);
    Stream.WriteInteger(Item.Site.Level);
    Stream.WriteString(Item.Site.Name);
    Stream.WriteString(I.Host);
    Stream.WriteString(I.RemoteFile);
    Stream.WriteString(I.RemoteDir);
    Stream.WriteString(I.User);
    Stream.WriteString(Enciphered(I.Password));
    Stream.WriteString(I.Port);
    Stream.WriteString(I.ProxyHost);
    Stream.WriteString(I.ProxyPort);
    Stream.WriteString(I.ProxyUser);
    Stream.WriteString(Enciphered(I.ProxyPassword));
    Stream.WriteString(I.LocalFile);
    Stream.WriteInt64(I.Size);
    Stream.WriteBoolean(I.Passive);
    Stream.WriteBoolean(I.Binary);
    Stream.WriteInt64(I.RemoteSize);
    Stream.WriteDouble(I.FileDate);
    Stream.WriteBoolean(I.ResumeSupported);
    Stream.WriteByte(I.ReplaceMode);
    WriteFlags(Stream, Item.Flags);
    Stream.WriteInteger(Item.Progress);
    Stream.WriteInteger(Item.State);
    Stream.WriteInteger(Item.ItemId);
    Stream.WriteInteger(Item.Attempts);
    Stream.WriteInteger(Item.TotalAttempts);
    Stream.WriteInteger(Item.Spare1);
    Stream.WriteInt64(Item.CutTransfer.Size);
    Stream.WriteDouble(Item.CutTransfer.Date);
    Stream.WriteDouble(Item.Seconds);
    Stream.WriteInteger(Item.Spare4);
    Stream.WriteInteger(I.ProxyType);
    Stream.WriteBoolean(I.BypassProxy);
}

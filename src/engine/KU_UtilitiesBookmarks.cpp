// The bookmark file of KU_Utilities: "QVBM", version 1, the store-file
// layout; user, password and site name enciphered.
#include "KU_Utilities.h"

#include "KU_Types.h"
#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

constexpr std::string_view BookmarkMagic = "QVBM";
constexpr uint16_t BookmarkVersion = 1;

void WriteBookmark(TMyFileStream& Stream, const TFtpBookmarkItem& Item)
{
    Stream.WriteByte(Item.IsLocal);
    Stream.WriteString(Item.Name);
    Stream.WriteString(Item.Host);
    Stream.WriteString(CryptPassword(Item.User, true));
    Stream.WriteString(CryptPassword(Item.Password, true));
    Stream.WriteInteger(Item.Port);
    Stream.WriteString(Item.Directory);
    Stream.WriteString(CryptPassword(Item.SiteName, true));
}

void ReadBookmark(TMyFileStream& Stream, TFtpBookmarkItem& Item)
{
    Item.IsLocal = Stream.ReadByte();
    Item.Name = Stream.ReadString();
    Item.Host = Stream.ReadString();
    Item.User = DecryptPassword(Stream.ReadString());
    Item.Password = DecryptPassword(Stream.ReadString());
    Item.Port = Stream.ReadInteger();
    Item.Directory = Stream.ReadString();
    Item.SiteName = DecryptPassword(Stream.ReadString());
}

// The last four bytes of the file are the end marker; the position stays.
bool EndsWithMarker(TMyFileStream& Stream)
{
    const int64_t Here = Stream.Position();
    const int64_t Size = Stream.Size();
    if (Size < Here + 4)
        return false;
    Stream.SetPosition(Size - 4);
    const bool Marked = Stream.ReadCardinal() == StoreEndMarker && !Stream.ReadPastEnd();
    Stream.SetPosition(Here);
    return Marked;
}

// Reads the records after the head; they must fill the file up to its end
// marker exactly. A record that runs into the marker is not kept, and each
// record reads at least one byte, so a huge count ends there.
bool ReadBookmarks(TMyFileStream& Stream, TBookmarkList& List)
{
    const int64_t RecordsEnd = Stream.Size() - 4;
    const int32_t Count = Stream.ReadInteger();
    for (int32_t i = 0; i < Count; ++i) {
        auto Item = std::make_unique<TFtpBookmarkItem>();
        ReadBookmark(Stream, *Item);
        if (Stream.ReadPastEnd() || Stream.Position() > RecordsEnd)
            return false;
        Item->Id = i;
        List.push_back(std::move(Item));
    }
    return Stream.Position() == RecordsEnd;
}

void WriteBookmarks(TMyFileStream& Stream, const TBookmarkList& List)
{
    Stream.WriteMagic(BookmarkMagic);
    Stream.WriteWord(BookmarkVersion);
    Stream.WriteInteger(0);
    Stream.WriteInteger(static_cast<int32_t>(List.size()));
    for (const auto& Item : List)
        WriteBookmark(Stream, *Item);
    Stream.WriteCardinal(StoreEndMarker);
}

// A file there that does not load whole is copied to FileName + ".bad".
bool KeepDamagedBookmarks(const std::string& FileName, std::string& Error)
{
    TBookmarkList Old;
    return !FileExists(FileName) || LoadBookmarks(FileName, Old) || KeepDamagedCopy(FileName, Error);
}

} // namespace

// A file whose last four bytes are not the end marker is rejected before
// any record is read, whatever its records look like.
bool LoadBookmarks(const std::string& FileName, TBookmarkList& List)
{
    if (FileName.empty() || !FileExists(FileName))
        return false;
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        if (!Stream.ReadMagic(BookmarkMagic) || !EndsWithMarker(Stream))
            return false;
        Stream.ReadWord(); // any version loads
        Stream.ReadInteger();
        return ReadBookmarks(Stream, List);
    } catch (const Exception&) {
        return false;
    }
}

// A file there that does not load whole is kept as FileName + ".bad" before
// it is replaced; when that copy cannot be made, nothing is saved.
bool SaveBookmarks(const std::string& FileName, const TBookmarkList& List)
{
    std::string Error;
    if (!KeepDamagedBookmarks(FileName, Error))
        return false;
    TMyFileStream Stream(FileName, fmCreate);
    try {
        WriteBookmarks(Stream, List);
        Stream.Commit();
        return true;
    } catch (const EStreamError&) {
        return false; // the old file stays as it was
    }
}

std::string BookmarkFileData(const std::string& FileName, const TBookmarkList& List)
{
    std::string Error;
    if (!KeepDamagedBookmarks(FileName, Error))
        throw EWriteError(
            Format("Cannot keep a copy of the damaged file %s: %s", FileName.c_str(), Error.c_str()));
    TMyFileStream Stream;
    WriteBookmarks(Stream, List);
    return Stream.TakeData();
}

int32_t NextBookmarkId(const TBookmarkList& List)
{
    int32_t Id = 0;
    while (FindBookmark(List, Id))
        ++Id;
    return Id;
}

TFtpBookmarkItem* FindBookmark(const TBookmarkList& List, int32_t Id)
{
    const auto It = std::find_if(List.begin(), List.end(), [Id](const auto& Item) { return Item->Id == Id; });
    return It == List.end() ? nullptr : It->get();
}

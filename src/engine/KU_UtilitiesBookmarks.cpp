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

// Reads the records after the head, appending each whole one to List; true
// when the end marker follows them and ends the file. A record cut short is
// not kept, and each record reads at least one byte, so a huge count ends
// at the end of the file.
bool ReadBookmarks(TMyFileStream& Stream, TBookmarkList& List)
{
    const int32_t Count = Stream.ReadInteger();
    for (int32_t i = 0; i < Count; ++i) {
        auto Item = std::make_unique<TFtpBookmarkItem>();
        ReadBookmark(Stream, *Item);
        if (Stream.ReadPastEnd())
            return false;
        Item->Id = i;
        List.push_back(std::move(Item));
    }
    return Stream.ReadEndMarker() && Stream.AtEnd();
}

// A file of a newer version is read with the fields this version knows,
// which is sound only when its records end where those fields do: then the
// end marker follows them. Otherwise none of them is kept.
bool ReadNewerBookmarks(TMyFileStream& Stream, TBookmarkList& List)
{
    TBookmarkList Read;
    if (!ReadBookmarks(Stream, Read))
        return false;
    for (auto& Item : Read)
        List.push_back(std::move(Item));
    return true;
}

// The version in the head of the file; -1 when it is not a bookmark file or
// cannot be read.
int FileVersion(const std::string& FileName)
{
    if (!FileExists(FileName))
        return -1;
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        const bool Magic = Stream.ReadMagic(BookmarkMagic);
        const uint16_t Version = Stream.ReadWord();
        return Magic && !Stream.ReadPastEnd() ? Version : -1;
    } catch (const Exception&) {
        return -1;
    }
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

bool LoadBookmarks(const std::string& FileName, TBookmarkList& List)
{
    if (FileName.empty() || !FileExists(FileName))
        return false;
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        if (!Stream.ReadMagic(BookmarkMagic))
            return false;
        const uint16_t Version = Stream.ReadWord();
        Stream.ReadInteger();
        return Version > BookmarkVersion ? ReadNewerBookmarks(Stream, List) : ReadBookmarks(Stream, List);
    } catch (const Exception&) {
        return false;
    }
}

bool IsNewerBookmarkFile(const std::string& FileName)
{
    return FileVersion(FileName) > BookmarkVersion;
}

// A file there that does not load whole is kept as FileName + ".bad" before
// it is replaced; when that copy cannot be made, nothing is saved.
bool SaveBookmarks(const std::string& FileName, const TBookmarkList& List)
{
    std::string Error;
    if (IsNewerBookmarkFile(FileName) || !KeepDamagedBookmarks(FileName, Error))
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

bool BookmarkFileData(const std::string& FileName, const TBookmarkList& List, std::string& Data)
{
    if (IsNewerBookmarkFile(FileName))
        return false;
    std::string Error;
    if (!KeepDamagedBookmarks(FileName, Error))
        throw EWriteError(
            Format("Cannot keep a copy of the damaged file %s: %s", FileName.c_str(), Error.c_str()));
    TMyFileStream Stream;
    WriteBookmarks(Stream, List);
    Data = Stream.TakeData();
    return true;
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

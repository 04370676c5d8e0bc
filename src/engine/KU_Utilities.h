// Helpers that the windows and the engine share: size and number texts,
// folder deletion, extension lists, remote listing entries, permission texts,
// file times, hint tags, list styles; the registry routines of the settings
// records and lists, the sound events and the bookmark file.
//
// Everything runs on the GUI thread except the listing readers
// (ParseListingLine, ListingNamePadding, NextListingLine), which the transfer
// threads and the remote scan thread call too (they touch nothing shared).
#pragma once

#include "KU_Consts.h"
#include "rtl/Classes.h"
#include "rtl/DateUtils.h"
#include "rtl/DetachedJob.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------- number texts
//
// Digits are grouped by three with FormatSettings.ThousandSeparator; a sign
// stays in front of the digits ("-1,234").

// Size text by unit mode: 0 bytes, 1 KB (rounded up), 2 MB, 3 GB (modes above
// 3 count as 3), each truncated; a mode below 0 picks the unit itself (up to
// GB, rounded to the nearest): 1024 stays "1,024", 1048575 gives "1,024 KB".
std::string FormatFileSize(int Mode, int64_t Size);
std::string InsertThousandSeparators(const std::string& Digits);
// Groups the part before FormatSettings.DecimalSeparator; the rest follows unchanged.
std::string GroupNumberText(const std::string& Number);
std::string FormatInteger(int64_t Value);
// Exactly Decimals decimals (FormatSettings.DecimalSeparator), grouped.
std::string FormatDecimal(int Decimals, double Value);
// "h:mm:ss" of whole seconds; hours are not limited. Below 0 counts as 0.
std::string FormatDuration(double Seconds);

// ------------------------------------------------------------ small texts

// Removes every trailing C.
std::string TrimTrailingChar(const std::string& Text, char C);
// Appends C unless Text ends with it ("" gives C alone).
std::string IncludeTrailingChar(const std::string& Text, char C);

// Whether Extension (a leading "." ignored, any case) is one of the entries of
// List separated by Separator. With a separator other than a blank, blanks are
// ignored in both texts. An empty entry never matches, so an extension-less
// file is never in a list.
bool MatchesExtList(const std::string& Extension, const std::string& List, char Separator);

// Three octal digits of a ten-letter permission text ("drwxr-x--x" gives
// "751"); "s"/"t" in the third place of a group count as x set, "S"/"T" as x
// clear. Any other length gives "000".
std::string PermissionsToOctal(const std::string& Permissions);

// Hints carry the window handle of their window after "\\" (two
// backslashes), so a status bar shows only its own window's hints.
std::string AppendHintTag(const std::string& Hint, int64_t Tag); // "" stays ""
// The hint without its tag when the tag is Tag, else "".
std::string StripHintTag(int64_t Tag, const std::string& Hint);

// List view styles and the style index the options store.
enum TViewStyle : int32_t { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };
// 0 details (report), 1 list, 2 large icons, 3 small icons.
int IndexFromListStyle(TViewStyle Style);
TViewStyle ListStyleFromIndex(int Index); // anything outside 0..3 gives vsReport

// ------------------------------------------------------------ local files

// Size of the file (links followed); 0 for a folder, -1 when nothing is there.
int64_t GetFileSizeByName(const std::string& FileName);

// The entry a delete stopped at, and the system's reason.
struct TDeleteRefusal
{
    std::string Path;
    std::string Reason;
};

// Deletes a folder's files (and with WithSubFolders its sub-folders) and then
// the folder. Symbolic links are removed as entries and never followed; a
// Path that is a link removes only the link. The first failure stops the
// deleting (Refusal, when given, names the entry and why). True when the
// folder is gone (a missing folder counts as gone). Reads the disk: may run
// on a worker, which Progress follows (each entry removed is counted) and
// stops (the delete ends at its next entry as if that one had failed).
bool DeleteFolder(const std::string& Path, bool WithSubFolders, TWorkProgress* Progress = nullptr,
                  TDeleteRefusal* Refusal = nullptr);

// Sets the last-write and last-access times (local TDateTime) of an existing
// file that can be opened for writing. This platform keeps no settable
// creation time, so CreationTime is not used. False when anything fails.
bool SetFileTimes(const std::string& FileName, TDateTime CreationTime, TDateTime LastWriteTime,
                  TDateTime LastAccessTime);

// --------------------------------------------------------- remote listing

// One remote directory entry as the program uses it.
struct TFtpDirInfo
{
    bool IsDir = false;
    bool IsLink = false;
    std::string Permissions; // as listed, e.g. "drwxr-xr-x"
    std::string Owner;
    int64_t Size = -1;     // bytes, -1 unknown
    TDateTime Date = -1.0; // as the server lists it, -1.0 unknown
    // How many seconds Date is exact to: a listing gives the minute at best
    // (ListedMinute) and only the day for older files (ListedDay); 0 with no
    // date. Two times inside one step cannot be told apart by the listing.
    int32_t DateStep = 0;
    std::string Name;
};

inline constexpr int32_t ListedMinute = 60;
inline constexpr int32_t ListedDay = 86400;

// Parses one listing line. False for a line no listing style accepts, and
// for an entry the program must not use: an empty name, a name holding "/" or
// NUL, and "." or ".." (folder or file), so a server can never name a path
// outside the folder being worked on. A date without a valid time is
// midnight; a valid time without a valid date is that time on 30/12/1899.
// Padding is the listing's (ListingNamePadding): of the blanks a UNIX line
// puts before its name after the one that ends the time or year column, the
// first Padding are column padding and the others begin the name.
bool ParseListingLine(const std::string& Line, TFtpDirInfo& Info, std::size_t Padding = 0);

// The entry of a line as listed, its name unchecked (it may be a path, "." or
// empty): only for a reader that compares the name with what it asked for
// and never makes a path of it. False for a line no listing style accepts.
bool ParseListingEntry(const std::string& Line, TFtpDirInfo& Info, std::size_t Padding = 0);

// The blanks that every UNIX line of a listing puts before its name beyond
// the one "ls" puts: servers that align their columns pad every name, while
// on a server that does not a blank that begins a name is part of it. Stops
// at the first line without such blanks, which is the first line on most
// servers.
std::size_t ListingNamePadding(std::string_view Text);

// The next line of a listing from Offset on (without its CR LF); false at the end.
bool NextListingLine(std::string_view Text, std::size_t& Offset, std::string_view& Line);

// ------------------------------------------------- stored passwords, settings

// The settings cipher of stored passwords and user names: an empty text stays
// empty; a deciphered text that is not UTF-8 is read as Windows-1252.
std::string CryptPassword(const std::string& Text, bool Encipher);
std::string DecryptPassword(const std::string& Text);

// The records under "\Software\Tolvane\Kestrix": a load reads each value that
// is present with the right type and leaves every other field as it was; a
// save writes the whole record (nothing when the key cannot be created).
void LoadOptions(TOptions& Value); // "Options"; the CustomExt list is not touched
void SaveOptions(const TOptions& Value);
void LoadSettings(TSettings& Value); // "Settings"
void SaveSettings(const TSettings& Value);
void LoadEditorSettings(TEditorSettings& Value); // the E values of "Settings"
void SaveEditorSettings(const TEditorSettings& Value);
void LoadDisplaySettings(TDisplaySettings& Value); // "Options\Display"
void SaveDisplaySettings(const TDisplaySettings& Value);

// Removes every trailing TAB and appends one / removes every trailing TAB.
std::string AppendPrefixTab(const std::string& Text);
std::string StripPrefixTabs(const std::string& Text);

// A string list kept under "\Software\Tolvane\Kestrix\" + KeyName. The key's
// default value holds the name-value separator: a named list (separator set,
// the file associations) keeps one value per line, name and value; a plain
// list (separator "\0", the quick connect history) keeps "List0" to "List19".
// LoadRegistryList creates a plain list when List is null, then empties and
// fills it. SaveRegistryList does nothing for a null list; it keeps every line
// of a named list and the first 20 of a plain one.
void LoadRegistryList(const std::string& KeyName, std::shared_ptr<TStringList>& List);
void SaveRegistryList(const std::string& KeyName, const std::shared_ptr<TStringList>& List);
// Puts Text at the top of a most-recently-used list of at most 20 lines
// (found by the list's own comparison and moved); returns its former index or -1.
int AddMRUItem(TStrings& List, const std::string& Text);

// The login styles the dialogs offer, in row order (nine); each carries its
// Id, the TFtpProxyType value.
std::vector<TProxyNames> ListedProxyTypes();

// ------------------------------------------------------------------ sounds

// "\Software\Tolvane\Kestrix\Options\Sound\0" to "...\5": each event starts
// from its default, then "Type", "System" and "Filename" are read when present.
void LoadSoundEvents();
// An event with a sound or a file name gets its key written, any other event
// has its key deleted.
void SaveSoundEvents();
// "SystemDefault", "SystemAsterisk", ...; any other value gives "SystemDefault".
std::string SystemSoundAlias(int32_t System);
// Plays asynchronously through the platform's sound player. Unless Interrupt,
// a sound that comes while another one plays is dropped. False for an event
// without a sound and when the player fails.
bool PlaySoundEvent(const TSoundEvent& Event, bool Interrupt);
bool PlayEventSound(int Index, bool Interrupt); // SoundEvents[Index]; false outside 0..5

// --------------------------------------------------------------- bookmarks

constexpr const char* BookmarkFileName = "Kestrix.BMF";

// One bookmark: a local folder, or a folder on a server with its login.
struct TFtpBookmarkItem
{
    int32_t Id = 0;      // not stored; the position in the file when read
    uint8_t IsLocal = 0; // 1 a local folder, 0 a folder on a server
    std::string Name;
    std::string Host;
    std::string User;     // stored enciphered
    std::string Password; // plain in memory, stored enciphered
    int32_t Port = 0;
    std::string Directory;
    std::string SiteName; // stored enciphered

    bool operator==(const TFtpBookmarkItem&) const = default;
};
using TBookmarkList = std::vector<std::unique_ptr<TFtpBookmarkItem>>;

// Appends the file's bookmarks to List. False when FileName is empty or no
// such file exists (List unchanged), and for a damaged file: a wrong magic
// loads nothing; a file cut short, a count that disagrees with the records,
// a wrong end marker or bytes after it keep the records read whole before
// the damage. A file of a version above the one written (1) is read with the
// fields this version knows: its records are kept, and the result is true,
// only when they end at its end marker. Never raises.
bool LoadBookmarks(const std::string& FileName, TBookmarkList& List);
// The file there was written by a newer version: it is never saved over.
bool IsNewerBookmarkFile(const std::string& FileName);
// Writes the whole list atomically. A file there that does not load whole is
// first copied to FileName + ".bad"; when that fails nothing is written. A
// file of a newer version, or a failed write, gives false and leaves the old
// file as it was; a file that cannot be created at all raises EFCreateError
// "Cannot create file %s".
bool SaveBookmarks(const std::string& FileName, const TBookmarkList& List);
// The bytes SaveBookmarks would write to FileName, for a save made elsewhere
// (a worker thread): false, and no Data, when the file there is of a newer
// version and must stay as it is. The damaged file there is kept first as
// SaveBookmarks does; when that fails, EWriteError with the reason.
bool BookmarkFileData(const std::string& FileName, const TBookmarkList& List, std::string& Data);
// The smallest id of 0 or more that no item carries.
int32_t NextBookmarkId(const TBookmarkList& List);
// The first item with that Id; null when none.
TFtpBookmarkItem* FindBookmark(const TBookmarkList& List, int32_t Id);

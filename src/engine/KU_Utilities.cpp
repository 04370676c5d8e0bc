// The general helpers of KU_Utilities; the registry routines are in
// KU_UtilitiesRegistry.cpp, the bookmark file in KU_UtilitiesBookmarks.cpp.
#include "KU_Utilities.h"

#include "platform/FolderWalkProbe.h"
#include "protocol/uFtpListParser.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// ---------------------------------------------------------- number texts

namespace {

// The index is the power of 1024 in the divisor, so both size routines below use it for number and
// suffix alike; it must stay in 0 to 3.
const std::array<const char*, 4> SizeUnitSuffix = {"", " KB", " MB", " GB"};

// The sign of a number text stays in front of its grouped digits.
std::string GroupSigned(const std::string& Text)
{
    // Without the split the sign would count as a digit: "-123" would come out as "-,123". An
    // empty text has no sign and stays empty.
    const size_t SignLength = !Text.empty() && (Text[0] == '-' || Text[0] == '+') ? 1 : 0;
    return Text.substr(0, SignLength) + InsertThousandSeparators(Text.substr(SignLength));
}

// Mode 0 to 3: the divisor is 1024 to the power of the mode; kilobytes are rounded up.
std::string FixedUnitSize(int Mode, int64_t Size)
{
    const int64_t Divisor = int64_t(1) << (10 * Mode);
    int64_t Value = Size / Divisor;
    // A started kilobyte counts whole: 1 byte gives "1 KB" and 1025 bytes give "2 KB", while 0
    // stays "0 KB".
    if (Mode == 1 && Size % Divisor > 0)
        ++Value;
    return FormatInteger(Value) + SizeUnitSuffix[Mode];
}

// The largest unit (up to GB) that leaves more than 1024, rounded to the nearest.
std::string AutomaticUnitSize(int64_t Size)
{
    int Unit = 0;
    int64_t Divisor = 1;
    int64_t Value = Size;
    while (Value > 1024 && Unit < 3) {
        Value /= 1024;
        Divisor *= 1024;
        ++Unit;
    }
    // Divisor now holds the product of all the divisions, so the remainder is taken from the full
    // size and not from the last step alone. An exact half rounds down: 1536 leaves 512, which is
    // not above 512, and gives "1 KB"; 1537 gives "2 KB".
    if (Divisor > 1 && Size % Divisor > Divisor / 2)
        ++Value;
    return FormatInteger(Value) + SizeUnitSuffix[Unit];
}

} // namespace

std::string FormatFileSize(int Mode, int64_t Size)
{
    // The cap at 3 keeps the index inside the suffix table; the shift in FixedUnitSize then
    // reaches 30 bits at most.
    return Mode < 0 ? AutomaticUnitSize(Size) : FixedUnitSize(std::min(Mode, 3), Size);
}

std::string InsertThousandSeparators(const std::string& Digits)
{
    std::string Result;
    int Taken = 0;
    for (size_t i = Digits.size(); i-- > 0;) {
        Result.insert(Result.begin(), Digits[i]);
        // Digits are taken from the right, so the groups align at the units. The test on i keeps a
        // separator from landing in front of the first digit: "123456" becomes "123,456", not
        // ",123,456".
        if (++Taken % 3 == 0 && i > 0)
            Result.insert(Result.begin(), FormatSettings.ThousandSeparator);
    }
    return Result;
}

std::string GroupNumberText(const std::string& Number)
{
    const size_t Decimal = Number.find(FormatSettings.DecimalSeparator);
    // This case needs its own return, because substr at npos would throw. Otherwise only the front
    // is grouped: with "," and "." as separators, "1234.5678" gives "1,234.5678".
    if (Decimal == std::string::npos)
        return GroupSigned(Number);
    return GroupSigned(Number.substr(0, Decimal)) + Number.substr(Decimal);
}

std::string FormatInteger(int64_t Value)
{
    return GroupSigned(IntToStr(Value));
}

std::string FormatDecimal(int Decimals, double Value)
{
    // to_chars ignores the process locale, which Qt sets from the environment.
    std::array<char, 512> Buffer{};
    // The buffer holds the longest finite result: a sign, 309 digits, the point and 30 decimals
    // make 341 characters.
    const auto [End, Error] = std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value,
                                            std::chars_format::fixed, std::clamp(Decimals, 0, 30));
    if (Error != std::errc())
        return IntToStr(0);
    std::string Text(Buffer.data(), End);
    // The point must be replaced before the grouping, since GroupNumberText looks for
    // DecimalSeparator; with a comma there it would miss the point and group the decimals too.
    std::replace(Text.begin(), Text.end(), '.', FormatSettings.DecimalSeparator);
    return GroupNumberText(Text);
}

std::string FormatDuration(double Seconds)
{
    // NaN fails the first comparison and infinity the second, so both give 0. The cap at 1e15
    // keeps the cast within int64_t. 3725.9 is cut to 3725 and shown as "1:02:05".
    const int64_t Whole =
        Seconds >= 1 && std::isfinite(Seconds) ? static_cast<int64_t>(std::min(Seconds, 1e15)) : 0;
    return Format("%lld:%.2d:%.2d", static_cast<long long>(Whole / 3600), static_cast<int>(Whole % 3600 / 60),
                  static_cast<int>(Whole % 60));
}

// ------------------------------------------------------------ small texts

std::string TrimTrailingChar(const std::string& Text, char C)
{
    const size_t Last = Text.find_last_not_of(C);
    return Last == std::string::npos ? std::string() : Text.substr(0, Last + 1);
}

std::string IncludeTrailingChar(const std::string& Text, char C)
{
    return !Text.empty() && Text.back() == C ? Text : Text + C;
}

namespace {

// With a blank as separator, runs of two blanks count as one.
std::string NormaliseBlanks(const std::string& Text, char Separator)
{
    if (Separator == ' ')
        return StringReplace(Text, "  ", " ", rfReplaceAll);
    std::string Result = Text;
    std::erase(Result, ' ');
    return Result;
}

} // namespace

bool MatchesExtList(const std::string& Extension, const std::string& List, char Separator)
{
    std::string Ext = NormaliseBlanks(Extension, Separator);
    // The dot is looked for after the blanks are handled, so with ";" as separator " .txt" still
    // loses its dot.
    if (!Ext.empty() && Ext[0] == '.')
        Ext.erase(0, 1);
    if (Ext.empty())
        return false;
    const std::string Entries = NormaliseBlanks(List, Separator);
    size_t Start = 0;
    // Start may equal the size once, for the empty entry after a final separator. The last entry
    // ends at the size, which puts Start one past it and ends the loop. For ".HTM" in "txt;htm",
    // the entries tried are 0 to 3 and then 4 to 7, which matches.
    while (Start <= Entries.size()) {
        const size_t End = std::min(Entries.find(Separator, Start), Entries.size());
        if (SameText(std::string_view(Entries).substr(Start, End - Start), Ext))
            return true;
        Start = End + 1;
    }
    return false;
}

namespace {

// One "rwx" group: r adds 4, w 2, and x, s or t (x set under them) 1.
char OctalDigit(std::string_view Group)
{
    int Digit = 0;
    if (Group[0] == 'r')
        Digit += 4;
    if (Group[1] == 'w')
        Digit += 2;
    if (Group[2] == 'x' || Group[2] == 's' || Group[2] == 't')
        Digit += 1;
    return static_cast<char>('0' + Digit);
}

} // namespace

std::string PermissionsToOctal(const std::string& Permissions)
{
    // The length test also guarantees the three full groups that OctalDigit indexes without a
    // check. The first letter, the entry's type, is skipped: "-rw-r--r--" gives 4+2, 4 and 4, so
    // "644".
    if (Permissions.size() != 10)
        return "000";
    const std::string_view Bits = std::string_view(Permissions).substr(1);
    return {OctalDigit(Bits.substr(0, 3)), OctalDigit(Bits.substr(3, 3)), OctalDigit(Bits.substr(6, 3))};
}

namespace {

constexpr std::string_view HintTagMark = "\\\\";

} // namespace

std::string AppendHintTag(const std::string& Hint, int64_t Tag)
{
    // Tag 42 turns "Open" into "Open", two backslashes and "42", the form StripHintTag takes
    // apart.
    return Hint.empty() ? Hint : Hint + std::string(HintTagMark) + IntToStr(Tag);
}

std::string StripHintTag(int64_t Tag, const std::string& Hint)
{
    const size_t Mark = Hint.find(HintTagMark);
    if (Mark == std::string::npos)
        return std::string();
    // A tag that is not a number reads as -1, so it matches no Tag of 0 or more.
    const int64_t Found = StrToInt64Def(Hint.substr(Mark + HintTagMark.size()), -1);
    return Found == Tag ? Hint.substr(0, Mark) : std::string();
}

int IndexFromListStyle(TViewStyle Style)
{
    // The enum's values are not the stored indexes (vsIcon is 0 but is stored as 2), so a cast
    // cannot replace this. The table in ListStyleFromIndex must stay the exact inverse.
    switch (Style) {
    case vsIcon:
        return 2;
    case vsSmallIcon:
        return 3;
    case vsList:
        return 1;
    case vsReport:
        break;
    }
    return 0;
}

TViewStyle ListStyleFromIndex(int Index)
{
    static constexpr std::array<TViewStyle, 4> Styles = {vsReport, vsList, vsIcon, vsSmallIcon};
    return Index >= 0 && Index < 4 ? Styles[static_cast<size_t>(Index)] : vsReport;
}

// ------------------------------------------------------------ local files

int64_t GetFileSizeByName(const std::string& FileName)
{
    struct stat Info
    {
    };
    if (FileName.empty() || ::stat(FileName.c_str(), &Info) != 0)
        return -1;
    // Anything that exists but is not a regular file, such as a device or a pipe, gives 0 just as
    // a folder does.
    return S_ISREG(Info.st_mode) ? static_cast<int64_t>(Info.st_size) : 0;
}

namespace {

// Whom a delete tells how it goes, when the caller asks: the progress that
// counts its entries and may stop it, and the entry it stopped at.
struct TDeleteWork
{
    // Both pointers are borrowed and may be null. A stop leaves Refusal untouched; only Refused
    // fills it.
    TWorkProgress* Progress = nullptr;
    TDeleteRefusal* Refusal = nullptr;

    bool StopAsked() const { return Progress && Progress->Stopped(); }
    // The result is false in both cases, so a caller can record the reason and fail in one return
    // statement.
    bool Refused(const fs::path& Path, const std::error_code& Error) const
    {
        if (Refusal)
            *Refusal = {Path.string(), Error.message()};
        return false;
    }
};

bool RemoveEntry(const fs::path& Path, const TDeleteWork& Work)
{
    std::error_code Error;
    // fs::remove gives false without an error when the entry has already gone. That counts as a
    // failure here, so it gets a reason of its own.
    if (!fs::remove(Path, Error) || Error)
        return Work.Refused(Path, Error ? Error : std::make_error_code(std::errc::no_such_file_or_directory));
    if (Work.Progress)
        Work.Progress->Counted();
    return true;
}

bool DeleteTree(const fs::path& Path, bool WithSubFolders, const TDeleteWork& Work);

// Deletes the entries of a real folder (never a link to one); stops at the
// first failure or when asked to.
bool DeleteFolderEntries(const fs::path& Folder, bool WithSubFolders, const TDeleteWork& Work)
{
    std::error_code Error;
    // The names are collected before anything is deleted, because changing a folder while
    // iterating over it leaves open what the iterator still finds. A read error thus also ends the
    // work before the first delete in this folder.
    std::vector<fs::directory_entry> Entries;
    for (fs::directory_iterator It(Folder, Error), End; !Error && It != End; It.increment(Error))
        Entries.push_back(*It);
    if (Error)
        return Work.Refused(Folder, Error);
    for (const fs::directory_entry& Entry : Entries) {
        ProbeFolderEntry(Folder.native(), Entry.path().filename().native());
        if (Work.StopAsked())
            return false; // also when asked while the entry was looked at
        // The status is that of the entry itself, so a link to a folder is no folder here and goes
        // through RemoveEntry, its target left alone.
        const bool IsFolder = fs::is_directory(Entry.symlink_status());
        // Skipping is no failure at this point. The caller's RemoveEntry then fails on the folder
        // that is not empty, and so the refusal names that folder.
        if (IsFolder && !WithSubFolders)
            continue; // kept; the folder itself then stays too
        if (!(IsFolder ? DeleteTree(Entry.path(), true, Work) : RemoveEntry(Entry.path(), Work)))
            return false;
    }
    return true;
}

bool DeleteTree(const fs::path& Path, bool WithSubFolders, const TDeleteWork& Work)
{
    std::error_code Error;
    const fs::file_status Status = fs::symlink_status(Path, Error);
    // This test must come before the one for Error, which can be set for a missing path too;
    // swapped, a folder already gone would be reported as a refusal.
    if (Status.type() == fs::file_type::not_found)
        return true;
    if (Error)
        return Work.Refused(Path, Error);
    // A link is removed as an entry, but a plain file given as the path is refused. The recursive
    // calls come here only for entries just seen to be folders.
    if (!fs::is_directory(Status))
        return fs::is_symlink(Status) ? RemoveEntry(Path, Work)
                                      : Work.Refused(Path, std::make_error_code(std::errc::not_a_directory));
    // The order matters: the folder can go only once it is empty, and a stop asked during its last
    // entry still keeps the emptied folder.
    return DeleteFolderEntries(Path, WithSubFolders, Work) && !Work.StopAsked() && RemoveEntry(Path, Work);
}

} // namespace

bool DeleteFolder(const std::string& Path, bool WithSubFolders, TWorkProgress* Progress, TDeleteRefusal* Refusal)
{
    return DeleteTree(Path, WithSubFolders, {Progress, Refusal});
}

namespace {

bool ToTimespec(TDateTime Value, timespec& Time)
{
    const QDateTime Moment = DateTimeToQDateTime(Value);
    if (!Moment.isValid())
        return false;
    const int64_t MSecs = Moment.toMSecsSinceEpoch();
    // tv_nsec must lie in 0 to 999999999, so times before 1970 round down to the earlier second.
    // -1500 ms gives -2 seconds, and the remaining 500 ms become 500000000 ns; plain division
    // would give -1 and a negative rest.
    const int64_t Seconds = MSecs >= 0 ? MSecs / 1000 : -((-MSecs + 999) / 1000);
    Time.tv_sec = static_cast<time_t>(Seconds);
    Time.tv_nsec = static_cast<long>((MSecs - Seconds * 1000) * 1000000);
    return true;
}

} // namespace

bool SetFileTimes(const std::string& FileName, TDateTime /*CreationTime*/, TDateTime LastWriteTime,
                  TDateTime LastAccessTime)
{
    // futimens expects the access time first and the write time second. Both are converted before
    // the file is opened, so an invalid time changes nothing.
    timespec Times[2] = {};
    if (!ToTimespec(LastAccessTime, Times[0]) || !ToTimespec(LastWriteTime, Times[1]))
        return false;
    // Without O_CREAT a missing file fails instead of being created. O_NONBLOCK keeps the call
    // from waiting at a pipe that has no reader, and O_NOCTTY keeps a terminal from becoming the
    // controlling one.
    const int Handle = ::open(FileName.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Handle < 0)
        return false;
    const bool Done = ::futimens(Handle, Times) == 0;
    ::close(Handle);
    return Done;
}

// --------------------------------------------------------- remote listing

namespace {

// A name that would reach outside the folder it is listed in, or none at all.
bool IsUnsafeName(const std::string& Name)
{
    return Name.empty() || Name == "." || Name == ".." || Name.find('/') != std::string::npos ||
           Name.find('\0') != std::string::npos;
}

// The listed date and time, each only when valid; -1.0 without either.
TDateTime ListedDate(const TFtpDirEntry& Entry)
{
    TDateTime Day = 0;
    TDateTime Clock = 0;
    const bool HasDay = Entry.HasDate && TryEncodeDate(Entry.Year, Entry.Month, Entry.Day, Day);
    const bool HasClock = Entry.HasTime && TryEncodeTime(Entry.Hour, Entry.Minute, 0, 0, Clock);
    // Adding Day and Clock would be wrong for such dates: day -2 at 06:00 is -2.25, while the sum
    // gives -1.75.
    if (HasDay && HasClock) // before 1899-12-30 the time counts the other way
        return EncodeDateTime(Entry.Year, Entry.Month, Entry.Day, Entry.Hour, Entry.Minute, 0, 0);
    if (HasDay)
        return Day;
    return HasClock ? Clock : -1.0;
}

bool ParseLine(std::string_view Line, TFtpDirEntry& Entry)
{
    // ParseListLine takes an int length, so of a longer line only the first INT_MAX bytes are
    // read.
    const int Length = static_cast<int>(std::min<size_t>(Line.size(), INT_MAX));
    return ParseListLine(Line.data(), Length, Entry);
}

} // namespace

bool NextListingLine(std::string_view Text, std::size_t& Offset, std::string_view& Line)
{
    // Offset starts at 0 and is carried between calls. After a last line without a line feed it is
    // one past the size, hence the comparison with >=. "a", CR, LF, "b" gives "a" with Offset 3,
    // "b" with Offset 5, then false.
    if (Offset >= Text.size())
        return false;
    std::size_t End = Text.find('\n', Offset);
    if (End == std::string_view::npos)
        End = Text.size();
    // Line is a view into Text and is valid only as long as that text is. An empty line is
    // returned as such, with true.
    Line = Text.substr(Offset, End - Offset);
    if (!Line.empty() && Line.back() == '\r')
        Line.remove_suffix(1);
    Offset = End + 1;
    return true;
}

std::size_t ListingNamePadding(std::string_view Text)
{
    // npos means that no line has counted yet, so the first one sets the minimum; leads of 3, 1
    // and 2 blanks give 1. A listing without such lines gives 0.
    std::size_t Padding = std::string_view::npos;
    std::size_t Offset = 0;
    TFtpDirEntry Entry;
    // Only lines with a permission text count (UNIX; VMS and EPLF have no
    // lead): a stray line of another style says nothing of the padding.
    for (std::string_view Line; Padding != 0 && NextListingLine(Text, Offset, Line);)
        if (ParseLine(Line, Entry) && !Entry.Permissions.empty())
            Padding = std::min(Padding, Entry.NameLead.size());
    return Padding == std::string_view::npos ? 0 : Padding;
}

bool ParseListingLine(const std::string& Line, TFtpDirInfo& Info, std::size_t Padding)
{
    // Info is already filled when the name is refused, so a caller must go by the result and not
    // by Info.
    return ParseListingEntry(Line, Info, Padding) && !IsUnsafeName(Info.Name);
}

bool ParseListingEntry(const std::string& Line, TFtpDirInfo& Info, std::size_t Padding)
{
    // The reset comes first, so a line that is not accepted leaves the defaults and nothing of an
    // earlier entry.
    Info = TFtpDirInfo();
    TFtpDirEntry Entry;
    if (!ParseLine(Line, Entry))
        return false;
    // With a lead of 3 blanks and a Padding of 1, the name begins with 2 blanks. The minimum is
    // needed because a Padding beyond the lead would make substr throw.
    Info.Name = Entry.NameLead.substr(std::min(Padding, Entry.NameLead.size())) + Entry.Name;
    Info.IsDir = Entry.IsDir;
    Info.IsLink = Entry.IsLink;
    Info.Permissions = Entry.Permissions;
    Info.Owner = Entry.Owner;
    Info.Size = Entry.Size < 0 ? -1 : Entry.Size;
    Info.Date = ListedDate(Entry);
    if (Info.Date != -1.0)
        Info.DateStep = Entry.HasTime ? ListedMinute : ListedDay;
    return true;
}

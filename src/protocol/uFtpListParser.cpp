#include "uFtpListParser.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <string_view>

namespace {

using TText = std::string_view;

// ---------------------------------------------------------------- month names

// The month table is a constant array sorted at compile time: it is built
// before any listing is read, never changes, and is safe to read from every
// thread that parses. The listing parser sits below the engine, so it keeps
// this protocol-local table instead of the engine's string hash; a token is
// packed into one 64-bit number (no key is longer than 8 bytes) and found by
// binary search, which costs no allocation per line.
struct TMonthKey
{
    uint64_t Key;
    int32_t Month;
};

constexpr int MaxMonthKeyLength = 8;

constexpr uint64_t PackMonthKey(TText Token)
{
    uint64_t Key = 0;
    for (char C : Token) {
        unsigned char B = static_cast<unsigned char>(C);
        if (B >= 'A' && B <= 'Z')
            B = static_cast<unsigned char>(B - 'A' + 'a'); // ASCII letters only: "Mär" finds "mär"
        Key = (Key << 8) | B;
    }
    return Key;
}

// Each month's keys, blank-separated. Single-byte keys are in the code pages
// the servers of those languages use (1252 for French and German, 1250 for
// Polish, 1251 for Russian); the same words follow in UTF-8, which servers
// send today.
struct TMonthKeys
{
    int32_t Month;
    TText Keys;
};

// clang-format off
constexpr TMonthKeys MonthKeys[] = {
    {1, "jan 1 01 janv gen ene sty \xFF\xED\xE2 jan1 янв"},
    {2, "feb 2 02 f\xE9" "b f\xE9v fev f\xE9vr fevr fbro lut \xF4\xE5\xE2 feb2 féb fév févr фев"},
    {3, "mar 3 03 mrz m\xE4r m\xE4rz mars mzo \xEC\xE0\xF0 mrt mar3 mär märz мар"},
    {4, "apr 4 04 avr ab abr kwi \xE0\xEF\xF0 apr4 апр"},
    {5, "may 5 05 mai mag maj \xEC\xE0\xE9 mei may5 май"},
    {6, "jun june 6 06 juni juin giu cze \xE8\xFE\xED jun6 июн"},
    {7, "jul july 7 07 juli juil lug lip \xE8\xFE\xEB jul7 июл"},
    {8, "aug 8 08 ao\xFB ao\xFBt aout ago agto sie \xE0\xE2\xE3 aug8 aoû août авг"},
    {9, "sep sept 9 09 set sbre wrz \xF1\xE5\xED sep9 sept9 сен"},
    {10, "oct 10 okt ott obre pa\x9F \xEE\xEA\xF2 oct0 paź окт"},
    {11, "nov 11 nbre lis \xED\xEE\xFF nov1 ноя"},
    {12, "dec 12 dez d\xE9" "c dic dbre gru \xE4\xE5\xEA dec2 déc дек"},
};
// clang-format on

// Calls Visit(Key, Month) for every key of the list above.
template <class TVisit> constexpr void ForEachMonthKey(TVisit Visit)
{
    for (const TMonthKeys& Row : MonthKeys) {
        TText Keys = Row.Keys;
        while (!Keys.empty()) {
            const size_t End = std::min(Keys.find(' '), Keys.size());
            Visit(Keys.substr(0, End), Row.Month);
            Keys.remove_prefix(std::min(End + 1, Keys.size()));
        }
    }
}

constexpr size_t CountMonthKeys()
{
    size_t Count = 0;
    ForEachMonthKey([&Count](TText, int32_t) { ++Count; });
    return Count;
}

constexpr size_t MonthKeyCount = CountMonthKeys();

constexpr std::array<TMonthKey, MonthKeyCount> BuildMonthTable()
{
    std::array<TMonthKey, MonthKeyCount> Table{};
    size_t Count = 0;
    ForEachMonthKey([&](TText Key, int32_t Month) { Table[Count++] = {PackMonthKey(Key), Month}; });
    std::sort(Table.begin(), Table.end(),
              [](const TMonthKey& A, const TMonthKey& B) { return A.Key < B.Key; });
    return Table;
}

constexpr auto MonthNameTable = BuildMonthTable();

constexpr bool MonthKeysValid()
{
    bool Valid = true;
    ForEachMonthKey([&Valid](TText Key, int32_t) {
        Valid = Valid && !Key.empty() && Key.size() <= MaxMonthKeyLength &&
                Key.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") == TText::npos;
    });
    const auto SameKey = [](const TMonthKey& A, const TMonthKey& B) { return A.Key == B.Key; };
    return Valid &&
           std::adjacent_find(MonthNameTable.begin(), MonthNameTable.end(), SameKey) == MonthNameTable.end();
}
static_assert(MonthKeyCount == 114 + 21, "the single-byte keys and their UTF-8 forms");
static_assert(MonthKeysValid(), "month keys must be unique, lower-case and at most 8 bytes");

// The month number of a token, 0 when it names no month.
int32_t FindMonth(TText Token)
{
    if (Token.empty() || Token.size() > MaxMonthKeyLength)
        return 0;
    const uint64_t Key = PackMonthKey(Token);
    const auto It = std::lower_bound(MonthNameTable.begin(), MonthNameTable.end(), Key,
                                     [](const TMonthKey& Entry, uint64_t K) { return Entry.Key < K; });
    return It != MonthNameTable.end() && It->Key == Key ? It->Month : 0;
}

// ---------------------------------------------------------------- clock

std::atomic<TListingClock> ListingClock{nullptr};

// The local date, read again only when the minute changes: every time zone's
// midnight falls on a whole minute, and a listing of thousands of lines must
// not pay for a calendar conversion per line.
TListingDate SystemToday()
{
    thread_local time_t CachedMinute = -1;
    thread_local TListingDate Cached;
    const time_t Now = time(nullptr);
    if (Now / 60 != CachedMinute) {
        struct tm Local
        {
        };
        localtime_r(&Now, &Local);
        Cached = {Local.tm_year + 1900, Local.tm_mon + 1, Local.tm_mday};
        CachedMinute = Now / 60;
    }
    return Cached;
}

TListingDate Today()
{
    const TListingClock Clock = ListingClock.load(std::memory_order_acquire);
    return Clock ? Clock() : SystemToday();
}

// ---------------------------------------------------------------- readers

constexpr int64_t Saturated = std::numeric_limits<int64_t>::max();

bool IsBlank(char C)
{
    return C == ' ' || C == '\t';
}

bool IsDigit(char C)
{
    return C >= '0' && C <= '9';
}

bool IsUnixTypeLetter(char C)
{
    switch (C) {
    case 'b':
    case 'c':
    case 'd':
    case 'l':
    case 'p':
    case 's':
    case '-':
        return true;
    default:
        return false;
    }
}

bool IsAllDigits(TText Text)
{
    return !Text.empty() && std::all_of(Text.begin(), Text.end(), IsDigit);
}

bool EndsInDigit(TText Text)
{
    return !Text.empty() && IsDigit(Text.back());
}

// Digit runs that would overflow stay at the largest value instead of wrapping.
void AddDigit(int64_t& Value, char Digit)
{
    const int D = Digit - '0';
    Value = Value > (Saturated - D) / 10 ? Saturated : Value * 10 + D;
}

// The leading digits of Text as a number (0 when it starts with no digit).
int64_t ReadNumber(TText Text)
{
    int64_t Value = 0;
    for (char C : Text) {
        if (!IsDigit(C))
            break;
        AddDigit(Value, C);
    }
    return Value;
}

// Reads digits over thousands marks: "1,234" and "1.234" give 1234, "12:30" gives 12.
int64_t ParseDigitsSkippingMarks(TText Text)
{
    int64_t Value = 0;
    for (char C : Text) {
        if (C == ',' || C == '.')
            continue;
        if (!IsDigit(C))
            break;
        AddDigit(Value, C);
    }
    return Value;
}

int32_t ToInt32(int64_t Value)
{
    return static_cast<int32_t>(std::min<int64_t>(Value, std::numeric_limits<int32_t>::max()));
}

int32_t ReadInt32(TText Text)
{
    return ToInt32(ReadNumber(Text));
}

// Two-digit years: below 50 are 20xx, up to 999 are 19xx; four digits stay.
int32_t ExpandYear(int64_t Year)
{
    if (Year < 50)
        return static_cast<int32_t>(Year + 2000);
    if (Year < 1000)
        return static_cast<int32_t>(Year + 1900);
    return ToInt32(Year);
}

std::chrono::sys_days CalendarDay(int32_t Year, int32_t Month, int64_t Day)
{
    using namespace std::chrono;
    return sys_days{year{Year} / month{static_cast<unsigned>(Month)} / 1} + days{Day - 1};
}

// A date without a year is this year, or last year when it lies more than one
// day ahead of today: a server in a time zone ahead of ours may list a file
// of today as tomorrow, also across the end of a month.
int32_t GuessYear(int32_t Month, int32_t Day)
{
    const TListingDate Now = Today();
    const auto Limit = CalendarDay(Now.Year, Now.Month, Now.Day) + std::chrono::days{1};
    return CalendarDay(Now.Year, Month, Day) > Limit ? Now.Year - 1 : Now.Year;
}

TText StripTrailing(TText Text, TText Marks)
{
    while (!Text.empty() && Marks.find(Text.back()) != TText::npos)
        Text.remove_suffix(1);
    return Text;
}

bool StartsWith(TText Text, TText Prefix)
{
    return Text.substr(0, Prefix.size()) == Prefix;
}

bool EndsWith(TText Text, TText Suffix)
{
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}

// Text without its enclosing pair (brackets or parentheses) when it has one
// and at least one character inside.
TText Unwrap(TText Text, char Open, char Close)
{
    if (Text.size() >= 3 && Text.front() == Open && Text.back() == Close)
        return Text.substr(1, Text.size() - 2);
    return Text;
}

// Blank- or TAB-separated tokens of one line. An empty token means that
// nothing is left.
class TTokens
{
public:
    explicit TTokens(TText Line) : FLine(Line) {}

    TText Next()
    {
        SkipBlanks();
        const size_t Start = FPosition;
        while (FPosition < FLine.size() && !IsBlank(FLine[FPosition]))
            ++FPosition;
        return FLine.substr(Start, FPosition - Start);
    }

    // Everything after the blanks that follow the last token, trailing blanks included.
    TText Rest()
    {
        SkipBlanks();
        const size_t Start = FPosition;
        FPosition = FLine.size();
        return FLine.substr(Start);
    }

    // Position of a token taken from this line.
    size_t Offset(TText Token) const { return static_cast<size_t>(Token.data() - FLine.data()); }
    TText Line() const { return FLine; }

private:
    void SkipBlanks()
    {
        while (FPosition < FLine.size() && IsBlank(FLine[FPosition]))
            ++FPosition;
    }

    TText FLine;
    size_t FPosition = 0;
};

// ---------------------------------------------------------------- dates and times

bool IsDateSeparator(char C)
{
    return C == '-' || C == '.' || C == '/';
}

size_t FindDateSeparator(TText Text, size_t From)
{
    for (size_t I = From; I < Text.size(); ++I)
        if (IsDateSeparator(Text[I]))
            return I;
    return TText::npos;
}

// Reads one part of a numeric date; it must be digits only and within Low..High.
bool ReadDatePart(TText Part, int64_t Low, int64_t High, int64_t& Value)
{
    if (!IsAllDigits(Part))
        return false;
    Value = ReadNumber(Part);
    return Value >= Low && Value <= High;
}

// Three parts separated by '-', '.' or '/' in any mix: year-month-day (a
// four-digit first part), day.month.year (a first part followed by '.'), or
// month-day-year.
bool ParseNumericDate(TText Text, TFtpDirEntry& Entry)
{
    const size_t First = FindDateSeparator(Text, 0);
    if (First == TText::npos || First + 1 >= Text.size())
        return false;
    const size_t Second = FindDateSeparator(Text, First + 1);
    if (Second == TText::npos)
        return false;
    const size_t Third = std::min(FindDateSeparator(Text, Second + 1), Text.size());
    const TText Part1 = Text.substr(0, First);
    const TText Part2 = Text.substr(First + 1, Second - First - 1);
    const TText Part3 = Text.substr(Second + 1, Third - Second - 1);
    const int64_t AnyYear = Saturated;
    int64_t Year = 0, Month = 0, Day = 0;
    bool Valid;
    if (Part1.size() == 4)
        Valid = ReadDatePart(Part1, 1900, AnyYear, Year) && ReadDatePart(Part2, 1, 12, Month) &&
                ReadDatePart(Part3, 1, 31, Day);
    else if (Part1.size() <= 2 && Text[First] == '.')
        Valid = ReadDatePart(Part1, 1, 31, Day) && ReadDatePart(Part2, 1, 12, Month) &&
                ReadDatePart(Part3, 0, AnyYear, Year);
    else if (Part1.size() <= 2)
        Valid = ReadDatePart(Part1, 1, 12, Month) && ReadDatePart(Part2, 1, 31, Day) &&
                ReadDatePart(Part3, 0, AnyYear, Year);
    else
        return false;
    if (!Valid)
        return false;
    Entry.Year = ExpandYear(Year);
    Entry.Month = static_cast<int32_t>(Month);
    Entry.Day = static_cast<int32_t>(Day);
    Entry.HasDate = true;
    return true;
}

// A time is a 24-hour clock time unless AM or PM follows the minutes: 00:30
// is half past midnight, 13:05 stays 13:05, 02:05PM is 14:05, 12:10AM is 0:10.
int32_t ApplyDayHalf(int32_t Hour, char Mark)
{
    if ((Mark == 'P' || Mark == 'p') && Hour < 12)
        return Hour + 12;
    if ((Mark == 'A' || Mark == 'a') && Hour == 12)
        return 0;
    return Hour;
}

bool ParseClockTime(TText Text, TFtpDirEntry& Entry)
{
    const size_t Colon = Text.find(':');
    if (Colon == TText::npos || Colon + 1 >= Text.size())
        return false;
    const TText HourText = Text.substr(0, Colon);
    size_t End = Colon + 1;
    while (End < Text.size() && IsDigit(Text[End]))
        ++End;
    const TText MinuteText = Text.substr(Colon + 1, End - Colon - 1);
    if (!IsAllDigits(HourText) || !IsAllDigits(MinuteText))
        return false;
    const int64_t Hour = ReadNumber(HourText);
    const int64_t Minute = ReadNumber(MinuteText);
    if (Hour > 24 || Minute > 59)
        return false;
    Entry.Hour = ApplyDayHalf(static_cast<int32_t>(Hour), End < Text.size() ? Text[End] : '\0');
    Entry.Minute = static_cast<int32_t>(Minute);
    Entry.HasTime = true;
    return true;
}

// Hour and minute around a separator, read without range checks.
void SetTimeAround(TText Text, size_t Separator, TFtpDirEntry& Entry)
{
    Entry.Hour = ReadInt32(Text.substr(0, Separator));
    Entry.Minute = ReadInt32(Text.substr(Separator + 1));
    Entry.HasTime = true;
}

// A time column that must hold a ':' ("22:24", "10:20:30"; seconds are dropped).
bool ReadColonTime(TText Text, TFtpDirEntry& Entry)
{
    const size_t Colon = Text.find(':');
    if (Colon == TText::npos)
        return false;
    SetTimeAround(Text, Colon, Entry);
    return true;
}

// Seconds since 1970 as the server's own date and time (no zone conversion).
void SetUnixTime(int64_t Seconds, TFtpDirEntry& Entry)
{
    using namespace std::chrono;
    constexpr int64_t SecondsPerDay = 86400;
    constexpr int64_t LastSecond = 253402300799; // 9999-12-31 23:59:59
    Seconds = std::min(Seconds, LastSecond);
    const year_month_day Date{sys_days{days{Seconds / SecondsPerDay}}};
    const int64_t OfDay = Seconds % SecondsPerDay;
    Entry.Year = static_cast<int32_t>(Date.year());
    Entry.Month = static_cast<int32_t>(static_cast<unsigned>(Date.month()));
    Entry.Day = static_cast<int32_t>(static_cast<unsigned>(Date.day()));
    Entry.Hour = static_cast<int32_t>(OfDay / 3600);
    Entry.Minute = static_cast<int32_t>(OfDay % 3600 / 60);
    Entry.HasDate = true;
    Entry.HasTime = true;
}

void AppendWord(std::string& Text, TText Word)
{
    if (Word.empty())
        return;
    if (!Text.empty())
        Text += ' ';
    Text.append(Word);
}

// The rest of the line, unchanged, as the name; there must be one.
bool TakeRestAsName(TTokens& Tokens, TFtpDirEntry& Entry)
{
    const TText Name = Tokens.Rest();
    Entry.Name.assign(Name);
    return !Name.empty();
}

// ---------------------------------------------------------------- style 1: UNIX

// Where the size column lies among the words after the owner: the token that
// holds the size digits, the end of the group words, and the date token.
struct TSizeColumns
{
    TText Holder;
    size_t GroupEnd;
    TText Date;
};

// Group words may be missing, several, or written together with the size
// ("group12345"); the size is recognised by being all digits or by a month
// name following it.
bool FindSizeColumns(TTokens& Tokens, TText A, TSizeColumns& Columns)
{
    TText B = Tokens.Next();
    TText BeforeB = A;
    while (!B.empty()) {
        const bool MonthFollows = FindMonth(B) != 0;
        if (IsAllDigits(B)) {
            Columns = {B, Tokens.Offset(B) + B.size(), Tokens.Next()};
            return true;
        }
        if (IsAllDigits(A) || (MonthFollows && EndsInDigit(A))) {
            Columns = {A, Tokens.Offset(B), B};
            return true;
        }
        if (MonthFollows && EndsInDigit(BeforeB)) {
            Columns = {BeforeB, Tokens.Offset(B), B};
            return true;
        }
        BeforeB = B;
        B = Tokens.Next();
    }
    return false;
}

// Appends the group words (every word from A up to the size) to the owner;
// the leading characters of the size holder count as a group word.
void AppendGroupWords(const TTokens& Tokens, TText A, const TSizeColumns& Columns, std::string& Owner)
{
    const size_t From = Tokens.Offset(A);
    TTokens Words(Tokens.Line().substr(From, Columns.GroupEnd - From));
    for (TText Word = Words.Next(); !Word.empty(); Word = Words.Next()) {
        if (Word.data() != Columns.Holder.data()) {
            AppendWord(Owner, Word);
            continue;
        }
        size_t Digits = Word.size();
        while (Digits > 0 && IsDigit(Word[Digits - 1]))
            --Digits;
        AppendWord(Owner, Word.substr(0, Digits));
    }
}

int64_t TrailingNumber(TText Text)
{
    size_t Start = Text.size();
    while (Start > 0 && IsDigit(Text[Start - 1]))
        --Start;
    return ReadNumber(Text.substr(Start));
}

// Reads the date column(s) into Month, Day and, for numeric dates, Year.
bool ParseUnixDate(TTokens& Tokens, TText DateText, TFtpDirEntry& Entry)
{
    TText MonthText = DateText;
    TText DayText;
    const char Separator = DateText.find('-') != TText::npos   ? '-'
                           : DateText.find('/') != TText::npos ? '/'
                                                               : '\0';
    if (Separator) {
        const size_t First = DateText.find(Separator);
        const size_t Second = DateText.find(Separator, First + 1);
        if (Second == TText::npos) {
            MonthText = DateText.substr(0, First);
            DayText = DateText.substr(First + 1);
        } else {
            if (DateText.find(Separator, Second + 1) != TText::npos)
                return false;
            const TText Part1 = DateText.substr(0, First);
            const TText Part2 = DateText.substr(First + 1, Second - First - 1);
            const TText Part3 = DateText.substr(Second + 1);
            if (Part1.size() == 4) {
                Entry.Year = ReadInt32(Part1);
                MonthText = Part2;
                DayText = Part3;
            } else if (Part1.size() == 2) {
                Entry.Year = ExpandYear(ReadNumber(Part3));
                DayText = Part1;
                MonthText = Part2;
            } else {
                return false;
            }
            if (ReadNumber(MonthText) > 12)
                std::swap(MonthText, DayText);
        }
    } else {
        DayText = StripTrailing(Tokens.Next(), ".,");
        if (DayText.empty())
            return false;
    }
    if (ReadNumber(DayText) == 0)
        std::swap(MonthText, DayText);
    Entry.Month = FindMonth(StripTrailing(MonthText, ".,"));
    Entry.Day = ReadInt32(DayText);
    return Entry.Month != 0;
}

// The column after the date: a time (this year, unless the date gave one) or a year.
bool ParseUnixTimeOrYear(TText Text, TFtpDirEntry& Entry)
{
    size_t Separator = Text.find(':');
    if (Separator == TText::npos)
        Separator = Text.find('.');
    if (Separator == TText::npos)
        Separator = Text.find('-');
    if (Separator != TText::npos) {
        SetTimeAround(Text, Separator, Entry);
        if (Entry.Year == 0)
            Entry.Year = GuessYear(Entry.Month, Entry.Day);
        return true;
    }
    if (Entry.Year != 0)
        return false;
    Entry.HasTime = false;
    Entry.Year = ReadInt32(Text);
    return true;
}

// The blanks from From up to Name, which comes from the same line.
TText BlanksBefore(TText Line, size_t From, TText Name)
{
    const size_t NameStart = static_cast<size_t>(Name.data() - Line.data());
    return From < NameStart ? Line.substr(From, NameStart - From) : TText();
}

// The name of a UNIX entry: a link loses its target, a type mark of "ls -F" goes.
void SetUnixName(TText Name, TFtpDirEntry& Entry)
{
    if (Entry.IsLink) {
        const size_t Arrow = Name.find(" ->");
        if (Arrow != TText::npos)
            Name = Name.substr(0, Arrow);
    }
    if (!Name.empty() && (Name.back() == '*' || Name.back() == '/' || Name.back() == '|'))
        Name.remove_suffix(1);
    Entry.Name.assign(Name);
}

bool ParseUnixLine(TText Line, TFtpDirEntry& Entry)
{
    TTokens Tokens(Line);
    const TText Type = Tokens.Next();
    if (Type.empty() || !IsUnixTypeLetter(Type[0]))
        return false;
    Entry.Permissions.assign(Type);
    // A single type letter ("d [RWCEAFMS] owner ...") is followed by the rights and no link count.
    const bool SingleLetter = Type.size() == 1;
    if (SingleLetter) {
        const TText Rights = Tokens.Next();
        if (Rights.empty())
            return false;
        Entry.Permissions += ' ';
        Entry.Permissions.append(Rights);
    }
    Entry.IsDir = Type[0] == 'd' || Type[0] == 'l';
    Entry.IsLink = Type[0] == 'l';
    bool FolderColumn = false;
    if (!SingleLetter) {
        const TText Links = Tokens.Next();
        if (Links.empty())
            return false;
        FolderColumn = Links == "folder" && Entry.IsDir;
        if (!FolderColumn) {
            const TText Owner = Tokens.Next();
            if (Owner.empty())
                return false;
            Entry.Owner.assign(Owner);
        }
    }
    const TText A = Tokens.Next();
    TSizeColumns Columns;
    if (A.empty() || !FindSizeColumns(Tokens, A, Columns) || Columns.Date.empty())
        return false;
    AppendGroupWords(Tokens, A, Columns, Entry.Owner);
    if (FolderColumn && Columns.Holder.data() == A.data() && !Entry.Owner.empty())
        Entry.Owner.insert(0, "folder ");
    Entry.Size = TrailingNumber(Columns.Holder);
    if (!ParseUnixDate(Tokens, Columns.Date, Entry))
        return false;
    const TText TimeOrYear = Tokens.Next();
    if (TimeOrYear.empty() || !ParseUnixTimeOrYear(TimeOrYear, Entry) || Entry.Year == 0)
        return false;
    // "ls" puts one blank before the name; the blanks after it are column
    // padding on servers that align the year column ("Mar  1  2003  .welcome")
    // and part of the name on those that do not. NetWare aligns its names.
    const TText Name = Tokens.Rest();
    if (Name.empty())
        return false;
    if (!SingleLetter)
        Entry.NameLead.assign(BlanksBefore(Line, Tokens.Offset(TimeOrYear) + TimeOrYear.size() + 1, Name));
    SetUnixName(Name, Entry);
    Entry.HasDate = true;
    return true;
}

// ---------------------------------------------------------------- style 2: DOS

// Some servers write the AM/PM mark as a column of its own ("03:09 PM"): it
// belongs to the time, and the size and name follow it.
void SkipDayHalfToken(TTokens& Tokens, TFtpDirEntry& Entry)
{
    TTokens Ahead = Tokens;
    const TText Mark = Ahead.Next();
    if (Mark.size() != 2 || (Mark[1] != 'M' && Mark[1] != 'm'))
        return;
    const char Half = Mark[0];
    if (Half != 'A' && Half != 'a' && Half != 'P' && Half != 'p')
        return;
    Entry.Hour = ApplyDayHalf(Entry.Hour, Half);
    Tokens = Ahead;
}

bool ParseDosLine(TText Line, TFtpDirEntry& Entry)
{
    TTokens Tokens(Line);
    const TText Date = Tokens.Next();
    if (Date.empty() || IsUnixTypeLetter(Date[0]) || IsAllDigits(Date) || !ParseNumericDate(Date, Entry))
        return false;
    if (!ParseClockTime(Tokens.Next(), Entry))
        return false;
    SkipDayHalfToken(Tokens, Entry);
    const TText SizeText = Tokens.Next();
    if (SizeText.empty())
        return false;
    Entry.IsDir = SizeText == "<DIR>";
    Entry.Size = Entry.IsDir ? -1 : ParseDigitsSkippingMarks(SizeText);
    return TakeRestAsName(Tokens, Entry);
}

// ---------------------------------------------------------------- style 3: EPLF

void ApplyEplfFact(TText Fact, TFtpDirEntry& Entry)
{
    if (Fact == "/")
        Entry.IsDir = true;
    else if (StartsWith(Fact, "s") && IsAllDigits(Fact.substr(1)))
        Entry.Size = ReadNumber(Fact.substr(1));
    else if (StartsWith(Fact, "m") && IsAllDigits(Fact.substr(1)))
        SetUnixTime(ReadNumber(Fact.substr(1)), Entry);
    else if (Fact.size() == 5 && StartsWith(Fact, "up"))
        Entry.Permissions.assign(Fact.substr(2));
}

bool ParseEplfLine(TText Line, TFtpDirEntry& Entry)
{
    const size_t Tab = Line.find('\t');
    if (!StartsWith(Line, "+") || Tab == TText::npos || Tab + 1 >= Line.size())
        return false;
    Entry.Size = -2;
    TText Facts = Line.substr(1, Tab - 1);
    while (!Facts.empty()) {
        const size_t Comma = std::min(Facts.find(','), Facts.size());
        ApplyEplfFact(Facts.substr(0, Comma), Entry);
        Facts.remove_prefix(std::min(Comma + 1, Facts.size()));
    }
    Entry.Name.assign(Line.substr(Tab + 1));
    return true;
}

// ---------------------------------------------------------------- style 4: number first

// "100644 1 0 1234 1072915200 name": mode digits, links, owner id, size, seconds since 1970.
bool ParseModeDigitsForm(TTokens& Tokens, TText Mode, TFtpDirEntry& Entry)
{
    Entry.Permissions.assign(Mode);
    Entry.IsDir = Mode.size() >= 2 && Mode[1] == '4';
    if (Tokens.Next().empty())
        return false;
    const TText SizeText = Tokens.Next();
    const TText Seconds = Tokens.Next();
    if (SizeText.empty() || Seconds.empty())
        return false;
    Entry.Size = ReadNumber(SizeText);
    SetUnixTime(ReadNumber(Seconds), Entry);
    Entry.Name.assign(Tokens.Rest());
    return true;
}

// "1234 Jan 5, 2004 12:30 name"; a name ending in '/' or '\' is a folder.
bool ParseMonthNameForm(TTokens& Tokens, int32_t Month, TFtpDirEntry& Entry)
{
    TText DayText = Tokens.Next();
    if (EndsWith(DayText, ","))
        DayText.remove_suffix(1);
    const TText YearText = Tokens.Next();
    const TText Time = Tokens.Next();
    const size_t Colon = Time.find(':');
    if (!IsAllDigits(DayText) || !IsAllDigits(YearText) || Colon == TText::npos ||
        !IsAllDigits(Time.substr(0, Colon)) || !IsAllDigits(Time.substr(Colon + 1)))
        return false;
    const int64_t Day = ReadNumber(DayText);
    const int64_t Hour = ReadNumber(Time.substr(0, Colon));
    const int64_t Minute = ReadNumber(Time.substr(Colon + 1));
    if (Day < 1 || Day > 31 || Hour > 24 || Minute > 59)
        return false;
    TText Name = Tokens.Rest();
    if (Name.empty())
        return false;
    Entry.Month = Month;
    Entry.Day = static_cast<int32_t>(Day);
    Entry.Year = ExpandYear(ReadNumber(YearText));
    Entry.Hour = static_cast<int32_t>(Hour);
    Entry.Minute = static_cast<int32_t>(Minute);
    Entry.HasTime = true;
    Entry.IsDir = Name.size() > 1 && (Name.back() == '/' || Name.back() == '\\');
    if (Entry.IsDir)
        Name.remove_suffix(1);
    Entry.Name.assign(Name);
    return true;
}

// "0 DIR 12-16-98 22:24 Desktop": attribute words, a "DIR" mark, then date and time.
bool ParseDirMarkForm(TTokens& Tokens, TText Token, TFtpDirEntry& Entry)
{
    for (; !Token.empty() && Token.find('-') == TText::npos; Token = Tokens.Next())
        if (Token == "dir" || Token == "DIR")
            Entry.IsDir = true;
    if (Token.empty() || !ParseNumericDate(Token, Entry))
        return false;
    return ReadColonTime(Tokens.Next(), Entry) && TakeRestAsName(Tokens, Entry);
}

bool ParseNumberFirstLine(TText Line, TFtpDirEntry& Entry)
{
    TTokens Tokens(Line);
    const TText First = Tokens.Next();
    const TText Second = Tokens.Next();
    if (!IsAllDigits(First) || Second.empty())
        return false;
    bool Accepted;
    if (IsAllDigits(Second)) {
        Accepted = ParseModeDigitsForm(Tokens, First, Entry);
    } else {
        constexpr size_t LongestSecondColumn = 14;
        if (Second.size() > LongestSecondColumn)
            return false;
        Entry.Size = ReadNumber(First);
        const int32_t Month = FindMonth(Second);
        Accepted =
            Month != 0 ? ParseMonthNameForm(Tokens, Month, Entry) : ParseDirMarkForm(Tokens, Second, Entry);
    }
    Entry.HasDate = Accepted;
    return Accepted;
}

// ---------------------------------------------------------------- style 5: owner, size, date

bool ParseOwnerSizeDateLine(TText Line, TFtpDirEntry& Entry)
{
    TTokens Tokens(Line);
    const TText Owner = Tokens.Next();
    const TText SizeText = Tokens.Next();
    if (Owner.empty() || !IsAllDigits(SizeText) || !ParseNumericDate(Tokens.Next(), Entry) ||
        !ParseClockTime(Tokens.Next(), Entry) || Tokens.Next().empty())
        return false;
    TText Name = Tokens.Rest();
    Entry.IsDir = EndsWith(Name, "/");
    if (Entry.IsDir)
        Name.remove_suffix(1);
    if (Name.empty())
        return false;
    Entry.Owner.assign(Owner);
    Entry.Size = ReadNumber(SizeText);
    Entry.Name.assign(Name);
    return true;
}

// ---------------------------------------------------------------- style 6: VMS

// "FOO.DIR;1": a folder named FOO;1.
void SetVmsName(TText Token, size_t Semicolon, TFtpDirEntry& Entry)
{
    const TText Base = Token.substr(0, Semicolon);
    Entry.IsDir = Base.size() > 4 && EndsWith(Base, ".DIR");
    if (!Entry.IsDir) {
        Entry.Name.assign(Token);
        return;
    }
    Entry.Name.assign(Base.substr(0, Base.size() - 4));
    Entry.Name.append(Token.substr(Semicolon));
}

// "12-JAN-2004"; the year is taken as written.
bool ParseVmsDate(TText Text, TFtpDirEntry& Entry)
{
    constexpr size_t LongestMonth = 14;
    const size_t First = Text.find('-');
    const size_t Second = First == TText::npos ? TText::npos : Text.find('-', First + 1);
    if (Second == TText::npos || Second - First - 1 > LongestMonth)
        return false;
    Entry.Month = FindMonth(Text.substr(First + 1, Second - First - 1));
    Entry.Day = ReadInt32(Text.substr(0, First));
    Entry.Year = ReadInt32(Text.substr(Second + 1));
    Entry.HasDate = true;
    return Entry.Month != 0;
}

bool ParseVmsLine(TText Line, TFtpDirEntry& Entry)
{
    TTokens Tokens(Line);
    const TText File = Tokens.Next();
    const size_t Semicolon = File.find(';');
    if (Semicolon == TText::npos)
        return false;
    SetVmsName(File, Semicolon, Entry);
    const TText SizeText = Tokens.Next();
    const TText Blocks = SizeText.substr(0, SizeText.find('/'));
    if (!IsAllDigits(Blocks))
        return false;
    constexpr int64_t BlockSize = 512;
    const int64_t Count = ReadNumber(Blocks);
    Entry.Size = Count > Saturated / BlockSize ? Saturated : Count * BlockSize;
    if (!ParseVmsDate(Tokens.Next(), Entry))
        return false;
    if (!ReadColonTime(Tokens.Next(), Entry))
        return false;
    const TText Owner = Tokens.Next();
    const TText Rights = Tokens.Rest();
    if (Owner.empty() || Rights.empty())
        return false;
    Entry.Owner.assign(Unwrap(Owner, '[', ']'));
    Entry.Permissions.assign(Unwrap(Rights, '(', ')'));
    return true;
}

// ---------------------------------------------------------------- dispatch

void ResetEntry(TFtpDirEntry& Entry)
{
    Entry.Name.clear();
    Entry.Permissions.clear();
    Entry.Owner.clear();
    Entry.Size = 0;
    Entry.IsDir = false;
    Entry.IsLink = false;
    Entry.Year = Entry.Month = Entry.Day = Entry.Hour = Entry.Minute = 0;
    Entry.HasTime = false;
    Entry.HasDate = false;
    Entry.NameLead.clear();
}

using TLineStyle = bool (*)(TText Line, TFtpDirEntry& Entry);

constexpr TLineStyle LineStyles[] = {ParseUnixLine,        ParseDosLine,           ParseEplfLine,
                                     ParseNumberFirstLine, ParseOwnerSizeDateLine, ParseVmsLine};

} // namespace

bool ParseListLine(const char* Text, int Length, TFtpDirEntry& Entry)
{
    TText Line;
    if (Text && Length > 0) {
        const void* Zero = std::memchr(Text, 0, static_cast<size_t>(Length));
        Line = TText(Text, Zero ? static_cast<size_t>(static_cast<const char*>(Zero) - Text) : Length);
    }
    // Each style starts from a clean entry, so a style that gives up half-way
    // leaves nothing behind for the style that accepts the line.
    for (TLineStyle Style : LineStyles) {
        ResetEntry(Entry);
        if (Style(Line, Entry))
            return true;
    }
    ResetEntry(Entry);
    return false;
}

void SetListingClock(TListingClock Clock)
{
    ListingClock.store(Clock, std::memory_order_release);
}

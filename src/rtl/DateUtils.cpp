/*
 * Converts between TDateTime values and calendar fields, packed file dates, time_t and QDateTime,
 * and writes date-times as text. Decoding goes through ToTimeStamp, which rounds once to whole
 * milliseconds, so that the date and the time of one value agree. Fields become a value through
 * Compose or Combine, which handle the reversed sign of the time before day 0. For text, a
 * TDateFormatter decodes the value once and then walks the format string. It reads the global
 * FormatSettings without a lock, so the settings must be final before threads format dates.
 */
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <string_view>

TFormatSettings FormatSettings;

namespace {

// An integer twin of MSecsPerDay, which is a double: splitting a value into day and rest needs
// integer division and remainder.
constexpr int64_t MSecsPerDayInt = 86400000;
constexpr int64_t UnixEpochDay = 25569; // 1970-01-01 counted from 1899-12-30

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t Y, int M, int D)
{
    // Years are counted from March, so a leap day is the last day of its year and cannot shift the
    // months before it. January and February belong to the year before.
    Y -= M <= 2;
    // C++ division truncates toward zero; the -399 turns it into a floor, so year -1 falls in era
    // -1 and YearOfEra stays within 0..399.
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t YearOfEra = Y - Era * 400;
    // March is month 0 here, and (153 * m + 2) / 5 gives the days before month m. For 1970-01-01,
    // m is 10 and DayOfYear 306; with era 4 and year 369 of it the sum is 584388 + 135080 - 719468
    // = 0.
    const int64_t DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

void CivilFromDays(int64_t Z, int& Year, int& Month, int& Day)
{
    Z += 719468;
    // Floors for negative days as DaysFromCivil does for years, which keeps DayOfEra within
    // 0..146096.
    const int64_t Era = (Z >= 0 ? Z : Z - 146096) / 146097;
    const int64_t DayOfEra = Z - Era * 146097;
    // Takes the leap days out so that dividing by 365 gives the year. The last term matters only
    // on the final day of an era: day 146096 gives (146096 - 100 + 4 - 1) / 365 = 399, and without
    // it 400.
    const int64_t YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const int64_t DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    // The inverse of the month formula, again with March as 0. DayOfYear 306 gives MP 10, which is
    // January, and day 306 - 306 + 1 = 1.
    const int64_t MP = (5 * DayOfYear + 2) / 153;
    Day = static_cast<int>(DayOfYear - (153 * MP + 2) / 5 + 1);
    Month = static_cast<int>(MP < 10 ? MP + 3 : MP - 9);
    Year = static_cast<int>(YearOfEra + Era * 400 + (Month <= 2));
}

// A TDateTime as a whole day number and the milliseconds of that day,
// rounded to the millisecond; negative values keep the forward-counting
// time of day of the encoding.
struct TTimeStamp
{
    int64_t Day;
    int64_t MSec;
};

TTimeStamp ToTimeStamp(TDateTime Value)
{
    // Rounding comes before the split, so a time that rounds up to midnight carries into the day
    // instead of giving 24:00.
    const int64_t Total = std::llround(Value * MSecsPerDay);
    // Both operations truncate toward zero, which suits the encoding: -1.25 is -108000000 ms,
    // giving day -1 and, without its sign, 21600000 ms or 06:00.
    return {Total / MSecsPerDayInt, std::llabs(Total % MSecsPerDayInt)};
}

// Before day 0 the time of day is subtracted, so that it still counts forward.
TDateTime Combine(TDateTime DatePart, TDateTime TimePart)
{
    return DatePart < 0 ? DatePart - TimePart : DatePart + TimePart;
}

// Composes a date-time from fields already known to be valid.
TDateTime Compose(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec)
{
    const double DayNumber = static_cast<double>(DaysFromCivil(Year, Month, Day) + UnixEpochDay);
    // SecsPerDay and MSecsPerDay are doubles, so these divisions keep the fraction.
    return Combine(DayNumber, ((Hour * 60 + Min) * 60 + Sec) / SecsPerDay + MSec / MSecsPerDay);
}

// A struct tm counts years from 1900 and months from 0, hence the two offsets.
TDateTime FromLocalTm(const struct tm& Tm, int MSec)
{
    return Compose(Tm.tm_year + 1900, Tm.tm_mon + 1, Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec, MSec);
}

// FormatDateTime: walks the format once, appending to Result; the long
// letter forms (ddddd, c, t) format their settings' texts recursively.
class TDateFormatter
{
public:
    explicit TDateFormatter(TDateTime Value) : FValue(Value)
    {
        DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    }

    void Append(std::string_view Fmt, int Level);
    std::string Result;

private:
    bool AppendAmPm(std::string_view Rest);
    static bool TwelveHourFollows(std::string_view Rest);
    void AppendNumber(int Value, int Digits) { Result += Format("%.*d", Digits, Value); }

    // Kept beside the decoded fields because the day names need DayOfWeek of the whole value.
    TDateTime FValue;
    int Year, Month, Day, Hour, Min, Sec, MSec;
};

bool StartsWithNoCase(std::string_view S, std::string_view Prefix)
{
    return S.size() >= Prefix.size() && SameText(S.substr(0, Prefix.size()), Prefix);
}

// Whether an hour letter is on a 12-hour clock: an AM/PM group must come
// before the next hour letter or any other "a", outside quotes.
bool TDateFormatter::TwelveHourFollows(std::string_view Rest)
{
    bool Quoted = false;
    for (size_t I = 0; I < Rest.size(); ++I) {
        const char C = Rest[I];
        if (C == '\'' || C == '"')
            Quoted = !Quoted;
        else if (C == 'h' || C == 'H')
            return false;
        else if ((C == 'a' || C == 'A') && !Quoted) {
            // The first unquoted "a" settles the matter: if it starts no AM/PM group, the hour
            // stays on the 24-hour clock.
            const std::string_view P = Rest.substr(I);
            return StartsWithNoCase(P, "AM/PM") || StartsWithNoCase(P, "A/P") || StartsWithNoCase(P, "AMPM");
        }
    }
    return false;
}

// Appends an AM/PM group at the start of Rest; false when there is none.
bool TDateFormatter::AppendAmPm(std::string_view Rest)
{
    const bool Pm = Hour >= 12;
    // The letters are copied from the format itself, so their case is kept: "am/pm" gives "pm"
    // from offset 3 in the afternoon.
    if (StartsWithNoCase(Rest, "AM/PM"))
        Result.append(Rest.substr(Pm ? 3 : 0, 2));
    else if (StartsWithNoCase(Rest, "A/P"))
        Result += Rest[Pm ? 2 : 0];
    else if (StartsWithNoCase(Rest, "AMPM"))
        Result += Pm ? FormatSettings.TimePMString : FormatSettings.TimeAMString;
    else
        return false;
    return true;
}

void TDateFormatter::Append(std::string_view Fmt, int Level)
{
    // Level 0 is the caller's format and level 1 a text from FormatSettings. Anything nested
    // deeper adds nothing, so a setting that refers to itself, such as a ShortDateFormat holding
    // "ddddd", cannot recurse without end.
    if (Level >= 2)
        return;
    char LastToken = ' ';
    size_t I = 0;
    while (I < Fmt.size()) {
        const char Starter = Fmt[I];
        size_t Count = 1;
        while (I + Count < Fmt.size() && Fmt[I + Count] == Starter)
            ++Count;
        char Token = (Starter >= 'a' && Starter <= 'z') ? static_cast<char>(Starter - 32) : Starter;
        if (Token >= 'A' && Token <= 'Z') {
            // Only letters update LastToken, so the colon in "h:mm" does not hide the hour and mm
            // means minutes. The token then counts as N, and a later m is a month again.
            if (Token == 'M' && LastToken == 'H')
                Token = 'N';
            LastToken = Token;
        }
        const std::string_view Rest = Fmt.substr(I);
        // The whole run of equal letters by default. Cases that handle one character at a time, or
        // a longer group, set their own length.
        size_t Used = Count; // letters consumed by this token
        switch (Token) {
        case 'Y':
            if (Count <= 2)
                AppendNumber(Year % 100, 2);
            else
                AppendNumber(Year, 4);
            break;
        case 'M':
            if (Count <= 2)
                AppendNumber(Month, static_cast<int>(Count));
            else
                Result += Count == 3 ? FormatSettings.ShortMonthNames[Month - 1]
                                     : FormatSettings.LongMonthNames[Month - 1];
            break;
        case 'D':
            if (Count <= 2)
                AppendNumber(Day, static_cast<int>(Count));
            else if (Count <= 4)
                Result += Count == 3 ? FormatSettings.ShortDayNames[DayOfWeek(FValue) - 1]
                                     : FormatSettings.LongDayNames[DayOfWeek(FValue) - 1];
            else
                Append(Count == 5 ? FormatSettings.ShortDateFormat : FormatSettings.LongDateFormat,
                       Level + 1);
            break;
        case 'H': {
            int H = Hour;
            if (TwelveHourFollows(Fmt.substr(I + Count)))
                H = H == 0 ? 12 : (H > 12 ? H - 12 : H);
            // Longer runs are capped: "hhhh" prints like "hh".
            AppendNumber(H, static_cast<int>(std::min<size_t>(Count, 2)));
            break;
        }
        case 'N':
            AppendNumber(Min, static_cast<int>(std::min<size_t>(Count, 2)));
            break;
        case 'S':
            AppendNumber(Sec, static_cast<int>(std::min<size_t>(Count, 2)));
            break;
        case 'Z':
            AppendNumber(MSec, static_cast<int>(std::min<size_t>(Count, 3)));
            break;
        case 'T':
            Append(Count == 1 ? FormatSettings.ShortTimeFormat : FormatSettings.LongTimeFormat, Level + 1);
            break;
        case 'C':
            Append(FormatSettings.ShortDateFormat, Level + 1);
            // Milliseconds do not count here: half a second past midnight still prints the date
            // alone.
            if (Hour != 0 || Min != 0 || Sec != 0) {
                Result += ' ';
                Append(FormatSettings.LongTimeFormat, Level + 1);
            }
            break;
        case 'A':
            // One letter at a time, so in "AAM/PM" the first A is copied and the group after it is
            // still recognised.
            Used = 1;
            if (AppendAmPm(Rest))
                Used = StartsWithNoCase(Rest, "AM/PM") ? 5 : (StartsWithNoCase(Rest, "A/P") ? 3 : 4);
            else
                Result += Starter;
            break;
        case '/':
            Used = 1;
            Result += FormatSettings.DateSeparator;
            break;
        case ':':
            Used = 1;
            Result += FormatSettings.TimeSeparator;
            break;
        case '\'':
        case '"': {
            const size_t Close = Fmt.find(Starter, I + 1);
            // A quote that is never closed takes the rest of the format as literal text. For a
            // closed 'at' the two letters are appended and four characters consumed.
            const size_t End = Close == std::string_view::npos ? Fmt.size() : Close;
            Result.append(Fmt.substr(I + 1, End - I - 1));
            Used = (Close == std::string_view::npos ? End : Close + 1) - I;
            break;
        }
        default:
            Used = 1;
            Result += Starter;
        }
        I += Used;
    }
}

} // namespace

// ------------------------------------------------------------ encode, decode

bool IsLeapYear(int Year)
{
    return (Year % 4 == 0) && (Year % 100 != 0 || Year % 400 == 0);
}

int DaysInMonth(int Year, int Month)
{
    static const int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Month < 1 || Month > 12)
        return 0;
    return Days[Month - 1] + (Month == 2 && IsLeapYear(Year));
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date)
{
    // DaysInMonth returns 0 for a bad month, so every Day fails and Month needs no check of its
    // own. Date is left untouched on failure.
    if (Year < 1 || Year > 9999 || Day < 1 || Day > DaysInMonth(Year, Month))
        return false;
    Date = Compose(Year, Month, Day, 0, 0, 0, 0);
    return true;
}

TDateTime EncodeDate(int Year, int Month, int Day)
{
    TDateTime Result = 0;
    if (!TryEncodeDate(Year, Month, Day, Result))
        throw EConvertError("Invalid argument to date encode");
    return Result;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time)
{
    if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999)
        return false;
    // 1899-12-30 is day 0, so the result is the bare fraction: 06:00 gives 0.25.
    Time = Compose(1899, 12, 30, Hour, Min, Sec, MSec);
    return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec)
{
    TDateTime Result = 0;
    if (!TryEncodeTime(Hour, Min, Sec, MSec, Result))
        throw EConvertError("Invalid argument to time encode");
    return Result;
}

bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value)
{
    TDateTime DatePart = 0;
    TDateTime TimePart = 0;
    // Both parts go into locals first, so Value changes only when date and time are both valid.
    if (!TryEncodeDate(Year, Month, Day, DatePart) || !TryEncodeTime(Hour, Min, Sec, MSec, TimePart))
        return false;
    Value = Combine(DatePart, TimePart);
    return true;
}

TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec)
{
    // The date is encoded first, so its error is the one raised when both parts are wrong.
    const TDateTime DatePart = EncodeDate(Year, Month, Day);
    return Combine(DatePart, EncodeTime(Hour, Min, Sec, MSec));
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day)
{
    CivilFromDays(ToTimeStamp(Date).Day - UnixEpochDay, Year, Month, Day);
}

void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec)
{
    const int64_t Ms = ToTimeStamp(Time).MSec;
    Hour = static_cast<int>(Ms / 3600000);
    Min = static_cast<int>(Ms / 60000 % 60);
    Sec = static_cast<int>(Ms / 1000 % 60);
    MSec = static_cast<int>(Ms % 1000);
}

void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec,
                    int& MSec)
{
    DecodeDate(Value, Year, Month, Day);
    DecodeTime(Value, Hour, Min, Sec, MSec);
}

int DayOfWeek(TDateTime Date)
{
    const int64_t Day = ToTimeStamp(Date).Day;
    // The second + 7 and % 7 keep days before day 0 in range: day -8 gives -2, then 5, and so 6, a
    // Friday.
    return static_cast<int>(((Day + 6) % 7 + 7) % 7) + 1; // day 0 was a Saturday
}

TDateTime Now()
{
    timespec Clock;
    ::clock_gettime(CLOCK_REALTIME, &Clock);
    struct tm Tm;
    ::localtime_r(&Clock.tv_sec, &Tm);
    return FromLocalTm(Tm, static_cast<int>(Clock.tv_nsec / 1000000));
}

TDateTime Date()
{
    return std::floor(Now());
}

TDateTime Time()
{
    // The clock is read once, so the value and the day taken from it belong to the same instant.
    const TDateTime Value = Now();
    return Value - std::floor(Value);
}

// ---------------------------------------------------------- packed file date

int32_t DateTimeToFileDate(TDateTime DateTime)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(DateTime, Year, Month, Day, Hour, Min, Sec, MSec);
    // The year field has seven bits, hence 127 years after 1980. The 0 returned here has month 0
    // and day 0, which TryFileDateToDateTime refuses.
    if (Year < 1980 || Year > 2107)
        return 0;
    const uint32_t DatePart = static_cast<uint32_t>(((Year - 1980) << 9) | (Month << 5) | Day);
    const uint32_t TimePart = static_cast<uint32_t>((Hour << 11) | (Min << 5) | (Sec >> 1));
    // 2024-03-15 10:30:45 packs to 0x586F and 0x53D6, thus 0x586F53D6. From 2044 on the top bit is
    // set and the result is negative, so packed dates must not be compared as signed numbers.
    return static_cast<int32_t>((DatePart << 16) | TimePart);
}

bool TryFileDateToDateTime(int32_t FileDate, TDateTime& DateTime)
{
    // Unsigned, so that the shift brings in zero bits for the negative values of later years.
    const uint32_t Packed = static_cast<uint32_t>(FileDate);
    const uint32_t DatePart = Packed >> 16;
    const uint32_t TimePart = Packed & 0xFFFF;
    // The masks only cut out the bit fields, which can hold month 15 or second 62;
    // TryEncodeDateTime does the range checks.
    return TryEncodeDateTime(static_cast<int>(DatePart >> 9) + 1980, static_cast<int>((DatePart >> 5) & 15),
                             static_cast<int>(DatePart & 31), static_cast<int>(TimePart >> 11),
                             static_cast<int>((TimePart >> 5) & 63), static_cast<int>(TimePart & 31) * 2, 0,
                             DateTime);
}

TDateTime FileDateToDateTime(int32_t FileDate)
{
    TDateTime Result = 0;
    if (!TryFileDateToDateTime(FileDate, Result))
        throw EConvertError(Format("'%d' is not a valid packed file date", FileDate));
    return Result;
}

// ----------------------------------------------------------- time_t, Qt

int64_t DateTimeToUnix(TDateTime Value)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    struct tm Tm = {};
    Tm.tm_year = Year - 1900;
    Tm.tm_mon = Month - 1;
    Tm.tm_mday = Day;
    Tm.tm_hour = Hour;
    Tm.tm_min = Min;
    Tm.tm_sec = Sec;
    // Lets mktime decide from the zone rules whether summer time applies; 0 would claim standard
    // time for every date.
    Tm.tm_isdst = -1;
    return static_cast<int64_t>(::mktime(&Tm)) + (MSec >= 500);
}

TDateTime UnixToDateTime(int64_t Value)
{
    const time_t Seconds = static_cast<time_t>(Value);
    struct tm Tm;
    // When the C library cannot express the time as calendar fields, the value is worked out
    // arithmetically, without the local zone offset.
    if (::localtime_r(&Seconds, &Tm) == nullptr)
        return Value / SecsPerDay + UnixDateDelta;
    return FromLocalTm(Tm, 0);
}

QDateTime DateTimeToQDateTime(TDateTime Value)
{
    int Year, Month, Day, Hour, Min, Sec, MSec;
    DecodeDateTime(Value, Year, Month, Day, Hour, Min, Sec, MSec);
    if (Year < 1 || Year > 9999)
        return QDateTime();
    return QDateTime(QDate(Year, Month, Day), QTime(Hour, Min, Sec, MSec), Qt::LocalTime);
}

TDateTime QDateTimeToDateTime(const QDateTime& Value)
{
    // The 0 returned here is also a real value, midnight of 1899-12-30, so a caller that must tell
    // them apart has to check isValid itself. Years outside 1..9999 give 0 as well.
    if (!Value.isValid())
        return 0;
    // Converted first because Value may be in UTC or another zone, while a TDateTime holds local
    // time.
    const QDateTime Local = Value.toLocalTime();
    const QDate D = Local.date();
    const QTime T = Local.time();
    if (D.year() < 1 || D.year() > 9999)
        return 0;
    return Compose(D.year(), D.month(), D.day(), T.hour(), T.minute(), T.second(), T.msec());
}

// ------------------------------------------------------------------ texts

std::string FormatDateTime(const std::string& Format, TDateTime DateTime)
{
    TDateFormatter Formatter(DateTime);
    Formatter.Append(Format, 0);
    return Formatter.Result;
}

std::string DateTimeToStr(TDateTime DateTime)
{
    return FormatDateTime("c", DateTime);
}

std::string DateToStr(TDateTime Date)
{
    // The setting is passed as the top-level format here, so it may itself hold one nested form;
    // reached through "c" it is already at level 1 and such a form would add nothing.
    return FormatDateTime(FormatSettings.ShortDateFormat, Date);
}

std::string TimeToStr(TDateTime Time)
{
    return FormatDateTime(FormatSettings.LongTimeFormat, Time);
}

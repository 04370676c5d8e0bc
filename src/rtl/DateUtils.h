// TDateTime and packed file dates.
//
// TDateTime is a double: whole days since 30 December 1899 plus the time of
// day as a fraction, in LOCAL time. Before that day the value is negative and
// the fraction still counts forward from midnight (-1.25 is 29 December 1899,
// 06:00), as the class library defines it.
//
// A packed file date is the 32-bit DOS form: date in the high word (bits 9-15
// year - 1980, 5-8 month, 0-4 day), time in the low word (bits 11-15 hour,
// 5-10 minute, 0-4 seconds / 2). It holds 1980-01-01 to 2107-12-31 at even
// seconds; odd seconds are truncated to even.
#pragma once

#include <QDateTime>

#include <cstdint>
#include <ctime>
#include <string>

using TDateTime = double;

constexpr double HoursPerDay = 24;
constexpr double MinsPerDay = 24 * 60;
constexpr double SecsPerDay = 24 * 60 * 60;
constexpr double MSecsPerDay = SecsPerDay * 1000;
constexpr double UnixDateDelta = 25569; // 1970-01-01 as a TDateTime

// Year 1..9999, Month 1..12, Day valid for the month; else EConvertError
// "Invalid argument to date encode". The Try form returns false instead.
TDateTime EncodeDate(int Year, int Month, int Day);
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
// Hour 0..23, Min 0..59, Sec 0..59, MSec 0..999; else EConvertError
// "Invalid argument to time encode". The Try form returns false instead.
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// Date and time of day together; for dates before 1899-12-30 the time is
// subtracted, as the encoding above requires.
TDateTime EncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec);
bool TryEncodeDateTime(int Year, int Month, int Day, int Hour, int Min, int Sec, int MSec, TDateTime& Value);

// The decoders round to the nearest millisecond first (23:59:59.9999 is the
// next day's 00:00:00.000).
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
void DecodeTime(TDateTime Time, int& Hour, int& Min, int& Sec, int& MSec);
void DecodeDateTime(TDateTime Value, int& Year, int& Month, int& Day, int& Hour, int& Min, int& Sec,
                    int& MSec);
int DayOfWeek(TDateTime Date); // 1 = Sunday .. 7 = Saturday

bool IsLeapYear(int Year);
int DaysInMonth(int Year, int Month); // 0 for a month outside 1..12

TDateTime Now();  // local date and time, with milliseconds
TDateTime Date(); // today, midnight
TDateTime Time(); // time of day only

// Packed file dates. DateTimeToFileDate gives 0 for dates outside 1980..2107.
// FileDateToDateTime raises EConvertError for a packed value that is no real
// date or time (month 13, minute 61, ...); the Try form returns false.
int32_t DateTimeToFileDate(TDateTime DateTime);
TDateTime FileDateToDateTime(int32_t FileDate);
bool TryFileDateToDateTime(int32_t FileDate, TDateTime& DateTime);

// time_t (seconds since 1970 UTC) <-> local TDateTime, through the local time
// zone. DateTimeToUnix rounds to whole seconds.
int64_t DateTimeToUnix(TDateTime Value);
TDateTime UnixToDateTime(int64_t Value);

// QDateTime <-> local TDateTime (milliseconds kept). An invalid QDateTime
// gives 0; a TDateTime outside years 1..9999 gives an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime Value);
TDateTime QDateTimeToDateTime(const QDateTime& Value);

// Texts of dates and numbers. English names and US separators are fixed; a
// program may change the separators once at start (they are read by worker
// threads, so never while threads run).
struct TFormatSettings
{
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string ShortTimeFormat = "h:nn AMPM";
    std::string LongTimeFormat = "h:nn:ss AMPM";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string LongMonthNames[12] = {"January", "February", "March",     "April",   "May",      "June",
                                      "July",    "August",   "September", "October", "November", "December"};
    std::string ShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::string LongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};
};
extern TFormatSettings FormatSettings;

// Format letters (case-insensitive):
//   d dd         day            ddd dddd  short / long day name
//   ddddd        ShortDateFormat         dddddd  LongDateFormat
//   m mm         month (minutes right after an h or hh)  mmm mmmm  month names
//   yy           two-digit year          yyy yyyy  four-digit year
//   h hh         hour, 12-hour clock when an AM/PM letter group follows
//   n nn  s ss   minute, second          z zzz  milliseconds
//   t tt         ShortTimeFormat / LongTimeFormat
//   c            ShortDateFormat, then " " LongTimeFormat unless midnight
//   AM/PM am/pm  the letters as written   A/P a/p  one letter
//   AMPM         TimeAMString or TimePMString
//   /  :         DateSeparator / TimeSeparator
//   "..." '...'  literal text; any other character is copied.
std::string FormatDateTime(const std::string& Format, TDateTime DateTime);
std::string DateTimeToStr(TDateTime DateTime); // FormatDateTime("c", ...)
std::string DateToStr(TDateTime Date);         // ShortDateFormat
std::string TimeToStr(TDateTime Time);         // LongTimeFormat

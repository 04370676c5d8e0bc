// TDateTime: encoding, decoding, packed file dates, time_t and QDateTime
// conversions through the local zone, and FormatDateTime.
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Runs a test in a chosen local time zone (POSIX rules, so no zone files are
// needed) and restores the previous one.
class ZoneTest : public ::testing::Test
{
protected:
    // Sets TZ for the whole process, not only this thread. The tzset call makes the C library take
    // up the new rules, so the zone has to be set before the conversions a test checks.
    void SetZone(const char* Zone)
    {
        ::setenv("TZ", Zone, 1);
        ::tzset();
    }
    void SetUp() override
    {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once setenv changes the variable.
        const char* Old = std::getenv("TZ");
        FHadZone = Old != nullptr;
        FOldZone = Old ? Old : "";
    }
    void TearDown() override
    {
        // An unset TZ and an empty one mean different things to the C library, so a variable that
        // was missing is removed again instead of being set to "".
        if (FHadZone)
            ::setenv("TZ", FOldZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    bool FHadZone = false;
    std::string FOldZone;
};

// POSIX counts offsets west of Greenwich, so CET-1 is one hour ahead of UTC. Summer time runs from
// the last Sunday of March, at the default 02:00, to the last Sunday of October at 03:00.
constexpr const char* CentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST(DateTime, KnownDayNumbers)
{
    struct Case
    {
        int Y, M, D;
        double Value;
    };
    // Values count whole days from 1899-12-30, which is day 0, and earlier dates are negative.
    // Whole numbers of this size are exact in a double, so the test can compare with EXPECT_EQ.
    const Case Cases[] = {{1899, 12, 30, 0},       {1900, 1, 1, 2},     {1970, 1, 1, 25569},
                          {2000, 1, 1, 36526},     {2000, 3, 1, 36586}, {1, 1, 1, -693593},
                          {9999, 12, 31, 2958465}, {2026, 3, 5, 46086}, {1899, 12, 29, -1}};
    for (const Case& C : Cases) {
        EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Value) << C.Y << '-' << C.M << '-' << C.D;
        int Y, M, D;
        DecodeDate(C.Value, Y, M, D);
        // Joins the three fields into one number, so 2026-03-05 becomes 20260305 and a single
        // check covers them all.
        EXPECT_EQ(Y * 10000 + M * 100 + D, C.Y * 10000 + C.M * 100 + C.D) << C.Value;
    }
}

TEST(DateTime, InvalidFieldsAreRefused)
{
    struct DateCase
    {
        int Y, M, D;
        bool Valid;
    };
    const DateCase Dates[] = {{2024, 2, 29, true},  {2023, 2, 29, false}, {1900, 2, 29, false},
                              {2000, 2, 29, true},  {2024, 4, 31, false}, {2024, 13, 1, false},
                              {2024, 0, 1, false},  {2024, 1, 0, false},  {0, 1, 1, false},
                              {10000, 1, 1, false}, {9999, 12, 31, true}};
    for (const DateCase& C : Dates) {
        // 123 is a marker: a refused date must leave the caller's variable as it was.
        TDateTime Value = 123;
        EXPECT_EQ(TryEncodeDate(C.Y, C.M, C.D, Value), C.Valid) << C.Y << '-' << C.M << '-' << C.D;
        if (!C.Valid) {
            EXPECT_EQ(Value, 123); // untouched
            EXPECT_THROW(EncodeDate(C.Y, C.M, C.D), EConvertError);
        }
    }
    struct TimeCase
    {
        int H, N, S, Ms;
        bool Valid;
    };
    const TimeCase Times[] = {{23, 59, 59, 999, true}, {24, 0, 0, 0, false},   {0, 60, 0, 0, false},
                              {0, 0, 60, 0, false},    {0, 0, 0, 1000, false}, {-1, 0, 0, 0, false}};
    for (const TimeCase& C : Times) {
        TDateTime Value = 0;
        EXPECT_EQ(TryEncodeTime(C.H, C.N, C.S, C.Ms, Value), C.Valid) << C.H << ':' << C.N << ':' << C.S;
    }
    // Written as try and catch because the message is checked as well as the exception type;
    // ADD_FAILURE reports the case where nothing is thrown.
    try {
        EncodeTime(25, 0, 0, 0);
        ADD_FAILURE() << "hour 25 accepted";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message, "Invalid argument to time encode");
    }
    try {
        EncodeDate(2023, 2, 29);
        ADD_FAILURE() << "29 February 2023 accepted";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message, "Invalid argument to date encode");
    }
}

TEST(DateTime, TimeOfDayCountsForwardBeforeDayZero)
{
    // The whole part picks the day and the fraction counts forward from its midnight, whatever the
    // sign. So 06:00 on day -1 is -1.25, not -1 + 0.25 = -0.75. Rounding -1.25 down to day -2
    // would wrongly give 18:00 on 28 December.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 6, 0, 0, 0), 0.25);
    int Y, M, D, H, N, S, Ms;
    DecodeDateTime(-1.25, Y, M, D, H, N, S, Ms);
    EXPECT_EQ(Y * 10000 + M * 100 + D, 18991229);
    EXPECT_EQ(H, 6);
    EXPECT_EQ(N + S + Ms, 0);
}

TEST(DateTime, DecodingRoundsToTheMillisecond)
{
    // 0.6 ms past 23:59:59.999 rounds up to the next millisecond, and the carry must run through
    // second, minute, hour, day, month and year to reach 2025-01-01 00:00.
    const TDateTime AlmostMidnight =
        EncodeDate(2024, 12, 31) + EncodeTime(23, 59, 59, 999) + 0.6 / MSecsPerDay;
    int Y, M, D, H, N, S, Ms;
    DecodeDateTime(AlmostMidnight, Y, M, D, H, N, S, Ms);
    EXPECT_EQ(Y * 10000 + M * 100 + D, 20250101);
    EXPECT_EQ(H + N + S + Ms, 0);
    DecodeTime(EncodeTime(13, 14, 15, 16), H, N, S, Ms);
    EXPECT_EQ(H * 10000000 + N * 100000 + S * 1000 + Ms, 131415016);
}

TEST(DateTime, DayOfWeekAndCalendarHelpers)
{
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7); // Saturday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 3, 5)), 5);   // Thursday
    // Days are numbered from 1 for Sunday to 7 for Saturday. This date is day -6, where a plain
    // C++ remainder would be negative, so it checks that the result still falls within 1 to 7.
    EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 24)), 1); // Sunday, before day 0
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_EQ(DaysInMonth(2024, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 2), 28);
    // A month outside 1 to 12 gives 0 days.
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(PackedFileDate, RoundTripsAndItsLimits)
{
    struct Case
    {
        int Y, Mo, D, H, Mi, S;
        uint32_t Packed;  // expected packed value (0: outside the packed range)
        int StoredSecond; // second after the round trip
    };
    // The year since 1980 sits in the top seven bits, hence the range 1980 to 2107, followed by
    // month, day, hour, minute and half the second. For 2026-03-05 14:30:46 the date half is 46 <<
    // 9 | 3 << 5 | 5 = 0x5C65 and the time half is 14 << 11 | 30 << 5 | 23 = 0x73D7.
    const Case Cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x00210000, 0},       // lower bound
        {2026, 3, 5, 14, 30, 46, 0x5C6573D7, 46},   // even second kept
        {2026, 3, 5, 14, 30, 47, 0x5C6573D7, 46},   // odd second truncated
        {2107, 12, 31, 23, 59, 59, 0xFF9FBF7D, 58}, // upper bound
        {1979, 12, 31, 23, 59, 58, 0, 0},           // too early
        {2108, 1, 1, 0, 0, 0, 0, 0},                // too late
    };
    for (const Case& C : Cases) {
        const TDateTime Value = EncodeDateTime(C.Y, C.Mo, C.D, C.H, C.Mi, C.S, 0);
        const int32_t Packed = DateTimeToFileDate(Value);
        // Compared as unsigned because years from 2044 on set the top bit, which makes the int32_t
        // negative.
        EXPECT_EQ(static_cast<uint32_t>(Packed), C.Packed) << C.Y << '-' << C.Mo << '-' << C.D;
        if (C.Packed == 0)
            continue;
        TDateTime Back = 0;
        ASSERT_TRUE(TryFileDateToDateTime(Packed, Back));
        EXPECT_DOUBLE_EQ(Back, EncodeDateTime(C.Y, C.Mo, C.D, C.H, C.Mi, C.StoredSecond, 0));
        EXPECT_DOUBLE_EQ(FileDateToDateTime(Packed), Back);
    }
    // Milliseconds are dropped, not rounded into the next even second.
    EXPECT_EQ(DateTimeToFileDate(EncodeDateTime(2000, 6, 1, 10, 0, 1, 999)),
              DateTimeToFileDate(EncodeDateTime(2000, 6, 1, 10, 0, 0, 0)));
}

TEST(PackedFileDate, ImpossibleValuesAreRejected)
{
    // Packs without any range check, so impossible fields can be built. S2 is the second divided
    // by two: 30 stands for second 60, and 29 for 58, the highest valid one.
    const auto Pack = [](uint32_t Y, uint32_t Mo, uint32_t D, uint32_t H, uint32_t Mi, uint32_t S2) {
        return static_cast<int32_t>(((Y - 1980) << 25) | (Mo << 21) | (D << 16) | (H << 11) | (Mi << 5) | S2);
    };
    const int32_t Bad[] = {
        0,                          // month 0, day 0
        Pack(2020, 13, 1, 0, 0, 0), // month 13
        Pack(2020, 2, 30, 0, 0, 0), // 30 February
        Pack(2021, 2, 29, 0, 0, 0), // not a leap year
        Pack(2020, 1, 0, 0, 0, 0),  // day 0
        Pack(2020, 1, 1, 24, 0, 0), // hour 24
        Pack(2020, 1, 1, 0, 60, 0), // minute 60
        Pack(2020, 1, 1, 0, 0, 30), // second 60
        -1,                         // every bit set
    };
    for (int32_t Packed : Bad) {
        // As with the encoders, a refused value must leave the output alone; 7 is the marker.
        TDateTime Value = 7;
        EXPECT_FALSE(TryFileDateToDateTime(Packed, Value)) << std::hex << Packed;
        EXPECT_EQ(Value, 7);
        EXPECT_THROW(FileDateToDateTime(Packed), EConvertError) << std::hex << Packed;
    }
    TDateTime Leap = 0;
    EXPECT_TRUE(TryFileDateToDateTime(Pack(2020, 2, 29, 23, 59, 29), Leap));
}

TEST(PackedFileDate, DamagedDateValuesGiveNoPackedDate)
{
    // A date read from a damaged file may be anything; it must not crash.
    for (double Value : {std::nan(""), 1e300, -1e300, 1e15})
        EXPECT_EQ(DateTimeToFileDate(Value), 0) << Value;
    // The text for NaN is left open; the call only has to return something that is not empty.
    EXPECT_FALSE(FormatDateTime("yyyy-mm-dd ddd mmm", std::nan("")).empty());
    EXPECT_FALSE(DateTimeToQDateTime(1e300).isValid());
}

TEST_F(ZoneTest, UnixTimeInUtc)
{
    SetZone("UTC0");
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), UnixDateDelta);
    // 86400 + 43200 seconds are one day and a half, hence 1.5 days after the epoch.
    EXPECT_DOUBLE_EQ(UnixToDateTime(86400 + 43200), UnixDateDelta + 1.5);
    EXPECT_EQ(DateTimeToUnix(UnixDateDelta + 1.5), 86400 + 43200);
    // 2147483648 is 2^31, one more than a signed 32-bit time can hold.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2038, 1, 19, 3, 14, 8, 0)), int64_t{2147483648});
    // Here -1 is a real time, the second before the epoch, although mktime also uses that value to
    // report failure.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1969, 12, 31, 23, 59, 59, 0)), -1);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2000, 1, 1, 0, 0, 0, 499)), 946684800); // rounds
    // Half a second rounds up, unlike the packed file dates, which drop milliseconds.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2000, 1, 1, 0, 0, 0, 500)), 946684801);
}

TEST_F(ZoneTest, UnixTimeFollowsTheLocalZoneAndItsSummerTime)
{
    SetZone(CentralEurope);
    EXPECT_DOUBLE_EQ(UnixToDateTime(0), UnixDateDelta + 1.0 / 24); // 01:00 in winter
    const int64_t SummerNoonUtc = 1719835200;                      // 2024-07-01 12:00 UTC
    // July is two hours ahead of UTC and January one, so the offset has to come from the date
    // being converted, not from the current one.
    EXPECT_DOUBLE_EQ(UnixToDateTime(SummerNoonUtc), EncodeDateTime(2024, 7, 1, 14, 0, 0, 0));
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 7, 1, 14, 0, 0, 0)), SummerNoonUtc);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 1, 1, 13, 0, 0, 0)), 1704110400); // 12:00 UTC
}

TEST_F(ZoneTest, QDateTimeRoundTripsThroughTheLocalZone)
{
    SetZone(CentralEurope);
    const TDateTime Value = EncodeDateTime(2024, 7, 1, 14, 5, 6, 789);
    const QDateTime Q = DateTimeToQDateTime(Value);
    ASSERT_TRUE(Q.isValid());
    EXPECT_EQ(Q.date(), QDate(2024, 7, 1));
    EXPECT_EQ(Q.time(), QTime(14, 5, 6, 789));
    // 14:05:06 local is 12:05:06 UTC, 306 seconds after the noon value 1719835200; the 789 ms do
    // not count in whole seconds.
    EXPECT_EQ(Q.toSecsSinceEpoch(), 1719835506);
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(Q), Value);
    // A UTC value is shown as local time.
    const QDateTime Utc(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(Utc), EncodeDateTime(2024, 1, 1, 13, 0, 0, 0));
    // An invalid QDateTime becomes 0, the same value as midnight on 1899-12-30.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0);
    // The day before 1 January of year 1 lies below the supported range and gives an invalid
    // QDateTime.
    EXPECT_FALSE(DateTimeToQDateTime(EncodeDate(1, 1, 1) - 1).isValid());
}

TEST(DateTime, NowLiesBetweenTwoClockReadings)
{
    const int64_t Before = static_cast<int64_t>(std::time(nullptr));
    const TDateTime Value = Now();
    const int64_t After = static_cast<int64_t>(std::time(nullptr));
    EXPECT_GE(DateTimeToUnix(Value), Before);
    // std::time drops the fraction of a second while DateTimeToUnix rounds it, so the result may
    // be one second above the later reading.
    EXPECT_LE(DateTimeToUnix(Value), After + 1);
    EXPECT_LE(Date(), Value);
    EXPECT_LT(Value - Date(), 1.0);
}

TEST(FormatDateTime, LettersAndTheFormatsTheProgramUses)
{
    // Month, day, minute and second have one digit and the milliseconds two, so padded and
    // unpadded tokens give different text.
    const TDateTime Afternoon = EncodeDateTime(2026, 3, 5, 14, 7, 9, 45);
    const TDateTime AfterMidnight = EncodeDateTime(2026, 11, 25, 0, 5, 0, 0);
    const TDateTime Noon = EncodeDateTime(2026, 3, 5, 12, 0, 0, 0);
    struct Case
    {
        const char* Format;
        TDateTime Value;
        const char* Expected;
    };
    // An AM/PM token switches every hour in the format to the 12-hour clock, even an hour that
    // stands before it: hour 14 prints as 02 and hour 0 as 12. Inside quotes it is plain text and
    // the hour stays 14. The letter m is the month unless it follows an hour, and an unclosed
    // quote runs to the end of the format.
    const Case Cases[] = {
        {"mm/dd/yyyy hh:nn AM/PM", Afternoon, "03/05/2026 02:07 PM"},
        {"mm/dd/yyyy hh:nn AM/PM", AfterMidnight, "11/25/2026 12:05 AM"},
        {"mm/dd/yyyy hh:nn AM/PM", Noon, "03/05/2026 12:00 PM"},
        {"mm/dd/yyy hh:nn", Afternoon, "03/05/2026 14:07"},
        {"mm/dd/yyyy hh:nn:ss AMPM - ", Afternoon, "03/05/2026 02:07:09 PM - "},
        {"d mmm yyyy", Afternoon, "5 Mar 2026"},
        {"mmm yyyy", AfterMidnight, "Nov 2026"},
        {"yyyy-mm-dd hh:nn:ss", Afternoon, "2026-03-05 14:07:09"},
        {"hh:mm", Afternoon, "14:07"}, // m after h is the minute
        {"h:m:s.zzz", Afternoon, "14:7:9.045"},
        {"z", Afternoon, "45"},
        {"yy", Afternoon, "26"},
        {"dddd, mmmm d", Afternoon, "Thursday, March 5"},
        {"ddd", AfterMidnight, "Wed"},
        {"am/pm a/p A/P", Afternoon, "pm p P"},
        {"h AMPM", AfterMidnight, "12 AM"},
        {"hh 'AM/PM'", Afternoon, "14 AM/PM"}, // quoted: 24-hour clock
        {"\"hh\" hh", Afternoon, "hh 14"},
        {"'unclosed", Afternoon, "unclosed"},
        {"x-y: hh", Afternoon, "x-26: 14"}, // letters that are no tokens pass; y is the year
        {"ddddd", Afternoon, "3/5/2026"},
        {"t", Afternoon, "2:07 PM"},
        {"tt", Afternoon, "2:07:09 PM"},
        {"c", Afternoon, "3/5/2026 2:07:09 PM"},
        {"c", EncodeDate(2026, 3, 5), "3/5/2026"}, // midnight: date only
    };
    for (const Case& C : Cases)
        EXPECT_EQ(FormatDateTime(C.Format, C.Value), C.Expected) << C.Format;
    // These three give the same text as the formats "c", "ddddd" and "tt" in the table.
    EXPECT_EQ(DateTimeToStr(Afternoon), "3/5/2026 2:07:09 PM");
    EXPECT_EQ(DateToStr(Afternoon), "3/5/2026");
    EXPECT_EQ(TimeToStr(Afternoon), "2:07:09 PM");
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings)
{
    // FormatSettings is global, so it is put back at the end for later tests. The check between is
    // an EXPECT, which lets the test go on to that line even when it fails.
    const TFormatSettings Saved = FormatSettings;
    FormatSettings.DateSeparator = '.';
    FormatSettings.TimeSeparator = '-';
    // In a format, / and : stand for the configured separators and are not copied as they are.
    EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn", EncodeDateTime(2026, 3, 5, 9, 8, 0, 0)), "05.03.2026 09-08");
    FormatSettings = Saved;
}

} // namespace

/*
 * Feeds single directory listing lines to ParseListLine and compares the TFtpDirEntry it fills
 * with the expected one. The table rows run through a few parameterised test bodies, so another
 * listing line takes a new row and no new code. A line may leave out its year, and the result then
 * depends on today's date; the fixture therefore installs a clock through SetListingClock before a
 * test and removes it afterwards. That clock is shared state, so a test that needs another day has
 * to set it before it parses. The separate tests near the end cover the length limit, refused
 * lines, reused entries and the system clock.
 */
#include "protocol/uFtpListParser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <ostream>
#include <string>

namespace {

// A global because the clock hook is a plain function without arguments: SetToday has no other way
// to hand it the date.
TListingDate FixedToday;

// Reads FixedToday at the moment of the call, so a test can change the date after SetUp and the
// later date counts.
TListingDate FixedClock()
{
    return FixedToday;
}

// Every test reads "today" from a fixed date; the captured listings below were
// taken on 2026-12-12.
class ListParser : public ::testing::Test
{
protected:
    // Runs before the body of each test built on this fixture, the parameterised ones included, so
    // YearRule starts from this date too and then replaces it.
    void SetUp() override { SetToday(2026, 12, 12); }
    // The installed clock outlives the fixture object, so without this reset the fixed date would
    // leak into tests that don't use the fixture.
    void TearDown() override { SetListingClock(nullptr); }

    static void SetToday(int32_t Year, int32_t Month, int32_t Day)
    {
        // Stored before the clock is installed, so the clock can't answer with the date of an
        // earlier test.
        FixedToday = {Year, Month, Day};
        SetListingClock(FixedClock);
    }
};

// Passes the length of the string and not a terminator. Rows come from const char*, whose
// conversion to std::string ends at the first zero, so the test with a zero inside the line calls
// ParseListLine directly.
bool Parse(const std::string& Line, TFtpDirEntry& Entry)
{
    return ParseListLine(Line.data(), static_cast<int>(Line.size()), Entry);
}

// "YYYY-MM-DD HH:MM", "YYYY-MM-DD" without a time, "-" without a date.
std::string DateText(const TFtpDirEntry& Entry)
{
    // Asked first, because the year, month and day mean nothing to a test when the line gave no
    // date.
    if (!Entry.HasDate)
        return "-";
    // Large enough even for absurd values: five ints of at most 11 characters, four separators and
    // the closing zero make 60.
    char Text[64];
    // Length leaves out the closing zero. For 2026-01-05 it is 10, so the time is written from
    // Text + 10 over that zero and the two parts join up.
    const int Length = std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", Entry.Year, Entry.Month, Entry.Day);
    if (Entry.HasTime)
        std::snprintf(Text + Length, sizeof Text - Length, " %02d:%02d", Entry.Hour, Entry.Minute);
    return Text;
}

// One row of the listing tables. The rows fill it by position, so a new field belongs at the end,
// with a default; anywhere else it would shift the values of the existing rows. The defaults
// describe a plain file of size 0 without a date.
struct TListingCase
{
    const char* Line;
    const char* Name; // nullptr: the parser refuses the line
    bool Dir = false;
    bool Link = false;
    // Negative values stand for a missing size, and the rows keep two kinds apart: -1 for a line
    // with <DIR> in the size column, -2 for a "+" line that has no s fact.
    int64_t Size = 0;
    // Written as DateText prints it, so one comparison covers the date, the time and the two
    // flags: a row without a time fails if the parser reports one.
    const char* Date = "-";
    // nullptr and "" differ: nullptr skips the check, "" demands an empty owner, as the row for
    // the folder "network" does.
    const char* Owner = nullptr;       // checked when given
    const char* Permissions = nullptr; // checked when given
};

// GoogleTest finds this through the namespace of TListingCase, so it has to stay beside the type.
// Without it a failure would show the row as raw bytes of the struct.
void PrintTo(const TListingCase& Case, std::ostream* Out)
{
    *Out << '"' << Case.Line << '"';
}

// Joins the fixed clock of ListParser with a table row as parameter. The five instantiations below
// share the one test body.
class ListingLines : public ListParser, public ::testing::WithParamInterface<TListingCase>
{
};

TEST_P(ListingLines, GiveTheExpectedEntry)
{
    const TListingCase& Case = GetParam();
    // A new entry for each row, so no value can come from the line before. Reuse of an entry has a
    // test of its own below.
    TFtpDirEntry Entry;
    const bool Accepted = Parse(Case.Line, Entry);
    if (!Case.Name) {
        // Prints the name that was read, which shows how the parser understood a line it should
        // have refused.
        EXPECT_FALSE(Accepted) << "read as \"" << Entry.Name << '"';
        // A refused row has no expected values; going on would run into the assertion that the
        // line was accepted.
        return;
    }
    // Ends the test here when the line was refused, since the comparisons below would only add
    // failures with the same cause.
    ASSERT_TRUE(Accepted);
    EXPECT_EQ(Entry.Name, Case.Name);
    EXPECT_EQ(Entry.IsDir, Case.Dir);
    EXPECT_EQ(Entry.IsLink, Case.Link);
    EXPECT_EQ(Entry.Size, Case.Size);
    // Compares text, so a failure shows both dates in readable form instead of five separate
    // numbers.
    EXPECT_EQ(DateText(Entry), Case.Date);
    if (Case.Owner) {
        EXPECT_EQ(Entry.Owner, Case.Owner);
    }
    if (Case.Permissions) {
        EXPECT_EQ(Entry.Permissions, Case.Permissions);
    }
}

// The largest 64-bit signed value. A size with too many digits has to stop at this limit and not
// wrap around to a wrong or negative number; the "huge" row checks that.
constexpr int64_t Int64Max = 9223372036854775807;

// clang-format off
const TListingCase PartCases[] = {
    {"drwxr-xr-x 2 user group 4096 Jan 5 14:30 docs", "docs", true, false, 4096, "2026-01-05 14:30", "user group", "drwxr-xr-x"},
    {"lrwxrwxrwx 1 root root 7 Mar 3 2004 bin -> usr/bin", "bin", true, true, 7, "2004-03-03"},
    {"-rw-r--r-- 1 owner 1234 Dec 24 2003 a file.txt", "a file.txt", false, false, 1234, "2003-12-24", "owner"},
    {"-rw-r--r-- 1 u g 10 2005-06-30 12:00 x", "x", false, false, 10, "2005-06-30 12:00"},
    {"d [R----F--] supervisor 512 Jan 16 18:53 login", "login", true, false, 512, "2026-01-16 18:53", "supervisor", "d [R----F--]"},
    {"drwxrwxr-x folder 2 May 10 1996 network", "network", true, false, 2, "1996-05-10", ""},
    {"-rw-r--r-- 1 u g 10 30-06-05 12:00 x", "x", false, false, 10, "2005-06-30 12:00"},
    {"01-02-03 02:05PM <DIR> Folder", "Folder", true, false, -1, "2003-01-02 14:05"},
    {"01-02-03 12:10AM 345 a.txt", "a.txt", false, false, 345, "2003-01-02 00:10"},
    // A time without AM or PM is a 24-hour time: ten past midnight, not a refused line.
    {"01-02-03 00:10 345 a.txt", "a.txt", false, false, 345, "2003-01-02 00:10"},
    {"+i1,m999,r,s280,\tdjb.html", "djb.html", false, false, 280, "1970-01-01 00:16"},
    {"+/,\tpub", "pub", true, false, -2, "-"},
    {"FOO.DIR;1 1/3 12-JAN-2004 10:20:30 [SYSTEM] (RWED,RWED,RE,)", "FOO;1", true, false, 512, "2004-01-12 10:20", "SYSTEM", "RWED,RWED,RE,"},
    {"0 DIR 12-16-98 22:24 Desktop", "Desktop", true, false, 0, "1998-12-16 22:24"},
    {"     ", nullptr},
};

// Captured from pyftpdlib 1.5.7 (LIST -a) and vsftpd 3.0 on 127.0.0.1, over a
// folder made for the purpose, on 2026-12-12.
const TListingCase CapturedCases[] = {
    // A line alone cannot tell the blank that begins this name from column
    // padding: the name goes without it (NameLead keeps it for the listing).
    {"-rw-r--r--   1 root     root            2 Dec 12 16:01  leading blank.txt", "leading blank.txt", false, false, 2, "2026-12-12 16:01", "root root"},
    {"-rw-r--r--   1 root     root            2 Dec 12 16:01 Gr\xC3\xBC\xC3\x9F" "e.txt", "Gr\xC3\xBC\xC3\x9F" "e.txt", false, false, 2, "2026-12-12 16:01"},
    {"-rw-r--r--   1 root     root            2 Mar 03  2004 a file.txt", "a file.txt", false, false, 2, "2004-03-03"},
    {"-rw-r--r--   1 root     root     5000000000 Dec 12 16:01 big.iso", "big.iso", false, false, 5000000000, "2026-12-12 16:01"},
    {"drwxr-xr-x   2 root     root         4096 Dec 12 16:01 folder with blanks", "folder with blanks", true, false, 4096, "2026-12-12 16:01"},
    {"lrwxrwxrwx   1 root     root            3 Dec 12 16:01 link-to-sub -> sub", "link-to-sub", true, true, 3, "2026-12-12 16:01"},
    // A link whose own name holds " -> " is cut at the first arrow: the line cannot tell name and target apart.
    {"lrwxrwxrwx   1 root     root            9 Dec 12 16:01 link with blank -> odd -> plain.txt", "link with blank", true, true, 9, "2026-12-12 16:01"},
    {"-rw-r--r--   1 root     root            2 Dec 12 00:30 midnight.txt", "midnight.txt", false, false, 2, "2026-12-12 00:30"},
    {"crw-r--r--   1 root     root            0 Dec 12 16:01 null", "null", false, false, 0, "2026-12-12 16:01", nullptr, "crw-r--r--"},
    {"prw-r--r--   1 root     root            0 Dec 12 16:01 pipe", "pipe", false, false, 0, "2026-12-12 16:01"},
    {"-rw-r--r--   1 1234     5678            6 Dec 12 16:01 plain.txt", "plain.txt", false, false, 6, "2026-12-12 16:01", "1234 5678"},
    {"drwxr-xr-x   2 root     root         4096 Dec 31  1999 sub", "sub", true, false, 4096, "1999-12-31"},
    {"-rw-r--r--   1 root     root            2 Dec 12 16:01 trailing blank ", "trailing blank ", false, false, 2, "2026-12-12 16:01"},
    {"-rw-r--r--    1 0        0               2 Dec 12 16:01  leading blank.txt", "leading blank.txt", false, false, 2, "2026-12-12 16:01", "0 0"},
    {"-rw-r--r--    1 0        0               2 Mar 03  2004 a file.txt", "a file.txt", false, false, 2, "2004-03-03"},
    {"-rw-r--r--    1 0        0        5000000000 Dec 12 16:01 big.iso", "big.iso", false, false, 5000000000, "2026-12-12 16:01", "0 0"},
    {"lrwxrwxrwx    1 0        0               3 Dec 12 16:01 link-to-sub -> sub", "link-to-sub", true, true, 3, "2026-12-12 16:01"},
    {"-rw-r--r--    1 0        0               2 Dec 12 00:30 midnight.txt", "midnight.txt", false, false, 2, "2026-12-12 00:30"},
    {"brw-r--r--    1 0        0               0 Dec 12 16:01 sda", "sda", false, false, 0, "2026-12-12 16:01"},
};

// Variations of the UNIX style. What stands between the link count and the size becomes the owner
// text, and digits stuck to the last word are split off as the size: "group12345" gives "group"
// and 12345. A numeric date is told apart by its values: 06-30-05 here and 30-06-05 in PartCases
// both give 30 June 2005, as 30 can't be a month. A trailing "*" or "/" is a type mark and leaves
// the name, so "run.sh*" gives "run.sh".
const TListingCase UnixCases[] = {
    // Servers that run "ls" print major and minor numbers of a device: the
    // minor lands in the size, the major joins the owner words.
    {"crw-r--r--  1 root root       1, 3 Dec 12 16:01 null", "null", false, false, 3, "2026-12-12 16:01", "root root 1,"},
    {"brw-rw----  1 root disk       8,0 Dec 12 16:01 sda", "sda", false, false, 0, "2026-12-12 16:01", "root disk 8,"},
    {"-rw-r--r-- 1 owner 1234 Jan 5 12:00 no group", "no group", false, false, 1234, "2026-01-05 12:00", "owner"},
    {"-rw-r--r-- 1 owner group12345 Jan 5 12:00 x", "x", false, false, 12345, "2026-01-05 12:00", "owner group"},
    {"-rw-r--r-- 1 owner my group 77 Jan 5 12:00 x", "x", false, false, 77, "2026-01-05 12:00", "owner my group"},
    {"-rw-r--r-- 1 u g 10 5 Jan 12:00 day first", "day first", false, false, 10, "2026-01-05 12:00"},
    {"-rw-r--r-- 1 u g 10 06-30-05 12:00 x", "x", false, false, 10, "2005-06-30 12:00"},
    {"-rw-r--r-- 1 u g 10 2005/06/30 12:00 x", "x", false, false, 10, "2005-06-30 12:00"},
    {"-rw-r--r-- 1 u g 10 2005-06-30 2005 x", nullptr}, // the year twice
    {"-rw-r--r-- 1 u g 10 Jan 5 13:05 afternoon", "afternoon", false, false, 10, "2026-01-05 13:05"},
    {"-rw-r--r-- 1 u g 10 Jan 5 12:00 noon", "noon", false, false, 10, "2026-01-05 12:00"},
    {"-rw-r--r-- 1 u g 99999999999999999999999 Jan 5 12:00 huge", "huge", false, false, Int64Max, "2026-01-05 12:00"},
    {"-rwxr-xr-x 1 u g 10 Jan 5 12:00 run.sh*", "run.sh", false, false, 10, "2026-01-05 12:00"},
    {"drwxr-xr-x 1 u g 10 Jan 5 12:00 marked/", "marked", true, false, 10, "2026-01-05 12:00"},
    {"- [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe", "cx.exe", false, false, 214059, "2026-10-20 15:27", "rhesus", "- [RWCEAFMS]"},
    {"-rw-r--r-- 1 u g 10 M\xC3\xA4r 3 2004 utf8", "utf8", false, false, 10, "2004-03-03"},
    {"-rw-r--r-- 1 u g 10 m\xE4r 3 2004 cp1252", "cp1252", false, false, 10, "2004-03-03"},
    {"-rw-r--r-- 1 u g 10 f\xC3\xA9vr.  3  2004 french", "french", false, false, 10, "2004-02-03"},
    {"-rw-r--r-- 1 u g 10 \xD1\x8F\xD0\xBD\xD0\xB2  5  2004 russian", "russian", false, false, 10, "2004-01-05"},
    {"-rw-r--r-- 1 u g 10 M\xC3\x84R 3 2004 x", nullptr}, // only ASCII letters are folded
    {"-rw-r--r-- 1 u g 10 Foo 5 12:00 x", nullptr},
    {"-rw-r--r-- 1 u g 10 Jan 5 12:00", nullptr},
    {"-rw-r--r-- 1 u g 10 Jan 5 12:00 ", nullptr},
    {"total 44", nullptr},
    // Servers that pad the year column to the width of a time.
    {"-rw-r--r--   1 ftp      ftp           220 Mar  1  2003  .welcome", ".welcome", false, false, 220, "2003-03-01", "ftp ftp"},
    {"drwxr-xr-x   2 ftp      ftp          4096 Mar  1  2003  ..", "..", true, false, 4096, "2003-03-01"},
    {"-rw-r--r--   1 ftp      ftp             5 Mar  1 12:00  padded.txt", "padded.txt", false, false, 5, "2026-03-01 12:00"},
};

// Date and time come first in this style. With dashes and a two-digit year the month leads, so
// 01-02-03 is 2 January 2003 and 13-02-03 is refused; with dots the day leads. Year 99 gives 1999
// and 14 gives 2014. PM adds 12 except at 12 itself: 11:59PM is 23:59 and 12:30PM stays 12:30,
// while 12:10 am becomes 00:10. A PM further on belongs to the name, as in "PM notes.txt".
const TListingCase DosCases[] = {
    {"01-02-03  02:05PM       <DIR>          My Folder", "My Folder", true, false, -1, "2003-01-02 14:05"},
    {"01-02-2003  02:05PM        5,000,000,000 big.iso", "big.iso", false, false, 5000000000, "2003-01-02 14:05"},
    {"12-31-99  11:59PM                    1 y2k.txt", "y2k.txt", false, false, 1, "1999-12-31 23:59"},
    {"2003-01-02  14:05  345 iso.txt", "iso.txt", false, false, 345, "2003-01-02 14:05"},
    {"31.01.2003  14:05  345 dotted.txt", "dotted.txt", false, false, 345, "2003-01-31 14:05"},
    {"01-02-03 12:30PM 1 half past noon", "half past noon", false, false, 1, "2003-01-02 12:30"},
    // The AM/PM mark as a column of its own belongs to the time.
    {"04-08-14  03:09 PM  1234 readme.txt", "readme.txt", false, false, 1234, "2014-04-08 15:09"},
    {"04-08-14  12:10 am  <DIR>  night", "night", true, false, -1, "2014-04-08 00:10"},
    {"04-08-14  03:09 PM  1234 PM notes.txt", "PM notes.txt", false, false, 1234, "2014-04-08 15:09"},
    {"01-02-03 25:00 1 x", nullptr},
    {"13-02-03 01:00 1 x", nullptr},
    {"01-02-03 01:00 <DIR>", nullptr},
};

// Styles told apart by how the line begins. Times given as seconds since 1970 are read as UTC with
// the seconds dropped: 825718503 is 9556 days and 80103 seconds, which gives 1996-03-01 22:15. In
// the "+" style the name starts after the tab, so a line without a tab is refused. In the
// README.TXT;4 row the size counts blocks of 512 bytes, so 2 gives 1024. A name that is nothing
// but "/" is refused, because removing the mark leaves it empty.
const TListingCase OtherStyleCases[] = {
    {"+i8388621.48594,m825718503,r,s280,up644,\tnames with blanks", "names with blanks", false, false, 280, "1996-03-01 22:15", nullptr, "644"},
    {"+\tempty facts", "empty facts", false, false, -2, "-"},
    {"+i1,s280,", nullptr},
    {"100644 1 0 1234 1072915200 mode digits", "mode digits", false, false, 1234, "2004-01-01 00:00", nullptr, "100644"},
    {"040755 2 0 512 1700000000 docs", "docs", true, false, 512, "2023-11-14 22:13"},
    {"1234 Jan 5, 2004 12:30 month first", "month first", false, false, 1234, "2004-01-05 12:30"},
    {"0 Feb 29, 04 0:15 sub/", "sub", true, false, 0, "2004-02-29 00:15"},
    {"345 A 12-16-98 22:24 os2.txt", "os2.txt", false, false, 345, "1998-12-16 22:24"},
    {"ftp 1234 2003-01-02 12:30:00 A name.txt", "name.txt", false, false, 1234, "2003-01-02 12:30", "ftp"},
    {"ftp 0 2003-01-02 00:15:00 DIR docs/", "docs", true, false, 0, "2003-01-02 00:15", "ftp"},
    {"ftp 0 2003-01-02 00:15:00 DIR /", nullptr},
    {"README.TXT;4 2 12-JAN-2004 10:20:30 [GROUP,OWNER] (RWED,RWED,RE,RE)", "README.TXT;4", false, false, 1024, "2004-01-12 10:20", "GROUP,OWNER", "RWED,RWED,RE,RE"},
    {"X.DIR;1 1 12-FOO-2004 10:20:30 [SYSTEM] (RWED)", nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Part, ListingLines, ::testing::ValuesIn(PartCases));
// The first argument becomes part of the test name, as in
// Captured/ListingLines.GiveTheExpectedEntry/0, and must differ from the other prefixes of this
// suite. The number is the position of the row, so a row inserted in the middle renumbers those
// after it.
INSTANTIATE_TEST_SUITE_P(Captured, ListingLines, ::testing::ValuesIn(CapturedCases));
INSTANTIATE_TEST_SUITE_P(Unix, ListingLines, ::testing::ValuesIn(UnixCases));
INSTANTIATE_TEST_SUITE_P(Dos, ListingLines, ::testing::ValuesIn(DosCases));
// A table takes part only through a line like these; a new table without one compiles but its rows
// are never run.
INSTANTIATE_TEST_SUITE_P(Others, ListingLines, ::testing::ValuesIn(OtherStyleCases));

// One spelling of a month and the number it must give.
struct TMonthCase
{
    // The raw bytes as a server sends them. Names with letters outside ASCII appear in a
    // single-byte and in a UTF-8 spelling, for instance "m\xE4r" and "m\xC3\xA4r", since the line
    // doesn't say which encoding it uses.
    const char* Key;
    int32_t Month;
};

// Keeps the fixed clock although its lines carry a year, so these cases can't depend on the day
// they run.
class MonthNames : public ListParser, public ::testing::WithParamInterface<TMonthCase>
{
};

// Makes a failing case show the spelling itself; bytes outside ASCII are written unchanged.
void PrintTo(const TMonthCase& Case, std::ostream* Out)
{
    *Out << Case.Key;
}

// Reads each spelling twice inside an otherwise fixed line, once as listed and once with its first
// letter raised.
TEST_P(MonthNames, AreReadInEveryLanguageAndInCapitals)
{
    const std::string Key = GetParam().Key;
    std::string Capitalised = Key;
    // Raises ASCII letters alone. A key that begins with a digit or a byte above 0x7F stays as it
    // is, whether char is signed or not, and is then simply read twice. This matches the parser,
    // which folds ASCII letters only: the UnixCases row with a capital non-ASCII letter is
    // refused.
    if (Capitalised[0] >= 'a' && Capitalised[0] <= 'z')
        Capitalised[0] = static_cast<char>(Capitalised[0] - 'a' + 'A');
    for (const std::string& Written : {Key, Capitalised}) {
        TFtpDirEntry Entry;
        // The day and a year follow the key, so a numeric key has to be taken as the month: "2 5
        // 2004" is 5 February, not 2 May.
        ASSERT_TRUE(Parse("-rw-r--r-- 1 u g 10 " + Written + " 5 2004 x", Entry)) << Written;
        EXPECT_EQ(Entry.Month, GetParam().Month) << Written;
    }
}

// clang-format off
const TMonthCase MonthCases[] = {
    {"jan", 1}, {"1", 1}, {"01", 1}, {"janv", 1}, {"gen", 1}, {"ene", 1}, {"sty", 1}, {"jan1", 1},
    {"\xFF\xED\xE2", 1}, {"\xD1\x8F\xD0\xBD\xD0\xB2", 1},
    {"feb", 2}, {"2", 2}, {"02", 2}, {"fev", 2}, {"fevr", 2}, {"fbro", 2}, {"lut", 2}, {"feb2", 2},
    {"f\xE9" "b", 2}, {"f\xE9v", 2}, {"f\xE9vr", 2}, {"\xF4\xE5\xE2", 2},
    {"f\xC3\xA9" "b", 2}, {"f\xC3\xA9v", 2}, {"f\xC3\xA9vr", 2}, {"\xD1\x84\xD0\xB5\xD0\xB2", 2},
    {"mar", 3}, {"3", 3}, {"03", 3}, {"mrz", 3}, {"mars", 3}, {"mzo", 3}, {"mrt", 3}, {"mar3", 3},
    {"m\xE4r", 3}, {"m\xE4rz", 3}, {"\xEC\xE0\xF0", 3},
    {"m\xC3\xA4r", 3}, {"m\xC3\xA4rz", 3}, {"\xD0\xBC\xD0\xB0\xD1\x80", 3},
    {"apr", 4}, {"4", 4}, {"04", 4}, {"avr", 4}, {"ab", 4}, {"abr", 4}, {"kwi", 4}, {"apr4", 4},
    {"\xE0\xEF\xF0", 4}, {"\xD0\xB0\xD0\xBF\xD1\x80", 4},
    {"may", 5}, {"5", 5}, {"05", 5}, {"mai", 5}, {"mag", 5}, {"maj", 5}, {"mei", 5}, {"may5", 5},
    {"\xEC\xE0\xE9", 5}, {"\xD0\xBC\xD0\xB0\xD0\xB9", 5},
    {"jun", 6}, {"june", 6}, {"6", 6}, {"06", 6}, {"juni", 6}, {"juin", 6}, {"giu", 6}, {"cze", 6},
    {"jun6", 6}, {"\xE8\xFE\xED", 6}, {"\xD0\xB8\xD1\x8E\xD0\xBD", 6},
    {"jul", 7}, {"july", 7}, {"7", 7}, {"07", 7}, {"juli", 7}, {"juil", 7}, {"lug", 7}, {"lip", 7},
    {"jul7", 7}, {"\xE8\xFE\xEB", 7}, {"\xD0\xB8\xD1\x8E\xD0\xBB", 7},
    {"aug", 8}, {"8", 8}, {"08", 8}, {"aout", 8}, {"ago", 8}, {"agto", 8}, {"sie", 8}, {"aug8", 8},
    {"ao\xFB", 8}, {"ao\xFBt", 8}, {"\xE0\xE2\xE3", 8},
    {"ao\xC3\xBB", 8}, {"ao\xC3\xBBt", 8}, {"\xD0\xB0\xD0\xB2\xD0\xB3", 8},
    {"sep", 9}, {"sept", 9}, {"9", 9}, {"09", 9}, {"set", 9}, {"sbre", 9}, {"wrz", 9}, {"sep9", 9},
    {"sept9", 9}, {"\xF1\xE5\xED", 9}, {"\xD1\x81\xD0\xB5\xD0\xBD", 9},
    {"oct", 10}, {"10", 10}, {"okt", 10}, {"ott", 10}, {"obre", 10}, {"oct0", 10},
    {"pa\x9F", 10}, {"\xEE\xEA\xF2", 10}, {"pa\xC5\xBA", 10}, {"\xD0\xBE\xD0\xBA\xD1\x82", 10},
    {"nov", 11}, {"11", 11}, {"nbre", 11}, {"lis", 11}, {"nov1", 11},
    {"\xED\xEE\xFF", 11}, {"\xD0\xBD\xD0\xBE\xD1\x8F", 11},
    {"dec", 12}, {"12", 12}, {"dez", 12}, {"dic", 12}, {"dbre", 12}, {"gru", 12}, {"dec2", 12},
    {"d\xE9" "c", 12}, {"\xE4\xE5\xEA", 12}, {"d\xC3\xA9" "c", 12}, {"\xD0\xB4\xD0\xB5\xD0\xBA", 12},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(AllKeys, MonthNames, ::testing::ValuesIn(MonthCases));

// A line, the day on which it is read and the year it must get.
struct TYearCase
{
    // Replaces the date that SetUp installed, for this case alone.
    TListingDate Today;
    const char* Line;
    int32_t Year;
};

// Takes the clock handling from ListParser, so the date of one case is removed again before the
// next one starts.
class YearRule : public ListParser, public ::testing::WithParamInterface<TYearCase>
{
};

TEST_P(YearRule, TakesLastYearOnlyForDatesMoreThanADayAhead)
{
    const TYearCase& Case = GetParam();
    // Has to come before Parse, because the year of a line without one is worked out from the
    // clock during the parse.
    SetToday(Case.Today.Year, Case.Today.Month, Case.Today.Day);
    TFtpDirEntry Entry;
    ASSERT_TRUE(Parse(Case.Line, Entry));
    EXPECT_EQ(Entry.Year, Case.Year);
}

// A line without a year gets the current year, unless that would place it more than one day ahead;
// then it gets the year before. Read on 2024-01-01, Jan 2 stays 2024 and Jan 3 becomes 2023. Read
// on 2023-12-31, Jan 1 stays 2023, since the rule doesn't move a date forward into the next year.
// The rows at the end of a month make sure "tomorrow" follows the calendar: after 28 February 2023
// comes 1 March, so Mar 2 falls back to 2022.
INSTANTIATE_TEST_SUITE_P(
    Dates, YearRule,
    ::testing::Values(TYearCase{{2024, 1, 1}, "-rw-r--r-- 1 u g 1 Jan 1 10:00 today", 2024},
                      TYearCase{{2024, 1, 1}, "-rw-r--r-- 1 u g 1 Jan 2 10:00 tomorrow", 2024},
                      TYearCase{{2024, 1, 1}, "-rw-r--r-- 1 u g 1 Jan 3 10:00 in two days", 2023},
                      TYearCase{{2024, 1, 1}, "-rw-r--r-- 1 u g 1 Dec 31 10:00 yesterday", 2023},
                      TYearCase{{2023, 12, 31}, "-rw-r--r-- 1 u g 1 Jan 1 10:00 new year", 2023},
                      // Tomorrow across the end of a short month is still this year.
                      TYearCase{{2024, 4, 30}, "-rw-r--r-- 1 u g 1 May 1 10:00 x", 2024},
                      TYearCase{{2023, 2, 28}, "-rw-r--r-- 1 u g 1 Mar 1 10:00 x", 2023},
                      TYearCase{{2023, 2, 28}, "-rw-r--r-- 1 u g 1 Mar 2 10:00 x", 2022},
                      TYearCase{{2024, 6, 15}, "-rw-r--r-- 1 u g 1 Jun 15 2010 given", 2010}));

TEST_F(ListParser, StopsAtAZeroCharacterAndAtTheLength)
{
    // An array and not a std::string or pointer, so sizeof knows the full length including what
    // follows the zero inside the name.
    const char Line[] = "-rw-r--r-- 1 u g 10 Jan 5 12:00 na\0me";
    TFtpDirEntry Entry;
    // The length reaches past the inner zero, so the parser itself has to stop there; less one
    // leaves out the zero that closes the literal.
    ASSERT_TRUE(ParseListLine(Line, sizeof Line - 1, Entry));
    EXPECT_EQ(Entry.Name, "na");
    const std::string Longer = "-rw-r--r-- 1 u g 10 Jan 5 12:00 name-and-more";
    // The text goes on behind the given length. Reading on to the terminator would give
    // "name-and-more".
    ASSERT_TRUE(ParseListLine(Longer.data(),
                              static_cast<int>(std::strlen("-rw-r--r-- 1 u g 10 Jan 5 12:00 name")), Entry));
    EXPECT_EQ(Entry.Name, "name");
    // A null pointer comes with a positive length and a length of 0 with a valid pointer, so each
    // condition is refused by itself.
    EXPECT_FALSE(ParseListLine(nullptr, 10, Entry));
    EXPECT_FALSE(ParseListLine(Longer.data(), 0, Entry));
}

TEST_F(ListParser, ARefusedLineLeavesTheEntryReset)
{
    TFtpDirEntry Entry;
    // Fills the entry first; on a new one the checks below would pass even if a refusal left it
    // untouched.
    ASSERT_TRUE(Parse("-rw-r--r-- 1 u g 10 Jan 5 12:00 first", Entry));
    // "Foo" is no month, and it stands behind the permissions, owner and size. Values already
    // picked up from this line must be gone as well as those of the first one.
    EXPECT_FALSE(Parse("-rw-r--r-- 1 owner group 10 Foo 5 12:00 x", Entry));
    EXPECT_EQ(Entry.Name, "");
    EXPECT_EQ(Entry.Owner, "");
    EXPECT_EQ(Entry.Permissions, "");
    EXPECT_EQ(Entry.Size, 0);
    EXPECT_FALSE(Entry.HasDate);
}

TEST_F(ListParser, AnEntryReusedForTheNextLineKeepsNothingOfTheLastOne)
{
    TFtpDirEntry Entry;
    // Sets the link flag, an owner and permissions, three things the DOS line that follows doesn't
    // have, so whatever they hold afterwards would be left over.
    ASSERT_TRUE(Parse("lrwxrwxrwx 1 root root 7 Mar 3 2004 bin -> usr/bin", Entry));
    ASSERT_TRUE(Parse("01-02-03 02:05PM 345 a.txt", Entry));
    EXPECT_FALSE(Entry.IsLink);
    EXPECT_EQ(Entry.Owner, "");
    EXPECT_EQ(Entry.Permissions, "");
}

TEST_F(ListParser, DaysBeyondTheMonthAreLeftToTheCaller)
{
    // The UNIX style does not check the day; turning the parts into a date is the caller's job.
    TFtpDirEntry Entry;
    ASSERT_TRUE(Parse("-rw-r--r-- 1 u g 10 Feb 31 2004 x", Entry));
    // DateText prints the parts as they are and does no calendar arithmetic, so the 31st shows up
    // here unchanged.
    EXPECT_EQ(DateText(Entry), "2004-02-31");
}

// A plain TEST, since the ListParser fixture would install the fixed clock that this test must do
// without.
TEST(ListParserClock, WithoutAnInstalledClockTheYearIsTheSystemsYear)
{
    // Done here too, so that the result doesn't depend on which test ran before.
    SetListingClock(nullptr);
    const time_t Now = time(nullptr);
    struct tm Local
    {
    };
    // The local date and not UTC, because around New Year the two can lie in different years.
    localtime_r(&Now, &Local);
    char Line[96];
    // tm_mon counts from 0, hence the + 1. The month is written as a number, which the parser
    // accepts like a name, so no locale is involved.
    std::snprintf(Line, sizeof Line, "-rw-r--r-- 1 u g 10 %02d %d 12:00 x", Local.tm_mon + 1, Local.tm_mday);
    TFtpDirEntry Entry;
    ASSERT_TRUE(ParseListLine(Line, static_cast<int>(std::strlen(Line)), Entry));
    // Should the date move on between the two readings, the line is one day old: still the same year.
    EXPECT_EQ(Entry.Year, Local.tm_year + 1900);
}

} // namespace

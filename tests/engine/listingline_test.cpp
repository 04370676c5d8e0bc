// ParseListingLine: the program's own listing entry made from one LIST line,
// and the names it refuses so that a server can never point outside the
// folder being worked on.
#include "engine/KU_Utilities.h"
#include "protocol/uFtpListParser.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Listing lines that show a time carry no year, so the parser has to work it out from today's
// date. Pinning today to 12 December 2026 makes "Jan 5 14:30" come out as 2026 whenever the tests
// run.
TListingDate FixedToday()
{
    return {2026, 12, 12};
}

class ListingLine : public ::testing::Test
{
protected:
    // The clock is set through a free function and so outlives the fixture object; TearDown takes
    // it out again so the fixed date does not reach tests that run later in the same program.
    void SetUp() override { SetListingClock(FixedToday); }
    void TearDown() override { SetListingClock(nullptr); }
};

// Type is the single character that starts the mode column, "d" or "-", and completes "rw-r--r--"
// to ten characters. The size is fixed at 10, which the thread test below relies on.
std::string Unix(const std::string& Type, const std::string& Name)
{
    return Type + "rw-r--r-- 1 user group 10 Jan 5 12:00 " + Name;
}

TEST_F(ListingLine, CopiesTheEntryAndJoinsDateAndTime)
{
    // One Info serves all three parses, so each call must overwrite what the line before it left
    // behind.
    TFtpDirInfo Info;
    ASSERT_TRUE(ParseListingLine("drwxr-x--x 2 user group 4096 Jan 5 14:30 docs", Info));
    EXPECT_EQ(Info.Name, "docs");
    EXPECT_TRUE(Info.IsDir);
    EXPECT_FALSE(Info.IsLink);
    EXPECT_EQ(Info.Permissions, "drwxr-x--x");
    EXPECT_EQ(Info.Owner, "user group");
    EXPECT_EQ(Info.Size, 4096);
    EXPECT_DOUBLE_EQ(Info.Date, EncodeDateTime(2026, 1, 5, 14, 30, 0, 0));
    EXPECT_EQ(Info.DateStep, ListedMinute);

    ASSERT_TRUE(ParseListingLine("lrwxrwxrwx 1 root root 7 Mar 3 2004 bin -> usr/bin", Info));
    EXPECT_EQ(Info.Name, "bin");
    EXPECT_EQ(Info.DateStep, ListedDay); // a year instead of a time: the day alone
    EXPECT_TRUE(Info.IsDir);
    // A link counts as a directory as well as a link, and its target after " -> " is cut from the
    // name.
    EXPECT_TRUE(Info.IsLink);

    ASSERT_TRUE(ParseListingLine("-rw-r--r-- 1 u g 5000000000 Dec 12 16:01 big.iso", Info));
    // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so this fails if the size
    // passes through a 32-bit integer on the way.
    EXPECT_EQ(Info.Size, 5000000000);
}

TEST_F(ListingLine, DatesAndTimesAreTakenOnlyWhenValid)
{
    // A TDateTime counts days from 30/12/1899 with the time as a fraction, so a lone 12:00 is 0.5.
    // Unknown has to be -1.0, because 0 is itself a valid moment. The DOS dates are
    // month-day-year: 01-02-03 is 2 January 2003, and 02-30-03 is impossible.
    const struct
    {
        const char* Line;
        TDateTime Date;
    } Cases[] = {
        // A date without a time is midnight.
        {"-rw-r--r-- 1 u g 10 Mar 3 2004 x", EncodeDate(2004, 3, 3)},
        // An impossible date keeps only the time (on 30/12/1899).
        {"-rw-r--r-- 1 u g 10 Feb 30 12:00 x", EncodeTime(12, 0, 0, 0)},
        {"01-02-03  02:05PM  5 x", EncodeDateTime(2003, 1, 2, 14, 5, 0, 0)},
        {"02-30-03  02:05PM  5 x", EncodeTime(14, 5, 0, 0)},
        // An impossible date without a time, and EPLF without a date: unknown.
        {"-rw-r--r-- 1 u g 10 Feb 30 2004 x", -1.0},
        {"+r,s1,\tx", -1.0},
    };
    for (const auto& Case : Cases) {
        TFtpDirInfo Info;
        ASSERT_TRUE(ParseListingLine(Case.Line, Info)) << Case.Line;
        EXPECT_DOUBLE_EQ(Info.Date, Case.Date) << Case.Line;
    }
}

TEST_F(ListingLine, SizesTheListingDoesNotGiveAreUnknown)
{
    // DOS prints <DIR> where the size would stand, and the EPLF line has no "s" fact. Reporting -1
    // keeps such entries apart from an empty file, whose size is 0.
    const char* const Lines[] = {"01-02-03  02:05PM       <DIR>          My Folder", "+/,\tpub"};
    for (const char* Line : Lines) {
        TFtpDirInfo Info;
        ASSERT_TRUE(ParseListingLine(Line, Info)) << Line;
        EXPECT_EQ(Info.Size, -1) << Line;
    }
}

TEST_F(ListingLine, RefusesNamesThatReachOutsideTheFolder)
{
    // Dot names are tried as both files and directories, and in UNIX, DOS and EPLF form, since the
    // refusal must not depend on type or format. The last two lines describe no entry at all and
    // must be refused too.
    const std::string Hostile[] = {
        Unix("d", ".."),
        Unix("d", "."),
        Unix("-", ".."), // a file named ".." would be written over the parent
        Unix("-", "."),
        Unix("-", "a/b"),
        Unix("-", "../../etc/passwd"),
        Unix("d", "sub/../.."),
        Unix("-", "/"), // the parser strips the "/" and leaves no name
        "01-02-03  02:05PM       <DIR>          ..",
        "+/,\t..",
        "+r,s1,\t../x",
        "+i1,m999,r,s1,\t/etc/passwd",
        "ftp 0 2003-01-02 00:15:00 DIR ../",
        "     ",
        "total 44",
    };
    for (const std::string& Line : Hostile) {
        TFtpDirInfo Info;
        EXPECT_FALSE(ParseListingLine(Line, Info)) << "accepted \"" << Info.Name << "\" of " << Line;
    }
}

TEST_F(ListingLine, AcceptsOddButHarmlessNames)
{
    // "..." and "..dots" show that the whole name must be compared with "..", not just its start.
    // The UTF-8 literal is split because a hex escape takes every hex digit that follows: joined
    // up, \x9F would swallow the "e" of "e.txt".
    const struct
    {
        std::string Line;
        const char* Name;
    } Cases[] = {
        {Unix("-", "..."), "..."},
        {Unix("-", ".hidden"), ".hidden"},
        {Unix("d", "..dots"), "..dots"},
        {Unix("-", "a\\b"), "a\\b"},
        {Unix("-", "Gr\xC3\xBC\xC3\x9F"
                   "e.txt"),
         "Gr\xC3\xBC\xC3\x9F"
         "e.txt"},
    };
    for (const auto& Case : Cases) {
        TFtpDirInfo Info;
        ASSERT_TRUE(ParseListingLine(Case.Line, Info)) << Case.Line;
        EXPECT_EQ(Info.Name, Case.Name);
    }
}

TEST_F(ListingLine, ANulInTheLineNeverReachesTheName)
{
    // The explicit length 5 keeps the NUL and "il"; built from the bare literal, the string would
    // end at "ev".
    const std::string Line = Unix("-", std::string("ev\0il", 5));
    TFtpDirInfo Info;
    const bool Accepted = ParseListingLine(Line, Info);
    // Refusing the line and dropping the NUL from the name both pass. A failure prints the name's
    // length, as a NUL is hard to see in text.
    EXPECT_TRUE(!Accepted || Info.Name.find('\0') == std::string::npos) << Info.Name.size();
}

TEST_F(ListingLine, ARefusedLineLeavesAClearedEntry)
{
    TFtpDirInfo Info;
    // Parsing a good line first fills Info with a name, size and date, so the checks below would
    // notice values left over from it.
    ASSERT_TRUE(ParseListingLine(Unix("-", "first"), Info));
    EXPECT_FALSE(ParseListingLine("not a listing line", Info));
    EXPECT_EQ(Info.Name, "");
    EXPECT_EQ(Info.Size, -1);
    EXPECT_EQ(Info.Date, -1.0);
    EXPECT_FALSE(Info.IsDir);
}

// A listing is read as its callers read it: the blanks every UNIX line puts
// before its name are padding, those beyond them begin the name.
std::vector<std::string> ListedNames(const std::string& Listing)
{
    // The padding is a property of the whole listing, so it is measured before the first line is
    // parsed.
    const std::size_t Padding = ListingNamePadding(Listing);
    std::vector<std::string> Names;
    std::size_t Offset = 0;
    for (std::string_view Line; NextListingLine(Listing, Offset, Line);) {
        TFtpDirInfo Info;
        // Refused lines add nothing, which is why ".." is absent from the names expected of the
        // padded listing.
        if (ParseListingLine(std::string(Line), Info, Padding))
            Names.push_back(Info.Name);
    }
    return Names;
}

TEST_F(ListingLine, ABlankThatBeginsANameIsPartOfItUnlessEveryNameHasOne)
{
    // In the vsftpd listing "plain.txt" follows a single blank, so further blanks belong to the
    // names: three before "two" give "  two". In the padded listing the smallest gap is two, so
    // three before "x" leave " x ". Trailing blanks are kept in both.
    const struct
    {
        const char* Server;
        std::string Listing;
        std::vector<std::string> Names;
    } Cases[] = {
        // Captured from vsftpd 3.0 and pyftpdlib 1.5.7 on 127.0.0.1.
        {"vsftpd",
         "-rw-r--r--    1 0        0               2 Dec 12 16:01  leading blank.txt\r\n"
         "drwxr-xr-x    2 0        0            4096 Dec 12 16:01  x\r\n"
         "-rw-r--r--    1 0        0               2 Dec 12 16:01  y \r\n"
         "-rw-r--r--    1 0        0               2 Mar 03  2004   two\r\n"
         "-rw-r--r--    1 0        0               2 Dec 12 16:01 plain.txt\r\n",
         {" leading blank.txt", " x", " y ", "  two", "plain.txt"}},
        {"pyftpdlib",
         "-rw-r--r--   1 root     root            2 Dec 12 16:01 trailing blank \r\n"
         "-rw-r--r--   1 root     root            2 Dec 12 16:01  leading blank.txt\r\n",
         {"trailing blank ", " leading blank.txt"}},
        // A server that pads its year and time columns pads every name.
        {"padded",
         "-rw-r--r--   1 ftp      ftp           220 Mar  1  2003  .welcome\r\n"
         "drwxr-xr-x   2 ftp      ftp          4096 Mar  1  2003  ..\r\n"
         "-rw-r--r--   1 ftp      ftp             5 Mar  1 12:00  padded.txt\r\n"
         "-rw-r--r--   1 ftp      ftp             5 Mar  1 12:00   x \r\n",
         {".welcome", "padded.txt", " x "}},
        // NetWare aligns its names in a column.
        {"NetWare",
         "- [RWCEAFMS] rhesus             214059       Oct 20 15:27    cx.exe\r\n"
         "d [RWCEAFMS] rhesus                512       Oct 20 15:27 sub\r\n",
         {"cx.exe", "sub"}},
        {"DOS", "01-02-03  02:05PM       <DIR>          My Folder\r\n", {"My Folder"}},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(ListedNames(Case.Listing), Case.Names) << Case.Server;
}

TEST_F(ListingLine, WorkerThreadsParseSideBySide)
{
    const std::string Line = Unix("-", "shared.txt");
    // Sized before the threads start, so the vector never moves under them. Each thread writes its
    // own int; a vector<bool> could pack several flags into one shared byte.
    std::vector<int> Accepted(4, 0);
    std::vector<std::thread> Workers;
    // The index t is captured by value because the loop goes on changing it while the threads run.
    for (size_t t = 0; t < Accepted.size(); ++t)
        Workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                TFtpDirInfo Info;
                Accepted[t] += ParseListingLine(Line, Info) && Info.Name == "shared.txt" && Info.Size == 10;
            }
        });
    // Joining must come before the counts are read, and before Workers is destroyed, since
    // destroying a joinable std::thread ends the program.
    for (std::thread& Worker : Workers)
        Worker.join();
    EXPECT_EQ(Accepted, std::vector<int>(4, 2000));
}

} // namespace

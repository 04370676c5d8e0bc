// ParseListingLine: the program's own listing entry made from one LIST line,
// and the names it refuses so that a server can never point outside the
// folder being worked on.
#include "engine/KU_Utilities.h"
#include "protocol/uFtpListParser.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TListingDate FixedToday()
{
    return {2026, 12, 12};
}

class ListingLine : public ::testing::Test
{
protected:
    void SetUp() override { SetListingClock(FixedToday); }
    void TearDown() override { SetListingClock(nullptr); }
};

std::string Unix(const std::string& Type, const std::string& Name)
{
    return Type + "rw-r--r-- 1 user group 10 Jan 5 12:00 " + Name;
}

TEST_F(ListingLine, CopiesTheEntryAndJoinsDateAndTime)
{
    TFtpDirInfo Info;
    ASSERT_TRUE(ParseListingLine("drwxr-x--x 2 user group 4096 Jan 5 14:30 docs", Info));
    EXPECT_EQ(Info.Name, "docs");
    EXPECT_TRUE(Info.IsDir);
    EXPECT_FALSE(Info.IsLink);
    EXPECT_EQ(Info.Permissions, "drwxr-x--x");
    EXPECT_EQ(Info.Owner, "user group");
    EXPECT_EQ(Info.Size, 4096);
    EXPECT_DOUBLE_EQ(Info.Date, EncodeDateTime(2026, 1, 5, 14, 30, 0, 0));

    ASSERT_TRUE(ParseListingLine("lrwxrwxrwx 1 root root 7 Mar 3 2004 bin -> usr/bin", Info));
    EXPECT_EQ(Info.Name, "bin");
    EXPECT_TRUE(Info.IsDir);
    EXPECT_TRUE(Info.IsLink);

    ASSERT_TRUE(ParseListingLine("-rw-r--r-- 1 u g 5000000000 Dec 12 16:01 big.iso", Info));
    EXPECT_EQ(Info.Size, 5000000000);
}

TEST_F(ListingLine, DatesAndTimesAreTakenOnlyWhenValid)
{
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
    const char* const Lines[] = {"01-02-03  02:05PM       <DIR>          My Folder", "+/,\tpub"};
    for (const char* Line : Lines) {
        TFtpDirInfo Info;
        ASSERT_TRUE(ParseListingLine(Line, Info)) << Line;
        EXPECT_EQ(Info.Size, -1) << Line;
    }
}

TEST_F(ListingLine, RefusesNamesThatReachOutsideTheFolder)
{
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
    const std::string Line = Unix("-", std::string("ev\0il", 5));
    TFtpDirInfo Info;
    const bool Accepted = ParseListingLine(Line, Info);
    EXPECT_TRUE(!Accepted || Info.Name.find('\0') == std::string::npos) << Info.Name.size();
}

TEST_F(ListingLine, ARefusedLineLeavesAClearedEntry)
{
    TFtpDirInfo Info;
    ASSERT_TRUE(ParseListingLine(Unix("-", "first"), Info));
    EXPECT_FALSE(ParseListingLine("not a listing line", Info));
    EXPECT_EQ(Info.Name, "");
    EXPECT_EQ(Info.Size, -1);
    EXPECT_EQ(Info.Date, -1.0);
    EXPECT_FALSE(Info.IsDir);
}

TEST_F(ListingLine, WorkerThreadsParseSideBySide)
{
    const std::string Line = Unix("-", "shared.txt");
    std::vector<int> Accepted(4, 0);
    std::vector<std::thread> Workers;
    for (size_t t = 0; t < Accepted.size(); ++t)
        Workers.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                TFtpDirInfo Info;
                Accepted[t] += ParseListingLine(Line, Info) && Info.Name == "shared.txt" && Info.Size == 10;
            }
        });
    for (std::thread& Worker : Workers)
        Worker.join();
    EXPECT_EQ(Accepted, std::vector<int>(4, 2000));
}

} // namespace

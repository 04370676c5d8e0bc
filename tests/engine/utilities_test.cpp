// The shared helpers: number and size texts, extension lists, permission
// texts, small text helpers, hint tags, list styles, file sizes, folder
// deletion and file times.
#include "engine/KU_Utilities.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---------------------------------------------------------- number texts

TEST(NumberTexts, FileSizesByUnitMode)
{
    const struct
    {
        int Mode;
        int64_t Size;
        const char* Text;
    } Cases[] = {
        {1, 1025, "2 KB"},
        {1, 1, "1 KB"},
        {1, 0, "0 KB"},
        {1, 2048, "2 KB"},
        {0, 1234567, "1,234,567"},
        {2, 1572864, "1 MB"},
        {3, int64_t(5) << 40, "5,120 GB"},
        {7, int64_t(5) << 40, "5,120 GB"}, // modes above 3 count as GB
        {-1, 1024, "1,024"},
        {-1, 1025, "1 KB"},
        {-1, 1048575, "1,024 KB"},
        {-1, 1536000, "1 MB"},
        {-1, 1600000, "2 MB"},
        {-1, int64_t(5) << 40, "5,120 GB"}, // never past GB
        {-1, 0, "0"},
        {-1, -1, "-1"},
        {0, -1234, "-1,234"},
        {1, INT64_MAX, "9,007,199,254,740,992 KB"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FormatFileSize(Case.Mode, Case.Size), Case.Text) << Case.Mode << " " << Case.Size;
}

TEST(NumberTexts, GroupingKeepsTheSignInFront)
{
    const struct
    {
        const char* In;
        const char* Grouped;
    } Cases[] = {
        {"", ""},
        {"1", "1"},
        {"123", "123"},
        {"1234", "1,234"},
        {"-123", "-123"},
        {"-1234", "-1,234"},
        {"123456", "123,456"},
        {"-123456", "-123,456"},
        {"+1234", "+1,234"},
        {"1234.5678", "1,234.5678"},
        {"-999.99", "-999.99"},
        {"-1000.5", "-1,000.5"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(GroupNumberText(Case.In), Case.Grouped) << Case.In;
    EXPECT_EQ(InsertThousandSeparators("1234567"), "1,234,567");
    EXPECT_EQ(FormatInteger(-2147483648LL), "-2,147,483,648");
    EXPECT_EQ(FormatInteger(INT64_MIN), "-9,223,372,036,854,775,808");
}

TEST(NumberTexts, DecimalsFollowTheSeparatorsOfTheFormatSettings)
{
    EXPECT_EQ(FormatDecimal(2, 1234.5), "1,234.50");
    EXPECT_EQ(FormatDecimal(0, 1234.5), "1,234"); // rounds half to even, as printf does
    EXPECT_EQ(FormatDecimal(3, -0.5), "-0.500");
    EXPECT_EQ(FormatDecimal(2, -1234567.891), "-1,234,567.89");
    const TFormatSettings Saved = FormatSettings;
    FormatSettings.ThousandSeparator = '.';
    FormatSettings.DecimalSeparator = ',';
    EXPECT_EQ(FormatDecimal(2, 1234567.891), "1.234.567,89");
    EXPECT_EQ(FormatFileSize(-1, 1048575), "1.024 KB");
    FormatSettings = Saved;
}

TEST(NumberTexts, Durations)
{
    const struct
    {
        double Seconds;
        const char* Text;
    } Cases[] = {
        {0, "0:00:00"},
        {59.9, "0:00:59"},
        {3725, "1:02:05"},
        {86399, "23:59:59"},
        {65536.0 * 3600, "65536:00:00"}, // past the 16 bits of the hours
        {-5, "0:00:00"},
        {NAN, "0:00:00"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(FormatDuration(Case.Seconds), Case.Text) << Case.Seconds;
}

// ------------------------------------------------------------ small texts

TEST(ExtensionLists, MatchByEntry)
{
    const char* const Ascii = "txt;htm;html;nfo;diz";
    const struct
    {
        const char* Ext;
        const char* List;
        char Separator;
        bool Match;
    } Cases[] = {
        {"txt", Ascii, ';', true},
        {"TXT", Ascii, ';', true},
        {".Txt", Ascii, ';', true},
        {"diz", Ascii, ';', true},
        {"htm", "html", ';', false},
        {"html", "htm", ';', false},
        {"tx", Ascii, ';', false},
        {" txt ", "htm; txt ; nfo", ';', true}, // blanks do not count
        {"nfo", "htm  txt   nfo", ' ', true},   // runs of blanks still separate
        {"txt", "htm  txt", ' ', true},
        // An empty entry never matches: files without an extension stay binary.
        {"", "txt;", ';', false},
        {"", "txt;;htm", ';', false},
        {".", ";txt", ';', false},
        {"", "", ';', false},
        {"", "a  b", ' ', false},
        {"exe", "exe;zip;z;gz;gzip;tar;arj;lzh", ';', true},
        {"z", "exe;zip;z;gz", ';', true},
        {"TXT", "TXT;HTM=/usr/bin/editor", ';', true},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(MatchesExtList(Case.Ext, Case.List, Case.Separator), Case.Match)
            << '"' << Case.Ext << "\" in \"" << Case.List << '"';
}

TEST(PermissionTexts, ThreeOctalDigits)
{
    const struct
    {
        const char* Text;
        const char* Octal;
    } Cases[] = {
        {"drwxr-x--x", "751"},
        {"-rw-r--r--", "644"},
        {"----------", "000"},
        {"-rwxrwxrwx", "777"},
        {"-rwsr-xr-x", "755"}, // setuid with x set
        {"-rwSr-xr-x", "655"}, // setuid without x
        {"drwxrwxrwt", "777"},
        {"drwxrwxrwT", "776"},
        {"-rwxr-sr-x", "755"},
        {"-rwxr-Sr-x", "745"},
        {"rwxr-xr-x", "000"},   // nine letters without the type
        {"-rwxr-xr-x+", "000"}, // eleven
        {"", "000"},
        {"d [R----F--]", "000"},
    };
    for (const auto& Case : Cases)
        EXPECT_EQ(PermissionsToOctal(Case.Text), Case.Octal) << Case.Text;
}

TEST(SmallTexts, TrailingCharactersAndKindTabs)
{
    EXPECT_EQ(TrimTrailingChar("path///", '/'), "path");
    EXPECT_EQ(TrimTrailingChar("///", '/'), "");
    EXPECT_EQ(TrimTrailingChar("a/b", '/'), "a/b");
    EXPECT_EQ(IncludeTrailingChar("", '/'), "/");
    EXPECT_EQ(IncludeTrailingChar("/pub", '/'), "/pub/");
    EXPECT_EQ(IncludeTrailingChar("/pub/", '/'), "/pub/");
    EXPECT_EQ(AppendPrefixTab("~"), "~\t");
    EXPECT_EQ(AppendPrefixTab("~\t\t"), "~\t");
    EXPECT_EQ(AppendPrefixTab(""), "\t");
    EXPECT_EQ(StripPrefixTabs(">\t\t"), ">");
    EXPECT_EQ(StripPrefixTabs("\t>"), "\t>");
}

TEST(HintTags, OnlyTheOwnWindowsHintsShow)
{
    const std::string Tagged = AppendHintTag("Connect to a site", 12);
    EXPECT_EQ(Tagged, "Connect to a site\\\\12");
    EXPECT_EQ(StripHintTag(12, Tagged), "Connect to a site");
    EXPECT_EQ(StripHintTag(13, Tagged), "");
    EXPECT_EQ(StripHintTag(12, "Connect to a site"), "");
    EXPECT_EQ(AppendHintTag("", 12), "");
    EXPECT_EQ(StripHintTag(-1, "hint\\\\junk"), "hint"); // an unreadable tag reads as -1
    EXPECT_EQ(StripHintTag(94489280512, AppendHintTag("wide", 94489280512)), "wide");
}

TEST(ListStyles, IndexesAndStylesAreInverse)
{
    const struct
    {
        TViewStyle Style;
        int Index;
    } Cases[] = {{vsReport, 0}, {vsList, 1}, {vsIcon, 2}, {vsSmallIcon, 3}};
    for (const auto& Case : Cases) {
        EXPECT_EQ(IndexFromListStyle(Case.Style), Case.Index);
        EXPECT_EQ(ListStyleFromIndex(Case.Index), Case.Style);
    }
    EXPECT_EQ(ListStyleFromIndex(4), vsReport);
    EXPECT_EQ(ListStyleFromIndex(-1), vsReport);
}

// ------------------------------------------------------------ local files

class LocalFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Root = QDir::currentPath().toStdString() + "/files";
        ASSERT_TRUE(ForceDirectories(Root));
    }
    void TearDown() override { QDir(QString::fromStdString(Root)).removeRecursively(); }

    std::string Make(const std::string& Relative, const std::string& Bytes = "x")
    {
        const std::string Path = Root + "/" + Relative;
        EXPECT_TRUE(ForceDirectories(ExtractFileDir(Path)));
        EXPECT_TRUE(kxtest::WriteFileBytes(Path, Bytes));
        return Path;
    }

    std::string Root;
};

TEST_F(LocalFiles, FileSizesAre64Bit)
{
    const std::string Big = Make("big.bin", "");
    ASSERT_EQ(::truncate(Big.c_str(), int64_t(5) << 30), 0); // sparse: no disk space used
    EXPECT_EQ(GetFileSizeByName(Big), int64_t(5) << 30);
    EXPECT_EQ(GetFileSizeByName(Make("three", "abc")), 3);
    EXPECT_EQ(GetFileSizeByName(Root), 0);
    EXPECT_EQ(GetFileSizeByName(Root + "/missing"), -1);
    EXPECT_EQ(GetFileSizeByName(""), -1);
}

TEST_F(LocalFiles, DeleteFolderRemovesTheTreeButNeverFollowsLinks)
{
    const std::string Outside = Make("outside/keep.txt");
    const std::string Tree = Root + "/tree";
    const std::string ReadOnly = Make("tree/read-only.txt");
    ASSERT_EQ(::chmod(ReadOnly.c_str(), 0444), 0);
    Make("tree/sub/deeper/file.txt");
    Make("tree/.hidden/inside.txt"); // a dot-folder is deleted like any other
    ASSERT_EQ(::symlink((Root + "/outside").c_str(), (Tree + "/link-to-folder").c_str()), 0);
    ASSERT_EQ(::symlink(Outside.c_str(), (Tree + "/sub/link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink("/nowhere", (Tree + "/dangling").c_str()), 0);

    EXPECT_TRUE(DeleteFolder(Tree, true));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Tree)));
    EXPECT_EQ(kxtest::ReadFileBytes(Outside), "x");
}

TEST_F(LocalFiles, DeleteFolderOfALinkRemovesOnlyTheLink)
{
    const std::string Target = Make("target/file.txt");
    const std::string Link = Root + "/link";
    ASSERT_EQ(::symlink((Root + "/target").c_str(), Link.c_str()), 0);
    EXPECT_TRUE(DeleteFolder(Link, true));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(Link)).isSymLink());
    EXPECT_EQ(kxtest::ReadFileBytes(Target), "x");
}

TEST_F(LocalFiles, DeleteFolderTellsWhetherTheFolderIsGone)
{
    EXPECT_TRUE(DeleteFolder(Root + "/missing", true));
    ASSERT_TRUE(ForceDirectories(Root + "/empty"));
    EXPECT_TRUE(DeleteFolder(Root + "/empty/", false));
    EXPECT_FALSE(DirectoryExists(Root + "/empty"));

    // Without sub-folders the files go, a sub-folder stays, and so does the folder.
    const std::string Kept = Make("flat/sub/kept.txt");
    const std::string Gone = Make("flat/gone.txt");
    EXPECT_FALSE(DeleteFolder(Root + "/flat", false));
    EXPECT_FALSE(FileExists(Gone));
    EXPECT_TRUE(FileExists(Kept));

    // A file is not a folder.
    EXPECT_FALSE(DeleteFolder(Make("plain.txt"), true));
}

// The first entry that cannot be deleted ends the delete, and is named with
// the system's reason.
TEST_F(LocalFiles, DeleteFolderStopsAtTheFirstFailureAndNamesIt)
{
    const std::string File = Make("tree/locked/file.txt");
    kxtest::TUndeletable Pinned(File);
    ASSERT_TRUE(Pinned.Holds()) << "no way to make a file undeletable here";
    TDeleteRefusal Refusal;
    EXPECT_FALSE(DeleteFolder(Root + "/tree", true, nullptr, &Refusal));
    EXPECT_TRUE(FileExists(File));
    EXPECT_EQ(Refusal.Path, File);
    EXPECT_EQ(Refusal.Reason, kxtest::TUndeletable::Reason());
}

TEST_F(LocalFiles, SetFileTimesSetsWriteAndAccessTimes)
{
    const std::string Name = Make("dated.txt");
    const TDateTime Written = EncodeDateTime(2021, 3, 4, 5, 6, 7, 250);
    const TDateTime Accessed = EncodeDateTime(2022, 7, 8, 9, 10, 11, 0);
    ASSERT_TRUE(SetFileTimes(Name, Now(), Written, Accessed));
    TDateTime Age = 0;
    ASSERT_TRUE(FileAge(Name, Age));
    EXPECT_NEAR(Age, Written, 0.5 / MSecsPerDay);
    struct stat Info
    {
    };
    ASSERT_EQ(::stat(Name.c_str(), &Info), 0);
    EXPECT_EQ(Info.st_atim.tv_sec, DateTimeToUnix(Accessed));
    EXPECT_EQ(kxtest::ReadFileBytes(Name), "x"); // opened for writing, not emptied

    // Dates before 1970 are kept too.
    const TDateTime Old = EncodeDateTime(1965, 1, 2, 3, 4, 5, 0);
    ASSERT_TRUE(SetFileTimes(Name, Old, Old, Old));
    ASSERT_TRUE(FileAge(Name, Age));
    EXPECT_NEAR(Age, Old, 0.5 / MSecsPerDay);
}

TEST_F(LocalFiles, SetFileTimesFailsForWhatIsNoWritableFile)
{
    const TDateTime When = EncodeDate(2020, 1, 1);
    EXPECT_FALSE(SetFileTimes(Root + "/missing", When, When, When));
    EXPECT_FALSE(SetFileTimes(Root, When, When, When));
    EXPECT_FALSE(SetFileTimes(Make("x"), When, -1e9, When)); // no representable date
    const std::string Fifo = Root + "/fifo";
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_FALSE(SetFileTimes(Fifo, When, When, When)); // and never blocks
}

} // namespace

// The comparison behind folder synchronisation as a table: both lists' rows
// in, the rows with their status, action, captions and Info text out, and
// the upload and download lines; then the colours of every kind of row.
#include "ui/rules/KU_SyncCompare.h"

#include "engine/KU_Utilities.h"
#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The upper half holds the date: seven bits of year counted from 1980, four of month, five of day.
// 0x5021 has year 40, month 1, day 1, so 2020-01-01. The lower half, the time, is zero here, so
// all three constants mean midnight.
constexpr uint32_t Older = 0x50210000;    // a packed date: 2020-01-01
constexpr uint32_t Newer = 0x50220000;    // a day later
// As a signed 32-bit number this value would be negative and sort before the other two. The case
// DatesFrom2044AreNewer uses it to show that the comparison is unsigned. The year field is 72, and
// 64, the first value that sets the top bit, is the year 2044.
constexpr uint32_t Late2044 = 0x90210000; // top bit set: 2052-01-01

// Two values have a special meaning in the rows built here: a size of -1 is an unknown size and a
// date of 0 is no date. Neither may count as a difference, as the case
// UnknownSizeAndNoDateAreNotDifferences checks. The size is 64 bits wide so that files above 4 GiB
// keep their exact size.
TScanItem File(const char* Name, int64_t Size, uint32_t Date)
{
    TScanItem Item;
    Item.Name = QString::fromUtf8(Name);
    Item.Size = Size;
    Item.FileDate = Date;
    return Item;
}

// The default size is the unknown one, while some cases pass 4096 as a listing might give it.
// Either way the work item for a folder is expected with size 0.
TScanItem Dir(const char* Name, uint32_t Date = Older, int64_t Size = -1)
{
    TScanItem Item = File(Name, Size, Date);
    Item.IsDir = true;
    return Item;
}

// A link is marked as a folder too, so a test with Link("f") against a file "f" checks that the
// link flag is looked at before the two are paired: the file is still expected as missing on the
// other side.
TScanItem Link(const char* Name)
{
    TScanItem Item = Dir(Name);
    Item.IsLink = true;
    return Item;
}

// The row that leads to the parent folder, without a date. Cases put it first in a list to check
// that it yields neither a row nor a transfer line.
TScanItem Parent()
{
    return Dir("..", 0);
}

// One row that CompareFolders must give. Local and Remote are the captions of both columns: an
// entry found on one side only has its own name in both, and a pair matched without regard to case
// keeps each side's spelling.
struct TExpectedRow
{
    std::string Local;
    std::string Remote;
    // Bits as the cases use them, seen from the source of the row: 0x02 size differs, 0x04 date
    // differs, 0x10 source smaller, 0x20 source bigger, 0x40 source older, 0x80 source newer,
    // 0x100 skipped. A newer and bigger source gives 0x80 + 0x20 + 0x04 + 0x02 = 0xA6.
    uint32_t Status;
    // 1 marks a row of the upload pass and 2 one of the download pass; 4 is added when both
    // directions are compared. So one-way rows have 1 or 2, and both-ways rows 5 or 6.
    uint32_t Flags;
    int32_t Action;
    std::string Info;
};

// Input, options and full expected result of one comparison. The field order matters, since
// Cases() fills the struct by position.
struct TCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* Name;
    std::vector<TScanItem> Local;
    std::vector<TScanItem> Remote;
    int Direction;
    TSyncOptions Options;
    std::vector<TExpectedRow> Rows;
    // Expected lines in the form Describe() gives, in the order of the rows that cause them. Rows
    // that transfer nothing leave no line.
    QStringList Upload;
    QStringList Download;
};

// The arguments are positional: Opts(true, false) leaves folders out, Opts(true, true, false,
// false) compares neither size nor date. IsText is not set here, so it keeps its default; only
// TextOpts() supplies one.
TSyncOptions Opts(bool NoCase = true, bool IncludeDirs = true, bool Size = true, bool Date = true)
{
    TSyncOptions O;
    O.NoCase = NoCase;
    O.IncludeDirs = IncludeDirs;
    O.CompareSize = Size;
    O.CompareDate = Date;
    return O;
}

// Files named *.txt go as text.
TSyncOptions TextOpts()
{
    TSyncOptions O = Opts();
    // The match is case-sensitive, so "A.TXT" would not count as text. In the table a.txt and
    // b.txt take this path, while c.bin is still compared by size.
    O.IsText = [](const QString& Name) { return Name.endsWith(".txt"); };
    return O;
}

// Takes 64 bits, so a packed date with its top bit set stays a positive number in the expected
// text.
QString Num(uint64_t Value)
{
    return QString::number(Value);
}

// A work item in short: "path|size|packed date" (the packed date 0 for none).
QStringList Describe(const TWorkList& Items)
{
    QStringList Lines;
    // The path is not escaped, so a name with "|" in it shows up as it is:
    // "/home/u/work/pipe|name|1|...". A negative date means none and must not be packed. Other
    // dates are packed again to compare with the constants above.
    for (const TWorkItem& Item : Items)
        Lines << QString::fromStdString(Item.Path) + u'|' + QString::number(Item.Size) + u'|' +
                     Num(Item.Date < 0 ? 0 : PackedFileDate(Item.Date));
    return Lines;
}

// One folder is given without a slash at its end and the other with one, so each case also checks
// that paths are joined with exactly one slash in both forms.
const QString LocalFolder = "/home/u/work";
const QString RemoteFolder = "/pub/";

// In a both-ways case the rows of the upload pass come first, in the order of the local list, then
// those of the download pass in the order of the remote list. A pair found on both sides therefore
// appears twice, once seen from each side.
std::vector<TCase> Cases()
{
    // Take BothWaysSameDateOtherSize: local 20 bytes, remote 10, same date. The upload row sees a
    // bigger source, 0x20 + 0x02 = 0x22, and sends it. The download row sees a smaller source,
    // 0x10 + 0x02, and adds 0x100 because the pair already goes up: 0x112, no transfer. Without
    // that bit the file would be copied in both directions.
    return {
        {"OneWayUploadNewerAndBigger",
         {Parent(), File("a.txt", 100, Newer)},
         {Parent(), File("a.txt", 80, Older)},
         sdUpload,
         Opts(),
         {{"a.txt", "a.txt", 0xA6, 1, siUpload, "Size Different and Date Different"}},
         {"/home/u/work/a.txt|100|" + Num(Newer)},
         {}},
        {"OneWayUploadEqualAndMissing",
         {File("same", 5, Older), File("new.bin", 7, Newer), Dir("sub", Newer)},
         {File("same", 5, Older), File("other", 1, Older)},
         sdUpload,
         Opts(),
         {{"same", "same", 0, 1, siNoTransfer, "OK, don't transfer"},
          {"new.bin", "new.bin", ssMissing, 1, siUpload, "File Missing"},
          {"sub", "sub", ssMissing, 1, siUpload, "Directory Missing"}},
         {"/home/u/work/new.bin|7|" + Num(Newer), "/home/u/work/sub|0|" + Num(Newer)},
         {}},
        {"OneWayUploadOlderIsStillSent",
         {File("a", 5, Older)},
         {File("a", 5, Newer)},
         sdUpload,
         Opts(),
         {{"a", "a", 0x44, 1, siUpload, "Date Different"}},
         {"/home/u/work/a|5|" + Num(Older)},
         {}},
        {"OneWayDownloadFolderLineEndsWithSlash",
         {Parent(), File("x", 3, Older)},
         {Parent(), Dir("docs", Newer, 4096), File("x", 2, Older), File("y", 9, Newer)},
         sdDownload,
         Opts(),
         {{"docs", "docs", ssMissing, 2, siDownload, "Directory Missing"},
          {"x", "x", 0x12, 2, siDownload, "Size Different"},
          {"y", "y", ssMissing, 2, siDownload, "File Missing"}},
         {},
         {"/pub/docs/|0|" + Num(Newer), "/pub/x|2|" + Num(Older), "/pub/y|9|" + Num(Newer)}},
        {"BothWaysRemoteNewer",
         {File("r.txt", 10, Older)},
         {File("r.txt", 10, Newer)},
         sdBoth,
         Opts(),
         {{"r.txt", "r.txt", 0x44, 5, siNoTransfer, "Don't transfer, source older"},
          {"r.txt", "r.txt", 0x84, 6, siDownload, "Date Newer"}},
         {},
         {"/pub/r.txt|10|" + Num(Newer)}},
        {"BothWaysSameDateOtherSize",
         {File("s", 20, Older)},
         {File("s", 10, Older)},
         sdBoth,
         Opts(),
         {{"s", "s", 0x22, 5, siUpload, "Size Different"}, {"s", "s", 0x112, 6, siNoTransfer, "Skipped"}},
         {"/home/u/work/s|20|" + Num(Older)},
         {}},
        {"BothWaysOneSideOnlyGoesToTheOther",
         {File("mine", 1, Older)},
         {File("theirs", 2, Older)},
         sdBoth,
         Opts(),
         {{"mine", "mine", ssMissing, 5, siUpload, "File Missing"},
          {"theirs", "theirs", ssMissing, 6, siDownload, "File Missing"}},
         {"/home/u/work/mine|1|" + Num(Older)},
         {"/pub/theirs|2|" + Num(Older)}},
        {"BothWaysOlderAndBiggerSaysOnlyOlder",
         {File("o", 50, Older)},
         {File("o", 10, Newer)},
         sdBoth,
         Opts(),
         {{"o", "o", 0x66, 5, siNoTransfer, "Don't transfer, source older"},
          {"o", "o", 0x96, 6, siDownload, "Size Different and Date Newer"}},
         {},
         {"/pub/o|10|" + Num(Newer)}},
        {"IgnoreCaseKeepsEachRowsName",
         {File("README", 9, Newer)},
         {File("readme", 4, Older)},
         sdUpload,
         Opts(true),
         {{"README", "readme", 0xA6, 1, siUpload, "Size Different and Date Different"}},
         {"/home/u/work/README|9|" + Num(Newer)},
         {}},
        {"IgnoreCaseDownloadKeepsTheRemoteName",
         {File("Photo.JPG", 4, Older)},
         {File("photo.jpg", 9, Newer)},
         sdDownload,
         Opts(true),
         {{"Photo.JPG", "photo.jpg", 0xA6, 2, siDownload, "Size Different and Date Different"}},
         {},
         {"/pub/photo.jpg|9|" + Num(Newer)}},
        {"CaseMattersWithoutIgnoreCase",
         {File("README", 9, Newer)},
         {File("readme", 9, Newer)},
         sdBoth,
         Opts(false),
         {{"README", "README", ssMissing, 5, siUpload, "File Missing"},
          {"readme", "readme", ssMissing, 6, siDownload, "File Missing"}},
         {"/home/u/work/README|9|" + Num(Newer)},
         {"/pub/readme|9|" + Num(Newer)}},
        {"FoldersLeftOutWithoutIncludeDirectories",
         {Parent(), Dir("sub"), File("f", 1, Older)},
         {Parent(), Dir("other"), File("f", 1, Older)},
         sdBoth,
         Opts(true, false),
         {{"f", "f", 0, 5, siNoTransfer, "OK, don't transfer"},
          {"f", "f", 0, 6, siNoTransfer, "OK, don't transfer"}},
         {},
         {}},
        {"LinksAndParentRowAreNeverSources",
         {Parent(), File("f", 1, Older)},
         {Parent(), Link("f"), Link("lnk")},
         sdBoth,
         Opts(),
         {{"f", "f", ssMissing, 5, siUpload, "File Missing"}},
         {"/home/u/work/f|1|" + Num(Older)},
         {}},
        {"FileMatchingAFolderIsNotCompared",
         {File("thing", 1, Newer)},
         {Dir("thing", Older, 4096)},
         sdUpload,
         Opts(),
         {{"thing", "thing", 0, 1, siNoTransfer, "OK, don't transfer"}},
         {},
         {}},
        {"DatesFrom2044AreNewer",
         {File("future", 1, Late2044)},
         {File("future", 1, Newer)},
         sdUpload,
         Opts(),
         {{"future", "future", 0x84, 1, siUpload, "Date Different"}},
         {"/home/u/work/future|1|" + Num(Late2044)},
         {}},
        {"SizesBeyond4GiB",
         {File("big", 5000000000LL, Older)},
         {File("big", 5000000001LL, Older)},
         sdUpload,
         Opts(),
         {{"big", "big", 0x12, 1, siUpload, "Size Different"}},
         {"/home/u/work/big|5000000000|" + Num(Older)},
         {}},
        {"UnknownSizeAndNoDateAreNotDifferences",
         {File("n", 7, 0), File("u", 7, Older)},
         {File("n", 7, Newer), File("u", -1, Older)},
         sdUpload,
         Opts(),
         {{"n", "n", 0, 1, siNoTransfer, "OK, don't transfer"},
          {"u", "u", 0, 1, siNoTransfer, "OK, don't transfer"}},
         {},
         {}},
        {"OptionsSwitchComparisonsOff",
         {File("a", 1, Newer)},
         {File("a", 2, Older)},
         sdUpload,
         Opts(true, true, false, false),
         {{"a", "a", 0, 1, siNoTransfer, "OK, don't transfer"}},
         {},
         {}},
        {"NamesThatCannotTravelTransferNothing",
         {File("pipe|name", 1, Newer), File("back\\slash", 1, Newer), File("line\nfeed", 1, Newer)},
         {File("a|1|2", 3, Newer), File("fine", 3, Newer)},
         sdBoth,
         Opts(),
         {{"pipe|name", "pipe|name", ssMissing, 5, siUpload, "File Missing"},
          {"back\\slash", "back\\slash", ssBadName, 5, siNoTransfer, "Name cannot be transferred"},
          {"line\nfeed", "line\nfeed", ssBadName, 5, siNoTransfer, "Name cannot be transferred"},
          {"a|1|2", "a|1|2", ssMissing, 6, siDownload, "File Missing"},
          {"fine", "fine", ssMissing, 6, siDownload, "File Missing"}},
         {"/home/u/work/pipe|name|1|" + Num(Newer)},
         {"/pub/a|1|2|3|" + Num(Newer), "/pub/fine|3|" + Num(Newer)}},
        // A text file's size differs between its forms (CR LF on the server,
        // LF here): it compares by date alone, and a copy the download gave
        // the server's date is equal.
        {"TextFilesCompareByDateAlone",
         {File("a.txt", 3, Older), File("b.txt", 3, Newer), File("c.bin", 3, Older)},
         {File("a.txt", 4, Older), File("b.txt", 4, Older), File("c.bin", 4, Older)},
         sdBoth,
         TextOpts(),
         {{"a.txt", "a.txt", 0, 5, siNoTransfer, "OK, don't transfer"},
          {"b.txt", "b.txt", 0x84, 5, siUpload, "Date Newer"},
          {"c.bin", "c.bin", 0x12, 5, siUpload, "Size Different"},
          {"a.txt", "a.txt", 0, 6, siNoTransfer, "OK, don't transfer"},
          {"b.txt", "b.txt", 0x144, 6, siNoTransfer, "Skipped"},
          {"c.bin", "c.bin", 0x122, 6, siNoTransfer, "Skipped"}},
         {"/home/u/work/b.txt|3|" + Num(Newer), "/home/u/work/c.bin|3|" + Num(Older)},
         {}},
        {"EmptyListsGiveNothing", {}, {}, sdBoth, Opts(), {}, {}, {}},
    };
}

class SyncCompareTable : public ::testing::TestWithParam<TCase>
{
};

// Runs both stages for one case: CompareFolders gives the rows, and BuildTransferLists turns those
// same rows into work items. A wrong action therefore fails in its row and again in the lines.
TEST_P(SyncCompareTable, RowsAndLines)
{
    const TCase& C = GetParam();
    const std::vector<TSyncRow> Rows = CompareFolders(C.Local, C.Remote, C.Direction, C.Options);
    // Must end the test on a mismatch, because the loop indexes C.Rows by the position in Rows and
    // would read past its end if there were more rows than expected.
    ASSERT_EQ(Rows.size(), C.Rows.size());
    for (size_t I = 0; I < Rows.size(); ++I) {
        const TSyncRow& R = Rows[I];
        const TExpectedRow& E = C.Rows[I];
        SCOPED_TRACE("row " + std::to_string(I));
        EXPECT_EQ(R.LocalName().toStdString(), E.Local);
        EXPECT_EQ(R.RemoteName().toStdString(), E.Remote);
        EXPECT_EQ(R.Status, E.Status);
        EXPECT_EQ(R.Flags, E.Flags);
        EXPECT_EQ(R.Action, E.Action);
        // Checked against the item the row itself carries, so the table needs no column for it.
        EXPECT_EQ(R.IsFile, R.Item.IsDir ? siFolder : siFile);
        EXPECT_EQ(SyncStatusText(R).toStdString(), E.Info);
    }
    // Works on the computed rows, not the expected ones. Both lists are compared in every case, so
    // a one-way case also proves that nothing lands in the opposite list.
    const TSyncWork Work = BuildTransferLists(Rows, LocalFolder, RemoteFolder);
    EXPECT_EQ(Describe(Work.Upload), C.Upload);
    EXPECT_EQ(Describe(Work.Download), C.Download);
}

// Names each test after its case instead of its index, so cases can be added or moved without
// renaming the others.
INSTANTIATE_TEST_SUITE_P(Cases, SyncCompareTable, ::testing::ValuesIn(Cases()),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SyncCompare, LocalFolderWithTrailingSlashGivesOneSlash)
{
    const std::vector<TScanItem> Local = {File("a", 1, Older)};
    // The remote list is empty, so the one local file is missing there and gets an upload row. The
    // rows hold no folder path, which lets both checks below use them again.
    const std::vector<TSyncRow> Rows = CompareFolders(Local, {}, sdUpload, Opts());
    // The root folder is nothing but its slash: adding another one blindly would give "//a".
    EXPECT_EQ(Describe(BuildTransferLists(Rows, "/", "/").Upload), QStringList{"/a|1|" + Num(Older)});
    EXPECT_EQ(Describe(BuildTransferLists(Rows, "/home/u/", "/").Upload),
              QStringList{"/home/u/a|1|" + Num(Older)});
}

TEST(SyncCompare, TransferableNames)
{
    // "..." is an ordinary name, unlike "." and "..", and outer blanks, a leading dot and "|" are
    // allowed too. The names go through UTF-8 because one of them is not ASCII.
    for (const char* Name : {"a", "a b", "x.tar.gz", ".hidden", "...", "ünï", "a|b", " both ends "})
        EXPECT_TRUE(IsTransferableName(QString::fromUtf8(Name))) << Name;
    // The empty name, the two special folder names, both kinds of slash, and the characters CR, LF
    // and NUL are refused. The NUL is built from a QChar, since a plain string literal would end
    // at it.
    for (const QString& Name : {QString(), QString("."), QString(".."), QString("a/b"), QString("a\\b"),
                                QString("a\rb"), QString("a\nb"), QString(QChar(0)) + "x"})
        EXPECT_FALSE(IsTransferableName(Name)) << Name.toStdString();
}

// A listed date is exact to its minute (a time) or its day (a year): a
// local date inside that span is the same date, one outside it is older or
// newer. Dates both exact (no step) differ by their two seconds.
TEST(SyncCompare, DatesCompareAtTheListingsPrecision)
{
    // Packs a moment in January 2019. The packed form counts seconds in steps of two, so all
    // seconds in the table are even and 58 is the last one a minute can have.
    const auto At = [](int Day, int Hour, int Min, int Sec) {
        return PackedFileDate(EncodeDateTime(2019, 1, Day, Hour, Min, Sec, 0));
    };
    struct TDates
    {
        const char* Name;
        uint32_t Local;
        uint32_t Remote;
        // Set on the remote item only: the listing is the side with the coarse date. 0 means that
        // the date is exact.
        int32_t Step;   // the remote row's
        int LocalOrder; // -1 the local date is older, 0 the same, 1 newer
    };
    const TDates Table[] = {
        {"start of the listed minute", At(15, 14, 30, 0), At(15, 14, 30, 0), ListedMinute, 0},
        {"end of the listed minute", At(15, 14, 30, 58), At(15, 14, 30, 0), ListedMinute, 0},
        {"next minute", At(15, 14, 31, 0), At(15, 14, 30, 0), ListedMinute, 1},
        {"minute before", At(15, 14, 29, 58), At(15, 14, 30, 0), ListedMinute, -1},
        {"start of the listed day", At(15, 0, 0, 0), At(15, 0, 0, 0), ListedDay, 0},
        {"end of the listed day", At(15, 23, 59, 58), At(15, 0, 0, 0), ListedDay, 0},
        {"next day", At(16, 0, 0, 0), At(15, 0, 0, 0), ListedDay, 1},
        {"day before", At(14, 23, 59, 58), At(15, 0, 0, 0), ListedDay, -1},
        {"exact dates two seconds apart", At(15, 14, 30, 2), At(15, 14, 30, 0), 0, 1},
    };
    for (const TDates& D : Table) {
        SCOPED_TRACE(D.Name);
        // Name and size are the same on both sides, so only the date can set status bits.
        TScanItem Remote = File("f.bin", 9, D.Remote);
        Remote.DateStep = D.Step;
        const std::vector<TScanItem> Local = {File("f.bin", 9, D.Local)};
        const std::vector<TScanItem> Remotes = {Remote};
        const std::vector<TSyncRow> Rows = CompareFolders(Local, Remotes, sdBoth, Opts());
        // The both-ways comparison gives the pair two rows: index 0 from the upload pass, index 1
        // from the download pass.
        ASSERT_EQ(Rows.size(), 2u);
        // The local file is the source here: newer gives 0x80 + 0x04, older gives 0x40 + 0x04, and
        // a date within the step sets no bit.
        const uint32_t Up = D.LocalOrder == 0 ? 0 : D.LocalOrder > 0 ? 0x84 : 0x44;
        // The same pair seen from the server, so the order is turned round. A newer local file
        // makes the remote source older and the row skipped, 0x100 + 0x40 + 0x04 = 0x144; an older
        // one makes the remote source newer, 0x84.
        const uint32_t Down = D.LocalOrder == 0 ? 0 : D.LocalOrder > 0 ? 0x144 : 0x84;
        EXPECT_EQ(Rows[0].Status, Up);
        EXPECT_EQ(Rows[1].Status, Down);
        EXPECT_EQ(Rows[1].Action, D.LocalOrder < 0 ? siDownload : siNoTransfer);
    }
}

// WindowText is a default-made QColor, which is invalid. It stands for "no colour of its own", and
// a test comparing with it expects exactly such an invalid colour back.
const QColor Green(0, 128, 0), Blue(0, 0, 255), Red(255, 0, 0), Purple(128, 0, 128), Navy(0, 0, 128),
    Silver(192, 192, 192), WindowText;

TEST(SyncCompare, StatusColours)
{
    // The order of precedence shows in the mixed values: 0x112 is green although the size differs,
    // because the skipped bit wins, and 0xA6 is red because a date difference wins over a size
    // difference. Purple is left for a difference in size alone.
    const std::pair<uint32_t, QColor> Table[] = {
        {0, Green},  {0x112, Green}, {ssMissing, Blue},       {0xA6, Red}, {0x12, Purple}, {0x22, Purple},
        {0x44, Red}, {0x84, Red},    {ssBadName, WindowText},
    };
    for (const auto& [Status, Colour] : Table)
        EXPECT_EQ(SyncStatusColor(Status), Colour) << std::hex << Status;
}

// The source side and Info carry the status colour, the target side is grey,
// a both-ways entry whose source is older is navy, the action column keeps
// the window text.
TEST(SyncCompare, CellColours)
{
    struct TColours
    {
        uint32_t Status;
        uint32_t Flags;
        QColor Local, Remote, Info;
    };
    // Flags choose the source side: 0x12 with flag 1 colours the local cell purple and greys the
    // remote one. Equal and skipped rows have no target to grey, so all three cells are green.
    // 0x44 is red by SyncStatusColor, but with flag 5 it must turn navy in all three.
    const TColours Table[] = {
        {0, 1, Green, Green, Green},        {0, 6, Green, Green, Green},
        {0x12, 1, Purple, Silver, Purple},  // one-way upload
        {ssMissing, 2, Silver, Blue, Blue}, // one-way download
        {0xA6, 5, Red, Silver, Red},        // both ways, upload pass
        {0x84, 6, Silver, Red, Red},        // both ways, download pass
        {0x44, 5, Navy, Navy, Navy},        // both ways, source older
        {0x112, 6, Green, Green, Green},    // skipped
        {ssMissing, 6, Silver, Blue, Blue}, // both ways, only on the server
    };
    for (const TColours& C : Table) {
        // Only Status and Flags are set and the rest keeps its defaults, so the expected colours
        // have to follow from these two alone.
        TSyncRow Row;
        Row.Status = C.Status;
        Row.Flags = C.Flags;
        // Prints the status in decimal, so 0x12 with flag 1 reads "18/1".
        SCOPED_TRACE(std::to_string(C.Status) + "/" + std::to_string(C.Flags));
        EXPECT_EQ(SyncCellColor(Row, scLocal), C.Local);
        EXPECT_EQ(SyncCellColor(Row, scRemote), C.Remote);
        EXPECT_EQ(SyncCellColor(Row, scInfo), C.Info);
        EXPECT_EQ(SyncCellColor(Row, scAction), WindowText);
    }
}

} // namespace

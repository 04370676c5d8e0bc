// Row paths, the work items the lists hand on and drag out, names kept as
// bytes, and the cell texts of the columns.
#include "ListTestHelpers.h"
#include "rtl/PathText.h"
#include "ui/rules/KU_SelectionText.h"

#include "engine/KU_Utilities.h"
#include "rtl/DateUtils.h"

#include <gtest/gtest.h>

namespace {

// A Size of -1 means the size is not known, and a Date of 0 means the row has no date.
TScanItem Row(const char* Name, bool IsDir, int64_t Size, uint32_t Date)
{
    TScanItem Item;
    Item.Name = QString::fromUtf8(Name);
    Item.IsDir = IsDir;
    Item.Size = Size;
    Item.FileDate = Date;
    return Item;
}

TEST(SelectionText, ParentFolders)
{
    struct Case
    {
        const char* Directory;
        bool Remote;
        const char* Parent;
    };
    // A local parent has no trailing slash, a remote one has. The root is its own parent, and a
    // remote path without slashes, such as "DISK:[DIR]", leads to "/".
    const Case Cases[] = {
        {"/home/user", false, "/home"},
        {"/home", false, "/"},
        {"/", false, "/"},
        {"/home/user/", false, "/home"},
        {"/pub/docs/", true, "/pub/"},
        {"/pub/", true, "/"},
        {"/", true, "/"},
        {"/pub/docs", true, "/pub/"},
        {"DISK:[DIR]", true, "/"},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(ParentFolderPath(C.Directory, C.Remote), QString(C.Parent))
            << C.Directory << " " << C.Remote;
}

// Expected dates are unpacked from the same packed value the row carries, so what packing rounds
// off can't cause a mismatch. The cast keeps all 32 bits; a late date merely becomes negative.
TDateTime DateOf(uint32_t Packed)
{
    TDateTime Date = -1.0;
    EXPECT_TRUE(TryFileDateToDateTime(int32_t(Packed), Date));
    return Date;
}

TEST(SelectionText, WorkItemsOfRows)
{
    const uint32_t Packed = PackedFileDate(EncodeDateTime(2020, 1, 15, 8, 0, 0, 0));
    const uint32_t Late = PackedFileDate(EncodeDateTime(2045, 3, 4, 5, 6, 8, 0));
    // Makes sure the late case really has the top bit set. The packed year counts from 1980 in the
    // upper seven bits, so 2045 gives 65, and 65 shifted by 25 is 2181038080, above INT32_MAX.
    ASSERT_GT(Late, uint32_t(INT32_MAX));
    struct Case
    {
        const char* Directory;
        bool Remote;
        TScanItem Item;
        TWorkItem Work;
    };
    // A folder's unknown size becomes 0, while a file's stays -1. A missing date becomes -1.0.
    // Remote folders end in a slash and local ones don't, and ".." yields the parent folder's
    // path.
    const Case Cases[] = {
        {"/home/u", false, Row("a.txt", false, 1024, Packed), {"/home/u/a.txt", 1024, DateOf(Packed)}},
        {"/", false, Row("a.txt", false, 5, 0), {"/a.txt", 5, -1.0}},
        {"/home/u", false, Row("docs", true, -1, 0), {"/home/u/docs", 0, -1.0}},
        {"/home/u", false, Row("..", true, -1, 0), {"/home", 0, -1.0}},
        {"/pub/", true, Row("a b.txt", false, -1, 0), {"/pub/a b.txt", -1, -1.0}},
        {"/pub/", true, Row("docs", true, -1, 0), {"/pub/docs/", 0, -1.0}},
        {"/pub/", true, Row("..", true, -1, 0), {"/", 0, -1.0}},
        {"/", true, Row("..", true, -1, 0), {"/", 0, -1.0}},
        {"/pub/", true, Row("late", false, 3, Late), {"/pub/late", 3, DateOf(Late)}},
        // Names are taken as they are: no character of them means anything.
        {"/pub/", true, Row("a|1|2.bin", false, 7, 0), {"/pub/a|1|2.bin", 7, -1.0}},
        {"/home/u", false, Row(" both ends ", false, 1, 0), {"/home/u/ both ends ", 1, -1.0}},
        {"/home/u", false, Row("line\nfeed", false, 1, 0), {"/home/u/line\nfeed", 1, -1.0}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(WorkItemOf(C.Directory, C.Item, C.Remote), C.Work) << C.Work.Path;
}

TEST(SelectionText, NamesThatAreNotUtf8KeepTheirBytes)
{
    // Neither byte is valid UTF-8 here: 0xE9 would need continuation bytes but a space follows,
    // and 0xFF never occurs in UTF-8.
    const std::string Bytes = "caf\xe9 \xff.bin";
    TScanItem Item;
    SetNameFromBytes(Item, Bytes.data(), Bytes.size());
    EXPECT_EQ(Item.Name, QString::fromUtf8("caf\uFFFD \uFFFD.bin")) << "shown with replacement characters";
    EXPECT_EQ(NameBytesOf(Item), Bytes);
    // The path is built from the kept bytes, not from the shown name, whose replacement characters
    // would name a different file.
    EXPECT_EQ(WorkItemOf("/pub/", Item, true).Path, "/pub/" + Bytes);

    const std::string Utf8 = "caf\xc3\xa9.txt";
    // Reuses the item on purpose: a valid name must also clear the bytes kept for the previous
    // one.
    SetNameFromBytes(Item, Utf8.data(), Utf8.size());
    EXPECT_EQ(Item.Name, QString::fromUtf8("caf\u00e9.txt"));
    EXPECT_TRUE(Item.NameBytes.isEmpty()) << "a valid name keeps no second copy";
    EXPECT_EQ(NameBytesOf(Item), Utf8);
}

// A remote path is held as text; the bytes it was made from come back
// exactly, and only its display shows replacement characters.
TEST(SelectionText, PathTextsGiveBackTheirBytes)
{
    // Where Shown is null only the round trip from bytes to text and back is checked, not how the
    // path is displayed.
    const struct
    {
        std::string Bytes;
        const char* Shown; // UTF-8
    } Cases[] = {
        {"/pub/caf\xc3\xa9/", "/pub/caf\xc3\xa9/"},
        {"/pub/d\xe9p\xf4t/", "/pub/d\xef\xbf\xbdp\xef\xbf\xbdt/"},
        {"/\xff\xfe/x", "/\xef\xbf\xbd\xef\xbf\xbd/x"},
        {"/cut\xe2\x82", nullptr},          // a sequence cut short
        {"/sur\xed\xa0\x80", nullptr},      // a surrogate written as UTF-8
        {"/long\xc0\xaf", nullptr},         // an overlong "/"
        {"/\xf0\x9f\x98\x80\x80", nullptr}, // a valid pair, then a stray byte
        {"/a\xed\xb2\x80", nullptr},        // the UTF-8 form of a kept byte's mark
        {"", ""},
    };
    for (const auto& Case : Cases) {
        const QString Text = PathText(Case.Bytes);
        EXPECT_EQ(PathBytes(Text), Case.Bytes) << Case.Bytes;
        if (Case.Shown) {
            EXPECT_EQ(PathDisplay(Text), QString::fromUtf8(Case.Shown)) << Case.Bytes;
        }
    }
    EXPECT_EQ(PathText("/pub/caf\xc3\xa9/"), QString::fromUtf8("/pub/caf\xc3\xa9/"))
        << "UTF-8 is its plain text";
    // Both would be displayed with the same replacement character, so the held text has to tell
    // 0xE9 from 0xEA.
    EXPECT_NE(PathText("/d\xe9"), PathText("/d\xea")) << "two folders stay two";
}

// Entering a folder whose name is not UTF-8 and working in it: every path
// made from the folder and its rows names the server's bytes.
TEST(SelectionText, FoldersThatAreNotUtf8KeepTheirBytes)
{
    const std::string Folder = "/pub/d\xe9p\xf4t/";
    TScanItem Sub;
    Sub.IsDir = true;
    // The literal is split because a hex escape takes every hex digit after it: "\xfcb" would be
    // read as one escape. The three bytes are s, 0xFC and b.
    SetNameFromBytes(Sub,
                     "s\xfc"
                     "b",
                     3);
    EXPECT_EQ(PathBytes(FolderRowPath(PathText("/pub/"), Sub, true)), "/pub/s\xfc"
                                                                      "b/");
    const QString Here = PathText(Folder);
    EXPECT_EQ(PathBytes(FolderRowPath(Here, Sub, true)), Folder + "s\xfc"
                                                                  "b/");
    EXPECT_EQ(WorkItemOf(Here, Sub, true).Path, Folder + "s\xfc"
                                                         "b/");
    EXPECT_EQ(WorkItemOf(Here, Row("f.bin", false, 3, 0), true).Path, Folder + "f.bin");
    // Going up from the subfolder must give the parent's original bytes, including its trailing
    // slash.
    EXPECT_EQ(WorkItemOf(PathText(Folder + "s\xfc"
                                           "b/"),
                         Row("..", true, -1, 0), true)
                  .Path,
              Folder);
    EXPECT_EQ(RowPath(Here, Row("f.bin", false, 3, 0)), Folder + "f.bin");
}

TEST(SelectionText, WorkListOfSelectedRowsLeavesTheDotRowsOut)
{
    const TScanItem Parent = Row("..", true, -1, 0);
    const TScanItem File = Row("f.bin", false, 10, 0);
    const TScanItem Sub = Row("sub", true, -1, 0);
    EXPECT_EQ(WorkListOf("/pub/", {&File}, true), (TWorkList{{"/pub/f.bin", 10, -1.0}}));
    EXPECT_TRUE(WorkListOf("/pub/", {&Parent}, true).empty()) << "a lone .. makes no drag";
    // The remaining rows keep the order in which they were passed.
    EXPECT_EQ(WorkListOf("/home/u", {&Parent, &Sub, &File}, false),
              (TWorkList{{"/home/u/sub", 0, -1.0}, {"/home/u/f.bin", 10, -1.0}}));
    EXPECT_TRUE(WorkListOf("/pub/", {}, true).empty());
}

TEST(SelectionText, CellTexts)
{
    const TScanItem File = Row("f", false, 1536, 0);
    TScanItem Unknown = Row("u", false, -1, 0);
    Unknown.Flags = "-rw-r--r--";
    TScanItem RemoteDir = Row("d", true, 4096, 0);
    RemoteDir.Flags = "drwxr-xr-x";
    RemoteDir.DateText = "01/02/2020 10:00";
    struct Case
    {
        // A reference, so the rows above must outlive the table.
        const TScanItem& Item;
        uint8_t Kind;
        int SizeFormat;
        bool Remote;
        QString Text;
    };
    // An empty cell holds a single space, not an empty string. A folder shows no size even when it
    // has one, here 4096, and flags appear only in a remote list. Expected sizes come from
    // FormatFileSize itself, so the cases check that the format is passed on, not its wording.
    const Case Cases[] = {
        {File, ckName, -1, false, "f"},
        {File, ckSize, 0, false, QString::fromStdString(FormatFileSize(0, 1536))},
        {File, ckSize, 1, true, QString::fromStdString(FormatFileSize(1, 1536))},
        {Unknown, ckSize, -1, true, " "},
        {RemoteDir, ckSize, -1, true, " "},
        {RemoteDir, ckFlags, -1, true, "drwxr-xr-x"},
        {RemoteDir, ckFlags, -1, false, " "},
        {RemoteDir, ckDate, -1, true, "01/02/2020 10:00"},
        {RemoteDir, ckDebug, -1, true, " "},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(CellText(C.Item, C.Kind, C.SizeFormat, C.Remote), C.Text) << int(C.Kind);
    // The mask drops any vertical alignment, so only left or right is compared.
    EXPECT_EQ(ColumnAlignment(ckSize) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(ColumnAlignment(ckDate) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(ColumnCaption(ckName), "Filename");
    EXPECT_EQ(ColumnCaption(ckFlags), "Flags");
}

// One form for both lists, the locale's; a day without its time shows alone.
TEST(SelectionText, DateTexts)
{
    const TDateTime Afternoon = EncodeDateTime(2010, 6, 15, 13, 4, 0, 0);
    const QString Expected = kxlist::LocaleDateText(QDateTime(QDate(2010, 6, 15), QTime(13, 4)));
    EXPECT_EQ(ListDateText(Afternoon), Expected) << "a local row";
    EXPECT_EQ(ListDateText(Afternoon, ListedMinute), Expected) << "a remote row";
    // With ListedDay the expected text is made from a date alone, so no midnight time may appear.
    EXPECT_EQ(ListDateText(EncodeDate(2010, 6, 15), ListedDay), kxlist::LocaleDateText(QDate(2010, 6, 15)));
    // 0 is also what a row without a date carries, so such a date can't be told from a missing
    // one.
    EXPECT_EQ(PackedFileDate(EncodeDate(1970, 1, 1)), 0u) << "before 1980: no date";
    // 2100 is 120 years after 1980 and still fits the seven bits of the packed year.
    EXPECT_NE(PackedFileDate(EncodeDate(2100, 1, 1)), 0u);
}

} // namespace

// Row paths, the lines and text the lists drag out, the splitting of dropped
// text, and the cell texts of the columns.
#include "ListTestHelpers.h"
#include "ui/lists/KU_SelectionText.h"

#include "engine/KU_Utilities.h"

#include <gtest/gtest.h>

namespace {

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

TEST(SelectionText, LinesOfRows)
{
    const uint32_t Late = PackedFileDate(EncodeDateTime(2045, 3, 4, 5, 6, 8, 0));
    ASSERT_GT(Late, uint32_t(INT32_MAX));
    struct Case
    {
        const char* Directory;
        bool Remote;
        TScanItem Item;
        QString Line;
    };
    const Case Cases[] = {
        {"/home/u", false, Row("a.txt", false, 1024, 7), "/home/u/a.txt|1024|7"},
        {"/", false, Row("a.txt", false, 5, 0), "/a.txt|5|0"},
        {"/home/u", false, Row("docs", true, -1, 99), "/home/u/docs|0|99"},
        {"/home/u", false, Row("..", true, -1, 0), "/home|0|0"},
        {"/pub/", true, Row("a b.txt", false, -1, 0), "/pub/a b.txt|-1|0"},
        {"/pub/", true, Row("docs", true, -1, 12), "/pub/docs/|0|12"},
        {"/pub/", true, Row("..", true, -1, 0), "/|0|0"},
        {"/", true, Row("..", true, -1, 0), "/|0|0"},
        {"/pub/", true, Row("late", false, 3, Late), "/pub/late|3|" + QString::number(Late)},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(SelectionLineOf(C.Directory, C.Item, C.Remote), C.Line) << C.Line.toStdString();
}

TEST(SelectionText, DragTextOfOneAndOfSeveralRows)
{
    const TScanItem Parent = Row("..", true, -1, 0);
    const TScanItem File = Row("f.bin", false, 10, 3);
    const TScanItem Sub = Row("sub", true, -1, 4);
    EXPECT_EQ(DragText("/pub/", {&File}, true), "/pub/f.bin|10|3");
    EXPECT_EQ(DragText("/pub/", {&Parent}, true), "") << "a lone .. makes no drag";
    EXPECT_EQ(DragText("/pub/", {&Sub, &File}, true), "\r\n/pub/sub/|0|4\r\n/pub/f.bin|10|3");
    EXPECT_EQ(DragText("/home/u", {&Parent, &Sub, &File}, false),
              "\r\n/home/u/sub|0|4\r\n/home/u/f.bin|10|3");
    EXPECT_EQ(DragText("/pub/", {}, true), "");
}

TEST(SelectionText, DroppedTextSplitsAtEveryLineEnd)
{
    struct Case
    {
        QString Text;
        QStringList Lines;
    };
    const Case Cases[] = {
        {"a|1|0", {"a|1|0"}},
        {"\r\na|1|0\r\nb|2|0", {"a|1|0", "b|2|0"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\n\nb", {"a", "b"}},
        {"", {}},
        {"\r\n", {}},
        {"/path with blanks/x y", {"/path with blanks/x y"}},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(SplitDroppedText(C.Text), C.Lines) << C.Text.toStdString();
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
        const TScanItem& Item;
        uint8_t Kind;
        int SizeFormat;
        bool Remote;
        QString Text;
    };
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
    EXPECT_EQ(ColumnAlignment(ckSize) & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    EXPECT_EQ(ColumnAlignment(ckDate) & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    EXPECT_EQ(ColumnCaption(ckName), "Filename");
    EXPECT_EQ(ColumnCaption(ckFlags), "Flags");
}

TEST(SelectionText, DateTexts)
{
    const TDateTime Afternoon = EncodeDateTime(2010, 6, 15, 13, 4, 0, 0);
    EXPECT_EQ(LocalDateText(Afternoon), "06/15/2010 01:04 PM");
    EXPECT_EQ(RemoteDateText(Afternoon), "06/15/2010 13:04");
    EXPECT_EQ(PackedFileDate(EncodeDate(1970, 1, 1)), 0u) << "before 1980: no date";
    EXPECT_NE(PackedFileDate(EncodeDate(2100, 1, 1)), 0u);
}

} // namespace

// The sort keys and comparers of the file lists, as tables: every column in
// both directions over rows that hold the cases that matter (the ".." row,
// folders, an unknown size, a file without a date, a file dated after 2043,
// names that differ only in case outside ASCII).
#include "ListTestHelpers.h"
#include "ui/lists/KU_SortKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

TScanItem Folder(const char* Name, uint32_t Date)
{
    TScanItem Item;
    Item.IsDir = true;
    Item.Name = QString::fromUtf8(Name);
    Item.FileDate = Date;
    return Item;
}

TScanItem File(const char* Name, int64_t Size, uint32_t Date, const char* Flags)
{
    TScanItem Item;
    Item.Name = QString::fromUtf8(Name);
    Item.Size = Size;
    Item.FileDate = Date;
    Item.Flags = QString::fromUtf8(Flags);
    return Item;
}

uint32_t Packed(int Year)
{
    return PackedFileDate(EncodeDateTime(Year, 6, 1, 12, 0, 0, 0));
}

std::vector<TScanItem> Rows()
{
    // Deliberately not in any of the orders below.
    return {
        File("zeta.txt", 10, Packed(2005), "-rwxrwxrwx"),
        Folder("beta", Packed(2001)),
        File("Ézra", 300, Packed(2045), "-rwxr-xr-x"),
        Folder("..", 0),
        File("unknown.bin", -1, Packed(2003), ""),
        Folder("Alpha", Packed(2010)),
        File("éa", 300, 0, "-rw-r--r--"),
    };
}

QStringList SortedNames(int Column, bool Descending)
{
    std::vector<TScanItem> Items = Rows();
    SortScanItems(Items, Column, Descending);
    QStringList Names;
    for (const TScanItem& Item : Items)
        Names << Item.Name;
    return Names;
}

QStringList Names(std::initializer_list<const char*> List)
{
    QStringList Result;
    for (const char* N : List)
        Result << QString::fromUtf8(N);
    return Result;
}

TEST(SortKeys, EveryColumnInBothDirections)
{
    struct Case
    {
        int Column;
        bool Descending;
        QStringList Expected;
    };
    const Case Cases[] = {
        // Folders before files; names folded as Unicode: "éa" < "ézra", and
        // both after "z" (code point order, not ASCII-only lowering).
        {ckName, false, Names({"..", "Alpha", "beta", "unknown.bin", "zeta.txt", "éa", "Ézra"})},
        {ckName, true, Names({"..", "Ézra", "éa", "zeta.txt", "unknown.bin", "beta", "Alpha"})},
        // An unknown size (-1) sorts with the folders; equal sizes by name.
        {ckSize, false, Names({"..", "Alpha", "beta", "unknown.bin", "zeta.txt", "éa", "Ézra"})},
        {ckSize, true, Names({"..", "Ézra", "éa", "zeta.txt", "unknown.bin", "beta", "Alpha"})},
        // Folders by their dates first; a file without a date (0) before the
        // dated ones; 2045 (top bit set) after 2005.
        {ckDate, false, Names({"..", "beta", "Alpha", "éa", "unknown.bin", "zeta.txt", "Ézra"})},
        {ckDate, true, Names({"..", "Ézra", "zeta.txt", "unknown.bin", "éa", "Alpha", "beta"})},
        {ckFlags, false, Names({"..", "Alpha", "beta", "unknown.bin", "éa", "Ézra", "zeta.txt"})},
        {ckFlags, true, Names({"..", "zeta.txt", "Ézra", "éa", "unknown.bin", "beta", "Alpha"})},
        // A kind without a key of its own sorts by name.
        {ckDebug, false, Names({"..", "Alpha", "beta", "unknown.bin", "zeta.txt", "éa", "Ézra"})},
        {42, true, Names({"..", "Ézra", "éa", "zeta.txt", "unknown.bin", "beta", "Alpha"})},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(SortedNames(C.Column, C.Descending), C.Expected)
            << "column " << C.Column << (C.Descending ? " descending" : " ascending");
}

TEST(SortKeys, KeysOfEachKindOfRow)
{
    const TScanItem Parent = Folder("..", 0);
    const TScanItem Sub = Folder("sub", 1234);
    const TScanItem Late = File("late", 7, Packed(2050), "r");
    for (int Column = ckName; Column <= ckFlags; ++Column)
        EXPECT_EQ(SortKey(Parent, Column), ParentSortKey) << Column;
    EXPECT_EQ(SortKey(Sub, ckName), -1);
    EXPECT_EQ(SortKey(Sub, ckSize), -1);
    EXPECT_EQ(SortKey(Sub, ckDate), std::numeric_limits<int64_t>::min() + 2 + 1234);
    EXPECT_EQ(SortKey(Sub, ckFlags), -1);
    EXPECT_EQ(SortKey(Late, ckName), 1);
    EXPECT_EQ(SortKey(Late, ckSize), 7);
    EXPECT_GT(SortKey(Late, ckDate), int64_t(INT32_MAX)) << "a date from 2044 on stays positive";
    EXPECT_EQ(SortKey(Late, ckFlags), 1 + 'r');
    // A file named ".." is a file, not the parent row.
    EXPECT_EQ(SortKey(File("..", 1, 0, ""), ckName), 1);
}

TEST(SortKeys, FlagsSortValueIsOnePlusTheLowerCasedCodes)
{
    EXPECT_EQ(FlagsSortValue(""), 1);
    EXPECT_EQ(FlagsSortValue("ab"), 1 + 'a' + 'b');
    EXPECT_EQ(FlagsSortValue("AB"), FlagsSortValue("ab"));
    EXPECT_EQ(FlagsSortValue("-rwx"), 1 + '-' + 'r' + 'w' + 'x');
}

TEST(SortKeys, TheParentRowStaysFirstAndEqualRowsKeepTheirOrder)
{
    // Rows equal without case keep the order they came in, both ways.
    std::vector<TScanItem> Items = {File("readme", 1, 0, ""), File("README", 1, 0, ""), Folder("..", 0)};
    SortScanItems(Items, ckName, false);
    EXPECT_EQ(Items[0].Name, "..");
    EXPECT_EQ(Items[1].Name, "readme");
    EXPECT_EQ(Items[2].Name, "README");
    SortScanItems(Items, ckName, true);
    EXPECT_EQ(Items[0].Name, "..");
    EXPECT_EQ(Items[1].Name, "readme");
    EXPECT_EQ(Items[2].Name, "README");
}

} // namespace

// The rules of the main window's file lists that need no widget: the layout
// the options carry (styles, columns, widths, size format, sort), the view
// style codes, the columns of a mask, widths that fit the font, find, select
// by mask, invert and the remote folder history.
#include "ui/main/KU_FolderHistory.h"
#include "ui/main/KU_ListLayout.h"
#include "ui/main/KU_ListSelect.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TScanItem Row(const QString& Name, bool Folder = false)
{
    TScanItem Item;
    Item.Name = Name;
    Item.IsDir = Folder;
    return Item;
}

// A subfolder's rows: "..", a folder, files.
const std::vector<TScanItem> SubRows = {Row("..", true), Row("Docs", true), Row("readme.TXT"),
                                        Row("Ärger.txt"), Row("notes.md")};
// The root's rows: no "..", the first row is a real entry.
const std::vector<TScanItem> RootRows = {Row("bin", true), Row("boot", true), Row("etc", true)};

} // namespace

// ---------------------------------------------------------------- layout

TEST(ListLayout, FromTheOptionsByTheRememberSwitches)
{
    struct TCase
    {
        bool Remember;
        bool UpdateLast;
        TViewStyle Style;
        int Mask;
        int LastStyleAfter; // the options' code
        int LastMaskAfter;
    };
    // Configured: code 2 (large icons), mask 3; last: code 3 (small icons), mask 5.
    const TCase Cases[] = {
        {true, true, vsSmallIcon, 5, 3, 5},  // the last ones, untouched
        {true, false, vsSmallIcon, 5, 3, 5}, //
        {false, true, vsIcon, 3, 2, 3},      // the configured ones become the last ones
        {false, false, vsIcon, 3, 3, 5},     // the configured ones, the last ones kept
    };
    for (const TCase& C : Cases) {
        TOptions O;
        O.RememberLocalListView = C.Remember;
        O.LocalListViewStyle = 2;
        O.LocalVisibleColumn = 3;
        O.LocalLastListStyle = 3;
        O.LocalLastVisibleColumn = 5;
        O.LocalSizeFormat = 0;
        const TListLayout L = ListLayoutFromOptions(O, LocalLayoutFields, LocalColumnWidths, C.UpdateLast);
        EXPECT_EQ(L.Style, C.Style) << C.Remember << C.UpdateLast;
        EXPECT_EQ(L.ColumnMask, C.Mask) << C.Remember << C.UpdateLast;
        EXPECT_EQ(O.LocalLastListStyle, C.LastStyleAfter) << C.Remember << C.UpdateLast;
        EXPECT_EQ(O.LocalLastVisibleColumn, C.LastMaskAfter) << C.Remember << C.UpdateLast;
        EXPECT_EQ(L.SizeFormat, -1) << "0 is automatic";
    }
}

TEST(ListLayout, WidthsAndSizeFormatOfEachSide)
{
    TOptions O;
    O.RemoteColumnWidth = {200, 60, 90, 70, 50, 0, 0, 0, 0, 0};
    O.RemoteSizeFormat = 2;
    O.RememberRemoteColWidth = false;
    TListLayout L = ListLayoutFromOptions(O, RemoteLayoutFields, RemoteColumnWidths, true);
    EXPECT_EQ(L.Widths, RemoteColumnWidths);
    EXPECT_EQ(L.SizeFormat, 1) << "the fixed format number + 1 is stored";
    EXPECT_EQ(L.ColumnMask, 15);
    O.RememberRemoteColWidth = true;
    L = ListLayoutFromOptions(O, RemoteLayoutFields, RemoteColumnWidths, true);
    EXPECT_EQ(L.Widths, O.RemoteColumnWidth);
    // The local fields stay untouched by the remote side.
    EXPECT_EQ(O.LocalColumnWidth, TOptions().LocalColumnWidth);
}

TEST(ListLayout, StoredAtExitOnlyWhatTheListRemembers)
{
    TListLayoutState State;
    State.Style = vsList;
    State.CheckedMask = 4;
    State.Widths = {111, 22, 133, 44, 55, 0, 0, 0, 0, 0};
    State.SortColumn = ckDate;
    State.SortDescending = true;

    TOptions Off;
    StoreListLayout(Off, RemoteLayoutFields, State);
    EXPECT_EQ(Off, TOptions()) << "nothing is remembered";

    TOptions On;
    On.RememberRemoteListView = On.RememberRemoteColWidth = On.RememberRemoteColSort = true;
    StoreListLayout(On, RemoteLayoutFields, State);
    EXPECT_EQ(On.RemoteLastListStyle, 1) << "list is code 1";
    EXPECT_EQ(On.RemoteLastVisibleColumn, 5) << "the name column always";
    EXPECT_EQ(On.RemoteColumnWidth, State.Widths);
    EXPECT_EQ(On.RemoteColumnSortIdx, ckDate);
    EXPECT_EQ(On.RemoteColumnSortOrder, 1);
    EXPECT_EQ(On.LocalLastVisibleColumn, TOptions().LocalLastVisibleColumn);
}

TEST(ListLayout, ColumnsOfAMaskInKindOrder)
{
    const TColumnWidths W = {10, 11, 12, 13, 14, 0, 0, 0, 0, 0};
    const std::vector<std::pair<int, std::vector<TColumnEntry>>> Cases = {
        {1, {{ckName, 10}}},
        {3, {{ckName, 10}, {ckSize, 11}}},
        {5, {{ckName, 10}, {ckDate, 12}}},
        {15, {{ckName, 10}, {ckSize, 11}, {ckDate, 12}, {ckFlags, 13}}},
        {128 + 8 + 1, {{ckName, 10}, {ckFlags, 13}, {ckDebug, 14}}},
        {6, {{ckSize, 11}, {ckDate, 12}}},
        {16 + 32 + 64, {}},
    };
    for (const auto& [Mask, Expected] : Cases)
        EXPECT_EQ(ColumnsOfMask(Mask, W), Expected) << Mask;
}

TEST(ListLayout, TheThreeCodesOfAViewStyle)
{
    struct TCase
    {
        TViewStyle Style;
        int OptionCode;
        int LocalTag;
        int RemoteTag;
    };
    const TCase Cases[] = {
        {vsReport, 0, 3, 7},
        {vsList, 1, 2, 6},
        {vsIcon, 2, 0, 4},
        {vsSmallIcon, 3, 1, 5},
    };
    for (const TCase& C : Cases) {
        EXPECT_EQ(IndexFromListStyle(C.Style), C.OptionCode);
        EXPECT_EQ(ListStyleFromIndex(C.OptionCode), C.Style);
        EXPECT_EQ(ViewItemTag(false, C.Style), C.LocalTag);
        EXPECT_EQ(ViewItemTag(true, C.Style), C.RemoteTag);
        EXPECT_EQ(ViewItemStyle(C.LocalTag), C.Style);
        EXPECT_EQ(ViewItemStyle(C.RemoteTag), C.Style);
        EXPECT_FALSE(ViewItemIsRemote(C.LocalTag));
        EXPECT_TRUE(ViewItemIsRemote(C.RemoteTag));
    }
}

TEST(ListLayout, DefaultWidthsGrowToFitWidthsTheUserSetStay)
{
    const TColumnWidths Defaults = LocalColumnWidths; // 150, 80, 120, 120, 120
    const auto Needed = [](uint8_t Kind) { return Kind == ckDate ? 141 : Kind == ckSize ? 60 : 0; };
    // Still the defaults: the date grows, the size (needing less) stays.
    TColumnWidths Fitted = FittedWidths(Defaults, Defaults, Needed);
    EXPECT_EQ(Fitted[ckDate], 141);
    EXPECT_EQ(Fitted[ckSize], 80);
    EXPECT_EQ(Fitted[ckName], 150);
    // A narrower and a wider date the user chose are kept.
    for (const int Chosen : {90, 200}) {
        TColumnWidths User = Defaults;
        User[ckDate] = Chosen;
        EXPECT_EQ(FittedWidths(User, Defaults, Needed)[ckDate], Chosen);
    }
}

// ------------------------------------------------------------- selection

TEST(ListSelect, FindNextSkipsTheParentRowByIdentity)
{
    struct TCase
    {
        const std::vector<TScanItem>* Rows;
        int After;
        QString Text;
        int Expected;
    };
    const TCase Cases[] = {
        {&SubRows, TFind::NoRowYet, "read", 2}, // a name that begins with the text
        {&SubRows, TFind::NoRowYet, ".", 2},    // ".." is never a hit
        {&SubRows, 2, ".", 3},                  // the next one after the last hit
        {&SubRows, 4, ".", -1},                 // past the last row
        {&SubRows, TFind::NoRowYet, "TXT", 2},  // without case
        {&SubRows, TFind::NoRowYet, "ärg", 3},  // Unicode lower case
        {&SubRows, TFind::NoRowYet, "DOCS", 1},
        {&SubRows, TFind::NoRowYet, "zzz", -1},
        {&RootRows, TFind::NoRowYet, "b", 0}, // the root's first row is a real entry
        {&RootRows, 0, "b", 1},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(FindNextRow(*C.Rows, C.After, C.Text), C.Expected)
            << C.Text.toStdString() << " " << C.After;
}

TEST(ListSelect, FindRestartsInAnotherFolder)
{
    TFind Find;
    Find.EnterFolder("/a");
    Find.Row = 3;
    Find.EnterFolder("/a");
    EXPECT_EQ(Find.Row, 3);
    Find.EnterFolder("/b");
    EXPECT_EQ(Find.Row, TFind::NoRowYet);
    EXPECT_EQ(Find.Folder, "/b");
}

TEST(ListSelect, MaskMatchesFromTheFirstCharacterWithoutCase)
{
    const std::vector<std::pair<QString, std::vector<bool>>> Cases = {
        {"*.txt", {false, false, true, true, false}},
        {"R*", {false, false, true, false, false}},
        {"*", {false, true, true, true, true}}, // never ".."
        {".*", {false, false, false, false, false}},
        {"n", {false, false, false, false, true}}, // the rest of the name is free
        {"ä*", {false, false, false, true, false}},
        {"{docs;notes}", {false, true, false, false, true}},
        {"x", {false, false, false, false, false}},
    };
    for (const auto& [Mask, Expected] : Cases)
        EXPECT_EQ(RowsMatchingMask(SubRows, Mask), Expected) << Mask.toStdString();
    EXPECT_EQ(RowsMatchingMask(RootRows, "b*"), std::vector<bool>({true, true, false}))
        << "the root's first row is matched like any other";
    EXPECT_EQ(NoMaskMatchText("x*"), "No items matching \"x*\" found!");
}

TEST(ListSelect, InvertFlipsEveryRowButTheParentRow)
{
    EXPECT_EQ(InvertedSelection(SubRows, {true, true, false, false, true}),
              std::vector<bool>({true, false, true, true, false}))
        << "a selected \"..\" stays selected";
    EXPECT_EQ(InvertedSelection(SubRows, {}), std::vector<bool>({false, true, true, true, true}));
    EXPECT_EQ(InvertedSelection(RootRows, {false, true, false}), std::vector<bool>({true, false, true}));
}

// --------------------------------------------------------------- history

TEST(FolderHistory, MostRecentFirstEachFolderOnce)
{
    QStringList Items;
    for (const char* Folder : {"/", "/a/", "/a/b/", "/a/", "/", "/c/"})
        Items = WithFolderFirst(Items, Folder);
    EXPECT_EQ(Items, QStringList({"/c/", "/", "/a/", "/a/b/"}));
    EXPECT_EQ(WithFolderFirst(Items, "/c/"), Items);
    EXPECT_EQ(WithFolderFirst(Items, "/A/").first(), "/A/") << "remote folders keep their case";
}

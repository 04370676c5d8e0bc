// The main window's file lists offscreen, through the real window, without a
// server: the list layout from the options and back (the three codes of a
// view style), column items on the columns actually shown, date columns wide
// enough for a whole date, sorting by the clicked column's kind, the local
// folder tree, find and find next, select by mask and invert (also in "/",
// where the first row is a real entry), the Delete key only in a list, the
// double click's edit respecting the edit command, and listing errors.
#include "ListGuiHelpers.h"
#include "ListTestHelpers.h"
#include "mainwindow_harness.h"

#include "controls/uDrvComboBox.h"
#include "support/TestFiles.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/main/KU_LocalFolderModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTreeView>

using kxtest::MainWindowEnv;
using namespace kxlist;

namespace {

// Fixture that builds a small folder tree in a temporary directory and opens the real window on
// it. A test calls Open, which stores the options first, then finds widgets through the accessors
// below by object name, triggers the menu actions or sends keys and clicks, and waits until the
// list shows the folder expected. The window reads Root from disk, so row counts and row numbers
// in the tests follow from the files made in SetUp.
class MainListsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.SetUp();
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path();
        // Just "alps" and "beach" are rows of Root; "inner" and "deep" give the tree test branches
        // to open and close. A folder or file added directly in Root changes the 7 rows Open waits
        // for.
        for (const char* Folder : {"alps", "alps/inner", "alps/inner/deep", "beach"})
            ASSERT_TRUE(QDir(Root).mkpath(Folder));
        // Same size and same date for the four files, so a test that sorts can add one file that
        // differs and know where it lands. The "Ö" tests a name outside ASCII.
        for (const char* File : {"alpha.txt", "alphabet.md", "beta.txt", "Ölfass.txt"})
            ASSERT_TRUE(MakeFile(Root + "/" + File, 100, EncodeDateTime(2021, 12, 28, 22, 58, 0, 0)));
        ASSERT_TRUE(MakeFile(Root + "/beach/shell.txt", 5));
    }
    // Runs before the members are destroyed, so the temporary directory still exists while the
    // environment shuts down.
    void TearDown() override { Env.TearDown(); }

    // Opens the window in Root with the options changed by Change.
    TfrmMain& Open(const std::function<void(TOptions&)>& Change = nullptr)
    {
        // The options must be stored before the window is created below, as it takes them from
        // there. DefaultFolder is set first, so Change has the last word.
        MainWindowEnv::StoreOptions([&](TOptions& O) {
            O.DefaultFolder = Root.toStdString();
            if (Change)
                Change(O);
        });
        TfrmMain& W = Env.Open();
        W.resize(1000, 700);
        W.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&W));
        // 7 rows are "..", the two folders and the four files. The checks here are EXPECT because
        // gtest's ASSERT macros need a function returning void; a failed wait is recorded and the
        // test goes on.
        EXPECT_TRUE(WaitFor([&] { return Local().RowsFolder() == Root && Local().RowCount() == 7; }))
            << Local().RowsFolder().toStdString();
        return W;
    }

    // Valid from Open until Env.CloseAndDestroy. The accessors below look their widget up again at
    // each call, so after a second Open they give the new window's widgets, while pointers a test
    // kept from the first window are dead.
    TfrmMain& W() const { return *Env.Window; }
    TFileListView& Local() const { return *W().findChild<TFileListView*>("LocalList"); }
    TVirtualFileListView& Remote() const { return *W().findChild<TVirtualFileListView*>("RemoteList"); }
    // Gives null when no action has this object name, so a misspelt name ends in a crash at the
    // caller's dereference, not in a failed check.
    QAction* Item(const char* Name) const { return W().findChild<QAction*>(Name); }
    QTreeView* Tree() const { return W().findChild<QTreeView*>("LocalTree"); }
    TLocalFolderModel* TreeModel() const { return static_cast<TLocalFolderModel*>(Tree()->model()); }

    // Row numbers change with sorting and with the folder, so tests ask by name. Gives the first
    // match, or -1 when no row has the name.
    int RowNamed(const TCustomFileListView& List, const QString& Name) const
    {
        for (int I = 0; I < List.RowCount(); ++I)
            if (List.Row(I).Name == Name)
                return I;
        return -1;
    }

    // Names come in the order of SelectedRows(), and the tests compare the lists with their order,
    // so a different order fails like a different selection.
    QStringList SelectedNames(const TCustomFileListView& List) const
    {
        QStringList Names;
        for (const int Row : List.SelectedRows())
            Names << List.Row(Row).Name;
        return Names;
    }

    // Waits for the local list to show Folder, read anew.
    bool ShowsLocal(const QString& Folder)
    {
        // Both conditions are needed: the rows must belong to Folder and the status label must
        // have caught up, since the tests read other widgets right after this returns.
        return WaitFor([&] {
            return Local().RowsFolder() == Folder && W().findChild<QLabel*>("pLocalStatus")->text() == Folder;
        });
    }

    // Side is "Local" or "Remote" and becomes part of the action name, as in "mnLocalDetails".
    // Returning all the checked styles, not the first, lets a test see that the previous style's
    // item was unchecked.
    QStringList ViewItemsChecked(const char* Side) const
    {
        QStringList Checked;
        for (const char* Style : {"LargeIcons", "SmallIcons", "List", "Details"})
            if (Item(qPrintable(QString("mn%1%2").arg(Side, Style)))->isChecked())
                Checked << Style;
        return Checked;
    }

    MainWindowEnv Env;
    QTemporaryDir Tmp;
    QString Root;
};

} // namespace

// ------------------------------------------------------------------ layout

TEST_F(MainListsTest, TheListLayoutComesFromTheOptionsAndGoesBackAtExit)
{
    // The column masks add 1 for name, 2 for size, 4 for date and 8 for flags: 5 is name and date,
    // 9 is name and flags. The local side is remembered, so its "Last" values apply; the remote
    // side is not, so RemoteLastListStyle 2 must lose against the configured style 1.
    Open([](TOptions& O) {
        O.RememberLocalListView = true; // last: small icons (code 3), name and date
        O.LocalLastListStyle = 3;
        O.LocalLastVisibleColumn = 5;
        O.RememberRemoteListView = false; // configured: list (code 1), name and flags
        O.RemoteListViewStyle = 1;
        O.RemoteVisibleColumn = 9;
        O.RemoteLastListStyle = 2;
        O.RemoteSizeFormat = 3;
    });
    EXPECT_EQ(Local().ViewStyle(), vsSmallIcon);
    EXPECT_EQ(ViewItemsChecked("Local"), QStringList({"SmallIcons"}));
    EXPECT_EQ(Local().ShownColumnMask(), 5);
    EXPECT_FALSE(Item("mnLocalSize")->isChecked());
    EXPECT_TRUE(Item("mnLocalDate")->isChecked());
    EXPECT_EQ(Remote().ViewStyle(), vsList);
    EXPECT_EQ(ViewItemsChecked("Remote"), QStringList({"List"}));
    EXPECT_EQ(Remote().ShownColumnMask(), 9);
    EXPECT_TRUE(Item("mnRemoteFlags")->isChecked());
    EXPECT_FALSE(Item("mnRemoteDate")->isChecked());
    // The option's value 3 arrives in the list as 2: the two count from different starts.
    EXPECT_EQ(Remote().SizeFormat(), 2);
    // Not remembered: the configured style and columns became the last ones.
    EXPECT_EQ(Options.RemoteLastListStyle, 1);
    EXPECT_EQ(Options.RemoteLastVisibleColumn, 9);
    Env.Grab("lists-small-icons-and-list");

    // The menu items carry the style plus 4 on the remote side.
    Item("mnLocalDetails")->trigger();
    EXPECT_EQ(Local().ViewStyle(), vsReport);
    EXPECT_EQ(ViewItemsChecked("Local"), QStringList({"Details"}));
    EXPECT_EQ(Options.LocalLastListStyle, 0);
    Item("mnRemoteLargeIcons")->trigger();
    EXPECT_EQ(Remote().ViewStyle(), vsIcon);
    EXPECT_EQ(ViewItemsChecked("Remote"), QStringList({"LargeIcons"}));
    EXPECT_EQ(Options.RemoteLastListStyle, 2);
    // Adds the size bit to the mask shown, 5 + 2 = 7, which is the value expected in the stored
    // options further down.
    Item("mnLocalSize")->trigger();

    Env.CloseAndDestroy();
    // Start from defaults and load again, so the checks see what closing the window wrote and not
    // what the running program still had in memory.
    TSettings S = DefaultSettings;
    LoadSettings(S);
    EXPECT_EQ(S.LocalViewMode, vsReport) << "the settings keep the style itself";
    EXPECT_EQ(S.RemoteViewMode, vsIcon);
    TOptions O = DefaultOptions;
    LoadOptions(O);
    EXPECT_EQ(O.LocalLastListStyle, 0);
    EXPECT_EQ(O.LocalLastVisibleColumn, 7);
    EXPECT_EQ(O.RemoteLastListStyle, 2);
    EXPECT_EQ(O.RemoteLastVisibleColumn, 9);
    EXPECT_EQ(O.LocalFolder, Root.toStdString()) << "the folder shown is kept";
}

TEST_F(MainListsTest, ConfiguredColumnsWidthsAndSortAreKeptWhenRemembered)
{
    Open([](TOptions& O) {
        O.LocalVisibleColumn = 3;
        O.RememberLocalColWidth = true;
        // Indexed by column kind, not by position on screen: 210 belongs to ckName and 95 to
        // ckSize. The entries of hidden columns are kept in the same array.
        O.LocalColumnWidth = {210, 95, 120, 120, 120, 0, 0, 0, 0, 0};
        O.RememberLocalColSort = true;
        O.LocalColumnSortIdx = ckSize;
        // Order 1 means descending.
        O.LocalColumnSortOrder = 1;
    });
    // "Filename" and "Size" only, at the stored widths, sorted by size descending.
    const std::vector<TColumnEntry> Expected = {{ckName, 210}, {ckSize, 95}};
    EXPECT_EQ(Local().ColumnTable(), Expected);
    auto* Header = Local().findChild<QTreeView*>()->header();
    EXPECT_EQ(Header->sectionSize(0), 210);
    EXPECT_EQ(Local().SortColumn(), ckSize);
    EXPECT_TRUE(Local().SortDescending());

    // Section 1 is the size column under mask 3, so the new width 77 must come back under ckSize.
    // The click lands 20 pixels inside the first section, clear of the border where a press would
    // begin a resize.
    Header->resizeSection(1, 77);
    QTest::mouseClick(Header->viewport(), Qt::LeftButton, {}, QPoint(Header->sectionPosition(0) + 20, 5));
    ASSERT_TRUE(WaitFor([&] { return Local().SortColumn() == ckName; }));
    Env.CloseAndDestroy();
    TOptions O = DefaultOptions;
    LoadOptions(O);
    EXPECT_EQ(O.LocalColumnWidth[ckSize], 77);
    EXPECT_EQ(O.LocalColumnWidth[ckName], 210);
    EXPECT_EQ(O.LocalColumnSortIdx, ckName);
    EXPECT_EQ(O.LocalColumnSortOrder, 1) << "a new sort column keeps the direction";
}

TEST_F(MainListsTest, ColumnItemsToggleTheColumnsShownAndKeepTheirWidths)
{
    Open([](TOptions& O) { O.LocalVisibleColumn = 7; });
    auto* Header = Local().findChild<QTreeView*>()->header();
    EXPECT_EQ(Local().ShownColumnMask(), 7);
    // The options dialog shows fewer columns without making them the last ones.
    Options.LocalVisibleColumn = 3;
    W().ApplyOptions();
    EXPECT_EQ(Local().ShownColumnMask(), 3);
    EXPECT_FALSE(Item("mnLocalDate")->isChecked());
    EXPECT_EQ(Options.LocalLastVisibleColumn, 7);
    // Marking "Date" shows it, whatever the last mask said.
    Header->resizeSection(1, 66);
    // The toggle works on the mask shown: 3 + 4 = 7. Toggling the last mask, 7, would take the
    // date bit away and leave 3.
    Item("mnLocalDate")->trigger();
    EXPECT_EQ(Local().ShownColumnMask(), 7);
    EXPECT_TRUE(Item("mnLocalDate")->isChecked());
    EXPECT_EQ(Options.LocalLastVisibleColumn, 7);
    EXPECT_EQ(Header->sectionSize(1), 66) << "the size column keeps its width";
    Header->resizeSection(2, 170);
    // Clearing "Size" and marking it again: the date keeps its width, the size gets its own back.
    Item("mnLocalSize")->trigger();
    EXPECT_EQ(Local().ShownColumnMask(), 5);
    EXPECT_EQ(Header->sectionSize(1), 170);
    Item("mnLocalSize")->trigger();
    EXPECT_EQ(Local().ShownColumnMask(), 7);
    EXPECT_EQ(Header->sectionSize(1), 66);
    EXPECT_EQ(Header->sectionSize(2), 170);
    EXPECT_TRUE(Item("mnLocalSize")->isChecked());
}

TEST_F(MainListsTest, TheDateColumnShowsAWholeDateUnlessTheUserMadeItNarrower)
{
    Open([](TOptions& O) { O.LocalVisibleColumn = 7; });
    auto* View = Local().findChild<QTreeView*>();
    // The row is looked up by name; column 2 is the date, because mask 7 shows name, size and date
    // in this order.
    const int Alpha = RowNamed(Local(), "alpha.txt");
    const QString Date = Local().Model().index(Alpha, 2).data().toString();
    EXPECT_EQ(Date, LocaleDateText(QDateTime(QDate(2021, 12, 28), QTime(22, 58))));
    // What the view needs for the text: the width its delegate asks for.
    const int Needed = static_cast<QAbstractItemView*>(View)->sizeHintForColumn(2);
    EXPECT_GE(View->header()->sectionSize(2), Needed);
    EXPECT_GE(View->header()->sectionSize(2), 120);
    Env.Grab("lists-date-column");

    Env.CloseAndDestroy();
    // A second window on the same folder. The stored width of 90 is below the 120 demanded above,
    // so it survives only if a remembered width is taken as it is.
    Open([](TOptions& O) {
        O.LocalVisibleColumn = 7;
        O.RememberLocalColWidth = true;
        O.LocalColumnWidth[ckDate] = 90;
    });
    EXPECT_EQ(Local().findChild<QTreeView*>()->header()->sectionSize(2), 90);
}

TEST_F(MainListsTest, AHeaderClickSortsByTheKindOfTheColumnNotItsPosition)
{
    // Under mask 5, section 1 is the date; with all columns shown the same position would be the
    // size. The SortColumn() check below tells the two apart.
    Open([](TOptions& O) { O.LocalVisibleColumn = 5; }); // name and date: the date stands second
    auto* Header = Local().findChild<QTreeView*>()->header();
    // sectionViewportPosition allows for horizontal scrolling, and 10 pixels in from the left edge
    // stays within the section.
    const auto Click = [&](int Section) {
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                          QPoint(Header->sectionViewportPosition(Section) + 10, Header->height() / 2));
    };
    // Made after Open, which waits for exactly 7 rows, hence the refresh and the wait for 8. Its
    // date in 2001 makes it older than the four files from 2021.
    ASSERT_TRUE(MakeFile(Root + "/zzz-old.txt", 1, EncodeDateTime(2001, 1, 1, 0, 0, 0, 0)));
    Local().Refresh();
    ASSERT_TRUE(WaitFor([&] { return Local().RowCount() == 8; }));
    Click(1);
    // Ascending, rows 0 to 2 are "..", alps and beach, so the oldest file is row 3.
    ASSERT_TRUE(WaitFor([&] {
        return Local().SortColumn() == ckDate && Local().Row(3).Name == "zzz-old.txt";
    })) << "folders first, then the oldest file";
    EXPECT_FALSE(Local().SortDescending());
    Click(1);
    // Descending turns the groups round but leaves ".." on top: the four files from 2021 take rows
    // 1 to 4, zzz-old.txt row 5 and the folders rows 6 and 7.
    ASSERT_TRUE(WaitFor([&] { return Local().SortDescending() && Local().Row(5).Name == "zzz-old.txt"; }))
        << "\"..\", the files newest first, then the folders";
    EXPECT_EQ(Local().Row(0).Name, "..");
    EXPECT_TRUE(Local().IsFolder(7));
    Click(0);
    // Descending by name puts "Ölfass.txt" ahead of "zzz-old.txt", so "Ö" counts as later than
    // "z". A language-aware comparison that files "Ö" beside "O" would put zzz-old.txt here.
    ASSERT_TRUE(WaitFor([&] {
        return Local().SortColumn() == ckName && Local().Row(1).Name == "Ölfass.txt";
    })) << "a new column keeps the direction";
}

// --------------------------------------------------------------- the tree

TEST_F(MainListsTest, TheLocalTreeFollowsTheListAndClosesTheBranchLeft)
{
    Open();
    EXPECT_EQ(TreeModel()->filePath(Tree()->currentIndex()), Root);
    // Shown, also once the folders above it have been read.
    const QModelIndex Top = TreeModel()->index("/");
    // The tree fills in the background, and folders inserted above the current one can push it out
    // of view. The count leaves out hidden folders, which the model may hold, so the wait accepts
    // more rows than counted.
    const int TopFolders = int(QDir("/").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
    ASSERT_TRUE(WaitFor([&] { return TreeModel()->rowCount(Top) >= TopFolders; }));
    // Gives the view time to scroll after the last rows arrived; the check below wants the centre
    // of the current row inside the visible area.
    QTest::qWait(200);
    EXPECT_TRUE(Tree()->viewport()->rect().contains(Tree()->visualRect(Tree()->currentIndex()).center()));
    // A double click in the list: the tree, the drive picker and the status follow.
    DoubleClickRow(Local(), RowNamed(Local(), "alps"));
    ASSERT_TRUE(ShowsLocal(Root + "/alps"));
    EXPECT_EQ(TreeModel()->filePath(Tree()->currentIndex()), Root + "/alps");
    const QString Volume = W().findChild<TDrvComboBox*>("DriveBox")->Path();
    // The trailing slash keeps a volume from matching a folder whose name merely starts the same
    // way: "/data" must not hold "/database".
    EXPECT_TRUE(Volume == "/" || (Root + "/").startsWith(WithTrailingSlash(Volume)))
        << "the picker shows the volume that holds the folder: " << Volume.toStdString();
    EXPECT_EQ(Local().SelectedRows(), std::vector<int>({0})) << "the first row is selected";

    // Choosing in the tree: going deeper keeps the branch open, leaving the
    // folder chosen last closes it with all it holds.
    const QModelIndex Alps = TreeModel()->index(Root + "/alps");
    const QModelIndex Inner = TreeModel()->index(Root + "/alps/inner");
    const QModelIndex Deep = TreeModel()->index(Root + "/alps/inner/deep");
    // Each choice waits for the list before the next one, since which branch closes depends on the
    // folder chosen before it.
    Tree()->setCurrentIndex(Inner);
    ASSERT_TRUE(ShowsLocal(Root + "/alps/inner"));
    Tree()->setCurrentIndex(Deep);
    ASSERT_TRUE(ShowsLocal(Root + "/alps/inner/deep"));
    EXPECT_TRUE(Tree()->isExpanded(Alps));
    EXPECT_TRUE(Tree()->isExpanded(Inner));
    EXPECT_TRUE(Tree()->isExpanded(Deep));
    // The folder left is "deep", so that one closes. "inner" lies above it and stays open.
    Tree()->setCurrentIndex(Alps);
    ASSERT_TRUE(ShowsLocal(Root + "/alps"));
    EXPECT_FALSE(Tree()->isExpanded(Deep)) << "left: the folder chosen last";
    EXPECT_TRUE(Tree()->isExpanded(Inner));
    // Now the folder left is "alps", so "inner" closes with it although it was not chosen last.
    // Root holds both the old and the new folder and stays expanded.
    Tree()->setCurrentIndex(TreeModel()->index(Root + "/beach"));
    ASSERT_TRUE(ShowsLocal(Root + "/beach"));
    EXPECT_FALSE(Tree()->isExpanded(Alps));
    EXPECT_FALSE(Tree()->isExpanded(Inner)) << "with all it holds";
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->index(Root)));
    EXPECT_TRUE(Tree()->isExpanded(TreeModel()->index(Root + "/beach")));
    // The file system's root stays open.
    Tree()->collapse(Top);
    EXPECT_TRUE(Tree()->isExpanded(Top));
    // The drive picker changes the list.
    W().findChild<TDrvComboBox*>("DriveBox")->OnChange(nullptr);
    EXPECT_EQ(Local().GetDirectory(), W().findChild<TDrvComboBox*>("DriveBox")->Path());
}

// ------------------------------------------------- find, mask and invert

TEST_F(MainListsTest, FindAndFindNextAcrossAFolderChange)
{
    Open();
    // Rows: "..", alps, beach, alpha.txt, alphabet.md, beta.txt, Ölfass.txt.
    Env.Prompt->AnswerInput(true, "ALP");
    Item("mnFind")->trigger();
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    EXPECT_EQ(Env.Prompt->Calls()[0].Caption, "Find");
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Find what:");
    EXPECT_EQ(SelectedNames(Local()), QStringList({"alps"}));
    // Each find next adds its hit to the selection and moves the current row there: alps, then
    // alpha.txt, then alphabet.md.
    Item("mnFindNext")->trigger();
    Item("mnFindNext")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList({"alps", "alpha.txt", "alphabet.md"}));
    EXPECT_EQ(Local().Model().index(RowNamed(Local(), "alphabet.md"), 0),
              Local().CurrentView()->currentIndex());
    // Past the last hit: the message, again and again.
    Env.Prompt->AnswerMessageBox(IDOK);
    Env.Prompt->AnswerMessageBox(IDOK);
    Item("mnFindNext")->trigger();
    Item("mnFindNext")->trigger();
    ASSERT_EQ(Env.Prompt->Calls().size(), 3u);
    EXPECT_EQ(Env.Prompt->Calls()[2].Text, "Search not found!");
    EXPECT_EQ(Env.Prompt->Calls()[2].Caption, "Information");

    // Another folder: the search starts from the top, the old selection goes.
    DoubleClickRow(Local(), RowNamed(Local(), "alps"));
    ASSERT_TRUE(ShowsLocal(Root + "/alps"));
    // Selects the ".." row, so the empty selection checked below shows that find next dropped it
    // even though it found nothing. The search text "ALP" outlives the change of folder.
    Local().SetSelection({true});
    Env.Prompt->AnswerMessageBox(IDOK);
    Item("mnFindNext")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList()) << "nothing here holds \"alp\"";
    Env.Prompt->AnswerInput(true, "nn");
    Item("mnFind")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList({"inner"}));
    // The text offered is the last one searched for.
    EXPECT_EQ(Env.Prompt->Calls().back().Value, "ALP");
    // Cancelled: nothing changes.
    Env.Prompt->AnswerInput(false);
    Item("mnFind")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList({"inner"}));
}

TEST_F(MainListsTest, SelectByMaskAndInvertKeepTheParentRowOut)
{
    Open();
    // Selects ".." and alps. Neither matches the mask, so both must be gone afterwards: a mask
    // replaces the selection and does not add to it.
    Local().SetSelection({true, true});
    Env.Prompt->AnswerInput(true, "*.TXT");
    Item("mnMaskSelect")->trigger();
    EXPECT_EQ(Env.Prompt->Calls().back().Caption, "Mask Select");
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Enter select mask:");
    EXPECT_EQ(Env.Prompt->Calls().back().Value, "");
    EXPECT_EQ(SelectedNames(Local()), QStringList({"alpha.txt", "beta.txt", "Ölfass.txt"}));
    EXPECT_TRUE(Local().CurrentView()->hasFocus());

    // Four of the seven rows were unselected, "..", alps, beach and alphabet.md; the inversion
    // takes the last three and skips the parent row.
    Item("mnInvertSelect")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList({"alps", "beach", "alphabet.md"}));

    // No match: the message with the mask in double quotes; nothing stays selected.
    Env.Prompt->AnswerInput(true, "q*");
    Env.Prompt->AnswerMessageBox(IDOK);
    Item("mnMaskSelect")->trigger();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "No items matching \"q*\" found!");
    EXPECT_EQ(SelectedNames(Local()), QStringList());
    // An empty mask and a cancel change nothing.
    Local().SetSelection({false, true});
    Env.Prompt->AnswerInput(true, "");
    Item("mnMaskSelect")->trigger();
    Env.Prompt->AnswerInput(false);
    Item("mnMaskSelect")->trigger();
    EXPECT_EQ(SelectedNames(Local()), QStringList({"alps"}));
}

TEST_F(MainListsTest, InTheRootTheFirstRowIsMatchedAndInverted)
{
    Open();
    Local().SetDirectory("/");
    ASSERT_TRUE(ShowsLocal("/"));
    ASSERT_GT(Local().RowCount(), 1);
    ASSERT_FALSE(Local().IsParentRow(0)) << "\"/\" has no \"..\" row";
    // What "/" holds differs between machines, so the name of the first row itself serves as mask
    // and as search text. More than one row is required above, so that inverting leaves something
    // selected.
    const QString First = Local().Row(0).Name;
    Env.Prompt->AnswerInput(true, First.toStdString());
    Item("mnMaskSelect")->trigger();
    EXPECT_TRUE(Local().IsSelected(0));
    Item("mnInvertSelect")->trigger();
    EXPECT_FALSE(Local().IsSelected(0));
    // No row is left out here, unlike in a folder with "..": all rows but the first are selected.
    EXPECT_EQ(Local().SelectedCount(), Local().RowCount() - 1);
    Env.Prompt->AnswerInput(true, First.toStdString());
    Item("mnFind")->trigger();
    EXPECT_TRUE(Local().IsSelected(0)) << "found in the first row";
}

// -------------------------------------------------------------------- keys

TEST_F(MainListsTest, DeleteIsACommandOnlyInTheList)
{
    TfrmMain& Win = Open();
    int Deleted = 0;
    bool Allowed = true;
    // A counter stands as the command's handler, and the update handler reports Allowed, so the
    // test can enable or disable the command between key presses.
    Win.ActionList1->SetExecute(Win.acLocalDelete, [&] { ++Deleted; });
    Win.ActionList1->SetUpdate(Win.acLocalDelete, [&] { return Allowed; });
    Local().setFocus();
    QTest::keyClick(Local().CurrentView(), Qt::Key_Delete);
    EXPECT_EQ(Deleted, 1);
    QTest::keyClick(Local().CurrentView(), Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Deleted, 2) << "modifiers are not looked at";
    Allowed = false;
    QTest::keyClick(Local().CurrentView(), Qt::Key_Delete);
    EXPECT_EQ(Deleted, 2) << "a disabled command does nothing";
    // In the icon styles too.
    Allowed = true;
    // The new style can bring another view widget, so CurrentView() is asked again for the key
    // press.
    Item("mnLocalSmallIcons")->trigger();
    QTest::keyClick(Local().CurrentView(), Qt::Key_Delete);
    EXPECT_EQ(Deleted, 3);

    // Typed in a line edit, Delete edits the text.
    auto* Address = Win.findChild<QLineEdit*>("eQCAddress");
    Address->setText("host.example");
    Address->setFocus();
    // With the cursor at 0, Delete removes the "h" in front of the rest, and the counter must stay
    // at 3.
    Address->setCursorPosition(0);
    QTest::keyClick(Address, Qt::Key_Delete);
    EXPECT_EQ(Address->text(), "ost.example");
    EXPECT_EQ(Deleted, 3);
}

TEST_F(MainListsTest, FunctionAndMenuKeysReachTheirCommands)
{
    TfrmMain& Win = Open();
    // Qt delivers shortcuts to the active window, so the test waits for activation before sending
    // keys.
    Win.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Win));
    int Refreshed = 0;
    Win.ActionList1->SetExecute(Win.acRefresh, [&] { ++Refreshed; });
    // Qt ignores the shortcut of a disabled action, so the enabled states are brought up to date
    // before F5 is sent.
    Win.ActionList1->UpdateActions();
    Local().setFocus();
    QTest::keyClick(Local().CurrentView(), Qt::Key_F5);
    EXPECT_EQ(Refreshed, 1);
    Env.Prompt->AnswerInput(true, "beta");
    QTest::keyClick(Local().CurrentView(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(SelectedNames(Local()), QStringList({"beta.txt"}));
    QTest::keyClick(Local().CurrentView(), Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(Local().IsSelected(RowNamed(Local(), "beta.txt")));
    EXPECT_TRUE(Local().IsSelected(RowNamed(Local(), "alps")));
    // Keys move through the rows, Enter opens a folder.
    Local().SetSelection({});
    // From "..", one step down reaches alps, which Return then opens.
    Local().SetCurrentRow(0);
    QTest::keyClick(Local().CurrentView(), Qt::Key_Down);
    QTest::keyClick(Local().CurrentView(), Qt::Key_Return);
    ASSERT_TRUE(ShowsLocal(Root + "/alps"));
    Env.Grab("lists-keyboard");
}

// ------------------------------------------------------------ double click

TEST_F(MainListsTest, ADoubleClickEditsOnlyWhileTheEditCommandIsEnabled)
{
    TfrmMain& Win = Open([](TOptions& O) { O.LocalDblClickAction = 2; });
    std::vector<QStringList> Edited;
    bool Editing = false;
    Win.ActionList1->SetExecute(Win.acLocalEdit, [&] { Edited.push_back(SelectedNames(Local())); });
    // Requires exactly one selected row, like a command that edits a single file; Editing plays
    // the part of an edit still running.
    Win.ActionList1->SetUpdate(Win.acLocalEdit, [&] { return !Editing && Local().SelectedCount() == 1; });
    // A shift double click: the rows from alphabet.md to beta.txt are selected when it comes.
    Local().SetSelection({false, false, false, false, true});
    Local().SetCurrentRow(RowNamed(Local(), "alphabet.md"));
    DoubleClickRow(Local(), RowNamed(Local(), "beta.txt"), Qt::ShiftModifier);
    ASSERT_EQ(Edited.size(), 1u);
    EXPECT_EQ(Edited[0], QStringList({"beta.txt"})) << "the row double-clicked alone";
    Editing = true;
    DoubleClickRow(Local(), RowNamed(Local(), "alpha.txt"));
    EXPECT_EQ(Edited.size(), 1u) << "a second edit waits for the first";
    // A transfer double click needs a session; with none nothing starts.
    Options.LocalDblClickAction = 1;
    int Roads = 0;
    Win.OnListRoad = [&](TfrmMain::TListRoad, const TWorkList&, int) { ++Roads; };
    DoubleClickRow(Local(), RowNamed(Local(), "alpha.txt"));
    Options.LocalDblClickAction = 0;
    DoubleClickRow(Local(), RowNamed(Local(), "alpha.txt"));
    EXPECT_EQ(Roads, 0);
    EXPECT_EQ(Edited.size(), 1u);
}

// ---------------------------------------------------------- listing errors

TEST_F(MainListsTest, UnreadableListingLinesAreLoggedAsErrorReplies)
{
    MainWindowEnv::StoreOptions(
        [](TOptions& O) { O.LogFolder = QDir::currentPath().toStdString() + "/Logs"; });
    Open();
    // Five lines, of which the second cannot be parsed, the third names "." and the fourth is a
    // total. Just the second may produce an error; the "." entry is passed over without one.
    const QByteArray Listing = UnixLine("good", 1) + "this is no listing line\r\n" +
                               "-rw-r--r-- 1 o g 5 Jan 15  2020 .\r\n" + "total 12\r\n" + UnixLine("fine", 2);
    Remote().SetListing("/pub/", Listing);
    ASSERT_TRUE(WaitFor([&] { return Remote().RowCount() == 3; }));
    std::vector<std::string> Errors;
    for (const kxtest::TPaneLine& L : Env.PaneLines())
        if (L.Text.find("LIST Error") != std::string::npos)
            Errors.push_back(L.Text);
    EXPECT_EQ(Errors, std::vector<std::string>({"<\t LIST Error: this is no listing line"}))
        << "the \"total\" line of a listing is no error";
    // Writes out what the log still buffers, as the file is read from disk next.
    W().SessionLog.Flush();
    const std::string Log = kxtest::ReadFileBytes(W().SessionLog.FileName());
    EXPECT_NE(Log.find("LIST Error: this is no listing line\r\n"), std::string::npos);
    EXPECT_EQ(Log.find("total 12"), std::string::npos);
}

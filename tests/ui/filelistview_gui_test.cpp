// The local and remote file lists through their real widgets, offscreen:
// rows and navigation, sorting by header clicks, view styles, columns, the
// drag threshold and drag text, remote icons without files, listing errors,
// superseded requests, the cache hand-over, and lists destroyed while they fill.
#include "ListGuiHelpers.h"
#include "ListTestHelpers.h"
#include "ui/lists/KU_FileListView.h"

#include <QApplication>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace kxlist;

namespace {

// Names come back in row order with ".." included, so a single comparison checks which rows exist
// and how they are sorted.
QStringList NamesOf(const TCustomFileListView& List)
{
    QStringList Names;
    for (const TScanItem& Item : List.Rows())
        Names << Item.Name;
    return Names;
}

// The match is exact and case-sensitive, and the result is -1 when no row has the name. Rows move
// with each sort or new folder, so tests look the index up again instead of keeping it.
int RowNamed(const TCustomFileListView& List, const QString& Name)
{
    for (int I = 0; I < List.RowCount(); ++I)
        if (List.Row(I).Name == Name)
            return I;
    return -1;
}

// Counts the scan-done events of a list.
struct TScanDone
{
    // Only grows; a test remembers in its own Seen how many scans it has accounted for.
    int Count = 0;
    // The handler keeps a pointer to this object, so the counter must stay where it is for as long
    // as the list can raise the event.
    void Hook(TCustomFileListView& List)
    {
        List.OnScanDone = [this](TObject*) { ++Count; };
    }
    // Comparing counts instead of waiting for the event itself means a scan that finished before
    // this call is still noticed. Seen then takes the current count, so several scans finishing
    // during one wait are used up together: with Seen 1 and Count going to 3, the call returns
    // true and leaves Seen at 3.
    bool WaitForMore(int& Seen)
    {
        const bool Came = WaitFor([&] { return Count > Seen; });
        Seen = Count;
        return Came;
    }
};

// ---------------------------------------------------------------- local

class LocalListTest : public ::testing::Test
{
protected:
    // The two files are chosen so that orders differ: by name a.txt precedes B.txt, by date B.txt
    // (2019) precedes a.txt (2020). The capital B shows that names sort without regard to case,
    // since a plain character comparison would put it before the small a.
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path();
        ASSERT_TRUE(QDir(Root).mkdir("sub"));
        ASSERT_TRUE(MakeFile(Root + "/a.txt", 10, EncodeDateTime(2020, 1, 1, 10, 0, 0, 0)));
        ASSERT_TRUE(MakeFile(Root + "/B.txt", 2000, EncodeDateTime(2019, 1, 1, 10, 0, 0, 0)));
        // Hooked before any folder is set, so the first scan is counted too.
        Done.Hook(List);
        List.OnFolderChange = [this](TObject* Sender, const QString& Folder) {
            EXPECT_EQ(Sender, &List);
            Folders << Folder;
        };
        List.resize(500, 300);
        List.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&List));
    }
    // SetDirectory returns before the rows are there; they may be examined only after the
    // scan-done event awaited here.
    void Show(const QString& Folder)
    {
        List.SetDirectory(Folder);
        ASSERT_TRUE(Done.WaitForMore(Seen));
    }

    // Declared before the list because members are destroyed in reverse order: the list is gone
    // before its folder is deleted.
    QTemporaryDir Tmp;
    QString Root;
    TFileListView List;
    TScanDone Done;
    int Seen = 0;
    QStringList Folders;
};

TEST_F(LocalListTest, ShowsAFolderAndNavigatesByDoubleClick)
{
    Show(Root + "/");
    EXPECT_EQ(List.GetDirectory(), Root) << "local folders are kept without a trailing /";
    EXPECT_EQ(Folders, QStringList({Root}));
    // ".." comes first, then folders, then files.
    EXPECT_EQ(NamesOf(List), QStringList({"..", "sub", "a.txt", "B.txt"}));
    EXPECT_EQ(List.RowPath(RowNamed(List, "a.txt")), Root + "/a.txt");
    // Column 1 is the size. Comparing with the formatter's own result, in format -1 which the list
    // uses until told otherwise, keeps the test independent of how sizes are worded.
    EXPECT_EQ(List.Model().data(List.Model().index(RowNamed(List, "B.txt"), 1), Qt::DisplayRole).toString(),
              QString::fromStdString(FormatFileSize(-1, 2000)));
    // The ".." row shows a single space as its size, not an empty text or a number.
    EXPECT_EQ(List.Model().data(List.Model().index(0, 1), Qt::DisplayRole).toString(), " ");

    // -1 is no row index, so the check below also fails if the handler was not called.
    int Activated = -1;
    List.OnItemActivate = [&](TObject*, int Index) { Activated = Index; };
    QWidget* Viewport = List.CurrentView()->viewport();
    DoubleClick(Viewport, Qt::LeftButton, {}, RowCentre(List, RowNamed(List, "a.txt")));
    EXPECT_EQ(Activated, RowNamed(List, "a.txt")) << "a file row is handed to the owner";

    // A folder row is different: the list goes there itself, which makes a new scan to wait for.
    DoubleClick(Viewport, Qt::LeftButton, {}, RowCentre(List, RowNamed(List, "sub")));
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(List.GetDirectory(), Root + "/sub");
    EXPECT_EQ(NamesOf(List), QStringList({".."}));

    // In the empty folder ".." is the one row, at index 0. It is made both selected and current
    // before the key is sent.
    List.SetSelected(0, true);
    List.SetCurrentRow(0);
    QTest::keyClick(List.CurrentView(), Qt::Key_Return);
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(List.GetDirectory(), Root) << "Enter on .. goes up";
    EXPECT_EQ(Folders, QStringList({Root, Root + "/sub", Root}));
}

TEST_F(LocalListTest, TwoQuickFolderChangesShowOnlyTheSecond)
{
    ASSERT_TRUE(QDir(Root).mkdir("many"));
    // 2000 files give the first scan enough work that the second request is likely to overtake it.
    for (int I = 0; I < 2000; ++I)
        ASSERT_TRUE(MakeFile(Root + QString("/many/m%1").arg(I), 0));
    List.SetDirectory(Root + "/many");
    List.SetDirectory(Root + "/sub");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    // Runs the event loop a while longer, so that a late result of the first folder would have the
    // chance to arrive and raise the count to 2.
    QTest::qWait(300);
    EXPECT_EQ(Done.Count, 1);
    EXPECT_EQ(NamesOf(List), QStringList({".."}));
    EXPECT_EQ(List.RowsFolder(), Root + "/sub");
}

TEST_F(LocalListTest, TheRootHasNoParentRow)
{
    // This reads the real root of the machine, so the test claims nothing about its contents
    // beyond there being at least one row, which the next check needs.
    Show("/");
    ASSERT_GT(List.RowCount(), 0);
    EXPECT_FALSE(List.IsParentRow(0));
    EXPECT_EQ(RowNamed(List, ".."), -1);
}

TEST_F(LocalListTest, HeaderClicksPassTheColumnKindAndTheOwnerSorts)
{
    // The owner's rule: the kind clicked becomes the sort column; clicking the
    // sorted column flips the direction.
    QList<int> Clicked;
    List.OnColumnClick = [&](TObject*, uint8_t Kind) {
        Clicked << Kind;
        if (Kind == List.SortColumn())
            List.SetSortDescending(!List.SortDescending());
        else
            List.SetSortColumn(Kind);
    };
    // Leaving out the size column makes position and kind differ. A list that passed on the
    // position would report 1, which is the kind of the size column, and the check on Clicked
    // would fail. The column table is filled first; CreateColumns then builds the header from it.
    List.ClearColumns();
    List.AddColumn(ckName, 150);
    List.AddColumn(ckDate, 150); // the size column is hidden
    List.CreateColumns();
    Show(Root);
    auto* Header = static_cast<QTreeView*>(List.CurrentView())->header();
    // The click lands 10 pixels inside the section and at half its height, clear of the border
    // where a press would start resizing the column. Sorting ends with a scan-done event like a
    // folder change, so the rows are compared only after the wait.
    const auto ClickSection = [&](int Section) {
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                          QPoint(Header->sectionViewportPosition(Section) + 10, Header->height() / 2));
        ASSERT_TRUE(Done.WaitForMore(Seen));
    };
    ClickSection(1);
    EXPECT_EQ(Clicked, QList<int>({ckDate})) << "the date column at position 1 has kind 2";
    // Ascending by date: the 2019 file before the 2020 one, with the folder still ahead of both.
    EXPECT_EQ(NamesOf(List), QStringList({"..", "sub", "B.txt", "a.txt"}));
    ClickSection(1);
    EXPECT_TRUE(List.SortDescending());
    // Descending turns the whole list round, so the folder moves behind the files; only ".." keeps
    // its place at the top.
    EXPECT_EQ(NamesOf(List), QStringList({"..", "a.txt", "B.txt", "sub"}));
    EXPECT_EQ(Header->sortIndicatorSection(), 1);
    EXPECT_EQ(Header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickSection(0);
    EXPECT_EQ(List.SortColumn(), ckName);
    EXPECT_TRUE(List.SortDescending()) << "a new sort column keeps the direction";
    EXPECT_EQ(NamesOf(List), QStringList({"..", "B.txt", "a.txt", "sub"}));
}

TEST_F(LocalListTest, ViewStylesKeepTheSelectionAndTheOrder)
{
    Show(Root);
    // With the rows "..", "sub", "a.txt", "B.txt" this selects 1 and 3. The gap between them would
    // expose a selection that was shifted or widened by a change of view.
    List.SetSelected(RowNamed(List, "sub"), true);
    List.SetSelected(RowNamed(List, "B.txt"), true);
    const std::vector<int> Selected = List.SelectedRows();
    const QStringList Order = NamesOf(List);
    // vsReport stands between two list-like styles, so the switch from the tree to the icon view
    // and back is covered both ways. The round ends on vsList, which the cast to QListView below
    // depends on.
    for (const TViewStyle Style : {vsIcon, vsSmallIcon, vsList, vsReport, vsList}) {
        List.SetViewStyle(Style);
        EXPECT_EQ(List.ViewStyle(), Style);
        EXPECT_EQ(List.SelectedRows(), Selected) << Style;
        EXPECT_EQ(NamesOf(List), Order);
        EXPECT_EQ(qobject_cast<QTreeView*>(List.CurrentView()) != nullptr, Style == vsReport);
        EXPECT_TRUE(List.CurrentView()->isVisible());
    }
    auto* Icons = qobject_cast<QListView*>(List.CurrentView());
    ASSERT_NE(Icons, nullptr);
    EXPECT_EQ(Icons->flow(), QListView::TopToBottom);
    // The Icons pointer taken under vsList stays in use here: both styles are shown by the same
    // QListView, set up anew for each.
    List.SetViewStyle(vsIcon);
    EXPECT_EQ(Icons->iconSize(), QSize(32, 32));
    // Large icons stand on a grid, row after row from left to right.
    ASSERT_TRUE(WaitFor([&] { return Icons->visualRect(List.Model().index(1, 0)).isValid(); }));
    // Left-to-right flow means that the second cell has the same top as the first and starts
    // exactly one grid width further right. This needs a window wide enough for two cells, hence
    // the 500 pixels given in SetUp.
    const QRect First = Icons->visualRect(List.Model().index(0, 0));
    const QRect Second = Icons->visualRect(List.Model().index(1, 0));
    EXPECT_EQ(Second.top(), First.top());
    EXPECT_EQ(Second.left() - First.left(), Icons->gridSize().width());
    EXPECT_EQ(First.size(), Icons->gridSize()) << "each icon fills its cell";
    EXPECT_GE(First.height(), Icons->iconSize().height() + Icons->fontMetrics().height())
        << "the name under its icon";
}

TEST_F(LocalListTest, ColumnTableWidthsAndMask)
{
    // Each shown column sets the bit numbered by its kind: name 0 gives 1, size 1 gives 2, date 2
    // gives 4.
    EXPECT_EQ(List.ShownColumnMask(), 1 | 2 | 4);
    Show(Root);
    auto* Header = static_cast<QTreeView*>(List.CurrentView())->header();
    EXPECT_EQ(Header->sectionSize(1), LocalColumnWidths[ckSize]);
    Header->resizeSection(1, 77);
    // The widths are stored by kind, not by position, so the array must reach up to the highest
    // kind shown. The 77 set on the header is read back, which shows that the user's resizing is
    // reported and not the width from the table.
    std::array<int32_t, 10> Widths{};
    EXPECT_EQ(List.GetColumnWidths(Widths), 0);
    EXPECT_EQ(Widths[ckName], LocalColumnWidths[ckName]);
    EXPECT_EQ(Widths[ckSize], 77);
    EXPECT_EQ(Widths[ckDate], LocalColumnWidths[ckDate]);
    // Two entries hold kinds 0 and 1, while the date column has kind 2.
    std::array<int32_t, 2> Small{};
    EXPECT_EQ(List.GetColumnWidths(Small), -1) << "the date column's kind lies outside";

    // Kinds 0, 2 and 7 give the mask 1 + 4 + 128, and the debug column ends up at position 2.
    List.ClearColumns();
    for (const uint8_t Kind : {ckName, ckDate, ckDebug})
        List.AddColumn(Kind, 60);
    List.CreateColumns();
    EXPECT_EQ(List.ShownColumnMask(), 1 | 4 | 128);
    EXPECT_EQ(Header->count(), 3);
    EXPECT_EQ(List.Model().headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Debug");
    // Three columns are there already, so eight more attempts go past the limit of ten and the
    // checked call is certain to find the table full.
    for (int I = 0; I < 8; ++I)
        List.AddColumn(ckDebug, 1);
    EXPECT_EQ(List.AddColumn(ckDebug, 1), -1) << "ten columns at most";

    List.SetSizeFormat(0);
    EXPECT_EQ(List.SizeFormat(), 0);
}

TEST_F(LocalListTest, ADragNeedsTenPixelsAcrossOrDownAndCarriesTheSelectedRows)
{
    // The drag kind is what gives the list a drag source; without one DragSource() returns null,
    // as a later test shows.
    List.SetDragKind(lkText);
    Show(Root);
    QWidget* Viewport = List.CurrentView()->viewport();
    const int ARow = RowNamed(List, "a.txt");
    const QPoint Start = RowCentre(List, ARow);
    TDropTextSource* Source = List.DragSource();
    ASSERT_NE(Source, nullptr);
    // Decodes what the list last put into its drag source. Cleared rows decode to an empty work
    // list, which stands for "no drag started".
    const auto Dragged = [&] {
        TWorkList Rows;
        DecodeRows(Source->Rows, Rows);
        return Rows;
    };
    // One complete gesture: press, a single move by Offset, release. Rows is cleared first so that
    // the result of an earlier drag cannot pass for this one. Buttons and Modifiers apply to the
    // move alone; the press is a plain left click each time.
    const auto Try = [&](QPoint Offset, Qt::MouseButtons Buttons = Qt::LeftButton,
                         Qt::KeyboardModifiers Modifiers = Qt::NoModifier) {
        Source->Rows.clear();
        SendMouse(Viewport, QEvent::MouseButtonPress, Start, Qt::LeftButton, Qt::LeftButton);
        SendMouse(Viewport, QEvent::MouseMove, Start + Offset, Qt::NoButton, Buttons, Modifiers);
        SendMouse(Viewport, QEvent::MouseButtonRelease, Start + Offset, Qt::LeftButton, Qt::NoButton);
        return Dragged();
    };
    // The expected row is built with the same helper the list's rows are compared against, so the
    // two checks below pin its path and size to known values first.
    const TWorkList Line = {WorkItemOf(Root, List.Row(ARow), false)};
    ASSERT_EQ(Line[0].Path, (Root + "/a.txt").toStdString());
    ASSERT_EQ(Line[0].Size, 10);
    EXPECT_EQ(Try(QPoint(9, 0)), TWorkList());
    EXPECT_EQ(Try(QPoint(0, -9)), TWorkList());
    // The distance is measured on each axis by itself. Added together, 9 and 9 make 18, and the
    // straight line is about 12.7 pixels; either measure would pass ten and start a drag here.
    EXPECT_EQ(Try(QPoint(9, 9)), TWorkList()) << "9 across and 9 down is not enough";
    EXPECT_EQ(Try(QPoint(10, 0)), Line);
    EXPECT_EQ(Source->Text, Root + "/a.txt") << "other programs get the path as text";
    EXPECT_EQ(Try(QPoint(0, -10)), Line);
    // The sign of the movement does not matter, and one axis past the threshold is enough.
    EXPECT_EQ(Try(QPoint(-12, 3)), Line);
    EXPECT_EQ(Try(QPoint(10, 0), Qt::LeftButton, Qt::ControlModifier), TWorkList()) << "no modifier keys";
    EXPECT_EQ(Try(QPoint(10, 0), Qt::LeftButton | Qt::RightButton), TWorkList()) << "exactly one button";
    EXPECT_EQ(Source->RowsOrigin, roLocal);
    EXPECT_FALSE(List.Dragging());
    EXPECT_EQ(List.DropTarget()->Dragtypes, dtCopy) << "the list takes drops again after its own drag";

    // Several rows: in list order, ".." skipped.
    List.ClearSelection();
    for (const char* Name : {"..", "sub", "B.txt"})
        List.SetSelected(RowNamed(List, Name), true);
    // The press goes to a row that is already selected. A press that reduced the selection to this
    // row at once would leave nothing but "sub" to drag.
    const QPoint SubCentre = RowCentre(List, RowNamed(List, "sub"));
    SendMouse(Viewport, QEvent::MouseButtonPress, SubCentre, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(List.SelectedCount(), 3) << "pressing a selected row keeps the others selected";
    SendMouse(Viewport, QEvent::MouseMove, SubCentre + QPoint(0, 10), Qt::NoButton, Qt::LeftButton);
    const TWorkList Several = {WorkItemOf(Root, List.Row(RowNamed(List, "sub")), false),
                               WorkItemOf(Root, List.Row(RowNamed(List, "B.txt")), false)};
    EXPECT_EQ(Dragged(), Several);
    EXPECT_EQ(Several[0].Path, (Root + "/sub").toStdString());

    // The other styles drag the same way.
    for (const TViewStyle Style : {vsList, vsIcon, vsSmallIcon}) {
        List.SetViewStyle(Style);
        QTest::qWait(50); // the icon view lays its items out
        // Fetched anew for each style, because the icon view is a different widget from the tree
        // whose viewport was taken above.
        QWidget* Icons = List.CurrentView()->viewport();
        // Row positions depend on the layout, so the centre is worked out after the wait.
        const QPoint At = RowCentre(List, RowNamed(List, "sub"));
        Source->Rows.clear();
        SendMouse(Icons, QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(List.SelectedCount(), 3) << Style;
        SendMouse(Icons, QEvent::MouseMove, At + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(Dragged(), Several) << Style;
    }
    // The Viewport used below belongs to the tree, which is the current view in the report style
    // only.
    List.SetViewStyle(vsReport);

    // Only ".." selected: no drag.
    List.ClearSelection();
    List.SetSelected(0, true);
    Source->Rows.clear();
    SendMouse(Viewport, QEvent::MouseButtonPress, RowCentre(List, 0), Qt::LeftButton, Qt::LeftButton);
    // 20 pixels is well past the threshold, so if nothing is dragged it is because ".." is left
    // out and no row remains.
    SendMouse(Viewport, QEvent::MouseMove, RowCentre(List, 0) + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(Dragged(), TWorkList());
}

TEST_F(LocalListTest, WithoutADragKindNoDragStarts)
{
    Show(Root);
    EXPECT_EQ(List.DragSource(), nullptr);
    QWidget* Viewport = List.CurrentView()->viewport();
    const QPoint Start = RowCentre(List, RowNamed(List, "a.txt"));
    SendMouse(Viewport, QEvent::MouseButtonPress, Start, Qt::LeftButton, Qt::LeftButton);
    // 30 pixels would start a drag in a list that has a drag kind. There is no source to look into
    // here, so the list's own state is checked instead.
    SendMouse(Viewport, QEvent::MouseMove, Start + QPoint(30, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(List.Dragging());
}

TEST_F(LocalListTest, SelectedRowsCanBeRemovedWithoutARescan)
{
    Show(Root);
    // Rows 2 and 1 are selected, and removing one moves the rows below it up. If "sub" went first
    // and the old index 2 were then removed, "B.txt" would disappear in place of "a.txt".
    List.SetSelected(RowNamed(List, "a.txt"), true);
    List.SetSelected(RowNamed(List, "sub"), true);
    List.RemoveSelectedRows();
    EXPECT_EQ(NamesOf(List), QStringList({"..", "B.txt"}));
    EXPECT_EQ(List.SelectedCount(), 0);
    // No further scan has finished, so the two remaining rows were left by the removal itself.
    EXPECT_EQ(Done.Count, Seen);
}

// --------------------------------------------------------------- remote

class RemoteListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Done.Hook(List);
        List.resize(500, 300);
        List.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&List));
    }
    // The listing is handed over as the raw text a server would send. SetListing returns before it
    // has become rows, hence the wait.
    void ShowListing(const QString& Folder, const QByteArray& Listing)
    {
        List.SetListing(Folder, Listing);
        ASSERT_TRUE(Done.WaitForMore(Seen));
    }

    // The clock given to the list, in milliseconds, while cache timeouts are set in seconds. Tests
    // let listings age by adding to it instead of waiting. It stands before List so that it has
    // its value before the list is constructed with a function reading it.
    int64_t Now = 1'000'000;
    TVirtualFileListView List{nullptr, [this] { return Now; }};
    TScanDone Done;
    int Seen = 0;
};

TEST_F(RemoteListTest, ShowsAListingAndHandsFolderChangesToTheOwner)
{
    QStringList Errors;
    List.OnListingError = [&](TObject* Sender, const QString& Line) {
        EXPECT_EQ(Sender, &List);
        EXPECT_EQ(Done.Count, Seen) << "errors come before the scan is done";
        Errors << Line;
    };
    // Five lines, of which two become rows. The "total" line and the "." entry are dropped
    // silently, "garbage" is reported, and ".." is added by the list, as the listing has none.
    const QByteArray Listing = "total 3\r\n" + UnixLine("docs", 4096, true) + UnixLine("z.tar.gz", 1234) +
                               "garbage\r\n" + UnixLine(".", 4096, true);
    ShowListing("/pub", Listing);
    // Remote folders are kept with a trailing slash, the opposite of local ones, so "/pub" becomes
    // "/pub/".
    EXPECT_EQ(List.GetDirectory(), "/pub/");
    EXPECT_EQ(NamesOf(List), QStringList({"..", "docs", "z.tar.gz"}));
    EXPECT_EQ(Errors, QStringList({"garbage"})) << "the \"total\" line of a listing is no error";
    const int Docs = RowNamed(List, "docs");
    EXPECT_EQ(List.Model().data(List.Model().index(Docs, 1), Qt::DisplayRole).toString(), " ");
    EXPECT_EQ(List.Model().data(List.Model().index(Docs, 3), Qt::DisplayRole).toString(), "drwxr-xr-x");
    EXPECT_EQ(List.GetItemInfo(RowNamed(List, "z.tar.gz")).Size, 1234);
    // An index beyond the rows gives an empty item, not a failure.
    EXPECT_EQ(List.GetItemInfo(99).Name, "");
    EXPECT_EQ(List.GetItemInfo(99).Size, 0);

    QStringList Asked;
    // Set after the first listing, so Asked holds nothing but the folders requested by the double
    // clicks. Both clicks start from /pub/, since the list does not move by itself: "docs" asks
    // for /pub/docs/ and ".." for /.
    List.OnFolderChange = [&](TObject*, const QString& Folder) { Asked << Folder; };
    QWidget* Viewport = List.CurrentView()->viewport();
    DoubleClick(Viewport, Qt::LeftButton, {}, RowCentre(List, Docs));
    DoubleClick(Viewport, Qt::LeftButton, {}, RowCentre(List, 0));
    EXPECT_EQ(Asked, QStringList({"/pub/docs/", "/"}));
    EXPECT_EQ(List.GetDirectory(), "/pub/") << "the owner decides where to go";

    ShowListing("/", UnixLine("x", 1));
    DoubleClick(Viewport, Qt::LeftButton, {}, RowCentre(List, 0));
    EXPECT_EQ(Asked.last(), "/") << "the root's .. leads to the root";
}

TEST_F(RemoteListTest, RemoteRowsCreateNoFileAnywhere)
{
    // The folder above the working directory is watched, so a file created in a neighbouring
    // folder is noticed as well.
    const QString TestRoot = QDir(QDir::currentPath() + "/..").canonicalPath();
    const QStringList Before = TreeOf(TestRoot);
    ASSERT_FALSE(Before.isEmpty());
    QByteArray Listing;
    // The names cover different ways to choose an icon: common extensions, a double one, a leading
    // dot and none at all.
    for (const char* Name : {"report.pdf", "photo.jpg", "notes.txt", "archive.tar.gz", "script.sh",
                             ".profile", "noextension", "page.html", "data.json", "movie.mkv"})
        Listing += UnixLine(Name, 100);
    // The row is named "link"; the arrow and the target are cut off the name.
    Listing += "lrwxrwxrwx   1 owner group 7 Jan 15  2020 link -> notes.txt\r\n";
    ShowListing("/home/user/", Listing);
    for (const TViewStyle Style : {vsReport, vsIcon, vsSmallIcon, vsList}) {
        List.SetViewStyle(Style);
        List.grab(); // draws every row, so every icon is looked up
    }
    for (int Row = 0; Row < List.RowCount(); ++Row)
        EXPECT_GE(List.Row(Row).ImageIndex, 0) << List.Row(Row).Name.toStdString();
    EXPECT_EQ(List.Row(RowNamed(List, "link")).ImageIndex, List.Icons().LinkIconIndex());
    EXPECT_EQ(List.Row(0).ImageIndex, List.Icons().FolderIconIndex());
    EXPECT_EQ(TreeOf(TestRoot), Before);
}

TEST_F(RemoteListTest, TwoQuickListingsShowOnlyTheSecond)
{
    // Nothing runs the event loop between the two calls, so the first listing is still in progress
    // when the second replaces it.
    List.SetListing("/big/", ManyFilesListing(20000));
    List.SetListing("/small/", UnixLine("one", 1));
    ASSERT_TRUE(Done.WaitForMore(Seen));
    QTest::qWait(300);
    EXPECT_EQ(Done.Count, 1);
    EXPECT_EQ(NamesOf(List), QStringList({"..", "one"}));
    EXPECT_EQ(List.RowsFolder(), "/small/");
}

TEST_F(RemoteListTest, ALargeListingFillsInSlicesAndANewListingAbandonsTheFill)
{
    int FirstRowsSeen = 0;
    QObject::connect(&List.Model(), &QAbstractItemModel::rowsInserted, &List,
                     [&] { FirstRowsSeen = std::max(FirstRowsSeen, List.RowCount()); });
    List.SetListing("/big/", ManyFilesListing(50000));
    // Returns as soon as some rows are in, which leaves the fill unfinished.
    ASSERT_TRUE(WaitFor([&] { return List.RowCount() > 0; }));
    // 50001 is the full count: 50000 files and "..".
    EXPECT_LT(List.RowCount(), 50001) << "the first rows show before the last are added";
    List.SetListing("/small/", UnixLine("one", 1));
    ASSERT_TRUE(Done.WaitForMore(Seen));
    QTest::qWait(200);
    EXPECT_EQ(Done.Count, 1) << "the abandoned fill raises no scan-done";
    EXPECT_EQ(NamesOf(List), QStringList({"..", "one"}));
}

TEST_F(RemoteListTest, SortingAndSizeFormatOfRemoteRows)
{
    // The last line lacks the size field, yet it must still be accepted as a row.
    ShowListing("/", UnixLine("big", 5000) + UnixLine("small", 10) + UnixLine("dir", 4096, true) +
                         "-rw-r--r--   1 owner group  Jan 15  2020 nosize\r\n");
    List.SetSortColumn(ckSize);
    ASSERT_TRUE(Done.WaitForMore(Seen));
    // Only the ends are pinned down: ".." stays first and the largest file comes last. The order
    // of the rows between them is left open.
    QStringList Names = NamesOf(List);
    EXPECT_EQ(Names.first(), "..");
    EXPECT_EQ(Names.last(), "big");
    List.SetSortDescending(true);
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(NamesOf(List).mid(0, 2), QStringList({"..", "big"}));
    // No wait follows: the model gives the new text at once, without another scan. Row 1 is "big"
    // after the descending sort.
    List.SetSizeFormat(1);
    EXPECT_EQ(List.Model().data(List.Model().index(1, 1), Qt::DisplayRole).toString(),
              QString::fromStdString(FormatFileSize(1, 5000)));
}

TEST_F(RemoteListTest, ACachedFolderIsShownWithoutAskingAndAStaleOneAsksTheOwner)
{
    int Asked = 0;
    QHash<QString, QByteArray> Served;
    // Leaving Listing empty tells the list that the owner has none for this folder. Served starts
    // empty, so the first request gets no answer.
    List.OnGetListing = [&](TObject* Sender, const QString& Folder, std::optional<QByteArray>& Listing) {
        EXPECT_EQ(Sender, &List);
        ++Asked;
        if (Served.contains(Folder))
            Listing = Served[Folder];
    };
    List.SetCacheEnabled(true);
    List.SetCacheTimeout(30);
    // Showing a listing also puts it into the cache, here with the clock at 1'000'000 for both
    // folders.
    ShowListing("/a/", UnixLine("in-a", 1));
    ShowListing("/b/", UnixLine("in-b", 1));
    // The cache treats "/a" and "/a/" as the same folder.
    EXPECT_TRUE(List.IsCached("/a"));
    List.SetDirectory("/a");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(Asked, 0);
    EXPECT_EQ(NamesOf(List), QStringList({"..", "in-a"}));

    // 31 seconds have passed against a timeout of 30, so both entries are stale.
    Now += 31'000;
    EXPECT_FALSE(List.IsCached("/b/"));
    List.SetDirectory("/b/");
    // Checked without a wait, because the owner is asked within the SetDirectory call.
    EXPECT_EQ(Asked, 1);
    QTest::qWait(200);
    EXPECT_EQ(List.GetDirectory(), "/a/") << "no listing of /b/: the list stays as it was";
    EXPECT_EQ(NamesOf(List), QStringList({"..", "in-a"}));

    // Now the owner has an answer, which is shown and also renews the cache entry, as the last
    // check confirms.
    Served["/b/"] = UnixLine("new-b", 1);
    List.SetDirectory("/b/");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(NamesOf(List), QStringList({"..", "new-b"}));
    EXPECT_TRUE(List.IsCached("/b/"));
}

// A new order needs no new listing: a folder whose cached listing has gone
// stale, with no fresh one to be had, sorts by a header click as any other,
// and its header's arrow tells the order the rows are in.
TEST_F(RemoteListTest, AStaleCachedFolderSortsByItsHeaderWithoutANewListing)
{
    int Asked = 0;
    List.OnGetListing = [&](TObject*, const QString&, std::optional<QByteArray>&) { ++Asked; };
    List.OnColumnClick = [&](TObject*, uint8_t Kind) {
        if (Kind == List.SortColumn())
            List.SetSortDescending(!List.SortDescending());
        else
            List.SetSortColumn(Kind);
    };
    List.SetCacheEnabled(true);
    List.SetCacheTimeout(30);
    // Names and sizes run in opposite directions, so each sort gives a different order: by name
    // descending c, b, a, and by size descending a (900), b (50), c (1).
    ShowListing("/a/", UnixLine("b-mid", 50) + UnixLine("a-big", 900) + UnixLine("c-small", 1));
    Now += 31'000;
    ASSERT_FALSE(List.IsCached("/a/"));
    auto* Header = static_cast<QTreeView*>(List.CurrentView())->header();
    const auto ClickSection = [&](int Section) {
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                          QPoint(Header->sectionViewportPosition(Section) + 10, Header->height() / 2));
        ASSERT_TRUE(Done.WaitForMore(Seen));
    };
    // Name is already the sort column, so this click flips the direction. The click on the size
    // column then keeps it descending.
    ClickSection(0);
    EXPECT_EQ(NamesOf(List), QStringList({"..", "c-small", "b-mid", "a-big"}));
    EXPECT_EQ(Header->sortIndicatorOrder(), Qt::DescendingOrder);
    ClickSection(1);
    EXPECT_EQ(NamesOf(List), QStringList({"..", "a-big", "b-mid", "c-small"})) << "by size, descending";
    EXPECT_EQ(Header->sortIndicatorSection(), 1);
    EXPECT_EQ(Asked, 0) << "sorting asks for no listing";
    EXPECT_EQ(List.GetDirectory(), "/a/");
}

TEST_F(RemoteListTest, AListingOfAnotherFolderIsNeverCachedAsThisOne)
{
    // The owner's handler hands out the session's last listing only for the
    // folder it was listed for.
    TListingSnapshot Session;
    List.OnGetListing = [&](TObject*, const QString& Folder, std::optional<QByteArray>& Listing) {
        Listing = Session.ListingFor(Folder);
    };
    List.SetCacheEnabled(true);
    List.SetCacheTimeout(60);
    TStringStream A(UnixLine("in-a", 1).toStdString());
    Session.Take("/a/", A);
    ShowListing("/a/", UnixLine("in-a", 1));
    // From here on the session holds /b/'s listing and has nothing to offer for /a/.
    TStringStream B(UnixLine("in-b", 1).toStdString());
    Session.Take("/b/", B);
    ShowListing("/b/", UnixLine("in-b", 1));

    // Back to /a/ from the cache: the session's last listing is still /b/'s.
    List.SetDirectory("/a/");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    // One second past the timeout, so Refresh finds the entry for /a/ stale and has to turn to the
    // owner.
    Now += 61'000;
    List.Refresh();
    QTest::qWait(200);
    EXPECT_EQ(NamesOf(List), QStringList({"..", "in-a"})) << "/b/'s rows never show as /a/";
    EXPECT_FALSE(List.IsCached("/a/"));
    // Age is judged when the cache is asked, not when an entry is stored. With the longer timeout
    // the entries, 61 seconds old, count as cached again, and what is kept for /a/ can be examined
    // by going there.
    List.SetCacheTimeout(3600);
    EXPECT_TRUE(List.IsCached("/b/"));
    List.SetDirectory("/b/");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    List.SetDirectory("/a/");
    ASSERT_TRUE(Done.WaitForMore(Seen));
    EXPECT_EQ(NamesOf(List), QStringList({"..", "in-a"}))
        << "the stale /a/ entry was not refilled with /b/'s listing";
}

TEST_F(RemoteListTest, ClearDropsRowsFolderCacheAndTheScanInProgress)
{
    List.SetCacheEnabled(true);
    List.SetCacheTimeout(60);
    ShowListing("/a/", UnixLine("x", 1));
    // Left running on purpose: Clear has to stop the scan as well as empty what is shown.
    List.SetListing("/big/", ManyFilesListing(20000));
    List.Clear();
    QTest::qWait(300);
    EXPECT_EQ(List.RowCount(), 0);
    EXPECT_EQ(List.GetDirectory(), "");
    EXPECT_FALSE(List.IsCached("/a/"));
    EXPECT_EQ(Done.Count, Seen) << "the listing in progress never shows";
}

TEST(FileListLife, DestroyingAListWhileItFillsOrScans)
{
    // The rounds destroy the list at three moments: during the fill, about a millisecond after the
    // request, and directly after SetListing.
    for (int Round = 0; Round < 3; ++Round) {
        auto List = std::make_unique<TVirtualFileListView>();
        int ScanDone = 0;
        List->OnScanDone = [&](TObject*) { ++ScanDone; };
        List->show();
        List->SetListing("/big/", ManyFilesListing(60000));
        if (Round == 0)
            ASSERT_TRUE(WaitFor([&] { return List->RowCount() > 0; }))
                << "destroyed in the middle of the fill";
        else if (Round == 1)
            QTest::qWait(1); // destroyed while the thread parses or sorts
        List.reset();
        // Events still queued for the destroyed list, or a thread finishing late, get time to show
        // themselves as a crash or as a scan-done.
        QTest::qWait(300);
        EXPECT_EQ(ScanDone, 0);
    }
    QTemporaryDir Tmp;
    for (int I = 0; I < 500; ++I)
        ASSERT_TRUE(MakeFile(Tmp.path() + QString("/f%1").arg(I), 0));
    // The same for a scan of a real folder. There is nothing to compare afterwards; the test
    // passes by getting through the wait. The temporary folder outlives the list.
    auto Local = std::make_unique<TFileListView>();
    Local->SetDirectory(Tmp.path());
    Local.reset();
    QTest::qWait(300);
}

} // namespace

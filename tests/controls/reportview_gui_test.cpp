// The report view's own drawing, read back from grab(): selection colours by
// focus and HideSelection, elided and justified cell text, the tiled
// background with one origin, the column widths a model asks for and its
// sample texts, and rows tall enough for their font.
#include "controls/uReportView.h"
#include "engine/KU_QueueModel.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The four colours differ from one another, so a single pixel read from a grab tells empty paper
// from a painted selection.
const QColor Paper(250, 250, 210);
const QColor Ink(0, 0, 0);
const QColor Selection(200, 30, 30);
const QColor SelectionInk(255, 255, 255);

// The fixture puts the view and a line edit in one shown window, so the focus can move between
// them. The layout hands both widgets to Window, which deletes them; Model is declared last and so
// goes first, while the view still exists.
class ReportViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The labels also give the model its three columns, which AddRows and SetWidths count on.
        Model.setHorizontalHeaderLabels({"Local Filename", "Size", "Remote Filename"});
        auto* Layout = new QVBoxLayout(&Window);
        Layout->addWidget(View);
        Layout->addWidget(Other);
        View->setModel(&Model);
        View->SetColor(Paper);
        View->SetFontColor(Ink);
        View->SetRowSelect(true);
        View->SetHideSelection(false);
        Window.resize(420, 320);
        Window.show();
        // A failure here ends SetUp, and googletest then skips the test body.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    }

    // Text goes into the first column only, and the model owns the new items. The layout is forced
    // at once, so that visualRect and the scroll ranges are right when the caller asks for them.
    void AddRows(int Count, const QString& Text = QString())
    {
        for (int Row = 0; Row < Count; ++Row)
            Model.appendRow({new QStandardItem(Text), new QStandardItem(), new QStandardItem()});
        View->doItemsLayout();
    }
    void SetWidths(int A, int B, int C)
    {
        View->setColumnWidth(0, A);
        View->setColumnWidth(1, B);
        View->setColumnWidth(2, C);
        View->doItemsLayout();
    }
    // A widget has the focus only in the active window, so the window is activated first. A failed
    // assertion leaves just this helper; the calling test goes on.
    void FocusView(bool Focused)
    {
        Window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        if (Focused)
            View->setFocus();
        else
            Other->setFocus();
        ASSERT_EQ(View->hasFocus(), Focused);
    }
    // Changes the selection and leaves the current index where it is, so tests that need the
    // current cell elsewhere set it themselves.
    void SelectRow(int Row)
    {
        View->selectionModel()->select(Model.index(Row, 0),
                                       QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Only the viewport is grabbed, without header or scroll bars, so the points of visualRect
    // index straight into the image.
    QImage Shot() const { return View->viewport()->grab().toImage(); }
    // A point of a cell away from its text: near its right edge, mid-height.
    QPoint Quiet(int Row, int Column) const
    {
        // A cell 80 pixels wide from x = 100 has its right edge at 179, so the point lies at x =
        // 176.
        const QRect R = View->visualRect(Model.index(Row, Column));
        return QPoint(R.right() - 3, R.center().y());
    }
    QColor At(const QImage& Image, QPoint P) const { return Image.pixelColor(P); }

    QWidget Window;
    TReportView* View = new TReportView;
    // Takes the focus away from the view in FocusView(false).
    QLineEdit* Other = new QLineEdit;
    QStandardItemModel Model;
};

TEST_F(ReportViewTest, SelectionColoursFollowFocusAndHideSelection)
{
    AddRows(4);
    SetWidths(100, 80, 80);
    View->SetSelectedColor(Selection);
    View->SetSelectedFontColor(SelectionInk);
    SelectRow(1);
    // The current cell goes to row 3, away from the selected row 1 and from the rows sampled
    // below, and NoUpdate keeps the selection as it was.
    View->selectionModel()->setCurrentIndex(Model.index(3, 0), QItemSelectionModel::NoUpdate);

    FocusView(true);
    QImage Image = Shot();
    EXPECT_EQ(At(Image, Quiet(1, 0)), Selection);
    // The last column is read as well, because with row select the highlight has to cover the
    // whole row and not just the caption's cell.
    EXPECT_EQ(At(Image, Quiet(1, 2)), Selection);
    EXPECT_EQ(At(Image, Quiet(0, 1)), Paper);

    FocusView(false);
    Image = Shot();
    EXPECT_EQ(At(Image, Quiet(1, 1)), View->palette().color(QPalette::Button));
    EXPECT_EQ(At(Image, Quiet(2, 1)), Paper);

    // The view is still without focus here, which is the state in which HideSelection shows.
    View->SetHideSelection(true);
    EXPECT_EQ(At(Shot(), Quiet(1, 1)), Paper);
}

TEST_F(ReportViewTest, SystemHighlightIsTakenAtTheFirstFocusedSelectionAndKept)
{
    AddRows(2);
    SetWidths(100, 80, 80);
    SelectRow(0);
    View->selectionModel()->setCurrentIndex(Model.index(1, 0), QItemSelectionModel::NoUpdate);
    FocusView(false);
    // This grab is made for its painting alone: the view draws a selected row without focus, and
    // that must not fix the selection colours yet.
    Shot();
    EXPECT_FALSE(View->SelectedColor().isValid()) << "taken only when focused";

    FocusView(true);
    const QImage Image = Shot();
    // The Active group is named outright, so the expected colour does not depend on the state the
    // window is in at this moment.
    const QColor Highlight = View->palette().color(QPalette::Active, QPalette::Highlight);
    EXPECT_EQ(View->SelectedColor(), Highlight);
    EXPECT_EQ(View->SelectedFontColor(), View->palette().color(QPalette::Active, QPalette::HighlightedText));
    EXPECT_EQ(At(Image, Quiet(0, 2)), Highlight);
}

TEST_F(ReportViewTest, WithoutRowSelectOnlyTheCaptionIsHighlighted)
{
    AddRows(2, "ab");
    SetWidths(200, 80, 80);
    View->SetRowSelect(false);
    View->SetSelectedColor(Selection);
    SelectRow(0);
    View->selectionModel()->setCurrentIndex(Model.index(1, 0), QItemSelectionModel::NoUpdate);
    FocusView(true);
    const QImage Image = Shot();
    const QRect Cell = View->visualRect(Model.index(0, 0));
    // The highlight is expected to reach half a margin past the text. With a margin of 8 and a
    // caption 14 pixels wide, the point lies 4 + 14 + 4 = 22 pixels from the cell's left edge, far
    // from the Quiet point of a cell 200 wide.
    const int CaptionEnd = Cell.left() + View->TextMargin() / 2 +
                           View->fontMetrics().horizontalAdvance("ab") + View->TextMargin() / 2;
    EXPECT_EQ(At(Image, QPoint(CaptionEnd, Cell.center().y())), Selection);
    EXPECT_EQ(At(Image, Quiet(0, 0)), Paper);
    EXPECT_EQ(At(Image, Quiet(0, 2)), Paper);
}

TEST_F(ReportViewTest, LongTextEndsWithAnEllipsisInsideItsCell)
{
    const QString Long(40, QLatin1Char('W'));
    const int Width = 90;
    // The room the view has to leave for text: the cell's width less half the margin at the left
    // and 2 pixels. With a margin of 8 that is 90 - 4 - 2 = 84. If the view's own sum changes,
    // this one must follow.
    const int TextWidth = Width - View->TextMargin() / 2 - 2;
    const QString Elided = View->fontMetrics().elidedText(Long, Qt::ElideRight, TextWidth);
    // If the text fitted, both rows would hold the same string and the comparison below would
    // prove nothing.
    ASSERT_NE(Elided, Long);
    Model.appendRow({new QStandardItem(Long), new QStandardItem(), new QStandardItem()});
    Model.appendRow({new QStandardItem(Elided), new QStandardItem(), new QStandardItem()});
    SetWidths(Width, 80, 80);
    FocusView(false);
    const QImage Image = Shot();

    // The long text looks exactly like its elided form, and nothing of it
    // reaches the next column.
    const QRect First = View->visualRect(Model.index(0, 0));
    const QRect Second = View->visualRect(Model.index(1, 0));
    EXPECT_EQ(Image.copy(First), Image.copy(Second));
    const QRect Next = View->visualRect(Model.index(0, 1));
    const QImage NextCell = Image.copy(Next);
    // Every pixel of the neighbouring cell has to be paper. The assertion stops at the first one
    // that is not, instead of reporting hundreds.
    for (int X = 0; X < NextCell.width(); ++X)
        for (int Y = 0; Y < NextCell.height(); ++Y)
            ASSERT_EQ(NextCell.pixelColor(X, Y), Paper) << X << "," << Y;
}

TEST_F(ReportViewTest, CellsAreJustifiedAsTheirColumn)
{
    Model.setHeaderData(1, Qt::Horizontal, int(Qt::AlignRight), Qt::TextAlignmentRole);
    Model.appendRow({new QStandardItem("x"), new QStandardItem("1"), new QStandardItem("y")});
    SetWidths(100, 120, 80);
    FocusView(false);
    // The copy makes coordinates relative to the cell, so its halves are simply 0 to 59 and 60 to
    // 119 when it is 120 wide.
    const QImage Cell = Shot().copy(View->visualRect(Model.index(0, 1)));
    // Any pixel that is not paper counts as ink, so the soft edges of smoothed letters are found
    // too. From is included, To is not.
    auto InkIn = [&](int From, int To) {
        for (int X = From; X < To; ++X)
            for (int Y = 0; Y < Cell.height(); ++Y)
                if (Cell.pixelColor(X, Y) != Paper)
                    return true;
        return false;
    };
    EXPECT_FALSE(InkIn(0, Cell.width() / 2));
    EXPECT_TRUE(InkIn(Cell.width() / 2, Cell.width()));
}

// Adds a background picture to the fixture and works out which of its pixels belongs at a given
// point of the viewport.
class ReportBackgroundTest : public ReportViewTest
{
protected:
    void SetUp() override
    {
        ReportViewTest::SetUp();
        QImage Image(16, 16, QImage::Format_RGB32);
        // Each of the 256 pixels gets a colour of its own, so a shift by a single pixel shows.
        // Pixel (3, 5), for example, is (48, 80, 128).
        for (int X = 0; X < 16; ++X)
            for (int Y = 0; Y < 16; ++Y)
                Image.setPixelColor(X, Y, QColor(X * 16, Y * 16, 128));
        Pattern = Image;
        // The picture is only handed over here; each test decides whether to turn it on with
        // SetUseBackground.
        View->SetBackgroundImage(QPixmap::fromImage(Pattern));
        View->setFocusPolicy(Qt::NoFocus);
    }
    // The picture's pixel at a viewport point, tiled from the content origin.
    QColor Expected(QPoint P) const
    {
        // The scroll values are taken as pixels. With the view scrolled right by 23, the point x =
        // 5 shows picture column (5 + 23) % 16 = 12.
        const int X = (P.x() + View->horizontalScrollBar()->value()) % 16;
        const int Y = (P.y() + View->verticalScrollBar()->value()) % 16;
        return Pattern.pixelColor(X, Y);
    }
    void ExpectPicture(const QImage& Image, const QList<QPoint>& Points) const
    {
        for (const QPoint& P : Points)
            EXPECT_EQ(Image.pixelColor(P), Expected(P)) << P.x() << "," << P.y();
    }

    QImage Pattern;
};

TEST_F(ReportBackgroundTest, RowsAndTheAreaBesideThemShowOnePictureWhenScrolledDown)
{
    AddRows(100);
    SetWidths(60, 60, 60);
    View->SetUseBackground(true);
    // 37 is no multiple of 16, so a picture tiled from the viewport's corner instead of the
    // content's would be 5 pixels off and fail.
    View->verticalScrollBar()->setValue(37);
    const QImage Image = Shot();
    // A point to the right of the last column. With three columns of 60 the header is 180 long and
    // Beside is 185; the assertion makes sure that the points up to Beside + 13 are still inside
    // the image.
    const int Beside = View->header()->length() + 5;
    ASSERT_LT(Beside + 20, Image.width());
    const int Y = Image.height() / 2;
    ExpectPicture(Image,
                  {{10, Y}, {70, Y + 3}, {150, Y + 7}, {Beside, Y}, {Beside + 13, Y + 1}, {Beside, 2}});
}

TEST_F(ReportBackgroundTest, RowsAndTheAreaBelowThemShowOnePictureWhenScrolledRight)
{
    AddRows(3);
    // Columns of 900 pixels in all are wider than the window, so there is something to scroll.
    // Expected reads the bar's real value, whatever it accepted.
    SetWidths(300, 300, 300);
    View->SetUseBackground(true);
    View->horizontalScrollBar()->setValue(23);
    const QImage Image = Shot();
    const QRect LastRow = View->visualRect(Model.index(2, 1));
    // The points below the last row, down to 9 pixels under it, need empty space there.
    ASSERT_LT(LastRow.bottom() + 20, Image.height());
    ExpectPicture(Image, {{5, LastRow.center().y()},
                          {200, LastRow.center().y() + 1},
                          {5, LastRow.bottom() + 1},
                          {201, LastRow.bottom() + 9},
                          {77, Image.height() - 2}});
}

TEST_F(ReportBackgroundTest, PictureIsDrawnOnlyWhileUseBackgroundIsOn)
{
    AddRows(3);
    SetWidths(60, 60, 60);
    EXPECT_FALSE(View->HasBackground());
    const QImage Image = Shot();
    EXPECT_EQ(At(Image, Quiet(1, 1)), Paper);
    // This point lies right of the 180 pixels of columns and below the three rows, so the empty
    // area is checked as well as a cell.
    EXPECT_EQ(At(Image, QPoint(300, Image.height() - 2)), Paper);
}

// Models give widths as hints without a height; the header still shows.
TEST_F(ReportViewTest, WidthHintsOnEveryColumnKeepTheHeader)
{
    for (int Column = 0; Column < Model.columnCount(); ++Column)
        Model.setHeaderData(Column, Qt::Horizontal, QSize(60 + Column, 0), Qt::SizeHintRole);
    // The view already has Model from SetUp. Going through another model makes the second setModel
    // a real change, at which the header data set above is read. The view ends on Model before
    // this local one is destroyed.
    QStandardItemModel Other;
    View->setModel(&Other);
    View->setModel(&Model);
    QApplication::processEvents();
    EXPECT_EQ(View->columnWidth(1), 61);
    EXPECT_TRUE(View->header()->isVisible());
    EXPECT_GE(View->header()->height(), View->header()->fontMetrics().height());
}

TEST_F(ReportViewTest, ModelWidthsAndColumnLimits)
{
    Model.setHeaderData(0, Qt::Horizontal, QSize(150, 0), Qt::SizeHintRole);
    Model.setHeaderData(2, Qt::Horizontal, QSize(300, 0), Qt::SizeHintRole);
    // The bounds travel as header data under roles of their own, so the hint of 300 ends at 100
    // and a later request for 5 at 40.
    Model.setHeaderData(2, Qt::Horizontal, 40, TListModel::MinWidthRole);
    Model.setHeaderData(2, Qt::Horizontal, 100, TListModel::MaxWidthRole);
    QStandardItemModel Other;
    View->setModel(&Other);
    View->setModel(&Model);
    EXPECT_EQ(View->columnWidth(0), 150);
    EXPECT_EQ(View->columnWidth(2), 100) << "the model's own bounds hold";
    View->setColumnWidth(2, 5);
    EXPECT_EQ(View->columnWidth(2), 40);

    // Limits can also be set on the view, and then hold for widths set by hand: 500 becomes 200
    // and 10 becomes 80.
    View->SetColumnWidthLimits(0, 80, 200);
    View->setColumnWidth(0, 500);
    EXPECT_EQ(View->columnWidth(0), 200);
    View->setColumnWidth(0, 10);
    EXPECT_EQ(View->columnWidth(0), 80);
    View->SetColumnWidthLimits(1, 40, 0);
    View->setColumnWidth(1, 900);
    EXPECT_EQ(View->columnWidth(1), 900) << "no maximum";
}

// An underscore sits on the lowest pixels of a line of text: every row is
// tall enough that the grid line under it never covers one, at the small
// fonts the views are given and at larger ones.
TEST_F(ReportViewTest, AnUnderscoreShowsAboveTheGridLine)
{
    View->SetGridLines(true);
    AddRows(2, "IMG_001.jpg");
    SetWidths(200, 80, 80);
    for (const int Points : {7, 8, 9, 11, 14}) {
        SCOPED_TRACE(Points);
        QFont Font = View->font();
        Font.setPointSize(Points);
        View->setFont(Font);
        View->doItemsLayout();
        QApplication::processEvents();
        // The pass before left the text without its underscore, so each font size starts by
        // putting it back.
        Model.item(0, 0)->setText("IMG_001.jpg");
        const QImage With = Shot();
        Model.item(0, 0)->setText("IMG 001.jpg");
        const QImage Without = Shot();
        EXPECT_NE(With, Without) << "the underscore is drawn";
        // One pixel more than the font's height is needed for the grid line: a font 15 high asks
        // for a row of at least 16.
        EXPECT_GE(View->visualRect(Model.index(0, 0)).height(), View->fontMetrics().height() + 1);
    }
}

// A column with a sample text is as wide as the text and its caption need,
// and widens again when the font grows; one without keeps the model's width.
TEST_F(ReportViewTest, AColumnFitsItsSampleTextAtEveryFont)
{
    Model.setHeaderData(0, Qt::Horizontal, QSize(150, 0), Qt::SizeHintRole);
    // This hint is too narrow for the sample text, so the column passes only if the sample wins
    // over it. Column 0 has no sample and is the counterpart that must stay at 150.
    Model.setHeaderData(1, Qt::Horizontal, QSize(30, 0), Qt::SizeHintRole);
    Model.setHeaderData(1, Qt::Horizontal, "99999.99", TListModel::SampleRole);
    Model.setHeaderData(1, Qt::Horizontal, "Rate (KB/s)");
    QStandardItemModel Other;
    View->setModel(&Other);
    View->setModel(&Model);
    AddRows(1);
    Model.item(0, 1)->setText("4000.67");
    // elidedText returns its argument unchanged when it fits. A column of 70 with a margin of 8
    // leaves room for 70 - 8 - 2 = 60 pixels.
    const auto ShownWhole = [this](const QString& Text) {
        const int Room = View->columnWidth(1) - View->TextMargin() - 2;
        return View->fontMetrics().elidedText(Text, View->textElideMode(), Room) == Text;
    };
    // The model is not set again between the sizes, so the change of font alone has to widen the
    // column.
    for (const int Points : {8, 16}) {
        SCOPED_TRACE(Points);
        QFont Font = View->font();
        Font.setPointSize(Points);
        View->setFont(Font);
        EXPECT_TRUE(ShownWhole("4000.67"));
        EXPECT_TRUE(ShownWhole("99999.99"));
        EXPECT_GT(View->columnWidth(1), View->header()->fontMetrics().horizontalAdvance("Rate (KB/s)"))
            << "the caption too";
        EXPECT_EQ(View->columnWidth(0), 150);
    }
}

// A column with several sample texts fits the widest of them in the font it
// is shown in: which one that is depends on the font.
TEST_F(ReportViewTest, AColumnFitsTheWidestOfItsSampleTexts)
{
    Model.setHeaderData(0, Qt::Horizontal, QSize(150, 0), Qt::SizeHintRole);
    Model.setHeaderData(1, Qt::Horizontal, QSize(30, 0), Qt::SizeHintRole);
    Model.setHeaderData(1, Qt::Horizontal, "Status");
    const QStringList Samples = {"Done.", "Already complete, skipped.", "iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii",
                                 "WWWWWWWWWWWWWWWW"};
    // Several samples share one role value, separated by line feeds.
    Model.setHeaderData(1, Qt::Horizontal, Samples.join('\n'), TListModel::SampleRole);
    QStandardItemModel Other;
    for (const int Points : {8, 16}) {
        SCOPED_TRACE(Points);
        QFont Font = View->font();
        Font.setPointSize(Points);
        View->setFont(Font);
        // Here the model is set anew after each change of font, so the width is worked out from
        // the start at that size.
        View->setModel(&Other);
        View->setModel(&Model);
        const int Room = View->columnWidth(1) - View->TextMargin() - 2;
        int Widest = 0;
        for (const QString& Text : Samples) {
            EXPECT_EQ(View->fontMetrics().elidedText(Text, View->textElideMode(), Room), Text);
            Widest = std::max(Widest, View->fontMetrics().horizontalAdvance(Text));
        }
        // The reverse of the sum for Room: a widest text of 210 pixels and a margin of 8 call for
        // a column of exactly 220.
        EXPECT_EQ(Room, Widest) << "as wide as the widest, no wider";
    }
}

} // namespace

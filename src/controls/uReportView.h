// The owner-drawn report list: a read-only, flat, detail-style view of any
// QAbstractItemModel that draws its rows itself: selection colours of its
// own, text with an ellipsis in every column, optional grid lines and an
// optional tiled background picture that scrolls with the rows.
//
// What it reads from the model: column 0's DisplayRole is the row caption
// and its DecorationRole the small icon; columns 1.. are the sub-items. A
// cell's ForegroundRole colour, when given, replaces the text colour of a
// row that is not drawn highlighted. A
// cell is justified by its own TextAlignmentRole, else by the header's
// TextAlignmentRole of its column (so a model can right-align a whole
// column), else left. When the model's columns appear, a header
// SizeHintRole (a QSize) gives a column's width and the header roles
// TListModel::MinWidthRole and MaxWidthRole its bounds; a column whose
// TListModel::SampleRole texts (one per line) would not fit that width is
// widened to fit the widest and its caption, then and whenever the view's
// font changes. GUI thread only.
#pragma once

#include "rtl/Classes.h"

#include <QColor>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <map>
#include <utility>

class TReportView;

// The height a tree view needs to show Rows rows under its header, with its
// frame and a horizontal scroll bar: rows as tall as its delegate makes a
// line of text with a small icon in the view's font.
int TreeHeightForRows(const QTreeView* View, int Rows);

// Draws one cell's content (icon and elided text) in the colours the view
// has put in the option's palette; the row's fills are the view's.
class TReportItemDelegate : public QStyledItemDelegate
{
public:
    explicit TReportItemDelegate(TReportView* AView);

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
    // A row holds the whole height of its font (an underscore sits on its
    // lowest pixels) with a pixel above and below, and the grid line.
    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override;

private:
    TReportView* FView;
};

class TReportView : public QTreeView, public TObject
{
public:
    explicit TReportView(QWidget* AParent = nullptr);

    // Colours of a selected row of the focused view; an invalid colour is
    // replaced by the system highlight (text) colour at the first painting of
    // a focused, selected row, and stored.
    QColor SelectedColor() const { return FSelectedColor; }
    void SetSelectedColor(const QColor& Value);
    QColor SelectedFontColor() const { return FSelectedFontColor; }
    void SetSelectedFontColor(const QColor& Value);

    // The background picture is drawn only while UseBackground is on.
    bool UseBackground() const { return FUseBackground; }
    void SetUseBackground(bool Value);
    const QPixmap& BackgroundImage() const { return FBackgroundImage; }
    void SetBackgroundImage(const QPixmap& Value);
    bool HasBackground() const;

    // Whole-row selection; off, only the caption's text is highlighted.
    bool RowSelect() const { return FRowSelect; }
    void SetRowSelect(bool Value);
    // On, a selected row of an unfocused view is drawn as not selected; off,
    // it is drawn in the button colours.
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool Value);
    bool GridLines() const { return FGridLines; }
    void SetGridLines(bool Value);

    // The rows' background (the palette's Base) and text colour (Text).
    QColor Color() const;
    void SetColor(const QColor& Value);
    QColor FontColor() const;
    void SetFontColor(const QColor& Value);

    // Keeps a column's width within [MinWidth, MaxWidth]; MaxWidth 0 means
    // no maximum.
    void SetColumnWidthLimits(int Column, int MinWidth, int MaxWidth);

    void setModel(QAbstractItemModel* Model) override;

    // Twice the width of a blank in the view's font: the cells' text margin.
    int TextMargin() const;
    // The width that shows the column's sample texts and its caption whole;
    // 0 for a column without a sample.
    int FittedWidth(int Column) const;

protected:
    void changeEvent(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void drawRow(QPainter* Painter, const QStyleOptionViewItem& Option,
                 const QModelIndex& Index) const override;

private:
    struct TRowColors
    {
        bool Highlighted;
        QColor Background;
        QColor Text;
    };

    TRowColors RowColors(const QModelIndex& Index) const;
    QRect RowBounds(int Y, int Height) const;
    QRect CellRect(int Column, int Y, int Height) const;
    QRect HighlightRect(const QModelIndex& Index, const QRect& Bounds) const;
    void FillRow(QPainter* Painter, const TRowColors& Colors, const QRect& Bounds,
                 const QRect& Highlight) const;
    void DrawCells(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index,
                   const TRowColors& Colors) const;
    QColor CellTextColor(const QModelIndex& Cell, const QColor& RowText, bool Highlighted) const;
    void DrawGrid(QPainter* Painter, const QRect& Bounds) const;
    // Tiles the picture into Area from the content's origin, so the rows
    // and the empty area around them show one continuous picture.
    void TileBackground(QPainter* Painter, const QRect& Area) const;
    void SetPaletteColor(QPalette::ColorRole Role, const QColor& Value);
    void ApplyHeaderWidths();
    // Widens the columns that are narrower than their fitted width.
    void FitColumns();
    void ClampColumn(int Column, int NewSize);

    // Filled in by the painting that first needs them.
    mutable QColor FSelectedColor;
    mutable QColor FSelectedFontColor;
    bool FUseBackground = false;
    QPixmap FBackgroundImage;
    bool FRowSelect = false;
    bool FHideSelection = true;
    bool FGridLines = false;
    std::map<int, std::pair<int, int>> FWidthLimits;
};

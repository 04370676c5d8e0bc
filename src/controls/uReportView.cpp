/*
 * Shows a model as a flat report list on top of a tree view, painting row fills, selection and
 * grid itself. paintEvent lays the tiled background, then the base class calls drawRow, which
 * works out the row's colours and rectangles, fills them, has the delegate draw each visible cell
 * and adds grid and focus frame. The delegate draws only icon and text, so a cell's colour reaches
 * it through the option's palette. Column widths start from the model's header data, are clamped
 * whenever a section is resized and are widened to fit sample texts.
 */
#include "uReportView.h"
#include "engine/KU_QueueModel.h"

#include <QApplication>
#include <QBrush>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QStyleOptionHeader>

#include <algorithm>

namespace {

constexpr int SmallIconSize = 16;
constexpr int IconGap = 2;       // between the small icon and the caption
constexpr int RightInset = 2;    // a cell's text stops this far from its right edge
constexpr int TextPadding = 1;   // above and below a row's text
constexpr int GridLineWidth = 1; // at the bottom of each row

// Models give a column's width as the width of its SizeHintRole, with no
// height; the header takes the height of a section from the style instead,
// so such a hint does not fold the whole header away.
class TReportHeader : public QHeaderView
{
public:
    explicit TReportHeader(QWidget* Parent) : QHeaderView(Qt::Horizontal, Parent) {}

protected:
    QSize sectionSizeFromContents(int LogicalIndex) const override
    {
        QSize Size = QHeaderView::sectionSizeFromContents(LogicalIndex);
        // A hint of 80 by 0 keeps its width of 80; only the height is worked out, from one line of
        // the header's font and the style's margins.
        if (Size.height() <= 0) {
            QStyleOptionHeader Option;
            initStyleOption(&Option);
            Option.section = LogicalIndex;
            const QSize Text(0, fontMetrics().height());
            Size.setHeight(style()->sizeFromContents(QStyle::CT_HeaderSection, &Option, Text, this).height());
        }
        return Size;
    }
};

// A model may hand an alignment as the flag type or as a plain integer.
Qt::Alignment AlignmentOf(const QVariant& Value)
{
    if (Value.metaType() == QMetaType::fromType<Qt::Alignment>())
        return Value.value<Qt::Alignment>();
    if (Value.metaType() == QMetaType::fromType<Qt::AlignmentFlag>())
        return Value.value<Qt::AlignmentFlag>();
    // A missing value converts to 0, no alignment at all, which lets the caller fall back to left.
    return Qt::Alignment::fromInt(Value.toInt());
}

// The cell's own alignment, else its column's, else left.
Qt::Alignment HorizontalAlignment(const QModelIndex& Index)
{
    QVariant Value = Index.data(Qt::TextAlignmentRole);
    if (!Value.isValid())
        Value = Index.model()->headerData(Index.column(), Qt::Horizontal, Qt::TextAlignmentRole);
    // The mask drops any vertical part; the delegate centres text vertically in all cases.
    const Qt::Alignment Horizontal = AlignmentOf(Value) & Qt::AlignHorizontal_Mask;
    return Horizontal ? Horizontal : Qt::AlignLeft;
}

QIcon SmallIconOf(const QModelIndex& Index)
{
    return Index.column() == 0 ? qvariant_cast<QIcon>(Index.data(Qt::DecorationRole)) : QIcon();
}

// Where a cell's text goes: past column 0's icon, inside the text margins.
QRect TextRect(const QModelIndex& Index, const QRect& Cell, int Margin)
{
    // With a margin of 8, text in a later column starts 8 pixels in. In column 0 it starts at 16 +
    // 2 + 4 = 22 with an icon and at 4 without one.
    if (Index.column() != 0)
        return Cell.adjusted(Margin, 0, -RightInset, 0);
    const int IconWidth = SmallIconOf(Index).isNull() ? 0 : SmallIconSize + IconGap;
    return Cell.adjusted(IconWidth + Margin / 2, 0, -RightInset, 0);
}

// Asks the delegate about a made-up row with an icon and a text that has both a tall letter and a
// descender, so it works before the view has a model or rows.
int TreeRowHeight(const QTreeView* View)
{
    QStyleOptionViewItem Option;
    Option.initFrom(View);
    Option.font = View->font();
    Option.fontMetrics = View->fontMetrics();
    Option.decorationSize = View->iconSize();
    Option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    Option.text = QStringLiteral("Xg_");
    Option.widget = View;
    return View->itemDelegate()->sizeHint(Option, QModelIndex()).height();
}

} // namespace

// Room for the horizontal scroll bar is counted whether it shows or not, so it cannot cover the
// last row. A header of 24, 5 rows of 20, a scroll bar of 16 and a frame of 1 give 24 + 100 + 16 +
// 2 = 142.
int TreeHeightForRows(const QTreeView* View, int Rows)
{
    const int Header = View->isHeaderHidden() ? 0 : View->header()->sizeHint().height();
    const int ScrollBar = View->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, View);
    return Header + Rows * TreeRowHeight(View) + ScrollBar + 2 * View->frameWidth();
}

// -------------------------------------------------------- TReportItemDelegate

TReportItemDelegate::TReportItemDelegate(TReportView* AView) : QStyledItemDelegate(AView), FView(AView) {}

// Does not call the base class, which would add the style's own selection and focus drawing to
// what drawRow paints. The text colour is the palette's Text role, which DrawCells sets for each
// cell.
void TReportItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const
{
    const QIcon Icon = SmallIconOf(Index);
    if (!Icon.isNull()) {
        const QRect IconRect(Option.rect.left(),
                             Option.rect.top() + (Option.rect.height() - SmallIconSize) / 2, SmallIconSize,
                             SmallIconSize);
        Icon.paint(Painter, IconRect);
    }
    const QString Text = Index.data(Qt::DisplayRole).toString();
    const QRect Rect = TextRect(Index, Option.rect, FView->TextMargin());
    // The icon is already drawn here, so a cell without text, or one too narrow for it, still
    // shows its icon.
    if (Text.isEmpty() || Rect.width() <= 0)
        return;
    const QFontMetrics Metrics(Option.font);
    Painter->setFont(Option.font);
    Painter->setPen(Option.palette.color(QPalette::Text));
    Painter->drawText(Rect, HorizontalAlignment(Index) | Qt::AlignVCenter | Qt::TextSingleLine,
                      Metrics.elidedText(Text, FView->textElideMode(), Rect.width()));
}

// The largest of three heights wins: the base class's, the text's and the icon's. A font 15 pixels
// high needs 15 + 2 + 1 = 18, more than the 16 + 1 = 17 of the icon.
QSize TReportItemDelegate::sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const
{
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    const int Text = QFontMetrics(Option.font).height() + 2 * TextPadding + GridLineWidth;
    Size.setHeight(std::max({Size.height(), Text, SmallIconSize + GridLineWidth}));
    return Size;
}

// ---------------------------------------------------------------- TReportView

TReportView::TReportView(QWidget* AParent) : QTreeView(AParent)
{
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // The view measures one row and takes its height for all of them, so the delegate's height
    // must not depend on a row's content.
    setUniformRowHeights(true);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setAllColumnsShowFocus(true);
    setIconSize(QSize(SmallIconSize, SmallIconSize));
    // Pixel scrolling gives the rows and the background one origin.
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    // The header is replaced before it is set up and connected; settings made on the earlier
    // header would be lost with it.
    setHeader(new TReportHeader(this));
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header()->setSectionsClickable(false);
    header()->setSectionsMovable(false);
    // A stretched last section would take its width from the space left in the view instead of
    // from the hints and limits.
    header()->setStretchLastSection(false);
    setItemDelegate(new TReportItemDelegate(this));
    // Runs for drags by the user and for widths set in code alike, so both meet the same limits.
    connect(header(), &QHeaderView::sectionResized, this,
            [this](int Column, int, int NewSize) { ClampColumn(Column, NewSize); });
    // Columns that a model adds after it was set get their widths through this signal.
    connect(header(), &QHeaderView::sectionCountChanged, this, [this] { ApplyHeaderWidths(); });
}

void TReportView::setModel(QAbstractItemModel* Model)
{
    // The base class goes first, because it gives the header the new model's columns.
    QTreeView::setModel(Model);
    ApplyHeaderWidths();
}

// An invalid colour makes RowColors take the system's highlight colour again at the next focused
// selection.
void TReportView::SetSelectedColor(const QColor& Value)
{
    FSelectedColor = Value;
    viewport()->update();
}

void TReportView::SetSelectedFontColor(const QColor& Value)
{
    FSelectedFontColor = Value;
    viewport()->update();
}

void TReportView::SetUseBackground(bool Value)
{
    FUseBackground = Value;
    viewport()->update();
}

void TReportView::SetBackgroundImage(const QPixmap& Value)
{
    FBackgroundImage = Value;
    viewport()->update();
}

bool TReportView::HasBackground() const
{
    // An empty image counts as no background, so rows are then filled with the view's colour as
    // usual.
    return FUseBackground && !FBackgroundImage.isNull();
}

void TReportView::SetRowSelect(bool Value)
{
    FRowSelect = Value;
    viewport()->update();
}

void TReportView::SetHideSelection(bool Value)
{
    FHideSelection = Value;
    viewport()->update();
}

void TReportView::SetGridLines(bool Value)
{
    FGridLines = Value;
    viewport()->update();
}

QColor TReportView::Color() const
{
    return palette().color(QPalette::Base);
}

void TReportView::SetColor(const QColor& Value)
{
    SetPaletteColor(QPalette::Base, Value);
}

QColor TReportView::FontColor() const
{
    return palette().color(QPalette::Text);
}

void TReportView::SetFontColor(const QColor& Value)
{
    SetPaletteColor(QPalette::Text, Value);
}

void TReportView::SetPaletteColor(QPalette::ColorRole Role, const QColor& Value)
{
    // An invalid colour stands for "the default": the application's own.
    QPalette Palette = palette();
    // Without a colour group, setColor sets the role for the active, inactive and disabled states
    // together.
    Palette.setColor(Role, Value.isValid() ? Value : QApplication::palette(this).color(Role));
    setPalette(Palette);
}

void TReportView::SetColumnWidthLimits(int Column, int MinWidth, int MaxWidth)
{
    // Limits may be set for a column that does not exist yet; they are kept and take effect once
    // the column is there.
    FWidthLimits[Column] = {MinWidth, MaxWidth};
    if (Column < header()->count())
        ClampColumn(Column, columnWidth(Column));
}

// With limits of 40 and 200 a width of 30 becomes 40 and 250 becomes 200; a maximum of 0 or less
// means no upper limit. The resize below comes back here through sectionResized, but an already
// clamped width passes unchanged, so it ends there. If the minimum exceeds a positive maximum, the
// maximum wins.
void TReportView::ClampColumn(int Column, int NewSize)
{
    const auto Limits = FWidthLimits.find(Column);
    if (Limits == FWidthLimits.end())
        return;
    const auto [MinWidth, MaxWidth] = Limits->second;
    int Width = std::max(NewSize, MinWidth);
    if (MaxWidth > 0)
        Width = std::min(Width, MaxWidth);
    if (Width != NewSize)
        header()->resizeSection(Column, Width);
}

// Takes each column's limits and starting width from the model's header data. A column whose model
// gives no minimum keeps the limits set through SetColumnWidthLimits, and a minimum without a
// maximum stores 0, no upper limit.
void TReportView::ApplyHeaderWidths()
{
    if (!model())
        return;
    for (int Column = 0; Column < header()->count(); ++Column) {
        // The limits are stored before the width is set, so the resize that setColumnWidth causes
        // is already checked against the new ones.
        const QVariant MinWidth = model()->headerData(Column, Qt::Horizontal, TListModel::MinWidthRole);
        if (MinWidth.isValid())
            FWidthLimits[Column] = {
                MinWidth.toInt(),
                model()->headerData(Column, Qt::Horizontal, TListModel::MaxWidthRole).toInt()};
        const QVariant Hint = model()->headerData(Column, Qt::Horizontal, Qt::SizeHintRole);
        if (Hint.canConvert<QSize>() && Hint.toSize().width() > 0)
            setColumnWidth(Column, Hint.toSize().width());
        else
            ClampColumn(Column, columnWidth(Column));
    }
    // Comes last, so that a hint too narrow for the current font is widened.
    FitColumns();
}

// Only widens: a smaller font later does not shrink a column, and a wider one dragged by the user
// stays. The new width still passes through ClampColumn, so a maximum holds against the sample
// too.
void TReportView::FitColumns()
{
    for (int Column = 0; Column < header()->count(); ++Column)
        if (const int Fitted = FittedWidth(Column); Fitted > columnWidth(Column))
            setColumnWidth(Column, Fitted);
}

// Returns the larger of what the sample texts and the header's caption need, or 0 without a
// sample, which leaves the column as it is. With a margin of 8 and a widest line of 50 the text
// needs 8 + 50 + 2 = 60; a caption that needs 72 with the style's margins makes it 72.
int TReportView::FittedWidth(int Column) const
{
    if (!model())
        return 0;
    const QString Sample = model()->headerData(Column, Qt::Horizontal, TListModel::SampleRole).toString();
    if (Sample.isEmpty())
        return 0;
    int Widest = 0;
    // Each line of the sample is a text of its own, and the widest one counts.
    for (const QString& Line : Sample.split(u'\n'))
        Widest = std::max(Widest, fontMetrics().horizontalAdvance(Line));
    const int Text = TextMargin() + Widest + RightInset;
    const QString Caption = model()->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString();
    QStyleOptionHeader Option;
    Option.initFrom(header());
    Option.section = Column;
    Option.text = Caption;
    const QSize CaptionSize(header()->fontMetrics().horizontalAdvance(Caption),
                            header()->fontMetrics().height());
    const int Head =
        style()->sizeFromContents(QStyle::CT_HeaderSection, &Option, CaptionSize, header()).width();
    return std::max(Text, Head);
}

void TReportView::changeEvent(QEvent* Event)
{
    QTreeView::changeEvent(Event);
    // Text widths change with the font, so the samples are measured again.
    if (Event->type() == QEvent::FontChange)
        FitColumns();
}

int TReportView::TextMargin() const
{
    // Measured in spaces so that the margin grows with the font: a space 4 pixels wide gives 8.
    return 2 * fontMetrics().horizontalAdvance(QLatin1Char(' '));
}

void TReportView::paintEvent(QPaintEvent* Event)
{
    if (HasBackground()) {
        // The inner block ends this painter before the base class opens its own, since a widget
        // takes only one active painter at a time. The image has to come first, as the rows are
        // drawn over it.
        QPainter Painter(viewport());
        TileBackground(&Painter, Event->rect());
    }
    QTreeView::paintEvent(Event);
}

void TReportView::TileBackground(QPainter* Painter, const QRect& Area) const
{
    // Ties the tiles to the content, not to the viewport. Scrolled down by 100, an area starting
    // at 0 begins 100 pixels into the pattern, so the image moves with the rows and a partial
    // repaint joins without a seam.
    const QPoint ContentOrigin(-horizontalOffset(), -verticalOffset());
    Painter->drawTiledPixmap(Area, FBackgroundImage, Area.topLeft() - ContentOrigin);
}

// A row that is not selected, or whose selection is hidden for lack of focus, gets the view's own
// colours. A selected row without focus gets the button colours, and one with focus the selection
// colours.
TReportView::TRowColors TReportView::RowColors(const QModelIndex& Index) const
{
    const bool Selected = selectionModel() && selectionModel()->isSelected(Index);
    const bool Focused = hasFocus();
    if (!Selected || (!Focused && FHideSelection))
        return {false, Color(), FontColor()};
    if (!Focused)
        return {true, palette().color(QPalette::Button), palette().color(QPalette::ButtonText)};
    // The system colours are taken once, at the first focused selection.
    if (!FSelectedColor.isValid())
        FSelectedColor = palette().color(QPalette::Active, QPalette::Highlight);
    // Stored in the field although the method is const. A later palette change does not alter the
    // stored colour; only setting an invalid one through SetSelectedFontColor makes this run
    // again.
    if (!FSelectedFontColor.isValid())
        FSelectedFontColor = palette().color(QPalette::Active, QPalette::HighlightedText);
    return {true, FSelectedColor, FSelectedFontColor};
}

QRect TReportView::RowBounds(int Y, int Height) const
{
    // Covers the columns' total width, moved by the horizontal scroll; the space to the right of
    // the last column is left out.
    return QRect(-horizontalOffset(), Y, header()->length(), Height);
}

QRect TReportView::CellRect(int Column, int Y, int Height) const
{
    // sectionViewportPosition already includes the scroll offset, so it must not be subtracted
    // here again.
    return QRect(header()->sectionViewportPosition(Column), Y, header()->sectionSize(Column), Height);
}

// The area that shows the selection and carries the focus frame: the whole row, or just the
// caption in column 0 without its icon.
QRect TReportView::HighlightRect(const QModelIndex& Index, const QRect& Bounds) const
{
    if (FRowSelect)
        return Bounds;
    const QModelIndex Caption = Index.siblingAtColumn(0);
    const QRect Cell = CellRect(0, Bounds.y(), Bounds.height());
    // A margin of 0 starts the label right after the icon, half a text margin before the text.
    // With a margin of 8 and an icon the label starts at 18 and the text at 22, so the fill shows
    // on both sides of it.
    QRect Label = TextRect(Caption, Cell, 0);
    const int TextWidth = fontMetrics().horizontalAdvance(Caption.data(Qt::DisplayRole).toString());
    // The cell's edge limits the label, so a long caption does not spread the highlight into the
    // next column.
    Label.setRight(std::min(Cell.right(), Label.left() + TextWidth + TextMargin() + RightInset));
    return Label;
}

// Over a background image only highlighted areas are filled, so the image shows through the other
// rows. Without an image a plain row is filled whole, while a highlighted one without row
// selection gets just its label filled.
void TReportView::FillRow(QPainter* Painter, const TRowColors& Colors, const QRect& Bounds,
                          const QRect& Highlight) const
{
    if (!FRowSelect && !HasBackground() && !Colors.Highlighted)
        Painter->fillRect(Bounds, Colors.Background);
    if (Colors.Highlighted || !HasBackground())
        Painter->fillRect(Highlight, Colors.Background);
}

void TReportView::DrawCells(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index,
                            const TRowColors& Colors) const
{
    QStyleOptionViewItem CellOption(Option);
    CellOption.font = font();
    // Draws by logical column and takes each position from the header, skipping hidden sections.
    for (int Column = 0; Column < header()->count(); ++Column) {
        if (header()->isSectionHidden(Column))
            continue;
        const QRect Cell = CellRect(Column, Option.rect.y(), Option.rect.height());
        // Without whole-row selection only the caption shows the selection.
        const bool Plain = !FRowSelect && Column > 0;
        // Gives the cells after the caption the view's own colour; over an image they stay
        // unfilled so that it remains visible.
        if (Plain && !HasBackground())
            Painter->fillRect(Cell, Color());
        CellOption.rect = Cell;
        const QColor RowText = Plain ? FontColor() : Colors.Text;
        const bool Highlighted = Colors.Highlighted && !Plain;
        CellOption.palette.setColor(QPalette::Text,
                                    CellTextColor(Index.siblingAtColumn(Column), RowText, Highlighted));
        // The delegate changes pen and font, so the painter's state is restored after each cell.
        // Intersecting the clip keeps an icon inside a narrow column without widening the clip
        // already set.
        Painter->save();
        Painter->setClipRect(Cell, Qt::IntersectClip);
        itemDelegate()->paint(Painter, CellOption, Index.siblingAtColumn(Column));
        Painter->restore();
    }
}

// A cell's own colour (the model's ForegroundRole) shows unless the cell is
// drawn highlighted.
QColor TReportView::CellTextColor(const QModelIndex& Cell, const QColor& RowText, bool Highlighted) const
{
    if (Highlighted)
        return RowText;
    const QVariant Own = Cell.data(Qt::ForegroundRole);
    // The model may hand over a brush or a colour. A missing value becomes an invalid colour, and
    // the row's text colour is used.
    const QColor Color =
        Own.metaType() == QMetaType::fromType<QBrush>() ? Own.value<QBrush>().color() : Own.value<QColor>();
    return Color.isValid() ? Color : RowText;
}

// Draws a vertical line on the last pixel of each visible column and one horizontal line on the
// last pixel row. A row at 40 with a height of 18 has its line at 57, the pixel the size hint
// reserves for it.
void TReportView::DrawGrid(QPainter* Painter, const QRect& Bounds) const
{
    Painter->setPen(palette().color(QPalette::Mid));
    for (int Column = 0; Column < header()->count(); ++Column) {
        if (header()->isSectionHidden(Column))
            continue;
        const QRect Cell = CellRect(Column, Bounds.y(), Bounds.height());
        Painter->drawLine(Cell.topRight(), Cell.bottomRight());
    }
    Painter->drawLine(Bounds.bottomLeft(), Bounds.bottomRight());
}

// Replaces the base class's row drawing completely. The order matters: the fills would cover the
// text, and cells drawn after the grid would paint over its lines.
void TReportView::drawRow(QPainter* Painter, const QStyleOptionViewItem& Option,
                          const QModelIndex& Index) const
{
    const TRowColors Colors = RowColors(Index);
    const QRect Bounds = RowBounds(Option.rect.y(), Option.rect.height());
    const QRect Highlight = HighlightRect(Index, Bounds);
    Painter->save();
    FillRow(Painter, Colors, Bounds, Highlight);
    DrawCells(Painter, Option, Index, Colors);
    if (FGridLines)
        DrawGrid(Painter, Bounds);
    // Comparing row numbers is enough because the list is flat; without a current index the row is
    // -1 and matches none. The frame follows the highlight's rectangle, so it encloses the row or
    // only the caption.
    if (hasFocus() && currentIndex().row() == Index.row()) {
        QStyleOptionFocusRect Focus;
        Focus.initFrom(this);
        Focus.rect = Highlight;
        Focus.backgroundColor = Colors.Background;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, Painter, this);
    }
    Painter->restore();
}

/*
 * Shows the result of a folder comparison as a table. The view's constructor makes the five images
 * first, then the model that refers to them, and installs the delegate. SetRows replaces the whole
 * table at once; after that each cell is worked out from FRows when the view asks for it, with
 * names taken from the row and status text and colour from SyncStatusText and SyncCellColor. The
 * delegate paints the action image and lines up the name columns, and hands the other cells to the
 * report view.
 */
#include "ui/dialogs/KU_SyncLV.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace {

constexpr int ImageSize = 16;
constexpr int ImageGap = 2;

// In column order. For a width of 0 headerData gives no size hint; that column gets its room from
// the header's stretched last section.
const std::array<int, 4> ColumnWidths = {150, 30, 150, 0}; // the last fills the rest

// The style's own picture is used where the icon theme has no icon called Theme.
QIcon StandardIcon(const char* Theme, QStyle::StandardPixmap Fallback)
{
    return QIcon::fromTheme(Theme, QApplication::style()->standardIcon(Fallback));
}

// An arrow across the image: to the right for uploads (the local side is on
// the left), to the left for downloads.
QIcon ArrowImage(bool Right, const QColor& Color)
{
    QPixmap Pixmap(ImageSize, ImageSize);
    // A new QPixmap starts with undefined pixels, so it has to be cleared before anything is
    // painted.
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    Painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath Arrow;
    Arrow.moveTo(1, 6);
    Arrow.lineTo(9, 6);
    Arrow.lineTo(9, 2);
    Arrow.lineTo(15, 8);
    Arrow.lineTo(9, 14);
    Arrow.lineTo(9, 10);
    Arrow.lineTo(1, 10);
    Arrow.closeSubpath();
    // Mirrors by x' = 16 - x, which keeps the arrow inside the image: the tip at x 15 lands on 1
    // and the tail at 1 on 15. Set before the fill and the outline, so that both are turned.
    if (!Right)
        Painter.setTransform(QTransform(-1, 0, 0, 1, ImageSize, 0));
    Painter.fillPath(Arrow, Color);
    Painter.setPen(Color.darker(150));
    Painter.drawPath(Arrow);
    return QIcon(Pixmap);
}

// An equals sign: both sides agree, or nothing is to be sent.
QIcon NoTransferImage()
{
    QPixmap Pixmap(ImageSize, ImageSize);
    Pixmap.fill(Qt::transparent);
    QPainter Painter(&Pixmap);
    const QColor Grey(128, 128, 128);
    Painter.fillRect(QRect(3, 5, 10, 2), Grey);
    Painter.fillRect(QRect(3, 9, 10, 2), Grey);
    return QIcon(Pixmap);
}

TSyncImages MakeImages()
{
    // The order is fixed by how the model picks an image: IsFile serves as index 0 (folder) or 1
    // (file), and a row's Action is used as an index directly.
    return {StandardIcon("folder", QStyle::SP_DirIcon), StandardIcon("text-x-generic", QStyle::SP_FileIcon),
            NoTransferImage(), ArrowImage(true, QColor(0, 128, 0)), ArrowImage(false, QColor(0, 0, 255))};
}

const char* const ColumnTitles[] = {"Local", "", "Remote", "Info"};

} // namespace

// -------------------------------------------------------------- TSyncListModel

TSyncListModel::TSyncListModel(const TSyncImages& Images, QObject* Parent)
    : QAbstractTableModel(Parent), FImages(Images)
{
}

void TSyncListModel::SetRows(std::vector<TSyncRow> Rows)
{
    // The rows may change only between the two reset calls. Views then drop their selection and
    // stored indexes, which could point past the end of a shorter list.
    beginResetModel();
    FRows = std::move(Rows);
    endResetModel();
}

int TSyncListModel::rowCount(const QModelIndex& Parent) const
{
    // Rows have no children of their own, so a valid parent gives 0.
    return Parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TSyncListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(std::size(ColumnTitles));
}

// An upload row shows the source's image with the local name, a download
// row with the remote name; the action image has a column of its own.
QVariant TSyncListModel::Image(const TSyncRow& Row, int Column) const
{
    switch (Column) {
    case scLocal:
        return Row.UploadPass() ? FImages[static_cast<size_t>(Row.IsFile)] : QVariant();
    case scAction:
        return FImages[static_cast<size_t>(Row.Action)];
    case scRemote:
        return Row.UploadPass() ? QVariant() : FImages[static_cast<size_t>(Row.IsFile)];
    default:
        return {};
    }
}

QVariant TSyncListModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return {};
    const TSyncRow& Row = FRows[static_cast<size_t>(Index.row())];
    switch (Role) {
    case Qt::DisplayRole:
        switch (Index.column()) {
        case scLocal:
            return Row.LocalName();
        case scRemote:
            return Row.RemoteName();
        case scInfo:
            return SyncStatusText(Row);
        default:
            return QString();
        }
    case Qt::DecorationRole:
        return Image(Row, Index.column());
    case Qt::ForegroundRole: {
        // An invalid colour means no colour of its own: the empty result leaves the cell in the
        // view's normal text colour.
        const QColor Color = SyncCellColor(Row, Index.column());
        return Color.isValid() ? QVariant(Color) : QVariant();
    }
    default:
        return {};
    }
}

QVariant TSyncListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= columnCount())
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return QString(ColumnTitles[Section]);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Section == scAction ? Qt::AlignHCenter : Qt::AlignLeft);
    case Qt::SizeHintRole:
        return ColumnWidths[static_cast<size_t>(Section)] > 0
                   ? QVariant(QSize(ColumnWidths[static_cast<size_t>(Section)], 0))
                   : QVariant();
    default:
        return {};
    }
}

// ----------------------------------------------------------- TSyncItemDelegate

void TSyncItemDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                              const QModelIndex& Index) const
{
    const QIcon Icon = qvariant_cast<QIcon>(Index.data(Qt::DecorationRole));
    const int Top = Option.rect.top() + (Option.rect.height() - ImageSize) / 2;
    if (Index.column() == scAction) {
        // The + 1 makes up for center() rounding down. In a cell 30 wide starting at 0 the centre
        // is 14, so the image starts at 14 - 8 + 1 = 7 and leaves 7 pixels on both sides.
        Icon.paint(Painter, QRect(Option.rect.center().x() - ImageSize / 2 + 1, Top, ImageSize, ImageSize));
        return;
    }
    // Both name columns keep the image's room on every row, so the names of
    // upload and download rows line up. The report view draws the image of
    // the first column itself.
    const bool NameColumn = Index.column() == scLocal || Index.column() == scRemote;
    if (!NameColumn || (Index.column() == scLocal && !Icon.isNull())) {
        TReportItemDelegate::paint(Painter, Option, Index);
        return;
    }
    if (!Icon.isNull())
        Icon.paint(Painter, QRect(Option.rect.left(), Top, ImageSize, ImageSize));
    QStyleOptionViewItem Text(Option);
    // Moves the left edge alone by 16 + 2 pixels; the right edge stays, so a cell 150 wide leaves
    // 132 for the name.
    Text.rect.setLeft(Option.rect.left() + ImageSize + ImageGap);
    TReportItemDelegate::paint(Painter, Text, Index);
}

// --------------------------------------------------------------- TSyncListView

TSyncListView::TSyncListView(QWidget* Parent) : TReportView(Parent), ImageList1(MakeImages())
{
    setObjectName("CompareList");
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(SingleSelection);
    SetRowSelect(true);
    SetGridLines(true);
    SetHideSelection(true);
    setItemDelegate(new TSyncItemDelegate(this));
    // The model keeps a reference to ImageList1, not a copy, so the images must be built before it
    // and stay in the view while it is in use.
    FModel = new TSyncListModel(ImageList1, this);
    setModel(FModel);
    header()->setStretchLastSection(true);
}

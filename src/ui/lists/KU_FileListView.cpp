#include "KU_FileListView.h"

#include "ui/rules/KU_SelectionText.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QListView>
#include <QMenu>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <cstdlib>

namespace {

// The first slice of a fill is small so the first rows show at once; the
// slices then double up to a size that keeps each step short.
constexpr size_t FirstSliceSize = 256;
constexpr size_t MaxSliceSize = 16384;
// Listing errors are reported for at most this long per step.
constexpr qint64 ErrorBudgetMs = 20;

// Rows the icon view lays out between two turns of the event loop.
constexpr int IconBatchSize = 64;

constexpr int SmallIconSize = 16;
constexpr int LargeIconSize = 32;
constexpr QSize LargeIconCell(96, 72);

// The views never start Qt's own drag: the list starts its drags itself (by
// its own threshold and text). Drags stay enabled so that pressing one of
// several selected rows keeps the others selected until the release.
template <class TView> class TNoDragView : public TView
{
public:
    using TView::TView;

protected:
    void startDrag(Qt::DropActions) override {}
};

// The view of the icon, small-icon and list styles. The large icons are laid
// out as a wrapping list on a fixed grid with each icon above its name: the
// list layout places a large folder batch by batch, where the free-moving
// icon layout indexes every item in one step once the last batch is placed,
// which holds the GUI thread up for a folder of 100,000 entries.
class TIconListView : public TNoDragView<QListView>
{
public:
    using TNoDragView<QListView>::TNoDragView;

    bool IconsAbove = false;

protected:
    void initViewItemOption(QStyleOptionViewItem* Option) const override
    {
        QListView::initViewItemOption(Option);
        if (!IconsAbove)
            return;
        Option->decorationPosition = QStyleOptionViewItem::Top;
        Option->showDecorationSelected = false;
    }
};

// Each large icon fills its grid cell, so the icon and its name stand in the
// middle of the cell; a longer name wraps and is cut inside it.
class TIconCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
    {
        if (Option.decorationPosition == QStyleOptionViewItem::Top)
            return LargeIconCell;
        return QStyledItemDelegate::sizeHint(Option, Index);
    }

protected:
    // Under its icon a name stands in the middle, whatever the column's alignment.
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override
    {
        QStyledItemDelegate::initStyleOption(Option, Index);
        if (Option->decorationPosition == QStyleOptionViewItem::Top)
            Option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
    }
};

const TScanItem& EmptyRow()
{
    static const TScanItem Empty;
    return Empty;
}

} // namespace

TCustomFileListView::TCustomFileListView(bool Remote, QWidget* Parent) : QWidget(Parent)
{
    FModel = new TFileListModel(Remote, FIcons, this);
    FModel->IconLookup = [this](const TScanItem& Item) { return IconOf(Item); };
    FDropTarget = new TDropTextFileTarget(this);
    FDropTarget->Dragtypes = dtCopy;
    HookDropTarget();
    FFillTimer.setInterval(0);
    connect(&FFillTimer, &QTimer::timeout, this, [this] { FillSlice(); });
    BuildViews();
    SetViewStyle(vsReport);
}

TCustomFileListView::~TCustomFileListView()
{
    FFillTimer.stop();
    FDropTarget->Unregister();
    // The views go while the icons and the rows they draw still exist, and
    // without telling this half-destroyed list about their last events.
    FModel->IconLookup = nullptr;
    for (QAbstractItemView* View : Views()) {
        View->removeEventFilter(this);
        View->viewport()->removeEventFilter(this);
    }
    delete FTreeView;
    FTreeView = nullptr;
    delete FIconView;
    FIconView = nullptr;
}

void TCustomFileListView::BuildViews()
{
    FStack = new QStackedLayout(this);
    FStack->setContentsMargins(0, 0, 0, 0);
    // One selection, owned by the list, for both views.
    FSelection = new QItemSelectionModel(FModel, this);
    WatchSelection();
    auto* Tree = new TNoDragView<QTreeView>(this);
    FTreeView = Tree;
    ShowModelIn(Tree, true);
    Tree->setRootIsDecorated(false);
    Tree->setItemsExpandable(false);
    Tree->setUniformRowHeights(true);
    Tree->setAllColumnsShowFocus(true);
    Tree->setIconSize(QSize(SmallIconSize, SmallIconSize));
    Tree->header()->setStretchLastSection(false);
    Tree->header()->setSectionsMovable(false);
    Tree->header()->setSortIndicatorShown(true);
    Tree->header()->setSectionsClickable(true);
    connect(Tree->header(), &QHeaderView::sectionClicked, this,
            [this](int Section) { HeaderClicked(Section); });

    auto* Icons = new TIconListView(this);
    Icons->setItemDelegate(new TIconCellDelegate(Icons));
    FIconView = Icons;
    Icons->setMovement(QListView::Static);
    Icons->setResizeMode(QListView::Adjust);
    Icons->setLayoutMode(QListView::Batched);
    Icons->setBatchSize(IconBatchSize);

    for (QAbstractItemView* View : Views()) {
        View->setFrameShape(QFrame::NoFrame);
        View->setSelectionBehavior(QAbstractItemView::SelectRows);
        View->setSelectionMode(QAbstractItemView::ExtendedSelection);
        View->setEditTriggers(QAbstractItemView::NoEditTriggers);
        View->setDragEnabled(true);
        View->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(View, &QWidget::customContextMenuRequested, this, [this, View](const QPoint& Pos) {
            if (FPopupMenu)
                FPopupMenu->popup(View->viewport()->mapToGlobal(Pos));
        });
        connect(View, &QAbstractItemView::doubleClicked, this,
                [this](const QModelIndex& Index) { Activate(Index.row()); });
        View->installEventFilter(this);
        View->viewport()->installEventFilter(this);
        FStack->addWidget(View);
    }
}

std::array<QAbstractItemView*, 2> TCustomFileListView::Views() const
{
    return {FTreeView, FIconView};
}

// ------------------------------------------------------------ folder, rows

const QString& TCustomFileListView::RowsFolder() const
{
    return FModel->RowsFolder();
}

int TCustomFileListView::RowCount() const
{
    return FModel->rowCount();
}

std::span<const TScanItem> TCustomFileListView::Rows() const
{
    return FModel->Rows();
}

const TScanItem& TCustomFileListView::Row(int Index) const
{
    if (Index < 0 || Index >= RowCount())
        return EmptyRow();
    return Rows()[size_t(Index)];
}

bool TCustomFileListView::IsFolder(int Index) const
{
    return Row(Index).IsDir;
}

bool TCustomFileListView::IsParentRow(int Index) const
{
    return ::IsParentRow(Row(Index));
}

QString TCustomFileListView::RowPath(int Index) const
{
    const TScanItem& Item = Row(Index);
    return Item.IsDir ? FolderRowPath(RowsFolder(), Item, Remote()) : ChildPath(RowsFolder(), NameText(Item));
}

void TCustomFileListView::RemoveSelectedRows()
{
    FHoverRow = -1;
    FModel->RemoveRows(SelectedRows());
}

void TCustomFileListView::HookScanThread(TCustomScanThread& Thread)
{
    FScanThread = &Thread;
    Thread.OnResult = [this](TScanResult& Result) { ShowScanResult(Result); };
}

void TCustomFileListView::ShowScanResult(TScanResult& Result)
{
    StopFill();
    FHoverRow = -1;
    FScanThread->Discard(FModel->ResetRows(Result.Folder, std::move(Result.Items)));
    FPendingErrors = std::move(Result.ErrorLines);
    FSliceSize = FirstSliceSize;
    FFillTimer.start();
}

void TCustomFileListView::StopFill()
{
    FFillTimer.stop();
    FPendingErrors.clear();
    FErrorPos = 0;
}

void TCustomFileListView::ClearRows()
{
    StopFill();
    FHoverRow = -1;
    FScanThread->Discard(FModel->ResetRows(QString()));
}

void TCustomFileListView::FillSlice()
{
    QElapsedTimer Clock;
    Clock.start();
    while (FErrorPos < FPendingErrors.size() && Clock.elapsed() < ErrorBudgetMs)
        DoListingError(FPendingErrors[FErrorPos++]);
    if (FErrorPos < FPendingErrors.size())
        return;
    const size_t Hidden = FModel->ShowMoreRows(FSliceSize);
    FSliceSize = std::min(FSliceSize * 2, MaxSliceSize);
    if (Hidden > 0)
        return;
    StopFill();
    if (OnScanDone)
        OnScanDone(this);
}

void TCustomFileListView::DoListingError(const QString&) {}

int32_t TCustomFileListView::IconOf(const TScanItem& Item)
{
    if (Item.IsLink)
        return FIcons.LinkIconIndex();
    if (Item.IsDir)
        return FIcons.FolderIconIndex();
    return FileIcon(Item);
}

void TCustomFileListView::Activate(int Index)
{
    if (!IsSelected(Index))
        return;
    if (IsFolder(Index))
        OpenFolder(RowPath(Index));
    else if (OnItemActivate)
        OnItemActivate(this, Index);
}

// --------------------------------------------------------------- selection

QModelIndex TCustomFileListView::IndexOf(int Row) const
{
    return FModel->index(Row, 0);
}

std::vector<int> TCustomFileListView::SelectedRows() const
{
    std::vector<int> Result;
    for (const QItemSelectionRange& Range : FSelection->selection())
        for (int Row = Range.top(); Row <= Range.bottom(); ++Row)
            Result.push_back(Row);
    std::sort(Result.begin(), Result.end());
    Result.erase(std::unique(Result.begin(), Result.end()), Result.end());
    return Result;
}

TRowSelection TCustomFileListView::SharedSelection() const
{
    TRowSelection Selection{RowsFolder(), FModel->SharedRows(), {}};
    for (const QItemSelectionRange& Range : FSelection->selection())
        Selection.Runs.emplace_back(Range.top(), Range.bottom());
    return Selection;
}

int TCustomFileListView::SelectedCount() const
{
    return SelectionSummary().Count;
}

// Any change of the selection or of the rows (which moves or drops selected
// rows) counts the selection again when it is next read.
void TCustomFileListView::WatchSelection()
{
    const auto Stale = [this] { FSummary.reset(); };
    connect(FSelection, &QItemSelectionModel::selectionChanged, this, Stale);
    connect(FModel, &QAbstractItemModel::modelReset, this, Stale);
    connect(FModel, &QAbstractItemModel::layoutChanged, this, Stale);
    connect(FModel, &QAbstractItemModel::rowsInserted, this, Stale);
    connect(FModel, &QAbstractItemModel::rowsRemoved, this, Stale);
    connect(FModel, &QAbstractItemModel::rowsMoved, this, Stale);
}

const TCustomFileListView::TSelectionSummary& TCustomFileListView::SelectionSummary() const
{
    if (FSummary)
        return *FSummary;
    const std::vector<int> Rows = SelectedRows();
    TSelectionSummary& S = FSummary.emplace();
    S.Count = int(Rows.size());
    S.First = Rows.empty() ? -1 : Rows.front();
    const auto Entry = std::find_if(Rows.begin(), Rows.end(), [this](int Row) { return !IsParentRow(Row); });
    S.FirstEntry = Entry == Rows.end() ? -1 : *Entry;
    return S;
}

std::vector<const TScanItem*> TCustomFileListView::SelectedItems() const
{
    std::vector<const TScanItem*> Items;
    for (const int Index : SelectedRows())
        Items.push_back(&Row(Index));
    return Items;
}

bool TCustomFileListView::IsSelected(int Index) const
{
    return Index >= 0 && Index < RowCount() && FSelection->isRowSelected(Index);
}

void TCustomFileListView::SetSelected(int Index, bool Selected)
{
    if (Index < 0 || Index >= RowCount())
        return;
    const auto Command = Selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
    FSelection->select(IndexOf(Index), Command | QItemSelectionModel::Rows);
}

void TCustomFileListView::ClearSelection()
{
    FSelection->clearSelection();
}

void TCustomFileListView::SetSelection(const std::vector<bool>& Selected)
{
    QItemSelection Selection;
    const int Count = std::min(RowCount(), int(Selected.size()));
    for (int Row = 0; Row < Count;) {
        if (!Selected[size_t(Row)]) {
            ++Row;
            continue;
        }
        const int First = Row;
        while (Row < Count && Selected[size_t(Row)])
            ++Row;
        Selection.select(IndexOf(First), IndexOf(Row - 1));
    }
    FSelection->select(Selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TCustomFileListView::SetCurrentRow(int Index)
{
    if (Index >= 0 && Index < RowCount())
        FSelection->setCurrentIndex(IndexOf(Index), QItemSelectionModel::NoUpdate);
}

void TCustomFileListView::ScrollToRow(int Index)
{
    if (Index >= 0 && Index < RowCount())
        CurrentView()->scrollTo(IndexOf(Index));
}

// ------------------------------------------------------ columns, style, sort

void TCustomFileListView::ClearColumns()
{
    FColumnTable.clear();
    FModel->SetColumns({});
}

int TCustomFileListView::AddColumn(uint8_t Kind, int32_t Width)
{
    if (FColumnTable.size() >= size_t(MaxColumns))
        return -1;
    FColumnTable.push_back(TColumnEntry{Kind, Width});
    return int(FColumnTable.size()) - 1;
}

void TCustomFileListView::CreateColumns()
{
    FModel->SetColumns(FColumnTable);
    ApplyColumnWidths();
    UpdateSortIndicator();
    Rescan();
}

void TCustomFileListView::ApplyColumnWidths()
{
    for (size_t I = 0; I < FColumnTable.size(); ++I)
        FTreeView->header()->resizeSection(int(I), FColumnTable[I].Width);
}

int TCustomFileListView::GetColumnWidths(std::span<int32_t> Widths) const
{
    const std::vector<TColumnEntry>& Shown = FModel->Columns();
    for (const TColumnEntry& Column : Shown)
        if (Column.Kind >= Widths.size())
            return -1;
    for (size_t I = 0; I < Shown.size(); ++I)
        Widths[Shown[I].Kind] = FTreeView->header()->sectionSize(int(I));
    return 0;
}

int TCustomFileListView::ShownColumnMask() const
{
    int Mask = 0;
    for (const TColumnEntry& Column : FModel->Columns())
        Mask |= ColumnMaskBit(Column.Kind);
    return Mask;
}

QAbstractItemView* TCustomFileListView::CurrentView() const
{
    return static_cast<QAbstractItemView*>(FStack->currentWidget());
}

void TCustomFileListView::SetViewStyle(TViewStyle Style)
{
    FViewStyle = Style;
    if (Style == vsReport) {
        UseView(FTreeView);
        return;
    }
    ConfigureIconView(Style);
    UseView(FIconView);
}

void TCustomFileListView::ConfigureIconView(TViewStyle Style)
{
    // Setting the mode or the movement switches the view's drag and drop
    // settings; the list keeps its own.
    const bool AcceptsDrops = FIconView->viewport()->acceptDrops();
    const bool Large = Style == vsIcon;
    static_cast<TIconListView*>(FIconView)->IconsAbove = Large;
    FIconView->setViewMode(QListView::ListMode);
    FIconView->setFlow(Style == vsList ? QListView::TopToBottom : QListView::LeftToRight);
    FIconView->setWrapping(true);
    FIconView->setWordWrap(Large);
    FIconView->setIconSize(Large ? QSize(LargeIconSize, LargeIconSize) : QSize(SmallIconSize, SmallIconSize));
    FIconView->setGridSize(Large ? LargeIconCell : QSize());
    FIconView->setSpacing(Large ? 0 : 2);
    FIconView->setMovement(QListView::Static);
    FIconView->setDragEnabled(true);
    FIconView->viewport()->setAcceptDrops(AcceptsDrops);
}

void TCustomFileListView::ShowModelIn(QAbstractItemView* View, bool Show)
{
    if ((View->model() == FModel) == Show)
        return;
    QItemSelectionModel* Before = View->selectionModel();
    View->setModel(Show ? FModel : nullptr);
    if (Show) {
        QItemSelectionModel* Made = View->selectionModel();
        View->setSelectionModel(FSelection);
        delete Made;
    }
    if (Before != FSelection)
        delete Before;
}

void TCustomFileListView::UseView(QAbstractItemView* View)
{
    const bool HadFocus = CurrentView() && CurrentView()->hasFocus();
    // The icon view lays every row out (each with its icon and text width),
    // so it holds the rows only while it shows them.
    ShowModelIn(FIconView, View == FIconView);
    FStack->setCurrentWidget(View);
    setFocusProxy(View);
    if (FDropMode != 0)
        FDropTarget->Register(View);
    if (HadFocus)
        View->setFocus();
    if (FSelection->currentIndex().isValid())
        View->scrollTo(FSelection->currentIndex());
}

void TCustomFileListView::SetSortColumn(uint8_t Kind)
{
    if (Kind == FSortColumn)
        return;
    FSortColumn = Kind;
    UpdateSortIndicator();
    Resort();
}

void TCustomFileListView::SetSortDescending(bool Value)
{
    if (Value == FSortDescending)
        return;
    FSortDescending = Value;
    UpdateSortIndicator();
    Resort();
}

void TCustomFileListView::UpdateSortIndicator()
{
    const std::vector<TColumnEntry>& Shown = FModel->Columns();
    const auto It = std::find_if(Shown.begin(), Shown.end(),
                                 [this](const TColumnEntry& C) { return C.Kind == FSortColumn; });
    const int Section = It == Shown.end() ? -1 : int(It - Shown.begin());
    FTreeView->header()->setSortIndicator(Section,
                                          FSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TCustomFileListView::HeaderClicked(int Section)
{
    const std::vector<TColumnEntry>& Shown = FModel->Columns();
    // The header flips its indicator by itself; it shows the list's order.
    UpdateSortIndicator();
    if (Section >= 0 && Section < int(Shown.size()) && OnColumnClick)
        OnColumnClick(this, Shown[size_t(Section)].Kind);
}

int TCustomFileListView::SizeFormat() const
{
    return FModel->SizeFormat();
}

void TCustomFileListView::SetSizeFormat(int Mode)
{
    // Sizes are formatted when drawn, so the rows need not be read again.
    FModel->SetSizeFormat(Mode);
}

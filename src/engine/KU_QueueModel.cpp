/*
 * Shows a list of rows to Qt views while gathering many small changes into few notices. FRows is
 * the list as callers have changed it; FShown is the list as the views were last told of it, and
 * rowCount and data read that one. Adding, deleting and changing cells only note the row and ask
 * for a flush, and FlushChanges then brings FShown and the views up to date. Resets skip this and
 * replace both lists at once.
 */
#include "KU_QueueModel.h"

#include "platform/ShowPace.h"

#include <QSize>

#include <algorithm>
#include <unordered_set>
#include <utility>

TListModel::TListModel(std::vector<TListColumn> AColumns, QObject* AParent)
    : QAbstractTableModel(AParent), FColumns(std::move(AColumns))
{
}

TListModel::~TListModel()
{
    FreeShownRows();
}

// Each row is freed once: a shown row is in FShown until its removal is told, even when already
// deleted from FRows, and a row not yet shown is in FAdded. FDeleted and FChanged merely point to
// such rows. Sends no notice, so outside the destructor it must run within a reset.
void TListModel::FreeShownRows()
{
    for (TListItem* Row : FShown.Items())
        delete Row;
    for (TListItem* Row : FAdded)
        delete Row;
    FShown.Clear();
    FRows.Clear();
    FAdded.clear();
    FDeleted.clear();
    FChanged.clear();
    FChangedRoles = 0;
}

TListItem* TListModel::Row(int Index) const
{
    return Index >= 0 && Index < Count() ? FRows[Index] : nullptr;
}

int TListModel::IndexOf(const TListItem* Row) const
{
    return FRows.IndexOf(Row);
}

TListItem* TListModel::Add(TItemInfo* Item, const std::string& Caption, std::vector<std::string> SubItems,
                           bool WithGauge)
{
    auto Row = std::make_unique<TListItem>();
    Row->Caption = Caption;
    Row->SubItems = std::move(SubItems);
    Row->Item = Item;
    if (WithGauge)
        Row->Gauge = std::make_unique<TProgressGauge>();
    return Add(std::move(Row));
}

TListItem* TListModel::Add(std::unique_ptr<TListItem> Row)
{
    const size_t SubCount = FColumns.empty() ? 0 : FColumns.size() - 1;
    // Pads short rows so that there is a text for each column after the first, which SetText
    // relies on when it indexes SubItems: four columns need three texts.
    if (Row->SubItems.size() < SubCount)
        Row->SubItems.resize(SubCount, " ");
    TListItem* Added = Row.release();
    FRows.Add(Added);
    // During a reset the views read everything afresh at its end, so the row counts as shown at
    // once and needs no insert notice.
    if (FResetting) {
        Added->Shown = true;
        FShown.Add(Added);
        return Added;
    }
    FAdded.push_back(Added);
    ChangeSoon();
    emit RowAdded();
    return Added;
}

void TListModel::Delete(TListItem* Row)
{
    if (!FRows.Remove(Row))
        return;
    // The row may still be shown until the next flush, and data would read the item's state
    // through this pointer. Without it the row stays drawable after the item is gone.
    Row->Item = nullptr;
    if (!Row->Shown)
        return; // freed with the added rows, never shown
    FDeleted.push_back(Row);
    ChangeSoon();
}

void TListModel::ChangeSoon()
{
    // One flush is asked for however many changes come before it.
    if (std::exchange(FChangePending, true))
        return;
    ShowAtNextMoment(this, [this] {
        // A direct call of FlushChanges may have done the work already.
        if (FChangePending)
            FlushChanges();
    });
}

void TListModel::FlushChanges()
{
    // Cleared first, so that a change made by a receiver of the notices below asks for a new
    // flush.
    FChangePending = false;
    // Changed cells go first: a changed row may also be deleted, and TellDeletedRows frees it,
    // which would leave FChanged pointing at freed memory. Added rows go last, at the end of what
    // remains.
    TellChangedCells();
    TellDeletedRows();
    TellAddedRows();
}

// One notice over the rows from the first changed to the last: a view then
// repaints what it shows of them once.
void TListModel::TellChangedCells()
{
    int First = -1, Last = -1;
    for (TListItem* Row : FChanged) {
        Row->Changed = false;
        // Positions are taken from FShown, since those are the ones the views use. If rows 3 and 9
        // changed, the notice covers 3 to 9, with the roles of all changes joined.
        const int Index = FShown.IndexOf(Row);
        if (Index < 0)
            continue;
        First = First < 0 ? Index : std::min(First, Index);
        Last = std::max(Last, Index);
    }
    FChanged.clear();
    QList<int> Roles;
    if (FChangedRoles & crDisplay)
        Roles << Qt::DisplayRole;
    if (FChangedRoles & crProgress)
        Roles << ProgressRole;
    if (FChangedRoles & crItemState)
        Roles << ItemStateRole;
    FChangedRoles = 0;
    if (First >= 0)
        emit dataChanged(index(First, 0), index(Last, columnCount() - 1), Roles);
}

// From the bottom up, a run of neighbouring rows at a time.
void TListModel::TellDeletedRows()
{
    std::vector<int> Shown;
    Shown.reserve(FDeleted.size());
    for (const TListItem* Row : FDeleted)
        Shown.push_back(FShown.IndexOf(Row));
    FDeleted.clear();
    std::sort(Shown.begin(), Shown.end());
    // For positions 2, 3, 4 and 7 this tells the removal of 7, then of 2 to 4. Going upwards keeps
    // the positions still to come valid. The iterators run in reverse, so First moves towards
    // smaller numbers.
    for (auto Last = Shown.rbegin(); Last != Shown.rend();) {
        auto First = Last;
        while (std::next(First) != Shown.rend() && *std::next(First) == *First - 1)
            ++First;
        beginRemoveRows(QModelIndex(), *First, *Last);
        for (int Index = *Last; Index >= *First; --Index) {
            TListItem* Row = FShown[Index];
            FShown.Remove(Row);
            delete Row;
        }
        endRemoveRows();
        Last = std::next(First);
    }
}

// All at the end, with one notice; rows deleted before they were shown are
// freed instead.
void TListModel::TellAddedRows()
{
    std::vector<TListItem*> Added = std::exchange(FAdded, {});
    // Delete takes an unshown row out of FRows but leaves it in FAdded, so a row missing from
    // FRows here was deleted in the meantime.
    const auto Gone = std::partition(Added.begin(), Added.end(),
                                     [this](const TListItem* Row) { return FRows.Contains(Row); });
    for (auto Row = Gone; Row != Added.end(); ++Row)
        delete *Row;
    Added.erase(Gone, Added.end());
    if (Added.empty())
        return;
    // Qt wants the first and last new position before the rows go in: with 10 shown and 3 added,
    // 10 and 11 would be too few, it is 10 to 12.
    beginInsertRows(QModelIndex(), FShown.Count(), FShown.Count() + static_cast<int>(Added.size()) - 1);
    for (TListItem* Row : Added) {
        Row->Shown = true;
        FShown.Add(Row);
    }
    endInsertRows();
}

int TListModel::RowOfIndex(const QModelIndex& Index) const
{
    // A view's position refers to FShown, which can differ from FRows until the flush. With A, B,
    // C shown and A deleted, view row 1 is B and gives 0, while view row 0 gives -1.
    const TListItem* Row = Index.isValid() && Index.row() < FShown.Count() ? FShown[Index.row()] : nullptr;
    return Row ? FRows.IndexOf(Row) : -1;
}

void TListModel::Clear()
{
    BeginReset();
    EndReset();
}

void TListModel::TakeRows(TSlicedRelease& Release)
{
    // Swapping in an empty set with nothing kept leaves the model empty and hands all its old rows
    // to Release.
    TListRows None;
    PutRows(None, {}, Release);
}

void TListModel::PutRows(TListRows& Rows, const std::vector<TListItem*>& Kept, TSlicedRelease& Release)
{
    beginResetModel();
    // Every row the model owns: those the views know and those added since.
    std::vector<TListItem*> Owned = FShown.Items();
    Owned.insert(Owned.end(), FAdded.begin(), FAdded.end());
    const std::unordered_set<const TListItem*> Keep(Kept.begin(), Kept.end());
    std::vector<std::unique_ptr<TListItem>> Gone;
    Gone.reserve(Owned.size());
    // Rows in Kept stay alive and change lists only; ownership of all others passes to Release.
    for (TListItem* Row : Owned)
        if (!Keep.contains(Row))
            Gone.emplace_back(Row);
    Release.AddContainer(std::move(Gone));
    // The exchange leaves Rows empty, so its destructor does not free rows the model now owns. The
    // old look-up lists go to Release too, as they hold an entry for each row.
    Release.AddContainer(std::exchange(FShown, std::exchange(Rows.FShown, {})));
    Release.AddContainer(std::exchange(FRows, std::exchange(Rows.FRows, {})));
    // Kept rows come after the new ones, in the order of Kept. Their change marks are cleared
    // along with FChanged; a mark left set would keep CellChanged from ever noting the row again.
    for (TListItem* Row : Kept) {
        Row->Shown = true;
        Row->Changed = false;
        FRows.Add(Row);
        FShown.Add(Row);
    }
    FAdded.clear();
    FDeleted.clear();
    FChanged.clear();
    FChangedRoles = 0;
    endResetModel();
}

// ---------------------------------------------------------------- TListRows

TListRows::~TListRows()
{
    for (int Index = 0; Index < FRows.Count(); ++Index)
        delete FRows[Index];
}

// The rows go in with the reset that shows them.
void TListRows::Add(std::unique_ptr<TListItem> Row)
{
    Row->Shown = true;
    // The pointer must be read before release empties Row in the next line.
    FShown.Add(Row.get());
    FRows.Add(Row.release());
}

void TListRows::GiveUp(TSlicedRelease& Release)
{
    std::vector<std::unique_ptr<TListItem>> Rows;
    Rows.reserve(static_cast<size_t>(FRows.Count()));
    for (int Index = 0; Index < FRows.Count(); ++Index)
        Rows.emplace_back(FRows[Index]);
    Release.AddContainer(std::move(Rows));
    // Emptying FRows keeps the destructor from freeing the rows a second time.
    Release.AddContainer(std::exchange(FRows, {}));
    Release.AddContainer(std::exchange(FShown, {}));
}

// Must be followed by EndReset. In between, Add puts rows straight into both lists, and cell
// changes are not noted.
void TListModel::BeginReset()
{
    beginResetModel();
    FResetting = true;
    FreeShownRows();
}

void TListModel::EndReset()
{
    FResetting = false;
    endResetModel();
}

void TListModel::SetText(TListItem* Row, int Column, const std::string& Text)
{
    if (Column < 0 || Column >= static_cast<int>(FColumns.size()))
        return;
    std::string& Cell = Column == 0 ? Row->Caption : Row->SubItems[static_cast<size_t>(Column - 1)];
    if (Cell == Text)
        return;
    Cell = Text;
    CellChanged(Row, crDisplay);
}

std::string TListModel::Text(const TListItem* Row, int Column) const
{
    if (Column == 0)
        return Row->Caption;
    const size_t Sub = static_cast<size_t>(Column - 1);
    return Column > 0 && Sub < Row->SubItems.size() ? Row->SubItems[Sub] : std::string();
}

void TListModel::SetProgress(TListItem* Row, int Percent)
{
    if (!Row->Gauge || Row->Gauge->Position == Percent)
        return;
    Row->Gauge->Position = Percent;
    CellChanged(Row, crProgress);
}

void TListModel::RowChanged(TListItem* Row)
{
    CellChanged(Row, crItemState);
    emit RowStateChanged();
}

// A row not yet shown shows its cells as they are then.
void TListModel::CellChanged(TListItem* Row, int Roles)
{
    // Both tests are needed: rows added during a reset are already marked as shown.
    if (FResetting || !Row->Shown)
        return;
    FChangedRoles |= Roles;
    // The mark keeps a row in FChanged once, however often its cells change before the flush.
    if (!std::exchange(Row->Changed, true))
        FChanged.push_back(Row);
    ChangeSoon();
}

int TListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : FShown.Count();
}

int TListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TListModel::data(const QModelIndex& Index, int Role) const
{
    // Reads FShown, not FRows, so the answer fits the row count the views were told, even with
    // changes waiting.
    const TListItem* R = Index.isValid() && Index.row() < FShown.Count() ? FShown[Index.row()] : nullptr;
    if (!R)
        return {};
    switch (Role) {
    case Qt::DisplayRole:
        return QString::fromStdString(Text(R, Index.column()));
    case ProgressRole:
        return R->Gauge ? QVariant(R->Gauge->Position) : QVariant();
    case ItemStateRole:
        return R->Item ? QVariant(static_cast<int>(R->Item->State)) : QVariant();
    default:
        return {};
    }
}

QVariant TListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= static_cast<int>(FColumns.size()))
        return {};
    const TListColumn& C = FColumns[static_cast<size_t>(Section)];
    switch (Role) {
    case Qt::DisplayRole:
        return QString::fromStdString(C.Caption);
    case Qt::TextAlignmentRole:
        return static_cast<int>(C.Alignment | Qt::AlignVCenter);
    case Qt::SizeHintRole:
        return QSize(C.Width, 0);
    case MinWidthRole:
        return C.MinWidth;
    case MaxWidthRole:
        return C.MaxWidth;
    case SampleRole:
        return C.Sample.empty() ? QVariant() : QVariant(QString::fromStdString(C.Sample));
    default:
        return {};
    }
}

/*
 * Serves the views a table over a shared row vector of which they see only the first FShown rows.
 * ResetRows swaps in a new vector with nothing shown, and ShowMoreRows then uncovers it slice by
 * slice until it returns 0. Changes to the columns or to the set of rows stand between Qt's begin
 * and end calls, which keep views and selections in step.
 */
#include "KU_FileListModel.h"

#include <algorithm>
#include <utility>

TFileListModel::TFileListModel(bool Remote, TListIcons& Icons, QObject* Parent)
    : QAbstractTableModel(Parent), FRemote(Remote), FIcons(Icons)
{
}

void TFileListModel::SetColumns(std::vector<TColumnEntry> Columns)
{
    beginResetModel();
    FColumns = std::move(Columns);
    endResetModel();
}

void TFileListModel::SetSizeFormat(int Value)
{
    FSizeFormat = Value;
    // Without a size column this equals FColumns.size(), which the range check below refuses.
    // Column 0 is left out too, as it shows the name whatever its kind.
    const int SizeColumn = int(std::find_if(FColumns.begin(), FColumns.end(),
                                            [](const TColumnEntry& C) { return C.Kind == ckSize; }) -
                               FColumns.begin());
    if (SizeColumn > 0 && SizeColumn < columnCount() && rowCount() > 0)
        emit dataChanged(index(0, SizeColumn), index(rowCount() - 1, SizeColumn));
}

std::shared_ptr<std::vector<TScanItem>> TFileListModel::ResetRows(const QString& Folder,
                                                                  std::vector<TScanItem> Rows)
{
    beginResetModel();
    std::shared_ptr<std::vector<TScanItem>> Old =
        std::exchange(FRows, std::make_shared<std::vector<TScanItem>>(std::move(Rows)));
    // Must be zero before endResetModel, when views count the rows again: an old count of 500 over
    // 10 new rows would send data past the end.
    FShown = 0;
    FRowsFolder = Folder;
    endResetModel();
    return Old;
}

// A selection taken of the rows may still be read on a worker: the rows
// are copied first (rare: rows removed while a road reads them).
std::vector<TScanItem>& TFileListModel::OwnRows()
{
    // The model's own share counts as one, so more than 1 means someone else holds the rows.
    if (FRows.use_count() > 1)
        FRows = std::make_shared<std::vector<TScanItem>>(*FRows);
    return *FRows;
}

size_t TFileListModel::ShowMoreRows(size_t Count)
{
    Count = std::min(Count, FRows->size() - FShown);
    if (Count > 0) {
        // Qt takes the last row inclusively: 256 shown and 512 more gives 256 to 767.
        beginInsertRows(QModelIndex(), int(FShown), int(FShown + Count) - 1);
        FShown += Count;
        endInsertRows();
    }
    return FRows->size() - FShown;
}

void TFileListModel::RemoveRows(std::vector<int> Rows)
{
    std::sort(Rows.begin(), Rows.end(), std::greater<int>());
    Rows.erase(std::unique(Rows.begin(), Rows.end()), Rows.end());
    std::erase_if(Rows, [this](int Row) { return Row < 0 || Row >= rowCount(); });
    // Runs of neighbouring rows go in one step, from the bottom up.
    for (size_t I = 0; I < Rows.size();) {
        size_t J = I + 1;
        while (J < Rows.size() && Rows[J] == Rows[J - 1] - 1)
            ++J;
        // The order is descending, so the run's first entry is its last row. {7, 3, 4, 5, 4}
        // becomes 7, 5, 4, 3 and goes as 7 to 7, then 3 to 5; the lower numbers stay right
        // meanwhile.
        const int Last = Rows[I], First = Rows[J - 1];
        beginRemoveRows(QModelIndex(), First, Last);
        std::vector<TScanItem>& Own = OwnRows();
        Own.erase(Own.begin() + First, Own.begin() + Last + 1);
        // Hidden rows move up by as much, so none of them comes into view.
        FShown -= size_t(Last - First + 1);
        endRemoveRows();
        I = J;
    }
}

int TFileListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : int(FShown);
}

int TFileListModel::columnCount(const QModelIndex& Parent) const
{
    // A list view shows column 0 even while no column is made.
    return Parent.isValid() ? 0 : std::max<int>(1, int(FColumns.size()));
}

QVariant TFileListModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() >= rowCount())
        return QVariant();
    const TScanItem& Item = (*FRows)[size_t(Index.row())];
    const int Column = Index.column();
    const uint8_t Kind = Column < int(FColumns.size()) ? FColumns[size_t(Column)].Kind : uint8_t(ckName);
    switch (Role) {
    case Qt::DisplayRole:
        return Column == 0 ? Item.Name : CellText(Item, Kind, FSizeFormat, FRemote);
    case Qt::DecorationRole:
        return Column == 0 ? Decoration(Index.row()) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(ColumnAlignment(Kind));
    default:
        return QVariant();
    }
}

QVariant TFileListModel::Decoration(int Row) const
{
    TScanItem& Item = (*FRows)[size_t(Row)];
    // A lookup that gives a negative index is asked again at the next draw.
    if (Item.ImageIndex < 0 && IconLookup)
        Item.ImageIndex = IconLookup(Item);
    return FIcons.Icon(Item.ImageIndex);
}

QVariant TFileListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const
{
    if (Orientation != Qt::Horizontal || Section < 0 || Section >= int(FColumns.size()))
        return QVariant();
    const uint8_t Kind = FColumns[size_t(Section)].Kind;
    if (Role == Qt::DisplayRole)
        return ColumnCaption(Kind);
    if (Role == Qt::TextAlignmentRole)
        return QVariant::fromValue(ColumnAlignment(Kind));
    return QVariant();
}

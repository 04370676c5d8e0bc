#include "KU_QueueModel.h"

#include <QSize>

TListModel::TListModel(std::vector<TListColumn> AColumns, QObject* AParent)
    : QAbstractTableModel(AParent), FColumns(std::move(AColumns))
{
}

TListModel::~TListModel()
{
    for (TListItem* Row : FRows.Items())
        delete Row;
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
    const size_t SubCount = FColumns.empty() ? 0 : FColumns.size() - 1;
    if (Row->SubItems.size() < SubCount)
        Row->SubItems.resize(SubCount, " ");
    Row->Item = Item;
    if (WithGauge)
        Row->Gauge = std::make_unique<TProgressGauge>();
    TListItem* Added = Row.release();
    if (FResetting) {
        FRows.Add(Added);
        return Added;
    }
    beginInsertRows(QModelIndex(), Count(), Count());
    FRows.Add(Added);
    endInsertRows();
    return Added;
}

void TListModel::Delete(TListItem* Row)
{
    const int Index = IndexOf(Row);
    if (Index < 0)
        return;
    beginRemoveRows(QModelIndex(), Index, Index);
    FRows.Remove(Row);
    endRemoveRows();
    delete Row;
}

void TListModel::Clear()
{
    BeginReset();
    EndReset();
}

void TListModel::BeginReset()
{
    beginResetModel();
    FResetting = true;
    for (TListItem* Row : FRows.Items())
        delete Row;
    FRows.Clear();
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
    CellChanged(Row, Column, Column, {Qt::DisplayRole});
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
    CellChanged(Row, 0, columnCount() - 1, {ProgressRole});
}

void TListModel::RowChanged(TListItem* Row)
{
    CellChanged(Row, 0, columnCount() - 1, {ItemStateRole});
}

void TListModel::CellChanged(TListItem* Row, int FirstColumn, int LastColumn, const QList<int>& Roles)
{
    const int Index = FResetting ? -1 : IndexOf(Row);
    if (Index >= 0)
        emit dataChanged(index(Index, FirstColumn), index(Index, LastColumn), Roles);
}

int TListModel::rowCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : Count();
}

int TListModel::columnCount(const QModelIndex& Parent) const
{
    return Parent.isValid() ? 0 : static_cast<int>(FColumns.size());
}

QVariant TListModel::data(const QModelIndex& Index, int Role) const
{
    const TListItem* R = Index.isValid() ? Row(Index.row()) : nullptr;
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

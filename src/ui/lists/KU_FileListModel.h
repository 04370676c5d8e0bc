// The item model of one file list: its rows (`TScanItem`, in list order),
// its column table, and how cells read. Column 0 always shows the name with
// the row's icon, whatever its kind; the other columns show the cell text of
// their kind. Icons are looked up when a row is first drawn and kept in the
// row's ImageIndex. The model also remembers the folder its rows belong to,
// which is what row paths are built from. GUI thread only.
#pragma once

#include "KU_ListIcons.h"
#include "KU_ScanItem.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <vector>

class TFileListModel : public QAbstractTableModel
{
public:
    // Gives the icon index of a row not looked up yet.
    using TIconLookup = std::function<int32_t(const TScanItem& Item)>;

    TFileListModel(bool Remote, TListIcons& Icons, QObject* Parent = nullptr);

    bool Remote() const { return FRemote; }

    const std::vector<TColumnEntry>& Columns() const { return FColumns; }
    void SetColumns(std::vector<TColumnEntry> Columns);
    int SizeFormat() const { return FSizeFormat; }
    void SetSizeFormat(int Value);

    const std::vector<TScanItem>& Rows() const { return FRows; }
    const QString& RowsFolder() const { return FRowsFolder; }
    // Drops every row; the rows to come belong to Folder.
    void ResetRows(const QString& Folder);
    // Moves Count rows from Source, starting at From, to the end.
    void AppendRows(std::vector<TScanItem>& Source, size_t From, size_t Count);
    // Removes the given rows (any order, duplicates allowed).
    void RemoveRows(std::vector<int> Rows);

    TIconLookup IconLookup;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    QVariant Decoration(int Row) const;

    bool FRemote;
    TListIcons& FIcons;
    std::vector<TColumnEntry> FColumns;
    int FSizeFormat = -1;
    QString FRowsFolder;
    // Mutable for the icon index, which is filled in when a row is first drawn.
    mutable std::vector<TScanItem> FRows;
};

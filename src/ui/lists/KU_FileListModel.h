// The item model of one file list: its rows (`TScanItem`, in list order),
// its column table, and how cells read. Column 0 always shows the name with
// the row's icon, whatever its kind; the other columns show the cell text of
// their kind. Icons are looked up when a row is first drawn and kept in the
// row's ImageIndex. The model also remembers the folder its rows belong to,
// which is what row paths are built from. GUI thread only.
#pragma once

#include "KU_ListIcons.h"
#include "ui/rules/KU_ScanItem.h"
#include "ui/rules/KU_SelectionText.h"

#include <QAbstractTableModel>
#include <QString>

#include <functional>
#include <memory>
#include <span>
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

    // The rows shown.
    std::span<const TScanItem> Rows() const { return {FRows->data(), FShown}; }
    // Every row held, shared: a worker may read them while the list goes on.
    TSharedRows SharedRows() const { return FRows; }
    const QString& RowsFolder() const { return FRowsFolder; }
    // Takes Rows, the rows of Folder, none of them shown yet, and hands back
    // the rows it held, so the caller decides where they are freed (whoever
    // lets them go last frees them).
    std::shared_ptr<std::vector<TScanItem>> ResetRows(const QString& Folder,
                                                      std::vector<TScanItem> Rows = {});
    // Shows up to Count more rows; gives the number still hidden.
    size_t ShowMoreRows(size_t Count);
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
    // The rows, to be changed only where nobody shares them.
    std::vector<TScanItem>& OwnRows();

    // Rows are shown from the front; the rest wait for ShowMoreRows. The icon
    // index is filled in when a row is first drawn, also while the rows are
    // shared: a reader of the rows never reads it.
    std::shared_ptr<std::vector<TScanItem>> FRows = std::make_shared<std::vector<TScanItem>>();
    size_t FShown = 0;
};

// The rows of the queue view and of the uploaded and downloaded views, as Qt
// item models that the queue manager fills and the widgets of the user
// interface show. A row is a TListItem: its caption is column 0, its
// sub-items columns 1 and up, and its data the queue item it shows (and, in
// the queue view, the item's progress gauge).
//
// Roles: DisplayRole of a cell is its text; the header gives each column's
// caption (DisplayRole), alignment (TextAlignmentRole), width (SizeHintRole)
// and width bounds (MinWidthRole, MaxWidthRole; 0 = no maximum), and the
// texts the column commonly shows (SampleRole, one per line), whose widest
// in its font a view fits. The gauge's
// position is the ProgressRole of the row's cells; the item's state is
// ItemStateRole. GUI thread only; only changed cells are reported. A row is
// found by its pointer in logarithmic time, so a queue of hundreds of
// thousands of rows stays quick to update.
//
// Rows and views: Count, Row and IndexOf know the rows as they are; the views
// (rowCount, data, the model indexes) learn of every change a little later,
// all of one moment's changes at once, at the window's pace
// (platform/ShowPace.h): rows added, rows deleted and cells changed. A tree view lays out every row again
// after each insertion or removal it is told, and a view repaints after each
// change it is told of, so a queue that finishes thousands of files a second
// costs its views a few updates a second instead of one a file. Until then
// an added row is not shown, a deleted row still shows its last texts and
// belongs to no item, and a changed cell is repainted only with whatever
// else the view repaints; RowOfIndex turns a view's index into a row.
// FlushChanges tells the views now.
#pragma once

#include "KU_IndexedList.h"
#include "KU_SlicedRelease.h"
#include "KU_Types.h"

#include <QAbstractTableModel>

#include <memory>
#include <string>
#include <vector>

// The progress bar over a queue row's "Progress" cell: a percentage.
struct TProgressGauge
{
    int Max = 100;
    int Position = 0;
};

// One row. The row does not own its item: the queue manager does.
class TListItem
{
public:
    std::string Caption;
    std::vector<std::string> SubItems;
    TItemInfo* Item = nullptr;
    std::unique_ptr<TProgressGauge> Gauge; // queue rows only
    // The model's marks: the views know the row (Shown); a cell changed
    // since the views were last told (Changed).
    bool Shown = false;
    bool Changed = false;
};

// Rows made away from a model, on a worker (a queue file's), to be put in at
// once (TListModel::PutRows); the rows not put in go with it, or a slice at a
// time through GiveUp.
class TListRows
{
public:
    TListRows() = default;
    ~TListRows();
    TListRows(const TListRows&) = delete;
    TListRows& operator=(const TListRows&) = delete;

    void Add(std::unique_ptr<TListItem> Row);
    int Count() const { return FRows.Count(); }
    // The rows go to Release, which frees them a piece at a time.
    void GiveUp(TSlicedRelease& Release);

private:
    friend class TListModel;
    TIndexedList<TListItem> FRows;  // owned
    TIndexedList<TListItem> FShown; // the same rows: the model keeps both
};

struct TListColumn
{
    std::string Caption;
    Qt::Alignment Alignment = Qt::AlignLeft;
    int MinWidth = 0;
    int MaxWidth = 0; // 0 = no maximum
    int Width = 0;
    // The texts the column commonly shows, one per line; empty when Width
    // shows them.
    std::string Sample;
};

class TListModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum TRoles { ProgressRole = Qt::UserRole + 1, ItemStateRole, MinWidthRole, MaxWidthRole, SampleRole };

    explicit TListModel(std::vector<TListColumn> AColumns, QObject* AParent = nullptr);
    ~TListModel() override;
    TListModel(const TListModel&) = delete;
    TListModel& operator=(const TListModel&) = delete;

    const std::vector<TListColumn>& Columns() const { return FColumns; }
    int Count() const { return FRows.Count(); }
    TListItem* Row(int Index) const;         // null outside the rows
    int IndexOf(const TListItem* Row) const; // -1 when not a row of this model

    // Appends a row; sub-items missing from SubItems are " " up to one per
    // column. RowAdded is raised at once (not in a reset), the views are
    // told with the next changes.
    TListItem* Add(TItemInfo* Item, const std::string& Caption, std::vector<std::string> SubItems,
                   bool WithGauge);
    TListItem* Add(std::unique_ptr<TListItem> Row);
    // The row goes at once; the views are told with the next changes.
    void Delete(TListItem* Row);
    // The views are told of every change now: changed cells, then deleted
    // rows, then added rows.
    void FlushChanges();
    void Reserve(size_t More)
    {
        FRows.Reserve(More);
        FShown.Reserve(More);
    }
    void Clear();
    // Empties the model like Clear, with one reset of the views, but hands
    // the rows (those still shown included) and their look-up tables to
    // Release, which frees them a piece at a time.
    void TakeRows(TSlicedRelease& Release);
    // Like TakeRows, but Rows take the place of the rows given up, and the
    // rows of Kept stay, after them, in their order: a whole queue loaded at
    // once, with the rows queued meanwhile.
    void PutRows(TListRows& Rows, const std::vector<TListItem*>& Kept, TSlicedRelease& Release);
    // Replaces every row with one reset of the views (a whole queue loaded
    // at once): BeginReset frees the rows (and drops the changes not yet
    // told); rows added until EndReset are shown by the reset itself.
    void BeginReset();
    void EndReset();
    // Column 0 is the caption, n > 0 sub-item n - 1; unchanged text reports nothing.
    void SetText(TListItem* Row, int Column, const std::string& Text);
    std::string Text(const TListItem* Row, int Column) const;
    void SetProgress(TListItem* Row, int Percent);
    // Rows whose item changed state outside SetText report it through here;
    // RowStateChanged is raised at once, the views are told later.
    void RowChanged(TListItem* Row);
    // The row of a view's index; -1 for a deleted row the views still show.
    int RowOfIndex(const QModelIndex& Index) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

signals:
    // A row was added, an item changed state: for an owner that keeps what
    // depends on them (the views learn of them with the next changes).
    void RowAdded();
    void RowStateChanged();

private:
    // Role bits of the changes not yet told.
    enum TChangedRole { crDisplay = 1, crProgress = 2, crItemState = 4 };

    void CellChanged(TListItem* Row, int Roles);
    void ChangeSoon();
    void TellChangedCells();
    void TellDeletedRows();
    void TellAddedRows();
    void FreeShownRows();

    std::vector<TListColumn> FColumns;
    TIndexedList<TListItem> FRows;  // the rows
    TIndexedList<TListItem> FShown; // owned: what the views know, the rows and the deleted ones not yet told
    std::vector<TListItem*> FAdded; // owned: rows added and not yet shown, some of them deleted since
    std::vector<TListItem*> FDeleted; // rows deleted and still shown
    std::vector<TListItem*> FChanged; // shown rows with a cell changed
    int FChangedRoles = 0;
    bool FChangePending = false; // the next changes are told soon
    bool FResetting = false;
};

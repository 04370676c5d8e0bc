// The comparison list of the synchronisation dialog: one row per
// `TSyncRow`, in four columns ("Local", the action image, "Remote", "Info"),
// each cell in the colour the comparison gives it, with grid lines and
// whole-row selection. Selected rows take the view's highlight colours.
#pragma once

#include "controls/uReportView.h"
#include "ui/rules/KU_SyncCompare.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <array>
#include <vector>

// The row images, by `TSyncImage`: folder, file, no transfer, upload, download.
using TSyncImages = std::array<QIcon, 5>;

class TSyncListModel : public QAbstractTableModel
{
public:
    TSyncListModel(const TSyncImages& Images, QObject* Parent);

    void SetRows(std::vector<TSyncRow> Rows);
    const std::vector<TSyncRow>& Rows() const { return FRows; }

    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    QVariant Image(const TSyncRow& Row, int Column) const;

    const TSyncImages& FImages;
    std::vector<TSyncRow> FRows;
};

// Draws the action image centred in its column and the source's image in
// the "Remote" cell of a download row, with the names of both name columns
// lined up whether their cell has an image or not; the rest as the report
// view does.
class TSyncItemDelegate : public TReportItemDelegate
{
public:
    using TReportItemDelegate::TReportItemDelegate;

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;
};

class TSyncListView : public TReportView
{
public:
    explicit TSyncListView(QWidget* Parent = nullptr);

    TSyncListModel& Model() { return *FModel; }
    const TSyncImages& Images() const { return ImageList1; }

private:
    TSyncImages ImageList1;
    TSyncListModel* FModel = nullptr;
};

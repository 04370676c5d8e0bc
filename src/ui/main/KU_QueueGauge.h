// The queue list's cells: every cell as the report view draws it, except the
// "Progress" cell of a row that has a gauge, which shows the gauge: a bar
// filled to the row's percentage with the percentage written across it.
// Selected rows draw the gauge in the highlight colours, other rows in the
// view's own colour and font colour.
#pragma once

#include "controls/uReportView.h"

class TQueueGaugeDelegate : public TReportItemDelegate
{
public:
    TQueueGaugeDelegate(TReportView* AView, int AProgressColumn);

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    TReportView* FView;
    int FProgressColumn;
};

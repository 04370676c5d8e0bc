/*
 * Paints a percentage bar in one column of a report view and leaves other cells to the base
 * delegate. The model decides through ProgressRole which rows have a bar; the view supplies the
 * colours and the selection.
 */
#include "ui/main/KU_QueueGauge.h"

#include "engine/KU_QueueModel.h"

#include <QItemSelectionModel>
#include <QPainter>

#include <algorithm>

TQueueGaugeDelegate::TQueueGaugeDelegate(TReportView* AView, int AProgressColumn)
    : TReportItemDelegate(AView), FView(AView), FProgressColumn(AProgressColumn)
{
}

void TQueueGaugeDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                                const QModelIndex& Index) const
{
    const QVariant Progress = Index.data(TListModel::ProgressRole);
    if (Index.column() != FProgressColumn || !Progress.isValid()) {
        TReportItemDelegate::paint(Painter, Option, Index);
        return;
    }
    const QRect Gauge = Option.rect.adjusted(1, 1, -1, -1);
    if (Gauge.width() < 0)
        return;
    const bool Selected = FView->selectionModel() && FView->selectionModel()->isSelected(Index);
    const QColor Back = Selected ? FView->palette().color(QPalette::Highlight) : FView->Color();
    const QColor Fore = Selected ? FView->palette().color(QPalette::HighlightedText) : FView->FontColor();
    const int Percent = std::clamp(Progress.toInt(), 0, 100);
    // Whole-number division rounds down: a gauge 150 wide at 33 percent is filled for 49 pixels.
    const QRect Filled(Gauge.left(), Gauge.top(), Gauge.width() * Percent / 100, Gauge.height());
    const QString Text = QString::number(Percent) + '%';
    Painter->save();
    Painter->fillRect(Gauge, Back);
    Painter->fillRect(Filled, Fore);
    Painter->setFont(Option.font);
    // The text in the bar's colour over the filled part and in the fill's over the rest.
    Painter->setPen(Fore);
    Painter->drawText(Gauge, Qt::AlignCenter, Text);
    // The second pass draws the same text at the same place, so a digit across the bar's edge
    // changes colour there. Intersecting keeps any clip the painter already had.
    Painter->setClipRect(Filled, Qt::IntersectClip);
    Painter->setPen(Back);
    Painter->drawText(Gauge, Qt::AlignCenter, Text);
    // Drops the clip, pen and font, which would otherwise carry over into the next cell.
    Painter->restore();
}

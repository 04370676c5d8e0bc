/*
 * Qt's drag and drop events on a watched widget become effect bits and callbacks here. eventFilter
 * routes them to DragEnter, DragOver, DragLeave and Drop. DragEnter has the descendant check the
 * data and keeps it in FDataObject; while that is null, moves and drops are turned away.
 * DoGetDropEffect works out the effect anew on enter, move and drop, and the callbacks may still
 * change it before ApplyEffect passes it to Qt. FLastPoint, FScrollMargin and FScrollDirections
 * link the moves to the timer that scrolls between them.
 */
#include "DropTarget.h"

#include "rtl/PathText.h"

#include <QAbstractScrollArea>
#include <QClipboard>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

namespace {

constexpr int ScrollInterval = 100; // ms between two auto-scroll steps
constexpr TDropEffect AllEffects = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

// Tells Qt's drag loop the effect: the one action it stands for, or a refusal.
void ApplyEffect(QDropEvent* Event, TDropEffect Effect)
{
    const Qt::DropAction Action = EffectToAction(Effect);
    Event->setDropAction(Action);
    Event->setAccepted(Action != Qt::IgnoreAction);
}

TDropEffect OfferedEffects(const QDropEvent* Event)
{
    // The cast relies on Qt's copy, move and link actions (1, 2, 4) using the same bits as the
    // DROPEFFECT_ values; the mask drops whatever else Qt sets.
    return TDropEffect(Event->possibleActions().toInt()) & AllEffects;
}

// A bar the user can scroll by: not switched off and with a range to scroll.
bool CanScroll(const QScrollBar* Bar, Qt::ScrollBarPolicy Policy)
{
    return Policy != Qt::ScrollBarAlwaysOff && Bar->maximum() > Bar->minimum();
}

// One line towards the edge the pointer rests near, if any.
void StepTowardsEdge(QScrollBar* Bar, int Pos, int Extent, int Margin)
{
    // With a margin of 16 and an extent of 200, positions below 16 step back, those above 184 step
    // forward and the rest do nothing.
    if (Pos < Margin)
        Bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (Pos > Extent - Margin)
        Bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
}

bool NearEdge(int Pos, int Extent, int Margin)
{
    // Uses the same bounds as StepTowardsEdge, so the scroll bit is set exactly where a tick would
    // move the bar.
    return Pos < Margin || Pos > Extent - Margin;
}

// A file manager percent-encodes a name's bytes, which need not be UTF-8;
// toLocalFile would show such bytes as replacement characters and so name
// another file.
QString LocalPathOf(const QUrl& Url)
{
    // A URL with a host names a network path, which needs the host that Url.path() leaves out.
    if (!Url.host().isEmpty())
        return Url.toLocalFile();
    // The fully encoded path is plain ASCII, so toLatin1 loses nothing; %E9 then becomes the
    // single byte E9.
    return PathText(QByteArray::fromPercentEncoding(Url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

} // namespace

bool HasOwnRows(const QMimeData* Data)
{
    return Data && Data->hasFormat(KestrixRowListMimeType) && RowsOriginOf(Data) != roNone;
}

QStringList LocalFilesOf(const QMimeData* Data)
{
    QStringList Files;
    if (!Data || !Data->hasUrls())
        return Files;
    for (const QUrl& Url : Data->urls())
        if (Url.isLocalFile() && !Url.toLocalFile().isEmpty())
            Files.append(LocalPathOf(Url));
    return Files;
}

// ---------------------------------------------------------------- TDropTarget

TDropTarget::TDropTarget(QObject* AOwner) : QObject(AOwner)
{
    FScrollTimer.setInterval(ScrollInterval);
    // Passing this as the context ends the connection together with the object.
    connect(&FScrollTimer, &QTimer::timeout, this, [this] { ScrollTick(); });
}

TDropTarget::~TDropTarget()
{
    Unregister();
}

void TDropTarget::Register(QWidget* Control)
{
    if (Control == FTarget)
        return;
    if (FTarget)
        Unregister();
    FTarget = Control;
    if (!Control)
        return;
    FWatched = EventWidget();
    // Must be read before the next line overwrites it, since Unregister puts this value back.
    FWatchedAcceptedDrops = FWatched->acceptDrops();
    FWatched->setAcceptDrops(true);
    FWatched->installEventFilter(this);
}

void TDropTarget::Unregister()
{
    FScrollTimer.stop();
    FDataObject = nullptr;
    // FWatched is null by itself when the widget has been destroyed; then there is nothing to
    // restore.
    if (FWatched) {
        FWatched->removeEventFilter(this);
        FWatched->setAcceptDrops(FWatchedAcceptedDrops);
    }
    FWatched = nullptr;
    FTarget = nullptr;
}

QWidget* TDropTarget::EventWidget() const
{
    // Qt delivers a scroll area's drag events to its viewport, so a filter on the area itself
    // would miss them.
    if (auto* Area = qobject_cast<QAbstractScrollArea*>(FTarget.data()))
        return Area->viewport();
    return FTarget;
}

TDropEffect TDropTarget::PasteFromClipboard()
{
    return PreferredDropEffectOf(QGuiApplication::clipboard()->mimeData());
}

bool TDropTarget::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched != FWatched)
        return false;
    switch (Event->type()) {
    case QEvent::DragEnter:
        // Enter and move events derive from QDropEvent in Qt, so one cast serves all three; a
        // leave event does not and carries no data.
        DragEnter(static_cast<QDropEvent*>(Event));
        // Returning true consumes the event, so the widget's own drag handlers do not run as well.
        return true;
    case QEvent::DragMove:
        DragOver(static_cast<QDropEvent*>(Event));
        return true;
    case QEvent::DragLeave:
        DragLeave();
        return true;
    case QEvent::Drop:
        Drop(static_cast<QDropEvent*>(Event));
        return true;
    default:
        return false;
    }
}

void TDropTarget::DragEnter(QDropEvent* Event)
{
    ClearData();
    // Has to be set before HasValidFormats and DoGetData, as descendants reach the data through
    // DataObject().
    FDataObject = Event->mimeData();
    FLastPoint = Event->position().toPoint();
    if (!HasValidFormats()) {
        RefuseDrag(Event);
        return;
    }
    // Data that cannot be read on enter cannot be dropped either: the drag is
    // refused as one without a format this target reads.
    if (GetDataOnEnter && !DoGetData()) {
        RefuseDrag(Event);
        return;
    }
    // Has to come before DoGetDropEffect, which tests the point against the margin and directions
    // taken here.
    TakeScrollSettings();
    TDropEffect Effect = DoGetDropEffect(Event->modifiers(), FLastPoint, OfferedEffects(Event));
    DoEnter(Event->modifiers(), FLastPoint, Effect);
    ApplyEffect(Event, Effect);
    // Accepting the enter keeps the moves coming even while no effect is
    // allowed, so a modifier key pressed later can still allow one.
    Event->accept();
}

void TDropTarget::RefuseDrag(QDropEvent* Event)
{
    ClearData();
    // With FDataObject null, DragOver ignores later moves and Drop answers DROPEFFECT_NONE.
    FDataObject = nullptr;
    Event->ignore();
}

void TDropTarget::DragOver(QDropEvent* Event)
{
    // Kept for ScrollTick, which runs between moves while the pointer may be resting.
    FLastPoint = Event->position().toPoint();
    if (!FDataObject) {
        FScrollTimer.stop();
        Event->ignore();
        return;
    }
    TDropEffect Effect = DoGetDropEffect(Event->modifiers(), FLastPoint, OfferedEffects(Event));
    DoDragOver(Event->modifiers(), FLastPoint, Effect);
    if (FScrollDirections != 0 && (Effect & DROPEFFECT_SCROLL)) {
        // Starting a running QTimer restarts its interval, so without this test steady pointer
        // moves would keep putting the next scroll step off.
        if (!FScrollTimer.isActive())
            FScrollTimer.start();
    } else {
        FScrollTimer.stop();
    }
    ApplyEffect(Event, Effect);
}

void TDropTarget::DragLeave()
{
    // The data and the timer are gone before OnLeave runs, so its handler finds DataObject() null.
    ClearData();
    FScrollTimer.stop();
    FDataObject = nullptr;
    DoLeave();
}

void TDropTarget::Drop(QDropEvent* Event)
{
    if (!FDataObject) {
        ApplyEffect(Event, DROPEFFECT_NONE);
        return;
    }
    FScrollTimer.stop();
    const QPoint Point = Event->position().toPoint();
    // Worked out again from the keys and the point of the release, which may differ from those of
    // the last move.
    TDropEffect Effect = DoGetDropEffect(Event->modifiers(), Point, OfferedEffects(Event));
    // A drop without an allowed effect is refused: the target does nothing
    // with data it said it would not take.
    bool Take = (Effect & AllEffects) != 0;
    // With GetDataOnEnter the data was read on enter; otherwise it is read now, and only when the
    // effect allows the drop.
    if (Take && !GetDataOnEnter && !DoGetData())
        Take = false;
    if (Take)
        DoDrop(Event->modifiers(), Point, Effect);
    else
        Effect = DROPEFFECT_NONE;
    ApplyEffect(Event, Effect);
    // Cleared only after OnDrop has run; a handler that needs the data later has to copy it.
    ClearData();
    FDataObject = nullptr;
}

void TDropTarget::TakeScrollSettings()
{
    // Taken once per drag: a scroll range that appears during the drag counts from the next enter.
    // For a control that is no scroll area the directions stay 0, so the timer never starts.
    FScrollDirections = 0;
    FScrollMargin = QFontMetrics(FTarget->font()).height();
    auto* Area = qobject_cast<QAbstractScrollArea*>(FTarget.data());
    if (!Area)
        return;
    if (CanScroll(Area->horizontalScrollBar(), Area->horizontalScrollBarPolicy()))
        FScrollDirections |= sdHorizontal;
    if (CanScroll(Area->verticalScrollBar(), Area->verticalScrollBarPolicy()))
        FScrollDirections |= sdVertical;
}

void TDropTarget::ScrollTick()
{
    auto* Area = qobject_cast<QAbstractScrollArea*>(FTarget.data());
    if (!Area) { // the control went away during the drag
        FScrollTimer.stop();
        return;
    }
    const QSize Client = Area->viewport()->size();
    if (FScrollDirections & sdVertical)
        StepTowardsEdge(Area->verticalScrollBar(), FLastPoint.y(), Client.height(), FScrollMargin);
    if (FScrollDirections & sdHorizontal)
        StepTowardsEdge(Area->horizontalScrollBar(), FLastPoint.x(), Client.width(), FScrollMargin);
}

TDropEffect TDropTarget::DoGetDropEffect(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect Effect)
{
    const TDropEffect Masked = Effect & TDropEffect(Dragtypes) & AllEffects;
    if (OnGetDropEffect) {
        // The handler starts from the masked offer, so leaving Answer alone accepts that offer as
        // it is.
        TDropEffect Answer = Masked;
        OnGetDropEffect(this, ShiftState, Point, Answer);
        return Answer;
    }
    const bool Shift = ShiftState.testFlag(Qt::ShiftModifier);
    const bool Ctrl = ShiftState.testFlag(Qt::ControlModifier);
    TDropEffect Answer;
    // Shift+Ctrl asks for a link and Shift alone for a move. Ctrl alone, no key, or a wish the
    // mask does not allow falls through to the action EffectToAction picks from the masked offer.
    if (Shift && Ctrl && (Masked & DROPEFFECT_LINK))
        Answer = DROPEFFECT_LINK;
    else if (Shift && !Ctrl && (Masked & DROPEFFECT_MOVE))
        Answer = DROPEFFECT_MOVE;
    else
        Answer = TDropEffect(EffectToAction(Masked));
    const QSize Client = EventWidget()->size();
    if (((FScrollDirections & sdHorizontal) && NearEdge(Point.x(), Client.width(), FScrollMargin)) ||
        ((FScrollDirections & sdVertical) && NearEdge(Point.y(), Client.height(), FScrollMargin)))
        Answer |= DROPEFFECT_SCROLL;
    return Answer;
}

void TDropTarget::DoEnter(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect)
{
    if (OnEnter)
        OnEnter(this, ShiftState, Point, Effect);
}

void TDropTarget::DoDragOver(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect)
{
    if (OnDragOver)
        OnDragOver(this, ShiftState, Point, Effect);
}

void TDropTarget::DoDrop(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect)
{
    if (OnDrop)
        OnDrop(this, ShiftState, Point, Effect);
}

void TDropTarget::DoLeave()
{
    if (OnLeave)
        OnLeave(this);
}

// ------------------------------------------------------------ TDropFileTarget

TDropFileTarget::TDropFileTarget(QObject* AOwner) : TDropTarget(AOwner) {}

bool TDropFileTarget::HasValidFormats()
{
    // Goes by the resulting list and not by the format, so a list of web links alone is refused.
    return !LocalFilesOf(DataObject()).isEmpty();
}

void TDropFileTarget::ClearData()
{
    Files.clear();
}

bool TDropFileTarget::DoGetData()
{
    ClearData();
    Files = LocalFilesOf(DataObject());
    return !Files.isEmpty();
}

TDropEffect TDropFileTarget::PasteFromClipboard()
{
    const QStringList Pasted = LocalFilesOf(QGuiApplication::clipboard()->mimeData());
    // Files keeps its earlier content when the clipboard has no local files.
    if (Pasted.isEmpty())
        return DROPEFFECT_NONE;
    Files = Pasted;
    const TDropEffect Effect = TDropTarget::PasteFromClipboard();
    return Effect != DROPEFFECT_NONE ? Effect : DROPEFFECT_COPY;
}

// The target side of drag and drop: `TDropTarget` watches the drag events of
// one control (an event filter on the viewport of a scroll area, else on the
// control itself), works out the drop effect from the modifier keys and the
// allowed drag types, scrolls the control every 100 ms while the pointer
// rests near an edge, and reports enter, drag-over, leave and drop through
// its events. `TDropFileTarget` reads dropped local files (text/uri-list).
//
// Points are in the coordinates of the widget that receives the drag events
// (the viewport of a scroll area), where the rows are. GUI thread only.
#pragma once

#include "DropSource.h"
#include "rtl/Classes.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

class QDropEvent;
class QMimeData;

using TDropTargetEvent =
    std::function<void(TObject* Sender, Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect)>;

// Scroll directions a target can scroll in while the pointer rests near an edge.
enum TScrollDirection : int { sdHorizontal = 1, sdVertical = 2 };
using TScrollDirections = int;

// Whether the data carries our own rows (text from elsewhere is never rows).
bool HasOwnRows(const QMimeData* Data);
// The local file paths of the data's URLs, in order, as path texts that give
// back the names' bytes (rtl/PathText.h); other URLs are skipped.
QStringList LocalFilesOf(const QMimeData* Data);

class TDropTarget : public QObject, public TObject
{
public:
    explicit TDropTarget(QObject* AOwner);
    ~TDropTarget() override;

    // Watches the drags over Control (replacing the previous target); the
    // same control again does nothing. A destroyed target unregisters itself.
    void Register(QWidget* Control);
    void Unregister();
    QWidget* Target() const { return FTarget; }

    // Allowed effects; every effect is masked away while this is empty.
    TDragTypes Dragtypes = 0;
    // Read the data on enter instead of on drop; data that cannot be read
    // then is refused for the whole drag.
    bool GetDataOnEnter = false;

    TDropTargetEvent OnEnter;
    TDropTargetEvent OnDragOver;
    TDropTargetEvent OnDrop;
    // When assigned it decides the effect: it gets the offered effects
    // masked by Dragtypes, and no scroll bit is added to its answer.
    TDropTargetEvent OnGetDropEffect;
    TNotifyEvent OnLeave;

    // The data of the drag over the control, from enter (with valid formats)
    // until leave or drop; nullptr otherwise.
    const QMimeData* DataObject() const { return FDataObject; }
    QPoint LastPoint() const { return FLastPoint; }
    int ScrollMargin() const { return FScrollMargin; }
    TScrollDirections ScrollDirections() const { return FScrollDirections; }
    const QTimer& ScrollTimer() const { return FScrollTimer; }

    // The effect of pasting what the clipboard holds: the file managers'
    // cut-or-copy marker, 0 without one.
    virtual TDropEffect PasteFromClipboard();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

    virtual void DoEnter(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect);
    virtual void DoDragOver(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect);
    virtual void DoDrop(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect& Effect);
    virtual void DoLeave();
    // Reads DataObject into the descendant's fields; false when it cannot.
    virtual bool DoGetData() = 0;
    virtual void ClearData() = 0;
    // Whether DataObject offers a format the descendant reads.
    virtual bool HasValidFormats() = 0;
    // Masks the offered effects by Dragtypes and picks one by the keys (see
    // the .cpp); adds DROPEFFECT_SCROLL near a scrollable edge.
    virtual TDropEffect DoGetDropEffect(Qt::KeyboardModifiers ShiftState, QPoint Point, TDropEffect Effect);

private:
    QWidget* EventWidget() const;
    void DragEnter(QDropEvent* Event);
    // Lets the drag go: no events and no effect until it leaves.
    void RefuseDrag(QDropEvent* Event);
    void DragOver(QDropEvent* Event);
    void DragLeave();
    void Drop(QDropEvent* Event);
    void TakeScrollSettings();
    void ScrollTick();

    QPointer<QWidget> FTarget;
    QPointer<QWidget> FWatched;
    bool FWatchedAcceptedDrops = false;
    QPointer<const QMimeData> FDataObject;
    QPoint FLastPoint;
    int FScrollMargin = 0;
    TScrollDirections FScrollDirections = 0;
    QTimer FScrollTimer;
};

class TDropFileTarget : public TDropTarget
{
public:
    explicit TDropFileTarget(QObject* AOwner);

    // The dropped local files.
    QStringList Files;

    // With local files on the clipboard: Files := them and the marker's
    // effect, copy when there is none. Otherwise 0.
    TDropEffect PasteFromClipboard() override;

protected:
    bool DoGetData() override;
    void ClearData() override;
    bool HasValidFormats() override;
};

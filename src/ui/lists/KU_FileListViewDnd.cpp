// Drag out, drop in, and the mouse and keys of the views.
#include "KU_FileListView.h"

#include "ui/rules/KU_SelectionText.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QTreeView>

#include <cstdlib>

namespace {

// A drag starts once the pointer has moved this far from the press, across
// or down.
constexpr int DragThreshold = 10;

// The two axes are tested apart, not as one distance: from (100, 100) a move to (109, 109) is no
// drag yet, while one to (110, 100) is.
bool IsDragMove(QPoint From, QPoint To)
{
    return std::abs(To.x() - From.x()) >= DragThreshold || std::abs(To.y() - From.y()) >= DragThreshold;
}

} // namespace

// FDragSource exists exactly while the kind is lkText, and MouseMove relies on that before it
// calls RunDrag. The old source is deleted even when the kind stays the same, so a pointer taken
// from DragSource() does not outlive this call.
void TCustomFileListView::SetDragKind(uint8_t Kind)
{
    FDragKind = Kind;
    delete FDragSource;
    FDragSource = Kind == lkText ? new TDropTextSource(this) : nullptr;
}

void TCustomFileListView::SetDropMode(TDropMode Mode)
{
    if (Mode == FDropMode)
        return;
    FDropMode = Mode;
    FDropTarget->DropMode = Mode;
    if (Mode != 0)
        FDropTarget->Register(CurrentView());
    else
        FDropTarget->Unregister();
}

bool TCustomFileListView::eventFilter(QObject* Watched, QEvent* Event)
{
    // Mouse events arrive at a view's viewport but keys at the view itself, so both are compared.
    // Returning false passes the event on to the view.
    for (QAbstractItemView* View : Views()) {
        if (Watched == View->viewport())
            return ViewportEvent(View, Event);
        if (Watched == View && Event->type() == QEvent::KeyPress) {
            // Enter opens a folder or a file row like a double click.
            const int Key = static_cast<QKeyEvent*>(Event)->key();
            if ((Key == Qt::Key_Return || Key == Qt::Key_Enter) && FSelection->currentIndex().isValid()) {
                Activate(FSelection->currentIndex().row());
                return true;
            }
        }
    }
    return false;
}

bool TCustomFileListView::ViewportEvent(QAbstractItemView* View, QEvent* Event)
{
    switch (Event->type()) {
    case QEvent::MouseButtonPress: {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        // Press and release are only noted here and still reach the view, which does its own
        // selecting; MouseMove later measures from this point.
        if (Mouse->button() == Qt::LeftButton) {
            FMouseDown = true;
            FDownPoint = Mouse->position().toPoint();
            FPressOnRow = View->indexAt(FDownPoint).isValid();
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        FMouseDown = false;
        return false;
    case QEvent::MouseMove: {
        auto* Mouse = static_cast<QMouseEvent*>(Event);
        return MouseMove(Mouse->position().toPoint(), Mouse->buttons(), Mouse->modifiers());
    }
    default:
        return false;
    }
}

bool TCustomFileListView::MouseMove(QPoint Pos, Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers)
{
    if (FDragKind != lkText || !FMouseDown)
        return false;
    const bool OneButton = Buttons == Qt::LeftButton || Buttons == Qt::RightButton;
    if (OneButton && Modifiers == Qt::NoModifier && IsDragMove(FDownPoint, Pos)) {
        // The selection is read when the threshold is crossed, after the view has had the press.
        // If it gives no work items, the move is treated like one below the threshold.
        const TWorkList Rows = WorkListOf(RowsFolder(), SelectedItems(), Remote());
        if (!Rows.empty()) {
            RunDrag(Rows);
            return true;
        }
    }
    // Until the threshold the press on a row may still become a drag: the
    // view neither extends the selection nor drags by its own rule.
    return FPressOnRow;
}

void TCustomFileListView::RunDrag(const TWorkList& Rows)
{
    FDragSource->Text = RowsDisplayText(Rows);
    FDragSource->Rows = EncodeRows(Rows);
    FDragSource->RowsOrigin = Remote() ? roRemote : roLocal;
    FDragSource->SetShowImage(false);
    // The list is no target of its own drag.
    FDropTarget->Dragtypes = 0;
    // While Execute runs the drag, this flag makes the drop handlers below ignore the list's own
    // rows.
    FDragging = true;
    // Events handled during the drag may delete the list, so no member may be touched afterwards
    // unless this guard still holds.
    const QPointer<TCustomFileListView> Alive(this);
    FDragSource->Execute();
    if (!Alive)
        return;
    FDropTarget->Dragtypes = dtCopy;
    FDragging = false;
    // The drag may have swallowed the button release, and a press left standing would make
    // MouseMove go on holding moves back from the view.
    FMouseDown = false;
}

// ------------------------------------------------------------------ drop in

void TCustomFileListView::HookDropTarget()
{
    FDropTarget->OnEnter = [this](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect&) {
        if (!FDragging)
            FHoverRow = -1;
    };
    FDropTarget->OnDragOver = [this](TObject*, Qt::KeyboardModifiers, QPoint Point, TDropEffect&) {
        HoverAt(Point);
    };
    FDropTarget->OnLeave = [this](TObject*) {
        if (!FDragging)
            RestoreHoverRow();
    };
    FDropTarget->OnDrop = [this](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect& Effect) {
        Dropped(Effect);
    };
}

void TCustomFileListView::HoverAt(QPoint Point)
{
    if (FDragging)
        return;
    const int Row = CurrentView()->indexAt(Point).row();
    if (Row == FHoverRow)
        return;
    RestoreHoverRow();
    if (Row < 0)
        return;
    // The row's own state must be read before the row is highlighted by selecting it. Going from
    // unselected row 3 to selected row 5 clears 3 again, and leaving 5 keeps it selected.
    FHoverRowWasSelected = IsSelected(Row);
    FHoverRow = Row;
    SetSelected(Row, true);
}

void TCustomFileListView::RestoreHoverRow()
{
    if (FHoverRow >= 0)
        SetSelected(FHoverRow, FHoverRowWasSelected);
    FHoverRow = -1;
}

void TCustomFileListView::Dropped(TDropEffect& Effect)
{
    if (FDragging)
        return;
    // The highlight goes first, so that OnDrop finds the selection as it was before the hover.
    RestoreHoverRow();
    const bool Files = FDropTarget->DataKind == dkFiles;
    const TWorkList Items = Files ? WorkListOfFiles(FDropTarget->Files) : FDropTarget->Rows;
    // No rows send nothing, and the source learns that nothing was taken.
    if (Items.empty() || !OnDrop) {
        Effect = DROPEFFECT_NONE;
        return;
    }
    OnDrop(this, Items, Files ? dkFiles : dkText, Files ? roNone : FDropTarget->RowsOrigin);
}

#pragma once
// Helpers of the tests that drive the file lists' real widgets: where a row
// is, a user's mouse presses and double clicks, and a drag of offered data
// over a row (enter, move, drop) through synthetic drag events on the view.
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTest>

namespace kxlist {

// Our own rows of one side, as a drag from that list carries them.
inline void SetOwnRows(QMimeData& Data, const TWorkList& Rows, const char* Origin)
{
    Data.setText(RowsDisplayText(Rows));
    Data.setData(KestrixRowsMimeType, Origin);
    Data.setData(KestrixRowListMimeType, EncodeRows(Rows));
}

inline QPoint RowCentre(TCustomFileListView& List, int Row)
{
    return List.CurrentView()->visualRect(List.Model().index(Row, 0)).center();
}

inline void SendMouse(QWidget* Target, QEvent::Type Type, QPoint Pos, Qt::MouseButton Button,
                      Qt::MouseButtons Buttons, Qt::KeyboardModifiers Modifiers = Qt::NoModifier)
{
    QMouseEvent Event(Type, Pos, Target->mapToGlobal(Pos), Button, Buttons, Modifiers);
    QApplication::sendEvent(Target, &Event);
}

// Press, release, double click, release: what a user's double click sends.
inline void DoubleClick(QWidget* Viewport, Qt::MouseButton Button, Qt::KeyboardModifiers Modifiers,
                        QPoint Pos)
{
    QTest::mouseClick(Viewport, Button, Modifiers, Pos);
    QTest::mouseDClick(Viewport, Button, Modifiers, Pos);
    QTest::mouseRelease(Viewport, Button, Modifiers, Pos);
}

// A user's double click on a row of the list.
inline void DoubleClickRow(TCustomFileListView& List, int Row, Qt::KeyboardModifiers Modifiers = {})
{
    DoubleClick(List.CurrentView()->viewport(), Qt::LeftButton, Modifiers, RowCentre(List, Row));
}

struct TDropAnswer
{
    bool EnterAccepted = false;
    bool DropAccepted = false;
    Qt::DropAction Action = Qt::IgnoreAction;
};

inline const Qt::DropActions OfferedActions = Qt::CopyAction | Qt::MoveAction;

inline bool DragEnter(TCustomFileListView& List, const QMimeData& Data, int Row)
{
    QDragEnterEvent Event(RowCentre(List, Row), OfferedActions, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List.CurrentView()->viewport(), &Event);
    return Event.isAccepted() && Event.dropAction() != Qt::IgnoreAction;
}

inline void DragMove(TCustomFileListView& List, const QMimeData& Data, int Row)
{
    QDragMoveEvent Event(RowCentre(List, Row), OfferedActions, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List.CurrentView()->viewport(), &Event);
}

inline Qt::DropAction DropOn(TCustomFileListView& List, const QMimeData& Data, int Row)
{
    QDropEvent Event(RowCentre(List, Row), OfferedActions, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(List.CurrentView()->viewport(), &Event);
    return Event.isAccepted() ? Event.dropAction() : Qt::IgnoreAction;
}

inline void DragLeave(TCustomFileListView& List)
{
    QDragLeaveEvent Event;
    QApplication::sendEvent(List.CurrentView()->viewport(), &Event);
}

// A whole drag over the centre of Row: enter, move, drop.
inline TDropAnswer DragOver(TCustomFileListView& List, const QMimeData& Data, int Row)
{
    TDropAnswer Answer;
    Answer.EnterAccepted = DragEnter(List, Data, Row);
    DragMove(List, Data, Row);
    Answer.Action = DropOn(List, Data, Row);
    Answer.DropAccepted = Answer.Action != Qt::IgnoreAction;
    return Answer;
}

} // namespace kxlist

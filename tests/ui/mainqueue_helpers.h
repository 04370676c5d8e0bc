#pragma once
// What the tests of the window's queue and roads share: commands run as a
// click runs them, the file lists' folders and rows, drags dropped on a view
// through synthetic drag events, and the queue's items.
#include "mainwindow_harness.h"

#include "controls/DropSource.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"

#include <QAbstractItemView>
#include <QDragEnterEvent>
#include <QMimeData>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kxtest {

inline QAction* WindowAction(TfrmMain& Win, const char* Name)
{
    return Win.findChild<QAction*>(Name);
}

// Runs the command as the user's click does: an update pass first, and a
// disabled command does nothing.
inline void Trigger(TfrmMain& Win, const char* Name)
{
    Win.ActionList1->UpdateActions();
    WindowAction(Win, Name)->trigger();
}

inline bool Enabled(TfrmMain& Win, const char* Name)
{
    Win.ActionList1->UpdateActions();
    return WindowAction(Win, Name)->isEnabled();
}

// Runs Step and waits for the list's next scan to be shown; the list's own
// handler keeps running.
inline bool Rescanned(TCustomFileListView& List, const std::function<void()>& Step)
{
    const TNotifyEvent Owner = List.OnScanDone;
    bool Done = false;
    List.OnScanDone = [&](TObject* Sender) {
        Done = true;
        if (Owner)
            Owner(Sender);
    };
    Step();
    const bool Shown = MainWindowEnv::WaitFor([&] { return Done; });
    List.OnScanDone = Owner;
    return Shown;
}

inline int RowOf(const TCustomFileListView& List, const QString& Name)
{
    for (int Row = 0; Row < List.RowCount(); ++Row)
        if (List.Row(Row).Name == Name)
            return Row;
    return -1;
}

// Selects exactly the rows of these names; false when one is missing.
inline bool SelectRows(TCustomFileListView& List, const std::vector<QString>& Names)
{
    List.ClearSelection();
    for (const QString& Name : Names) {
        const int Row = RowOf(List, Name);
        if (Row < 0)
            return false;
        List.SetSelected(Row, true);
    }
    return true;
}

// Our own rows of one side, as a drag from that list carries them.
inline std::unique_ptr<QMimeData> RowsData(const TWorkList& Rows, const char* Origin)
{
    auto Data = std::make_unique<QMimeData>();
    Data->setText(RowsDisplayText(Rows));
    Data->setData(KestrixRowsMimeType, Origin);
    Data->setData(KestrixRowListMimeType, EncodeRows(Rows));
    return Data;
}

// Local files as a file manager offers them: file URLs that carry the
// names' bytes percent-encoded, whether they are UTF-8 or not.
inline std::unique_ptr<QMimeData> FilesData(const std::vector<std::string>& Paths)
{
    auto Data = std::make_unique<QMimeData>();
    QByteArray List;
    for (const std::string& Path : Paths)
        List += "file://" + QByteArray::fromStdString(Path).toPercentEncoding("/") + "\r\n";
    Data->setData("text/uri-list", List);
    return Data;
}

// Enter, move and drop over a point of the widget's viewport (the widget
// itself when it has none); whether the drop was taken.
inline bool DropOn(QWidget* Target, const QMimeData& Data, QPoint At = QPoint(20, 20))
{
    if (auto* View = qobject_cast<QAbstractItemView*>(Target))
        Target = View->viewport();
    const Qt::DropActions Offered = Qt::CopyAction;
    QDragEnterEvent Enter(At, Offered, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Enter);
    if (!Enter.isAccepted())
        return false;
    QDragMoveEvent Move(At, Offered, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Move);
    QDropEvent Drop(At, Offered, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Target, &Drop);
    return Drop.isAccepted();
}

inline std::vector<std::string> QueuedRemoteFiles(TfrmMain& Win)
{
    std::vector<std::string> Files;
    for (const TItemInfo* Item : Win.QueueManager->Queue().Items())
        Files.push_back(Item->Info.RemoteFile);
    return Files;
}

} // namespace kxtest

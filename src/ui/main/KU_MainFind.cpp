// Find, select by mask and invert selection: three commands that work on the
// rows of the file list the focus is on.
#include "ui/main/KU_Main.h"

#include "platform/Prompt.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_RemoteTreeView.h"

#include <QAbstractItemView>
#include <QComboBox>

#include <algorithm>

namespace {

// The row moves to the top of the view.
void ScrollRowToTop(TCustomFileListView* List, int Row)
{
    List->CurrentView()->scrollTo(List->Model().index(Row, 0), QAbstractItemView::PositionAtTop);
}

// Area itself counts too; with no focus widget the answer is false.
bool Holds(const QWidget* Area, const QWidget* Widget)
{
    return Widget && (Widget == Area || Area->isAncestorOf(Widget));
}

} // namespace

void TfrmMain::HookFindItems()
{
    SetItemHandler(mnFind, [this] { mnFindClick(); });
    SetItemHandler(mnFindNext, [this] { mnFindNextClick(); });
    SetItemHandler(mnMaskSelect, [this] { mnMaskSelectClick(); });
    SetItemHandler(mnInvertSelect, [this] { mnInvertSelectClick(); });
}

// The remote list is answered only while logged in and with the focus in its folder box, list or
// tree; everything else, no focus included, falls to the local list.
TCustomFileListView* TfrmMain::FocusedList() const
{
    const QWidget* Focus = focusWidget();
    const bool RemoteSide =
        Holds(RemotePathBox, Focus) || Holds(SideList(true), Focus) || Holds(RemoteTree, Focus);
    return SideList(Session->LoggedIn() && RemoteSide);
}

// Handed out by reference, so the row mnFindNextClick stores is still there at the next call, and
// each side keeps its own place.
TFind& TfrmMain::FindRecord(const TCustomFileListView* List)
{
    return List == SideList(true) ? FRemoteFind : FLocalFind;
}

void TfrmMain::mnFindClick()
{
    std::string Text = FindText.toStdString();
    if (!InputQuery("Find", "Find what:", Text))
        return;
    FindText = QString::fromStdString(Text);
    FLocalFind.Restart();
    FRemoteFind.Restart();
    mnFindNextClick();
}

// Each hit is selected in addition to the ones before; past the last hit the
// search reports that nothing more was found until it starts over.
void TfrmMain::mnFindNextClick()
{
    // An empty answer accepted in the prompt comes back here and asks again, until there is text
    // or the prompt is cancelled.
    if (FindText.isEmpty()) {
        mnFindClick();
        return;
    }
    TCustomFileListView* List = FocusedList();
    List->setFocus();
    TFind& Find = FindRecord(List);
    Find.EnterFolder(List->RowsFolder());
    if (Find.Row == TFind::NoRowYet)
        List->ClearSelection();
    const int Hit = FindNextRow(List->Rows(), Find.Row, FindText);
    // Find.Row keeps the last hit here, so another call searches on from that same row.
    if (Hit < 0) {
        MessageDlg("Search not found!", mtInformation, MB_OK);
        return;
    }
    List->SetSelected(Hit, true);
    List->SetCurrentRow(Hit);
    ScrollRowToTop(List, Hit);
    Find.Row = Hit;
}

void TfrmMain::mnMaskSelectClick()
{
    TCustomFileListView* List = FocusedList();
    std::string Answer;
    if (!InputQuery("Mask Select", "Enter select mask:", Answer) || Answer.empty())
        return;
    const QString Mask = QString::fromStdString(Answer);
    const std::vector<bool> Matched = RowsMatchingMask(List->Rows(), Mask);
    // The matches replace the old selection, so a mask that fits nothing leaves no row selected.
    List->SetSelection(Matched);
    // Searching backwards finds the last match: with matches in rows 1 and 3 of 5, rend() - Last
    // is 4, so row 3 goes to the top.
    const auto Last = std::find(Matched.rbegin(), Matched.rend(), true);
    if (Last == Matched.rend())
        MessageDlg(NoMaskMatchText(Mask).toStdString(), mtInformation, MB_OK);
    else
        ScrollRowToTop(List, int(Matched.rend() - Last) - 1);
    List->setFocus();
}

void TfrmMain::mnInvertSelectClick()
{
    TCustomFileListView* List = FocusedList();
    // SetSelection takes one flag per row, so the selected row numbers are first spread over a
    // vector as long as the list.
    std::vector<bool> Selected(size_t(List->RowCount()), false);
    for (const int Row : List->SelectedRows())
        Selected[size_t(Row)] = true;
    List->SetSelection(InvertedSelection(List->Rows(), std::move(Selected)));
    List->setFocus();
}

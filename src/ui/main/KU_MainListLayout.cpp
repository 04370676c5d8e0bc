// The layout of the main window's file lists: the view style and column items
// of each list's menu and how the options keep them from one run to the
// next, the folder trees, and the keys of the lists.
#include "ui/main/KU_Main.h"

#include "rtl/DateUtils.h"
#include "rtl/PathText.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/main/KU_KeyFilter.h"
#include "ui/main/KU_ListLayout.h"
#include "ui/main/KU_LocalFolderModel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>
#include <QTreeView>

namespace {

// Room around a cell's text: the view's margins on both sides and a little air.
constexpr int CellPadding = 16;

// The date texts at their widest in a font: a date of every month and every
// day of the week, in the morning and in the afternoon, each digit made the
// font's widest digit (the locale's form may name months and days).
int WidestDateText(const QFontMetrics& Metrics)
{
    QChar WideDigit = u'0';
    for (char16_t Digit = u'1'; Digit <= u'9'; ++Digit)
        if (Metrics.horizontalAdvance(QChar(Digit)) > Metrics.horizontalAdvance(WideDigit))
            WideDigit = QChar(Digit);
    int Widest = 0;
    for (int Month = 1; Month <= 12; ++Month)
        for (int Day = 1; Day <= 7; ++Day)
            for (const int Hour : {1, 13}) {
                QString Text = ListDateText(EncodeDateTime(2000, Month, Day, Hour, 0, 0, 0));
                for (QChar& C : Text)
                    if (C.isDigit())
                        C = WideDigit;
                Widest = std::max(Widest, Metrics.horizontalAdvance(Text));
            }
    return Widest;
}

// What a column kind needs to show its cells whole in the list's font; 0 for
// kinds whose texts have no fixed form.
int NeededWidth(const QAbstractItemView* View, uint8_t Kind)
{
    return Kind == ckDate ? WidestDateText(View->fontMetrics()) + CellPadding : 0;
}

// The folder lies in Base or below it (on whole folder names).
bool IsSameOrBelow(const QString& Folder, const QString& Base)
{
    return Folder == Base || Folder.startsWith(WithTrailingSlash(Base));
}

// Collapses a node and every node below it that was opened.
void CollapseBranch(QTreeView* Tree, const QModelIndex& Node)
{
    const QAbstractItemModel* Model = Tree->model();
    for (int Row = 0; Row < Model->rowCount(Node); ++Row) {
        const QModelIndex Child = Model->index(Row, 0, Node);
        if (Tree->isExpanded(Child))
            CollapseBranch(Tree, Child);
    }
    Tree->collapse(Node);
}

} // namespace

void TfrmMain::HookListLayout()
{
    for (auto* Items : {&LocalViewItems, &RemoteViewItems})
        for (QAction* Item : *Items)
            SetItemHandler(Item, [this, Item] { ViewStyleItemClick(Item); });
    for (QAction* Item : {mnLocalSize, mnLocalDate})
        SetItemHandler(Item, [this, Item] { ColumnItemClick(Item, false); });
    for (QAction* Item : {mnRemoteSize, mnRemoteDate, mnRemoteFlags})
        SetItemHandler(Item, [this, Item] { ColumnItemClick(Item, true); });

    connect(LocalTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { LocalTreeChange(Current); });
    connect(LocalTree, &QTreeView::collapsed, this,
            [this](const QModelIndex& Node) { LocalTreeCollapsed(Node); });
    // The tree reads its folders in the background, so the folders above the
    // one chosen push it down: once a folder on its way has been read, it is
    // brought back into view.
    connect(LocalTreeModel, &TLocalFolderModel::directoryLoaded, this, [this](const QString& Loaded) {
        if (FLocalTreeNode.isValid() && IsSameOrBelow(FLocalTreeFolder, Loaded))
            LocalTree->scrollTo(FLocalTreeNode);
    });
    // Folders made on disk later (a watched folder read again) push it down
    // too: a chosen folder that was in view stays in view; one the user has
    // scrolled away from is left where it is.
    connect(LocalTreeModel, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        FLocalTreeNodeShown = FLocalTreeNode.isValid() &&
                              LocalTree->viewport()->rect().intersects(LocalTree->visualRect(FLocalTreeNode));
    });
    connect(LocalTreeModel, &QAbstractItemModel::rowsInserted, this, [this] {
        if (FLocalTreeNodeShown && FLocalTreeNode.isValid())
            LocalTree->scrollTo(FLocalTreeNode);
    });

    // Delete is a command of the list it is pressed in; typed anywhere else
    // (a line edit, the folder box) it stays what it is there.
    auto* Keys = new TKeyFilter(this, [this](QObject* Watched, QKeyEvent* Key) {
        if (Key->key() != Qt::Key_Delete)
            return false;
        const bool Local = LocalList->isAncestorOf(static_cast<QWidget*>(Watched));
        return ListDeleteKey(SideList(!Local));
    });
    for (const bool Remote : {false, true})
        for (QAbstractItemView* View : SideList(Remote)->Views())
            View->installEventFilter(Keys);
}

// ---------------------------------------------------------------------------
// Styles and columns
// ---------------------------------------------------------------------------

TCustomFileListView* TfrmMain::SideList(bool Remote) const
{
    if (Remote)
        return RemoteList;
    return LocalList;
}

// The column items of a list's menu, each tagged with its column mask bit.
std::vector<QAction*> TfrmMain::ColumnItems(bool Remote) const
{
    if (Remote)
        return {mnRemoteSize, mnRemoteDate, mnRemoteFlags};
    return {mnLocalSize, mnLocalDate};
}

void TfrmMain::ApplyListLayout(bool UpdateLast)
{
    for (auto* Items : {&LocalViewItems, &RemoteViewItems})
        for (QAction* Item : *Items)
            Item->setChecked(false);
    ApplyListSide(false, UpdateLast);
    ApplyListSide(true, UpdateLast);
}

void TfrmMain::ApplyListSide(bool Remote, bool UpdateLast)
{
    TCustomFileListView* List = SideList(Remote);
    const TColumnWidths& Defaults = Remote ? RemoteColumnWidths : LocalColumnWidths;
    const TListLayout Layout =
        ListLayoutFromOptions(Options, Remote ? RemoteLayoutFields : LocalLayoutFields, Defaults, UpdateLast);
    const QAbstractItemView* Details = List->Views()[0];
    FListWidths[Remote] =
        FittedWidths(Layout.Widths, Defaults, [&](uint8_t Kind) { return NeededWidth(Details, Kind); });
    for (QAction* Item : ColumnItems(Remote))
        Item->setChecked(Layout.ColumnMask & Item->data().toInt());
    (Remote ? RemoteViewItems : LocalViewItems)[Layout.Style]->setChecked(true);
    List->SetViewStyle(Layout.Style);
    List->SetSizeFormat(Layout.SizeFormat);
    RebuildColumns(Remote, Layout.ColumnMask);
}

void TfrmMain::RebuildColumns(bool Remote, int Mask)
{
    TCustomFileListView* List = SideList(Remote);
    List->ClearColumns();
    for (const TColumnEntry& Column : ColumnsOfMask(Mask, FListWidths[Remote]))
        List->AddColumn(Column.Kind, Column.Width);
    List->CreateColumns();
}

void TfrmMain::SaveListLayout()
{
    for (const bool Remote : {false, true}) {
        const TCustomFileListView* List = SideList(Remote);
        List->GetColumnWidths(FListWidths[Remote]);
        TListLayoutState State;
        State.Style = List->ViewStyle();
        for (QAction* Item : ColumnItems(Remote))
            if (Item->isChecked())
                State.CheckedMask |= Item->data().toInt();
        State.Widths = FListWidths[Remote];
        State.SortColumn = List->SortColumn();
        State.SortDescending = List->SortDescending();
        StoreListLayout(Options, Remote ? RemoteLayoutFields : LocalLayoutFields, State);
    }
}

void TfrmMain::ViewStyleItemClick(QAction* Item)
{
    const int Tag = Item->data().toInt();
    const bool Remote = ViewItemIsRemote(Tag);
    const TViewStyle Style = ViewItemStyle(Tag);
    for (QAction* Other : Remote ? RemoteViewItems : LocalViewItems)
        Other->setChecked(Other == Item);
    SideList(Remote)->SetViewStyle(Style);
    Options.*(Remote ? RemoteLayoutFields : LocalLayoutFields).LastListStyle = IndexFromListStyle(Style);
}

// The column is taken out of, or put into, the columns actually shown; the
// others keep the widths the user gave them, and a column shown again gets
// the width it had.
void TfrmMain::ColumnItemClick(QAction* Item, bool Remote)
{
    TCustomFileListView* List = SideList(Remote);
    const int Bit = Item->data().toInt();
    List->GetColumnWidths(FListWidths[Remote]);
    const int Mask = List->ShownColumnMask() ^ Bit;
    Item->setChecked(Mask & Bit);
    Options.*(Remote ? RemoteLayoutFields : LocalLayoutFields).LastVisibleColumn = Mask;
    RebuildColumns(Remote, Mask);
}

// ---------------------------------------------------------------------------
// Folder trees
// ---------------------------------------------------------------------------

// Leaving a branch closes it again; going deeper into it keeps it open.
void TfrmMain::LocalTreeChange(const QModelIndex& Index)
{
    if (!Index.isValid())
        return;
    const QString Folder = LocalTreeModel->filePath(Index);
    if (FLocalTreeNode.isValid() && !IsSameOrBelow(Folder, FLocalTreeFolder))
        CollapseBranch(LocalTree, FLocalTreeNode);
    LocalList->SetDirectory(Folder);
    LocalTree->expand(Index);
    FLocalTreeNode = Index;
    FLocalTreeFolder = Folder;
}

// The root of the file system stays open, as the top of the tree.
void TfrmMain::LocalTreeCollapsed(const QModelIndex& Index)
{
    if (!Index.parent().isValid())
        LocalTree->expand(Index);
}

void TfrmMain::ShowLocalTreeFolder(const QString& Folder)
{
    const QModelIndex Index = LocalTreeModel->index(Folder);
    if (!Index.isValid())
        return;
    LocalTree->setCurrentIndex(Index);
    LocalTree->scrollTo(Index);
}

void TfrmMain::SessionTreeFolderSelected(const std::string& Folder)
{
    ShowRemoteFolder(PathText(Folder));
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

bool TfrmMain::ListDeleteKey(TCustomFileListView* List)
{
    QAction* Delete = List == SideList(false) ? acLocalDelete : acRemoteDelete;
    ActionList1->UpdateActions();
    if (!Delete->isEnabled())
        return false;
    Delete->trigger();
    return true;
}

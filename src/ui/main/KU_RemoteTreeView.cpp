/*
 * Shows a remote folder tree whose model, selection and expand requests come from a TRemoteTree.
 * SetTree ties the view to one tree at a time and unties it again, while the delegate turns the
 * image numbers stored in the nodes into folder icons.
 */
#include "ui/main/KU_RemoteTreeView.h"

#include "engine/KU_RemoteTree.h"

#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

QIcon FolderIcon(TTreeIcon Kind)
{
    const QStyle* Style = QApplication::style();
    const QIcon Closed = QIcon::fromTheme("folder", Style->standardIcon(QStyle::SP_DirClosedIcon));
    switch (Kind) {
    case tiOpened:
        return QIcon::fromTheme("folder-open", Style->standardIcon(QStyle::SP_DirOpenIcon));
    case tiClosed:
        return Closed;
    case tiDisabled:
        break;
    }
    // The disabled kind is the closed folder's pixmap drawn in Qt's disabled look.
    return QIcon(Closed.pixmap(Style->pixelMetric(QStyle::PM_SmallIconSize), QIcon::Disabled));
}

// The icon by the node's image indexes, as the session sets them.
class TFolderIconDelegate : public QStyledItemDelegate
{
public:
    explicit TFolderIconDelegate(QObject* Parent) : QStyledItemDelegate(Parent)
    {
        // The kinds index FIcons directly, so their values must stay within 0 to 2. The icons are
        // made once, so a later change of theme does not reach them.
        for (int i = tiOpened; i <= tiDisabled; ++i)
            FIcons[i] = FolderIcon(static_cast<TTreeIcon>(i));
    }

protected:
    void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override
    {
        QStyledItemDelegate::initStyleOption(Option, Index);
        const bool Selected = Option->state & QStyle::State_Selected;
        const int Role = Selected ? TRemoteTree::SelectedIndexRole : TRemoteTree::ImageIndexRole;
        const int Image = Index.data(Role).toInt();
        // A number outside the kinds keeps whatever the base class set and never indexes the
        // array.
        if (Image < tiOpened || Image > tiDisabled)
            return;
        Option->icon = FIcons[Image];
        Option->features |= QStyleOptionViewItem::HasDecoration;
    }

private:
    QIcon FIcons[3];
};

} // namespace

TRemoteTreeView::TRemoteTreeView(QWidget* Parent) : QTreeView(Parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setItemDelegate(new TFolderIconDelegate(this));
}

TRemoteTreeView::~TRemoteTreeView()
{
    // The tree's OnExpand captures this view, so it must be cleared before the view goes; a tree
    // still set here must therefore be alive.
    SetTree(nullptr);
}

void TRemoteTreeView::SetTree(TRemoteTree* Tree)
{
    if (FTree)
        FTree->OnExpand = nullptr;
    FTree = Tree;
    if (!Tree) {
        setModel(nullptr);
        return;
    }
    setModel(Tree);
    // Must follow setModel, which installs a fresh selection model of its own; Qt accepts only a
    // selection model that works on the view's current model.
    setSelectionModel(Tree->SelectionModel());
    Tree->OnExpand = [this](TObject*, TRemoteTreeNode* Node) { expand(FTree->IndexOf(Node)); };
}

/*
 * Lets the user pick, create and rename local folders in a tree that is read from disk piece by
 * piece. A node starts unlisted, with an empty placeholder child if it has subfolders to show;
 * expanding it or searching it by name makes RefreshNode put the real folders in. Opening at a
 * path walks down from one of the two top nodes and reveals hidden folders on the way. A label
 * edit goes from the model to Rename, which changes the disk first and the item afterwards, and
 * closeEditor finishes the work. The dialog follows edits through two callbacks and returns its
 * choice in Folder.
 */
#include "ui/dialogs/ufSelectFolder.h"

#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Kept on each folder item: its full path, whether its children are the real folders rather than a
// placeholder, and the text it is sorted by. A placeholder carries none of them.
constexpr int PathRole = Qt::UserRole + 1;
constexpr int ListedRole = Qt::UserRole + 2;
constexpr int SortKeyRole = Qt::UserRole + 3;
constexpr int MinimumHeight = 250;
constexpr int NarrowMinimumWidth = 290;
const QSize DefaultSize(380, 420);

// The model of the folder tree; a finished label edit is a rename on disk,
// which the tree carries out (and may refuse, leaving the label as it was).
class TFolderModel : public QStandardItemModel
{
public:
    using QStandardItemModel::QStandardItemModel;
    std::function<bool(QStandardItem*, const QString&)> OnRename;

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Views hand in a finished edit under EditRole. Rename writes the new label through the
        // item's setText, which does not pass through here, so it cannot call itself.
        if (role == Qt::EditRole && OnRename)
            return OnRename(itemFromIndex(index), value.toString());
        return QStandardItemModel::setData(index, value, role);
    }
};

QString JoinPath(const QString& folder, const QString& name)
{
    // The test keeps the root from giving a double slash: "/" and "usr" make "/usr".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Something of that name is there: a folder, a file, or a link (even one
// whose target is gone, which would still block the name).
bool NameTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

bool Plausible(const QString& name)
{
    // A slash would move the folder elsewhere instead of renaming it, and a zero character would
    // cut the name short in the system call.
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains(QChar(0));
}

QString SortKey(const QString& name)
{
    // "Docs" becomes "docs", character 1, "Docs". The lower-case part sorts without regard to
    // case, the separator puts "a" before "ab", and the original at the end gives names that
    // differ only in case a fixed order.
    return name.toLower() + QChar(1) + name;
}

// Renames without ever replacing what is at the target.
bool RenameFolder(const QString& from, const QString& to, std::string& error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
    // A check beforehand leaves a gap in which another program could take the name.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    error = std::strerror(errno);
    return false;
}

// The context ties the message to the tree: if that is destroyed first, the message is dropped.
void Report(QObject* context, const std::string& message)
{
    // Shown after the edit has closed, never from inside the model's update.
    QTimer::singleShot(0, context, [message] { MessageDlg(message, mtError, MB_OK); });
}

} // namespace

// ---- TXShellTreeView ----------------------------------------------------------

TXShellTreeView::TXShellTreeView(QWidget* parent) : QTreeView(parent)
{
    auto* model = new TFolderModel(this);
    // Set before any item can be edited; without it an edit would change the label and leave the
    // disk alone.
    model->OnRename = [this](QStandardItem* item, const QString& name) { return Rename(item, name); };
    model->setSortRole(SortKeyRole);
    FModel = model;
    setModel(FModel);
    setHeaderHidden(true);
    setEditTriggers(EditKeyPressed | SelectedClicked);
    connect(this, &QTreeView::expanded, this,
            [this](const QModelIndex& node) { EnsureListed(ItemOf(node)); });
    Reset();
}

void TXShellTreeView::Reset()
{
    FModel->clear();
    // Home must be row 0 and "/" row 1, as HomeNode and RootNode find them by these numbers. The
    // top level is never sorted.
    AddFolder(FModel->invisibleRootItem(), "Home", QDir::homePath())
        ->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
    AddFolder(FModel->invisibleRootItem(), "/", "/")->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
    // Rename looks up the parent item's path, and a top node has no parent item, so these labels
    // must not be editable.
    for (int row = 0; row < FModel->rowCount(); ++row)
        FModel->item(row)->setEditable(false);
}

QModelIndex TXShellTreeView::HomeNode() const
{
    return FModel->index(0, 0);
}

QModelIndex TXShellTreeView::RootNode() const
{
    return FModel->index(1, 0);
}

QStandardItem* TXShellTreeView::ItemOf(const QModelIndex& node) const
{
    return FModel->itemFromIndex(node);
}

QString TXShellTreeView::PathOf(const QModelIndex& node) const
{
    return node.data(PathRole).toString();
}

// The path and sort key are stored before MarkUnlisted, which reads the path to look for
// subfolders. Adding a folder therefore looks into it on disk, but no deeper.
QStandardItem* TXShellTreeView::AddFolder(QStandardItem* parent, const QString& name, const QString& path)
{
    auto* item = new QStandardItem(style()->standardIcon(QStyle::SP_DirIcon), name);
    item->setData(path, PathRole);
    item->setData(SortKey(name), SortKeyRole);
    parent->appendRow(item);
    MarkUnlisted(item);
    return item;
}

// Forgets the node's folders; an expander is kept while it has any.
void TXShellTreeView::MarkUnlisted(QStandardItem* item)
{
    item->removeRows(0, item->rowCount());
    item->setData(false, ListedRole);
    // The tree draws an expander only for a node with children, so an empty item stands in until
    // the node is listed.
    if (HasSubfolders(item->data(PathRole).toString())) {
        auto* placeholder = new QStandardItem;
        placeholder->setEditable(false);
        item->appendRow(placeholder);
    }
}

void TXShellTreeView::EnsureListed(QStandardItem* item)
{
    if (item && !item->data(ListedRole).toBool())
        RefreshNode(item->index());
}

bool TXShellTreeView::Visible(const QString& name, const QString& path) const
{
    // FShownHidden is searched by full path, so revealing one hidden folder does not reveal others
    // of the same name elsewhere.
    return !name.startsWith('.') || FShownHidden.count(path) > 0;
}

bool TXShellTreeView::HasSubfolders(const QString& path) const
{
    // Stops at the first folder that would be shown. Hidden ones are read too, because Visible may
    // let them through.
    QDirIterator it(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    while (it.hasNext()) {
        it.next();
        if (Visible(it.fileName(), it.filePath()))
            return true;
    }
    return false;
}

void TXShellTreeView::RefreshNode(const QModelIndex& node)
{
    QStandardItem* item = ItemOf(node);
    if (!item)
        return;
    const QString path = PathOf(node);
    QStringList names;
    for (const QString& name : QDir(path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (Visible(name, JoinPath(path, name)))
            names << name;
    if (!item->data(ListedRole).toBool())
        item->removeRows(0, item->rowCount()); // the placeholder
    // Each child still on disk is struck from names, so what is left over is new. With children a,
    // b and folders b, c on disk, b is struck, a is removed and c is added below. Going from the
    // last row up keeps a removal from shifting rows not yet visited.
    for (int row = item->rowCount() - 1; row >= 0; --row)
        if (!names.removeOne(item->child(row)->text()))
            item->removeRow(row);
    for (const QString& name : names)
        AddFolder(item, name, JoinPath(path, name));
    item->sortChildren(0);
    item->setData(true, ListedRole);
}

QModelIndex TXShellTreeView::ChildNamed(const QModelIndex& node, const QString& name)
{
    QStandardItem* item = ItemOf(node);
    if (!item)
        return {};
    EnsureListed(item);
    // The first pass searches the node as it was listed; if the name is missing, the node is read
    // again and searched once more.
    for (int pass = 0; pass < 2; ++pass) {
        for (int row = 0; row < item->rowCount(); ++row)
            if (item->child(row)->text() == name)
                return item->child(row)->index();
        RefreshNode(node); // made or unhidden since the node was listed
    }
    return {};
}

bool TXShellTreeView::OpenAt(const QString& folder)
{
    // Made absolute and cleaned, so that a trailing slash or ".." does not upset the comparison
    // with the home path.
    const QString target = QDir::cleanPath(QDir(folder).absolutePath());
    const QString home = QDir::cleanPath(QDir::homePath());
    QModelIndex node = RootNode();
    QString rest = target;
    // The added slash keeps "/home/me2" from counting as inside "/home/me". With that home,
    // "/home/me/.config/app" leaves "/.config/app", and the walk takes ".config" and then "app"
    // from the Home node. The home folder itself leaves nothing, so its top node becomes current.
    if (target == home || target.startsWith(home + '/')) {
        node = HomeNode();
        rest = target.mid(home.size());
    }
    for (const QString& name : rest.split('/', Qt::SkipEmptyParts)) {
        const QString path = JoinPath(PathOf(node), name);
        // Must come before ChildNamed, whose listing would otherwise leave the hidden folder out
        // and end the walk.
        if (name.startsWith('.'))
            FShownHidden.insert(path);
        const QModelIndex child = ChildNamed(node, name);
        if (!child.isValid()) {
            setCurrentIndex(node);
            return false;
        }
        expand(node);
        node = child;
    }
    setCurrentIndex(node);
    scrollTo(node);
    return true;
}

bool TXShellTreeView::Rename(QStandardItem* item, const QString& name)
{
    const QString from = item->data(PathRole).toString();
    // An edit that changed nothing counts as done, without touching the disk.
    if (name == item->text())
        return true;
    const QString to = JoinPath(item->parent()->data(PathRole).toString(), name);
    // This text stays for a name that is not plausible; the branches below replace it with their
    // own reason, or with the system's when the rename itself fails.
    std::string error = "the name is not allowed for a folder";
    if (Plausible(name) && NameTaken(to))
        error = "something of that name is already there";
    else if (Plausible(name) && RenameFolder(from, to, error)) {
        // Without this entry the next listing of the parent would drop the folder the user has
        // just given a hidden name.
        if (name.startsWith('.'))
            FShownHidden.insert(to);
        item->setText(name);
        item->setData(SortKey(name), SortKeyRole);
        // Has to precede MarkUnlisted, which uses the stored path to look for subfolders.
        item->setData(to, PathRole);
        MarkUnlisted(item); // the paths below it changed
        // The editor is still open at this point, so sorting the parent's children is left to
        // closeEditor.
        FRenamed = item->index();
        return true;
    }
    Report(this, "The folder \"" + item->text().toStdString() + "\" cannot be renamed to \"" +
                     name.toStdString() + "\": " + error + ".");
    return false;
}

bool TXShellTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // The one-argument edit ends up here as well, so edits begun by the New Folder button are
    // reported too. An edit the base class turns down is not.
    const bool editing = QTreeView::edit(index, trigger, event);
    if (editing && OnEditing)
        OnEditing();
    return editing;
}

void TXShellTreeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTreeView::closeEditor(editor, hint);
    QModelIndex node = currentIndex();
    // Set only by a rename that succeeded; a cancelled, refused or unchanged edit skips this
    // block.
    if (FRenamed.isValid()) {
        node = FRenamed;
        FRenamed = QPersistentModelIndex();
        RefreshNode(node.parent()); // the new name takes its place among the others
        setCurrentIndex(node);
    }
    // Raised for a cancelled edit as well, so that OK becomes the default button again.
    if (OnEditEnded)
        OnEditEnded(node);
}

// ---- TfrmSelectFolder -----------------------------------------------------------

TfrmSelectFolder::TfrmSelectFolder(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmSelectFolder");
    setWindowTitle("Browse for Folder");
    // Leaves the title bar without a close button or system menu.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    BuildForm();
    SetShowNewFolder(true);
    SetCaptionText("Select folder");
}

void TfrmSelectFolder::BuildForm()
{
    pCaption = new QLabel(this);
    pCaption->setObjectName("pCaption");
    pCaption->setWordWrap(true);

    pBrowse = new QWidget(this);
    pBrowse->setObjectName("pBrowse");
    FTree = new TXShellTreeView(pBrowse);
    FTree->setObjectName("tree");
    FTree->OnEditing = [this] { SetDefaultButton(false); };
    FTree->OnEditEnded = [this](const QModelIndex&) { SetDefaultButton(true); };
    auto* browse = new QVBoxLayout(pBrowse);
    browse->setContentsMargins(0, 0, 0, 0);
    browse->addWidget(FTree);

    bNewFolder = new QPushButton("&New Folder", this);
    bNewFolder->setObjectName("bNewFolder");
    connect(bNewFolder, &QPushButton::clicked, this, [this] { bNewFolderClick(); });
    Panel4 = new QWidget(this);
    Panel4->setObjectName("Panel4");
    bOk = new QPushButton("OK", Panel4);
    bOk->setObjectName("bOk");
    bCancel = new QPushButton("Cancel", Panel4);
    bCancel->setObjectName("bCancel");
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { done(IDCANCEL); });
    SetDefaultButton(true);
    auto* right = new QHBoxLayout(Panel4);
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(bOk);
    right->addWidget(bCancel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(bNewFolder);
    bottom->addStretch();
    bottom->addWidget(Panel4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pCaption);
    layout->addWidget(pBrowse, 1);
    layout->addLayout(bottom);
}

void TfrmSelectFolder::SetShowNewFolder(bool show)
{
    bNewFolder->setVisible(show);
    const QMargins margins = layout()->contentsMargins();
    const int panel = Panel4->sizeHint().width();
    // With the New Folder button the width must hold both button groups, the gap and the margins.
    // Without it the OK and Cancel panel decides, but never below 290: a panel of 170 gives 290,
    // one of 310 gives 310.
    FMinimumWidth =
        show ? margins.left() + bNewFolder->sizeHint().width() + layout()->spacing() + panel + margins.right()
             : std::max(panel, NarrowMinimumWidth);
    setMinimumSize(FMinimumWidth, MinimumHeight);
}

void TfrmSelectFolder::SetCaptionText(const QString& text)
{
    pCaption->setText(text);
}

QString TfrmSelectFolder::CaptionText() const
{
    return pCaption->text();
}

void TfrmSelectFolder::SetDefaultButton(bool okIsDefault)
{
    // While a label is edited Enter must end the edit, not the dialog.
    bOk->setDefault(okIsDefault);
}

bool TfrmSelectFolder::Execute()
{
    // Takes the larger of the two in each direction, so wide button texts can push the width
    // beyond 380.
    resize(DefaultSize.expandedTo(minimumSize()));
    FTree->collapseAll();
    // Home is read anew on each run, to pick up folders made or removed since the last one. It
    // also serves as the choice when Folder is empty or not a folder.
    FTree->RefreshNode(FTree->HomeNode());
    FTree->expand(FTree->HomeNode());
    FTree->setCurrentIndex(FTree->HomeNode());
    if (!Folder.isEmpty() && QFileInfo(Folder).isDir())
        FTree->OpenAt(Folder);
    // Any result other than OK counts as cancelled, and Folder then keeps its earlier value.
    return RunModal(*this) == IDOK;
}

// The dialog's frame meets the bottom right corner of the screen's work
// area; the frame's size is known once the window exists.
void TfrmSelectFolder::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QRect area = screen()->availableGeometry();
    const QSize frame = frameGeometry().size();
    // right() is the last pixel inside the area, hence the + 1. With an area from 0 to 1919 and a
    // frame 380 wide, x is 1919 + 1 - 380 = 1540, so the frame ends exactly at the edge.
    move(area.right() + 1 - frame.width(), area.bottom() + 1 - frame.height());
}

void TfrmSelectFolder::bOkClick()
{
    // Without a current node this gives an empty path.
    Folder = FTree->PathOf(FTree->currentIndex());
    done(IDOK);
}

void TfrmSelectFolder::bNewFolderClick()
{
    const QModelIndex node = FTree->currentIndex();
    if (!node.isValid())
        return;
    // Override cursors are stacked, so every way out below must restore this one exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString folder = FTree->PathOf(node);
    QString name = "New Folder";
    // With "New Folder" and "New Folder (2)" taken, n reaches 3 and the name is "New Folder (3)".
    for (int n = 2; NameTaken(JoinPath(folder, name)); ++n)
        name = QString("New Folder (%1)").arg(n);
    const QString path = JoinPath(folder, name);
    // Fails if another program took the name after the loop checked it. The process's umask
    // reduces the mode 0777.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        // Read before any other call can change errno.
        const std::string error = std::strerror(errno);
        QApplication::restoreOverrideCursor();
        MessageDlg("The folder \"" + path.toStdString() + "\" cannot be created: " + error + ".", mtError,
                   MB_OK);
        return;
    }
    // A node listed earlier does not have the new folder yet; ChildNamed reads it again in that
    // case. The index it returns is taken after sorting, so it fits the final row.
    const QModelIndex child = FTree->ChildNamed(node, name);
    FTree->setCurrentIndex(child);
    FTree->expand(node);
    FTree->setFocus();
    // Opens the label of the new folder at once, so the user can type its real name over the
    // default.
    FTree->edit(child);
    QApplication::restoreOverrideCursor();
}

bool SelectFolder(const std::string& caption, std::string& folder)
{
    TfrmSelectFolder dialog;
    dialog.SetCaptionText(QString::fromStdString(caption));
    dialog.Folder = QString::fromStdString(folder);
    if (!dialog.Execute())
        return false;
    folder = dialog.Folder.toStdString();
    // The root already ends in "/" and stays as it is, while "/home/me" becomes "/home/me/". An
    // empty path stays empty and does not turn into the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return true;
}

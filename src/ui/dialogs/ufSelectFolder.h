// The folder picker: a modal dialog with a tree of local folders in which the
// user picks a folder, makes new folders ("New Folder", "New Folder (2)", ...)
// and renames folders by editing their labels.
//
// The tree has two top nodes, the home folder and the file system's root "/".
// Folders are listed when a node is first expanded; hidden folders (names
// starting with ".") are left out unless the dialog opens at one of them.
#pragma once

#include <QDialog>
#include <QPersistentModelIndex>
#include <QTreeView>

#include <functional>
#include <set>
#include <string>

class QLabel;
class QPushButton;
class QStandardItem;
class QStandardItemModel;

class TXShellTreeView : public QTreeView
{
public:
    explicit TXShellTreeView(QWidget* parent = nullptr);
    using QTreeView::edit;

    // Empties the tree and puts in the two top nodes, unexpanded.
    void Reset();
    QModelIndex HomeNode() const;
    QModelIndex RootNode() const;

    QString PathOf(const QModelIndex& node) const;
    // Lists the node's folders anew: gone ones leave, new ones come in, the
    // others keep their own sub-trees; the order is by name, case ignored.
    void RefreshNode(const QModelIndex& node);
    // The child of node named name, listing the node first when needed.
    QModelIndex ChildNamed(const QModelIndex& node, const QString& name);
    // Walks from the top node that holds folder down to it, expanding each
    // node on the way, and makes it the current node. False when the folder
    // is not under either top node or a step cannot be listed; the deepest
    // node reached is then current.
    bool OpenAt(const QString& folder);

    // Raised when a label edit starts, and when it ends (with the node).
    std::function<void()> OnEditing;
    std::function<void(const QModelIndex& node)> OnEditEnded;

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    QStandardItem* ItemOf(const QModelIndex& node) const;
    QStandardItem* AddFolder(QStandardItem* parent, const QString& name, const QString& path);
    void MarkUnlisted(QStandardItem* item);
    void EnsureListed(QStandardItem* item);
    bool Visible(const QString& name, const QString& path) const;
    bool HasSubfolders(const QString& path) const;
    bool Rename(QStandardItem* item, const QString& name);

    QStandardItemModel* FModel;
    std::set<QString> FShownHidden; // hidden folders shown because the dialog opened at them
    QPersistentModelIndex FRenamed; // the folder an edit renamed, to be placed anew when it closes
};

class TfrmSelectFolder : public QDialog
{
public:
    explicit TfrmSelectFolder(QWidget* owner = nullptr);

    void SetShowNewFolder(bool show);
    int MinimumWidth() const { return FMinimumWidth; }
    void SetCaptionText(const QString& text);
    QString CaptionText() const;
    // In: the folder to open at; out: the chosen folder.
    QString Folder;

    // Places the dialog at the bottom right of the screen's work area, opens
    // the tree at Folder when it exists and runs the dialog modally; true on OK.
    bool Execute();

    TXShellTreeView* Tree() const { return FTree; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void bNewFolderClick();
    void bOkClick();
    void SetDefaultButton(bool okIsDefault);

    int FMinimumWidth = 0;
    QLabel* pCaption = nullptr;
    QWidget* pBrowse = nullptr;
    QPushButton* bNewFolder = nullptr;
    QWidget* Panel4 = nullptr;
    QPushButton* bOk = nullptr;
    QPushButton* bCancel = nullptr;
    TXShellTreeView* FTree = nullptr;
};

// Lets the user choose a local folder. Caption is shown above the tree. On OK
// folder becomes the chosen folder ending in "/" and the result is true;
// otherwise folder is left alone.
bool SelectFolder(const std::string& caption, std::string& folder);

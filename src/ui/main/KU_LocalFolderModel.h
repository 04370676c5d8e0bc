// The local folder tree's model: folders only, from the root of the file
// system down.
//
// A node holds a folder's name. Its subfolders are read when the view asks
// for them (fetchMore), on a reader thread: the thread lists the folder with
// readdir, keeps the entries that are folders or links to folders (hidden
// ones left out), sorts them and hands the names to the GUI thread, where
// they are merged into the node's children with one insertion per run of new
// names. A folder of many files thus never costs the GUI thread more than its
// subfolders.
//
// Every folder read is watched: a change on disk reads it again, and the
// merge removes the subfolders gone and inserts the new ones. index(Path)
// makes the nodes on the way to a folder at once (each checked on disk) and
// asks for every folder on the way to be read.
#pragma once

#include "rtl/Thread.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QIcon>

#include <memory>
#include <vector>

class QFileSystemWatcher;
class TFolderReader;

class TLocalFolderModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit TLocalFolderModel(QObject* Parent = nullptr);
    ~TLocalFolderModel() override;

    QString filePath(const QModelIndex& Index) const;
    // The node of the folder Path, made with the nodes above it when they are
    // not there yet; invalid when Path is not a folder the tree shows.
    QModelIndex index(const QString& Path);

    QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = {}) const override;
    int columnCount(const QModelIndex& Parent = {}) const override;
    QVariant data(const QModelIndex& Index, int Role) const override;
    bool hasChildren(const QModelIndex& Parent = {}) const override;
    bool canFetchMore(const QModelIndex& Parent) const override;
    void fetchMore(const QModelIndex& Parent) override;

signals:
    // The subfolders of Path have been read and are in the model: once, not
    // again when a change is read.
    void directoryLoaded(const QString& Path);

private:
    struct TNode
    {
        QString Name;
        TNode* Parent = nullptr;
        int Row = 0;
        bool Asked = false; // a read was asked for
        bool Read = false;  // the subfolders have come at least once
        std::vector<std::unique_ptr<TNode>> Children;
    };

    TNode* NodeOf(const QModelIndex& Index) const;
    QModelIndex IndexOf(const TNode* Node) const;
    QString PathOf(const TNode* Node) const;
    TNode* FindNode(const QString& Path) const;
    int PlaceOf(const TNode* Node, const QString& Name) const;
    TNode* ChildNamed(const TNode* Node, const QString& Name) const;
    TNode* AddChild(TNode* Node, const QString& Name);
    void Ask(TNode* Node);
    void FolderRead(const QString& Path, const QStringList& Names);
    void RemoveGone(TNode* Node, const QStringList& Names);
    void InsertNew(TNode* Node, const QStringList& Names);
    void InsertRun(TNode* Node, int Row, const QStringList& Names);
    void Unwatch(const TNode* Node);
    static void Renumber(TNode* Node, int From);

    TNode FRoot;         // invisible: its one child is the file system's root
    QCollator FCollator; // the reader's order, for a folder made by index(Path)
    QIcon FFolderIcon;
    QFileSystemWatcher* FWatcher = nullptr;
    TReleasedThread<TFolderReader> FReader;
};

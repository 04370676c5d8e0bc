// The remote folder tree: the folders of the server that the browsing session
// has seen, as a Qt item model (one column) with its own selection model, so
// the engine fills it without widgets and a tree view in the user interface
// shows it (setModel + setSelectionModel, and OnExpand to expand a node).
//
// Every node carries a TTreeInfo: the listing entry it was made from, its full
// path and whether its own listing has been seen. Siblings are kept sorted by
// their texts compared lower-cased, byte by byte; texts that differ only in
// case ("Docs" and "docs", two folders to a server) are two nodes, in the
// order of their own bytes. Paths match with case. Icons are indexes into an
// image list made of the three TreeIconResources (ImageIndexRole for the
// normal icon, SelectedIndexRole for the icon while selected); the view maps
// them to pictures.
//
// Selection: the view and the program share SelectionModel(). OnChange fires
// when the user makes another node current, and when the program does with
// Select(Node, true); the program's own silent selections and the model's
// edits never fire it. Everything runs on the GUI thread.
//
// Cost: finding a child is a binary search and a node knows its row. A
// listing replaces a node's children through a TFolderUpdate: its folders are
// gathered and compared with the children a part at a time, and the tree
// then changes in one pass over the children, so a folder of n sub-folders
// costs O(n log n) in all and never holds the GUI thread for long.
#pragma once

#include "KU_Utilities.h"
#include "rtl/Classes.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Icon indexes of the tree.
enum TTreeIcon : int { tiOpened = 0, tiClosed = 1, tiDisabled = 2 };
// The picture resources of the icons, by TTreeIcon.
extern const char* const TreeIconResources[3];

// What a node knows of its folder.
struct TTreeInfo
{
    TFtpDirInfo Entry;   // the folder's listing entry; default for nodes made from a path
    std::string Path;    // full remote path without a trailing "/"; "/" for the root
    bool Listed = false; // the folder's own listing has been shown in the tree
};

class TRemoteTree;

class TRemoteTreeNode
{
public:
    const std::string& Text() const { return FText; }
    const TTreeInfo& Info() const { return FInfo; }
    int ImageIndex() const { return FImageIndex; }
    int SelectedIndex() const { return FSelectedIndex; }
    bool Expanded() const { return FExpanded; }
    TRemoteTreeNode* Parent() const { return FParent; }
    int Count() const { return static_cast<int>(FChildren.size()); }
    TRemoteTreeNode* Item(int Index) const { return FChildren.at(Index).get(); }

private:
    friend class TRemoteTree;
    friend class TFolderUpdate;
    using TChildren = std::vector<std::unique_ptr<TRemoteTreeNode>>;
    std::string FText;
    TTreeInfo FInfo;
    int FImageIndex = tiDisabled;
    int FSelectedIndex = tiDisabled;
    bool FExpanded = false;
    int FRow = 0; // the position among the parent's children
    TRemoteTreeNode* FParent = nullptr;
    TChildren FChildren;
};

using TTreeNodeEvent = std::function<void(TObject* Sender, TRemoteTreeNode* Node)>;

// The folders of one listing on their way to becoming a node's children:
// Add each folder, call Compare until it returns true, then
// TRemoteTree::ApplyFolders. Compare works until its deadline and can go on
// later, so a listing of many folders is taken in parts; the node's children
// must not change until ApplyFolders.
class TFolderUpdate
{
public:
    using TDeadline = std::chrono::steady_clock::time_point;

    explicit TFolderUpdate(TRemoteTreeNode* Node);
    TRemoteTreeNode* Node() const { return FNode; }
    // A name listed twice counts once (the first entry).
    void Add(TFtpDirInfo Folder);
    // Goes through the children and the folders until Deadline: which
    // children stay, and a node for every new folder. True when done.
    bool Compare(TDeadline Deadline);

private:
    friend class TRemoteTree;
    // Sibling order: lower-cased, then by the bytes themselves.
    struct TNameOrder
    {
        bool operator()(const std::string& A, const std::string& B) const;
    };
    // A new child and the number of kept children before it.
    struct TNewChild
    {
        int Gap;
        std::unique_ptr<TRemoteTreeNode> Node;
    };

    std::unique_ptr<TRemoteTreeNode> MakeChild(TFtpDirInfo Entry) const;

    TRemoteTreeNode* FNode;
    std::map<std::string, TFtpDirInfo, TNameOrder> FFolders;
    std::vector<bool> FKeep; // by the children's rows
    std::vector<TNewChild> FNew;
    std::size_t FChild = 0; // the next child to compare
    int FKept = 0;
};

class TRemoteTree : public QAbstractItemModel, public TObject
{
public:
    enum TRole {
        PathRole = Qt::UserRole + 1, // QString: the node's Path
        ImageIndexRole,              // int: TTreeIcon while not selected
        SelectedIndexRole,           // int: TTreeIcon while selected
        ListedRole,                  // bool
        IsLinkRole                   // bool: the folder entry is a symbolic link
    };

    explicit TRemoteTree(QObject* Parent = nullptr);
    ~TRemoteTree() override;

    // --- QAbstractItemModel ---
    QModelIndex index(int Row, int Column, const QModelIndex& Parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& Child) const override;
    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;

    // --- the tree as the program sees it ---
    QItemSelectionModel* SelectionModel() const { return FSelection.get(); }
    bool IsEmpty() const { return !FRoot; }
    TRemoteTreeNode* Root() const { return FRoot.get(); }
    // Removes every node (no OnChange).
    void Clear();
    // Makes the root node (an existing tree is cleared first).
    TRemoteTreeNode* AddRoot(const std::string& Text, const TTreeInfo& Info, int Image, int SelectedImage);
    // Adds a child in its sorted place.
    TRemoteTreeNode* AddChild(TRemoteTreeNode* Parent, const std::string& Text, const TTreeInfo& Info,
                              int Image, int SelectedImage);
    // Makes the update's node's children the folders of its listing:
    // children that are not among them go (with what lies below them), new
    // folders come as unlisted children with the disabled icon, and the
    // others stay as they are. Update must have finished its Compare.
    void ApplyFolders(TFolderUpdate& Update);
    void SetIcons(TRemoteTreeNode* Node, int Image, int SelectedImage);
    void SetListed(TRemoteTreeNode* Node, bool Listed);

    // The node of Path (trailing "/" and empty parts ignored; "" and "/" give
    // the root), matched with case; null when no node matches.
    TRemoteTreeNode* FindNode(const std::string& Path) const;

    // Marks the node and its ancestors expanded and fires OnExpand for each,
    // from the top down, so a view opens the way to it.
    void Expand(TRemoteTreeNode* Node);
    // Makes Node the current and selected node; Notify fires OnChange when the
    // current node changes.
    void Select(TRemoteTreeNode* Node, bool Notify);
    TRemoteTreeNode* Selected() const;

    QModelIndex IndexOf(const TRemoteTreeNode* Node) const;
    TRemoteTreeNode* NodeOf(const QModelIndex& Index) const;

    // The sort order of siblings: texts lower-cased (ASCII), compared byte by
    // byte; -1, 0 or 1.
    static int CompareTexts(const std::string& A, const std::string& B);

    TTreeNodeEvent OnChange;
    TTreeNodeEvent OnExpand;

private:
    using TChildren = TRemoteTreeNode::TChildren;

    static std::unique_ptr<TRemoteTreeNode> MakeNode(const std::string& Text, const TTreeInfo& Info,
                                                     int Image, int SelectedImage, TRemoteTreeNode* Parent);
    static void Renumber(TRemoteTreeNode* Parent, int From);
    void RemoveRuns(TRemoteTreeNode* Node, const std::vector<bool>& Keep);
    void InsertRuns(TRemoteTreeNode* Node, std::vector<TFolderUpdate::TNewChild>& New);
    void ReplaceChildren(TFolderUpdate& Update);
    int RowOf(const TRemoteTreeNode* Node) const;
    static TRemoteTreeNode* FindChild(const TRemoteTreeNode* Parent, const std::string& Name);
    void NodeChanged(TRemoteTreeNode* Node);
    void CurrentChanged(const QModelIndex& Current);

    std::unique_ptr<TRemoteTreeNode> FRoot;
    std::unique_ptr<QItemSelectionModel> FSelection;
    int FSilent = 0; // >0 while the program edits or selects without OnChange
};

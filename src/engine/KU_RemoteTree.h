// The remote folder tree: the folders of the server that the browsing session
// has seen, as a Qt item model (one column) with its own selection model, so
// the engine fills it without widgets and a tree view in the user interface
// shows it (setModel + setSelectionModel, and OnExpand to expand a node).
//
// Every node carries a TTreeInfo: the listing entry it was made from, its full
// path and whether its own listing has been seen. Siblings are kept sorted by
// their texts compared lower-cased, byte by byte. Icons are indexes into an
// image list made of the three TreeIconResources (ImageIndexRole for the
// normal icon, SelectedIndexRole for the icon while selected); the view maps
// them to pictures.
//
// Selection: the view and the program share SelectionModel(). OnChange fires
// when the user makes another node current, and when the program does with
// Select(Node, true); the program's own silent selections and the model's
// edits never fire it. Everything runs on the GUI thread.
#pragma once

#include "KU_Utilities.h"
#include "rtl/Classes.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>

#include <functional>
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
    std::string FText;
    TTreeInfo FInfo;
    int FImageIndex = tiDisabled;
    int FSelectedIndex = tiDisabled;
    bool FExpanded = false;
    TRemoteTreeNode* FParent = nullptr;
    std::vector<std::unique_ptr<TRemoteTreeNode>> FChildren;
};

using TTreeNodeEvent = std::function<void(TObject* Sender, TRemoteTreeNode* Node)>;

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
    void RemoveNode(TRemoteTreeNode* Node); // not the root: Clear is for that
    void RemoveChildren(TRemoteTreeNode* Node);
    void SetIcons(TRemoteTreeNode* Node, int Image, int SelectedImage);
    void SetListed(TRemoteTreeNode* Node, bool Listed);

    // The node of Path (trailing "/" ignored; "" and "/" give the root),
    // matched without case. A node found with another case takes Path's
    // spelling, loses its children and counts as not listed, since it now
    // stands for another folder. Null when no node matches.
    TRemoteTreeNode* FindNode(const std::string& Path);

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
    static std::unique_ptr<TRemoteTreeNode> MakeNode(const std::string& Text, const TTreeInfo& Info,
                                                     int Image, int SelectedImage, TRemoteTreeNode* Parent);
    int RowOf(const TRemoteTreeNode* Node) const;
    int SortedRow(const TRemoteTreeNode* Parent, const std::string& Text, const TRemoteTreeNode* Skip) const;
    TRemoteTreeNode* FindChild(TRemoteTreeNode* Parent, const std::string& Name) const;
    void Rename(TRemoteTreeNode* Node, const std::string& Text, const std::string& Path);
    void NodeChanged(TRemoteTreeNode* Node);
    void CurrentChanged(const QModelIndex& Current);

    std::unique_ptr<TRemoteTreeNode> FRoot;
    std::unique_ptr<QItemSelectionModel> FSelection;
    int FSilent = 0; // >0 while the program edits or selects without OnChange
};

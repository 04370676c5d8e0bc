/*
 * Keeps the server's folders as a tree of nodes and answers Qt's model questions from it, with the
 * node's address inside each index. Each edit runs between Qt's begin and end calls and renumbers
 * the moved siblings before the end call, because indexes are built from the row stored in the
 * node. A listing is first merged against a node's sorted children in TFolderUpdate, then
 * ApplyFolders carries the result into the tree. All lookups and merges rely on the one sibling
 * order of SortsBefore. Edits and silent selections raise FSilent, which CurrentChanged checks
 * before it calls OnChange.
 */
#include "KU_RemoteTree.h"

#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <QString>

#include <algorithm>

// In the order of TTreeIcon, whose values are the indexes into this array; a change to one needs
// the same change to the other.
const char* const TreeIconResources[3] = {"XICO_OPENED", "XICO_CLOSED", "XICO_DISABLED"};

namespace {

// Holds the tree's own edits and selections away from OnChange.
class TSilence
{
public:
    // A count and not a flag, so guards can nest: OnChange stays quiet until the outermost one
    // ends.
    explicit TSilence(int& Counter) : FCounter(Counter) { ++FCounter; }
    ~TSilence() { --FCounter; }
    TSilence(const TSilence&) = delete;
    TSilence& operator=(const TSilence&) = delete;

private:
    int& FCounter;
};

// Past this many runs of rows removed and added, a node's children are
// replaced in two steps instead of run by run (each run moves the rows after it).
constexpr int MaxRuns = 32;

// Only A to Z change. The bytes of a multi-byte UTF-8 letter pass through untouched, so accented
// capitals are not folded.
char AsciiLower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// The texts lower-cased (ASCII), byte by byte, without making copies.
int CompareLowered(const std::string& A, const std::string& B)
{
    const std::size_t N = std::min(A.size(), B.size());
    for (std::size_t I = 0; I < N; ++I) {
        // Compared as unsigned, so bytes above 127 sort after ASCII whether or not the platform's
        // char is signed.
        const auto X = static_cast<unsigned char>(AsciiLower(A[I]));
        const auto Y = static_cast<unsigned char>(AsciiLower(B[I]));
        if (X != Y)
            return X < Y ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "doc" before "docs".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// The order of siblings: lower-cased, and names that differ only in case by
// their own bytes, so each name has one place.
bool SortsBefore(const std::string& A, const std::string& B)
{
    // "Docs" and "docs" tie when lower-cased, so their bytes decide: D (68) comes before d (100).
    // Two names are equal in this order only when they are identical, which the binary searches
    // and the merge in Compare count on.
    const int C = CompareLowered(A, B);
    return C != 0 ? C < 0 : A < B;
}

// The path of a folder named Name in the folder Dir ("/" for the root).
std::string ChildPath(const std::string& Dir, const std::string& Name)
{
    // The root's own slash is dropped so it isn't doubled: "/" and "pub" give "/pub", "/pub" and
    // "a" give "/pub/a".
    return (Dir == "/" ? std::string() : Dir) + "/" + Name;
}

} // namespace

TRemoteTree::TRemoteTree(QObject* Parent)
    : QAbstractItemModel(Parent), FSelection(std::make_unique<QItemSelectionModel>(this))
{
    QObject::connect(FSelection.get(), &QItemSelectionModel::currentChanged, this,
                     [this](const QModelIndex& Current, const QModelIndex&) { CurrentChanged(Current); });
}

TRemoteTree::~TRemoteTree()
{
    // The selection model goes while the nodes its indexes point to still exist. It is also a Qt
    // child of this model; deleting it here takes it off the list of children, so the base class
    // does not delete it again.
    FSelection.reset();
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

QModelIndex TRemoteTree::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Column != 0 || Row < 0)
        return QModelIndex();
    // The invalid index stands for the level above the root, whose single row is the root node.
    if (!Parent.isValid())
        return Row == 0 && FRoot ? createIndex(0, 0, FRoot.get()) : QModelIndex();
    const TRemoteTreeNode* P = NodeOf(Parent);
    if (!P || Row >= P->Count())
        return QModelIndex();
    return createIndex(Row, 0, P->Item(Row));
}

QModelIndex TRemoteTree::parent(const QModelIndex& Child) const
{
    const TRemoteTreeNode* Node = NodeOf(Child);
    // The root has no parent node, so IndexOf gets null and returns the invalid index, Qt's sign
    // for a top-level row.
    return Node ? IndexOf(Node->Parent()) : QModelIndex();
}

int TRemoteTree::rowCount(const QModelIndex& Parent) const
{
    // By Qt's convention only column 0 has children.
    if (Parent.column() > 0)
        return 0;
    if (!Parent.isValid())
        return FRoot ? 1 : 0;
    const TRemoteTreeNode* Node = NodeOf(Parent);
    return Node ? Node->Count() : 0;
}

int TRemoteTree::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TRemoteTree::data(const QModelIndex& Index, int Role) const
{
    const TRemoteTreeNode* Node = NodeOf(Index);
    if (!Node)
        return QVariant();
    switch (Role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(Node->Text());
    case PathRole:
        return QString::fromStdString(Node->Info().Path);
    case ImageIndexRole:
        return Node->ImageIndex();
    case SelectedIndexRole:
        return Node->SelectedIndex();
    case ListedRole:
        return Node->Info().Listed;
    case IsLinkRole:
        return Node->Info().Entry.IsLink;
    default:
        return QVariant();
    }
}

QModelIndex TRemoteTree::IndexOf(const TRemoteTreeNode* Node) const
{
    if (!Node)
        return QModelIndex();
    return createIndex(RowOf(Node), 0, const_cast<TRemoteTreeNode*>(Node));
}

TRemoteTreeNode* TRemoteTree::NodeOf(const QModelIndex& Index) const
{
    // An index of another model carries a pointer that is no node of this tree, so it must not
    // reach the cast.
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return static_cast<TRemoteTreeNode*>(Index.internalPointer());
}

int TRemoteTree::RowOf(const TRemoteTreeNode* Node) const
{
    return Node->FRow;
}

// ---------------------------------------------------------------------------
// Building and changing the tree
// ---------------------------------------------------------------------------

int TRemoteTree::CompareTexts(const std::string& A, const std::string& B)
{
    return CompareLowered(A, B);
}

// Rows before From keep their numbers. Call it before endInsertRows or endRemoveRows: views ask
// for indexes during those calls and would get stale rows.
void TRemoteTree::Renumber(TRemoteTreeNode* Parent, int From)
{
    for (int I = From; I < Parent->Count(); ++I)
        Parent->FChildren[I]->FRow = I;
}

void TRemoteTree::Clear()
{
    // Covers the selection's clearing below as well, so losing the current node does not reach
    // OnChange. Node pointers held elsewhere are dead after this, a TFolderUpdate's included.
    TSilence Quiet(FSilent);
    beginResetModel();
    FRoot.reset();
    endResetModel();
    FSelection->clear();
}

// The node is not yet in its parent's list; its row stays 0, right for a root, until Renumber sets
// it for a child.
std::unique_ptr<TRemoteTreeNode> TRemoteTree::MakeNode(const std::string& Text, const TTreeInfo& Info,
                                                       int Image, int SelectedImage, TRemoteTreeNode* Parent)
{
    auto Node = std::make_unique<TRemoteTreeNode>();
    Node->FText = Text;
    Node->FInfo = Info;
    Node->FImageIndex = Image;
    Node->FSelectedIndex = SelectedImage;
    Node->FParent = Parent;
    return Node;
}

TRemoteTreeNode* TRemoteTree::AddRoot(const std::string& Text, const TTreeInfo& Info, int Image,
                                      int SelectedImage)
{
    // The old nodes are freed here, before Text and Info are copied, so neither may refer into the
    // old tree.
    Clear();
    TSilence Quiet(FSilent);
    beginInsertRows(QModelIndex(), 0, 0);
    FRoot = MakeNode(Text, Info, Image, SelectedImage, nullptr);
    endInsertRows();
    return FRoot.get();
}

TRemoteTreeNode* TRemoteTree::AddChild(TRemoteTreeNode* Parent, const std::string& Text,
                                       const TTreeInfo& Info, int Image, int SelectedImage)
{
    if (!Parent)
        return nullptr;
    TSilence Quiet(FSilent);
    TChildren& Children = Parent->FChildren;
    // The first child that sorts after Text: "b" between "a" and "c" gets row 1. An equal text
    // already there is not looked for; the new node goes right behind it.
    const auto Place =
        std::upper_bound(Children.begin(), Children.end(), Text,
                         [](const std::string& T, const auto& N) { return SortsBefore(T, N->FText); });
    const int Row = static_cast<int>(Place - Children.begin());
    beginInsertRows(IndexOf(Parent), Row, Row);
    Children.insert(Place, MakeNode(Text, Info, Image, SelectedImage, Parent));
    Renumber(Parent, Row);
    endInsertRows();
    return Parent->Item(Row);
}

// ---------------------------------------------------------------------------
// A listing's folders becoming a node's children
// ---------------------------------------------------------------------------

bool TFolderUpdate::TNameOrder::operator()(const std::string& A, const std::string& B) const
{
    return SortsBefore(A, B);
}

// Every child starts as not kept, so those that Compare never reaches count as gone.
TFolderUpdate::TFolderUpdate(TRemoteTreeNode* Node) : FNode(Node), FKeep(Node ? Node->FChildren.size() : 0) {}

void TFolderUpdate::Add(TFtpDirInfo Folder)
{
    // Copied out first, because the next line moves Folder. When the name is already in the map,
    // emplace leaves the first entry in place.
    const std::string Name = Folder.Name;
    FFolders.emplace(Name, std::move(Folder));
}

std::unique_ptr<TRemoteTreeNode> TFolderUpdate::MakeChild(TFtpDirInfo Entry) const
{
    auto Child = std::make_unique<TRemoteTreeNode>();
    // Name is read twice before Entry is moved away. The icons and Listed keep their defaults,
    // disabled and false.
    Child->FText = Entry.Name;
    Child->FInfo.Path = ChildPath(FNode->FInfo.Path, Entry.Name);
    Child->FInfo.Entry = std::move(Entry);
    Child->FParent = FNode;
    return Child;
}

// The children and the folders are both in sibling order: one pass over the
// two, taking the folders out as it goes.
bool TFolderUpdate::Compare(TDeadline Deadline)
{
    if (!FNode)
        return true;
    const TRemoteTreeNode::TChildren& Children = FNode->FChildren;
    // Children a, c, d against folders b, c: a sorts before b and is gone, b is new with Gap 0, c
    // is kept. The folders are then used up, and d stays marked as gone without a visit. The
    // position lives in FChild, FKept and the folders still left, so a later call goes on where
    // this one stopped.
    for (int Count = 0; !FFolders.empty(); ++Count) {
        // The clock is read once in 256 steps, first after 255 of them, so each call gets ahead
        // even when its deadline has already passed.
        if (Count % 256 == 255 && std::chrono::steady_clock::now() >= Deadline)
            return false;
        const auto First = FFolders.begin();
        if (FChild < Children.size() && Children[FChild]->FText == First->first) {
            FKeep[FChild++] = true;
            ++FKept;
        } else if (FChild < Children.size() && SortsBefore(Children[FChild]->FText, First->first)) {
            ++FChild; // gone from the listing
            // The folder stays in the map, to be compared with the next child.
            continue;
        } else {
            FNew.push_back({FKept, MakeChild(std::move(First->second))});
        }
        FFolders.erase(First);
    }
    return true;
}

void TRemoteTree::ApplyFolders(TFolderUpdate& Update)
{
    TRemoteTreeNode* Node = Update.Node();
    if (!Node)
        return;
    // When the current node is among the removed rows, the selection model moves to another one;
    // that must not look like a user's choice.
    TSilence Quiet(FSilent);
    int Runs = 0;
    // A run starts at a child that goes and has no other such child just before it: kept flags 0,
    // 0, 1, 0 make two runs.
    for (std::size_t K = 0; K < Update.FKeep.size(); ++K)
        Runs += !Update.FKeep[K] && (K == 0 || Update.FKeep[K - 1]);
    // New children with the same Gap stand side by side and form one run: gaps 0, 0, 3 make two.
    for (std::size_t K = 0; K < Update.FNew.size(); ++K)
        Runs += K == 0 || Update.FNew[K - 1].Gap != Update.FNew[K].Gap;
    if (Runs > MaxRuns) {
        ReplaceChildren(Update);
    } else {
        // Removal comes first: FKeep goes by the old rows, while a Gap counts kept children only
        // and is a row only once the others are gone.
        RemoveRuns(Node, Update.FKeep);
        InsertRuns(Node, Update.FNew);
    }
    Update.FNew.clear();
}

// From the last run to the first, so the rows before a run never move.
void TRemoteTree::RemoveRuns(TRemoteTreeNode* Node, const std::vector<bool>& Keep)
{
    const QModelIndex Parent = IndexOf(Node);
    for (int Last = static_cast<int>(Keep.size()) - 1; Last >= 0; --Last) {
        if (Keep[Last])
            continue;
        int First = Last;
        while (First > 0 && !Keep[First - 1])
            --First;
        // With kept flags 1, 0, 0, 1, 0, row 4 goes first, then rows 1 to 2 together.
        beginRemoveRows(Parent, First, Last);
        Node->FChildren.erase(Node->FChildren.begin() + First, Node->FChildren.begin() + Last + 1);
        Renumber(Node, First);
        endRemoveRows();
        Last = First;
    }
}

// A new child's Gap counts the kept children before it; going from the last
// run to the first, that is its row.
void TRemoteTree::InsertRuns(TRemoteTreeNode* Node, std::vector<TFolderUpdate::TNewChild>& New)
{
    const QModelIndex Parent = IndexOf(Node);
    for (int Last = static_cast<int>(New.size()) - 1; Last >= 0; --Last) {
        int First = Last;
        while (First > 0 && New[First - 1].Gap == New[Last].Gap)
            --First;
        // With a and d kept and b, c (Gap 1) and e (Gap 2) new, e goes in at row 2, then b and c
        // at rows 1 to 2, giving a, b, c, d, e.
        const int Row = New[Last].Gap;
        beginInsertRows(Parent, Row, Row + Last - First);
        TChildren Run;
        Run.reserve(static_cast<std::size_t>(Last - First + 1));
        for (int K = First; K <= Last; ++K)
            Run.push_back(std::move(New[K].Node));
        Node->FChildren.insert(Node->FChildren.begin() + Row, std::make_move_iterator(Run.begin()),
                               std::make_move_iterator(Run.end()));
        Renumber(Node, Row);
        endInsertRows();
        Last = First;
    }
}

// Many scattered changes: all rows go, and the merged children come back in
// one insert (kept children keep what lies below them).
void TRemoteTree::ReplaceChildren(TFolderUpdate& Update)
{
    TRemoteTreeNode* Node = Update.Node();
    const QModelIndex Parent = IndexOf(Node);
    // Holds the children between the two steps; those not moved into Merged are freed with it, and
    // all that lies below them.
    TChildren Old;
    if (Node->Count() > 0) {
        beginRemoveRows(Parent, 0, Node->Count() - 1);
        Old.swap(Node->FChildren);
        endRemoveRows();
    }
    TChildren Merged;
    Merged.reserve(static_cast<std::size_t>(Update.FKept) + Update.FNew.size());
    std::size_t I = 0;
    const auto TakeKeptUpTo = [&](int Count) {
        for (; static_cast<int>(Merged.size()) < Count && I < Old.size(); ++I)
            if (Update.FKeep[I])
                Merged.push_back(std::move(Old[I]));
    };
    for (std::size_t J = 0; J < Update.FNew.size(); ++J) {
        // Before new child J stand its Gap kept children and the J new ones already placed. For
        // old a, x, d with x gone and b, c new at Gap 1, the targets are 1 and 2, and the last
        // call's 4 brings in d.
        TakeKeptUpTo(Update.FNew[J].Gap + static_cast<int>(J));
        Merged.push_back(std::move(Update.FNew[J].Node));
    }
    TakeKeptUpTo(Update.FKept + static_cast<int>(Update.FNew.size()));
    // Nothing kept and nothing new: an insert would have to end at row -1.
    if (Merged.empty())
        return;
    beginInsertRows(Parent, 0, static_cast<int>(Merged.size()) - 1);
    Node->FChildren = std::move(Merged);
    Renumber(Node, 0);
    endInsertRows();
}

void TRemoteTree::NodeChanged(TRemoteTreeNode* Node)
{
    const QModelIndex Index = IndexOf(Node);
    // No roles are named, which tells views that any of them may have changed.
    emit dataChanged(Index, Index);
}

void TRemoteTree::SetIcons(TRemoteTreeNode* Node, int Image, int SelectedImage)
{
    if (!Node)
        return;
    Node->FImageIndex = Image;
    Node->FSelectedIndex = SelectedImage;
    NodeChanged(Node);
}

void TRemoteTree::SetListed(TRemoteTreeNode* Node, bool Listed)
{
    if (!Node)
        return;
    Node->FInfo.Listed = Listed;
    NodeChanged(Node);
}

TRemoteTreeNode* TRemoteTree::FindChild(const TRemoteTreeNode* Parent, const std::string& Name)
{
    const TChildren& Children = Parent->FChildren;
    const auto It =
        std::lower_bound(Children.begin(), Children.end(), Name,
                         [](const auto& N, const std::string& T) { return SortsBefore(N->FText, T); });
    // The search stops at the first child not before Name, which may be another one: "Docs" lands
    // on "docs" when only that exists, and the result is null.
    return It != Children.end() && (*It)->FText == Name ? It->get() : nullptr;
}

// Node paths are their ancestors' texts joined by "/", so walking the path's
// parts finds the node whose path equals it.
TRemoteTreeNode* TRemoteTree::FindNode(const std::string& Path) const
{
    TRemoteTreeNode* Node = FRoot.get();
    std::size_t Start = 0;
    // "/pub//docs/" yields empty, "pub", empty and "docs"; empty parts leave Node where it is. A
    // part without a child makes Node null and ends the walk.
    while (Node && Start < Path.size()) {
        std::size_t End = Path.find('/', Start);
        if (End == std::string::npos)
            End = Path.size();
        if (End > Start)
            Node = FindChild(Node, Path.substr(Start, End - Start));
        Start = End + 1;
    }
    return Node;
}

// ---------------------------------------------------------------------------
// Expanding and selecting
// ---------------------------------------------------------------------------

void TRemoteTree::Expand(TRemoteTreeNode* Node)
{
    std::vector<TRemoteTreeNode*> Way;
    // Collected from the node up and walked backwards below. The pointers are held across the
    // OnExpand calls, so a handler must not remove nodes on this way.
    for (TRemoteTreeNode* N = Node; N; N = N->Parent())
        Way.push_back(N);
    for (auto It = Way.rbegin(); It != Way.rend(); ++It) {
        (*It)->FExpanded = true;
        if (OnExpand)
            OnExpand(this, *It);
    }
}

void TRemoteTree::Select(TRemoteTreeNode* Node, bool Notify)
{
    if (!Node)
        return;
    if (Notify) {
        // OnChange comes through the selection model's currentChanged signal, so choosing the node
        // that is already current fires nothing.
        FSelection->setCurrentIndex(IndexOf(Node), QItemSelectionModel::ClearAndSelect);
        return;
    }
    // Views still follow this selection; only OnChange is held back, as the signal is handled
    // before the guard ends.
    TSilence Quiet(FSilent);
    FSelection->setCurrentIndex(IndexOf(Node), QItemSelectionModel::ClearAndSelect);
}

TRemoteTreeNode* TRemoteTree::Selected() const
{
    // The current node, not the set of selected ones; null when there is none.
    return NodeOf(FSelection->currentIndex());
}

void TRemoteTree::CurrentChanged(const QModelIndex& Current)
{
    if (FSilent > 0 || !OnChange)
        return;
    // Node is null when the current index has become invalid, so handlers must expect that.
    OnChange(this, NodeOf(Current));
}

#include "KU_RemoteTree.h"

#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <QString>

#include <algorithm>

const char* const TreeIconResources[3] = {"XICO_OPENED", "XICO_CLOSED", "XICO_DISABLED"};

namespace {

// Holds the tree's own edits and selections away from OnChange.
class TSilence
{
public:
    explicit TSilence(int& Counter) : FCounter(Counter) { ++FCounter; }
    ~TSilence() { --FCounter; }
    TSilence(const TSilence&) = delete;
    TSilence& operator=(const TSilence&) = delete;

private:
    int& FCounter;
};

// The path without its trailing "/" characters.
std::string BarePath(const std::string& Path)
{
    return TrimTrailingChar(Path, '/');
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
    FSelection.reset();
}

// ---------------------------------------------------------------------------
// The model
// ---------------------------------------------------------------------------

QModelIndex TRemoteTree::index(int Row, int Column, const QModelIndex& Parent) const
{
    if (Column != 0 || Row < 0)
        return QModelIndex();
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
    return Node ? IndexOf(Node->Parent()) : QModelIndex();
}

int TRemoteTree::rowCount(const QModelIndex& Parent) const
{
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
    if (!Index.isValid() || Index.model() != this)
        return nullptr;
    return static_cast<TRemoteTreeNode*>(Index.internalPointer());
}

int TRemoteTree::RowOf(const TRemoteTreeNode* Node) const
{
    const TRemoteTreeNode* P = Node->Parent();
    if (!P)
        return 0;
    for (int I = 0; I < P->Count(); ++I)
        if (P->Item(I) == Node)
            return I;
    return 0;
}

// ---------------------------------------------------------------------------
// Building and changing the tree
// ---------------------------------------------------------------------------

int TRemoteTree::CompareTexts(const std::string& A, const std::string& B)
{
    const int C = LowerCase(A).compare(LowerCase(B));
    return C < 0 ? -1 : (C > 0 ? 1 : 0);
}

// The row a child with Text takes among Parent's children (Skip not counted):
// after every sibling that does not sort after it.
int TRemoteTree::SortedRow(const TRemoteTreeNode* Parent, const std::string& Text,
                           const TRemoteTreeNode* Skip) const
{
    int Row = 0;
    for (int I = 0; I < Parent->Count(); ++I) {
        const TRemoteTreeNode* Sibling = Parent->Item(I);
        if (Sibling != Skip && CompareTexts(Sibling->Text(), Text) <= 0)
            ++Row;
    }
    return Row;
}

void TRemoteTree::Clear()
{
    TSilence Quiet(FSilent);
    beginResetModel();
    FRoot.reset();
    endResetModel();
    FSelection->clear();
}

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
    const int Row = SortedRow(Parent, Text, nullptr);
    beginInsertRows(IndexOf(Parent), Row, Row);
    Parent->FChildren.insert(Parent->FChildren.begin() + Row,
                             MakeNode(Text, Info, Image, SelectedImage, Parent));
    endInsertRows();
    return Parent->Item(Row);
}

void TRemoteTree::RemoveNode(TRemoteTreeNode* Node)
{
    if (!Node || !Node->Parent())
        return;
    TSilence Quiet(FSilent);
    TRemoteTreeNode* P = Node->Parent();
    const int Row = RowOf(Node);
    beginRemoveRows(IndexOf(P), Row, Row);
    P->FChildren.erase(P->FChildren.begin() + Row);
    endRemoveRows();
}

void TRemoteTree::RemoveChildren(TRemoteTreeNode* Node)
{
    if (!Node || Node->Count() == 0)
        return;
    TSilence Quiet(FSilent);
    beginRemoveRows(IndexOf(Node), 0, Node->Count() - 1);
    Node->FChildren.clear();
    endRemoveRows();
}

void TRemoteTree::NodeChanged(TRemoteTreeNode* Node)
{
    const QModelIndex Index = IndexOf(Node);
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

// A node found under another spelling now stands for the folder of the new
// spelling: it takes its name, and what it held is no longer known.
void TRemoteTree::Rename(TRemoteTreeNode* Node, const std::string& Text, const std::string& Path)
{
    TSilence Quiet(FSilent);
    RemoveChildren(Node);
    Node->FText = Text;
    Node->FInfo.Path = Path;
    Node->FInfo.Listed = false;
    Node->FImageIndex = tiDisabled;
    Node->FSelectedIndex = tiDisabled;
    NodeChanged(Node);
    TRemoteTreeNode* P = Node->Parent();
    if (!P)
        return;
    const int From = RowOf(Node);
    const int To = SortedRow(P, Text, Node);
    if (To == From)
        return;
    // Qt counts the destination before the move: past the old row it is one more.
    const QModelIndex PIndex = IndexOf(P);
    if (!beginMoveRows(PIndex, From, From, PIndex, To > From ? To + 1 : To))
        return;
    std::unique_ptr<TRemoteTreeNode> Moving = std::move(P->FChildren[From]);
    P->FChildren.erase(P->FChildren.begin() + From);
    P->FChildren.insert(P->FChildren.begin() + To, std::move(Moving));
    endMoveRows();
}

TRemoteTreeNode* TRemoteTree::FindChild(TRemoteTreeNode* Parent, const std::string& Name) const
{
    for (int I = 0; I < Parent->Count(); ++I)
        if (SameText(Parent->Item(I)->Text(), Name))
            return Parent->Item(I);
    return nullptr;
}

// Node paths are their ancestors' texts joined by "/", so walking the path's
// parts without case finds the node whose path equals it without case.
TRemoteTreeNode* TRemoteTree::FindNode(const std::string& Path)
{
    if (!FRoot)
        return nullptr;
    const std::string Bare = BarePath(Path);
    if (Bare.empty())
        return FRoot.get();
    TRemoteTreeNode* Node = FRoot.get();
    std::size_t Start = 0;
    while (Node && Start < Bare.size()) {
        std::size_t End = Bare.find('/', Start);
        if (End == std::string::npos)
            End = Bare.size();
        if (End > Start)
            Node = FindChild(Node, Bare.substr(Start, End - Start));
        Start = End + 1;
    }
    if (!Node || Node == FRoot.get())
        return Node;
    if (Node->Info().Path != Bare) {
        const std::size_t Slash = Bare.rfind('/');
        Rename(Node, Slash == std::string::npos ? Bare : Bare.substr(Slash + 1), Bare);
    }
    return Node;
}

// ---------------------------------------------------------------------------
// Expanding and selecting
// ---------------------------------------------------------------------------

void TRemoteTree::Expand(TRemoteTreeNode* Node)
{
    std::vector<TRemoteTreeNode*> Way;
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
        FSelection->setCurrentIndex(IndexOf(Node), QItemSelectionModel::ClearAndSelect);
        return;
    }
    TSilence Quiet(FSilent);
    FSelection->setCurrentIndex(IndexOf(Node), QItemSelectionModel::ClearAndSelect);
}

TRemoteTreeNode* TRemoteTree::Selected() const
{
    return NodeOf(FSelection->currentIndex());
}

void TRemoteTree::CurrentChanged(const QModelIndex& Current)
{
    if (FSilent > 0 || !OnChange)
        return;
    OnChange(this, NodeOf(Current));
}

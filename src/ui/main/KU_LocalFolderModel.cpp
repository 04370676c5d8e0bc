#include "ui/main/KU_LocalFolderModel.h"

#include "platform/FolderWalkProbe.h"
#include "rtl/PathText.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileSystemWatcher>
#include <QSet>

#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QString RootName = QStringLiteral("/");

// Paths are path texts: a name that is not UTF-8 keeps its bytes.
bool IsFolderPath(const QString& Path)
{
    struct stat Info
    {
    };
    return ::stat(PathBytes(Path).c_str(), &Info) == 0 && S_ISDIR(Info.st_mode);
}

QCollator FolderCollator()
{
    QCollator Collator;
    Collator.setNumericMode(true);
    Collator.setCaseSensitivity(Qt::CaseInsensitive);
    return Collator;
}

// Names by the user's language, numbers by value, case aside; names that
// this calls equal keep one order all the same, so the reader and the model
// always agree.
bool FolderNameLess(const QCollator& Collator, const QString& A, const QString& B)
{
    const int Order = Collator.compare(A, B);
    return Order != 0 ? Order < 0 : A < B;
}

// The entry's kind when the folder says it; links, and entries of file
// systems that do not say, are asked about what they lead to.
bool IsFolderEntry(DIR* Dir, const dirent* Entry)
{
    if (Entry->d_type == DT_DIR)
        return true;
    if (Entry->d_type != DT_LNK && Entry->d_type != DT_UNKNOWN)
        return false;
    struct stat St;
    return ::fstatat(::dirfd(Dir), Entry->d_name, &St, 0) == 0 && S_ISDIR(St.st_mode);
}

} // namespace

// Reads the folders asked for, one after another, and hands each one's
// subfolders to the GUI thread. Deleting it stops it and drops what it has
// not handed over yet; the model lets go of it instead (Release), since a
// folder on a hung network mount may never answer, after Forget: nothing it
// hands over later reaches the model.
class TFolderReader : public TThread
{
public:
    using TReadEvent = std::function<void(const QString& Folder, const QStringList& Names)>;

    explicit TFolderReader(TReadEvent OnRead) : FOnRead(std::move(OnRead)) { Start(); }
    ~TFolderReader() override
    {
        Terminate();
        WaitFor();
    }

    // GUI thread: what the reader hands over from now on is dropped.
    void Forget() { FOnRead = nullptr; }

    // A folder already waiting is not asked for twice.
    void Request(const QString& Folder)
    {
        {
            std::lock_guard Lock(FMutex);
            if (std::find(FPending.begin(), FPending.end(), Folder) != FPending.end())
                return;
            FPending.push_back(Folder);
        }
        FWake.SetEvent();
    }

protected:
    void Execute() override
    {
        const QCollator Collator = FolderCollator();
        while (!Terminated()) {
            FWake.WaitFor();
            QString Folder;
            while (!Terminated() && Next(Folder)) {
                QStringList Names = Subfolders(Folder);
                std::sort(Names.begin(), Names.end(), [&Collator](const QString& A, const QString& B) {
                    return FolderNameLess(Collator, A, B);
                });
                Queue([this, Folder, Names] {
                    if (FOnRead)
                        FOnRead(Folder, Names);
                });
            }
        }
    }

    void TerminatedSet() override { FWake.SetEvent(); }

private:
    bool Next(QString& Folder)
    {
        std::lock_guard Lock(FMutex);
        if (FPending.empty())
            return false;
        Folder = FPending.front();
        FPending.pop_front();
        return true;
    }

    // Hidden folders are left out, as the tree always did.
    QStringList Subfolders(const QString& Folder) const
    {
        QStringList Names;
        const std::string Path = PathBytes(Folder);
        DIR* Dir = ::opendir(Path.c_str());
        if (!Dir)
            return Names;
        while (const dirent* Entry = ::readdir(Dir)) {
            if (Terminated())
                break;
            if (Entry->d_name[0] == '.')
                continue;
            ProbeFolderEntry(Path, Entry->d_name);
            if (IsFolderEntry(Dir, Entry))
                Names.push_back(PathText(Entry->d_name));
        }
        ::closedir(Dir);
        return Names;
    }

    TReadEvent FOnRead;
    std::mutex FMutex;
    std::deque<QString> FPending;
    TEvent FWake;
};

TLocalFolderModel::TLocalFolderModel(QObject* Parent)
    : QAbstractItemModel(Parent), FCollator(FolderCollator()),
      FFolderIcon(QFileIconProvider().icon(QAbstractFileIconProvider::Folder)),
      FWatcher(new QFileSystemWatcher(this)),
      FReader(new TFolderReader(
          [this](const QString& Folder, const QStringList& Names) { FolderRead(Folder, Names); }))
{
    AddChild(&FRoot, RootName);
    FRoot.Asked = FRoot.Read = true;
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this](const QString& Folder) {
        if (FindNode(Folder))
            FReader->Request(Folder);
    });
}

// The reader goes first: nothing it has queued may reach a model half gone.
// It is let go of, never waited for.
TLocalFolderModel::~TLocalFolderModel()
{
    FReader->Forget();
    FReader.reset();
}

QString TLocalFolderModel::filePath(const QModelIndex& Index) const
{
    const TNode* Node = NodeOf(Index);
    return Node ? PathOf(Node) : QString();
}

QModelIndex TLocalFolderModel::index(const QString& Path)
{
    const QString Clean = QDir::cleanPath(Path);
    if (!Clean.startsWith(RootName))
        return {};
    TNode* Node = FRoot.Children.front().get();
    Ask(Node);
    for (const QString& Name : Clean.split(u'/', Qt::SkipEmptyParts)) {
        TNode* Child = ChildNamed(Node, Name);
        if (!Child) {
            if (Name.startsWith(u'.') || !IsFolderPath(QDir(PathOf(Node)).filePath(Name)))
                return {};
            Child = AddChild(Node, Name);
        }
        Node = Child;
        Ask(Node);
    }
    return IndexOf(Node);
}

QModelIndex TLocalFolderModel::index(int Row, int Column, const QModelIndex& Parent) const
{
    const TNode* Node = Parent.isValid() ? NodeOf(Parent) : &FRoot;
    if (Column != 0 || Row < 0 || Row >= int(Node->Children.size()))
        return {};
    return createIndex(Row, 0, Node->Children[Row].get());
}

QModelIndex TLocalFolderModel::parent(const QModelIndex& Child) const
{
    const TNode* Node = NodeOf(Child);
    return Node ? IndexOf(Node->Parent) : QModelIndex();
}

int TLocalFolderModel::rowCount(const QModelIndex& Parent) const
{
    const TNode* Node = Parent.isValid() ? NodeOf(Parent) : &FRoot;
    return Parent.column() > 0 ? 0 : int(Node->Children.size());
}

int TLocalFolderModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant TLocalFolderModel::data(const QModelIndex& Index, int Role) const
{
    const TNode* Node = NodeOf(Index);
    if (!Node)
        return {};
    if (Role == Qt::DisplayRole)
        return PathDisplay(Node->Name);
    if (Role == Qt::DecorationRole)
        return FFolderIcon;
    return {};
}

// A folder not read yet may hold folders: it offers to open.
bool TLocalFolderModel::hasChildren(const QModelIndex& Parent) const
{
    const TNode* Node = Parent.isValid() ? NodeOf(Parent) : &FRoot;
    return !Node->Read || !Node->Children.empty();
}

bool TLocalFolderModel::canFetchMore(const QModelIndex& Parent) const
{
    const TNode* Node = NodeOf(Parent);
    return Node && !Node->Asked;
}

void TLocalFolderModel::fetchMore(const QModelIndex& Parent)
{
    if (TNode* Node = NodeOf(Parent))
        Ask(Node);
}

TLocalFolderModel::TNode* TLocalFolderModel::NodeOf(const QModelIndex& Index) const
{
    return Index.isValid() ? static_cast<TNode*>(Index.internalPointer()) : nullptr;
}

QModelIndex TLocalFolderModel::IndexOf(const TNode* Node) const
{
    return Node == &FRoot ? QModelIndex() : createIndex(Node->Row, 0, const_cast<TNode*>(Node));
}

QString TLocalFolderModel::PathOf(const TNode* Node) const
{
    QStringList Names;
    for (; Node->Parent != &FRoot; Node = Node->Parent)
        Names.push_front(Node->Name);
    return RootName + Names.join(u'/');
}

TLocalFolderModel::TNode* TLocalFolderModel::FindNode(const QString& Path) const
{
    TNode* Node = FRoot.Children.front().get();
    for (const QString& Name : Path.split(u'/', Qt::SkipEmptyParts))
        if (!(Node = ChildNamed(Node, Name)))
            return nullptr;
    return Node;
}

// The children are in the reader's order: a binary search finds a name's
// place.
int TLocalFolderModel::PlaceOf(const TNode* Node, const QString& Name) const
{
    const auto Place = std::lower_bound(Node->Children.begin(), Node->Children.end(), Name,
                                        [this](const std::unique_ptr<TNode>& Child, const QString& Key) {
                                            return FolderNameLess(FCollator, Child->Name, Key);
                                        });
    return int(Place - Node->Children.begin());
}

TLocalFolderModel::TNode* TLocalFolderModel::ChildNamed(const TNode* Node, const QString& Name) const
{
    const int Row = PlaceOf(Node, Name);
    return Row < int(Node->Children.size()) && Node->Children[Row]->Name == Name ? Node->Children[Row].get()
                                                                                 : nullptr;
}

// A folder the tree did not know yet, in its place among the others.
TLocalFolderModel::TNode* TLocalFolderModel::AddChild(TNode* Node, const QString& Name)
{
    const int Row = PlaceOf(Node, Name);
    InsertRun(Node, Row, {Name});
    return Node->Children[Row].get();
}

void TLocalFolderModel::Ask(TNode* Node)
{
    if (Node->Asked)
        return;
    Node->Asked = true;
    FReader->Request(PathOf(Node));
}

// A folder read, for the first time or again after a change: the folder may
// have gone from the tree meanwhile.
void TLocalFolderModel::FolderRead(const QString& Path, const QStringList& Names)
{
    TNode* Node = FindNode(Path);
    if (!Node)
        return;
    RemoveGone(Node, Names);
    InsertNew(Node, Names);
    if (Node->Read)
        return;
    Node->Read = true;
    FWatcher->addPath(Path);
    // The node may lose its opener now that it is known to be empty.
    const QModelIndex Index = IndexOf(Node);
    emit dataChanged(Index, Index);
    emit directoryLoaded(Path);
}

// Runs of children that are no longer on disk go, from the last run up, so
// that the rows of the runs before stay right.
void TLocalFolderModel::RemoveGone(TNode* Node, const QStringList& Names)
{
    const QSet<QString> Kept(Names.begin(), Names.end());
    auto& Children = Node->Children;
    const QModelIndex Parent = IndexOf(Node);
    for (int End = int(Children.size()); End > 0;) {
        if (Kept.contains(Children[End - 1]->Name)) {
            --End;
            continue;
        }
        int First = End - 1;
        while (First > 0 && !Kept.contains(Children[First - 1]->Name))
            --First;
        beginRemoveRows(Parent, First, End - 1);
        for (int Row = First; Row < End; ++Row)
            Unwatch(Children[Row].get());
        Children.erase(Children.begin() + First, Children.begin() + End);
        Renumber(Node, First);
        endRemoveRows();
        End = First;
    }
}

// Both lists are in the same order, so every name the node has already is
// met where its child stands, and the names before it are inserted at once.
void TLocalFolderModel::InsertNew(TNode* Node, const QStringList& Names)
{
    int Row = 0;
    QStringList Run;
    for (const QString& Name : Names) {
        if (Row < int(Node->Children.size()) && Node->Children[Row]->Name == Name) {
            InsertRun(Node, Row, Run);
            Row += int(Run.size()) + 1;
            Run.clear();
        } else {
            Run.push_back(Name);
        }
    }
    InsertRun(Node, Row, Run);
}

void TLocalFolderModel::InsertRun(TNode* Node, int Row, const QStringList& Names)
{
    if (Names.isEmpty())
        return;
    beginInsertRows(IndexOf(Node), Row, Row + int(Names.size()) - 1);
    std::vector<std::unique_ptr<TNode>> Run;
    Run.reserve(Names.size());
    for (const QString& Name : Names) {
        Run.push_back(std::make_unique<TNode>());
        Run.back()->Name = Name;
        Run.back()->Parent = Node;
    }
    Node->Children.insert(Node->Children.begin() + Row, std::make_move_iterator(Run.begin()),
                          std::make_move_iterator(Run.end()));
    Renumber(Node, Row);
    endInsertRows();
}

// A folder leaving the tree is no longer watched, nor is anything below it.
void TLocalFolderModel::Unwatch(const TNode* Node)
{
    if (!Node->Read)
        return;
    FWatcher->removePath(PathOf(Node));
    for (const auto& Child : Node->Children)
        Unwatch(Child.get());
}

void TLocalFolderModel::Renumber(TNode* Node, int From)
{
    for (int Row = From; Row < int(Node->Children.size()); ++Row)
        Node->Children[Row]->Row = Row;
}

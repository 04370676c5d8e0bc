// The move bookkeeping of the queue manager: the sources of a move are
// deleted only when their transfer is done, and a folder counts as done when
// everything in it is. The worker deletes a moved remote file itself; the
// manager deletes a moved local file. Folders are never deleted with their
// contents: a finished remote folder is handed to the main window to be
// removed with RMD, which fails for a folder that still holds anything, and a
// folder below which a source stayed (skipped, removed, aborted, or a folder
// that could not be entered) is kept. A folder of a walk is not done before
// the walk's findings have all joined the queue.
//
// Every entry is also indexed by its path, so finding one costs the same
// however large the moved tree is.
#include "KU_FtpQueue.h"

#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <utility>

namespace {

// The folder entries below Entry (itself included) that hold nothing, the
// deepest first.
void EmptyFolders(const TMoveItem* Entry, std::vector<std::string>& Paths)
{
    for (const auto& Child : Entry->Children)
        EmptyFolders(Child.get(), Paths);
    if (Entry->IsFolder && Entry->Children.empty())
        Paths.push_back(Entry->Path);
}

void WalkFinished(TMoveItem* Entry)
{
    Entry->Walking = false;
    for (const auto& Child : Entry->Children)
        WalkFinished(Child.get());
}

} // namespace

TMoveList& TThreadManager::Roots(uint8_t Kind)
{
    return Kind == MoveKindLocal ? FLocalMoveRoots : FRemoteMoveRoots;
}

const TMoveList& TThreadManager::MoveRoots(uint8_t Kind) const
{
    return Kind == MoveKindLocal ? FLocalMoveRoots : FRemoteMoveRoots;
}

std::unordered_map<std::string, TMoveItem*>& TThreadManager::MoveIndex(uint8_t Kind)
{
    return Kind == MoveKindLocal ? FLocalMoveIndex : FRemoteMoveIndex;
}

std::vector<std::string> TThreadManager::TakeMovedFolders()
{
    return std::exchange(FMovedFolders, {});
}

TMoveItem* TThreadManager::FindMoveItem(uint8_t Kind, const std::string& Path)
{
    const auto& Index = MoveIndex(Kind);
    const auto Found = Index.find(Path);
    return Found == Index.end() ? nullptr : Found->second;
}

// The entry of the folder that holds Path: the text up to and including its
// last "/", once trailing ones are cut.
TMoveItem* TThreadManager::FindMoveParent(uint8_t Kind, const std::string& Path)
{
    const std::string Trimmed = TrimTrailingChar(Path, '/');
    const size_t Slash = Trimmed.rfind('/');
    return Slash == std::string::npos ? nullptr : FindMoveItem(Kind, Trimmed.substr(0, Slash + 1));
}

// A folder comes from a walk that is still going on.
void TThreadManager::AddMoveItem(uint8_t Kind, const std::string& Path, bool IsFolder)
{
    if (FindMoveItem(Kind, Path))
        return; // a walk that runs again finds its folders again
    auto Entry = std::make_unique<TMoveItem>();
    Entry->Path = Path;
    Entry->IsFolder = IsFolder;
    Entry->Walking = IsFolder;
    Entry->IsLocal = Kind == MoveKindLocal;
    Entry->Parent = FindMoveParent(Kind, Path);
    TMoveItem* Added = Entry.get();
    TMoveList& List = Entry->Parent ? Entry->Parent->Children : Roots(Kind);
    Added->At = List.insert(List.end(), std::move(Entry));
    MoveIndex(Kind).emplace(Path, Added);
}

void TThreadManager::MoveItemDone(uint8_t Kind, const std::string& Path)
{
    if (TMoveItem* Entry = FindMoveItem(Kind, Path)) {
        MoveEntryGone(Kind, Entry, true);
        MoveStepDone(Kind);
    }
}

// A source that was not moved stays where it is, and so do the folders
// above it.
void TThreadManager::MoveItemAbandoned(uint8_t Kind, const std::string& Path)
{
    TMoveItem* Entry = FindMoveItem(Kind, Path);
    if (!Entry)
        return;
    KeepMoveParents(Kind, Path);
    MoveEntryGone(Kind, Entry, false);
    MoveStepDone(Kind);
}

void TThreadManager::KeepMoveParents(uint8_t Kind, const std::string& Path)
{
    for (TMoveItem* P = FindMoveParent(Kind, Path); P; P = P->Parent)
        P->Keep = true;
}

void TThreadManager::AbandonMoves(const TItemInfo* Item)
{
    if (!Item->Flags.Contains(tfMove))
        return;
    const TFtpInfo& I = Item->Info;
    if (Item->Flags.Contains(tfUpload))
        MoveItemAbandoned(MoveKindLocal, I.LocalFile);
    else
        MoveItemAbandoned(MoveKindRemote, I.IsFolder ? IncludeTrailingChar(I.RemoteFile, '/') : I.RemoteFile);
}

// A walk has ended and its files have joined the queue: its folders may now
// be done, and those that hold no file are done at once, the deepest first.
void TThreadManager::MoveTreeWalked(const std::string& Root)
{
    TMoveItem* Entry = FindMoveItem(MoveKindRemote, Root);
    if (!Entry)
        return;
    WalkFinished(Entry);
    std::vector<std::string> Paths;
    EmptyFolders(Entry, Paths);
    for (const std::string& Path : Paths)
        if (TMoveItem* Folder = FindMoveItem(MoveKindRemote, Path); Folder && Folder->Children.empty())
            MoveEntryGone(MoveKindRemote, Folder, true);
    MoveStepDone(MoveKindRemote);
}

// Takes the entry (and whatever is below it) out of the tree; a completed
// local file is deleted, a completed remote folder is kept for removal. A
// folder left empty is done, unless its walk is still going on.
void TThreadManager::MoveEntryGone(uint8_t Kind, TMoveItem* Entry, bool Completed)
{
    if (Completed && !Entry->Keep) {
        if (Entry->IsFolder && !Entry->IsLocal)
            FMovedFolders.push_back(Entry->Path);
        else if (!Entry->IsFolder && Entry->IsLocal)
            DeleteFile(Entry->Path);
    }
    auto& Index = MoveIndex(Kind);
    const auto Unindex = [&Index](const auto& Self, const TMoveItem* E) -> void {
        Index.erase(E->Path);
        for (const auto& Child : E->Children)
            Self(Self, Child.get());
    };
    Unindex(Unindex, Entry);
    TMoveItem* Parent = Entry->Parent;
    (Parent ? Parent->Children : Roots(Kind)).erase(Entry->At);
    if (Parent && Parent->Children.empty() && !Parent->Walking)
        MoveEntryGone(Kind, Parent, true);
}

void TThreadManager::MoveStepDone(uint8_t Kind)
{
    if (Roots(Kind).empty() && OnMoveDone)
        OnMoveDone(this, Kind);
}

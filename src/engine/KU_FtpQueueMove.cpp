// The move bookkeeping of the queue manager: the sources of a move are
// deleted only when their transfer is done, and a folder counts as done when
// everything in it is. The worker deletes a moved remote file itself; the
// manager deletes a moved local file. Folders are never deleted with their
// contents: a finished remote folder is handed to the main window to be
// removed with RMD, which fails for a folder that still holds anything, and a
// folder below which a source stayed (skipped, removed, aborted) is kept.
#include "KU_FtpQueue.h"

#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <algorithm>
#include <utility>

namespace {

using TMoveList = std::vector<std::unique_ptr<TMoveItem>>;

TMoveItem* FindIn(const TMoveList& List, const std::string& Path)
{
    for (const auto& Entry : List) {
        if (Entry->Path == Path)
            return Entry.get();
        if (TMoveItem* Found = FindIn(Entry->Children, Path))
            return Found;
    }
    return nullptr;
}

// The folder entries below Entry (itself included) that hold nothing, the
// deepest first.
void EmptyFolders(const TMoveItem* Entry, std::vector<std::string>& Paths)
{
    for (const auto& Child : Entry->Children)
        EmptyFolders(Child.get(), Paths);
    if (Entry->IsFolder && Entry->Children.empty())
        Paths.push_back(Entry->Path);
}

} // namespace

std::vector<std::unique_ptr<TMoveItem>>& TThreadManager::Roots(uint8_t Kind)
{
    return Kind == MoveKindLocal ? FLocalMoveRoots : FRemoteMoveRoots;
}

const std::vector<std::unique_ptr<TMoveItem>>& TThreadManager::MoveRoots(uint8_t Kind) const
{
    return Kind == MoveKindLocal ? FLocalMoveRoots : FRemoteMoveRoots;
}

std::vector<std::string> TThreadManager::TakeMovedFolders()
{
    return std::exchange(FMovedFolders, {});
}

TMoveItem* TThreadManager::FindMoveItem(uint8_t Kind, const std::string& Path)
{
    return FindIn(Roots(Kind), Path);
}

// The entry of the folder that holds Path: the text up to and including its
// last "/", once trailing ones are cut.
TMoveItem* TThreadManager::FindMoveParent(uint8_t Kind, const std::string& Path)
{
    const std::string Trimmed = TrimTrailingChar(Path, '/');
    const size_t Slash = Trimmed.rfind('/');
    return Slash == std::string::npos ? nullptr : FindMoveItem(Kind, Trimmed.substr(0, Slash + 1));
}

void TThreadManager::AddMoveItem(uint8_t Kind, const std::string& Path, bool IsFolder)
{
    if (FindMoveItem(Kind, Path))
        return; // a walk that runs again finds its folders again
    auto Entry = std::make_unique<TMoveItem>();
    Entry->Path = Path;
    Entry->IsFolder = IsFolder;
    Entry->IsLocal = Kind == MoveKindLocal;
    Entry->Parent = FindMoveParent(Kind, Path);
    (Entry->Parent ? Entry->Parent->Children : Roots(Kind)).push_back(std::move(Entry));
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
    for (TMoveItem* P = Entry->Parent; P; P = P->Parent)
        P->Keep = true;
    MoveEntryGone(Kind, Entry, false);
    MoveStepDone(Kind);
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

// A walk has ended and its files have joined the queue: folders that hold no
// file are done now, the deepest first.
void TThreadManager::MoveTreeWalked(const std::string& Root)
{
    const TMoveItem* Entry = FindMoveItem(MoveKindRemote, Root);
    if (!Entry)
        return;
    std::vector<std::string> Paths;
    EmptyFolders(Entry, Paths);
    for (const std::string& Path : Paths)
        if (TMoveItem* Folder = FindMoveItem(MoveKindRemote, Path); Folder && Folder->Children.empty())
            MoveEntryGone(MoveKindRemote, Folder, true);
    MoveStepDone(MoveKindRemote);
}

// Takes the entry out of the tree; a completed local file is deleted, a
// completed remote folder is kept for removal. A folder left empty is done.
void TThreadManager::MoveEntryGone(uint8_t Kind, TMoveItem* Entry, bool Completed)
{
    if (Completed && !Entry->Keep) {
        if (Entry->IsFolder && !Entry->IsLocal)
            FMovedFolders.push_back(Entry->Path);
        else if (!Entry->IsFolder && Entry->IsLocal)
            DeleteFile(Entry->Path);
    }
    TMoveItem* Parent = Entry->Parent;
    TMoveList& List = Parent ? Parent->Children : Roots(Kind);
    List.erase(std::find_if(List.begin(), List.end(), [Entry](const auto& E) { return E.get() == Entry; }));
    if (Parent && Parent->Children.empty())
        MoveEntryGone(Kind, Parent, true);
}

void TThreadManager::MoveStepDone(uint8_t Kind)
{
    if (Roots(Kind).empty() && OnMoveDone)
        OnMoveDone(this, Kind);
}

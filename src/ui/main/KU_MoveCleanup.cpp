#include "ui/main/KU_MoveCleanup.h"

#include "rtl/SysUtils.h"

#include <algorithm>

namespace {

// Deeper folders first; folders of one depth keep their order.
void SortDeepestFirst(std::vector<std::string>& Folders)
{
    std::stable_sort(Folders.begin(), Folders.end(), [](const std::string& A, const std::string& B) {
        return std::count(A.begin(), A.end(), '/') > std::count(B.begin(), B.end(), '/');
    });
}

} // namespace

TMoveCleanup::TMoveCleanup(TFtpMainThread& Session, TThreadManager& Queue) : FSession(Session), FQueue(Queue)
{
    FLinks.Listen(Queue.OnMoveDone, [this](TObject*, uint8_t Kind) { MoveDone(Kind); });
    FLinks.Listen(Session.OnDone, [this](TObject*) { SessionDone(); });
    FLinks.Listen(Session.OnDisconnected, [this](TObject*) { FRemoving = false; });
}

TMoveCleanup::~TMoveCleanup() = default;

void TMoveCleanup::DownloadMoveQueued(const std::string& Folder, const TLoginIdentity& Server)
{
    MovedRemoteRoots.emplace_back(Folder, Server);
}

void TMoveCleanup::KeepLocalFolders(std::vector<std::string>& Folders)
{
    MovedLocalFolders.insert(MovedLocalFolders.end(), Folders.begin(), Folders.end());
    Folders.clear();
}

void TMoveCleanup::QueueChanged()
{
    RemoveRemoteFolders();
}

void TMoveCleanup::RemoveLocalFolders(std::vector<std::string>& Folders)
{
    for (auto Folder = Folders.rbegin(); Folder != Folders.rend(); ++Folder)
        RemoveDir(*Folder);
    Folders.clear();
}

// Moved files are deleted by the queue; the folders they leave are removed
// here.
void TMoveCleanup::MoveDone(uint8_t Kind)
{
    if (Kind == MoveKindLocal) {
        RemoveLocalFolders(MovedLocalFolders);
        if (OnLocalFoldersRemoved)
            OnLocalFoldersRemoved();
        return;
    }
    for (std::string& Folder : FQueue.TakeMovedFolders())
        MovedRemoteFolders.push_back(std::move(Folder));
    RemoveRemoteFolders();
    // The moves' transfers have deleted their files on the server: the list
    // shows what it holds now, or once the folders' removal has ended.
    if (!FRemoving && FSession.LoggedIn() && OnRemoteChanged)
        OnRemoteChanged();
}

// A download move still has work while a folder of it waits in the queue to
// be walked, or a moved entry has not arrived.
bool TMoveCleanup::RemoteMovesPending() const
{
    if (!FQueue.MoveRoots(MoveKindRemote).empty())
        return true;
    const std::vector<TItemInfo*>& Items = FQueue.Queue().Items();
    return std::any_of(Items.begin(), Items.end(), [](const TItemInfo* Item) {
        return Item->Flags.Contains(tfDownload) && Item->Flags.Contains(tfMove) && Item->Info.IsFolder;
    });
}

// The server of the move whose folder holds Folder (the longest such folder);
// null when no move holds it.
const TLoginIdentity* TMoveCleanup::ServerOf(const std::string& Folder) const
{
    std::size_t Best = 0;
    const TLoginIdentity* Server = nullptr;
    for (const auto& [Root, RootServer] : MovedRemoteRoots)
        if (Root.size() > Best && Folder.compare(0, Root.size(), Root) == 0) {
            Best = Root.size();
            Server = &RootServer;
        }
    return Server;
}

void TMoveCleanup::RemoveRemoteFolders()
{
    if (MovedRemoteFolders.empty() || RemoteMovesPending())
        return;
    std::vector<std::string> Folders = std::exchange(MovedRemoteFolders, {});
    SortDeepestFirst(Folders);
    const bool LoggedIn = FSession.LoggedIn();
    const TLoginIdentity Here = IdentityOf(FSession.Login());
    TStringList Removed;
    for (const std::string& Folder : Folders) {
        const TLoginIdentity* Server = ServerOf(Folder);
        if (LoggedIn && Server && *Server == Here)
            Removed.Add(Folder);
        else if (OnMessage)
            OnMessage(Format("The moved folder %s stays on %s: the session is not connected to it.",
                             Folder.c_str(), Server ? IdentityText(*Server).c_str() : "its server"));
    }
    MovedRemoteRoots.clear();
    if (Removed.Count() == 0)
        return;
    FRemoving = true;
    FSession.RemoveFolders(Removed, true);
}

void TMoveCleanup::SessionDone()
{
    if (std::exchange(FRemoving, false) && OnRemoteChanged)
        OnRemoteChanged();
}

// The queue manager's folder walks: what a walk finds is kept on its item,
// small, and joins the queue when the walk has ended, a slice at a time, so
// that a walk of a great many files never holds the GUI thread for long.
#include "KU_FtpQueue.h"

#include "KU_FtpThread.h"
#include "KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <chrono>

void TThreadManager::WorkerFolderFound(TObject* Sender, int32_t RunId, const std::string& Path)
{
    const TItemInfo* Item = ItemOfRun(Sender, RunId);
    if (Item && Item->Flags.Contains(tfMove))
        AddMoveItem(MoveKindRemote, Path, true);
}

void TThreadManager::WorkerFilesFound(TObject* Sender, int32_t RunId, std::vector<TFoundEntry>& Files)
{
    if (TItemInfo* Item = ItemOfRun(Sender, RunId))
        std::move(Files.begin(), Files.end(), std::back_inserter(Item->Children));
}

void TThreadManager::WorkerFolderFailed(TObject* Sender, int32_t RunId, const std::string& Path,
                                        const std::string& Reason)
{
    if (TItemInfo* Item = ItemOfRun(Sender, RunId))
        Item->Children.push_back(TFoundEntry{Path, {}, -1, -1.0, Reason.empty() ? "! Not entered" : Reason});
}

// The walk's findings join the queue from the next message on.
void TThreadManager::ExploreDone(TItemInfo* Item)
{
    for (std::function<void()>& Step : RoomSteps(Item->Children.size()))
        FRoomSteps.push_back(std::move(Step));
    FEndingWalks.push_back(Item);
    if (FEndingWalks.size() == 1)
        PostMessage(FWindow, WM_ADDFOUND, 0, 0);
}

// Makes room for the findings a table a turn, then adds findings of the
// ending walks, oldest walk first, for one slice of time, and posts itself
// the rest. A handler of the events raised meanwhile may remove a walk (its
// findings then stop), so nothing is held across them.
void TThreadManager::AddFoundSlice()
{
    if (!FRoomSteps.empty()) {
        const std::function<void()> Step = std::move(FRoomSteps.front());
        FRoomSteps.pop_front();
        Step();
        PostMessage(FWindow, WM_ADDFOUND, 0, 0);
        return;
    }
    const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(SliceMs);
    size_t Added = 0;
    while (!FEndingWalks.empty()) {
        TItemInfo* Walk = FEndingWalks.front();
        if (Walk->Children.empty()) {
            FEndingWalks.pop_front();
            WalkEnded(Walk);
            continue;
        }
        TFoundEntry Entry = std::move(Walk->Children.front());
        Walk->Children.pop_front();
        AddFound(Walk, std::move(Entry));
        if (++Added % SliceStep == 0 && std::chrono::steady_clock::now() >= Until) {
            PostMessage(FWindow, WM_ADDFOUND, 0, 0);
            return;
        }
    }
    PostWorkerEnded(); // everything is in: the queue may be done
}

// A found file becomes a download like the walk; a folder that could not be
// entered becomes a walk of its own that has failed with its reply, so it
// can be processed again on its own.
void TThreadManager::AddFound(TItemInfo* Walk, TFoundEntry Entry)
{
    const bool Failed = !Entry.Failure.empty();
    TFtpInfo Info = Walk->Info;
    Info.RemoteFile = Entry.Path;
    Info.IsFolder = Failed;
    Info.Size = 0;
    Info.RemoteSize = Failed ? 0 : Entry.Size;
    if (!Failed) {
        Info.LocalFile = Entry.LocalPath;
        Info.FileDate = Entry.Date;
    }
    TItemInfo* Item = AddItem(Walk->Site, Info, false, !Failed);
    if (!Item || !Failed)
        return;
    Item->LastError = Entry.Failure;
    ShowFailure(Item, "Error: " + Entry.Failure);
    if (Item->Flags.Contains(tfMove))
        KeepMoveParents(MoveKindRemote, Entry.Path);
}

void TThreadManager::WalkEnded(TItemInfo* Item)
{
    LeaveQueue(Item);
    FQueue.SetState(Item, qsExplored);
    if (OnMessage)
        OnMessage(this, Format("Finished exploring %s on %s", Item->Info.RemoteFile.c_str(),
                               Item->Info.Host.c_str()));
    if (Item->Flags.Contains(tfMove))
        MoveTreeWalked(IncludeTrailingChar(Item->Info.RemoteFile, '/'));
    FreeItem(Item);
}

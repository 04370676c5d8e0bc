#include "ui/main/KU_UploadRoad.h"

#include "ui/widgets/KU_WidgetUtils.h"

#include <utility>

namespace {

// How often the chain asks again for a folder whose MKD another operation of
// the session swept away before it ran.
constexpr int MaxMkdAttempts = 3;

std::vector<std::string> PathsOf(const TWorkList& Items, const TRowSelection& Rows)
{
    const std::vector<const TScanItem*> Selected = SelectedRowsOf(Rows);
    std::vector<std::string> Paths;
    Paths.reserve(Items.size() + Selected.size());
    for (const TWorkItem& Item : Items)
        Paths.push_back(Item.Path);
    for (const TScanItem* Row : Selected)
        Paths.push_back(RowPath(Rows.Folder, *Row));
    return Paths;
}

} // namespace

TUploadRoad::TUploadRoad(THooks Hooks, QObject* Parent)
    : QObject(Parent), FHooks(std::move(Hooks)), FProgress(FHooks.ShowProgress), FHandOver(FProgress)
{
    FProgressTimer.setInterval(TRoadProgress::IntervalMs);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowWalkProgress(); });
}

TUploadRoad::~TUploadRoad() = default;

void TUploadRoad::Later(std::function<void()> Step)
{
    QMetaObject::invokeMethod(this, std::move(Step), Qt::QueuedConnection);
}

void TUploadRoad::Ask(TWorkList Items, int Mode, std::string Target, std::function<void()> AfterRoad)
{
    FRequests.push_back({std::move(Items), {}, Mode, std::move(Target), std::move(AfterRoad)});
    StartNext();
}

void TUploadRoad::AskRows(TRowSelection Rows, int Mode, std::string Target)
{
    FRequests.push_back({{}, std::move(Rows), Mode, std::move(Target), {}});
    StartNext();
}

// With nothing to upload the road has ended at once.
void TUploadRoad::StartNext()
{
    if (!FIdle || FRequests.empty())
        return;
    TRequest Request = std::move(FRequests.front());
    FRequests.pop_front();
    FIdle = false;
    FAfterRoad = std::move(Request.AfterRoad);
    UploadMode = Request.Mode;
    if (Request.Items.empty() && Request.Rows.Runs.empty()) {
        End();
        return;
    }
    StartWalk(std::move(Request));
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

// The worker owns the request and the plan until it hands the plan back.
void TUploadRoad::StartWalk(TRequest Request)
{
    FProgressTimer.start();
    FWalker.Start([this, Request = std::move(Request)](TRoadWork& Walk) -> TRoadWorker::TThen {
        TUploadPlan Plan = PlanUpload(PathsOf(Request.Items, Request.Rows), Request.Target, &Walk);
        const bool Stopped = Walk.Stopped();
        return [this, Plan = std::move(Plan), Stopped]() mutable { WalkDone(std::move(Plan), Stopped); };
    });
}

void TUploadRoad::StopWalk()
{
    FWalker.Stop();
}

void TUploadRoad::EndWalk()
{
    FWalker.Release();
    FProgressTimer.stop();
    FProgress.Hide();
}

void TUploadRoad::ShowWalkProgress()
{
    if (FWalker.Running())
        FProgress.Show(QStringLiteral("Reading local folders: %1 files found...").arg(FWalker.Count()));
}

void TUploadRoad::WalkDone(TUploadPlan Plan, bool Stopped)
{
    EndWalk();
    if (Stopped) {
        End();
        return;
    }
    UploadFolders.assign(Plan.Folders.begin(), Plan.Folders.end());
    UploadFiles = std::move(Plan.Files);
    FHooks.TellRefused(Plan.Refused);
    FHooks.PostPrepared();
}

// ---------------------------------------------------------------------------
// The folder chain
// ---------------------------------------------------------------------------

void TUploadRoad::Prepared()
{
    if (UploadFolders.empty()) {
        if (UploadFiles.empty())
            End();
        else
            StartHandOver();
        return;
    }
    ShowBusyCursor();
    FHooks.Log("Preparing directory for upload...");
    CreateNextRemoteDir();
}

// One folder of the chain. Its MKD is answered by the session's report of
// the folder (DirCreated), or by an error that ends the road.
void TUploadRoad::CreateNextRemoteDir()
{
    if (UploadFolders.empty())
        return;
    const TUploadFolder Entry = UploadFolders.front();
    UploadFolders.pop_front();
    FContinuation = !UploadFolders.empty() ? nxFolder : !UploadFiles.empty() ? nxFiles : nxEnd;
    if (Entry.IsMarker()) {
        FHooks.RefreshRemote();
        FHooks.PostContinue(true);
        return;
    }
    if (UploadMode & wkMove)
        FMovedFolders.push_back(Entry.Local);
    FPendingMkd = Entry.Remote;
    FMkdAttempts = 1;
    FErrorSeen = false;
    FHooks.MakeDir(FPendingMkd);
}

void TUploadRoad::Continue(bool FromRoad)
{
    if (FromRoad && FContinuation != nxNone)
        RunStep(FContinuation);
    else
        FHooks.RefreshRemote();
}

void TUploadRoad::RunStep(int Step)
{
    switch (Step) {
    case nxFolder:
        CreateNextRemoteDir();
        break;
    case nxFiles:
        StartHandOver();
        break;
    default:
        End();
        break;
    }
}

bool TUploadRoad::DirCreated(const std::string& Folder)
{
    const bool Ours = !FPendingMkd.empty() && Folder == FPendingMkd;
    if (Ours)
        FPendingMkd.clear();
    FHooks.PostContinue(Ours);
    return Ours;
}

void TUploadRoad::SessionError()
{
    if (!FPendingMkd.empty())
        FErrorSeen = true;
}

// The session ended an operation while the chain still waits for its folder:
// refused (an error came), or swept away unasked by another operation's
// failure, which is asked again a few times.
void TUploadRoad::SessionDone()
{
    if (FPendingMkd.empty())
        return;
    if (FErrorSeen || FMkdAttempts >= MaxMkdAttempts) {
        FMovedFolders.clear();
        End();
        return;
    }
    ++FMkdAttempts;
    FHooks.MakeDir(FPendingMkd);
}

// A walk still running ends the road when it has stopped.
void TUploadRoad::SessionDisconnected()
{
    if (FIdle)
        return;
    if (Walking()) {
        StopWalk();
        return;
    }
    FMovedFolders.clear();
    End();
}

// ---------------------------------------------------------------------------
// Handing over
// ---------------------------------------------------------------------------

// The folders of a move go when the queue has moved the files out of them.
void TUploadRoad::StartHandOver()
{
    FContinuation = nxNone;
    FHandOver.Start(
        UploadFiles.size(), FHooks.MakeRoom(UploadFiles.size()),
        [this](std::size_t Index) { FHooks.HandOver(std::move(UploadFiles[Index]), UploadMode); },
        [this] {
            FHooks.KeepMovedFolders(FMovedFolders);
            End();
        });
}

// However the road ended. Local folders still listed for a move belong to a
// road that handed no file over: there is nothing to wait for, and only the
// empty ones go. The next road starts after the running handler (often a
// session event) has returned.
void TUploadRoad::End()
{
    FContinuation = nxNone;
    FPendingMkd.clear();
    UploadFolders.clear();
    UploadFiles.clear();
    FProgress.Hide();
    FHooks.RemoveLocalFolders(FMovedFolders);
    RestoreNormalCursor();
    FIdle = true;
    if (std::function<void()> After = std::exchange(FAfterRoad, {}))
        After();
    Later([this] { StartNext(); });
}

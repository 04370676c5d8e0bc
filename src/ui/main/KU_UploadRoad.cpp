#include "ui/main/KU_UploadRoad.h"

#include "ui/rules/KU_SelectionText.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QElapsedTimer>

#include <utility>

namespace {

// How often the chain asks again for a folder whose MKD another operation of
// the session swept away before it ran.
constexpr int MaxMkdAttempts = 3;
// A walk or a hand-over shorter than this shows no progress; a longer walk
// shows it this often, a longer hand-over after each slice.
constexpr int ProgressIntervalMs = 200;
// The longest one slice of handing files to the queue may take, so the
// window paints and answers between two slices.
constexpr qint64 SliceMs = 20;

std::vector<std::string> PathsOf(const TWorkList& Items, const QString& RowsFolder,
                                 const std::vector<TScanItem>& Rows)
{
    std::vector<std::string> Paths;
    Paths.reserve(Items.size() + Rows.size());
    for (const TWorkItem& Item : Items)
        Paths.push_back(Item.Path);
    for (const TScanItem& Row : Rows)
        Paths.push_back(RowPath(RowsFolder, Row));
    return Paths;
}

} // namespace

TUploadRoad::TUploadRoad(THooks Hooks, QObject* Parent) : QObject(Parent), FHooks(std::move(Hooks))
{
    FProgressTimer.setInterval(ProgressIntervalMs);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowWalkProgress(); });
}

TUploadRoad::~TUploadRoad()
{
    StopWalk();
}

void TUploadRoad::Later(std::function<void()> Step)
{
    QMetaObject::invokeMethod(this, std::move(Step), Qt::QueuedConnection);
}

void TUploadRoad::Ask(TWorkList Items, int Mode, std::string Target, std::function<void()> AfterRoad)
{
    FRequests.push_back({std::move(Items), {}, {}, Mode, std::move(Target), std::move(AfterRoad)});
    StartNext();
}

void TUploadRoad::AskRows(QString Folder, std::vector<TScanItem> Rows, int Mode, std::string Target)
{
    FRequests.push_back({{}, std::move(Folder), std::move(Rows), Mode, std::move(Target), {}});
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
    if (Request.Items.empty() && Request.Rows.empty()) {
        End();
        return;
    }
    StartWalk(std::move(Request));
}

// ---------------------------------------------------------------------------
// The walk
// ---------------------------------------------------------------------------

// The worker owns the request and the plan until it hands the plan back, and
// shares the walk's state; the plan reaches the road only while the road holds
// the job (a road that goes lets go of it, and the walk ends on its own).
void TUploadRoad::StartWalk(TRequest Request)
{
    FWalk = std::make_shared<TUploadWalk>();
    FProgressTimer.start();
    FWalker.Start([this, Walk = FWalk, Request = std::move(Request)](TDetachedJob::TContext& Job) {
        TUploadPlan Plan =
            PlanUpload(PathsOf(Request.Items, Request.RowsFolder, Request.Rows), Request.Target, Walk.get());
        const bool Stopped = Walk->Stop;
        Job.Post([this, Plan = std::move(Plan), Stopped]() mutable { WalkDone(std::move(Plan), Stopped); });
    });
}

void TUploadRoad::StopWalk()
{
    if (FWalk)
        FWalk->Stop = true;
}

void TUploadRoad::EndWalk()
{
    FWalker.Release();
    FWalk.reset();
    FProgressTimer.stop();
    HideProgress();
}

void TUploadRoad::ShowWalkProgress()
{
    if (FWalk)
        ShowProgress(QStringLiteral("Reading local folders: %1 files found...").arg(FWalk->Found.load()));
}

void TUploadRoad::ShowProgress(const QString& Text)
{
    FProgressShown = true;
    FHooks.ShowProgress(Text);
}

void TUploadRoad::HideProgress()
{
    if (std::exchange(FProgressShown, false))
        FHooks.ShowProgress(QString());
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
    if (FWalk) {
        StopWalk();
        return;
    }
    FMovedFolders.clear();
    End();
}

// ---------------------------------------------------------------------------
// Handing over
// ---------------------------------------------------------------------------

void TUploadRoad::StartHandOver()
{
    FContinuation = nxNone;
    FHandedOver = 0;
    FHandOverClock.start();
    FHooks.MakeRoom(UploadFiles.size());
    HandOverSlice();
}

// The folders of a move go when the queue has moved the files out of them.
void TUploadRoad::HandOverSlice()
{
    QElapsedTimer Slice;
    Slice.start();
    while (FHandedOver < UploadFiles.size() && !Slice.hasExpired(SliceMs))
        FHooks.HandOver(UploadFiles[FHandedOver++], UploadMode);
    if (FHandedOver < UploadFiles.size()) {
        if (FHandOverClock.hasExpired(ProgressIntervalMs))
            ShowProgress(QStringLiteral("Adding files to the queue: %1 of %2...")
                             .arg(FHandedOver)
                             .arg(UploadFiles.size()));
        Later([this] { HandOverSlice(); });
        return;
    }
    FHooks.KeepMovedFolders(FMovedFolders);
    End();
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
    FHandedOver = 0;
    HideProgress();
    FHooks.RemoveLocalFolders(FMovedFolders);
    RestoreNormalCursor();
    FIdle = true;
    if (std::function<void()> After = std::exchange(FAfterRoad, {}))
        After();
    Later([this] { StartNext(); });
}

#include "ui/main/KU_DownloadRoad.h"

#include "rtl/SysUtils.h"

#include <unordered_set>
#include <utility>

namespace {

// Places one entry, or says why it cannot go. A path kept below the target
// may need folders there first; each is made once.
class TPlacer
{
public:
    TPlacer(const std::string& Base, const std::string& Target) : FBase(Base), FTarget(Target) {}

    void Add(TWorkItem Item, std::vector<TDownloadEntry>& Entries, std::vector<std::string>& Refused)
    {
        TDownloadPlace Place;
        if (!ServerCanTakeName(ExtractFileName(ExcludeTrailingPathDelimiter(Item.Path)))) {
            Refused.push_back(Item.Path + ": the name holds a line break");
            return;
        }
        if (!PlaceDownload(FBase, Item.Path, FTarget, Place)) {
            Refused.push_back(Item.Path + ": no place below " + FTarget);
            return;
        }
        if (Place.LocalFile.back() != '/')
            MakeFolder(ExtractFileDir(Place.LocalFile));
        Entries.push_back({std::move(Item.Path), std::move(Place), Item.Size, Item.Date});
    }

private:
    void MakeFolder(const std::string& Folder)
    {
        if (FMade.insert(Folder).second)
            ForceDirectories(Folder);
    }

    const std::string& FBase;
    const std::string& FTarget;
    std::unordered_set<std::string> FMade;
};

} // namespace

TDownloadRoad::TDownloadRoad(THooks Hooks, QObject* Parent)
    : QObject(Parent), FHooks(std::move(Hooks)), FProgress(FHooks.ShowProgress), FHandOver(FProgress)
{
    FProgressTimer.setInterval(TRoadProgress::IntervalMs);
    connect(&FProgressTimer, &QTimer::timeout, this, [this] { ShowPlacingProgress(); });
}

TDownloadRoad::~TDownloadRoad() = default;

void TDownloadRoad::Ask(TWorkList Items, int Mode, std::string Base, std::string Target,
                        std::function<void()> AfterRoad)
{
    FRequests.push_back(
        {std::move(Items), {}, Mode, std::move(Base), std::move(Target), std::move(AfterRoad)});
    StartNext();
}

void TDownloadRoad::AskRows(TRowSelection Rows, int Mode, std::string Base, std::string Target)
{
    FRequests.push_back({{}, std::move(Rows), Mode, std::move(Base), std::move(Target), {}});
    StartNext();
}

// With nothing to download the road has ended at once. The worker owns the
// request (and so the rows it shares with the list) until it hands the plan
// back.
void TDownloadRoad::StartNext()
{
    if (!FIdle || FRequests.empty())
        return;
    TRequest Request = std::move(FRequests.front());
    FRequests.pop_front();
    FIdle = false;
    FMode = Request.Mode;
    FAfterRoad = std::move(Request.AfterRoad);
    if (Request.Items.empty() && Request.Rows.Runs.empty()) {
        End();
        return;
    }
    FProgressTimer.start();
    FPlacer.Start([this, Request = std::move(Request)](TRoadWork& Work) -> TRoadWorker::TThen {
        TPlan Plan = Place(Request, Work);
        const bool Stopped = Work.Stopped();
        return [this, Plan = std::move(Plan), Stopped]() mutable { Placed(std::move(Plan), Stopped); };
    });
}

// On the worker.
TDownloadRoad::TPlan TDownloadRoad::Place(const TRequest& Request, TRoadWork& Work)
{
    TPlan Plan;
    TPlacer Placer(Request.Base, Request.Target);
    const std::vector<const TScanItem*> Rows = SelectedRowsOf(Request.Rows);
    Plan.Entries.reserve(Request.Items.size() + Rows.size());
    const auto Add = [&](TWorkItem Item) {
        Placer.Add(std::move(Item), Plan.Entries, Plan.Refused);
        Work.Counted();
    };
    for (const TWorkItem& Item : Request.Items) {
        if (Work.Stopped())
            return Plan;
        Add(Item);
    }
    for (const TScanItem* Row : Rows) {
        if (Work.Stopped())
            return Plan;
        Add(WorkItemOf(Request.Rows.Folder, *Row, true));
    }
    return Plan;
}

void TDownloadRoad::ShowPlacingProgress()
{
    if (FPlacer.Running())
        FProgress.Show(QStringLiteral("Preparing downloads: %1 entries placed...").arg(FPlacer.Count()));
}

// What was placed of a stopped road is dropped.
void TDownloadRoad::Placed(TPlan Plan, bool Stopped)
{
    FPlacer.Release();
    FProgressTimer.stop();
    if (Stopped) {
        End();
        return;
    }
    FEntries = std::move(Plan.Entries);
    FRefused = std::move(Plan.Refused);
    FHooks.PostPrepared();
}

void TDownloadRoad::Prepared()
{
    if (FIdle || FPlacer.Running() || FHandOver.Running())
        return;
    if (FEntries.empty()) {
        End();
        return;
    }
    FHandOver.Start(
        FEntries.size(), FHooks.MakeRoom(FEntries.size()),
        [this](std::size_t Index) { FHooks.HandOver(std::move(FEntries[Index]), FMode); }, [this] { End(); });
}

void TDownloadRoad::Stop()
{
    if (FPlacer.Running()) {
        FPlacer.Stop();
        return;
    }
    FRefused.clear();
    if (!FIdle)
        End();
}

// However the road ended. What it refused is told (a message box runs its
// own event loop: the road is idle by then). The next road starts after the
// running handler has returned.
void TDownloadRoad::End()
{
    FHandOver.Stop();
    FProgressTimer.stop();
    FProgress.Hide();
    FEntries.clear();
    FIdle = true;
    if (!FRefused.empty())
        FHooks.TellRefused(std::exchange(FRefused, {}));
    if (std::function<void()> After = std::exchange(FAfterRoad, {}))
        After();
    QMetaObject::invokeMethod(
        this, [this] { StartNext(); }, Qt::QueuedConnection);
}

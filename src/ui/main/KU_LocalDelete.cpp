#include "ui/main/KU_LocalDelete.h"

#include "engine/KU_Utilities.h"
#include "rtl/SysUtils.h"

#include <cerrno>
#include <system_error>
#include <utility>

namespace {

bool DeleteEntry(const TLocalDelete::TEntry& Entry, TRoadWork& Work, TDeleteRefusal& Refusal)
{
    if (Entry.IsFolder)
        return DeleteFolder(Entry.Path, true, &Work, &Refusal);
    if (!DeleteFile(Entry.Path)) {
        Refusal = {Entry.Path, std::generic_category().message(errno)};
        return false;
    }
    Work.Counted();
    return true;
}

} // namespace

TLocalDelete::TLocalDelete(std::function<void(const QString& Text)> ShowProgress, QObject* Parent)
    : QObject(Parent), FShown(std::move(ShowProgress))
{
}

void TLocalDelete::Delete(std::vector<TEntry> Entries, TEnded Ended)
{
    FRequests.push_back({std::move(Entries), std::move(Ended)});
    if (!FWorker.Running())
        StartNext();
}

// The worker is let go of rather than waited for: it may hang on a mount
// that does not answer. It stops at its next entry, if it ever gets there.
void TLocalDelete::Stop()
{
    if (!FWorker.Running())
        return;
    const TResult Result{FWorker.Count(), {}, true};
    FWorker.Release();
    Done(Result);
}

// On the worker: the first failure ends the delete, and so does a stop.
TLocalDelete::TResult TLocalDelete::Run(const std::vector<TEntry>& Entries, TRoadWork& Work)
{
    TResult Result;
    for (const TEntry& Entry : Entries) {
        if (Work.Stopped())
            break;
        TDeleteRefusal Refusal{Entry.Path, {}};
        if (!DeleteEntry(Entry, Work, Refusal)) {
            if (!Work.Stopped())
                Result.Refused = std::move(Refusal);
            break;
        }
    }
    Result.Deleted = Work.Count;
    return Result;
}

void TLocalDelete::StartNext()
{
    if (FRequests.empty())
        return;
    TRequest Request = std::move(FRequests.front());
    FRequests.pop_front();
    FEnded = std::move(Request.Ended);
    FShown.Start(
        [this] { return QStringLiteral("Deleting local files: %1 deleted...").arg(FWorker.Count()); });
    FWorker.Start([this, Entries = std::move(Request.Entries)](TRoadWork& Work) -> TRoadWorker::TThen {
        const TResult Result = Run(Entries, Work);
        return [this, Result] { Done(Result); };
    });
}

void TLocalDelete::Done(const TResult& Result)
{
    FWorker.Release();
    FShown.Stop();
    if (const TEnded Ended = std::exchange(FEnded, nullptr))
        Ended(Result);
    StartNext();
}

#include "ui/main/KU_LocalDelete.h"

#include "rtl/SysUtils.h"

#include <utility>

namespace {

bool DeleteEntry(const TLocalDelete::TEntry& Entry, TDeleteProgress& Progress)
{
    if (Entry.IsFolder)
        return DeleteFolder(Entry.Path, true, &Progress);
    if (!DeleteFile(Entry.Path))
        return false;
    ++Progress.Deleted;
    return true;
}

} // namespace

TLocalDelete::TLocalDelete(std::function<void(const QString& Text)> ShowProgress, QObject* Parent)
    : QObject(Parent), FShown(std::move(ShowProgress))
{
}

TLocalDelete::~TLocalDelete()
{
    Stop();
}

void TLocalDelete::Delete(std::vector<TEntry> Entries, std::function<void()> Ended)
{
    Ask({[Entries = std::move(Entries)](TDeleteProgress& Progress) {
             for (const TEntry& Entry : Entries)
                 if (Progress.Stop || !DeleteEntry(Entry, Progress))
                     return;
         },
         std::move(Ended)});
}

void TLocalDelete::RemoveEmptyFolders(std::vector<std::string> Folders)
{
    Ask({[Folders = std::move(Folders)](TDeleteProgress& Progress) {
             for (auto Folder = Folders.rbegin(); Folder != Folders.rend() && !Progress.Stop; ++Folder)
                 if (RemoveDir(*Folder))
                     ++Progress.Deleted;
         },
         nullptr});
}

void TLocalDelete::Stop()
{
    if (FProgress)
        FProgress->Stop = true;
}

void TLocalDelete::Ask(TRequest Request)
{
    FRequests.push_back(std::move(Request));
    if (!FProgress)
        StartNext();
}

// The worker shares the progress with the window and owns its work; the end
// reaches the window only while it holds the job.
void TLocalDelete::StartNext()
{
    if (FRequests.empty())
        return;
    TRequest Request = std::move(FRequests.front());
    FRequests.pop_front();
    FProgress = std::make_shared<TDeleteProgress>();
    FShown.Start([Progress = FProgress] {
        return QStringLiteral("Deleting local files: %1 deleted...").arg(Progress->Deleted.load());
    });
    FJob.Start([this, Progress = FProgress, Work = std::move(Request.Work),
                Ended = std::move(Request.Ended)](TDetachedJob::TContext& Job) {
        Work(*Progress);
        Job.Post([this, Ended] { Done(Ended); });
    });
}

void TLocalDelete::Done(const std::function<void()>& Ended)
{
    FProgress.reset();
    FShown.Stop();
    if (Ended)
        Ended();
    StartNext();
}

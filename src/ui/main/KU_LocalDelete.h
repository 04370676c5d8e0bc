// Local files and folders deleted beside the window: the local list's Delete
// and the folders an upload move leaves behind.
//
// A delete walks the tree (every entry a system call, and a network mount
// may not answer at all), so each request runs on a worker of its own
// (TDetachedJob), one after the other in the order asked. Links are removed
// as entries, never followed. The status bar tells how many entries are gone
// once a delete lasts; Stop ends the running one at its next entry. Nothing
// waits for a delete: the object's destruction stops it and lets go of it.
// GUI thread only, but for the workers.
#pragma once

#include "engine/KU_Utilities.h"
#include "rtl/DetachedJob.h"
#include "ui/main/KU_JobProgress.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLocalDelete : public QObject
{
public:
    struct TEntry
    {
        std::string Path;
        bool IsFolder = false; // deleted with everything in it
    };

    // ShowProgress gets the status text; an empty text when the delete ended.
    explicit TLocalDelete(std::function<void(const QString& Text)> ShowProgress, QObject* Parent = nullptr);
    ~TLocalDelete() override;

    // Deletes the entries in order; the first failure (or Stop) ends the
    // delete silently. Ended runs when it has ended, however.
    void Delete(std::vector<TEntry> Entries, std::function<void()> Ended);
    // Removes each folder that is empty, from the last to the first, so a
    // folder goes after the folders inside it; one that is not empty stays.
    void RemoveEmptyFolders(std::vector<std::string> Folders);
    // A delete runs or waits.
    bool Running() const { return FProgress || !FRequests.empty(); }
    // The running delete ends at its next entry; those asked after it run.
    void Stop();

private:
    using TWork = std::function<void(TDeleteProgress& Progress)>;
    struct TRequest
    {
        TWork Work;
        std::function<void()> Ended;
    };
    void Ask(TRequest Request);
    void StartNext();
    void Done(const std::function<void()>& Ended);

    std::deque<TRequest> FRequests;
    TDetachedJob FJob;
    std::shared_ptr<TDeleteProgress>
        FProgress; // the running delete's, shared with its worker; null: none runs
    TJobProgress FShown;
};

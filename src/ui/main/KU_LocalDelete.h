// Local files and folders deleted beside the window: the local list's Delete.
//
// A delete walks the tree (every entry a system call, and a network mount
// may not answer at all), so each request runs on a worker (TRoadWorker),
// one after the other in the order asked. Links are removed as entries,
// never followed. The status bar tells how many entries are gone once a
// delete lasts; Stop ends the running one at once. Nothing waits for a
// delete: Stop and the object's destruction let go of its worker.
// GUI thread only, but for the worker.
#pragma once

#include "engine/KU_Utilities.h"
#include "ui/main/KU_JobProgress.h"
#include "ui/main/KU_RoadSteps.h"

#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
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
    // How a delete ended: the entries removed (files, links and folders,
    // those inside the entries asked for included), and the entry that
    // could not be deleted, if any, with the system's reason: the first
    // failure ends the delete. A stopped delete names none.
    struct TResult
    {
        int64_t Deleted = 0;
        TDeleteRefusal Refused;
        bool Stopped = false;
    };
    using TEnded = std::function<void(const TResult& Result)>;

    // ShowProgress gets the status text; an empty text when the delete ended.
    explicit TLocalDelete(std::function<void(const QString& Text)> ShowProgress, QObject* Parent = nullptr);

    // Deletes the entries in order; Ended runs when it has ended, however.
    void Delete(std::vector<TEntry> Entries, TEnded Ended);
    // A delete runs or waits.
    bool Running() const { return FWorker.Running() || !FRequests.empty(); }
    // The running delete ends now (its worker, let go of, at its next
    // entry), told as stopped; those asked after it run.
    void Stop();

private:
    struct TRequest
    {
        std::vector<TEntry> Entries;
        TEnded Ended;
    };
    void StartNext();
    void Done(const TResult& Result);
    static TResult Run(const std::vector<TEntry>& Entries, TRoadWork& Work);

    std::deque<TRequest> FRequests;
    TEnded FEnded; // of the running delete
    TJobProgress FShown;
    // Last: the worker is let go of first.
    TRoadWorker FWorker;
};

// The download road: remote files and folders into a local folder, one road
// after the other, each with the remote folder it was chosen in and the local
// folder it goes to, both taken when it was asked for.
//
// A road places every entry below its local folder on a worker, making the
// local folders that a path kept below the target needs (a look at the disk
// for each entry, which held the window for seconds with a big selection);
// entries that cannot be placed safely, or whose names the server cannot
// take, are refused and named once the others are queued. Then, after the window's message, it hands the
// entries to the queue in slices short enough that the window never stalls,
// after the queue has made room for all of them. A road that lasts shows how
// far it has come, and Stop ends it wherever it is: what was handed over
// stays queued, the rest is not. Every step starts after the handler that
// asked for it has returned. The road holds all its own state; the window
// gives it the queue and its messages through hooks. GUI thread only, but
// for the placing.
#pragma once

#include "ui/main/KU_PathMapping.h"
#include "ui/main/KU_RoadSteps.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/rules/KU_WorkItems.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// One remote entry placed below the local folder; a folder's path ends with "/".
struct TDownloadEntry
{
    std::string Remote;
    TDownloadPlace Place;
    int64_t Size = 0;
    TDateTime Date = -1.0; // -1.0: no date
};

class TDownloadRoad : public QObject
{
public:
    struct THooks
    {
        // Post the window its message, which it hands back to Prepared once
        // the running handler has returned.
        std::function<void()> PostPrepared;
        // The steps that make room in the queue for Count entries about to be
        // handed over.
        std::function<TRoomSteps(size_t Count)> MakeRoom;
        // One entry to the queue (its texts may be taken); the mode is the road's.
        std::function<void(TDownloadEntry Entry, int Mode)> HandOver;
        std::function<void(const std::vector<std::string>& Refused)> TellRefused;
        // How far the road has come when it lasts; an empty text when it has ended.
        std::function<void(const QString& Text)> ShowProgress;
    };

    explicit TDownloadRoad(THooks Hooks, QObject* Parent = nullptr);
    // Stops the placing and waits for it.
    ~TDownloadRoad() override;

    // A road of Items, chosen in the remote folder Base, into the local folder
    // Target; AfterRoad runs once it has ended, however.
    void Ask(TWorkList Items, int Mode, std::string Base, std::string Target,
             std::function<void()> AfterRoad = {});
    // The same for the rows selected in the remote list, shared with it:
    // their work items are made on the worker.
    void AskRows(TRowSelection Rows, int Mode, std::string Base, std::string Target);
    // No road runs or waits.
    bool Idle() const { return FIdle && FRequests.empty(); }
    // A road places its entries or hands them over: Stop ends it.
    bool Working() const { return !FIdle; }
    void Stop();

    // The window's message handed back: the placing is done.
    void Prepared();

private:
    struct TRequest
    {
        TWorkList Items;
        TRowSelection Rows;
        int Mode = 0;
        std::string Base;
        std::string Target;
        std::function<void()> AfterRoad;
    };
    struct TPlan
    {
        std::vector<TDownloadEntry> Entries;
        std::vector<std::string> Refused;
    };
    static TPlan Place(const TRequest& Request, TRoadWork& Work);
    void StartNext();
    void Placed(TPlan Plan, bool Stopped);
    void ShowPlacingProgress();
    void End();

    THooks FHooks;
    std::deque<TRequest> FRequests;
    bool FIdle = true;
    // The road running: its entries, what it refused, its mode and what
    // follows it.
    std::vector<TDownloadEntry> FEntries;
    std::vector<std::string> FRefused;
    int FMode = 0;
    std::function<void()> FAfterRoad;
    TRoadProgress FProgress;
    QTimer FProgressTimer;
    TSlicedHandOver FHandOver;
    // Last: the worker is let go of first.
    TRoadWorker FPlacer;
};

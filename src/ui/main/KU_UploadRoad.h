// The upload road: local files and folders into a remote folder, one road
// after the other, each with the remote folder it was asked for (so moving
// about the remote list while one runs does not split it).
//
// A road walks the local tree on a worker (a network mount may take without
// bound), telling how many files it has found and stopping when asked; what
// was found of a stopped walk is not uploaded. Nothing waits for the walk: a
// road that goes lets go of it, and it ends on its own. The plan's remote folders are
// then made one MKD at a time, each continued from the session's report of it
// (never from a wait), and the files are handed to the queue in slices short
// enough that the window never stalls, after the queue has made room for all
// of them; a hand-over that lasts shows how far it has come. Every step starts after the handler
// that asked for it has returned. The road holds all its own state; the window
// gives it the session, the queue and its messages through hooks.
// GUI thread only, but for the walk.
#pragma once

#include "ui/main/KU_RoadSteps.h"
#include "ui/main/KU_UploadPlan.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/rules/KU_WorkItems.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TUploadRoad : public QObject
{
public:
    struct THooks
    {
        // The session's MKD of a remote folder; answered by DirCreated, or by
        // SessionDone after an error or another operation's failure.
        std::function<void(const std::string& Folder)> MakeDir;
        std::function<void()> RefreshRemote;
        // Post the window its messages, which it hands back to Prepared and
        // Continue once the running handler has returned.
        std::function<void()> PostPrepared;
        std::function<void(bool FromRoad)> PostContinue;
        // The steps that make room in the queue for Count files about to be
        // handed over.
        std::function<TRoomSteps(size_t Count)> MakeRoom;
        // One file to the queue (its texts may be taken); the mode is the road's.
        std::function<void(TUploadFile File, int Mode)> HandOver;
        // Local folders moved away: removed once the queue has moved their files.
        std::function<void(std::vector<std::string>& Folders)> KeepMovedFolders;
        // Removes the local folders that are empty, from the last to the first.
        std::function<void(std::vector<std::string>& Folders)> RemoveLocalFolders;
        std::function<void(const std::vector<std::string>& Refused)> TellRefused;
        std::function<void(const std::string& Text)> Log;
        // The walk's progress and, when it lasts, the hand-over's; an empty
        // text when it has ended.
        std::function<void(const QString& Text)> ShowProgress;
    };

    explicit TUploadRoad(THooks Hooks, QObject* Parent = nullptr);
    // Stops a walk and lets go of it, without waiting.
    ~TUploadRoad() override;

    // A road of the paths of Items into the remote folder Target; AfterRoad
    // runs once it has ended, however.
    void Ask(TWorkList Items, int Mode, std::string Target, std::function<void()> AfterRoad = {});
    // A road of the rows selected in the local list, shared with it. Their
    // paths are made on the walk's worker: a selection of hundreds of
    // thousands of rows made into paths, or only copied, held the GUI thread
    // from a tenth of a second to half a second and more.
    void AskRows(TRowSelection Rows, int Mode, std::string Target);
    // No road runs or waits.
    bool Idle() const { return FIdle && FRequests.empty(); }
    bool Walking() const { return FWalker.Running(); }
    // Ends the running walk; its road ends with nothing uploaded.
    void StopWalk();

    // The window's messages handed back.
    void Prepared();
    // FromRoad: the chain's own folder or marker; anything else (a folder the
    // user made) only refreshes the remote list.
    void Continue(bool FromRoad);

    // The session's reports. DirCreated is true when it was the chain's
    // folder: a continuation has been posted.
    bool DirCreated(const std::string& Folder);
    void SessionError();
    void SessionDone();
    void SessionDisconnected();

private:
    struct TRequest
    {
        TWorkList Items;
        TRowSelection Rows;
        int Mode = 0;
        std::string Target;
        std::function<void()> AfterRoad;
    };
    void StartNext();
    void StartWalk(TRequest Request);
    void WalkDone(TUploadPlan Plan, bool Stopped);
    void EndWalk();
    void ShowWalkProgress();
    void CreateNextRemoteDir();
    void StartHandOver();
    void RunStep(int Step);
    void End();
    void Later(std::function<void()> Step);

    enum TNext { nxNone, nxFolder, nxFiles, nxEnd };

    THooks FHooks;
    std::deque<TRequest> FRequests;
    bool FIdle = true;
    // The road running: its folder chain, files, mode, what follows it.
    std::deque<TUploadFolder> UploadFolders;
    std::vector<TUploadFile> UploadFiles;
    int UploadMode = 0;
    std::function<void()> FAfterRoad;
    TNext FContinuation = nxNone;
    // The remote folder whose MKD the chain waits for; how often it was asked;
    // whether the session reported an error meanwhile.
    std::string FPendingMkd;
    int FMkdAttempts = 0;
    bool FErrorSeen = false;
    // Local folders the road made remote copies of, for a move.
    std::vector<std::string> FMovedFolders;
    TRoadProgress FProgress;
    QTimer FProgressTimer;
    TSlicedHandOver FHandOver;
    // Last: the walk's worker is let go of first, never waited for.
    TRoadWorker FWalker;
};

// Queue files read and written beside the window: the queue of the last run
// read at start, "Save Queue..." and "Load Queue...".
//
// A queue of hundreds of thousands of items is tens of megabytes; read or
// written on the GUI thread it held the window for seconds, at start before
// the window could even be shown. Here a file is read on a worker
// (TRoadWorker, TThreadManager::ReadQueueFile), which also makes the items'
// rows and look-ups; the manager takes the items a slice at a time and swaps
// them in with one reset of the view. A save makes the file's bytes a slice
// at a time between the window's events (TQueueFileImage) and writes them on
// a worker. While a file is read the queue is held (BeginLoad): nothing
// starts, and what is queued meanwhile follows the file's items.
//
// One job at a time. A save or a load the user asked for shows how far it
// has come and can be stopped; nothing ever waits for a worker, so the
// window's end (or a stop) lets go of one still busy with a file that does
// not answer. GUI thread only, but for the workers.
#pragma once

#include "engine/KU_FtpQueue.h"
#include "ui/main/KU_JobProgress.h"
#include "ui/main/KU_RoadSteps.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class TQueueFileJob : public QObject
{
public:
    // Done of a save: the file was written (Error empty), failed (Error
    // tells why), or the save was stopped (neither).
    using TSaved = std::function<void(bool Written, const std::string& Error)>;
    // Done of a load: the load's result (QueueLoaded, a failure the queue
    // manager has told, QueueLoadRefused, QueueLoadStopped) and, when the
    // queue could not be kept first, why.
    using TLoaded = std::function<void(int Result, const std::string& NotKept)>;

    TQueueFileJob(TThreadManager& Queue, std::function<void(const QString& Text)> ShowProgress,
                  QObject* Parent = nullptr);
    ~TQueueFileJob() override;

    // The queue file of the last run into the queue (what could be read of a
    // file damaged after its head, which the manager tells); then Done.
    void ReadAtStart(std::string FileName, std::function<void()> Done);
    void Save(std::string FileName, TSaved Done);
    // Keeps the queue in Backup first (a load is refused when that fails),
    // then puts the items of FileName in place of the queue when the file
    // was read whole; otherwise the queue stays as it was.
    void Load(std::string FileName, std::string Backup, TLoaded Done);

    bool Busy() const { return FKind != jkNone; }
    bool ReadingAtStart() const { return FKind == jkStart; }
    // A save or a load the user asked for runs, and has not yet begun to
    // put the items read in place (which is short, and not undone halfway).
    bool Stoppable() const { return FStopped != nullptr; }
    // Ends a save or a load the user asked for at once: what it made so far
    // is dropped, and a worker it waits for is let go of.
    void Stop();

private:
    enum TKind { jkNone, jkStart, jkSave, jkLoad };
    using TStep = std::function<bool(TQueueFileImage::TDeadline Until)>;

    void Begin(TKind Kind);
    void End();
    void RunSlices(TStep Step, std::function<void()> Then);
    void Slice();
    void MakeImage(const std::string& FileName, std::function<void(std::string Data)> Then,
                   std::function<void(const std::string& Error)> Failed);
    void Write(std::string FileName, std::string Data, std::function<void(const std::string& Error)> Then);
    void Read(std::string FileName, std::function<void(std::shared_ptr<TQueueFileLoad> Load)> Then);
    void Put(std::shared_ptr<TQueueFileLoad> Load, bool WholeOnly, std::function<void(int Result)> Then);

    TThreadManager& FQueue;
    TKind FKind = jkNone;
    std::function<void()> FStopped;              // ends the job as the user stopped it
    std::shared_ptr<TQueueFileReading> FReading; // the read's, shared with its worker
    QTimer FSliceTimer;
    TStep FStep;
    std::function<void()> FThen;
    TJobProgress FProgress;
    // Last: the worker is let go of first.
    TRoadWorker FWorker;
};

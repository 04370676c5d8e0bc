#pragma once
// Drives one transfer worker the way the queue manager does: fill its fields,
// hook every notice, start it, run the GUI thread's event loop until the ended
// notice, and delete the worker inside that notice's handler.
#include "engine/KU_FtpThread.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kxtest {

struct FoundFile
{
    std::string Path;
    int64_t Size = 0;
    std::string Local;
};

// Everything one run reported, in arrival order.
struct WorkerRecord
{
    // "started", "size", "progress", "begun", "folder", "file", "folder failed", "finished", "closed",
    // "ended"
    std::vector<std::string> Order;
    std::vector<int64_t> Counts; // progress: bytes of the file so far
    std::vector<int64_t> Sizes;
    std::vector<std::pair<std::string, std::string>> Folders; // remote, local
    std::vector<FoundFile> Files;
    std::vector<std::pair<std::string, std::string>> FailedFolders; // remote, reason
    std::vector<TCutTransfer> Begun;                                // the sources the target was begun from
    std::vector<std::string> Commands, Responses;
    std::optional<TThreadItemResult> Result; // the last one
    std::vector<TThreadItemResult> Results;  // every run's, in order
    std::vector<int32_t> RunIds;
    bool OffGuiThread = false; // a notice ran on another thread than the test's
    bool Ended = false;

    bool sent(const std::string& Prefix) const
    {
        for (const std::string& C : Commands)
            if (C.rfind(Prefix, 0) == 0)
                return true;
        return false;
    }
    int count(const std::string& Name) const
    {
        return static_cast<int>(std::count(Order.begin(), Order.end(), Name));
    }
};

class WorkerRun
{
public:
    static constexpr int32_t TestRunId = 41;

    WorkerRun() : Worker(new TThreadItem)
    {
        Worker->RunId = TestRunId;
        Worker->ItemId = 5;
        Worker->Timeout = 20;
        hook();
    }
    ~WorkerRun() { delete Worker; } // a worker still running is aborted and waited for
    WorkerRun(const WorkerRun&) = delete;
    WorkerRun& operator=(const WorkerRun&) = delete;

    TThreadItem& worker() { return *Worker; }
    // Runs after each finished notice has been recorded (to answer a worker
    // that kept its connection, say).
    std::function<void(TThreadItem& Worker, const TThreadItemResult& Result)> AfterFinished;
    const WorkerRecord& record() const { return Rec; }
    const TThreadItemResult& result() const
    {
        static const TThreadItemResult None;
        return Rec.Result ? *Rec.Result : None;
    }
    bool alive() const { return Worker != nullptr; }
    // Deletes the worker as the manager's destruction does, whatever it is doing.
    void destroy()
    {
        delete Worker;
        Worker = nullptr;
    }

    void start(TThreadCommand Command) { Worker->StartCommand(Command); }
    bool waitFor(const std::function<bool()>& Done, int Ms = 60000) { return WaitUntil(Done, Ms); }
    bool waitEnded(int Ms = 60000)
    {
        return waitFor([this] { return Rec.Ended; }, Ms);
    }
    // Starts, waits for the end and checks the order every run keeps.
    void run(TThreadCommand Command)
    {
        start(Command);
        ASSERT_TRUE(waitEnded()) << "the worker did not end";
        checkContract();
    }
    void checkContract() const
    {
        EXPECT_EQ(Rec.count("finished"), 1);
        EXPECT_EQ(Rec.count("ended"), 1);
        ASSERT_FALSE(Rec.Order.empty());
        EXPECT_EQ(Rec.Order.back(), "ended");
        EXPECT_LE(Rec.count("started"), 1);
        for (int32_t Id : Rec.RunIds)
            EXPECT_EQ(Id, TestRunId);
        EXPECT_FALSE(Rec.OffGuiThread);
        EXPECT_FALSE(alive()) << "the worker was not deleted in its ended notice";
    }

private:
    void note(const char* Name, int32_t RunId)
    {
        Rec.Order.push_back(Name);
        Rec.RunIds.push_back(RunId);
        if (QThread::currentThread() != Gui)
            Rec.OffGuiThread = true;
    }
    void hook()
    {
        TThreadItem& W = *Worker;
        W.OnStarted = [this](TObject*, int32_t Id) { note("started", Id); };
        W.OnFinished = [this](TObject*, const TThreadItemResult& R) {
            note("finished", R.RunId);
            Rec.Result = R;
            Rec.Results.push_back(R);
            if (AfterFinished)
                AfterFinished(*Worker, R);
        };
        W.OnTerminated = [this](TObject* Sender, int32_t Id) {
            note("ended", Id);
            Rec.Ended = true;
            delete Sender; // as the manager does
            Worker = nullptr;
        };
        W.OnProgress = [this](TObject*, int32_t Id, int64_t Count, int64_t) {
            note("progress", Id);
            Rec.Counts.push_back(Count);
        };
        W.OnRemoteSize = [this](TObject*, int32_t Id, int64_t Size) {
            note("size", Id);
            Rec.Sizes.push_back(Size);
        };
        W.OnFolderFound = [this](TObject*, int32_t Id, const std::string& Path, const std::string& Local) {
            note("folder", Id);
            Rec.Folders.emplace_back(Path, Local);
        };
        W.OnFileFound = [this](TObject*, int32_t Id, std::vector<TFoundEntry>& Files) {
            for (const TFoundEntry& F : Files) {
                note("file", Id);
                Rec.Files.push_back({F.Path, F.Size, F.LocalPath});
            }
        };
        W.OnFolderFailed = [this](TObject*, int32_t Id, const std::string& Path, const std::string& Reason) {
            note("folder failed", Id);
            Rec.FailedFolders.emplace_back(Path, Reason);
        };
        W.OnAborted = [this](TObject*, int32_t Id, int64_t, double) { note("closed", Id); };
        W.OnTargetBegun = [this](TObject*, int32_t Id, const TCutTransfer& Source) {
            note("begun", Id);
            Rec.Begun.push_back(Source);
        };
        W.OnCommand = [this](TObject*, int32_t Id, const std::string& Text) {
            Rec.RunIds.push_back(Id);
            Rec.Commands.push_back(Text);
        };
        W.OnResponse = [this](TObject*, int32_t Id, const std::string& Text) {
            Rec.RunIds.push_back(Id);
            Rec.Responses.push_back(Text);
        };
    }

    TThreadItem* Worker;
    WorkerRecord Rec;
    QThread* Gui = QThread::currentThread();
};

} // namespace kxtest

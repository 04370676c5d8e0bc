// kx_bench_uploadwalk: a local folder of many files (100,000 by default, in
// 100 sub-folders) uploaded into a queue shown in a report view, offscreen,
// with the session's MKD answered at once:
//   - in one turn: the folder walked and every file handed to the queue in
//     one handler on the GUI thread, as a road that does not leave the GUI
//     thread would;
//   - through the upload road: the walk on its worker, the folders made one
//     after the other, the files handed over in slices.
// Each prints its wall time and the GUI thread's longest stall (the longest
// gap between two ticks of a 5 ms timer, and how much of it the thread
// computed). Goal: no stall over 100 ms through the road.
//   kx_bench_uploadwalk [files, default 100000] [rounds, default 2]
#include "controls/uReportView.h"
#include "engine/KU_FtpQueue.h"
#include "platform/Messages.h"
#include "support/StallRun.h"
#include "ui/main/KU_UploadPlan.h"
#include "ui/main/KU_UploadRoad.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int64_t WaitMs = 600'000;
constexpr int Folders = 100;

void Print(const char* Step, const TStallRun& M, int Queued)
{
    std::printf("%-22s %6.2f s   longest GUI stall %5lld ms (%lld ms computing)   %d queued\n", Step,
                M.Seconds, static_cast<long long>(M.StallMs), static_cast<long long>(M.StallCpuMs), Queued);
    std::fflush(stdout);
}

bool MakeTree(const QString& Root, int Files)
{
    for (int F = 0; F < Folders; ++F) {
        const QString Folder = Root + QStringLiteral("/tree/d%1").arg(F, 3, 10, QChar('0'));
        if (!QDir().mkpath(Folder))
            return false;
        for (int I = F; I < Files; I += Folders) {
            QFile File(Folder + QStringLiteral("/file-%1.bin").arg(I, 6, 10, QChar('0')));
            if (!File.open(QIODevice::WriteOnly))
                return false;
        }
    }
    return true;
}

// As the window queues one file of an upload.
void QueueFile(TThreadManager& Queue, const TUploadFile& File)
{
    TFtpInfo Info;
    Info.Host = "127.0.0.1";
    Info.Port = "21";
    Info.User = "user";
    Info.RemoteFile = File.Remote;
    Info.LocalFile = File.Local;
    Info.Size = File.Size;
    Info.Binary = true;
    Info.IsUpload = true;
    Info.FileDate = -1.0;
    Queue.QueueUpload({}, Info);
}

// A queue shown as the window shows it.
struct TShownQueue
{
    TShownQueue()
    {
        View.resize(900, 300);
        View.setModel(Queue.QueueView());
        View.show();
    }
    ~TShownQueue() { View.setModel(nullptr); }
    TThreadManager Queue;
    TReportView View;
};

TStallRun InOneTurn(const std::string& Tree, int& Queued)
{
    TShownQueue Shown;
    bool Done = false;
    const TStallRun M = MeasureStall(
        [&] {
            const TUploadPlan Plan = PlanUpload({Tree}, "/pub/");
            for (const TUploadFile& File : Plan.Files)
                QueueFile(Shown.Queue, File);
            Done = true;
        },
        [&] { return Done; }, WaitMs);
    Queued = Shown.Queue.Queue().Count();
    return M;
}

TStallRun ThroughTheRoad(const std::string& Tree, int& Queued)
{
    TShownQueue Shown;
    std::unique_ptr<TUploadRoad> Road;
    const auto Later = [](std::function<void()> Step) { QTimer::singleShot(0, std::move(Step)); };
    TUploadRoad::THooks Hooks;
    Hooks.MakeDir = [&](const std::string& Folder) { Later([&, Folder] { Road->DirCreated(Folder); }); };
    Hooks.RefreshRemote = [] {};
    Hooks.PostPrepared = [&] { Later([&] { Road->Prepared(); }); };
    Hooks.PostContinue = [&](bool FromRoad) { Later([&, FromRoad] { Road->Continue(FromRoad); }); };
    Hooks.MakeRoom = [&](size_t Count) { return Shown.Queue.RoomSteps(Count); };
    Hooks.HandOver = [&](const TUploadFile& File, int) { QueueFile(Shown.Queue, File); };
    Hooks.KeepMovedFolders = [](std::vector<std::string>&) {};
    Hooks.RemoveLocalFolders = [](std::vector<std::string>&) {};
    Hooks.TellRefused = [](const std::vector<std::string>&) {};
    Hooks.Log = [](const std::string&) {};
    Hooks.ShowProgress = [](const QString&) {};
    Road = std::make_unique<TUploadRoad>(std::move(Hooks));
    bool Asked = false;
    const TStallRun M = MeasureStall(
        [&] {
            Road->Ask({{Tree, 0, -1.0}}, wkQueueOnly, "/pub/");
            Asked = true;
        },
        [&] { return Asked && Road->Idle(); }, WaitMs);
    Queued = Shown.Queue.Queue().Count();
    return M;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int Files = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int Rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    QTemporaryDir Temp;
    if (!MakeTree(Temp.path(), Files)) {
        std::fprintf(stderr, "cannot make the folder in %s\n", qPrintable(Temp.path()));
        return 1;
    }
    const std::string Tree = Temp.path().toStdString() + "/tree";
    std::printf("An upload of %d files in %d folders, %d rounds\n", Files, Folders, Rounds);
    int Result = 0;
    for (int Round = 1; Round <= Rounds; ++Round) {
        int Queued = 0;
        const TStallRun OneTurn = InOneTurn(Tree, Queued);
        Print("in one turn", OneTurn, Queued);
        Result |= Queued != Files;
        const TStallRun Road = ThroughTheRoad(Tree, Queued);
        Print("through the road", Road, Queued);
        Result |= Queued != Files;
    }
    return Result;
}

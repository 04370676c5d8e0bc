// kx_bench_queuefile: a queue of many download items (200,000 by default,
// with paths as long as a real mirror's) saved and loaded as the main window
// does it, offscreen:
//   - save at exit: SaveQueue on the GUI thread;
//   - save while running: the store saver's round (the bytes made in slices
//     on the GUI thread, written by a worker) until the file is on disk;
//   - load at start: LoadQueue into a queue manager whose view is shown in a
//     report view, until the view has painted; in a new process each round
//     (the benchmark starts itself with "--load"), since a program that
//     starts pays for its first load: the same load again in one process
//     took a third and a quarter of the first one's time.
// Each step prints its wall time and the GUI thread's longest stall (the
// longest gap between two ticks of a 5 ms timer, and how much of it the
// thread computed: on a loaded machine the rest is waiting for a processor).
// Goal: load and save in about a second; a save while running holds the GUI
// thread far less. Every step waits at most 10 minutes and says so when it
// ran out.
//   kx_bench_queuefile [items, default 200000] [rounds, default 3]
#include "controls/uReportView.h"
#include "engine/KU_FtpQueue.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "platform/StoreSaver.h"
#include "rtl/SysUtils.h"
#include "support/StallMeter.h"
#include "support/ToolRun.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr int64_t WaitMs = 600'000;

// One download item as a folder download of a mirror makes them.
TFtpInfo Item(int Index)
{
    TFtpInfo Info;
    Info.Host = "mirror.example.net";
    Info.Port = "21";
    Info.User = "anonymous";
    Info.Password = "user@example.com";
    Info.RemoteDir = "/pub/projects/releases/2024/";
    Info.RemoteFile =
        Format("/pub/projects/releases/2024/folder%03d/package-%06d-1.2.3.tar.gz", Index % 500, Index);
    Info.LocalFile = Format("/home/user/Downloads/mirror/releases/2024/folder%03d/package-%06d-1.2.3.tar.gz",
                            Index % 500, Index);
    Info.RemoteSize = 1000 + Index;
    Info.FileDate = 45000.5;
    Info.Passive = true;
    Info.ReplaceMode = rmResume;
    return Info;
}

struct TMeasure
{
    double Seconds = 0;
    int64_t StallMs = 0;
    int64_t StallCpuMs = 0; // of the stall, the time the GUI thread computed
    bool Done = false;      // within WaitMs
};

// Runs Work, then the event loop until Done, with the stall meter running.
TMeasure Measure(const std::function<void()>& Work, const std::function<bool()>& Done)
{
    TStallMeter Meter;
    WaitUntil([] { return false; }, 20); // the meter's first ticks
    Meter.Reset();
    QElapsedTimer Clock;
    Clock.start();
    Work();
    const bool Ended = WaitUntil(Done, WaitMs);
    const double Seconds = Clock.nsecsElapsed() / 1e9;
    WaitUntil([] { return false; }, 20); // a last tick after the work
    return {Seconds, Meter.Longest(), Meter.LongestCpu(), Ended};
}

void Print(const char* Step, const TMeasure& M)
{
    std::printf("%-20s %6.2f s   longest GUI stall %5lld ms (%lld ms computing)%s\n", Step, M.Seconds,
                static_cast<long long>(M.StallMs), static_cast<long long>(M.StallCpuMs),
                M.Done ? "" : "   NOT DONE IN TIME");
    std::fflush(stdout);
}

// The load at start, in this process (a new one): the file into a queue
// manager whose view is shown, until the view has painted. 0 when every
// item was loaded.
int LoadAtStart(const std::string& File, int Count)
{
    SetPromptService(std::make_shared<TScriptedPrompt>());
    TReportView View;
    View.resize(900, 300);
    View.show();
    TThreadManager Loaded;
    View.setModel(Loaded.QueueView());
    bool Painted = false;
    int Result = 0;
    const TMeasure M = Measure(
        [&] {
            if (Loaded.LoadQueue(File) != QueueLoaded)
                Result = 1;
            View.viewport()->repaint();
            Painted = true;
        },
        [&] { return Painted; });
    Print("load at start", M);
    std::printf("%d items loaded\n", Loaded.Queue().Count());
    View.setModel(nullptr);
    SetPromptService(nullptr);
    return Result == 0 && M.Done && Loaded.Queue().Count() == Count ? 0 : 1;
}

// LoadAtStart in a new process of this program; its lines are passed on.
bool LoadInNewProcess(const std::string& File, int Count)
{
    const TToolRun Run = RunTool(QCoreApplication::applicationFilePath(),
                                 {"--load", QString::fromStdString(File), QString::number(Count)}, WaitMs);
    std::fputs(Run.Output.c_str(), stdout);
    if (!Run.Error.empty())
        std::fprintf(stderr, "load at start: %s\n", Run.Error.c_str());
    std::fflush(stdout);
    return Run.Seconds >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    if (argc == 4 && std::string(argv[1]) == "--load")
        return LoadAtStart(argv[2], std::atoi(argv[3]));
    const int Count = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int Rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir Temp;
    const std::string File = QDir(Temp.path()).absoluteFilePath("Kestrix.QFL").toStdString();
    SetPromptService(std::make_shared<TScriptedPrompt>());

    auto Source = std::make_unique<TThreadManager>();
    for (int i = 0; i < Count; ++i)
        Source->QueueDownload({}, Item(i));
    std::printf("A queue of %d items, %d rounds\n", Source->Queue().Count(), Rounds);
    int Result = 0;
    for (int Round = 1; Round <= Rounds; ++Round) {
        const TMeasure AtExit = Measure([&] { Source->SaveQueue(File); }, [] { return true; });
        Print("save at exit", AtExit);
        const int64_t Size = QFileInfo(QString::fromStdString(File)).size();

        QFile::remove(QString::fromStdString(File));
        TStoreSaver Saver(0);
        const int Store = Saver.AddSliced([&](TStoreImage& Image, TStoreDeadline Until) {
            Image.FileName = File;
            return Source->QueueFileData(File, Image.Data, Until, Image.Stale);
        });
        const TMeasure Running =
            Measure([&] { Saver.Changed(Store); },
                    [&] { return QFileInfo(QString::fromStdString(File)).size() == Size; });
        Print("save while running", Running);
        std::printf("file %.1f MB\n", Size / 1e6);
        if (!AtExit.Done || !Running.Done || !LoadInNewProcess(File, Count))
            Result = 1;
    }
    SetPromptService(nullptr);
    return Result;
}

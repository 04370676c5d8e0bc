// kx_bench_startup: the real program started offscreen, each start a process
// of its own with its own data folder, first without a queue file and then
// with one of a big queue (200,000 download items by default):
//   - shown: from the start of the program block (settings, stores, the
//     windows made) until the main window is first exposed;
//   - rows: from the same moment until the queue holds every item of the
//     file (without a file: 0).
// Each case prints the median, the lowest and the highest of its starts.
// Goal: a start with a big queue shows its window as soon as one without.
//   kx_bench_startup [items, default 200000] [starts, default 8]
#include "engine/KU_FtpQueue.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/app/ProgramBlock.h"
#include "ui/main/KU_Main.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr qint64 WaitMs = 600'000;

TfrmMain* MainWindow()
{
    for (QWidget* Widget : QApplication::topLevelWidgets())
        if (auto* Window = dynamic_cast<TfrmMain*>(Widget))
            return Window;
    return nullptr;
}

// Runs the event loop until Done or the wait is over; false then.
bool RunUntil(const std::function<bool()>& Done)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.hasExpired(WaitMs))
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// One start, in the child process: prints "<shown ms> <rows ms>".
int Child(int argc, char** argv, int Items)
{
    QApplication App(argc, argv);
    SetPromptService(std::make_shared<TScriptedPrompt>());
    QElapsedTimer Clock;
    Clock.start();
    TProgramBlock Block(QStringList{QApplication::applicationFilePath()});
    if (!Block.Start())
        return 2;
    TfrmMain* Window = MainWindow();
    if (!Window || !RunUntil([&] { return Window->windowHandle() && Window->windowHandle()->isExposed(); }))
        return 3;
    const qint64 Shown = Clock.elapsed();
    if (!RunUntil([&] { return Window->QueueManager->Queue().Count() == Items; }))
        return 4;
    const qint64 Rows = Clock.elapsed();
    std::printf("%lld %lld\n", static_cast<long long>(Shown), static_cast<long long>(Rows));
    Window->close();
    Block.Shutdown();
    SetPromptService(nullptr);
    return 0;
}

TFtpInfo Download(int Index)
{
    TFtpInfo Info;
    Info.Host = "mirror.example.net";
    Info.Port = "21";
    Info.User = "anonymous";
    Info.RemoteFile = Format("/pub/releases/folder%03d/package-%06d.tar.gz", Index % 500, Index);
    Info.LocalFile =
        Format("/home/user/Downloads/releases/folder%03d/package-%06d.tar.gz", Index % 500, Index);
    Info.RemoteSize = 1000 + Index;
    return Info;
}

struct TStart
{
    qint64 Shown = 0;
    qint64 Rows = 0;
};

// A start in a process of its own, in a home of its own below Root.
bool StartOnce(const QString& Root, int Items, TStart& Start)
{
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    for (const char* Folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        Env.insert(Folder, Root + "/" + Folder);
    Env.insert("QT_QPA_PLATFORM", "offscreen");
    Env.insert("KESTRIX_TESTING", "1");
    QProcess Program;
    Program.setProcessEnvironment(Env);
    Program.setWorkingDirectory(Root);
    Program.start(QCoreApplication::applicationFilePath(), {"--child", QString::number(Items)});
    if (!Program.waitForFinished(int(WaitMs)) || Program.exitCode() != 0) {
        std::fprintf(stderr, "a start failed (%d): %s\n", Program.exitCode(),
                     Program.readAllStandardError().constData());
        return false;
    }
    const QStringList Figures = QString::fromUtf8(Program.readAllStandardOutput()).split(' ');
    if (Figures.size() != 2)
        return false;
    Start = {Figures[0].trimmed().toLongLong(), Figures[1].trimmed().toLongLong()};
    return true;
}

void Print(const char* Case, std::vector<TStart> Starts)
{
    const auto Report = [&](const char* What, qint64 TStart::*Field) {
        std::sort(Starts.begin(), Starts.end(),
                  [&](const TStart& A, const TStart& B) { return A.*Field < B.*Field; });
        std::printf("%-22s %-6s median %6lld ms  lowest %6lld ms  highest %6lld ms\n", Case, What,
                    static_cast<long long>(Starts[Starts.size() / 2].*Field),
                    static_cast<long long>(Starts.front().*Field),
                    static_cast<long long>(Starts.back().*Field));
    };
    Report("shown", &TStart::Shown);
    Report("rows", &TStart::Rows);
}

// Starts Count times with the queue file Queue (none when empty) in a fresh
// data folder each time.
bool RunCase(const char* Case, const QString& Queue, int Items, int Count)
{
    std::vector<TStart> Starts;
    for (int Round = 0; Round < Count; ++Round) {
        QTemporaryDir Root;
        const QString Data = Root.path() + "/XDG_DATA_HOME/kestrix";
        if (!Root.isValid() || !QDir().mkpath(Data) ||
            (!Queue.isEmpty() && !QFile::copy(Queue, Data + "/Kestrix.QFL")))
            return false;
        TStart Start;
        if (!StartOnce(Root.path(), Items, Start))
            return false;
        Starts.push_back(Start);
    }
    Print(Case, Starts);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child")
        return Child(argc, argv, std::atoi(argv[2]));
    const int Items = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int Count = argc > 2 ? std::atoi(argv[2]) : 8;
    QCoreApplication App(argc, argv);
    QTemporaryDir Files;
    const QString Queue = Files.path() + "/big.QFL";
    {
        TThreadManager Big;
        for (int Index = 0; Index < Items; ++Index)
            Big.QueueDownload({}, Download(Index));
        Big.SaveQueue(Queue.toStdString());
    }
    std::printf("kx_bench_startup: %d starts each, the big queue of %d items\n", Count, Items);
    if (!RunCase("no queue file", {}, 0, Count) || !RunCase("big queue file", Queue, Items, Count))
        return 1;
    return 0;
}

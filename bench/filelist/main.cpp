// kx_bench_filelist: a remote folder of many entries (100,000 by default) is
// listed from vsftpd on loopback (pyftpdlib when vsftpd cannot run) by the
// browsing session, handed to the real remote file list as the main window
// does, shown in the details style (offscreen) and re-sorted by size, by date
// and by name descending, several rounds.
//
// For each step it prints the time to the first rows and to the whole list,
// and two measures of the GUI thread's stalls: the longest gap between two
// ticks of a 1 ms timer on the GUI thread (which also counts the time the
// machine's scheduler gives the thread nothing), and the longest single event
// the GUI thread handled (the list's own work). Goal: no stall over 100 ms.
//   kx_bench_filelist [entries, default 100000] [rounds, default 3]
#include "engine/KU_FtpMain.h"
#include "support/ProcStatus.h"
#include "support/FtpTestServer.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/lists/KU_ListingCache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 StallGoalMs = 100;
constexpr int WaitMs = 600'000;
constexpr qint64 SettleMs = 2000;

// Times every event the GUI thread handles, outermost dispatch only.
class TTimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* Receiver, QEvent* Event) override
    {
        if (FDepth > 0)
            return QApplication::notify(Receiver, Event);
        QElapsedTimer Clock;
        Clock.start();
        ++FDepth;
        const bool Result = QApplication::notify(Receiver, Event);
        --FDepth;
        LongestEventMs = std::max(LongestEventMs, Clock.elapsed());
        return Result;
    }

    qint64 LongestEventMs = 0;

private:
    int FDepth = 0;
};

// The longest gap between two ticks of a 1 ms timer on the GUI thread.
class TTickProbe
{
public:
    TTickProbe()
    {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
        FTimer.start();
        Reset();
    }
    void Reset()
    {
        FClock.start();
        FLast = 0;
        FLongest = 0;
    }
    qint64 Longest()
    {
        Tick();
        return FLongest;
    }

private:
    void Tick()
    {
        const qint64 Now = FClock.elapsed();
        FLongest = std::max(FLongest, Now - FLast);
        FLast = Now;
    }
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = 0;
    qint64 FLongest = 0;
};

bool WaitUntil(const std::function<bool()>& Done)
{
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > WaitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

bool MakeEntries(const std::string& Dir, int Count)
{
    if (::mkdir(Dir.c_str(), 0755) != 0)
        return false;
    for (int I = 0; I < Count; ++I) {
        // Sizes and dates vary so every sort has work to do.
        const std::string Path = Dir + "/entry" + std::to_string((I * 7919L) % Count);
        const int Fd = ::open(Path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (Fd < 0 || ::ftruncate(Fd, (I * 37L) % 100'000) != 0 || ::close(Fd) != 0)
            return false;
        const time_t When = 1'500'000'000 + I * 97L;
        const timespec Times[2] = {{When, 0}, {When, 0}};
        ::utimensat(AT_FDCWD, Path.c_str(), Times, 0);
    }
    return true;
}

std::unique_ptr<kxtest::FtpTestServer> StartServer()
{
    for (const kxtest::FtpServerKind Kind : {kxtest::FtpServerKind::Vsftpd, kxtest::FtpServerKind::PyFtpd}) {
        auto Server = kxtest::StartTestServer(Kind);
        if (Server && Server->isRunning())
            return Server;
        std::fprintf(stderr, "%s not used: %s%s\n", kxtest::ServerKindName(Kind),
                     Server ? Server->skipReason().c_str() : "", Server ? Server->error().c_str() : "");
    }
    return nullptr;
}

struct TStep
{
    qint64 FirstRowsMs = -1;
    qint64 AllRowsMs = -1;
    qint64 TickGapMs = 0;
    qint64 LongestEventMs = 0;
};

class TBench
{
public:
    TBench(TTimedApplication& App) : FApp(App)
    {
        FList.resize(900, 700);
        FList.show();
        FList.OnScanDone = [this](TObject*) { ++FScanDone; };
    }

    TVirtualFileListView& List() { return FList; }

    // Times one step of the list: from Start until its rows are all shown.
    TStep Run(const std::function<void()>& Start)
    {
        TStep Step;
        QElapsedTimer Clock;
        const QMetaObject::Connection Rows =
            QObject::connect(&FList.Model(), &QAbstractItemModel::rowsInserted, [&] {
                if (Step.FirstRowsMs < 0)
                    Step.FirstRowsMs = Clock.elapsed();
            });
        const int Before = FScanDone;
        ResetProbes();
        Clock.start();
        Start();
        if (WaitUntil([&] { return FScanDone > Before; }))
            Step.AllRowsMs = Clock.elapsed();
        Step.TickGapMs = FProbe.Longest();
        Step.LongestEventMs = FApp.LongestEventMs;
        QObject::disconnect(Rows);
        return Step;
    }

    // Runs Start, then lets the event loop work for a while.
    TStep Settle(const std::function<void()>& Start)
    {
        TStep Step;
        ResetProbes();
        QElapsedTimer Clock;
        Clock.start();
        Start();
        WaitUntil([&] { return Clock.elapsed() >= SettleMs; });
        Step.TickGapMs = FProbe.Longest();
        Step.LongestEventMs = FApp.LongestEventMs;
        return Step;
    }

    void ResetProbes()
    {
        FProbe.Reset();
        FApp.LongestEventMs = 0;
    }

private:
    TTimedApplication& FApp;
    TVirtualFileListView FList;
    TTickProbe FProbe;
    int FScanDone = 0;
};

void Print(const char* Name, const TStep& Step)
{
    std::printf("  %-26s first rows %5lld ms  all rows %5lld ms  tick gap %4lld ms  longest event %4lld ms\n",
                Name, static_cast<long long>(Step.FirstRowsMs), static_cast<long long>(Step.AllRowsMs),
                static_cast<long long>(Step.TickGapMs), static_cast<long long>(Step.LongestEventMs));
}

std::string LoadAverage()
{
    QFile File("/proc/loadavg");
    if (!File.open(QIODevice::ReadOnly))
        return "?";
    return File.readLine().split(' ').value(0).toStdString();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TTimedApplication App(argc, argv);
    const int Count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100'000;
    const int Rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    std::unique_ptr<kxtest::FtpTestServer> Server = StartServer();
    if (!Server)
        return 2;
    if (!MakeEntries(Server->localPath("big"), Count)) {
        std::fprintf(stderr, "cannot make the folder of %d entries\n", Count);
        return 2;
    }
    TBench Bench(App);
    TVirtualFileListView& List = Bench.List();

    // Listed by the browsing session, as the main window connects.
    TFtpMainThread Session;
    TSessionLogin Login;
    Login.Host = Server->host();
    Login.Port = std::to_string(Server->port());
    Login.User = Server->user();
    Login.Password = Server->password();
    Login.StartDir = Server->remotePath("big");
    Login.Passive = true;
    bool Listed = false;
    Session.OnListingReceived = [&](TObject*) { Listed = true; };
    QElapsedTimer Clock;
    Clock.start();
    Bench.ResetProbes();
    Session.Connect(Login);
    if (!WaitUntil([&] { return Listed; })) {
        std::fprintf(stderr, "no listing from %s\n", kxtest::ServerKindName(Server->kind()));
        return 1;
    }
    std::printf("kx_bench_filelist: %d entries from %s; LIST by the session %lld ms (its own longest event "
                "%lld ms)\n",
                Count, kxtest::ServerKindName(Server->kind()), static_cast<long long>(Clock.elapsed()),
                static_cast<long long>(App.LongestEventMs));
    TListingSnapshot Snapshot;
    Snapshot.Take(QString::fromStdString(Session.RemoteDir()), Session.ListingStream());
    const QByteArray Listing = *Snapshot.ListingFor(Snapshot.Folder());
    Session.Abort();

    qint64 WorstEvent = 0, WorstGap = 0;
    std::vector<qint64> ShowTimes, SortTimes;
    bool AllRows = true;
    for (int Round = 1; Round <= Rounds; ++Round) {
        std::printf("round %d (load average %s)\n", Round, LoadAverage().c_str());
        List.Clear();
        List.SetSortColumn(ckName);
        List.SetSortDescending(false);
        const TStep Steps[] = {
            Bench.Run([&] { List.SetListing(Snapshot.Folder(), Listing); }),
            Bench.Run([&] { List.SetSortColumn(ckSize); }),
            Bench.Run([&] { List.SetSortColumn(ckDate); }),
            Bench.Run([&] { List.SetSortDescending(true); }),
        };
        const char* Names[] = {"listing shown, by name", "re-sorted by size", "re-sorted by date",
                               "re-sorted, date desc."};
        for (int I = 0; I < 4; ++I) {
            Print(Names[I], Steps[I]);
            WorstEvent = std::max(WorstEvent, Steps[I].LongestEventMs);
            WorstGap = std::max(WorstGap, Steps[I].TickGapMs);
            (I == 0 ? ShowTimes : SortTimes).push_back(Steps[I].AllRowsMs);
        }
        AllRows = AllRows && List.RowCount() == Count + 1;
    }
    // The other styles lay the rows out in batches of their own.
    const char* StyleNames[] = {"large icons", "small icons", "list", "details"};
    for (const TViewStyle Style : {vsList, vsSmallIcon, vsIcon, vsReport}) {
        const TStep Step = Bench.Settle([&] { List.SetViewStyle(Style); });
        std::printf("  switched to %-14s tick gap %4lld ms  longest event %4lld ms\n", StyleNames[Style],
                    static_cast<long long>(Step.TickGapMs), static_cast<long long>(Step.LongestEventMs));
        WorstEvent = std::max(WorstEvent, Step.LongestEventMs);
        WorstGap = std::max(WorstGap, Step.TickGapMs);
    }
    std::sort(ShowTimes.begin(), ShowTimes.end());
    std::sort(SortTimes.begin(), SortTimes.end());
    std::printf("median: listing shown %lld ms, full re-sort %lld ms; rows %s\n",
                static_cast<long long>(ShowTimes[ShowTimes.size() / 2]),
                static_cast<long long>(SortTimes[SortTimes.size() / 2]), AllRows ? "all shown" : "MISSING");
    std::printf("longest event on the GUI thread %lld ms, goal %lld ms: %s; longest tick gap %lld ms\n",
                static_cast<long long>(WorstEvent), static_cast<long long>(StallGoalMs),
                WorstEvent <= StallGoalMs ? "met" : "missed", static_cast<long long>(WorstGap));
    std::printf("peak memory (VmHWM): %ld MB\n", ProcStatusKb("VmHWM:") / 1024);
    return AllRows ? 0 : 1;
}

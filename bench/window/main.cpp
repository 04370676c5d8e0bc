// kx_bench_window: big queues and many small files through the real main
// window, offscreen, with the settings a new user has (session log on, type
// Auto), logged in to a vsftpd fixture on loopback:
//   1. queueing: the local list shows a folder of many files (read again
//      and waited for, so a rescan left from the round before cannot drop
//      the selection), all selected; "Add to Queue" until every file is a
//      queue row, with the GUI thread's longest stall; then how much
//      processor the idle window takes a second with all those rows still
//      selected;
//   2. clearing: "Clear Queue" on that queue until the view is empty; then
//      the same files listed by the server in the remote list, all selected,
//      "Add to Queue" (downloads) and "Clear Queue" again;
//   3. many small files downloaded by the window's queue (a folder download,
//      four at a time, once the window is quiet again) with an empty queue
//      and again behind many queued items: wall time, files a second, the
//      GUI thread's and the process's processor time and how busy the GUI
//      thread was (its processor time over the wall time); then the same
//      folder from the same server, four at a time over kept connections,
//      by the floor (the least client there can be: PASV and RETR per file
//      on blocking sockets, in this process), by curl and by lftp, and the
//      window's time and processor time over theirs. Every file's bytes are
//      compared with the server's, after the clock has stopped. Two sets by
//      default: 2,000 x 10 KB and 10,000 x 1 KB.
// Every step waits at most StepMs (10 minutes) and says so when it ran out;
// a client that is not installed is said so and left out.
// The queue file's load and save are kx_bench_queuefile's.
//   kx_bench_window [small files] [their size in bytes] [big queue, default 200000]
//                   [rounds, default 2]
// (small files and their size: one set instead of the two.)
#include "engine/KU_Consts.h"
#include "engine/KU_FtpQueue.h"
#include "engine/KU_FtpMain.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Messages.h"
#include "platform/Prompt.h"
#include "platform/Sound.h"
#include "rtl/SysUtils.h"
#include "support/CurlFetch.h"
#include "support/FtpTestServer.h"
#include "support/LftpFetch.h"
#include "support/MinimalFetch.h"
#include "support/ProcStatus.h"
#include "support/SameFiles.h"
#include "support/StallRun.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_ActionList.h"
#include "ui/main/KU_Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The longest any one step may take.
constexpr int StepMs = 600'000;
constexpr int Parallel = 4;

// One folder of small files on the server, downloaded by each client.
struct TSmallSet
{
    int Count = 0;
    int64_t Size = 0;
    std::string Folder;             // its name in the server's folder
    std::vector<std::string> Names; // its files
    std::string Source;             // where the server keeps them

    std::string Title() const { return Format("%5d x %-7s", Count, FormatFileSize(-1, Size).c_str()); }
};

// A client's time on a set, for the window's ratios.
struct TClientTime
{
    double Seconds = -1; // -1: no figure
    double Cpu = 0;
};

// HOME and the XDG folders in a temporary folder: the benchmark never
// touches the user's settings, stores or logs.
void IsolateHome(const QString& Root)
{
    for (const char* Sub : {"home", "config", "data", "cache", "runtime", "work", "tmp"})
        QDir(Root).mkpath(Sub);
    QFile::setPermissions(Root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", (Root + "/home").toUtf8());
    qputenv("XDG_CONFIG_HOME", (Root + "/config").toUtf8());
    qputenv("XDG_DATA_HOME", (Root + "/data").toUtf8());
    qputenv("XDG_CACHE_HOME", (Root + "/cache").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (Root + "/runtime").toUtf8());
    qputenv("TMPDIR", (Root + "/tmp").toUtf8());
    qputenv("KESTRIX_TESTING", "1");
    QDir::setCurrent(Root + "/work");
}

void PrintStall(const char* Step, int Count, const TStallRun& M)
{
    std::printf("%-8s %7d items %7.2f s   longest GUI stall %6lld ms (%lld ms computing; goal 100)%s\n", Step,
                Count, M.Seconds, static_cast<long long>(M.StallMs), static_cast<long long>(M.StallCpuMs),
                M.Done ? "" : "   NOT DONE");
    std::fflush(stdout);
}

bool WriteFile(const std::string& Path, int64_t Size, int Seed)
{
    std::string Bytes(static_cast<size_t>(Size), '\0');
    for (size_t I = 0; I < Bytes.size(); ++I)
        Bytes[I] = static_cast<char>(((I + Seed) * 2654435761u) >> 13);
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    Out.close();
    return static_cast<bool>(Out) && ::chmod(Path.c_str(), 0644) == 0;
}

bool MakeFiles(const std::string& Dir, int Count, int64_t Size)
{
    if (!ForceDirectories(Dir))
        return false;
    for (int I = 0; I < Count; ++I)
        if (!WriteFile(Dir + Format("/f%06d.bin", I), Size, I))
            return false;
    return true;
}

class TBench
{
public:
    TBench(const kxtest::FtpTestServer& AServer, const QString& ALocal) : Server(AServer), Local(ALocal) {}

    bool Open()
    {
        std::string Error;
        if (!ConstsUnitStart(Error)) {
            std::fprintf(stderr, "start: %s\n", Error.c_str());
            return false;
        }
        SiteManager = new TSiteManager;
        auto Record = std::make_unique<TFtpSiteInfo>();
        Record->Site.Name = "Bench";
        Record->Site.Id = SiteManager->NewSiteId();
        Record->Detail.Host = Server.host();
        Record->Detail.Port = Server.port();
        Record->Detail.User = Server.user();
        Record->Detail.Password = Server.password();
        Record->Detail.Passive = true;
        Record->Detail.RemoteDir = Server.remoteDir();
        const int32_t Id = Record->Site.Id;
        SiteManager->Add(std::move(Record));
        Window = std::make_unique<TfrmMain>();
        Window->resize(1100, 800);
        Window->show();
        WaitUntil([] { return false; }, 200);
        Window->ConnectToSite(Id, "");
        return WaitUntil([&] { return Window->Session->LoggedIn() && !Window->Session->Busy(); }, 60000);
    }

    void Close()
    {
        Window->close();
        Window.reset();
        delete SiteManager;
        SiteManager = nullptr;
    }

    TFileListView& LocalList() const { return *Window->findChild<TFileListView*>("LocalList"); }

    void Trigger(const char* Name) const
    {
        Window->ActionList1->UpdateActions();
        Window->findChild<QAction*>(Name)->trigger();
    }

    TCustomFileListView& RemoteList() const { return *Window->findChild<TCustomFileListView*>("RemoteList"); }

    // The local folder's rows shown and every one selected; false when the
    // list did not show them.
    bool ShowAndSelect(const std::string& Folder, int Count)
    {
        TFileListView& List = LocalList();
        const QString Path = QString::fromStdString(Folder);
        return ReadAgain(List, Count,
                         [&] {
                             if (QDir::cleanPath(Path) == List.GetDirectory())
                                 List.Refresh();
                             else
                                 List.SetDirectory(Path);
                         }) &&
               SelectAll(List, Count);
    }

    // Read starts the list reading its folder again, and that reading is
    // waited for until the list shows Count rows: the list may still be
    // reading the folder since the round before, and rows it shows later
    // replace the selected ones (a selection lost that way left "Add to
    // Queue" with nothing, and the benchmark waiting for the queue).
    bool ReadAgain(TCustomFileListView& List, int Count, const std::function<void()>& Read) const
    {
        const TNotifyEvent WindowsHandler = List.OnScanDone;
        bool Scanned = false;
        List.OnScanDone = [&](TObject* Sender) {
            if (WindowsHandler)
                WindowsHandler(Sender);
            Scanned = true;
        };
        Read();
        const bool Shown = WaitUntil([&] { return Scanned && List.RowCount() >= Count; }, StepMs);
        List.OnScanDone = WindowsHandler;
        return Shown;
    }

    // Every row of the list selected, once it shows Count of them.
    bool SelectAll(TCustomFileListView& List, int Count) const
    {
        if (!WaitUntil([&] { return List.RowCount() >= Count; }, StepMs))
            return false;
        std::vector<bool> All(static_cast<size_t>(List.RowCount()));
        for (int Row = 0; Row < List.RowCount(); ++Row)
            All[static_cast<size_t>(Row)] = !List.IsParentRow(Row);
        List.SetSelection(All);
        return List.SelectedCount() == Count;
    }

    // Waits until the GUI thread takes under a tenth of a core over 200 ms
    // (at most StepMs): a cleared queue's memory is freed in slices after its
    // view is empty, and the next step's clock would count them (a queue of
    // 400,000 items took half the GUI thread's time of the download after it).
    void WaitForQuiet() const
    {
        QElapsedTimer Waited;
        Waited.start();
        for (double Share = 1; Share > 0.1 && Waited.elapsed() < StepMs;) {
            const double Before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
            WaitUntil([] { return false; }, 200);
            Share = (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - Before) / 0.2;
        }
    }

    // The share of a core the GUI thread takes while the window idles, over
    // two seconds, once the work of the last step (a save of the queue
    // included) has settled.
    double IdleCpuShare() const
    {
        WaitUntil([] { return false; }, 5000);
        QElapsedTimer Clock;
        Clock.start();
        const double Before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        WaitUntil([] { return false; }, 2000);
        return (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - Before) / (Clock.nsecsElapsed() / 1e9);
    }

    void QueueAndClear(int Count)
    {
        const std::string Folder = Server.localPath("selected");
        if (!ShowAndSelect(Folder, Count)) {
            std::fprintf(stderr, "the local list did not show and select %d files within %d s\n", Count,
                         StepMs / 1000);
            Result = 1;
            return;
        }
        std::printf("idle with %d rows selected: %.0f %% of a core\n", Count, IdleCpuShare() * 100);
        TThreadManager& Q = *Window->QueueManager;
        const TStallRun Queued =
            MeasureStall([&] { Trigger("acLocalAddQueue"); },
                         [&] { return Window->UploadIdle() && Q.Queue().Count() == Count; }, StepMs);
        PrintStall("queue", Q.Queue().Count(), Queued);
        std::printf("idle with %d rows selected and queued: %.0f %% of a core\n", Count,
                    IdleCpuShare() * 100);
        LocalList().ClearSelection();
        Clear("clear", Count);
        Result |= Queued.Done ? 0 : 1;
        QueueRemoteAndClear(Count);
    }

    // The same files listed by the server, all selected, queued for download.
    void QueueRemoteAndClear(int Count)
    {
        // The list shows a folder it has again only when asked to refresh it.
        const std::string Folder = Server.remotePath("selected");
        const auto List = [&] {
            if (RemoteList().GetDirectory() == QString::fromStdString(Folder + "/"))
                Trigger("acRefresh");
            else
                Window->Session->ChangeDir(Folder, true);
        };
        if (!ReadAgain(RemoteList(), Count, List) || !SelectAll(RemoteList(), Count)) {
            std::fprintf(stderr, "the remote list did not show and select %d files within %d s\n", Count,
                         StepMs / 1000);
            Result = 1;
            return;
        }
        TThreadManager& Q = *Window->QueueManager;
        const TStallRun Queued = MeasureStall([&] { Trigger("acRemoteAddQueue"); },
                                              [&] { return Q.Queue().Count() == Count; }, StepMs);
        PrintStall("download", Q.Queue().Count(), Queued);
        RemoteList().ClearSelection();
        Clear("clear", Count);
        Result |= Queued.Done ? 0 : 1;
    }

    void Clear(const char* Step, int Count)
    {
        TThreadManager& Q = *Window->QueueManager;
        const TStallRun Cleared =
            MeasureStall([&] { Trigger("acQueueClear"); },
                         [&] { return Q.Queue().Count() == 0 && Q.QueueView()->rowCount() == 0; }, StepMs);
        PrintStall(Step, Count, Cleared);
        Result |= Cleared.Done ? 0 : 1;
    }

    // A folder download of the set; Behind items of no use wait in the queue
    // meanwhile (never started). The wall time and the process's processor
    // time; no figure when the download failed or a file's bytes differ from
    // the server's.
    TClientTime Download(const TSmallSet& Set, int Behind, int Round)
    {
        WaitForQuiet();
        TThreadManager& Q = *Window->QueueManager;
        for (int I = 0; I < Behind; ++I)
            Q.QueueDownload({}, Waiting(I));
        const std::string Target =
            Local.toStdString() + Format("/down%d-%d-%s", Round, Behind, Set.Folder.c_str());
        ForceDirectories(Target);
        const TStallRun M =
            MeasureStall([&] { Q.DownloadFile({}, FolderDownload(Set, Target)); },
                         [&] { return Q.Queue().Count() == Behind && Q.LiveWorkers() == 0; }, StepMs);
        const bool Exact = M.Done && AllArrived(Set, Target + "/" + Set.Folder);
        std::printf("window   %s behind %6d queued items %7.2f s %7.0f files/s   "
                    "GUI thread %5.2f s (%3.0f %% busy, longest stall %lld ms), process %5.2f s of processor%s\n",
                    Set.Title().c_str(), Behind, M.Seconds, Set.Count / M.Seconds, M.GuiCpu,
                    100 * M.GuiCpu / M.Seconds, static_cast<long long>(M.StallMs), M.ProcessCpu,
                    M.Done ? Exact ? "" : "   INCOMPLETE OR CHANGED" : "   NOT DONE IN TIME");
        std::fflush(stdout);
        Result |= Exact ? 0 : 1;
        Trigger("acQueueClear");
        if (!WaitUntil([&] { return Q.Queue().Count() == 0 && Q.LiveWorkers() == 0; }, StepMs)) {
            std::fprintf(stderr, "the queue did not clear within %d s\n", StepMs / 1000);
            Result = 1;
        }
        return Exact ? TClientTime{M.Seconds, M.ProcessCpu} : TClientTime{};
    }

    // The same folder by the least client there can be, by curl and by
    // lftp, four at a time; their times against the window's.
    void OtherClients(const TSmallSet& Set, int Round, const TClientTime& Ours)
    {
        const std::string Base = Local.toStdString() + Format("/round%d-%s", Round, Set.Folder.c_str());
        const std::string Remote = Server.remotePath(Set.Folder);
        const std::string FloorTarget = Base + "-floor";
        ForceDirectories(FloorTarget);
        Compare("floor", Set, Round, Ours, FloorTarget,
                MinimalDownload(Server.host(), Server.port(), Server.user(), Server.password(), Remote,
                                Set.Names, FloorTarget, Parallel, StepMs));
        if (Installed("curl", Round)) {
            const std::string CurlTarget = Base + "-curl";
            ForceDirectories(CurlTarget);
            Compare("curl", Set, Round, Ours, CurlTarget,
                    CurlDownload(FtpFolderUrl(Server.host(), Server.port(), Remote),
                                 Server.user() + ":" + Server.password(), Set.Names, CurlTarget, Parallel,
                                 StepMs));
        }
        if (Installed("lftp", Round)) {
            const std::string LftpTarget = Base + "-lftp";
            Compare("lftp", Set, Round, Ours, LftpTarget,
                    LftpMirror(Server.host(), Server.port(), Server.user(), Server.password(), Remote,
                               LftpTarget, Parallel, StepMs));
        }
    }

    std::vector<TSmallSet> Sets;

    int Result = 0;

private:
    // A client that is not installed is left out; any other failure fails
    // the benchmark.
    static bool Installed(const char* Name, int Round)
    {
        const bool Found = ToolInstalled(Name);
        if (!Found && Round == 1)
            std::printf("%s is not installed: no comparison with it\n", Name);
        return Found;
    }

    void Compare(const char* Name, const TSmallSet& Set, int Round, const TClientTime& Ours,
                 const std::string& Target, const TToolRun& Run)
    {
        const bool Exact = Run.Seconds >= 0 && AllArrived(Set, Target);
        if (Round == 1)
            std::printf("%s: %s\n", Name, Run.Command.c_str());
        std::printf("%-8s %s %29s %7.2f s %7.0f files/s   %s %5.2f s of processor%s\n", Name,
                    Set.Title().c_str(), "", Run.Seconds, Set.Count / Run.Seconds, Name, Run.CpuSeconds,
                    Exact ? "" : "   INCOMPLETE OR CHANGED");
        if (Exact && Ours.Seconds > 0)
            std::printf("window / %s: %.2f of the time, %.2f of the processor time (the window with an "
                        "empty queue, in this round)\n",
                        Name, Ours.Seconds / Run.Seconds, Ours.Cpu / Run.CpuSeconds);
        if (Run.Seconds < 0)
            std::fprintf(stderr, "%s: %s\n", Name, Run.Error.c_str());
        std::fflush(stdout);
        Result |= Exact ? 0 : 1;
    }

    bool AllArrived(const TSmallSet& Set, const std::string& Target) const
    {
        return CountSameFiles(Set.Source, Target, Set.Names) == static_cast<int>(Set.Names.size());
    }

    TFtpInfo Login() const
    {
        TFtpInfo Info;
        Info.Host = Server.host();
        Info.Port = std::to_string(Server.port());
        Info.User = Server.user();
        Info.Password = Server.password();
        Info.Passive = true;
        Info.ReplaceMode = rmOverwrite;
        return Info;
    }

    // A folder download as the window's download road makes it.
    TFtpInfo FolderDownload(const TSmallSet& Set, const std::string& Target) const
    {
        TFtpInfo Info = Login();
        Info.RemoteFile = Server.remotePath(Set.Folder) + "/";
        Info.RemoteDir = Server.remoteDir();
        Info.LocalFile = Target;
        Info.IsFolder = true;
        Info.FileDate = -1.0;
        return Info;
    }

    TFtpInfo Waiting(int Index) const
    {
        TFtpInfo Info = Login();
        Info.RemoteFile = Server.remotePath(Format("elsewhere/w%06d.bin", Index));
        Info.RemoteDir = Server.remoteDir();
        Info.LocalFile = Local.toStdString() + Format("/elsewhere/w%06d.bin", Index);
        Info.RemoteSize = 1000;
        Info.FileDate = 45000.5;
        return Info;
    }

    const kxtest::FtpTestServer& Server;
    QString Local;

public:
    std::unique_ptr<TfrmMain> Window;
};

} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir Root(QDir::tempPath() + "/kestrix-bench-XXXXXX");
    if (!Root.isValid())
        return 2;
    IsolateHome(Root.path());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const int BigQueue = argc > 3 ? std::atoi(argv[3]) : 200000;
    const int Rounds = argc > 4 ? std::atoi(argv[4]) : 2;
    std::vector<std::pair<int, int64_t>> Sizes = {{2000, 10240}, {10000, 1024}};
    if (argc > 2)
        Sizes = {{std::atoi(argv[1]), std::atoll(argv[2])}};

    auto Server = kxtest::StartTestServer(kxtest::FtpServerKind::Vsftpd);
    if (!Server->isRunning()) {
        std::fprintf(stderr, "vsftpd not available: %s%s\n", Server->skipReason().c_str(),
                     Server->error().c_str());
        return 2;
    }
    const QString Local = Root.path() + "/local";
    TBench Bench(*Server, Local);
    for (const auto& [Count, Size] : Sizes) {
        TSmallSet Set{Count, Size, Format("small%dx%lld", Count, static_cast<long long>(Size)), {}, {}};
        Set.Source = Server->localPath(Set.Folder);
        if (!MakeFiles(Set.Source, Count, Size)) {
            std::fprintf(stderr, "cannot make the files\n");
            return 1;
        }
        Set.Names = FileNames(Set.Source);
        Bench.Sets.push_back(std::move(Set));
    }
    if (!MakeFiles(Server->localPath("selected"), BigQueue, 0)) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    SetPromptService(std::make_shared<TScriptedPrompt>());
    SetModalRunner(std::make_shared<TScriptedModalRunner>());
    SetSoundPlayer(std::make_shared<TRecordingSoundPlayer>());
    if (!Bench.Open()) {
        std::fprintf(stderr, "the window did not log in within a minute\n");
        return 1;
    }
    std::printf("The main window offscreen, logged in to vsftpd on loopback, %d rounds, each step at most "
                "%d s\n",
                Rounds, StepMs / 1000);
    for (int Round = 1; Round <= Rounds; ++Round) {
        Bench.QueueAndClear(BigQueue);
        for (const TSmallSet& Set : Bench.Sets) {
            const TClientTime Ours = Bench.Download(Set, 0, Round);
            Bench.Download(Set, BigQueue / 4, Round);
            Bench.OtherClients(Set, Round, Ours);
        }
    }
    Bench.Close();
    SetSoundPlayer(nullptr);
    SetModalRunner(nullptr);
    SetPromptService(nullptr);
    return Bench.Result;
}

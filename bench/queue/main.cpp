// kx_bench_queue: the transfer queue against vsftpd on loopback, four at a
// time, as the main window starts a folder download (one folder walk whose
// files then join the queue).
//   1. Many small and a few large files, downloaded by the queue manager
//      twice in the same run: with a new connection for every item and with
//      the workers keeping theirs for the next item; wall times and ratio;
//      then by curl from the same server, four at a time over kept
//      connections, and the kept connections' time over curl's. Every
//      file's bytes are compared with the server's once the clock has
//      stopped (for ours as for curl's).
//   2. A folder walk of many (empty) files: how long until every file has
//      joined the queue, the longest time the GUI thread was held, and the
//      memory the process took; then how long clearing that queue takes.
//   kx_bench_queue [small count, default 2000] [large count, default 20]
//                  [walk folders, default 100] [files per walk folder, default 2000]
//                  [small size in bytes, default 10240]
// Every step waits at most 10 minutes and says so when it ran out.
#include "engine/KU_FtpQueue.h"
#include "engine/KU_Utilities.h"
#include "platform/Messages.h"
#include "rtl/SysUtils.h"
#include "support/CurlFetch.h"
#include "support/FtpTestServer.h"
#include "support/SameFiles.h"
#include "support/StallMeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

constexpr int Workers = 4;
// The longest any one step may take.
constexpr int WaitMs = 600 * 1000;

struct TSet
{
    const char* Name;
    int Count;
    int64_t Size;
};

bool WriteFile(const std::string& Path, int64_t Size, int Seed)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    std::vector<char> Block(std::min<int64_t>(Size, 1 << 20));
    for (std::size_t I = 0; I < Block.size(); ++I)
        Block[I] = static_cast<char>(((I + Seed) * 2654435761u) >> 13);
    for (int64_t Left = Size; Left > 0 && Out; Left -= static_cast<int64_t>(Block.size()))
        Out.write(Block.data(), static_cast<std::streamsize>(std::min<int64_t>(Left, Block.size())));
    Out.close();
    return static_cast<bool>(Out) && ::chmod(Path.c_str(), 0644) == 0;
}

bool MakeSet(const kxtest::FtpTestServer& Server, const TSet& Set)
{
    const std::string Dir = Server.localPath(Set.Name);
    if (!ForceDirectories(Dir))
        return false;
    for (int I = 0; I < Set.Count; ++I)
        if (!WriteFile(Dir + Format("/f%05d.bin", I), Set.Size, I))
            return false;
    return true;
}

// True when Dir holds the set's files with the server's bytes.
bool Complete(const kxtest::FtpTestServer& Server, const std::string& Dir, const TSet& Set)
{
    const std::string Source = Server.localPath(Set.Name);
    return CountSameFiles(Source, Dir, FileNames(Source)) == Set.Count;
}

double Seconds(const std::function<bool()>& Work)
{
    const auto Begin = std::chrono::steady_clock::now();
    if (!Work())
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
}

// A folder download as the main window's road makes it.
TFtpInfo FolderDownload(const kxtest::FtpTestServer& Server, const std::string& Name,
                        const std::string& Target)
{
    TFtpInfo Info;
    Info.Host = Server.host();
    Info.Port = std::to_string(Server.port());
    Info.User = Server.user();
    Info.Password = Server.password();
    Info.Passive = true;
    Info.RemoteFile = Server.remotePath(Name) + "/";
    Info.RemoteDir = Server.remoteDir();
    Info.LocalFile = Target;
    Info.IsFolder = true;
    Info.ReplaceMode = rmOverwrite;
    Info.FileDate = -1.0;
    return Info;
}

// The set downloaded by a queue manager: its wall time, -1 when the download
// failed, ran out of time or a file's bytes differ from the server's. The
// bytes are compared once the clock has stopped, as they are for curl.
double OurSeconds(const kxtest::FtpTestServer& Server, const TSet& Set, const std::string& Target, bool Keep)
{
    if (!ForceDirectories(Target))
        return -1.0;
    TThreadManager M;
    M.MaxThread = Workers;
    M.KeepConnections = Keep;
    bool Done = false;
    int Failures = 0;
    M.OnQueueDone = [&](TObject*, uint8_t) { Done = true; };
    M.OnErrorMessage = [&](TObject*, const std::string& Text) {
        if (++Failures <= 5)
            std::fprintf(stderr, "%s\n", Text.c_str());
    };
    const double Took = Seconds([&] {
        M.DownloadFile({}, FolderDownload(Server, Set.Name, Target));
        return WaitUntil([&] { return Done; }, WaitMs);
    });
    if (Took < 0)
        std::fprintf(stderr, "%s: the queue did not end within %d s\n", Set.Name, WaitMs / 1000);
    return Took >= 0 && Failures == 0 && Complete(Server, Target + "/" + Set.Name, Set) ? Took : -1.0;
}

// The set by curl, four at a time over kept connections: its wall time, -1
// when it failed.
double CurlSeconds(const kxtest::FtpTestServer& Server, const TSet& Set, const std::string& Target)
{
    ForceDirectories(Target);
    const TToolRun C = CurlDownload(FtpFolderUrl(Server.host(), Server.port(), Server.remotePath(Set.Name)),
                                    Server.user() + ":" + Server.password(),
                                    FileNames(Server.localPath(Set.Name)), Target, Workers, WaitMs);
    const bool Exact = C.Seconds >= 0 && Complete(Server, Target, Set);
    if (!Exact)
        std::fprintf(stderr, "curl: %s\n", C.Error.c_str());
    return Exact ? C.Seconds : -1;
}

// Each set downloaded twice in the same run: with a connection per item, as
// the queue worked before it kept them, and with kept connections.
int CompareKeptConnections(const kxtest::FtpTestServer& Server, const std::vector<TSet>& Sets,
                           const QTemporaryDir& Temp)
{
    std::printf("Folder downloads from vsftpd on loopback, %d at a time\n", Workers);
    int Result = 0;
    for (const TSet& Set : Sets) {
        if (Set.Count == 0)
            continue;
        const std::string Base = Temp.path().toStdString() + "/" + Set.Name;
        double Times[2] = {};
        for (const bool Keep : {false, true}) {
            const std::string Target = Base + (Keep ? "-kept" : "-new");
            Times[Keep] = OurSeconds(Server, Set, Target, Keep);
        }
        const double Curl = CurlSeconds(Server, Set, Base + "-curl");
        if (Times[0] < 0 || Times[1] < 0 || Curl < 0) {
            std::fprintf(stderr, "%s: a download failed or is incomplete\n", Set.Name);
            Result = 1;
            continue;
        }
        std::printf("%-6s %5d x %-7s a connection per item %8.2f s   kept connections %8.2f s   "
                    "%.1f files/s kept, %.2f x faster\n",
                    Set.Name, Set.Count, FormatFileSize(-1, Set.Size).c_str(), Times[0], Times[1],
                    Set.Count / Times[1], Times[0] / Times[1]);
        std::printf("%-6s curl %8.2f s   kept connections / curl %.2f\n", Set.Name, Curl, Times[1] / Curl);
        std::fflush(stdout);
    }
    return Result;
}

long PeakRssMb()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024;
}

bool MakeWalkTree(const kxtest::FtpTestServer& Server, int Folders, int PerFolder)
{
    for (int F = 0; F < Folders; ++F) {
        const std::string Dir = Server.localPath(Format("walk/d%04d", F));
        if (!ForceDirectories(Dir))
            return false;
        for (int I = 0; I < PerFolder; ++I)
            if (!std::ofstream(Dir + Format("/f%06d", I)))
                return false;
    }
    return true;
}

int QueueAWalk(const kxtest::FtpTestServer& Server, int Folders, int PerFolder, const QTemporaryDir& Temp)
{
    const int Files = Folders * PerFolder;
    std::printf("A folder download of %d files in %d folders, %d at a time\n", Files, Folders, Workers);
    std::fflush(stdout);
    const long RssBefore = PeakRssMb();
    auto M = std::make_unique<TThreadManager>();
    M->MaxThread = Workers;
    bool Walked = false;
    M->OnMessage = [&](TObject*, const std::string& Text) {
        Walked = Walked || Text.rfind("Finished exploring", 0) == 0;
    };
    const std::string Target = Temp.path().toStdString() + "/walk";
    TStallMeter Walking;
    const double Queued = Seconds([&] {
        M->DownloadFile({}, FolderDownload(Server, "walk", Target));
        return WaitUntil([&] { return Walked; }, WaitMs);
    });
    const int Taken = M->Queue().Count() + static_cast<int>(M->DownloadedList().size());
    const int64_t WalkStall = Walking.Longest();
    const int64_t WalkStallCpu = Walking.LongestCpu();
    const long RssPeak = PeakRssMb();
    TStallMeter Clearing;
    const double Cleared = Seconds([&] {
        M->Clear();
        return WaitUntil([&] { return M->LiveWorkers() == 0; }, WaitMs);
    });
    WaitUntil([] { return false; }, 50); // a last tick of the meter
    std::printf("walk   %d files in the queue after %.2f s (goal: seconds), longest GUI stall %lld ms "
                "(%lld ms computing; goal 100), peak memory %ld MB (%ld MB before)\n",
                Taken, Queued, static_cast<long long>(WalkStall), static_cast<long long>(WalkStallCpu),
                RssPeak, RssBefore);
    std::printf("clear  %.2f s, longest GUI stall %lld ms (%lld ms computing)\n", Cleared,
                static_cast<long long>(Clearing.Longest()), static_cast<long long>(Clearing.LongestCpu()));
    if (Queued < 0 || Cleared < 0)
        std::fprintf(stderr, "the walk or the clear did not end within %d s\n", WaitMs / 1000);
    std::fflush(stdout);
    return Queued >= 0 && Cleared >= 0 && Taken == Files ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int SmallCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int LargeCount = argc > 2 ? std::atoi(argv[2]) : 20;
    const int WalkFolders = argc > 3 ? std::atoi(argv[3]) : 100;
    const int WalkPerFolder = argc > 4 ? std::atoi(argv[4]) : 2000;
    const int64_t SmallSize = argc > 5 ? std::atoll(argv[5]) : 10 * 1024;
    const std::vector<TSet> Sets = {{"small", SmallCount, SmallSize},
                                    {"large", LargeCount, 50 * 1024 * 1024}};

    auto Server = kxtest::StartTestServer(kxtest::FtpServerKind::Vsftpd);
    if (!Server->isRunning()) {
        std::fprintf(stderr, "vsftpd not available: %s%s\n", Server->skipReason().c_str(),
                     Server->error().c_str());
        return 2;
    }
    QTemporaryDir Temp;
    for (const TSet& Set : Sets)
        if (!MakeSet(*Server, Set)) {
            std::fprintf(stderr, "cannot make the %s files\n", Set.Name);
            return 1;
        }
    if (!MakeWalkTree(*Server, WalkFolders, WalkPerFolder)) {
        std::fprintf(stderr, "cannot make the walk's files\n");
        return 1;
    }
    int Result = CompareKeptConnections(*Server, Sets, Temp);
    Result |= QueueAWalk(*Server, WalkFolders, WalkPerFolder, Temp);
    return Result;
}

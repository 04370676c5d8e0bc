// kx_bench_queue: a queue of many small files and one of a few large files,
// each downloaded as a folder from vsftpd on loopback with four at a time, by
// the queue manager (a folder walk and its downloads, as the main window
// starts them) and by lftp ("mirror -P 4") in the same run; prints both wall
// times and their ratio.
//   kx_bench_queue [small count, default 2000] [large count, default 20]
#include "engine/KU_FtpQueue.h"
#include "engine/KU_Utilities.h"
#include "platform/Messages.h"
#include "rtl/SysUtils.h"
#include "support/FtpTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int Workers = 4;
constexpr int64_t WaitMs = 3600 * 1000;

struct TSet
{
    const char* Name;
    int Count;
    int64_t Size;
    double Goal; // the most ours / lftp may be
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

// True when Dir holds the set's files with their sizes.
bool Complete(const std::string& Dir, const TSet& Set)
{
    int Found = 0;
    for (QDirIterator It(QString::fromStdString(Dir), QDir::Files); It.hasNext();) {
        It.next();
        if (It.fileInfo().size() != Set.Size)
            return false;
        ++Found;
    }
    return Found == Set.Count;
}

double Seconds(const std::function<bool()>& Work)
{
    const auto Begin = std::chrono::steady_clock::now();
    if (!Work())
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
}

bool OurDownload(const kxtest::FtpTestServer& Server, const TSet& Set, const std::string& Target)
{
    TThreadManager M;
    M.MaxThread = Workers;
    bool Done = false;
    int Failures = 0;
    M.OnQueueDone = [&](TObject*, uint8_t) { Done = true; };
    M.OnErrorMessage = [&](TObject*, const std::string& Text) {
        if (++Failures <= 5)
            std::fprintf(stderr, "ours: %s\n", Text.c_str());
    };
    TFtpInfo Info;
    Info.Host = Server.host();
    Info.Port = std::to_string(Server.port());
    Info.User = Server.user();
    Info.Password = Server.password();
    Info.Passive = true;
    Info.RemoteFile = Server.remotePath(Set.Name) + "/";
    Info.RemoteDir = Server.remoteDir();
    Info.LocalFile = Target;
    Info.IsFolder = true;
    Info.ReplaceMode = rmOverwrite;
    Info.FileDate = -1.0;
    M.DownloadFile({}, Info);
    return WaitUntil([&] { return Done; }, WaitMs) && Failures == 0 && Complete(Target + "/" + Set.Name, Set);
}

bool LftpDownload(const kxtest::FtpTestServer& Server, const TSet& Set, const std::string& Target)
{
    const std::string Local = Target + "/" + Set.Name;
    const std::string Script = "set net:max-retries 1; mirror -P " + std::to_string(Workers) + " " +
                               Server.remotePath(Set.Name) + " " + Local + "; quit";
    QProcess Lftp;
    Lftp.start("lftp", {"-u", QString::fromStdString(Server.user() + "," + Server.password()), "-p",
                        QString::number(Server.port()), "-e", QString::fromStdString(Script),
                        QString::fromStdString(Server.host())});
    if (!Lftp.waitForFinished(static_cast<int>(WaitMs)) || Lftp.exitCode() != 0) {
        std::fprintf(stderr, "lftp failed: %s\n", Lftp.readAllStandardError().constData());
        return false;
    }
    return Complete(Local, Set);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int SmallCount = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int LargeCount = argc > 2 ? std::atoi(argv[2]) : 20;
    const TSet Sets[] = {{"small", SmallCount, 10 * 1024, 1.5}, {"large", LargeCount, 50 * 1024 * 1024, 1.0}};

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
    std::printf("Queue downloads from vsftpd on loopback, %d at a time\n", Workers);
    int Result = 0;
    for (const TSet& Set : Sets) {
        const std::string Base = Temp.path().toStdString() + "/" + Set.Name;
        const double Ours = Seconds(
            [&] { return ForceDirectories(Base + "-ours") && OurDownload(*Server, Set, Base + "-ours"); });
        const double Lftp = Seconds(
            [&] { return ForceDirectories(Base + "-lftp") && LftpDownload(*Server, Set, Base + "-lftp"); });
        if (Ours < 0 || Lftp < 0) {
            std::fprintf(stderr, "%s: a download failed or is incomplete\n", Set.Name);
            Result = 1;
            continue;
        }
        const double Ratio = Ours / Lftp;
        std::printf("%-6s %5d x %-7s ours %8.2f s   lftp %8.2f s   ratio %.2f (goal %.2f)%s\n", Set.Name,
                    Set.Count, FormatFileSize(-1, Set.Size).c_str(), Ours, Lftp, Ratio, Set.Goal,
                    Ratio <= Set.Goal ? "" : "  MISSED");
        std::fflush(stdout);
    }
    return Result;
}

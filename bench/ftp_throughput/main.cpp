// Transfer throughput of the blocking FTP client against vsftpd on loopback,
// with curl on the same files in the same run, alternating, both directions.
//   kx_bench_ftp_throughput [size in MiB, default 1024] [rounds, default 2]
#include "protocol/uFtpClient.h"
#include "support/FtpTestServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool WriteFile(const std::string& Path, int64_t Size)
{
    std::ofstream Out(Path, std::ios::binary | std::ios::trunc);
    std::vector<char> Block(1 << 20);
    for (std::size_t I = 0; I < Block.size(); ++I)
        Block[I] = static_cast<char>((I * 2654435761u) >> 13);
    for (int64_t Left = Size; Left > 0 && Out; Left -= static_cast<int64_t>(Block.size()))
        Out.write(Block.data(), static_cast<std::streamsize>(std::min<int64_t>(Left, Block.size())));
    return static_cast<bool>(Out);
}

// Seconds taken by Work, which writes the file Target, or a negative number
// when it failed. Each run starts alike: Target is new (the file system
// flushes a file that was overwritten when it is closed, so a client that
// replaces the other's file would pay for writing it to disk) and nothing is
// left to write back from the run before.
double Timed(const std::string& Target, const std::function<bool()>& Work)
{
    std::remove(Target.c_str());
    ::sync();
    const auto Begin = std::chrono::steady_clock::now();
    if (!Work())
        return -1.0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
}

class Bench
{
public:
    Bench(kxtest::FtpTestServer& AServer, std::string ALocalDir)
        : Server(AServer), LocalDir(std::move(ALocalDir))
    {
    }

    bool ours(bool Upload, const std::string& Remote, const std::string& Local)
    {
        TFtpConn Ftp;
        Ftp.HostName = Server.host();
        Ftp.Port = std::to_string(Server.port());
        Ftp.UserName = Server.user();
        Ftp.Password = Server.password();
        Ftp.Timeout = 60;
        Ftp.MultiThreaded = true;
        Ftp.SetPassive(true);
        Ftp.HostDirName = Server.remoteDir();
        if (!Ftp.Connect() || !Ftp.Cwd() || !Ftp.TypeSetBinary())
            return report(Ftp);
        Ftp.HostFileName = Remote;
        Ftp.SetLocalFileName(Local);
        const bool Ok = Upload ? Ftp.Transmit() : Ftp.Receive();
        if (!Ok)
            return report(Ftp);
        Ftp.Quit();
        return true;
    }

    bool curl(bool Upload, const std::string& Remote, const std::string& Local)
    {
        const std::string Url = "ftp://" + Server.host() + ":" + std::to_string(Server.port()) +
                                Server.remoteDir() + "/" + Remote;
        QStringList Args{"-s", "-S", "--ftp-pasv", "--user",
                         QString::fromStdString(Server.user() + ":" + Server.password())};
        if (Upload)
            Args << "-T" << QString::fromStdString(Local);
        else
            Args << "-o" << QString::fromStdString(Local);
        Args << QString::fromStdString(Url);
        QProcess Curl;
        Curl.start("curl", Args);
        if (!Curl.waitForFinished(-1) || Curl.exitCode() != 0) {
            std::fprintf(stderr, "curl failed: %s\n", Curl.readAllStandardError().constData());
            return false;
        }
        return true;
    }

    kxtest::FtpTestServer& Server;
    std::string LocalDir;

private:
    static bool report(TFtpConn& Ftp)
    {
        std::fprintf(stderr, "our client failed: %s\n", Ftp.ErrorMessage.c_str());
        return false;
    }
};

void Print(const char* What, int64_t Size, double Ours, double Curl)
{
    const double Mb = Size / (1024.0 * 1024.0);
    if (Ours <= 0 || Curl <= 0) {
        std::printf("%-9s failed\n", What);
        return;
    }
    std::printf("%-9s ours %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", What, Mb / Ours, Mb / Curl,
                Curl / Ours);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int64_t Size = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024 * 1024;
    const int Rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    auto Server = kxtest::StartTestServer(kxtest::FtpServerKind::Vsftpd);
    if (!Server->isRunning()) {
        std::fprintf(stderr, "vsftpd not available: %s%s\n", Server->skipReason().c_str(),
                     Server->error().c_str());
        return 1;
    }
    QTemporaryDir Temp;
    Bench B(*Server, Temp.path().toStdString());
    const std::string Source = B.LocalDir + "/source.bin";
    if (!WriteFile(Source, Size) || Server->localDir().empty() ||
        !WriteFile(Server->localDir() + "/down.bin", Size)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    std::printf("%lld MiB over loopback against vsftpd, %d rounds\n", static_cast<long long>(Size >> 20),
                Rounds);
    for (int Round = 1; Round <= Rounds; ++Round) {
        const std::string Sink = B.LocalDir + "/sink.bin";
        const std::string Uploaded = Server->localDir() + "/up.bin";
        const double OurDown = Timed(Sink, [&] { return B.ours(false, "down.bin", Sink); });
        const double CurlDown = Timed(Sink, [&] { return B.curl(false, "down.bin", Sink); });
        const double OurUp = Timed(Uploaded, [&] { return B.ours(true, "up.bin", Source); });
        const double CurlUp = Timed(Uploaded, [&] { return B.curl(true, "up.bin", Source); });
        std::printf("round %d\n", Round);
        Print("download", Size, OurDown, CurlDown);
        Print("upload", Size, OurUp, CurlUp);
        std::fflush(stdout);
    }
    return 0;
}

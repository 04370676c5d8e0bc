// Transfer throughput of the blocking FTP client against vsftpd on loopback,
// with curl on the same files in the same run, both directions. Each round
// times both clients on each direction, taking turns at going first; the end
// prints, per direction, the median speeds and the median and range of the
// ratio (curl's time over ours: above 1 means we were faster).
//   kx_bench_ftp_throughput [size in MiB, default 1024] [rounds, default 8]
#include "protocol/uFtpClient.h"
#include "support/FtpTestServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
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

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    const std::size_t N = Values.size();
    return N % 2 ? Values[N / 2] : (Values[N / 2 - 1] + Values[N / 2]) / 2;
}

class Bench
{
public:
    Bench(kxtest::FtpTestServer& AServer, const std::string& LocalDir)
        : Server(AServer), Source(LocalDir + "/source.bin"), Sink(LocalDir + "/sink.bin"),
          Uploaded(AServer.localDir() + "/up.bin")
    {
    }

    bool prepare(int64_t Size)
    {
        return WriteFile(Source, Size) && WriteFile(Server.localDir() + "/down.bin", Size);
    }

    // Seconds one client took for one transfer; negative when it failed.
    double time(bool WithCurl, bool Upload)
    {
        const std::string Remote = Upload ? "up.bin" : "down.bin";
        const std::string& Local = Upload ? Source : Sink;
        return Timed(Upload ? Uploaded : Sink,
                     [&] { return WithCurl ? curl(Upload, Remote, Local) : ours(Upload, Remote, Local); });
    }

private:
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

    static bool report(TFtpConn& Ftp)
    {
        std::fprintf(stderr, "our client failed: %s\n", Ftp.ErrorMessage.c_str());
        return false;
    }

    kxtest::FtpTestServer& Server;
    const std::string Source, Sink, Uploaded;
};

// The seconds each client took in one direction, round by round.
struct Direction
{
    const char* Name;
    bool Upload;
    std::vector<double> Ours, Curl;

    bool measure(Bench& B, int Round, int64_t Size)
    {
        // Whoever goes second finds the machine warmed up and the other's
        // file in the page cache: the clients take turns at going first.
        const bool OursFirst = Round % 2 == 1;
        const double First = B.time(!OursFirst, Upload);
        const double Second = B.time(OursFirst, Upload);
        const double OurTime = OursFirst ? First : Second;
        const double CurlTime = OursFirst ? Second : First;
        if (OurTime <= 0 || CurlTime <= 0) {
            std::fprintf(stderr, "round %d %s failed\n", Round, Name);
            return false;
        }
        Ours.push_back(OurTime);
        Curl.push_back(CurlTime);
        const double Mb = Size / (1024.0 * 1024.0);
        std::printf("round %d %-9s ours %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", Round, Name,
                    Mb / OurTime, Mb / CurlTime, CurlTime / OurTime);
        return true;
    }

    void summary(int64_t Size) const
    {
        const double Mb = Size / (1024.0 * 1024.0);
        std::vector<double> Ratios, OurSpeeds, CurlSpeeds;
        for (std::size_t I = 0; I < Ours.size(); ++I) {
            Ratios.push_back(Curl[I] / Ours[I]);
            OurSpeeds.push_back(Mb / Ours[I]);
            CurlSpeeds.push_back(Mb / Curl[I]);
        }
        std::printf(
            "%-9s median ours %8.1f MB/s   curl %8.1f MB/s   ratio %.2f (range %.2f-%.2f, %zu rounds)\n",
            Name, Median(OurSpeeds), Median(CurlSpeeds), Median(Ratios),
            *std::min_element(Ratios.begin(), Ratios.end()), *std::max_element(Ratios.begin(), Ratios.end()),
            Ratios.size());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int64_t Size = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024 * 1024;
    const int Rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 8);
    auto Server = kxtest::StartTestServer(kxtest::FtpServerKind::Vsftpd);
    if (!Server->isRunning()) {
        std::fprintf(stderr, "vsftpd not available: %s%s\n", Server->skipReason().c_str(),
                     Server->error().c_str());
        return 1;
    }
    QTemporaryDir Temp;
    Bench B(*Server, Temp.path().toStdString());
    if (!B.prepare(Size)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    std::printf("%lld MiB over loopback against vsftpd, %d rounds\n", static_cast<long long>(Size >> 20),
                Rounds);
    Direction Down{"download", false, {}, {}}, Up{"upload", true, {}, {}};
    for (int Round = 1; Round <= Rounds; ++Round) {
        if (!Down.measure(B, Round, Size) || !Up.measure(B, Round, Size))
            return 1;
        std::fflush(stdout);
    }
    Down.summary(Size);
    Up.summary(Size);
    return 0;
}

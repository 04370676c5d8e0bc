// Transfer throughput of the blocking FTP client against vsftpd on loopback,
// with curl on the same files in the same run, both directions. Each round
// times both clients on each direction, taking turns at going first; the end
// prints, per direction, the median speeds and the median and range of the
// ratio (curl's time over ours: above 1 means we were faster).
//   kx_bench_ftp_throughput [size in MiB, default 1024] [rounds, default 8]
//                           [upload|download, default both]
// One direction alone is for profiling (perf record -p after the first line).
#include "protocol/uFtpClient.h"
#include "support/FtpTestServer.h"
#include "support/ToolRun.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The longest one curl transfer may take.
constexpr int CurlWaitMs = 600'000;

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

// Processor seconds (user and system) used so far by this process or, with
// Children, by the child processes it has waited for (curl).
double CpuSeconds(bool Children)
{
    rusage Usage{};
    getrusage(Children ? RUSAGE_CHILDREN : RUSAGE_SELF, &Usage);
    const auto Seconds = [](const timeval& T) { return T.tv_sec + T.tv_usec / 1e6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// One timed transfer: wall-clock and processor seconds; negative when it failed.
struct TRun
{
    double Seconds = -1.0;
    double Cpu = 0.0;
};

// Times Work, which writes the file Target. Each run starts alike: Target is
// new (the file system flushes a file that was overwritten when it is
// closed, so a client that replaces the other's file would pay for writing
// it to disk) and nothing is left to write back from the run before.
TRun Timed(const std::string& Target, bool ChildProcess, const std::function<bool()>& Work)
{
    std::remove(Target.c_str());
    ::sync();
    const double CpuBefore = CpuSeconds(ChildProcess);
    const auto Begin = std::chrono::steady_clock::now();
    if (!Work())
        return {};
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count(),
            CpuSeconds(ChildProcess) - CpuBefore};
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

    bool prepare(int64_t Size, bool Upload, bool Download)
    {
        return (!Upload || WriteFile(Source, Size)) &&
               (!Download || WriteFile(Server.localDir() + "/down.bin", Size));
    }

    TRun time(bool WithCurl, bool Upload)
    {
        const std::string Remote = Upload ? "up.bin" : "down.bin";
        const std::string& Local = Upload ? Source : Sink;
        return Timed(Upload ? Uploaded : Sink, WithCurl,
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
        const TToolRun Run = RunTool("curl", Args, CurlWaitMs);
        if (Run.Seconds < 0)
            std::fprintf(stderr, "curl failed: %s\n", Run.Error.c_str());
        return Run.Seconds >= 0;
    }

    static bool report(TFtpConn& Ftp)
    {
        std::fprintf(stderr, "our client failed: %s\n", Ftp.ErrorMessage.c_str());
        return false;
    }

    kxtest::FtpTestServer& Server;
    const std::string Source, Sink, Uploaded;
};

// What each client took in one direction, round by round.
struct Direction
{
    const char* Name;
    bool Upload;
    std::vector<TRun> Ours, Curl;

    bool measure(Bench& B, int Round, int64_t Size)
    {
        // Whoever goes second finds the machine warmed up and the other's
        // file in the page cache: the clients take turns at going first.
        const bool OursFirst = Round % 2 == 1;
        const TRun First = B.time(!OursFirst, Upload);
        const TRun Second = B.time(OursFirst, Upload);
        const TRun Our = OursFirst ? First : Second;
        const TRun Theirs = OursFirst ? Second : First;
        if (Our.Seconds <= 0 || Theirs.Seconds <= 0) {
            std::fprintf(stderr, "round %d %s failed\n", Round, Name);
            return false;
        }
        Ours.push_back(Our);
        Curl.push_back(Theirs);
        const double Mb = Size / (1024.0 * 1024.0);
        std::printf("round %d %-9s ours %8.1f MB/s   curl %8.1f MB/s   ratio %.2f\n", Round, Name,
                    Mb / Our.Seconds, Mb / Theirs.Seconds, Theirs.Seconds / Our.Seconds);
        return true;
    }

    // Medians of the speeds, of the ratio (with its range) and of the
    // processor time each client spent per GiB.
    void summary(int64_t Size) const
    {
        const double Mb = Size / (1024.0 * 1024.0);
        std::vector<double> Ratios, OurSpeeds, CurlSpeeds, OurCpu, CurlCpu;
        for (std::size_t I = 0; I < Ours.size(); ++I) {
            Ratios.push_back(Curl[I].Seconds / Ours[I].Seconds);
            OurSpeeds.push_back(Mb / Ours[I].Seconds);
            CurlSpeeds.push_back(Mb / Curl[I].Seconds);
            OurCpu.push_back(Ours[I].Cpu * 1024 / Mb);
            CurlCpu.push_back(Curl[I].Cpu * 1024 / Mb);
        }
        std::printf(
            "%-9s median ours %8.1f MB/s   curl %8.1f MB/s   ratio %.2f (range %.2f-%.2f, %zu rounds)\n",
            Name, Median(OurSpeeds), Median(CurlSpeeds), Median(Ratios),
            *std::min_element(Ratios.begin(), Ratios.end()), *std::max_element(Ratios.begin(), Ratios.end()),
            Ratios.size());
        std::printf("%-9s processor time per GiB: ours %.2f s, curl %.2f s (medians)\n", Name, Median(OurCpu),
                    Median(CurlCpu));
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int64_t Size = (argc > 1 ? std::atoll(argv[1]) : 1024) * 1024 * 1024;
    const int Rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 8);
    const std::string Only = argc > 3 ? argv[3] : "";
    const bool Upload = Only != "download", Download = Only != "upload";
    auto Server = kxtest::StartTestServer(kxtest::FtpServerKind::Vsftpd);
    if (!Server->isRunning()) {
        std::fprintf(stderr, "vsftpd not available: %s%s\n", Server->skipReason().c_str(),
                     Server->error().c_str());
        return 1;
    }
    QTemporaryDir Temp;
    Bench B(*Server, Temp.path().toStdString());
    if (!B.prepare(Size, Upload, Download)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    std::printf("%lld MiB over loopback against vsftpd, %d rounds\n", static_cast<long long>(Size >> 20),
                Rounds);
    std::fflush(stdout);
    Direction Down{"download", false, {}, {}}, Up{"upload", true, {}, {}};
    for (int Round = 1; Round <= Rounds; ++Round) {
        if ((Download && !Down.measure(B, Round, Size)) || (Upload && !Up.measure(B, Round, Size)))
            return 1;
        std::fflush(stdout);
    }
    if (Download)
        Down.summary(Size);
    if (Upload)
        Up.summary(Size);
    return 0;
}

/*
 * Downloads files over FTP with plain blocking sockets, one thread to each control connection.
 * MinimalDownload starts the threads and joins them; each runs Work, which logs in once and then
 * takes file indexes from a shared counter until none are left. For each file it asks for a
 * passive port, connects to it, sends RETR, stores the data and reads the closing reply. Failures
 * travel as exceptions up to Work, which records them in the shared state with its thread's
 * processor time.
 */
#include "support/MinimalFetch.h"
#include "support/ProcStatus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// A connected TCP socket whose every receive and send gives up after WaitMs.
int Connect(const std::string& Host, int Port, int WaitMs)
{
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(static_cast<uint16_t>(Port));
    if (inet_pton(AF_INET, Host.c_str(), &To.sin_addr) != 1)
        throw std::runtime_error("not an IPv4 address: " + Host);
    const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Fd < 0)
        throw std::runtime_error("socket failed");
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 us. The limits are set
    // before connect, which on Linux obeys the send limit too.
    const timeval Limit{WaitMs / 1000, (WaitMs % 1000) * 1000};
    const int On = 1;
    setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
    setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Limit, sizeof Limit);
    // Sends the short commands at once rather than holding them back to fill a packet.
    setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &On, sizeof On);
    if (connect(Fd, reinterpret_cast<const sockaddr*>(&To), sizeof To) != 0) {
        close(Fd);
        throw std::runtime_error("cannot connect to " + Host + ":" + std::to_string(Port));
    }
    return Fd;
}

// One control connection: a command, then its final reply.
class TControl
{
public:
    TControl(const std::string& Host, int Port, int WaitMs) : FFd(Connect(Host, Port, WaitMs)) {}
    ~TControl() { close(FFd); }
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    // The last line of the next reply; a multi-line reply ends with its code and a space.
    std::string Reply()
    {
        // Receives only when the buffer holds no whole line. What arrives beyond the line stays in
        // FBuffer for the next call, as when "150" and "226" come in one piece.
        for (;;) {
            const std::size_t End = FBuffer.find("\r\n");
            if (End == std::string::npos) {
                char Chunk[4096];
                const ssize_t Got = recv(FFd, Chunk, sizeof Chunk, 0);
                if (Got <= 0)
                    throw std::runtime_error("the control connection ended or stalled");
                FBuffer.append(Chunk, static_cast<std::size_t>(Got));
                continue;
            }
            const std::string Line = FBuffer.substr(0, End);
            FBuffer.erase(0, End + 2);
            // A reply opened by "230-Welcome" sets FCode to "230", and then only a line starting
            // with "230 " ends it; lines between are dropped, even one like "220 text". Clearing
            // FCode readies it for the next reply.
            if (Line.size() >= 4 && Line[3] == ' ' && (FCode.empty() || Line.compare(0, 3, FCode) == 0)) {
                FCode.clear();
                return Line;
            }
            if (FCode.empty() && Line.size() >= 4 && Line[3] == '-')
                FCode = Line.substr(0, 3);
        }
    }
    std::string Command(const std::string& Text, char Expected)
    {
        const std::string Line = Text + "\r\n";
        // MSG_NOSIGNAL turns a connection closed by the server into an error here instead of a
        // SIGPIPE that would end the process.
        if (send(FFd, Line.data(), Line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(Line.size()))
            throw std::runtime_error("cannot send " + Text);
        return Expect(Text, Expected);
    }
    std::string Expect(const std::string& Text, char Expected)
    {
        const std::string Answer = Reply();
        // A 3 passes where a 2 is expected, because USER is normally answered with 331, or with
        // 230 when no password is needed.
        if (Answer.empty() || (Answer[0] != Expected && !(Expected == '2' && Answer[0] == '3')))
            throw std::runtime_error(Text + ": " + Answer);
        return Answer;
    }

private:
    int FFd;
    std::string FBuffer;
    std::string FCode; // of a multi-line reply being read
};

int PasvPort(const std::string& Reply)
{
    int N[6];
    const std::size_t Open = Reply.find('(');
    if (Open == std::string::npos ||
        std::sscanf(Reply.c_str() + Open + 1, "%d,%d,%d,%d,%d,%d", &N[0], &N[1], &N[2], &N[3], &N[4], &N[5]) != 6)
        throw std::runtime_error("no address in " + Reply);
    // The port comes as two bytes, high one first: "(127,0,0,1,195,80)" gives 195 * 256 + 80 =
    // 50000. The four address numbers are parsed but not used, as Work connects to Host again.
    return N[4] * 256 + N[5];
}

void Receive(int Data, const std::string& Path)
{
    const int Out = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Out < 0)
        throw std::runtime_error("cannot write " + Path);
    char Block[65536];
    ssize_t Got = 0;
    while ((Got = recv(Data, Block, sizeof Block, 0)) > 0)
        if (write(Out, Block, static_cast<std::size_t>(Got)) != Got)
            break;
    close(Out);
    // Got is 0 only when the server closed the data connection after its last byte. It is negative
    // after an error or timeout, and still positive when a short write left the loop, so both end
    // up here.
    if (Got != 0)
        throw std::runtime_error("the data of " + Path + " did not all arrive");
}

// Shared by all the threads of one download. Next is atomic and needs no lock; Lock guards Error
// and CpuSeconds while threads run, and MinimalDownload reads those two after the joins.
struct TShared
{
    std::atomic<std::size_t> Next{0};
    std::mutex Lock;
    std::string Error;
    double CpuSeconds = 0;
};

void Work(const std::string& Host, int Port, const std::string& User, const std::string& Password,
          const std::string& Folder, const std::vector<std::string>& Names, const std::string& Target,
          int WaitMs, TShared& Shared)
{
    std::string Error;
    try {
        TControl Control(Host, Port, WaitMs);
        Control.Expect("greeting", '2');
        Control.Command("USER " + User, '2');
        Control.Command("PASS " + Password, '2');
        Control.Command("TYPE I", '2');
        // The increment hands each index to one thread only. A thread that fails leaves the loop
        // and its file is not tried again, while the others carry on.
        for (std::size_t I = Shared.Next++; I < Names.size(); I = Shared.Next++) {
            // The data connection is made before RETR, since in passive mode the server waits for
            // the client to connect.
            const int Data = Connect(Host, PasvPort(Control.Command("PASV", '2')), WaitMs);
            try {
                Control.Command("RETR " + Folder + "/" + Names[I], '1');
                Receive(Data, Target + "/" + Names[I]);
            } catch (...) {
                // Data is a bare descriptor with no owner, so it has to be closed on the way out
                // of a failure as well.
                close(Data);
                throw;
            }
            close(Data);
            // The reply that ends the transfer must be read before the next command, or it would
            // be taken for the answer to the next PASV.
            Control.Expect("RETR " + Names[I], '2');
        }
        Control.Command("QUIT", '2');
    } catch (const std::exception& E) {
        Error = E.what();
    }
    std::lock_guard<std::mutex> Guard(Shared.Lock);
    // This clock counts the calling thread alone, so each thread must add its own time before it
    // ends. Failed threads add theirs too.
    Shared.CpuSeconds += CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    // Keeps the first error reported; later ones are dropped.
    if (Shared.Error.empty())
        Shared.Error = Error;
}

} // namespace

TToolRun MinimalDownload(const std::string& Host, int Port, const std::string& User,
                         const std::string& Password, const std::string& Folder,
                         const std::vector<std::string>& Names, const std::string& Target, int Parallel,
                         int WaitMs)
{
    TShared Shared;
    const auto Start = TClock::now();
    std::vector<std::thread> Threads;
    // The threads use this function's locals and parameters by reference, which holds because all
    // are joined before it returns.
    for (int I = 0; I < Parallel; ++I)
        Threads.emplace_back([&] { Work(Host, Port, User, Password, Folder, Names, Target, WaitMs, Shared); });
    for (std::thread& Thread : Threads)
        Thread.join();
    TToolRun Run;
    Run.Command = "in this process: " + std::to_string(Parallel) +
                  " threads, each logged in once (TYPE I), then PASV and RETR per file, blocking sockets";
    Run.CpuSeconds = Shared.CpuSeconds;
    Run.Error = Shared.Error;
    // After an error in any thread Seconds keeps its -1, which marks the run as failed.
    if (Run.Error.empty())
        Run.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
    return Run;
}

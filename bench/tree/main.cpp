// kx_bench_tree: the browsing session lists a folder of many sub-folders
// (200,000 by default) from the scripted server on loopback, with the remote
// folder tree attached, as the main window has it: the first listing after
// the login, the same listing again, and one where half the folders changed.
// For each it prints the wall time from the request to its end and the
// longest time the GUI thread did not get to its event loop (a 5 ms timer
// measures the gaps, and tells how much of the longest the thread spent
// computing); then the peak memory of the process.
//   kx_bench_tree [folder count, default 200000]
#include "engine/KU_FtpMain.h"
#include "engine/KU_RemoteTree.h"
#include "platform/Messages.h"
#include "support/ScriptedFtpServer.h"
#include "support/StallMeter.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

using TClock = std::chrono::steady_clock;

constexpr int WaitMs = 3600 * 1000;
constexpr int64_t StallGoalMs = 100;

// Folder names in the order a server might list them (not sorted), with
// Changed of every two replaced by others.
std::string Listing(int Count, bool Changed)
{
    std::vector<int> Order(static_cast<std::size_t>(Count));
    for (int I = 0; I < Count; ++I)
        Order[static_cast<std::size_t>(I)] = I;
    std::shuffle(Order.begin(), Order.end(), std::mt19937(42));
    std::string Text;
    Text.reserve(static_cast<std::size_t>(Count) * 64);
    char Line[128];
    for (const int I : Order) {
        const char* Prefix = Changed && I % 2 == 1 ? "New" : "Dir";
        std::snprintf(Line, sizeof Line, "drwxr-xr-x    2 1000     1000         4096 Jan 01  2020 %s%07d\r\n",
                      Prefix, I);
        Text += Line;
    }
    return Text;
}

void ScriptList(kxtest::ScriptedFtpServer& Srv, const std::string& Lines)
{
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST").reply("150 Here it comes.\r\n").sendData(Lines).closeData().reply("226 Done.\r\n");
}

void ScriptSession(kxtest::ScriptedFtpServer& Srv, int Count)
{
    Srv.setTimeout(WaitMs);
    Srv.greet("220 Scripted server ready\r\n");
    Srv.expect("USER bench").reply("331 Password.\r\n");
    Srv.expect("PASS bench").reply("230 In.\r\n");
    Srv.expect("TYPE I").reply("200 Type set to I.\r\n");
    Srv.expect("REST 100").reply("350 Restarting at 100.\r\n");
    Srv.expect("REST 0").reply("350 Restarting at 0.\r\n");
    Srv.expect("PWD").reply("257 \"/\" is the current directory.\r\n");
    Srv.expect("TYPE A").reply("200 Type set to A.\r\n");
    Srv.expect("CWD /big").reply("250 OK.\r\n");
    Srv.expect("PWD").reply("257 \"/big\" is the current directory.\r\n");
    ScriptList(Srv, Listing(Count, false));
    for (const bool Changed : {false, true}) {
        Srv.expect("TYPE A").reply("200 Type set to A.\r\n");
        Srv.expect("CWD /big/").reply("250 OK.\r\n");
        Srv.expect("PWD").reply("257 \"/big\" is the current directory.\r\n");
        ScriptList(Srv, Listing(Count, Changed));
    }
    Srv.expectClose();
}

long PeakMegabytes()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication App(argc, argv);
    const int Count = argc > 1 ? std::atoi(argv[1]) : 200000;
    kxtest::ScriptedFtpServer Srv;
    ScriptSession(Srv, Count);
    Srv.start();

    TRemoteTree Tree; // outlives the session that draws into it
    TFtpMainThread Session;
    Session.SetTreeView(&Tree);
    TSessionLogin Login;
    Login.Host = "127.0.0.1";
    Login.Port = std::to_string(Srv.port());
    Login.User = "bench";
    Login.Password = "bench";
    Login.StartDir = "/big";
    Login.Passive = true;
    Login.Timeout = 600;
    bool Done = false;
    bool Failed = false;
    Session.OnDone = [&](TObject*) { Done = true; };
    Session.OnError = [&](TObject*, const std::string& Text, int Code) {
        std::fprintf(stderr, "error: %s (%d)\n", Text.c_str(), Code);
        Failed = true;
    };

    std::printf("Session listing a folder of %d sub-folders into the remote tree\n", Count);
    TStallMeter Stall;
    const char* const Names[] = {"first listing", "same again", "half changed"};
    int Result = 0;
    for (int Round = 0; Round < 3; ++Round) {
        Done = false;
        Stall.Reset();
        const TClock::time_point Begin = TClock::now();
        if (Round == 0)
            Session.Connect(Login);
        else
            Session.ChangeDir("/big", true);
        if (!WaitUntil([&] { return Done || Failed; }, WaitMs) || Failed) {
            std::fprintf(stderr, "%s: the listing did not end well\n", Names[Round]);
            return 1;
        }
        const double Seconds = std::chrono::duration<double>(TClock::now() - Begin).count();
        WaitUntil([] { return false; }, 20); // a tick after the end, to close the last gap
        const TRemoteTreeNode* Big = Tree.FindNode("/big");
        const int Nodes = Big ? Big->Count() : -1;
        std::printf(
            "%-14s %7.2f s   longest GUI stall %4lld ms (%lld ms computing; goal %lld)%s   %d nodes\n",
            Names[Round], Seconds, static_cast<long long>(Stall.Longest()),
            static_cast<long long>(Stall.LongestCpu()), static_cast<long long>(StallGoalMs),
            Stall.Longest() <= StallGoalMs ? "" : "  MISSED", Nodes);
        std::fflush(stdout);
        if (Nodes != Count)
            Result = 1;
    }
    std::printf("peak memory %ld MB\n", PeakMegabytes());
    Session.Disconnect();
    Srv.waitDone(20000);
    return Result;
}

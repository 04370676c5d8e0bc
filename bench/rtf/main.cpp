// kx_bench_rtf: the rich-text control's RTF reader and writer on growing input.
//
//   kx_bench_rtf [LARGEST_KB]
//
// Loads RTF of 10 KB, then twice as much each round up to LARGEST_KB
// (default 640) into a rich-text control and writes it back, for two kinds of
// input: a log as the control itself writes it (coloured lines with a tab
// stop), and paragraphs that each add a tab stop without resetting the
// paragraph properties, so the stops add up from paragraph to paragraph.
// Prints, per round, the time to read and to write, the size written back,
// and the peak memory so far (VmHWM of /proc/self/status); each kind of
// input runs in a process of its own, so the peaks are its own.
// Linear behaviour shows as times and sizes that double with the input.
#include "controls/KxRichEd.h"
#include "rtl/Classes.h"
#include "support/ProcStatus.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int DefaultLargestKb = 640;
constexpr int SmallestKb = 10;

using TClock = std::chrono::steady_clock;

double MillisSince(TClock::time_point Start)
{
    return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// A log of about Bytes bytes as the control writes it.
std::string LogRtf(size_t Bytes)
{
    static const char* const Colors[] = {"\\cf1", "\\cf2", "\\cf3", "\\cf4"};
    std::string Rtf = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fnil Sans;}}"
                      "{\\colortbl ;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;"
                      "\\red255\\green0\\blue0;}\r\n";
    for (long I = 0; Rtf.size() < Bytes; ++I)
        Rtf += "\\pard\\ql\\tx285 \\plain\\f0\\fs16" + std::string(Colors[I % 4]) +
               "\\b ~\\tab  226 Transfer " + std::to_string(I) + " complete.\\par\r\n";
    return Rtf + "}\r\n";
}

// Paragraphs that each add one more tab stop to the properties they share.
std::string AddedTabsRtf(size_t Bytes)
{
    std::string Rtf = "{\\rtf1\\ansi ";
    for (long I = 1; Rtf.size() < Bytes; ++I)
        Rtf += "\\tx" + std::to_string(I) + " p\\par ";
    return Rtf + "}";
}

void Round(const char* Kind, const std::string& Rtf)
{
    TKxRichEdit Pane;
    Pane.SetStreamFormat(sfRichText);
    TStringStream In(Rtf);
    auto Start = TClock::now();
    Pane.Lines()->LoadFromStream(In);
    const double ReadMs = MillisSince(Start);
    TStringStream Out;
    Start = TClock::now();
    Pane.Lines()->SaveToStream(Out);
    const double WriteMs = MillisSince(Start);
    std::printf("%-10s %7zu KB in %7d lines: read %8.1f ms, write %8.1f ms, %9zu KB written, peak %6ld MB\n",
                Kind, Rtf.size() / 1024, Pane.Lines()->Count(), ReadMs, WriteMs,
                Out.DataString().size() / 1024, ProcStatusKb("VmHWM:") / 1024);
}

// The rounds of one kind of input, in a child process; false when it failed.
bool RunKind(int argc, char** argv, const char* Kind, std::string (*Make)(size_t), int LargestKb)
{
    std::fflush(stdout);
    const pid_t Child = fork();
    if (Child < 0)
        return false;
    if (Child == 0) {
        QApplication App(argc, argv);
        for (int Kb = SmallestKb; Kb <= LargestKb; Kb *= 2)
            Round(Kind, Make(size_t(Kb) * 1024));
        std::fflush(stdout);
        _exit(0);
    }
    int Status = 0;
    return waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int LargestKb = argc > 1 ? std::atoi(argv[1]) : DefaultLargestKb;
    const bool Ok = RunKind(argc, argv, "log", LogRtf, LargestKb) &&
                    RunKind(argc, argv, "added tabs", AddedTabsRtf, LargestKb);
    return Ok ? 0 : 1;
}

// kx_bench_logpane: the log pane over a long session.
//
//   kx_bench_logpane [LINES] [MAXLENGTH]
//
// Writes LINES log lines (default 1,000,000) into a shown log pane as the main
// window writes them: the kind text with its TAB, a blank and the message,
// size, style and colour of the line's kind from the default display
// settings, one tab stop behind the widest kind text, a scroll to the bottom
// after each line, and the event loop run every few lines as it runs between
// the session's events. MAXLENGTH is the pane's MaxLength (default 0, the
// pane's own limit). Prints the time per line at the start, when the pane
// first becomes full and over the rest of the run, and the peak memory of the
// process (VmHWM of /proc/self/status).
#include "controls/KxColors.h"
#include "controls/KxRichEd.h"
#include "engine/KU_Consts.h"
#include "support/ProcStatus.h"

#include <QApplication>
#include <QFontMetrics>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr long DefaultLines = 1000000;
constexpr int Window = 10000;            // lines per measured window
constexpr int LinesPerEventLoopRun = 20; // lines the session reports between two runs of the loop

using TClock = std::chrono::steady_clock;

struct TKind
{
    std::string Text; // ends in its TAB
    TColor Color;
};

// Messages of the lengths and kinds a transfer session shows.
std::string Message(long I, int Kind)
{
    const std::string N = std::to_string(I);
    switch (Kind) {
    case 0:
        return "Transferring file_" + N + ".dat (10240 bytes) to /home/user/Downloads";
    case 1:
        return "RETR file_" + N + ".dat";
    case 2:
        return "226 Transfer complete. " + N + " bytes sent in 0.01 seconds (1.02 MB/s).";
    default:
        return "Unable to open file_" + N + ".dat: Permission denied";
    }
}

class TLogPaneBench
{
public:
    explicit TLogPaneBench(int MaxLength)
    {
        Pane.setFont(QFont(QString::fromStdString(Display.LogFontName), Display.LogFontSize));
        Pane.setReadOnly(true);
        Pane.SetWordWrap(false);
        Pane.SetScrollBars(ssVertical);
        Pane.SetMaxLength(MaxLength);
        Pane.resize(900, 160);
        Pane.show();
        Kinds = {{Display.LogInfoText, Display.LogInfoColor},
                 {Display.LogCommandText, Display.LogCommandColor},
                 {Display.LogResponseText, Display.LogResponseColor},
                 {Display.LogErrorText, Display.LogErrorColor}};
        int Widest = 0;
        const QFontMetrics Metrics(Pane.font());
        for (const TKind& K : Kinds)
            Widest = std::max(Widest, Metrics.horizontalAdvance(QString::fromStdString(K.Text)));
        Pane.Paragraph()->SetTableStyle(1);
        Pane.Paragraph()->SetTabCount(1);
        Pane.Paragraph()->SetTab(0, Widest);
    }

    // The main window's steps for one line; true when old lines made room.
    bool AddLog(long I)
    {
        const TKind& K = Kinds[I % 4];
        const int Before = Pane.TextLength();
        const std::string Line = K.Text + " " + Message(I, static_cast<int>(I % 4));
        Pane.SetSelStart(LogEnd);
        Pane.SelAttributes()->SetSize(Display.LogFontSize);
        Pane.SelAttributes()->SetStyle(Display.LogFontStyle);
        Pane.SelAttributes()->SetColor(ColorToQColor(K.Color));
        Pane.Lines()->Add(Line);
        Pane.ScrollToBottom();
        LogEnd = Pane.SelStart();
        return Pane.TextLength() < Before + static_cast<int>(QString::fromStdString(Line).size()) + 1;
    }

    int TextLength() const { return Pane.TextLength(); }
    int LineCount() const { return Pane.Lines()->Count(); }

private:
    TDisplaySettings Display;
    std::vector<TKind> Kinds;
    TKxRichEdit Pane;
    int LogEnd = 0;
};

struct TWindowTime
{
    long FirstLine;
    double MicrosPerLine;
    bool Full;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication App(argc, argv);
    const long Lines = argc > 1 ? std::atol(argv[1]) : DefaultLines;
    const int MaxLength = argc > 2 ? std::atoi(argv[2]) : 0;

    TLogPaneBench Bench(MaxLength);
    std::vector<TWindowTime> Windows;
    long FullAt = -1;
    int HeldWhenFull = 0;
    auto Start = TClock::now();
    bool WindowFull = false;
    double WorstLine = 0;         // ms: the longest the event loop waited for one line
    std::vector<double> CutLines; // ms of each line that made old lines go
    for (long I = 0; I < Lines; ++I) {
        const int Held = Bench.LineCount();
        const auto LineStart = TClock::now();
        const bool Trimmed = Bench.AddLog(I);
        const double LineMs = std::chrono::duration<double, std::milli>(TClock::now() - LineStart).count();
        WorstLine = std::max(WorstLine, LineMs);
        if (Trimmed)
            CutLines.push_back(LineMs);
        if (Trimmed && FullAt < 0) {
            FullAt = I;
            HeldWhenFull = Held;
        }
        WindowFull = WindowFull || FullAt >= 0;
        if ((I + 1) % LinesPerEventLoopRun == 0)
            QApplication::processEvents();
        if ((I + 1) % Window == 0 || I + 1 == Lines) {
            const auto Now = TClock::now();
            const long Count = (I % Window) + 1;
            Windows.push_back({I + 1 - Count,
                               std::chrono::duration<double, std::micro>(Now - Start).count() / Count,
                               WindowFull});
            Start = Now;
            WindowFull = FullAt >= 0;
        }
    }

    std::printf("log pane: %ld lines, MaxLength %d, %d characters and %d lines held at the end\n", Lines,
                MaxLength, Bench.TextLength(), Bench.LineCount());
    if (Windows.empty())
        return 0;
    std::printf("  start:      %8.1f us per line (lines 1 to %ld)\n", Windows.front().MicrosPerLine,
                std::min<long>(Window, Lines));
    double FullSum = 0, FullWorst = 0;
    int FullCount = 0;
    for (const TWindowTime& W : Windows)
        if (W.Full) {
            FullSum += W.MicrosPerLine;
            FullWorst = std::max(FullWorst, W.MicrosPerLine);
            ++FullCount;
        }
    if (FullAt < 0) {
        std::printf("  the pane never became full\n");
    } else {
        const auto First = std::find_if(Windows.begin(), Windows.end(), [](auto& W) { return W.Full; });
        std::printf("  full at line %ld, holding %d lines\n", FullAt + 1, HeldWhenFull);
        std::printf("  when full:  %8.1f us per line (lines %ld to %ld)\n", First->MicrosPerLine,
                    First->FirstLine + 1, std::min(First->FirstLine + Window, Lines));
        std::printf("  while full: %8.1f us per line on average, worst %d-line window %.1f us per line\n",
                    FullSum / FullCount, Window, FullWorst);
        std::printf("  end:        %8.1f us per line (last window)\n", Windows.back().MicrosPerLine);
        std::sort(CutLines.begin(), CutLines.end());
        std::printf("  lines that cut old lines: %zu, median %.1f ms; longest single line %.1f ms\n",
                    CutLines.size(), CutLines[CutLines.size() / 2], WorstLine);
    }
    std::printf("  peak memory (VmHWM): %ld MB, at the end (VmRSS): %ld MB\n", ProcStatusKb("VmHWM:") / 1024,
                ProcStatusKb("VmRSS:") / 1024);
    return 0;
}

/*
 * Runs an external program to its end or its time limit and reports wall time, processor time and
 * output. RunTool fills a TToolRun whose Seconds stays -1 unless the program exited normally with
 * code 0. ToolNotRun makes the same kind of result for callers that fail before there is anything
 * to start.
 */
#include "support/ToolRun.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <sys/resource.h>

namespace {

// Only children that were waited for count, and QProcess waits for its own.
double ChildrenCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_CHILDREN, &Usage);
    const auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + T.tv_usec / 1e6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

} // namespace

TToolRun ToolNotRun(const std::string& Command, const std::string& Error)
{
    TToolRun Run;
    Run.Command = Command;
    Run.Error = Error;
    return Run;
}

bool ToolInstalled(const QString& Program)
{
    return !QStandardPaths::findExecutable(Program).isEmpty();
}

TToolRun RunTool(const QString& Program, const QStringList& Args, int WaitMs)
{
    TToolRun Run;
    Run.Command = (Program + ' ' + Args.join(' ')).toStdString();
    if (!ToolInstalled(Program)) {
        Run.Error = Program.toStdString() + " is not installed";
        return Run;
    }
    QProcess Tool;
    // The system keeps one running total for all children, so the tool's share is the difference
    // between before and after.
    const double CpuBefore = ChildrenCpuSeconds();
    QElapsedTimer Clock;
    Clock.start();
    Tool.start(Program, Args);
    const bool Ended = Tool.waitForFinished(WaitMs);
    const double Seconds = Clock.nsecsElapsed() / 1e9;
    if (!Ended) {
        Tool.kill();
        // This second wait collects the killed child; until then its processor time is missing
        // from the total read below.
        Tool.waitForFinished(5000);
    }
    Run.CpuSeconds = ChildrenCpuSeconds() - CpuBefore;
    Run.Error = Tool.readAllStandardError().trimmed().toStdString();
    Run.Output = Tool.readAllStandardOutput().toStdString();
    // The timeout message replaces whatever the tool wrote to its error output. After a success
    // that text stays in Error, so Seconds tells success, not an empty Error.
    if (!Ended)
        Run.Error = Program.toStdString() + " did not end within " + std::to_string(WaitMs / 1000) + " s";
    else if (Tool.exitStatus() == QProcess::NormalExit && Tool.exitCode() == 0)
        Run.Seconds = Seconds;
    else if (Run.Error.empty())
        Run.Error = Program.toStdString() + " failed: " + Tool.errorString().toStdString();
    return Run;
}

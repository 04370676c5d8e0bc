/*
 * Starts external programs through the installed launcher and hands back objects that watch and
 * end them. The QProcess launcher returns a TQtProcess only after the program has really started,
 * so that class never deals with a failed start. It works with blocking waits and polls instead of
 * signals, and its state moves on only when one of its methods is called. The recording launcher
 * starts nothing: it notes the call and returns a TFakeProcess that shares its state with the
 * record.
 */
#include "Process.h"
#include "ServiceSlot.h"

#include <QProcess>
#include <QStringList>

namespace {

// A terminated program gets this long to end by itself before it is killed.
constexpr int TerminateGraceMs = 2000;
// Bounds the second wait, so Terminate can hold its caller for about 2000 + 5000 = 7000 ms at
// most.
constexpr int KillWaitMs = 5000;

QStringList ToQt(const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments)
        list << QString::fromStdString(argument);
    return list;
}

class TQtProcess : public IProcess
{
public:
    explicit TQtProcess(std::unique_ptr<QProcess> process) : FProcess(std::move(process)) {}
    // Runs while FProcess still exists, so the program gets its grace period; the QProcess
    // destructor alone would kill it at once.
    ~TQtProcess() override { Terminate(); }

    bool Running() override
    {
        // Polls without an event loop, so the state is current on any thread.
        if (FProcess->state() == QProcess::NotRunning)
            return false;
        FProcess->waitForFinished(0);
        return FProcess->state() != QProcess::NotRunning;
    }

    bool WaitForExit(int timeoutMs) override
    {
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended, which would look like a time-out here.
        return FProcess->state() == QProcess::NotRunning || FProcess->waitForFinished(timeoutMs);
    }

    int ExitCode() override
    {
        // Running() also refreshes the state, so the exit status read below belongs to an ended
        // process.
        if (Running())
            return STILL_ACTIVE;
        // After a crash the exit code holds the number of the signal.
        const bool signalled = FProcess->exitStatus() == QProcess::CrashExit;
        // A program ended by SIGKILL, signal 9, gives 128 + 9 = 137.
        return signalled ? 128 + FProcess->exitCode() : FProcess->exitCode();
    }

    void Terminate() override
    {
        if (!Running())
            return;
        FProcess->terminate();
        if (!FProcess->waitForFinished(TerminateGraceMs)) {
            FProcess->kill();
            FProcess->waitForFinished(KillWaitMs);
        }
    }

private:
    std::unique_ptr<QProcess> FProcess;
};

// A process of the recording launcher: its state is what the test sets.
class TFakeProcess : public IProcess
{
public:
    explicit TFakeProcess(std::shared_ptr<TFakeProcessState> state) : FState(std::move(state)) {}
    ~TFakeProcess() override { Terminate(); }

    bool Running() override { return FState->Running; }
    // Answers at once whatever the time-out, as nothing in this class ends the program with time.
    bool WaitForExit(int) override { return !FState->Running; }
    int ExitCode() override { return FState->Running ? STILL_ACTIVE : FState->ExitCode; }
    void Terminate() override
    {
        // Set only if the program was still running, so the Terminate from the destructor leaves
        // it false when the test ended the program first.
        if (FState->Running)
            FState->Terminated = true;
        FState->Running = false;
    }

private:
    std::shared_ptr<TFakeProcessState> FState;
};

} // namespace

void SetProcessLauncher(std::shared_ptr<IProcessLauncher> launcher)
{
    ServiceSlot<IProcessLauncher, TQtProcessLauncher>().Set(std::move(launcher));
}

IProcessLauncher& ProcessLauncher()
{
    return ServiceSlot<IProcessLauncher, TQtProcessLauncher>().Get();
}

std::vector<std::string> SplitCommandLine(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    // The quotes are removed while splitting: view "a b.txt" gives the two arguments view and a
    // b.txt.
    for (const QString& argument : QProcess::splitCommand(QString::fromStdString(commandLine)))
        arguments.push_back(argument.toStdString());
    return arguments;
}

std::unique_ptr<IProcess> TQtProcessLauncher::Start(const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    std::string& error)
{
    auto process = std::make_unique<QProcess>();
    // Output goes straight to this program's own streams, so none gathers unread in the QProcess;
    // the null input gives a program that reads it an immediate end of file.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QString::fromStdString(program), ToQt(arguments));
    // -1 waits without limit until the start has succeeded or failed, so errorString() holds the
    // reason when this returns false.
    if (!process->waitForStarted(-1)) {
        error = process->errorString().toStdString();
        return nullptr;
    }
    return std::make_unique<TQtProcess>(std::move(process));
}

bool TQtProcessLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                                       std::string& error)
{
    // May be a local object, since a detached program is not tied to the QProcess that started it.
    QProcess process;
    process.setProgram(QString::fromStdString(program));
    process.setArguments(ToQt(arguments));
    if (process.startDetached())
        return true;
    error = process.errorString().toStdString();
    return false;
}

std::unique_ptr<IProcess> TRecordingProcessLauncher::Start(const std::string& program,
                                                           const std::vector<std::string>& arguments,
                                                           std::string& error)
{
    auto state = Result ? std::make_shared<TFakeProcessState>() : nullptr;
    // Failed starts are recorded too, with a null state. Otherwise the record and the returned
    // process share one state, through which a test ends the program and can still read it after
    // the process object is gone.
    FCalls.push_back({program, arguments, false, state});
    if (!Result) {
        error = "Cannot start " + program;
        return nullptr;
    }
    return std::make_unique<TFakeProcess>(state);
}

bool TRecordingProcessLauncher::StartDetached(const std::string& program,
                                              const std::vector<std::string>& arguments, std::string& error)
{
    FCalls.push_back({program, arguments, true, nullptr});
    if (!Result)
        error = "Cannot start " + program;
    return Result;
}

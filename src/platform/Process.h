// External programs: the viewer/editor chosen for a file (started, watched
// until it ends, terminated on exit) and the virus scanner (started and left
// alone). The program uses the QProcess launcher, which is also the default;
// tests of the callers install the recording launcher, whose processes they
// end at will.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What ExitCode gives while the process still runs, as the platform does.
constexpr int STILL_ACTIVE = 259;

class IProcess
{
public:
    virtual ~IProcess() = default;
    virtual bool Running() = 0;
    // Waits up to timeoutMs for the program to end; true when it has ended.
    virtual bool WaitForExit(int timeoutMs) = 0;
    // The exit code once the process has ended (128 + the signal number when
    // a signal ended it), STILL_ACTIVE while it runs.
    virtual int ExitCode() = 0;
    // Asks the process to end (SIGTERM) and, when it has not ended after a
    // grace period, kills it; returns when it has ended. Destroying a process
    // object whose program still runs terminates the program the same way.
    virtual void Terminate() = 0;
};

class IProcessLauncher
{
public:
    virtual ~IProcessLauncher() = default;
    // Starts the program with the arguments (no shell, no quoting involved).
    // Null when it could not be started; then `error` tells why.
    virtual std::unique_ptr<IProcess>
    Start(const std::string& program, const std::vector<std::string>& arguments, std::string& error) = 0;
    // Starts the program and forgets it; it outlives this process.
    virtual bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                               std::string& error) = 0;
};

void SetProcessLauncher(std::shared_ptr<IProcessLauncher> launcher); // null: the QProcess one
IProcessLauncher& ProcessLauncher();

// Splits a command line into arguments as a shell would split words: blanks
// separate, double quotes group (a tripled quote stands for one quote).
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

class TQtProcessLauncher : public IProcessLauncher
{
public:
    std::unique_ptr<IProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string& error) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error) override;
};

// The recording launcher's processes run until the test ends them.
struct TFakeProcessState
{
    bool Running = true;
    int ExitCode = 0;
    bool Terminated = false; // Terminate was called while it ran
};

class TRecordingProcessLauncher : public IProcessLauncher
{
public:
    struct TCall
    {
        std::string Program;
        std::vector<std::string> Arguments;
        bool Detached = false;
        std::shared_ptr<TFakeProcessState> State; // null for detached starts
    };

    std::unique_ptr<IProcess> Start(const std::string& program, const std::vector<std::string>& arguments,
                                    std::string& error) override;
    bool StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       std::string& error) override;
    const std::vector<TCall>& Calls() const { return FCalls; }

    bool Result = true; // false: every start fails with "Cannot start <program>"

private:
    std::vector<TCall> FCalls;
};

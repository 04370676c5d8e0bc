// Another program run on the same work as ours, for a benchmark's comparison
// in the same run: curl, lftp.
#pragma once

#include <QStringList>

#include <string>

struct TToolRun
{
    double Seconds = -1;   // wall time; -1 when the program could not be run, failed or ran out of time
    double CpuSeconds = 0; // its processor time, user and system
    std::string Command;   // what was run
    std::string Error;     // its complaint, or why it did not run
    std::string Output;    // what it wrote to its standard output
};

// Runs Program with Args and waits for it at most WaitMs (then kills it);
// Command is filled with the command line. A program that is not installed
// says so in Error.
TToolRun RunTool(const QString& Program, const QStringList& Args, int WaitMs);

// A run that could not begin: Error says why.
TToolRun ToolNotRun(const std::string& Command, const std::string& Error);

// True when Program is found on the search path.
bool ToolInstalled(const QString& Program);

// The same folder download by lftp, for a benchmark's comparison in the same
// run.
#pragma once

#include "support/ToolRun.h"

#include <string>

// Mirrors the remote Folder (its files) into the local folder Target with one
// lftp process logged in as User on Host:Port: one listing, then Parallel
// files at a time, each on a connection of its own kept for the next file
// (mirror --parallel). Passive mode, no TLS tried, no rc files of the home
// folder. At most WaitMs.
TToolRun LftpMirror(const std::string& Host, int Port, const std::string& User, const std::string& Password,
                    const std::string& Folder, const std::string& Target, int Parallel, int WaitMs);

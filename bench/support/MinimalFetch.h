// The least any client can do to download a folder of small files from an FTP
// server, for a benchmark's floor in the same run as ours and the others'.
#pragma once

#include "support/ToolRun.h"

#include <string>
#include <vector>

// Downloads the files Names of the remote Folder into the local folder Target
// on Parallel connections logged in as User on Host:Port, each kept for the
// next file: binary type once, then PASV and RETR per file, blocking sockets,
// and nothing else (no listing, no checks of the target, no log, no file
// times). Its processor time is its threads'. At most WaitMs.
TToolRun MinimalDownload(const std::string& Host, int Port, const std::string& User,
                         const std::string& Password, const std::string& Folder,
                         const std::vector<std::string>& Names, const std::string& Target, int Parallel,
                         int WaitMs);

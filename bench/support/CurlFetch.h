// The same download by curl, for a benchmark's comparison in the same run.
#pragma once

#include "support/ToolRun.h"

#include <string>
#include <vector>

// "ftp://Host:Port" followed by Folder and a "/".
std::string FtpFolderUrl(const std::string& Host, int Port, const std::string& Folder);

// Downloads each of Names from the folder FolderUrl ("ftp://host:port/dir/")
// into the folder Target with one curl process, logged in as UserPassword
// ("user:password"): Parallel transfers at a time, over connections it keeps
// for the next file (--parallel --parallel-max, the URLs in a config file).
// At most WaitMs.
TToolRun CurlDownload(const std::string& FolderUrl, const std::string& UserPassword,
                      const std::vector<std::string>& Names, const std::string& Target, int Parallel,
                      int WaitMs);

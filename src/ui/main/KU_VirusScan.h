// The optional virus scan of each downloaded file: whether a file is scanned,
// and the scanner's arguments. The command line of the options is split into
// arguments as a shell splits words, and "%filename" is replaced inside each
// argument, so a path with blanks or quotes stays one argument and no shell
// ever reads it.
#pragma once

#include "engine/KU_Consts.h"

#include <string>
#include <vector>

// UseAntiVirus on, and with AVTypeOnly the file's extension in AVType.
bool ShouldScanDownload(const TOptions& Options, const std::string& LocalFile);

std::vector<std::string> ScannerArguments(const std::string& CommandLine, const std::string& LocalFile);

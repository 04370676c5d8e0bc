// The work lists a transfer travels in from the window's lists, drops and
// synchronisation to the roads and the queue, the work-list modes, which
// names the server can take, and which files go as ASCII.
//
// A work item holds its path as the bytes the file system or the server
// gave (a name that is not valid UTF-8, or that holds "|" or a line feed,
// keeps them), the size and the date; nothing is turned into text and read
// back on the way.
#pragma once

#include "rtl/DateUtils.h"

#include <cstdint>
#include <string>
#include <vector>

// Bits of a work list's mode.
enum TWorkListMode : int {
    wkQueueOnly = 0,
    wkStartUpload = 1,   // uploads start at once
    wkStartDownload = 2, // downloads start at once
    wkMove = 4           // the sources are deleted after the transfer
};

struct TWorkItem
{
    // The full path on its own side; a remote folder ends with "/".
    std::string Path;
    int64_t Size = 0;
    TDateTime Date = -1.0; // -1.0: no date

    bool operator==(const TWorkItem&) const = default;
};

using TWorkList = std::vector<TWorkItem>;

// Whether a name can be named in a command to the server: a command line
// ends at CR LF, so a name holding CR, LF or NUL cannot be sent; "/" would
// place it in another folder.
bool ServerCanTakeName(const std::string& Name);

// ASCII by the transfer type: ttAuto when the name's extension is in
// AsciiTypes (";" between), ttAscii always, ttBinary never.
bool IsAsciiFile(const std::string& Name, int TransferType, const std::string& AsciiTypes);

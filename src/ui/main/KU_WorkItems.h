// The texts a transfer travels in from the window's lists to the queue: the
// selection line of one entry, the work item of the window's work lists, the
// work-list modes, and which files go as ASCII.
//
// A selection line is "path|size|date": the size as decimal 64-bit text, the
// date as the decimal packed file date (unsigned 32-bit; 0 means none). Only a
// trailing "/" on the path marks a remote folder. The numbers are read from
// the right, so a name that holds "|" keeps it. A text without "|" is a path
// alone.
//
// A work item is five fields, each followed by CR LF: mode, local path, size,
// remote path, reserved. So neither a selection line nor a work item can carry
// a name that holds a line break.
#pragma once

#include "rtl/DateUtils.h"

#include <cstdint>
#include <string>

// Bits of a work list's mode.
enum TWorkListMode : int {
    wkQueueOnly = 0,
    wkStartUpload = 1,   // uploads start at once
    wkStartDownload = 2, // downloads start at once
    wkMove = 4           // the sources are deleted after the transfer
};

struct TSelectionLine
{
    std::string Path;
    int64_t Size = 0;
    TDateTime Date = -1.0; // -1.0: no date
};

// Raises EConvertError "'%s' is not a valid integer value" when the size or
// the date field is there but is not a decimal integer (an empty field after
// a "|" included). A date that is no packed file date gives no date.
TSelectionLine ParseSelectionLine(const std::string& Text);

struct TWorkItem
{
    int Mode = wkQueueOnly;
    std::string LocalPath;
    int64_t Size = 0;
    std::string Remote; // the remote path, or a download's selection line
    int Reserved = 0;
};

std::string MakeWorkItem(const TWorkItem& Item);
// Fields in order; a missing or bad number reads as 0.
TWorkItem ParseWorkItem(const std::string& Text);

// Whether a name can travel in a selection line or a work item.
bool CanTravelInLine(const std::string& Name);

// ASCII by the transfer type: ttAuto when the name's extension is in
// AsciiTypes (";" between), ttAscii always, ttBinary never.
bool IsAsciiFile(const std::string& Name, int TransferType, const std::string& AsciiTypes);

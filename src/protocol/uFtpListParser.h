#pragma once

#include <cstdint>
#include <string>

// One line of a remote LIST reply as the parser reads it. The date and time
// parts are exactly what the server printed (no time-zone conversion).
struct TFtpDirEntry
{
    std::string Name;
    std::string Permissions;
    std::string Owner; // owner and group words, blank-separated
    int64_t Size = 0;  // bytes; -1 for a DOS folder, -2 for an EPLF entry without a size fact
    bool IsDir = false;
    bool IsLink = false; // UNIX style only; links also count as folders
    int32_t Year = 0;
    int32_t Month = 0; // 1..12
    int32_t Day = 0;
    int32_t Hour = 0;
    int32_t Minute = 0;
    bool HasTime = false; // Hour and Minute are valid
    bool HasDate = false; // Year, Month and Day are valid
    // UNIX style: the blanks between the one that ends the time or year column
    // and the name. A line alone cannot tell them from column padding, so Name
    // goes without them; the whole listing tells (see ParseListingLine).
    std::string NameLead;
};

// Parses one listing line (without its line break) into Entry. The six line
// styles are tried in a fixed order: UNIX, DOS, EPLF, number-first,
// owner-size-date and VMS; the first that accepts the line wins. Reading stops
// at Length or at a zero character, whichever comes first. Thread-safe: the
// parser keeps no state apart from the read-only month table and the clock.
// On false the entry is left reset (texts empty, numbers 0, flags false).
bool ParseListLine(const char* Text, int Length, TFtpDirEntry& Entry);

// "Today" as the year rule for dates without a year sees it.
struct TListingDate
{
    int32_t Year = 0;
    int32_t Month = 0;
    int32_t Day = 0;
};

// A UNIX line without a year means the current year, or the year before when
// its date lies more than one day ahead of today. Today comes from this clock:
// nullptr (the default) reads the local date of the system clock; tests install
// a fixed date. The clock may be called from any thread that parses.
using TListingClock = TListingDate (*)();
void SetListingClock(TListingClock Clock);

// kx_bench_listparse: how fast the remote listing parser reads lines.
//
//   kx_bench_listparse             parses a generated mix of one million lines
//                                  of all six styles and prints lines per second
//   kx_bench_listparse --tsv FILE  prints, for each line of FILE ("-" or none:
//                                  standard input), what the parser reads:
//                                  ok<TAB>name<TAB>dir<TAB>link<TAB>size<TAB>date
//                                  or "fail"; size -1 when not known, the date
//                                  "YYYY-MM-DD HH:MM", "YYYY-MM-DD" when the line
//                                  gives no time, "-" when it gives no date
#include "protocol/uFtpListParser.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int GeneratedLineCount = 1000000;
constexpr int TimedRuns = 5;
// This goal is printed beside the result for comparison; missing it does not change the exit code.
constexpr double GoalLinesPerSecond = 2e6;

// The entry's two flags choose the form: no date gives "-", a date without a time gives the day
// alone, so a missing time is not shown as 00:00.
std::string DateColumn(const TFtpDirEntry& Entry)
{
    if (!Entry.HasDate)
        return "-";
    // Large enough for whatever the fields hold: five ints of at most 11 characters, four
    // separators and the terminator make 60.
    char Text[64];
    if (Entry.HasTime)
        std::snprintf(Text, sizeof Text, "%04d-%02d-%02d %02d:%02d", Entry.Year, Entry.Month, Entry.Day,
                      Entry.Hour, Entry.Minute);
    else
        std::snprintf(Text, sizeof Text, "%04d-%02d-%02d", Entry.Year, Entry.Month, Entry.Day);
    return Text;
}

// Entry is read only for an accepted line, so whatever a refused line left in it is not printed.
void PrintTsvRow(bool Accepted, const TFtpDirEntry& Entry)
{
    if (!Accepted) {
        std::printf("fail\n");
        return;
    }
    // Every negative size is printed as -1, the one mark for "not known". The cast gives both
    // branches the 64-bit type that PRId64 expects.
    std::printf("ok\t%s\t%d\t%d\t%" PRId64 "\t%s\n", Entry.Name.c_str(), Entry.IsDir ? 1 : 0,
                Entry.IsLink ? 1 : 0, Entry.Size < 0 ? int64_t(-1) : Entry.Size, DateColumn(Entry).c_str());
}

// Returns 1 when the file cannot be opened and 0 otherwise, even when lines fail to parse: a
// failure is a row of the output, not an error of the run.
int RunTsv(const char* FileName)
{
    std::ifstream File;
    const bool FromStdin = !FileName || std::strcmp(FileName, "-") == 0;
    if (!FromStdin) {
        File.open(FileName, std::ios::binary);
        if (!File) {
            std::fprintf(stderr, "Cannot open file %s\n", FileName);
            return 1;
        }
    }
    // Both streams are used through their common base by reference, since streams cannot be
    // copied.
    std::istream& In = FromStdin ? std::cin : File;
    TFtpDirEntry Entry;
    for (std::string Line; std::getline(In, Line);) {
        // getline removes the line feed but leaves the carriage return of a CRLF ending, which
        // would otherwise reach the parser as part of the line.
        if (!Line.empty() && Line.back() == '\r')
            Line.pop_back();
        // PrintTsvRow takes Entry by reference, and its body runs after ParseListLine has
        // returned, so it sees the values just parsed.
        PrintTsvRow(ParseListLine(Line.data(), static_cast<int>(Line.size()), Entry), Entry);
    }
    return 0;
}

// A small fixed generator, so every run parses the same lines.
class TRandom
{
public:
    // Returns a value from 0 to Bound - 1; Bound must not be 0, as it is the divisor.
    uint32_t Next(uint32_t Bound)
    {
        // The unsigned product wraps modulo 2^64, which is part of the generator's arithmetic.
        FState = FState * 6364136223846793005ull + 1442695040888963407ull;
        // The shift keeps the upper 31 bits, because the low bits of such a generator repeat after
        // short periods.
        return static_cast<uint32_t>(FState >> 33) % Bound;
    }

private:
    uint64_t FState = 42;
};

// One line shape of each style a client meets, weighted roughly by how often
// it meets them: mostly UNIX listings, then Windows servers, then the rest.
struct TLinePattern
{
    // A share of the total, not a percentage: the weights add up to 20, so 6 means about 30 lines
    // in 100.
    uint32_t Weight;
    const char* Text; // {field} marks are filled in by FieldText
};

// clang-format off
const TLinePattern Patterns[] = {
    {6, "-rw-r--r--   1 owner    group    {size} {Mon} {dd} {HH}:{MM} file {n}.txt"},
    {2, "drwxr-xr-x    2 0        0            4096 {Mon} {dd}  {yyyy} folder_{n}"},
    {1, "lrwxrwxrwx 1 root root 7 {Mon} {d} {HH}:{MM} link{n} -> target/{n}"},
    {1, "d [RWCEAFMS] supervisor {size}       {Mon} {d} {HH}:{MM}    net{n}"},
    {3, "{mm}-{dd}-{yy}  {hh}:{MM}{AP}       {size} Document {n}.doc"},
    {1, "{mm}-{dd}-{yyyy}  {hh}:{MM}{AP}       <DIR>          Folder {n}"},
    {1, "+i8388621.{n},m{unix},r,s{size},\tfile{n}.html"},
    {1, "{size} {Mon} {d}, {yyyy} {HH}:{MM} name{n}"},
    {1, "{size}      A          {mm}-{dd}-{yy}   {HH}:{MM}  OS2FILE{n}.TXT"},
    {1, "owner {size} {yyyy}-{mm}-{dd} {HH}:{MM}:00 FILE name{n}.dat"},
    {2, "FILE{n}.TXT;{d} {blocks}/9000 {d}-{MON}-{yyyy} {HH}:{MM}:{SS} [GROUP,OWNER] (RWED,RWED,RE,)"},
};
// clang-format on

const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const VmsMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                 "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// The values of one generated line, in the forms the patterns print.
struct TLineFields
{
    // Month counts from 0 and indexes the month name tables; Month1 is the same month counted from
    // 1, for numeric dates.
    uint32_t Index, Month, Month1, Day, Hour, Hour12, Minute, Second, Year, Year2, Blocks, UnixTime;
    uint64_t Size;
};

// Draws every field whether or not the chosen pattern prints it. Adding, removing or reordering
// draws changes all the generated lines that follow.
TLineFields RandomFields(TRandom& Random, uint32_t Index)
{
    TLineFields F{};
    F.Index = Index;
    F.Month = Random.Next(12);
    F.Month1 = F.Month + 1;
    // Stops at 28 so that the day exists in every month, February included.
    F.Day = 1 + Random.Next(28);
    F.Hour = Random.Next(24);
    // Twelve-hour clock: 0 and 12 both give 12, and 13 gives 1; FieldText takes AM or PM from
    // Hour.
    F.Hour12 = F.Hour % 12 == 0 ? 12 : F.Hour % 12;
    F.Minute = Random.Next(60);
    F.Second = Random.Next(60);
    F.Year = 1990 + Random.Next(35);
    F.Year2 = F.Year % 100;
    F.Blocks = Random.Next(9000);
    F.UnixTime = 800000000 + Random.Next(900000000);
    // Widened before multiplying, as the product can pass the 32-bit range.
    F.Size = uint64_t(Random.Next(1u << 30)) * (1 + Random.Next(8)); // up to 8 GiB
    return F;
}

struct TNumberField
{
    const char* Name;
    const char* Format;
    uint32_t TLineFields::*Value;
};

// Names are case-sensitive: "mm" is the month and "MM" the minute. Size is not listed because it
// is 64 bits wide and the member pointer is for 32-bit fields.
const TNumberField NumberFields[] = {
    {"n", "%u", &TLineFields::Index},       {"mm", "%02u", &TLineFields::Month1},
    {"d", "%u", &TLineFields::Day},         {"dd", "%02u", &TLineFields::Day},
    {"HH", "%02u", &TLineFields::Hour},     {"hh", "%02u", &TLineFields::Hour12},
    {"MM", "%02u", &TLineFields::Minute},   {"SS", "%02u", &TLineFields::Second},
    {"yyyy", "%u", &TLineFields::Year},     {"yy", "%02u", &TLineFields::Year2},
    {"blocks", "%u", &TLineFields::Blocks}, {"unix", "%u", &TLineFields::UnixTime},
};

// A name that matches nothing gives an empty text, so a misspelt mark in a pattern vanishes from
// the line without an error.
std::string FieldText(const std::string& Name, const TLineFields& F)
{
    char Text[32] = "";
    if (Name == "size")
        std::snprintf(Text, sizeof Text, "%" PRIu64, F.Size);
    else if (Name == "Mon")
        return Months[F.Month];
    else if (Name == "MON")
        return VmsMonths[F.Month];
    else if (Name == "AP")
        return F.Hour < 12 ? "AM" : "PM";
    for (const TNumberField& Field : NumberFields)
        if (Name == Field.Name)
            std::snprintf(Text, sizeof Text, Field.Format, F.*Field.Value);
    return Text;
}

// Walks the patterns, taking each weight off the pick until it falls inside one. With a pick of 7,
// the first pattern (weight 6) leaves 1, which is below the second's weight of 2, so the second is
// chosen.
const TLinePattern& PickPattern(TRandom& Random)
{
    uint32_t Total = 0;
    for (const TLinePattern& Pattern : Patterns)
        Total += Pattern.Weight;
    uint32_t Pick = Random.Next(Total);
    for (const TLinePattern& Pattern : Patterns) {
        if (Pick < Pattern.Weight)
            return Pattern;
        Pick -= Pattern.Weight;
    }
    // Not reached, since the pick is below the total; it gives every path a return value.
    return Patterns[0];
}

// Adds no line ending: the listing's Starts mark where a line stops.
void AppendLine(TRandom& Random, uint32_t Index, std::string& Out)
{
    const TLineFields Fields = RandomFields(Random, Index);
    for (const char* P = PickPattern(Random).Text; *P; ++P) {
        // A brace that is never closed is copied as plain text.
        const char* Close = *P == '{' ? std::strchr(P, '}') : nullptr;
        if (!Close) {
            Out += *P;
            continue;
        }
        Out += FieldText(std::string(P + 1, Close), Fields);
        // Stops on the closing brace; the loop's own step then moves past it.
        P = Close;
    }
}

// All lines in one buffer, as a listing arrives, with the start of each line.
struct TListing
{
    std::string Text;
    std::vector<size_t> Starts;
};

TListing GenerateListing()
{
    TListing Listing;
    TRandom Random;
    Listing.Starts.reserve(GeneratedLineCount + 1);
    for (int I = 0; I < GeneratedLineCount; ++I) {
        Listing.Starts.push_back(Listing.Text.size());
        AppendLine(Random, static_cast<uint32_t>(I), Listing.Text);
    }
    // One extra start, the end of the text, gives the last line a length by the same subtraction
    // as the others.
    Listing.Starts.push_back(Listing.Text.size());
    return Listing;
}

// The listing is built before the clock starts, so generating it is not timed. The result is 0
// only if every line was accepted, which makes this a check of the parser too.
int RunSpeed()
{
    const TListing Listing = GenerateListing();
    TFtpDirEntry Entry;
    double Best = 0;
    int Accepted = 0;
    for (int Run = 0; Run < TimedRuns; ++Run) {
        // Counted afresh in each run, so that the final comparison is with one pass and not five.
        Accepted = 0;
        const auto Start = std::chrono::steady_clock::now();
        for (int I = 0; I < GeneratedLineCount; ++I) {
            const size_t From = Listing.Starts[I];
            const int Length = static_cast<int>(Listing.Starts[I + 1] - From);
            Accepted += ParseListLine(Listing.Text.data() + From, Length, Entry) ? 1 : 0;
        }
        const std::chrono::duration<double> Took = std::chrono::steady_clock::now() - Start;
        // The fastest run is the one least disturbed by other work on the machine.
        Best = std::max(Best, GeneratedLineCount / Took.count());
    }
    std::printf("lines: %d of all six styles, accepted: %d\n", GeneratedLineCount, Accepted);
    std::printf("lines per second: %.0f (best of %d runs, one thread; goal %.0f)\n", Best, TimedRuns,
                GoalLinesPerSecond);
    return Accepted == GeneratedLineCount ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // More than one argument after "--tsv" falls through to the usage text and exit code 2.
    if (argc >= 2 && std::strcmp(argv[1], "--tsv") == 0 && argc <= 3)
        return RunTsv(argc == 3 ? argv[2] : nullptr);
    if (argc == 1)
        return RunSpeed();
    std::fprintf(stderr, "usage: %s [--tsv [FILE]]\n", argv[0]);
    return 2;
}

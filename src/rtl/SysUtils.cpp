/*
 * Converts between text and integers, edits strings and paths, and wraps the system's file and
 * clock calls. The integer parsers all end in ParseInteger, which takes the sign and leaves the
 * digits to ParseMagnitude; the Try forms report failure in their result, and the raising and Def
 * forms are built on them. Path functions work on the text alone, while file functions ask the
 * system and report failure in their result. Calls share two things: ApplicationHandleException,
 * which HandleException looks up for each error, and the "C" locale that Format switches its
 * thread to.
 */
#include "rtl/SysUtils.h"

#include <QtGlobal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool IsBlank(char C)
{
    // Compared as unsigned: where char is signed, the UTF-8 bytes from 0x80 up would be negative
    // and be trimmed as blanks.
    return static_cast<unsigned char>(C) <= ' ';
}

char AsciiUpper(char C)
{
    return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C;
}

char AsciiLower(char C)
{
    return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}

int DigitValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    C = AsciiLower(C);
    if (C >= 'a' && C <= 'f')
        return C - 'a' + 10;
    // Above both bases, so ParseMagnitude refuses a stray character with the same test as a digit
    // too big for the base.
    return 99;
}

// Parses the magnitude of a number with the class library's syntax into an
// unsigned 64-bit value; false on any stray character or overflow.
bool ParseMagnitude(std::string_view S, uint64_t Limit, uint64_t& Value)
{
    unsigned Base = 10;
    if (!S.empty() && S.front() == '$') {
        Base = 16;
        S.remove_prefix(1);
    } else if (S.size() > 1 && S[0] == '0' && (S[1] == 'x' || S[1] == 'X')) {
        Base = 16;
        S.remove_prefix(2);
    }
    if (S.empty())
        return false;
    Value = 0;
    for (char C : S) {
        const unsigned D = static_cast<unsigned>(DigitValue(C));
        // Tests before multiplying, so Value cannot overflow. With Limit 2147483647 and Value
        // 214748364, a next digit 7 passes (2147483640 / 10 = 214748364) but 8 fails (2147483639 /
        // 10 = 214748363). Limit must be at least 15, or the subtraction would wrap.
        if (D >= Base || Value > (Limit - D) / Base)
            return false;
        Value = Value * Base + D;
    }
    return true;
}

// Accepts leading spaces, then one sign, then the magnitude, so "-$10" gives -16. Value is written
// only on success. Hexadecimal obeys the same range: "$FFFFFFFF" does not fit 32 bits and is
// refused, not wrapped to -1.
bool ParseInteger(const std::string& S, int64_t Min, int64_t Max, int64_t& Value)
{
    std::string_view V(S);
    while (!V.empty() && V.front() == ' ')
        V.remove_prefix(1);
    bool Negative = false;
    if (!V.empty() && (V.front() == '-' || V.front() == '+')) {
        Negative = V.front() == '-';
        V.remove_prefix(1);
    }
    // The negative side reaches one further than the positive. Adding 1 before negating avoids
    // signed overflow when Min is the lowest int64_t: for -2147483648 it gives 2147483647 + 1 =
    // 2147483648.
    const uint64_t Limit = Negative ? static_cast<uint64_t>(-(Min + 1)) + 1 : static_cast<uint64_t>(Max);
    uint64_t Magnitude = 0;
    if (!ParseMagnitude(V, Limit, Magnitude))
        return false;
    // Negated while still unsigned, since a magnitude of 2^63 has no positive int64_t to negate.
    Value = Negative ? static_cast<int64_t>(0 - Magnitude) : static_cast<int64_t>(Magnitude);
    return true;
}

[[noreturn]] void RaiseNotInteger(const std::string& S)
{
    throw EConvertError("'" + S + "' is not a valid integer value");
}

size_t LastDelimiter(const std::string& S, std::string_view Delimiters)
{
    return S.find_last_of(Delimiters.data(), std::string::npos, Delimiters.size());
}

bool StatIs(const std::string& Name, mode_t Type)
{
    struct stat St;
    return ::stat(Name.c_str(), &St) == 0 && (St.st_mode & S_IFMT) == Type;
}

// Fails for folders as well as for missing files, so both forms of FileAge treat a folder as
// missing.
bool LastWriteTime(const std::string& FileName, timespec& Time)
{
    struct stat St;
    if (::stat(FileName.c_str(), &St) != 0 || S_ISDIR(St.st_mode))
        return false;
    Time = St.st_mtim;
    return true;
}

} // namespace

// ---------------------------------------------------------------- exceptions

TExceptionHandler ApplicationHandleException;

// Rethrows the stored exception to sort it by type. Error must not be null. EAbort has to be
// caught before std::exception, its base, or it would be shown like any other error.
void HandleException(const std::exception_ptr& Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const EAbort&) {
    } catch (const std::exception& E) {
        if (ApplicationHandleException)
            ApplicationHandleException(E);
        else
            qWarning("Unhandled exception: %s", E.what());
    } catch (...) {
        qWarning("Unhandled exception of an unknown type");
    }
}

// ------------------------------------------------------------------- strings

namespace {

// Formats in the "C" locale on the calling thread while it lives. Qt sets the
// process locale from the environment at start, and printf follows it, so
// "%.2f" would give "12,00" under a German locale.
class TClassicNumbers
{
public:
    // uselocale changes the calling thread only and returns what was set before, which the
    // destructor puts back; other threads keep their locale.
    TClassicNumbers() : FPrevious(uselocale(Classic())) {}
    ~TClassicNumbers() { uselocale(FPrevious); }
    TClassicNumbers(const TClassicNumbers&) = delete;
    TClassicNumbers& operator=(const TClassicNumbers&) = delete;

private:
    static locale_t Classic()
    {
        // Made once, at first use, and kept for the life of the process, so formatting does not
        // build a locale each time.
        static const locale_t Locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return Locale;
    }
    locale_t FPrevious;
};

} // namespace

std::string Format(const char* Fmt, ...)
{
    // Has to outlive both passes below: the measured length holds only if the second pass formats
    // under the same locale.
    const TClassicNumbers Numbers;
    va_list Args;
    va_start(Args, Fmt);
    va_list Copy;
    // The measuring pass uses up its argument list, so it gets a copy and Args stays fresh for the
    // writing pass.
    va_copy(Copy, Args);
    const int Needed = std::vsnprintf(nullptr, 0, Fmt, Copy);
    va_end(Copy);
    std::string Result;
    // Zero means empty output and a negative number a formatting error; both return an empty
    // string.
    if (Needed > 0) {
        Result.resize(static_cast<size_t>(Needed));
        // The extra byte is for the terminating null, which lands on the string's own terminator.
        std::vsnprintf(Result.data(), Result.size() + 1, Fmt, Args);
    }
    va_end(Args);
    return Result;
}

std::string IntToStr(int64_t Value)
{
    return std::to_string(Value);
}

bool TryStrToInt64(const std::string& S, int64_t& Value)
{
    return ParseInteger(S, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), Value);
}

bool TryStrToInt(const std::string& S, int32_t& Value)
{
    // Parsed into a wide variable first, so the caller's Value stays as it was when the text is
    // refused.
    int64_t Wide = 0;
    if (!ParseInteger(S, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), Wide))
        return false;
    Value = static_cast<int32_t>(Wide);
    return true;
}

int32_t StrToInt(const std::string& S)
{
    int32_t Value = 0;
    if (!TryStrToInt(S, Value))
        RaiseNotInteger(S);
    return Value;
}

int64_t StrToInt64(const std::string& S)
{
    int64_t Value = 0;
    if (!TryStrToInt64(S, Value))
        RaiseNotInteger(S);
    return Value;
}

int32_t StrToIntDef(const std::string& S, int32_t Default)
{
    int32_t Value = 0;
    return TryStrToInt(S, Value) ? Value : Default;
}

int64_t StrToInt64Def(const std::string& S, int64_t Default)
{
    int64_t Value = 0;
    return TryStrToInt64(S, Value) ? Value : Default;
}

std::string TrimLeft(const std::string& S)
{
    const auto First = std::find_if_not(S.begin(), S.end(), IsBlank);
    return std::string(First, S.end());
}

std::string TrimRight(const std::string& S)
{
    const auto Last = std::find_if_not(S.rbegin(), S.rend(), IsBlank);
    // base() points just past the last byte kept; for a text of blanks only it equals begin(),
    // which gives an empty string.
    return std::string(S.begin(), Last.base());
}

std::string Trim(const std::string& S)
{
    return TrimLeft(TrimRight(S));
}

std::string UpperCase(const std::string& S)
{
    std::string Result(S);
    std::transform(Result.begin(), Result.end(), Result.begin(), AsciiUpper);
    return Result;
}

std::string LowerCase(const std::string& S)
{
    std::string Result(S);
    std::transform(Result.begin(), Result.end(), Result.begin(), AsciiLower);
    return Result;
}

int CompareStr(std::string_view S1, std::string_view S2)
{
    const int C = S1.compare(S2);
    // Reduces the result of compare, of which only the sign is specified, to -1, 0 or 1.
    return (C > 0) - (C < 0);
}

int CompareText(std::string_view S1, std::string_view S2)
{
    const size_t N = std::min(S1.size(), S2.size());
    for (size_t I = 0; I < N; ++I) {
        // Letters are folded to upper case, so "_" (0x5F) sorts after all of them; as unsigned
        // values, bytes of non-ASCII characters sort after ASCII.
        const auto C1 = static_cast<unsigned char>(AsciiUpper(S1[I]));
        const auto C2 = static_cast<unsigned char>(AsciiUpper(S2[I]));
        if (C1 != C2)
            return C1 < C2 ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "ab" against "abc" gives 0 - 1 = -1.
    return (S1.size() > N) - (S2.size() > N);
}

bool SameText(std::string_view S1, std::string_view S2)
{
    return S1.size() == S2.size() && CompareText(S1, S2) == 0;
}

bool IsAscii(std::string_view S)
{
    return std::all_of(S.begin(), S.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

std::string StringReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                          int Flags)
{
    // An empty pattern would match at From without moving it on, and replacing all would never
    // end.
    if (OldPattern.empty())
        return S;
    // ASCII folding keeps every byte in its place, so positions found in Haystack are valid in S,
    // and the text copied from S keeps its case.
    const std::string Haystack = (Flags & rfIgnoreCase) ? UpperCase(S) : S;
    const std::string Needle = (Flags & rfIgnoreCase) ? UpperCase(OldPattern) : OldPattern;
    std::string Result;
    size_t From = 0;
    for (size_t At = Haystack.find(Needle); At != std::string::npos; At = Haystack.find(Needle, From)) {
        Result.append(S, From, At - From).append(NewPattern);
        // The search goes on after the match in the source, so inserted text is not searched
        // again: "aa" to "b" turns "aaa" into "ba", and "a" to "aa" still ends.
        From = At + Needle.size();
        if (!(Flags & rfReplaceAll))
            break;
    }
    return Result.append(S, From, std::string::npos);
}

// --------------------------------------------------------------------- paths

std::string IncludeTrailingPathDelimiter(const std::string& S)
{
    // An empty S becomes "/", the root.
    return (!S.empty() && S.back() == PathDelim) ? S : S + PathDelim;
}

std::string ExcludeTrailingPathDelimiter(const std::string& S)
{
    if (S.size() > 1 && S.back() == PathDelim)
        return S.substr(0, S.size() - 1);
    return S;
}

std::string ExtractFileName(const std::string& FileName)
{
    const size_t At = FileName.rfind(PathDelim);
    return At == std::string::npos ? FileName : FileName.substr(At + 1);
}

std::string ExtractFilePath(const std::string& FileName)
{
    const size_t At = FileName.rfind(PathDelim);
    return At == std::string::npos ? std::string() : FileName.substr(0, At + 1);
}

std::string ExtractFileDir(const std::string& FileName)
{
    const size_t At = FileName.rfind(PathDelim);
    if (At == std::string::npos)
        return std::string();
    return FileName.substr(0, At == 0 ? 1 : At); // the root keeps its delimiter
}

std::string ExtractFileExt(const std::string& FileName)
{
    // Searching for "/" too keeps a dot in a folder name from counting: "/a.b/c" has no extension.
    // "x.tar.gz" gives ".gz", and ".profile" is all extension.
    const size_t At = LastDelimiter(FileName, "./");
    if (At == std::string::npos || FileName[At] != '.')
        return std::string();
    return FileName.substr(At);
}

std::string ChangeFileExt(const std::string& FileName, const std::string& Extension)
{
    // Finds the extension as ExtractFileExt does. Extension brings its own dot: "a.txt" with
    // ".bak" gives "a.bak", and an empty one removes the old.
    const size_t At = LastDelimiter(FileName, "./");
    if (At == std::string::npos || FileName[At] != '.')
        return FileName + Extension;
    return FileName.substr(0, At) + Extension;
}

// --------------------------------------------------------------------- files

bool FileExists(const std::string& FileName)
{
    struct stat St;
    // Any failure of stat counts as missing, including a link whose target is gone or a folder
    // that may not be searched.
    return ::stat(FileName.c_str(), &St) == 0 && !S_ISDIR(St.st_mode);
}

bool DirectoryExists(const std::string& Name)
{
    return StatIs(Name, S_IFDIR);
}

bool ForceDirectories(const std::string& Dir)
{
    const std::string Path = ExcludeTrailingPathDelimiter(Dir);
    if (Path.empty())
        return false;
    if (DirectoryExists(Path))
        return true;
    const std::string Parent = ExtractFileDir(Path);
    // Creates the parents first: "/a/b" makes "/a" before itself. The recursion ends at a folder
    // that exists, at a relative name without a parent, or at the root, which is its own parent.
    if (!Parent.empty() && Parent != Path && !ForceDirectories(Parent))
        return false;
    // Another process may have created the folder since the check above, which is as good as
    // success; a file of that name is not. The process's umask narrows the mode.
    return ::mkdir(Path.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(Path));
}

bool DeleteFile(const std::string& FileName)
{
    return ::unlink(FileName.c_str()) == 0;
}

bool RemoveDir(const std::string& Dir)
{
    return ::rmdir(Dir.c_str()) == 0;
}

bool RenameFile(const std::string& OldName, const std::string& NewName)
{
    // The system checks and renames in one step here, so a file that appears at NewName in the
    // meantime is not overwritten.
    if (::renameat2(AT_FDCWD, OldName.c_str(), AT_FDCWD, NewName.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only these two errors mean that the flag or the call is not supported; others, such as
    // EEXIST, are the real answer and must not reach the plain rename.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // The file system cannot refuse to replace by itself: test first.
    struct stat St;
    // lstat does not follow links, so even a link with no target counts as an existing name.
    if (::lstat(NewName.c_str(), &St) == 0)
        return false;
    return ::rename(OldName.c_str(), NewName.c_str()) == 0;
}

int32_t FileAge(const std::string& FileName)
{
    TDateTime Age = 0;
    if (!FileAge(FileName, Age))
        return -1;
    // A packed date of 0 becomes -1, so callers test one value for both kinds of failure.
    const int32_t Packed = DateTimeToFileDate(Age);
    return Packed == 0 ? -1 : Packed;
}

bool FileAge(const std::string& FileName, TDateTime& FileDateTime)
{
    timespec Time;
    if (!LastWriteTime(FileName, Time))
        return false;
    // The nanoseconds are cut to whole milliseconds, then added as a fraction of a day: 750999999
    // ns counts as 750 ms.
    FileDateTime = UnixToDateTime(Time.tv_sec) + (Time.tv_nsec / 1000000) / MSecsPerDay;
    return true;
}

int FileSetDate(const std::string& FileName, int32_t Age)
{
    TDateTime Value = 0;
    if (!TryFileDateToDateTime(Age, Value))
        return EINVAL;
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the write
    // time, set to a whole second.
    const timespec Times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(DateTimeToUnix(Value)), 0}};
    return ::utimensat(AT_FDCWD, FileName.c_str(), Times, 0) == 0 ? 0 : errno;
}

// ---------------------------------------------------------------------- time

uint32_t GetTickCount()
{
    timespec Now;
    ::clock_gettime(CLOCK_MONOTONIC, &Now);
    // Widened before multiplying, so the sum is exact and only the final cast wraps, about every
    // 49.7 days. Unsigned subtraction of two ticks still gives the right distance across one wrap.
    const uint64_t Ms =
        static_cast<uint64_t>(Now.tv_sec) * 1000 + static_cast<uint64_t>(Now.tv_nsec) / 1000000;
    return static_cast<uint32_t>(Ms);
}

void Sleep(uint32_t Milliseconds)
{
    if (Milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

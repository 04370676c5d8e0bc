// Exceptions and the string, path and file helpers of the class library.
// Text is std::string of UTF-8 bytes; case folding and trimming work on ASCII
// only, so the bytes of other characters pass through untouched.
#pragma once

#include "rtl/DateUtils.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// ---------------------------------------------------------------- exceptions

// Base of every exception the program raises itself; Message is the text the
// message loop shows to the user.
class Exception : public std::exception
{
public:
    explicit Exception(std::string Msg) : Message(std::move(Msg)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
};

// The silent exception: the message loop drops it without a message box.
class EAbort : public Exception
{
public:
    EAbort() : Exception("Operation aborted") {}
    using Exception::Exception;
};

// A text that is not a valid number or date ("'%s' is not a valid integer value").
class EConvertError : public Exception
{
    using Exception::Exception;
};

// A resource the class library could not get, such as a stream the rich-text
// lines could not load or save ("Failed to Load Stream").
class EOutOfResources : public Exception
{
    using Exception::Exception;
};

// Input/output failures outside the streams (text files opened for appending).
class EInOutError : public Exception
{
public:
    EInOutError(std::string Msg, int Code) : Exception(std::move(Msg)), ErrorCode(Code) {}
    int ErrorCode; // errno of the failed call
};

class EStreamError : public Exception
{
public:
    using Exception::Exception;
    int OSError = 0; // the system's error number (errno) when the system refused, else 0
};
// "Cannot create file %s"
class EFCreateError : public EStreamError
{
    using EStreamError::EStreamError;
};
// "Cannot open file %s"
class EFOpenError : public EStreamError
{
    using EStreamError::EStreamError;
};
// "Stream read error": ReadBuffer got fewer bytes than asked for.
class EReadError : public EStreamError
{
    using EStreamError::EStreamError;
};
// "Stream write error": WriteBuffer could not write every byte.
class EWriteError : public EStreamError
{
    using EStreamError::EStreamError;
};
// Index out of bounds, duplicates refused, changes that a sorted list forbids.
class EStringListError : public Exception
{
    using Exception::Exception;
};

// The program's handler of exceptions that reach the message loop (queued
// calls, window handlers); the user interface sets it to show a message box.
using TExceptionHandler = std::function<void(const std::exception& E)>;
extern TExceptionHandler ApplicationHandleException;
// For a loop that caught Error: EAbort is dropped silently; anything else
// goes to ApplicationHandleException, or to the Qt warning log while no
// handler is set.
void HandleException(const std::exception_ptr& Error);

// ------------------------------------------------------------------- strings

// printf-style formatting into a std::string of any length. Arguments follow
// the C rules: pass std::string as .c_str() and int64_t with PRId64 or %lld.
// Numbers come out the same under every locale (a decimal point, no digit
// grouping), because formatted text is also stored and parsed: registry
// values, store files, commands.
std::string Format(const char* Fmt, ...) __attribute__((format(printf, 1, 2)));

std::string IntToStr(int64_t Value);
// Decimal with an optional sign, or hexadecimal after "$" or "0x"; leading
// blanks are allowed, nothing may follow the digits. Out of range or not a
// number raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(const std::string& S);
int64_t StrToInt64(const std::string& S);
int32_t StrToIntDef(const std::string& S, int32_t Default);
int64_t StrToInt64Def(const std::string& S, int64_t Default);
bool TryStrToInt(const std::string& S, int32_t& Value);
bool TryStrToInt64(const std::string& S, int64_t& Value);

// Remove blanks and control characters (every byte <= ' ') from the ends.
std::string Trim(const std::string& S);
std::string TrimLeft(const std::string& S);
std::string TrimRight(const std::string& S);

std::string UpperCase(const std::string& S); // ASCII letters only
std::string LowerCase(const std::string& S);
// <0, 0, >0 like strcmp: CompareStr by bytes, CompareText ignoring ASCII case.
int CompareStr(std::string_view S1, std::string_view S2);
int CompareText(std::string_view S1, std::string_view S2);
bool SameText(std::string_view S1, std::string_view S2);
// Every byte below 0x80: for such texts SameText is as good as a comparison
// through Unicode case mapping, and far cheaper.
bool IsAscii(std::string_view S);

enum TReplaceFlag { rfReplaceAll = 1, rfIgnoreCase = 2 };
// Replaces the first (or, with rfReplaceAll, every) occurrence of OldPattern.
std::string StringReplace(const std::string& S, const std::string& OldPattern, const std::string& NewPattern,
                          int Flags);

// --------------------------------------------------------------------- paths
// Local paths use "/" (PathDelim). The root "/" keeps its delimiter.

constexpr char PathDelim = '/';

std::string IncludeTrailingPathDelimiter(const std::string& S);
std::string ExcludeTrailingPathDelimiter(const std::string& S); // one delimiter; "/" stays "/"
std::string ExtractFileName(const std::string& FileName);       // after the last "/"
std::string ExtractFilePath(const std::string& FileName);       // up to and including the last "/"
std::string ExtractFileDir(const std::string& FileName); // ExtractFilePath without its "/" ("/a" -> "/")
std::string ExtractFileExt(const std::string& FileName); // from the last "." of the name, or ""
std::string ChangeFileExt(const std::string& FileName, const std::string& Extension);

// --------------------------------------------------------------------- files

bool FileExists(const std::string& FileName);  // exists and is not a folder (links followed)
bool DirectoryExists(const std::string& Name); // exists and is a folder (links followed)
bool ForceDirectories(const std::string& Dir); // creates every missing folder of the path
bool DeleteFile(const std::string& FileName);  // not for folders
bool RemoveDir(const std::string& Dir);        // an empty folder only
// Like the platform's move: fails when NewName already exists (never replaces it).
bool RenameFile(const std::string& OldName, const std::string& NewName);

// Last-write time as a packed file date; -1 when the file does not exist or
// its date does not fit the packed form (before 1980).
int32_t FileAge(const std::string& FileName);
// Last-write time as a local TDateTime (with milliseconds); false when missing.
bool FileAge(const std::string& FileName, TDateTime& FileDateTime);
// Sets the last-write time from a packed file date (the access time stays).
// Returns 0 on success, else the errno of the failure (EINVAL for a bad date).
int FileSetDate(const std::string& FileName, int32_t Age);

// ---------------------------------------------------------------------- time

// Milliseconds of a monotonic clock, wrapping at 2^32 like the platform's.
uint32_t GetTickCount();
// Sleeps the calling thread; Sleep(0) yields the rest of its time slice.
void Sleep(uint32_t Milliseconds);

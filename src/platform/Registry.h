// The current user's registry: keys in a tree below HKEY_CURRENT_USER, each key
// with an ordered list of typed values (string, DWORD, binary).
//
// All TRegistry objects of the process share one store, loaded on first use
// from $XDG_CONFIG_HOME/kestrix/registry.ini (default ~/.config) and guarded by
// one mutex, so any thread may use its own TRegistry object.
//
// The file is UTF-8 text: one section per key, named by the key's path below
// the root with "\" separators, and one line per value in .reg notation:
//     [Software\Tolvane\Kestrix\Options]
//     "ConnTimeout"=dword:0000003c
//     "ListExtraCmd"="a \"quoted\" text with a \\ backslash"
//     "LocalColumnWidth"=hex:96,00,00,00
//     @=""                       (the key's default, unnamed value)
// Beyond plain .reg strings, "\n", "\r", "\t" and "\xHH" escapes carry control
// characters and bytes that are not UTF-8, so every string round-trips.
// Key and value names are case-insensitive and keep the case they were created
// with; values keep the order in which they were first written.
//
// Saving: writes change the store in memory and mark it dirty; the file is
// rewritten atomically (a temporary file renamed over the old one) when the
// writer closes its key (CloseKey, OpenKey of another key, destruction) or on
// TRegistry::Flush. A crash never leaves a half-written file; at worst the
// writes of the routine that was running are lost.
//
// A file that cannot be parsed (a bad line, a NUL byte, a last line cut
// before its line end): the sections with bad lines are treated as
// empty, one report goes to the error handler, and the original file is
// copied to "registry.ini.bad" (or "registry.ini.bad.N") before anything is
// saved over it. When that copy cannot be made, or the file exists but cannot
// be read at all, nothing is saved during this run, so the user's file is
// never replaced by a partial one.
#pragma once

#include "rtl/SysUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using HKEY = uintptr_t;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001;

// Raised where the class library's registry raises: reading a value that is
// missing (numbers, binary data) or has another type, writing without an open
// key, or into a key that was deleted meanwhile.
class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

enum class TRegDataType { rdUnknown, rdString, rdInteger, rdBinary };

// Receives one message per problem of the registry file: a file that could not
// be parsed (once, at load) and a save that failed (once until a save works
// again). Without a handler the message goes to qWarning. A message that came
// before the handler was set is handed to it when it is set. The handler runs
// on the thread whose registry call met the problem, outside the store's lock.
using TRegistryErrorHandler = std::function<void(const std::string& message)>;

class TRegistry
{
public:
    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    HKEY RootKey = HKEY_CURRENT_USER; // only HKEY_CURRENT_USER is stored

    // A path starting with "\" is taken from the root, any other path from the
    // key that is open (or from the root when none is). A trailing "\" and empty
    // parts are ignored. An open key is closed first. Without CanCreate a
    // missing key is not opened; the result tells whether a key is now open.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();
    std::string CurrentPath() const; // "Software\Tolvane\Kestrix", empty when none is open

    bool KeyExists(const std::string& key) const;   // relative or absolute, like OpenKey
    bool DeleteKey(const std::string& key);         // with all its subkeys and values
    std::vector<std::string> GetKeyNames() const;   // subkeys of the open key
    std::vector<std::string> GetValueNames() const; // values of the open key, stored order

    // Values of the open key; the name "" is the key's default value.
    bool ValueExists(const std::string& name) const;
    bool DeleteValue(const std::string& name);
    TRegDataType GetDataType(const std::string& name) const; // rdUnknown when missing
    int GetDataSize(const std::string& name) const; // bytes (text without terminator), -1 when missing

    // Class-library style reads: a string of another type, or an integer or
    // binary value that is missing or of another type, raises
    // ERegistryException. A missing string reads as "".
    std::string ReadString(const std::string& name) const;
    int32_t ReadInteger(const std::string& name) const;
    bool ReadBool(const std::string& name) const;
    // Copies the value into the buffer and returns the number of bytes copied;
    // a value larger than the buffer raises.
    int ReadBinaryData(const std::string& name, void* buffer, int bufSize) const;

    // The settings routines' reads: when the value exists with the right type,
    // it is stored in `value` and the result is true; a missing value or one of
    // another type (logged) leaves `value` alone and gives false.
    bool TryReadString(const std::string& name, std::string& value) const;
    bool TryReadInteger(const std::string& name, int32_t& value) const;
    bool TryReadBool(const std::string& name, bool& value) const; // any non-zero DWORD is true
    bool TryReadBinary(const std::string& name, std::vector<uint8_t>& value) const;

    // Writes replace a value of the same name in place (any type) or append a
    // new one. Booleans are stored as DWORD 0 or 1.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteBinaryData(const std::string& name, const void* buffer, int bufSize);

    // Saves the store when it changed since the last save; false when the save
    // failed (the failure is also reported through the error handler).
    static bool Flush();
    static void SetErrorHandler(TRegistryErrorHandler handler);
    // The registry file path; used by tests and by the error texts.
    static std::string FileName();
    // Drops the loaded store without saving, so the next use loads the file
    // again (tests use it to check what a fresh start reads).
    static void ResetForTesting();

private:
    std::string ResolvePath(const std::string& key) const;

    bool FOpen = false;
    std::string FCurrentPath;
};

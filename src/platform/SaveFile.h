// Atomic file writing for every file the program stores (registry, site store,
// queue, bookmarks): the data goes to a temporary file in the target's folder,
// each write is checked, the file is synced to disk and then renamed over the
// target. A crash or a full disk leaves the old file whole, and a failed save
// is reported with a text that names the file and the cause.
//
// The temporary copy ("<target>.kxsave-" and six characters) is readable by
// the user alone until it replaces the target, which keeps its permissions; a
// new target gets the usual mode (0666 less the umask), or 0600 for the
// program's own stores, which hold enciphered passwords.
// A copy left by a save that was killed is removed by the next save of the
// same file (each save holds a lock on its copy, which dies with the process).
#pragma once

#include "rtl/Classes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Who may read a file that a save creates.
enum class TNewFileAccess {
    Shared, // a document of the user: 0666 less the umask
    Private // a store of the program: the user alone (0600)
};

class TSaveFile
{
public:
    explicit TSaveFile(const std::string& fileName, TNewFileAccess access = TNewFileAccess::Shared);
    ~TSaveFile(); // an uncommitted file is discarded
    TSaveFile(const TSaveFile&) = delete;
    TSaveFile& operator=(const TSaveFile&) = delete;

    // Creates the temporary file. The target is not touched until Commit.
    bool Open();
    // Appends bytes; after the first failure every further call fails too, so a
    // writer may check only the result of Commit.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& data);
    // Syncs and renames the temporary file over the target; a file that had
    // failed (or was never opened) is discarded and the result is false.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    bool IsOpen() const { return FHandle >= 0; }
    int Handle() const { return FHandle; } // the temporary file; -1 when closed
    bool Failed() const { return !FError.empty(); }
    const std::string& ErrorText() const { return FError; }
    const std::string& FileName() const { return FFileName; }
    int64_t BytesWritten() const { return FWritten; }

private:
    bool Fail(const std::string& action, int error);
    void CloseHandle();

    std::string FFileName;   // the target
    std::string FTargetPath; // the target with symbolic links resolved
    std::string FTempName;
    TNewFileAccess FAccess;
    int FHandle = -1;
    int64_t FWritten = 0;
    std::string FError;
};

// The store files' stream: a handle stream over TSaveFile's temporary file, so
// the writers write field by field as into any file stream (seeking included).
// Commit puts the file in place; a stream destroyed without Commit, or one
// whose write failed, leaves the old file untouched. Creating raises
// EFCreateError "Cannot create file %s" like a file stream in create mode.
class TSaveFileStream : public THandleStream
{
public:
    explicit TSaveFileStream(const std::string& fileName);
    ~TSaveFileStream() override;

    int64_t Write(const void* Buffer, int64_t Count) override; // 0 after a failure
    bool Commit();
    const std::string& ErrorText() const { return FFile.ErrorText(); }

private:
    TSaveFile FFile;
};

// Writes `data` as the whole content of `fileName` through TSaveFile; on
// failure the result is false and `error` holds the reason.
bool SaveFileAtomically(const std::string& fileName, const std::string& data, std::string& error,
                        TNewFileAccess access = TNewFileAccess::Shared);

// Test hook: every save fails with "No space left on device" once it has
// written more than `bytes` bytes; -1 switches the fault off. The disk-full
// path can thus be tested even as root, for whom permissions do not fail.
void SetSaveFileWriteLimitForTesting(int64_t bytes);

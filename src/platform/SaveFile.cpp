#include "SaveFile.h"

#include "rtl/SysUtils.h"

#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int64_t> WriteLimitForTesting{-1};

// A link is saved through to its target, so the link itself survives.
std::string ResolveTarget(const std::string& fileName)
{
    const QFileInfo info(QString::fromStdString(fileName));
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target.toStdString();
    }
    return fileName;
}

// An existing target keeps its permission bits; a new file gets 0666 less
// the umask, or 0600 when it is private.
mode_t TargetMode(const std::string& path, TNewFileAccess access)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    if (access == TNewFileAccess::Private)
        return 0600;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The temporary copy is "<target>.kxsave-" and six letters or digits: a name
// no user file is likely to have, since stale copies are deleted by it.
const char* const TempInfix = ".kxsave-";
constexpr size_t TempSuffixLength = 6;

bool IsTempCopyOf(const std::string& name, const std::string& baseName)
{
    const std::string prefix = baseName + TempInfix;
    if (name.size() != prefix.size() + TempSuffixLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// A save holds a lock on its temporary copy until it ends, and the lock dies
// with the process, so a copy nobody holds was left by a save that was killed.
// Such copies (our own plain files only) are removed: they may hold a whole
// store, enciphered passwords included.
void RemoveStaleCopies(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : targetPath.substr(0, slash + 1);
    const std::string baseName = slash == std::string::npos ? targetPath : targetPath.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTempCopyOf(entry->d_name, baseName))
            continue;
        const std::string path = (slash == std::string::npos ? "" : folder) + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st
        {
        };
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

TSaveFile::TSaveFile(const std::string& fileName, TNewFileAccess access)
    : FFileName(fileName), FTargetPath(ResolveTarget(fileName)), FAccess(access)
{
}

TSaveFile::~TSaveFile()
{
    Discard();
}

// The copy is private to the user (0600) while it is written; it takes the
// target's permissions only when it becomes the target.
bool TSaveFile::Open()
{
    Discard();
    FError.clear();
    FWritten = 0;
    RemoveStaleCopies(FTargetPath);
    for (;;) {
        std::string pattern = FTargetPath + TempInfix + std::string(TempSuffixLength, 'X');
        FHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (FHandle < 0)
            return Fail("create a temporary file for", errno);
        FTempName = pattern;
        struct stat st
        {
        };
        if (::flock(FHandle, LOCK_EX) != 0 || ::fstat(FHandle, &st) != 0)
            return Fail("lock", errno);
        // Another save cleaning up may have taken the new copy for a stale one
        // before it was locked; then it is gone and a new one is made.
        if (st.st_nlink > 0)
            return true;
        CloseHandle();
        FTempName.clear();
    }
}

bool TSaveFile::Write(const void* data, size_t size)
{
    if (!IsOpen() || Failed())
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const int64_t limit = WriteLimitForTesting.load();
        size_t chunk = size;
        if (limit >= 0) {
            if (FWritten >= limit)
                return Fail("write", ENOSPC);
            chunk = std::min<size_t>(chunk, static_cast<size_t>(limit - FWritten));
        }
        const ssize_t n = ::write(FHandle, p, chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail("write", n < 0 ? errno : ENOSPC);
        p += n;
        size -= static_cast<size_t>(n);
        FWritten += n;
    }
    return true;
}

bool TSaveFile::Write(const std::string& data)
{
    return Write(data.data(), data.size());
}

bool TSaveFile::Commit()
{
    if (!IsOpen() || Failed()) {
        if (!Failed())
            FError = "Cannot write file " + FFileName + ": it was not opened";
        Discard();
        return false;
    }
    if (::fsync(FHandle) != 0)
        return Fail("write", errno);
    if (::fchmod(FHandle, TargetMode(FTargetPath, FAccess)) != 0)
        return Fail("set the permissions of", errno);
    // Renamed while still locked, so no other save takes the copy for stale;
    // the data is on disk already, so closing cannot lose any of it.
    if (::rename(FTempName.c_str(), FTargetPath.c_str()) != 0)
        return Fail("replace", errno);
    FTempName.clear();
    CloseHandle();
    return true;
}

void TSaveFile::Discard()
{
    CloseHandle();
    if (!FTempName.empty()) {
        ::unlink(FTempName.c_str());
        FTempName.clear();
    }
}

bool TSaveFile::Fail(const std::string& action, int error)
{
    if (!Failed())
        FError = "Cannot " + action + " file " + FFileName + ": " + std::strerror(error);
    Discard();
    return false;
}

void TSaveFile::CloseHandle()
{
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

TSaveFileStream::TSaveFileStream(const std::string& fileName) : THandleStream(-1), FFile(fileName)
{
    if (!FFile.Open())
        throw EFCreateError(Format("Cannot create file %s", fileName.c_str()));
    FHandle = FFile.Handle();
}

TSaveFileStream::~TSaveFileStream() = default;

int64_t TSaveFileStream::Write(const void* Buffer, int64_t Count)
{
    if (Count <= 0)
        return 0;
    if (FFile.Write(Buffer, size_t(Count)))
        return Count;
    FHandle = -1; // the failed file has been dropped with its descriptor
    return 0;
}

bool TSaveFileStream::Commit()
{
    FHandle = -1;
    return FFile.Commit();
}

bool SaveFileAtomically(const std::string& fileName, const std::string& data, std::string& error,
                        TNewFileAccess access)
{
    TSaveFile file(fileName, access);
    const bool ok = file.Open() && file.Write(data) && file.Commit();
    error = ok ? std::string() : file.ErrorText();
    return ok;
}

void SetSaveFileWriteLimitForTesting(int64_t bytes)
{
    WriteLimitForTesting.store(bytes);
}

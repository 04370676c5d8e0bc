#include "SaveFile.h"

#include "rtl/SysUtils.h"

#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// An existing target keeps its permission bits; a new file gets 0666 less the umask.
mode_t TargetMode(const std::string& path)
{
    struct stat st
    {
    };
    if (::stat(path.c_str(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TSaveFile::TSaveFile(const std::string& fileName) : FFileName(fileName), FTargetPath(ResolveTarget(fileName))
{
}

TSaveFile::~TSaveFile()
{
    Discard();
}

bool TSaveFile::Open()
{
    Discard();
    FError.clear();
    FWritten = 0;
    std::string pattern = FTargetPath + ".XXXXXX";
    FHandle = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (FHandle < 0)
        return Fail("create a temporary file for", errno);
    FTempName = pattern;
    if (::fchmod(FHandle, TargetMode(FTargetPath)) != 0)
        return Fail("set the permissions of", errno);
    return true;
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
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0)
        return Fail("write", errno);
    if (::rename(FTempName.c_str(), FTargetPath.c_str()) != 0)
        return Fail("replace", errno);
    FTempName.clear();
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

bool SaveFileAtomically(const std::string& fileName, const std::string& data, std::string& error)
{
    TSaveFile file(fileName);
    const bool ok = file.Open() && file.Write(data) && file.Commit();
    error = ok ? std::string() : file.ErrorText();
    return ok;
}

void SetSaveFileWriteLimitForTesting(int64_t bytes)
{
    WriteLimitForTesting.store(bytes);
}

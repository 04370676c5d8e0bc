/*
 * Builds test data, moves whole files to and from disk through POSIX calls, and prepares folders
 * and a file that resists deletion. The byte helpers take and return whole strings, so a test can
 * compare contents directly; the store variants are all built on the little-endian patcher.
 * Failures come back as empty strings, false or zero, except an offset outside the string, which
 * throws.
 */
#include "TestFiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <system_error>
#include <utility>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kxtest {

std::string PatternBytes(int64_t Count)
{
    // A 32-bit linear congruential sequence: every offset gets a byte that
    // depends on the offset, with no short period.
    std::string Out(static_cast<size_t>(Count), '\0');
    uint32_t State = 0x2545F491u;
    for (char& C : Out) {
        // The arithmetic wraps modulo 2^32. The top byte is taken because the low bits of such a
        // sequence repeat after short periods.
        State = State * 1664525u + 1013904223u;
        C = static_cast<char>(State >> 24);
    }
    return Out;
}

std::string LinuxForm(const std::string& Wire)
{
    std::string Text;
    // A CR is dropped only when LF follows at once, so "a\r\r\nb" becomes "a\r\nb" and a CR at the
    // very end stays.
    for (std::size_t I = 0; I < Wire.size(); ++I)
        if (Wire[I] != '\r' || I + 1 == Wire.size() || Wire[I + 1] != '\n')
            Text += Wire[I];
    return Text;
}

std::string ReadFileBytes(const std::string& Path)
{
    const int F = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (F < 0)
        return {};
    std::string Out;
    char Buffer[65536];
    for (;;) {
        const ssize_t N = ::read(F, Buffer, sizeof Buffer);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Out.append(Buffer, static_cast<size_t>(N));
    }
    ::close(F);
    return Out;
}

std::string WithLittleEndian(std::string Bytes, size_t At, uint32_t Value, size_t Size)
{
    // Lowest byte first: Value 0x0102 with Size 2 writes 02, then 01. Size must not exceed 4, the
    // width of Value.
    for (size_t i = 0; i < Size; ++i)
        Bytes.at(At + i) = static_cast<char>(Value >> (8 * i));
    return Bytes;
}

std::vector<TNewerStoreFile> NewerStoreFiles(const std::string& Full, size_t VersionAt, uint16_t Newer)
{
    // The last four bytes are split off so that "more" can go between the records and them. Full
    // needs at least four bytes, and its first half must still contain the version field, or
    // patching the cut copy throws.
    const std::string Records = Full.substr(0, Full.size() - 4);
    const std::string Marker = Full.substr(Records.size());
    return {
        {"the same layout", WithLittleEndian(Full, VersionAt, Newer, 2), true},
        {"the highest version", WithLittleEndian(Full, VersionAt, 0xFFFF, 2), true},
        {"records longer than this version knows",
         WithLittleEndian(Records + "more" + Marker, VersionAt, Newer, 2), false},
        {"cut short", WithLittleEndian(Full.substr(0, Full.size() / 2), VersionAt, Newer, 2), false},
    };
}

unsigned FileMode(const std::string& Path)
{
    struct stat St
    {
    };
    return ::stat(Path.c_str(), &St) == 0 ? St.st_mode & 07777 : 0;
}

bool WriteFileBytes(const std::string& Path, const std::string& Bytes)
{
    const int F = ::open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (F < 0)
        return false;
    size_t Done = 0;
    while (Done < Bytes.size()) {
        const ssize_t N = ::write(F, Bytes.data() + Done, Bytes.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N <= 0)
            break;
        Done += static_cast<size_t>(N);
    }
    // A delayed write error may surface only at close, so its result counts too.
    const bool Closed = ::close(F) == 0;
    return Done == Bytes.size() && Closed;
}

std::string TestFolder()
{
    const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string Name = std::string(Info->test_suite_name()) + "." + Info->name();
    // Parameterized tests have slashes in their names, which would otherwise create nested
    // folders.
    std::replace(Name.begin(), Name.end(), '/', '_');
    const QString Path = QDir::current().filePath(QString::fromStdString(Name));
    return QDir().mkpath(Path) ? Path.toStdString() : std::string();
}

TUndeletable::TUndeletable(std::string Path)
    : FPath(std::move(Path)), FFolder(FPath.substr(0, FPath.rfind('/')))
{
    // Deleting a file needs write permission on its folder, not on the file. Path must contain a
    // slash, since the folder is the part before the last one.
    FHolds = ::geteuid() == 0 ? SetImmutable(true) : ::chmod(FFolder.c_str(), 0555) == 0;
}

TUndeletable::~TUndeletable()
{
    if (!FHolds)
        return;
    if (::geteuid() == 0)
        SetImmutable(false);
    else
        ::chmod(FFolder.c_str(), 0755);
}

std::string TUndeletable::Reason()
{
    return std::generic_category().message(::geteuid() == 0 ? EPERM : EACCES);
}

bool TUndeletable::SetImmutable(bool On) const
{
    const int File = ::open(FPath.c_str(), O_RDONLY);
    if (File < 0)
        return false;
    int Flags = 0;
    bool Done = ::ioctl(File, FS_IOC_GETFLAGS, &Flags) == 0;
    Flags = On ? (Flags | FS_IMMUTABLE_FL) : (Flags & ~FS_IMMUTABLE_FL);
    // Flags are written only after a successful read, so the file's other flags survive.
    Done = Done && ::ioctl(File, FS_IOC_SETFLAGS, &Flags) == 0;
    ::close(File);
    return Done;
}

} // namespace kxtest

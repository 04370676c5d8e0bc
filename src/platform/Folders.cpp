#include "Folders.h"

#include "rtl/SysUtils.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Folders {

namespace {

std::string StandardLocation(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location).toStdString();
}

// Checks an open folder against what a private folder must be; narrows the
// mode of a folder of ours that others could reach.
bool CheckOwnFolder(int handle, const std::string& path, std::string& error)
{
    struct stat st
    {
    };
    if (::fstat(handle, &st) != 0) {
        error = "The temporary folder " + path + " cannot be checked: " + std::strerror(errno);
        return false;
    }
    if (st.st_uid != ::getuid()) {
        error = "The temporary folder " + path + " belongs to another user (uid " +
                std::to_string(st.st_uid) +
                "). Kestrix does not use a folder that others control; remove it or set TMPDIR to another "
                "folder.";
        return false;
    }
    if ((st.st_mode & 077) != 0 && ::fchmod(handle, 0700) != 0) {
        error = "The temporary folder " + path +
                " is open to other users and cannot be made private: " + std::strerror(errno);
        return false;
    }
    return true;
}

std::string NotAFolderMessage(const std::string& path, bool link)
{
    return "The temporary folder " + path + (link ? " is a symbolic link" : " is not a folder") +
           ". Kestrix does not use a folder that others could have planted; remove it or set TMPDIR to "
           "another "
           "folder.";
}

// A folder temporary files can go in: a real folder this user may write in,
// and not the root of the file system.
bool IsUsableTempPath(const QString& path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && path != "/" && info.isDir() &&
           ::access(QFile::encodeName(path).constData(), W_OK | X_OK) == 0;
}

// TMPDIR when it names a usable folder, else /tmp; never an empty path, which
// would put the private temporary folder into the root of the file system.
std::string ChooseTempPath(const QString& given)
{
    const QString path = given.isEmpty() ? QString() : QDir(given).canonicalPath();
    return IsUsableTempPath(path) ? path.toStdString() : std::string("/tmp");
}

// Chosen once for each value of TMPDIR: a folder that appears or goes during
// the run must not move the private temporary folder, which is made at start
// and removed at the end.
std::string TempPath()
{
    static std::mutex lock;
    static QString chosenFor;
    static std::string chosen;
    const QString given = qEnvironmentVariable("TMPDIR");
    const std::lock_guard<std::mutex> guard(lock);
    if (chosen.empty() || given != chosenFor) {
        chosen = ChooseTempPath(given);
        chosenFor = given;
    }
    return chosen;
}

} // namespace

std::string DataFolder()
{
    return StandardLocation(QStandardPaths::GenericDataLocation) + "/kestrix";
}

std::string LogFolderDefault()
{
    return DataFolder() + "/Logs";
}

std::string LogFolderOrDefault(const std::string& folder)
{
    return Trim(folder).empty() ? LogFolderDefault() : folder;
}

std::string DocumentsFolder()
{
    return StandardLocation(QStandardPaths::DocumentsLocation);
}

std::string ProgramFolder()
{
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string ProgramFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString();
}

std::string PrivateTempFolderName(const std::string& dataFolder)
{
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromStdString(dataFolder), QCryptographicHash::Sha1);
    return "kestrix-" + std::to_string(::getuid()) + "-" + digest.toHex().left(8).toStdString();
}

std::string PrivateTempFolder()
{
    return TempPath() + "/" + PrivateTempFolderName(DataFolder());
}

bool MakePrivateFolder(const std::string& path)
{
    return QDir().mkpath(QString::fromStdString(path)) && ::chmod(path.c_str(), 0700) == 0;
}

bool MakeFoldersPrivately(const std::string& path)
{
    const QFileInfo info(QDir::cleanPath(QString::fromStdString(path)));
    if (info.isDir())
        return true;
    const std::string parent = info.path().toStdString();
    if (parent != info.filePath().toStdString() && !MakeFoldersPrivately(parent))
        return false;
    const QByteArray name = QFile::encodeName(info.filePath());
    return ::mkdir(name.constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(info.filePath()).isDir());
}

bool MakeDataFolderCurrent(std::string& error)
{
    const QString folder = QString::fromStdString(DataFolder());
    if (!QDir().mkpath(folder)) {
        error = "The data folder " + folder.toStdString() + " cannot be created.";
        return false;
    }
    if (!MakePrivateFolder(folder.toStdString())) {
        error = "The data folder " + folder.toStdString() +
                " cannot be made private to its user: " + std::strerror(errno);
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        error = "The data folder " + folder.toStdString() + " cannot be made the current folder.";
        return false;
    }
    return true;
}

bool PreparePrivateTempFolder(std::string& error)
{
    const std::string path = PrivateTempFolder();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "The temporary folder " + path + " cannot be created: " + std::strerror(errno);
        return false;
    }
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0) {
        error = "The temporary folder " + path + " cannot be checked: " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = NotAFolderMessage(path, S_ISLNK(st.st_mode));
        return false;
    }
    // Checked through a descriptor opened without following links, so a link
    // swapped in after lstat cannot pass.
    const int handle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (handle < 0) {
        error = errno == ELOOP || errno == ENOTDIR
                    ? NotAFolderMessage(path, errno == ELOOP)
                    : "The temporary folder " + path + " cannot be opened: " + std::strerror(errno);
        return false;
    }
    const bool ok = CheckOwnFolder(handle, path, error);
    ::close(handle);
    return ok;
}

bool RemovePrivateTempFolder()
{
    const std::string path = PrivateTempFolder();
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return RemoveTree(path);
}

namespace {

// One entry of a tree being removed, deepest first: links and files are
// unlinked as entries, folders removed once empty.
int RemoveEntry(const char* path, const struct stat*, int type, struct FTW*)
{
    const int result = type == FTW_DP ? ::rmdir(path) : ::unlink(path);
    return result == 0 || errno == ENOENT ? 0 : -1;
}

} // namespace

// By the path's bytes (names that are not UTF-8 included), depth first,
// never crossing a link.
bool RemoveTree(const std::string& path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;
    return ::nftw(path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

} // namespace Folders

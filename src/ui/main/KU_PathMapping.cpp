/*
 * Both placing functions let LocalPathOfRemote build the path and then test its result with
 * LiesInside, which compares text only and resolves no symbolic links.
 */
#include "ui/main/KU_PathMapping.h"

#include "engine/KU_FtpThread.h"
#include "engine/KU_Utilities.h"

#include <filesystem>

namespace {

bool StartsWith(const std::string& Text, const std::string& Prefix)
{
    return Text.compare(0, Prefix.size(), Prefix) == 0;
}

// The path with "." and ".." resolved and one trailing "/".
std::string Normal(const std::string& Path)
{
    return IncludeTrailingChar(std::filesystem::path(Path).lexically_normal().generic_string(), '/');
}

} // namespace

bool LiesInside(const std::string& Folder, const std::string& Path)
{
    // Both sides end in "/", so "/a/bc" is not taken to lie inside "/a/b". An empty Folder holds
    // nothing.
    return !Folder.empty() && StartsWith(Normal(Path), Normal(Folder));
}

bool PlaceDownload(const std::string& RemoteBase, const std::string& RemotePath,
                   const std::string& LocalTarget, TDownloadPlace& Place)
{
    const std::string Base = IncludeTrailingChar(RemoteBase, '/');
    // With base "/pub", "/public/f" does not match "/pub/" and gets "/". This field is set even
    // when the call then returns false.
    Place.RemoteDir = StartsWith(RemotePath, Base) ? Base : "/";
    std::string Local;
    if (!LocalPathOfRemote(LocalTarget, Place.RemoteDir, RemotePath, Local) ||
        !LiesInside(LocalTarget, Local))
        return false;
    const bool Folder = !RemotePath.empty() && RemotePath.back() == '/';
    if (!Folder && Local.back() == '/')
        return false;
    // A folder gets the target itself, as the queue's walk places what it finds by cutting off
    // RemoteDir.
    Place.LocalFile = Folder ? IncludeTrailingChar(LocalTarget, '/') : Local;
    return true;
}

bool PlaceUpload(const std::string& LocalBase, const std::string& LocalPath, const std::string& RemoteTarget,
                 std::string& RemotePath)
{
    std::string Remote;
    if (!LocalPathOfRemote(RemoteTarget, LocalBase, LocalPath, Remote) || !LiesInside(RemoteTarget, Remote) ||
        Remote.back() == '/')
        return false;
    RemotePath = Remote;
    return true;
}

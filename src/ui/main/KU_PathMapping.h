// Where the entries of a transfer go on the other side. A path is placed by
// cutting a base folder off its front, on whole folder names only, and putting
// what remains below the target folder. What remains must be plain names (no
// empty name, ".", ".." or NUL), so an absolute or climbing remainder is
// refused, and every result is checked to lie inside the target folder.
// Paths use "/" on both sides.
#pragma once

#include <string>

// A download of a remote entry into a local folder.
struct TDownloadPlace
{
    std::string LocalFile; // a file's local path; for a folder the target folder (trailing "/")
    std::string RemoteDir; // the base the queue's folder walk cuts off what it finds
};

// RemotePath below RemoteBase keeps the rest of its path below LocalTarget;
// any other remote path keeps its whole path there (its base is "/"). A
// folder ends with "/". False when the path cannot be placed safely.
bool PlaceDownload(const std::string& RemoteBase, const std::string& RemotePath,
                   const std::string& LocalTarget, TDownloadPlace& Place);

// An upload of LocalPath, found below LocalBase, into RemoteTarget: the
// remote path. False when LocalPath does not lie below LocalBase on whole
// folder names or cannot be placed safely.
bool PlaceUpload(const std::string& LocalBase, const std::string& LocalPath, const std::string& RemoteTarget,
                 std::string& RemotePath);

// Whether Path lies inside Folder (or is Folder itself), after "." and ".."
// parts of both have been resolved as text.
bool LiesInside(const std::string& Folder, const std::string& Path);

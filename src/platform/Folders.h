// The program's folders. Paths are returned without a trailing "/".
//
// - Data folder: $XDG_DATA_HOME/kestrix (default ~/.local/share/kestrix). The
//   program makes it the current folder at start, so the store files opened
//   by their bare names ("FtpSites.SMF", "Kestrix.BMF", "Kestrix.QFL") live
//   there. It is the user's alone (0700): the stores hold passwords.
// - Log folder default: the data folder's "Logs" subfolder.
// - Documents folder: the desktop's documents folder (empty when unknown).
// - Program folder and file: where the running executable is.
// - Private temporary folder: <temporary path>/kestrix-<uid>-<digest>, mode
//   0700, where the temporary path is TMPDIR when that names a folder the
//   user can write in, else /tmp (never the root of the file system), and
//   the digest names the data folder: an instance on another data
//   folder (another XDG_DATA_HOME) has a folder of its own, so one that ends
//   and empties its folder never takes the other's edited files. It is
//   checked with lstat/fstat to be a real folder owned by this user; a planted
//   symbolic link or a folder of another owner is refused, and the program
//   must not start then (PreparePrivateTempFolder gives the message to show).
#pragma once

#include <string>

namespace Folders {

std::string DataFolder();
std::string LogFolderDefault();
// The log folder the options name; a blank one (an emptied setting) means
// the default, never the root of the file system.
std::string LogFolderOrDefault(const std::string& folder);
std::string DocumentsFolder();
std::string ProgramFolder();
std::string ProgramFileName(); // the executable's file name without folder
std::string PrivateTempFolder();
// The private temporary folder's name (inside the temporary path) for an
// instance working on that data folder.
std::string PrivateTempFolderName(const std::string& dataFolder);

// Creates the data folder with its parents, makes it private (0700, also when
// an older version made it open to others) and makes it the current folder.
bool MakeDataFolderCurrent(std::string& error);

// Creates a folder with its parents (the parents get the usual mode) and
// makes the folder itself readable by the user alone (0700).
bool MakePrivateFolder(const std::string& path);

// Creates a folder with every missing parent, each folder made readable by
// the user alone (0700); folders that are there keep their mode (a folder of
// the user's is never changed). True when the folder is there.
bool MakeFoldersPrivately(const std::string& path);

// Creates the private temporary folder when missing and checks that it is a
// real folder owned by this user, not reachable by others (a folder of ours
// with a wider mode is narrowed to 0700). On refusal `error` holds a message
// for the user and the program must stop.
bool PreparePrivateTempFolder(std::string& error);

// Deletes the private temporary folder with everything in it, provided it is
// still our own real folder; symbolic links inside are removed, never followed.
bool RemovePrivateTempFolder();

// Deletes a folder tree without following symbolic links: a link is removed
// as an entry, its target is untouched. A path that is itself a link removes
// only the link. True when everything is gone (a missing path counts as gone).
bool RemoveTree(const std::string& path);

} // namespace Folders

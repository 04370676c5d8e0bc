// The editing rules that need no widget: which files can be edited, where a
// fetched remote file is kept, which program edits a file, how a program's
// text becomes a command, and whether the session is still on the server an
// edited file came from.
#pragma once

#include "engine/KU_SessionLogin.h"
#include "rtl/Classes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QByteArray;
class TFtpMainThread;

// The largest file the internal editor takes: it holds the whole text, and
// loading it must not hold the window for long.
constexpr int64_t LargestEditorFile = 8 * 1024 * 1024;

// Only a regular file can be edited: a pipe or a device would never end its
// reading. For the internal editor it is also no larger than
// LargestEditorFile. Empty when FileName can be edited; else why not, for
// the user.
std::string EditRefusal(const std::string& FileName, bool InternalEditor);

// The whole of a file for the internal editor, on the same terms, without
// ever waiting for a writer (a file that became a pipe meanwhile). False
// with Error for the user when it is refused or cannot be read.
bool ReadEditorFile(const std::string& FileName, QByteArray& Bytes, std::string& Error);

// The local name of a remote file: the last part of its name, so a server's
// "../x" or "a/b" never leads out of the folder it is fetched into; a name
// with nothing left ("", ".", "..") becomes "file".
std::string EditorLocalName(const std::string& RemoteName);

// A program text of the options as a command: the whole text when it names
// an existing file, else its first word (a path, or a name looked up in
// PATH) followed by the other words as arguments. False when no program is
// found.
struct TEditorCommand
{
    std::string Program;
    std::vector<std::string> Arguments;
};
bool ResolveEditorCommand(const std::string& Text, TEditorCommand& Command);

// The program of the file associations ("ext;ext=program" lines) for FileName:
// every line whose extensions hold the file's, in order, a later one
// replacing an earlier one. A line whose program is missing asks
// AskUseDefault (with the program's text): false stops the choice
// (Cancelled), true goes on with the next lines. Program stays empty when no
// line gives one.
struct TEditorChoice
{
    bool Cancelled = false;
    std::string Program;
};
TEditorChoice ProgramForFile(const TStrings& Associations, const std::string& FileName,
                             const std::function<bool(const std::string& Program)>& ProgramExists,
                             const std::function<bool(const std::string& Program)>& AskUseDefault);

// The default editor of the options: empty or beginning with "*" is the
// internal editor.
bool UsesInternalEditor(const std::string& DefaultEditor);

// The server a remote file was fetched from (the identity of the session's
// login), and its path there.
struct TEditOrigin
{
    TLoginIdentity Server;
    std::string RemotePath;
};
TEditOrigin EditOriginOf(const TFtpMainThread& Session, const std::string& RemotePath);
// The session is logged in to the server the file came from.
bool SessionIsOrigin(const TFtpMainThread& Session, const TEditOrigin& Origin);

/*
 * Decides whether a local file can be edited, reads it for the internal editor, chooses the
 * external program, and ties an edit to the server it came from. EditRefusal and ReadEditorFile
 * apply the same RefusalOf rules, the first to a name, the second to the file it has opened.
 * Errors come back as texts to show, and an empty text means that nothing was refused.
 */
#include "ui/rules/KU_EditRules.h"

#include "engine/KU_FtpMain.h"
#include "engine/KU_Utilities.h"
#include "platform/Process.h"
#include "rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why a file of this kind and size is not edited; empty when it is.
std::string RefusalOf(const std::string& FileName, const struct stat& St, bool InternalEditor)
{
    if (!S_ISREG(St.st_mode))
        return Format("%s is not a regular file and cannot be edited.", FileName.c_str());
    // The size limit binds the internal editor alone, and a file of exactly LargestEditorFile
    // bytes still passes.
    if (InternalEditor && St.st_size > LargestEditorFile)
        return Format("%s is too big for the text editor (%s; it takes at most %s).", FileName.c_str(),
                      FormatFileSize(-1, St.st_size).c_str(), FormatFileSize(-1, LargestEditorFile).c_str());
    return {};
}

std::string UnreadableText(const std::string& FileName)
{
    return Format("Cannot open file %s", FileName.c_str());
}

bool IsProgramFile(const std::string& Path)
{
    const QFileInfo Info(QString::fromStdString(Path));
    return Info.isFile() && Info.isExecutable();
}

} // namespace

std::string EditRefusal(const std::string& FileName, bool InternalEditor)
{
    struct stat St = {};
    if (::stat(FileName.c_str(), &St) != 0)
        return UnreadableText(FileName);
    return RefusalOf(FileName, St, InternalEditor);
}

bool ReadEditorFile(const std::string& FileName, QByteArray& Bytes, std::string& Error)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang here, before fstat could
    // show that it is not a regular file.
    const int Handle = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Handle < 0) {
        Error = UnreadableText(FileName);
        return false;
    }
    struct stat St = {};
    // Asks the open handle, not the name, so the file checked is the file read even if the name
    // has been given to another one since.
    Error = ::fstat(Handle, &St) != 0 ? UnreadableText(FileName) : RefusalOf(FileName, St, true);
    if (Error.empty()) {
        // A file that grew past the limit since it was looked at is not read on.
        QFile File;
        // One byte more than the limit is requested, so that an oversized file shows in the length
        // read. A QFile opened on a descriptor does not close it by default, hence the explicit
        // close below.
        if (File.open(Handle, QIODevice::ReadOnly))
            Bytes = File.read(LargestEditorFile + 1);
        if (!File.isOpen() || File.error() != QFileDevice::NoError || Bytes.size() > LargestEditorFile)
            Error = Format("Cannot read file %s", FileName.c_str());
    }
    ::close(Handle);
    return Error.empty();
}

std::string EditorLocalName(const std::string& RemoteName)
{
    const size_t Slash = RemoteName.find_last_of("/\\");
    std::string Name = Slash == std::string::npos ? RemoteName : RemoteName.substr(Slash + 1);
    // NULs go before the test for special names, since removing one can leave "." or "..".
    Name.erase(std::remove(Name.begin(), Name.end(), '\0'), Name.end());
    if (Name.empty() || Name == "." || Name == "..")
        return "file";
    return Name;
}

bool ResolveEditorCommand(const std::string& Text, TEditorCommand& Command)
{
    Command = {};
    // The whole text is tried as a path first, so a program path with blanks works without quotes.
    if (IsProgramFile(Text)) {
        Command.Program = Text;
        return true;
    }
    std::vector<std::string> Words = SplitCommandLine(Text);
    if (Words.empty())
        return false;
    const std::string& First = Words.front();
    // A first word with "/" is taken as a path only; a bare name is looked up in PATH. If neither
    // gives a program, Command stays empty and the result is false.
    if (First.find('/') != std::string::npos)
        Command.Program = IsProgramFile(First) ? First : std::string();
    else
        Command.Program = QStandardPaths::findExecutable(QString::fromStdString(First)).toStdString();
    if (Command.Program.empty())
        return false;
    Command.Arguments.assign(Words.begin() + 1, Words.end());
    return true;
}

TEditorChoice ProgramForFile(const TStrings& Associations, const std::string& FileName,
                             const std::function<bool(const std::string& Program)>& ProgramExists,
                             const std::function<bool(const std::string& Program)>& AskUseDefault)
{
    TEditorChoice Choice;
    const std::string Extension = ExtractFileExt(FileName);
    // The loop does not stop at a match, so the last matching association whose program exists
    // wins. If a program is missing and the default is accepted, the search goes on; if it is
    // declined, an earlier choice is dropped as well.
    for (int I = 0; I < Associations.Count(); ++I) {
        if (!MatchesExtList(Extension, Associations.Names(I), ';'))
            continue;
        const std::string Program = Associations.ValueFromIndex(I);
        if (ProgramExists(Program)) {
            Choice.Program = Program;
        } else if (!AskUseDefault(Program)) {
            Choice.Cancelled = true;
            Choice.Program.clear();
            return Choice;
        }
    }
    return Choice;
}

bool UsesInternalEditor(const std::string& DefaultEditor)
{
    return DefaultEditor.empty() || DefaultEditor[0] == '*';
}

TEditOrigin EditOriginOf(const TFtpMainThread& Session, const std::string& RemotePath)
{
    return {IdentityOf(Session.Login()), RemotePath};
}

bool SessionIsOrigin(const TFtpMainThread& Session, const TEditOrigin& Origin)
{
    // A session that is not logged in never counts as the origin, even when its login data match.
    return Session.LoggedIn() && IdentityOf(Session.Login()) == Origin.Server;
}

/*
 * Decides which program opens a file and whether an edited file still belongs to the connected
 * server. ProgramForFile picks an editor setting by extension, and ResolveEditorCommand turns such
 * a setting into a program with arguments. EditOriginOf records the server of a session;
 * SessionIsOrigin later builds the same record from the live session and compares the two.
 */
#include "ui/main/KU_EditRules.h"

#include "engine/KU_FtpMain.h"
#include "engine/KU_Utilities.h"
#include "platform/Process.h"
#include "rtl/SysUtils.h"

#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// The session takes an empty port, "ftp" and numbers of 0 or less for the standard one.
std::string StandardPort(const std::string& Port)
{
    // Text that is no number counts as 0 here, so "abc" gives "21" as well.
    return Port.empty() || Port == "ftp" || StrToIntDef(Port, 0) <= 0 ? "21" : Port;
}

bool IsProgramFile(const std::string& Path)
{
    const QFileInfo Info(QString::fromStdString(Path));
    return Info.isFile() && Info.isExecutable();
}

} // namespace

std::string EditorLocalName(const std::string& RemoteName)
{
    // Both separators count, so "a\b/c.txt" gives "c.txt": the caller appends the result to a
    // folder, and it must not carry a path.
    const size_t Slash = RemoteName.find_last_of("/\\");
    std::string Name = Slash == std::string::npos ? RemoteName : RemoteName.substr(Slash + 1);
    // Done before the check for dots, as removing a NUL from between two dots leaves "..".
    Name.erase(std::remove(Name.begin(), Name.end(), '\0'), Name.end());
    if (Name.empty() || Name == "." || Name == "..")
        return "file";
    return Name;
}

bool ResolveEditorCommand(const std::string& Text, TEditorCommand& Command)
{
    Command = {};
    // The whole text is tried as a path first, so a program whose path holds spaces needs no
    // quotes.
    if (IsProgramFile(Text)) {
        Command.Program = Text;
        return true;
    }
    std::vector<std::string> Words = SplitCommandLine(Text);
    if (Words.empty())
        return false;
    const std::string& First = Words.front();
    // A first word with a slash must itself be an executable file; a bare name is looked up in the
    // search path.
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
    for (int I = 0; I < Associations.Count(); ++I) {
        if (!MatchesExtList(Extension, Associations.Names(I), ';'))
            continue;
        const std::string Program = Associations.ValueFromIndex(I);
        if (ProgramExists(Program)) {
            Choice.Program = Program;
        } else if (!AskUseDefault(Program)) {
            // Cancelling also drops a program that an earlier match had found.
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
    return {Session.SiteTag.Id, Session.Host, StandardPort(Session.Port), Session.User, RemotePath};
}

bool SameServer(const TEditOrigin& A, const TEditOrigin& B)
{
    // The host is compared without regard to case, the user exactly, and the ports "" and "21" are
    // equal. The remote path plays no part.
    return A.SiteId == B.SiteId && SameText(A.Host, B.Host) && StandardPort(A.Port) == StandardPort(B.Port) &&
           A.User == B.User;
}

bool SessionIsOrigin(const TFtpMainThread& Session, const TEditOrigin& Origin)
{
    return Session.LoggedIn() && SameServer(EditOriginOf(Session, Origin.RemotePath), Origin);
}

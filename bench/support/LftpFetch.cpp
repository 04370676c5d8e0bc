/*
 * Has lftp mirror a folder by running a script of commands from a temporary file. LftpMirror
 * builds the script, settings first, then open, user and mirror, and RunTool runs and measures it.
 * The temporary folder lives until the function returns, so the script is there as long as lftp
 * runs.
 */
#include "support/LftpFetch.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace {

// An argument in lftp's quoting.
QByteArray Quoted(const std::string& Text)
{
    QByteArray Value = QByteArray::fromStdString(Text);
    Value.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + Value + '"';
}

// The commands in a file, so the password is on no command line.
bool WriteScript(const QString& Path, const QByteArray& Script)
{
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Script) == Script.size();
}

} // namespace

TToolRun LftpMirror(const std::string& Host, int Port, const std::string& User, const std::string& Password,
                    const std::string& Folder, const std::string& Target, int Parallel, int WaitMs)
{
    const QByteArray Mirror =
        "mirror --parallel=" + QByteArray::number(Parallel) + " " + Quoted(Folder) + " " + Quoted(Target);
    // The settings come before "open" so that they hold for the connection. With cmd:fail-exit a
    // failed command ends the script, so the failure shows in lftp's exit code.
    const QByteArray Script = "set cmd:fail-exit yes\n"
                              "set ftp:ssl-allow no\n"
                              "set ftp:passive-mode yes\n"
                              "set net:max-retries 1\n"
                              "set net:timeout 30\n"
                              "open -p " +
                              QByteArray::number(Port) + " " + Quoted(Host) + "\n" + "user " + Quoted(User) +
                              " " + Quoted(Password) + "\n" + Mirror + "\n";
    QTemporaryDir Temp;
    const QString File = Temp.path() + "/mirror.lftp";
    if (!Temp.isValid() || !WriteScript(File, Script))
        return ToolNotRun("lftp", "cannot write lftp's commands");
    TToolRun Run = RunTool("lftp", {"--norc", "-f", File}, WaitMs);
    // Replaces the command line RunTool recorded, whose script path is gone after the return, by
    // the steps themselves, with the login's values left out.
    Run.Command = "lftp --norc -f <file>: open, user, " + Mirror.toStdString();
    return Run;
}

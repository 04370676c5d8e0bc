/*
 * Downloads files with one curl process that reads its login and its URL and output pairs from a
 * config file. CurlDownload writes that file into a temporary folder first and starts curl only
 * once all of it was accepted for writing; otherwise the caller gets a run holding just an error.
 * RunTool does the waiting and measuring.
 */
#include "support/CurlFetch.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// A config value in curl's quoting.
QByteArray Quoted(const std::string& Text)
{
    QByteArray Value = QByteArray::fromStdString(Text);
    // Backslashes are doubled first. The other way round, the backslash put before a quote would
    // be doubled too, and the quote would end the value early.
    Value.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + Value + '"';
}

// One url and output pair a file, so that the command line stays short
// whatever the count.
bool WriteConfig(const QString& Path, const std::string& FolderUrl, const std::string& UserPassword,
                 const std::vector<std::string>& Names, const std::string& Target)
{
    QByteArray Config = "user = " + Quoted(UserPassword) + "\n";
    for (const std::string& Name : Names) {
        // Only the URL is encoded, the local path keeps the plain name: "a b#1" is fetched as
        // "a%20b%231" and saved as "a b#1".
        const QByteArray Escaped = QByteArray::fromStdString(Name).toPercentEncoding();
        Config += "url = " + Quoted(FolderUrl + Escaped.toStdString()) + "\n";
        Config += "output = " + Quoted(Target + "/" + Name) + "\n";
    }
    QFile File(Path);
    return File.open(QIODevice::WriteOnly) && File.write(Config) == Config.size();
}

} // namespace

std::string FtpFolderUrl(const std::string& Host, int Port, const std::string& Folder)
{
    return "ftp://" + Host + ":" + std::to_string(Port) + Folder + "/";
}

TToolRun CurlDownload(const std::string& FolderUrl, const std::string& UserPassword,
                      const std::vector<std::string>& Names, const std::string& Target, int Parallel,
                      int WaitMs)
{
    // Removes the folder, and the password in it, on return; RunTool has waited for curl by then.
    QTemporaryDir Temp;
    const QString Config = Temp.path() + "/urls.conf";
    if (!Temp.isValid() || !WriteConfig(Config, FolderUrl, UserPassword, Names, Target))
        return ToolNotRun("curl", "cannot write curl's list of URLs");
    const QStringList Args = {
        "--silent", "--show-error", "--parallel", "--parallel-max", QString::number(Parallel),
        "--config", Config};
    TToolRun Run = RunTool("curl", Args, WaitMs);
    Run.Command += " (a user line, then a url and an output line for each of " +
                   std::to_string(Names.size()) + " files)";
    return Run;
}

#include "support/CurlFetch.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int CurlWaitMs = 3'600'000;

double ChildrenCpuSeconds()
{
    rusage Usage{};
    getrusage(RUSAGE_CHILDREN, &Usage);
    const auto Seconds = [](const timeval& T) { return static_cast<double>(T.tv_sec) + T.tv_usec / 1e6; };
    return Seconds(Usage.ru_utime) + Seconds(Usage.ru_stime);
}

// A config value in curl's quoting.
QByteArray Quoted(const std::string& Text)
{
    QByteArray Value = QByteArray::fromStdString(Text);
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

TCurlRun CurlDownload(const std::string& FolderUrl, const std::string& UserPassword,
                      const std::vector<std::string>& Names, const std::string& Target, int Parallel)
{
    TCurlRun Run;
    QTemporaryDir Temp;
    const QString Config = Temp.path() + "/urls.conf";
    if (!Temp.isValid() || !WriteConfig(Config, FolderUrl, UserPassword, Names, Target)) {
        Run.Error = "cannot write curl's list of URLs";
        return Run;
    }
    const QStringList Args = {
        "--silent", "--show-error", "--parallel", "--parallel-max", QString::number(Parallel),
        "--config", Config};
    Run.Command = "curl " + Args.join(' ').toStdString() +
                  " (a user line, then a url and an output line for each of " + std::to_string(Names.size()) +
                  " files)";
    QProcess Curl;
    const double CpuBefore = ChildrenCpuSeconds();
    QElapsedTimer Clock;
    Clock.start();
    Curl.start("curl", Args);
    const bool Ended = Curl.waitForFinished(CurlWaitMs);
    const double Seconds = Clock.nsecsElapsed() / 1e9;
    Run.CpuSeconds = ChildrenCpuSeconds() - CpuBefore;
    Run.Error = Curl.readAllStandardError().trimmed().toStdString();
    if (Ended && Curl.exitStatus() == QProcess::NormalExit && Curl.exitCode() == 0)
        Run.Seconds = Seconds;
    else if (Run.Error.empty())
        Run.Error = "curl failed: " + Curl.errorString().toStdString();
    return Run;
}

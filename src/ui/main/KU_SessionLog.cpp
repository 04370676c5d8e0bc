#include "ui/main/KU_SessionLog.h"

#include "engine/KU_Utilities.h"
#include "platform/Folders.h"
#include "rtl/Pace.h"
#include "rtl/SysUtils.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <utility>

namespace {

const char* const SessionEndLine = "-------------------------------------";

} // namespace

TSessionLog::TSessionLog(const TOptions& AOptions) : FOptions(AOptions), FClock([] { return Now(); })
{
    FMoment.setSingleShot(true);
    // Precise, so that the lines go with the moment's other changes.
    FMoment.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FMoment, &QTimer::timeout, [this] { Flush(); });
}

// The owner is going: a failure now is told to no one.
TSessionLog::~TSessionLog()
{
    OnError = nullptr;
    Flush();
}

void TSessionLog::SetClock(TClock Clock)
{
    FClock = std::move(Clock);
}

std::string TSessionLog::LogFileName(const std::string& Folder, int32_t LogType, TDateTime Now)
{
    const std::string Part = FormatDateTime(LogType == 0 ? "d mmm yyyy" : "mmm yyyy", Now);
    return IncludeTrailingChar(Folder, '/') + "SessionLog " + Part + ".log";
}

std::string TSessionLog::TimeStamp(TDateTime Now)
{
    return FormatDateTime("mm/dd/yyyy hh:nn:ss AMPM", Now) + " - ";
}

void TSessionLog::Open()
{
    if (FOptions.LogEnabled == 0 || FOpened)
        return;
    FOpened = true;
    FReported = false;
    FOpenedAt = FClock();
    FFileName = LogFileName(Folder(), FOptions.LogType, FOpenedAt);
    // The folder may be one the options dialog has just named. A log holds
    // servers, users and commands: the folders made for it are private.
    Folders::MakeFoldersPrivately(QFileInfo(QString::fromStdString(FFileName)).absolutePath().toStdString());
    AppendLine("Session begin");
}

void TSessionLog::Reopen(bool WasEnabled)
{
    // The date of the file in use is kept: a run goes on in its file past
    // midnight, only a new folder or kind of file moves the log.
    if (FOptions.LogEnabled == 0)
        CloseFile();
    if (WasEnabled && LogFileName(Folder(), FOptions.LogType, FOpenedAt) == FFileName)
        return;
    CloseFile();
    FOpened = false;
    Open();
}

void TSessionLog::Write(const std::string& Text)
{
    if (FOptions.LogEnabled == 0) {
        CloseFile();
        return;
    }
    if (!FOpened)
        Open();
    AppendLine(OneLine(Text));
}

void TSessionLog::WriteKind(TLogKind Kind, const std::string& Text)
{
    if (KindEnabled(Kind))
        Write(Text);
}

void TSessionLog::Close()
{
    Write("Session ended.");
    Write(SessionEndLine);
    CloseFile();
}

std::string TSessionLog::Folder() const
{
    return Folders::LogFolderOrDefault(FOptions.LogFolder);
}

bool TSessionLog::KindEnabled(TLogKind Kind) const
{
    switch (Kind) {
    case lkCommand:
        return FOptions.LogCommand == 1;
    case lkResponse:
        return FOptions.LogResponse == 1;
    case lkError:
        return FOptions.LogError == 1;
    case lkInfo:
        break;
    }
    return FOptions.LogInfo == 1;
}

// A transfer writes lines by the thousand a second: the stamp is made once a second.
const std::string& TSessionLog::StampOf(TDateTime Now)
{
    const int64_t Second = std::llround(Now * MSecsPerDay) / 1000;
    if (Second != FStampSecond) {
        FStampSecond = Second;
        FStamp = TimeStamp(Now);
    }
    return FStamp;
}

void TSessionLog::AppendLine(const std::string& Text)
{
    if (FOptions.LogTimeStamp == 1)
        FPending += StampOf(FClock());
    FPending += Text;
    FPending += "\r\n";
    if (!FMoment.isActive())
        FMoment.start(MsToNextMoment());
}

void TSessionLog::Flush()
{
    FMoment.stop();
    if (FPending.empty())
        return;
    const std::string Lines = std::exchange(FPending, {});
    if (!OpenFile())
        return;
    const qint64 Written = FFile->write(Lines.data(), static_cast<qint64>(Lines.size()));
    if (Written != static_cast<qint64>(Lines.size()) || !FFile->flush()) {
        Failed(FFile->errorString().toStdString());
        FFile.reset(); // the next lines try again
        return;
    }
    FReported = false;
}

bool TSessionLog::OpenFile()
{
    if (FFile)
        return true;
    auto File = std::make_unique<QFile>(QString::fromStdString(FFileName));
    if (!File->open(QIODevice::WriteOnly | QIODevice::Append,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        Failed(File->errorString().toStdString());
        return false;
    }
    FFile = std::move(File);
    return true;
}

void TSessionLog::CloseFile()
{
    Flush();
    FFile.reset();
}

void TSessionLog::Failed(const std::string& Reason)
{
    if (FReported)
        return;
    FReported = true;
    if (OnError)
        OnError(Format("Cannot write the session log %s: %s", FFileName.c_str(), Reason.c_str()));
}

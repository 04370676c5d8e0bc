#pragma once
// Helpers of the file-list tests: folders with files of known sizes and dates,
// listings of many lines, and waiting for scan results.
#include "rtl/DateUtils.h"
#include "ui/rules/KU_WorkItems.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStringList>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

// Readable test failures.
inline void PrintTo(const QString& Text, std::ostream* Out)
{
    *Out << '"' << Text.toStdString() << '"';
}

inline void PrintTo(const TWorkItem& Item, std::ostream* Out)
{
    *Out << '{' << '"' << Item.Path << "\" " << Item.Size << ' ' << Item.Date << '}';
}

namespace kxlist {

// Generous: the machine is shared.
constexpr int WaitMs = 30000;

inline bool WaitFor(const std::function<bool()>& Done, int TimeoutMs = WaitMs)
{
    return QTest::qWaitFor(Done, TimeoutMs);
}

// A file of Size bytes whose modification time is the local date given.
inline bool MakeFile(const QString& Path, int64_t Size, TDateTime Modified = 0)
{
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly) || File.write(QByteArray(Size, 'x')) != Size)
        return false;
    File.close();
    if (Modified == 0)
        return true;
    timespec Times[2];
    Times[0].tv_sec = Times[1].tv_sec = time_t(DateTimeToUnix(Modified));
    Times[0].tv_nsec = Times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(Path).constData(), Times, 0) == 0;
}

// A UNIX-style listing line.
inline QByteArray UnixLine(const QString& Name, int64_t Size, bool Folder = false,
                           const char* Date = "Jan 15  2020")
{
    return QByteArray(Folder ? "drwxr-xr-x" : "-rw-r--r--") + "   1 owner group " + QByteArray::number(Size) +
           " " + Date + " " + Name.toUtf8() + "\r\n";
}

// The date column's text of a moment: the user's locale's short date and
// time, or its short date alone for a listing that gives only the day.
inline QString LocaleDateText(const QDateTime& When)
{
    return QLocale::system().toString(When, QLocale::ShortFormat);
}
inline QString LocaleDateText(const QDate& Day)
{
    return QLocale::system().toString(Day, QLocale::ShortFormat);
}

// Count files "file00000" ... in reverse order, so a sort has work to do.
inline QByteArray ManyFilesListing(int Count, const char* Prefix = "file")
{
    QByteArray Listing;
    for (int I = Count - 1; I >= 0; --I)
        Listing += UnixLine(QString("%1%2").arg(Prefix).arg(I, 5, 10, QChar('0')), I);
    return Listing;
}

// Every path below Root (folders end with "/"), for seeing that nothing was created.
inline QStringList TreeOf(const QString& Root)
{
    QStringList Paths;
    const QDir Dir(Root);
    for (const QFileInfo& Info : Dir.entryInfoList(
             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        Paths << Info.filePath() + (Info.isDir() && !Info.isSymLink() ? "/" : "");
        if (Info.isDir() && !Info.isSymLink())
            Paths << TreeOf(Info.filePath());
    }
    return Paths;
}

} // namespace kxlist

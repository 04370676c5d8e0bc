// The session log file with an injected clock, in a temporary log folder.
#include "ui/main/KU_SessionLog.h"

#include "platform/Folders.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using kxtest::FileMode;
using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

class SessionLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        O.LogFolder = Temp.path().toStdString() + "/Logs";
        O.LogTimeStamp = 0;
        Log.SetClock([this] { return Clock; });
    }

    std::string Folder() const { return O.LogFolder + "/"; }
    std::string DayFile() const { return Folder() + "SessionLog 5 Mar 2026.log"; }

    QTemporaryDir Temp;
    TOptions O;
    TDateTime Clock = EncodeDateTime(2026, 3, 5, 14, 7, 9, 0);
    TSessionLog Log{O};
};

const std::string Dashes = "-------------------------------------";

// How many descriptors of this process have the file open.
int OpenCount(const std::string& File)
{
    const std::string Path = QFileInfo(QString::fromStdString(File)).canonicalFilePath().toStdString();
    int Count = 0;
    for (const QString& Fd :
         QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char Target[4096];
        const std::string Link = "/proc/self/fd/" + Fd.toStdString();
        const ssize_t Length = ::readlink(Link.c_str(), Target, sizeof(Target) - 1);
        if (Length > 0 && std::string(Target, static_cast<size_t>(Length)) == Path)
            ++Count;
    }
    return Count;
}

} // namespace

TEST(SessionLogNames, PerDayAndPerMonth)
{
    const TDateTime March5 = EncodeDateTime(2026, 3, 5, 23, 59, 0, 0);
    const TDateTime December31 = EncodeDateTime(2025, 12, 31, 0, 0, 0, 0);
    EXPECT_EQ(TSessionLog::LogFileName("/logs", 0, March5), "/logs/SessionLog 5 Mar 2026.log");
    EXPECT_EQ(TSessionLog::LogFileName("/logs/", 0, December31), "/logs/SessionLog 31 Dec 2025.log");
    EXPECT_EQ(TSessionLog::LogFileName("/logs", 1, March5), "/logs/SessionLog Mar 2026.log");
    EXPECT_EQ(TSessionLog::LogFileName("/logs", 7, December31), "/logs/SessionLog Dec 2025.log");
}

TEST(SessionLogNames, TimeStampsOnATwelveHourClock)
{
    EXPECT_EQ(TSessionLog::TimeStamp(EncodeDateTime(2026, 3, 5, 14, 7, 9, 0)), "03/05/2026 02:07:09 PM - ");
    EXPECT_EQ(TSessionLog::TimeStamp(EncodeDateTime(2026, 11, 25, 0, 5, 0, 0)), "11/25/2026 12:05:00 AM - ");
    EXPECT_EQ(TSessionLog::TimeStamp(EncodeDateTime(2026, 1, 2, 12, 0, 59, 0)), "01/02/2026 12:00:59 PM - ");
}

TEST_F(SessionLogTest, ARunWritesBeginMessagesAndEndWithCrLf)
{
    O.LogTimeStamp = 1;
    Log.Open();
    EXPECT_TRUE(Log.Opened());
    EXPECT_EQ(Log.FileName(), DayFile());
    Clock = EncodeDateTime(2026, 3, 5, 14, 7, 10, 0);
    Log.Write("220 Welcome");
    Log.Close();
    EXPECT_EQ(ReadFileBytes(DayFile()), "03/05/2026 02:07:09 PM - Session begin\r\n"
                                        "03/05/2026 02:07:10 PM - 220 Welcome\r\n"
                                        "03/05/2026 02:07:10 PM - Session ended.\r\n"
                                        "03/05/2026 02:07:10 PM - " +
                                            Dashes + "\r\n");
}

TEST_F(SessionLogTest, AnEmptyRunStillWritesItsBeginAndEnd)
{
    Log.Open();
    Log.Close();
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\nSession ended.\r\n" + Dashes + "\r\n");
}

TEST_F(SessionLogTest, RunsAppendAndTheFileStaysPastMidnight)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(O.LogFolder)));
    ASSERT_TRUE(WriteFileBytes(DayFile(), "earlier\r\n"));
    Log.Open();
    Clock = EncodeDateTime(2026, 3, 6, 0, 0, 1, 0);
    Log.Write("after midnight");
    Log.Flush();
    EXPECT_EQ(ReadFileBytes(DayFile()), "earlier\r\nSession begin\r\nafter midnight\r\n");
    EXPECT_TRUE(ReadFileBytes(Folder() + "SessionLog 6 Mar 2026.log").empty());
}

TEST_F(SessionLogTest, MonthlyFile)
{
    O.LogType = 1;
    Log.Write("first line opens the log");
    EXPECT_EQ(Log.FileName(), Folder() + "SessionLog Mar 2026.log");
    Log.Flush();
    EXPECT_EQ(ReadFileBytes(Log.FileName()), "Session begin\r\nfirst line opens the log\r\n");
}

TEST_F(SessionLogTest, KindSwitchesAndOneLinePerMessage)
{
    O.LogCommand = 0;
    O.LogError = 2; // only exactly 1 switches a kind on
    Log.WriteKind(lkCommand, "USER kx");
    Log.WriteKind(lkError, "not written");
    Log.WriteKind(lkInfo, "status");
    Log.WriteKind(lkResponse, "230-a\r\n230 b\rc");
    Log.Flush();
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\nstatus\r\n230-a230 b c\r\n");
}

TEST_F(SessionLogTest, LoggingOffWritesNothingAndSwitchingItOnOpensTheLog)
{
    O.LogEnabled = 0;
    Log.Open();
    Log.Write("lost");
    Log.Close();
    EXPECT_FALSE(Log.Opened());
    EXPECT_FALSE(QDir(QString::fromStdString(O.LogFolder)).exists());

    O.LogEnabled = 1;
    Log.Reopen(false);
    Log.Write("kept");
    Log.Reopen(true); // still on: the run goes on in the same file
    Log.Write("also kept");
    Log.Flush();
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\nkept\r\nalso kept\r\n");
}

// After new options: a log that was on stays in its file (also past
// midnight) unless the options now name another folder or kind of file.
TEST_F(SessionLogTest, NewOptionsMoveTheLogOnlyToAnotherFile)
{
    struct TCase
    {
        const char* Name;
        std::function<void(TOptions&)> Change;
        bool Moves;
    };
    const TCase Cases[] = {
        {"nothing changed", [](TOptions&) {}, false},
        {"a time stamp switched on", [](TOptions& X) { X.LogTimeStamp = 1; }, false},
        {"another folder", [](TOptions& X) { X.LogFolder += "2"; }, true},
        {"monthly files", [](TOptions& X) { X.LogType = 1; }, true},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TOptions Own;
        Own.LogFolder = O.LogFolder + "-" + C.Name;
        Own.LogTimeStamp = 0;
        TSessionLog Run(Own);
        TDateTime Time = EncodeDateTime(2026, 3, 5, 23, 0, 0, 0);
        Run.SetClock([&Time] { return Time; });
        Run.Open();
        const std::string First = Run.FileName();
        Time = EncodeDateTime(2026, 3, 6, 1, 0, 0, 0);
        C.Change(Own);
        Run.Reopen(true);
        Run.Write("after");
        Run.Flush();
        if (C.Moves) {
            EXPECT_NE(Run.FileName(), First);
            EXPECT_EQ(ReadFileBytes(Run.FileName()), "Session begin\r\nafter\r\n");
            EXPECT_EQ(ReadFileBytes(First), "Session begin\r\n");
        } else {
            EXPECT_EQ(Run.FileName(), First);
            EXPECT_EQ(ReadFileBytes(First),
                      "Session begin\r\n" + std::string(Own.LogTimeStamp ? "03/06/2026 01:00:00 AM - " : "") +
                          "after\r\n");
        }
    }
}

TEST_F(SessionLogTest, AnUnwritableFolderIsReportedOnce)
{
    // A file where the folder should be: not even root can write below it.
    const std::string Blocker = Temp.path().toStdString() + "/blocker";
    ASSERT_TRUE(WriteFileBytes(Blocker, "x"));
    O.LogFolder = Blocker + "/Logs";
    std::vector<std::string> Reports;
    Log.OnError = [&](const std::string& Text) { Reports.push_back(Text); };
    Log.Open();
    for (int i = 0; i < 5; ++i)
        Log.Write("line");
    Log.Close();
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("SessionLog 5 Mar 2026.log"), std::string::npos) << Reports[0];
}

// A log holds servers, users and commands: a new log file is the user's
// alone, and so are the folders made for it, wherever the options put them.
// A folder the user already has keeps its mode.
TEST_F(SessionLogTest, LogsAndTheFoldersMadeForThemArePrivate)
{
    const std::string Own = Temp.path().toStdString() + "/own";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Own)));
    ASSERT_EQ(::chmod(Own.c_str(), 0755), 0);
    O.LogFolder = Own + "/made/Logs";
    Log.Write("line");
    Log.Flush();
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\nline\r\n");
    EXPECT_EQ(FileMode(DayFile()), 0600u);
    EXPECT_EQ(FileMode(Own + "/made/Logs"), 0700u);
    EXPECT_EQ(FileMode(Own + "/made"), 0700u);
    EXPECT_EQ(FileMode(Own), 0755u);

    // The program's start makes the default log folder the same way.
    QDir(QString::fromStdString(Folders::LogFolderDefault())).removeRecursively();
    std::string Error;
    ASSERT_TRUE(ConstsUnitStart(Error)) << Error;
    EXPECT_EQ(FileMode(Folders::LogFolderDefault()), 0700u);
    ConstsUnitEnd(false);
}

// A log folder emptied in stored options (or one of blanks) would name files
// in the root folder; the default folder is taken instead, and the log moves
// there from the folder in use. The default folder lies in this test's own
// data folder.
TEST_F(SessionLogTest, AnEmptyFolderIsTheDefaultOneNeverTheRoot)
{
    const std::string Default = Folders::LogFolderDefault() + "/SessionLog 5 Mar 2026.log";
    for (const char* Blank : {"", "  "}) {
        SCOPED_TRACE(std::string("\"") + Blank + "\"");
        QFile::remove(QString::fromStdString(Default));
        TOptions Own;
        Own.LogTimeStamp = 0;
        Own.LogFolder = Blank;
        TSessionLog Run(Own);
        Run.SetClock([this] { return Clock; });
        Run.Write("first");
        Run.Flush();
        EXPECT_EQ(Run.FileName(), Default);
        EXPECT_EQ(ReadFileBytes(Default), "Session begin\r\nfirst\r\n");
    }

    Log.Open();
    const std::string InUse = DayFile();
    O.LogFolder = "";
    Log.Reopen(true);
    Log.Write("moved");
    EXPECT_EQ(Log.FileName(), Default);
    EXPECT_EQ(ReadFileBytes(InUse), "Session begin\r\n");
}

// The file stays open while logging is on, so the lines of a moment cost a
// write, not an open and a close. It is closed at the end of the run, when
// logging is switched off, and when the log moves to another file.
TEST_F(SessionLogTest, TheFileIsHeldOpenOnlyWhileLoggingIsOn)
{
    Log.Open();
    Log.Write("one");
    Log.Flush();
    EXPECT_EQ(OpenCount(DayFile()), 1);
    Log.Write("two");
    Log.Flush();
    EXPECT_EQ(OpenCount(DayFile()), 1);
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\none\r\ntwo\r\n");
    Log.Close();
    EXPECT_EQ(OpenCount(DayFile()), 0);

    Log.Write("after the end");
    Log.Flush();
    EXPECT_EQ(OpenCount(DayFile()), 1);
    O.LogEnabled = 0;
    Log.Reopen(true);
    EXPECT_EQ(OpenCount(DayFile()), 0);
    Log.Write("lost");
    EXPECT_EQ(OpenCount(DayFile()), 0);

    O.LogEnabled = 1;
    Log.Reopen(false);
    Log.Write("on again");
    const std::string First = Log.FileName();
    O.LogType = 1;
    Log.Reopen(true);
    Log.Flush();
    EXPECT_EQ(OpenCount(First), 0);
    EXPECT_EQ(OpenCount(Log.FileName()), 1);
    EXPECT_EQ(ReadFileBytes(First), "Session begin\r\none\r\ntwo\r\nSession ended.\r\n" + Dashes +
                                        "\r\nafter the end\r\nSession begin\r\non again\r\n");
}

// Lines come by the thousand a second during a transfer: those of one moment
// reach the file together at its end, without anyone asking, and lines still
// waiting when the log goes are written, not lost.
TEST_F(SessionLogTest, TheLinesOfAMomentReachTheFileTogetherAtItsEnd)
{
    Log.Open();
    for (const char* Line : {"one", "two", "three"})
        Log.Write(Line);
    EXPECT_EQ(ReadFileBytes(DayFile()), "");
    QElapsedTimer Waited;
    Waited.start();
    while (ReadFileBytes(DayFile()).empty() && Waited.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(ReadFileBytes(DayFile()), "Session begin\r\none\r\ntwo\r\nthree\r\n");

    {
        TSessionLog Run(O);
        Run.SetClock([this] { return Clock; });
        Run.Write("last words");
    }
    EXPECT_EQ(ReadFileBytes(DayFile()),
              "Session begin\r\none\r\ntwo\r\nthree\r\nSession begin\r\nlast words\r\n");
}

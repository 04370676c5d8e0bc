// The watch of an external editor, look by look: saves are taken once the
// file's stamp stands still, a file being written or missing is waited for,
// the edit ends with the program unless a file to upload was never saved
// (the program handed it on), and the last look finds a save not taken yet.
// The stamp itself is read from a real file to the nanosecond.
#include "ui/main/KU_EditWatch.h"

#include "support/TestFiles.h"

#include <QDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

class EditWatch : public ::testing::Test
{
protected:
    // The watch reads the stamp set here; Stamp(n) is a file saved for the n-th time.
    TEditWatch Watch{[this](const std::string&) { return Current; }};
    TFileStamp Current = Stamp(0);
    std::shared_ptr<TFakeProcessState> Program;

    static TFileStamp Stamp(int Save, int64_t Size = 10) { return {true, 1000 + Save, Size, 42}; }

    void Start(bool Remote)
    {
        TRecordingProcessLauncher Launcher;
        std::string Error;
        std::unique_ptr<IProcess> Process = Launcher.Start("/usr/bin/editor", {"/tmp/f"}, Error);
        Program = Launcher.Calls().back().State;
        Watch.Start(std::move(Process), "/tmp/f", Remote);
    }

    // The looks with the file's stamp for each: 'c' a save taken, 'e' the end, '.' nothing.
    std::string Looks(const std::vector<TFileStamp>& Stamps)
    {
        std::string Seen;
        for (const TFileStamp& S : Stamps) {
            Current = S;
            const TEditWatch::TTick T = Watch.Tick();
            Seen += T.Changed ? (T.Ended ? 'E' : 'c') : (T.Ended ? 'e' : '.');
        }
        return Seen;
    }
};

const TFileStamp Missing{};

} // namespace

TEST_F(EditWatch, SavesCountOnceTheFileStandsStill)
{
    Start(true);
    // Unchanged; a save; the same save again; a save written in three steps;
    // a save by delete and rename.
    EXPECT_EQ(Looks({Stamp(0), Stamp(0), Stamp(1), Stamp(1), Stamp(1), Stamp(2, 1), Stamp(2, 5), Stamp(2, 9),
                     Stamp(2, 9), Missing, Missing, Stamp(3), Stamp(3)}),
              "...c....c...c");
    EXPECT_TRUE(Watch.ProgramRunning());
    EXPECT_FALSE(Watch.HandedOff());
}

TEST_F(EditWatch, TheEditEndsWithTheProgram)
{
    struct
    {
        const char* Name;
        bool Remote;
        std::vector<TFileStamp> Before; // looks while the program runs
        TFileStamp AtExit;
        std::string Expected; // the looks before, then the look at the exit
        bool HandedOff;
    } const Cases[] = {
        {"local, unchanged", false, {Stamp(0)}, Stamp(0), ".e", false},
        {"local, saved", false, {Stamp(1), Stamp(1)}, Stamp(1), ".ce", false},
        {"remote, saved", true, {Stamp(1), Stamp(1)}, Stamp(1), ".ce", false},
        // A save the program made just before it ended is taken at once.
        {"remote, saved at the end", true, {Stamp(0)}, Stamp(1), ".E", false},
        {"remote, never saved: handed on", true, {Stamp(0)}, Stamp(0), "..", true},
        {"remote, ended at once", true, {}, Stamp(0), ".", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Current = Stamp(0);
        Start(C.Remote);
        std::string Seen = Looks(C.Before);
        Program->Running = false;
        Seen += Looks({C.AtExit});
        EXPECT_EQ(Seen, C.Expected);
        EXPECT_EQ(Watch.HandedOff(), C.HandedOff);
        EXPECT_EQ(Watch.Active(), C.HandedOff);
        EXPECT_FALSE(Watch.ProgramRunning());
    }
}

// The program handed the file on: later saves count until the owner
// finishes the watch, whose last look finds a save not taken yet.
TEST_F(EditWatch, AHandedOnFileStaysWatched)
{
    Start(true);
    Program->Running = false;
    EXPECT_EQ(Looks({Stamp(0), Stamp(1), Stamp(1), Stamp(1), Stamp(2)}), "..c..");
    EXPECT_TRUE(Watch.HandedOff());
    Current = Stamp(3);
    EXPECT_TRUE(Watch.Finish()); // Stamp(2) was never taken, Stamp(3) is newer still
    EXPECT_FALSE(Watch.Active());
    EXPECT_EQ(Looks({Stamp(4), Stamp(4)}), "..");

    Current = Stamp(5);
    Start(true);
    Program->Running = false;
    EXPECT_EQ(Looks({Stamp(5)}), ".");
    EXPECT_FALSE(Watch.Finish());
    Current = Missing;
    Start(true);
    EXPECT_FALSE(Watch.Finish()); // a missing file is no save
}

TEST_F(EditWatch, ExitAnywayEndsTheProgram)
{
    Start(true);
    Watch.TerminateProgram();
    EXPECT_TRUE(Program->Terminated);
    EXPECT_FALSE(Watch.ProgramRunning());
}

TEST(FileStamp, SeesChangesBelowASecondAndOfTheSize)
{
    const std::string Path = QDir::currentPath().toStdString() + "/stamped.txt";
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, "one"));
    auto SetTime = [&Path](long Nanoseconds) {
        const timespec Times[2] = {{1700000000, 0}, {1700000000, Nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
    };
    SetTime(100);
    const TFileStamp First = ReadFileStamp(Path);
    EXPECT_TRUE(First.Exists);
    EXPECT_EQ(First.Size, 3);
    EXPECT_EQ(ReadFileStamp(Path), First);
    SetTime(200); // the same second, the same size: another save still
    EXPECT_NE(ReadFileStamp(Path), First);
    SetTime(100);
    EXPECT_EQ(ReadFileStamp(Path), First);
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, "three"));
    SetTime(100); // written again with the same time: the size tells
    EXPECT_NE(ReadFileStamp(Path), First);

    EXPECT_FALSE(ReadFileStamp(Path + ".gone").Exists);
    EXPECT_FALSE(ReadFileStamp(QDir::currentPath().toStdString()).Exists);
}

// Atomic saves: the old file stays whole on any failure, and no temporary
// file is left behind.
#include "platform/SaveFile.h"

#include "rtl/SysUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Each test starts with a target that holds "old content" in a folder of its own. A failed save
// must leave that text in place, and a leftover temporary copy shows up as an extra name in
// Entries().
class SaveFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        std::string error;
        ASSERT_TRUE(SaveFileAtomically(Target, "old content", error)) << error;
    }
    // The limit is set by a free function and outlives the test's objects. Left in place it would
    // make later saves fail, beginning with the one in SetUp; -1 lifts it.
    void TearDown() override { SetSaveFileWriteLimitForTesting(-1); }

    std::string Read(const std::string& name) const
    {
        QFile file(QString::fromStdString(name));
        // A file that cannot be opened reads as "<missing>", so a lost target is not mistaken for
        // an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<missing>";
    }
    QStringList Entries() const
    {
        // Hidden entries are listed too, so a temporary copy with a leading dot would be seen.
        // Folders are left out.
        return QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    QTemporaryDir Dir;
    // Built from Dir, so it must stay declared after it: members are initialised in order of
    // declaration.
    const std::string Target = Dir.filePath("FtpSites.SMF").toStdString();
};

TEST_F(SaveFileTest, ReplacesTheFileAndKeepsItsPermissions)
{
    QFile::setPermissions(QString::fromStdString(Target), QFile::ReadOwner | QFile::WriteOwner);
    std::string error;
    // The length is given because the text holds a zero byte: 3 + 1 + 7 = 11. Without it the
    // string would end after "new".
    ASSERT_TRUE(SaveFileAtomically(Target, std::string("new\0content", 11), error)) << error;
    EXPECT_EQ(Read(Target), std::string("new\0content", 11));
    struct stat st
    {
    };
    ASSERT_EQ(stat(Target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"});
}

TEST_F(SaveFileTest, DiskFullLeavesTheOldFileWhole)
{
    // The content is 10001 bytes, so each limit falls short of it: 0 refuses the first byte, 10000
    // only the last.
    for (const int64_t limit : {0, 1, 4096, 10000}) {
        SetSaveFileWriteLimitForTesting(limit);
        std::string error;
        EXPECT_FALSE(SaveFileAtomically(Target, std::string(10001, 'x'), error)) << limit;
        EXPECT_EQ(error, "Cannot write file " + Target + ": No space left on device");
        EXPECT_EQ(Read(Target), "old content");
        EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"}) << limit;
    }
}

TEST_F(SaveFileTest, FailedWriteFailsEveryLaterStepToo)
{
    SetSaveFileWriteLimitForTesting(3);
    TSaveFile file(Target);
    ASSERT_TRUE(file.Open());
    EXPECT_TRUE(file.Write("abc"));
    EXPECT_FALSE(file.Write("d"));
    // With the limit lifted there is room again, yet the object must remember its failure.
    // Otherwise a copy lacking the "d" could replace the whole old file.
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_FALSE(file.Write("e")); // a writer may check only the commit
    EXPECT_FALSE(file.Commit());
    EXPECT_TRUE(file.Failed());
    EXPECT_EQ(Read(Target), "old content");
    // Checked while the object is still alive, so the copy has to be gone after the failed commit
    // and not only after the destructor.
    EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"});
}

TEST_F(SaveFileTest, UncommittedFileIsDiscarded)
{
    {
        TSaveFile file(Target);
        ASSERT_TRUE(file.Open());
        EXPECT_TRUE(file.Write("half a record"));
    }
    EXPECT_EQ(Read(Target), "old content");
    EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"});
}

// Works on the descriptor, as the test does not know the name of the temporary copy. A failed call
// gives 0, which matches none of the expected modes.
mode_t ModeOf(int fd)
{
    struct stat st
    {
    };
    return ::fstat(fd, &st) == 0 ? st.st_mode & 07777 : 0;
}

mode_t ModeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The copy may hold a whole store, passwords included: nobody but the user
// reads it while it is written, whatever the target allows afterwards.
TEST_F(SaveFileTest, TemporaryCopyIsPrivateUntilItBecomesTheTarget)
{
    ASSERT_EQ(::chmod(Target.c_str(), 0644), 0);
    TSaveFile file(Target);
    ASSERT_TRUE(file.Open());
    // Checked before the first byte is written: a mode narrowed later would leave a moment in
    // which others could open the copy.
    EXPECT_EQ(ModeOf(file.Handle()), 0600u);
    EXPECT_TRUE(file.Write("secret"));
    ASSERT_TRUE(file.Commit()) << file.ErrorText();
    EXPECT_EQ(ModeOf(Target), 0644u);
    EXPECT_EQ(Read(Target), "secret");
}

// A save killed half way leaves its copy behind; the next save of the same
// file removes it. Copies of live saves, of other files and files that only
// look alike stay.
TEST_F(SaveFileTest, CopiesLeftByAKilledSaveGoAtTheNextSave)
{
    // Made before the fork, so both processes have the object, but only the child opens it. The
    // parent's one has no copy to clean up.
    TSaveFile killed(Target);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The process dies in the middle of the save, as under kill -9.
        if (killed.Open() && killed.Write("half a store with passwords"))
            ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If Open or Write fails, the child leaves through _exit(1) and the test stops here, as there
    // would be no killed save to look at.
    ASSERT_TRUE(WIFSIGNALED(status));
    QStringList left = Entries();
    left.removeAll("FtpSites.SMF");
    ASSERT_EQ(left.size(), 1) << left.join(" ").toStdString();
    const std::string leftPath = Dir.filePath(left[0]).toStdString();
    EXPECT_EQ(ModeOf(leftPath), 0600u);

    // Near misses for the cleanup: another ending, only three characters after "kxsave-", and a
    // full six but for another target.
    const std::string bystanders[] = {"FtpSites.SMF.backup", "FtpSites.SMF.kxsave-abc",
                                      "Kestrix.BMF.kxsave-Ab12Cd"};
    for (const std::string& name : bystanders) {
        std::string error;
        ASSERT_TRUE(SaveFileAtomically(Dir.filePath(QString::fromStdString(name)).toStdString(), "x", error));
    }
    // This save is open while the next one cleans up. If its copy were removed, the Commit at the
    // end would have nothing to put in place.
    TSaveFile live(Target);
    ASSERT_TRUE(live.Open());
    ASSERT_TRUE(live.Write("a save still running"));

    std::string error;
    ASSERT_TRUE(SaveFileAtomically(Target, "new content", error)) << error;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(leftPath)));
    EXPECT_EQ(Read(Target), "new content");
    for (const std::string& name : bystanders)
        EXPECT_TRUE(Entries().contains(QString::fromStdString(name))) << name;
    ASSERT_TRUE(live.Commit()) << live.ErrorText();
    EXPECT_EQ(Read(Target), "a save still running");
}

TEST_F(SaveFileTest, TargetThatCannotBeReplacedIsReported)
{
    // A file can be created beside the folder but cannot take its place, so this save fails only
    // at the replacement.
    const std::string folder = Dir.filePath("folder").toStdString();
    QDir(Dir.path()).mkdir("folder");
    std::string error;
    EXPECT_FALSE(SaveFileAtomically(folder, "data", error));
    // rfind from position 0 matches only at the start, which leaves the system's reason after the
    // prefix open.
    EXPECT_EQ(error.rfind("Cannot replace file " + folder + ": ", 0), 0u) << error;
    EXPECT_TRUE(QFileInfo(QString::fromStdString(folder)).isDir());
    EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"});

    // A folder path through a regular file cannot even hold the temporary file.
    EXPECT_FALSE(SaveFileAtomically(Target + "/inside", "data", error));
    EXPECT_EQ(error.rfind("Cannot create a temporary file for file " + Target + "/inside: ", 0), 0u) << error;
}

TEST_F(SaveFileTest, SymbolicLinkIsSavedThroughToItsTarget)
{
    const std::string link = Dir.filePath("link.SMF").toStdString();
    ASSERT_TRUE(QFile::link(QString::fromStdString(Target), QString::fromStdString(link)));
    std::string error;
    ASSERT_TRUE(SaveFileAtomically(link, "through the link", error)) << error;
    // Were the link itself replaced, it would become a plain file and Target would keep its old
    // content.
    EXPECT_TRUE(QFileInfo(QString::fromStdString(link)).isSymLink());
    EXPECT_EQ(Read(Target), "through the link");
}

TEST_F(SaveFileTest, StreamWritesFieldByFieldAndCommits)
{
    TSaveFileStream stream(Target);
    const uint32_t placeholder = 0, count = 3;
    stream.WriteBuffer("QVBM", 4);
    stream.WriteBuffer(&placeholder, 4);
    stream.WriteBuffer("records", 7);
    // Offset 4 is where the placeholder starts. The count overwrites those four bytes and
    // "records" after them stays.
    ASSERT_EQ(stream.Seek(4, soBeginning), 4);
    stream.WriteBuffer(&count, 4);
    EXPECT_EQ(Read(Target), "old content"); // nothing visible before the commit
    ASSERT_TRUE(stream.Commit()) << stream.ErrorText();
    // 4 + 4 + 7 = 15 bytes, with the low byte of the count first, as a little-endian machine
    // stores it.
    EXPECT_EQ(Read(Target), std::string("QVBM\x03\0\0\0records", 15));
}

TEST_F(SaveFileTest, StreamFailureRaisesAndKeepsTheOldFile)
{
    {
        TSaveFileStream stream(Target);
        SetSaveFileWriteLimitForTesting(2);
        // WriteBuffer raises on a failure, while Write tells it by a count of 0.
        EXPECT_THROW(stream.WriteBuffer("QVSM", 4), EWriteError);
        EXPECT_EQ(stream.Write("more", 4), 0);
        EXPECT_FALSE(stream.Commit());
        EXPECT_EQ(stream.ErrorText(), "Cannot write file " + Target + ": No space left on device");
    }
    EXPECT_EQ(Read(Target), "old content");
    {
        // The limit is lifted so that this write succeeds and only the lack of a Commit keeps the
        // old file.
        SetSaveFileWriteLimitForTesting(-1);
        TSaveFileStream stream(Target);
        stream.WriteBuffer("abandoned", 9); // freed without Commit, as by an exception
    }
    EXPECT_EQ(Read(Target), "old content");
    EXPECT_EQ(Entries(), QStringList{"FtpSites.SMF"});
}

TEST_F(SaveFileTest, StreamInAMissingFolderRaisesCreateError)
{
    const std::string name = Dir.filePath("missing/Kestrix.QFL").toStdString();
    try {
        // The stream opens its file in the constructor, unlike TSaveFile with its separate Open,
        // so an exception has to tell the failure.
        TSaveFileStream stream(name);
        FAIL() << "no exception";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + name);
    }
}

} // namespace

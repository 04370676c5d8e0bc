// The program's folders: where they are, the private temporary folder's
// refusal of folders that are not ours, and deletes that never follow links.
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An unset variable reads as an empty string, so the paths expected below need XDG_DATA_HOME,
// TMPDIR and HOME to be set before the tests run.
std::string Env(const char* name)
{
    return qEnvironmentVariable(name).toStdString();
}

// A failed ASSERT in this helper marks the test as failed but returns only from the helper; the
// caller goes on.
void Touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write("data");
}

// Both ends clean up with RemoveTree and not RemovePrivateTempFolder, because the latter refuses
// the links and foreign folders that these tests plant at the path.
class PrivateTempFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Outside.isValid());
        // A run that was cut short may have left something here, and the tests create this path
        // themselves, so it must be free. A missing path counts as success.
        Folders::RemoveTree(Folders::PrivateTempFolder());
        Touch(Outside.filePath("victim.txt"));
    }
    void TearDown() override { Folders::RemoveTree(Folders::PrivateTempFolder()); }

    // A folder of someone else that a planted link would point into.
    QTemporaryDir Outside;
    // Worked out once per test, as gtest builds a new fixture object for each one; it does not
    // follow a later change of the environment.
    const QString Path = QString::fromStdString(Folders::PrivateTempFolder());
};

TEST(FoldersTest, LocationsFollowTheEnvironment)
{
    EXPECT_EQ(Folders::DataFolder(), Env("XDG_DATA_HOME") + "/kestrix");
    EXPECT_EQ(Folders::LogFolderDefault(), Env("XDG_DATA_HOME") + "/kestrix/Logs");
    const std::string Temp = Folders::PrivateTempFolder();
    // rfind with position 0 looks only at the start of the string, so a result of 0 means "begins
    // with". With TMPDIR=/run/t and user id 1000 the prefix is "/run/t/kestrix-1000-"; what
    // follows depends on the data folder and is left open here.
    EXPECT_EQ(Temp.rfind(Env("TMPDIR") + "/kestrix-" + std::to_string(getuid()) + "-", 0), 0u) << Temp;
    EXPECT_EQ(Folders::DocumentsFolder().rfind(Env("HOME") + "/", 0), 0u) << Folders::DocumentsFolder();
    EXPECT_EQ(Folders::ProgramFolder(), QCoreApplication::applicationDirPath().toStdString());
    // Ties the test to the name of its own executable: renaming the build target means changing
    // this string.
    EXPECT_EQ(Folders::ProgramFileName(), "platform_folders_test");
}

// Two instances on two data folders must not share the temporary folder: the
// one that ends first empties its own.
TEST(FoldersTest, EachDataFolderHasItsOwnTemporaryFolder)
{
    const std::string Own = Folders::PrivateTempFolder();
    EXPECT_EQ(Own, Env("TMPDIR") + "/" + Folders::PrivateTempFolderName(Folders::DataFolder()));
    const QByteArray Saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", Saved + "/other");
    const std::string Other = Folders::PrivateTempFolder();
    // The environment belongs to the whole process, so the saved value goes back before the last
    // check. That check gets the first path again, which shows that the path is worked out from
    // the environment at each call and not kept from the first one.
    qputenv("XDG_DATA_HOME", Saved);
    EXPECT_NE(Own, Other);
    EXPECT_EQ(Folders::PrivateTempFolder(), Own);
}

// A TMPDIR that names no usable folder (missing, a file, the root itself)
// gives the system's /tmp, never a folder in the root of the file system;
// the folder made there goes at the end like any other.
TEST(FoldersTest, ATemporaryPathThatIsNoFolderFallsBackToTmp)
{
    const QByteArray Saved = qgetenv("TMPDIR");
    const std::string File = Env("TMPDIR") + "/a-file";
    Touch(QString::fromStdString(File));
    const std::string Expected = "/tmp/" + Folders::PrivateTempFolderName(Folders::DataFolder());
    // The list is built once, before the loop first changes TMPDIR, so "/missing" and the file lie
    // in the original folder in every round.
    for (const std::string& Given : {Env("TMPDIR") + "/missing", File, std::string("/"), std::string()}) {
        SCOPED_TRACE("TMPDIR=" + Given);
        qputenv("TMPDIR", QByteArray::fromStdString(Given));
        EXPECT_EQ(Folders::PrivateTempFolder(), Expected);
        std::string Error;
        ASSERT_TRUE(Folders::PreparePrivateTempFolder(Error)) << Error;
        EXPECT_TRUE(QFileInfo(QString::fromStdString(Expected)).isDir());
        EXPECT_TRUE(Folders::RemovePrivateTempFolder());
        // The folder has to be gone here, or the next round would find it ready-made and no longer
        // test that it is created.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Expected)));
    }
    qputenv("TMPDIR", Saved);
    EXPECT_EQ(Folders::PrivateTempFolder(),
              Env("TMPDIR") + "/" + Folders::PrivateTempFolderName(Folders::DataFolder()));
}

TEST(FoldersTest, DataFolderIsCreatedAndMadeCurrent)
{
    const QString before = QDir::currentPath();
    // Starting without the folder makes the call below create it, not just enter it.
    QDir(QString::fromStdString(Folders::DataFolder())).removeRecursively();
    std::string error;
    ASSERT_TRUE(Folders::MakeDataFolderCurrent(error)) << error;
    EXPECT_EQ(QDir::currentPath().toStdString(), Folders::DataFolder());
    // The current directory is shared by the whole process; later tests with relative paths would
    // otherwise start in the data folder.
    QDir::setCurrent(before);
}

// The stores in the data folder hold passwords: the folder is the user's
// alone, also when an older version made it open to others.
TEST(FoldersTest, DataFolderIsPrivate)
{
    const QString before = QDir::currentPath();
    const std::string folder = Folders::DataFolder();
    for (const bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "made 0755 before" : "new");
        QDir(QString::fromStdString(folder)).removeRecursively();
        if (existed) {
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
            // The mode that mkpath leaves depends on the umask; chmod fixes the starting point at
            // exactly 0755.
            ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        }
        std::string error;
        ASSERT_TRUE(Folders::MakeDataFolderCurrent(error)) << error;
        struct stat st
        {
        };
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions: a folder that started at
        // 0755 must read 0700 here, just like a new one.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    QDir::setCurrent(before);
}

TEST_F(PrivateTempFolderTest, IsCreatedPrivateAndRemovedAtExit)
{
    std::string error;
    ASSERT_TRUE(Folders::PreparePrivateTempFolder(error)) << error;
    struct stat st
    {
    };
    // lstat describes the entry itself, so a link to a folder would not pass as a folder here.
    ASSERT_EQ(lstat(Folders::PrivateTempFolder().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(Folders::PreparePrivateTempFolder(error)) << error; // a second start shares it

    // A file inside a subfolder means that removal has to work through the contents; a bare rmdir
    // would fail on it.
    QDir(Path).mkpath("__editor__");
    Touch(Path + "/__editor__/edited.txt");
    EXPECT_TRUE(Folders::RemovePrivateTempFolder());
    EXPECT_FALSE(QFileInfo::exists(Path));
    EXPECT_TRUE(Folders::RemovePrivateTempFolder()); // nothing left to remove
}

TEST_F(PrivateTempFolderTest, FolderOfOursOpenToOthersIsNarrowed)
{
    ASSERT_EQ(mkdir(Path.toUtf8().constData(), 0777), 0);
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so chmod is needed to open
    // the folder to everyone.
    chmod(Path.toUtf8().constData(), 0777);
    std::string error;
    ASSERT_TRUE(Folders::PreparePrivateTempFolder(error)) << error;
    EXPECT_EQ(QFileInfo(Path).permissions() & (QFile::ReadOther | QFile::WriteGroup | QFile::ExeOther), 0);
}

TEST_F(PrivateTempFolderTest, PlantedSymbolicLinkIsRefused)
{
    // The first argument is the target and the second the new link, so the private folder's path
    // now leads into Outside.
    ASSERT_TRUE(QFile::link(Outside.path(), Path));
    std::string error;
    EXPECT_FALSE(Folders::PreparePrivateTempFolder(error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_NE(error.find(Path.toStdString()), std::string::npos) << error;

    // Removing at exit must not empty the folder the link points to.
    EXPECT_FALSE(Folders::RemovePrivateTempFolder());
    EXPECT_TRUE(QFileInfo::exists(Outside.filePath("victim.txt")));
    // The link stays as well: RemovePrivateTempFolder refuses it outright, while RemoveTree would
    // take the link away.
    EXPECT_TRUE(QFileInfo(Path).isSymLink());
}

TEST_F(PrivateTempFolderTest, DanglingLinkAndPlainFileAreRefused)
{
    // A check that follows links would report nothing at this path, although the name is taken.
    ASSERT_TRUE(QFile::link(Outside.filePath("not-yet-there"), Path));
    std::string error;
    EXPECT_FALSE(Folders::PreparePrivateTempFolder(error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_FALSE(QFileInfo::exists(Outside.filePath("not-yet-there"))); // mkdir did not follow it

    // This deletes the link, freeing the name for the plain file of the second case.
    QFile::remove(Path);
    Touch(Path);
    EXPECT_FALSE(Folders::PreparePrivateTempFolder(error));
    EXPECT_NE(error.find("is not a folder"), std::string::npos) << error;
}

TEST_F(PrivateTempFolderTest, FolderOfAnotherOwnerIsRefused)
{
    ASSERT_EQ(mkdir(Path.toUtf8().constData(), 0700), 0);
    // Without root the test is skipped; TearDown still runs and removes the folder made above.
    if (chown(Path.toUtf8().constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "changing the owner needs root";
    std::string error;
    EXPECT_FALSE(Folders::PreparePrivateTempFolder(error));
    EXPECT_NE(error.find("belongs to another user"), std::string::npos) << error;
    EXPECT_FALSE(Folders::RemovePrivateTempFolder());
    EXPECT_TRUE(QFileInfo::exists(Path));
}

TEST(FoldersTest, RemoveTreeNeverFollowsLinks)
{
    QTemporaryDir root, outside;
    Touch(outside.filePath("keep.txt"));
    QDir(root.path()).mkpath("tree/sub");
    Touch(root.filePath("tree/file.txt"));
    Touch(root.filePath("tree/sub/file.txt"));
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath("tree/sub/folder-link")));
    ASSERT_TRUE(QFile::link(outside.filePath("keep.txt"), root.filePath("tree/file-link")));
    // A link without a target looks missing to a check that follows it. If it were passed over,
    // its parent would not be empty and could not be removed.
    ASSERT_TRUE(QFile::link(root.filePath("missing"), root.filePath("tree/dangling")));

    EXPECT_TRUE(Folders::RemoveTree(root.filePath("tree").toStdString()));
    EXPECT_FALSE(QFileInfo::exists(root.filePath("tree")));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));

    // A link given as the tree itself goes alone.
    ASSERT_TRUE(QFile::link(outside.path(), root.filePath("link")));
    EXPECT_TRUE(Folders::RemoveTree(root.filePath("link").toStdString()));
    EXPECT_FALSE(QFileInfo(root.filePath("link")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside.filePath("keep.txt")));
    // A path that does not exist is a success, which the fixture's SetUp relies on when there is
    // nothing to clean.
    EXPECT_TRUE(Folders::RemoveTree(root.filePath("never-there").toStdString()));
}

TEST(FoldersTest, RemoveTreeTakesNamesThatAreNotUtf8)
{
    QTemporaryDir root;
    // The literal is split because a \x escape takes every hex digit that follows: "\xe9e" would
    // be read as one number too large for a char. The names stay in std::string and go to POSIX
    // calls directly, since a trip through QString would not keep bytes that are invalid UTF-8.
    const std::string tree = root.path().toStdString() + "/tr\xe9"
                                                         "e";
    ASSERT_EQ(::mkdir(tree.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((tree + "/sub\xff").c_str(), 0700), 0);
    const int file = ::open((tree + "/sub\xff/caf\xe9.txt").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(file, 0);
    ::close(file);

    EXPECT_TRUE(Folders::RemoveTree(tree));
    struct stat st
    {
    };
    // A failing lstat on the same bytes shows that the entry is gone, whatever its name would
    // decode to.
    EXPECT_NE(::lstat(tree.c_str(), &st), 0);
}

} // namespace

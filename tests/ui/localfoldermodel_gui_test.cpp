// The local folder tree's model: only folders (links to folders too), sorted
// as names are sorted for people, read in the background, kept in step with
// the disk, and the way down to a folder made at once.
// (No model tester here: it would walk the whole file system.)
#include "ui/main/KU_LocalFolderModel.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class LocalFolderModel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Temp.isValid());
        Root = Temp.path();
    }

    void MakeFolders(const QStringList& Paths)
    {
        for (const QString& Path : Paths)
            ASSERT_TRUE(QDir(Root).mkpath(Path)) << Path.toStdString();
    }

    void MakeFile(const QString& Path)
    {
        QFile File(Root + "/" + Path);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }

    QStringList Names(const QModelIndex& Parent) const
    {
        QStringList Result;
        for (int Row = 0; Row < Model.rowCount(Parent); ++Row)
            Result << Model.index(Row, 0, Parent).data().toString();
        return Result;
    }

    // The folder's node, once its subfolders have been read.
    QModelIndex Loaded(const QString& Path)
    {
        QSignalSpy Spy(&Model, &TLocalFolderModel::directoryLoaded);
        const QModelIndex Index = Model.index(Path);
        EXPECT_TRUE(Index.isValid()) << Path.toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Spy.contains({Path}); }, 10000)) << Path.toStdString();
        return Index;
    }

    bool Shows(const QModelIndex& Parent, const QStringList& Expected)
    {
        return QTest::qWaitFor([&] { return Names(Parent) == Expected; }, 10000);
    }

    QTemporaryDir Temp;
    QString Root;
    TLocalFolderModel Model;
};

TEST_F(LocalFolderModel, ShowsOnlyFoldersAndLinksToThemSortedByName)
{
    MakeFolders({"c", "B", "a", ".hidden"});
    MakeFile("file.txt");
    ASSERT_TRUE(QFile::link(Root + "/B", Root + "/linked"));
    ASSERT_TRUE(QFile::link(Root + "/file.txt", Root + "/filelink"));
    ASSERT_TRUE(QFile::link(Root + "/nowhere", Root + "/deadlink"));

    const QModelIndex Top = Model.index(0, 0);
    EXPECT_EQ(Model.filePath(Top), "/");
    const QModelIndex Folder = Loaded(Root);
    EXPECT_EQ(Names(Folder), (QStringList{"a", "B", "c", "linked"})) << "case aside";
    EXPECT_EQ(Model.filePath(Model.index(1, 0, Folder)), Root + "/B");

    // A folder not read yet offers to open; read and empty, it no longer does.
    const QModelIndex Empty = Model.index(0, 0, Folder);
    EXPECT_TRUE(Model.hasChildren(Empty));
    EXPECT_TRUE(Model.canFetchMore(Empty));
    Model.fetchMore(Empty);
    EXPECT_FALSE(Model.canFetchMore(Empty));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Model.hasChildren(Empty); }, 10000));
}

TEST_F(LocalFolderModel, TheWayDownToAFolderIsMadeAtOnceAndKeptWhenTheFoldersAreRead)
{
    MakeFolders({"w", "x/deep", "z", ".hidden"});
    MakeFile("x/file.txt");
    QSignalSpy Read(&Model, &TLocalFolderModel::directoryLoaded);
    const QPersistentModelIndex Deep = Model.index(Root + "/x/deep/");
    ASSERT_TRUE(Deep.isValid()) << "before anything of it was read";
    EXPECT_EQ(Model.filePath(Deep), Root + "/x/deep");
    const QPersistentModelIndex X = Deep.parent();
    const QModelIndex Folder = X.parent();

    // Every folder on the way is read; the folders of each come in around it.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Read.contains({Root}) && Read.contains({Root + "/x"}); }, 10000));
    EXPECT_EQ(Names(Folder), (QStringList{"w", "x", "z"}));
    EXPECT_EQ(X.row(), 1);
    EXPECT_EQ(Model.filePath(X), Root + "/x");
    EXPECT_EQ(Names(X), QStringList{"deep"});
    EXPECT_TRUE(Deep.isValid());

    for (const QString& NoFolder :
         {Root + "/x/file.txt", Root + "/none", Root + "/.hidden", QString("x"), QString()})
        EXPECT_FALSE(Model.index(NoFolder).isValid()) << NoFolder.toStdString();
}

// The folders read are watched: what is made, removed or renamed on disk
// reaches the tree, in its place.
TEST_F(LocalFolderModel, ChangesOnDiskReachTheFoldersRead)
{
    MakeFolders({"b/inner", "d"});
    const QModelIndex Folder = Loaded(Root);
    const QPersistentModelIndex Inner = Loaded(Root + "/b/inner");
    ASSERT_EQ(Names(Folder), (QStringList{"b", "d"}));
    QSignalSpy Loads(&Model, &TLocalFolderModel::directoryLoaded);

    struct TStep
    {
        const char* What;
        std::function<bool()> Change;
        QStringList Expected;
    };
    const TStep Steps[] = {
        {"made", [&] { return QDir(Root).mkdir("c"); }, {"b", "c", "d"}},
        {"made first", [&] { return QDir(Root).mkdir("a"); }, {"a", "b", "c", "d"}},
        {"removed", [&] { return QDir(Root).rmdir("c"); }, {"a", "b", "d"}},
        {"renamed", [&] { return QDir(Root).rename("a", "e"); }, {"b", "d", "e"}},
        {"removed with what was read in it",
         [&] { return QDir(Root + "/b").removeRecursively(); },
         {"d", "e"}},
    };
    for (const TStep& Step : Steps) {
        ASSERT_TRUE(Step.Change()) << Step.What;
        EXPECT_TRUE(Shows(Folder, Step.Expected))
            << Step.What << ": " << Names(Folder).join(",").toStdString();
    }
    EXPECT_FALSE(Inner.isValid());
    // The window brings its folder back into view when one on the way is
    // loaded: a change must not take the user's scrolling away.
    EXPECT_EQ(Loads.count(), 0);
}

} // namespace

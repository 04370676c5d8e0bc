// The scan threads on their own: local folders read in the thread, remote
// listings parsed with their refused lines, superseded requests, and the
// cache rules on a clock the test moves.
#include "ListTestHelpers.h"
#include "ui/lists/KU_ScanThread.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

using namespace kxlist;

namespace {

// Records every result that reaches the GUI thread.
struct TResults
{
    std::vector<TScanResult> List;

    void Hook(TCustomScanThread& Thread)
    {
        // The handler gets the result by reference and may take its rows, so they are moved and
        // not copied. It keeps a pointer to this object, which must stay in place as long as
        // results can arrive.
        Thread.OnResult = [this](TScanResult& R) { List.push_back(R); };
    }
    bool WaitForCount(size_t Count)
    {
        // Satisfied by more results than asked for. A test that allows no extra one calls Settle()
        // afterwards and compares the size.
        return WaitFor([&] { return List.size() >= Count; });
    }
    // Lets queued results that should not come have their chance.
    void Settle() { QTest::qWait(200); }
    QStringList Names(size_t Index = 0) const
    {
        // Names in the order of the rows, so a comparison checks sorting too. at() throws when
        // there is no result with this index.
        QStringList N;
        for (const TScanItem& I : List.at(Index).Items)
            N << I.Name;
        return N;
    }
};

struct TFakeClock
{
    // In milliseconds, while the cache time-out is set in seconds: a time-out of 10 is reached
    // after adding 10'000.
    int64_t Now = 5'000'000;
    TMonotonicClock Clock()
    {
        // Reads Now at each call, so changing the field moves the clock of a scan that already
        // holds it. This object must outlive that scan.
        return [this] { return Now; };
    }
};

const TScanItem* Find(const TScanResult& Result, const QString& Name)
{
    // The pointer leads into the result's own rows and is valid only until they are moved or
    // freed. It is null when no row has the name.
    for (const TScanItem& Item : Result.Items)
        if (Item.Name == Name)
            return &Item;
    return nullptr;
}

// ----------------------------------------------------------------- local

class DirScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Root = Tmp.path();
        Results.Hook(Scan);
    }
    QTemporaryDir Tmp;
    QString Root;
    TDirScan Scan;
    TResults Results;
};

TEST_F(DirScanTest, ReadsEntriesInTheThreadAndSkipsHiddenOnes)
{
    const TDateTime Noon = EncodeDateTime(2010, 6, 15, 12, 34, 56, 0);
    ASSERT_TRUE(MakeFile(Root + "/b.txt", 5, Noon));
    ASSERT_TRUE(MakeFile(Root + "/.hidden", 1));
    ASSERT_TRUE(QDir(Root).mkdir("Sub"));
    ASSERT_TRUE(QDir(Root).mkdir(".git"));
    // Both link targets are relative and are resolved from the folder that holds the links, so
    // "ln" leads to Sub and "dead" to nothing.
    ASSERT_EQ(::symlink("Sub", QFile::encodeName(Root + "/ln").constData()), 0);
    ASSERT_EQ(::symlink("nowhere", QFile::encodeName(Root + "/dead").constData()), 0);

    Scan.Request(Root, ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    // The parent row comes first, then folders, then files, each group by name without regard to
    // case: in byte order "Sub" would stand before "ln".
    EXPECT_EQ(Results.Names(), QStringList({"..", "ln", "Sub", "b.txt", "dead"}));
    const TScanResult& R = Results.List[0];
    EXPECT_EQ(R.Folder, Root);
    EXPECT_TRUE(R.ErrorLines.isEmpty());

    const TScanItem* File = Find(R, "b.txt");
    ASSERT_NE(File, nullptr);
    EXPECT_FALSE(File->IsDir);
    EXPECT_FALSE(File->IsLink) << "the local list never marks links";
    EXPECT_EQ(File->Size, 5);
    EXPECT_EQ(File->FileDate, PackedFileDate(Noon));
    EXPECT_EQ(File->DateText, LocaleDateText(QDateTime(QDate(2010, 6, 15), QTime(12, 34, 56))));
    EXPECT_TRUE(Find(R, "ln")->IsDir) << "a link to a folder is a folder";
    // -1 stands for no size and is found on folder rows and on the parent row, so it differs from
    // an empty file's 0.
    EXPECT_EQ(Find(R, "ln")->Size, -1);
    EXPECT_FALSE(Find(R, "dead")->IsDir) << "a link that leads nowhere is shown as itself";
    EXPECT_EQ(Find(R, "..")->Size, -1);
    EXPECT_TRUE(Find(R, "..")->DateText.isEmpty());
}

TEST_F(DirScanTest, TheRootHasNoParentRowAndASubfolderHasOne)
{
    Scan.Request("/", ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    // Without rows the loop below would pass and prove nothing.
    ASSERT_FALSE(Results.List[0].Items.empty());
    // One check for two rules: neither a ".." row nor a hidden entry of the root may appear.
    for (const TScanItem& Item : Results.List[0].Items)
        EXPECT_FALSE(Item.Name.startsWith('.')) << Item.Name.toStdString();

    Scan.Request(Root, ckName, true);
    ASSERT_TRUE(Results.WaitForCount(2));
    EXPECT_EQ(Results.Names(1), QStringList({".."})) << "an empty folder still has its .. row";
}

TEST_F(DirScanTest, AFolderThatCannotBeReadGivesNoRows)
{
    Scan.Request(Root + "/missing", ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    // Not even the parent row is there, which sets a failed read apart from an empty folder.
    EXPECT_TRUE(Results.List[0].Items.empty());
}

TEST_F(DirScanTest, DatesFrom2044OnSortAfterEarlierOnes)
{
    // The three dates try both ends of the packed form: 1975 is packed as 0 and sorts first, and
    // 2050 must still come after 2020.
    ASSERT_TRUE(MakeFile(Root + "/old", 1, EncodeDateTime(2020, 1, 1, 0, 0, 0, 0)));
    ASSERT_TRUE(MakeFile(Root + "/new", 1, EncodeDateTime(2050, 1, 1, 0, 0, 0, 0)));
    ASSERT_TRUE(MakeFile(Root + "/ancient", 1, EncodeDateTime(1975, 1, 1, 0, 0, 0, 0)));
    Scan.Request(Root, ckDate, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_EQ(Results.Names(), QStringList({"..", "ancient", "old", "new"}));
    EXPECT_FALSE(Find(Results.List[0], "new")->IsDir) << "a late date never makes a file a folder";
    EXPECT_EQ(Find(Results.List[0], "ancient")->FileDate, 0u);
    EXPECT_EQ(Find(Results.List[0], "ancient")->DateText,
              LocaleDateText(QDateTime(QDate(1975, 1, 1), QTime(0, 0))))
        << "a date the packed form cannot hold is still shown";
}

TEST_F(DirScanTest, TwoQuickRequestsShowOnlyTheSecond)
{
    ASSERT_TRUE(QDir(Root).mkdir("A"));
    ASSERT_TRUE(QDir(Root).mkdir("B"));
    // So many files make it likely that the pass over A is still running when the request for B
    // comes.
    for (int I = 0; I < 3000; ++I)
        ASSERT_TRUE(MakeFile(Root + QString("/A/a%1").arg(I), 0));
    ASSERT_TRUE(MakeFile(Root + "/B/only-b", 0));
    // The event loop does not run between the two requests, so a result for A could at best be
    // queued and not yet delivered.
    Scan.Request(Root + "/A", ckName, false);
    Scan.Request(Root + "/B", ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    // Waiting for one result is not enough: rows of A that came late would show only now.
    Results.Settle();
    ASSERT_EQ(Results.List.size(), 1u);
    EXPECT_EQ(Results.List[0].Folder, Root + "/B");
    EXPECT_EQ(Results.Names(), QStringList({"..", "only-b"}));
    // A result carries the number of the request it belongs to, and the one delivered has to match
    // the newest.
    EXPECT_EQ(Results.List[0].Generation, Scan.Generation());
}

TEST_F(DirScanTest, ACancelledRequestDeliversNothing)
{
    ASSERT_TRUE(MakeFile(Root + "/f", 0));
    Scan.Request(Root, ckName, false);
    Scan.Cancel();
    Results.Settle();
    EXPECT_TRUE(Results.List.empty());
    // Cancelling drops the pending request only; the thread goes on taking new ones.
    Scan.Request(Root, ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_EQ(Results.Names(), QStringList({"..", "f"}));
}

TEST_F(DirScanTest, DiscardedRowsAreFreedWithoutAPass)
{
    ASSERT_TRUE(MakeFile(Root + "/f", 0));
    Scan.Request(Root, ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    // Hands over the rows to be freed by the thread. Only Items is moved out, so the entry stays
    // in List and the count of 1 below still holds.
    Scan.Discard(std::make_shared<std::vector<TScanItem>>(std::move(Results.List[0].Items)));
    // Nothing to free must be accepted as well.
    Scan.Discard({});
    Results.Settle();
    EXPECT_EQ(Results.List.size(), 1u) << "waking the thread for the rows makes no pass";
    Scan.Request(Root, ckSize, true);
    ASSERT_TRUE(Results.WaitForCount(2));
    EXPECT_EQ(Results.Names(1), QStringList({"..", "f"}));
}

TEST(ScanThreadLife, DestroyingAThreadWithAResultQueuedDropsIt)
{
    QTemporaryDir Tmp;
    // Declared outside the block because the handler refers to it, and it is read after the thread
    // is gone.
    int Delivered = 0;
    {
        TDirScan Scan;
        Scan.OnResult = [&](TScanResult&) { ++Delivered; };
        // The inner block ends with the result queued but not delivered, so the destructor has to
        // deal with it.
        Scan.Request(Tmp.path(), ckName, false);
        // Give the thread time to queue its result without running the event loop.
        ::usleep(300'000);
    }
    // Runs the event loop after the thread's end. A queued call that had survived would be carried
    // out here, on a destroyed object.
    QTest::qWait(200);
    EXPECT_EQ(Delivered, 0);
}

// ---------------------------------------------------------------- remote

class VirtualDirScanTest : public ::testing::Test
{
protected:
    void SetUp() override { Results.Hook(*Scan); }

    // OnGetListing answers from Listings; each call is counted.
    void ServeListings()
    {
        // For an unknown folder Listing is left untouched, so "no listing" stays distinct from an
        // empty one. The count goes up before the lookup and includes such questions.
        Scan->OnGetListing = [this](const QString& Folder, std::optional<QByteArray>& Listing) {
            ++Asked;
            if (Listings.contains(Folder))
                Listing = Listings.value(Folder);
        };
    }

    // Stands before Scan on purpose: the scan's clock points to it, and members are destroyed in
    // reverse order.
    TFakeClock Time;
    std::unique_ptr<TVirtualDirScan> Scan = std::make_unique<TVirtualDirScan>(Time.Clock());
    TResults Results;
    QHash<QString, QByteArray> Listings;
    int Asked = 0;
};

TEST_F(VirtualDirScanTest, RowsOfAListingWithTheParentRowFirst)
{
    // A recent file is listed with its time, an older one with its day alone.
    const QDate Yesterday = QDate::currentDate().addDays(-1);
    // Yesterday is recent enough to be listed with a time and cannot lie in the future at any hour
    // of the day. The C locale gives the English month names whatever the system's language is.
    const QByteArray Recent = QLocale::c().toString(Yesterday, "MMM dd").toUtf8() + " 05:06";
    QByteArray Listing = UnixLine("docs", 4096, true) + UnixLine("readme.txt", 1234) +
                         UnixLine("recent.txt", 5, false, Recent.constData()) +
                         "lrwxrwxrwx   1 owner group 7 Jan 15  2020 latest -> docs\r\n";
    Scan->SetListing("/", Listing, ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_EQ(Results.Names(), QStringList({"..", "docs", "latest", "readme.txt", "recent.txt"}))
        << "the root still gets a .. row";
    const TScanResult& R = Results.List[0];
    const TScanItem* File = Find(R, "readme.txt");
    EXPECT_EQ(File->Size, 1234);
    EXPECT_EQ(File->Flags, "-rw-r--r--");
    // A line with a year carries no time, so the text shows the day alone and the packed date is
    // that of midnight. The recent file below shows 05:06 as well.
    EXPECT_EQ(File->DateText, LocaleDateText(QDate(2020, 1, 15)));
    EXPECT_EQ(File->FileDate, PackedFileDate(EncodeDate(2020, 1, 15)));
    EXPECT_EQ(Find(R, "recent.txt")->DateText, LocaleDateText(QDateTime(Yesterday, QTime(5, 6))));
    EXPECT_TRUE(Find(R, "latest")->IsLink);
    EXPECT_TRUE(Find(R, "docs")->IsDir);
    EXPECT_EQ(Find(R, "..")->Size, -1);
    EXPECT_TRUE(Find(R, "..")->Flags.isEmpty());
}

// The "total" line that UNIX servers put first is no error; a line that
// only looks like one is.
TEST_F(VirtualDirScanTest, RefusedLinesAreReportedInLineOrderAndDotNamesStaySilent)
{
    // Silent are "total" with a single number, even after two blanks, the empty line, and the
    // entries "." and "..". The line for a/b is well formed but its name holds a slash, so it is
    // refused.
    const QByteArray Listing = "total 8\r\n" + UnixLine(".", 4096, true) + UnixLine("good", 1) +
                               "this is not a listing line\n" + UnixLine("..", 4096, true) + "\r\n" +
                               UnixLine("a/b", 3) + UnixLine(".profile", 5) + "%%%\r\n" + "total  1234567\n" +
                               "total\r\n" + "total 12 files\r\n" + "totals 8\r\n" + "total -3\r\n";
    Scan->SetListing("/pub/", Listing, ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    const TScanResult& R = Results.List[0];
    // Lines are reported without their line ends, hence the trimmed() on the line that the helper
    // built.
    EXPECT_EQ(R.ErrorLines, QStringList({"this is not a listing line", UnixLine("a/b", 3).trimmed(), "%%%",
                                         "total", "total 12 files", "totals 8", "total -3"}));
    EXPECT_EQ(Results.Names(), QStringList({"..", ".profile", "good"}))
        << "remote hidden files are listed; '.', '..' and 'a/b' never become rows";
}

TEST_F(VirtualDirScanTest, TwoQuickListingsShowOnlyTheSecond)
{
    // A long listing, so that the second one probably arrives while the first is still being
    // parsed.
    Scan->SetListing("/big/", ManyFilesListing(20000), ckName, false);
    Scan->SetListing("/small/", UnixLine("one", 1), ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    Results.Settle();
    ASSERT_EQ(Results.List.size(), 1u);
    EXPECT_EQ(Results.List[0].Folder, "/small/");
    EXPECT_EQ(Results.Names(), QStringList({"..", "one"}));
}

TEST_F(VirtualDirScanTest, AnEntryAsOldAsTheTimeOutIsStillUsed)
{
    // The entry is stored at 5'000'000 and the time-out is 10 seconds. At an age of 10'000
    // IsCached already says no while Request still takes the entry; at 11'000 Request asks again.
    // The two limits differ only at that exact age.
    ServeListings();
    Listings["/a/"] = UnixLine("first", 1);
    Scan->SetCacheEnabled(true);
    Scan->SetCacheTimeout(10);
    ASSERT_TRUE(Scan->Request("/a/", ckName, false));
    EXPECT_EQ(Asked, 1) << "nothing cached yet: the listing is asked for";
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_TRUE(Scan->IsCached("/a/"));

    // The server's answer changes unnoticed, so the name in the rows tells whether they came from
    // the cache or from a new question.
    Listings["/a/"] = UnixLine("second", 1);
    Time.Now += 10'000;
    EXPECT_FALSE(Scan->IsCached("/a/")) << "as old as the time-out: no longer reported as cached";
    ASSERT_TRUE(Scan->Request("/a/", ckName, false));
    EXPECT_EQ(Asked, 1) << "but a request still uses it";
    ASSERT_TRUE(Results.WaitForCount(2));
    EXPECT_EQ(Results.Names(1), QStringList({"..", "first"}));

    Time.Now += 1'000;
    ASSERT_TRUE(Scan->Request("/a/", ckName, false));
    EXPECT_EQ(Asked, 2) << "older than the time-out: asked again";
    ASSERT_TRUE(Results.WaitForCount(3));
    EXPECT_EQ(Results.Names(2), QStringList({"..", "second"}));
    EXPECT_TRUE(Scan->IsCached("/a/")) << "the fresh listing was stored";
}

TEST_F(VirtualDirScanTest, WithoutAListingNoRequestIsMade)
{
    ServeListings();
    Scan->SetCacheEnabled(true);
    Scan->SetCacheTimeout(60);
    const uint64_t Before = Scan->Generation();
    EXPECT_FALSE(Scan->Request("/nowhere/", ckName, false));
    // A refused request does not take a new number, so it does not supersede a pass that is under
    // way.
    EXPECT_EQ(Scan->Generation(), Before);
    Results.Settle();
    EXPECT_TRUE(Results.List.empty());
    EXPECT_FALSE(Scan->IsCached("/nowhere/"));
}

TEST_F(VirtualDirScanTest, WithTheCacheOffAnotherFoldersListingIsNeverUsed)
{
    ServeListings();
    // With the cache off the scan still keeps this listing together with the folder it belongs to.
    Scan->SetListing("/a/", UnixLine("in-a", 1), ckName, false);
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_FALSE(Scan->Request("/b/", ckName, false)) << "the listing kept is /a/'s";
    ASSERT_TRUE(Scan->Request("/a/", ckSize, true)) << "a new order of the same folder re-reads its listing";
    ASSERT_TRUE(Results.WaitForCount(2));
    EXPECT_EQ(Results.Names(1), QStringList({"..", "in-a"}));
    // The handler was asked for both folders and had nothing for either. /a/ succeeded only
    // because the listing kept is its own.
    EXPECT_EQ(Asked, 2);
}

TEST_F(VirtualDirScanTest, ATimeOutOfZeroSwitchesTheCacheOff)
{
    ServeListings();
    Listings["/a/"] = UnixLine("x", 1);
    Scan->SetCacheEnabled(true);
    Scan->SetCacheTimeout(0);
    // The time-out overrules the switch that was turned on just before.
    EXPECT_FALSE(Scan->CacheEnabled());
    ASSERT_TRUE(Scan->Request("/a/", ckName, false));
    ASSERT_TRUE(Scan->Request("/a/", ckName, false));
    EXPECT_EQ(Asked, 2) << "every request asks for the listing";
    EXPECT_FALSE(Scan->IsCached("/a/"));
    // Nothing is even stored, so no entry could come back to life with a later time-out.
    EXPECT_EQ(Scan->Cache().Count(), 0);
}

TEST_F(VirtualDirScanTest, WithoutAGetListingHandlerAnUncachedFolderShowsOnlyItsParentRow)
{
    Scan->SetCacheEnabled(true);
    Scan->SetCacheTimeout(60);
    // Accepted, unlike a request whose handler has no listing to give: with no handler set, the
    // folder is treated as empty.
    ASSERT_TRUE(Scan->Request("/x/", ckName, false));
    ASSERT_TRUE(Results.WaitForCount(1));
    EXPECT_EQ(Results.Names(), QStringList({".."}));
}

TEST_F(VirtualDirScanTest, ClearingTheCachesForgetsEveryListing)
{
    ServeListings();
    Scan->SetCacheEnabled(true);
    Scan->SetCacheTimeout(60);
    Scan->SetListing("/a/", UnixLine("x", 1), ckName, false);
    // Checked without waiting for a result: SetListing stores the listing during the call, not
    // when the rows arrive.
    EXPECT_TRUE(Scan->IsCached("/a/"));
    Scan->ClearCaches();
    EXPECT_FALSE(Scan->IsCached("/a/"));
    // Listings is empty, so the handler cannot help. The refusal shows that neither the cache nor
    // the listing kept last still holds /a/.
    EXPECT_FALSE(Scan->Request("/a/", ckName, false));
}

} // namespace

// The bookmark file "Kestrix.BMF": golden bytes written by
// golden/make_bookmark_golden.py, round trips, files cut at every offset,
// damaged heads and counts, newer versions, failed saves, and the lookups by id.
#include "engine/KU_Types.h"
#include "engine/KU_Utilities.h"
#include "engine/golden/Golden.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// These tests save and load bookmark files in the current folder and compare the result with
// golden bytes or with records built in memory. ListOf turns plain records into the owning list
// that the engine functions take, and Items turns a list back into records, so whole lists compare
// by value. Most damage is made by changing the golden bytes and passing them through LoadBytes,
// which writes them to disk and loads them. Tests of refused or failed saves also check what is
// left on disk. The fixture clears the files after a test, so none finds what another wrote.
TFtpBookmarkItem Bookmark(int32_t Id, uint8_t IsLocal, const std::string& Name, const std::string& Host,
                          const std::string& User, const std::string& Password, int32_t Port,
                          const std::string& Directory, const std::string& SiteName)
{
    return {Id, IsLocal, Name, Host, User, Password, Port, Directory, SiteName};
}

// The records of bookmarks.bin, as the generator spells them.
std::vector<TFtpBookmarkItem> GoldenItems()
{
    // Each Id equals the position of its record, since loading numbers records that way and the
    // lists are compared whole. The values include blanks around a password, empty texts, UTF-8
    // beyond ASCII and the largest port, 65535. The third name is split into two literals because
    // the "c" of "code" is a hex digit and would be read as part of the escape before it.
    return {
        Bookmark(0, 0, "Build server /pub", "ftp.example.org", "builder", " pass word ", 2121,
                 "/pub/releases", "Work/Build server"),
        Bookmark(1, 1, "Downloads", "", "xq7Rk2", "Zr81mQ", 0, "/home/user/Downloads", "p0Lw3e"),
        Bookmark(2, 0,
                 "Mirror \xE2\x80\x93 \xC3\xBCn\xC3\xAF"
                 "code",
                 "mirror.example.net", "anonymous", "", 21, "/", ""),
        Bookmark(3, 0, "Long", "10.0.0.7", "u", "a-password-of-twenty-eight!", 65535,
                 "/home/u/\xE6\x97\xA5\xE6\x9C\xAC", "Site with a long name that needs two blocks"),
    };
}

// The list holds its entries through unique_ptr, so every record is copied into an object of its
// own. A test can change the list, as with List[0]->Id, without touching the source records.
TBookmarkList ListOf(const std::vector<TFtpBookmarkItem>& Items)
{
    TBookmarkList List;
    for (const TFtpBookmarkItem& Item : Items)
        List.push_back(std::make_unique<TFtpBookmarkItem>(Item));
    return List;
}

// Copies the records out from behind their pointers. Comparing two lists directly would compare
// addresses, which differ even when the contents are equal. Each entry must be non-null, as it is
// dereferenced.
std::vector<TFtpBookmarkItem> Items(const TBookmarkList& List)
{
    std::vector<TFtpBookmarkItem> Result;
    for (const auto& Item : List)
        Result.push_back(*Item);
    return Result;
}

// The count is the four bytes at offset 10, the end of a 14-byte head; with the 4-byte end marker
// that makes the 18 bytes of an empty file. The cast keeps the bit pattern, so -1 is written as FF
// FF FF FF.
std::string WithCount(const std::string& Bytes, int32_t Count)
{
    return kxtest::WithLittleEndian(Bytes, 10, static_cast<uint32_t>(Count), 4);
}

class BookmarkFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The limit outlives the test that set it. Lifting it here also covers a test that left
        // early, which would otherwise make saves in later tests fail.
        SetSaveFileWriteLimitForTesting(-1);
        // The filter includes hidden and system entries so that dot files go too. Folders are not
        // listed, so a test that makes one has to remove it itself.
        for (const QString& Name : QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System))
            QFile::remove(Name);
    }

    // Loads Bytes written as "Kestrix.BMF"; Loaded tells the result.
    TBookmarkList LoadBytes(const std::string& Bytes, bool& Loaded)
    {
        // Loops call this repeatedly, so the file of the previous round is removed before the new
        // bytes are written.
        QFile::remove(BookmarkFileName);
        // This has to be an EXPECT: the ASSERT macros return without a value and do not compile in
        // a function that returns a list.
        EXPECT_TRUE(kxtest::WriteFileBytes(BookmarkFileName, Bytes));
        TBookmarkList List;
        Loaded = LoadBookmarks(BookmarkFileName, List);
        return List;
    }
};

TEST_F(BookmarkFile, LoadsTheGoldenFile)
{
    // Starts as the opposite of the expected result, so the check passes only if the load really
    // reported success. The tests that expect damage start with true for the same reason.
    bool Loaded = false;
    const TBookmarkList List = LoadBytes(golden::Bytes("bookmarks.bin"), Loaded);
    EXPECT_TRUE(Loaded);
    EXPECT_EQ(Items(List), GoldenItems());
}

TEST_F(BookmarkFile, WritesTheGoldenBytes)
{
    TBookmarkList List = ListOf(GoldenItems());
    List[0]->Id = 40; // ids are not stored
    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, List));
    EXPECT_EQ(kxtest::ReadFileBytes(BookmarkFileName), golden::Bytes("bookmarks.bin"));

    // An empty list is the head and the end marker: 18 bytes.
    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, TBookmarkList()));
    EXPECT_EQ(kxtest::ReadFileBytes(BookmarkFileName), golden::Bytes("bookmark_empty.bin"));
    EXPECT_EQ(golden::Bytes("bookmark_empty.bin").size(), 18u);
    bool Loaded = false;
    EXPECT_TRUE(LoadBytes(golden::Bytes("bookmark_empty.bin"), Loaded).empty());
    EXPECT_TRUE(Loaded);
}

TEST_F(BookmarkFile, SavingWhatWasLoadedGivesTheSameBytes)
{
    for (const char* Name : {"bookmarks.bin", "bookmark_version2.bin"}) {
        bool Loaded = false;
        const TBookmarkList List = LoadBytes(golden::Bytes(Name), Loaded);
        ASSERT_TRUE(Loaded) << Name;
        EXPECT_EQ(Items(List), GoldenItems()) << Name; // any version loads
        // The copy goes to another name because a save refuses to replace a file of a newer
        // version, which is what the second round has just loaded. The bytes match bookmarks.bin
        // in both rounds, so a save writes its own version and not the one that was read.
        ASSERT_TRUE(SaveBookmarks("saved.bmf", List));
        EXPECT_EQ(kxtest::ReadFileBytes("saved.bmf"), golden::Bytes("bookmarks.bin")) << Name;
    }
}

TEST_F(BookmarkFile, TextsWrittenOnWindowsAreConvertedFromWindows1252)
{
    bool Loaded = false;
    const TBookmarkList List = LoadBytes(golden::Bytes("bookmark_cp1252.bin"), Loaded);
    ASSERT_TRUE(Loaded);
    ASSERT_EQ(List.size(), 1u);
    // The letter é is the single byte E9 in Windows-1252 and the pair C3 A9 in UTF-8, the form the
    // loaded texts have.
    EXPECT_EQ(List[0]->Name, "Caf\xC3\xA9");
    EXPECT_EQ(List[0]->User, "J\xC3\xBCrgen");
    EXPECT_EQ(List[0]->Password, "p\xC3\xA4ss");
    EXPECT_EQ(List[0]->Directory, "/d\xC3\xBCnn");
    EXPECT_EQ(List[0]->SiteName, "S\xC3\xA9");
}

TEST_F(BookmarkFile, LoadingAppendsWithIdsByPosition)
{
    // Id 7 matches no position, and the list is not empty, so this shows both that existing
    // entries stay and that they do not shift the numbering.
    TBookmarkList List = ListOf({Bookmark(7, 1, "kept", "", "", "", 0, "/", "")});
    kxtest::WriteFileBytes(BookmarkFileName, golden::Bytes("bookmarks.bin"));
    ASSERT_TRUE(LoadBookmarks(BookmarkFileName, List));
    ASSERT_EQ(List.size(), 5u);
    EXPECT_EQ(List[0]->Name, "kept");
    // Ids count from the start of the file, not of the list: List[1] gets 0 and List[4] gets 3.
    // After loading into a filled list, ids may therefore repeat ones already present.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(List[static_cast<size_t>(i) + 1]->Id, i);
}

TEST_F(BookmarkFile, NoFileLoadsNothing)
{
    TBookmarkList List = ListOf({Bookmark(0, 1, "kept", "", "", "", 0, "/", "")});
    EXPECT_FALSE(LoadBookmarks(BookmarkFileName, List));
    EXPECT_FALSE(LoadBookmarks("", List));
    // A folder under the file's name must fail like a missing file. It is removed again below
    // because TearDown deletes files only.
    ASSERT_TRUE(ForceDirectories("folder.bmf"));
    EXPECT_FALSE(LoadBookmarks("folder.bmf", List));
    RemoveDir("folder.bmf");
    EXPECT_EQ(List.size(), 1u);
}

TEST_F(BookmarkFile, AWrongMagicLoadsNothing)
{
    bool Loaded = true;
    EXPECT_TRUE(LoadBytes(golden::Bytes("bookmark_bad_magic.bin"), Loaded).empty());
    EXPECT_FALSE(Loaded);
    // Two bytes are shorter than the head, so this checks that a file too short to be recognised
    // is refused as well.
    EXPECT_TRUE(LoadBytes("QV", Loaded).empty());
    EXPECT_FALSE(Loaded);
}

// A file cut anywhere keeps the bookmarks whose records it holds whole, and
// is damaged (false) all the same; so is a file with a wrong end marker or
// bytes after it, whose records all stay.
TEST_F(BookmarkFile, ADamagedFileKeepsTheBookmarksItHoldsWhole)
{
    const std::string Full = golden::Bytes("bookmarks.bin");
    const std::vector<TFtpBookmarkItem> All = GoldenItems();
    // Where each record ends: the size of a file of the first k records, less its end marker.
    std::vector<size_t> RecordEnd;
    // The loop includes k equal to the number of records. RecordEnd[0] is thus the size of the
    // bare head, 14, and the last entry is where the end marker of the full file begins.
    for (size_t k = 0; k <= All.size(); ++k) {
        ASSERT_TRUE(SaveBookmarks("prefix.bmf", ListOf({All.begin(), All.begin() + static_cast<long>(k)})));
        RecordEnd.push_back(kxtest::ReadFileBytes("prefix.bmf").size() - 4);
    }
    // Ties the measured ends to the golden file. If they did not add up to its size, the expected
    // counts below would mean nothing.
    ASSERT_EQ(RecordEnd.back() + 4, Full.size());
    for (size_t Cut = 0; Cut < Full.size(); ++Cut) {
        // Whole becomes the number of records that end at or before the cut. A cut at RecordEnd[1]
        // gives 1 and a cut one byte earlier gives 0. A cut inside the last four bytes gives all 4
        // records, yet the load must still report damage because the marker is incomplete.
        size_t Whole = 0;
        while (Whole + 1 < RecordEnd.size() && RecordEnd[Whole + 1] <= Cut)
            ++Whole;
        bool Loaded = true;
        ASSERT_EQ(Items(LoadBytes(Full.substr(0, Cut), Loaded)),
                  std::vector<TFtpBookmarkItem>(All.begin(), All.begin() + static_cast<long>(Whole)))
            << "cut at " << Cut;
        ASSERT_FALSE(Loaded) << "cut at " << Cut;
    }

    std::string WrongMarker = Full;
    // Changes one byte of the marker and no record, so all four bookmarks must survive.
    WrongMarker.back() = 'X';
    // The third variant ends with a correct marker after two stray bytes. A loader that looked
    // only at the last four bytes of the file would take it for sound; the marker has to follow
    // the last record directly.
    for (const std::string& Damaged :
         {WrongMarker, Full + "extra", Full + "xx" + Full.substr(Full.size() - 4)}) {
        bool Loaded = true;
        EXPECT_EQ(Items(LoadBytes(Damaged, Loaded)), All);
        EXPECT_FALSE(Loaded);
    }
}

// A file of a version above the one this program writes (1) is read as far
// as the layout allows, but never saved over: SaveBookmarks writes nothing,
// and the bytes for a save elsewhere are refused.
TEST_F(BookmarkFile, AFileOfANewerVersionIsReadButNeverSavedOver)
{
    const std::string Full = golden::Bytes("bookmarks.bin");
    for (const kxtest::TNewerStoreFile& C : kxtest::NewerStoreFiles(Full, 4, 2)) {
        SCOPED_TRACE(C.Name);
        // Starts opposite to what this file should give, so a load that never set the flag would
        // fail in either case.
        bool Loaded = !C.Readable;
        // A newer file gives all four records or none, depending on whether its layout can still
        // be read. The refusals below hold for both kinds.
        EXPECT_EQ(LoadBytes(C.Bytes, Loaded).size(), C.Readable ? 4u : 0u);
        EXPECT_EQ(Loaded, C.Readable);
        EXPECT_TRUE(IsNewerBookmarkFile(BookmarkFileName));
        EXPECT_FALSE(SaveBookmarks(BookmarkFileName, ListOf(GoldenItems())));
        std::string Data = "untouched";
        EXPECT_FALSE(BookmarkFileData(BookmarkFileName, ListOf(GoldenItems()), Data));
        EXPECT_EQ(kxtest::ReadFileBytes(BookmarkFileName), C.Bytes);
        // Exactly one file may remain, so a refused save leaves neither a temporary file nor a
        // ".bad" copy.
        EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{BookmarkFileName});
    }
    kxtest::WriteFileBytes(BookmarkFileName, Full);
    // A file of the current version and a missing file both count as not newer; otherwise ordinary
    // and first saves would be refused too.
    EXPECT_FALSE(IsNewerBookmarkFile(BookmarkFileName));
    EXPECT_FALSE(IsNewerBookmarkFile("no such file"));
}

TEST_F(BookmarkFile, ACountThatDisagreesWithTheRecordsIsDamage)
{
    const std::string Full = golden::Bytes("bookmarks.bin");
    // A count that is too high still gives the 4 records present, and the load then fails for want
    // of a fifth. A count that is too low stops early: with 3, the fourth record stands where the
    // end marker should be. Negative counts give no records. The huge values matter because memory
    // must not be set aside on the word of the count.
    const struct
    {
        int32_t Count;
        size_t Loaded;
    } Cases[] = {{1000000, 4}, {0x7FFFFFFF, 4}, {5, 4}, {3, 3}, {2, 2}, {0, 0}, {-1, 0}, {INT32_MIN, 0}};
    for (const auto& C : Cases) {
        bool Loaded = true;
        EXPECT_EQ(LoadBytes(WithCount(Full, C.Count), Loaded).size(), C.Loaded) << C.Count;
        EXPECT_FALSE(Loaded) << C.Count;
    }
}

TEST_F(BookmarkFile, AFailedSaveKeepsTheOldFile)
{
    const std::string Golden = golden::Bytes("bookmarks.bin");
    kxtest::WriteFileBytes(BookmarkFileName, Golden);
    // The directory of 500 characters makes the new file larger than the 100 bytes allowed below.
    // With a short record the save would fit and succeed.
    const TBookmarkList List = ListOf({Bookmark(0, 1, "new", "", "", "", 0, std::string(500, 'd'), "")});
    SetSaveFileWriteLimitForTesting(100); // the disk fills up after 100 bytes
    EXPECT_FALSE(SaveBookmarks(BookmarkFileName, List));
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(kxtest::ReadFileBytes(BookmarkFileName), Golden);
    // The partly written data must be gone as well, not left beside the old file under another
    // name.
    EXPECT_EQ(QDir::current().entryList(QDir::Files | QDir::Hidden), QStringList{BookmarkFileName});
}

// What a damaged file held is kept beside it before a save replaces it, as
// the site store does; a sound file is replaced without a copy.
TEST_F(BookmarkFile, ADamagedFileIsKeptAsBadBeforeItIsSavedOver)
{
    const std::string Cut = golden::Bytes("bookmarks.bin").substr(0, 60);
    const TBookmarkList List = ListOf({Bookmark(0, 1, "new", "", "", "", 0, "/", "")});
    for (const std::string& Damaged :
         {Cut, golden::Bytes("bookmarks.bin") + "extra", std::string("not a bookmark file at all")}) {
        // Removes the copy of the previous round, so the check below can only see one made in this
        // round.
        QFile::remove(QString(BookmarkFileName) + ".bad");
        ASSERT_TRUE(kxtest::WriteFileBytes(BookmarkFileName, Damaged));
        TBookmarkList Loaded;
        EXPECT_FALSE(LoadBookmarks(BookmarkFileName, Loaded));
        ASSERT_TRUE(SaveBookmarks(BookmarkFileName, List));
        EXPECT_EQ(kxtest::ReadFileBytes(std::string(BookmarkFileName) + ".bad"), Damaged);
        Loaded.clear();
        // The file now on disk must load without damage. Its single record has Id 0, the number
        // loading gives it, so the lists compare equal.
        EXPECT_TRUE(LoadBookmarks(BookmarkFileName, Loaded));
        EXPECT_EQ(Items(Loaded), Items(List));
    }
    QFile::remove(QString(BookmarkFileName) + ".bad");
    ASSERT_TRUE(SaveBookmarks(BookmarkFileName, ListOf(GoldenItems())));
    EXPECT_FALSE(QFile::exists(QString(BookmarkFileName) + ".bad"));
}

// When the copy cannot be made the damaged file is not replaced.
TEST_F(BookmarkFile, ADamagedFileThatCannotBeKeptIsNotSavedOver)
{
    const std::string Damaged = golden::Bytes("bookmarks.bin") + "extra";
    ASSERT_TRUE(kxtest::WriteFileBytes(BookmarkFileName, Damaged));
    // A folder with something in it occupies the name of the copy, so no file can be put there.
    ASSERT_TRUE(ForceDirectories(std::string(BookmarkFileName) + ".bad/in-the-way"));
    // No load comes first, so the save itself must find the damage in the file it is about to
    // replace.
    EXPECT_FALSE(SaveBookmarks(BookmarkFileName, ListOf(GoldenItems())));
    EXPECT_EQ(kxtest::ReadFileBytes(BookmarkFileName), Damaged);
    QDir(QString(BookmarkFileName) + ".bad").removeRecursively();
}

TEST_F(BookmarkFile, AFileThatCannotBeCreatedRaisesTheStreamError)
{
    // A target that cannot be created raises an exception, while a refused or failed write returns
    // false. Callers have to deal with both.
    try {
        SaveBookmarks("no/such/folder/Kestrix.BMF", TBookmarkList());
        FAIL() << "saved";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message, "Cannot create file no/such/folder/Kestrix.BMF");
    }
}

TEST_F(BookmarkFile, IdsAndLookups)
{
    TBookmarkList List;
    EXPECT_EQ(NextBookmarkId(List), 0);
    EXPECT_EQ(FindBookmark(List, 0), nullptr);
    List = ListOf({Bookmark(0, 1, "a", "", "", "", 0, "/", ""), Bookmark(2, 1, "b", "", "", "", 0, "/", ""),
                   Bookmark(2, 1, "c", "", "", "", 0, "/", "")});
    // The id given is the lowest free one, not the highest plus one: with 0, 2 and 2 in use it is
    // 1.
    EXPECT_EQ(NextBookmarkId(List), 1);
    EXPECT_EQ(FindBookmark(List, 2), List[1].get()); // the first with the id
    EXPECT_EQ(FindBookmark(List, 1), nullptr);
    // Once 1 is taken, 0 to 2 are all in use and the next is 3, although the entry with 1 stands
    // last. The order of the list does not matter.
    List.push_back(std::make_unique<TFtpBookmarkItem>(Bookmark(1, 1, "d", "", "", "", 0, "/", "")));
    EXPECT_EQ(NextBookmarkId(List), 3);
}

} // namespace

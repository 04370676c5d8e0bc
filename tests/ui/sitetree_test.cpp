// The site tree without widgets: building it from the store's pre-order
// records and flattening it back, sorting, and new names.
#include "ui/dialogs/KU_SiteTree.h"

#include "engine/KU_uSiteManager.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Only what shapes the tree is written out per row. The other fields come from the seed in Record.
struct TRow
{
    int Level;
    bool Folder;
    const char* Name;
};

// A record with every stored field set from its row, so that the store file
// bytes of two lists show any field a round trip lost.
std::unique_ptr<TFtpSiteInfo> Record(const TRow& Row, int Seed)
{
    auto Site = std::make_unique<TFtpSiteInfo>();
    // Filled by position: the seed, the folder flag, the level, the name, then a second text that
    // also carries the seed.
    Site->Site = {Seed, Row.Folder, Row.Level, Row.Name, "text2-" + std::to_string(Seed)};
    // The first and last flags are opposite for any seed, so swapping them would show. Seed 3
    // gives false, true, true.
    Site->Detail = {"host" + std::to_string(Seed) + ".example",
                    2100 + Seed,
                    "user" + std::to_string(Seed),
                    "pw" + std::to_string(Seed),
                    "/r" + std::to_string(Seed),
                    "/l" + std::to_string(Seed),
                    Seed % 2 == 0,
                    Seed % 3 == 0,
                    Seed % 2 == 1};
    Site->UseOwnConnection = 1;
    // Each of these numbers has its own base, ten apart. With the seeds 1 to 8 used here the
    // ranges do not overlap, so a value that lands in the wrong field changes the bytes. Seed 3
    // gives 13, 23 and 33.
    Site->ConnTimeout = 10 + Seed;
    Site->ConnRetry = 20 + Seed;
    Site->ConnDelay = 30 + Seed;
    Site->UseOwnTransfer = 1;
    Site->TransTimeout = 40 + Seed;
    Site->TransRetry = 50 + Seed;
    Site->TransDelay = 60 + Seed;
    Site->Proxy = {1,
                   Seed % 9,
                   "proxy" + std::to_string(Seed),
                   8000 + Seed,
                   "fw" + std::to_string(Seed),
                   "fwpw" + std::to_string(Seed)};
    // The counters use different multiples of the seed for the same reason: seed 2 gives 2 uploads
    // but 4 downloads, 6 connections and 8 attempts.
    Site->UploadCount = Seed;
    Site->UploadBytes = 1000 * Seed;
    Site->UploadSpare = 7;
    Site->UploadSeconds = 1.5 * Seed;
    Site->DownloadCount = 2 * Seed;
    Site->DownloadBytes = 3000 * Seed;
    Site->DownloadSpare = 8;
    Site->DownloadSeconds = 2.5 * Seed;
    Site->Connections = 3 * Seed;
    Site->Attempts = 4 * Seed;
    Site->ConnectedTime = 5.5 * Seed;
    Site->LastConnected = 45000.25 + Seed;
    return Site;
}

std::vector<std::unique_ptr<TFtpSiteInfo>> Records(const std::vector<TRow>& Rows)
{
    std::vector<std::unique_ptr<TFtpSiteInfo>> Result;
    // Seeds start at 1 because a seed of 0 would turn all the multiplied counters into 0 and hide
    // a mix-up between them. The third row therefore gets "host3.example".
    int Seed = 1;
    for (const TRow& Row : Rows)
        Result.push_back(Record(Row, Seed++));
    return Result;
}

// The bytes the store writes for the records: every stored field.
QByteArray StoreBytes(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites)
{
    TSiteManager Store;
    // Each call uses this same relative name, so the bytes are read back into the result before
    // another call writes its own list.
    Store.FileName = "tree.SMF";
    // The store takes ownership of what is added, so it gets copies and the caller's records stay
    // usable for later checks.
    for (const auto& Site : Sites)
        Store.Add(std::make_unique<TFtpSiteInfo>(*Site));
    Store.SaveToFile();
    QFile File("tree.SMF");
    // ASSERT cannot be used in a function that returns a value. If the open fails, the test is
    // still marked failed even when two empty results compare equal.
    EXPECT_TRUE(File.open(QIODevice::ReadOnly));
    return File.readAll();
}

// "Level Name" of each record, folders marked with "/".
std::vector<std::string> Shape(const std::vector<std::unique_ptr<TFtpSiteInfo>>& Sites)
{
    std::vector<std::string> Result;
    for (const auto& Site : Sites)
        Result.push_back(std::to_string(Site->Site.Level) + " " + Site->Site.Name +
                         (Site->Site.IsFolder ? "/" : ""));
    return Result;
}

std::vector<std::string> RoundTrip(const std::vector<TRow>& Rows)
{
    // Levels are compared as they come out of the tree, not as they went in: 0, 1, 3, 4 comes back
    // as 0, 1, 2, 3.
    return Shape(FlattenSiteTree(BuildSiteTree(Records(Rows))));
}

} // namespace

TEST(SiteTree, ASortedStoreComesBackUnchangedInEveryField)
{
    // These rows are already in the order the tree sorts to: folders before sites, then names
    // without regard to case. Any other order would come back rearranged and the byte comparison
    // would fail.
    const std::vector<TRow> Rows = {
        {0, true, "Clients"}, {1, true, "Archive"}, {2, false, "old"},  {1, false, "alpha"},
        {1, false, "Beta"},   {0, true, "Empty"},   {0, false, "home"}, {0, false, "zeta"},
    };
    const auto Sites = Records(Rows);
    const auto Back = FlattenSiteTree(BuildSiteTree(Sites));
    // The loop below indexes Back by the positions in Sites, so a size mismatch has to end the
    // test here.
    ASSERT_EQ(Back.size(), Sites.size());
    EXPECT_EQ(StoreBytes(Back), StoreBytes(Sites));
    for (size_t I = 0; I < Sites.size(); ++I) {
        // Not stored in the file, but the main window counts by them.
        EXPECT_EQ(Back[I]->Site.Id, Sites[I]->Site.Id);
    }
}

TEST(SiteTree, BuildingAndFlatteningFollowTheLevels)
{
    struct TCase
    {
        const char* Name;
        std::vector<TRow> Rows;
        // The expected list is in sorted order. In the climb case "d" comes before folder "E" in
        // the input but after "E" and its child "f" in the result.
        std::vector<std::string> Expected;
    };
    const TCase Cases[] = {
        {"a record two levels deeper goes under the record before it, with what follows",
         {{0, true, "A"},
          {1, false, "a1"},
          {3, false, "deep"},
          {4, false, "deeper"},
          {1, false, "a2"},
          {0, false, "b"}},
         {"0 A/", "1 a1", "2 deep", "3 deeper", "1 a2", "0 b"}},
        {"a climb of two levels lands beside the matching ancestor",
         {{0, true, "A"}, {1, true, "B"}, {2, false, "c"}, {0, false, "d"}, {0, true, "E"}, {1, false, "f"}},
         {"0 A/", "1 B/", "2 c", "0 E/", "1 f", "0 d"}},
        {"folders before sites, names without regard to case, underscore before letters",
         {{0, false, "b"}, {0, true, "Zeta"}, {0, false, "A"}, {0, true, "_tmp"}, {0, true, "alpha"}},
         {"0 _tmp/", "0 alpha/", "0 Zeta/", "0 A", "0 b"}},
        {"a first record below level 0 starts under the root",
         {{2, false, "x"}, {0, false, "y"}},
         {"0 x", "0 y"}},
        {"a negative level counts as 0", {{-3, false, "x"}}, {"0 x"}},
        {"an empty store", {}, {}},
    };
    for (const TCase& C : Cases) {
        // Adds the case name to any failure reported while this case runs.
        SCOPED_TRACE(C.Name);
        const std::vector<std::string> Once = RoundTrip(C.Rows);
        EXPECT_EQ(Once, C.Expected);
    }
}

TEST(SiteTree, TheRoundTripIsStableAndANamelessSiteTakesItsHost)
{
    // The third row has no name and seed 3, so it comes back named "host3.example" and sorts
    // before "jump", whose level drops from 2 to 1.
    auto Sites = Records({{0, true, "F"}, {2, false, "jump"}, {1, false, ""}, {0, false, "s"}});
    const auto First = FlattenSiteTree(BuildSiteTree(Sites));
    // The first pass may change order, levels and names, so stability is checked by comparing the
    // second pass with the first, not with the input.
    const auto Second = FlattenSiteTree(BuildSiteTree(First));
    EXPECT_EQ(StoreBytes(Second), StoreBytes(First));
    EXPECT_EQ(Shape(First), (std::vector<std::string>{"0 F/", "1 host3.example", "1 jump", "0 s"}));
}

TEST(SiteTree, NewNamesSkipEveryNameTakenInAnyCase)
{
    struct TCase
    {
        std::vector<std::string> Siblings;
        const char* Expected;
    };
    // The plain name wins if it is free, even when "New Site 1" is taken. Otherwise the lowest
    // free number from 1 is used, so a gap is filled: "New Site" and "New Site 2" give "New Site
    // 1".
    const TCase Cases[] = {
        {{}, "New Site"},
        {{"New Site"}, "New Site 1"},
        {{"new site"}, "New Site 1"},
        {{"New Site", "NEW SITE 1"}, "New Site 2"},
        {{"New Site 1"}, "New Site"},
        {{"New Site", "New Site 2"}, "New Site 1"},
    };
    for (const TCase& C : Cases)
        EXPECT_EQ(UniqueSiteName(C.Siblings, "New Site"), C.Expected);
    // The base text comes from the caller, so folders are numbered by the same rule.
    EXPECT_EQ(UniqueSiteName({"New Folder", "New Folder 1"}, "New Folder"), "New Folder 2");
}

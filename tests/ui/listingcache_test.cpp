// The listing cache's ages on a clock the test moves, and the snapshot that
// hands the session's listing out only for its own folder.
#include "ui/lists/KU_ListingCache.h"

#include <gtest/gtest.h>

namespace {

// The clock holds a pointer to this object and reads Now anew at each call, so moving Now ages the
// cache at once. Declare it before the cache, so that it outlives it.
struct TFakeClock
{
    int64_t Now = 1'000'000;
    TMonotonicClock Clock()
    {
        return [this] { return Now; };
    }
};

TEST(ListingCache, AgesRoundToTheNearestSecondAndAnAgeEqualToTheTimeOutIsStillFresh)
{
    TFakeClock Time;
    TListingCache Cache(Time.Clock());
    // A folder never stored has age -1, which must not pass as fresh although -1 is below 10.
    EXPECT_EQ(Cache.AgeSeconds("/a/"), -1);
    EXPECT_FALSE(Cache.IsFresh("/a/", 10));
    Cache.Store("/a/", "listing");
    struct Step
    {
        int64_t Elapsed; // ms since storing
        int64_t Age;
        bool Fresh, Cached;
    };
    // Halves round up: 9'499 ms gives 9 and 9'500 gives 10. At age 10 the two questions part:
    // IsFresh still accepts the time-out itself, IsCached wants less.
    const Step Steps[] = {
        {0, 0, true, true},
        {9'499, 9, true, true},
        {9'500, 10, true, false},
        {10'000, 10, true, false},
        {10'499, 10, true, false},
        {10'500, 11, false, false},
        {3'600'000, 3600, false, false},
    };
    const int64_t Stored = Time.Now;
    for (const Step& S : Steps) {
        // Set from the moment of storing, not added up, so each step stands alone.
        Time.Now = Stored + S.Elapsed;
        EXPECT_EQ(Cache.AgeSeconds("/a/"), S.Age) << S.Elapsed;
        EXPECT_EQ(Cache.IsFresh("/a/", 10), S.Fresh) << S.Elapsed;
        EXPECT_EQ(Cache.IsCached("/a/", 10), S.Cached) << S.Elapsed;
    }
}

TEST(ListingCache, StoringReplacesAndFoldersAreExactTexts)
{
    TFakeClock Time;
    TListingCache Cache(Time.Clock());
    Cache.Store("/a/", "one");
    Time.Now += 60'000;
    Cache.Store("/a/", "two");
    EXPECT_EQ(Cache.Listing("/a/"), QByteArray("two"));
    EXPECT_EQ(Cache.AgeSeconds("/a/"), 0);
    // No match without the trailing slash, nor in another case.
    EXPECT_FALSE(Cache.Listing("/a"));
    EXPECT_FALSE(Cache.Listing("/A/"));
    EXPECT_EQ(Cache.Count(), 1);
    Cache.Clear();
    EXPECT_FALSE(Cache.Listing("/a/"));
}

TEST(ListingSnapshot, HandsTheListingOutOnlyForItsOwnFolder)
{
    TListingSnapshot Snapshot;
    EXPECT_FALSE(Snapshot.ListingFor("/a/"));
    TStringStream Stream("line 1\r\nline 2\r\n");
    Stream.Seek(0, soEnd); // read from the start whatever the position
    Snapshot.Take("/a/", Stream);
    EXPECT_EQ(Snapshot.ListingFor("/a/"), QByteArray("line 1\r\nline 2\r\n"));
    EXPECT_FALSE(Snapshot.ListingFor("/b/"));
    EXPECT_EQ(Snapshot.Folder(), "/a/");

    TStringStream Empty("");
    Snapshot.Take("/b/", Empty);
    // Compared with an empty array, not with nothing: a missing listing would fail here.
    EXPECT_EQ(Snapshot.ListingFor("/b/"), QByteArray()) << "an empty listing is still a listing";
    EXPECT_FALSE(Snapshot.ListingFor("/a/"));
    Snapshot.Clear();
    EXPECT_FALSE(Snapshot.ListingFor("/b/"));
}

} // namespace

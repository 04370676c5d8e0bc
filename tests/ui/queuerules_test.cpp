// The rules of the window's queue handlers that need no widget: the site
// statistics with a fake tick, and the virus scan's choice and arguments.
#include "ui/main/KU_SiteStatistics.h"
#include "ui/main/KU_VirusScan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using ::testing::ElementsAre;

namespace {

// One step of a statistics script: what happens, to which site, when.
enum TEvent { evItemStart, evTransferStart, evFinished, evStats, evRemoveSite };

struct TStep
{
    // Milliseconds in an unsigned 32-bit count, so a difference stays right across a wrap: from
    // 0xFFFFFC18, which is 1000 below the wrap, to 1000 makes 2000 ms, the 2.0 s expected in
    // "TheTickWraps".
    uint32_t Tick;
    TEvent Event;
    int32_t SiteId;
    TTransferFlags Flags;
    int64_t Bytes;
};

struct TExpected
{
    // The rows below fill this struct by position, so a reordered field silently changes their
    // meaning. {1, 2, 2, 2, 0, 150, 0, 3.5, 0, 0, 0} reads: site 1, 2 attempts, 2 connections, 2
    // uploads, no downloads, 150 bytes up, none down, 3.5 s up, nothing running.
    int32_t SiteId;
    // Attempts follow evItemStart and connections follow evTransferStart.
    // "DownloadsCloseAtZeroOrBelow" starts two items but only one transfer, hence 2 and 1.
    int32_t Attempts, Connections;
    // Counts follow evFinished with more than 0 bytes: "ZeroBytesCountNothing" finishes an item
    // and still expects 0.
    int32_t UploadCount, DownloadCount;
    // Bytes and seconds follow evStats. "TheTickWraps" has no evFinished, so it expects 10 bytes
    // and 2.0 s with a count of 0.
    int64_t UploadBytes, DownloadBytes;
    double UploadSeconds, DownloadSeconds;
    int32_t UploadsRunning, DownloadsRunning;
};

struct TStatsCase
{
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* Name;
    std::vector<TStep> Steps;
    std::vector<TExpected> Expected;
};

const TTransferFlags Up{tfUpload};
const TTransferFlags Down{tfDownload};
const TTransferFlags DownMove{tfDownload, tfMove};

class SiteStatisticsTable : public ::testing::TestWithParam<TStatsCase>
{
};

TEST_P(SiteStatisticsTable, CountBySiteIdWithTheTickGiven)
{
    std::map<int32_t, TFtpSiteInfo> Sites;
    Sites[1].Site.Id = 1;
    Sites[2].Site.Id = 2;
    uint32_t Now = 0;
    // Both callbacks capture by reference, so each call sees the sites and the tick as they are at
    // that step, and the map and Now have to outlive Stats.
    TSiteStatistics Stats(
        [&](int32_t Id) {
            // find rather than [], which would bring a removed site back as an empty entry. A null
            // result is how the statistics learn that the site is gone.
            auto Found = Sites.find(Id);
            return Found == Sites.end() ? nullptr : &Found->second;
        },
        [&] { return Now; });
    for (const TStep& S : GetParam().Steps) {
        // Set before the event is sent, because the statistics read the tick through the callback
        // during the call.
        Now = S.Tick;
        TTMInfo Info;
        Info.Site.Id = S.SiteId;
        // The name is never used: the other site shares it.
        Info.Site.Name = "same name";
        Info.Flags = S.Flags;
        Info.Bytes = S.Bytes;
        switch (S.Event) {
        case evItemStart:
            Stats.ItemStart(Info);
            break;
        case evTransferStart:
            Stats.TransferStart(Info);
            break;
        case evFinished:
            Stats.ItemFinished(Info);
            break;
        case evStats:
            Stats.TransferStats(Info);
            break;
        case evRemoveSite:
            Sites.erase(S.SiteId);
            break;
        }
    }
    for (const TExpected& E : GetParam().Expected) {
        SCOPED_TRACE("site " + std::to_string(E.SiteId));
        // Has to stop the test here: the [] on the next line would otherwise add an empty site,
        // and the rows of zeros would match it.
        ASSERT_TRUE(Sites.count(E.SiteId));
        const TFtpSiteInfo& S = Sites[E.SiteId];
        EXPECT_EQ(S.Attempts, E.Attempts);
        EXPECT_EQ(S.Connections, E.Connections);
        EXPECT_EQ(S.UploadCount, E.UploadCount);
        EXPECT_EQ(S.DownloadCount, E.DownloadCount);
        EXPECT_EQ(S.UploadBytes, E.UploadBytes);
        EXPECT_EQ(S.DownloadBytes, E.DownloadBytes);
        EXPECT_DOUBLE_EQ(S.UploadSeconds, E.UploadSeconds);
        EXPECT_DOUBLE_EQ(S.DownloadSeconds, E.DownloadSeconds);
        EXPECT_EQ(S.UploadsRunning, E.UploadsRunning);
        EXPECT_EQ(S.DownloadsRunning, E.DownloadsRunning);
        // Each script ends with no transfer running, so both start ticks must be back at 0.
        EXPECT_EQ(S.UploadStartTick, 0u);
        EXPECT_EQ(S.DownloadStartTick, 0u);
    }
}

// Expected rows list only the sites worth checking. In the case of the removed site that is site 2
// alone: its download runs from 0 to 3000 ms and gives 3.0 s, untouched by the late events of site
// 1.
INSTANTIATE_TEST_SUITE_P(
    Queue, SiteStatisticsTable,
    ::testing::Values(
        // Two uploads that overlap count the wall time from the first start
        // to the last report once: 1.0 to 4.5 s, not 2.0 + 2.5.
        TStatsCase{"OverlappingUploadsCountTheWallTimeOnce",
                   {{900, evItemStart, 1, Up, 0},
                    {1000, evTransferStart, 1, Up, 0},
                    {1200, evItemStart, 1, Up, 0},
                    {2000, evTransferStart, 1, Up, 0},
                    {3000, evFinished, 1, Up, 100},
                    {3000, evStats, 1, Up, 100},
                    {4500, evFinished, 1, Up, 50},
                    {4500, evStats, 1, Up, 50}},
                   {{1, 2, 2, 2, 0, 150, 0, 3.5, 0, 0, 0}}},
        TStatsCase{"ZeroBytesCountNothing",
                   {{0, evItemStart, 1, Down, 0},
                    {100, evTransferStart, 1, Down, 0},
                    {5100, evFinished, 1, Down, 0},
                    {5100, evStats, 1, Down, 0}},
                   {{1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0}}},
        // A report whose worker never logged in closes the run at 0 or below
        // and adds no time.
        TStatsCase{"DownloadsCloseAtZeroOrBelow",
                   {{0, evItemStart, 2, DownMove, 0},
                    {500, evStats, 2, DownMove, 0},
                    {600, evItemStart, 2, Down, 0},
                    {1000, evTransferStart, 2, Down, 0},
                    {3000, evFinished, 2, Down, 40},
                    {3000, evStats, 2, Down, 40}},
                   {{2, 2, 1, 0, 1, 0, 40, 0, 2.0, 0, 0}}},
        // The tick count wraps between the start and the report.
        TStatsCase{"TheTickWraps",
                   {{0xFFFFFC18u, evTransferStart, 1, Up, 0}, {1000, evStats, 1, Up, 10}},
                   {{1, 0, 1, 0, 0, 10, 0, 2.0, 0, 0, 0}}},
        TStatsCase{"ASiteRemovedDuringItsTransfersReceivesNothing",
                   {{0, evItemStart, 1, Up, 0},
                    {0, evTransferStart, 1, Up, 0},
                    {0, evTransferStart, 2, Down, 0},
                    {10, evRemoveSite, 1, Up, 0},
                    {2000, evFinished, 1, Up, 10},
                    {2000, evStats, 1, Up, 10},
                    {2000, evItemStart, 1, Up, 0},
                    {3000, evFinished, 2, Down, 5},
                    {3000, evStats, 2, Down, 5}},
                   {{2, 0, 1, 0, 1, 0, 5, 0, 3.0, 0, 0}}},
        // Items of no stored site (id 0) and flags without a direction are skipped.
        TStatsCase{"NoSiteNoDirection",
                   {{0, evItemStart, 0, Up, 0}, {0, evTransferStart, 1, TTransferFlags{tfMove}, 0}},
                   {{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}}),
    [](const ::testing::TestParamInfo<TStatsCase>& I) { return std::string(I.param.Name); });

// ------------------------------------------------------------------ virus scan

TEST(VirusScan, OnlyWhenOnAndByExtension)
{
    // The switch decides first: when it is off, even an .exe is passed over. With TypeOnly off
    // every file is scanned, a .txt too; with it on, the extension decides, whatever its case, and
    // a name without one is not scanned.
    struct
    {
        bool On, TypeOnly;
        const char* File;
        bool Scanned;
    } const Cases[] = {
        {false, false, "/home/u/a.exe", false}, {true, false, "/home/u/a.txt", true},
        {true, true, "/home/u/a.EXE", true},    {true, true, "/home/u/a.txt", false},
        {true, true, "/home/u/noext", false},   {true, true, "/home/u/x.tar.gz", true},
    };
    for (const auto& C : Cases) {
        // New options for each case, so nothing set for one case carries over to the next.
        TOptions O;
        O.UseAntiVirus = C.On;
        O.AVTypeOnly = C.TypeOnly;
        EXPECT_EQ(ShouldScanDownload(O, C.File), C.Scanned) << C.File;
    }
}

TEST(VirusScan, TheFileIsPutInsideEachArgumentAndNoShellSplitsIt)
{
    const std::string File = "/home/u/My Downloads/it's \"new\"; rm -rf ~.exe";
    // The template is split into arguments first and the name put in afterwards. The template's
    // own quotes group text and are dropped, while the spaces, quotes and semicolon of the file
    // name arrive unchanged within one argument.
    EXPECT_THAT(ScannerArguments("--remove=no \"%filename\" --log=/tmp/scan-%filename.log", File),
                ElementsAre("--remove=no", File, "--log=/tmp/scan-" + File + ".log"));
    // Two arguments, not four: splitting after the name was put in would have cut each "/a b" at
    // its space.
    EXPECT_THAT(ScannerArguments("%filename %filename", "/a b"), ElementsAre("/a b", "/a b"));
    // An empty template gives no arguments at all; the file name is not added on its own.
    EXPECT_THAT(ScannerArguments("", File), ::testing::IsEmpty());
}

} // namespace

// The start of a synchronisation as a table of the window's events in the
// order they may come: the comparison opens only once the listing asked for
// has been shown and the local folder read again, and a start that cannot
// get its listing gives up with the reason instead of waiting for good.
#include "ui/main/KU_SyncStart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const QString Folder = "/pub/work/";

struct TCase
{
    const char* Name;
    std::vector<std::string> Events; // the window's events after the start
    std::string Outcome;             // "open", the reason given up, or "" (still waiting)
};

class SyncStartTable : public ::testing::TestWithParam<TCase>
{
};

TEST_P(SyncStartTable, OpensOnlyOnFreshRows)
{
    std::vector<std::string> Calls;
    std::string Outcome;
    TSyncStart::THooks Hooks;
    Hooks.ListRemote = [&] { Calls.push_back("list"); };
    Hooks.ScanLocal = [&] {
        Calls.push_back("scan");
        return true;
    };
    Hooks.Open = [&] { Outcome = "open"; };
    Hooks.GiveUp = [&](const std::string& Why) { Outcome = Why; };
    TSyncStart Start(std::move(Hooks));
    Start.Start(Folder);
    EXPECT_EQ(Calls, (std::vector<std::string>{"list", "scan"}));
    EXPECT_TRUE(Start.Pending());
    for (const std::string& E : GetParam().Events) {
        if (E == "listing")
            Start.ListingArrived(Folder);
        else if (E == "other listing")
            EXPECT_FALSE(Start.ListingArrived("/pub/"));
        else if (E == "remote rows")
            Start.RemoteShown(Folder);
        else if (E == "other remote rows")
            Start.RemoteShown("/pub/");
        else if (E == "local rows")
            Start.LocalShown();
        else if (E == "done")
            Start.SessionDone();
        else if (E == "gone")
            Start.SessionGone();
    }
    EXPECT_EQ(Outcome, GetParam().Outcome);
    EXPECT_EQ(Start.Pending(), Outcome.empty());
}

const std::string NotListed = "The folders were not compared: the remote folder could not be listed.";
const std::string Closed = "The folders were not compared: the connection was closed.";

INSTANTIATE_TEST_SUITE_P(
    Orders, SyncStartTable,
    ::testing::Values(
        TCase{"ListingThenBothLists", {"listing", "remote rows", "done", "local rows"}, "open"},
        TCase{"LocalRowsFirst", {"local rows", "listing", "done", "remote rows"}, "open"},
        // Rows shown before the listing came are the old ones.
        TCase{"RowsBeforeTheListingAreStale", {"remote rows", "local rows"}, ""},
        TCase{"AnotherFoldersListingIsNotIt",
              {"other listing", "other remote rows", "local rows", "listing", "remote rows"},
              "open"},
        TCase{"TheListingFailed", {"local rows", "done"}, NotListed},
        TCase{"DisconnectedBeforeTheListing", {"gone"}, Closed},
        TCase{"DisconnectedBeforeTheRowsWereShown", {"listing", "done", "gone", "remote rows"}, Closed},
        TCase{"ADoneAfterTheListingIsNoFailure", {"listing", "done", "remote rows"}, ""}),
    [](const ::testing::TestParamInfo<TCase>& Info) { return std::string(Info.param.Name); });

// Once opened or given up, later events of the window change nothing; a new
// start asks for both lists again, also while one waits.
TEST(SyncStart, EndsOnceAndStartsOverWhenAskedAgain)
{
    int Lists = 0, Opens = 0, GiveUps = 0;
    TSyncStart::THooks Hooks;
    Hooks.ListRemote = [&] { ++Lists; };
    Hooks.ScanLocal = [] { return false; }; // the local list shows no folder
    Hooks.Open = [&] { ++Opens; };
    Hooks.GiveUp = [&](const std::string&) { ++GiveUps; };
    TSyncStart Start(std::move(Hooks));
    Start.Start(Folder);
    Start.Start(Folder);
    EXPECT_EQ(Lists, 2);
    EXPECT_TRUE(Start.ListingArrived(Folder));
    EXPECT_FALSE(Start.ListingArrived(Folder)) << "the first listing is the awaited one";
    Start.RemoteShown(Folder);
    EXPECT_EQ(Opens, 1) << "no local folder: nothing to wait for there";
    Start.SessionDone();
    Start.SessionGone();
    Start.RemoteShown(Folder);
    EXPECT_FALSE(Start.ListingArrived(Folder));
    EXPECT_EQ(Opens, 1);
    EXPECT_EQ(GiveUps, 0);
}

} // namespace

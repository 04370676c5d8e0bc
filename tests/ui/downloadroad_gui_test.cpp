// The download road on its own, with the queue and the window's message
// played by the test: every entry is placed below the local folder on a
// worker while the event loop goes on (the folders a kept path needs made
// there), refused entries are named, the queue makes room before the first
// entry comes, a hand-over that lasts shows its progress, Stop ends the road
// wherever it is, and roads asked for while one runs follow it in order.
#include "ui/main/KU_DownloadRoad.h"

#include "platform/Messages.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;

namespace {

constexpr int64_t WaitMs = 60000;

class DownloadRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Target = Tmp.path().toStdString() + "/";
        TDownloadRoad::THooks Hooks;
        Hooks.PostPrepared = [this] { QTimer::singleShot(0, [this] { Road->Prepared(); }); };
        Hooks.MakeRoom = [this](size_t Count) {
            Room.push_back(Count);
            return TRoomSteps{[this] { ++RoomSteps; }, [this] { ++RoomSteps; }};
        };
        Hooks.HandOver = [this](const TDownloadEntry& Entry, int Mode) {
            RoomMadeFirst = RoomMadeFirst && RoomSteps == 2;
            Remote.push_back(Entry.Remote);
            Local.push_back(Entry.Place.LocalFile);
            Modes.push_back(Mode);
            if (HandOverMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(HandOverMs));
        };
        Hooks.TellRefused = [this](const std::vector<std::string>& Refused) {
            Told.insert(Told.end(), Refused.begin(), Refused.end());
        };
        Hooks.ShowProgress = [this](const QString& Text) {
            Progress = Text;
            if (!Text.isEmpty())
                Shown.push_back(Text);
        };
        Road = std::make_unique<TDownloadRoad>(std::move(Hooks));
    }

    bool waitIdle()
    {
        return WaitUntil([this] { return Road->Idle(); }, WaitMs);
    }

    static TWorkList Files(const std::string& Folder, int Count)
    {
        TWorkList Items;
        for (int I = 0; I < Count; ++I)
            Items.push_back({Folder + "f" + std::to_string(I), I, -1.0});
        return Items;
    }

    QTemporaryDir Tmp;
    std::string Target;
    std::unique_ptr<TDownloadRoad> Road;
    std::vector<std::string> Remote;
    std::vector<std::string> Local;
    std::vector<int> Modes;
    std::vector<std::string> Told;
    std::vector<size_t> Room;
    QString Progress = "not shown";
    std::vector<QString> Shown;
    int RoomSteps = 0;
    bool RoomMadeFirst = true;
    int HandOverMs = 0; // how long the queue takes per entry
};

// Each entry keeps its path below the remote folder it was chosen in; a path
// elsewhere keeps its whole path, its folders made below the target; entries
// that cannot go are named once, and the others still go, in order.
TEST_F(DownloadRoadTest, EntriesArePlacedOnAWorkerAndHandedOverInOrder)
{
    Road->Ask({{"/pub/a|1|2.bin", 5, 45000.5},
               {"/pub/docs/", 0, -1.0},
               {"/other/deep/x.txt", 7, -1.0},
               {"/pub/../../etc/passwd", 1, -1.0},
               {"/pub/two\r\nlines", 1, -1.0}},
              wkStartDownload, "/pub/", Target);
    EXPECT_TRUE(Road->Working()) << "the handler that asked has returned first";
    EXPECT_TRUE(Remote.empty());
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Remote, ElementsAre("/pub/a|1|2.bin", "/pub/docs/", "/other/deep/x.txt"));
    EXPECT_THAT(Local, ElementsAre(Target + "a|1|2.bin", Target, Target + "other/deep/x.txt"));
    EXPECT_TRUE(QDir(QString::fromStdString(Target + "other/deep")).exists()) << "the kept path's folders";
    EXPECT_THAT(Modes, ElementsAre(wkStartDownload, wkStartDownload, wkStartDownload));
    EXPECT_THAT(Room, ElementsAre(3u));
    EXPECT_TRUE(RoomMadeFirst) << "the queue makes room for every entry before the first comes";
    EXPECT_EQ(RoomSteps, 2);
    ASSERT_EQ(Told.size(), 2u);
    EXPECT_THAT(Told[0], ::testing::HasSubstr("/pub/../../etc/passwd: no place below"));
    EXPECT_THAT(Told[1], ::testing::HasSubstr("the name holds a line break"));
    EXPECT_FALSE(Road->Working());
}

// The rows selected in the remote list become work items on the worker:
// folders with their trailing "/", the ".." row and unselected rows never.
TEST_F(DownloadRoadTest, SelectedRowsOfTheListArriveAsTheirEntries)
{
    auto Rows = std::make_shared<std::vector<TScanItem>>();
    for (const char* Name : {"..", "sub", "unselected", "file.bin"}) {
        TScanItem Row;
        Row.Name = QString::fromUtf8(Name);
        Row.IsDir = std::string(Name) == "sub" || std::string(Name) == "..";
        Row.Size = Row.IsDir ? -1 : 42;
        Rows->push_back(Row);
    }
    Road->AskRows({"/pub", Rows, {{3, 3}, {0, 1}}}, wkQueueOnly, "/pub/", Target);
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Remote, ElementsAre("/pub/sub/", "/pub/file.bin"));
    EXPECT_THAT(Local, ElementsAre(Target, Target + "file.bin"));
}

// A hand-over that lasts shows how far it has come, and nothing once it has
// ended; a quick one shows nothing.
TEST_F(DownloadRoadTest, AHandOverThatLastsShowsItsProgress)
{
    HandOverMs = 2;
    Road->Ask(Files("/pub/", 300), wkQueueOnly, "/pub/", Target);
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(Remote.size(), 300u);
    ASSERT_FALSE(Shown.empty()) << "about 600 ms of hand-over showed nothing";
    EXPECT_THAT(Shown.back().toStdString(),
                ::testing::MatchesRegex("Adding files to the queue: [0-9]+ of 300\\.\\.\\."));
    EXPECT_TRUE(Progress.isEmpty()) << "the progress stays after the road";

    Shown.clear();
    HandOverMs = 0;
    Road->Ask(Files("/pub/q", 3), wkQueueOnly, "/pub/", Target);
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(Shown.empty());
}

// Stop while the entries are placed: nothing is queued. Stop during the
// hand-over: what was handed over stays, the rest never comes. Either way
// what follows the road runs and the next road is whole.
TEST_F(DownloadRoadTest, StopEndsTheRoadWhereverItIs)
{
    bool After = false;
    Road->Ask(Files("/pub/", 200000), wkQueueOnly, "/pub/", Target, [&] { After = true; });
    ASSERT_TRUE(Road->Working());
    Road->Stop();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(Remote.empty());
    EXPECT_TRUE(Room.empty());
    EXPECT_TRUE(After);

    HandOverMs = 1;
    Road->Ask(Files("/pub/", 1000), wkQueueOnly, "/pub/", Target);
    ASSERT_TRUE(WaitUntil([this] { return Remote.size() >= 10; }, WaitMs));
    Road->Stop();
    EXPECT_FALSE(Road->Working());
    const size_t Handed = Remote.size();
    EXPECT_LT(Handed, 1000u);
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(Remote.size(), Handed) << "nothing comes after Stop";
    EXPECT_TRUE(Progress.isEmpty() || Progress == "not shown");

    HandOverMs = 0;
    Remote.clear();
    Road->Ask(Files("/pub/n", 2), wkQueueOnly, "/pub/", Target);
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Remote, ElementsAre("/pub/nf0", "/pub/nf1"));
}

TEST_F(DownloadRoadTest, RoadsAskedWhileOneRunsFollowInOrderWithTheirOwnFolders)
{
    std::vector<std::string> Ended;
    const std::string Second = Target + "second/";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Second)));
    Road->Ask(Files("/one/", 2), wkQueueOnly, "/one/", Target, [&] { Ended.push_back("one"); });
    Road->Ask(Files("/two/", 1), wkStartDownload, "/two/", Second, [&] { Ended.push_back("two"); });
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Ended, ElementsAre("one", "two"));
    EXPECT_THAT(Local, ElementsAre(Target + "f0", Target + "f1", Second + "f0"));
    EXPECT_THAT(Modes, ElementsAre(wkQueueOnly, wkQueueOnly, wkStartDownload));
}

} // namespace

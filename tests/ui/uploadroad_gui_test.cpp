// The upload road on its own, with the session and the queue played by the
// test: the walk of the local folders runs on a worker while the event loop
// goes on, the folders are made parents first before any file is handed
// over, every file arrives once, Stop ends a walk with nothing uploaded,
// and roads asked for while one runs follow it in order.
#include "ui/main/KU_UploadRoad.h"

#include "platform/Messages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using ::testing::ElementsAre;

namespace {

constexpr int64_t WaitMs = 60000;

class UploadRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        TUploadRoad::THooks Hooks;
        const auto Later = [](std::function<void()> Step) { QTimer::singleShot(0, std::move(Step)); };
        // The session makes every folder at once and reports it later.
        Hooks.MakeDir = [this, Later](const std::string& Folder) {
            Made.push_back(Folder);
            Later([this, Folder] { Road->DirCreated(Folder); });
        };
        Hooks.RefreshRemote = [] {};
        Hooks.PostPrepared = [this, Later] { Later([this] { Road->Prepared(); }); };
        Hooks.PostContinue = [this, Later](bool FromRoad) {
            Later([this, FromRoad] { Road->Continue(FromRoad); });
        };
        Hooks.MakeRoom = [this](size_t Count) {
            Room.push_back(Count);
            return TRoomSteps{};
        };
        Hooks.HandOver = [this](const TUploadFile& File, int Mode) {
            HandedOver.push_back(File.Remote);
            Modes.push_back(Mode);
            FoldersMadeFirst = FoldersMadeFirst && Made.size() == ExpectedFolders;
            RoomMadeFirst = RoomMadeFirst && !Room.empty();
            if (HandOverMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(HandOverMs));
        };
        Hooks.KeepMovedFolders = [](std::vector<std::string>& Folders) { Folders.clear(); };
        Hooks.RemoveLocalFolders = [](std::vector<std::string>& Folders) { Folders.clear(); };
        Hooks.TellRefused = [this](const std::vector<std::string>& Refused) {
            Told.insert(Told.end(), Refused.begin(), Refused.end());
        };
        Hooks.Log = [](const std::string&) {};
        Hooks.ShowProgress = [this](const QString& Text) {
            Progress = Text;
            if (!Text.isEmpty())
                Shown.push_back(Text);
        };
        Road = std::make_unique<TUploadRoad>(std::move(Hooks));
    }

    std::string path(const std::string& Name) const { return Tmp.path().toStdString() + "/" + Name; }

    // Folders below tree, each with Files empty files.
    void makeTree(const std::string& Tree, int Folders, int Files)
    {
        for (int F = 0; F < Folders; ++F) {
            const QString Folder = QString::fromStdString(path(Tree)) + QStringLiteral("/d%1").arg(F);
            ASSERT_TRUE(QDir().mkpath(Folder));
            for (int I = 0; I < Files; ++I) {
                QFile File(Folder + QStringLiteral("/f%1").arg(I));
                ASSERT_TRUE(File.open(QIODevice::WriteOnly));
            }
        }
    }

    bool waitIdle()
    {
        return WaitUntil([this] { return Road->Idle(); }, WaitMs);
    }

    QTemporaryDir Tmp;
    std::unique_ptr<TUploadRoad> Road;
    std::vector<std::string> Made;
    std::vector<std::string> HandedOver;
    std::vector<int> Modes;
    std::vector<std::string> Told;
    QString Progress = "not shown";
    std::vector<QString> Shown;
    std::vector<size_t> Room;
    std::size_t ExpectedFolders = 0;
    bool FoldersMadeFirst = true;
    bool RoomMadeFirst = true;
    int HandOverMs = 0; // how long the queue takes per file
};

TEST_F(UploadRoadTest, TheWalkRunsOnAWorkerAndEveryFileArrivesOnceAfterItsFolders)
{
    makeTree("tree", 20, 100);
    ExpectedFolders = 21;
    Road->Ask({{path("tree"), 0, -1.0}}, wkStartUpload, "/pub/");
    // The handler that asked has returned before anything of the tree was read.
    EXPECT_TRUE(Road->Walking());
    EXPECT_FALSE(Road->Idle());
    EXPECT_TRUE(HandedOver.empty());
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(Road->Walking());
    ASSERT_EQ(Made.size(), 21u);
    EXPECT_EQ(Made[0], "/pub/tree");
    EXPECT_EQ(HandedOver.size(), 2000u);
    std::vector<std::string> Sorted = HandedOver;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(std::unique(Sorted.begin(), Sorted.end()), Sorted.end()) << "each file once";
    EXPECT_THAT(std::vector<std::string>(HandedOver.begin(), HandedOver.begin() + 2),
                ElementsAre("/pub/tree/d0/f0", "/pub/tree/d0/f1"));
    EXPECT_TRUE(FoldersMadeFirst);
    EXPECT_THAT(Room, ElementsAre(2000u));
    EXPECT_TRUE(RoomMadeFirst) << "the queue makes room for every file before the first comes";
    EXPECT_EQ(Modes.front(), wkStartUpload);
    EXPECT_TRUE(Progress.isEmpty() || Progress == "not shown") << "no progress left after the walk";
    EXPECT_TRUE(Told.empty());
}

// The rows selected in the local list become their paths on the walk's
// worker, names as they are; the ".." row and rows outside the selection
// never are among them.
TEST_F(UploadRoadTest, SelectedRowsOfTheListArriveAsTheirPaths)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("rows/sub"))));
    auto Rows = std::make_shared<std::vector<TScanItem>>();
    for (const char* Name : {"..", "a|1|2.bin", "unselected", " blank ", "sub"}) {
        TScanItem Row;
        Row.Name = QString::fromUtf8(Name);
        Row.IsDir = std::string(Name) == "sub" || std::string(Name) == "..";
        if (!Row.IsDir) {
            QFile File(QString::fromStdString(path("rows/") + Name));
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        }
        Rows->push_back(Row);
    }
    ExpectedFolders = 1;
    Road->AskRows({QString::fromStdString(path("rows")), Rows, {{3, 4}, {0, 1}}}, wkQueueOnly, "/pub/");
    EXPECT_TRUE(Road->Walking()) << "the paths are made on the worker";
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Made, ElementsAre("/pub/sub"));
    EXPECT_THAT(HandedOver, ElementsAre("/pub/a|1|2.bin", "/pub/ blank "));
}

// A hand-over that lasts shows how far it has come, and nothing once it has
// ended; a quick one shows nothing.
TEST_F(UploadRoadTest, AHandOverThatLastsShowsItsProgress)
{
    makeTree("slow", 1, 300);
    ExpectedFolders = 2;
    HandOverMs = 2;
    Road->Ask({{path("slow"), 0, -1.0}}, wkQueueOnly, "/pub/");
    ASSERT_TRUE(waitIdle());
    ASSERT_EQ(HandedOver.size(), 300u);
    std::vector<QString> HandOverTexts;
    for (const QString& Text : Shown)
        if (Text.startsWith("Adding files to the queue: "))
            HandOverTexts.push_back(Text);
    ASSERT_FALSE(HandOverTexts.empty()) << "about 600 ms of hand-over showed nothing";
    EXPECT_THAT(HandOverTexts.back().toStdString(),
                ::testing::MatchesRegex("Adding files to the queue: [0-9]+ of 300\\.\\.\\."));
    EXPECT_TRUE(Progress.isEmpty()) << "the progress stays after the road";

    Shown.clear();
    HandOverMs = 0;
    makeTree("quick", 1, 3);
    Road->Ask({{path("quick"), 0, -1.0}}, wkQueueOnly, "/pub/");
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(Shown.empty());
}

TEST_F(UploadRoadTest, StopEndsTheWalkAndNothingOfItIsUploaded)
{
    makeTree("big", 50, 100);
    bool After = false;
    Road->Ask({{path("big"), 0, -1.0}}, wkStartUpload, "/pub/", [&] { After = true; });
    ASSERT_TRUE(Road->Walking());
    Road->StopWalk();
    ASSERT_TRUE(waitIdle());
    EXPECT_FALSE(Road->Walking());
    EXPECT_TRUE(Made.empty());
    EXPECT_TRUE(HandedOver.empty());
    EXPECT_TRUE(After) << "what follows the road still runs";

    // The next road is not touched by the stopped one.
    makeTree("small", 1, 2);
    ExpectedFolders = 2;
    Road->Ask({{path("small"), 0, -1.0}}, wkQueueOnly, "/pub/");
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(HandedOver, ElementsAre("/pub/small/d0/f0", "/pub/small/d0/f1"));
}

TEST_F(UploadRoadTest, RoadsAskedWhileOneRunsFollowInOrderWithTheirOwnTargets)
{
    makeTree("one", 1, 1);
    makeTree("two", 1, 1);
    QFile Loose(QString::fromStdString(path("a|1|2.bin")));
    ASSERT_TRUE(Loose.open(QIODevice::WriteOnly));
    std::vector<std::string> Ended;
    Road->Ask({{path("one"), 0, -1.0}}, wkQueueOnly, "/first/", [&] { Ended.push_back("one"); });
    Road->Ask({{path("two"), 0, -1.0}, {path("a|1|2.bin"), 0, -1.0}}, wkQueueOnly, "/second/",
              [&] { Ended.push_back("two"); });
    ExpectedFolders = 4;
    ASSERT_TRUE(waitIdle());
    EXPECT_THAT(Ended, ElementsAre("one", "two"));
    EXPECT_THAT(HandedOver, ElementsAre("/first/one/d0/f0", "/second/two/d0/f0", "/second/a|1|2.bin"));
}

TEST_F(UploadRoadTest, ALostSessionDuringTheWalkEndsTheRoad)
{
    makeTree("tree", 50, 100);
    Road->Ask({{path("tree"), 0, -1.0}}, wkStartUpload, "/pub/");
    Road->SessionDisconnected();
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(Made.empty());
    EXPECT_TRUE(HandedOver.empty());
}

} // namespace

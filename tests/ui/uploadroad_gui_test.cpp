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
#include <memory>
#include <string>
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
        Hooks.HandOver = [this](const TUploadFile& File, int Mode) {
            HandedOver.push_back(File.Remote);
            Modes.push_back(Mode);
            FoldersMadeFirst = FoldersMadeFirst && Made.size() == ExpectedFolders;
        };
        Hooks.KeepMovedFolders = [](std::vector<std::string>& Folders) { Folders.clear(); };
        Hooks.RemoveLocalFolders = [](std::vector<std::string>& Folders) { Folders.clear(); };
        Hooks.TellRefused = [this](const std::vector<std::string>& Refused) {
            Told.insert(Told.end(), Refused.begin(), Refused.end());
        };
        Hooks.Log = [](const std::string&) {};
        Hooks.ShowProgress = [this](const QString& Text) { Progress = Text; };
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
    std::size_t ExpectedFolders = 0;
    bool FoldersMadeFirst = true;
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
    EXPECT_EQ(Modes.front(), wkStartUpload);
    EXPECT_TRUE(Progress.isEmpty() || Progress == "not shown") << "no progress left after the walk";
    EXPECT_TRUE(Told.empty());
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

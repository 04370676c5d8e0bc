// Walks of local folders that never come back, as on a hung network mount
// (readdir or stat never returning), stood in for by a probe that blocks
// every entry of a folder named "hung...": nothing waits for such a walk.
// The owner of each walker (the file list and its scan thread, the folder
// tree's model and its reader, the upload road and its walk) goes at once,
// and so does the main window with all of them stuck; the walks end on their
// own once the mount answers again, touching nothing of their owners. A
// local delete stuck there ends at once when the user stops it.
#include "mainqueue_helpers.h"

#include "platform/FolderWalkProbe.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_LocalFolderModel.h"
#include "ui/main/KU_UploadRoad.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

using kxtest::MainWindowEnv;

namespace {

// Blocks every walk that reaches an entry of a folder whose name begins with
// "hung", until Release (or, so that a run of a program that does wait ends
// at all, for at most 20 s). The state is shared with the probe: a walk
// may still be inside it when the test has ended.
class THungMount
{
public:
    THungMount()
    {
        SetFolderEntryProbeForTesting([State = FState](std::string_view Folder, std::string_view) {
            const std::string_view Last = Folder.substr(Folder.rfind('/') + 1);
            if (Last.substr(0, 4) != "hung")
                return;
            std::unique_lock<std::mutex> Lock(State->Lock);
            ++State->Blocked;
            State->Changed.notify_all();
            State->Changed.wait_until(Lock, State->GiveUp, [&] { return State->Released; });
            --State->Blocked;
            State->Changed.notify_all();
        });
    }
    ~THungMount()
    {
        Release();
        SetFolderEntryProbeForTesting(nullptr);
    }

    // True once Count walks are stuck in the probe.
    bool WaitBlocked(int Count)
    {
        std::unique_lock<std::mutex> Lock(FState->Lock);
        return FState->Changed.wait_for(Lock, std::chrono::seconds(30),
                                        [&] { return FState->Blocked >= Count; });
    }

    // The mount answers again: the walks go on and end by themselves, and
    // the event loop frees what they leave to the GUI thread.
    void Release()
    {
        {
            std::lock_guard<std::mutex> Lock(FState->Lock);
            FState->Released = true;
        }
        FState->Changed.notify_all();
        std::unique_lock<std::mutex> Lock(FState->Lock);
        FState->Changed.wait_for(Lock, std::chrono::seconds(30), [&] { return FState->Blocked == 0; });
        Lock.unlock();
        QTest::qWait(200);
    }

private:
    struct TState
    {
        std::mutex Lock;
        std::condition_variable Changed;
        int Blocked = 0;
        bool Released = false;
        std::chrono::steady_clock::time_point GiveUp =
            std::chrono::steady_clock::now() + std::chrono::seconds(20);
    };
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

class HungWalks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Hung = Tmp.path() + "/hung";
        ASSERT_TRUE(QDir().mkpath(Hung + "/sub"));
        for (const char* Name : {"a.txt", "b.txt"}) {
            QFile File(Hung + "/" + Name);
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        }
    }

    // Milliseconds Step took.
    static qint64 Timed(const std::function<void()>& Step)
    {
        QElapsedTimer Clock;
        Clock.start();
        Step();
        return Clock.elapsed();
    }

    QTemporaryDir Tmp;
    QString Hung;
    THungMount Mount;
};

TEST_F(HungWalks, AFileListGoesAtOnceWhileItsScanIsStuck)
{
    auto List = std::make_unique<TFileListView>();
    bool ScanDone = false;
    List->OnScanDone = [&](TObject*) { ScanDone = true; };
    List->SetDirectory(Hung);
    ASSERT_TRUE(Mount.WaitBlocked(1));
    EXPECT_LT(Timed([&] { List.reset(); }), 100);
    Mount.Release();
    EXPECT_FALSE(ScanDone);
}

TEST_F(HungWalks, TheFolderTreeGoesAtOnceWhileItsReaderIsStuck)
{
    auto Model = std::make_unique<TLocalFolderModel>();
    int Loaded = 0;
    QObject::connect(Model.get(), &TLocalFolderModel::directoryLoaded, [&] { ++Loaded; });
    ASSERT_TRUE(Model->index(Hung).isValid());
    ASSERT_TRUE(Mount.WaitBlocked(1));
    const int LoadedBefore = Loaded;
    EXPECT_LT(Timed([&] { Model.reset(); }), 100);
    Mount.Release();
    EXPECT_EQ(Loaded, LoadedBefore);
}

TEST_F(HungWalks, AnUploadRoadGoesAtOnceWhileItsWalkIsStuck)
{
    TUploadRoad::THooks Hooks;
    bool Prepared = false;
    Hooks.PostPrepared = [&] { Prepared = true; };
    Hooks.TellRefused = [](const std::vector<std::string>&) {};
    Hooks.ShowProgress = [](const QString&) {};
    auto Road = std::make_unique<TUploadRoad>(std::move(Hooks));
    Road->Ask({{Hung.toStdString(), 0, -1.0}}, 0, "/up/");
    ASSERT_TRUE(Mount.WaitBlocked(1));
    EXPECT_LT(Timed([&] { Road.reset(); }), 100);
    Mount.Release();
    EXPECT_FALSE(Prepared);
}

// The main window shown, with the mount stuck until the test releases it.
class HungWindow : public HungWalks
{
protected:
    void SetUp() override
    {
        HungWalks::SetUp();
        Env.SetUp();
        Env.Open().show();
    }
    void TearDown() override
    {
        Mount.Release();
        Env.TearDown();
    }

    MainWindowEnv Env;
};

// The local list, the folder tree and an upload's walk all stuck on the
// mount: the window closes at once, and saves as it always does.
TEST_F(HungWindow, TheWindowClosesAtOnceWhileItsWalksAreStuck)
{
    TfrmMain& W = *Env.Window;
    auto& Tree = *W.findChild<QTreeView*>("LocalTree");
    auto& Model = *static_cast<TLocalFolderModel*>(Tree.model());
    W.findChild<TFileListView*>("LocalList")->SetDirectory(Hung);
    ASSERT_TRUE(Model.index(Hung + "/sub").isValid());
    W.LocalSelectionToWorkList({{Hung.toStdString(), 0, -1.0}}, wkQueueOnly);
    ASSERT_TRUE(Mount.WaitBlocked(3));
    EXPECT_LT(Timed([&] { Env.CloseAndDestroy(); }), 1000);
    EXPECT_TRUE(QFileInfo::exists("Kestrix.QFL"));
}

// The local Delete of a folder on the mount: the click returns at once, Stop
// ends the delete for the window at once (told as stopped, nothing refused),
// and the window then closes at once; the worker, let go of, deletes nothing
// more once the mount answers.
TEST_F(HungWindow, StopEndsALocalDeleteStuckOnTheMountAtOnce)
{
    TfrmMain& W = *Env.Window;
    auto& List = *W.findChild<TFileListView*>("LocalList");
    ASSERT_TRUE(kxtest::Rescanned(List, [&] { List.SetDirectory(Tmp.path()); }));
    ASSERT_TRUE(kxtest::SelectRows(List, {"hung"}));
    Env.Prompt->AnswerMessageBox(IDYES);
    EXPECT_LT(Timed([&] { kxtest::Trigger(W, "acLocalDelete"); }), 1000);
    QTest::qWait(200);
    ASSERT_TRUE(kxtest::Enabled(W, "acStop"));
    EXPECT_LT(Timed([&] { kxtest::Trigger(W, "acStop"); }), 100);
    EXPECT_THAT(Env.PaneTexts(),
                ::testing::Contains(::testing::HasSubstr("Local delete stopped: 0 entries deleted.")));
    EXPECT_EQ(Env.Prompt->Calls().size(), 1u) << "a stopped delete refuses nothing";
    EXPECT_FALSE(kxtest::Enabled(W, "acStop"));
    EXPECT_LT(Timed([&] { Env.CloseAndDestroy(); }), 1000);
    Mount.Release();
    EXPECT_TRUE(QFileInfo::exists(Hung + "/a.txt"));
}

} // namespace

// How long big queues and big local folders hold the GUI thread: clearing a
// queue of hundreds of thousands of items shown in a report view, saving
// such a queue while the main window runs, and the main window left alone
// with a local folder of many files shown. The bounds
// catch a hold and leave room for a loaded or sanitised run; the figures are
// recorded.
#include "mainwindow_harness.h"

#include "controls/uReportView.h"
#include "engine/KU_FtpQueue.h"
#include "rtl/SysUtils.h"
#include "support/StallMeter.h"
#include "ui/main/KU_LocalFolderModel.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <time.h>

using kxtest::MainWindowEnv;

namespace {

TFtpInfo Download(int Index)
{
    TFtpInfo Info;
    Info.Host = "127.0.0.1";
    Info.Port = "21";
    Info.User = "joe";
    Info.RemoteFile = Format("/pub/f%06d.bin", Index);
    Info.LocalFile = Format("/tmp/nowhere/f%06d.bin", Index);
    Info.RemoteSize = 1000;
    Info.FileDate = -1.0;
    return Info;
}

double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + Now.tv_nsec / 1e9;
}

// The queue is empty for the view at once; its memory then goes in slices
// short enough for the window to paint between them, and the same transfers
// can be queued again afterwards.
TEST(QueueStalls, ClearingABigQueueNeverHoldsTheWindowLong)
{
    // Under the address sanitizer every allocation and look-up costs several
    // times as much: a tenth of the queue keeps the run's hold in bounds.
#ifdef __SANITIZE_ADDRESS__
    constexpr int Count = 20000;
#else
    constexpr int Count = 200000;
#endif
    TThreadManager Queue;
    TReportView View;
    View.resize(900, 300);
    View.setModel(Queue.QueueView());
    View.show();
    for (int I = 0; I < Count; ++I)
        Queue.QueueDownload({}, Download(I));
    ASSERT_EQ(Queue.Queue().Count(), Count);
    QTest::qWait(200);

    TStallMeter Meter;
    QTest::qWait(50);
    Queue.Clear();
    EXPECT_EQ(Queue.Queue().Count(), 0);
    EXPECT_EQ(View.model()->rowCount(), 0);
    QTest::qWait(2000);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    // A clear that freed everything in its handler held the thread for over
    // half a second.
    EXPECT_LT(Meter.Longest(), 300);

    Queue.QueueDownload({}, Download(0));
    EXPECT_EQ(Queue.Queue().Count(), 1) << "a cleared item still counts as queued";
    View.setModel(nullptr);
}

class IdleWindow : public ::testing::Test
{
protected:
    void SetUp() override { Env.SetUp(); }
    void TearDown() override { Env.TearDown(); }

    MainWindowEnv Env;
};

// A download item as a folder download of a mirror makes them: long paths,
// a password.
TFtpInfo MirrorDownload(int Index)
{
    TFtpInfo Info = Download(Index);
    Info.Password = "user@example.com";
    Info.RemoteFile =
        Format("/pub/projects/releases/2024/folder%03d/package-%06d-1.2.3.tar.gz", Index % 500, Index);
    Info.LocalFile = Format("/home/user/Downloads/mirror/releases/2024/folder%03d/package-%06d-1.2.3.tar.gz",
                            Index % 500, Index);
    return Info;
}

int64_t FileSize(const char* Name)
{
    return QFileInfo(QString::fromLatin1(Name)).size();
}

// The queue is saved a moment after each change while the window runs on: a
// queue of hundreds of thousands of items is made into the file's bytes in
// slices between the window's events, and the file then holds the queue with
// the change.
TEST_F(IdleWindow, SavingABigQueueNeverHoldsTheWindowLong)
{
#ifdef __SANITIZE_ADDRESS__
    constexpr int Count = 50000;
#else
    constexpr int Count = 200000;
#endif
    qputenv("KESTRIX_TEST_SAVE_DELAY_MS", "50");
    TfrmMain& W = Env.Open();
    W.resize(1100, 800);
    W.show();
    for (int I = 0; I < Count; ++I)
        W.QueueManager->QueueDownload({}, MirrorDownload(I));
    ASSERT_TRUE(QTest::qWaitFor([] { return FileSize("Kestrix.QFL") > 0; }, 60000));
    QTest::qWait(500); // the first save, whole, and the window settled
    const int64_t Before = FileSize("Kestrix.QFL");

    TStallMeter Meter;
    QTest::qWait(50);
    W.QueueManager->QueueDownload({}, MirrorDownload(Count));
    ASSERT_TRUE(QTest::qWaitFor([&] { return FileSize("Kestrix.QFL") > Before; }, 60000));
    QTest::qWait(100);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    // The bytes of the whole file made in one go held the window for 0.4 to
    // 0.9 s.
    EXPECT_LT(Meter.Longest(), 150);
    qunsetenv("KESTRIX_TEST_SAVE_DELAY_MS");

    TThreadManager Saved;
    ASSERT_EQ(Saved.LoadQueue("Kestrix.QFL"), QueueLoaded);
    EXPECT_EQ(Saved.Queue().Count(), Count + 1);
}

// The local list shows a folder of many files whose names say nothing of
// their kind, and the folder tree follows it: the window is never held long
// meanwhile, and it takes next to no processor in the seconds after.
TEST_F(IdleWindow, AFolderOfManyFilesShownNeverHoldsTheWindowAndLeavesItIdle)
{
    constexpr int Count = 30000;
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    for (int I = 0; I < Count; ++I) {
        QFile File(Folder.path() + QStringLiteral("/f%1.bin").arg(I, 6, 10, QChar('0')));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    TfrmMain& W = Env.Open();
    W.resize(1100, 800);
    W.show();
    QTest::qWait(200);
    TFileListView& List = *W.findChild<TFileListView*>("LocalList");
    TStallMeter Meter;
    List.SetDirectory(Folder.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return List.RowCount() >= Count; }, 60000));

    QElapsedTimer Clock;
    Clock.start();
    const double Before = ThreadCpuSeconds();
    QTest::qWait(3000);
    const double Share = (ThreadCpuSeconds() - Before) / (Clock.nsecsElapsed() / 1e9);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    RecordProperty("cpu_percent_after", static_cast<int>(Share * 100));
    // The folder tree's model opened every file to find its icon, on the GUI
    // thread: it was held for seconds, computing, after the rows were shown.
    EXPECT_LT(Meter.Longest(), 500);
    EXPECT_LT(Share, 0.25);
}

// A folder of many files and a few folders opened in the folder tree: the
// tree takes in its folders without holding the window.
TEST_F(IdleWindow, AFolderOfManyFilesOpenedInTheTreeNeverHoldsTheWindow)
{
#ifdef __SANITIZE_ADDRESS__
    constexpr int Count = 30000;
#else
    constexpr int Count = 100000;
#endif
    QTemporaryDir Folder;
    ASSERT_TRUE(Folder.isValid());
    for (int I = 0; I < Count; ++I) {
        QFile File(Folder.path() + QStringLiteral("/f%1.bin").arg(I, 6, 10, QChar('0')));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    for (const char* Name : {"b", "a", "c"})
        ASSERT_TRUE(QDir(Folder.path()).mkdir(Name));
    TfrmMain& W = Env.Open();
    W.resize(1100, 800);
    W.show();
    QTest::qWait(200);
    auto& Tree = *W.findChild<QTreeView*>("LocalTree");
    auto& Model = *static_cast<TLocalFolderModel*>(Tree.model());
    QSignalSpy Loaded(&Model, SIGNAL(directoryLoaded(QString)));

    TStallMeter Meter;
    const QModelIndex Shown = Model.index(Folder.path());
    Tree.expand(Shown);
    Tree.scrollTo(Shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Loaded.contains({Folder.path()}); }, 60000));
    QTest::qWait(1000);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    EXPECT_EQ(Model.rowCount(Shown), 3);
    // A model that took in every file of the folder, and sorted them, held
    // the window for a few hundred milliseconds.
    EXPECT_LT(Meter.Longest(), 100);
}

} // namespace

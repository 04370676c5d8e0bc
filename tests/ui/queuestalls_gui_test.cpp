// How long big queues and big local folders hold the GUI thread: clearing a
// queue of hundreds of thousands of items shown in a report view, queueing
// such selections of the remote and the local list through the main window
// and clearing them, saving such a queue while the main window runs, starting
// with such a queue, saving it under another name and loading it, deleting a
// local tree of many files, and the main window left alone with a local
// folder of many files shown. Each measures the GUI thread's longest hold
// with the stall meter, not the time the whole work takes, and records the
// figures. The tests of big queues bound the longest event in the GUI
// thread's own processor time: they run beside others, and a loaded machine
// stretches any event on the clock.
#include "ListTestHelpers.h"
#include "mainqueue_helpers.h"
#include "mainwindow_harness.h"

#include "controls/uReportView.h"
#include "engine/KU_FtpQueue.h"
#include "support/TestFiles.h"
#include "rtl/SysUtils.h"
#include "support/StallMeter.h"
#include "ui/main/KU_LocalFolderModel.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <time.h>

using kxtest::MainWindowEnv;
using kxtest::Trigger;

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
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    // A clear that freed everything in its handler held the thread for over
    // half a second; one that went through every item in its handler, 60 to
    // 270 ms.
    EXPECT_LT(Meter.LongestBusy(), 100);

    Queue.QueueDownload({}, Download(0));
    EXPECT_EQ(Queue.Queue().Count(), 1) << "a cleared item still counts as queued";
    View.setModel(nullptr);
}

// Under the address sanitizer every allocation and look-up costs several
// times as much: a tenth of the rows keeps a run's time in bounds, and the
// bound on a hold stays.
#ifdef __SANITIZE_ADDRESS__
constexpr int BigSelection = 20000;
#else
constexpr int BigSelection = 200000;
#endif

// Big selections of the file lists queued through the main window's
// commands, as a click runs them, and the queue cleared again.
class BigSelections : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Env.SetUp();
        TfrmMain& W = Env.Open();
        W.resize(1100, 800);
        W.show();
        // The remote pane as a login leaves it: its commands work.
        SetControlsEnabled(W.findChild<QWidget*>("pRight"), true, true);
    }
    void TearDown() override { Env.TearDown(); }

    TfrmMain& W() { return *Env.Window; }
    TFileListView& List(const char* Name) { return *W().findChild<TFileListView*>(Name); }

    // Every row but ".." selected.
    static void SelectAll(TCustomFileListView& List)
    {
        std::vector<bool> All(static_cast<size_t>(List.RowCount()));
        for (int Row = 0; Row < List.RowCount(); ++Row)
            All[static_cast<size_t>(Row)] = !List.IsParentRow(Row);
        List.SetSelection(All);
    }

    // The longest event, in the GUI thread's processor time, from the
    // command until Done and a moment after.
    int64_t LongestHold(const char* Command, const std::function<bool()>& Done)
    {
        TStallMeter Meter;
        QTest::qWait(50);
        Meter.Reset();
        kxtest::Trigger(W(), Command);
        EXPECT_TRUE(QTest::qWaitFor(Done, 600000)) << Command << " did not end";
        QTest::qWait(200);
        RecordProperty(std::string("longest_stall_ms_") + Command, static_cast<int>(Meter.Longest()));
        RecordProperty(std::string("longest_event_cpu_ms_") + Command, static_cast<int>(Meter.LongestBusy()));
        return Meter.LongestBusy();
    }

    QTemporaryDir Tmp;
    MainWindowEnv Env;
};

// A remote folder of many files, all selected, added to the queue: each
// becomes a queue row for its place below the local folder. The road that
// placed them all (a look at the disk for each) in one handler held the
// window 0.45 s for 20,000 rows and 4 s for 200,000.
TEST_F(BigSelections, QueueingABigRemoteSelectionNeverHoldsTheWindow)
{
    TFileListView& Local = List("LocalList");
    ASSERT_TRUE(kxtest::Rescanned(Local, [&] { Local.SetDirectory(Tmp.path()); }));
    auto& Remote = *W().findChild<TVirtualFileListView*>("RemoteList");
    Remote.SetListing("/pub/", kxlist::ManyFilesListing(BigSelection, "f"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Remote.RowCount() > BigSelection; }, 120000));
    SelectAll(Remote);
    TThreadManager& Queue = *W().QueueManager;

    const int64_t Hold =
        LongestHold("acRemoteAddQueue", [&] { return Queue.Queue().Count() == BigSelection; });
    EXPECT_LT(Hold, 100);
    ASSERT_EQ(Queue.Queue().Count(), BigSelection);
    const std::string Target = Tmp.path().toStdString() + "/";
    const TItemInfo& First = *Queue.Queue()[0];
    EXPECT_EQ(First.Info.RemoteFile, "/pub/f00000");
    EXPECT_EQ(First.Info.LocalFile, Target + "f00000");
    EXPECT_EQ(First.State, qsNew);
    EXPECT_EQ(Queue.Queue()[BigSelection - 1]->Info.LocalFile,
              Target + Remote.Row(Remote.RowCount() - 1).Name.toStdString());
}

// A local folder of many files, all selected, added to the queue and the
// queue cleared. Copying the selection in the click's own turn held the
// window 0.1 to 0.7 s (1.9 s on a loaded machine); a clear that went
// through every item in its handler, 60 to 270 ms.
TEST_F(BigSelections, QueueingAndClearingABigLocalSelectionNeverHoldTheWindow)
{
    const QString Folder = Tmp.path() + "/many";
    ASSERT_TRUE(QDir().mkpath(Folder));
    for (int I = 0; I < BigSelection; ++I) {
        QFile File(Folder + QStringLiteral("/f%1.bin").arg(I, 6, 10, QChar('0')));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    }
    TFileListView& Local = List("LocalList");
    ASSERT_TRUE(kxtest::Rescanned(Local, [&] { Local.SetDirectory(Folder); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Local.RowCount() > BigSelection; }, 120000));
    SelectAll(Local);
    TThreadManager& Queue = *W().QueueManager;

    const int64_t Queueing = LongestHold(
        "acLocalAddQueue", [&] { return W().UploadIdle() && Queue.Queue().Count() == BigSelection; });
    EXPECT_LT(Queueing, 100);
    ASSERT_EQ(Queue.Queue().Count(), BigSelection);
    EXPECT_EQ(Queue.Queue()[0]->Info.LocalFile, Folder.toStdString() + "/f000000.bin");

    Local.ClearSelection();
    const int64_t Clearing = LongestHold(
        "acQueueClear", [&] { return Queue.Queue().Count() == 0 && Queue.QueueView()->rowCount() == 0; });
    EXPECT_LT(Clearing, 100);
}

class IdleWindow : public ::testing::Test
{
protected:
    void SetUp() override { Env.SetUp(); }
    void TearDown() override { Env.TearDown(); }

    // The window as the user sees it, painted once.
    TfrmMain& OpenShown()
    {
        TfrmMain& W = Env.Open();
        W.resize(1100, 800);
        W.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&W));
        return W;
    }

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
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    // The bytes of the whole file made in one go held the window for 0.4 to
    // 0.9 s.
    EXPECT_LT(Meter.LongestBusy(), 100);
    qunsetenv("KESTRIX_TEST_SAVE_DELAY_MS");

    TThreadManager Saved;
    ASSERT_EQ(Saved.LoadQueue("Kestrix.QFL"), QueueLoaded);
    EXPECT_EQ(Saved.Queue().Count(), Count + 1);
}

// A queue of Count mirror downloads saved to FileName.
void SaveMirrorQueue(const std::string& FileName, int Count)
{
    TThreadManager Queue;
    for (int I = 0; I < Count; ++I)
        Queue.QueueDownload({}, MirrorDownload(I));
    Queue.SaveQueue(FileName);
}

int QueuedIn(const std::string& FileName)
{
    TThreadManager Saved;
    return Saved.LoadQueue(FileName) == QueueLoaded ? Saved.Queue().Count() : -1;
}

#ifdef __SANITIZE_ADDRESS__
constexpr int BigQueue = 50000;
#else
constexpr int BigQueue = 200000;
#endif

// The window of a start with a big queue comes up before the queue file is
// read; the rows come later, at once, without holding the window; until
// then the file is not saved over.
TEST_F(IdleWindow, StartingWithABigQueueShowsTheWindowFirstAndNeverHoldsIt)
{
    SaveMirrorQueue("Kestrix.QFL", BigQueue);
    const int64_t Size = FileSize("Kestrix.QFL");
    QElapsedTimer Clock;
    Clock.start();
    TfrmMain& W = OpenShown();
    RecordProperty("shown_ms", static_cast<int>(Clock.elapsed()));
    // The file was read in the window's constructor: 1.4 to 2.3 s before the
    // window could be shown.
    EXPECT_EQ(W.QueueManager->Queue().Count(), 0) << "the queue was read before the window was shown";

    TStallMeter Meter;
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.QueueManager->Queue().Count() == BigQueue; }, 60000));
    QTest::qWait(200);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    EXPECT_LT(Meter.LongestBusy(), 100);
    EXPECT_EQ(W.QueueManager->QueueView()->rowCount(), BigQueue);
    EXPECT_EQ(W.QueueManager->LiveWorkers(), 0);
    EXPECT_EQ(FileSize("Kestrix.QFL"), Size);
}

// A close while the queue file of the last run is still read saves nothing
// into it, and nothing waits for the read: the file stays as it was.
TEST_F(IdleWindow, ClosingWhileTheQueueFileIsReadLeavesItAsItWas)
{
    SaveMirrorQueue("Kestrix.QFL", BigQueue);
    const std::string Bytes = kxtest::ReadFileBytes("Kestrix.QFL");
    OpenShown();
    QElapsedTimer Clock;
    Clock.start();
    Env.CloseAndDestroy();
    EXPECT_LT(Clock.elapsed(), 1000);
    EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.QFL"), Bytes);
    QTest::qWait(500); // the read, told to stop, ends on its own
}

// An item queued while the file is read is not lost to a close in that
// time: the close lets the read end, and the file holds both.
TEST_F(IdleWindow, ClosingWhileTheQueueFileIsReadKeepsWhatWasQueuedMeanwhile)
{
    SaveMirrorQueue("Kestrix.QFL", BigQueue);
    TfrmMain& W = OpenShown();
    W.QueueManager->QueueDownload({}, Download(0));
    ASSERT_TRUE(W.QueueFileBusy());
    Env.CloseAndDestroy();
    EXPECT_EQ(QueuedIn("Kestrix.QFL"), BigQueue + 1);
}

// "Save Queue..." of a big queue: its bytes are made between the window's
// events and written by a worker; the file then becomes the one in use.
TEST_F(IdleWindow, SavingABigQueueUnderAnotherNameNeverHoldsTheWindow)
{
    TfrmMain& W = OpenShown();
    for (int I = 0; I < BigQueue; ++I)
        W.QueueManager->QueueDownload({}, MirrorDownload(I));
    QTest::qWait(200);
    const std::string Saved = QDir::current().absoluteFilePath("saved.QFL").toStdString();
    Env.Prompt->AnswerFile(true, Saved);

    TStallMeter Meter;
    QTest::qWait(50);
    Trigger(W, "acQueueSave");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Settings.QueueFile == Saved; }, 60000));
    QTest::qWait(100);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    // Written on the spot, the file held the window for 0.3 to 0.4 s.
    EXPECT_LT(Meter.LongestBusy(), 100);
    EXPECT_EQ(QueuedIn(Saved), BigQueue);
}

// "Load Queue..." of a big queue file: read by a worker, the queue of this
// run kept first; the rows come at once without holding the window.
TEST_F(IdleWindow, LoadingABigQueueNeverHoldsTheWindow)
{
    const std::string File = QDir::current().absoluteFilePath("big.QFL").toStdString();
    SaveMirrorQueue(File, BigQueue);
    TfrmMain& W = OpenShown();
    W.QueueManager->QueueDownload({}, Download(0));
    QTest::qWait(200);
    Env.Prompt->AnswerFile(true, File);

    TStallMeter Meter;
    QTest::qWait(50);
    Trigger(W, "acQueueLoad");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Settings.QueueFile == File; }, 60000));
    QTest::qWait(200);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    // Read on the spot, the file held the window for 1 to 2 s.
    EXPECT_LT(Meter.LongestBusy(), 100);
    EXPECT_EQ(W.QueueManager->Queue().Count(), BigQueue);
    EXPECT_EQ(W.QueueManager->QueueView()->rowCount(), BigQueue);
}

// Deleting a local tree of many files runs beside the window, which shows
// the folder again when it is gone.
TEST_F(IdleWindow, DeletingALocalTreeOfManyFilesNeverHoldsTheWindow)
{
#ifdef __SANITIZE_ADDRESS__
    constexpr int Folders = 10;
#else
    constexpr int Folders = 40;
#endif
    QTemporaryDir Root;
    ASSERT_TRUE(Root.isValid());
    for (int F = 0; F < Folders; ++F) {
        const QString Folder = Root.path() + QStringLiteral("/tree/d%1").arg(F);
        ASSERT_TRUE(QDir().mkpath(Folder));
        for (int I = 0; I < 500; ++I) {
            QFile File(Folder + QStringLiteral("/f%1.bin").arg(I));
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        }
    }
    TfrmMain& W = OpenShown();
    TFileListView& List = *W.findChild<TFileListView*>("LocalList");
    ASSERT_TRUE(kxtest::Rescanned(List, [&] { List.SetDirectory(Root.path()); }));
    ASSERT_TRUE(kxtest::SelectRows(List, {"tree"}));
    Env.Prompt->AnswerMessageBox(IDYES);

    TStallMeter Meter;
    QTest::qWait(50);
    Trigger(W, "acLocalDelete");
    ASSERT_TRUE(QTest::qWaitFor([&] { return kxtest::RowOf(List, "tree") < 0; }, 60000));
    QTest::qWait(100);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    // Deleted in the click's handler, the tree held the window for the whole
    // delete.
    EXPECT_LT(Meter.LongestBusy(), 100);
    EXPECT_FALSE(QFileInfo::exists(Root.path() + "/tree"));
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
    RecordProperty("longest_event_cpu_ms", static_cast<int>(Meter.LongestBusy()));
    EXPECT_EQ(Model.rowCount(Shown), 3);
    // A model that took in every file of the folder, and sorted them, held
    // the window for a few hundred milliseconds.
    EXPECT_LT(Meter.LongestBusy(), 100);
}

} // namespace

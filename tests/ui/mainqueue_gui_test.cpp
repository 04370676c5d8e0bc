// The main window's queue and commands without a server, through the real
// window offscreen: the queue file commands with the scripted prompt, the
// queue list's gauges and drops, the queue commands and their enabling, the
// replace-mode menu, the local list's delete, rename and new folder, and the
// quick connect bar's filled-in boxes.
#include "mainqueue_helpers.h"

#include "controls/uReportView.h"
#include "platform/Folders.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "support/LoopbackSocket.h"
#include "support/TestFiles.h"
#include "ui/lists/KU_FileListView.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>

#include <source_location>

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

using kxtest::DropOn;
using kxtest::MainWindowEnv;
using kxtest::QueuedRemoteFiles;
using kxtest::RowsData;
using ::testing::ElementsAre;

namespace {

class MainQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Tmp.isValid());
        Env.SetUp();
    }
    void TearDown() override { Env.TearDown(); }

    TfrmMain& open()
    {
        TfrmMain& Win = Env.Open();
        Win.resize(1000, 700);
        Win.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Win));
        return Win;
    }

    std::string path(const std::string& Name) const { return Tmp.path().toStdString() + "/" + Name; }

    // A save or load of a queue file runs beside the window: the step waits
    // for its end.
    void trigger(const char* Name)
    {
        kxtest::Trigger(*Env.Window, Name);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !Env.Window->QueueFileBusy(); }, 30000)) << Name;
    }
    bool enabled(const char* Name) { return kxtest::Enabled(*Env.Window, Name); }
    // The status panel shows Text within a moment (it follows the queue
    // only as often as the views do).
    bool shown(const char* Panel, const QString& Text)
    {
        QLabel* Label = Env.Window->findChild<QLabel*>(Panel);
        return MainWindowEnv::WaitFor([&] { return Label->text() == Text; }, 1000);
    }

    // A download of /pub/<Name> into the temporary folder, queued only.
    void queueDownload(const std::string& Name, const std::string& Host = "files.example",
                       const std::string& Port = "21")
    {
        TFtpInfo Info;
        Info.Host = Host;
        Info.User = "bob";
        Info.Port = Port;
        Info.RemoteFile = "/pub/" + Name;
        Info.RemoteDir = "/pub/";
        Info.LocalFile = path(Name);
        Info.ReplaceMode = rmResume;
        Env.Window->QueueManager->QueueDownload(TSiteTag(), Info);
    }

    TReportView& queueList() { return *Env.Window->findChild<TReportView*>("QueueList"); }

    // The rows as the user sees them: the view is first told of every row
    // queued so far.
    void selectQueueRows(std::initializer_list<int> Rows)
    {
        Env.Window->QueueManager->QueueView()->FlushChanges();
        QItemSelectionModel* S = queueList().selectionModel();
        S->clearSelection();
        for (int Row : Rows)
            S->select(queueList().model()->index(Row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    void rescanned(const std::function<void()>& Step,
                   std::source_location At = std::source_location::current())
    {
        EXPECT_TRUE(kxtest::Rescanned(localList(), Step)) << "the step at line " << At.line();
    }
    void showLocal(const std::string& Folder, std::source_location At = std::source_location::current())
    {
        rescanned([&] { localList().SetDirectory(QString::fromStdString(Folder)); }, At);
    }
    TFileListView& localList() { return *Env.Window->findChild<TFileListView*>("LocalList"); }
    int localRow(const QString& Name) { return kxtest::RowOf(localList(), Name); }

    QTemporaryDir Tmp;
    MainWindowEnv Env;
};

// ----------------------------------------------------------------- queue file

TEST_F(MainQueueTest, SaveAndLoadQueueFilesKeepingThisRunsItemsWhenALoadFails)
{
    TfrmMain& Win = open();
    queueDownload("one");
    queueDownload("two");
    auto* QueueFile = Win.findChild<QLabel*>("pQueueFile");

    // Save: the dialog as asked, the file becomes the one in use.
    Env.Prompt->AnswerFile(true, path("saved.QFL"));
    trigger("acQueueSave");
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    const TFileDialog& Save = Env.Prompt->Calls()[0].File;
    EXPECT_EQ(Save.Title, "Save Queue List as");
    EXPECT_EQ(Save.Filter, "Kestrix Queue file list (*.QFL)|*.QFL|Any files (*.*)|*.*");
    EXPECT_EQ(Save.DefaultExt, "QFL");
    EXPECT_TRUE(Save.Save);
    EXPECT_TRUE(Save.OverwritePrompt);
    EXPECT_TRUE(FileExists(path("saved.QFL")));
    EXPECT_EQ(Settings.QueueFile, path("saved.QFL"));
    EXPECT_EQ(QueueFile->text().toStdString(), path("saved.QFL"));

    // A save that fails is told; the file in use stays.
    Env.Prompt->AnswerFile(true, path("no/such/folder/x.QFL"));
    Env.Prompt->AnswerMessageBox(IDOK);
    trigger("acQueueSave");
    EXPECT_EQ(Env.Prompt->Calls().back().Kind, TPromptKind::MessageBox);
    EXPECT_THAT(Env.Prompt->Calls().back().Text, ::testing::HasSubstr("Cannot create file"));
    EXPECT_EQ(Settings.QueueFile, path("saved.QFL"));
    SetSaveFileWriteLimitForTesting(10);
    Env.Prompt->AnswerFile(true, path("full.QFL"));
    Env.Prompt->AnswerMessageBox(IDOK);
    trigger("acQueueSave");
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(Env.Prompt->Calls().back().Kind, TPromptKind::MessageBox);
    EXPECT_FALSE(FileExists(path("full.QFL")));
    EXPECT_EQ(Settings.QueueFile, path("saved.QFL"));

    // Load: the dialog opens at the folder of the file in use.
    queueDownload("three");
    Env.Prompt->AnswerFile(true, path("saved.QFL"));
    trigger("acQueueLoad");
    const TFileDialog& Open = Env.Prompt->Calls().back().File;
    EXPECT_EQ(Open.Title, "Open Queue List file");
    EXPECT_EQ(Open.InitialDir, Tmp.path().toStdString());
    EXPECT_TRUE(Open.MustExist);
    EXPECT_FALSE(Open.Save);
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/one", "/pub/two"));

    // A file damaged after its head: the queue of this run comes back.
    queueDownload("three");
    std::string Bytes = kxtest::ReadFileBytes(path("saved.QFL"));
    ASSERT_TRUE(kxtest::WriteFileBytes(path("damaged.QFL"), Bytes.substr(0, Bytes.size() - 40)));
    Env.Prompt->AnswerFile(true, path("damaged.QFL"));
    Env.Prompt->AnswerMessageBox(IDOK);
    trigger("acQueueLoad");
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Error opening queue data file!\n" + path("damaged.QFL") +
                                                   "\nA copy of it is kept as " + path("damaged.QFL") +
                                                   ".bad before anything is saved over it.");
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/one", "/pub/two", "/pub/three"));
    EXPECT_EQ(Settings.QueueFile, path("saved.QFL"));

    // Not a queue file at all, and a file that is not there.
    ASSERT_TRUE(kxtest::WriteFileBytes(path("other.QFL"), "not a queue"));
    for (const char* Name : {"other.QFL", "gone.QFL"}) {
        Env.Prompt->AnswerFile(true, path(Name));
        Env.Prompt->AnswerMessageBox(IDOK);
        trigger("acQueueLoad");
        EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/one", "/pub/two", "/pub/three"))
            << Name;
    }
    EXPECT_EQ(QueueFile->text().toStdString(), path("saved.QFL"));
    EXPECT_FALSE(FileExists(TempFolder + "queue-before-load.QFL"));

    // Cancelled dialogs do nothing.
    Env.Prompt->AnswerFile(false);
    trigger("acQueueLoad");
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ::testing::SizeIs(3));
}

// Another instance (on another data folder) removes the temporary folder it
// shares when it ends. The copy kept before a load makes the folder again as
// private as at start, and never writes through a link planted in its place.
TEST_F(MainQueueTest, LoadingAQueueChecksTheTemporaryFolderAgain)
{
    open();
    queueDownload("one");
    Env.Prompt->AnswerFile(true, path("saved.QFL"));
    trigger("acQueueSave");
    const std::string Temp = ExcludeTrailingPathDelimiter(TempFolder);

    ASSERT_TRUE(Folders::RemovePrivateTempFolder());
    queueDownload("two");
    Env.Prompt->AnswerFile(true, path("saved.QFL"));
    trigger("acQueueLoad");
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/one"));
    struct stat St = {};
    ASSERT_EQ(::lstat(Temp.c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
    EXPECT_EQ(St.st_mode & 0777, 0700u);

    QTemporaryDir Elsewhere;
    ASSERT_TRUE(Folders::RemovePrivateTempFolder());
    ASSERT_TRUE(QFile::link(Elsewhere.path(), QString::fromStdString(Temp)));
    queueDownload("two");
    Env.Prompt->AnswerFile(true, path("saved.QFL"));
    Env.Prompt->AnswerMessageBox(IDOK);
    trigger("acQueueLoad");
    EXPECT_THAT(Env.Prompt->Calls().back().Text, ::testing::HasSubstr("is a symbolic link"));
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/one", "/pub/two")); // not loaded
    EXPECT_TRUE(QDir(Elsewhere.path()).isEmpty());
    QFile::remove(QString::fromStdString(Temp));
    std::string Error;
    EXPECT_TRUE(Folders::PreparePrivateTempFolder(Error)) << Error;
}

// -------------------------------------------------------------- the queue list

TEST_F(MainQueueTest, GaugesShowTheProgressInTheSelectionsColours)
{
    TfrmMain& Win = open();
    queueDownload("selected");
    queueDownload("plain");
    TListModel& Model = *Win.QueueManager->QueueView();
    Model.SetProgress(Model.Row(0), 50);
    Model.SetProgress(Model.Row(1), 50);
    TReportView& List = queueList();
    Win.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(0);
    List.setColumnWidth(qcProgress, 100);
    selectQueueRows({0});
    QApplication::processEvents();
    // The columns are named above the rows.
    EXPECT_TRUE(List.header()->isVisible());
    EXPECT_GE(List.header()->height(), List.header()->fontMetrics().height());
    const QImage Image = List.viewport()->grab().toImage();
    Env.Grab("queue-gauges");
    const QPalette P = List.palette();
    struct
    {
        int Row;
        QColor Filled, Empty;
    } const Rows[] = {{0, P.color(QPalette::HighlightedText), P.color(QPalette::Highlight)},
                      {1, List.FontColor(), List.Color()}};
    for (const auto& R : Rows) {
        const QRect Cell = List.visualRect(Model.index(R.Row, qcProgress));
        ASSERT_GT(Cell.width(), 20);
        const int Y = Cell.top() + 2;
        EXPECT_EQ(Image.pixelColor(Cell.left() + 4, Y), R.Filled) << "row " << R.Row;
        EXPECT_EQ(Image.pixelColor(Cell.right() - 4, Y), R.Empty) << "row " << R.Row;
    }
    // A row without a gauge (the uploaded view's) draws its text as any cell.
    EXPECT_EQ(Model.index(0, qcProgress).data(TListModel::ProgressRole).toInt(), 50);
}

// Remote rows dropped on the queue list are queued as downloads into the
// local list's folder, not started; local files while no session is logged
// in, and foreign text, do nothing.
TEST_F(MainQueueTest, DropsOnTheQueueListAreToldApartByKindAndOrigin)
{
    TfrmMain& Win = open();
    showLocal(Tmp.path().toStdString());
    TReportView& List = queueList();
    ASSERT_TRUE(DropOn(&List, *RowsData({{"/pub/a.txt", 10, -1.0}, {"/pub/dir/", 0, -1.0}}, "remote")));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() == 2; }));
    // The remote list shows no folder, so the rows keep their whole paths
    // below the local list's folder.
    const auto& Items = Win.QueueManager->Queue().Items();
    EXPECT_EQ(Items[0]->Info.LocalFile, path("pub/a.txt"));
    EXPECT_EQ(Items[0]->Info.RemoteSize, 10);
    EXPECT_EQ(Items[0]->State, qsNew);
    EXPECT_TRUE(Items[1]->Info.IsFolder);
    EXPECT_EQ(Items[1]->Info.LocalFile, Tmp.path().toStdString() + "/");
    EXPECT_EQ(Items[1]->Info.RemoteDir, "/");
    EXPECT_TRUE(shown("StatusPanel2", "2 queued."));

    // A local path starting with "/" is still a local file: with no session
    // it is not uploaded, and it never becomes a download.
    kxtest::WriteFileBytes(path("up.txt"), "x");
    DropOn(&List, *kxtest::FilesData({path("up.txt")}));
    DropOn(&List, *RowsData({{path("up.txt"), 1, -1.0}}, "local"));
    auto Foreign = std::make_unique<QMimeData>();
    Foreign->setText("/pub/b.txt|1|0");
    EXPECT_FALSE(DropOn(&List, *Foreign));
    QTest::qWait(200);
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 2);
}

TEST_F(MainQueueTest, QueueCommandsFollowTheSelectedStates)
{
    TfrmMain& Win = open();
    EXPECT_FALSE(enabled("acQueueProcess"));
    EXPECT_FALSE(enabled("acQueueClear"));
    for (const char* Name : {"a", "b", "c", "d"})
        queueDownload(Name);
    EXPECT_TRUE(enabled("acQueueProcess"));
    EXPECT_TRUE(enabled("acQueuePauseAll"));
    EXPECT_TRUE(enabled("acQueueClear"));
    EXPECT_FALSE(enabled("acQueueRemove"));
    EXPECT_FALSE(enabled("acQueueResume"));
    selectQueueRows({0, 2});
    EXPECT_TRUE(enabled("acQueueRemove"));
    EXPECT_TRUE(enabled("acQueueResume"));
    EXPECT_FALSE(enabled("acQueuePause"));
    EXPECT_FALSE(enabled("acQueueAbort"));
    // Items as a running queue shows them (no worker behind them here).
    Win.QueueManager->Queue()[1]->State = qsDownloading;
    Win.QueueManager->Queue()[3]->State = qsDownloading;
    selectQueueRows({1, 3});
    EXPECT_TRUE(enabled("acQueuePause"));
    EXPECT_FALSE(enabled("acQueueResume"));
    EXPECT_FALSE(enabled("acQueueClear"));
    selectQueueRows({1, 2});
    EXPECT_FALSE(enabled("acQueuePause"));
    EXPECT_TRUE(enabled("acQueueClear"));
    for (int Row : {1, 3})
        Win.QueueManager->Queue()[Row]->State = qsNew;

    // Remove takes the selected rows and leaves the others in their order.
    selectQueueRows({0, 2});
    trigger("acQueueRemove");
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/b", "/pub/d"));
    trigger("acQueueClear");
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 0);
    EXPECT_TRUE(shown("StatusPanel2", "0 queued."));
}

// The replace mode chosen in the menu is the mode of items added from then
// on and of items that have not started; items that ran keep theirs.
TEST_F(MainQueueTest, ReplaceModeMenuSetsNewItemsAndItemsStillNew)
{
    TfrmMain& Win = open();
    queueDownload("new");
    queueDownload("stopped");
    Win.QueueManager->Queue()[1]->State = qsStopped;
    Win.findChild<QAction*>("mnSkip")->trigger();
    EXPECT_EQ(Options.ReplaceMode, rmSkip);
    EXPECT_TRUE(Win.findChild<QAction*>("mnSkip")->isChecked());
    EXPECT_FALSE(Win.findChild<QAction*>("mnResume")->isChecked());
    EXPECT_EQ(Win.QueueManager->Queue()[0]->Info.ReplaceMode, rmSkip);
    EXPECT_EQ(Win.QueueManager->Queue()[1]->Info.ReplaceMode, rmResume);
    showLocal(Tmp.path().toStdString());
    Win.SelectionToWorkList({{"/pub/later.txt", 1, -1.0}}, 0);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() == 3; }));
    EXPECT_EQ(Win.QueueManager->Queue()[2]->Info.ReplaceMode, rmSkip);
}

// Names are taken as they are, "|" and blanks included; an entry that
// cannot be placed safely, or whose name the server cannot take, is refused
// and named, and the others still go.
TEST_F(MainQueueTest, TheDownloadRoadTakesNamesAsTheyAreAndRefusesWhatCannotGo)
{
    TfrmMain& Win = open();
    showLocal(Tmp.path().toStdString());
    Win.SelectionToWorkList({{"/pub/bar|x.txt", 1, -1.0}, {"/pub/a|1|2.bin", 1, -1.0}, {"/pub/ b ", 1, -1.0}},
                            0);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.QueueManager->Queue().Count() == 3; }));
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window), ElementsAre("/pub/bar|x.txt", "/pub/a|1|2.bin", "/pub/ b "));
    EXPECT_THAT(Win.QueueManager->Queue()[1]->Info.LocalFile,
                ::testing::StartsWith(Tmp.path().toStdString() + "/"));
    EXPECT_THAT(Win.QueueManager->Queue()[1]->Info.LocalFile, ::testing::EndsWith("/pub/a|1|2.bin"));
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    Env.Prompt->AnswerMessageBox(IDOK);
    Win.SelectionToWorkList(
        {{"/pub/../../etc/passwd", 1, -1.0}, {"/pub/two\r\nlines", 1, -1.0}, {"/pub/fine", 1, -1.0}}, 0);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->Calls().size() == 1; }));
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 4) << "the others are queued before the refusals are told";
    EXPECT_THAT(Env.Prompt->Calls()[0].Text, ::testing::HasSubstr("/pub/../../etc/passwd: no place below"));
    EXPECT_THAT(Env.Prompt->Calls()[0].Text,
                ::testing::HasSubstr("/pub/two\r\nlines: the name holds a line break"));
    EXPECT_THAT(QueuedRemoteFiles(*Env.Window),
                ElementsAre("/pub/bar|x.txt", "/pub/a|1|2.bin", "/pub/ b ", "/pub/fine"));
}

// The walk of a folder to upload runs while the window goes on; Stop is
// enabled for it and ends it, and nothing of it reaches the queue.
// The tool bar's Stop and Start Queue follow what the queue does. Items that
// run (here they wait for the greeting of a server that never speaks) light
// Stop and, with nothing left to start, grey Start Queue; a stopped item
// lights Start Queue again. Stop ends the session's connecting first, then
// pauses the queue: its items stop and start again with Start Queue.
TEST_F(MainQueueTest, StopAndStartQueueFollowTheQueuesState)
{
    TfrmMain& Win = open();
    kxtest::Fd Silent = kxtest::ListenOn("127.0.0.1", 0);
    ASSERT_TRUE(Silent.valid());
    const std::string Port = std::to_string(kxtest::LocalPort(Silent.get()));
    const auto State = [&](int Row) { return Win.QueueManager->Queue()[Row]->State; };
    queueDownload("a", "127.0.0.1", Port);
    queueDownload("b", "127.0.0.1", Port);
    EXPECT_TRUE(enabled("acQueueProcess"));
    EXPECT_FALSE(enabled("tbStopAction"));

    trigger("acQueueProcess");
    ASSERT_EQ(State(0), qsDownloading);
    ASSERT_EQ(State(1), qsDownloading);
    EXPECT_TRUE(enabled("tbStopAction"));
    EXPECT_FALSE(enabled("acQueueProcess")) << "nothing is left to start";
    selectQueueRows({1});
    trigger("acQueuePause");
    ASSERT_EQ(State(1), qsStopped);
    EXPECT_TRUE(enabled("acQueueProcess")) << "a stopped item waits to start";
    EXPECT_TRUE(enabled("tbStopAction")) << "the other one still runs";

    // The session connects to the same silent server: Stop ends that first.
    Win.findChild<QLineEdit*>("eQCUser")->setText("bob");
    Win.findChild<QLineEdit*>("eQCPass")->setText("secret");
    Win.findChild<QLineEdit*>("eQCPort")->setText(QString::fromStdString(Port));
    auto* Address = Win.findChild<QLineEdit*>("eQCAddress");
    Address->setText("127.0.0.1");
    QTest::keyClick(Address, Qt::Key_Return);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.Session->State() == ssConnecting; }));
    trigger("tbStopAction");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.Session->State() == ssIdle; }));
    EXPECT_EQ(State(0), qsDownloading) << "the queue runs on";

    trigger("tbStopAction");
    EXPECT_EQ(State(0), qsStopped);
    EXPECT_EQ(Win.QueueManager->QueueView()->Text(Win.QueueManager->QueueView()->Row(0), qcStatus),
              "Paused.");
    EXPECT_FALSE(enabled("tbStopAction"));
    EXPECT_TRUE(enabled("acQueueProcess"));
    trigger("acQueueProcess");
    EXPECT_NE(State(0), qsStopped);
    EXPECT_NE(State(1), qsStopped);
    EXPECT_TRUE(enabled("tbStopAction"));
    EXPECT_FALSE(enabled("acQueueProcess"));
    Win.QueueManager->Pause(-1);
}

TEST_F(MainQueueTest, StopEndsTheWalkOfAFolderToUploadAndNothingIsQueued)
{
    TfrmMain& Win = open();
    for (int F = 0; F < 50; ++F) {
        const QString Folder = QString::fromStdString(path("tree/d" + std::to_string(F)));
        ASSERT_TRUE(QDir().mkpath(Folder));
        for (int I = 0; I < 200; ++I) {
            QFile File(Folder + QStringLiteral("/f%1").arg(I));
            ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        }
    }
    EXPECT_FALSE(kxtest::Enabled(Win, "acStop"));
    Win.LocalSelectionToWorkList({{path("tree"), 0, -1.0}}, wkQueueOnly);
    EXPECT_FALSE(Win.UploadIdle());
    ASSERT_TRUE(kxtest::Enabled(Win, "acStop")) << "Stop ends the walk";
    kxtest::Trigger(Win, "acStop");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Win.UploadIdle(); }));
    QTest::qWait(100);
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 0);
    EXPECT_FALSE(kxtest::Enabled(Win, "acStop"));
}

// ------------------------------------------------------------- the local list

TEST_F(MainQueueTest, LocalDeleteTakesFilesAndFoldersNeverThroughALink)
{
    TfrmMain& Win = open();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("list/folder/sub"))));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("outside"))));
    kxtest::WriteFileBytes(path("outside/precious.txt"), "keep");
    kxtest::WriteFileBytes(path("list/folder/sub/x.txt"), "x");
    kxtest::WriteFileBytes(path("list/file.txt"), "f");
    kxtest::WriteFileBytes(path("list/other.txt"), "o");
    ASSERT_EQ(::symlink(path("outside").c_str(), path("list/link").c_str()), 0);
    showLocal(path("list"));
    TFileListView& List = localList();
    ASSERT_TRUE(List.IsParentRow(0));

    List.SetSelected(0, true);
    EXPECT_FALSE(enabled("acLocalDelete")) << ".. alone";
    EXPECT_FALSE(enabled("acLocalRename")) << ".. alone";
    for (const QString& Name : {QString("file.txt"), QString("folder"), QString("link")})
        List.SetSelected(localRow(Name), true);
    ASSERT_TRUE(enabled("acLocalDelete"));
    Env.Prompt->AnswerMessageBox(IDNO);
    trigger("acLocalDelete");
    EXPECT_EQ(Env.Prompt->Calls().back().Text,
              "Do you really want to delete selected LOCAL files or directories?");
    EXPECT_TRUE(FileExists(path("list/file.txt")));
    Env.Prompt->AnswerMessageBox(IDYES);
    // The delete runs beside the window, which shows the folder again after.
    rescanned([&] { trigger("acLocalDelete"); });
    EXPECT_FALSE(FileExists(path("list/file.txt")));
    EXPECT_FALSE(DirectoryExists(path("list/folder")));
    EXPECT_FALSE(QFileInfo(QString::fromStdString(path("list/link"))).isSymLink());
    EXPECT_EQ(kxtest::ReadFileBytes(path("outside/precious.txt")), "keep");
    EXPECT_TRUE(FileExists(path("list/other.txt")));
    EXPECT_TRUE(List.IsParentRow(0));
    EXPECT_EQ(localRow("file.txt"), -1);
    EXPECT_NE(localRow("other.txt"), -1);
    // file.txt, x.txt, sub, folder and the link.
    EXPECT_THAT(Env.PaneTexts(),
                ::testing::Contains(::testing::HasSubstr("Local delete ended: 5 entries deleted.")));
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u) << "nothing told but the questions";
    (void)Win;
}

// An entry that cannot be deleted ends the delete there and is told once,
// at the end; the entries before it are gone, and the log says how many.
TEST_F(MainQueueTest, LocalDeleteTellsTheEntryItCouldNotDeleteOnceAtTheEnd)
{
    open();
    for (const char* Folder : {"list/done/sub", "list/locked", "list/other"})
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path(Folder))));
    for (const char* File :
         {"list/done/sub/a.txt", "list/done/b.txt", "list/locked/pinned.txt", "list/z.txt"})
        ASSERT_TRUE(kxtest::WriteFileBytes(path(File), "x"));
    kxtest::TUndeletable Pinned(path("list/locked/pinned.txt"));
    ASSERT_TRUE(Pinned.Holds()) << "no way to make a file undeletable here";
    showLocal(path("list"));
    ASSERT_TRUE(kxtest::SelectRows(localList(), {"done", "locked", "other", "z.txt"}));
    Env.Prompt->AnswerMessageBox(IDYES);
    Env.Prompt->AnswerMessageBox(IDOK);
    rescanned([&] { trigger("acLocalDelete"); });
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->Calls().size() == 2; }));
    QTest::qWait(100);
    ASSERT_EQ(Env.Prompt->Calls().size(), 2u);
    EXPECT_EQ(Env.Prompt->Calls()[1].Text, path("list/locked/pinned.txt") + " could not be deleted (" +
                                               kxtest::TUndeletable::Reason() + "); the delete ended there.");
    EXPECT_FALSE(DirectoryExists(path("list/done")));
    EXPECT_TRUE(FileExists(path("list/locked/pinned.txt")));
    EXPECT_TRUE(DirectoryExists(path("list/other")));
    EXPECT_TRUE(FileExists(path("list/z.txt")));
    EXPECT_EQ(localRow("done"), -1);
    EXPECT_NE(localRow("locked"), -1);
    EXPECT_THAT(Env.PaneTexts(),
                ::testing::Contains(::testing::HasSubstr("Local delete ended: 4 entries deleted.")));
}

TEST_F(MainQueueTest, LocalRenameNeverReplacesAndNewFolderIsMade)
{
    open();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("list"))));
    kxtest::WriteFileBytes(path("list/a.txt"), "a");
    kxtest::WriteFileBytes(path("list/b.txt"), "b");
    showLocal(path("list"));
    TFileListView& List = localList();
    ASSERT_TRUE(kxtest::SelectRows(List, {"a.txt"}));
    Env.Prompt->AnswerInput(true, "b.txt");
    Env.Prompt->AnswerMessageBox(IDOK);
    rescanned([&] { trigger("acLocalRename"); });
    EXPECT_EQ(Env.Prompt->Calls()[0].Caption, "Rename File or Directory");
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Rename \"a.txt\" to");
    EXPECT_EQ(Env.Prompt->Calls()[0].Value, "a.txt");
    EXPECT_THAT(Env.Prompt->Calls()[1].Text, ::testing::HasSubstr("that name is taken"));
    EXPECT_EQ(kxtest::ReadFileBytes(path("list/a.txt")), "a");
    EXPECT_EQ(kxtest::ReadFileBytes(path("list/b.txt")), "b");

    ASSERT_TRUE(kxtest::SelectRows(List, {"a.txt"}));
    Env.Prompt->AnswerInput(true, "../escaped.txt");
    Env.Prompt->AnswerMessageBox(IDOK);
    trigger("acLocalRename");
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "\"../escaped.txt\" is not a valid name.");
    EXPECT_TRUE(FileExists(path("list/a.txt")));

    Env.Prompt->AnswerInput(true, "c.txt");
    rescanned([&] { trigger("acLocalRename"); });
    EXPECT_EQ(kxtest::ReadFileBytes(path("list/c.txt")), "a");
    EXPECT_NE(localRow("c.txt"), -1);

    Env.Prompt->AnswerInput(true, "made");
    rescanned([&] { trigger("acLocalCreateDir"); });
    EXPECT_EQ(Env.Prompt->Calls().back().Caption, "Create New Directory");
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Directory name:");
    EXPECT_TRUE(DirectoryExists(path("list/made")));
    EXPECT_NE(localRow("made"), -1);
}

// ------------------------------------------------------------ big selections

double ThreadCpuSeconds()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return static_cast<double>(Now.tv_sec) + static_cast<double>(Now.tv_nsec) / 1e9;
}

// The enabling pass runs whenever the window is about to wait. With many
// queue rows selected and nothing changing it costs what it costs with none
// selected: the selection is counted again only after a change of it, of
// the rows or of an item's state.
TEST_F(MainQueueTest, AnIdleWindowDoesNotCountABigSelectionAgain)
{
    TfrmMain& Win = open();
    constexpr int Count = 30000;
    for (int i = 0; i < Count; ++i)
        queueDownload(Format("f%05d", i));
    const auto Passes = [&Win] {
        const double Start = ThreadCpuSeconds();
        for (int i = 0; i < 200; ++i)
            Win.ActionList1->UpdateActions();
        return ThreadCpuSeconds() - Start;
    };
    Win.ActionList1->UpdateActions();
    const double Unselected = Passes();
    Win.QueueManager->QueueView()->FlushChanges(); // every row in sight
    queueList().selectAll();
    EXPECT_TRUE(enabled("acQueueResume"));
    const double Selected = Passes();
    EXPECT_LT(Selected, 3 * Unselected + 0.05) << Unselected << " s without a selection";

    TItemInfo* Item = Win.QueueManager->Queue()[Count / 2];
    Item->State = qsDownloading;
    Win.QueueManager->QueueView()->RowChanged(Item->ListItem);
    EXPECT_FALSE(enabled("acQueueResume"));
    Item->State = qsNew;
    Win.QueueManager->QueueView()->RowChanged(Item->ListItem);
    EXPECT_TRUE(enabled("acQueueResume"));
    trigger("acQueueRemove");
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 0);
    EXPECT_FALSE(enabled("acQueueResume"));
}

// The local commands follow the selection through every kind of change: a
// click, rows taken away, a new listing (which selects its ".." row).
TEST_F(MainQueueTest, LocalCommandsFollowTheSelectionThroughEveryChange)
{
    open();
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(path("list/sub"))));
    for (const char* Name : {"a.txt", "b.txt"})
        kxtest::WriteFileBytes(path("list/sub/") + Name, Name);
    showLocal(path("list/sub"));
    TFileListView& List = localList();
    struct TStep
    {
        const char* Name;
        std::function<void()> Change;
        bool Rename; // exactly one plain row
        bool Delete; // plain rows
    };
    const TStep Steps[] = {
        {"the parent row alone", [&] { kxtest::SelectRows(List, {".."}); }, false, false},
        {"one file", [&] { kxtest::SelectRows(List, {"a.txt"}); }, true, true},
        {"the parent row and a file",
         [&] {
             kxtest::SelectRows(List, {"..", "b.txt"});
         },
         false, true},
        {"two files",
         [&] {
             kxtest::SelectRows(List, {"a.txt", "b.txt"});
         },
         false, true},
        {"a new listing", [&] { showLocal(path("list")); }, false, false},
        {"a folder", [&] { kxtest::SelectRows(List, {"sub"}); }, true, true},
        {"the selected row taken away", [&] { List.RemoveSelectedRows(); }, false, false},
    };
    for (const TStep& Step : Steps) {
        SCOPED_TRACE(Step.Name);
        Step.Change();
        EXPECT_EQ(enabled("acLocalRename"), Step.Rename);
        EXPECT_EQ(enabled("acLocalDelete"), Step.Delete);
    }
}

// ------------------------------------------------------- the quick connect bar

TEST_F(MainQueueTest, QuickConnectBarWantsAHostAndFillsInTheRest)
{
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.UserEmail = "me@example.org";
        O.PassiveMode = 1;
        O.ListExtraCmd = "-a";
        O.FtpProxyType = 0;
        O.FtpProxyHost = "fw.example";
        O.FtpProxyPort = 2121;
        O.NumRetry = 1;
    });
    TfrmMain& Win = open();
    auto* Address = Win.findChild<QLineEdit*>("eQCAddress");
    auto* Button = Win.findChild<QPushButton*>("bQCConnect");
    ASSERT_TRUE(Button->isEnabled());
    Env.Prompt->AnswerMessageBox(IDOK);
    QTest::mouseClick(Button, Qt::LeftButton);
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Please enter a host!");
    EXPECT_EQ(Win.Session->State(), ssIdle);

    // A stored site connected before leaves nothing of its own behind.
    const int32_t LeftOver = kxtest::AddStoreRecord("left over", 0, "127.0.0.1", 2)->Site.Id;
    Win.ConnectToSite(LeftOver, "");
    QApplication::processEvents();
    EXPECT_EQ(Win.Session->Login().SiteTag.Id, LeftOver);
    Win.Session->Disconnect();
    Address->setText("127.0.0.1");
    QTest::keyClick(Address, Qt::Key_Return);
    EXPECT_EQ(Win.findChild<QLineEdit*>("eQCUser")->text(), "anonymous");
    EXPECT_EQ(Win.findChild<QLineEdit*>("eQCPass")->text(), "me@example.org");
    EXPECT_EQ(Win.findChild<QLineEdit*>("eQCPort")->text(), "21");
    QApplication::processEvents(); // the session takes the login
    const TSessionLogin& S = Win.Session->Login();
    EXPECT_EQ(S.Host, "127.0.0.1");
    EXPECT_EQ(S.User, "anonymous");
    EXPECT_EQ(S.Password, "me@example.org");
    EXPECT_EQ(S.Port, "21");
    EXPECT_EQ(S.StartDir, "/");
    EXPECT_TRUE(S.Passive);
    EXPECT_EQ(S.ListParams, "-a");
    EXPECT_EQ(S.SiteTag.Id, 0);
    EXPECT_EQ(S.SiteTag.Name, "");
    EXPECT_EQ(S.ProxyHost, "fw.example");
    EXPECT_EQ(S.ProxyPort, "2121");
    // Whatever the connect did meanwhile, the test leaves it.
    Win.Session->Disconnect();
}

} // namespace

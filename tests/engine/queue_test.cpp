// The queue manager without a server: its rows and columns, the duplicate
// test, transfer types, per-site limits, and what each worker result does to
// an item, its rows, its move sources and the events.
#include "queue_harness.h"

#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "support/FreePort.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QSize>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <thread>

using kxtest::Match;
using kxtest::QueueRecorder;

namespace {

TFtpInfo Transfer(bool Upload, const std::string& Remote, const std::string& Local)
{
    return kxtest::MakeTransfer(Upload, Remote, Local);
}

class QueueTest : public ::testing::Test
{
protected:
    TItemInfo* Add(const TFtpInfo& Info, const TSiteTag& Site = {})
    {
        if (Info.IsUpload)
            M.QueueUpload(Site, Info);
        else
            M.QueueDownload(Site, Info);
        return M.Queue()[M.Queue().Count() - 1];
    }
    std::string Cell(int Row, int Column) const
    {
        return M.QueueView()->Text(M.QueueView()->Row(Row), Column);
    }

    TThreadManager M;
    QueueRecorder Events{M};
    kxtest::QueueRecord& Rec = Events.record();
};

TEST_F(QueueTest, QueueRowsShowTheTransfer)
{
    TFtpInfo Up = Transfer(true, "/up/a.bin", "/home/joe/a.bin");
    Up.Size = 1234567;
    TFtpInfo Down = Transfer(false, "/down/b.bin", "/home/joe/b.bin");
    Down.Size = 5;
    Down.RemoteSize = 2048;
    TFtpInfo UpMove = Transfer(true, "/up/c", "/home/joe/c");
    UpMove.Move = true;
    TFtpInfo DownMove = Transfer(false, "/down/d", "/home/joe/d");
    DownMove.Move = true;
    for (const TFtpInfo& I : {Up, Down, UpMove, DownMove})
        Add(I);
    ASSERT_EQ(M.QueueView()->Count(), 4);
    EXPECT_EQ(Cell(0, qcLocal), "/home/joe/a.bin");
    EXPECT_EQ(Cell(0, qcSize), "1,234,567");
    EXPECT_EQ(Cell(1, qcSize), "2,048");
    EXPECT_EQ(Cell(0, qcRemote), "/up/a.bin");
    EXPECT_EQ(Cell(0, qcHost), "joe@ftp.example.com:21");
    for (int Column : {qcProgress, qcRate, qcStatus})
        EXPECT_EQ(Cell(0, Column), " ");
    EXPECT_EQ(Cell(0, qcDirection), "---->");
    EXPECT_EQ(Cell(1, qcDirection), "<----");
    EXPECT_EQ(Cell(2, qcDirection), "---->>");
    EXPECT_EQ(Cell(3, qcDirection), "<<----");
    EXPECT_EQ(M.Queue()[2]->Flags, (TTransferFlags{tfUpload, tfMove}));
    EXPECT_EQ(M.Queue()[3]->Flags.Bits(), 10);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(M.Queue()[i]->ItemId, i);
        EXPECT_EQ(M.ItemOfRow(i), M.Queue()[i]);
        EXPECT_EQ(M.Queue()[i]->ListItem, M.QueueView()->Row(i));
        EXPECT_EQ(M.QueueView()->Row(i)->Gauge->Position, 0);
    }
    EXPECT_EQ(M.ItemOfRow(4), nullptr);
}

TEST_F(QueueTest, ViewsHaveTheirColumns)
{
    const TListModel& Q = *M.QueueView();
    ASSERT_EQ(Q.columnCount(), 8);
    const char* Captions[] = {"Local Filename",  "Size", "Direction", "Progress", "KB/s",
                              "Remote Filename", "Host", "Status"};
    const int Widths[] = {200, 80, 60, 80, 50, 200, 100, 100};
    const int MinWidths[] = {80, 20, 20, 40, 20, 80, 40, 40};
    for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(Q.headerData(c, Qt::Horizontal).toString().toStdString(), Captions[c]);
        EXPECT_EQ(Q.headerData(c, Qt::Horizontal, Qt::SizeHintRole).toSize().width(), Widths[c]);
        EXPECT_EQ(Q.headerData(c, Qt::Horizontal, TListModel::MinWidthRole).toInt(), MinWidths[c]);
        EXPECT_EQ(Q.headerData(c, Qt::Horizontal, TListModel::MaxWidthRole).toInt(), 0);
    }
    const auto Align = [&](int c) { return Q.headerData(c, Qt::Horizontal, Qt::TextAlignmentRole).toInt(); };
    EXPECT_TRUE(Align(qcSize) & Qt::AlignRight);
    EXPECT_TRUE(Align(qcDirection) & Qt::AlignHCenter);
    EXPECT_TRUE(Align(qcLocal) & Qt::AlignLeft);
    for (const TListModel* Done : {M.UploadedView(), M.DownloadedView()}) {
        ASSERT_EQ(Done->columnCount(), 5);
        EXPECT_EQ(Done->headerData(dcRemote, Qt::Horizontal).toString(), "Remote Filename");
        EXPECT_EQ(Done->headerData(dcStatus, Qt::Horizontal).toString(), "Status");
    }
}

// The changes of one moment reach the views together, a little later:
// changed cells in one notice, deleted rows a run of neighbouring rows at a
// time, added rows in one notice; meanwhile the manager already has the rows
// as they are, and a view's index of a deleted row leads to no row. A row
// added and deleted in the same moment never reaches the views.
TEST(QueueModel, ChangesReachTheViewsTogether)
{
    TListColumn Name, Size;
    Name.Caption = "Name";
    Size.Caption = "Size";
    TListModel Model({Name, Size});
    std::vector<TListItem*> Rows;
    for (int i = 0; i < 10; ++i)
        Rows.push_back(Model.Add(nullptr, "r" + std::to_string(i), {}, false));
    EXPECT_EQ(Model.Count(), 10);
    EXPECT_EQ(Model.rowCount(), 0);
    Model.FlushChanges();
    EXPECT_EQ(Model.rowCount(), 10);

    std::vector<std::string> Told;
    const auto Range = [](const char* What, int First, int Last) {
        return std::string(What) + " " + std::to_string(First) + "-" + std::to_string(Last);
    };
    QObject::connect(&Model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& From, const QModelIndex& To, const QList<int>& Roles) {
                         Told.push_back(Range("changed", From.row(), To.row()) +
                                        (Roles == QList<int>{Qt::DisplayRole} ? " text" : " other"));
                     });
    QObject::connect(&Model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int First, int Last) {
        Told.push_back(Range("removed", First, Last));
    });
    QObject::connect(&Model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int First, int Last) {
        Told.push_back(Range("added", First, Last));
    });
    for (int i : {2, 3, 4, 7})
        Model.Delete(Rows[static_cast<size_t>(i)]);
    Model.SetText(Rows[1], 1, "one");
    Model.SetText(Rows[8], 1, "eight");
    Model.Add(nullptr, "r10", {}, false);
    Model.Delete(Model.Add(nullptr, "gone", {}, false));

    EXPECT_EQ(Model.Count(), 7);
    EXPECT_EQ(Model.Text(Model.Row(2), 0), "r5");
    EXPECT_EQ(Model.Text(Model.Row(6), 0), "r10");
    EXPECT_EQ(Model.rowCount(), 10);
    EXPECT_TRUE(Told.empty());
    EXPECT_EQ(Model.RowOfIndex(Model.index(3, 0)), -1);
    EXPECT_EQ(Model.RowOfIndex(Model.index(5, 0)), 2);

    ASSERT_TRUE(WaitUntil([&] { return Model.rowCount() == 7; }, 5000));
    EXPECT_EQ(Told,
              (std::vector<std::string>{"changed 1-8 text", "removed 7-7", "removed 2-4", "added 6-6"}));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Model.RowOfIndex(Model.index(i, 0)), i);
    EXPECT_EQ(Model.data(Model.index(2, 0)).toString(), "r5");
    EXPECT_EQ(Model.data(Model.index(1, 1)).toString(), "one");
    EXPECT_EQ(Model.data(Model.index(4, 1)).toString(), "eight");
    EXPECT_EQ(Model.data(Model.index(6, 0)).toString(), "r10");
}

// Host names ignore case; remote and local paths do not (UNIX servers and
// this file system are case-sensitive).
TEST_F(QueueTest, DuplicatesAreIgnored)
{
    const TFtpInfo Base = Transfer(false, "/pub/File.txt", "/tmp/File.txt");
    Add(Base);
    TFtpInfo SameHost = Base;
    SameHost.Host = "FTP.Example.COM";
    Add(SameHost);
    EXPECT_EQ(M.Queue().Count(), 1);
    EXPECT_EQ(M.DuplicateIndex(SameHost), 0);

    struct
    {
        const char* What;
        void (*Change)(TFtpInfo&);
    } Different[] = {
        {"remote case", [](TFtpInfo& I) { I.RemoteFile = "/pub/file.txt"; }},
        {"local case", [](TFtpInfo& I) { I.LocalFile = "/tmp/file.txt"; }},
        {"port", [](TFtpInfo& I) { I.Port = "2121"; }},
        {"user", [](TFtpInfo& I) { I.User = "Joe"; }},
        {"password", [](TFtpInfo& I) { I.Password = "PW"; }},
        {"direction", [](TFtpInfo& I) { I.IsUpload = true; }},
    };
    for (const auto& D : Different) {
        TFtpInfo Other = Base;
        D.Change(Other);
        EXPECT_EQ(M.DuplicateIndex(Other), -1) << D.What;
    }
}

TEST_F(QueueTest, TransferTypeByExtension)
{
    M.ASCIIType = "txt;htm";
    struct
    {
        int32_t Type;
        const char* Name;
        bool Binary;
    } Cases[] = {
        {ttAuto, "/a/readme.TXT", false},  {ttAuto, "/a/page.htm", false}, {ttAuto, "/a/x.bin", true},
        {ttAuto, "/a/noext", true},        {ttAuto, "/a.txt/file", true},  {ttAscii, "/a/x.bin", false},
        {ttBinary, "/a/readme.txt", true},
    };
    for (const auto& C : Cases) {
        M.TransferType = C.Type;
        EXPECT_EQ(M.IsBinary(C.Name), C.Binary) << C.Name << " " << C.Type;
    }
}

TEST_F(QueueTest, PerSiteLimitsComeFromTheFirstSiteOfTheName)
{
    int32_t R = 0, D = 0, T = 0;
    M.Retries = 7;
    M.RetryDelay = 8;
    M.Timeout = 9;
    M.GetLimits("Any", R, D, T);
    EXPECT_EQ(std::tie(R, D, T), std::make_tuple(7, 8, 9)) << "no store";

    SiteManager = new TSiteManager;
    const auto AddSite = [](const char* Name, int32_t Own, int32_t Retry) {
        auto S = std::make_unique<TFtpSiteInfo>();
        S->Site.Name = Name;
        S->UseOwnTransfer = Own;
        S->TransRetry = Retry;
        S->TransDelay = 11;
        S->TransTimeout = 12;
        SiteManager->Add(std::move(S));
    };
    AddSite("Own", 1, 0);
    AddSite("own", 1, 3);
    AddSite("Plain", 0, 5);
    M.GetLimits("OWN", R, D, T);
    EXPECT_EQ(std::tie(R, D, T), std::make_tuple(0, 11, 12));
    M.GetLimits("Plain", R, D, T);
    EXPECT_EQ(std::tie(R, D, T),
              std::make_tuple(Options.TransRetry, Options.TransDelay, Options.TransTimeout));
    M.GetLimits("Elsewhere", R, D, T);
    EXPECT_EQ(std::tie(R, D, T), std::make_tuple(7, 8, 9));
    TItemInfo* Item = Add(Transfer(false, "/x", "/tmp/x"), {0, false, 0, "own", ""});
    EXPECT_EQ(Item->Retries, 0);
    EXPECT_EQ(Item->RetryCountdown, 11);
    EXPECT_EQ(Item->Timeout, 12);
    delete SiteManager;
    SiteManager = nullptr;
}

TEST_F(QueueTest, TheQueueReportsItsCount)
{
    std::vector<int> Counts;
    Add(Transfer(false, "/a", "/tmp/a"));
    M.SetOnQueueChange([&](TObject*, int Count) { Counts.push_back(Count); });
    Add(Transfer(false, "/b", "/tmp/b"));
    Add(Transfer(false, "/c", "/tmp/c"));
    M.Remove(0);
    M.Clear(); // all at once: one count
    EXPECT_EQ(Counts, (std::vector<int>{1, 2, 3, 2, 0}));
    EXPECT_EQ(M.QueueView()->Count(), 0);
}

// A finished upload that moves leaves its row for the uploaded view and
// deletes its local source; a skipped one keeps it.
TEST_F(QueueTest, AnUploadMoveDeletesItsSourceOnlyWhenDone)
{
    ASSERT_TRUE(kxtest::WriteFileBytes("moved.bin", "data"));
    ASSERT_TRUE(kxtest::WriteFileBytes("kept.bin", "data"));
    TFtpInfo Done = Transfer(true, "/r/moved.bin", "moved.bin");
    Done.Move = true;
    Done.Size = 4;
    TFtpInfo Skipped = Transfer(true, "/r/kept.bin", "kept.bin");
    Skipped.Move = true;
    TItemInfo* A = Add(Done);
    TItemInfo* B = Add(Skipped);
    EXPECT_EQ(M.MoveRoots(MoveKindLocal).size(), 2u);

    M.ItemFinished(B, trSkipped);
    EXPECT_TRUE(FileExists("kept.bin"));
    EXPECT_TRUE(Rec.hasMessage("Upload skipped on ftp.example.com (/r/kept.bin)"));
    EXPECT_TRUE(Rec.MoveDone.empty());

    M.ItemFinished(A, trUploaded);
    EXPECT_FALSE(FileExists("moved.bin"));
    EXPECT_EQ(Rec.MoveDone, std::vector<uint8_t>{MoveKindLocal});
    EXPECT_TRUE(Rec.hasMessage("Upload complete on ftp.example.com (/r/moved.bin)"));
    EXPECT_EQ(Rec.UploadDone, std::vector<std::string>{"moved.bin"});
    ASSERT_EQ(Rec.Finished.size(), 1u);
    EXPECT_EQ(Rec.Finished[0].Flags, (TTransferFlags{tfUpload, tfMove}));
    EXPECT_EQ(Rec.Finished[0].Text, "moved.bin");
    EXPECT_EQ(Rec.Finished[0].Result, trUploaded);
    EXPECT_EQ(M.Queue().Count(), 0);
    ASSERT_EQ(M.UploadedList().size(), 1u);
    EXPECT_EQ(M.UploadedList()[0]->State, qsUploaded);
    const TListModel& V = *M.UploadedView();
    ASSERT_EQ(V.Count(), 1);
    EXPECT_EQ(V.Text(V.Row(0), dcLocal), "moved.bin");
    EXPECT_EQ(V.Text(V.Row(0), dcSize), "4");
    EXPECT_EQ(V.Text(V.Row(0), dcHost), "ftp.example.com:21");
    EXPECT_EQ(V.Text(V.Row(0), dcStatus), "Done.");
}

// The worker that wrote a download gives it its date (see the worker's
// tests): the manager, on the GUI thread, leaves the file alone.
TEST_F(QueueTest, ACompleteDownloadIsReportedAndItsFileLeftToTheWorker)
{
    const TDateTime Date = EncodeDate(2020, 5, 17) + EncodeTime(8, 30, 0, 0);
    for (const char* Name : {"whole.bin", "part.bin"})
        ASSERT_TRUE(kxtest::WriteFileBytes(Name, "x"));
    TDateTime Before = 0;
    ASSERT_TRUE(FileAge("whole.bin", Before));
    TFtpInfo Whole = Transfer(false, "/r/whole.bin", "whole.bin");
    Whole.FileDate = Date;
    TFtpInfo Part = Transfer(false, "/r/part.bin", "part.bin");
    Part.FileDate = Date;
    TItemInfo* A = Add(Whole);
    TItemInfo* B = Add(Part);
    B->State = qsStopped;
    M.ItemFinished(A, trDownloaded);
    M.ItemFinished(B, trIncomplete);
    TDateTime Age = 0;
    ASSERT_TRUE(FileAge("whole.bin", Age));
    EXPECT_EQ(Age, Before);
    ASSERT_TRUE(FileAge("part.bin", Age));
    EXPECT_GT(std::fabs(Age - Date), 1.0);
    EXPECT_EQ(Cell(0, qcStatus), "Stopped.");
    EXPECT_EQ(Rec.DownloadDone, std::vector<std::string>{"whole.bin"});
    EXPECT_TRUE(Rec.hasMessage("Download complete on ftp.example.com (/r/whole.bin)"));
}

// A download skipped because the local copy already was the whole file says
// so in the log and on its row among the done ones; nothing moved, so its
// date stays and no download is reported. A plain skip leaves no row.
TEST_F(QueueTest, AnAlreadyCompleteDownloadSaysSoAndKeepsItsDate)
{
    const TDateTime Date = EncodeDate(2020, 5, 17) + EncodeTime(8, 30, 0, 0);
    for (const char* Name : {"same.bin", "skip.bin"})
        ASSERT_TRUE(kxtest::WriteFileBytes(Name, "x"));
    TDateTime Before = 0;
    ASSERT_TRUE(FileAge("same.bin", Before));
    TFtpInfo Same = Transfer(false, "/r/same.bin", "same.bin");
    Same.FileDate = Date;
    TFtpInfo Skip = Transfer(false, "/r/skip.bin", "skip.bin");
    TItemInfo* A = Add(Same);
    TItemInfo* B = Add(Skip);
    M.ItemFinished(A, trSkipped, true);
    M.ItemFinished(B, trSkipped);

    TDateTime After = 0;
    ASSERT_TRUE(FileAge("same.bin", After));
    EXPECT_EQ(After, Before);
    EXPECT_EQ(M.Queue().Count(), 0);
    const TListModel& V = *M.DownloadedView();
    ASSERT_EQ(V.Count(), 1);
    EXPECT_EQ(V.Text(V.Row(0), dcLocal), "same.bin");
    EXPECT_EQ(V.Text(V.Row(0), dcStatus), "Already complete, skipped.");
    EXPECT_TRUE(Rec.hasMessage("Download already complete, skipped (same.bin)"));
    EXPECT_TRUE(Rec.hasMessage("Download skipped (skip.bin)"));
    EXPECT_FALSE(Rec.hasMessage("Download complete on ftp.example.com (/r/same.bin)"));
    EXPECT_TRUE(Rec.DownloadDone.empty());
    EXPECT_TRUE(Rec.Finished.empty());
}

// An item with Retries N is started at most N times; 0 retries without end;
// a failure that another attempt cannot mend (Final) is not retried; an item
// the user paused is not retried either, and its worker's failing end is no
// error: the item stays stopped and says so.
TEST_F(QueueTest, TheRetryRule)
{
    struct
    {
        int32_t Retries, Attempts;
        TItemState Before, After;
        const char* Status;
        bool Final = false;
    } Cases[] = {
        {0, 50, qsDownloading, qsRetryWait, "Error: 550 No such file"},
        {2, 1, qsDownloading, qsRetryWait, "Error: 550 No such file"},
        {2, 2, qsDownloading, qsError, "Error: 550 No such file"},
        {1, 1, qsDownloading, qsError, "Error: 550 No such file"},
        {3, 1, qsStopped, qsStopped, "Stopped."},
        {0, 1, qsDownloading, qsError, "Error: 550 No such file", true},
        {3, 1, qsUploading, qsError, "Error: 550 No such file", true},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Status + std::to_string(C.Retries) + "/" + std::to_string(C.Attempts));
        TItemInfo* Item = Add(Transfer(false, "/r/" + std::to_string(M.NextItemId), "/tmp/x"));
        Item->Retries = C.Retries;
        Item->Attempts = C.Attempts;
        Item->State = C.Before;
        Item->LastError = "550 No such file";
        M.ItemFinished(Item, trFailed, false, C.Final);
        EXPECT_EQ(Item->State, C.After);
        EXPECT_EQ(Cell(M.Queue().IndexOf(Item), qcStatus), C.Status);
        M.Remove(M.Queue().IndexOf(Item));
    }
    EXPECT_EQ(Rec.Updates.size(), 6u);
    EXPECT_FALSE(Rec.hasError("Download failed on ftp.example.com (/r/4)"));
    EXPECT_TRUE(Rec.hasMessage("Download paused on ftp.example.com (/r/4)"));
}

// The owner saves the queue file when the queue tells it changed: items
// added and removed and every change of state, but not the retry countdown
// ticking, a save, or a load (the queue then is what the file holds).
TEST_F(QueueTest, ChangesTheQueueFileKeepsAreTold)
{
    int Told = 0;
    M.OnStoreChange = [&](TObject*) { ++Told; };
    M.Retries = 0; // without limit: the failed item waits for its retry
    M.RetryDelay = 100;
    TFtpInfo Info = Transfer(false, "/r/a", "/tmp/a");
    Info.Host = "127.0.0.1";
    Info.Port = std::to_string(kxtest::FreePort()); // nobody listens: the connect is refused
    M.DownloadFile({}, Info);
    EXPECT_GT(Told, 0) << "added";
    ASSERT_TRUE(WaitUntil([&] { return M.RetryList().size() == 1; }, 30000));
    EXPECT_GT(Told, 1) << "started, failed";

    Told = 0;
    const std::string Before = Cell(0, qcStatus);
    ASSERT_TRUE(WaitUntil([&] { return Cell(0, qcStatus) != Before; }, 10000)) << "the countdown ticks";
    M.SaveQueue("told.qfl");
    EXPECT_EQ(Told, 0);

    M.Remove(0);
    EXPECT_GT(Told, 0) << "removed";

    Told = 0;
    ASSERT_TRUE(WaitUntil([&] { return M.LiveWorkers() == 0; }, 30000));
    EXPECT_EQ(M.LoadQueue("told.qfl"), QueueLoaded);
    EXPECT_EQ(M.Queue().Count(), 1);
    EXPECT_EQ(Told, 0) << "loaded";
}

TEST_F(QueueTest, FailureTextsByKind)
{
    TFtpInfo Walk = Transfer(false, "/r/dir/", "/tmp");
    Walk.IsFolder = true;
    for (const TFtpInfo& I : {Transfer(true, "/r/u", "/tmp/u"), Transfer(false, "/r/d", "/tmp/d"), Walk}) {
        TItemInfo* Item = Add(I);
        Item->Retries = 1;
        Item->Attempts = 1;
        M.ItemFinished(Item, trFailed);
    }
    EXPECT_EQ(Rec.Errors, (std::vector<std::string>{"Upload failed on ftp.example.com (/r/u)",
                                                    "Download failed on ftp.example.com (/r/d)",
                                                    "Failed to explore /r/dir/ on ftp.example.com"}));
}

TEST_F(QueueTest, RemoveAndClearWithoutWorkers)
{
    for (const char* Name : {"a", "b", "c"})
        Add(Transfer(false, std::string("/r/") + Name, std::string("/tmp/") + Name));
    M.Remove(1);
    ASSERT_EQ(M.Queue().Count(), 2);
    EXPECT_EQ(M.Queue()[1]->Info.RemoteFile, "/r/c");
    EXPECT_EQ(Cell(1, qcRemote), "/r/c");
    M.Remove(7); // no such row: nothing
    EXPECT_EQ(M.Queue().Count(), 2);
    M.Clear();
    EXPECT_EQ(M.Queue().Count(), 0);
    EXPECT_EQ(M.QueueView()->Count(), 0);
    EXPECT_TRUE(Rec.Errors.empty());
}

// Clearing a big queue is one change of the view and of the count, not one
// per row (each of which the window and the views would handle), and the
// queue can be filled again at once. A waiting item is still aborted with
// its own report, which is no error: the user asked for it.
TEST_F(QueueTest, ClearingABigQueueIsOneChange)
{
    constexpr int Count = 20000;
    for (int i = 0; i < Count; ++i)
        Add(Transfer(false, Format("/r/f%05d", i), Format("/tmp/f%05d", i)));
    // One item runs (its worker is aborted by the clear), one waits for its slot.
    M.MaxThread = 1;
    M.Process(4);
    M.Process(5);
    ASSERT_EQ(M.Queue()[5]->State, qsWaiting);
    int Changes = 0;
    M.SetOnQueueChange([&](TObject*, int) { ++Changes; });
    Changes = 0;
    int Removals = 0;
    int Resets = 0;
    QObject::connect(M.QueueView(), &QAbstractItemModel::rowsRemoved, [&] { ++Removals; });
    QObject::connect(M.QueueView(), &QAbstractItemModel::modelReset, [&] { ++Resets; });
    M.Clear();

    EXPECT_EQ(M.Queue().Count(), 0);
    EXPECT_EQ(M.QueueView()->Count(), 0);
    EXPECT_LE(Changes, 3) << "one for each item aborted, one for the rest";
    EXPECT_LE(Removals + Resets, 3);
    EXPECT_TRUE(Rec.Errors.empty()) << ::testing::PrintToString(Rec.Errors);
    EXPECT_EQ(std::count(Rec.Messages.begin(), Rec.Messages.end(),
                         "Download aborted on ftp.example.com (/r/f00005)"),
              1)
        << ::testing::PrintToString(Rec.Messages);
    Add(Transfer(false, "/r/f00007", "/tmp/f00007"));
    EXPECT_EQ(M.Queue().Count(), 1) << "a cleared item still counted as a duplicate";
    Events.settle(100);
    EXPECT_EQ(M.Queue().Count(), 1);
}

// A server that tells no size (LIST and SIZE refused) leaves the size the
// item was made with.
TEST_F(QueueTest, ASizeTheServerWillNotTellKeepsTheKnownOne)
{
    kxtest::ScriptedFtpServer Srv;
    Srv.greet("220 Ready\r\n");
    Srv.expect("USER joe").reply("331 Password required\r\n");
    Srv.expect("PASS pw").reply("230 Logged in\r\n");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST /d/f.bin").reply("550 No such file\r\n").closeData();
    Srv.expect("SIZE /d/f.bin").reply("550 Could not get file size\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendPattern(1234).closeData().reply("226 Done\r\n");
    Srv.expect("QUIT").reply("221 Bye\r\n");
    Srv.start();
    TFtpInfo I = Transfer(false, "/d/f.bin", "f.bin");
    I.Host = Srv.host();
    I.Port = std::to_string(Srv.port());
    I.Passive = true;
    I.RemoteSize = 1234;
    M.DownloadFile({}, I);
    ASSERT_TRUE(Events.waitDone());
    EXPECT_TRUE(Srv.waitDone(20000));
    EXPECT_THAT(Srv.failures(), ::testing::IsEmpty());
    ASSERT_EQ(M.DownloadedList().size(), 1u);
    EXPECT_EQ(M.DownloadedList()[0]->Info.RemoteSize, 1234);
    EXPECT_EQ(M.DownloadedView()->Text(M.DownloadedView()->Row(0), dcSize), "1,234");
    EXPECT_TRUE(kxtest::ReadFileBytes("f.bin") == kxtest::PatternBytes(1234));
}

// ---------------------------------------------------------------------------
// The manager with its workers, against the scripted server: a worker going
// on with the next item of its site, folder walks, and the operations on a
// walk. Items know their remote date, so a worker asks only SIZE.

std::string FileLine(const std::string& Name, int64_t Size)
{
    return "-rw-r--r--   1 owner group " + std::to_string(Size) + " Jan 01  2020 " + Name + "\r\n";
}

std::string DirLine(const std::string& Name)
{
    return "drwxr-xr-x   2 owner group 4096 Jan 01  2020 " + Name + "\r\n";
}

class QueueScriptedTest : public QueueTest
{
protected:
    // Waits up to 5 s for the server to see Command, without running an
    // event loop, as a handler that takes its time holds the GUI thread.
    bool serverSawWithoutEvents(const std::string& Command) { return Srv.waitForCommand(Command, 5000); }
    void SetUp() override
    {
        M.MaxThread = 1;
        M.RetryDelay = 1;
        M.Timeout = 20;
    }
    void TearDown() override
    {
        if (Started) {
            EXPECT_TRUE(Srv.waitDone(30000)) << "the script did not run to its end";
            EXPECT_THAT(Srv.failures(), ::testing::IsEmpty());
        }
    }

    void greetAndLogin(const std::string& User)
    {
        Srv.greet("220 Scripted server ready\r\n");
        Srv.expect("USER " + User).reply("331 Password required\r\n");
        Srv.expect("PASS pw").reply("230 Logged in\r\n");
    }
    // One 100-byte file, sent on the connection as it is.
    void scriptFile(const std::string& Path)
    {
        Srv.expect("SIZE " + Path).reply("213 100\r\n");
        scriptListedFile(Path);
    }
    // The same for a file whose size and date a listing gave (a folder walk
    // found it): nothing is asked before its RETR.
    void scriptListedFile(const std::string& Path)
    {
        Srv.expect("PASV").replyPasv();
        Srv.expect("RETR " + Path)
            .reply("150 Opening\r\n")
            .sendPattern(100)
            .closeData()
            .reply("226 Done\r\n");
    }
    void scriptQuit() { Srv.expect("QUIT").reply("221 Bye\r\n"); }
    void start()
    {
        Srv.start();
        Started = true;
    }

    // A download of Path from the scripted server, its date known.
    TFtpInfo download(const std::string& Path, const std::string& User = "joe")
    {
        TFtpInfo I = Transfer(false, Path, Path.substr(Path.rfind('/') + 1));
        I.Host = Srv.host();
        I.Port = std::to_string(Srv.port());
        I.User = User;
        I.Passive = true;
        I.FileDate = 40000.5;
        return I;
    }
    // Downloads of Paths from Server queued in Q; true once the server got
    // RETR of the first (the event loop runs meanwhile).
    bool queueFrom(TThreadManager& Q, QueueRecorder& Watch, const kxtest::ScriptedFtpServer& Server,
                   const std::vector<std::string>& Paths)
    {
        for (const std::string& Path : Paths) {
            TFtpInfo I = download(Path);
            I.Port = std::to_string(Server.port());
            Q.DownloadFile({}, I);
        }
        QTimer Tick; // wakes the wait below, which no event of the queue does mid-transfer
        Tick.start(5);
        return Watch.waitFor([&] { return Server.saw("RETR " + Paths.front()); });
    }
    TFtpInfo walk(const std::string& Folder, const std::string& Target = "walked")
    {
        TFtpInfo I = download(Folder);
        I.LocalFile = Target;
        I.RemoteDir = "/";
        I.IsFolder = true;
        return I;
    }
    void scriptWalkStart(const std::string& User = "joe")
    {
        greetAndLogin(User);
        Srv.expect("PWD").reply("257 \"/\" is the current directory\r\n");
        Srv.expect("TYPE A").reply("200 Type set to A\r\n");
    }
    void scriptListing(const std::string& Folder, const std::string& Lines)
    {
        Srv.expect("CWD " + Folder).reply("250 OK\r\n");
        Srv.expect("PASV").replyPasv();
        Srv.expect("LIST").reply("150 Listing\r\n").sendData(Lines).closeData().reply("226 Done\r\n");
    }
    // A walk of "/top" whose Count files (named by NameFormat) already lie in
    // Local + "/top", then the second connection that fetches them, up to TYPE I.
    void scriptWalkOfExistingFiles(const std::string& Local, int Count, const char* NameFormat)
    {
        std::string Lines;
        ASSERT_TRUE(ForceDirectories(Local + "/top"));
        for (int i = 0; i < Count; ++i) {
            Lines += FileLine(Format(NameFormat, i), 5);
            ASSERT_TRUE(kxtest::WriteFileBytes(Local + "/top/" + Format(NameFormat, i), "12345"));
        }
        scriptWalkStart();
        scriptListing("/top", Lines);
        scriptQuit();
        Srv.nextConnection();
        greetAndLogin("joe");
        Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    }

    kxtest::ScriptedFtpServer Srv;
    bool Started = false;
};

// Items of one site follow each other on one logged-in connection; another
// login, or a failure, takes a new one. Every item keeps its own run: its
// start, login report, statistics, result and summary, as on a worker of
// its own.
TEST_F(QueueScriptedTest, AWorkerGoesOnWithTheNextItemOfItsSite)
{
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/a");
    scriptFile("/d/b"); // the same site: no new login, the TYPE stands
    scriptQuit();
    Srv.nextConnection();
    greetAndLogin("bob");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/c");
    scriptQuit();
    Srv.nextConnection();
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("SIZE /d/d").reply("213 100\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/d").reply("550 Permission denied\r\n").closeData();
    Srv.expectClose(); // a failed run's connection is dropped, never used again
    Srv.nextConnection();
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/e");
    scriptQuit();
    start();
    for (const char* Name : {"a", "b"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    M.DownloadFile({}, download("/d/c", "bob"));
    for (const char* Name : {"d", "e"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    ASSERT_TRUE(Events.waitDone(1, 60000));
    Events.settle(300);

    EXPECT_EQ(Srv.connections(), 4);
    EXPECT_EQ(Rec.Done, std::vector<uint8_t>{QueueDoneDownloads});
    EXPECT_EQ(Rec.ItemStarts.size(), 5u);
    EXPECT_EQ(Rec.SiteStarts.size(), 5u);
    EXPECT_EQ(Rec.Stats.size(), 5u);
    EXPECT_EQ(Rec.Finished.size(), 4u);
    EXPECT_EQ(Rec.Completed.size(), 4u);
    EXPECT_EQ(Rec.Updates.size(), 1u);
    EXPECT_EQ(Rec.Errors, std::vector<std::string>{"Download failed on 127.0.0.1 (/d/d)"});
    EXPECT_EQ(Rec.PeakWorkers, 1);
    for (const char* Name : {"a", "b", "c", "e"})
        EXPECT_TRUE(kxtest::ReadFileBytes(Name) == kxtest::PatternBytes(100)) << Name;
    ASSERT_EQ(M.Queue().Count(), 1);
    EXPECT_EQ(M.Queue()[0]->State, qsError);
    EXPECT_EQ(Cell(0, qcStatus), "Error: 550 Permission denied");
    EXPECT_EQ(M.Running(), 0);
}

// A password the server refuses ends the item at its first attempt, however
// many are left: another would be refused the same way. No local file is
// left behind.
TEST_F(QueueScriptedTest, ARefusedPasswordFailsTheItemWithoutRetries)
{
    Srv.greet("220 Scripted server ready\r\n");
    Srv.expect("USER joe").reply("331 Password required\r\n");
    Srv.expect("PASS pw").reply("530 Login incorrect.\r\n");
    Srv.expectClose();
    start();
    M.Retries = 3;
    M.DownloadFile({}, download("/d/locked"));
    ASSERT_TRUE(Events.waitDone(1, 60000));
    Events.settle(1500); // longer than the retry delay
    ASSERT_EQ(M.Queue().Count(), 1);
    EXPECT_EQ(M.Queue()[0]->State, qsError);
    EXPECT_EQ(M.Queue()[0]->Attempts, 1);
    EXPECT_EQ(Cell(0, qcStatus), "Error: 530 Login incorrect.");
    EXPECT_EQ(Srv.connections(), 1);
    EXPECT_FALSE(FileExists("locked"));
}

// A worker that kept its connection has the next item before the window
// handles the one it finished: the server sees the next item's commands
// while the handler of the finished item's message still runs. The events
// keep their order: the finished item's, then the next one's start.
TEST_F(QueueScriptedTest, TheNextItemGoesOutBeforeTheFinishedOneIsHandled)
{
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/ha");
    scriptFile("/d/hb");
    scriptQuit();
    start();
    bool NextSeenInHandler = false;
    M.OnMessage = [&](TObject*, const std::string& Text) {
        Rec.Messages.push_back(Text);
        if (Text.find("(/d/ha)") == std::string::npos)
            return;
        // No event loop runs here, as in a handler that takes its time.
        NextSeenInHandler = serverSawWithoutEvents("SIZE /d/hb");
    };
    for (const char* Name : {"ha", "hb"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    ASSERT_TRUE(Events.waitDone(1, 60000));
    Events.settle(300);

    EXPECT_TRUE(NextSeenInHandler);
    EXPECT_EQ(Srv.connections(), 1);
    ASSERT_EQ(Rec.ItemStarts.size(), 2u);
    ASSERT_EQ(Rec.Finished.size(), 2u);
    EXPECT_EQ(Rec.Messages, (std::vector<std::string>{"Download complete on 127.0.0.1 (/d/ha)",
                                                      "Download complete on 127.0.0.1 (/d/hb)"}));
    EXPECT_EQ(M.DownloadedList().size(), 2u);
    EXPECT_EQ(M.Running(), 0);
}

// A waiting item of the site is handed to the worker while it still works on
// the one before, so the worker goes on with it without waiting for this
// thread at all: the server sees the next item's commands while the GUI
// thread is held in the handler of the first item's login and has not yet
// seen that item finish. The events keep their order.
TEST_F(QueueScriptedTest, TheNextItemGoesOutWhileTheWindowIsHeld)
{
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/ja");
    scriptFile("/d/jb");
    scriptQuit();
    start();
    bool NextSeenWhileHeld = false;
    M.OnSiteTransferStart = [&](TObject*, TTMInfo& Info) {
        Rec.SiteStarts.push_back(Info);
        if (Rec.SiteStarts.size() != 1)
            return;
        NextSeenWhileHeld = serverSawWithoutEvents("RETR /d/jb");
    };
    for (const char* Name : {"ja", "jb"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    ASSERT_TRUE(Events.waitDone(1, 60000));
    Events.settle(300);

    EXPECT_TRUE(NextSeenWhileHeld);
    EXPECT_EQ(Srv.connections(), 1);
    EXPECT_EQ(Rec.ItemStarts.size(), 2u);
    EXPECT_EQ(Rec.SiteStarts.size(), 2u);
    EXPECT_EQ(Rec.Stats.size(), 2u);
    EXPECT_EQ(Rec.Messages, (std::vector<std::string>{"Download complete on 127.0.0.1 (/d/ja)",
                                                      "Download complete on 127.0.0.1 (/d/jb)"}));
    EXPECT_TRUE(Rec.sawStatus("jb", "Waiting..."));
    EXPECT_TRUE(Rec.sawStatus("jb", "Downloading..."));
    for (const char* Name : {"ja", "jb"})
        EXPECT_TRUE(kxtest::ReadFileBytes(Name) == kxtest::PatternBytes(100)) << Name;
    EXPECT_EQ(M.Running(), 0);
}

// Pausing an item whose worker has already gone on with the item handed to
// it ahead stops neither: the paused one had ended on the worker (its result
// counts), and the next one is not cut off.
TEST_F(QueueScriptedTest, PausingAnItemWhoseWorkerWentOnLeavesTheNextOneAlone)
{
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptFile("/d/na");
    Srv.expect("SIZE /d/nb").reply("213 100\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/nb")
        .reply("150 Opening\r\n")
        .delay(300)
        .sendPattern(100)
        .closeData()
        .reply("226 Done\r\n");
    scriptQuit();
    start();
    M.OnSiteTransferStart = [&](TObject*, TTMInfo& Info) {
        Rec.SiteStarts.push_back(Info);
        if (Rec.SiteStarts.size() != 1)
            return;
        ASSERT_TRUE(serverSawWithoutEvents("RETR /d/nb"));
        M.Pause(0); // still shown running: the window has not seen it end
    };
    for (const char* Name : {"na", "nb"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    ASSERT_TRUE(Events.waitIdle(60000));
    Events.settle(300);

    EXPECT_THAT(Rec.Errors, ::testing::IsEmpty());
    EXPECT_EQ(M.DownloadedList().size(), 2u);
    EXPECT_TRUE(kxtest::ReadFileBytes("nb") == kxtest::PatternBytes(100));
    EXPECT_EQ(M.Queue().Count(), 0);
}

// An item handed to a worker ahead that leaves the waiting list (removed,
// paused) before the worker reaches it is taken back: it is never fetched,
// and the worker, with nothing else to do, says QUIT.
TEST_F(QueueScriptedTest, AnItemHandedAheadAndTakenOutIsNeverFetched)
{
    for (const bool Remove : {true, false}) {
        SCOPED_TRACE(Remove ? "removed" : "paused");
        kxtest::ScriptedFtpServer Server;
        TThreadManager Q;
        QueueRecorder Watch(Q);
        Q.MaxThread = 1;
        Q.Timeout = 20;
        const std::string First = Remove ? "/d/la" : "/d/ma";
        const std::string Second = Remove ? "/d/lb" : "/d/mb";
        Server.greet("220 Scripted server ready\r\n");
        Server.expect("USER joe").reply("331 Password required\r\n");
        Server.expect("PASS pw").reply("230 Logged in\r\n");
        Server.expect("TYPE I").reply("200 Type set to I\r\n");
        Server.expect("SIZE " + First).reply("213 100\r\n");
        Server.expect("PASV").replyPasv();
        Server.expect("RETR " + First)
            .reply("150 Opening\r\n")
            .delay(800)
            .sendPattern(100)
            .closeData()
            .reply("226 Done\r\n");
        Server.expect("QUIT").reply("221 Bye\r\n");
        Server.start();
        ASSERT_TRUE(queueFrom(Q, Watch, Server, {First, Second}));
        ASSERT_EQ(Q.DownloadedList().size(), 0u) << "the first item ended before the second was taken out";
        if (Remove)
            Q.Remove(1);
        else
            Q.Pause(1);
        ASSERT_TRUE(Watch.waitIdle(60000));
        EXPECT_TRUE(Server.waitDone(20000));
        EXPECT_THAT(Server.failures(), ::testing::IsEmpty());
        EXPECT_EQ(Q.DownloadedList().size(), 1u);
        EXPECT_FALSE(FileExists(Second.substr(3)));
        ASSERT_EQ(Q.Queue().Count(), Remove ? 0 : 1);
        if (!Remove) {
            EXPECT_EQ(Q.Queue()[0]->State, qsStopped);
        }
    }
}

// A worker may hold two items handed ahead: the one taken out (either) is
// never fetched, the other goes on on the same connection.
TEST_F(QueueScriptedTest, OfTwoItemsHandedAheadOnlyTheOneTakenOutStays)
{
    for (const int TakenOut : {1, 2}) {
        SCOPED_TRACE("item " + std::to_string(TakenOut) + " taken out");
        kxtest::ScriptedFtpServer Server;
        TThreadManager Q;
        QueueRecorder Watch(Q);
        Q.MaxThread = 1;
        Q.Timeout = 20;
        const std::string Tag = std::to_string(TakenOut);
        const std::vector<std::string> Paths = {"/d/oa" + Tag, "/d/ob" + Tag, "/d/oc" + Tag};
        Server.greet("220 Scripted server ready\r\n");
        Server.expect("USER joe").reply("331 Password required\r\n");
        Server.expect("PASS pw").reply("230 Logged in\r\n");
        Server.expect("TYPE I").reply("200 Type set to I\r\n");
        for (int I = 0; I < 3; ++I) {
            if (I == TakenOut)
                continue;
            Server.expect("SIZE " + Paths[I]).reply("213 100\r\n");
            Server.expect("PASV").replyPasv();
            Server.expect("RETR " + Paths[I])
                .reply("150 Opening\r\n")
                .delay(I == 0 ? 800 : 0)
                .sendPattern(100)
                .closeData()
                .reply("226 Done\r\n");
        }
        Server.expect("QUIT").reply("221 Bye\r\n");
        Server.start();
        ASSERT_TRUE(queueFrom(Q, Watch, Server, Paths));
        ASSERT_EQ(Q.DownloadedList().size(), 0u) << "the first item ended before another was taken out";
        Q.Remove(TakenOut);
        ASSERT_TRUE(Watch.waitIdle(60000));
        EXPECT_TRUE(Server.waitDone(20000));
        EXPECT_THAT(Server.failures(), ::testing::IsEmpty());
        EXPECT_EQ(Server.connections(), 1);
        EXPECT_EQ(Q.DownloadedList().size(), 2u);
        for (int I = 0; I < 3; ++I)
            EXPECT_EQ(FileExists(Paths[I].substr(3)), I != TakenOut) << Paths[I];
        EXPECT_EQ(Q.Queue().Count(), 0);
    }
}

// With connections not kept, every item of the site logs in on a connection
// of its own and quits it at its end.
TEST_F(QueueScriptedTest, WithoutKeptConnectionsEveryItemLogsInAnew)
{
    M.KeepConnections = false;
    const auto ScriptItem = [&](const std::string& Path) {
        greetAndLogin("joe");
        Srv.expect("TYPE I").reply("200 Type set to I\r\n");
        scriptFile(Path);
        scriptQuit();
    };
    ScriptItem("/d/ka");
    Srv.nextConnection();
    ScriptItem("/d/kb");
    start();
    for (const char* Name : {"ka", "kb"})
        M.DownloadFile({}, download(std::string("/d/") + Name));
    ASSERT_TRUE(Events.waitDone(1, 60000));
    EXPECT_EQ(Srv.connections(), 2);
    EXPECT_EQ(M.DownloadedList().size(), 2u);
    for (const char* Name : {"ka", "kb"})
        EXPECT_TRUE(kxtest::ReadFileBytes(Name) == kxtest::PatternBytes(100)) << Name;
}

// A server that can set no file's date (it knows neither MFMT nor MDTM with
// a time) is asked once: later uploads to it, on the same connection or on
// new ones, send nothing of the kind.
class QueueUploadDates : public QueueScriptedTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(QueueUploadDates, AServerThatCannotSetDatesIsAskedOnce)
{
    const bool Kept = GetParam();
    M.KeepConnections = Kept;
    const char* const Stamp = "20190310154713"; // the local files' date, UTC
    const auto ScriptUpload = [&](const std::string& Path, bool First) {
        if (First || !Kept) {
            greetAndLogin("joe");
            Srv.expect("TYPE I").reply("200 Type set to I\r\n");
        }
        Srv.expect("PASV").replyPasv();
        Srv.expect("LIST " + Path).reply("550 No such file\r\n").closeData();
        Srv.expect("SIZE " + Path).reply("550 No such file\r\n");
        Srv.expect("PASV").replyPasv();
        Srv.expect("STOR " + Path).reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
        if (First) {
            Srv.expect(std::string("MFMT ") + Stamp + " " + Path).reply("500 Unknown command.\r\n");
            Srv.expect(std::string("MDTM ") + Stamp + " " + Path).reply("502 Not implemented.\r\n");
        }
        if (!Kept || !First)
            scriptQuit();
        if (!Kept && First)
            Srv.nextConnection();
    };
    ScriptUpload("/d/u1.bin", true);
    ScriptUpload("/d/u2.bin", false);
    start();
    for (const char* Name : {"u1.bin", "u2.bin"}) {
        ASSERT_TRUE(kxtest::WriteFileBytes(Name, kxtest::PatternBytes(100)));
        ASSERT_TRUE(SetFileTimes(Name, UnixToDateTime(1552232833), UnixToDateTime(1552232833), Now()));
        TFtpInfo I = Transfer(true, std::string("/d/") + Name, Name);
        I.Host = Srv.host();
        I.Port = std::to_string(Srv.port());
        I.Passive = true;
        I.Size = 100;
        M.UploadFile({}, I);
    }
    ASSERT_TRUE(Events.waitDone(1, 60000));
    EXPECT_EQ(M.UploadedList().size(), 2u);
    EXPECT_EQ(Srv.connections(), Kept ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Connections, QueueUploadDates, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Kept" : "New");
                         });

// A sub-folder the walk cannot enter becomes a failed walk of its own, with
// its reply in the log and on its row; the rest of the tree is downloaded.
TEST_F(QueueScriptedTest, AnUnreadableSubFolderFailsOnItsOwn)
{
    scriptWalkStart();
    scriptListing("/top", FileLine("a.txt", 100) + DirLine("locked") + DirLine("open"));
    Srv.expect("CWD /top/locked").reply("550 Permission denied\r\n");
    scriptListing("/top/open", FileLine("b.txt", 100));
    scriptQuit();
    Srv.nextConnection();
    greetAndLogin("joe");
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptListedFile("/top/a.txt");
    scriptListedFile("/top/open/b.txt");
    scriptQuit();
    start();
    M.DownloadFile({}, walk("/top/"));
    ASSERT_TRUE(Events.waitDone(1, 60000));

    EXPECT_TRUE(Rec.hasMessage("Finished exploring /top/ on 127.0.0.1"));
    EXPECT_EQ(Rec.Errors, std::vector<std::string>{"Failed to explore /top/locked/ on 127.0.0.1"});
    EXPECT_TRUE(kxtest::ReadFileBytes("walked/top/a.txt") == kxtest::PatternBytes(100));
    EXPECT_TRUE(kxtest::ReadFileBytes("walked/top/open/b.txt") == kxtest::PatternBytes(100));
    EXPECT_FALSE(DirectoryExists("walked/top/locked"));
    ASSERT_EQ(M.Queue().Count(), 1);
    const TItemInfo& Locked = *M.Queue()[0];
    EXPECT_TRUE(Locked.Info.IsFolder);
    EXPECT_EQ(Locked.Info.RemoteFile, "/top/locked/");
    EXPECT_EQ(Locked.Info.LocalFile, "walked");
    EXPECT_EQ(Locked.State, qsError);
    EXPECT_EQ(Cell(0, qcStatus), "Error: 550 Permission denied");
}

// A walk that fails counts its starts like a transfer: with two starts
// allowed it runs twice, then stays failed.
TEST_F(QueueScriptedTest, AFolderWalkCountsItsAttempts)
{
    M.Retries = 2;
    for (int Start = 0; Start < 2; ++Start) {
        if (Start > 0)
            Srv.nextConnection();
        scriptWalkStart();
        Srv.expect("CWD /top").reply("550 No such directory\r\n");
        Srv.expect("PASV").replyPasv(); // a link to a file would list as one
        Srv.expect("LIST /top").reply("450 No such file\r\n").closeData();
        Srv.expectClose();
    }
    start();
    M.DownloadFile({}, walk("/top/"));
    ASSERT_TRUE(Events.waitDone(1, 60000));

    ASSERT_EQ(M.Queue().Count(), 1);
    const TItemInfo& Walk = *M.Queue()[0];
    EXPECT_EQ(Walk.Attempts, 2);
    EXPECT_EQ(Walk.TotalAttempts, 2);
    EXPECT_EQ(Walk.State, qsError);
    EXPECT_EQ(Cell(0, qcStatus), "Error: 550 No such directory");
    EXPECT_EQ(Rec.ItemStarts.size(), 2u);
    EXPECT_EQ(Rec.Errors, std::vector<std::string>(2, "Failed to explore /top/ on 127.0.0.1"));
}

// A walk's files join the queue a slice at a time, all of them, in the order
// found; the queue is done once, after the last. (The files exist locally
// and the walk skips existing ones, so each costs one SIZE.)
TEST_F(QueueScriptedTest, AWalkOfManyFilesJoinsTheQueueWholeAndIsDoneOnce)
{
    const int Count = 2000;
    ASSERT_NO_FATAL_FAILURE(scriptWalkOfExistingFiles("many", Count, "f%04d"));
    Srv.allow(Match::regex("SIZE /top/f[0-9]{4}")).reply("213 5\r\n");
    Srv.expectClose();
    start();
    TFtpInfo Walk = walk("/top/", "many");
    Walk.ReplaceMode = rmSkip;
    M.DownloadFile({}, Walk);
    ASSERT_TRUE(Events.waitDone(1, 120000));
    Events.settle(300);

    EXPECT_EQ(Rec.Done, std::vector<uint8_t>{QueueDoneDownloads});
    ASSERT_EQ(Rec.Messages.size(), static_cast<size_t>(Count + 1));
    EXPECT_EQ(std::count(Rec.Messages.begin(), Rec.Messages.end(), "Finished exploring /top/ on 127.0.0.1"),
              1);
    std::vector<std::string> Skipped;
    for (const std::string& Text : Rec.Messages)
        if (Text.rfind("Download skipped", 0) == 0)
            Skipped.push_back(Text);
    ASSERT_EQ(Skipped.size(), static_cast<size_t>(Count));
    for (int i = 0; i < Count; ++i)
        EXPECT_EQ(Skipped[i], Format("Download skipped (many/top/f%04d)", i));
    EXPECT_EQ(Srv.connections(), 2);
    EXPECT_EQ(M.Queue().Count(), 0);
}

// A handler of the queue's events may remove the walk while its files join:
// the rest of them then never join.
TEST_F(QueueScriptedTest, RemovingAWalkWhileItsFilesJoinStopsTheRest)
{
    ASSERT_NO_FATAL_FAILURE(scriptWalkOfExistingFiles("cut", 50, "f%02d"));
    Srv.expect("SIZE /top/f00").reply("213 5\r\n");
    Srv.expect("SIZE /top/f01").reply("213 5\r\n");
    Srv.expectClose();
    start();
    bool Removed = false;
    M.SetOnQueueChange([&](TObject*, int Count) {
        if (Count == 3 && !Removed) { // the walk and two of its files
            Removed = true;
            M.Remove(0); // the walk's row
        }
    });
    TFtpInfo Walk = walk("/top/", "cut");
    Walk.ReplaceMode = rmSkip;
    M.DownloadFile({}, Walk);
    ASSERT_TRUE(Events.waitDone(1, 60000));
    Events.settle(300);

    EXPECT_TRUE(Removed);
    EXPECT_EQ(Rec.Messages,
              (std::vector<std::string>{"Folder walk aborted on 127.0.0.1 (/top/)",
                                        "Download skipped (cut/top/f00)", "Download skipped (cut/top/f01)"}));
    EXPECT_TRUE(Rec.Errors.empty()) << ::testing::PrintToString(Rec.Errors);
    EXPECT_EQ(M.Queue().Count(), 0);
    EXPECT_EQ(Rec.Done.size(), 1u);
}

// Removing, aborting or clearing a walk that would never end stops it at
// once: its worker ends, its slot comes back, and no more folders are made.
class AStoppedWalk : public QueueScriptedTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(AStoppedWalk, EndsAtOnceAndGivesItsSlotBack)
{
    scriptWalkStart();
    Srv.allow(Match::regex("CWD /top(/d[0-9])*")).reply("250 OK\r\n");
    Srv.allow("PASV").replyPasv();
    Srv.allow("LIST")
        .reply("150 Listing\r\n")
        .sendData(DirLine("d1") + DirLine("d2") + DirLine("d3"))
        .closeData()
        .reply("226 Done\r\n");
    Srv.expectClose();
    start();
    const QString Target = QString("stopped%1").arg(GetParam());
    M.DownloadFile({}, walk("/top/", Target.toStdString()));
    const auto Made = [&Target] {
        int Count = 0;
        for (QDirIterator It(Target, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
             It.hasNext(); It.next())
            ++Count;
        return Count;
    };
    ASSERT_TRUE(Events.waitFor([&] { return Made() > 20; }));
    QElapsedTimer Clock;
    Clock.start();
    switch (GetParam()) {
    case 0:
        M.Remove(0);
        break;
    case 1:
        M.Abort(0);
        EXPECT_TRUE(Rec.hasMessage("Folder walk aborted on 127.0.0.1 (/top/)"));
        EXPECT_TRUE(Rec.Errors.empty()) << ::testing::PrintToString(Rec.Errors);
        break;
    default:
        M.Clear();
        break;
    }
    EXPECT_EQ(M.Queue().Count(), 0);
    ASSERT_TRUE(Events.waitIdle(20000));
    EXPECT_LT(Clock.elapsed(), 10000);
    EXPECT_EQ(M.Running(), 0);
    const int After = Made();
    Events.settle(500);
    EXPECT_EQ(Made(), After) << "the walk went on";
    EXPECT_EQ(Rec.RunningTexts.back(), "Running 0 of 1");
}

INSTANTIATE_TEST_SUITE_P(
    By, AStoppedWalk, ::testing::Values(0, 1, 2), [](const ::testing::TestParamInfo<int>& Info) {
        return std::string(Info.param == 0 ? "Remove" : Info.param == 1 ? "Abort" : "Clear");
    });

} // namespace

// The queue file: the bytes written against golden files made by an
// independent generator, every version the loader reads, the round trip of
// every field, damaged files, and a failed save.
#include "queue_harness.h"

#include "engine/golden/Golden.h"
#include "platform/Prompt.h"
#include "platform/Messages.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "support/FreePort.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include <time.h>

namespace {

// A queue file that does not load is told with the system's text and the
// file; one that is there also with the copy kept before it is saved over.
std::string ErrorText(const std::string& FileName)
{
    const std::string Path = QFileInfo(QString::fromStdString(FileName)).absoluteFilePath().toStdString();
    return "Error opening queue data file!\n" + Path +
           (QFileInfo::exists(QString::fromStdString(FileName))
                ? "\nA copy of it is kept as " + Path + ".bad before anything is saved over it."
                : "");
}

TFtpInfo Download(const std::string& RemoteFile, const std::string& LocalFile)
{
    return kxtest::MakeTransfer(false, RemoteFile, LocalFile);
}

// The record of a cut transfer that the 16 bytes of the item's two spare
// fields hold (the size's eight, then the date's), whatever they are.
TCutTransfer CutOfBytes(const char* Bytes)
{
    TCutTransfer Cut;
    std::memcpy(&Cut.Size, Bytes, 8);
    std::memcpy(&Cut.Date, Bytes + 8, 8);
    return Cut;
}

std::string BytesOfCut(const TCutTransfer& Cut)
{
    std::string Bytes(16, '\0');
    std::memcpy(Bytes.data(), &Cut.Size, 8);
    std::memcpy(Bytes.data() + 8, &Cut.Date, 8);
    return Bytes;
}

class QueueFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
    }
    void TearDown() override
    {
        EXPECT_TRUE(Prompt->Errors().empty());
        SetPromptService(nullptr);
    }

    TItemInfo* Add(TThreadManager& M, const TSiteTag& Site, const TFtpInfo& Info)
    {
        if (Info.IsUpload)
            M.QueueUpload(Site, Info);
        else
            M.QueueDownload(Site, Info);
        return M.Queue()[M.Queue().Count() - 1];
    }

    // The three items of queue_v264.bin, made as the program makes them.
    void AddCurrentItems(TThreadManager& M)
    {
        TFtpInfo I;
        I.Host = "ftp.example.com";
        I.RemoteFile = "/pub/data/report.txt";
        I.RemoteDir = "/pub/data";
        I.User = "alice";
        I.Password = "s3cret p\xC3\xA4ss";
        I.Port = "2121";
        I.ProxyHost = "fw.example.com";
        I.ProxyPort = "1080";
        I.ProxyUser = "fwuser";
        I.ProxyPassword = "fw pass";
        I.LocalFile = "/home/alice/report.txt";
        I.Size = 5000000000;
        I.Passive = true;
        I.RemoteSize = 4294967306;
        I.FileDate = 45123.5;
        I.ResumeSupported = true;
        I.ReplaceMode = rmResume;
        I.ProxyType = 4;
        I.BypassProxy = true;
        TItemInfo* A = Add(M, {7, false, 1, "Work site", ""}, I);
        A->Progress = 42;
        A->State = qsDownloading;
        A->ItemId = 17;
        A->Attempts = 3;
        A->TotalAttempts = 9;
        A->Spare1 = -5;
        A->CutTransfer = CutOfBytes("\1\2\3\4\5\6\7\10ABCDEFGH");
        A->Seconds = 12.75;
        A->Spare4 = 99;

        TFtpInfo U;
        U.Host = "10.0.0.2";
        U.RemoteFile = "/up/photo.jpg";
        U.User = "bob";
        U.Port = "21";
        U.LocalFile = "/tmp/photo.jpg";
        U.Size = 1234;
        U.Binary = true;
        U.FileDate = -1.0;
        U.ReplaceMode = rmOverwrite;
        U.IsUpload = true;
        U.Move = true;
        TItemInfo* B = Add(M, {}, U);
        B->Progress = 100;
        B->State = static_cast<TItemState>(0x1200000A);
        B->ItemId = 3;
        B->TotalAttempts = 1;
        B->Seconds = 0.5;

        TFtpInfo F;
        F.Host = "mirror.example.net";
        F.RemoteFile = "/pub/tree/";
        F.RemoteDir = "/pub";
        F.User = "anonymous";
        F.Password = "guest@example.com";
        F.Port = "21";
        F.LocalFile = "/srv/copy";
        F.IsFolder = true;
        F.Move = true;
        TItemInfo* C = Add(M, {0, false, 2, "Mirror", ""}, F);
        C->State = qsExploring;
        C->ItemId = 4;
    }

    void ExpectError(int Result, int Expected, const std::string& FileName)
    {
        EXPECT_EQ(Result, Expected);
        ASSERT_FALSE(Prompt->Calls().empty());
        EXPECT_EQ(Prompt->Calls().back().Text, ErrorText(FileName));
    }

    std::shared_ptr<TScriptedPrompt> Prompt;
};

TEST_F(QueueFileTest, SavesTheGoldenBytes)
{
    TThreadManager M;
    AddCurrentItems(M);
    EXPECT_EQ(M.SaveQueue("out.qfl"), 0);
    const std::string Written = kxtest::ReadFileBytes("out.qfl");
    const std::string Golden = golden::Bytes("queue_v264.bin");
    ASSERT_FALSE(Golden.empty());
    EXPECT_EQ(golden::ToHex(Written.data(), Written.size()), golden::ToHex(Golden.data(), Golden.size()));
}

TEST_F(QueueFileTest, AnEmptyQueueIs22Bytes)
{
    TThreadManager M;
    M.SaveQueue("empty.qfl");
    EXPECT_EQ(kxtest::ReadFileBytes("empty.qfl"), golden::Bytes("queue_empty.bin"));
    EXPECT_EQ(kxtest::ReadFileBytes("empty.qfl").size(), 22u);
    EXPECT_EQ(M.LoadQueue("empty.qfl"), QueueLoaded);
    EXPECT_EQ(M.Queue().Count(), 0);
}

TEST_F(QueueFileTest, LoadsEveryFieldOfTheCurrentVersion)
{
    TThreadManager M;
    int Changes = 0;
    M.SetOnQueueChange([&](TObject*, int) { ++Changes; });
    ASSERT_EQ(M.LoadQueue(golden::Path("queue_v264.bin")), QueueLoaded);
    EXPECT_TRUE(Prompt->Calls().empty());
    EXPECT_GT(Changes, 1);
    ASSERT_EQ(M.Queue().Count(), 3);

    const TItemInfo& A = *M.Queue()[0];
    EXPECT_EQ(A.Site.Id, 7);
    EXPECT_EQ(A.Site.Level, 1);
    EXPECT_EQ(A.Site.Name, "Work site");
    EXPECT_EQ(A.Info.Host, "ftp.example.com");
    EXPECT_EQ(A.Info.RemoteFile, "/pub/data/report.txt");
    EXPECT_EQ(A.Info.RemoteDir, "/pub/data");
    EXPECT_EQ(A.Info.User, "alice");
    EXPECT_EQ(A.Info.Password, "s3cret p\xC3\xA4ss");
    EXPECT_EQ(A.Info.Port, "2121");
    EXPECT_EQ(A.Info.ProxyHost, "fw.example.com");
    EXPECT_EQ(A.Info.ProxyPort, "1080");
    EXPECT_EQ(A.Info.ProxyUser, "fwuser");
    EXPECT_EQ(A.Info.ProxyPassword, "fw pass");
    EXPECT_EQ(A.Info.LocalFile, "/home/alice/report.txt");
    EXPECT_EQ(A.Info.Size, 5000000000);
    EXPECT_TRUE(A.Info.Passive);
    EXPECT_FALSE(A.Info.Binary);
    EXPECT_EQ(A.Info.RemoteSize, 4294967306);
    EXPECT_EQ(A.Info.FileDate, 45123.5);
    EXPECT_TRUE(A.Info.ResumeSupported);
    EXPECT_EQ(A.Info.ReplaceMode, rmResume);
    EXPECT_EQ(A.Info.ProxyType, 4);
    EXPECT_TRUE(A.Info.BypassProxy);
    EXPECT_EQ(A.Flags, TTransferFlags{tfDownload});
    EXPECT_EQ(A.Progress, 42);
    EXPECT_EQ(A.TotalAttempts, 9);
    EXPECT_EQ(A.Spare1, -5);
    EXPECT_EQ(BytesOfCut(A.CutTransfer), std::string("\1\2\3\4\5\6\7\10ABCDEFGH", 16));
    EXPECT_EQ(A.Seconds, 12.75);
    EXPECT_EQ(A.Spare4, 99);
    EXPECT_FALSE(A.Info.IsFolder);
    EXPECT_FALSE(A.Info.IsUpload);
    EXPECT_FALSE(A.Info.Move);

    const TItemInfo& B = *M.Queue()[1];
    EXPECT_EQ(B.Site.Level, 0);
    EXPECT_EQ(B.Info.Password, "");
    EXPECT_EQ(B.Info.FileDate, -1.0);
    EXPECT_EQ(B.Flags, (TTransferFlags{tfUpload, tfMove}));
    EXPECT_TRUE(B.Info.IsUpload);
    EXPECT_TRUE(B.Info.Move);
    EXPECT_TRUE(B.Info.Binary);

    const TItemInfo& C = *M.Queue()[2];
    EXPECT_EQ(C.Flags, (TTransferFlags{tfDownload, tfMove}));
    EXPECT_TRUE(C.Info.IsFolder);
    EXPECT_TRUE(C.Info.Move);
    EXPECT_EQ(C.Info.Password, "guest@example.com");
}

// Ids start again from 0 and attempts from nothing; running, waiting and
// exploring items load as stopped, failed ones as failed (by the low byte).
TEST_F(QueueFileTest, LoadedItemsGetFreshIdsStatesAndRows)
{
    TThreadManager M;
    M.QueueDownload({}, Download("/old", "old"));
    ASSERT_EQ(M.LoadQueue(golden::Path("queue_v264.bin")), QueueLoaded);
    ASSERT_EQ(M.Queue().Count(), 3);
    const TListModel& V = *M.QueueView();
    ASSERT_EQ(V.Count(), 3);
    struct
    {
        TItemState State;
        const char* Status;
        const char* Size;
        const char* Direction;
        const char* Host;
    } Expected[] = {
        {qsStopped, "Stopped.", "4,294,967,306", "<----", "alice@ftp.example.com:2121"},
        {qsError, "Error.", "1,234", "---->>", "bob@10.0.0.2:21"},
        {qsStopped, "Stopped.", "0", "<<----", "anonymous@mirror.example.net:21"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const TItemInfo& Item = *M.Queue()[i];
        EXPECT_EQ(Item.ItemId, i);
        EXPECT_EQ(Item.Attempts, 0);
        EXPECT_EQ(Item.State, Expected[i].State);
        const TListItem* Row = V.Row(i);
        EXPECT_EQ(Row->Item, &Item);
        EXPECT_EQ(V.Text(Row, qcLocal), Item.Info.LocalFile);
        EXPECT_EQ(V.Text(Row, qcSize), Expected[i].Size);
        EXPECT_EQ(V.Text(Row, qcDirection), Expected[i].Direction);
        EXPECT_EQ(V.Text(Row, qcRemote), Item.Info.RemoteFile);
        EXPECT_EQ(V.Text(Row, qcHost), Expected[i].Host);
        EXPECT_EQ(V.Text(Row, qcStatus), Expected[i].Status);
    }
    EXPECT_EQ(V.Row(0)->Gauge->Position, 42);
    EXPECT_EQ(V.Row(1)->Gauge->Position, 100);
    EXPECT_EQ(M.NextItemId, 3);
    M.QueueDownload({}, Download("/new", "new"));
    EXPECT_EQ(M.Queue()[3]->ItemId, 3);
}

// Every stored state loads as one the queue's operations know what to do
// with; Process then starts each item that is not done.
TEST_F(QueueFileTest, EveryStoredStateLoadsAsAStartableOrFinishedItem)
{
    struct
    {
        int32_t Stored;
        TItemState Loaded;
        const char* Status;
    } Cases[] = {
        {qsNew, qsNew, " "},
        {qsDownloading, qsStopped, "Stopped."},
        {qsUploading, qsStopped, "Stopped."},
        {qsDownloaded, qsDownloaded, "Done."},
        {qsUploaded, qsUploaded, "Done."},
        {qsExploring, qsStopped, "Stopped."},
        {qsExplored, qsStopped, "Stopped."},
        {qsWaiting, qsStopped, "Stopped."},
        {qsStopped, qsStopped, "Stopped."},
        {qsAborted, qsStopped, "Stopped."},
        {qsError, qsError, "Error."},
        {qsRetryWait, qsError, "Error."},
        {99, qsNew, " "},
    };
    const std::string Port = std::to_string(kxtest::FreePort()); // nobody listens there
    {
        TThreadManager Saved;
        for (const auto& C : Cases) {
            TFtpInfo I = Download(Format("/r/%d", C.Stored), Format("l%d", C.Stored));
            I.Host = "127.0.0.1";
            I.Port = Port;
            Add(Saved, {}, I)->State = static_cast<TItemState>(C.Stored);
        }
        Saved.SaveQueue("states.qfl");
    }
    TThreadManager M;
    M.MaxThread = 1;
    ASSERT_EQ(M.LoadQueue("states.qfl"), QueueLoaded);
    ASSERT_EQ(M.Queue().Count(), static_cast<int>(std::size(Cases)));
    for (int i = 0; i < M.Queue().Count(); ++i) {
        SCOPED_TRACE(Cases[i].Stored);
        EXPECT_EQ(M.Queue()[i]->State, Cases[i].Loaded);
        EXPECT_EQ(M.QueueView()->Text(M.QueueView()->Row(i), qcStatus), Cases[i].Status);
    }
    M.Process();
    for (int i = 0; i < M.Queue().Count(); ++i) {
        SCOPED_TRACE(Cases[i].Stored);
        const TItemState Now = M.Queue()[i]->State;
        if (Cases[i].Loaded == qsDownloaded || Cases[i].Loaded == qsUploaded)
            EXPECT_EQ(Now, Cases[i].Loaded);
        else
            EXPECT_TRUE(Now == qsDownloading || Now == qsWaiting) << Now;
    }
    M.Clear();
    EXPECT_TRUE(WaitUntil([&] { return M.LiveWorkers() == 0; }, 60000));
}

// A file read away from the manager (on a worker) takes the place of the
// queue at once, and what was queued while it was read follows it. Nothing
// starts before it is in place: a start asked for meanwhile waits, and a
// Process of the whole queue asked for meanwhile is done then, the file's
// items included.
TEST_F(QueueFileTest, AFileReadOnAWorkerTakesItsPlaceWithTheItemsQueuedMeanwhile)
{
    const std::string Port = std::to_string(kxtest::FreePort()); // nobody listens there
    const auto Refused = [&](const std::string& Name) {
        TFtpInfo I = Download("/r/" + Name, Name);
        I.Host = "127.0.0.1";
        I.Port = Port;
        return I;
    };
    {
        TThreadManager Saved;
        for (const char* Name : {"a", "b"})
            Saved.QueueDownload({}, Refused(Name));
        Saved.SaveQueue("saved.qfl");
    }
    TThreadManager M;
    M.MaxThread = 4;
    M.QueueDownload({}, Download("/old", "old"));
    int Changes = 0;
    M.OnStoreChange = [&](TObject*) { ++Changes; };
    ASSERT_TRUE(M.BeginLoad());
    std::unique_ptr<TQueueFileLoad> Load;
    std::thread Reader([&] { Load = TThreadManager::ReadQueueFile("saved.qfl"); });
    M.DownloadFile({}, Refused("meanwhile"));
    M.Process(-1);
    Reader.join();
    EXPECT_EQ(M.Queue()[1]->State, qsWaiting);
    EXPECT_EQ(M.LiveWorkers(), 0);
    while (!M.AdoptLoad(*Load, std::chrono::steady_clock::now())) {
    }
    Changes = 0;
    ASSERT_EQ(M.PutLoad(*Load, true), QueueLoaded);
    std::vector<std::string> Files;
    for (const TItemInfo* Item : M.Queue().Items())
        Files.push_back(Item->Info.RemoteFile + "#" + std::to_string(Item->ItemId));
    EXPECT_EQ(Files, (std::vector<std::string>{"/r/a#0", "/r/b#1", "/r/meanwhile#2"}));
    ASSERT_EQ(M.QueueView()->Count(), 3);
    EXPECT_EQ(M.QueueView()->rowCount(), 3);
    EXPECT_EQ(M.QueueView()->Row(2)->Item, M.Queue()[2]);
    EXPECT_EQ(M.QueueView()->Text(M.QueueView()->Row(2), qcStatus), "Waiting...");
    EXPECT_EQ(M.NextItemId, 3);
    EXPECT_EQ(Changes, 1) << "the file lacks only the item queued meanwhile";
    EXPECT_EQ(M.LiveWorkers(), 0);
    M.EndLoad();
    EXPECT_EQ(M.LiveWorkers(), 3);
    M.Clear();
    EXPECT_TRUE(WaitUntil([&] { return M.LiveWorkers() == 0; }, 60000));
}

// A load of the whole file only: a file damaged after its head changes
// nothing and is told; a read that was stopped changes nothing, silently.
TEST_F(QueueFileTest, AWholeOnlyLoadOfADamagedOrStoppedReadChangesNothing)
{
    TThreadManager M;
    M.QueueDownload({}, Download("/kept", "kept"));
    std::string Bytes = kxtest::ReadFileBytes(golden::Path("queue_v264.bin"));
    ASSERT_TRUE(kxtest::WriteFileBytes("cut.qfl", Bytes.substr(0, Bytes.size() - 30)));
    Prompt->AnswerMessageBox(IDOK);
    ASSERT_TRUE(M.BeginLoad());
    auto Damaged = TThreadManager::ReadQueueFile("cut.qfl");
    EXPECT_TRUE(Damaged->HeadRead);
    EXPECT_EQ(M.PutLoad(*Damaged, true), QueueFileDamaged);
    M.EndLoad();
    EXPECT_EQ(Prompt->Calls().back().Text, ErrorText("cut.qfl"));
    ASSERT_EQ(M.Queue().Count(), 1);
    EXPECT_EQ(M.Queue()[0]->Info.RemoteFile, "/kept");

    const size_t Asked = Prompt->Calls().size();
    TQueueFileReading Watch;
    Watch.Stop = true;
    ASSERT_TRUE(M.BeginLoad());
    auto Stopped = TThreadManager::ReadQueueFile(golden::Path("queue_v264.bin"), &Watch);
    EXPECT_EQ(M.PutLoad(*Stopped, false), QueueLoadStopped);
    M.EndLoad();
    EXPECT_EQ(Watch.Count, 3);
    EXPECT_EQ(Prompt->Calls().size(), Asked);
    ASSERT_EQ(M.Queue().Count(), 1);
}

TEST_F(QueueFileTest, SavingALoadedQueueGivesTheSameBytesAgain)
{
    TThreadManager M;
    ASSERT_EQ(M.LoadQueue(golden::Path("queue_v264.bin")), QueueLoaded);
    M.SaveQueue("first.qfl");
    TThreadManager Again;
    ASSERT_EQ(Again.LoadQueue("first.qfl"), QueueLoaded);
    Again.SaveQueue("second.qfl");
    EXPECT_EQ(kxtest::ReadFileBytes("first.qfl"), kxtest::ReadFileBytes("second.qfl"));
}

// The record of a cut transfer lives in the item's spare fields: it comes
// back from the file as it was saved, and the zeros that files written
// without one hold there are no record.
TEST_F(QueueFileTest, TheRecordOfACutTransferSurvivesTheFile)
{
    TThreadManager M;
    TItemInfo* Cut = Add(M, {}, Download("/a/cut.bin", "/tmp/cut.bin"));
    Cut->CutTransfer = {123456789012, 45123.75};
    Add(M, {}, Download("/a/new.bin", "/tmp/new.bin"));
    M.SaveQueue("cut.qfl");
    TThreadManager Again;
    ASSERT_EQ(Again.LoadQueue("cut.qfl"), QueueLoaded);
    ASSERT_EQ(Again.Queue().Count(), 2);
    EXPECT_EQ(Again.Queue()[0]->CutTransfer.Size, 123456789012);
    EXPECT_EQ(Again.Queue()[0]->CutTransfer.Date, 45123.75);
    EXPECT_FALSE(Again.Queue()[1]->CutTransfer.Known());
    ASSERT_EQ(Again.LoadQueue(golden::Path("queue_v264.bin")), QueueLoaded);
    EXPECT_FALSE(Again.Queue()[1]->CutTransfer.Known());
}

class QueueFileVersionTest : public QueueFileTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(QueueFileVersionTest, LoadsTheFieldsOfItsVersion)
{
    const int V = GetParam();
    TThreadManager M;
    ASSERT_EQ(M.LoadQueue(golden::Path(Format("queue_v%d.bin", V))), QueueLoaded);
    ASSERT_EQ(M.Queue().Count(), 2);
    const TItemInfo& A = *M.Queue()[0];
    EXPECT_EQ(A.Site.Id, V >= 259 ? 3 : 0);
    EXPECT_EQ(A.Site.Level, V >= 259 ? 0 : -1);
    EXPECT_EQ(A.Site.Name, V >= 259 ? "Old site" : "");
    EXPECT_EQ(A.Info.Host, "old.example.com");
    EXPECT_EQ(A.Info.RemoteFile, "/a/b.bin");
    EXPECT_EQ(A.Info.RemoteDir, V >= 258 ? "/a" : "");
    EXPECT_EQ(A.Info.User, "carol");
    EXPECT_EQ(A.Info.Password, "pw");
    EXPECT_EQ(A.Info.Port, "990");
    EXPECT_EQ(A.Info.ProxyHost, "px");
    EXPECT_EQ(A.Info.ProxyPort, "21");
    EXPECT_EQ(A.Info.ProxyUser, "pu");
    EXPECT_EQ(A.Info.ProxyPassword, "pp");
    EXPECT_EQ(A.Info.LocalFile, "/home/carol/b.bin");
    EXPECT_EQ(A.Info.Size, 4294967295); // the Integer -1 of older files is unsigned
    EXPECT_TRUE(A.Info.Passive);
    EXPECT_TRUE(A.Info.Binary);
    EXPECT_EQ(A.Info.RemoteSize, 70000);
    EXPECT_EQ(A.Info.FileDate, V >= 261 ? 40000.25 : 0.0);
    EXPECT_TRUE(A.Info.ResumeSupported);
    EXPECT_EQ(A.Info.ReplaceMode, rmResume);
    EXPECT_EQ(A.Flags, TTransferFlags{tfDownload});
    EXPECT_EQ(A.Progress, 10);
    EXPECT_EQ(A.State, qsStopped);
    EXPECT_EQ(A.TotalAttempts, 5);
    EXPECT_EQ(A.Spare1, 1);
    EXPECT_EQ(BytesOfCut(A.CutTransfer), "12345678abcdefgh");
    EXPECT_EQ(A.Seconds, 13.0);
    EXPECT_EQ(A.Spare4, 2);
    EXPECT_EQ(A.Info.ProxyType, V >= 262 ? 2 : 0);
    EXPECT_EQ(A.Info.BypassProxy, V >= 263);

    const TItemInfo& B = *M.Queue()[1];
    EXPECT_EQ(B.Flags, TTransferFlags{tfUpload});
    EXPECT_TRUE(B.Info.IsUpload);
    EXPECT_EQ(B.Info.Size, 12);
    EXPECT_EQ(B.State, qsError);
    EXPECT_EQ(B.ItemId, 1);
}

INSTANTIATE_TEST_SUITE_P(Versions, QueueFileVersionTest, ::testing::Range(257, 264));

// A file rejected at its head, or one that cannot be opened, leaves the queue
// as it was; one damaged further on keeps the items read before the damage.
TEST_F(QueueFileTest, DamagedFiles)
{
    struct
    {
        const char* File;
        int Result;
        int Count; // items afterwards; -1: the queue as it was
    } Cases[] = {
        {"queue_bad_magic.bin", QueueFileDamaged, -1}, {"queue_bad_mark.bin", QueueFileDamaged, -1},
        {"no_such_file.qfl", QueueFileError, -1},      {"queue_truncated.bin", QueueFileDamaged, 1},
        {"queue_bad_end.bin", QueueFileDamaged, 3},    {"queue_huge_count.bin", QueueFileDamaged, 1},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        TThreadManager M;
        M.QueueDownload({}, Download("/kept", "kept"));
        const TItemInfo* Kept = M.Queue()[0];
        Prompt->AnswerMessageBox(IDOK);
        ExpectError(M.LoadQueue(golden::Path(C.File)), C.Result, golden::Path(C.File));
        if (C.Count < 0) {
            ASSERT_EQ(M.Queue().Count(), 1);
            EXPECT_EQ(M.Queue()[0], Kept);
            EXPECT_EQ(M.QueueView()->Count(), 1);
            EXPECT_EQ(M.NextItemId, 1);
        } else {
            ASSERT_EQ(M.Queue().Count(), C.Count);
            EXPECT_EQ(M.Queue()[0]->Info.RemoteFile, "/pub/data/report.txt");
            EXPECT_EQ(M.QueueView()->Count(), C.Count);
        }
    }
}

// A queue file of a version above the one this program writes is told and
// read as far as the layout this program knows allows; the manager keeps its
// name, so that nothing of the run is saved into it, until the user saves
// the queue there himself.
TEST_F(QueueFileTest, AFileOfANewerVersionIsToldAndRememberedAsNewer)
{
    const std::string FileName = "newer.qfl";
    const std::string Path = QFileInfo(QString::fromStdString(FileName)).absoluteFilePath().toStdString();
    for (const kxtest::TNewerStoreFile& C :
         kxtest::NewerStoreFiles(golden::Bytes("queue_v264.bin"), 3, 265)) {
        SCOPED_TRACE(C.Name);
        ASSERT_TRUE(kxtest::WriteFileBytes(FileName, C.Bytes));
        TThreadManager M;
        M.QueueDownload({}, Download("/kept", "kept"));
        Prompt->AnswerMessageBox(IDOK);
        EXPECT_EQ(M.LoadQueue(FileName), C.Readable ? QueueLoaded : QueueFileNewer);
        ASSERT_FALSE(Prompt->Calls().empty());
        EXPECT_EQ(Prompt->Calls().back().Text,
                  "The file " + Path +
                      " was written by a newer version of Kestrix and is left as it is.\n"
                      "Changes made now are not saved into it.");
        EXPECT_EQ(M.Queue().Count(), C.Readable ? 3 : 1); // else the queue as it was
        EXPECT_TRUE(M.IsNewerFile(FileName));
        EXPECT_FALSE(M.IsNewerFile("other.qfl"));
        // Saved there by the user's own command, the file is this version's.
        M.SaveQueue(FileName);
        EXPECT_FALSE(M.IsNewerFile(FileName));
        EXPECT_EQ(M.LoadQueue(FileName), QueueLoaded);
    }
}

// A queue file that did not load whole is reported and then saved over with
// what could be read: the damaged bytes are kept as "<file>.bad" first, once,
// so a later save does not replace the copy with a good file.
TEST_F(QueueFileTest, ADamagedFileIsKeptAsBadBeforeItIsSavedOver)
{
    const std::string Whole = golden::Bytes("queue_v264.bin");
    const struct
    {
        const char* Name;
        std::string Bytes;
        int Kept; // items read before the damage
    } Cases[] = {
        {"wrong magic", golden::Bytes("queue_bad_magic.bin"), 0},
        {"wrong queue mark", golden::Bytes("queue_bad_mark.bin"), 0},
        {"cut in a record", golden::Bytes("queue_truncated.bin"), 1},
        {"wrong end marker", golden::Bytes("queue_bad_end.bin"), 3},
        {"count beyond the records", golden::Bytes("queue_huge_count.bin"), 1},
        {"NUL bytes left by a crash", std::string(Whole.size(), '\0'), 0},
        {"empty", "", 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        QFile::remove("Kestrix.QFL.bad");
        ASSERT_TRUE(kxtest::WriteFileBytes("Kestrix.QFL", C.Bytes));
        TThreadManager M;
        Prompt->AnswerMessageBox(IDOK);
        EXPECT_NE(M.LoadQueue("Kestrix.QFL"), QueueLoaded);
        ASSERT_EQ(M.Queue().Count(), C.Kept);
        M.QueueDownload({}, Download("/added/after/the/load", "added"));

        M.SaveQueue("Kestrix.QFL");
        EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.QFL.bad"), C.Bytes);
        TThreadManager Next;
        EXPECT_EQ(Next.LoadQueue("Kestrix.QFL"), QueueLoaded);
        EXPECT_EQ(Next.Queue().Count(), C.Kept + 1);

        M.SaveQueue("Kestrix.QFL");
        EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.QFL.bad"), C.Bytes);
    }
}

// The bytes for a save on a worker keep the damaged file the same way, and
// are the bytes SaveQueue writes.
TEST_F(QueueFileTest, TheBytesForASaveElsewhereKeepTheDamagedFileToo)
{
    ASSERT_TRUE(kxtest::WriteFileBytes("elsewhere.qfl", golden::Bytes("queue_bad_end.bin")));
    TThreadManager M;
    Prompt->AnswerMessageBox(IDOK);
    EXPECT_EQ(M.LoadQueue("elsewhere.qfl"), QueueFileDamaged);
    const std::string Data = M.QueueFileData("elsewhere.qfl");
    EXPECT_EQ(kxtest::ReadFileBytes("elsewhere.qfl.bad"), golden::Bytes("queue_bad_end.bin"));
    M.SaveQueue("written.qfl");
    EXPECT_EQ(Data, kxtest::ReadFileBytes("written.qfl"));
}

// A queue of a few thousand items whose fields vary from item to item: both
// directions, moves, sites, several passwords over many items, names in
// UTF-8.
void AddVariedItems(TThreadManager& M, int Count)
{
    for (int i = 0; i < Count; ++i) {
        const bool Upload = i % 3 == 0;
        TFtpInfo I = kxtest::MakeTransfer(Upload, Format("/pub/d%02d/f\xC3\xA9%05d.bin", i % 40, i),
                                          Format("/home/joe/d%02d/f%05d.bin", i % 40, i));
        I.Host = Format("host%d.example.com", i % 4);
        I.Password = i % 5 == 0 ? std::string() : Format("pass %d", i % 7);
        I.ProxyHost = i % 2 ? "fw.example.com" : "";
        I.ProxyPassword = i % 2 ? Format("fw %d", i % 3) : "";
        I.Size = int64_t(i) * 4099;
        I.RemoteSize = int64_t(i) << 20;
        I.FileDate = 45000 + i / 7.0;
        I.Passive = i % 4 != 0;
        I.ReplaceMode = static_cast<uint8_t>(i % 3);
        I.Move = i % 11 == 0;
        TSiteTag Site;
        Site.Id = i % 6;
        Site.Name = Format("site %d", i % 6);
        if (Upload)
            M.QueueUpload(Site, I);
        else
            M.QueueDownload(Site, I);
    }
}

// The image a test makes in slices: the periodic save's (the store's) or
// that of a save under another name (a copy, always exact).
enum class TImageKind { Store, Copy };

struct TSlicedImage
{
    std::string Data;
    bool Stale = false;
    int Slices = 0;
};

// Makes the queue's bytes a slice at a time, each slice over as soon as it
// began (a handful of items each); Between runs after each unfinished slice
// with its number.
TSlicedImage MakeSliced(TThreadManager& M, const std::string& FileName,
                        const std::function<void(int Slice)>& Between = {}, TImageKind Kind = TImageKind::Store)
{
    TSlicedImage Made;
    const auto Slice = [&] {
        const auto Now = std::chrono::steady_clock::now();
        return Kind == TImageKind::Copy ? M.QueueFileCopy(FileName, Made.Data, Now)
                                        : M.QueueFileData(FileName, Made.Data, Now, Made.Stale);
    };
    for (; !Slice(); ++Made.Slices)
        if (Between)
            Between(Made.Slices);
    return Made;
}

// The bytes made a slice at a time are the bytes made at once and those
// SaveQueue writes, and every password enciphered once for many items reads
// back as its own.
TEST_F(QueueFileTest, TheBytesMadeInSlicesAreTheBytesMadeAtOnce)
{
    TThreadManager M;
    AddVariedItems(M, 3000);
    const TSlicedImage Sliced = MakeSliced(M, "sliced.qfl");
    EXPECT_GT(Sliced.Slices, 20);
    EXPECT_FALSE(Sliced.Stale);
    EXPECT_EQ(Sliced.Data, M.QueueFileData("sliced.qfl"));
    M.SaveQueue("sliced.qfl");
    ASSERT_EQ(Sliced.Data, kxtest::ReadFileBytes("sliced.qfl"));

    TThreadManager Loaded;
    ASSERT_EQ(Loaded.LoadQueue("sliced.qfl"), QueueLoaded);
    ASSERT_EQ(Loaded.Queue().Count(), M.Queue().Count());
    for (int i = 0; i < M.Queue().Count(); ++i) {
        const TFtpInfo& Saved = M.Queue()[i]->Info;
        const TFtpInfo& Read = Loaded.Queue()[i]->Info;
        ASSERT_EQ(Read.Password, Saved.Password) << i;
        ASSERT_EQ(Read.ProxyPassword, Saved.ProxyPassword) << i;
        ASSERT_EQ(Read.RemoteFile, Saved.RemoteFile) << i;
    }
}

// A change of the queue between two slices. An exact image (a copy) holds
// the queue as it is after the change, whatever the change did to the items
// already written. The periodic save's image begins again only when the
// queue is emptied or replaced; an item written and then removed keeps its
// bytes, and the image is told stale, so that the store is saved again.
TEST_F(QueueFileTest, AChangeBetweenSlicesGivesTheQueueAfterItOrAStaleImage)
{
    {
        TThreadManager Other;
        AddVariedItems(Other, 10);
        Other.SaveQueue("other.qfl");
    }
    const struct
    {
        const char* Name;
        std::function<void(TThreadManager&)> Change;
        int Count;
        int StoreCount; // in the periodic save's image
    } Cases[] = {
        {"an item added", [](TThreadManager& M) { M.QueueDownload({}, Download("/late", "late")); }, 1001, 1001},
        {"a written item removed", [](TThreadManager& M) { M.Remove(0); }, 999, 1000},
        {"the queue cleared", [](TThreadManager& M) { M.Clear(); }, 0, 0},
        {"another file loaded", [](TThreadManager& M) { M.LoadQueue("other.qfl"); }, 10, 10},
    };
    for (const TImageKind Kind : {TImageKind::Copy, TImageKind::Store})
        for (const auto& C : Cases) {
            SCOPED_TRACE(Format("%s, %s", Kind == TImageKind::Copy ? "copy" : "store", C.Name));
            TThreadManager M;
            AddVariedItems(M, 1000);
            const TSlicedImage Sliced = MakeSliced(
                M, "changed.qfl",
                [&](int Slice) {
                    if (Slice == 3)
                        C.Change(M);
                },
                Kind);
            ASSERT_EQ(M.Queue().Count(), C.Count);
            const int Saved = Kind == TImageKind::Copy ? C.Count : C.StoreCount;
            EXPECT_EQ(Sliced.Stale, Saved != C.Count);
            if (Saved == C.Count) {
                EXPECT_EQ(Sliced.Data, M.QueueFileData("changed.qfl"));
            }
            ASSERT_TRUE(kxtest::WriteFileBytes("changed.qfl", Sliced.Data));
            TThreadManager Loaded;
            EXPECT_EQ(Loaded.LoadQueue("changed.qfl"), QueueLoaded);
            EXPECT_EQ(Loaded.Queue().Count(), Saved);
            const TSlicedImage Next = MakeSliced(M, "changed.qfl");
            EXPECT_FALSE(Next.Stale);
            EXPECT_EQ(Next.Data, M.QueueFileData("changed.qfl"));
        }
}

// The save at exit continues a stale image of the periodic save: the bytes
// are those of the queue as it is then.
TEST_F(QueueFileTest, TheSaveAtExitIsNeverStale)
{
    TThreadManager M;
    AddVariedItems(M, 1000);
    std::string Data;
    bool Stale = false;
    ASSERT_FALSE(M.QueueFileData("exit.qfl", Data, std::chrono::steady_clock::now(), Stale));
    M.Remove(0);
    ASSERT_TRUE(M.QueueFileData("exit.qfl", Data, TQueueFileImage::TDeadline::max(), Stale));
    EXPECT_FALSE(Stale);
    M.SaveQueue("exit.qfl");
    EXPECT_EQ(Data, kxtest::ReadFileBytes("exit.qfl"));
}

// An exact image of a queue that changes after every slice is still made:
// each new beginning doubles the slice, until one slice makes it whole.
TEST_F(QueueFileTest, AQueueThatChangesAfterEverySliceIsStillSaved)
{
    TThreadManager M;
    AddVariedItems(M, 5000);
    std::string Data;
    int Slices = 0;
    while (!M.QueueFileCopy("busy.qfl", Data, std::chrono::steady_clock::now() + std::chrono::milliseconds(1))) {
        ASSERT_LT(++Slices, 200);
        M.Remove(0);
    }
    EXPECT_EQ(Data, M.QueueFileData("busy.qfl"));
}

std::chrono::steady_clock::duration ThreadCpuTime()
{
    timespec Now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
    return std::chrono::seconds(Now.tv_sec) + std::chrono::nanoseconds(Now.tv_nsec);
}

// The periodic save beside a queue at work: items added at the end (a road
// handing files to the queue), the first items finishing and leaving it (a
// download of many small files). Neither begins the image again: its slices
// stay as short as asked, and it ends holding every item the queue held
// while it was made. Begun again with each, the slices doubled each time and
// held the window for a second.
TEST_F(QueueFileTest, AQueueAtWorkDoesNotBeginThePeriodicImageAgain)
{
    // Under the sanitizers the longest slice over 100,000 items took 17 to
    // 53 ms of processor time (1.5 ms in the usual build).
#ifdef __SANITIZE_ADDRESS__
    constexpr int Items = 25000;
#else
    constexpr int Items = 100000;
#endif
    const struct
    {
        const char* Name;
        std::function<void(TThreadManager&, int Slice)> Change;
    } Cases[] = {
        {"items added at the end",
         [](TThreadManager& M, int Slice) {
             for (int I = 0; I < 3; ++I)
                 M.QueueDownload({}, Download(Format("/growing/%d-%d", Slice, I), "growing"));
         }},
        {"the first items leaving",
         [](TThreadManager& M, int) {
             for (int I = 0; I < 3; ++I)
                 M.Remove(0);
         }},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TThreadManager M;
        AddVariedItems(M, Items);
        std::string Data;
        bool Stale = false;
        int Slices = 0;
        std::chrono::steady_clock::duration Longest{};
        for (;; ++Slices) {
            ASSERT_LT(Slices, 100000);
            // In the thread's own processor time: the tests run beside others.
            const auto Start = ThreadCpuTime();
            const bool Whole = M.QueueFileData("working.qfl", Data,
                                               std::chrono::steady_clock::now() + std::chrono::milliseconds(1), Stale);
            Longest = std::max(Longest, ThreadCpuTime() - Start);
            if (Whole)
                break;
            C.Change(M, Slices);
        }
        EXPECT_LT(Longest, std::chrono::milliseconds(50));
        ASSERT_TRUE(kxtest::WriteFileBytes("working.qfl", Data));
        TThreadManager Loaded;
        ASSERT_EQ(Loaded.LoadQueue("working.qfl"), QueueLoaded);
        EXPECT_EQ(Loaded.Queue().Count(), std::max(M.Queue().Count(), Items));
        EXPECT_EQ(Stale, M.Queue().Count() < Items);
    }
}

// A damaged file is kept once per save, when the image made in slices is
// whole: not before, and not again by the next save.
TEST_F(QueueFileTest, TheBytesMadeInSlicesKeepTheDamagedFileOnceWhole)
{
    ASSERT_TRUE(kxtest::WriteFileBytes("sliced.qfl", golden::Bytes("queue_bad_end.bin")));
    QFile::remove("sliced.qfl.bad");
    TThreadManager M;
    Prompt->AnswerMessageBox(IDOK);
    EXPECT_EQ(M.LoadQueue("sliced.qfl"), QueueFileDamaged);
    AddVariedItems(M, 500);
    bool KeptEarly = false;
    const std::string Data =
        MakeSliced(M, "sliced.qfl", [&](int) { KeptEarly |= QFile::exists("sliced.qfl.bad"); }).Data;
    EXPECT_FALSE(KeptEarly);
    EXPECT_EQ(kxtest::ReadFileBytes("sliced.qfl.bad"), golden::Bytes("queue_bad_end.bin"));
    ASSERT_TRUE(kxtest::WriteFileBytes("sliced.qfl", Data));
    MakeSliced(M, "sliced.qfl");
    EXPECT_EQ(kxtest::ReadFileBytes("sliced.qfl.bad"), golden::Bytes("queue_bad_end.bin"));
}

// A damaged file whose copy cannot be made is not saved over.
TEST_F(QueueFileTest, ADamagedFileThatCannotBeKeptIsNotSavedOver)
{
    ASSERT_TRUE(kxtest::WriteFileBytes("kept.qfl", golden::Bytes("queue_bad_end.bin")));
    TThreadManager M;
    Prompt->AnswerMessageBox(IDOK);
    M.LoadQueue("kept.qfl");
    SetSaveFileWriteLimitForTesting(0);
    EXPECT_THROW(M.SaveQueue("kept.qfl"), EWriteError);
    EXPECT_THROW(M.QueueFileData("kept.qfl"), EWriteError);
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(kxtest::ReadFileBytes("kept.qfl"), golden::Bytes("queue_bad_end.bin"));
}

// The queue file holds enciphered passwords: a new one is the user's alone.
TEST_F(QueueFileTest, ANewFileIsPrivate)
{
    TThreadManager M;
    AddCurrentItems(M);
    M.SaveQueue("private.qfl");
    EXPECT_EQ(QFile::permissions("private.qfl"),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// The file is written whole or not at all: a failing write leaves the old
// file as it was and is raised to the caller.
TEST_F(QueueFileTest, AFailedSaveKeepsTheOldFile)
{
    TThreadManager M;
    AddCurrentItems(M);
    M.SaveQueue("kept.qfl");
    const std::string Before = kxtest::ReadFileBytes("kept.qfl");
    M.QueueDownload({}, Download("/more", "more"));
    SetSaveFileWriteLimitForTesting(100);
    EXPECT_THROW(M.SaveQueue("kept.qfl"), EWriteError);
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(kxtest::ReadFileBytes("kept.qfl"), Before);
    EXPECT_THROW(M.SaveQueue("no/such/folder/q.qfl"), EStreamError);
}

} // namespace

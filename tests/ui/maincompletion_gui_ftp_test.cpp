// The completion actions after real queue runs against pyftpdlib and vsftpd:
// the queue-done report of a run that went through starts the countdown; a
// run the user paused starts none, and neither does one the schedule
// stopped. The report is wired to CheckQueueDone here as the queue's own
// handler does it.
#include "mainwindow_harness.h"

#include "platform/Power.h"
#include "support/TestFiles.h"
#include "ui/dialogs/KU_AutoDlg.h"

#include <QPushButton>
#include <QTest>

using kxtest::MainWindowEnv;
using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

class MainCompletionFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Power = std::make_shared<TRecordingPowerControl>();
        SetPowerControl(Power);
        Content = kxtest::PatternBytes(1024 * 1024);
        ASSERT_TRUE(WriteFileBytes(server().localPath("queued.bin"), Content));
    }

    void TearDown() override
    {
        if (Env.Prompt)
            Env.TearDown();
        SetPowerControl(nullptr);
        MainWindowFtpTest::TearDown();
    }

    TfrmMain& Open(const std::function<void(TOptions&)>& Change)
    {
        MainWindowEnv::StoreOptions(Change);
        TfrmMain& W = Env.Open();
        W.show();
        W.QueueManager->OnQueueDone = [&W](TObject*, uint8_t) { W.CheckQueueDone(); };
        W.ActionList1->SetExecute(W.acQueuePauseAll, [&W] { W.QueueManager->Pause(-1); });
        W.ActionList1->UpdateActions();
        return W;
    }

    TFtpInfo Download() const
    {
        TFtpInfo I;
        I.Host = Server->host();
        I.Port = std::to_string(Server->port());
        I.User = Server->user();
        I.Password = Server->password();
        I.Passive = true;
        I.Binary = true;
        I.ReplaceMode = rmOverwrite;
        I.RemoteFile = Server->remotePath("queued.bin");
        I.RemoteDir = Server->remoteDir();
        I.LocalFile = Local();
        I.FileDate = -1.0;
        return I;
    }

    std::string Local() const { return QDir::currentPath().toStdString() + "/queued.bin"; }

    TfrmAuto* Countdown() const
    {
        for (TfrmAuto* C : Env.Window->findChildren<TfrmAuto*>())
            if (C->isVisible())
                return C;
        return nullptr;
    }

    std::shared_ptr<TRecordingPowerControl> Power;
    std::string Content;
};

} // namespace

TEST_P(MainCompletionFtpTest, ARunThatWentThroughStartsTheCountdown)
{
    TfrmMain& W = Open([](TOptions& O) { O.ShutdownComputer = true; });
    QFile::remove(QString::fromStdString(Local()));
    W.QueueManager->DownloadFile(TSiteTag(), Download());
    ASSERT_TRUE(QTest::qWaitFor([this] { return Countdown() != nullptr; }, 60000));
    EXPECT_EQ(ReadFileBytes(Local()), Content);
    EXPECT_EQ(W.QueueManager->Queue().Count(), 0);
    EXPECT_EQ(Countdown()->Mode(), cmShutdown);
    Countdown()->findChild<QPushButton*>("bOk")->click();
    EXPECT_EQ(Power->Requests(), std::vector<std::string>{"PowerOff"});
}

// Paused by the user halfway: the report comes, the computer stays on.
TEST_P(MainCompletionFtpTest, ARunPausedByTheUserStartsNoCountdown)
{
    TfrmMain& W = Open([](TOptions& O) {
        O.ShutdownComputer = true;
        O.DownloadLimitEnabled = true;
        O.DownloadSpeedLimit = 64; // KiB a second: the run lasts long enough to pause it
    });
    bool Reported = false;
    W.QueueManager->OnQueueDone = [&](TObject*, uint8_t) {
        Reported = true;
        W.CheckQueueDone();
    };
    W.QueueManager->DownloadFile(TSiteTag(), Download());
    const TItemInfo* Item = W.QueueManager->Queue()[0];
    ASSERT_TRUE(QTest::qWaitFor([Item] { return Item->State == qsDownloading; }, 60000));
    QTest::qWait(1500);
    W.ActionList1->UpdateActions();
    W.acQueuePauseAll->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Reported; }, 60000));
    QTest::qWait(300);
    // The paused item ends as the queue leaves it ("Error: Aborted."): nothing
    // is left to run, yet the user's pause keeps the computer on.
    EXPECT_TRUE(Item->State == qsStopped || Item->State == qsError) << Item->State;
    EXPECT_EQ(Countdown(), nullptr);
    EXPECT_TRUE(Power->Requests().empty());
}

KX_INSTANTIATE_REAL_SERVERS(MainCompletionFtpTest);

// The completion actions after real queue runs against pyftpdlib and vsftpd,
// through the window as a user drives it: a file queued from the remote list
// runs, the queue runs dry by itself and the window's own queue-done handler
// starts the countdown. A run the user paused or aborted, or one the
// schedule stopped, starts none; once the queue is started again and runs
// dry by itself, the countdown comes.
#include "mainqueue_helpers.h"

#include "platform/Power.h"
#include "support/TestFiles.h"
#include "ui/dialogs/KU_AutoDlg.h"
#include "ui/lists/KU_FileListView.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using kxtest::MainWindowEnv;
using kxtest::ReadFileBytes;
using kxtest::Trigger;

namespace {

TDateTime At(int Hour, int Min)
{
    return EncodeDateTime(2024, 3, 5, Hour, Min, 0, 0);
}

class MainCompletionFtpTest : public kxtest::MainWindowFtpTest
{
public:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!server().hasLocalDir())
            GTEST_SKIP() << "an outside server's files cannot be prepared";
        ASSERT_TRUE(Target.isValid());
        Power = std::make_shared<TRecordingPowerControl>();
        SetPowerControl(Power);
        Content = kxtest::PatternBytes(2 * 1024 * 1024);
        ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("queued.bin"), Content));
    }

    void TearDown() override
    {
        if (Env.Prompt)
            Env.TearDown();
        SetPowerControl(nullptr);
        MainWindowFtpTest::TearDown();
    }

    TfrmMain& W() { return *Env.Window; }
    TFileListView& LocalList() { return *W().findChild<TFileListView*>("LocalList"); }
    TVirtualFileListView& RemoteList() { return *W().findChild<TVirtualFileListView*>("RemoteList"); }
    std::string Local() const { return Target.path().toStdString() + "/queued.bin"; }

    // The window logged in to the server's test folder, the local list in a
    // folder of the test's own; every queue-done report is counted after the
    // window's own handler.
    TfrmMain& OpenConnected(const std::function<void(TOptions&)>& Change)
    {
        MainWindowEnv::StoreOptions([&](TOptions& O) {
            O.TransferType = ttBinary; // the file comes down byte for byte
            Change(O);
        });
        TFtpSiteInfo* Site = kxtest::AddStoreRecord("Completion", 0, server().host(), server().port(),
                                                    server().user(), server().password());
        Site->Detail.RemoteDir = server().remoteDir();
        TfrmMain& Win = Env.Open();
        Win.Schedule.SetClock([this] { return Clock; });
        Win.show();
        EXPECT_TRUE(kxtest::Rescanned(LocalList(), [&] { LocalList().SetDirectory(Target.path()); }));
        Win.ConnectToSite(Site->Site.Id, "");
        EXPECT_TRUE(
            MainWindowEnv::WaitFor([this] { return kxtest::RowOf(RemoteList(), "queued.bin") >= 0; }, 60000))
            << Env.PaneDump();
        Links.Listen(Win.QueueManager->OnQueueDone, [this](TObject*, uint8_t) { ++Reports; });
        return Win;
    }

    // The file's row selected and the command run as the user's click does.
    void Queue(const char* Command)
    {
        ASSERT_TRUE(kxtest::SelectRows(RemoteList(), {"queued.bin"}));
        Trigger(W(), Command);
        ASSERT_TRUE(MainWindowEnv::WaitFor([this] { return W().QueueManager->Queue().Count() == 1; }));
    }

    const TItemInfo* Item()
    {
        return W().QueueManager->Queue().Count() ? W().QueueManager->Queue()[0] : nullptr;
    }

    bool WaitDownloading()
    {
        return MainWindowEnv::WaitFor(
            [this] { return Item() && Item()->State == qsDownloading && Item()->Progress > 0; }, 60000);
    }

    TfrmAuto* Countdown() const
    {
        for (TfrmAuto* C : Env.Window->findChildren<TfrmAuto*>("frmAuto"))
            if (C->isVisible())
                return C;
        return nullptr;
    }

    bool WaitCountdown() const
    {
        return MainWindowEnv::WaitFor([this] { return Countdown() != nullptr; }, 120000);
    }

    void ClickCountdown(const char* Button)
    {
        Countdown()->findChild<QPushButton*>(Button)->click();
        QTest::qWait(0);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir Target;
    std::shared_ptr<TRecordingPowerControl> Power;
    std::string Content;
    int Reports = 0;
    TEventLinks Links;
    TDateTime Clock = At(14, 0);
};

} // namespace

// Disconnect and shut down were chosen: both countdowns come in turn once
// the file is down, and each OK carries its action out.
TEST_P(MainCompletionFtpTest, ARunThatRanDryByItselfStartsTheChain)
{
    TfrmMain& Win = OpenConnected([](TOptions& O) {
        O.DisconnectFromServer = true;
        O.ShutdownComputer = true;
    });
    Queue("acRemoteDownload");
    ASSERT_TRUE(WaitCountdown()) << Env.PaneDump();
    EXPECT_EQ(Reports, 1);
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 0);
    EXPECT_EQ(ReadFileBytes(Local()), Content);
    EXPECT_EQ(Countdown()->Mode(), cmDisconnect);
    ClickCountdown("bOk");
    EXPECT_TRUE(MainWindowEnv::WaitFor([&Win] { return Win.Session->State() == ssIdle; }));
    ASSERT_TRUE(Countdown());
    EXPECT_EQ(Countdown()->Mode(), cmShutdown);
    EXPECT_TRUE(Power->Requests().empty());
    ClickCountdown("bOk");
    EXPECT_EQ(Power->Requests(), std::vector<std::string>{"PowerOff"});
}

// Each of the user's stops in the middle of a run: the queue reports it has
// run dry, the computer stays on. Started again, the run goes on to its end by
// itself and the countdown comes.
TEST_P(MainCompletionFtpTest, AQueueTheUserStoppedStartsNoChainUntilStartedAgain)
{
    struct TStop
    {
        const char* Name;
        const char* QueueCommand; // how the file is queued
        std::function<void(MainCompletionFtpTest&)> Stop;
        std::function<void(MainCompletionFtpTest&)> Again; // what starts the queue again
    };
    const auto Process = [](MainCompletionFtpTest& T) { Trigger(T.W(), "acQueueProcess"); };
    const TStop Stops[] = {
        {"Pause All", "acRemoteDownload", [](MainCompletionFtpTest& T) { Trigger(T.W(), "acQueuePauseAll"); },
         Process},
        {"Abort All", "acRemoteDownload", [](MainCompletionFtpTest& T) { Trigger(T.W(), "acQueueAbortAll"); },
         [](MainCompletionFtpTest& T) { T.Queue("acRemoteDownload"); }},
        {"the schedule's stop", "acRemoteAddQueue",
         [](MainCompletionFtpTest& T) {
             T.Clock = At(14, 30);
             ASSERT_TRUE(MainWindowEnv::WaitFor([&T] { return T.W().Schedule.State() == 2; }));
         },
         Process},
    };
    TfrmMain& Win = OpenConnected([](TOptions& O) { O.ShutdownComputer = true; });
    for (const TStop& S : Stops) {
        SCOPED_TRACE(S.Name);
        QFile::remove(QString::fromStdString(Local()));
        Clock = At(14, 0);
        // Slow enough to be stopped halfway, at full speed once started again.
        Win.QueueManager->SetDownloadSpeedLimit(64 * 1024);
        Queue(S.QueueCommand);
        if (std::string(S.QueueCommand) == "acRemoteAddQueue") {
            // Armed for 14:10 to 14:30: the schedule starts the queue.
            Options.ScheduleStart = At(14, 10);
            Options.ScheduleStop = At(14, 30);
            Win.tbSchedule->trigger();
            ASSERT_TRUE(Win.tbSchedule->isChecked());
            QTest::qWait(1500);
            EXPECT_EQ(Item()->State, qsNew);
            Clock = At(14, 10);
        }
        ASSERT_TRUE(WaitDownloading()) << Env.PaneDump();
        const int Before = Reports;
        S.Stop(*this);
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Reports > Before; }, 60000)) << Env.PaneDump();
        QTest::qWait(500);
        EXPECT_EQ(Countdown(), nullptr);
        EXPECT_TRUE(Power->Requests().empty());

        Win.QueueManager->SetDownloadSpeedLimit(-1);
        S.Again(*this);
        ASSERT_TRUE(WaitCountdown()) << Env.PaneDump();
        EXPECT_EQ(ReadFileBytes(Local()), Content);
        EXPECT_EQ(Countdown()->Mode(), cmShutdown);
        ClickCountdown("bCancel");
        EXPECT_EQ(Countdown(), nullptr);
        EXPECT_TRUE(Power->Requests().empty());
    }
}

KX_INSTANTIATE_REAL_SERVERS(MainCompletionFtpTest);

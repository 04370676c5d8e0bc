// The main window's completion actions, schedule and notification icon,
// offscreen through the real window with a recording power service, a fake
// notification icon and an injected clock: the countdowns in turn and what
// each result carries out, Cancel, the user's Pause All and Abort All, a
// refused power-off, the schedule button and dialog, the schedule starting
// and stopping the queue, and minimizing into the notification area.
#include "mainwindow_harness.h"

#include "platform/Power.h"
#include "ui/app/ProgramBlock.h"
#include "ui/widgets/TrayIcon.h"
#include "ui/dialogs/KU_AutoDlg.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

using kxtest::MainWindowEnv;

namespace {

TDateTime At(int Day, int Hour, int Min, int Sec = 0)
{
    return EncodeDateTime(2024, 3, Day, Hour, Min, Sec, 0);
}

class MainCompletionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.SetUp();
        Power = std::make_shared<TRecordingPowerControl>();
        SetPowerControl(Power);
        SetTrayIconFactory([this] {
            auto Icon = std::make_unique<TFakeTrayIcon>();
            Tray = Icon.get();
            return Icon;
        });
    }

    void TearDown() override
    {
        Env.TearDown();
        SetPowerControl(nullptr);
        SetTrayIconFactory(nullptr);
    }

    TfrmMain& Open(const std::function<void(TOptions&)>& Change = {})
    {
        if (Change)
            MainWindowEnv::StoreOptions(Change);
        TfrmMain& W = Env.Open();
        W.show();
        W.Schedule.SetClock([this] { return Clock; });
        W.ActionList1->UpdateActions();
        return W;
    }

    // The countdown on show; null when none is.
    TfrmAuto* Countdown() const
    {
        for (TfrmAuto* C : Env.Window->findChildren<TfrmAuto*>("frmAuto"))
            if (C->isVisible())
                return C;
        return nullptr;
    }

    // The countdown on show now: its mode, or -1 when none is shown.
    int ShownMode() const
    {
        TfrmAuto* C = Countdown();
        return C ? C->Mode() : -1;
    }

    // Ends the countdown on show: IDOK by its ten ticks, IDCANCEL by its button.
    void Answer(int Result)
    {
        TfrmAuto* C = Countdown();
        ASSERT_TRUE(C);
        if (Result == IDCANCEL)
            C->findChild<QPushButton*>("bCancel")->click();
        else
            for (int I = 0; I < 10; ++I)
                C->TimerTick();
        // The dialog goes once its end has been handled.
        QTest::qWait(0);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // An item of the queue that has not been started.
    void AddNewItem(TfrmMain& W)
    {
        TFtpInfo Info;
        Info.Host = "127.0.0.1";
        Info.Port = "1";
        Info.User = "anonymous";
        Info.RemoteFile = "/file.bin";
        Info.RemoteDir = "/";
        Info.LocalFile = QDir::currentPath().toStdString() + "/file.bin";
        W.QueueManager->QueueDownload(TSiteTag(), Info);
    }

    MainWindowEnv Env;
    std::shared_ptr<TRecordingPowerControl> Power;
    TFakeTrayIcon* Tray = nullptr;
    TDateTime Clock = At(5, 14, 37, 52);
};

// Counts the close events a window gets.
class TCloseCounter : public QObject
{
public:
    TCloseCounter(QWidget* Window, int& Count) : FCount(Count) { Window->installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* Event) override
    {
        FCount += Event->type() == QEvent::Close;
        return false;
    }

private:
    int& FCount;
};

} // namespace

// Each countdown's result: 1 (counted down or OK) carries its action out
// and shows the next, closing comes after the shutdown was asked for.
TEST_F(MainCompletionTest, CountdownsComeInTurnAndTheirResultsAct)
{
    TfrmMain& W = Open([](TOptions& O) {
        O.DisconnectFromServer = true;
        O.CloseProgram = true;
        O.ShutdownComputer = true;
    });
    W.CheckQueueDone();
    ASSERT_EQ(ShownMode(), cmDisconnect);
    EXPECT_TRUE(Countdown()->isModal());
    EXPECT_EQ(Countdown()->Seconds, 10);
    EXPECT_EQ(Countdown()->PanelText(), "Disconnecting in 10 seconds...    ");
    Env.Grab("completion-countdown");
    W.CheckQueueDone(); // a second report while the chain runs starts nothing
    EXPECT_EQ(W.findChildren<TfrmAuto*>().size(), 1);
    Answer(IDOK);
    ASSERT_EQ(ShownMode(), cmCloseProgram);
    Answer(IDOK);
    EXPECT_TRUE(W.isVisible()); // closing waits for the end of the chain
    ASSERT_EQ(ShownMode(), cmShutdown);
    EXPECT_TRUE(Power->Requests().empty());
    Countdown()->findChild<QPushButton*>("bOk")->click();
    EXPECT_EQ(Power->Requests(), std::vector<std::string>{"PowerOff"});
    EXPECT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
}

TEST_F(MainCompletionTest, CancelEndsTheWholeChain)
{
    TfrmMain& W = Open([](TOptions& O) {
        O.DisconnectFromServer = true;
        O.ShutdownComputer = true;
    });
    W.CheckQueueDone();
    ASSERT_EQ(ShownMode(), cmDisconnect);
    Answer(IDCANCEL);
    EXPECT_EQ(ShownMode(), -1);
    EXPECT_TRUE(Power->Requests().empty());
    EXPECT_TRUE(W.isVisible());
}

TEST_F(MainCompletionTest, CloseOnlyClosesOrStaysOnCancel)
{
    TfrmMain& W = Open([](TOptions& O) { O.CloseProgram = true; });
    W.CheckQueueDone();
    ASSERT_EQ(ShownMode(), cmCloseProgram);
    Answer(IDCANCEL);
    QTest::qWait(50);
    EXPECT_TRUE(W.isVisible());
    W.CheckQueueDone();
    Answer(IDOK);
    EXPECT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    EXPECT_TRUE(Power->Requests().empty());
}

// A refusal of the seat's policy is told and the program goes on running.
TEST_F(MainCompletionTest, ARefusedPowerOffOrHibernationKeepsTheProgramRunning)
{
    Power->Result = false;
    TfrmMain& W = Open([](TOptions& O) { O.ShutdownComputer = true; });
    W.CheckQueueDone();
    Env.Prompt->AnswerMessageBox(IDOK);
    Answer(IDOK);
    EXPECT_EQ(Power->Requests(), std::vector<std::string>{"PowerOff"});
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Can not shut down the computer.");
    const auto Texts = Env.PaneTexts();
    EXPECT_TRUE(std::any_of(Texts.begin(), Texts.end(), [](const std::string& T) {
        return T.find("!\t Can not shut down the computer:") == 0;
    })) << ::testing::PrintToString(Texts);
    QTest::qWait(50);
    EXPECT_TRUE(W.isVisible());

    Options.ShutdownComputer = false;
    Options.HibernateComputer = true;
    W.CheckQueueDone();
    ASSERT_EQ(ShownMode(), cmHibernate);
    Env.Prompt->AnswerMessageBox(IDOK);
    Answer(IDOK);
    EXPECT_EQ(Power->Requests(), (std::vector<std::string>{"PowerOff", "Hibernate"}));
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Hibernate failed!");
    EXPECT_EQ(Env.Prompt->Calls().back().Caption, "Kestrix");
    EXPECT_TRUE(W.isVisible());
}

// The user stopped the queue: no completion action follows, until the queue
// is started again.
TEST_F(MainCompletionTest, PauseAllAndAbortAllGiveNoChain)
{
    TfrmMain& W = Open([](TOptions& O) { O.ShutdownComputer = true; });
    for (QAction* Stop : {W.acQueuePauseAll, W.acQueueAbortAll}) {
        SCOPED_TRACE(Stop->objectName().toStdString());
        AddNewItem(W); // the actions need a queue with rows
        W.ActionList1->UpdateActions();
        Stop->trigger();
        W.QueueManager->Clear();
        W.CheckQueueDone();
        EXPECT_EQ(ShownMode(), -1);
        W.CheckQueueDone();
        EXPECT_EQ(ShownMode(), -1);
        // Started again: the next dry queue may end the run.
        AddNewItem(W);
        W.QueueManager->Clear();
        W.CheckQueueDone();
        ASSERT_EQ(ShownMode(), cmShutdown);
        Answer(IDCANCEL);
    }
    EXPECT_TRUE(Power->Requests().empty());
}

// Items that can still run keep the chain back.
TEST_F(MainCompletionTest, AQueueWithNewItemsIsNotDone)
{
    TfrmMain& W = Open([](TOptions& O) { O.CloseProgram = true; });
    AddNewItem(W);
    W.CheckQueueDone();
    EXPECT_EQ(ShownMode(), -1);
    W.QueueManager->Clear();
    W.CheckQueueDone();
    EXPECT_EQ(ShownMode(), cmCloseProgram);
    Answer(IDCANCEL);
}

TEST_F(MainCompletionTest, NoActionChosenShowsNothing)
{
    TfrmMain& W = Open();
    W.CheckQueueDone();
    EXPECT_EQ(ShownMode(), -1);
    EXPECT_EQ(W.findChildren<TfrmAuto*>().size(), 0);
}

// The button without a start time asks for one; "Set" arms it.
TEST_F(MainCompletionTest, TheScheduleButtonArmsAndDisarms)
{
    TfrmMain& W = Open();
    QAction* Button = W.tbSchedule;
    auto* Timer = W.findChild<QTimer*>("tmrSchedule");
    Env.Runner->Answer("frmSchedule", [this](QDialog& D) {
        EXPECT_EQ(D.findChild<QTimeEdit*>("dtStartTime")->time(), QTime(14, 47, 0));
        const QByteArray Dir = qgetenv("KX_GRAB_DIR");
        if (!Dir.isEmpty())
            D.grab().save(QString::fromUtf8(Dir) + "/schedule-from-main.png");
        D.findChild<QPushButton*>("bSet")->click();
    });
    Button->trigger();
    EXPECT_TRUE(Button->isChecked());
    EXPECT_TRUE(Timer->isActive());
    EXPECT_EQ(Options.ScheduleStart, At(5, 14, 47));
    EXPECT_EQ(Options.ScheduleStop, 0);
    Button->trigger();
    EXPECT_FALSE(Button->isChecked());
    EXPECT_FALSE(Timer->isActive());

    // The menu's dialog, cancelled, changes nothing.
    Env.Runner->AnswerResult("frmSchedule", IDCANCEL);
    W.mnSchedule->trigger();
    EXPECT_FALSE(Button->isChecked());
    EXPECT_EQ(Options.ScheduleStart, At(5, 14, 47));

    // A start that has passed asks again.
    Clock = At(5, 15, 0);
    Env.Runner->AnswerResult("frmSchedule", IDCANCEL);
    Button->trigger();
    EXPECT_FALSE(Button->isChecked());
    EXPECT_FALSE(Timer->isActive());
}

// At 23:55 the proposal is tomorrow's 00:05, so "Set" arms at once instead
// of opening the dialog again and again.
TEST_F(MainCompletionTest, NearMidnightTheScheduleArmsForTomorrow)
{
    TfrmMain& W = Open();
    Clock = At(5, 23, 55);
    Env.Runner->Answer("frmSchedule", [](QDialog& D) { D.findChild<QPushButton*>("bSet")->click(); });
    W.mnSchedule->trigger();
    EXPECT_EQ(Env.Runner->Shown().size(), 1);
    EXPECT_TRUE(W.tbSchedule->isChecked());
    EXPECT_EQ(Options.ScheduleStart, At(6, 0, 5));
}

// The timer starts the queue at the start time and pauses it at the stop
// time; the queue it stopped runs no completion action.
TEST_F(MainCompletionTest, TheScheduleStartsAndStopsTheQueue)
{
    TfrmMain& W = Open([](TOptions& O) { O.ShutdownComputer = true; });
    AddNewItem(W);
    Env.Runner->Answer("frmSchedule", [](QDialog& D) {
        auto* Stop = D.findChild<QCheckBox*>("ckStop");
        Stop->click();
        D.findChild<QTimeEdit*>("dtEndTime")->setTime(QTime(15, 30, 0));
        D.findChild<QPushButton*>("bSet")->click();
    });
    W.tbSchedule->trigger();
    ASSERT_TRUE(W.tbSchedule->isChecked());
    EXPECT_EQ(Options.ScheduleStop, At(5, 15, 30));
    const TItemInfo* Item = W.QueueManager->Queue()[0];
    QTest::qWait(1500);
    EXPECT_EQ(Item->State, qsNew); // not before its time

    Clock = At(5, 14, 47);
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.Schedule.State() == 1; }, 10000));
    EXPECT_NE(Item->State, qsNew); // the queue was started
    EXPECT_FALSE(W.tbSchedule->isChecked());
    // Nothing listens on that port: the item waits for its retry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Item->State == qsRetryWait; }, 30000));

    Clock = At(5, 15, 30);
    ASSERT_TRUE(QTest::qWaitFor([&] { return W.Schedule.State() == 2; }, 10000));
    EXPECT_EQ(Item->State, qsStopped);
    EXPECT_FALSE(W.findChild<QTimer*>("tmrSchedule")->isActive());
    W.CheckQueueDone();
    EXPECT_EQ(ShownMode(), -1);
}

// A save that fails at exit is told in a box that runs an event loop after
// the engine is gone: the armed schedule, whose start comes while the box is
// open, must not reach the freed queue.
TEST_F(MainCompletionTest, NothingOfTheWindowRunsWhileAFailedSaveIsToldAtExit)
{
    ASSERT_TRUE(QDir().mkdir("Kestrix.QFL")); // the queue file cannot be written,
    Env.Prompt->AnswerMessageBox(IDOK);       // which the start tells
    TfrmMain& W = Open();
    ASSERT_TRUE(MainWindowEnv::WaitFor([this] { return !Env.Prompt->Calls().empty(); }, 10000));
    AddNewItem(W);
    Env.Runner->Answer("frmSchedule", [](QDialog& D) { D.findChild<QPushButton*>("bSet")->click(); });
    W.tbSchedule->trigger();
    ASSERT_TRUE(W.tbSchedule->isChecked());
    auto* Timer = W.findChild<QTimer*>("tmrSchedule");
    Timer->setInterval(5);
    auto Looping = std::make_shared<kxtest::TLoopingPrompt>(300);
    Looping->AnswerMessageBox(IDOK);
    SetPromptService(Looping);
    Clock = At(5, 14, 47); // the start has come
    Env.CloseAndDestroy();
    SetPromptService(Env.Prompt);
    ASSERT_EQ(Looping->Calls().size(), 1u);
    EXPECT_NE(Looping->Calls()[0].Text.find("Kestrix.QFL"), std::string::npos) << Looping->Calls()[0].Text;
    EXPECT_TRUE(Looping->Errors().empty());
    QDir().rmdir("Kestrix.QFL");
}

TEST_F(MainCompletionTest, MinimizingHidesTheWindowInTheNotificationArea)
{
    TfrmMain& W = Open([](TOptions& O) { O.MinimizeToTray = true; });
    ASSERT_TRUE(Tray);
    EXPECT_EQ(Tray->ToolTip, "Kestrix");
    ASSERT_TRUE(Tray->Menu);
    EXPECT_FALSE(Tray->Icon.isNull());
    EXPECT_FALSE(Tray->Shown);
    W.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    EXPECT_TRUE(Tray->Shown);

    Tray->Activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(W.isVisible());
    EXPECT_FALSE(W.isMinimized());
    EXPECT_FALSE(Tray->Shown);

    // The icon's menu: Restore, a separator, Exit.
    const QList<QAction*> Items = Tray->Menu->actions();
    ASSERT_EQ(Items.size(), 3);
    EXPECT_EQ(Items[0]->text(), "Restore");
    EXPECT_TRUE(Items[1]->isSeparator());
    EXPECT_EQ(Items[2]->text(), "Exit");
    W.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    Items[0]->trigger();
    EXPECT_TRUE(W.isVisible());
    EXPECT_FALSE(Tray->Shown);
    // A second start brings the window forward: the icon goes too.
    W.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    BringWindowForward(&W);
    EXPECT_TRUE(W.isVisible());
    EXPECT_FALSE(Tray->Shown);
    W.showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    EXPECT_TRUE(Tray->Shown);
    int Closes = 0;
    TCloseCounter Counter(&W, Closes);
    Items[2]->trigger();
    EXPECT_EQ(Closes, 1); // the File Exit command: the window's close
}

// Desktops differ in what they report of a click on the icon: a single left
// click brings the window back as a double click does; the menu button and
// the middle button leave it in the notification area.
TEST_F(MainCompletionTest, AClickOnTheIconRestoresTheWindow)
{
    const struct
    {
        QSystemTrayIcon::ActivationReason Why;
        bool Restores;
    } Cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, true},
        {QSystemTrayIcon::Context, false},
        {QSystemTrayIcon::MiddleClick, false},
    };
    TfrmMain& W = Open([](TOptions& O) { O.MinimizeToTray = true; });
    for (const auto& Case : Cases) {
        SCOPED_TRACE(int(Case.Why));
        W.showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
        Tray->Activated(Case.Why);
        QTest::qWait(0);
        EXPECT_EQ(W.isVisible(), Case.Restores);
        EXPECT_EQ(Tray->Shown, !Case.Restores);
        if (!Case.Restores)
            Tray->Activated(QSystemTrayIcon::DoubleClick);
        ASSERT_TRUE(W.isVisible());
        EXPECT_FALSE(W.isMinimized());
    }
}

// Without a notification area, or with the option off, minimizing is plain.
TEST_F(MainCompletionTest, WithoutTheIconMinimizingIsPlain)
{
    for (const bool Available : {false, true}) {
        SCOPED_TRACE(Available);
        TfrmMain& W = Open([Available](TOptions& O) { O.MinimizeToTray = !Available; });
        Tray->Available = Available;
        W.showMinimized();
        QTest::qWait(100);
        EXPECT_TRUE(W.isVisible());
        EXPECT_TRUE(W.isMinimized());
        EXPECT_FALSE(Tray->Shown);
        Env.CloseAndDestroy();
    }
}

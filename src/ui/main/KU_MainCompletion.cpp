// What acts on the queue or the window as a whole: the completion actions
// when the queue has run dry, the schedule that starts and stops the queue,
// and the notification-area icon the window may minimize into.
//
// The completion chain never waits inside the queue-done report: each
// countdown is a dialog shown (modal to the user, not a nested loop) whose
// end carries its action out and shows the next one.
#include "ui/main/KU_Main.h"

#include "platform/Power.h"
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/TrayIcon.h"
#include "ui/dialogs/KU_AutoDlg.h"
#include "ui/dialogs/KU_Schedule.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QEvent>
#include <QMenu>
#include <QStyle>
#include <QTimer>

namespace {

constexpr int CountdownSeconds = 10;

// Passes the window's minimize and show events on: the frame's own handlers
// stay as they are.
class TWindowStateWatch : public QObject
{
public:
    TWindowStateWatch(QObject* Parent, std::function<void(QEvent::Type)> Handler)
        : QObject(Parent), FHandler(std::move(Handler))
    {
    }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override
    {
        if (Event->type() == QEvent::WindowStateChange || Event->type() == QEvent::Show)
            FHandler(Event->type());
        return QObject::eventFilter(Watched, Event);
    }

private:
    std::function<void(QEvent::Type)> FHandler;
};

} // namespace

void TfrmMain::HookCompletionActions()
{
    // The user's own stops: a queue stopped by hand never ends in a
    // shutdown. Any start of the queue lifts that again.
    for (QAction* Stop : {acQueuePauseAll, acQueueAbortAll})
        connect(Stop, &QAction::triggered, this, [this] { FCompletionGuard.UserStopped(); });
    for (QAction* Start : {acQueueProcess, acQueueResume})
        connect(Start, &QAction::triggered, this, [this] { FCompletionGuard.QueueStarted(); });
    connect(QueueManager->QueueView(), &TListModel::RowAdded, this,
            [this] { FCompletionGuard.QueueStarted(); });

    tmrSchedule = new QTimer(this);
    tmrSchedule->setObjectName("tmrSchedule");
    tmrSchedule->setInterval(1000);
    connect(tmrSchedule, &QTimer::timeout, this, [this] { tmrScheduleTimer(); });
    SetItemHandler(mnSchedule, [this] { mnScheduleClick(); });
    SetItemHandler(tbSchedule, [this] { tbScheduleClick(); });

    SetupTrayIcon();
    installEventFilter(new TWindowStateWatch(this, [this](QEvent::Type Type) {
        if (Type == QEvent::Show)
            WindowShown();
        else if (isMinimized())
            AppMinimize();
    }));
}

// ---------------------------------------------------------------------------
// Completion actions
// ---------------------------------------------------------------------------

std::vector<TItemState> TfrmMain::QueueStates() const
{
    std::vector<TItemState> States;
    for (const TItemInfo* Item : QueueManager->Queue().Items())
        States.push_back(Item->State);
    return States;
}

void TfrmMain::CheckQueueDone()
{
    if (!FCompletionGuard.MayComplete(QueueStates()) || !FCompletion.Start(Options))
        return;
    ShowCountdown(FCompletion.CurrentMode());
}

void TfrmMain::ShowCountdown(int Mode)
{
    auto* Countdown = new TfrmAuto(this);
    Countdown->Seconds = CountdownSeconds;
    Countdown->SetMode(Mode);
    Countdown->setModal(true);
    connect(Countdown, &QDialog::finished, Countdown, &QObject::deleteLater);
    connect(Countdown, &QDialog::finished, this, [this](int Result) { CountdownDone(Result); });
    Countdown->show();
}

void TfrmMain::CountdownDone(int Result)
{
    switch (FCompletion.Answer(Result)) {
    case TCompletionChain::TAction::Disconnect:
        if (Session->State() != ssIdle)
            Session->Disconnect();
        break;
    case TCompletionChain::TAction::Shutdown:
        if (ShutdownComputer()) {
            // The computer goes down: the program ends as if the user closed it.
            FCompletion = TCompletionChain();
            close();
            return;
        }
        break;
    case TCompletionChain::TAction::Hibernate:
        Hibernate();
        break;
    case TCompletionChain::TAction::None:
        break;
    }
    if (FCompletion.Running())
        ShowCountdown(FCompletion.CurrentMode());
    else if (FCompletion.CloseNow())
        close();
}

// A refusal (the seat's policy, no logind) is told and the program goes on:
// it must not end as if the computer were going down.
bool TfrmMain::ShutdownComputer()
{
    std::string Error;
    if (PowerControl().PowerOff(Error))
        return true;
    LogMessage(lkError, "Can not shut down the computer: " + Error);
    MessageDlg("Can not shut down the computer.", mtError, MB_OK);
    return false;
}

bool TfrmMain::Hibernate()
{
    std::string Error;
    if (PowerControl().Hibernate(Error))
        return true;
    LogMessage(lkError, "Hibernate failed: " + Error);
    MessageBox("Hibernate failed!", AppFolderName, MB_OK | MB_ICONERROR);
    return false;
}

// ---------------------------------------------------------------------------
// Schedule
// ---------------------------------------------------------------------------

// A schedule whose start has passed by the time it is set opens the dialog
// again.
void TfrmMain::mnScheduleClick()
{
    for (;;) {
        TfrmSchedule Dialog(this, [this] { return Schedule.Now(); });
        Dialog.SetSchedule(Options.ScheduleStart, Options.ScheduleStop);
        if (RunModal(Dialog) != IDOK)
            return;
        Options.ScheduleStart = Dialog.StartAt();
        Options.ScheduleStop = Dialog.StopAt();
        if (ApplyScheduleArm(Schedule.Rearm(Options.ScheduleStart)))
            return;
    }
}

void TfrmMain::tbScheduleClick()
{
    if (!ApplyScheduleArm(Schedule.Press(Options.ScheduleStart)))
        mnScheduleClick();
}

// The button and the timer as the schedule's state has them; false when a
// start time is to be asked for.
bool TfrmMain::ApplyScheduleArm(TScheduleTimer::TArm Arm)
{
    tbSchedule->setChecked(Schedule.ButtonDown());
    if (Schedule.TimerOn())
        tmrSchedule->start();
    else
        tmrSchedule->stop();
    return Arm != TScheduleTimer::TArm::OpenDialog;
}

void TfrmMain::tmrScheduleTimer()
{
    const TScheduleTimer::TTick Tick = Schedule.Tick(Options.ScheduleStart, Options.ScheduleStop);
    tbSchedule->setChecked(Schedule.ButtonDown());
    if (Tick.StartQueue) {
        FCompletionGuard.QueueStarted();
        QueueManager->Process();
    }
    if (Tick.StopQueue) {
        tmrSchedule->stop();
        FCompletionGuard.UserStopped();
        QueueManager->Pause(-1);
    }
}

// ---------------------------------------------------------------------------
// Notification icon
// ---------------------------------------------------------------------------

void TfrmMain::SetupTrayIcon()
{
    TrayMenu = new QMenu(this);
    TrayMenu->setObjectName("TrayMenu");
    QAction* Restore = TrayMenu->addAction("Restore");
    Restore->setObjectName("mnTrayRestore");
    Restore->setData(1);
    TrayMenu->addSeparator();
    QAction* Exit = TrayMenu->addAction("Exit");
    Exit->setObjectName("mnTrayExit");
    Exit->setData(2);
    for (QAction* Item : {Restore, Exit})
        connect(Item, &QAction::triggered, this, [this, Item] { TrayMenuClick(Item->data().toInt()); });

    TrayIcon = CreateTrayIcon();
    QIcon Icon = windowIcon();
    if (Icon.isNull())
        Icon = QIcon::fromTheme("network-server", style()->standardIcon(QStyle::SP_DriveNetIcon));
    TrayIcon->SetIcon(Icon);
    TrayIcon->SetToolTip(QString::fromStdString(AppFolderName));
    TrayIcon->SetMenu(TrayMenu);
    TrayIcon->OnActivate = [this] { AppRestore(); };
}

// Where the desktop has no notification area the window minimizes as usual.
void TfrmMain::AppMinimize()
{
    if (Options.MinimizeToTray && TrayIcon->IsAvailable())
        SetTrayMode(false);
}

void TfrmMain::AppRestore()
{
    if (!RestoredFromTray)
        SetTrayMode(true);
}

void TfrmMain::SetTrayMode(bool Restore)
{
    RestoredFromTray = Restore;
    if (Restore) {
        BringWindowForward(this);
        TrayIcon->Hide();
        return;
    }
    TrayIcon->Show();
    // Hidden once the minimize has been handled: no taskbar button is left.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!RestoredFromTray)
                hide();
        },
        Qt::QueuedConnection);
}

// Shown by other means (a second start brings the window forward): the
// icon goes. The desktop's own show notices of the hidden window do not count.
void TfrmMain::WindowShown()
{
    if (isVisible() && !isMinimized() && TrayIcon->IsShown()) {
        TrayIcon->Hide();
        RestoredFromTray = true;
    }
}

void TfrmMain::TrayMenuClick(int Tag)
{
    if (Tag == 1)
        AppRestore();
    else if (Tag == 2)
        Exit1->trigger();
}

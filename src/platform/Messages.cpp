#include "platform/Messages.h"
#include "platform/MsgWindow.h"
#include "rtl/SysUtils.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr UINT MinimumTimerMs = 10;

// Messages and calls this thread's windows have handled, for WaitMessage.
thread_local uint64_t Handled = 0;

// Event types of our own, registered once at start-up.
const QEvent::Type MessageEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type CallEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type KillEventType = QEvent::Type(QEvent::registerEventType());

// A posted message with its optional last-moment check.
class TMessageEvent : public QEvent
{
public:
    TMessageEvent(const TMessage& Msg, std::function<bool()> Deliver)
        : QEvent(MessageEventType), Message(Msg), Deliver(std::move(Deliver))
    {
    }
    TMessage Message;
    std::function<bool()> Deliver;
};

// A function to run on the window's thread.
class TCallEvent : public QEvent
{
public:
    explicit TCallEvent(std::function<void(QObject*)> Fn) : QEvent(CallEventType), Fn(std::move(Fn)) {}
    std::function<void(QObject*)> Fn;
};

// The hidden window. Only its own thread touches it, except Dead, which
// DeallocateHWnd sets from any thread so that queued messages are dropped at
// once; the object itself is deleted on its own thread.
class THiddenWindow : public QObject
{
public:
    explicit THiddenWindow(TWndMethod Method) : FMethod(std::move(Method)) {}

    LRESULT Dispatch(TMessage& Msg);
    // Stops the timers and deletes the window, or, while its handler is
    // running, as soon as the outermost handler call returns.
    void Kill();
    void StartTimer(UINT_PTR Id, UINT Elapse);
    bool StopTimer(UINT_PTR Id);

    std::atomic<bool> Dead{false};

protected:
    bool event(QEvent* E) override;
    void timerEvent(QTimerEvent* E) override;

private:
    TWndMethod FMethod;
    int FDepth = 0;
    bool FKillPending = false;
    std::map<UINT_PTR, int> FTimers; // timer id -> Qt timer id
};

LRESULT THiddenWindow::Dispatch(TMessage& Msg)
{
    ++FDepth;
    try {
        FMethod(Msg);
    } catch (...) {
        // As from the message loop: the program's handler shows it to the user.
        HandleException(std::current_exception());
    }
    --FDepth;
    const LRESULT Result = Msg.Result;
    if (FDepth == 0 && FKillPending)
        delete this;
    return Result;
}

void THiddenWindow::Kill()
{
    Dead = true;
    for (const auto& [Id, QtId] : FTimers)
        killTimer(QtId);
    FTimers.clear();
    if (FDepth > 0)
        FKillPending = true;
    else
        delete this;
}

void THiddenWindow::StartTimer(UINT_PTR Id, UINT Elapse)
{
    if (Dead)
        return;
    StopTimer(Id);
    const int QtId = startTimer(int(std::clamp<UINT>(Elapse, MinimumTimerMs, INT32_MAX)));
    if (QtId != 0)
        FTimers[Id] = QtId;
}

bool THiddenWindow::StopTimer(UINT_PTR Id)
{
    const auto It = FTimers.find(Id);
    if (It == FTimers.end())
        return false;
    killTimer(It->second);
    FTimers.erase(It);
    return true;
}

bool THiddenWindow::event(QEvent* E)
{
    const QEvent::Type Type = E->type();
    if (Type == MessageEventType) {
        ++Handled;
        auto* M = static_cast<TMessageEvent*>(E);
        if (!Dead && (!M->Deliver || M->Deliver()))
            Dispatch(M->Message);
        return true;
    }
    if (Type == CallEventType) {
        ++Handled;
        if (!Dead)
            static_cast<TCallEvent*>(E)->Fn(this);
        return true;
    }
    if (Type == KillEventType) {
        Kill();
        return true;
    }
    return QObject::event(E);
}

void THiddenWindow::timerEvent(QTimerEvent* E)
{
    const auto It = std::find_if(FTimers.begin(), FTimers.end(),
                                 [E](const auto& Entry) { return Entry.second == E->timerId(); });
    if (Dead || It == FTimers.end())
        return;
    TMessage Msg{WM_TIMER, It->first, 0, 0};
    Dispatch(Msg);
}

// The process-wide handle table. It is never destroyed, so a window freed by a
// static destructor at exit still finds it. Every post and timer call looks a
// handle up while workers and the GUI thread post to each other all the time,
// so lookups share the lock and only making and freeing a window take it alone.
struct TWindowTable
{
    std::shared_mutex Lock;
    std::unordered_map<HWND, THiddenWindow*> Windows;
    HWND NextHandle = 0x10000;
};

TWindowTable& Table()
{
    static auto* const Instance = new TWindowTable;
    return *Instance;
}

// The window when it is alive and belongs to the calling thread, else nullptr.
THiddenWindow* OwnWindow(HWND Wnd)
{
    TWindowTable& T = Table();
    std::shared_lock<std::shared_mutex> Guard(T.Lock);
    const auto It = T.Windows.find(Wnd);
    if (It == T.Windows.end() || It->second->thread() != QThread::currentThread())
        return nullptr;
    return It->second;
}

// Posts E to the window (taking it) while the table lock keeps the window
// alive; false, and E deleted, for a dead handle.
bool PostToWindow(HWND Wnd, QEvent* E)
{
    TWindowTable& T = Table();
    std::shared_lock<std::shared_mutex> Guard(T.Lock);
    const auto It = T.Windows.find(Wnd);
    if (It == T.Windows.end()) {
        delete E;
        return false;
    }
    QCoreApplication::postEvent(It->second, E);
    return true;
}

// Runs Fn at once on the window's own thread, else queues it there.
bool OnWindowThread(HWND Wnd, const std::function<void(QObject*)>& Fn)
{
    if (THiddenWindow* Own = OwnWindow(Wnd)) {
        Fn(Own);
        return true;
    }
    return PostToWindow(Wnd, new TCallEvent(Fn));
}

// A wait in progress on this thread: the test that ends it and the level of
// event loops it was begun at.
struct TWaitFrame
{
    const std::function<bool()>* Over;
    int LoopLevel;
};

thread_local std::vector<TWaitFrame> Waits;

// Qt's event dispatchers differ in what ends processEvents(WaitForMoreEvents):
// the glib one returns once it has delivered anything, the plain Unix one
// (QT_NO_GLIB, or a Qt built without glib) delivers what was posted and then
// sleeps on, though a message it delivered ended the wait. So the innermost
// wait wakes its thread's dispatcher when it is about to sleep and the wait is
// already over, whichever dispatcher it is; not inside a loop begun on top of
// the wait (a modal dialog), which would spin until it closed.
void WakeBeforeSleepWhenOver()
{
    if (Waits.empty())
        return;
    const TWaitFrame& Top = Waits.back();
    QThread* Thread = QThread::currentThread();
    if (Thread->loopLevel() == Top.LoopLevel && (*Top.Over)())
        Thread->eventDispatcher()->interrupt();
}

class TWaitScope
{
public:
    explicit TWaitScope(const std::function<bool()>& Over)
    {
        QThread* Thread = QThread::currentThread();
        QAbstractEventDispatcher* Dispatcher = Thread->eventDispatcher();
        thread_local QPointer<QAbstractEventDispatcher> Hooked;
        if (Hooked != Dispatcher) {
            QObject::connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, Dispatcher,
                             &WakeBeforeSleepWhenOver);
            Hooked = Dispatcher;
        }
        Waits.push_back({&Over, Thread->loopLevel()});
    }
    ~TWaitScope() { Waits.pop_back(); }
    TWaitScope(const TWaitScope&) = delete;
    TWaitScope& operator=(const TWaitScope&) = delete;
};

// A thread adopted by Qt has no event dispatcher until an event loop is made
// on it; without one its windows would never see a message.
void EnsureEventDispatcher()
{
    if (QThread::currentThread()->eventDispatcher() == nullptr)
        QEventLoop Loop;
}

} // namespace

HWND AllocateHWnd(TWndMethod Method)
{
    if (!Method)
        return 0;
    EnsureEventDispatcher();
    auto* Window = new THiddenWindow(std::move(Method));
    TWindowTable& T = Table();
    std::lock_guard<std::shared_mutex> Guard(T.Lock);
    const HWND Handle = T.NextHandle++;
    T.Windows.emplace(Handle, Window);
    return Handle;
}

void DeallocateHWnd(HWND Wnd)
{
    THiddenWindow* Window = nullptr;
    {
        TWindowTable& T = Table();
        std::lock_guard<std::shared_mutex> Guard(T.Lock);
        const auto It = T.Windows.find(Wnd);
        if (It == T.Windows.end())
            return;
        Window = It->second;
        T.Windows.erase(It);
        Window->Dead = true;
        if (Window->thread() != QThread::currentThread()) {
            // Only the owner thread deletes the window, and only after this
            // event, so the object is alive while it is posted.
            QCoreApplication::postEvent(Window, new QEvent(KillEventType));
            return;
        }
    }
    Window->Kill();
}

bool IsWindow(HWND Wnd)
{
    TWindowTable& T = Table();
    std::shared_lock<std::shared_mutex> Guard(T.Lock);
    return T.Windows.count(Wnd) != 0;
}

bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    return PostMessageIf(Wnd, Msg, WParam, LParam, nullptr);
}

bool PostMessageIf(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, std::function<bool()> Deliver)
{
    return PostToWindow(Wnd, new TMessageEvent(TMessage{Msg, WParam, LParam, 0}, std::move(Deliver)));
}

bool RunOnWindowThread(HWND Wnd, std::function<void(QObject* Window)> Fn)
{
    return OnWindowThread(Wnd, Fn);
}

LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam)
{
    THiddenWindow* Window = OwnWindow(Wnd);
    if (Window == nullptr)
        return 0;
    TMessage M{Msg, WParam, LParam, 0};
    return Window->Dispatch(M);
}

UINT_PTR SetTimer(HWND Wnd, UINT_PTR IDEvent, UINT Elapse)
{
    if (IDEvent == 0)
        return 0;
    const bool Alive = OnWindowThread(
        Wnd, [IDEvent, Elapse](QObject* W) { static_cast<THiddenWindow*>(W)->StartTimer(IDEvent, Elapse); });
    return Alive ? IDEvent : 0;
}

bool KillTimer(HWND Wnd, UINT_PTR IDEvent)
{
    if (THiddenWindow* Own = OwnWindow(Wnd))
        return Own->StopTimer(IDEvent);
    return PostToWindow(
        Wnd, new TCallEvent([IDEvent](QObject* W) { static_cast<THiddenWindow*>(W)->StopTimer(IDEvent); }));
}

void ProcessMessages()
{
    QEventLoop Loop;
    Loop.processEvents(QEventLoop::AllEvents);
}

void WaitMessage()
{
    QEventLoop Loop;
    const uint64_t Before = Handled;
    const std::function<bool()> Over = [Before] { return Handled != Before; };
    const TWaitScope Scope(Over);
    Loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool WaitUntil(const std::function<bool()>& Done, const QDeadlineTimer& Deadline)
{
    QEventLoop Loop;
    const TWaitScope Scope(Done);
    // The wake-up timer only ends the sleep of processEvents at the deadline;
    // it is re-armed when it has fired early or a handler moved the deadline.
    QTimer Wake;
    Wake.setSingleShot(true);
    Wake.setTimerType(Qt::PreciseTimer);
    qint64 ArmedFor = 0;
    for (;;) {
        if (Done())
            return true;
        if (Deadline.hasExpired())
            return false;
        if (!Deadline.isForever() && (!Wake.isActive() || ArmedFor != Deadline.deadline())) {
            ArmedFor = Deadline.deadline();
            Wake.start(int(std::clamp<qint64>(Deadline.remainingTime(), 1, INT32_MAX)));
        }
        Loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

bool WaitUntil(const std::function<bool()>& Done, int64_t TimeoutMs)
{
    const QDeadlineTimer Deadline =
        TimeoutMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(TimeoutMs, Qt::PreciseTimer);
    return WaitUntil(Done, Deadline);
}

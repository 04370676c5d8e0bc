#include "rtl/Thread.h"

#include "rtl/Pace.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

// The QThread whose run() is the TThread's body. It gets its event
// dispatcher from QThread::start, before run() is entered.
class TThreadRunner : public QThread
{
public:
    explicit TThreadRunner(TThread* AOwner) : FOwner(AOwner) {}

protected:
    void run() override { FOwner->Run(); }

private:
    TThread* FOwner;
};

namespace {

// A caller blocked in Synchronize, waiting for its call to have run.
struct TSyncWaiter
{
    bool Done = false;
    std::exception_ptr Error;
};

struct TSyncEntry
{
    TThread* Thread = nullptr;
    TThread::TThreadProcedure Method;
    TSyncWaiter* Waiter = nullptr; // null for a queued call
};

// The process-wide FIFO of calls to the GUI thread. Cond is signalled when
// a synchronous call arrives or has run, and when a thread finishes. It is
// never destroyed, so a worker still running at exit finds it intact.
// WakePosted: a wake-up of the GUI thread is on its way and has not begun to
// run the FIFO; a call appended meanwhile rides on it. Workers queue a call
// for every block and reply, so a burst costs one wake-up, not one each.
// MomentArmed: the GUI thread runs the FIFO at the next moment (a timer is
// set, or asked for), which a call queued for later rides on.
struct TSyncState
{
    std::mutex Lock;
    std::condition_variable Cond;
    std::deque<TSyncEntry> List;
    int SynchronousPending = 0;
    bool WakePosted = false;
    bool MomentArmed = false;
};

TSyncState& Sync()
{
    static TSyncState* State = new TSyncState;
    return *State;
}

bool HasGuiThread()
{
    return QCoreApplication::instance() != nullptr;
}

bool IsGuiThread()
{
    return HasGuiThread() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool RunFirst();
void Woken();

// Clears Flag (a wake-up that has come, from here on a new call needs a
// wake-up of its own) and runs the FIFO for a slice at most; GUI thread.
// Busy workers add calls while it runs (a finished file each), so "until it
// is empty" held the GUI thread for as long as they came faster than it ran
// them: a tenth of a second and more behind a big queue. What is left gets
// a wake-up of its own, after the events waiting.
void RunSliceAfter(bool TSyncState::*Flag)
{
    TSyncState& S = Sync();
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        S.*Flag = false;
    }
    const auto Until = std::chrono::steady_clock::now() + TThread::SyncSlice;
    while (RunFirst())
        if (std::chrono::steady_clock::now() >= Until)
            break;
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        if (S.List.empty() || S.WakePosted)
            return;
        S.WakePosted = true;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &Woken, Qt::QueuedConnection);
}

void Woken()
{
    RunSliceAfter(&TSyncState::WakePosted);
}

void ArmMoment()
{
    QTimer::singleShot(MsToNextMoment(), Qt::PreciseTimer, QCoreApplication::instance(),
                       [] { RunSliceAfter(&TSyncState::MomentArmed); });
}

enum class TWhen { Soon, Later };

void Append(TSyncEntry Entry, TWhen When)
{
    TSyncState& S = Sync();
    const bool HasGui = HasGuiThread();
    void (*Post)() = nullptr;
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        S.SynchronousPending += Entry.Waiter != nullptr;
        S.List.push_back(std::move(Entry));
        if (HasGui && !S.WakePosted) {
            if (When == TWhen::Soon)
                Post = &Woken;
            else if (!S.MomentArmed)
                Post = &ArmMoment;
            S.WakePosted = Post == &Woken;
            S.MomentArmed = S.MomentArmed || Post == &ArmMoment;
        }
    }
    S.Cond.notify_all();
    if (Post)
        QMetaObject::invokeMethod(QCoreApplication::instance(), Post, Qt::QueuedConnection);
}

// Runs the first call of the FIFO on the GUI thread; false when it is empty.
bool RunFirst()
{
    TSyncState& S = Sync();
    TSyncEntry Entry;
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        if (S.List.empty())
            return false;
        Entry = std::move(S.List.front());
        S.List.pop_front();
        S.SynchronousPending -= Entry.Waiter != nullptr;
    }
    std::exception_ptr Error;
    try {
        Entry.Method();
    } catch (...) {
        Error = std::current_exception();
    }
    if (!Entry.Waiter) {
        if (Error)
            HandleException(Error);
        return true;
    }
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        Entry.Waiter->Error = Error;
        Entry.Waiter->Done = true;
    }
    S.Cond.notify_all();
    return true;
}

bool HasSynchronousPending()
{
    TSyncState& S = Sync();
    std::lock_guard<std::mutex> Lock(S.Lock);
    return S.SynchronousPending > 0;
}

} // namespace

TThread::TThread() : FRunner(std::make_unique<TThreadRunner>(this)) {}

TThread::~TThread()
{
    if (FStarted && !Finished()) {
        Terminate();
        WaitFor();
    }
    FRunner->wait();
    RemoveQueuedEvents(this);
}

void TThread::Start()
{
    if (FStarted)
        throw EThread("Thread already started");
    FStarted = true;
    FRunner->start();
}

void TThread::Release()
{
    Terminate();
    if (!FStarted || FEnded)
        delete this;
    else
        FreeOnTerminate = true;
}

void TThread::Terminate()
{
    FTerminated.store(true);
    TerminatedSet();
}

int TThread::WaitFor()
{
    if (QThread::currentThread() == FRunner.get())
        throw EThread("A thread cannot wait for itself");
    if (!FStarted)
        return ReturnValue;
    if (!IsGuiThread()) {
        FRunner->wait();
        return ReturnValue;
    }
    // On the GUI thread: serve threads blocked in Synchronize (and the calls
    // queued before theirs) until this one has finished.
    TSyncState& S = Sync();
    ++FWaiting;
    for (;;) {
        {
            std::unique_lock<std::mutex> Lock(S.Lock);
            S.Cond.wait(Lock, [this, &S] { return FFinished.load() || S.SynchronousPending > 0; });
            if (FFinished.load())
                break;
        }
        while (HasSynchronousPending())
            RunFirst();
    }
    FRunner->wait();
    const int Result = ReturnValue;
    if (--FWaiting == 0 && FDeletePending) {
        FDeletePending = false;
        delete this;
    }
    return Result;
}

void TThread::Synchronize(TThread* AThread, const TThreadProcedure& Method)
{
    if (!HasGuiThread() || IsGuiThread()) {
        Method();
        return;
    }
    TSyncState& S = Sync();
    TSyncWaiter Waiter;
    Append(TSyncEntry{AThread, Method, &Waiter}, TWhen::Soon);
    std::unique_lock<std::mutex> Lock(S.Lock);
    S.Cond.wait(Lock, [&Waiter] { return Waiter.Done; });
    if (Waiter.Error)
        std::rethrow_exception(Waiter.Error);
}

void TThread::Queue(TThread* AThread, const TThreadProcedure& Method)
{
    Append(TSyncEntry{AThread, Method, nullptr}, TWhen::Soon);
}

void TThread::QueueLater(TThread* AThread, const TThreadProcedure& Method)
{
    Append(TSyncEntry{AThread, Method, nullptr}, TWhen::Later);
}

void TThread::RemoveQueuedEvents(TThread* AThread)
{
    TSyncState& S = Sync();
    std::lock_guard<std::mutex> Lock(S.Lock);
    std::erase_if(S.List, [AThread](const TSyncEntry& E) { return E.Thread == AThread && !E.Waiter; });
}

void TThread::CheckSynchronize()
{
    if (!IsGuiThread())
        return;
    while (RunFirst()) {
    }
}

void TThread::Run()
{
    TSyncState& S = Sync();
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    Queue(this, [this] { Ended(); });
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        FFinished.store(true);
    }
    S.Cond.notify_all();
}

void TThread::Ended()
{
    FEnded = true;
    std::exception_ptr Error;
    try {
        if (OnTerminate)
            OnTerminate(this);
    } catch (...) {
        Error = std::current_exception();
    }
    if (FreeOnTerminate) {
        if (FWaiting > 0)
            FDeletePending = true;
        else
            delete this;
    }
    if (Error)
        std::rethrow_exception(Error);
}

/*
 * Keeps a record for each open socket and turns descriptor readiness into window messages.
 * SelectNotices stores a registration in the record and has a watcher created on the window's
 * thread. The watcher's handlers run there: they post a notice, switch off what they reported and
 * call SyncLocked, so a level-triggered notifier does not fire again for the same state. Socket
 * calls that re-enable a notice reach the watcher through SyncNotices. The registry lock guards
 * only the lookup table; the watcher pointer and the flags belong to the record's own lock.
 */
#include "platform/WinSockNotifier.h"
#include "platform/MsgWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace {

constexpr long AllEvents = FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;

// Every socket call and every notice looks its socket up, from all the
// connections' threads at once: lookups share the lock.
struct TSocketRegistry
{
    std::shared_mutex Lock;
    std::unordered_map<int, TSocketRef> Sockets;
    // Raised under the exclusive lock, so two records never share a value. If descriptor 7 is
    // closed and opened again, its records may carry 4 and 5, and a notice made for (7, 4) no
    // longer matches.
    uint64_t NextGeneration = 1;
};

// Never destroyed: sockets may be closed by static destructors at exit.
TSocketRegistry& Registry()
{
    static auto* const Instance = new TSocketRegistry;
    return *Instance;
}

const QEvent::Type SyncEventType = QEvent::Type(QEvent::registerEventType());
const QEvent::Type DeleteEventType = QEvent::Type(QEvent::registerEventType());

bool OnThreadOf(const QObject* Obj)
{
    return Obj->thread() == QThread::currentThread();
}

bool MakeNonBlocking(int Fd)
{
    const int Flags = fcntl(Fd, F_GETFL);
    return Flags >= 0 && fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) == 0;
}

bool Transient(int Err)
{
    return Err == EAGAIN || Err == EWOULDBLOCK || Err == EINTR;
}

} // namespace

// --- registry ---------------------------------------------------------------

TSocketRef RegisterSocket(int Fd, int Type)
{
    TSocketRegistry& Reg = Registry();
    std::lock_guard<std::shared_mutex> Guard(Reg.Lock);
    auto Rec = std::make_shared<TSocketRecord>(Fd, Type, Reg.NextGeneration++);
    Reg.Sockets[Fd] = Rec;
    return Rec;
}

namespace {

bool InHandleRange(SOCKET S)
{
    // Descriptors are ints. Without this check a 64-bit handle such as 0x100000003 would be cut to
    // 3 by the conversion and find an unrelated socket. INVALID_SOCKET is turned away here too.
    return S <= SOCKET(INT_MAX);
}

} // namespace

TSocketRef FindSocket(SOCKET S)
{
    if (!InHandleRange(S))
        return nullptr;
    TSocketRegistry& Reg = Registry();
    std::shared_lock<std::shared_mutex> Guard(Reg.Lock);
    const auto It = Reg.Sockets.find(int(S));
    return It == Reg.Sockets.end() ? nullptr : It->second;
}

TSocketRef UnregisterSocket(SOCKET S)
{
    if (!InHandleRange(S))
        return nullptr;
    TSocketRegistry& Reg = Registry();
    std::lock_guard<std::shared_mutex> Guard(Reg.Lock);
    const auto It = Reg.Sockets.find(int(S));
    if (It == Reg.Sockets.end())
        return nullptr;
    TSocketRef Rec = std::move(It->second);
    Reg.Sockets.erase(It);
    return Rec;
}

std::vector<SOCKET> OpenSockets()
{
    TSocketRegistry& Reg = Registry();
    std::shared_lock<std::shared_mutex> Guard(Reg.Lock);
    std::vector<SOCKET> Result;
    for (const auto& Entry : Reg.Sockets)
        Result.push_back(SOCKET(Entry.first));
    return Result;
}

bool IsOpenSocket(SOCKET S, uint64_t Generation)
{
    const TSocketRef Rec = FindSocket(S);
    return Rec && Rec->Generation == Generation;
}

// --- registration -----------------------------------------------------------

int SelectNotices(const TSocketRef& R, HWND Wnd, UINT Msg, long Events)
{
    // Events 0 only cancels, so it needs no live window.
    if ((Events & ~AllEvents) != 0 || (Events != 0 && !IsWindow(Wnd)))
        return WSAEINVAL;
    // Done for Events 0 as well: cancelling leaves the socket non-blocking.
    if (!MakeNonBlocking(R->Fd))
        return WinsockErrorFromErrno(errno);
    TSocketWatcher* OldHere = nullptr;
    uint64_t Serial = 0;
    {
        std::lock_guard<std::mutex> Guard(R->Lock);
        if (R->Closed)
            return WSAENOTSOCK;
        R->NonBlocking = true;
        R->Wnd = Events != 0 ? Wnd : 0;
        R->Msg = Msg;
        R->Events = Events;
        // Re-arming all three makes the level-triggered notifiers report the present state again.
        // CloseReported is left alone, so a close already announced is not announced twice.
        R->ReadEnabled = R->WriteEnabled = R->OobEnabled = true;
        Serial = ++R->SelectSerial;
        if (R->Watcher != nullptr && Events != 0 && R->Watcher->Window() == Wnd) {
            // The watcher takes Msg and Events from the record each time, so for the same window
            // it only has to be synchronised, not rebuilt.
            SyncNotices(*R);
            return 0;
        }
        // The notifiers must be destroyed on the thread they live on, so a watcher of another
        // thread is only asked to delete itself.
        if (TSocketWatcher* Old = std::exchange(R->Watcher, nullptr)) {
            if (OnThreadOf(Old))
                OldHere = Old;
            else
                Old->DeleteOnOwnThread();
        }
    }
    // The destructor takes R->Lock, which is not recursive; deleting inside the block above would
    // deadlock.
    delete OldHere;
    if (Events == 0)
        return 0;
    // The lock is not held across this call because the closure takes it itself. Meanwhile the
    // socket may have been closed or registered again: if this set-up has serial 5 and a later one
    // has made it 6, the closure returns and leaves the watcher to the later one.
    const bool Alive = RunOnWindowThread(Wnd, [R, Wnd, Serial](QObject* Window) {
        std::lock_guard<std::mutex> Guard(R->Lock);
        if (R->Closed || R->SelectSerial != Serial || R->Watcher != nullptr)
            return;
        R->Watcher = new TSocketWatcher(R, Wnd, Window);
        R->Watcher->SyncLocked();
    });
    return Alive ? 0 : WSAEINVAL;
}

void SyncNotices(TSocketRecord& R)
{
    // The held lock keeps W alive here: its destructor must take the same lock to clear R.Watcher
    // before the object can go away.
    TSocketWatcher* W = R.Watcher;
    if (W == nullptr)
        return;
    if (OnThreadOf(W))
        W->SyncLocked();
    else
        QCoreApplication::postEvent(W, new QEvent(SyncEventType));
}

void StopNotices(TSocketRecord& R)
{
    TSocketWatcher* Here = nullptr;
    {
        std::lock_guard<std::mutex> Guard(R.Lock);
        // Set in the same locked step that detaches the watcher, so neither a later SelectNotices
        // nor a set-up still queued can attach a new one.
        R.Closed = true;
        TSocketWatcher* W = std::exchange(R.Watcher, nullptr);
        if (W != nullptr && OnThreadOf(W))
            Here = W;
        else if (W != nullptr)
            W->DeleteOnOwnThread();
    }
    delete Here;
}

// --- the watcher ------------------------------------------------------------

TSocketWatcher::TSocketWatcher(TSocketRef Rec, HWND Wnd, QObject* Window)
    : QObject(Window), FRec(std::move(Rec)), FWnd(Wnd), FRead(QSocketNotifier::Read),
      FWrite(QSocketNotifier::Write), FOob(QSocketNotifier::Exception)
{
    // setSocket leaves a notifier disabled, so nothing fires until the first SyncLocked.
    for (QSocketNotifier* N : {&FRead, &FWrite, &FOob})
        N->setSocket(FRec->Fd);
    connect(&FRead, &QSocketNotifier::activated, this, [this] { OnRead(); });
    connect(&FWrite, &QSocketNotifier::activated, this, [this] { OnWrite(); });
    connect(&FOob, &QSocketNotifier::activated, this, [this] { OnOob(); });
}

TSocketWatcher::~TSocketWatcher()
{
    std::lock_guard<std::mutex> Guard(FRec->Lock);
    // The record may already point to a successor or to nothing; only the watcher's own pointer
    // may be cleared.
    if (FRec->Watcher == this)
        FRec->Watcher = nullptr;
}

bool TSocketWatcher::Current() const
{
    // False for a watcher that has been replaced or whose socket is closed but whose queued
    // deletion has not run yet. Its handlers then post nothing and SyncLocked turns all three
    // notifiers off.
    return FRec->Watcher == this && !FRec->Closed;
}

void TSocketWatcher::SyncLocked()
{
    const TSocketRecord& R = *FRec;
    bool Read = false, Write = false, Oob = false;
    if (Current() && R.Events != 0) {
        switch (R.Phase) {
        case TSocketPhase::Listening:
            Read = R.ReadEnabled && (R.Events & FD_ACCEPT) != 0;
            break;
        case TSocketPhase::Connecting:
            // Watched whatever Events holds: the end of a connect shows as writability, and the
            // phase must move on even when FD_CONNECT was not asked for.
            Write = true;
            break;
        case TSocketPhase::Connected:
            // A close also shows as readability, so FD_CLOSE alone needs the read notifier. End of
            // stream stays readable, so without the CloseReported test the notifier would fire
            // without pause.
            Read = R.ReadEnabled && !R.CloseReported && (R.Events & (FD_READ | FD_CLOSE)) != 0;
            Write = R.WriteEnabled && (R.Events & FD_WRITE) != 0;
            Oob = R.OobEnabled && !R.CloseReported && (R.Events & FD_OOB) != 0;
            break;
        case TSocketPhase::Idle:
        case TSocketPhase::Failed:
            break;
        }
    }
    FRead.setEnabled(Read);
    FWrite.setEnabled(Write);
    FOob.setEnabled(Oob);
}

void TSocketWatcher::DeleteOnOwnThread()
{
    QCoreApplication::postEvent(this, new QEvent(DeleteEventType));
}

bool TSocketWatcher::event(QEvent* E)
{
    if (E->type() == SyncEventType) {
        std::lock_guard<std::mutex> Guard(FRec->Lock);
        SyncLocked();
        return true;
    }
    if (E->type() == DeleteEventType) {
        // No lock is held, since the destructor takes it, and no member may be touched afterwards.
        delete this;
        return true;
    }
    return QObject::event(E);
}

void TSocketWatcher::OnRead()
{
    std::lock_guard<std::mutex> Guard(FRec->Lock);
    TSocketRecord& R = *FRec;
    if (Current()) {
        if (R.Phase == TSocketPhase::Listening) {
            R.ReadEnabled = false;
            if (R.Events & FD_ACCEPT)
                Post(FD_ACCEPT, 0);
        } else if (R.Type != SOCK_STREAM) {
            // Datagram sockets skip the peek: an empty datagram would read as 0 bytes and look
            // like a closed stream.
            R.ReadEnabled = false;
            if (R.Events & FD_READ)
                Post(FD_READ, 0);
        } else {
            OnStreamRead();
        }
    }
    SyncLocked();
}

// A readable stream socket has data, has been closed by the peer (a peek reads
// 0) or has failed. Data is offered first; the close is seen once it is read.
void TSocketWatcher::OnStreamRead()
{
    TSocketRecord& R = *FRec;
    char Byte = 0;
    const ssize_t N = ::recv(R.Fd, &Byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (N > 0) {
        // Dropped even when FD_READ is not wanted; otherwise unread data would keep the notifier
        // firing for a socket registered only for FD_CLOSE.
        R.ReadEnabled = false;
        if (R.Events & FD_READ)
            Post(FD_READ, 0);
    } else if (N == 0) {
        ReportClose(0);
    } else if (!Transient(errno)) {
        ReportClose(WinsockErrorFromErrno(errno));
    }
}

void TSocketWatcher::ReportClose(int Error)
{
    TSocketRecord& R = *FRec;
    if (R.Events & FD_CLOSE) {
        R.CloseReported = true;
        Post(FD_CLOSE, Error);
    } else {
        R.ReadEnabled = false; // looked at again after the next recv
    }
}

void TSocketWatcher::OnWrite()
{
    std::lock_guard<std::mutex> Guard(FRec->Lock);
    TSocketRecord& R = *FRec;
    if (Current()) {
        if (R.Phase == TSocketPhase::Connecting) {
            OnConnectDone();
        } else {
            // A connected socket is writable most of the time, so the notifier has to stay off
            // until a send re-enables it.
            R.WriteEnabled = false;
            if (R.Events & FD_WRITE)
                Post(FD_WRITE, 0);
        }
    }
    SyncLocked();
}

// A pending connect has ended: one FD_CONNECT with its result and, when the
// connection is up, the first FD_WRITE. A refused connect gets no FD_CLOSE.
// A reset means the connection was made and the peer dropped it before we
// looked: the platform would have reported the connect, then the close.
void TSocketWatcher::OnConnectDone()
{
    TSocketRecord& R = *FRec;
    // An error kept from a connect that failed at once takes precedence. Otherwise SO_ERROR gives
    // the result, and since reading it also clears it, the value must be used from Err from here
    // on.
    int Err = std::exchange(R.ConnectErrno, 0);
    if (Err == 0) {
        socklen_t Len = sizeof(Err);
        if (getsockopt(R.Fd, SOL_SOCKET, SO_ERROR, &Err, &Len) != 0)
            Err = errno;
    }
    const bool ResetAfterConnect = Err == ECONNRESET || Err == EPIPE;
    if (Err != 0 && !ResetAfterConnect) {
        R.Phase = TSocketPhase::Failed;
        if (R.Events & FD_CONNECT)
            Post(FD_CONNECT, WinsockErrorFromErrno(Err));
        return;
    }
    R.Phase = TSocketPhase::Connected;
    R.ReadEnabled = R.OobEnabled = true;
    if (R.Events & FD_CONNECT)
        Post(FD_CONNECT, 0);
    // The first FD_WRITE is posted directly below; with the flag still set, the notifier would
    // soon post a second one.
    R.WriteEnabled = false;
    if (R.Events & FD_WRITE)
        Post(FD_WRITE, 0);
    // Comes last so that the window sees the connect before the close. Where SO_ERROR delivered
    // the reset, reading it has cleared it, so a later peek could not report that error.
    if (ResetAfterConnect)
        ReportClose(WSAECONNRESET);
}

// The exception notifier also fires on a socket error; only urgent data that
// is really there is reported, the error is left to the read side.
void TSocketWatcher::OnOob()
{
    std::lock_guard<std::mutex> Guard(FRec->Lock);
    TSocketRecord& R = *FRec;
    if (Current()) {
        // Dropped before the check, so a lasting socket error cannot make the exception notifier
        // fire in a loop.
        R.OobEnabled = false;
        char Byte = 0;
        if (::recv(R.Fd, &Byte, 1, MSG_OOB | MSG_PEEK | MSG_DONTWAIT) > 0 && (R.Events & FD_OOB))
            Post(FD_OOB, 0);
    }
    SyncLocked();
}

void TSocketWatcher::Post(long Event, int Error)
{
    const TSocketRecord& R = *FRec;
    const SOCKET S = SOCKET(R.Fd);
    const uint64_t Generation = R.Generation;
    // The closure holds the number and generation rather than the record, and is checked at
    // delivery. A refused connect, event 0x10 with error 10061 (0x274D), travels as LParam
    // 0x274D0010.
    PostMessageIf(R.Wnd, R.Msg, S, WSAMAKESELECTREPLY(WORD(Event), WORD(Error)),
                  [S, Generation] { return IsOpenSocket(S, Generation); });
}

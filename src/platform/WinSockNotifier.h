#pragma once
// Internal to the socket layer: the state kept for every open socket and the
// notifier that turns its readiness into WSAAsyncSelect notices.
//
// Every socket has a record in a process-wide registry keyed by descriptor.
// Each record carries a generation number: Linux hands a closed descriptor's
// number to the next socket at once, so a notice names its socket by number and
// generation and is dropped at delivery when that pair is no longer open.
//
// The notifier of a registered socket (TSocketWatcher) is a child of the
// window's object, lives on the window's thread and dies with the window. It
// watches the descriptor with level-triggered QSocketNotifiers and switches
// each one off after posting a notice; the socket calls that re-enable a notice
// (recv, accept, a send that would block) switch it on again.

#include "platform/WinSock.h"

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TSocketWatcher;

enum class TSocketPhase { Idle, Connecting, Connected, Listening, Failed };

struct TSocketRecord
{
    TSocketRecord(int Fd, int Type, uint64_t Generation) : Fd(Fd), Type(Type), Generation(Generation) {}

    const int Fd;
    const int Type; // SOCK_STREAM or SOCK_DGRAM
    const uint64_t Generation;

    std::mutex Lock; // guards everything below
    bool Closed = false;
    bool NonBlocking = false;
    bool ShutSend = false; // shutdown(SD_SEND or SD_BOTH) was called
    linger Linger{0, 0};   // as the caller set it
    TSocketPhase Phase = TSocketPhase::Idle;
    int ConnectErrno = 0; // a connect that failed at once, reported by FD_CONNECT

    // Registration of WSAAsyncSelect.
    HWND Wnd = 0;
    UINT Msg = 0;
    long Events = 0;
    uint64_t SelectSerial = 0; // counts registrations; a queued set-up for an older one is skipped
    // Re-enabling rules: a notice is switched off once posted and on again by
    // the call that re-enables it.
    bool ReadEnabled = true;
    bool WriteEnabled = true;
    bool OobEnabled = true;
    bool CloseReported = false;
    TSocketWatcher* Watcher = nullptr;
};

using TSocketRef = std::shared_ptr<TSocketRecord>;

// --- registry ---
TSocketRef RegisterSocket(int Fd, int Type);
// The open socket with that handle, else nullptr.
TSocketRef FindSocket(SOCKET S);
// Takes the socket out of the registry (its notices go stale); nullptr if unknown.
TSocketRef UnregisterSocket(SOCKET S);
std::vector<SOCKET> OpenSockets();
bool IsOpenSocket(SOCKET S, uint64_t Generation);

// --- notification (each takes the record's lock itself unless it says so) ---
// The body of WSAAsyncSelect; returns 0 or a Winsock error.
int SelectNotices(const TSocketRef& R, HWND Wnd, UINT Msg, long Events);
// Brings the watcher in line with the record after a re-enabling call; the
// caller holds R.Lock. Runs at once on the watcher's thread, else queued there.
void SyncNotices(TSocketRecord& R);
// Marks the record closed and removes its watcher; the caller closes the
// descriptor afterwards.
void StopNotices(TSocketRecord& R);

class TSocketWatcher : public QObject
{
public:
    TSocketWatcher(TSocketRef Rec, HWND Wnd, QObject* Window);
    ~TSocketWatcher() override;

    HWND Window() const { return FWnd; }
    // Switches the notifiers to what the record allows; R.Lock held.
    void SyncLocked();
    // Asks the watcher's thread to delete it; R.Lock held, the record no
    // longer points to it.
    void DeleteOnOwnThread();

protected:
    bool event(QEvent* E) override;

private:
    bool Current() const;
    void OnRead();
    void OnStreamRead();
    void OnWrite();
    void OnConnectDone();
    void OnOob();
    void ReportClose(int Error);
    void Post(long Event, int Error);

    TSocketRef FRec;
    HWND FWnd;
    QSocketNotifier FRead;
    QSocketNotifier FWrite;
    QSocketNotifier FOob;
};

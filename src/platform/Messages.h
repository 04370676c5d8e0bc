#pragma once
// Hidden windows, posted messages and timers.
//
// Objects with asynchronous work own a hidden window and post themselves
// numbered messages; sockets and name lookups answer the same way. A hidden
// window is a handle (HWND) into a process-wide table. It belongs to the thread
// that made it: its handler, its timers and every message posted to it run on
// that thread, in posting order. Any thread may post to any window; a message
// for a window that is destroyed before the message is handled is dropped.
//
// A thread that waits for something (a worker's blocking FTP call) pumps its
// own messages while it waits: ProcessMessages, WaitMessage or WaitUntil. Any
// message posted to a window of the waiting thread (WM_NULL will do) wakes it.

#include <QDeadlineTimer>

#include <cstdint>
#include <functional>

using HWND = std::uintptr_t; // 0 is no window; handles are never reused
using UINT = unsigned int;
using UINT_PTR = std::uintptr_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// Message numbers keep the platform's values.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_TIMER = 0x0113; // WParam: the timer id
constexpr UINT WM_USER = 0x0400;

struct TMessage
{
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0; // what SendMessage returns
};

using TWndMethod = std::function<void(TMessage& Msg)>;

// Makes a hidden window owned by the calling thread; Method handles its
// messages there. Returns 0 when Method is empty.
HWND AllocateHWnd(TWndMethod Method);
// Destroys the window: its timers stop, messages still queued for it are
// dropped, later posts fail. Safe from any thread and from inside the window's
// own handler (the handler object lives until that call returns). A dead or
// zero handle is ignored.
void DeallocateHWnd(HWND Wnd);
// True while the window exists.
bool IsWindow(HWND Wnd);

// Queues the message for the window's thread; thread-safe. False for a dead
// handle (nothing is queued).
bool PostMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);
// Calls the window's handler at once and returns its Result. Only the window's
// own thread may send; from another thread, or to a dead handle, nothing is
// called and the result is 0.
LRESULT SendMessage(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam);

// Starts (or, for an id the window already uses, restarts) a timer that
// delivers WM_TIMER with WParam = IDEvent every Elapse ms on the window's
// thread; below 10 ms counts as 10, as on the platform. Returns IDEvent, or 0
// for a dead handle or IDEvent 0.
UINT_PTR SetTimer(HWND Wnd, UINT_PTR IDEvent, UINT Elapse);
// Stops the timer; no WM_TIMER for it is delivered afterwards. False when the
// window is dead or has no such timer.
bool KillTimer(HWND Wnd, UINT_PTR IDEvent);
// SetTimer and KillTimer from another thread than the window's are queued to
// the window's thread and take effect when it handles events; such a KillTimer
// returns true for a live window.

// Handles every message, timer and socket notice that is pending for the
// calling thread, then returns without waiting.
void ProcessMessages();
// Sleeps until at least one message, timer or socket notice arrives for the
// calling thread and handles what has arrived.
void WaitMessage();

// The blocking wait of worker threads: runs a local event loop on the calling
// thread (its windows, timers and sockets keep working) until Done() returns
// true or the deadline passes. Done is checked first and after every batch of
// events handled. Deadline is read again after each batch, so a handler may
// push it forward (a time-out that measures silence); QDeadlineTimer::Forever
// waits without limit. Returns true when Done() became true. The deadline is a
// monotonic clock timer, never sleep-and-poll.
bool WaitUntil(const std::function<bool()>& Done, const QDeadlineTimer& Deadline);
// The same with a fixed time-out in ms; a negative TimeoutMs waits without limit.
bool WaitUntil(const std::function<bool()>& Done, int64_t TimeoutMs);

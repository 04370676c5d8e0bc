#pragma once
// What the socket layer needs from the hidden windows beyond the public API.
// Not for use outside src/platform.

#include "platform/Messages.h"

#include <QObject>

#include <functional>

// Posts like PostMessage; Deliver runs on the window's thread right before the
// handler and drops the message by returning false (a notice that has gone
// stale while it waited in the queue). Thread-safe; false for a dead handle.
bool PostMessageIf(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam, std::function<bool()> Deliver);

// Runs Fn with the window's object on the window's thread: at once when the
// caller is on that thread, else queued behind what is already posted to it
// (skipped when the window dies first). Objects that Fn makes children of the
// window die with it. False for a dead handle.
bool RunOnWindowThread(HWND Wnd, std::function<void(QObject* Window)> Fn);

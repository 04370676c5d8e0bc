// The pace at which the window shows work that changes thousands of times a
// second: rows of the queue views, log lines, status texts. Each of them is
// gathered and shown at most every ShowPaceMs, and all of them at the same
// moments (multiples of ShowPaceMs on a monotonic clock), so the window
// repaints once per moment rather than once per change, or once per kind of
// change. GUI thread only.
#pragma once

#include "rtl/Pace.h"

#include <functional>

class QObject;

// Runs Show at the next moment (within ShowPaceMs), unless Context has gone.
void ShowAtNextMoment(const QObject* Context, std::function<void()> Show);

// The schedule's rules that need no widget: the time the schedule dialog
// proposes, the two times it hands back, and the schedule timer's states,
// all read from a clock that tests replace.
//
// The timer's state: 0 waiting for the start, 1 started and waiting for the
// stop, 2 stopped. The tool button that arms it is down while its tag is 1.
#pragma once

#include "rtl/DateUtils.h"

#include <functional>

using TScheduleClock = std::function<TDateTime()>;

// The date of DateTime plus its time of day in whole seconds, with the
// seconds within the minute replaced by Seconds, plus Minutes and Hours: a
// result past midnight falls on the next day.
TDateTime AddTime(TDateTime DateTime, int Hours, int Minutes, int Seconds);

// What the schedule dialog shows for a schedule, and the schedule it keeps.
struct TScheduleView
{
    TDateTime StartAt = 0;    // 0 became now
    TDateTime StopAt = 0;     // 0 or less became StartAt
    TDateTime StartShown = 0; // the start pickers show its date and its time
    TDateTime StopShown = 0;  // the end pickers
    bool Stop = false;        // "Stop if not complete by"
};
// No start time proposes now cut to the minute plus 10 minutes; no stop time
// proposes the start's time likewise. A proposal shows the date of the time
// it proposes, so near midnight it is tomorrow's date.
TScheduleView ScheduleView(TDateTime StartAt, TDateTime StopAt, TDateTime Now);

// The schedule the dialog's "Set" takes from its pickers: the date of one
// picker and the time of day of the other; a stop time that is not after the
// start is dropped (0).
void ScheduleFromPickers(TDateTime StartDate, TDateTime StartTime, bool Stop, TDateTime StopDate,
                         TDateTime StopTime, TDateTime& StartAt, TDateTime& StopAt);

// The schedule tool button and timer.
class TScheduleTimer
{
public:
    explicit TScheduleTimer(TScheduleClock Clock = ::Now);
    void SetClock(TScheduleClock Clock) { FClock = std::move(Clock); }
    TDateTime Now() const { return FClock(); }

    enum class TArm {
        Armed,      // the timer runs, the button is down
        OpenDialog, // no start, or one that has passed: the button is up, ask for one
        Disarmed    // the button is up, the timer off
    };
    // The button was pressed (its tag goes from 0 to 1 or back).
    TArm Press(TDateTime ScheduleStart);
    // The dialog's OK: the button's tag goes back to 0, then it is pressed.
    TArm Rearm(TDateTime ScheduleStart);

    struct TTick
    {
        bool StartQueue = false;
        bool StopQueue = false;
    };
    // One second of the running timer.
    TTick Tick(TDateTime ScheduleStart, TDateTime ScheduleStop);

    bool ButtonDown() const { return FButtonTag == 1; }
    bool TimerOn() const { return FTimerOn; }
    int State() const { return FState; }

private:
    TArm Disarm(TArm Result);

    TScheduleClock FClock;
    int FButtonTag = 0;
    bool FTimerOn = false;
    int FState = 0;
};

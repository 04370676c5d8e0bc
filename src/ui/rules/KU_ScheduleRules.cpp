/*
 * Works out schedule times and runs the small state machine behind the schedule button. Times are
 * day counts whose fraction is the time of day. Press or Rearm arms the timer, and Tick then
 * reports when to start and stop the queue; the caller acts on the flags, since nothing here
 * touches the queue.
 */
#include "ui/rules/KU_ScheduleRules.h"

#include <cmath>

TDateTime AddTime(TDateTime DateTime, int Hours, int Minutes, int Seconds)
{
    const double Day = std::floor(DateTime);
    // Whole seconds of the day, rounded as the decoders round.
    const auto DaySeconds = static_cast<int64_t>(std::llround((DateTime - Day) * SecsPerDay));
    // For 10:07:42 plus 10 minutes, 36462 drops to 36420 and rises to 37020, which is 10:17:00. A
    // total of 86400 or more carries into the next day.
    const int64_t Total = DaySeconds - DaySeconds % 60 + Seconds + Minutes * 60LL + Hours * 3600LL;
    return Day + static_cast<double>(Total) / SecsPerDay;
}

TScheduleView ScheduleView(TDateTime StartAt, TDateTime StopAt, TDateTime Now)
{
    TScheduleView View;
    View.StartAt = StartAt;
    View.StartShown = StartAt;
    if (StartAt == 0) {
        View.StartAt = Now;
        View.StartShown = AddTime(Now, 0, 10, 0);
    }
    View.StopAt = StopAt;
    View.StopShown = StopAt;
    View.Stop = StopAt > 0;
    if (!View.Stop) {
        // With neither time set, both proposals are the same moment, and ScheduleFromPickers drops
        // a stop equal to the start.
        View.StopAt = View.StartAt;
        View.StopShown = AddTime(View.StopAt, 0, 10, 0);
    }
    return View;
}

void ScheduleFromPickers(TDateTime StartDate, TDateTime StartTime, bool Stop, TDateTime StopDate,
                         TDateTime StopTime, TDateTime& StartAt, TDateTime& StopAt)
{
    auto Combine = [](TDateTime Date, TDateTime Time) {
        return std::floor(Date) + (Time - std::floor(Time));
    };
    StartAt = Combine(StartDate, StartTime);
    StopAt = 0;
    if (Stop) {
        StopAt = Combine(StopDate, StopTime);
        if (StopAt <= StartAt)
            StopAt = 0;
    }
}

TScheduleTimer::TScheduleTimer(TScheduleClock Clock) : FClock(std::move(Clock)) {}

TScheduleTimer::TArm TScheduleTimer::Press(TDateTime ScheduleStart)
{
    FButtonTag = (FButtonTag + 1) % 2;
    if (FButtonTag == 0) {
        FTimerOn = false;
        return TArm::Disarmed;
    }
    if (ScheduleStart < 0)
        return Disarm(TArm::Disarmed);
    // Reached only when the press put the button down; Disarm lifts it again.
    if (ScheduleStart == 0 || Now() >= ScheduleStart)
        return Disarm(TArm::OpenDialog);
    FTimerOn = true;
    FState = 0;
    return TArm::Armed;
}

TScheduleTimer::TArm TScheduleTimer::Rearm(TDateTime ScheduleStart)
{
    // Clearing the tag first makes Press always take the arming path, even if the button was down.
    FButtonTag = 0;
    return Press(ScheduleStart);
}

TScheduleTimer::TArm TScheduleTimer::Disarm(TArm Result)
{
    FButtonTag = 0;
    // OpenDialog leaves the timer as it was, so one that has started the queue goes on waiting for
    // its stop time.
    if (Result == TArm::Disarmed)
        FTimerOn = false;
    return Result;
}

TScheduleTimer::TTick TScheduleTimer::Tick(TDateTime ScheduleStart, TDateTime ScheduleStop)
{
    TTick Result;
    if (!FTimerOn)
        return Result;
    const TDateTime Time = Now();
    if (Time >= ScheduleStart && FState == 0) {
        FState = 1;
        // The button comes up at the start, but the timer stays on to watch for the stop.
        FButtonTag = 0;
        Result.StartQueue = true;
    }
    // Checked after the start in the same tick, so when both times have passed, both flags are
    // set.
    if (ScheduleStop > 0 && FState == 1 && Time >= ScheduleStop) {
        FState = 2;
        FTimerOn = false;
        Result.StopQueue = true;
    }
    return Result;
}

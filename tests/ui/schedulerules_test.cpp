// The schedule's rules on an injected clock: the time the dialog proposes
// (also near midnight), the schedule "Set" takes from the pickers, and the
// button and timer through arming, the start, the stop and disarming.
#include "ui/rules/KU_ScheduleRules.h"

#include <gtest/gtest.h>

namespace {

TDateTime At(int Day, int Hour, int Min, int Sec = 0)
{
    return EncodeDateTime(2024, 3, Day, Hour, Min, Sec, 0);
}

std::string Text(TDateTime T)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", T);
}

} // namespace

TEST(Schedule, AddTime)
{
    struct
    {
        TDateTime From;
        int H, M, S;
        TDateTime Result;
    } const Cases[] = {
        {At(5, 14, 37, 52), 0, 10, 0, At(5, 14, 47)}, // the seconds are replaced
        {At(5, 14, 37, 52), 0, 10, 30, At(5, 14, 47, 30)},
        {At(5, 23, 55, 10), 0, 10, 0, At(6, 0, 5)}, // past midnight: the next day
        {At(31, 23, 59, 59), 0, 1, 0, EncodeDateTime(2024, 4, 1, 0, 0, 0, 0)},
        {At(5, 22, 0), 3, 0, 0, At(6, 1, 0)},
        {At(5, 10, 0) + 0.4 / SecsPerDay, 0, 0, 0, At(5, 10, 0)},
    };
    for (const auto& C : Cases)
        EXPECT_EQ(Text(AddTime(C.From, C.H, C.M, C.S)), Text(C.Result)) << Text(C.From);
}

TEST(Schedule, TheDialogProposesAndShows)
{
    // No schedule at 14:37:52: today, 14:47:00; no stop, its pickers likewise.
    TScheduleView V = ScheduleView(0, 0, At(5, 14, 37, 52));
    EXPECT_EQ(Text(V.StartAt), Text(At(5, 14, 37, 52)));
    EXPECT_EQ(Text(V.StartShown), Text(At(5, 14, 47)));
    EXPECT_FALSE(V.Stop);
    EXPECT_EQ(Text(V.StopShown), Text(At(5, 14, 47)));

    // At 23:55 the proposal is tomorrow's 00:05, date and time alike.
    V = ScheduleView(0, 0, At(5, 23, 55));
    EXPECT_EQ(Text(V.StartShown), Text(At(6, 0, 5)));
    EXPECT_EQ(Text(V.StopShown), Text(At(6, 0, 5)));

    // A schedule is shown as it is; a stop of 0 or less proposes the start plus ten minutes.
    V = ScheduleView(At(7, 8, 30), At(7, 9, 0), At(5, 12, 0));
    EXPECT_EQ(Text(V.StartShown), Text(At(7, 8, 30)));
    EXPECT_TRUE(V.Stop);
    EXPECT_EQ(Text(V.StopShown), Text(At(7, 9, 0)));
    V = ScheduleView(At(7, 8, 30, 15), -1, At(5, 12, 0));
    EXPECT_FALSE(V.Stop);
    EXPECT_EQ(V.StopAt, At(7, 8, 30, 15));
    EXPECT_EQ(Text(V.StopShown), Text(At(7, 8, 40)));
}

TEST(Schedule, SetTakesDateAndTimeAndDropsAStopNotAfterTheStart)
{
    struct
    {
        const char* Name;
        bool Stop;
        TDateTime StopDate, StopTime;
        TDateTime StopAt;
    } const Cases[] = {
        {"no stop", false, At(9, 0, 0), At(1, 23, 0), 0},
        {"a later stop", true, At(9, 0, 0), At(1, 9, 15), At(9, 9, 15)},
        {"a stop the next day", true, At(10, 0, 0), At(1, 1, 0), At(10, 1, 0)},
        {"a stop equal to the start", true, At(9, 0, 0), At(2, 9, 0), 0},
        {"a stop before the start", true, At(8, 0, 0), At(2, 23, 0), 0},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        TDateTime StartAt = -5, StopAt = -5;
        // The date of one picker and the time of day of the other.
        ScheduleFromPickers(At(9, 17, 45), At(3, 9, 0), C.Stop, C.StopDate, C.StopTime, StartAt, StopAt);
        EXPECT_EQ(Text(StartAt), Text(At(9, 9, 0)));
        EXPECT_EQ(Text(StopAt), Text(C.StopAt));
        EXPECT_EQ(StopAt == 0, C.StopAt == 0);
    }
}

TEST(Schedule, ButtonAndTimer)
{
    TDateTime Clock = At(5, 12, 0);
    TScheduleTimer S([&Clock] { return Clock; });
    using TArm = TScheduleTimer::TArm;

    // No start, or one that has passed: the dialog, the button stays up.
    EXPECT_EQ(S.Press(0), TArm::OpenDialog);
    EXPECT_FALSE(S.ButtonDown());
    EXPECT_FALSE(S.TimerOn());
    EXPECT_EQ(S.Press(At(5, 12, 0)), TArm::OpenDialog);
    EXPECT_FALSE(S.ButtonDown());
    EXPECT_EQ(S.Press(-1), TArm::Disarmed);
    EXPECT_FALSE(S.ButtonDown());

    // A start ahead arms it; pressing again disarms.
    EXPECT_EQ(S.Press(At(5, 12, 10)), TArm::Armed);
    EXPECT_TRUE(S.ButtonDown());
    EXPECT_TRUE(S.TimerOn());
    EXPECT_EQ(S.State(), 0);
    EXPECT_EQ(S.Press(At(5, 12, 10)), TArm::Disarmed);
    EXPECT_FALSE(S.TimerOn());

    // The dialog's OK arms whatever the button showed.
    EXPECT_EQ(S.Rearm(At(5, 12, 10)), TArm::Armed);
    EXPECT_EQ(S.Rearm(At(5, 12, 10)), TArm::Armed);
    const TDateTime Start = At(5, 12, 10), Stop = At(5, 13, 0);
    Clock = At(5, 12, 9, 59);
    EXPECT_FALSE(S.Tick(Start, Stop).StartQueue);
    Clock = Start;
    TScheduleTimer::TTick T = S.Tick(Start, Stop);
    EXPECT_TRUE(T.StartQueue);
    EXPECT_FALSE(T.StopQueue);
    EXPECT_EQ(S.State(), 1);
    EXPECT_FALSE(S.ButtonDown()); // up once started
    EXPECT_TRUE(S.TimerOn());
    Clock = At(5, 12, 30);
    T = S.Tick(Start, Stop);
    EXPECT_FALSE(T.StartQueue || T.StopQueue);
    Clock = Stop;
    T = S.Tick(Start, Stop);
    EXPECT_TRUE(T.StopQueue);
    EXPECT_FALSE(T.StartQueue);
    EXPECT_EQ(S.State(), 2);
    EXPECT_FALSE(S.TimerOn());
    T = S.Tick(Start, Stop);
    EXPECT_FALSE(T.StartQueue || T.StopQueue);
}

TEST(Schedule, WithoutAStopTheTimerGoesOn)
{
    TDateTime Clock = At(5, 12, 0);
    TScheduleTimer S([&Clock] { return Clock; });
    ASSERT_EQ(S.Press(At(5, 12, 1)), TScheduleTimer::TArm::Armed);
    Clock = At(5, 12, 2);
    EXPECT_TRUE(S.Tick(At(5, 12, 1), 0).StartQueue);
    Clock = At(6, 12, 2);
    const TScheduleTimer::TTick T = S.Tick(At(5, 12, 1), 0);
    EXPECT_FALSE(T.StartQueue || T.StopQueue);
    EXPECT_TRUE(S.TimerOn());
    EXPECT_EQ(S.State(), 1);

    // A computer that slept through both times starts and stops in one tick.
    ASSERT_EQ(S.Rearm(At(6, 13, 0)), TScheduleTimer::TArm::Armed);
    Clock = At(7, 0, 0);
    const TScheduleTimer::TTick Both = S.Tick(At(6, 13, 0), At(6, 14, 0));
    EXPECT_TRUE(Both.StartQueue && Both.StopQueue);
}

// The schedule dialog on an injected clock: what it proposes (also near
// midnight, where the date moves on with the time), what "Set" hands back,
// the stop box enabling its pickers, Cancel.
#include "ui/dialogs/KU_Schedule.h"

#include "platform/Prompt.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

namespace {

// Every date falls in March 2024, so a test names only the day and time: At(5, 14, 37, 52) is
// 2024-03-05 14:37:52.
TDateTime At(int Day, int Hour, int Min, int Sec = 0)
{
    return EncodeDateTime(2024, 3, Day, Hour, Min, Sec, 0);
}

// Times are compared as text to the whole second, because a date-time held as a fraction of a day
// can differ in its last bits. In the format, mm is the month and nn the minutes.
std::string Text(TDateTime T)
{
    return FormatDateTime("yyyy-mm-dd hh:nn:ss", T);
}

class ScheduleDialog : public ::testing::Test
{
protected:
    // Declared before Dialog, so it is initialised before the dialog's clock function can read it.
    // The function reads the member at each call, which lets a test move the time after the dialog
    // is built.
    TDateTime Clock = At(5, 14, 37, 52);
    TfrmSchedule Dialog{nullptr, [this] { return Clock; }};

    // Gives null when no child has both this name and this type. The helpers use the result
    // unchecked, so a renamed widget crashes the test rather than failing an expectation.
    template <class T> T* Child(const char* Name) { return Dialog.findChild<T*>(Name); }
    QDate StartDate() { return Child<QDateEdit>("dtStartDate")->date(); }
    QTime StartTime() { return Child<QTimeEdit>("dtStartTime")->time(); }
    QDate EndDate() { return Child<QDateEdit>("dtEndDate")->date(); }
    QTime EndTime() { return Child<QTimeEdit>("dtEndTime")->time(); }
    // Runs no modal loop: click() returns after the button's handlers have run, so the result can
    // be read at once. Showing the dialog first lets a test call this again after it has closed.
    int Set()
    {
        Dialog.show();
        Child<QPushButton>("bSet")->click();
        return Dialog.result();
    }

    // Does nothing unless KX_GRAB_DIR is set. The result of save() is ignored, so a picture that
    // can't be written fails no test.
    void Grab(const QString& Name)
    {
        const QByteArray Dir = qgetenv("KX_GRAB_DIR");
        if (!Dir.isEmpty())
            Dialog.grab().save(QString::fromUtf8(Dir) + "/" + Name + ".png");
    }
};

} // namespace

TEST_F(ScheduleDialog, NoScheduleProposesTenMinutesOnTheWholeMinute)
{
    Dialog.SetSchedule(0, 0);
    Dialog.show();
    Grab("schedule-proposal");
    EXPECT_EQ(Dialog.windowTitle(), "Schedule");
    EXPECT_EQ(StartDate(), QDate(2024, 3, 5));
    // 14:37:52 plus ten minutes is 14:47:52, and the seconds are then set to 0.
    EXPECT_EQ(StartTime(), QTime(14, 47, 0));
    EXPECT_FALSE(Child<QCheckBox>("ckStop")->isChecked());
    EXPECT_FALSE(Child<QWidget>("pEnding")->isEnabled());
    EXPECT_EQ(EndDate(), QDate(2024, 3, 5));
    EXPECT_EQ(EndTime(), QTime(14, 47, 0));
    EXPECT_EQ(Set(), IDOK);
    EXPECT_EQ(Text(Dialog.StartAt()), Text(At(5, 14, 47)));
    // 0 stands for no stop, although the disabled end pickers show 14:47.
    EXPECT_EQ(Dialog.StopAt(), 0);
}

// The proposal after midnight is tomorrow's: the start is never in the past.
TEST_F(ScheduleDialog, NearMidnightTheDateMovesOn)
{
    // Must come before SetSchedule, which fills the pickers from the clock. 23:55 plus ten minutes
    // is 00:05 on the 6th.
    Clock = At(5, 23, 55);
    Dialog.SetSchedule(0, 0);
    EXPECT_EQ(StartDate(), QDate(2024, 3, 6));
    EXPECT_EQ(StartTime(), QTime(0, 5, 0));
    EXPECT_EQ(Set(), IDOK);
    EXPECT_EQ(Text(Dialog.StartAt()), Text(At(6, 0, 5)));
    EXPECT_GT(Dialog.StartAt(), Clock);
}

TEST_F(ScheduleDialog, AScheduleIsShownAndTakenBack)
{
    Dialog.SetSchedule(At(7, 8, 30, 15), At(7, 10, 0));
    EXPECT_EQ(StartDate(), QDate(2024, 3, 7));
    EXPECT_EQ(StartTime(), QTime(8, 30, 15));
    EXPECT_TRUE(Child<QCheckBox>("ckStop")->isChecked());
    EXPECT_TRUE(Child<QWidget>("pEnding")->isEnabled());
    EXPECT_EQ(EndTime(), QTime(10, 0, 0));
    Dialog.show();
    Grab("schedule-with-stop");
    Child<QTimeEdit>("dtEndTime")->setTime(QTime(11, 15, 0));
    Child<QDateEdit>("dtEndDate")->setDate(QDate(2024, 3, 8));
    EXPECT_EQ(Set(), IDOK);
    EXPECT_EQ(Text(Dialog.StartAt()), Text(At(7, 8, 30, 15)));
    EXPECT_EQ(Text(Dialog.StopAt()), Text(At(8, 11, 15)));
}

TEST_F(ScheduleDialog, AStopNotAfterTheStartIsDropped)
{
    // The proposed start is 14:47:00 on the same day, so one stop equals it and the other precedes
    // it. Only a strictly later stop is kept, and Set still ends with OK.
    for (const QTime Stop : {QTime(14, 47, 0), QTime(9, 0, 0)}) {
        // Also clears the box that the previous pass left checked, so the click below checks it
        // each time.
        Dialog.SetSchedule(0, 0);
        Child<QCheckBox>("ckStop")->click();
        EXPECT_TRUE(Child<QWidget>("pEnding")->isEnabled());
        Child<QTimeEdit>("dtEndTime")->setTime(Stop);
        EXPECT_EQ(Set(), IDOK);
        EXPECT_EQ(Dialog.StopAt(), 0) << Stop.toString().toStdString();
    }
    // Unchecking the box again drops a stop too.
    Dialog.SetSchedule(At(7, 8, 0), At(7, 9, 0));
    Child<QCheckBox>("ckStop")->click();
    EXPECT_FALSE(Child<QWidget>("pEnding")->isEnabled());
    EXPECT_EQ(Set(), IDOK);
    EXPECT_EQ(Dialog.StopAt(), 0);
}

TEST_F(ScheduleDialog, CancelEndsWithCancel)
{
    Dialog.SetSchedule(At(7, 8, 0), 0);
    Dialog.show();
    Child<QPushButton>("bCancel")->click();
    EXPECT_EQ(Dialog.result(), IDCANCEL);
}

// The dialog without a mouse: the groups' and the box's keys, Enter sets,
// Escape cancels.
TEST_F(ScheduleDialog, KeyboardAlone)
{
    Dialog.SetSchedule(At(7, 8, 0), At(7, 9, 0));
    Dialog.show();
    Dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    // A button's key clicks it a moment later, as the mouse would.
    auto* Stop = Child<QCheckBox>("ckStop");
    QTest::keyClick(&Dialog, Qt::Key_C, Qt::AltModifier);
    // The ten seconds are only an upper limit; the wait ends as soon as the box changes.
    ASSERT_TRUE(QTest::qWaitFor([Stop] { return !Stop->isChecked(); }, 10000));
    EXPECT_FALSE(Child<QWidget>("pEnding")->isEnabled());
    QTest::keyClick(&Dialog, Qt::Key_C, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([Stop] { return Stop->isChecked(); }, 10000));
    EXPECT_TRUE(Child<QWidget>("pEnding")->isEnabled());
    QTest::keyClick(&Dialog, Qt::Key_S, Qt::AltModifier);
    EXPECT_TRUE(Child<QDateEdit>("dtStartDate")->hasFocus());
    // Sent to the focused date picker, not to the dialog, so it shows that a picker lets Enter
    // through.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(Dialog.result(), IDOK);
    EXPECT_EQ(Text(Dialog.StopAt()), Text(At(7, 9, 0)));

    // Enter has closed the dialog, so it is shown and activated again before Escape has to turn
    // the result from OK to Cancel.
    Dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Dialog));
    QTest::keyClick(&Dialog, Qt::Key_Escape);
    EXPECT_EQ(Dialog.result(), IDCANCEL);
}

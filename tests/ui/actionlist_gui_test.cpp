// The action list's passes of update handlers, driven by the GUI thread
// going idle: a queue wakes the thread thousands of times a second, and the
// actions keep pace with the window, not with every wake-up.
#include "ui/main/KU_ActionList.h"

#include "rtl/Pace.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace {

void GoIdle()
{
    Q_EMIT QAbstractEventDispatcher::instance(QThread::currentThread())->aboutToBlock();
}

TEST(ActionList, IdlesOfOneMomentRunOnePassAndAChangeShowsByTheNext)
{
    TActionList List(nullptr);
    QAction Action;
    List.Add(&Action);
    int Passes = 0;
    bool Enabled = false;
    List.SetUpdate(&Action, [&] {
        ++Passes;
        return Enabled;
    });

    // Start right after a moment begins, so that the idles below share one.
    const long long Before = CurrentMoment();
    while (CurrentMoment() == Before)
        QThread::usleep(200);
    const long long Moment = CurrentMoment();
    int Idles = 0;
    while (CurrentMoment() == Moment && Idles < 1000) {
        GoIdle();
        ++Idles;
    }
    EXPECT_GT(Idles, 10);
    EXPECT_EQ(Passes, 1) << Idles << " idles";
    EXPECT_FALSE(Action.isEnabled());

    // A change after the pass: the thread goes idle once more and shows it
    // at the next moment, without another idle.
    Enabled = true;
    GoIdle();
    QElapsedTimer Waited;
    Waited.start();
    while (!Action.isEnabled() && Waited.elapsed() < 5 * ShowPaceMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(Action.isEnabled());
    EXPECT_LE(Passes, 4);
}

} // namespace

// The completion countdown: its text for each mode, one second less per
// tick, OK by itself when the count has run out (also from 0 or below),
// Cancel and Escape that stop it for good.
#include "ui/dialogs/KU_AutoDlg.h"

#include "platform/Prompt.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Saves a picture of the dialog into $KX_GRAB_DIR when that is set.
void Grab(QWidget& W, const QString& Name)
{
    const QByteArray Dir = qgetenv("KX_GRAB_DIR");
    if (!Dir.isEmpty())
        W.grab().save(QString::fromUtf8(Dir) + "/" + Name + ".png");
}

QString Shown(const char* Pattern, int Seconds)
{
    return QString::asprintf(Pattern, Seconds) + "...    ";
}

} // namespace

TEST(CountdownDialog, TenTicksThenOk)
{
    TfrmAuto Dialog;
    Dialog.Seconds = 10;
    Dialog.SetMode(2);
    QSignalSpy Finished(&Dialog, &QDialog::finished);
    Dialog.show();
    EXPECT_EQ(Dialog.PanelText(), Shown("Shutting down computer in %d seconds", 10));
    EXPECT_TRUE(Dialog.Timer()->isActive());
    EXPECT_EQ(Dialog.Timer()->interval(), 1000);
    EXPECT_EQ(Dialog.windowTitle(), "Kestrix");
    EXPECT_FALSE(Dialog.findChild<QLabel*>("imgPicture")->pixmap().isNull());
    Grab(Dialog, "countdown-shutdown");
    for (int Left = 9; Left >= 1; --Left) {
        Dialog.TimerTick();
        EXPECT_EQ(Dialog.PanelText(), Shown("Shutting down computer in %d seconds", Left));
        EXPECT_TRUE(Dialog.isVisible());
    }
    EXPECT_EQ(Finished.count(), 0);
    Dialog.TimerTick();
    ASSERT_EQ(Finished.count(), 1);
    EXPECT_EQ(Finished.front().front().toInt(), IDOK);
    EXPECT_FALSE(Dialog.isVisible());
    EXPECT_FALSE(Dialog.Timer()->isActive());
}

TEST(CountdownDialog, TheTextOfEachMode)
{
    const std::pair<int, const char*> Modes[] = {{0, "Disconnecting in %d seconds"},
                                                 {1, "Closing program in %d seconds"},
                                                 {2, "Shutting down computer in %d seconds"},
                                                 {3, "Hibernating in %d seconds"}};
    for (const auto& [Mode, Pattern] : Modes) {
        TfrmAuto Dialog;
        Dialog.SetMode(Mode);
        Dialog.Seconds = 7;
        Dialog.show();
        EXPECT_EQ(Dialog.PanelText(), Shown(Pattern, 7)) << Mode;
        EXPECT_EQ(Dialog.Mode(), Mode);
        Grab(Dialog, QString("countdown-mode-%1").arg(Mode));
    }
    // Any other mode has no text: only the dots remain, and no picture.
    TfrmAuto Other;
    Other.SetMode(9);
    Other.show();
    EXPECT_EQ(Other.PanelText(), "...    ");
    EXPECT_TRUE(Other.findChild<QLabel*>("imgPicture")->pixmap().isNull());
}

TEST(CountdownDialog, CancelAndEscapeStopIt)
{
    for (const bool Escape : {false, true}) {
        TfrmAuto Dialog;
        QSignalSpy Finished(&Dialog, &QDialog::finished);
        Dialog.show();
        Dialog.TimerTick();
        if (Escape)
            QTest::keyClick(&Dialog, Qt::Key_Escape);
        else
            Dialog.findChild<QPushButton*>("bCancel")->click();
        ASSERT_EQ(Finished.count(), 1);
        EXPECT_EQ(Finished.front().front().toInt(), IDCANCEL);
        EXPECT_FALSE(Dialog.Timer()->isActive());
    }
    TfrmAuto Dialog;
    QSignalSpy Finished(&Dialog, &QDialog::finished);
    Dialog.show();
    Dialog.findChild<QPushButton*>("bOk")->click();
    ASSERT_EQ(Finished.count(), 1);
    EXPECT_EQ(Finished.front().front().toInt(), IDOK);
    EXPECT_FALSE(Dialog.Timer()->isActive());
}

// A count that starts at 0 or below ends at the first tick instead of
// counting on into negative numbers.
TEST(CountdownDialog, ACountOfZeroOrBelowEndsAtTheFirstTick)
{
    for (const int Seconds : {0, -3}) {
        TfrmAuto Dialog;
        Dialog.Seconds = Seconds;
        QSignalSpy Finished(&Dialog, &QDialog::finished);
        Dialog.show();
        Dialog.TimerTick();
        ASSERT_EQ(Finished.count(), 1) << Seconds;
        EXPECT_EQ(Finished.front().front().toInt(), IDOK);
    }
}

// The real timer counts too.
TEST(CountdownDialog, TheTimerTicksEverySecond)
{
    TfrmAuto Dialog;
    Dialog.Seconds = 2;
    QSignalSpy Finished(&Dialog, &QDialog::finished);
    Dialog.show();
    ASSERT_TRUE(Finished.wait(20000));
    EXPECT_EQ(Finished.front().front().toInt(), IDOK);
    EXPECT_EQ(Dialog.Remaining(), 0);
}

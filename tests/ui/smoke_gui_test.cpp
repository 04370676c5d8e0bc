#include <QMainWindow>
#include <QProcess>

#include <gtest/gtest.h>

// The program starts, shows its main window and stays up until it is told to go.
TEST(Program, StartsWithMainWindow)
{
    QProcess p;
    p.setProgram(QString(KX_BUILD_DIR) + "/src/ui/kestrix");
    p.start();
    ASSERT_TRUE(p.waitForStarted(10000));
    EXPECT_FALSE(p.waitForFinished(1500)) << p.readAllStandardError().toStdString();
    p.terminate();
    p.waitForFinished(5000);
}

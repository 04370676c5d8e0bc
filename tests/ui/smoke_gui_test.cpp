// The real program, started as its own process with a temporary home and no
// screen: a second start, "/u", a killed first instance, a planted link at
// the temporary folder, and a folder where the site store belongs. What each process did is read from its log
// category "kestrix.program" (and "kestrix.prompt" for the questions it asked).
#include "platform/Folders.h"
#include "support/TestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const char WindowShown[] = "kestrix.program: main window shown";

class TKestrix
{
public:
    explicit TKestrix(const QString& root, const QStringList& extraEnvironment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* folder :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            env.insert(folder, root + "/" + folder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "kestrix.*.info=true");
        for (const QString& assignment : extraEnvironment)
            env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(root);
        FProcess.setProgram(QString(KX_BUILD_DIR) + "/src/ui/kestrix");
    }
    ~TKestrix()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    bool Start(const QStringList& arguments = {})
    {
        FProcess.setArguments(arguments);
        FProcess.start();
        return FProcess.waitForStarted(10000);
    }
    // Waits until the log holds the text (or the process ends first).
    bool WaitFor(const QString& text, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!Log().contains(text) && FProcess.state() == QProcess::Running && !deadline.hasExpired())
            FProcess.waitForReadyRead(
                int(std::max<qint64>(1, std::min<qint64>(200, deadline.remainingTime()))));
        return Log().contains(text);
    }
    // Waits for the end; the exit code, or -1 when it did not end normally.
    int Finish(int ms = 30000)
    {
        if (!FProcess.waitForFinished(ms))
            return -1;
        Log();
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }
    void Terminate() { FProcess.terminate(); }
    void Kill() { FProcess.kill(); }
    bool Running() { return !FProcess.waitForFinished(0) && FProcess.state() == QProcess::Running; }
    const QString& Log()
    {
        FLog += QString::fromUtf8(FProcess.readAllStandardError());
        return FLog;
    }

private:
    QProcess FProcess;
    QString FLog;
};

struct RealProgram : ::testing::Test
{
    QTemporaryDir Root{QDir::tempPath() + "/kestrix-real-XXXXXX"};

    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        for (const char* folder :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            ASSERT_TRUE(QDir().mkpath(Root.path() + "/" + folder));
        QFile::setPermissions(Root.path() + "/XDG_RUNTIME_DIR",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    std::string StorePath() const
    {
        return (Root.path() + "/XDG_DATA_HOME/kestrix/FtpSites.SMF").toStdString();
    }
    QString TempFolder() const
    {
        const std::string Data = (Root.path() + "/XDG_DATA_HOME/kestrix").toStdString();
        return Root.path() + "/TMPDIR/" + QString::fromStdString(Folders::PrivateTempFolderName(Data));
    }
    void PlantStore()
    {
        ASSERT_TRUE(QDir().mkpath(Root.path() + "/XDG_DATA_HOME/kestrix"));
        const std::string golden =
            kxtest::ReadFileBytes(std::string(KX_SOURCE_DIR) + "/tests/engine/golden/sites_v258.smf");
        ASSERT_TRUE(kxtest::WriteFileBytes(StorePath(), golden));
    }
};

} // namespace

TEST_F(RealProgram, ASecondStartEndsAtOnceAndTheMinimizedFirstComesForward)
{
    PlantStore();
    TKestrix first(Root.path(), {"KESTRIX_TEST_START_MINIMIZED=1"});
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitFor(WindowShown)) << first.Log().toStdString();
    const std::string store = kxtest::ReadFileBytes(StorePath());

    TKestrix second(Root.path());
    ASSERT_TRUE(second.Start());
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_TRUE(second.Log().contains("ending without a window: another instance is running"))
        << second.Log().toStdString();
    EXPECT_TRUE(second.Log().contains("the running instance came forward"));
    EXPECT_FALSE(second.Log().contains(WindowShown));
    EXPECT_TRUE(first.WaitFor("came forward: was minimized, now shown")) << first.Log().toStdString();
    EXPECT_EQ(kxtest::ReadFileBytes(StorePath()), store); // the second start wrote nothing
    EXPECT_TRUE(QFileInfo(TempFolder()).isDir());         // nor removed what the first uses

    first.Terminate(); // a stop request closes the window like the user would
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_TRUE(first.Log().contains("ended; temporary folder removed"));
    EXPECT_FALSE(QFileInfo::exists(TempFolder()));
    EXPECT_NE(kxtest::ReadFileBytes(StorePath()), store); // the first saved its store at the end
}

TEST_F(RealProgram, UninstallSwitchCountsOnlyAsTheFirstArgument)
{
    TKestrix upper(Root.path());
    ASSERT_TRUE(upper.Start({"/U"}));
    EXPECT_EQ(upper.Finish(), 0);
    EXPECT_TRUE(upper.Log().contains("ending without a window: \"/u\" given")) << upper.Log().toStdString();
    EXPECT_FALSE(upper.Log().contains(WindowShown));

    TKestrix second(Root.path());
    ASSERT_TRUE(second.Start({"other", "/u"}));
    EXPECT_TRUE(second.WaitFor(WindowShown)) << second.Log().toStdString();
    second.Terminate();
    EXPECT_EQ(second.Finish(), 0);
}

TEST_F(RealProgram, AfterTheFirstIsKilledANewStartRunsNormally)
{
    TKestrix first(Root.path());
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitFor(WindowShown)) << first.Log().toStdString();
    first.Kill();
    EXPECT_EQ(first.Finish(), -1);

    TKestrix next(Root.path());
    ASSERT_TRUE(next.Start());
    EXPECT_TRUE(next.WaitFor(WindowShown)) << next.Log().toStdString();
    EXPECT_FALSE(next.Log().contains("another instance"));
    next.Terminate();
    EXPECT_EQ(next.Finish(), 0);
}

TEST_F(RealProgram, APlantedLinkAtTheTemporaryFolderGivesAMessageAndNoWindow)
{
    const QString target = Root.path() + "/HOME/target";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(QFile::link(target, TempFolder()));
    TKestrix program(Root.path());
    ASSERT_TRUE(program.Start());
    // The message box waits for the user; the log tells what it says.
    EXPECT_TRUE(program.WaitFor("symbolic link")) << program.Log().toStdString();
    EXPECT_TRUE(program.Log().contains("kestrix.prompt: message box"));
    EXPECT_TRUE(program.Running());
    EXPECT_FALSE(program.Log().contains(WindowShown));
    program.Kill();
    program.Finish();
    EXPECT_TRUE(QFileInfo(TempFolder()).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(StorePath())));
}

// Before any window exists the real program tells, in a message box, of a
// folder standing where its site store belongs; a TMPDIR that names no folder
// puts the temporary folder into /tmp, never into the root.
TEST_F(RealProgram, AFolderAtTheSiteStoreIsToldBeforeTheWindow)
{
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(StorePath())));
    const std::string Data = (Root.path() + "/XDG_DATA_HOME/kestrix").toStdString();
    const QString Temp = QString::fromStdString("/tmp/" + Folders::PrivateTempFolderName(Data));
    TKestrix program(Root.path(), {"TMPDIR=" + Root.path() + "/no such folder"});
    ASSERT_TRUE(program.Start());
    // The message box waits for the user; the log tells what it says.
    EXPECT_TRUE(program.WaitFor("A folder stands where the file " + QString::fromStdString(StorePath())))
        << program.Log().toStdString();
    EXPECT_TRUE(program.Log().contains("kestrix.prompt: message box"));
    EXPECT_TRUE(program.Log().contains("temporary folder " + Temp + "/"));
    EXPECT_FALSE(program.Log().contains(WindowShown));
    EXPECT_TRUE(QFileInfo(Temp).isDir());
    program.Kill();
    program.Finish();
    Folders::RemoveTree(Temp.toStdString());
}

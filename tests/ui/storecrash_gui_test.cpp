// The real program killed like a crash (SIGKILL, no clean close) after the
// user queued work and bookmarked a folder: the next start finds all of it,
// and an item that had left the queue does not come back. And the real
// program started on stores it cannot use as they are. And the real program
// asked to end while walks of local folders are stuck for good, as on a hung
// network mount: it ends at once, as it always does. The program runs as the
// store driver (tests/ui/storedriver), the program block of kestrix with a
// scripted user on its standard input.
#include "engine/KU_FtpQueue.h"
#include "engine/KU_Utilities.h"
#include "engine/golden/Golden.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class TDriverProcess
{
public:
    explicit TDriverProcess(const QString& Root, const QString& TempPath = {})
    {
        QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        for (const char* Folder :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            Env.insert(Folder, Root + "/" + Folder);
        if (!TempPath.isEmpty())
            Env.insert("TMPDIR", TempPath);
        Env.insert("QT_QPA_PLATFORM", "offscreen");
        Env.insert("KESTRIX_TESTING", "1");
        Env.insert("KESTRIX_TEST_SAVE_DELAY_MS", "200");
        FProcess.setProcessEnvironment(Env);
        FProcess.setWorkingDirectory(Root);
        FProcess.setProgram(QString(KX_BUILD_DIR) + "/tests/ui/kx_store_driver");
        FProcess.start();
    }
    ~TDriverProcess()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }

    // The next line the driver prints; empty when none came in time.
    std::string Line(int Ms = 30000)
    {
        QDeadlineTimer Deadline(Ms);
        while (!FProcess.canReadLine() && FProcess.state() != QProcess::NotRunning && !Deadline.hasExpired())
            FProcess.waitForReadyRead(
                int(std::max<qint64>(1, std::min<qint64>(200, Deadline.remainingTime()))));
        return FProcess.canReadLine() ? FProcess.readLine().trimmed().toStdString() : std::string();
    }
    // Sends a command and returns the driver's first line of answer.
    std::string Send(const std::string& Command)
    {
        FProcess.write((Command + "\n").c_str());
        return Line();
    }
    void Kill()
    {
        FProcess.kill(); // SIGKILL: nothing of the program runs any more
        FProcess.waitForFinished(10000);
    }
    int Quit()
    {
        FProcess.write("quit\n");
        return FProcess.waitForFinished(30000) && FProcess.exitStatus() == QProcess::NormalExit
                   ? FProcess.exitCode()
                   : -1;
    }
    std::string Errors() { return FProcess.readAllStandardError().toStdString(); }
    // The message boxes shown so far, line breaks as "\n".
    std::vector<std::string> Messages()
    {
        FProcess.write("messages\n");
        return MessageLines();
    }
    // Once the program has ended: the message boxes of its whole run.
    std::vector<std::string> MessagesOfTheRun()
    {
        while (Line() != "ended" && FProcess.canReadLine())
            ;
        return MessageLines();
    }

private:
    // "message: <text>" lines up to an "ok" or the end of the output.
    std::vector<std::string> MessageLines()
    {
        std::vector<std::string> Texts;
        for (std::string Got = Line(); Got.rfind("message: ", 0) == 0; Got = Line())
            Texts.push_back(Got.substr(9));
        return Texts;
    }

    QProcess FProcess;
};

struct StoresAfterACrash : ::testing::Test
{
    QTemporaryDir Root{QDir::tempPath() + "/kestrix-crash-XXXXXX"};

    void SetUp() override
    {
        ASSERT_TRUE(Root.isValid());
        for (const char* Folder :
             {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "TMPDIR"})
            ASSERT_TRUE(QDir().mkpath(Root.path() + "/" + Folder));
        QFile::setPermissions(Root.path() + "/XDG_RUNTIME_DIR",
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        SetPromptService(std::make_shared<TScriptedPrompt>()); // the readers below ask nothing
    }
    void TearDown() override { SetPromptService(nullptr); }

    std::string Store(const char* Name) const
    {
        return (Root.path() + "/XDG_DATA_HOME/kestrix/" + Name).toStdString();
    }
    // The queue items and bookmarks the files on disk hold now, as the
    // driver lists them; empty while a file cannot be read whole.
    std::pair<std::string, std::string> OnDisk() const
    {
        TThreadManager Queue;
        TBookmarkList Marks;
        if (Queue.LoadQueue(Store("Kestrix.QFL")) != QueueLoaded ||
            !LoadBookmarks(Store("Kestrix.BMF"), Marks))
            return {};
        std::string Items, Names;
        for (const TItemInfo* Item : Queue.Queue().Items())
            Items += (Items.empty() ? "" : ",") + Item->Info.RemoteFile;
        for (const auto& Mark : Marks)
            Names += (Names.empty() ? "" : ",") + Mark->Name;
        return {"queue: " + Items, "bookmarks: " + Names};
    }
    bool OnDiskSoon(const std::pair<std::string, std::string>& Expected) const
    {
        QDeadlineTimer Deadline(20000);
        while (OnDisk() != Expected && !Deadline.hasExpired())
            QThread::msleep(50);
        return OnDisk() == Expected;
    }
};

} // namespace

TEST_F(StoresAfterACrash, QueuedWorkAndBookmarksSurviveAKill)
{
    std::string Bookmarks;
    {
        TDriverProcess Program(Root.path());
        ASSERT_EQ(Program.Line(), "ready") << Program.Errors();
        for (const char* Command : {"queue /pub/a.txt", "queue /pub/b.txt", "queue /pub/c.txt", "bookmark"})
            ASSERT_EQ(Program.Send(Command), "ok") << Command;
        ASSERT_EQ(Program.Send("list"), "queue: /pub/a.txt,/pub/b.txt,/pub/c.txt");
        Bookmarks = Program.Line();
        ASSERT_EQ(Bookmarks.rfind("bookmarks: Local - ", 0), 0u) << Bookmarks;
        // Saved while the program runs on, a moment after the changes.
        EXPECT_TRUE(OnDiskSoon({"queue: /pub/a.txt,/pub/b.txt,/pub/c.txt", Bookmarks}));
        ASSERT_EQ(Program.Send("remove 0"), "ok"); // done, or taken out by the user
        EXPECT_TRUE(OnDiskSoon({"queue: /pub/b.txt,/pub/c.txt", Bookmarks}));
        Program.Kill();
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Store("Kestrix.QFL.bad"))));

    TDriverProcess Again(Root.path());
    ASSERT_EQ(Again.Line(), "ready") << Again.Errors();
    EXPECT_EQ(Again.Send("list"), "queue: /pub/b.txt,/pub/c.txt");
    EXPECT_EQ(Again.Line(), Bookmarks);
    EXPECT_EQ(Again.Quit(), 0);
}

// A folder where the site store belongs, a queue file of a newer version, a
// cut bookmark file and a TMPDIR that names no folder: each store is told
// once, by its path, and the run goes on with what could be read. The newer
// queue is never written, the bookmarks are kept as ".bad" and saved with
// what they held whole, the save of the site store at the end is told, and
// the temporary folder lives in /tmp for the run only.
TEST_F(StoresAfterACrash, StoresThatCannotBeUsedAsTheyAreAreToldAtStart)
{
    const std::string Queue = kxtest::WithLittleEndian(golden::Bytes("queue_v264.bin"), 3, 265, 2);
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Store("FtpSites.SMF"))));
    TBookmarkList Golden;
    ASSERT_TRUE(LoadBookmarks(golden::Path("bookmarks.bin"), Golden));
    Golden.resize(2);
    ASSERT_TRUE(SaveBookmarks(Store("two.bmf"), Golden));
    const size_t TwoRecords = kxtest::ReadFileBytes(Store("two.bmf")).size() - 4;
    const std::string Marks = golden::Bytes("bookmarks.bin").substr(0, TwoRecords + 9);
    ASSERT_TRUE(kxtest::WriteFileBytes(Store("Kestrix.QFL"), Queue));
    ASSERT_TRUE(kxtest::WriteFileBytes(Store("Kestrix.BMF"), Marks));
    const std::string TempName =
        Folders::PrivateTempFolderName((Root.path() + "/XDG_DATA_HOME/kestrix").toStdString());
    // The queue file is read beside the window, once it is up: it is told last.
    const std::vector<std::string> AtStart = {
        "A folder stands where the file " + Store("FtpSites.SMF") +
            " belongs, so nothing can be saved there.\\nRemove or rename the folder to keep the changes made "
            "now.",
        "Error opening bookmark file!\\n" + Store("Kestrix.BMF") + "\\nA copy of it is kept as " +
            Store("Kestrix.BMF") + ".bad before anything is saved over it.",
        "The file " + Store("Kestrix.QFL") +
            " was written by a newer version of Kestrix and is left as it is.\\nChanges made now are not "
            "saved "
            "into it."};

    TDriverProcess Program(Root.path(), Root.path() + "/no such folder");
    ASSERT_EQ(Program.Line(), "ready") << Program.Errors();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString("/tmp/" + TempName)));
    EXPECT_EQ(Program.Messages(), AtStart);
    ASSERT_EQ(Program.Send("list"), "queue: /pub/data/report.txt,/up/photo.jpg,/pub/tree/");
    EXPECT_EQ(Program.Line(), "bookmarks: Build server /pub,Downloads");
    ASSERT_EQ(Program.Send("queue /pub/added.txt"), "ok");
    QThread::msleep(500); // the saves come 200 ms after a change
    EXPECT_EQ(kxtest::ReadFileBytes(Store("Kestrix.QFL")), Queue);
    EXPECT_EQ(Program.Quit(), 0);
    std::vector<std::string> All = AtStart;
    All.push_back("Cannot replace file FtpSites.SMF: Is a directory");
    EXPECT_EQ(Program.MessagesOfTheRun(), All);

    EXPECT_EQ(kxtest::ReadFileBytes(Store("Kestrix.QFL")), Queue);
    EXPECT_EQ(kxtest::ReadFileBytes(Store("Kestrix.BMF.bad")), Marks);
    TBookmarkList Saved;
    EXPECT_TRUE(LoadBookmarks(Store("Kestrix.BMF"), Saved));
    EXPECT_EQ(Saved.size(), 2u);
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Store("FtpSites.SMF"))).isDir());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString("/tmp/" + TempName)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString("/" + TempName)));
}

// The local list's scan and an upload's walk blocked for good: closing the
// window ends the program, which waits for neither, and the queue is saved.
TEST_F(StoresAfterACrash, TheProgramEndsAtOnceWhileWalksOfLocalFoldersAreStuck)
{
    const QString Hung = Root.path() + "/hung";
    ASSERT_TRUE(QDir().mkpath(Hung + "/sub"));
    QFile File(Hung + "/a.txt");
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    TDriverProcess Program(Root.path());
    ASSERT_EQ(Program.Line(), "ready") << Program.Errors();
    for (const std::string Command : {"hang ", "show ", "upload "})
        ASSERT_EQ(Program.Send(Command + Hung.toStdString()), "ok") << Command;
    ASSERT_EQ(Program.Send("stuck 2"), "ok");
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_EQ(Program.Quit(), 0) << Program.Errors();
    EXPECT_LT(Clock.elapsed(), 10000);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(Store("Kestrix.QFL"))));
}

// The desktop services: sounds, power, shell, processes and the single
// instance. The real sound, power and shell backends are never exercised
// beyond what cannot reach the desktop (an unknown alias, a missing file).
#include "platform/Folders.h"
#include "platform/Power.h"
#include "platform/Process.h"
#include "platform/Shell.h"
#include "platform/SingleInstance.h"
#include "platform/Sound.h"
#include "support/StallMeter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileSystemWatcher>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int LongWaitMs = 30000; // generous: the machine may be loaded

// ---- sounds -----------------------------------------------------------------

TEST(SoundTest, SystemAliasesMapToSoundThemeEvents)
{
    // The mixed spellings show that case does not matter. An unknown alias such as SystemStart
    // gives an empty id and does not fall back to the bell.
    const struct
    {
        const char* Alias;
        const char* EventId;
    } cases[] = {{"SystemDefault", "bell"},
                 {"SystemAsterisk", "dialog-information"},
                 {"SYSTEMEXCLAMATION", "dialog-warning"},
                 {"systemhand", "dialog-error"},
                 {"SystemQuestion", "dialog-question"},
                 {"SystemStart", ""},
                 {"", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(SoundThemeEventId(c.Alias), c.EventId) << c.Alias;
}

TEST(SoundTest, InstalledPlayerReceivesTheRequestsAndDropsOverlapsWithNoStop)
{
    // The test keeps its own pointer, so the requests can still be read after the player is taken
    // out below.
    auto player = std::make_shared<TRecordingSoundPlayer>();
    SetSoundPlayer(player);
    EXPECT_TRUE(PlaySound("SystemHand", SND_ALIAS | SND_ASYNC | SND_NOWAIT | SND_NOSTOP));
    // From here on the recorder acts as if a sound were still playing: a request with SND_NOSTOP
    // is refused, one without it is accepted.
    player->Playing = true;
    EXPECT_FALSE(PlaySound("/sounds/done.wav", SND_FILENAME | SND_ASYNC | SND_NOWAIT | SND_NOSTOP));
    EXPECT_TRUE(PlaySound("/sounds/done.wav", SND_FILENAME | SND_ASYNC | SND_NOWAIT)); // may interrupt
    SetSoundPlayer(nullptr);
    EXPECT_FALSE(PlaySound("SystemHand", SND_ALIAS)); // silent until one is installed

    const auto& requests = player->Requests();
    // Four calls leave three entries: the dropped request is recorded as well, the one made with
    // no player installed is not.
    ASSERT_EQ(requests.size(), 3u);
    // SND_ALIAS 0x10000 + SND_NOWAIT 0x2000 + SND_NOSTOP 0x10 + SND_ASYNC 0x1. The next two have
    // SND_FILENAME, 0x20000, in place of the alias flag, and the last lacks the 0x10.
    EXPECT_EQ(requests[0].Flags, 0x12011u);
    EXPECT_FALSE(requests[0].Dropped);
    EXPECT_EQ(requests[1].Flags, 0x22011u);
    EXPECT_TRUE(requests[1].Dropped);
    EXPECT_EQ(requests[2].Flags, 0x22001u);
    EXPECT_FALSE(requests[2].Dropped);
}

TEST(SoundTest, CanberraFailsQuietlyOnUnknownAliasAndMissingFile)
{
    TCanberraSoundPlayer player;
    EXPECT_FALSE(player.PlaySound("SystemNoSuchSound", SND_ALIAS | SND_ASYNC | SND_NOSTOP));
    EXPECT_FALSE(player.PlaySound("", SND_FILENAME | SND_ASYNC));
    const std::string missing = QDir::tempPath().toStdString() + "/no-such-sound.wav";
    EXPECT_FALSE(player.PlaySound(missing, SND_FILENAME)); // synchronous, as the Test button plays
}

// ---- power and shell --------------------------------------------------------

TEST(PowerTest, RequestsGoToTheInstalledControlAndAreRefusedWithoutOne)
{
    std::string error;
    // Without a control installed PowerControl() can still be called: what it returns refuses the
    // request and gives a reason, so callers need no null check.
    SetPowerControl(nullptr);
    EXPECT_FALSE(PowerControl().PowerOff(error));
    EXPECT_FALSE(error.empty());

    auto recorder = std::make_shared<TRecordingPowerControl>();
    SetPowerControl(recorder);
    error.clear();
    EXPECT_TRUE(PowerControl().PowerOff(error));
    EXPECT_TRUE(error.empty());
    // Result makes the recorder refuse and name the request in its error. The refused request is
    // still recorded, as the list below shows.
    recorder->Result = false;
    EXPECT_FALSE(PowerControl().Hibernate(error));
    EXPECT_EQ(error, "Hibernate refused");
    EXPECT_EQ(recorder->Requests(), (std::vector<std::string>{"PowerOff", "Hibernate"}));
    SetPowerControl(nullptr);
}

TEST(ShellTest, OpenGoesToTheInstalledShellAndIsRefusedWithoutOne)
{
    SetShell(nullptr);
    EXPECT_FALSE(ShellOpen("kxhelp.chm"));
    auto recorder = std::make_shared<TRecordingShell>();
    SetShell(recorder);
    EXPECT_TRUE(ShellOpen("kxhelp.chm"));
    // Web addresses take the same way as files and reach the shell unchanged.
    EXPECT_TRUE(ShellOpen("https://example.org/"));
    EXPECT_EQ(recorder->Opened(), (std::vector<std::string>{"kxhelp.chm", "https://example.org/"}));
    SetShell(nullptr);
}

// ---- processes --------------------------------------------------------------

class ProcessTest : public ::testing::Test
{
protected:
    std::unique_ptr<IProcess> Shell(const std::string& script, std::vector<std::string> arguments = {})
    {
        // After -c and the script, sh takes the next word as $0. The extra "sh" fills that place,
        // so the caller's first argument becomes $1.
        arguments.insert(arguments.begin(), {"-c", script, "sh"});
        std::string error;
        auto process = Launcher.Start("/bin/sh", arguments, error);
        // A fatal assertion cannot be used in a function that returns a value, so the null pointer
        // is passed on and each caller asserts it.
        EXPECT_TRUE(process) << error;
        return process;
    }

    TQtProcessLauncher Launcher;
    QTemporaryDir Dir;
};

TEST_F(ProcessTest, ExitCodeOfAnEndedProgram)
{
    auto process = Shell("exit 3");
    ASSERT_TRUE(process);
    ASSERT_TRUE(process->WaitForExit(LongWaitMs));
    EXPECT_FALSE(process->Running());
    EXPECT_EQ(process->ExitCode(), 3);
    process->Terminate(); // nothing left to end
    // Still 3 and not a signal's code: Terminate must leave the result of an ended program alone.
    EXPECT_EQ(process->ExitCode(), 3);
}

TEST_F(ProcessTest, ArgumentsArriveVerbatim)
{
    // Holds what a shell would change if it parsed the text: double spaces, both kinds of quotes,
    // a variable and a backslash. It travels as one element of the list, and the quotes round $1
    // in the script keep it whole.
    const std::string text = "a  b \"c\" 'd' $HOME \\ %filename";
    const std::string file = Dir.filePath("out.txt").toStdString();
    auto process = Shell("printf %s \"$1\" > \"$2\"", {text, file});
    ASSERT_TRUE(process && process->WaitForExit(LongWaitMs));
    EXPECT_EQ(process->ExitCode(), 0);
    QFile out(QString::fromStdString(file));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll().toStdString(), text);
}

TEST_F(ProcessTest, RunningProgramReportsStillActiveUntilTerminated)
{
    // exec puts sleep in the place of the shell, so the request to end reaches the sleeping
    // program itself.
    auto process = Shell("exec sleep 60");
    ASSERT_TRUE(process);
    EXPECT_TRUE(process->Running());
    EXPECT_EQ(process->ExitCode(), STILL_ACTIVE);
    // A wait of 0 only asks: the program still runs, so the answer is false.
    EXPECT_FALSE(process->WaitForExit(0));
    process->Terminate();
    EXPECT_FALSE(process->Running());
    // An end by signal is reported as 128 plus the signal's number, as shells do. SIGTERM is 15,
    // which gives 143.
    EXPECT_EQ(process->ExitCode(), 128 + 15);
}

TEST_F(ProcessTest, ProgramIgnoringTheRequestToEndIsKilled)
{
    // An ignored signal stays ignored in a started program, so the program
    // ignores the request from its first instruction on.
    const auto previous = std::signal(SIGTERM, SIG_IGN);
    auto process = Shell("exec sleep 60");
    // Put back right after the start: the child keeps ignoring the signal, the test program no
    // longer does.
    std::signal(SIGTERM, previous);
    ASSERT_TRUE(process);
    process->Terminate();
    EXPECT_FALSE(process->Running());
    // SIGTERM had no effect, so the end came from SIGKILL, number 9, which gives 137.
    EXPECT_EQ(process->ExitCode(), 128 + 9);
}

TEST_F(ProcessTest, MissingProgramIsNotStarted)
{
    std::string error;
    EXPECT_EQ(Launcher.Start(Dir.filePath("no-such-editor").toStdString(), {"file.txt"}, error), nullptr);
    EXPECT_FALSE(error.empty());
    // Emptied so that the last check sees a text from StartDetached and not the one Start left.
    error.clear();
    EXPECT_FALSE(Launcher.StartDetached(Dir.filePath("no-such-scanner").toStdString(), {}, error));
    EXPECT_FALSE(error.empty());
}

TEST_F(ProcessTest, DetachedProgramRunsOnItsOwn)
{
    const QString file = Dir.filePath("scanned");
    // The folder is watched because the file does not exist yet. The watcher has to be there
    // before the program starts, or the file could appear unnoticed.
    QFileSystemWatcher watcher({Dir.path()});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, [&] {
        // The folder also changes when the .part file appears, so the loop ends only once the
        // final name exists.
        if (QFile::exists(file))
            loop.quit();
    });
    // If the file never comes, the loop ends here and the open below fails, instead of the test
    // hanging.
    QTimer::singleShot(LongWaitMs, &loop, &QEventLoop::quit);
    std::string error;
    // The script writes to a .part name and renames it when done, so a file under the final name
    // has its whole content. "done" is $1 and the path is $2.
    ASSERT_TRUE(Launcher.StartDetached(
        "/bin/sh",
        {"-c", "printf %s \"$1\" > \"$2.part\" && mv \"$2.part\" \"$2\"", "sh", "done", file.toStdString()},
        error))
        << error;
    // A quick program may have finished by now, and then there is nothing to wait for.
    if (!QFile::exists(file))
        loop.exec();
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "done");
}

TEST(ProcessCommandLineTest, SplitsLikeAShell)
{
    // An empty line gives no arguments, not one empty argument. Blanks at the ends and repeated
    // ones count for nothing, those inside quotes stay. Three double quotes in a row stand for one
    // literal quote, so the last case keeps the quotes round hi, where sh would drop them.
    const struct
    {
        const char* Line;
        std::vector<std::string> Arguments;
    } cases[] = {{"", {}},
                 {"--scan /tmp/file.zip", {"--scan", "/tmp/file.zip"}},
                 {"  -r   \"/tmp/my file.zip\"  --quiet ", {"-r", "/tmp/my file.zip", "--quiet"}},
                 {"say \"\"\"hi\"\"\"", {"say", "\"hi\""}}};
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.Line), c.Arguments) << c.Line;
}

TEST(ProcessRecordingTest, RecordsStartsAndLetsTheTestEndThem)
{
    auto launcher = std::make_shared<TRecordingProcessLauncher>();
    SetProcessLauncher(launcher);
    std::string error;
    auto editor = ProcessLauncher().Start("/usr/bin/editor", {"/tmp/kestrix-0/__editor__/a.txt"}, error);
    ASSERT_TRUE(editor);
    EXPECT_TRUE(ProcessLauncher().StartDetached("/usr/bin/scanner", {"--scan", "a.zip"}, error));
    const auto& calls = launcher->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].Program, "/usr/bin/editor");
    EXPECT_FALSE(calls[0].Detached);
    EXPECT_TRUE(calls[1].Detached);
    EXPECT_EQ(calls[1].Arguments, (std::vector<std::string>{"--scan", "a.zip"}));

    EXPECT_EQ(editor->ExitCode(), STILL_ACTIVE);
    // State is shared with the process object handed out, so setting it here ends the program as
    // far as editor can tell.
    calls[0].State->Running = false;
    calls[0].State->ExitCode = 4;
    EXPECT_FALSE(editor->Running());
    EXPECT_EQ(editor->ExitCode(), 4);
    editor->Terminate();
    EXPECT_FALSE(calls[0].State->Terminated); // it had ended already

    auto second = ProcessLauncher().Start("/usr/bin/editor", {}, error);
    second.reset(); // freed while running: terminated
    // State outlives the process object, so what the destructor did can still be read.
    EXPECT_TRUE(launcher->Calls()[2].State->Terminated);

    // From now on the recorder refuses to start anything, which gives callers the null pointer and
    // error text of a real failure.
    launcher->Result = false;
    EXPECT_EQ(ProcessLauncher().Start("/usr/bin/editor", {}, error), nullptr);
    EXPECT_EQ(error, "Cannot start /usr/bin/editor");
    SetProcessLauncher(nullptr);
}

// ---- single instance --------------------------------------------------------

class SingleInstanceTest : public ::testing::Test
{
protected:
    // Runs ActivatePrevious on another thread while this one serves events,
    // as a second program would while the first runs its message loop.
    bool ActivateFromAnotherThread(TSingleInstance& second)
    {
        QEventLoop loop;
        std::atomic<bool> answered{false};
        // ActivatePrevious waits for an answer that this thread has to give from its event loop.
        // Called here directly, it would keep the loop from running.
        std::thread client([&] {
            answered = second.ActivatePrevious();
            // Queued, so that quit runs on the loop's own thread. A very quick answer is not lost
            // either: the call stays in the queue until exec handles it, while a direct quit
            // before exec would have no effect.
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        QTimer::singleShot(LongWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
        // The thread uses loop and answered by reference, so it has to end before they go out of
        // scope, also after a timeout.
        client.join();
        return answered;
    }

    QTemporaryDir Dir;
    const std::string Folder = Dir.path().toStdString();
};

TEST_F(SingleInstanceTest, SecondStartFindsTheFirstAndAsksItToComeForward)
{
    TSingleInstance first("KESTRIXmutex", Folder);
    ASSERT_TRUE(first.Acquire());
    EXPECT_TRUE(first.Held());
    EXPECT_FALSE(first.AlreadyExists());
    // A plain int is enough: the handler runs from the event loop on this thread, not on the
    // client's.
    int activations = 0;
    first.OnActivate = [&](TObject* sender) {
        EXPECT_EQ(sender, &first);
        ++activations;
    };

    TSingleInstance second("KESTRIXmutex", Folder);
    // A refused start shows as Acquire false together with AlreadyExists true. An unusable folder
    // gives the opposite of both.
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.AlreadyExists());
    EXPECT_FALSE(second.Held());
    EXPECT_TRUE(ActivateFromAnotherThread(second));
    EXPECT_EQ(activations, 1);

    TSingleInstance other("OTHERmutex", Folder);
    EXPECT_TRUE(other.Acquire()); // another name is another program
}

TEST_F(SingleInstanceTest, NamesCarryTheMutexNameAndTheUser)
{
    TSingleInstance instance("KESTRIXmutex", Folder);
    // The user id keeps the lock and the socket of different users apart when they share a folder.
    const std::string base = Folder + "/KESTRIXmutex-" + std::to_string(getuid());
    EXPECT_EQ(instance.LockPath(), base + ".lock");
    EXPECT_EQ(instance.SocketPath(), base + ".sock");
    EXPECT_EQ(TSingleInstance::DefaultFolder(), Folders::DataFolder()); // one instance per data folder
}

// Clients that connect and say nothing never hold the first instance: it is
// served from the event loop, and a real request is answered meanwhile.
TEST_F(SingleInstanceTest, IdleClientsNeverHoldTheRunningInstance)
{
    TSingleInstance first("KESTRIXmutex", Folder);
    ASSERT_TRUE(first.Acquire());
    int activations = 0;
    first.OnActivate = [&](TObject*) { ++activations; };
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because sun_path also needs room for a closing zero. The copy leaves that
    // zero out, and it comes from the address being zeroed above.
    ASSERT_LT(first.SocketPath().size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, first.SocketPath().c_str(), first.SocketPath().size());
    std::vector<int> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // The connection succeeds though no event loop runs yet, since the system queues it for
        // the listening socket.
        ASSERT_EQ(::connect(idle.back(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    TStallMeter meter;
    QElapsedTimer clock;
    clock.start();
    TSingleInstance second("KESTRIXmutex", Folder);
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(ActivateFromAnotherThread(second));
    EXPECT_EQ(activations, 1);
    // Three idle clients held for 2 s each, one after another, would take about 6 s, far above
    // this bound.
    EXPECT_LT(clock.elapsed(), 1000);
    RecordProperty("longest_stall_ms", static_cast<int>(meter.Longest()));
    // A hold lasts 2 s per idle client; the bound leaves room for a loaded
    // or sanitised run.
    EXPECT_LT(meter.Longest(), 1000);
    for (int handle : idle)
        ::close(handle);
}

// An instance that has begun to close answers no one: a start made meanwhile
// learns it at once instead of waiting.
TEST_F(SingleInstanceTest, AClosingInstanceAnswersNoOne)
{
    TSingleInstance first("KESTRIXmutex", Folder);
    ASSERT_TRUE(first.Acquire());
    int activations = 0;
    first.OnActivate = [&](TObject*) { ++activations; };
    first.StopAnswering();
    EXPECT_TRUE(first.Held()); // the lock stays until the end
    TSingleInstance second("KESTRIXmutex", Folder);
    EXPECT_FALSE(second.Acquire());
    QElapsedTimer clock;
    clock.start();
    // Called on this thread with no event loop running, so nothing here could answer it. It has to
    // fail by itself, and within the time checked below.
    EXPECT_FALSE(second.ActivatePrevious());
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(activations, 0);
}

TEST_F(SingleInstanceTest, EndedInstanceFreesTheLockAndAStaleSocketIsReplaced)
{
    {
        TSingleInstance first("KESTRIXmutex", Folder);
        ASSERT_TRUE(first.Acquire());
    }
    // The probe only asks and never calls Acquire, so it does not hold the lock that next takes
    // below.
    TSingleInstance probe("KESTRIXmutex", Folder);
    EXPECT_FALSE(probe.ActivatePrevious()); // nobody answers

    // A plain file now occupies the socket's path. Binding a socket to a path that exists fails,
    // so the next instance has to clear it first.
    QFile stale(QString::fromStdString(probe.SocketPath())); // left by a crashed instance
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    TSingleInstance next("KESTRIXmutex", Folder);
    ASSERT_TRUE(next.Acquire());
    EXPECT_TRUE(next.Held());
    TSingleInstance second("KESTRIXmutex", Folder);
    EXPECT_FALSE(second.Acquire());
    // The answer comes through the new socket, which proves that the stale file was really
    // replaced.
    EXPECT_TRUE(ActivateFromAnotherThread(second)); // unassigned OnActivate still answers
}

TEST_F(SingleInstanceTest, UnusableFolderLetsTheProgramRunUnchecked)
{
    TSingleInstance instance("KESTRIXmutex", Folder + "/missing");
    // Acquire tells whether the program may go on, not whether the lock was taken; Held tells
    // that. Without a usable folder the start is allowed and no lock is held.
    EXPECT_TRUE(instance.Acquire());
    EXPECT_FALSE(instance.Held());
    EXPECT_FALSE(instance.AlreadyExists());
}

} // namespace

// The program's start and end, driven in this process with test services:
// where the store is read from, what a refused password, a second instance,
// "/u" and a refused temporary folder leave behind, and how a running
// instance comes forward.
#include "ui/app/ProgramBlock.h"

#include "engine/KU_uSiteManager.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/SingleInstance.h"
#include "platform/messages_thread.h"
#include "support/TestFiles.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KUAbout.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/dialogs/KU_Password.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <map>

namespace {

using TFiles = std::map<std::string, std::string>;

// The bare name is joined to the data folder in StorePath, but used alone it resolves against the
// current directory, which the first test uses to put a second store beside the real one.
const char StoreName[] = "FtpSites.SMF";

std::string Golden(const char* name)
{
    return kxtest::ReadFileBytes(std::string(KX_SOURCE_DIR) + "/tests/engine/golden/" + name);
}

std::string StorePath()
{
    return Folders::DataFolder() + "/" + StoreName;
}

// Every file under the data folder and the registry file, with their bytes;
// the single-instance lock, which every start takes there, is not data.
TFiles Snapshot()
{
    // The map is keyed by full path, so comparing two snapshots catches a file that was added or
    // removed as well as one whose bytes changed.
    TFiles files;
    QDirIterator it(QString::fromStdString(Folders::DataFolder()), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        if (it.fileName().startsWith("KESTRIXmutex-"))
            continue;
        files[path] = kxtest::ReadFileBytes(path);
    }
    // Entered under its own path, so the registry file is covered even where the walk above does
    // not reach it. If the walk gave the same path, the entry is just written again.
    files[TRegistry::FileName()] = kxtest::ReadFileBytes(TRegistry::FileName());
    return files;
}

bool TempFolderExists()
{
    // isDir follows symbolic links, so a link that points to a folder counts as existing here too.
    // The planted link test therefore checks isSymLink instead.
    return QFileInfo(QString::fromStdString(Folders::PrivateTempFolder())).isDir();
}

// Main windows only: the editor window is a window of its own too.
int MainWindowsMade()
{
    // Top-level widgets include hidden ones, so a main window that was made but never shown is
    // counted as well. The count covers the whole process, not one program object.
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        count += widget->objectName() == "frmMain";
    return count;
}

uint16_t StoreVersion()
{
    const std::string bytes = kxtest::ReadFileBytes(StorePath());
    // The version is a little-endian 16-bit number at offsets 4 and 5: bytes 05 01 give 5 + 1 *
    // 256 = 261. The uint8_t casts keep a byte of 0x80 or more from being sign-extended where char
    // is signed. Fewer than 6 bytes give 0, which no test expects, so a short store fails the
    // check.
    return bytes.size() < 6 ? 0 : uint16_t(uint8_t(bytes[4]) | uint8_t(bytes[5]) << 8);
}

// Another instance, holding the lock on a thread of its own.
class TRunningInstance
{
public:
    TRunningInstance()
    {
        // The instance is made, used and destroyed on FThread. FHeld is a plain bool that the
        // test's thread reads right after construction, so this needs Run to return only once the
        // lambda has finished.
        FThread.Run([this] {
            FInstance = std::make_unique<TSingleInstance>("KESTRIXmutex");
            FHeld = FInstance->Acquire();
            FInstance->OnActivate = [this](TObject*) { ++FActivations; };
        });
    }
    ~TRunningInstance()
    {
        // The instance goes on the thread that made it, while that thread still runs. By the time
        // the members are destroyed, FInstance is already empty.
        FThread.Run([this] { FInstance.reset(); });
    }
    bool Held() const { return FHeld; }
    int Activations() const { return FActivations; }
    // As when it begins to close.
    void StopAnswering()
    {
        // The lock stays held: a start after this still ends as OtherInstance, but its request to
        // come forward gets no answer.
        FThread.Run([this] { FInstance->StopAnswering(); });
    }

private:
    TWindowThread FThread;
    std::unique_ptr<TSingleInstance> FInstance;
    bool FHeld = false;
    // Atomic because the count may go up on the helper thread while the test's thread reads it.
    std::atomic<int> FActivations{0};
};

struct ProgramBlock : ::testing::Test
{
    // The fixture keeps its own references to both scripted services. Tests queue answers through
    // them before Start, and TearDown can still read what they recorded after the services have
    // been uninstalled.
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    // Taken when the fixture is constructed, before a Start makes the data folder the current one.
    // TearDown goes back to it, so relative paths in the next test resolve as before.
    QString StartFolder = QDir::currentPath();

    void SetUp() override
    {
        QDir(QString::fromStdString(Folders::DataFolder())).removeRecursively();
        // This removes a link or plain file left at the path, as the planted link test makes one;
        // it cannot remove a folder. The next call deals with a real temporary folder.
        QFile::remove(QString::fromStdString(Folders::PrivateTempFolder()));
        Folders::RemovePrivateTempFolder();
        TRegistry::ResetForTesting();
        QFile::remove(QString::fromStdString(TRegistry::FileName()));
        // These flags are globals that outlive a test in the same process, so a password accepted
        // in one test would otherwise still count as given in the next.
        ProgramPasswordSet = false;
        StartAtStopFlag = false;
        SetPromptService(Prompt);
        SetModalRunner(Runner);
    }
    void TearDown() override
    {
        SetModalRunner(nullptr);
        SetPromptService(nullptr);
        QDir::setCurrent(StartFolder);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        // An answer left over means that a dialog the test scripted never came up, so each test
        // also checks how often the program asked, without counting the calls itself.
        EXPECT_EQ(Runner->PendingAnswers(), 0u);
        for (const std::string& error : Prompt->Errors())
            ADD_FAILURE() << error;
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
    }

    void PlantStore(const char* golden)
    {
        // A failed ASSERT in a helper returns from the helper only; the test that called it goes
        // on, already marked as failed.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(Folders::DataFolder())));
        ASSERT_TRUE(kxtest::WriteFileBytes(StorePath(), Golden(golden)));
    }
    void StorePassword(const std::string& password)
    {
        // SaveProgramPassword takes no argument, so the enciphered password is put in the global
        // first.
        ProgramPasswordData = EncipherProgramPassword(password);
        ASSERT_TRUE(SaveProgramPassword());
        ProgramPasswordSet = false; // as at a fresh start
    }
    void AnswerPassword(const std::string& password)
    {
        // The lambda runs later, when the program shows the dialog named "frmPass", so it holds
        // its own copy of the password; the caller's temporary string is gone by then.
        Runner->Answer("frmPass", [password](QDialog& d) {
            // The widgets are found by object name and used without a null check, so renaming
            // "ePass" or "bOk" in the dialog means changing them here too.
            d.findChild<QLineEdit*>("ePass")->setText(QString::fromStdString(password));
            d.findChild<QPushButton*>("bOk")->click();
        });
    }
};

} // namespace

TEST_F(ProgramBlock, ANormalRunReadsTheDataFoldersStoreAndRemovesTheTemporaryFolder)
{
    PlantStore("sites_v258.smf");
    // This has to come before Start. The name is relative, and once Start has made the data folder
    // current, the same call would overwrite the planted store with the empty one. The count of 2
    // below tells which of the two was read.
    kxtest::WriteFileBytes(StoreName, Golden("sites_empty.smf")); // in the folder the program was started in
    TProgramBlock program({"kestrix"});
    ASSERT_TRUE(program.Start());
    EXPECT_EQ(program.EndedAt(), TStartEnd::Running);
    EXPECT_EQ(QDir::currentPath().toStdString(), Folders::DataFolder());
    ASSERT_EQ(SiteManager->Count(), 2);
    EXPECT_TRUE(SiteManager->FindByName("Old site", true));
    EXPECT_FALSE(SiteManager->ReadOnly);
    EXPECT_TRUE(TempFolderExists());
    QMainWindow* window = program.MainWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->objectName(), "frmMain");
    EXPECT_TRUE(window->windowTitle().contains("Kestrix"));
    ASSERT_TRUE(program.AboutBox());
    EXPECT_FALSE(program.AboutBox()->isVisible());
    // The editor window waits hidden for the first edit.
    ASSERT_TRUE(program.EditorWindow());
    EXPECT_EQ(frmEditor, program.EditorWindow());
    EXPECT_FALSE(program.EditorWindow()->isVisible());
    EXPECT_TRUE(Runner->Shown().isEmpty()); // no password stored, nothing asked

    // The loop ends when the main window closes, even with another window open.
    QWidget other;
    other.show();
    // Queued now, the close runs on the loop's first turns inside Run. With the window as context
    // object, the call is dropped if the window is destroyed first.
    QTimer::singleShot(0, window, [window] { window->close(); });
    EXPECT_EQ(program.Run(), 0);
    EXPECT_FALSE(program.MainWindow());
    program.Shutdown();
    EXPECT_FALSE(SiteManager);
    EXPECT_EQ(StoreVersion(), 261); // written back
    EXPECT_FALSE(TempFolderExists());
    EXPECT_EQ(MainWindowsMade(), 0);
    EXPECT_FALSE(frmEditor);
}

TEST_F(ProgramBlock, ARefusedPasswordOpensNoWindowAndWritesNothing)
{
    struct
    {
        const char* Name;
        // Three wrong passwords end the start on their own, so that case scripts no cancel; a
        // fourth question would find no answer waiting.
        int WrongTries;
        bool CancelAfter;
    } const cases[] = {{"three wrong", 3, false}, {"cancel", 0, true}, {"wrong then cancel", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        PlantStore("sites_v258.smf");
        StorePassword("secret");
        // SetUp runs once for the whole test, not once per case, so the flag a previous pass may
        // have left is cleared here. StorePassword does the same for ProgramPasswordSet.
        StartAtStopFlag = false;
        // Taken after the store and password are written and compared only after Shutdown, so a
        // write on the way out is caught as well.
        const TFiles before = Snapshot();
        for (int i = 0; i < c.WrongTries; ++i) {
            AnswerPassword("wrong");
            // Each wrong try takes two answers from two services: the password dialog from Runner,
            // then the message box from Prompt.
            Prompt->AnswerMessageBox(IDOK); // "Invalid Password"
        }
        if (c.CancelAfter)
            Runner->AnswerResult("frmPass", IDCANCEL);
        TProgramBlock program({"kestrix"});
        EXPECT_FALSE(program.Start());
        EXPECT_EQ(program.EndedAt(), TStartEnd::PasswordRefused);
        // Refusing the password is an ordinary end with code 0, unlike the refused temporary
        // folder, which ends with 1.
        EXPECT_EQ(program.ExitCode(), 0);
        EXPECT_FALSE(program.MainWindow());
        EXPECT_EQ(MainWindowsMade(), 0);
        program.Shutdown();
        // EXPECT_EQ would print both maps on failure, raw file bytes included.
        EXPECT_TRUE(Snapshot() == before);
        EXPECT_FALSE(TempFolderExists());
    }
}

TEST_F(ProgramBlock, TheRightPasswordLetsTheProgramStart)
{
    StorePassword("secret");
    AnswerPassword("wrong");
    Prompt->AnswerMessageBox(IDOK);
    AnswerPassword("secret");
    TProgramBlock program({"kestrix"});
    EXPECT_TRUE(program.Start());
    // StorePassword left this flag false, so it is the accepted password that set it.
    EXPECT_TRUE(ProgramPasswordSet);
    EXPECT_TRUE(program.MainWindow()->isVisible());
}

TEST_F(ProgramBlock, ASecondStartBringsTheFirstForwardAndWritesNothing)
{
    for (const QStringList& arguments : {QStringList{"kestrix"}, QStringList{"kestrix", "/u"}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        PlantStore("sites_v258.smf");
        // Declared before the program, so it is destroyed after it. The lock is then free again
        // before the next pass plants its store and makes a new instance.
        TRunningInstance first;
        ASSERT_TRUE(first.Held());
        const TFiles before = Snapshot();
        TProgramBlock program(arguments);
        EXPECT_FALSE(program.Start());
        EXPECT_EQ(program.EndedAt(), TStartEnd::OtherInstance); // the instance test comes before "/u"
        EXPECT_EQ(first.Activations(), 1);
        // Has to be read before Shutdown, which leaves SiteManager null.
        EXPECT_TRUE(SiteManager->ReadOnly);
        program.Shutdown();
        EXPECT_EQ(MainWindowsMade(), 0);
        EXPECT_TRUE(Snapshot() == before); // the store stays byte for byte
        EXPECT_TRUE(TempFolderExists());   // the running instance shares it
    }
}

// Two instances must never share a data folder: the lock is there, whatever
// runtime folder each start was given.
TEST_F(ProgramBlock, OneInstancePerDataFolderWhateverTheRuntimeFolder)
{
    PlantStore("sites_v258.smf");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QTemporaryDir firstRuntime, secondRuntime;
    qputenv("XDG_RUNTIME_DIR", firstRuntime.path().toUtf8());
    TRunningInstance first;
    ASSERT_TRUE(first.Held());
    qputenv("XDG_RUNTIME_DIR", secondRuntime.path().toUtf8());
    TProgramBlock program({"kestrix"});
    // The result is kept so that the environment is put back right after the start, before
    // anything is checked.
    const bool started = program.Start();
    qputenv("XDG_RUNTIME_DIR", runtime);
    EXPECT_FALSE(started);
    EXPECT_EQ(program.EndedAt(), TStartEnd::OtherInstance);
    EXPECT_EQ(first.Activations(), 1);
    program.Shutdown();
}

// A start while the running instance closes does not end without a word.
TEST_F(ProgramBlock, ASecondStartWhileTheFirstClosesTellsTheUser)
{
    PlantStore("sites_v258.smf");
    TRunningInstance first;
    ASSERT_TRUE(first.Held());
    first.StopAnswering();
    Prompt->AnswerMessageBox(IDOK);
    TProgramBlock program({"kestrix"});
    EXPECT_FALSE(program.Start());
    EXPECT_EQ(program.EndedAt(), TStartEnd::OtherInstance);
    // An ASSERT, because the next line reads the first call and must not run on an empty list.
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_NE(Prompt->Calls()[0].Text.find("may be closing"), std::string::npos) << Prompt->Calls()[0].Text;
    EXPECT_EQ(first.Activations(), 0);
    program.Shutdown();
    EXPECT_TRUE(TempFolderExists()); // still the running instance's
}

TEST_F(ProgramBlock, UninstallSwitchIsTheFirstArgumentInAnyCase)
{
    struct
    {
        QStringList Arguments;
        bool Runs;
    } const cases[] = {
        {{"kestrix", "/u"}, false},
        {{"kestrix", "/U"}, false},
        {{"kestrix", "other", "/u"}, true},
        {{"kestrix", "/uu"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(' ').toStdString());
        PlantStore("sites_v258.smf");
        TProgramBlock program(c.Arguments);
        EXPECT_EQ(program.Start(), c.Runs);
        EXPECT_EQ(program.EndedAt(), c.Runs ? TStartEnd::Running : TStartEnd::UninstallSwitch);
        // In the last case, 1 also shows that the window of the running case before it is gone,
        // since the count covers the whole process.
        EXPECT_EQ(MainWindowsMade(), c.Runs ? 1 : 0);
        program.Shutdown();
        // "/u" is the only instance: it ends like any other, store saved and folder gone.
        EXPECT_EQ(StoreVersion(), 261);
        EXPECT_FALSE(TempFolderExists());
    }
}

TEST_F(ProgramBlock, APlantedLinkAtTheTemporaryFolderStopsTheStartWithAMessage)
{
    const QString target = QDir::currentPath() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(target));
    // Making the link fails if anything already lies at the path, so this relies on SetUp having
    // cleared it.
    ASSERT_TRUE(QFile::link(target, QString::fromStdString(Folders::PrivateTempFolder())));
    Prompt->AnswerMessageBox(IDOK);
    TProgramBlock program({"kestrix"});
    EXPECT_FALSE(program.Start());
    EXPECT_EQ(program.EndedAt(), TStartEnd::Refused);
    EXPECT_EQ(program.ExitCode(), 1);
    program.Shutdown();
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_NE(Prompt->Calls()[0].Text.find("symbolic link"), std::string::npos);
    // Flags holds the buttons and the icon together; the mask leaves the icon bits to compare.
    EXPECT_EQ(Prompt->Calls()[0].Flags & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(MainWindowsMade(), 0);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(StorePath())));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(Folders::PrivateTempFolder())).isSymLink()); // left alone
    EXPECT_TRUE(QFileInfo(target).isDir());
    // Removes the link itself, not the folder it points to.
    QFile::remove(QString::fromStdString(Folders::PrivateTempFolder()));
}

TEST_F(ProgramBlock, ARunningInstanceComesForwardWhenAskedByASecondStart)
{
    TProgramBlock program({"kestrix"});
    ASSERT_TRUE(program.Start());
    QMainWindow* window = program.MainWindow();
    struct
    {
        const char* Name;
        std::function<void()> Put;
        bool Maximized;
    } const cases[] = {
        {"minimized", [window] { window->showMinimized(); }, false},
        {"hidden", [window] { window->hide(); }, false},
        {"maximized, then minimized",
         [window] {
             window->showMaximized();
             // Adding the minimized bit keeps the maximized one set, so the window has a maximized
             // state to come back to.
             window->setWindowState(window->windowState() | Qt::WindowMinimized);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        c.Put();
        QCoreApplication::processEvents();
        // The second start runs on another thread because this one must keep handling events for
        // the running instance to answer. Waiting in get() straight away would block that. If the
        // wait below fails, the future's destructor still waits for the thread.
        std::future<bool> second = std::async(std::launch::async, [] {
            TSingleInstance instance("KESTRIXmutex");
            // Evaluation stops at the first false, so ActivatePrevious is called only when the
            // lock was refused because another instance exists.
            return !instance.Acquire() && instance.AlreadyExists() && instance.ActivatePrevious();
        });
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return second.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
        EXPECT_TRUE(second.get());
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
        EXPECT_EQ(window->isMaximized(), c.Maximized);
    }
}

TEST_F(ProgramBlock, AStopSignalClosesTheMainWindowAndEndsCleanly)
{
    TProgramBlock program({"kestrix"});
    ASSERT_TRUE(program.Start());
    // The signal is raised from inside the running loop, after Start. Its default action would end
    // the whole test process, so reaching the next line already shows that the program handles it.
    QTimer::singleShot(0, [] { std::raise(SIGTERM); });
    EXPECT_EQ(program.Run(), 0);
    program.Shutdown();
    EXPECT_FALSE(TempFolderExists());
    EXPECT_EQ(StoreVersion(), 261);
}

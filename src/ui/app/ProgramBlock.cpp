#include "ui/app/ProgramBlock.h"

#include "engine/KU_Consts.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/SingleInstance.h"
#include "protocol/AsyncSocket.h"
#include "ui/app/MainWindowFactory.h"
#include "ui/app/QuitSignals.h"
#include "ui/dialogs/KUAbout.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/dialogs/KU_Password.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMainWindow>

Q_LOGGING_CATEGORY(lcProgram, "kestrix.program", QtWarningMsg)

namespace {

const char MutexName[] = "KESTRIXmutex";

const char* const NoAnswerText =
    "Kestrix is already running with this data folder but does not answer; it may be closing.\r\r"
    "Start it again when it has ended.";

} // namespace

TProgramBlock::TProgramBlock(QStringList arguments) : FArguments(std::move(arguments)) {}

TProgramBlock::~TProgramBlock()
{
    Shutdown();
}

bool TProgramBlock::Start()
{
    QApplication::setQuitOnLastWindowClosed(false);
    if (!StartUnits())
        return false;
    AskProgramPasswordAtStart();
    if (!PassSingleInstanceTest())
        return false;
    if (FArguments.size() > 1 && FArguments[1].toLower() == "/u")
        return StopStart(TStartEnd::UninstallSwitch, "\"/u\" given");
    if (StartAtStopFlag)
        return StopStart(TStartEnd::PasswordRefused, "the program password was refused");
    CreateWindows();
    return true;
}

bool TProgramBlock::StartUnits()
{
    std::string error;
    if (!Folders::MakeDataFolderCurrent(error) || !ConstsUnitStart(error)) {
        MessageDlg(error, mtError, MB_OK);
        return StopStart(TStartEnd::Refused, error.c_str());
    }
    FConstsStarted = true;
    qCInfo(lcProgram, "data folder %s, temporary folder %s", Folders::DataFolder().c_str(),
           TempFolder.c_str());
    CreateSiteManager();
    FSitesCreated = true;
    qCInfo(lcProgram, "site store loaded: %d records", SiteManager->Count());
    return true;
}

bool TProgramBlock::PassSingleInstanceTest()
{
    FInstance = std::make_unique<TSingleInstance>(MutexName);
    if (FInstance->Acquire())
        return true;
    const bool answered = FInstance->ActivatePrevious();
    qCInfo(lcProgram, "the running instance %s", answered ? "came forward" : "did not answer");
    if (!answered)
        MessageDlg(NoAnswerText, mtWarning, MB_OK);
    return StopStart(TStartEnd::OtherInstance, "another instance is running");
}

// Ending before the windows: nothing of this run may overwrite what the
// running instance keeps, nor may a start that was refused the password
// write anything.
bool TProgramBlock::StopStart(TStartEnd end, const char* why)
{
    FEnd = end;
    if (SiteManager && (end == TStartEnd::OtherInstance || end == TStartEnd::PasswordRefused))
        SiteManager->ReadOnly = true;
    qCInfo(lcProgram, "ending without a window: %s", why);
    return false;
}

void TProgramBlock::CreateWindows()
{
    FMainWindow = CreateMainWindow();
    // The program ends when its main window closes, not when the last
    // visible window does: the main window may sit hidden in the
    // notification area while another window closes.
    FMainWindow->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(FMainWindow, &QObject::destroyed, qApp, &QCoreApplication::quit);
    if (qEnvironmentVariableIsSet("KESTRIX_TESTING") &&
        qEnvironmentVariableIsSet("KESTRIX_TEST_START_MINIMIZED"))
        FMainWindow->showMinimized(); // lets the tests of the real program see it come forward
    else if (!FMainWindow->isVisible())
        FMainWindow->show();
    FAbout = std::make_unique<TfrmAbout>();
    FEditor = std::make_unique<TfrmEditor>();
    FInstance->OnActivate = [this](TObject*) {
        if (FMainWindow)
            BringWindowForward(FMainWindow);
    };
    FQuitSignals = std::make_unique<TQuitSignals>([this] {
        qCInfo(lcProgram, "stop signal: closing the main window");
        if (FMainWindow)
            FMainWindow->close();
    });
    qCInfo(lcProgram, "main window shown");
}

int TProgramBlock::Run()
{
    if (!FMainWindow)
        return ExitCode();
    return QCoreApplication::exec();
}

void TProgramBlock::Shutdown()
{
    if (FShutDown)
        return;
    FShutDown = true;
    FQuitSignals.reset();
    if (FInstance) {
        FInstance->OnActivate = nullptr;
        FInstance->StopAnswering();
    }
    FEditor.reset();
    FAbout.reset();
    delete FMainWindow.data();
    if (FSitesCreated)
        FreeSiteManager();
    if (FConstsStarted)
        ConstsUnitEnd(FEnd == TStartEnd::OtherInstance);
    UnloadSocketLibrary();
    qCInfo(lcProgram, "ended; temporary folder %s", TempFolderFate());
    FInstance.reset(); // the lock is the last thing this instance lets go
}

// What the end did with the temporary folder: a start refused before the
// folder was made (a planted link, say) must not claim to have removed it.
const char* TProgramBlock::TempFolderFate() const
{
    if (!FConstsStarted)
        return "left alone";
    return FEnd == TStartEnd::OtherInstance ? "kept" : "removed";
}

int RunProgram(const QStringList& arguments)
{
    TProgramBlock program(arguments);
    const int code = program.Start() ? program.Run() : program.ExitCode();
    program.Shutdown();
    return code;
}

// The program's start and end. Start-up, in this order: the data folder
// becomes the current folder (the store files are opened by bare names); the
// settings records get their defaults and the private temporary folder is
// prepared; the site store is created and loaded; the program password is
// asked for when one is stored; the single-instance test ("KESTRIXmutex", one
// instance per data folder: a second start asks the running instance to come
// forward and ends, and tells the user when it did not answer, as while it
// closes); "/u" as
// the first argument, in any case, ends the program; a refused password ends
// it; then the windows: the main window, the hidden about box and the hidden
// editor window. The end
// routines run in the reverse order: the windows go, the site store is saved
// (a failed save is shown while Qt still runs), the temporary folder is
// removed and the socket library released.
//
// A start that ends at the single-instance test or at a refused password
// writes nothing: its site store is read-only. One that ends at the
// single-instance test also leaves the temporary folder, which the running
// instance shares.
//
// Each step is written to the "kestrix.program" log category (info level).
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>

#include <memory>

class QWidget;
class TfrmAbout;
class TfrmEditor;
class TQuitSignals;
class TSingleInstance;

// Where a start ended.
enum class TStartEnd {
    Running,         // the windows are made; the loop runs
    Refused,         // the data or temporary folder cannot be used
    OtherInstance,   // another instance runs and was asked to come forward
    UninstallSwitch, // "/u"
    PasswordRefused, // Cancel, or three wrong passwords
};

class TProgramBlock
{
public:
    // arguments as QCoreApplication::arguments(): the program first.
    explicit TProgramBlock(QStringList arguments);
    ~TProgramBlock(); // runs Shutdown when it has not run
    TProgramBlock(const TProgramBlock&) = delete;
    TProgramBlock& operator=(const TProgramBlock&) = delete;

    // The start-up; true when the windows are made and Run should follow.
    bool Start();
    // The message loop, until the main window has closed; the exit code.
    int Run();
    // The end routines of what started, in reverse order. Once only.
    void Shutdown();

    TStartEnd EndedAt() const { return FEnd; }
    int ExitCode() const { return FEnd == TStartEnd::Refused ? 1 : 0; }
    QMainWindow* MainWindow() const { return FMainWindow; }
    TfrmAbout* AboutBox() const { return FAbout.get(); }
    TfrmEditor* EditorWindow() const { return FEditor.get(); }

private:
    bool StartUnits();
    bool PassSingleInstanceTest();
    void CreateWindows();
    bool StopStart(TStartEnd end, const char* why);
    const char* TempFolderFate() const;

    QStringList FArguments;
    TStartEnd FEnd = TStartEnd::Running;
    bool FConstsStarted = false;
    bool FSitesCreated = false;
    bool FShutDown = false;
    std::unique_ptr<TSingleInstance> FInstance;
    QPointer<QMainWindow> FMainWindow;
    std::unique_ptr<TfrmAbout> FAbout;
    std::unique_ptr<TfrmEditor> FEditor;
    std::unique_ptr<TQuitSignals> FQuitSignals;
};

// Start, Run and Shutdown of one program block; the process's exit code.
int RunProgram(const QStringList& arguments);

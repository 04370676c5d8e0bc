#include "ui/main/KU_EditSession.h"

#include "engine/KU_Consts.h"
#include "platform/Folders.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "ui/dialogs/KU_Editor.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr int WatchIntervalMs = 200;

const char* const ChangedQuestion = "Your edited file has changed!\r\rDo you want to upload it?";

// A new empty folder for one fetched file: mkdtemp names it, so no other
// edit, of this instance or another, ever uses it.
// The private temporary folder is checked again first: another instance on
// another data folder may have removed it when it ended, and a folder
// created again must be as private as the one made at start.
bool MakeEditFolder(std::string& Folder, std::string& Error)
{
    if (!Folders::PreparePrivateTempFolder(Error))
        return false;
    const std::string Base = TempFolder + "__editor__";
    if (!Folders::MakePrivateFolder(Base)) {
        Error = Format("Cannot create folder %s", Base.c_str());
        return false;
    }
    std::string Template = Base + "/XXXXXX";
    if (!::mkdtemp(Template.data())) {
        Error = Format("Cannot create folder %s", Template.c_str());
        return false;
    }
    Folder = Template + "/";
    return true;
}

// A copy of an edited file that did not reach the server, where it outlives the
// program: the private temporary folder goes when the program ends. The
// name of the edit's own folder keeps the copies of different edits apart; a
// later refusal of the same edit replaces its copy whole (saved as the stored
// files are), and it is the user's alone, as the edit copy was. Empty when
// the copy could not be made.
std::string KeepUnsentEdit(const std::string& File)
{
    const std::string Folder = Folders::DataFolder() + "/Edits not uploaded/" +
                               ExtractFileName(ExcludeTrailingPathDelimiter(ExtractFileDir(File)));
    QFile Source(QString::fromStdString(File));
    if (!Folders::MakeFoldersPrivately(Folder) || !Source.open(QIODevice::ReadOnly))
        return {};
    const QByteArray Bytes = Source.readAll();
    const std::string Copy = Folder + "/" + ExtractFileName(File);
    TSaveFile Save(Copy, TNewFileAccess::Private);
    if (Source.error() != QFileDevice::NoError || !Save.Open() ||
        !Save.Write(Bytes.constData(), static_cast<size_t>(Bytes.size())) || !Save.Commit())
        return {};
    return Copy;
}

} // namespace

TEditSession::TEditSession(TFtpMainThread& Session, THooks Hooks, QObject* Parent)
    : QObject(Parent), FSession(Session), FHooks(std::move(Hooks))
{
    setObjectName("EditSession");
    FHandle = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    EditorWatch = new QTimer(this);
    EditorWatch->setObjectName("EditorWatch");
    EditorWatch->setInterval(WatchIntervalMs);
    connect(EditorWatch, &QTimer::timeout, this, [this] { EditorWatchTimer(); });
    FLinks.Listen(Session.OnGetDone, [this](TObject*, bool Success) { SessionGetDone(Success); });
    FLinks.Listen(Session.OnPutDone, [this](TObject*, bool Success) { SessionPutDone(Success); });
    FLinks.Listen(Session.OnDone, [this](TObject*) { SessionDone(); });
    FLinks.Listen(Session.OnDisconnected, [this](TObject*) { SessionDisconnected(); });
    FLinks.Listen(Session.OnLoggedIn, [this](TObject*) { SessionMoved(); });
}

TEditSession::~TEditSession()
{
    Stop();
}

void TEditSession::Stop()
{
    FLinks.Clear();
    if (TfrmEditor* Editor = FHooks.Editor ? FHooks.Editor() : nullptr) {
        Editor->OnSave = nullptr;
        Editor->OnClose = nullptr;
    }
    EditorWatch->stop();
    if (FHandle)
        DeallocateHWnd(FHandle);
    FHandle = 0;
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

bool TEditSession::Busy() const
{
    return Editing || FStartPending || FFetchingEdit;
}

bool TEditSession::UploadPending() const
{
    return !FUploads.empty() || FUploadingEdit;
}

void TEditSession::WndProc(TMessage& Msg)
{
    if (Msg.Msg == WM_STARTEDITOR)
        WMStartEditor(Msg.LParam == 0);
    else if (Msg.Msg == WM_UPLOADEDITED)
        WMUploadEdited();
}

void TEditSession::Post(UINT Msg, LPARAM LParam)
{
    PostMessage(FHandle, Msg, 0, LParam);
}

// A message box must not open in the middle of the session's event: the
// step comes after the handler has returned.
void TEditSession::Later(std::function<void()> Step)
{
    QMetaObject::invokeMethod(this, std::move(Step), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The session's events
// ---------------------------------------------------------------------------

// What a failed fetch left is removed: it must never be opened, nor uploaded.
// A fetched copy is the user's alone, like the folders around it.
void TEditSession::SessionGetDone(bool Success)
{
    if (FFetchWaiting || !std::exchange(FFetchingEdit, false))
        return;
    if (!Success) {
        DeleteFolder(ExtractFileDir(EditedFile), true);
        return;
    }
    ::chmod(EditedFile.c_str(), 0600);
    FStartPending = true;
    Post(WM_STARTEDITOR, 1);
}

void TEditSession::SessionPutDone(bool Success)
{
    if (!std::exchange(FUploadingEdit, false))
        return;
    if (!Success) {
        const TEditedUpload Failed = FPutting;
        Later([this, Failed] { UploadFailed(Failed); });
        return;
    }
    UploadEnded(true);
}

// The session's operation has ended: a fetch that waited for it starts, and
// an upload that waited goes after it.
void TEditSession::SessionDone()
{
    if (FFetchWaiting)
        StartFetch();
    if (!FUploads.empty() && !FUploadingEdit)
        Post(WM_UPLOADEDITED);
}

// A fetch or a put the session dropped has ended with it: a fetched file
// that may be whole is never opened, an upload in flight did not arrive, and
// uploads that wait are refused.
void TEditSession::SessionDisconnected()
{
    FFetchWaiting = false;
    if (std::exchange(FFetchingEdit, false))
        DeleteFolder(ExtractFileDir(EditedFile), true);
    if (std::exchange(FUploadingEdit, false)) {
        const TEditedUpload Failed = FPutting;
        Later([this, Failed] { UploadFailed(Failed); });
    }
    if (!FUploads.empty())
        Post(WM_UPLOADEDITED);
    SessionMoved();
}

// A file watched after its program ended is watched while the session is on
// its server; a last look is taken when it leaves.
void TEditSession::SessionMoved()
{
    if (EditorWatcher.HandedOff() && !SessionIsOrigin(FSession, FEditOrigin))
        Later([this] {
            if (EditorWatcher.HandedOff() && !SessionIsOrigin(FSession, FEditOrigin))
                EndHandedOffWatch();
        });
}

// ---------------------------------------------------------------------------
// Starting an edit
// ---------------------------------------------------------------------------

void TEditSession::EditLocal(const std::string& File)
{
    EditedFile = File;
    FStartPending = true;
    Post(WM_STARTEDITOR, 0);
}

void TEditSession::EditRemote(const std::string& RemotePath, const std::string& Name)
{
    if (!FSession.LoggedIn())
        return;
    EndHandedOffWatch();
    std::string Folder, Error;
    if (!MakeEditFolder(Folder, Error)) {
        FHooks.Ask(Error, mtError, MB_OK);
        return;
    }
    EditedRemoteFile = RemotePath;
    EditedFile = Folder + EditorLocalName(Name);
    FEditOrigin = EditOriginOf(FSession, EditedRemoteFile);
    FFetchingEdit = true;
    // One operation at a time: a fetch never goes into the session's
    // operation of the moment (an upload of the last edit, a listing).
    if (FSession.Busy())
        FFetchWaiting = true;
    else
        StartFetch();
}

void TEditSession::StartFetch()
{
    FFetchWaiting = false;
    FSession.GetFile(EditedRemoteFile, EditedFile, FHooks.IsBinary(EditedRemoteFile));
}

void TEditSession::WMStartEditor(bool Local)
{
    FStartPending = false;
    StartEditor(Local);
}

void TEditSession::StartEditor(bool Local)
{
    EndHandedOffWatch();
    ExternalEditing = false;
    EditedIsLocal = Local;
    const TStringList NoAssociations;
    const TEditorChoice Choice = ProgramForFile(
        Options.CustomExt ? *Options.CustomExt : NoAssociations, EditedFile,
        [](const std::string& Program) {
            TEditorCommand Command;
            return ResolveEditorCommand(Program, Command);
        },
        [this](const std::string& Program) {
            return FHooks.Ask(
                       Format("Can not start viewer/editor (%s)\rDo you want to view with default editor?",
                              Program.c_str()),
                       mtError, MB_OKCANCEL) == IDOK;
        });
    if (Choice.Cancelled)
        return;
    std::string Program = Choice.Program;
    if (Program.empty() && !UsesInternalEditor(Options.DefaultEditor))
        Program = Options.DefaultEditor;
    if (const std::string Refusal = EditRefusal(EditedFile, Program.empty()); !Refusal.empty()) {
        FHooks.Ask(Refusal, mtError, MB_OK);
        return;
    }
    if (Program.empty())
        StartInternalEditor(Local);
    else
        StartExternalEditor(Program);
}

void TEditSession::StartInternalEditor(bool Local)
{
    TfrmEditor* Editor = FHooks.Editor();
    if (!Editor)
        return;
    Editing = true;
    Editor->OnSave = [this](TObject*) { EditorSave(); };
    Editor->OnClose = [this](TObject*) { EditorClose(); };
    Editor->SetLocalFile(Local);
    Editor->SetFileName(EditedFile);
    Editor->show();
    Editor->raise();
    Editor->activateWindow();
}

// The program gets the file as an argument of its own; its process is kept
// for the watch.
void TEditSession::StartExternalEditor(const std::string& Program)
{
    TEditorCommand Command;
    std::unique_ptr<IProcess> Process;
    std::string Error;
    if (ResolveEditorCommand(Program, Command)) {
        Command.Arguments.push_back(EditedFile);
        Process = FHooks.StartProgram(Command.Program, Command.Arguments, Error);
    }
    if (!Process) {
        FHooks.Ask("Couldn't execute the application", mtError, MB_OK);
        return;
    }
    Editing = true;
    ExternalEditing = true;
    EditorWatcher.Start(std::move(Process), EditedFile, !EditedIsLocal);
    EditorWatch->start();
}

// ---------------------------------------------------------------------------
// The watch of an external program
// ---------------------------------------------------------------------------

// The timer is off while a question is open, so no second look comes in
// meanwhile.
void TEditSession::EditorWatchTimer()
{
    EditorWatch->stop();
    const TEditWatch::TTick Tick = EditorWatcher.Tick();
    if (Tick.Changed && !EditedIsLocal)
        AskUploadEdited(EditorWatcher.File());
    if (Tick.Ended) {
        Editing = false;
        return;
    }
    if (EditorWatcher.HandedOff() && Editing) {
        Editing = false;
        FHooks.Log(Format("The editor has ended before the file was saved; %s stays watched and each "
                          "save is offered for upload.",
                          EditedRemoteFile.c_str()));
    }
    // An exit agreed to while the question was open has ended the watch.
    if (EditorWatcher.Active())
        EditorWatch->start();
}

void TEditSession::AskUploadEdited(const std::string& File)
{
    if (FHooks.Ask(ChangedQuestion, mtConfirmation, MB_YESNO) == IDYES)
        RequestUploadEdited(File);
}

// The last look at a handed-off file before its watch ends.
void TEditSession::EndHandedOffWatch()
{
    if (!EditorWatcher.HandedOff())
        return;
    EditorWatch->stop();
    const std::string File = EditorWatcher.File();
    if (EditorWatcher.Finish())
        AskUploadEdited(File);
}

// ---------------------------------------------------------------------------
// Uploading an edited file
// ---------------------------------------------------------------------------

// Where the file goes is taken now: a later edit changes the fields.
void TEditSession::RequestUploadEdited(const std::string& File)
{
    FUploads.push_back({File, FEditOrigin});
    Post(WM_UPLOADEDITED);
}

// One upload at a time, each after the session's operation of the moment
// (SessionDone posts again); each refusal is told, and the next one looked at.
void TEditSession::WMUploadEdited()
{
    if (FUploads.empty() || FUploadingEdit)
        return;
    if (!SessionIsOrigin(FSession, FUploads.front().Origin)) {
        const TEditedUpload Refused = FUploads.front();
        FUploads.pop_front();
        RefuseUpload(Refused);
        if (!FUploads.empty())
            Post(WM_UPLOADEDITED);
        return;
    }
    if (FSession.Busy())
        return;
    FPutting = FUploads.front();
    FUploads.pop_front();
    FUploadingEdit = true;
    FSession.PutFile(FPutting.File, FPutting.Origin.RemotePath, FHooks.IsBinary(FPutting.Origin.RemotePath));
}

// The edit is kept, and an exit waiting for the upload is called off.
void TEditSession::RefuseUpload(const TEditedUpload& Upload)
{
    ExitRequested = false;
    TellEditKept(Format("%s was not uploaded: the session is not connected to the server it came from (%s).",
                        Upload.Origin.RemotePath.c_str(), IdentityText(Upload.Origin.Server).c_str()),
                 Upload.File);
}

void TEditSession::UploadFailed(const TEditedUpload& Upload)
{
    TellEditKept(Format("%s could not be uploaded.", Upload.Origin.RemotePath.c_str()), Upload.File);
    UploadEnded(false);
}

// The window closes once the last edited file has reached the server. A
// failed upload keeps it open.
void TEditSession::UploadEnded(bool Success)
{
    if (!Success) {
        ExitRequested = false;
        return;
    }
    if (ExitRequested && !Editing && !UploadPending())
        CloseWindowLater();
}

// Why an edited file did not reach the server, and where the edit is now.
void TEditSession::TellEditKept(const std::string& Why, const std::string& File)
{
    const std::string Copy = KeepUnsentEdit(File);
    const std::string Kept =
        Copy.empty() ? Format("is still in %s, which is removed when the program ends: save it elsewhere",
                              File.c_str())
                     : "is kept as " + Copy;
    FHooks.Ask(Why + "\r\rThe edited file " + Kept + ".", mtError, MB_OK);
}

// A close from inside a close or an editor's event comes after it.
void TEditSession::CloseWindowLater()
{
    Later([this] { FHooks.CloseWindow(); });
}

// ---------------------------------------------------------------------------
// The internal editor's events
// ---------------------------------------------------------------------------

void TEditSession::EditorSave()
{
    if (EditedIsLocal)
        return;
    RequestUploadEdited(EditedFile);
    if (TfrmEditor* Editor = FHooks.Editor())
        Editor->Saved = false;
}

void TEditSession::EditorClose()
{
    TfrmEditor* Editor = FHooks.Editor();
    if (Editor && Editor->Saved && !EditedIsLocal)
        RequestUploadEdited(EditedFile);
    Editing = false;
    if (ExitRequested && !UploadPending())
        CloseWindowLater();
}

// ---------------------------------------------------------------------------
// Closing the window while editing
// ---------------------------------------------------------------------------

bool TEditSession::CloseQuery()
{
    if (Editing) {
        ExitRequested = true;
        TfrmEditor* Editor = FHooks.Editor();
        if (ExternalEditing)
            ConfirmExitWhileEditing();
        else if (!Editor || !Editor->CloseForExit())
            ExitRequested = false;
        return false;
    }
    EndHandedOffWatch();
    if (UploadPending()) {
        ExitRequested = true;
        return false;
    }
    return true;
}

void TEditSession::ConfirmExitWhileEditing()
{
    ExitRequested = false;
    EditorWatch->stop();
    if (EditorWatcher.ProgramRunning()) {
        if (FHooks.Ask("You still edit a file with an external application.\r\rDo you still want to exit?",
                       mtConfirmation, MB_YESNO) != IDYES) {
            EditorWatch->start();
            return;
        }
        EditorWatcher.TerminateProgram();
    }
    // The program has ended: its last save is offered as the watch would.
    const std::string File = EditorWatcher.File();
    const bool Changed = EditorWatcher.Finish();
    Editing = false;
    if (Changed && !EditedIsLocal)
        AskUploadEdited(File);
    ExitRequested = UploadPending();
    if (!ExitRequested)
        CloseWindowLater();
}

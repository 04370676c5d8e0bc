// Editing files: a local file, or a remote file fetched for the purpose, in
// the internal editor or in an external program chosen by the file's
// extension; an edited remote file goes back to the server it came from.
//
// A remote file is fetched into a folder of its own below the private
// temporary folder ("__editor__/XXXXXX/name"), so no edit ever meets the file
// of another one, and it is opened only after a fetch that succeeded.
//
// An edit ends:
// - in the internal editor, when its window closes;
// - in an external program, for a local file, when the program ends;
// - in an external program, for a remote file, when the program ends after
//   it saved the file at least once. A program that ends without having
//   saved it (many editors hand the file to an instance that already runs,
//   and end at once) leaves the file watched: every later save is offered for
//   upload, until another file is opened for editing, the session is no
//   longer logged in to the file's server, or the program closes.
// Each save of a remote file in an external program is offered for upload
// ("Your edited file has changed!") as it is seen.
//
// Only a regular file is edited (a pipe or a device would hold the program
// for good), and only one the internal editor can hold is opened in it.
//
// An edited file is put back only on the server and path it came from; while
// another server (or none) is connected the upload is refused and the file
// is kept where it is. The window does not close while an edit runs or an
// edited file is still on its way to the server.
#include "ui/main/KU_Main.h"

#include "platform/Folders.h"
#include "platform/Prompt.h"
#include "platform/SaveFile.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/lists/KU_FileListView.h"

#include <QFile>
#include <QTimer>

#include <cstdlib>
#include <sys/stat.h>

namespace {

constexpr int WatchIntervalMs = 200;
// A busy session is asked again after this long for the upload of an edited file.
constexpr int UploadRetryMs = 200;

const char* const ChangedQuestion = "Your edited file has changed!\r\rDo you want to upload it?";

// One file row selected that is a file; -1 otherwise.
int SingleFileRow(const TCustomFileListView* List)
{
    if (!List || List->SelectedCount() != 1)
        return -1;
    const int Row = List->SelectedRows().front();
    return List->IsFolder(Row) || List->IsParentRow(Row) ? -1 : Row;
}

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
// files are). Empty when the copy could not be made.
std::string KeepUnsentEdit(const std::string& File)
{
    const std::string Folder = Folders::DataFolder() + "/Edits not uploaded/" +
                               ExtractFileName(ExcludeTrailingPathDelimiter(ExtractFileDir(File)));
    QFile Source(QString::fromStdString(File));
    if (!ForceDirectories(Folder) || !Source.open(QIODevice::ReadOnly))
        return {};
    const QByteArray Bytes = Source.readAll();
    const std::string Copy = Folder + "/" + ExtractFileName(File);
    TSaveFile Save(Copy);
    if (Source.error() != QFileDevice::NoError || !Save.Open() ||
        !Save.Write(Bytes.constData(), static_cast<size_t>(Bytes.size())) || !Save.Commit())
        return {};
    return Copy;
}

// Why an edited file did not reach the server, and where the edit is now.
void TellEditKept(const std::string& Why, const std::string& File)
{
    const std::string Copy = KeepUnsentEdit(File);
    const std::string Kept =
        Copy.empty() ? Format("is still in %s, which is removed when the program ends: save it elsewhere",
                              File.c_str())
                     : "is kept as " + Copy;
    MessageDlg(Why + "\r\rThe edited file " + Kept + ".", mtError, MB_OK);
}

} // namespace

void TfrmMain::HookEditingActions()
{
    ActionList1->SetExecute(acLocalEdit, [this] { acLocalEditExecute(); });
    ActionList1->SetUpdate(acLocalEdit, [this] { return !EditBusy() && SingleFileRow(LocalList) >= 0; });
    ActionList1->SetExecute(acRemoteEdit, [this] { acRemoteEditExecute(); });
    ActionList1->SetUpdate(acRemoteEdit, [this] {
        return !EditBusy() && Session && Session->LoggedIn() && SingleFileRow(RemoteList) >= 0;
    });
    EditorWatch = new QTimer(this);
    EditorWatch->setObjectName("EditorWatch");
    EditorWatch->setInterval(WatchIntervalMs);
    connect(EditorWatch, &QTimer::timeout, this, [this] { EditorWatchTimer(); });
}

// An edit runs or is about to start, or a file is being fetched for one (a
// fetch the session dropped, by a disconnection, is over).
bool TfrmMain::EditBusy() const
{
    return Editing || FStartPending || (FFetchingEdit && Session && Session->Busy());
}

// ---------------------------------------------------------------------------
// Starting an edit
// ---------------------------------------------------------------------------

void TfrmMain::acLocalEditExecute()
{
    const int Row = SingleFileRow(LocalList);
    if (Row < 0)
        return;
    EditedFile = PathBytes(LocalList->RowPath(Row));
    FStartPending = true;
    PostMessage(FHandle, WM_STARTEDITOR, 0, 0);
}

void TfrmMain::acRemoteEditExecute()
{
    const int Row = SingleFileRow(RemoteList);
    if (Row < 0 || !Session->LoggedIn())
        return;
    EndHandedOffWatch();
    std::string Folder, Error;
    if (!MakeEditFolder(Folder, Error)) {
        MessageDlg(Error, mtError, MB_OK);
        return;
    }
    EditedRemoteFile = PathBytes(RemoteList->RowPath(Row));
    EditedFile = Folder + EditorLocalName(RemoteList->Row(Row).Name.toStdString());
    FEditOrigin = EditOriginOf(*Session, EditedRemoteFile);
    FFetchingEdit = true;
    Session->OnGetDone = [this](TObject*, bool Success) { SessionGetDone(Success); };
    Session->GetFile(EditedRemoteFile, EditedFile, QueueManager->IsBinary(EditedRemoteFile));
}

// What a failed fetch left is removed: it must never be opened, nor uploaded.
// A fetched copy is the user's alone, like the folders around it.
void TfrmMain::SessionGetDone(bool Success)
{
    FFetchingEdit = false;
    if (!Success) {
        DeleteFolder(ExtractFileDir(EditedFile), true);
        return;
    }
    ::chmod(EditedFile.c_str(), 0600);
    FStartPending = true;
    PostMessage(FHandle, WM_STARTEDITOR, 0, 1);
}

void TfrmMain::WMStartEditor(const TMessage& Msg)
{
    FStartPending = false;
    StartEditor(Msg.LParam == 0);
}

void TfrmMain::StartEditor(bool Local)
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
        [](const std::string& Program) {
            return MessageDlg(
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
        MessageDlg(Refusal, mtError, MB_OK);
        return;
    }
    if (Program.empty())
        StartInternalEditor(Local);
    else
        StartExternalEditor(Program);
}

void TfrmMain::StartInternalEditor(bool Local)
{
    if (!frmEditor)
        return;
    Editing = true;
    frmEditor->OnSave = [this](TObject*) { EditorSave(); };
    frmEditor->OnClose = [this](TObject*) { EditorClose(); };
    frmEditor->SetLocalFile(Local);
    frmEditor->SetFileName(EditedFile);
    frmEditor->show();
    frmEditor->raise();
    frmEditor->activateWindow();
}

// The program gets the file as an argument of its own; its process is kept
// for the watch.
void TfrmMain::StartExternalEditor(const std::string& Program)
{
    TEditorCommand Command;
    std::unique_ptr<IProcess> Process;
    std::string Error;
    if (ResolveEditorCommand(Program, Command)) {
        Command.Arguments.push_back(EditedFile);
        Process = ProcessLauncher().Start(Command.Program, Command.Arguments, Error);
    }
    if (!Process) {
        MessageDlg("Couldn't execute the application", mtError, MB_OK);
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
void TfrmMain::EditorWatchTimer()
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
        LogMessage(lkInfo, Format("The editor has ended before the file was saved; %s stays watched and each "
                                  "save is offered for upload.",
                                  EditedRemoteFile.c_str()));
    }
    if (EditorWatcher.HandedOff() && !SessionIsOrigin(*Session, FEditOrigin)) {
        EndHandedOffWatch();
        return;
    }
    // An exit agreed to while the question was open has ended the watch.
    if (EditorWatcher.Active())
        EditorWatch->start();
}

void TfrmMain::AskUploadEdited(const std::string& File)
{
    if (MessageDlg(ChangedQuestion, mtConfirmation, MB_YESNO) == IDYES)
        RequestUploadEdited(File);
}

// The last look at a handed-off file before its watch ends.
void TfrmMain::EndHandedOffWatch()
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
void TfrmMain::RequestUploadEdited(const std::string& File)
{
    FUploads.push_back({File, FEditOrigin});
    PostMessage(FHandle, WM_UPLOADEDITED, 0, 0);
}

void TfrmMain::WMUploadEdited()
{
    if (FUploads.empty())
        return;
    if (!SessionIsOrigin(*Session, FUploads.front().Origin)) {
        const TEditedUpload Refused = FUploads.front();
        FUploads.pop_front();
        RefuseUpload(Refused);
        return;
    }
    // One operation at a time: the upload waits for the session's current one.
    if (Session->Busy()) {
        QTimer::singleShot(UploadRetryMs, this, [this] { PostMessage(FHandle, WM_UPLOADEDITED, 0, 0); });
        return;
    }
    const TEditedUpload Upload = FUploads.front();
    FUploads.pop_front();
    FUploadingEdit = true;
    Session->OnPutDone = [this, Upload](TObject*, bool Success) {
        if (!Success)
            TellEditKept(Format("%s could not be uploaded.", Upload.Origin.RemotePath.c_str()), Upload.File);
        SessionPutDone(Success);
    };
    Session->PutFile(Upload.File, Upload.Origin.RemotePath, QueueManager->IsBinary(Upload.Origin.RemotePath));
}

// The edit is kept, and an exit waiting for the upload is called off.
void TfrmMain::RefuseUpload(const TEditedUpload& Upload)
{
    ExitRequested = false;
    TellEditKept(Format("%s was not uploaded: the session is not connected to the server it came from (%s).",
                        Upload.Origin.RemotePath.c_str(), Upload.Origin.Host.c_str()),
                 Upload.File);
}

// The window closes once the last edited file has reached the server. A
// failed upload (told, with the kept edit, by the put's own handler) keeps it
// open.
void TfrmMain::SessionPutDone(bool Success)
{
    FUploadingEdit = false;
    if (!Success) {
        ExitRequested = false;
        return;
    }
    if (ExitRequested && !Editing && FUploads.empty())
        CloseLater();
}

bool TfrmMain::UploadOfEditPending() const
{
    return !FUploads.empty() || (FUploadingEdit && Session && Session->Busy());
}

// A close from inside a close or an editor's event comes after it.
void TfrmMain::CloseLater()
{
    QMetaObject::invokeMethod(
        this, [this] { close(); }, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// The internal editor's events
// ---------------------------------------------------------------------------

void TfrmMain::EditorSave()
{
    if (EditedIsLocal)
        return;
    RequestUploadEdited(EditedFile);
    frmEditor->Saved = false;
}

void TfrmMain::EditorClose()
{
    const bool Upload = frmEditor->Saved && !EditedIsLocal;
    if (Upload)
        RequestUploadEdited(EditedFile);
    Editing = false;
    if (ExitRequested && !UploadOfEditPending())
        CloseLater();
}

// ---------------------------------------------------------------------------
// Closing the window while editing
// ---------------------------------------------------------------------------

// False refuses the close: an edit runs (the editor is told to close, or the
// user is asked about the external program), or an edited file is still to be
// uploaded; the window then closes by itself when that is done.
bool TfrmMain::FormCloseQuery()
{
    if (Editing) {
        ExitRequested = true;
        if (ExternalEditing)
            ConfirmExitWhileEditing();
        else if (!frmEditor || !frmEditor->CloseForExit())
            ExitRequested = false;
        return false;
    }
    EndHandedOffWatch();
    if (UploadOfEditPending()) {
        ExitRequested = true;
        return false;
    }
    return true;
}

void TfrmMain::ConfirmExitWhileEditing()
{
    ExitRequested = false;
    EditorWatch->stop();
    if (EditorWatcher.ProgramRunning()) {
        if (MessageDlg("You still edit a file with an external application.\r\rDo you still want to exit?",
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
    ExitRequested = UploadOfEditPending();
    if (!ExitRequested)
        CloseLater();
}

// The window is going away: the editor's events must not reach it, and the
// watch stops.
void TfrmMain::FreeEditing()
{
    if (frmEditor) {
        frmEditor->OnSave = nullptr;
        frmEditor->OnClose = nullptr;
    }
    EditorWatch->stop();
}

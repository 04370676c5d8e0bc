// The edit session: a local file, or a remote file fetched for the purpose,
// opened in the internal editor or in an external program chosen by the
// file's extension; an edited remote file goes back to the server and path it
// came from.
//
// It is driven by the browsing session's events (OnGetDone, OnPutDone,
// OnDone, OnDisconnected, OnLoggedIn), never by asking the session again and
// again: a fetch or an upload that finds the session busy waits for the end
// of its operation (OnDone), since the session runs one operation at a time;
// an upload that finds it on another server, or on none, is refused and the
// edited file kept. Where a remote file came from is its
// login's identity and path (TEditOrigin).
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
//   longer logged in to the file's server, or the window closes.
// Each save of a remote file in an external program is offered for upload
// ("Your edited file has changed!") as it is seen; the program is watched
// every 200 ms (EditorWatch).
//
// Only a regular file is edited (a pipe or a device would hold the program
// for good), and only one the internal editor can hold is opened in it.
//
// The window asks before it closes (CloseQuery): no close while an edit runs
// or an edited file is still on its way; the edit session lets it close
// (CloseWindow) once that is done. GUI thread only.
#pragma once

#include "engine/KU_FtpMain.h"
#include "platform/Messages.h"
#include "platform/Process.h"
#include "platform/Prompt.h"
#include "rtl/Events.h"
#include "ui/main/KU_EditWatch.h"
#include "ui/rules/KU_EditRules.h"

#include <QObject>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTimer;
class TfrmEditor;

// Messages of the edit session's hidden window.
constexpr UINT WM_STARTEDITOR = WM_USER + 113;  // 1137: open a file in the editor (LParam 1: remote)
constexpr UINT WM_UPLOADEDITED = WM_USER + 114; // 1138: put the next edited file back

class TEditSession : public QObject
{
public:
    struct THooks
    {
        // The internal editor window; none while the program has none.
        std::function<TfrmEditor*()> Editor;
        // The questions and messages (MessageDlg).
        std::function<int(const std::string& Text, TMsgDlgType Type, unsigned Buttons)> Ask;
        // Starts an external program (the process launcher); null with Error when it cannot.
        std::function<std::unique_ptr<IProcess>(
            const std::string& Program, const std::vector<std::string>& Arguments, std::string& Error)>
            StartProgram;
        // Whether a remote file goes in binary (else as text).
        std::function<bool(const std::string& RemotePath)> IsBinary;
        // An information line for the log.
        std::function<void(const std::string& Text)> Log;
        // The window asked to close meanwhile may close now.
        std::function<void()> CloseWindow;
    };

    TEditSession(TFtpMainThread& Session, THooks Hooks, QObject* Parent = nullptr);
    ~TEditSession() override;
    TEditSession(const TEditSession&) = delete;
    TEditSession& operator=(const TEditSession&) = delete;

    // An edit runs or is about to start, or a file is being fetched for one.
    bool Busy() const;
    // Opens the local file File.
    void EditLocal(const std::string& File);
    // Fetches the remote file RemotePath (Name: its name as listed) from the
    // server the session is logged in to, and opens it once it has come.
    void EditRemote(const std::string& RemotePath, const std::string& Name);
    // The window wants to close: false refuses (the editor is told to close,
    // or the user is asked about the external program, or an upload is
    // still to come); the edit session calls CloseWindow once it is done.
    bool CloseQuery();
    // The window goes: nothing of the edit runs any more (the session's and
    // the editor's events are cut, the watch stops).
    void Stop();

    // What the window and tests see of the edit.
    bool IsEditing() const { return Editing; }
    bool IsExternal() const { return ExternalEditing; }
    bool UploadPending() const;
    const std::string& File() const { return EditedFile; }

private:
    // An edited file on its way back, with where it goes.
    struct TEditedUpload
    {
        std::string File;
        TEditOrigin Origin;
    };

    void WndProc(TMessage& Msg);
    void Post(UINT Msg, LPARAM LParam = 0);
    void Later(std::function<void()> Step);
    // The session's events.
    void SessionGetDone(bool Success);
    void SessionPutDone(bool Success);
    void SessionDone();
    void SessionDisconnected();
    void SessionMoved();
    // Starting an edit.
    void StartFetch();
    void WMStartEditor(bool Local);
    void StartEditor(bool Local);
    void StartInternalEditor(bool Local);
    void StartExternalEditor(const std::string& Program);
    // The watch of an external program.
    void EditorWatchTimer();
    void AskUploadEdited(const std::string& File);
    void EndHandedOffWatch();
    // Uploads.
    void RequestUploadEdited(const std::string& File);
    void WMUploadEdited();
    void RefuseUpload(const TEditedUpload& Upload);
    void UploadFailed(const TEditedUpload& Upload);
    void UploadEnded(bool Success);
    void TellEditKept(const std::string& Why, const std::string& File);
    // The internal editor's events.
    void EditorSave();
    void EditorClose();
    void ConfirmExitWhileEditing();
    void CloseWindowLater();

    TFtpMainThread& FSession;
    THooks FHooks;
    TEventLinks FLinks;
    HWND FHandle = 0;

    // The file being edited (local path) and, for a remote file, its path
    // on the server and where it came from.
    std::string EditedFile;
    std::string EditedRemoteFile;
    TEditOrigin FEditOrigin;
    bool EditedIsLocal = false;
    bool Editing = false;               // a file is being edited
    bool ExternalEditing = false;       // by an external program
    bool ExitRequested = false;         // the window was asked to close meanwhile
    TEditWatch EditorWatcher;           // the external program and its file
    QTimer* EditorWatch = nullptr;      // 200 ms
    std::deque<TEditedUpload> FUploads; // waiting for the session
    TEditedUpload FPutting;             // the one the session puts now
    bool FFetchingEdit = false;         // a remote file is being fetched for editing
    bool FFetchWaiting = false;         // its fetch waits for the session's operation
    bool FStartPending = false;         // WM_STARTEDITOR is on its way
    bool FUploadingEdit = false;        // an edited file is being put back
};

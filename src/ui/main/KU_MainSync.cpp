// The main window's commands around single remote entries and whole
// folders: the UNIX flags of the selected remote entries, the manual transfer
// of one named file, and the synchronisation of the two folders shown.
#include "ui/main/KU_Main.h"

#include "platform/Prompt.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KU_ManualTrans.h"
#include "ui/dialogs/KU_SetAttrib.h"
#include "ui/dialogs/KU_Synchronize.h"
#include "ui/rules/KU_WorkItems.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_SelectionText.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int DefaultFtpPort = 21;

std::string Std(const QString& Text)
{
    return Text.toStdString();
}

// The last part of a remote path ("/" separates).
QString RemoteFileName(const QString& Path)
{
    return Path.mid(Path.lastIndexOf(u'/') + 1);
}

} // namespace

void TfrmMain::HookSyncActions()
{
    TSyncStart::THooks Hooks;
    Hooks.ListRemote = [this] { RefreshRemote(); };
    Hooks.ScanLocal = [this] {
        if (LocalList->GetDirectory().isEmpty())
            return false;
        LocalList->Refresh();
        return true;
    };
    // After the list's handler that showed the last rows has returned.
    Hooks.Open = [this] {
        QMetaObject::invokeMethod(
            this, [this] { OpenSyncDialog(); }, Qt::QueuedConnection);
    };
    Hooks.GiveUp = [this](const std::string& Why) { LogMessage(lkError, Why, true); };
    SyncStart = std::make_unique<TSyncStart>(std::move(Hooks));
    ActionList1->SetExecute(acRemoteSetAttrib, [this] { acRemoteSetAttribExecute(); });
    ActionList1->SetExecute(acSynchronize, [this] { acSynchronizeExecute(); });
    ActionList1->SetUpdate(acSynchronize, [this] { return Session && Session->LoggedIn(); });
    SetItemHandler(mnManualTransfer, [this] { mnManualTransferClick(); });
}

// ---------------------------------------------------------------------------
// File flags
// ---------------------------------------------------------------------------

// The dialog starts from the flags of the first selected entry; the change
// goes to every selected entry (never the ".." row), named by its full path
// in the folder the list shows.
void TfrmMain::acRemoteSetAttribExecute()
{
    TStringList Names;
    int First = -1;
    for (const int Row : RemoteList->SelectedRows())
        if (!RemoteList->IsParentRow(Row)) {
            Names.Add(RowPath(RemoteList->RowsFolder(), RemoteList->Row(Row)));
            if (First < 0)
                First = Row;
        }
    if (Names.Count() == 0)
        return;
    TfrmSetAttrib Dialog(this);
    Dialog.SetValue(QString::fromStdString(PermissionsToOctal(Std(RemoteList->GetItemInfo(First).Flags))));
    if (RunModal(Dialog) != IDOK || !Session->LoggedIn())
        return;
    RefreshWhenDone = true;
    Session->SetAttributes(Names, Std(Dialog.Value()), true);
}

// ---------------------------------------------------------------------------
// Manual transfer
// ---------------------------------------------------------------------------

// With a session the dialog offers its server, login and site; the login
// shows as anonymous only when it is the anonymous one, so a real password
// is never shown in clear.
void TfrmMain::mnManualTransferClick()
{
    TfrmManualTransfer Dialog(this);
    Dialog.DefaultLocalFolder = LocalList->GetDirectory();
    if (Session->LoggedIn()) {
        const TSessionLogin& Login = Session->Login();
        Dialog.SetHost(QString::fromStdString(Login.Host));
        Dialog.SetPort(StrToIntDef(Login.Port, DefaultFtpPort));
        Dialog.SetAnonymous(LowerCase(Login.User) == "anonymous");
        Dialog.SetUser(QString::fromStdString(Login.User));
        Dialog.SetPassword(QString::fromStdString(Login.Password));
        Dialog.SetPassive(Login.Passive);
        Dialog.SetHasCurrentServer(true);
        Dialog.SiteTag = Login.SiteTag;
        Dialog.DefaultRemoteFolder = QString::fromStdString(Session->RemoteDir());
    }
    const int Result = RunModal(Dialog);
    if (Result != ManualTransferQueue && Result != ManualTransferNow)
        return;
    const TFtpInfo Info = ManualTransferInfo(Dialog);
    const bool Now = Result == ManualTransferNow;
    if (Info.IsUpload)
        Now ? QueueManager->UploadFile(Dialog.SiteTag, Info)
            : QueueManager->QueueUpload(Dialog.SiteTag, Info);
    else
        Now ? QueueManager->DownloadFile(Dialog.SiteTag, Info)
            : QueueManager->QueueDownload(Dialog.SiteTag, Info);
}

// The server of the dialog, through the options' firewall unless it is
// bypassed.
TFtpInfo TfrmMain::ManualTransferInfo(const TfrmManualTransfer& Dialog) const
{
    TSessionLogin Login = LoginWithOptions();
    Login.Host = Std(Dialog.Host());
    Login.Port = std::to_string(Dialog.Port());
    Login.User = Std(Dialog.User());
    Login.Password = Std(Dialog.Password());
    Login.Passive = Dialog.Passive();
    if (Dialog.BypassProxy())
        Login.ProxyType = ptNone;
    TFtpInfo Info = TransferConnection(Login);
    Info.RemoteFile = Std(Dialog.RemoteFile());
    Info.LocalFile = Std(Dialog.LocalFile());
    Info.IsFolder = false;
    Info.ReplaceMode = static_cast<uint8_t>(Options.ReplaceMode);
    Info.BypassProxy = Dialog.BypassProxy();
    Info.FileDate = -1.0;
    if (Dialog.TransferKind() == 2)
        FillManualUpload(Info);
    else
        FillManualDownload(Dialog, Info);
    return Info;
}

// The local file: the path typed (a relative one below the local list's
// folder), or, when that names a folder, the remote file's name in it.
void TfrmMain::FillManualDownload(const TfrmManualTransfer& Dialog, TFtpInfo& Info) const
{
    QString Local = Dialog.LocalFile();
    if (QDir::isRelativePath(Local))
        Local = ChildPath(LocalList->GetDirectory(), Local);
    const QFileInfo Path(Local);
    const bool Folder = Path.isDir() || Local.endsWith(u'/');
    const QString Name = Folder ? RemoteFileName(Dialog.RemoteFile()) : Path.fileName();
    Info.LocalFile = Std(ChildPath(Folder ? Local : Path.path(), Name));
    Info.Size = 0;
    Info.RemoteSize = 0;
    Info.Binary = QueueManager->IsBinary(Info.RemoteFile);
    Info.IsUpload = false;
}

// A remote folder (ending with "/") takes the local file's name.
void TfrmMain::FillManualUpload(TFtpInfo& Info) const
{
    if (!Info.RemoteFile.empty() && Info.RemoteFile.back() == '/')
        Info.RemoteFile += ExtractFileName(Info.LocalFile);
    Info.Binary = QueueManager->IsBinary(Info.LocalFile);
    Info.RemoteSize = 0;
    Info.Size = GetFileSizeByName(Info.LocalFile);
    Info.IsUpload = true;
}

// ---------------------------------------------------------------------------
// Synchronisation
// ---------------------------------------------------------------------------

// The comparison opens once the remote folder has been listed again and the
// local one read again (TSyncStart).
void TfrmMain::acSynchronizeExecute()
{
    if (Session->LoggedIn())
        SyncStart->Start(WithTrailingSlash(RemoteList->GetDirectory().isEmpty()
                                               ? PathText(Session->RemoteDir())
                                               : RemoteList->GetDirectory()));
}

// The work lists go down the roads only while the session that listed the remote
// folder is still there.
void TfrmMain::OpenSyncDialog()
{
    if (!Session->LoggedIn())
        return;
    TfrmSync Dialog(this);
    Dialog.LocalFolder = LocalList->RowsFolder();
    Dialog.RemoteFolder = RemoteList->RowsFolder();
    Dialog.LocalList = LocalList;
    Dialog.RemoteList = RemoteList;
    Dialog.IsTextFile = [this](const QString& Name) { return !QueueManager->IsBinary(Std(Name)); };
    SyncDialog = &Dialog;
    const int Result = RunModal(Dialog);
    SyncDialog = nullptr;
    if ((Result != SyncResultTransfer && Result != SyncResultQueue) || !Session->LoggedIn())
        return;
    const bool Now = Result == SyncResultTransfer;
    RunSynchronizeRoads(Dialog.Uploads, Now ? wkStartUpload : wkQueueOnly, Dialog.Downloads,
                        Now ? wkStartDownload : wkQueueOnly);
}

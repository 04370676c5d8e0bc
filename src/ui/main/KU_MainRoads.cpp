// The roads of uploads and downloads: selected rows, drops and the
// synchronisation's results come as work lists, and the window hands each
// item to the queue after posting itself a message, so every step starts
// after the handler that asked for it has returned.
//
// A download road is one batch: the items with the remote folder they were
// chosen in and the local folder they go to, both taken when it is asked for.
// The upload roads are the upload road's own (KU_UploadRoad.h); the window
// lends it the session, the queue and its messages.
#include "ui/main/KU_Main.h"

#include "platform/Prompt.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_PathMapping.h"
#include "ui/rules/KU_WorkItems.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QLabel>

namespace {

// The refusals of a road, told once.
void TellRefused(const std::vector<std::string>& Refused)
{
    if (Refused.empty())
        return;
    std::string Text = "These entries cannot be transferred:";
    for (const std::string& Line : Refused)
        Text += "\n" + Line;
    MessageDlg(Text, mtWarning, MB_OK);
}

} // namespace

std::string TfrmMain::RemoteListFolder() const
{
    return IncludeTrailingChar(PathBytes(RemoteList->RowsFolder()), '/');
}

std::string TfrmMain::LocalListFolder() const
{
    return PathBytes(LocalList->RowsFolder());
}

// The login of the session and the options' transfer settings; the paths,
// sizes and date are the caller's.
TFtpInfo TfrmMain::SessionTransferInfo(int Mode) const
{
    TFtpInfo Info = SessionConnection();
    Info.ReplaceMode = static_cast<uint8_t>(Options.ReplaceMode);
    Info.Move = (Mode & wkMove) != 0;
    return Info;
}

// ---------------------------------------------------------------------------
// The download road
// ---------------------------------------------------------------------------

void TfrmMain::SelectionToWorkList(const TWorkList& Items, int Mode)
{
    QueueDownloadBatch(Items, Mode, RemoteListFolder(), LocalListFolder());
}

void TfrmMain::QueueDownloadBatch(const TWorkList& Items, int Mode, const std::string& Base,
                                  const std::string& Target)
{
    if (Items.empty())
        return;
    DownloadBatches.push_back({Base, Target, Items, Mode});
    PostMessage(FHandle, WM_DOWNLOADPREPARED, 0, 0);
}

// Each item's remote path is placed below the local folder; an item that
// cannot be placed safely, or whose name the server cannot take in a
// command, is refused.
void TfrmMain::DownloadWorkList()
{
    std::deque<TDownloadBatch> Batches = std::exchange(DownloadBatches, {});
    std::vector<std::string> Refused;
    ShowBusyCursor();
    for (const TDownloadBatch& Batch : Batches)
        for (const TWorkItem& Item : Batch.WorkList) {
            TDownloadPlace Place;
            if (!ServerCanTakeName(ExtractFileName(ExcludeTrailingPathDelimiter(Item.Path)))) {
                Refused.push_back(Item.Path + ": the name holds a line break");
                continue;
            }
            if (!PlaceDownload(Batch.Base, Item.Path, Batch.Target, Place)) {
                Refused.push_back(Item.Path + ": no place below " + Batch.Target);
                continue;
            }
            // A path kept below the target may need folders there first.
            if (Place.LocalFile.back() != '/')
                ForceDirectories(ExtractFileDir(Place.LocalFile));
            TFtpInfo Info = SessionTransferInfo(Batch.Mode);
            Info.RemoteFile = Item.Path;
            Info.RemoteDir = Place.RemoteDir;
            Info.LocalFile = Place.LocalFile;
            Info.RemoteSize = Item.Size;
            Info.FileDate = Item.Date;
            Info.Binary = !IsAsciiFile(Item.Path, Options.TransferType, Options.ASCIIType);
            Info.IsFolder = Item.Path.back() == '/';
            if (Info.Move && Info.IsFolder)
                MoveCleanup->DownloadMoveQueued(Item.Path, IdentityOf(Session->Login()));
            if (Batch.Mode & wkStartDownload)
                QueueManager->DownloadFile(Session->Login().SiteTag, Info);
            else
                QueueManager->QueueDownload(Session->Login().SiteTag, Info);
        }
    RestoreNormalCursor();
    TellRefused(Refused);
}

// ---------------------------------------------------------------------------
// The upload road
// ---------------------------------------------------------------------------

void TfrmMain::CreateUploadRoad()
{
    TUploadRoad::THooks Hooks;
    Hooks.MakeDir = [this](const std::string& Folder) { Session->MakeDir(Folder, true); };
    Hooks.RefreshRemote = [this] { RefreshRemote(); };
    Hooks.PostPrepared = [this] { PostMessage(FHandle, WM_UPLOADPREPARED, 0, 0); };
    Hooks.PostContinue = [this](bool FromRoad) { PostMessage(FHandle, WM_CONTINUE, FromRoad ? 1 : 0, 0); };
    Hooks.MakeRoom = [this](size_t Count) { QueueManager->MakeRoom(Count); };
    Hooks.HandOver = [this](const TUploadFile& File, int Mode) { QueueUploadFile(File, Mode); };
    Hooks.KeepMovedFolders = [this](std::vector<std::string>& Folders) {
        MoveCleanup->KeepLocalFolders(Folders);
    };
    Hooks.RemoveLocalFolders = TMoveCleanup::RemoveLocalFolders;
    Hooks.TellRefused = TellRefused;
    Hooks.Log = [this](const std::string& Text) { LogMessage(lkInfo, Text); };
    Hooks.ShowProgress = [this](const QString& Text) { StatusPanels[0]->setText(Text); };
    UploadRoad = std::make_unique<TUploadRoad>(std::move(Hooks));
}

void TfrmMain::LocalSelectionToWorkList(const TWorkList& Items, int Mode)
{
    UploadRoad->Ask(Items, Mode, RemoteListFolder());
}

// The rows are copied (their texts are shared, not copied); the road makes
// their paths away from the GUI thread.
void TfrmMain::UploadLocalSelection(int Mode)
{
    const std::vector<int> Selected = LocalList->SelectedRows();
    std::vector<TScanItem> Rows;
    Rows.reserve(Selected.size());
    for (const int Row : Selected)
        if (!LocalList->IsParentRow(Row))
            Rows.push_back(LocalList->Row(Row));
    UploadRoad->AskRows(LocalList->RowsFolder(), std::move(Rows), Mode, RemoteListFolder());
}

void TfrmMain::RunSynchronizeRoads(const TWorkList& Uploads, int UploadMode, const TWorkList& Downloads,
                                   int DownloadMode)
{
    const std::string Base = RemoteListFolder();
    const std::string Target = LocalListFolder();
    UploadRoad->Ask(Uploads, UploadMode, Base,
                    [=, this] { QueueDownloadBatch(Downloads, DownloadMode, Base, Target); });
}

void TfrmMain::QueueUploadFile(const TUploadFile& File, int Mode)
{
    TFtpInfo Info = SessionTransferInfo(Mode);
    Info.RemoteFile = File.Remote;
    Info.LocalFile = File.Local;
    Info.Size = File.Size;
    Info.Binary = !IsAsciiFile(File.Local, Options.TransferType, Options.ASCIIType);
    Info.IsUpload = true;
    Info.FileDate = -1.0;
    if (Mode & wkStartUpload)
        QueueManager->UploadFile(Session->Login().SiteTag, Info);
    else
        QueueManager->QueueUpload(Session->Login().SiteTag, Info);
}

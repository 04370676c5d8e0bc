// The roads of uploads and downloads: selected rows, drops and the
// synchronisation's results come as work lists (the lists' own selections as
// the rows they share), and each road hands its files to the queue after the
// window has posted itself a message, so every step starts after the handler
// that asked for it has returned.
//
// The roads are objects of their own (KU_UploadRoad.h, KU_DownloadRoad.h)
// doing their work on workers and in slices; the window lends them the
// session, the queue, its messages and its status bar.
#include "ui/main/KU_Main.h"

#include "platform/Prompt.h"
#include "rtl/PathText.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/rules/KU_WorkItems.h"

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

void TfrmMain::CreateRoads()
{
    const auto MakeRoom = [this](size_t Count) { return QueueManager->RoomSteps(Count); };
    const auto ShowProgress = [this](const QString& Text) { StatusPanels[0]->setText(Text); };
    TUploadRoad::THooks Up;
    Up.MakeDir = [this](const std::string& Folder) { Session->MakeDir(Folder, true); };
    Up.RefreshRemote = [this] { RefreshRemote(); };
    Up.PostPrepared = [this] { PostMessage(FHandle, WM_UPLOADPREPARED, 0, 0); };
    Up.PostContinue = [this](bool FromRoad) { PostMessage(FHandle, WM_CONTINUE, FromRoad ? 1 : 0, 0); };
    Up.MakeRoom = MakeRoom;
    Up.HandOver = [this](TUploadFile File, int Mode) { QueueUploadFile(std::move(File), Mode); };
    Up.KeepMovedFolders = [this](std::vector<std::string>& Folders) {
        MoveCleanup->KeepLocalFolders(Folders);
    };
    Up.RemoveLocalFolders = TMoveCleanup::RemoveLocalFolders;
    Up.TellRefused = TellRefused;
    Up.Log = [this](const std::string& Text) { LogMessage(lkInfo, Text); };
    Up.ShowProgress = ShowProgress;
    UploadRoad = std::make_unique<TUploadRoad>(std::move(Up));

    TDownloadRoad::THooks Down;
    Down.PostPrepared = [this] { PostMessage(FHandle, WM_DOWNLOADPREPARED, 0, 0); };
    Down.MakeRoom = MakeRoom;
    Down.HandOver = [this](TDownloadEntry Entry, int Mode) { QueueDownloadEntry(std::move(Entry), Mode); };
    Down.TellRefused = TellRefused;
    Down.ShowProgress = ShowProgress;
    DownloadRoad = std::make_unique<TDownloadRoad>(std::move(Down));
}

// ---------------------------------------------------------------------------
// The download road
// ---------------------------------------------------------------------------

void TfrmMain::SelectionToWorkList(const TWorkList& Items, int Mode)
{
    DownloadRoad->Ask(Items, Mode, RemoteListFolder(), LocalListFolder());
}

// The selection is taken as the rows the list shares; the road makes their
// work items away from the GUI thread.
void TfrmMain::DownloadRemoteSelection(int Mode)
{
    DownloadRoad->AskRows(RemoteList->SharedSelection(), Mode, RemoteListFolder(), LocalListFolder());
}

void TfrmMain::QueueDownloadEntry(TDownloadEntry Entry, int Mode)
{
    TFtpInfo Info = SessionTransferInfo(Mode);
    Info.Binary = !IsAsciiFile(Entry.Remote, Options.TransferType, Options.ASCIIType);
    Info.IsFolder = Entry.Remote.back() == '/';
    Info.RemoteFile = std::move(Entry.Remote);
    Info.RemoteDir = std::move(Entry.Place.RemoteDir);
    Info.LocalFile = std::move(Entry.Place.LocalFile);
    Info.RemoteSize = Entry.Size;
    Info.FileDate = Entry.Date;
    if (Info.Move && Info.IsFolder)
        MoveCleanup->DownloadMoveQueued(Info.RemoteFile, IdentityOf(Session->Login()));
    if (Mode & wkStartDownload)
        QueueManager->DownloadFile(Session->Login().SiteTag, Info);
    else
        QueueManager->QueueDownload(Session->Login().SiteTag, Info);
}

// ---------------------------------------------------------------------------
// The upload road
// ---------------------------------------------------------------------------

void TfrmMain::LocalSelectionToWorkList(const TWorkList& Items, int Mode)
{
    UploadRoad->Ask(Items, Mode, RemoteListFolder());
}

// The selection is taken as the rows the list shares; the road makes their
// paths away from the GUI thread.
void TfrmMain::UploadLocalSelection(int Mode)
{
    UploadRoad->AskRows(LocalList->SharedSelection(), Mode, RemoteListFolder());
}

void TfrmMain::RunSynchronizeRoads(const TWorkList& Uploads, int UploadMode, const TWorkList& Downloads,
                                   int DownloadMode)
{
    const std::string Base = RemoteListFolder();
    const std::string Target = LocalListFolder();
    UploadRoad->Ask(Uploads, UploadMode, Base,
                    [=, this] { DownloadRoad->Ask(Downloads, DownloadMode, Base, Target); });
}

void TfrmMain::QueueUploadFile(TUploadFile File, int Mode)
{
    TFtpInfo Info = SessionTransferInfo(Mode);
    Info.Binary = !IsAsciiFile(File.Local, Options.TransferType, Options.ASCIIType);
    Info.RemoteFile = std::move(File.Remote);
    Info.LocalFile = std::move(File.Local);
    Info.Size = File.Size;
    Info.IsUpload = true;
    Info.FileDate = -1.0;
    if (Mode & wkStartUpload)
        QueueManager->UploadFile(Session->Login().SiteTag, Info);
    else
        QueueManager->QueueUpload(Session->Login().SiteTag, Info);
}

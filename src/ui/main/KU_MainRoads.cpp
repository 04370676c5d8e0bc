// The roads of uploads and downloads: selected rows become selection lines,
// the lines become work items, and the window hands each item to the queue
// after posting itself a message, so every step starts after the handler
// that asked for it has returned.
//
// A download road is one batch: the lines with the remote folder they were
// chosen in and the local folder they go to, both taken when it is asked for.
// An upload road first makes the remote folders, one MKD at a time, each
// continued from the session's report of it (never from a wait); then the
// files go to the queue. Upload roads run one after the other; each keeps
// the remote folder it was asked for, so moving about the remote list while
// one runs does not split it.
#include "ui/main/KU_Main.h"

#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_PathMapping.h"
#include "ui/main/KU_WorkItems.h"
#include "ui/widgets/KU_WidgetUtils.h"

namespace {

// How often the chain asks again for a folder whose MKD another operation of
// the session swept away before it ran.
constexpr int MaxMkdAttempts = 3;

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

std::vector<std::string> ToStd(const QStringList& Lines)
{
    std::vector<std::string> Result;
    for (const QString& Line : Lines)
        Result.push_back(Line.toStdString());
    return Result;
}

} // namespace

std::string TfrmMain::RemoteListFolder() const
{
    return IncludeTrailingChar(RemoteList->RowsFolder().toStdString(), '/');
}

std::string TfrmMain::LocalListFolder() const
{
    return LocalList->RowsFolder().toStdString();
}

std::string TfrmMain::SessionServer() const
{
    return Session->User + "@" + Session->Host + ":" + Session->Port;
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

void TfrmMain::SelectionToWorkList(const QStringList& Lines, int Mode)
{
    QueueDownloadBatch(Lines, Mode, RemoteListFolder(), LocalListFolder());
}

void TfrmMain::QueueDownloadBatch(const QStringList& Lines, int Mode, const std::string& Base,
                                  const std::string& Target)
{
    if (Lines.isEmpty())
        return;
    TDownloadBatch Batch{Base, Target, {}};
    for (const std::string& Line : ToStd(Lines))
        Batch.WorkList.push_back(MakeWorkItem({Mode, "", 0, Line, 0}));
    DownloadBatches.push_back(std::move(Batch));
    PostMessage(FHandle, WM_DOWNLOADPREPARED, 0, 0);
}

// Each line's remote path is placed below the local folder; a line that
// cannot be placed safely is refused. A line whose numbers cannot be read
// stops the road there: what was handed over before it stays queued.
void TfrmMain::DownloadWorkList()
{
    std::deque<TDownloadBatch> Batches = std::exchange(DownloadBatches, {});
    std::vector<std::string> Refused;
    ShowBusyCursor();
    try {
        for (const TDownloadBatch& Batch : Batches)
            for (const std::string& Text : Batch.WorkList) {
                const TWorkItem Item = ParseWorkItem(Text);
                const TSelectionLine Line = ParseSelectionLine(Item.Remote);
                TDownloadPlace Place;
                if (!PlaceDownload(Batch.Base, Line.Path, Batch.Target, Place)) {
                    Refused.push_back(Line.Path + ": no place below " + Batch.Target);
                    continue;
                }
                // A path kept below the target may need folders there first.
                if (Place.LocalFile.back() != '/')
                    ForceDirectories(ExtractFileDir(Place.LocalFile));
                TFtpInfo Info = SessionTransferInfo(Item.Mode);
                Info.RemoteFile = Line.Path;
                Info.RemoteDir = Place.RemoteDir;
                Info.LocalFile = Place.LocalFile;
                Info.RemoteSize = Line.Size;
                Info.FileDate = Line.Date;
                Info.Binary = !IsAsciiFile(Line.Path, Options.TransferType, Options.ASCIIType);
                Info.IsFolder = Line.Path.back() == '/';
                if (Info.Move && Info.IsFolder)
                    MovedRemoteRoots.emplace_back(Line.Path, SessionServer());
                if (Item.Mode & wkStartDownload)
                    QueueManager->DownloadFile(Session->SiteTag, Info);
                else
                    QueueManager->QueueDownload(Session->SiteTag, Info);
            }
    } catch (const EConvertError& E) {
        MessageDlg(E.Message, mtError, MB_OK);
    }
    RestoreNormalCursor();
    TellRefused(Refused);
}

// ---------------------------------------------------------------------------
// The upload road
// ---------------------------------------------------------------------------

void TfrmMain::LocalSelectionToWorkList(const QStringList& Lines, int Mode)
{
    UploadRequests.push_back({Lines, Mode, RemoteListFolder(), {}});
    StartNextUploadRoad();
}

void TfrmMain::RunSynchronizeRoads(const QStringList& UploadLines, int UploadMode,
                                   const QStringList& DownloadLines, int DownloadMode)
{
    const std::string Base = RemoteListFolder();
    const std::string Target = LocalListFolder();
    UploadRequests.push_back({UploadLines, UploadMode, Base,
                              [=, this] { QueueDownloadBatch(DownloadLines, DownloadMode, Base, Target); }});
    StartNextUploadRoad();
}

// Reads the lines and plans the road; with nothing to upload the road has
// ended at once.
void TfrmMain::StartNextUploadRoad()
{
    if (!FUploadIdle || UploadRequests.empty())
        return;
    TUploadRequest Request = std::move(UploadRequests.front());
    UploadRequests.pop_front();
    FUploadIdle = false;
    AfterUploadRoad = std::move(Request.AfterRoad);
    UploadMode = Request.Mode;
    std::vector<std::string> Paths;
    try {
        for (const std::string& Line : ToStd(Request.Lines))
            Paths.push_back(ParseSelectionLine(Line).Path);
    } catch (const EConvertError& E) {
        MessageDlg(E.Message, mtError, MB_OK);
        EndUploadRoad();
        return;
    }
    if (Paths.empty()) {
        EndUploadRoad();
        return;
    }
    ShowBusyCursor();
    TUploadPlan Plan = PlanUpload(Paths, Request.Mode, Request.Target);
    UploadFolders.assign(Plan.Folders.begin(), Plan.Folders.end());
    UploadFiles = std::move(Plan.Files);
    RestoreNormalCursor();
    TellRefused(Plan.Refused);
    PostMessage(FHandle, WM_UPLOADPREPARED, 0, 0);
}

void TfrmMain::WMUploadPrepared()
{
    if (UploadFolders.empty()) {
        if (UploadFiles.empty())
            EndUploadRoad();
        else
            UploadWorkList();
        return;
    }
    ShowBusyCursor();
    LogMessage(lkInfo, "Preparing directory for upload...");
    CreateNextRemoteDir();
}

// One folder of the chain. Its MKD is answered by the session's report of
// the folder (RoadDirCreated), or by an error that ends the road.
void TfrmMain::CreateNextRemoteDir()
{
    if (UploadFolders.empty())
        return;
    const TUploadFolder Entry = UploadFolders.front();
    UploadFolders.pop_front();
    if (!UploadFolders.empty())
        Continuation = &TfrmMain::CreateNextRemoteDir;
    else if (!UploadFiles.empty())
        Continuation = &TfrmMain::UploadWorkList;
    else
        Continuation = &TfrmMain::EndUploadRoad;
    if (Entry.IsMarker()) {
        RefreshRemote();
        PostMessage(FHandle, WM_CONTINUE, 1, 0);
        return;
    }
    if (UploadMode & wkMove)
        RoadFolders.push_back(Entry.Local);
    PendingMkd = Entry.Remote;
    MkdAttempts = 1;
    RoadErrorSeen = false;
    Session->MakeDir(PendingMkd, true);
}

// FromRoad: the chain's own folder or marker; anything else (a folder the
// user made) only refreshes the remote list.
void TfrmMain::WMContinue(WPARAM FromRoad)
{
    if (FromRoad && Continuation)
        (this->*Continuation)();
    else
        RefreshRemote();
}

void TfrmMain::RoadDirCreated(const std::string& Folder)
{
    const bool Ours = !PendingMkd.empty() && Folder == PendingMkd;
    if (Ours)
        PendingMkd.clear();
    PostMessage(FHandle, WM_CONTINUE, Ours ? 1 : 0, 0);
}

void TfrmMain::RoadSessionError()
{
    if (!PendingMkd.empty())
        RoadErrorSeen = true;
}

// The session ended an operation while the chain still waits for its folder:
// refused (an error came), or swept away unasked by another operation's
// failure, which is asked again a few times.
void TfrmMain::RoadSessionDone()
{
    if (PendingMkd.empty())
        return;
    if (RoadErrorSeen || MkdAttempts >= MaxMkdAttempts) {
        RoadFolders.clear();
        EndUploadRoad();
        return;
    }
    ++MkdAttempts;
    Session->MakeDir(PendingMkd, true);
}

void TfrmMain::RoadSessionDisconnected()
{
    if (FUploadIdle)
        return;
    RoadFolders.clear();
    EndUploadRoad();
}

void TfrmMain::UploadWorkList()
{
    ShowBusyCursor();
    Continuation = nullptr;
    for (const std::string& Text : UploadFiles) {
        const TWorkItem Item = ParseWorkItem(Text);
        TFtpInfo Info = SessionTransferInfo(Item.Mode);
        Info.RemoteFile = Item.Remote;
        Info.LocalFile = Item.LocalPath;
        Info.Size = Item.Size;
        Info.Binary = !IsAsciiFile(Item.LocalPath, Options.TransferType, Options.ASCIIType);
        Info.IsUpload = true;
        Info.FileDate = -1.0;
        if (Item.Mode & wkStartUpload)
            QueueManager->UploadFile(Session->SiteTag, Info);
        else
            QueueManager->QueueUpload(Session->SiteTag, Info);
    }
    // The folders go when the queue has moved the files out of them.
    MovedLocalFolders.insert(MovedLocalFolders.end(), RoadFolders.begin(), RoadFolders.end());
    RoadFolders.clear();
    EndUploadRoad();
}

// However the road ended. Local folders still listed for a move belong to a
// road that handed no file over: there is nothing to wait for, and only the
// empty ones go. The next road starts after the running handler (often a
// session event) has returned.
void TfrmMain::EndUploadRoad()
{
    Continuation = nullptr;
    PendingMkd.clear();
    UploadFolders.clear();
    UploadFiles.clear();
    RemoveLocalFolders(RoadFolders);
    RestoreNormalCursor();
    FUploadIdle = true;
    if (std::function<void()> After = std::exchange(AfterUploadRoad, {}))
        After();
    QMetaObject::invokeMethod(
        this, [this] { StartNextUploadRoad(); }, Qt::QueuedConnection);
}

// The main window and the queue: the queue manager's events (log lines and
// sounds, the queue count, the refreshes when the queue runs dry, the site
// statistics, the virus scan, the firewall of each transfer, the move clean-up
// of finished moves), the queue list's gauges and drops, and the remote pane's
// "Refresh needed!" mark.
#include "ui/main/KU_Main.h"

#include "controls/uReportView.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Process.h"
#include "platform/ShowPace.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_LocalDelete.h"
#include "ui/main/KU_QueueGauge.h"
#include "ui/main/KU_VirusScan.h"
#include "ui/rules/KU_WorkItems.h"

#include <QHeaderView>
#include <QLabel>
#include <QStandardPaths>

#include <algorithm>
#include <utility>

namespace {

const char* const ScannerMissingText = "Can not scan downloaded file.\nThe scanner software is missing!";

// The scanner as the options name it, or found on the search path.
std::string ScannerProgram(const std::string& Name)
{
    if (Name.empty() || FileExists(Name))
        return FileExists(Name) ? Name : std::string();
    return QStandardPaths::findExecutable(QString::fromStdString(Name)).toStdString();
}

} // namespace

// ---------------------------------------------------------------------------
// Hooks
// ---------------------------------------------------------------------------

void TfrmMain::ConnectQueueEvents()
{
    TThreadManager& Q = *QueueManager;
    TEventLinks& L = FEngineLinks;
    L.Listen(Q.OnMessage, [this](TObject*, const std::string& Text) { QueueMessage(Text); });
    L.Listen(Q.OnErrorMessage, [this](TObject*, const std::string& Text) { QueueErrorMessage(Text); });
    L.Listen(Q.OnQueueDone, [this](TObject*, uint8_t Flags) { QueueDone(Flags); });
    Q.SetOnQueueChange([this](TObject*, int Count) { QueueChange(Count); });
    L.Listen(Q.OnItemFinished, [this](TObject*, TTMInfo& Info) { QueueItemFinished(Info); });
    L.Listen(Q.OnItemStart, [this](TObject*, TTMInfo& Info) { QueueItemStart(Info); });
    L.Listen(Q.OnSiteTransferStart, [this](TObject*, TTMInfo& Info) { QueueSiteTransferStart(Info); });
    L.Listen(Q.OnSiteTransferStats, [this](TObject*, TTMInfo& Info) { QueueSiteTransferStats(Info); });
    L.Listen(Q.OnDownloadDone,
             [this](TObject*, uint8_t, const std::string& LocalFile) { QueueDownloadDone(LocalFile); });
    L.Listen(Q.OnGetProxySettings, [this](TObject*, TProxyBlock& Proxy) { QueueGetProxySettings(Proxy); });
}

// The folders of finished moves are the move clean-up's; the window shows
// what it did.
void TfrmMain::CreateMoveCleanup()
{
    MoveCleanup = std::make_unique<TMoveCleanup>(*Session, *QueueManager);
    MoveCleanup->OnMessage = [this](const std::string& Text) { LogMessage(lkInfo, Text); };
    MoveCleanup->OnLocalFoldersRemoved = [this] { LocalList->Refresh(); };
    MoveCleanup->OnRemoteChanged = [this] { RefreshRemote(); };
}

// The gauges over the "Progress" cells, and drops of rows and files: remote
// rows queue downloads, local rows and files queue uploads. Long paths lose
// their middle, so rows of one folder still show their own names.
void TfrmMain::CreateQueueListParts()
{
    for (TReportView* View : {QueueList, UploadedView, DownloadedView})
        View->setTextElideMode(Qt::ElideMiddle);
    QueueList->setItemDelegate(new TQueueGaugeDelegate(QueueList, qcProgress));
    QueueDropTarget = new TDropTextFileTarget(this);
    QueueDropTarget->Dragtypes = dtCopy;
    QueueDropTarget->DropMode = dmFiles | dmText;
    QueueDropTarget->AcceptedOrigins = RowsOriginBit(roLocal) | RowsOriginBit(roRemote);
    QueueDropTarget->OnDrop = [this](TObject*, Qt::KeyboardModifiers, QPoint, TDropEffect&) {
        const TDropTextFileTarget& T = *QueueDropTarget;
        if (T.DataKind == dkFiles)
            QueueDrop(WorkListOfFiles(T.Files), dkFiles, roNone);
        else
            QueueDrop(T.Rows, dkText, T.RowsOrigin);
    };
    QueueDropTarget->Register(QueueList);
    WatchQueueSelection();
}

// The queue list's columns keep the widths the user gave them from one start
// to the next, never narrower than the width that fits their sample text (a
// larger font since); a column never stored keeps that width.
void TfrmMain::RestoreQueueColumnWidths()
{
    const int Count = std::min(QueueList->header()->count(), int(Settings.QueueColumnWidth.size()));
    for (int Column = 0; Column < Count; ++Column)
        if (const int32_t Width = Settings.QueueColumnWidth[size_t(Column)]; Width > 0)
            QueueList->setColumnWidth(Column, std::max(int(Width), QueueList->FittedWidth(Column)));
}

void TfrmMain::StoreQueueColumnWidths()
{
    const int Count = QueueList->header()->count();
    for (size_t Column = 0; Column < Settings.QueueColumnWidth.size(); ++Column)
        Settings.QueueColumnWidth[Column] = int(Column) < Count ? QueueList->columnWidth(int(Column)) : 0;
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

void TfrmMain::QueueChange(int Count)
{
    // Rows that left the queue are no longer selected items, though the view
    // still shows them for a moment.
    QueueSelectionStale = true;
    // The count is shown with the views' changes, the newest of a moment only:
    // a text a file held the window a relayout of the status bar each.
    FQueuedCount = Count;
    if (!std::exchange(FQueuedCountPending, true))
        ShowAtNextMoment(this, [this] { ShowQueuedCount(); });
    if (MoveCleanup)
        MoveCleanup->QueueChanged();
}

void TfrmMain::ShowQueuedCount()
{
    FQueuedCountPending = false;
    StatusPanels[2]->setText(QString::fromStdString(Format("%d queued.", FQueuedCount)));
}

void TfrmMain::QueueMessage(const std::string& Text)
{
    LogMessage(lkInfo, Text);
}

void TfrmMain::QueueErrorMessage(const std::string& Text)
{
    PlaySessionSound(seTransferError);
    LogMessage(lkError, Text);
}

void TfrmMain::QueueDone(uint8_t Flags)
{
    if (Flags & QueueDoneUploads)
        MarkRemoteStale();
    if (Flags & QueueDoneDownloads)
        LocalList->Refresh();
    CheckQueueDone();
}

void TfrmMain::QueueItemFinished(TTMInfo& Info)
{
    PlaySessionSound(seTransferOK);
    SiteStatistics.ItemFinished(Info);
}

void TfrmMain::QueueItemStart(TTMInfo& Info)
{
    SiteStatistics.ItemStart(Info);
}

void TfrmMain::QueueSiteTransferStart(TTMInfo& Info)
{
    SiteStatistics.TransferStart(Info);
}

void TfrmMain::QueueSiteTransferStats(TTMInfo& Info)
{
    SiteStatistics.TransferStats(Info);
}

// The scanner is started with the file as (part of) its own arguments and
// left alone. A missing scanner is told after the queue's handler has
// returned, once for each downloaded file.
void TfrmMain::QueueDownloadDone(const std::string& LocalFile)
{
    if (!ShouldScanDownload(Options, LocalFile))
        return;
    const std::string Scanner = ScannerProgram(Options.AVScanner);
    if (Scanner.empty()) {
        QMetaObject::invokeMethod(
            this, [] { MessageBox(ScannerMissingText, AppFolderName, MB_OK | MB_ICONERROR); },
            Qt::QueuedConnection);
        return;
    }
    std::string Error;
    if (!ProcessLauncher().StartDetached(Scanner, ScannerArguments(Options.AVCmdLine, LocalFile), Error))
        LogMessage(lkError, Error, true);
}

// An item that starts goes through the options' firewall, made as every
// transfer's connection details are.
void TfrmMain::QueueGetProxySettings(TProxyBlock& Proxy)
{
    const TFtpInfo Info = TransferConnection(LoginWithOptions());
    Proxy.ProxyType = static_cast<uint8_t>(Info.ProxyType);
    Proxy.ProxyHost = Info.ProxyHost;
    Proxy.ProxyPort = Info.ProxyPort;
    Proxy.ProxyUser = Info.ProxyUser;
    Proxy.ProxyPassword = Info.ProxyPassword;
}

void TfrmMain::QueueDrop(const TWorkList& Items, TDropDataKind Kind, TRowsOrigin Origin)
{
    if (Items.empty())
        return;
    if (Kind == dkText && Origin == roRemote)
        SelectionToWorkList(Items, wkQueueOnly);
    else if (Session->LoggedIn() && (Kind == dkFiles || Origin == roLocal))
        LocalSelectionToWorkList(Items, wkQueueOnly);
}

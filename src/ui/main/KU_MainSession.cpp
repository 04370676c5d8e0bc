// The main window and the browsing session: the log pane's lines, the
// handlers of the session's events, the statistics of the stored site the
// session belongs to, and the ways of connecting.
#include "ui/main/KU_Main.h"

#include "controls/KxRichEd.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/dialogs/KU_InputPswd.h"
#include "ui/dialogs/KU_Synchronize.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/main/KU_SiteMenu.h"
#include "controls/KxColors.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QComboBox>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QToolBar>

#include <optional>
#include <vector>

namespace {

const char* const StillConnectedText = "You are still connected to a server. Disconnect?";
const char* const NoHostText = "Please enter a host!";

// A line's format from its size, style and colour; a transfer shows a line
// per file in a few formats, so the last few made are kept.
const QTextCharFormat& LineFormat(int Size, TFontStyles Style, const std::optional<QColor>& Color)
{
    struct TMade
    {
        int Size;
        TFontStyles Style;
        std::optional<QColor> Color;
        QTextCharFormat Format;
    };
    static std::vector<TMade> Made;
    for (const TMade& M : Made)
        if (M.Size == Size && M.Style == Style && M.Color == Color)
            return M.Format;
    if (Made.size() == 8)
        Made.erase(Made.begin());
    Made.push_back({Size, Style, Color, CharFormat(Size, Style, Color)});
    return Made.back().Format;
}

} // namespace

// ---------------------------------------------------------------------------
// The log pane
// ---------------------------------------------------------------------------

// The lines of one moment go in together, a little later
// (TKxCustomRichEdit::AppendLine).
void TfrmMain::AddLog(const std::string& Text, bool IsError)
{
    TLogLine Line;
    if (!MakeLogLine(DisplaySettings, Text, IsError, Line))
        return;
    const std::optional<QColor> Color =
        Line.HasColor ? std::optional<QColor>(ColorToQColor(Line.Color)) : std::nullopt;
    LogPane->AppendLine(QString::fromStdString(Line.Text),
                        LineFormat(DisplaySettings.LogFontSize, DisplaySettings.LogFontStyle, Color));
}

void TfrmMain::LogMessage(TLogKind Kind, const std::string& Message, bool IsError)
{
    AddLog(MakeLogText(DisplaySettings, Kind, Message), IsError);
    SessionLog.WriteKind(Kind, Message);
}

void TfrmMain::mnClearMessageLogClick()
{
    LogPane->setUpdatesEnabled(false);
    LogPane->Lines()->Clear();
    LogPane->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------------------
// Session events
// ---------------------------------------------------------------------------

// Commands and replies that come after the disconnection was reported belong
// to no live session: they are neither shown nor logged.
void TfrmMain::SessionCommand(const std::string& Text)
{
    if (!FSessionClosed)
        LogMessage(lkCommand, Text);
}

void TfrmMain::SessionResponse(const std::string& Text, bool IsError)
{
    if (FSessionClosed)
        return;
    if (IsError)
        PlaySessionSound(seError);
    LogMessage(lkResponse, Text, IsError);
}

void TfrmMain::SessionError(const std::string& Text)
{
    PlaySessionSound(seError);
    LogMessage(lkError, Text, true);
    RestoreNormalCursor();
}

// The log alone is easily missed, and the session does not try again: the
// user must learn that the password was wrong before anything else.
void TfrmMain::SessionLoginRefused(const std::string& Reply)
{
    const TSessionLogin& Login = Session->Login();
    ShowError(Format("The server refused the login of %s at %s:\n%s", Login.User.c_str(), Login.Host.c_str(),
                     Reply.c_str()));
}

void TfrmMain::SessionStatus(const std::string& Text)
{
    LogMessage(lkInfo, Text);
}

void TfrmMain::SessionListingReceived()
{
    pRemoteStatus->clear();
    FListingProgressShown = false;
    LogMessage(lkInfo, "Directory listing received.");
    HandOverListing();
    EnableRemotePane(true);
    // Their actions enable them again once a selection allows it.
    for (QAction* Action : {acRemoteRename, acRemoteDelete, acRemoteSetAttrib})
        RemoteToolBar->widgetForAction(Action)->setEnabled(false);
}

void TfrmMain::SessionListingProgress(int64_t Bytes)
{
    pRemoteStatus->setText(
        QString::fromStdString(Format("Retrieving dir list: %lld bytes...", (long long)Bytes)));
    FListingProgressShown = true;
}

void TfrmMain::SessionConnecting()
{
    if (TFtpSiteInfo* Site = SessionSite())
        ++Site->Attempts;
}

void TfrmMain::SessionLoggedIn()
{
    const TSessionLogin& Login = Session->Login();
    SetCaptionHost(Login.Host);
    PlaySessionSound(seConnected);
    pRemoteHeader->setText(
        QString::fromStdString(Format("%s (%s)", Login.SiteTag.Name.c_str(), Login.Host.c_str())));
    if (TFtpSiteInfo* Site = SessionSite()) {
        Site->LastConnected = Now();
        ++Site->Connections;
    }
}

void TfrmMain::SessionDisconnected()
{
    SetCaptionHost("");
    PlaySessionSound(seDisconnected);
    FSessionClosed = true;
    RemotePathBox->clear();
    RemoteList->Clear();
    FListingSnapshot.Clear();
    pRemoteStatus->clear();
    FListingProgressShown = false;
    UnmarkRemoteHeader();
    pRemoteHeader->setText("Remote");
    EnableRemotePane(false);
    if (SyncDialog)
        SyncDialog->DisableTransfer();
    StatusPanels[1]->clear();
    TFtpSiteInfo* Site = SessionSite();
    if (Site && Site->Connections >= 1)
        Site->ConnectedTime += static_cast<double>(Session->GetElapsed());
}

void TfrmMain::SessionDirCreated(const std::string& Folder)
{
    LogMessage(lkInfo, Format("Directory \"%s\" created.", Folder.c_str()));
}

// A listing that did not come leaves no count behind: the path bar shows
// the folder of the list again.
void TfrmMain::SessionDone()
{
    RestoreNormalCursor();
    if (FListingProgressShown) {
        pRemoteStatus->setText(RemoteList->GetDirectory());
        FListingProgressShown = false;
    }
    if (RefreshWhenDone)
        RefreshRemote();
}

void TfrmMain::SessionIdle(int Seconds)
{
    StatusPanels[1]->setText(Seconds < 1 ? QString()
                                         : QString::fromStdString(Format("Idle for %d secs.", Seconds)));
}

// A cancelled prompt answers an empty password; the session then reports
// "Password required." and disconnects. A password typed here is never kept
// in a bookmark.
void TfrmMain::SessionPasswordRequired(const std::string& User, std::string& Password)
{
    PasswordPrompted = true;
    Password = AskSitePassword(this, User);
}

// Statistics go to the stored site the session belongs to, found by its id,
// never by a name that another record may share; a quick connect has none.
TFtpSiteInfo* TfrmMain::SessionSite() const
{
    const int32_t Id = Session->Login().SiteTag.Id;
    return SiteManager && Id > 0 ? SiteManager->FindById(Id) : nullptr;
}

void TfrmMain::PlaySessionSound(int Index)
{
    if (Options.UseSound)
        PlayEventSound(Index, false);
}

void TfrmMain::SetCaptionHost(const std::string& Host)
{
    const std::string Caption =
        Host.empty() ? std::string(AppFolderName) : std::string(AppFolderName) + " @ " + Host;
    setWindowTitle(QString::fromStdString(Caption));
}

// ---------------------------------------------------------------------------
// Connecting
// ---------------------------------------------------------------------------

void TfrmMain::WMFtpConnect()
{
    if (!FConnectLogin)
        return;
    const TSessionLogin Login = std::move(*FConnectLogin);
    FConnectLogin.reset();
    FSessionClosed = false;
    PasswordPrompted = false;
    Session->Connect(Login);
}

// True when no session runs any more: none was there, or the user agreed to
// end it. A connect still under way or waiting for its next attempt is ended
// as a logged-in session is, so that the session never mixes two servers.
bool TfrmMain::EndRunningSession()
{
    if (Session->State() == ssIdle)
        return true;
    if (MessageDlg(StillConnectedText, mtConfirmation, MB_OKCANCEL) != IDOK)
        return false;
    // The question ran the event loop: the session may have ended meanwhile.
    if (Session->State() != ssIdle)
        Session->Disconnect();
    return true;
}

// The one way of connecting: the session is handed one login value, whole,
// here and nowhere else, so the window, the list and the transfers all belong
// to the server of that value. The session takes it when the connect message
// comes (the current handler has returned by then).
void TfrmMain::ConnectWithLogin(const TSessionLogin& Login)
{
    if (Login.Host.empty()) {
        MessageDlg(NoHostText, mtWarning, MB_OK);
        return;
    }
    if (!EndRunningSession())
        return;
    FConnectLogin = Login;
    if (!Login.LocalDir.empty())
        ShowLocalFolder(Login.LocalDir);
    PostMessage(FHandle, WM_FTPCONNECT, 0, 0);
}

// A quick connection belongs to no stored site: its passive mode follows the
// options when they change.
void TfrmMain::ConnectQuick(const TFtpSiteInfo& Site, bool UseDefaultProxy, int ProxyType)
{
    TSessionLogin Login = LoginWithOptions();
    SetSiteLogin(Login, Site);
    if (!UseDefaultProxy) {
        SetLoginProxy(Login, Site.Proxy);
        Login.ProxyType = ProxyType;
    }
    ConnectWithLogin(Login);
}

void TfrmMain::ConnectToSite(int32_t SiteId, const std::string& RemoteFolder)
{
    const TFtpSiteInfo* Site = SiteManager ? SiteManager->FindById(SiteId) : nullptr;
    if (!Site)
        return;
    // A copy: the question before connecting runs the event loop, and the
    // store may change meanwhile.
    TSessionLogin Login = SiteSessionLogin(*Site);
    if (!RemoteFolder.empty())
        Login.StartDir = RemoteFolder;
    ConnectWithLogin(Login);
}

// The connection details of a transfer to the session's server: its login,
// in the passive mode it uses now (a listing may have switched it, or the
// options).
TFtpInfo TfrmMain::SessionConnection() const
{
    TFtpInfo Info = TransferConnection(Session->Login());
    Info.ResumeSupported = Session->ResumeSupported();
    return Info;
}

// ---------------------------------------------------------------------------
// The Connect drop-down menu
// ---------------------------------------------------------------------------

void TfrmMain::BuildSiteMenu()
{
    ConnectMenu->clear();
    if (SiteManager)
        FillSiteMenu(ConnectMenu, BuildSiteMenuTree(SiteManager->Sites));
}

void TfrmMain::FillSiteMenu(QMenu* Menu, const std::vector<TSiteMenuNode>& Nodes)
{
    const QStyle* Style = style();
    const QIcon FolderIcon = QIcon::fromTheme("folder", Style->standardIcon(QStyle::SP_DirIcon));
    const QIcon SiteIcon = QIcon::fromTheme("network-server", Style->standardIcon(QStyle::SP_DriveNetIcon));
    for (const TSiteMenuNode& Node : Nodes) {
        if (Node.IsFolder) {
            QMenu* Sub = Menu->addMenu(FolderIcon, Node.Caption);
            FillSiteMenu(Sub, Node.Children);
            continue;
        }
        QAction* Item = Menu->addAction(Node.Tag == EmptyFolderTag ? QIcon() : SiteIcon, Node.Caption);
        Item->setEnabled(Node.Enabled);
        Item->setData(Node.Tag);
        const int32_t Tag = Node.Tag;
        connect(Item, &QAction::triggered, this, [this, Tag] { SiteMenuItemClick(Tag); });
    }
}

void TfrmMain::SiteMenuItemClick(int32_t Tag)
{
    if (Tag > 0)
        ConnectToSite(Tag, "");
}

// ---------------------------------------------------------------------------
// Commands of the session
// ---------------------------------------------------------------------------

void TfrmMain::HookSessionActions()
{
    ActionList1->SetUpdate(acConnectTo, RuleOf(ActionRules::ConnectTo));
    ActionList1->SetExecute(acDisconnect, [this] { acDisconnectExecute(); });
    ActionList1->SetUpdate(acDisconnect, RuleOf(ActionRules::Disconnect));
    ActionList1->SetExecute(acStop, [this] { acStopExecute(); });
    ActionList1->SetUpdate(acStop, RuleOf(ActionRules::Stop));
    ActionList1->SetExecute(acSendCommand, [this] { acSendCommandExecute(); });
    ActionList1->SetUpdate(acSendCommand, RuleOf(ActionRules::SendCommand));
    ActionList1->Add(tbStop);
    ActionList1->SetExecute(tbStop, [this] { tbStopClick(); });
    ActionList1->SetUpdate(tbStop, RuleOf(ActionRules::ToolStop));
    SetItemHandler(mnClearMessageLog, [this] { mnClearMessageLogClick(); });
}

void TfrmMain::acDisconnectExecute()
{
    Session->Disconnect();
}

// Stop ends what runs: a local delete or a save or load of a queue file, a
// walk of local folders for an upload, a download road's placing or
// queueing, else the session's connecting.
void TfrmMain::acStopExecute()
{
    if (LocalJobStoppable())
        StopLocalJobs();
    else if (UploadRoad->Walking())
        UploadRoad->StopWalk();
    else if (DownloadRoad->Working())
        DownloadRoad->Stop();
    else
        Session->Stop();
}

// The tool bar's Stop ends what runs: the session's connecting or a road
// as Stop does, else the queue, whose items stop and can be
// resumed.
void TfrmMain::tbStopClick()
{
    TakeActionState();
    if (ActionRules::Stop(FActionState))
        acStopExecute();
    else
        QueueManager->Pause(-1);
}

void TfrmMain::acSendCommandExecute()
{
    std::string Command;
    if (InputQuery("Enter FTP Command", "Please enter the command to execute:", Command))
        Session->SendCommand(Command);
}

// TfrmMain: the program's main window and the hub of the system. It owns the
// browsing session, the transfer queue, the log pane, the folder trees and
// the panes of both sides, wires the engine's events to its own handlers and
// keeps its layout in the settings.
//
// One class, split over files by concern; each concern has its own section
// below and its own source file:
//   frame     KU_Main.cpp (creation, settings, closing), KU_MainPanes.cpp (layout)
//   session   KU_MainSession.cpp: the log pane, the session's events, connecting
//   actions   KU_MainActions.cpp: every command, the menus, pop-up menus, tool bars
//   sync      KU_MainSync.cpp: flags of remote files, the manual transfer, folder
//             synchronisation
// Rules that need no widget live in their own units (KU_LogLines,
// KU_SiteMenu, KU_SessionLog, KU_MainLayout).
//
// Engine events are connected in one place (ConnectEngineEvents) and
// disconnected first when the window goes away. Everything runs on the GUI
// thread. The window saves its settings, the queue and the bookmarks when it
// is destroyed, so whoever creates it deletes it after it has been closed
// (the program block does, also when a stop signal closed it).
#pragma once

#include "engine/KU_FtpMain.h"
#include "engine/KU_FtpQueue.h"
#include "engine/KU_Utilities.h"
#include "platform/Messages.h"
#include "ui/main/KU_ActionList.h"
#include "ui/main/KU_LogLines.h"
#include "ui/main/KU_MainLayout.h"
#include "ui/main/KU_SessionLog.h"
#include "ui/lists/KU_ListingCache.h"

#include <QMainWindow>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QToolBar;
class QTreeView;
class TDrvComboBox;
class TFileListView;
class TVirtualFileListView;
class TCustomFileListView;
class TKxRichEdit;
class TRemoteTree;
class TRemoteTreeView;
class TReportView;
struct TSiteMenuNode;

// Messages of the main window's own hidden window.
constexpr UINT WM_RESTOREAPP = WM_USER + 100;       // 1124: a second instance asks this one forward
constexpr UINT WM_UPLOADPREPARED = WM_USER + 101;   // 1125: upload work is ready
constexpr UINT WM_DOWNLOADPREPARED = WM_USER + 102; // 1126: download work is ready
constexpr UINT WM_CONTINUE = WM_USER + 103;         // 1127: the next step of a folder upload
constexpr UINT WM_FTPCONNECT = WM_USER + 112;       // 1136: connect the session
constexpr UINT WM_STARTEDITOR = WM_USER + 113;      // 1137: open a file in the editor
constexpr UINT WM_UPLOADEDITED = WM_USER + 114;     // 1138: put an edited file back
constexpr UINT WM_TRAYICON = WM_USER + 116;         // 1140: the notification icon

class TfrmManualTransfer;
class TfrmSync;

class TfrmMain : public QMainWindow
{
public:
    explicit TfrmMain(QWidget* Parent = nullptr);
    ~TfrmMain() override;
    TfrmMain(const TfrmMain&) = delete;
    TfrmMain& operator=(const TfrmMain&) = delete;

    // ===================================================================== frame
    // Hands the options to the session, the queue and the menus.
    void ApplyOptions();
    // Fonts and colours of the log pane (which is emptied) and the queue views.
    void ApplyDisplaySettings();
    // The tag the hints of this window carry (its own, no other window's).
    int64_t HintTag() const { return FHintTag; }

    std::unique_ptr<TThreadManager> QueueManager;
    std::unique_ptr<TFtpMainThread> Session;
    std::unique_ptr<TRemoteTree> RemoteTreeModel; // drawn by the session
    TSessionLog SessionLog;
    TBookmarkList Bookmarks;

    // =================================================================== session
    // Appends one line (a kind text, a TAB, a blank, the message) to the log pane.
    void AddLog(const std::string& Text, bool IsError);
    // The pane line of a message of a kind, and its copy in the session log.
    void LogMessage(TLogKind Kind, const std::string& Message, bool IsError = false);
    // Connects to the stored site with that id, in RemoteFolder (empty: the
    // site's own folder). An unknown id does nothing.
    void ConnectToSite(int32_t SiteId, const std::string& RemoteFolder);
    // The quick connect: a site that belongs to no stored one (its tag is
    // cleared). With UseDefaultProxy the options' firewall, else ProxyType and
    // the site's proxy fields.
    void ConnectQuick(const TFtpSiteInfo& Site, bool UseDefaultProxy, int ProxyType);
    // The Connect drop-down menu from the site store.
    void BuildSiteMenu();

    // =================================================================== actions
    TActionList* ActionList1 = nullptr;

    // connection and general
    QAction* acConnectTo = nullptr;
    QAction* acDisconnect = nullptr;
    QAction* acStop = nullptr;
    QAction* acRefresh = nullptr;
    QAction* acOption = nullptr;
    QAction* acFileSiteManager = nullptr;
    QAction* acSynchronize = nullptr;
    QAction* acSendCommand = nullptr;
    // queue
    QAction* acQueueProcess = nullptr;
    QAction* acQueuePauseAll = nullptr;
    QAction* acQueueAbortAll = nullptr;
    QAction* acQueueRemove = nullptr;
    QAction* acQueueClear = nullptr;
    QAction* acQueuePause = nullptr;
    QAction* acQueueResume = nullptr;
    QAction* acQueueAbort = nullptr;
    QAction* acQueueLoad = nullptr;
    QAction* acQueueSave = nullptr;
    // local list
    QAction* acLocalUpload = nullptr;
    QAction* acLocalAddQueue = nullptr;
    QAction* acUpCopy = nullptr;
    QAction* acUpMove = nullptr;
    QAction* acLocalDelete = nullptr;
    QAction* acLocalRename = nullptr;
    QAction* acLocalCreateDir = nullptr;
    QAction* acLocalEdit = nullptr;
    QAction* acLocalRefresh = nullptr;
    QAction* acLocalSortName = nullptr;
    QAction* acLocalSortSize = nullptr;
    QAction* acLocalSortDate = nullptr;
    // remote list
    QAction* acRemoteDownload = nullptr;
    QAction* acRemoteAddQueue = nullptr;
    QAction* acDownCopy = nullptr;
    QAction* acDownMove = nullptr;
    QAction* acRemoteDelete = nullptr;
    QAction* acRemoteRename = nullptr;
    QAction* acRemoteCreateDir = nullptr;
    QAction* acRemoteSetAttrib = nullptr;
    QAction* acRemoteEdit = nullptr;
    QAction* acRemoteRefresh = nullptr;
    QAction* acRemoteSortName = nullptr;
    QAction* acRemoteSortSize = nullptr;
    QAction* acRemoteSortDate = nullptr;
    QAction* acRemoteSortFlag = nullptr;
    // program password
    QAction* acPassSet = nullptr;
    QAction* acPassChange = nullptr;
    QAction* acPassClear = nullptr;

    // Menu items of their own (not actions). Items without a handler yet are
    // disabled; SetItemHandler enables them.
    QAction* Exit1 = nullptr;
    QAction* mnSecurity = nullptr;
    std::array<QAction*, 4> LocalViewItems{};  // by list view style: large icons, small icons, list, details
    std::array<QAction*, 4> RemoteViewItems{}; // the same for the remote list
    QAction* mnLocalSize = nullptr;
    QAction* mnLocalDate = nullptr;
    QAction* mnLocalTreeView = nullptr;
    QAction* mnRemoteSize = nullptr;
    QAction* mnRemoteDate = nullptr;
    QAction* mnRemoteFlags = nullptr;
    QAction* mnRemoteTreeView = nullptr;
    QAction* mnQOpen = nullptr;
    QAction* mnQSave = nullptr;
    QAction* mnBookmarks = nullptr;
    QAction* mnBookmarkDirectory = nullptr;
    QAction* mnEditBookmarks = nullptr;
    QAction* mnToolBar = nullptr;
    QAction* mnStatusBar = nullptr;
    QAction* mnTextLabels = nullptr;
    QAction* mnQuickConnectBar = nullptr;
    QAction* mnMessageLog = nullptr;
    QAction* mnTransferQueue = nullptr;
    QAction* mnClearMessageLog = nullptr;
    QAction* mnAuto = nullptr;
    QAction* mnASCII = nullptr;
    QAction* mnBinary = nullptr;
    QAction* mnOverwrite = nullptr;
    QAction* mnResume = nullptr;
    QAction* mnSkip = nullptr;
    QAction* mnFind = nullptr;
    QAction* mnFindNext = nullptr;
    QAction* mnMaskSelect = nullptr;
    QAction* mnInvertSelect = nullptr;
    QAction* mnManualTransfer = nullptr;
    QAction* mnSchedule = nullptr;
    QAction* mnContents = nullptr;
    QAction* mnAbout = nullptr;
    QAction* mpMoveUp = nullptr;
    QAction* mpMovedown = nullptr;
    QAction* mpMovetotop = nullptr;
    QAction* mpMovetobottom = nullptr;
    // Tool buttons that no action carries.
    QAction* tbStop = nullptr;
    QAction* tbSchedule = nullptr;
    QAction* tbLocalAuto = nullptr;
    QAction* tbLocalAscii = nullptr;
    QAction* tbLocalBinary = nullptr;

    QMenu* pmQueue = nullptr;
    QMenu* pmLocal = nullptr;
    QMenu* pmRemote = nullptr;
    QMenu* ConnectMenu = nullptr;

    // A plain menu item or tool button gets its handler and is enabled.
    void SetItemHandler(QAction* Item, std::function<void()> Handler);

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // ===================================================================== frame
    void FormCreate();
    void FormDestroy();
    void LoadSettingsRecords();
    void CreateComponents();
    void SetupMenus();
    void LoadWindowState();
    void SaveWindowState();
    void FreeComponents(std::vector<std::string>& Failures);
    void LoadQueueFile();
    void SaveQueueFile(std::vector<std::string>& Failures);
    void SaveBookmarkFile(std::vector<std::string>& Failures);
    void ApplySpeedLimits();
    void ApplyTextLabels(bool Show);
    void ShowMessageLog(bool Show);
    void ShowTransferQueue(bool Show);
    void ShowQuickConnectBar(bool Show);
    void ShowFolderTree(QWidget* Panel, bool Show);
    void SetTransferType(int Type);
    void SetReplaceMode(int Mode);
    void WndProc(TMessage& Msg);
    void ShowError(const std::string& Text);
    void ConnectEngineEvents();
    void DisconnectEngineEvents();

    // panes (KU_MainPanes.cpp)
    void CreatePanes();
    QWidget* CreateLocalPane();
    QWidget* CreateRemotePane();
    QWidget* CreateQueuePane();
    void CreateStatusBar();
    void CreateLogPane();
    void CreateTransferArrows();
    void ApplyPaneSizes();
    void RememberPaneSizes();
    TPaneLimits PaneLimits() const;
    void MainSplitterMoved(int Index);
    void ShowLocalStartFolder();
    void EnableRemotePane(bool Enabled);
    void SetLogTabStop();
    void ApplyListLook(TReportView* View, const TListViewLook& Look);

    // =================================================================== session
    void SessionCommand(const std::string& Text);
    void SessionResponse(const std::string& Text, bool IsError);
    void SessionError(const std::string& Text);
    void SessionStatus(const std::string& Text);
    void SessionListingReceived();
    void SessionListingProgress(int64_t Bytes);
    void SessionConnecting();
    void SessionLoggedIn();
    void SessionDisconnected();
    void SessionDirCreated(const std::string& Folder);
    void SessionDone();
    void SessionIdle(int Seconds);
    void SessionPasswordRequired(const std::string& User, std::string& Password);
    void WMFtpConnect();
    bool ConfirmDisconnect();
    void FillSessionLogin(const TFtpSiteInfo& Site);
    void UseProxy(int Type, const std::string& Host, int32_t Port, const std::string& User,
                  const std::string& Password);
    void UseOptionsProxy();
    void UseSiteProxy(int Type, const TSiteProxy& Proxy);
    TFtpSiteInfo* SessionSite() const;
    void PlaySessionSound(int Index);
    void FillSiteMenu(QMenu* Menu, const std::vector<TSiteMenuNode>& Nodes);
    void SiteMenuItemClick(int32_t Tag);
    void acDisconnectExecute();
    void acStopExecute();
    void acSendCommandExecute();
    void mnClearMessageLogClick();
    void SetCaptionHost(const std::string& Host);

    // ===================================================================== lists
    void CreateFileLists();
    void ConfigureFileList(TCustomFileListView* List, int ViewMode, bool RememberSort, uint8_t SortIdx,
                           uint8_t SortOrder, QMenu* Popup);
    void ApplyListCache();
    void FreeFileLists();
    void HandOverListing();
    void RemoteGetListing(const QString& Folder, std::optional<QByteArray>& Listing);
    // The session's last listing, kept with the folder it belongs to.
    TListingSnapshot FListingSnapshot;

    // =================================================================== actions
    void CreateActions();
    void CreateMenus();
    void CreatePopupMenus();
    void CreateToolBars();
    void CreateQuickConnectBar();
    void HookFrameItems();
    void HookSessionActions();
    QAction* NewItem(const char* Name, const QString& Caption, bool Checkable = false);
    QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption, bool Checkable = false);
    QMenu* AddListViewMenu(QMenu* Parent, const QString& Side, std::array<QAction*, 4>& Items, int FirstTag);
    QAction* AddActionItem(QMenu* Menu, QAction* Action, const char* Name, const QString& Caption);
    QAction* AddToolButton(QToolBar* Bar, QAction* Action, const char* Name);

    // ====================================================================== sync
    // (KU_MainSync.cpp)
    void HookSyncActions();
    // SITE CHMOD of the selected remote entries with the flags the user picks.
    void acRemoteSetAttribExecute();
    // One file by name, queued or started at once.
    void mnManualTransferClick();
    TFtpInfo ManualTransferInfo(const TfrmManualTransfer& Dialog) const;
    void FillManualDownload(const TfrmManualTransfer& Dialog, TFtpInfo& Info) const;
    void FillManualUpload(TFtpInfo& Info) const;
    // Compares both folders and sends the differences down the roads.
    void acSynchronizeExecute();
    // The synchronisation dialog while it is open: a disconnection freezes it.
    TfrmSync* SyncDialog = nullptr;
    bool RefreshWhenDone = false; // ROADS-PENDING

    // ===================================================================== lists
    // The local and the remote file list (KU_MainLists.cpp).
    TFileListView* LocalList = nullptr;
    TVirtualFileListView* RemoteList = nullptr;
    // The next listing received replaces the rows of the remote folder shown.
    bool RefreshListing = false;

    // ============================================================ editing state
    // The file being edited (local path) and, for a remote file, where it came
    // from; set by the edit commands and the double click, used by the editor.
    std::string EditedFile;
    std::string EditedRemoteFile;
    bool Editing = false;         // a file is being edited
    bool ExternalEditing = false; // by an external program
    bool ExitRequested = false;   // the user asked to exit meanwhile

    // ===================================================================== state
    HWND FHandle = 0;
    int64_t FHintTag = 0;
    bool FDestroyed = false;
    bool FPaneSizesApplied = false;
    bool FSessionClosed = false;
    int LogEnd = 0;
    // The window's bounds when not maximized, remembered when it is maximized.
    QRect RestoredBounds;
    // Pane sizes as the user left them (kept while a pane is hidden).
    int FLeftWidth = 0;
    double FLeftShare = 0; // of the width both panes share; 0 until laid out
    int FLogHeight = 0;
    int FQueueHeight = 0;

    // ==================================================================== widgets
    QToolBar* MainToolBar = nullptr;
    QToolBar* QCCoolBar = nullptr;
    QLineEdit* eQCAddress = nullptr;
    QLineEdit* eQCUser = nullptr;
    QLineEdit* eQCPass = nullptr;
    QLineEdit* eQCPort = nullptr;
    QPushButton* bQCConnect = nullptr;
    QSplitter* MainSplitter = nullptr; // pTop, pCenter, pBottom: handles HSplitter1, HSplitter2
    QWidget* pTop = nullptr;
    QSplitter* pCenter = nullptr; // pLeft, pRight: handle VSplitter1 with the arrows
    QWidget* pLeft = nullptr;
    QWidget* pRight = nullptr;
    QWidget* pBottom = nullptr;
    QWidget* pUpload = nullptr;
    QWidget* pDownload = nullptr;
    QToolBar* trUpload = nullptr;
    QToolBar* trDownload = nullptr;
    TKxRichEdit* LogPane = nullptr;
    QLabel* pLocalHeader = nullptr;
    TDrvComboBox* DriveBox = nullptr;
    QSplitter* spL = nullptr;
    QWidget* pLTree = nullptr;
    QTreeView* LocalTree = nullptr;
    QFileSystemModel* LocalTreeModel = nullptr;
    QWidget* pLocal = nullptr;
    QLabel* pLocalStatus = nullptr;
    QToolBar* LocalToolBar = nullptr;
    QLabel* pRemoteHeader = nullptr;
    QComboBox* RemotePathBox = nullptr;
    QSplitter* spR = nullptr;
    QWidget* pRTree = nullptr;
    TRemoteTreeView* RemoteTree = nullptr;
    QWidget* pRemote = nullptr;
    QLabel* pRemoteStatus = nullptr;
    QToolBar* RemoteToolBar = nullptr;
    QTabWidget* PageControl1 = nullptr;
    TReportView* QueueList = nullptr;
    TReportView* UploadedView = nullptr;
    TReportView* DownloadedView = nullptr;
    QLabel* pQueueFile = nullptr;
    std::array<QLabel*, 3> StatusPanels{}; // 0 hints, 1 idle time, 2 queue count
};

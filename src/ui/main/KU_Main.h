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
//   dialogs   KU_MainDialogs.cpp: options, site manager, quick connect dialog, about box
//   bookmarks KU_MainBookmarks.cpp: the Bookmarks menu and going to a bookmark
//   security  KU_MainSecurity.cpp: the program password's commands
//   lists     KU_MainLists.cpp (list events), KU_MainListLayout.cpp (styles,
//             columns, trees, keys), KU_MainFind.cpp (find, mask, invert)
//   queue     KU_MainQueue.cpp: the queue manager's events, statistics, moves, drops
//   roads     KU_MainRoads.cpp: the roads of uploads and downloads to the queue
//   commands  KU_MainCommands.cpp: what the commands do and when they are enabled
//   queue file KU_MainQueueFile.cpp: saving and loading the queue, the quick connect bar
//   editing   KU_MainEditing.cpp: the edit commands, handed to the edit session
//   completion KU_MainCompletion.cpp: completion actions, schedule, notification icon
//   jobs      KU_MainJobs.cpp: local deletes and queue files beside the window
//   sync      KU_MainSync.cpp: flags of remote files, the manual transfer, folder
//             synchronisation
// Rules that need no widget live in their own units (KU_LogLines,
// KU_SiteMenu, KU_SessionLog, KU_MainLayout, KU_ListLayout, KU_ListSelect,
// KU_FolderHistory, KU_WorkItems, KU_PathMapping, KU_UploadPlan,
// KU_SiteStatistics, KU_ActionRules, KU_VirusScan, KU_EditRules,
// KU_EditWatch, KU_CompletionChain, KU_ScheduleRules, KU_LoginRules); the
// objects that work on their own, driven by the session's and the queue's
// events, have theirs too (KU_UploadRoad, KU_EditSession, KU_MoveCleanup).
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
#include "platform/StoreSaver.h"
#include "ui/dialogs/KU_BookmarksMenu.h"
#include "ui/lists/KU_DragDrop.h"
#include "ui/main/KU_ActionList.h"
#include "ui/main/KU_ActionRules.h"
#include "ui/main/KU_CompletionChain.h"
#include "ui/main/KU_EditSession.h"
#include "ui/main/KU_ListSelect.h"
#include "ui/main/KU_LogLines.h"
#include "ui/main/KU_MoveCleanup.h"
#include "ui/main/KU_SiteStatistics.h"
#include "ui/main/KU_DownloadRoad.h"
#include "ui/main/KU_SyncStart.h"
#include "ui/main/KU_UploadRoad.h"
#include "ui/rules/KU_MainLayout.h"
#include "ui/rules/KU_ScheduleRules.h"
#include "ui/main/KU_SessionLog.h"
#include "ui/lists/KU_ListingCache.h"

#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTimer;
class QToolBar;
class QTreeView;
class TDrvComboBox;
class ITrayIcon;
class TFileListView;
class TVirtualFileListView;
class TCustomFileListView;
class TKxRichEdit;
class TLocalDelete;
class TLocalFolderModel;
class TQueueFileJob;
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
constexpr UINT WM_TRAYICON = WM_USER + 116;         // 1140: the notification icon
// WM_STARTEDITOR (1137) and WM_UPLOADEDITED (1138) are the edit session's.

class TfrmManualTransfer;
class TfrmSync;

class TfrmMain : public QMainWindow, private IBookmarkHost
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
    // Every way of connecting ends in ConnectWithLogin (below), the one call
    // that hands the session a login.
    // Connects to the stored site with that id, in RemoteFolder (empty: the
    // site's own folder). An unknown id does nothing.
    void ConnectToSite(int32_t SiteId, const std::string& RemoteFolder) override;
    // The quick connect: a site that belongs to no stored one (its tag is
    // cleared). With UseDefaultProxy the options' firewall, else ProxyType and
    // the site's proxy fields.
    void ConnectQuick(const TFtpSiteInfo& Site, bool UseDefaultProxy, int ProxyType);
    // The connection details (login, passive mode, firewall) of a transfer to
    // the session's server; every transfer of the session takes them here.
    TFtpInfo SessionConnection() const;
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

    // ===================================================================== lists
    // The transfers the file lists start (a double click on a file row, a
    // drop): the rows' work list and its mode, seen here just before they go
    // down the download or the upload road.
    enum TListRoad { lrDownload, lrUpload };
    std::function<void(TListRoad Road, const TWorkList& Items, int Mode)> OnListRoad;
    // The remote pane after uploads: "Refresh needed!" until the next
    // refresh; only while the session is logged in.
    void MarkRemoteStale();
    // Lists the remote folder again (while logged in) and takes the mark away.
    void RefreshRemote();

    // ===================================================================== roads
    // The roads of transfers to the queue (KU_MainRoads.cpp). Items are work
    // lists (KU_WorkItems.h); Mode is a TWorkListMode.
    // Download road: remote entries into the local list's folder. A road
    // asked for while another runs starts when that one has ended.
    void SelectionToWorkList(const TWorkList& Items, int Mode);
    // The same for the rows selected in the remote list.
    void DownloadRemoteSelection(int Mode);
    // Upload road: local files and folders into the remote list's folder; the
    // remote folders are made first, one after the other. A road asked for
    // while another runs starts when that one has ended.
    void LocalSelectionToWorkList(const TWorkList& Items, int Mode);
    // The same for the rows selected in the local list.
    void UploadLocalSelection(int Mode);
    // The upload road and, once it has ended (all handed over, its folder
    // chain stopped on an error, or the session gone), the download road;
    // both into the folders the lists show now. Nothing waits in a loop.
    void RunSynchronizeRoads(const TWorkList& Uploads, int UploadMode, const TWorkList& Downloads,
                             int DownloadMode);
    // No upload road runs or waits.
    bool UploadIdle() const { return !UploadRoad || UploadRoad->Idle(); }
    // No download road runs or waits.
    bool DownloadIdle() const { return !DownloadRoad || DownloadRoad->Idle(); }

    // ====================================================================== jobs
    // A queue file is read or written beside the window (the queue of the
    // last run at start, a save or a load).
    bool QueueFileBusy() const;

    // ================================================================ completion
    // Run by the queue-done report after its refreshes: when the queue ran
    // dry by itself (nothing left that could run, not stopped by the user),
    // the countdowns of the completion actions chosen in the options begin.
    // Shows them and returns; it never waits for one.
    void CheckQueueDone();
    // The schedule button's and timer's states, on a clock tests replace.
    TScheduleTimer Schedule;

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool event(QEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void changeEvent(QEvent* Event) override;

private:
    // ===================================================================== frame
    void FormCreate();
    void FormDestroy();
    void StopWindowEvents();
    void LoadSettingsRecords();
    void CreateComponents();
    void SetupMenus();
    void LoadWindowState();
    void SaveWindowState();
    void FreeComponents(std::vector<std::string>& Failures);
    void LoadQueueFile();
    void LoadBookmarkFile();
    void SaveQueueFile(std::vector<std::string>& Failures);
    void SaveBookmarkFile(std::vector<std::string>& Failures);
    void CreateStoreSaver();
    // Saves the queue and the bookmarks a few seconds after they change.
    std::unique_ptr<TStoreSaver> StoreSaver;
    int FQueueStore = -1;
    int FBookmarkStore = -1;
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
    // The window's listeners of the session's and the queue's events.
    TEventLinks FEngineLinks;

    // panes (KU_MainPanes.cpp)
    void CreatePanes();
    QWidget* CreateLocalPane();
    QWidget* CreateRemotePane();
    QWidget* CreateQueuePane();
    void CreateStatusBar();
    void CreateLogPane();
    void CreateTransferArrows();
    void ApplyPaneSizes();
    void ApplyStoredShares(int Height);
    TPaneHeights FittedPaneHeights() const;
    TPaneHeights PaneMinimums() const;
    void RememberPaneSizes();
    void StorePaneSizes();
    TPaneLimits PaneLimits() const;
    void MainSplitterMoved(int Index);
    void EnableRemotePane(bool Enabled);
    void SetLogTabStop();
    void ApplyListLook(TReportView* View, const TListViewLook& Look);

    // =================================================================== session
    void SessionCommand(const std::string& Text);
    void SessionResponse(const std::string& Text, bool IsError);
    void SessionError(const std::string& Text);
    void SessionLoginRefused(const std::string& Reply);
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
    bool EndRunningSession();
    // The login of the connection on its way (WM_FTPCONNECT hands it over).
    std::optional<TSessionLogin> FConnectLogin;
    TFtpSiteInfo* SessionSite() const;
    void PlaySessionSound(int Index);
    void FillSiteMenu(QMenu* Menu, const std::vector<TSiteMenuNode>& Nodes);
    void SiteMenuItemClick(int32_t Tag);
    void acDisconnectExecute();
    void acStopExecute();
    void tbStopClick();
    void acSendCommandExecute();
    void mnClearMessageLogClick();
    void SetCaptionHost(const std::string& Host);

    // ===================================================================== lists
    // (KU_MainLists.cpp) The lists, the drive picker and the remote folder
    // history: their events, the remote pane marked out of date and its refresh.
    void CreateFileLists();
    void ConfigureFileList(TCustomFileListView* List, int ViewMode, bool RememberSort, uint8_t SortIdx,
                           uint8_t SortOrder, QMenu* Popup);
    void HookListEvents();
    // The local list starts in the folder of the options.
    void ShowLocalStartFolder();
    void ApplyListCache();
    // After the options changed: the listing cache and the list layout.
    void ApplyListOptions();
    void FreeFileLists();
    void HandOverListing();
    void RemoteGetListing(const QString& Folder, std::optional<QByteArray>& Listing);
    void DriveChange();
    void LocalFolderChange();
    void LocalScanDone();
    void LocalItemActivate(int Index);
    void LocalDrop(const TWorkList& Items);
    void RemotePathChange();
    void RemoteScanDone();
    void RemoteFolderChange(const QString& Folder);
    void RemoteItemActivate(int Index);
    void RemoteDrop(const TWorkList& Items);
    void RemoteListingError(const QString& Line);
    void ListColumnClick(TCustomFileListView* List, uint8_t Kind);
    // Shows a remote folder from the listing cache when it holds a fresh
    // listing of it, else has the session change to it and list it.
    void ShowRemoteFolder(const QString& Folder);
    void ShowRemoteFolderFirst(const QString& Folder);
    // Makes the row the only one selected and runs the edit command, which
    // does nothing while it is disabled (a file is being edited already).
    void EditRow(TCustomFileListView* List, int Index, QAction* Edit);
    void StartListRoad(TListRoad Road, const TWorkList& Items, int Mode);
    void UnmarkRemoteHeader();
    // The session's last listing, kept with the folder it belongs to.
    TListingSnapshot FListingSnapshot;
    // The remote header's own caption while it shows "Refresh needed!".
    std::optional<QString> FStaleCaption;

    // =============================================================== list layout
    // (KU_MainListLayout.cpp) View styles and columns of the lists and how
    // the options keep them, the folder trees, the keys of the lists.
    void HookListLayout();
    // The local (Remote false) or the remote list.
    TCustomFileListView* SideList(bool Remote) const;
    std::vector<QAction*> ColumnItems(bool Remote) const;
    void ApplyListLayout(bool UpdateLast);
    void SaveListLayout();
    void ApplyListSide(bool Remote, bool UpdateLast);
    void RebuildColumns(bool Remote, int Mask);
    void ViewStyleItemClick(QAction* Item);
    void ColumnItemClick(QAction* Item, bool Remote);
    void LocalTreeChange(const QModelIndex& Index);
    void LocalTreeCollapsed(const QModelIndex& Index);
    void ShowLocalTreeFolder(const QString& Folder);
    void SessionTreeFolderSelected(const std::string& Folder);
    // Delete in a list: that list's delete command, when it is enabled.
    bool ListDeleteKey(TCustomFileListView* List);
    // The column widths in use by kind (those of hidden columns kept for
    // when they are shown again): local, remote.
    std::array<TColumnWidths, 2> FListWidths{};
    // The local folder tree's node selected last and its folder.
    QPersistentModelIndex FLocalTreeNode;
    QString FLocalTreeFolder;
    bool FLocalTreeNodeShown = false; // in view when folders were last added above it

    // ====================================================================== find
    // (KU_MainFind.cpp) Find, select by mask, invert selection.
    void HookFindItems();
    // The list the commands work on: the remote list while the session is
    // logged in and the focus is on the remote side, else the local list.
    TCustomFileListView* FocusedList() const;
    TFind& FindRecord(const TCustomFileListView* List);
    void mnFindClick();
    void mnFindNextClick();
    void mnMaskSelectClick();
    void mnInvertSelectClick();
    QString FindText;
    TFind FLocalFind;
    TFind FRemoteFind;

    // ===================================================================== queue
    // The queue manager's events and the queue list (KU_MainQueue.cpp).
    void ConnectQueueEvents();
    void CreateQueueListParts();
    void RestoreQueueColumnWidths();
    void StoreQueueColumnWidths();
    void QueueChange(int Count);
    void ShowQueuedCount();
    void QueueMessage(const std::string& Text);
    void QueueErrorMessage(const std::string& Text);
    void QueueDone(uint8_t Flags);
    void QueueItemFinished(TTMInfo& Info);
    void QueueItemStart(TTMInfo& Info);
    void QueueSiteTransferStart(TTMInfo& Info);
    void QueueSiteTransferStats(TTMInfo& Info);
    void QueueDownloadDone(const std::string& LocalFile);
    void QueueGetProxySettings(TProxyBlock& Proxy);
    void QueueDrop(const TWorkList& Items, TDropDataKind Kind, TRowsOrigin Origin);
    void CreateMoveCleanup();

    TSiteStatistics SiteStatistics;
    TDropTextFileTarget* QueueDropTarget = nullptr;
    // The folders of finished moves.
    std::unique_ptr<TMoveCleanup> MoveCleanup;

    // ===================================================================== roads
    TFtpInfo SessionTransferInfo(int Mode) const;
    void CreateRoads();
    void QueueDownloadEntry(TDownloadEntry Entry, int Mode);
    void QueueUploadFile(TUploadFile File, int Mode);
    std::string RemoteListFolder() const;
    std::string LocalListFolder() const;

    std::unique_ptr<TUploadRoad> UploadRoad;
    std::unique_ptr<TDownloadRoad> DownloadRoad;

    // ================================================================== commands
    // What the commands do and when they are enabled (KU_MainCommands.cpp).
    void HookCommandActions();
    void HookQueueActions();
    void HookLocalActions();
    void HookRemoteActions();
    void TakeActionState();
    void WatchQueueSelection();
    TListState ListState(const TCustomFileListView* List) const;
    std::vector<int> SelectedQueueRows() const;
    std::set<const TItemInfo*> SelectedQueueItems() const;
    // An update handler that asks Predicate about the pass's state.
    TActionList::TUpdate RuleOf(bool (*Predicate)(const TActionState&));
    struct TCommandHook
    {
        QAction* Action;
        TActionList::TExecute Execute;
        bool (*Rule)(const TActionState&);
    };
    void HookCommands(std::initializer_list<TCommandHook> Commands);
    void acRefreshExecute();
    void WalkSelectedQueueRows(void (TThreadManager::*Operation)(int), bool SwallowErrors);
    void acQueueEachSelected(void (TThreadManager::*Operation)(int));
    void acLocalDeleteExecute();
    void acLocalRenameExecute();
    void acLocalCreateDirExecute();
    void acRemoteDeleteExecute();
    void acRemoteRenameExecute();
    void acRemoteCreateDirExecute();
    void acDownloadExecute(int Mode);
    void SortList(TCustomFileListView* List, uint8_t Kind);
    TActionState FActionState;
    bool QueueSelectionStale = true; // FActionState.QueueSelected is to be taken again
    int FQueuedCount = 0;            // the queue count, shown soon (ShowQueuedCount)
    bool FQueuedCountPending = false;

    // ================================================================ queue file
    // Saving and loading the queue, the quick connect bar (KU_MainQueueFile.cpp).
    void HookQueueFileActions();
    void acQueueSaveExecute();
    void acQueueLoadExecute();
    void bQCConnectClick();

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
    // Compares both folders, listed afresh, and sends the differences down
    // the roads.
    void acSynchronizeExecute();
    void OpenSyncDialog();
    std::unique_ptr<TSyncStart> SyncStart;
    // The synchronisation dialog while it is open: a disconnection freezes it.
    TfrmSync* SyncDialog = nullptr;

    // ===================================================================== lists
    // The local and the remote file list (KU_MainLists.cpp).
    TFileListView* LocalList = nullptr;
    TVirtualFileListView* RemoteList = nullptr;
    // The next listing received replaces the rows of the remote folder shown.
    bool RefreshListing = false;
    // The remote folder is listed again when the session's operation is done.
    bool RefreshWhenDone = false;

    // =================================================================== dialogs
    // (KU_MainDialogs.cpp) The options, the site manager, the quick connect
    // dialog, the about box and the manual.
    void HookDialogActions();
    void mnContentsClick();
    void acOptionExecute();
    void acFileSiteManagerExecute();
    void acConnectToExecute();

    // ================================================================= bookmarks
    // (KU_MainBookmarks.cpp) The Bookmarks menu over Bookmarks, made once the
    // bookmark file is read; the window is its IBookmarkHost.
    void CreateBookmarksMenu();
    QWidget* DialogOwner() override;
    TBookmarkSession BookmarkSession() const override;
    std::string LocalFolder() const override;
    bool RemoteListFocused() const override;
    void ShowLocalFolder(const std::string& Folder) override;
    void ChangeRemoteFolder(const std::string& Folder) override;
    // The one way of connecting: a login without a host is refused with a
    // message; a session that is logged in, connecting or waiting to retry is
    // ended first once the user agrees (else nothing changes); then the
    // session takes the whole login, the local list its folder, and the
    // connection starts when the current handler has returned.
    void ConnectWithLogin(const TSessionLogin& Login) override;
    void BookmarksChanged() override; // saved a few seconds later
    std::unique_ptr<TBookmarksMenu> BookmarksMenu;
    // The session's password was typed at the password prompt, so a bookmark
    // of this connection must not keep it. Cleared when a connection starts.
    bool PasswordPrompted = false;

    // ================================================================== security
    // (KU_MainSecurity.cpp) Set, change and clear the program password.
    void HookSecurityActions();

    // =================================================================== editing
    // (KU_MainEditing.cpp) The edit commands; the edit itself is the edit
    // session's.
    void HookEditingActions();
    void CreateEditSession();
    void acLocalEditExecute();
    void acRemoteEditExecute();
    bool FormCloseQuery();
    std::unique_ptr<TEditSession> EditSession;

    // ====================================================================== jobs
    // (KU_MainJobs.cpp) Work beside the window: local deletes and the queue
    // file's reads and writes, with their progress in the status bar and Stop.
    void CreateLocalJobs();
    // Lets go of them, never waiting for a worker.
    void FreeLocalJobs();
    bool LocalJobStoppable() const;
    void StopLocalJobs();
    // The queue file of the last run is read at start; until then it is not
    // saved over.
    bool ReadingQueueFile() const;
    void QueueFileRead();
    void LetQueueFileReadEnd();
    void QueueStoreChanged();
    std::unique_ptr<TLocalDelete> LocalDeletes;
    std::unique_ptr<TQueueFileJob> QueueFileJob;
    bool FQueueChangedWhileRead = false;
    bool FQueueFileUnread = false; // at teardown: the queue file of the last run was never read

    // ================================================================ completion
    // (KU_MainCompletion.cpp)
    void HookCompletionActions();
    std::vector<TItemState> QueueStates() const;
    void ShowCountdown(int Mode);
    void CountdownDone(int Result);
    bool ShutdownComputer();
    bool Hibernate();
    void mnScheduleClick();
    void tbScheduleClick();
    bool ApplyScheduleArm(TScheduleTimer::TArm Arm);
    void tmrScheduleTimer();
    void SetupTrayIcon();
    void AppMinimize();
    void AppRestore();
    void SetTrayMode(bool Restore);
    void WindowShown();
    void TrayMenuClick(int Tag);

    TCompletionChain FCompletion;
    TCompletionGuard FCompletionGuard;
    QTimer* tmrSchedule = nullptr;
    std::unique_ptr<ITrayIcon> TrayIcon;
    QMenu* TrayMenu = nullptr;
    bool RestoredFromTray = false;

    // ===================================================================== state
    HWND FHandle = 0;
    int64_t FHintTag = 0;
    bool FDestroyed = false;
    bool FPaneSizesApplied = false;
    bool FSessionClosed = false;
    bool FListingProgressShown = false; // pRemoteStatus counts a listing's bytes
    // The window's bounds when not maximized, remembered when it is maximized.
    QRect RestoredBounds;
    // Pane sizes as the user left them (kept while a pane is hidden).
    int FLeftWidth = 0;
    double FLeftShare = 0; // of the width both panes share; 0 until laid out
    int FLogHeight = 0;
    int FQueueHeight = 0;
    // The stored proportions of the log and the queue pane (0: none stored)
    // rule their heights until the window has taken its first size.
    int32_t FLogShare = 0;
    int32_t FQueueShare = 0;
    bool FSharesPending = false;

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
    TLocalFolderModel* LocalTreeModel = nullptr;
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

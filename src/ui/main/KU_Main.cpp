// The main window's frame: creation, the settings it loads and keeps, the
// options it hands on, and what it saves and frees when it goes away.
#include "ui/main/KU_Main.h"

#include "controls/KxRichEd.h"
#include "controls/uReportView.h"
#include "engine/KU_RemoteTree.h"
#include "engine/KU_uSiteManager.h"
#include "ui/lists/KU_FileListView.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "ui/widgets/TrayIcon.h"
#include "ui/main/KU_LocalDelete.h"
#include "ui/main/KU_QueueFileJob.h"
#include "ui/main/KU_RemoteTreeView.h"
#include "controls/KxColors.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QWindowStateChangeEvent>

namespace {

const char* const BookmarkFileErrorText = "Error opening bookmark file!";

// Shown after the running handler has returned: a message box must not open
// in the middle of an engine event, nor while the window is being made.
void ShowLater(QObject* Window, const std::string& Text, TMsgDlgType Type)
{
    QMetaObject::invokeMethod(
        Window, [Text, Type] { MessageDlg(Text, Type, MB_OK); }, Qt::QueuedConnection);
}

// The size of a window that does not remember its place.
constexpr int DefaultWidth = 900;
constexpr int DefaultHeight = 650;

const char* const CustomExtKey = "Options\\CustomExt";

QRect ScreenRect(const QWidget* Window)
{
    const QScreen* Screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
    return Screen ? Screen->geometry() : QRect(0, 0, 1024, 768);
}

// The lines shown carry their own colour, size and style, but take their
// face from the pane's font: it is written into them before that changes.
void KeepFaceOfLines(TKxRichEdit* Pane, const QFont& NewFont)
{
    const QString Face = Pane->DefAttributes()->Name();
    if (Pane->TextLength() == 0 || Face == NewFont.family())
        return;
    Pane->SetSelection(0, Pane->TextLength(), false);
    Pane->SelAttributes()->SetName(Face);
}

} // namespace

TfrmMain::TfrmMain(QWidget* Parent) : QMainWindow(Parent), SessionLog(Options)
{
    setObjectName("frmMain");
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

// ---------------------------------------------------------------------------
// Creation
// ---------------------------------------------------------------------------

void TfrmMain::FormCreate()
{
    FHandle = AllocateHWnd([this](TMessage& Msg) { WndProc(Msg); });
    FHintTag = WindowHintTag(this);
    CreateStoreSaver();
    LoadSettingsRecords();
    SessionLog.OnError = [this](const std::string& Text) { ShowError(Text); };
    SessionLog.Open();
    CreateComponents();
    SetupMenus();
    LoadWindowState();
    TagHints(this, FHintTag);
    ApplyOptions();
    EnableRemotePane(false);
    LoadQueueFile();
    BuildSiteMenu();
    LoadBookmarkFile();
    CreateBookmarksMenu();
    ActionList1->UpdateActions();
}

// The records start from their defaults, take what the registry holds and
// are written straight back, so the registry always holds whole records.
void TfrmMain::LoadSettingsRecords()
{
    Options = DefaultOptions;
    Settings = DefaultSettings;
    DisplaySettings = DefaultDisplaySettings;
    LoadOptions(Options);
    LoadSettings(Settings);
    LoadDisplaySettings(DisplaySettings);
    Options.ASCIIType = AsciiTypeFromStored(Options.ASCIIType);
    SaveOptions(Options);
    SaveSettings(Settings);
    SaveDisplaySettings(DisplaySettings);
    LoadSoundEvents();
    if (Options.UseSound)
        PlayEventSound(seProgramStart, false);
    Options.CustomExt = std::make_shared<TStringList>();
    Options.CustomExt->NameValueSeparator = '=';
    LoadRegistryList(CustomExtKey, Options.CustomExt);
}

void TfrmMain::CreateComponents()
{
    ActionList1 = new TActionList(this);
    CreateActions();
    CreateMenus();
    CreatePopupMenus();
    CreateToolBars();
    HookSessionActions();
    HookDialogActions();
    HookSecurityActions();
    HookCommandActions();
    HookQueueFileActions();
    HookSyncActions();
    CreatePanes();
    CreateFileLists();

    QueueManager = std::make_unique<TThreadManager>();
    QueueManager->MaxThread = 6;
    QueueList->setModel(QueueManager->QueueView());
    UploadedView->setModel(QueueManager->UploadedView());
    DownloadedView->setModel(QueueManager->DownloadedView());
    CreateQueueListParts();
    CreateLocalJobs();

    RemoteTreeModel = std::make_unique<TRemoteTree>();
    Session = std::make_unique<TFtpMainThread>();
    Session->SetTreeView(RemoteTreeModel.get());
    RemoteTree->SetTree(RemoteTreeModel.get());
    CreateRoads();
    CreateMoveCleanup();
    CreateEditSession();
    ConnectEngineEvents();
    HookEditingActions();
    HookCompletionActions();

    ApplyDisplaySettings();
    PageControl1->setCurrentIndex(0);
    pQueueFile->show();
}

void TfrmMain::SetupMenus()
{
    for (QAction* Item : {mpMoveUp, mpMovedown, mpMovetotop, mpMovetobottom})
        Item->setVisible(false);
    ShowQuickConnectBar(Settings.ShowQuickConnectBar);
}

void TfrmMain::LoadWindowState()
{
    setWindowTitle(AppFolderName);
    setMinimumSize(MainMinWidth, MainMinHeight);
    FLeftWidth = Settings.VS;
    FLeftShare = std::max(0, SharePixels(Settings.VSShare, PaneShareScale)) / double(PaneShareScale);
    FLogHeight = Settings.HST;
    FQueueHeight = Settings.HSB;
    FLogShare = Settings.HSTShare;
    FQueueShare = Settings.HSBShare;
    FSharesPending = true;
    const QRect Screen = ScreenRect(this);
    if (Options.RememberWindow) {
        const TWindowPlacement P = PlacementFromSettings(Settings, Screen);
        setGeometry(P.Normal);
        RestoredBounds = P.Normal;
        if (P.Maximized)
            setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        const QSize Size(std::min(DefaultWidth, Screen.width()), std::min(DefaultHeight, Screen.height()));
        setGeometry(QRect(Screen.center() - QPoint(Size.width() / 2, Size.height() / 2), Size));
    }
    MainToolBar->setVisible(Settings.ShowTool);
    mnToolBar->setChecked(Settings.ShowTool);
    statusBar()->setVisible(Settings.ShowStatus);
    mnStatusBar->setChecked(Settings.ShowStatus);
    ApplyTextLabels(Settings.ShowText);
    ShowMessageLog(Settings.ShowMsgLog);
    ShowTransferQueue(Settings.ShowQueue);
    ShowFolderTree(pLTree, Settings.ShowLocalTree);
    ShowFolderTree(pRTree, Settings.ShowRemoteTree);
    RestoreQueueColumnWidths();
}

void TfrmMain::SaveWindowState()
{
    StorePaneSizes();
    StoreQueueColumnWidths();
    if (Options.RememberWindow) {
        const bool Maximized = isMaximized() && RestoredBounds.isValid();
        StorePlacement(Settings, {Maximized ? RestoredBounds : geometry(), Maximized});
    }
    Settings.ShowStatus = mnStatusBar->isChecked();
    Settings.ShowTool = mnToolBar->isChecked();
    Settings.ShowText = mnTextLabels->isChecked();
    Settings.ShowMsgLog = mnMessageLog->isChecked();
    Settings.ShowQueue = mnTransferQueue->isChecked();
    Settings.ShowLocalTree = mnLocalTreeView->isChecked();
    Settings.ShowRemoteTree = mnRemoteTreeView->isChecked();
    Settings.ShowQuickConnectBar = mnQuickConnectBar->isChecked();
    Settings.LocalViewMode = LocalList->ViewStyle();
    Settings.RemoteViewMode = RemoteList->ViewStyle();
}

// The queue and the bookmarks are saved a few seconds after each change, so
// a crash does not lose what the user queued or bookmarked since the start;
// the saves at exit still write both. A big queue's bytes are made in slices
// between the window's events and written by a worker, which gets the file's
// full name: a file dialog may change the current folder meanwhile. A file
// written by a newer version is never saved over (the user was told when it
// was loaded).
void TfrmMain::CreateStoreSaver()
{
    StoreSaver = std::make_unique<TStoreSaver>();
    StoreSaver->OnError = [this](const std::string& Text) { ShowError(Text); };
    FQueueStore = StoreSaver->AddSliced([this](TStoreImage& Image, TStoreDeadline Until) {
        if (Settings.QueueFile.empty())
            Settings.QueueFile = DefaultQueueFileName;
        Image.FileName = StoreFilePath(Settings.QueueFile);
        Image.Skip = QueueManager->IsNewerFile(Settings.QueueFile);
        return Image.Skip || QueueManager->QueueFileData(Settings.QueueFile, Image.Data, Until, Image.Stale);
    });
    FBookmarkStore = StoreSaver->Add([this] {
        TStoreImage Image{StoreFilePath(BookmarkFileName), {}};
        Image.Skip = !BookmarkFileData(BookmarkFileName, Bookmarks, Image.Data);
        return Image;
    });
}

// A queue file that is not there yet (the first start) is nothing to report;
// one that is there is read beside the window, which comes up first, and one
// that cannot be read, or is of a newer version, is reported by the queue
// manager once it is up; a folder in its place is told here.
void TfrmMain::LoadQueueFile()
{
    if (Settings.QueueFile.empty())
        Settings.QueueFile = DefaultQueueFileName;
    if (FileExists(Settings.QueueFile))
        QueueFileJob->ReadAtStart(Settings.QueueFile, [this] { QueueFileRead(); });
    else if (DirectoryExists(Settings.QueueFile))
        ShowLater(this, FolderAtStoreMessage(Settings.QueueFile), mtWarning);
    pQueueFile->setText(QString::fromStdString(Settings.QueueFile));
}

// The bookmark file is told like the other stores: a folder in its place, a
// file of a newer version, or one that does not load whole (kept as ".bad"
// before it is saved over); a file not there yet is nothing to report.
void TfrmMain::LoadBookmarkFile()
{
    const bool Loaded = LoadBookmarks(BookmarkFileName, Bookmarks);
    if (DirectoryExists(BookmarkFileName))
        ShowLater(this, FolderAtStoreMessage(BookmarkFileName), mtWarning);
    else if (IsNewerBookmarkFile(BookmarkFileName))
        ShowLater(this, NewerStoreMessage(BookmarkFileName), mtWarning);
    else if (!Loaded && FileExists(BookmarkFileName))
        ShowError(DamagedStoreMessage(BookmarkFileErrorText, BookmarkFileName));
}

// ---------------------------------------------------------------------------
// Options
// ---------------------------------------------------------------------------

void TfrmMain::ApplyOptions()
{
    SetTransferType(Options.TransferType);
    mnSkip->setChecked(Options.ReplaceMode == rmSkip);
    mnOverwrite->setChecked(Options.ReplaceMode == rmOverwrite);
    mnResume->setChecked(Options.ReplaceMode == rmResume);

    // What a site sets for itself stays its session's.
    Session->ApplyOptions(SessionOptionsOf(Options));

    QueueManager->MaxThread = Options.MaxThread;
    QueueManager->TransferType = Options.TransferType;
    QueueManager->ASCIIType = Options.ASCIIType;
    QueueManager->Timeout = Options.TransTimeout;
    QueueManager->Retries = Options.TransRetry;
    QueueManager->RetryDelay = Options.TransDelay;
    ApplySpeedLimits();
    ApplyListOptions();
}

void TfrmMain::ApplySpeedLimits()
{
    QueueManager->SetUploadSpeedLimit(Options.UploadLimitEnabled ? Options.UploadSpeedLimit * 1024 : -1);
    QueueManager->SetDownloadSpeedLimit(Options.DownloadLimitEnabled ? Options.DownloadSpeedLimit * 1024
                                                                     : -1);
}

// The log keeps its lines as they were written; the new kind texts, colours,
// font and tab stop apply to the lines that follow.
void TfrmMain::ApplyDisplaySettings()
{
    QFont Font = FontFromStored(QString::fromStdString(DisplaySettings.LogFontName), DisplaySettings.LogFontSize,
                                DisplaySettings.LogFontStyle);
    // The pane lays out a line per finished file: text in a script that needs
    // shaping is still shaped, the rest goes without ligatures and kerning.
    Font.setStyleStrategy(QFont::PreferNoShaping);
    KeepFaceOfLines(LogPane, Font);
    LogPane->setFont(Font);
    LogPane->DefAttributes()->Assign(Font);
    LogPane->SetSelStart(LogPane->TextLength());
    SetLogTabStop();
    ApplyListLook(QueueList, DisplaySettings.LVQueue);
    ApplyListLook(UploadedView, DisplaySettings.LVUpload);
    ApplyListLook(DownloadedView, DisplaySettings.LVDownload);
}

void TfrmMain::ApplyListLook(TReportView* View, const TListViewLook& Look)
{
    View->setFont(FontFromStored(QString::fromStdString(Look.FontName), Look.FontSize, Look.FontStyle));
    View->SetFontColor(ColorToQColor(Look.FontColor));
    View->SetColor(ColorToQColor(Look.Color));
    View->SetGridLines(Look.GridLine);
}

// The transfer type of the options, shown in the menu and the tool buttons.
void TfrmMain::SetTransferType(int Type)
{
    Options.TransferType = Type;
    if (QueueManager)
        QueueManager->TransferType = Type;
    mnAuto->setChecked(Type == ttAuto);
    mnASCII->setChecked(Type == ttAscii);
    mnBinary->setChecked(Type == ttBinary);
    tbLocalAuto->setChecked(Type == ttAuto);
    tbLocalAscii->setChecked(Type == ttAscii);
    tbLocalBinary->setChecked(Type == ttBinary);
}

// The mode of the items added from now on, and of the items in the queue
// that have not started yet; items that ran keep the mode they ran with.
void TfrmMain::SetReplaceMode(int Mode)
{
    Options.ReplaceMode = Mode;
    for (TItemInfo* Item : QueueManager->Queue().Items())
        if (Item->State == qsNew)
            Item->Info.ReplaceMode = static_cast<uint8_t>(Mode);
}

// ---------------------------------------------------------------------------
// Engine events
// ---------------------------------------------------------------------------

void TfrmMain::ConnectEngineEvents()
{
    TFtpMainThread& S = *Session;
    TEventLinks& L = FEngineLinks;
    L.Listen(S.OnCommand, [this](TObject*, const std::string& Text) { SessionCommand(Text); });
    L.Listen(S.OnResponse,
             [this](TObject*, const std::string& Text, bool IsError) { SessionResponse(Text, IsError); });
    L.Listen(S.OnError, [this](TObject*, const std::string& Text, int) {
        SessionError(Text);
        UploadRoad->SessionError();
    });
    L.Listen(S.OnStatus, [this](TObject*, const std::string& Text) { SessionStatus(Text); });
    L.Listen(S.OnListingReceived, [this](TObject*) { SessionListingReceived(); });
    L.Listen(S.OnListingProgress, [this](TObject*, int64_t Bytes) { SessionListingProgress(Bytes); });
    L.Listen(S.OnConnecting, [this](TObject*) { SessionConnecting(); });
    L.Listen(S.OnLoggedIn, [this](TObject*) { SessionLoggedIn(); });
    L.Listen(S.OnDisconnected, [this](TObject*) {
        SessionDisconnected();
        UploadRoad->SessionDisconnected();
        SyncStart->SessionGone();
    });
    L.Listen(S.OnDirCreated, [this](TObject*, const std::string& Folder) {
        SessionDirCreated(Folder);
        UploadRoad->DirCreated(Folder);
    });
    L.Listen(S.OnDone, [this](TObject*) {
        SessionDone();
        UploadRoad->SessionDone();
        SyncStart->SessionDone();
    });
    L.Listen(S.OnIdle, [this](TObject*, int Seconds) { SessionIdle(Seconds); });
    L.Listen(S.OnPasswordRequired, [this](TObject*, const std::string& User, std::string& Password) {
        SessionPasswordRequired(User, Password);
    });
    L.Listen(S.OnTreeFolderSelected,
             [this](TObject*, const std::string& Folder) { SessionTreeFolderSelected(Folder); });
    L.Listen(S.OnLoginRefused, [this](TObject*, const std::string& Reply) { SessionLoginRefused(Reply); });
    L.Listen(QueueManager->OnStoreChange, [this](TObject*) { QueueStoreChanged(); });
    ConnectQueueEvents();
}

// The window's listeners go with one call (the edit session and the move
// clean-up cut their own); the queue list's change handler is the event's
// own one.
void TfrmMain::DisconnectEngineEvents()
{
    FEngineLinks.Clear();
    MoveCleanup.reset();
    if (QueueManager)
        QueueManager->SetOnQueueChange(nullptr);
}

void TfrmMain::WndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_FTPCONNECT:
        WMFtpConnect();
        break;
    case WM_UPLOADPREPARED:
        if (UploadRoad)
            UploadRoad->Prepared();
        break;
    case WM_DOWNLOADPREPARED:
        if (DownloadRoad)
            DownloadRoad->Prepared();
        break;
    case WM_CONTINUE:
        if (UploadRoad)
            UploadRoad->Continue(Msg.WParam != 0);
        break;
    default:
        break;
    }
}

void TfrmMain::ShowError(const std::string& Text)
{
    ShowLater(this, Text, mtError);
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* Event)
{
    if (!FormCloseQuery()) {
        Event->ignore();
        return;
    }
    LetQueueFileReadEnd();
    Event->accept();
}

// A maximized window remembers its normal bounds, and gets them back when it
// is restored, also when it was first shown maximized and the desktop never
// saw its normal size.
void TfrmMain::changeEvent(QEvent* Event)
{
    QMainWindow::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    const bool Was = static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMaximized;
    if (isMaximized() && !Was && normalGeometry().isValid()) {
        RestoredBounds = normalGeometry();
    } else if (!isMaximized() && Was && !isMinimized() && RestoredBounds.isValid()) {
        const QRect Bounds = RestoredBounds;
        QMetaObject::invokeMethod(
            this, [this, Bounds] { setGeometry(Bounds); }, Qt::QueuedConnection);
    }
}

bool TfrmMain::event(QEvent* Event)
{
    if (Event->type() == QEvent::StatusTip) {
        const QString Tip = static_cast<QStatusTipEvent*>(Event)->tip();
        StatusPanels[0]->setText(StripHintTag(FHintTag, Tip));
        return true;
    }
    return QMainWindow::event(Event);
}

void TfrmMain::FormDestroy()
{
    if (FDestroyed)
        return;
    FDestroyed = true;
    StopWindowEvents();
    std::vector<std::string> Failures;
    SaveWindowState();
    SaveRegistryList(CustomExtKey, Options.CustomExt);
    SaveBookmarkFile(Failures);
    FreeComponents(Failures);
    SessionLog.Close();
    SaveOptions(Options);
    SaveSettings(Settings);
    SaveDisplaySettings(DisplaySettings);
    if (!Failures.empty()) {
        std::string Text;
        for (const std::string& F : Failures)
            Text += (Text.empty() ? "" : "\n") + F;
        MessageDlg(Text, mtError, MB_OK);
    }
}

// Once teardown has begun nothing of the window may run: the message box of
// a failed save runs an event loop when the engine is already gone, so its
// timers, posted messages and calls, the engine's events, the actions and the
// notification icon are all stopped first.
void TfrmMain::StopWindowEvents()
{
    for (QTimer* Timer : findChildren<QTimer*>())
        Timer->stop();
    DeallocateHWnd(FHandle);
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    ActionList1->Clear();
    DisconnectEngineEvents();
    // A road's work on its worker, a local delete and the work on a queue
    // file are let go of here (never waited for), and nothing of them runs
    // after.
    UploadRoad.reset();
    DownloadRoad.reset();
    FQueueFileUnread = ReadingQueueFile();
    FreeLocalJobs();
    EditSession->Stop();
    TrayIcon->OnActivate = nullptr;
    TrayIcon->Hide();
    TrayMenu->setEnabled(false);
}

// The last saves, in full and on the spot, after a save in progress on the
// worker; the bookmarks go first, then the queue, after which nothing is saved.
void TfrmMain::SaveBookmarkFile(std::vector<std::string>& Failures)
{
    const std::string Failure = StoreSaver->SaveNow(FBookmarkStore);
    if (!Failure.empty())
        Failures.push_back(Failure);
    Bookmarks.clear();
}

// A queue file not read yet still holds the queue: it is not saved over.
void TfrmMain::SaveQueueFile(std::vector<std::string>& Failures)
{
    const std::string Failure = FQueueFileUnread ? std::string() : StoreSaver->SaveNow(FQueueStore);
    if (!Failure.empty())
        Failures.push_back(Failure);
    StoreSaver.reset();
}

// Nothing that an engine event or a worker's notice can still reach is freed
// before the engine is quiet: the events are off (FormDestroy), the session's
// request is dropped, the views let go of the models they show, and the
// queue manager aborts its workers and waits for them.
void TfrmMain::FreeComponents(std::vector<std::string>& Failures)
{
    SaveQueueFile(Failures);
    FreeFileLists();
    Session->Abort();
    Session->SetTreeView(nullptr);
    RemoteTree->SetTree(nullptr);
    QueueList->setModel(nullptr);
    UploadedView->setModel(nullptr);
    DownloadedView->setModel(nullptr);
    QueueManager.reset();
    Session.reset();
    RemoteTreeModel.reset();
}

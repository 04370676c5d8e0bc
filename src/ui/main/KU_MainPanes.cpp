// The main window's layout: the log pane above, the local and the remote
// pane side by side with the transfer arrows between them, the queue pane
// below, the status bar at the bottom; the splitters and their limits.
#include "ui/main/KU_Main.h"

#include "controls/KxRichEd.h"
#include "controls/uDrvComboBox.h"
#include "controls/uReportView.h"
#include "engine/KU_Utilities.h"
#include "rtl/SysUtils.h"
#include "ui/main/KU_LocalFolderModel.h"
#include "ui/main/KU_RemoteTreeView.h"
#include "ui/main/KU_TransferSplitter.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

constexpr int StatusPanelWidth = 120;
constexpr int ArrowSplitterWidth = 31;
constexpr int ArrowBarMargin = 4;
// The narrowest a side gets while the window is wide enough for both.
constexpr int MinSideWidth = 150;
// Room for the log pane's lines to clear its edges.
constexpr int MinLogMargin = 4;

QVBoxLayout* PaneLayout(QWidget* Pane)
{
    auto* Layout = new QVBoxLayout(Pane);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    return Layout;
}

QWidget* NewPanel(const char* Name)
{
    auto* Panel = new QWidget;
    Panel->setObjectName(Name);
    PaneLayout(Panel);
    return Panel;
}

QLabel* NewHeader(const char* Name, const QString& Caption)
{
    auto* Label = new QLabel(Caption);
    Label->setObjectName(Name);
    Label->setFrameShape(QFrame::StyledPanel);
    Label->setMargin(2);
    QFont Font = Label->font();
    Font.setBold(true);
    Label->setFont(Font);
    return Label;
}

QLabel* NewStatusLine(const char* Name)
{
    auto* Label = new QLabel;
    Label->setObjectName(Name);
    Label->setFrameShape(QFrame::StyledPanel);
    Label->setFrameShadow(QFrame::Sunken);
    Label->setMargin(1);
    Label->setMinimumWidth(1);
    return Label;
}

// A panel that holds one widget without a margin.
QWidget* Holding(const char* Name, QWidget* Child)
{
    QWidget* Panel = NewPanel(Name);
    Panel->layout()->addWidget(Child);
    return Panel;
}

TReportView* NewReportView(const char* Name)
{
    auto* View = new TReportView;
    View->setObjectName(Name);
    View->SetRowSelect(true);
    View->SetHideSelection(false);
    View->setSelectionMode(QAbstractItemView::ExtendedSelection);
    View->setEditTriggers(QAbstractItemView::NoEditTriggers);
    View->setRootIsDecorated(false);
    View->setUniformRowHeights(true);
    View->header()->setSectionsClickable(false);
    return View;
}

// The object names of one side's panels.
struct TSideNames
{
    const char* Pane;
    const char* Dir;
    const char* TreePanel;
    const char* List;
    const char* Splitter;
    const char* Status;
    const char* Buttons;
};

struct TSideParts
{
    QWidget* Pane;
    QWidget* TreePanel;
    QWidget* List;
    QSplitter* Splitter;
    QLabel* Status;
};

// One side, top to bottom: its header, the folder box, the folder tree above
// the list's panel, the status line and the tool bar.
TSideParts BuildSide(const TSideNames& Names, QLabel* Header, QWidget* DirBox, QWidget* Tree, QToolBar* Bar)
{
    TSideParts Side;
    Side.Pane = NewPanel(Names.Pane);
    // In a small window the folder tree gives way before the file list.
    Tree->setMinimumHeight(1);
    Side.TreePanel = Holding(Names.TreePanel, Tree);
    Side.List = NewPanel(Names.List);
    Side.Splitter = new QSplitter(Qt::Vertical);
    Side.Splitter->setObjectName(Names.Splitter);
    Side.Splitter->setChildrenCollapsible(false);
    Side.Splitter->addWidget(Side.TreePanel);
    Side.Splitter->addWidget(Side.List);
    // The folder tree takes a third of the side, the file list the rest.
    Side.Splitter->setStretchFactor(0, 1);
    Side.Splitter->setStretchFactor(1, 2);
    Side.Splitter->setSizes({100, 200});
    Side.Status = NewStatusLine(Names.Status);
    auto* Layout = static_cast<QVBoxLayout*>(Side.Pane->layout());
    Layout->addWidget(Header);
    Layout->addWidget(Holding(Names.Dir, DirBox));
    Layout->addWidget(Side.Splitter, 1);
    Layout->addWidget(Side.Status);
    Layout->addWidget(Holding(Names.Buttons, Bar));
    return Side;
}

} // namespace

void TfrmMain::CreatePanes()
{
    auto* Vertical = new TPaneSplitter(Qt::Vertical, this);
    MainSplitter = Vertical;
    MainSplitter->setObjectName("MainSplitter");
    MainSplitter->setChildrenCollapsible(false);
    CreateLogPane();
    pTop = Holding("pTop", LogPane);

    auto* Center = new TTransferSplitter;
    pCenter = Center;
    pCenter->setObjectName("pCenter");
    pCenter->setChildrenCollapsible(false);
    pLeft = CreateLocalPane();
    pRight = CreateRemotePane();
    pCenter->addWidget(pLeft);
    pCenter->addWidget(pRight);
    pCenter->setStretchFactor(0, 1);
    pCenter->setStretchFactor(1, 1);
    CreateTransferArrows();
    pBottom = CreateQueuePane();

    MainSplitter->addWidget(pTop);
    MainSplitter->addWidget(pCenter);
    MainSplitter->addWidget(pBottom);
    // The splitter's limits, not the panes' contents, decide how small they get.
    for (QWidget* Pane : {pTop, static_cast<QWidget*>(pCenter), pBottom, static_cast<QWidget*>(LogPane),
                          static_cast<QWidget*>(PageControl1)})
        Pane->setMinimumHeight(1);
    MainSplitter->setStretchFactor(0, 0);
    MainSplitter->setStretchFactor(1, 1);
    MainSplitter->setStretchFactor(2, 0);
    MainSplitter->handle(1)->setObjectName("HSplitter1");
    MainSplitter->handle(2)->setObjectName("HSplitter2");
    connect(MainSplitter, &QSplitter::splitterMoved, this,
            [this](int, int Index) { MainSplitterMoved(Index); });
    connect(pCenter, &QSplitter::splitterMoved, this, [this] { RememberPaneSizes(); });
    Vertical->OnResized = [this] { ApplyPaneSizes(); };
    Center->OnResized = [this] { ApplyPaneSizes(); };
    setCentralWidget(MainSplitter);
    CreateStatusBar();
}

void TfrmMain::CreateLogPane()
{
    LogPane = new TKxRichEdit;
    LogPane->setObjectName("LogPane");
    LogPane->setReadOnly(true);
    LogPane->setFrameShape(QFrame::NoFrame);
    LogPane->SetWordWrap(false);
    LogPane->SetScrollBars(ssBoth);
}

QWidget* TfrmMain::CreateLocalPane()
{
    pLocalHeader = NewHeader("pLocalHeader", "Local");
    DriveBox = new TDrvComboBox;
    DriveBox->setObjectName("DriveBox");
    LocalTreeModel = new TLocalFolderModel(this);
    LocalTree = new QTreeView;
    LocalTree->setObjectName("LocalTree");
    LocalTree->setModel(LocalTreeModel);
    LocalTree->setHeaderHidden(true);
    LocalTree->setFrameShape(QFrame::NoFrame);
    LocalTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const TSideParts Side =
        BuildSide({"pLeft", "pLocalDir", "pLTree", "pLocal", "spL", "pLocalStatus", "pLocalButton"},
                  pLocalHeader, DriveBox, LocalTree, LocalToolBar);
    pLTree = Side.TreePanel;
    pLocal = Side.List;
    spL = Side.Splitter;
    pLocalStatus = Side.Status;
    return Side.Pane;
}

QWidget* TfrmMain::CreateRemotePane()
{
    pRemoteHeader = NewHeader("pRemoteHeader", "Remote");
    RemotePathBox = new QComboBox;
    RemotePathBox->setObjectName("RemotePathBox");
    RemotePathBox->setEditable(false);
    RemoteTree = new TRemoteTreeView;
    RemoteTree->setObjectName("RemoteTree");
    const TSideParts Side =
        BuildSide({"pRight", "pRemoteDir", "pRTree", "pRemote", "spR", "pRemoteStatus", "pRemoteButton"},
                  pRemoteHeader, RemotePathBox, RemoteTree, RemoteToolBar);
    pRTree = Side.TreePanel;
    pRemote = Side.List;
    spR = Side.Splitter;
    pRemoteStatus = Side.Status;
    return Side.Pane;
}

QWidget* TfrmMain::CreateQueuePane()
{
    QWidget* Pane = NewPanel("pBottom");
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    PageControl1->setDocumentMode(true);
    QueueList = NewReportView("QueueList");
    UploadedView = NewReportView("UploadedView");
    DownloadedView = NewReportView("DownloadedView");
    PageControl1->addTab(Holding("tsQueue", QueueList), "Queue");
    PageControl1->addTab(Holding("tsUploaded", UploadedView), "Uploaded");
    PageControl1->addTab(Holding("tsDownloaded", DownloadedView), "Downloaded");
    QueueList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(QueueList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& At) { pmQueue->popup(QueueList->viewport()->mapToGlobal(At)); });
    pQueueFile = new QLabel;
    pQueueFile->setObjectName("pQueueFile");
    pQueueFile->setMargin(2);
    PageControl1->setCornerWidget(pQueueFile, Qt::TopRightCorner);
    Pane->layout()->addWidget(PageControl1);
    return Pane;
}

void TfrmMain::CreateStatusBar()
{
    QStatusBar* Bar = statusBar();
    Bar->setObjectName("MainStatusBar");
    Bar->setSizeGripEnabled(true);
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = NewStatusLine(qPrintable(QString("StatusPanel%1").arg(i)));
        if (i == 0) {
            Bar->addWidget(StatusPanels[i], 1);
        } else {
            StatusPanels[i]->setFixedWidth(StatusPanelWidth);
            Bar->addPermanentWidget(StatusPanels[i]);
        }
    }
}

void TfrmMain::CreateTransferArrows()
{
    const int Scale = std::max(1, qRound(logicalDpiX() / 96.0));
    pCenter->setHandleWidth(ArrowSplitterWidth * Scale);
    auto* Handle = static_cast<TTransferSplitter*>(pCenter)->ArrowHandle();
    Handle->setObjectName("VSplitter1");
    pUpload = Holding("pUpload", trUpload);
    pDownload = Holding("pDownload", trDownload);
    Handle->SetArrowBars(pUpload, pDownload, ArrowBarMargin * Scale);
}

// ---------------------------------------------------------------------------
// Pane sizes
// ---------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    if (!FPaneSizesApplied) {
        layout()->activate();
        FPaneSizesApplied = true;
        ApplyPaneSizes();
        // The sizes the window takes as it comes up (maximized, or fitted to
        // the screen) are laid out by the stored proportions too.
        QTimer::singleShot(0, this, [this] { FSharesPending = false; });
    }
}

// The log and queue panes keep the heights the user gave them, whatever the
// window's size does meanwhile, as long as the file lists keep room to show
// their rows; the left pane keeps its share of the width.
void TfrmMain::ApplyPaneSizes()
{
    if (!FPaneSizesApplied)
        return;
    if (FSharesPending)
        ApplyStoredShares(MainSplitter->height());
    const TPaneHeights H = FittedPaneHeights();
    MainSplitter->setSizes({H.Log, H.Centre, H.Queue});
    const int Width = pCenter->width() - pCenter->handleWidth();
    if (FLeftShare <= 0 && Width > 0)
        FLeftShare = double(FLeftWidth) / Width;
    const int Left = FitLeftWidth(Width, FLeftShare, MinSideWidth);
    pCenter->setSizes({Left, std::max(0, Width - Left)});
}

// Stored proportions give the pane heights in a splitter of Height pixels;
// pixel heights stored without them are taken as they are.
void TfrmMain::ApplyStoredShares(int Height)
{
    if (const int Log = SharePixels(FLogShare, Height); Log >= 0)
        FLogHeight = Log;
    if (const int Queue = SharePixels(FQueueShare, Height); Queue >= 0)
        FQueueHeight = Queue;
}

// The heights the panes get in the splitter as it is now.
TPaneHeights TfrmMain::FittedPaneHeights() const
{
    const bool Log = !pTop->isHidden();
    const bool Queue = !pBottom->isHidden();
    const int Handles = (int(Log) + int(Queue)) * MainSplitter->handleWidth();
    return FitPaneHeights(MainSplitter->height() - Handles,
                          {Log ? FLogHeight : 0, 0, Queue ? FQueueHeight : 0}, PaneMinimums());
}

// What each pane needs to be of use at the font it has: two lines of the
// log, the queue's tabs, header and a row, and the two sides with their
// boxes, bars and file lists that show rows.
TPaneHeights TfrmMain::PaneMinimums() const
{
    TPaneHeights Min;
    if (!pTop->isHidden())
        Min.Log = 2 * LogPane->fontMetrics().lineSpacing() + 2 * LogPane->frameWidth() + MinLogMargin;
    Min.Centre = pCenter->minimumSizeHint().height();
    if (!pBottom->isHidden())
        Min.Queue = PageControl1->tabBar()->sizeHint().height() + TreeHeightForRows(QueueList, 1);
    return Min;
}

void TfrmMain::RememberPaneSizes()
{
    if (!FPaneSizesApplied)
        return;
    const QList<int> Sizes = pCenter->sizes();
    FLeftWidth = Sizes[0];
    const int Width = Sizes[0] + Sizes[1];
    if (Width > 0)
        FLeftShare = double(Sizes[0]) / Width;
}

// The pane sizes go into the settings both as the pixels shown and as
// proportions; a window that was never laid out keeps what it read.
void TfrmMain::StorePaneSizes()
{
    if (!FPaneSizesApplied) {
        Settings.VS = FLeftWidth;
        Settings.HST = FLogHeight;
        Settings.HSB = FQueueHeight;
        return;
    }
    // Panes shown or hidden since the last layout count as they are now.
    layout()->activate();
    RememberPaneSizes();
    const TPaneHeights Shown = FittedPaneHeights();
    const int Height = MainSplitter->height();
    Settings.VS = FLeftWidth;
    Settings.VSShare = ShareOf(qRound(FLeftShare * PaneShareScale), PaneShareScale);
    Settings.HST = pTop->isHidden() ? FLogHeight : Shown.Log;
    Settings.HSB = pBottom->isHidden() ? FQueueHeight : Shown.Queue;
    Settings.HSTShare = ShareOf(Settings.HST, Height);
    Settings.HSBShare = ShareOf(Settings.HSB, Height);
}

TPaneLimits TfrmMain::PaneLimits() const
{
    const int MenuHeight = menuBar()->isHidden() ? 0 : menuBar()->height();
    TPaneLimits L;
    L.ClientHeight = height() - MenuHeight;
    L.LogVisible = !pTop->isHidden();
    L.QueueVisible = !pBottom->isHidden();
    L.QueueHeight = pBottom->height();
    L.LogSplitterTop = MainSplitter->handle(1)->mapTo(this, QPoint(0, 0)).y() - MenuHeight;
    L.ToolBarVisible = !MainToolBar->isHidden();
    L.ToolBarHeight = MainToolBar->height();
    return L;
}

// A drag the limits refuse puts the pane back where it was.
void TfrmMain::MainSplitterMoved(int Index)
{
    const QList<int> Sizes = MainSplitter->sizes();
    const TPaneLimits Limits = PaneLimits();
    if (Index == 1 && LogPaneSizeAccepted(Limits, Sizes[0]))
        FLogHeight = Sizes[0];
    else if (Index == 2 && QueuePaneSizeAccepted(Limits, Sizes[2]))
        FQueueHeight = Sizes[2];
    FSharesPending = false;
    ApplyPaneSizes();
}

// ---------------------------------------------------------------------------
// Showing and hiding panes
// ---------------------------------------------------------------------------

void TfrmMain::ShowMessageLog(bool Show)
{
    mnMessageLog->setChecked(Show);
    pTop->setVisible(Show);
    ApplyPaneSizes();
}

void TfrmMain::ShowTransferQueue(bool Show)
{
    mnTransferQueue->setChecked(Show);
    pBottom->setVisible(Show);
    ApplyPaneSizes();
}

void TfrmMain::ShowFolderTree(QWidget* Panel, bool Show)
{
    (Panel == pLTree ? mnLocalTreeView : mnRemoteTreeView)->setChecked(Show);
    Panel->setVisible(Show);
}

// Buttons of actions follow their actions again once the pane is enabled.
void TfrmMain::EnableRemotePane(bool Enabled)
{
    SetControlsEnabled(pRight, Enabled, true);
    if (!Enabled)
        return;
    for (QToolButton* Button : pRight->findChildren<QToolButton*>())
        if (QAction* Action = Button->defaultAction())
            Button->setEnabled(Action->isEnabled());
}

void TfrmMain::SetLogTabStop()
{
    const QFont Font = LogPane->font();
    int Widest = 0;
    for (TLogKind Kind : {lkCommand, lkResponse, lkError, lkInfo}) {
        const std::string Text = StripPrefixTabs(LogKindText(DisplaySettings, Kind));
        Widest = std::max(Widest, TextWidthInFont(Font, QString::fromStdString(Text + " ")));
    }
    const int Points = qRound(Widest * 72.0 / LogPane->logicalDpiX());
    LogPane->Paragraph()->SetTableStyle(1);
    LogPane->Paragraph()->SetTabCount(1);
    LogPane->Paragraph()->SetTab(0, Points);
}

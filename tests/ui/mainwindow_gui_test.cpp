// The main window's frame, offscreen through the real window: where it opens,
// what it keeps in the settings, its splitters and their limits, the panes
// it shows and hides, its hints, the log pane, and how it closes.
#include "ListTestHelpers.h"
#include "mainwindow_harness.h"

#include "controls/uReportView.h"
#include "engine/KU_Utilities.h"
#include "engine/golden/Golden.h"
#include "support/TestFiles.h"
#include "ui/lists/KU_FileListView.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QDialog>
#include <QLabel>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QMouseEvent>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>

using kxtest::MainWindowEnv;

namespace {

class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { Env.SetUp(); }
    void TearDown() override { Env.TearDown(); }

    template <typename T> T* Find(const char* Name) const
    {
        T* Found = Env.Window->findChild<T*>(Name);
        EXPECT_NE(Found, nullptr) << Name;
        return Found;
    }

    TSettings StoredSettings() const
    {
        TSettings S = DefaultSettings;
        LoadSettings(S);
        return S;
    }

    // Drags a splitter handle by Delta pixels along the splitter, as a mouse does.
    static void Drag(QWidget* Handle, int Delta)
    {
        const QPoint From(Handle->width() / 2, Handle->height() / 2);
        const QPoint To = From + QPoint(0, Delta);
        auto Send = [Handle](QEvent::Type Type, QPoint At, Qt::MouseButtons Buttons) {
            QMouseEvent E(Type, At, Handle->mapToGlobal(At), Qt::LeftButton, Buttons, Qt::NoModifier);
            QApplication::sendEvent(Handle, &E);
        };
        Send(QEvent::MouseButtonPress, From, Qt::LeftButton);
        Send(QEvent::MouseMove, To, Qt::LeftButton);
        Send(QEvent::MouseButtonRelease, To, Qt::NoButton);
        QApplication::processEvents();
    }

    QList<int> MainSizes() const { return Find<QSplitter>("MainSplitter")->sizes(); }

    // Opens the window at Size with rows in both lists: a local folder of
    // files and a remote listing.
    TfrmMain& OpenWithRows(QSize Size)
    {
        EXPECT_TRUE(Files.isValid());
        for (int I = 0; I < 8; ++I)
            EXPECT_TRUE(
                kxlist::MakeFile(Files.path() + QString("/IMG_%1.jpg").arg(I, 3, 10, QChar('0')), 10));
        TfrmMain& W = Env.Open();
        W.setGeometry(QRect(QPoint(0, 0), Size));
        W.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&W));
        Find<TFileListView>("LocalList")->SetDirectory(Files.path());
        QByteArray Listing;
        for (int I = 0; I < 8; ++I)
            Listing += kxlist::UnixLine(QString("IMG_%1.jpg").arg(I, 3, 10, QChar('0')), 10);
        Find<TVirtualFileListView>("RemoteList")->SetListing("/", Listing);
        EXPECT_TRUE(MainWindowEnv::WaitFor([this] {
            return Find<TCustomFileListView>("LocalList")->RowCount() == 9 &&
                   Find<TCustomFileListView>("RemoteList")->RowCount() == 9;
        }));
        return W;
    }

    int WholeRowsShown(const char* Name) const
    {
        return kxtest::WholeRowsShown(*Find<TCustomFileListView>(Name));
    }

    MainWindowEnv Env;
    QTemporaryDir Files;
};

} // namespace

TEST_F(MainWindowTest, FirstStartOpensA500By470WindowCentredOnTheScreen)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.RememberWindow = true; });
    TfrmMain& W = Env.Open();
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    const QRect Screen = W.screen()->geometry();
    EXPECT_EQ(W.geometry().size(), QSize(500, 470));
    EXPECT_EQ(W.geometry().topLeft(), QPoint((Screen.width() - 500) / 2, (Screen.height() - 470) / 2));
    EXPECT_EQ(W.windowTitle(), "Kestrix");
    // The records are written back at once, whole.
    TRegistry Reg;
    EXPECT_TRUE(Reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Options"));
    EXPECT_TRUE(Reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Settings"));
    EXPECT_TRUE(Reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Options\\Display"));
    // Nothing is reported at a first start (no queue file yet).
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_EQ(W.minimumSize(), QSize(500, 300));
}

// At the first start's 500 pixels the main tool bar has less room than its
// captions need: the buttons it shows keep their whole captions and the rest
// wait in its extension; without captions they all fit.
TEST_F(MainWindowTest, ANarrowWindowNeverCutsToolButtonCaptions)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.RememberWindow = true; });
    TfrmMain& W = Env.Open();
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    auto* Bar = Find<QToolBar>("MainToolBar");
    for (bool Captions : {true, false}) {
        SCOPED_TRACE(Captions ? "captions" : "icons only");
        if (Find<QAction>("mnTextLabels")->isChecked() != Captions)
            Find<QAction>("mnTextLabels")->trigger();
        QApplication::processEvents();
        int Shown = 0;
        for (QAction* A : Bar->actions()) {
            QWidget* Button = Bar->widgetForAction(A);
            if (!Button || !Button->isVisible())
                continue;
            ++Shown;
            EXPECT_GE(Button->width(), Button->sizeHint().width()) << A->objectName().toStdString();
            EXPECT_LE(Button->geometry().right(), Bar->width()) << A->objectName().toStdString();
        }
        EXPECT_GE(Shown, 5);
        if (!Captions) {
            EXPECT_EQ(Shown, Bar->actions().size());
        }
    }
}

TEST_F(MainWindowTest, AWindowClosedMaximizedReopensMaximizedWithItsNormalSize)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.RememberWindow = true; });
    {
        TfrmMain& W = Env.Open();
        W.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
        W.setGeometry(QRect(40, 60, 640, 420));
        QApplication::processEvents();
        W.showMaximized();
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return W.isMaximized(); }, 5000));
        Env.CloseAndDestroy();
    }
    const TSettings S = StoredSettings();
    EXPECT_EQ(S.X, -40);
    EXPECT_EQ(S.Y, -60);
    EXPECT_EQ(S.CX, -640);
    EXPECT_EQ(S.CY, -420);

    TfrmMain& W = Env.Open();
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    EXPECT_TRUE(W.isMaximized());
    W.showNormal();
    EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return W.geometry() == QRect(40, 60, 640, 420); }, 5000))
        << W.geometry().x() << "," << W.geometry().y() << " " << W.width() << "x" << W.height();
    EXPECT_FALSE(W.isMaximized());
}

TEST_F(MainWindowTest, ANormalWindowKeepsItsPlaceAndAnUnrememberedOneDoesNotStoreIt)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.RememberWindow = true; });
    TfrmMain& W = Env.Open();
    W.show();
    W.setGeometry(QRect(30, 40, 700, 500));
    QApplication::processEvents();
    Env.CloseAndDestroy();
    TSettings S = StoredSettings();
    EXPECT_EQ(QRect(S.X, S.Y, S.CX, S.CY), QRect(30, 40, 700, 500));

    MainWindowEnv::StoreOptions([](TOptions& O) { O.RememberWindow = false; });
    TfrmMain& Again = Env.Open();
    Again.show();
    EXPECT_NE(Again.geometry(), QRect(30, 40, 700, 500));
    Again.setGeometry(QRect(5, 5, 600, 400));
    Env.CloseAndDestroy();
    S = StoredSettings();
    EXPECT_EQ(QRect(S.X, S.Y, S.CX, S.CY), QRect(30, 40, 700, 500));
}

TEST_F(MainWindowTest, SplitterLimitsRefuseTooSmallAndTooLargePanes)
{
    TfrmMain& W = Env.Open();
    W.setGeometry(QRect(0, 0, 800, 600));
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    QWidget* LogHandle = Find<QWidget>("HSplitter1");
    QWidget* QueueHandle = Find<QWidget>("HSplitter2");
    EXPECT_EQ(MainSizes()[0], 80); // the defaults of HST and HSB
    EXPECT_EQ(MainSizes()[2], 80);

    Drag(LogHandle, 40); // log 120: accepted
    EXPECT_EQ(MainSizes()[0], 120);
    Drag(LogHandle, -80); // log 40, not above 50: refused
    EXPECT_EQ(MainSizes()[0], 120);
    Drag(LogHandle, 300); // log + queue would leave the centre less than its room
    EXPECT_EQ(MainSizes()[0], 120);

    Drag(QueueHandle, -60); // queue 140: accepted
    EXPECT_EQ(MainSizes()[2], 140);
    Drag(QueueHandle, 100); // queue 40: refused
    EXPECT_EQ(MainSizes()[2], 140);
    Drag(QueueHandle, -260); // log splitter top + queue would reach the room: refused
    EXPECT_EQ(MainSizes()[2], 140);

    // Resizing the window keeps both panes as the user left them.
    W.resize(600, 400);
    QApplication::processEvents();
    W.resize(1000, 700);
    QApplication::processEvents();
    EXPECT_EQ(MainSizes()[0], 120);
    EXPECT_EQ(MainSizes()[2], 140);
    Env.CloseAndDestroy();
    const TSettings S = StoredSettings();
    EXPECT_EQ(S.HST, 120);
    EXPECT_EQ(S.HSB, 140);
}

TEST_F(MainWindowTest, PaneSizesComeBackFromTheSettings)
{
    TSettings Stored = DefaultSettings;
    Stored.VS = 260;
    Stored.HST = 110;
    Stored.HSB = 95;
    SaveSettings(Stored);
    TfrmMain& W = Env.Open();
    W.setGeometry(QRect(0, 0, 900, 650));
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    EXPECT_EQ(MainSizes()[0], 110);
    EXPECT_EQ(MainSizes()[2], 95);
    EXPECT_EQ(Find<QSplitter>("pCenter")->sizes()[0], 260);
    // The transfer arrows sit inside the splitter between the panes.
    QWidget* Arrows = Find<QWidget>("VSplitter1");
    QWidget* Upload = Find<QWidget>("pUpload");
    EXPECT_TRUE(Upload->isVisible());
    EXPECT_EQ(Upload->parentWidget(), Arrows);
    EXPECT_LE(Upload->geometry().right(), Arrows->width());
    EXPECT_LT(Find<QWidget>("pUpload")->geometry().bottom(), Find<QWidget>("pDownload")->geometry().top());
}

// A small window squeezes the log and the queue pane, never the file lists
// away; at the very minimum the lists come first. Grown again, the panes have
// the heights the user gave them.
TEST_F(MainWindowTest, ShrinkingToTheMinimumAndBackKeepsRowsInBothLists)
{
    TfrmMain& W = OpenWithRows(QSize(900, 650));
    const QList<int> Before = MainSizes();
    EXPECT_GE(WholeRowsShown("LocalList"), 5);
    auto* Log = Find<QWidget>("LogPane");
    auto* Queue = Find<TReportView>("QueueList");
    const struct
    {
        QSize Size;
        int Rows;         // in each list, at least
        bool OthersShown; // the log's two lines, the queue's header and a row
    } Steps[] = {
        {{500, 300}, 1, false}, {{640, 460}, 2, true}, {{500, 300}, 1, false}, {{700, 520}, 2, true}};
    for (const auto& Step : Steps) {
        SCOPED_TRACE(Step.Size.height());
        W.resize(Step.Size);
        QApplication::processEvents();
        ASSERT_EQ(W.size(), Step.Size);
        EXPECT_GE(WholeRowsShown("LocalList"), Step.Rows);
        EXPECT_GE(WholeRowsShown("RemoteList"), Step.Rows);
        if (Step.OthersShown) {
            EXPECT_GE(Log->height(), 2 * Log->fontMetrics().lineSpacing());
            EXPECT_GE(Queue->viewport()->height(), Queue->fontMetrics().height());
        }
    }
    W.resize(900, 650);
    QApplication::processEvents();
    EXPECT_EQ(MainSizes()[0], Before[0]);
    EXPECT_EQ(MainSizes()[2], Before[2]);
    EXPECT_GE(WholeRowsShown("LocalList"), 5);
    EXPECT_GE(WholeRowsShown("RemoteList"), 5);
}

// Pixel heights stored by a larger window, as earlier versions kept them
// (no proportions), never take the rows of the file lists away.
TEST_F(MainWindowTest, PaneHeightsFromALargerWindowLeaveTheListsTheirRows)
{
    TSettings Stored = DefaultSettings;
    Stored.HST = 420;
    Stored.HSB = 380;
    Stored.VS = 1200;
    SaveSettings(Stored);
    OpenWithRows(QSize(900, 650));
    EXPECT_GE(WholeRowsShown("LocalList"), 2);
    EXPECT_GE(WholeRowsShown("RemoteList"), 2);
    EXPECT_GT(MainSizes()[0], MainSizes()[2]) << "squeezed alike, the log stays the higher";
    EXPECT_GE(Find<QWidget>("pRight")->width(), 150);
}

// Closed at one size and opened at another, the window shows its panes in
// the proportions it had; the pixels are stored too.
TEST_F(MainWindowTest, ARestartAtAnotherSizeKeepsThePaneProportions)
{
    {
        OpenWithRows(QSize(1600, 1000));
        Drag(Find<QWidget>("HSplitter1"), 120);
        Drag(Find<QWidget>("HSplitter2"), -100);
        ASSERT_EQ(MainSizes()[0], 200);
        ASSERT_EQ(MainSizes()[2], 180);
        Env.CloseAndDestroy();
    }
    const TSettings S = StoredSettings();
    EXPECT_EQ(S.HST, 200);
    EXPECT_EQ(S.HSB, 180);
    EXPECT_GT(S.HSTShare, 0);
    EXPECT_GT(S.HSBShare, 0);
    const int OldHeight = std::lround(200.0 * PaneShareScale / S.HSTShare);

    for (const QSize Size : {QSize(800, 600), QSize(1000, 1200)}) {
        SCOPED_TRACE(Size.height());
        OpenWithRows(Size);
        const int Height = Find<QSplitter>("MainSplitter")->height();
        EXPECT_NEAR(MainSizes()[0], 200.0 * Height / OldHeight, 2);
        EXPECT_NEAR(MainSizes()[2], 180.0 * Height / OldHeight, 2);
        EXPECT_GE(WholeRowsShown("LocalList"), 2);
        EXPECT_GE(WholeRowsShown("RemoteList"), 2);
        Env.CloseAndDestroy();
    }
}

// A rate the queue shows reads whole at every start, at the default font
// and at a larger one; a column the user widened keeps its width.
TEST_F(MainWindowTest, TheRateColumnShowsRatesWholeAndKeepsAWidenedWidth)
{
    constexpr int RateColumn = 4;
    const auto ShownWhole = [](TReportView* Queue, const QString& Rate) {
        const int TextWidth = Queue->columnWidth(RateColumn) - Queue->TextMargin() - 2;
        return QFontMetrics(Queue->font()).elidedText(Rate, Queue->textElideMode(), TextWidth) == Rate;
    };
    for (const int FontSize : {0, 14}) {
        SCOPED_TRACE(FontSize);
        if (FontSize > 0) {
            TDisplaySettings D = DefaultDisplaySettings;
            D.LVQueue.FontSize = FontSize;
            SaveDisplaySettings(D);
        }
        Env.Open().show();
        auto* Queue = Find<TReportView>("QueueList");
        ASSERT_EQ(Queue->model()->headerData(RateColumn, Qt::Horizontal).toString(), "KB/s");
        EXPECT_TRUE(ShownWhole(Queue, "4000.67"));
        EXPECT_TRUE(ShownWhole(Queue, "99999.99"));
        Env.CloseAndDestroy();
    }

    int Widened = 0;
    {
        Env.Open().show();
        auto* Queue = Find<TReportView>("QueueList");
        Widened = Queue->columnWidth(RateColumn) + 37;
        Queue->header()->resizeSection(RateColumn, Widened);
        Env.CloseAndDestroy();
    }
    EXPECT_EQ(StoredSettings().QueueColumnWidth[RateColumn], Widened);
    Env.Open().show();
    EXPECT_EQ(Find<TReportView>("QueueList")->columnWidth(RateColumn), Widened);
}

TEST_F(MainWindowTest, TheRemotePaneIsDisabledBeforeAnyLogin)
{
    TfrmMain& W = Env.Open();
    W.show();
    EXPECT_FALSE(Find<QWidget>("pRight")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("RemoteTree")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("RemotePathBox")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("pLeft")->isEnabled());
    EXPECT_EQ(Find<QLabel>("pRemoteHeader")->text(), "Remote");
    EXPECT_EQ(Find<QLabel>("pLocalHeader")->text(), "Local");
    EXPECT_EQ(Find<QLabel>("pQueueFile")->text(), "Kestrix.QFL");
}

TEST_F(MainWindowTest, ViewItemsShowAndHidePartsAndAreKept)
{
    {
        TfrmMain& W = Env.Open();
        W.show();
        for (const char* Item : {"mnToolBar", "mnMessageLog", "mnLocalTreeView", "mnQuickConnectBar"}) {
            QAction* A = Find<QAction>(Item);
            ASSERT_TRUE(A->isChecked()) << Item;
            A->trigger();
        }
        EXPECT_TRUE(Find<QToolBar>("MainToolBar")->isHidden());
        EXPECT_TRUE(Find<QWidget>("pTop")->isHidden());
        EXPECT_TRUE(Find<QWidget>("pLTree")->isHidden());
        EXPECT_TRUE(Find<QToolBar>("QCCoolBar")->isHidden());
        Find<QAction>("mnTextLabels")->trigger();
        EXPECT_EQ(Find<QToolBar>("MainToolBar")->toolButtonStyle(), Qt::ToolButtonIconOnly);
        Env.CloseAndDestroy();
    }
    const TSettings S = StoredSettings();
    EXPECT_FALSE(S.ShowTool);
    EXPECT_FALSE(S.ShowMsgLog);
    EXPECT_FALSE(S.ShowLocalTree);
    EXPECT_FALSE(S.ShowQuickConnectBar);
    EXPECT_FALSE(S.ShowText);
    EXPECT_TRUE(S.ShowStatus);
    EXPECT_TRUE(S.ShowQueue);
    EXPECT_TRUE(S.ShowRemoteTree);

    TfrmMain& W = Env.Open();
    W.show();
    EXPECT_TRUE(Find<QToolBar>("MainToolBar")->isHidden());
    EXPECT_FALSE(Find<QAction>("mnToolBar")->isChecked());
    EXPECT_TRUE(Find<QWidget>("pTop")->isHidden());
    EXPECT_FALSE(Find<QAction>("mnMessageLog")->isChecked());
    EXPECT_TRUE(Find<QWidget>("pLTree")->isHidden());
    EXPECT_FALSE(Find<QAction>("mnTextLabels")->isChecked());
    EXPECT_FALSE(Find<QWidget>("pBottom")->isHidden());
    EXPECT_FALSE(Find<QWidget>("pRTree")->isHidden());
    // Shown again, the log pane comes back at its height.
    Find<QAction>("mnMessageLog")->trigger();
    EXPECT_EQ(MainSizes()[0], 80);
}

TEST_F(MainWindowTest, AsciiTypeWithDotsIsWrittenBackAsAList)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.ASCIIType = ".txt.htm"; });
    TfrmMain& W = Env.Open();
    EXPECT_EQ(Options.ASCIIType, "txt;htm");
    EXPECT_EQ(W.QueueManager->ASCIIType, "txt;htm");
    TOptions Stored = DefaultOptions;
    LoadOptions(Stored);
    EXPECT_EQ(Stored.ASCIIType, "txt;htm");
}

TEST_F(MainWindowTest, OptionsReachTheSessionAndTheQueue)
{
    MainWindowEnv::StoreOptions([](TOptions& O) {
        O.NumRetry = 7;
        O.RetryDelay = 9;
        O.ConnTimeout = 33;
        O.PassiveMode = 1;
        O.ListExtraCmd = "-a";
        O.KeepAliveInteval1 = 40;
        O.KeepAliveInteval2 = 30;
        O.MaxThread = 3;
        O.TransRetry = 4;
        O.TransDelay = 8;
        O.TransTimeout = 99;
        O.TransferType = ttBinary;
        O.UploadLimitEnabled = 1;
        O.UploadSpeedLimit = 5;
    });
    TfrmMain& W = Env.Open();
    const TSessionLogin& Login = W.Session->Login(); // no connection yet: it follows the options
    EXPECT_EQ(Login.MaxAttempts, 7);
    EXPECT_EQ(Login.RetryDelay, 9);
    EXPECT_EQ(Login.Timeout, 33);
    EXPECT_TRUE(Login.Passive);
    EXPECT_EQ(Login.ListParams, "-a");
    EXPECT_GE(W.Session->SessionOptions().KeepAliveInterval, 40); // the bounds in either order
    EXPECT_LT(W.Session->SessionOptions().KeepAliveInterval, 50);
    EXPECT_EQ(W.QueueManager->MaxThread, 3);
    EXPECT_EQ(W.QueueManager->Retries, 4);
    EXPECT_EQ(W.QueueManager->RetryDelay, 8);
    EXPECT_EQ(W.QueueManager->Timeout, 99);
    EXPECT_EQ(W.QueueManager->TransferType, ttBinary);
    EXPECT_EQ(W.QueueManager->UploadSpeedLimit, 5 * 1024);
    EXPECT_EQ(W.QueueManager->DownloadSpeedLimit, -1);
    EXPECT_TRUE(Find<QAction>("mnBinary")->isChecked());
    EXPECT_TRUE(Find<QAction>("tbLocalBinaryAction")->isChecked());
    EXPECT_TRUE(Find<QAction>("mnResume")->isChecked());

    Options.EnableKeepAlive = 0;
    W.ApplyOptions();
    EXPECT_EQ(W.Session->SessionOptions().KeepAliveInterval, 0);
}

TEST_F(MainWindowTest, LogLinesTakeTheColoursOfTheDisplaySettings)
{
    TDisplaySettings D = DefaultDisplaySettings;
    D.LogResponseColor = 0x00FF00;    // green
    D.LogResponseErrColor = 0x800080; // purple
    D.LogFontSize = 11;
    SaveDisplaySettings(D);
    TfrmMain& W = Env.Open();
    W.show();
    W.LogMessage(lkCommand, "USER kx");
    W.LogMessage(lkResponse, "331 Password");
    W.LogMessage(lkResponse, "530 Login incorrect", true);
    W.LogMessage(lkError, "Could not login");
    W.LogMessage(lkInfo, "Waiting for retry...");
    W.AddLog("no tab at all", false);
    W.LogMessage(lkResponse, "<b>x</b>");
    const auto Lines = Env.PaneLines();
    ASSERT_EQ(Lines.size(), 6u);
    EXPECT_EQ(Lines[0].Text, ">\t USER kx");
    EXPECT_EQ(Lines[0].Color, QColor(0, 0, 255));
    EXPECT_EQ(Lines[1].Color, QColor(0, 255, 0));
    EXPECT_EQ(Lines[2].Color, QColor(128, 0, 128));
    EXPECT_EQ(Lines[3].Color, QColor(255, 0, 0));
    EXPECT_EQ(Lines[4].Color, QColor(0, 0, 0));
    EXPECT_EQ(Lines[5].Text, "<\t <b>x</b>");
    // The messages start at the one tab stop, behind the widest kind text.
    const QTextBlock First = Env.Pane().document()->firstBlock();
    ASSERT_EQ(First.blockFormat().tabPositions().size(), 1);
    const QFont LineFont = First.begin().fragment().charFormat().font();
    EXPECT_EQ(LineFont.pointSize(), 11);
    EXPECT_TRUE(LineFont.bold());

    // Applying the display settings keeps the lines; the next line goes to
    // the end, at the tab stop of the new kind texts.
    DisplaySettings.LogInfoText = "Information\t";
    W.ApplyDisplaySettings();
    EXPECT_EQ(Env.PaneLines().size(), 6u);
    W.LogMessage(lkInfo, "after");
    ASSERT_EQ(Env.PaneLines().size(), 7u) << Env.PaneDump();
    EXPECT_EQ(Env.PaneTexts()[0], ">\t USER kx");
    EXPECT_EQ(Env.PaneTexts()[6], "Information\t after");
    const QTextBlock Last = Env.Pane().document()->findBlockByNumber(6);
    ASSERT_EQ(Last.blockFormat().tabPositions().size(), 1);
    EXPECT_GT(Last.blockFormat().tabPositions()[0].position, First.blockFormat().tabPositions()[0].position);
    Find<QAction>("mnClearMessageLog")->trigger();
    EXPECT_TRUE(Env.PaneLines().empty());
    W.LogMessage(lkInfo, "again");
    EXPECT_EQ(Env.PaneTexts(), std::vector<std::string>{"Information\t again"});
}

TEST_F(MainWindowTest, TheStatusBarShowsOnlyThisWindowsHints)
{
    TfrmMain& W = Env.Open();
    W.show();
    QAction* Disconnect = Find<QAction>("acDisconnect");
    EXPECT_EQ(StripHintTag(W.HintTag(), Disconnect->statusTip()), "Disconnect from server");
    QStatusTipEvent Own(Disconnect->statusTip());
    QApplication::sendEvent(&W, &Own);
    QLabel* Panel = Find<QLabel>("StatusPanel0");
    EXPECT_EQ(Panel->text(), "Disconnect from server");
    QStatusTipEvent Foreign(QString::fromStdString(AppendHintTag("Another window", W.HintTag() + 1)));
    QApplication::sendEvent(&W, &Foreign);
    EXPECT_EQ(Panel->text(), "");
}

TEST_F(MainWindowTest, FailedSavesAreReportedOnceAndTheWindowStillCloses)
{
    // Folders where the queue and bookmark files should go: they cannot be written.
    ASSERT_TRUE(QDir().mkdir("Kestrix.QFL"));
    ASSERT_TRUE(QDir().mkdir("Kestrix.BMF"));
    MainWindowEnv::StoreOptions(
        [](TOptions& O) { O.LogFolder = QDir::currentPath().toStdString() + "/Logs"; });
    Env.Prompt->AnswerMessageBox(IDOK);
    TfrmMain& W = Env.Open();
    W.show();
    const std::string LogFile = W.SessionLog.FileName();
    Find<QAction>("mnToolBar")->trigger();
    Env.CloseAndDestroy();
    ASSERT_EQ(Env.Prompt->Calls().size(), 1u);
    const std::string Text = Env.Prompt->Calls()[0].Text;
    EXPECT_NE(Text.find("Kestrix.QFL"), std::string::npos) << Text;
    EXPECT_NE(Text.find("Kestrix.BMF"), std::string::npos) << Text;
    // Everything after the failures was still saved.
    EXPECT_FALSE(StoredSettings().ShowTool);
    const std::string Log = kxtest::ReadFileBytes(LogFile);
    EXPECT_NE(Log.find("Session ended.\r\n"), std::string::npos) << Log;
    QDir().rmdir("Kestrix.QFL");
    QDir().rmdir("Kestrix.BMF");
}

// The program block's road (also when a stop signal closes the window): the
// window is deleted once it has closed, and everything is saved then.
TEST_F(MainWindowTest, ClosingThroughTheProgramsRoadSavesEverything)
{
    MainWindowEnv::StoreOptions(
        [](TOptions& O) { O.LogFolder = QDir::currentPath().toStdString() + "/Logs"; });
    TfrmMain* W = &Env.Open();
    Env.Window.release(); // deleted by Qt once it has closed
    W->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<TfrmMain> Alive(W);
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(W));
    const std::string LogFile = W->SessionLog.FileName();
    W->findChild<QAction*>("mnStatusBar")->trigger();
    QMetaObject::invokeMethod(W, &QWidget::close, Qt::QueuedConnection);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Alive.isNull(); }, 10000));
    const std::string Log = kxtest::ReadFileBytes(LogFile);
    EXPECT_NE(Log.find("Session begin"), std::string::npos);
    EXPECT_NE(Log.find("Session ended."), std::string::npos);
    EXPECT_FALSE(StoredSettings().ShowStatus);
    EXPECT_TRUE(QFileInfo::exists("Kestrix.QFL"));
}

// What the user queues or bookmarks is on disk a moment later while the
// window runs on, so a crash loses no more than that moment; an item that
// leaves the queue is gone from the file as well.
TEST_F(MainWindowTest, TheQueueAndTheBookmarksAreSavedSoonAfterAChange)
{
    qputenv("KESTRIX_TEST_SAVE_DELAY_MS", "50");
    TfrmMain& W = Env.Open();
    const auto Stored = [] {
        TThreadManager Loaded;
        TBookmarkList Marks;
        const bool Read = FileExists("Kestrix.QFL") && Loaded.LoadQueue("Kestrix.QFL") == QueueLoaded;
        LoadBookmarks("Kestrix.BMF", Marks);
        return std::make_pair(Read ? Loaded.Queue().Count() : -1, static_cast<int>(Marks.size()));
    };
    TFtpInfo Info;
    Info.Host = "ftp.example.com";
    Info.Port = "21";
    Info.User = "anonymous";
    Info.RemoteFile = "/pub/a.txt";
    Info.LocalFile = QDir::current().absoluteFilePath("a.txt").toStdString();
    W.QueueManager->QueueDownload({}, Info);
    Info.RemoteFile = "/pub/b.txt";
    W.QueueManager->QueueDownload({}, Info);
    Env.Runner->Answer("frmBookmark", [](QDialog& D) { D.findChild<QPushButton*>("bOk")->click(); });
    Find<QAction>("mnBookmarkDirectory")->trigger();
    EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return Stored() == std::make_pair(2, 1); }, 10000));

    W.QueueManager->Remove(0);
    EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return Stored() == std::make_pair(1, 1); }, 10000));
    qunsetenv("KESTRIX_TEST_SAVE_DELAY_MS");
}

// The path of a store in the data folder, as the messages name it.
std::string StorePath(const char* Name)
{
    return QDir::current().absoluteFilePath(Name).toStdString();
}

// The texts of the message boxes shown so far.
std::vector<std::string> MessageTexts(const TScriptedPrompt& Prompt)
{
    std::vector<std::string> Texts;
    for (const TPromptCall& Call : Prompt.Calls())
        Texts.push_back(Call.Text);
    return Texts;
}

// A bookmark file that cannot be read is told at start, like the other
// stores, by its path and where it is kept, and kept as ".bad" before the
// list is saved over it.
TEST_F(MainWindowTest, ADamagedBookmarkFileIsToldAtStartAndKept)
{
    const std::string Damaged(64, '\0');
    ASSERT_TRUE(kxtest::WriteFileBytes("Kestrix.BMF", Damaged));
    Env.Prompt->AnswerMessageBox(IDOK);
    Env.Open();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return !Env.Prompt->Calls().empty(); }, 10000));
    const std::string Path = StorePath("Kestrix.BMF");
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, "Error opening bookmark file!\n" + Path +
                                               "\nA copy of it is kept as " + Path +
                                               ".bad before anything is saved over it.");
    Env.CloseAndDestroy();
    EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.BMF.bad"), Damaged);
    TBookmarkList Marks;
    EXPECT_TRUE(LoadBookmarks("Kestrix.BMF", Marks));
    QFile::remove("Kestrix.BMF.bad");
}

// A queue or bookmark file written by a newer version is told at start and
// read, but neither the saves of the run nor those at the end write it.
TEST_F(MainWindowTest, StoresOfANewerVersionAreToldAndNeverSavedOver)
{
    qputenv("KESTRIX_TEST_SAVE_DELAY_MS", "50");
    const std::string Queue = kxtest::WithLittleEndian(golden::Bytes("queue_v264.bin"), 3, 265, 2);
    const std::string Marks = golden::Bytes("bookmark_version2.bin");
    ASSERT_TRUE(kxtest::WriteFileBytes("Kestrix.QFL", Queue));
    ASSERT_TRUE(kxtest::WriteFileBytes("Kestrix.BMF", Marks));
    Env.Prompt->AnswerMessageBox(IDOK);
    Env.Prompt->AnswerMessageBox(IDOK);
    TfrmMain& W = Env.Open();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->Calls().size() == 2; }, 10000));
    const auto Newer = [](const char* Name) {
        return "The file " + StorePath(Name) +
               " was written by a newer version of Kestrix and is left as it is.\nChanges made now are not "
               "saved into it.";
    };
    // The queue file is read beside the window, once it is up: it is told last.
    EXPECT_EQ(MessageTexts(*Env.Prompt),
              (std::vector<std::string>{Newer("Kestrix.BMF"), Newer("Kestrix.QFL")}));
    EXPECT_EQ(W.QueueManager->Queue().Count(), 3);
    EXPECT_EQ(W.Bookmarks.size(), 4u);

    W.QueueManager->Remove(0);
    Env.Runner->Answer("frmBookmark", [](QDialog& D) { D.findChild<QPushButton*>("bOk")->click(); });
    Find<QAction>("mnBookmarkDirectory")->trigger();
    EXPECT_EQ(W.Bookmarks.size(), 5u);
    QTest::qWait(500);
    Env.CloseAndDestroy();
    EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.QFL"), Queue);
    EXPECT_EQ(kxtest::ReadFileBytes("Kestrix.BMF"), Marks);
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u);
    qunsetenv("KESTRIX_TEST_SAVE_DELAY_MS");
}

// A folder where the queue or the bookmark file belongs is told at start by
// its path; the run goes on, and the save at the end tells what it could not
// write.
TEST_F(MainWindowTest, AFolderWhereAStoreBelongsIsToldAtStartAndAtTheEnd)
{
    for (const char* Name : {"Kestrix.QFL", "Kestrix.BMF"})
        ASSERT_TRUE(QDir().mkdir(Name));
    for (int i = 0; i < 3; ++i)
        Env.Prompt->AnswerMessageBox(IDOK);
    TfrmMain& W = Env.Open();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Prompt->Calls().size() == 2; }, 10000));
    EXPECT_EQ(W.QueueManager->Queue().Count(), 0);
    Env.CloseAndDestroy();
    const auto Folder = [](const char* Name) {
        return "A folder stands where the file " + StorePath(Name) +
               " belongs, so nothing can be saved there.\nRemove or rename the folder to keep the changes "
               "made "
               "now.";
    };
    EXPECT_EQ(MessageTexts(*Env.Prompt),
              (std::vector<std::string>{Folder("Kestrix.QFL"), Folder("Kestrix.BMF"),
                                        "Cannot replace file " + StorePath("Kestrix.BMF") +
                                            ": Is a directory\nCannot replace file " +
                                            StorePath("Kestrix.QFL") + ": Is a directory"}));
    for (const char* Name : {"Kestrix.QFL", "Kestrix.BMF"})
        EXPECT_TRUE(QDir().rmdir(Name));
}

TEST_F(MainWindowTest, ExitClosesTheWindow)
{
    TfrmMain& W = Env.Open();
    W.show();
    Find<QAction>("Exit1")->trigger();
    EXPECT_FALSE(W.isVisible());
}

TEST_F(MainWindowTest, LooksRightOffscreen)
{
    TfrmMain& W = Env.Open();
    W.setGeometry(QRect(0, 0, 1000, 700));
    W.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&W));
    W.LogMessage(lkInfo, "Connecting to ftp.example.com");
    W.LogMessage(lkCommand, "USER anonymous");
    W.LogMessage(lkResponse, "331 Please specify the password.");
    W.LogMessage(lkResponse, "530 Login incorrect.", true);
    W.LogMessage(lkError, "Could not login to ftp.example.com");
    QApplication::processEvents();
    EXPECT_EQ(W.grab().size(), QSize(1000, 700) * W.devicePixelRatioF());
    Env.Grab("mainwindow");
    // Every tool button of the main bar shows an icon.
    for (QAction* A : Find<QToolBar>("MainToolBar")->actions())
        EXPECT_FALSE(A->icon().isNull()) << A->objectName().toStdString();
    // The log pane and the two sides share the window, none squeezed away.
    EXPECT_EQ(Find<QWidget>("pLeft")->width(), 299); // VS of the defaults
    EXPECT_GT(Find<QWidget>("pRight")->width(), 300);
    EXPECT_GE(Find<QWidget>("pTop")->height(), 80);
    EXPECT_GT(Find<QWidget>("LocalTree")->height(), 50);
}

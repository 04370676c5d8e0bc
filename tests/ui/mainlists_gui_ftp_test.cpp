// The main window's file lists against pyftpdlib and vsftpd on loopback,
// through the real window: navigating by double click, the remote folder
// history without duplicates, cached folders shown without a CWD (with the
// cache line in the log) and asked for with the cache off, the remote tree,
// sorting by the kind of the column clicked; select by mask, invert, and find
// and find next across a folder change in the remote list; the transfers that
// double clicks and drops start, the pane marked out of date and its
// refresh, and both lists in every style.
#include "ListGuiHelpers.h"
#include "ListTestHelpers.h"
#include "mainwindow_harness.h"

#include "engine/KU_RemoteTree.h"
#include "rtl/SysUtils.h"
#include "ui/rules/KU_SelectionText.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

using kxtest::MainWindowEnv;
using namespace kxlist;

namespace {

struct TRoadSeen
{
    TfrmMain::TListRoad Road;
    TWorkList Items;
    int Mode;

    bool operator==(const TRoadSeen&) const = default;
};

void PrintTo(const TRoadSeen& R, std::ostream* Out)
{
    *Out << (R.Road == TfrmMain::lrDownload ? "download " : "upload ") << R.Mode << " "
         << ::testing::PrintToString(R.Items);
}

class MainListsFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!server().hasLocalDir())
            GTEST_SKIP() << "needs the server's folder on disk";
        ServerDir = QString::fromStdString(server().localDir());
        for (const char* Folder : {"one/deeper", "two"})
            ASSERT_TRUE(QDir(ServerDir).mkpath(Folder));
        ASSERT_TRUE(MakeFile(ServerDir + "/f1.txt", 10, EncodeDateTime(2020, 3, 4, 5, 6, 0, 0)));
        ASSERT_TRUE(MakeFile(ServerDir + "/old.bin", 300, EncodeDateTime(2001, 1, 1, 12, 0, 0, 0)));
        ASSERT_TRUE(MakeFile(ServerDir + "/one/inside.txt", 1));
        ASSERT_TRUE(LocalDir.isValid());
        ASSERT_TRUE(MakeFile(LocalDir.path() + "/up.txt", 7));
        Root = QString::fromStdString(IncludeTrailingChar(server().remoteDir(), '/'));
    }

    // Opens the window and connects it to the server.
    TfrmMain& Connect(const std::function<void(TOptions&)>& Change = nullptr)
    {
        MainWindowEnv::StoreOptions([&](TOptions& O) {
            O.DefaultFolder = LocalDir.path().toStdString();
            O.ConnTimeout = 20;
            O.DirCacheEnabled = 1;
            O.DirCacheHours = 1;
            if (Change)
                Change(O);
        });
        TfrmMain& Win = Env.Open();
        Win.resize(1100, 760);
        Win.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Win));
        TFtpSiteInfo Site;
        Site.Detail.Host = server().host();
        Site.Detail.Port = server().port();
        Site.Detail.User = server().user();
        Site.Detail.Password = server().password();
        Site.Detail.RemoteDir = server().remoteDir();
        Site.Detail.Passive = true;
        Win.ConnectQuick(Site, true, 0);
        EXPECT_TRUE(Shows(Root)) << ::testing::PrintToString(Env.PaneTexts());
        Win.OnListRoad = [this](TfrmMain::TListRoad Road, const TWorkList& Items, int Mode) {
            Roads.push_back({Road, Items, Mode});
        };
        return Win;
    }

    TfrmMain& W() const { return *Env.Window; }
    TVirtualFileListView& Remote() const { return *W().findChild<TVirtualFileListView*>("RemoteList"); }
    TFileListView& Local() const { return *W().findChild<TFileListView*>("LocalList"); }
    QComboBox* Box() const { return W().findChild<QComboBox*>("RemotePathBox"); }
    QLabel* Label(const char* Name) const { return W().findChild<QLabel*>(Name); }
    QAction* Item(const char* Name) const { return W().findChild<QAction*>(Name); }

    // The remote list shows Folder, read and reported done.
    bool Shows(const QString& Folder)
    {
        return WaitFor([&] {
            return W().findChild<QLabel*>("pRemoteStatus")->text() == Folder &&
                   Remote().RowsFolder() == Folder && Box()->currentText() == Folder;
        });
    }

    QStringList History() const
    {
        QStringList Items;
        for (int I = 0; I < Box()->count(); ++I)
            Items << Box()->itemText(I);
        return Items;
    }

    int RowNamed(const TCustomFileListView& List, const QString& Name) const
    {
        for (int I = 0; I < List.RowCount(); ++I)
            if (List.Row(I).Name == Name)
                return I;
        return -1;
    }

    int CountExact(const std::string& Line) const
    {
        const auto Texts = Env.PaneTexts();
        return int(std::count(Texts.begin(), Texts.end(), Line));
    }

    int Count(const std::string& Prefix) const
    {
        const auto Texts = Env.PaneTexts();
        return int(std::count_if(Texts.begin(), Texts.end(),
                                 [&](const std::string& T) { return T.rfind(Prefix, 0) == 0; }));
    }

    // A user's pick in the folder history.
    void Pick(int Index)
    {
        Box()->setCurrentIndex(Index);
        emit Box()->activated(Index);
    }

    QString ServerDir;
    QString Root;
    QTemporaryDir LocalDir;
    std::vector<TRoadSeen> Roads;
};

} // namespace

TEST_P(MainListsFtpTest, NavigatingByDoubleClickTheHistoryAndTheListingCache)
{
    TfrmMain& Win = Connect();
    EXPECT_EQ(History(), QStringList({Root}));
    EXPECT_EQ(Remote().SelectedRows(), std::vector<int>({0}));

    DoubleClickRow(Remote(), RowNamed(Remote(), "one"));
    ASSERT_TRUE(Shows(Root + "one/"));
    DoubleClickRow(Remote(), RowNamed(Remote(), "deeper"));
    ASSERT_TRUE(Shows(Root + "one/deeper/"));
    EXPECT_EQ(History(), QStringList({Root + "one/deeper/", Root + "one/", Root}));
    EXPECT_EQ(Count(">\t CWD"), 3);

    // Up again by "..": "one" is cached, so no CWD; it moves to the top of
    // the history, which holds each folder once.
    DoubleClickRow(Remote(), 0);
    ASSERT_TRUE(Shows(Root + "one/"));
    EXPECT_EQ(Count(">\t CWD"), 3);
    EXPECT_EQ(CountExact("~\t Using cached directory listing for " + Root.toStdString() + "one/"), 1);
    EXPECT_EQ(History(), QStringList({Root + "one/", Root + "one/deeper/", Root}));
    EXPECT_EQ(Win.Session->RemoteDir(), (Root + "one/").toStdString());

    // The third history entry, cached: shown at once, logged, no CWD.
    Pick(2);
    ASSERT_TRUE(Shows(Root));
    EXPECT_EQ(Count(">\t CWD"), 3);
    EXPECT_EQ(CountExact("~\t Using cached directory listing for " + Root.toStdString()), 1);
    EXPECT_EQ(History(), QStringList({Root, Root + "one/", Root + "one/deeper/"}));
    EXPECT_EQ(Win.Session->RemoteDir(), Root.toStdString());
    EXPECT_GE(RowNamed(Remote(), "f1.txt"), 0);
    // The first entry is the folder shown: picking it does nothing.
    Pick(0);
    EXPECT_EQ(Count("~\t Using cached"), 2);
    // Typing into the box is not possible: "/" would jump to the next entry.
    Box()->setFocus();
    QTest::keyClicks(Box(), "/o");
    EXPECT_EQ(Box()->currentIndex(), 0);
    EXPECT_EQ(Count("~\t Using cached"), 2);

    // The folder tree: a listed folder chosen there comes from the cache too.
    TRemoteTree& Tree = *Win.RemoteTreeModel;
    TRemoteTreeNode* Deeper = Tree.FindNode((Root + "one/deeper").toStdString());
    ASSERT_NE(Deeper, nullptr);
    W().findChild<QTreeView*>("RemoteTree")->setCurrentIndex(Tree.IndexOf(Deeper));
    ASSERT_TRUE(Shows(Root + "one/deeper/"));
    EXPECT_EQ(Count(">\t CWD"), 3);
    EXPECT_EQ(CountExact("~\t Using cached directory listing for " + Root.toStdString() + "one/deeper/"), 1);

    // With the cache off the session changes to the folder picked.
    Options.DirCacheEnabled = 0;
    Win.ApplyOptions();
    Pick(2);
    ASSERT_TRUE(Shows(Root + "one/"));
    EXPECT_EQ(Count(">\t CWD"), 4);
    EXPECT_EQ(Count("~\t Using cached"), 3);
    EXPECT_EQ(History(), QStringList({Root + "one/", Root + "one/deeper/", Root}));
    DoubleClickRow(Remote(), 0);
    ASSERT_TRUE(Shows(Root));
    EXPECT_EQ(Count(">\t CWD"), 5);

    // A disconnection empties the history.
    Win.ActionList1->UpdateActions();
    Item("acDisconnect")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Box()->count() == 0; }));
    EXPECT_EQ(Remote().RowCount(), 0);
}

TEST_P(MainListsFtpTest, RemoteRowsSortByTheKindOfTheColumnClicked)
{
    Connect();
    auto* Header = Remote().findChild<QTreeView*>()->header();
    const auto Click = [&](int Section) {
        QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                          QPoint(Header->sectionViewportPosition(Section) + 10, Header->height() / 2));
    };
    const auto Files = [&] {
        QStringList Names;
        for (const TScanItem& Row : Remote().Rows())
            if (!Row.IsDir)
                Names << Row.Name;
        return Names;
    };
    EXPECT_EQ(Files(), QStringList({"f1.txt", "old.bin"}));
    Item("mnRemoteSize")->trigger(); // the date column now stands second
    EXPECT_EQ(Remote().ShownColumnMask(), 13);
    Click(1);
    ASSERT_TRUE(WaitFor([&] { return Remote().SortColumn() == ckDate && Files().value(0) == "old.bin"; }));
    Click(1);
    ASSERT_TRUE(WaitFor([&] { return Remote().SortDescending() && Files().value(0) == "f1.txt"; }));
    EXPECT_EQ(Remote().Row(0).Name, "..") << "\"..\" first in both orders";
    Click(2);
    ASSERT_TRUE(WaitFor([&] { return Remote().SortColumn() == ckFlags; }));
    EXPECT_TRUE(Remote().SortDescending());
    Item("mnRemoteSize")->trigger();
    Click(1);
    ASSERT_TRUE(WaitFor([&] { return Remote().SortColumn() == ckSize && Files().value(0) == "old.bin"; }))
        << "descending by size: the larger first";
}

// Both lists write dates in one form, the user's locale's short date and
// time; a remote date that the listing gives only to the day (an older file)
// shows the date alone. The servers list dates in UTC, to the minute.
TEST_P(MainListsFtpTest, BothListsWriteDatesInTheLocalesShortForm)
{
    const QDate TwoDaysAgo = QDate::currentDate().addDays(-2);
    ASSERT_TRUE(
        MakeFile(ServerDir + "/recent.txt", 3, QDateTimeToDateTime(QDateTime(TwoDaysAgo, QTime(9, 41)))));
    ASSERT_TRUE(MakeFile(LocalDir.path() + "/here.txt", 3, EncodeDateTime(2021, 12, 28, 22, 58, 0, 0)));
    Connect([](TOptions& O) { O.LocalVisibleColumn = 7; });
    ASSERT_TRUE(WaitFor([&] { return RowNamed(Local(), "here.txt") >= 0; }));
    // The date column, as the details view shows it.
    const auto Shown = [this](const TCustomFileListView& List, const QString& Name) {
        const std::vector<TColumnEntry>& Columns = List.ColumnTable();
        const auto Date = std::find_if(Columns.begin(), Columns.end(),
                                       [](const TColumnEntry& C) { return C.Kind == ckDate; });
        EXPECT_NE(Date, Columns.end());
        return List.Model().index(RowNamed(List, Name), int(Date - Columns.begin())).data().toString();
    };
    const auto Listed = [this](const QString& Name) {
        const QDateTime Utc = QFileInfo(ServerDir + "/" + Name).lastModified().toUTC();
        return QDateTime(Utc.date(), QTime(Utc.time().hour(), Utc.time().minute()));
    };
    EXPECT_EQ(Shown(Local(), "here.txt"), LocaleDateText(QDateTime(QDate(2021, 12, 28), QTime(22, 58))));
    EXPECT_EQ(Shown(Remote(), "recent.txt"), LocaleDateText(Listed("recent.txt")));
    EXPECT_EQ(Shown(Remote(), "old.bin"), LocaleDateText(Listed("old.bin").date()));
}

TEST_P(MainListsFtpTest, MaskAndInvertWorkOnTheRemoteListWhenTheFocusIsThere)
{
    Connect();
    // The focus on the remote side picks the remote list.
    Remote().setFocus();
    Env.Prompt->AnswerInput(true, "*.TXT");
    Item("mnMaskSelect")->trigger();
    const auto Names = [](const TCustomFileListView& List) {
        QStringList Selected;
        for (const int Row : List.SelectedRows())
            Selected << List.Row(Row).Name;
        return Selected;
    };
    EXPECT_EQ(Names(Remote()), QStringList({"f1.txt"}));
    Item("mnInvertSelect")->trigger();
    QStringList Others;
    for (const TScanItem& Row : Remote().Rows())
        if (Row.Name != ".." && Row.Name != "f1.txt")
            Others << Row.Name;
    EXPECT_TRUE(Others.contains("old.bin") && Others.contains("one"));
    EXPECT_EQ(Names(Remote()), Others) << "\"..\" stays out";
    EXPECT_TRUE(Remote().CurrentView()->hasFocus());
    // Find from the folder box: the remote list; past the last hit, the message.
    Box()->setFocus();
    Env.Prompt->AnswerInput(true, "E");
    Item("mnFind")->trigger();
    EXPECT_EQ(Names(Remote()), QStringList({"one"}));
    Env.Prompt->AnswerMessageBox(IDOK);
    Item("mnFindNext")->trigger();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Search not found!");
    // In another folder Find Next starts from the top again.
    DoubleClickRow(Remote(), RowNamed(Remote(), "one"));
    ASSERT_TRUE(Shows(Root + "one/"));
    Item("mnFindNext")->trigger();
    EXPECT_EQ(Names(Remote()), QStringList({"deeper"}));
    Item("mnFindNext")->trigger();
    EXPECT_EQ(Names(Remote()), QStringList({"deeper", "inside.txt"}));
    // The focus on the local side: the local list.
    Local().setFocus();
    Item("mnInvertSelect")->trigger();
    EXPECT_EQ(Names(Local()), QStringList({"..", "up.txt"}))
        << "\"..\", selected at the start, keeps its state";
    EXPECT_EQ(Names(Remote()), QStringList({"deeper", "inside.txt"}));

    // Delete in the remote list is the remote delete command.
    int Deleted = 0;
    W().ActionList1->SetExecute(W().acRemoteDelete, [&] { ++Deleted; });
    QTest::keyClick(Remote().CurrentView(), Qt::Key_Delete);
    EXPECT_EQ(Deleted, 1);
}

TEST_P(MainListsFtpTest, DoubleClicksAndDropsStartTheirTransfers)
{
    TfrmMain& Win = Connect([](TOptions& O) {
        O.RemoteDblClickAction = 1;
        O.LocalDblClickAction = 1;
    });
    const int F1 = RowNamed(Remote(), "f1.txt");
    const TWorkItem F1Line = WorkItemOf(Root, Remote().Row(F1), true);
    EXPECT_EQ(F1Line.Path, (Root + "f1.txt").toStdString());
    EXPECT_EQ(F1Line.Size, 10);
    DoubleClickRow(Remote(), F1);
    ASSERT_TRUE(WaitFor([&] { return Local().RowCount() == 2; }));
    const int Up = RowNamed(Local(), "up.txt");
    const TWorkItem UpLine = WorkItemOf(LocalDir.path(), Local().Row(Up), false);
    DoubleClickRow(Local(), Up);
    const std::vector<TRoadSeen> Clicks = {{TfrmMain::lrDownload, {F1Line}, 2},
                                           {TfrmMain::lrUpload, {UpLine}, 1}};
    EXPECT_EQ(Roads, Clicks);
    // The roads ran: both files went across.
    EXPECT_TRUE(WaitFor([&] {
        return Win.QueueManager->Running() == 0 && QFileInfo(LocalDir.path() + "/f1.txt").size() == 10;
    })) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_TRUE(WaitFor([&] { return QFileInfo(ServerDir + "/up.txt").size() == 7; }));

    // Remote rows dropped on the local list are downloaded; local files and
    // local rows dropped on the remote list are uploaded.
    Roads.clear();
    const TWorkItem OneFolder{(Root + "one/").toStdString(), 0, -1.0};
    QMimeData Rows;
    SetOwnRows(Rows, {F1Line, OneFolder}, "remote");
    EXPECT_TRUE(DragOver(Local(), Rows, 0).DropAccepted);
    QMimeData Files;
    Files.setUrls({QUrl::fromLocalFile(LocalDir.path() + "/up.txt")});
    EXPECT_TRUE(DragOver(Remote(), Files, 1).DropAccepted);
    const TWorkItem UpFile{(LocalDir.path() + "/up.txt").toStdString(), 0, -1.0};
    QMimeData LocalRows;
    SetOwnRows(LocalRows, {UpLine}, "local");
    EXPECT_TRUE(DragOver(Remote(), LocalRows, 1).DropAccepted);
    EXPECT_FALSE(DragOver(Local(), LocalRows, 0).DropAccepted) << "the local list takes remote rows only";
    const std::vector<TRoadSeen> Drops = {{TfrmMain::lrDownload, {F1Line, OneFolder}, 2},
                                          {TfrmMain::lrUpload, {UpFile}, 1},
                                          {TfrmMain::lrUpload, {UpLine}, 1}};
    EXPECT_EQ(Roads, Drops);

    // View/Edit: the edit command with the row alone selected.
    Options.RemoteDblClickAction = 2;
    QStringList Edited;
    Win.ActionList1->SetExecute(Win.acRemoteEdit, [&] {
        for (const int Row : Remote().SelectedRows())
            Edited << Remote().Row(Row).Name;
    });
    DoubleClickRow(Remote(), RowNamed(Remote(), "old.bin"));
    EXPECT_EQ(Edited, QStringList({"old.bin"}));
    EXPECT_EQ(Roads.size(), 3u);
}

TEST_P(MainListsFtpTest, TheRemotePaneMarkedOutOfDateUntilARefresh)
{
    TfrmMain& Win = Connect();
    QLabel* Header = Label("pRemoteHeader");
    const QString Caption = Header->text();
    EXPECT_EQ(Caption.toStdString(), " (" + server().host() + ")");
    Win.MarkRemoteStale();
    Win.MarkRemoteStale();
    EXPECT_EQ(Header->text(), "Refresh needed!");
    EXPECT_EQ(Header->toolTip(), Caption) << "the caption remembered the first time";
    EXPECT_TRUE(Header->autoFillBackground());
    EXPECT_EQ(Header->palette().color(QPalette::Window), Header->palette().color(QPalette::Highlight));
    EXPECT_EQ(Header->palette().color(QPalette::WindowText),
              Header->palette().color(QPalette::HighlightedText));
    Env.Grab(QString("lists-refresh-needed-") + kxtest::ServerKindName(GetParam()));

    // Something new on the server: the refresh lists the folder again.
    ASSERT_TRUE(MakeFile(ServerDir + "/new.txt", 3));
    const int Lists = Count(">\t LIST");
    Win.RefreshRemote();
    ASSERT_TRUE(WaitFor([&] { return RowNamed(Remote(), "new.txt") >= 0; }));
    EXPECT_EQ(Count(">\t LIST"), Lists + 1);
    EXPECT_EQ(Header->text(), Caption);
    EXPECT_TRUE(Header->toolTip().isEmpty());
    EXPECT_FALSE(Header->autoFillBackground());
    EXPECT_EQ(Header->palette().color(QPalette::WindowText),
              Header->parentWidget()->palette().color(QPalette::WindowText));

    // A disconnection takes the mark away; the next login shows its own caption.
    Win.MarkRemoteStale();
    Win.ActionList1->UpdateActions();
    Item("acDisconnect")->trigger();
    ASSERT_TRUE(WaitFor([&] { return Header->text() == "Remote"; }));
    EXPECT_FALSE(Header->autoFillBackground());
    Win.MarkRemoteStale();
    EXPECT_EQ(Header->text(), "Remote") << "only while logged in";
    Win.RefreshRemote();
    EXPECT_EQ(Header->text(), "Remote");
}

TEST_P(MainListsFtpTest, BothListsInEveryStyleAndSize)
{
    TfrmMain& Win = Connect();
    const char* Styles[] = {"Details", "List", "LargeIcons", "SmallIcons"};
    for (const char* Style : Styles) {
        Item(qPrintable(QString("mnLocal%1").arg(Style)))->trigger();
        Item(qPrintable(QString("mnRemote%1").arg(Style)))->trigger();
        QApplication::processEvents();
        EXPECT_EQ(Remote().CurrentView()->model()->rowCount(), Remote().RowCount()) << Style;
        // The rows stay where they were: selection and order survive the switch.
        EXPECT_EQ(Remote().SelectedRows(), std::vector<int>({0})) << Style;
        Env.Grab(QString("lists-style-%1-%2").arg(Style, kxtest::ServerKindName(GetParam())));
    }
    // The three codes of the style in use: the menu tag, the options' code, the style.
    EXPECT_EQ(Item("mnRemoteSmallIcons")->data().toInt(), 5);
    EXPECT_EQ(Options.RemoteLastListStyle, 3);
    EXPECT_EQ(Remote().ViewStyle(), vsSmallIcon);
    for (const QSize Size : {QSize(500, 300), QSize(800, 500), QSize(1600, 1000)}) {
        Win.resize(Size);
        QApplication::processEvents();
        EXPECT_GT(Remote().CurrentView()->viewport()->width(), 0);
        EXPECT_GT(Local().CurrentView()->viewport()->width(), 0);
        Env.Grab(QString("lists-size-%1x%2").arg(Size.width()).arg(Size.height()));
    }
    Env.CloseAndDestroy();
    TSettings Stored = DefaultSettings;
    LoadSettings(Stored);
    EXPECT_EQ(Stored.RemoteViewMode, vsSmallIcon);
    EXPECT_EQ(Stored.LocalViewMode, vsSmallIcon);
}

KX_INSTANTIATE_REAL_SERVERS(MainListsFtpTest);

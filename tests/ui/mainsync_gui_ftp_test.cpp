// The flags dialog, the manual transfer and the synchronisation through the
// real main window against pyftpdlib and vsftpd: SITE CHMOD of the selected
// entries (and nothing sent for a refused value), a file moved by "Transfer
// Now" byte for byte both ways, the site of the transfer (none for another
// server), and a disconnection while the synchronisation dialog is open.
#include "mainwindow_harness.h"

#include "DialogTestHelpers.h"
#include "ListTestHelpers.h"

#include "rtl/SysUtils.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"
#include "ui/dialogs/KU_Synchronize.h"
#include "ui/dialogs/KU_SyncLV.h"
#include "ui/lists/KU_FileListView.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

using kxdialog::Child;
using kxtest::AddStoreRecord;
using kxtest::MainWindowEnv;

namespace {

// Paths and the bytes each file holds.
using TFiles = std::vector<std::pair<std::string, std::string>>;

class MainSyncFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(LocalTemp.isValid());
        LocalRoot = LocalTemp.path();
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.NumRetry = 1;
            O.ConnTimeout = 20;
            O.TransTimeout = 20;
            O.UserEmail = "guest@example.org";
        });
    }

    // Opens the window on LocalRoot and connects it to the server's folder.
    void OpenConnected()
    {
        Site =
            AddStoreRecord("Home", 0, server().host(), server().port(), server().user(), server().password());
        Site->Detail.RemoteDir = server().remoteDir();
        TfrmMain& Win = Env.Open();
        Win.show();
        LocalList()->SetDirectory(LocalRoot);
        Win.ConnectToSite(Site->Site.Id, "");
        ASSERT_TRUE(WaitForPane("~\t Directory listing received."))
            << ::testing::PrintToString(Env.PaneTexts());
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return RemoteList()->GetDirectory() == RemoteDir(); }));
    }

    QString RemoteDir() { return QString::fromStdString(IncludeTrailingChar(server().remoteDir(), '/')); }
    std::string RemotePath(const std::string& Name)
    {
        return IncludeTrailingChar(server().remoteDir(), '/') + Name;
    }

    bool WaitForPane(const std::string& Line, int TimeoutMs = 30000)
    {
        return MainWindowEnv::WaitFor([&] { return PaneHas(Line); }, TimeoutMs);
    }

    bool PaneHas(const std::string& Part) const
    {
        const auto Texts = Env.PaneTexts();
        return std::any_of(Texts.begin(), Texts.end(),
                           [&](const std::string& T) { return T.find(Part) != std::string::npos; });
    }

    int RemoteRowOf(const QString& Name)
    {
        for (int Row = 0; Row < RemoteList()->RowCount(); ++Row)
            if (RemoteList()->Row(Row).Name == Name)
                return Row;
        return -1;
    }

    bool WaitForRemoteRows(const QStringList& Names)
    {
        return MainWindowEnv::WaitFor([&] {
            return std::all_of(Names.begin(), Names.end(),
                               [&](const QString& N) { return RemoteRowOf(N) >= 0; });
        });
    }

    void Trigger(const char* Name)
    {
        Env.Window->ActionList1->UpdateActions();
        QAction* Action = Env.Window->findChild<QAction*>(Name);
        ASSERT_NE(Action, nullptr) << Name;
        ASSERT_TRUE(Action->isEnabled()) << Name;
        Action->trigger();
    }

    // The command lists the remote folder again first: its dialog opens
    // when the fresh listing is shown.
    void SynchronizeAndWaitForTheDialog()
    {
        Trigger("acSynchronize");
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Runner->PendingAnswers() == 0; }))
            << Env.PaneDump();
    }

    // Files to transfer: binary (the patterns are not text), and no
    // keep-alive commands among the session's own.
    static void StoreTransferOptions()
    {
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.ReplaceMode = rmOverwrite;
            O.EnableKeepAlive = 0;
            O.TransferType = ttBinary;
        });
    }

    // Waits until every road and the queue have ended and each file holds
    // its bytes.
    void ExpectArrived(const TFiles& Files)
    {
        TfrmMain& Win = *Env.Window;
        const bool Arrived = MainWindowEnv::WaitFor(
            [&] {
                return Win.UploadIdle() && Win.QueueManager->Running() == 0 &&
                       Win.QueueManager->Queue().Count() == 0 &&
                       std::all_of(Files.begin(), Files.end(), [](const auto& F) {
                           return kxtest::ReadFileBytes(F.first).size() == F.second.size();
                       });
            },
            60000);
        ASSERT_TRUE(Arrived) << Env.PaneDump();
        for (const auto& [Path, Bytes] : Files)
            EXPECT_EQ(kxtest::ReadFileBytes(Path), Bytes) << Path;
    }

    TFileListView* LocalList() { return Env.Window->findChild<TFileListView*>("LocalList"); }
    TVirtualFileListView* RemoteList() { return Env.Window->findChild<TVirtualFileListView*>("RemoteList"); }
    bool OnDisk() { return server().hasLocalDir(); }

    QTemporaryDir LocalTemp;
    QString LocalRoot;
    TFtpSiteInfo* Site = nullptr;
};

mode_t ModeOf(const std::string& Path)
{
    struct stat Info
    {
    };
    return ::stat(Path.c_str(), &Info) == 0 ? Info.st_mode & 07777 : 0;
}

// Writes a file, making its folders; a time given (seconds since 1970)
// becomes its modification time.
void WriteWithFolders(const std::string& Path, const std::string& Bytes, int64_t Unix = -1)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(Path)).path()));
    ASSERT_TRUE(kxtest::WriteFileBytes(Path, Bytes));
    if (Unix >= 0) {
        const timespec Times[2] = {{Unix, 0}, {Unix, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// File flags
// ---------------------------------------------------------------------------

TEST_P(MainSyncFtpTest, FlagsOfTheSelectedEntriesAreSetOnTheServer)
{
    KX_NEED_SERVER_DISK();
    for (const char* Name : {"f1.txt", "f2.txt"}) {
        ASSERT_TRUE(server().putFile(Name, "x"));
        ::chmod(server().localPath(Name).c_str(), 0644);
    }
    OpenConnected();
    ASSERT_TRUE(WaitForRemoteRows({"f1.txt", "f2.txt"}));
    RemoteList()->SetSelected(RemoteRowOf("f1.txt"), true);
    RemoteList()->SetSelected(RemoteRowOf("f2.txt"), true);
    QString Shown;
    Env.Runner->Answer("frmSetAttrib", [&](QDialog& D) {
        Shown = Child(D, "eValue")->text();
        Child(D, "eValue")->setText("640");
        Child<QPushButton>(D, "Button1")->click();
    });
    Trigger("acRemoteSetAttrib");
    EXPECT_EQ(Shown, "644"); // from the first selected row's -rw-r--r--
    ASSERT_TRUE(WaitForPane(">\t SITE CHMOD 640 " + RemotePath("f2.txt")))
        << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_TRUE(PaneHas(">\t SITE CHMOD 640 " + RemotePath("f1.txt")));
    // A server may refuse SITE CHMOD (vsftpd does for anonymous logins); one
    // that answers 200 has set the flags.
    const std::string Sent = ">\t SITE CHMOD 640 " + RemotePath("f2.txt");
    std::string Reply;
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        const auto T = Env.PaneTexts();
        const auto It = std::find_if(std::find(T.begin(), T.end(), Sent), T.end(),
                                     [](const std::string& L) { return L.rfind("<\t ", 0) == 0; });
        Reply = It == T.end() ? "" : *It;
        return !Reply.empty();
    })) << ::testing::PrintToString(Env.PaneTexts());
    const bool Set = Reply.rfind("<\t 200", 0) == 0;
    if (GetParam() == kxtest::FtpServerKind::PyFtpd && !server().isExternal()) {
        EXPECT_TRUE(Set) << Reply;
    }
    EXPECT_EQ(ModeOf(server().localPath("f2.txt")), Set ? 0640u : 0644u) << Reply;
    EXPECT_EQ(ModeOf(server().localPath("f1.txt")), Set ? 0640u : 0644u);
    Env.Grab(QString("flags-") + kxtest::ServerKindName(GetParam()));
}

// A refused value never reaches the server: no SITE CHMOD, nothing after it.
TEST_P(MainSyncFtpTest, RefusedFlagsSendNothing)
{
    KX_NEED_SERVER_DISK();
    ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("keep.txt"), "x"));
    OpenConnected();
    ASSERT_TRUE(WaitForRemoteRows({"keep.txt"}));
    RemoteList()->SetSelected(RemoteRowOf("keep.txt"), true);
    for (const char* Typed : {"abc", "644\r\nDELE keep.txt"}) {
        Env.Prompt->AnswerMessageBox(IDOK);
        Env.Runner->Answer("frmSetAttrib", [&](QDialog& D) {
            Child(D, "eValue")->setText(Typed);
            Child<QPushButton>(D, "Button1")->click();
            Child<QPushButton>(D, "Button2")->click();
        });
        Trigger("acRemoteSetAttrib");
    }
    // Anything sent would be answered within this: a NOOP's reply comes after it.
    Env.Prompt->AnswerInput(true, "NOOP");
    Trigger("acSendCommand");
    ASSERT_TRUE(WaitForPane("<\t 200")) << ::testing::PrintToString(Env.PaneTexts());
    EXPECT_FALSE(PaneHas("SITE CHMOD"));
    EXPECT_FALSE(PaneHas("DELE"));
    EXPECT_TRUE(FileExists(server().localPath("keep.txt")));
}

// ---------------------------------------------------------------------------
// Manual transfer
// ---------------------------------------------------------------------------

TEST_P(MainSyncFtpTest, TransferNowMovesTheFileByteForByteBothWays)
{
    if (!OnDisk()) {
        GTEST_SKIP() << "the server's disk is not reachable";
    }
    const std::string Bytes = kxtest::PatternBytes(300000);
    ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("data.bin"), Bytes));
    OpenConnected();
    TfrmMain& Win = *Env.Window;

    // Download into the local list's folder: the local field names the folder.
    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        EXPECT_TRUE(Child<QRadioButton>(D, "rbServer0")->isChecked());
        // A real password is never shown in clear; the anonymous one may be.
        const bool Anonymous = server().user() == "anonymous";
        EXPECT_EQ(Child(D, "ePassword")->echoMode(), Anonymous ? QLineEdit::Normal : QLineEdit::Password);
        EXPECT_EQ(Child(D, "eLocal")->text(), "");
        Child(D, "eRemote")->setText(QString::fromStdString(RemotePath("data.bin")));
        Child<QPushButton>(D, "Button3")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    const std::string Local = (LocalRoot + "/data.bin").toStdString();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return Win.QueueManager->Queue().Count() == 0 && Win.QueueManager->Running() == 0 &&
               kxtest::ReadFileBytes(Local).size() == Bytes.size();
    }));
    EXPECT_EQ(kxtest::ReadFileBytes(Local), Bytes);

    // Upload into the remote folder: its name is the local file's.
    const std::string Up = kxtest::PatternBytes(123457).substr(7);
    ASSERT_TRUE(kxtest::WriteFileBytes((LocalRoot + "/up.bin").toStdString(), Up));
    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbUpload")->click();
        Child(D, "eLocal")->setText("up.bin");
        Child<QPushButton>(D, "Button3")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return Win.QueueManager->Running() == 0 &&
               kxtest::ReadFileBytes(server().localPath("up.bin")).size() == Up.size();
    }));
    EXPECT_EQ(kxtest::ReadFileBytes(server().localPath("up.bin")), Up);
}

// In the transfer type a user starts with (Auto), a text file goes in the
// Linux form both ways: the server's lines (LF, as a Unix server holds
// them, CR LF on the wire) arrive with LF, and an upload puts CR LF on the
// wire, so the server holds what it makes of that form when a known-good
// client sends it.
TEST_P(MainSyncFtpTest, TransferNowMovesATextFileInTheLinuxForm)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.EnableKeepAlive = 0; });
    ASSERT_TRUE(server().store("notes.txt", "one\ntwo\nlast", false));
    ASSERT_TRUE(kxtest::WriteFileBytes((LocalRoot + "/up.txt").toStdString(), "a\nb\r\n\nc\n"));
    OpenConnected();
    TfrmMain& Win = *Env.Window;
    const auto Idle = [&Win] {
        return Win.QueueManager->Queue().Count() == 0 && Win.QueueManager->Running() == 0;
    };

    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        Child(D, "eRemote")->setText(QString::fromStdString(RemotePath("notes.txt")));
        Child<QPushButton>(D, "Button3")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    const std::string Local = (LocalRoot + "/notes.txt").toStdString();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Idle() && FileExists(Local); })) << Env.PaneDump();
    EXPECT_EQ(kxtest::ReadFileBytes(Local), "one\ntwo\nlast");

    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbUpload")->click();
        Child(D, "eLocal")->setText("up.txt");
        Child<QPushButton>(D, "Button3")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Idle() && PaneHas("Upload complete on"); }))
        << Env.PaneDump();
    std::string Stored, Reference;
    ASSERT_TRUE(server().store("reference.txt", "a\r\nb\r\n\r\nc\r\n", true));
    ASSERT_TRUE(server().fetch("reference.txt", Reference));
    ASSERT_TRUE(server().fetch("up.txt", Stored));
    EXPECT_EQ(Stored, Reference);
}

// Queued with OK: the current server's item belongs to its site, an item
// for another server to none, with that server's login.
TEST_P(MainSyncFtpTest, AnotherServerClearsTheSiteTag)
{
    OpenConnected();
    TfrmMain& Win = *Env.Window;
    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        Child(D, "eRemote")->setText("/one.txt");
        Child<QPushButton>(D, "Button1")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    Env.Runner->Answer("frmManualTransfer", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbServer1")->click();
        Child(D, "eHost")->setText("other.invalid");
        Child(D, "ePort")->setText("2100");
        if (Child<QCheckBox>(D, "ckAnonymous")->isChecked())
            Child<QCheckBox>(D, "ckAnonymous")->click();
        Child(D, "eUsername")->setText("bob");
        Child(D, "ePassword")->setText("pw");
        Child(D, "eRemote")->setText("/two.txt");
        Child<QPushButton>(D, "Button1")->click();
    });
    Win.findChild<QAction*>("mnManualTransfer")->trigger();
    ASSERT_EQ(Win.QueueManager->Queue().Count(), 2);
    const TItemInfo& Own = *Win.QueueManager->Queue()[0];
    EXPECT_EQ(Own.Site.Id, Site->Site.Id);
    EXPECT_EQ(Own.Info.Host, server().host());
    EXPECT_EQ(Own.Info.Port, std::to_string(server().port()));
    EXPECT_EQ(Own.Info.User, server().user());
    EXPECT_EQ(Own.Info.RemoteFile, "/one.txt");
    EXPECT_EQ(Own.Info.LocalFile, (LocalRoot + "/one.txt").toStdString());
    EXPECT_EQ(Own.State, qsNew);
    const TItemInfo& Other = *Win.QueueManager->Queue()[1];
    EXPECT_EQ(Other.Site.Id, 0);
    EXPECT_TRUE(Other.Site.Name.empty());
    EXPECT_EQ(Other.Info.Host, "other.invalid");
    EXPECT_EQ(Other.Info.Port, "2100");
    EXPECT_EQ(Other.Info.User, "bob");
    EXPECT_EQ(Other.Info.Password, "pw");
    EXPECT_EQ(Other.State, qsNew);
    Win.QueueManager->Clear();
}

// ---------------------------------------------------------------------------
// Synchronisation
// ---------------------------------------------------------------------------

// The connection goes while the dialog is open: it freezes, neither
// transferring button works, and closing it starts nothing.
TEST_P(MainSyncFtpTest, DisconnectWhileTheDialogIsOpenLeavesNothingHanging)
{
    if (OnDisk()) {
        ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("remote-only.txt"), "r"));
    }
    ASSERT_TRUE(kxtest::WriteFileBytes((LocalRoot + "/local-only.txt").toStdString(), "l"));
    OpenConnected();
    TfrmMain& Win = *Env.Window;
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return LocalList()->RowCount() >= 2; }));
    int RowsShown = 0;
    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        RowsShown = D.findChild<TSyncListView*>("CompareList")->Model().rowCount();
        Win.findChild<QAction*>("acDisconnect")->trigger();
        ASSERT_TRUE(WaitForPane("~\t Disconnected."));
        EXPECT_FALSE(Child<QPushButton>(D, "bSync")->isEnabled());
        EXPECT_FALSE(Child<QPushButton>(D, "bQueue")->isEnabled());
        EXPECT_FALSE(Child<QRadioButton>(D, "rbBoth")->isEnabled());
        EXPECT_FALSE(Child<QCheckBox>(D, "ckNoCase")->isEnabled());
        // The list keeps what it showed, although the remote list is empty now.
        EXPECT_EQ(D.findChild<TSyncListView*>("CompareList")->Model().rowCount(), RowsShown);
        kxdialog::Grab(D, QString("sync-disconnected-") + kxtest::ServerKindName(GetParam()));
        Child<QPushButton>(D, "bSync")->click();
        EXPECT_TRUE(D.isVisible());
        Child<QPushButton>(D, "bCancel")->click();
    });
    SynchronizeAndWaitForTheDialog();
    EXPECT_GE(RowsShown, 1);
    EXPECT_EQ(Win.QueueManager->Queue().Count(), 0);
    Win.ActionList1->UpdateActions();
    EXPECT_FALSE(Win.findChild<QAction*>("acSynchronize")->isEnabled());
    EXPECT_FALSE(FileExists((LocalRoot + "/remote-only.txt").toStdString()));
}

KX_INSTANTIATE_REAL_SERVERS(MainSyncFtpTest);

// Local and remote trees compared both ways and synchronised through the
// roads: the lines the dialog hands over, then the files on both disks.
TEST_P(MainSyncFtpTest, BothWaysThroughTheRoadsLeavesBothTreesInStep)
{
    if (!OnDisk()) {
        GTEST_SKIP() << "the server's disk is not reachable";
    }
    StoreTransferOptions();
    const std::string L = LocalRoot.toStdString();
    // The same wall-clock time on both sides: the server lists its files'
    // times in UTC, the local list shows local time.
    const TDateTime Past = EncodeDateTime(2019, 1, 15, 0, 0, 0, 0);
    const int64_t PastUtc = 1547510400; // 2019-01-15 00:00 UTC
    const std::string R = server().localDir();
    WriteWithFolders(L + "/same.txt", "local", DateTimeToUnix(Past));
    WriteWithFolders(R + "/same.txt", "REMOT", PastUtc);
    WriteWithFolders(L + "/newer.txt", kxtest::PatternBytes(7001));
    WriteWithFolders(R + "/newer.txt", "old", PastUtc);
    WriteWithFolders(L + "/remote-newer.txt", "stale", DateTimeToUnix(Past));
    WriteWithFolders(R + "/remote-newer.txt", kxtest::PatternBytes(5003));
    WriteWithFolders(L + "/local-only.txt", kxtest::PatternBytes(1234));
    WriteWithFolders(L + "/lsub/x.bin", kxtest::PatternBytes(40000));
    WriteWithFolders(L + "/lsub/deeper/y.bin", kxtest::PatternBytes(333));
    WriteWithFolders(R + "/remote-only.txt", kxtest::PatternBytes(999));
    WriteWithFolders(R + "/rsub/z.bin", kxtest::PatternBytes(65537));
    // Anonymous logins overwrite only what every account may write.
    ASSERT_EQ(::chmod((R + "/newer.txt").c_str(), 0666), 0);
    OpenConnected();
    ASSERT_TRUE(WaitForRemoteRows({"same.txt", "newer.txt", "remote-newer.txt", "remote-only.txt", "rsub"}));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return LocalList()->RowCount() == 6; }));

    QStringList Info;
    TWorkList Upload, Download;
    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbBoth")->click();
        TSyncListModel& Model = D.findChild<TSyncListView*>("CompareList")->Model();
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            Info << Model.index(Row, scLocal).data().toString() + " " +
                        Model.index(Row, scInfo).data().toString();
        kxdialog::Grab(D, QString("sync-trees-") + kxtest::ServerKindName(GetParam()));
        Child<QPushButton>(D, "bSync")->click();
        Upload = static_cast<TfrmSync&>(D).Uploads;
        Download = static_cast<TfrmSync&>(D).Downloads;
    });
    SynchronizeAndWaitForTheDialog();
    const QStringList ExpectedInfo = {"lsub Directory Missing",
                                      "local-only.txt File Missing",
                                      "newer.txt Size Different and Date Newer",
                                      "remote-newer.txt Don't transfer, source older",
                                      "same.txt OK, don't transfer",
                                      "rsub Directory Missing",
                                      "newer.txt Skipped",
                                      "remote-newer.txt Size Different and Date Newer",
                                      "remote-only.txt File Missing",
                                      "same.txt OK, don't transfer"};
    const QStringList ExpectedDownload = {RemoteDir() + "rsub/", RemoteDir() + "remote-newer.txt",
                                          RemoteDir() + "remote-only.txt"};
    EXPECT_EQ(Info, ExpectedInfo);
    const auto Paths = [](const TWorkList& Items) {
        QStringList Result;
        for (const TWorkItem& Item : Items)
            Result << QString::fromStdString(Item.Path);
        return Result;
    };
    EXPECT_EQ(Paths(Upload),
              (QStringList{LocalRoot + "/lsub", LocalRoot + "/local-only.txt", LocalRoot + "/newer.txt"}));
    EXPECT_EQ(Paths(Download), ExpectedDownload);

    const TFiles Expected = {
        {R + "/newer.txt", kxtest::PatternBytes(7001)},
        {R + "/local-only.txt", kxtest::PatternBytes(1234)},
        {R + "/lsub/x.bin", kxtest::PatternBytes(40000)},
        {R + "/lsub/deeper/y.bin", kxtest::PatternBytes(333)},
        {L + "/remote-only.txt", kxtest::PatternBytes(999)},
        {L + "/rsub/z.bin", kxtest::PatternBytes(65537)},
        {L + "/remote-newer.txt", kxtest::PatternBytes(5003)},
    };
    ExpectArrived(Expected);
    // What was equal, or older at the source, stayed as it was.
    EXPECT_EQ(kxtest::ReadFileBytes(R + "/same.txt"), "REMOT");
    EXPECT_EQ(kxtest::ReadFileBytes(L + "/same.txt"), "local");
    EXPECT_EQ(kxtest::ReadFileBytes(L + "/newer.txt"), kxtest::PatternBytes(7001));
}

// A text file synchronised twice settles: the first run brings it down in
// the Linux form with the server's date, and the second finds nothing to
// transfer either way, whether the server's file holds LF or CR LF. The
// copy of the latter is what the server sends with each CR LF turned into
// LF: shorter than the server's file where the server sends it as it is,
// as long where it sends each of its LF as CR LF (CR CR LF). The transfer
// type is the default.
TEST_P(MainSyncFtpTest, ATextFileSynchronisedTwiceSettles)
{
    MainWindowEnv::StoreOptions([](TOptions& O) { O.EnableKeepAlive = 0; });
    ASSERT_TRUE(server().store("crlf.txt", "hi\r\nthere\r\n", false));
    ASSERT_TRUE(server().store("lf.txt", "hi\nthere\n", false));
    std::string CrlfWire;
    ASSERT_TRUE(server().fetch("crlf.txt", CrlfWire, true));
    OpenConnected();
    const QStringList Names = {"crlf.txt", "lf.txt"};
    ASSERT_TRUE(WaitForRemoteRows(Names));
    QStringList Info;
    TWorkList Upload, Download;
    const auto Synchronize = [&] {
        Info.clear();
        Env.Runner->Answer("frmSync", [&](QDialog& D) {
            Child<QRadioButton>(D, "rbBoth")->click();
            TSyncListModel& Model = D.findChild<TSyncListView*>("CompareList")->Model();
            for (int Row = 0; Row < Model.rowCount(); ++Row)
                Info << Model.index(Row, scLocal).data().toString() + " " +
                            Model.index(Row, scInfo).data().toString();
            Child<QPushButton>(D, "bSync")->click();
            Upload = static_cast<TfrmSync&>(D).Uploads;
            Download = static_cast<TfrmSync&>(D).Downloads;
        });
        SynchronizeAndWaitForTheDialog();
    };

    Synchronize();
    EXPECT_EQ(Download.size(), 2u) << Info.join(", ").toStdString();
    const std::string L = LocalRoot.toStdString();
    ExpectArrived({{L + "/crlf.txt", kxtest::LinuxForm(CrlfWire)}, {L + "/lf.txt", "hi\nthere\n"}});
    // The window lists the local folder again once the downloads are done:
    // each copy shows the date of the server's file.
    const auto DateOf = [](const TCustomFileListView& List, const QString& Name) {
        for (int Row = 0; Row < List.RowCount(); ++Row)
            if (List.Row(Row).Name == Name)
                return List.Row(Row).FileDate;
        return uint32_t(0);
    };
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return std::all_of(Names.begin(), Names.end(), [&](const QString& Name) {
            return DateOf(*LocalList(), Name) != 0 &&
                   DateOf(*LocalList(), Name) == DateOf(*RemoteList(), Name);
        });
    })) << Env.PaneDump();

    Synchronize();
    const QStringList Equal = {"crlf.txt OK, don't transfer", "lf.txt OK, don't transfer",
                               "crlf.txt OK, don't transfer", "lf.txt OK, don't transfer"};
    EXPECT_EQ(Info, Equal);
    EXPECT_TRUE(Upload.empty()) << ::testing::PrintToString(Upload);
    EXPECT_TRUE(Download.empty()) << ::testing::PrintToString(Download);
}

// ---------------------------------------------------------------------------
// Synchronising twice
// ---------------------------------------------------------------------------

// What a synchronisation run through the window showed and handed over.
struct TSyncRun
{
    QStringList Info;
    TWorkList Upload, Download;
};

// One direction, from a fresh start with the same files: what only one side
// holds, and files on both sides with the newer on either, text (ASCII) and
// binary, dated within the last hours (listed to the minute) and years ago
// (listed to the day). The first run transfers; once it is done both disks
// hold the same bytes, and the second run finds nothing to transfer.
class MainSyncTwiceFtpTest : public MainSyncFtpTest
{
protected:
    void RunTwice(const char* Direction, int Uploads, int Downloads)
    {
        KX_NEED_SERVER_DISK();
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.ReplaceMode = rmOverwrite;
            O.EnableKeepAlive = 0;
        });
        const int64_t Now = ::time(nullptr);
        const int64_t Years = 1552232833; // 2019-03-10 15:47:13 UTC: listed to the day
        const std::string L = LocalRoot.toStdString();
        WriteWithFolders(L + "/up.bin", kxtest::PatternBytes(40001), Now - 3 * 3600 - 17);
        WriteWithFolders(L + "/up.txt", "one\ntwo\n", Now - 3 * 3600 - 31);
        WriteWithFolders(L + "/old.bin", kxtest::PatternBytes(3000), Years);
        WriteWithFolders(L + "/both.bin", kxtest::PatternBytes(7001), Now - 3 * 3600 - 43);
        WriteWithFolders(L + "/rboth.txt", "stale\n", Years);
        ServerFile("down.bin", kxtest::PatternBytes(5000), Now - 2 * 3600 - 5);
        ServerFile("down.txt", "x\r\ny\r\n", Now - 2 * 3600 - 9);
        ServerFile("both.bin", "old", Years);
        ServerFile("rboth.txt", "new\r\nlines\r\n", Now - 3600 - 13);
        ASSERT_FALSE(HasFatalFailure());
        OpenConnected();
        ASSERT_TRUE(WaitForRemoteRows({"down.bin", "down.txt", "both.bin", "rboth.txt"}));
        ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return LocalList()->RowCount() == 6; }));

        const TSyncRun First = Synchronize(Direction);
        EXPECT_EQ(int(First.Upload.size()), Uploads) << First.Info.join(", ").toStdString();
        EXPECT_EQ(int(First.Download.size()), Downloads) << First.Info.join(", ").toStdString();
        WaitUntilDone(First.Upload.size() + First.Download.size());
        ExpectSameOnBothDisks();

        const TSyncRun Second = Synchronize(Direction);
        EXPECT_FALSE(Second.Info.isEmpty());
        for (const QString& Row : Second.Info)
            EXPECT_TRUE(Row.endsWith(" OK, don't transfer")) << Row.toStdString() << Env.PaneDump();
        EXPECT_TRUE(Second.Upload.empty());
        EXPECT_TRUE(Second.Download.empty());
    }

    // A file the server's own account may replace and whose time it may set
    // (vsftpd's anonymous account owns what it stored), with that time.
    void ServerFile(const std::string& Name, const std::string& Bytes, int64_t Unix)
    {
        ASSERT_TRUE(server().store(Name, Bytes, false));
        const timespec Times[2] = {{Unix, 0}, {Unix, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, server().localPath(Name).c_str(), Times, 0), 0);
    }

    // Runs the command and answers its dialog with "Synchronize" once it opens.
    TSyncRun Synchronize(const char* Direction)
    {
        TSyncRun Run;
        Env.Runner->Answer("frmSync", [&](QDialog& D) {
            Child<QRadioButton>(D, Direction)->click();
            TSyncListModel& Model = D.findChild<TSyncListView*>("CompareList")->Model();
            for (int Row = 0; Row < Model.rowCount(); ++Row)
                Run.Info << Model.index(Row, scLocal).data().toString() + " " +
                                Model.index(Row, scInfo).data().toString();
            Child<QPushButton>(D, "bSync")->click();
            Run.Upload = static_cast<TfrmSync&>(D).Uploads;
            Run.Download = static_cast<TfrmSync&>(D).Downloads;
        });
        Trigger("acSynchronize");
        EXPECT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Runner->PendingAnswers() == 0; }))
            << Env.PaneDump();
        return Run;
    }

    // Until Count transfers are done and nothing runs any more.
    void WaitUntilDone(size_t Count)
    {
        TfrmMain& Win = *Env.Window;
        TThreadManager& Q = *Win.QueueManager;
        ASSERT_TRUE(MainWindowEnv::WaitFor(
            [&] {
                return Q.UploadedList().size() + Q.DownloadedList().size() == Count && Win.UploadIdle() &&
                       Q.Running() == 0 && Q.Queue().Count() == 0 && !Win.Session->Busy();
            },
            60000))
            << Env.PaneDump();
    }

    // Every file both disks hold has the same bytes (cmp); a text file has
    // them in the form of each side: the server's may end its lines with
    // CR LF where the copy here has LF.
    void ExpectSameOnBothDisks()
    {
        int Compared = 0;
        for (const QFileInfo& Local : QDir(LocalRoot).entryInfoList(QDir::Files)) {
            const std::string Name = Local.fileName().toStdString();
            if (!FileExists(server().localPath(Name)))
                continue;
            std::string Remote = kxtest::ReadFileBytes(server().localPath(Name));
            if (Name.ends_with(".txt"))
                Remote = QString::fromStdString(Remote).replace("\r\n", "\n").toStdString();
            EXPECT_EQ(kxtest::ReadFileBytes(Local.filePath().toStdString()), Remote) << Name;
            ++Compared;
        }
        EXPECT_GE(Compared, 2);
    }
};

TEST_P(MainSyncTwiceFtpTest, BothWaysSettles)
{
    RunTwice("rbBoth", 4, 3);
}

TEST_P(MainSyncTwiceFtpTest, UploadOnlySettles)
{
    RunTwice("rbUpload", 5, 0);
}

TEST_P(MainSyncTwiceFtpTest, DownloadOnlySettles)
{
    RunTwice("rbDownload", 0, 4);
}

KX_INSTANTIATE_REAL_SERVERS(MainSyncTwiceFtpTest);

// "Add To Queue" sends the same lines down the roads in queue mode: the
// remote folder the upload needs is made, every transfer waits in the queue
// and nothing moves until the queue is started.
TEST_P(MainSyncFtpTest, AddToQueueWaitsForStartQueue)
{
    if (!OnDisk()) {
        GTEST_SKIP() << "the server's disk is not reachable";
    }
    StoreTransferOptions();
    const std::string L = LocalRoot.toStdString();
    const std::string R = server().localDir();
    const TFiles Expected = {
        {R + "/up.txt", kxtest::PatternBytes(2345)},
        {R + "/lsub/x.bin", kxtest::PatternBytes(4000)},
        {L + "/down.txt", kxtest::PatternBytes(3456)},
        {L + "/rsub/z.bin", kxtest::PatternBytes(5000)},
    };
    // Each file starts on the other side of where it must arrive.
    for (const auto& [Path, Bytes] : Expected) {
        const bool Up = Path.starts_with(R);
        WriteWithFolders((Up ? L : R) + Path.substr((Up ? R : L).size()), Bytes);
    }
    ASSERT_FALSE(HasFatalFailure());
    OpenConnected();
    TfrmMain& Win = *Env.Window;
    ASSERT_TRUE(WaitForRemoteRows({"down.txt", "rsub"}));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return LocalList()->RowCount() == 3; }));

    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbBoth")->click();
        Child<QPushButton>(D, "bQueue")->click();
    });
    SynchronizeAndWaitForTheDialog();
    const auto Queued = [&] {
        QStringList Items;
        for (int I = 0; I < Win.QueueManager->Queue().Count(); ++I) {
            const TItemInfo& Item = *Win.QueueManager->Queue()[I];
            Items << QString::fromStdString((Item.Info.IsUpload ? "up " : "down ") + Item.Info.RemoteFile);
        }
        return Items;
    };
    const QString Dir = RemoteDir();
    // In the order of the lists' rows, folders first.
    const QStringList ExpectedItems = {"up " + Dir + "lsub/x.bin", "up " + Dir + "up.txt",
                                       "down " + Dir + "rsub/", "down " + Dir + "down.txt"};
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Queued().size() == ExpectedItems.size(); }))
        << Queued().join(", ").toStdString() << Env.PaneDump();
    EXPECT_EQ(Queued(), ExpectedItems);
    // The folder the upload goes into is made at once; no transfer starts.
    EXPECT_TRUE(DirectoryExists(R + "/lsub"));
    EXPECT_FALSE(MainWindowEnv::WaitFor(
        [&] {
            return Win.QueueManager->Running() > 0 || FileExists(R + "/up.txt") ||
                   FileExists(R + "/lsub/x.bin") || FileExists(L + "/down.txt") ||
                   DirectoryExists(L + "/rsub");
        },
        2000));
    for (int I = 0; I < Win.QueueManager->Queue().Count(); ++I)
        EXPECT_EQ(Win.QueueManager->Queue()[I]->State, qsNew) << I;

    Trigger("acQueueProcess");
    ExpectArrived(Expected);
}

// The connection goes while the upload road still makes its folders: the
// synchronisation ends instead of waiting for a folder that never comes, and
// the next one, after connecting again, runs the whole way.
TEST_P(MainSyncFtpTest, DisconnectDuringTheUploadRoadEndsTheSynchronisation)
{
    if (!OnDisk()) {
        GTEST_SKIP() << "the server's disk is not reachable";
    }
    StoreTransferOptions();
    const std::string L = LocalRoot.toStdString();
    const std::string R = server().localDir();
    const TFiles Tree = {
        {"/top.txt", kxtest::PatternBytes(1500)},
        {"/lsub/x.bin", kxtest::PatternBytes(4000)},
        {"/lsub/deeper/y.bin", kxtest::PatternBytes(700)},
    };
    for (const auto& [Name, Bytes] : Tree)
        WriteWithFolders(L + Name, Bytes);
    WriteWithFolders(R + "/remote-only.txt", kxtest::PatternBytes(999));
    ASSERT_FALSE(HasFatalFailure());
    OpenConnected();
    TfrmMain& Win = *Env.Window;
    ASSERT_TRUE(WaitForRemoteRows({"remote-only.txt"}));
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return LocalList()->RowCount() == 3; }));
    const auto Synchronize = [&](const char* Direction) {
        Env.Runner->Answer("frmSync", [&](QDialog& D) {
            Child<QRadioButton>(D, Direction)->click();
            Child<QPushButton>(D, "bSync")->click();
        });
        SynchronizeAndWaitForTheDialog();
    };

    Synchronize("rbBoth");
    Win.findChild<QAction*>("acDisconnect")->trigger();
    ASSERT_TRUE(WaitForPane("~\t Disconnected.")) << Env.PaneDump();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return Win.UploadIdle() && Win.QueueManager->Running() == 0 && Win.QueueManager->Queue().Count() == 0;
    })) << Env.PaneDump();
    // The road was cut before its files were handed over.
    EXPECT_FALSE(FileExists(R + "/lsub/deeper/y.bin"));
    EXPECT_FALSE(FileExists(R + "/top.txt"));

    Win.ConnectToSite(Site->Site.Id, "");
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        return Win.Session->LoggedIn() && RemoteList()->GetDirectory() == RemoteDir() &&
               RemoteRowOf("remote-only.txt") >= 0;
    })) << Env.PaneDump();
    Synchronize("rbUpload");
    TFiles Uploaded;
    for (const auto& [Name, Bytes] : Tree)
        Uploaded.emplace_back(R + Name, Bytes);
    ExpectArrived(Uploaded);
}

// ---------------------------------------------------------------------------
// A hostile listing
// ---------------------------------------------------------------------------

// Names with "/" or "..", and names that could leave their folder on this
// side, never become paths: the listing's parser drops the first, the
// comparison shows the others as not transferable; the plain names go on,
// "|" and all. Nothing is written on disk.
TEST(MainSyncHostile, HostileNamesNeverBecomePaths)
{
    kxtest::MainWindowEnv Env;
    Env.SetUp();
    MainWindowEnv::StoreOptions([](TOptions& O) { O.EnableKeepAlive = 0; });
    QTemporaryDir LocalTemp;
    ASSERT_TRUE(LocalTemp.isValid());
    const QString LocalRoot = LocalTemp.path();
    const std::string Listing = "-rw-r--r-- 1 o g 5 Jan 15  2020 ok.txt\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 a|b\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 ../evil\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 ..\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 /etc/passwd\r\n"
                                "drwxr-xr-x 1 o g 0 Jan 15  2020 up/../..\r\n"
                                "-rw-r--r-- 1 o g 5 Jan 15  2020 x\\y\r\n";
    kxtest::ScriptedFtpServer Srv;
    kxtest::ScriptBobLoginAndRootListing(Srv, Listing);
    kxtest::ScriptRootListing(Srv, Listing); // the listing the synchronisation asks for
    Srv.start();

    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Local = Win.findChild<TFileListView*>("LocalList");
    auto* Remote = Win.findChild<TVirtualFileListView*>("RemoteList");
    Local->SetDirectory(LocalRoot);
    kxtest::ConnectAsBob(Win, Srv.host(), Srv.port());
    // "..", ok.txt, a|b and x\y: the names with "/" and ".." are dropped.
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 4; }))
        << ::testing::PrintToString(Env.PaneTexts());

    QStringList Rows;
    TWorkList Lines;
    Env.Runner->Answer("frmSync", [&](QDialog& D) {
        Child<QRadioButton>(D, "rbDownload")->click();
        TSyncListModel& Model = D.findChild<TSyncListView*>("CompareList")->Model();
        for (int Row = 0; Row < Model.rowCount(); ++Row)
            Rows << Model.index(Row, scRemote).data().toString() + "|" +
                        Model.index(Row, scInfo).data().toString();
        Child<QPushButton>(D, "bQueue")->click();
        Lines = static_cast<TfrmSync&>(D).Downloads;
    });
    Win.ActionList1->UpdateActions();
    Win.findChild<QAction*>("acSynchronize")->trigger();
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Env.Runner->PendingAnswers() == 0; })) << Env.PaneDump();
    EXPECT_EQ(Rows,
              (QStringList{"a|b|File Missing", "ok.txt|File Missing", "x\\y|Name cannot be transferred"}));
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Path, "/a|b");
    EXPECT_EQ(Lines[1].Path, "/ok.txt");
    EXPECT_EQ(Lines[1].Size, 5);
    EXPECT_TRUE(kxlist::TreeOf(LocalRoot).isEmpty());
    Env.CloseAndDestroy();
    EXPECT_TRUE(Srv.waitDone(20000)) << ::testing::PrintToString(Srv.failures());
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
    Env.TearDown();
}

// The comparison waits for a fresh listing of the remote folder; when that
// cannot be had, no comparison opens on the rows from before, and the log
// says why.
TEST(MainSyncScripted, NoComparisonWithoutAFreshListing)
{
    kxtest::MainWindowEnv Env;
    Env.SetUp();
    MainWindowEnv::StoreOptions([](TOptions& O) { O.EnableKeepAlive = 0; });
    const std::string Listing = "-rw-r--r-- 1 o g 5 Jan 15  2020 ok.txt\r\n";
    kxtest::ScriptedFtpServer Srv;
    kxtest::ScriptBobLoginAndRootListing(Srv, Listing);
    // The synchronisation's listing: the folder has gone meanwhile.
    Srv.expect("CWD /").reply("550 No such directory.\r\n");
    Srv.start();

    TfrmMain& Win = Env.Open();
    Win.show();
    auto* Remote = Win.findChild<TVirtualFileListView*>("RemoteList");
    kxtest::ConnectAsBob(Win, Srv.host(), Srv.port());
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Remote->RowCount() == 2; })) << Env.PaneDump();
    Win.ActionList1->UpdateActions();
    Win.findChild<QAction*>("acSynchronize")->trigger();
    // The window's events run while the script goes on.
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] { return Srv.waitDone(0); }))
        << ::testing::PrintToString(Srv.commands()) << Env.PaneDump();
    const auto Told = [&] {
        const auto Texts = Env.PaneTexts();
        return std::find(Texts.begin(), Texts.end(),
                         "!\t The folders were not compared: the remote folder could not be listed.") !=
               Texts.end();
    };
    EXPECT_TRUE(MainWindowEnv::WaitFor(Told)) << Env.PaneDump();
    QTest::qWait(100);
    EXPECT_TRUE(Env.Runner->Shown().isEmpty()) << Env.Runner->Shown().join(", ").toStdString();
    Win.ActionList1->UpdateActions();
    EXPECT_TRUE(Win.findChild<QAction*>("acSynchronize")->isEnabled()) << "it may be tried again";
    EXPECT_TRUE(Srv.failures().empty()) << ::testing::PrintToString(Srv.failures());
    Env.CloseAndDestroy();
    Env.TearDown();
}

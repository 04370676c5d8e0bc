// Editing remote files through the main window against pyftpdlib: the file
// is fetched into the private temporary folder, edited by a stub editor
// started through the real process launcher (or by the internal editor), and
// each save goes back in the file's transfer type (a text file in the Linux
// form, the server's own form on the server), to the server and path it came
// from only.
// An unchanged file asks nothing, a failed fetch opens nothing, an editor
// that ends at once leaves the file watched, another server refuses the
// upload, and closing the window waits for the last upload.
#include "editing_harness.h"

#include "engine/KU_Utilities.h"
#include "platform/Folders.h"

#include <QPlainTextEdit>
#include <QTest>

#include <sys/stat.h>

using kxtest::AddStoreRecord;
using kxtest::FileMode;
using kxtest::MainWindowEnv;
using kxtest::PaneCommandCount;
using kxtest::PaneHas;
using kxtest::PickRow;
using kxtest::ReadFileBytes;
using kxtest::StubEditor;
using kxtest::WriteFileBytes;

namespace {

const char* const ChangedQuestion = "Your edited file has changed!\r\rDo you want to upload it?";

class MainEditingFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Editor = std::make_unique<TfrmEditor>();
        ASSERT_TRUE(server().putFile("edit.txt", Original));
    }

    void TearDown() override
    {
        if (Env.Prompt)
            Env.TearDown();
        Editor.reset();
        MainWindowFtpTest::TearDown();
    }

    // The window, logged in to the server in its test folder.
    TfrmMain& OpenConnected(const std::function<void(TOptions&)>& Change = {})
    {
        MainWindowEnv::StoreOptions([&](TOptions& O) {
            O.ConnTimeout = 20;
            O.NumRetry = 1;
            if (Change)
                Change(O);
        });
        TFtpSiteInfo* Site = AddStoreRecord("Edits", 0, server().host(), server().port(), server().user(),
                                            server().password());
        Site->Detail.RemoteDir = server().remoteDir();
        TfrmMain& W = Env.Open();
        W.show();
        W.ConnectToSite(Site->Site.Id, "");
        EXPECT_TRUE(QTest::qWaitFor([this] { return PaneHas(Env, "Directory listing received."); }, 30000));
        return W;
    }

    TVirtualFileListView& Remote() { return *Env.Window->findChild<TVirtualFileListView*>("RemoteList"); }

    void EditRemote(TfrmMain& W, const QString& Name = "edit.txt")
    {
        ASSERT_TRUE(PickRow(W, Remote(), Name));
        ASSERT_TRUE(W.acRemoteEdit->isEnabled());
        W.acRemoteEdit->trigger();
    }

    // Where an edit the server did not take is kept: beside the other edits
    // not uploaded, in a folder named after the edit's own.
    static std::string KeptCopyOf(const std::string& Opened)
    {
        return Folders::DataFolder() + "/Edits not uploaded/" +
               QFileInfo(QString::fromStdString(Opened)).dir().dirName().toStdString() + "/edit.txt";
    }

    bool WaitServerFile(const std::string& Bytes)
    {
        return QTest::qWaitFor([&] { return ReadFileBytes(server().localPath("edit.txt")) == Bytes; }, 30000);
    }

    bool WaitAsked(size_t Count)
    {
        return QTest::qWaitFor([&] { return Env.Prompt->Calls().size() >= Count; }, 30000);
    }

    bool EditEnabled(TfrmMain& W)
    {
        W.ActionList1->UpdateActions();
        return W.acRemoteEdit->isEnabled();
    }

    // What the server holds after a text (ASCII) upload of Text: what it
    // makes of Text's wire form (CR LF per line) from a known-good client.
    std::string ServerFormOf(const std::string& Text)
    {
        std::string Wire;
        for (size_t I = 0; I < Text.size(); ++I) {
            if (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r'))
                Wire += '\r';
            Wire += Text[I];
        }
        std::string Held;
        EXPECT_TRUE(server().store("reference.txt", Wire, true) && server().fetch("reference.txt", Held));
        return Held;
    }

    // The server's text file, in its own form (LF, as a Unix server holds
    // text), and as a fetch in the default type leaves it here.
    const std::string Original = "remote text\nsecond line\n";
    const std::string LocalForm = "remote text\nsecond line\n";
    std::unique_ptr<TfrmEditor> Editor;
};

} // namespace

// Two saves in the editor, two uploads, each byte for byte (in binary: the
// saves hold bytes no text file has).
TEST_P(MainEditingFtpTest, EachSaveIsUploadedByteForByte)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) {
        O.DefaultEditor = Stub.Program;
        O.TransferType = ttBinary;
    });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    // Fetched whole into a folder of its own below the private temporary folder.
    const std::string Local = Stub.Opened();
    EXPECT_EQ(Local.rfind(TempFolder + "__editor__/", 0), 0u) << Local;
    EXPECT_EQ(QFileInfo(QString::fromStdString(Local)).fileName(), "edit.txt");
    EXPECT_EQ(ReadFileBytes(Local), Original);
    EXPECT_FALSE(EditEnabled(W));

    const char Raw[] = "first save\r\n\0\xFF binary too\n";
    const std::string First(Raw, sizeof(Raw) - 1);
    const std::string Second = std::string(70000, 'x') + "\r\nsecond save";
    for (const std::string& Saved : {First, Second}) {
        const size_t Asked = Env.Prompt->Calls().size();
        Env.Prompt->AnswerMessageBox(IDYES);
        ASSERT_TRUE(Stub.Save(Saved));
        ASSERT_TRUE(WaitAsked(Asked + 1));
        EXPECT_EQ(Env.Prompt->Calls().back().Text, ChangedQuestion);
        EXPECT_TRUE(WaitServerFile(Saved));
    }
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u);
    Stub.Quit();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return EditEnabled(W); }, 30000)); // saved, then ended: the edit is over
    QTest::qWait(500);
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u);
}

TEST_P(MainEditingFtpTest, AnUnchangedFileAsksNothingAndUploadsNothing)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    QTest::qWait(1000);
    Stub.Quit();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Stub.Running(); }, 30000));
    QTest::qWait(1000);
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_EQ(PaneCommandCount(Env, "STOR"), 0);
    EXPECT_EQ(ReadFileBytes(server().localPath("edit.txt")), Original);
    EXPECT_TRUE(EditEnabled(W));
}

// Another instance (on another data folder) removes the temporary folder it
// shares when it ends; the next edit makes it again as private as at start,
// and the fetched copy in it is private as well.
TEST_P(MainEditingFtpTest, AnEditMakesARemovedTemporaryFolderAgainPrivate)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    ASSERT_TRUE(Folders::RemovePrivateTempFolder());
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    struct stat St = {};
    ASSERT_EQ(::lstat(Folders::PrivateTempFolder().c_str(), &St), 0);
    EXPECT_TRUE(S_ISDIR(St.st_mode));
    EXPECT_EQ(St.st_mode & 0777, 0700u);
    EXPECT_EQ(ReadFileBytes(Stub.Opened()), LocalForm);
    // The copy and the folders made for it are the user's alone too.
    const QFileInfo Copy(QString::fromStdString(Stub.Opened()));
    EXPECT_EQ(FileMode(Copy.filePath().toStdString()), 0600u);
    EXPECT_EQ(FileMode(Copy.path().toStdString()), 0700u);
    EXPECT_EQ(FileMode(TempFolder + "__editor__"), 0700u);
    Stub.Quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditEnabled(W); }, 30000));
}

// Nothing of a fetch that failed is opened, nor kept.
TEST_P(MainEditingFtpTest, AFailedFetchOpensNoEditor)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    const QDir EditFolders(QString::fromStdString(TempFolder + "__editor__"));
    const QStringList Before = EditFolders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_TRUE(PickRow(W, Remote(), "edit.txt"));
    ASSERT_TRUE(QFile::remove(QString::fromStdString(server().localPath("edit.txt"))));
    W.acRemoteEdit->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return PaneHas(Env, "Could not download"); }, 30000));
    QTest::qWait(1000);
    EXPECT_TRUE(Stub.Opened().empty());
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_EQ(EditFolders.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), Before);
    EXPECT_TRUE(EditEnabled(W));
}

// Editors that hand the file to a running instance end at once: the file
// stays watched, and a later save is uploaded still.
TEST_P(MainEditingFtpTest, AnEditorThatEndsAtOnceStillUploadsALaterSave)
{
    StubEditor Stub;
    Stub.ExitAtOnce();
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    ASSERT_TRUE(QTest::qWaitFor([this] { return PaneHas(Env, "stays watched"); }, 30000));
    EXPECT_TRUE(EditEnabled(W));

    Env.Prompt->AnswerMessageBox(IDYES);
    ASSERT_TRUE(WriteFileBytes(Stub.Opened(), "saved by the running instance\n"));
    ASSERT_TRUE(WaitAsked(1));
    EXPECT_EQ(Env.Prompt->Calls().back().Text, ChangedQuestion);
    EXPECT_TRUE(WaitServerFile("saved by the running instance\n"));

    // The watch ends with the next edit; a save not taken yet is offered first.
    ASSERT_TRUE(WriteFileBytes(Stub.Opened(), "last save\n"));
    Env.Prompt->AnswerMessageBox(IDYES);
    const std::string Before = Stub.Opened();
    WriteFileBytes(Stub.Folder + "/opened", "");
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    EXPECT_NE(Stub.Opened(), Before); // a new folder: the files never meet
    EXPECT_TRUE(WaitServerFile("last save\n"));
}

// The session moved to another server: the edited file is not uploaded
// there, nor to the first server; it is kept.
TEST_P(MainEditingFtpTest, AnotherServerRefusesTheUpload)
{
    auto Other = kxtest::StartFixtureServer(kxtest::FtpServerKind::PyFtpd);
    ASSERT_TRUE(Other->isRunning()) << Other->error();
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());

    TFtpSiteInfo* Second =
        AddStoreRecord("Other", 0, Other->host(), Other->port(), Other->user(), Other->password());
    Env.Prompt->AnswerMessageBox(IDOK); // "You are still connected to a server. Disconnect?"
    W.ConnectToSite(Second->Site.Id, "");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return W.Session->LoggedIn() && W.Session->Login().Port == std::to_string(Other->port()); },
        30000));

    Env.Prompt->AnswerMessageBox(IDYES);
    Env.Prompt->AnswerMessageBox(IDOK);
    ASSERT_TRUE(Stub.Save("edited for the first server\n"));
    ASSERT_TRUE(WaitAsked(3));
    const std::string Refusal = Env.Prompt->Calls().back().Text;
    EXPECT_NE(Refusal.find("was not uploaded"), std::string::npos) << Refusal;
    // Kept where it outlives the temporary folder, which goes with the program.
    const std::string Kept = KeptCopyOf(Stub.Opened());
    EXPECT_NE(Refusal.find("is kept as " + Kept + "."), std::string::npos) << Refusal;
    EXPECT_EQ(ReadFileBytes(Kept), "edited for the first server\n");
    QTest::qWait(500);
    EXPECT_EQ(ReadFileBytes(Stub.Opened()), "edited for the first server\n");
    EXPECT_EQ(ReadFileBytes(server().localPath("edit.txt")), Original);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Other->localPath("edit.txt"))));
    EXPECT_EQ(PaneCommandCount(Env, "STOR"), 0);
    Stub.Quit();
}

// The server refuses the file (its name is now a folder there): the failure
// is told, and the edit is kept where it outlives the temporary folder.
TEST_P(MainEditingFtpTest, AFailedUploadKeepsTheEdit)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    const QString OnServer = QString::fromStdString(server().localPath("edit.txt"));
    ASSERT_TRUE(QFile::remove(OnServer));
    ASSERT_TRUE(QDir().mkdir(OnServer));

    Env.Prompt->AnswerMessageBox(IDYES);
    Env.Prompt->AnswerMessageBox(IDOK);
    ASSERT_TRUE(Stub.Save("edited, then refused\n"));
    ASSERT_TRUE(WaitAsked(2));
    const std::string Told = Env.Prompt->Calls().back().Text;
    const std::string Kept = KeptCopyOf(Stub.Opened());
    EXPECT_EQ(Told, server().remotePath("edit.txt") +
                        " could not be uploaded.\r\rThe edited file is kept as " + Kept + ".");
    EXPECT_EQ(ReadFileBytes(Kept), "edited, then refused\n");
    EXPECT_TRUE(QFileInfo(OnServer).isDir());

    // A later save that goes through replaces nothing of the kept copy.
    ASSERT_TRUE(QDir().rmdir(OnServer));
    Env.Prompt->AnswerMessageBox(IDYES);
    ASSERT_TRUE(Stub.Save("second try\n"));
    EXPECT_TRUE(WaitServerFile("second try\n"));
    EXPECT_EQ(ReadFileBytes(Kept), "edited, then refused\n");
    Stub.Quit();
}

// A name that climbs out of a folder where "\" divides paths: the fetched
// copy keeps only its last part, in the edit's own folder, and its save goes
// back to the file of that very name. (Names with "/" never reach the list:
// the listing drops them.)
TEST_P(MainEditingFtpTest, AClimbingNameStaysInsideTheEditFolder)
{
    const std::string Name = "..\\..\\climb.txt";
    ASSERT_TRUE(server().putFile(Name, Original));
    // A server may leave names that begin with "." out of its listings (as
    // hidden files); the protocol leaves that to the server.
    if (!server().lists(server().remoteDir(), Name)) {
        GTEST_SKIP() << "the server does not list a name that begins with \"..\\\"";
    }
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W, QString::fromStdString(Name));
    ASSERT_TRUE(Stub.WaitOpened());
    const QFileInfo Opened(QString::fromStdString(Stub.Opened()));
    EXPECT_EQ(Opened.fileName(), "climb.txt");
    EXPECT_EQ(Opened.absoluteDir().absolutePath() + "/",
              QDir(QString::fromStdString(TempFolder + "__editor__")).absolutePath() + "/" +
                  Opened.absoluteDir().dirName() + "/");
    EXPECT_EQ(ReadFileBytes(Stub.Opened()), LocalForm);
    for (const std::string& Outside : {TempFolder + "climb.txt", TempFolder + "__editor__/climb.txt"})
        EXPECT_FALSE(QFile::exists(QString::fromStdString(Outside))) << Outside;

    const std::string Saved = ServerFormOf("saved\n");
    Env.Prompt->AnswerMessageBox(IDYES);
    ASSERT_TRUE(Stub.Save("saved\n"));
    ASSERT_TRUE(WaitAsked(1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFileBytes(server().localPath(Name)) == Saved; }, 30000));
    EXPECT_EQ(ReadFileBytes(server().localPath("edit.txt")), Original);
    Stub.Quit();
}

// The internal editor's "Upload": one upload per save, none at close.
TEST_P(MainEditingFtpTest, TheInternalEditorUploadsEachSave)
{
    TfrmMain& W = OpenConnected();
    EditRemote(W);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Editor->isVisible(); }, 30000));
    EXPECT_FALSE(Editor->IsLocalFile());
    EXPECT_EQ(Editor->reEditor->toPlainText(), "remote text\nsecond line\n");
    Editor->reEditor->moveCursor(QTextCursor::End);
    Editor->reEditor->insertPlainText("third");
    Editor->SaveCommand();
    EXPECT_TRUE(WaitServerFile(ServerFormOf(LocalForm + "third")));
    Editor->reEditor->insertPlainText(" line");
    Editor->SaveCommand();
    EXPECT_TRUE(WaitServerFile(ServerFormOf(LocalForm + "third line")));
    Editor->close();
    QTest::qWait(1000);
    EXPECT_EQ(PaneCommandCount(Env, "STOR"), 2);
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_TRUE(EditEnabled(W));
}

// Closing the window during an edit: the editor asks, Yes uploads, and the
// window closes once the file is on the server.
TEST_P(MainEditingFtpTest, ExitDuringARemoteEditUploadsFirst)
{
    TfrmMain& W = OpenConnected();
    EditRemote(W);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Editor->isVisible(); }, 30000));
    Editor->reEditor->moveCursor(QTextCursor::End);
    Editor->reEditor->insertPlainText("at exit");
    const std::string AtExit = ServerFormOf(LocalForm + "at exit");
    // What the server holds each time the window is asked to close.
    std::vector<std::string> AtClose;
    kxtest::TCloseWatch Watch(&W, [&] { AtClose.push_back(ReadFileBytes(server().localPath("edit.txt"))); });
    Env.Prompt->AnswerMessageBox(IDYES);
    W.close();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "You haven't uploaded your edited text yet. Upload now?");
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 30000));
    // Refused while the file was on its way, closed once it had arrived.
    ASSERT_EQ(AtClose.size(), 2u);
    EXPECT_EQ(AtClose[0], Original);
    EXPECT_EQ(AtClose[1], AtExit);
}

INSTANTIATE_TEST_SUITE_P(PyFtpd, MainEditingFtpTest, ::testing::Values(kxtest::FtpServerKind::PyFtpd),
                         kxtest::RealServerParamName);

// The edit of a text file in the transfer type a user starts with (Auto), on
// both servers: the fetch brings the server's lines (CR LF on the wire) with
// LF, and each save goes up with CR LF on the wire, so the server holds what it makes of
// that form when a known-good client sends it.
class MainEditingTextFtpTest : public MainEditingFtpTest
{
};

TEST_P(MainEditingTextFtpTest, ATextFileIsEditedInTheLinuxForm)
{
    StubEditor Stub;
    TfrmMain& W = OpenConnected([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditRemote(W);
    ASSERT_TRUE(Stub.WaitOpened());
    EXPECT_EQ(ReadFileBytes(Stub.Opened()), LocalForm);

    const std::string Reference = ServerFormOf("changed\nlines\nlast");
    Env.Prompt->AnswerMessageBox(IDYES);
    ASSERT_TRUE(Stub.Save("changed\nlines\nlast"));
    ASSERT_TRUE(WaitAsked(1));
    EXPECT_TRUE(WaitServerFile(Reference)) << ReadFileBytes(server().localPath("edit.txt"));
    Stub.Quit();
}

KX_INSTANTIATE_REAL_SERVERS(MainEditingTextFtpTest);

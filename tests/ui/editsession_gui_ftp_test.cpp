// The edit session on its own, without the main window: a browsing session
// logged in to pyftpdlib, the internal editor window, the scripted prompt and
// a recording process launcher. A remote file is fetched, edited, saved and
// uploaded byte for byte; an upload that finds the session busy goes after
// the session's operation; one whose server the session has left is refused
// and kept; an external program's saves are offered for upload; the window
// may close only once the edit and its uploads are done.
#include "editing_harness.h"

#include "engine/KU_FtpMain.h"
#include "platform/Folders.h"
#include "support/ServerLogin.h"
#include "ui/dialogs/KU_Editor.h"
#include "ui/main/KU_EditSession.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

using kxtest::MainWindowEnv;
using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

const char* const ChangedQuestion = "Your edited file has changed!\r\rDo you want to upload it?";

class EditSessionFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Options.DefaultEditor = "";
        Options.CustomExt.reset();
        Editor = std::make_unique<TfrmEditor>();
        Session = std::make_unique<TFtpMainThread>();
        Session->SetTickInterval(50);
        TEditSession::THooks Hooks;
        Hooks.Editor = [this] { return Editor.get(); };
        Hooks.Ask = [](const std::string& Text, TMsgDlgType Type, unsigned Buttons) {
            return MessageDlg(Text, Type, Buttons);
        };
        Hooks.StartProgram = [this](const std::string& Program, const std::vector<std::string>& Arguments,
                                    std::string& Error) { return Launcher.Start(Program, Arguments, Error); };
        Hooks.IsBinary = [](const std::string&) { return true; };
        Hooks.Log = [this](const std::string& Text) { Logs.push_back(Text); };
        Hooks.CloseWindow = [this] { ++Closes; };
        Edit = std::make_unique<TEditSession>(*Session, std::move(Hooks));
        Links.Listen(Session->OnNextCommand, [this](TObject*, TFtpCommand Code) { Codes.push_back(Code); });
        ASSERT_TRUE(server().putFile("edit.txt", Original));
        L = kxtest::ServerLogin(server());
    }

    void TearDown() override
    {
        Edit.reset();
        Session.reset();
        Editor.reset();
        MainWindowFtpTest::TearDown();
    }

    bool Connect(const TSessionLogin& Login)
    {
        Session->Connect(Login);
        return QTest::qWaitFor([this] { return Session->LoggedIn() && !Session->Busy(); }, 30000);
    }

    // The server's file fetched and open in the internal editor.
    bool EditInEditor()
    {
        Edit->EditRemote(server().remotePath("edit.txt"), "edit.txt");
        return QTest::qWaitFor([this] { return Edit->IsEditing() && Editor->isVisible(); }, 30000);
    }

    // Types Text over the editor's text.
    void Type(const QString& Text)
    {
        Editor->reEditor->selectAll();
        Editor->reEditor->insertPlainText(Text);
    }

    // Types Text over the editor's text and saves ("&Upload"); the bytes
    // the edited file then holds.
    std::string TypeAndSave(const QString& Text)
    {
        Type(Text);
        Editor->SaveCommand();
        return ReadFileBytes(Edit->File());
    }

    bool WaitServerFile(const std::string& Bytes)
    {
        return QTest::qWaitFor([&] { return ReadFileBytes(server().localPath("edit.txt")) == Bytes; }, 30000);
    }

    int CountOf(TFtpCommand Code) const
    {
        return static_cast<int>(std::count(Codes.begin(), Codes.end(), Code));
    }

    const std::string Original = "remote text\r\nsecond line\r\n";
    TSessionLogin L;
    std::unique_ptr<TfrmEditor> Editor;
    std::unique_ptr<TFtpMainThread> Session;
    std::unique_ptr<TEditSession> Edit;
    TRecordingProcessLauncher Launcher;
    std::vector<std::string> Logs;
    std::vector<TFtpCommand> Codes;
    TEventLinks Links;
    int Closes = 0;
};

} // namespace

// Fetched into a folder of its own, opened, and each save uploaded byte for
// byte to where it came from; closing the editor after a save uploads
// nothing more.
TEST_P(EditSessionFtpTest, FetchEditSaveUpload)
{
    ASSERT_TRUE(Connect(L));
    ASSERT_TRUE(EditInEditor());
    EXPECT_TRUE(Edit->Busy());
    EXPECT_EQ(Edit->File().rfind(TempFolder + "__editor__/", 0), 0u) << Edit->File();
    EXPECT_EQ(ReadFileBytes(Edit->File()), Original);
    for (const QString& Text : {QString("first save\nline two\n"), QString("second save")}) {
        const std::string Saved = TypeAndSave(Text);
        EXPECT_NE(Saved, Original);
        EXPECT_TRUE(WaitServerFile(Saved)) << Saved;
    }
    EXPECT_EQ(CountOf(fcPut), 2);
    Editor->close();
    EXPECT_FALSE(Edit->IsEditing());
    EXPECT_FALSE(Edit->Busy());
    QTest::qWait(300);
    EXPECT_EQ(CountOf(fcPut), 2);
    EXPECT_TRUE(Env.Prompt->Calls().empty());
}

// The session is busy with a listing when the save comes: the upload goes
// after the listing's end, never into it.
TEST_P(EditSessionFtpTest, AnUploadWaitsForTheSessionsOperation)
{
    ASSERT_TRUE(Connect(L));
    ASSERT_TRUE(EditInEditor());
    Codes.clear();
    const std::string Saved = TypeAndSave("saved while the session lists");
    Session->ChangeDir(server().remoteDir(), true);
    ASSERT_TRUE(Session->Busy());
    EXPECT_TRUE(WaitServerFile(Saved));
    const auto Dir = std::find(Codes.begin(), Codes.end(), fcDir);
    const auto Put = std::find(Codes.begin(), Codes.end(), fcPut);
    ASSERT_NE(Dir, Codes.end());
    ASSERT_NE(Put, Codes.end());
    EXPECT_LT(Dir - Codes.begin(), Put - Codes.begin()) << "the upload went before the listing";
    EXPECT_TRUE(Env.Prompt->Calls().empty());
}

// A new edit asked for while the last edit's upload is on its way: the
// fetch waits for the upload's end (the session runs one operation at a
// time), so it brings the file as uploaded, and both report their ends.
TEST_P(EditSessionFtpTest, AFetchWaitsForTheUploadOnItsWay)
{
    ASSERT_TRUE(Connect(L));
    ASSERT_TRUE(EditInEditor());
    const std::string First = Edit->File();
    TEventLinks Click;
    Click.Listen(Session->OnCommand, [this, &Click](TObject*, const std::string& Command) {
        if (Command.rfind("STOR ", 0) != 0)
            return;
        Click.Clear();
        Edit->EditRemote(server().remotePath("edit.txt"), "edit.txt"); // the user, at that moment
    });
    const std::string Saved = TypeAndSave("uploaded before the next fetch");
    Editor->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit->File() != First && Edit->IsEditing(); }, 30000));
    EXPECT_EQ(ReadFileBytes(server().localPath("edit.txt")), Saved);
    EXPECT_EQ(ReadFileBytes(Edit->File()), Saved);
    const auto Put = std::find(Codes.begin(), Codes.end(), fcPut);
    ASSERT_NE(Put, Codes.end());
    EXPECT_NE(std::find(Put, Codes.end(), fcGet), Codes.end()) << "the second fetch came after the upload";
    EXPECT_FALSE(Edit->UploadPending());
    Editor->close();
    EXPECT_TRUE(Env.Prompt->Calls().empty());
}

// The session has left the file's server (here: the same host as another
// stored site, which is another login): the upload is refused, told, and the
// edit kept; nothing is put.
TEST_P(EditSessionFtpTest, AnotherServerRefusesTheUploadAndKeepsTheEdit)
{
    ASSERT_TRUE(Connect(L));
    ASSERT_TRUE(EditInEditor());
    const std::string Folder = QFileInfo(QString::fromStdString(Edit->File())).dir().dirName().toStdString();
    Session->Disconnect();
    TSessionLogin Other = L;
    Other.SiteTag.Id = 42;
    ASSERT_TRUE(Connect(Other));
    Codes.clear();
    Env.Prompt->AnswerMessageBox(IDOK);
    const std::string Saved = TypeAndSave("not for this login");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Env.Prompt->Calls().empty(); }, 30000));
    const std::string Told = Env.Prompt->Calls().back().Text;
    EXPECT_NE(Told.find("was not uploaded: the session is not connected to the server it came from (" +
                        IdentityText(IdentityOf(L)) + ")"),
              std::string::npos)
        << Told;
    const std::string Kept = Folders::DataFolder() + "/Edits not uploaded/" + Folder + "/edit.txt";
    EXPECT_EQ(ReadFileBytes(Kept), Saved);
    EXPECT_EQ(QFile::permissions(QString::fromStdString(Kept)), QFile::ReadOwner | QFile::WriteOwner |
                                                                    QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(CountOf(fcPut), 0);
    EXPECT_EQ(ReadFileBytes(server().localPath("edit.txt")), Original);
    EXPECT_FALSE(Edit->UploadPending());
}

// An external program: each save it makes is offered for upload and goes up
// when the user agrees; the edit ends with the program.
TEST_P(EditSessionFtpTest, AnExternalProgramsSaveIsOfferedAndUploaded)
{
    Options.DefaultEditor = "/bin/true"; // its process is the launcher's fake
    ASSERT_TRUE(Connect(L));
    Edit->EditRemote(server().remotePath("edit.txt"), "edit.txt");
    ASSERT_TRUE(QTest::qWaitFor([this] { return Launcher.Calls().size() == 1; }, 30000));
    EXPECT_TRUE(Edit->IsExternal());
    EXPECT_EQ(Launcher.Calls()[0].Arguments, std::vector<std::string>{Edit->File()});
    Env.Prompt->AnswerMessageBox(IDYES);
    const std::string Saved = "saved by the program\n";
    ASSERT_TRUE(WriteFileBytes(Edit->File(), Saved));
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Env.Prompt->Calls().empty(); }, 30000));
    EXPECT_EQ(Env.Prompt->Calls()[0].Text, ChangedQuestion);
    EXPECT_TRUE(WaitServerFile(Saved));
    Launcher.Calls()[0].State->Running = false;
    EXPECT_TRUE(QTest::qWaitFor([this] { return !Edit->IsEditing(); }, 30000));
    EXPECT_FALSE(Edit->Busy());
}

// The window asked to close during an edit: refused while the edit runs; the
// internal editor is told to close and, asked about its text, uploads it
// first; the window may close once the upload has arrived. An external
// program is ended when the user agrees.
TEST_P(EditSessionFtpTest, ClosingWhileEditing)
{
    ASSERT_TRUE(Connect(L));
    ASSERT_TRUE(EditInEditor());
    Type("unsaved at exit");
    Env.Prompt->AnswerMessageBox(IDYES); // "You haven't uploaded your edited text yet. Upload now?"
    EXPECT_FALSE(Edit->CloseQuery());
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_EQ(Closes, 0) << "not before the upload";
    EXPECT_TRUE(WaitServerFile(ReadFileBytes(Edit->File())));
    EXPECT_TRUE(QTest::qWaitFor([this] { return Closes == 1; }, 30000));
    EXPECT_TRUE(Edit->CloseQuery());

    Options.DefaultEditor = "/bin/true";
    Closes = 0;
    Edit->EditRemote(server().remotePath("edit.txt"), "edit.txt");
    ASSERT_TRUE(QTest::qWaitFor([this] { return Launcher.Calls().size() == 1; }, 30000));
    Env.Prompt->AnswerMessageBox(IDNO);
    EXPECT_FALSE(Edit->CloseQuery());
    EXPECT_FALSE(Launcher.Calls()[0].State->Terminated);
    EXPECT_TRUE(Edit->IsEditing());
    Env.Prompt->AnswerMessageBox(IDYES);
    EXPECT_FALSE(Edit->CloseQuery());
    EXPECT_TRUE(Launcher.Calls()[0].State->Terminated);
    EXPECT_FALSE(Edit->IsEditing());
    EXPECT_TRUE(QTest::qWaitFor([this] { return Closes == 1; }, 30000));
    EXPECT_EQ(Env.Prompt->PendingAnswers(), 0u);
}

INSTANTIATE_TEST_SUITE_P(PyFtpd, EditSessionFtpTest, ::testing::Values(kxtest::FtpServerKind::PyFtpd),
                         kxtest::RealServerParamName);

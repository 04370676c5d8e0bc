// The manual transfer dialog through its widgets: the checks of OK and
// Transfer Now as a table over temporary files, what a passed check hands
// back, the anonymous tick, the current server against another one (which
// clears the site), the port, the browse button and the results.
#include "ui/dialogs/KU_ManualTrans.h"

#include "DialogTestHelpers.h"
#include "ListTestHelpers.h"
#include "engine/KU_Consts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

using kxdialog::Child;
using kxdialog::Grab;

// Sets the text directly, without key events, so it also fills fields the user could not type
// into, such as those of a disabled panel.
void SetText(QDialog& D, const char* Name, const QString& Text)
{
    Child(D, Name)->setText(Text);
}

// Every test gets its own temporary folder holding a three-byte file a.bin and an empty folder
// sub, so the checks that look at the disk have one real file and one real folder to tell apart.
class ManualTransferTest : public kxdialog::DialogTest
{
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // A fatal failure here ends SetUp and gtest then skips the test body, so no test runs
        // without its folder.
        ASSERT_TRUE(Temp.isValid());
        Folder = Temp.path();
        WriteFile("a.bin", "abc");
        ASSERT_TRUE(QDir(Folder).mkdir("sub"));
        // The dialog offers this address as the anonymous password, so it has to be set before a
        // test builds its dialog.
        Options.UserEmail = "guest@example.org";
    }
    void TearDown() override
    {
        DialogTest::TearDown();
        // Options outlives the fixture. Putting all the defaults back keeps the address above from
        // reaching later tests.
        Options = DefaultOptions;
    }

    // Returns void because ASSERT_TRUE needs it; a failed open leaves only this function, not the
    // caller. The file is closed when File goes out of scope, so its bytes are on disk before a
    // dialog looks for it.
    void WriteFile(const QString& Name, const QByteArray& Bytes)
    {
        QFile File(Folder + "/" + Name);
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Bytes);
    }

    // Presses the button; with a message the check must fail with it and
    // leave the dialog open.
    int Press(TfrmManualTransfer& D, const char* Button, const std::string& Message = {})
    {
        // The answer has to be queued before the click, because the message box opens and is
        // answered inside it.
        if (!Message.empty())
            Prompt->AnswerMessageBox(IDOK);
        // The prompt keeps its calls for the whole test and the table presses many buttons, so
        // only the growth since this point counts.
        const size_t Before = Prompt->Calls().size();
        // The dialog must be visible first, since being hidden after the click is what is read as
        // having been closed.
        D.show();
        Child<QPushButton>(D, Button)->click();
        if (!Message.empty()) {
            EXPECT_EQ(Prompt->Calls().size(), Before + 1);
            // EXPECT_EQ does not stop the function, so this second test keeps back() from being
            // called on an empty list or reading an older call.
            if (Prompt->Calls().size() == Before + 1) {
                const TPromptCall& Call = Prompt->Calls().back();
                EXPECT_EQ(Call.Text, Message);
                EXPECT_EQ(Call.Caption, "Kestrix");
                // The mask leaves only the icon bits, so the button flags of the box are not
                // compared.
                EXPECT_EQ(Call.Flags & MB_ICONMASK, MB_ICONEXCLAMATION);
            }
            EXPECT_TRUE(D.isVisible());
        } else {
            EXPECT_EQ(Prompt->Calls().size(), Before);
        }
        // 0 stands for a dialog that is still open; otherwise this is the code the dialog closed
        // with.
        return D.isVisible() ? 0 : D.result();
    }

    // Removes the folder and its contents when the fixture is destroyed, which is after TearDown.
    QTemporaryDir Temp;
    QString Folder;
};

TEST_F(ManualTransferTest, StartsAsTheDefaultsSay)
{
    TfrmManualTransfer D;
    EXPECT_EQ(D.windowTitle(), "Manual File Transfer");
    EXPECT_TRUE(Child<QRadioButton>(D, "rbDownload")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(D, "rbServer1")->isChecked());
    // With no current server to offer, the first choice is disabled and the panel for another
    // server is in use.
    EXPECT_FALSE(Child<QRadioButton>(D, "rbServer0")->isEnabled());
    EXPECT_TRUE(Child<QWidget>(D, "pServer1")->isEnabled());
    EXPECT_TRUE(Child<QCheckBox>(D, "ckAnonymous")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(D, "ckPassive")->isChecked());
    EXPECT_FALSE(Child<QCheckBox>(D, "ckBypassProxy")->isChecked());
    EXPECT_EQ(Child(D, "eUsername")->text(), "anonymous");
    EXPECT_EQ(Child(D, "ePassword")->text(), "guest@example.org");
    EXPECT_FALSE(Child(D, "eUsername")->isEnabled());
    EXPECT_EQ(Child(D, "ePort")->text(), "21");
    EXPECT_EQ(D.TransferKind(), 1);
    EXPECT_EQ(D.ServerChoice(), 1);
    EXPECT_FALSE(D.HasCurrentServer());
    Grab(D, "manualtransfer");
}

// Each case starts from a dialog for another server ("h" as host) and
// changes what it needs; an empty message means the check passes.
TEST_F(ManualTransferTest, ChecksAsATable)
{
    using TSetup = std::function<void(TfrmManualTransfer&)>;
    struct TCase
    {
        // Names the case in failure output through SCOPED_TRACE.
        const char* Name;
        TSetup Setup;
        std::string Message;
        QString Local; // what the dialog hands back when the check passes
        QString Remote;
    };
    const QString F = Folder;
    // A real click rather than SetTransferKind, so the dialog's own handling of the button runs.
    // It works although the dialog is not shown until Press.
    const auto Upload = [](TfrmManualTransfer& D) { Child<QRadioButton>(D, "rbUpload")->click(); };
    const std::vector<TCase> Cases = {
        {"DownloadNoLocalNoDefault",
         [](auto& D) { SetText(D, "eRemote", "/f.txt"); },
         "Please enter local directory and/or local filename",
         {},
         {}},
        {"DownloadLocalFromDefault",
         [&](auto& D) {
             // Set after the dialog is built and with eLocal left empty, so the folder has to be
             // picked up later than the constructor. The folder itself is handed back, with no
             // file name added.
             D.DefaultLocalFolder = F;
             SetText(D, "eRemote", "/f.txt");
         },
         "", F, "/f.txt"},
        {"DownloadBackslashesBecomeSlashes",
         [&](auto& D) {
             SetText(D, "eLocal", F + "/x.txt");
             SetText(D, "eRemote", "\\dir\\f.txt");
         },
         "", F + "/x.txt", "/dir/f.txt"},
        {"DownloadRemoteEmpty",
         [&](auto& D) { SetText(D, "eLocal", F); },
         "Please enter path and name of the remote filename",
         {},
         {}},
        {"DownloadRemoteRelative",
         [&](auto& D) {
             SetText(D, "eLocal", F);
             SetText(D, "eRemote", "f.txt");
         },
         "Please enter path and name of the remote filename",
         {},
         {}},
        {"DownloadRemoteFolder",
         [&](auto& D) {
             SetText(D, "eLocal", F);
             // With its backslashes turned this is /dir/, which ends in a slash and so names no
             // file to download.
             SetText(D, "eRemote", "\\dir\\");
         },
         "Please enter path and name of the remote filename",
         {},
         {}},
        {"DownloadRemoteDotDot",
         [&](auto& D) {
             SetText(D, "eLocal", F);
             // Starts with a slash and has a last part, yet that part is a parent folder and not a
             // file name.
             SetText(D, "eRemote", "/dir/..");
         },
         "Please enter path and name of the remote filename",
         {},
         {}},
        {"UploadNoLocal", Upload, "Please enter path and name of the local filename", {}, {}},
        {"UploadBareNameFromDefaultFolder",
         [&](auto& D) {
             Upload(D);
             D.DefaultLocalFolder = F;
             // eRemote stays empty, so this default comes back unchanged. Unlike a download, an
             // upload accepts a remote path that ends in a slash.
             D.DefaultRemoteFolder = "/pub/";
             SetText(D, "eLocal", "a.bin");
         },
         "", F + "/a.bin", "/pub/"},
        {"UploadBareNameMissing",
         [&](auto& D) {
             Upload(D);
             D.DefaultLocalFolder = F;
             // The name is joined to the default folder as in the case before, but no such file
             // exists there, which gives the same message as an empty field.
             SetText(D, "eLocal", "missing.bin");
         },
         "Please enter path and name of the local filename",
         {},
         {}},
        {"UploadFolderIsNoFile",
         [&](auto& D) {
             Upload(D);
             // The path exists, so this case fails only if the check asks for a file and not
             // merely for something on disk.
             SetText(D, "eLocal", F + "/sub");
         },
         "Please enter path and name of the local filename",
         {},
         {}},
        {"UploadRemoteRootWithoutDefault",
         [&](auto& D) {
             Upload(D);
             SetText(D, "eLocal", F + "/a.bin");
         },
         "", F + "/a.bin", "/"},
        {"UploadRemoteAsTyped",
         [&](auto& D) {
             Upload(D);
             SetText(D, "eLocal", F + "/a.bin");
             SetText(D, "eRemote", "/in/b.bin");
         },
         "", F + "/a.bin", "/in/b.bin"},
        {"NoHost",
         [&](auto& D) {
             // Takes away the "h" that the loop filled in. The two paths are valid, so the host is
             // the only thing left to refuse.
             SetText(D, "eHost", "");
             SetText(D, "eLocal", F);
             SetText(D, "eRemote", "/f");
         },
         "Please enter a valid host",
         {},
         {}},
        {"NoUserWithoutAnonymous",
         [&](auto& D) {
             // The tick is set at the start, so one click clears it and leaves the user name
             // empty.
             Child<QCheckBox>(D, "ckAnonymous")->click();
             SetText(D, "eLocal", F);
             SetText(D, "eRemote", "/f");
         },
         "Please enter username",
         {},
         {}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TfrmManualTransfer D;
        // Comes before Setup so that a case can replace the host.
        SetText(D, "eHost", "h");
        C.Setup(D);
        const int Result = Press(D, "Button1", C.Message);
        // A refused check has no result to compare; Press has already checked the message and that
        // the dialog stayed open.
        if (!C.Message.empty())
            continue;
        EXPECT_EQ(Result, ManualTransferQueue);
        EXPECT_EQ(D.LocalFile(), C.Local);
        EXPECT_EQ(D.RemoteFile(), C.Remote);
    }
}

TEST_F(ManualTransferTest, AnotherServerTakesThePanelsLogin)
{
    TfrmManualTransfer D;
    D.SetTransferKind(2);
    SetText(D, "eLocal", Folder + "/a.bin");
    SetText(D, "eHost", "ftp.example.org");
    SetText(D, "ePort", "2121");
    // Cleared before the login is filled in, because clearing the tick puts the earlier typed
    // login back into both fields.
    Child<QCheckBox>(D, "ckAnonymous")->click();
    SetText(D, "eUsername", "bob");
    SetText(D, "ePassword", "secret");
    // This click and the next turn both ticks away from their defaults, so the checks below cannot
    // pass on untouched values.
    Child<QCheckBox>(D, "ckPassive")->click();
    Child<QCheckBox>(D, "ckBypassProxy")->click();
    EXPECT_EQ(Press(D, "Button3"), ManualTransferNow);
    EXPECT_EQ(D.TransferKind(), 2);
    EXPECT_EQ(D.Host(), "ftp.example.org");
    EXPECT_EQ(D.Port(), 2121);
    EXPECT_EQ(D.User(), "bob");
    EXPECT_EQ(D.Password(), "secret");
    EXPECT_FALSE(D.Anonymous());
    EXPECT_FALSE(D.Passive());
    EXPECT_TRUE(D.BypassProxy());
}

TEST_F(ManualTransferTest, PortThatIsNoNumberIsTheFtpPort)
{
    // Covers text that is no number, numbers outside 1 to 65535, and "21x", where a leading number
    // is not enough. None of them is refused: Press without a message also checks that no box
    // appeared.
    for (const char* Text : {"abc", "", "0", "70000", "-5", "21x"}) {
        TfrmManualTransfer D;
        SetText(D, "eHost", "h");
        SetText(D, "eLocal", Folder);
        SetText(D, "eRemote", "/f");
        SetText(D, "ePort", Text);
        EXPECT_EQ(Press(D, "Button1"), ManualTransferQueue) << Text;
        EXPECT_EQ(D.Port(), 21) << Text;
    }
}

// Ticking takes the anonymous login, in clear and not editable; clearing it
// brings back what was typed, masked again.
TEST_F(ManualTransferTest, AnonymousTickKeepsTheTypedLogin)
{
    TfrmManualTransfer D;
    D.show();
    auto* Anonymous = Child<QCheckBox>(D, "ckAnonymous");
    QLineEdit* User = Child(D, "eUsername");
    QLineEdit* Password = Child(D, "ePassword");
    Anonymous->click();
    EXPECT_FALSE(D.Anonymous());
    EXPECT_TRUE(User->isEnabled());
    EXPECT_EQ(Password->echoMode(), QLineEdit::Password);
    // Keys are added to what the field holds, so finding exactly "bob" later also shows that
    // "anonymous" was gone once the tick was cleared.
    QTest::keyClicks(User, "bob");
    QTest::keyClicks(Password, "secret");
    Anonymous->click();
    EXPECT_EQ(User->text(), "anonymous");
    EXPECT_EQ(Password->text(), "guest@example.org");
    EXPECT_EQ(Password->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(User->isEnabled());
    EXPECT_FALSE(Password->isEnabled());
    Anonymous->click();
    EXPECT_EQ(User->text(), "bob");
    EXPECT_EQ(Password->text(), "secret");
    EXPECT_EQ(Password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Password->isEnabled());
    // A second tick does not take "anonymous" for the typed login.
    Anonymous->click();
    // The tick starts set, so odd clicks clear it and even ones set it. This is the fifth, and the
    // typed login is back.
    Anonymous->click();
    EXPECT_EQ(User->text(), "bob");
}

// As the main window fills it for a logged-in session.
void FillCurrentServer(TfrmManualTransfer& D)
{
    // The host goes in before SetHasCurrentServer, which does not enable the current server's
    // button while the host is empty.
    D.SetHost("srv.example.org");
    D.SetPort(2100);
    D.SetAnonymous(false);
    D.SetUser("kxuser");
    D.SetPassword("kxpass");
    D.SetPassive(false);
    D.SetHasCurrentServer(true);
    D.SiteTag.Id = 7;
    D.SiteTag.Name = "Home";
    D.DefaultRemoteFolder = "/home/kx/";
}

TEST_F(ManualTransferTest, CurrentServerKeptReturnsTheSessionsLoginAndSite)
{
    TfrmManualTransfer D;
    FillCurrentServer(D);
    EXPECT_TRUE(Child<QRadioButton>(D, "rbServer0")->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(D, "rbServer0")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(D, "pServer1")->isEnabled());
    EXPECT_EQ(Child(D, "ePassword")->echoMode(), QLineEdit::Password);
    // The panel's fields are not checked: an empty host does not matter.
    SetText(D, "eHost", "");
    SetText(D, "eUsername", "");
    // An upload with eRemote left empty, so the remote path must come from DefaultRemoteFolder.
    D.SetTransferKind(2);
    SetText(D, "eLocal", Folder + "/a.bin");
    EXPECT_EQ(Press(D, "Button1"), ManualTransferQueue);
    // The panel's host and user were emptied above, so these values can only come from what the
    // session supplied.
    EXPECT_EQ(D.Host(), "srv.example.org");
    EXPECT_EQ(D.Port(), 2100);
    EXPECT_EQ(D.User(), "kxuser");
    EXPECT_EQ(D.Password(), "kxpass");
    EXPECT_FALSE(D.Passive());
    EXPECT_EQ(D.SiteTag.Id, 7);
    EXPECT_EQ(D.RemoteFile(), "/home/kx/");
}

TEST_F(ManualTransferTest, AnotherServerClearsTheSite)
{
    TfrmManualTransfer D;
    FillCurrentServer(D);
    D.show();
    Child<QRadioButton>(D, "rbServer1")->click();
    EXPECT_EQ(D.ServerChoice(), 1);
    EXPECT_TRUE(Child<QWidget>(D, "pServer1")->isEnabled());
    EXPECT_TRUE(Child(D, "eUsername")->isEnabled());
    SetText(D, "eHost", "other.example.org");
    SetText(D, "eLocal", Folder);
    SetText(D, "eRemote", "/f.txt");
    EXPECT_EQ(Press(D, "Button3"), ManualTransferNow);
    EXPECT_EQ(D.Host(), "other.example.org");
    // Choosing another server does not empty the login; only the host was replaced, so the
    // session's user is still in the panel.
    EXPECT_EQ(D.User(), "kxuser");
    // Site 7, "Home", belongs to the session's server, so a transfer to another host must not
    // carry it.
    EXPECT_EQ(D.SiteTag.Id, 0);
    EXPECT_TRUE(D.SiteTag.Name.empty());
}

TEST_F(ManualTransferTest, CurrentServerNeedsAHost)
{
    TfrmManualTransfer D;
    // No host was set, so the flag alone does not make the current server selectable.
    D.SetHasCurrentServer(true);
    EXPECT_FALSE(Child<QRadioButton>(D, "rbServer0")->isEnabled());
}

TEST_F(ManualTransferTest, BrowseTakesThePickedFile)
{
    TfrmManualTransfer D;
    D.DefaultLocalFolder = Folder;
    // The answers are used in order: the first browse picks a.bin, the second is cancelled and
    // must leave the path as it was.
    Prompt->AnswerFile(true, (Folder + "/a.bin").toStdString());
    Prompt->AnswerFile(false);
    Child<QPushButton>(D, "Button4")->click();
    EXPECT_EQ(Child(D, "eLocal")->text(), Folder + "/a.bin");
    EXPECT_EQ(Prompt->Calls().back().File.InitialDir, Folder.toStdString());
    Child<QPushButton>(D, "Button4")->click();
    EXPECT_EQ(Child(D, "eLocal")->text(), Folder + "/a.bin");
}

TEST_F(ManualTransferTest, ResultsThroughTheModalRunner)
{
    const std::pair<const char*, int> Buttons[] = {
        {"Button1", ManualTransferQueue}, {"Button3", ManualTransferNow}, {"Button2", IDCANCEL}};
    for (const auto& [Button, Result] : Buttons) {
        TfrmManualTransfer D;
        // The script is queued first because RunModal does not return until the dialog has ended.
        // Button is captured by an explicit copy, since C++17 does not let a lambda capture a
        // structured binding by name.
        Runner->Answer("frmManualTransfer", [&, Button = Button](QDialog& Dlg) {
            // Button1 and Button3 close the dialog only when the checks pass, so the fields must
            // be valid before the click.
            SetText(Dlg, "eHost", "h");
            SetText(Dlg, "eLocal", Folder);
            SetText(Dlg, "eRemote", "/f");
            Child<QPushButton>(Dlg, Button)->click();
        });
        EXPECT_EQ(RunModal(D), Result) << Button;
    }
    TfrmManualTransfer D;
    // Escape must end with the same result as Button2.
    Runner->Answer("frmManualTransfer", [](QDialog& Dlg) { QTest::keyClick(&Dlg, Qt::Key_Escape); });
    EXPECT_EQ(RunModal(D), IDCANCEL);
}

} // namespace

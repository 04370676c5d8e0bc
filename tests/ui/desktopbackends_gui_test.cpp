// The Qt backends of the desktop services: message boxes, input boxes, file
// and folder dialogs (answered through the modal runner), the shell over
// QDesktopServices, and exceptions and registry failures shown to the user.
#include "ui/app/DesktopBackends.h"
#include "ui/app/QtPrompt.h"
#include "ui/app/QtShell.h"

#include "platform/Messages.h"
#include "platform/messages_thread.h"
#include "rtl/SysUtils.h"
#include "ui/widgets/ModalRunner.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// QDesktopServices calls a URL handler as a slot found by name, so this has to be a QObject with
// Q_OBJECT, and the .moc include at the end of the file supplies its meta-object.
class TUrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> Urls;
public slots:
    // Appends in order of arrival, so a test can check the sequence of opened URLs as well as
    // their values.
    void Catch(const QUrl& url) { Urls << url; }
};

// Runs the Qt prompt service with a scripted modal runner in place of a user. A test queues an
// answer under a dialog's name and then makes the service call; the answer inspects the dialog and
// closes it.
struct QtPrompt : ::testing::Test
{
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    TQtPromptService Service;

    void SetUp() override { SetModalRunner(Runner); }
    void TearDown() override
    {
        // The global runner is cleared first, so a failed check leaves nothing installed for the
        // next test. The fixture's own shared pointer keeps the runner alive for the two checks
        // below.
        SetModalRunner(nullptr);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        // An answer still queued means that a dialog the test expected never opened.
        EXPECT_EQ(Runner->PendingAnswers(), 0u);
    }
};

// The cast is unchecked, so pass only dialogs that are known to be message boxes, as in answers
// queued under "MessageBox".
QMessageBox& Box(QDialog& d)
{
    return static_cast<QMessageBox&>(d);
}

} // namespace

TEST_F(QtPrompt, MessageBoxButtonsIconsDefaultsAndAnswers)
{
    using B = QMessageBox::StandardButton;
    // Each row gives the flags, what the box must look like and how it is answered. Two rows cover
    // less obvious rules: Escape on a box with only OK still returns IDOK, and MB_DEFBUTTON3 on
    // the two-button Retry/Cancel box falls back to the first button, Retry.
    struct
    {
        unsigned Flags;
        QList<B> Buttons;
        B Default;
        QMessageBox::Icon Icon;
        B Press; // NoButton: Escape
        int Result;
    } const cases[] = {
        {MB_OK | MB_ICONERROR, {B::Ok}, B::Ok, QMessageBox::Critical, B::Ok, IDOK},
        {MB_OK, {B::Ok}, B::Ok, QMessageBox::NoIcon, B::NoButton, IDOK},
        {MB_OKCANCEL | MB_ICONINFORMATION,
         {B::Ok, B::Cancel},
         B::Ok,
         QMessageBox::Information,
         B::NoButton,
         IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
         {B::Yes, B::No},
         B::No,
         QMessageBox::Question,
         B::Yes,
         IDYES},
        {MB_YESNO, {B::Yes, B::No}, B::Yes, QMessageBox::NoIcon, B::NoButton, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3,
         {B::Yes, B::No, B::Cancel},
         B::Cancel,
         QMessageBox::NoIcon,
         B::No,
         IDNO},
        {MB_ABORTRETRYIGNORE | MB_ICONWARNING,
         {B::Abort, B::Retry, B::Ignore},
         B::Abort,
         QMessageBox::Warning,
         B::Ignore,
         IDIGNORE},
        {MB_RETRYCANCEL | MB_DEFBUTTON3,
         {B::Retry, B::Cancel},
         B::Retry,
         QMessageBox::NoIcon,
         B::Retry,
         IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Flags);
        // The answer holds c by reference. That works because the MessageBox call at the end of
        // the same pass uses the answer up before the loop moves on.
        Runner->Answer("MessageBox", [&](QDialog& d) {
            QMessageBox& box = Box(d);
            QList<B> buttons;
            for (QAbstractButton* button : box.buttons())
                buttons << box.standardButton(button);
            // The box lists its buttons in an order that may follow the platform's layout, so both
            // lists are sorted and only the set of buttons is compared.
            std::sort(buttons.begin(), buttons.end());
            QList<B> expected = c.Buttons;
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(buttons, expected);
            EXPECT_EQ(box.defaultButton(), box.button(c.Default));
            EXPECT_EQ(box.icon(), c.Icon);
            if (c.Press == B::NoButton)
                QTest::keyClick(&box, Qt::Key_Escape);
            else
                box.button(c.Press)->click();
        });
        EXPECT_EQ(Service.MessageBox("Question?", "Caption", c.Flags), c.Result);
    }
}

TEST_F(QtPrompt, MessageBoxTextIsPlainAndAnEmptyCaptionIsTheProgramsName)
{
    // The text arrives with its CRLF turned into a single newline, and the markup stays visible as
    // typed because the format is plain text. Server replies such as this 550 line must not be
    // rendered as HTML.
    Runner->Answer("MessageBox", [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Kestrix");
        EXPECT_EQ(Box(d).text(), "550 <b>x</b>\nsecond line");
        EXPECT_EQ(Box(d).textFormat(), Qt::PlainText);
        Box(d).button(QMessageBox::Ok)->click();
    });
    EXPECT_EQ(Service.MessageBox("550 <b>x</b>\r\nsecond line", "", MB_OK), IDOK);
    // Through the program's own calls: MessageDlg gives the kind's caption.
    SetPromptService(std::make_shared<TQtPromptService>());
    // The fixture's runner answers this box too: it is installed globally, not tied to one service
    // object.
    Runner->Answer("MessageBox", [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Warning");
        EXPECT_EQ(Box(d).icon(), QMessageBox::Warning);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    EXPECT_EQ(MessageDlg("Careful", mtWarning, MB_YESNO), IDNO);
    // The service is global and would otherwise outlive this test.
    SetPromptService(nullptr);
}

TEST_F(QtPrompt, InputBoxMaskedOrNotKeepsTheValueWhenCancelled)
{
    // Masking may change only the echo mode, so both variants go through the same accept and
    // cancel steps.
    for (bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        Runner->Answer("InputQuery", [&](QDialog& d) {
            auto& input = static_cast<QInputDialog&>(d);
            EXPECT_EQ(input.windowTitle(), "Password");
            EXPECT_EQ(input.labelText(), "Password for ftp.example:");
            EXPECT_EQ(input.textValue(), "old");
            EXPECT_EQ(input.textEchoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
            input.setTextValue("new");
            input.accept();
        });
        std::string value = "old";
        EXPECT_TRUE(Service.InputQuery("Password", "Password for ftp.example:", value, masked));
        EXPECT_EQ(value, "new");

        // The text is changed before Escape, so the check on "old" below proves that a cancelled
        // box discards typed input rather than merely returning an untouched value.
        Runner->Answer("InputQuery", [](QDialog& d) {
            static_cast<QInputDialog&>(d).setTextValue("typed");
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        value = "old";
        EXPECT_FALSE(Service.InputQuery("Password", "Password for ftp.example:", value, masked));
        EXPECT_EQ(value, "old");
    }
}

TEST_F(QtPrompt, FileDialogTakesTheRequestAndLeavesTheCurrentFolder)
{
    // Kept for comparison after the call, since the answer below deliberately moves the process to
    // another folder.
    const QString start = QDir::currentPath();
    const QString folder = QDir::homePath() + "/queues";
    ASSERT_TRUE(QDir().mkpath(folder));
    TFileDialog request;
    request.Title = "Save Queue";
    request.Filter = "Queue files (*.qfl)|*.qfl|Any files (*.*)|*.*";
    request.DefaultExt = "qfl";
    request.InitialDir = folder.toStdString();
    request.FileName = "Kestrix.QFL";
    request.Save = true;
    request.OverwritePrompt = true;
    Runner->Answer("FileDialog", [&](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        EXPECT_EQ(dialog.windowTitle(), "Save Queue");
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
        // The Windows pattern *.* becomes a bare *, in the visible name as well, because Qt would
        // match *.* only against names containing a dot.
        EXPECT_EQ(dialog.nameFilters(), (QStringList{"Queue files (*.qfl)", "Any files (*)"}));
        EXPECT_EQ(dialog.defaultSuffix(), "qfl");
        EXPECT_EQ(QDir(dialog.directory()).absolutePath(), folder);
        QDir::setCurrent(folder); // whatever the dialog does to the current folder
        // Reaches into Qt's own dialog by the object name of its name field, so this needs the
        // Qt-drawn dialog and not a native one.
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("mine"); // typed by the user
        // Called through the QDialog reference because QFileDialog declares its accept as
        // protected; the virtual call still runs the QFileDialog version.
        d.accept(); // the file dialog's own accept, as its button would
    });
    EXPECT_TRUE(Service.PromptForFile(request));
    // The typed "mine" comes back as a full path: the dialog's folder is put in front and the
    // default extension is added, giving folder/mine.qfl.
    EXPECT_EQ(request.FileName, (folder + "/mine.qfl").toStdString());
    EXPECT_EQ(QDir::currentPath(), start);

    // The same request is used again, now holding the path chosen above, so the cancelled open can
    // show that FileName stays as it was.
    request.Save = false;
    request.MustExist = true;
    Runner->Answer("FileDialog", [](QDialog& d) {
        auto& dialog = static_cast<QFileDialog&>(d);
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
        dialog.reject();
    });
    EXPECT_FALSE(Service.PromptForFile(request));
    EXPECT_EQ(request.FileName, (folder + "/mine.qfl").toStdString());
}

// Filters come as name|patterns pairs. In "Text|*.txt;*.log" the semicolon list becomes "Text
// (*.txt *.log)"; a pair whose pattern list is just ";" is dropped, and a name with no pattern
// after it gives no filter at all.
TEST(QtNameFilters, WindowsFiltersBecomeQtFilters)
{
    struct
    {
        const char* Filter;
        QStringList Expected;
    } const cases[] = {
        {"Queue files (*.qfl)|*.qfl", {"Queue files (*.qfl)"}},
        {"Text|*.txt;*.log|All (*.*)|*.*", {"Text (*.txt *.log)", "All (*)"}},
        {"Empty|;|Text|*.txt; *.TXT", {"Text (*.txt *.TXT)"}},
        {"No pattern", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QtNameFilters(c.Filter), c.Expected) << c.Filter;
}

TEST_F(QtPrompt, FolderDialogIsThePickerWithTheTitleAboveItsTree)
{
    const QString folder = QDir::homePath() + "/picked";
    ASSERT_TRUE(QDir().mkpath(folder));
    Runner->Answer("frmSelectFolder", [](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Browse for Folder");
        EXPECT_EQ(d.findChild<QLabel*>("pCaption")->text(), "Local folder");
        d.findChild<QPushButton*>("bOk")->click();
    });
    std::string chosen = folder.toStdString();
    EXPECT_TRUE(Service.PromptForFolder("Local folder", chosen));
    // The picker returns the folder with a trailing slash, although it was given one without.
    EXPECT_EQ(chosen, (folder + "/").toStdString());
}

TEST(QtShell, TargetsBecomeUrlsAndReachTheDesktop)
{
    const QString file = QDir::currentPath() + "/present.txt";
    // Creates an empty file, so that the bare name "present.txt" refers to something real. The
    // kxhelp.chm case shows that a name this test does not create is resolved against the current
    // folder too.
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_EQ(ShellUrl(file.toStdString()), QUrl::fromLocalFile(file));
    EXPECT_EQ(ShellUrl("present.txt"), QUrl::fromLocalFile(file));
    EXPECT_EQ(ShellUrl("kxhelp.chm"), QUrl::fromLocalFile(QDir::currentPath() + "/kxhelp.chm"));
    EXPECT_EQ(ShellUrl("https://www.kestrix.example/"), QUrl("https://www.kestrix.example/"));
    EXPECT_EQ(ShellUrl("mailto:support@kestrix.example"), QUrl("mailto:support@kestrix.example"));

    TUrlCatcher catcher;
    // Handlers replace the desktop's own opening for these schemes, so no mail program or browser
    // starts during the test.
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "Catch");
    TQtShell shell;
    EXPECT_TRUE(shell.Open("mailto:support@kestrix.example"));
    EXPECT_TRUE(shell.Open("https://www.kestrix.example/"));
    EXPECT_TRUE(shell.Open("present.txt"));
    // The registrations are process-wide while the catcher is local to this test, so they are
    // removed before it goes away.
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_EQ(catcher.Urls, (QList<QUrl>{QUrl("mailto:support@kestrix.example"),
                                         QUrl("https://www.kestrix.example/"), QUrl::fromLocalFile(file)}));
}

// Installs a recording prompt and the application's exception handler, so that errors reported
// outside any test call end up as message box calls that can be inspected.
struct ShownErrors : ::testing::Test
{
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    void SetUp() override
    {
        SetPromptService(Prompt);
        ApplicationHandleException = ShowApplicationException;
    }
    void TearDown() override
    {
        ApplicationHandleException = nullptr;
        SetPromptService(nullptr);
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
    }
    // The box appears later, from the event loop, so this keeps processing events for up to ten
    // seconds. The size check must come before the indexing, and it also fails when a second box
    // was shown. A failed ASSERT here leaves only this helper, not the test that called it.
    void ExpectBox(const std::string& text)
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Prompt->Calls().empty(); }, 10000));
        ASSERT_EQ(Prompt->Calls().size(), 1u);
        EXPECT_EQ(Prompt->Calls()[0].Text, text);
        EXPECT_EQ(Prompt->Calls()[0].Caption, "Kestrix");
        EXPECT_EQ(Prompt->Calls()[0].Flags, MB_OK | MB_ICONERROR);
    }
};

TEST_F(ShownErrors, AnExceptionFromAnEventHandlerIsShownAfterTheHandlerReturns)
{
    // WParam picks the exception: 2 throws EAbort, which must show nothing, and other values throw
    // an ordinary Exception. With one answer queued and exactly one call expected, a box for the
    // EAbort would fail the test.
    const HWND window = AllocateHWnd([](TMessage& m) {
        if (m.WParam == 2)
            throw EAbort();
        throw Exception("The listing could not be read.");
    });
    Prompt->AnswerMessageBox(IDOK);
    SendMessage(window, WM_USER, 2, 0); // silent
    SendMessage(window, WM_USER, 1, 0);
    // Not from inside the dispatch: the box's own event loop would re-enter
    // the socket or session whose handler failed.
    EXPECT_TRUE(Prompt->Calls().empty());
    ExpectBox("The listing could not be read.");
    DeallocateHWnd(window);
}

TEST_F(ShownErrors, AnExceptionOnAWorkersWindowIsShownOnTheGuiThread)
{
    TWindowThread worker;
    HWND window = 0;
    // The window is created on the worker, so its messages are handled there. The handle is
    // written through a captured reference and used right below, which relies on Run returning
    // after the function has run.
    worker.Run([&] { window = AllocateHWnd([](TMessage&) { throw Exception("worker failure"); }); });
    Prompt->AnswerMessageBox(IDOK);
    // Posted rather than sent, so the handler throws in the worker's own message loop while this
    // thread goes on to wait for the box.
    PostMessage(window, WM_USER, 0, 0);
    ExpectBox("worker failure");
    // The window is destroyed on the thread that created it.
    worker.Run([&] { DeallocateHWnd(window); });
}

// A registry failure takes the same deferred route to the user, with its text unchanged and the
// same caption and error icon as an exception.
TEST_F(ShownErrors, ARegistryFailureIsShown)
{
    Prompt->AnswerMessageBox(IDOK);
    ReportRegistryError("The settings could not be saved: No space left on device");
    ExpectBox("The settings could not be saved: No space left on device");
}

#include "desktopbackends_gui_test.moc"

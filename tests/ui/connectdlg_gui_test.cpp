// The quick connect dialog against a site store in the test's own folder.
#include "ui/dialogs/KU_ConnectDlg.h"

#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "platform/SaveFile.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_BoundedSpin.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The dialog works on program-wide state: the options, the site manager, the stored history, the
// prompt service and the modal runner. SetUp puts known values in their place and TearDown undoes
// what would reach the next test.
class QuickConnect : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPromptService(Prompt);
        SetModalRunner(Runner);
        // The copy must be taken before the first change below, since TearDown restores from it.
        SavedOptions = Options;
        Options.UserEmail = "me@example.org";
        Options.FtpProxyType = 4;
        Options.FtpProxyHost = "gate.example";
        Options.FtpProxyPort = 1080;
        Options.ListExtraCmd = "-a";
        // An empty history and no store file give each test the same start, whatever hosts and
        // sites the one before it wrote.
        SaveRegistryList("History", HostList({}));
        QFile::remove(SiteStoreFileName);
        CreateSiteManager();
        auto Folder = std::make_unique<TFtpSiteInfo>();
        // A folder entry: id 0, level 0 and an empty host, so a search for an empty host could hit
        // it.
        Folder->Site = {0, true, 0, "Work", ""};
        SiteManager->Add(std::move(Folder));
        auto Site = std::make_unique<TFtpSiteInfo>();
        // Level 1 puts the site beneath the folder. It is added second, so the tests find it as
        // Sites[1].
        Site->Site = {SiteManager->NewSiteId(), false, 1, "Example", "kept"};
        Site->Detail = {"ftp.example.com", 2121, "ann", "pw", "/pub", "/tmp", false, false, true};
        // These fields have values of their own so that a test can tell whether an update from the
        // dialog leaves them alone.
        Site->UseOwnConnection = 1;
        Site->ConnTimeout = 44;
        Site->Proxy.ProxyPort = 21;
        Site->DownloadCount = 7;
        Site->Connections = 2;
        // The id is noted before the move below, which leaves Site empty.
        ExampleId = Site->Site.Id;
        SiteManager->Add(std::move(Site));
    }

    void TearDown() override
    {
        // Lifts the write limit that the last test sets, even when that test ended early.
        SetSaveFileWriteLimitForTesting(-1);
        // Checked after every test: a prompt that nobody expected, or a prepared answer that was
        // never asked for, fails it here.
        EXPECT_TRUE(Prompt->Errors().empty());
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        // The manager is a plain global pointer, so it is deleted and cleared by hand.
        delete SiteManager;
        SiteManager = nullptr;
        Options = SavedOptions;
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
    }

    // Finds a widget by object name and type. If either does not match, the result is null and the
    // failure names the widget.
    template <class T> static T* Child(QWidget& D, const char* Name)
    {
        T* Widget = D.findChild<T*>(Name);
        EXPECT_NE(Widget, nullptr) << Name;
        return Widget;
    }
    static QLineEdit* Edit(QWidget& D, const char* Name) { return Child<QLineEdit>(D, Name); }
    static void TypeHost(QWidget& D, const QString& Host)
    {
        QComboBox* Box = Child<QComboBox>(D, "cbHost");
        // With the old text selected, the first key replaces it, and the dialog sees the host grow
        // letter by letter as from a user.
        Box->lineEdit()->selectAll();
        QTest::keyClicks(Box->lineEdit(), Host);
    }
    // A plain list, as the history is kept.
    static std::shared_ptr<TStringList> HostList(const std::vector<std::string>& Hosts)
    {
        auto List = std::make_shared<TStringList>();
        List->NameValueSeparator = '\0';
        for (const std::string& Host : Hosts)
            List->Add(Host);
        return List;
    }
    static void Ok(QWidget& D) { Child<QPushButton>(D, "bOk")->click(); }
    // Reads the list back from where it is stored, so the tests see what was saved and not what
    // the combo box shows.
    static std::vector<std::string> History()
    {
        std::shared_ptr<TStringList> List;
        LoadRegistryList("History", List);
        std::vector<std::string> Lines;
        for (int I = 0; I < List->Count(); ++I)
            Lines.push_back(List->Get(I));
        return Lines;
    }

    // The fixture keeps its own hold on both scripted services, to queue answers and look at the
    // calls while the dialog uses them.
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    TOptions SavedOptions;
    int32_t ExampleId = 0;
};

} // namespace

// Hosts are matched without regard to case. The stored record takes the new spelling and password
// but keeps its id, its place and what the dialog does not edit.
TEST_F(QuickConnect, AStoredHostInOtherCaseIsUpdatedInPlace)
{
    TfrmConnectTo D;
    D.show();
    EXPECT_FALSE(Child<QPushButton>(D, "bOk")->isEnabled());
    TypeHost(D, "FTP.Example.COM");
    EXPECT_TRUE(Child<QPushButton>(D, "bOk")->isEnabled());
    EXPECT_EQ(Edit(D, "eUsername")->text(), "ann");
    EXPECT_EQ(Edit(D, "ePassword")->text(), "pw");
    EXPECT_EQ(Child<TBoundedSpinBox>(D, "ePort")->value(), 2121);
    EXPECT_EQ(Edit(D, "eRemoteDir")->text(), "/pub");
    EXPECT_FALSE(Child<QCheckBox>(D, "ckAnonymous")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(D, "ckPassive")->isChecked());
    Edit(D, "ePassword")->setText("new pw");
    // A transfer the main window counts while the dialog is open.
    SiteManager->FindById(ExampleId)->DownloadCount = 8;
    Ok(D);
    ASSERT_EQ(D.result(), QDialog::Accepted);
    // Still two entries: the other spelling did not add a second site.
    ASSERT_EQ(SiteManager->Count(), 2);
    const TFtpSiteInfo& Stored = *SiteManager->Sites[1];
    EXPECT_EQ(Stored.Site.Id, ExampleId);
    EXPECT_EQ(Stored.Site.Name, "Example");
    EXPECT_EQ(Stored.Site.Level, 1);
    EXPECT_EQ(Stored.Site.Text2, "kept");
    EXPECT_EQ(Stored.Detail.Host, "FTP.Example.COM");
    EXPECT_EQ(Stored.Detail.Password, "new pw");
    // 8, not the 7 from before the dialog opened: storing the login must not put back an old
    // count.
    EXPECT_EQ(Stored.DownloadCount, 8);
    EXPECT_EQ(Stored.Connections, 2);
    EXPECT_EQ(Stored.ConnTimeout, 44);
    EXPECT_EQ(D.Site().Site.Id, ExampleId);
    EXPECT_EQ(D.SessionLogin().SiteTag.Name, "Example");
}

// The folder "Work" at the top of the store has an empty host.
TEST_F(QuickConnect, BlanksAreNoHostAndBlanksAroundAHostAreNoPartOfIt)
{
    TfrmConnectTo D;
    D.show();
    QPushButton* OkButton = Child<QPushButton>(D, "bOk");
    // Blanks alone amount to an empty host, which is also what the folder has. The login must stay
    // at the defaults instead of coming from the folder.
    TypeHost(D, "   ");
    EXPECT_FALSE(OkButton->isEnabled());
    EXPECT_EQ(Edit(D, "eUsername")->text(), "anonymous") << "no record's login for no host";
    // Clicking a disabled button does nothing in Qt, so the dialog is not accepted and neither
    // history nor store changes.
    Ok(D);
    EXPECT_NE(D.result(), QDialog::Accepted);
    EXPECT_EQ(History(), std::vector<std::string>{});
    EXPECT_EQ(SiteManager->Count(), 2);
    EXPECT_EQ(SiteManager->Sites[0]->Detail.User, "") << "the folder took no login";

    // The stored site of the trimmed host is found, shown and updated in place.
    TypeHost(D, "  ftp.example.com  ");
    EXPECT_TRUE(OkButton->isEnabled());
    EXPECT_EQ(Edit(D, "eUsername")->text(), "ann");
    EXPECT_EQ(Edit(D, "ePassword")->text(), "pw");
    Ok(D);
    ASSERT_EQ(D.result(), QDialog::Accepted);
    // The history gets the host without its blanks, the same form that went into the site and the
    // session.
    EXPECT_EQ(History(), std::vector<std::string>{"ftp.example.com"});
    ASSERT_EQ(SiteManager->Count(), 2);
    const TFtpSiteInfo& Stored = *SiteManager->Sites[1];
    EXPECT_EQ(Stored.Detail.Host, "ftp.example.com");
    EXPECT_EQ(Stored.Detail.User, "ann");
    EXPECT_EQ(Stored.Detail.Password, "pw");
    EXPECT_EQ(SiteManager->Sites[0]->Detail.Host, "");
    EXPECT_EQ(D.SessionLogin().Host, "ftp.example.com");
    EXPECT_EQ(D.SessionLogin().SiteTag.Id, ExampleId);
}

TEST_F(QuickConnect, AnUnknownHostIsAddedWithAFreshIdThatReachesTheCaller)
{
    TfrmConnectTo D;
    D.show();
    // A stored host comes first so that its login is on show; going on to an unknown host must
    // then bring back the defaults and not leave "ann" behind.
    TypeHost(D, "ftp.example.com");
    EXPECT_EQ(Edit(D, "eUsername")->text(), "ann");
    TypeHost(D, "files.example.net");
    EXPECT_EQ(Edit(D, "eUsername")->text(), "anonymous");
    EXPECT_EQ(Edit(D, "ePassword")->text(), "me@example.org");
    EXPECT_EQ(Child<TBoundedSpinBox>(D, "ePort")->value(), 21);
    EXPECT_EQ(Edit(D, "eRemoteDir")->text(), "");
    Ok(D);
    ASSERT_EQ(SiteManager->Count(), 3);
    const TFtpSiteInfo& Added = *SiteManager->Sites[2];
    EXPECT_EQ(Added.Detail.Host, "files.example.net");
    EXPECT_EQ(Added.Site.Name, "");
    // A new site goes to the end of the store at level 0, so it does not land in the folder.
    EXPECT_EQ(Added.Site.Level, 0);
    EXPECT_FALSE(Added.Site.IsFolder);
    EXPECT_NE(Added.Site.Id, 0);
    EXPECT_NE(Added.Site.Id, ExampleId);
    // The id has to lead back to this very record, since the caller is given the id as well.
    EXPECT_EQ(SiteManager->FindById(Added.Site.Id), &Added);
    EXPECT_EQ(D.Site().Site.Id, Added.Site.Id);
    EXPECT_EQ(D.SessionLogin().SiteTag.Id, Added.Site.Id);
}

TEST_F(QuickConnect, AnAnonymousSiteIsStoredWithoutAPasswordButTheSessionGetsTheAddress)
{
    TfrmConnectTo D;
    D.show();
    TypeHost(D, "anon.example");
    EXPECT_TRUE(Child<QCheckBox>(D, "ckAnonymous")->isChecked());
    EXPECT_FALSE(Edit(D, "eUsername")->isEnabled());
    EXPECT_FALSE(Child<QCheckBox>(D, "ckSavePassword")->isEnabled());
    Ok(D);
    // New sites are appended, so the last entry is the one just added.
    const TFtpSiteInfo* Stored = SiteManager->Sites.back().get();
    EXPECT_EQ(Stored->Detail.User, "anonymous");
    EXPECT_EQ(Stored->Detail.Password, "");
    EXPECT_TRUE(Stored->Detail.Anonymous);
    EXPECT_FALSE(Stored->Detail.PromptPassword) << "an anonymous login is never asked for a password";
    // The stored record and the copy for the caller part ways here: the store has an empty
    // password, the caller gets the e-mail address from the options.
    EXPECT_EQ(D.Site().Detail.Password, "me@example.org");
    const TSessionLogin Login = D.SessionLogin();
    EXPECT_EQ(Login.User, "anonymous");
    EXPECT_EQ(Login.Password, "me@example.org");
    EXPECT_EQ(Login.Port, "21");
    // The firewall of the options, with "Use default settings".
    EXPECT_TRUE(D.UsesDefaultProxy());
    // These four come from the options set in SetUp; ports are handed to the session as text, so
    // 1080 becomes "1080".
    EXPECT_EQ(Login.ProxyType, 4);
    EXPECT_EQ(Login.ProxyHost, "gate.example");
    EXPECT_EQ(Login.ProxyPort, "1080");
    EXPECT_EQ(Login.ListParams, "-a");
}

TEST_F(QuickConnect, APasswordNotToBeSavedReachesOnlyTheCaller)
{
    TfrmConnectTo D;
    D.show();
    TypeHost(D, "private.example");
    // The box starts ticked for an unknown host, so this click turns the anonymous login off and
    // opens the user name for editing.
    Child<QCheckBox>(D, "ckAnonymous")->click();
    EXPECT_EQ(Edit(D, "eUsername")->text(), "anonymous") << "the defaults' user comes back";
    Edit(D, "eUsername")->setText("carl");
    Edit(D, "ePassword")->setText("secret");
    // This click unticks the box. The store then keeps an empty password and the mark to ask for
    // one, while the caller still gets "secret" for this session.
    Child<QCheckBox>(D, "ckSavePassword")->click();
    Ok(D);
    const TFtpSiteInfo* Stored = SiteManager->Sites.back().get();
    EXPECT_EQ(Stored->Detail.User, "carl");
    EXPECT_EQ(Stored->Detail.Password, "");
    EXPECT_TRUE(Stored->Detail.PromptPassword);
    EXPECT_EQ(D.Site().Detail.Password, "secret");

    // Shown again, the site says that its password is not saved.
    TfrmConnectTo Again;
    Again.show();
    TypeHost(Again, "private.example");
    EXPECT_FALSE(Child<QCheckBox>(Again, "ckSavePassword")->isChecked());
    EXPECT_EQ(Edit(Again, "ePassword")->text(), "");
    Again.done(QDialog::Rejected);
}

TEST_F(QuickConnect, ThePortFollowsItsRules)
{
    TfrmConnectTo D;
    D.show();
    TypeHost(D, "p.example");
    TBoundedSpinBox* Port = Child<TBoundedSpinBox>(D, "ePort");
    Port->setFocus();
    // An empty port or 0 gives the default 21, and the sixth digit of 655351 is refused. 990
    // stands last because it is the port expected in the store further down.
    const std::pair<QString, int> Cases[] = {{"0", 21}, {"", 21}, {"655351", 65535}, {"990", 990}};
    for (const auto& [Typed, Expected] : Cases) {
        QTest::keyClick(Port, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(Port, Qt::Key_Delete);
        QTest::keyClicks(Port, Typed);
        // Brings the typed text within the bounds while the focus stays in the port edit, ready
        // for the next case.
        CommitNumericEdits(&D);
        EXPECT_EQ(Port->value(), Expected) << Typed.toStdString();
    }
    // The folder must be queued before the click, which asks for it at once.
    Prompt->AnswerFolder(true, "/home/me/in");
    Child<QPushButton>(D, "bBrowseLocal")->click();
    EXPECT_EQ(Prompt->Calls().back().Caption, "Select Folder");
    Ok(D);
    EXPECT_EQ(SiteManager->Sites.back()->Detail.Port, 990);
    EXPECT_EQ(SiteManager->Sites.back()->Detail.LocalDir, "/home/me/in");
}

TEST_F(QuickConnect, TheHistoryKeepsTwentyHostsNewestFirst)
{
    std::vector<std::string> Hosts;
    for (int I = 0; I < 20; ++I)
        Hosts.push_back("h" + std::to_string(I) + ".example");
    SaveRegistryList("History", HostList(Hosts));
    {
        // The inner block ends the dialog before the history is read back.
        TfrmConnectTo D;
        D.show();
        QComboBox* Hosts = Child<QComboBox>(D, "cbHost");
        ASSERT_EQ(Hosts->count(), 20);
        EXPECT_EQ(Hosts->itemText(0), "h0.example");
        TypeHost(D, "H5.EXAMPLE");
        Ok(D);
    }
    std::vector<std::string> Lines = History();
    // The count stays at twenty because the entry moved: the old spelling is gone and the new one
    // stands first.
    ASSERT_EQ(Lines.size(), 20u);
    EXPECT_EQ(Lines[0], "H5.EXAMPLE");
    EXPECT_EQ(std::count(Lines.begin(), Lines.end(), "h5.example"), 0) << "the same host in other case moves";
    {
        TfrmConnectTo D;
        D.show();
        TypeHost(D, "new.example");
        Ok(D);
    }
    Lines = History();
    // The list was H5, h0 to h4, h6 to h19. With new.example in front that makes 21, so h19 drops
    // off the end and h18 becomes the last.
    ASSERT_EQ(Lines.size(), 20u);
    EXPECT_EQ(Lines[0], "new.example");
    EXPECT_EQ(Lines[1], "H5.EXAMPLE");
    EXPECT_EQ(Lines[19], "h18.example") << "the oldest went";
}

TEST_F(QuickConnect, AHostPickedFromTheListMovesToItsTop)
{
    SaveRegistryList("History", HostList({"a.example", "ftp.example.com", "c.example"}));
    TfrmConnectTo D;
    D.show();
    QComboBox* Hosts = Child<QComboBox>(D, "cbHost");
    Hosts->setFocus();
    Hosts->setCurrentIndex(0);
    // Qt reports a key press as the user's choice, unlike setCurrentIndex(). From entry 0 the key
    // reaches entry 1, ftp.example.com, which then moves to the top and stays selected.
    QTest::keyClick(Hosts, Qt::Key_Down); // a user's pick: the next entry
    EXPECT_EQ(Hosts->itemText(0), "ftp.example.com");
    EXPECT_EQ(Hosts->currentText(), "ftp.example.com");
    EXPECT_EQ(Edit(D, "eUsername")->text(), "ann") << "the stored site's login is shown";
    D.done(QDialog::Rejected);
}

TEST_F(QuickConnect, AFirewallWithoutAHostKeepsTheDialogOpen)
{
    TfrmConnectTo D;
    D.show();
    TypeHost(D, "fw.example");
    // Unticks the default settings. The firewall type opens for a choice, but its host stays
    // closed until a type is picked.
    Child<QCheckBox>(D, "ckUseDefault")->click();
    QComboBox* Type = Child<QComboBox>(D, "cbProxyType");
    EXPECT_TRUE(Type->isEnabled());
    EXPECT_FALSE(Edit(D, "eProxyHost")->isEnabled());
    // The entry is looked up by the number stored with it, as its position in the list need not be
    // the same.
    Type->setCurrentIndex(Type->findData(6));
    EXPECT_TRUE(Edit(D, "eProxyHost")->isEnabled());
    // Prepared before OK, because the message appears during the click.
    Prompt->AnswerMessageBox(IDOK);
    Ok(D);
    EXPECT_TRUE(D.isVisible());
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].Text, "Please enter proxy information!");
    // The focus goes to the field that has to be filled in, and the site count below shows that
    // nothing was stored yet.
    EXPECT_EQ(D.focusWidget(), Edit(D, "eProxyHost"));
    EXPECT_EQ(SiteManager->Count(), 2);

    Edit(D, "eProxyHost")->setText("wall.example");
    Edit(D, "eProxyUser")->setText("fwuser");
    // No second answer is queued, so another message at this point would show up in the checks of
    // TearDown.
    Ok(D);
    EXPECT_FALSE(D.UsesDefaultProxy());
    EXPECT_EQ(D.GetProxyType(), 6);
    const TSessionLogin Login = D.SessionLogin();
    EXPECT_EQ(Login.ProxyType, 6);
    EXPECT_EQ(Login.ProxyHost, "wall.example");
    // The port was not touched and is 21, not the 1080 of the options: a site with its own
    // firewall does not borrow from them.
    EXPECT_EQ(Login.ProxyPort, "21");
    EXPECT_EQ(Login.FirewallUser, "fwuser");
    EXPECT_EQ(SiteManager->Sites.back()->Proxy.UseOwnProxy, 1);
}

TEST_F(QuickConnect, TheStoreIsWrittenWheneverTheDialogClosesAndAFailureIsShown)
{
    {
        TfrmConnectTo D;
        D.show();
        TypeHost(D, "written.example");
        Ok(D);
    }
    // A second manager that loads the file shows that the site reached the disk and not just the
    // manager in memory.
    TSiteManager Reloaded;
    Reloaded.LoadFromFile();
    EXPECT_GE(Reloaded.IndexOfHost("written.example", true), 0);

    // With the file gone, finding it again after the cancelled dialog proves that this closing
    // wrote it.
    QFile::remove(SiteStoreFileName);
    Runner->AnswerResult("frmConnectTo", QDialog::Rejected);
    {
        TfrmConnectTo D;
        EXPECT_EQ(RunModal(D), QDialog::Rejected);
    }
    EXPECT_TRUE(QFile::exists(SiteStoreFileName)) << "also after Cancel";

    // A limit of 0 makes the save fail. The message needs a prepared answer, and TearDown lifts
    // the limit again.
    SetSaveFileWriteLimitForTesting(0);
    Prompt->AnswerMessageBox(IDOK);
    TfrmConnectTo D;
    D.show();
    TypeHost(D, "full.example");
    Ok(D);
    // A failed save does not hold the dialog open, unlike the missing firewall host.
    EXPECT_FALSE(D.isVisible());
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_NE(Prompt->Calls()[0].Text.find("No space left"), std::string::npos);
    EXPECT_GE(SiteManager->IndexOfHost("full.example", true), 0) << "kept in memory for the next save";
}

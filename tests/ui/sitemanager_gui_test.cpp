// The site manager dialog through its real widgets, on a site store in the
// test's own folder.
#include "ui/dialogs/KU_SiteManager.h"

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
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// The 64-bit type carries into products such as 5 * GiB, which would overflow a 32-bit int.
constexpr int64_t GiB = int64_t(1) << 30;

// Each test starts with a folder "Work" holding the site "Alpha", and the site "Beta" beside the
// folder. Questions and modal runs go to scripted services: a test queues an answer before the
// action that asks for it, and TearDown fails the test if an answer was left unused.
class SiteManagerDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPromptService(Prompt);
        SetModalRunner(Runner);
        // A store file left by an earlier test would add its records to the three made here, and
        // tests count on exactly three.
        QFile::remove(SiteStoreFileName);
        CreateSiteManager();
        // The store is a flat list in tree order, where Level gives the depth. Alpha at level 1
        // right after Work lies inside it; Beta at level 0 is back at the top.
        AddRecord(true, 0, "Work", "");
        AlphaId = AddRecord(false, 1, "Alpha", "alpha.example");
        // Add appends, so the last entry is the record just made. The reference is used only until
        // the next record is added.
        TFtpSiteInfo& Alpha = *SiteManager->Sites.back();
        Alpha.Detail.User = "ann";
        Alpha.Detail.Password = "pw";
        Alpha.UseOwnConnection = 1;
        Alpha.ConnTimeout = 45;
        Alpha.ConnRetry = 3;
        Alpha.ConnDelay = 9;
        Alpha.UploadCount = 4;
        BetaId = AddRecord(false, 0, "Beta", "beta.example");
        TFtpSiteInfo& Beta = *SiteManager->Sites.back();
        Beta.UploadCount = 3;
        Beta.UploadBytes = 5 * GiB;
        Beta.UploadSeconds = 10;
        Beta.Connections = 3;
        Beta.Attempts = 4;
        SiteManager->SaveToFile();
    }

    void TearDown() override
    {
        // The write limit outlives the test object, so it is lifted here even if a test stopped at
        // a failed assertion before lifting it.
        SetSaveFileWriteLimitForTesting(-1);
        EXPECT_TRUE(Prompt->Errors().empty());
        // An answer still pending means that a question the test expected was never asked.
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        // The store is a global that SetUp creates anew for each test, so the fixture deletes it
        // and clears the pointer.
        delete SiteManager;
        SiteManager = nullptr;
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
    }

    // Appends a record with the least a test needs and returns its id. Folders have id 0, so only
    // the id of a site can be used with FindById.
    static int32_t AddRecord(bool Folder, int Level, const char* Name, const char* Host)
    {
        auto Site = std::make_unique<TFtpSiteInfo>();
        Site->Site = {Folder ? 0 : SiteManager->NewSiteId(), Folder, Level, Name, ""};
        Site->Detail.Host = Host;
        Site->Detail.Port = 21;
        Site->Proxy.ProxyPort = 21;
        // A negative time stands for a site that was never connected; the dialog shows it as "<not
        // available>".
        Site->LastConnected = -1.0;
        // Read before the move, after which Site no longer holds the record.
        const int32_t Id = Site->Site.Id;
        SiteManager->Add(std::move(Site));
        return Id;
    }

    // A missing widget is reported by name, but the check does not stop the test: the null pointer
    // still goes to the caller.
    template <class T> static T* Child(QWidget& D, const char* Name)
    {
        T* Widget = D.findChild<T*>(Name);
        EXPECT_NE(Widget, nullptr) << Name;
        return Widget;
    }
    static QTreeWidget* Tree(QWidget& D) { return Child<QTreeWidget>(D, "tvSites"); }
    // Searches all levels and gives null unless exactly one node has the name. A name used twice,
    // such as "New Site" in two folders, therefore looks the same as a deleted one.
    static QTreeWidgetItem* Item(QWidget& D, const QString& Name)
    {
        const QList<QTreeWidgetItem*> Found = Tree(D)->findItems(Name, Qt::MatchExactly | Qt::MatchRecursive);
        return Found.size() == 1 ? Found.front() : nullptr;
    }
    // The dialog may turn the change down and return to the node it came from, so tests that
    // depend on the outcome look at Current afterwards.
    static void Select(QWidget& D, const QString& Name) { Tree(D)->setCurrentItem(Item(D, Name)); }
    static QString Current(QWidget& D)
    {
        return Tree(D)->currentItem() ? Tree(D)->currentItem()->text(0) : QString();
    }
    // A click on a disabled button does nothing in Qt and reports nothing, so a test sees it only
    // through the missing effect.
    static void Click(QWidget& D, const char* Name) { Child<QPushButton>(D, Name)->click(); }
    static QLineEdit* Edit(QWidget& D, const char* Name) { return Child<QLineEdit>(D, Name); }
    static QStringList Children(QTreeWidgetItem* Item)
    {
        QStringList Names;
        for (int I = 0; I < Item->childCount(); ++I)
            Names << Item->child(I)->text(0);
        return Names;
    }

    // What the prompt service was asked since the last call.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> Result;
        // FSeen marks where the last call stopped, so each call returns only newer texts and an
        // empty result means nothing was asked in between.
        for (size_t I = FSeen; I < Prompt->Calls().size(); ++I)
            Result.push_back(Prompt->Calls()[I].Text);
        FSeen = Prompt->Calls().size();
        return Result;
    }

    // Returns a copy that a test can keep while the store changes. An unknown id fails the test
    // and yields a default record, so the checks that follow can still run.
    static TFtpSiteInfo Stored(int32_t Id)
    {
        const TFtpSiteInfo* Site = SiteManager->FindById(Id);
        EXPECT_NE(Site, nullptr) << Id;
        return Site ? *Site : TFtpSiteInfo{};
    }

    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    int32_t AlphaId = 0;
    int32_t BetaId = 0;

private:
    size_t FSeen = 0;
};

const std::string NoServer = "You must enter a server name!";

} // namespace

TEST_F(SiteManagerDialog, TheTreeMirrorsTheStoreAndASiteShowsItsRecord)
{
    SiteManager->FindById(BetaId)->Detail.Port = 0; // a store written elsewhere
    TfrmSiteManager D;
    D.show();
    QTreeWidgetItem* Root = Tree(D)->topLevelItem(0);
    EXPECT_EQ(Root->text(0), "All Ftp Sites");
    // Folders come before sites at the same level, so Beta follows Work despite its name.
    EXPECT_EQ(Children(Root), (QStringList{"Work", "Beta"}));
    EXPECT_EQ(Children(Item(D, "Work")), QStringList{"Alpha"});
    // The root is no record of the store, so there is nothing to edit or to connect to while it is
    // current.
    EXPECT_EQ(Current(D), "All Ftp Sites");
    EXPECT_FALSE(Child<QTabWidget>(D, "pcSite")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(D, "bConnect")->isEnabled());

    Select(D, "Beta");
    EXPECT_TRUE(Child<QTabWidget>(D, "pcSite")->isEnabled());
    EXPECT_EQ(Edit(D, "eHost")->text(), "beta.example");
    EXPECT_EQ(Child<TBoundedSpinBox>(D, "ePort")->text(), "21") << "no port is the FTP port";
    QTableWidget* Table = Child<QTableWidget>(D, "sgTransfer");
    // 5 GiB is shown whole, not as its low 32 bits.
    EXPECT_EQ(Table->item(1, 1)->text(), "5,368,709,120");
    EXPECT_EQ(Table->item(0, 1)->text(), "3");
    // The rate is in units of 1024 bytes a second: 5 GiB in 10 seconds is 536,870,912 bytes a
    // second, divided by 1024 is 524,288.
    EXPECT_EQ(Table->item(2, 1)->text(), "524,288.00");
    EXPECT_EQ(Table->item(2, 2)->text(), "0.00");
    EXPECT_EQ(Child<QLabel>(D, "lConnections")->text(), "3 / 4");
    EXPECT_EQ(Child<QLabel>(D, "lLastConnected")->text(), "<not available>");
    EXPECT_TRUE(Child<QPushButton>(D, "bConnect")->isEnabled());
    // The button follows the text as it changes; the site need not be left or saved first.
    Edit(D, "eHost")->clear();
    EXPECT_FALSE(Child<QPushButton>(D, "bConnect")->isEnabled());
}

TEST_F(SiteManagerDialog, NewSitesAreNumberedAmongTheirSiblingsInAnyCase)
{
    AddRecord(true, 0, "Empty", "");
    AddRecord(true, 0, "Other", "");
    // At level 1 after "Other", this record lies in that folder. Its lower-case name is what the
    // numbering has to recognise as taken.
    AddRecord(false, 1, "new site", "x.example");
    TfrmSiteManager D;
    D.show();
    Select(D, "Empty");
    // After the first pass the new site is current, so the next click adds a sibling. Each one
    // needs a host at once, as a site without a server name cannot be left.
    for (const char* Host : {"h1", "h2", "h3"}) {
        Click(D, "bNewSite");
        Edit(D, "eHost")->setText(Host);
    }
    EXPECT_EQ(Children(Item(D, "Empty")), (QStringList{"New Site", "New Site 1", "New Site 2"}));
    Select(D, "Other");
    Click(D, "bNewSite");
    // "new site" in this folder takes the plain name although its case differs, while the three
    // sites in "Empty" do not count: the result is 1, not 3.
    EXPECT_EQ(Current(D), "New Site 1");
    Edit(D, "eHost")->setText("h4");
    Select(D, "Empty");
    Click(D, "bNewFolder");
    EXPECT_EQ(Current(D), "New Folder");
    Click(D, "bSaveExit");
    EXPECT_EQ(D.result(), mrSaveExit);

    // A set drops duplicates, so its size equals the number of sites only if no id occurs twice.
    std::set<int32_t> Ids;
    int Sites = 0;
    for (const auto& Site : SiteManager->Sites)
        if (!Site->Site.IsFolder) {
            Ids.insert(Site->Site.Id);
            ++Sites;
        } else {
            EXPECT_EQ(Site->Site.Id, 0);
        }
    EXPECT_EQ(Ids.size(), size_t(Sites)) << "every site has an id of its own";
    // Id 0 belongs to folders, so no site may carry it.
    EXPECT_EQ(Ids.count(0), 0u);
    const TFtpSiteInfo* New = SiteManager->FindByName("New Site 2", true);
    ASSERT_NE(New, nullptr);
    EXPECT_EQ(New->Detail.Host, "h3");
    EXPECT_EQ(New->Site.Level, 1);
    EXPECT_TRUE(New->Detail.Anonymous);
    EXPECT_EQ(New->Detail.User, "anonymous");
    EXPECT_EQ(New->Detail.Password, "") << "an anonymous site keeps no password of its own";
}

TEST_F(SiteManagerDialog, ASiteWithoutAServerNameCannotBeLeftOrSaved)
{
    TfrmSiteManager D;
    D.show();
    Select(D, "Beta");
    Click(D, "bNewSite");
    const QString NewSite = Current(D);
    EXPECT_EQ(NewSite, "New Site");
    // One answer for the refused change of selection and one for the refused save.
    for (int I = 0; I < 2; ++I)
        Prompt->AnswerMessageBox(IDOK);
    Select(D, "Alpha");
    // The selection has gone back to the unfinished site, so the edit fields still belong to the
    // node that is marked.
    EXPECT_EQ(Current(D), NewSite);
    Click(D, "bSaveExit");
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(Messages(), (std::vector<std::string>{NoServer, NoServer}));
    EXPECT_EQ(D.focusWidget(), Edit(D, "eHost"));
    // The new site exists only in the dialog so far; the store still has its three records.
    EXPECT_EQ(SiteManager->Count(), 3);

    Edit(D, "eHost")->setText("new.example");
    Select(D, "Alpha");
    EXPECT_EQ(Current(D), "Alpha");
    Click(D, "bSaveExit");
    EXPECT_EQ(D.result(), mrSaveExit);
    ASSERT_NE(SiteManager->FindByName("New Site", true), nullptr);
    EXPECT_EQ(SiteManager->FindByName("New Site", true)->Detail.Host, "new.example");
}

TEST_F(SiteManagerDialog, CheckBoxesGiveBackWhatTheyHid)
{
    TfrmSiteManager D;
    D.show();
    Select(D, "Alpha");
    QCheckBox* Anonymous = Child<QCheckBox>(D, "ckAnonymous");
    QCheckBox* Prompting = Child<QCheckBox>(D, "ckPrompt");
    // Edited before the box is ticked: what comes back later must be this text and not the "ann"
    // of the stored record.
    Edit(D, "eUser")->setText("anna");
    Anonymous->click();
    EXPECT_EQ(Edit(D, "eUser")->text(), "anonymous");
    EXPECT_FALSE(Edit(D, "eUser")->isEnabled());
    // The anonymous password is the e-mail address from the options. It is no secret, so it is
    // shown in clear until the box is cleared again.
    EXPECT_EQ(Edit(D, "ePassword")->text().toStdString(), DefaultOptions.UserEmail);
    EXPECT_EQ(Edit(D, "ePassword")->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(Prompting->isEnabled());
    Anonymous->click();
    EXPECT_EQ(Edit(D, "eUser")->text(), "anna");
    EXPECT_EQ(Edit(D, "ePassword")->text(), "pw");
    EXPECT_EQ(Edit(D, "ePassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Prompting->isEnabled());

    // Asking for the password empties and locks the field, but the hidden "pw" must survive for
    // the second click.
    Prompting->click();
    EXPECT_EQ(Edit(D, "ePassword")->text(), "");
    EXPECT_FALSE(Edit(D, "ePassword")->isEnabled());
    Prompting->click();
    EXPECT_EQ(Edit(D, "ePassword")->text(), "pw");

    // Own connection values 45/3/9: the defaults while ticked, then back.
    Child<QTabWidget>(D, "pcSite")->setCurrentIndex(1);
    QCheckBox* Default = Child<QCheckBox>(D, "ckConnDefault");
    TBoundedSpinBox* Timeout = Child<TBoundedSpinBox>(D, "eConnTimeout");
    EXPECT_FALSE(Default->isChecked());
    EXPECT_EQ(Timeout->value(), 45);
    Default->click();
    EXPECT_EQ(Timeout->value(), DefaultOptions.ConnTimeout);
    EXPECT_FALSE(Timeout->isEnabled());
    Default->click();
    EXPECT_EQ(Timeout->value(), 45);
    EXPECT_EQ(Child<TBoundedSpinBox>(D, "eConnDelay")->value(), 9);
    // Saved with the defaults ticked: the switch is stored as 0, yet the 45 seconds hidden behind
    // it must be stored as well.
    Default->click();
    Click(D, "bSaveExit");
    const TFtpSiteInfo Alpha = Stored(AlphaId);
    EXPECT_EQ(Alpha.UseOwnConnection, 0);
    EXPECT_EQ(Alpha.ConnTimeout, 45) << "the own values are kept while the defaults are used";
    EXPECT_EQ(Alpha.Detail.User, "anna");
    EXPECT_EQ(Alpha.Detail.Password, "pw");
}

TEST_F(SiteManagerDialog, StatisticsCountedWhileOpenSurviveSaveAndExit)
{
    Runner->Answer("frmSiteManager", [this](QDialog& D) {
        Select(D, "Beta");
        Child<TBoundedSpinBox>(D, "ePort")->SetValue(2121);
        // Leaving Beta keeps its new port in the dialog, while the store has yet to learn of it.
        // The save must then join this edit with counters that move in the meantime.
        Select(D, "Alpha");
        Prompt->AnswerMessageBox(IDYES);
        Click(D, "bResetTransfer");
        EXPECT_EQ(Child<QTableWidget>(D, "sgTransfer")->item(0, 1)->text(), "0");
        // Meanwhile the main window counts finished transfers in the store.
        TFtpSiteInfo* Beta = SiteManager->FindById(BetaId);
        Beta->DownloadCount += 5;
        Beta->DownloadBytes += 3 * GiB;
        Beta->Connections += 1;
        Beta->UploadsRunning = 1;
        // Alpha had 4 uploads, was reset in the dialog and now stands at 6 in the store. The reset
        // wins on saving, so 0 is expected below.
        SiteManager->FindById(AlphaId)->UploadCount += 2;
        Click(D, "bSaveExit");
    });
    TfrmSiteManager D;
    EXPECT_EQ(RunModal(D), mrSaveExit);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Do you want to reset all transfer statistics for this site?"});
    const TFtpSiteInfo Beta = Stored(BetaId);
    EXPECT_EQ(Beta.Detail.Port, 2121);
    EXPECT_EQ(Beta.DownloadCount, 5);
    EXPECT_EQ(Beta.DownloadBytes, 3 * GiB);
    EXPECT_EQ(Beta.UploadBytes, 5 * GiB);
    // The 3 connections from SetUp plus the one counted while the dialog was open.
    EXPECT_EQ(Beta.Connections, 4);
    EXPECT_EQ(Beta.UploadsRunning, 1);
    EXPECT_EQ(Stored(AlphaId).UploadCount, 0) << "reset stays reset";

    // A second manager reads the file afresh, which shows that port and counters reached the disk
    // and not just the store in memory.
    TSiteManager Reloaded;
    Reloaded.LoadFromFile();
    ASSERT_NE(Reloaded.FindByName("Beta", true), nullptr);
    EXPECT_EQ(Reloaded.FindByName("Beta", true)->Detail.Port, 2121);
    EXPECT_EQ(Reloaded.FindByName("Beta", true)->DownloadCount, 5);
}

TEST_F(SiteManagerDialog, ConnectEndsWithTwelveAndTheChosenSite)
{
    TfrmSiteManager D;
    D.show();
    Select(D, "Work");
    // A folder has no server, so it cannot be connected to.
    EXPECT_FALSE(Child<QPushButton>(D, "bConnect")->isEnabled());
    Select(D, "Alpha");
    Edit(D, "eRemoteDir")->setText("/pub");
    // The scripted folder question is answered with a choice and its path, which ends up as the
    // local folder of the site.
    Prompt->AnswerFolder(true, "/home/ann/sites");
    Click(D, "bBrowseLocal");
    EXPECT_EQ(Prompt->Calls().back().Caption, "Select folder:");
    Click(D, "bConnect");
    EXPECT_EQ(D.result(), mrConnect);
    // The caller learns from this id which site to connect to; the result alone tells only that
    // Connect was pressed.
    EXPECT_EQ(D.ConnectSiteId, AlphaId);
    EXPECT_EQ(Stored(AlphaId).Detail.RemoteDir, "/pub");
    EXPECT_EQ(Stored(AlphaId).Detail.LocalDir, "/home/ann/sites");
}

TEST_F(SiteManagerDialog, TheProxyRuleKeepsTheDialogOpen)
{
    TfrmSiteManager D;
    D.show();
    Select(D, "Alpha");
    // Alpha starts with the default proxy, so this click unticks the box and gives the site proxy
    // settings of its own.
    Child<QCheckBox>(D, "ckProxyDefault")->click();
    QComboBox* Type = Child<QComboBox>(D, "cbProxyType");
    // Chosen by the value attached to the entry, the one stored as ProxyType, and not by its place
    // in the list.
    Type->setCurrentIndex(Type->findData(3));
    EXPECT_TRUE(Edit(D, "eProxyHost")->isEnabled());
    Prompt->AnswerMessageBox(IDOK);
    Click(D, "bConnect");
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Please fill the proxy information!"});
    Edit(D, "eProxyHost")->setText("fw.example");
    Click(D, "bConnect");
    EXPECT_EQ(D.result(), mrConnect);
    const TFtpSiteInfo Alpha = Stored(AlphaId);
    EXPECT_EQ(Alpha.Proxy.UseOwnProxy, 1);
    EXPECT_EQ(Alpha.Proxy.ProxyType, 3);
    EXPECT_EQ(Alpha.Proxy.ProxyHost, "fw.example");
    EXPECT_EQ(Alpha.Proxy.ProxyPort, 21);
}

TEST_F(SiteManagerDialog, DeletingTheShownNodeLeavesNothingPointingIntoIt)
{
    AddRecord(true, 0, "Empty", "");
    TfrmSiteManager D;
    D.show();
    Select(D, "Alpha");
    // Deleting Alpha also changes the selection. The pending edit must go with the node and not be
    // written to a record that no longer exists.
    Edit(D, "eHost")->setText("edited.example"); // not stored yet
    Click(D, "bDelete");
    EXPECT_EQ(Item(D, "Alpha"), nullptr);
    EXPECT_TRUE(Messages().empty()) << "a site goes without a question";
    // The node now shown takes edits and selection changes as any other.
    Select(D, "Beta");
    Edit(D, "eUser")->setText("bob");
    Select(D, "Empty");
    // An empty folder goes without a question: no answer is queued here, and the messages checked
    // below are only the two about "Work".
    Click(D, "bDelete");
    EXPECT_EQ(Item(D, "Empty"), nullptr);

    Select(D, "Work");
    // Work lost its only site above, so it needs a new one before deleting it raises the question.
    Click(D, "bNewSite");
    Edit(D, "eHost")->setText("n.example");
    Select(D, "Work");
    Prompt->AnswerMessageBox(IDNO);
    Click(D, "bDelete");
    ASSERT_NE(Item(D, "Work"), nullptr);
    Prompt->AnswerMessageBox(IDYES);
    Click(D, "bDelete");
    EXPECT_EQ(Messages(), (std::vector<std::string>(2, "Delete this folder and all its contents?")));
    EXPECT_EQ(Item(D, "Work"), nullptr);
    EXPECT_EQ(Item(D, "New Site"), nullptr);
    Select(D, "Beta");
    Click(D, "bSaveExit");
    EXPECT_EQ(D.result(), mrSaveExit);
    // Alpha, Empty and Work with its new site are all gone, which leaves Beta alone.
    ASSERT_EQ(SiteManager->Count(), 1);
    EXPECT_EQ(SiteManager->Sites[0]->Site.Name, "Beta");
    EXPECT_EQ(SiteManager->Sites[0]->Detail.User, "bob");
}

TEST_F(SiteManagerDialog, AFailedSaveKeepsTheDialogOpenAndTheStoreAsItWas)
{
    // With a limit of 0 every write of a save file fails, as on a full disk.
    SetSaveFileWriteLimitForTesting(0);
    Prompt->AnswerMessageBox(IDOK);
    TfrmSiteManager D; // opening saves the store once
    D.show();
    // Taking this message off the list also lets the later checks count only the messages of their
    // own step.
    ASSERT_EQ(Messages().size(), 1u);
    Select(D, "Beta");
    Edit(D, "eHost")->setText("moved.example");
    Prompt->AnswerMessageBox(IDOK);
    Click(D, "bSaveExit");
    EXPECT_TRUE(D.isVisible());
    const std::vector<std::string> Shown = Messages();
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_NE(Shown[0].find("No space left"), std::string::npos) << Shown[0];
    // The edit must not stay in memory after the failed write, or the store would differ from its
    // file.
    EXPECT_EQ(Stored(BetaId).Detail.Host, "beta.example") << "the store keeps what it held";
    EXPECT_EQ(Prompt->Calls().back().Flags & MB_ICONMASK, MB_ICONERROR);
    // Connect saves as well, and a failure keeps the dialog open the same way.
    Prompt->AnswerMessageBox(IDOK);
    Click(D, "bConnect");
    EXPECT_TRUE(D.isVisible());
    EXPECT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Stored(BetaId).Detail.Host, "beta.example");

    SetSaveFileWriteLimitForTesting(-1);
    // The edit was still in the dialog, so the save succeeds without typing it again.
    Click(D, "bSaveExit");
    EXPECT_EQ(D.result(), mrSaveExit);
    EXPECT_EQ(Stored(BetaId).Detail.Host, "moved.example");
}

TEST_F(SiteManagerDialog, CancelChangesNothingAndLabelsSortTheTree)
{
    TfrmSiteManager D;
    D.show();
    Select(D, "Beta");
    Edit(D, "eHost")->setText("changed.example");
    // With the root current, the new folder goes to the top level, beside Work and Beta.
    Select(D, "All Ftp Sites");
    Click(D, "bNewFolder");
    QTreeWidgetItem* Folder = Item(D, "New Folder");
    ASSERT_NE(Folder, nullptr);
    // Setting the text changes the item just as a finished label edit does, so the dialog reacts
    // with its check of the name and its sort.
    Folder->setText(0, "_tmp");
    QApplication::processEvents(); // the posted sort
    // In plain character codes "_" comes after the capital "W", so this order shows that names are
    // not compared by code alone. Beta stays last because folders come first.
    EXPECT_EQ(Children(Tree(D)->topLevelItem(0)), (QStringList{"_tmp", "Work", "Beta"}));
    Folder->setText(0, "zz");
    QApplication::processEvents();
    EXPECT_EQ(Children(Tree(D)->topLevelItem(0)), (QStringList{"Work", "zz", "Beta"}));
    Folder->setText(0, "  ");
    // No events are processed before this check: the old name returns at once, unlike the sort,
    // which waits for the event loop.
    EXPECT_EQ(Folder->text(0), "zz") << "an emptied label gets its name back";
    Click(D, "bCancel");
    EXPECT_EQ(D.result(), 2);
    // Neither the new folder nor the changed host has reached the store.
    EXPECT_EQ(SiteManager->Count(), 3);
    EXPECT_EQ(Stored(BetaId).Detail.Host, "beta.example");
}

TEST_F(SiteManagerDialog, EnterEndsALabelEditWithoutClosingTheDialog)
{
    Runner->Answer("frmSiteManager", [this](QDialog& D) {
        D.activateWindow();
        Select(D, "Work");
        Click(D, "bNewSite");
        QLineEdit* Label = nullptr;
        // The label editor is a line edit that the tree creates inside itself, so searching below
        // the tree leaves out the dialog's own fields.
        for (QLineEdit* Editor : Tree(D)->findChildren<QLineEdit*>())
            if (Editor->isVisible())
                Label = Editor;
        ASSERT_NE(Label, nullptr) << "the new site's label is being edited";
        Label->selectAll();
        QTest::keyClicks(Label, "Mine");
        // Return must stop at the label editor; if it went on to the dialog, a default button
        // could close it.
        QTest::keyClick(Label, Qt::Key_Return);
        // Qt's item delegate commits the text through a queued call after Return, so the new name
        // is in the tree only once events have run.
        QApplication::processEvents();
        EXPECT_TRUE(D.isVisible());
        EXPECT_EQ(Current(D), "Mine");
        // Without a server name the save below would be refused and the modal run would not end.
        Edit(D, "eHost")->setText("mine.example");
        Click(D, "bSaveExit");
    });
    TfrmSiteManager D;
    EXPECT_EQ(RunModal(D), mrSaveExit);
    ASSERT_NE(SiteManager->FindByName("Mine", true), nullptr);
    EXPECT_EQ(SiteManager->FindByName("Mine", true)->Detail.Host, "mine.example");
}

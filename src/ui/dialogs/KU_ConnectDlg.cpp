/*
 * Collects host, login, settings and proxy for a quick connect and keeps them in FSite, the
 * working record behind the controls. Each change of the host text loads FSite from the site store
 * or resets it to the defaults, and then shows it. OK checks the proxy, updates the history,
 * copies the controls into FSite and stores the site; SessionLogin then turns FSite into what the
 * session needs. FSite has to be filled before ShowSite runs, because the anonymous switch reads
 * the user name and password back from it.
 */
#include "ui/dialogs/KU_ConnectDlg.h"

#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/dialogs/KU_SiteTree.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

TFtpSiteInfo DefaultSite()
{
    TFtpSiteInfo Site;
    Site.Detail.Port = 21;
    Site.Detail.User = "anonymous";
    Site.Detail.Password = Options.UserEmail;
    Site.Detail.Anonymous = true;
    Site.Detail.Passive = Options.PassiveMode == 1;
    Site.Proxy.ProxyPort = 21;
    return Site;
}

} // namespace

TfrmConnectTo::TfrmConnectTo(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmConnectTo");
    setWindowTitle("Connect to");
    pcConnect = new QTabWidget(this);
    pcConnect->setObjectName("pcConnect");
    pcConnect->addTab(BuildLoginPage(), "Login Information");
    pcConnect->addTab(BuildSettingsPage(), "Settings");
    pcConnect->addTab(BuildProxyPage(), "Proxy/Firewall");

    const TOkCancel Buttons = MakeOkCancel(*this);
    bOk = Buttons.Ok;
    // Nothing has been typed yet, so there is no host to connect to; HostChanged enables the
    // button.
    bOk->setEnabled(false);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(pcConnect);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);
    connect(bOk, &QPushButton::clicked, this, &TfrmConnectTo::OkClick);

    LoadRegistryList("History", FHistory);
    for (int I = 0; I < FHistory->Count(); ++I)
        cbHost->addItem(FromStd(FHistory->Get(I)));
    // An editable combo box selects the first item added to it. Clearing that leaves the host
    // empty when the dialog opens, with the history in the list.
    cbHost->setCurrentIndex(-1);
    FSite = DefaultSite();
    // The copy is taken before ShowSite, which reaches SetAnonymous and writes the shown login
    // into FSite.
    FDefaultSite = FSite;
    ShowSite(&FSite);
    // From here on every change of the host text looks the host up.
    connect(cbHost, &QComboBox::editTextChanged, this, &TfrmConnectTo::HostChanged);
    connect(cbHost, &QComboBox::activated, this, &TfrmConnectTo::HostPicked);
}

TfrmConnectTo::~TfrmConnectTo() = default;

QWidget* TfrmConnectTo::BuildLoginPage()
{
    auto* Page = new QWidget;
    cbHost = new QComboBox(Page);
    cbHost->setObjectName("cbHost");
    cbHost->setEditable(true);
    // Typed text must not become an item by pressing Enter; the history is only extended in
    // OkClick.
    cbHost->setInsertPolicy(QComboBox::NoInsert);
    cbHost->setMinimumWidth(260);
    ePort = NewPortEdit(Page, "ePort");
    eUsername = NewEdit(Page, "eUsername");
    ckAnonymous = NewCheck(Page, "ckAnonymous", "&Anonymous");
    ePassword = NewEdit(Page, "ePassword", true);
    ckSavePassword = NewCheck(Page, "ckSavePassword", "&Save password");
    ckSavePassword->setChecked(true);
    eRemoteDir = NewEdit(Page, "eRemoteDir");

    auto* HostRow = new QHBoxLayout;
    HostRow->addWidget(cbHost, 1);
    auto* PortLabel = new QLabel("&Port:", Page);
    PortLabel->setBuddy(ePort);
    HostRow->addWidget(PortLabel);
    HostRow->addWidget(ePort);
    auto* UserRow = new QHBoxLayout;
    UserRow->addWidget(eUsername, 1);
    UserRow->addWidget(ckAnonymous);
    auto* PasswordRow = new QHBoxLayout;
    PasswordRow->addWidget(ePassword, 1);
    PasswordRow->addWidget(ckSavePassword);
    auto* Form = new QFormLayout(Page);
    AddBuddyRow(Form, "Ser&ver:", HostRow, cbHost);
    AddBuddyRow(Form, "&Username:", UserRow, eUsername);
    AddBuddyRow(Form, "Pass&word:", PasswordRow, ePassword);
    Form->addRow("&Remote directory:", eRemoteDir);

    // clicked is sent for the user's clicks but not for setChecked, so SetAnonymous can set the
    // box itself without being called again.
    connect(ckAnonymous, &QCheckBox::clicked, this, &TfrmConnectTo::SetAnonymous);
    return Page;
}

QWidget* TfrmConnectTo::BuildSettingsPage()
{
    auto* Page = new QWidget;
    eLocalDir = NewEdit(Page, "eLocalDir");
    QPushButton* Browse = NewBrowseButton(Page, "bBrowseLocal");
    ckPassive = NewCheck(Page, "ckPassive", "Enable PASV mode");
    auto* Form = new QFormLayout(Page);
    AddBuddyRow(Form, "&Local directory:", EditWithButton(eLocalDir, Browse), eLocalDir);
    Form->addRow("Passive Mode:", ckPassive);
    connect(Browse, &QPushButton::clicked, this, &TfrmConnectTo::BrowseLocalClick);
    return Page;
}

QWidget* TfrmConnectTo::BuildProxyPage()
{
    auto* Page = new QWidget;
    FProxy = std::make_unique<TProxyEdits>(Page, "ckUseDefault");
    auto* Layout = new QVBoxLayout(Page);
    Layout->addWidget(FProxy->Block);
    Layout->addStretch();
    return Page;
}

// Every time it is shown, the dialog starts on the login page with the cursor in the host,
// whichever page was left open.
void TfrmConnectTo::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    pcConnect->setCurrentIndex(0);
    cbHost->setFocus();
}

void TfrmConnectTo::ShowSite(const TFtpSiteInfo* Site)
{
    if (Site) {
        const TSiteDetail& D = Site->Detail;
        eUsername->setText(FromStd(D.User));
        // A site that prompts for its password shows an empty edit and an unticked save box.
        ePassword->setText(D.PromptPassword ? QString() : FromStd(D.Password));
        ckSavePassword->setChecked(!D.PromptPassword);
        ePort->SetValue(D.Port);
        eRemoteDir->setText(FromStd(D.RemoteDir));
        eLocalDir->setText(FromStd(D.LocalDir));
        ckPassive->setChecked(D.Passive);
        FProxy->Show(Site->Proxy);
        // Comes last because it overwrites the user name and password edits set above. For an
        // anonymous site it first saves those texts in FSite; for any other it fills the edits
        // from FSite.
        SetAnonymous(D.Anonymous);
    } else {
        eUsername->setText("anonymous");
        ePassword->setText(FromStd(Options.UserEmail));
        ckSavePassword->setChecked(true);
        ePort->SetValue(21);
        eRemoteDir->clear();
        eLocalDir->clear();
        ckPassive->setChecked(Options.PassiveMode == 1);
        SetAnonymous(true);
    }
}

// Switches between the fixed anonymous login and the user's own, with FSite as the place to keep
// the latter. With "bob" in the edit, ticking the box puts "bob" into FSite and shows "anonymous";
// unticking brings "bob" back. The mail address is shown in clear text, while a real password is
// masked.
void TfrmConnectTo::SetAnonymous(bool On)
{
    ckAnonymous->setChecked(On);
    if (On) {
        // Kept for a later switch back.
        FSite.Detail.User = eUsername->text().toStdString();
        FSite.Detail.Password = ePassword->text().toStdString();
        eUsername->setText("anonymous");
        ePassword->setText(FromStd(Options.UserEmail));
        ePassword->setEchoMode(QLineEdit::Normal);
    } else {
        eUsername->setText(FromStd(FSite.Detail.User));
        ePassword->setText(FromStd(FSite.Detail.Password));
        ePassword->setEchoMode(QLineEdit::Password);
    }
    // The anonymous values are fixed, so their edits are disabled, and so is the save box, which
    // has no meaning for them.
    for (QWidget* Control : {static_cast<QWidget*>(eUsername), static_cast<QWidget*>(ePassword),
                             static_cast<QWidget*>(ckSavePassword)})
        SetControlEnabled(Control, !On, true);
}

// Blanks around a host are no part of it, and blanks alone are no host: OK
// takes the trimmed text, so the same text decides here.
void TfrmConnectTo::HostChanged(const QString& Text)
{
    const std::string Host = Text.trimmed().toStdString();
    bOk->setEnabled(!Host.empty());
    // Runs on every keystroke, so the login edits follow the host: a stored host brings its own
    // login, and any other text returns to the defaults, including a login typed for the previous
    // text.
    const int Index = SiteManager && !Host.empty() ? SiteManager->IndexOfHost(Host, false) : -1;
    if (Index >= 0) {
        SiteManager->GetSite(Index, FSite);
        ShowSite(&FSite);
    } else {
        FSite = FDefaultSite;
        ShowSite(nullptr);
    }
}

void TfrmConnectTo::HostPicked(int Index)
{
    // Index 0 is already at the top and a negative index is no item.
    if (Index <= 0)
        return;
    const QString Host = cbHost->itemText(Index);
    // Moves the picked host to the top: picking C from A, B, C gives C, A, B. Removing the current
    // item makes the combo box select another one, so the index and the text are set again
    // afterwards. Only the drop-down list changes here; FHistory waits for OK.
    cbHost->removeItem(Index);
    cbHost->insertItem(0, Host);
    cbHost->setCurrentIndex(0);
    cbHost->setEditText(Host);
}

void TfrmConnectTo::BrowseLocalClick()
{
    // Folder carries the starting folder in and the chosen one out; the edit is written only when
    // the prompt reports a choice.
    std::string Folder = eLocalDir->text().toStdString();
    if (PromptForFolder("Select Folder", Folder))
        eLocalDir->setText(FromStd(Folder));
}

void TfrmConnectTo::OkClick()
{
    CommitNumericEdits(this);
    // Checked before anything is stored, so a missing proxy host leaves the history and the site
    // store as they were. The dialog stays open on page 2, the proxy page, with the cursor in the
    // empty edit.
    if (FProxy->NeedsFirewall() && FProxy->Host->text().isEmpty()) {
        MessageDlg("Please enter proxy information!", mtError, MB_OK);
        pcConnect->setCurrentIndex(2);
        FProxy->Host->setFocus();
        return;
    }
    const std::string Host = cbHost->currentText().trimmed().toStdString();
    AddMRUItem(*FHistory, Host);
    SaveRegistryList("History", FHistory);

    TSiteDetail& D = FSite.Detail;
    D.Host = Host;
    D.Port = ePort->Value();
    D.RemoteDir = eRemoteDir->text().toStdString();
    D.LocalDir = eLocalDir->text().toStdString();
    D.Anonymous = ckAnonymous->isChecked();
    D.Passive = ckPassive->isChecked();
    D.User = D.Anonymous ? "anonymous" : eUsername->text().toStdString();
    const std::string LoginPassword = D.Anonymous ? Options.UserEmail : ePassword->text().toStdString();
    // The stored record keeps no password unless it is to be saved; an
    // anonymous site logs in with the current address for anonymous logins,
    // so it is never asked for one.
    const bool Save = ckSavePassword->isChecked() && !D.Anonymous;
    // FSite passes through two states. With saving off it goes to StoreSite with an empty password
    // and PromptPassword set, and gets the typed password back only afterwards. An anonymous site
    // is stored with an empty password too, but with PromptPassword off.
    D.Password = Save ? LoginPassword : std::string();
    D.PromptPassword = !Save && !D.Anonymous;
    FProxy->Store(FSite.Proxy);
    StoreSite();
    // Must stay after StoreSite, which copies FSite into the store; set earlier, a password that
    // was not to be saved would be kept there. StoreSite may also have replaced FSite by the
    // stored record, whose password is the empty one.
    D.Password = LoginPassword;
    accept();
}

// Adds a site for an unknown host or updates the one that has it. Without a site manager nothing
// is stored, and the connection can still be made from FSite.
void TfrmConnectTo::StoreSite()
{
    if (!SiteManager)
        return;
    const int Index = SiteManager->IndexOfHost(FSite.Detail.Host, false);
    if (Index < 0) {
        // The tag is cleared first, so a new site takes over no name or other tag data; its id is
        // then drawn from the store and shared by FSite and the added copy.
        FSite.Site = TSiteTag{};
        FSite.Site.Id = SiteManager->NewSiteId();
        SiteManager->Add(std::make_unique<TFtpSiteInfo>(FSite));
        return;
    }
    // Only the login changes: the site keeps its place, name and id, and the
    // statistics that transfers may have added while the dialog was open.
    TFtpSiteInfo& Stored = *SiteManager->Sites[static_cast<size_t>(Index)];
    Stored.Detail = FSite.Detail;
    Stored.Proxy = FSite.Proxy;
    // Brings the stored tag back into FSite, so that Site() and SessionLogin name the stored site.
    FSite = Stored;
}

TSessionLogin TfrmConnectTo::SessionLogin() const
{
    // The options' values form the base and the site's fields are laid over them. The proxy of the
    // options therefore stays in force unless the site has its own.
    TSessionLogin Login = LoginWithOptions();
    Login.SiteTag = FSite.Site;
    Login.Host = FSite.Detail.Host;
    Login.Port = std::to_string(FSite.Detail.Port);
    Login.User = FSite.Detail.User;
    Login.Password = FSite.Detail.Password;
    Login.StartDir = FSite.Detail.RemoteDir;
    Login.LocalDir = FSite.Detail.LocalDir;
    Login.Passive = FSite.Detail.Passive;
    Login.OwnPassive = true;
    if (!UsesDefaultProxy())
        SetLoginProxy(Login, FSite.Proxy);
    return Login;
}

// QDialog sends accept and reject through here, so OK and Cancel both save. OkClick calls accept
// last, when the site is already in the store.
void TfrmConnectTo::done(int Result)
{
    SaveSiteStore();
    QDialog::done(Result);
}

/*
 * Collects the files and the server for one manual upload or download. The setters store a value
 * and show it in its control, but most typed text reaches the fields only through CheckInput,
 * which Finish runs before it closes the dialog with the queue or the immediate result. A failed
 * check shows a message, moves the focus and leaves the dialog open. Some setters depend on what
 * others stored, so the order of presetting matters.
 */
#include "ui/dialogs/KU_ManualTrans.h"

#include "engine/KU_Consts.h"
#include "platform/Prompt.h"
#include "ui/rules/KU_SelectionText.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

const char* const AnonymousUser = "anonymous";
constexpr int DefaultPort = 21;

QLabel* BuddyLabel(const QString& Text, QWidget* Buddy, QWidget* Parent)
{
    auto* Label = new QLabel(Text, Parent);
    Label->setBuddy(Buddy);
    return Label;
}

// A port number as typed; anything that is not one is the FTP port.
int PortOf(const QString& Text)
{
    bool Ok = false;
    const int Port = Text.trimmed().toInt(&Ok);
    // "2121" gives 2121, while "", "abc", "0" and "70000" all give 21.
    return Ok && Port > 0 && Port <= 65535 ? Port : DefaultPort;
}

// The file a remote path names must be a name a local file can take.
bool NamesAFile(const QString& RemotePath)
{
    // Without a "/" lastIndexOf gives -1, so the name starts at 0 and is the whole text.
    // "/pub/a.txt" gives "a.txt" and "/pub/" gives an empty name, which is refused.
    const QString Name = RemotePath.mid(RemotePath.lastIndexOf(u'/') + 1);
    return !Name.isEmpty() && Name != u"." && Name != u"..";
}

} // namespace

TfrmManualTransfer::TfrmManualTransfer(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmManualTransfer");
    setWindowTitle("Manual File Transfer");
    Button1 = NewButton(this, "Button1", "OK");
    Button1->setDefault(true);
    Button3 = NewButton(this, "Button3", "Transfer &Now");
    Button2 = NewButton(this, "Button2", "Cancel");
    connect(Button1, &QPushButton::clicked, this, [this] { Finish(ManualTransferQueue); });
    connect(Button3, &QPushButton::clicked, this, [this] { Finish(ManualTransferNow); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    auto* Buttons = new QHBoxLayout;
    Buttons->addStretch();
    for (QPushButton* Button : {Button1, Button3, Button2})
        Buttons->addWidget(Button);

    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(BuildFileGroup());
    Layout->addWidget(BuildServerGroup());
    Layout->addLayout(Buttons);
    FixDialogSize(*this);

    // The login edits are emptied first, so the anonymous tick below has no
    // typed login to remember.
    eUsername->clear();
    ePassword->clear();
    SetTransferKind(1);
    SetLocalFile({});
    SetRemoteFile({});
    SetHost({});
    SetPort(DefaultPort);
    // With the anonymous name already in the edit, SetAnonymous(true) below does not take it for a
    // typed login.
    SetUser(AnonymousUser);
    SetPassword(QString::fromStdString(AnonymousPassword()));
    SetAnonymous(true);
    SetPassive(true);
    SetBypassProxy(false);
    // Applies the anonymous state once more through SetServerChoice, now that the panel's own
    // state is set.
    SetServerChoice(1);
    SetHasCurrentServer(false);
}

QWidget* TfrmManualTransfer::BuildFileGroup()
{
    auto* Box = new QWidget(this);
    rbDownload = NewRadio(Box, "rbDownload", "&Download");
    rbUpload = NewRadio(Box, "rbUpload", "&Upload");
    // The button ids are the values of FTransferKind: 1 for download, 2 for upload. idClicked
    // comes from the user's clicks and not from setChecked, so SetTransferKind does not call
    // itself through it.
    auto* Kinds = new QButtonGroup(Box);
    Kinds->addButton(rbDownload, 1);
    Kinds->addButton(rbUpload, 2);
    connect(Kinds, &QButtonGroup::idClicked, this, [this](int Kind) { SetTransferKind(Kind); });
    eLocal = NewEdit(Box, "eLocal");
    eLocal->setMinimumWidth(320);
    Button4 = NewBrowseButton(Box, "Button4");
    connect(Button4, &QPushButton::clicked, this, [this] { BrowseLocal(); });
    eRemote = NewEdit(Box, "eRemote");

    auto* Kind = new QHBoxLayout;
    Kind->addWidget(rbDownload);
    Kind->addWidget(rbUpload);
    Kind->addStretch();
    auto* Grid = new QGridLayout(Box);
    Grid->setContentsMargins(0, 0, 0, 0);
    Grid->addWidget(new QLabel("Transfer type:", Box), 0, 0);
    Grid->addLayout(Kind, 0, 1, 1, 2);
    Grid->addWidget(BuddyLabel("&Local file:", eLocal, Box), 1, 0);
    Grid->addWidget(eLocal, 1, 1);
    Grid->addWidget(Button4, 1, 2);
    Grid->addWidget(BuddyLabel("&Remote file:", eRemote, Box), 2, 0);
    Grid->addWidget(eRemote, 2, 1, 1, 2);
    return Box;
}

QWidget* TfrmManualTransfer::BuildServerGroup()
{
    auto* Box = new QGroupBox(this);
    rbServer0 = NewRadio(Box, "rbServer0", "Use &current server");
    rbServer1 = NewRadio(Box, "rbServer1", "Use the &following server");
    // The ids are the values of FServerChoice: 0 for the current server, 1 for the one in the
    // panel.
    auto* Choices = new QButtonGroup(Box);
    Choices->addButton(rbServer0, 0);
    Choices->addButton(rbServer1, 1);
    connect(Choices, &QButtonGroup::idClicked, this, [this](int Choice) { SetServerChoice(Choice); });

    pServer1 = new QWidget(Box);
    pServer1->setObjectName("pServer1");
    eHost = NewEdit(pServer1, "eHost");
    ePort = NewEdit(pServer1, "ePort");
    ePort->setMaximumWidth(ePort->fontMetrics().horizontalAdvance("0000000") * 2);
    eUsername = NewEdit(pServer1, "eUsername");
    ePassword = NewEdit(pServer1, "ePassword", true);
    ckAnonymous = NewCheck(pServer1, "ckAnonymous", "Login as &Anonymous");
    ckBypassProxy = NewCheck(pServer1, "ckBypassProxy", "&Bypass proxy setting");
    ckPassive = NewCheck(pServer1, "ckPassive", "&PASSIVE mode");
    // Connected to clicked and not to toggled, because SetAnonymous sets the tick itself and would
    // otherwise be entered again.
    connect(ckAnonymous, &QCheckBox::clicked, this, [this](bool On) { SetAnonymous(On); });

    auto* Grid = new QGridLayout(pServer1);
    Grid->addWidget(BuddyLabel("&Host:", eHost, pServer1), 0, 0);
    Grid->addWidget(eHost, 0, 1);
    Grid->addWidget(BuddyLabel("P&ort:", ePort, pServer1), 0, 2);
    Grid->addWidget(ePort, 0, 3);
    Grid->addWidget(BuddyLabel("User&name:", eUsername, pServer1), 1, 0);
    Grid->addWidget(eUsername, 1, 1, 1, 3);
    Grid->addWidget(BuddyLabel("Pass&word:", ePassword, pServer1), 2, 0);
    Grid->addWidget(ePassword, 2, 1, 1, 3);
    Grid->addWidget(ckAnonymous, 3, 1, 1, 3);
    Grid->addWidget(ckBypassProxy, 4, 1, 1, 3);
    Grid->addWidget(ckPassive, 5, 1, 1, 3);

    auto* Layout = new QVBoxLayout(Box);
    Layout->addWidget(rbServer0);
    Layout->addWidget(rbServer1);
    Layout->addWidget(pServer1);
    return Box;
}

// ---------------------------------------------------------------------------
// Fields and their controls
// ---------------------------------------------------------------------------

void TfrmManualTransfer::SetTransferKind(int Kind)
{
    FTransferKind = Kind;
    // In an exclusive group the checked button ignores setChecked(false) and is cleared when the
    // other one is checked, so the order of these two calls does not matter.
    rbDownload->setChecked(Kind == 1);
    rbUpload->setChecked(Kind == 2);
}

void TfrmManualTransfer::SetServerChoice(int Choice)
{
    FServerChoice = Choice;
    rbServer0->setChecked(Choice == 0);
    rbServer1->setChecked(Choice != 0);
    SetControlsEnabled(pServer1, Choice != 0, true);
    // SetAnonymous reads whether pServer1 is enabled, so it has to run after the panel is
    // switched. It decides again whether the two login edits can be used.
    if (Choice == 1)
        SetAnonymous(FAnonymous);
}

void TfrmManualTransfer::SetHost(const QString& Host)
{
    FHost = Host;
    eHost->setText(Host);
}

void TfrmManualTransfer::SetPort(int Port)
{
    FPort = Port;
    ePort->setText(QString::number(Port));
}

void TfrmManualTransfer::SetLocalFile(const QString& File)
{
    FLocalFile = File;
    eLocal->setText(File);
}

void TfrmManualTransfer::SetRemoteFile(const QString& File)
{
    FRemoteFile = File;
    eRemote->setText(File);
}

// Ticked, the login is the anonymous one and what was typed is kept; cleared,
// the typed login comes back. Applied again unchanged, a login that is not
// the anonymous one stays as it is.
void TfrmManualTransfer::SetAnonymous(bool Anonymous)
{
    // Kept before the field changes, so that clearing the tick can be told from applying a cleared
    // state again; only the first brings the typed login back.
    const bool WasAnonymous = FAnonymous;
    FAnonymous = Anonymous;
    ckAnonymous->setChecked(Anonymous);
    // While the panel is off, the login edits stay off too, whatever the tick says.
    const bool Editable = !Anonymous && pServer1->isEnabled();
    SetControlEnabled(eUsername, Editable, true);
    SetControlEnabled(ePassword, Editable, true);
    if (Anonymous) {
        ShowPasswordMasked(false);
        // Only a login other than the anonymous one is remembered, in any letter case. With
        // "user1" typed, the tick stores "user1"; a second call finds "anonymous" in the edit and
        // leaves the stored name alone, so clearing the tick still brings "user1" back.
        if (eUsername->text().toLower() != AnonymousUser) {
            FTypedUser = eUsername->text();
            FTypedPassword = ePassword->text();
        }
        eUsername->setText(AnonymousUser);
        ePassword->setText(QString::fromStdString(AnonymousPassword()));
    } else {
        ShowPasswordMasked(true);
        if (WasAnonymous) {
            eUsername->setText(FTypedUser);
            ePassword->setText(FTypedPassword);
        }
    }
}

void TfrmManualTransfer::ShowPasswordMasked(bool Masked)
{
    ePassword->setEchoMode(Masked ? QLineEdit::Password : QLineEdit::Normal);
}

// To preset a login, call SetAnonymous(false) before SetUser and SetPassword. Clearing the tick
// afterwards would replace both edits with the remembered typed login. Neither setter changes the
// tick.
void TfrmManualTransfer::SetUser(const QString& User)
{
    FUser = User;
    eUsername->setText(User);
}

void TfrmManualTransfer::SetPassword(const QString& Password)
{
    FPassword = Password;
    ePassword->setText(Password);
}

void TfrmManualTransfer::SetPassive(bool Passive)
{
    FPassive = Passive;
    ckPassive->setChecked(Passive);
}

void TfrmManualTransfer::SetBypassProxy(bool Bypass)
{
    FBypassProxy = Bypass;
    ckBypassProxy->setChecked(Bypass);
}

// Reads FHost, so SetHost has to come first. True also moves the choice to the current server;
// false leaves the choice as it is.
void TfrmManualTransfer::SetHasCurrentServer(bool Has)
{
    FHasCurrentServer = Has;
    rbServer0->setEnabled(Has && !FHost.isEmpty());
    if (Has)
        SetServerChoice(0);
}

// ---------------------------------------------------------------------------
// The checks
// ---------------------------------------------------------------------------

void TfrmManualTransfer::Finish(int Result)
{
    // The dialog closes only with checked input; the result code tells the caller which of the two
    // buttons was used.
    if (CheckInput())
        done(Result);
}

bool TfrmManualTransfer::CheckInput()
{
    const bool Upload = rbUpload->isChecked();
    if (!(Upload ? CheckUpload() : CheckDownload()))
        return false;
    // The panel is skipped only when there is a current server and it is chosen. The host, port,
    // login, passive mode and SiteTag then keep their preset values.
    if ((!FHasCurrentServer || FServerChoice != 0) && !CheckServer())
        return false;
    // Copied last, after all checks passed. The checks may have completed or corrected the edits,
    // so the edits are read here and not the text as first typed.
    FBypassProxy = ckBypassProxy->isChecked();
    FLocalFile = eLocal->text();
    FRemoteFile = eRemote->text();
    FTransferKind = Upload ? 2 : 1;
    return true;
}

// The remote name must name a file (a folder's "/" at its end is refused,
// as is "." or ".."), since it may also name the local file.
bool TfrmManualTransfer::CheckDownload()
{
    // An empty local name stands for the default folder; the second test catches an empty default.
    if (eLocal->text().isEmpty())
        eLocal->setText(DefaultLocalFolder);
    if (eLocal->text().isEmpty())
        return Refuse("Please enter local directory and/or local filename", eLocal);
    QString Remote = eRemote->text();
    // Backslashes are turned before the tests, so "\pub\a.txt" passes as "/pub/a.txt". "pub/a.txt"
    // is refused for its missing leading slash, and "/pub/.." for its name. The corrected text
    // goes back into the edit, where CheckInput picks it up.
    Remote.replace(u'\\', u'/');
    eRemote->setText(Remote);
    if (!Remote.startsWith(u'/') || Remote.endsWith(u'/') || !NamesAFile(Remote))
        return Refuse("Please enter path and name of the remote filename", eRemote);
    return true;
}

// A relative local name lies in the default local folder.
bool TfrmManualTransfer::CheckUpload()
{
    QString Local = eLocal->text();
    if (Local.isEmpty())
        return Refuse("Please enter path and name of the local filename", eLocal);
    if (QDir::isRelativePath(Local)) {
        Local = ChildPath(DefaultLocalFolder, Local);
        eLocal->setText(Local);
    }
    // The full path is tested, after the default folder was put in front. A folder or a missing
    // file is refused.
    if (!QFileInfo(Local).isFile())
        return Refuse("Please enter path and name of the local filename", eLocal);
    // An upload may name just a folder on the server: an empty field becomes the default remote
    // folder, or "/" when there is none.
    if (eRemote->text().isEmpty())
        eRemote->setText(DefaultRemoteFolder.isEmpty() ? QStringLiteral("/") : DefaultRemoteFolder);
    return true;
}

// Another server: its login from the panel, and no stored site, so neither
// statistics nor the limits of the session's site apply to it.
bool TfrmManualTransfer::CheckServer()
{
    if (eHost->text().isEmpty())
        return Refuse("Please enter a valid host", eHost);
    // FAnonymous can be relied on here, since each click on the tick goes through SetAnonymous. An
    // empty password is accepted.
    if (!FAnonymous && eUsername->text().isEmpty())
        return Refuse("Please enter username", eUsername);
    FHost = eHost->text();
    // An unusable port is not refused but becomes 21 without a message.
    FPort = PortOf(ePort->text());
    FUser = eUsername->text();
    FPassword = ePassword->text();
    FPassive = ckPassive->isChecked();
    SiteTag = TSiteTag();
    return true;
}

// Returns false in every case, so that a check can show its message and fail in one statement. The
// focus moves after the message box has closed.
bool TfrmManualTransfer::Refuse(const char* Text, QWidget* Focus)
{
    MessageBox(Text, "Kestrix", MB_OK | MB_ICONEXCLAMATION);
    Focus->setFocus();
    return false;
}

void TfrmManualTransfer::BrowseLocal()
{
    TFileDialog Dialog;
    Dialog.Title = "Open";
    Dialog.Filter = "Any files (*.*)|*.*";
    Dialog.InitialDir = DefaultLocalFolder.toStdString();
    Dialog.FileName = eLocal->text().toStdString();
    // An upload needs a file that exists, while a download may name a new one.
    Dialog.MustExist = rbUpload->isChecked();
    if (PromptForFile(Dialog))
        SetLocalFile(QString::fromStdString(Dialog.FileName));
}

void TfrmManualTransfer::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    CentreOnScreen(this);
}

// QDialog calls reject() for the Escape key and the window's close button as well, so these end
// with IDCANCEL just like the Cancel button.
void TfrmManualTransfer::reject()
{
    done(IDCANCEL);
}

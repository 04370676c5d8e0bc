/*
 * Turns a typed password into 32 enciphered bytes, keeps them in the registry, and checks a later
 * entry by enciphering it again and comparing. Both saving and clearing go through CommitValue,
 * which puts the former value back when the registry cannot be saved. TfrmPass ends with a result
 * code, which the start-up prompt and the Security actions turn into a message, another round or
 * StartAtStopFlag. The functions share ProgramPasswordData and ProgramPasswordSet; the enabling of
 * the actions reads only that flag, so it reflects the last load, save or clear and not the
 * registry itself.
 */
#include "ui/dialogs/KU_Password.h"

#include "engine/BxProc.h"
#include "engine/BxUtils.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "rtl/Classes.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <QVBoxLayout>

#include <optional>
#include <vector>

const char* const ProgramPasswordKeyName = "\\Software\\Microsoft\\Multimedia\\Video For Windows\\MCIAVI";
const char* const ProgramPasswordValueName = "QVP";

TProgramPasswordData ProgramPasswordData{};
bool ProgramPasswordSet = false;
TBlowfishKey ProgramPasswordKey{};
bool StartAtStopFlag = false;

namespace {

// The key text is this constant with 64 added to each character's code, so
// the text itself never appears in the program file.
const char KeyBase[] = "+%342,";

constexpr int VerifyHeight = 150;
constexpr int SetHeight = 200;
constexpr int DialogWidth = 320;

const char InvalidPassword[] = "Invalid Password";
const char Caption[] = "Kestrix";

// Refills the shared ProgramPasswordKey from the same constant each time. Checking depends on
// this: a password must encipher to the same bytes now as when it was stored.
void BuildProgramPasswordKey()
{
    std::string text(KeyBase);
    for (char& c : text)
        c = char(c + 64);
    MD5KeyFromString(text, ProgramPasswordKey);
}

// A registry value as it was, of whatever type, so a failed save can put it
// back exactly.
struct TSavedValue
{
    TRegDataType Type = TRegDataType::rdUnknown;
    std::string Text;
    int32_t Number = 0;
    std::vector<uint8_t> Bytes;
};

// Gives nullopt for rdUnknown, which CommitValue's rollback takes as "nothing was there" and
// answers by deleting the value.
std::optional<TSavedValue> ReadValue(TRegistry& reg)
{
    TSavedValue saved;
    saved.Type = reg.GetDataType(ProgramPasswordValueName);
    switch (saved.Type) {
    case TRegDataType::rdString:
        reg.TryReadString(ProgramPasswordValueName, saved.Text);
        return saved;
    case TRegDataType::rdInteger:
        reg.TryReadInteger(ProgramPasswordValueName, saved.Number);
        return saved;
    case TRegDataType::rdBinary:
        reg.TryReadBinary(ProgramPasswordValueName, saved.Bytes);
        return saved;
    case TRegDataType::rdUnknown:
        break;
    }
    return std::nullopt;
}

// The default branch is the binary one. SaveProgramPassword passes rdBinary, and ReadValue never
// returns a value with rdUnknown, so no other type gets here.
void WriteValue(TRegistry& reg, const TSavedValue& value)
{
    switch (value.Type) {
    case TRegDataType::rdString:
        reg.WriteString(ProgramPasswordValueName, value.Text);
        break;
    case TRegDataType::rdInteger:
        reg.WriteInteger(ProgramPasswordValueName, value.Number);
        break;
    default:
        reg.WriteBinaryData(ProgramPasswordValueName, value.Bytes.data(), int(value.Bytes.size()));
        break;
    }
}

// Writes `value` as "QVP", or deletes it when there is none, and saves the
// registry. When the save fails, what was there before is put back in the
// store, and the result is false.
bool CommitValue(const std::optional<TSavedValue>& value)
{
    std::optional<TSavedValue> before;
    {
        TRegistry reg;
        // The second argument asks for the key to be created, which is wanted only when there is a
        // value to write. If the key does not open, a deletion counts as done (true) and a write
        // as failed (false).
        if (!reg.OpenKey(ProgramPasswordKeyName, value.has_value()))
            return !value; // no key: nothing to delete
        // Must be read before the write or delete below, since the rollback has no other source
        // for the old value.
        before = ReadValue(reg);
        if (value)
            WriteValue(reg, *value);
        else
            reg.DeleteValue(ProgramPasswordValueName);
    }
    if (TRegistry::Flush())
        return true;
    // The failed flush leaves the change in the store, where a later successful flush would save
    // it. Undoing it here prevents that.
    TRegistry reg;
    if (reg.OpenKey(ProgramPasswordKeyName, true)) {
        if (before)
            WriteValue(reg, *before);
        else
            reg.DeleteValue(ProgramPasswordValueName);
    }
    return false;
}

// Refuses any text longer than the password's 31 bytes of UTF-8, so a
// character is never cut in half and what is shown is what is enciphered.
class TUtf8LengthValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override
    {
        // Counts bytes, not characters: 31 ASCII letters fit, but of letters taking two bytes each
        // only 15 do (30 bytes), as a 16th would make 32. Invalid makes the line edit refuse the
        // keystroke or paste.
        return input.toUtf8().size() <= ProgramPasswordLength ? Acceptable : Invalid;
    }
};

QLineEdit* PasswordEdit(QWidget* parent, const char* name)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEchoMode(QLineEdit::Password);
    ShowStarsInPasswordEdit(edit);
    edit->setValidator(new TUtf8LengthValidator(edit));
    return edit;
}

QLabel* Label(QWidget* parent, const char* text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// Builds a new dialog for each call, so the edits start empty each time. The result is the code
// given to done().
int RunPasswordDialog(QWidget* owner, int mode)
{
    TfrmPass dialog(owner);
    dialog.SetMode(mode);
    return RunModal(dialog);
}

void ShowInvalidPassword()
{
    MessageBox(InvalidPassword, Caption, MB_OK | MB_ICONERROR);
}

} // namespace

TProgramPasswordData EncipherProgramPassword(const std::string& password)
{
    // Cuts first and pads second, so the input is 31 bytes whatever was typed: "abc" becomes 3
    // bytes and 28 blanks.
    std::string padded = password.substr(0, ProgramPasswordLength);
    padded.resize(ProgramPasswordLength, ' ');
    BuildProgramPasswordKey();
    TStringStream input(padded);
    TStringStream output;
    BlowfishStream(input, output, ProgramPasswordKey, true);
    TProgramPasswordData data{};
    // Copies 32 bytes although 31 went in, so BlowfishStream has to yield at least 32 for this
    // input. A change of cipher or length must keep that true.
    std::copy_n(output.DataString().begin(), data.size(), data.begin());
    return data;
}

bool SaveProgramPassword()
{
    TSavedValue value;
    value.Type = TRegDataType::rdBinary;
    value.Bytes.assign(ProgramPasswordData.begin(), ProgramPasswordData.end());
    if (!CommitValue(value))
        return false;
    ProgramPasswordSet = true;
    return true;
}

// ProgramPasswordData is overwritten only after type and size have been checked, so each failing
// path leaves its earlier contents in place.
bool LoadProgramPassword()
{
    TRegistry reg;
    if (!reg.OpenKey(ProgramPasswordKeyName, false))
        return false;
    if (!reg.ValueExists(ProgramPasswordValueName)) {
        ProgramPasswordSet = false;
        return false;
    }
    std::vector<uint8_t> bytes;
    if (reg.GetDataType(ProgramPasswordValueName) != TRegDataType::rdBinary ||
        !reg.TryReadBinary(ProgramPasswordValueName, bytes) || bytes.size() != ProgramPasswordData.size()) {
        ProgramPasswordSet = false;
        MessageDlg("The stored program password is damaged and cannot be checked, so it is not asked for.\n"
                   "Set a new password under File, Security.",
                   mtWarning, MB_OK);
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), ProgramPasswordData.begin());
    ProgramPasswordSet = true;
    return true;
}

bool ClearProgramPassword()
{
    if (!CommitValue(std::nullopt))
        return false;
    ProgramPasswordSet = false;
    return true;
}

// ---- TfrmPass ---------------------------------------------------------------

TfrmPass::TfrmPass(QWidget* owner) : QDialog(owner)
{
    setObjectName("frmPass");
    setWindowTitle("Kestrix Security");
    BuildForm();
    // Has to follow BuildForm, because SetMode uses the panels and edits made there.
    SetMode(1);
}

void TfrmPass::BuildForm()
{
    pInput = new QWidget(this);
    pInput->setObjectName("pInput");
    ePass = PasswordEdit(pInput, "ePass");
    auto* input = new QVBoxLayout(pInput);
    input->addWidget(Label(pInput, "Please enter your Password:", ePass));
    input->addWidget(ePass);

    pEdit = new QWidget(this);
    pEdit->setObjectName("pEdit");
    eInput = PasswordEdit(pEdit, "eInput");
    eConfirm = PasswordEdit(pEdit, "eConfirm");
    auto* edit = new QGridLayout(pEdit);
    edit->addWidget(Label(pEdit, "Enter Password:", eInput), 0, 0);
    edit->addWidget(eInput, 0, 1);
    edit->addWidget(Label(pEdit, "Confirm Password:", eConfirm), 1, 0);
    edit->addWidget(eConfirm, 1, 1);

    bOk = Button(this, "bOk", "OK");
    bOk->setDefault(true);
    bCancel = Button(this, "bCancel", "Cancel");
    connect(bOk, &QPushButton::clicked, this, [this] { bOkClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { reject(); });
    auto* bar = new QHBoxLayout;
    bar->addStretch();
    bar->addWidget(bOk);
    bar->addWidget(bCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pInput);
    layout->addWidget(pEdit);
    layout->addStretch();
    layout->addLayout(bar);
}

// Mode 1 shows the two-edit panel at height 200; any other value shows the single edit at 150.
// Call it before the dialog is run, as RunPasswordDialog does.
void TfrmPass::SetMode(int mode)
{
    FMode = mode;
    pEdit->setVisible(mode == 1);
    pInput->setVisible(mode != 1);
    setFixedSize(DialogWidth, mode == 1 ? SetHeight : VerifyHeight);
    ModeEdit()->setFocus();
}

QLineEdit* TfrmPass::ModeEdit() const
{
    return FMode == 1 ? eInput : ePass;
}

// Centred on the screen, also when the main window owns it.
void TfrmPass::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    const QRect area = screen()->availableGeometry();
    // The frame includes the title bar and borders, so it is measured after the base class has
    // handled the show event. A frame 330 wide starts 165 left of the screen's centre.
    const QRect frame = frameGeometry();
    move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
    ModeEdit()->setFocus();
}

// Qt sends Escape and the window's close button here as well. Without this override they would end
// with QDialog's own code 0 instead of IDCANCEL.
void TfrmPass::reject()
{
    done(IDCANCEL);
}

void TfrmPass::bOkClick()
{
    if (FMode == 1)
        SetOk();
    else
        VerifyOk();
}

void TfrmPass::VerifyOk()
{
    // Reads the registry again at each OK, so the comparison uses what is stored now. A missing
    // key, a missing value and a damaged one all end as IDIGNORE, which both callers treat like
    // IDOK.
    if (!LoadProgramPassword()) {
        done(IDIGNORE);
        return;
    }
    const TProgramPasswordData entered = EncipherProgramPassword(ePass->text().toStdString());
    // A wrong password closes the dialog too. The caller shows the message and decides whether to
    // ask again.
    done(BuffersEqual(entered.data(), ProgramPasswordData.data(), entered.size()) ? IDOK : IDRETRY);
}

void TfrmPass::SetOk()
{
    // Both tests are taken before RefuseEntry clears the edits. An empty first edit with a filled
    // second one is both empty and different, so both warnings appear, one after the other.
    const bool empty = eInput->text().isEmpty();
    const bool differ = eInput->text() != eConfirm->text();
    if (empty)
        RefuseEntry("You must enter a valid password.\r\nPlease try again.");
    if (differ)
        RefuseEntry("The password you typed does not match.\r\nPlease try again.");
    if (empty || differ)
        return;
    // SaveProgramPassword takes its bytes from the global, so the new ones must go in first. The
    // copy lets a failed save restore what was there.
    const TProgramPasswordData before = ProgramPasswordData;
    ProgramPasswordData = EncipherProgramPassword(eInput->text().toStdString());
    if (SaveProgramPassword()) {
        done(IDOK);
        return;
    }
    ProgramPasswordData = before;
    MessageDlg("The password could not be saved, so the previous setting stays.", mtError, MB_OK);
    done(IDCANCEL);
}

// Leaves the dialog open with both edits empty, ready for a new try.
void TfrmPass::RefuseEntry(const char* warning)
{
    MessageDlg(warning, mtWarning, MB_OK);
    eInput->clear();
    eConfirm->clear();
    eInput->setFocus();
}

// ---- the prompt at start-up and the Security actions -------------------------

void AskProgramPasswordAtStart()
{
    // With no usable password the program starts without a dialog; this load also sets the flag
    // the Security actions are enabled by.
    if (!LoadProgramPassword())
        return;
    for (int round = 1; round <= 3; ++round) {
        switch (RunPasswordDialog(nullptr, 0)) {
        case IDOK:
        case IDIGNORE:
            return;
        case IDRETRY:
            ShowInvalidPassword();
            // Wrong entries in rounds 1 and 2 go on to another dialog; the third sets the flag and
            // the loop runs out.
            if (round == 3)
                StartAtStopFlag = true;
            break;
        default: // Cancel, or the window closed in any other way
            StartAtStopFlag = true;
            return;
        }
    }
}

// True for a match or when nothing is stored to check against. Cancel gives false without a
// message, since the user chose it.
bool VerifyProgramPassword(QWidget* owner)
{
    switch (RunPasswordDialog(owner, 0)) {
    case IDOK:
    case IDIGNORE:
        return true;
    case IDRETRY:
        ShowInvalidPassword();
        return false;
    default:
        return false;
    }
}

// A failed save has already been reported by SetOk, so false needs no further message from the
// callers.
bool SetProgramPassword(QWidget* owner)
{
    if (RunPasswordDialog(owner, 1) != IDOK)
        return false;
    MessageBox("Password Set", Caption, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool PassSetEnabled()
{
    return !ProgramPasswordSet;
}

bool PassChangeEnabled()
{
    return ProgramPasswordSet;
}

bool PassClearEnabled()
{
    return ProgramPasswordSet;
}

void PassSetExecute(QWidget* owner)
{
    SetProgramPassword(owner);
}

// Cancelling the second dialog leaves the old password in force, as nothing is written until its
// OK.
void PassChangeExecute(QWidget* owner)
{
    if (VerifyProgramPassword(owner))
        SetProgramPassword(owner);
}

void PassClearExecute(QWidget* owner)
{
    if (!VerifyProgramPassword(owner))
        return;
    if (ClearProgramPassword())
        MessageBox("Your Password has been Cleared", Caption, MB_OK | MB_ICONINFORMATION);
    else
        MessageDlg("The password could not be cleared, so it is still set.", mtError, MB_OK);
}

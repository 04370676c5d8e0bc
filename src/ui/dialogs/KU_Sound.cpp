/*
 * Keeps the radio buttons, the result fields and the enabled state of the controls in step.
 * Setters and click handlers write the result fields, then call UpdateControls, which decides from
 * the controls what can be used. A test sound plays in the background while a timer polls for its
 * end; the timer being active is the one sign that a test is running, and it decides whether the
 * test button starts or stops.
 */
#include "ui/dialogs/KU_Sound.h"

#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "platform/Sound.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list's items, in the order of TSystemSound.
const char* const SystemSoundNames[] = {"Default", "Asterisk", "Exclamation", "Hand", "Question"};

const char* const TestCaption = "Test";
const char* const StopCaption = "Stop";
// How often a test sound is asked whether it still plays.
constexpr int TestWatchMs = 100;

} // namespace

std::string SoundAliasName(int32_t SystemSound)
{
    return SystemSoundAlias(SystemSound);
}

TfrmSound::TfrmSound(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmSound");
    setWindowTitle("Sound Event");
    // Comes first: the size and the enabled states depend on the controls it creates.
    BuildControls();
    FixDialogSize(*this);
    UpdateControls();
}

void TfrmSound::BuildControls()
{
    auto* Icon = new QLabel(this);
    Icon->setPixmap(ThemeIcon("audio-volume-high", QStyle::SP_MediaVolume).pixmap(32, 32));
    lCaption = new QLabel(this);
    lCaption->setObjectName("lCaption");
    lCaption->setMinimumWidth(260);
    auto* Top = new QHBoxLayout;
    Top->addWidget(Icon);
    Top->addWidget(lCaption, 1);

    rbNoSound = new QRadioButton("&No Sound", this);
    rbNoSound->setObjectName("rbNoSound");
    rbNoSound->setChecked(true);
    rbSystem = new QRadioButton("&System Sound:", this);
    rbSystem->setObjectName("rbSystem");
    rbFile = new QRadioButton("&From File:", this);
    rbFile->setObjectName("rbFile");
    cbSystem = new QComboBox(this);
    cbSystem->setObjectName("cbSystem");
    for (const char* Name : SystemSoundNames)
        cbSystem->addItem(Name);
    eFile = new QLineEdit(this);
    eFile->setObjectName("eFile");
    eFile->setReadOnly(true);
    // Room for a path under the sound theme folders, not just its tail.
    eFile->setMinimumWidth(260);
    bBrowse = new QPushButton("&Browse", this);
    bBrowse->setObjectName("bBrowse");
    // Keeps Enter from pressing Browse through Qt's auto-default buttons.
    bBrowse->setAutoDefault(false);

    auto* Choices = new QGridLayout;
    Choices->addWidget(rbNoSound, 0, 0, 1, 3);
    Choices->addWidget(rbSystem, 1, 0);
    Choices->addWidget(cbSystem, 1, 1, 1, 2);
    Choices->addWidget(rbFile, 2, 0);
    Choices->addWidget(eFile, 2, 1);
    Choices->addWidget(bBrowse, 2, 2);

    const TOkCancel Buttons = MakeOkCancel(*this, "&OK", "&Cancel");
    // The action role lets the button sit beside OK and Cancel without closing the dialog when
    // clicked.
    bTest = Buttons.Box->addButton(TestCaption, QDialogButtonBox::ActionRole);
    bTest->setObjectName("bTest");
    bTest->setAutoDefault(false);
    FTestWatch = new QTimer(this);
    FTestWatch->setInterval(TestWatchMs);
    connect(FTestWatch, &QTimer::timeout, this, &TfrmSound::WatchTest);
    connect(Buttons.Ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addLayout(Choices);
    Layout->addWidget(Buttons.Box);

    // clicked comes from the user and not from setChecked, which is why SetSoundKind calls
    // KindClicked itself.
    for (QRadioButton* Button : {rbNoSound, rbSystem, rbFile})
        connect(Button, &QRadioButton::clicked, this, [this, Button] { KindClicked(Button); });
    // activated reports a choice by the user, not setCurrentIndex. So when SetSystemSound clears
    // the list for an unknown index, SystemSound is not overwritten with -1.
    connect(cbSystem, &QComboBox::activated, this, [this](int Index) {
        SystemSound = Index;
        UpdateControls();
    });
    connect(bBrowse, &QPushButton::clicked, this, &TfrmSound::BrowseClick);
    connect(bTest, &QPushButton::clicked, this, &TfrmSound::TestClick);
}

void TfrmSound::SetEventName(const std::string& Name)
{
    EventName = Name;
    lCaption->setText("Sound Event for " + QString::fromStdString(Name));
}

void TfrmSound::SetSoundKind(int32_t Value)
{
    // Checking one button unchecks the others, as radio buttons with the same parent exclude each
    // other.
    QRadioButton* Button = Value == skSystem ? rbSystem : Value == skFile ? rbFile : rbNoSound;
    Button->setChecked(true);
    KindClicked(Button);
}

void TfrmSound::SetSystemSound(int32_t Index)
{
    // The field keeps the index as given, even one the list cannot show: 7 with five items stays 7
    // here while the list shows no choice, and Test is then disabled for a system sound.
    SystemSound = Index;
    cbSystem->setCurrentIndex(Index >= 0 && Index < cbSystem->count() ? Index : -1);
    UpdateControls();
}

// Shared by the caller's preset and Browse. The sound kind stays as it is; the radio buttons alone
// decide that.
void TfrmSound::SetSoundFile(const std::string& FileName)
{
    SoundFile = FileName;
    eFile->setText(QString::fromStdString(FileName));
    UpdateControls();
}

void TfrmSound::showEvent(QShowEvent* Event)
{
    QDialog::showEvent(Event);
    UpdateControls();
}

void TfrmSound::hideEvent(QHideEvent* Event)
{
    // Without a running test StopSound is not called, so a sound started elsewhere is not cut off
    // by closing this dialog.
    if (FTestWatch->isActive()) {
        StopSound();
        EndTest();
    }
    QDialog::hideEvent(Event);
}

// Any button other than the system and file ones gives no sound.
void TfrmSound::KindClicked(QRadioButton* Button)
{
    Kind = Button == rbSystem ? skSystem : Button == rbFile ? skFile : skNone;
    UpdateControls();
}

void TfrmSound::UpdateControls()
{
    const bool System = rbSystem->isChecked();
    const bool File = rbFile->isChecked();
    SetControlEnabled(cbSystem, System, true);
    SetControlEnabled(eFile, File, true);
    bBrowse->setEnabled(File);
    // Stays enabled during a test whatever is chosen, because the button is then the way to stop
    // the sound. Otherwise it needs a chosen system sound or a file name.
    bTest->setEnabled(FTestWatch->isActive() || (System && cbSystem->currentIndex() >= 0) ||
                      (File && !eFile->text().isEmpty()));
}

void TfrmSound::BrowseClick()
{
    TFileDialog Dialog;
    Dialog.Title = "Open";
    Dialog.DefaultExt = "wav";
    // Linux file names keep their case, so both spellings of the extension.
    Dialog.Filter = "WAVE files (*.wav)|*.wav;*.WAV|Any files (*)|*";
    Dialog.MustExist = true;
    // The dialog starts from the present file; cancelling it leaves that file as it was.
    Dialog.FileName = eFile->text().toStdString();
    if (!PromptForFile(Dialog))
        return;
    SetSoundFile(Dialog.FileName);
}

// Test starts the choice, or stops the test sound that plays.
void TfrmSound::TestClick()
{
    if (FTestWatch->isActive()) {
        StopSound();
        EndTest();
        return;
    }
    PlayChoice();
}

// Starts the chosen sound and, if that worked, turns the button to Stop and begins polling. A
// sound that does not start leaves the button as it was, without a message from here.
void TfrmSound::PlayChoice()
{
    bool Started = false;
    // The alias is built from the list text: "Asterisk" becomes "SystemAsterisk". The items
    // therefore have to stay the exact alias endings and cannot be reworded or translated.
    // SND_ASYNC returns at once, so the dialog stays usable.
    if (rbSystem->isChecked() && cbSystem->currentIndex() >= 0)
        Started = PlaySound("System" + cbSystem->currentText().toStdString(), SND_ASYNC | SND_ALIAS);
    else if (rbFile->isChecked())
        Started = PlaySound(eFile->text().toStdString(), SND_ASYNC | SND_FILENAME);
    if (!Started)
        return;
    bTest->setText(StopCaption);
    FTestWatch->start();
}

// Runs every 100 ms during a test, so the button returns to Test at most about that long after the
// sound ends.
void TfrmSound::WatchTest()
{
    if (!SoundPlaying())
        EndTest();
}

// Common end of a test, whether stopped by the user, by hiding the dialog or by the sound running
// out. It does not silence anything itself; callers that cut a sound short call StopSound first.
void TfrmSound::EndTest()
{
    // Stopped before UpdateControls, which reads the timer: otherwise the button would stay
    // enabled even with No Sound chosen.
    FTestWatch->stop();
    bTest->setText(TestCaption);
    UpdateControls();
}

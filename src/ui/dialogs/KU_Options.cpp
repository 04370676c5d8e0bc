/*
 * Builds the options dialog and moves values between the option records and the controls. Building
 * the pages also fills FBindings with pairs of functions: SetOptions runs the Show halves to fill
 * the controls, and OkClick runs the Store halves to read them back. A control registered through
 * a Bind helper therefore needs no code of its own in either method. Associations, sounds and
 * display settings have their own show and store steps beside that loop. RunOptionsDialog takes
 * the working copies into the global settings only once the dialog was accepted.
 */
#include "ui/dialogs/KU_Options.h"

#include "controls/KxRichEd.h"
#include "controls/uReportView.h"
#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KU_ProxyEdits.h"
#include "ui/widgets/KU_BoundedSpin.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

TfrmOptions::TfrmOptions(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmOptions");
    setWindowTitle("Kestrix Options");
    lvPages = new QListWidget(this);
    lvPages->setObjectName("lvPages");
    pcOptions = new QStackedWidget(this);
    pcOptions->setObjectName("pcOptions");
    AddPage("Connections", BuildConnectionsPage());
    AddPage("Transfers", BuildTransfersPage());
    AddPage("File Types", BuildFileTypesPage());
    AddPage("File Options", BuildFileOptionsPage());
    AddPage("Log", BuildLogPage());
    AddPage("Proxy/Firewall", BuildProxyPage());
    AddPage("File Editing", BuildFileEditingPage());
    AddPage("Sounds", BuildSoundsPage());
    AddPage("Antivirus", BuildAntivirusPage());
    AddPage("Display", BuildDisplayPage());
    AddPage("List View", BuildListViewPage());
    AddPage("Speed Limit", BuildSpeedLimitPage());
    AddPage("Miscellaneous", BuildMiscellaneousPage());
    BindSpecialFields();
    // Measured after the last AddPage, so the longest title counts: a 110 pixel column with a 1
    // pixel frame gives 110 + 2 + 16 = 128.
    lvPages->setFixedWidth(lvPages->sizeHintForColumn(0) + 2 * lvPages->frameWidth() + 16);
    connect(lvPages, &QListWidget::currentRowChanged, pcOptions, &QStackedWidget::setCurrentIndex);

    const TOkCancel Buttons = MakeOkCancel(*this);
    connect(Buttons.Ok, &QPushButton::clicked, this, &TfrmOptions::OkClick);
    auto* Pages = new QHBoxLayout;
    Pages->addWidget(lvPages);
    Pages->addWidget(pcOptions, 1);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Pages);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);

    // The pages must exist by now, because a binding registered after this call would leave its
    // control without the current value.
    SetOptions(::Options);
    SetDisplaySettings(::DisplaySettings);
    lvPages->setCurrentRow(0);
}

// Defined here and not in the header, where TProxyEdits is only declared: the unique_ptr needs the
// complete type to delete it.
TfrmOptions::~TfrmOptions() = default;

// Adds to both widgets in step, so a list row and its stack index are the same number; the
// currentRowChanged connection relies on that.
void TfrmOptions::AddPage(const QString& Title, QWidget* Page)
{
    lvPages->addItem(Title);
    pcOptions->addWidget(Page);
}

void TfrmOptions::SetOptions(const TOptions& Value)
{
    // This copies the CustomExt pointer, not the list, so until it is replaced below both records
    // share the caller's associations.
    FOptions = Value;
    // The associations are edited on a list of the dialog's own.
    FOptions.CustomExt = std::make_shared<TStringList>();
    // A null list ends as an empty one, so FOptions.CustomExt can be dereferenced from here on.
    if (Value.CustomExt)
        FOptions.CustomExt->Assign(*Value.CustomExt);
    FOptions.CustomExt->NameValueSeparator = '=';
    for (const TBinding& Binding : FBindings)
        Binding.Show(FOptions);
    ShowAssociations(FOptions.CustomExt.get());
    FSoundEvents = SoundEvents;
    ShowSounds();
    // Comes last because it reads the check boxes and radio buttons that the bindings have just
    // set.
    UpdateEnabling();
}

void TfrmOptions::OkClick()
{
    CommitNumericEdits(this);
    // Checked before anything is stored, so a refused OK leaves FOptions and SoundEvents
    // untouched.
    if (!LogFolderGiven())
        return;
    for (const TBinding& Binding : FBindings)
        Binding.Store(FOptions);
    StoreAssociations();
    StoreDisplaySettings();
    // The sound events are the dialog's own to write.
    SoundEvents = FSoundEvents;
    SaveSoundEvents();
    accept();
}

// An emptied log folder would put the session logs into the root folder; the
// dialog stays open on the Log page until the user names one.
bool TfrmOptions::LogFolderGiven()
{
    // A folder of nothing but spaces counts as empty.
    if (!eLogDir->text().trimmed().isEmpty())
        return true;
    // Finds the page by the edit it contains, so reordering the pages does not break this;
    // changing the row also switches the stack.
    for (int Page = 0; Page < pcOptions->count(); ++Page)
        if (pcOptions->widget(Page)->isAncestorOf(eLogDir))
            lvPages->setCurrentRow(Page);
    MessageDlg("Please enter the folder for the log files in \"Save log files to directory\".", mtWarning,
               MB_OK);
    eLogDir->setFocus();
    return false;
}

void TfrmOptions::UpdateEnabling()
{
    SetControlsEnabled(pKeepAlive, ckKeepAlive->isChecked(), true);
    SetControlsEnabled(pDirCache, ckDirCache->isChecked(), true);
    FProxy->UpdateEnabling();
    SetControlsEnabled(pEditor, rbEditorExternal->isChecked(), true);
    SetControlsEnabled(pSound, ckSound->isChecked(), true);
    SetControlsEnabled(pAntivirus, ckAntivirus->isChecked(), true);
    // Follows the panel's call so that this narrower condition is the last word on the edit: with
    // ckAntivirus clear it is disabled even if ckAVType is checked.
    SetControlEnabled(eAVType, ckAntivirus->isChecked() && ckAVType->isChecked(), true);
    for (const TListViewGroup* Group : {&FLocalView, &FRemoteView})
        SetControlsEnabled(Group->Panel, Group->UseThis->isChecked(), true);
    SetControlEnabled(eULLimit, rbULLimit->isChecked(), true);
    SetControlEnabled(eDLLimit, rbDLLimit->isChecked(), true);
    SetControlsEnabled(pDefaultFolder, rbDefaultFolder->isChecked(), true);
}

// The binding keeps a plain pointer to the edit, so the edit must live as long as FBindings is
// used.
TBoundedSpinBox* TfrmOptions::NumericEdit(QWidget* Parent, const char* Name, int Minimum, int Default,
                                          int Maximum, int32_t TOptions::*Field)
{
    auto* Edit = new TBoundedSpinBox(Minimum, Default, Maximum, Parent);
    Edit->setObjectName(Name);
    FBindings.push_back({[Edit, Field](const TOptions& O) { Edit->SetValue(O.*Field); },
                         [Edit, Field](TOptions& O) { O.*Field = Edit->Value(); }});
    return Edit;
}

void TfrmOptions::AddRetryRows(QWidget* Parent, const char* const (&Names)[3], const char* const (&Labels)[3],
                               int32_t TOptions::*const (&Fields)[3])
{
    // Parent must already have a QFormLayout, as the cast is not checked. Names, Labels and Fields
    // must follow the order of RetryEditBounds, since one index serves all four.
    auto* Form = static_cast<QFormLayout*>(Parent->layout());
    for (int I = 0; I < 3; ++I) {
        const TEditBounds& Bounds = RetryEditBounds[I];
        Form->addRow(Labels[I], NumericEdit(Parent, Names[I], Bounds.Minimum, Bounds.Default, Bounds.Maximum,
                                            Fields[I]));
    }
}

void TfrmOptions::BindCheck(QCheckBox* Box, bool TOptions::*Field)
{
    FBindings.push_back({[Box, Field](const TOptions& O) { Box->setChecked(O.*Field); },
                         [Box, Field](TOptions& O) { O.*Field = Box->isChecked(); }});
}

// For flags kept as integers: a stored 5 shows as checked and comes back as 1.
void TfrmOptions::BindCheck(QCheckBox* Box, int32_t TOptions::*Field)
{
    FBindings.push_back({[Box, Field](const TOptions& O) { Box->setChecked(O.*Field != 0); },
                         [Box, Field](TOptions& O) { O.*Field = Box->isChecked() ? 1 : 0; }});
}

void TfrmOptions::BindText(QLineEdit* Edit, std::string TOptions::*Field)
{
    FBindings.push_back(
        {[Edit, Field](const TOptions& O) { Edit->setText(QString::fromStdString(O.*Field)); },
         [Edit, Field](TOptions& O) { O.*Field = Edit->text().toStdString(); }});
}

void TfrmOptions::BindIndex(QComboBox* Box, int32_t TOptions::*Field)
{
    FBindings.push_back({[Box, Field](const TOptions& O) { Box->setCurrentIndex(O.*Field); },
                         [Box, Field](TOptions& O) {
                             // An index outside the list leaves the box without a selection (-1),
                             // and the field then keeps its value: 7 with three entries stays 7.
                             if (Box->currentIndex() >= 0)
                                 O.*Field = Box->currentIndex();
                         }});
}

void TfrmOptions::BindRadio(const std::vector<std::pair<QRadioButton*, int32_t>>& Buttons,
                            int32_t TOptions::*Field)
{
    FBindings.push_back({[Buttons, Field](const TOptions& O) {
                             // A value that no button stands for leaves them all clear.
                             for (const auto& [Button, Value] : Buttons) {
                                 // Qt will not uncheck the checked button of an auto-exclusive
                                 // group, so exclusivity is lifted while each button is set.
                                 Button->setAutoExclusive(false);
                                 Button->setChecked(O.*Field == Value);
                                 Button->setAutoExclusive(true);
                             }
                         },
                         [Buttons, Field](TOptions& O) {
                             // With no button checked nothing is written: a field of 5 with
                             // buttons for 0, 1 and 2 is still 5 after OK.
                             for (const auto& [Button, Value] : Buttons)
                                 if (Button->isChecked())
                                     O.*Field = Value;
                         }});
}

bool RunOptionsDialog(QWidget* Owner)
{
    TfrmOptions Dialog(Owner);
    Dialog.SetOptions(Options);
    Dialog.SetDisplaySettings(DisplaySettings);
    if (RunModal(Dialog) != QDialog::Accepted)
        return false;
    // Whoever holds the association list keeps holding the current one.
    std::shared_ptr<TStringList> Associations = Options.CustomExt;
    // Options.CustomExt now points to the dialog's list. If there was no list before, it stays
    // that way, and the shared pointer keeps the list alive after the dialog is gone.
    Options = Dialog.WorkingOptions();
    if (Associations) {
        Associations->Assign(*Options.CustomExt);
        Options.CustomExt = Associations;
    }
    DisplaySettings = Dialog.WorkingDisplaySettings();
    // Saved after the association list has been put back, so the registry gets the same lines that
    // the program goes on using.
    SaveOptions(Options);
    SaveRegistryList("Options\\CustomExt", Options.CustomExt);
    return true;
}

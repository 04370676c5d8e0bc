// The options dialog's two lists: the file associations and the sounds of
// the program's events.
#include "ui/dialogs/KU_Options.h"

#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "ui/widgets/ModalRunner.h"
#include "ui/dialogs/KU_InputExt.h"
#include "ui/dialogs/KU_Sound.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QTreeWidget>

namespace {

// A kind that is neither a system sound nor a file shows as "NoSound", which includes the skNone
// that SoundRemoveClick sets.
QString SoundText(const TSoundEvent& Event)
{
    switch (Event.Type) {
    case skSystem:
        return FromStd(SoundAliasName(Event.System));
    case skFile:
        return FromStd(Event.Filename);
    default:
        return QStringLiteral("NoSound");
    }
}

} // namespace

// Refills the list from "extension=program" lines; a null List leaves it empty. StoreAssociations
// writes the rows back in the same form.
void TfrmOptions::ShowAssociations(const TStringList* List)
{
    lvCustomExt->clear();
    for (int I = 0; List && I < List->Count(); ++I)
        new QTreeWidgetItem(lvCustomExt, {FromStd(List->Names(I)), FromStd(List->ValueFromIndex(I))});
}

void TfrmOptions::StoreAssociations()
{
    TStringList& List = *FOptions.CustomExt;
    List.Clear();
    for (int I = 0; I < lvCustomExt->topLevelItemCount(); ++I) {
        const QTreeWidgetItem* Row = lvCustomExt->topLevelItem(I);
        List.Add((Row->text(0) + "=" + Row->text(1)).toStdString());
    }
}

// Compares without regard to case, so "TXT" clashes with "txt". It also tells the user, so the
// callers just give up on true. ExceptRow is the row being edited, which may keep its own
// extension; -1 excepts none.
bool TfrmOptions::AssociationTaken(const QString& Extension, int ExceptRow) const
{
    for (int I = 0; I < lvCustomExt->topLevelItemCount(); ++I)
        if (I != ExceptRow &&
            lvCustomExt->topLevelItem(I)->text(0).compare(Extension, Qt::CaseInsensitive) == 0) {
            MessageDlg("The extension \"" + Extension.toStdString() + "\" already has a program.", mtError,
                       MB_OK);
            return true;
        }
    return false;
}

void TfrmOptions::EditorAddClick()
{
    TfrmInputExt Dialog(this);
    Dialog.SetExtension({});
    Dialog.SetProgram({});
    if (RunModal(Dialog) != QDialog::Accepted || AssociationTaken(FromStd(Dialog.Extension), -1))
        return;
    new QTreeWidgetItem(lvCustomExt, {FromStd(Dialog.Extension), FromStd(Dialog.Program)});
}

void TfrmOptions::EditorEditClick()
{
    const QList<QTreeWidgetItem*> Rows = lvCustomExt->selectedItems();
    // The list allows several rows to be selected, but the dialog can edit only one.
    if (Rows.size() != 1)
        return;
    QTreeWidgetItem* Row = Rows.front();
    TfrmInputExt Dialog(this);
    Dialog.SetExtension(Row->text(0).toStdString());
    Dialog.SetProgram(Row->text(1).toStdString());
    if (RunModal(Dialog) != QDialog::Accepted ||
        AssociationTaken(FromStd(Dialog.Extension), lvCustomExt->indexOfTopLevelItem(Row)))
        return;
    Row->setText(0, FromStd(Dialog.Extension));
    Row->setText(1, FromStd(Dialog.Program));
}

void TfrmOptions::EditorDeleteClick()
{
    // Deleting an item also takes it out of the tree. selectedItems returns a list of its own,
    // which stays valid while the rows disappear.
    qDeleteAll(lvCustomExt->selectedItems());
}

// Adds one row for each event in the order of FSoundEvents. The other sound methods use the row
// number as the index into it, so the rows must not be sorted or left out.
void TfrmOptions::ShowSounds()
{
    lvSound->clear();
    for (const TSoundEvent& Event : FSoundEvents)
        new QTreeWidgetItem(lvSound, {FromStd(Event.Name), SoundText(Event)});
}

// Returns the row of the selected event, or -1 when none is selected; callers must test for that
// before the cast to size_t.
int TfrmOptions::SelectedSound() const
{
    const QList<QTreeWidgetItem*> Rows = lvSound->selectedItems();
    return Rows.isEmpty() ? -1 : lvSound->indexOfTopLevelItem(Rows.front());
}

void TfrmOptions::SoundEditClick()
{
    const int Index = SelectedSound();
    if (Index < 0)
        return;
    TSoundEvent& Event = FSoundEvents[static_cast<size_t>(Index)];
    TfrmSound Dialog(this);
    Dialog.SetEventName(Event.Name);
    Dialog.SetSoundKind(Event.Type);
    Dialog.SetSystemSound(Event.System);
    Dialog.SetSoundFile(Event.Filename);
    if (RunModal(Dialog) != QDialog::Accepted)
        return;
    Event.Type = Dialog.Kind;
    Event.System = Dialog.SystemSound;
    Event.Filename = Dialog.SoundFile;
    lvSound->topLevelItem(Index)->setText(1, SoundText(Event));
}

void TfrmOptions::SoundRemoveClick()
{
    const int Index = SelectedSound();
    if (Index < 0)
        return;
    // Only the kind changes. The alias and the file name stay in the event, and SoundEditClick
    // offers them again.
    FSoundEvents[static_cast<size_t>(Index)].Type = skNone;
    lvSound->topLevelItem(Index)->setText(1, SoundText(FSoundEvents[static_cast<size_t>(Index)]));
}

void TfrmOptions::SoundPlayClick()
{
    const int Index = SelectedSound();
    if (Index >= 0 && FSoundEvents[static_cast<size_t>(Index)].Type != skNone)
        PlaySoundEvent(FSoundEvents[static_cast<size_t>(Index)], false);
}

/*
 * Asks for a file extension and a program, and checks both when OK is clicked. The setters fill
 * the public fields and the edits together, while typing and browsing change the edits alone. Only
 * a passed check copies the edits back into the fields, so after Cancel these still hold the
 * preset values.
 */
#include "ui/dialogs/KU_InputExt.h"

#include "platform/Prompt.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmInputExt::TfrmInputExt(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmInputExt");
    setWindowTitle("File Association");
    auto* Text = new QLabel(
        "Enter the file extension and the program that will be used to view or edit the file", this);
    Text->setWordWrap(true);
    eExt = new QLineEdit(this);
    eExt->setObjectName("eExt");
    UpperCaseTyping(eExt);
    eProgram = new QLineEdit(this);
    eProgram->setObjectName("eProgram");
    eProgram->setMinimumWidth(280);
    QPushButton* Browse = NewBrowseButton(this, "bBrowse");
    auto* ExtLabel = new QLabel("&Extension:", this);
    ExtLabel->setBuddy(eExt);
    auto* ProgramLabel = new QLabel("&Program:", this);
    ProgramLabel->setBuddy(eProgram);

    auto* Fields = new QGridLayout;
    Fields->addWidget(ExtLabel, 0, 0);
    Fields->addWidget(eExt, 0, 1);
    Fields->addWidget(ProgramLabel, 1, 0);
    Fields->addWidget(eProgram, 1, 1);
    Fields->addWidget(Browse, 1, 2);

    const TOkCancel Buttons = MakeOkCancel(*this);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Text);
    Layout->addLayout(Fields);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);

    connect(Browse, &QPushButton::clicked, this, &TfrmInputExt::BrowseClick);
    connect(Buttons.Ok, &QPushButton::clicked, this, &TfrmInputExt::OkClick);
}

void TfrmInputExt::SetExtension(const std::string& Text)
{
    Extension = Text.empty() ? "." : Text;
    eExt->setText(QString::fromStdString(Extension));
}

void TfrmInputExt::SetProgram(const std::string& Text)
{
    Program = Text;
    eProgram->setText(QString::fromStdString(Text));
}

void TfrmInputExt::BrowseClick()
{
    TFileDialog Dialog;
    Dialog.Title = "Open";
    Dialog.Filter = "All files (*)|*";
    Dialog.MustExist = true;
    // FileName goes in as the current text and comes back as the chosen file; when the prompt
    // returns false the edit keeps its text.
    Dialog.FileName = eProgram->text().toStdString();
    if (PromptForFile(Dialog))
        eProgram->setText(QString::fromStdString(Dialog.FileName));
}

void TfrmInputExt::OkClick()
{
    QString Ext = eExt->text().trimmed();
    // One leading dot is dropped: " .txt " becomes "txt" here and "TXT" in Extension.
    if (Ext.startsWith('.'))
        Ext.remove(0, 1);
    const QString Prog = eProgram->text().trimmed();
    // With nothing entered, OK acts as Cancel. The "." that stands for an empty extension counts
    // as nothing too, since its dot is already gone.
    if (Ext.isEmpty() && Prog.isEmpty()) {
        reject();
        return;
    }
    // The extension names a value of the stored association list, so it can
    // be neither empty (a lone ".") nor hold the list's "=".
    if (Ext.isEmpty() || Ext.contains('=')) {
        // A refused field gets the focus without a message, and the dialog stays open.
        eExt->setFocus();
        return;
    }
    if (Prog.isEmpty()) {
        eProgram->setFocus();
        return;
    }
    // Put in upper case here as well, so the result does not depend on how the text got into the
    // edit.
    Extension = Ext.toUpper().toStdString();
    Program = Prog.toStdString();
    accept();
}

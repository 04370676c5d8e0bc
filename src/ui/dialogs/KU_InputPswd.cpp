/*
 * Asks for a password in a modal dialog and hands the typed text back to the caller as a string.
 */
#include "ui/dialogs/KU_InputPswd.h"

#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfrmInputPassword::TfrmInputPassword(QWidget* Owner) : QDialog(Owner)
{
    setObjectName("frmInputPassword");
    auto* Text = new QLabel("Please enter a valid &password", this);
    ePassword = NewEdit(this, "ePassword", true);
    ePassword->setMinimumWidth(240);
    Text->setBuddy(ePassword);

    const TOkCancel Buttons = MakeOkCancel(*this);
    auto* Layout = new QVBoxLayout(this);
    Layout->addWidget(Text);
    Layout->addWidget(ePassword);
    Layout->addWidget(Buttons.Box);
    FixDialogSize(*this);

    connect(Buttons.Ok, &QPushButton::clicked, this, [this] {
        // Copied before accept() ends the dialog, and not trimmed, since spaces may belong to a
        // password.
        Password = ePassword->text().toStdString();
        accept();
    });
}

std::string AskSitePassword(QWidget* Owner, const std::string& User)
{
    TfrmInputPassword Dialog(Owner);
    Dialog.setWindowTitle(QString::fromStdString(User) + ": Password Required");
    // OK on an empty edit gives the same empty string as Cancel, so the caller cannot tell the two
    // apart.
    return RunModal(Dialog) == QDialog::Accepted ? Dialog.Password : std::string();
}

/*
 * Runs real dialogs through RunModal while a scripted runner plays the user, and checks the
 * result, the errors and the names shown. A test queues its answers under the dialog's object name
 * first, since RunModal takes them when the dialog opens. Each test gets a fixture with a fresh
 * runner, installed in SetUp and taken out in TearDown, so no answer carries over.
 */
#include "ui/widgets/ModalRunner.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A dialog that refuses OK while its field is empty and ends with 11 on OK.
class TNameDialog : public QDialog
{
public:
    TNameDialog()
    {
        setObjectName("dlgName");
        auto* layout = new QVBoxLayout(this);
        Edit = new QLineEdit(this);
        Edit->setObjectName("edName");
        auto* ok = new QPushButton("OK", this);
        ok->setObjectName("btnOK");
        layout->addWidget(Edit);
        layout->addWidget(ok);
        connect(ok, &QPushButton::clicked, this, [this] {
            if (!Edit->text().isEmpty())
                done(11);
        });
    }
    QLineEdit* Edit;
};

struct ModalRunner : ::testing::Test
{
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    void SetUp() override { SetModalRunner(Runner); }
    void TearDown() override { SetModalRunner(nullptr); }
};

} // namespace

TEST_F(ModalRunner, StepFillsFieldsAndTheDialogsOwnResultComesBack)
{
    Runner->Answer("dlgName", [](QDialog& d) {
        EXPECT_TRUE(d.isVisible());
        d.findChild<QLineEdit*>("edName")->setText("x");
        d.findChild<QPushButton*>("btnOK")->click();
    });
    TNameDialog dialog;
    EXPECT_EQ(RunModal(dialog), 11);
    EXPECT_EQ(dialog.Edit->text(), "x");
    EXPECT_TRUE(Runner->Errors().isEmpty());
    EXPECT_EQ(Runner->Shown(), QStringList{"dlgName"});
}

TEST_F(ModalRunner, ADialogLeftOpenOrUnscriptedIsRejectedAndReported)
{
    // The field is still empty, so this click does not reach done(11) and the dialog is still open
    // when the step returns.
    Runner->Answer("dlgName", [](QDialog& d) { d.findChild<QPushButton*>("btnOK")->click(); });
    TNameDialog refused;
    EXPECT_EQ(RunModal(refused), QDialog::Rejected);
    EXPECT_FALSE(refused.isVisible());
    ASSERT_EQ(Runner->Errors().size(), 1);

    TNameDialog unscripted;
    EXPECT_EQ(RunModal(unscripted), QDialog::Rejected);
    EXPECT_EQ(Runner->Errors().size(), 2);

    // Queued under another object name, so it does not serve the dialog below, which counts as
    // unscripted.
    Runner->AnswerResult("dlgOther", QDialog::Accepted);
    TNameDialog mismatched;
    EXPECT_EQ(RunModal(mismatched), QDialog::Rejected);
    EXPECT_EQ(Runner->Errors().size(), 3);
}

TEST_F(ModalRunner, ADialogOpenedFromAStepTakesTheNextAnswer)
{
    int inner = 0;
    // The first answer is in use while its step runs, so nested gets the second one and ends with
    // 12.
    Runner->Answer("dlgName", [&](QDialog& d) {
        TNameDialog nested;
        inner = RunModal(nested);
        d.done(QDialog::Accepted);
    });
    Runner->AnswerResult("dlgName", 12);
    TNameDialog outer;
    EXPECT_EQ(RunModal(outer), QDialog::Accepted);
    EXPECT_EQ(inner, 12);
    EXPECT_TRUE(Runner->Errors().isEmpty());
}

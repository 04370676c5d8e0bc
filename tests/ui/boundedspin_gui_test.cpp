/*
 * Feeds a bounded number edit with simulated keys, pastes and focus changes, and checks both the
 * text it shows and the number it gives. The main test walks a table of cases: the dialog is built
 * and shown, Apply turns the steps of a case into events, then the text is compared before the
 * number is read, because reading may rewrite the text. The other tests cover numbers set from
 * code, text that stays as typed until it is committed, and OK pressed with Enter through a
 * scripted modal runner.
 */
#include "ui/widgets/KU_BoundedSpin.h"

#include "ui/widgets/ModalRunner.h"
#include "ui/widgets/KU_DialogParts.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A dialog with one bounded edit, a plain edit to move the focus to, and an
// OK button that reads the edit.
class TNumberDialog : public QDialog
{
public:
    // The widgets are created with the dialog as parent, so Qt deletes them along with it.
    TNumberDialog(int Minimum, int Default, int Maximum)
    {
        Edit = new TBoundedSpinBox(Minimum, Default, Maximum, this);
        Other = new QLineEdit(this);
        const TOkCancel Buttons = MakeOkCancel(*this);
        auto* Layout = new QVBoxLayout(this);
        Layout->addWidget(Edit);
        Layout->addWidget(Other);
        Layout->addWidget(Buttons.Box);
        // The number is read before accept(), while the focus may still be in the edit. Pressing
        // Enter therefore depends on Value() bringing the text within the bounds by itself.
        connect(Buttons.Ok, &QPushButton::clicked, this, [this] {
            Read = Edit->Value();
            accept();
        });
    }
    TBoundedSpinBox* Edit;
    QLineEdit* Other;
    // -1 lies outside the bounds 1 to 1000 used with it, so a click that never arrived cannot pass
    // for a number read.
    int Read = -1;
};

// Text has a meaning for Type and Paste alone; the other kinds leave it empty.
struct TStep
{
    enum TKind { Type, Paste, Clear, Backspace, Leave } Kind;
    QString Text;
};

TStep Type(const QString& Text)
{
    return {TStep::Type, Text};
}
TStep Paste(const QString& Text)
{
    return {TStep::Paste, Text};
}
// These constants share their names with the enumerators: a plain Clear is a whole step for the
// tables, TStep::Clear is its kind.
const TStep Clear{TStep::Clear, {}};
const TStep Backspace{TStep::Backspace, {}};
const TStep Leave{TStep::Leave, {}};

struct TCase
{
    const char* Name;
    int Minimum, Default, Maximum;
    bool PortRule; // below the minimum gives the default
    // Where the edit is emptied this differs from the default (77 against 30), so a result of 30
    // shows that the default was taken and not the earlier number.
    int Start;
    std::vector<TStep> Steps;
    QString Text; // what the edit shows before it is read
    int Value;    // what Value() then gives
};

void Apply(TNumberDialog& D, const TStep& Step)
{
    switch (Step.Kind) {
    case TStep::Type:
        QTest::keyClicks(D.Edit, Step.Text);
        break;
    case TStep::Paste:
        // The text goes through the application's clipboard and Ctrl+V, so the edit meets it as
        // one piece and not digit by digit.
        QApplication::clipboard()->setText(Step.Text);
        QTest::keyClick(D.Edit, Qt::Key_V, Qt::ControlModifier);
        break;
    case TStep::Clear:
        // Selecting the whole text first makes Delete empty the edit wherever the cursor stands.
        QTest::keyClick(D.Edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(D.Edit, Qt::Key_Delete);
        break;
    case TStep::Backspace:
        QTest::keyClick(D.Edit, Qt::Key_Backspace);
        break;
    case TStep::Leave:
        // Giving the focus to the plain edit takes it from the number, which is what makes the
        // edit put its text right.
        D.Other->setFocus();
        QApplication::processEvents();
        break;
    }
}

} // namespace

TEST(BoundedSpin, TypingPastingAndLeavingFollowTheBounds)
{
    // Typed digits are judged one at a time: of "1001" with maximum 1000, 1, 10 and 100 fit and
    // the last digit is refused, so 100 stays. A paste is taken whole or not at all: "5000" after
    // "7" leaves 7. A 0 below the minimum 1 becomes 1, or 21 under the port rule.
    const TCase Cases[] = {
        {"typed digits", 1, 30, 1000, false, 30, {Clear, Type("250")}, "250", 250},
        {"a fourth digit over the maximum", 1, 30, 1000, false, 30, {Clear, Type("1001")}, "100", 100},
        {"letters and signs", 1, 30, 1000, false, 30, {Clear, Type("4a-+ .5")}, "45", 45},
        {"backspace", 1, 30, 1000, false, 30, {Clear, Type("123"), Backspace}, "12", 12},
        {"pasted over the maximum", 1, 30, 1000, false, 30, {Clear, Type("7"), Paste("5000")}, "7", 7},
        {"pasted text", 1, 30, 1000, false, 30, {Clear, Paste("12x")}, "", 30},
        {"pasted number", 1, 30, 1000, false, 30, {Clear, Paste("640")}, "640", 640},
        {"a huge paste", 0, 0, 100, false, 5, {Clear, Paste("99999999999999999999")}, "", 0},
        {"left empty", 1, 30, 1000, false, 77, {Clear, Leave}, "30", 30},
        {"left below the minimum", 1, 30, 1000, false, 77, {Clear, Type("0"), Leave}, "1", 1},
        {"read while empty", 1, 30, 1000, false, 77, {Clear}, "", 30},
        {"read below the minimum", 5, 9, 50, false, 20, {Clear, Type("3")}, "3", 5},
        {"port left at 0", 1, 21, 65535, true, 2121, {Clear, Type("0"), Leave}, "21", 21},
        {"port left empty", 1, 21, 65535, true, 2121, {Clear, Leave}, "21", 21},
        {"port sixth digit", 1, 21, 65535, true, 21, {Clear, Type("655351")}, "65535", 65535},
        {"port over 65535", 1, 21, 65535, true, 21, {Clear, Type("65536")}, "6553", 6553},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TNumberDialog D(C.Minimum, C.Default, C.Maximum);
        D.Edit->SetBelowMinimumGivesDefault(C.PortRule);
        D.Edit->SetValue(C.Start);
        D.show();
        D.activateWindow();
        // The edit must hold the focus before the steps run, or Leave would have none to take
        // away.
        D.Edit->setFocus();
        QApplication::processEvents();
        for (const TStep& Step : C.Steps)
            Apply(D, Step);
        // This check has to precede Value(): after a plain Clear the text is still empty here, and
        // the read turns it into "30".
        EXPECT_EQ(D.Edit->text().toStdString(), C.Text.toStdString());
        EXPECT_EQ(D.Edit->Value(), C.Value);
        // Reading takes the text in: the edit shows what was read.
        EXPECT_EQ(D.Edit->text().toStdString(), std::to_string(C.Value));
    }
}

TEST(BoundedSpin, AStoredNumberOutsideTheBoundsIsShownAsATypedOneWouldBe)
{
    struct TCase
    {
        const char* Name;
        int Minimum, Default, Maximum;
        bool PortRule;
        int Stored;
        int Shown;
    };
    // Without the port rule a low number rises to the minimum, so -5 gives 0 and not the default
    // 1. With it, 0 and -1 give 21. Above the maximum both rules agree: 99 gives 10 and 70000
    // gives 65535.
    const TCase Cases[] = {
        {"a time-out of 0", 1, 30, 1000, false, 0, 1},
        {"a negative count", 0, 1, 1000, false, -5, 0},
        {"over the maximum", 1, 4, 10, false, 99, 10},
        {"a port of 0", 1, 21, 65535, true, 0, 21},
        {"a negative port", 1, 21, 65535, true, -1, 21},
        {"a port past 65535", 1, 21, 65535, true, 70000, 65535},
        {"a port in range", 1, 21, 65535, true, 2121, 2121},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // The edit is never shown here, so SetValue alone must bring the number within the bounds,
        // with no help from a focus change.
        TBoundedSpinBox Edit(C.Minimum, C.Default, C.Maximum);
        Edit.SetBelowMinimumGivesDefault(C.PortRule);
        Edit.SetValue(C.Stored);
        EXPECT_EQ(Edit.text().toStdString(), std::to_string(C.Shown));
        EXPECT_EQ(Edit.Value(), C.Shown);
    }
}

TEST(BoundedSpin, TheTextAsTypedIsKeptUntilTheEditIsLeft)
{
    TNumberDialog D(1, 30, 1000);
    D.Edit->SetValue(500);
    D.show();
    D.Edit->setFocus();
    QTest::keyClick(D.Edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(D.Edit, Qt::Key_Delete);
    EXPECT_EQ(D.Edit->text(), "");
    QTest::keyClicks(D.Edit, "0");
    EXPECT_EQ(D.Edit->text(), "0");
    // Commits the edits of the dialog without moving the focus; the 0, left alone until now, rises
    // to the minimum 1.
    CommitNumericEdits(&D);
    EXPECT_EQ(D.Edit->text(), "1");
    EXPECT_EQ(D.Edit->value(), 1);
}

TEST(BoundedSpin, OkByEnterReadsTheTypedNumberAndAnEmptyEditAsTheDefault)
{
    auto Runner = std::make_shared<TScriptedModalRunner>();
    SetModalRunner(Runner);
    const std::pair<QString, int> Cases[] = {{"7", 7}, {"", 30}, {"0", 1}, {"999", 999}};
    for (const auto& [Typed, Expected] : Cases) {
        SCOPED_TRACE(Typed.toStdString());
        TNumberDialog D(1, 30, 1000);
        D.setObjectName("dlgNumber");
        D.Edit->SetValue(500);
        // The answer is filed under the dialog's object name and must be there before RunModal,
        // which runs it in place of a user.
        Runner->Answer("dlgNumber", [&Typed](QDialog& Dialog) {
            auto& Number = static_cast<TNumberDialog&>(Dialog);
            Number.Edit->setFocus();
            QTest::keyClick(Number.Edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(Number.Edit, Qt::Key_Delete);
            QTest::keyClicks(Number.Edit, Typed);
            // Return is sent to the edit, yet it has to end in the OK button's handler, which
            // fills Read and accepts.
            QTest::keyClick(Number.Edit, Qt::Key_Return);
        });
        EXPECT_EQ(RunModal(D), QDialog::Accepted);
        EXPECT_EQ(D.Read, Expected);
    }
    EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
    // The runner is shared by the whole program, so it is taken out again for the tests that
    // follow.
    SetModalRunner(nullptr);
}

// The UNIX file flags dialog through its widgets: the value a text sets (the
// boxes it ticks and the digits shown), clicks on the boxes, the typed value
// returned as typed, and the values "Set Attributes" refuses.
#include "ui/dialogs/KU_SetAttrib.h"

#include "DialogTestHelpers.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Rows follow the digits of the value from left to right, columns the bits 4, 2 and 1 within a
// digit. Ticks walks the table in this order, so its nine letters can be read like a file listing.
const char* const BoxNames[3][3] = {
    {"ck_O_R", "ck_O_W", "ck_O_E"}, {"ck_G_R", "ck_G_W", "ck_G_E"}, {"ck_P_R", "ck_P_W", "ck_P_E"}};

// The nine boxes as "rwx" letters, "-" for a clear box.
std::string Ticks(const QDialog& D)
{
    std::string Text;
    for (const auto& Group : BoxNames)
        for (int I = 0; I < 3; ++I)
            Text += D.findChild<QCheckBox*>(Group[I])->isChecked() ? "rwx"[I] : '-';
    return Text;
}

QLineEdit* Value(QDialog& D)
{
    return D.findChild<QLineEdit*>("eValue");
}

using kxdialog::Grab;
using SetAttribTest = kxdialog::DialogTest;

TEST_F(SetAttribTest, StartsClearWithItsCaption)
{
    TfrmSetAttrib D;
    EXPECT_EQ(D.windowTitle(), "Kestrix UNIX File Flags");
    EXPECT_EQ(Ticks(D), "---------");
    EXPECT_EQ(Value(D)->text(), "000");
    EXPECT_EQ(D.GetValue(), "000");
}

TEST_F(SetAttribTest, SetValueTicksTheBoxesAndShowsThreeDigits)
{
    struct TCase
    {
        const char* Text;
        const char* Ticks;
        const char* Shown;
    };
    // Digits fill from the left and missing ones count as 0, so "7" gives 700. Only the first
    // three characters matter, a letter counts as 0, and 9 counts as 1, its low three bits.
    const TCase Cases[] = {
        {"755", "rwxr-xr-x", "755"}, {"7", "rwx------", "700"},  {"9ab", "--x------", "100"},
        {"644", "rw-r--r--", "644"}, {"", "---------", "000"},   {"12345", "--x-w--wx", "123"},
        {"0", "---------", "000"},   {"x7", "---rwx---", "070"}, {"751", "rwxr-x--x", "751"},
    };
    for (const TCase& C : Cases) {
        TfrmSetAttrib D;
        // Starting from 640 leaves boxes ticked, so a case that fails to clear them shows up; the
        // empty text, for one, must bring all nine back to clear.
        D.SetValue("640");
        D.SetValue(C.Text);
        EXPECT_EQ(Ticks(D), C.Ticks) << C.Text;
        EXPECT_EQ(Value(D)->text().toStdString(), C.Shown) << C.Text;
        EXPECT_EQ(D.GetValue().toStdString(), C.Shown) << C.Text;
    }
}

// The value the boxes show is what SetValue compares with: the same text
// again only shows it, even over a typed text.
TEST_F(SetAttribTest, SameValueAgainOnlyShowsIt)
{
    TfrmSetAttrib D;
    D.SetValue("755");
    Value(D)->setText("1");
    D.SetValue("755");
    EXPECT_EQ(Value(D)->text(), "755");
    EXPECT_EQ(Ticks(D), "rwxr-xr-x");
}

TEST_F(SetAttribTest, ClickingABoxShowsTheNewDigits)
{
    TfrmSetAttrib D;
    D.SetValue("755");
    D.show();
    // Each click flips one bit of one digit: group write adds 2 (755 to 775), owner execute takes
    // 1 (775 to 675), and read in the last group takes 4 (675 to 671).
    QTest::mouseClick(D.findChild<QCheckBox*>("ck_G_W"), Qt::LeftButton);
    EXPECT_EQ(Value(D)->text(), "775");
    QTest::mouseClick(D.findChild<QCheckBox*>("ck_O_E"), Qt::LeftButton);
    EXPECT_EQ(Value(D)->text(), "675");
    QTest::mouseClick(D.findChild<QCheckBox*>("ck_P_R"), Qt::LeftButton);
    EXPECT_EQ(Value(D)->text(), "671");
}

TEST_F(SetAttribTest, TypedValueIsReturnedAsTyped)
{
    // A four-digit value has a leading digit that the nine boxes cannot express, so the result has
    // to come from the text and not from the boxes.
    for (const char* Typed : {"644", "7777", "0000", "000", "1755"}) {
        TfrmSetAttrib D;
        D.SetValue("755");
        // The answer is queued before RunModal, because the dialog runs its own loop there and
        // this script is what ends it.
        Runner->Answer("frmSetAttrib", [&](QDialog& Dlg) {
            Grab(Dlg, "setattrib");
            QLineEdit* Edit = Value(Dlg);
            // With 755 selected, the first key replaces it instead of adding to it.
            Edit->selectAll();
            QTest::keyClicks(Edit, Typed);
            Dlg.findChild<QPushButton*>("Button1")->click();
        });
        EXPECT_EQ(RunModal(D), IDOK) << Typed;
        EXPECT_EQ(D.Value().toStdString(), Typed);
        EXPECT_EQ(Ticks(D), "rwxr-xr-x"); // the boxes are not what counts
    }
}

TEST_F(SetAttribTest, RefusedValuesKeepTheDialogOpen)
{
    // Besides wrong lengths and digits above 7, the list has a line break that would start a
    // second FTP command, blanks at either end, and 644 in Arabic-Indic digits, which a general
    // Unicode digit test would accept.
    const char* Refused[] = {"abc", "644\r\nDELE x", "8", "75", "77777", "", "648", " 644", "644 ", "٦٤٤"};
    for (const char* Text : Refused) {
        TfrmSetAttrib D;
        D.SetValue("755");
        Prompt->AnswerMessageBox(IDOK);
        bool StillOpen = false;
        Runner->Answer("frmSetAttrib", [&](QDialog& Dlg) {
            Value(Dlg)->setText(QString::fromUtf8(Text));
            Dlg.findChild<QPushButton*>("Button1")->click();
            // A result of 0 together with a visible dialog means the click ended nothing. Button2
            // then closes it, so RunModal returns IDCANCEL and not IDOK.
            StillOpen = Dlg.isVisible() && Dlg.result() == 0;
            Dlg.findChild<QPushButton*>("Button2")->click();
        });
        EXPECT_EQ(RunModal(D), IDCANCEL) << Text;
        EXPECT_TRUE(StillOpen) << Text;
        // The refused text must not reach the value, which is still the one set before the dialog
        // ran.
        EXPECT_EQ(D.Value(), "755") << Text;
        ASSERT_FALSE(Prompt->Calls().empty());
        const TPromptCall& Call = Prompt->Calls().back();
        EXPECT_EQ(Call.Caption, "Kestrix");
        EXPECT_EQ(Call.Flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_NE(Call.Text.find("octal"), std::string::npos);
    }
    // One message for each refused text: neither a silent refusal nor a second box.
    EXPECT_EQ(Prompt->Calls().size(), std::size(Refused));
}

TEST_F(SetAttribTest, EscapeCancels)
{
    TfrmSetAttrib D;
    Runner->Answer("frmSetAttrib", [](QDialog& Dlg) { QTest::keyClick(&Dlg, Qt::Key_Escape); });
    EXPECT_EQ(RunModal(D), IDCANCEL);
}

TEST(SetAttribValue, OnlyThreeOrFourOctalDigits)
{
    // Three or four digits pass, each from 0 to 7; a blank, a sign or a "0x" prefix fails even
    // when the length fits.
    for (const char* Good : {"000", "777", "0755", "7777", "1234"})
        EXPECT_TRUE(IsFlagsValueText(Good)) << Good;
    for (const char* Bad : {"", "7", "77", "77777", "789", "abc", "6 4", "0x7", "-644"})
        EXPECT_FALSE(IsFlagsValueText(Bad)) << Bad;
}

} // namespace

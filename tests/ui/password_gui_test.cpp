// The program password: stored bytes against an independent generator, the
// dialog in both modes through the modal runner, the prompt at start-up, the
// Security actions, and the failures (a save or clear that does not reach
// the disk, a damaged stored value).
#include "ui/dialogs/KU_Password.h"

#include "engine/golden/Golden.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/SaveFile.h"
#include "ui/widgets/ModalRunner.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <sstream>

namespace {

using TStep = TScriptedModalRunner::TStep;

// One line of the vector file after decoding. Both fields hold raw bytes in a std::string, so
// Stored may contain zero bytes and has to be handled by size, not as a C string.
struct TVector
{
    std::string Password;
    std::string Stored;
};

// The vector file is whitespace-separated pairs of hex. Formatted extraction can't yield an empty
// token, so "-" stands for the empty password. The loop ends at the first pair that can't be read
// whole.
std::vector<TVector> Vectors()
{
    std::vector<TVector> vectors;
    std::istringstream lines(
        kxtest::ReadFileBytes(std::string(KX_SOURCE_DIR) + "/tests/ui/golden/password_vectors.txt"));
    for (std::string password, stored; lines >> password >> stored;)
        vectors.push_back(
            {password == "-" ? std::string() : golden::FromHex(password), golden::FromHex(stored)});
    return vectors;
}

// Turns the enciphered data into a std::string, so that it compares directly with the decoded
// vectors and prints through gtest on a mismatch.
std::string Bytes(const TProgramPasswordData& data)
{
    return std::string(data.begin(), data.end());
}

// What a fresh start would read: the registry file itself.
std::optional<std::vector<uint8_t>> StoredValueOnDisk()
{
    // Flush has to come before the reset: pending changes must reach the file before the state in
    // memory is dropped, or the read below would miss them.
    TRegistry::Flush();
    TRegistry::ResetForTesting();
    TRegistry reg;
    std::vector<uint8_t> bytes;
    // The key is opened with false because a read should not create it. A missing key and a value
    // that can't be read as binary both come back as nullopt.
    if (!reg.OpenKey(ProgramPasswordKeyName, false) || !reg.TryReadBinary(ProgramPasswordValueName, bytes))
        return std::nullopt;
    return bytes;
}

// Stores the bytes with no check of their length, which lets a test plant a value of the wrong
// size. A failing ASSERT_TRUE here leaves only this helper, not the test that called it.
void WriteStoredValue(const std::vector<uint8_t>& bytes)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ProgramPasswordKeyName, true));
    reg.WriteBinaryData(ProgramPasswordValueName, bytes.data(), int(bytes.size()));
}

QLineEdit* Edit(QDialog& d, const char* name)
{
    return d.findChild<QLineEdit*>(name);
}

void ClickOk(QDialog& d)
{
    // click() runs the button's handler before it returns. A step can therefore look at the
    // dialog's result, fields and visibility right after this call.
    d.findChild<QPushButton*>("bOk")->click();
}

// Builds a step for the password check, mode 0. The lambda keeps its own copy of the text because
// it runs later, when the dialog comes up, and the argument may be gone by then.
TStep Enter(const std::string& password)
{
    return [password](QDialog& d) {
        EXPECT_EQ(static_cast<TfrmPass&>(d).Mode(), 0);
        Edit(d, "ePass")->setText(QString::fromStdString(password));
        ClickOk(d);
    };
}

// The counterpart of Enter for mode 1. Input and confirmation are separate so that a test can make
// them differ.
TStep SetTo(const std::string& input, const std::string& confirm)
{
    return [input, confirm](QDialog& d) {
        EXPECT_EQ(static_cast<TfrmPass&>(d).Mode(), 1);
        Edit(d, "eInput")->setText(QString::fromStdString(input));
        Edit(d, "eConfirm")->setText(QString::fromStdString(confirm));
        ClickOk(d);
    };
}

TStep Cancel()
{
    return [](QDialog& d) { d.findChild<QPushButton*>("bCancel")->click(); };
}

// Key presses carrying each character, as a keyboard layout with them gives.
void Type(QWidget* widget, const QString& text)
{
    // The key code is 0 and only the event's text carries the character, which is what a line edit
    // inserts. This way characters such as "ü" can be typed without a key of their own.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

struct Password : ::testing::Test
{
    // Shared with the installed prompt service. Assigning a fresh TScriptedPrompt to *Prompt, as
    // the loops below do, therefore empties the script and the recorded calls without installing
    // the service again.
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();

    void SetUp() override
    {
        // The registry's state in memory is dropped and its file removed, so that no value from an
        // earlier test can be read back. The flags and data below are globals that outlive a test,
        // hence the reset by hand.
        TRegistry::ResetForTesting();
        QFile::remove(QString::fromStdString(TRegistry::FileName()));
        ProgramPasswordSet = false;
        StartAtStopFlag = false;
        ProgramPasswordData = {};
        SetPromptService(Prompt);
        SetModalRunner(Runner);
    }
    void TearDown() override
    {
        // Lifted here as well as in the tests, because a test that stops at a failed ASSERT would
        // otherwise leave the next one unable to write.
        SetSaveFileWriteLimitForTesting(-1);
        SetModalRunner(nullptr);
        SetPromptService(nullptr);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        // An answer left over means that an expected dialog never appeared. The fixture still
        // holds the runner and the prompt, so both can be questioned after they are uninstalled.
        EXPECT_EQ(Runner->PendingAnswers(), 0u);
        for (const std::string& error : Prompt->Errors())
            ADD_FAILURE() << error;
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
    }

    // Puts a password in place without any dialog. SaveProgramPassword takes no argument and
    // stores the global data, so that must be filled first.
    void StorePassword(const std::string& password)
    {
        ProgramPasswordData = EncipherProgramPassword(password);
        ASSERT_TRUE(SaveProgramPassword());
    }

    std::vector<std::string> MessageTexts() const
    {
        std::vector<std::string> texts;
        for (const TPromptCall& call : Prompt->Calls())
            texts.push_back(call.Text);
        return texts;
    }
};

} // namespace

TEST_F(Password, EncipheredFormMatchesTheIndependentGenerator)
{
    const std::vector<TVector> vectors = Vectors();
    // Without this count an empty vector list would let the loop below pass without comparing
    // anything.
    ASSERT_EQ(vectors.size(), 5u);
    for (const TVector& v : vectors) {
        SCOPED_TRACE(v.Password);
        // Compared as hex to make a mismatch readable. The stored side uses its own length, so a
        // vector that doesn't decode to exactly 32 bytes fails too.
        EXPECT_EQ(golden::ToHex(v.Stored.data(), v.Stored.size()),
                  golden::ToHex(EncipherProgramPassword(v.Password).data(), 32));
    }
}

TEST_F(Password, TheSetDialogStoresTheGeneratorsBytesForTwoPasswords)
{
    const std::vector<TVector> vectors = Vectors();
    for (const TVector& v : {vectors[0], vectors[1]}) { // ASCII, and UTF-8 beyond it
        SCOPED_TRACE(v.Password);
        // Puts the flag back for the second round, so that the check after the dialog proves this
        // round set it, not the one before.
        ProgramPasswordSet = false;
        Runner->Answer("frmPass", SetTo(v.Password, v.Password));
        Prompt->AnswerMessageBox(IDOK);
        EXPECT_TRUE(SetProgramPassword(nullptr));
        const auto stored = StoredValueOnDisk();
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::string(stored->begin(), stored->end()), v.Stored);
        EXPECT_TRUE(ProgramPasswordSet);
    }
    ASSERT_EQ(Prompt->Calls().size(), 2u);
    EXPECT_EQ(Prompt->Calls()[0].Text, "Password Set");
    EXPECT_EQ(Prompt->Calls()[0].Caption, "Kestrix");
    EXPECT_EQ(Prompt->Calls()[0].Flags, MB_OK | MB_ICONINFORMATION);
}

TEST_F(Password, TrailingBlanksMakeTheSamePasswordAndBlanksMatchAnEmptyEntry)
{
    // Blanks at the end don't count, but one in front does. A password of blanks alone is thus the
    // same as an empty one, which the second half of the test confirms through the dialog.
    EXPECT_EQ(Bytes(EncipherProgramPassword("secret")), Bytes(EncipherProgramPassword("secret   ")));
    EXPECT_NE(Bytes(EncipherProgramPassword("secret")), Bytes(EncipherProgramPassword(" secret")));
    EXPECT_EQ(Bytes(EncipherProgramPassword("   ")), Bytes(EncipherProgramPassword("")));

    StorePassword("secret");
    Runner->Answer("frmPass", Enter("secret  "));
    EXPECT_TRUE(VerifyProgramPassword(nullptr));

    StorePassword("  ");
    Runner->Answer("frmPass", Enter(""));
    EXPECT_TRUE(VerifyProgramPassword(nullptr));
}

// The limit counts bytes, not characters, and never splits one. Of 20 "ü" at two bytes each, 15
// fit and make 30 bytes; the 16th would need 32. One byte is left, so "x" is taken and "y"
// refused.
TEST_F(Password, EditsTakeAtMost31BytesOfUtf8)
{
    TfrmPass dialog;
    for (const char* name : {"ePass", "eInput", "eConfirm"}) {
        SCOPED_TRACE(name);
        QLineEdit* edit = Edit(dialog, name);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(edit, QString(40, 'a'));
        EXPECT_EQ(edit->text(), QString(31, 'a'));
        edit->clear();
        Type(edit, QString(20, QChar(0xFC))); // "ü", two bytes each
        EXPECT_EQ(edit->text(), QString(15, QChar(0xFC)));
        QTest::keyClicks(edit, "xy");
        EXPECT_EQ(edit->text().toUtf8().size(), 31);
        EXPECT_TRUE(edit->text().endsWith("x"));
    }
}

TEST_F(Password, ModesShowTheirPartsAndHeights)
{
    // A small owner in the screen's corner keeps its centre well away from that of a larger
    // screen. A dialog centred on its owner would then fail the position check below.
    QWidget owner;
    owner.setGeometry(0, 0, 300, 200);
    owner.show();
    TfrmPass dialog(&owner);
    EXPECT_EQ(dialog.windowTitle(), "Kestrix Security");
    EXPECT_EQ(dialog.Mode(), 1); // a new dialog is in set mode
    struct
    {
        int Mode;
        int Height;
        const char* Shown;
        const char* Hidden;
        const char* Focus;
    } const modes[] = {{0, 150, "pInput", "pEdit", "ePass"}, {1, 200, "pEdit", "pInput", "eInput"}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.Mode);
        // Capturing m by reference works because RunModal, in the same pass of the loop, uses up
        // this answer. Visibility and focus have to be checked inside the step, while the dialog
        // is showing.
        Runner->Answer("frmPass", [&](QDialog& d) {
            EXPECT_EQ(d.height(), m.Height);
            EXPECT_TRUE(d.findChild<QWidget*>(m.Shown)->isVisible());
            EXPECT_FALSE(d.findChild<QWidget*>(m.Hidden)->isVisible());
            EXPECT_EQ(d.focusWidget(), d.findChild<QWidget*>(m.Focus));
            const QPoint centre = d.screen()->availableGeometry().center();
            EXPECT_LE((d.frameGeometry().center() - centre).manhattanLength(),
                      2); // the screen's, not the owner's
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        // The mode is chosen before the dialog runs. One dialog serves both passes, going from its
        // initial mode 1 to 0 and back, so switching in either direction is covered.
        dialog.SetMode(m.Mode);
        EXPECT_EQ(RunModal(dialog), IDCANCEL); // Escape and closing give Cancel (2)
    }
    // findChildren also returns hidden children, so the labels of both panels are listed whichever
    // mode ran last.
    QStringList labels;
    for (const QLabel* label : dialog.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{"Please enter your Password:", "Enter Password:", "Confirm Password:"}));
}

TEST_F(Password, SetModeWarningsKeepTheDialogOpenWithEmptiedFields)
{
    const char* const empty = "You must enter a valid password.\r\nPlease try again.";
    const char* const mismatch = "The password you typed does not match.\r\nPlease try again.";
    // The two checks are independent: an empty input with "x" as confirmation fails both and warns
    // twice, the empty warning first. With both fields empty the texts agree, so only the first
    // warning appears.
    struct
    {
        const char* Input;
        const char* Confirm;
        std::vector<std::string> Warnings;
    } const cases[] = {
        {"", "", {empty}},
        {"", "x", {empty, mismatch}},
        {"abc", "abd", {mismatch}},
        {"abc", "abc ", {mismatch}}, // the texts differ, though they would encipher alike
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.Input) + "|" + c.Confirm);
        *Prompt = TScriptedPrompt();
        for (size_t i = 0; i < c.Warnings.size(); ++i)
            Prompt->AnswerMessageBox(IDOK);
        // The checks run between OK and Cancel, while the refused dialog is still open. Cancel
        // then ends it, and that is why SetProgramPassword returns false.
        Runner->Answer("frmPass", [&](QDialog& d) {
            SetTo(c.Input, c.Confirm)(d);
            EXPECT_TRUE(d.isVisible());
            EXPECT_TRUE(Edit(d, "eInput")->text().isEmpty());
            EXPECT_TRUE(Edit(d, "eConfirm")->text().isEmpty());
            EXPECT_EQ(d.focusWidget(), Edit(d, "eInput"));
            Cancel()(d);
        });
        EXPECT_FALSE(SetProgramPassword(nullptr));
        EXPECT_EQ(MessageTexts(), c.Warnings);
        // Only the icon bits are compared, so this test says nothing about the buttons of the
        // warning.
        for (const TPromptCall& call : Prompt->Calls())
            EXPECT_EQ(call.Flags & MB_ICONMASK, MB_ICONWARNING);
        EXPECT_FALSE(StoredValueOnDisk());
        EXPECT_FALSE(ProgramPasswordSet);
    }
}

TEST_F(Password, SetChangeAndClearThroughTheActions)
{
    // The enabled states follow whether a password is set: Set is offered only without one, Change
    // and Clear only with one.
    EXPECT_TRUE(PassSetEnabled());
    EXPECT_FALSE(PassChangeEnabled());
    EXPECT_FALSE(PassClearEnabled());

    Runner->Answer("frmPass", SetTo("first", "first"));
    Prompt->AnswerMessageBox(IDOK); // "Password Set"
    PassSetExecute(nullptr);
    EXPECT_FALSE(PassSetEnabled());
    EXPECT_TRUE(PassChangeEnabled());
    EXPECT_TRUE(PassClearEnabled());

    // Change: a wrong password ends it; the right one leads to the set dialog.
    Runner->Answer("frmPass", Enter("wrong"));
    Prompt->AnswerMessageBox(IDOK); // "Invalid Password"
    // Only one dialog answer is scripted for this call, as the set dialog must not follow a wrong
    // password. The next call needs two, the check and then the new password.
    PassChangeExecute(nullptr);
    Runner->Answer("frmPass", Enter("first"));
    Runner->Answer("frmPass", SetTo("second", "second"));
    Prompt->AnswerMessageBox(IDOK);
    PassChangeExecute(nullptr);
    EXPECT_EQ(MessageTexts(), (std::vector<std::string>{"Password Set", "Invalid Password", "Password Set"}));
    EXPECT_EQ(Prompt->Calls()[1].Caption, "Kestrix");
    EXPECT_EQ(Prompt->Calls()[1].Flags, MB_OK | MB_ICONERROR);
    // Two steps prove the change: the disk holds what is in memory, and memory holds the
    // enciphered "second".
    EXPECT_EQ(*StoredValueOnDisk(),
              std::vector<uint8_t>(ProgramPasswordData.begin(), ProgramPasswordData.end()));
    EXPECT_EQ(Bytes(ProgramPasswordData), Bytes(EncipherProgramPassword("second")));

    // Clear: Cancel at the check leaves it; the right password clears it.
    Runner->Answer("frmPass", Cancel());
    // No message is scripted here, since cancelling the check ends the action silently, unlike a
    // wrong password.
    PassClearExecute(nullptr);
    EXPECT_TRUE(StoredValueOnDisk());
    Runner->Answer("frmPass", Enter("second"));
    Prompt->AnswerMessageBox(IDOK);
    PassClearExecute(nullptr);
    EXPECT_EQ(MessageTexts().back(), "Your Password has been Cleared");
    EXPECT_EQ(Prompt->Calls().back().Flags, MB_OK | MB_ICONINFORMATION);
    EXPECT_FALSE(StoredValueOnDisk());
    EXPECT_TRUE(PassSetEnabled());
    EXPECT_FALSE(PassClearEnabled());
}

TEST_F(Password, AValueDeletedWhileRunningIsVerifiedWithIgnore)
{
    StorePassword("secret");
    {
        // Removes the value behind the program's back, so it still believes a password is set and
        // shows the check. With nothing left to compare, any entry is let through as IDIGNORE, and
        // the clear goes on to report success.
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramPasswordKeyName, false));
        reg.DeleteValue(ProgramPasswordValueName);
    }
    Runner->Answer("frmPass", [](QDialog& d) {
        Enter("anything")(d);
        EXPECT_EQ(d.result(), IDIGNORE);
    });
    Prompt->AnswerMessageBox(IDOK);
    PassClearExecute(nullptr);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Your Password has been Cleared"});
    EXPECT_FALSE(ProgramPasswordSet);
}

TEST_F(Password, AFailedSaveIsReportedAndSetsNothing)
{
    SetSaveFileWriteLimitForTesting(0); // the disk is full
    Runner->Answer("frmPass", SetTo("secret", "secret"));
    Prompt->AnswerMessageBox(IDOK);
    EXPECT_FALSE(SetProgramPassword(nullptr));
    ASSERT_EQ(Prompt->Calls().size(), 1u); // no "Password Set"
    EXPECT_EQ(Prompt->Calls()[0].Caption, "Error");
    EXPECT_NE(Prompt->Calls()[0].Text.find("could not be saved"), std::string::npos);
    EXPECT_FALSE(ProgramPasswordSet);
    // The data in memory must be back to its state before the dialog, not just the flag.
    EXPECT_EQ(Bytes(ProgramPasswordData), Bytes(TProgramPasswordData{}));

    // Once the disk has room again, saving other settings must not store the
    // password the user was told is not set.
    SetSaveFileWriteLimitForTesting(-1);
    {
        // This write makes the registry save its file again when StoredValueOnDisk flushes. Had
        // the refused password stayed in the registry's memory, it would reach the disk along with
        // "Other".
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix", true));
        reg.WriteInteger("Other", 1);
    }
    EXPECT_FALSE(StoredValueOnDisk());
}

TEST_F(Password, AFailedClearIsReportedAndKeepsThePassword)
{
    StorePassword("secret");
    // Set only after StorePassword, whose own save has to succeed.
    SetSaveFileWriteLimitForTesting(0);
    Runner->Answer("frmPass", Enter("secret"));
    Prompt->AnswerMessageBox(IDOK);
    PassClearExecute(nullptr);
    ASSERT_EQ(Prompt->Calls().size(), 1u); // no "Cleared"
    EXPECT_NE(Prompt->Calls()[0].Text.find("could not be cleared"), std::string::npos);
    EXPECT_TRUE(ProgramPasswordSet);
    // The limit must go before StoredValueOnDisk, which flushes. A deletion still pending in
    // memory would now be written out, so finding the value shows that the failed clear was
    // undone.
    SetSaveFileWriteLimitForTesting(-1);
    const auto stored = StoredValueOnDisk();
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), Bytes(EncipherProgramPassword("secret")));
}

TEST_F(Password, ADamagedValueIsReportedAndDoesNotLockTheUserOut)
{
    // An enciphered password has 32 bytes, so 16 and 33 cover a value too short and one too long.
    for (const std::vector<uint8_t>& damaged :
         {std::vector<uint8_t>(16, 0xAB), std::vector<uint8_t>(33, 1)}) {
        *Prompt = TScriptedPrompt();
        WriteStoredValue(damaged);
        Prompt->AnswerMessageBox(IDOK);
        AskProgramPasswordAtStart(); // no dialog: there is nothing to check against
        EXPECT_FALSE(StartAtStopFlag);
        EXPECT_FALSE(ProgramPasswordSet);
        ASSERT_EQ(Prompt->Calls().size(), 1u);
        EXPECT_NE(Prompt->Calls()[0].Text.find("damaged"), std::string::npos);
        EXPECT_EQ(StoredValueOnDisk(), damaged); // left for a new password to replace
    }
    // A value of another type is damaged too; a new password replaces it.
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(ProgramPasswordKeyName, true));
        reg.WriteString(ProgramPasswordValueName, "not a password");
    }
    *Prompt = TScriptedPrompt();
    Prompt->AnswerMessageBox(IDOK);
    // Uses up the message answer scripted just above: loading fails with a report, and the program
    // then counts as having no password, so Set is enabled.
    EXPECT_FALSE(LoadProgramPassword());
    EXPECT_TRUE(PassSetEnabled());
    Runner->Answer("frmPass", SetTo("fresh", "fresh"));
    Prompt->AnswerMessageBox(IDOK);
    PassSetExecute(nullptr);
    // Loads the replacement with no message scripted, so a damage report at this point would be
    // unexpected.
    EXPECT_TRUE(LoadProgramPassword());
    EXPECT_EQ(Bytes(ProgramPasswordData), Bytes(EncipherProgramPassword("fresh")));
}

TEST_F(Password, PromptAtStartUp)
{
    const TStep wrong = Enter("wrong");
    const TStep right = Enter("secret");
    // The user gets three tries. Each wrong entry brings one message, and the third also stops the
    // start. Cancelling or closing the window stops it at once without a message, so "cancel at
    // the second" expects just the one from the first round.
    struct
    {
        const char* Name;
        std::vector<TStep> Rounds;
        int InvalidMessages;
        bool Stopped;
    } const cases[] = {
        {"right at once", {right}, 0, false},
        {"right at the third", {wrong, wrong, right}, 2, false},
        {"three wrong", {wrong, wrong, wrong}, 3, true},
        {"cancel at the second", {wrong, Cancel()}, 1, true},
        {"window closed", {[](QDialog& d) { d.close(); }}, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        StartAtStopFlag = false;
        StorePassword("secret");
        *Prompt = TScriptedPrompt();
        for (const TStep& step : c.Rounds)
            Runner->Answer("frmPass", step);
        for (int i = 0; i < c.InvalidMessages; ++i)
            Prompt->AnswerMessageBox(IDOK);
        // The runner isn't reset between cases as the prompt is, so the dialogs are counted from
        // here. The difference must equal the scripted rounds, which rules out a fourth try.
        const qsizetype shownBefore = Runner->Shown().size();
        AskProgramPasswordAtStart();
        EXPECT_EQ(StartAtStopFlag, c.Stopped);
        EXPECT_EQ(Runner->Shown().size() - shownBefore, qsizetype(c.Rounds.size()));
        for (const TPromptCall& call : Prompt->Calls()) {
            EXPECT_EQ(call.Text, "Invalid Password");
            EXPECT_EQ(call.Caption, "Kestrix");
            EXPECT_EQ(call.Flags, MB_OK | MB_ICONERROR);
        }
    }
    // Nothing stored: nothing is asked.
    ASSERT_TRUE(ClearProgramPassword());
    // The flag may still be true from the last case, which stopped the start, so it is cleared
    // before checking that it stays false.
    StartAtStopFlag = false;
    *Prompt = TScriptedPrompt();
    AskProgramPasswordAtStart();
    EXPECT_FALSE(StartAtStopFlag);
    EXPECT_TRUE(Prompt->Calls().empty());
}

// The sound, file association and password input dialogs.
#include "ui/dialogs/KU_InputExt.h"
#include "ui/dialogs/KU_InputPswd.h"
#include "ui/dialogs/KU_Sound.h"

#include "engine/KU_Consts.h"
#include "platform/Prompt.h"
#include "platform/Sound.h"
#include "support/StallMeter.h"
#include "ui/widgets/ModalRunner.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

template <class T> T* Child(QWidget& Parent, const char* Name)
{
    T* Widget = Parent.findChild<T*>(Name);
    // A wrong name or widget type gives null. The expectation prints the name but does not end the
    // test, so the message comes out before a caller uses the pointer.
    EXPECT_NE(Widget, nullptr) << Name;
    return Widget;
}

// Googletest builds a new fixture object for each test, so scripted answers and recorded calls
// start empty. The fixture keeps its own shared pointers to the services, through which tests
// queue answers and read what was asked.
class InputDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetPromptService(Prompt);
        SetSoundPlayer(Player);
        SetModalRunner(Runner);
    }
    // The checks run while the services are still installed. A queued prompt answer that nothing
    // asked for fails the test here, so a test must queue exactly as many as it uses. Resetting to
    // null keeps this test's services out of the next one.
    void TearDown() override
    {
        EXPECT_TRUE(Prompt->Errors().empty());
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        SetPromptService(nullptr);
        SetSoundPlayer(nullptr);
        SetModalRunner(nullptr);
    }

    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    std::shared_ptr<TRecordingSoundPlayer> Player = std::make_shared<TRecordingSoundPlayer>();
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
};

// What the sound dialog shows at one moment: the checked radio button by object name ("" when none
// is), which controls are enabled, and the kind. The case table fills it by position, so the order
// of the four flags matters.
struct TSoundState
{
    const char* Checked;
    bool List, File, Browse, Test;
    int32_t Kind;
};

// The returned name points to a string literal, so it stays valid after the return.
TSoundState StateOf(TfrmSound& D)
{
    const char* Checked = "";
    for (const char* Name : {"rbNoSound", "rbSystem", "rbFile"})
        if (Child<QRadioButton>(D, Name)->isChecked())
            Checked = Name;
    return {Checked,
            Child<QComboBox>(D, "cbSystem")->isEnabled(),
            Child<QLineEdit>(D, "eFile")->isEnabled(),
            Child<QPushButton>(D, "bBrowse")->isEnabled(),
            Child<QPushButton>(D, "bTest")->isEnabled(),
            D.Kind};
}

} // namespace

TEST_F(InputDialogs, TheSoundDialogEnablesItsControlsByTheChoice)
{
    struct TCase
    {
        const char* Name;
        int32_t Kind;
        int32_t System;
        const char* File;
        TSoundState Expected;
    };
    // Two inputs do not come back as given. Kind 9 falls back to skNone with "No sound" checked.
    // System sound 7 keeps the kind skSystem, but leaves Test disabled because the list has no
    // such entry to play. A file kind without a name disables Test in the same way.
    const TCase Cases[] = {
        {"no sound", skNone, 2, "/s/a.wav", {"rbNoSound", false, false, false, false, skNone}},
        {"a system sound", skSystem, 3, "", {"rbSystem", true, false, false, true, skSystem}},
        {"a system sound outside the list",
         skSystem,
         7,
         "",
         {"rbSystem", true, false, false, false, skSystem}},
        {"a file", skFile, 0, "/s/a.wav", {"rbFile", false, true, true, true, skFile}},
        {"a file without a name", skFile, 0, "", {"rbFile", false, true, true, false, skFile}},
        {"an unknown kind", 9, 0, "", {"rbNoSound", false, false, false, false, skNone}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        // A new dialog for each case, so no choice carries over from the case before.
        TfrmSound D;
        D.SetEventName("Connected");
        D.SetSoundKind(C.Kind);
        D.SetSystemSound(C.System);
        D.SetSoundFile(C.File);
        D.show();
        const TSoundState S = StateOf(D);
        // Compares the characters, as equal literals need not share one address.
        EXPECT_STREQ(S.Checked, C.Expected.Checked);
        EXPECT_EQ(S.List, C.Expected.List);
        EXPECT_EQ(S.File, C.Expected.File);
        EXPECT_EQ(S.Browse, C.Expected.Browse);
        EXPECT_EQ(S.Test, C.Expected.Test);
        EXPECT_EQ(S.Kind, C.Expected.Kind);
        EXPECT_EQ(Child<QLabel>(D, "lCaption")->text(), "Sound Event for Connected");
    }
}

TEST_F(InputDialogs, ClickingAChoiceSetsTheKindAndBrowsingFillsTheFile)
{
    TfrmSound D;
    D.SetSoundKind(skNone);
    D.show();
    Child<QRadioButton>(D, "rbFile")->click();
    EXPECT_EQ(D.Kind, skFile);
    // The kind is already skFile, but no file is named yet, so there is nothing to test until
    // Browse fills the edit.
    EXPECT_FALSE(Child<QPushButton>(D, "bTest")->isEnabled());
    // Queued before the click, because the click asks for the file at once and takes the answer
    // from the script.
    Prompt->AnswerFile(true, "/sounds/ding.wav");
    Child<QPushButton>(D, "bBrowse")->click();
    // Must hold before Calls()[0] is read, hence the assertion that ends the test.
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].File.Title, "Open");
    EXPECT_TRUE(Prompt->Calls()[0].File.MustExist);
    EXPECT_EQ(D.SoundFile, "/sounds/ding.wav");
    EXPECT_EQ(Child<QLineEdit>(D, "eFile")->text(), "/sounds/ding.wav");
    EXPECT_TRUE(Child<QPushButton>(D, "bTest")->isEnabled());

    Child<QRadioButton>(D, "rbSystem")->click();
    EXPECT_EQ(D.Kind, skSystem);
    QComboBox* List = Child<QComboBox>(D, "cbSystem");
    List->setFocus();
    QTest::keyClick(List, Qt::Key_End); // a user's choice: the last item
    EXPECT_EQ(D.SystemSound, syQuestion);
    Child<QRadioButton>(D, "rbNoSound")->click();
    EXPECT_EQ(D.Kind, skNone);
}

// Test plays the choice without waiting for it; while it plays the button
// reads "Stop" and ends it, and it reads "Test" again when the sound ends by
// itself or the dialog closes.
TEST_F(InputDialogs, TestPlaysTheChoiceAndCanStopIt)
{
    TfrmSound D;
    // The system sound and the file are both set up front, so switching the radio button later is
    // enough to change what Test plays.
    D.SetSoundKind(skSystem);
    D.SetSystemSound(syAsterisk);
    D.SetSoundFile("/sounds/ding.wav");
    D.show();
    QPushButton* Test = Child<QPushButton>(D, "bTest");
    Player->Playing = true; // what starts plays until it is stopped
    Test->click();
    EXPECT_EQ(Test->text(), "Stop");
    Test->click();
    EXPECT_EQ(Player->Stops, 1);
    EXPECT_EQ(Test->text(), "Test");

    Child<QRadioButton>(D, "rbFile")->click();
    Player->Playing = true;
    Test->click();
    EXPECT_EQ(Test->text(), "Stop");
    // Only the player's state changes here and no click follows, so the dialog has to notice the
    // end by itself. The wait runs the event loop meanwhile, and Stops staying at 1 shows that the
    // dialog did not stop a sound that was already over.
    Player->Playing = false; // the sound has ended
    EXPECT_TRUE(QTest::qWaitFor([&] { return Test->text() == "Test"; }, 5000));
    EXPECT_EQ(Player->Stops, 1);

    Player->Playing = true;
    Test->click();
    Child<QRadioButton>(D, "rbNoSound")->click();
    EXPECT_TRUE(Test->isEnabled()); // a sound that plays can always be stopped
    // Closing stops the third sound, the second stop in all. With nothing playing, the button
    // follows the choice again, and "No sound" disables it.
    D.reject();
    EXPECT_EQ(Player->Stops, 2);
    EXPECT_EQ(Test->text(), "Test");
    EXPECT_FALSE(Test->isEnabled());

    // Four clicks on Test make three requests: the first, third and fourth start a sound, while
    // the second only stops one.
    ASSERT_EQ(Player->Requests().size(), 3u);
    EXPECT_EQ(Player->Requests()[0].Sound, "SystemAsterisk");
    EXPECT_EQ(Player->Requests()[0].Flags, SND_ASYNC | SND_ALIAS);
    EXPECT_EQ(Player->Requests()[1].Sound, "/sounds/ding.wav");
    EXPECT_EQ(Player->Requests()[1].Flags, SND_ASYNC | SND_FILENAME);
    EXPECT_EQ(SoundAliasName(syHand), "SystemHand");
    // A number without a system sound of its own gets the default alias.
    EXPECT_EQ(SoundAliasName(12), "SystemDefault");
}

// A player that, like the platform's, holds the caller until the sound has
// ended unless it is asked to return at once.
class TLongSoundPlayer : public TRecordingSoundPlayer
{
public:
    bool PlaySound(const std::string& Sound, uint32_t Flags) override
    {
        // Without SND_ASYNC the calling thread sleeps for 600 ms. The request is recorded only
        // afterwards, so a test that waits for it has the whole hold behind it.
        if ((Flags & SND_ASYNC) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
        return TRecordingSoundPlayer::PlaySound(Sound, Flags);
    }
};

TEST_F(InputDialogs, ALongTestSoundNeverHoldsTheWindow)
{
    auto Long = std::make_shared<TLongSoundPlayer>();
    // Takes the place of the fixture's player for this test; TearDown removes whichever one is
    // installed.
    SetSoundPlayer(Long);
    TfrmSound D;
    D.SetSoundKind(skFile);
    D.SetSoundFile("/sounds/long.wav");
    D.show();
    TStallMeter Meter;
    // The click runs from the event loop during the wait below, so a player that held it would
    // stall the very loop the meter watches.
    QTimer::singleShot(0, Child<QPushButton>(D, "bTest"), &QPushButton::click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Long->Requests().size() == 1; }, 5000));
    QTest::qWait(50); // the meter ticks after the click
    ASSERT_EQ(Long->Requests().size(), 1u);
    RecordProperty("longest_stall_ms", static_cast<int>(Meter.Longest()));
    // A hold lasts the sound's 600 ms; the bound leaves room for a loaded or
    // sanitised run.
    EXPECT_LT(Meter.Longest(), 400);
}

TEST_F(InputDialogs, TheAssociationDialogAcceptsOnlyAWholeAssociation)
{
    struct TCase
    {
        const char* Typed; // into the extension edit, after SetExtension("")
        const char* Program;
        bool Closed;
        // Compared only when the dialog closes; the 0 in the other cases is a filler.
        int Result;
        const char* Focus; // the edit that has the focus when it stays open
        const char* Extension;
    };
    // OK with both edits empty closes the dialog as rejected. With one part missing, or "=" in the
    // extension, it stays open and the focus goes to the edit at fault. Inner dots are kept:
    // "tar.gz" becomes "TAR.GZ".
    const TCase Cases[] = {
        {"", "", true, QDialog::Rejected, "", ""},
        {"abc", "/usr/bin/gedit", true, QDialog::Accepted, "", "ABC"},
        {"", "/usr/bin/gedit", false, 0, "eExt", ""},
        {"tar.gz", "/usr/bin/ark", true, QDialog::Accepted, "", "TAR.GZ"},
        {"a=b", "/usr/bin/ark", false, 0, "eExt", ""},
        {"txt", "", false, 0, "eProgram", ""},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Typed) + " / " + C.Program);
        TfrmInputExt D;
        D.SetExtension("");
        D.SetProgram("");
        D.show();
        D.activateWindow();
        QLineEdit* Ext = Child<QLineEdit>(D, "eExt");
        EXPECT_EQ(Ext->text(), ".");
        Ext->setFocus();
        // Puts the cursor behind the dot that is already there, so typing "abc" gives a dot
        // followed by the extension.
        QTest::keyClick(Ext, Qt::Key_End);
        QTest::keyClicks(Ext, C.Typed);
        Child<QLineEdit>(D, "eProgram")->setText(C.Program);
        Child<QPushButton>(D, "bOk")->click();
        EXPECT_EQ(!D.isVisible(), C.Closed);
        if (C.Closed) {
            EXPECT_EQ(D.result(), C.Result);
            if (C.Result == QDialog::Accepted) {
                EXPECT_EQ(D.Extension, C.Extension);
            }
        } else {
            // Asks the dialog for its own focus child, which Qt remembers even when the window is
            // not the active one.
            EXPECT_EQ(D.focusWidget(), Child<QLineEdit>(D, C.Focus));
        }
    }
}

TEST_F(InputDialogs, AnAssociationTypedWithADotIsStoredInCapitalsWithoutIt)
{
    // The runner finds this answer by the dialog's name and runs it inside RunModal below. The
    // edit shows capitals while the user types, but the dot goes only when the extension is
    // stored.
    Runner->Answer("frmInputExt", [](QDialog& D) {
        QLineEdit* Ext = D.findChild<QLineEdit*>("eExt");
        // Removes the prefilled text, so that the dot in this test is a typed one.
        Ext->clear();
        QTest::keyClicks(Ext, ".abc");
        EXPECT_EQ(Ext->text(), ".ABC");
        D.findChild<QLineEdit*>("eProgram")->setText("/usr/bin/kate");
        D.findChild<QPushButton*>("bOk")->click();
    });
    TfrmInputExt D;
    D.SetExtension("TXT");
    ASSERT_EQ(RunModal(D), QDialog::Accepted);
    EXPECT_EQ(D.Extension, "ABC");
    EXPECT_EQ(D.Program, "/usr/bin/kate");

    // This dialog is never shown; a click sent from code works on a hidden button too.
    TfrmInputExt Browse;
    Prompt->AnswerFile(true, "/usr/bin/vim");
    Browse.findChild<QPushButton*>("bBrowse")->click();
    EXPECT_EQ(Browse.findChild<QLineEdit*>("eProgram")->text(), "/usr/bin/vim");
    EXPECT_TRUE(Prompt->Calls().back().File.MustExist);
}

TEST_F(InputDialogs, ThePasswordDialogGivesTheTypedPasswordOnlyAfterOk)
{
    // Return in the edit accepts the dialog, and the blank inside the password has to survive.
    Runner->Answer("frmInputPassword", [](QDialog& D) {
        EXPECT_EQ(D.windowTitle(), "ann: Password Required");
        QLineEdit* Edit = D.findChild<QLineEdit*>("ePassword");
        EXPECT_EQ(Edit->echoMode(), QLineEdit::Password);
        QTest::keyClicks(Edit, "s3cret word");
        QTest::keyClick(Edit, Qt::Key_Return);
    });
    EXPECT_EQ(AskSitePassword(nullptr, "ann"), "s3cret word");

    // Escape goes to the dialog itself. The edit holds "typed" at that moment, yet the caller must
    // get an empty string.
    Runner->Answer("frmInputPassword", [](QDialog& D) {
        QTest::keyClicks(D.findChild<QLineEdit*>("ePassword"), "typed");
        QTest::keyClick(&D, Qt::Key_Escape);
    });
    EXPECT_EQ(AskSitePassword(nullptr, "ann"), "");
}

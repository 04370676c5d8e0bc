// The prompt service: the scripted backend answers in order and records what
// was asked; without a service every question gets its most cautious answer.
#include "platform/Prompt.h"

#include <gtest/gtest.h>

namespace {

// gtest builds a new fixture object for each test, so queued answers and recorded calls do not
// carry over. The service is process-wide state: the free functions such as MessageBox find the
// script through it, not through an argument.
class PromptTest : public ::testing::Test
{
protected:
    void SetUp() override { SetPromptService(Script); }
    // Takes the script out again, so a later test that installs no service does not reach this
    // one's.
    void TearDown() override { SetPromptService(nullptr); }

    std::shared_ptr<TScriptedPrompt> Script = std::make_shared<TScriptedPrompt>();
};

// The answers are queued in the order in which the questions follow, since the script matches them
// by position.
TEST_F(PromptTest, ScriptAnswersInOrderAndRecordsTheQuestions)
{
    Script->AnswerMessageBox(IDYES);
    Script->AnswerInput(true, "secret");
    Script->AnswerFile(true, "/home/user/Kestrix.QFL");
    Script->AnswerFolder(true, "/home/user/Logs");

    EXPECT_EQ(MessageBox("Your edited file has changed!\r\rDo you want to upload it?", "Confirmation",
                         MB_YESNO | MB_ICONQUESTION),
              IDYES);
    // The start value differs from the scripted one so that both can be checked: the variable must
    // end as "secret" while the record keeps "old".
    std::string password = "old";
    EXPECT_TRUE(InputQuery("anonymous: Password Required", "Please enter a valid password", password, true));
    EXPECT_EQ(password, "secret");
    TFileDialog dialog;
    dialog.Title = "Save Queue List as";
    dialog.Filter = "Kestrix Queue file list (*.QFL)|*.QFL|Any files (*.*)|*.*";
    dialog.DefaultExt = "QFL";
    dialog.Save = dialog.OverwritePrompt = true;
    EXPECT_TRUE(PromptForFile(dialog));
    EXPECT_EQ(dialog.FileName, "/home/user/Kestrix.QFL");
    std::string folder = "/start";
    EXPECT_TRUE(PromptForFolder("Select Folder:", folder));
    EXPECT_EQ(folder, "/home/user/Logs");

    // These two checks together show a one-to-one match: a surplus question would be listed as an
    // error, a surplus answer would still be pending.
    EXPECT_TRUE(Script->Errors().empty());
    EXPECT_EQ(Script->PendingAnswers(), 0u);
    const auto& calls = Script->Calls();
    // ASSERT rather than EXPECT, because the indexes below would read past the end of a shorter
    // list.
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].Kind, TPromptKind::MessageBox);
    EXPECT_EQ(calls[0].Caption, "Confirmation");
    EXPECT_EQ(calls[0].Flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(calls[1].Kind, TPromptKind::InputQuery);
    EXPECT_EQ(calls[1].Text, "Please enter a valid password");
    EXPECT_EQ(calls[1].Value, "old");
    EXPECT_TRUE(calls[1].Masked);
    EXPECT_EQ(calls[2].Kind, TPromptKind::File);
    EXPECT_EQ(calls[2].File.Filter, dialog.Filter);
    EXPECT_TRUE(calls[2].File.OverwritePrompt);
    EXPECT_EQ(calls[3].Kind, TPromptKind::Folder);
    EXPECT_EQ(calls[3].Value, "/start");
}

// Two of the declined answers carry the text "ignored", so a prompt that copied its answer in
// spite of the refusal would show up in the variable.
TEST_F(PromptTest, DeclinedAnswersLeaveTheValuesAlone)
{
    Script->AnswerInput(false, "ignored");
    Script->AnswerFile(false);
    Script->AnswerFolder(false, "ignored");
    std::string value = "proposed";
    EXPECT_FALSE(InputQuery("Caption", "Prompt", value));
    EXPECT_EQ(value, "proposed");
    TFileDialog dialog;
    dialog.FileName = "proposed.WAV";
    EXPECT_FALSE(PromptForFile(dialog));
    EXPECT_EQ(dialog.FileName, "proposed.WAV");
    std::string folder = "/start";
    EXPECT_FALSE(PromptForFolder("Select Folder", folder));
    EXPECT_EQ(folder, "/start");
    EXPECT_TRUE(Script->Errors().empty());
}

// A question of the wrong kind does not use up the waiting answer: the message box finds an input
// answer and gets IDNO, the input prompt then takes that answer, and the last box finds the queue
// empty.
TEST_F(PromptTest, UnscriptedOrMismatchedQuestionGetsTheCautiousAnswerAndIsListed)
{
    Script->AnswerInput(true, "text");
    EXPECT_EQ(MessageBox("Do you still want to exit?", "Confirmation", MB_YESNO), IDNO);
    std::string value;
    EXPECT_TRUE(InputQuery("Caption", "Prompt", value)); // the input answer was still waiting
    EXPECT_EQ(MessageBox("Invalid Password", "Kestrix", MB_OK | MB_ICONERROR), IDOK);
    ASSERT_EQ(Script->Errors().size(), 2u);
    EXPECT_EQ(Script->Errors()[0],
              "expected: input prompt; asked: message box \"Confirmation\": Do you still want to exit?");
    EXPECT_EQ(Script->Errors()[1], "unscripted message box \"Kestrix\": Invalid Password");
    // Refused questions are recorded as well, so three calls stand beside two errors.
    EXPECT_EQ(Script->Calls().size(), 3u);
}

TEST_F(PromptTest, MessageDlgGivesEachKindItsCaptionAndIcon)
{
    const struct
    {
        TMsgDlgType Type;
        const char* Caption;
        unsigned Icon;
    } cases[] = {{mtWarning, "Warning", MB_ICONWARNING},
                 {mtError, "Error", MB_ICONERROR},
                 {mtInformation, "Information", MB_ICONINFORMATION},
                 {mtConfirmation, "Confirmation", MB_ICONQUESTION},
                 {mtCustom, "Kestrix", 0}};
    for (const auto& c : cases) {
        // One answer per pass keeps the queue in step, and back() is then the call just made.
        Script->AnswerMessageBox(IDOK);
        EXPECT_EQ(MessageDlg("text", c.Type, MB_OKCANCEL), IDOK);
        EXPECT_EQ(Script->Calls().back().Caption, c.Caption);
        EXPECT_EQ(Script->Calls().back().Flags, MB_OKCANCEL | c.Icon);
    }
}

// A plain TEST without the fixture, so no script is installed here.
TEST(PromptDefaultTest, WithoutAServiceEveryQuestionGetsTheCautiousAnswer)
{
    SetPromptService(nullptr);
    const struct
    {
        unsigned Buttons;
        int Result;
    } cases[] = {{MB_OK, IDOK},
                 {MB_OKCANCEL, IDCANCEL},
                 {MB_ABORTRETRYIGNORE, IDABORT},
                 {MB_YESNOCANCEL, IDCANCEL},
                 {MB_YESNO, IDNO},
                 {MB_RETRYCANCEL, IDCANCEL}};
    // The icon and default-button bits are added to show that the button bits alone pick the
    // result. MB_YESNO has no Cancel, so its answer is IDNO.
    for (const auto& c : cases)
        EXPECT_EQ(MessageBox("Shut down?", "Kestrix", c.Buttons | MB_ICONQUESTION | MB_DEFBUTTON2), c.Result)
            << c.Buttons;
    std::string value = "kept";
    EXPECT_FALSE(InputQuery("Caption", "Prompt", value, true));
    EXPECT_EQ(value, "kept");
    TFileDialog dialog;
    EXPECT_FALSE(PromptForFile(dialog));
    std::string folder;
    EXPECT_FALSE(PromptForFolder("Select Folder", folder));
}

} // namespace

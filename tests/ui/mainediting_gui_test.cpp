// Editing local files through the main window: the View / Edit command with
// the internal editor and with an external program (a stub editor started
// through the real process launcher), the file associations and the default
// editor, and closing the window while a file is being edited.
#include "editing_harness.h"

#include "engine/KU_Utilities.h"

#include "support/StallMeter.h"

#include <QPlainTextEdit>
#include <QTest>

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kxtest::MainWindowEnv;
using kxtest::PickRow;
using kxtest::ReadFileBytes;
using kxtest::StubEditor;
using kxtest::WriteFileBytes;

namespace {

class MainEditingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Env.SetUp();
        Editor = std::make_unique<TfrmEditor>();
        Folder = QDir::currentPath().toStdString() + "/local-" + std::to_string(++Run);
        QDir().mkpath(QString::fromStdString(Folder));
        ASSERT_TRUE(WriteFileBytes(File(), "local text\n"));
    }

    void TearDown() override
    {
        Env.TearDown();
        Editor.reset();
    }

    std::string File() const { return Folder + "/notes.txt"; }

    TfrmMain& Open(const std::function<void(TOptions&)>& Change = {})
    {
        if (Change)
            MainWindowEnv::StoreOptions(Change);
        TfrmMain& W = Env.Open();
        W.show();
        return W;
    }

    // Picks notes.txt in the local list and runs View / Edit, as a double
    // click with the View/Edit action does.
    void EditNotes(TfrmMain& W) { EditFile(W, "notes.txt"); }

    void EditFile(TfrmMain& W, const char* Name)
    {
        PickFile(W, Name);
        W.acLocalEdit->trigger();
    }

    void PickFile(TfrmMain& W, const char* Name)
    {
        auto* List = W.findChild<TFileListView*>("LocalList");
        List->SetDirectory(QString::fromStdString(Folder));
        ASSERT_TRUE(PickRow(W, *List, Name));
        ASSERT_TRUE(W.acLocalEdit->isEnabled());
    }

    bool WaitEditorShown() const
    {
        return QTest::qWaitFor([this] { return Editor->isVisible(); }, 10000);
    }

    void Type(const QString& Text)
    {
        Editor->reEditor->moveCursor(QTextCursor::End);
        Editor->reEditor->insertPlainText(Text);
    }

    bool EditEnabled(TfrmMain& W)
    {
        W.ActionList1->UpdateActions();
        return W.acLocalEdit->isEnabled();
    }

    MainWindowEnv Env;
    std::unique_ptr<TfrmEditor> Editor;
    std::string Folder;
    static inline int Run = 0;
};

} // namespace

TEST_F(MainEditingTest, ALocalFileInTheInternalEditor)
{
    TfrmMain& W = Open();
    EditNotes(W);
    ASSERT_TRUE(WaitEditorShown());
    EXPECT_EQ(Editor->FileName(), File());
    EXPECT_TRUE(Editor->IsLocalFile());
    EXPECT_EQ(Editor->reEditor->toPlainText(), "local text\n");
    EXPECT_FALSE(EditEnabled(W)); // one edit at a time
    Env.Grab("main-while-editing");
    Type("more\n");
    Editor->SaveCommand();
    EXPECT_EQ(ReadFileBytes(File()), "local text\nmore\n");
    Editor->close();
    EXPECT_TRUE(EditEnabled(W));
    EXPECT_TRUE(Env.Prompt->Calls().empty());
}

// Only a regular file that the editor can hold is opened, and the refusal
// never holds the window: opening a named pipe would wait for a writer for
// good, and a file over the editor's limit would be read and laid out whole.
TEST_F(MainEditingTest, APipeOrAFileTooBigIsRefusedWithoutHoldingTheWindow)
{
    struct TCase
    {
        const char* Name;
        bool Pipe;
        const char* Told;
    };
    const TCase Cases[] = {
        {"pipe.txt", true, "is not a regular file and cannot be edited."},
        {"big.txt", false, "is too big for the text editor"},
    };
    for (const TCase& C : Cases) {
        const std::string Path = Folder + "/" + C.Name;
        if (C.Pipe)
            ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
        else
            ASSERT_TRUE(WriteFileBytes(Path, "") &&
                        QFile::resize(QString::fromStdString(Path), LargestEditorFile + 1));
    }
    TfrmMain& W = Open();
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Path = Folder + "/" + C.Name;
        // Should the pipe be opened after all, a writer comes after a second,
        // so the hold shows as a long stall instead of a test that never ends.
        std::thread Writer([Path, Pipe = C.Pipe] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            for (int I = 0; Pipe && I < 50; ++I, std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
                const int Handle = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (Handle >= 0) {
                    ::close(Handle);
                    break;
                }
            }
        });
        const size_t Asked = Env.Prompt->Calls().size();
        Env.Prompt->AnswerMessageBox(IDOK);
        PickFile(W, C.Name);
        TStallMeter Meter;
        W.acLocalEdit->trigger();
        EXPECT_TRUE(QTest::qWaitFor([&] { return Env.Prompt->Calls().size() > Asked; }, 3000));
        QTest::qWait(100);
        RecordProperty(std::string("longest_stall_ms_") + C.Name, static_cast<int>(Meter.Longest()));
        // A hold lasts until the writer comes (a second) or the whole file
        // is laid out; the bound leaves room for a loaded or sanitised run.
        EXPECT_LT(Meter.Longest(), 500);
        Writer.join();
        ASSERT_EQ(Env.Prompt->Calls().size(), Asked + 1);
        EXPECT_THAT(Env.Prompt->Calls().back().Text, ::testing::HasSubstr(Path + " " + C.Told));
        EXPECT_FALSE(Editor->isVisible());
        EXPECT_TRUE(EditEnabled(W)); // nothing is left in the way of the next edit
    }
}

// The question at exit, Cancel: both windows stay, and closing the editor
// afterwards does not end the program.
TEST_F(MainEditingTest, ExitDuringAnEditCancelledThenTheEditorClosed)
{
    TfrmMain& W = Open();
    EditNotes(W);
    ASSERT_TRUE(WaitEditorShown());
    Type("unsaved");
    Env.Prompt->AnswerMessageBox(IDCANCEL);
    W.close();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "You haven't saved your edited text yet. Save now?");
    EXPECT_TRUE(W.isVisible());
    EXPECT_TRUE(Editor->isVisible());

    Env.Prompt->AnswerMessageBox(IDNO);
    Editor->close();
    EXPECT_FALSE(Editor->isVisible());
    QTest::qWait(300);
    EXPECT_TRUE(W.isVisible());
    EXPECT_EQ(ReadFileBytes(File()), "local text\n");
    EXPECT_TRUE(EditEnabled(W));
}

// The question at exit, Yes: the text is saved, the editor closes and the
// window closes after it.
TEST_F(MainEditingTest, ExitDuringAnEditSavesAndCloses)
{
    TfrmMain& W = Open();
    EditNotes(W);
    ASSERT_TRUE(WaitEditorShown());
    Type("saved at exit");
    Env.Prompt->AnswerMessageBox(IDYES);
    W.close();
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    EXPECT_EQ(ReadFileBytes(File()), "local text\nsaved at exit");
}

TEST_F(MainEditingTest, ExitDuringAnExternalEdit)
{
    StubEditor Stub;
    TfrmMain& W = Open([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditNotes(W);
    ASSERT_TRUE(Stub.WaitOpened());
    EXPECT_EQ(Stub.Opened(), File()); // the file is the program's own argument
    EXPECT_FALSE(EditEnabled(W));

    const char* Question =
        "You still edit a file with an external application.\r\rDo you still want to exit?";
    Env.Prompt->AnswerMessageBox(IDNO);
    W.close();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, Question);
    QTest::qWait(300);
    EXPECT_TRUE(W.isVisible());
    EXPECT_FALSE(EditEnabled(W));

    EXPECT_TRUE(Stub.Running());

    Env.Prompt->AnswerMessageBox(IDYES);
    W.close();
    EXPECT_EQ(Env.Prompt->Calls().back().Text, Question);
    EXPECT_TRUE(QTest::qWaitFor([&W] { return !W.isVisible(); }, 10000));
    EXPECT_FALSE(Stub.Running()); // ended with the edit
}

// A local file edited by a program: the edit ends when the program ends,
// nothing is asked, even for a changed file.
TEST_F(MainEditingTest, ALocalExternalEditEndsWithTheProgram)
{
    StubEditor Stub;
    TfrmMain& W = Open([&Stub](TOptions& O) { O.DefaultEditor = Stub.Program; });
    EditNotes(W);
    ASSERT_TRUE(Stub.WaitOpened());
    ASSERT_TRUE(Stub.Save("changed\n"));
    QTest::qWait(600);
    EXPECT_FALSE(EditEnabled(W));
    Stub.Quit();
    EXPECT_TRUE(QTest::qWaitFor([&] { return EditEnabled(W); }, 10000));
    EXPECT_TRUE(Env.Prompt->Calls().empty());
    EXPECT_EQ(ReadFileBytes(File()), "changed\n");
}

// An association whose program is missing asks: Cancel edits nothing, OK
// goes on to the default editor.
TEST_F(MainEditingTest, AMissingAssociatedProgramFallsBackOrStops)
{
    auto Associations = std::make_shared<TStringList>();
    Associations->NameValueSeparator = '=';
    Associations->Add("LOG;TXT=/no/such/viewer");
    SaveRegistryList("Options\\CustomExt", Associations);
    TfrmMain& W = Open();
    const char* Question =
        "Can not start viewer/editor (/no/such/viewer)\rDo you want to view with default editor?";

    Env.Prompt->AnswerMessageBox(IDCANCEL);
    EditNotes(W);
    QTest::qWait(200);
    EXPECT_EQ(Env.Prompt->Calls().back().Text, Question);
    EXPECT_FALSE(Editor->isVisible());
    EXPECT_TRUE(EditEnabled(W));

    Env.Prompt->AnswerMessageBox(IDOK);
    EditNotes(W);
    EXPECT_TRUE(WaitEditorShown());
    EXPECT_EQ(Env.Prompt->Calls().size(), 2u);
    Editor->close();
}

TEST_F(MainEditingTest, AProgramThatCannotStartIsTold)
{
    TfrmMain& W = Open([](TOptions& O) { O.DefaultEditor = "/no/such/editor --wait"; });
    Env.Prompt->AnswerMessageBox(IDOK);
    EditNotes(W);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Env.Prompt->Calls().empty(); }, 10000));
    EXPECT_EQ(Env.Prompt->Calls().back().Text, "Couldn't execute the application");
    EXPECT_TRUE(EditEnabled(W));
    EXPECT_FALSE(Editor->isVisible());
}

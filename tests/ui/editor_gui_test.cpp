// The internal editor through its window: files come back byte for byte
// (LF, Windows-1252, UTF-8 with a byte order mark, mixed line ends), an edit
// changes only what was typed, font and word wrap leave the text unmodified,
// the save command, the question at close, the window's place and settings,
// the status bar, find and replace, and files that cannot be read or stored.
#include "ui/dialogs/KU_Editor.h"

#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "support/TestFiles.h"
#include "ui/widgets/ModalRunner.h"

#include <QApplication>
#include <QDir>
#include <QFontDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <string>

using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

class Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TRegistry Reg;
        Reg.DeleteKey("\\Software\\Tolvane\\Kestrix");
        EditorSettings = TEditorSettings();
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
        Runner = std::make_shared<TScriptedModalRunner>();
        SetModalRunner(Runner);
        Window = std::make_unique<TfrmEditor>();
        Window->OnSave = [this](TObject*) { ++Saves; };
        Window->OnClose = [this](TObject*) { ++Closes; };
    }

    void TearDown() override
    {
        Window.reset();
        EXPECT_TRUE(Prompt->Errors().empty()) << Prompt->Errors().front();
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join(", ").toStdString();
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
        SetPromptService(nullptr);
        SetModalRunner(nullptr);
    }

    std::string FilePath(const std::string& Name = "edited.txt")
    {
        return QDir::currentPath().toStdString() + "/" + Name;
    }

    // Writes the file and opens it as the main window does.
    void Open(const std::string& Bytes, bool Local = true, const std::string& Name = "edited.txt")
    {
        ASSERT_TRUE(WriteFileBytes(FilePath(Name), Bytes));
        Window->SetLocalFile(Local);
        Window->SetFileName(FilePath(Name));
        Window->show();
        QApplication::processEvents();
    }

    QPlainTextEdit& Edit() { return *Window->reEditor; }
    bool Modified() { return Edit().document()->isModified(); }
    QString Panel(const char* Name) { return Window->findChild<QLabel*>(Name)->text(); }
    QAction* Item(const char* Name) { return Window->findChild<QAction*>(Name); }

    // Puts the caret on Line (0-based) at Column.
    void Caret(int Line, int Column)
    {
        QTextCursor C(Edit().document()->findBlockByNumber(Line));
        C.setPosition(C.position() + Column);
        Edit().setTextCursor(C);
    }

    // Typed character by character, as key events that carry the text (also
    // characters no key of the test's keyboard has).
    void Type(const QString& Text)
    {
        for (const QChar C : Text) {
            QKeyEvent Press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(C));
            QApplication::sendEvent(&Edit(), &Press);
        }
    }
    void Key(Qt::Key K) { QTest::keyClick(&Edit(), K); }
    void Save() { Item("mnSave")->trigger(); }

    void Grab(const QString& Name)
    {
        const QByteArray Dir = qgetenv("KX_GRAB_DIR");
        if (!Dir.isEmpty())
            Window->grab().save(QString::fromUtf8(Dir) + "/" + Name + ".png");
    }

    std::shared_ptr<TScriptedPrompt> Prompt;
    std::shared_ptr<TScriptedModalRunner> Runner;
    std::unique_ptr<TfrmEditor> Window;
    int Saves = 0;
    int Closes = 0;
};

} // namespace

// Opened, changed and changed back, saved: the same bytes.
TEST_F(Editor, FilesComeBackByteForByte)
{
    const std::pair<const char*, std::string> Files[] = {
        {"LF", "first line\nsecond line\n\nlast\n"},
        {"Windows-1252", "caf\xE9 cr\xE8me\r\n\x80 12,50\r\n\x93quoted\x94\r\n"},
        {"UTF-8 with BOM", "\xEF\xBB\xBFna\xC3\xAFve\r\nstra\xC3\x9F" "e\r\nno end"},
        {"mixed ends, tabs, no-break space", "a\r\n\tb\nc\rd\xC2\xA0" "e"},
        {"UTF-16LE", std::string("\xFF\xFEh\0i\0\r\0\n\0", 10)},
    };
    for (const auto& [Name, Bytes] : Files) {
        SCOPED_TRACE(Name);
        Open(Bytes);
        EXPECT_FALSE(Modified());
        Caret(1, 0);
        Type("X");
        Key(Qt::Key_Backspace);
        ASSERT_TRUE(Modified());
        Save();
        EXPECT_EQ(ReadFileBytes(FilePath()), Bytes);
        EXPECT_FALSE(Modified());
        Window->close();
    }
}

// Only what was typed changes: the file's encoding and every line end
// around the edit stay; the new line takes the file's most frequent end.
TEST_F(Editor, AnEditChangesOnlyWhatWasTyped)
{
    Open("caf\xE9\r\nbbb\ncc\r\n");
    Caret(1, 1);
    Type(QString::fromUtf8("\xC3\xA9"));
    Key(Qt::Key_Return);
    Type("new");
    Save();
    EXPECT_EQ(ReadFileBytes(FilePath()), "caf\xE9\r\nb\xE9\r\nnewbb\ncc\r\n");

    // Joining two lines drops exactly the line end between them.
    Caret(0, 4);
    Key(Qt::Key_Delete);
    Save();
    EXPECT_EQ(ReadFileBytes(FilePath()), "caf\xE9" "b\xE9\r\nnewbb\ncc\r\n");

    // A UTF-8 file with LF gets LF and UTF-8.
    Window->close();
    Open("one\ntwo");
    Caret(1, 3);
    Key(Qt::Key_Return);
    Type(QString::fromUtf8("\xE2\x82\xAC"));
    Save();
    EXPECT_EQ(ReadFileBytes(FilePath()), "one\ntwo\n\xE2\x82\xAC");
}

TEST_F(Editor, FontAndWordWrapLeaveTheTextUnmodified)
{
    Open("text\n");
    Runner->Answer("dlgFont", [](QDialog& D) {
        auto& Fonts = static_cast<QFontDialog&>(D);
        QFont Font("DejaVu Sans", 15); // a family with bold and oblique faces
        Font.setBold(true);
        Font.setItalic(true);
        Fonts.setCurrentFont(Font);
        Fonts.accept();
    });
    Item("mnFont")->trigger();
    EXPECT_FALSE(Modified());
    EXPECT_EQ(Panel("ModifiedPanel"), "");
    EXPECT_EQ(Edit().font().pointSize(), 15);
    EXPECT_EQ(Window->Settings().EFontName, "DejaVu Sans");
    EXPECT_EQ(Window->Settings().EFontSize, 15);
    EXPECT_EQ(Window->Settings().EFontStyle, FontStyleBold | FontStyleItalic);

    ASSERT_TRUE(Item("mnWordWrap")->isChecked()); // the default
    Item("mnWordWrap")->trigger();
    EXPECT_FALSE(Item("mnWordWrap")->isChecked());
    EXPECT_EQ(Edit().lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(Window->Settings().EWordWrap);
    EXPECT_FALSE(Modified());

    // A cancelled font dialog changes nothing.
    Runner->AnswerResult("dlgFont", QDialog::Rejected);
    Item("mnFont")->trigger();
    EXPECT_EQ(Window->Settings().EFontSize, 15);
    EXPECT_EQ(Window->Settings().EFontStyle, FontStyleBold | FontStyleItalic);
}

TEST_F(Editor, SaveSavesOnlyAModifiedTextAndTellsEachSave)
{
    Open("abc", false);
    EXPECT_EQ(Item("mnSave")->text(), "&Upload");
    EXPECT_TRUE(Item("mnSave")->statusTip().startsWith("Save file then upload to server\\\\"));
    EXPECT_EQ(Window->windowTitle(), "edited.txt - Kestrix Text Editor");
    Save();
    EXPECT_EQ(Saves, 0);
    EXPECT_FALSE(Window->Saved);
    for (int Round = 1; Round <= 2; ++Round) {
        Type("+");
        EXPECT_EQ(Panel("ModifiedPanel"), "*");
        Save();
        EXPECT_EQ(Saves, Round);
        EXPECT_TRUE(Window->Saved);
        EXPECT_EQ(Panel("ModifiedPanel"), "");
    }
    EXPECT_EQ(ReadFileBytes(FilePath()), "++abc");
    Grab("editor-remote");

    Window->SetLocalFile(true);
    EXPECT_EQ(Item("mnSave")->text(), "&Save");
    EXPECT_TRUE(Item("mnSave")->statusTip().startsWith("Save file\\\\"));
}

TEST_F(Editor, ClosingAModifiedTextAsks)
{
    struct
    {
        const char* Name;
        bool Local;
        int Answer;
        bool Closed;
        std::string File;
    } const Cases[] = {
        {"local, yes", true, IDYES, true, "edited!"},
        {"local, no", true, IDNO, true, "edited"},
        {"local, cancel", true, IDCANCEL, false, "edited"},
        {"remote, yes", false, IDYES, true, "edited!"},
        {"remote, cancel", false, IDCANCEL, false, "edited"},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        Closes = 0;
        Open("edited", C.Local);
        Caret(0, 6);
        Type("!");
        Prompt->AnswerMessageBox(C.Answer);
        EXPECT_EQ(Window->CloseForExit(), C.Closed);
        ASSERT_FALSE(Prompt->Calls().empty());
        EXPECT_EQ(Prompt->Calls().back().Text, C.Local ? "You haven't saved your edited text yet. Save now?"
                                                       : "You haven't uploaded your edited text yet. Upload now?");
        EXPECT_EQ(Prompt->Calls().back().Flags & MB_TYPEMASK, MB_YESNOCANCEL);
        EXPECT_EQ(Window->isVisible(), !C.Closed);
        EXPECT_EQ(Closes, C.Closed ? 1 : 0);
        EXPECT_EQ(Saves, 0); // a save at close is no save command
        EXPECT_EQ(Window->Saved, C.Answer == IDYES);
        EXPECT_EQ(ReadFileBytes(FilePath()), C.File);
        if (!C.Closed) {
            Prompt->AnswerMessageBox(IDNO);
            EXPECT_TRUE(Window->CloseForExit());
        }
    }
    // An unmodified text closes without a question.
    const size_t Asked = Prompt->Calls().size();
    Open("quiet");
    EXPECT_TRUE(Window->CloseForExit());
    EXPECT_EQ(Prompt->Calls().size(), Asked);
}

TEST_F(Editor, ThePlaceFontAndWrapAreKept)
{
    const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(Window->geometry().size(), QSize(500, 400));
    EXPECT_EQ(Window->geometry().center(), Screen.center());

    Window->setGeometry(40, 50, 610, 420);
    Item("mnWordWrap")->trigger();
    Open("x");
    Window->close();
    TEditorSettings Stored;
    LoadEditorSettings(Stored);
    EXPECT_EQ(Stored.EX, 40);
    EXPECT_EQ(Stored.EY, 50);
    EXPECT_EQ(Stored.ECX, 610);
    EXPECT_EQ(Stored.ECY, 420);
    EXPECT_FALSE(Stored.EWordWrap);

    TfrmEditor Again;
    EXPECT_EQ(Again.geometry(), QRect(40, 50, 610, 420));
    EXPECT_EQ(Again.reEditor->lineWrapMode(), QPlainTextEdit::NoWrap);

    // A maximized editor keeps its normal bounds, stored negated.
    Stored.EX = -30, Stored.EY = -35, Stored.ECX = -520, Stored.ECY = -410;
    SaveEditorSettings(Stored);
    TfrmEditor Maximized;
    EXPECT_TRUE(Maximized.windowState() & Qt::WindowMaximized);
    Maximized.SetFileName(FilePath());
    Maximized.show();
    Maximized.close();
    LoadEditorSettings(Stored);
    EXPECT_EQ(Stored.EX, -30);
    EXPECT_EQ(Stored.EY, -35);
    EXPECT_EQ(Stored.ECX, -520);
    EXPECT_EQ(Stored.ECY, -410);
}

TEST_F(Editor, TheStatusBar)
{
    Open("first\nsecond line\n");
    Caret(1, 3);
    EXPECT_EQ(Panel("CaretPanel"), "Line:    2  Col:   4");
    EXPECT_EQ(Panel("ModifiedPanel"), "");
    const QColor Off = Window->findChild<QLabel*>("InsLabel")->palette().color(QPalette::WindowText);
    Key(Qt::Key_Insert);
    EXPECT_TRUE(Edit().overwriteMode());
    EXPECT_NE(Window->findChild<QLabel*>("InsLabel")->palette().color(QPalette::WindowText), Off);
    Type("S");
    EXPECT_EQ(Edit().document()->findBlockByNumber(1).text(), "secSnd line");
    Key(Qt::Key_Insert);
    EXPECT_FALSE(Edit().overwriteMode());
    // The editor shows its own hints, not another window's.
    QStatusTipEvent Own(Item("mnFont")->statusTip());
    QApplication::sendEvent(Window.get(), &Own);
    EXPECT_EQ(Panel("HintPanel"), "Choose the editor's font");
    QStatusTipEvent Foreign("Some hint\\\\12345");
    QApplication::sendEvent(Window.get(), &Foreign);
    EXPECT_EQ(Panel("HintPanel"), "");
    Grab("editor-status");
}

TEST_F(Editor, FindAndReplace)
{
    Open("alpha beta\nBeta gamma\nbeta\n");
    Prompt->AnswerInput(true, "beta");
    Item("mnFind")->trigger();
    EXPECT_EQ(Edit().textCursor().selectedText(), "beta");
    EXPECT_EQ(Edit().textCursor().blockNumber(), 0);
    Item("mnFindNext")->trigger();
    EXPECT_EQ(Edit().textCursor().blockNumber(), 1);
    Item("mnFindNext")->trigger();
    Item("mnFindNext")->trigger(); // from the end it starts again at the top
    EXPECT_EQ(Edit().textCursor().blockNumber(), 0);

    Prompt->AnswerInput(true, "beta");
    Prompt->AnswerInput(true, "delta");
    Item("mnReplace")->trigger();
    EXPECT_EQ(Edit().toPlainText(), "alpha delta\ndelta gamma\ndelta\n");
    Edit().undo(); // one step takes every replacement back
    EXPECT_EQ(Edit().toPlainText(), "alpha beta\nBeta gamma\nbeta\n");

    Prompt->AnswerInput(true, "omega");
    Prompt->AnswerMessageBox(IDOK);
    Item("mnFind")->trigger();
    EXPECT_EQ(Prompt->Calls().back().Text, "Cannot find \"omega\"");
}

// A file that cannot be read is not edited at all: saving the empty text
// would replace it.
TEST_F(Editor, AFileThatCannotBeReadClosesTheEditor)
{
    Window->SetFileName(FilePath("missing.txt"));
    Prompt->AnswerMessageBox(IDOK);
    Window->show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !Window->isVisible(); }, 10000));
    EXPECT_EQ(Prompt->Calls().back().Text, "Cannot open file " + FilePath("missing.txt"));
    EXPECT_EQ(Closes, 1);
}

// Text that the file's encoding cannot hold is not saved; the file stays
// as it was and the text stays modified.
TEST_F(Editor, TextTheEncodingCannotHoldIsNotSaved)
{
    Open("caf\xE9\n");
    Type(QString::fromUtf8("\xE4\xB8\xAD"));
    Prompt->AnswerMessageBox(IDOK);
    Save();
    EXPECT_EQ(Saves, 0);
    EXPECT_TRUE(Modified());
    EXPECT_EQ(ReadFileBytes(FilePath()), "caf\xE9\n");
    EXPECT_NE(Prompt->Calls().back().Text.find("Windows-1252"), std::string::npos);
    Prompt->AnswerMessageBox(IDNO);
    Window->close();
}

// The folder picker: opening at a folder, "New Folder (n)" naming, label
// editing as renaming (Enter ends the edit, not the dialog), refusals, its
// size limits and its place on the screen.
#include "ui/dialogs/ufSelectFolder.h"

#include "platform/Prompt.h"
#include "support/TestFiles.h"
#include "ui/widgets/ModalRunner.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// An unchecked cast: valid only for the dialog that SelectFolder opens, which is why the scripted
// answers are registered under frmSelectFolder.
TfrmSelectFolder& Picker(QDialog& d)
{
    return static_cast<TfrmSelectFolder&>(d);
}

QString CurrentPath(QDialog& d)
{
    TXShellTreeView* tree = Picker(d).Tree();
    return tree->PathOf(tree->currentIndex());
}

QPushButton* Button(QDialog& d, const char* name)
{
    return d.findChild<QPushButton*>(name);
}

// The open label editor; a closed one is hidden at once and deleted later.
QLineEdit* LabelEditor(QDialog& d)
{
    // The search covers all descendants, so it finds an editor wherever the view nests it. The
    // visibility test skips editors that are closed but still waiting for deletion.
    for (QLineEdit* editor : Picker(d).Tree()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    return nullptr;
}

bool Editing(QDialog& d)
{
    return LabelEditor(d) != nullptr;
}

// Lists the rows the model holds at this moment, in their shown order. It loads nothing itself, so
// the node has to be filled beforehand.
QStringList ChildNames(TXShellTreeView* tree, const QModelIndex& node)
{
    QStringList names;
    for (int row = 0; row < tree->model()->rowCount(node); ++row)
        names << tree->model()->index(row, 0, node).data().toString();
    return names;
}

// Replaces the modal loop and the message boxes with scripted ones for each test. A test queues
// its answers first and then calls SelectFolder, which runs them while the dialog is open.
struct SelectFolderTest : ::testing::Test
{
    std::shared_ptr<TScriptedModalRunner> Runner = std::make_shared<TScriptedModalRunner>();
    std::shared_ptr<TScriptedPrompt> Prompt = std::make_shared<TScriptedPrompt>();
    QString Base = QDir::homePath() + "/pick";

    void SetUp() override
    {
        // Clears what an earlier run left behind; a leftover "New Folder" would shift the numbers
        // the tests expect.
        QDir(Base).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Base));
        SetModalRunner(Runner);
        SetPromptService(Prompt);
    }
    void TearDown() override
    {
        // The global services are released first. The fixture's own pointers keep both objects
        // alive for the checks that follow.
        SetModalRunner(nullptr);
        SetPromptService(nullptr);
        EXPECT_TRUE(Runner->Errors().isEmpty()) << Runner->Errors().join("; ").toStdString();
        for (const std::string& error : Prompt->Errors())
            ADD_FAILURE() << error;
        // Each queued answer must have been used, so a message box that never appeared fails the
        // test as well.
        EXPECT_EQ(Prompt->PendingAnswers(), 0u);
    }

    void MakeFolders(const QStringList& folders)
    {
        // mkpath creates the missing parents too, so "deep/er/est" makes three folders.
        for (const QString& folder : folders)
            ASSERT_TRUE(QDir().mkpath(Base + "/" + folder));
    }
    void MakeFile(const QString& name)
    {
        ASSERT_TRUE(kxtest::WriteFileBytes((Base + "/" + name).toStdString(), "x"));
    }
};

} // namespace

TEST_F(SelectFolderTest, ThreeNewFoldersNextToAFileNamedNewFolder)
{
    // A file takes the plain name, so the first free one is "New Folder (2)".
    MakeFile("New Folder");
    // Only registers the script; it runs inside the SelectFolder call below. A failed ASSERT in it
    // leaves the script, not the whole test.
    Runner->Answer("frmSelectFolder", [&](QDialog& d) {
        TXShellTreeView* tree = Picker(d).Tree();
        ASSERT_EQ(CurrentPath(d), Base);
        // Persistent, because each new folder inserts rows and a plain index must not be kept
        // across such changes.
        const QPersistentModelIndex base = tree->currentIndex();
        for (int n = 2; n <= 4; ++n) {
            tree->setCurrentIndex(base); // back to the folder, as the user would
            Button(d, "bNewFolder")->click();
            const QString name = QString("New Folder (%1)").arg(n);
            EXPECT_EQ(CurrentPath(d), Base + "/" + name);
            EXPECT_TRUE(Editing(d));
            EXPECT_EQ(tree->currentIndex().data().toString(), name);
            // While a label is being edited OK is not the default button, so Enter can't close the
            // dialog in the middle of a rename.
            EXPECT_FALSE(Button(d, "bOk")->isDefault());
            EXPECT_TRUE(QFileInfo(Base + "/" + name).isDir());
        }
        tree->setCurrentIndex(base); // ends the open edit unchanged
        QCoreApplication::processEvents();
        EXPECT_FALSE(Editing(d));
        EXPECT_TRUE(Button(d, "bOk")->isDefault());
        EXPECT_EQ(ChildNames(tree, base),
                  (QStringList{"New Folder (2)", "New Folder (3)", "New Folder (4)"}));
        Button(d, "bOk")->click();
    });
    std::string folder = Base.toStdString();
    EXPECT_TRUE(SelectFolder("Pick one", folder));
    EXPECT_EQ(folder, Base.toStdString() + "/");
    // The file that blocked the plain name is still there, and still a file.
    EXPECT_TRUE(QFileInfo(Base + "/New Folder").isFile());
}

TEST_F(SelectFolderTest, EnterWhileEditingALabelRenamesAndKeepsTheDialogOpen)
{
    Runner->Answer("frmSelectFolder", [&](QDialog& d) {
        TXShellTreeView* tree = Picker(d).Tree();
        Button(d, "bNewFolder")->click();
        QLineEdit* editor = LabelEditor(d);
        ASSERT_TRUE(editor);
        // Base is empty here, so the new folder gets the name without a number.
        EXPECT_EQ(editor->text(), "New Folder");
        editor->selectAll();
        QTest::keyClicks(editor, "Projects");
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents(); // the edit is committed from the event loop
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(Editing(d));
        EXPECT_TRUE(QFileInfo(Base + "/Projects").isDir());
        EXPECT_FALSE(QFileInfo(Base + "/New Folder").exists());
        // The selection follows the folder to its new name, which is what OK then returns.
        EXPECT_EQ(CurrentPath(d), Base + "/Projects");
        EXPECT_EQ(tree->currentIndex().data().toString(), "Projects");
        EXPECT_TRUE(Button(d, "bOk")->isDefault());
        // Without an edit, Enter is the dialog's OK.
        tree->setFocus();
        // The tree has no editor open, so Enter reaches the default button and closes the dialog
        // with the renamed folder.
        QTest::keyClick(tree, Qt::Key_Return);
    });
    std::string folder = Base.toStdString();
    EXPECT_TRUE(SelectFolder("Pick one", folder));
    EXPECT_EQ(folder, (Base + "/Projects/").toStdString());
}

TEST_F(SelectFolderTest, ARefusedRenameLeavesTheLabelAndTellsWhy)
{
    MakeFolders({"Kept", "Other"});
    MakeFile("taken");
    // One answer for each refused name below. TearDown would report an answer left over.
    Prompt->AnswerMessageBox(IDOK);
    Prompt->AnswerMessageBox(IDOK);
    Runner->Answer("frmSelectFolder", [&](QDialog& d) {
        TXShellTreeView* tree = Picker(d).Tree();
        const QModelIndex kept = tree->ChildNamed(tree->currentIndex(), "Kept");
        // "taken" is refused because a file already has that name, "a/b" because a slash would
        // make it a path.
        for (const char* refused : {"taken", "a/b"}) {
            SCOPED_TRACE(refused);
            tree->setCurrentIndex(kept);
            tree->edit(kept);
            QLineEdit* editor = LabelEditor(d);
            ASSERT_TRUE(editor);
            editor->setText(refused);
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents(); // the message follows the edit
            EXPECT_EQ(kept.data().toString(), "Kept");
            EXPECT_TRUE(QFileInfo(Base + "/Kept").isDir());
            EXPECT_TRUE(d.isVisible());
        }
        Button(d, "bCancel")->click();
    });
    std::string folder = Base.toStdString();
    EXPECT_FALSE(SelectFolder("Pick one", folder));
    EXPECT_EQ(folder, Base.toStdString()); // left alone on Cancel
    ASSERT_EQ(Prompt->Calls().size(), 2u);
    // The messages arrive in the order of the names tried: first the existing file, then the
    // slash.
    EXPECT_NE(Prompt->Calls()[0].Text.find("already there"), std::string::npos);
    EXPECT_NE(Prompt->Calls()[1].Text.find("not allowed"), std::string::npos);
    EXPECT_TRUE(QFileInfo(Base + "/taken").isFile());
}

TEST_F(SelectFolderTest, OpensAtTheFolderAndGivesItWithOneTrailingSlash)
{
    MakeFolders({"deep/er/est", ".hidden/inside", "b", "A", "c"});
    MakeFile("z.txt");
    // A missing or empty start falls back to the home folder. The result ends in exactly one slash
    // whether or not the start had one, and the root stays "/" instead of becoming "//".
    struct
    {
        QString Start;
        QString Current;
        std::string Result;
    } const cases[] = {
        {Base + "/deep/er/est", Base + "/deep/er/est", (Base + "/deep/er/est/").toStdString()},
        {Base + "/deep/er/", Base + "/deep/er", (Base + "/deep/er/").toStdString()},
        {Base + "/.hidden/inside", Base + "/.hidden/inside", (Base + "/.hidden/inside/").toStdString()},
        {Base + "/missing", QDir::homePath(), (QDir::homePath() + "/").toStdString()},
        {"", QDir::homePath(), (QDir::homePath() + "/").toStdString()},
        {"/", "/", "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start.toStdString());
        // Registered anew in each pass. It captures the case by reference, which holds because
        // SelectFolder uses it before the pass ends.
        Runner->Answer("frmSelectFolder", [&](QDialog& d) {
            EXPECT_EQ(CurrentPath(d), c.Current);
            Button(d, "bOk")->click();
        });
        std::string folder = c.Start.toStdString();
        EXPECT_TRUE(SelectFolder("Pick one", folder));
        EXPECT_EQ(folder, c.Result);
    }
    // Folders only, hidden ones left out, by name with case ignored.
    TfrmSelectFolder picker;
    // This picker is never shown; its tree can be opened and read without the scripted runner.
    ASSERT_TRUE(picker.Tree()->OpenAt(Base));
    const QModelIndex base = picker.Tree()->currentIndex();
    picker.Tree()->expand(base);
    EXPECT_EQ(ChildNames(picker.Tree(), base), (QStringList{"A", "b", "c", "deep"}));
    MakeFolders({"B2"}); // made outside the dialog
    // The lookup finds a folder created after the node was expanded, with no event processing in
    // between.
    EXPECT_TRUE(picker.Tree()->ChildNamed(base, "B2").isValid());
    // With case ignored B2 sorts between b and c; a case-sensitive order would put it before b.
    EXPECT_EQ(ChildNames(picker.Tree(), base), (QStringList{"A", "b", "B2", "c", "deep"}));
}

TEST_F(SelectFolderTest, CaptionsSizeLimitsAndPlace)
{
    Runner->Answer("frmSelectFolder", [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Browse for Folder");
        EXPECT_EQ(d.findChild<QLabel*>("pCaption")->text(), "Local folder of the site");
        const QRect area = d.screen()->availableGeometry();
        // The frame counts too, so the window's outer corner meets the corner of the usable screen
        // area, which leaves out space such as a taskbar.
        EXPECT_EQ(d.frameGeometry().bottomRight(), area.bottomRight());
        const QWidget* panel = d.findChild<QWidget*>("Panel4");
        EXPECT_GE(d.minimumWidth(), Button(d, "bNewFolder")->width() + panel->width());
        EXPECT_EQ(d.minimumHeight(), 250);
        // Asks for far less than the minimum; the window must stop at its limits instead.
        d.resize(10, 10);
        QCoreApplication::processEvents();
        EXPECT_GE(d.width(), d.minimumWidth());
        EXPECT_GE(d.height(), 250);
        // The buttons never overlap at the smallest size.
        EXPECT_LE(Button(d, "bNewFolder")->geometry().right(), panel->geometry().left());
        Button(d, "bCancel")->click();
    });
    std::string folder;
    EXPECT_FALSE(SelectFolder("Local folder of the site", folder));

    TfrmSelectFolder picker;
    EXPECT_EQ(picker.CaptionText(), "Select folder");
    picker.SetShowNewFolder(false);
    // Without the New Folder button only the panel needs room, but never less than 290: a panel
    // hint of 200 gives 290, one of 320 gives 320.
    EXPECT_EQ(picker.MinimumWidth(), std::max(290, picker.findChild<QWidget*>("Panel4")->sizeHint().width()));
    EXPECT_EQ(picker.minimumHeight(), 250);
}

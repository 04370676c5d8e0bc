/*
 * Edits one text file in a window of its own, which may be a local file or the copy of one on the
 * server. SetFileName only notes the name; the first show loads the file, and ShowText puts it
 * into the document with each line end kept in the block that follows it. Saving walks the blocks
 * back into lines and ends, encodes them as the file was and replaces the file. Uploading is left
 * to the OnSave handler, which runs after a successful save command. Window bounds, font and word
 * wrap live in FSettings and are written when the window closes.
 */
#include "ui/dialogs/KU_Editor.h"

#include "controls/KxColors.h"
#include "engine/KU_Utilities.h"
#include "platform/Prompt.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"
#include "ui/rules/KU_EditRules.h"
#include "ui/rules/KU_MainLayout.h"
#include "ui/widgets/KU_DialogParts.h"
#include "ui/widgets/KU_WidgetUtils.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTextBlock>
#include <QWindowStateChangeEvent>

// Points to the editor built last, or is null when that one is gone.
TfrmEditor* frmEditor = nullptr;

namespace {

constexpr int FirstWidth = 500;
constexpr int FirstHeight = 400;

const char* const ProductName = "Kestrix";

// The hint is set as the status tip, which Qt sends as an event when the pointer is over the item;
// event() shows it in the hint panel. An empty key sequence means no shortcut.
QAction* AddMenuItem(QMenu* Menu, const char* Name, const QString& Caption, const QString& Hint,
                     const QKeySequence& Keys = {})
{
    QAction* Item = Menu->addAction(Caption);
    Item->setObjectName(Name);
    Item->setStatusTip(Hint);
    Item->setShortcut(Keys);
    return Item;
}

} // namespace

// The order matters: the settings are loaded before the steps that apply them, and the controls
// exist before they are tagged, given a font or a wrap mode. SetLocalFile follows TagHints because
// it writes a new hint for the save item and adds the tag itself.
TfrmEditor::TfrmEditor()
{
    setObjectName("frmEditor");
    FHintTag = WindowHintTag(this);
    FSettings = EditorSettings;
    LoadEditorSettings(FSettings);
    BuildForm();
    TagHints(this, FHintTag);
    SetLocalFile(true);
    ApplyFont();
    ApplyWordWrap();
    PlaceWindow();
    UpdateKeyLabels();
    frmEditor = this;
}

TfrmEditor::~TfrmEditor()
{
    // A second editor may have taken the pointer over since, and its entry must survive.
    if (frmEditor == this)
        frmEditor = nullptr;
}

// ---------------------------------------------------------------------------
// The form
// ---------------------------------------------------------------------------

void TfrmEditor::BuildForm()
{
    reEditor = new QPlainTextEdit(this);
    reEditor->setObjectName("reEditor");
    reEditor->setFrameShape(QFrame::NoFrame);
    reEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    reEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab types a tab character instead of moving to another control.
    reEditor->setTabChangesFocus(false);
    // Needed to see the Insert key before the text control handles it.
    reEditor->installEventFilter(this);
    setCentralWidget(reEditor);
    connect(reEditor, &QPlainTextEdit::cursorPositionChanged, this, [this] { UpdateCaretPanel(); });
    connect(reEditor->document(), &QTextDocument::modificationChanged, this,
            [this] { UpdateModifiedPanel(); });
    // Comes after the text control, since the menu items are connected to it.
    BuildMenus();
    BuildStatusBar();
}

void TfrmEditor::BuildMenus()
{
    QMenu* File = menuBar()->addMenu("&File");
    File->setObjectName("mnFile");
    mnSave = AddMenuItem(File, "mnSave", "&Save", "Save file", QKeySequence("Ctrl+S"));
    connect(mnSave, &QAction::triggered, this, [this] { SaveCommand(); });
    File->addSeparator();
    // Exit uses close, so it passes through closeEvent and its question about unsaved text.
    connect(AddMenuItem(File, "mnExit", "E&xit", "Close the editor"), &QAction::triggered, this,
            [this] { close(); });

    QMenu* Edit = menuBar()->addMenu("&Edit");
    Edit->setObjectName("mnEdit");
    QAction* Undo = AddMenuItem(Edit, "mnUndo", "&Undo", "Undo the last change", QKeySequence::Undo);
    connect(Undo, &QAction::triggered, reEditor, &QPlainTextEdit::undo);
    connect(reEditor, &QPlainTextEdit::undoAvailable, Undo, &QAction::setEnabled);
    // undoAvailable is sent only on a change, so the state for a fresh document is set by hand.
    // The same goes for Cut and Copy below.
    Undo->setEnabled(false);
    Edit->addSeparator();
    QAction* Cut = AddMenuItem(Edit, "mnCut", "Cu&t", "Cut the selection", QKeySequence::Cut);
    connect(Cut, &QAction::triggered, reEditor, &QPlainTextEdit::cut);
    QAction* Copy = AddMenuItem(Edit, "mnCopy", "&Copy", "Copy the selection", QKeySequence::Copy);
    connect(Copy, &QAction::triggered, reEditor, &QPlainTextEdit::copy);
    for (QAction* Item : {Cut, Copy}) {
        connect(reEditor, &QPlainTextEdit::copyAvailable, Item, &QAction::setEnabled);
        Item->setEnabled(false);
    }
    connect(AddMenuItem(Edit, "mnPaste", "&Paste", "Paste the clipboard", QKeySequence::Paste),
            &QAction::triggered, reEditor, &QPlainTextEdit::paste);
    Edit->addSeparator();
    connect(AddMenuItem(Edit, "mnSelectAll", "Select &All", "Select the whole text", QKeySequence::SelectAll),
            &QAction::triggered, reEditor, &QPlainTextEdit::selectAll);
    Edit->addSeparator();
    connect(AddMenuItem(Edit, "mnFind", "&Find...", "Find a text", QKeySequence("Ctrl+F")),
            &QAction::triggered, this, [this] { FindCommand(); });
    connect(AddMenuItem(Edit, "mnFindNext", "Find &Next", "Find the text again", QKeySequence("F3")),
            &QAction::triggered, this, [this] { FindNextCommand(); });
    connect(
        AddMenuItem(Edit, "mnReplace", "&Replace...", "Replace a text everywhere", QKeySequence("Ctrl+H")),
        &QAction::triggered, this, [this] { ReplaceCommand(); });

    QMenu* Format = menuBar()->addMenu("F&ormat");
    Format->setObjectName("mnFormat");
    mnWordWrap = AddMenuItem(Format, "mnWordWrap", "&Word Wrap", "Wrap long lines at the window's edge");
    mnWordWrap->setCheckable(true);
    // triggered is not sent by setChecked, so ApplyWordWrap can set the check mark without
    // starting the command again.
    connect(mnWordWrap, &QAction::triggered, this, [this] { WordWrapCommand(); });
    connect(AddMenuItem(Format, "mnFont", "&Font...", "Choose the editor's font"), &QAction::triggered, this,
            [this] { FontCommand(); });
}

void TfrmEditor::BuildStatusBar()
{
    QStatusBar* Bar = statusBar();
    Bar->setObjectName("StatusBar1");
    Bar->setSizeGripEnabled(true);
    HintPanel = new QLabel(Bar);
    HintPanel->setObjectName("HintPanel");
    // The stretch gives the hint all the free width, while the permanent panels stay at the right
    // edge.
    Bar->addWidget(HintPanel, 1);
    CaretPanel = new QLabel(Bar);
    CaretPanel->setObjectName("CaretPanel");
    CaretPanel->setMinimumWidth(120);
    Bar->addPermanentWidget(CaretPanel);
    ModifiedPanel = new QLabel(Bar);
    ModifiedPanel->setObjectName("ModifiedPanel");
    ModifiedPanel->setMinimumWidth(16);
    ModifiedPanel->setAlignment(Qt::AlignCenter);
    Bar->addPermanentWidget(ModifiedPanel);
    InsLabel = new QLabel("INS", Bar);
    InsLabel->setObjectName("InsLabel");
    Bar->addPermanentWidget(InsLabel);
    // The caret signal comes only with the first movement, so the panel is filled once here.
    UpdateCaretPanel();
}

// Changes only the wording and the question asked at closing. Saving writes the same file in both
// cases.
void TfrmEditor::SetLocalFile(bool Local)
{
    FIsLocalFile = Local;
    mnSave->setText(Local ? "&Save" : "&Upload");
    const std::string Hint = Local ? "Save file" : "Save file then upload to server";
    mnSave->setStatusTip(QString::fromStdString(AppendHintTag(Hint, FHintTag)));
}

// Call this before the window is shown. On a window already visible, the new file is loaded only
// the next time it is hidden and shown.
void TfrmEditor::SetFileName(const std::string& Name)
{
    FFileName = Name;
    FLoadOnShow = true;
}

// ---------------------------------------------------------------------------
// Place, font and word wrap
// ---------------------------------------------------------------------------

void TfrmEditor::PlaceWindow()
{
    const QScreen* Screen = QGuiApplication::primaryScreen();
    // Without a screen a plain 1024 by 768 area is assumed.
    const QRect Area = Screen ? Screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const TWindowPlacement P = PlacementFromBounds({FSettings.EX, FSettings.EY, FSettings.ECX, FSettings.ECY},
                                                   QSize(FirstWidth, FirstHeight), Area);
    setGeometry(P.Normal);
    // Kept for a window that starts maximized and is closed that way, when geometry() would give
    // the maximized size.
    NormalBounds = P.Normal;
    // The normal geometry is set first, so that restoring the window has bounds to return to.
    if (P.Maximized)
        setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmEditor::StoreSettings()
{
    const bool Maximized = isMaximized();
    // A maximized window stores the bounds it had before, along with the maximized state, so the
    // next editor can be restored to a normal size. The four values have the order in which
    // PlaceWindow reads them.
    const TStoredBounds B = BoundsToStore({Maximized ? NormalBounds : geometry(), Maximized});
    FSettings.EX = B[0];
    FSettings.EY = B[1];
    FSettings.ECX = B[2];
    FSettings.ECY = B[3];
    SaveEditorSettings(FSettings);
}

void TfrmEditor::ApplyFont()
{
    reEditor->setFont(FontFromStored(QString::fromStdString(FSettings.EFontName), FSettings.EFontSize,
                                     FSettings.EFontStyle));
    const QColor Color = ColorToQColor(FSettings.EFontColor);
    QPalette Palette = reEditor->palette();
    // An invalid colour leaves the text in the palette's own colour.
    if (Color.isValid())
        Palette.setColor(QPalette::Text, Color);
    reEditor->setPalette(Palette);
}

void TfrmEditor::ApplyWordWrap()
{
    reEditor->setLineWrapMode(FSettings.EWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    mnWordWrap->setChecked(FSettings.EWordWrap);
}

// The font's colour stays: the font dialog offers none.
void TfrmEditor::FontCommand()
{
    // The picker changes the three font settings themselves; they reach the stored settings when
    // the window closes.
    if (PickFont(this, FSettings.EFontName, FSettings.EFontSize, FSettings.EFontStyle))
        ApplyFont();
}

void TfrmEditor::WordWrapCommand()
{
    // The setting leads and the check mark follows it, so the two cannot drift apart.
    FSettings.EWordWrap = !FSettings.EWordWrap;
    ApplyWordWrap();
}

// ---------------------------------------------------------------------------
// Loading and saving
// ---------------------------------------------------------------------------

void TfrmEditor::showEvent(QShowEvent* Event)
{
    QMainWindow::showEvent(Event);
    // A spontaneous show comes from the window system, for example when a minimized window is
    // restored. Loading then would throw away the user's edits.
    if (!FLoadOnShow || Event->spontaneous())
        return;
    // Cleared before loading, so a file that failed is not tried again at the next show.
    FLoadOnShow = false;
    setWindowTitle(QFileInfo(QString::fromStdString(FFileName)).fileName() + " - " + ProductName +
                   " Text Editor");
    Saved = false;
    if (!LoadFile())
        return;
    reEditor->moveCursor(QTextCursor::Start);
    reEditor->setFocus();
}

bool TfrmEditor::LoadFile()
{
    QByteArray Bytes;
    std::string Error;
    if (!ReadEditorFile(FFileName, Bytes, Error)) {
        FailedFile(Error);
        return false;
    }
    // FText keeps the file's encoding and byte order mark for saving; its lines go out of date
    // with the first edit.
    FText = DecodeEditorText(Bytes);
    ShowText(FText);
    return true;
}

// A file that cannot be read is not edited: saving what the editor shows
// would replace it.
void TfrmEditor::FailedFile(const std::string& Text)
{
    reEditor->clear();
    reEditor->document()->setModified(false);
    // Queued, so that the message and the closing run after showEvent has returned. The text is
    // captured by value because the caller's string is gone by then. The document was marked
    // unmodified above, so closing asks no question.
    QMetaObject::invokeMethod(
        this,
        [this, Text] {
            MessageDlg(Text, mtError, MB_OK);
            close();
        },
        Qt::QueuedConnection);
}

// Each line after the first remembers the line end before it, so a line the
// user splits keeps the file's end on its first part and the new line gets
// the default end.
void TfrmEditor::ShowText(const TEditorText& Text)
{
    QString Joined;
    for (size_t I = 0; I < Text.Lines.size(); ++I)
        Joined += (I > 0 ? QStringLiteral("\n") : QString()) + Text.Lines[I];
    reEditor->setPlainText(Joined);
    QTextBlock Block = reEditor->document()->begin();
    Block.setUserState(leNone);
    for (size_t I = 0; Block.next().isValid(); ++I) {
        Block = Block.next();
        Block.setUserState(Text.LineEnds[I]);
    }
    reEditor->document()->setModified(false);
    // modificationChanged is sent only when the state changes, so the panel is refreshed directly.
    UpdateModifiedPanel();
}

// Reverses ShowText. Copying FText carries the encoding along, and the lines are then collected
// anew from the document.
TEditorText TfrmEditor::DocumentText() const
{
    TEditorText Text = FText;
    Text.Lines.clear();
    Text.LineEnds.clear();
    for (QTextBlock Block = reEditor->document()->begin(); Block.isValid(); Block = Block.next()) {
        Text.Lines.push_back(Block.text());
        const QTextBlock Next = Block.next();
        // The end of a line is read from the next block. States e1 and e2 on the second and third
        // of three blocks give the ends e1, e2 and leNone. A block Qt has created without a state
        // holds -1, and the max keeps anything lower from reaching the cast.
        Text.LineEnds.push_back(Next.isValid() ? static_cast<TLineEnd>(std::max(Next.userState(), -1))
                                               : leNone);
    }
    return Text;
}

bool TfrmEditor::SaveFile()
{
    QByteArray Bytes;
    QString Bad;
    // Encoding comes before the file is opened, so a character that cannot be stored leaves the
    // file as it was. Bad then holds the text to name in the message.
    if (!EncodeEditorText(DocumentText(), Bytes, Bad)) {
        MessageDlg(Format("The text holds \"%s\", which the file's encoding (%s) cannot store.\r\r"
                          "The file was not saved.",
                          Bad.toStdString().c_str(),
                          EncodingName(FText.Encoding, FText.Bom).toStdString().c_str()),
                   mtError, MB_OK);
        return false;
    }
    TSaveFile File(FFileName);
    // Each step runs only when the one before succeeded, and the document counts as saved only
    // after Commit. On failure it stays modified, so closing will ask again.
    if (!File.Open() || !File.Write(Bytes.constData(), static_cast<size_t>(Bytes.size())) || !File.Commit()) {
        MessageDlg(File.ErrorText(), mtError, MB_OK);
        return false;
    }
    Saved = true;
    reEditor->document()->setModified(false);
    return true;
}

void TfrmEditor::SaveCommand()
{
    // Unchanged text is neither written nor reported, so the handler starts no needless upload.
    if (!reEditor->document()->isModified())
        return;
    if (SaveFile() && OnSave)
        OnSave(nullptr);
}

// ---------------------------------------------------------------------------
// Closing
// ---------------------------------------------------------------------------

bool TfrmEditor::CloseForExit()
{
    // False when the user cancelled or a save failed, since close() reports whether closeEvent
    // accepted.
    return close();
}

void TfrmEditor::closeEvent(QCloseEvent* Event)
{
    if (reEditor->document()->isModified()) {
        const char* Question = FIsLocalFile ? "You haven't saved your edited text yet. Save now?"
                                            : "You haven't uploaded your edited text yet. Upload now?";
        const int Answer = MessageDlg(Question, mtConfirmation, MB_YESNOCANCEL);
        // Cancel and a failed save both keep the window open, so the text is not lost. Yes writes
        // the file through SaveFile, without calling OnSave; No closes and drops the changes.
        if (Answer == IDCANCEL || (Answer == IDYES && !SaveFile())) {
            Event->ignore();
            return;
        }
    }
    // Reached only when the window really closes, so a cancelled close stores no settings and does
    // not call OnClose.
    StoreSettings();
    Event->accept();
    if (OnClose)
        OnClose(nullptr);
}

// Maximizing remembers the bounds the window had, to store them at close.
void TfrmEditor::changeEvent(QEvent* Event)
{
    QMainWindow::changeEvent(Event);
    if (Event->type() != QEvent::WindowStateChange)
        return;
    // Only the step into the maximized state counts. Other state changes, such as minimizing a
    // maximized window, leave the remembered bounds alone.
    const bool Was = static_cast<QWindowStateChangeEvent*>(Event)->oldState() & Qt::WindowMaximized;
    if (isMaximized() && !Was && normalGeometry().isValid())
        NormalBounds = normalGeometry();
}

// ---------------------------------------------------------------------------
// Status bar
// ---------------------------------------------------------------------------

bool TfrmEditor::event(QEvent* Event)
{
    if (Event->type() == QEvent::StatusTip) {
        HintPanel->setText(StripHintTag(FHintTag, static_cast<QStatusTipEvent*>(Event)->tip()));
        // Handled here, because the main window would show the tip as a temporary status bar
        // message, and that hides the hint and any other panel that is not permanent.
        return true;
    }
    return QMainWindow::event(Event);
}

// Insert switches between inserting and overwriting, as the key does in
// the platform's own edit controls.
bool TfrmEditor::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == reEditor && Event->type() == QEvent::KeyPress) {
        const auto* Key = static_cast<QKeyEvent*>(Event);
        // Only the plain key toggles; with Shift or Ctrl, Insert still reaches the control, which
        // uses those for paste and copy. Returning true keeps the control from seeing the toggle.
        if (Key->key() == Qt::Key_Insert && Key->modifiers() == Qt::NoModifier) {
            reEditor->setOverwriteMode(!reEditor->overwriteMode());
            UpdateKeyLabels();
            return true;
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TfrmEditor::UpdateCaretPanel()
{
    const QTextCursor Cursor = reEditor->textCursor();
    CaretPanel->setText(QString::fromStdString(
        Format("Line: %4d  Col: %3d", Cursor.blockNumber() + 1, Cursor.positionInBlock() + 1)));
}

void TfrmEditor::UpdateModifiedPanel()
{
    ModifiedPanel->setText(reEditor->document()->isModified() ? "*" : "");
}

void TfrmEditor::UpdateKeyLabels()
{
    // The label always reads INS and shows the mode by colour: the dim placeholder colour while
    // inserting, the button text colour while overwriting.
    const QPalette::ColorRole Role =
        reEditor->overwriteMode() ? QPalette::ButtonText : QPalette::PlaceholderText;
    QPalette Palette = InsLabel->palette();
    Palette.setColor(QPalette::WindowText, palette().color(QPalette::Active, Role));
    InsLabel->setPalette(Palette);
}

// ---------------------------------------------------------------------------
// Find and replace
// ---------------------------------------------------------------------------

void TfrmEditor::FindCommand()
{
    std::string Text = FFindText.toStdString();
    // Cancelling or clearing the text keeps the previous search text for Find Next.
    if (!InputQuery("Find", "Find what:", Text) || Text.empty())
        return;
    FFindText = QString::fromStdString(Text);
    FindNextCommand();
}

void TfrmEditor::FindNextCommand()
{
    // The two commands call each other, but FindCommand comes back only with a text that is not
    // empty, so this ends after one round.
    if (FFindText.isEmpty()) {
        FindCommand();
        return;
    }
    if (!FindFromCaret(true))
        MessageDlg(Format("Cannot find \"%s\"", FFindText.toStdString().c_str()), mtInformation, MB_OK);
}

// Finds the text after the caret, then from the start when Wrap.
bool TfrmEditor::FindFromCaret(bool Wrap)
{
    // A hit moves the caret and selects the text, so the next search continues behind it. Without
    // flags Qt ignores upper and lower case.
    if (reEditor->find(FFindText))
        return true;
    if (!Wrap)
        return false;
    // The second search has to start at the top, so the caret is moved first. When that fails too,
    // the old caret and selection are put back.
    const QTextCursor Kept = reEditor->textCursor();
    reEditor->moveCursor(QTextCursor::Start);
    if (reEditor->find(FFindText))
        return true;
    reEditor->setTextCursor(Kept);
    return false;
}

// Every occurrence in one step, so one undo takes the replacement back.
void TfrmEditor::ReplaceCommand()
{
    std::string Find = FFindText.toStdString();
    if (!InputQuery("Replace", "Find what:", Find) || Find.empty())
        return;
    std::string With = FReplaceText.toStdString();
    // An empty replacement is allowed and deletes each occurrence. Both texts are remembered only
    // once both questions have been answered.
    if (!InputQuery("Replace", "Replace with:", With))
        return;
    FFindText = QString::fromStdString(Find);
    FReplaceText = QString::fromStdString(With);
    QTextDocument* Document = reEditor->document();
    QTextCursor Edit(Document);
    // This cursor only brackets the changes; the replacing is done through Found, within the same
    // edit block.
    Edit.beginEditBlock();
    int Count = 0;
    // After insertText the cursor stands behind the new text, and the search goes on from there.
    // Replacing "a" by "aa" in "aba" therefore gives "aabaa" with Count 2, and does not run on
    // through its own output.
    for (QTextCursor Found = Document->find(FFindText); !Found.isNull();
         Found = Document->find(FFindText, Found)) {
        Found.insertText(FReplaceText);
        ++Count;
    }
    Edit.endEditBlock();
    if (Count == 0)
        MessageDlg(Format("Cannot find \"%s\"", Find.c_str()), mtInformation, MB_OK);
}

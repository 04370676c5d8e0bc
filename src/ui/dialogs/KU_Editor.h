// TfrmEditor: the program's own text editor window, made once at start and
// reused for every file the main window opens in it. It is a window of its
// own (with its own taskbar button), hidden until used.
//
// The text keeps the file's bytes: its encoding, byte order mark and line
// ends come back unchanged on save except where the user typed (see
// KU_EditorText.h). Each line of the document remembers the line end that
// came before it, so a line the user splits or joins keeps the file's line
// ends around it.
//
// It reads regular files of at most LargestEditorFile bytes (KU_EditRules.h),
// never waiting for a writer; anything else is told and the editor closes.
//
// The save command saves only a modified text; for a remote file it is
// "Upload", and the main window puts the file back on the server after each
// save (OnSave). Closing asks to save a modified text, stores the window's
// place, font and word wrap (the editor settings in the registry) and raises
// OnClose.
//
// The status bar shows the hints of the editor's own controls, the caret's
// line and column, "*" while the text is modified and "INS" while the Insert
// key has switched the editor to overwriting. The Caps Lock and Num Lock
// lamps of the keyboard cannot be read on every desktop and are not shown.
#pragma once

#include "engine/KU_Consts.h"
#include "rtl/Classes.h"
#include "ui/dialogs/KU_EditorText.h"

#include <QMainWindow>
#include <QRect>

#include <string>

class QLabel;
class QPlainTextEdit;

class TfrmEditor : public QMainWindow
{
public:
    TfrmEditor();
    ~TfrmEditor() override;
    TfrmEditor(const TfrmEditor&) = delete;
    TfrmEditor& operator=(const TfrmEditor&) = delete;

    void SetFileName(const std::string& Name);
    const std::string& FileName() const { return FFileName; }
    // Local: "&Save" (hint "Save file"); remote: "&Upload" (hint "Save file
    // then upload to server").
    void SetLocalFile(bool Local);
    bool IsLocalFile() const { return FIsLocalFile; }
    // Closes the editor as the main window exits; false when the user kept it
    // open (Cancel to the question about the unsaved text, or a failed save).
    bool CloseForExit();
    // The save command: saves a modified text, then OnSave.
    void SaveCommand();
    const TEditorSettings& Settings() const { return FSettings; }

    // The text was saved since the editor was opened or since the main
    // window took the last save for an upload.
    bool Saved = false;
    TNotifyEvent OnSave;
    TNotifyEvent OnClose;

    QPlainTextEdit* reEditor = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;
    void changeEvent(QEvent* Event) override;
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildForm();
    void BuildMenus();
    void BuildStatusBar();
    void PlaceWindow();
    void StoreSettings();
    bool LoadFile();
    bool SaveFile();
    void ShowText(const TEditorText& Text);
    TEditorText DocumentText() const;
    void ApplyFont();
    void ApplyWordWrap();
    void FontCommand();
    void WordWrapCommand();
    void FindCommand();
    void FindNextCommand();
    void ReplaceCommand();
    bool FindFromCaret(bool Wrap);
    void UpdateCaretPanel();
    void UpdateModifiedPanel();
    void UpdateKeyLabels();
    void FailedFile(const std::string& Text);

    std::string FFileName;
    bool FIsLocalFile = true;
    bool FLoadOnShow = false;
    TEditorSettings FSettings;
    QRect NormalBounds;
    TEditorText FText; // the file's encoding and line ends, as loaded
    int64_t FHintTag = 0;
    QString FFindText;
    QString FReplaceText;

    QAction* mnSave = nullptr;
    QAction* mnWordWrap = nullptr;
    QLabel* HintPanel = nullptr;
    QLabel* CaretPanel = nullptr;
    QLabel* ModifiedPanel = nullptr;
    QLabel* InsLabel = nullptr;
};

// The editor window of the run (the program block makes it after the main
// window); null while there is none.
extern TfrmEditor* frmEditor;

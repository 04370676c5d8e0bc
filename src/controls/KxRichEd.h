// The rich-text control that serves as the log pane and the log-font preview:
// a QTextEdit with the selection, attribute and line operations the program
// drives it by. Text goes in through cursors with explicit formats, never as
// HTML, because the lines it shows come from servers and are data. Undo is
// off, so the pane never keeps a second copy of everything it ever showed.
//
// Character positions count a paragraph end as one character, and the lines
// of `Lines` are the paragraphs, whatever the word wrap. Lengths given in
// points (sizes, indents, tab stops) are converted with the control's logical
// resolution. GUI thread only.
#pragma once

#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPrinter;
class TKxCustomRichEdit;

// Font style bits; the integer form is the one the display settings store.
enum TFontStyle : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = int;

enum TFontPitch { fpDefault, fpVariable, fpFixed };
enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };
// Paragraph alignment; a right-to-left control swaps left and right.
enum TParaAlignment { paLeftJustify = 0, paRightJustify = 1, paCenter = 2, paJustify = 3 };
enum TNumberingStyle {
    nsNone = 0,
    nsBullet = 1,
    nsArabic = 2,
    nsLoLetter = 3,
    nsUpLetter = 4,
    nsLoRoman = 5,
    nsUpRoman = 6
};

enum TRichStreamFormat { sfDefault = 0, sfRichText = 1, sfPlainText = 2 };
enum TRichStreamMode : int { smSelection = 1, smPlainRtf = 2, smNoObjects = 4, smUnicode = 8 };
using TRichStreamModes = int;

// What a text-attributes object acts on.
enum TAttributeType {
    atDefaultText = 0, // the control's default font and text colour
    atSelected = 1,    // the selection, or the insertion point's format when it is empty
    atWord = 2         // the selection, or the word at the caret when it is empty
};

// Character attributes of one scope of a rich-text control. Getters give the
// effective value (unset properties come from the default font); setters
// change only their own property.
class TKxTextAttributes : public TObject
{
public:
    TKxTextAttributes(TKxCustomRichEdit* ARichEdit, TAttributeType AAttributeType);

    // An invalid colour is the automatic colour (the window-text colour).
    QColor Color() const;
    void SetColor(const QColor& Value);
    QString Name() const;
    void SetName(const QString& Value);
    TFontStyles Style() const;
    void SetStyle(TFontStyles Value);
    int Size() const; // points
    void SetSize(int Value);
    TFontPitch Pitch() const;
    void SetPitch(TFontPitch Value);

    // Name, size, style and pitch of the font; the colour becomes automatic.
    void Assign(const QFont& Source);
    // Every property of Source's scope.
    void Assign(const TKxTextAttributes& Source);
    void AssignTo(QFont& Dest) const;

    TKxCustomRichEdit* RichEdit() const { return FRichEdit; }
    TAttributeType AttributeType() const { return FType; }

private:
    QTextCharFormat Read() const;
    // Changes this scope's formats: the default font and colour, the
    // selection or word, the insertion point's format; in plain-text mode
    // the whole text.
    void Apply(const std::function<void(QTextCharFormat&)>& Change);
    QTextCursor WordOrSelection() const;

    TKxCustomRichEdit* FRichEdit;
    TAttributeType FType;
};

// Paragraph attributes of the paragraphs the selection touches; getters read
// the paragraph of the selection's start.
class TKxParaAttributes : public TObject
{
public:
    explicit TKxParaAttributes(TKxCustomRichEdit* ARichEdit);

    TParaAlignment Alignment() const;
    void SetAlignment(TParaAlignment Value);
    // nsNone sets LeftIndent to 0 first; any other style raises LeftIndent to 10.
    TNumberingStyle Numbering() const;
    void SetNumbering(TNumberingStyle Value);
    int FirstIndent() const; // points: where the first line starts
    void SetFirstIndent(int Value);
    int LeftIndent() const; // points: the later lines, from the first line's start
    void SetLeftIndent(int Value);
    int RightIndent() const; // points
    void SetRightIndent(int Value);
    // Tab stops 0..31 in points; setting stop Index raises the count to Index + 1.
    int Tab(int Index) const;
    void SetTab(int Index, int Value);
    int TabCount() const;
    void SetTabCount(int Value);
    // Kept with the paragraph for the format's sake; the layout of plain
    // paragraphs does not change with it.
    int TableStyle() const;
    void SetTableStyle(int Value);

    void Assign(const TKxParaAttributes& Source);

    TKxCustomRichEdit* RichEdit() const { return FRichEdit; }

private:
    QTextBlockFormat Read() const;
    void Apply(const std::function<void(QTextBlockFormat&)>& Change);
    QTextCursor Selection() const;

    TKxCustomRichEdit* FRichEdit;
};

// The Lines object: the control's paragraphs as a string list (UTF-8), and
// the whole text or the selection as plain text or RTF in streams and files.
// The stream and file operations hide the string list's own; called through
// a plain TStrings reference they move the lines as plain text.
class TRichEditStrings : public TStrings
{
public:
    explicit TRichEditStrings(TKxCustomRichEdit* ARichEdit);

    // The paragraphs; an empty last paragraph is not counted.
    int Count() const override;
    std::string Get(int Index) const override;
    void Put(int Index, const std::string& S) override;
    TObject* GetObject(int Index) const override;
    void PutObject(int Index, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override;
    void Delete(int Index) override;
    void Clear() override;

    // The whole input from the stream's position is read and decoded before
    // anything changes; bytes that are not in the chosen format are read once
    // more in the other (so text that is not RTF loads as plain text). With
    // smSelection only the selection is replaced. A failed load leaves the
    // text as it was and raises EOutOfResources "Failed to Load Stream".
    void LoadFromStream(TStream& Stream);
    // EOutOfResources "Failed to Save Stream" when the stream refuses bytes.
    void SaveToStream(TStream& Stream) const;
    // ".txt" files are plain text and ".rtf" files RTF whatever StreamFormat
    // says; other names follow StreamFormat. A file is replaced only once it
    // was written whole.
    void LoadFromFile(const std::string& FileName);
    void SaveToFile(const std::string& FileName) const;

    TKxCustomRichEdit* RichEdit() const { return FRichEdit; }

    TRichStreamFormat StreamFormat = sfDefault;
    TRichStreamModes StreamMode = 0;

private:
    bool IsPlain(TRichStreamFormat Format) const;
    TRichStreamFormat FormatForFile(const std::string& FileName) const;
    void Load(TStream& Stream, TRichStreamFormat Format);
    // Puts decoded bytes in place of the text or the selection; false when
    // they cannot be read in that format (nothing changed then).
    bool InsertBytes(const std::string& Bytes, bool Plain, bool Unicode);
    void Save(TStream& Stream, TRichStreamFormat Format) const;

    TKxCustomRichEdit* FRichEdit;
};

// The format that gives text a size in points and a style, and a colour
// when one is given; what it does not give, the text keeps (AppendLine).
QTextCharFormat CharFormat(int Size, TFontStyles Style, const std::optional<QColor>& Color);

// One entry of the file-extension table: "txt" is plain text, "rtf" RTF.
struct TRichConversionFormat
{
    const char* Extension; // lower case, without the dot
    bool PlainText;
};
// The entry for a file name's extension, or nullptr.
const TRichConversionFormat* FindConversionFormat(const std::string& FileName);

class TKxCustomRichEdit : public QTextEdit, public TObject
{
    Q_OBJECT

public:
    explicit TKxCustomRichEdit(QWidget* Parent = nullptr);
    ~TKxCustomRichEdit() override;

    // Each of these takes the waiting appended lines in first (AppendLine).
    TKxTextAttributes* SelAttributes() const;
    TKxTextAttributes* DefAttributes() const;
    TKxTextAttributes* WordAttributes() const;
    TKxParaAttributes* Paragraph() const;
    TRichEditStrings* Lines() const;
    void SetLines(const TStrings& Value); // Assign

    // Appends Text as a paragraph of its own after the last one, in the
    // format of the line before with Format's properties put over it, leaves
    // the caret after it and shows the end of the text; an empty paragraph
    // follows, as after Add on Lines. The lines of one moment go in together,
    // at the window's pace (platform/ShowPace.h): one layout of the new text
    // and one scroll for all of them, so thousands of lines a second cost a
    // few updates.
    // Every other operation of the control takes the waiting lines in first,
    // so nothing ever comes between them; FlushLines takes them in now, and
    // Clear drops them.
    void AppendLine(const QString& Text, const QTextCharFormat& Format);
    void FlushLines() const;

    // Selection in characters. SelStart collapses the selection without
    // scrolling (a position past the end means the end); SelLength keeps the
    // start and scrolls the caret into view.
    int SelStart() const;
    void SetSelStart(int Value);
    int SelLength() const;
    void SetSelLength(int Value);
    // Paragraph ends read as CR. Writing replaces the selection (CR, LF and
    // CR LF end paragraphs) and selects the new text.
    QString SelText() const;
    void SetSelText(const QString& Value);
    void SetSelection(int First, int Last, bool ScrollCaret);
    // x = column of the selection's end in its line, y = that line.
    QPoint CaretPos() const;

    // Start of a line (-1: the caret's line); -1 when there is no such line.
    int LineIndex(int Line) const;
    // Length of the line that holds CharIndex (-1: the caret's line).
    int LineLength(int CharIndex) const;
    int LineFromChar(int CharIndex) const;
    int TextLength() const;

    // Empties the text; paragraph formats (tab stops) and the default font
    // stay; Modified becomes false.
    void Clear();
    // Shows the last line, as a scroll to the bottom does.
    void ScrollToBottom();

    // At most MaxLength characters (0: 2,000,000). New text always goes in;
    // the oldest paragraphs make room for it, an eighth of the limit more
    // than it needs at a time, so old text goes in a few large cuts.
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int Value);
    bool HideScrollBars() const { return FHideScrollBars; }
    void SetHideScrollBars(bool Value);
    TScrollStyle ScrollBars() const { return FScrollBars; }
    void SetScrollBars(TScrollStyle Value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool Value);
    // Plain text holds one format: switching on drops every character
    // format, and attribute changes then apply to the whole text.
    bool PlainText() const { return FPlainText; }
    void SetPlainText(bool Value);
    bool Modified() const;
    void SetModified(bool Value);
    TRichStreamFormat StreamFormat() const { return FLines->StreamFormat; }
    void SetStreamFormat(TRichStreamFormat Value) { FLines->StreamFormat = Value; }
    TRichStreamModes StreamMode() const { return FLines->StreamMode; }
    void SetStreamMode(TRichStreamModes Value) { FLines->StreamMode = Value; }

    // Printing: the area of each page in printer pixels, relative to the
    // printable area; empty means the whole printable area.
    QRect PageRect() const { return FPageRect; }
    void SetPageRect(const QRect& Value) { FPageRect = Value; }
    // Prints the whole text with Caption as the job title. False, with
    // nothing printed, when a page cannot hold one character.
    bool Print(const QString& Caption, QPrinter& Printer);

    // Raised when the selection or the caret moves.
    TNotifyEvent OnSelectionChange;

    // Conversions between points and the document's layout units.
    qreal PointsToUnits(qreal Points) const;
    qreal UnitsToPoints(qreal Units) const;
    qreal UnitsPerInch() const;

private:
    friend class TKxTextAttributes;
    friend class TKxParaAttributes;
    friend class TRichEditStrings;

    // Replaces the selection by Text. While the lines are updated the caret
    // ends after the new text without scrolling; otherwise the new text is
    // selected and shown.
    void ReplaceSel(const QString& Text, bool LinesUpdating);
    void InsertAppended();
    // Collapses or sets the selection; an unchanged selection keeps the
    // insertion point's format.
    void SetCursorQuietly(const QTextCursor& Cursor);
    QTextCursor CursorAt(int First, int Last) const;
    int ClampPosition(int Position) const;
    void TrimToMaxLength(int KeepFrom);
    void UpdateScrollBars();
    void SelectionChanged();
    void SetDefaultColor(const QColor& Value);

    std::unique_ptr<TKxTextAttributes> FSelAttributes;
    std::unique_ptr<TKxTextAttributes> FDefAttributes;
    std::unique_ptr<TKxTextAttributes> FWordAttributes;
    std::unique_ptr<TKxParaAttributes> FParagraph;
    std::unique_ptr<TRichEditStrings> FLines;
    QColor FDefaultColor; // invalid: automatic
    int FMaxLength = 0;
    bool FHideScrollBars = true;
    TScrollStyle FScrollBars = ssBoth;
    bool FWordWrap = true;
    bool FPlainText = false;
    QRect FPageRect;
    int FLastAnchor = 0;
    int FLastPosition = 0;
    // Lines appended and not yet in the text; they are in it as far as
    // anyone asking the control is concerned, so taking them in is no change
    // of its state.
    struct TAppended
    {
        QString Text;
        QTextCharFormat Format;
    };
    mutable std::vector<TAppended> FAppended;
};

// The control as the forms use it.
class TKxRichEdit : public TKxCustomRichEdit
{
    Q_OBJECT

public:
    explicit TKxRichEdit(QWidget* Parent = nullptr);
};

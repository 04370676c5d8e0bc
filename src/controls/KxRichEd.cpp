/*
 * A QTextEdit gets an interface of numbered lines, character and paragraph attributes, and streams
 * in plain text or RTF. The helper objects it owns hold no text of their own: they read and edit
 * the document through the control's cursor. Lines given to AppendLine wait in FAppended and enter
 * the document in one edit, which is why accessors that look at the text call FlushLines first.
 * ReplaceSel, InsertBytes and InsertAppended call TrimToMaxLength after adding text, which cuts
 * whole paragraphs off the top once the limit is passed. Positions are document offsets in which a
 * paragraph break counts as one character.
 */
#include "controls/KxRichEd.h"

#include "controls/KxRichEdPrint.h"
#include "controls/KxRtf.h"
#include "platform/SaveFile.h"
#include "platform/ShowPace.h"
#include "rtl/SysUtils.h"
#include "rtl/TextCodec.h"

#include <QApplication>
#include <QScrollBar>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// The limit while MaxLength is 0. The document takes about 17 bytes a
// character and lays out all it holds again whenever its start is cut, so
// this keeps a long session's log (some 35,000 lines) in about 35 MB with
// pauses of a few dozen milliseconds when old lines go.
constexpr int DefaultTextLimit = 2000000;
// Past the limit the text is cut back by a further 1/TrimDivisor of it.
constexpr int TrimDivisor = 8;
// A property of our own in the block format: Qt's layout ignores it, it only carries the number
// that SetTableStyle stores.
constexpr int TableStyleProperty = QTextFormat::UserProperty + 1;
// In points, as SetLeftIndent takes it: the least room a list marker gets.
constexpr int IndentForNumbering = 10;

using TCharChange = std::function<void(QTextCharFormat&)>;
using TParaChange = std::function<void(QTextBlockFormat&)>;

// The paragraphs of a text whose lines end in CR LF, CR or LF.
QStringList SplitParagraphs(const QString& Text)
{
    // The result has one entry more than there are breaks: "a", CR LF, "b", CR gives "a", "b" and
    // an empty string, and an empty text gives one empty string.
    QStringList Result;
    QString Line;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text[I];
        if (C != u'\r' && C != u'\n' && C != QChar::ParagraphSeparator) {
            Line += C;
            continue;
        }
        Result << Line;
        Line.clear();
        // CR LF is one break; without the skip the LF would add an empty paragraph.
        if (C == u'\r' && I + 1 < Text.size() && Text[I + 1] == u'\n')
            ++I;
    }
    Result << Line;
    return Result;
}

// The format that text typed over the cursor's selection takes: that of the
// first selected character, or the insertion point's.
QTextCharFormat ReplacementFormat(const QTextCursor& Cursor)
{
    if (!Cursor.hasSelection())
        return Cursor.charFormat();
    QTextCursor First(Cursor.document());
    // A cursor's charFormat is that of the character before it, so the first selected character is
    // read from one position further on.
    First.setPosition(Cursor.selectionStart() + 1);
    return First.charFormat();
}

// Replaces the cursor's selection by Text, a paragraph for each line.
void InsertParagraphs(QTextCursor& Cursor, const QString& Text)
{
    // Read before the selection is removed, because the selected characters take their format with
    // them.
    const QTextCharFormat Format = ReplacementFormat(Cursor);
    Cursor.beginEditBlock();
    Cursor.removeSelectedText();
    Cursor.setCharFormat(Format);
    const QStringList Parts = SplitParagraphs(Text);
    for (qsizetype I = 0; I < Parts.size(); ++I) {
        // Breaks go between the parts only, so a single line stays within the paragraph it is
        // inserted into.
        if (I > 0)
            Cursor.insertBlock();
        if (!Parts[I].isEmpty())
            Cursor.insertText(Parts[I], Format);
    }
    Cursor.endEditBlock();
}

// Applies Change to every character format in the cursor's selection.
void ChangeCharFormats(QTextCursor Range, const TCharChange& Change)
{
    struct TPiece
    {
        int First, Last;
        QTextCharFormat Format;
    };
    // The pieces are collected first and changed afterwards, as setCharFormat splits and joins
    // fragments and would upset the iteration. A selection 3..10 over fragments 0..5 and 5..12
    // gives the pieces 3..5 and 5..10.
    std::vector<TPiece> Pieces;
    const int First = Range.selectionStart(), Last = Range.selectionEnd();
    QTextDocument* Doc = Range.document();
    for (QTextBlock B = Doc->findBlock(First); B.isValid() && B.position() < Last; B = B.next())
        for (auto It = B.begin(); !It.atEnd(); ++It) {
            const QTextFragment F = It.fragment();
            const int A = std::max(First, F.position()), Z = std::min(Last, F.position() + F.length());
            if (A < Z)
                Pieces.push_back({A, Z, F.charFormat()});
        }
    QTextCursor C(Doc);
    C.beginEditBlock();
    for (TPiece& P : Pieces) {
        // Change works on each piece's own format, so a new size, say, leaves bold and plain
        // pieces as bold and plain as they were.
        Change(P.Format);
        C.setPosition(P.First);
        C.setPosition(P.Last, QTextCursor::KeepAnchor);
        C.setCharFormat(P.Format);
    }
    C.endEditBlock();
}

QFont EffectiveFont(const QTextCharFormat& Format, const QFont& Default)
{
    // What the format sets itself wins; the rest comes from Default.
    return Format.font().resolve(Default);
}

TFontStyles StyleOf(const QFont& Font)
{
    return (Font.bold() ? fsBold : 0) | (Font.italic() ? fsItalic : 0) |
           (Font.underline() ? fsUnderline : 0) | (Font.strikeOut() ? fsStrikeOut : 0);
}

void SetStyle(QTextCharFormat& Format, TFontStyles Style)
{
    // All four properties are written, also the ones that are off, so that a format without fsBold
    // overrides a bold default font.
    Format.setFontWeight((Style & fsBold) ? QFont::Bold : QFont::Normal);
    Format.setFontItalic(Style & fsItalic);
    Format.setFontUnderline(Style & fsUnderline);
    Format.setFontStrikeOut(Style & fsStrikeOut);
}

void SetPitch(QTextCharFormat& Format, TFontPitch Pitch)
{
    // Removing the property, instead of storing false, is what lets Pitch() tell fpDefault from
    // fpVariable.
    if (Pitch == fpDefault)
        Format.clearProperty(QTextFormat::FontFixedPitch);
    else
        Format.setFontFixedPitch(Pitch == fpFixed);
}

void SetColor(QTextCharFormat& Format, const QColor& Color)
{
    // An invalid colour means automatic: without a foreground the text is drawn in the palette's
    // text colour, which SetDefaultColor sets.
    if (Color.isValid())
        Format.setForeground(Color);
    else
        Format.clearForeground();
}

// Searched in both directions by the two functions below; a value without an entry becomes a
// bullet either way.
const std::pair<TNumberingStyle, QTextListFormat::Style> NumberingStyles[] = {
    {nsBullet, QTextListFormat::ListDisc},         {nsArabic, QTextListFormat::ListDecimal},
    {nsLoLetter, QTextListFormat::ListLowerAlpha}, {nsUpLetter, QTextListFormat::ListUpperAlpha},
    {nsLoRoman, QTextListFormat::ListLowerRoman},  {nsUpRoman, QTextListFormat::ListUpperRoman},
};

QTextListFormat::Style ListStyleOf(TNumberingStyle Value)
{
    for (const auto& [Numbering, Style] : NumberingStyles)
        if (Numbering == Value)
            return Style;
    return QTextListFormat::ListDisc;
}

TNumberingStyle NumberingOf(QTextListFormat::Style Value)
{
    for (const auto& [Numbering, Style] : NumberingStyles)
        if (Style == Value)
            return Numbering;
    return nsBullet;
}

// Plain text bytes as text: UTF-16 (little-endian) in Unicode mode, else
// UTF-8, or Windows-1252 when the bytes are not valid UTF-8; an initial
// byte-order mark is dropped. Nothing ends the text early.
std::optional<QString> DecodePlainText(const std::string& Bytes, bool Unicode)
{
    if (!Unicode) {
        constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
        const std::string_view Body =
            std::string_view(Bytes).substr(std::string_view(Bytes).starts_with(Utf8Bom) ? Utf8Bom.size() : 0);
        const std::string Utf8 = StoredStringToUtf8(Body);
        return QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size()));
    }
    // UTF-16 takes two bytes a unit, so an odd count cannot be such text; the empty result makes
    // Load try the other format.
    if (Bytes.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder Decoder(QStringDecoder::Utf16LE);
    return QString(Decoder.decode(QByteArrayView(Bytes.data(), static_cast<qsizetype>(Bytes.size()))));
}

QByteArray EncodePlainText(const QString& Text, bool Unicode)
{
    // No byte-order mark is written in either mode.
    if (!Unicode)
        return Text.toUtf8();
    QStringEncoder Encoder(QStringEncoder::Utf16LE);
    return Encoder.encode(Text);
}

const TRichConversionFormat ConversionFormats[] = {{"txt", true}, {"rtf", false}};

} // namespace

QTextCharFormat CharFormat(int Size, TFontStyles Style, const std::optional<QColor>& Color)
{
    // Properties that are not set here stay unset, which matters when the format is merged:
    // without Color, a line appended by AppendLine takes over the colour in force before it.
    QTextCharFormat Format;
    Format.setFontPointSize(Size);
    SetStyle(Format, Style);
    if (Color)
        SetColor(Format, *Color);
    return Format;
}

const TRichConversionFormat* FindConversionFormat(const std::string& FileName)
{
    // The table holds lower-case extensions without the dot, so "Log.TXT" is looked up as "txt". A
    // name without an extension matches no entry.
    std::string Ext = LowerCase(ExtractFileExt(ExtractFileName(FileName)));
    if (!Ext.empty())
        Ext.erase(0, 1);
    for (const TRichConversionFormat& F : ConversionFormats)
        if (Ext == F.Extension)
            return &F;
    return nullptr;
}

// ------------------------------------------------------------ TKxTextAttributes

TKxTextAttributes::TKxTextAttributes(TKxCustomRichEdit* ARichEdit, TAttributeType AAttributeType)
    : FRichEdit(ARichEdit), FType(AAttributeType)
{
}

QTextCursor TKxTextAttributes::WordOrSelection() const
{
    // This is a copy, so selecting the word under the caret does not change the selection the user
    // sees.
    QTextCursor Cursor = FRichEdit->textCursor();
    if (FType == atWord && !Cursor.hasSelection())
        Cursor.select(QTextCursor::WordUnderCursor);
    return Cursor;
}

QTextCharFormat TKxTextAttributes::Read() const
{
    if (FType != atDefaultText)
        return ReplacementFormat(WordOrSelection());
    QTextCharFormat Format;
    // Only properties the default font sets explicitly are copied, so Pitch() can still answer
    // fpDefault.
    Format.setFont(FRichEdit->document()->defaultFont(), QTextCharFormat::FontPropertiesSpecifiedOnly);
    ::SetColor(Format, FRichEdit->FDefaultColor);
    return Format;
}

void TKxTextAttributes::Apply(const TCharChange& Change)
{
    // The default attributes live in the document's default font and the control's palette; the
    // formats of existing characters are not touched.
    if (FType == atDefaultText) {
        QTextCharFormat Format = Read();
        Change(Format);
        QTextDocument* Doc = FRichEdit->document();
        Doc->setDefaultFont(Format.font().resolve(Doc->defaultFont()));
        FRichEdit->SetDefaultColor(Format.foreground().style() == Qt::NoBrush ? QColor()
                                                                              : Format.foreground().color());
        return;
    }
    QTextCursor Range = WordOrSelection();
    // Plain text has one format for everything, so a change to the selection or a word goes to the
    // whole document.
    const bool Whole = FRichEdit->PlainText();
    if (Whole)
        Range.select(QTextCursor::Document);
    if (Range.hasSelection())
        ChangeCharFormats(Range, Change);
    // Text typed next takes the insertion format, which has to change too when nothing is selected
    // or when the whole text was changed.
    if (Whole || !Range.hasSelection()) {
        QTextCharFormat Insertion = FRichEdit->textCursor().charFormat();
        Change(Insertion);
        FRichEdit->setCurrentCharFormat(Insertion);
    }
}

QColor TKxTextAttributes::Color() const
{
    const QTextCharFormat Format = Read();
    return Format.foreground().style() == Qt::NoBrush ? QColor() : Format.foreground().color();
}

void TKxTextAttributes::SetColor(const QColor& Value)
{
    // The leading :: picks the helper that works on a format; the bare name would find this member
    // function.
    Apply([&](QTextCharFormat& F) { ::SetColor(F, Value); });
}

QString TKxTextAttributes::Name() const
{
    return EffectiveFont(Read(), FRichEdit->document()->defaultFont()).family();
}

void TKxTextAttributes::SetName(const QString& Value)
{
    Apply([&](QTextCharFormat& F) { F.setFontFamilies(QStringList{Value}); });
}

TFontStyles TKxTextAttributes::Style() const
{
    return StyleOf(EffectiveFont(Read(), FRichEdit->document()->defaultFont()));
}

void TKxTextAttributes::SetStyle(TFontStyles Value)
{
    Apply([&](QTextCharFormat& F) { ::SetStyle(F, Value); });
}

int TKxTextAttributes::Size() const
{
    // A font sized in pixels has a point size of -1 in Qt, and -1 is then the answer.
    return qRound(EffectiveFont(Read(), FRichEdit->document()->defaultFont()).pointSizeF());
}

void TKxTextAttributes::SetSize(int Value)
{
    Apply([&](QTextCharFormat& F) { F.setFontPointSize(Value); });
}

TFontPitch TKxTextAttributes::Pitch() const
{
    const QTextCharFormat Format = Read();
    if (!Format.hasProperty(QTextFormat::FontFixedPitch))
        return fpDefault;
    return Format.fontFixedPitch() ? fpFixed : fpVariable;
}

void TKxTextAttributes::SetPitch(TFontPitch Value)
{
    Apply([&](QTextCharFormat& F) { ::SetPitch(F, Value); });
}

void TKxTextAttributes::Assign(const QFont& Source)
{
    // fixedPitch() answers false also for a font that never had its pitch set, so the resolve mask
    // decides whether there is a pitch to take over.
    const bool PitchGiven = Source.resolveMask() & QFont::FixedPitchResolved;
    Apply([&](QTextCharFormat& F) {
        F.setFontFamilies(QStringList{Source.family()});
        F.setFontPointSize(Source.pointSizeF());
        ::SetStyle(F, StyleOf(Source));
        ::SetPitch(F, PitchGiven ? (Source.fixedPitch() ? fpFixed : fpVariable) : fpDefault);
        // A QFont has no colour, so the text goes back to the automatic one.
        F.clearForeground();
    });
}

void TKxTextAttributes::Assign(const TKxTextAttributes& Source)
{
    // Read once before anything changes, then put in place of the old formats as a whole:
    // properties that Source lacks disappear from the target as well.
    const QTextCharFormat Format = Source.Read();
    Apply([&](QTextCharFormat& F) { F = Format; });
}

void TKxTextAttributes::AssignTo(QFont& Dest) const
{
    const QTextCharFormat Format = Read();
    Dest = EffectiveFont(Format, FRichEdit->document()->defaultFont());
    if (Format.hasProperty(QTextFormat::FontFixedPitch))
        Dest.setFixedPitch(Format.fontFixedPitch());
}

// ------------------------------------------------------------ TKxParaAttributes

TKxParaAttributes::TKxParaAttributes(TKxCustomRichEdit* ARichEdit) : FRichEdit(ARichEdit) {}

QTextCursor TKxParaAttributes::Selection() const
{
    return FRichEdit->textCursor();
}

QTextBlockFormat TKxParaAttributes::Read() const
{
    // A selection over several paragraphs reports the values of its first one.
    return FRichEdit->document()->findBlock(Selection().selectionStart()).blockFormat();
}

void TKxParaAttributes::Apply(const TParaChange& Change)
{
    const QTextCursor Range = Selection();
    QTextDocument* Doc = FRichEdit->document();
    // The paragraph that holds the end of the selection is included, even when the selection stops
    // right at its start. Changing formats moves no text, so Last stays valid through the loop.
    const QTextBlock Last = Doc->findBlock(Range.selectionEnd());
    QTextCursor C(Doc);
    C.beginEditBlock();
    for (QTextBlock B = Doc->findBlock(Range.selectionStart()); B.isValid(); B = B.next()) {
        QTextBlockFormat Format = B.blockFormat();
        Change(Format);
        C.setPosition(B.position());
        C.setBlockFormat(Format);
        if (B == Last)
            break;
    }
    C.endEditBlock();
}

TParaAlignment TKxParaAttributes::Alignment() const
{
    const Qt::Alignment A = Read().alignment() & Qt::AlignHorizontal_Mask;
    if (A & Qt::AlignJustify)
        return paJustify;
    if (A & Qt::AlignHCenter)
        return paCenter;
    const bool Right = A & Qt::AlignRight;
    // The two sides are swapped in a right-to-left control: text at the right edge reads as
    // paRightJustify in a left-to-right control and as paLeftJustify in a right-to-left one.
    return Right != FRichEdit->isRightToLeft() ? paRightJustify : paLeftJustify;
}

void TKxParaAttributes::SetAlignment(TParaAlignment Value)
{
    // A right-to-left control swaps left and right.
    Qt::Alignment A = Value == paCenter    ? Qt::AlignHCenter
                      : Value == paJustify ? Qt::AlignJustify
                                           : Qt::AlignLeft;
    // The right edge is meant by paRightJustify in a left-to-right control and by paLeftJustify in
    // a right-to-left one; centred and justified values skip this through the test for AlignLeft.
    if ((Value == paRightJustify) != FRichEdit->isRightToLeft() && A == Qt::AlignLeft)
        A = Qt::AlignRight;
    // AlignAbsolute stops Qt from swapping left and right once more for right-to-left paragraphs.
    Apply([&](QTextBlockFormat& F) { F.setAlignment(A | Qt::AlignAbsolute); });
}

TNumberingStyle TKxParaAttributes::Numbering() const
{
    const QTextBlock Block = FRichEdit->document()->findBlock(Selection().selectionStart());
    const QTextList* List = Block.textList();
    return List ? NumberingOf(List->format().style()) : nsNone;
}

void TKxParaAttributes::SetNumbering(TNumberingStyle Value)
{
    if (Value == nsNone) {
        // Also takes back the indent that numbering had added, for all selected paragraphs.
        SetLeftIndent(0);
        QTextDocument* Doc = FRichEdit->document();
        const QTextCursor Range = Selection();
        for (QTextBlock B = Doc->findBlock(Range.selectionStart()); B.isValid(); B = B.next()) {
            if (QTextList* List = B.textList())
                List->remove(B);
            if (B.contains(Range.selectionEnd()))
                break;
        }
        return;
    }
    // Tests the first selected paragraph but sets the indent on all of them; an indent of 10
    // points or more is kept.
    if (LeftIndent() < IndentForNumbering)
        SetLeftIndent(IndentForNumbering);
    QTextCursor Range = Selection();
    QTextListFormat Format;
    Format.setStyle(ListStyleOf(Value));
    // When the first paragraph is already in a list, that list changes its style as a whole,
    // including items outside the selection. Otherwise a new list takes in the selected
    // paragraphs.
    if (QTextList* List = FRichEdit->document()->findBlock(Range.selectionStart()).textList())
        List->setFormat(Format);
    else
        Range.createList(Format);
}

// A paragraph starts its first line at FirstIndent and its later lines
// LeftIndent further; the document keeps the later lines' margin and the
// first line's offset from it.
int TKxParaAttributes::FirstIndent() const
{
    const QTextBlockFormat F = Read();
    return qRound(FRichEdit->UnitsToPoints(F.leftMargin() + F.textIndent()));
}

void TKxParaAttributes::SetFirstIndent(int Value)
{
    const qreal Start = FRichEdit->PointsToUnits(Value);
    // The text indent stays, so the later lines move along with the first: a new start of 15 with
    // a text indent of -20 gives a margin of 35.
    Apply([&](QTextBlockFormat& F) { F.setLeftMargin(Start - F.textIndent()); });
}

int TKxParaAttributes::LeftIndent() const
{
    return qRound(FRichEdit->UnitsToPoints(-Read().textIndent()));
}

void TKxParaAttributes::SetLeftIndent(int Value)
{
    const qreal Offset = FRichEdit->PointsToUnits(Value);
    Apply([&](QTextBlockFormat& F) {
        // Has to be read before the text indent changes, so that the first line stays where it is.
        // From a start of 10, a value of 36 gives text indent -36 and margin 46.
        const qreal Start = F.leftMargin() + F.textIndent();
        F.setTextIndent(-Offset);
        F.setLeftMargin(Start + Offset);
    });
}

int TKxParaAttributes::RightIndent() const
{
    return qRound(FRichEdit->UnitsToPoints(Read().rightMargin()));
}

void TKxParaAttributes::SetRightIndent(int Value)
{
    const qreal Margin = FRichEdit->PointsToUnits(Value);
    Apply([&](QTextBlockFormat& F) { F.setRightMargin(Margin); });
}

int TKxParaAttributes::Tab(int Index) const
{
    const QList<QTextOption::Tab> Tabs = Read().tabPositions();
    if (Index < 0 || Index >= Tabs.size())
        return 0;
    return qRound(FRichEdit->UnitsToPoints(Tabs[Index].position));
}

void TKxParaAttributes::SetTab(int Index, int Value)
{
    if (Index < 0 || Index >= MaxTabStops)
        return;
    const qreal Position = FRichEdit->PointsToUnits(Value);
    Apply([&](QTextBlockFormat& F) {
        QList<QTextOption::Tab> Tabs = F.tabPositions();
        // Missing stops before Index are filled in at position 0: setting tab 3 of a paragraph
        // with one stop adds stops 1 to 3 and then places the last.
        while (Tabs.size() <= Index)
            Tabs.append(QTextOption::Tab(0, QTextOption::LeftTab));
        Tabs[Index].position = Position;
        F.setTabPositions(Tabs);
    });
}

int TKxParaAttributes::TabCount() const
{
    return static_cast<int>(Read().tabPositions().size());
}

void TKxParaAttributes::SetTabCount(int Value)
{
    const int Count = std::clamp(Value, 0, MaxTabStops);
    Apply([&](QTextBlockFormat& F) {
        QList<QTextOption::Tab> Tabs = F.tabPositions();
        // The list is first filled up to Count with stops at 0, so the resize below only ever
        // shortens it.
        while (Tabs.size() < Count)
            Tabs.append(QTextOption::Tab(0, QTextOption::LeftTab));
        Tabs.resize(Count);
        F.setTabPositions(Tabs);
    });
}

int TKxParaAttributes::TableStyle() const
{
    // Gives 0 for a paragraph that never had the property set.
    return Read().intProperty(TableStyleProperty);
}

void TKxParaAttributes::SetTableStyle(int Value)
{
    Apply([&](QTextBlockFormat& F) { F.setProperty(TableStyleProperty, Value); });
}

void TKxParaAttributes::Assign(const TKxParaAttributes& Source)
{
    // The whole format is taken over, so alignment, indents, tab stops and the table style go
    // along.
    const QTextBlockFormat Format = Source.Read();
    Apply([&](QTextBlockFormat& F) { F = Format; });
}

// ------------------------------------------------------------- TRichEditStrings

TRichEditStrings::TRichEditStrings(TKxCustomRichEdit* ARichEdit) : FRichEdit(ARichEdit) {}

int TRichEditStrings::Count() const
{
    const QTextDocument* Doc = FRichEdit->document();
    // An empty last paragraph is not counted as a line: an empty document has 0 lines, and "a"
    // followed by a break has 1.
    return Doc->blockCount() - (Doc->lastBlock().length() <= 1 ? 1 : 0);
}

std::string TRichEditStrings::Get(int Index) const
{
    if (Index < 0 || Index >= Count())
        return std::string();
    return FRichEdit->document()->findBlockByNumber(Index).text().toStdString();
}

void TRichEditStrings::Put(int Index, const std::string& S)
{
    // The test for negative values is needed because LineIndex takes them as the caret's line.
    const int Start = Index < 0 ? -1 : FRichEdit->LineIndex(Index);
    if (Start < 0)
        return;
    // Selects the line without its break, so the following line stays separate. Breaks within S
    // split it into several lines.
    FRichEdit->SetCursorQuietly(FRichEdit->CursorAt(Start, Start + FRichEdit->LineLength(Start)));
    FRichEdit->ReplaceSel(QString::fromStdString(S), true);
}

TObject* TRichEditStrings::GetObject(int) const
{
    return nullptr;
}

void TRichEditStrings::PutObject(int, TObject*) {}

void TRichEditStrings::Insert(int Index, const std::string& S)
{
    if (Index < 0)
        return;
    // Never -1 for index 0, since a document has at least one paragraph; LineIndex(Index - 1)
    // below is therefore never asked for the caret's line.
    int Pos = FRichEdit->LineIndex(Index);
    QString Text = QString::fromStdString(S);
    if (Pos >= 0) {
        Text += u'\r';
    } else {
        // Past the last line: only right after a last line that has text.
        Pos = FRichEdit->LineIndex(Index - 1);
        if (Pos < 0)
            return;
        const int Length = FRichEdit->LineLength(Pos);
        if (Length == 0)
            return;
        Pos += Length;
        Text.prepend(u'\r');
    }
    FRichEdit->SetCursorQuietly(FRichEdit->CursorAt(Pos, Pos));
    FRichEdit->ReplaceSel(Text, true);
}

void TRichEditStrings::Delete(int Index)
{
    const int Start = Index < 0 ? -1 : FRichEdit->LineIndex(Index);
    if (Start < 0)
        return;
    const int Next = FRichEdit->LineIndex(Index + 1);
    // The last line has no break after it, so only its text goes; the empty paragraph that remains
    // is not counted by Count().
    const int End = Next >= 0 ? Next : Start + FRichEdit->LineLength(Start);
    FRichEdit->SetCursorQuietly(FRichEdit->CursorAt(Start, End));
    FRichEdit->ReplaceSel(QString(), true);
}

void TRichEditStrings::Clear()
{
    FRichEdit->Clear();
}

bool TRichEditStrings::IsPlain(TRichStreamFormat Format) const
{
    // sfDefault follows the control: plain in plain text mode, RTF otherwise.
    return Format == sfPlainText || (Format == sfDefault && FRichEdit->PlainText());
}

TRichStreamFormat TRichEditStrings::FormatForFile(const std::string& FileName) const
{
    // A known extension overrules StreamFormat.
    const TRichConversionFormat* Entry = FindConversionFormat(FileName);
    if (!Entry)
        return StreamFormat;
    return Entry->PlainText ? sfPlainText : sfRichText;
}

bool TRichEditStrings::InsertBytes(const std::string& Bytes, bool Plain, bool Unicode)
{
    QTextDocument* Doc = FRichEdit->document();
    QTextCursor Range = FRichEdit->textCursor();
    const bool Whole = !(StreamMode & smSelection);
    if (Whole)
        Range.select(QTextCursor::Document);
    if (Plain) {
        const std::optional<QString> Text = DecodePlainText(Bytes, Unicode);
        // Decoding comes before the first edit, so on failure the document is unchanged and Load
        // can try again.
        if (!Text)
            return false;
        InsertParagraphs(Range, *Text);
    } else {
        // Parsed into a separate document, for the same reason: RTF that does not parse leaves the
        // control's text alone.
        QTextDocument Parsed;
        Parsed.setDefaultFont(Doc->defaultFont());
        const QByteArray Data(Bytes.data(), static_cast<qsizetype>(Bytes.size()));
        if (!RtfToDocument(Data, Parsed, FRichEdit->UnitsPerInch()))
            return false;
        Range.insertFragment(QTextDocumentFragment(&Parsed));
        if (Whole) {
            // A fragment's first paragraph joins the paragraph it lands in.
            QTextCursor First(Doc);
            // The paragraph the fragment landed in kept its own format, so the first paragraph's
            // formats are set once more by hand. The new cursor stands at position 0, where the
            // replaced text begins.
            First.setBlockFormat(Parsed.firstBlock().blockFormat());
            First.setBlockCharFormat(Parsed.firstBlock().charFormat());
        }
    }
    // After the insertion the cursor stands at the end of the new text, so the trim may cut the
    // beginning of what was just loaded but not its last paragraph.
    FRichEdit->TrimToMaxLength(Range.position());
    return true;
}

void TRichEditStrings::Load(TStream& Stream, TRichStreamFormat Format)
{
    const bool Plain = IsPlain(Format);
    // Remembered for the second attempt, as a failed read may have moved the position.
    const int64_t Start = Stream.Position();
    std::optional<std::string> Bytes;
    try {
        // A failed read leaves Bytes empty and is not reported yet; the second attempt below
        // decides.
        Bytes = ReadToEnd(Stream);
    } catch (const std::exception&) {
    }
    if (Bytes && InsertBytes(*Bytes, Plain, StreamMode & smUnicode)) {
        FRichEdit->setTextCursor(FRichEdit->CursorAt(0, 0));
        return;
    }
    // Once more in the other format, without the format's own flags.
    try {
        if (!Bytes && Stream.Seek(Start, soBeginning) >= 0)
            Bytes = ReadToEnd(Stream);
    } catch (const std::exception&) {
    }
    // RTF that does not parse is thus inserted as plain text, which cannot fail in this mode.
    // UTF-16 with an odd byte count is tried as RTF, and if that fails too the load gives up.
    if (!Bytes || !InsertBytes(*Bytes, !Plain, false))
        throw EOutOfResources("Failed to Load Stream");
    FRichEdit->setTextCursor(FRichEdit->CursorAt(0, 0));
}

void TRichEditStrings::Save(TStream& Stream, TRichStreamFormat Format) const
{
    const QTextCursor Selection = FRichEdit->textCursor();
    const bool Part = StreamMode & smSelection;
    const int First = Part ? Selection.selectionStart() : 0;
    const int Last = Part ? Selection.selectionEnd() : FRichEdit->TextLength();
    QByteArray Data;
    if (IsPlain(Format)) {
        QString Text = FRichEdit->CursorAt(First, Last).selectedText();
        // selectedText puts one separator character between paragraphs; in the stream each becomes
        // CR LF.
        Text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
        Data = EncodePlainText(Text, StreamMode & smUnicode);
    } else {
        Data = DocumentToRtf(*FRichEdit->document(), First, Last, FRichEdit->UnitsPerInch());
    }
    try {
        Stream.WriteBuffer(Data.constData(), Data.size());
    } catch (const std::exception&) {
        throw EOutOfResources("Failed to Save Stream");
    }
}

void TRichEditStrings::LoadFromStream(TStream& Stream)
{
    Load(Stream, StreamFormat);
}

void TRichEditStrings::SaveToStream(TStream& Stream) const
{
    Save(Stream, StreamFormat);
}

void TRichEditStrings::LoadFromFile(const std::string& FileName)
{
    TFileStream Stream(FileName, fmOpenRead | fmShareDenyWrite);
    Load(Stream, FormatForFile(FileName));
}

void TRichEditStrings::SaveToFile(const std::string& FileName) const
{
    TSaveFileStream Stream(FileName);
    Save(Stream, FormatForFile(FileName));
    // Reached only when Save did not throw, so a save that fails halfway is not committed.
    if (!Stream.Commit())
        throw EOutOfResources("Failed to Save Stream");
}

// ----------------------------------------------------------- TKxCustomRichEdit

TKxCustomRichEdit::TKxCustomRichEdit(QWidget* Parent)
    : QTextEdit(Parent), FSelAttributes(std::make_unique<TKxTextAttributes>(this, atSelected)),
      FDefAttributes(std::make_unique<TKxTextAttributes>(this, atDefaultText)),
      FWordAttributes(std::make_unique<TKxTextAttributes>(this, atWord)),
      FParagraph(std::make_unique<TKxParaAttributes>(this)), FLines(std::make_unique<TRichEditStrings>(this))
{
    // With undo on, the document would keep removed text for undoing, and trimming old lines would
    // free little memory.
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    resize(185, 89);
    UpdateScrollBars();
    // Either signal may come for a change of caret or selection, and often both do;
    // SelectionChanged drops the repeats.
    connect(this, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChanged(); });
    connect(this, &QTextEdit::selectionChanged, this, [this] { SelectionChanged(); });
}

TKxCustomRichEdit::~TKxCustomRichEdit() = default;

TKxTextAttributes* TKxCustomRichEdit::SelAttributes() const
{
    // Waiting lines go in first, so that the attributes describe the text as the caller believes
    // it to be.
    FlushLines();
    return FSelAttributes.get();
}

TKxTextAttributes* TKxCustomRichEdit::DefAttributes() const
{
    FlushLines();
    return FDefAttributes.get();
}

TKxTextAttributes* TKxCustomRichEdit::WordAttributes() const
{
    FlushLines();
    return FWordAttributes.get();
}

TKxParaAttributes* TKxCustomRichEdit::Paragraph() const
{
    FlushLines();
    return FParagraph.get();
}

TRichEditStrings* TKxCustomRichEdit::Lines() const
{
    FlushLines();
    return FLines.get();
}

void TKxCustomRichEdit::SetLines(const TStrings& Value)
{
    FlushLines();
    FLines->Assign(Value);
}

void TKxCustomRichEdit::AppendLine(const QString& Text, const QTextCharFormat& Format)
{
    // Only the first waiting line asks for a flush; lines added before it runs join the same
    // insertion. The test has to come before the push below.
    if (FAppended.empty())
        ShowAtNextMoment(this, [this] { FlushLines(); });
    FAppended.push_back({Text, Format});
}

// The waiting lines are part of the text to whoever asks, so taking them in
// changes nothing anyone could tell: hence a const operation.
void TKxCustomRichEdit::FlushLines() const
{
    if (!FAppended.empty())
        const_cast<TKxCustomRichEdit*>(this)->InsertAppended();
}

// All in one edit, so the document lays out the new text once.
void TKxCustomRichEdit::InsertAppended()
{
    // The queue is emptied before the document is touched: TextLength and ScrollToBottom, called
    // further down, flush too and would otherwise come back here without end.
    const std::vector<TAppended> Appended = std::exchange(FAppended, {});
    QTextCursor Cursor(document());
    Cursor.movePosition(QTextCursor::End);
    QTextCharFormat Format = Cursor.charFormat();
    int LastLine = Cursor.position();
    Cursor.beginEditBlock();
    // An appended line starts in a paragraph of its own; when the last paragraph is empty, it is
    // used.
    if (Cursor.block().length() > 1)
        Cursor.insertBlock();
    for (const TAppended& Line : Appended) {
        // The formats add up: a property that one line leaves unset carries on from the line
        // before it, or from the end of the old text.
        Format.merge(Line.Format);
        // Ends up as the start of the last appended line, which the trim below must keep.
        LastLine = Cursor.position();
        Cursor.insertText(Line.Text, Format);
        // Leaves an empty paragraph at the end, ready for the next line; Count() does not include
        // it.
        Cursor.insertBlock();
    }
    Cursor.endEditBlock();
    SetCursorQuietly(Cursor);
    TrimToMaxLength(LastLine);
    ScrollToBottom();
}

int TKxCustomRichEdit::ClampPosition(int Position) const
{
    // Qt refuses positions outside the document and leaves the cursor where it was, so they are
    // brought into range first.
    return std::clamp(Position, 0, TextLength());
}

QTextCursor TKxCustomRichEdit::CursorAt(int First, int Last) const
{
    QTextCursor Cursor(document());
    Cursor.setPosition(ClampPosition(First));
    Cursor.setPosition(ClampPosition(Last), QTextCursor::KeepAnchor);
    return Cursor;
}

void TKxCustomRichEdit::SetCursorQuietly(const QTextCursor& Cursor)
{
    const QTextCursor Current = textCursor();
    if (Current.anchor() == Cursor.anchor() && Current.position() == Cursor.position())
        return;
    // setTextCursor scrolls the caret into view, so both bars are put back afterwards.
    const int H = horizontalScrollBar()->value();
    const int V = verticalScrollBar()->value();
    setTextCursor(Cursor);
    horizontalScrollBar()->setValue(H);
    verticalScrollBar()->setValue(V);
}

int TKxCustomRichEdit::SelStart() const
{
    FlushLines();
    return textCursor().selectionStart();
}

void TKxCustomRichEdit::SetSelStart(int Value)
{
    // Drops the selection, so a caller sets the start first and the length after it.
    SetCursorQuietly(CursorAt(Value, Value));
}

int TKxCustomRichEdit::SelLength() const
{
    FlushLines();
    const QTextCursor Cursor = textCursor();
    return Cursor.selectionEnd() - Cursor.selectionStart();
}

void TKxCustomRichEdit::SetSelLength(int Value)
{
    const int First = SelStart();
    setTextCursor(CursorAt(First, First + Value));
}

QString TKxCustomRichEdit::SelText() const
{
    FlushLines();
    QString Text = textCursor().selectedText();
    // One character for one, so the text is as long as SelLength says.
    Text.replace(QChar::ParagraphSeparator, u'\r');
    return Text;
}

void TKxCustomRichEdit::SetSelText(const QString& Value)
{
    FlushLines();
    ReplaceSel(Value, false);
}

void TKxCustomRichEdit::SetSelection(int First, int Last, bool ScrollCaret)
{
    if (ScrollCaret)
        setTextCursor(CursorAt(First, Last));
    else
        SetCursorQuietly(CursorAt(First, Last));
}

QPoint TKxCustomRichEdit::CaretPos() const
{
    FlushLines();
    // The column and line, both from 0, belong to the end of the selection, also when the caret
    // stands at its start.
    const int Last = textCursor().selectionEnd();
    const QTextBlock Line = document()->findBlock(Last);
    return QPoint(Last - Line.position(), Line.blockNumber());
}

int TKxCustomRichEdit::LineIndex(int Line) const
{
    FlushLines();
    // A negative Line stands for the line with the caret; a number past the last paragraph gives
    // -1.
    const QTextBlock Block =
        Line < 0 ? document()->findBlock(textCursor().position()) : document()->findBlockByNumber(Line);
    return Block.isValid() ? Block.position() : -1;
}

int TKxCustomRichEdit::LineLength(int CharIndex) const
{
    FlushLines();
    // CharIndex is a position in the text and not a line number; a negative one means the caret's.
    const int Position = CharIndex < 0 ? textCursor().position() : ClampPosition(CharIndex);
    return document()->findBlock(Position).length() - 1;
}

int TKxCustomRichEdit::LineFromChar(int CharIndex) const
{
    FlushLines();
    const int Position = CharIndex < 0 ? textCursor().position() : ClampPosition(CharIndex);
    return document()->findBlock(Position).blockNumber();
}

int TKxCustomRichEdit::TextLength() const
{
    FlushLines();
    // Qt counts the separator that ends the last paragraph too, so an empty document has a count
    // of 1 and a length of 0.
    return document()->characterCount() - 1;
}

void TKxCustomRichEdit::ReplaceSel(const QString& Text, bool LinesUpdating)
{
    QTextCursor Cursor = textCursor();
    const int First = Cursor.selectionStart();
    InsertParagraphs(Cursor, Text);
    // Edits through Lines leave the caret after the new text and do not scroll; otherwise the new
    // text ends up selected and in view.
    if (LinesUpdating)
        SetCursorQuietly(Cursor);
    else
        setTextCursor(CursorAt(First, Cursor.position()));
    TrimToMaxLength(First);
}

void TKxCustomRichEdit::TrimToMaxLength(int KeepFrom)
{
    const int Limit = FMaxLength > 0 ? FMaxLength : DefaultTextLimit;
    const int Excess = TextLength() - Limit;
    if (Excess <= 0)
        return;
    // Whole paragraphs from the top, never the one that holds KeepFrom. Qt
    // lays out everything that stays when the start of the text goes, so the
    // text is cut back well below the limit at once, which makes the cost
    // per line the same whatever the limit.
    const int Wanted = Excess + Limit / TrimDivisor;
    int Cut = 0;
    for (QTextBlock B = document()->firstBlock(); Cut < Wanted && B.next().isValid(); B = B.next()) {
        // B holds KeepFrom here, so the cut ends before it, even if the text then stays above the
        // limit.
        if (B.next().position() > KeepFrom)
            break;
        Cut = B.next().position();
    }
    if (Cut == 0)
        return;
    // Removing the text joins the first kept paragraph to the old first one, whose format would
    // win; the kept paragraph's own format is therefore saved and set again.
    const QTextBlockFormat Para = document()->findBlock(Cut).blockFormat();
    QTextCursor Cursor(document());
    Cursor.beginEditBlock();
    Cursor.setPosition(Cut, QTextCursor::KeepAnchor);
    Cursor.removeSelectedText();
    Cursor.setBlockFormat(Para);
    Cursor.endEditBlock();
}

void TKxCustomRichEdit::Clear()
{
    // Waiting lines are dropped without being inserted, as they would be deleted at once.
    FAppended.clear();
    // The empty document keeps the formats of the old last paragraph, so text added next looks
    // like what came before.
    const QTextBlock Last = document()->lastBlock();
    const QTextBlockFormat Para = Last.blockFormat();
    const QTextCharFormat Chars = Last.charFormat();
    QTextCursor Cursor(document());
    Cursor.beginEditBlock();
    Cursor.select(QTextCursor::Document);
    Cursor.removeSelectedText();
    Cursor.setBlockFormat(Para);
    Cursor.setBlockCharFormat(Chars);
    Cursor.endEditBlock();
    SetModified(false);
}

void TKxCustomRichEdit::ScrollToBottom()
{
    FlushLines();
    document()->size(); // lays the whole text out, so the scroll range is final
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void TKxCustomRichEdit::SetMaxLength(int Value)
{
    FMaxLength = std::max(Value, 0);
    // Keeps the paragraph at the end of the text, whatever the new limit.
    TrimToMaxLength(TextLength());
}

void TKxCustomRichEdit::UpdateScrollBars()
{
    const Qt::ScrollBarPolicy Shown = FHideScrollBars ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    const bool Vertical = FScrollBars == ssVertical || FScrollBars == ssBoth;
    // With word wrap the lines end at the control's width, so there is nothing to scroll sideways.
    const bool Horizontal = (FScrollBars == ssHorizontal || FScrollBars == ssBoth) && !FWordWrap;
    setVerticalScrollBarPolicy(Vertical ? Shown : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Horizontal ? Shown : Qt::ScrollBarAlwaysOff);
    setLineWrapMode(FWordWrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
}

void TKxCustomRichEdit::SetHideScrollBars(bool Value)
{
    FHideScrollBars = Value;
    UpdateScrollBars();
}

void TKxCustomRichEdit::SetScrollBars(TScrollStyle Value)
{
    FScrollBars = Value;
    UpdateScrollBars();
}

void TKxCustomRichEdit::SetWordWrap(bool Value)
{
    FWordWrap = Value;
    UpdateScrollBars();
}

void TKxCustomRichEdit::SetPlainText(bool Value)
{
    FlushLines();
    if (Value == FPlainText)
        return;
    FPlainText = Value;
    // Leaving plain text mode changes nothing in the text; formats can differ from then on.
    if (!Value)
        return;
    // Plain text has one format: the default font and the first paragraph's.
    const QTextBlockFormat Para = document()->firstBlock().blockFormat();
    QTextCursor All(document());
    All.beginEditBlock();
    All.select(QTextCursor::Document);
    All.setCharFormat(QTextCharFormat());
    All.setBlockCharFormat(QTextCharFormat());
    All.setBlockFormat(Para);
    All.endEditBlock();
    // The insertion point has a format of its own, which would otherwise give newly typed text the
    // old look.
    setCurrentCharFormat(QTextCharFormat());
}

bool TKxCustomRichEdit::Modified() const
{
    FlushLines();
    return document()->isModified();
}

void TKxCustomRichEdit::SetModified(bool Value)
{
    document()->setModified(Value);
}

void TKxCustomRichEdit::SetDefaultColor(const QColor& Value)
{
    // Keeps an invalid colour as it is, so DefAttributes still reports the automatic one, while
    // the palette below needs a real colour and takes the application's.
    FDefaultColor = Value;
    QPalette Palette = palette();
    Palette.setColor(QPalette::Text,
                     Value.isValid() ? Value : QApplication::palette(this).color(QPalette::Text));
    setPalette(Palette);
}

bool TKxCustomRichEdit::Print(const QString& Caption, QPrinter& Printer)
{
    FlushLines();
    return PrintRichText(*document(), FPageRect, Caption, Printer);
}

qreal TKxCustomRichEdit::UnitsPerInch() const
{
    return logicalDpiX();
}

qreal TKxCustomRichEdit::PointsToUnits(qreal Points) const
{
    // At 96 units an inch, 36 points are 48 units.
    return Points * UnitsPerInch() / 72.0;
}

qreal TKxCustomRichEdit::UnitsToPoints(qreal Units) const
{
    return Units * 72.0 / UnitsPerInch();
}

void TKxCustomRichEdit::SelectionChanged()
{
    const QTextCursor Cursor = textCursor();
    if (Cursor.anchor() == FLastAnchor && Cursor.position() == FLastPosition)
        return;
    // Stored before the callback runs, so that a handler which moves the caret gets one further
    // call for that move and not a repeat of this one.
    FLastAnchor = Cursor.anchor();
    FLastPosition = Cursor.position();
    if (OnSelectionChange)
        OnSelectionChange(this);
}

// ------------------------------------------------------------------ TKxRichEdit

TKxRichEdit::TKxRichEdit(QWidget* Parent) : TKxCustomRichEdit(Parent) {}

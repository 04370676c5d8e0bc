/*
 * Converts between a range of a QTextDocument and RTF bytes, through one class for each direction
 * behind the two functions at the end. The writer walks the blocks and their fragments and builds
 * the body first, since the font and colour tables fill up as formats are met; the header that
 * holds them is put in front last. The reader goes through the bytes once, keeping a stack of
 * group states: bytes are gathered, decoded to text, routed by the current destination, and
 * inserted into the document in runs of equal character properties. Pending bytes and text must be
 * flushed before the state they depend on changes.
 */
#include "controls/KxRtf.h"

#include "rtl/TextCodec.h"

#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <optional>

namespace {

constexpr int TwipsPerInch = 1440;
constexpr int DefaultHalfPoints = 24; // RTF's size when a text gives none
constexpr int WesternCodePage = 1252;

// What RTF says about characters and paragraphs, as far as the control holds it.
struct TCharProps
{
    // A negative number cannot be mistaken for a table entry, so CharFormat knows to look up the
    // \deff font instead.
    int Font = -1; // -1: the default font
    int HalfPoints = DefaultHalfPoints;
    int Color = 0; // 0: automatic
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    bool operator==(const TCharProps&) const = default;
};

struct TParaProps
{
    Qt::Alignment Alignment = Qt::AlignLeft;
    int LeftIndent = 0, FirstIndent = 0, RightIndent = 0; // twips
    QList<int> Tabs;                                      // twips
};

// ------------------------------------------------------------------- writer

class TRtfWriter
{
public:
    TRtfWriter(const QTextDocument& Document, qreal UnitsPerInch)
        : FDoc(Document), FUnitsPerInch(UnitsPerInch)
    {
        // Takes index 0 for the default font before any text is written, because the header names
        // it with \deff0.
        FontIndex(Document.defaultFont().family());
    }

    QByteArray Write(int First, int Last);

private:
    // With 96 units to the inch, an indent of 48 units gives 48 * 1440 / 96 = 720 twips; the
    // reader's Units turns 720 back into 48.
    int Twips(qreal Units) const { return qRound(Units * TwipsPerInch / FUnitsPerInch); }
    void WriteParagraph(const QTextBlockFormat& Format);
    void WriteChars(const QTextCharFormat& Format);
    void WriteText(QStringView Text);
    QByteArray Header() const;
    static QByteArray Escaped(QStringView Text);
    // Table entries, each added when it is first used.
    qsizetype FontIndex(const QString& Family);
    qsizetype ColorIndex(const QColor& Color);

    const QTextDocument& FDoc;
    qreal FUnitsPerInch;
    QStringList FFonts;
    QHash<QString, qsizetype> FFontIndexes;
    QList<QColor> FColors;
    QHash<QRgb, qsizetype> FColorIndexes;
    QByteArray FBody;
    // The format last written to FBody; empty until the first run, so that run states its format
    // in full.
    std::optional<QTextCharFormat> FChars;
};

QByteArray TRtfWriter::Write(int First, int Last)
{
    // First and Last are document positions, and a character at Last is not written. The test is
    // <= so that a range ending just after a paragraph break still writes the empty start of the
    // next paragraph.
    for (QTextBlock B = FDoc.findBlock(First); B.isValid() && B.position() <= Last; B = B.next()) {
        WriteParagraph(B.blockFormat());
        for (auto It = B.begin(); !It.atEnd(); ++It) {
            const QTextFragment F = It.fragment();
            // Clips the fragment to the range. For a fragment at 10 with 5 characters and a range
            // of 12 to 14, A is 12 and Z is 14, so mid(2, 2) is written.
            const int A = std::max(First, F.position()), Z = std::min(Last, F.position() + F.length());
            if (A >= Z)
                continue;
            WriteChars(F.charFormat());
            WriteText(QStringView(F.text()).mid(A - F.position(), Z - A));
        }
        // The last position of a block is its separator, and \par is written only when the range
        // goes past it. A block at 0 with the text "ab" has length 3: Last = 2 stops here without
        // \par, Last = 3 writes it.
        if (B.position() + B.length() - 1 >= Last)
            break;
        FBody += "\\par\r\n";
    }
    // Header must run after the loop, when both tables hold every font and colour the body refers
    // to. The closing brace ends the group that Header opens.
    return Header() + FBody + "}\r\n";
}

void TRtfWriter::WriteParagraph(const QTextBlockFormat& Format)
{
    const Qt::Alignment A = Format.alignment() & Qt::AlignHorizontal_Mask;
    FBody += "\\pard";
    FBody += (A & Qt::AlignJustify)   ? "\\qj"
             : (A & Qt::AlignHCenter) ? "\\qc"
             : (A & Qt::AlignRight)   ? "\\qr"
                                      : "\\ql";
    const std::pair<const char*, qreal> Indents[] = {
        {"\\li", Format.leftMargin()}, {"\\fi", Format.textIndent()}, {"\\ri", Format.rightMargin()}};
    // \pard has just set all indents to zero, so those that round to zero twips need no word.
    for (const auto& [Word, Units] : Indents)
        if (Twips(Units) != 0)
            FBody += Word + QByteArray::number(Twips(Units));
    for (const QTextOption::Tab& Tab : Format.tabPositions())
        FBody += "\\tx" + QByteArray::number(Twips(Tab.position));
    // The space ends the last control word; without it, text beginning with a letter or digit
    // would be read as part of that word.
    FBody += ' ';
}

void TRtfWriter::WriteChars(const QTextCharFormat& Format)
{
    // \pard leaves character properties alone, so an unchanged format carries over from one
    // paragraph to the next and is not repeated.
    if (FChars && *FChars == Format)
        return;
    FChars = Format;
    const QFont Font = Format.font().resolve(FDoc.defaultFont());
    // \plain clears what the previous run set, so only attributes that are on have to follow.
    // Sizes are in half points: 10.5 pt becomes \fs21.
    FBody += "\\plain\\f" + QByteArray::number(FontIndex(Font.family())) + "\\fs" +
             QByteArray::number(qRound(Font.pointSizeF() * 2));
    // Entry 0 of the colour table is the empty automatic one, so the first stored colour is \cf1.
    // A format without a foreground brush gets no \cf and stays automatic after \plain.
    if (Format.foreground().style() != Qt::NoBrush)
        FBody += "\\cf" + QByteArray::number(ColorIndex(Format.foreground().color()) + 1);
    if (Font.bold())
        FBody += "\\b";
    if (Font.italic())
        FBody += "\\i";
    if (Font.underline())
        FBody += "\\ul";
    if (Font.strikeOut())
        FBody += "\\strike";
    FBody += ' ';
}

qsizetype TRtfWriter::FontIndex(const QString& Family)
{
    auto It = FFontIndexes.constFind(Family);
    if (It == FFontIndexes.cend()) {
        // The size before the append is the position the family is about to get, so the two lines
        // must keep this order for the hash and the list to agree.
        It = FFontIndexes.insert(Family, FFonts.size());
        FFonts << Family;
    }
    return *It;
}

qsizetype TRtfWriter::ColorIndex(const QColor& Color)
{
    // Colours given in another model, such as HSV, are converted first, so that equal RGB values
    // share one entry. The key leaves transparency out, as the table has no place for it.
    const QColor Rgb = Color.toRgb();
    auto It = FColorIndexes.constFind(Rgb.rgb());
    if (It == FColorIndexes.cend()) {
        It = FColorIndexes.insert(Rgb.rgb(), FColors.size());
        FColors << Rgb;
    }
    return *It;
}

void TRtfWriter::WriteText(QStringView Text)
{
    FBody += Escaped(Text);
}

// Text as RTF: ASCII as it is, other characters as \uN with "?" for readers
// that cannot show them (\uc1); the RTF specials escaped.
QByteArray TRtfWriter::Escaped(QStringView Text)
{
    QByteArray Out;
    for (const QChar C : Text) {
        const char16_t U = C.unicode();
        if (U == u'\\' || U == u'{' || U == u'}')
            Out += '\\' + QByteArray(1, static_cast<char>(U));
        else if (U == u'\t')
            Out += "\\tab ";
        else if (U == QChar::LineSeparator)
            Out += "\\line ";
        else if (U < 0x20)
            Out += "\\'" + QByteArray::number(U, 16).rightJustified(2, '0');
        else if (U < 0x80)
            Out += static_cast<char>(U);
        else
            Out += "\\u" + QByteArray::number(static_cast<int16_t>(U)) + '?';
    }
    return Out;
}

QByteArray TRtfWriter::Header() const
{
    QByteArray Out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl";
    for (qsizetype I = 0; I < FFonts.size(); ++I)
        Out += "{\\f" + QByteArray::number(I) + "\\fnil " + Escaped(FFonts[I]) + ";}";
    // The lone semicolon is entry 0, the automatic colour, and is why WriteChars adds 1 to the
    // index.
    Out += "}{\\colortbl ;";
    for (const QColor& C : FColors)
        Out += "\\red" + QByteArray::number(C.red()) + "\\green" + QByteArray::number(C.green()) + "\\blue" +
               QByteArray::number(C.blue()) + ';';
    Out += "}\r\n";
    return Out;
}

// ------------------------------------------------------------------- reader

// Tab stops stay with the paragraph properties until "\pard", so a writer that
// states its stops again in every paragraph would add them up paragraph by
// paragraph: a stop is kept once, in order, and only the first 32 count.
void AddTabStop(QList<int>& Tabs, int Twips)
{
    if (Twips < 0)
        return;
    // The list is sorted at all times, which the binary search relies on. With 720 and 1440 held,
    // another 720 changes nothing and 1000 goes between them.
    const auto At = std::lower_bound(Tabs.begin(), Tabs.end(), Twips);
    if (At != Tabs.end() && *At == Twips)
        return;
    Tabs.insert(At, Twips);
    // The stop furthest to the right is dropped, which is not necessarily the new one: a smaller
    // new stop pushes out the largest.
    if (Tabs.size() > MaxTabStops)
        Tabs.removeLast();
}

enum TDestination { dText, dFontTable, dColorTable, dSkip };

// Everything a brace pair limits in scope. It is copied on "{" and put back on "}", so a nested
// group starts with the destination and properties around it, and its own changes end with it.
struct TGroupState
{
    TDestination Destination = dText;
    TCharProps Chars;
    TParaProps Para;
    int UnicodeSkip = 1; // \ucN: fallback characters after each \uN
};

// Destinations whose text is not the document's.
const char* const SkippedDestinations[] = {
    "stylesheet", "info",      "pict",    "object",  "header",   "headerl", "headerr",   "headerf",
    "footer",     "footerl",   "footerr", "footerf", "footnote", "fldinst", "listtable", "listoverridetable",
    "rsidtbl",    "themedata", "xmlnstbl"};

// Control words that stand for one character.
const std::pair<const char*, char16_t> SymbolWords[] = {
    {"tab", u'\t'},         {"emdash", u'\u2014'},  {"endash", u'\u2013'},    {"bullet", u'\u2022'},
    {"lquote", u'\u2018'},  {"rquote", u'\u2019'},  {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'},
    {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
};

// Reads one RTF text in a single pass. Characters wait in two stages, FBytes before decoding and
// FPending before insertion, and only FState is saved and restored with groups; tables, decoder
// and skip count belong to the whole text.
class TRtfReader
{
public:
    TRtfReader(const QByteArray& Data, QTextDocument& Target, qreal UnitsPerInch)
        : FData(Data), FCursor(&Target), FUnitsPerInch(UnitsPerInch)
    {
    }

    void Run();

private:
    void OpenGroup();
    bool CloseGroup(); // false at the end of the outermost group
    void ReadControl();
    void ControlWord(const QByteArray& Word, int Param, bool HasParam);
    bool TextWord(const QByteArray& Word, int Param, bool HasParam);
    bool ParagraphWord(const QByteArray& Word, int Param);
    void ColorWord(const QByteArray& Word, int Param);
    void Byte(char C);
    void Text(QStringView Text);
    void FlushBytes();
    void FlushText();
    void EndParagraph();
    void SetCodePage(int CodePage);
    QTextCharFormat CharFormat(const TCharProps& P) const;
    QTextBlockFormat BlockFormat(const TParaProps& P) const;
    qreal Units(int Twips) const { return Twips * FUnitsPerInch / TwipsPerInch; }

    const QByteArray& FData;
    qsizetype FPos = 0;
    QTextCursor FCursor;
    qreal FUnitsPerInch;
    QList<TGroupState> FStack;
    TGroupState FState;
    QHash<int, QString> FFonts;
    int FDefaultFont = 0;
    int FFontNumber = 0;
    QString FFontName;
    QList<QColor> FColors; // entry 0, the automatic colour, is the table's empty first entry
    QColor FColor;         // the colour-table entry being read
    QByteArray FBytes;     // code-page bytes not yet decoded
    std::optional<QStringDecoder> FDecoder;
    int FSkip = 0; // fallback characters still to skip
    QString FPending;
    // The properties FPending was gathered under, which may differ from FState.Chars by the time
    // the run is inserted.
    TCharProps FPendingProps;
};

void TRtfReader::Run()
{
    while (FPos < FData.size()) {
        const char C = FData[FPos++];
        if (C == '{') {
            OpenGroup();
        } else if (C == '}') {
            // Reading stops with the outermost group, so whatever follows its closing brace is
            // ignored.
            if (!CloseGroup())
                break;
        } else if (C == '\\') {
            ReadControl();
        } else if (C != '\r' && C != '\n') {
            Byte(C);
        }
    }
    // Data that breaks off without its closing braces still leaves bytes here, and the last run is
    // still pending in either case. Bytes go first, as decoding them adds to FPending.
    FlushBytes();
    FlushText();
    FCursor.setBlockFormat(BlockFormat(FState.Para));
}

void TRtfReader::OpenGroup()
{
    FlushBytes();
    FSkip = 0;
    FStack.append(FState);
}

bool TRtfReader::CloseGroup()
{
    // Must come before the state is restored, or the last characters of the group would take the
    // destination and format of the group around it.
    FlushBytes();
    FSkip = 0;
    if (FState.Destination == dFontTable && !FFontName.trimmed().isEmpty()) {
        FFonts.insert(FFontNumber, FFontName.trimmed()); // an entry without its ";"
        FFontName.clear();
    }
    // A closing brace with no open group ends the reading as well.
    if (FStack.isEmpty())
        return false;
    FState = FStack.takeLast();
    return !FStack.isEmpty();
}

void TRtfReader::ReadControl()
{
    if (FPos >= FData.size())
        return;
    const char C = FData[FPos];
    if (!std::isalpha(static_cast<unsigned char>(C))) {
        ++FPos;
        if (C == '\'') {
            bool Ok = false;
            // Two hex digits give one byte in the current code page: \'e9 is 0xE9. Both positions
            // are passed over even if they are no valid number, in which case no byte results.
            const int Value = FData.mid(FPos, 2).toInt(&Ok, 16);
            FPos += 2;
            if (Ok)
                Byte(static_cast<char>(Value));
        } else if (C == '\\' || C == '{' || C == '}') {
            Byte(C);
        } else if (C == '~') {
            Text(u"\u00A0");
        } else if (C == '_') {
            Text(u"\u2011");
        } else if (C == '*') {
            FState.Destination = dSkip; // an optional destination this reader does not know
        } else if (C == '\r' || C == '\n') {
            ControlWord("par", 0, false);
        }
        return;
    }
    const qsizetype Start = FPos;
    while (FPos < FData.size() && std::isalpha(static_cast<unsigned char>(FData[FPos])))
        ++FPos;
    const QByteArray Word = FData.mid(Start, FPos - Start);
    const qsizetype Digits = FPos;
    if (FPos < FData.size() && FData[FPos] == '-')
        ++FPos;
    while (FPos < FData.size() && std::isdigit(static_cast<unsigned char>(FData[FPos])))
        ++FPos;
    bool HasParam = false;
    const int Param = FData.mid(Digits, FPos - Digits).toInt(&HasParam);
    // Without a number the position goes back to just after the letters, so a lone "-" following a
    // word is kept as text.
    if (!HasParam)
        FPos = Digits;
    // One space after a control word is its delimiter and not text; a second one is text.
    if (FPos < FData.size() && FData[FPos] == ' ')
        ++FPos;
    ControlWord(Word, Param, HasParam);
}

void TRtfReader::ControlWord(const QByteArray& Word, int Param, bool HasParam)
{
    // Handled even in skipped destinations, because the raw bytes may contain braces and
    // backslashes that would upset the group count.
    if (Word == "bin") {
        FPos += std::max(Param, 0); // binary data of a skipped object
        return;
    }
    if (FState.Destination == dSkip)
        return;
    // Bytes before the word must be decoded under the old state. In the colour table, for example,
    // the ";" of one entry has to take effect before the \red of the next.
    FlushBytes();
    if (Word == "u") {
        // The cast turns the signed parameter back into a UTF-16 unit: -3 becomes U+FFFD.
        // Surrogate halves arrive as two words and meet again in FPending.
        Text(QString(QChar(static_cast<char16_t>(Param))));
        FSkip = FState.UnicodeSkip;
        return;
    }
    FSkip = 0;
    for (const char* Name : SkippedDestinations)
        if (Word == Name) {
            // Lasts until the group closes, when CloseGroup brings back the destination outside
            // it.
            FState.Destination = dSkip;
            return;
        }
    if (Word == "uc")
        FState.UnicodeSkip = std::max(Param, 0);
    else if (Word == "ansicpg")
        SetCodePage(Param);
    else if (Word == "deff")
        FDefaultFont = Param;
    else if (Word == "fonttbl")
        FState.Destination = dFontTable;
    else if (Word == "colortbl")
        FState.Destination = dColorTable;
    else if (FState.Destination == dFontTable && Word == "f")
        FFontNumber = Param;
    else if (FState.Destination == dColorTable)
        ColorWord(Word, Param);
    else if (FState.Destination == dText && !TextWord(Word, Param, HasParam))
        ParagraphWord(Word, Param);
}

void TRtfReader::ColorWord(const QByteArray& Word, int Param)
{
    if (Word != "red" && Word != "green" && Word != "blue")
        return;
    // An entry becomes valid only with its first component, so an empty entry stays invalid and
    // means automatic. \red255 alone gives (255, 0, 0).
    if (!FColor.isValid())
        FColor = QColor(0, 0, 0);
    if (Word == "red")
        FColor.setRed(Param);
    else if (Word == "green")
        FColor.setGreen(Param);
    else
        FColor.setBlue(Param);
}

// Character properties and characters; false for a word that is neither.
bool TRtfReader::TextWord(const QByteArray& Word, int Param, bool HasParam)
{
    TCharProps& C = FState.Chars;
    // A toggle without a number switches on, as does any number but 0: \b and \b1 start bold, \b0
    // ends it.
    const bool On = !HasParam || Param != 0;
    if (Word == "plain")
        C = TCharProps();
    else if (Word == "f")
        C.Font = Param;
    else if (Word == "fs")
        C.HalfPoints = HasParam && Param > 0 ? Param : DefaultHalfPoints;
    else if (Word == "cf")
        C.Color = Param;
    else if (Word == "b")
        C.Bold = On;
    else if (Word == "i")
        C.Italic = On;
    else if (Word == "ul")
        C.Underline = On;
    else if (Word == "ulnone")
        C.Underline = false;
    else if (Word == "strike")
        C.StrikeOut = On;
    else if (Word == "par" || Word == "line")
        EndParagraph();
    else {
        for (const auto& [Name, Char] : SymbolWords)
            if (Word == Name) {
                Text(QStringView(&Char, 1));
                return true;
            }
        return false;
    }
    return true;
}

bool TRtfReader::ParagraphWord(const QByteArray& Word, int Param)
{
    TParaProps& P = FState.Para;
    if (Word == "pard")
        P = TParaProps();
    else if (Word == "ql")
        P.Alignment = Qt::AlignLeft;
    else if (Word == "qr")
        P.Alignment = Qt::AlignRight;
    else if (Word == "qc")
        P.Alignment = Qt::AlignHCenter;
    else if (Word == "qj")
        P.Alignment = Qt::AlignJustify;
    else if (Word == "li")
        P.LeftIndent = Param;
    else if (Word == "fi")
        P.FirstIndent = Param;
    else if (Word == "ri")
        P.RightIndent = Param;
    else if (Word == "tx")
        AddTabStop(P.Tabs, Param);
    else
        return false; // a word the control has no use for
    return true;
}

void TRtfReader::SetCodePage(int CodePage)
{
    // No decoder means Windows-1252 in FlushBytes. That also holds for a code page Qt has no
    // decoder for.
    FDecoder.reset();
    if (CodePage == WesternCodePage)
        return;
    QStringDecoder Decoder(("windows-" + QByteArray::number(CodePage)).constData());
    if (Decoder.isValid())
        FDecoder.emplace(std::move(Decoder));
}

void TRtfReader::Byte(char C)
{
    if (FSkip > 0) {
        --FSkip;
        return;
    }
    FBytes += C;
}

void TRtfReader::FlushBytes()
{
    if (FBytes.isEmpty())
        return;
    // FBytes has to be empty before Text is called, since Text itself calls FlushBytes and would
    // otherwise recurse without end. Gathering the bytes lets a character of several bytes be
    // decoded whole.
    const QByteArray Bytes = std::exchange(FBytes, QByteArray());
    if (FDecoder) {
        Text(QString((*FDecoder)(Bytes)));
        return;
    }
    const std::string Utf8 = Windows1252ToUtf8(std::string_view(Bytes.constData(), Bytes.size()));
    Text(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

void TRtfReader::Text(QStringView Value)
{
    FlushBytes(); // code-page characters before this text come first
    for (const QChar C : Value) {
        switch (FState.Destination) {
        case dText:
            // A change of properties closes the pending run. Comparing here and not at each
            // control word keeps \b\b0 between two characters from splitting a run.
            if (!(FPendingProps == FState.Chars)) {
                FlushText();
                FPendingProps = FState.Chars;
            }
            FPending += C;
            break;
        case dFontTable:
            if (C == u';') {
                FFonts.insert(FFontNumber, FFontName.trimmed());
                FFontName.clear();
            } else {
                FFontName += C;
            }
            break;
        case dColorTable:
            if (C == u';') {
                // Entries are added in the order read, so the position in the list is the number
                // \cf uses.
                FColors << FColor;
                FColor = QColor();
            }
            break;
        case dSkip:
            break;
        }
    }
}

void TRtfReader::FlushText()
{
    if (FPending.isEmpty())
        return;
    FCursor.insertText(FPending, CharFormat(FPendingProps));
    FPending.clear();
}

void TRtfReader::EndParagraph()
{
    FlushText();
    // RTF properties apply to the paragraph that \par ends, even when set after its text, so the
    // current block gets its format only now.
    FCursor.setBlockFormat(BlockFormat(FState.Para));
    // The next paragraph starts with the same properties, as they hold until \pard; the character
    // format gives an empty paragraph its font and size.
    FCursor.insertBlock(BlockFormat(FState.Para), CharFormat(FState.Chars));
}

QTextCharFormat TRtfReader::CharFormat(const TCharProps& P) const
{
    QTextCharFormat F;
    // A number missing from the font table gives an empty family; the format then names none and
    // the document's own font applies.
    const QString Family = FFonts.value(P.Font >= 0 ? P.Font : FDefaultFont);
    if (!Family.isEmpty())
        F.setFontFamilies(QStringList{Family});
    F.setFontPointSize(P.HalfPoints / 2.0);
    F.setFontWeight(P.Bold ? QFont::Bold : QFont::Normal);
    F.setFontItalic(P.Italic);
    F.setFontUnderline(P.Underline);
    F.setFontStrikeOut(P.StrikeOut);
    // Numbers beyond the table and empty entries leave the foreground unset, the same as \cf0.
    if (P.Color > 0 && P.Color < FColors.size() && FColors[P.Color].isValid())
        F.setForeground(FColors[P.Color]);
    return F;
}

QTextBlockFormat TRtfReader::BlockFormat(const TParaProps& P) const
{
    QTextBlockFormat F;
    // AlignAbsolute keeps left and right as stated; without it Qt swaps them in right-to-left
    // paragraphs.
    F.setAlignment(P.Alignment | Qt::AlignAbsolute);
    F.setLeftMargin(Units(P.LeftIndent));
    F.setTextIndent(Units(P.FirstIndent));
    F.setRightMargin(Units(P.RightIndent));
    QList<QTextOption::Tab> Tabs;
    for (const int Twips : P.Tabs)
        Tabs << QTextOption::Tab(Units(Twips), QTextOption::LeftTab);
    F.setTabPositions(Tabs);
    return F;
}

} // namespace

// First and Last are positions in Document, Last being exclusive. UnitsPerInch is the scale of the
// document's margins and tab stops, and reading the text back at the same scale restores them to
// within the rounding to twips.
QByteArray DocumentToRtf(const QTextDocument& Document, int First, int Last, qreal UnitsPerInch)
{
    return TRtfWriter(Document, UnitsPerInch).Write(First, Last);
}

// Only the opening is checked, and Target is untouched when it does not match. Text goes in at the
// start of Target, whose existing content is not cleared here. True does not mean the RTF was
// complete: a text that breaks off is taken as far as it goes.
bool RtfToDocument(const QByteArray& Data, QTextDocument& Target, qreal UnitsPerInch)
{
    if (!Data.trimmed().startsWith("{\\rtf"))
        return false;
    TRtfReader(Data, Target, UnitsPerInch).Run();
    return true;
}

/*
 * Turns the bytes of a file into lines and their line ends, and lines back into bytes. Decoding
 * guesses an encoding, converts the text, encodes it again as a test and splits it into lines once
 * the encoding is settled. Encoding takes the reverse path: it joins the lines, converts them and
 * puts the byte order mark in front. Both directions share EncodeText, so a file that passed the
 * test on loading is saved by the same conversion.
 */
#include "ui/dialogs/KU_EditorText.h"

#include "rtl/TextCodec.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>

namespace {

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);
const QByteArray Utf16LEBom("\xFF\xFE", 2);
const QByteArray Utf16BEBom("\xFE\xFF", 2);

// Both callers deal with Windows-1252 before they ask, so the default case only has to stand for
// UTF-8.
QStringConverter::Encoding QtEncoding(TTextEncoding Encoding)
{
    switch (Encoding) {
    case TTextEncoding::Utf16LE:
        return QStringConverter::Utf16LE;
    case TTextEncoding::Utf16BE:
        return QStringConverter::Utf16BE;
    default:
        return QStringConverter::Utf8;
    }
}

// Windows-1252 has no mark of its own and would get the UTF-8 one here, so it must go together
// with Bom = false, as GuessEncoding and the fallback in DecodeEditorText set it.
const QByteArray& BomOf(TTextEncoding Encoding)
{
    switch (Encoding) {
    case TTextEncoding::Utf16LE:
        return Utf16LEBom;
    case TTextEncoding::Utf16BE:
        return Utf16BEBom;
    default:
        return Utf8Bom;
    }
}

// The Windows-1252 byte of each character the code page holds.
const QHash<char16_t, char>& Cp1252Bytes()
{
    // Built once, on first use, by decoding each of the 256 byte values. The table is thus the
    // reverse of what DecodeText does with the same bytes.
    static const QHash<char16_t, char> Table = [] {
        QHash<char16_t, char> T;
        for (int B = 0; B < 256; ++B) {
            const std::string Byte(1, static_cast<char>(B));
            const QString C = QString::fromStdString(Windows1252ToUtf8(Byte));
            T.insert(C.at(0).unicode(), static_cast<char>(B));
        }
        return T;
    }();
    return Table;
}

bool EncodeText(TTextEncoding Encoding, const QString& Text, QByteArray& Bytes, QString& Bad)
{
    if (Encoding != TTextEncoding::Windows1252) {
        QStringEncoder Encoder(QtEncoding(Encoding));
        // The conversion runs when the result is assigned, so hasError() is asked only afterwards.
        // The encoder is made without the WriteBom flag: the mark is the caller's business.
        Bytes = Encoder.encode(Text);
        return !Encoder.hasError();
    }
    const QHash<char16_t, char>& Table = Cp1252Bytes();
    Bytes.clear();
    Bytes.reserve(Text.size());
    for (const QChar C : Text) {
        const auto It = Table.constFind(C.unicode());
        // On a character without a byte, Bytes is left half filled, so callers pass a buffer they
        // can throw away.
        if (It == Table.constEnd()) {
            Bad = C;
            return false;
        }
        Bytes += *It;
    }
    return true;
}

QString DecodeText(TTextEncoding Encoding, const QByteArray& Bytes)
{
    if (Encoding == TTextEncoding::Windows1252)
        return QString::fromStdString(Windows1252ToUtf8(Bytes.toStdString()));
    // A byte order mark in the text itself is text: it stays.
    QStringDecoder Decoder(QtEncoding(Encoding),
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return Decoder.decode(Bytes);
}

// The encoding the bytes are in, by their byte order mark or by being valid UTF-8.
TTextEncoding GuessEncoding(const QByteArray& Bytes, bool& Bom)
{
    Bom = true;
    if (Bytes.startsWith(Utf8Bom))
        return TTextEncoding::Utf8;
    if (Bytes.startsWith(Utf16LEBom))
        return TTextEncoding::Utf16LE;
    if (Bytes.startsWith(Utf16BEBom))
        return TTextEncoding::Utf16BE;
    // UTF-16 is recognised by its mark alone; without one the bytes are taken for UTF-8 or
    // Windows-1252.
    Bom = false;
    return IsValidUtf8(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())))
               ? TTextEncoding::Utf8
               : TTextEncoding::Windows1252;
}

// The array follows the values of TLineEnd. leNone is -1 and must not be passed in; JoinLines
// replaces it first.
const char* LineEndText(TLineEnd End)
{
    static const char* const Texts[] = {"\n", "\r\n", "\r", "\u2029"};
    return Texts[End];
}

// Lines and LineEnds get the same length: "a\r\nb" gives the lines "a" and "b" with leCRLF and
// leNone. An empty text gives one empty line, and a text that ends in a line end gets an empty
// last line.
void SplitLines(const QString& Text, TEditorText& Result)
{
    Result.Lines.clear();
    Result.LineEnds.clear();
    std::array<int, 4> Counts{};
    QString Line;
    for (qsizetype I = 0; I < Text.size(); ++I) {
        const QChar C = Text.at(I);
        TLineEnd End = leNone;
        if (C == u'\n')
            End = leLF;
        else if (C == u'\r')
            End = I + 1 < Text.size() && Text.at(I + 1) == u'\n' ? leCRLF : leCR;
        else if (C == QChar::ParagraphSeparator)
            End = lePS;
        if (End == leNone) {
            Line += C;
            continue;
        }
        if (End == leCRLF)
            ++I;
        Result.Lines.push_back(Line);
        Result.LineEnds.push_back(End);
        ++Counts[End];
        Line.clear();
    }
    Result.Lines.push_back(Line);
    Result.LineEnds.push_back(leNone);
    // The most frequent of the three usual ends; LF when there is none.
    Result.DefaultLineEnd = leLF;
    // The comparison is strict, so a tie keeps the earlier choice: two LF and two CR LF give LF.
    // Paragraph separators are counted but cannot become the default.
    for (TLineEnd End : {leCRLF, leCR})
        if (Counts[End] > Counts[Result.DefaultLineEnd])
            Result.DefaultLineEnd = End;
}

QString JoinLines(const TEditorText& Text)
{
    QString Joined;
    const size_t Last = Text.Lines.size() - 1;
    for (size_t I = 0; I < Text.Lines.size(); ++I) {
        Joined += Text.Lines[I];
        if (I == Last)
            break;
        // LineEnds may be shorter than Lines. The lines a, b, c with the ends leCRLF, leNone and
        // the default LF give "a\r\nb\nc".
        const TLineEnd End =
            I < Text.LineEnds.size() && Text.LineEnds[I] != leNone ? Text.LineEnds[I] : Text.DefaultLineEnd;
        Joined += QString::fromUtf8(LineEndText(End));
    }
    return Joined;
}

} // namespace

TEditorText DecodeEditorText(const QByteArray& Bytes)
{
    TEditorText Result;
    Result.Encoding = GuessEncoding(Bytes, Result.Bom);
    const QByteArray Body = Result.Bom ? Bytes.mid(BomOf(Result.Encoding).size()) : Bytes;
    QString Text = DecodeText(Result.Encoding, Body);
    QByteArray Again;
    QString Bad;
    // A broken UTF-16 file, for one, would not come back as it was.
    if (!EncodeText(Result.Encoding, Text, Again, Bad) || Again != Body) {
        // The fallback reads Bytes, not Body, so a mark becomes part of the text. The bytes FF FE
        // 41 leave a body of one byte, which UTF-16 cannot give back, and are shown as three
        // characters.
        Result.Encoding = TTextEncoding::Windows1252;
        Result.Bom = false;
        Text = DecodeText(Result.Encoding, Bytes);
    }
    SplitLines(Text, Result);
    return Result;
}

bool EncodeEditorText(const TEditorText& Text, QByteArray& Bytes, QString& Bad)
{
    // Encoded into a buffer of its own, so a failure leaves the caller's Bytes as they were.
    QByteArray Body;
    if (!EncodeText(Text.Encoding, JoinLines(Text), Body, Bad))
        return false;
    Bytes = Text.Bom ? BomOf(Text.Encoding) + Body : Body;
    return true;
}

QString EncodingName(TTextEncoding Encoding, bool Bom)
{
    switch (Encoding) {
    case TTextEncoding::Utf8:
        return Bom ? "UTF-8 with BOM" : "UTF-8";
    case TTextEncoding::Utf16LE:
        return "UTF-16LE";
    case TTextEncoding::Utf16BE:
        return "UTF-16BE";
    case TTextEncoding::Windows1252:
        break;
    }
    return "Windows-1252";
}

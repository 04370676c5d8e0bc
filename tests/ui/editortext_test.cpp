// The internal editor's text: a file's bytes decoded into lines with their
// encoding, byte order mark and line ends, and the same bytes again from
// them; lines the user adds take the file's most frequent line end; text the
// encoding cannot hold is refused.
#include "ui/dialogs/KU_EditorText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A literal passed here becomes a std::string that stops at its first NUL, so bytes that hold a
// NUL need a std::string built with its length, as the NUL case below does.
QByteArray Bytes(const std::string& S)
{
    return QByteArray(S.data(), static_cast<qsizetype>(S.size()));
}

// Each value from 0x00 to 0xFF once, in rising order. 0x80 follows 0x7F with no lead byte before
// it, so this cannot be UTF-8; 0x0A and 0x0D are not neighbours, so they count as two separate
// line ends.
QByteArray AllBytes()
{
    QByteArray B;
    for (int I = 0; I < 256; ++I)
        B += static_cast<char>(I);
    return B;
}

// Writes the byte order mark, then each 16-bit unit as two bytes: a line feed is 00 0A in big
// endian and 0A 00 in little endian.
QByteArray Utf16(const QString& Text, bool BigEndian)
{
    QByteArray B(BigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (const QChar C : Text) {
        const char Hi = static_cast<char>(C.unicode() >> 8), Lo = static_cast<char>(C.unicode() & 0xFF);
        B += BigEndian ? Hi : Lo;
        B += BigEndian ? Lo : Hi;
    }
    return B;
}

// Lines and Ends run in parallel, one end for each line. The last line has leNone, so a file that
// finishes with a line end has an empty last line: "one\ntwo\n" gives three lines.
struct TDecodeCase
{
    const char* Name;
    QByteArray File;
    TTextEncoding Encoding;
    bool Bom;
    std::vector<QString> Lines;
    std::vector<TLineEnd> Ends;
    // The end for added lines. It is leLF when the file has no end, in the tie of one LF and one
    // CR, and also when the only end is a paragraph separator.
    TLineEnd Default;
};

} // namespace

TEST(EditorText, FilesComeBackByteForByte)
{
    // The Windows-1252 case includes the five bytes that have no assigned character there; they
    // become the code points of the same number, so they can be written back. The paragraph
    // separator's literal is split because a hex escape would otherwise take the following "b" as
    // another digit.
    const TDecodeCase Cases[] = {
        {"empty", "", TTextEncoding::Utf8, false, {""}, {leNone}, leLF},
        {"LF", "one\ntwo\n", TTextEncoding::Utf8, false, {"one", "two", ""}, {leLF, leLF, leNone}, leLF},
        {"CR LF without a last end",
         "one\r\ntwo",
         TTextEncoding::Utf8,
         false,
         {"one", "two"},
         {leCRLF, leNone},
         leCRLF},
        {"CR alone", "a\rb\r", TTextEncoding::Utf8, false, {"a", "b", ""}, {leCR, leCR, leNone}, leCR},
        {"mixed, CR LF most",
         "a\r\nb\nc\r\nd\r",
         TTextEncoding::Utf8,
         false,
         {"a", "b", "c", "d", ""},
         {leCRLF, leLF, leCRLF, leCR, leNone},
         leCRLF},
        {"LF CR is two ends",
         "a\n\rb",
         TTextEncoding::Utf8,
         false,
         {"a", "", "b"},
         {leLF, leCR, leNone},
         leLF},
        {"UTF-8 with BOM",
         Bytes("\xEF\xBB\xBFh\xC3\xA9llo\r\n"),
         TTextEncoding::Utf8,
         true,
         {QString::fromUtf8("h\xC3\xA9llo"), ""},
         {leCRLF, leNone},
         leCRLF},
        {"a second BOM is text",
         Bytes("\xEF\xBB\xBF\xEF\xBB\xBFx"),
         TTextEncoding::Utf8,
         true,
         {QString(QChar(0xFEFF)) + "x"},
         {leNone},
         leLF},
        {"Windows-1252",
         Bytes("caf\xE9 \x80\n\x81\x8D\x8F\x90\x9D"),
         TTextEncoding::Windows1252,
         false,
         {QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC"),
          QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D")},
         {leLF, leNone},
         leLF},
        {"UTF-16LE",
         Utf16("a\r\nb", false),
         TTextEncoding::Utf16LE,
         true,
         {"a", "b"},
         {leCRLF, leNone},
         leCRLF},
        {"UTF-16BE", Utf16("a\nb", true), TTextEncoding::Utf16BE, true, {"a", "b"}, {leLF, leNone}, leLF},
        {"the paragraph separator is an end of its own",
         Bytes("a\xE2\x80\xA9"
               "b\xE2\x80\xA8"
               "c"),
         TTextEncoding::Utf8,
         false,
         {"a", QString("b") + QChar(0x2028) + "c"},
         {lePS, leNone},
         leLF},
        {"NUL, form feed and no-break space stay",
         Bytes(std::string("a\0b\f\xC2\xA0", 6)),
         TTextEncoding::Utf8,
         false,
         {QString::fromUtf16(u"a\u0000b\f\u00A0", 5)},
         {leNone},
         leLF},
    };
    for (const TDecodeCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const TEditorText Text = DecodeEditorText(C.File);
        EXPECT_EQ(Text.Encoding, C.Encoding);
        EXPECT_EQ(Text.Bom, C.Bom);
        EXPECT_EQ(Text.Lines, C.Lines);
        EXPECT_EQ(Text.LineEnds, C.Ends);
        EXPECT_EQ(Text.DefaultLineEnd, C.Default);
        QByteArray Again;
        QString Bad;
        // Encodes the decoded text untouched, so the mark and each line end must come from what
        // decoding stored.
        ASSERT_TRUE(EncodeEditorText(Text, Again, Bad));
        EXPECT_EQ(Again, C.File);
    }
}

// Whatever the bytes, they come back: what the guessed encoding would not
// give back as it was is read as Windows-1252, which holds every byte.
TEST(EditorText, AnyBytesComeBack)
{
    // Lengths are given because some of these arrays hold NUL bytes. The lone surrogate, 00 D8 or
    // U+D800, stays UTF-16 because its unit can be written back unchanged, whereas the three-byte
    // file has half a unit left after its mark.
    const std::pair<QByteArray, TTextEncoding> Cases[] = {
        {AllBytes(), TTextEncoding::Windows1252},
        {QByteArray("\xFF\xFE\x41", 3), TTextEncoding::Windows1252},             // UTF-16 cut in a character
        {QByteArray("\xEF\xBB\xBF\xC3", 4), TTextEncoding::Windows1252},         // a BOM before broken UTF-8
        {QByteArray("\xC0\xAF\r\n\xED\xA0\x80", 7), TTextEncoding::Windows1252}, // overlong, surrogate
        {QByteArray("\xFF\xFE\x00\xD8\x41\x00", 6), TTextEncoding::Utf16LE},     // a lone surrogate is kept
    };
    for (const auto& [File, Encoding] : Cases) {
        SCOPED_TRACE(File.toHex().toStdString());
        const TEditorText Text = DecodeEditorText(File);
        EXPECT_EQ(Text.Encoding, Encoding);
        QByteArray Again;
        QString Bad;
        ASSERT_TRUE(EncodeEditorText(Text, Again, Bad));
        EXPECT_EQ(Again, File);
    }
}

// A line end of leNone before the last line is a line the user added.
TEST(EditorText, AddedLinesTakeTheMostFrequentEnd)
{
    TEditorText Text = DecodeEditorText("a\r\nb\nc\r\n");
    // Lines and LineEnds must grow at the same index, or the later lines would take each other's
    // ends.
    Text.Lines.insert(Text.Lines.begin() + 1, "new");
    Text.LineEnds.insert(Text.LineEnds.begin() + 1, leNone);
    QByteArray Bytes;
    QString Bad;
    ASSERT_TRUE(EncodeEditorText(Text, Bytes, Bad));
    // Two CR LF against one LF make CR LF the default, so "new" gets it while "b" keeps its own
    // LF.
    EXPECT_EQ(Bytes, QByteArray("a\r\nnew\r\nb\nc\r\n"));

    TEditorText Plain = DecodeEditorText("no end");
    Plain.Lines.push_back("second");
    // "no end" was the last line and had leNone; now that a line follows, it is written with the
    // default LF, and "second" ends the file without one.
    Plain.LineEnds.push_back(leNone);
    ASSERT_TRUE(EncodeEditorText(Plain, Bytes, Bad));
    EXPECT_EQ(Bytes, QByteArray("no end\nsecond"));
}

TEST(EditorText, TextTheEncodingCannotHoldIsRefused)
{
    // 0xE9 would open a longer UTF-8 sequence, but nothing follows it, so the file is read as
    // Windows-1252.
    TEditorText Text = DecodeEditorText("caf\xE9");
    ASSERT_EQ(Text.Encoding, TTextEncoding::Windows1252);
    Text.Lines[0] += QString::fromUtf8("\xE2\x82\xAC\xE4\xB8\xAD"); // the euro sign fits, the other does not
    // Filled beforehand to show that a refused encoding leaves the output as it was.
    QByteArray Bytes("kept");
    QString Bad;
    EXPECT_FALSE(EncodeEditorText(Text, Bytes, Bad));
    EXPECT_EQ(Bad, QString::fromUtf8("\xE4\xB8\xAD"));
    EXPECT_EQ(Bytes, QByteArray("kept"));

    // Removes the one character that was refused; it is a single UTF-16 unit, so chopping one is
    // enough. The euro sign stays and becomes 0x80.
    Text.Lines[0].chop(1);
    ASSERT_TRUE(EncodeEditorText(Text, Bytes, Bad));
    EXPECT_EQ(Bytes, QByteArray("caf\xE9\x80"));

    // Plain ASCII is read as UTF-8, so the character refused above can be added here.
    TEditorText Utf = DecodeEditorText("x");
    Utf.Lines[0] += QString::fromUtf8("\xE4\xB8\xAD");
    ASSERT_TRUE(EncodeEditorText(Utf, Bytes, Bad));
    EXPECT_EQ(Bytes, QByteArray("x\xE4\xB8\xAD"));
}

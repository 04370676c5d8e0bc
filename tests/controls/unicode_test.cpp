/*
 * Checks free functions that convert UTF-7, split hints and handle hotkey marks in captions,
 * mostly by running tables of inputs and expected results. The UTF-7 table serves encoder and
 * decoder alike, so its rows must hold in both directions. Converters that throw are tested beside
 * buffer converters that return a status and keep partial output. One hotkey test changes the
 * default locale of the whole process and has to put it back.
 */
#include "controls/UniControls.h"
#include "controls/UniMenus.h"
#include "controls/UniSysUtils.h"
#include "controls/UniSystem.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// A text and the exact bytes the encoder gives for it. U+00A3 is 16 bits; two zero bits fill it up
// to 18, giving the groups 0, 10 and 12, or "AKM". A "-" closes the run only where the next
// character is a base-64 letter or "-" itself, so "+AKM." does without.
struct TUtf7Case
{
    const char* Utf7;
    QString Text;
};

// The examples of RFC 2152 and the edges of a base-64 run.
const TUtf7Case EncodeCases[] = {
    {"A+ImIDkQ.", QStringLiteral(u"A\u2262\u0391.")},
    {"Hi Mom -+Jjo--!", QStringLiteral(u"Hi Mom -\u263A-!")},
    {"+ZeVnLIqe", QStringLiteral(u"\u65E5\u672C\u8A9E")}, // no "-" at the end of the text
    {"Item 3 is +AKM-1.", QStringLiteral(u"Item 3 is \u00A31.")},
    {"+-", QStringLiteral("+")},
    {"1 +- 1", QStringLiteral("1 + 1")},
    {"+AKM-+-", QStringLiteral(u"\u00A3+")}, // "+" is a base-64 letter: the run needs its "-"
    {"+AKM-a", QStringLiteral(u"\u00A3a")},
    {"+AKM.", QStringLiteral(u"\u00A3.")},
    {"+AKM-- x", QStringLiteral(u"\u00A3- x")},
    {"+AH4AXA", QStringLiteral("~\\")}, // excluded from the optional direct set
    {"!\"#$%&*;<=>@[]^_`{|}", QStringLiteral("!\"#$%&*;<=>@[]^_`{|}")},
    {"a\tb\r\nc d", QStringLiteral("a\tb\r\nc d")},
    {"+2D3eAA", QStringLiteral(u"\U0001F600")},
    {"", QString()},
};

TEST(Utf7, EncodesAsTheRfcShows)
{
    for (const TUtf7Case& C : EncodeCases)
        EXPECT_EQ(UTF7Encode(C.Text), QByteArray(C.Utf7)) << C.Utf7;
}

TEST(Utf7, DecodesWhatItEncodesAndTheRfcExamples)
{
    for (const TUtf7Case& C : EncodeCases)
        EXPECT_EQ(UTF7Decode(C.Utf7), C.Text) << C.Utf7;
    // Other writers end every run with "-"; the "-" is absorbed.
    EXPECT_EQ(UTF7Decode("+ZeVnLIqe-"), QStringLiteral(u"\u65E5\u672C\u8A9E"));
    // The two bits left over after the 16 of the character are zero padding and no second
    // character.
    EXPECT_EQ(UTF7Decode("+AKM-"), QStringLiteral(u"\u00A3"));
}

TEST(Utf7, EveryCharacterSurvivesARoundTrip)
{
    // All 768 characters from 0 to 2FF, control characters and zero included, followed by runs
    // that touch "+" and "-".
    QString All;
    for (char16_t U = 0; U < 0x300; ++U)
        All += QChar(U);
    All += QStringLiteral(u"\u263A+\U0001F600-+\uFFFD");
    EXPECT_EQ(UTF7Decode(UTF7Encode(All)), All);
}

TEST(Utf7, IllegalInputIsRefused)
{
    // In turn: a byte above 7F, "+" before something that is neither base-64 nor "-", "+" at the
    // end, a run whose leftover bits are not zero ("N" is 13, ending in 01), and a run of 6 bits,
    // too short for a character.
    const char* const Illegal[] = {"caf\xe9", "+!", "+", "a+AKN-b", "+A-"};
    for (const char* S : Illegal) {
        EXPECT_THROW(UTF7Decode(S), EUniGeneralError) << S;
        // Decoded a second time because EXPECT_THROW does not hand out the exception, and the
        // message is to be checked too.
        try {
            UTF7Decode(S);
        } catch (const EUniGeneralError& E) {
            EXPECT_EQ(E.Message, "Invalid UTF7");
        }
    }
    // The buffer converter reports it and still copies the byte.
    QString Text;
    EXPECT_EQ(UTF7ToWideString("caf\xe9!", Text, 16), utf7Illegal);
    // Conversion goes on after the illegal byte: E9 becomes U+00E9 and the "!" still follows.
    EXPECT_EQ(Text, QStringLiteral(u"caf\u00E9!"));
}

TEST(Utf7, AFullTargetStopsTheBufferConverters)
{
    QByteArray Bytes;
    // The limit counts bytes. What fitted stays in the target, and the status says that the rest
    // is missing.
    EXPECT_EQ(WideStringToUTF7(u"Hello", Bytes, 3), utf7TargetFull);
    EXPECT_EQ(Bytes, "Hel");
    EXPECT_EQ(WideStringToUTF7(u"\u00A3", Bytes, 2), utf7TargetFull);
    // "+AKM" is exactly 4 bytes, so a result that just fills the limit is no overflow. The call
    // also replaces what Bytes held before.
    EXPECT_EQ(WideStringToUTF7(u"\u00A3", Bytes, 4), utf7Ok);
    EXPECT_EQ(Bytes, "+AKM");
    QString Text;
    EXPECT_EQ(UTF7ToWideString("abc", Text, 2), utf7TargetFull);
    EXPECT_EQ(Text, "ab");
}

TEST(Hints, ShortAndLongParts)
{
    // The first "|" divides the hint, so "a|b|c" gives "a" and "b|c". Without a bar both parts are
    // the whole text; with one, an empty part stays empty.
    const struct
    {
        QString Hint, Short, Long;
    } Cases[] = {
        {"Save|Save the current file", "Save", "Save the current file"},
        {"Open", "Open", "Open"},
        {"|Only a long part", "", "Only a long part"},
        {"Only a short part|", "Only a short part", ""},
        {"a|b|c", "a", "b|c"},
        {"", "", ""},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(WideShortHint(C.Hint), C.Short) << C.Hint.toStdString();
        EXPECT_EQ(WideLongHint(C.Hint), C.Long) << C.Hint.toStdString();
    }
}

TEST(Hotkeys, PositionKeyAndStrippedCaption)
{
    // Pos is the zero-based index of the character after the "&", or -1 for none: in "Save &As"
    // the mark is at 5 and the key at 6. "&&" stands for a literal ampersand, of several marks the
    // last one counts, and a single "&" at the end is dropped.
    const struct
    {
        QString Caption;
        qsizetype Pos;
        QString Key, Stripped;
    } Cases[] = {
        {"F&ile", 2, "i", "File"},
        {"Fi&le", 3, "l", "File"},
        {"&&Copy", -1, "", "&Copy"},
        {"A&b&c", 4, "c", "Abc"},
        {"Save &As", 6, "A", "Save As"},
        {"Trail&", -1, "", "Trail"},
        {"&&&x", 3, "x", "&x"},
        {"Tom && Jerry", -1, "", "Tom & Jerry"},
        {"&&&", -1, "", "&"},
        {"", -1, "", ""},
    };
    for (const auto& C : Cases) {
        const std::string Name = C.Caption.toStdString();
        EXPECT_EQ(WideGetHotkeyPos(C.Caption), C.Pos) << Name;
        EXPECT_EQ(WideGetHotkey(C.Caption), C.Key) << Name;
        EXPECT_EQ(WideStripHotkey(C.Caption, false), C.Stripped) << Name;
    }
}

TEST(Hotkeys, FarEastAcceleratorsGoWhole)
{
    // With true the whole "(&F)" goes; with false just the mark does, leaving "(F)".
    const QString Caption = QStringLiteral(u"\u30D5\u30A1\u30A4\u30EB(&F)");
    EXPECT_EQ(WideStripHotkey(Caption, true), QStringLiteral(u"\u30D5\u30A1\u30A4\u30EB"));
    EXPECT_EQ(WideStripHotkey(Caption, false), QStringLiteral(u"\u30D5\u30A1\u30A4\u30EB(F)"));
    EXPECT_EQ(WideStripHotkey("(&&)", true), "(&)"); // a literal ampersand, no accelerator

    // Keeps the current default. Without a second argument the default locale decides: Japanese
    // removes the bracketed key whole, German leaves it.
    const QLocale Saved;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(WideStripHotkey(Caption), QStringLiteral(u"\u30D5\u30A1\u30A4\u30EB"));
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(WideStripHotkey(Caption), QStringLiteral(u"\u30D5\u30A1\u30A4\u30EB(F)"));
    // The checks above do not end the test when they fail, so the old locale is restored in either
    // case.
    QLocale::setDefault(Saved);
}

TEST(Hotkeys, SameCaptionWithAndWithoutCase)
{
    EXPECT_TRUE(WideSameCaption("F&ile", "Fi&le"));
    EXPECT_TRUE(WideSameCaption("F&ile", "fi&LE"));
    EXPECT_TRUE(WideSameCaptionStr("F&ile", "Fi&le"));
    EXPECT_FALSE(WideSameCaptionStr("F&ile", "fi&LE"));
    // "&&Copy" shows as "&Copy", so the literal ampersand counts in the comparison.
    EXPECT_FALSE(WideSameCaption("&&Copy", "Copy"));
}

TEST(Hotkeys, EscapedNamesShowAsTheyAre)
{
    const QString Names[] = {"R&D server", "&", "a&", "&&x", "Tom && Jerry", "plain", ""};
    for (const QString& Name : Names) {
        // Doubling each ampersand makes it literal: "&&x" becomes "&&&&x", which strips back to
        // "&&x" and has no hotkey.
        const QString Caption = WideEscapeHotkeys(Name);
        EXPECT_EQ(WideStripHotkey(Caption, false), Name) << Name.toStdString();
        EXPECT_EQ(WideGetHotkeyPos(Caption), -1) << Name.toStdString();
    }
    EXPECT_EQ(WideEscapeHotkeys("R&D"), "R&&D");
}

} // namespace

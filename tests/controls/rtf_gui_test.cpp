/*
 * Checks that text and formatting survive being written as RTF and read back, and that the reader
 * copes with RTF it did not write, with damaged input and with growing lists of tab stops. SaveRtf
 * and LoadRtf go through the line list's streams, while RtfToDocument is also called directly on a
 * text document. Describe turns a control into text, so a whole round trip is compared as two
 * strings. The fixture fills Source for each test and gives Target a different default font, so
 * formatting that got lost cannot pass as loaded.
 */
#include "controls/KxRichEd.h"
#include "controls/KxRtf.h"

#include "rtl/Classes.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything the control holds about one line, character by character.
std::string Describe(TKxCustomRichEdit& Pane)
{
    std::ostringstream Out;
    // Fills in whatever a fragment leaves unset. A font lost on the way would then show as
    // Target's own "DejaVu Serif" 15 and differ from Source.
    const QFont Default = Pane.document()->defaultFont();
    for (int Line = 0; Line < Pane.Lines()->Count(); ++Line) {
        const QTextBlock B = Pane.document()->findBlockByNumber(Line);
        // Paragraph attributes are read at the caret, so it has to stand in the line first.
        // Describe therefore moves the caret of the control it is given.
        Pane.SetSelStart(B.position());
        TKxParaAttributes* P = Pane.Paragraph();
        Out << "[" << B.text().toStdString() << "] align " << P->Alignment() << " first " << P->FirstIndent()
            << " left " << P->LeftIndent() << " right " << P->RightIndent() << " tabs";
        for (int T = 0; T < P->TabCount(); ++T)
            Out << ' ' << P->Tab(T);
        Out << '\n';
        // An empty paragraph has no fragments and gives just its header line.
        for (auto It = B.begin(); !It.atEnd(); ++It) {
            const QTextCharFormat F = It.fragment().charFormat();
            const QFont Font = F.font().resolve(Default);
            // Text without a colour of its own prints "auto", which keeps it apart from text set
            // to black, printed as "#000000".
            const QString Colour =
                F.foreground().style() == Qt::NoBrush ? "auto" : F.foreground().color().name();
            // Printing single characters makes the result independent of how the document splits
            // its fragments. A character beyond 16 bits gives two entries, one for each surrogate.
            for (const QChar C : It.fragment().text())
                Out << "  " << QString(C).toStdString() << ' ' << Font.family().toStdString() << ' '
                    << Font.pointSize() << ' ' << Colour.toStdString() << (Font.bold() ? " b" : "")
                    << (Font.italic() ? " i" : "") << (Font.underline() ? " u" : "")
                    << (Font.strikeOut() ? " s" : "") << '\n';
        }
    }
    return Out.str();
}

// A run of text with one character format. Style combines the fs flags with "|", and 0 means none.
struct TPiece
{
    QString Text;
    QString Family;
    int Size;
    QColor Color;
    TFontStyles Style;
};

// Appends one line made of differently formatted pieces. With no pieces it adds an empty line,
// since just the closing "\r" is inserted.
void AddLine(TKxRichEdit& Pane, const std::vector<TPiece>& Pieces)
{
    Pane.SetSelStart(Pane.TextLength());
    for (const TPiece& P : Pieces) {
        // Nothing is selected here, so the attributes apply to the text inserted next; they must
        // be set before SetSelText.
        Pane.SelAttributes()->SetName(P.Family);
        Pane.SelAttributes()->SetSize(P.Size);
        Pane.SelAttributes()->SetColor(P.Color);
        Pane.SelAttributes()->SetStyle(P.Style);
        Pane.SetSelText(P.Text);
        // Back to the end, so that the next piece's attributes meet new text and not the piece
        // just written.
        Pane.SetSelStart(Pane.TextLength());
    }
    Pane.SetSelText("\r");
}

class RtfTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Source.setFont(QFont("DejaVu Sans", 10));
        Target.setFont(QFont("DejaVu Serif", 15)); // nothing may come from the reader's defaults
        AddLine(Source, {{"~\t", "DejaVu Sans", 8, Qt::black, fsBold},
                         {" Connected to {host} \\ path", "DejaVu Sans", 8, QColor(0, 0, 255), 0}});
        AddLine(Source, {{"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600", "DejaVu Serif", 12, QColor(), fsItalic},
                         {" struck", "DejaVu Sans Mono", 9, QColor(0, 128, 0), fsStrikeOut | fsUnderline}});
        AddLine(Source, {});
        AddLine(Source, {{"centred; with a\ttab", "DejaVu Sans", 11, QColor(128, 0, 0), fsBold | fsItalic}});
        // A selection inside the first line is enough: paragraph attributes take hold of the whole
        // paragraph.
        Source.SetSelection(0, 3, false);
        Source.Paragraph()->SetTabCount(2);
        // Tab positions are in points, 20 twips each, so 36 and 90 are 720 and 1800 twips in RTF.
        Source.Paragraph()->SetTab(0, 36);
        Source.Paragraph()->SetTab(1, 90);
        Source.Paragraph()->SetFirstIndent(6);
        Source.Paragraph()->SetLeftIndent(12);
        Source.Paragraph()->SetRightIndent(4);
        // LineIndex gives the position of a line's first character, which puts the caret into the
        // line to be changed.
        Source.SetSelStart(Source.LineIndex(3));
        Source.Paragraph()->SetAlignment(paCenter);
        Source.SetSelStart(Source.LineIndex(1));
        Source.Paragraph()->SetAlignment(paRightJustify);
        // A negative indent makes the round trip carry a signed number.
        Source.Paragraph()->SetLeftIndent(-8);
    }

    // Follows the stream mode of the control, so with smSelection the result holds just the
    // selected part. The format stays at RTF afterwards.
    std::string SaveRtf(TKxRichEdit& Pane)
    {
        TStringStream Out;
        Pane.SetStreamFormat(sfRichText);
        Pane.Lines()->SaveToStream(Out);
        return Out.DataString();
    }

    void LoadRtf(TKxRichEdit& Pane, const std::string& Rtf)
    {
        TStringStream In(Rtf);
        Pane.SetStreamFormat(sfRichText);
        Pane.Lines()->LoadFromStream(In);
    }

    TKxRichEdit Source;
    TKxRichEdit Target;
};

TEST_F(RtfTest, TheControlsOwnContentSurvivesARoundTrip)
{
    const std::string Rtf = SaveRtf(Source);
    EXPECT_EQ(Rtf.rfind("{\\rtf1", 0), 0u);
    LoadRtf(Target, Rtf);
    // The four AddLine calls, the empty one included, and no extra line for the closing mark.
    EXPECT_EQ(Target.Lines()->Count(), 4);
    EXPECT_EQ(Describe(Target), Describe(Source));
    // And once more, from what the reader made.
    TKxRichEdit Third;
    // The second pass writes formats that came from the reader, so a loss that builds up from one
    // pass to the next would show here.
    LoadRtf(Third, SaveRtf(Target));
    EXPECT_EQ(Describe(Third), Describe(Source));
}

TEST_F(RtfTest, ASelectionGoesOutAndComesInAlone)
{
    // "~", the tab and the space take positions 0 to 2, and the nine letters of "Connected" take 3
    // to 11; the end, 12, is exclusive.
    Source.SetSelection(3, 12, false); // inside the first line
    Source.SetStreamMode(smSelection);
    const std::string Part = SaveRtf(Source);
    LoadRtf(Target, Part);
    ASSERT_EQ(Target.Lines()->Count(), 1);
    EXPECT_EQ(Target.Lines()->Get(0), "Connected");
    Target.SetSelection(0, 1, false);
    // The selected part carries the colour of its own piece, blue, with no help from the text
    // before it.
    EXPECT_EQ(Target.SelAttributes()->Color(), QColor(0, 0, 255));
}

TEST_F(RtfTest, ForeignRtfLoadsAsFormattedTextAndUnknownWordsAreIgnored)
{
    // Mixes header groups whose text must not appear (font table, style sheet, info, generator)
    // with words and destinations the reader has to skip.
    const std::string Rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1033"
        "{\\fonttbl{\\f0\\fswiss\\fcharset0 DejaVu Sans{\\*\\panose 020b0604020202020204};}"
        "{\\f1\\fmodern\\fprq1\\fcharset0 DejaVu Sans Mono;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n"
        "{\\stylesheet{\\s0 Normal text;}}{\\info{\\author Someone}{\\title A title}}"
        "{\\*\\generator Another Writer 1.0;}\\viewkind4\\uc1\r\n"
        "\\pard\\sa200\\sl276\\slmult1\\qc\\f0\\fs22\\lang9 Caf\\'e9 {\\b bold \\cf1 red} plain\\par\r\n"
        "\\pard\\li720\\ri360\\tx1440 \\f1\\fs20 a\\tab b\\~c\\emdash d\\uc2\\u8364\\'80\\'80 "
        "e\\uc1\\u-10179?\\u-8704? "
        "{\\*\\unknown skipped {nested}}f{\\pict\\wmetafile8\\picw10 0102ab}g\\par\r\n"
        "last \\cf2\\ul under\\ulnone  end\\line next}";
    QTextDocument Doc;
    ASSERT_TRUE(RtfToDocument(QByteArray::fromStdString(Rtf), Doc, 96));
    // Two "\par" end the first two paragraphs, and "\line" starts a new one as well, which makes
    // four.
    ASSERT_EQ(Doc.blockCount(), 4);
    EXPECT_EQ(Doc.findBlockByNumber(0).text(), QStringLiteral(u"Caf\u00E9 bold red plain"));
    EXPECT_EQ(Doc.findBlockByNumber(1).text(), QStringLiteral(u"a\tb\u00A0c\u2014d\u20AC e\U0001F600 fg"));
    EXPECT_EQ(Doc.findBlockByNumber(2).text(), "last under end");
    EXPECT_EQ(Doc.findBlockByNumber(3).text(), "next");

    // A cursor reports the format of the character before it, hence the + 1 to ask about the
    // character at Offset.
    auto FormatAt = [&](int Block, int Offset) {
        QTextCursor C(&Doc);
        C.setPosition(Doc.findBlockByNumber(Block).position() + Offset + 1);
        return C.charFormat();
    };
    EXPECT_EQ(FormatAt(0, 0).fontFamilies().toStringList(), QStringList{"DejaVu Sans"});
    // "\fs" counts half points: 22 is 11 points.
    EXPECT_EQ(FormatAt(0, 0).fontPointSize(), 11);
    EXPECT_EQ(FormatAt(0, 5).fontWeight(), QFont::Bold);                // "bold"
    EXPECT_EQ(FormatAt(0, 10).foreground().color(), QColor(255, 0, 0)); // "red"
    EXPECT_EQ(FormatAt(0, 14).fontWeight(), QFont::Normal);             // the group ended
    EXPECT_EQ(FormatAt(0, 14).foreground().style(), Qt::NoBrush);
    EXPECT_EQ(FormatAt(1, 0).fontFamilies().toStringList(), QStringList{"DejaVu Sans Mono"});
    EXPECT_TRUE(FormatAt(2, 6).fontUnderline());
    // The empty entry before the first ";" of the colour table is number 0, so "\cf2" is the blue
    // one.
    EXPECT_EQ(FormatAt(2, 6).foreground().color(), QColor(0, 0, 255));
    EXPECT_FALSE(FormatAt(2, 12).fontUnderline());

    EXPECT_TRUE(Doc.findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHCenter);
    const QTextBlockFormat Second = Doc.findBlockByNumber(1).blockFormat();
    EXPECT_NEAR(Second.leftMargin(), 48, 0.01); // 720 twips, half an inch, at 96 units per inch
    // 360 twips are a quarter of an inch (1440 twips), so 24 units at 96 per inch.
    EXPECT_NEAR(Second.rightMargin(), 24, 0.01);
    ASSERT_EQ(Second.tabPositions().size(), 1);
    EXPECT_NEAR(Second.tabPositions()[0].position, 96, 0.01);
}

TEST_F(RtfTest, TextThatIsNotRtfIsRefusedAndChangesNothing)
{
    QTextDocument Doc;
    Doc.setPlainText("before");
    for (const char* Data : {"", "plain text", "{\\rtx1 x}", "rtf1"})
        EXPECT_FALSE(RtfToDocument(Data, Doc, 96)) << Data;
    // One document went through all four refusals, so this single check covers each of them.
    EXPECT_EQ(Doc.toPlainText(), "before");
    // A cut-off file still gives what it holds.
    QTextDocument Cut;
    // Both groups are still open when the data ends; the reader keeps the text it has.
    EXPECT_TRUE(RtfToDocument("{\\rtf1 {\\b half", Cut, 96));
    EXPECT_EQ(Cut.toPlainText(), "half");
}

// Tab stops stay until "\pard": paragraphs that each add a stop would give
// paragraph n all n stops, and the text written back would grow with the
// square of its length.
TEST_F(RtfTest, TabStopsThatAddUpAcrossParagraphsStayBounded)
{
    auto Input = [](int Paragraphs) {
        std::string Rtf = "{\\rtf1\\ansi\\tx-40"; // a stop left of the margin is no stop
        for (int I = 1; I <= Paragraphs; ++I)
            Rtf += "\\tx" + std::to_string(I * 20) + "\\tx720 p\\par ";
        return Rtf + "}";
    };
    std::vector<size_t> Written;
    for (const int Paragraphs : {1000, 2000, 4000}) {
        TKxRichEdit Pane;
        LoadRtf(Pane, Input(Paragraphs));
        ASSERT_EQ(Pane.Lines()->Count(), Paragraphs);
        Written.push_back(SaveRtf(Pane).size());
        EXPECT_LE(Written.back(), size_t(Paragraphs) * 300) << Paragraphs;
        // The stops in order, each once, at most the 32 the control holds.
        Pane.SetSelStart(Pane.LineIndex(Paragraphs - 1));
        // By the last paragraph far more than 32 stops have come in. The lowest 32 stay, 20 to 640
        // twips or 1 to 32 points, and the stop at 720 is pushed out although it came with the
        // first paragraph.
        ASSERT_EQ(Pane.Paragraph()->TabCount(), 32);
        for (int T = 0; T < 32; ++T)
            EXPECT_EQ(Pane.Paragraph()->Tab(T), T + 1) << T; // 20 twips to a point
        Pane.SetSelStart(Pane.LineIndex(2));
        EXPECT_EQ(Pane.Paragraph()->TabCount(), 4); // 20, 40, 60 and 720 twips
    }
    // Twice the paragraphs, about twice the text.
    EXPECT_LE(Written[1], Written[0] * 22 / 10);
    // A factor of 2.2 leaves some room above doubling, while quadratic growth would come near 4.
    // Multiplying before dividing matters, as 22 / 10 alone would be 2 in integers.
    EXPECT_LE(Written[2], Written[1] * 22 / 10);
}

TEST_F(RtfTest, TheWriterEscapesWhatRtfReserves)
{
    TKxRichEdit Pane;
    Pane.Lines()->Add("{a}\\b\tc\x01");
    // Braces and backslash get a backslash in front, the tab becomes a word and byte 1 a hex
    // escape. The space after "\tab" ends that word; without it the "c" would be read as part of
    // it.
    const std::string Rtf = SaveRtf(Pane);
    EXPECT_NE(Rtf.find("\\{a\\}\\\\b\\tab c\\'01"), std::string::npos) << Rtf;
    TKxRichEdit Back;
    LoadRtf(Back, Rtf);
    // The space written after "\tab" must not come back as text.
    EXPECT_EQ(Back.Lines()->Get(0), "{a}\\b\tc\x01");
}

} // namespace

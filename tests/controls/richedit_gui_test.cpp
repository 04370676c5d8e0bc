/*
 * Drives the rich edit pane in two ways, as a log that grows line by line and as an edit control
 * with selection, text and paragraph attributes. What goes in through the pane's own calls is
 * mostly read back from the Qt document underneath, so stored formats and real layout are checked
 * and not just the getters. The log tests build each line's text and format from its number alone,
 * which lets them work out afterwards what any remaining line must look like. They share the end
 * position of the log, which has to be brought up to date whenever text arrives by another way
 * than AddLog.
 */
#include "controls/KxRichEd.h"
#include "platform/Messages.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// One kind of log line: a marker character with its TAB, and the colour of the whole line.
struct TLogKind
{
    QString Text; // ends in a TAB, as the display settings keep it
    QColor Color;
};

const TLogKind LogKinds[] = {
    {"~\t", QColor(0, 0, 0)},
    {">\t", QColor(0, 0, 255)},
    {"<\t", QColor(0, 128, 0)},
    {"!\t", QColor(255, 0, 0)},
};

// Style is a set of fs flags joined by OR; 0 means plain text.
struct TLineFormat
{
    QColor Color;
    int Size;
    TFontStyles Style;
};

class RichEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The attribute tests expect this family and size as the pane's defaults, so a change here
        // has to be made there too.
        Pane.setFont(QFont("DejaVu Sans", 10));
        Pane.resize(400, 200);
        Pane.show();
        QApplication::processEvents();
    }

    // The log pane's own steps for one line.
    void AddLog(const QString& Line, const TLineFormat& Format)
    {
        // The order matters: the caret goes to the end first, because attributes set with nothing
        // selected apply to the text inserted at that place. Set before the move, they would
        // belong to the old position.
        Pane.SetSelStart(LogEnd);
        Pane.SelAttributes()->SetSize(Format.Size);
        Pane.SelAttributes()->SetStyle(Format.Style);
        Pane.SelAttributes()->SetColor(Format.Color);
        Pane.Lines()->Add(Line.toStdString());
        Pane.ScrollToBottom();
        // Adding leaves the caret behind the new text, so its position is where the next line has
        // to go.
        LogEnd = Pane.SelStart();
    }

    // One tab stop behind the widest kind text, in points.
    int SetLogTabStop()
    {
        const QFontMetrics Metrics(Pane.font());
        int Widest = 0;
        // Only the marker is measured, not its TAB. If the widest marker measures 11, the stop is
        // set at 31.
        for (const TLogKind& K : LogKinds)
            Widest = std::max(Widest, Metrics.horizontalAdvance(K.Text.left(1)));
        Pane.Paragraph()->SetTableStyle(1);
        // Setting the count to 1 drops any further stops of the paragraph; ExpectLine insists on
        // exactly one.
        Pane.Paragraph()->SetTabCount(1);
        Pane.Paragraph()->SetTab(0, Widest + 20);
        return Widest + 20;
    }

    static TLineFormat FormatOfLine(int I)
    {
        static const TFontStyles Styles[] = {fsBold, 0, fsItalic, fsBold | fsUnderline, fsStrikeOut};
        return {LogKinds[I % 4].Color, I % 3 == 0 ? 12 : 8, Styles[I % 5]};
    }

    static QString TextOfLine(int I) { return LogKinds[I % 4].Text + " message " + QString::number(I); }

    void ExpectLine(int Line, const QString& Text, const TLineFormat& Format, int TabPoints)
    {
        const QTextBlock B = Pane.document()->findBlockByNumber(Line);
        ASSERT_TRUE(B.isValid()) << Line;
        EXPECT_EQ(B.text(), Text) << Line;
        const QFont Default = Pane.document()->defaultFont();
        // A block is split into fragments where its format changes. Checking each of them makes
        // sure the format covers the line from its marker to its end.
        for (auto It = B.begin(); !It.atEnd(); ++It) {
            const QTextCharFormat F = It.fragment().charFormat();
            // The fragment's font holds only what was set on it; the rest is filled in from the
            // document's default font before comparing.
            const QFont Font = F.font().resolve(Default);
            EXPECT_EQ(F.foreground().color(), Format.Color) << Line;
            EXPECT_EQ(Font.pointSize(), Format.Size) << Line;
            EXPECT_EQ(Font.bold(), bool(Format.Style & fsBold)) << Line;
            EXPECT_EQ(Font.italic(), bool(Format.Style & fsItalic)) << Line;
            EXPECT_EQ(Font.underline(), bool(Format.Style & fsUnderline)) << Line;
            EXPECT_EQ(Font.strikeOut(), bool(Format.Style & fsStrikeOut)) << Line;
        }
        const QList<QTextOption::Tab> Tabs = B.blockFormat().tabPositions();
        ASSERT_EQ(Tabs.size(), 1) << Line;
        // Stops are set in points but stored in the document's own units, so the expected value is
        // converted in the same way.
        const qreal Stop = Pane.PointsToUnits(TabPoints);
        EXPECT_NEAR(Tabs[0].position, Stop, 0.01) << Line;
        // The message really starts at the stop: the character after the TAB.
        Pane.document()->size();
        // The call of size() above makes Qt lay the document out, without which there might be no
        // line to ask. The marker is character 0 and the TAB character 1, so position 2 is where
        // the message begins.
        const QTextLine First = B.layout()->lineAt(0);
        EXPECT_NEAR(First.cursorToX(2), Stop, 1.5) << Line;
    }

    void ExpectLog(int Count, int FirstNumber, int TabPoints)
    {
        ASSERT_EQ(Pane.Lines()->Count(), Count);
        for (int I = 0; I < Count; ++I)
            ExpectLine(I, TextOfLine(FirstNumber + I), FormatOfLine(FirstNumber + I), TabPoints);
        EXPECT_EQ(LogEnd, Pane.TextLength());
    }

    TKxRichEdit Pane;
    // Where AddLog puts the next line. It may lie past the end after a clear, which SetSelStart
    // takes as the end of the text.
    int LogEnd = 0;
};

TEST_F(RichEditTest, LogLinesKeepTheirKindsFormatsAndTabStopAlsoAfterClear)
{
    Pane.setReadOnly(true);
    Pane.SetWordWrap(false);
    Pane.SetScrollBars(ssVertical);
    const int Tab = SetLogTabStop();
    for (int I = 0; I < 40; ++I)
        AddLog(TextOfLine(I), FormatOfLine(I));
    ExpectLog(40, 0, Tab);
    // Forty lines do not fit into a pane 200 pixels high, so being at the maximum really means
    // being scrolled down.
    EXPECT_GT(Pane.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(Pane.verticalScrollBar()->value(), Pane.verticalScrollBar()->maximum());

    // Clearing the log keeps LogEnd; the next lines still go to the end.
    Pane.Lines()->Clear();
    EXPECT_EQ(Pane.Lines()->Count(), 0);
    for (int I = 40; I < 48; ++I)
        AddLog(TextOfLine(I), FormatOfLine(I));
    ExpectLog(8, 40, Tab);

    // Restyling after the options change: clear, new font, the tab stop again.
    Pane.Clear();
    Pane.setFont(QFont("DejaVu Serif", 14));
    // The stop is measured with the pane's font, so it can only be worked out after the new font
    // is set.
    const int NewTab = SetLogTabStop();
    LogEnd = 0;
    for (int I = 48; I < 53; ++I)
        AddLog(TextOfLine(I), FormatOfLine(I));
    ExpectLog(5, 48, NewTab);
    // The lines were given size, style and colour but no family, so the name has to follow the
    // control's new font.
    EXPECT_EQ(Pane.SelAttributes()->Name(), "DejaVu Serif");
}

// Lines appended in one moment wait and then go in with one edit, in their
// order and formats, the pane scrolled to its end; anyone who asks the pane
// meanwhile (a line added through Lines among them) finds them in already,
// and Clear drops those still waiting.
TEST_F(RichEditTest, AppendedLinesOfAMomentGoInTogetherInOrder)
{
    Pane.setReadOnly(true);
    Pane.SetWordWrap(false);
    Pane.SetScrollBars(ssVertical);
    const int Tab = SetLogTabStop();
    const auto Append = [&](int I) {
        const TLineFormat F = FormatOfLine(I);
        // The format comes with the line, so neither the caret nor the selection's attributes take
        // part, and LogEnd is not moved.
        Pane.AppendLine(TextOfLine(I), CharFormat(F.Size, F.Style, F.Color));
    };
    int Edits = 0;
    // contentsChange is emitted once for a whole edit block, so the count tells whether the 300
    // lines went in together. It is connected after the tab stop is set, which keeps that change
    // out of the count.
    QObject::connect(Pane.document(), &QTextDocument::contentsChange, [&] { ++Edits; });
    for (int I = 0; I < 300; ++I)
        Append(I);
    // An empty document already has one block, so 1 means that no line has arrived; the loop above
    // never returned to the event loop.
    EXPECT_EQ(Pane.document()->blockCount(), 1) << "nothing goes in before the moment";
    ASSERT_TRUE(WaitUntil([&] { return Pane.document()->blockCount() > 1; }, 1000));
    EXPECT_EQ(Edits, 1);
    EXPECT_EQ(Pane.verticalScrollBar()->value(), Pane.verticalScrollBar()->maximum());
    EXPECT_GT(Pane.verticalScrollBar()->maximum(), 0);

    for (int I = 300; I < 310; ++I)
        Append(I);
    LogEnd = Pane.TextLength();
    AddLog(TextOfLine(310), FormatOfLine(310));
    Append(311);
    LogEnd = Pane.TextLength();
    ExpectLog(312, 0, Tab);

    Append(312);
    Pane.Clear();
    EXPECT_EQ(Pane.TextLength(), 0);
    WaitUntil([] { return false; }, 100);
    EXPECT_EQ(Pane.TextLength(), 0);
}

TEST_F(RichEditTest, PastItsLimitThePaneDropsTheOldestLines)
{
    const int Tab = SetLogTabStop();
    Pane.SetMaxLength(120);
    for (int I = 0; I < 30; ++I)
        AddLog(TextOfLine(I), FormatOfLine(I));
    EXPECT_LE(Pane.TextLength(), 120);
    const int Count = Pane.Lines()->Count();
    ASSERT_GT(Count, 3);
    for (int I = 0; I < Count; ++I)
        ExpectLine(I, TextOfLine(30 - Count + I), FormatOfLine(30 - Count + I), Tab);
}

// Cutting the start of the text makes Qt lay out all the rest again, so a cut
// for every new line made each line cost as much as the whole log.
TEST_F(RichEditTest, PastItsLimitOldLinesGoInFewLargeCuts)
{
    const int Tab = SetLogTabStop();
    constexpr int Limit = 4000, Lines = 2000;
    Pane.SetMaxLength(Limit);
    int Cuts = 0, LongestLine = 0, FullestAfterCut = 0;
    for (int I = 0; I < Lines; ++I) {
        // No two lines have the same text, so a first line that differs after the add proves that
        // a cut took place.
        const std::string FirstBefore = Pane.Lines()->Get(0);
        AddLog(TextOfLine(I), FormatOfLine(I));
        // The added 1 is the paragraph's end, which counts as a character of the text.
        LongestLine = std::max(LongestLine, int(TextOfLine(I).size()) + 1);
        ASSERT_LE(Pane.TextLength(), Limit) << I;
        // The first add only fills the empty first line and is no cut, hence I > 0.
        if (I > 0 && Pane.Lines()->Get(0) != FirstBefore) {
            ++Cuts;
            FullestAfterCut = std::max(FullestAfterCut, Pane.TextLength());
        }
    }
    // Each cut leaves room for an eighth of the limit.
    EXPECT_LE(FullestAfterCut, Limit - Limit / 8 + LongestLine);
    EXPECT_GT(Cuts, 1);
    // At most 2000 * 16 = 32000 characters go in and each cut frees about 500, which allows 32000
    // / 500 + 1 = 65 cuts. One cut for each line past the limit would be far more than a thousand.
    EXPECT_LE(Cuts, Lines * LongestLine / (Limit / 8) + 1);
    const int Count = Pane.Lines()->Count();
    for (int I = 0; I < Count; ++I)
        ExpectLine(I, TextOfLine(Lines - Count + I), FormatOfLine(Lines - Count + I), Tab);
    EXPECT_EQ(LogEnd, Pane.TextLength());
}

TEST_F(RichEditTest, WithoutAMaxLengthThePaneHoldsTwoMillionCharacters)
{
    Pane.SetWordWrap(false);
    ASSERT_EQ(Pane.MaxLength(), 0);
    constexpr int LineLength = 100000;
    // The numbers used all have three digits, so each line is exactly 100000 characters long and
    // tells which one it is.
    auto LineOf = [](int I) { return std::to_string(I) + std::string(LineLength - 3, 'x'); };
    for (int I = 100; I < 119; ++I)
        Pane.Lines()->Add(LineOf(I));
    EXPECT_EQ(Pane.Lines()->Count(), 19) << "1.9 million characters stay";
    Pane.Lines()->Add(LineOf(119)); // past 2,000,000: the first lines go
    // The built-in limit leaves the same eighth free, so at most 1,750,000 characters remain.
    EXPECT_LE(Pane.TextLength(), 2000000 - 2000000 / 8);
    ASSERT_EQ(Pane.Lines()->Count(), 17);
    EXPECT_EQ(Pane.Lines()->Get(0), LineOf(103));
    EXPECT_EQ(Pane.Lines()->Get(16), LineOf(119));
}

TEST_F(RichEditTest, ALineLongerThanTheLimitStillComesIn)
{
    Pane.SetMaxLength(50);
    Pane.Lines()->Add("first");
    const std::string Long(80, 'x');
    // The older line makes room and the new one is kept whole, although its 80 characters alone
    // exceed the limit of 50.
    Pane.Lines()->Add(Long);
    ASSERT_EQ(Pane.Lines()->Count(), 1);
    EXPECT_EQ(Pane.Lines()->Get(0), Long);
    EXPECT_EQ(Pane.SelStart(), Pane.TextLength());
}

// ---------------------------------------------------------------- attributes

class AttributesTest : public RichEditTest
{
protected:
    void SetUp() override
    {
        RichEditTest::SetUp();
        // The words start at 0, 6 and 11, and the tests below name their letters by these
        // positions.
        Pane.Lines()->Add("alpha beta gamma");
        Pane.SetSelection(6, 10, false); // "beta"
    }

    QTextCharFormat FormatAt(int Position)
    {
        // charFormat gives the format of the character before the cursor, so the cursor goes one
        // further: for position 7 it stands at 8 and reads the "e" of "beta".
        QTextCursor C(Pane.document());
        C.setPosition(Position + 1);
        return C.charFormat();
    }
};

TEST_F(AttributesTest, EachTextAttributeReadsBackAsSetAndStaysInTheSelection)
{
    TKxTextAttributes* A = Pane.SelAttributes();
    const struct
    {
        const char* Name;
        std::function<void()> Set;
        std::function<bool()> Check;
    } Rows[] = {
        {"colour", [&] { A->SetColor(QColor(200, 10, 20)); },
         [&] { return A->Color() == QColor(200, 10, 20); }},
        {"automatic colour", [&] { A->SetColor(QColor()); }, [&] { return !A->Color().isValid(); }},
        {"name", [&] { A->SetName("DejaVu Serif"); }, [&] { return A->Name() == "DejaVu Serif"; }},
        {"bold", [&] { A->SetStyle(fsBold); }, [&] { return A->Style() == fsBold; }},
        {"all styles", [&] { A->SetStyle(fsBold | fsItalic | fsUnderline | fsStrikeOut); },
         [&] { return A->Style() == (fsBold | fsItalic | fsUnderline | fsStrikeOut); }},
        {"no style", [&] { A->SetStyle(0); }, [&] { return A->Style() == 0; }},
        {"size", [&] { A->SetSize(17); }, [&] { return A->Size() == 17; }},
        {"fixed pitch", [&] { A->SetPitch(fpFixed); }, [&] { return A->Pitch() == fpFixed; }},
        {"variable pitch", [&] { A->SetPitch(fpVariable); }, [&] { return A->Pitch() == fpVariable; }},
        {"default pitch", [&] { A->SetPitch(fpDefault); }, [&] { return A->Pitch() == fpDefault; }},
    };
    // All the text has one format at first, so this one serves for the characters on both sides of
    // the selection.
    const QTextCharFormat Before = FormatAt(0);
    for (const auto& Row : Rows) {
        Row.Set();
        EXPECT_TRUE(Row.Check()) << Row.Name;
        EXPECT_EQ(FormatAt(0), Before) << Row.Name << ": the text before the selection changed";
        EXPECT_EQ(FormatAt(11), Before) << Row.Name << ": the text after the selection changed";
    }
    // The selection's own characters carry the last values.
    EXPECT_EQ(FormatAt(7).fontPointSize(), 17);
    EXPECT_EQ(FormatAt(7).fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
}

TEST_F(AttributesTest, AnEmptySelectionFormatsTheTextTypedThere)
{
    Pane.SetSelStart(5);
    Pane.SelAttributes()->SetColor(Qt::magenta);
    Pane.SelAttributes()->SetStyle(fsItalic);
    EXPECT_EQ(Pane.SelAttributes()->Color(), QColor(Qt::magenta));
    // The new text takes the two pending attributes and is selected afterwards. It fills positions
    // 5 and 6, so the "b" of "beta" moves from 6 to 8.
    Pane.SetSelText("!!");
    EXPECT_EQ(Pane.SelText(), "!!");
    EXPECT_EQ(FormatAt(5).foreground().color(), QColor(Qt::magenta));
    EXPECT_TRUE(FormatAt(6).fontItalic());
    EXPECT_FALSE(FormatAt(8).fontItalic()); // " beta" kept its format
    EXPECT_EQ(Pane.Lines()->Get(0), "alpha!! beta gamma");
}

TEST_F(AttributesTest, WordAttributesTakeTheWordAtTheCaret)
{
    // With nothing selected the word around the caret is formatted from its first letter, 11, to
    // its last, 15, and the caret stays without a selection.
    Pane.SetSelStart(13); // inside "gamma"
    Pane.WordAttributes()->SetStyle(fsBold);
    EXPECT_EQ(Pane.WordAttributes()->Style(), fsBold);
    EXPECT_TRUE(FormatAt(11).font().bold());
    EXPECT_TRUE(FormatAt(15).font().bold());
    EXPECT_FALSE(FormatAt(7).font().bold());
    EXPECT_EQ(Pane.SelLength(), 0);
}

TEST_F(AttributesTest, DefaultAttributesAreTheControlsFontAndTextColour)
{
    TKxTextAttributes* D = Pane.DefAttributes();
    EXPECT_EQ(D->Name(), "DejaVu Sans");
    EXPECT_EQ(D->Size(), 10);
    // An invalid colour stands for the automatic one. Setting it further down brings back the
    // application's text colour.
    EXPECT_FALSE(D->Color().isValid());
    D->SetSize(15);
    D->SetName("DejaVu Sans Mono");
    D->SetStyle(fsItalic);
    D->SetColor(QColor(1, 2, 3));
    EXPECT_EQ(Pane.document()->defaultFont().pointSize(), 15);
    EXPECT_EQ(Pane.document()->defaultFont().family(), "DejaVu Sans Mono");
    EXPECT_EQ(D->Style(), fsItalic);
    EXPECT_EQ(D->Color(), QColor(1, 2, 3));
    EXPECT_EQ(Pane.palette().color(QPalette::Text), QColor(1, 2, 3));
    // Text without a size of its own shows in the default size.
    EXPECT_EQ(Pane.SelAttributes()->Size(), 15);
    D->SetColor(QColor());
    EXPECT_FALSE(D->Color().isValid());
    EXPECT_EQ(Pane.palette().color(QPalette::Text), QApplication::palette(&Pane).color(QPalette::Text));
}

TEST_F(AttributesTest, AssignFromFontsAndOtherAttributes)
{
    QFont Font("DejaVu Sans Mono", 11);
    Font.setBold(true);
    Font.setUnderline(true);
    // Red is set first so that the font assignment has something to undo: a font carries no
    // colour, and afterwards the colour is automatic again.
    Pane.SelAttributes()->SetColor(Qt::red);
    Pane.SelAttributes()->Assign(Font);
    EXPECT_EQ(Pane.SelAttributes()->Name(), "DejaVu Sans Mono");
    EXPECT_EQ(Pane.SelAttributes()->Size(), 11);
    EXPECT_EQ(Pane.SelAttributes()->Style(), fsBold | fsUnderline);
    EXPECT_FALSE(Pane.SelAttributes()->Color().isValid());
    QFont Back;
    Pane.SelAttributes()->AssignTo(Back);
    EXPECT_EQ(Back.family(), "DejaVu Sans Mono");
    EXPECT_EQ(Back.pointSize(), 11);
    EXPECT_TRUE(Back.bold());
    EXPECT_TRUE(Back.underline());

    Pane.SetSelection(0, 5, false); // "alpha" takes the formats of "beta"
    Pane.SelAttributes()->SetColor(Qt::blue);
    Pane.SetSelection(6, 10, false);
    TKxRichEdit Other;
    Other.Lines()->Add("x");
    Other.SetSelection(0, 1, false);
    Other.SelAttributes()->Assign(*Pane.SelAttributes());
    EXPECT_EQ(Other.SelAttributes()->Name(), "DejaVu Sans Mono");
    EXPECT_EQ(Other.SelAttributes()->Style(), fsBold | fsUnderline);
}

TEST_F(AttributesTest, ParagraphAttributesReadBackAsSet)
{
    TKxParaAttributes* P = Pane.Paragraph();
    // Left comes last, so the indents below are set on a left-aligned paragraph.
    for (TParaAlignment A : {paRightJustify, paCenter, paJustify, paLeftJustify}) {
        P->SetAlignment(A);
        EXPECT_EQ(P->Alignment(), A);
    }
    // The left indent is counted from the first line, not from the margin. With 12 and 20 the
    // later lines start at 32; moving the first line to 30 takes them to 50, and an offset of -10
    // then puts them at 20.
    P->SetFirstIndent(12);
    P->SetLeftIndent(20);
    P->SetRightIndent(7);
    EXPECT_EQ(P->FirstIndent(), 12);
    EXPECT_EQ(P->LeftIndent(), 20);
    EXPECT_EQ(P->RightIndent(), 7);
    P->SetFirstIndent(30); // the later lines keep their offset from the first
    EXPECT_EQ(P->FirstIndent(), 30);
    EXPECT_EQ(P->LeftIndent(), 20);
    P->SetLeftIndent(-10); // a hanging first line
    EXPECT_EQ(P->LeftIndent(), -10);
    EXPECT_EQ(P->FirstIndent(), 30);
    P->SetTableStyle(1);
    EXPECT_EQ(P->TableStyle(), 1);
}

TEST_F(AttributesTest, TabStopsAndTheirCount)
{
    TKxParaAttributes* P = Pane.Paragraph();
    P->SetTabCount(1);
    P->SetTab(0, 50);
    EXPECT_EQ(P->TabCount(), 1);
    EXPECT_EQ(P->Tab(0), 50);
    // Setting stop 3 on an empty list raises the count to 4, and the stops 0 to 2 that were
    // skipped read as 0.
    P->SetTabCount(0);
    P->SetTab(3, 30);
    EXPECT_EQ(P->TabCount(), 4);
    EXPECT_EQ(P->Tab(3), 30);
    EXPECT_EQ(P->Tab(0), 0);
    // The count is capped at 32, so the valid indexes are 0 to 31. Writing past them changes
    // nothing and reading past them gives 0.
    P->SetTabCount(40);
    EXPECT_EQ(P->TabCount(), 32);
    P->SetTab(32, 5); // only 32 stops exist
    EXPECT_EQ(P->TabCount(), 32);
    EXPECT_EQ(P->Tab(99), 0);
}

TEST_F(AttributesTest, NumberingMovesTheLeftIndent)
{
    TKxParaAttributes* P = Pane.Paragraph();
    EXPECT_EQ(P->Numbering(), nsNone);
    // Turning numbering on raises a left indent below 10 to 10, and turning it off sets the indent
    // to 0, even the 25 that was set by hand.
    P->SetNumbering(nsBullet);
    EXPECT_EQ(P->Numbering(), nsBullet);
    EXPECT_EQ(P->LeftIndent(), 10);
    P->SetLeftIndent(25);
    P->SetNumbering(nsArabic); // an indent of 10 or more stays
    EXPECT_EQ(P->Numbering(), nsArabic);
    EXPECT_EQ(P->LeftIndent(), 25);
    P->SetNumbering(nsNone);
    EXPECT_EQ(P->Numbering(), nsNone);
    EXPECT_EQ(P->LeftIndent(), 0);
}

TEST_F(RichEditTest, ParagraphAttributesActOnTheSelectedParagraphsOnly)
{
    for (const char* S : {"one", "two", "three"})
        Pane.Lines()->Add(S);
    // The selection runs from inside "one" to inside "two". Paragraph attributes still take both
    // paragraphs whole, and "three", which starts at 8, stays as it was.
    Pane.SetSelection(1, 5, false); // "one" and "two"
    Pane.Paragraph()->SetAlignment(paCenter);
    Pane.Paragraph()->SetRightIndent(9);
    const QTextDocument* Doc = Pane.document();
    // The alignment is a set of flags that may hold more than the horizontal one, so the single
    // bit is tested.
    auto Centred = [&](int Line) {
        return bool(Doc->findBlockByNumber(Line).blockFormat().alignment() & Qt::AlignHCenter);
    };
    EXPECT_TRUE(Centred(0));
    EXPECT_TRUE(Centred(1));
    EXPECT_FALSE(Centred(2));
    Pane.SetSelStart(9);
    EXPECT_EQ(Pane.Paragraph()->RightIndent(), 0);
}

TEST_F(RichEditTest, ARightToLeftControlSwapsLeftAndRight)
{
    Pane.Lines()->Add("abc");
    Pane.SetSelStart(0);
    Pane.setLayoutDirection(Qt::RightToLeft);
    Pane.Paragraph()->SetAlignment(paLeftJustify);
    EXPECT_EQ(Pane.Paragraph()->Alignment(), paLeftJustify);
    // A fixed width of 300 gives the positions below a known scale: near 300 is the right side,
    // near 0 the left.
    Pane.document()->setTextWidth(300);
    const QTextLine Line = Pane.document()->firstBlock().layout()->lineAt(0);
    EXPECT_GT(Line.cursorToX(0), 200); // shown at the right
    Pane.Paragraph()->SetAlignment(paRightJustify);
    EXPECT_EQ(Pane.Paragraph()->Alignment(), paRightJustify);
    EXPECT_LT(Pane.document()->firstBlock().layout()->lineAt(0).cursorToX(0), 100);
}

// ----------------------------------------------------------------- selection

TEST_F(RichEditTest, SelStartDoesNotScrollAndSelLengthDoes)
{
    for (int I = 0; I < 100; ++I)
        Pane.Lines()->Add("line " + std::to_string(I));
    Pane.ScrollToBottom();
    QScrollBar* Bar = Pane.verticalScrollBar();
    ASSERT_GT(Bar->maximum(), 0);
    // The caret jumps to the top while the view stays at the bottom, which is what lets AddLog
    // move the caret without making the pane jump.
    Pane.SetSelStart(0);
    EXPECT_EQ(Bar->value(), Bar->maximum());
    EXPECT_FALSE(Pane.viewport()->rect().intersects(Pane.cursorRect()));
    Pane.SetSelLength(2);
    EXPECT_TRUE(Pane.viewport()->rect().contains(Pane.cursorRect()));
    EXPECT_LT(Bar->value(), Bar->maximum());
    EXPECT_EQ(Pane.SelText(), "li");
}

TEST_F(RichEditTest, SelectionTextCaretAndLineQueries)
{
    for (const char* S : {"ab", "cde", "f"})
        Pane.Lines()->Add(S);
    Pane.SetSelection(1, 5, false);
    EXPECT_EQ(Pane.SelStart(), 1);
    EXPECT_EQ(Pane.SelLength(), 4);
    EXPECT_EQ(Pane.SelText(), "b\rcd");
    EXPECT_EQ(Pane.CaretPos(), QPoint(2, 1));
    Pane.SetSelText("X\r\nY\nZ"); // CR LF, CR and LF all end paragraphs
    EXPECT_EQ(Pane.SelText(), "X\rY\rZ");
    EXPECT_EQ(Pane.Lines()->Text(), "aX\r\nY\r\nZe\r\nf\r\n");
    // The text is now "aX", "Y", "Ze", "f", starting at 0, 3, 5 and 8. LineIndex takes a line
    // number and gives -1 for one that does not exist.
    EXPECT_EQ(Pane.LineIndex(1), 3);
    EXPECT_EQ(Pane.LineIndex(9), -1);
    // LineLength takes a character position, not a line number: position 4 is the end of the line
    // "Y", which has one character.
    EXPECT_EQ(Pane.LineLength(4), 1);
    EXPECT_EQ(Pane.LineFromChar(6), 2);
    Pane.SetSelection(-5, 999, false); // outside the text means its ends
    EXPECT_EQ(Pane.SelStart(), 0);
    EXPECT_EQ(Pane.SelLength(), Pane.TextLength());
    // The caret is put on the first line, because -1 in the two calls below means the line it
    // stands on.
    Pane.SetSelStart(2);
    EXPECT_EQ(Pane.LineIndex(-1), 0);
    EXPECT_EQ(Pane.LineLength(-1), 2);
}

TEST_F(RichEditTest, SelectionChangesAreReported)
{
    Pane.Lines()->Add("hello world");
    int Changes = 0;
    TObject* From = nullptr;
    Pane.OnSelectionChange = [&](TObject* Sender) {
        ++Changes;
        From = Sender;
    };
    Pane.SetSelStart(3);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(From, &Pane);
    // Setting the position the caret already has is no change and must not be reported.
    Pane.SetSelStart(3);
    EXPECT_EQ(Changes, 1);
    Pane.SetSelLength(4);
    EXPECT_EQ(Changes, 2);
}

// ---------------------------------------------------------------- the pane

TEST_F(RichEditTest, ServerTextIsShownAsItCameAndNothingCanBeUndone)
{
    const std::string Reply = "<b>530</b> &amp; <a href='x'>login</a> <!-- -->";
    Pane.Lines()->Add(Reply);
    EXPECT_EQ(Pane.Lines()->Get(0), Reply);
    EXPECT_FALSE(Pane.SelAttributes()->Style() & fsBold);
    EXPECT_FALSE(Pane.document()->isUndoRedoEnabled());
    EXPECT_FALSE(Pane.document()->isUndoAvailable());
}

TEST_F(RichEditTest, ClearEmptiesTheTextAndKeepsTheParagraphFormat)
{
    const int Tab = SetLogTabStop();
    Pane.Lines()->Add("one");
    // The flag is set by hand so that its reset by Clear can be seen.
    Pane.SetModified(true);
    Pane.Clear();
    EXPECT_EQ(Pane.TextLength(), 0);
    EXPECT_FALSE(Pane.Modified());
    EXPECT_EQ(Pane.Paragraph()->TabCount(), 1);
    EXPECT_EQ(Pane.Paragraph()->Tab(0), Tab);
    EXPECT_EQ(Pane.DefAttributes()->Name(), "DejaVu Sans");
}

TEST_F(RichEditTest, PlainTextHoldsOneFormat)
{
    Pane.Lines()->Add("red");
    Pane.Lines()->Add("plain");
    Pane.SetSelection(0, 3, false);
    Pane.SelAttributes()->SetColor(Qt::red);
    Pane.SetPlainText(true);
    EXPECT_FALSE(Pane.SelAttributes()->Color().isValid());
    EXPECT_EQ(Pane.Lines()->Text(), "red\r\nplain\r\n");
    // Only part of "plain" is selected; the caret then goes to 0, inside "red", to see that the
    // style reached the text outside the selection too.
    Pane.SetSelection(4, 6, false);
    Pane.SelAttributes()->SetStyle(fsBold); // in plain text: the whole text
    Pane.SetSelStart(0);
    EXPECT_EQ(Pane.SelAttributes()->Style(), fsBold);
    Pane.SetPlainText(false);
    EXPECT_EQ(Pane.Lines()->Text(), "red\r\nplain\r\n");
}

TEST_F(RichEditTest, ScrollBarsFollowTheirStyleWordWrapAndHiding)
{
    // A bar the style does not name is off. One it names is shown as needed while hiding is on and
    // always while it is off, except that word wrap turns the horizontal bar off in any case.
    const struct
    {
        TScrollStyle Bars;
        bool Wrap, Hide;
        Qt::ScrollBarPolicy Vertical, Horizontal;
    } Rows[] = {
        {ssBoth, false, true, Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
        {ssBoth, true, true, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff},
        {ssVertical, false, true, Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff},
        {ssHorizontal, false, false, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn},
        {ssNone, false, false, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff},
        {ssVertical, true, false, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff},
    };
    // One pane goes through all the rows, so the policies must come from the three current
    // settings and keep nothing of the row before.
    for (const auto& R : Rows) {
        Pane.SetScrollBars(R.Bars);
        Pane.SetWordWrap(R.Wrap);
        Pane.SetHideScrollBars(R.Hide);
        EXPECT_EQ(Pane.verticalScrollBarPolicy(), R.Vertical) << R.Bars << R.Wrap << R.Hide;
        EXPECT_EQ(Pane.horizontalScrollBarPolicy(), R.Horizontal) << R.Bars << R.Wrap << R.Hide;
        EXPECT_EQ(Pane.lineWrapMode(), R.Wrap ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    }
}

} // namespace

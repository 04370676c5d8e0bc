/*
 * Drives the line list of a rich-edit control through edits, stream transfers and file transfers,
 * and compares the resulting lines, bytes and exceptions with literal values. Text goes in through
 * Fill, LoadPlain or a stream built in the test, and comes back through LinesOf or the bytes a
 * stream or file received. The in-memory stream cuts reads into small blocks and fails on request,
 * so block borders and error paths can be hit exactly. Stream format and mode stay set on the
 * control between calls, so the order of the setters within a test matters.
 */
#include "controls/KxRichEd.h"

#include "platform/SaveFile.h"
#include "rtl/Classes.h"
#include "rtl/SysUtils.h"

#include <QFile>
#include <QStringEncoder>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using TLines = std::vector<std::string>;

// A stream that hands out at most Chunk bytes per read, and can refuse to
// read or to write.
class TChunkedStream : public TStream
{
public:
    // With the defaults the stream is empty and reads up to 1048576 bytes at once, which suits a
    // target for saving.
    explicit TChunkedStream(std::string AData = std::string(), int AChunk = 1 << 20)
        : Data(std::move(AData)), Chunk(AChunk)
    {
    }

    // Reports failure in two ways, since a loader has to cope with both: an exception when
    // FailReads is set, or -1 once the position has reached FailAt. Zero means the end of the
    // data.
    int64_t Read(void* Buffer, int64_t Count) override
    {
        if (FailReads)
            throw EReadError("Stream read error");
        // FailAt is compared with the position where a read starts, not where it ends, so a block
        // that begins before FailAt is delivered whole even if it crosses it.
        if (FailAt >= 0 && Pos >= FailAt)
            return -1; // the platform's read failed, as a failing disk's does
        // The smallest of what was asked for, the block limit and what is left. "abc" with Chunk 2
        // gives 2 bytes, then 1, then 0. After a seek past the end the last term is negative,
        // which the next test turns into an end of data before copy could throw.
        const int64_t N = std::min<int64_t>({Count, Chunk, static_cast<int64_t>(Data.size()) - Pos});
        if (N <= 0)
            return 0;
        Data.copy(static_cast<char*>(Buffer), static_cast<size_t>(N), static_cast<size_t>(Pos));
        Pos += N;
        return N;
    }
    // Appends at the end whatever Pos is, so a seek followed by a write does not overwrite earlier
    // bytes.
    int64_t Write(const void* Buffer, int64_t Count) override
    {
        // A refusal is a count of zero and no exception; the caller notices it only by comparing
        // the count with what it passed.
        if (FailWrites)
            return 0;
        Data.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
        Pos = static_cast<int64_t>(Data.size());
        return Count;
    }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override
    {
        const int64_t Base = Origin == soBeginning ? 0
                             : Origin == soCurrent ? Pos
                                                   : static_cast<int64_t>(Data.size());
        // A target before the start is refused and leaves Pos as it was. A target past the end is
        // accepted, and reads there return 0.
        if (Base + Offset < 0)
            return -1;
        return Pos = Base + Offset;
    }
    // Pos is not adjusted when the data shrinks; growing fills up with zero bytes.
    void SetSize(int64_t NewSize) override { Data.resize(static_cast<size_t>(NewSize)); }

    std::string Data;
    int Chunk;
    int64_t Pos = 0;
    bool FailReads = false;
    bool FailWrites = false;
    int64_t FailAt = -1; // reads from this position on fail (-1: never)
};

// The test framework builds a new fixture object, and with it a new Pane, for each test. Loops
// inside one test share that Pane, so they must clear or overwrite what the previous pass left.
class RichLinesTest : public ::testing::Test
{
protected:
    TLines LinesOf() const
    {
        TLines Result;
        for (int I = 0; I < Pane.Lines()->Count(); ++I)
            Result.push_back(Pane.Lines()->Get(I));
        return Result;
    }

    // Appends to what the control already holds; a caller that wants just these lines clears
    // first.
    void Fill(const TLines& Lines)
    {
        for (const std::string& L : Lines)
            Pane.Lines()->Add(L);
    }

    // Leaves the format at plain text afterwards. The stream mode is not touched, so a test that
    // wants UTF-16 sets the mode before calling this.
    void LoadPlain(const std::string& Bytes, int Chunk)
    {
        TChunkedStream Stream(Bytes, Chunk);
        Pane.SetStreamFormat(sfPlainText);
        Pane.Lines()->LoadFromStream(Stream);
    }

    // The encoder writes no byte order mark by default, so a test that needs one puts it in front
    // itself.
    static std::string Utf16(const QString& Text)
    {
        QStringEncoder Encoder(QStringEncoder::Utf16LE);
        const QByteArray Bytes = Encoder.encode(Text);
        return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
    }

    TKxRichEdit Pane;
};

// ---------------------------------------------------------------- the lines

TEST_F(RichLinesTest, EditingOperationsOnTheLines)
{
    // Each row starts from Before, applies Change to the live list and expects After. Index limits
    // follow Count: after Add("a") the text is "a" plus a paragraph mark, and Count is 1 although
    // an empty paragraph follows. Insert at 1 therefore appends, while Insert at 2 or 3 is past
    // the end and is dropped without an exception, as are negative indexes.
    const struct
    {
        const char* Name;
        TLines Before;
        std::function<void(TRichEditStrings&)> Change;
        TLines After;
    } Rows[] = {
        {"add to an empty control", {}, [](TRichEditStrings& L) { L.Add("S"); }, {"S"}},
        {"insert before the first line", {"S"}, [](TRichEditStrings& L) { L.Insert(0, "a"); }, {"a", "S"}},
        {"insert in the middle", {"a", "c"}, [](TRichEditStrings& L) { L.Insert(1, "b"); }, {"a", "b", "c"}},
        {"insert at the count", {"a"}, [](TRichEditStrings& L) { L.Insert(1, "b"); }, {"a", "b"}},
        {"insert two past the end", {"a"}, [](TRichEditStrings& L) { L.Insert(3, "b"); }, {"a"}},
        {"insert after an empty last line", {"a"}, [](TRichEditStrings& L) { L.Insert(2, "b"); }, {"a"}},
        {"insert at a negative index", {"a"}, [](TRichEditStrings& L) { L.Insert(-1, "b"); }, {"a"}},
        {"put", {"a", "b", "c"}, [](TRichEditStrings& L) { L.Put(1, "B"); }, {"a", "B", "c"}},
        {"put to a missing line", {"a"}, [](TRichEditStrings& L) { L.Put(5, "x"); }, {"a"}},
        {"put to a negative index", {"a"}, [](TRichEditStrings& L) { L.Put(-1, "x"); }, {"a"}},
        {"delete the first", {"a", "b", "c"}, [](TRichEditStrings& L) { L.Delete(0); }, {"b", "c"}},
        {"delete the last", {"a", "b", "c"}, [](TRichEditStrings& L) { L.Delete(2); }, {"a", "b"}},
        {"delete a missing line", {"a"}, [](TRichEditStrings& L) { L.Delete(7); }, {"a"}},
        {"clear", {"a", "b"}, [](TRichEditStrings& L) { L.Clear(); }, {}},
        {"a line with line breaks becomes lines",
         {"a"},
         [](TRichEditStrings& L) { L.Add("b\r\nc\nd"); },
         {"a", "b", "c", "d"}},
        {"UTF-8 text",
         {},
         [](TRichEditStrings& L) { L.Add("Grüße \xe6\x97\xa5 \xf0\x9f\x98\x80"); },
         {"Grüße \xe6\x97\xa5 \xf0\x9f\x98\x80"}},
    };
    for (const auto& Row : Rows) {
        // The rows share one control, so without this the lines of the previous row would show up
        // in the next.
        Pane.Clear();
        Fill(Row.Before);
        Row.Change(*Pane.Lines());
        EXPECT_EQ(LinesOf(), Row.After) << Row.Name;
    }
}

TEST_F(RichLinesTest, AddOnAnEmptyControlEndsTheLineWithAParagraphMark)
{
    Pane.Lines()->Add("S");
    EXPECT_EQ(Pane.Lines()->Count(), 1);
    // One added line gives two paragraphs in the document, the second one empty. The list leaves
    // that trailing empty paragraph out of Count, while TextLength counts the mark as one
    // position: "S" and the mark make 2.
    EXPECT_EQ(Pane.document()->toPlainText(), "S\n");
    EXPECT_EQ(Pane.TextLength(), 2);
    EXPECT_EQ(Pane.SelStart(), 2); // the caret waits after the line
}

TEST_F(RichLinesTest, InsertAfterALastLineWithoutParagraphMark)
{
    // Text set through the selection gets no closing paragraph mark, unlike text from Add, so the
    // last line is still open here.
    Pane.SetSelText("x");
    ASSERT_EQ(Pane.Lines()->Count(), 1);
    // Inserting at Count has to break the open line first, or the result would be "xy". No mark
    // follows "y", so the text stays open at its end.
    Pane.Lines()->Insert(1, "y");
    EXPECT_EQ(LinesOf(), (TLines{"x", "y"}));
    EXPECT_EQ(Pane.document()->toPlainText(), "x\ny");
}

TEST_F(RichLinesTest, LongLinesAreNotCut)
{
    const std::string Long(10000, 'q');
    Pane.Lines()->Add(Long);
    EXPECT_EQ(Pane.Lines()->Get(0), Long);
}

TEST_F(RichLinesTest, StringListOperationsWork)
{
    TStringList Source;
    Source.Add("one");
    Source.Add("two");
    Pane.SetLines(Source);
    // Text closes the last line with CR LF as well, not just the lines between.
    EXPECT_EQ(Pane.Lines()->Text(), "one\r\ntwo\r\n");
    // The search ignores case: "TWO" finds "two" at index 1.
    EXPECT_EQ(Pane.Lines()->IndexOf("TWO"), 1);
    Pane.Lines()->SetText("x\r\ny");
    EXPECT_EQ(LinesOf(), (TLines{"x", "y"}));
    EXPECT_EQ(Pane.Lines()->GetObject(0), nullptr);
}

// -------------------------------------------------------------- plain streams

TEST_F(RichLinesTest, LineEndsSurviveReadsInTinyBlocks)
{
    // Mixed line ends, each loaded in several block sizes. With one byte per read, CR and LF
    // arrive separately, and a loader that forgot the CR would make an extra empty line from
    // "a\r\nb". "\r\n\n\r" holds three breaks (CR LF, LF, CR) and so gives three empty lines. The
    // row with a zero byte passes its length 6, because a plain literal would end at that byte.
    const struct
    {
        std::string Bytes;
        TLines Lines;
    } Rows[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"1\r2\n3\r\n4", {"1", "2", "3", "4"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"\r\n\n\r", {"", "", ""}},
        {std::string("x\0y\r\nz", 6), {std::string("x\0y", 3), "z"}},
        {"caf\xe9", {"caf\xc3\xa9"}}, // not UTF-8: Windows-1252
        {"\xef\xbb\xbf"
         "A\r\n",
         {"A"}},
        {"", {}},
    };
    for (const auto& Row : Rows)
        for (int Chunk : {1, 2, 3, 7, 4096}) {
            // A load replaces the earlier text, so no Clear is needed between passes.
            LoadPlain(Row.Bytes, Chunk);
            EXPECT_EQ(LinesOf(), Row.Lines) << "chunk " << Chunk << " of " << Row.Bytes;
        }
}

TEST_F(RichLinesTest, AHugeLineReadInSmallBlocksStaysOneLine)
{
    // The input is 100005 bytes, which takes at least 14287 reads of at most 7 bytes; no read
    // border may turn into a line break.
    const std::string Big(100000, 'z');
    LoadPlain(Big + "\r\nend", 7);
    EXPECT_EQ(LinesOf(), (TLines{Big, "end"}));
}

TEST_F(RichLinesTest, Utf16TextSurvivesLoadAndSave)
{
    const QString Text = QStringLiteral(u"Gr\u00FC\u00DFe\r\n\u65E5\u672C\r\n\U0001F600 A");
    // Must come before the load, which otherwise would not take the bytes as UTF-16.
    Pane.SetStreamMode(smUnicode);
    // Reading single bytes splits the byte order mark, every 16-bit unit and the surrogate pair
    // D83D DE00 of the last line.
    LoadPlain("\xff\xfe" + Utf16(Text), 1);
    EXPECT_EQ(LinesOf(), (TLines{"Grüße", "\xe6\x97\xa5\xe6\x9c\xac", "\xf0\x9f\x98\x80 A"}));
    TChunkedStream Out;
    Pane.Lines()->SaveToStream(Out);
    // The saved bytes equal the input without its byte order mark, and no line break is added
    // after the open last line.
    EXPECT_EQ(Out.Data, Utf16(Text));
}

TEST_F(RichLinesTest, AFailedLoadLeavesTheTextAsItWas)
{
    Fill({"keep", "these"});
    // Positions 0 to 4 cover "keep". The red colour shows whether formatting survives too; a load
    // that emptied the control and put plain text back would keep the lines but lose it.
    Pane.SetSelection(0, 4, false);
    Pane.SelAttributes()->SetColor(Qt::red);
    // Selects the word again itself, so the check does not depend on where a failed load left the
    // selection.
    auto ExpectUnchanged = [&](const char* What) {
        EXPECT_EQ(LinesOf(), (TLines{"keep", "these"})) << What;
        Pane.SetSelection(0, 4, false);
        EXPECT_EQ(Pane.SelAttributes()->Color(), QColor(Qt::red)) << What;
    };

    TChunkedStream Broken("data", 1);
    Broken.FailReads = true;
    // Written out because EXPECT_THROW checks just the type. The stream throws EReadError, and the
    // caller is to see EOutOfResources with this message instead.
    try {
        Pane.Lines()->LoadFromStream(Broken);
        ADD_FAILURE() << "a stream that cannot be read loaded";
    } catch (const EOutOfResources& E) {
        EXPECT_EQ(E.Message, "Failed to Load Stream");
    }
    ExpectUnchanged("unreadable stream");

    // A read that fails part way is no end of the data: nothing of it loads.
    TChunkedStream Cut("data that breaks off", 4);
    // With blocks of 4, the reads at 0 and 4 deliver "data tha" and the read at 8 returns -1.
    // Taking that for the end of the data would load those 8 characters.
    Cut.FailAt = 8;
    EXPECT_THROW(Pane.Lines()->LoadFromStream(Cut), EOutOfResources);
    ExpectUnchanged("read failing part way");

    Pane.SetStreamMode(smUnicode);
    Pane.SetStreamFormat(sfPlainText);
    TChunkedStream Odd("abc", 2); // half a UTF-16 unit at the end
    EXPECT_THROW(Pane.Lines()->LoadFromStream(Odd), EOutOfResources);
    ExpectUnchanged("odd UTF-16");
}

TEST_F(RichLinesTest, RtfThatIsNotRtfLoadsAsPlainText)
{
    Pane.SetStreamFormat(sfRichText);
    // Blocks of 3 bytes are shorter than the "{\rtf" that opens RTF, so the first read alone
    // cannot settle what the data is.
    TChunkedStream Stream("just\r\ntext", 3);
    Pane.Lines()->LoadFromStream(Stream);
    EXPECT_EQ(LinesOf(), (TLines{"just", "text"}));
    EXPECT_EQ(Pane.SelStart(), 0);
}

TEST_F(RichLinesTest, SavingPlainTextWholeOrTheSelection)
{
    Fill({"alpha", "beta", "gamma"});
    Pane.SetStreamFormat(sfPlainText);
    TChunkedStream All;
    Pane.Lines()->SaveToStream(All);
    EXPECT_EQ(All.Data, "alpha\r\nbeta\r\ngamma\r\n");

    // "alpha" takes positions 0 to 4, its mark 5 and "beta" 6 to 9, so 2 to 8 covers "pha", the
    // mark and "be". The mark is saved as CR LF, which makes 7 bytes from 6 positions.
    Pane.SetSelection(2, 8, false);
    Pane.SetStreamMode(smSelection);
    TChunkedStream Part;
    Pane.Lines()->SaveToStream(Part);
    EXPECT_EQ(Part.Data, "pha\r\nbe");

    // Mode and selection are still those of the save above. The selected part gives way to "X", a
    // break and "Y" between "al" and "ta".
    TChunkedStream In("X\nY", 1);
    Pane.Lines()->LoadFromStream(In); // only the selection is replaced
    EXPECT_EQ(LinesOf(), (TLines{"alX", "Yta", "gamma"}));
}

TEST_F(RichLinesTest, AStreamThatRefusesBytesFailsTheSave)
{
    Fill({"text"});
    TChunkedStream Full;
    Full.FailWrites = true;
    // Both formats are tried, because the refused count must be noticed whichever of them produces
    // the bytes.
    for (TRichStreamFormat Format : {sfPlainText, sfRichText}) {
        Pane.SetStreamFormat(Format);
        try {
            Pane.Lines()->SaveToStream(Full);
            ADD_FAILURE() << "a refused write was reported as saved";
        } catch (const EOutOfResources& E) {
            EXPECT_EQ(E.Message, "Failed to Save Stream");
        }
    }
}

// --------------------------------------------------------------------- files

std::string ReadFile(const std::string& Name)
{
    QFile F(QString::fromStdString(Name));
    // The marker text matches none of the expected contents, so a file that was not written shows
    // up as a failed comparison.
    if (!F.open(QIODevice::ReadOnly))
        return "<missing>";
    // The file is opened without text translation, so CR LF is compared as stored.
    return F.readAll().toStdString();
}

TEST_F(RichLinesTest, FileExtensionsChooseTheFormatForTheCall)
{
    Fill({"one", "two"});
    Pane.SetStreamFormat(sfRichText);
    // The name has no folder, so the file lands in the working directory, from where the loads
    // further down read it.
    Pane.Lines()->SaveToFile("log.txt");
    EXPECT_EQ(ReadFile("log.txt"), "one\r\ntwo\r\n");
    // The extension decides for this one call; the property keeps its value.
    EXPECT_EQ(Pane.StreamFormat(), sfRichText);

    Pane.SetStreamFormat(sfPlainText);
    Pane.Lines()->SaveToFile("log.RTF");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(ReadFile("log.RTF").rfind("{\\rtf1", 0), 0u);
    EXPECT_EQ(Pane.StreamFormat(), sfPlainText);

    Pane.SetStreamFormat(sfDefault); // other names follow the stream format
    Pane.Lines()->SaveToFile("log.out");
    EXPECT_EQ(ReadFile("log.out").rfind("{\\rtf1", 0), 0u);
    // Under sfDefault the control's plain-text setting decides: the same name got RTF above and
    // gets plain text now, replacing the first file.
    Pane.SetPlainText(true);
    Pane.Lines()->SaveToFile("log.out");
    EXPECT_EQ(ReadFile("log.out"), "one\r\ntwo\r\n");

    // Emptied before the load, or the old lines would satisfy the check even if nothing was
    // loaded.
    Pane.Clear();
    Pane.SetPlainText(false);
    Pane.SetStreamFormat(sfRichText);
    Pane.Lines()->LoadFromFile("log.txt"); // plain although the format says RTF
    EXPECT_EQ(LinesOf(), (TLines{"one", "two"}));
    EXPECT_EQ(Pane.StreamFormat(), sfRichText);
    Pane.Clear();
    Pane.Lines()->LoadFromFile("log.RTF");
    EXPECT_EQ(LinesOf(), (TLines{"one", "two"}));
}

TEST_F(RichLinesTest, FileFailuresKeepTextAndFiles)
{
    Fill({"kept"});
    EXPECT_THROW(Pane.Lines()->LoadFromFile("missing.txt"), EFOpenError);
    EXPECT_EQ(LinesOf(), TLines{"kept"});
    // The folder does not exist, so the file cannot be created; that has its own exception type,
    // apart from a failed write.
    EXPECT_THROW(Pane.Lines()->SaveToFile("no/such/folder/log.txt"), EFCreateError);

    Pane.Lines()->SaveToFile("old.txt");
    // Fill appends, so the control now holds "kept" and 5000 letters, far more than the 100 bytes
    // allowed below.
    Fill({std::string(5000, 'n')});
    SetSaveFileWriteLimitForTesting(100);
    EXPECT_THROW(Pane.Lines()->SaveToFile("old.txt"), EOutOfResources);
    // EXPECT_THROW does not leave the test when it fails, so this line is reached and the limit
    // does not carry over into later saves.
    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_EQ(ReadFile("old.txt"), "kept\r\n"); // the old file is whole
}

} // namespace

// Line ends of text transfers: CR LF on the wire, LF on this disk, a lone CR
// kept; the same result however the data is cut into blocks.
#include "protocol/LineEnds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds Data through a converter in blocks that end at the given cut points.
std::string Convert(TLineEndDirection Direction, const std::string& Data,
                    const std::vector<std::size_t>& Cuts)
{
    TLineEnds Ends;
    Ends.Start(Direction);
    std::string Out;
    std::size_t From = 0;
    std::vector<std::size_t> Stops = Cuts;
    Stops.push_back(Data.size());
    for (const std::size_t To : Stops) {
        std::string Block(TLineEnds::MaxOutput(To - From), '\0');
        Block.resize(Ends.Convert(Data.data() + From, To - From, Block.data()));
        Out += Block;
        From = To;
    }
    char Last[1];
    Out.append(Last, Ends.Finish(Last));
    EXPECT_EQ(Ends.Finish(Last), 0u) << "a second finish wrote again";
    return Out;
}

struct LineEndCase
{
    const char* Name;
    std::string Wire;  // what a download receives
    std::string Local; // what it stores
    std::string Up;    // what an upload of Local sends
};

const LineEndCase Cases[] = {
    {"empty", "", "", ""},
    {"one line", "hi\r\n", "hi\n", "hi\r\n"},
    {"no final line end", "a\r\nb", "a\nb", "a\r\nb"},
    {"bare LF stays", "a\nb\n", "a\nb\n", "a\r\nb\r\n"},
    {"lone CR stays", "a\rb\r\n", "a\rb\n", "a\rb\r\n"},
    {"CR at the very end", "a\r", "a\r", "a\r"},
    {"CR CR LF", "a\r\r\n", "a\r\n", "a\r\n"},
    {"empty lines", "\r\n\r\n\n", "\n\n\n", "\r\n\r\n\r\n"},
    {"LF CR", "\n\r", "\n\r", "\r\n\r"},
};

TEST(LineEnds, DownloadAndUploadInOneBlock)
{
    for (const LineEndCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(Convert(TLineEndDirection::ToLocal, C.Wire, {}), C.Local);
        EXPECT_EQ(Convert(TLineEndDirection::ToWire, C.Local, {}), C.Up);
    }
}

// A line end cut between two blocks is still one line end, wherever the cut
// falls; byte by byte too.
TEST(LineEnds, EveryCutBetweenBlocksGivesTheSameResult)
{
    for (const LineEndCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        for (std::size_t Cut = 0; Cut <= C.Wire.size(); ++Cut)
            EXPECT_EQ(Convert(TLineEndDirection::ToLocal, C.Wire, {Cut}), C.Local) << "cut at " << Cut;
        for (std::size_t Cut = 0; Cut <= C.Local.size(); ++Cut)
            EXPECT_EQ(Convert(TLineEndDirection::ToWire, C.Local, {Cut}), C.Up) << "cut at " << Cut;
        std::vector<std::size_t> Bytes;
        for (std::size_t I = 1; I < C.Wire.size(); ++I)
            Bytes.push_back(I);
        EXPECT_EQ(Convert(TLineEndDirection::ToLocal, C.Wire, Bytes), C.Local);
    }
}

// A file that already holds CR LF goes up unchanged, and a download of what
// an upload sent gives back the LF file.
TEST(LineEnds, AFileWithCrLfGoesUpUnchangedAndARoundTripKeepsTheLfFile)
{
    const std::string Windows = "one\r\ntwo\r\n";
    EXPECT_EQ(Convert(TLineEndDirection::ToWire, Windows, {4}), Windows);
    const std::string Text = "line\n\nlast";
    EXPECT_EQ(Convert(TLineEndDirection::ToLocal, Convert(TLineEndDirection::ToWire, Text, {5}), {5}), Text);
}

} // namespace

// The send-queue block: bytes come out in the order they went in, a full block
// takes nothing more, and an emptied block starts again at its beginning.
#include "protocol/SocketBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string PendingText(const TBuffer& Block)
{
    int Len = -1;
    const char* Data = Block.Peek(Len);
    return Data == nullptr ? std::string() : std::string(Data, static_cast<std::size_t>(Len));
}

TEST(SocketBuffer, SizeBelowOneMakesOneFrame)
{
    EXPECT_EQ(TBuffer(0).BufSize(), 1514);
    EXPECT_EQ(TBuffer(-5).BufSize(), 1514);
    EXPECT_EQ(TBuffer(1460).BufSize(), 1460);
}

TEST(SocketBuffer, EmptyBlockPeeksNothing)
{
    TBuffer Block(8);
    int Len = 99;
    EXPECT_EQ(Block.Peek(Len), nullptr);
    EXPECT_EQ(Len, 0);
    EXPECT_EQ(Block.Remove(5), 0);
}

TEST(SocketBuffer, WriteTakesOnlyWhatFits)
{
    TBuffer Block(8);
    EXPECT_EQ(Block.Write("abcde", 5), 5);
    EXPECT_EQ(Block.Write("fghij", 5), 3);
    EXPECT_EQ(Block.Write("k", 1), 0);
    EXPECT_EQ(PendingText(Block), "abcdefgh");
}

TEST(SocketBuffer, RemoveAdvancesAndAnEmptiedBlockIsReusedFromItsStart)
{
    TBuffer Block(8);
    Block.Write("abcdefgh", 8);
    EXPECT_EQ(Block.Remove(3), 3);
    EXPECT_EQ(PendingText(Block), "defgh");
    // A full block with unsent bytes takes nothing, even though its front is free.
    EXPECT_EQ(Block.Write("x", 1), 0);
    EXPECT_EQ(Block.Remove(100), 5);
    EXPECT_EQ(Block.Pending(), 0);
    EXPECT_EQ(Block.Write("12345678", 8), 8);
    EXPECT_EQ(PendingText(Block), "12345678");
}

TEST(SocketBuffer, NegativeCountsChangeNothing)
{
    TBuffer Block(8);
    EXPECT_EQ(Block.Write("abc", -1), 0);
    Block.Write("abc", 3);
    EXPECT_EQ(Block.Remove(-2), 0);
    EXPECT_EQ(PendingText(Block), "abc");
}

} // namespace

// Line mode of the socket component (lines across reads, the line limit, echo
// and editing, leaving and re-entering line mode, the last line at close) and
// the blocking waits of the sync socket. Every loop must end on any input.
#include "SocketTestPeer.h"
#include "protocol/AsyncSocket.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace sockettest;

namespace {

// A line-mode socket connected to a plain POSIX server socket that the test
// writes to. Pieces records what each Receive of the handler returned.
class LineSocketTest : public ::testing::Test
{
protected:
    // The handlers go in before Connect, so no event can arrive without one. Once the client
    // reports its connection, the server side is already queued on Listener and accept has
    // something to return.
    void SetUp() override
    {
        S.SetLineMode(true);
        S.OnSessionConnected = [this](TObject*, uint16_t E) { Connected = E == 0; };
        S.OnSessionClosed = [this](TObject*, uint16_t) { Pieces.push_back("<closed>"); };
        ReadWith(4096);
        S.SetAddr("127.0.0.1");
        S.SetPort(std::to_string(kxtest::LocalPort(Listener.get())));
        S.Connect();
        ASSERT_TRUE(WaitFor([this] { return Connected; }));
        Server.reset(::accept(Listener.get(), nullptr, nullptr));
        ASSERT_TRUE(Server.valid());
    }

    // The handler reads once per call with a buffer of Size bytes.
    void ReadWith(int Size)
    {
        // Size is captured by value because the handler runs long after ReadWith has returned.
        // Calling ReadWith again replaces the handler, which lets a test change the buffer size
        // midway.
        S.OnDataAvailable = [this, Size](TObject*, uint16_t) {
            std::string Buf(static_cast<std::size_t>(Size), '\0');
            const int N = S.Receive(Buf.data(), Size);
            if (N > 0)
                Pieces.push_back(Buf.substr(0, static_cast<std::size_t>(N)));
        };
    }

    // A failed assertion here only leaves Feed; the calling test carries on and then fails at its
    // next wait.
    void Feed(const std::string& Bytes) { ASSERT_TRUE(SendBytes(Server.get(), Bytes)); }
    bool WaitPieces(std::size_t Count)
    {
        return WaitFor([&] { return Pieces.size() >= Count; });
    }
    // The match is exact: a test that expects 3 held bytes does not pass while 2 or 4 are held.
    bool WaitHeld(int Count)
    {
        return WaitFor([&] { return S.ReceivedCount() == Count; });
    }

    // Port 0 lets the system pick a free port, which SetUp then reads back with LocalPort.
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    kxtest::Fd Server;
    TAsyncSocket S;
    bool Connected = false;
    std::vector<std::string> Pieces;
};

using Lines = std::vector<std::string>;

TEST_F(LineSocketTest, OneReadGivesOneLineAndHoldsTheRest)
{
    EXPECT_FALSE(S.LineReceivedFlag());
    Feed("ab\r\ncd");
    ASSERT_TRUE(WaitPieces(1));
    // "cd" has no marker yet, so its 2 bytes stay in the socket and ReceivedCount shows them.
    ASSERT_TRUE(WaitHeld(2));
    EXPECT_EQ(Pieces, Lines{"ab\r\n"});
    EXPECT_TRUE(S.LineReceivedFlag());
    Feed("\r\n");
    ASSERT_TRUE(WaitPieces(2));
    EXPECT_EQ(Pieces, (Lines{"ab\r\n", "cd\r\n"}));
}

TEST_F(LineSocketTest, SmallBufferGetsTheLineInPiecesWithinOneDelivery)
{
    // The line is 9 bytes with its marker, so a 2-byte buffer takes five reads, and the marker
    // itself is split between the last two. The 4 bytes of "next" stay held.
    ReadWith(2);
    Feed("abcdefg\r\nnext");
    ASSERT_TRUE(WaitPieces(5));
    EXPECT_EQ(Pieces, (Lines{"ab", "cd", "ef", "g\r", "\n"}));
    EXPECT_EQ(S.ReceivedCount(), 4);
}

TEST_F(LineSocketTest, LinesAndMarkersSplitAcrossReads)
{
    Feed("hel");
    ASSERT_TRUE(WaitHeld(3));
    Feed("lo\r\nwor");
    ASSERT_TRUE(WaitHeld(3));
    // A CR alone does not end the line: the 3 held bytes of "wor" grow to 6, and nothing is
    // delivered until the LF comes.
    Feed("ld\r");
    ASSERT_TRUE(WaitHeld(6));
    Feed("\ntwo\r\nthree\r\n");
    ASSERT_TRUE(WaitPieces(4));
    EXPECT_EQ(Pieces, (Lines{"hello\r\n", "world\r\n", "two\r\n", "three\r\n"}));
    EXPECT_EQ(S.ReceivedCount(), 0);
}

TEST_F(LineSocketTest, LineFeedAloneAsMarker)
{
    // With LF as the marker a CR is ordinary data and stays in "two\r\n". An empty line still
    // arrives, as its marker alone.
    S.LineEnd = "\n";
    Feed("one\ntwo\r\n\nthree");
    ASSERT_TRUE(WaitPieces(3));
    EXPECT_EQ(Pieces, (Lines{"one\n", "two\r\n", "\n"}));
    ASSERT_TRUE(WaitHeld(5));
}

TEST_F(LineSocketTest, LineLimitDropsTheHeldBytesUnlessTheHandlerKeepsThem)
{
    // The dropping pass has to come first: both passes share one connection, and the keeping pass
    // leaves its 70000 bytes held.
    for (const bool Keep : {false, true}) {
        SCOPED_TRACE(Keep);
        int Reported = 0;
        // ClearData arrives as true, so the held bytes are lost unless the handler sets it to
        // false.
        S.OnLineLimitExceeded = [&](TObject*, int Length, bool& ClearData) {
            EXPECT_TRUE(ClearData);
            Reported = Length;
            ClearData = !Keep;
        };
        // Paused, so that the whole block waits for one read.
        S.Pause();
        Feed(std::string(70000, 'x'));
        S.Resume();
        ASSERT_TRUE(WaitFor([&] { return Reported > 0; }));
        EXPECT_GT(Reported, 65536);
        if (Keep) {
            ASSERT_TRUE(WaitHeld(70000));
        } else {
            EXPECT_EQ(S.ReceivedCount(), 0);
        }
        // Bytes over the limit never reach OnDataAvailable, whether they are kept or dropped.
        EXPECT_TRUE(Pieces.empty());
    }
}

TEST_F(LineSocketTest, HeldBytesAreTheLastLineWhenTheConnectionCloses)
{
    Feed("first\r\nxyz");
    // Closing the server end turns the unmarked "xyz" into a last line, which must be delivered
    // before the closed event.
    Server.reset();
    ASSERT_TRUE(WaitPieces(3));
    EXPECT_EQ(Pieces, (Lines{"first\r\n", "xyz", "<closed>"}));
}

TEST_F(LineSocketTest, HandlerThatReadsNothingIsCalledOncePerLine)
{
    int Calls = 0;
    S.OnDataAvailable = [&](TObject*, uint16_t) { ++Calls; };
    Feed("a\r\nb\r\nc");
    // Waiting for the held count as well makes sure that both lines are gone and only "c" remains.
    ASSERT_TRUE(WaitFor([&] { return Calls >= 2 && S.ReceivedCount() == 1; }));
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(S.RcvdCount(), 0) << "unread lines are dropped, not offered again";
}

TEST_F(LineSocketTest, LeavingLineModeOffersHeldBytesBeforeNewOnes)
{
    Feed("ab\r\ncd");
    ASSERT_TRUE(WaitHeld(2));
    S.SetLineMode(false);
    Feed("ef");
    auto Plain = [&] {
        std::string Text;
        // Pieces[0] came from line mode. The rest is joined, since without lines the bytes may
        // come as "cd" and "ef" or as one block.
        for (std::size_t I = 1; I < Pieces.size(); ++I)
            Text += Pieces[I];
        return Text;
    };
    ASSERT_TRUE(WaitFor([&] { return Plain().size() >= 4; }));
    EXPECT_EQ(Pieces[0], "ab\r\n");
    EXPECT_EQ(Plain(), "cdef");
}

TEST_F(LineSocketTest, HandlerLeavingLineModeMidLineKeepsItsUnreadPart)
{
    bool First = true;
    S.OnDataAvailable = [&](TObject*, uint16_t) {
        char Buf[100];
        // The first call takes 2 of the line's 8 bytes and then leaves line mode. The other 6 must
        // be offered again, together with "rest", and all 10 fit the second read.
        const int N = S.Receive(Buf, First ? 2 : sizeof Buf);
        if (N > 0)
            Pieces.emplace_back(Buf, static_cast<std::size_t>(N));
        if (First)
            S.SetLineMode(false);
        First = false;
    };
    Feed("abcdef\r\nrest");
    ASSERT_TRUE(WaitFor([&] { return S.ReceivedCount() == 0 && Pieces.size() >= 2; }));
    EXPECT_EQ(Pieces, (Lines{"ab", "cdef\r\nrest"}));
}

TEST_F(LineSocketTest, SwitchingModesWithAPartialLineHeldEndsEveryLoop)
{
    int PlainCalls = 0;
    Feed("abc");
    // The bytes must be held before the mode changes, or they could arrive as plain data instead
    // of a partial line.
    ASSERT_TRUE(WaitHeld(3));
    // Out of line mode a handler that reads nothing is offered the bytes once.
    S.OnDataAvailable = [&](TObject*, uint16_t) { ++PlainCalls; };
    S.SetLineMode(false);
    ASSERT_TRUE(WaitFor([&] { return PlainCalls == 1; }));
    // Back in line mode the partial line waits for its marker.
    ReadWith(4096);
    S.SetLineMode(true);
    Feed("\r\n");
    ASSERT_TRUE(WaitPieces(1));
    EXPECT_EQ(Pieces, Lines{"abc\r\n"});
    EXPECT_EQ(PlainCalls, 1);
}

TEST_F(LineSocketTest, EchoSendsTheBytesBack)
{
    S.LineEcho = true;
    Feed("hi\r\n");
    ASSERT_TRUE(WaitPieces(1));
    EXPECT_EQ(ReadExactly(Server.get(), 4), "hi\r\n");
}

TEST_F(LineSocketTest, EditingAppliesBackspaceAndTabAcrossReads)
{
    // Two backspaces cut "abc" to "a", X makes it 2 characters, and the tab fills up to column 8
    // with 6 spaces. The first wait makes the backspaces edit bytes from an earlier read.
    S.LineEdit = true;
    S.LineEcho = true;
    Feed("abc");
    ASSERT_TRUE(WaitHeld(3));
    Feed("\b\bX\td\r\n");
    ASSERT_TRUE(WaitPieces(1));
    EXPECT_EQ(Pieces, Lines{"aX      d\r\n"});
    // Each backspace is echoed as back, space, back to wipe the character: 3 + 6 + 1 + 6 + 1 + 2
    // gives 19 bytes.
    EXPECT_EQ(ReadExactly(Server.get(), 19), std::string("abc\b \b\b \bX      d\r\n"));
}

TEST(LineSocket, HandlerMayDeleteTheSocketWhileLinesAreHeld)
{
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    auto* S = new TAsyncSocket;
    S->SetLineMode(true);
    int Lines = 0;
    S->OnDataAvailable = [&](TObject*, uint16_t) {
        ++Lines;
        // The socket is deleted inside its own event with "two" still undelivered. A count of 1
        // shows that delivery stopped there.
        delete S;
    };
    S->SetAddr("127.0.0.1");
    S->SetPort(std::to_string(kxtest::LocalPort(Listener.get())));
    S->Connect();
    ASSERT_TRUE(kxtest::WaitReadable(Listener.get(), WaitMs));
    kxtest::Fd Server(::accept(Listener.get(), nullptr, nullptr));
    SendBytes(Server.get(), "one\r\ntwo\r\nthree");
    ASSERT_TRUE(WaitFor([&] { return Lines > 0; }));
    EXPECT_EQ(Lines, 1);
}

// ------------------------------------------------------------- sync socket

TEST(SyncSocket, WaitForFlagEndsWhenAnEventSetsTheFlag)
{
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    TAsyncSocket S;
    bool Done = false;
    S.OnSessionConnected = [&](TObject*, uint16_t) { Done = true; };
    // Connect only starts the connection; the wait that follows handles events until the connected
    // handler sets Done, and then returns 0.
    const int Result = S.RunAndWait(
        [&] {
            S.SetAddr("127.0.0.1");
            S.SetPort(std::to_string(kxtest::LocalPort(Listener.get())));
            S.Connect();
        },
        Done);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(S.State(), wsConnected);
}

TEST(SyncSocket, WaitForFlagTimesOut)
{
    TAsyncSocket S;
    S.WaitTimeout = 200;
    bool Done = false;
    // Nothing ever sets the flag, so the wait ends by WaitTimeout and returns 12001. A flag that
    // is already set gives 0, even on a socket that never connected.
    EXPECT_EQ(S.WaitForFlag(Done), 12001);
    Done = true;
    EXPECT_EQ(S.WaitForFlag(Done), 0);
}

} // namespace

// The asynchronous socket component on loopback: error texts and resolution,
// the order of its events, the send queue, listening, lookups, failures in
// handlers, handlers that destroy the socket, and sockets owned by a worker.
#include "SocketTestPeer.h"
#include "protocol/AsyncSocket.h"
#include "rtl/Thread.h"
#include "support/FreePort.h"
#include "support/LoopbackSocket.h"
#include "support/TestFiles.h"

#include <QThread>

#include <gtest/gtest.h>

#include <netdb.h>

#include <memory>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

using namespace sockettest;

namespace {

// ------------------------------------------------------------------ helpers

// Records every event of a socket as a line of text, in order.
struct TEventLog
{
    // Tests compare this list as a whole to prove order, or clear it first so that lines left from
    // connecting cannot satisfy a later wait.
    std::vector<std::string> Lines;

    // Assigns five handlers and replaces whatever was set there, so a test that later sets one of
    // these itself loses its lines in the log. Data, send-data, error and lookup events are left
    // free for the tests. The lambdas keep a pointer to this log, so it must stay at the same
    // address while the socket can still raise events.
    void Hook(TCustomAsyncSocket& S)
    {
        // States are written as their enum numbers. A plain connection starts with "state 7>1",
        // where 7 is wsClosed, so renumbering TSocketState breaks the expected lists in the event
        // order tests.
        S.OnChangeState = [this](TObject*, TSocketState Old, TSocketState New) {
            Lines.push_back("state " + std::to_string(Old) + ">" + std::to_string(New));
        };
        S.OnSessionConnected = [this](TObject*, uint16_t E) {
            Lines.push_back("connected " + std::to_string(E));
        };
        S.OnSessionClosed = [this](TObject*, uint16_t E) { Lines.push_back("closed " + std::to_string(E)); };
        S.OnSessionAvailable = [this](TObject*, uint16_t E) {
            Lines.push_back("available " + std::to_string(E));
        };
        S.OnDataSent = [this](TObject*, uint16_t E) { Lines.push_back("sent " + std::to_string(E)); };
    }
    int Count(const std::string& Line) const
    {
        // Whole lines are compared, not prefixes: "closed 10054" does not count as "closed 0".
        // Tests use this to tell a close that carries an error code from a normal one.
        return static_cast<int>(std::count(Lines.begin(), Lines.end(), Line));
    }
    bool Has(const std::string& Line) const { return Count(Line) > 0; }
};

// A socket whose destructor tells the test that it ran.
class TWatchedSocket : public TAsyncSocket
{
public:
    explicit TWatchedSocket(bool* Destroyed) : FDestroyed(Destroyed) {}
    // Runs before the base class destructor, so the flag is already true while the base part is
    // still being torn down. The bool belongs to the test and must outlive the socket.
    ~TWatchedSocket() override { *FDestroyed = true; }

private:
    bool* FDestroyed;
};

// The socket must be closed, since the setters raise otherwise. For a stream socket the outcome
// arrives as events, so the caller has to run the loop afterwards, usually through WaitFor. Proto
// is left as it stands, so a datagram test sets it beforehand.
void ConnectTo(TCustomAsyncSocket& S, uint16_t Port)
{
    S.SetAddr("127.0.0.1");
    S.SetPort(std::to_string(Port));
    S.Connect();
}

// A listening POSIX socket and a TAsyncSocket connected to it, with the
// server side of the connection accepted.
struct TConnectedPair
{
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    TAsyncSocket Client;
    TEventLog Log;
    kxtest::Fd Server;

    bool Open(TSocketLingerOnOff Linger = wsLingerOn)
    {
        // The log is hooked before connecting so that it also holds the state changes made during
        // Connect itself. Tests that check the full order depend on this.
        Log.Hook(Client);
        Client.LingerOnOff = Linger;
        ConnectTo(Client, kxtest::LocalPort(Listener.get()));
        // The kernel completes a loopback handshake from the listener's backlog, so the client can
        // report "connected 0" before anyone accepts. Waiting for that line first means a
        // connection is already queued and the blocking accept below returns at once.
        if (!WaitFor([&] { return Log.Has("connected 0"); }))
            return false;
        Server.reset(::accept(Listener.get(), nullptr, nullptr));
        return Server.valid();
    }
};

// ------------------------------------------------------- texts and resolution

TEST(SocketLibrary, ErrorTexts)
{
    // The table mixes known codes with three that must fall back to one common text: 10001 and
    // 12345 are numbers without an entry, and -1 checks a negative value.
    const std::pair<int, const char*> Cases[] = {
        {0, "No Error"},
        {10035, "Operation would block"},
        {10054, "Connection reset by peer"},
        {10061, "Connection refused"},
        {10093, "WinSock not initialized"},
        {11001, "Host not found"},
        {11004, "No Data"},
        {12345, "Not a WinSock error"},
        {10001, "Not a WinSock error"},
        {-1, "Not a WinSock error"},
    };
    for (const auto& [Code, Text] : Cases)
        EXPECT_EQ(SocketErrorText(Code), Text) << Code;
}

TEST(SocketLibrary, IsDottedQuad)
{
    const std::pair<const char*, bool> Cases[] = {
        {"10.0.0.1", true},
        {"  10.0.0.1  ", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"10.0.0", false},
        {"10.0.0.256", false},
        {"256.0.0.1", false},
        {".10.0.0.1", false},
        {"10.0.0.", false},
        {"10..0.1", false},
        {"10.0.0.1x", false},
        {"10.0.0.1 x", false},
        {"10.0.0.1.5", false},
        {"10.0.0.99999999999999", false},
        {"", false},
        {"host.example", false},
    };
    for (const auto& [Text, Expected] : Cases)
        EXPECT_EQ(IsDottedQuad(Text), Expected) << '"' << Text << '"';
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "80x"
// gives 80, while "ftp" and "-5" give 0. Too many digits saturate at 2147483647 instead of
// overflowing, which lets a caller's range check still see a value that is too large.
TEST(SocketLibrary, ParseDecimal)
{
    const std::pair<const char*, int64_t> Cases[] = {
        {"21", 21},
        {"  8080", 8080},
        {"80x", 80},
        {"", 0},
        {"ftp", 0},
        {"-5", 0},
        {"99999999999999999999", 2147483647},
    };
    for (const auto& [Text, Expected] : Cases)
        EXPECT_EQ(ParseDecimal(Text), Expected) << '"' << Text << '"';
}

TEST(SocketLibrary, ResolvePort)
{
    EXPECT_EQ(SocketResolvePort("21", "tcp"), 21);
    EXPECT_EQ(SocketResolvePort("0", "tcp"), 0);
    EXPECT_EQ(SocketResolvePort("65535", "tcp"), 65535);
    // Service names come from the machine's own database, so the name is checked only where that
    // database knows it. The numeric cases above need no such guard.
    if (::getservbyname("ftp", "tcp") != nullptr) {
        EXPECT_EQ(SocketResolvePort("ftp", "tcp"), 21);
    }
    // Cut to 16 bits, 86000 would become 86000 - 65536 = 20464, a valid looking port, so the range
    // has to be checked before the value is narrowed. The 32 digit text checks that an overlong
    // number is refused too.
    const std::pair<std::string, std::string> Refused[] = {
        {"65536", "SocketResolvePort: Invalid Port."}, // refused, never wrapped onto port 0
        {"86000", "SocketResolvePort: Invalid Port."},
        {"", "SocketResolvePort: Invalid Port."},
        {std::string(32, '1'), "SocketResolvePort: Invalid Port."},
    };
    for (const auto& [Port, Text] : Refused)
        EXPECT_EQ(ErrorOf([&] { SocketResolvePort(Port, "tcp"); }), Text) << Port;
    EXPECT_EQ(ErrorOf([] { SocketResolvePort("21", ""); }), "SocketResolvePort: Invalid Proto.");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with this
    // text". The error number after the # depends on the system and is left unchecked.
    EXPECT_EQ(ErrorOf([] {
                  SocketResolvePort("nosuchservicekx", "tcp");
              }).rfind("SocketResolvePort: Cannot convert port 'nosuchservicekx', Error #", 0),
              0u);
}

TEST(SocketLibrary, ResolveProto)
{
    EXPECT_EQ(SocketResolveProto("6"), 6);
    EXPECT_EQ(SocketResolveProto("17"), 17);
    if (::getprotobyname("udp") != nullptr) {
        EXPECT_EQ(SocketResolveProto("udp"), 17);
    }
    EXPECT_EQ(ErrorOf([] { SocketResolveProto(""); }), "SocketResolveProto: Invalid Protocol.");
    EXPECT_EQ(ErrorOf([] {
                  SocketResolveProto("nosuchprotokx");
              }).rfind("SocketResolveProto: Cannot convert protocol 'nosuchprotokx', Error #", 0),
              0u);
}

TEST(SocketLibrary, ResolveHost)
{
    // The broadcast address has all bits set, so it needs no htonl, unlike the loopback address
    // below. It is also the value inet_addr returns for a failure, so this case proves that a
    // valid broadcast address is not mistaken for an error.
    EXPECT_EQ(SocketResolveHost("255.255.255.255"), INADDR_BROADCAST);
    EXPECT_EQ(SocketResolveHost(" 127.0.0.1 "), htonl(INADDR_LOOPBACK));
    EXPECT_EQ(SocketResolveHost("localhost"), htonl(INADDR_LOOPBACK));
    const std::pair<std::string, std::string> Refused[] = {
        {"", "SocketResolveHost: '' Invalid Hostname."},
        {std::string(257, 'a'), "SocketResolveHost: '" + std::string(257, 'a') + "' Invalid Hostname."},
        // A dotted quad that the address conversion refuses (09 is no octal number).
        {"1.2.3.09", "SocketResolveHost: '1.2.3.09' Invalid IP address."},
    };
    for (const auto& [Host, Text] : Refused)
        EXPECT_EQ(ErrorOf([&] { SocketResolveHost(Host); }), Text);
}

TEST(SocketLibrary, LastSocketReleasesTheLibraryAndTheNextUseStartsItAgain)
{
    // Gives the test a known start, whatever earlier tests in the same process left loaded. The
    // counts below are global, so they hold only while no other socket is alive.
    UnloadSocketLibrary();
    // The first round shows that destroying the last socket unloads the library, the second that a
    // new socket can load it again. The inner block matters: the socket's destructor must run
    // before the counts are checked for 0.
    for (int Round = 0; Round < 2; ++Round) {
        {
            TAsyncSocket S;
            EXPECT_EQ(LiveSocketCount.load(), 1);
            EXPECT_FALSE(SocketLibraryLoaded()) << "loaded on first use, not by the constructor";
            S.SetAddr("127.0.0.1");
            S.SetPort("0");
            S.Listen();
            EXPECT_TRUE(SocketLibraryLoaded());
            EXPECT_EQ(WSAStartupCount(), 1);
        }
        EXPECT_EQ(LiveSocketCount.load(), 0);
        EXPECT_FALSE(SocketLibraryLoaded());
        EXPECT_EQ(WSAStartupCount(), 0);
    }
}

// ------------------------------------------------------ refusals of the setters

TEST(AsyncSocket, SettersAndConnectRefuseUnlessClosed)
{
    TAsyncSocket S;
    S.SetAddr("127.0.0.1");
    // Port 0 lets the system pick a free port, so listening cannot collide with another process.
    // Listen is a quick way to a state other than closed, with no peer and no loop needed.
    S.SetPort("0");
    S.Listen();
    ASSERT_EQ(S.State(), wsListening);
    const std::pair<std::function<void()>, std::string> Cases[] = {
        {[&] { S.SetAddr("10.0.0.1"); }, "Cannot change Addr if not closed"},
        {[&] { S.SetPort("21"); }, "Cannot change Port if not closed"},
        {[&] { S.SetProto("udp"); }, "Cannot change Proto if not closed"},
        {[&] { S.SetLocalAddr("127.0.0.1"); }, "Cannot change LocalAddr if not closed"},
        {[&] { S.SetLocalPort("2121"); }, "Cannot change LocalPort if not closed"},
        {[&] { S.Connect(); }, "Connect: Socket already in use"},
    };
    for (const auto& [Action, Text] : Cases)
        EXPECT_EQ(ErrorOf(Action), Text);
    // A refused setter must leave the old value in place, and the refused Connect must not disturb
    // the listening socket.
    EXPECT_EQ(S.Addr(), "127.0.0.1");
    EXPECT_EQ(S.State(), wsListening);
}

TEST(AsyncSocket, ConnectNeedsPortAddressAndProtocol)
{
    TAsyncSocket S;
    // Connect checks port, then address, then protocol, and stops at the first one missing. Each
    // step supplies what the previous message asked for, so the next check is reached. Listen
    // reports a missing protocol in another form, with error number 10022 and the function text.
    EXPECT_EQ(ErrorOf([&] { S.Connect(); }), "Connect: No Port Specified");
    S.SetPort("21");
    EXPECT_EQ(ErrorOf([&] { S.Connect(); }), "Connect: No IP Address Specified");
    S.SetAddr("127.0.0.1");
    S.SetProto("");
    EXPECT_EQ(ErrorOf([&] { S.Connect(); }), "Connect: No Protocol Specified");
    EXPECT_EQ(ErrorOf([&] { S.Listen(); }),
              "Error 10022 in function listen: protocol not assigned\r\nInvalid argument");
}

TEST(AsyncSocket, PortAboveRangeIsRefusedAndTheSocketStaysUsable)
{
    TAsyncSocket S;
    S.SetAddr("127.0.0.1");
    S.SetPort("70000");
    // SetPort accepts any text, and the range is checked only when Connect resolves it. The failed
    // attempt leaves the state closed and keeps Addr, so the retry below sets only a new port. A
    // real close, in contrast, clears both.
    EXPECT_EQ(ErrorOf([&] { S.Connect(); }), "connect: SocketResolvePort: Invalid Port.");
    EXPECT_EQ(S.State(), wsClosed);
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    TEventLog Log;
    Log.Hook(S);
    S.SetPort(std::to_string(kxtest::LocalPort(Listener.get())));
    S.Connect();
    EXPECT_TRUE(WaitFor([&] { return Log.Has("connected 0"); }));
}

TEST(AsyncSocket, SendFlags)
{
    TAsyncSocket S;
    EXPECT_EQ(S.SendFlags(), wsSendNormal);
    S.SetSendFlags(wsSendUrgent);
    EXPECT_EQ(S.SendFlags(), wsSendUrgent);
    // 7 is outside the accepted values, and the cast is the way to pass it. The check comes before
    // the assignment, so the urgent setting survives the refusal.
    EXPECT_EQ(ErrorOf([&] { S.SetSendFlags(static_cast<TSocketSendFlags>(7)); }), "Invalid SendFlags");
    EXPECT_EQ(S.SendFlags(), wsSendUrgent);
}

// ------------------------------------------------------------- event order

TEST(AsyncSocket, RefusedConnectReportsConnectedWithTheErrorThenClosed)
{
    TAsyncSocket S;
    TEventLog Log;
    Log.Hook(S);
    // Nobody listens on this port, so loopback refuses the connection quickly. The socket still
    // goes through "state 3>4" and fires OnSessionConnected, with 10061 as its argument. A handler
    // must therefore look at the code before it treats the connection as made. The close that
    // follows carries 0, not the connect error.
    ConnectTo(S, kxtest::FreePort());
    ASSERT_TRUE(WaitFor([&] { return Log.Has("closed 0"); }));
    const std::vector<std::string> Expected = {"state 7>1",       "state 1>3", "state 3>4",
                                               "connected 10061", "state 4>7", "closed 0"};
    EXPECT_EQ(Log.Lines, Expected);
    EXPECT_EQ(S.State(), wsClosed);
    EXPECT_EQ(S.SocketHandle(), INVALID_SOCKET);
}

TEST(AsyncSocket, ConnectAndCloseEventOrder)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    // The first write notice of a fresh connection reports "sent" with nothing sent.
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    EXPECT_EQ(P.Client.GetPeerAddr(), "127.0.0.1");
    EXPECT_EQ(P.Client.GetPeerPort(), std::to_string(kxtest::LocalPort(P.Listener.get())));
    EXPECT_EQ(P.Client.GetXAddr(), "127.0.0.1");
    P.Client.Close();
    // The second Close must add nothing to the log: the list below has one "state 4>7" and one
    // "closed 0". After closing, the address queries answer "error" instead of raising.
    P.Client.Close();
    const std::vector<std::string> Expected = {"state 7>1", "state 1>3", "state 3>4", "connected 0",
                                               "sent 0",    "state 4>7", "closed 0"};
    EXPECT_EQ(P.Log.Lines, Expected);
    EXPECT_EQ(P.Client.GetPeerAddr(), "error");
    EXPECT_EQ(P.Client.GetXPort(), "error");
    EXPECT_EQ(ErrorOf([&] { P.Client.Connect(); }), "Connect: No Port Specified")
        << "a close forgets Addr and Port";
}

TEST(AsyncSocket, PeerThatSendsAndClosesHasAllDataOfferedBeforeOneClose)
{
    const std::string Payload = kxtest::PatternBytes(300000);
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    std::string Received;
    int DataEventsAfterClose = 0;
    // Reads at most 1000 bytes per event, so 300000 bytes need at least 300 calls. The socket must
    // offer the rest again after a partial read, and must hold back the close until everything was
    // read, although the peer has closed long before.
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) {
        if (P.Log.Has("closed 0"))
            ++DataEventsAfterClose;
        char Buf[1000];
        const int N = P.Client.Receive(Buf, sizeof Buf);
        if (N > 0)
            Received.append(Buf, static_cast<std::size_t>(N));
    };
    ASSERT_TRUE(SendBytes(P.Server.get(), Payload));
    P.Server.reset();
    ASSERT_TRUE(WaitFor([&] { return P.Client.State() == wsClosed; }));
    EXPECT_EQ(Received.size(), Payload.size());
    EXPECT_TRUE(Received == Payload);
    EXPECT_EQ(P.Log.Count("closed 0"), 1);
    EXPECT_EQ(DataEventsAfterClose, 0);
    EXPECT_EQ(P.Client.ReadCount(), 0) << "reset by the close";
}

TEST(AsyncSocket, HandlerThatReadsNothingDoesNotSpin)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    int Calls = 0;
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) { ++Calls; };
    ASSERT_TRUE(SendBytes(P.Server.get(), "unread"));
    // The wait ends once the first call was made and the loop gives control back. If the socket
    // kept offering the same unread bytes within one notice, Calls would already be above 1 or the
    // wait would not return. The six bytes stay available for a later read.
    ASSERT_TRUE(WaitFor([&] { return Calls > 0; }));
    EXPECT_EQ(Calls, 1);
    EXPECT_EQ(P.Client.RcvdCount(), 6);
    EXPECT_EQ(P.Client.ReceiveStr(), "unread");
}

// ------------------------------------------------------------------- sending

TEST(AsyncSocket, SendQueuesBlocksOfOneSegmentAndReportsSentFromTheLoop)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    // A fresh connection reports one "sent 0" of its own. It must be awaited and cleared first, or
    // the wait further down would be met by that line instead of by the data sent here.
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    P.Log.Lines.clear();
    std::vector<int> Chunks;
    P.Client.OnSendData = [&](TObject*, int N) { Chunks.push_back(N); };
    const std::string Data = kxtest::PatternBytes(5000);
    EXPECT_EQ(P.Client.Send(Data.data(), static_cast<int>(Data.size())), 5000);
    EXPECT_TRUE(P.Log.Lines.empty()) << "OnDataSent never fires inside Send";
    // Three full blocks make 3 * 1460 = 4380 bytes, and 5000 - 4380 = 620 remain for the last. The
    // chunks are complete before the loop runs again, so Send itself hands data to the platform
    // and only the report is left to the loop.
    EXPECT_EQ(Chunks, (std::vector<int>{1460, 1460, 1460, 620}));
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    EXPECT_EQ(ReadExactly(P.Server.get(), 5000), Data);
    EXPECT_EQ(P.Client.SendStr(""), 0);
}

// A sender of large blocks sizes the queue's blocks to match, so each block
// reaches the platform in one call; the idle block of the old size is not
// reused, and a size below 1 brings back one-segment blocks.
TEST(AsyncSocket, SendBlockSizeSetsTheBytesHandedOnPerCall)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    // Room for everything, so that only the block size cuts the data.
    const int Room = 1 << 20;
    // The option is set on the platform handle, which exists only after the connection was opened.
    // With a small buffer the platform could take part of a block, and the chunk sizes would then
    // show its free space instead of the block size.
    ASSERT_EQ(winsock::setsockopt(P.Client.SocketHandle(), SOL_SOCKET, SO_SNDBUF,
                                  reinterpret_cast<const char*>(&Room), sizeof Room),
              0);
    ASSERT_EQ(P.Client.SendStr("x"), 1); // leaves an idle block of 1460 bytes
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    ASSERT_EQ(ReadExactly(P.Server.get(), 1), "x");
    std::vector<int> Chunks;
    P.Client.OnSendData = [&](TObject*, int N) { Chunks.push_back(N); };
    // The total is the sum of the expected chunks: 65536 + 34464 = 100000 bytes, then 4 * 1460 =
    // 5840. The large size comes first, while an idle 1460 byte block exists. The size 0 comes
    // second, when the idle blocks are large ones, so both directions of the change are covered.
    const std::pair<int, std::vector<int>> Cases[] = {
        {65536, {65536, 34464}},
        {0, {1460, 1460, 1460, 1460}},
    };
    for (const auto& [BlockSize, Expected] : Cases) {
        P.Client.SetSendBlockSize(BlockSize);
        Chunks.clear();
        P.Log.Lines.clear();
        const int Total = std::accumulate(Expected.begin(), Expected.end(), 0);
        const std::string Data = kxtest::PatternBytes(Total);
        EXPECT_EQ(P.Client.Send(Data.data(), Total), Total);
        EXPECT_EQ(Chunks, Expected) << BlockSize;
        // Waiting for the report and reading everything on the server side leaves the queue and
        // the platform's buffer empty, so the next block size starts from the same condition.
        ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
        EXPECT_EQ(ReadExactly(P.Server.get(), Total), Data);
    }
    EXPECT_EQ(P.Client.SendBlockSize(), 1460);
}

// Each notice costs a wake-up of the loop: sends made before the loop runs
// again are reported by one OnDataSent, and the next send reports again.
TEST(AsyncSocket, SendsBeforeTheLoopRunsAreReportedOnce)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    P.Log.Lines.clear();
    for (const char* Piece : {"a", "b", "c"})
        ASSERT_EQ(P.Client.SendStr(Piece), 1);
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    // The condition is false on purpose: the call runs the loop for the full 300 ms, so a surplus
    // notice would be logged before the count is checked.
    WaitFor([] { return false; }, 300); // anything still posted arrives meanwhile
    EXPECT_EQ(P.Log.Count("sent 0"), 1);
    ASSERT_EQ(P.Client.SendStr("d"), 1);
    // The log was not cleared, so a count of 2 means the send of "d" produced exactly one further
    // report.
    EXPECT_TRUE(WaitFor([&] { return P.Log.Count("sent 0") == 2; }));
    EXPECT_EQ(ReadExactly(P.Server.get(), 4), "abcd");
}

TEST(AsyncSocket, SeveralMegabytesToASlowReaderArriveByteExact)
{
    constexpr int64_t Total = 8 * 1024 * 1024;
    const std::string Data = kxtest::PatternBytes(Total);
    TConnectedPair P;
    ASSERT_TRUE(P.Open(wsLingerOff));
    ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
    P.Log.Lines.clear();
    int64_t Handed = 0;
    P.Client.OnSendData = [&](TObject*, int N) { Handed += N; };
    // Send returns the number of bytes it accepted, not the number handed to the platform. It
    // answers 8 MB while Handed is still smaller, the rest waiting in the queue. The queue moves
    // on only while this thread runs the loop.
    EXPECT_EQ(P.Client.Send(Data.data(), static_cast<int>(Data.size())), Total);
    EXPECT_LT(Handed, Total) << "the platform's buffer must fill, so the queue is used";

    // The reader starts only now and takes small bites.
    std::string Received;
    // The reader has its own thread because this one must run the loop to drain the queue.
    // Received belongs to the reader until the join.
    std::thread Reader([&] {
        for (;;) {
            if (!kxtest::WaitReadable(P.Server.get(), WaitMs))
                return;
            char Buf[1024];
            const ssize_t N = ::recv(P.Server.get(), Buf, sizeof Buf, 0);
            if (N <= 0)
                return;
            Received.append(Buf, static_cast<std::size_t>(N));
        }
    });
    const bool AllHanded = WaitFor([&] { return P.Log.Has("sent 0"); }, 120000);
    // Closing ends the stream, which makes recv return 0 and lets the reader finish. AllHanded is
    // asserted only after the join: an assertion that left the test earlier would destroy a thread
    // still running, and that terminates the program.
    P.Client.Close();
    Reader.join();
    ASSERT_TRUE(AllHanded);
    EXPECT_EQ(Handed, Total);
    EXPECT_EQ(static_cast<int64_t>(Received.size()), Total);
    EXPECT_TRUE(Received == Data);
}

TEST(AsyncSocket, FlushAndWaitUntilClosedPumpUntilDone)
{
    constexpr int64_t Total = 2 * 1024 * 1024;
    const std::string Data = kxtest::PatternBytes(Total);
    TConnectedPair P;
    ASSERT_TRUE(P.Open(wsLingerOff));
    int64_t Handed = 0;
    P.Client.OnSendData = [&](TObject*, int N) { Handed += N; };
    std::string Echoed;
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) { Echoed += P.Client.ReceiveStr(); };
    // The peer needs all 2 MB before it answers, so it can finish only if Flush really empties the
    // queue. Its ten byte echo and its close then arrive as events while WaitUntilClosed runs the
    // loop. This thread leaves P.Server alone until the join.
    std::thread Peer([&] {
        const std::string Got = ReadExactly(P.Server.get(), Total);
        SendBytes(P.Server.get(), Got.substr(0, 10));
        P.Server.reset();
    });
    P.Client.Send(Data.data(), static_cast<int>(Data.size()));
    P.Client.Flush();
    EXPECT_EQ(Handed, Total);
    P.Client.WaitUntilClosed();
    Peer.join();
    EXPECT_EQ(P.Client.State(), wsClosed);
    EXPECT_EQ(Echoed, Data.substr(0, 10));
    EXPECT_EQ(P.Log.Count("closed 0"), 1);
}

TEST(AsyncSocket, SendWhenNotConnectedIsRefused)
{
    TAsyncSocket S;
    EXPECT_EQ(ErrorOf([&] { S.SendStr("x"); }), "Error 10057 in function Send\r\nSocket is not connected");
}

TEST(AsyncSocket, SendToAResetPeerClosesWithTheCodeInsteadOfRaising)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    P.Client.Pause(); // no notices: the failure must come from the send itself
    P.Server.resetAbortive();
    const std::string Chunk(65536, 'x');
    // The first sends may still succeed, depending on when the reset is noticed, so the loop
    // repeats up to 100 times, about 6.5 MB, and stops when the state changes. Send must close the
    // socket itself and not raise.
    for (int I = 0; I < 100 && P.Client.State() == wsConnected; ++I)
        EXPECT_NO_THROW(P.Client.Send(Chunk.data(), static_cast<int>(Chunk.size())));
    EXPECT_EQ(P.Client.State(), wsClosed);
    // Which code the failing send sees depends on timing and platform: reset, shut down or
    // aborted. What must not happen is a "closed 0", which would hide the failure.
    const bool Reported = P.Log.Has("closed 10054") || P.Log.Has("closed 10058") || P.Log.Has("closed 10053");
    EXPECT_TRUE(Reported) << ::testing::PrintToString(P.Log.Lines);
    EXPECT_EQ(P.Log.Count("closed 0"), 0);
}

// ------------------------------------------------------------ closing kinds

TEST(AsyncSocket, GracefulCloseEndsTheStreamAndAbortResetsIt)
{
    for (const bool Abortive : {false, true}) {
        TConnectedPair P;
        ASSERT_TRUE(P.Open(wsLingerOff));
        ASSERT_TRUE(WaitFor([&] { return P.Log.Has("sent 0"); }));
        P.Client.SendStr("partial");
        if (Abortive)
            P.Client.Abort();
        else
            P.Client.Close();
        // Both ways of closing look the same locally, with one "closed 0". The difference shows
        // only at the peer: Close delivers "partial" and then the end of the stream, while Abort
        // makes the peer's read fail with ECONNRESET.
        EXPECT_EQ(P.Log.Count("closed 0"), 1);
        std::string Out;
        int Error = 0;
        const bool EndedCleanly = kxtest::ReadToClose(P.Server.get(), Out, WaitMs, &Error);
        if (Abortive) {
            EXPECT_FALSE(EndedCleanly) << "an aborted upload must never look complete";
            EXPECT_EQ(Error, ECONNRESET);
        } else {
            EXPECT_TRUE(EndedCleanly);
            EXPECT_EQ(Out, "partial");
        }
    }
}

TEST(AsyncSocket, CloseDelayedClosesFromTheMessageLoop)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) {
        P.Client.ReceiveStr();
        P.Client.CloseDelayed();
        // Still connected right after the call, so a handler may request the close and go on using
        // the socket until it returns.
        EXPECT_EQ(P.Client.State(), wsConnected);
    };
    ASSERT_TRUE(SendBytes(P.Server.get(), "bye"));
    ASSERT_TRUE(WaitFor([&] { return P.Client.State() == wsClosed; }));
    EXPECT_EQ(P.Log.Count("closed 0"), 1);
}

TEST(AsyncSocket, PauseHoldsNoticesUntilResume)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    std::string Received;
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) { Received += P.Client.ReceiveStr(); };
    P.Client.Pause();
    ASSERT_TRUE(SendBytes(P.Server.get(), "held"));
    // Nothing can be awaited while paused: give the notice a fair chance to show up.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(Received, "");
    // No new data arrives after this, so Resume itself must bring back the notice for the bytes
    // that came in during the pause. Otherwise the data would lie unread.
    P.Client.Resume();
    EXPECT_TRUE(WaitFor([&] { return Received == "held"; }));
}

// ------------------------------------------------------------ listen, accept

TEST(AsyncSocket, ListenAcceptAndDup)
{
    TAsyncSocket Server;
    TEventLog ServerLog;
    ServerLog.Hook(Server);
    Server.SetAddr("127.0.0.1");
    Server.SetPort("0");
    Server.Listen();
    ASSERT_EQ(Server.State(), wsListening);
    // Asked for while the server listens, because the handler below closes it and a closed socket
    // answers "error".
    const std::string Port = Server.GetXPort();
    ASSERT_NE(Port, "error");
    EXPECT_EQ(Server.GetXAddr(), "127.0.0.1");

    TAsyncSocket Accepted;
    TEventLog AcceptedLog;
    AcceptedLog.Hook(Accepted);
    std::string Received;
    Accepted.OnDataAvailable = [&](TObject*, uint16_t) { Received += Accepted.ReceiveStr(); };
    // The accepted handle is independent of the listener, so the server can close inside its own
    // event and the connection lives on. Dup then gives the handle to the second socket, which
    // becomes connected without a session event.
    Server.OnSessionAvailable = [&](TObject*, uint16_t Error) {
        EXPECT_EQ(Error, 0);
        const SOCKET Handle = Server.Accept();
        Server.Close();
        Accepted.Dup(Handle);
    };

    TAsyncSocket Client;
    TEventLog ClientLog;
    ClientLog.Hook(Client);
    ConnectTo(Client, static_cast<uint16_t>(std::stoi(Port)));
    // The client's report and the server's accept come through the same loop in no fixed order, so
    // both are awaited.
    ASSERT_TRUE(WaitFor([&] { return Accepted.State() == wsConnected && ClientLog.Has("connected 0"); }));
    EXPECT_FALSE(AcceptedLog.Has("connected 0")) << "Dup fires no OnSessionConnected";
    EXPECT_EQ(Accepted.GetPeerAddr(), "127.0.0.1");
    EXPECT_EQ(Accepted.GetPeerPort(), Client.GetXPort());
    EXPECT_EQ(Server.State(), wsClosed);
    Client.SendStr("ping");
    EXPECT_TRUE(WaitFor([&] { return Received == "ping"; }));
}

TEST(AsyncSocket, AcceptOnASocketThatDoesNotListenIsRefused)
{
    TAsyncSocket S;
    EXPECT_EQ(ErrorOf([&] { S.Accept(); }),
              "Error 10022 in function not a listening socket\r\nInvalid argument");
    // With an error handler nothing is raised; LastError tells the cause.
    int Reports = 0;
    S.OnError = [&](TObject*) { ++Reports; };
    EXPECT_EQ(S.Accept(), INVALID_SOCKET);
    EXPECT_EQ(Reports, 1);
    EXPECT_EQ(S.LastError(), WSAEINVAL);
}

TEST(AsyncSocket, FailedBindLeavesTheSocketClosedAndReusable)
{
    // Keeps the port occupied for the whole test, which makes the bind fail. The failure closes
    // the handle but keeps Addr, so a new port is enough for the second Listen.
    kxtest::Fd Taken = kxtest::ListenOn("127.0.0.1", 0);
    TAsyncSocket S;
    S.SetAddr("127.0.0.1");
    S.SetPort(std::to_string(kxtest::LocalPort(Taken.get())));
    EXPECT_EQ(ErrorOf([&] { S.Listen(); }), "Error 10048 in function Bind\r\nAddress already in use");
    EXPECT_EQ(S.State(), wsClosed);
    EXPECT_EQ(S.SocketHandle(), INVALID_SOCKET);
    S.SetPort("0");
    S.Listen();
    EXPECT_EQ(S.State(), wsListening);
}

TEST(AsyncSocket, DatagramListenAndSend)
{
    TAsyncSocket Receiver;
    TEventLog ReceiverLog;
    ReceiverLog.Hook(Receiver);
    Receiver.SetProto("udp");
    Receiver.SetAddr("127.0.0.1");
    Receiver.SetPort("0");
    std::string Received;
    sockaddr_in From{};
    Receiver.OnDataAvailable = [&](TObject*, uint16_t) {
        char Buf[100];
        // ReceiveFrom takes the length by reference, so it is set to the full size of the address
        // before each call.
        int FromLen = sizeof From;
        const int N = Receiver.ReceiveFrom(Buf, sizeof Buf, From, FromLen);
        if (N > 0)
            Received.assign(Buf, static_cast<std::size_t>(N));
    };
    Receiver.Listen();
    // A datagram socket has no connections to wait for: Listen goes straight to connected and
    // fires its event inside the call, before any loop has run.
    EXPECT_EQ(Receiver.State(), wsConnected);
    EXPECT_TRUE(ReceiverLog.Has("connected 0"));

    TAsyncSocket Sender;
    TEventLog SenderLog;
    SenderLog.Hook(Sender);
    Sender.SetProto("udp");
    ConnectTo(Sender, static_cast<uint16_t>(std::stoi(Receiver.GetXPort())));
    EXPECT_EQ(Sender.State(), wsConnected);
    EXPECT_TRUE(SenderLog.Has("connected 0")) << "a datagram socket is connected at once";
    Sender.SendStr("datagram");
    ASSERT_TRUE(WaitFor([&] { return !Received.empty(); }));
    EXPECT_EQ(Received, "datagram");
    // The port in the address is in network byte order. Comparing it with the sender's own local
    // port proves that the source address was filled in.
    EXPECT_EQ(std::to_string(ntohs(From.sin_port)), Sender.GetXPort());
}

// ------------------------------------------------------------------ lookups

TEST(AsyncSocket, NumericLookupAnswersInsideTheCall)
{
    TAsyncSocket S;
    // -1 means "no answer yet". The event's code is an unsigned 16 bit number and 0 stands for
    // success, so neither can be confused with it.
    int Done = -1;
    S.OnDnsLookupDone = [&](TObject*, uint16_t E) { Done = E; };
    S.DnsLookup("127.0.0.1");
    EXPECT_EQ(Done, 0);
    EXPECT_EQ(S.DnsResult(), "127.0.0.1");
    EXPECT_TRUE(S.DnsResultList().empty());
    EXPECT_EQ(ErrorOf([&] { S.DnsLookup(""); }), "DNS lookup: invalid host name.");
}

TEST(AsyncSocket, NameLookupAnswersFromTheLoop)
{
    TAsyncSocket S;
    int Done = -1;
    S.OnDnsLookupDone = [&](TObject*, uint16_t E) { Done = E; };
    S.DnsLookup("localhost");
    // Still -1 right after the call: a name is answered later from the loop, unlike a numeric
    // address, whose event fires inside DnsLookup.
    EXPECT_EQ(Done, -1);
    ASSERT_TRUE(WaitFor([&] { return Done >= 0; }));
    EXPECT_EQ(Done, 0);
    EXPECT_EQ(S.DnsResult(), "127.0.0.1");
    ASSERT_FALSE(S.DnsResultList().empty());
    EXPECT_EQ(S.DnsResultList().front(), "127.0.0.1");
}

TEST(AsyncSocket, ReverseLookup)
{
    TAsyncSocket S;
    int Done = -1;
    S.OnDnsLookupDone = [&](TObject*, uint16_t E) { Done = E; };
    S.ReverseDnsLookup("127.0.0.1");
    ASSERT_TRUE(WaitFor([&] { return Done >= 0; }));
    EXPECT_EQ(Done, 0);
    EXPECT_FALSE(S.DnsResult().empty());
    EXPECT_EQ(S.DnsResultList(), std::vector<std::string>{S.DnsResult()});
}

TEST(AsyncSocket, CancelledLookupReportsInterruptedAndNothingLater)
{
    TAsyncSocket S;
    std::vector<int> Done;
    S.OnDnsLookupDone = [&](TObject*, uint16_t E) { Done.push_back(E); };
    S.DnsLookup("localhost");
    // The cancel itself fires the event with WSAEINTR. The second cancel finds nothing pending and
    // must stay silent, and the 300 ms of loop time would show a late answer of the abandoned
    // lookup.
    S.CancelDnsLookup();
    EXPECT_EQ(Done, std::vector<int>{WSAEINTR});
    S.CancelDnsLookup();
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(Done, std::vector<int>{WSAEINTR});
}

// --------------------------------------------------- exceptions in handlers

TEST(AsyncSocket, ExceptionInAHandlerAbortsTheSocket)
{
    TConnectedPair P;
    // Open is not used here, because its wait expects the log's own connected handler. No
    // OnBgException is set, so the exception must close the socket.
    P.Client.OnSessionConnected = [](TObject*, uint16_t) { throw std::runtime_error("handler failed"); };
    P.Client.LingerOnOff = wsLingerOn;
    ConnectTo(P.Client, kxtest::LocalPort(P.Listener.get()));
    EXPECT_TRUE(WaitFor([&] { return P.Client.State() == wsClosed; }));
}

TEST(AsyncSocket, BackgroundHandlerMayKeepTheSocketOpen)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    std::vector<std::string> Seen;
    P.Client.OnBgException = [&](TObject*, std::exception& E, bool& CanClose) {
        Seen.push_back(E.what());
        CanClose = false;
    };
    // Posts the message that makes the socket raise its own test exception from the loop. CanClose
    // is passed by reference, and setting it to false keeps the connection open.
    PostMessage(P.Client.WindowHandle(), WM_SOCKETTESTERROR, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return !Seen.empty(); }));
    EXPECT_EQ(Seen, std::vector<std::string>{"Test exception in AsyncSocket"});
    EXPECT_EQ(P.Client.State(), wsConnected);
}

TEST(AsyncSocket, ExceptionInADataHandlerEndsOnlyThatLoop)
{
    TConnectedPair P;
    ASSERT_TRUE(P.Open());
    int Calls = 0;
    P.Client.OnDataAvailable = [&](TObject*, uint16_t) {
        ++Calls;
        P.Client.ReceiveStr();
        // No OnBgException is set here either, yet the socket stays connected: an exception from a
        // data handler ends the reading for this notice, while one from the connected handler
        // above closes the socket.
        throw std::runtime_error("bad data");
    };
    ASSERT_TRUE(SendBytes(P.Server.get(), "x"));
    ASSERT_TRUE(WaitFor([&] { return Calls == 1; }));
    EXPECT_EQ(P.Client.State(), wsConnected);
}

// ---------------------------------------- a handler that destroys the socket

TEST(AsyncSocket, HandlersMayDeleteTheSocket)
{
    enum TWhere { InConnected, InData, InSent, InClosed, InStateChange };
    for (const TWhere Where : {InConnected, InData, InSent, InClosed, InStateChange}) {
        SCOPED_TRACE(Where);
        kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
        bool Destroyed = false;
        auto* S = new TWatchedSocket(&Destroyed);
        // After this runs, S dangles, and the socket's code that called the handler must return
        // without touching its members. The test itself looks only at Destroyed from then on.
        auto Kill = [&] { delete S; };
        switch (Where) {
        case InConnected:
            S->OnSessionConnected = [&](TObject*, uint16_t) { Kill(); };
            break;
        case InData:
            S->OnDataAvailable = [&](TObject*, uint16_t) { Kill(); };
            break;
        case InSent:
            S->OnDataSent = [&](TObject*, uint16_t) { Kill(); };
            break;
        case InClosed:
            S->OnSessionClosed = [&](TObject*, uint16_t) { Kill(); };
            break;
        case InStateChange:
            S->OnChangeState = [&](TObject*, TSocketState, TSocketState New) {
                if (New == wsConnected)
                    Kill();
            };
            break;
        }
        ConnectTo(*S, kxtest::LocalPort(Listener.get()));
        ASSERT_TRUE(kxtest::WaitReadable(Listener.get(), WaitMs));
        kxtest::Fd Server(::accept(Listener.get(), nullptr, nullptr));
        // One script serves all five cases: connecting triggers the state, connected and sent
        // events, the bytes trigger the data event, and the reset below triggers the close. Each
        // round reaches its handler without special steps.
        SendBytes(Server.get(), "data that arrives with the close");
        Server.reset();
        EXPECT_TRUE(WaitFor([&] { return Destroyed; }));
        if (!Destroyed)
            delete S;
    }
}

TEST(AsyncSocket, LookupHandlerMayDeleteTheSocket)
{
    bool Destroyed = false;
    auto* S = new TWatchedSocket(&Destroyed);
    S->OnDnsLookupDone = [&](TObject*, uint16_t) { delete S; };
    S->DnsLookup("localhost");
    EXPECT_TRUE(WaitFor([&] { return Destroyed; }));
}

TEST(AsyncSocket, FreeDelayedDeletesFromTheLoop)
{
    kxtest::Fd Listener = kxtest::ListenOn("127.0.0.1", 0);
    bool Destroyed = false;
    auto* S = new TWatchedSocket(&Destroyed);
    S->OnSessionConnected = [&](TObject*, uint16_t) {
        S->FreeDelayed();
        // Deletion is put off to the loop, so the object is still whole while its handler runs,
        // and the wait below sees the destructor run later.
        EXPECT_FALSE(Destroyed);
    };
    ConnectTo(*S, kxtest::LocalPort(Listener.get()));
    EXPECT_TRUE(WaitFor([&] { return Destroyed; }));
}

// ------------------------------------------------------- a worker's socket

class TSocketWorker : public TThread
{
public:
    explicit TSocketWorker(uint16_t Port) : FPort(Port) {}

    // The worker fills these fields without a lock. The test reads them only after the thread's
    // WaitFor has returned.
    QThread* Thread = nullptr;
    std::vector<QThread*> EventThreads;
    std::string Received;
    bool Closed = false;

protected:
    void Execute() override
    {
        Thread = QThread::currentThread();
        // The socket is created, used and destroyed on the worker, so its events belong to this
        // thread's loop. As a local of Execute it is gone when the thread has ended, which the
        // live socket count in the test below relies on.
        TAsyncSocket S;
        auto Note = [this] { EventThreads.push_back(QThread::currentThread()); };
        S.OnSessionConnected = [&](TObject*, uint16_t) { Note(); };
        S.OnDataAvailable = [&](TObject*, uint16_t) {
            Note();
            Received += S.ReceiveStr();
        };
        S.OnSessionClosed = [&](TObject*, uint16_t) {
            Note();
            Closed = true;
        };
        ConnectTo(S, FPort);
        // Runs the worker's own loop until the peer closes or the time is up. The free function is
        // called directly because the name WaitFor means the thread's own member inside this
        // class.
        WaitUntil([this] { return Closed; }, WaitMs);
    }

private:
    uint16_t FPort;
};

TEST(AsyncSocket, SocketsOnSeveralThreadsAtOnceShareTheLibrary)
{
    constexpr int Count = 4;
    std::vector<std::unique_ptr<TScriptedPeer>> Peers;
    std::vector<std::unique_ptr<TSocketWorker>> Workers;
    for (int I = 0; I < Count; ++I) {
        const std::string Text = "peer " + std::to_string(I);
        // Text is copied into the script, since the script runs on the peer's thread after this
        // loop iteration has ended.
        Peers.push_back(std::make_unique<TScriptedPeer>([Text](int Fd) { SendBytes(Fd, Text); }));
        Workers.push_back(std::make_unique<TSocketWorker>(Peers.back()->Port()));
    }
    // Started in a separate loop, after all peers and workers exist, so that the sockets overlap
    // in time and load and release the library side by side.
    for (auto& W : Workers)
        W->Start();
    for (int I = 0; I < Count; ++I) {
        Workers[I]->WaitFor();
        EXPECT_EQ(Workers[I]->Received, "peer " + std::to_string(I));
    }
    // Valid only now that all workers have ended and their sockets are destroyed. The count shared
    // by the threads must come back to exactly 0, or the library would stay loaded.
    EXPECT_EQ(LiveSocketCount.load(), 0);
    EXPECT_FALSE(SocketLibraryLoaded());
}

TEST(AsyncSocket, WorkerThreadSocketRunsItsEventsOnTheWorker)
{
    TScriptedPeer Peer([](int Fd) { SendBytes(Fd, "from the peer"); });
    TSocketWorker Worker(Peer.Port());
    Worker.Start();
    Worker.WaitFor();
    Peer.Join();
    EXPECT_TRUE(Worker.Closed);
    EXPECT_EQ(Worker.Received, "from the peer");
    // Without this check an empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(Worker.EventThreads.empty());
    for (QThread* T : Worker.EventThreads) {
        EXPECT_EQ(T, Worker.Thread);
        EXPECT_NE(T, QThread::currentThread());
    }
}

} // namespace

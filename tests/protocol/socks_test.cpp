// The SOCKS layer of the socket component against a scripted SOCKS server: the
// exact request bytes of levels 4, 4A and 5, authentication, replies that come
// in pieces or carry data, every failure reply, and input that must be refused.
#include "SocketTestPeer.h"
#include "protocol/AsyncSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace sockettest;

namespace {

using Bytes = std::string;

// Builds wire bytes from numbers. A string literal would end at the first zero on conversion,
// while here zeros are kept, and the cast lets 255 stand for the byte 0xFF.
Bytes B(std::initializer_list<int> Values)
{
    Bytes Out;
    for (int V : Values)
        Out += static_cast<char>(V);
    return Out;
}

// Everything a socket reported, in order.
struct TSocksLog
{
    // One text per event. Tests compare the whole list where order matters, so an event that is
    // missing, repeated or out of place fails them.
    std::vector<std::string> Lines;
    // The received text joined together, as TCP may deliver one send in several pieces.
    std::string Data;

    // The handlers write into this very object, so a copy of the log would stay empty. Call it
    // before Connect, or the first events go unseen.
    void Hook(TAsyncSocket& S)
    {
        S.OnSocksConnected = [this](TObject*, uint16_t E) { Lines.push_back("socks " + std::to_string(E)); };
        // Number and message form one line, such as "error 20006 network unreachable", which is
        // the text ExpectSocksFailure looks for.
        S.OnSocksError = [this](TObject*, int E, const std::string& Msg) {
            Lines.push_back("error " + std::to_string(E) + " " + Msg);
        };
        // Logged as a number; the tests build their expected lines from the same constants, so
        // they don't depend on the values.
        S.OnSocksAuthState = [this](TObject*, TSocksAuthState A) {
            Lines.push_back("auth " + std::to_string(A));
        };
        S.OnSessionConnected = [this](TObject*, uint16_t E) {
            Lines.push_back("connected " + std::to_string(E));
        };
        S.OnSessionClosed = [this](TObject*, uint16_t E) { Lines.push_back("closed " + std::to_string(E)); };
        S.OnDataAvailable = [this, &S](TObject*, uint16_t) {
            const std::string Got = S.ReceiveStr();
            // A notification that yields no text leaves no line, so it can't upset a comparison of
            // the whole list.
            if (!Got.empty()) {
                Lines.push_back("data " + Got);
                Data += Got;
            }
        };
    }
    bool Has(const std::string& Line) const
    {
        return std::find(Lines.begin(), Lines.end(), Line) != Lines.end();
    }
};

// The socket connects to the scripted peer; Dest and Port merely travel inside the SOCKS request,
// so "dest.example" needn't exist. The settings must come before Connect, because they are refused
// on a socket that isn't closed. The outcome arrives later through the events, which is why
// callers wait for it.
void StartSocks(TAsyncSocket& S, const TScriptedPeer& Peer, const std::string& Level, const std::string& Dest,
                const std::string& Port)
{
    S.SetSocksServer("127.0.0.1");
    S.SetSocksPort(Peer.PortText());
    S.SetSocksLevel(Level);
    S.SetAddr(Dest);
    S.SetPort(Port);
    S.Connect();
}

// The SOCKS 5 greeting without authentication, answered with "no method needed".
Bytes AcceptNoAuth(int Fd)
{
    // Three bytes are version, number of methods and one method, so this fits a client that offers
    // a single method.
    const Bytes Greeting = ReadExactly(Fd, 3);
    SendBytes(Fd, B({5, 0}));
    return Greeting;
}

// A SOCKS 5 connect request by name: header, length byte, name, port.
Bytes ReadRequest5(int Fd)
{
    Bytes Head = ReadExactly(Fd, 5);
    // After a short read there is no length byte to look at; the part that did arrive is returned
    // for the comparison.
    if (Head.size() < 5)
        return Head;
    // The cast keeps a length above 127 from turning negative. For "dest.example" it reads 12 + 2
    // bytes, the name and the port, which makes 19 in all.
    return Head + ReadExactly(Fd, static_cast<unsigned char>(Head[4]) + 2u);
}

// A level 4 request: 8 bytes, then the user id and (4A) the name, each ended by 0.
Bytes ReadRequest4(int Fd, int Strings)
{
    // Strings is 1 for level 4 and 2 for 4A. These texts carry no length, so they are read one
    // byte at a time up to their zero; a larger read could wait for bytes that never come.
    Bytes Out = ReadExactly(Fd, 8);
    while (Strings-- > 0) {
        for (;;) {
            const Bytes Ch = ReadExactly(Fd, 1);
            Out += Ch;
            // An empty read ends the string as well, otherwise a connection that closed early
            // would keep this loop running for ever.
            if (Ch.empty() || Ch[0] == '\0')
                break;
        }
    }
    return Out;
}

// Keeps the server side open until the client closes. A script that returns without it ends the
// connection, which the test of a server closing during authentication relies on.
void DrainToClose(int Fd)
{
    std::string Ignored;
    kxtest::ReadToClose(Fd, Ignored, WaitMs);
}

// Runs a connect through a server that answers with Script and expects it to
// fail: the error event carries Text ("code message"), the connected and closed
// events the code, and no data reaches the owner.
void ExpectSocksFailure(const std::string& Level, const std::string& Dest,
                        const std::function<void(int)>& Script, const std::string& Text)
{
    // Names the expected failure in the test output, since callers run this in a loop over many
    // replies.
    SCOPED_TRACE(Text);
    TScriptedPeer Peer([&](int Fd) {
        Script(Fd);
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    StartSocks(S, Peer, Level, Dest, "21");
    // In a helper an ASSERT leaves just the helper, so the caller's loop goes on with its next
    // reply.
    ASSERT_TRUE(WaitFor([&] { return S.State() == wsClosed; }));
    // The codes have five digits: "20005 connection not allowed by ruleset" gives "20005".
    const std::string Code = Text.substr(0, 5);
    EXPECT_TRUE(Log.Has("error " + Text)) << ::testing::PrintToString(Log.Lines);
    EXPECT_TRUE(Log.Has("connected " + Code));
    EXPECT_TRUE(Log.Has("closed " + Code));
    EXPECT_TRUE(Log.Data.empty());
}

// ------------------------------------------------------------------ level 5

TEST(Socks, Level5WithoutAuthenticationDeliversDataThatCameWithTheReply)
{
    // Filled by the script while the test goes on, so they are compared only after Peer.Join().
    Bytes Greeting, Request, Forwarded;
    TScriptedPeer Peer([&](int Fd) {
        Greeting = AcceptNoAuth(Fd);
        Request = ReadRequest5(Fd);
        SendBytes(Fd, B({5, 0, 0, 1, 10, 1, 2, 3, 0x1F, 0x90}) + "xyz");
        Forwarded = ReadExactly(Fd, 5);
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    S.LingerOnOff = wsLingerOff;
    StartSocks(S, Peer, "5", "dest.example", "2121");
    ASSERT_TRUE(WaitFor([&] { return Log.Data == "xyz"; }));
    // "connected 0" must stand before the data, though both came in one piece: an owner isn't to
    // see data on a session it doesn't know is open.
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"socks 0", "connected 0", "data xyz"}));
    EXPECT_EQ(S.ReplyAddr(), "10.1.2.3");
    EXPECT_EQ(S.ReplyPort(), "8080");
    EXPECT_EQ(S.SocksState(), 0);
    S.SendStr("hello");
    S.Close(); // graceful (linger off): the server reads all before the end

    Peer.Join();
    EXPECT_EQ(Greeting, B({5, 1, 0}));
    // 12 is the length of the name; 0x08, 0x49 is port 2121 with the high byte first, 8 * 256 +
    // 73.
    EXPECT_EQ(Request, B({5, 1, 0, 3, 12}) + "dest.example" + B({0x08, 0x49}));
    EXPECT_EQ(Forwarded, "hello");
}

TEST(Socks, Level5AuthenticationReplyArrivingByteByByte)
{
    Bytes Greeting, Auth;
    TScriptedPeer Peer([&](int Fd) {
        Greeting = ReadExactly(Fd, 3);
        SendBytes(Fd, B({5, 2}));
        // Version, length, "user", length, "secret": 13 bytes.
        Auth = ReadExactly(Fd, 1 + 1 + 4 + 1 + 6);
        // Half of the two-byte answer. The client has to keep it and wait, not judge the login by
        // the version byte.
        SendBytes(Fd, B({1}));
        // Pacing of the server, so that the second byte comes in a read of its own.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SendBytes(Fd, B({0}));
        ReadRequest5(Fd);
        // Here the bound address is a name, type 3 with a length byte, so the reply has 12 bytes
        // instead of the ten of an IPv4 reply.
        SendBytes(Fd, B({5, 0, 0, 3, 5}) + "relay" + B({0, 21}));
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    S.SocksAuthentication = socksAuthenticateUsercode;
    S.SocksUsercode = "user";
    S.SocksPassword = "secret";
    StartSocks(S, Peer, "5", "10.0.0.1", "21");
    ASSERT_TRUE(WaitFor([&] { return Log.Has("connected 0"); }));
    const std::vector<std::string> Expected = {"socks 0", "auth " + std::to_string(socksAuthStart),
                                               "auth " + std::to_string(socksAuthSuccess), "connected 0"};
    EXPECT_EQ(Log.Lines, Expected);
    EXPECT_EQ(S.ReplyAddr(), "relay");
    EXPECT_EQ(S.ReplyPort(), "21");
    S.Close();
    Peer.Join();
    // With a user code set the client offers method 2 alone, so the server can't choose to go
    // without a login.
    EXPECT_EQ(Greeting, B({5, 1, 2}));
    EXPECT_EQ(Auth, B({1, 4}) + "user" + B({6}) + "secret");
}

TEST(Socks, Level5UnacceptableMethodFailsTheConnect)
{
    TScriptedPeer Peer([](int Fd) {
        ReadExactly(Fd, 3);
        // 255 means that none of the offered methods is acceptable; no request follows.
        SendBytes(Fd, B({5, 255}));
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    StartSocks(S, Peer, "5", "dest.example", "21");
    ASSERT_TRUE(WaitFor([&] { return S.State() == wsClosed; }));
    // "socks 0" still comes first, because reaching the server worked; the failure belongs to the
    // negotiation after it.
    const std::vector<std::string> Expected = {
        "socks 0", "error 20003 authentification method not acceptable", "connected 20003", "closed 20003"};
    EXPECT_EQ(Log.Lines, Expected);
}

TEST(Socks, Level5FailureReplies)
{
    // For the replies tested the reported code is 20003 plus the reply byte: 1 gives 20004 and 8
    // gives 20011. Reply 9 has no text of its own, so the message carries the number.
    const std::pair<int, std::string> Cases[] = {
        {1, "20004 general SOCKS server failure"}, {2, "20005 connection not allowed by ruleset"},
        {3, "20006 network unreachable"},          {4, "20007 host unreachable"},
        {5, "20008 connection refused"},           {6, "20009 time to live expired"},
        {7, "20010 command not supported"},        {8, "20011 address type not supported"},
        {9, "20012 unassigned error #9"},
    };
    for (const auto& [Code, Text] : Cases) {
        ExpectSocksFailure(
            "5", "dest.example",
            [Code = Code](int Fd) {
                AcceptNoAuth(Fd);
                ReadRequest5(Fd);
                // A complete reply of ten bytes, so the failure comes from the code and not from
                // missing data.
                SendBytes(Fd, B({5, Code, 0, 1, 0, 0, 0, 0, 0, 0}));
            },
            Text);
    }
}

TEST(Socks, RepliesThatDoNotFitTheBufferAreRefused)
{
    // Replies that report success in their second byte and must fail all the same. The first is 4
    // + 1 + 200 + 2 = 207 bytes long; the second carries 16 address and 2 port bytes; the third
    // has the wrong version.
    const std::pair<Bytes, std::string> Cases[] = {
        // A bound name of 200 bytes: the reply would outgrow the reply buffer.
        {B({5, 0, 0, 3, 200}) + std::string(200, 'n') + B({0, 21}), "20001 too much data availaible"},
        // An IPv6 bound address.
        {B({5, 0, 0, 4}) + std::string(18, '\0'), "20011 address type not supported"},
        {B({4, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "20002 socks version error"},
    };
    for (const auto& [Reply, Text] : Cases) {
        ExpectSocksFailure(
            "5", "dest.example",
            [Reply = Reply](int Fd) {
                AcceptNoAuth(Fd);
                ReadRequest5(Fd);
                SendBytes(Fd, Reply);
            },
            Text);
    }
}

TEST(Socks, ServerClosingDuringAuthenticationReportsAuthFailure)
{
    TScriptedPeer Peer([](int Fd) {
        ReadExactly(Fd, 3);
        SendBytes(Fd, B({5, 2}));
        // The login for "u" and "p" is five bytes: version, length, "u", length, "p". The script
        // then returns, so the connection ends where the answer is due.
        ReadExactly(Fd, 5);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    S.SocksAuthentication = socksAuthenticateUsercode;
    S.SocksUsercode = "u";
    S.SocksPassword = "p";
    StartSocks(S, Peer, "5", "dest.example", "21");
    ASSERT_TRUE(WaitFor([&] { return S.State() == wsClosed; }));
    // The failed login is reported through the auth state; no error or connected event comes with
    // it, and the close carries code 0.
    const std::vector<std::string> Expected = {"socks 0", "auth " + std::to_string(socksAuthStart),
                                               "auth " + std::to_string(socksAuthFailure), "closed 0"};
    EXPECT_EQ(Log.Lines, Expected);
}

// -------------------------------------------------------------- levels 4, 4A

TEST(Socks, Level4SendsTheResolvedAddressAndTheUserId)
{
    Bytes Request;
    TScriptedPeer Peer([&](int Fd) {
        Request = ReadRequest4(Fd, 1);
        // Level 4 replies have eight bytes, and 90 in the second one grants the request.
        SendBytes(Fd, B({0, 90, 0, 0, 0, 0, 0, 0}));
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    S.SocksUsercode = "bob";
    StartSocks(S, Peer, "4", "127.0.0.1", "21");
    ASSERT_TRUE(WaitFor([&] { return Log.Has("connected 0"); }));
    EXPECT_EQ(Log.Lines, (std::vector<std::string>{"socks 0", "connected 0"}));
    S.Close();
    Peer.Join();
    // The port stands before the address, the reverse of level 5, and the user id ends with a
    // zero.
    EXPECT_EQ(Request, B({4, 1, 0, 21, 127, 0, 0, 1}) + "bob" + B({0}));
}

TEST(Socks, Level4ASendsTheNameForTheServerToResolve)
{
    Bytes Request;
    TScriptedPeer Peer([&](int Fd) {
        Request = ReadRequest4(Fd, 2);
        SendBytes(Fd, B({0, 90, 0, 0, 0, 0, 0, 0}) + "data");
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    StartSocks(S, Peer, "4a", "dest.example", "2121");
    // The level is accepted in lower case and kept in capitals.
    EXPECT_EQ(S.SocksLevel(), "4A");
    ASSERT_TRUE(WaitFor([&] { return Log.Data == "data"; }));
    S.Close();
    Peer.Join();
    EXPECT_EQ(Request, B({4, 1, 0x08, 0x49, 0, 0, 0, 1, 0}) + "dest.example" + B({0}));
}

TEST(Socks, Level4FailureReplies)
{
    // 92 shares code 20008 with reply 5 of level 5, so an owner sees one code for a refused
    // connection at either level. 94 shows the path for numbers without a text.
    const std::pair<int, std::string> Cases[] = {
        {91, "20016 request rejected or failed"},
        {92, "20008 connection refused"},
        {93, "20015 authentification failed"},
        {94, "20012 unassigned error #94"},
    };
    for (const auto& [Code, Text] : Cases) {
        ExpectSocksFailure(
            "4", "127.0.0.1",
            [Code = Code](int Fd) {
                ReadRequest4(Fd, 1);
                SendBytes(Fd, B({0, Code, 0, 0, 0, 0, 0, 0}));
            },
            Text);
    }
}

// ------------------------------------------------------------------ refusals

TEST(Socks, TextsTooLongForTheProtocolAreRefusedBeforeConnecting)
{
    // One more than a length byte can express; cut down to a byte, 256 would become 0.
    const std::string Long(256, 'x');
    const std::string Refusal = "connect: socks name, usercode or password longer than 255 bytes";
    struct TCase
    {
        std::string Level, Dest, User, Password;
    };
    const TCase Cases[] = {
        {"5", "d" + std::string(255, 'e'), "", ""},
        {"4A", "d" + std::string(255, 'e'), "", ""},
        {"5", "dest.example", Long, "pw"},
        {"5", "dest.example", "user", Long},
    };
    for (const TCase& C : Cases) {
        TAsyncSocket S;
        // Authentication is switched on just for the rows with a user code, so the first two rows
        // can fail on the name alone.
        S.SocksAuthentication = C.User.empty() ? socksNoAuthentication : socksAuthenticateUsercode;
        S.SocksUsercode = C.User;
        S.SocksPassword = C.Password;
        S.SetSocksServer("127.0.0.1");
        S.SetSocksPort("1080");
        S.SetSocksLevel(C.Level);
        S.SetAddr(C.Dest);
        S.SetPort("21");
        EXPECT_EQ(ErrorOf([&] { S.Connect(); }), Refusal);
        // The refusal must leave the socket closed, so the caller can correct the settings and
        // connect again.
        EXPECT_EQ(S.State(), wsClosed);
    }
}

TEST(Socks, SettingsAndOperationsThatAreRefused)
{
    TAsyncSocket S;
    EXPECT_EQ(ErrorOf([&] { S.SetSocksLevel("6"); }), "Invalid socks level. Must be 4, 4A or 5.");
    // A refused level changes nothing; 5 is what a new socket starts with.
    EXPECT_EQ(S.SocksLevel(), "5");
    S.SetSocksServer(" 127.0.0.1 ");
    EXPECT_EQ(S.SocksServer(), "127.0.0.1");
    S.SetAddr("127.0.0.1");
    S.SetPort("0");
    // The SOCKS server set above is what makes Listen fail here; Busy below listens without one.
    EXPECT_EQ(ErrorOf([&] { S.Listen(); }), "Listening is not supported thru socks server");
    S.SetProto("udp");
    EXPECT_EQ(ErrorOf([&] { S.Connect(); }), "tcp is the only protocol supported thru socks server");

    TAsyncSocket Busy;
    Busy.SetAddr("127.0.0.1");
    Busy.SetPort("0");
    // Port 0 lets the system pick a free port. Listening takes the socket out of the closed state,
    // which the three setters require.
    Busy.Listen();
    // std::function gives the lambdas one common type, so they fit into a table with their
    // messages.
    const std::pair<std::function<void()>, std::string> Cases[] = {
        {[&] { Busy.SetSocksServer("h"); }, "Can't change socks server if not closed"},
        {[&] { Busy.SetSocksPort("1080"); }, "Can't change socks port if not closed"},
        {[&] { Busy.SetSocksLevel("4"); }, "Can't change socks level if not closed"},
    };
    for (const auto& [Action, Text] : Cases)
        EXPECT_EQ(ErrorOf(Action), Text);
}

TEST(Socks, CloseForgetsTheSocksServer)
{
    TScriptedPeer Peer([](int Fd) {
        AcceptNoAuth(Fd);
        ReadRequest5(Fd);
        SendBytes(Fd, B({5, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
        DrainToClose(Fd);
    });
    TAsyncSocket S;
    TSocksLog Log;
    Log.Hook(S);
    StartSocks(S, Peer, "5", "dest.example", "21");
    ASSERT_TRUE(WaitFor([&] { return Log.Has("connected 0"); }));
    S.Close();
    // Whoever connects again must set the server anew, as StartSocks does; with an empty name the
    // next connect would not go through it.
    EXPECT_EQ(S.SocksServer(), "");
    EXPECT_EQ(S.SocksLevel(), "5");
}

} // namespace

/*
 * Exercises a Winsock-style layer over Linux sockets: blocking calls, window notices for socket
 * events, start-up counting, error numbers and name lookups. Hidden windows record what they
 * receive, and a test starts some socket work, pumps the message loop until the expected notice is
 * recorded, then often pumps a little longer to catch an unwanted extra one. The fixture keeps the
 * layer started for its tests and builds connected pairs, with a non-blocking registered client on
 * one end and a plain blocking peer on the other. Because the peer blocks, tests can drive it in
 * straight-line code while the client is driven by notices. The start-up test stays outside the
 * fixture, since it needs the start-up count to begin at zero.
 */
#include "platform/WinSock.h"

#include "messages_thread.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t Patience = 30000; // ms; generous for a loaded machine
// Dispatch sorts messages by these numbers: WM_SOCKET is unpacked into a notice, the other two are
// kept whole and looked up by number, so the values must differ.
constexpr UINT WM_SOCKET = WM_USER + 1;
constexpr UINT WM_LOOKUP = WM_USER + 2;
constexpr UINT WM_DONE = WM_USER + 3;
constexpr long ConnectEvents = FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
// FD_READ and FD_WRITE mean nothing for the listener itself, but an accepted socket inherits this
// mask and is announced as writable through it.
constexpr long ListenEvents = FD_READ | FD_WRITE | FD_ACCEPT | FD_CLOSE;

// A socket notice unpacked from its message: the socket comes from WParam, the event from the low
// word of LParam and the error from the high word.
struct TNotice
{
    SOCKET Socket;
    WORD Event;
    WORD Error;
    // The thread that ran the handler, which lets a test prove that notices arrive on the window's
    // thread and not on the one that registered the socket.
    QThread* Thread;
};

// A hidden window that records socket notices and other messages and lets a
// test react to them on the window's thread.
class TNoticeWindow
{
public:
    // The handler captures this, so the object has to stay where it is until the window is gone;
    // that is why copying is deleted.
    TNoticeWindow() : Handle(AllocateHWnd([this](TMessage& M) { Dispatch(M); })) {}
    ~TNoticeWindow() { DeallocateHWnd(Handle); }
    TNoticeWindow(const TNoticeWindow&) = delete;
    TNoticeWindow& operator=(const TNoticeWindow&) = delete;

    // Returns a copy taken under the lock, in order of arrival, so callers may use front() and
    // back() as the first and latest notice while new ones keep coming.
    std::vector<TNotice> Notices(SOCKET S)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        std::vector<TNotice> Result;
        std::copy_if(FNotices.begin(), FNotices.end(), std::back_inserter(Result),
                     [S](const TNotice& N) { return N.Socket == S; });
        return Result;
    }
    // Takes no lock itself: Notices already does, and FLock is not recursive, so locking here as
    // well would hang.
    std::size_t Count(SOCKET S, WORD Event)
    {
        const std::vector<TNotice> Of = Notices(S);
        return std::size_t(
            std::count_if(Of.begin(), Of.end(), [Event](const TNotice& N) { return N.Event == Event; }));
    }
    std::vector<TMessage> Others(UINT Msg)
    {
        std::lock_guard<std::mutex> Guard(FLock);
        std::vector<TMessage> Result;
        std::copy_if(FOthers.begin(), FOthers.end(), std::back_inserter(Result),
                     [Msg](const TMessage& M) { return M.Msg == Msg; });
        return Result;
    }

    const HWND Handle;
    // Not covered by FLock. Assign it on the window's own thread, or before any socket is
    // registered for the window, so that no notice can be reading it at the same time.
    std::function<void(const TNotice&)> OnNotice;

private:
    void Dispatch(const TMessage& M)
    {
        if (M.Msg == WM_SOCKET) {
            const TNotice N{M.WParam, WSAGETSELECTEVENT(M.LParam), WSAGETSELECTERROR(M.LParam),
                            QThread::currentThread()};
            {
                // The notice is stored before OnNotice runs, and the lock is released first, so a
                // handler can call Count or Notices on its own window without deadlock.
                std::lock_guard<std::mutex> Guard(FLock);
                FNotices.push_back(N);
            }
            if (OnNotice)
                OnNotice(N);
        } else if (M.Msg != WM_NULL) {
            // WM_NULL is dropped; anything else, such as a lookup answer, is kept for Others.
            std::lock_guard<std::mutex> Guard(FLock);
            FOthers.push_back(M);
        }
    }

    std::mutex FLock;
    std::vector<TNotice> FNotices;
    std::vector<TMessage> FOthers;
};

// Returns whether Done became true before Patience ran out, so callers assert on the result
// instead of checking the condition again.
bool Pump(const std::function<bool()>& Done)
{
    return WaitUntil(Done, Patience);
}

// Keeps the loop running a while, so that a notice that should not come has
// every chance to show up.
void Settle()
{
    // The condition is never met, so this spends the full 200 ms pumping.
    WaitUntil([] { return false; }, 200);
}

const sockaddr* Sa(const sockaddr_in& A)
{
    return reinterpret_cast<const sockaddr*>(&A);
}

// Port is in host order and is swapped here. Port 0 makes bind choose a free one.
sockaddr_in Loopback(uint16_t Port)
{
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return A;
}

// Sends SIGPIPE's default action (end the process) while it lives, so a send
// that raised the signal would end the test program.
class TSigPipeFatal
{
public:
    TSigPipeFatal() : FOld(std::signal(SIGPIPE, SIG_DFL)) {}
    ~TSigPipeFatal() { std::signal(SIGPIPE, FOld); }

private:
    void (*FOld)(int);
};

// The size passed on is that of the argument's type, so the caller must use the type the option
// expects: linger for SO_LINGER, int for the buffer sizes.
template <typename TValue> int SetOption(SOCKET S, int Name, const TValue& Value)
{
    return winsock::setsockopt(S, SOL_SOCKET, Name, reinterpret_cast<const char*>(&Value), sizeof(Value));
}

// The seed is constant, so each run sends the same bytes, and their irregular order makes a lost,
// repeated or swapped block show up in a comparison.
std::vector<char> Pattern(std::size_t Size)
{
    std::mt19937 Random(12345);
    std::vector<char> Bytes(Size);
    for (char& B : Bytes)
        B = char(Random());
    return Bytes;
}

// Each test runs between one start-up and one matching clean-up, which leaves the count at zero
// again for the start-up test, whatever order the tests run in.
class WinSockTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WSADATA Data;
        ASSERT_EQ(WSAStartup(0x0101, &Data), 0);
    }
    void TearDown() override { EXPECT_EQ(WSACleanup(), 0); }

    // A blocking listening socket on 127.0.0.1 and a free port.
    SOCKET Listen(sockaddr_in& Addr)
    {
        const SOCKET L = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        // EXPECT is used in the helpers that return a value because the ASSERT macros return
        // without one and compile only in void functions.
        EXPECT_NE(L, INVALID_SOCKET);
        Addr = Loopback(0);
        EXPECT_EQ(winsock::bind(L, Sa(Addr), sizeof(Addr)), 0);
        EXPECT_EQ(winsock::listen(L, 5), 0);
        // Addr was bound with port 0; getsockname overwrites it with the port actually chosen,
        // which is what clients connect to.
        int Len = sizeof(Addr);
        EXPECT_EQ(winsock::getsockname(L, reinterpret_cast<sockaddr*>(&Addr), &Len), 0);
        return L;
    }

    // A port on which nothing listens.
    sockaddr_in RefusingAddress()
    {
        sockaddr_in Addr{};
        // The port was free a moment ago and its listener is closed again, so a connect to it is
        // refused.
        closesocket(Listen(Addr));
        return Addr;
    }

    // A client that is registered on Win and connected to a blocking peer.
    struct TPair
    {
        SOCKET Client;
        SOCKET Peer;
    };
    // Registering the client makes it non-blocking, hence the would-block result from connect. The
    // kernel completes the handshake through the listen backlog, so the blocking accept on this
    // same thread returns without a message loop. Events must include FD_CONNECT, or the wait at
    // the end times out. FD_WRITE may or may not have been recorded on return; a test that depends
    // on it has to pump for it.
    TPair ConnectPair(TNoticeWindow& Win, long Events = ConnectEvents)
    {
        sockaddr_in Addr{};
        const SOCKET L = Listen(Addr);
        const SOCKET C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(WSAAsyncSelect(C, Win.Handle, WM_SOCKET, Events), 0);
        EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
        const SOCKET P = winsock::accept(L, nullptr, nullptr);
        EXPECT_NE(P, INVALID_SOCKET);
        closesocket(L);
        EXPECT_TRUE(Pump([&] { return Win.Count(C, FD_CONNECT) == 1; }));
        return {C, P};
    }

    // Makes a single send call and returns its result, so callers compare it with the length, for
    // example 5 for "hello".
    static int SendAll(SOCKET S, const std::string& Text)
    {
        return winsock::send(S, Text.data(), int(Text.size()), 0);
    }
    // Failure and an orderly close both come back as an empty string, because a negative count is
    // clamped to 0. Callers that must tell them apart look at WSAGetLastError or call recv
    // directly.
    static std::string Recv(SOCKET S, int Max)
    {
        std::string Buf(std::size_t(Max), '\0');
        const int N = winsock::recv(S, Buf.data(), Max, 0);
        Buf.resize(std::size_t(std::max(N, 0)));
        return Buf;
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Error numbers and start-up
// ---------------------------------------------------------------------------

TEST(WinSockErrors, ErrnoValuesBecomeWinsockNumbers)
{
    // Most expected values are written as plain numbers, which pins the constants too: EWOULDBLOCK
    // equals EAGAIN on Linux, so the second and third rows together require WSAEWOULDBLOCK to be
    // 10035. Some pairs share a number on purpose: EBADF and ENOTSOCK both give 10038, EPIPE and
    // ESHUTDOWN both give 10058.
    const struct
    {
        int Errno;
        int Winsock;
    } Cases[] = {
        {0, 0},
        {EWOULDBLOCK, WSAEWOULDBLOCK},
        {EAGAIN, 10035},
        {EINPROGRESS, 10036},
        {EALREADY, 10037},
        {ENOTSOCK, 10038},
        {EBADF, 10038},
        {EINVAL, 10022},
        {EINTR, 10004},
        {EACCES, 10013},
        {EFAULT, 10014},
        {EMFILE, 10024},
        {EMSGSIZE, 10040},
        {EADDRINUSE, 10048},
        {EADDRNOTAVAIL, 10049},
        {ENETDOWN, 10050},
        {ENETUNREACH, 10051},
        {ECONNABORTED, 10053},
        {ECONNRESET, 10054},
        {ENOBUFS, 10055},
        {EISCONN, 10056},
        {ENOTCONN, 10057},
        {ESHUTDOWN, 10058},
        {EPIPE, 10058},
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {EHOSTDOWN, 10064},
        {EHOSTUNREACH, 10065},
        {EIO, WSAEINVAL}, // no counterpart
    };
    for (const auto& C : Cases)
        EXPECT_EQ(WinsockErrorFromErrno(C.Errno), C.Winsock) << "errno " << C.Errno;

    // getaddrinfo has its own set of error codes, separate from errno, so they go through their
    // own mapping.
    EXPECT_EQ(WinsockErrorFromGai(EAI_NONAME), 11001);
    EXPECT_EQ(WinsockErrorFromGai(EAI_AGAIN), 11002);
    EXPECT_EQ(WinsockErrorFromGai(EAI_FAIL), 11003);
    EXPECT_EQ(WinsockErrorFromGai(EAI_NODATA), 11004);
}

TEST(WinSockErrors, NoticeWordsCarryEventLowAndErrorHigh)
{
    const LPARAM L = WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED);
    // FD_CONNECT is 16 and fills the low word, and 10061 shifted by 16 bits fills the high word,
    // giving 659357712; the next two lines take it apart again.
    EXPECT_EQ(L, LPARAM(16 | (10061 << 16)));
    EXPECT_EQ(WSAGETSELECTEVENT(L), 16);
    EXPECT_EQ(WSAGETSELECTERROR(L), 10061);
    // A lookup answer uses the same split, but its low word holds a buffer length instead of an
    // event.
    EXPECT_EQ(WSAGETASYNCBUFLEN(WSAMAKEASYNCREPLY(300, WSAENOBUFS)), 300);
    EXPECT_EQ(WSAGETASYNCERROR(WSAMAKEASYNCREPLY(300, WSAENOBUFS)), WSAENOBUFS);
}

TEST(WinSockStartup, CountedStartUpClosesWhatIsLeftAtZeroAndStartsAgain)
{
    // Nothing may be started yet, as the first checks rely on calls failing with
    // WSANOTINITIALISED. This is why the test does not use the fixture.
    ASSERT_EQ(WSAStartupCount(), 0);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA Data;
    // The major version is in the low byte and the minor in the high byte, so 0x0001 reads as 1.0
    // and 0x0101 as 1.1. A refused start-up must leave the count alone.
    EXPECT_EQ(WSAStartup(0x0001, &Data), WSAVERNOTSUPPORTED); // 1.0
    EXPECT_EQ(WSAStartupCount(), 0);
    EXPECT_EQ(WSAStartup(0x0101, nullptr), WSAEFAULT);
    // Each round goes from zero to two and back, so the second and third rounds prove that the
    // layer can start again after a full clean-up.
    for (int Round = 0; Round < 3; ++Round) {
        ASSERT_EQ(WSAStartup(0x0202, &Data), 0);
        // Asking for 2.2 succeeds, but the version granted is 1.1.
        EXPECT_EQ(Data.wVersion, 0x0101);
        ASSERT_EQ(WSAStartup(0x0101, &Data), 0);
        const SOCKET S = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(S, INVALID_SOCKET);
        EXPECT_EQ(WSACleanup(), 0);
        // A zero value asks for blocking mode, which is allowed here because the socket has no
        // window registration. The call succeeds only if the first of the two clean-ups left the
        // socket open.
        u_long Waiting = 0;
        EXPECT_EQ(ioctlsocket(S, FIONBIO, &Waiting), 0) << "still started once";
        EXPECT_EQ(WSACleanup(), 0);
        EXPECT_EQ(WSAStartupCount(), 0);
        // Started again so that the failing close can be put down to the socket: without this it
        // would report WSANOTINITIALISED instead of WSAENOTSOCK.
        ASSERT_EQ(WSAStartup(0x0101, &Data), 0);
        EXPECT_EQ(closesocket(S), SOCKET_ERROR) << "closed by the last clean-up";
        EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
        EXPECT_EQ(WSACleanup(), 0);
    }
}

// ---------------------------------------------------------------------------
// Connect, accept and the notices
// ---------------------------------------------------------------------------

TEST_F(WinSockTest, RefusedConnectGivesOneFdConnectWithTheErrorAndNothingElse)
{
    TNoticeWindow Win;
    const sockaddr_in Addr = RefusingAddress();
    const SOCKET C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(C, Win.Handle, WM_SOCKET, ConnectEvents), 0);
    EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
    // The refusal cannot be returned by connect, since the registered socket does not block; it
    // has to arrive as the error word of FD_CONNECT.
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    ASSERT_TRUE(Pump([&] { return !Win.Notices(C).empty(); }));
    // The wait above ends at the first notice. Pumping on gives a wrong FD_WRITE or FD_CLOSE after
    // the failed connect time to appear.
    Settle();
    const std::vector<TNotice> Got = Win.Notices(C);
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Event, FD_CONNECT);
    EXPECT_EQ(Got[0].Error, WSAECONNREFUSED);
    closesocket(C);
}

TEST_F(WinSockTest, BlockingConnectToARefusingPortFailsAtOnce)
{
    const sockaddr_in Addr = RefusingAddress();
    // Never registered with a window, so it stays blocking and connect itself returns the refusal.
    const SOCKET C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
    closesocket(C);
}

TEST_F(WinSockTest, ConnectThenWriteAndOneAcceptUntilAcceptIsCalled)
{
    TNoticeWindow Win;
    sockaddr_in Addr{};
    const SOCKET L = Listen(Addr);
    ASSERT_EQ(WSAAsyncSelect(L, Win.Handle, WM_SOCKET, ListenEvents), 0);
    SOCKET Clients[2];
    for (SOCKET& C : Clients) {
        C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(WSAAsyncSelect(C, Win.Handle, WM_SOCKET, ConnectEvents), 0);
        EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
    }
    // Both clients become writable although nothing has been accepted: the backlog completes their
    // handshakes. The listener announces the two waiting connections with a single FD_ACCEPT.
    ASSERT_TRUE(Pump([&] {
        return Win.Count(Clients[0], FD_WRITE) == 1 && Win.Count(Clients[1], FD_WRITE) == 1 &&
               Win.Count(L, FD_ACCEPT) == 1;
    }));
    Settle();
    for (const SOCKET C : Clients) {
        const std::vector<TNotice> Got = Win.Notices(C);
        ASSERT_EQ(Got.size(), 2u);
        EXPECT_EQ(Got[0].Event, FD_CONNECT);
        EXPECT_EQ(Got[0].Error, 0);
        EXPECT_EQ(Got[1].Event, FD_WRITE);
    }
    EXPECT_EQ(Win.Count(L, FD_ACCEPT), 1u) << "not again before accept";

    sockaddr_in Peer{};
    int PeerLen = sizeof(Peer);
    const SOCKET A = winsock::accept(L, reinterpret_cast<sockaddr*>(&Peer), &PeerLen);
    ASSERT_NE(A, INVALID_SOCKET);
    EXPECT_EQ(PeerLen, int(sizeof(Peer)));
    // The accepted socket inherits the listener's registration; the second
    // waiting connection is announced again.
    ASSERT_TRUE(Pump([&] { return Win.Count(A, FD_WRITE) == 1 && Win.Count(L, FD_ACCEPT) == 2; }));

    sockaddr_in Local{};
    int LocalLen = sizeof(Local);
    ASSERT_EQ(winsock::getsockname(Clients[0], reinterpret_cast<sockaddr*>(&Local), &LocalLen), 0);
    // PeerLen still holds the full size that accept stored, so it can be passed in again.
    ASSERT_EQ(winsock::getpeername(A, reinterpret_cast<sockaddr*>(&Peer), &PeerLen), 0);
    // The first client connected first, so it is at the head of the queue and A is its other end.
    // Both ports are in network order and compare directly.
    EXPECT_EQ(Peer.sin_port, Local.sin_port);
    for (const SOCKET S : {A, L, Clients[0], Clients[1]})
        EXPECT_EQ(closesocket(S), 0);
}

// ---------------------------------------------------------------------------
// Reading, closing, writing
// ---------------------------------------------------------------------------

TEST_F(WinSockTest, FdReadComesAgainOnlyAfterARecv)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    ASSERT_EQ(SendAll(P.Peer, "hello"), 5);
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_READ) == 1; }));
    ASSERT_EQ(SendAll(P.Peer, "world"), 5);
    Settle(); // a handler that reads nothing gets nothing more
    EXPECT_EQ(Win.Count(P.Client, FD_READ), 1u);

    u_long Waiting = 0;
    // The second FD_READ is held back, so the arrival of all 10 bytes has to be checked by asking
    // for the amount waiting.
    ASSERT_TRUE(Pump([&] { return ioctlsocket(P.Client, FIONREAD, &Waiting) == 0 && Waiting == 10; }));
    // Taking 3 of 10 bytes leaves 7, and this recv re-arms the notice, so FD_READ number 2
    // follows. The next recv takes the remaining "loworld" and leaves nothing to announce, so the
    // count stays at 2.
    EXPECT_EQ(Recv(P.Client, 3), "hel");
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_READ) == 2; })) << "data is left after the recv";
    EXPECT_EQ(Recv(P.Client, 100), "loworld");
    Settle();
    EXPECT_EQ(Win.Count(P.Client, FD_READ), 2u);
    // The empty result means would-block here, not a close, as the error shows.
    EXPECT_EQ(Recv(P.Client, 100), "");
    EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);

    ASSERT_EQ(SendAll(P.Peer, "!"), 1);
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_READ) == 3; }));
    EXPECT_EQ(Win.Count(P.Client, FD_CLOSE), 0u);
    closesocket(P.Client);
    closesocket(P.Peer);
}

TEST_F(WinSockTest, FdCloseComesOnceAfterEveryByteHasBeenRead)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    std::string Received;
    std::size_t ReceivedAtClose = 0;
    // The peer sends 10000 bytes and closes before the loop runs again, so at 100 bytes per notice
    // at least 100 FD_READ notices are needed while the end of the stream is already pending.
    // ReceivedAtClose records how much had been read when FD_CLOSE came and would fall short if it
    // came early.
    Win.OnNotice = [&](const TNotice& N) {
        if (N.Event == FD_READ)
            Received += Recv(N.Socket, 100); // less than is waiting
        if (N.Event == FD_CLOSE)
            ReceivedAtClose = Received.size();
    };
    const std::vector<char> Data = Pattern(10000);
    ASSERT_EQ(winsock::send(P.Peer, Data.data(), int(Data.size()), 0), int(Data.size()));
    ASSERT_EQ(closesocket(P.Peer), 0);

    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_CLOSE) == 1; }));
    EXPECT_EQ(ReceivedAtClose, Data.size());
    EXPECT_EQ(Received, std::string(Data.begin(), Data.end()));
    EXPECT_EQ(Win.Notices(P.Client).back().Error, 0);
    EXPECT_EQ(Recv(P.Client, 10), "");
    // Received has been compared by now and only lends its storage as a one-byte buffer. Recv
    // cannot tell 0 from an error, so recv is called directly.
    EXPECT_EQ(winsock::recv(P.Client, Received.data(), 1, 0), 0) << "0 = closed";
    Settle();
    EXPECT_EQ(Win.Count(P.Client, FD_CLOSE), 1u);
    closesocket(P.Client);
}

TEST_F(WinSockTest, PeerResetGivesOneFdCloseWithConnResetAndSendsRaiseNoSignal)
{
    TSigPipeFatal SigPipe;
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    // Linger switched on with a time of zero makes close drop the connection with a reset instead
    // of ending it in the normal way.
    const linger Abort{1, 0};
    ASSERT_EQ(SetOption(P.Peer, SO_LINGER, Abort), 0);
    ASSERT_EQ(closesocket(P.Peer), 0);
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_CLOSE) == 1; }));
    EXPECT_EQ(Win.Notices(P.Client).back().Error, WSAECONNRESET);

    // Linux reports a pending reset once and then answers further sends with EPIPE, which the
    // plain errno mapping turns into WSAESHUTDOWN. All three sends must nevertheless report
    // WSAECONNRESET.
    for (int I = 0; I < 3; ++I) {
        EXPECT_EQ(SendAll(P.Client, "late"), SOCKET_ERROR);
        EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    }
    Settle();
    EXPECT_EQ(Win.Count(P.Client, FD_CLOSE), 1u);
    closesocket(P.Client);
}

// The peer accepts and resets before the owner's thread looks at the pending
// connect: the connection was made, so it is reported as made, then closed.
TEST_F(WinSockTest, ConnectResetBeforeItIsSeenReportsTheConnectThenOneClose)
{
    TNoticeWindow Win;
    sockaddr_in Addr{};
    const SOCKET L = Listen(Addr);
    const SOCKET C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_EQ(WSAAsyncSelect(C, Win.Handle, WM_SOCKET, ConnectEvents), 0);
    EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
    // Nothing pumps between the connect and the wait below, so the accept and the reset are both
    // over before the window handles anything for this client.
    const SOCKET P = winsock::accept(L, nullptr, nullptr);
    ASSERT_NE(P, INVALID_SOCKET);
    const linger Abort{1, 0};
    ASSERT_EQ(SetOption(P, SO_LINGER, Abort), 0);
    ASSERT_EQ(closesocket(P), 0);
    closesocket(L);
    ASSERT_TRUE(Pump([&] { return Win.Count(C, FD_CLOSE) == 1; }));
    Settle();
    const std::vector<TNotice> Got = Win.Notices(C);
    // Two or more, because an FD_WRITE between the connect and the close is permitted; only the
    // first and last notices are fixed.
    ASSERT_GE(Got.size(), 2u);
    EXPECT_EQ(Got.front().Event, FD_CONNECT);
    EXPECT_EQ(Got.front().Error, 0);
    EXPECT_EQ(Got.back().Event, FD_CLOSE);
    EXPECT_EQ(Got.back().Error, WSAECONNRESET);
    EXPECT_EQ(Win.Count(C, FD_CLOSE), 1u);
    closesocket(C);
}

TEST_F(WinSockTest, SendAfterOwnShutdownFailsWithWsaeShutdown)
{
    TSigPipeFatal SigPipe;
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    // Here the client itself ended its sending side, so the failure must read WSAESHUTDOWN and not
    // the reset error a peer would cause.
    ASSERT_EQ(winsock::shutdown(P.Client, SD_SEND), 0);
    EXPECT_EQ(SendAll(P.Client, "x"), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAESHUTDOWN);
    EXPECT_EQ(Recv(P.Peer, 10), "") << "the peer sees the end";
    closesocket(P.Client);
    closesocket(P.Peer);
}

TEST_F(WinSockTest, FdWriteComesAgainAfterASendThatWouldBlock)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    // Waits for the first FD_WRITE before filling the buffers, so that a count of 1 is the
    // baseline for the checks below.
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_WRITE) == 1; }));
    const std::vector<char> Chunk = Pattern(64 * 1024);
    int64_t Sent = 0;
    // Sends until both ends' buffers are full. The failing send is what arms the next FD_WRITE,
    // and Sent counts only what was taken.
    for (;;) {
        const int N = winsock::send(P.Client, Chunk.data(), int(Chunk.size()), 0);
        if (N == SOCKET_ERROR) {
            ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
            break;
        }
        Sent += N;
    }
    Settle();
    EXPECT_EQ(Win.Count(P.Client, FD_WRITE), 1u) << "no room yet";

    std::vector<char> Sink(64 * 1024);
    // Drains exactly Sent bytes. The peer is a blocking socket, so one more recv after the last
    // byte would wait for data that never comes.
    for (int64_t Read = 0; Read < Sent;) {
        const int N = winsock::recv(P.Peer, Sink.data(), int(std::min<int64_t>(Sent - Read, 64 * 1024)), 0);
        ASSERT_GT(N, 0);
        Read += N;
    }
    ASSERT_TRUE(Pump([&] { return Win.Count(P.Client, FD_WRITE) == 2; }));
    closesocket(P.Client);
    closesocket(P.Peer);
}

TEST_F(WinSockTest, SeveralMegabytesReachASlowReaderOnAnotherThreadByteExact)
{
    const std::vector<char> Payload = Pattern(8 * 1024 * 1024);
    TNoticeWindow Sender;
    TWindowThread Worker;
    std::unique_ptr<TNoticeWindow> Reader;
    // The window is created on the worker so that its messages are handled there. Reader is used
    // right after this, which relies on Run coming back only when the function has finished.
    Worker.Run([&] { Reader = std::make_unique<TNoticeWindow>(); });

    // The reader takes at most 4 KB per FD_READ; its buffers are small, so the
    // sender meets would-block again and again.
    std::vector<char> Received;
    // Written by the worker and read by the test's thread, hence atomic. Once false it stays
    // false, so a single notice on the wrong thread is remembered.
    std::atomic<bool> ReaderOnItsThread{true};
    Reader->OnNotice = [&](const TNotice& N) {
        ReaderOnItsThread = ReaderOnItsThread && N.Thread == Worker.Thread();
        if (N.Event == FD_READ) {
            char Buf[4096];
            const int Got = winsock::recv(N.Socket, Buf, sizeof(Buf), 0);
            if (Got > 0)
                Received.insert(Received.end(), Buf, Buf + Got);
        } else if (N.Event == FD_CLOSE) {
            // Tells the test's thread through its own message loop that the stream has ended; the
            // wait below looks for this message.
            PostMessage(Sender.Handle, WM_DONE, 0, 0);
        }
    };

    sockaddr_in Addr{};
    const SOCKET L = Listen(Addr);
    ASSERT_EQ(WSAAsyncSelect(L, Sender.Handle, WM_SOCKET, ListenEvents), 0);
    // Registered here for a window of the worker: the notices still run there.
    const SOCKET R = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const int Small = 8192;
    // Set before connect, so the small buffer applies from the start of the connection.
    ASSERT_EQ(SetOption(R, SO_RCVBUF, Small), 0);
    ASSERT_EQ(WSAAsyncSelect(R, Reader->Handle, WM_SOCKET, FD_READ | FD_CONNECT | FD_CLOSE), 0);
    EXPECT_EQ(winsock::connect(R, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);

    SOCKET A = INVALID_SOCKET;
    std::size_t Offset = 0;
    int Stalls = 0; // sends that would block or took only part
    // Sends from Offset until the data is finished or the socket is full. Offset moves only by
    // what send accepted, so the next FD_WRITE resumes at the first unsent byte.
    auto Push = [&] {
        while (Offset < Payload.size()) {
            const int Len = int(std::min<std::size_t>(Payload.size() - Offset, 64 * 1024));
            const int N = winsock::send(A, Payload.data() + Offset, Len, 0);
            if (N == SOCKET_ERROR) {
                ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
                ++Stalls;
                return;
            }
            Offset += std::size_t(N);
            if (N < Len) {
                ++Stalls;
                return; // the rest waits for the next FD_WRITE
            }
        }
        // Reached once, when the last byte has been handed over; data still queued goes out ahead
        // of the end mark. A keeps its number after the close and is used below to count its
        // notices.
        EXPECT_EQ(winsock::shutdown(A, SD_SEND), 0);
        EXPECT_EQ(closesocket(A), 0);
    };
    Sender.OnNotice = [&](const TNotice& N) {
        if (N.Socket == L && N.Event == FD_ACCEPT) {
            // Nothing is sent here. The accepted socket inherits the listener's registration, and
            // its first FD_WRITE starts the transfer.
            A = winsock::accept(L, nullptr, nullptr);
            ASSERT_NE(A, INVALID_SOCKET);
            ASSERT_EQ(SetOption(A, SO_SNDBUF, Small), 0);
        } else if (N.Socket == A && N.Event == FD_WRITE) {
            EXPECT_EQ(N.Error, 0);
            Push();
        }
    };
    ASSERT_TRUE(WaitUntil([&] { return !Sender.Others(WM_DONE).empty(); }, 4 * Patience));

    EXPECT_EQ(Offset, Payload.size());
    // Proves that the socket really filled up and sending resumed on a later FD_WRITE; otherwise
    // the test would pass without touching that path.
    EXPECT_GT(Stalls, 0);
    EXPECT_GT(Sender.Count(A, FD_WRITE), 1u);
    // Runs on the worker because the window belongs to it and Received is filled there. Comparing
    // with == inside EXPECT_TRUE avoids printing megabytes on failure.
    Worker.Run([&] {
        EXPECT_TRUE(Received == Payload) << "received " << Received.size() << " bytes";
        EXPECT_EQ(Reader->Count(R, FD_CLOSE), 1u);
        EXPECT_EQ(closesocket(R), 0);
        Reader.reset();
    });
    EXPECT_TRUE(ReaderOnItsThread);
    closesocket(L);
}

// ---------------------------------------------------------------------------
// Closing, lingering and stale notices
// ---------------------------------------------------------------------------

TEST_F(WinSockTest, StaleNoticeForAClosedAndReusedDescriptorIsIgnored)
{
    TNoticeWindow Win;
    sockaddr_in Addr{};
    const SOCKET L = Listen(Addr);
    const SOCKET C = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    SOCKET Reused = INVALID_SOCKET;
    // FD_CONNECT and FD_WRITE are posted together; the handler of the first
    // closes the socket and opens a new one with the same number before the
    // second is handled.
    Win.OnNotice = [&](const TNotice& N) {
        // Acts on the first FD_CONNECT only, so the socket is closed and replaced once.
        if (N.Event != FD_CONNECT || Reused != INVALID_SOCKET)
            return;
        EXPECT_EQ(closesocket(C), 0);
        Reused = winsock::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(WSAAsyncSelect(Reused, Win.Handle, WM_SOCKET, ConnectEvents), 0);
    };
    ASSERT_EQ(WSAAsyncSelect(C, Win.Handle, WM_SOCKET, ConnectEvents), 0);
    EXPECT_EQ(winsock::connect(C, Sa(Addr), sizeof(Addr)), SOCKET_ERROR);
    ASSERT_TRUE(Pump([&] { return Reused != INVALID_SOCKET; }));
    Settle();
    // Without the same number the old FD_WRITE could not be mistaken for one of the new socket,
    // and the check below would prove nothing.
    ASSERT_EQ(Reused, C) << "Linux hands out the lowest free descriptor";
    const std::vector<TNotice> Got = Win.Notices(C);
    ASSERT_EQ(Got.size(), 1u) << "the FD_WRITE of the old socket must not reach the new one";
    EXPECT_EQ(Got[0].Event, FD_CONNECT);
    closesocket(Reused);
    closesocket(L);
}

TEST_F(WinSockTest, LongLingerNeverBlocksTheCloseAndTheDataStillArrives)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    const linger Long{1, 30};
    ASSERT_EQ(SetOption(P.Client, SO_LINGER, Long), 0);
    linger Read{};
    int ReadLen = sizeof(Read);
    ASSERT_EQ(winsock::getsockopt(P.Client, SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&Read), &ReadLen),
              0);
    EXPECT_EQ(Read.l_onoff, 1);
    EXPECT_EQ(Read.l_linger, 30);

    // Small buffers and a peer that does not read yet: data is still unsent
    // when the socket is closed, which is when a linger would wait.
    const int Small = 4096;
    ASSERT_EQ(SetOption(P.Peer, SO_RCVBUF, Small), 0);
    ASSERT_EQ(SetOption(P.Client, SO_SNDBUF, Small), 0);
    const std::vector<char> Data = Pattern(4 * 1024 * 1024);
    std::size_t Sent = 0;
    // N is added only when positive, so the failing send leaves Sent exact. The size test stops
    // the loop before it would read past Data.
    for (int N = 0; N != SOCKET_ERROR && Sent + 16384 <= Data.size(); Sent += std::size_t(std::max(N, 0)))
        N = winsock::send(P.Client, Data.data() + Sent, 16384, 0);
    // Confirms that the loop ended on a full socket and not because Data ran out, so there is
    // unsent data at the close.
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    QElapsedTimer Clock;
    Clock.start();
    EXPECT_EQ(closesocket(P.Client), 0);
    // The bound of 10 s lies well under the 30 s linger, leaving room for a slow machine without
    // hiding a close that waits.
    EXPECT_LT(Clock.elapsed(), 10000) << "a 30 s linger reached close()";

    std::vector<char> Got;
    char Buf[8192];
    int N = 0;
    // The peer blocks until more data or the end arrives: 0 means an orderly end, a negative count
    // a reset that may have cost data.
    while ((N = winsock::recv(P.Peer, Buf, sizeof(Buf), 0)) > 0)
        Got.insert(Got.end(), Buf, Buf + N);
    EXPECT_EQ(N, 0) << "ended by a FIN, not a reset: error " << WSAGetLastError();
    EXPECT_TRUE(Got == std::vector<char>(Data.begin(), Data.begin() + std::ptrdiff_t(Sent)))
        << "a graceful close keeps every byte: " << Got.size() << " of " << Sent;
    closesocket(P.Peer);
}

TEST_F(WinSockTest, ZeroLingerResetsTheConnection)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    const linger Abort{1, 0};
    ASSERT_EQ(SetOption(P.Client, SO_LINGER, Abort), 0);
    ASSERT_EQ(closesocket(P.Client), 0);
    char Buf[16];
    // The peer is blocking, so recv waits for the reset by itself and no pumping is needed.
    EXPECT_EQ(winsock::recv(P.Peer, Buf, sizeof(Buf), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    closesocket(P.Peer);
}

TEST_F(WinSockTest, ADestroyedWindowGetsNoNoticesAndRefusesNewRegistrations)
{
    auto Win = std::make_unique<TNoticeWindow>();
    const TPair P = ConnectPair(*Win);
    // Saved because Handle disappears with the window object, and the stale value is needed for
    // the refused registration.
    const HWND Dead = Win->Handle;
    Win.reset();
    ASSERT_EQ(SendAll(P.Peer, "data"), 4);
    // A notice sent to the destroyed window would surface here. The pause also lets the data
    // arrive, which the non-blocking client reads below.
    Settle();
    EXPECT_EQ(WSAAsyncSelect(P.Client, Dead, WM_SOCKET, FD_READ), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(Recv(P.Client, 10), "data");
    EXPECT_EQ(closesocket(P.Client), 0);
    closesocket(P.Peer);
}

// ---------------------------------------------------------------------------
// Options and argument checks
// ---------------------------------------------------------------------------

TEST_F(WinSockTest, IoctlAndArgumentErrors)
{
    TNoticeWindow Win;
    const TPair P = ConnectPair(Win);
    u_long Blocking = 0;
    EXPECT_EQ(ioctlsocket(P.Client, FIONBIO, &Blocking), SOCKET_ERROR) << "notices need non-blocking";
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(ioctlsocket(P.Client, 0x7FFF, &Blocking), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(WSAAsyncSelect(P.Client, Win.Handle, WM_SOCKET, 0x4000), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    EXPECT_EQ(winsock::recv(P.Client, nullptr, -1, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT);

    // Starts at -1 so that a 0 afterwards shows the call really stored a value.
    int Error = -1;
    int Len = sizeof(Error);
    ASSERT_EQ(winsock::getsockopt(P.Client, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&Error), &Len), 0);
    EXPECT_EQ(Error, 0);

    ASSERT_EQ(closesocket(P.Client), 0);
    char Buf[4];
    // No socket has been opened since the close, so the number is still unused and must be
    // rejected.
    EXPECT_EQ(winsock::recv(P.Client, Buf, sizeof(Buf), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    EXPECT_EQ(winsock::socket(AF_INET6, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
    closesocket(P.Peer);
}

// ---------------------------------------------------------------------------
// Name lookups
// ---------------------------------------------------------------------------

namespace {

// The lookup places a hostent at the start of the buffer, so the bytes need its alignment; a
// buffer shifted by one is refused in a test below.
struct alignas(hostent) THostBuffer
{
    char Bytes[MAXGETHOSTSTRUCT];
};

// Checks that a pointer in the result leads into the caller's buffer and not to storage owned by
// the lookup. The end is exclusive.
bool PointsInto(const void* P, const THostBuffer& Buf)
{
    const char* C = static_cast<const char*>(P);
    return C >= Buf.Bytes && C < Buf.Bytes + sizeof(Buf.Bytes);
}

// Copies the bytes because the list holds char pointers with no promise of alignment for in_addr.
// The list must have at least one entry.
in_addr FirstAddress(const hostent* H)
{
    in_addr A{};
    std::memcpy(&A, H->h_addr_list[0], sizeof(A));
    return A;
}

} // namespace

TEST_F(WinSockTest, AsyncHostLookupFillsTheBufferAndAnswersByMessage)
{
    TNoticeWindow Win;
    // The window keeps the answers of both rounds, so the number to wait for is 1 and then 2.
    std::size_t Answered = 0;
    for (const char* Name : {"localhost", "127.0.0.1"}) {
        // Has to outlive the lookup that writes into it, so the round waits for the answer before
        // the buffer goes out of scope.
        THostBuffer Buf{};
        const HANDLE Task = WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, Name, Buf.Bytes, sizeof(Buf.Bytes));
        ASSERT_NE(Task, 0u);
        ++Answered;
        ASSERT_TRUE(Pump([&] { return Win.Others(WM_LOOKUP).size() == Answered; }));
        const TMessage Answer = Win.Others(WM_LOOKUP).back();
        EXPECT_EQ(Answer.WParam, Task);
        EXPECT_EQ(WSAGETASYNCERROR(Answer.LParam), 0);
        const auto* H = reinterpret_cast<const hostent*>(Buf.Bytes);
        EXPECT_EQ(H->h_addrtype, AF_INET);
        EXPECT_EQ(H->h_length, 4);
        ASSERT_NE(H->h_addr_list[0], nullptr);
        EXPECT_TRUE(PointsInto(H->h_addr_list[0], Buf) && PointsInto(H->h_name, Buf));
        EXPECT_STREQ(inet_ntoa(FirstAddress(H)), "127.0.0.1");
        EXPECT_EQ(H->h_aliases[0], nullptr);
        // The answer ends the task, so its handle can no longer be cancelled.
        EXPECT_EQ(WSACancelAsyncRequest(Task), SOCKET_ERROR) << "answered already";
        EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    }
}

TEST_F(WinSockTest, AsyncLookupFailuresAreReportedInTheAnswer)
{
    TNoticeWindow Win;
    THostBuffer Buf{};
    ASSERT_NE(
        WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, "no-such-host.invalid", Buf.Bytes, sizeof(Buf.Bytes)),
        0u);
    ASSERT_TRUE(Pump([&] { return Win.Others(WM_LOOKUP).size() == 1; }));
    const WORD Error = WSAGETASYNCERROR(Win.Others(WM_LOOKUP)[0].LParam);
    // Which of the three comes back depends on the resolver of the machine and on whether it can
    // reach a name server.
    EXPECT_TRUE(Error == WSAHOST_NOT_FOUND || Error == WSATRY_AGAIN || Error == WSANO_DATA) << Error;

    // Too small: WSAENOBUFS with the length needed, and the buffer untouched.
    std::memset(Buf.Bytes, 0xAB, sizeof(Buf.Bytes));
    // With 8-byte pointers a hostent alone takes 32 bytes, so 16 cannot hold even the fixed part.
    // The 0xAB fill above makes a partial write visible.
    ASSERT_NE(WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, "localhost", Buf.Bytes, 16), 0u);
    ASSERT_TRUE(Pump([&] { return Win.Others(WM_LOOKUP).size() == 2; }));
    const LPARAM Small = Win.Others(WM_LOOKUP)[1].LParam;
    EXPECT_EQ(WSAGETASYNCERROR(Small), WSAENOBUFS);
    EXPECT_GT(WSAGETASYNCBUFLEN(Small), 16);
    EXPECT_TRUE(
        std::all_of(Buf.Bytes, Buf.Bytes + sizeof(Buf.Bytes), [](char C) { return C == char(0xAB); }));

    // Argument errors are found before a task exists: the call returns 0 and sets the error,
    // rather than answering by message.
    EXPECT_EQ(WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, "localhost", Buf.Bytes + 1, 100), 0u);
    EXPECT_EQ(WSAGetLastError(), WSAEFAULT) << "a misaligned buffer";
    EXPECT_EQ(WSAAsyncGetHostByName(0, WM_LOOKUP, "localhost", Buf.Bytes, sizeof(Buf.Bytes)), 0u);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(WinSockTest, ACancelledLookupNeverAnswersNorWritesTheBuffer)
{
    TNoticeWindow Win;
    THostBuffer Buf{};
    std::memset(Buf.Bytes, 0xAB, sizeof(Buf.Bytes));
    const HANDLE Task =
        WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, "localhost", Buf.Bytes, sizeof(Buf.Bytes));
    ASSERT_NE(Task, 0u);
    EXPECT_EQ(WSACancelAsyncRequest(Task), 0);
    // A cancelled task is gone, so cancelling it twice fails in the same way as cancelling an
    // answered one.
    EXPECT_EQ(WSACancelAsyncRequest(Task), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    // An uncancelled lookup started later answers; the cancelled one must not.
    THostBuffer Other{};
    const HANDLE Later =
        WSAAsyncGetHostByName(Win.Handle, WM_LOOKUP, "localhost", Other.Bytes, sizeof(Other.Bytes));
    ASSERT_TRUE(Pump([&] { return !Win.Others(WM_LOOKUP).empty(); }));
    // The result is ignored on purpose: the good case uses up the whole second without a second
    // answer, and the size check below decides.
    WaitUntil([&] { return Win.Others(WM_LOOKUP).size() > 1; }, 1000);
    const std::vector<TMessage> Answers = Win.Others(WM_LOOKUP);
    ASSERT_EQ(Answers.size(), 1u);
    EXPECT_EQ(Answers[0].WParam, Later);
    EXPECT_TRUE(
        std::all_of(Buf.Bytes, Buf.Bytes + sizeof(Buf.Bytes), [](char C) { return C == char(0xAB); }));
}

TEST_F(WinSockTest, AsyncReverseLookupNamesTheAddress)
{
    TNoticeWindow Win;
    THostBuffer Buf{};
    const in_addr Loop{htonl(INADDR_LOOPBACK)};
    ASSERT_NE(WSAAsyncGetHostByAddr(Win.Handle, WM_LOOKUP, reinterpret_cast<const char*>(&Loop), sizeof(Loop),
                                    AF_INET, Buf.Bytes, sizeof(Buf.Bytes)),
              0u);
    ASSERT_TRUE(Pump([&] { return !Win.Others(WM_LOOKUP).empty(); }));
    ASSERT_EQ(WSAGETASYNCERROR(Win.Others(WM_LOOKUP)[0].LParam), 0);
    const auto* H = reinterpret_cast<const hostent*>(Buf.Bytes);
    // The name given to the loopback address differs between machines, so only its presence is
    // checked.
    EXPECT_GT(std::strlen(H->h_name), 0u);
    EXPECT_EQ(FirstAddress(H).s_addr, Loop.s_addr);
}

TEST_F(WinSockTest, BlockingLookupsOfHostsServicesAndProtocols)
{
    // Each result is examined before the next lookup, since the gethostbyname interface may reuse
    // the same storage for every call.
    const hostent* H = winsock::gethostbyname("localhost");
    ASSERT_NE(H, nullptr);
    EXPECT_STREQ(inet_ntoa(FirstAddress(H)), "127.0.0.1");
    H = winsock::gethostbyname("10.1.2.3");
    ASSERT_NE(H, nullptr);
    EXPECT_STREQ(inet_ntoa(FirstAddress(H)), "10.1.2.3");
    EXPECT_EQ(winsock::gethostbyname("no-such-host.invalid"), nullptr);
    EXPECT_NE(WSAGetLastError(), 0);

    const servent* S = winsock::getservbyname("ftp", "tcp");
    ASSERT_NE(S, nullptr);
    // s_port holds the port in network order inside an int, so it is narrowed to 16 bits before
    // the swap.
    EXPECT_EQ(ntohs(uint16_t(S->s_port)), 21);
    // A null protocol accepts a match under any protocol.
    EXPECT_NE(winsock::getservbyname("ftp", nullptr), nullptr);
    EXPECT_EQ(winsock::getservbyname("no-such-service", "tcp"), nullptr);
    EXPECT_EQ(WSAGetLastError(), WSANO_DATA);

    const protoent* Proto = winsock::getprotobyname("tcp");
    ASSERT_NE(Proto, nullptr);
    EXPECT_EQ(Proto->p_proto, 6);
    // The broadcast address has all bits set, the same value as INADDR_NONE, so this result cannot
    // be told from a parse failure.
    EXPECT_EQ(inet_addr("255.255.255.255"), INADDR_NONE);
    EXPECT_EQ(inet_addr("10.0.0.1"), htonl(0x0A000001));
}

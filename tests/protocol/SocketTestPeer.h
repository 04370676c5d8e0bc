#pragma once
// Helpers for the socket component's tests: event-driven waits and a scripted
// peer that runs on its own thread with plain blocking POSIX sockets, so that
// the peer never depends on the code under test.

#include "platform/Messages.h"
#include "protocol/AsyncSocket.h"
#include "support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

namespace sockettest {

// Generous: the tests run on loaded machines; a wait ends as soon as its
// condition holds.
constexpr int WaitMs = 20000;

inline bool WaitFor(const std::function<bool()>& Done, int Ms = WaitMs)
{
    return WaitUntil(Done, Ms);
}

// Reads exactly Count bytes (less when the peer closes or the time runs out).
inline std::string ReadExactly(int Fd, std::size_t Count, int Ms = WaitMs)
{
    std::string Out;
    while (Out.size() < Count && kxtest::WaitReadable(Fd, Ms)) {
        char Buf[4096];
        const ssize_t N = ::recv(Fd, Buf, std::min(sizeof Buf, Count - Out.size()), 0);
        if (N <= 0)
            break;
        Out.append(Buf, static_cast<std::size_t>(N));
    }
    return Out;
}

// The message of the ESocketException that Action raises.
inline std::string ErrorOf(const std::function<void()>& Action)
{
    try {
        Action();
    } catch (const ESocketException& E) {
        return E.Message;
    }
    return "(no exception)";
}

inline bool SendBytes(int Fd, const std::string& Bytes)
{
    return kxtest::SendAll(Fd, Bytes);
}

// A listening loopback socket whose first connection is handed to Script on a
// thread of its own. The destructor waits for the script to end.
class TScriptedPeer
{
public:
    explicit TScriptedPeer(std::function<void(int Fd)> Script)
        : FListener(kxtest::ListenOn("127.0.0.1", 0)), FPort(kxtest::LocalPort(FListener.get()))
    {
        FThread = std::thread([this, Script = std::move(Script)] {
            if (!kxtest::WaitReadable(FListener.get(), WaitMs))
                return;
            kxtest::Fd Conn(::accept(FListener.get(), nullptr, nullptr));
            if (Conn.valid())
                Script(Conn.get());
        });
    }
    ~TScriptedPeer() { Join(); }
    TScriptedPeer(const TScriptedPeer&) = delete;
    TScriptedPeer& operator=(const TScriptedPeer&) = delete;

    void Join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    uint16_t Port() const { return FPort; }
    std::string PortText() const { return std::to_string(FPort); }

private:
    kxtest::Fd FListener;
    uint16_t FPort;
    std::thread FThread;
};

} // namespace sockettest

#pragma once
// Plain blocking POSIX sockets on the loopback interface, for the test
// servers and for test clients that must not depend on the code under test.
#include <cstdint>
#include <string>

namespace kxtest {

// Owns a file descriptor; closes it (gracefully) when destroyed.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int AFd) : Handle(AFd) {}
    ~Fd() { reset(); }
    Fd(Fd&& Other) noexcept : Handle(Other.release()) {}
    Fd& operator=(Fd&& Other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return Handle; }
    bool valid() const { return Handle >= 0; }
    int release();
    void reset(int AFd = -1);
    // Closes with SO_LINGER 0, so the peer gets a reset instead of an end of stream.
    void resetAbortive();

private:
    int Handle = -1;
};

// A listening TCP socket on Address:Port (Port 0: the kernel picks one).
Fd ListenOn(const std::string& Address, uint16_t Port, int Backlog = 16);
// The local port of a bound socket; 0 on failure.
uint16_t LocalPort(int Socket);
// Connects to Address:Port within TimeoutMs, optionally from SourceAddress;
// the result is blocking again. Invalid on failure (errno tells why).
Fd ConnectTo(const std::string& Address, uint16_t Port, int TimeoutMs, const std::string& SourceAddress = "");
// Sends all of Bytes; false when the peer is gone.
bool SendAll(int Socket, const std::string& Bytes);
// Waits until Socket is readable or WakeFd (when >= 0) is; false at TimeoutMs.
bool WaitReadable(int Socket, int TimeoutMs, int WakeFd = -1);
// Reads until the peer closes (true) or an error or TimeoutMs (false, Error
// set to errno or ETIMEDOUT); the bytes read so far are appended to Out.
bool ReadToClose(int Socket, std::string& Out, int TimeoutMs, int* Error = nullptr);
// "h1,h2,h3,h4,p1,p2" (as in PASV and PORT) somewhere in Text; false when absent or out of range.
bool ParseHostPort(const std::string& Text, std::string& Address, uint16_t& Port);

} // namespace kxtest

#pragma once
// A minimal FTP client over plain blocking sockets, independent of the code
// under test: for checking the test servers themselves and for tests that
// must see the server side from a known-good client.
#include "LoopbackSocket.h"

#include <cstdint>
#include <string>

namespace kxtest {

class PlainFtpClient
{
public:
    explicit PlainFtpClient(int TimeoutMs = 20000) : TimeoutMs(TimeoutMs) {}

    bool connect(const std::string& Host, uint16_t Port);
    // Sends Line + CR LF.
    bool sendLine(const std::string& Line);
    // Reads one reply (a multi-line reply ends at "NNN " of the same code);
    // its code, or -1 when the connection closed or the wait timed out.
    int readReply();
    // sendLine + readReply.
    int command(const std::string& Line);
    // USER/PASS; true when the login ends with 230.
    bool login(const std::string& User, const std::string& Password);
    // PASV, then Command over the data connection; Data gets what the server
    // sent. True when the transfer ended with 226 or 250.
    bool passiveReceive(const std::string& Command, std::string& Data);
    // PORT to a listener of ours, then Command; as passiveReceive.
    bool activeReceive(const std::string& Command, std::string& Data);
    // PASV, then Command (STOR/APPE) sending Data. True on 226 or 250.
    bool passiveSend(const std::string& Command, const std::string& Data);
    // PASV and a connection to the address its reply names; invalid on failure.
    Fd openPassive();
    void close() { Control.reset(); }

    // The lines of the last reply, joined by "\n" (without CR LF).
    const std::string& lastReply() const { return LastReply; }
    int controlSocket() const { return Control.get(); }

private:
    bool readLine(std::string& Line);

    int TimeoutMs;
    Fd Control;
    std::string Pending;
    std::string LastReply;
};

} // namespace kxtest

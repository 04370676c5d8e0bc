#pragma once
// The control connection is a Telnet connection (RFC 959, RFC 854): a data
// byte 0xFF (IAC) goes out doubled, and a single IAC begins a Telnet command.
// A server that follows these rules drops IAC and the byte after it from a
// command, so a name holding 0xFF sent as it stands would name another file
// ("y\xFF.bin" arrives as "ybin"). A server that does no Telnet processing
// gets the doubled byte and refuses the name: a failure shown, never another
// file touched.
//
// Replies: IAC IAC stands for one 0xFF; IAC with a command byte (240 to 254)
// and, after WILL, WONT, DO or DONT, the option byte are dropped. An IAC
// followed by anything else is no Telnet command: a server that sends a name
// holding 0xFF without doubling it keeps its bytes. A sequence split across
// reads is completed by the next read.

#include <cstddef>
#include <string>

// Line with every 0xFF doubled, as it goes to the server.
std::string TelnetEscaped(const std::string& Line);

// Takes the Telnet commands out of the bytes the server sends.
class TTelnetReader
{
public:
    // A new connection: nothing carried over.
    void Reset();
    // Appends the data bytes of the Count bytes at In to Out.
    void Read(const char* In, std::size_t Count, std::string& Out);

private:
    // What the bytes before this read left open.
    enum class TPending { None, Iac, Option };
    TPending FPending = TPending::None;
};

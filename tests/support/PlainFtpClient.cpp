/*
 * Speaks the client side of FTP over one control connection, one command and reply at a time.
 * Received bytes gather in Pending, readLine cuts lines from it, and readReply turns them into a
 * code and LastReply. The transfer methods open a data connection by PASV or PORT, expect a
 * preliminary reply, move the data, close the data socket and only then read the final reply.
 * connect() must have succeeded before anything else works; without a connection, commands yield
 * -1.
 */
#include "PlainFtpClient.h"

#include <cctype>
#include <sys/socket.h>

namespace kxtest {

namespace {

// "NNN" followed by Separator at the start of Line.
bool HasCode(const std::string& Line, char Separator)
{
    // The size check guards the four indexes, and the casts are needed because isdigit is
    // undefined for negative char values.
    return Line.size() >= 4 && std::isdigit(static_cast<unsigned char>(Line[0])) &&
           std::isdigit(static_cast<unsigned char>(Line[1])) &&
           std::isdigit(static_cast<unsigned char>(Line[2])) && Line[3] == Separator;
}

bool IsTransferDone(int Code)
{
    return Code == 226 || Code == 250;
}

bool IsPreliminary(int Code)
{
    return Code == 125 || Code == 150;
}

} // namespace

bool PlainFtpClient::connect(const std::string& Host, uint16_t Port)
{
    // Bytes left over from an earlier connection would otherwise be read as the first reply of
    // this one.
    Pending.clear();
    Control = ConnectTo(Host, Port, TimeoutMs);
    return Control.valid();
}

bool PlainFtpClient::sendLine(const std::string& Line)
{
    return Control.valid() && SendAll(Control.get(), Line + "\r\n");
}

bool PlainFtpClient::readLine(std::string& Line)
{
    for (;;) {
        // One recv() may bring several lines; those after the first stay in Pending for the next
        // call. TimeoutMs applies to each wait, not to the whole line.
        const size_t End = Pending.find('\n');
        if (End != std::string::npos) {
            Line = Pending.substr(0, End);
            Pending.erase(0, End + 1);
            if (!Line.empty() && Line.back() == '\r')
                Line.pop_back();
            return true;
        }
        if (!Control.valid() || !WaitReadable(Control.get(), TimeoutMs))
            return false;
        char Buffer[4096];
        const ssize_t N = ::recv(Control.get(), Buffer, sizeof Buffer, 0);
        if (N <= 0)
            return false;
        Pending.append(Buffer, static_cast<size_t>(N));
    }
}

int PlainFtpClient::readReply()
{
    LastReply.clear();
    std::string Line;
    if (!readLine(Line))
        return -1;
    LastReply = Line;
    if (HasCode(Line, '-')) {
        // After "211-Features" the reply runs up to a line starting with "211 "; lines in between,
        // even ones with another code, are only added to LastReply.
        const std::string Last = Line.substr(0, 3) + " ";
        do {
            if (!readLine(Line))
                return -1;
            LastReply += "\n" + Line;
        } while (Line.compare(0, 4, Last) != 0);
    }
    // A bare "200" without text is accepted by testing it with a space added. Any other shape
    // gives -1, though LastReply still holds the line.
    return HasCode(Line, ' ') || (Line.size() == 3 && HasCode(Line + " ", ' ')) ? std::stoi(Line.substr(0, 3))
                                                                                : -1;
}

int PlainFtpClient::command(const std::string& Line)
{
    return sendLine(Line) ? readReply() : -1;
}

bool PlainFtpClient::login(const std::string& User, const std::string& Password)
{
    const int Code = command("USER " + User);
    // A 230 straight after USER means that no password is wanted, so PASS is sent only on 331.
    if (Code == 331)
        return command("PASS " + Password) == 230;
    return Code == 230;
}

Fd PlainFtpClient::openPassive()
{
    if (command("PASV") != 227)
        return Fd();
    std::string Address;
    uint16_t Port = 0;
    if (!ParseHostPort(LastReply, Address, Port))
        return Fd();
    return ConnectTo(Address, Port, TimeoutMs);
}

bool PlainFtpClient::passiveReceive(const std::string& Command, std::string& Data)
{
    Fd DataSocket = openPassive();
    // The data connection already stands when the command goes out. On a refusal such as 550 no
    // final reply follows, so none is read.
    if (!DataSocket.valid() || !IsPreliminary(command(Command)))
        return false;
    const bool Complete = ReadToClose(DataSocket.get(), Data, TimeoutMs);
    DataSocket.reset();
    // The final reply is read first, even after a failed data phase, so that it is not taken for
    // the answer to the next command.
    return IsTransferDone(readReply()) && Complete;
}

bool PlainFtpClient::activeReceive(const std::string& Command, std::string& Data)
{
    const Fd Listener = ListenOn("127.0.0.1", 0, 1);
    const uint16_t Port = Listener.valid() ? LocalPort(Listener.get()) : 0;
    // Port 50000 is sent as 195,80, since 195 * 256 + 80 = 50000. The wait comes before accept4
    // because that call would block without a limit.
    if (Port == 0 ||
        command("PORT 127,0,0,1," + std::to_string(Port / 256) + "," + std::to_string(Port % 256)) != 200 ||
        !IsPreliminary(command(Command)) || !WaitReadable(Listener.get(), TimeoutMs))
        return false;
    Fd DataSocket(::accept4(Listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    const bool Complete = DataSocket.valid() && ReadToClose(DataSocket.get(), Data, TimeoutMs);
    DataSocket.reset();
    return IsTransferDone(readReply()) && Complete;
}

bool PlainFtpClient::passiveSend(const std::string& Command, const std::string& Data)
{
    Fd DataSocket = openPassive();
    if (!DataSocket.valid() || !IsPreliminary(command(Command)))
        return false;
    const bool Sent = SendAll(DataSocket.get(), Data);
    // The close marks the end of the uploaded data, so it must come before the wait for the final
    // reply.
    DataSocket.reset();
    return IsTransferDone(readReply()) && Sent;
}

} // namespace kxtest

/*
 * Starts and releases the Winsock library for the whole process, turns error codes into texts, and
 * resolves host, port and protocol texts to numbers. The library starts on first need and is
 * released when the count of live sockets drops below one, or on an explicit unload; one mutex
 * covers both the count and the flag. The resolvers answer numeric texts themselves and start the
 * library only for name lookups. They throw ESocketException on failure, which ResolveAddresses
 * turns into a report.
 */
#include "protocol/AsyncSocket.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

// ===========================================================================
// Library binding, error texts and resolution
// ===========================================================================

std::atomic<int> LiveSocketCount{0};

namespace {

// The name the start-up failure text has always carried.
const char* const SocketLibraryName = "wsock32.dll";

// Guards the start-up, the release and the decision to release when the last
// socket goes, so that no thread starts using the library while another one
// releases it.
std::mutex LibraryLock;
// Read and written only with LibraryLock held.
bool LibraryLoaded = false;

// The caller must hold LibraryLock, which is not recursive, so this must not lock it again.
void LoadLocked()
{
    if (LibraryLoaded)
        return;
    WSADATA Data;
    // Asks for Winsock version 1.1. WSAStartup returns its error directly, since WSAGetLastError
    // cannot be relied on before start-up. After a failure the flag stays false and the next call
    // tries again.
    const int Rc = WSAStartup(0x0101, &Data);
    if (Rc != 0)
        throw ESocketException(Format("%s: WSAStartup error #%d", SocketLibraryName, Rc));
    LibraryLoaded = true;
}

// Repeated starts are collapsed into one WSAStartup, so a single WSACleanup balances them.
void UnloadLocked()
{
    if (LibraryLoaded) {
        WSACleanup();
        LibraryLoaded = false;
    }
    LiveSocketCount = 0;
}

struct TErrorText
{
    int Code;
    const char* Text;
};

// Searched from the top by SocketErrorText, so the order matters only for reading.
constexpr TErrorText ErrorTexts[] = {
    {0, "No Error"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network sub-system is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "No Data"},
};

// Name texts of services and protocols are limited as the platform's tables are.
constexpr std::size_t MaxNameLength = 31;

// Only the blank counts; a tab is not skipped by the parsers below.
bool IsSpaceChar(char Ch)
{
    return Ch == ' ';
}

} // namespace

void TCustomAsyncSocket::SocketCreated()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    ++LiveSocketCount;
}

void TCustomAsyncSocket::SocketDestroyed()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    // The count and the release share one lock, so a socket created on another thread is counted
    // either before this test or after the release is complete.
    if (--LiveSocketCount < 1)
        UnloadLocked();
}

void LoadSocketLibrary()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    LoadLocked();
}

void UnloadSocketLibrary()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    UnloadLocked();
}

bool SocketLibraryLoaded()
{
    std::lock_guard<std::mutex> Guard(LibraryLock);
    return LibraryLoaded;
}

std::string SocketErrorText(int Code)
{
    for (const TErrorText& Entry : ErrorTexts)
        if (Entry.Code == Code)
            return Entry.Text;
    return "Not a WinSock error";
}

bool IsDigitChar(char Ch)
{
    return Ch >= '0' && Ch <= '9';
}

// Skips leading blanks and stops at the first character that is no digit, so "80x" gives 80 and a
// text without digits gives 0. Capping at 2147483647 on each step keeps long inputs from
// overflowing, and the result still exceeds any port limit.
int64_t ParseDecimal(const std::string& Text)
{
    constexpr int64_t Limit = std::numeric_limits<int32_t>::max();
    std::size_t I = 0;
    while (I < Text.size() && IsSpaceChar(Text[I]))
        ++I;
    int64_t Value = 0;
    for (; I < Text.size() && IsDigitChar(Text[I]); ++I)
        Value = std::min(Limit, Value * 10 + (Text[I] - '0'));
    return Value;
}

bool IsDottedQuad(const std::string& Text)
{
    std::size_t I = 0;
    while (I < Text.size() && IsSpaceChar(Text[I]))
        ++I;
    if (I < Text.size() && Text[I] == '.')
        return false;
    int Dots = 0;
    int Number = 0;
    for (; I < Text.size(); ++I) {
        const char Ch = Text[I];
        if (IsDigitChar(Ch)) {
            // The cap of 256 is just enough to fail the range test, and no run of digits can
            // overflow the int.
            Number = std::min(256, Number * 10 + (Ch - '0'));
        } else if (Ch == '.') {
            // A digit must follow each dot, which rejects "1..2.3" and a trailing dot.
            if (++Dots > 3 || Number > 255 || I + 1 >= Text.size() || !IsDigitChar(Text[I + 1]))
                return false;
            Number = 0;
        } else {
            // Only blanks may end the address: "10.0.0.1x" is no address.
            if (!std::all_of(Text.begin() + I, Text.end(), IsSpaceChar))
                return false;
            break;
        }
    }
    return Dots == 3 && Number <= 255;
}

// Returns the address in network byte order, ready for sin_addr. The length limit applies to the
// text before blanks are trimmed.
uint32_t SocketResolveHost(const std::string& Text)
{
    if (Text.empty() || Text.size() > MaxHostNameLength)
        throw ESocketException("SocketResolveHost: '" + Text + "' Invalid Hostname.");
    const std::string Host = Trim(Text);
    if (IsDottedQuad(Host)) {
        const in_addr_t Address = inet_addr(Host.c_str());
        // INADDR_NONE has the same bits as the broadcast address, so the text itself decides
        // whether the value is an error or a real 255.255.255.255.
        if (Address != INADDR_NONE || Host == "255.255.255.255")
            return Address;
        throw ESocketException("SocketResolveHost: '" + Text + "' Invalid IP address.");
    }
    LoadSocketLibrary();
    // This lookup blocks the calling thread until it is answered. The entry belongs to the library
    // and a later lookup may overwrite it, so the first address is copied out.
    const hostent* Entry = winsock::gethostbyname(Host.c_str());
    if (Entry == nullptr || Entry->h_addr_list[0] == nullptr)
        throw ESocketException(Format("SocketResolveHost: Cannot convert host address '%s', Error #%d",
                                      Host.c_str(), WSAGetLastError()));
    uint32_t Address;
    std::memcpy(&Address, Entry->h_addr_list[0], sizeof Address);
    return Address;
}

// Returns host byte order; ResolveAddresses applies htons itself. The protocol text is checked
// even when the port is numeric and does not need it.
uint16_t SocketResolvePort(const std::string& Port, const std::string& Proto)
{
    if (Port.empty() || Port.size() > MaxNameLength)
        throw ESocketException("SocketResolvePort: Invalid Port.");
    if (Proto.empty() || Proto.size() > MaxNameLength)
        throw ESocketException("SocketResolvePort: Invalid Proto.");
    if (IsDigitChar(Port[0])) {
        // A number past the port range is refused, never wrapped onto another port.
        const int64_t Number = ParseDecimal(Port);
        // "65535" passes, while "65536" is refused; without this test the cast would turn it into
        // 0.
        if (Number > 65535)
            throw ESocketException("SocketResolvePort: Invalid Port.");
        return static_cast<uint16_t>(Number);
    }
    LoadSocketLibrary();
    const std::string Name = Trim(Port);
    const std::string Protocol = Trim(Proto);
    const servent* Entry =
        winsock::getservbyname(Name.c_str(), Protocol.empty() ? nullptr : Protocol.c_str());
    if (Entry == nullptr)
        throw ESocketException(Format("SocketResolvePort: Cannot convert port '%s', Error #%d", Port.c_str(),
                                      WSAGetLastError()));
    // The table holds the port in network order: on a little-endian machine port 80 reads as 20480
    // until ntohs swaps the bytes.
    return ntohs(static_cast<uint16_t>(Entry->s_port));
}

// "6" is parsed directly and "tcp" is looked up; both give 6, from which Connect chooses a stream
// socket.
int SocketResolveProto(const std::string& Text)
{
    if (Text.empty() || Text.size() > MaxNameLength)
        throw ESocketException("SocketResolveProto: Invalid Protocol.");
    if (IsDigitChar(Text[0]))
        return static_cast<int>(ParseDecimal(Text));
    LoadSocketLibrary();
    const std::string Name = Trim(Text);
    const protoent* Entry = winsock::getprotobyname(Name.c_str());
    if (Entry == nullptr)
        throw ESocketException(Format("SocketResolveProto: Cannot convert protocol '%s', Error #%d",
                                      Text.c_str(), WSAGetLastError()));
    return Entry->p_proto;
}

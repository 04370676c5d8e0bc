#include "protocol/AsyncSocket.h"

#include <algorithm>
#include <cstring>

// ===========================================================================
// TCustomSocksSocket
// ===========================================================================

namespace {

constexpr std::size_t MaxSocksField = 255; // the protocol's length bytes

std::string PortBytes(int Port)
{
    return {static_cast<char>((Port >> 8) & 0xFF), static_cast<char>(Port & 0xFF)};
}

std::string AddressBytes(uint32_t NetworkOrder)
{
    return std::string(reinterpret_cast<const char*>(&NetworkOrder), sizeof NetworkOrder);
}

std::string LengthPrefixed(const std::string& Text)
{
    return std::string(1, static_cast<char>(Text.size())) + Text;
}

// Texts of the SOCKS 5 reply codes 1..8.
const char* const Socks5ReplyTexts[] = {
    "general SOCKS server failure", "connection not allowed by ruleset",
    "network unreachable",          "host unreachable",
    "connection refused",           "time to live expired",
    "command not supported",        "address type not supported",
};

} // namespace

TCustomSocksSocket::TCustomSocksSocket()
{
    ResetSocks();
}

void TCustomSocksSocket::ResetSocks()
{
    FSocksState = 0;
    FSocksServer.clear();
    FSocksPort.clear();
    FSocksServerAssigned = false;
    FSocksLevel = "5";
    FLeftoverCount = 0;
    FLeftoverPos = 0;
}

void TCustomSocksSocket::AssignDefaultValue()
{
    TCustomAsyncSocket::AssignDefaultValue();
    ResetSocks();
}

void TCustomSocksSocket::SetSocksServer(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks server if not closed"))
        return;
    FSocksServer = Trim(Value);
    FSocksServerAssigned = !FSocksServer.empty();
}

void TCustomSocksSocket::SetSocksPort(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks port if not closed"))
        return;
    FSocksPort = Trim(Value);
}

void TCustomSocksSocket::SetSocksLevel(const std::string& Value)
{
    if (RefuseUnlessClosed("Can't change socks level if not closed"))
        return;
    if (Value != "4" && Value != "5" && Value != "4A" && Value != "4a") {
        RaiseOrReport("Invalid socks level. Must be 4, 4A or 5.");
        return;
    }
    FSocksLevel = UpperCase(Value);
}

void TCustomSocksSocket::Listen()
{
    if (FSocksServerAssigned) {
        RaiseOrReport("Listening is not supported thru socks server");
        return;
    }
    TCustomAsyncSocket::Listen();
}

void TCustomSocksSocket::Connect()
{
    if (!FSocksServerAssigned || State() != wsClosed) {
        TCustomAsyncSocket::Connect();
        return;
    }
    if (LowerCase(Proto()) != "tcp") {
        RaiseOrReport("tcp is the only protocol supported thru socks server");
        return;
    }
    if (!PrepareSocksConnect())
        return;
    FSocksState = 1;
    FReplyCount = 0;
    try {
        TCustomAsyncSocket::Connect();
    } catch (...) {
        FSocksState = 0;
        throw;
    }
    if (State() == wsClosed)
        FSocksState = 0;
}

bool TCustomSocksSocket::PrepareSocksConnect()
{
    // Every field of the requests carries a one-byte length (or is sent by a
    // name whose length byte the server reads): longer texts cannot be sent.
    const bool NameSent = FSocksLevel != "4";
    if ((NameSent && Addr().size() > MaxSocksField) ||
        (SocksAuthentication == socksAuthenticateUsercode &&
         (SocksUsercode.size() > MaxSocksField || SocksPassword.size() > MaxSocksField))) {
        RaiseOrReport("connect: socks name, usercode or password longer than 255 bytes");
        return false;
    }
    try {
        if (!FPortResolved) {
            FSin.sin_port = htons(SocketResolvePort(FSocksPort, "tcp"));
            FPortResolved = true;
        }
        if (!FAddrResolved) {
            FSin.sin_addr.s_addr = SocketResolveHost(FSocksServer);
            FAddrResolved = true;
        }
        FPortNum = SocketResolvePort(FPortStr, "tcp");
        if (FSocksLevel == "4")
            FSocks4Addr = SocketResolveHost(Addr());
    } catch (const std::exception& E) {
        RaiseOrReport(std::string("connect: ") + E.what());
        return false;
    }
    return true;
}

void TCustomSocksSocket::TriggerSocksConnected(uint16_t Error)
{
    if (OnSocksConnected)
        OnSocksConnected(this, Error);
}

void TCustomSocksSocket::TriggerSocksError(int Error, const std::string& Msg)
{
    if (OnSocksError)
        OnSocksError(this, Error, Msg);
}

void TCustomSocksSocket::TriggerSocksAuthState(TSocksAuthState AuthState)
{
    if (OnSocksAuthState)
        OnSocksAuthState(this, AuthState);
}

void TCustomSocksSocket::TriggerSessionConnected(uint16_t Error)
{
    if (FSocksState != 1) {
        TCustomAsyncSocket::TriggerSessionConnected(Error);
        return;
    }
    const TLifeWatch Life = Watch();
    TriggerSocksConnected(Error);
    if (Gone(Life))
        return;
    if (Error != 0) {
        FSocksState = 0;
        TCustomAsyncSocket::TriggerSessionConnected(Error);
        return;
    }
    if (IsLevel5())
        SendMethodRequest();
    else
        SendConnectRequest();
}

void TCustomSocksSocket::TriggerSessionClosed(uint16_t Error)
{
    const TLifeWatch Life = Watch();
    if (FSocksState == 2) {
        TriggerSocksAuthState(socksAuthFailure);
        if (Gone(Life))
            return;
    }
    FSocksState = 0;
    TCustomAsyncSocket::TriggerSessionClosed(Error);
}

void TCustomSocksSocket::TriggerDataSent(uint16_t Error)
{
    if (FSocksState == 0)
        TCustomAsyncSocket::TriggerDataSent(Error);
}

void TCustomSocksSocket::SendMethodRequest()
{
    FSocksMethod = SocksAuthentication == socksNoAuthentication ? 0 : 2;
    SendStr(std::string{5, 1, static_cast<char>(FSocksMethod)});
}

void TCustomSocksSocket::SendAuthentication()
{
    FSocksState = 2;
    FReplyCount = 0;
    const TLifeWatch Life = Watch();
    TriggerSocksAuthState(socksAuthStart);
    if (!Gone(Life))
        SendStr(std::string(1, 1) + LengthPrefixed(SocksUsercode) + LengthPrefixed(SocksPassword));
}

void TCustomSocksSocket::SendConnectRequest()
{
    FSocksState = 3;
    FReplyCount = 0;
    std::string Request;
    if (IsLevel5()) {
        // The destination always goes as a name; the server resolves it.
        Request = std::string{5, 1, 0, 3} + LengthPrefixed(Addr()) + PortBytes(FPortNum);
    } else {
        const bool Level4A = FSocksLevel == "4A";
        Request = std::string{4, 1} + PortBytes(FPortNum) + AddressBytes(Level4A ? htonl(1) : FSocks4Addr) +
                  SocksUsercode + std::string(1, '\0');
        if (Level4A)
            Request += Addr() + std::string(1, '\0');
    }
    SendStr(Request);
}

bool TCustomSocksSocket::TriggerDataAvailable(uint16_t Error)
{
    if (FSocksState == 0)
        return TCustomAsyncSocket::TriggerDataAvailable(Error);
    if (Error != 0) {
        SocksFail(Error, "data receive error");
        return true;
    }
    // The reply never grows past its buffer: a reply that does not fit is refused
    // by the handlers below before the buffer is full.
    const int Count =
        TCustomAsyncSocket::DoRecv(FReplyBuffer.data() + FReplyCount, ReplyBufferSize - FReplyCount, 0);
    if (Count <= 0) {
        const int Code = WSAGetLastError();
        if (Count < 0 && Code != WSAEWOULDBLOCK)
            SocksFail(Code, "data receive error");
        return true;
    }
    FReplyCount += Count;
    switch (FSocksState) {
    case 1:
        HandleMethodReply();
        break;
    case 2:
        HandleAuthReply();
        break;
    default:
        HandleConnectReply();
        break;
    }
    return true;
}

bool TCustomSocksSocket::VersionIs(int Version)
{
    if (FReplyBuffer[0] == Version)
        return true;
    SocksFail(socksVersionError, "socks version error");
    return false;
}

bool TCustomSocksSocket::FitsIn(int Length)
{
    if (FReplyCount <= Length)
        return true;
    SocksFail(socksProtocolError, "too much data availaible");
    return false;
}

void TCustomSocksSocket::HandleMethodReply()
{
    if (FReplyCount < 2 || !VersionIs(5) || !FitsIn(2))
        return;
    if (FReplyBuffer[1] == 2) {
        SendAuthentication();
        return;
    }
    if (FReplyBuffer[1] != 0) {
        SocksFail(socksAuthMethodError, "authentification method not acceptable");
        return;
    }
    const TLifeWatch Life = Watch();
    if (FSocksMethod == 2) {
        TriggerSocksAuthState(socksAuthNotRequired);
        if (Gone(Life))
            return;
    }
    SendConnectRequest();
}

void TCustomSocksSocket::HandleAuthReply()
{
    if (!VersionIs(1) || FReplyCount < 2)
        return;
    if (FReplyBuffer[1] != 0) {
        SocksFail(socksAuthenticationFailed, "socks authentication failed");
        return;
    }
    if (!FitsIn(2))
        return;
    const TLifeWatch Life = Watch();
    TriggerSocksAuthState(socksAuthSuccess);
    if (!Gone(Life))
        SendConnectRequest();
}

void TCustomSocksSocket::HandleConnectReply()
{
    if (IsLevel5())
        HandleConnectReply5();
    else
        HandleConnectReply4();
}

void TCustomSocksSocket::HandleConnectReply5()
{
    if (!VersionIs(5))
        return;
    if (FReplyCount < 2)
        return;
    const int Code = FReplyBuffer[1];
    if (Code >= 1 && Code <= 8) {
        SocksFail(socksGeneralFailure + Code - 1, Socks5ReplyTexts[Code - 1]);
        return;
    }
    if (Code != 0) {
        SocksFail(socksUnassignedError, "unassigned error #" + IntToStr(Code));
        return;
    }
    if (FReplyCount < 5)
        return;
    const int AddressType = FReplyBuffer[3];
    if (AddressType != 1 && AddressType != 3) {
        SocksFail(socksUnknownAddressType, "address type not supported");
        return;
    }
    const int Length = AddressType == 1 ? 10 : FReplyBuffer[4] + 7;
    if (Length > ReplyBufferSize) {
        SocksFail(socksProtocolError, "too much data availaible");
        return;
    }
    if (FReplyCount < Length)
        return;
    if (AddressType == 1) {
        in_addr Address{};
        std::memcpy(&Address, FReplyBuffer.data() + 4, sizeof Address);
        FReplyAddr = DottedText(Address);
    } else {
        FReplyAddr.assign(reinterpret_cast<const char*>(FReplyBuffer.data()) + 5, FReplyBuffer[4]);
    }
    FReplyPort = IntToStr(FReplyBuffer[Length - 2] * 256 + FReplyBuffer[Length - 1]);
    SocksSucceeded(Length);
}

void TCustomSocksSocket::HandleConnectReply4()
{
    constexpr int Length = 8;
    if (FReplyCount < Length)
        return;
    if (!VersionIs(0))
        return;
    switch (FReplyBuffer[1]) {
    case 90:
        SocksSucceeded(Length);
        break;
    case 91:
        SocksFail(socksRejectedOrFailed, "request rejected or failed");
        break;
    case 92:
        SocksFail(socksConnectionRefused, "connection refused");
        break;
    case 93:
        SocksFail(socksAuthenticationFailed, "authentification failed");
        break;
    default:
        SocksFail(socksUnassignedError, "unassigned error #" + IntToStr(FReplyBuffer[1]));
        break;
    }
}

void TCustomSocksSocket::SocksSucceeded(int ReplyLength)
{
    FSocksState = 0;
    FLeftoverCount = FReplyCount - ReplyLength;
    FLeftoverPos = ReplyLength;
    const TLifeWatch Life = Watch();
    TriggerSessionConnected(0);
    // Bytes that came with the reply are offered at once, for as long as the
    // owner takes some of them.
    while (!Gone(Life) && FLeftoverCount > 0) {
        const int Before = FLeftoverCount;
        TriggerDataAvailable(0);
        if (Gone(Life) || FLeftoverCount >= Before)
            return;
    }
}

void TCustomSocksSocket::SocksFail(int Code, const std::string& Text)
{
    const TLifeWatch Life = Watch();
    TriggerSocksError(Code, Text);
    if (Gone(Life))
        return;
    FSocksState = 0;
    const uint16_t Error = static_cast<uint16_t>(Code);
    TCustomAsyncSocket::TriggerSessionConnected(Error);
    if (!Gone(Life))
        InternalClose(true, Error);
}

int TCustomSocksSocket::GetRcvdCount()
{
    if (FLeftoverCount > 0)
        return FLeftoverCount;
    return TCustomAsyncSocket::GetRcvdCount();
}

int TCustomSocksSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    if (FLeftoverCount <= 0)
        return TCustomAsyncSocket::DoRecv(Buffer, Size, Flags);
    const int Count = std::min(Size, FLeftoverCount);
    std::memcpy(Buffer, FReplyBuffer.data() + FLeftoverPos, Count);
    FLeftoverPos += Count;
    FLeftoverCount -= Count;
    return Count;
}

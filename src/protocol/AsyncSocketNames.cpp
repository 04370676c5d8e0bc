#include "protocol/AsyncSocket.h"

#include <cstring>

// ===========================================================================
// TCustomAsyncSocket: name lookups and addresses
// ===========================================================================

std::string TCustomAsyncSocket::DottedText(in_addr Address)
{
    return inet_ntoa(Address);
}

// An invalid name is refused (the refusal, then OnDnsLookupDone(10022));
// otherwise a running lookup stops and the results are emptied. True when the
// new lookup may start.
bool TCustomAsyncSocket::PrepareLookup(bool ValidName, const char* Refusal)
{
    if (!ValidName) {
        RaiseOrReport(Refusal);
        TriggerDnsLookupDone(WSAEINVAL);
        return false;
    }
    StopLookup();
    FDnsResult.clear();
    FDnsResultList.clear();
    return true;
}

void TCustomAsyncSocket::DnsLookup(const std::string& HostName)
{
    if (!PrepareLookup(!HostName.empty(), "DNS lookup: invalid host name."))
        return;
    const in_addr_t Numeric = inet_addr(HostName.c_str());
    if (Numeric != INADDR_NONE) {
        in_addr Address{};
        Address.s_addr = Numeric;
        FDnsResult = DottedText(Address);
        TriggerDnsLookupDone(0);
        return;
    }
    StartLookup(WM_HOSTLOOKUPDONE, HostName, [&](char* Buf, int Len) {
        return WSAAsyncGetHostByName(FWindowHandle, WM_HOSTLOOKUPDONE, HostName.c_str(), Buf, Len);
    });
}

void TCustomAsyncSocket::ReverseDnsLookup(const std::string& HostAddr)
{
    if (!PrepareLookup(!HostAddr.empty() && HostAddr.size() <= MaxHostNameLength,
                       "ReverseDnsLookup: Invalid host name."))
        return;
    const in_addr_t Address = inet_addr(HostAddr.c_str());
    StartLookup(WM_ADDRLOOKUPDONE, HostAddr, [&](char* Buf, int Len) {
        return WSAAsyncGetHostByAddr(FWindowHandle, WM_ADDRLOOKUPDONE,
                                     reinterpret_cast<const char*>(&Address), sizeof Address, AF_INET, Buf,
                                     Len);
    });
}

void TCustomAsyncSocket::StartLookup(unsigned Msg, const std::string& Text,
                                     const std::function<HANDLE(char*, int)>& Start)
{
    if (FWindowHandle == 0) {
        RaiseOrReport(Msg == WM_HOSTLOOKUPDONE ? "DnsLookup: Window not assigned"
                                               : "ReverseDnsLookup: Window not assigned");
        return;
    }
    LoadSocketLibrary();
    FLookupHandle = Start(FLookupBuffer.data(), static_cast<int>(FLookupBuffer.size()));
    if (FLookupHandle == 0)
        RaiseOrReport(Format("%s: can't start DNS lookup, error #%d", Text.c_str(), WSAGetLastError()));
}

void TCustomAsyncSocket::StopLookup()
{
    if (FLookupHandle == 0)
        return;
    WSACancelAsyncRequest(FLookupHandle);
    FLookupHandle = 0;
}

void TCustomAsyncSocket::CancelDnsLookup()
{
    if (FLookupHandle == 0)
        return;
    // A lookup whose answer is already on its way counts as cancelled too: its
    // answer is dropped because it no longer matches the running task.
    StopLookup();
    if (!FDestroying)
        TriggerDnsLookupDone(WSAEINTR);
}

const hostent* TCustomAsyncSocket::TakeLookupAnswer(const TMessage& Msg, uint16_t& Error)
{
    if (FLookupHandle == 0 || static_cast<HANDLE>(Msg.WParam) != FLookupHandle)
        return nullptr;
    FLookupHandle = 0;
    Error = WSAGETASYNCERROR(Msg.LParam);
    return reinterpret_cast<const hostent*>(FLookupBuffer.data());
}

void TCustomAsyncSocket::HandleHostLookupDone(TMessage& Msg)
{
    uint16_t Error = 0;
    const hostent* Entry = TakeLookupAnswer(Msg, Error);
    if (Entry == nullptr)
        return;
    if (Error == 0) {
        for (int I = 0; Entry->h_addr_list[I] != nullptr; ++I) {
            in_addr Address{};
            std::memcpy(&Address, Entry->h_addr_list[I], sizeof Address);
            FDnsResultList.push_back(DottedText(Address));
        }
        if (!FDnsResultList.empty())
            FDnsResult = FDnsResultList.front();
    }
    TriggerDnsLookupDone(Error);
}

void TCustomAsyncSocket::HandleAddrLookupDone(TMessage& Msg)
{
    uint16_t Error = 0;
    const hostent* Entry = TakeLookupAnswer(Msg, Error);
    if (Entry == nullptr)
        return;
    if (Error == 0) {
        FDnsResult = Entry->h_name;
        FDnsResultList = {FDnsResult};
    }
    TriggerDnsLookupDone(Error);
}

// ----------------------------------------------------------------- addresses

std::string TCustomAsyncSocket::PeerText(const char* FunctionName, bool WantPort)
{
    if (FState != wsConnected)
        return "error";
    sockaddr_in Peer{};
    int Len = sizeof Peer;
    if (winsock::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&Peer), &Len) != 0) {
        ReportSocketError(FunctionName);
        return "error";
    }
    return WantPort ? IntToStr(ntohs(Peer.sin_port)) : DottedText(Peer.sin_addr);
}

std::string TCustomAsyncSocket::GetPeerAddr()
{
    return PeerText("GetPeerName", false);
}

std::string TCustomAsyncSocket::GetPeerPort()
{
    return PeerText("GetPeerPort", true);
}

int TCustomAsyncSocket::GetPeerName(sockaddr_in& Name, int& NameLen)
{
    if (FState != wsConnected)
        return -1;
    return winsock::getpeername(FHSocket, reinterpret_cast<sockaddr*>(&Name), &NameLen);
}

std::string TCustomAsyncSocket::LocalText(bool WantPort)
{
    if (FState != wsBound && FState != wsConnected && FState != wsListening)
        return "error";
    sockaddr_in Local{};
    int Len = sizeof Local;
    if (winsock::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&Local), &Len) != 0)
        return "error";
    return WantPort ? IntToStr(ntohs(Local.sin_port)) : DottedText(Local.sin_addr);
}

std::string TCustomAsyncSocket::GetXAddr()
{
    return LocalText(false);
}

std::string TCustomAsyncSocket::GetXPort()
{
    return LocalText(true);
}

int TCustomAsyncSocket::GetSockName(sockaddr_in& Name, int& NameLen)
{
    return winsock::getsockname(FHSocket, reinterpret_cast<sockaddr*>(&Name), &NameLen);
}

#pragma once
// Internal to the socket layer: host, service and protocol lookups, the host
// entry layout shared by gethostbyname and the asynchronous lookups, and the
// asynchronous lookup tasks.

#include "platform/WinSock.h"

#include <functional>
#include <string>
#include <vector>

struct THostAnswer
{
    int Error = 0; // Winsock number; 0 = found
    std::string Name;
    std::vector<in_addr> Addresses;
};

// IPv4 lookup of a name or dotted address (getaddrinfo).
THostAnswer ResolveHostName(const std::string& Name);
// Reverse lookup (getnameinfo); the answer carries Addr as its only address.
THostAnswer ResolveHostAddr(in_addr Addr);

// Bytes a hostent for Answer takes with everything it points to.
int HostEntrySize(const THostAnswer& Answer);
// Lays out a hostent at Buf with its name, alias list, address list and
// addresses behind it, all inside Buf. Buf must be aligned for hostent and hold
// HostEntrySize bytes.
hostent* PackHostEntry(const THostAnswer& Answer, char* Buf);

// Starts Resolve on a helper thread; its answer is posted to Wnd as Msg and
// copied into Buf on the window's thread right before the handler runs. 0 and
// the last error set when the arguments are refused.
HANDLE StartLookup(HWND Wnd, UINT Msg, char* Buf, int BufLen, std::function<THostAnswer()> Resolve);
// 0, or WSAEINVAL for a task that is unknown or already answered.
int CancelLookup(HANDLE Task);
// Cancels every pending lookup (the last WSACleanup).
void CancelAllLookups();

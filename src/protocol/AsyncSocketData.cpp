#include "protocol/AsyncSocket.h"

#include <QCoreApplication>

#include <algorithm>

// ===========================================================================
// TCustomAsyncSocket: receiving and the send queue
// ===========================================================================

namespace {

constexpr int DrainScratchSize = 1024;

// Send failures that mean the connection is gone: the socket closes and reports
// the code instead of raising.
bool IsConnectionGone(int Error)
{
    switch (Error) {
    case WSAECONNRESET:
    case WSAENOTSOCK:
    case WSAENOTCONN:
    case WSAEINVAL:
    case WSAECONNABORTED:
    case WSAESHUTDOWN: // the platform's report of a send after the peer reset
        return true;
    default:
        return false;
    }
}

} // namespace

int TCustomAsyncSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    const int Count = winsock::recv(FHSocket, static_cast<char*>(Buffer), Size, Flags);
    if (Count > 0)
        FRecvTotal += Count;
    return Count;
}

int TCustomAsyncSocket::DoRecvFrom(void* Buffer, int Size, int Flags, sockaddr_in& From, int& FromLen)
{
    const int Count = winsock::recvfrom(FHSocket, static_cast<char*>(Buffer), Size, Flags,
                                        reinterpret_cast<sockaddr*>(&From), &FromLen);
    if (Count > 0)
        FRecvTotal += Count;
    return Count;
}

int TCustomAsyncSocket::Receive(void* Buffer, int Size)
{
    const int Count = DoRecv(Buffer, Size, 0);
    if (Count < 0)
        FLastError = WSAGetLastError();
    else
        FReadCount += Count;
    return Count;
}

std::string TCustomAsyncSocket::ReceiveStr()
{
    int Count = GetRcvdCount();
    if (Count < 0)
        return std::string();
    if (Count == 0)
        Count = 255;
    std::string Text(static_cast<std::size_t>(Count), '\0');
    const int Read = Receive(Text.data(), Count);
    Text.resize(Read > 0 ? static_cast<std::size_t>(Read) : 0);
    return Text;
}

int TCustomAsyncSocket::ReceiveFrom(void* Buffer, int Size, sockaddr_in& From, int& FromLen)
{
    const int Count = DoRecvFrom(Buffer, Size, 0, From, FromLen);
    if (Count < 0)
        FLastError = WSAGetLastError();
    else
        FReadCount += Count;
    return Count;
}

int TCustomAsyncSocket::WaitingByteCount()
{
    u_long Count = 0;
    if (ioctlsocket(FHSocket, FIONREAD, &Count) != 0) {
        FLastError = WSAGetLastError();
        return -1;
    }
    return static_cast<int>(std::min<u_long>(Count, std::numeric_limits<int>::max()));
}

int TCustomAsyncSocket::GetRcvdCount()
{
    const int Count = WaitingByteCount();
    if (Count < 0)
        ReportSocketError("ioctlSocket");
    return Count;
}

void TCustomAsyncSocket::DrainReceive(uint16_t Error, TAsyncSocketOptions Options)
{
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    for (;;) {
        FLastError = 0;
        const int64_t TakenBefore = FRecvTotal;
        try {
            if (!TriggerDataAvailable(Error) && !Gone(Life)) {
                char Scratch[DrainScratchSize];
                if (DoRecv(Scratch, sizeof Scratch, 0) < 0) {
                    FLastError = WSAGetLastError();
                    if (FLastError == WSAEWOULDBLOCK)
                        FLastError = 0;
                    break;
                }
            }
        } catch (...) {
            // A failing data handler ends this notice's loop; the next notice
            // offers the data again.
            break;
        }
        if (Gone(Life) || Handle != FHSocket || FPaused)
            return;
        // Stop when told to, on an error, and when a pass took nothing from the
        // platform (a handler that does not read would otherwise spin here).
        if ((Options & wsoNoReceiveLoop) || FLastError != 0 || FRecvTotal == TakenBefore)
            break;
        if (WaitingByteCount() <= 0)
            break;
    }
}

// ------------------------------------------------------------------- sending

void TCustomAsyncSocket::ClearSendQueue()
{
    FSendQueue.clear();
}

void TCustomAsyncSocket::SetSendBlockSize(int Size)
{
    FSendBlockSize = Size < 1 ? DefaultSendBlockSize : Size;
    // The idle block kept for reuse has the old size: let the next Send make one.
    if (FSendQueueEmpty)
        ClearSendQueue();
}

void TCustomAsyncSocket::QueueSendData(const char* Data, int Len)
{
    if (FSendQueue.empty())
        FSendQueue.push_back(std::make_unique<TBuffer>(FSendBlockSize));
    int Done = FSendQueue.back()->Write(Data, Len);
    while (Done < Len) {
        FSendQueue.push_back(std::make_unique<TBuffer>(FSendBlockSize));
        Done += FSendQueue.back()->Write(Data + Done, Len - Done);
    }
}

int TCustomAsyncSocket::RealSend(const void* Data, int Len)
{
    const char* Bytes = static_cast<const char*>(Data);
    if (FSocketType == SOCK_DGRAM)
        return winsock::sendto(FHSocket, Bytes, Len, FSendFlags, reinterpret_cast<const sockaddr*>(&FSin),
                               sizeof FSin);
    return winsock::send(FHSocket, Bytes, Len, FSendFlags);
}

bool TCustomAsyncSocket::PumpSendQueue()
{
    if (FHSocket == INVALID_SOCKET)
        return true;
    while (!FSendQueue.empty()) {
        TBuffer& Block = *FSendQueue.front();
        int Pending = 0;
        const char* Data = Block.Peek(Pending);
        if (Pending <= 0) {
            if (FSendQueue.size() == 1)
                break;
            FSendQueue.pop_front();
            continue;
        }
        const TSendStep Step = SendPiece(Data, Pending, &Block);
        if (Step != TSendStep::Whole)
            return Step != TSendStep::Gone;
    }
    FSendQueueEmpty = true;
    return true;
}

// Hands Len bytes to the platform in one call. What it took is removed from
// Block (when the bytes come from the queue) before OnSendData reports it, so
// a handler may close or free the socket.
TCustomAsyncSocket::TSendStep TCustomAsyncSocket::SendPiece(const char* Data, int Len, TBuffer* Block,
                                                            int* Taken)
{
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    const int Sent = RealSend(Data, Len);
    if (Sent < 0)
        return HandleSendFailure(WSAGetLastError()) ? TSendStep::Stopped : TSendStep::Gone;
    if (Sent == 0)
        return TSendStep::Stopped;
    if (Block)
        Block->Remove(Sent);
    if (Taken)
        *Taken = Sent;
    if (OnSendData) {
        OnSendData(this, Sent);
        if (Gone(Life))
            return TSendStep::Gone;
        if (Handle != FHSocket)
            return TSendStep::Stopped;
    }
    // Less than all: the platform's buffer is full; FD_WRITE resumes.
    return Sent < Len ? TSendStep::Stopped : TSendStep::Whole;
}

bool TCustomAsyncSocket::NothingQueued()
{
    return std::all_of(FSendQueue.begin(), FSendQueue.end(), [](const std::unique_ptr<TBuffer>& Block) {
        int Pending = 0;
        Block->Peek(Pending);
        return Pending <= 0;
    });
}

// Sends from the caller's buffer in blocks of the send block size until the
// platform stops taking them; Done counts what it took. False when a handler
// freed the socket.
bool TCustomAsyncSocket::SendDirect(const char* Data, int Len, int& Done)
{
    while (Done < Len) {
        const int Piece = std::min(Len - Done, FSendBlockSize);
        int Taken = 0;
        const TSendStep Step = SendPiece(Data + Done, Piece, nullptr, &Taken);
        Done += Taken;
        if (Step != TSendStep::Whole)
            return Step != TSendStep::Gone;
    }
    return true;
}

bool TCustomAsyncSocket::HandleSendFailure(int Error)
{
    if (Error == WSAEWOULDBLOCK)
        return true;
    const TLifeWatch Life = Watch();
    if (!IsConnectionGone(Error)) {
        WSASetLastError(Error);
        ReportSocketError("TryToSend failed");
        return !Gone(Life);
    }
    FClosedReported = true;
    Close();
    if (Gone(Life))
        return false;
    TriggerSessionClosed(static_cast<uint16_t>(Error));
    return !Gone(Life);
}

int TCustomAsyncSocket::Send(const void* Data, int Len)
{
    if (FState != wsConnected) {
        WSASetLastError(WSAENOTCONN);
        ReportSocketError("Send");
        return -1;
    }
    FSendQueueEmpty = false;
    const int Result = Len > 0 ? Len : 0;
    const TLifeWatch Life = Watch();
    const SOCKET Handle = FHSocket;
    if (Len > 0) {
        // With nothing queued, the bytes go to the platform straight from the
        // caller's buffer: only what it cannot take yet is copied to the queue.
        const char* Bytes = static_cast<const char*>(Data);
        int Done = 0;
        const bool Direct = NothingQueued();
        if (Direct && (!SendDirect(Bytes, Len, Done) || FHSocket != Handle))
            return Result;
        if (Done < Len) {
            QueueSendData(Bytes + Done, Len - Done);
            if (Direct)
                return Result; // the platform just refused more; FD_WRITE comes when it has room
        }
    }
    if (!PumpSendQueue() || Gone(Life))
        return Result;
    // OnDataSent always comes from the message loop, never from inside Send.
    // One notice pending is enough: several sends before the loop runs again
    // are all reported by it, and each notice costs a wake-up of the loop.
    if (FSendQueueEmpty && FHSocket == Handle && FDataSentPosted != FGeneration) {
        FDataSentPosted = FGeneration;
        PostMessage(FWindowHandle, WM_SOCKETEVENT, FHSocket,
                    WithGeneration(WSAMAKESELECTREPLY(FD_WRITE, 0), FGeneration));
    }
    return Result;
}

int TCustomAsyncSocket::SendStr(const std::string& S)
{
    if (S.empty())
        return 0;
    return Send(S.data(), static_cast<int>(S.size()));
}

int TCustomAsyncSocket::SendTo(const sockaddr_in& Dest, int DestLen, const void* Data, int Len)
{
    const int Sent = winsock::sendto(FHSocket, static_cast<const char*>(Data), Len, FSendFlags,
                                     reinterpret_cast<const sockaddr*>(&Dest), DestLen);
    if (Sent > 0 && OnSendData)
        OnSendData(this, Sent);
    return Sent;
}

void TCustomAsyncSocket::Flush()
{
    const TLifeWatch Life = Watch();
    while (!Gone(Life) && FHSocket != INVALID_SOCKET && !FSendQueueEmpty) {
        if (!PumpSendQueue() || Gone(Life))
            return;
        if (FHSocket == INVALID_SOCKET || FSendQueueEmpty)
            return;
        // The rest goes when the platform reports room (FD_WRITE).
        WaitMessage();
    }
}

void TCustomAsyncSocket::WaitUntilClosed()
{
    const TLifeWatch Life = Watch();
    while (!Gone(Life) && FHSocket != INVALID_SOCKET && FState != wsClosed &&
           !QCoreApplication::closingDown())
        WaitMessage(); // data and the close arrive as notices
}

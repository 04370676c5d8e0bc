#include "protocol/AsyncSocket.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

// ===========================================================================
// TCustomLineSocket
// ===========================================================================

namespace {

constexpr char Backspace = 8;
constexpr char Tab = 9;
constexpr std::size_t TabWidth = 8;

} // namespace

TCustomLineSocket::TCustomLineSocket() = default;

bool TCustomLineSocket::LineModeActive() const
{
    return FLineMode && !LineEnd.empty() && !SocksNegotiating();
}

void TCustomLineSocket::SetLineMode(bool Value)
{
    if (Value == FLineMode)
        return;
    FLineMode = Value;
    if (!FReceiveBuffer.empty() || FLineLength > 0)
        PostMessage(WindowHandle(), WM_LINEDATAPENDING, 0, 0);
}

void TCustomLineSocket::WndProc(TMessage& Msg)
{
    if (Msg.Msg == WM_LINEDATAPENDING)
        RunGuarded([this] { HandleLineDataPending(); });
    else
        TCustomSocksSocket::WndProc(Msg);
}

int TCustomLineSocket::GetRcvdCount()
{
    return FLineMode ? FLineLength : TCustomSocksSocket::GetRcvdCount();
}

void TCustomLineSocket::TriggerLineLimitExceeded(int RcvdLength, bool& ClearData)
{
    if (OnLineLimitExceeded)
        OnLineLimitExceeded(this, RcvdLength, ClearData);
}

bool TCustomLineSocket::TriggerDataAvailable(uint16_t Error)
{
    if (!LineModeActive())
        return TCustomSocksSocket::TriggerDataAvailable(Error);
    int Count = TCustomSocksSocket::GetRcvdCount();
    if (Count < 0)
        return true;
    if (Count == 0)
        Count = 255;
    const std::size_t Old = FReceiveBuffer.size();
    FReceiveBuffer.resize(Old + static_cast<std::size_t>(Count));
    const int Read = TCustomSocksSocket::DoRecv(FReceiveBuffer.data() + Old, Count, 0);
    FReceiveBuffer.resize(Old + static_cast<std::size_t>(std::max(Read, 0)));
    if (Read <= 0)
        return true;
    int NewLen = Read;
    if (LineEdit)
        EditLine(NewLen);
    else if (LineEcho)
        SendStr(FReceiveBuffer.substr(Old));
    const TLifeWatch Life = Watch();
    if (Gone(Life))
        return true;
    const std::size_t NewStart = FReceiveBuffer.size() - static_cast<std::size_t>(NewLen);
    if (!DeliverLines(NewStart - std::min(NewStart, LineEnd.size()), Life))
        return true;
    CheckLineLimit(Life);
    return true;
}

bool TCustomLineSocket::DeliverLines(std::size_t SearchFrom, const TLifeWatch& Life)
{
    while (LineModeActive()) {
        const std::size_t Pos = FReceiveBuffer.find(LineEnd, SearchFrom);
        if (Pos == std::string::npos)
            break;
        if (!DeliverHeldLine(Pos + LineEnd.size(), Life))
            return false;
        SearchFrom = 0;
    }
    return true;
}

bool TCustomLineSocket::DeliverHeldLine(std::size_t Length, const TLifeWatch& Life)
{
    FLineLength = static_cast<int>(Length);
    FLineReceivedFlag = true;
    // The handler reads the line with Receive, in pieces if it likes; a call
    // that takes nothing ends the offer, so no handler is called without end.
    while (FLineMode && FLineLength > 0) {
        const int Before = FLineLength;
        const bool Handled = TCustomSocksSocket::TriggerDataAvailable(0);
        if (Gone(Life))
            return false;
        if (!Handled || FLineLength >= Before)
            break;
    }
    // A line the handler left unread is dropped, unless the handler left line
    // mode: then its unread part stays at the front for plain reads.
    if (FLineMode)
        FReceiveBuffer.erase(0, std::min<std::size_t>(FReceiveBuffer.size(), std::max(FLineLength, 0)));
    FLineLength = 0;
    return true;
}

void TCustomLineSocket::CheckLineLimit(const TLifeWatch& Life)
{
    if (LineLimit <= 0 || FReceiveBuffer.size() <= static_cast<std::size_t>(LineLimit))
        return;
    FLineClearData = true;
    TriggerLineLimitExceeded(static_cast<int>(FReceiveBuffer.size()), FLineClearData);
    if (Gone(Life) || !FLineClearData)
        return;
    FReceiveBuffer.clear();
    FLineLength = 0;
}

void TCustomLineSocket::EditLine(int& NewLen)
{
    const std::size_t Start = FReceiveBuffer.size() - static_cast<std::size_t>(NewLen);
    std::string Edited = FReceiveBuffer.substr(0, Start);
    std::string Echo;
    std::size_t Lowest = Start;
    for (std::size_t I = Start; I < FReceiveBuffer.size(); ++I) {
        const char Ch = FReceiveBuffer[I];
        if (Ch == Backspace) {
            if (!Edited.empty()) {
                Edited.pop_back();
                Lowest = std::min(Lowest, Edited.size());
                Echo += "\b \b";
            }
        } else if (Ch == Tab) {
            do {
                Edited += ' ';
                Echo += ' ';
            } while (Edited.size() % TabWidth != 0);
        } else {
            Edited += Ch;
            Echo += Ch;
        }
    }
    FReceiveBuffer = std::move(Edited);
    NewLen = static_cast<int>(FReceiveBuffer.size() - Lowest);
    if (LineEcho && !Echo.empty())
        SendStr(Echo);
}

int TCustomLineSocket::CopyHeld(void* Buffer, int Size, std::size_t Available)
{
    const std::size_t Count =
        std::min({static_cast<std::size_t>(std::max(Size, 0)), Available, FReceiveBuffer.size()});
    std::memcpy(Buffer, FReceiveBuffer.data(), Count);
    FReceiveBuffer.erase(0, Count);
    return static_cast<int>(Count);
}

int TCustomLineSocket::DoRecv(void* Buffer, int Size, int Flags)
{
    if (FLineMode && FLineLength > 0) {
        const int Count = CopyHeld(Buffer, Size, static_cast<std::size_t>(FLineLength));
        FLineLength -= Count;
        return Count;
    }
    if (!FLineMode && !FReceiveBuffer.empty())
        return CopyHeld(Buffer, Size, FReceiveBuffer.size());
    return TCustomSocksSocket::DoRecv(Buffer, Size, Flags);
}

void TCustomLineSocket::TriggerSessionClosed(uint16_t Error)
{
    const TLifeWatch Life = Watch();
    FLineReceivedFlag = true;
    if (FLineMode && !FReceiveBuffer.empty() && !FLineClearData) {
        // What is held when the connection ends is delivered as a last line.
        if (!DeliverHeldLine(FReceiveBuffer.size(), Life))
            return;
    }
    FReceiveBuffer.clear();
    FReceiveBuffer.shrink_to_fit();
    FLineLength = 0;
    TCustomSocksSocket::TriggerSessionClosed(Error);
}

void TCustomLineSocket::HandleLineDataPending()
{
    const TLifeWatch Life = Watch();
    if (LineModeActive()) {
        // Held bytes are scanned once for complete lines; a partial line waits
        // for its marker.
        if (DeliverLines(0, Life))
            CheckLineLimit(Life);
        return;
    }
    OfferHeldBytes(Life);
}

bool TCustomLineSocket::OfferHeldBytes(const TLifeWatch& Life)
{
    while (!FReceiveBuffer.empty()) {
        const std::size_t Before = FReceiveBuffer.size();
        const bool Handled = TCustomSocksSocket::TriggerDataAvailable(0);
        if (Gone(Life))
            return false;
        if (!Handled || FReceiveBuffer.size() >= Before)
            break;
    }
    return true;
}

// ===========================================================================
// TCustomSyncSocket
// ===========================================================================

namespace {

// Result of a wait that ended without its flag (time-out or shutdown).
constexpr int WaitFailedCode = 12001;

} // namespace

int TCustomSyncSocket::RunAndWait(const std::function<void()>& Proc, bool& Done)
{
    Done = false;
    if (Proc)
        Proc();
    return WaitForFlag(Done);
}

int TCustomSyncSocket::WaitForFlag(bool& Done)
{
    const int64_t Timeout = WaitTimeout > 0 ? WaitTimeout : -1;
    // The wait must not touch the socket afterwards: a handler may free it.
    WaitUntil([&Done] { return Done || QCoreApplication::closingDown(); }, Timeout);
    return Done ? 0 : WaitFailedCode;
}

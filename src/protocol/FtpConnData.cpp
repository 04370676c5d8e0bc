#include "protocol/FtpConn.h"

#include "protocol/AsyncSocket.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A local failure as the user reads it: what failed, the file and the
// system's reason.
std::string LocalFailureText(const char* What, const std::string& FileName, int Errno)
{
    return std::string(What) + (FileName.empty() ? "" : " " + FileName) + ": " +
           (Errno != 0 ? std::strerror(Errno) : "unknown reason");
}

// Why FileName could not be written (MustExist: resumed) as a system error
// number, or 0 when nothing is seen against it.
int LocalTargetProblem(const std::string& FileName, bool MustExist)
{
    struct stat St;
    if (::stat(FileName.c_str(), &St) == 0) {
        if (S_ISDIR(St.st_mode))
            return EISDIR;
        return ::access(FileName.c_str(), W_OK) == 0 ? 0 : errno;
    }
    if (MustExist || errno != ENOENT)
        return errno;
    const std::size_t Slash = FileName.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "."
                               : Slash == 0               ? "/"
                                                          : FileName.substr(0, Slash);
    return ::access(Folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

// Reads a decimal number of at most three digits in 0..255 at Pos.
bool ReadByteNumber(const std::string& Text, std::size_t& Pos, int& Value)
{
    std::size_t Start = Pos;
    Value = 0;
    while (Pos < Text.size() && IsDigitChar(Text[Pos]) && Pos - Start < 4)
        Value = Value * 10 + (Text[Pos++] - '0');
    return Pos > Start && Pos - Start <= 3 && Value <= 255;
}

// The six numbers of a 227 reply, with or without parentheses. Each must be
// 0..255 and the port must not be 0.
bool ParsePasvReply(const std::string& Line, std::string& Address, uint16_t& PortNumber)
{
    std::size_t Pos = Line.find('(');
    Pos = Pos == std::string::npos ? Line.find_first_of("0123456789", std::min<std::size_t>(3, Line.size()))
                                   : Pos + 1;
    if (Pos == std::string::npos)
        return false;
    int N[6];
    for (int I = 0; I < 6; ++I) {
        if (I > 0 && (Pos >= Line.size() || Line[Pos++] != ','))
            return false;
        if (!ReadByteNumber(Line, Pos, N[I]))
            return false;
    }
    Address = Format("%d.%d.%d.%d", N[0], N[1], N[2], N[3]);
    PortNumber = static_cast<uint16_t>(N[4] * 256 + N[5]);
    return PortNumber != 0;
}

// The address of a socket's peer in network order; 0 when unknown.
uint32_t PeerAddressOf(SOCKET Handle)
{
    sockaddr_in Peer{};
    int Len = sizeof(Peer);
    if (winsock::getpeername(Handle, reinterpret_cast<sockaddr*>(&Peer), &Len) != 0)
        return 0;
    return Peer.sin_addr.s_addr;
}

} // namespace

// ---------------------------------------------------------------------------
// Data connections and transfers
// ---------------------------------------------------------------------------

void TCustomFtpConn::CloseDataSocket()
{
    FDataSocket->OnSessionAvailable = nullptr;
    FDataSocket->OnSessionConnected = nullptr;
    FDataSocket->OnSessionClosed = nullptr;
    FDataSocket->OnDataAvailable = nullptr;
    FDataSocket->OnDataSent = nullptr;
    // Abortive: a cut-short upload must never look complete to the server.
    if (FDataSocket->State() != wsClosed)
        FDataSocket->Abort();
}

void TCustomFtpConn::DestroyLocalStream()
{
    if (FStreamGiven)
        return;
    delete FLocalStream;
    FLocalStream = nullptr;
}

void TCustomFtpConn::PrepareDataSocket()
{
    CloseDataSocket();
    FDataSocket->SetProto("tcp");
    FDataSocket->SetAddr("0.0.0.0");
    FDataSocket->SetPort("0");
}

void TCustomFtpConn::PortAsync()
{
    if (!CheckReady())
        return;
    if (!Connected()) {
        RaiseError("FTP component not connected");
        return;
    }
    PrepareDataSocket();
    std::string Cmd = "PASV";
    if (!FPassive) {
        // Listen on the interface of the control connection and name it.
        sockaddr_in Local{};
        int Len = sizeof(Local);
        FControlSocket->GetSockName(Local, Len);
        FDataSocket->SetAddr(inet_ntoa(Local.sin_addr));
        FDataSocket->Listen();
        sockaddr_in Bound{};
        Len = sizeof(Bound);
        FDataSocket->GetSockName(Bound, Len);
        const unsigned P = ntohs(Bound.sin_port);
        const uint32_t A = ntohl(Local.sin_addr.s_addr);
        Cmd = Format("PORT %u,%u,%u,%u,%u,%u", A >> 24, (A >> 16) & 255, (A >> 8) & 255, A & 255, P / 256,
                     P % 256);
    }
    ByteCount = 0;
    FPasvResponse.clear();
    FTransferBegun = false;
    FAcceptPending = false;
    FDataSocket->OnSessionAvailable = [this](TObject*, uint16_t E) { DataSocketSessionAvailable(E); };
    Exec(fcPortStep, frPort, Cmd, {200, 227});
}

void TCustomFtpConn::RetrAsync()
{
    StartReceive(fcRetrStep, frReceive, "RETR");
}

void TCustomFtpConn::ListAsync()
{
    StartReceive(fcListStep, frDir, "LIST");
}

void TCustomFtpConn::NlstAsync()
{
    StartReceive(fcNlstStep, frLs, "NLST");
}

void TCustomFtpConn::StorAsync()
{
    StartSend(fcStorStep, frTransmit, false);
}

void TCustomFtpConn::AppeAsync()
{
    StartSend(fcAppeStep, frAppend, true);
}

bool TCustomFtpConn::CheckTransferStart(const std::string& Command)
{
    if (!CheckReady())
        return false;
    if (!Connected()) {
        RaiseError(Command + ": not connected");
        return false;
    }
    if (FLocalFileName.empty() && !FStreamGiven) {
        RaiseError("LocalFileName empty");
        return false;
    }
    return CheckCommandText(HostFileName);
}

void TCustomFtpConn::BeginTransfer(TFtpCommandKind Kind, TFtpRequest RqType, bool Sending)
{
    FCommandKind = Kind;
    StartRequest(RqType);
    FSending = Sending;
    FTransferReplyDone = FDataClosed = FReplyReceived = FDataConnected = FSendStarted = FEndOfFile = false;
    FDataCloseError = 0;
    FTransferFailure = 0;
    FTransferFailureText.clear();
    FTransferCutByServer = false;
    ByteCount = 0;
    StartTick = 0;
    ErrorMessage.clear();
    FLocalOpened = false;
    FTransferBegun = true;
    StartLineEnds(Kind, Sending);
    FDataSocket->OnSessionAvailable = [this](TObject*, uint16_t E) { DataSocketSessionAvailable(E); };
    // Some servers connect as soon as PORT is answered.
    if (FAcceptPending) {
        FAcceptPending = false;
        DataSocketSessionAvailable(0);
    }
}

// A file goes in the type the server accepted last; in ASCII its line ends
// are converted. Before any TYPE was accepted nothing is changed, and a
// listing keeps the server's bytes (its reader takes either line end).
void TCustomFtpConn::StartLineEnds(TFtpCommandKind Kind, bool Sending)
{
    FTextData = FTypeInForce == 'A' && (Kind == fcRetrStep || Kind == fcStorStep || Kind == fcAppeStep);
    if (!FTextData)
        return;
    FLineEnds.Start(Sending ? TLineEndDirection::ToWire : TLineEndDirection::ToLocal);
    FTextBuffer.resize(TLineEnds::MaxOutput(std::max(DataReadSize, DataSendSize)));
}

void TCustomFtpConn::StartReceive(TFtpCommandKind Kind, TFtpRequest RqType, const char* Command)
{
    if (!CheckTransferStart(Command))
        return;
    FDataCommand = Command;
    BeginTransfer(Kind, RqType, false);
    if (FStreamGiven ? !PositionGivenStream() : !CheckLocalTarget())
        return;
    if (FPassive && !ConnectPassive(550))
        return;
    SendTransferCommand();
}

void TCustomFtpConn::StartSend(TFtpCommandKind Kind, TFtpRequest RqType, bool Append)
{
    if (!CheckTransferStart("STOR/APPE"))
        return;
    FAppendFlag = Append;
    BeginTransfer(Kind, RqType, true);
    bool Cancel = false;
    TriggerReadyToTransmit(Cancel);
    if (Cancel) {
        TriggerDisplay("! Transmit cancelled by application");
        FailRequest(426, "Transmit cancelled by application");
        return;
    }
    if (!OpenLocalForSend())
        return;
    // Passive: the command goes out once the data connection is up, so a
    // failed connect leaves no reply owed by the server.
    if (FPassive)
        ConnectPassive(426);
    else
        SendTransferCommand();
}

void TCustomFtpConn::SendTransferCommand()
{
    SetState(ftpWaitingResponse);
    FNextHandler = [this] { FirstTransferReply(); };
    FDoneHandler = nullptr;
    std::string Cmd;
    if (FSending)
        Cmd = (FAppendFlag ? "APPE " : "STOR ") + HostFileName;
    else
        Cmd = HostFileName.empty() ? FDataCommand : FDataCommand + " " + HostFileName;
    SendCommand(Cmd);
}

bool TCustomFtpConn::PositionGivenStream()
{
    if (ResumeAt <= 0 || FLocalStream->Seek(ResumeAt, soBeginning) == ResumeAt)
        return true;
    FailRequest(550, "Resume offset beyond the end of the local stream");
    return false;
}

// What can be known of a download's local file before the server is asked,
// without making it: a folder, a folder that is missing or refuses a new
// file, a file that refuses writing. The server is then never bothered.
bool TCustomFtpConn::CheckLocalTarget()
{
    const int Problem = LocalTargetProblem(FLocalFileName, ResumeAt > 0);
    if (Problem == 0)
        return true;
    LocalErrno = Problem;
    FailRequest(550,
                LocalFailureText(ResumeAt > 0 ? "Cannot open the local file" : "Cannot create the local file",
                                 FLocalFileName, Problem));
    return false;
}

// A download's local file is made (or, resuming, opened) only once there is
// something to keep: at the first data, or at the server's word that a file
// without data is complete. So a download that the server refuses or breaks
// off before any data leaves no new empty file, and a file that was there (a
// partial one) as it was. A file that cannot be made fails the transfer with
// the system's reason. False once the transfer has failed.
bool TCustomFtpConn::OpenLocalForReceive()
{
    if (FStreamGiven || FLocalOpened)
        return FTransferFailure == 0;
    FLocalOpened = true;
    try {
        FLocalStream = ResumeAt > 0 ? new TFileStream(FLocalFileName, fmOpenWrite | ShareMode)
                                    : new TFileStream(FLocalFileName, fmCreate);
    } catch (const EStreamError& E) {
        FailLocal(ResumeAt > 0 ? "Cannot open the local file" : "Cannot create the local file", E.OSError);
        return false;
    }
    if (ResumeAt > 0 && FLocalStream->Seek(ResumeAt, soBeginning) != ResumeAt) {
        FailTransfer(550, "Resume offset beyond the end of the local file " + FLocalFileName);
        return false;
    }
    return true;
}

bool TCustomFtpConn::OpenLocalForSend()
{
    DestroyLocalStream();
    try {
        if (!FStreamGiven)
            FLocalStream = new TFileStream(FLocalFileName, fmOpenRead | ShareMode);
    } catch (const EStreamError& E) {
        LocalErrno = E.OSError;
        FailRequest(426, LocalFailureText("Cannot open the local file", FLocalFileName, E.OSError));
        return false;
    }
    // An offset past the end would send nothing and leave the server's longer
    // file looking complete.
    if (ResumeAt > 0 &&
        (ResumeAt > FLocalStream->Size() || FLocalStream->Seek(ResumeAt, soBeginning) != ResumeAt)) {
        FailRequest(426, "Resume offset beyond the end of the local file " + FLocalFileName);
        return false;
    }
    return true;
}

// A local failure in the middle of a transfer: the data connection is cut
// and the request ends with this text once the server has replied.
void TCustomFtpConn::FailLocal(const char* What, int Errno)
{
    LocalErrno = Errno;
    const std::string Text = LocalFailureText(What, FLocalFileName, Errno);
    TriggerDisplay("! " + Text);
    FailTransfer(FSending ? 426 : 550, Text);
}

// The data connection goes to the server we are talking to, whatever address
// its 227 reply names: a server cannot send the client to a third host.
bool TCustomFtpConn::ConnectPassive(int FailCode)
{
    std::string Address;
    uint16_t DataPort = 0;
    if (!ParsePasvReply(FPasvResponse, Address, DataPort)) {
        FailRequest(FailCode, "Invalid passive reply '" + FPasvResponse + "'");
        return false;
    }
    try {
        FDataSocket->SetPort(IntToStr(DataPort));
        FDataSocket->SetAddr(FControlSocket->GetPeerAddr());
        FDataSocket->SetLocalAddr(LocalAddr);
        FDataSocket->OnSessionConnected = [this](TObject*, uint16_t E) { DataConnected(E); };
        FDataSocket->LingerOnOff = wsLingerOff;
        FDataSocket->LingerTimeout = 0;
        FDataSocket->Connect();
    } catch (std::exception& E) {
        FailRequest(FailCode, std::string("Cannot make the data connection: ") + E.what());
        return false;
    }
    return true;
}

void TCustomFtpConn::HookDataEvents()
{
    FDataSocket->OnSessionClosed = [this](TObject*, uint16_t E) { DataClosed(E); };
    if (FSending) {
        FDataSocket->OnDataAvailable = [this](TObject*, uint16_t) { DataDrop(); };
        FDataSocket->OnDataSent = [this](TObject*, uint16_t E) { SendNextBlock(E); };
    } else {
        FDataSocket->OnDataAvailable = [this](TObject*, uint16_t) { DataReceive(); };
        FDataSocket->OnDataSent = nullptr;
    }
}

// Passive: our connect to the server's data port completed.
void TCustomFtpConn::DataConnected(uint16_t Error)
{
    if (Error != 0) {
        const std::string Text = "Unable to establish data connection, error #" + IntToStr(Error);
        if (FSending)
            FailRequest(550, Text); // STOR not sent yet: nothing is owed
        else
            FailTransfer(550, Text); // the server still owes the reply to RETR
        return;
    }
    HookDataEvents();
    DataConnectionUp();
    if (FSending)
        SendTransferCommand();
}

// The data connection is up: our connect completed (passive) or the server's
// was taken (active).
void TCustomFtpConn::DataConnectionUp()
{
    if (FSending)
        LimitUnsentData();
    FDataConnected = true;
    StartTick = GetTickCount();
}

// Without a bound, the platform's send buffer grows to megabytes of unsent
// data ahead of the receiver's window. Each window update the receiver sends
// then has the platform transmit from that backlog in the receiver's time
// (on one machine, its processor pays for both ends), so a server that is
// itself the slower end slowed down further: on loopback the server spent up
// to half as much again per byte. With one block left unsent, the platform
// reports room when half of it has gone and the next block is sent from our
// own thread; the data in flight is not bounded, so a long fat line stays
// full as long as the thread answers within the time half a block takes on
// the line. A platform without the option simply buffers more.
void TCustomFtpConn::LimitUnsentData()
{
    const int Limit = UnsentLimit;
    winsock::setsockopt(FDataSocket->SocketHandle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT,
                        reinterpret_cast<const char*>(&Limit), sizeof Limit);
}

// Active: the server connected to our listening data socket.
void TCustomFtpConn::DataSocketSessionAvailable(uint16_t)
{
    if (!FTransferBegun) {
        FAcceptPending = true; // taken once the transfer has its hooks
        return;
    }
    const SOCKET Handle = FDataSocket->Accept();
    if (Handle == INVALID_SOCKET)
        return;
    if (PeerAddressOf(Handle) != FControlSocket->AddressRecord().sin_addr.s_addr) {
        closesocket(Handle);
        TriggerDisplay("! Data connection from a foreign address refused");
        return;
    }
    FDataSocket->OnSessionAvailable = nullptr;
    FDataSocket->Close(); // the listener
    FDataSocket->LingerOnOff = wsLingerOff;
    FDataSocket->LingerTimeout = 0;
    HookDataEvents();
    FDataSocket->Dup(Handle);
    DataConnectionUp();
    StartSendingWhenReady();
}

void TCustomFtpConn::FirstTransferReply()
{
    if (StatusCode == 125 || (StatusCode >= 150 && StatusCode <= 159)) {
        FReplyReceived = true;
        FNextHandler = [this] { SecondTransferReply(); };
        StartSendingWhenReady();
        return;
    }
    SetErrorMessage();
    EndTransferWithReply();
}

void TCustomFtpConn::SecondTransferReply()
{
    if (StatusCode == 226 || StatusCode == 250 || (!FSending && StatusCode == 125)) {
        FTransferReplyDone = true;
        if (!FSending)
            OpenLocalForReceive(); // a file without data is an empty file
        TransferCheckComplete();
        return;
    }
    SetErrorMessage();
    TriggerDisplay(FSending ? "! STOR Failed" : "! RETR/LIST/NLST Failed");
    if (!FSending)
        KeepReceivedData();
    EndTransferWithReply();
}

// The server gave up on a download (426 and the like): what it sent before is
// written before the file is closed, so the partial file resumes from its true
// end instead of losing the bytes that were still waiting to be read. The
// socket may not have reported its connect yet; reading tells.
void TCustomFtpConn::KeepReceivedData()
{
    while (FTransferFailure == 0 && FDataSocket->State() != wsClosed && ReceiveBlock() > 0) {
    }
    FinishTextReceive();
}

// A failing transfer reply ends the request with its code, unless a local
// failure came first: that one tells the real cause. A server that refuses an
// upload may close the data connection before its reply arrives; the reply
// still gives the reason.
void TCustomFtpConn::EndTransferWithReply()
{
    FNextHandler = nullptr;
    CloseDataSocket();
    DestroyLocalStream();
    if (FTransferFailure != 0 && !FTransferCutByServer) {
        ErrorMessage.clear();
        FailRequest(FTransferFailure, FTransferFailureText);
        return;
    }
    RequestResult = StatusCode;
    FNextRequest = nullptr;
    TriggerRequestDone(StatusCode);
}

// Records a local failure of the running transfer and cuts the data
// connection; the request ends once the server's reply has come, so that
// reply is never taken for the next command's.
void TCustomFtpConn::FailTransfer(int Code, const std::string& Text)
{
    if (FTransferFailure == 0) {
        FTransferFailure = Code;
        FTransferFailureText = Text;
    }
    CloseDataSocket();
    DestroyLocalStream();
    FDataClosed = true;
    TransferCheckComplete();
}

void TCustomFtpConn::TransferCheckComplete()
{
    if (!RequestPending() || !FTransferReplyDone || !FDataClosed)
        return;
    FNextHandler = nullptr;
    if (FTransferFailure != 0) {
        ErrorMessage.clear();
        FailRequest(FTransferFailure, FTransferFailureText);
        return;
    }
    TransferStatistics();
    if (FDataCloseError != 0) {
        ErrorMessage = SocketFailureText("The data connection was lost: ", FDataCloseError);
        FNextRequest = nullptr;
    }
    RequestResult = FDataCloseError;
    TriggerRequestDone(FDataCloseError);
}

void TCustomFtpConn::DataClosed(uint16_t Error)
{
    if (FSending && !FEndOfFile && FTransferFailure == 0) {
        FTransferFailure = 426;
        FTransferFailureText = "The data connection closed before the whole file was sent.";
        FTransferCutByServer = true;
    }
    if (!FSending)
        FinishTextReceive();
    DestroyLocalStream();
    FDataClosed = true;
    FDataCloseError = Error;
    TransferCheckComplete();
}

// Takes one block from the data connection into the local file; the result
// is the socket's (0 or less when nothing came).
int TCustomFtpConn::ReceiveBlock()
{
    const int Count = FDataSocket->Receive(FDataBuffer.data(), DataReadSize);
    if (Count <= 0)
        return Count;
    if (FTextData)
        WriteLocal(FTextBuffer.data(),
                   static_cast<int64_t>(FLineEnds.Convert(FDataBuffer.data(), Count, FTextBuffer.data())));
    else
        WriteLocal(FDataBuffer.data(), Count);
    return Count;
}

void TCustomFtpConn::WriteLocal(const char* Data, int64_t Count)
{
    ByteCount += Count;
    if (!OpenLocalForReceive() || !FLocalStream)
        return; // failed, or the data connection has closed
    errno = 0;  // a caller's stream may fail without a system error
    if (FLocalStream->Write(Data, Count) != Count)
        FailLocal("Cannot write the local file", errno);
}

// A text download's last CR, held back in case an LF came next, is written
// once the data has ended.
void TCustomFtpConn::FinishTextReceive()
{
    char Cr;
    if (FTextData && FLocalStream && FLineEnds.Finish(&Cr) > 0)
        WriteLocal(&Cr, 1);
}

void TCustomFtpConn::DataReceive()
{
    if (!TriggerProgress())
        return;
    const int Count = ReceiveBlock();
    const int Error = FDataSocket->LastError();
    if (Count < 0 && FDataSocket->State() == wsConnected && Error != WSAEWOULDBLOCK) {
        TriggerDisplay("! Data: Receive error " + IntToStr(Error));
        FailTransfer(426, SocketFailureText("Cannot read from the data connection: ", Error));
    }
}

void TCustomFtpConn::DataDrop()
{
    char Scratch[2048];
    FDataSocket->Receive(Scratch, sizeof(Scratch));
}

// Sending starts once both the preliminary reply and the data connection are
// there, from the message loop, and only once per transfer.
void TCustomFtpConn::StartSendingWhenReady()
{
    if (!FSending || !FReplyReceived || !FDataConnected || FSendStarted)
        return;
    FSendStarted = true;
    PostMessage(FWindow, WM_FTPSENDDATA, FRequestId, 0);
}

void TCustomFtpConn::HandleSendDataMessage(const TMessage& Msg)
{
    if (static_cast<uint32_t>(Msg.WParam) != FRequestId || !RequestPending() || !FSending)
        return;
    if (StartTick == 0)
        StartTick = GetTickCount();
    SendNextBlock(0);
}

// One block per call: the next one goes when the socket reports this one
// handed on, so the socket's queue is empty whenever the end is reached.
// While the socket hands each block to the platform whole, the next one
// follows at once, instead of a trip through the message loop per block (a
// posted notice, a wake-up and a poll of the loop). After BlocksPerTrip
// blocks, or TripMs (a throttle may wait between blocks), the loop runs, so
// replies, time-outs and aborts are heard. A block the platform cannot take whole waits in the socket,
// which reports when it has gone.
void TCustomFtpConn::SendNextBlock(uint16_t Error)
{
    const uint32_t Start = GetTickCount();
    for (int Block = 0; Block < BlocksPerTrip; ++Block) {
        if (!SendOneBlock(Error) || FDataSocket->State() != wsConnected || !FDataSocket->AllSent() ||
            GetTickCount() - Start >= TripMs)
            return;
        Error = 0;
    }
}

// Reads and sends one block; false when nothing was sent (the end of the
// file, a failure, an abort).
bool TCustomFtpConn::SendOneBlock(uint16_t Error)
{
    if (!FLocalStream || !FSendStarted || !TriggerProgress() || !FLocalStream)
        return false;
    if (Error != 0) {
        TriggerDisplay("! Error #" + IntToStr(Error) + " sending data");
        FailTransfer(426, SocketFailureText("Cannot send on the data connection: ", Error));
        return false;
    }
    // A turn that finds a block still waiting in the socket (the platform's
    // first notice of room can come before the start) leaves the next read
    // to the notice that this block has gone: reading on could reach the end
    // and close the connection before the block was sent.
    if (FEndOfFile || !FDataSocket->AllSent())
        return false;
    errno = 0; // a caller's stream may fail without a system error
    const int64_t Count = FLocalStream->Read(FDataBuffer.data(), DataSendSize);
    if (Count < 0) {
        FailLocal("Cannot read the local file", errno);
        return false;
    }
    if (Count == 0) {
        FEndOfFile = true;
        FDataSocket->CloseDelayed();
        return false;
    }
    ByteCount += Count;
    if (FTextData) {
        const std::size_t Wire = FLineEnds.Convert(FDataBuffer.data(), Count, FTextBuffer.data());
        FDataSocket->Send(FTextBuffer.data(), static_cast<int>(Wire));
    } else {
        FDataSocket->Send(FDataBuffer.data(), static_cast<int>(Count));
    }
    return true;
}

bool TCustomFtpConn::TriggerProgress()
{
    PushDeadline();
    bool Abort = false;
    if (!AbortRequested() && OnProgress)
        OnProgress(this, ByteCount + ResumeAt, Abort);
    return FinishProgress(Abort);
}

// An abort asked for from another thread drops everything at once; one asked
// for by the progress handler cuts the transfer, which then fails.
bool TCustomFtpConn::FinishProgress(bool Abort)
{
    if (AbortRequested())
        AbortAsync();
    if (!RequestPending())
        return false; // aborted meanwhile
    if (!Abort)
        return true;
    TriggerDisplay("! Abort requested");
    FailTransfer(426, AbortedText);
    return false;
}

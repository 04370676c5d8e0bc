#pragma once
// TFtpConn: the FTP client the program instantiates. On top of the
// asynchronous requests of TCustomFtpConn it adds a blocking form of every
// request (start it, then run a local event loop on the calling thread until
// that request's own completion has been delivered), SITE CHMOD, NOOP, MDTM,
// a free command with the caller's accepted codes, a REST of the 64-bit resume
// offset, step events for transfer threads, a connected event, a progress
// event that also keeps the time-out alive, and the elapsed time of the last
// transfer.
//
// Threading: used only on the thread that created it. The waits pump that
// thread's messages, so events posted meanwhile (the client's own completions,
// timers) run inside them. A blocking call made while another one waits is
// refused ("FTP component not ready") and returns false. To stop a client
// from another thread, call RequestAbort (TCustomFtpConn).
//
// Default Timeout is 15 seconds; a request that hears nothing that long ends
// with StatusCode FtpTimeoutCode (1426) and ErrorMessage "No reply from the
// server within 15 seconds.", also when it was started asynchronously and
// nobody waits for it. A wait that the program's end cuts short leaves
// FtpTimeoutCode too, with its own text.

#include "protocol/FtpConn.h"
#include "rtl/DateUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using TFtpStepEvent = std::function<void(TObject* Sender, int Step)>;

// How a server lets a client set a file's modification time: not known yet,
// MFMT, the older MDTM with a time, or not at all.
enum class TModTimeCommand : uint8_t { Unknown, Mfmt, Mdtm, None };

// The time of an MDTM reply (RFC 3659: "213 YYYYMMDDHHMMSS[.fff]", in UTC) as
// a local TDateTime with its milliseconds; false for any other reply text or
// a time that does not exist.
bool ParseMdtmReply(const std::string& Line, TDateTime& Time);

class TFtpConn : public TCustomFtpConn
{
public:
    TFtpConn();
    ~TFtpConn() override;

    // Kept for callers that set it; every wait pumps the calling thread's own
    // messages with a local event loop whatever its value.
    bool MultiThreaded = false;
    std::string ChmodMode = "700";
    double ElapsedSeconds = 0.0; // duration of the last transfer
    // The local time of the file the last MDTM asked for; -1.0 when its reply
    // gave none (a refusal, or a 213 without a time).
    TDateTime MdtmResult = -1.0;

    TFtpStepEvent OnStep;            // before some blocking calls, with the step number
    TFtpSessionEvent OnConnected;    // the control connection's TCP connect succeeded
    TFtpProgress OnTransferProgress; // progress of a transfer (bytes + ResumeAt)

    // --- blocking calls: true when the request ended with error 0 ---
    bool Open();
    bool User();
    bool Pass();
    bool Connect();
    bool Cwd();
    bool Pwd();
    bool CDup();
    bool TypeSet();
    bool TypeSetBinary();
    bool TypeSetAscii();
    bool Receive();
    bool RestartReceive();
    bool Quit();
    // Drops both connections at once; true (the client is ready at once).
    bool Abort();
    bool Dir();
    bool Ls();
    bool Syst();
    bool Size();
    bool Abor();
    bool Rest();
    bool SiteChmod();
    bool Mkd();
    bool Transmit();
    bool RestartTransmit();
    bool Append();
    bool Rmd();
    bool Dele();
    bool RenFrom();
    bool RenTo();
    bool Rename();
    bool Quote();
    bool Noop();
    // MDTM of HostFileName: true when the server answered 213, with the time
    // in MdtmResult (-1.0 when the reply held none). A server that does not
    // offer the command answers 500, 502 or 504 (StatusCode).
    bool Mdtm();
    bool ExecCommand(const std::string& Cmd, const std::vector<int>& OkResponses);
    // Gives HostFileName the modification time Utc (seconds since 1970):
    // "MFMT YYYYMMDDHHMMSS path", or "MDTM YYYYMMDDHHMMSS path" where the
    // server does not know MFMT. Command is what is known of the server; it
    // learns the form the server took, and None when the server knows
    // neither (500, 501, 502 or 504 to both), which then sends nothing more.
    // A refusal of this one file teaches nothing. True when the time was set.
    bool SetModTime(int64_t Utc, TModTimeCommand& Command);

    virtual void SiteChmodAsync();
    virtual void NoopAsync();
    virtual void MdtmAsync();

    // Runs Proc (an asynchronous request of this client) and waits for the
    // request it started. A refusal (FtpException) gives false at once.
    virtual bool Synchronize(const std::function<void()>& Proc);
    // Waits for the completion of request RequestId; false on an error, a
    // time-out (StatusCode FtpTimeoutCode) or when the application ends.
    virtual bool WaitUntilReady(uint32_t RequestId);

protected:
    bool TriggerProgress() override;
    void TransferStatistics() override;
    void TriggerControlConnected(uint16_t Error) override;
    void ControlSessionClosed(uint16_t Error) override;

private:
    bool Blocking(int Step, const std::function<void()>& Proc);
};

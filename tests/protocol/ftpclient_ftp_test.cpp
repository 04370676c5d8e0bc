// The FTP client against real servers (pyftpdlib, vsftpd, or the server named
// by KESTRIX_TEST_FTP): the asynchronous client on the main thread and the
// blocking client on a worker thread, in passive and active mode; names that
// hold the byte 0xFF, which these servers, doing no Telnet processing, do not
// read as the client meant them.
#include "protocol/AsyncSocket.h"
#include "protocol/XferThrottle.h"
#include "protocol/uFtpClient.h"
#include "support/FtpTestServer.h"
#include "support/TestFiles.h"

#include "platform/Messages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QThread>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

using kxtest::FtpServerKind;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

// Runs one asynchronous request of the client to its end; true on error 0.
using TDoRequest = std::function<bool(TFtpConn& Ftp, const std::function<void()>& Start)>;

std::string Local(const std::string& Name)
{
    return QDir::currentPath().toStdString() + "/" + Name;
}

std::string StreamText(TMemoryStream& Stream)
{
    std::string Text(static_cast<std::size_t>(Stream.Size()), '\0');
    Stream.SetPosition(0);
    Stream.Read(Text.data(), Stream.Size());
    return Text;
}

std::string WithoutCr(std::string Text)
{
    Text.erase(std::remove(Text.begin(), Text.end(), '\r'), Text.end());
    return Text;
}

// Every file of Folder by its exact name, with its bytes.
std::map<std::string, std::string> FilesIn(const std::string& Folder)
{
    std::map<std::string, std::string> Files;
    DIR* D = ::opendir(Folder.c_str());
    if (!D)
        return Files;
    while (const dirent* E = ::readdir(D)) {
        const std::string Name = E->d_name;
        if (Name != "." && Name != "..")
            Files[Name] = ReadFileBytes(Folder + "/" + Name);
    }
    ::closedir(D);
    return Files;
}

// Runs Body on a worker thread of its own (its client, sockets and windows
// belong to that thread) and waits for it.
void OnWorkerThread(const std::function<void()>& Body)
{
    std::unique_ptr<QThread> Worker(QThread::create(Body));
    Worker->start();
    ASSERT_TRUE(Worker->wait(QDeadlineTimer(300000)));
}

class FtpClientTest : public kxtest::RealServerTest
{
protected:
    void setUp(TFtpConn& Ftp, bool Passive)
    {
        Ftp.HostName = server().host();
        Ftp.Port = std::to_string(server().port());
        Ftp.UserName = server().user();
        Ftp.Password = server().password();
        Ftp.Timeout = 30;
        Ftp.MultiThreaded = true;
        Ftp.SetPassive(Passive);
        if (getenv("KX_FTP_TRACE"))
            Ftp.OnDisplay = [](TObject*, std::string& Msg) { fprintf(stderr, "%s\n", Msg.c_str()); };
    }

    // Logs in, enters the test folder and sets binary type, as a transfer
    // thread does before it transfers; false when any of that failed.
    bool enterTestFolder(TFtpConn& Ftp)
    {
        Ftp.HostDirName = server().remoteDir();
        const bool Ok = Ftp.Connect() && Ftp.Cwd() && Ftp.TypeSetBinary();
        EXPECT_TRUE(Ok) << Ftp.ErrorMessage;
        return Ok;
    }

    // Every operation the program uses, in a folder of its own.
    void scenario(TFtpConn& Ftp, const TDoRequest& Do, const std::string& Sub)
    {
        const std::string Bytes = PatternBytes(700000);
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.ConnectAsync(); })) << Ftp.ErrorMessage;
        Ftp.HostDirName = server().remoteDir();
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.CwdAsync(); })) << Ftp.ErrorMessage;
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.PwdAsync(); })) << Ftp.ErrorMessage;
        EXPECT_EQ(Ftp.DirResult, server().remoteDir());
        Ftp.HostFileName = Sub;
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.MkdAsync(); })) << Ftp.ErrorMessage;
        Ftp.HostDirName = Sub;
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.CwdAsync(); })) << Ftp.ErrorMessage;

        // Binary both ways, byte-exact.
        ASSERT_TRUE(WriteFileBytes(Local(Sub + ".bin"), Bytes));
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.TypeBinaryAsync(); }));
        Ftp.HostFileName = "bin.dat";
        Ftp.SetLocalFileName(Local(Sub + ".bin"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.TransmitAsync(); })) << Ftp.ErrorMessage;
        Ftp.SetLocalFileName(Local(Sub + ".back"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.ReceiveAsync(); })) << Ftp.ErrorMessage;
        EXPECT_TRUE(ReadFileBytes(Local(Sub + ".back")) == Bytes);

        // Resumed download: the local file holds the first part.
        ASSERT_TRUE(WriteFileBytes(Local(Sub + ".part"), Bytes.substr(0, 123457)));
        Ftp.SetLocalFileName(Local(Sub + ".part"));
        Ftp.ResumeAt = 123457;
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.RestartReceiveAsync(); })) << Ftp.ErrorMessage;
        EXPECT_TRUE(ReadFileBytes(Local(Sub + ".part")) == Bytes);

        // Resumed upload: the server holds the first part. A server may refuse
        // to restart a STOR (proftpd does by default: 451); the client then
        // reports the server's refusal, and here the whole file goes instead.
        ASSERT_TRUE(WriteFileBytes(Local(Sub + ".head"), Bytes.substr(0, 200001)));
        Ftp.HostFileName = "up.dat";
        Ftp.SetLocalFileName(Local(Sub + ".head"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.TransmitAsync(); })) << Ftp.ErrorMessage;
        Ftp.SetLocalFileName(Local(Sub + ".bin"));
        Ftp.ResumeAt = 200001;
        if (!Do(Ftp, [&] { Ftp.RestartTransmitAsync(); })) {
            EXPECT_TRUE(Ftp.StatusCode >= 400 && Ftp.StatusCode < 600) << Ftp.ErrorMessage;
            EXPECT_EQ(Ftp.ErrorMessage.substr(0, 3), std::to_string(Ftp.StatusCode))
                << "not the server's reply";
            Ftp.SetLocalFileName(Local(Sub + ".bin"));
            EXPECT_TRUE(Do(Ftp, [&] { Ftp.TransmitAsync(); })) << Ftp.ErrorMessage;
        }
        Ftp.SetLocalFileName(Local(Sub + ".up"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.ReceiveAsync(); })) << Ftp.ErrorMessage;
        EXPECT_TRUE(ReadFileBytes(Local(Sub + ".up")) == Bytes);

        // ASCII both ways: the text survives whatever line ends the server uses.
        const std::string Text = "first line\nsecond line\r\nthird\n";
        ASSERT_TRUE(WriteFileBytes(Local(Sub + ".txt"), Text));
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.TypeAsciiAsync(); }));
        Ftp.HostFileName = "a.txt";
        Ftp.SetLocalFileName(Local(Sub + ".txt"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.TransmitAsync(); })) << Ftp.ErrorMessage;
        Ftp.SetLocalFileName(Local(Sub + ".txt.back"));
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.ReceiveAsync(); })) << Ftp.ErrorMessage;
        EXPECT_EQ(WithoutCr(ReadFileBytes(Local(Sub + ".txt.back"))), WithoutCr(Text));
        ASSERT_TRUE(Do(Ftp, [&] { Ftp.TypeBinaryAsync(); }));

        // A listing into the caller's stream.
        TMemoryStream Listing;
        Ftp.SetLocalStream(&Listing);
        Ftp.HostFileName = "";
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.DirAsync(); })) << Ftp.ErrorMessage;
        Ftp.SetLocalStream(nullptr);
        const std::string Names = StreamText(Listing);
        for (const char* Name : {"bin.dat", "up.dat", "a.txt"})
            EXPECT_THAT(Names, ::testing::HasSubstr(Name));

        // Rename, delete, remove the folder.
        Ftp.HostFileName = "bin.dat";
        Ftp.SetLocalFileName("renamed.dat");
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.RenameAsync(); })) << Ftp.ErrorMessage;
        for (const char* Name : {"renamed.dat", "up.dat", "a.txt"}) {
            Ftp.HostFileName = Name;
            EXPECT_TRUE(Do(Ftp, [&] { Ftp.DeleAsync(); })) << Name << ": " << Ftp.ErrorMessage;
        }
        Ftp.HostFileName = "bin.dat";
        EXPECT_FALSE(Do(Ftp, [&] { Ftp.DeleAsync(); }));
        EXPECT_GE(Ftp.StatusCode, 500);
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.CDupAsync(); })) << Ftp.ErrorMessage;
        Ftp.HostFileName = Sub;
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.RmdAsync(); })) << Ftp.ErrorMessage;
        EXPECT_TRUE(Do(Ftp, [&] { Ftp.QuitAsync(); })) << Ftp.ErrorMessage;
        EXPECT_FALSE(Ftp.Connected());
    }

    // A file big enough that a transfer is still running when it is aborted:
    // written into the server's folder when it is on this disk, else uploaded
    // in binary (ASCII would let the server change line ends).
    std::string putBigFile(const std::string& Name, int64_t Size)
    {
        const std::string Bytes = PatternBytes(Size);
        if (server().hasLocalDir()) {
            EXPECT_TRUE(WriteFileBytes(server().localPath(Name), Bytes));
            return Bytes;
        }
        TFtpConn Ftp;
        setUp(Ftp, true);
        enterTestFolder(Ftp);
        EXPECT_TRUE(WriteFileBytes(Local(Name), Bytes));
        Ftp.HostFileName = Name;
        Ftp.SetLocalFileName(Local(Name));
        EXPECT_TRUE(Ftp.Transmit()) << Ftp.ErrorMessage;
        Ftp.HostFileName = Name;
        EXPECT_TRUE(Ftp.Size()) << Ftp.ErrorMessage;
        EXPECT_EQ(Ftp.SizeResult, Size) << "the server did not keep the file as sent";
        return Bytes;
    }

    // The queue manager stops a worker from the GUI thread while data flows.
    void abortTransfersBothWays(bool Passive)
    {
        const std::string Bytes = putBigFile("kx-abort.dat", 64LL * 1024 * 1024);
        ASSERT_TRUE(WriteFileBytes(Local("kx-abort.up"), Bytes));
        for (bool Upload : {false, true}) {
            SCOPED_TRACE(Upload ? "upload" : "download");
            std::atomic<TFtpConn*> Client{nullptr};
            std::atomic<bool> Flowing{false};
            std::atomic<bool> Result{true};
            std::unique_ptr<QThread> Worker(QThread::create([&] {
                TFtpConn Ftp;
                TSMThrottle Throttle;
                Throttle.Reset();
                setUp(Ftp, Passive);
                Ftp.SetAbortThrottle(&Throttle);
                Ftp.OnTransferProgress = [&](TObject*, int64_t Count, bool&) {
                    // Tell the main thread by an event of its own: its wait sleeps until one comes.
                    if (Count > 100000 && !Flowing.exchange(true))
                        QMetaObject::invokeMethod(qApp, [] {});
                    Throttle.Throttle(Count, 4 * 1024 * 1024, false); // slow enough to catch it running
                };
                if (!Ftp.Connect())
                    return;
                Ftp.HostDirName = server().remoteDir();
                Ftp.Cwd();
                Ftp.TypeSetBinary();
                Client = &Ftp;
                Ftp.HostFileName = Upload ? "kx-abort-up.dat" : "kx-abort.dat";
                Ftp.SetLocalFileName(Upload ? Local("kx-abort.up") : Local("kx-abort.down"));
                Result = Upload ? Ftp.Transmit() : Ftp.Receive();
                Client = nullptr;
                EXPECT_EQ(Ftp.ErrorMessage, "Operation aborted.");
                EXPECT_FALSE(Ftp.Connected());
                Ftp.SetAbortThrottle(nullptr);
            }));
            QObject::connect(Worker.get(), &QThread::finished, qApp, [] {});
            Worker->start();
            ASSERT_TRUE(WaitUntil([&] { return Flowing.load() || Worker->isFinished(); }, 60000));
            if (TFtpConn* Ftp = Client.load()) {
                Ftp->RequestAbort();
            }
            ASSERT_TRUE(Worker->wait(QDeadlineTimer(60000)));
            EXPECT_FALSE(Result.load());
        }
    }
};

// Waits on the main thread for the completion event of each request.
bool AsyncRequest(TFtpConn& Ftp, const std::function<void()>& Start)
{
    bool Ended = false;
    uint16_t Result = 0;
    Ftp.OnRequestDone = [&](TObject*, TFtpRequest, uint16_t Error) {
        Ended = true;
        Result = Error;
    };
    try {
        Start();
    } catch (FtpException& E) {
        ADD_FAILURE() << "refused: " << E.Message;
        return false;
    }
    const bool Done = WaitUntil([&] { return Ended; }, 120000);
    Ftp.OnRequestDone = nullptr;
    return Done && Result == 0;
}

bool BlockingRequest(TFtpConn& Ftp, const std::function<void()>& Start)
{
    return Ftp.Synchronize(Start);
}

TEST_P(FtpClientTest, AsynchronousClientOnTheMainThread)
{
    for (bool Passive : {true, false}) {
        SCOPED_TRACE(Passive ? "passive" : "active");
        TFtpConn Ftp;
        setUp(Ftp, Passive);
        scenario(Ftp, AsyncRequest, Passive ? "kx-async-pasv" : "kx-async-port");
    }
}

TEST_P(FtpClientTest, BlockingClientOnAWorkerThread)
{
    for (bool Passive : {true, false}) {
        SCOPED_TRACE(Passive ? "passive" : "active");
        OnWorkerThread([&] {
            TFtpConn Ftp;
            setUp(Ftp, Passive);
            scenario(Ftp, BlockingRequest, Passive ? "kx-block-pasv" : "kx-block-port");
        });
    }
}

TEST_P(FtpClientTest, BlockingCallsLogInAndQuit)
{
    OnWorkerThread([&] {
        TFtpConn Ftp;
        setUp(Ftp, true);
        EXPECT_TRUE(Ftp.Open());
        EXPECT_TRUE(Ftp.User());
        if (Ftp.StatusCode == 331) {
            EXPECT_TRUE(Ftp.Pass());
        }
        EXPECT_TRUE(Ftp.Syst());
        EXPECT_TRUE(Ftp.Noop());
        EXPECT_TRUE(Ftp.Quit());
    });
}

// MDTM on the real servers: the time a file has on the server's disk comes
// back to the second; a file that is not there is refused.
TEST_P(FtpClientTest, MdtmTellsAFilesTimeToTheSecond)
{
    KX_NEED_SERVER_DISK();
    ASSERT_TRUE(server().putFile("dated.bin", "x"));
    const int64_t Unix = 1600000123;
    const timespec Times[2] = {{Unix, 0}, {Unix, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, server().localPath("dated.bin").c_str(), Times, 0), 0);
    OnWorkerThread([&] {
        TFtpConn Ftp;
        setUp(Ftp, true);
        ASSERT_TRUE(Ftp.Connect()) << Ftp.ErrorMessage;
        Ftp.HostFileName = server().remotePath("dated.bin");
        EXPECT_TRUE(Ftp.Mdtm()) << Ftp.LastResponse;
        EXPECT_EQ(Ftp.MdtmResult, UnixToDateTime(Unix));
        Ftp.HostFileName = server().remotePath("missing.bin");
        EXPECT_FALSE(Ftp.Mdtm());
        EXPECT_EQ(Ftp.StatusCode, 550);
        EXPECT_EQ(Ftp.MdtmResult, -1.0);
        EXPECT_TRUE(Ftp.Quit());
    });
}

TEST_P(FtpClientTest, AbortFromTheMainThreadStopsTransfersBothWays)
{
    abortTransfersBothWays(true);
}

// Active mode: the server's data connection to our listener is cut as well.
TEST_P(FtpClientTest, AbortInActiveModeStopsTransfersBothWays)
{
    abortTransfersBothWays(false);
}

TEST_P(FtpClientTest, ThrottledDownloadKeepsToItsRate)
{
    putBigFile("kx-slow.dat", 2 * 1024 * 1024);
    OnWorkerThread([&] {
        TFtpConn Ftp;
        TSMThrottle Throttle;
        Throttle.Reset();
        setUp(Ftp, true);
        Ftp.OnTransferProgress = [&](TObject*, int64_t Count, bool&) {
            Throttle.Throttle(Count, 1024 * 1024, false);
        };
        ASSERT_TRUE(enterTestFolder(Ftp));
        Ftp.HostFileName = "kx-slow.dat";
        Ftp.SetLocalFileName(Local("kx-slow.dat"));
        const auto Begin = std::chrono::steady_clock::now();
        EXPECT_TRUE(Ftp.Receive()) << Ftp.ErrorMessage;
        const auto Took = std::chrono::steady_clock::now() - Begin;
        EXPECT_GE(Took, std::chrono::milliseconds(1500));
        // Two seconds at the limit; three times that is a throttle that holds
        // the transfer back, not a busy machine.
        EXPECT_LT(Took, std::chrono::milliseconds(6000));
        EXPECT_GE(Ftp.ElapsedSeconds, 1.4);
        EXPECT_EQ(ReadFileBytes(Local("kx-slow.dat")).size(), 2u * 1024 * 1024);
    });
}

// An upload keeps little unsent data in the platform's buffer, whichever end
// opened the data connection: a backlog of megabytes there is sent on the
// receiver's time and slows a server that is the slower end.
TEST_P(FtpClientTest, UploadsLeaveLittleUnsentInThePlatformBothModes)
{
    const std::string Bytes = PatternBytes(1024 * 1024);
    ASSERT_TRUE(WriteFileBytes(Local("kx-unsent.bin"), Bytes));
    for (bool Passive : {true, false}) {
        SCOPED_TRACE(Passive ? "passive" : "active");
        OnWorkerThread([&] {
            TFtpConn Ftp;
            setUp(Ftp, Passive);
            int Limit = -1;
            Ftp.OnTransferProgress = [&](TObject*, int64_t, bool&) {
                int Len = sizeof Limit;
                if (Limit < 0)
                    winsock::getsockopt(Ftp.DataSocket()->SocketHandle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT,
                                        reinterpret_cast<char*>(&Limit), &Len);
            };
            ASSERT_TRUE(enterTestFolder(Ftp));
            Ftp.HostFileName = Passive ? "kx-unsent-pasv.bin" : "kx-unsent-port.bin";
            Ftp.SetLocalFileName(Local("kx-unsent.bin"));
            EXPECT_TRUE(Ftp.Transmit()) << Ftp.ErrorMessage;
            EXPECT_EQ(Limit, 64 * 1024);
            Ftp.SetLocalFileName(Local("kx-unsent.back"));
            EXPECT_TRUE(Ftp.Receive()) << Ftp.ErrorMessage;
            EXPECT_TRUE(ReadFileBytes(Local("kx-unsent.back")) == Bytes);
        });
    }
}

// The byte 0xFF goes out doubled, as the Telnet rules of the control
// connection ask; a server that does no Telnet processing looks for a name
// with two of them. DELE and RETR of "y\xFF.bin" then fail with the server's
// refusal and no file changes: neither that file nor "ybin", which a Telnet
// server would have been sent by a client that did not double the byte.
// STOR stores under the name the server made of what it read (vsftpd: the
// doubled byte; pyftpdlib replaces every byte that is not UTF-8), as a file
// of its own, never over either.
class IacNameTest : public FtpClientTest
{
protected:
    const std::string Named = "y\xFF.bin";

    void putFiles()
    {
        const std::pair<std::string, std::string> Files[] = {{Named, "named"}, {"ybin", "other"}};
        for (const auto& [Name, Bytes] : Files) {
            const std::string Path = server().localPath(Name);
            ASSERT_TRUE(WriteFileBytes(Path, Bytes) && ::chmod(Path.c_str(), 0666) == 0) << Path;
        }
        Before = FilesIn(server().localDir());
    }

    // A failure the user is shown: the server's refusal.
    static void expectRefused(bool Ok, const TFtpConn& Ftp)
    {
        EXPECT_FALSE(Ok);
        EXPECT_TRUE(Ftp.StatusCode >= 500 && Ftp.StatusCode < 600) << Ftp.ErrorMessage;
        EXPECT_EQ(Ftp.ErrorMessage.substr(0, 3), std::to_string(Ftp.StatusCode));
    }

    std::map<std::string, std::string> Before;
};

TEST_P(IacNameTest, DeleteAndDownloadFailAndTouchNoFile)
{
    KX_NEED_SERVER_DISK();
    putFiles();
    OnWorkerThread([&] {
        TFtpConn Ftp;
        setUp(Ftp, true);
        ASSERT_TRUE(enterTestFolder(Ftp));
        Ftp.HostFileName = Named;
        expectRefused(Ftp.Dele(), Ftp);
        Ftp.SetLocalFileName(Local("iac.got"));
        expectRefused(Ftp.Receive(), Ftp);
    });
    EXPECT_EQ(FilesIn(server().localDir()), Before);
    struct stat St;
    EXPECT_NE(::stat(Local("iac.got").c_str(), &St), 0) << "a refused download leaves no local file";
}

TEST_P(IacNameTest, AnUploadOverwritesNoFile)
{
    KX_NEED_SERVER_DISK();
    putFiles();
    ASSERT_TRUE(WriteFileBytes(Local("iac.up"), "uploaded"));
    bool Stored = false;
    OnWorkerThread([&] {
        TFtpConn Ftp;
        setUp(Ftp, true);
        ASSERT_TRUE(enterTestFolder(Ftp));
        Ftp.HostFileName = Named;
        Ftp.SetLocalFileName(Local("iac.up"));
        Stored = Ftp.Transmit();
    });
    std::map<std::string, std::string> After = FilesIn(server().localDir());
    EXPECT_EQ(After[Named], "named");
    EXPECT_EQ(After["ybin"], "other");
    for (const auto& [Name, Bytes] : Before)
        After.erase(Name);
    if (Stored) {
        ASSERT_EQ(After.size(), 1u);
        EXPECT_EQ(After.begin()->second, "uploaded");
    } else {
        EXPECT_TRUE(After.empty());
    }
}

KX_INSTANTIATE_REAL_SERVERS(FtpClientTest);
KX_INSTANTIATE_REAL_SERVERS(IacNameTest);

} // namespace

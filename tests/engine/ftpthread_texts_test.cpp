// What a failed download tells the user (the queue shows the worker's
// LastResponse) when no reply of the server says it: the server went silent,
// closed the control connection, or sent more than it announced. The texts
// say what happened in words; no reply code stands in them that no server
// sent.
#include "ftpthread_harness.h"

#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>

#include <string>

using kxtest::PatternBytes;
using kxtest::ScriptedFtpServer;
using kxtest::WorkerRun;
using ::testing::IsEmpty;

namespace {

class FailureTextTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        EXPECT_TRUE(Srv.waitDone(20000)) << "the script did not run to its end";
        EXPECT_THAT(Srv.failures(), IsEmpty());
    }

    // Login, TYPE I and SIZE (the item has its date, so no listing is asked
    // for) answered with Size, and the PASV of the transfer.
    void scriptStart(int64_t Size)
    {
        Srv.greet("220 Scripted server ready\r\n");
        Srv.expect("USER bob").reply("331 Password required\r\n");
        Srv.expect("PASS secret").reply("230 Logged in\r\n");
        Srv.expect("TYPE I").reply("200 Type set to I\r\n");
        Srv.expect("SIZE /f.bin").reply("213 " + std::to_string(Size) + "\r\n");
        Srv.expect("PASV").replyPasv();
    }

    // Downloads /f.bin in binary with a worker as the queue fills it.
    const TThreadItemResult& download(int TimeoutSeconds = 20)
    {
        TThreadItem& W = Run.worker();
        W.Host = "127.0.0.1";
        W.Port = std::to_string(Srv.port());
        W.User = "bob";
        W.Password = "secret";
        W.Passive = true;
        W.Binary = true;
        W.Timeout = TimeoutSeconds;
        W.LocalFile = QDir::currentPath().toStdString() + "/" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
        W.RemoteFile = "/f.bin";
        W.RemoteDate = 40000.5;
        Srv.start();
        Run.run(tcDownload);
        return Run.result();
    }

    ScriptedFtpServer Srv;
    WorkerRun Run;
};

TEST_F(FailureTextTest, AServerThatFallsSilent)
{
    scriptStart(10);
    Srv.expect("RETR /f.bin").delay(1500);
    Srv.expectClose();
    const TThreadItemResult& R = download(1);
    EXPECT_EQ(R.Result, trFailed);
    EXPECT_EQ(R.LastResponse, "No reply from the server within 1 second.");
}

TEST_F(FailureTextTest, AServerThatClosesTheControlConnection)
{
    scriptStart(10);
    Srv.expect("RETR /f.bin").dropControl();
    const TThreadItemResult& R = download();
    EXPECT_EQ(R.Result, trFailed);
    EXPECT_EQ(R.LastResponse, "The server closed the control connection.");
}

TEST_F(FailureTextTest, AFileLongerThanTheServerAnnounced)
{
    scriptStart(10);
    Srv.expect("RETR /f.bin")
        .reply("150 Opening\r\n")
        .sendData(PatternBytes(200000))
        .closeData()
        .reply("226 Done\r\n");
    Srv.expect("QUIT").reply("221 Bye\r\n");
    const TThreadItemResult& R = download();
    EXPECT_EQ(R.Result, trFailed);
    EXPECT_EQ(
        R.LastResponse,
        "! The file is longer than the server announced: 200000 bytes arrived, 10 announced (226 Done)");
}

} // namespace

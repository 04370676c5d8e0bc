// Closing the main window while the engine works (a listing on its way, a
// transfer running) against pyftpdlib and vsftpd: the queue is saved, the
// partial download stays, and nothing the window freed is reached afterwards
// (run under AddressSanitizer by `make test SANITIZE=1`).
#include "mainwindow_harness.h"

#include "engine/KU_FtpQueue.h"
#include "support/FtpTestServer.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QTimer>

using kxtest::AddStoreRecord;
using kxtest::MainWindowEnv;

namespace {

constexpr int64_t BigSize = 3 * 1024 * 1024;

class MainCloseFtpTest : public kxtest::MainWindowFtpTest
{
protected:
    void SetUp() override
    {
        MainWindowFtpTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MainWindowEnv::StoreOptions([](TOptions& O) {
            O.LogFolder = QDir::currentPath().toStdString() + "/Logs";
            O.DownloadLimitEnabled = 1;
            O.DownloadSpeedLimit = 64; // KB/s: the download is still running when the window goes
        });
    }

    // Late notices of the engine get their chance to reach what was freed.
    static void LetTheEngineSettle()
    {
        MainWindowEnv::WaitFor([] { return false; }, 1500);
    }

    MainWindowEnv Env;
};

} // namespace

TEST_P(MainCloseFtpTest, ClosingWhileAListingIsOnItsWay)
{
    TFtpSiteInfo* Site =
        AddStoreRecord("Server", 0, server().host(), server().port(), server().user(), server().password());
    Site->Detail.RemoteDir = server().remoteDir();
    TfrmMain& W = Env.Open();
    W.show();
    const std::string LogFile = W.SessionLog.FileName();
    // The window goes right after the session has sent LIST, before the data arrives.
    TEventLinks Links;
    Links.Listen(W.Session->OnCommand, [this](TObject*, const std::string& Text) {
        if (Text == "LIST")
            QTimer::singleShot(0, [this] { Env.CloseAndDestroy(); });
    });
    W.ConnectToSite(Site->Site.Id, "");
    ASSERT_TRUE(MainWindowEnv::WaitFor([this] { return !Env.Window; }));
    LetTheEngineSettle();
    const std::string Log = kxtest::ReadFileBytes(LogFile);
    EXPECT_NE(Log.find("LIST\r\n"), std::string::npos) << Log;
    EXPECT_EQ(Log.find("Directory listing received."), std::string::npos) << Log;
    EXPECT_NE(Log.find("Session ended.\r\n"), std::string::npos) << Log;
    EXPECT_TRUE(QFileInfo::exists(DefaultQueueFileName));
}

TEST_P(MainCloseFtpTest, ClosingWhileATransferRunsSavesTheQueue)
{
    KX_NEED_SERVER_DISK();
    const std::string Data = kxtest::PatternBytes(BigSize);
    ASSERT_TRUE(kxtest::WriteFileBytes(server().localPath("big.bin"), Data));
    TfrmMain& W = Env.Open();
    W.show();
    TFtpInfo Info;
    Info.Host = server().host();
    Info.Port = std::to_string(server().port());
    Info.User = server().user();
    Info.Password = server().password();
    Info.RemoteFile = server().remotePath("big.bin");
    Info.RemoteDir = server().remoteDir();
    Info.LocalFile = QDir::currentPath().toStdString() + "/big.bin";
    Info.RemoteSize = BigSize;
    Info.Passive = true;
    Info.Binary = true;
    Info.ReplaceMode = rmOverwrite;
    W.QueueManager->DownloadFile(TSiteTag(), Info);
    ASSERT_TRUE(MainWindowEnv::WaitFor([&] {
        const TQList& Q = W.QueueManager->Queue();
        return Q.Count() == 1 && Q[0]->State == qsDownloading &&
               QFileInfo(QString::fromStdString(Info.LocalFile)).size() > 0;
    }));
    Env.CloseAndDestroy();
    LetTheEngineSettle();

    // The running item was saved and loads back, ready to resume.
    TThreadManager Reloaded;
    ASSERT_EQ(Reloaded.LoadQueue(DefaultQueueFileName), QueueLoaded);
    ASSERT_EQ(Reloaded.Queue().Count(), 1);
    EXPECT_EQ(Reloaded.Queue()[0]->Info.RemoteFile, Info.RemoteFile);
    EXPECT_EQ(Reloaded.Queue()[0]->Info.LocalFile, Info.LocalFile);
    EXPECT_NE(Reloaded.Queue()[0]->State, qsDownloading);
    const std::string Part = kxtest::ReadFileBytes(Info.LocalFile);
    EXPECT_GT(Part.size(), 0u);
    EXPECT_LT(Part.size(), Data.size());
    EXPECT_EQ(Part, Data.substr(0, Part.size()));
}

KX_INSTANTIATE_REAL_SERVERS(MainCloseFtpTest);

// The move clean-up on its own, with a real queue manager and browsing
// session against pyftpdlib: the folders a download move emptied go with
// RMD, deepest first, when the session is logged in with the login the move
// was queued on, and stay (told in the log) when it is another login; the
// local folders of an upload move go with rmdir, those still holding
// anything stay.
#include "engine/KU_FtpMain.h"
#include "engine/KU_FtpQueue.h"
#include "platform/Prompt.h"
#include "rtl/SysUtils.h"
#include "support/FtpTestServer.h"
#include "support/ServerLogin.h"
#include "support/TestFiles.h"
#include "ui/main/KU_MoveCleanup.h"

#include <QDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using kxtest::WriteFileBytes;

namespace {

class MoveCleanupFtpTest : public kxtest::RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
        Folder = QDir::currentPath().toStdString() + "/moved";
        ASSERT_TRUE(ForceDirectories(Folder));
        Session = std::make_unique<TFtpMainThread>();
        Queue = std::make_unique<TThreadManager>();
        Queue->Timeout = 20;
        Cleanup = std::make_unique<TMoveCleanup>(*Session, *Queue);
        Cleanup->OnMessage = [this](const std::string& Text) { Messages.push_back(Text); };
        Cleanup->OnRemoteChanged = [this] { ++RemoteRemoved; };
        Cleanup->OnLocalFoldersRemoved = [this] { ++LocalRemoved; };
        // As the window hands the queue's count on.
        Queue->SetOnQueueChange([this](TObject*, int) { Cleanup->QueueChanged(); });
        Links.Listen(Session->OnCommand, [this](TObject*, const std::string& Text) {
            if (Text.rfind("RMD ", 0) == 0)
                Rmds.push_back(Text.substr(4));
        });
        L = kxtest::ServerLogin(server());
    }

    void TearDown() override
    {
        Links.Clear();
        Cleanup.reset();
        Queue.reset();
        Session.reset();
        if (Prompt) {
            EXPECT_TRUE(Prompt->Errors().empty());
            SetPromptService(nullptr);
        }
        RealServerTest::TearDown();
    }

    bool Connect(const TSessionLogin& Login)
    {
        Session->Connect(Login);
        return WaitUntil([this] { return Session->LoggedIn() && !Session->Busy(); }, 30000);
    }

    bool OnServer(const std::string& Name)
    {
        return QDir(QString::fromStdString(server().localPath(Name))).exists();
    }

    // A download move of the server's folder "mv" (three emptied folders,
    // one inside another) queued on Queued, run to its end.
    void MoveDown(const TSessionLogin& Queued)
    {
        for (const char* Name : {"mv/a/b", "mv/c"})
            ASSERT_TRUE(ForceDirectories(server().localPath(Name)));
        for (const char* Name : {"mv/a/x.bin", "mv/a/b/y.bin", "mv/c/z.bin"})
            ASSERT_TRUE(server().putFile(Name, "moved"));
        TFtpInfo Info = TransferConnection(Queued);
        Info.Binary = true;
        Info.ReplaceMode = rmOverwrite;
        Info.RemoteFile = server().remotePath("mv") + "/";
        Info.RemoteDir = server().remoteDir();
        Info.LocalFile = Folder;
        Info.IsFolder = true;
        Info.Move = true;
        Cleanup->DownloadMoveQueued(Info.RemoteFile, IdentityOf(Queued));
        Queue->DownloadFile({}, Info);
        ASSERT_TRUE(
            WaitUntil([this] { return Queue->Queue().Count() == 0 && Queue->LiveWorkers() == 0; }, 60000));
    }

    std::shared_ptr<TScriptedPrompt> Prompt;
    std::string Folder;
    TSessionLogin L;
    std::unique_ptr<TFtpMainThread> Session;
    std::unique_ptr<TThreadManager> Queue;
    std::unique_ptr<TMoveCleanup> Cleanup;
    TEventLinks Links;
    std::vector<std::string> Messages, Rmds;
    int RemoteRemoved = 0;
    int LocalRemoved = 0;
};

} // namespace

TEST_P(MoveCleanupFtpTest, TheEmptiedFoldersGoOnTheServerTheyCameFromDeepestFirst)
{
    KX_NEED_SERVER_DISK();
    ASSERT_TRUE(Connect(L));
    MoveDown(L);
    ASSERT_TRUE(WaitUntil([this] { return RemoteRemoved == 1; }, 30000));
    EXPECT_FALSE(OnServer("mv"));
    ASSERT_EQ(Rmds.size(), 4u) << ::testing::PrintToString(Rmds); // RMD names a folder without "/"
    const auto Pos = [this](const std::string& Name) {
        return std::find(Rmds.begin(), Rmds.end(), server().remotePath(Name)) - Rmds.begin();
    };
    EXPECT_LT(Pos("mv/a/b"), Pos("mv/a"));
    EXPECT_EQ(Pos("mv"), 3);
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(kxtest::ReadFileBytes(Folder + "/mv/a/b/y.bin"), "moved");
}

// The same server under another login (here: as a stored site) is not where
// the move was queued: no folder is removed, and the log says so; the list
// is still read again, since the moved files have left.
TEST_P(MoveCleanupFtpTest, AnotherLoginLeavesTheFoldersAndSaysSo)
{
    KX_NEED_SERVER_DISK();
    TSessionLogin Site = L;
    Site.SiteTag.Id = 5;
    ASSERT_TRUE(Connect(Site));
    MoveDown(L);
    ASSERT_TRUE(WaitUntil([this] { return Messages.size() == 4; }, 30000));
    EXPECT_EQ(Messages.back(), "The moved folder " + server().remotePath("mv") + "/ stays on " +
                                   IdentityText(IdentityOf(L)) + ": the session is not connected to it.");
    WaitUntil([] { return false; }, 300);
    EXPECT_TRUE(Rmds.empty());
    EXPECT_EQ(RemoteRemoved, 1);
    EXPECT_TRUE(OnServer("mv/a/b"));
}

// Local folders of an upload move, parents first as the road keeps them: the
// empty ones go when the queue reports the local moves done, one that still
// holds a file stays, and so does the folder above it.
TEST_P(MoveCleanupFtpTest, LocalFoldersGoWhenEmptyDeepestFirst)
{
    const std::string Base = Folder + "/up";
    for (const char* Name : {"/a/b", "/c"})
        ASSERT_TRUE(ForceDirectories(Base + Name));
    ASSERT_TRUE(WriteFileBytes(Base + "/c/left.txt", "not moved"));
    std::vector<std::string> Moved = {Base, Base + "/a", Base + "/a/b", Base + "/c"};
    Cleanup->KeepLocalFolders(Moved);
    EXPECT_TRUE(Moved.empty());
    Queue->OnMoveDone(Queue.get(), MoveKindLocal);
    EXPECT_EQ(LocalRemoved, 1);
    EXPECT_FALSE(DirectoryExists(Base + "/a"));
    EXPECT_TRUE(DirectoryExists(Base + "/c"));
    EXPECT_TRUE(DirectoryExists(Base));
    // Each folder is removed once: a later report removes nothing more.
    ASSERT_TRUE(ForceDirectories(Base + "/a"));
    Queue->OnMoveDone(Queue.get(), MoveKindLocal);
    EXPECT_TRUE(DirectoryExists(Base + "/a"));
}

INSTANTIATE_TEST_SUITE_P(PyFtpd, MoveCleanupFtpTest, ::testing::Values(kxtest::FtpServerKind::PyFtpd),
                         kxtest::RealServerParamName);

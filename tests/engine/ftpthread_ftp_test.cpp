// Single transfer workers against the real servers (pyftpdlib and vsftpd on
// loopback), driven as the queue manager drives them: byte-exact transfers
// both ways, every replace mode, resume after a killed transfer, moves, a
// folder walk with empty folders and links, and a speed limit changed while a
// transfer runs.
#include "ftpthread_harness.h"

#include "engine/KU_Utilities.h"
#include "support/FtpTestServer.h"
#include "support/TestFiles.h"

#include "rtl/SysUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

using kxtest::FtpServerKind;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::WorkerRun;
using kxtest::WriteFileBytes;
using ::testing::Contains;
using ::testing::UnorderedElementsAre;

namespace {

// Bytes that differ from PatternBytes everywhere it matters.
std::string OtherBytes(int64_t Count)
{
    std::string Out = PatternBytes(Count);
    std::reverse(Out.begin(), Out.end());
    return Out;
}

// Each test runs once for each server kind. A transfer gets its own WorkerRun, so nothing carries
// over from one worker to the next except what the fixture keeps: LastCommands holds the FTP
// commands of the latest transfer, and Cut holds the record left by killAfter. A resuming test
// passes Cut on to transfer, just as the queue would.
class FtpThreadFtpTest : public kxtest::RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        // A skip or fatal failure in the base SetUp leaves only that function, so it has to be
        // tested here before going on without a server.
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string Name = Info->name();
        // Names of parameterised tests contain a slash, which would turn the folder name into a
        // path of several levels.
        std::replace(Name.begin(), Name.end(), '/', '_');
        Folder = QDir::currentPath().toStdString() + "/" + Name;
        ASSERT_TRUE(ForceDirectories(Folder));
    }

    std::string local(const std::string& Name) const { return Folder + "/" + Name; }

    // A file in the server's folder that the server may also overwrite.
    void putOnServer(const std::string& Name, const std::string& Bytes)
    {
        // A failed ASSERT leaves only this helper. The calling test goes on unless it checks for
        // the failure itself.
        ASSERT_TRUE(server().putFile(Name, Bytes));
    }

    void fill(WorkerRun& Run, const std::string& LocalName, const std::string& RemoteName,
              bool Passive = true)
    {
        TThreadItem& W = Run.worker();
        W.Host = server().host();
        W.Port = std::to_string(server().port());
        W.User = server().user();
        W.Password = server().password();
        W.Passive = Passive;
        // Binary mode is what makes byte-exact comparison possible, since text mode may change
        // line ends.
        W.Binary = true;
        W.LocalFile = local(LocalName);
        W.RemoteFile = server().remotePath(RemoteName);
    }

    // One whole transfer with a fresh worker; Cut is the record of a cut
    // transfer the target holds, as the queue hands it over.
    TThreadItemResult transfer(TThreadCommand Command, const std::string& LocalName,
                               const std::string& RemoteName, uint8_t Mode = rmResume, bool Passive = true,
                               const TCutTransfer& Cut = {})
    {
        WorkerRun Run;
        fill(Run, LocalName, RemoteName, Passive);
        Run.worker().ReplaceMode = Mode;
        Run.worker().CutTransfer = Cut;
        Run.run(Command);
        // Copied before Run goes out of scope, so that sentRest can look at the commands
        // afterwards. The next transfer overwrites them.
        LastCommands = Run.record().Commands;
        return Run.result();
    }

    bool sentRest(int64_t Offset) const
    {
        // Compares the whole command, so "REST 512" is not taken for "REST 51200".
        return std::find(LastCommands.begin(), LastCommands.end(), "REST " + std::to_string(Offset)) !=
               LastCommands.end();
    }

    // Starts a slow transfer and kills it once Least bytes have gone; Cut is
    // then the record of what the target holds, as the worker told it.
    void killAfter(TThreadCommand Command, const std::string& LocalName, const std::string& RemoteName,
                   int64_t Least)
    {
        WorkerRun Run;
        fill(Run, LocalName, RemoteName);
        // At 256 KB/s a file of 6 MB takes about 24 seconds, which leaves ample time to kill the
        // transfer halfway. Without a limit it could be over before Abort is called.
        Run.worker().SetSpeedLimit(256 * 1024);
        Run.start(Command);
        ASSERT_TRUE(Run.waitFor([&] {
            return !Run.record().Counts.empty() && Run.record().Counts.back() >= Least;
        })) << "the transfer did not get going";
        // Abort only asks the worker to stop. The result is read after waitEnded, when the worker
        // has finished.
        Run.worker().Abort();
        ASSERT_TRUE(Run.waitEnded());
        Run.checkContract();
        // A result other than trFailed means that the transfer beat the kill, and there would be
        // nothing to resume.
        ASSERT_EQ(Run.result().Result, trFailed) << "the transfer ended before the kill";
        // The worker must have announced its target exactly once, because that single record is
        // what the next transfer receives.
        ASSERT_EQ(Run.record().Begun.size(), 1u);
        Cut = Run.record().Begun[0];
    }

    std::string Folder;
    std::vector<std::string> LastCommands;
    TCutTransfer Cut;
};

TEST_P(FtpThreadFtpTest, UploadAndDownloadAreByteExactInBothDataModes)
{
    for (const bool Passive : {true, false}) {
        SCOPED_TRACE(Passive ? "passive" : "active");
        const std::string Mode = Passive ? "pasv" : "port";
        // The sizes cover an empty file, a single byte and a transfer of many blocks; the extra 7
        // bytes make the last block an incomplete one.
        for (const int64_t Size : {int64_t(0), int64_t(1), int64_t(1536 * 1024 + 7)}) {
            const std::string Content = PatternBytes(Size);
            const std::string Name = Mode + std::to_string(Size) + ".bin";
            ASSERT_TRUE(WriteFileBytes(local(Name), Content));
            TThreadItemResult Up = transfer(tcUpload, Name, Name, rmResume, Passive);
            EXPECT_EQ(Up.Result, trUploaded) << Up.LastResponse;
            EXPECT_EQ(Up.BytesTransferred, Size);
            // The download goes to a new name. Over the uploaded file itself, a download that
            // wrote nothing would still seem to match.
            TThreadItemResult Down = transfer(tcDownload, "back-" + Name, Name, rmResume, Passive);
            EXPECT_EQ(Down.Result, trDownloaded) << Down.LastResponse;
            EXPECT_EQ(Down.RemoteSize, Size);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both contents, over a
            // megabyte each, on a failure.
            EXPECT_TRUE(ReadFileBytes(local("back-" + Name)) == Content) << Size << " bytes";
            if (server().hasLocalDir()) {
                EXPECT_TRUE(ReadFileBytes(server().localPath(Name)) == Content);
            }
        }
    }
}

TEST_P(FtpThreadFtpTest, EveryReplaceModeInBothDirections)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(200000);
    // A true prefix of the content, so a resume at 51200 adds the missing 148800 bytes and ends
    // with the whole file.
    const std::string Part = Content.substr(0, 51200);
    // Longer than the source and different from it, so bytes left behind by an overwrite that did
    // not shorten the target would show.
    const std::string Longer = OtherBytes(300000);
    struct Case
    {
        const char* Name;
        uint8_t Mode;
        std::string Existing; // the target before the transfer
        // Here -1 stands for success, as its code depends on the direction: trDownloaded one way
        // and trUploaded the other.
        int32_t Result;
        int64_t Rest;     // REST offset expected, 0 none
        TCutTransfer Cut; // the record of the cut transfer the target holds
    };
    // The record of a cut transfer of the 200000-byte source, its date unknown.
    const TCutTransfer CutOfContent{200000, 0};
    // Only one row resumes. It needs the resume mode, a record of the cut transfer and a target
    // shorter than the source. Without the record the same 51200 bytes are not trusted, and with a
    // longer target the record does not help; both start again from the beginning.
    const Case Cases[] = {
        {"skip", rmSkip, Part, trSkipped, 0, {}},
        {"overwrite", rmOverwrite, Longer, -1, 0, {}},
        {"resume", rmResume, Part, -1, 51200, CutOfContent},
        {"resume-without-record", rmResume, Part, -1, 0, {}},
        {"resume-of-longer", rmResume, Longer, -1, 0, CutOfContent},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Down = std::string("down-") + C.Name;
        const std::string Up = std::string("up-") + C.Name;
        putOnServer(Down, Content);
        ASSERT_TRUE(WriteFileBytes(local(Down), C.Existing));
        ASSERT_TRUE(WriteFileBytes(local(Up), Content));
        putOnServer(Up, C.Existing);

        const TThreadItemResult D = transfer(tcDownload, Down, Down, C.Mode, true, C.Cut);
        EXPECT_EQ(D.Result, C.Result < 0 ? trDownloaded : C.Result) << D.LastResponse;
        // Has to be checked before the upload below, which replaces LastCommands. For rows without
        // a resume it also makes sure that no "REST 0" was sent.
        EXPECT_EQ(sentRest(C.Rest), C.Rest > 0);
        EXPECT_TRUE(ReadFileBytes(local(Down)) == (C.Result == trSkipped ? C.Existing : Content));

        const TThreadItemResult U = transfer(tcUpload, Up, Up, C.Mode, true, C.Cut);
        EXPECT_EQ(U.Result, C.Result < 0 ? trUploaded : C.Result) << U.LastResponse;
        EXPECT_EQ(sentRest(C.Rest), C.Rest > 0);
        EXPECT_TRUE(ReadFileBytes(server().localPath(Up)) == (C.Result == trSkipped ? C.Existing : Content));
    }
}

TEST_P(FtpThreadFtpTest, DownloadResumesAfterAKilledTransfer)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(6 * 1024 * 1024);
    putOnServer("big.bin", Content);
    ASSERT_NO_FATAL_FAILURE(killAfter(tcDownload, "big.bin", "big.bin", 300 * 1024));
    const std::string Part = ReadFileBytes(local("big.bin"));
    // The part must be neither empty nor complete, or the second transfer would prove nothing
    // about resuming.
    ASSERT_GT(Part.size(), 0u);
    ASSERT_LT(Part.size(), Content.size());
    EXPECT_TRUE(Part == Content.substr(0, Part.size()));
    // The record holds the size of the source, not of the part. That is how a later transfer can
    // tell whether it still deals with the same file.
    EXPECT_EQ(Cut.Size, static_cast<int64_t>(Content.size()));

    const TThreadItemResult R = transfer(tcDownload, "big.bin", "big.bin", rmResume, true, Cut);
    EXPECT_EQ(R.Result, trDownloaded) << R.LastResponse;
    EXPECT_TRUE(sentRest(static_cast<int64_t>(Part.size())));
    // Only the remainder may travel. With a part of 307200 bytes out of 6291456 that is 5984256.
    EXPECT_EQ(R.BytesTransferred, static_cast<int64_t>(Content.size() - Part.size()));
    EXPECT_TRUE(ReadFileBytes(local("big.bin")) == Content);
}

TEST_P(FtpThreadFtpTest, UploadResumesAfterAKilledTransfer)
{
    KX_NEED_SERVER_DISK();
    const bool ResumesUploads = server().resumesUploads();
    const std::string Content = PatternBytes(6 * 1024 * 1024);
    ASSERT_TRUE(WriteFileBytes(local("big.bin"), Content));
    ASSERT_NO_FATAL_FAILURE(killAfter(tcUpload, "big.bin", "big.bin", 300 * 1024));
    EXPECT_EQ(Cut.Size, static_cast<int64_t>(Content.size()));

    const TThreadItemResult R = transfer(tcUpload, "big.bin", "big.bin", rmResume, true, Cut);
    EXPECT_EQ(R.Result, trUploaded) << R.LastResponse;
    // The exact offset is left open, since the part that reached the server is not measured here.
    // Any restart other than at 0 will do.
    EXPECT_TRUE(std::any_of(LastCommands.begin(), LastCommands.end(), [](const std::string& C) {
        return C.rfind("REST ", 0) == 0 && C != "REST 0";
    })) << "the upload started again instead of resuming";
    // A server that refuses a restarted upload gets the whole file once.
    if (ResumesUploads) {
        EXPECT_LT(R.BytesTransferred, static_cast<int64_t>(Content.size()));
    } else {
        // The count must be one file's length, not the refused attempt and the full upload added
        // together.
        EXPECT_EQ(R.BytesTransferred, static_cast<int64_t>(Content.size()));
    }
    EXPECT_TRUE(ReadFileBytes(server().localPath("big.bin")) == Content);
}

TEST_P(FtpThreadFtpTest, AMoveDeletesTheSourceOnlyAfterAWholeCopy)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(4 * 1024 * 1024);
    putOnServer("moved.bin", Content);
    ASSERT_NO_FATAL_FAILURE(killAfter(tcDownloadMove, "moved.bin", "moved.bin", 200 * 1024));
    // The source must outlive the aborted move, because the resumed transfer below still has to
    // read the rest from it.
    EXPECT_TRUE(FileExists(server().localPath("moved.bin"))) << "an aborted move deleted its source";

    const TThreadItemResult R = transfer(tcDownloadMove, "moved.bin", "moved.bin", rmResume, true, Cut);
    EXPECT_EQ(R.Result, trDownloaded) << R.LastResponse;
    EXPECT_TRUE(ReadFileBytes(local("moved.bin")) == Content);
    EXPECT_FALSE(FileExists(server().localPath("moved.bin")));
}

TEST_P(FtpThreadFtpTest, AWalkReportsEveryFolderAndFileAndDoesNotLoop)
{
    KX_NEED_SERVER_DISK();
    const std::string Tree = server().localPath("tree");
    ASSERT_TRUE(ForceDirectories(Tree + "/a/b"));
    ASSERT_TRUE(ForceDirectories(Tree + "/empty"));
    ASSERT_TRUE(WriteFileBytes(Tree + "/c.txt", PatternBytes(300)));
    ASSERT_TRUE(WriteFileBytes(Tree + "/a/b/f1", PatternBytes(70000)));
    // This link leads back to the tree's own top folder, so a walk that followed it would never
    // end. It appears in neither of the expected sets.
    ASSERT_EQ(::symlink("..", (Tree + "/a/loop").c_str()), 0);
    // A link to a file, on the other hand, is expected among the files and is downloaded with the
    // content of its target.
    ASSERT_EQ(::symlink("c.txt", (Tree + "/flink").c_str()), 0);

    WorkerRun Run;
    fill(Run, "dl", "tree/");
    TThreadItem& W = Run.worker();
    W.LocalFile = local("dl");
    W.RemoteDir = server().remoteDir();
    Run.run(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    // The trailing slash is part of the base, so cutting off its length leaves paths that begin
    // with "tree/".
    const std::string Base = IncludeTrailingChar(server().remoteDir(), '/');
    std::set<std::string> Folders, Files;
    for (const auto& [Path, LocalPath] : Run.record().Folders) {
        Folders.insert(Path.substr(Base.size()));
        // The walk creates each local folder itself. The downloads below rely on that, as does the
        // empty folder, for which no file would ever arrive.
        EXPECT_TRUE(DirectoryExists(LocalPath)) << LocalPath;
    }
    for (const kxtest::FoundFile& F : Run.record().Files)
        Files.insert(F.Path.substr(Base.size()));
    // Sets are compared because the order in which the walk reports its finds is not fixed here.
    EXPECT_EQ(Folders, (std::set<std::string>{"tree/", "tree/a/", "tree/empty/", "tree/a/b/"}));
    EXPECT_EQ(Files, (std::set<std::string>{"tree/c.txt", "tree/flink", "tree/a/b/f1"}));
    EXPECT_TRUE(DirectoryExists(local("dl/tree/empty")));

    // The files go where the notices say, byte for byte.
    for (const kxtest::FoundFile& F : Run.record().Files) {
        WorkerRun Get;
        // Called only for the server and login data; the paths are then taken from the walk's
        // notice.
        fill(Get, "", "");
        Get.worker().LocalFile = F.Local;
        Get.worker().RemoteFile = F.Path;
        Get.worker().RemoteSize = F.Size;
        Get.run(tcDownload);
        EXPECT_EQ(Get.result().Result, trDownloaded) << F.Path << ": " << Get.result().LastResponse;
    }
    EXPECT_TRUE(ReadFileBytes(local("dl/tree/a/b/f1")) == PatternBytes(70000));
    EXPECT_TRUE(ReadFileBytes(local("dl/tree/flink")) == PatternBytes(300));
}

TEST_P(FtpThreadFtpTest, ASpeedLimitChangedDuringATransferTakesEffect)
{
    const std::string Content = PatternBytes(8 * 1024 * 1024);
    const std::string Name = "limited.bin";
    // Where the server's folder cannot be reached on disk, the file gets there by an upload
    // without a limit, so that only the download is slowed.
    if (server().hasLocalDir()) {
        putOnServer(Name, Content);
    } else {
        ASSERT_TRUE(WriteFileBytes(local("up.bin"), Content));
        ASSERT_EQ(transfer(tcUpload, "up.bin", Name, rmOverwrite).Result, trUploaded);
    }
    WorkerRun Run;
    fill(Run, Name, Name);
    Run.worker().SetSpeedLimit(32 * 1024);
    Run.start(tcDownload);
    // The two seconds below start once data flows. Otherwise a slow connection could pass for a
    // working limit.
    ASSERT_TRUE(Run.waitFor([&] { return !Run.record().Counts.empty(); }));
    // Two seconds at 32 KB/s move well under 1 MB; without the limit the
    // whole file would be here long before.
    Run.waitFor([] { return false; }, 2000);
    ASSERT_FALSE(Run.record().Counts.empty());
    EXPECT_LT(Run.record().Counts.back(), 1024 * 1024);
    ASSERT_FALSE(Run.record().Ended) << "the limit did not hold";

    // Set while the worker is running. At 32 KB/s the 8 MB would take 256 seconds, so ending
    // within the 60 allowed below shows that the new limit reached the transfer in progress.
    Run.worker().SetSpeedLimit(-1);
    // The rest takes minutes at the old limit, moments without it.
    ASSERT_TRUE(Run.waitEnded(60000));
    Run.checkContract();
    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    EXPECT_TRUE(ReadFileBytes(local(Name)) == Content);
}

// TEST_P only defines the test bodies. This line creates the actual tests from them, one set for
// each server.
KX_INSTANTIATE_REAL_SERVERS(FtpThreadFtpTest);

} // namespace

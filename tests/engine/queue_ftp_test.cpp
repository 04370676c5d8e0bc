// The queue manager against the real servers (pyftpdlib and vsftpd on
// loopback), driven as the main window drives it: public calls and events on
// the Qt event loop. Files and folder trees both ways, resume after a killed
// transfer, the replace modes, moves, retries, per-site limits, the worker
// limit, the queue operations while transfers run, speed limits, the queue
// done report, and the manager's destruction while workers run.
#include "queue_harness.h"

#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Prompt.h"
#include "rtl/Events.h"
#include "rtl/SysUtils.h"
#include "support/FtpTestServer.h"
#include "support/PlainFtpClient.h"
#include "support/TestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using kxtest::PatternBytes;
using kxtest::QueueRecorder;
using kxtest::ReadFileBytes;
using kxtest::WriteFileBytes;

namespace {

const int64_t KB = 1024;

std::string OtherBytes(int64_t Count)
{
    std::string Out = PatternBytes(Count);
    std::reverse(Out.begin(), Out.end());
    return Out;
}

class QueueFtpTest : public kxtest::RealServerTest
{
protected:
    void SetUp() override
    {
        RealServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::string Name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(Name.begin(), Name.end(), '/', '_');
        Folder = QDir::currentPath().toStdString() + "/" + Name;
        ASSERT_TRUE(ForceDirectories(Folder));
        newManager();
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
    }
    void TearDown() override
    {
        Events.reset();
        M.reset();
        SetPromptService(nullptr);
        RealServerTest::TearDown();
    }

    // A manager as a new start of the program makes it (the one before, if
    // any, goes with its workers).
    void newManager()
    {
        Events.reset();
        M = std::make_unique<TThreadManager>();
        M->Retries = 1;
        M->RetryDelay = 1;
        M->Timeout = 20;
        Events = std::make_unique<QueueRecorder>(*M);
    }

    kxtest::QueueRecord& rec() { return Events->record(); }
    std::string local(const std::string& Name) const { return Folder + "/" + Name; }
    std::string onServer(const std::string& Name) { return server().localPath(Name); }

    // A file (or a folder, for a name ending in "/") in the server's folder
    // that the server may also overwrite or delete.
    void put(const std::string& Name, const std::string& Bytes = {})
    {
        const std::string Path = onServer(Name);
        const std::string Dir = Name.back() == '/' ? Path : ExtractFileDir(Path);
        ASSERT_TRUE(ForceDirectories(Dir));
        for (std::string D = Dir; D.size() > server().localDir().size(); D = ExtractFileDir(D))
            ::chmod(D.c_str(), 0777);
        if (Name.back() == '/')
            return;
        ASSERT_TRUE(WriteFileBytes(Path, Bytes));
        ASSERT_EQ(::chmod(Path.c_str(), 0666), 0);
    }

    TFtpInfo info(bool Upload, const std::string& RemoteName, const std::string& LocalName,
                  uint8_t Mode = rmResume)
    {
        TFtpInfo I;
        I.Host = server().host();
        I.Port = std::to_string(server().port());
        I.User = server().user();
        I.Password = server().password();
        I.Passive = true;
        I.Binary = true;
        I.ReplaceMode = Mode;
        I.RemoteFile = server().remotePath(RemoteName);
        I.RemoteDir = server().remoteDir();
        I.LocalFile = local(LocalName);
        I.IsUpload = Upload;
        I.FileDate = -1.0;
        if (Upload)
            I.Size = GetFileSizeByName(I.LocalFile);
        return I;
    }
    void download(const std::string& Remote, const std::string& Local, uint8_t Mode = rmResume)
    {
        M->DownloadFile({}, info(false, Remote, Local, Mode));
    }
    void upload(const std::string& Local, const std::string& Remote, uint8_t Mode = rmResume)
    {
        M->UploadFile({}, info(true, Remote, Local, Mode));
    }
    // A remote folder walk into the test's folder, as the download road makes it.
    TFtpInfo folder(const std::string& RemoteName, bool Move = false)
    {
        TFtpInfo I = info(false, RemoteName + "/", "");
        I.LocalFile = Folder;
        I.IsFolder = true;
        I.Move = Move;
        return I;
    }

    // A download of Down and an upload of Up, both of Content, at Limit bytes a second.
    void startBothWays(const std::string& Down, const std::string& Up, const std::string& Content,
                       int32_t Limit)
    {
        put(Down, Content);
        ASSERT_TRUE(WriteFileBytes(local(Up), Content));
        M->SetDownloadSpeedLimit(Limit);
        M->SetUploadSpeedLimit(Limit);
        download(Down, Down);
        upload(Up, Up);
    }

    void waitAllDone()
    {
        ASSERT_TRUE(Events->waitDone()) << "the queue did not report done";
        Events->settle(300);
        EXPECT_EQ(rec().Done.size(), 1u) << "queue done more than once";
        EXPECT_EQ(M->Queue().Count(), 0);
        EXPECT_EQ(M->Running(), 0);
    }

    // A 4 MiB download ("big.bin") and upload ("up.bin") of Content at
    // 256 KiB/s each, once both have moved some of their bytes.
    void startSlowBothWays(std::string& Content)
    {
        ResumesUploads = server().resumesUploads(); // it uploads: before the transfers
        Content = PatternBytes(4 * 1024 * KB);
        ASSERT_NO_FATAL_FAILURE(startBothWays("big.bin", "up.bin", Content, 256 * KB));
        ASSERT_TRUE(waitProgress(0, 5));
        ASSERT_TRUE(waitProgress(1, 5));
    }

    // Both transfers of startSlowBothWays, cut and started again, have ended
    // byte-exact; the download moved only what the LocalPart it had left
    // lacked, and the upload only the rest, unless the server refuses to
    // resume uploads (it then gets the whole file once).
    void expectResumedExactly(const std::string& Content, int64_t LocalPart)
    {
        ASSERT_TRUE(Events->waitFor([&] { return M->Queue().Count() == 0 && M->LiveWorkers() == 0; }));
        EXPECT_TRUE(rec().Errors.empty()) << ::testing::PrintToString(rec().Errors);
        EXPECT_TRUE(ReadFileBytes(local("big.bin")) == Content);
        EXPECT_TRUE(ReadFileBytes(onServer("up.bin")) == Content);
        ASSERT_EQ(M->DownloadedList().size(), 1u);
        ASSERT_EQ(M->UploadedList().size(), 1u);
        EXPECT_EQ(M->DownloadedList()[0]->BytesDone, static_cast<int64_t>(Content.size()) - LocalPart);
        if (ResumesUploads) {
            EXPECT_GT(M->UploadedList()[0]->BytesDone, 0);
            EXPECT_LT(M->UploadedList()[0]->BytesDone, static_cast<int64_t>(Content.size()));
        } else {
            EXPECT_EQ(M->UploadedList()[0]->BytesDone, static_cast<int64_t>(Content.size()));
        }
        EXPECT_FALSE(M->DownloadedList()[0]->CutTransfer.Known()) << "a whole file holds no cut transfer";
    }

    // The parts the transfers of startSlowBothWays left: locally, and on the server.
    std::pair<int64_t, int64_t> parts(int64_t Whole)
    {
        const int64_t LocalPart = GetFileSizeByName(local("big.bin"));
        const int64_t RemotePart = GetFileSizeByName(onServer("up.bin"));
        EXPECT_GT(LocalPart, 0);
        EXPECT_LT(LocalPart, Whole);
        EXPECT_GT(RemotePart, 0);
        EXPECT_LT(RemotePart, Whole);
        return {LocalPart, RemotePart};
    }

    // The queue item at Index once it has moved at least Least of its bytes.
    TItemInfo* waitProgress(int Index, int Percent)
    {
        const bool Ok = Events->waitFor(
            [&] { return M->Queue().Count() > Index && M->Queue()[Index]->Progress >= Percent; });
        EXPECT_TRUE(Ok) << "no progress on item " << Index;
        return Ok ? M->Queue()[Index] : nullptr;
    }

    std::unique_ptr<kxtest::PlainFtpClient> control()
    {
        auto C = std::make_unique<kxtest::PlainFtpClient>();
        EXPECT_TRUE(C->connect(server().host(), server().port()));
        EXPECT_EQ(C->readReply(), 220);
        EXPECT_TRUE(C->login(server().user(), server().password()));
        return C;
    }

    std::string Folder;
    std::unique_ptr<TThreadManager> M;
    std::unique_ptr<QueueRecorder> Events;
    std::shared_ptr<TScriptedPrompt> Prompt;
    bool ResumesUploads = false; // the server takes a restarted upload (startSlowBothWays)
};

TEST_P(QueueFtpTest, FilesBothWaysAreByteExactAndTheQueueIsDoneOnce)
{
    KX_NEED_SERVER_DISK();
    const std::vector<int64_t> Sizes = {0, 1, 700 * KB + 3};
    for (size_t i = 0; i < Sizes.size(); ++i) {
        put("d" + std::to_string(i), PatternBytes(Sizes[i]));
        ASSERT_TRUE(WriteFileBytes(local("u" + std::to_string(i)), OtherBytes(Sizes[i])));
    }
    for (size_t i = 0; i < Sizes.size(); ++i) {
        download("d" + std::to_string(i), "d" + std::to_string(i));
        upload("u" + std::to_string(i), "u" + std::to_string(i));
    }
    waitAllDone();
    EXPECT_EQ(rec().Done, std::vector<uint8_t>{QueueDoneDownloads | QueueDoneUploads});
    for (size_t i = 0; i < Sizes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(ReadFileBytes(local("d" + std::to_string(i))) == PatternBytes(Sizes[i]));
        EXPECT_TRUE(ReadFileBytes(onServer("u" + std::to_string(i))) == OtherBytes(Sizes[i]));
    }
    EXPECT_EQ(M->DownloadedList().size(), 3u);
    EXPECT_EQ(M->UploadedList().size(), 3u);
    ASSERT_EQ(M->DownloadedView()->Count(), 3);
    const TListItem* Row = M->DownloadedView()->Row(0);
    EXPECT_EQ(M->DownloadedView()->Text(Row, dcStatus), "Done.");
    EXPECT_EQ(M->DownloadedView()->Text(Row, dcHost),
              server().host() + ":" + std::to_string(server().port()));
    EXPECT_TRUE(
        rec().hasMessage("Download complete on " + server().host() + " (" + server().remotePath("d2") + ")"));
    EXPECT_TRUE(
        rec().hasMessage("Upload complete on " + server().host() + " (" + server().remotePath("u2") + ")"));
    EXPECT_EQ(rec().Finished.size(), 6u);
    EXPECT_EQ(rec().Completed.size(), 6u);
    EXPECT_EQ(rec().SiteStarts.size(), 6u);
    EXPECT_EQ(rec().Stats.size(), 6u);
    EXPECT_EQ(rec().DownloadDone.size(), 3u);
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
    EXPECT_EQ(rec().RunningTexts.back(), "Running 0 of 4");
}

// Text files in the transfer type a user starts with (Auto, the options'
// ASCII extensions) travel in the Linux form: the wire carries CR LF per
// line, this disk LF. The server holds its text in its own form, LF on a
// Unix server, and sends each line end as CR LF (or, as some do, as it is);
// a download turns each CR LF into LF (a lone CR stays). An upload sends
// CR LF, and the server holds exactly what it makes of that wire form when
// a known-good client sends it. A binary name with the same bytes goes
// unchanged both ways.
struct TextCase
{
    const char* Name;
    std::string Server; // a download's source as the (Unix) server holds it
    std::string Local;  // what it becomes here
    std::string Up;     // an upload's source
    std::string Wire;   // what the upload puts on the wire
};

std::string ManyLines(const char* End)
{
    std::string Text;
    for (int Line = 0; Line < 30000; ++Line)
        Text += "line " + std::to_string(Line) + End;
    return Text;
}

const TextCase TextCases[] = {
    {"lines.txt", "one\ntwo\n", "one\ntwo\n", "one\ntwo\n", "one\r\ntwo\r\n"},
    {"lf.htm", "one\ntwo\n", "one\ntwo\n", "one\ntwo\n", "one\r\ntwo\r\n"},
    {"lone-cr.html", "a\rb\n", "a\rb\n", "a\rb\n", "a\rb\r\n"},
    {"empty.nfo", "", "", "", ""},
    {"no-final-end.diz", "one\ntwo", "one\ntwo", "one\ntwo", "one\r\ntwo"},
    {"many-blocks.txt", ManyLines("\n"), ManyLines("\n"), ManyLines("\n"), ManyLines("\r\n")},
    // A local file that already has CR LF goes up as it is.
    {"crlf-here.TXT", "x\n", "x\n", "x\r\n", "x\r\n"},
};

TEST_P(QueueFtpTest, TextFilesTravelInTheLinuxFormInTheDefaultType)
{
    M->ASCIIType = DefaultOptions.ASCIIType;
    ASSERT_EQ(M->TransferType, ttAuto);
    const std::string Binary = "one\r\ntwo\n\r";
    ASSERT_TRUE(server().store("d-same.bin", Binary, false));
    ASSERT_TRUE(WriteFileBytes(local("u-same.bin"), Binary));
    for (const TextCase& C : TextCases) {
        ASSERT_TRUE(server().store(std::string("d-") + C.Name, C.Server, false)) << C.Name;
        ASSERT_TRUE(WriteFileBytes(local(std::string("u-") + C.Name), C.Up));
    }
    download("d-same.bin", "d-same.bin");
    upload("u-same.bin", "u-same.bin");
    for (const TextCase& C : TextCases) {
        download(std::string("d-") + C.Name, std::string("d-") + C.Name);
        upload(std::string("u-") + C.Name, std::string("u-") + C.Name);
    }
    waitAllDone();
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();

    std::string Stored, Reference;
    EXPECT_EQ(ReadFileBytes(local("d-same.bin")), Binary);
    ASSERT_TRUE(server().fetch("u-same.bin", Stored));
    EXPECT_EQ(Stored, Binary);
    for (const TextCase& C : TextCases) {
        SCOPED_TRACE(C.Name);
        EXPECT_TRUE(ReadFileBytes(local(std::string("d-") + C.Name)) == C.Local);
        ASSERT_TRUE(server().store(std::string("ref-") + C.Name, C.Wire, true));
        ASSERT_TRUE(server().fetch(std::string("ref-") + C.Name, Reference));
        ASSERT_TRUE(server().fetch(std::string("u-") + C.Name, Stored));
        EXPECT_TRUE(Stored == Reference)
            << Stored.size() << " bytes stored, " << Reference.size() << " expected";
    }
}

// In resume mode a text file's partial target is no start of it (the form
// on the wire differs in length from the forms either side keeps): the
// whole file goes again, in the Linux form, whether or not the server would
// take a REST in ASCII mode. The server holds its text with LF, as a Unix
// server does; each partial target holds the start of the wire form, so
// that only a whole transfer leaves the right bytes.
TEST_P(QueueFtpTest, APartialTextFileGoesAgainWholeInResumeMode)
{
    M->ASCIIType = DefaultOptions.ASCIIType;
    const std::string Wire = ManyLines("\r\n");
    const std::string Local = ManyLines("\n");
    ASSERT_TRUE(server().store("down.txt", Local, false));
    ASSERT_TRUE(WriteFileBytes(local("down.txt"), Wire.substr(0, 5000)));
    ASSERT_TRUE(WriteFileBytes(local("up.txt"), Local));
    ASSERT_TRUE(server().store("up.txt", Wire.substr(0, 5000), false));
    download("down.txt", "down.txt", rmResume);
    upload("up.txt", "up.txt", rmResume);
    waitAllDone();
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
    EXPECT_TRUE(ReadFileBytes(local("down.txt")) == Local);
    std::string Stored, Reference;
    ASSERT_TRUE(server().store("ref.txt", Wire, true));
    ASSERT_TRUE(server().fetch("ref.txt", Reference));
    ASSERT_TRUE(server().fetch("up.txt", Stored));
    EXPECT_TRUE(Stored == Reference) << Stored.size() << " bytes stored, " << Reference.size() << " expected";
}

TEST_P(QueueFtpTest, FolderTreesBothWaysWithEmptyFolders)
{
    KX_NEED_SERVER_DISK();
    const std::map<std::string, std::string> Files = {
        {"tree/a.txt", PatternBytes(10)},
        {"tree/sub1/b.bin", PatternBytes(200 * KB)},
        {"tree/sub1/deep/c.bin", OtherBytes(3000)},
    };
    for (const auto& [Name, Bytes] : Files)
        put(Name, Bytes);
    put("tree/empty1/");
    put("tree/sub2/empty2/");
    M->DownloadFile({}, folder("tree"));
    waitAllDone();
    EXPECT_EQ(rec().Done, std::vector<uint8_t>{QueueDoneDownloads});
    for (const auto& [Name, Bytes] : Files)
        EXPECT_TRUE(ReadFileBytes(local(Name)) == Bytes) << Name;
    EXPECT_TRUE(DirectoryExists(local("tree/empty1")));
    EXPECT_TRUE(DirectoryExists(local("tree/sub2/empty2")));
    EXPECT_TRUE(
        rec().hasMessage("Finished exploring " + server().remotePath("tree/") + " on " + server().host()));

    // Upload: the main window creates the remote folders first, then queues the files.
    const std::map<std::string, std::string> Up = {
        {"utree/x.txt", PatternBytes(5)},
        {"utree/s1/y.bin", PatternBytes(300 * KB)},
        {"utree/s1/s2/z.bin", OtherBytes(77)},
    };
    auto C = control();
    for (const char* Dir : {"utree", "utree/s1", "utree/s1/s2", "utree/e1"}) {
        ASSERT_TRUE(ForceDirectories(local(Dir)));
        EXPECT_EQ(C->command("MKD " + server().remotePath(Dir)), 257) << C->lastReply();
    }
    for (const auto& [Name, Bytes] : Up) {
        ASSERT_TRUE(WriteFileBytes(local(Name), Bytes));
        upload(Name, Name);
    }
    ASSERT_TRUE(Events->waitDone(2));
    EXPECT_EQ(rec().Done.back(), QueueDoneUploads);
    for (const auto& [Name, Bytes] : Up)
        EXPECT_TRUE(ReadFileBytes(onServer(Name)) == Bytes) << Name;
    EXPECT_TRUE(DirectoryExists(onServer("utree/e1")));
}

// A pause kills the running transfer; resuming fetches (or sends) only the
// rest, and the result is byte-exact.
TEST_P(QueueFtpTest, ResumeInBothDirectionsAfterAKilledTransfer)
{
    KX_NEED_SERVER_DISK();
    std::string Content;
    ASSERT_NO_FATAL_FAILURE(startSlowBothWays(Content));
    M->Pause(-1);
    EXPECT_EQ(M->Queue()[0]->State, qsStopped);
    EXPECT_TRUE(rec().sawStatus(local("big.bin"), "Paused."));
    ASSERT_TRUE(Events->waitIdle());
    // A pause is no failure: each item says so, in its own direction.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(M->Queue()[i]->State, qsStopped);
        EXPECT_EQ(M->QueueView()->Text(M->QueueView()->Row(i), qcStatus), "Stopped.");
        EXPECT_EQ(M->Queue()[i]->CutTransfer.Size, static_cast<int64_t>(Content.size()));
    }
    EXPECT_TRUE(rec().Errors.empty()) << ::testing::PrintToString(rec().Errors);
    EXPECT_TRUE(rec().hasMessage("Download paused on " + server().host() + " (" +
                                 server().remotePath("big.bin") + ")"))
        << ::testing::PrintToString(rec().Messages);
    EXPECT_TRUE(
        rec().hasMessage("Upload paused on " + server().host() + " (" + server().remotePath("up.bin") + ")"))
        << ::testing::PrintToString(rec().Messages);
    const int64_t LocalPart = parts(static_cast<int64_t>(Content.size())).first;

    M->SetDownloadSpeedLimit(-1);
    M->SetUploadSpeedLimit(-1);
    M->Resume(-1);
    expectResumedExactly(Content, LocalPart);
    EXPECT_EQ(M->DownloadedList()[0]->Info.ReplaceMode, rmResume);
}

// An aborted item leaves the record of what its target holds with the
// manager: the same file queued again in this run resumes.
TEST_P(QueueFtpTest, ACutTransferResumesWhenQueuedAgainAfterAnAbort)
{
    KX_NEED_SERVER_DISK();
    std::string Content;
    ASSERT_NO_FATAL_FAILURE(startSlowBothWays(Content));
    M->Abort(-1);
    EXPECT_EQ(M->Queue().Count(), 0);
    ASSERT_TRUE(Events->waitIdle());
    const int64_t LocalPart = parts(static_cast<int64_t>(Content.size())).first;

    M->SetDownloadSpeedLimit(-1);
    M->SetUploadSpeedLimit(-1);
    download("big.bin", "big.bin");
    upload("up.bin", "up.bin");
    expectResumedExactly(Content, LocalPart);
}

// The record of what a target holds is in the queue file: a program killed
// while it transferred resumes from the file it saved last.
TEST_P(QueueFtpTest, ACutTransferResumesAfterTheProgramWasKilled)
{
    KX_NEED_SERVER_DISK();
    std::string Content;
    ASSERT_NO_FATAL_FAILURE(startSlowBothWays(Content));
    M->SaveQueue(local("kill.qfl"));
    newManager(); // the old one's workers go with it, and nothing more is saved
    const int64_t LocalPart = parts(static_cast<int64_t>(Content.size())).first;

    ASSERT_EQ(M->LoadQueue(local("kill.qfl")), QueueLoaded);
    ASSERT_EQ(M->Queue().Count(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(M->Queue()[i]->CutTransfer.Size, static_cast<int64_t>(Content.size()));
    M->Process(-1);
    expectResumedExactly(Content, LocalPart);
}

// Resume mode and a local copy of the server file's size: only the file's
// exact time (MDTM), on the copy a whole download gave it, proves the copy
// complete; a listing shows the time to the minute (or the day) at best. So
// the first same-size check fetches the file again (the first download
// took only the listed date) and gives the copy the exact time; the next is
// skipped and left as it is; once the server's file has changed, though its
// size has not, it is fetched again whole.
TEST_P(QueueFtpTest, ASameSizeCopyIsCompleteOnlyWithTheServersExactTime)
{
    KX_NEED_SERVER_DISK();
    const std::string First = PatternBytes(50 * KB), Changed = OtherBytes(50 * KB);
    const auto PutDated = [&](const std::string& Bytes, int64_t Unix) {
        put("same.bin", Bytes);
        const timespec Times[2] = {{Unix, 0}, {Unix, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, onServer("same.bin").c_str(), Times, 0), 0);
    };
    const int64_t FirstTime = 1577836827; // 2020-01-01 00:00:27 UTC
    const TListModel& V = *M->DownloadedView();
    ASSERT_NO_FATAL_FAILURE(PutDated(First, FirstTime));
    for (int Run = 1; Run <= 2; ++Run) {
        download("same.bin", "same.bin");
        ASSERT_TRUE(Events->waitDone(Run));
        ASSERT_TRUE(ReadFileBytes(local("same.bin")) == First);
        EXPECT_EQ(V.Text(V.Row(Run - 1), dcStatus), "Done.");
    }
    TDateTime Exact = 0, After = 0;
    ASSERT_TRUE(FileAge(local("same.bin"), Exact));
    EXPECT_NEAR(Exact, UnixToDateTime(FirstTime), 0.001 / SecsPerDay) << "the copy took the exact time";

    download("same.bin", "same.bin");
    ASSERT_TRUE(Events->waitDone(3));
    EXPECT_TRUE(rec().hasMessage("Download already complete, skipped (" + local("same.bin") + ")"));
    ASSERT_EQ(V.Count(), 3);
    EXPECT_EQ(V.Text(V.Row(2), dcStatus), "Already complete, skipped.");
    ASSERT_TRUE(FileAge(local("same.bin"), After));
    EXPECT_EQ(After, Exact);

    ASSERT_NO_FATAL_FAILURE(PutDated(Changed, FirstTime + 20)); // within the same listed minute
    download("same.bin", "same.bin");
    ASSERT_TRUE(Events->waitDone(4));
    EXPECT_TRUE(ReadFileBytes(local("same.bin")) == Changed);
    EXPECT_EQ(V.Text(V.Row(3), dcStatus), "Done.");
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
}

// A target shorter than its source is no proof that it is a cut transfer of
// it: an older, different local file (a synchronisation's "size different,
// date newer") and an older, shorter file on the server are replaced whole,
// never extended with the source's tail.
TEST_P(QueueFtpTest, AnOlderShorterTargetIsReplacedWholeInBothDirections)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(300 * KB);
    const std::string Older = OtherBytes(200 * KB);
    put("grown.bin", Content);
    ASSERT_TRUE(WriteFileBytes(local("grown.bin"), Older));
    ASSERT_TRUE(WriteFileBytes(local("shrunk.bin"), Content));
    put("shrunk.bin", Older);
    download("grown.bin", "grown.bin", rmResume);
    upload("shrunk.bin", "shrunk.bin", rmResume);
    waitAllDone();
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
    EXPECT_TRUE(ReadFileBytes(local("grown.bin")) == Content);
    EXPECT_TRUE(ReadFileBytes(onServer("shrunk.bin")) == Content);
    ASSERT_EQ(M->DownloadedList().size(), 1u);
    ASSERT_EQ(M->UploadedList().size(), 1u);
    EXPECT_EQ(M->DownloadedList()[0]->BytesDone, static_cast<int64_t>(Content.size())) << "resumed";
    EXPECT_EQ(M->UploadedList()[0]->BytesDone, static_cast<int64_t>(Content.size())) << "resumed";
}

// A link to a file chosen in the remote list (links show as folders) is
// fetched as the file it leads to, under the link's name.
TEST_P(QueueFtpTest, ALinkToAFileIsDownloaded)
{
    KX_NEED_SERVER_DISK();
    put("target.bin", PatternBytes(70 * KB));
    ASSERT_EQ(::symlink("target.bin", onServer("flink").c_str()), 0);
    M->DownloadFile({}, folder("flink"));
    waitAllDone();
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
    EXPECT_TRUE(ReadFileBytes(local("flink")) == PatternBytes(70 * KB));
}

TEST_P(QueueFtpTest, EveryReplaceModeInBothDirections)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(150 * KB);
    const std::string Part = Content.substr(0, 40 * KB);
    struct
    {
        const char* Name;
        uint8_t Mode;
        std::string Existing;
        bool Skipped;
    } Cases[] = {
        {"skip", rmSkip, Part, true},
        {"overwrite", rmOverwrite, OtherBytes(400 * KB), false},
        {"resume", rmResume, Part, false},
    };
    for (const auto& C : Cases) {
        const std::string Down = std::string("down-") + C.Name, Up = std::string("up-") + C.Name;
        put(Down, Content);
        ASSERT_TRUE(WriteFileBytes(local(Down), C.Existing));
        ASSERT_TRUE(WriteFileBytes(local(Up), Content));
        put(Up, C.Existing);
        download(Down, Down, C.Mode);
        upload(Up, Up, C.Mode);
    }
    waitAllDone();
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Name);
        const std::string Down = std::string("down-") + C.Name, Up = std::string("up-") + C.Name;
        EXPECT_TRUE(ReadFileBytes(local(Down)) == (C.Skipped ? C.Existing : Content));
        EXPECT_TRUE(ReadFileBytes(onServer(Up)) == (C.Skipped ? C.Existing : Content));
        EXPECT_EQ(rec().hasMessage("Download skipped (" + local(Down) + ")"), C.Skipped);
        EXPECT_EQ(
            rec().hasMessage("Upload skipped on " + server().host() + " (" + server().remotePath(Up) + ")"),
            C.Skipped);
    }
    EXPECT_EQ(M->DownloadedList().size(), 2u);
    EXPECT_EQ(M->UploadedList().size(), 2u);
}

// A moved file goes once its copy is whole; a moved folder tree is emptied
// file by file, and its folders, empty ones included, are handed over for
// RMD deepest first.
TEST_P(QueueFtpTest, DownloadMoveAndUploadMove)
{
    KX_NEED_SERVER_DISK();
    put("m1.bin", PatternBytes(100 * KB));
    put("mtree/f1", PatternBytes(1000));
    put("mtree/s/f2", OtherBytes(2000));
    put("mtree/s/e/");
    put("mtree/e2/");
    ASSERT_TRUE(WriteFileBytes(local("um.bin"), PatternBytes(50 * KB)));
    TFtpInfo File = info(false, "m1.bin", "m1.bin");
    File.Move = true;
    M->DownloadFile({}, File);
    M->DownloadFile({}, folder("mtree", true));
    TFtpInfo Up = info(true, "um.bin", "um.bin");
    Up.Move = true;
    M->UploadFile({}, Up);
    EXPECT_EQ(M->QueueView()->Text(M->QueueView()->Row(0), qcDirection), "<<----");
    EXPECT_EQ(M->QueueView()->Text(M->QueueView()->Row(2), qcDirection), "---->>");
    waitAllDone();

    EXPECT_TRUE(ReadFileBytes(local("m1.bin")) == PatternBytes(100 * KB));
    EXPECT_FALSE(FileExists(onServer("m1.bin")));
    EXPECT_TRUE(ReadFileBytes(local("mtree/s/f2")) == OtherBytes(2000));
    EXPECT_FALSE(FileExists(onServer("mtree/f1")));
    EXPECT_FALSE(FileExists(onServer("mtree/s/f2")));
    EXPECT_TRUE(DirectoryExists(local("mtree/s/e")));
    EXPECT_TRUE(ReadFileBytes(onServer("um.bin")) == PatternBytes(50 * KB));
    EXPECT_FALSE(FileExists(local("um.bin")));
    EXPECT_THAT(rec().MoveDone, ::testing::Contains(MoveKindRemote));
    EXPECT_THAT(rec().MoveDone, ::testing::Contains(MoveKindLocal));
    EXPECT_TRUE(M->MoveRoots(MoveKindRemote).empty());

    const std::vector<std::string> Folders = M->TakeMovedFolders();
    const auto Pos = [&](const std::string& Name) {
        return std::find(Folders.begin(), Folders.end(), server().remotePath(Name)) - Folders.begin();
    };
    EXPECT_EQ(Folders.size(), 4u);
    EXPECT_LT(Pos("mtree/s/e/"), Pos("mtree/s/"));
    EXPECT_LT(Pos("mtree/s/"), Pos("mtree/"));
    EXPECT_LT(Pos("mtree/e2/"), Pos("mtree/"));
    EXPECT_EQ(Pos("mtree/"), 3);
    auto C = control();
    for (const std::string& F : Folders)
        EXPECT_EQ(C->command("RMD " + F), 250) << F << ": " << C->lastReply();
    EXPECT_FALSE(DirectoryExists(onServer("mtree")));
}

// A source that stays (here: skipped) keeps the folders above it.
TEST_P(QueueFtpTest, AFolderMoveKeepsTheFoldersOfASkippedFile)
{
    KX_NEED_SERVER_DISK();
    put("keep/a/stay.bin", PatternBytes(500));
    put("keep/a/go.bin", PatternBytes(600));
    put("keep/b/go2.bin", PatternBytes(700));
    ASSERT_TRUE(ForceDirectories(local("keep/a")));
    ASSERT_TRUE(WriteFileBytes(local("keep/a/stay.bin"), "old"));
    TFtpInfo Walk = folder("keep", true);
    Walk.ReplaceMode = rmSkip;
    M->DownloadFile({}, Walk);
    waitAllDone();
    EXPECT_TRUE(FileExists(onServer("keep/a/stay.bin")));
    EXPECT_FALSE(FileExists(onServer("keep/a/go.bin")));
    EXPECT_FALSE(FileExists(onServer("keep/b/go2.bin")));
    EXPECT_EQ(ReadFileBytes(local("keep/a/stay.bin")), "old");
    EXPECT_EQ(M->TakeMovedFolders(), std::vector<std::string>{server().remotePath("keep/b/")});
}

TEST_P(QueueFtpTest, AFailureRetriesAfterItsDelayAndThenSucceeds)
{
    KX_NEED_SERVER_DISK();
    M->Retries = 3;
    M->RetryDelay = 2;
    download("late.bin", "late.bin");
    ASSERT_TRUE(Events->waitFor([&] { return !M->RetryList().empty(); }));
    EXPECT_TRUE(rec().sawStatus(local("late.bin"), "Error - Waiting for retry..."));
    EXPECT_TRUE(rec().hasError("Download failed on " + server().host() + " (" +
                               server().remotePath("late.bin") + ")"));
    EXPECT_EQ(M->Running(), 1) << "a retry-waiting item keeps its slot";
    EXPECT_TRUE(rec().Done.empty());
    put("late.bin", PatternBytes(20 * KB));
    waitAllDone();
    EXPECT_TRUE(rec().sawStatus(local("late.bin"), "Error - Waiting for retry... (1)"));
    EXPECT_TRUE(ReadFileBytes(local("late.bin")) == PatternBytes(20 * KB));
    ASSERT_EQ(M->DownloadedList().size(), 1u);
    EXPECT_EQ(M->DownloadedList()[0]->TotalAttempts, 2);
}

// The counts of items by state, which the window's commands read, follow a
// mixed run: at every change of the queue's rows, texts and slots they match
// a scan of the queue, through a folder walk, transfers both ways, a failure
// counting down to its retry, pauses, starts, an abort, a removal, a clear
// and a load.
TEST_P(QueueFtpTest, CountsByStateFollowEveryChange)
{
    KX_NEED_SERVER_DISK();
    std::vector<std::string> Mismatches;
    int Checks = 0;
    const auto Check = [&] {
        ++Checks;
        if (const std::string Text = kxtest::StateCountMismatch(*M); !Text.empty())
            Mismatches.push_back(Text);
    };
    QObject Context;
    TListModel* View = M->QueueView();
    QObject::connect(View, &QAbstractItemModel::dataChanged, &Context, Check);
    QObject::connect(View, &QAbstractItemModel::rowsInserted, &Context, Check);
    QObject::connect(View, &QAbstractItemModel::modelReset, &Context, Check);
    TEventLinks Links;
    Links.Listen(M->OnRunningText, [&](TObject*, const std::string&) { Check(); });
    Links.Listen(M->OnMessage, [&](TObject*, const std::string&) { Check(); });
    Links.Listen(M->OnErrorMessage, [&](TObject*, const std::string&) { Check(); });

    M->MaxThread = 3;
    M->Retries = 3;
    M->RetryDelay = 1;
    M->SetDownloadSpeedLimit(256 * KB);
    M->SetUploadSpeedLimit(256 * KB);
    for (const char* Name : {"mix/a", "mix/sub/b", "big1", "big2"})
        put(Name, PatternBytes(512 * KB));
    ASSERT_TRUE(WriteFileBytes(local("up1"), PatternBytes(512 * KB)));
    M->DownloadFile({}, folder("mix"));
    download("big1", "big1");
    download("big2", "big2");
    download("late", "late");
    upload("up1", "up1");
    const auto IndexOf = [&](const std::string& Local) {
        for (int I = 0; I < M->Queue().Count(); ++I)
            if (M->Queue()[I]->Info.LocalFile == local(Local))
                return I;
        return -1;
    };
    const auto Moving = [&](const std::string& Local) {
        return Events->waitFor([&] {
            const int I = IndexOf(Local);
            return I >= 0 && M->Queue()[I]->Progress >= 1;
        });
    };
    ASSERT_TRUE(Moving("big1"));
    M->Pause(-1);
    EXPECT_EQ(M->PausableItems(), 0);
    EXPECT_EQ(M->StartableItems() + M->Queue().CountOf(qsExploring), M->Queue().Count());
    M->Process();
    ASSERT_TRUE(Events->waitFor([&] { return !M->RetryList().empty(); }));
    if (const int Big2 = IndexOf("big2"); Big2 >= 0)
        M->Abort(Big2);
    ASSERT_TRUE(Moving("up1"));
    M->Remove(IndexOf("up1"));
    put("late", PatternBytes(20 * KB));
    ASSERT_TRUE(Events->waitFor([&] { return M->Queue().Count() == 0; }));
    ASSERT_TRUE(Events->waitIdle());
    EXPECT_TRUE(ReadFileBytes(local("mix/sub/b")) == PatternBytes(512 * KB));
    EXPECT_TRUE(ReadFileBytes(local("late")) == PatternBytes(20 * KB));

    for (const char* Name : {"q1", "q2", "q3"})
        M->QueueDownload({}, info(false, Name, Name));
    EXPECT_EQ(M->StartableItems(), 3);
    const std::string File = local("mixed.qfl");
    ASSERT_EQ(M->SaveQueue(File), 0);
    M->Clear();
    EXPECT_EQ(M->StartableItems(), 0);
    ASSERT_EQ(M->LoadQueue(File), QueueLoaded);
    EXPECT_EQ(M->StartableItems(), 3);
    EXPECT_EQ(M->PausableItems(), 0);
    Check();
    EXPECT_TRUE(Mismatches.empty()) << ::testing::PrintToString(Mismatches);
    EXPECT_GT(Checks, 50);
}

// The first stored site of the name, in any case, gives the limits: here one
// start and no retry.
TEST_P(QueueFtpTest, PerSiteLimits)
{
    struct Store
    {
        Store() { SiteManager = new TSiteManager; }
        ~Store()
        {
            delete SiteManager;
            SiteManager = nullptr;
        }
    } Sites;
    for (auto [Name, Retry] : {std::pair{"Limited", 1}, std::pair{"limited", 5}}) {
        auto Site = std::make_unique<TFtpSiteInfo>();
        Site->Site.Name = Name;
        Site->UseOwnTransfer = 1;
        Site->TransRetry = Retry;
        Site->TransDelay = 1;
        Site->TransTimeout = 15;
        SiteManager->Add(std::move(Site));
    }
    M->Retries = 2;
    M->DownloadFile({0, false, 0, "LIMITED", ""}, info(false, "missing1", "missing1"));
    M->DownloadFile({}, info(false, "missing2", "missing2"));
    ASSERT_TRUE(Events->waitDone());
    ASSERT_EQ(M->Queue().Count(), 2);
    const TItemInfo& Site = *M->Queue()[0];
    EXPECT_EQ(Site.Retries, 1);
    EXPECT_EQ(Site.Timeout, 15);
    EXPECT_EQ(Site.TotalAttempts, 1);
    EXPECT_EQ(Site.State, qsError);
    EXPECT_THAT(M->QueueView()->Text(M->QueueView()->Row(0), qcStatus), ::testing::StartsWith("Error: "));
    const TItemInfo& Plain = *M->Queue()[1];
    EXPECT_EQ(Plain.Retries, 2);
    EXPECT_EQ(Plain.TotalAttempts, 2);
    EXPECT_EQ(Plain.State, qsError);
    EXPECT_EQ(rec().Updates.size(), 3u);
}

TEST_P(QueueFtpTest, NeverMoreWorkersThanMaxThread)
{
    KX_NEED_SERVER_DISK();
    for (const int Max : {1, 4}) {
        SCOPED_TRACE(Max);
        Events.reset();
        M = std::make_unique<TThreadManager>();
        Events = std::make_unique<QueueRecorder>(*M);
        M->MaxThread = Max;
        M->SetDownloadSpeedLimit(600 * KB);
        for (int i = 0; i < 6; ++i) {
            const std::string Name = Format("max%d-%d", Max, i);
            put(Name, PatternBytes(300 * KB + i));
            download(Name, Name);
        }
        if (Max == 1) {
            for (int i = 1; i < 6; ++i)
                EXPECT_EQ(M->QueueView()->Text(M->QueueView()->Row(i), qcStatus), "Waiting...");
        }
        waitAllDone();
        EXPECT_EQ(rec().PeakWorkers, Max);
        ASSERT_EQ(rec().Finished.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(ReadFileBytes(local(Format("max%d-%d", Max, i))) == PatternBytes(300 * KB + i));
        if (Max == 1) {
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(rec().Finished[i].Text, server().remotePath(Format("max%d-%d", Max, i)));
        }
    }
}

// Pause then resume at once: the item waits for its old worker, so it never
// has two and the limit holds. Abort and remove take items out while their
// workers still run; what those workers report later changes nothing.
TEST_P(QueueFtpTest, PauseResumeAbortAndRemoveWhileTransfersRun)
{
    KX_NEED_SERVER_DISK();
    M->MaxThread = 4;
    M->SetDownloadSpeedLimit(128 * KB);
    for (int i = 0; i < 3; ++i) {
        put(Format("run%d", i), PatternBytes(4 * 1024 * KB));
        download(Format("run%d", i), Format("run%d", i));
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitProgress(i, 1));
    M->Pause(0);
    M->Resume(0);
    EXPECT_EQ(M->Queue()[0]->State, qsWaiting);
    EXPECT_EQ(M->LiveWorkers(), 3);
    ASSERT_TRUE(Events->waitFor([&] { return M->Queue()[0]->State == qsDownloading; }));
    EXPECT_LE(rec().PeakWorkers, 3);

    M->Abort(1);
    EXPECT_EQ(M->Queue().Count(), 2);
    EXPECT_EQ(M->QueueView()->Count(), 2);
    EXPECT_TRUE(rec().hasMessage("Download aborted on " + server().host() + " (" +
                                 server().remotePath("run1") + ")"));
    EXPECT_TRUE(rec().Errors.empty()) << ::testing::PrintToString(rec().Errors);
    M->Remove(-1);
    EXPECT_EQ(M->Queue().Count(), 0);
    EXPECT_EQ(M->QueueView()->Count(), 0);
    EXPECT_GT(M->LiveWorkers(), 0);
    ASSERT_TRUE(Events->waitIdle());
    ASSERT_TRUE(Events->waitDone());
    Events->settle(300);
    EXPECT_EQ(rec().Done, std::vector<uint8_t>{QueueDoneDownloads});
    EXPECT_TRUE(M->DownloadedList().empty());
    EXPECT_EQ(M->Running(), 0);
}

// A pause or an abort during the retry wait gives the slot back once, and
// the queue is then done.
TEST_P(QueueFtpTest, APauseOrAbortDuringTheRetryWaitGivesTheSlotBack)
{
    M->Retries = 0;
    M->RetryDelay = 30;
    download("gone1", "gone1");
    download("gone2", "gone2");
    ASSERT_TRUE(Events->waitFor([&] { return M->RetryList().size() == 2; }));
    EXPECT_EQ(M->Running(), 2);
    M->Pause(0);
    EXPECT_EQ(M->Running(), 1);
    EXPECT_EQ(M->Queue()[0]->State, qsStopped);
    M->Abort(1);
    EXPECT_EQ(M->Running(), 0);
    ASSERT_TRUE(Events->waitDone());
    Events->settle(300);
    EXPECT_EQ(rec().Done.size(), 1u);
    ASSERT_EQ(M->Queue().Count(), 1);
    EXPECT_EQ(M->Queue()[0]->State, qsStopped);
    EXPECT_TRUE(M->RetryList().empty());
    EXPECT_EQ(rec().RunningTexts.back(), "Running 0 of 4");
}

// Two items for one local file never run together.
TEST_P(QueueFtpTest, TwoItemsForOneLocalFileRunOneAfterTheOther)
{
    KX_NEED_SERVER_DISK();
    put("first", PatternBytes(300 * KB));
    put("second", OtherBytes(200 * KB));
    M->SetDownloadSpeedLimit(512 * KB);
    download("first", "same", rmOverwrite);
    download("second", "same", rmOverwrite);
    EXPECT_EQ(M->Queue()[1]->State, qsWaiting);
    waitAllDone();
    EXPECT_EQ(rec().PeakWorkers, 1);
    EXPECT_TRUE(ReadFileBytes(local("same")) == OtherBytes(200 * KB));
}

TEST_P(QueueFtpTest, SpeedLimitsChangedDuringATransfer)
{
    KX_NEED_SERVER_DISK();
    const std::string Content = PatternBytes(8 * 1024 * KB);
    ASSERT_NO_FATAL_FAILURE(startBothWays("slow.bin", "slowup.bin", Content, 64 * KB));
    ASSERT_TRUE(Events->waitFor([&] {
        return M->Queue().Count() == 2 && M->Queue()[0]->LastSecond >= 2 && M->Queue()[1]->LastSecond >= 2;
    }));
    for (int i = 0; i < 2; ++i) {
        const double Rate = std::stod(M->QueueView()->Text(M->QueueView()->Row(i), qcRate));
        EXPECT_GT(Rate, 0.0);
        EXPECT_LE(Rate, 1.2 * 64);
    }
    // At the limits the rest would take two minutes; lifted, it goes at once.
    M->SetDownloadSpeedLimit(-1);
    M->SetUploadSpeedLimit(-1);
    ASSERT_TRUE(Events->waitDone(1, 60000));
    EXPECT_TRUE(ReadFileBytes(local("slow.bin")) == Content);
    EXPECT_TRUE(ReadFileBytes(onServer("slowup.bin")) == Content);
}

TEST_P(QueueFtpTest, LoadingWhileWorkersRunIsRefused)
{
    KX_NEED_SERVER_DISK();
    put("busy.bin", PatternBytes(2 * 1024 * KB));
    M->SetDownloadSpeedLimit(64 * KB);
    download("busy.bin", "busy.bin");
    ASSERT_TRUE(waitProgress(0, 1));
    M->SaveQueue("saved.qfl");
    Prompt->AnswerMessageBox(IDOK);
    EXPECT_EQ(M->LoadQueue("saved.qfl"), QueueLoadRefused);
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    ASSERT_EQ(M->Queue().Count(), 1);
    EXPECT_EQ(M->Queue()[0]->State, qsDownloading);
    M->Abort(-1);
    ASSERT_TRUE(Events->waitIdle());
    EXPECT_EQ(M->LoadQueue("saved.qfl"), QueueLoaded);
    ASSERT_EQ(M->Queue().Count(), 1);
    EXPECT_EQ(M->Queue()[0]->State, qsStopped);
    M->SetDownloadSpeedLimit(-1);
    M->Process();
    ASSERT_TRUE(Events->waitFor([&] { return M->DownloadedList().size() == 1; }));
    EXPECT_TRUE(ReadFileBytes(local("busy.bin")) == PatternBytes(2 * 1024 * KB));
    EXPECT_TRUE(Prompt->Errors().empty());
}

// Destroying the manager aborts its workers and waits for them, at once:
// the transfers stop where they are, no worker writes afterwards, and no
// event comes from the manager while it goes or later.
TEST_P(QueueFtpTest, DestroyingTheManagerWhileTransfersRun)
{
    KX_NEED_SERVER_DISK();
    const int64_t Size = 2 * 1024 * KB;
    M->SetDownloadSpeedLimit(64 * KB);
    for (int i = 0; i < 3; ++i) {
        put(Format("kill%d", i), PatternBytes(Size));
        download(Format("kill%d", i), Format("kill%d", i));
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(waitProgress(i, 1));
    const size_t Seen = rec().total();
    QElapsedTimer Clock;
    Clock.start();
    M.reset();
    EXPECT_LT(Clock.elapsed(), 10000) << "the transfers were waited for, not aborted";
    EXPECT_EQ(rec().total(), Seen) << "events while the manager went";
    std::vector<int64_t> Sizes;
    for (int i = 0; i < 3; ++i) {
        Sizes.push_back(GetFileSizeByName(local(Format("kill%d", i))));
        EXPECT_LT(Sizes.back(), Size) << "the transfer was not stopped";
    }
    WaitUntil([] { return false; }, 500); // anything still queued would run now
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(GetFileSizeByName(local(Format("kill%d", i))), Sizes[i]) << "a worker went on writing";
    EXPECT_EQ(rec().total(), Seen) << "events after the manager went";
}

// The workers finish their items and queue their notices while the GUI
// thread does not look; the manager then goes with those notices pending:
// they are dropped, not delivered, and the workers (waiting with their
// connections for the next item) end at once.
TEST_P(QueueFtpTest, WorkersEndingWhileTheManagerIsDestroyed)
{
    KX_NEED_SERVER_DISK();
    for (int i = 0; i < 4; ++i) {
        put(Format("end%d", i), PatternBytes(1000));
        download(Format("end%d", i), Format("end%d", i));
    }
    const auto AllDone = [&] {
        for (int i = 0; i < 4; ++i)
            if (GetFileSizeByName(local(Format("end%d", i))) != 1000)
                return false;
        return true;
    };
    QElapsedTimer Waited;
    Waited.start();
    while (!AllDone() && Waited.elapsed() < 60000)
        QThread::msleep(20); // no event loop: the notices stay queued
    ASSERT_TRUE(AllDone());
    QThread::msleep(300);
    EXPECT_EQ(M->LiveWorkers(), 4);
    EXPECT_TRUE(rec().Finished.empty()) << "a notice was handled without the event loop";
    const size_t Seen = rec().total();
    QElapsedTimer Clock;
    Clock.start();
    M.reset();
    EXPECT_LT(Clock.elapsed(), 10000) << "the waiting workers were not woken";
    EXPECT_EQ(rec().total(), Seen) << "a pending notice was delivered while the manager went";
    WaitUntil([] { return false; }, 500);
    EXPECT_EQ(rec().total(), Seen) << "a pending notice was delivered after the manager went";
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(ReadFileBytes(local(Format("end%d", i))) == PatternBytes(1000));
}

// A waiting item that is paused stays out of the queue's work, also when
// the items before it end; Process then starts it.
TEST_P(QueueFtpTest, APausedWaitingItemStartsAgainWithProcess)
{
    KX_NEED_SERVER_DISK();
    M->MaxThread = 1;
    M->SetDownloadSpeedLimit(256 * KB);
    put("first", PatternBytes(512 * KB));
    put("second", OtherBytes(3000));
    download("first", "first");
    download("second", "second");
    ASSERT_EQ(M->Queue()[1]->State, qsWaiting);
    M->Pause(1);
    EXPECT_EQ(M->Queue()[1]->State, qsStopped);
    EXPECT_EQ(M->QueueView()->Text(M->QueueView()->Row(1), qcStatus), "Paused.");
    EXPECT_TRUE(M->WaitingList().empty());
    ASSERT_TRUE(Events->waitDone());
    ASSERT_EQ(M->Queue().Count(), 1);
    EXPECT_EQ(M->Queue()[0]->State, qsStopped);
    EXPECT_FALSE(FileExists(local("second")));

    M->Process();
    EXPECT_EQ(M->Queue()[0]->State, qsDownloading);
    ASSERT_TRUE(Events->waitDone(2));
    EXPECT_TRUE(ReadFileBytes(local("second")) == OtherBytes(3000));
    EXPECT_EQ(M->DownloadedList().size(), 2u);
    EXPECT_EQ(M->Queue().Count(), 0);
}

// A failed item keeps its slot while it counts down, and takes it back for
// its retry before the items that wait.
TEST_P(QueueFtpTest, ARetryTakesBackItsSlotBeforeTheWaitingItems)
{
    KX_NEED_SERVER_DISK();
    M->MaxThread = 1;
    M->Retries = 2;
    M->RetryDelay = 1;
    put("waiter", PatternBytes(2000));
    download("late", "late");
    download("waiter", "waiter");
    ASSERT_TRUE(Events->waitFor([&] { return !M->RetryList().empty(); }));
    EXPECT_EQ(M->Queue()[1]->State, qsWaiting);
    put("late", OtherBytes(1000));
    ASSERT_TRUE(Events->waitDone());
    ASSERT_EQ(rec().Finished.size(), 2u);
    EXPECT_EQ(rec().Finished[0].Text, server().remotePath("late"));
    EXPECT_EQ(rec().Finished[1].Text, server().remotePath("waiter"));
    EXPECT_EQ(rec().PeakWorkers, 1);
}

// One worker carries downloads and uploads, ASCII and binary, one after the
// other on its connection; each arrives whole and gets its own events.
TEST_P(QueueFtpTest, AKeptConnectionCarriesBothDirectionsAndBothTypes)
{
    KX_NEED_SERVER_DISK();
    M->MaxThread = 1;
    M->ASCIIType = "txt";
    const std::vector<std::string> Names = {"a.txt", "b.bin", "c.txt", "d.bin"};
    for (size_t i = 0; i < Names.size(); ++i) {
        const std::string Text(500 + i, static_cast<char>('a' + i)); // no line ends to convert
        put("down-" + Names[i], Names[i].ends_with(".txt") ? Text : PatternBytes(70 * KB + i));
        ASSERT_TRUE(WriteFileBytes(local("up-" + Names[i]),
                                   Names[i].ends_with(".txt") ? Text : OtherBytes(90 * KB + i)));
    }
    for (const std::string& Name : Names) {
        download("down-" + Name, "down-" + Name);
        upload("up-" + Name, "up-" + Name);
    }
    waitAllDone();
    for (const std::string& Name : Names) {
        EXPECT_TRUE(ReadFileBytes(local("down-" + Name)) == ReadFileBytes(onServer("down-" + Name))) << Name;
        EXPECT_TRUE(ReadFileBytes(onServer("up-" + Name)) == ReadFileBytes(local("up-" + Name))) << Name;
    }
    EXPECT_EQ(rec().ItemStarts.size(), 8u);
    EXPECT_EQ(rec().SiteStarts.size(), 8u);
    EXPECT_EQ(rec().Stats.size(), 8u);
    EXPECT_EQ(rec().Finished.size(), 8u);
    EXPECT_EQ(rec().PeakWorkers, 1);
    EXPECT_TRUE(rec().Errors.empty()) << rec().Errors.front();
}

KX_INSTANTIATE_REAL_SERVERS(QueueFtpTest);

} // namespace

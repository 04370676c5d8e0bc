// The transfer worker against the scripted fake server: the order of its
// notices, its replace and resume decisions, the ends of a transfer that a
// real server rarely gives (250, a short file, a refused REST, a dropped data
// connection), the login styles, and a folder walk over hostile listings
// (unsafe names, a link loop, an endless tree), abort and deletion while it runs.
#include "ftpthread_harness.h"

#include "engine/KU_Utilities.h"
#include "support/ScriptedFtpServer.h"
#include "support/TestFiles.h"

#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

using kxtest::Close;
using kxtest::Match;
using kxtest::PatternBytes;
using kxtest::ReadFileBytes;
using kxtest::ScriptedFtpServer;
using kxtest::ScriptStep;
using kxtest::WorkerRun;
using kxtest::WriteFileBytes;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;

namespace {

const char* const RemotePath = "/d/f.bin";

// A worker as the queue fills it, for a scripted server on Port.
void FillWorker(TThreadItem& W, uint16_t Port, const std::string& LocalFile)
{
    W.Host = "127.0.0.1";
    W.Port = std::to_string(Port);
    W.User = "bob";
    W.Password = "secret";
    W.Passive = true;
    W.Binary = true;
    W.LocalFile = LocalFile;
    W.RemoteFile = RemotePath;
}
const std::string Content = PatternBytes(10000);

std::string FileLine(const std::string& Name, int64_t Size)
{
    return "-rw-r--r--   1 owner group " + std::to_string(Size) + " Jan 01  2020 " + Name + "\r\n";
}

std::string DirLine(const std::string& Name)
{
    return "drwxr-xr-x   2 owner group 4096 Jan 01  2020 " + Name + "\r\n";
}

std::string LinkLine(const std::string& Name, const std::string& Target)
{
    return "lrwxrwxrwx   1 owner group 4 Jan 01  2020 " + Name + " -> " + Target + "\r\n";
}

class FtpThreadTest : public ::testing::Test
{
protected:
    // Each test works in a folder of its own.
    void SetUp() override
    {
        const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string Name = std::string(Info->test_suite_name()) + "." + Info->name();
        std::replace(Name.begin(), Name.end(), '/', '_');
        Folder = QDir::currentPath().toStdString() + "/" + Name;
        ASSERT_TRUE(ForceDirectories(Folder));
    }

    void TearDown() override
    {
        if (Started) {
            EXPECT_TRUE(Srv.waitDone(20000)) << "the script did not run to its end";
            EXPECT_THAT(Srv.failures(), IsEmpty());
        }
    }

    void scriptLogin()
    {
        Srv.greet("220 Scripted server ready\r\n");
        Srv.expect("USER bob").reply("331 Password required\r\n");
        Srv.expect("PASS secret").reply("230 Logged in\r\n");
    }

    // LIST Argument over a passive data connection, answered with Lines.
    ScriptStep& scriptList(const std::string& Command, const std::string& Lines)
    {
        Srv.expect("PASV").replyPasv();
        ScriptStep& Step = Srv.expect(Command).reply("150 Here comes the listing\r\n");
        if (Lines.empty())
            Step.openData();
        else
            Step.sendData(Lines);
        return Step.closeData().reply("226 Listing done\r\n");
    }

    void scriptListRefused(const std::string& Command)
    {
        Srv.expect("PASV").replyPasv();
        Srv.expect(Command).reply("550 No such file\r\n").closeData();
    }

    void scriptQuit() { Srv.expect("QUIT").reply("221 Bye\r\n"); }

    // Login, TYPE I, the listing of the 10000-byte remote file and the PASV
    // of its transfer.
    void scriptDownloadStart()
    {
        scriptLogin();
        Srv.expect("TYPE I").reply("200 Type set to I\r\n");
        scriptList("LIST /d/f.bin", FileLine("f.bin", 10000));
        Srv.expect("PASV").replyPasv();
    }

    // Starts a worker against a server that goes silent; its own time-out
    // is far off, so only an abort ends it soon.
    void startStalled(TThreadCommand Command)
    {
        Run.worker().Timeout = 120;
        Srv.start();
        Started = true;
        Run.start(Command);
    }

    std::string local(const std::string& Name) const { return Folder + "/" + Name; }

    // The worker as the queue fills it, for the scripted server.
    void fill(const std::string& LocalName) { FillWorker(Run.worker(), Srv.port(), local(LocalName)); }

    void go(TThreadCommand Command)
    {
        Srv.start();
        Started = true;
        Run.run(Command);
    }

    std::string Folder;
    ScriptedFtpServer Srv;
    WorkerRun Run;
    bool Started = false;
};

// ---------------------------------------------------------------------------
// One download, start to end

TEST_F(FtpThreadTest, DownloadStoresTheBytesAndReportsInOrder)
{
    const std::string Big = PatternBytes(300000);
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine("f.bin", 300000));
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin")
        .reply("150 Opening\r\n")
        .sendData(Big)
        .closeData()
        .reply("226 Transfer complete\r\n");
    scriptQuit();
    fill("f.bin");
    QElapsedTimer Clock;
    Clock.start();
    go(tcDownload);
    const qint64 Elapsed = Clock.elapsed();

    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    EXPECT_EQ(Run.result().LastStatus, 226);
    EXPECT_EQ(Run.result().ItemId, 5);
    EXPECT_EQ(Run.result().BytesTransferred, 300000);
    EXPECT_EQ(Run.result().RemoteSize, 300000);
    EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Big);
    const auto& R = Run.record();
    EXPECT_THAT(R.Sizes, ElementsAre(300000));
    ASSERT_FALSE(R.Counts.empty());
    EXPECT_EQ(R.Counts.back(), 300000);
    EXPECT_TRUE(std::is_sorted(R.Counts.begin(), R.Counts.end()));
    // Coalesced: a few a second, not one per block.
    EXPECT_LE(R.Counts.size(), static_cast<size_t>(2 + Elapsed / TThreadItem::ProgressIntervalMs));
    EXPECT_EQ(R.Order.front(), "started");
    const auto Finished = std::find(R.Order.begin(), R.Order.end(), "finished");
    EXPECT_EQ(std::count(Finished, R.Order.end(), "progress"), 0) << "progress after the result";
    EXPECT_THAT(R.Commands, Contains("PASS ********"));
    EXPECT_THAT(R.Commands, Not(Contains("PASS secret")));
    EXPECT_FALSE(R.sent("REST"));
}

// ---------------------------------------------------------------------------
// How a transfer ends (all as moves: the source goes only after a whole copy)

struct EndCase
{
    const char* Name;
    int64_t Sent;      // bytes the server sends of the 10000 listed
    Close DataClose;   // how it closes the data connection
    const char* Reply; // its final reply
    int32_t Result;
    bool Quit; // the worker ends with QUIT (else it drops the connection)
};

class TransferEnds : public FtpThreadTest, public ::testing::WithParamInterface<EndCase>
{
};

TEST_P(TransferEnds, OnlyAWholeConfirmedCopyCountsAndDeletesTheSource)
{
    const EndCase& C = GetParam();
    const bool Whole = C.Result == trDownloaded;
    scriptDownloadStart();
    Srv.expect("RETR /d/f.bin")
        .reply("150 Opening\r\n")
        .sendData(Content.substr(0, C.Sent))
        .closeData(C.DataClose)
        .reply(C.Reply);
    if (Whole)
        Srv.expect("DELE /d/f.bin").reply("250 Deleted\r\n");
    if (C.Quit)
        scriptQuit();
    else
        Srv.expectClose();
    fill("f.bin");
    Run.worker().SetDate = true;
    go(tcDownloadMove);

    EXPECT_EQ(Run.result().Result, C.Result) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().sent("DELE"), Whole);
    // Only a whole copy takes the listed date (2020-01-01 00:00).
    TDateTime Age = 0;
    ASSERT_TRUE(FileAge(local("f.bin"), Age));
    EXPECT_EQ(std::fabs(Age - EncodeDate(2020, 1, 1)) < 1.0 / 86400, Whole);
    EXPECT_EQ(Run.record().sent("QUIT"), C.Quit);
    // Whatever arrived stays for a later resume, and only what the server sent.
    const std::string Got = ReadFileBytes(local("f.bin"));
    EXPECT_LE(Got.size(), static_cast<size_t>(C.Sent));
    EXPECT_TRUE(Got == Content.substr(0, Got.size()));
    if (Whole) {
        EXPECT_TRUE(Got == Content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, TransferEnds,
    ::testing::Values(
        EndCase{"Reply226", 10000, Close::Fin, "226 Transfer complete\r\n", trDownloaded, true},
        EndCase{"Reply250", 10000, Close::Fin, "250 Transfer OK\r\n", trDownloaded, true},
        EndCase{"ShortFileWith226", 6000, Close::Fin, "226 Transfer complete\r\n", trFailed, true},
        EndCase{"Reply426", 6000, Close::Fin, "426 Connection lost\r\n", trFailed, false},
        EndCase{"DataResetThen226", 6000, Close::Rst, "226 Transfer complete\r\n", trFailed, false},
        EndCase{"DataResetThen451", 6000, Close::Rst, "451 Aborted\r\n", trFailed, false}),
    [](const ::testing::TestParamInfo<EndCase>& Info) { return std::string(Info.param.Name); });

// The worker that wrote a downloaded file gives it the remote date: the one
// the item knew (the list it was chosen in), else the one the file's listing
// gave; with the option off the file keeps the time it was written.
struct DateCase
{
    const char* Name;
    bool SetDate;
    bool ItemDate; // the item knows the date: the worker asks SIZE, not LIST
};

class DownloadDate : public FtpThreadTest, public ::testing::WithParamInterface<DateCase>
{
};

TEST_P(DownloadDate, IsTheItemsOrTheListedOne)
{
    const DateCase& C = GetParam();
    const TDateTime ItemDate = EncodeDate(2019, 6, 3) + EncodeTime(14, 5, 6, 0);
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    if (C.ItemDate)
        Srv.expect("SIZE /d/f.bin").reply("213 10000\r\n");
    else
        scriptList("LIST /d/f.bin", FileLine("f.bin", 10000));
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().SetDate = C.SetDate;
    if (C.ItemDate)
        Run.worker().RemoteDate = ItemDate;
    const TDateTime Start = Now();
    go(tcDownload);

    ASSERT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    TDateTime Age = 0;
    ASSERT_TRUE(FileAge(local("f.bin"), Age));
    if (!C.SetDate)
        EXPECT_GT(Age, Start - 1.0 / 24);
    else
        EXPECT_NEAR(Age, C.ItemDate ? ItemDate : EncodeDate(2020, 1, 1), 1.0 / 86400);
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadDate,
                         ::testing::Values(DateCase{"TheItemsDate", true, true},
                                           DateCase{"TheListedDate", true, false},
                                           DateCase{"OptionOff", false, true}),
                         [](const ::testing::TestParamInfo<DateCase>& Info) {
                             return std::string(Info.param.Name);
                         });

TEST_F(FtpThreadTest, TheIncompleteResultNamesBothByteCounts)
{
    scriptDownloadStart();
    Srv.expect("RETR /d/f.bin")
        .reply("150 Opening\r\n")
        .sendData(Content.substr(0, 4000))
        .closeData()
        .reply("226 Transfer complete\r\n");
    scriptQuit();
    fill("f.bin");
    go(tcDownload);
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_THAT(Run.result().LastResponse, HasSubstr("4000 of 10000"));
}

// ---------------------------------------------------------------------------
// Replace modes and resume decisions, both directions

// The record of a cut transfer of the 10000-byte source, its date unknown.
const TCutTransfer CutOfTheSource{10000, 0};

// A shorter target resumes only onto the record of a cut transfer of the
// source as it is now; without one it may be another, older file and the
// whole file goes.
struct DecisionCase
{
    const char* Name;
    bool Upload;
    uint8_t Mode;
    int64_t Target;  // size of the existing target (local for downloads, remote for uploads); -1 none
    bool ListTarget; // the target shows in its LIST (else LIST fails and SIZE is asked)
    int64_t Offset;  // expected REST offset, 0 none, -1 skipped
    TCutTransfer Cut = CutOfTheSource; // the record the job carries
};

class ReplaceDecisions : public FtpThreadTest, public ::testing::WithParamInterface<DecisionCase>
{
protected:
    // The probe of the remote file: its listing, or a refused LIST and SIZE.
    void scriptProbe(int64_t Size, bool Listed)
    {
        if (Size >= 0 && Listed) {
            scriptList("LIST /d/f.bin", FileLine("f.bin", Size));
            return;
        }
        if (Listed)
            scriptList("LIST /d/f.bin", ""); // an empty listing: found nowhere
        else
            scriptListRefused("LIST /d/f.bin");
        if (Size >= 0)
            Srv.expect("SIZE /d/f.bin").reply("213 " + std::to_string(Size) + "\r\n");
        else
            Srv.expect("SIZE /d/f.bin").reply("550 No such file\r\n");
    }

    void scriptTransfer(bool Upload, int64_t Offset)
    {
        Srv.expect("PASV").replyPasv();
        if (Offset > 0)
            Srv.expect("REST " + std::to_string(Offset)).reply("350 Restarting\r\n");
        if (Upload)
            Srv.expect("STOR /d/f.bin").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
        else
            Srv.expect("RETR /d/f.bin")
                .reply("150 Opening\r\n")
                .sendData(Content.substr(Offset))
                .closeData()
                .reply("226 Transfer complete\r\n");
        scriptQuit();
    }
};

TEST_P(ReplaceDecisions, TargetAndModeDecideSkipOverwriteOrResume)
{
    const DecisionCase& C = GetParam();
    // A download's local target: the start of the file, or longer than it.
    const std::string Existing = PatternBytes(std::max<int64_t>(0, C.Target));
    if (C.Upload || C.Target >= 0) {
        ASSERT_TRUE(WriteFileBytes(local("f.bin"), C.Upload ? Content : Existing));
    }
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptProbe(C.Upload ? C.Target : 10000, C.Upload ? C.ListTarget : true);
    if (C.Offset < 0)
        Srv.expectClose();
    else
        scriptTransfer(C.Upload, C.Offset);
    fill("f.bin");
    Run.worker().ReplaceMode = C.Mode;
    Run.worker().CutTransfer = C.Cut;
    go(C.Upload ? tcUpload : tcDownload);

    if (C.Offset < 0) {
        EXPECT_EQ(Run.result().Result, trSkipped);
        EXPECT_FALSE(Run.record().sent(C.Upload ? "STOR" : "RETR"));
        EXPECT_FALSE(Run.record().sent("QUIT")) << "a skip drops the connection";
        if (!C.Upload) {
            EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Existing);
        }
        return;
    }
    EXPECT_EQ(Run.result().Result, C.Upload ? trUploaded : trDownloaded) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().sent("REST"), C.Offset > 0);
    if (C.Mode == rmResume && C.Target > 0 && C.Target < 10000 && C.Offset == 0) {
        EXPECT_THAT(Run.record().Responses, Contains(HasSubstr("is not a cut transfer of this file")));
    }
    if (C.Upload) {
        ASSERT_EQ(Srv.uploads().size(), 1u);
        EXPECT_TRUE(Srv.uploads()[0].Bytes == Content.substr(C.Offset));
    } else {
        EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Content);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ReplaceDecisions,
    ::testing::Values(
        DecisionCase{"DownloadNoLocalFile", false, rmResume, -1, true, 0},
        DecisionCase{"DownloadEmptyLocalFileWithResume", false, rmResume, 0, true, 0},
        DecisionCase{"DownloadEmptyLocalFileWithSkip", false, rmSkip, 0, true, 0},
        DecisionCase{"DownloadResume", false, rmResume, 3000, true, 3000},
        DecisionCase{"DownloadResumeWithTheListedDate",
                     false,
                     rmResume,
                     3000,
                     true,
                     3000,
                     {10000, EncodeDate(2020, 1, 1)}},
        DecisionCase{"DownloadWithoutARecordStartsAgain", false, rmResume, 3000, true, 0, {}},
        DecisionCase{"DownloadRecordOfAnotherSizeStartsAgain", false, rmResume, 3000, true, 0, {9000, 0}},
        DecisionCase{"DownloadRecordOfAnotherDateStartsAgain",
                     false,
                     rmResume,
                     3000,
                     true,
                     0,
                     {10000, EncodeDate(2019, 12, 31)}},
        DecisionCase{"DownloadResumeOfLargerLocalStartsAgain", false, rmResume, 12000, true, 0},
        DecisionCase{"DownloadOverwrite", false, rmOverwrite, 3000, true, 0},
        DecisionCase{"DownloadSkip", false, rmSkip, 3000, true, -1},
        DecisionCase{"DownloadUnknownModeSkips", false, 2, 3000, true, -1},
        DecisionCase{"UploadAbsent", true, rmResume, -1, false, 0},
        DecisionCase{"UploadEmptyListingIsAbsent", true, rmSkip, -1, true, 0},
        DecisionCase{"UploadSizeAfterFailedListResumes", true, rmResume, 3000, false, 3000},
        DecisionCase{"UploadResume", true, rmResume, 3000, true, 3000},
        DecisionCase{"UploadWithoutARecordStartsAgain", true, rmResume, 3000, true, 0, {}},
        DecisionCase{"UploadRecordOfAnotherDateStartsAgain",
                     true,
                     rmResume,
                     3000,
                     true,
                     0,
                     {10000, EncodeDate(2019, 12, 31)}},
        DecisionCase{"UploadResumeOfLargerRemoteStartsAgain", true, rmResume, 12000, true, 0},
        DecisionCase{"UploadOverwrite", true, rmOverwrite, 3000, true, 0},
        DecisionCase{"UploadSkip", true, rmSkip, 3000, true, -1}),
    [](const ::testing::TestParamInfo<DecisionCase>& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// A name holding the byte 0xFF

// The name goes out with the byte doubled. A server that follows the Telnet
// rules takes it back as one and lists the file under its name; one that
// does not stores the file under a name holding both bytes and answers as
// for any upload: its listing shows the other name, and the upload fails
// for good instead of being called complete.
struct StoredNameCase
{
    const char* Name;
    bool TelnetServer;
    std::string ListedName;
    int32_t Result;
};

class StoredName : public FtpThreadTest, public ::testing::WithParamInterface<StoredNameCase>
{
};

TEST_P(StoredName, AnUploadIsCompleteOnlyUnderItsOwnName)
{
    const StoredNameCase& C = GetParam();
    const std::string Remote = "/d/y\xFF.bin";
    const std::string Sent = C.TelnetServer ? Remote : "/d/y\xFF\xFF.bin"; // as the server reads it
    ASSERT_TRUE(WriteFileBytes(local("y.bin"), Content));
    if (C.TelnetServer)
        Srv.telnet();
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptListRefused("LIST " + Sent);
    Srv.expect("SIZE " + Sent).reply("550 No such file\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("STOR " + Sent).reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    scriptList("LIST " + Sent, FileLine(C.ListedName, 10000));
    scriptQuit();
    fill("y.bin");
    Run.worker().RemoteFile = Remote;
    go(tcUpload);
    EXPECT_EQ(Run.result().Result, C.Result) << Run.result().LastResponse;
    if (C.Result == trFailed) {
        EXPECT_TRUE(Run.result().Final);
        EXPECT_THAT(Run.result().LastResponse, HasSubstr("stored the file under another name"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StoredName,
    ::testing::Values(StoredNameCase{"FollowsTheTelnetRules", true, "y\xFF.bin", trUploaded},
                      StoredNameCase{"TakesBothBytes", false, "y\xFF\xFF.bin", trFailed}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// The date of an uploaded file

// After an upload the server's file takes the local file's date: MFMT, else
// the older MDTM with a time. What the server showed it takes goes back with
// the result, and a form known before is used at once; a server that knows
// neither (500, 501, 502, 504 to both) is asked nothing more. A refusal of
// this one file (550) teaches nothing.
struct UploadDateCase
{
    const char* Name;
    TModTimeCommand Known;
    std::vector<std::pair<std::string, std::string>> Exchange; // command, reply
    TModTimeCommand Learnt;
};

class UploadDate : public FtpThreadTest, public ::testing::WithParamInterface<UploadDateCase>
{
};

const char* const Stamp = "20190310154713"; // 1552232833, UTC
const std::string Mfmt = std::string("MFMT ") + Stamp + " /d/f.bin";
const std::string Mdtm = std::string("MDTM ") + Stamp + " /d/f.bin";

TEST_P(UploadDate, TheServerFileTakesTheLocalDate)
{
    const UploadDateCase& C = GetParam();
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content));
    ASSERT_TRUE(SetFileTimes(local("f.bin"), UnixToDateTime(1552232833), UnixToDateTime(1552232833), Now()));
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptListRefused("LIST /d/f.bin");
    Srv.expect("SIZE /d/f.bin").reply("550 No such file\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("STOR /d/f.bin").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    for (const auto& [Command, Reply] : C.Exchange)
        Srv.expect(Command).reply(Reply + "\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().SetRemoteDate = true;
    Run.worker().ModTimeCommand = C.Known;
    go(tcUpload);
    EXPECT_EQ(Run.result().Result, trUploaded) << Run.result().LastResponse;
    EXPECT_EQ(Run.result().ModTimeCommand, C.Learnt);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, UploadDate,
    ::testing::Values(
        UploadDateCase{"Mfmt",
                       TModTimeCommand::Unknown,
                       {{Mfmt, "213 Modify=20190310154713; /d/f.bin."}},
                       TModTimeCommand::Mfmt},
        UploadDateCase{"MdtmWhereMfmtIsUnknown",
                       TModTimeCommand::Unknown,
                       {{Mfmt, "500 Unknown command."}, {Mdtm, "213 File modification time set."}},
                       TModTimeCommand::Mdtm},
        UploadDateCase{"NeitherIsKnown",
                       TModTimeCommand::Unknown,
                       {{Mfmt, "502 Command not implemented."}, {Mdtm, "501 Syntax error."}},
                       TModTimeCommand::None},
        UploadDateCase{"ARefusalOfTheFileTeachesNothing",
                       TModTimeCommand::Unknown,
                       {{Mfmt, "550 Permission denied."}},
                       TModTimeCommand::Unknown},
        UploadDateCase{"AKnownMdtmGoesFirst",
                       TModTimeCommand::Mdtm,
                       {{Mdtm, "213 File modification time set."}},
                       TModTimeCommand::Mdtm},
        UploadDateCase{"AServerThatCannotIsNotAsked", TModTimeCommand::None, {}, TModTimeCommand::None}),
    [](const ::testing::TestParamInfo<UploadDateCase>& Info) { return std::string(Info.param.Name); });

// The worker tells what its target holds data of, once per run, before its
// result: a download at its first data, an upload once the server took its
// STOR. A transfer refused before that tells nothing: the target is as it
// was.
struct BegunCase
{
    const char* Name;
    bool Upload;
    bool Refused;
};

class TargetBegun : public FtpThreadTest, public ::testing::WithParamInterface<BegunCase>
{
};

TEST_P(TargetBegun, IsToldWithTheSourcesSizeAndDate)
{
    const BegunCase& C = GetParam();
    const TDateTime LocalDate = EncodeDate(2021, 3, 4) + EncodeTime(5, 6, 7, 0);
    if (C.Upload) {
        ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content));
        ASSERT_TRUE(SetFileTimes(local("f.bin"), LocalDate, LocalDate, LocalDate));
    }
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine("f.bin", C.Upload ? 3000 : 10000));
    Srv.expect("PASV").replyPasv();
    ScriptStep& Transfer = Srv.expect(C.Upload ? "STOR /d/f.bin" : "RETR /d/f.bin");
    if (C.Refused)
        Transfer.reply("550 Permission denied\r\n").closeData();
    else if (C.Upload)
        Transfer.reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    else
        Transfer.reply("150 Opening\r\n").sendData(Content.substr(0, 4000)).closeData().reply("426 Cut\r\n");
    if (C.Upload && !C.Refused)
        scriptQuit();
    else
        Srv.expectClose();
    fill("f.bin");
    Run.worker().ReplaceMode = rmOverwrite;
    go(C.Upload ? tcUpload : tcDownload);

    const auto& R = Run.record();
    if (C.Refused) {
        EXPECT_EQ(R.count("begun"), 0);
        return;
    }
    ASSERT_EQ(R.Begun.size(), 1u);
    EXPECT_EQ(R.Begun[0].Size, 10000);
    EXPECT_NEAR(R.Begun[0].Date, C.Upload ? LocalDate : EncodeDate(2020, 1, 1), 0.001 / SecsPerDay);
    EXPECT_LT(std::find(R.Order.begin(), R.Order.end(), "begun"),
              std::find(R.Order.begin(), R.Order.end(), "finished"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TargetBegun,
                         ::testing::Values(BegunCase{"ADownloadCutAfterItsFirstData", false, false},
                                           BegunCase{"AnUploadTheServerTook", true, false},
                                           BegunCase{"ARefusedDownload", false, true},
                                           BegunCase{"ARefusedUpload", true, true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The date an item carries may be older than the server's file: before a
// resume the file is listed again, and a record of another date is no cut
// transfer of the file as it is now.
class ResumeAgainstTheListedDate : public FtpThreadTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ResumeAgainstTheListedDate, DecidesWhetherTheRecordHolds)
{
    const bool Same = GetParam();
    const TDateTime ItemDate = EncodeDate(2020, 1, 1);
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content.substr(0, 3000)));
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("SIZE /d/f.bin").reply("213 10000\r\n");
    scriptList("LIST /d/f.bin",
               Same ? FileLine("f.bin", 10000) : "-rw-r--r--   1 owner group 10000 Feb 02  2020 f.bin\r\n");
    Srv.expect("PASV").replyPasv();
    if (Same)
        Srv.expect("REST 3000").reply("350 Restarting\r\n");
    Srv.expect("RETR /d/f.bin")
        .reply("150 Opening\r\n")
        .sendData(Content.substr(Same ? 3000 : 0))
        .closeData()
        .reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().RemoteDate = ItemDate;
    Run.worker().CutTransfer = {10000, ItemDate};
    go(tcDownload);

    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().sent("REST"), Same);
    EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Content);
}

INSTANTIATE_TEST_SUITE_P(Dates, ResumeAgainstTheListedDate, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Unchanged" : "ChangedSince");
                         });

class RefusedRest : public FtpThreadTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(RefusedRest, FallsBackToTheWholeFileOnce)
{
    const bool Upload = GetParam();
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), Upload ? Content : Content.substr(0, 3000)));
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine("f.bin", Upload ? 3000 : 10000));
    Srv.expect("PASV").replyPasv();
    Srv.expect("REST 3000").reply("502 REST not implemented\r\n");
    Srv.expect("PASV").replyPasv();
    if (Upload)
        Srv.expect("STOR /d/f.bin").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    else
        Srv.expect("RETR /d/f.bin")
            .reply("150 Opening\r\n")
            .sendData(Content)
            .closeData()
            .reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().CutTransfer = CutOfTheSource;
    go(Upload ? tcUpload : tcDownload);

    EXPECT_EQ(Run.result().Result, Upload ? trUploaded : trDownloaded) << Run.result().LastResponse;
    const std::vector<std::string> Sent = Srv.commands();
    EXPECT_EQ(
        std::count_if(Sent.begin(), Sent.end(), [](const std::string& C) { return C.rfind("REST", 0) == 0; }),
        1);
    if (Upload) {
        ASSERT_EQ(Srv.uploads().size(), 1u);
        EXPECT_TRUE(Srv.uploads()[0].Bytes == Content);
    } else {
        EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Content);
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, RefusedRest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Upload" : "Download");
                         });

// A server may take REST and refuse the STOR that follows it (one that does
// not allow restarted uploads): the file goes again whole, once, and the
// server's own reason is what a failure shows.
class RefusedRestartedStor : public FtpThreadTest
{
protected:
    // An upload resumed at 3000 whose STOR after REST is refused.
    void scriptRefusal()
    {
        ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content));
        scriptLogin();
        Srv.expect("TYPE I").reply("200 Type set to I\r\n");
        scriptList("LIST /d/f.bin", FileLine("f.bin", 3000));
        Srv.expect("PASV").replyPasv();
        Srv.expect("REST 3000").reply("350 Restarting at 3000. Send STORE or RETRIEVE\r\n");
        Srv.expect("STOR /d/f.bin")
            .reply("451 /d/f.bin: Append/Restart not permitted, try again\r\n")
            .closeData();
        Srv.expect("PASV").replyPasv();
    }
    // The second STOR is refused too: the run fails with the server's reason.
    void ExpectRefusedAgain(bool CloseFirst);
};

TEST_F(RefusedRestartedStor, SendsTheWholeFileOnce)
{
    scriptRefusal();
    Srv.expect("STOR /d/f.bin").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().CutTransfer = CutOfTheSource;
    go(tcUpload);

    EXPECT_EQ(Run.result().Result, trUploaded) << Run.result().LastResponse;
    ASSERT_EQ(Srv.uploads().size(), 1u);
    EXPECT_TRUE(Srv.uploads()[0].Bytes == Content);
    EXPECT_THAT(Run.record().Responses, Contains(HasSubstr("the whole file")));
}

TEST_F(RefusedRestartedStor, RefusedAgainFailsWithTheServersReason)
{
    ExpectRefusedAgain(false);
}

// The refusal may reach the client after the data connection's close, as it
// does across a network when the server closes first.
TEST_F(RefusedRestartedStor, RefusedAgainAfterClosingTheDataFailsWithTheServersReason)
{
    ExpectRefusedAgain(true);
}

void RefusedRestartedStor::ExpectRefusedAgain(bool CloseFirst)
{
    scriptRefusal();
    ScriptStep& Stor = Srv.expect("STOR /d/f.bin");
    const std::string Refusal = "553 /d/f.bin: Overwrite permission denied\r\n";
    if (CloseFirst)
        Stor.closeData().delay(100).reply(Refusal);
    else
        Stor.reply(Refusal).closeData();
    Srv.expectClose();
    fill("f.bin");
    Run.worker().CutTransfer = CutOfTheSource;
    go(tcUpload);

    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_EQ(Run.result().LastStatus, 553);
    EXPECT_EQ(Run.result().LastResponse, "553 /d/f.bin: Overwrite permission denied");
    EXPECT_TRUE(Srv.uploads().empty());
}

// A target of the source's size in resume mode. Same size is no proof of a
// whole file, and a listing tells the time to the minute at best (the day
// for older files): a file changed within that minute keeps its listed date.
// Only the server's exact time (MDTM), equal to the local copy's (which the
// download that made it gave it), proves a download whole; anything else
// goes again whole, and then takes the exact time when the server told it.
struct SameSizeCase
{
    const char* Name;
    bool Upload;
    int LocalSeconds; // the local file's time: the listed minute plus these seconds
    bool ItemDate;    // the item knows the date: SIZE is asked instead of LIST
    const char* Mdtm; // the reply to MDTM, "{exact}" for the exact time; nullptr: none asked
    int ExactSeconds; // the exact time MDTM gives: the listed minute plus these seconds
    bool Complete;    // skipped as already complete
    int TakenSeconds; // the time a whole download leaves: the listed minute plus these
};

class SameSizeTarget : public FtpThreadTest, public ::testing::WithParamInterface<SameSizeCase>
{
protected:
    // The listing line of the 10000-byte file at 12:34 on 1 January of this
    // year, and the moment it stands for here.
    static std::string MinuteLine() { return "-rw-r--r--   1 owner group 10000 Jan 01 12:34 f.bin\r\n"; }
    static TDateTime MinuteListed()
    {
        TFtpDirInfo Info;
        EXPECT_TRUE(ParseListingLine(MinuteLine().substr(0, MinuteLine().size() - 2), Info));
        EXPECT_EQ(Info.DateStep, ListedMinute);
        return Info.Date;
    }
    // The MDTM reply for a local moment: "213 YYYYMMDDHHMMSS" in UTC.
    static std::string MdtmReply(TDateTime Local)
    {
        const time_t Unix = static_cast<time_t>(DateTimeToUnix(Local));
        struct tm Utc;
        gmtime_r(&Unix, &Utc);
        char Text[32];
        strftime(Text, sizeof Text, "213 %Y%m%d%H%M%S\r\n", &Utc);
        return Text;
    }
};

TEST_P(SameSizeTarget, IsCompleteOnlyWithTheServersExactTime)
{
    const SameSizeCase& C = GetParam();
    const TDateTime Listed = MinuteListed();
    const auto At = [Listed](int Seconds) { return Listed + Seconds / SecsPerDay; };
    const std::string Changed = PatternBytes(10001).substr(1); // another file of the same size
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content));
    ASSERT_TRUE(SetFileTimes(local("f.bin"), At(C.LocalSeconds), At(C.LocalSeconds), At(C.LocalSeconds)));
    TDateTime Before = 0;
    ASSERT_TRUE(FileAge(local("f.bin"), Before));
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    if (C.ItemDate)
        Srv.expect("SIZE /d/f.bin").reply("213 10000\r\n");
    else
        scriptList("LIST /d/f.bin", MinuteLine());
    if (C.Mdtm)
        Srv.expect("MDTM /d/f.bin")
            .reply(std::string(C.Mdtm) == "{exact}" ? MdtmReply(At(C.ExactSeconds)) : C.Mdtm);
    if (!C.Complete) {
        Srv.expect("PASV").replyPasv();
        if (C.Upload)
            Srv.expect("STOR /d/f.bin").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
        else
            Srv.expect("RETR /d/f.bin")
                .reply("150 Opening\r\n")
                .sendData(Changed)
                .closeData()
                .reply("226 Done\r\n");
    }
    scriptQuit();
    fill("f.bin");
    Run.worker().SetDate = true;
    if (C.ItemDate)
        Run.worker().RemoteDate = Listed;
    go(C.Upload ? tcUpload : tcDownload);

    const TThreadItemResult& R = Run.result();
    EXPECT_FALSE(Run.record().sent("REST"));
    TDateTime After = 0;
    ASSERT_TRUE(FileAge(local("f.bin"), After));
    if (C.Complete) {
        EXPECT_EQ(R.Result, trSkipped) << R.LastResponse;
        EXPECT_TRUE(R.AlreadyComplete);
        EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Content);
        EXPECT_EQ(After, Before) << "the date of a skipped file changed";
        EXPECT_THAT(Run.record().Responses, Contains(HasSubstr("already complete, skipped")));
        return;
    }
    EXPECT_EQ(R.Result, C.Upload ? trUploaded : trDownloaded) << R.LastResponse;
    EXPECT_FALSE(R.AlreadyComplete);
    if (C.Upload) {
        ASSERT_EQ(Srv.uploads().size(), 1u);
        EXPECT_TRUE(Srv.uploads()[0].Bytes == Content);
        return;
    }
    EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Changed);
    EXPECT_NEAR(After, At(C.TakenSeconds), 0.001 / SecsPerDay);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameSizeTarget,
    ::testing::Values(
        // The copy has the listed minute; the server's file changed 27 s into it.
        SameSizeCase{"ChangedWithinTheListedMinute", false, 0, false, "{exact}", 27, false, 27},
        SameSizeCase{"WithTheExactTime", false, 27, false, "{exact}", 27, true, 0},
        SameSizeCase{"WithTheExactTimeAndTheItemsDate", false, 27, true, "{exact}", 27, true, 0},
        SameSizeCase{"ChangedAfterTheItemWasListed", false, 27, true, "{exact}", 3600, false, 3600},
        // Without the exact time nothing is proved: whole, and the listed date.
        SameSizeCase{"ServerWithoutMdtm", false, 0, false, "500 Unknown command\r\n", 0, false, 0},
        SameSizeCase{"MdtmRefusedForTheFile", false, 0, false, "550 Not a plain file\r\n", 0, false, 0},
        SameSizeCase{"MdtmWithoutATime", false, 0, false, "213 yesterday\r\n", 0, false, 0},
        // Nothing sets a remote file's time: a same-size upload goes again.
        SameSizeCase{"Upload", true, 0, false, nullptr, 0, false, 0}),
    [](const ::testing::TestParamInfo<SameSizeCase>& Info) { return std::string(Info.param.Name); });

// A server that does not know MDTM is not asked again on the same
// connection: the next same-size copy goes again whole at once.
TEST_F(FtpThreadTest, AServerWithoutMdtmIsAskedOncePerConnection)
{
    const std::string Line = "-rw-r--r--   1 owner group 10000 Jan 01  2020 ";
    for (const char* Name : {"f.bin", "g.bin"}) {
        ASSERT_TRUE(WriteFileBytes(local(Name), Content));
        ASSERT_TRUE(SetFileTimes(local(Name), EncodeDate(2020, 1, 1), EncodeDate(2020, 1, 1), 0));
    }
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", Line + "f.bin\r\n");
    Srv.expect("MDTM /d/f.bin").reply("502 Command not implemented\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptList("LIST /d/g.bin", Line + "g.bin\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/g.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().KeepConnection = true;
    Run.AfterFinished = [&](TThreadItem& W, const TThreadItemResult& R) {
        if (R.RunId != WorkerRun::TestRunId) {
            W.Release();
            return;
        }
        TThreadJob Next;
        Next.ItemId = 6;
        Next.RunId = 42;
        Next.LocalFile = local("g.bin");
        Next.RemoteFile = "/d/g.bin";
        Next.Binary = true;
        Next.Timeout = 20;
        EXPECT_TRUE(W.TakeNext(Next));
    };
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    ASSERT_TRUE(Run.waitEnded());

    const auto& R = Run.record();
    ASSERT_EQ(R.Results.size(), 2u);
    for (const TThreadItemResult& Each : R.Results)
        EXPECT_EQ(Each.Result, trDownloaded) << Each.LastResponse;
    EXPECT_EQ(std::count_if(R.Commands.begin(), R.Commands.end(),
                            [](const std::string& C) { return C.rfind("MDTM", 0) == 0; }),
              1);
}

// Some servers list one file under the path it was asked for. The probe
// takes that one entry when its name is the path, or ends in "/" and the
// file's name; any other name is another file.
struct ListedPathCase
{
    const char* Name;
    const char* Listed; // the name in the listing line
    bool Found;
};

class ListedPath : public FtpThreadTest, public ::testing::WithParamInterface<ListedPathCase>
{
};

TEST_P(ListedPath, IsTheFileOnlyWhenItEndsInItsName)
{
    const ListedPathCase& C = GetParam();
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine(C.Listed, 10000));
    if (!C.Found)
        Srv.expect("SIZE /d/f.bin").reply("213 10000\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    go(tcDownload);

    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    EXPECT_EQ(Run.result().RemoteSize, 10000);
    EXPECT_EQ(Run.result().RemoteDate, C.Found ? EncodeDate(2020, 1, 1) : -1.0);
    EXPECT_TRUE(ReadFileBytes(local("f.bin")) == Content);
}

INSTANTIATE_TEST_SUITE_P(Names, ListedPath,
                         ::testing::Values(ListedPathCase{"ThePathAsked", "/d/f.bin", true},
                                           ListedPathCase{"APathEndingInTheName", "d/f.bin", true},
                                           ListedPathCase{"AnotherFile", "/d/g.bin", false},
                                           ListedPathCase{"ANameEndingLikeIt", "/d/xf.bin", false},
                                           ListedPathCase{"ALongerName", "/d/f.bin.old", false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// An upload's probe finds the remote file under its path too: in skip mode
// it is then left alone.
TEST_F(FtpThreadTest, AnUploadFindsItsTargetListedUnderItsPath)
{
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), Content));
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine("/d/f.bin", 3000));
    Srv.expectClose();
    fill("f.bin");
    Run.worker().ReplaceMode = rmSkip;
    go(tcUpload);
    EXPECT_EQ(Run.result().Result, trSkipped) << Run.result().LastResponse;
    EXPECT_EQ(Run.result().RemoteSize, 3000);
    EXPECT_FALSE(Run.record().sent("SIZE"));
    EXPECT_TRUE(Srv.uploads().empty());
}

// A text (ASCII) item never resumes: its line ends make the local and the
// remote form differ in length, so the local size is no offset on the
// server. In resume mode a partial target goes again whole, in the form of
// its side.
class TextResume : public FtpThreadTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TextResume, SendsTheWholeFileInTheLinuxForm)
{
    const bool Upload = GetParam();
    ASSERT_TRUE(WriteFileBytes(local("f.txt"), Upload ? "one\ntwo\n" : "one\n"));
    scriptLogin();
    Srv.expect("TYPE A").reply("200 Type set to A\r\n");
    scriptList("LIST /d/f.txt", FileLine("f.txt", Upload ? 5 : 10));
    Srv.expect("PASV").replyPasv();
    if (Upload)
        Srv.expect("STOR /d/f.txt").reply("150 Go ahead\r\n").receiveData().reply("226 Stored\r\n");
    else
        Srv.expect("RETR /d/f.txt")
            .reply("150 Opening\r\n")
            .sendData("one\r\ntwo\r\n")
            .closeData()
            .reply("226 Done\r\n");
    scriptQuit();
    fill("f.txt");
    Run.worker().RemoteFile = "/d/f.txt";
    Run.worker().Binary = false;
    go(Upload ? tcUpload : tcDownload);

    EXPECT_EQ(Run.result().Result, Upload ? trUploaded : trDownloaded) << Run.result().LastResponse;
    EXPECT_FALSE(Run.record().sent("REST"));
    EXPECT_FALSE(Run.record().sent("SIZE"));
    if (Upload) {
        ASSERT_EQ(Srv.uploads().size(), 1u);
        EXPECT_EQ(Srv.uploads()[0].Bytes, "one\r\ntwo\r\n");
    } else {
        EXPECT_EQ(ReadFileBytes(local("f.txt")), "one\ntwo\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Directions, TextResume, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "Upload" : "Download");
                         });

TEST_F(FtpThreadTest, AnUnknownRemoteSizeNeverReplacesAKnownOne)
{
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptListRefused("LIST /d/f.bin");
    Srv.expect("SIZE /d/f.bin").reply("550 Could not get file size\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    fill("f.bin");
    Run.worker().RemoteSize = 10000;
    go(tcDownload);
    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
    EXPECT_THAT(Run.record().Sizes, IsEmpty());
    EXPECT_EQ(Run.result().RemoteSize, 10000);
}

// ---------------------------------------------------------------------------
// A worker that keeps its connection for the next job

class KeptConnection : public FtpThreadTest
{
protected:
    // The first job: f.bin downloaded whole, then the worker waits.
    void scriptFirstJob()
    {
        scriptDownloadStart();
        Srv.expect("RETR /d/f.bin")
            .reply("150 Opening\r\n")
            .sendData(Content)
            .closeData()
            .reply("226 Done\r\n");
    }
    void keep(int32_t TimeoutSeconds = 20)
    {
        fill("f.bin");
        Run.worker().KeepConnection = true;
        Run.worker().Timeout = TimeoutSeconds;
    }
    // The job after Job: h.bin, under the next run id.
    TThreadJob jobAfter(const TThreadJob& Job) const
    {
        TThreadJob After = Job;
        After.RunId = Job.RunId + 1;
        After.RemoteFile = "/d/h.bin";
        After.LocalFile = local("h.bin");
        return After;
    }
    TThreadJob nextJob() const
    {
        TThreadJob Job;
        Job.ItemId = 6;
        Job.RunId = 42;
        Job.LocalFile = local("g.bin");
        Job.RemoteFile = "/d/g.bin";
        Job.Binary = true;
        Job.RemoteDate = 40000.5; // known: the worker asks SIZE only
        Job.Timeout = 20;
        return Job;
    }
};

// The next job runs on the same logged-in connection (no new login, the
// TYPE stands); released, the worker says QUIT and ends.
TEST_F(KeptConnection, RunsTheNextJobOnItAndQuitsWhenReleased)
{
    scriptFirstJob();
    Srv.expect("SIZE /d/g.bin").reply("213 10000\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/g.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    keep();
    bool TookNext = false;
    Run.AfterFinished = [&](TThreadItem& W, const TThreadItemResult& R) {
        if (R.RunId == WorkerRun::TestRunId)
            TookNext = W.TakeNext(nextJob());
        else
            W.Release();
    };
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    ASSERT_TRUE(Run.waitEnded());

    EXPECT_TRUE(TookNext);
    const auto& R = Run.record();
    ASSERT_EQ(R.Results.size(), 2u);
    EXPECT_EQ(R.Results[0].Result, trDownloaded);
    EXPECT_TRUE(R.Results[0].Reusable);
    EXPECT_EQ(R.Results[1].RunId, 42);
    EXPECT_EQ(R.Results[1].ItemId, 6);
    EXPECT_EQ(R.Results[1].Result, trDownloaded) << R.Results[1].LastResponse;
    EXPECT_EQ(R.Results[1].RemoteSize, 10000);
    std::vector<std::string> Order = R.Order;
    std::erase(Order, "progress");
    EXPECT_EQ(Order, (std::vector<std::string>{"started", "size", "begun", "finished", "started", "size",
                                               "begun", "finished", "closed", "ended"}));
    EXPECT_EQ(Srv.connections(), 1);
    EXPECT_TRUE(ReadFileBytes(local("g.bin")) == Content);
}

// Unanswered, the worker ends by itself after its time-out; a job offered
// later is refused, so its owner starts it elsewhere.
TEST_F(KeptConnection, EndsByItselfWhenNobodyAnswers)
{
    scriptFirstJob();
    Srv.expect("QUIT").delay(2000).reply("221 Bye\r\n"); // the worker lives on meanwhile
    keep(1);
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().sent("QUIT"); }));
    ASSERT_TRUE(Run.alive());
    EXPECT_FALSE(Run.worker().TakeNext(nextJob()));
    ASSERT_TRUE(Run.waitEnded());
    EXPECT_EQ(Run.record().Results.size(), 1u);
}

// An abort ends the wait at once and drops the connection.
TEST_F(KeptConnection, AnAbortEndsTheWaitAtOnce)
{
    scriptFirstJob();
    Srv.expectClose();
    keep(120);
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().count("finished") == 1; }));
    QElapsedTimer Clock;
    Clock.start();
    TThreadItem& W = Run.worker();
    W.Abort();
    EXPECT_FALSE(W.TakeNext(nextJob()));
    ASSERT_TRUE(Run.waitEnded());
    EXPECT_LT(Clock.elapsed(), 15000);
    EXPECT_FALSE(Run.record().sent("QUIT"));
    EXPECT_EQ(Run.record().Results.size(), 1u);
}

// A job handed over while the run before still works is taken up the moment
// that run ends, without the owner's answer: the server sees it while the
// test's thread runs no event loop. Its size and date are known from its
// listing and its local file is new, so only PASV and RETR go out for it.
TEST_F(KeptConnection, AJobHandedAheadGoesOnWithoutTheOwner)
{
    scriptFirstJob();
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/g.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    scriptQuit();
    keep();
    Run.AfterFinished = [&](TThreadItem& W, const TThreadItemResult& R) {
        if (R.RunId == nextJob().RunId)
            W.Release();
    };
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    TThreadJob Next = nextJob();
    Next.RemoteSize = 10000;
    ASSERT_TRUE(Run.worker().TakeNext(Next));
    EXPECT_TRUE(Srv.waitForCommand("RETR /d/g.bin", 10000)) << "the worker waited for the owner";
    ASSERT_TRUE(Run.waitEnded());

    const auto& R = Run.record();
    ASSERT_EQ(R.Results.size(), 2u);
    EXPECT_TRUE(R.Results[0].Reusable);
    EXPECT_EQ(R.Results[1].RunId, 42);
    EXPECT_EQ(R.Results[1].Result, trDownloaded) << R.Results[1].LastResponse;
    EXPECT_EQ(R.Results[1].RemoteSize, 10000);
    std::vector<std::string> Order = R.Order;
    std::erase(Order, "progress");
    EXPECT_EQ(Order, (std::vector<std::string>{"started", "size", "begun", "finished", "started", "begun",
                                               "finished", "closed", "ended"}));
    EXPECT_FALSE(R.sent("SIZE"));
    EXPECT_EQ(Srv.connections(), 1);
    EXPECT_TRUE(ReadFileBytes(local("g.bin")) == Content);
}

// Two jobs handed over ahead run in turn, both without the owner's answer,
// and their results come in the order of the runs.
TEST_F(KeptConnection, TwoJobsHandedAheadRunInTurnWithoutTheOwner)
{
    scriptFirstJob();
    for (const char* Name : {"g.bin", "h.bin"}) {
        Srv.expect("PASV").replyPasv();
        Srv.expect(std::string("RETR /d/") + Name)
            .reply("150 Opening\r\n")
            .sendData(Content)
            .closeData()
            .reply("226 Done\r\n");
    }
    scriptQuit();
    keep();
    TThreadJob Next = nextJob();
    Next.RemoteSize = 10000;
    const TThreadJob Second = jobAfter(Next);
    Run.AfterFinished = [&](TThreadItem& W, const TThreadItemResult& R) {
        if (R.RunId == Second.RunId)
            W.Release();
    };
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    ASSERT_TRUE(Run.worker().TakeNext(Next));
    ASSERT_TRUE(Run.worker().TakeNext(Second));
    EXPECT_TRUE(Srv.waitForCommand("RETR /d/h.bin", 10000)) << "the worker waited for the owner";
    ASSERT_TRUE(Run.waitEnded());

    const auto& R = Run.record();
    ASSERT_EQ(R.Results.size(), 3u);
    for (size_t I = 0; I < 3; ++I) {
        EXPECT_EQ(R.Results[I].Result, trDownloaded) << I << ": " << R.Results[I].LastResponse;
        EXPECT_TRUE(R.Results[I].Reusable) << I;
    }
    EXPECT_EQ(R.Results[1].RunId, Next.RunId);
    EXPECT_EQ(R.Results[2].RunId, Second.RunId);
    EXPECT_EQ(Srv.connections(), 1);
    for (const char* Name : {"g.bin", "h.bin"})
        EXPECT_TRUE(ReadFileBytes(local(Name)) == Content) << Name;
}

// A job handed over ahead is never run after a run that failed (the
// connection is dropped), nor once it was taken back; taken back, the
// worker waits for an answer as before.
TEST_F(KeptConnection, AJobHandedAheadIsDroppedAfterAFailureAndCanBeTakenBack)
{
    for (const bool Fails : {true, false}) {
        SCOPED_TRACE(Fails ? "the run fails" : "taken back");
        ScriptedFtpServer Server;
        WorkerRun Worker;
        Server.greet("220 Scripted server ready\r\n");
        Server.expect("USER bob").reply("331 Password required\r\n");
        Server.expect("PASS secret").reply("230 Logged in\r\n");
        Server.expect("TYPE I").reply("200 Type set to I\r\n");
        Server.expect("SIZE /d/f.bin").delay(300).reply("213 10000\r\n");
        Server.expect("PASV").replyPasv();
        if (Fails) {
            Server.expect("RETR /d/f.bin").reply("550 Permission denied\r\n").closeData();
            Server.expectClose();
        } else {
            Server.expect("RETR /d/f.bin")
                .reply("150 Opening\r\n")
                .sendData(Content)
                .closeData()
                .reply("226 Done\r\n");
            Server.expect("QUIT").reply("221 Bye\r\n");
        }
        FillWorker(Worker.worker(), Server.port(), local(Fails ? "f1.bin" : "f2.bin"));
        Worker.worker().RemoteDate = 40000.5;
        Worker.worker().KeepConnection = true;
        Worker.AfterFinished = [](TThreadItem& W, const TThreadItemResult&) { W.Release(); };
        Server.start();
        Worker.start(tcDownload);
        TThreadJob Next = nextJob();
        Next.RemoteSize = 10000;
        const TThreadJob Second = jobAfter(Next);
        ASSERT_TRUE(Worker.worker().TakeNext(Next));
        ASSERT_TRUE(Worker.worker().TakeNext(Second));
        TThreadJob Third = Second;
        Third.RunId = Second.RunId + 1;
        EXPECT_FALSE(Worker.worker().TakeNext(Third)) << "at most " << TThreadItem::MaxJobsAhead << " ahead";
        if (!Fails) {
            EXPECT_TRUE(Worker.worker().Retract(Next.RunId));
            EXPECT_FALSE(Worker.worker().Retract(Next.RunId)) << "taken back once";
            EXPECT_TRUE(Worker.worker().Retract(Second.RunId));
        }
        ASSERT_TRUE(Worker.waitEnded());
        EXPECT_TRUE(Server.waitDone(20000));
        EXPECT_THAT(Server.failures(), IsEmpty());
        ASSERT_EQ(Worker.record().Results.size(), 1u);
        EXPECT_EQ(Worker.record().Results[0].Reusable, !Fails);
        for (const char* Name : {"g.bin", "h.bin"}) {
            EXPECT_FALSE(Worker.record().sent(std::string("RETR /d/") + Name));
            EXPECT_FALSE(FileExists(local(Name)));
        }
    }
}

// ---------------------------------------------------------------------------
// A download whose size its listing gave

// Measured against the size its listing gave: should the copy differ from
// it, the server is asked for the size now (the file changed since it was
// listed), and only a copy of that size is whole.
struct ListedSizeCase
{
    const char* Name;
    int64_t Listed;
    const char* SizeReply; // to the SIZE after the transfer; nullptr: none asked
    int32_t Result;
};

class ListedSize : public FtpThreadTest, public ::testing::WithParamInterface<ListedSizeCase>
{
};

TEST_P(ListedSize, IsCheckedWithTheServerOnlyWhenTheCopyDiffers)
{
    const ListedSizeCase& C = GetParam();
    scriptLogin();
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    if (C.SizeReply)
        Srv.expect("SIZE /d/f.bin").reply(C.SizeReply);
    scriptQuit();
    fill("f.bin");
    Run.worker().RemoteSize = C.Listed;
    Run.worker().RemoteDate = 40000.5;
    go(tcDownload);

    EXPECT_EQ(Run.result().Result, C.Result) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().count("size"), 0);
    if (C.Result == trDownloaded) {
        EXPECT_EQ(Run.result().RemoteSize, 10000);
    } else {
        EXPECT_EQ(Run.result().LastResponse, "! Transfer incomplete: 10000 of 12000 bytes (226 Done)");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ListedSize,
                         ::testing::Values(ListedSizeCase{"Holds", 10000, nullptr, trDownloaded},
                                           ListedSizeCase{"GrewSince", 9000, "213 10000\r\n", trDownloaded},
                                           ListedSizeCase{"ChangedAgain", 9000, "213 12000\r\n", trFailed}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// ---------------------------------------------------------------------------
// Login styles

struct LoginCase
{
    int Style;
    std::vector<std::string> Commands;
};

class LoginStyles : public FtpThreadTest, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(LoginStyles, SendTheStylesCommandsInOrder)
{
    const LoginCase& C = GetParam();
    Srv.greet("220 Firewall ready\r\n");
    for (const std::string& Cmd : C.Commands) {
        const std::string Verb = Cmd.substr(0, 4);
        Srv.expect(Cmd).reply(Verb == "USER"   ? "331 Password required\r\n"
                              : Verb == "OPEN" ? "220 Connected\r\n"
                              : Verb == "SITE" ? "200 OK\r\n"
                                               : "230 Logged in\r\n");
    }
    Srv.expect("TYPE I").reply("200 Type set to I\r\n");
    scriptList("LIST /d/f.bin", FileLine("f.bin", 10000));
    Srv.expectClose();
    ASSERT_TRUE(WriteFileBytes(local("f.bin"), "x"));
    fill("f.bin");
    TThreadItem& W = Run.worker();
    const bool Direct = C.Style % 128 == 0 || C.Style % 128 >= 9;
    if (!Direct) {
        W.Host = "target.example";
        W.Port = "2121";
    }
    W.ProxyType = static_cast<uint8_t>(C.Style);
    W.ProxyHost = "127.0.0.1";
    W.ProxyPort = std::to_string(Srv.port());
    W.ProxyUser = "fwuser";
    W.ProxyPassword = "fwpass";
    W.ReplaceMode = rmSkip;
    go(tcDownload);
    EXPECT_EQ(Run.result().Result, trSkipped) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().count("started"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, LoginStyles,
    ::testing::Values(
        LoginCase{0, {"USER bob", "PASS secret"}}, LoginCase{9, {"USER bob", "PASS secret"}},
        LoginCase{10, {"USER bob", "PASS secret"}},
        LoginCase{1, {"USER fwuser", "PASS fwpass", "USER bob@target.example", "PASS secret"}},
        LoginCase{129, {"USER fwuser", "PASS fwpass", "USER bob@target.example", "PASS secret"}},
        LoginCase{2, {"USER fwuser", "PASS fwpass", "SITE target.example:2121", "USER bob", "PASS secret"}},
        LoginCase{3, {"OPEN target.example:2121", "USER bob", "PASS secret"}},
        LoginCase{4, {"USER fwuser", "PASS fwpass", "USER bob", "PASS secret"}},
        LoginCase{5, {"USER bob@target.example", "PASS secret"}},
        LoginCase{6, {"USER fwuser@target.example", "PASS fwpass", "USER bob", "PASS secret"}},
        LoginCase{7, {"USER bob@fwuser@target.example", "PASS secret@fwpass", "PASS secret"}},
        LoginCase{8, {"USER bob@target.example fwuser", "PASS secret", "ACCT fwpass"}}),
    [](const ::testing::TestParamInfo<LoginCase>& Info) {
        return "Style" + std::to_string(Info.param.Style);
    });

TEST_F(FtpThreadTest, AnUnknownLoginStyleFailsWithoutConnecting)
{
    fill("f.bin");
    Run.worker().ProxyType = 11;
    Run.run(tcDownload);
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_THAT(Run.result().LastResponse, HasSubstr("login style"));
    EXPECT_EQ(Run.record().count("started"), 0);
    EXPECT_TRUE(Run.record().Commands.empty());
    EXPECT_EQ(Run.record().count("closed"), 0);
}

TEST_F(FtpThreadTest, ARefusedLoginFailsAndDropsTheConnection)
{
    Srv.greet("220 ready\r\n");
    Srv.expect("USER bob").reply("331 Password required\r\n");
    Srv.expect("PASS secret").reply("530 Login incorrect\r\n");
    Srv.expectClose();
    fill("f.bin");
    go(tcDownload);
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_EQ(Run.result().LastStatus, 530);
    EXPECT_THAT(Run.result().LastResponse, HasSubstr("530"));
    EXPECT_TRUE(Run.result().Final); // another attempt would be refused the same way
    EXPECT_EQ(Run.record().count("started"), 0);
}

// Only a password refused for good ends the item's attempts: a server that
// is full for now, a refused user name or a closing server may let the next
// attempt in.
TEST(FtpThreadLoginTest, OnlyARefusedPasswordIsFinal)
{
    struct
    {
        const char* UserReply;
        const char* PassReply; // nullptr: no PASS follows
        bool Final;
    } Cases[] = {
        {"331 Password required\r\n", "530 Login incorrect.\r\n", true},
        {"331 Password required\r\n", "530 Authentication failed.\r\n", true},
        {"331 Password required\r\n", "530 Sorry, too many users are logged in, try again later.\r\n", false},
        {"331 Password required\r\n", "530 Maximum number of clients (5) reached.\r\n", false},
        {"331 Password required\r\n", "421 Service not available.\r\n", false},
        {"530 This server is anonymous only.\r\n", nullptr, false},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.PassReply ? C.PassReply : C.UserReply);
        ScriptedFtpServer Srv;
        Srv.greet("220 ready\r\n");
        Srv.expect("USER bob").reply(C.UserReply);
        if (C.PassReply)
            Srv.expect("PASS secret").reply(C.PassReply);
        Srv.expectClose();
        Srv.start();
        WorkerRun Run;
        FillWorker(Run.worker(), Srv.port(), QDir::currentPath().toStdString() + "/never.bin");
        Run.run(tcDownload);
        EXPECT_EQ(Run.result().Result, trFailed);
        EXPECT_EQ(Run.result().Final, C.Final);
        EXPECT_TRUE(Srv.waitDone(20000));
        EXPECT_THAT(Srv.failures(), IsEmpty());
    }
}

// A local side that cannot take the file is told with the system's reason;
// a folder that is missing or no folder, or a local file gone, cannot be
// mended by another attempt, a full disk may be. No RETR goes out for a
// target that cannot be made.
TEST_F(FtpThreadTest, LocalFailuresSayWhyAndOnlyLastingOnesAreFinal)
{
    ASSERT_TRUE(WriteFileBytes(local("plain"), "x"));
    struct
    {
        TThreadCommand Command;
        std::string Local;
        const char* Text;
        bool Final;
    } Cases[] = {
        {tcDownload, local("missing/f.bin"), ": No such file or directory", true},
        {tcDownload, local("plain/f.bin"), ": Not a directory", true},
        {tcDownload, "/dev/full", "Cannot write the local file /dev/full: No space left on device", false},
        {tcUpload, local("gone.bin"), "Cannot open the local file", true},
    };
    Srv.allow("TYPE I").reply("200 Type set to I\r\n");
    Srv.allow(Match::prefix("PASV")).replyPasv();
    Srv.allow("LIST /d/f.bin")
        .reply("150 Here comes the listing\r\n")
        .sendData(FileLine("f.bin", 10000))
        .closeData()
        .reply("226 Listing done\r\n");
    Srv.allow("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content).closeData().reply("226 Done\r\n");
    Srv.allow("QUIT").reply("221 Bye\r\n");
    for (size_t I = 0; I < std::size(Cases); ++I) {
        if (I > 0)
            Srv.nextConnection();
        scriptLogin();
        Srv.expectClose();
    }
    Srv.start();
    Started = true;
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.Local);
        WorkerRun One;
        FillWorker(One.worker(), Srv.port(), C.Local);
        One.run(C.Command);
        EXPECT_EQ(One.result().Result, trFailed);
        EXPECT_THAT(One.result().LastResponse, HasSubstr(C.Text));
        EXPECT_THAT(One.result().LastResponse, Not(HasSubstr("550")));
        EXPECT_THAT(One.result().LastResponse, Not(HasSubstr("426")));
        EXPECT_EQ(One.result().Final, C.Final);
        EXPECT_EQ(One.record().sent("RETR"), C.Local == "/dev/full");
    }
    EXPECT_FALSE(DirectoryExists(local("missing")));
}

// Progress notices are held to a few a second, but what a held-back notice
// would have shown goes out in time: a transfer that stalls after a burst
// shows the bytes that arrived, not the count before the burst.
TEST_F(FtpThreadTest, AStalledDownloadShowsTheBytesThatArrived)
{
    scriptDownloadStart();
    Srv.expect("RETR /d/f.bin")
        .reply("150 Opening\r\n")
        .sendData(Content)
        .delay(3000)
        .closeData()
        .reply("226 Transfer complete\r\n");
    scriptQuit();
    fill("f.bin");
    Srv.start();
    Started = true;
    Run.start(tcDownload);
    const auto& R = Run.record();
    EXPECT_TRUE(Run.waitFor([&] { return !R.Counts.empty() && R.Counts.back() == 10000; }, 2000))
        << ::testing::PrintToString(R.Counts);
    EXPECT_EQ(R.count("finished"), 0) << "the stall was not seen";
    ASSERT_TRUE(Run.waitEnded());
    EXPECT_EQ(Run.result().Result, trDownloaded) << Run.result().LastResponse;
}

// ---------------------------------------------------------------------------
// Folder walk

TEST(LocalPathOfRemoteTest, OnlyPlainNamesBelowTheBaseArePlaced)
{
    struct Case
    {
        const char* Base;
        const char* Remote;
        const char* Local; // nullptr: refused
    };
    const Case Cases[] = {
        {"/pub/", "/pub/docs/", "/dl/docs/"},
        {"/pub", "/pub/docs/a.txt", "/dl/docs/a.txt"},
        {"/", "/top/", "/dl/top/"},
        {"", "/top/x", "/dl/top/x"},
        {"/pub/", "/pub/", "/dl/"},
        {"/pub/", "/pub/a b/c\\d", "/dl/a b/c\\d"},
        {"/pub/", "/other/docs/", nullptr},
        {"/pub/", "/public/x", nullptr},
        {"/pub/", "/pub/../etc/passwd", nullptr},
        {"/pub/", "/pub/docs/../../x", nullptr},
        {"/pub/", "/pub/./x", nullptr},
        {"/pub/", "/pub/a//x", nullptr},
        {"/pub/", "/pub/..", nullptr},
    };
    for (const Case& C : Cases) {
        std::string Local = "unchanged";
        const bool Placed = LocalPathOfRemote("/dl", C.Base, C.Remote, Local);
        EXPECT_EQ(Placed, C.Local != nullptr) << C.Base << " " << C.Remote;
        EXPECT_EQ(Local, C.Local ? C.Local : "") << C.Base << " " << C.Remote;
    }
    std::string Local;
    EXPECT_FALSE(LocalPathOfRemote("", "/", "/a", Local)) << "no local root, no place";
    EXPECT_FALSE(LocalPathOfRemote("/dl", "/", std::string("/a\0b", 4), Local));
}

class FolderWalk : public FtpThreadTest
{
protected:
    void fillWalk()
    {
        fill("dl");
        TThreadItem& W = Run.worker();
        W.LocalFile = local("dl");
        W.RemoteFile = "/top/";
        W.RemoteDir = "/";
        W.Binary = false;
    }
    void scriptWalkStart()
    {
        scriptLogin();
        Srv.expect("PWD").reply("257 \"/\" is the current directory\r\n");
        Srv.expect("TYPE A").reply("200 Type set to A\r\n");
    }
    void scriptFolder(const std::string& Path, const std::string& Lines)
    {
        Srv.expect("CWD " + Path).reply("250 OK\r\n");
        scriptList("LIST", Lines);
    }
    // Runs the scripted walk, which must stop at the bound of What.
    void walkUntilStopped(const char* What, int Limit)
    {
        scriptQuit();
        fillWalk();
        go(tcExplore);
        EXPECT_EQ(Run.result().Result, trFailed);
        EXPECT_THAT(Run.result().LastResponse, HasSubstr(Format("more than %d %s", Limit, What)));
    }
    // The files reported: remote path and size.
    std::vector<std::pair<std::string, int64_t>> files() const
    {
        std::vector<std::pair<std::string, int64_t>> Out;
        for (const kxtest::FoundFile& F : Run.record().Files)
            Out.emplace_back(F.Path, F.Size);
        return Out;
    }
    std::vector<std::pair<std::string, std::string>> placed(std::initializer_list<const char*> Paths)
    {
        std::vector<std::pair<std::string, std::string>> Out;
        for (const char* P : Paths)
            Out.emplace_back(P, local("dl") + P);
        return Out;
    }
};

TEST_F(FolderWalk, NamesThatAreNotPlainNeverBecomeLocalPaths)
{
    scriptWalkStart();
    scriptFolder("/top", DirLine("sub") + FileLine("ok.txt", 5) + FileLine("../evil.txt", 5) + DirLine("..") +
                             DirLine(".") + FileLine("a/b.txt", 5) + DirLine("../../etc") +
                             FileLine("/etc/passwd", 5) + "total 8\r\n");
    scriptFolder("/top/sub", FileLine("deep.txt", 7));
    scriptQuit();
    fillWalk();
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().Folders, placed({"/top/", "/top/sub/"}));
    EXPECT_EQ(files(),
              (std::vector<std::pair<std::string, int64_t>>{{"/top/ok.txt", 5}, {"/top/sub/deep.txt", 7}}));
    ASSERT_FALSE(Run.record().Files.empty());
    EXPECT_EQ(Run.record().Files[0].Local, local("dl") + "/top/ok.txt");
    EXPECT_TRUE(DirectoryExists(local("dl/top/sub")));
    // Nothing was made beside the target.
    EXPECT_EQ(QDir(QString::fromStdString(Folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"dl"});
}

TEST_F(FolderWalk, EmptyFoldersAreReportedAndMadeLocally)
{
    scriptWalkStart();
    scriptFolder("/top", DirLine("a") + DirLine("empty") + FileLine("c.txt", 3));
    scriptFolder("/top/a", DirLine("b"));
    scriptFolder("/top/empty", "");
    scriptFolder("/top/a/b", FileLine("f1", 9));
    scriptQuit();
    fillWalk();
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().Folders, placed({"/top/", "/top/a/", "/top/empty/", "/top/a/b/"}));
    EXPECT_EQ(files(), (std::vector<std::pair<std::string, int64_t>>{{"/top/c.txt", 3}, {"/top/a/b/f1", 9}}));
    EXPECT_TRUE(DirectoryExists(local("dl/top/empty")));
    EXPECT_TRUE(DirectoryExists(local("dl/top/a/b")));
}

TEST_F(FolderWalk, ALinkLoopIsNotFollowedAndALinkThatIsNoFolderIsAFile)
{
    const std::string Top =
        LinkLine("loop", "/top") + LinkLine("flink", "f.txt") + FileLine("f.txt", 3) + DirLine("sub");
    scriptWalkStart();
    scriptFolder("/top", Top);
    scriptFolder("/top/loop", Top); // the link leads back to /top
    Srv.expect("CWD /top/flink").reply("550 Not a directory\r\n");
    scriptFolder("/top/sub", LinkLine("up", ".."));
    scriptFolder("/top/sub/up", Top); // /top again, two levels up the walk
    scriptQuit();
    fillWalk();
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    EXPECT_EQ(Run.record().Folders, placed({"/top/", "/top/sub/"}));
    // A link's own length is not the file's size: it is left unknown.
    EXPECT_EQ(files(), (std::vector<std::pair<std::string, int64_t>>{{"/top/f.txt", 3}, {"/top/flink", -1}}));
    EXPECT_THAT(Run.record().Responses, Contains(HasSubstr("/top/loop/")));
    EXPECT_FALSE(DirectoryExists(local("dl/top/loop")));
}

// A link to a file chosen as a folder to walk: the server refuses the CWD,
// lists the link, and the walk hands it over as a file, placed where the
// link's name says.
TEST_F(FolderWalk, AStartingLinkToAFileIsFetchedAsAFile)
{
    scriptWalkStart();
    Srv.expect("CWD /top/flink").reply("550 Not a directory\r\n");
    scriptList("LIST /top/flink", LinkLine("flink", "f.txt"));
    scriptQuit();
    fillWalk();
    Run.worker().RemoteFile = "/top/flink/";
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    EXPECT_TRUE(Run.record().Folders.empty());
    ASSERT_EQ(files(), (std::vector<std::pair<std::string, int64_t>>{{"/top/flink", -1}}));
    EXPECT_EQ(Run.record().Files[0].Local, local("dl") + "/top/flink");
    EXPECT_FALSE(DirectoryExists(local("dl/top/flink")));
}

// A loop the listings cannot show (a server that lists a link as a plain
// folder) is cut at the depth limit, and the empty local folders that walk
// made go again, deepest first: never a folder that was there before, nor
// one that is no longer empty.
TEST_F(FolderWalk, AnEndlessTreeIsCutAtTheDepthLimitAndLeavesNoEmptyFolders)
{
    const int Filled = 10; // the level whose folder gets a file while the walk runs
    const auto Level = [this](int Depth) {
        std::string Path = local("dl/top");
        for (int i = 0; i < Depth; ++i)
            Path += "/d";
        return Path;
    };
    ASSERT_TRUE(ForceDirectories(Level(2)));
    scriptWalkStart();
    for (int Depth = 0; Depth <= TThreadItem::MaxWalkDepth; ++Depth) {
        ScriptStep& Cwd = Srv.expect(Match::regex("CWD /top(/d)*"));
        if (Depth == Filled + 1)
            Cwd.delay(2000); // while the test puts a file into the folder above
        Cwd.reply("250 OK\r\n");
        scriptList("LIST", DirLine("d"));
    }
    scriptQuit();
    fillWalk();
    Srv.start();
    Started = true;
    Run.start(tcExplore);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().Folders.size() > static_cast<size_t>(Filled); }));
    ASSERT_TRUE(WriteFileBytes(Level(Filled) + "/mine.txt", "mine"));
    ASSERT_TRUE(Run.waitEnded());
    Run.checkContract();

    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_THAT(Run.result().LastResponse, HasSubstr("levels"));
    EXPECT_EQ(Run.record().Folders.size(), static_cast<size_t>(TThreadItem::MaxWalkDepth + 1));
    EXPECT_TRUE(Run.record().Files.empty());
    EXPECT_EQ(ReadFileBytes(Level(Filled) + "/mine.txt"), "mine");
    EXPECT_FALSE(DirectoryExists(Level(Filled + 1)));
    EXPECT_TRUE(DirectoryExists(Level(2))) << "a folder that was there before";
}

// One unreadable sub-folder fails on its own (reported with its reply, never
// made locally) and the walk goes on with the rest of the tree; a listing
// refused after a good CWD counts the same.
TEST_F(FolderWalk, ASubFolderThatCannotBeEnteredFailsOnItsOwnAndTheWalkGoesOn)
{
    scriptWalkStart();
    scriptFolder("/top", FileLine("a.txt", 1) + DirLine("locked") + DirLine("nolist") + DirLine("open"));
    Srv.expect("CWD /top/locked").reply("550 Permission denied\r\n");
    Srv.expect("CWD /top/nolist").reply("250 OK\r\n");
    scriptListRefused("LIST");
    scriptFolder("/top/open", FileLine("b.txt", 2));
    scriptQuit();
    fillWalk();
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trExplored) << Run.result().LastResponse;
    EXPECT_EQ(files(),
              (std::vector<std::pair<std::string, int64_t>>{{"/top/a.txt", 1}, {"/top/open/b.txt", 2}}));
    EXPECT_EQ(Run.record().Folders, placed({"/top/", "/top/open/"}));
    EXPECT_EQ(Run.record().FailedFolders,
              (std::vector<std::pair<std::string, std::string>>{{"/top/locked/", "550 Permission denied"},
                                                                {"/top/nolist/", "550 No such file"}}));
    EXPECT_FALSE(DirectoryExists(local("dl/top/locked")));
    EXPECT_TRUE(DirectoryExists(local("dl/top/open")));
}

// Without a sound connection nothing more can be listed: the walk fails, as
// it does when its starting folder cannot be entered.
class WalkFailure : public FolderWalk, public ::testing::WithParamInterface<bool>
{
};

TEST_P(WalkFailure, FailsTheWalk)
{
    const bool AtStart = GetParam();
    scriptWalkStart();
    if (AtStart) {
        Srv.expect("CWD /top").reply("550 Permission denied\r\n");
        scriptListRefused("LIST /top"); // no link or file either
        Srv.expectClose();
    } else {
        scriptFolder("/top", FileLine("a.txt", 1) + DirLine("sub"));
        Srv.expect("CWD /top/sub").dropControl();
    }
    fillWalk();
    go(tcExplore);

    EXPECT_EQ(Run.result().Result, trFailed);
    if (AtStart) {
        EXPECT_EQ(Run.result().LastResponse, "550 Permission denied") << "the refusal is the reply";
    }
    EXPECT_TRUE(Run.record().FailedFolders.empty());
    EXPECT_FALSE(Run.record().sent("QUIT"));
    EXPECT_EQ(DirectoryExists(local("dl/top")), !AtStart) << "a folder is made once listed";
}

INSTANTIATE_TEST_SUITE_P(Where, WalkFailure, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                             return std::string(Info.param ? "AtTheStart" : "ConnectionLost");
                         });

// A tree where every folder holds 60 folders and 60 files: the walk counts
// the folders it finds, not only those it listed, so it stops after some
// 1,700 listings, and the empty local folders it made go again.
TEST_F(FolderWalk, AWideEndlessTreeStopsAtTheFolderBound)
{
    std::string Lines;
    for (int i = 0; i < 60; ++i)
        Lines += DirLine(Format("d%02d", i)) + FileLine(Format("f%02d", i), 10);
    scriptWalkStart();
    Srv.allow(Match::regex("CWD /top(/d[0-9]{2})*")).reply("250 OK\r\n");
    Srv.allow("PASV").replyPasv();
    Srv.allow("LIST").reply("150 Listing\r\n").sendData(Lines).closeData().reply("226 Done\r\n");
    walkUntilStopped("folders", TThreadItem::MaxWalkFolders);
    const size_t Listed = Run.record().Folders.size();
    EXPECT_EQ(Listed, static_cast<size_t>((TThreadItem::MaxWalkFolders - 1) / 60 + 1));
    EXPECT_LE(Run.record().Files.size(), Listed * 60);
    size_t Made = 0;
    for (QDirIterator It(QString::fromStdString(local("dl")), QDir::Dirs | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         It.hasNext(); It.next())
        ++Made;
    EXPECT_EQ(Made, 0u) << "the stopped walk left empty folders";
}

TEST_F(FolderWalk, AFolderOfTooManyFilesStopsAtTheFileBound)
{
    std::string Lines;
    Lines.reserve(static_cast<size_t>(TThreadItem::MaxWalkFiles + 1) * 64);
    for (int i = 0; i <= TThreadItem::MaxWalkFiles; ++i)
        Lines += FileLine(Format("f%06d", i), 1);
    // The worker takes its time over this listing (a quarter of a minute under
    // the address sanitizer beside other tests) before it says QUIT.
    Srv.setTimeout(120000);
    scriptWalkStart();
    scriptFolder("/top", Lines);
    walkUntilStopped("files", TThreadItem::MaxWalkFiles);
    EXPECT_LE(Run.record().Files.size(), static_cast<size_t>(TThreadItem::MaxWalkFiles));
}

TEST_F(FolderWalk, AStartingFolderOutsideTheBaseIsRefused)
{
    scriptLogin();
    scriptQuit();
    fillWalk();
    Run.worker().RemoteDir = "/elsewhere/";
    go(tcExplore);
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_TRUE(Run.record().Folders.empty());
    EXPECT_FALSE(DirectoryExists(local("dl")));
}

// ---------------------------------------------------------------------------
// Abort and deletion while the worker waits on the server

TEST_F(FolderWalk, AbortStopsAWalkAtOnce)
{
    scriptWalkStart();
    Srv.expect("CWD /top").reply("250 OK\r\n");
    Srv.expect("PASV").replyPasv();
    Srv.expect("LIST").reply("150 Here comes the listing\r\n"); // and then nothing
    Srv.expectClose();
    fillWalk();
    startStalled(tcExplore);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().sent("LIST"); }));
    QElapsedTimer Clock;
    Clock.start();
    Run.worker().Abort();
    ASSERT_TRUE(Run.waitEnded());
    EXPECT_LT(Clock.elapsed(), 15000);
    Run.checkContract();
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_EQ(Run.result().LastResponse, "Aborted.");
}

TEST_F(FtpThreadTest, AbortMidTransferKeepsThePartAndTheSource)
{
    scriptDownloadStart();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content.substr(0, 4000));
    Srv.expectClose();
    fill("f.bin");
    startStalled(tcDownloadMove);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().count("progress") > 0; }));
    Run.worker().Abort();
    ASSERT_TRUE(Run.waitEnded());
    Run.checkContract();
    EXPECT_EQ(Run.result().Result, trFailed);
    EXPECT_FALSE(Run.record().sent("DELE"));
    const std::string Part = ReadFileBytes(local("f.bin"));
    EXPECT_LE(Part.size(), 4000u);
    EXPECT_TRUE(Part == Content.substr(0, Part.size()));
}

TEST_F(FtpThreadTest, DeletingARunningWorkerAbortsItAndDropsItsNotices)
{
    scriptDownloadStart();
    Srv.expect("RETR /d/f.bin").reply("150 Opening\r\n").sendData(Content.substr(0, 4000));
    Srv.expectClose();
    fill("f.bin");
    startStalled(tcDownload);
    ASSERT_TRUE(Run.waitFor([&] { return Run.record().sent("RETR"); }));
    QElapsedTimer Clock;
    Clock.start();
    Run.destroy();
    EXPECT_LT(Clock.elapsed(), 15000);
    const size_t Seen = Run.record().Order.size();
    Run.waitFor([] { return false; }, 300); // anything still queued would run now
    EXPECT_EQ(Run.record().Order.size(), Seen);
    EXPECT_EQ(Run.record().count("finished"), 0);
    EXPECT_EQ(Run.record().count("ended"), 0);
}

} // namespace

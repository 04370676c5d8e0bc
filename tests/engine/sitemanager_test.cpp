// The site store: golden files of every version it reads, round trips, cut
// and damaged files, failed saves, ids, finds and the rules applied on load.
#include "engine/KU_uSiteManager.h"
#include "engine/golden/Golden.h"
#include "platform/Prompt.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The store file as the messages name it.
std::string StorePath()
{
    // SiteStoreFileName is relative, so the result depends on the current folder at the time of
    // the call. The messages about reading the store name the absolute path, which is why the
    // expected texts are built from this.
    return QDir::current().absoluteFilePath(SiteStoreFileName).toStdString();
}

// A damaged store is told with the system's text, the file and its copy.
std::string DamagedText()
{
    // The same text is expected for a wrong magic, a cut file, a wrong record count and a pipe, so
    // a change of wording needs an edit only here.
    return "Error opening SiteManager data file!\n" + StorePath() + "\nA copy of it is kept as " +
           StorePath() + ".bad before anything is saved over it.";
}

// Shared ground of the tests: a scripted prompt records what would be shown to the user, and the
// store file lives in the current folder. A test has to collect the messages it causes through
// Messages(), because TearDown fails on those left over.
class SiteStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Prompt = std::make_shared<TScriptedPrompt>();
        SetPromptService(Prompt);
    }

    void TearDown() override
    {
        // -1 lifts the limit. It is set here and not in the tests, so that a test which stops
        // early at an ASSERT cannot leave the next one with saves that fail.
        SetSaveFileWriteLimitForTesting(-1);
        // Messages() returns only what has not been fetched yet, so a message that a test neither
        // expected nor collected makes it fail here.
        EXPECT_EQ(Messages(), std::vector<std::string>()) << "messages nobody expected";
        SetPromptService(nullptr);
        // The tests share one folder, so stores, ".bad" copies and prefix files have to go before
        // the next test. Files() does not list folders; a test that makes one removes it itself.
        for (const QString& Name : Files())
            QFile::remove(Name);
    }

    // QDir::System brings in pipes, which QDir::Files alone leaves out; without it the pipe of one
    // test would stay behind. Hidden files are listed too, so that a leftover with a dot name
    // shows up in the checks that only the store file remains.
    static QStringList Files()
    {
        return QDir::current().entryList(QDir::Files | QDir::System | QDir::Hidden);
    }

    // A store loaded from Bytes written as "FtpSites.SMF" in the current folder.
    std::unique_ptr<TSiteManager> LoadBytes(const std::string& Bytes)
    {
        QFile::remove(SiteStoreFileName); // a fresh file, not a truncated one, which the disk would flush
        kxtest::WriteFileBytes(SiteStoreFileName, Bytes);
        // The store takes its default file name, which is the file just written. Loading follows
        // at once, so a test that has to set a field before the load must build its store by hand.
        auto Store = std::make_unique<TSiteManager>();
        Store->LoadFromFile();
        return Store;
    }

    // The golden bytes are copied into the current folder first, so saving the returned store does
    // not touch the golden file.
    std::unique_ptr<TSiteManager> LoadGolden(const std::string& Name)
    {
        return LoadBytes(golden::Bytes(Name));
    }

    // The messages shown since the last call.
    std::vector<std::string> Messages()
    {
        std::vector<std::string> Result;
        // Starts at the first call not returned before. With three calls made and FSeen at 2, only
        // the third is returned, and FSeen becomes 3.
        for (size_t i = FSeen; i < Prompt->Calls().size(); ++i)
            Result.push_back(Prompt->Calls()[i].Text);
        FSeen = Prompt->Calls().size();
        return Result;
    }

    // Held here as well as by the prompt service, so that the tests can read the recorded calls.
    std::shared_ptr<TScriptedPrompt> Prompt;

private:
    // Index of the first recorded call that Messages() has not returned. It only moves forward,
    // and it starts at 0 together with the new prompt, as each test gets its own fixture object.
    size_t FSeen = 0;
};

// Names in list order, folders included, so comparing the result checks the number and the order
// of the records as well.
std::vector<std::string> Names(const TSiteManager& Store)
{
    std::vector<std::string> Result;
    for (const auto& Site : Store.Sites)
        Result.push_back(Site->Site.Name);
    return Result;
}

// The record count is a 32-bit little-endian number at offset 10. The cast keeps the bit pattern
// of a negative count: -1 is written as four bytes of FF.
std::string WithCount(const std::string& Bytes, int32_t Count)
{
    return kxtest::WithLittleEndian(Bytes, 10, static_cast<uint32_t>(Count), 4);
}

// ------------------------------------------------------------------ golden files

TEST_F(SiteStore, LoadsTheCurrentVersion)
{
    const auto Store = LoadGolden("sites_v261.smf");
    EXPECT_EQ(Messages(), std::vector<std::string>());
    EXPECT_EQ(Store->Version, 261);
    ASSERT_EQ(Store->Count(), 4);
    // The literal is split before "code" because a hex escape takes in all the hex digits that
    // follow it: \xAF directly before the c would be read as \xAFc.
    EXPECT_EQ(Names(*Store), (std::vector<std::string>{"Work", "Build server",
                                                       "\xC3\x9Cn\xC3\xAf"
                                                       "code S\xC3\xAfte \xE2\x98\x83",
                                                       "Ask me"}));

    const TFtpSiteInfo& Folder = *Store->Sites[0];
    EXPECT_TRUE(Folder.Site.IsFolder);
    EXPECT_EQ(Folder.Site.Id, 0);
    EXPECT_EQ(Folder.Site.Level, 0);

    const TFtpSiteInfo& S = *Store->Sites[1];
    EXPECT_FALSE(S.Site.IsFolder);
    EXPECT_EQ(S.Site.Id, 1);
    EXPECT_EQ(S.Site.Level, 1);
    EXPECT_EQ(S.Site.Text2, "second text");
    EXPECT_EQ(S.Detail.Host, "ftp.example.org");
    EXPECT_EQ(S.Detail.Port, 2121);
    EXPECT_EQ(S.Detail.User, "builder");
    // The blanks at both ends belong to the password; a load that trimmed texts would fail here.
    EXPECT_EQ(S.Detail.Password, " pass word ");
    EXPECT_EQ(S.Detail.RemoteDir, "/pub");
    EXPECT_EQ(S.Detail.LocalDir, "/home/user/dl");
    EXPECT_FALSE(S.Detail.Anonymous);
    EXPECT_FALSE(S.Detail.PromptPassword);
    EXPECT_TRUE(S.Detail.Passive);
    EXPECT_EQ(S.UploadCount, 3);
    EXPECT_EQ(S.UploadBytes, 1073741831); // 5 GiB + 7 stored as its low 32 bits
    EXPECT_EQ(S.UploadSpare, 9);
    EXPECT_EQ(S.UploadSeconds, 12.5);
    EXPECT_EQ(S.DownloadCount, 4);
    EXPECT_EQ(S.DownloadBytes, 123456);
    EXPECT_EQ(S.DownloadSpare, -2);
    EXPECT_EQ(S.DownloadSeconds, 3.25);
    EXPECT_EQ(S.Connections, 7);
    EXPECT_EQ(S.Attempts, 8);
    EXPECT_EQ(S.ConnectedTime, 99.5);
    EXPECT_EQ(S.LastConnected, 45000.5);
    EXPECT_EQ(S.Proxy.UseOwnProxy, 1);
    EXPECT_EQ(S.Proxy.ProxyType, 3);
    EXPECT_EQ(S.Proxy.ProxyHost, "fw.example.org");
    EXPECT_EQ(S.Proxy.ProxyPort, 8021);
    EXPECT_EQ(S.Proxy.ProxyUser, "fwuser");
    EXPECT_EQ(S.Proxy.ProxyPassword, "fwpass");
    // The eight settings are compared as one array, in the order of the names on the left: own
    // connection 1, timeout 30, five retries, delay 10, then the four for transfers.
    EXPECT_EQ((std::array{S.UseOwnConnection, S.ConnTimeout, S.ConnRetry, S.ConnDelay, S.UseOwnTransfer,
                          S.TransTimeout, S.TransRetry, S.TransDelay}),
              (std::array{1, 30, 5, 10, 1, 60, 3, 20}));
    // The running figures start at zero after a load, even though this record has stored totals.
    EXPECT_EQ(S.UploadsRunning + S.DownloadsRunning, 0);
    EXPECT_EQ(S.UploadBytesRunning + S.DownloadBytesRunning, 0);

    const TFtpSiteInfo& Anonymous = *Store->Sites[2];
    EXPECT_EQ(Anonymous.Site.Id, 2);
    EXPECT_TRUE(Anonymous.Detail.Anonymous);
    EXPECT_EQ(Anonymous.Detail.Password, ""); // the e-mail address is not stored
    EXPECT_FALSE(Anonymous.Detail.PromptPassword);
    EXPECT_EQ(Anonymous.LastConnected, -1.0);

    EXPECT_EQ(Store->Sites[3]->Site.Id, 3);
    EXPECT_TRUE(Store->Sites[3]->Detail.PromptPassword);
}

TEST_F(SiteStore, SavingWhatWasLoadedGivesTheSameBytes)
{
    for (const char* Name : {"sites_v261.smf", "sites_rules_v261.smf", "sites_empty.smf"}) {
        auto Store = LoadGolden(Name);
        // The file is emptied before the save, so equal bytes can only come from SaveToFile and
        // not from the copy that LoadGolden left there.
        kxtest::WriteFileBytes(SiteStoreFileName, "");
        Store->SaveToFile();
        const std::string Saved = kxtest::ReadFileBytes(SiteStoreFileName);
        if (std::string(Name) == "sites_rules_v261.smf")
            EXPECT_NE(Saved, golden::Bytes(Name)); // its flags were corrected
        else
            EXPECT_EQ(Saved, golden::Bytes(Name)) << Name;
    }
    // The smallest store: 10 bytes before the count, 4 bytes of count and a 4-byte end marker make
    // 18.
    EXPECT_EQ(golden::Bytes("sites_empty.smf").size(), 18u);
}

TEST_F(SiteStore, LoadCorrectsPromptAndProxyPort)
{
    const auto Store = LoadGolden("sites_rules_v261.smf");
    const struct
    {
        const char* Name;
        bool Prompt;
        int32_t ProxyPort;
    } Expected[] = {
        {"anon empty", false, 21},      // anonymous logins never prompt
        {"named anonymous", false, 21}, // nor does the user "anonymous" in any case
        {"no password", true, 21},      // a site without a stored password asks for it
        {"with password", false, 21},   {"port zero", false, 21}, {"port negative", false, 21},
    };
    // The loop below indexes the records by the table, so a wrong count has to stop the test
    // before it reads past the list.
    ASSERT_EQ(Store->Count(), 6);
    for (size_t i = 0; i < std::size(Expected); ++i) {
        EXPECT_EQ(Store->Sites[i]->Site.Name, Expected[i].Name);
        EXPECT_EQ(Store->Sites[i]->Detail.PromptPassword, Expected[i].Prompt) << Expected[i].Name;
        EXPECT_EQ(Store->Sites[i]->Proxy.ProxyPort, Expected[i].ProxyPort) << Expected[i].Name;
    }
}

TEST_F(SiteStore, LoadsEveryOlderVersion)
{
    const struct
    {
        const char* File;
        uint16_t Version;
        // Which groups of fields a version holds. The checks below expect the stored values where
        // the flag is set and the defaults where it is not. Version 257 has none of the three, and
        // the proxy fields begin with 260.
        bool Text2, Statistics, Proxy;
    } Versions[] = {
        {"sites_v260.smf", 260, true, true, true},
        {"sites_v259.smf", 259, true, true, false},
        {"sites_v258.smf", 258, true, true, false},
        {"sites_v257.smf", 257, false, false, false},
    };
    for (const auto& V : Versions) {
        SCOPED_TRACE(V.File);
        const auto Store = LoadGolden(V.File);
        EXPECT_EQ(Messages(), std::vector<std::string>());
        EXPECT_EQ(Store->Version, V.Version);
        ASSERT_EQ(Store->Count(), 2);
        EXPECT_TRUE(Store->Sites[0]->Site.IsFolder);
        const TFtpSiteInfo& S = *Store->Sites[1];
        EXPECT_EQ(S.Site.Id, 1);
        EXPECT_EQ(S.Site.Level, 1);
        EXPECT_EQ(S.Detail.Host, "old.example.org");
        EXPECT_EQ(S.Detail.Port, 2100);
        EXPECT_EQ(S.Detail.User, "olduser");
        EXPECT_EQ(S.Detail.Password, "oldpass");
        EXPECT_EQ(S.Detail.LocalDir, "/l");
        EXPECT_EQ(S.Site.Text2, V.Text2 ? "t2" : "");
        EXPECT_EQ(S.Detail.Passive, V.Statistics); // older files take the options' default, off
        const std::array Counts = {S.UploadCount,   S.UploadSpare, S.DownloadCount,
                                   S.DownloadSpare, S.Connections, S.Attempts};
        EXPECT_EQ(Counts, V.Statistics ? (std::array{2, 1, 5, 2, 6, 9}) : (std::array{0, 0, 0, 0, 0, 0}));
        // Both byte totals are checked through their sum, 3000 where the file has statistics and 0
        // where it has none.
        EXPECT_EQ(S.UploadBytes + S.DownloadBytes, V.Statistics ? 3000 : 0);
        const std::array Seconds = {S.UploadSeconds, S.DownloadSeconds, S.ConnectedTime, S.LastConnected};
        EXPECT_EQ(Seconds,
                  V.Statistics ? (std::array{41.0, 42.0, 43.0, 40000.25}) : (std::array{0.0, 0.0, 0.0, 0.0}));
        EXPECT_EQ(S.Proxy.UseOwnProxy, V.Proxy ? 1 : 0);
        EXPECT_EQ(S.Proxy.ProxyHost, V.Proxy ? "oldfw" : "");
        // Without stored proxy settings the port is 21 and not 0, the same value the load puts in
        // place of a zero or negative port.
        EXPECT_EQ(S.Proxy.ProxyPort, V.Proxy ? 2121 : 21);
        EXPECT_EQ(S.Proxy.ProxyPassword, V.Proxy ? "pp" : "");
        // The site's own connection and transfer settings are read from version 261 files; for
        // these four older versions they stay 0.
        EXPECT_EQ(S.UseOwnConnection + S.ConnTimeout + S.UseOwnTransfer + S.TransDelay, 0);
    }
}

TEST_F(SiteStore, FilesWithoutPassiveModeTakeTheDefault)
{
    kxtest::WriteFileBytes(SiteStoreFileName, golden::Bytes("sites_v257.smf"));
    TSiteManager Store;
    // The default has to be set before the load, since it is applied while the records are read.
    // LoadBytes builds and loads in one step, so it cannot be used here.
    Store.DefaultPassive = true;
    Store.LoadFromFile();
    ASSERT_EQ(Store.Count(), 2);
    EXPECT_TRUE(Store.Sites[1]->Detail.Passive);
}

TEST_F(SiteStore, TextsWrittenOnWindowsAreConvertedFromWindows1252)
{
    const auto Store = LoadGolden("sites_cp1252.smf");
    ASSERT_EQ(Store->Count(), 1);
    EXPECT_EQ(Store->Sites[0]->Site.Name, "Caf\xC3\xA9");
    EXPECT_EQ(Store->Sites[0]->Detail.User, "m\xC3\xBCller");
    // The euro sign tells Windows-1252 from Latin-1: it is the single byte 80 in the first and has
    // no place in the second. After the load it is the three UTF-8 bytes E2 82 AC.
    EXPECT_EQ(Store->Sites[0]->Detail.Password, "p\xC3\xA4ss \xE2\x82\xAC");
}

// ------------------------------------------------------------------ damaged files

TEST_F(SiteStore, AWrongMagicLoadsNothing)
{
    const auto Store = LoadGolden("sites_bad_magic.smf");
    EXPECT_EQ(Store->Count(), 0);
    EXPECT_TRUE(Store->LoadFailed());
    // Read from the prompt directly, because Messages() gives only the texts and not the caption
    // or flags. This does not mark the call as seen, so it still has to be collected at the end of
    // the test.
    ASSERT_EQ(Prompt->Calls().size(), 1u);
    EXPECT_EQ(Prompt->Calls()[0].Text, DamagedText());
    EXPECT_EQ(Prompt->Calls()[0].Caption, "Error");
    EXPECT_EQ(Prompt->Calls()[0].Flags, MB_OK | MB_ICONERROR);
    EXPECT_EQ(Messages(), std::vector<std::string>{DamagedText()});
}

TEST_F(SiteStore, AFileCutAtAnyOffsetKeepsTheRecordsBeforeTheCut)
{
    const std::string Full = golden::Bytes("sites_v261.smf");
    const auto Whole = LoadBytes(Full);
    // Where each record ends: the size of a store of the first k records, less its end marker.
    std::vector<size_t> RecordEnd;
    // Runs from no records up to all four, so RecordEnd gets five entries. RecordEnd[0] is where
    // the first record starts: 18 bytes of an empty store less 4 give 14.
    for (int k = 0; k <= Whole->Count(); ++k) {
        TSiteManager Prefix;
        // The prefixes are saved under a name of their own; TearDown removes the file with the
        // rest.
        Prefix.FileName = "prefix.smf";
        for (int i = 0; i < k; ++i)
            Prefix.Add(std::make_unique<TFtpSiteInfo>(*Whole->Sites[static_cast<size_t>(i)]));
        Prefix.SaveToFile();
        RecordEnd.push_back(kxtest::ReadFileBytes("prefix.smf").size() - 4);
    }
    // The offsets were measured on newly saved files. They hold for the golden file only if all
    // records saved again give its exact size, so the test stops here if they do not.
    ASSERT_EQ(RecordEnd.back() + 4, Full.size());
    const std::vector<std::string> AllNames = Names(*Whole);
    // Starts at 0, so an empty file counts as damaged too, and stops one byte short of the full
    // size.
    for (size_t Cut = 0; Cut < Full.size(); ++Cut) {
        const auto Store = LoadBytes(Full.substr(0, Cut));
        size_t Complete = 0;
        // Counts the records that end at or before the cut. A cut exactly at RecordEnd[2] keeps
        // two records, one byte less keeps one. A cut inside the last four bytes keeps all four,
        // yet is still damage because the end marker is incomplete.
        while (Complete + 1 < RecordEnd.size() && RecordEnd[Complete + 1] <= Cut)
            ++Complete;
        ASSERT_EQ(Names(*Store), std::vector<std::string>(AllNames.begin(), AllNames.begin() + Complete))
            << "cut at " << Cut;
        // Collects the message in each round, so exactly one new message per cut is required.
        // ASSERT ends the test at the first bad offset instead of repeating the failure for the
        // offsets after it.
        ASSERT_EQ(Messages(), std::vector<std::string>{DamagedText()}) << "cut at " << Cut;
        ASSERT_TRUE(Store->LoadFailed());
    }
}

TEST_F(SiteStore, ACountThatDisagreesWithTheRecordsIsDamage)
{
    const std::string Full = golden::Bytes("sites_v261.smf");
    const struct
    {
        // A count above four still gives the four records that are there. A count of 2 gives two,
        // and the third record then stands where the end marker should be. Zero and -1 give none.
        // All six cases are reported as damage.
        int32_t Count;
        size_t Loaded;
    } Cases[] = {{1000000, 4}, {0x7FFFFFFF, 4}, {5, 4}, {2, 2}, {0, 0}, {-1, 0}};
    for (const auto& C : Cases) {
        const auto Store = LoadBytes(WithCount(Full, C.Count));
        EXPECT_EQ(static_cast<size_t>(Store->Count()), C.Loaded) << C.Count;
        EXPECT_EQ(Messages(), std::vector<std::string>{DamagedText()}) << C.Count;
    }
}

TEST_F(SiteStore, AFileThatCannotBeReadIsReportedNotFatal)
{
    // The pipe takes the store's name, so LoadBytes cannot be used: it would remove the pipe and
    // write a regular file.
    ASSERT_EQ(::mkfifo(SiteStoreFileName, 0600), 0); // opening a pipe must not block either
    TSiteManager Store;
    Store.LoadFromFile();
    EXPECT_EQ(Store.Count(), 0);
    EXPECT_EQ(Messages(), std::vector<std::string>{DamagedText()});
    // What could not be read is not overwritten.
    EXPECT_THROW(Store.SaveToFile(), EStreamError);
    struct stat Info
    {
    };
    // Looks at the file itself after the refused save: it has to be there still and be a pipe, so
    // the save neither removed nor replaced it.
    ASSERT_EQ(::stat(SiteStoreFileName, &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}

TEST_F(SiteStore, AMissingFileLoadsNothingAndSaysNothing)
{
    TSiteManager Store;
    // Added before the load to show that a missing file leaves the list as it was. Loading an
    // existing file replaces the records.
    Store.Add(std::make_unique<TFtpSiteInfo>());
    Store.LoadFromFile();
    EXPECT_EQ(Store.Count(), 1);
    EXPECT_FALSE(Store.LoadFailed());
    EXPECT_EQ(Messages(), std::vector<std::string>());
}

TEST_F(SiteStore, TheFirstSaveAfterADamagedLoadKeepsTheDamagedFile)
{
    const std::string Cut = golden::Bytes("sites_v261.smf").substr(0, 600);
    auto Store = LoadBytes(Cut);
    // Drops the message about the damage, which other tests check, so that the last line of this
    // test sees only what came later.
    Messages();
    const std::vector<std::string> Kept = Names(*Store);
    // With no records kept, comparing the names after the reload would prove nothing. The first
    // 600 bytes hold at least one whole record.
    ASSERT_FALSE(Kept.empty());
    Store->SaveToFile();
    EXPECT_EQ(kxtest::ReadFileBytes(std::string(SiteStoreFileName) + ".bad"), Cut);
    // A successful save ends the failed state, and that is what keeps the next save from making
    // another copy.
    EXPECT_FALSE(Store->LoadFailed());
    // The first copy is removed so that its presence after the second save could only mean a new
    // one.
    QFile::remove(QString(SiteStoreFileName) + ".bad");
    Store->SaveToFile();
    EXPECT_FALSE(QFile::exists(QString(SiteStoreFileName) + ".bad")); // only the first save keeps a copy
    // The bytes are read before LoadBytes removes and rewrites the file, so this loads what the
    // second save wrote.
    const auto Reloaded = LoadBytes(kxtest::ReadFileBytes(SiteStoreFileName));
    EXPECT_EQ(Names(*Reloaded), Kept);
    EXPECT_EQ(Messages(), std::vector<std::string>());
}

// A store of a version above the one this program writes is never written
// over: it is told, read as far as the layout this program knows allows, and
// the run goes on without saving the store.
TEST_F(SiteStore, AStoreOfANewerVersionIsReadButNeverSavedOver)
{
    const std::string Newer = "The file " + StorePath() +
                              " was written by a newer version of Kestrix and is left as it is.\n"
                              "Changes made now are not saved into it.";
    const std::string Full = golden::Bytes("sites_v261.smf");
    for (const kxtest::TNewerStoreFile& C : kxtest::NewerStoreFiles(Full, 4, 262)) {
        SCOPED_TRACE(C.Name);
        auto Store = LoadBytes(C.Bytes);
        EXPECT_EQ(Messages(), std::vector<std::string>{Newer});
        // Variants marked readable give all four records, the others none. Both kinds are
        // read-only and show the same single message.
        EXPECT_EQ(Store->Count(), C.Readable ? 4 : 0);
        EXPECT_TRUE(Store->ReadOnly);
        // Changes the list, so that a save that did go through would give other bytes than the
        // ones compared below.
        Store->Add(std::make_unique<TFtpSiteInfo>());
        Store->SaveToFile();
        EXPECT_EQ(kxtest::ReadFileBytes(SiteStoreFileName), C.Bytes);
        // Neither a ".bad" copy nor a temporary file may appear beside the store.
        EXPECT_EQ(Files(), QStringList{SiteStoreFileName});
    }
    // The program writes 261: a store of that version is its own.
    EXPECT_FALSE(LoadBytes(Full)->ReadOnly);
}

// A folder where the store belongs is told at start, by its path; the run
// goes on, and the save at the end fails with its own message.
TEST_F(SiteStore, AFolderWhereTheStoreBelongsIsToldAtStart)
{
    ASSERT_TRUE(QDir().mkdir(SiteStoreFileName));
    CreateSiteManager();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"A folder stands where the file " + StorePath() +
                                       " belongs, so nothing can be saved there.\n"
                                       "Remove or rename the folder to keep the changes made now."});
    EXPECT_EQ(SiteManager->Count(), 0);
    // Unlike a store of a newer version, this one stays writable: the user may remove the folder
    // during the run, and then the save at the end can succeed.
    EXPECT_FALSE(SiteManager->ReadOnly);
    SiteManager->Add(std::make_unique<TFtpSiteInfo>());
    FreeSiteManager();
    // This message comes from the save and names the file as the store holds it, relative, while
    // the one at start gives the absolute path.
    EXPECT_EQ(Messages(), std::vector<std::string>{std::string("Cannot replace file ") + SiteStoreFileName +
                                                   ": Is a directory"});
    // TearDown removes files only, and a folder left here would stand in the way of the store in
    // the next test.
    EXPECT_TRUE(QDir().rmdir(SiteStoreFileName));
}

// ------------------------------------------------------------------ saving

TEST_F(SiteStore, AFailedSaveRaisesAndKeepsTheOldFile)
{
    const std::string Golden = golden::Bytes("sites_v261.smf");
    auto Store = LoadBytes(Golden);
    // Makes the store differ from the file, so that unchanged bytes afterwards show that nothing
    // was written.
    Store->Sites[1]->Attempts = 100;
    // The limit lies well below the size of the store, so writing breaks off partway. The old file
    // has to survive that, and no partial file may remain beside it.
    SetSaveFileWriteLimitForTesting(100);
    EXPECT_THROW(Store->SaveToFile(), EWriteError);
    EXPECT_EQ(kxtest::ReadFileBytes(SiteStoreFileName), Golden);
    EXPECT_EQ(Files(), QStringList{SiteStoreFileName});

    // A damaged store whose copy cannot be written is not saved over either.
    const std::string Cut = Golden.substr(0, 300);
    // The limit of 100 is still on, but it acts on the program's saves and not on the test helper,
    // so all 300 bytes reach the disk.
    Store = LoadBytes(Cut);
    Messages();
    // Ten bytes are too few for the 300-byte copy, so the save fails at the ".bad" file, before
    // the store itself is touched.
    SetSaveFileWriteLimitForTesting(10);
    EXPECT_THROW(Store->SaveToFile(), EWriteError);
    EXPECT_EQ(kxtest::ReadFileBytes(SiteStoreFileName), Cut);
    EXPECT_EQ(Files(), QStringList{SiteStoreFileName});
}

TEST_F(SiteStore, AStoreThatCannotBeCreatedRaisesTheStreamError)
{
    TSiteManager Store;
    Store.FileName = "no/such/folder/FtpSites.SMF";
    // Caught by hand and not with EXPECT_THROW, because the message is checked as well as the
    // type.
    try {
        Store.SaveToFile();
        FAIL() << "saved";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message, "Cannot create file no/such/folder/FtpSites.SMF");
    }
    Store.FileName.clear();
    Store.SaveToFile(); // no name: nothing to do
}

TEST_F(SiteStore, AReadOnlyStoreNeverSaves)
{
    const std::string Golden = golden::Bytes("sites_v261.smf");
    auto Store = LoadBytes(Golden);
    Store->ReadOnly = true;
    // An emptied list would save as a store without records, so a write in spite of ReadOnly would
    // show in the bytes.
    Store->Clear();
    Store->SaveToFile();
    EXPECT_EQ(kxtest::ReadFileBytes(SiteStoreFileName), Golden);
    // The second half: a read-only store does not create a missing file either.
    QFile::remove(SiteStoreFileName);
    Store->SaveToFile();
    EXPECT_FALSE(QFile::exists(SiteStoreFileName));
}

TEST_F(SiteStore, TotalsAbove4GiBKeepTheirLow32Bits)
{
    TSiteManager Store;
    auto Site = std::make_unique<TFtpSiteInfo>();
    // 5 GiB + 7 is 5368709127; less 4294967296 (2 to the power of 32) that leaves 1073741831. The
    // download total below, 2 to the power of 32 plus 1, leaves 1.
    Site->UploadBytes = (int64_t(5) << 30) + 7;
    Site->DownloadBytes = (int64_t(1) << 32) + 1;
    Store.Add(std::move(Site));
    Store.SaveToFile();
    TSiteManager Loaded;
    Loaded.LoadFromFile();
    ASSERT_EQ(Loaded.Count(), 1);
    EXPECT_EQ(Loaded.Sites[0]->UploadBytes, 1073741831);
    EXPECT_EQ(Loaded.Sites[0]->DownloadBytes, 1);
}

TEST_F(SiteStore, FoldersAndLevelsSurviveARoundTrip)
{
    const struct
    {
        bool IsFolder;
        int32_t Level;
        const char* Name;
    } Tree[] = {{true, 0, "A"},   {true, 1, "B"}, {false, 2, "s1"},
                {false, 1, "s2"}, {true, 0, "C"}, {false, 0, "s3"}};
    TSiteManager Store;
    for (const auto& Node : Tree) {
        auto Site = std::make_unique<TFtpSiteInfo>();
        // The fields in order: id, folder flag, level, name, second text. The id is 0 for all six,
        // so the ids checked below can only come from the load.
        Site->Site = {0, Node.IsFolder, Node.Level, Node.Name, ""};
        // Without a stored password the load would turn on the password prompt for the sites.
        Site->Detail.Password = "p";
        Store.Add(std::move(Site));
    }
    Store.SaveToFile();
    TSiteManager Loaded;
    Loaded.LoadFromFile();
    ASSERT_EQ(Loaded.Count(), 6);
    int32_t NextId = 1;
    for (size_t i = 0; i < std::size(Tree); ++i) {
        const TSiteTag& Tag = Loaded.Sites[i]->Site;
        EXPECT_EQ(Tag.IsFolder, Tree[i].IsFolder);
        EXPECT_EQ(Tag.Level, Tree[i].Level);
        EXPECT_EQ(Tag.Name, Tree[i].Name);
        // NextId moves on only for sites, as the other branch is not evaluated for folders: s1
        // gets 1, s2 gets 2 and s3 gets 3.
        EXPECT_EQ(Tag.Id, Tree[i].IsFolder ? 0 : NextId++); // folders have no id; sites in file order
    }
}

// ------------------------------------------------------------------ ids and finds

TEST_F(SiteStore, IdsAreFreshAtEveryLoadAndNeverReused)
{
    auto Store = LoadGolden("sites_v261.smf");
    EXPECT_EQ(Store->Ids, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Store->LastId, 3);
    // The id is recorded as handed out even though no record takes it, so the next load begins at
    // 5 and not at 4.
    EXPECT_EQ(Store->NewSiteId(), 4);
    // Loads again into the same store: the records are replaced, but the ids handed out before are
    // remembered. The three sites get 5, 6 and 7.
    Store->LoadFromFile();
    EXPECT_EQ(Store->Sites[1]->Site.Id, 5);
    EXPECT_EQ(Store->Ids, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(Store->FindById(5), Store->Sites[1].get());
    EXPECT_EQ(Store->FindById(1), nullptr); // handed out before, held by no record now
    EXPECT_EQ(Store->FindById(0), nullptr); // folders have 0, which is never handed out
    EXPECT_EQ(Store->FindById(99), nullptr);

    auto Added = std::make_unique<TFtpSiteInfo>();
    Added->Site.Name = "added";
    Store->Add(std::move(Added));
    EXPECT_EQ(Store->Sites.back()->Site.Id, 0); // until the next load, unless the adder asks for an id
    // Sets the counter back on purpose. Counting from 0 would give 1, but 1 to 7 are all in Ids,
    // so the first free id is 8.
    Store->LastId = 0;
    EXPECT_EQ(Store->NewSiteId(), 8); // skips every id handed out
}

TEST_F(SiteStore, FindsRunInListOrder)
{
    auto Store = LoadGolden("sites_v261.smf");
    // Returns the position in the list and not the id. The flag asks for an exact match of case;
    // with it the same text is not found.
    EXPECT_EQ(Store->IndexOfHost("FTP.Example.ORG", false), 1);
    EXPECT_EQ(Store->IndexOfHost("FTP.Example.ORG", true), -1);
    EXPECT_EQ(Store->IndexOfHost("ftp.example.org", true), 1);
    EXPECT_EQ(Store->IndexOfHost("nowhere", false), -1);
    // The folder at 0 has an empty host, and an empty host is no site's.
    ASSERT_TRUE(Store->Sites[0]->Site.IsFolder);
    EXPECT_EQ(Store->IndexOfHost("", false), -1);
    EXPECT_EQ(Store->IndexOfHost("", true), -1);

    EXPECT_EQ(Store->FindByName("work", false), Store->Sites[0].get()); // folders included
    EXPECT_EQ(Store->FindByName("work", true), nullptr);
    // Ignoring case has to work beyond ASCII as well: the accented letters are in the opposite
    // case here. The literal is split because the C of CODE would be read as part of the hex
    // escape.
    EXPECT_EQ(Store->FindByName("\xC3\xBCN\xC3\x8F"
                                "CODE s\xC3\xAFTE \xE2\x98\x83",
                                false),
              Store->Sites[2].get());
    // A copy of the last record under a name that differs only in case. Ignoring case, the earlier
    // record at 3 wins; with exact case only the twin at 4 matches.
    auto Twin = std::make_unique<TFtpSiteInfo>(*Store->Sites[3]);
    Twin->Site.Name = "ASK ME";
    Store->Add(std::move(Twin));
    EXPECT_EQ(Store->FindByName("ask me", false), Store->Sites[3].get());
    EXPECT_EQ(Store->FindByName("ASK ME", true), Store->Sites[4].get());

    // The host is compared without regard to case, the user and password exactly. The two lookups
    // after this one fail on the missing blanks and on the capital B.
    EXPECT_EQ(Store->FindSite("FTP.example.org", "builder", " pass word "), Store->Sites[1].get());
    EXPECT_EQ(Store->FindSite("ftp.example.org", "builder", "pass word"), nullptr);
    EXPECT_EQ(Store->FindSite("ftp.example.org", "Builder", " pass word "), nullptr);
    // An anonymous site stores no password; a login with any e-mail address finds it.
    EXPECT_EQ(Store->FindSite("ftp.example.net", "anonymous", "me@example.com"), Store->Sites[2].get());
}

TEST_F(SiteStore, RecordsAreCopiedInAndOut)
{
    auto Store = LoadGolden("sites_v261.smf");
    TFtpSiteInfo Copy;
    // Fills the caller's record with a copy, so raising Attempts in it leaves the store at 8 until
    // UpdateSite writes it back.
    Store->GetSite(1, Copy);
    Copy.Attempts += 1;
    EXPECT_EQ(Store->Sites[1]->Attempts, 8);
    Store->UpdateSite(Copy, false);
    EXPECT_EQ(Store->Sites[1]->Attempts, 9);
    // The copy still has the id of the record at 1, so the missing update shows that records are
    // matched by name. A name that is not found changes nothing and adds nothing.
    Copy.Site.Name = "absent";
    Store->UpdateSite(Copy, false);
    EXPECT_EQ(Store->FindByName("absent", false), nullptr);
    // SetSite goes by position and replaces the whole record, here the folder, whatever its name.
    // A position past the end throws.
    Store->SetSite(0, Copy);
    EXPECT_EQ(Store->Sites[0]->Site.Name, "absent");
    EXPECT_THROW(Store->SetSite(9, Copy), std::out_of_range);
}

TEST_F(SiteStore, AnonymousSitesLogInWithTheCurrentAddress)
{
    auto Store = LoadGolden("sites_v261.smf");
    EXPECT_EQ(SiteLoginPassword(*Store->Sites[2], "me@example.com"), "me@example.com");
    EXPECT_EQ(SiteLoginPassword(*Store->Sites[1], "me@example.com"), " pass word ");
    TFtpSiteInfo Own = *Store->Sites[2];
    // A password stored with an anonymous site takes precedence over the current address, which is
    // used only when the password is empty.
    Own.Detail.Password = "guest@example.org";
    EXPECT_EQ(SiteLoginPassword(Own, "me@example.com"), "guest@example.org");
}

// ------------------------------------------------------------------ program lifetime

TEST_F(SiteStore, TheProgramLoadsAtStartAndSavesAtEnd)
{
    kxtest::WriteFileBytes(SiteStoreFileName, golden::Bytes("sites_v261.smf"));
    CreateSiteManager();
    ASSERT_NE(SiteManager, nullptr);
    EXPECT_EQ(SiteManager->Count(), 4);
    // Changes 7 to 70, so the value read after the second start shows that the end of the first
    // run saved the store.
    SiteManager->Sites[1]->Connections = 70;
    FreeSiteManager();
    EXPECT_EQ(SiteManager, nullptr);
    CreateSiteManager();
    EXPECT_EQ(SiteManager->Sites[1]->Connections, 70);
    // The folder does not exist, so the save at the end has to fail.
    SiteManager->FileName = "no/such/folder/FtpSites.SMF";
    FreeSiteManager(); // a failed save is shown, not thrown
    EXPECT_EQ(Messages(), std::vector<std::string>{"Cannot create file no/such/folder/FtpSites.SMF"});
}

} // namespace

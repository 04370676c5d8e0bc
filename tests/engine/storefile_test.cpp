// The store-file stream: its field encodings against golden bytes, reading
// past the end, long strings, Windows-1252 texts, and atomic writing.
#include "engine/KU_Types.h"
#include "engine/golden/Golden.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"

#include <QDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void WriteFields(TMyFileStream& S)
{
    S.WriteMagic("QVSM");
    S.WriteByte(0xAB);
    S.WriteBoolean(true);
    S.WriteWord(0xBEEF);
    S.WriteInteger(-2);
    S.WriteCardinal(0xFFFFFFFE);
    S.WriteInt64(-3);
    S.WriteInt64(0x0102030405060708);
    S.WriteDouble(1.5);
    S.WriteDouble(-2.25e10);
    S.WriteString("");
    S.WriteString("h\xC3\xA9llo \xE2\x98\x83");
    S.WriteCardinal(StoreEndMarker);
}

QStringList FilesHere()
{
    return QDir::current().entryList(QDir::Files | QDir::System | QDir::Hidden);
}

// Files in the current folder other than the ones named: no temporary file may stay behind.
std::string Leftovers(const QStringList& Expected)
{
    QStringList Files = FilesHere();
    for (const QString& Name : Expected)
        Files.removeAll(Name);
    return Files.join(" ").toStdString();
}

class StoreFile : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SetSaveFileWriteLimitForTesting(-1);
        for (const QString& Name : FilesHere())
            QFile::remove(Name);
    }
};

TEST_F(StoreFile, WritesEveryFieldKindAsTheGoldenBytes)
{
    {
        TMyFileStream S("fields.bin", fmCreate);
        WriteFields(S);
        S.Commit();
    }
    EXPECT_EQ(kxtest::ReadFileBytes("fields.bin"), golden::Bytes("stream_fields.bin"));
}

TEST_F(StoreFile, ReadsEveryFieldKindFromTheGoldenBytes)
{
    TMyFileStream S(golden::Path("stream_fields.bin"), fmOpenRead);
    EXPECT_TRUE(S.ReadMagic("QVSM"));
    EXPECT_EQ(S.ReadByte(), 0xAB);
    EXPECT_TRUE(S.ReadBoolean());
    EXPECT_EQ(S.ReadWord(), 0xBEEF);
    EXPECT_EQ(S.ReadInteger(), -2);
    EXPECT_EQ(S.ReadCardinal(), 0xFFFFFFFEu);
    EXPECT_EQ(S.ReadInt64(), -3);
    EXPECT_EQ(S.ReadInt64(), 0x0102030405060708);
    EXPECT_EQ(S.ReadDouble(), 1.5);
    EXPECT_EQ(S.ReadDouble(), -2.25e10);
    EXPECT_EQ(S.ReadString(), "");
    EXPECT_EQ(S.ReadString(), "h\xC3\xA9llo \xE2\x98\x83");
    EXPECT_EQ(S.ReadCardinal(), StoreEndMarker);
    EXPECT_FALSE(S.ReadPastEnd());
    // Past the end every read gives zero and is noticed.
    EXPECT_EQ(S.ReadInteger(), 0);
    EXPECT_EQ(S.ReadString(), "");
    EXPECT_TRUE(S.ReadPastEnd());
}

TEST_F(StoreFile, AReadCutShortGivesZeroAndIsNoticed)
{
    kxtest::WriteFileBytes("short.bin", std::string("\x05\x00"
                                                    "ab",
                                                    4));
    TMyFileStream S("short.bin", fmOpenRead);
    EXPECT_EQ(S.ReadString(), "ab"); // the length says 5, only 2 bytes follow
    EXPECT_TRUE(S.ReadPastEnd());
    kxtest::WriteFileBytes("half.bin", std::string("\x01\x02", 2));
    TMyFileStream H("half.bin", fmOpenRead);
    EXPECT_FALSE(H.ReadMagic("QVSM"));
    EXPECT_TRUE(H.ReadPastEnd());
}

TEST_F(StoreFile, LongStringsAreClampedAtACharacterBoundaryNotWrapped)
{
    const std::string Ascii(70000, 'x');
    const std::string Wide = std::string(65534, 'y') + "\xE2\x98\x83"; // the snowman straddles the limit
    {
        TMyFileStream S("long.bin", fmCreate);
        S.WriteString(Ascii);
        S.WriteString(Wide);
        S.Commit();
    }
    const std::string Bytes = kxtest::ReadFileBytes("long.bin");
    ASSERT_EQ(Bytes.size(), 2u + 65535u + 2u + 65534u);
    EXPECT_EQ(Bytes.substr(0, 2), "\xFF\xFF");
    TMyFileStream S("long.bin", fmOpenRead);
    EXPECT_EQ(S.ReadString(), Ascii.substr(0, 65535));
    EXPECT_EQ(S.ReadString(), Wide.substr(0, 65534));
}

TEST_F(StoreFile, ATextThatIsNotUtf8IsReadAsWindows1252)
{
    kxtest::WriteFileBytes("ansi.bin", std::string("\x05\x00"
                                                   "Caf\xE9\x80",
                                                   7));
    TMyFileStream S("ansi.bin", fmOpenRead);
    EXPECT_EQ(S.ReadString(), "Caf\xC3\xA9\xE2\x82\xAC");
}

TEST_F(StoreFile, OpenAndCreateFailuresRaiseTheStreamErrors)
{
    try {
        TMyFileStream S("missing.bin", fmOpenRead);
        FAIL() << "opened";
    } catch (const EFOpenError& E) {
        EXPECT_EQ(E.Message, "Cannot open file missing.bin");
    }
    try {
        TMyFileStream S("no/such/folder/new.bin", fmCreate);
        FAIL() << "created";
    } catch (const EFCreateError& E) {
        EXPECT_EQ(E.Message, "Cannot create file no/such/folder/new.bin");
    }
    ASSERT_TRUE(QDir().mkdir("folder.bin"));
    EXPECT_THROW(TMyFileStream("folder.bin", fmOpenRead), EFOpenError);
    ASSERT_EQ(::mkfifo("pipe.bin", 0600), 0);
    EXPECT_THROW(TMyFileStream("pipe.bin", fmOpenRead), EFOpenError); // and does not block
    QDir().rmdir("folder.bin");
}

TEST_F(StoreFile, TheOldFileStaysUntilCommit)
{
    kxtest::WriteFileBytes("store.bin", "old contents");
    {
        TMyFileStream S("store.bin", fmCreate);
        WriteFields(S);
        EXPECT_EQ(kxtest::ReadFileBytes("store.bin"), "old contents");
    } // freed without Commit, as when a writer raises
    EXPECT_EQ(kxtest::ReadFileBytes("store.bin"), "old contents");
    EXPECT_EQ(Leftovers({"store.bin"}), "");
}

TEST_F(StoreFile, AFailedWriteIsReportedAndKeepsTheOldFile)
{
    kxtest::WriteFileBytes("store.bin", "old contents");
    SetSaveFileWriteLimitForTesting(10); // the disk fills after 10 bytes
    TMyFileStream S("store.bin", fmCreate);
    WriteFields(S);
    try {
        S.Commit();
        FAIL() << "no error";
    } catch (const EWriteError& E) {
        EXPECT_NE(E.Message.find("store.bin"), std::string::npos) << E.Message;
    }
    EXPECT_EQ(kxtest::ReadFileBytes("store.bin"), "old contents");
    EXPECT_EQ(Leftovers({"store.bin"}), "");
}

TEST_F(StoreFile, CommitReplacesTheFileWhole)
{
    kxtest::WriteFileBytes("store.bin", std::string(500, 'o'));
    TMyFileStream S("store.bin", fmCreate);
    S.WriteMagic("QVBM");
    S.Commit();
    EXPECT_EQ(kxtest::ReadFileBytes("store.bin"), "QVBM");
    EXPECT_EQ(Leftovers({"store.bin"}), "");
}

} // namespace

namespace {

// Fields reach the file in blocks and are read from blocks read ahead: many
// records across several blocks come back in order, the position a reader
// sees counts what it took, and a seek (the bookmark reader looks at the end
// marker and comes back) drops what was read ahead.
TEST_F(StoreFile, ManyRecordsCrossTheBlocksBothWays)
{
    constexpr int Records = 150000; // about 3 MB: several blocks each way
    {
        TMyFileStream S("many.bin", fmCreate);
        for (int i = 0; i < Records; ++i) {
            S.WriteInteger(i);
            S.WriteString(std::string(static_cast<size_t>(i % 17), char('a' + i % 26)));
        }
        S.WriteCardinal(StoreEndMarker);
        S.Commit();
    }
    TMyFileStream S("many.bin", fmOpenRead);
    int64_t Expected = 0;
    for (int i = 0; i < Records; ++i) {
        ASSERT_EQ(S.Position(), Expected);
        ASSERT_EQ(S.ReadInteger(), i);
        ASSERT_EQ(S.ReadString(), std::string(static_cast<size_t>(i % 17), char('a' + i % 26)));
        Expected += 4 + 2 + i % 17;
        if (i == Records / 2) {
            const int64_t Here = S.Position();
            S.SetPosition(S.Size() - 4);
            EXPECT_EQ(S.ReadCardinal(), StoreEndMarker);
            S.SetPosition(Here);
        }
    }
    EXPECT_EQ(S.ReadCardinal(), StoreEndMarker);
    EXPECT_FALSE(S.ReadPastEnd());
    S.ReadByte();
    EXPECT_TRUE(S.ReadPastEnd());
}

// A stream without a file gathers the bytes a file stream would write.
TEST_F(StoreFile, AStreamInMemoryHoldsTheFileBytes)
{
    TMyFileStream Memory;
    WriteFields(Memory);
    EXPECT_EQ(Memory.TakeData(), golden::Bytes("stream_fields.bin"));
    EXPECT_EQ(Memory.TakeData(), "");
}

// Store files hold enciphered passwords: a new one is the user's alone; an
// existing one keeps the mode its user gave it.
TEST_F(StoreFile, ANewStoreFileIsPrivate)
{
    for (const bool Existed : {false, true}) {
        QFile::remove("store.bin");
        if (Existed) {
            kxtest::WriteFileBytes("store.bin", "old");
            ::chmod("store.bin", 0640);
        }
        TMyFileStream S("store.bin", fmCreate);
        WriteFields(S);
        S.Commit();
        struct stat st
        {
        };
        ASSERT_EQ(::stat("store.bin", &st), 0);
        EXPECT_EQ(st.st_mode & 0777, Existed ? 0640u : 0600u);
    }
}

} // namespace

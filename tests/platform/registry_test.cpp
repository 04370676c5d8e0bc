// The registry store: typed values that round-trip through the file, names
// without case, stored order, wrong types skipped, atomic saves, damaged files.
#include "platform/Registry.h"
#include "platform/SaveFile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace {

// The leading backslash makes the path start at the root; without it OpenKey goes on from the key
// that is already open.
const std::string KeyPath = "\\Software\\Tolvane\\Kestrix\\Options";

// A file that cannot be opened gives a marker instead of an empty string, so a comparison cannot
// mistake it for an empty file.
std::string ReadAll(const std::string& fileName)
{
    QFile file(QString::fromStdString(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// Creates the folder first, because SetUp has removed it. A failing ASSERT leaves only this
// helper, not the test that called it.
void WriteAll(const std::string& fileName, const std::string& content)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(fileName)).path());
    QFile file(QString::fromStdString(fileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.data(), qint64(content.size()));
}

// All TRegistry objects share one process-wide store backed by one file. The tests therefore write
// through one object, drop the store with Restart and read again, so that what they see has come
// from the file. Messages given to the error handler collect in Reports.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both halves of the state must go, the keys in memory and the folder on disk, or values
        // of an earlier test would show up in this one.
        TRegistry::ResetForTesting();
        QDir(QFileInfo(QString::fromStdString(TRegistry::FileName())).path()).removeRecursively();
        TRegistry::SetErrorHandler([this](const std::string& m) { Reports.push_back(m); });
    }
    void TearDown() override
    {
        // The write limit is global too. Lifting it here covers a test that stopped at a failed
        // ASSERT before lifting it itself.
        SetSaveFileWriteLimitForTesting(-1);
        TRegistry::ResetForTesting();
    }
    // Drops the store and loads the file again, as the next start would.
    void Restart()
    {
        TRegistry::ResetForTesting();
        // The reset drops the handler along with the store, so it has to be installed again.
        // Reports is not cleared, and messages from before and after a restart add up.
        TRegistry::SetErrorHandler([this](const std::string& m) { Reports.push_back(m); });
    }
    std::vector<std::string> FolderEntries() const
    {
        const QDir dir(QFileInfo(QString::fromStdString(TRegistry::FileName())).path());
        std::vector<std::string> names;
        // Hidden files are included so that a leftover temporary file with a leading dot would be
        // noticed as well.
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
            names.push_back(name.toStdString());
        return names;
    }

    std::vector<std::string> Reports;
};

TEST_F(RegistryTest, EveryValueTypeRoundTripsThroughTheFile)
{
    // The awkward cases are control bytes, a NUL in the middle and bytes that are not valid UTF-8.
    // The NUL is appended as a char because a C string literal would end there. The "Utf8" literal
    // is split before the "e", which would otherwise be read as another hex digit of the escape.
    const std::vector<std::pair<std::string, std::string>> strings = {
        {"Empty", ""},
        {"Plain", "txt;htm;html;nfo;diz"},
        {"Escapes", "C:\\Logs\\ \"quoted\" = [x] ; @"},
        {"Controls", std::string("tab\there\r\nnew line\x01\x7f") + '\0' + "after nul"},
        {"Utf8", "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"NotUtf8", "caf\xe9 \xff\xfe \xc3"},
        {"", "="}, // the key's default value
    };
    const std::vector<std::pair<std::string, int32_t>> integers = {
        {"Zero", 0}, {"Small", 60}, {"Negative", -25}, {"Max", INT_MAX}, {"Min", INT_MIN}};
    // The cast keeps the low eight bits, so the bytes run 250, 31, 68 and so on (1 * 37 + 250 =
    // 287, less 256 is 31). They spread over the byte range instead of being small numbers only.
    std::vector<uint8_t> widths(40);
    for (size_t i = 0; i < widths.size(); ++i)
        widths[i] = uint8_t(i * 37 + 250);
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KeyPath, true));
        for (const auto& [name, value] : strings)
            reg.WriteString(name, value);
        for (const auto& [name, value] : integers)
            reg.WriteInteger(name, value);
        reg.WriteBool("BoolTrue", true);
        reg.WriteBool("BoolFalse", false);
        reg.WriteBinaryData("Widths", widths.data(), int(widths.size()));
        // No bytes is still a value: after the restart it has the type rdBinary and reads as 0
        // bytes, unlike a missing value, which raises.
        reg.WriteBinaryData("NoBytes", nullptr, 0);
    }
    Restart();
    TRegistry reg;
    // Opened without the create flag, so success shows that the key itself came back from the
    // file.
    ASSERT_TRUE(reg.OpenKey(KeyPath, false));
    for (const auto& [name, value] : strings) {
        EXPECT_EQ(reg.GetDataType(name), TRegDataType::rdString) << name;
        EXPECT_EQ(reg.ReadString(name), value) << name;
    }
    for (const auto& [name, value] : integers) {
        EXPECT_EQ(reg.GetDataType(name), TRegDataType::rdInteger) << name;
        EXPECT_EQ(reg.ReadInteger(name), value) << name;
    }
    EXPECT_TRUE(reg.ReadBool("BoolTrue"));
    EXPECT_FALSE(reg.ReadBool("BoolFalse"));
    EXPECT_EQ(reg.ReadInteger("BoolTrue"), 1); // Booleans are DWORD 0 or 1
    std::vector<uint8_t> read(40);
    EXPECT_EQ(reg.GetDataSize("Widths"), 40);
    EXPECT_EQ(reg.ReadBinaryData("Widths", read.data(), int(read.size())), 40);
    EXPECT_EQ(read, widths);
    EXPECT_EQ(reg.GetDataType("NoBytes"), TRegDataType::rdBinary);
    EXPECT_EQ(reg.ReadBinaryData("NoBytes", read.data(), int(read.size())), 0);
    EXPECT_TRUE(Reports.empty());
}

// Pins the text of the file, not just the round trip, because a writer and a reader that changed
// together would still pass the test above.
TEST_F(RegistryTest, FileUsesRegNotation)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\History", true));
        reg.WriteString("", "");
        reg.WriteString("List0", "ftp.example.org \"a\\b\"");
        // Integers are written as eight hex digits, so 10 becomes 0000000a.
        reg.WriteInteger("Count", 10);
        reg.WriteBinaryData("Bytes", "\x01\xab", 2);
    }
    // There is no Flush here: once the block has ended and the object is gone, the file must
    // already hold the values.
    const std::string text = ReadAll(TRegistry::FileName());
    // Searches for one unbroken block, which fixes the order of the lines as well as their form.
    // What stands before the section is left open.
    EXPECT_NE(text.find("\n[Software\\Tolvane\\Kestrix\\History]\n"
                        "@=\"\"\n"
                        "\"List0\"=\"ftp.example.org \\\"a\\\\b\\\"\"\n"
                        "\"Count\"=dword:0000000a\n"
                        "\"Bytes\"=hex:01,ab\n"),
              std::string::npos)
        << text;
}

TEST_F(RegistryTest, NamesAreCaseInsensitiveAndKeepTheirFirstCase)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KeyPath, true));
        reg.WriteInteger("ConnTimeout", 60);
        reg.WriteInteger("NumRetry", 2);
        reg.WriteInteger("CONNTIMEOUT", 90); // replaces in place
    }
    Restart();
    TRegistry reg;
    // Besides the changed case, the path ends with a backslash, which must not count as another,
    // empty key name.
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\tolvane\\KESTRIX\\options\\", false));
    EXPECT_EQ(reg.ReadInteger("conntimeout"), 90);
    EXPECT_TRUE(reg.ValueExists("NUMRETRY"));
    // The last write spelled the name CONNTIMEOUT, yet the list shows the spelling of the first
    // one: a replacement changes the value and not the name.
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"ConnTimeout", "NumRetry"}));
    EXPECT_TRUE(reg.KeyExists("\\software\\TOLVANE"));
    ASSERT_TRUE(reg.OpenKey("\\software\\tolvane\\kestrix", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Options"}));
}

// The names go from zeta, alpha, Mid, beta to zeta, alpha, beta once MID is deleted, and mid then
// joins at the end. Neither the overwritten alpha nor the restart may move anything.
TEST_F(RegistryTest, ValuesAndKeysKeepTheirStoredOrder)
{
    {
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey(KeyPath, true));
        for (const char* name : {"zeta", "alpha", "Mid", "beta"})
            reg.WriteString(name, name);
        reg.WriteString("alpha", "changed"); // keeps its place
        EXPECT_TRUE(reg.DeleteValue("MID"));
        reg.WriteString("mid", "again"); // a new value goes last
        // Created as 5, 0, 3 so that a sorted listing could not pass for the stored order.
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Sound\\5", true));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Sound\\0", true));
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Sound\\3", true));
    }
    Restart();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, false));
    EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"zeta", "alpha", "beta", "mid"}));
    EXPECT_EQ(reg.ReadString("alpha"), "changed");
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Sound", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"5", "0", "3"}));
}

// The two families of readers differ on a wrong type: the TryRead methods return false and leave
// the caller's variable as it was, the Read methods throw. Nothing is converted.
TEST_F(RegistryTest, ValueOfTheWrongTypeIsSkippedOrRaises)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteString("ConnTimeout", "sixty");
    reg.WriteInteger("ListExtraCmd", 5);
    // A single binary byte of 1 looks like a true Boolean, but Booleans are stored as integers and
    // binary data is refused for them.
    reg.WriteBinaryData("Flag", "\x01", 1);

    int32_t number = 42;
    std::string text = "default";
    bool flag = true;
    std::vector<uint8_t> bytes{9};
    EXPECT_FALSE(reg.TryReadInteger("ConnTimeout", number));
    EXPECT_FALSE(reg.TryReadString("ListExtraCmd", text));
    EXPECT_FALSE(reg.TryReadBool("Flag", flag));
    EXPECT_FALSE(reg.TryReadBinary("ConnTimeout", bytes));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text, "default");
    EXPECT_TRUE(flag);
    EXPECT_EQ(bytes, std::vector<uint8_t>{9});

    EXPECT_THROW(reg.ReadInteger("ConnTimeout"), ERegistryException);
    EXPECT_THROW(reg.ReadString("ListExtraCmd"), ERegistryException);
    EXPECT_THROW(reg.ReadBool("Flag"), ERegistryException);
    char buffer[4];
    EXPECT_THROW(reg.ReadBinaryData("ConnTimeout", buffer, 4), ERegistryException);
}

TEST_F(RegistryTest, MissingValueKeepsTheCallersDefault)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    // A stored zero must not be taken for a missing value: TryReadBool succeeds on it below and
    // turns the flag from true to false.
    reg.WriteInteger("Present", 0);
    int32_t number = 7;
    bool flag = true;
    std::string text = "keep";
    EXPECT_FALSE(reg.TryReadInteger("Missing", number));
    EXPECT_FALSE(reg.TryReadBool("Missing", flag));
    EXPECT_FALSE(reg.TryReadString("Missing", text));
    EXPECT_EQ(number, 7);
    EXPECT_TRUE(flag);
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(reg.TryReadBool("Present", flag));
    EXPECT_FALSE(flag);
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.GetDataSize("Missing"), -1);
    // ReadString is the lenient one: a missing value gives an empty string, where ReadInteger and
    // ReadBinaryData throw. Only ValueExists or TryReadString tells a missing string from an empty
    // one.
    EXPECT_EQ(reg.ReadString("Missing"), "");
    EXPECT_THROW(reg.ReadInteger("Missing"), ERegistryException);
    char buffer[4];
    EXPECT_THROW(reg.ReadBinaryData("Missing", buffer, 4), ERegistryException);
}

// The value is one byte longer than the buffer, 33 against 32. The read raises instead of handing
// back the first 32 bytes, so callers ask GetDataSize first when the length may vary.
TEST_F(RegistryTest, BinaryDataLargerThanTheBufferRaises)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Microsoft\\Multimedia\\Video For Windows\\MCIAVI", true));
    const std::string stored(33, 'x');
    reg.WriteBinaryData("QVP", stored.data(), int(stored.size()));
    char buffer[32];
    EXPECT_EQ(reg.GetDataSize("QVP"), 33);
    EXPECT_THROW(reg.ReadBinaryData("QVP", buffer, 32), ERegistryException);
}

TEST_F(RegistryTest, OpenCreateAndDeleteKeys)
{
    TRegistry reg;
    // Without the create flag a failed open must leave nothing behind, which the KeyExists check
    // that follows confirms.
    EXPECT_FALSE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Settings", false));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Settings"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix", true));
    // Creates the levels in between as well: Options and Sound do not exist yet when 2 is asked
    // for.
    ASSERT_TRUE(reg.OpenKey("Options\\Sound\\2", true)); // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Tolvane\\Kestrix\\Options\\Sound\\2");
    reg.WriteInteger("Type", 1);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options", false));
    reg.WriteInteger("MaxThread", 4);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Empty", true));
    reg.CloseKey();

    Restart();
    EXPECT_TRUE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Empty")); // an empty key is kept
    // Deleting a key takes its whole subtree along, here Sound\2. The second attempt finds nothing
    // and returns false, while the sibling key Empty stays.
    EXPECT_TRUE(reg.DeleteKey("\\Software\\Tolvane\\Kestrix\\Options"));
    EXPECT_FALSE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Options\\Sound\\2"));
    EXPECT_FALSE(reg.DeleteKey("\\Software\\Tolvane\\Kestrix\\Options"));
    EXPECT_TRUE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Empty"));

    // A key deleted behind an open TRegistry refuses writes instead of coming back.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Empty", false));
    TRegistry other;
    EXPECT_TRUE(other.DeleteKey("\\Software\\Tolvane\\Kestrix\\Empty"));
    EXPECT_THROW(reg.WriteInteger("X", 1), ERegistryException);
    reg.CloseKey();
    EXPECT_THROW(reg.WriteString("X", "no key open"), ERegistryException);
    // Neither of the two refused writes may have created the key again.
    EXPECT_FALSE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Empty"));
}

TEST_F(RegistryTest, FailedSaveLeavesTheOldFileWhole)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteString("UserEmail", "user@example.org");
    // Puts a good file on disk first; its content and the folder listing are what the failed saves
    // are measured against.
    ASSERT_TRUE(TRegistry::Flush());
    const std::string before = ReadAll(TRegistry::FileName());
    const auto entriesBefore = FolderEntries();

    SetSaveFileWriteLimitForTesting(20); // the disk fills up after 20 bytes
    reg.WriteString("LogFolder", std::string(5000, 'L'));
    EXPECT_FALSE(TRegistry::Flush());
    // A second change while the limit still holds. CloseKey saves too, so this makes a second
    // failure, and Reports must still hold one message.
    reg.WriteInteger("MaxThread", 8);
    reg.CloseKey(); // fails again, reported only once
    EXPECT_EQ(ReadAll(TRegistry::FileName()), before);
    EXPECT_EQ(FolderEntries(), entriesBefore); // no temporary file left behind
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("No space left on device"), std::string::npos) << Reports[0];

    SetSaveFileWriteLimitForTesting(-1);
    EXPECT_TRUE(TRegistry::Flush()); // the changes were kept in memory
    // Reads the file afresh to show that the later Flush wrote both changes made while saving
    // failed.
    Restart();
    ASSERT_TRUE(reg.OpenKey(KeyPath, false));
    EXPECT_EQ(reg.ReadInteger("MaxThread"), 8);
    EXPECT_EQ(reg.ReadString("LogFolder").size(), 5000u);
}

// With a limit of 0 a save could not succeed, so a Flush that returns true shows that none was
// tried: writing an equal value does not mark the store as changed.
TEST_F(RegistryTest, WritingTheSameValuesAgainDoesNotRewriteTheFile)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteInteger("MaxThread", 4);
    ASSERT_TRUE(TRegistry::Flush());
    SetSaveFileWriteLimitForTesting(0); // any save would fail now
    reg.WriteInteger("MaxThread", 4);
    EXPECT_TRUE(TRegistry::Flush());
    EXPECT_TRUE(Reports.empty());
}

const std::string DamagedFile = "; hand-edited\n"
                                "[Software\\Tolvane\\Kestrix\\Settings]\n"
                                "\"VS\"=dword:0000012b\n"
                                "\"ProgName\"=\"kestrix\"\n"
                                "\n"
                                "[Software\\Tolvane\\Kestrix\\Options]\n"
                                "\"MaxThread\"=dword:00000004\n"
                                "\"ConnTimeout\"=qword:000000000000003c\n"
                                "\"NumRetry\"=dword:00000002\n"
                                "[Software\\Tolvane\\Kestrix\\Broken\n"
                                "\"Orphan\"=dword:00000001\n"
                                "[Software\\Tolvane\\Kestrix\\Options\\Display]\n"
                                "\"LogFontName\"=\"Ms Sans Serif\"\n"
                                "\"Unterminated\"=\"text\n";

// One bad line empties its whole key: MaxThread and NumRetry are well formed, but Options also
// holds the qword, so none of its values load. The key itself still exists, and Settings, which
// has no bad line, keeps its values (0x12b is 299).
TEST_F(RegistryTest, DamagedFileIsReportedOnceKeptAndItsBrokenKeysAreEmpty)
{
    Reports.clear();
    TRegistry::ResetForTesting(); // no handler yet: the report waits for one
    WriteAll(TRegistry::FileName(), DamagedFile);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Settings", false));
    EXPECT_EQ(reg.ReadInteger("VS"), 299);
    EXPECT_EQ(reg.ReadString("ProgName"), "kestrix");
    EXPECT_TRUE(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Options"));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options", false));
    EXPECT_TRUE(reg.GetValueNames().empty());
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options\\Display", false));
    EXPECT_TRUE(reg.GetValueNames().empty());

    // The first handler receives the report that was waiting, and setting one again must not
    // deliver it a second time.
    TRegistry::SetErrorHandler([this](const std::string& m) { Reports.push_back(m); });
    TRegistry::SetErrorHandler([this](const std::string& m) { Reports.push_back(m); });
    ASSERT_EQ(Reports.size(), 1u);
    const std::string& report = Reports[0];
    EXPECT_NE(report.find("line 8 and 3 more"), std::string::npos) << report;
    EXPECT_NE(report.find("\"Software\\Tolvane\\Kestrix\\Options\""), std::string::npos) << report;
    EXPECT_NE(report.find("registry.ini.bad"), std::string::npos) << report;
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), DamagedFile);

    // Saving over the damaged file is safe now: the copy holds the user's data.
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options", false));
    reg.WriteInteger("MaxThread", 4);
    EXPECT_TRUE(TRegistry::Flush());
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), DamagedFile);
    EXPECT_EQ(Reports.size(), 1u);
}

// A section that names the root itself ("[]", "[\]", "[\\]") is refused as
// damage: its values are dropped, the keys around it load, and listing the
// root's keys works.
TEST_F(RegistryTest, SectionsNamingTheRootAreRefused)
{
    const std::string content = "[]\n"
                                "\"Lost\"=dword:00000001\n"
                                "[Software\\Tolvane]\n"
                                "\"Kept\"=dword:00000002\n"
                                "[\\]\n"
                                "\"AlsoLost\"=\"x\"\n"
                                "[\\\\]\n"
                                "[Other]\n";
    WriteAll(TRegistry::FileName(), content);
    Restart();
    TRegistry reg;
    // A single backslash opens the root itself, where the dropped values would turn up if they had
    // been kept.
    ASSERT_TRUE(reg.OpenKey("\\", false));
    EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Software", "Other"}));
    EXPECT_TRUE(reg.GetValueNames().empty());
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane", false));
    EXPECT_EQ(reg.ReadInteger("Kept"), 2);
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("line 1 and 4 more"), std::string::npos) << Reports[0];
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), content);
}

// NUL is no blank: a file whose data never reached the disk before a crash
// holds runs of NUL bytes where its text should be. Such a file is damage,
// reported and kept, never read as empty and saved over.
TEST_F(RegistryTest, NulBytesAreDamageNotBlanks)
{
    const std::string whole = "[Software\\Tolvane\\Kestrix\\Settings]\n\"VS\"=dword:0000012b\n";
    const struct
    {
        const char* Name;
        // A std::string and not a char pointer, because the content holds NUL bytes and its length
        // has to survive.
        std::string Content;
    } cases[] = {
        {"all NUL", std::string(4096, '\0')},
        {"NUL lines after a whole key", whole + "[Other]\n" + std::string(300, '\0') + "\n"},
        {"a NUL inside a value", whole + "[Other]\n\"A\"=\"x" + std::string(1, '\0') + "y\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A copy left by the previous case would push this one to another name, and the comparison
        // with .bad would then read the wrong file.
        QFile::remove(QString::fromStdString(TRegistry::FileName() + ".bad"));
        WriteAll(TRegistry::FileName(), c.Content);
        Reports.clear();
        Restart();
        TRegistry reg;
        // Just the first case has no intact key. In the other two the damage lies under Other, so
        // Settings still loads.
        EXPECT_EQ(reg.KeyExists("\\Software\\Tolvane\\Kestrix\\Settings"), c.Content != cases[0].Content);
        // Created if need be, since the all-NUL file yields no key at all.
        ASSERT_TRUE(reg.OpenKey("\\Other", true));
        EXPECT_FALSE(reg.ValueExists("A"));
        reg.WriteInteger("B", 1);
        EXPECT_TRUE(TRegistry::Flush());
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_NE(Reports[0].find("is damaged at line"), std::string::npos) << Reports[0];
        EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), c.Content);
        // The save writes the store and not the old text, so no NUL byte finds its way into the
        // new file.
        EXPECT_EQ(ReadAll(TRegistry::FileName()).find('\0'), std::string::npos);
    }
}

// Every line the program writes ends with a line end, so a last line without
// one is where a crash or a full disk cut the file: damage, even where what
// is left of it reads as a value (a shorter number, fewer bytes). The file
// is reported and kept, and the key of the cut line takes no value from it.
TEST_F(RegistryTest, AFileCutInTheMiddleOfALineIsDamage)
{
    const std::string whole = "[Software\\Tolvane\\Kestrix\\Settings]\n\"VS\"=dword:0000012b\n"
                              "[Software\\Tolvane\\Kestrix\\Options]\n\"NumRetry\"=dword:00000002\n";
    const struct
    {
        const char* Name;
        std::string Cut;
    } cases[] = {
        {"in a number", "\"MaxThread\"=dword:0000"},
        {"in binary data", "\"LocalColumnWidth\"=hex:96,00,00"},
        {"at the end of a value", "\"MaxThread\"=dword:00000004"},
        {"in a string", "\"ListExtraCmd\"=\"-a"},
        {"after a section header", "[Software\\Tolvane\\Kestrix\\Options\\Display]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(QString::fromStdString(TRegistry::FileName() + ".bad"));
        WriteAll(TRegistry::FileName(), whole + c.Cut);
        Reports.clear();
        Restart();
        TRegistry reg;
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Settings", false));
        EXPECT_EQ(reg.ReadInteger("VS"), 299);
        ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options", true));
        // The cut line may look like a complete value, as in the third case, and is still not
        // taken.
        EXPECT_FALSE(reg.ValueExists("MaxThread"));
        EXPECT_FALSE(reg.ValueExists("LocalColumnWidth"));
        reg.WriteInteger("MaxThread", 4);
        EXPECT_TRUE(TRegistry::Flush());
        ASSERT_EQ(Reports.size(), 1u);
        EXPECT_NE(Reports[0].find("is damaged at line 5."), std::string::npos) << Reports[0];
        EXPECT_NE(Reports[0].find(TRegistry::FileName() + ".bad"), std::string::npos) << Reports[0];
        EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), whole + c.Cut);
    }
}

// The settings hold enciphered passwords: the file and its folder are the
// user's alone.
TEST_F(RegistryTest, FileAndFolderArePrivate)
{
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteString("FtpProxyPassword", "enciphered");
    ASSERT_TRUE(TRegistry::Flush());
    const std::string folder = QFileInfo(QString::fromStdString(TRegistry::FileName())).path().toStdString();
    // 0600 lets the owner read and write the file; 0700 on the folder adds the right to enter it.
    // Group and others get nothing.
    EXPECT_EQ(kxtest::FileMode(TRegistry::FileName()), 0600u);
    EXPECT_EQ(kxtest::FileMode(folder), 0700u);
}

// Once the copy has failed, the damaged file is the only place that holds the user's data, so
// saving stays off for the rest of the run.
TEST_F(RegistryTest, DamagedFileThatCannotBeCopiedIsNeverOverwritten)
{
    WriteAll(TRegistry::FileName(), DamagedFile);
    WriteAll(TRegistry::FileName() + ".bad", "an older copy");
    SetSaveFileWriteLimitForTesting(0); // the copy fails
    Restart();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Tolvane\\Kestrix\\Options", false));
    // Lifted before the write, so the failing Flush below can only come from the store's own
    // refusal and not from a full disk.
    SetSaveFileWriteLimitForTesting(-1);
    reg.WriteInteger("MaxThread", 4);
    EXPECT_FALSE(TRegistry::Flush());
    reg.CloseKey();
    EXPECT_EQ(ReadAll(TRegistry::FileName()), DamagedFile);
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), "an older copy");
    // Flush and CloseKey were both refused, yet the user hears of it once, at the load.
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("no settings are saved"), std::string::npos) << Reports[0];
}

TEST_F(RegistryTest, UnreadableFileIsReportedAndNeverSavedOver)
{
    QDir().mkpath(QString::fromStdString(TRegistry::FileName())); // a folder cannot be read as the file
    Restart();
    TRegistry reg;
    // Keys can still be opened and written in memory although the file could not be loaded; only
    // saving is refused.
    ASSERT_TRUE(reg.OpenKey(KeyPath, true));
    reg.WriteInteger("MaxThread", 4);
    EXPECT_FALSE(TRegistry::Flush());
    EXPECT_TRUE(QFileInfo(QString::fromStdString(TRegistry::FileName())).isDir());
    ASSERT_EQ(Reports.size(), 1u);
    EXPECT_NE(Reports[0].find("cannot be read"), std::string::npos) << Reports[0];
    EXPECT_EQ(reg.ReadInteger("MaxThread"), 4); // the run goes on with what it wrote
}

// An existing .bad file is not replaced: the new copy takes the next name, .bad.2, and the older
// one stays as it was.
TEST_F(RegistryTest, SecondDamagedFileGetsItsOwnCopy)
{
    WriteAll(TRegistry::FileName() + ".bad", "an older copy");
    WriteAll(TRegistry::FileName(), DamagedFile);
    Restart();
    TRegistry reg;
    // This first access loads the file, and the copy is made during that load.
    EXPECT_TRUE(reg.KeyExists("\\Software"));
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad"), "an older copy");
    EXPECT_EQ(ReadAll(TRegistry::FileName() + ".bad.2"), DamagedFile);
}

// Each worker has its own TRegistry and its own key, so what they contend for is the store and its
// file.
TEST_F(RegistryTest, ObjectsOnSeveralThreadsShareOneStore)
{
    constexpr int Threads = 4, Values = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([t] {
            TRegistry reg;
            for (int i = 0; i < Values; ++i) {
                // Opening and closing for each value makes the saves of the four threads
                // interleave, instead of one save per thread at its end.
                reg.OpenKey("\\Software\\Test\\T" + std::to_string(t), true);
                // The numbers differ between threads, for example 3049 for the last value of
                // thread 3, so a value that landed in the wrong key would be noticed.
                reg.WriteInteger("V" + std::to_string(i), t * 1000 + i);
                reg.CloseKey();
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    Restart();
    TRegistry reg;
    for (int t = 0; t < Threads; ++t) {
        ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\T" + std::to_string(t), false));
        // The count shows that no write was lost when another thread saved in between.
        ASSERT_EQ(reg.GetValueNames().size(), size_t(Values));
        EXPECT_EQ(reg.ReadInteger("V" + std::to_string(Values - 1)), t * 1000 + Values - 1);
    }
}

} // namespace

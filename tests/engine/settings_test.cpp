// The settings records in the registry: defaults from an empty store, save
// then load for every field, the packed values, the value names as they are
// spelled in the registry file, values of the wrong type, the two string
// lists, the login-style list and the program's folders at start and end.
#include "engine/KU_Consts.h"
#include "engine/KU_Utilities.h"
#include "engine/KU_uSiteManager.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "rtl/SysUtils.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include <sys/stat.h>

namespace {

// Ends in a backslash so that a key name can be appended directly. The registry file writes its
// key headers without the leading backslash, which is why ValueNamesInFile spells the path out
// again.
const std::string Root = "\\Software\\Tolvane\\Kestrix\\";

// Gives each test an empty registry: no store in memory and no file on disk. The helpers reach the
// store from two sides, through TRegistry as the program does and through the text of the file, so
// a test can check the stored form apart from the load and save functions.
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both the memory and the file have to go. With only the memory dropped, the next read
        // would bring back what an earlier test left in the file, which is just what Restart
        // relies on.
        TRegistry::ResetForTesting();
        QFile::remove(QString::fromStdString(TRegistry::FileName()));
    }
    void TearDown() override { TRegistry::ResetForTesting(); }

    // Drops the store in memory, so the next read comes from the file as at a new start.
    static void Restart() { TRegistry::ResetForTesting(); }

    // The value names of one key, in the order of the registry file.
    static std::vector<std::string> ValueNamesInFile(const std::string& Key)
    {
        // Walks the file once and remembers whether the current line lies in the wanted key. Each
        // header line sets that state anew, so the names stop at the next key.
        std::istringstream Lines(kxtest::ReadFileBytes(TRegistry::FileName()));
        std::vector<std::string> Names;
        bool InKey = false;
        for (std::string Line; std::getline(Lines, Line);) {
            // The whole header is compared, closing bracket included, so asking for "Options" does
            // not pick up the values of "Options\Display". In a value line such as
            // "VS"=dword:0000012b the second quote is at index 3, so substr(1, 2) gives VS; the
            // default value has no quoted name and is returned as "@".
            if (!Line.empty() && Line[0] == '[')
                InKey = Line == "[Software\\Tolvane\\Kestrix\\" + Key + "]";
            else if (InKey && !Line.empty())
                Names.push_back(Line[0] == '@' ? "@" : Line.substr(1, Line.find('"', 1) - 1));
        }
        return Names;
    }

    // Every value line of the registry file, in file order.
    static std::vector<std::string> KeyLines()
    {
        // Takes the lines of all keys together. Headers and default values do not begin with a
        // quote and so are left out of the result.
        std::istringstream Lines(kxtest::ReadFileBytes(TRegistry::FileName()));
        std::vector<std::string> Result;
        for (std::string Line; std::getline(Lines, Line);)
            if (!Line.empty() && Line[0] == '"')
                Result.push_back(Line);
        return Result;
    }

    // Writes raw values into a key, as another version of the program might have.
    static void Store(const std::string& Key, const std::function<void(TRegistry&)>& Write)
    {
        TRegistry Reg;
        // Opens the key and creates it if need be, leaving the values already there in place, so
        // several calls add up within a test. A failed assertion leaves only this helper, not the
        // test that called it.
        ASSERT_TRUE(Reg.OpenKey(Root + Key, true));
        Write(Reg);
    }

    // The type asked for picks the reader at compile time: std::string reads a text, and other
    // types read an integer. The key is opened without creating it, and EXPECT is used because
    // ASSERT cannot return from a function that has a result.
    template <class T> static T ReadStored(const std::string& Key, const std::string& Name)
    {
        TRegistry Reg;
        EXPECT_TRUE(Reg.OpenKey(Root + Key, false));
        if constexpr (std::is_same_v<T, std::string>)
            return Reg.ReadString(Name);
        else
            return Reg.ReadInteger(Name);
    }
};

// A record whose every stored field differs from its default.
TOptions EveryOptionChanged()
{
    // Each value has to differ from its default in the form in which it is stored, which
    // TheRecordsUnderTestChangeEveryStoredValue checks. Give a newly stored field a value here as
    // well.
    TOptions O;
    O.ConnTimeout = 61;
    O.NumRetry = 3;
    O.RetryDelay = 6;
    O.TransTimeout = 121;
    O.TransRetry = 4;
    O.TransDelay = 7;
    O.MaxThread = 9;
    O.ListExtraCmd = "-a";
    O.TransferType = 2;
    O.ASCIIType = "txt;log";
    O.ReplaceMode = 1;
    // A letter outside ASCII, quotes and a backslash, so the round trip also covers the escaping
    // in the registry file.
    O.LocalFolder = "/home/u/\xC3\xA4 \"quoted\" \\ back/";
    O.EnableKeepAlive = 0;
    O.KeepAliveInteval1 = 21;
    O.KeepAliveInteval2 = 31;
    O.UseNOOPCommand = 1;
    O.PassiveMode = 1;
    O.LogFolder = "/var/log/k";
    O.LogEnabled = 0;
    O.LogType = 1;
    O.LogTimeStamp = 0;
    O.LogInfo = 0;
    O.LogCommand = 0;
    O.LogResponse = 0;
    O.LogError = 0;
    O.UserEmail = "me@example.org";
    O.SetDownloadedDate = 0;
    O.DefaultEditor = "*/usr/bin/editor";
    O.UseSound = true;
    O.UseAntiVirus = true;
    O.AVScanner = "/usr/bin/scan";
    O.AVCmdLine = "--file %filename";
    // Shares one stored number with UseAntiVirus. On with all types is stored as 1, while the
    // default, off with listed types only, is stored as 2.
    O.AVTypeOnly = false;
    O.AVType = "exe";
    O.FtpProxyType = 7;
    O.FtpProxyHost = "fw.example.org";
    O.FtpProxyPort = 8021;
    O.FtpProxyUsername = "fwuser";
    // The spaces at both ends must survive encryption and decryption; a trim on either way would
    // show in the round trip.
    O.FtpProxyPassword = " fw pass ";
    // These four values are packed into one number. As all four differ, two bytes swapped on save
    // or load would not go unnoticed.
    O.DirCacheEnabled = 1;
    O.DirCacheHours = 2;
    O.DirCacheMinutes = 3;
    O.DirCacheSeconds = 4;
    O.UploadLimitEnabled = 1;
    O.UploadSpeedLimit = 25;
    // Off with a limit of 40 is stored as -40, while the upload limit above is on and stored as
    // 25, so the round trip covers both signs.
    O.DownloadLimitEnabled = 0;
    O.DownloadSpeedLimit = 40;
    O.MinimizeToTray = true;
    O.RememberWindow = true;
    O.RememberLastFolder = true;
    O.DefaultFolder = "/srv/start/";
    O.RememberLocalListView = true;
    O.LocalListViewStyle = 1;
    O.LocalVisibleColumn = 5;
    O.LocalLastListStyle = 2;
    O.LocalLastVisibleColumn = 1;
    O.RememberLocalColWidth = true;
    O.RememberLocalColSort = true;
    // Widths are stored as raw 32-bit integers. The negative entry and INT_MIN here, with INT_MAX
    // in the remote list, check that the sign and the full range are kept.
    O.LocalColumnWidth = {1, -2, 300, 4, 5, 6, 7, 8, 9, INT_MIN};
    O.LocalColumnSortIdx = 2;
    O.LocalColumnSortOrder = 1;
    O.LocalSizeFormat = 3;
    O.LocalDblClickAction = 2;
    O.RememberRemoteListView = true;
    O.RemoteListViewStyle = 3;
    O.RemoteVisibleColumn = 9;
    O.RemoteLastListStyle = 1;
    O.RemoteLastVisibleColumn = 3;
    O.RememberRemoteColWidth = true;
    O.RememberRemoteColSort = true;
    O.RemoteColumnWidth = {11, 12, 13, 14, 15, 16, 17, 18, 19, INT_MAX};
    O.RemoteColumnSortIdx = 3;
    O.RemoteColumnSortOrder = 1;
    O.RemoteSizeFormat = 1;
    O.RemoteDblClickAction = 1;
    O.DisconnectFromServer = true;
    O.CloseProgram = true;
    O.ShutdownComputer = true;
    O.HibernateComputer = true;
    return O;
}

TSettings EverySettingChanged()
{
    TSettings S;
    S.ProgPath = "/opt/kestrix/";
    S.ProgName = "kestrix";
    // Position and size are negative here, so they must come back from their DWORDs as signed
    // numbers.
    S.X = -10;
    S.Y = -20;
    S.CX = -800;
    S.CY = -600;
    S.VS = 300;
    S.HST = 81;
    S.HSB = 82;
    S.ShowTool = false;
    S.ShowText = false;
    S.ShowStatus = false;
    S.ShowMsgLog = false;
    S.ShowQueue = false;
    S.ShowLocalTree = false;
    S.ShowRemoteTree = false;
    S.ShowQuickConnectBar = false;
    // Both view modes share the value ListViewMode, the local one in the low byte and the remote
    // one in the next. Different numbers make a swap visible: this pair is stored as 0x0201.
    S.LocalViewMode = 1;
    S.RemoteViewMode = 2;
    S.QueueFile = "/home/u/saved.qfl";
    S.VSShare = 4321;
    S.HSTShare = 1234;
    S.HSBShare = 2345;
    S.QueueColumnWidth = {300, 90, 70, 100, 95, 250, 120, 110, 0, 0};
    return S;
}

TEditorSettings EveryEditorSettingChanged()
{
    // The braces fill the fields in the order of their declaration, so a field moved or inserted
    // in the type shifts the values that follow it.
    return {1, 2, 3, 4, "Mono", 11, FontStyleItalic | FontStyleStrikeOut, 0x123456, false};
}

TDisplaySettings EveryDisplaySettingChanged()
{
    TDisplaySettings D;
    D.LogFontName = "Sans";
    D.LogFontSize = 10;
    D.LogFontStyle = FontStyleUnderline;
    // The log texts all end in one tab because loading puts exactly one there; a text without it
    // would not come back equal.
    D.LogInfoText = "i\t";
    D.LogInfoColor = 0x010203;
    D.LogCommandText = "c\t";
    D.LogCommandColor = 0x040506;
    D.LogResponseText = "r\t";
    D.LogResponseColor = 0x070809;
    D.LogResponseErrColor = 0x0A0B0C;
    D.LogErrorText = "e e\t";
    D.LogErrorColor = 0x0D0E0F;
    int n = 0;
    // The number of the view goes into its values, so that two views mixed up on save or load
    // would differ. The second one gets "Font2", size 10, style 2, font colour 0x200 and
    // background 0xFF000002, whose set top byte has to survive the DWORD.
    for (TListViewLook* Look : {&D.LVQueue, &D.LVUpload, &D.LVDownload}) {
        ++n;
        *Look = {"Font" + std::to_string(n),           8 + n, n, 0x100 * n,
                 static_cast<TColor>(0xFF000000u + n), false};
    }
    return D;
}

// ------------------------------------------------------------- defaults

TEST_F(SettingsStore, AnEmptyStoreGivesTheDefaultsAndCreatesNothing)
{
    TOptions O;
    O.UserEmail.clear(); // replaced by the placeholder after any load
    TSettings S;
    TEditorSettings E;
    TDisplaySettings D;
    LoadOptions(O);
    LoadSettings(S);
    LoadEditorSettings(E);
    LoadDisplaySettings(D);
    // The address was emptied before the load, so equality with a new record also shows that the
    // load put the placeholder in.
    EXPECT_EQ(O, TOptions());
    EXPECT_EQ(O.UserEmail, PlaceholderUserEmail);
    EXPECT_EQ(S, TSettings());
    EXPECT_EQ(E, TEditorSettings());
    EXPECT_EQ(D, TDisplaySettings());
    // Loading must not create keys. An Options key that exists without the cache value is read as
    // cache off, so a load that left an empty key behind would change what the next load gives.
    EXPECT_FALSE(TRegistry().KeyExists(Root));
}

TEST_F(SettingsStore, TheBuiltInDefaults)
{
    // The defaults are written out here because the other tests compare with a new TOptions and
    // would follow a changed default without failing.
    const TOptions O;
    EXPECT_EQ(O.ASCIIType, "txt;htm;html;nfo;diz");
    EXPECT_EQ(O.AVType, "exe;zip;z;gz;gzip;tar;arj;lzh");
    EXPECT_EQ(O.LocalColumnWidth, (TColumnWidths{150, 80, 120, 120, 120, 0, 0, 0, 0, 0}));
    EXPECT_EQ(O.RemoteColumnWidth, (TColumnWidths{150, 80, 100, 120, 120, 0, 0, 0, 0, 0}));
    EXPECT_EQ(O.RemoteVisibleColumn, 15);
    EXPECT_EQ(O.LocalLastVisibleColumn, 7);
    const TDisplaySettings D;
    EXPECT_EQ(D.LogInfoText, "~\t");
    EXPECT_EQ(D.LogCommandColor, 0xFF0000);
    // Colours with the top byte set are compared as unsigned 32-bit numbers, so the result does
    // not depend on the sign of the colour type.
    EXPECT_EQ(static_cast<uint32_t>(D.LVDownload.FontColor), 0xFF000008u);
    EXPECT_EQ(static_cast<uint32_t>(D.LVUpload.Color), 0xFF000005u);
    EXPECT_EQ(TSettings().VS, 299);
    EXPECT_EQ(TEditorSettings().EFontName, "Ms Sans Serif");
}

// ---------------------------------------------------------- round trips

TEST_F(SettingsStore, SaveThenLoadIsTheIdentityForEveryField)
{
    TOptions Options0 = EveryOptionChanged();
    Options0.CustomExt = std::make_shared<TStringList>(); // a reference, kept by the load
    Options0.ScheduleStart = 45000.5;                     // never stored
    const TSettings Settings0 = EverySettingChanged();
    const TEditorSettings Editor0 = EveryEditorSettingChanged();
    const TDisplaySettings Display0 = EveryDisplaySettingChanged();
    SaveOptions(Options0);
    SaveSettings(Settings0);
    SaveEditorSettings(Editor0);
    SaveDisplaySettings(Display0);
    // Without this the loads could be answered from memory, and nothing would show that the values
    // can be read back from the file.
    Restart();

    TOptions O;
    // The comparison of the records covers this reference, but it is not among the stored option
    // values, so the record to be loaded is given the same list beforehand.
    O.CustomExt = Options0.CustomExt;
    TSettings S;
    TEditorSettings E;
    TDisplaySettings D;
    LoadOptions(O);
    LoadSettings(S);
    LoadEditorSettings(E);
    LoadDisplaySettings(D);
    // A new record still has 0 after the load, which shows that the start time was not stored. It
    // is then copied over so that the whole records can be compared.
    EXPECT_EQ(O.ScheduleStart, 0);
    O.ScheduleStart = Options0.ScheduleStart;
    EXPECT_EQ(O, Options0);
    EXPECT_EQ(S, Settings0);
    EXPECT_EQ(E, Editor0);
    EXPECT_EQ(D, Display0);

    // The defaults themselves come back too.
    SaveOptions(TOptions());
    SaveDisplaySettings(TDisplaySettings());
    Restart();
    // The records still hold the changed values from above. A save that left out values equal to
    // their default would therefore leave the changed ones standing here and fail.
    LoadOptions(O);
    LoadDisplaySettings(D);
    // The load touches neither of these two fields, so they are set back by hand before the
    // comparison with a new record.
    O.CustomExt = nullptr;
    O.ScheduleStart = 0;
    EXPECT_EQ(O, TOptions());
    EXPECT_EQ(D, TDisplaySettings());
}

TEST_F(SettingsStore, TheRecordsUnderTestChangeEveryStoredValue)
{
    // Guards the round trip above: a field left at its default there would
    // pass even if it were never stored.
    const auto SaveAll = [](const TOptions& O, const TSettings& S, const TEditorSettings& E,
                            const TDisplaySettings& D) {
        // Memory and file are cleared before each of the two runs, so the lines of the second hold
        // nothing left over from the first.
        TRegistry::ResetForTesting();
        QFile::remove(QString::fromStdString(TRegistry::FileName()));
        SaveOptions(O);
        SaveSettings(S);
        SaveEditorSettings(E);
        SaveDisplaySettings(D);
        TRegistry::ResetForTesting();
        return KeyLines();
    };
    // Each pair of empty braces builds a record with its defaults, in the order options, settings,
    // editor, display.
    const std::vector<std::string> Defaults = SaveAll({}, {}, {}, {});
    const std::vector<std::string> Changed =
        SaveAll(EveryOptionChanged(), EverySettingChanged(), EveryEditorSettingChanged(),
                EveryDisplaySettingChanged());
    // Has to stop the test when the sizes differ, since the loop below uses one index for both
    // lists.
    ASSERT_EQ(Defaults.size(), Changed.size());
    // A value newly added to a save function fails here first. Correct the sum, then give the
    // field a changed value in the matching record above, or the loop will report its line.
    ASSERT_EQ(Defaults.size(), 134u); // 72 options, 23 + 9 settings, 12 + 3 × 6 display values
    // Both runs save in the same order, so equal positions hold the same value name. Two equal
    // lines then mean that the changed record still has the default for that value.
    for (size_t i = 0; i < Defaults.size(); ++i)
        EXPECT_NE(Defaults[i], Changed[i]);
}

// ---------------------------------------------------------- value names

TEST_F(SettingsStore, ValueNamesAreSpelledAsTheProgramAlwaysHas)
{
    SaveOptions(TOptions());
    SaveSettings(TSettings());
    SaveEditorSettings(TEditorSettings());
    SaveDisplaySettings(TDisplaySettings());
    Restart();
    // The order counts as well as the spelling, as whole lists are compared. Names such as
    // KeepAliveInteval1 must stay as they are, because a corrected one would no longer find the
    // values already stored. Some fields have no name of their own: the cache parts are in
    // DirectoryCache, the limit switches in the speed limits, AVTypeOnly in UseAntiVirus and
    // RememberLastFolder in DefaultFolder.
    const std::vector<std::string> OptionNames = {"ConnTimeout",
                                                  "NumRetry",
                                                  "RetryDelay",
                                                  "TransTimeout",
                                                  "TransRetry",
                                                  "TransDelay",
                                                  "MaxThread",
                                                  "ListExtraCmd",
                                                  "TransferType",
                                                  "ASCIIType",
                                                  "ReplaceMode",
                                                  "LocalFolder",
                                                  "EnableKeepAlive",
                                                  "KeepAliveInteval1",
                                                  "KeepAliveInteval2",
                                                  "UseNOOPCommand",
                                                  "PassiveMode",
                                                  "LogFolder",
                                                  "LogEnabled",
                                                  "LogType",
                                                  "LogTimeStamp",
                                                  "LogInfo",
                                                  "LogCommand",
                                                  "LogResponse",
                                                  "LogError",
                                                  "UserEmail",
                                                  "SetDownloadedDate",
                                                  "DefaultEditor",
                                                  "UseSound",
                                                  "UseAntiVirus",
                                                  "AVScanner",
                                                  "AVCmdLine",
                                                  "AVType",
                                                  "FtpProxyType",
                                                  "FtpProxyHost",
                                                  "FtpProxyPort",
                                                  "FtpProxyUsername",
                                                  "FtpProxyPassword",
                                                  "DirectoryCache",
                                                  "UploadSpeedLimit",
                                                  "DownloadSpeedLimit",
                                                  "MinimizeToTray",
                                                  "RememberWindow",
                                                  "DefaultFolder",
                                                  "RememberLocalListView",
                                                  "LocalListViewStyle",
                                                  "LocalVisibleColumn",
                                                  "LocalLastListStyle",
                                                  "LocalLastVisibleColumn",
                                                  "RememberLocalColWidth",
                                                  "RememberLocalColSort",
                                                  "LocalColumnWidth",
                                                  "LocalColumnSortIdx",
                                                  "LocalColumnSortOrder",
                                                  "LocalSizeFormat",
                                                  "LocalDblClickAction",
                                                  "RememberRemoteListView",
                                                  "RemoteListViewStyle",
                                                  "RemoteVisibleColumn",
                                                  "RemoteLastListStyle",
                                                  "RemoteLastVisibleColumn",
                                                  "RememberRemoteColWidth",
                                                  "RememberRemoteColSort",
                                                  "RemoteColumnWidth",
                                                  "RemoteColumnSortIdx",
                                                  "RemoteColumnSortOrder",
                                                  "RemoteSizeFormat",
                                                  "RemoteDblClickAction",
                                                  "DisconnectFromServer",
                                                  "CloseProgram",
                                                  "ShutdownComputer",
                                                  "HibernateComputer"};
    EXPECT_EQ(ValueNamesInFile("Options"), OptionNames);
    // ListViewMode stands for both view modes. The editor's names come last because SaveSettings
    // ran before SaveEditorSettings; the other order of the calls would change this list.
    const std::vector<std::string> SettingNames = {
        "ProgPath", "ProgName", "X", "Y", "CX", "CY", "VS", "HST", "HSB", "ShowTool", "ShowText",
        "ShowStatus", "ShowMsgLog", "ShowQueue", "ShowLocalTree", "ShowRemoteTree", "ShowQuickConnectBar",
        "ListViewMode", "QueueFile", "VSShare", "HSTShare", "HSBShare", "QueueColumnWidth",
        // the editor's values share the key
        "EX", "EY", "ECX", "ECY", "EFontName", "EFontSize", "EFontStyle", "EFontColor", "EWordWrap"};
    EXPECT_EQ(ValueNamesInFile("Settings"), SettingNames);
    std::vector<std::string> DisplayNames = {"LogFontName",         "LogFontSize",     "LogFontStyle",
                                             "LogInfoText",         "LogInfoColor",    "LogCommandText",
                                             "LogCommandColor",     "LogResponseText", "LogResponseColor",
                                             "LogResponseErrColor", "LogErrorText",    "LogErrorColor"};
    // Each view puts its name before the same six fields, such as LVQueueFontName, which adds 18
    // names to the 12 above.
    for (const char* View : {"LVQueue", "LVUpload", "LVDownload"})
        for (const char* Field : {"FontName", "FontSize", "FontStyle", "FontColor", "Color", "GridLine"})
            DisplayNames.push_back(std::string(View) + Field);
    EXPECT_EQ(ValueNamesInFile("Options\\Display"), DisplayNames);

    // The types of the registry file: Booleans and Bytes are DWORDs, widths 40 bytes.
    const std::string Text = kxtest::ReadFileBytes(TRegistry::FileName());
    // Each text must match a whole line, from one line break to the next. Some hold packed
    // defaults: UseAntiVirus 2 is off with listed types only, fffffff6 is -10 and so a limit of 10
    // that is switched off, and 0303 is view mode 3 on both sides. The info text is stored without
    // its tab. Widths are little-endian integers of four bytes: 96 is 150, 50 is 80 and 78 is 120,
    // followed by five zeros.
    for (const char* Line :
         {"\"UseSound\"=dword:00000000", "\"FtpProxyType\"=dword:00000000",
          "\"ASCIIType\"=\"txt;htm;html;nfo;diz\"", "\"UseAntiVirus\"=dword:00000002",
          "\"UploadSpeedLimit\"=dword:fffffff6", "\"ListViewMode\"=dword:00000303", "\"LogInfoText\"=\"~\"",
          "\"LogCommandColor\"=dword:00ff0000", "\"LVQueueFontColor\"=dword:ff000008",
          "\"EWordWrap\"=dword:00000001",
          "\"LocalColumnWidth\"=hex:96,00,00,00,50,00,00,00,78,00,00,00,78,00,00,00,78,00,00,"
          "00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00,00"})
        EXPECT_NE(Text.find(std::string("\n") + Line + "\n"), std::string::npos) << Line << "\n" << Text;
}

// ---------------------------------------------------------- packed values

TEST_F(SettingsStore, PackedOptionValuesAreSplitOnLoad)
{
    // Each row stores one raw number and checks only the fields split from it. For UseAntiVirus,
    // bit 0 is the switch and bit 1 the limit to listed types; 7 has a further bit set, which is
    // ignored.
    const struct
    {
        const char* Name;
        int32_t Stored;
        std::function<void(const TOptions&)> Check;
    } Cases[] = {
        {"UseAntiVirus", 0, [](const TOptions& O) { EXPECT_TRUE(!O.UseAntiVirus && !O.AVTypeOnly); }},
        {"UseAntiVirus", 1, [](const TOptions& O) { EXPECT_TRUE(O.UseAntiVirus && !O.AVTypeOnly); }},
        {"UseAntiVirus", 2, [](const TOptions& O) { EXPECT_TRUE(!O.UseAntiVirus && O.AVTypeOnly); }},
        {"UseAntiVirus", 7, [](const TOptions& O) { EXPECT_TRUE(O.UseAntiVirus && O.AVTypeOnly); }},
        {"DirectoryCache", 0x01020304,
         [](const TOptions& O) {
             // The bytes run from the highest down as switch, hours, minutes and seconds, so
             // 0x01020304 gives 1, 2, 3 and 4.
             EXPECT_EQ(O.DirCacheEnabled, 1);
             EXPECT_EQ(O.DirCacheHours, 2);
             EXPECT_EQ(O.DirCacheMinutes, 3);
             EXPECT_EQ(O.DirCacheSeconds, 4);
         }},
        {"DirectoryCache", static_cast<int32_t>(0xFF3B3B3B),
         [](const TOptions& O) {
             // The top byte makes the stored number negative. It must still be read as 255 and not
             // as -1, and 0x3B in the next byte is 59.
             EXPECT_EQ(O.DirCacheEnabled, 255);
             EXPECT_EQ(O.DirCacheHours, 59);
         }},
        {"UploadSpeedLimit", -25,
         [](const TOptions& O) {
             // The sign carries the switch: a negative number is a limit that is off, and its
             // amount is kept for when it is turned on again.
             EXPECT_EQ(O.UploadLimitEnabled, 0);
             EXPECT_EQ(O.UploadSpeedLimit, 25);
         }},
        {"UploadSpeedLimit", 40,
         [](const TOptions& O) {
             EXPECT_EQ(O.UploadLimitEnabled, 1);
             EXPECT_EQ(O.UploadSpeedLimit, 40);
         }},
        // A limit of 0 is no limit: never "on, 0 KB/s".
        {"UploadSpeedLimit", 0,
         [](const TOptions& O) {
             EXPECT_EQ(O.UploadLimitEnabled, 0);
             EXPECT_EQ(O.UploadSpeedLimit, 0);
         }},
        {"DownloadSpeedLimit", 0, [](const TOptions& O) { EXPECT_EQ(O.DownloadLimitEnabled, 0); }},
        {"DownloadSpeedLimit", INT_MIN,
         [](const TOptions& O) {
             // The amount of INT_MIN, 2147483648, does not fit a 32-bit integer, so the load has
             // to give INT_MAX instead of negating it.
             EXPECT_EQ(O.DownloadLimitEnabled, 0);
             EXPECT_EQ(O.DownloadSpeedLimit, INT_MAX);
         }},
        {"DownloadSpeedLimit", 1,
         [](const TOptions& O) {
             // The smallest number that counts as on; together with the rows for 0 this fixes the
             // border between off and on.
             EXPECT_EQ(O.DownloadLimitEnabled, 1);
             EXPECT_EQ(O.DownloadSpeedLimit, 1);
         }},
        {"FtpProxyType", 0x108, [](const TOptions& O) { EXPECT_EQ(O.FtpProxyType, 8); }},
        // A style past the table would index no row of ProxyNames.
        {"FtpProxyType", 11, [](const TOptions& O) { EXPECT_EQ(O.FtpProxyType, 0); }},
    };
    // The rows share one Options key that is not cleared in between, so values of earlier rows are
    // loaded too. That does no harm, as each check looks only at its own fields and each load
    // starts with a new record. For FtpProxyType only the low byte counts, so 0x108 gives 8, while
    // 11 lies past the last row, 10, and becomes 0.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.Name) + " " + std::to_string(Case.Stored));
        Store("Options", [&](TRegistry& Reg) { Reg.WriteInteger(Case.Name, Case.Stored); });
        TOptions O;
        LoadOptions(O);
        Case.Check(O);
    }
}

TEST_F(SettingsStore, PackedOptionValuesAreJoinedOnSave)
{
    TOptions O;
    O.UseAntiVirus = true;
    O.AVTypeOnly = false;
    O.DirCacheEnabled = 1;
    O.DirCacheHours = 2;
    O.DirCacheMinutes = 3;
    O.DirCacheSeconds = 4;
    O.UploadLimitEnabled = 0;
    O.UploadSpeedLimit = 25;
    O.DownloadLimitEnabled = 1;
    O.DownloadSpeedLimit = 30;
    O.RememberLastFolder = true;
    O.DefaultFolder = "/srv/";
    O.FtpProxyPassword = "secret";
    SaveOptions(O);
    // Only bit 0 is set: scanning is on and bit 1, the limit to listed types, is off.
    EXPECT_EQ(ReadStored<int32_t>("Options", "UseAntiVirus"), 1);
    EXPECT_EQ(ReadStored<int32_t>("Options", "DirectoryCache"), 0x01020304);
    // Off with an amount of 25 is stored as -25, while the download limit, which is on, keeps its
    // plain 30.
    EXPECT_EQ(ReadStored<int32_t>("Options", "UploadSpeedLimit"), -25);
    EXPECT_EQ(ReadStored<int32_t>("Options", "DownloadSpeedLimit"), 30);
    // The star in front is the stored form of RememberLastFolder; there is no separate value for
    // it.
    EXPECT_EQ(ReadStored<std::string>("Options", "DefaultFolder"), "*/srv/");
    // Read as raw text, past LoadOptions, to see the stored form. An alphabet of 16 letters
    // carries four bits in each, so 48 letters hold 24 bytes for a password of six. Decrypting it
    // must give the password back.
    const std::string Cipher = ReadStored<std::string>("Options", "FtpProxyPassword");
    EXPECT_EQ(Cipher.size(), 48u);
    EXPECT_EQ(Cipher.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos) << Cipher;
    EXPECT_EQ(DecryptPassword(Cipher), "secret");

    // An empty password is stored as an empty text and not as the cipher of one, and with the flag
    // off the folder loses its star.
    O.FtpProxyPassword.clear();
    O.RememberLastFolder = false;
    SaveOptions(O);
    EXPECT_EQ(ReadStored<std::string>("Options", "FtpProxyPassword"), "");
    EXPECT_EQ(ReadStored<std::string>("Options", "DefaultFolder"), "/srv/");
}

TEST_F(SettingsStore, TheStarOfTheDefaultFolderRemembersTheLastFolder)
{
    // One record serves all three loads, because the last part is about what a load leaves alone.
    TOptions O;
    Store("Options", [](TRegistry& Reg) { Reg.WriteString("DefaultFolder", "*/home/u/work"); });
    LoadOptions(O);
    EXPECT_TRUE(O.RememberLastFolder);
    EXPECT_EQ(O.DefaultFolder, "/home/u/work");
    Store("Options", [](TRegistry& Reg) { Reg.WriteString("DefaultFolder", "/home/u/fixed"); });
    LoadOptions(O);
    // A folder without the star must clear the flag, which the load before had set, and not just
    // leave it.
    EXPECT_FALSE(O.RememberLastFolder);
    EXPECT_EQ(O.DefaultFolder, "/home/u/fixed");
    // Without the value the flag keeps what it held.
    Store("Options", [](TRegistry& Reg) { Reg.DeleteValue("DefaultFolder"); });
    // The second load had cleared the flag. Setting it again makes a kept flag differ from one
    // that the load turned off.
    O.RememberLastFolder = true;
    LoadOptions(O);
    EXPECT_TRUE(O.RememberLastFolder);
}

TEST_F(SettingsStore, AnOptionsKeyWithoutTheCacheValueTurnsTheCacheOff)
{
    TOptions O;
    // The values are set by hand so that both outcomes can be told apart: kept when there is no
    // key, zero when there is one.
    O.DirCacheEnabled = 1;
    O.DirCacheMinutes = 5;
    LoadOptions(O); // no key at all: nothing changes
    EXPECT_EQ(O.DirCacheEnabled, 1);
    // Any value will do to make the key exist. The missing DirectoryCache then counts as 0, and
    // all of its parts become 0. This differs from a missing DefaultFolder, which leaves its flag
    // as it was.
    Store("Options", [](TRegistry& Reg) { Reg.WriteInteger("ConnTimeout", 30); });
    LoadOptions(O);
    EXPECT_EQ(O.DirCacheEnabled, 0);
    EXPECT_EQ(O.DirCacheMinutes, 0);
    EXPECT_EQ(O.ConnTimeout, 30);
}

TEST_F(SettingsStore, ViewModesAndKindTextsArePacked)
{
    // The low byte is the local mode and the next one the remote mode, so 0x0201 gives 1 and 2.
    Store("Settings", [](TRegistry& Reg) { Reg.WriteInteger("ListViewMode", 0x0201); });
    TSettings S;
    LoadSettings(S);
    EXPECT_EQ(S.LocalViewMode, 1);
    EXPECT_EQ(S.RemoteViewMode, 2);

    Store("Options\\Display", [](TRegistry& Reg) {
        // Three forms that must all load with exactly one tab at the end: none stored, two stored,
        // and an empty text, which becomes a lone tab.
        Reg.WriteString("LogInfoText", "Info");
        Reg.WriteString("LogErrorText", "Err\t\t");
        Reg.WriteString("LogCommandText", "");
    });
    TDisplaySettings D;
    LoadDisplaySettings(D);
    EXPECT_EQ(D.LogInfoText, "Info\t");
    EXPECT_EQ(D.LogErrorText, "Err\t");
    EXPECT_EQ(D.LogCommandText, "\t");
    // Nothing was stored for this text, so it keeps its built-in default although the key exists.
    EXPECT_EQ(D.LogResponseText, "<\t");
    D.LogResponseText = "Reply\t\t";
    SaveDisplaySettings(D);
    // Saving takes off all tabs at the end, not just the one that loading adds.
    EXPECT_EQ(ReadStored<std::string>("Options\\Display", "LogResponseText"), "Reply");
}

TEST_F(SettingsStore, LoggingFlagsAreIndependent)
{
    // Command logging is off while info is on, and the response flag is not stored at all, so the
    // checks would show one flag setting another. The last one keeps its default of 1.
    Store("Options", [](TRegistry& Reg) {
        Reg.WriteInteger("LogCommand", 0);
        Reg.WriteInteger("LogInfo", 1);
    });
    TOptions O;
    LoadOptions(O);
    EXPECT_EQ(O.LogCommand, 0);
    EXPECT_EQ(O.LogInfo, 1);
    EXPECT_EQ(O.LogResponse, 1);
}

TEST_F(SettingsStore, AValueOfTheWrongTypeIsSkipped)
{
    // Nothing is converted: the text "90" does not become a timeout of 90, and the number 5 does
    // not become a text. The one right value is written last, so it also shows that the load goes
    // on after a wrong one.
    Store("Options", [](TRegistry& Reg) {
        Reg.WriteString("ConnTimeout", "90");
        Reg.WriteInteger("ASCIIType", 5);
        Reg.WriteString("UseSound", "1");
        Reg.WriteInteger("LocalColumnWidth", 100);
        // The width lists need all 40 bytes; a shorter block is dropped whole and no part of it is
        // used.
        Reg.WriteBinaryData("RemoteColumnWidth", "\x01\x02\x03", 3); // not ten Integers
        Reg.WriteString("UploadSpeedLimit", "-5");
        Reg.WriteInteger("DefaultFolder", 1);
        Reg.WriteInteger("MaxThread", 8); // the one value that is right
    });
    Store("Settings", [](TRegistry& Reg) { Reg.WriteInteger("ProgName", 3); });
    TOptions O;
    LoadOptions(O);
    // The expected record is the default one with two differences. A limit of the wrong type
    // leaves its two fields at their defaults, while the cache is off because its value is
    // missing.
    TOptions Expected;
    Expected.MaxThread = 8;
    Expected.DirCacheEnabled = 0; // the key exists without the cache value
    EXPECT_EQ(O, Expected);
    TSettings S;
    // A value other than the default shows that a skipped entry leaves the field alone and neither
    // empties nor resets it.
    S.ProgName = "mine";
    LoadSettings(S);
    EXPECT_EQ(S.ProgName, "mine");
}

// ----------------------------------------------------------- string lists

std::shared_ptr<TStringList> Lines(const std::vector<std::string>& Texts, char Separator)
{
    // The separator belongs to the list and is saved with it: it ends up in the default value of
    // the key, as FileAssociationsKeepEveryEntry reads back.
    auto List = std::make_shared<TStringList>();
    List->NameValueSeparator = Separator;
    for (const std::string& Text : Texts)
        List->Add(Text);
    return List;
}

std::vector<std::string> Texts(const TStrings& List)
{
    // Copies the list into a vector so that one comparison covers the count, the order and the
    // texts.
    std::vector<std::string> Result;
    for (int i = 0; i < List.Count(); ++i)
        Result.push_back(List[i]);
    return Result;
}

TEST_F(SettingsStore, TheHistoryIsAPlainMostRecentlyUsedList)
{
    std::shared_ptr<TStringList> History;
    // Starts from a null pointer: the load has to create the list itself, even though the key does
    // not exist yet.
    LoadRegistryList("History", History); // creates the list
    ASSERT_TRUE(History);
    EXPECT_EQ(History->NameValueSeparator, '\0');
    EXPECT_EQ(History->Count(), 0);
    // Each new host goes to the top and returns -1, as it was not in the list. The list holds 20,
    // so after 25 hosts the first five are gone and it runs from host24 down to host5.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(AddMRUItem(*History, "host" + std::to_string(i) + ".example.org"), -1);
    EXPECT_EQ(History->Count(), 20);
    EXPECT_EQ((*History)[0], "host24.example.org");
    EXPECT_EQ((*History)[19], "host5.example.org");
    // A host already present moves to the top, whatever its case.
    EXPECT_EQ(AddMRUItem(*History, "HOST10.example.org"), 14);
    // The call returned the old position: with host24 at 0, host10 was at 24 - 10 = 14. The entry
    // at the top takes the new spelling, and the count stays at 20 because the old one was
    // removed.
    EXPECT_EQ((*History)[0], "HOST10.example.org");
    EXPECT_EQ(History->IndexOf("host10.example.org"), 0);
    EXPECT_EQ(History->Count(), 20);
    // These two calls go past AddMRUItem and its limit, so the list now has 22 entries. Saving
    // must cut it to the first 20; the text added here is the last one and is not stored.
    History->Add("a=b host with a separator");
    History->Insert(0, "extra");

    SaveRegistryList("History", History);
    Restart();
    std::vector<std::string> Names = ValueNamesInFile("History");
    // The default value comes first, followed by List0 to List19, which makes 21 names.
    ASSERT_EQ(Names.size(), 21u);
    EXPECT_EQ(Names[0], "@");
    EXPECT_EQ(Names[1], "List0");
    EXPECT_EQ(Names[20], "List19");
    std::shared_ptr<TStringList> Loaded;
    LoadRegistryList("History", Loaded);
    std::vector<std::string> First20 = Texts(*History);
    First20.resize(20);
    EXPECT_EQ(Texts(*Loaded), First20);
}

TEST_F(SettingsStore, FileAssociationsKeepEveryEntry)
{
    // Thirty entries, more than the 20 that the history keeps, to show that the limit does not
    // apply to this list.
    std::vector<std::string> Associations;
    for (int i = 0; i < 30; ++i)
        Associations.push_back("EXT" + std::to_string(i) + ";X" + std::to_string(i) + "=/usr/bin/prog " +
                               std::to_string(i));
    SaveRegistryList("Options\\CustomExt", Lines(Associations, '='));
    Restart();
    // The empty name reads the default value of the key, which holds the separator. The other
    // entries are split at it: the part before becomes the value name and the part after its text.
    EXPECT_EQ(ReadStored<std::string>("Options\\CustomExt", ""), "=");
    EXPECT_EQ(ReadStored<std::string>("Options\\CustomExt", "EXT29;X29"), "/usr/bin/prog 29");
    // The list already has a line, which the load must remove and not add to.
    auto Loaded = Lines({"old line"}, '=');
    LoadRegistryList("Options\\CustomExt", Loaded);
    EXPECT_EQ(Loaded->NameValueSeparator, '=');
    EXPECT_EQ(Texts(*Loaded), Associations);

    // Saving again replaces the whole key.
    SaveRegistryList("Options\\CustomExt", Lines({"TXT=/usr/bin/editor"}, '='));
    // The key held 30 entries before this save. If the save only wrote its own, the old ones would
    // be loaded along with the new line.
    LoadRegistryList("Options\\CustomExt", Loaded);
    EXPECT_EQ(Texts(*Loaded), std::vector<std::string>{"TXT=/usr/bin/editor"});
}

TEST_F(SettingsStore, APlainListKeySkipsMissingNumbers)
{
    Store("History", [](TRegistry& Reg) {
        // Number 3 is written before number 0, so the result shows that the load goes by number
        // and not by the order in the key. Numbers 0 to 19 are read.
        Reg.WriteString("List3", "three");
        Reg.WriteString("List0", "zero");
        Reg.WriteString("List19", "nineteen");
        Reg.WriteString("List20", "twenty"); // past the list
        Reg.WriteInteger("List5", 5);        // not a text
        Reg.WriteString("Other", "other");
    });
    std::shared_ptr<TStringList> History;
    LoadRegistryList("History", History);
    // Missing and skipped numbers leave no empty lines: the three texts move up to positions 0, 1
    // and 2.
    EXPECT_EQ(Texts(*History), (std::vector<std::string>{"zero", "three", "nineteen"}));
}

TEST_F(SettingsStore, AMissingListLoadsEmptyAndNoListSavesNothing)
{
    // Starts with a line so that a count of 0 means the load emptied the list, which it must do
    // even without a key.
    auto List = Lines({"stale"}, '=');
    LoadRegistryList("Options\\CustomExt", List);
    EXPECT_EQ(List->Count(), 0);
    // A null list is accepted and writes nothing, not even an empty key.
    SaveRegistryList("History", nullptr);
    EXPECT_FALSE(TRegistry().KeyExists(Root + "History"));
}

TEST_F(SettingsStore, ListedLoginStyles)
{
    const std::vector<TProxyNames> Listed = ListedProxyTypes();
    ASSERT_EQ(Listed.size(), 9u);
    // The position in the list, the Id and the row of ProxyNames must agree. An unlisted style
    // placed between the listed ones would shift the positions after it and break this.
    for (size_t i = 0; i < Listed.size(); ++i) {
        EXPECT_EQ(Listed[i].Id, i);
        EXPECT_EQ(Listed[i].Name, ProxyNames[i].Name);
    }
    EXPECT_EQ(Listed[0].Name, "None");
    EXPECT_EQ(Listed[8].Name, "USER RemoteId@RemoteHost FirewallId");
    EXPECT_EQ(ProxyNames[9].Name, "Http Proxy");
    EXPECT_EQ(ProxyNames[10].Name, "Custom Proxy");
    // The last two rows stay in the table, so 9 and 10 are valid rows, but the list of styles
    // leaves them out.
    EXPECT_FALSE(ProxyNames[9].Listed);
    EXPECT_FALSE(ProxyNames[10].Listed);
}

// ------------------------------------------------- folders and passwords

TEST_F(SettingsStore, TheRunStartsWithCompletedDefaultsAndEndsWithoutItsTemporaryFolder)
{
    // Spoils the global record first, so the later comparison with DefaultOptions shows that the
    // start really sets it.
    Options.ConnTimeout = 1;
    std::string Error;
    ASSERT_TRUE(ConstsUnitStart(Error)) << Error;
    const std::string Documents = Folders::DocumentsFolder();
    // Without a documents folder the root is used. Otherwise a slash is added, as both default
    // folders end in one.
    const std::string Local = Documents.empty() ? "/" : Documents + "/";
    EXPECT_EQ(DefaultOptions.LocalFolder, Local);
    EXPECT_EQ(DefaultOptions.DefaultFolder, Local);
    EXPECT_EQ(DefaultOptions.LogFolder, Folders::LogFolderDefault());
    // The start has to create the log folder and not just name it.
    EXPECT_TRUE(DirectoryExists(DefaultOptions.LogFolder));
    EXPECT_EQ(DefaultSettings.ProgPath.back(), '/');
    EXPECT_FALSE(DefaultSettings.ProgName.empty());
    EXPECT_EQ(Options, DefaultOptions);
    EXPECT_EQ(Settings, DefaultSettings);
    EXPECT_EQ(DisplaySettings, DefaultDisplaySettings);

    // Stops the test on a wrong path, because the steps below write into this folder and have it
    // removed.
    ASSERT_EQ(TempFolder, Folders::PrivateTempFolder() + "/");
    // The word struct is needed because a function of the same name hides the type; the empty
    // braces set the record to zero.
    struct stat Info
    {
    };
    ASSERT_EQ(::lstat(TempFolder.c_str(), &Info), 0);
    EXPECT_TRUE(S_ISDIR(Info.st_mode));
    // The mask leaves only the permission bits, and the folder must be open to its owner alone.
    EXPECT_EQ(Info.st_mode & 0777, 0700u);
    // Puts a file in the folder, so the removal at the end has to cope with one that is not empty.
    ASSERT_TRUE(kxtest::WriteFileBytes(TempFolder + "placeholder.txt", ""));

    ConstsUnitEnd(true); // a second instance leaves the folder to the running one
    EXPECT_TRUE(DirectoryExists(TempFolder));
    ConstsUnitEnd(false);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(TempFolder)));
}

TEST_F(SettingsStore, AnonymousSitesLogInWithTheCurrentAddress)
{
    TFtpSiteInfo Site;
    // Makes the login take the password passed to it, here the user's address as it stands at the
    // moment of each call.
    Site.Detail.Anonymous = true;
    Options.UserEmail = "first@example.org";
    EXPECT_EQ(SiteLoginPassword(Site, AnonymousPassword()), "first@example.org");
    Options.UserEmail = "changed@example.org"; // changed after the store was loaded
    EXPECT_EQ(SiteLoginPassword(Site, AnonymousPassword()), "changed@example.org");
    // An empty address gives the placeholder, so an anonymous login does not go out with an empty
    // password.
    Options.UserEmail.clear();
    EXPECT_EQ(AnonymousPassword(), PlaceholderUserEmail);
    // Options is global and SetUp does not touch it, so it is put back here for the tests that run
    // later.
    Options = TOptions();
}

} // namespace

// The program's settings records, their built-in defaults and current copies,
// the sound events, the table of firewall and proxy login styles, and the
// program's folders (start and end of the run).
//
// Everything here belongs to the GUI thread; transfer threads get copies of
// the values they need. The routines that load and save the records are in
// KU_Utilities.
#pragma once

#include "rtl/Classes.h"
#include "rtl/DateUtils.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Colour values as the GUI stores them: 0x00BBGGRR, or 0xFF0000nn for the
// system colour nn.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);

// Font style bits of the stored font styles.
constexpr int32_t FontStyleBold = 1;
constexpr int32_t FontStyleItalic = 2;
constexpr int32_t FontStyleUnderline = 4;
constexpr int32_t FontStyleStrikeOut = 8;

// The name of the program in window titles and of its folder.
constexpr const char* AppFolderName = "Kestrix";
// The password of anonymous logins while the options hold none.
constexpr const char* PlaceholderUserEmail = "guest@example.com";

using TColumnWidths = std::array<int32_t, 10>;

// The program options: what the options dialog edits. The registry value of a
// field has the field's name unless a comment says otherwise.
struct TOptions
{
    int32_t ConnTimeout = 60; // seconds
    int32_t NumRetry = 2;     // connection attempts of the browsing session
    int32_t RetryDelay = 5;   // seconds between connection attempts
    int32_t TransTimeout = 120;
    int32_t TransRetry = 2;
    int32_t TransDelay = 5;
    int32_t MaxThread = 4;
    std::string ListExtraCmd;
    int32_t TransferType = 0; // TTransferType
    std::string ASCIIType = "txt;htm;html;nfo;diz";
    int32_t ReplaceMode = 3; // TReplaceMode
    std::string LocalFolder; // the documents folder, filled at start
    int32_t EnableKeepAlive = 1;
    int32_t KeepAliveInteval1 = 20; // bounds of the keep-alive interval, seconds
    int32_t KeepAliveInteval2 = 30;
    int32_t UseNOOPCommand = 0; // keep-alive sends NOOP instead of random commands
    int32_t PassiveMode = 0;
    std::string LogFolder; // filled at start
    int32_t LogEnabled = 1;
    int32_t LogType = 0; // 0 one session log per day, else one per month
    int32_t LogTimeStamp = 1;
    int32_t LogInfo = 1;
    int32_t LogCommand = 1;
    int32_t LogResponse = 1;
    int32_t LogError = 1;
    std::string UserEmail = PlaceholderUserEmail; // password of anonymous logins
    int32_t SetDownloadedDate = 1;
    std::string DefaultEditor; // a leading "*" chooses the internal editor
    // File associations, lines of extensions "=" program, kept as the registry
    // list "Options\CustomExt". A reference: copies of the record share it.
    std::shared_ptr<TStringList> CustomExt;
    bool UseSound = false;
    bool UseAntiVirus = false; // "UseAntiVirus" bit 0
    std::string AVScanner;
    std::string AVCmdLine;  // "%filename" stands for the downloaded file
    bool AVTypeOnly = true; // "UseAntiVirus" bit 1
    std::string AVType = "exe;zip;z;gz;gzip;tar;arj;lzh";
    uint8_t FtpProxyType = 0; // index into ProxyNames; a stored value past it loads as 0
    std::string FtpProxyHost;
    int32_t FtpProxyPort = 0;
    std::string FtpProxyUsername;
    std::string FtpProxyPassword; // plain in memory, enciphered in the registry
    // "DirectoryCache": enabled << 24 | hours << 16 | minutes << 8 | seconds.
    uint8_t DirCacheEnabled = 0;
    int32_t DirCacheHours = 0;
    int32_t DirCacheMinutes = 0;
    int32_t DirCacheSeconds = 0;
    // "UploadSpeedLimit" / "DownloadSpeedLimit": the limit in KB/s, negated
    // while the limit is off. A stored 0 or less reads as off.
    uint8_t UploadLimitEnabled = 0;
    int32_t UploadSpeedLimit = 10;
    uint8_t DownloadLimitEnabled = 0;
    int32_t DownloadSpeedLimit = 10;
    bool MinimizeToTray = false;
    bool RememberWindow = false;
    bool RememberLastFolder = false; // a leading "*" of "DefaultFolder"
    std::string DefaultFolder;       // the documents folder, filled at start
    // The local file list: style index 0 Details, 1 List, 2 Large Icons,
    // 3 Small Icons; visible columns bit 1 name, 2 size, 4 date.
    bool RememberLocalListView = false;
    int32_t LocalListViewStyle = 0;
    int32_t LocalVisibleColumn = 3;
    int32_t LocalLastListStyle = 0;
    int32_t LocalLastVisibleColumn = 7;
    bool RememberLocalColWidth = false;
    bool RememberLocalColSort = false;
    TColumnWidths LocalColumnWidth = {150, 80, 120, 120, 120, 0, 0, 0, 0, 0};
    uint8_t LocalColumnSortIdx = 0;
    uint8_t LocalColumnSortOrder = 0;
    int32_t LocalSizeFormat = 0;     // 0 Auto, 1 Bytes, 2 KB, 3 MB
    int32_t LocalDblClickAction = 0; // 0 None, 1 Transfer, 2 View/Edit
    // The remote file list, as the local one; column bit 8 = flags.
    bool RememberRemoteListView = false;
    int32_t RemoteListViewStyle = 0;
    int32_t RemoteVisibleColumn = 15;
    int32_t RemoteLastListStyle = 0;
    int32_t RemoteLastVisibleColumn = 15;
    bool RememberRemoteColWidth = false;
    bool RememberRemoteColSort = false;
    TColumnWidths RemoteColumnWidth = {150, 80, 100, 120, 120, 0, 0, 0, 0, 0};
    uint8_t RemoteColumnSortIdx = 0;
    uint8_t RemoteColumnSortOrder = 0;
    int32_t RemoteSizeFormat = 0;
    int32_t RemoteDblClickAction = 0;
    // Completion actions.
    bool DisconnectFromServer = false;
    bool CloseProgram = false;
    bool ShutdownComputer = false;
    bool HibernateComputer = false;
    // A scheduled queue run; not stored.
    TDateTime ScheduleStart = 0;
    TDateTime ScheduleStop = 0;

    bool operator==(const TOptions&) const = default;
};

// Window layout and the queue file name; registry key "Settings".
struct TSettings
{
    std::string ProgPath; // folder of the program file, with a trailing "/"
    std::string ProgName;
    // Main window bounds; a maximized window stores its restored bounds negated.
    int32_t X = 0;
    int32_t Y = 0;
    int32_t CX = 0;
    int32_t CY = 0;
    int32_t VS = 299; // width of the left pane
    int32_t HST = 80; // height of the log pane
    int32_t HSB = 80; // height of the queue pane
    bool ShowTool = true;
    bool ShowText = true;
    bool ShowStatus = true;
    bool ShowMsgLog = true;
    bool ShowQueue = true;
    bool ShowLocalTree = true;
    bool ShowRemoteTree = true;
    bool ShowQuickConnectBar = true;
    // "ListViewMode" = RemoteViewMode * 256 + LocalViewMode; list view styles
    // 0 large icons, 1 small icons, 2 list, 3 details.
    int32_t LocalViewMode = 3;
    int32_t RemoteViewMode = 3;
    std::string QueueFile; // empty: "Kestrix.QFL"
    // The panes' proportions, so a window of another size gets the same
    // layout: VS over the width of both sides, HST and HSB over the height
    // of the splitter that holds them, in parts of 10000; 0 = not stored
    // (the pixel values above are taken as they are).
    int32_t VSShare = 0;
    int32_t HSTShare = 0;
    int32_t HSBShare = 0;
    // Widths of the queue list's columns the user set; 0 = fitted to the font.
    TColumnWidths QueueColumnWidth{};

    bool operator==(const TSettings&) const = default;
};

// The internal editor window; its values live in the key "Settings" too.
struct TEditorSettings
{
    int32_t EX = 0;
    int32_t EY = 0;
    int32_t ECX = 0;
    int32_t ECY = 0;
    std::string EFontName = "Ms Sans Serif";
    int32_t EFontSize = 8;
    int32_t EFontStyle = 0; // FontStyle* bits
    TColor EFontColor = clBlack;
    bool EWordWrap = true;

    bool operator==(const TEditorSettings&) const = default;
};

// Font and colours of one of the queue views.
struct TListViewLook
{
    std::string FontName = "Ms Sans Serif";
    int32_t FontSize = 8;
    int32_t FontStyle = 0;
    TColor FontColor = clWindowText;
    TColor Color = clWindow;
    bool GridLine = true;

    bool operator==(const TListViewLook&) const = default;
};

// The log pane and the queue views; registry key "Options\Display". Each kind
// text ends in exactly one TAB in memory and is stored without it. The views'
// values are stored as "LVQueue", "LVUpload" and "LVDownload" followed by the
// field name ("LVQueueFontName", ...).
struct TDisplaySettings
{
    std::string LogFontName = "Ms Sans Serif";
    int32_t LogFontSize = 8;
    int32_t LogFontStyle = FontStyleBold;
    std::string LogInfoText = "~\t";
    TColor LogInfoColor = clBlack;
    std::string LogCommandText = ">\t";
    TColor LogCommandColor = clBlue;
    std::string LogResponseText = "<\t";
    TColor LogResponseColor = clGreen;
    TColor LogResponseErrColor = clMaroon; // replies that report an error
    std::string LogErrorText = "!\t";
    TColor LogErrorColor = clRed;
    TListViewLook LVQueue;
    TListViewLook LVUpload;
    TListViewLook LVDownload;

    bool operator==(const TDisplaySettings&) const = default;
};

// ------------------------------------------------------------------ sounds

enum TSoundKind : int32_t { skNone = 0, skSystem = 1, skFile = 2 };
enum TSystemSound : int32_t { syDefault = 0, syAsterisk = 1, syExclamation = 2, syHand = 3, syQuestion = 4 };
enum TSoundEventIndex : int32_t {
    seProgramStart = 0,
    seConnected = 1,
    seDisconnected = 2,
    seError = 3,
    seTransferOK = 4,
    seTransferError = 5
};
constexpr int SoundEventCount = 6;

// One program event's sound: nothing, a system sound or a wave file.
struct TSoundEvent
{
    std::string Name;           // shown in the options dialog; always the default's, never stored
    int32_t Type = skNone;      // TSoundKind
    int32_t System = syDefault; // TSystemSound, used by skSystem
    std::string Filename;       // wave file, used by skFile

    bool operator==(const TSoundEvent&) const = default;
};
using TSoundEvents = std::array<TSoundEvent, SoundEventCount>;

// ---------------------------------------------------- login styles (proxies)

// One firewall or proxy login style; Id is its row, the TFtpProxyType value.
struct TProxyNames
{
    bool Listed = false; // offered in the dialogs' lists
    uint8_t Id = 0;
    std::string Name;
};
constexpr int ProxyNameCount = 11;
// 0 "None", 1 to 8 the eight login styles, 9 "Http Proxy" and 10 "Custom
// Proxy", which are never offered and connect directly.
extern const std::array<TProxyNames, ProxyNameCount> ProxyNames;

// ------------------------------------------------------------------ globals

extern TOptions Options;
extern TSettings Settings;
extern TDisplaySettings DisplaySettings;
extern TEditorSettings EditorSettings;
extern TSoundEvents SoundEvents;

extern TOptions DefaultOptions; // completed with the program's folders at start
extern TSettings DefaultSettings;
extern TDisplaySettings DefaultDisplaySettings;
extern const TSoundEvents DefaultSoundEvents;

// The program's private temporary folder, with a trailing "/"; set at start.
extern std::string TempFolder;

// The password of an anonymous login: the current UserEmail, or the
// placeholder while it is empty. Anonymous sites are stored without a
// password and log in with this (SiteLoginPassword of KU_uSiteManager).
std::string AnonymousPassword();

// Start of the run: completes the defaults with the program's folders (the
// documents folder for LocalFolder and DefaultFolder, "/" when there is none;
// the data folder's "Logs" for LogFolder), prepares the private temporary
// folder and creates the log folder, then makes the current records copies of
// the defaults. False when the temporary folder is refused (a planted link, a
// folder of another user): Error then holds the message, and the program must
// not start. A log folder that cannot be created is not reported here.
bool ConstsUnitStart(std::string& Error);
// End of the run: deletes the temporary folder with everything in it, unless
// KeepTempFolder (a second instance shares the running one's folder).
void ConstsUnitEnd(bool KeepTempFolder);

// The registry routines of KU_Utilities: the settings records, the string
// lists, the sound events, and the login-style list.
//
// Each record is described once, as a table of its registry values in field
// order, and the same table drives the load and the save, so the two can
// never disagree on a name or a type.
#include "KU_Utilities.h"

#include "platform/Registry.h"
#include "platform/Sound.h"
#include "rtl/SysUtils.h"
#include "rtl/TextCodec.h"
#include "uCrypt.h"

#include <algorithm>
#include <array>
#include <climits>
#include <iterator>
#include <span>
#include <variant>

namespace {

// Keys are built by plain concatenation, so the root ends in a backslash and so does SoundKey,
// which takes an index after it. Sound event 2 thus lies in Options\Sound\2 below the root.
const std::string RootKey = "\\Software\\Tolvane\\Kestrix\\";
const std::string OptionsKey = "Options";
const std::string SettingsKey = "Settings";
const std::string DisplayKey = "Options\\Display";
const std::string SoundKey = "Options\\Sound\\";
// Named once because both the OptionFields table and the presence test in LoadOptions must mean
// the same value.
constexpr const char* DirectoryCacheValue = "DirectoryCache";
// Shared by LoadRegistryList, SaveRegistryList and AddMRUItem, so a plain list holds the values
// List0 to List19 at most.
constexpr int PlainListCap = 20;

// A registry value that packs one or more fields into a DWORD, or into a text.
template <class R> struct TPackedInt
{
    // Plain function pointers, so the lambdas in the tables must capture nothing. Both get the
    // whole record, which lets one registry value cover several fields.
    int32_t (*Encode)(const R&);
    void (*Decode)(R&, int32_t);
};
template <class R> struct TPackedText
{
    std::string (*Encode)(const R&);
    void (*Decode)(R&, const std::string&);
};

// One registry value of a record: a field of the record (DWORD for integers,
// bytes and booleans, text, 40 bytes of binary data for column widths) or a
// packed value.
template <class R>
using TMember = std::variant<int32_t R::*, uint8_t R::*, bool R::*, std::string R::*, TColumnWidths R::*,
                             TPackedInt<R>, TPackedText<R>>;

// One row of a table. Name is the stored name without any prefix; ReadFields and WriteFields put
// the prefix in front, so one table can serve several sub-records.
template <class R> struct TField
{
    const char* Name;
    TMember<R> Member;
};

// Joins the lambdas given to it into one callable with an overload per alternative of TMember.
// std::visit needs a match for each alternative, so a new kind of member does not compile until
// both ReadFields and WriteFields handle it.
template <class... F> struct TOverload : F...
{
    using F::operator()...;
};

// Lays out each width as four bytes, lowest first, whatever the byte order of the machine: 300
// (0x12C) becomes 2C 01 00 00. The shift works on the unsigned form, so a width of -1 becomes FF
// FF FF FF.
std::vector<uint8_t> WidthBytes(const TColumnWidths& Widths)
{
    std::vector<uint8_t> Bytes;
    for (int32_t Width : Widths)
        for (int Shift = 0; Shift < 32; Shift += 8)
            Bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(Width) >> Shift));
    return Bytes;
}

// The reverse of WidthBytes. The size is checked before the first width is set, so data of another
// length leaves all the widths as they were rather than replacing some of them.
void ReadWidths(const TRegistry& Reg, const std::string& Name, TColumnWidths& Widths)
{
    std::vector<uint8_t> Bytes;
    if (!Reg.TryReadBinary(Name, Bytes) || Bytes.size() != Widths.size() * 4)
        return;
    for (size_t i = 0; i < Widths.size(); ++i) {
        uint32_t Width = 0;
        // Runs from the highest byte down, because each step pushes the earlier ones up by eight
        // bits: 2C 01 00 00 is taken as 00, 00, 01, 2C and gives 0x12C, or 300.
        for (int b = 3; b >= 0; --b)
            Width = Width << 8 | Bytes[i * 4 + static_cast<size_t>(b)];
        Widths[i] = static_cast<int32_t>(Width);
    }
}

// Reads every value of Fields that is present with the right type.
template <class R>
void ReadFields(const TRegistry& Reg, R& Rec, std::span<const TField<R>> Fields,
                const std::string& Prefix = "")
{
    // A value that is missing does not reset its field, so the caller must fill Rec with its
    // defaults first. LoadSoundEvents relies on this.
    for (const TField<R>& F : Fields) {
        const std::string Name = Prefix + F.Name;
        // Scratch space for values that cannot be read straight into the record: bytes, which are
        // stored as a DWORD, and the packed values, which Decode spreads over the fields.
        int32_t Number = 0;
        std::string Text;
        std::visit(TOverload{
                       [&](int32_t R::*M) { Reg.TryReadInteger(Name, Rec.*M); },
                       [&](uint8_t R::*M) {
                           // The byte is assigned only after a successful read, since Number would
                           // otherwise put 0 over the default. The cast keeps the low eight bits,
                           // so a stored 256 reads as 0.
                           if (Reg.TryReadInteger(Name, Number))
                               Rec.*M = static_cast<uint8_t>(Number);
                       },
                       [&](bool R::*M) { Reg.TryReadBool(Name, Rec.*M); },
                       [&](std::string R::*M) { Reg.TryReadString(Name, Rec.*M); },
                       [&](TColumnWidths R::*M) { ReadWidths(Reg, Name, Rec.*M); },
                       [&](const TPackedInt<R>& P) {
                           // Decode runs only when the value was read; a missing packed value
                           // leaves all the fields it covers alone.
                           if (Reg.TryReadInteger(Name, Number))
                               P.Decode(Rec, Number);
                       },
                       [&](const TPackedText<R>& P) {
                           if (Reg.TryReadString(Name, Text))
                               P.Decode(Rec, Text);
                       },
                   },
                   F.Member);
    }
}

// Writes every row of Fields, whether or not it differs from its default. Prefix must be the one
// given to ReadFields, or the values are not found again.
template <class R>
void WriteFields(TRegistry& Reg, const R& Rec, std::span<const TField<R>> Fields,
                 const std::string& Prefix = "")
{
    for (const TField<R>& F : Fields) {
        const std::string Name = Prefix + F.Name;
        std::visit(TOverload{
                       [&](int32_t R::*M) { Reg.WriteInteger(Name, Rec.*M); },
                       [&](uint8_t R::*M) { Reg.WriteInteger(Name, Rec.*M); },
                       [&](bool R::*M) { Reg.WriteBool(Name, Rec.*M); },
                       [&](std::string R::*M) { Reg.WriteString(Name, Rec.*M); },
                       [&](TColumnWidths R::*M) {
                           const std::vector<uint8_t> Bytes = WidthBytes(Rec.*M);
                           Reg.WriteBinaryData(Name, Bytes.data(), static_cast<int>(Bytes.size()));
                       },
                       [&](const TPackedInt<R>& P) { Reg.WriteInteger(Name, P.Encode(Rec)); },
                       [&](const TPackedText<R>& P) { Reg.WriteString(Name, P.Encode(Rec)); },
                   },
                   F.Member);
    }
}

// A key below the program's root key; a load never creates it, a save does.
bool OpenKey(TRegistry& Reg, const std::string& Key, bool ForSave)
{
    return Reg.OpenKey(RootKey + Key, ForSave);
}

// ----------------------------------------------------------- packed values

// A limit stored negated while it is off; 0 or below reads as off, so a
// limit is never on at 0 KB/s.
int32_t EncodeSpeed(uint8_t Enabled, int32_t Limit)
{
    // The negation is done in 64 bits because the negative of INT32_MIN does not fit in 32. The
    // clamp stops at -INT32_MAX, so the sign of any result can be turned again. A limit of 50 is
    // stored as 50 while on and as -50 while off.
    return static_cast<int32_t>(
        std::clamp<int64_t>(Enabled ? int64_t(Limit) : -int64_t(Limit), -INT32_MAX, INT32_MAX));
}

void DecodeSpeed(int32_t Value, uint8_t& Enabled, int32_t& Limit)
{
    // The sign alone carries the switch: 50 reads as on with 50, -50 as off with 50, so a limit
    // that is switched off still keeps its number.
    Enabled = Value > 0;
    // std::abs has no defined result for INT32_MIN, whose positive counterpart does not fit, so
    // that value is mapped to INT32_MAX by hand.
    Limit = Value == INT32_MIN ? INT32_MAX : std::abs(Value);
}

int32_t EncodeDirCache(const TOptions& O)
{
    // One byte per field, from the top: enabled, hours, minutes, seconds. Enabled with 2 h 30 min
    // 0 s gives 0x01021E00. The masks keep a field above 255 from spilling into its neighbour, but
    // it then loses its upper bits: 256 is stored as 0.
    const uint32_t Packed = uint32_t(O.DirCacheEnabled) << 24 | (uint32_t(O.DirCacheHours) & 0xFF) << 16 |
                            (uint32_t(O.DirCacheMinutes) & 0xFF) << 8 | (uint32_t(O.DirCacheSeconds) & 0xFF);
    return static_cast<int32_t>(Packed);
}

void DecodeDirCache(TOptions& O, int32_t Value)
{
    // Shifting the unsigned form brings in zeros from the left, also when the stored DWORD is
    // negative. A Value of 0 decodes to disabled with all times 0, which LoadOptions uses to
    // switch the cache off.
    const auto Packed = static_cast<uint32_t>(Value);
    O.DirCacheEnabled = static_cast<uint8_t>(Packed >> 24);
    O.DirCacheHours = static_cast<int32_t>(Packed >> 16 & 0xFF);
    O.DirCacheMinutes = static_cast<int32_t>(Packed >> 8 & 0xFF);
    O.DirCacheSeconds = static_cast<int32_t>(Packed & 0xFF);
}

// The names are the stored format. Changing a spelling here, KeepAliveInteval1 for instance,
// leaves the values users have already saved unread. The order of the rows does not matter to a
// load, as each value is found by its name.
const TField<TOptions> OptionFields[] = {
    {"ConnTimeout", &TOptions::ConnTimeout},
    {"NumRetry", &TOptions::NumRetry},
    {"RetryDelay", &TOptions::RetryDelay},
    {"TransTimeout", &TOptions::TransTimeout},
    {"TransRetry", &TOptions::TransRetry},
    {"TransDelay", &TOptions::TransDelay},
    {"MaxThread", &TOptions::MaxThread},
    {"ListExtraCmd", &TOptions::ListExtraCmd},
    {"TransferType", &TOptions::TransferType},
    {"ASCIIType", &TOptions::ASCIIType},
    {"ReplaceMode", &TOptions::ReplaceMode},
    {"LocalFolder", &TOptions::LocalFolder},
    {"EnableKeepAlive", &TOptions::EnableKeepAlive},
    {"KeepAliveInteval1", &TOptions::KeepAliveInteval1},
    {"KeepAliveInteval2", &TOptions::KeepAliveInteval2},
    {"UseNOOPCommand", &TOptions::UseNOOPCommand},
    {"PassiveMode", &TOptions::PassiveMode},
    {"LogFolder", &TOptions::LogFolder},
    {"LogEnabled", &TOptions::LogEnabled},
    {"LogType", &TOptions::LogType},
    {"LogTimeStamp", &TOptions::LogTimeStamp},
    {"LogInfo", &TOptions::LogInfo},
    {"LogCommand", &TOptions::LogCommand},
    {"LogResponse", &TOptions::LogResponse},
    {"LogError", &TOptions::LogError},
    {"UserEmail", &TOptions::UserEmail},
    {"SetDownloadedDate", &TOptions::SetDownloadedDate},
    {"DefaultEditor", &TOptions::DefaultEditor},
    {"UseSound", &TOptions::UseSound},
    {"UseAntiVirus", TPackedInt<TOptions>{[](const TOptions& O) {
                                              // Bit 0 holds UseAntiVirus and bit 1 AVTypeOnly:
                                              // both set give 3, the second alone gives 2.
                                              return int32_t(O.UseAntiVirus) | int32_t(O.AVTypeOnly) << 1;
                                          },
                                          [](TOptions& O, int32_t V) {
                                              // Only the two known bits are tested; higher bits in
                                              // the stored number are ignored.
                                              O.UseAntiVirus = (V & 1) != 0;
                                              O.AVTypeOnly = (V & 2) != 0;
                                          }}},
    {"AVScanner", &TOptions::AVScanner},
    {"AVCmdLine", &TOptions::AVCmdLine},
    {"AVType", &TOptions::AVType},
    {"FtpProxyType", &TOptions::FtpProxyType},
    {"FtpProxyHost", &TOptions::FtpProxyHost},
    {"FtpProxyPort", &TOptions::FtpProxyPort},
    {"FtpProxyUsername", &TOptions::FtpProxyUsername},
    {"FtpProxyPassword",
     TPackedText<TOptions>{
         [](const TOptions& O) { return CryptPassword(O.FtpProxyPassword, true); },
         [](TOptions& O, const std::string& V) { O.FtpProxyPassword = DecryptPassword(V); }}},
    {DirectoryCacheValue, TPackedInt<TOptions>{EncodeDirCache, DecodeDirCache}},
    {"UploadSpeedLimit",
     TPackedInt<TOptions>{
         [](const TOptions& O) { return EncodeSpeed(O.UploadLimitEnabled, O.UploadSpeedLimit); },
         [](TOptions& O, int32_t V) { DecodeSpeed(V, O.UploadLimitEnabled, O.UploadSpeedLimit); }}},
    {"DownloadSpeedLimit",
     TPackedInt<TOptions>{
         [](const TOptions& O) { return EncodeSpeed(O.DownloadLimitEnabled, O.DownloadSpeedLimit); },
         [](TOptions& O, int32_t V) { DecodeSpeed(V, O.DownloadLimitEnabled, O.DownloadSpeedLimit); }}},
    {"MinimizeToTray", &TOptions::MinimizeToTray},
    {"RememberWindow", &TOptions::RememberWindow},
    {"DefaultFolder", TPackedText<TOptions>{[](const TOptions& O) {
                                                // A leading '*' marks that the last folder is to be
                                                // remembered. The parentheses are needed, since +
                                                // binds tighter than the conditional operator.
                                                return (O.RememberLastFolder ? "*" : "") + O.DefaultFolder;
                                            },
                                            [](TOptions& O, const std::string& V) {
                                                O.RememberLastFolder = !V.empty() && V[0] == '*';
                                                // Drops the mark only when it was found, so "*"
                                                // alone gives an empty folder with the flag set, and
                                                // text without the mark is kept whole.
                                                O.DefaultFolder = V.substr(O.RememberLastFolder ? 1 : 0);
                                            }}},
    {"RememberLocalListView", &TOptions::RememberLocalListView},
    {"LocalListViewStyle", &TOptions::LocalListViewStyle},
    {"LocalVisibleColumn", &TOptions::LocalVisibleColumn},
    {"LocalLastListStyle", &TOptions::LocalLastListStyle},
    {"LocalLastVisibleColumn", &TOptions::LocalLastVisibleColumn},
    {"RememberLocalColWidth", &TOptions::RememberLocalColWidth},
    {"RememberLocalColSort", &TOptions::RememberLocalColSort},
    {"LocalColumnWidth", &TOptions::LocalColumnWidth},
    {"LocalColumnSortIdx", &TOptions::LocalColumnSortIdx},
    {"LocalColumnSortOrder", &TOptions::LocalColumnSortOrder},
    {"LocalSizeFormat", &TOptions::LocalSizeFormat},
    {"LocalDblClickAction", &TOptions::LocalDblClickAction},
    {"RememberRemoteListView", &TOptions::RememberRemoteListView},
    {"RemoteListViewStyle", &TOptions::RemoteListViewStyle},
    {"RemoteVisibleColumn", &TOptions::RemoteVisibleColumn},
    {"RemoteLastListStyle", &TOptions::RemoteLastListStyle},
    {"RemoteLastVisibleColumn", &TOptions::RemoteLastVisibleColumn},
    {"RememberRemoteColWidth", &TOptions::RememberRemoteColWidth},
    {"RememberRemoteColSort", &TOptions::RememberRemoteColSort},
    {"RemoteColumnWidth", &TOptions::RemoteColumnWidth},
    {"RemoteColumnSortIdx", &TOptions::RemoteColumnSortIdx},
    {"RemoteColumnSortOrder", &TOptions::RemoteColumnSortOrder},
    {"RemoteSizeFormat", &TOptions::RemoteSizeFormat},
    {"RemoteDblClickAction", &TOptions::RemoteDblClickAction},
    {"DisconnectFromServer", &TOptions::DisconnectFromServer},
    {"CloseProgram", &TOptions::CloseProgram},
    {"ShutdownComputer", &TOptions::ShutdownComputer},
    {"HibernateComputer", &TOptions::HibernateComputer},
};

// Lives in the same key as EditorFields, so a name added to one table must not occur in the other.
const TField<TSettings> SettingsFields[] = {
    {"ProgPath", &TSettings::ProgPath},
    {"ProgName", &TSettings::ProgName},
    {"X", &TSettings::X},
    {"Y", &TSettings::Y},
    {"CX", &TSettings::CX},
    {"CY", &TSettings::CY},
    {"VS", &TSettings::VS},
    {"HST", &TSettings::HST},
    {"HSB", &TSettings::HSB},
    {"ShowTool", &TSettings::ShowTool},
    {"ShowText", &TSettings::ShowText},
    {"ShowStatus", &TSettings::ShowStatus},
    {"ShowMsgLog", &TSettings::ShowMsgLog},
    {"ShowQueue", &TSettings::ShowQueue},
    {"ShowLocalTree", &TSettings::ShowLocalTree},
    {"ShowRemoteTree", &TSettings::ShowRemoteTree},
    {"ShowQuickConnectBar", &TSettings::ShowQuickConnectBar},
    {"ListViewMode", TPackedInt<TSettings>{[](const TSettings& S) {
                                               // The remote mode goes into bits 8 to 15 and the
                                               // local mode into the low byte: remote 3 and local 2
                                               // are stored as 0x0302, or 770.
                                               return (S.RemoteViewMode & 0xFF) << 8 |
                                                      (S.LocalViewMode & 0xFF);
                                           },
                                           [](TSettings& S, int32_t V) {
                                               // Each mode comes back as 0 to 255, and anything
                                               // above bit 15 is dropped.
                                               S.LocalViewMode = V & 0xFF;
                                               S.RemoteViewMode = V >> 8 & 0xFF;
                                           }}},
    {"QueueFile", &TSettings::QueueFile},
    {"VSShare", &TSettings::VSShare},
    {"HSTShare", &TSettings::HSTShare},
    {"HSBShare", &TSettings::HSBShare},
    {"QueueColumnWidth", &TSettings::QueueColumnWidth},
};

// These names share the Settings key with SettingsFields; the leading E keeps EX and EY apart from
// X and Y there.
const TField<TEditorSettings> EditorFields[] = {
    {"EX", &TEditorSettings::EX},
    {"EY", &TEditorSettings::EY},
    {"ECX", &TEditorSettings::ECX},
    {"ECY", &TEditorSettings::ECY},
    {"EFontName", &TEditorSettings::EFontName},
    {"EFontSize", &TEditorSettings::EFontSize},
    {"EFontStyle", &TEditorSettings::EFontStyle},
    {"EFontColor", &TEditorSettings::EFontColor},
    {"EWordWrap", &TEditorSettings::EWordWrap},
};

// A kind text of the log: stored without its trailing TABs, held with one.
template <std::string TDisplaySettings::*M> TPackedText<TDisplaySettings> KindText()
{
    // The member pointer M is a template argument and not a capture, which is what lets these
    // lambdas convert to the function pointers of TPackedText.
    return {[](const TDisplaySettings& D) { return StripPrefixTabs(D.*M); },
            [](TDisplaySettings& D, const std::string& V) { D.*M = AppendPrefixTab(V); }};
}

const TField<TDisplaySettings> DisplayFields[] = {
    {"LogFontName", &TDisplaySettings::LogFontName},
    {"LogFontSize", &TDisplaySettings::LogFontSize},
    {"LogFontStyle", &TDisplaySettings::LogFontStyle},
    {"LogInfoText", KindText<&TDisplaySettings::LogInfoText>()},
    {"LogInfoColor", &TDisplaySettings::LogInfoColor},
    {"LogCommandText", KindText<&TDisplaySettings::LogCommandText>()},
    {"LogCommandColor", &TDisplaySettings::LogCommandColor},
    {"LogResponseText", KindText<&TDisplaySettings::LogResponseText>()},
    {"LogResponseColor", &TDisplaySettings::LogResponseColor},
    {"LogResponseErrColor", &TDisplaySettings::LogResponseErrColor},
    {"LogErrorText", KindText<&TDisplaySettings::LogErrorText>()},
    {"LogErrorColor", &TDisplaySettings::LogErrorColor},
};

// The fields of each queue view, stored after the view's prefix.
const TField<TListViewLook> LookFields[] = {
    {"FontName", &TListViewLook::FontName},   {"FontSize", &TListViewLook::FontSize},
    {"FontStyle", &TListViewLook::FontStyle}, {"FontColor", &TListViewLook::FontColor},
    {"Color", &TListViewLook::Color},         {"GridLine", &TListViewLook::GridLine},
};

// Ties a queue view to the prefix of its stored names. With LookFields it gives names such as
// LVQueueFontName, which stand in the same key as the values of DisplayFields.
struct TLookValues
{
    const char* Prefix;
    // A pointer to member rather than to an object, so the constant table works with whichever
    // TDisplaySettings is being loaded or saved.
    TListViewLook TDisplaySettings::*Look;
};
// LoadDisplaySettings and SaveDisplaySettings both walk this table, so a row added here is loaded
// and saved without further code.
const TLookValues Looks[] = {
    {"LVQueue", &TDisplaySettings::LVQueue},
    {"LVUpload", &TDisplaySettings::LVUpload},
    {"LVDownload", &TDisplaySettings::LVDownload},
};

const TField<TSoundEvent> SoundFields[] = {
    {"Type", &TSoundEvent::Type},
    {"System", &TSoundEvent::System},
    {"Filename", &TSoundEvent::Filename},
};

// A record in a key of its own, read or written whole.
template <class R> bool LoadRecord(const std::string& Key, R& Rec, std::span<const TField<R>> Fields)
{
    // The result tells only whether the key could be opened; it is true even when none of the
    // values was there. When it is false, Rec is untouched.
    TRegistry Reg;
    if (!OpenKey(Reg, Key, false))
        return false;
    ReadFields(Reg, Rec, Fields);
    return true;
}

// Creates the key when needed and overwrites the values named in Fields. Other values in the key
// stay, which lets two records share one. If the key cannot be opened, nothing is written and the
// call simply returns.
template <class R> void SaveRecord(const std::string& Key, const R& Rec, std::span<const TField<R>> Fields)
{
    TRegistry Reg;
    if (OpenKey(Reg, Key, true))
        WriteFields(Reg, Rec, Fields);
}

} // namespace

// ------------------------------------------------------- cipher of passwords

std::string CryptPassword(const std::string& Text, bool Encipher)
{
    // The same key serves the registry values, the bookmark file and the site store, so with a
    // different one the names and passwords already saved could no longer be read.
    static const std::array<uint8_t, 7> SettingsCipherKey = {'V', 'e', 'l', 'l', 'o', 'r', 'n'};
    // Empty text stays empty in both directions, so a field that was never set is stored as empty
    // text and comes back as such.
    if (Text.empty())
        return Text;
    // Only deciphered text passes through StoredStringToUtf8; text to be enciphered is taken as it
    // is.
    return Encipher ? EncryptText(SettingsCipherKey, Text)
                    : StoredStringToUtf8(DecryptText(SettingsCipherKey, Text));
}

std::string DecryptPassword(const std::string& Text)
{
    return CryptPassword(Text, false);
}

// --------------------------------------------------------------- records

void LoadOptions(TOptions& Value)
{
    // Opens the key itself instead of calling LoadRecord, because the key must still be open for
    // the ValueExists test after the fields are read.
    TRegistry Reg;
    if (OpenKey(Reg, OptionsKey, false)) {
        ReadFields<TOptions>(Reg, Value, OptionFields);
        // ReadFields leaves the cache fields at the caller's values when the DWORD is missing, so
        // they have to be cleared here explicitly.
        if (!Reg.ValueExists(DirectoryCacheValue))
            DecodeDirCache(Value, 0); // written before the cache existed: keep it off
        if (Value.FtpProxyType >= ProxyNameCount)
            Value.FtpProxyType = 0; // an unknown style indexes no row of ProxyNames: connect directly
    }
    // Stands outside the block above so that it also applies on a first run, when there is no
    // Options key yet.
    if (Value.UserEmail.empty())
        Value.UserEmail = PlaceholderUserEmail;
}

// Writes every row, DirectoryCache included, so after one save the fallback for a missing cache
// value in LoadOptions no longer applies.
void SaveOptions(const TOptions& Value)
{
    SaveRecord<TOptions>(OptionsKey, Value, OptionFields);
}

// The result of LoadRecord is dropped on purpose of the defaults: without a stored key, Value
// simply keeps what the caller put in.
void LoadSettings(TSettings& Value)
{
    LoadRecord<TSettings>(SettingsKey, Value, SettingsFields);
}

void SaveSettings(const TSettings& Value)
{
    SaveRecord<TSettings>(SettingsKey, Value, SettingsFields);
}

// Reads from the same key as LoadSettings, but each of the two touches only the names in its own
// table.
void LoadEditorSettings(TEditorSettings& Value)
{
    LoadRecord<TEditorSettings>(SettingsKey, Value, EditorFields);
}

// The key is not cleared before writing, so the values written by SaveSettings survive, and the
// other way round.
void SaveEditorSettings(const TEditorSettings& Value)
{
    SaveRecord<TEditorSettings>(SettingsKey, Value, EditorFields);
}

void LoadDisplaySettings(TDisplaySettings& Value)
{
    // The key is opened once for the log settings and all the queue views, which differ only in
    // the prefix of their names.
    TRegistry Reg;
    if (!OpenKey(Reg, DisplayKey, false))
        return;
    ReadFields<TDisplaySettings>(Reg, Value, DisplayFields);
    for (const TLookValues& L : Looks)
        ReadFields<TListViewLook>(Reg, Value.*L.Look, LookFields, L.Prefix);
}

// Must write with the same tables and prefixes as LoadDisplaySettings reads. If the key cannot be
// opened, neither the log settings nor the views are written.
void SaveDisplaySettings(const TDisplaySettings& Value)
{
    TRegistry Reg;
    if (!OpenKey(Reg, DisplayKey, true))
        return;
    WriteFields<TDisplaySettings>(Reg, Value, DisplayFields);
    for (const TLookValues& L : Looks)
        WriteFields<TListViewLook>(Reg, Value.*L.Look, LookFields, L.Prefix);
}

// Strips first so that the result ends in exactly one TAB however many Text had, and a repeated
// call changes nothing more. Empty text gives a single TAB.
std::string AppendPrefixTab(const std::string& Text)
{
    return StripPrefixTabs(Text) + '\t';
}

std::string StripPrefixTabs(const std::string& Text)
{
    return TrimTrailingChar(Text, '\t');
}

// ----------------------------------------------------------- string lists

namespace {

// Load and save both take the names of plain entries from here, so the two agree: index 0 is
// List0.
std::string PlainListValue(int Index)
{
    return "List" + IntToStr(Index);
}

} // namespace

// Fills List from one of two stored forms. If the key's unnamed value holds a separator, each
// named value becomes one "name, separator, text" item; otherwise the items are the numbered
// values List0 onwards.
void LoadRegistryList(const std::string& KeyName, std::shared_ptr<TStringList>& List)
{
    // Only a list created here gets the '\0' separator, which SaveRegistryList takes to mean a
    // plain list. A list passed in keeps its own unless the key stores one.
    if (!List) {
        List = std::make_shared<TStringList>();
        List->NameValueSeparator = '\0';
    }
    // Cleared before the key is opened, so a missing key yields an empty list and not the old
    // contents.
    List->Clear();
    TRegistry Reg;
    if (!OpenKey(Reg, KeyName, false))
        return;
    std::string Separator;
    std::string Text;
    if (Reg.TryReadString("", Separator) && !Separator.empty()) {
        // Only the first character counts. With '=' stored, a value named txt that holds edit
        // becomes the item txt=edit.
        List->NameValueSeparator = Separator[0];
        // The unnamed value is skipped in the loop because it holds the separator and is not an
        // item.
        for (const std::string& Name : Reg.GetValueNames())
            if (!Name.empty() && Reg.TryReadString(Name, Text))
                List->Add(Name + Separator[0] + Text);
        return;
    }
    // Tries every index instead of stopping at the first gap, so a missing List3 does not hide
    // List4; the items after it move up.
    for (int i = 0; i < PlainListCap; ++i)
        if (Reg.TryReadString(PlainListValue(i), Text))
            List->Add(Text);
}

// Replaces the whole stored list. The separator of List decides which of the two forms read by
// LoadRegistryList is written.
void SaveRegistryList(const std::string& KeyName, const std::shared_ptr<TStringList>& List)
{
    // No list at all means that the stored one is left alone; an empty list, by contrast, replaces
    // it.
    if (!List)
        return;
    TRegistry Reg;
    // Values are written one by one, so without this delete the entries of a longer earlier list
    // would remain and be loaded again. It must come before OpenKey, which creates the key anew.
    Reg.DeleteKey(RootKey + KeyName);
    if (!OpenKey(Reg, KeyName, true))
        return;
    const char Separator = List->NameValueSeparator;
    // For a plain list the unnamed value is written as empty text, which LoadRegistryList treats
    // like a missing separator.
    Reg.WriteString("", Separator == '\0' ? std::string() : std::string(1, Separator));
    // The associations are all kept; only the plain most-recently-used lists have a cap.
    const int Count = Separator == '\0' ? std::min(List->Count(), PlainListCap) : List->Count();
    for (int i = 0; i < Count; ++i) {
        // An item without a name part is stored under its index, which keeps the order of the
        // list; the others use their own name as the value name.
        const std::string Name = List->Names(i);
        if (Name.empty())
            Reg.WriteString(PlainListValue(i), List->Get(i));
        else
            Reg.WriteString(Name, List->ValueFromIndex(i));
    }
}

// Moves Text to the front of the list, or adds it there, and returns the index it had before, or a
// negative number when it is new. Adding C to A, B, C gives C, A, B and returns 2.
int AddMRUItem(TStrings& List, const std::string& Text)
{
    const int Former = List.IndexOf(Text);
    // The old entry goes before the new one is inserted, while Former still points at it; this
    // also keeps Text from standing in the list twice.
    if (Former >= 0)
        List.Delete(Former);
    List.Insert(0, Text);
    // Index 20 is the 21st item, so this drops entries from beyond the cap until 20 are left. It
    // is a loop because the list may come in longer than the cap.
    while (List.Count() > PlainListCap)
        List.Delete(PlainListCap);
    return Former;
}

// Copies the rows in table order but leaves some out, so a position in the result need not be the
// row's index in ProxyNames.
std::vector<TProxyNames> ListedProxyTypes()
{
    std::vector<TProxyNames> Result;
    std::copy_if(ProxyNames.begin(), ProxyNames.end(), std::back_inserter(Result),
                 [](const TProxyNames& Row) { return Row.Listed; });
    return Result;
}

// ------------------------------------------------------------------ sounds

namespace {

// The event's index is its key name, so reordering the events would attach stored sounds to other
// events.
std::string SoundEventKey(int Index)
{
    return SoundKey + IntToStr(Index);
}

} // namespace

void LoadSoundEvents()
{
    for (int i = 0; i < SoundEventCount; ++i) {
        // The default goes in first because LoadRecord changes only what is stored: an event
        // without a key, or with some values missing, keeps the default for the rest.
        SoundEvents[static_cast<size_t>(i)] = DefaultSoundEvents[static_cast<size_t>(i)];
        LoadRecord<TSoundEvent>(SoundEventKey(i), SoundEvents[static_cast<size_t>(i)], SoundFields);
    }
}

void SaveSoundEvents()
{
    for (int i = 0; i < SoundEventCount; ++i) {
        const TSoundEvent& Event = SoundEvents[static_cast<size_t>(i)];
        // An event set to no sound is still written while it names a file, so that the file name
        // is not lost.
        if (Event.Type != skNone || !Event.Filename.empty()) {
            SaveRecord<TSoundEvent>(SoundEventKey(i), Event, SoundFields);
        } else {
            TRegistry Reg;
            // DeleteKey gets the full path from the root key, since no key has been opened on this
            // object. With the key gone, LoadSoundEvents leaves this event at its default.
            Reg.DeleteKey(RootKey + SoundEventKey(i));
        }
    }
}

// Maps the stored number to a Windows sound alias by position, so the order of the array must
// stay. Numbers outside 0 to 4, such as -1 or 7, fall back to SystemDefault.
std::string SystemSoundAlias(int32_t System)
{
    static const std::array<const char*, 5> Aliases = {"SystemDefault", "SystemAsterisk", "SystemExclamation",
                                                       "SystemHand", "SystemQuestion"};
    return System >= 0 && System < static_cast<int32_t>(Aliases.size()) ? Aliases[static_cast<size_t>(System)]
                                                                        : Aliases[0];
}

bool PlaySoundEvent(const TSoundEvent& Event, bool Interrupt)
{
    // SND_ASYNC makes the call return without waiting for the sound to end. SND_NOSTOP, set unless
    // Interrupt is true, makes PlaySound give up when another sound is playing instead of cutting
    // it off.
    const uint32_t Flags = SND_ASYNC | SND_NOWAIT | (Interrupt ? 0 : SND_NOSTOP);
    switch (Event.Type) {
    case skSystem:
        return PlaySound(SystemSoundAlias(Event.System), SND_ALIAS | Flags);
    case skFile:
        return PlaySound(Event.Filename, SND_FILENAME | Flags);
    // Covers skNone and any unknown type read from the registry: nothing is played, and the caller
    // gets false.
    default:
        return false;
    }
}

bool PlayEventSound(int Index, bool Interrupt)
{
    // Checked while Index is still signed; a negative index cast to size_t would become a huge
    // one.
    if (Index < 0 || Index >= SoundEventCount)
        return false;
    return PlaySoundEvent(SoundEvents[static_cast<size_t>(Index)], Interrupt);
}

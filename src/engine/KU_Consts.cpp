/*
 * Defines the settings records with their defaults and completes them when the program starts.
 * ConstsUnitStart first puts the folders into the default records, then copies those over the
 * current ones, so stored settings have to be loaded after it. AnonymousPassword reads the current
 * options at each call and so follows later changes.
 */
#include "KU_Consts.h"

#include "platform/Folders.h"
#include "rtl/SysUtils.h"

// FtpProxyType is an index into this table, so a row's position must equal its Id.
const std::array<TProxyNames, ProxyNameCount> ProxyNames = {{
    {true, 0, "None"},
    {true, 1, "USER after logon"},
    {true, 2, "SITE hostname"},
    {true, 3, "Proxy OPEN"},
    {true, 4, "Transparent"},
    {true, 5, "USER RemoteId@RemoteHost"},
    {true, 6, "USER FirewallId@RemoteHost"},
    {true, 7, "USER RemoteId@FirewallId@RemoteHost"},
    {true, 8, "USER RemoteId@RemoteHost FirewallId"},
    {false, 9, "Http Proxy"},
    {false, 10, "Custom Proxy"},
}};

const TSoundEvents DefaultSoundEvents = {{
    {"Program Start", skNone, syDefault, ""},
    {"Connected", skNone, syDefault, ""},
    {"Disconnected", skNone, syDefault, ""},
    {"Error", skNone, syDefault, ""},
    {"Transfer OK", skNone, syDefault, ""},
    {"Transfer Error", skNone, syDefault, ""},
}};

TOptions DefaultOptions;
TSettings DefaultSettings;
TDisplaySettings DefaultDisplaySettings;

TOptions Options;
TSettings Settings;
TDisplaySettings DisplaySettings;
TEditorSettings EditorSettings;
// Must stay below DefaultSoundEvents, since objects in one file are initialized in order;
// ConstsUnitStart does not set it again.
TSoundEvents SoundEvents = DefaultSoundEvents;

std::string TempFolder;

namespace {

// The documents folder with a trailing "/", or the root when there is none.
std::string DefaultLocalFolder()
{
    const std::string Documents = Folders::DocumentsFolder();
    return Documents.empty() ? std::string(1, PathDelim) : IncludeTrailingPathDelimiter(Documents);
}

} // namespace

std::string AnonymousPassword()
{
    return Options.UserEmail.empty() ? PlaceholderUserEmail : Options.UserEmail;
}

bool ConstsUnitStart(std::string& Error)
{
    DefaultSettings.ProgPath = IncludeTrailingPathDelimiter(Folders::ProgramFolder());
    DefaultSettings.ProgName = Folders::ProgramFileName();
    DefaultOptions.LocalFolder = DefaultLocalFolder();
    DefaultOptions.LogFolder = Folders::LogFolderDefault();
    // Needs LocalFolder from the lines above.
    DefaultOptions.DefaultFolder = DefaultOptions.LocalFolder;
    // On failure the defaults are already completed, but the current records have not been copied
    // from them and TempFolder is not set.
    if (!Folders::PreparePrivateTempFolder(Error))
        return false;
    TempFolder = IncludeTrailingPathDelimiter(Folders::PrivateTempFolder());
    // A failure shows when the session log opens; the folder is private, as
    // the logs in it are.
    Folders::MakeFoldersPrivately(DefaultOptions.LogFolder);
    Options = DefaultOptions;
    Settings = DefaultSettings;
    DisplaySettings = DefaultDisplaySettings;
    return true;
}

void ConstsUnitEnd(bool KeepTempFolder)
{
    if (!KeepTempFolder)
        Folders::RemovePrivateTempFolder();
}

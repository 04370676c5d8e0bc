#include "KU_uSiteManager.h"
#include "KU_Utilities.h"

#include "platform/Prompt.h"
#include "platform/SaveFile.h"
#include "rtl/SysUtils.h"

#include <QString>

#include <array>

TSiteManager* SiteManager = nullptr;

namespace {

constexpr const char* SiteStoreMagic = "QVSM";
constexpr const char* SiteStoreError = "Error opening SiteManager data file!";

std::string Folded(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).toLower().toStdString();
}

// The queue asks for a transfer's site by name with every job it hands out.
bool SameName(const std::string& A, const std::string& B, bool CaseSensitive)
{
    if (CaseSensitive)
        return A == B;
    if (IsAscii(A) && IsAscii(B))
        return SameText(A, B);
    return Folded(A) == Folded(B);
}

// The statistics of versions before 259 hold whole seconds as a Cardinal.
double ReadSeconds(TMyFileStream& Stream, uint16_t Version)
{
    return Version >= 259 ? Stream.ReadDouble() : Stream.ReadCardinal();
}

void ReadStatistics(TMyFileStream& Stream, uint16_t Version, TFtpSiteInfo& Site)
{
    Site.UploadCount = Stream.ReadInteger();
    Site.UploadBytes = Stream.ReadCardinal();
    Site.UploadSpare = Stream.ReadInteger();
    Site.UploadSeconds = ReadSeconds(Stream, Version);
    Site.DownloadCount = Stream.ReadInteger();
    Site.DownloadBytes = Stream.ReadCardinal();
    Site.DownloadSpare = Stream.ReadInteger();
    Site.DownloadSeconds = ReadSeconds(Stream, Version);
    Site.Connections = Stream.ReadInteger();
    Site.Attempts = Stream.ReadInteger();
    Site.ConnectedTime = ReadSeconds(Stream, Version);
    Site.LastConnected = Stream.ReadDouble();
}

void WriteStatistics(TMyFileStream& Stream, const TFtpSiteInfo& Site)
{
    Stream.WriteInteger(Site.UploadCount);
    Stream.WriteCardinal(static_cast<uint32_t>(Site.UploadBytes));
    Stream.WriteInteger(Site.UploadSpare);
    Stream.WriteDouble(Site.UploadSeconds);
    Stream.WriteInteger(Site.DownloadCount);
    Stream.WriteCardinal(static_cast<uint32_t>(Site.DownloadBytes));
    Stream.WriteInteger(Site.DownloadSpare);
    Stream.WriteDouble(Site.DownloadSeconds);
    Stream.WriteInteger(Site.Connections);
    Stream.WriteInteger(Site.Attempts);
    Stream.WriteDouble(Site.ConnectedTime);
    Stream.WriteDouble(Site.LastConnected);
}

// The own connection and transfer settings, in file order.
template <typename TSite> auto OwnSettings(TSite& Site)
{
    return std::array{&Site.UseOwnConnection, &Site.ConnTimeout,  &Site.ConnRetry,  &Site.ConnDelay,
                      &Site.UseOwnTransfer,   &Site.TransTimeout, &Site.TransRetry, &Site.TransDelay};
}

// A site that needs a password it does not store asks for it; anonymous
// logins never do.
void ApplyLoadRules(TFtpSiteInfo& Site)
{
    Site.Detail.PromptPassword =
        !Site.Detail.Anonymous && Folded(Site.Detail.User) != "anonymous" && Site.Detail.Password.empty();
    if (Site.Proxy.ProxyPort <= 0)
        Site.Proxy.ProxyPort = 21;
}

} // namespace

TSiteManager::TSiteManager() : FileName(SiteStoreFileName) {}

TSiteManager::~TSiteManager() = default;

int TSiteManager::Count() const
{
    return static_cast<int>(Sites.size());
}

void TSiteManager::Add(std::unique_ptr<TFtpSiteInfo> Site)
{
    Sites.push_back(std::move(Site));
}

void TSiteManager::GetSite(int Index, TFtpSiteInfo& Site) const
{
    Site = *Sites.at(static_cast<size_t>(Index));
}

void TSiteManager::SetSite(int Index, const TFtpSiteInfo& Site)
{
    *Sites.at(static_cast<size_t>(Index)) = Site;
}

void TSiteManager::Clear()
{
    Sites.clear();
}

int32_t TSiteManager::NewSiteId()
{
    do
        ++LastId;
    while (FIssued.count(LastId) != 0);
    Ids.push_back(LastId);
    FIssued.insert(LastId);
    return LastId;
}

// Folders hold no login: an empty host must never take one for a site.
int TSiteManager::IndexOfHost(const std::string& Host, bool CaseSensitive) const
{
    for (int i = 0; i < Count(); ++i) {
        const TFtpSiteInfo& Site = *Sites[static_cast<size_t>(i)];
        if (!Site.Site.IsFolder && SameName(Site.Detail.Host, Host, CaseSensitive))
            return i;
    }
    return -1;
}

TFtpSiteInfo* TSiteManager::FindById(int32_t Id) const
{
    if (FIssued.count(Id) == 0)
        return nullptr;
    for (const auto& Site : Sites)
        if (!Site->Site.IsFolder && Site->Site.Id == Id)
            return Site.get();
    return nullptr;
}

TFtpSiteInfo* TSiteManager::FindByName(const std::string& Name, bool CaseSensitive) const
{
    for (const auto& Site : Sites)
        if (SameName(Site->Site.Name, Name, CaseSensitive))
            return Site.get();
    return nullptr;
}

TFtpSiteInfo* TSiteManager::FindSite(const std::string& Host, const std::string& User,
                                     const std::string& Password) const
{
    for (const auto& Site : Sites) {
        const TSiteDetail& D = Site->Detail;
        if (SameName(D.Host, Host, false) && D.User == User && (D.Anonymous || D.Password == Password))
            return Site.get();
    }
    return nullptr;
}

void TSiteManager::UpdateSite(const TFtpSiteInfo& Site, bool CaseSensitive)
{
    if (TFtpSiteInfo* Found = FindByName(Site.Site.Name, CaseSensitive))
        *Found = Site;
}

// ------------------------------------------------------------------ file

void TSiteManager::SaveToFile()
{
    if (FileName.empty() || ReadOnly)
        return;
    if (FLoadFailed)
        KeepDamagedCopy();
    TMyFileStream Stream(FileName, fmCreate);
    Stream.WriteMagic(SiteStoreMagic);
    Stream.WriteWord(SiteStoreVersion);
    Stream.WriteInteger(0);
    Stream.WriteInteger(Count());
    for (const auto& Site : Sites)
        WriteSite(Stream, *Site);
    Stream.WriteCardinal(StoreEndMarker);
    Stream.Commit();
    FLoadFailed = false;
}

void TSiteManager::WriteSite(TMyFileStream& Stream, const TFtpSiteInfo& Site) const
{
    Stream.WriteBoolean(Site.Site.IsFolder);
    Stream.WriteInteger(Site.Site.Level);
    Stream.WriteString(Site.Site.Name);
    Stream.WriteString(Site.Site.Text2);
    Stream.WriteString(Site.Detail.Host);
    Stream.WriteInteger(Site.Detail.Port);
    Stream.WriteString(CryptPassword(Site.Detail.User, true));
    Stream.WriteString(CryptPassword(Site.Detail.Password, true));
    Stream.WriteString(Site.Detail.RemoteDir);
    Stream.WriteString(Site.Detail.LocalDir);
    Stream.WriteBoolean(Site.Detail.Anonymous);
    Stream.WriteBoolean(Site.Detail.PromptPassword);
    Stream.WriteBoolean(Site.Detail.Passive);
    WriteStatistics(Stream, Site);
    Stream.WriteInteger(Site.Proxy.UseOwnProxy);
    Stream.WriteInteger(Site.Proxy.ProxyType);
    Stream.WriteString(Site.Proxy.ProxyHost);
    Stream.WriteInteger(Site.Proxy.ProxyPort);
    Stream.WriteString(CryptPassword(Site.Proxy.ProxyUser, true));
    Stream.WriteString(CryptPassword(Site.Proxy.ProxyPassword, true));
    for (const int32_t* Value : OwnSettings(Site))
        Stream.WriteInteger(*Value);
}

// A store that failed to load is about to be replaced by what could be read
// from it: the damaged file is kept beside it first, and when that fails the
// save does not go on.
void TSiteManager::KeepDamagedCopy() const
{
    std::string Error;
    if (!::KeepDamagedCopy(FileName, Error))
        throw EWriteError(
            Format("Cannot keep a copy of the damaged file %s: %s", FileName.c_str(), Error.c_str()));
}

// A folder where the store belongs is told now: no save can replace it, and
// the user may still move it out of the way before the run ends.
void TSiteManager::LoadFromFile()
{
    if (!FileName.empty() && DirectoryExists(FileName))
        MessageDlg(FolderAtStoreMessage(FileName), mtWarning, MB_OK);
    if (FileName.empty() || !FileExists(FileName))
        return;
    Clear();
    try {
        TMyFileStream Stream(FileName, fmOpenRead);
        if (!Stream.ReadMagic(SiteStoreMagic))
            return ReportDamage();
        Version = Stream.ReadWord();
        Stream.ReadInteger();
        if (Version > SiteStoreVersion)
            return LoadNewer(Stream);
        if (!ReadSites(Stream))
            return ReportDamage();
        FLoadFailed = false;
    } catch (const Exception&) {
        ReportDamage();
    }
}

// A store of a newer version is read with the fields this version knows,
// which is sound only when its records end where those fields do: then its
// end marker follows them. Otherwise none of them is kept. Either way the
// store is never written in this run.
void TSiteManager::LoadNewer(TMyFileStream& Stream)
{
    ReadOnly = true;
    if (!ReadSites(Stream))
        Clear();
    MessageDlg(NewerStoreMessage(FileName), mtWarning, MB_OK);
}

bool TSiteManager::ReadSites(TMyFileStream& Stream)
{
    const int32_t Declared = Stream.ReadInteger();
    for (int32_t i = 0; i < Declared; ++i) {
        auto Site = std::make_unique<TFtpSiteInfo>();
        ReadSite(Stream, *Site);
        if (Stream.ReadPastEnd())
            break; // a record cut short is not kept
        // Every site gets its id as it is read, so LastId ends as the largest.
        Site->Site.Id = Site->Site.IsFolder ? 0 : NewSiteId();
        ApplyLoadRules(*Site);
        Sites.push_back(std::move(Site));
    }
    return Stream.ReadEndMarker();
}

void TSiteManager::ReadSite(TMyFileStream& Stream, TFtpSiteInfo& Site) const
{
    Site.Site.IsFolder = Stream.ReadBoolean();
    Site.Site.Level = Stream.ReadInteger();
    Site.Site.Name = Stream.ReadString();
    if (Version >= 258)
        Site.Site.Text2 = Stream.ReadString();
    TSiteDetail& D = Site.Detail;
    D.Host = Stream.ReadString();
    D.Port = Stream.ReadInteger();
    D.User = DecryptPassword(Stream.ReadString());
    D.Password = DecryptPassword(Stream.ReadString());
    D.RemoteDir = Stream.ReadString();
    D.LocalDir = Stream.ReadString();
    D.Anonymous = Stream.ReadBoolean();
    D.PromptPassword = Stream.ReadBoolean();
    D.Passive = DefaultPassive;
    if (Version < 258)
        return;
    D.Passive = Stream.ReadBoolean();
    ReadStatistics(Stream, Version, Site);
    if (Version < 260)
        return;
    Site.Proxy.UseOwnProxy = Stream.ReadInteger();
    Site.Proxy.ProxyType = Stream.ReadInteger();
    Site.Proxy.ProxyHost = Stream.ReadString();
    Site.Proxy.ProxyPort = Stream.ReadInteger();
    Site.Proxy.ProxyUser = DecryptPassword(Stream.ReadString());
    Site.Proxy.ProxyPassword = DecryptPassword(Stream.ReadString());
    if (Version < 261)
        return;
    for (int32_t* Value : OwnSettings(Site))
        *Value = Stream.ReadInteger();
}

void TSiteManager::ReportDamage()
{
    FLoadFailed = true;
    MessageDlg(DamagedStoreMessage(SiteStoreError, FileName), mtError, MB_OK);
}

// ------------------------------------------------------------------ program

std::string SiteLoginPassword(const TFtpSiteInfo& Site, const std::string& UserEmail)
{
    return Site.Detail.Anonymous && Site.Detail.Password.empty() ? UserEmail : Site.Detail.Password;
}

void CreateSiteManager()
{
    SiteManager = new TSiteManager;
    SiteManager->LoadFromFile();
}

void FreeSiteManager()
{
    try {
        SiteManager->SaveToFile();
    } catch (const Exception& E) {
        MessageDlg(E.Message, mtError, MB_OK);
    }
    delete SiteManager;
    SiteManager = nullptr;
}

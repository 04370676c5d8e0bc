// The site store: every stored FTP site and every folder of the site tree, in
// tree pre-order (a folder before its contents, Site.Level gives the depth),
// kept in the file "FtpSites.SMF" in the current folder.
//
// Ids are not stored: each load hands out fresh ones in file order. An
// anonymous site keeps an empty password; the e-mail address of the options
// is used when connecting (SiteLoginPassword).
#pragma once

#include "KU_Types.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

constexpr const char* SiteStoreFileName = "FtpSites.SMF";
constexpr uint16_t SiteStoreVersion = 261;

class TSiteManager
{
public:
    TSiteManager();
    ~TSiteManager();
    TSiteManager(const TSiteManager&) = delete;
    TSiteManager& operator=(const TSiteManager&) = delete;

    int Count() const;
    // Appends the record; the store owns it from then on. Its Id stays as given.
    void Add(std::unique_ptr<TFtpSiteInfo> Site);
    // Copies the record at Index out / overwrites it with a copy of Site.
    void GetSite(int Index, TFtpSiteInfo& Site) const;
    void SetSite(int Index, const TFtpSiteInfo& Site);
    void Clear();
    // A fresh id: the next number after LastId that was never handed out.
    int32_t NewSiteId();

    // Searches run in list order; the first match wins. Without CaseSensitive
    // both texts are compared lowercased.
    // The index of the first site (not a folder) with that host; -1 when none.
    int IndexOfHost(const std::string& Host, bool CaseSensitive) const;
    // The first site (not a folder) with that id; null when none.
    TFtpSiteInfo* FindById(int32_t Id) const;
    // The first record, folders included, with that name; null when none.
    TFtpSiteInfo* FindByName(const std::string& Name, bool CaseSensitive) const;
    // The first record whose host equals Host ignoring case and whose user and
    // password equal User and Password exactly. An anonymous site is found by
    // host and user alone, since its login password is only an e-mail address.
    TFtpSiteInfo* FindSite(const std::string& Host, const std::string& User,
                           const std::string& Password) const;
    // Overwrites the record FindByName(Site.Site.Name, CaseSensitive) finds.
    void UpdateSite(const TFtpSiteInfo& Site, bool CaseSensitive);

    // Writes FileName whole, atomically. Nothing when FileName is empty or the
    // store is ReadOnly. After a failed load the damaged file is first copied
    // to FileName + ".bad". Raises EFCreateError "Cannot create file %s" or
    // EWriteError with the reason; the old file then stays as it was.
    void SaveToFile();
    // Reads FileName; nothing when it is empty or no such file exists (a
    // folder of that name is told). A wrong magic, a damaged or cut file, or a
    // file that cannot be read shows "Error opening SiteManager data file!"
    // with the file and its copy, and keeps the records read before the
    // damage. A store of a version above SiteStoreVersion is told, kept only
    // when its records read whole with the fields this version knows, and
    // makes the store ReadOnly. Never raises.
    void LoadFromFile();
    // The last load found the file damaged (the next save keeps a copy first).
    bool LoadFailed() const { return FLoadFailed; }

    std::vector<std::unique_ptr<TFtpSiteInfo>> Sites;
    std::string FileName;
    uint16_t Version = 0;     // of the file last loaded
    std::vector<int32_t> Ids; // every id handed out since start, in order
    int32_t LastId = 0;
    // Set by the program block in a second instance, which must never
    // overwrite the store of the running one, and by a load of a store
    // written by a newer version.
    bool ReadOnly = false;
    // Passive mode of sites read from files older than version 258, which did
    // not store it: the options' PassiveMode = 1 (the store loads before the
    // options are read, so this is the default of the options).
    bool DefaultPassive = false;

private:
    void LoadNewer(TMyFileStream& Stream);
    // Reads the count and the records; true when the end marker follows them.
    bool ReadSites(TMyFileStream& Stream);
    void ReadSite(TMyFileStream& Stream, TFtpSiteInfo& Site) const;
    void WriteSite(TMyFileStream& Stream, const TFtpSiteInfo& Site) const;
    void KeepDamagedCopy() const;
    void ReportDamage();

    std::set<int32_t> FIssued; // Ids, for lookups
    bool FLoadFailed = false;
};

// The password to log in to Site with: an anonymous site's own password, or
// when it has none UserEmail (the options' address for anonymous logins).
std::string SiteLoginPassword(const TFtpSiteInfo& Site, const std::string& UserEmail);

// The one store of the program.
extern TSiteManager* SiteManager;

// Program start: creates SiteManager and loads the file.
void CreateSiteManager();
// Program end: saves the store (a failure is shown in a message box), then
// frees it.
void FreeSiteManager();

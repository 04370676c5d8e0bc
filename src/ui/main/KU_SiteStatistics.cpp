/*
 * Keeps the counters of stored sites in step with the transfer records it is given. Find turns a
 * record into a site, and DirectionOf picks its upload or download fields. The running count ties
 * TransferStart to TransferStats: the start that raises it to 1 opens a timed run, and the report
 * that brings it back to 0 closes the run and adds its seconds.
 */
#include "ui/main/KU_SiteStatistics.h"

#include "engine/KU_uSiteManager.h"
#include "rtl/SysUtils.h"

namespace {

TFtpSiteInfo* StoredSite(int32_t Id)
{
    return SiteManager ? SiteManager->FindById(Id) : nullptr;
}

} // namespace

TSiteStatistics::TSiteStatistics(TLookup Lookup, TTickSource Tick)
    : FLookup(Lookup ? std::move(Lookup) : StoredSite), FTick(Tick ? std::move(Tick) : GetTickCount)
{
}

bool TSiteStatistics::Find(const TTMInfo& Info, TFtpSiteInfo*& Site) const
{
    if (!Info.Flags.Contains(tfUpload) && !Info.Flags.Contains(tfDownload))
        return false;
    Site = Info.Site.Id > 0 ? FLookup(Info.Site.Id) : nullptr;
    return Site != nullptr;
}

// Upload is asked first.
TSiteStatistics::TDirection TSiteStatistics::DirectionOf(TFtpSiteInfo& S, const TTMInfo& Info)
{
    // The members are references, so what callers change lands in the site itself; the order must
    // match the fields of TDirection.
    if (Info.Flags.Contains(tfUpload))
        return {S.UploadCount,    S.UploadBytes,     S.UploadSeconds,
                S.UploadsRunning, S.UploadStartTick, S.UploadBytesRunning};
    return {S.DownloadCount,    S.DownloadBytes,     S.DownloadSeconds,
            S.DownloadsRunning, S.DownloadStartTick, S.DownloadBytesRunning};
}

void TSiteStatistics::ItemStart(const TTMInfo& Info)
{
    TFtpSiteInfo* Site = nullptr;
    if (Find(Info, Site))
        ++Site->Attempts;
}

void TSiteStatistics::TransferStart(const TTMInfo& Info)
{
    TFtpSiteInfo* Site = nullptr;
    if (!Find(Info, Site))
        return;
    ++Site->Connections;
    TDirection D = DirectionOf(*Site, Info);
    // A start that overlaps a running transfer keeps the first tick and the bytes so far.
    if (++D.Running == 1) {
        D.StartTick = FTick();
        D.BytesRunning = 0;
    }
}

void TSiteStatistics::ItemFinished(const TTMInfo& Info)
{
    TFtpSiteInfo* Site = nullptr;
    if (Find(Info, Site) && Info.Bytes > 0)
        ++DirectionOf(*Site, Info).Count;
}

// Uploads and downloads alike close their run at 0 or below, so a report
// without a start never leaves a negative count behind; such a report (its
// worker never logged in) has no start tick to time from.
void TSiteStatistics::TransferStats(const TTMInfo& Info)
{
    TFtpSiteInfo* Site = nullptr;
    if (!Find(Info, Site))
        return;
    TDirection D = DirectionOf(*Site, Info);
    --D.Running;
    D.BytesRunning += Info.Bytes;
    D.Bytes += Info.Bytes;
    if (D.Running > 0)
        return;
    // With starts at ticks 1000 and 3000 and reports at 5000 and 9000, only the last gets here and
    // adds 8 seconds. Across the wrap, 704 - 4294967000 still gives 1000 ms.
    const uint32_t Elapsed = FTick() - D.StartTick;
    if (D.Running == 0 && D.BytesRunning > 0)
        D.Seconds += Elapsed / 1000.0;
    D.StartTick = 0;
    D.Running = 0;
}

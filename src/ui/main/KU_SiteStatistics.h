// The statistics that the queue's transfers add to their sites in the site
// store: attempts, connections, files, bytes and seconds of uploads and of
// downloads. A site is always looked up by its id, and a site that is gone
// (removed while its transfers ran) receives nothing.
//
// Seconds count the wall time of a run of transfers of one kind: from the
// start of the first while none was running to the last report, so
// overlapping transfers count their time once. A run that moved no bytes adds
// no seconds. The tick count wraps at 2^32, so the time is the unsigned
// difference of two ticks. GUI thread only.
#pragma once

#include "engine/KU_Types.h"

#include <cstdint>
#include <functional>

class TSiteStatistics
{
public:
    using TLookup = std::function<TFtpSiteInfo*(int32_t Id)>; // null when there is none
    using TTickSource = std::function<uint32_t()>;            // milliseconds

    // Without a lookup the sites of the site store; without a tick source
    // the system's tick count.
    explicit TSiteStatistics(TLookup Lookup = {}, TTickSource Tick = {});

    void ItemStart(const TTMInfo& Info);     // an item was handed to a worker
    void TransferStart(const TTMInfo& Info); // its worker has logged in
    void ItemFinished(const TTMInfo& Info);  // an upload or download completed
    void TransferStats(const TTMInfo& Info); // a worker's bytes after its end

private:
    // The running fields of one direction of a site.
    struct TDirection
    {
        int32_t& Count;
        int64_t& Bytes;
        double& Seconds;
        int32_t& Running;
        uint32_t& StartTick;
        int64_t& BytesRunning;
    };
    // The site of the record and the direction of its transfer; false when
    // either is missing.
    bool Find(const TTMInfo& Info, TFtpSiteInfo*& Site) const;
    static TDirection DirectionOf(TFtpSiteInfo& Site, const TTMInfo& Info);

    TLookup FLookup;
    TTickSource FTick;
};

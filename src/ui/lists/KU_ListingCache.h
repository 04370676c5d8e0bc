// The remote listing cache and the snapshot of the session's last listing.
//
// The cache keeps, per remote folder (the exact text, ending with "/"), a
// copy of its listing and when it was stored. Ages come from a monotonic
// clock, so a change of the wall clock never makes an entry young or old.
// The age is rounded to the nearest second; an entry is fresh while its age
// is at most the time-out, and counts as cached while its age is below it.
//
// The snapshot holds the session's last listing together with the folder it
// was listed for, and hands it out only for that folder: after a navigation
// served from the cache the session's last listing belongs to another
// folder, and must never be stored as this one's. GUI thread only.
#pragma once

#include "rtl/Classes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Milliseconds of a monotonic clock.
using TMonotonicClock = std::function<int64_t()>;
int64_t MonotonicMilliseconds();

// The whole of a stream from its start; the stream's position is left at its end.
QByteArray ReadWholeStream(TStream& Stream);

struct TObjDirCache
{
    int64_t CachedAt = 0; // ms of the cache's clock
    QByteArray Listing;
};

class TListingCache
{
public:
    explicit TListingCache(TMonotonicClock Clock = MonotonicMilliseconds);

    // Stores a listing of Folder as of now, replacing any older one.
    void Store(const QString& Folder, const QByteArray& Listing);
    // The stored listing of Folder, if any.
    std::optional<QByteArray> Listing(const QString& Folder) const;
    // Age in whole seconds (rounded to the nearest); -1 when not stored.
    int64_t AgeSeconds(const QString& Folder) const;
    // Stored and at most TimeoutSeconds old.
    bool IsFresh(const QString& Folder, int32_t TimeoutSeconds) const;
    // Stored and younger than TimeoutSeconds.
    bool IsCached(const QString& Folder, int32_t TimeoutSeconds) const;
    void Clear();
    int Count() const { return int(FEntries.size()); }

private:
    TMonotonicClock FClock;
    QHash<QString, TObjDirCache> FEntries;
};

class TListingSnapshot
{
public:
    // Copies the session's listing (read from its start) as that of Folder.
    void Take(const QString& Folder, TStream& Listing);
    // The listing when it belongs to Folder; nothing otherwise.
    std::optional<QByteArray> ListingFor(const QString& Folder) const;
    QString Folder() const { return FFolder; }
    void Clear();

private:
    QString FFolder;
    QByteArray FListing;
    bool FHeld = false;
};

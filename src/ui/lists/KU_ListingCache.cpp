/*
 * Keeps remote listings as raw bytes, in a cache by folder and in a snapshot of a single one.
 * Store stamps an entry from the clock given at construction, and AgeSeconds, on which both
 * time-out tests rest, measures against that same clock. Entries do not expire by themselves:
 * Listing returns them whatever their age, so a caller to whom age matters must test it as well.
 */
#include "KU_ListingCache.h"

#include <chrono>

int64_t MonotonicMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray ReadWholeStream(TStream& Stream)
{
    QByteArray Bytes;
    Stream.SetPosition(0);
    char Buffer[65536];
    for (;;) {
        const int64_t Got = Stream.Read(Buffer, sizeof Buffer);
        // End and error alike stop the loop, so a failed read yields the bytes got so far.
        if (Got <= 0)
            break;
        Bytes.append(Buffer, qsizetype(Got));
    }
    return Bytes;
}

// ---------------------------------------------------------- TListingCache

TListingCache::TListingCache(TMonotonicClock Clock) : FClock(std::move(Clock)) {}

void TListingCache::Store(const QString& Folder, const QByteArray& Listing)
{
    FEntries.insert(Folder, TObjDirCache{FClock(), Listing});
}

std::optional<QByteArray> TListingCache::Listing(const QString& Folder) const
{
    const auto It = FEntries.constFind(Folder);
    if (It == FEntries.constEnd())
        return std::nullopt;
    return It->Listing;
}

int64_t TListingCache::AgeSeconds(const QString& Folder) const
{
    const auto It = FEntries.constFind(Folder);
    if (It == FEntries.constEnd())
        return -1;
    // Adding 500 before the division does the rounding: 1499 ms gives 1 and 1500 ms gives 2.
    return (FClock() - It->CachedAt + 500) / 1000;
}

bool TListingCache::IsFresh(const QString& Folder, int32_t TimeoutSeconds) const
{
    const int64_t Age = AgeSeconds(Folder);
    return Age >= 0 && Age <= TimeoutSeconds;
}

bool TListingCache::IsCached(const QString& Folder, int32_t TimeoutSeconds) const
{
    const int64_t Age = AgeSeconds(Folder);
    // At age 30 with a time-out of 30, IsFresh says yes and this says no; the -1 of a missing
    // folder fails both.
    return Age >= 0 && Age < TimeoutSeconds;
}

void TListingCache::Clear()
{
    FEntries.clear();
}

// ------------------------------------------------------- TListingSnapshot

void TListingSnapshot::Take(const QString& Folder, TStream& Listing)
{
    FFolder = Folder;
    FListing = ReadWholeStream(Listing);
    FHeld = true;
}

std::optional<QByteArray> TListingSnapshot::ListingFor(const QString& Folder) const
{
    // FHeld tells a snapshot never taken from one taken for an empty folder name.
    if (!FHeld || Folder != FFolder)
        return std::nullopt;
    return FListing;
}

void TListingSnapshot::Clear()
{
    FFolder.clear();
    FListing.clear();
    FHeld = false;
}

// The scan threads of the file lists. Each list owns one thread that waits
// for a request, reads the folder (TDirScan: a local folder; TVirtualDirScan:
// the text of a remote listing), sorts the rows and hands them to the GUI
// thread in one queued call.
//
// Every request supersedes the ones before it: it gets a new generation
// number, and a pass in progress stops at its next entry when it sees a newer
// request. A pass's result carries its generation and reaches OnResult only
// while no newer request was made, so rows of a superseded request never
// show. Requests only take a mutex and signal an auto-reset event; the thread
// never waits for the GUI thread. Destroying the thread stops it, waits for
// it and drops its undelivered results. The lists never wait for it, since a
// local folder on a hung network mount may never answer: they clear OnResult
// and let go of it (TReleasedThread), and it frees itself when it ends.
//
// The remote thread also keeps the listing cache (its rules run on the GUI
// thread when a request is made; the pass gets the listing text with the
// request).
#pragma once

#include "KU_ListingCache.h"
#include "ui/rules/KU_ScanItem.h"
#include "rtl/SyncObjs.h"
#include "rtl/Thread.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

struct TScanRequest
{
    uint64_t Generation = 0;
    QString Folder;
    int SortColumn = ckName;
    bool SortDescending = false;
    std::optional<QByteArray> Listing; // the remote listing to parse
};

struct TScanResult
{
    uint64_t Generation = 0;
    QString Folder;
    std::vector<TScanItem> Items; // sorted
    QStringList ErrorLines;       // remote lines that could not be read, in line order
};

class TCustomScanThread : public TThread
{
public:
    using TResultEvent = std::function<void(TScanResult& Result)>;

    TCustomScanThread();
    ~TCustomScanThread() override;

    // Marks the thread terminated and wakes it.
    void Stop();
    // Supersedes the current request without asking for a new pass: a pass in
    // progress stops and nothing reaches OnResult until the next request.
    void Cancel();
    // The generation of the newest request.
    uint64_t Generation() const { return FGeneration.load(); }
    // Rows a list no longer shows: let go on this thread, so dropping a large
    // folder's rows never holds up the GUI thread (a road still reading them
    // frees them on its own worker).
    void Discard(std::shared_ptr<std::vector<TScanItem>> Rows);

    // Runs on the GUI thread with the result of the newest request.
    TResultEvent OnResult;

protected:
    // Asks for a pass (the generation is filled in).
    void Post(TScanRequest Request);
    // Stops the thread and waits for it; every final class calls it in its
    // destructor, while its own members still exist.
    void StopAndWait();
    // A newer request came, or the thread is to end.
    bool Superseded() const { return FNewRequest.load() || Terminated(); }
    // Collects the entries of the request into Result (unsorted); false when
    // the pass stopped because it was superseded.
    virtual bool Collect(const TScanRequest& Request, TScanResult& Result) = 0;

    void Execute() override;
    void TerminatedSet() override;

private:
    void Deliver(std::shared_ptr<TScanResult> Result);
    void FreeDiscarded();

    std::mutex FLock; // guards FRequest, FPassWanted, FDiscarded
    TScanRequest FRequest;
    bool FPassWanted = false; // FRequest waits for its pass
    std::vector<std::shared_ptr<std::vector<TScanItem>>> FDiscarded;
    std::atomic<uint64_t> FGeneration{0};
    std::atomic<bool> FNewRequest{false};
    TEvent FRequestEvent; // auto-reset
};

// A local folder: every entry but "." and hidden ones (names starting with
// "."), read with stat in this thread, links followed; "/" gets no ".." row,
// every other folder one. A folder that cannot be read gives no rows.
class TDirScan : public TCustomScanThread
{
public:
    TDirScan();
    ~TDirScan() override;

    void Request(const QString& Folder, int SortColumn, bool SortDescending);

    bool IncludeFolders = true;
    bool ShowHidden = false;

protected:
    bool Collect(const TScanRequest& Request, TScanResult& Result) override;
};

// A remote listing, one entry per line; a ".." row always comes first. Lines
// the listing parser refuses are reported (ErrorLines) unless the name read
// from them begins with "."; empty lines are skipped.
class TVirtualDirScan : public TCustomScanThread
{
public:
    // Supplies a listing of Folder when the cache has none (or a stale one);
    // leaving Listing empty means there is none.
    using TGetListingEvent = std::function<void(const QString& Folder, std::optional<QByteArray>& Listing)>;

    explicit TVirtualDirScan(TMonotonicClock Clock = MonotonicMilliseconds);
    ~TVirtualDirScan() override;

    // The cache rules, then a pass over Folder. False when no listing of the
    // folder could be had: then no pass is made.
    bool Request(const QString& Folder, int SortColumn, bool SortDescending);
    // A listing of Folder received from the server: stored (in the cache when
    // it is on), then a pass over it.
    void SetListing(const QString& Folder, const QByteArray& Listing, int SortColumn, bool SortDescending);
    // A pass over the listing Folder's rows came from, in another order. A
    // new order needs no new listing, so the cache rules do not apply: a
    // stale folder sorts as well as a fresh one. False when no listing of
    // the folder is kept.
    bool Resort(const QString& Folder, int SortColumn, bool SortDescending);

    bool IsCached(const QString& Folder) const;
    bool CacheEnabled() const { return FCacheEnabled; }
    void SetCacheEnabled(bool Value) { FCacheEnabled = Value; }
    int32_t CacheTimeout() const { return FCacheTimeout; }
    // A time-out of 0 (or below) also switches the cache off.
    void SetCacheTimeout(int32_t Seconds);
    // Empties the cache and the listing kept while the cache is off.
    void ClearCaches();
    const TListingCache& Cache() const { return FCache; }

    TGetListingEvent OnGetListing;

protected:
    bool Collect(const TScanRequest& Request, TScanResult& Result) override;

private:
    std::optional<QByteArray> FetchListing(const QString& Folder);
    // The listing of Folder kept by the cache or, with the cache off, the
    // current one; nothing when neither belongs to Folder.
    std::optional<QByteArray> KeptListing(const QString& Folder) const;

    TListingCache FCache;
    bool FCacheEnabled = false;
    int32_t FCacheTimeout = 0;
    // The listing used while the cache is off, with the folder it belongs to.
    QString FCurrentFolder;
    std::optional<QByteArray> FCurrentListing;
};

// The ".." row both lists put first.
TScanItem ParentRow();

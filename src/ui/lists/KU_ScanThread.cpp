/*
 * Reads a local folder or the text of a remote listing into rows on a worker thread, sorts them
 * and queues the result for the GUI thread. Requests end in Post, which stores the newest one
 * under FLock and signals FRequestEvent; Execute wakes, copies it and runs Collect, SortScanItems
 * and Deliver. FNewRequest cuts a running pass short, and the generation number is compared once
 * more just before OnResult. The two concrete classes start the thread in their constructors and
 * wait for it in their destructors.
 */
#include "KU_ScanThread.h"

#include "KU_SortKeys.h"
#include "engine/KU_Utilities.h"
#include "platform/FolderWalkProbe.h"
#include "rtl/PathText.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool IsHiddenName(const char* Name)
{
    return Name[0] == '.';
}

bool IsDotEntry(const char* Name)
{
    return std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0;
}

// The entry Name of the open folder Dir; links are followed, and a link that
// leads nowhere is shown as itself. Without any answer the row keeps no size
// and no date.
TScanItem LocalRow(DIR* Dir, const dirent* Entry)
{
    TScanItem Item;
    SetNameFromBytes(Item, Entry->d_name, std::strlen(Entry->d_name));
    struct stat St;
    const int Fd = ::dirfd(Dir);
    // The second call runs only when following the link fails, so St holds the answer of whichever
    // call succeeded. A dangling link thus gets its own size and date.
    const bool Known = ::fstatat(Fd, Entry->d_name, &St, 0) == 0 ||
                       ::fstatat(Fd, Entry->d_name, &St, AT_SYMLINK_NOFOLLOW) == 0;
    if (!Known) {
        // The type readdir gave is the only hint left; a file system may report it as unknown, and
        // the row then counts as a file.
        Item.IsDir = Entry->d_type == DT_DIR;
        return Item;
    }
    Item.IsDir = S_ISDIR(St.st_mode);
    Item.Size = Item.IsDir ? -1 : int64_t(St.st_size);
    const TDateTime Date = UnixToDateTime(St.st_mtime);
    Item.FileDate = PackedFileDate(Date);
    Item.DateText = ListDateText(Date);
    return Item;
}

TScanItem RemoteRow(const TFtpDirInfo& Info)
{
    TScanItem Item;
    Item.IsDir = Info.IsDir;
    Item.IsLink = Info.IsLink;
    SetNameFromBytes(Item, Info.Name.data(), Info.Name.size());
    // Any negative size becomes -1, the value LocalRow gives folders too.
    Item.Size = Info.Size < 0 ? -1 : Info.Size;
    Item.Flags = QString::fromStdString(Info.Permissions);
    // A date of -1.0 means the listing line had none; the date fields then keep their defaults.
    if (Info.Date != -1.0) {
        Item.DateText = ListDateText(Info.Date, Info.DateStep);
        Item.FileDate = PackedFileDate(Info.Date);
        Item.DateStep = Info.DateStep;
    }
    return Item;
}

// "total <blocks>", which UNIX servers put before the entries.
bool IsTotalLine(const std::string& Line)
{
    static const std::string Word = "total";
    std::size_t I = Word.size();
    if (Line.compare(0, I, Word) != 0 || I >= Line.size() || Line[I] != ' ')
        return false;
    while (I < Line.size() && Line[I] == ' ')
        ++I;
    return I < Line.size() &&
           std::all_of(Line.begin() + I, Line.end(), [](char C) { return C >= '0' && C <= '9'; });
}

// A refused line is worth reporting unless it is the "total" line or the
// name read from it is a dot name ("." and ".." of most servers, and hidden
// entries).
bool IsReportable(const std::string& Line, const TFtpDirInfo& Refused)
{
    return !IsTotalLine(Line) && (Refused.Name.empty() || Refused.Name[0] != '.');
}

} // namespace

TScanItem ParentRow()
{
    TScanItem Item;
    Item.IsDir = true;
    Item.Name = QString::fromUtf16(ParentRowName);
    return Item;
}

// ------------------------------------------------------- TCustomScanThread

TCustomScanThread::TCustomScanThread() = default;

// Runs after the derived destructor, when Collect can no longer reach the derived class, so this
// call cannot replace the one made there.
TCustomScanThread::~TCustomScanThread()
{
    StopAndWait();
}

void TCustomScanThread::Stop()
{
    Terminate();
}

void TCustomScanThread::StopAndWait()
{
    Stop();
    WaitFor();
}

void TCustomScanThread::Cancel()
{
    // The lock keeps this from falling between Execute's test of FPassWanted and its clearing of
    // FNewRequest. No event is needed: a running pass polls the flag, and a sleeping thread has
    // nothing to do.
    std::lock_guard<std::mutex> Lock(FLock);
    ++FGeneration;
    FPassWanted = false;
    FNewRequest = true;
}

void TCustomScanThread::Post(TScanRequest Request)
{
    {
        std::lock_guard<std::mutex> Lock(FLock);
        // Numbering and storing share one lock, so a request with an older number can never
        // overwrite a newer one.
        Request.Generation = ++FGeneration;
        FRequest = std::move(Request);
        FPassWanted = true;
        FNewRequest = true;
    }
    FRequestEvent.SetEvent();
}

// Leaves FNewRequest alone: a running pass goes on, and the rows wait in FDiscarded until the
// thread next wakes.
void TCustomScanThread::Discard(std::shared_ptr<std::vector<TScanItem>> Rows)
{
    if (!Rows || Rows->empty())
        return;
    {
        std::lock_guard<std::mutex> Lock(FLock);
        FDiscarded.push_back(std::move(Rows));
    }
    FRequestEvent.SetEvent();
}

void TCustomScanThread::FreeDiscarded()
{
    // Must stay declared before Lock. Locals are destroyed in reverse order, so this keeps a long
    // free from holding up Post on the GUI thread.
    std::vector<std::shared_ptr<std::vector<TScanItem>>> Rows;
    std::lock_guard<std::mutex> Lock(FLock);
    std::swap(Rows, FDiscarded);
    // Rows is freed here, after the lock is let go.
}

// Execute sleeps on this event, so without the signal an idle thread would never see Terminated
// and StopAndWait would block.
void TCustomScanThread::TerminatedSet()
{
    FRequestEvent.SetEvent();
}

void TCustomScanThread::Execute()
{
    for (;;) {
        // The event does not count: several Posts during one pass leave a single wake, and
        // FRequest then holds just the last of them. A wake from Discard finds FPassWanted false
        // and goes back to waiting.
        FRequestEvent.WaitFor();
        if (Terminated())
            return;
        FreeDiscarded();
        TScanRequest Request;
        {
            std::lock_guard<std::mutex> Lock(FLock);
            if (!FPassWanted)
                continue;
            Request = FRequest;
            FPassWanted = false;
            // Cleared in the same locked step that copies the request. A Post that follows sets it
            // again and stops this pass; clearing it later could wipe out that signal.
            FNewRequest = false;
        }
        auto Result = std::make_shared<TScanResult>();
        Result->Generation = Request.Generation;
        Result->Folder = Request.Folder;
        // An empty folder name skips Collect, so the list receives a result without even a ".."
        // row.
        if (!Request.Folder.isEmpty()) {
            if (!Collect(Request, *Result) || Superseded())
                continue;
            SortScanItems(Result->Items, Request.SortColumn, Request.SortDescending);
        }
        // The sort itself does not look for newer requests, so the test is repeated after it.
        if (!Superseded())
            Deliver(std::move(Result));
    }
}

void TCustomScanThread::Deliver(std::shared_ptr<TScanResult> Result)
{
    Queue([this, Result] {
        // Runs on the GUI thread, possibly after another request was made: result 4 is dropped
        // once Generation() is 5. OnResult may also have been cleared meanwhile.
        if (Result->Generation == Generation() && OnResult)
            OnResult(*Result);
    });
}

// ---------------------------------------------------------------- TDirScan

TDirScan::TDirScan()
{
    // Started here and not in the base constructor, where Collect is still pure virtual and a pass
    // could not call it.
    Start();
}

TDirScan::~TDirScan()
{
    StopAndWait();
}

void TDirScan::Request(const QString& Folder, int SortColumn, bool SortDescending)
{
    Post(TScanRequest{0, Folder, SortColumn, SortDescending, std::nullopt});
}

bool TDirScan::Collect(const TScanRequest& Request, TScanResult& Result)
{
    const std::string Folder = PathBytes(Request.Folder);
    DIR* Dir = ::opendir(Folder.c_str());
    if (!Dir)
        return true;
    if (Request.Folder != u"/")
        Result.Items.push_back(ParentRow());
    bool Whole = true;
    while (const dirent* Entry = ::readdir(Dir)) {
        // Leaves the loop instead of returning, so that the folder is still closed below.
        if (Superseded()) {
            Whole = false;
            break;
        }
        // The dot entries are tested apart from hidden names because ShowHidden would otherwise
        // let them through; the ".." row comes from ParentRow.
        if (IsDotEntry(Entry->d_name) || (!ShowHidden && IsHiddenName(Entry->d_name)))
            continue;
        ProbeFolderEntry(Folder, Entry->d_name);
        TScanItem Item = LocalRow(Dir, Entry);
        if (IncludeFolders || !Item.IsDir)
            Result.Items.push_back(std::move(Item));
    }
    ::closedir(Dir);
    return Whole;
}

// --------------------------------------------------------- TVirtualDirScan

TVirtualDirScan::TVirtualDirScan(TMonotonicClock Clock) : FCache(std::move(Clock))
{
    // FCache is already constructed at this point, and the thread may call Collect from here on.
    Start();
}

TVirtualDirScan::~TVirtualDirScan()
{
    StopAndWait();
}

// With the cache on, OnGetListing is asked only when the folder is not fresh, and a refusal ends
// the request. With it off, it is asked each time, and after a refusal the kept listing still
// serves if it belongs to the same folder. Without a handler a pass is made even when no listing
// exists, giving the ".." row alone.
bool TVirtualDirScan::Request(const QString& Folder, int SortColumn, bool SortDescending)
{
    if (FCacheEnabled) {
        if (!FCache.IsFresh(Folder, FCacheTimeout) && OnGetListing) {
            const std::optional<QByteArray> Fresh = FetchListing(Folder);
            if (!Fresh)
                return false;
            FCache.Store(Folder, *Fresh);
        }
    } else if (OnGetListing) {
        if (std::optional<QByteArray> Fresh = FetchListing(Folder)) {
            FCurrentFolder = Folder;
            FCurrentListing = std::move(Fresh);
        }
    }
    std::optional<QByteArray> Listing = KeptListing(Folder);
    // Another folder's listing is never read as this one's.
    if (!Listing && !FCacheEnabled && OnGetListing)
        return false;
    Post(TScanRequest{0, Folder, SortColumn, SortDescending, std::move(Listing)});
    return true;
}

bool TVirtualDirScan::Resort(const QString& Folder, int SortColumn, bool SortDescending)
{
    std::optional<QByteArray> Listing = KeptListing(Folder);
    if (!Listing)
        return false;
    Post(TScanRequest{0, Folder, SortColumn, SortDescending, std::move(Listing)});
    return true;
}

std::optional<QByteArray> TVirtualDirScan::KeptListing(const QString& Folder) const
{
    // The age of the cached listing is not tested here; Request does that first, and Resort does
    // without it.
    if (FCacheEnabled)
        return FCache.Listing(Folder);
    if (FCurrentListing && FCurrentFolder == Folder)
        return FCurrentListing;
    return std::nullopt;
}

void TVirtualDirScan::SetListing(const QString& Folder, const QByteArray& Listing, int SortColumn,
                                 bool SortDescending)
{
    if (FCacheEnabled) {
        FCache.Store(Folder, Listing);
    } else {
        FCurrentFolder = Folder;
        FCurrentListing = Listing;
    }
    Post(TScanRequest{0, Folder, SortColumn, SortDescending, Listing});
}

std::optional<QByteArray> TVirtualDirScan::FetchListing(const QString& Folder)
{
    std::optional<QByteArray> Listing;
    OnGetListing(Folder, Listing);
    return Listing;
}

bool TVirtualDirScan::IsCached(const QString& Folder) const
{
    return FCacheEnabled && FCache.IsCached(Folder, FCacheTimeout);
}

// A positive time-out does not switch the cache back on: after 0 and then 60 it stays off until
// SetCacheEnabled(true).
void TVirtualDirScan::SetCacheTimeout(int32_t Seconds)
{
    FCacheTimeout = Seconds;
    if (Seconds <= 0)
        FCacheEnabled = false;
}

void TVirtualDirScan::ClearCaches()
{
    FCache.Clear();
    FCurrentFolder.clear();
    FCurrentListing.reset();
}

bool TVirtualDirScan::Collect(const TScanRequest& Request, TScanResult& Result)
{
    Result.Items.push_back(ParentRow());
    if (!Request.Listing)
        return true;
    const QByteArray& Text = *Request.Listing;
    // Room for the ".." row and for a last line without a line feed: "a\r\nb" has one line feed
    // and needs three rows.
    Result.Items.reserve(size_t(Text.count('\n')) + 2);
    // Taken once from the whole text, since the same value is handed to the parser for every line.
    const std::size_t Padding = ListingNamePadding(std::string_view(Text.constData(), size_t(Text.size())));
    qsizetype Start = 0;
    while (Start < Text.size()) {
        if (Superseded())
            return false;
        qsizetype End = Text.indexOf('\n', Start);
        if (End < 0)
            End = Text.size();
        qsizetype Length = End - Start;
        // For "a\r\nb" the first End is 2 and Length drops from 2 to 1, giving "a". The next Start
        // is 3, no line feed follows, and End becomes 4, giving "b". The Length test keeps
        // Text[End - 1] inside the current line.
        if (Length > 0 && Text[End - 1] == '\r')
            --Length;
        const std::string Line(Text.constData() + Start, size_t(Length));
        Start = End + 1;
        if (Line.empty())
            continue;
        TFtpDirInfo Info;
        if (ParseListingLine(Line, Info, Padding))
            Result.Items.push_back(RemoteRow(Info));
        else if (IsReportable(Line, Info))
            Result.ErrorLines.append(QString::fromStdString(Line));
    }
    return true;
}

/*
 * Attaches lambdas to the event slots of a TThreadManager and to its queue view's dataChanged
 * signal, and appends what arrives to the lists of a QueueRecord. Tests queue items, let the waits
 * run the event loop until a condition holds, then compare the lists with what they expect. The
 * hooks are set on construction, so only events after that are seen. A test that puts its own
 * handler in a slot replaces the recording one and has to fill the record itself.
 */
#pragma once
// Records what a queue manager reports, the way the main window hooks it:
// every event, the status texts its queue rows show, and the most workers
// alive at once.
#include "engine/KU_FtpQueue.h"
#include "platform/Messages.h"

#include <QObject>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace kxtest {

// A transfer record as the main window's roads make one, for tests that need
// no server.
inline TFtpInfo MakeTransfer(bool Upload, const std::string& Remote, const std::string& Local)
{
    // The scripted logins in the queue tests expect this user and password, so they change
    // together; tests that connect put their server's host and port over these.
    TFtpInfo I;
    I.Host = "ftp.example.com";
    I.Port = "21";
    I.User = "joe";
    I.Password = "pw";
    I.RemoteFile = Remote;
    I.LocalFile = Local;
    I.IsUpload = Upload;
    return I;
}

// The manager's counts of queue items by state against a scan of the queue:
// empty when they agree, else each state that differs.
inline std::string StateCountMismatch(const TThreadManager& M)
{
    // Indexed by state value, so qsRetryWait has to stay the highest state.
    std::array<int, qsRetryWait + 1> Scanned{};
    for (int I = 0; I < M.Queue().Count(); ++I)
        ++Scanned[static_cast<size_t>(M.Queue()[I]->State)];
    // If state 3 has a count of 2 but one such item is queued, this becomes " state 3: 2 counted,
    // 1 there;".
    std::string Mismatch;
    for (int State = qsNew; State <= qsRetryWait; ++State)
        if (M.Queue().CountOf(TItemState(State)) != Scanned[static_cast<size_t>(State)])
            Mismatch += " state " + std::to_string(State) + ": " +
                        std::to_string(M.Queue().CountOf(TItemState(State))) + " counted, " +
                        std::to_string(Scanned[static_cast<size_t>(State)]) + " there;";
    return Mismatch;
}

// Each list keeps its own arrival order; the order between events of different kinds is not kept.
struct QueueRecord
{
    std::vector<std::string> Messages, Errors, RunningTexts;
    std::vector<uint8_t> Done;     // OnQueueDone flags, in order
    std::vector<uint8_t> MoveDone; // OnMoveDone kinds
    std::vector<TTMInfo> ItemStarts, SiteStarts, Finished, Stats, Completed, Updates;
    std::vector<std::string> UploadDone, DownloadDone;
    std::vector<std::string> Statuses; // "local file|status" each time a status changed
    int PeakWorkers = 0;

    bool hasMessage(const std::string& Text) const
    {
        // Compares the whole text; a part of a message does not match.
        return std::find(Messages.begin(), Messages.end(), Text) != Messages.end();
    }
    bool hasError(const std::string& Text) const
    {
        return std::find(Errors.begin(), Errors.end(), Text) != Errors.end();
    }
    bool sawStatus(const std::string& Local, const std::string& Status) const
    {
        return std::find(Statuses.begin(), Statuses.end(), Local + "|" + Status) != Statuses.end();
    }
    // How many events were recorded, of every kind.
    size_t total() const
    {
        return Messages.size() + Errors.size() + RunningTexts.size() + Done.size() + MoveDone.size() +
               ItemStarts.size() + SiteStarts.size() + Finished.size() + Stats.size() + Completed.size() +
               Updates.size() + UploadDone.size() + DownloadDone.size() + Statuses.size();
    }
};

class QueueRecorder
{
public:
    explicit QueueRecorder(TThreadManager& AManager) : M(AManager) { hook(); }

    QueueRecord& record() { return Rec; }

    bool waitFor(const std::function<bool()>& Done, int Ms = 120000) { return WaitUntil(Done, Ms); }
    bool waitDone(size_t Count = 1, int Ms = 120000)
    {
        // Counts from the recorder's start, not from this call: after one recorded end, waitDone()
        // holds at once, and waiting for the next needs Count 2.
        return waitFor([this, Count] { return Rec.Done.size() >= Count; }, Ms);
    }
    bool waitIdle(int Ms = 120000)
    {
        // Also holds at once when no worker has started yet.
        return waitFor([this] { return M.LiveWorkers() == 0; }, Ms);
    }
    // Runs the event loop for a while, so that anything still queued arrives.
    void settle(int Ms = 500)
    {
        // The condition is never true, so the full time passes.
        WaitUntil([] { return false; }, Ms);
    }

private:
    // Runs only when a running text or an item start arrives, so a peak between those events goes
    // unseen.
    void sample() { Rec.PeakWorkers = std::max(Rec.PeakWorkers, M.LiveWorkers()); }
    // The lambdas capture this, so a copy of the recorder would get no events: they would still go
    // to the first one.
    void hook()
    {
        M.OnMessage = [this](TObject*, const std::string& T) { Rec.Messages.push_back(T); };
        M.OnErrorMessage = [this](TObject*, const std::string& T) { Rec.Errors.push_back(T); };
        M.OnRunningText = [this](TObject*, const std::string& T) {
            Rec.RunningTexts.push_back(T);
            sample();
        };
        M.OnQueueDone = [this](TObject*, uint8_t Flags) { Rec.Done.push_back(Flags); };
        M.OnMoveDone = [this](TObject*, uint8_t Kind) { Rec.MoveDone.push_back(Kind); };
        // The info comes by reference; the list keeps a copy as it was at the event.
        M.OnItemStart = [this](TObject*, TTMInfo& I) {
            Rec.ItemStarts.push_back(I);
            sample();
        };
        M.OnSiteTransferStart = [this](TObject*, TTMInfo& I) { Rec.SiteStarts.push_back(I); };
        M.OnItemFinished = [this](TObject*, TTMInfo& I) { Rec.Finished.push_back(I); };
        M.OnSiteTransferStats = [this](TObject*, TTMInfo& I) { Rec.Stats.push_back(I); };
        M.OnTransferCompleted = [this](TObject*, TTMInfo& I) { Rec.Completed.push_back(I); };
        M.OnItemUpdate = [this](TObject*, TTMInfo& I) { Rec.Updates.push_back(I); };
        M.OnUploadDone = [this](TObject*, uint8_t, const std::string& F) { Rec.UploadDone.push_back(F); };
        M.OnDownloadDone = [this](TObject*, uint8_t, const std::string& F) { Rec.DownloadDone.push_back(F); };
        TListModel* View = M.QueueView();
        QObject::connect(View, &QAbstractItemModel::dataChanged,
                         [this, View](const QModelIndex& From, const QModelIndex& To) {
                             // A notice covers a range of columns. With the status in column 7,
                             // one for columns 0 to 7 is taken and one for column 3 alone is
                             // dropped.
                             if (From.column() > qcStatus || To.column() < qcStatus)
                                 return;
                             for (int Row = From.row(); Row <= To.row(); ++Row) {
                                 // The view's indexes can lag behind the manager's rows: with rows
                                 // 2 to 4 deleted but not yet told, index 5 leads to row 2 and
                                 // index 3 to none.
                                 const TListItem* R = View->Row(View->RowOfIndex(View->index(Row, 0)));
                                 if (!R)
                                     continue;
                                 // Reads the text as it is now, so of several statuses set before
                                 // one notice only the last is recorded.
                                 const std::string Entry = R->Caption + "|" + View->Text(R, qcStatus);
                                 // Drops a repeat only directly after itself: a, a, b, a is kept
                                 // as a, b, a, so rows changing in turn can enter the same status
                                 // again.
                                 if (Rec.Statuses.empty() || Rec.Statuses.back() != Entry)
                                     Rec.Statuses.push_back(Entry);
                             }
                         });
    }

    // Not owned: the manager has to exist before the recorder, as the fixture's member order
    // ensures.
    TThreadManager& M;
    QueueRecord Rec;
};

} // namespace kxtest

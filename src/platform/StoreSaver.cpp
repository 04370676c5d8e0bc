#include "StoreSaver.h"

#include "SaveFile.h"

#include <QMetaObject>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

constexpr int StoreSaveDelayMs = 3000;

} // namespace

TStoreSaver::TStoreSaver(int DelayMs) : FDelayMs(DelayMs)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(DelayMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { TimerFired(); });
    FSliceTimer.setSingleShot(true);
    FSliceTimer.setInterval(0);
    QObject::connect(&FSliceTimer, &QTimer::timeout, [this] { MakeSlice(); });
}

TStoreSaver::~TStoreSaver()
{
    if (FWriter.joinable())
        FWriter.join();
}

int TStoreSaver::DefaultDelayMs()
{
    bool Given = false;
    const int Ms = qEnvironmentVariableIntValue("KESTRIX_TEST_SAVE_DELAY_MS", &Given);
    return Given && Ms >= 0 && qEnvironmentVariableIsSet("KESTRIX_TESTING") ? Ms : StoreSaveDelayMs;
}

int TStoreSaver::Add(TStoreSource Source)
{
    return AddSliced([Source = std::move(Source)](TStoreImage& Image, TStoreDeadline) {
        Image = Source();
        return true;
    });
}

int TStoreSaver::AddSliced(TSlicedStoreSource Source)
{
    FStores.push_back({std::move(Source)});
    return static_cast<int>(FStores.size()) - 1;
}

void TStoreSaver::Changed(int Store)
{
    FStores.at(static_cast<size_t>(Store)).Marked = true;
    if (!FTimer.isActive())
        FTimer.start();
}

// One round at a time: while its images are made or the worker still
// writes, the next round waits for the next tick.
void TStoreSaver::TimerFired()
{
    if (FWriter.joinable() || !FMaking.empty()) {
        FTimer.start();
        return;
    }
    for (size_t i = 0; i < FStores.size(); ++i)
        if (FStores[i].Marked)
            FMaking.push_back(static_cast<int>(i));
    MakeSlice();
}

// The stores of the round work on their images in turn until the slice is
// over; the worker writes them once all are whole. Failures are told last,
// when the round is in a state that a nested event loop may see.
void TStoreSaver::MakeSlice()
{
    const auto Start = std::chrono::steady_clock::now();
    const TStoreDeadline Until = Start + SliceTime;
    std::vector<std::string> Failures;
    std::vector<int> Left;
    for (int Store : FMaking)
        if (std::chrono::steady_clock::now() >= Until || !MakeImage(Store, Until, Failures))
            Left.push_back(Store);
    FMaking = std::move(Left);
    FRoundCost += std::chrono::steady_clock::now() - Start;
    if (!FMaking.empty())
        FSliceTimer.start();
    else
        RoundMade();
    Report(Failures);
}

// The next round waits long enough for this one's share of the time to stay
// within RoundShare; a change that came meanwhile waits the same.
void TStoreSaver::RoundMade()
{
    const auto Rest = std::exchange(FRoundCost, {}) * (RoundShare - 1);
    const int RestMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Rest).count());
    FTimer.setInterval(std::max(FDelayMs, RestMs));
    if (FTimer.isActive())
        FTimer.start();
    StartWriter();
}

// True when the store is done with for this round: its image is whole (and
// the store unmarked, unless the image is stale: it holds every change so
// far) or its source raised (it stays marked and the failure is told).
bool TStoreSaver::MakeImage(int Store, TStoreDeadline Until, std::vector<std::string>& Failures)
{
    TStore& Made = FStores[static_cast<size_t>(Store)];
    try {
        TStoreImage Image;
        if (!Made.Source(Image, Until))
            return false;
        const bool Stale = Image.Stale;
        FMade.push_back({Store, std::move(Image), {}});
        Made.Marked = false;
        if (Stale)
            Changed(Store);
    } catch (const std::exception& E) {
        Failures.push_back(E.what());
    }
    return true;
}

void TStoreSaver::StartWriter()
{
    if (FMade.empty())
        return;
    FWrites = std::exchange(FMade, {});
    FWriter = std::thread([this] {
        WriteAll(FWrites);
        QMetaObject::invokeMethod(
            &FTimer, [this] { Collect(); }, Qt::QueuedConnection);
    });
}

void TStoreSaver::WriteAll(std::vector<TWrite>& Writes)
{
    for (TWrite& W : Writes)
        if (!W.Image.Skip &&
            !SaveFileAtomically(W.Image.FileName, W.Image.Data, W.Error, TNewFileAccess::Private) &&
            W.Error.empty())
            W.Error = "Cannot write file " + W.Image.FileName;
}

void TStoreSaver::Collect()
{
    if (!FWriter.joinable())
        return; // Wait has taken the results already
    FWriter.join();
    Report(Settle(FWrites));
}

// A store whose write failed is marked again, so the next round (at the
// latest the one at exit) tries it again; each failure is told once until
// the store has been written.
std::vector<std::string> TStoreSaver::Settle(std::vector<TWrite>& Writes)
{
    std::vector<std::string> Failures;
    for (const TWrite& W : Writes) {
        TStore& Store = FStores[static_cast<size_t>(W.Store)];
        if (W.Error.empty()) {
            Store.FailureReported = false;
            continue;
        }
        Store.Marked = true;
        if (!Store.FailureReported)
            Failures.push_back(W.Error);
        Store.FailureReported = true;
    }
    Writes.clear();
    return Failures;
}

void TStoreSaver::Report(const std::vector<std::string>& Failures)
{
    if (OnError)
        for (const std::string& Text : Failures)
            OnError(Text);
}

void TStoreSaver::Wait()
{
    if (!FWriter.joinable())
        return;
    FWriter.join();
    Report(Settle(FWrites));
}

// A write in progress ends first, so it cannot land after this one; the
// store leaves a round in the making, whose image of it would be older.
std::string TStoreSaver::SaveNow(int Store)
{
    if (FWriter.joinable()) {
        FWriter.join();
        Settle(FWrites);
    }
    const bool Making = std::erase(FMaking, Store) > 0;
    std::erase_if(FMade, [Store](const TWrite& W) { return W.Store == Store; });
    if (Making && FMaking.empty())
        RoundMade(); // the rest of the round, whole, as its last slice would
    TStore& Saved = FStores.at(static_cast<size_t>(Store));
    std::vector<TWrite> Writes(1, {Store, {}, {}});
    try {
        Saved.Source(Writes[0].Image, TStoreDeadline::max());
    } catch (const std::exception& E) {
        Saved.Marked = true;
        return E.what();
    }
    Saved.Marked = false;
    WriteAll(Writes);
    const std::string Failure = Writes[0].Error;
    Settle(Writes);
    return Failure;
}

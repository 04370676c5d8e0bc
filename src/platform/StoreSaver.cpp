#include "StoreSaver.h"

#include "SaveFile.h"

#include <QMetaObject>

#include <exception>
#include <utility>

namespace {

constexpr int StoreSaveDelayMs = 3000;

} // namespace

TStoreSaver::TStoreSaver(int DelayMs)
{
    FTimer.setSingleShot(true);
    FTimer.setInterval(DelayMs);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { TimerFired(); });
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
    FStores.push_back({std::move(Source)});
    return static_cast<int>(FStores.size()) - 1;
}

void TStoreSaver::Changed(int Store)
{
    FStores.at(static_cast<size_t>(Store)).Marked = true;
    if (!FTimer.isActive())
        FTimer.start();
}

// One write at a time: while the worker still writes, the round waits for
// the next tick.
void TStoreSaver::TimerFired()
{
    if (FWriter.joinable()) {
        FTimer.start();
        return;
    }
    std::vector<std::string> Failures;
    FWrites = TakeMarked(Failures);
    Report(Failures);
    if (FWrites.empty())
        return;
    FWriter = std::thread([this] {
        WriteAll(FWrites);
        QMetaObject::invokeMethod(
            &FTimer, [this] { Collect(); }, Qt::QueuedConnection);
    });
}

// The images of the marked stores, unmarked; a source that raises stays
// marked and its failure is told.
std::vector<TStoreSaver::TWrite> TStoreSaver::TakeMarked(std::vector<std::string>& Failures)
{
    std::vector<TWrite> Writes;
    for (size_t i = 0; i < FStores.size(); ++i) {
        TStore& Store = FStores[i];
        if (!Store.Marked)
            continue;
        try {
            Writes.push_back({static_cast<int>(i), Store.Source(), {}});
            Store.Marked = false;
        } catch (const std::exception& E) {
            Failures.push_back(E.what());
        }
    }
    return Writes;
}

void TStoreSaver::WriteAll(std::vector<TWrite>& Writes)
{
    for (TWrite& W : Writes)
        if (!SaveFileAtomically(W.Image.FileName, W.Image.Data, W.Error, TNewFileAccess::Private) &&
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

// A write in progress ends first, so it cannot land after this one.
std::string TStoreSaver::SaveNow(int Store)
{
    if (FWriter.joinable()) {
        FWriter.join();
        Settle(FWrites);
    }
    TStore& Saved = FStores.at(static_cast<size_t>(Store));
    std::vector<TWrite> Writes;
    try {
        Writes.push_back({Store, Saved.Source(), {}});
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

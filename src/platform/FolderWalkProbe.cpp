/*
 * Holds one process-wide callback under a mutex, with an atomic flag that lets callers skip the
 * lock while none is set.
 */
#include "FolderWalkProbe.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

struct TProbeSlot
{
    std::atomic<bool> Installed{false};
    std::mutex Lock;
    std::shared_ptr<const TFolderEntryProbe> Probe;
};

// Never destroyed: a walk blocked in the probe may outlive everything else.
TProbeSlot& Slot()
{
    static TProbeSlot* Instance = new TProbeSlot;
    return *Instance;
}

} // namespace

void ProbeFolderEntry(std::string_view Folder, std::string_view Name)
{
    TProbeSlot& S = Slot();
    if (!S.Installed.load(std::memory_order_acquire))
        return;
    // This copy keeps the probe alive while it runs outside the lock, so a blocked probe cannot
    // stall its own removal.
    std::shared_ptr<const TFolderEntryProbe> Probe;
    {
        std::lock_guard<std::mutex> Lock(S.Lock);
        Probe = S.Probe;
    }
    // Null if the probe was removed after the flag was read.
    if (Probe)
        (*Probe)(Folder, Name);
}

void SetFolderEntryProbeForTesting(TFolderEntryProbe Probe)
{
    TProbeSlot& S = Slot();
    std::lock_guard<std::mutex> Lock(S.Lock);
    // An empty function becomes null, since calling it would throw.
    S.Probe = Probe ? std::make_shared<const TFolderEntryProbe>(std::move(Probe)) : nullptr;
    S.Installed.store(S.Probe != nullptr, std::memory_order_release);
}

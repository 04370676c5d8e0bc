/*
 * Steps through a list of chosen completion modes with one index: Start fills the list,
 * CurrentMode reads the mode at the index, and Answer moves the index on until the chain has run
 * out. A separate check on item states tells whether the queue has come to rest.
 */
#include "ui/main/KU_CompletionChain.h"

#include "platform/Prompt.h"

#include <algorithm>

bool TCompletionChain::Start(const TOptions& Options)
{
    if (Running())
        return false;
    FModes.clear();
    FNext = 0;
    FCloseLater = false;
    FCancelled = false;
    // The order here is the order of the countdowns: with disconnect and shutdown chosen, FModes
    // becomes {cmDisconnect, cmShutdown}.
    const std::pair<bool, TCompletionMode> Chosen[] = {{Options.DisconnectFromServer, cmDisconnect},
                                                       {Options.CloseProgram, cmCloseProgram},
                                                       {Options.ShutdownComputer, cmShutdown},
                                                       {Options.HibernateComputer, cmHibernate}};
    for (const auto& [On, Mode] : Chosen)
        if (On)
            FModes.push_back(Mode);
    return !FModes.empty();
}

int TCompletionChain::CurrentMode() const
{
    return Running() ? FModes[FNext] : -1;
}

TCompletionChain::TAction TCompletionChain::Answer(int Result)
{
    if (!Running())
        return TAction::None;
    const TCompletionMode Mode = FModes[FNext];
    // Putting the index at the end makes Running() false, and FCancelled also blocks a close that
    // an earlier answer had remembered.
    if (Result == IDCANCEL) {
        FCancelled = true;
        FNext = FModes.size();
        return TAction::None;
    }
    ++FNext;
    switch (Mode) {
    case cmDisconnect:
        return TAction::Disconnect;
    case cmCloseProgram:
        FCloseLater = true;
        return TAction::None;
    case cmShutdown:
        return TAction::Shutdown;
    case cmHibernate:
        return TAction::Hibernate;
    }
    return TAction::None;
}

bool TCompletionGuard::MayComplete(const std::vector<TItemState>& States) const
{
    if (FStopped)
        return false;
    // An empty list passes, since none_of is true for it.
    return std::none_of(States.begin(), States.end(), [](TItemState S) {
        return S == qsNew || S == qsWaiting || S == qsRetryWait || S == qsDownloading || S == qsUploading ||
               S == qsExploring;
    });
}

// The completion actions' rules that need no widget.
//
// TCompletionChain: when the queue has run dry, the actions chosen in the
// options come one after another (disconnect, close the program, shut the
// computer down, hibernate it), each after a countdown the user may cancel;
// a cancel ends the whole chain. Closing the program is kept for the very
// end, so a shutdown or hibernation asked for after it comes first.
//
// TCompletionGuard: the chain starts only when the queue ran dry by itself:
// no item is left that could still run, and the user did not stop the queue
// (Pause All, Abort All, the schedule's stop) since it was last started.
#pragma once

#include "engine/KU_Consts.h"
#include "engine/KU_Types.h"

#include <vector>

// The countdown dialog's modes.
enum TCompletionMode : int { cmDisconnect = 0, cmCloseProgram = 1, cmShutdown = 2, cmHibernate = 3 };

class TCompletionChain
{
public:
    // Takes the chosen actions; false (and nothing runs) when none is chosen
    // or a chain is already running.
    bool Start(const TOptions& Options);
    bool Running() const { return FNext < FModes.size(); }
    // The mode of the countdown to show now; -1 when the chain is not running.
    int CurrentMode() const;

    enum class TAction { None, Disconnect, Shutdown, Hibernate };
    // The current countdown ended: IDCANCEL ends the chain, any other result
    // carries its action out. Returns the action to carry out now (closing is
    // only remembered) and moves to the next countdown.
    TAction Answer(int Result);
    // The chain has ended and the program is to close.
    bool CloseNow() const { return !Running() && FCloseLater && !FCancelled; }
    bool Cancelled() const { return FCancelled; }

private:
    std::vector<TCompletionMode> FModes;
    size_t FNext = 0;
    bool FCloseLater = false;
    bool FCancelled = false;
};

class TCompletionGuard
{
public:
    // Pause All, Abort All or the schedule's stop.
    void UserStopped() { FStopped = true; }
    // The queue was started again (process, resume, the schedule's start, new items).
    void QueueStarted() { FStopped = false; }
    bool StoppedByUser() const { return FStopped; }
    // True when the completion actions may run for a queue whose items are in
    // these states: not stopped by the user, and no item new, waiting,
    // counting down to a retry or running.
    bool MayComplete(const std::vector<TItemState>& States) const;

private:
    bool FStopped = false;
};

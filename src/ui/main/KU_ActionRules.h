// When the main window's commands are enabled: pure functions of a small
// record of the window's state, taken once per update pass.
//
// "The parent row alone" is exactly one selected row that is the ".." row,
// known by what it is, not by where it stands (the root has none, and its
// first row is a plain entry). "All selected in S": at least one queue row
// is selected and every selected row's item state is in S.
#pragma once

#include "engine/KU_FtpMain.h"
#include "engine/KU_Types.h"

#include <cstdint>
#include <initializer_list>

struct TListState
{
    bool Enabled = true;
    int Selected = 0;
    bool ParentAlone = false;           // the one selected row is ".."
    bool FirstSelectedHasFlags = false; // remote: the first selected row's permission text
};

struct TActionState
{
    TSessionState State = ssIdle;
    bool LoggedIn = false;
    bool RoadWorking = false;     // an upload road reads local folders, a download road places or queues
    bool LocalJobRunning = false; // a local delete, or a save or load of a queue file the user asked for
    TListState Local;
    TListState Remote;
    int QueueRows = 0;
    // Items that Process would start, and items that run (transferring,
    // waiting or counting down to a retry): counted by the queue.
    int QueueStartable = 0;
    int QueueRunning = 0;
    // The selected queue rows: how many, and the states among them (a bit
    // per state), so that a rule costs as much for 200,000 rows as for one.
    int QueueSelectedCount = 0;
    uint32_t QueueSelectedStates = 0;
    void AddQueueSelected(TItemState State)
    {
        ++QueueSelectedCount;
        QueueSelectedStates |= 1u << State;
    }
};

namespace ActionRules {

bool AllSelectedIn(const TActionState& S, std::initializer_list<TItemState> States);

// connection and general
bool ConnectTo(const TActionState& S);
bool Disconnect(const TActionState& S);
bool Stop(const TActionState& S);
// The tool bar's Stop: the session's connecting (as Stop), or the queue.
bool ToolStop(const TActionState& S);
bool SendCommand(const TActionState& S);
// queue
bool QueueProcess(const TActionState& S);
bool QueueHasRows(const TActionState& S); // Pause All, Abort All
bool QueueRemove(const TActionState& S);
bool QueueClear(const TActionState& S);
bool QueuePause(const TActionState& S); // also Abort
bool QueueResume(const TActionState& S);
// local list
bool LocalUpload(const TActionState& S); // also Add to Queue
bool UpCopy(const TActionState& S);      // also Move to Server
bool LocalDelete(const TActionState& S);
bool LocalRename(const TActionState& S);
bool LocalCreateDir(const TActionState& S);
// remote list
bool RemoteDownload(const TActionState& S); // also Add to Queue
bool DownCopy(const TActionState& S);       // also Move from Server
bool RemoteDelete(const TActionState& S);
bool RemoteRename(const TActionState& S);
bool RemoteCreateDir(const TActionState& S);
bool RemoteSetAttrib(const TActionState& S);

} // namespace ActionRules

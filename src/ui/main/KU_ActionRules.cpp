/*
 * Decides from a snapshot of the program's state whether each command is available. The rules
 * change nothing and read only TActionState, so their order does not matter. List commands build
 * on PlainSelection and OnePlainRow, and several queue commands on AllSelectedIn.
 */
#include "ui/main/KU_ActionRules.h"

namespace {

// Rows selected, and not the ".." row alone.
bool PlainSelection(const TListState& L)
{
    // A ".." selected together with other rows still passes; only ".." by itself is refused.
    return L.Selected > 0 && !L.ParentAlone;
}

bool OnePlainRow(const TListState& L)
{
    return L.Selected == 1 && !L.ParentAlone;
}

} // namespace

namespace ActionRules {

// Each state is one bit, so its value must be below 32. Allowing states 1 and 3 gives mask 10: a
// selection with bits 2 passes, one with bits 6 leaves 4 and fails. The count test refuses an
// empty selection, whose zero mask would otherwise pass.
bool AllSelectedIn(const TActionState& S, std::initializer_list<TItemState> States)
{
    uint32_t Allowed = 0;
    for (const TItemState St : States)
        Allowed |= 1u << St;
    return S.QueueSelectedCount > 0 && (S.QueueSelectedStates & ~Allowed) == 0;
}

bool ConnectTo(const TActionState& S)
{
    return S.State == ssIdle || S.State == ssLoggedIn;
}

bool Disconnect(const TActionState& S)
{
    return S.LoggedIn;
}

bool Stop(const TActionState& S)
{
    return S.State == ssConnecting || S.State == ssRetryWait || S.RoadWorking || S.LocalJobRunning;
}

bool ToolStop(const TActionState& S)
{
    return Stop(S) || S.QueueRunning > 0;
}

bool SendCommand(const TActionState& S)
{
    return S.LoggedIn;
}

bool QueueProcess(const TActionState& S)
{
    return S.QueueStartable > 0;
}

bool QueueHasRows(const TActionState& S)
{
    return S.QueueRows > 0;
}

bool QueueRemove(const TActionState& S)
{
    return S.QueueSelectedCount > 0;
}

bool QueueClear(const TActionState& S)
{
    // With nothing selected AllSelectedIn is false, so clearing stays available; it is refused
    // when every selected row is transferring.
    return S.QueueRows > 0 && !AllSelectedIn(S, {qsDownloading, qsUploading});
}

bool QueuePause(const TActionState& S)
{
    // Shares no state with QueueResume: one waiting and one failed row selected together allow
    // neither command.
    return AllSelectedIn(S, {qsDownloading, qsUploading, qsWaiting, qsRetryWait});
}

bool QueueResume(const TActionState& S)
{
    return AllSelectedIn(S, {qsNew, qsStopped, qsError});
}

bool LocalUpload(const TActionState& S)
{
    return PlainSelection(S.Local) && S.Remote.Enabled;
}

bool UpCopy(const TActionState& S)
{
    return S.LoggedIn && S.Local.Selected > 0;
}

bool LocalDelete(const TActionState& S)
{
    return PlainSelection(S.Local);
}

bool LocalRename(const TActionState& S)
{
    return OnePlainRow(S.Local);
}

bool LocalCreateDir(const TActionState& S)
{
    return S.Local.Enabled;
}

bool RemoteDownload(const TActionState& S)
{
    return PlainSelection(S.Remote) && S.Remote.Enabled;
}

bool DownCopy(const TActionState& S)
{
    return S.LoggedIn && PlainSelection(S.Remote);
}

bool RemoteDelete(const TActionState& S)
{
    return PlainSelection(S.Remote);
}

bool RemoteRename(const TActionState& S)
{
    return OnePlainRow(S.Remote);
}

bool RemoteCreateDir(const TActionState& S)
{
    return S.LoggedIn;
}

bool RemoteSetAttrib(const TActionState& S)
{
    // Only the first selected row is asked for flags; later rows without them do not disable the
    // command.
    return S.Remote.Selected > 0 && S.Remote.FirstSelectedHasFlags;
}

} // namespace ActionRules

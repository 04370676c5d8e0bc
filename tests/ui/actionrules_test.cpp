// When the main window's commands are enabled, as tables over the state
// record: the ".." row alone or with a file, the queue-state sets, connected
// or not, the session's states, the remote list disabled.
#include "ui/main/KU_ActionRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TRule = bool (*)(const TActionState&);

// One row of the table: a rule, the state it is asked about and the answer expected. Predicate and
// S decide the outcome; Rule and State are only words for the failure message and the test's name,
// so a wrong word there fails nothing but misleads the reader. The builders below make S, Cases
// lists the rows, and the parameterised test runs each row as a test of its own.
struct TRuleCase
{
    const char* Rule;
    TRule Predicate;
    const char* State;
    TActionState S;
    bool Enabled;
};

// The selection of one list. Selected counts the ".." row too, so ".." alone is Rows(1, true) and
// not Rows(0, true). The three booleans go by position: Rows(1, false, false, false) is one
// selected row, without flags, in a disabled list.
TListState Rows(int Selected, bool ParentAlone = false, bool Flags = false, bool Enabled = true)
{
    TListState L;
    L.Enabled = Enabled;
    L.Selected = Selected;
    L.ParentAlone = ParentAlone;
    L.FirstSelectedHasFlags = Flags;
    return L;
}

// Sets LoggedIn from State, so that the two can't contradict each other in a row. The lists, the
// queue and RoadWorking stay as a new TActionState has them.
TActionState Session(TSessionState State)
{
    TActionState S;
    S.State = State;
    S.LoggedIn = State == ssLoggedIn;
    return S;
}

// Logged in while an upload road reads local folders.
TActionState Walking()
{
    // Logged in on purpose: the table expects Stop to be disabled for a plain logged-in session,
    // so in the rows built here only RoadWorking can enable it.
    TActionState S = Session(ssLoggedIn);
    S.RoadWorking = true;
    return S;
}

// A state for the local list's rules. Without a login the session is idle and the remote list is
// disabled as well, so the two change together. Local(OneFile, false) therefore has to disable
// LocalUpload and UpCopy but leave LocalDelete enabled, which needs no server.
TActionState Local(TListState L, bool LoggedIn = true)
{
    TActionState S = Session(LoggedIn ? ssLoggedIn : ssIdle);
    S.Local = L;
    S.Remote.Enabled = LoggedIn;
    return S;
}

// A state for the remote list's rules. Unlike Local, it takes the list's Enabled from L and does
// not tie it to the login. Remote(OneFile, false) is thus an enabled list in an idle session, and
// the "not connected" rows can only come out false because of the session.
TActionState Remote(TListState L, bool LoggedIn = true)
{
    TActionState S = Session(LoggedIn ? ssLoggedIn : ssIdle);
    S.Remote = L;
    return S;
}

// A queue seen through its selection. RowCount and Selected are independent: Queue(3, {}) has
// three rows and none of them selected. The counts of startable and running items are not set
// here; rules that look at the whole queue get their state from Counted.
TActionState Queue(int RowCount, std::vector<TItemState> Selected)
{
    TActionState S;
    S.QueueRows = RowCount;
    // The states go in one at a time through the record's own method, so the summary the rules
    // read is built by TActionState and not by the test.
    for (const TItemState State : Selected)
        S.AddQueueSelected(State);
    return S;
}

// A queue of Rows items, Startable of them new, stopped or failed and
// Running of them transferring, waiting or counting down.
TActionState Counted(int Rows, int Startable, int Running, TSessionState State = ssIdle)
{
    // The numbers are not checked against each other. Rows that are in neither count are the
    // finished ones: Counted(2, 0, 0) is two finished rows, Counted(3, 1, 2) has one to start
    // beside two running.
    TActionState S = Session(State);
    S.QueueRows = Rows;
    S.QueueStartable = Startable;
    S.QueueRunning = Running;
    return S;
}

// Empty because a row carries all a test needs; the class only gives the suite its name and its
// parameter type.
class ActionRulesTable : public ::testing::TestWithParam<TRuleCase>
{
};

TEST_P(ActionRulesTable, Enable)
{
    const TRuleCase& C = GetParam();
    // The added words name the row, as in "Stop with idle", since the values alone would only say
    // that true is not false.
    EXPECT_EQ(C.Predicate(C.S), C.Enabled) << C.Rule << " with " << C.State;
}

using namespace ActionRules;

// Defined above Cases, so they are initialised before anything later in this file can use them.
// ParentAndFile and Two hold the same values: the record only knows whether ".." is selected
// alone, so ".." with a file looks like any two rows.
const TListState None = Rows(0);
const TListState ParentAlone = Rows(1, true);
const TListState ParentAndFile = Rows(2);
const TListState OneFile = Rows(1);
const TListState Two = Rows(2);

std::vector<TRuleCase> Cases()
{
    // Each rule has at least one row that expects true and one that expects false, so a rule with
    // a constant answer fails. The queue rules differ in how they treat a mixed selection:
    // QueueClear needs one selected item that is not transferring, while one unfit item is enough
    // to disable QueuePause or QueueResume. An item in retry wait can be paused but not resumed.
    // ToolStop reaches further than Stop, as it also counts a running queue.
    std::vector<TRuleCase> C = {
        // connection and general
        {"ConnectTo", ConnectTo, "idle", Session(ssIdle), true},
        {"ConnectTo", ConnectTo, "connecting", Session(ssConnecting), false},
        {"ConnectTo", ConnectTo, "logged in", Session(ssLoggedIn), true},
        {"ConnectTo", ConnectTo, "disconnecting", Session(ssDisconnecting), false},
        {"ConnectTo", ConnectTo, "retry wait", Session(ssRetryWait), false},
        {"Disconnect", Disconnect, "logged in", Session(ssLoggedIn), true},
        {"Disconnect", Disconnect, "idle", Session(ssIdle), false},
        {"Disconnect", Disconnect, "connecting", Session(ssConnecting), false},
        {"Stop", Stop, "connecting", Session(ssConnecting), true},
        {"Stop", Stop, "retry wait", Session(ssRetryWait), true},
        {"Stop", Stop, "logged in", Session(ssLoggedIn), false},
        {"Stop", Stop, "idle", Session(ssIdle), false},
        {"Stop", Stop, "reading local folders for an upload", Walking(), true},
        {"ToolStop", ToolStop, "connecting", Session(ssConnecting), true},
        {"ToolStop", ToolStop, "reading local folders for an upload", Walking(), true},
        {"ToolStop", ToolStop, "idle, the queue runs", Counted(2, 0, 2), true},
        {"ToolStop", ToolStop, "logged in, the queue runs", Counted(2, 1, 1, ssLoggedIn), true},
        {"ToolStop", ToolStop, "logged in, the queue stopped", Counted(2, 2, 0, ssLoggedIn), false},
        {"ToolStop", ToolStop, "idle, nothing queued", Counted(0, 0, 0), false},
        {"SendCommand", SendCommand, "logged in", Session(ssLoggedIn), true},
        {"SendCommand", SendCommand, "retry wait", Session(ssRetryWait), false},
        // queue
        {"QueueProcess", QueueProcess, "empty", Counted(0, 0, 0), false},
        {"QueueProcess", QueueProcess, "all running", Counted(3, 0, 3), false},
        {"QueueProcess", QueueProcess, "one to start beside running ones", Counted(3, 1, 2), true},
        {"QueueProcess", QueueProcess, "finished rows only", Counted(2, 0, 0), false},
        {"QueueHasRows", QueueHasRows, "empty", Queue(0, {}), false},
        {"QueueHasRows", QueueHasRows, "rows", Queue(3, {}), true},
        {"QueueRemove", QueueRemove, "none selected", Queue(3, {}), false},
        {"QueueRemove", QueueRemove, "running selected", Queue(3, {qsUploading}), true},
        {"QueueClear", QueueClear, "empty", Queue(0, {}), false},
        {"QueueClear", QueueClear, "rows, none selected", Queue(2, {}), true},
        {"QueueClear", QueueClear, "all selected running", Queue(2, {qsDownloading, qsUploading}), false},
        {"QueueClear", QueueClear, "one selected new", Queue(2, {qsDownloading, qsNew}), true},
        {"QueueClear", QueueClear, "selected waiting", Queue(2, {qsWaiting}), true},
        {"QueuePause", QueuePause, "none selected", Queue(2, {}), false},
        {"QueuePause", QueuePause, "running, waiting, retrying",
         Queue(4, {qsDownloading, qsUploading, qsWaiting, qsRetryWait}), true},
        {"QueuePause", QueuePause, "one new among running", Queue(2, {qsDownloading, qsNew}), false},
        {"QueuePause", QueuePause, "exploring", Queue(1, {qsExploring}), false},
        {"QueuePause", QueuePause, "stopped", Queue(1, {qsStopped}), false},
        {"QueueResume", QueueResume, "new, stopped, failed", Queue(3, {qsNew, qsStopped, qsError}), true},
        {"QueueResume", QueueResume, "one running", Queue(2, {qsStopped, qsUploading}), false},
        {"QueueResume", QueueResume, "retry wait", Queue(1, {qsRetryWait}), false},
        {"QueueResume", QueueResume, "none selected", Queue(1, {}), false},
        // local list
        {"LocalUpload", LocalUpload, "one file", Local(OneFile), true},
        {"LocalUpload", LocalUpload, ".. alone", Local(ParentAlone), false},
        {"LocalUpload", LocalUpload, ".. with a file", Local(ParentAndFile), true},
        {"LocalUpload", LocalUpload, "nothing", Local(None), false},
        {"LocalUpload", LocalUpload, "remote list disabled", Local(OneFile, false), false},
        {"UpCopy", UpCopy, "one file", Local(OneFile), true},
        {"UpCopy", UpCopy, "not connected", Local(OneFile, false), false},
        {"UpCopy", UpCopy, "nothing", Local(None), false},
        {"LocalDelete", LocalDelete, ".. alone", Local(ParentAlone), false},
        {"LocalDelete", LocalDelete, ".. with a file", Local(ParentAndFile), true},
        {"LocalDelete", LocalDelete, "not connected", Local(OneFile, false), true},
        {"LocalDelete", LocalDelete, "nothing", Local(None), false},
        {"LocalRename", LocalRename, "one file", Local(OneFile), true},
        {"LocalRename", LocalRename, ".. alone", Local(ParentAlone), false},
        {"LocalRename", LocalRename, "two", Local(Two), false},
        {"LocalCreateDir", LocalCreateDir, "list enabled", Local(None, false), true},
        {"LocalCreateDir", LocalCreateDir, "list disabled", Local(Rows(0, false, false, false)), false},
        // remote list
        {"RemoteDownload", RemoteDownload, "one file", Remote(OneFile), true},
        {"RemoteDownload", RemoteDownload, ".. alone", Remote(ParentAlone), false},
        {"RemoteDownload", RemoteDownload, ".. with a file", Remote(ParentAndFile), true},
        {"RemoteDownload", RemoteDownload, "list disabled", Remote(Rows(1, false, false, false)), false},
        {"DownCopy", DownCopy, "one file", Remote(OneFile), true},
        {"DownCopy", DownCopy, ".. alone", Remote(ParentAlone), false},
        {"DownCopy", DownCopy, "not connected", Remote(OneFile, false), false},
        {"RemoteDelete", RemoteDelete, ".. alone", Remote(ParentAlone), false},
        {"RemoteDelete", RemoteDelete, ".. with a file", Remote(ParentAndFile), true},
        {"RemoteRename", RemoteRename, "one file", Remote(OneFile), true},
        {"RemoteRename", RemoteRename, ".. alone", Remote(ParentAlone), false},
        {"RemoteRename", RemoteRename, "two", Remote(Two), false},
        {"RemoteCreateDir", RemoteCreateDir, "logged in", Remote(None), true},
        {"RemoteCreateDir", RemoteCreateDir, "not connected", Remote(None, false), false},
        {"RemoteSetAttrib", RemoteSetAttrib, "first has flags", Remote(Rows(2, false, true)), true},
        {"RemoteSetAttrib", RemoteSetAttrib, "listing gave no flags", Remote(Rows(1, false, false)), false},
        {"RemoteSetAttrib", RemoteSetAttrib, "nothing", Remote(None), false},
    };
    return C;
}

// The last argument builds each test's name. GoogleTest takes only letters, digits and underscores
// there and wants every name in the suite to be different.
INSTANTIATE_TEST_SUITE_P(Actions, ActionRulesTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TRuleCase>& I) {
                             // The third row, for example, starts as "ConnectTo_logged in" and
                             // ends as "ConnectTo_logged_in_2".
                             std::string Name = std::string(I.param.Rule) + "_" + I.param.State;
                             for (char& Ch : Name)
                                 if (!isalnum(static_cast<unsigned char>(Ch)))
                                     Ch = '_';
                             // The index keeps names apart when two texts become equal once their
                             // other characters are replaced. It also means that a row put in the
                             // middle renames the tests after it.
                             return Name + "_" + std::to_string(I.index);
                         });

} // namespace

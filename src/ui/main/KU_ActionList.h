// The main window's action list: every command is a QAction with an execute
// handler and, where its enabling depends on the program's state, an update
// handler. One pass of every update handler runs when the GUI thread goes
// idle, so no handler has to remember to enable or disable anything; while a
// queue keeps waking the thread thousands of times a second, at most one
// pass runs per moment of the window's pace (platform/ShowPace.h).
//
// An action without an update handler is enabled once it has an execute
// handler, so a command is not offered before something carries it out.
// GUI thread only.
#pragma once

#include <QObject>

#include <functional>
#include <vector>

class QAction;

class TActionList : public QObject
{
public:
    using TExecute = std::function<void()>;
    using TUpdate = std::function<bool()>; // true: enabled

    explicit TActionList(QObject* Parent);
    ~TActionList() override;

    void Add(QAction* Action);
    void SetExecute(QAction* Action, TExecute Execute);
    void SetUpdate(QAction* Action, TUpdate Update);
    // One pass of every update handler.
    void UpdateActions();
    // Runs first in every pass: the owner takes the state its update handlers
    // read, once for all of them.
    std::function<void()> OnBeforeUpdate;
    // Drops every handler and disables every action: the window is going
    // away and its handlers would reach what it has freed.
    void Clear();

private:
    struct TEntry
    {
        QAction* Action = nullptr;
        TExecute Execute;
        TUpdate Update;
    };
    TEntry& Entry(QAction* Action);
    void Idle();

    std::vector<TEntry> FEntries;
    bool FUpdating = false;
    long long FPassMoment = -1; // the moment of the last pass
    bool FPassArmed = false;    // a pass waits for the next moment
};

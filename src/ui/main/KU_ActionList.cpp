/*
 * Keeps QActions enabled or disabled according to their handlers. The event dispatcher calls Idle
 * before it blocks, and Idle either runs UpdateActions or arms one pass for the next moment.
 * Actions must go through Add before handlers are set.
 */
#include "ui/main/KU_ActionList.h"

#include "platform/ShowPace.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QThread>

#include <stdexcept>
#include <utility>

TActionList::TActionList(QObject* Parent) : QObject(Parent)
{
    // The dispatcher belongs to the calling thread, so the list must be created on the GUI thread
    // once the application object exists.
    QAbstractEventDispatcher* Dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    connect(Dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TActionList::Idle);
}

TActionList::~TActionList() = default;

void TActionList::Add(QAction* Action)
{
    FEntries.push_back({Action, {}, {}});
    connect(Action, &QAction::triggered, this, [this, Action] {
        // Looked up at each trigger, since a later Add may move the entries and SetExecute may
        // replace the handler.
        const TExecute& Execute = Entry(Action).Execute;
        if (Execute && Action->isEnabled())
            Execute();
    });
    Action->setEnabled(false);
}

void TActionList::SetExecute(QAction* Action, TExecute Execute)
{
    Entry(Action).Execute = std::move(Execute);
}

void TActionList::SetUpdate(QAction* Action, TUpdate Update)
{
    Entry(Action).Update = std::move(Update);
}

void TActionList::Idle()
{
    if (FPassMoment != CurrentMoment()) {
        UpdateActions();
        return;
    }
    // After a pass in this moment, the first further wake arms the callback and later ones return
    // here, so a burst shares one delayed pass.
    if (std::exchange(FPassArmed, true))
        return;
    ShowAtNextMoment(this, [this] {
        FPassArmed = false;
        UpdateActions();
    });
}

void TActionList::UpdateActions()
{
    // Enabling an action may repaint, which wakes the loop and comes back here.
    if (FUpdating)
        return;
    FUpdating = true;
    FPassMoment = CurrentMoment();
    if (OnBeforeUpdate)
        OnBeforeUpdate();
    for (const TEntry& E : FEntries)
        E.Action->setEnabled(E.Update ? E.Update() : static_cast<bool>(E.Execute));
    FUpdating = false;
}

// The entries stay, so a pass still armed finds no handlers and leaves the actions disabled.
void TActionList::Clear()
{
    OnBeforeUpdate = nullptr;
    for (TEntry& E : FEntries) {
        E.Execute = nullptr;
        E.Update = nullptr;
        E.Action->setEnabled(false);
    }
}

// The reference holds only until the next Add, which may reallocate FEntries.
TActionList::TEntry& TActionList::Entry(QAction* Action)
{
    for (TEntry& E : FEntries)
        if (E.Action == Action)
            return E;
    throw std::logic_error("action not in the list: " + Action->objectName().toStdString());
}

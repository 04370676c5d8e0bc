// Watches the key presses of the widgets it is installed on and hands each to
// a handler, which tells whether it took the key (the widget then never sees
// it). The main window reads the keys of the file lists and of the remote
// folder box this way, so only a key pressed in one of them is taken as a
// command of it.
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

class TKeyFilter : public QObject
{
public:
    using THandler = std::function<bool(QObject* Watched, QKeyEvent* Key)>;

    TKeyFilter(QObject* Parent, THandler Handler);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    THandler FHandler;
};

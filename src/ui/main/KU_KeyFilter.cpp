/*
 * Passes key presses alone to the handler, whose true answer stops the event; other events go on.
 */
#include "ui/main/KU_KeyFilter.h"

#include <QKeyEvent>

TKeyFilter::TKeyFilter(QObject* Parent, THandler Handler) : QObject(Parent), FHandler(std::move(Handler)) {}

bool TKeyFilter::eventFilter(QObject* Watched, QEvent* Event)
{
    return Event->type() == QEvent::KeyPress && FHandler(Watched, static_cast<QKeyEvent*>(Event));
}

#include "console/sticky_menu.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>

bool TStickyMenu::toggleInPlace(QAction* action)
{
    if (!action || !action->isCheckable() || !action->isEnabled())
        return false;
    action->trigger();
    // The menu stays open, so the tick is all there is to see: a screen reader hears it change.
    if (QAccessibleInterface* menu = QAccessible::queryAccessibleInterface(this)) {
        if (QAccessibleInterface* item = menu->child(int(actions().indexOf(action)))) {
            QAccessible::State changed;
            changed.checked = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    return true;
}

void TStickyMenu::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && toggleInPlace(actionAt(event->position().toPoint())))
        return;
    QMenu::mouseReleaseEvent(event);
}

void TStickyMenu::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (toggleInPlace(activeAction()))
            return;
        break;
    default:
        break;
    }
    QMenu::keyPressEvent(event);
}

#include "console/commands.h"

#include "windows/image_list.h"

#include <QAction>

QAction* makeCommand(QObject* owner, const QString& name, const QString& caption, const QString& hint, int picture)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setIcon(images::icon(picture));
    return action;
}

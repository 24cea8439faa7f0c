#include "console/commands.h"

#include "windows/image_list.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

QAction* makeCommand(QObject* owner, const QString& name, const QString& caption, const QString& hint, int picture)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(name);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setIcon(images::icon(picture));
    return action;
}

void giveKey(QWidget* window, QAction* command, const QKeySequence& key)
{
    command->setShortcut(key);
    command->setShortcutContext(Qt::WindowShortcut);
    window->addAction(command);
    command->setToolTip(QStringLiteral("%1 (%2)").arg(command->toolTip(), key.toString(QKeySequence::NativeText)));
}

#pragma once

#include <QString>

class QAction;
class QKeySequence;
class QWidget;
class QObject;

// A command of the main window: named for its handler, with its caption, hint (shown as a tool tip; the
// caption when there is none) and picture from the image list (0 for none).
QAction* makeCommand(QObject* owner, const QString& name, const QString& caption, const QString& hint, int picture);

// Gives `command` its key, reachable anywhere in `window` whichever page shows, and names the key in its tool
// tip, where the operator looks for it.
void giveKey(QWidget* window, QAction* command, const QKeySequence& key);

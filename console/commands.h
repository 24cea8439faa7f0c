#pragma once

#include <QString>

class QAction;
class QObject;

// A command of the main window: named for its handler, with its caption, hint (shown as a tool tip; the
// caption when there is none) and picture from the image list (0 for none).
QAction* makeCommand(QObject* owner, const QString& name, const QString& caption, const QString& hint, int picture);

#pragma once

#include <QToolButton>

class QAccessibleInterface;
class QMenu;

// A tool button for a command of the main window, as a screen reader and switch access reach it: Press (or
// Toggle, when the command is checkable) runs the command after the reader's call has returned, so a box the
// command opens never stalls the reader; ShowMenu opens the button's menu, also when it opens on any press;
// and the menu is listed as the button's child, so the reader finds its items while it is closed.
class TCommandButton : public QToolButton {
    Q_OBJECT

public:
    explicit TCommandButton(QWidget* parent = nullptr);
};

namespace commandButtons {
// The menu of `button` as its one accessible child, for the interfaces of command buttons.
int menuChildCount(const QToolButton* button);
QAccessibleInterface* menuChild(const QToolButton* button, int index);
int indexOfMenuChild(const QToolButton* button, const QAccessibleInterface* child);
} // namespace commandButtons

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where a window of `size` saved at `wanted` may be put back: at `wanted` while a grip of its title row
// lies on one of `screens` (so the operator can still drag it), otherwise at the top left of the first
// screen. A monitor unplugged since the last run must not leave the window out of reach.
QPoint onScreenPosition(const QPoint& wanted, const QSize& size, const QList<QRect>& screens);

// Moves `window` to its saved top left, brought onto a screen of the desktop as above. A position never
// saved (0, 0) leaves the placing to the window manager.
void restoreWindowPosition(QWidget& window, int top, int left);

// The height a window comes back with: `natural` when nothing usable was saved (below `minimum`, which
// covers zero and negative numbers), and never more than `available`.
int restoredHeight(int saved, int minimum, int natural, int available);

// The height of the primary screen's area that windows may use.
int availableScreenHeight();

// Moves `window` to the top left of the primary screen when it lies on no screen of the desktop.
void bringOnScreen(QWidget& window);

// Runs `then` on the event loop once `window` is on screen, placed by the window manager. A dialog centred on
// a window that is still being mapped is centred on where the window was before the manager placed it.
void whenOnScreen(QWidget& window, std::function<void()> then);

#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>

class QWidget;

// Where a window of `size` saved at `wanted` may be put back: whole on the screen of `screens` (their usable
// areas) that holds the most of it, moved in from the edges it reaches past; on the first screen when it lies on
// none (a monitor unplugged since the last run). One larger than the screen keeps its title row on it. A position
// saved at another scale, or on a larger monitor, must not leave part of the window out of reach.
QPoint onScreenPosition(const QPoint& wanted, const QSize& size, const QList<QRect>& screens);

// Moves `window` to its saved top left, brought onto a screen of the desktop as above. A position never
// saved (0, 0) leaves the placing to the window manager.
void restoreWindowPosition(QWidget& window, int top, int left);

// The usable area (without panels and docks) of the screen `window` shows on, or of the primary screen.
QRect usableArea(const QWidget& window);

// The largest client area `window` may have on its screen: the usable area less the title bar and borders the
// window manager gave it (none known before it was placed).
QSize clientRoom(const QWidget& window);

// Makes `window` no larger than its client room: a window larger than the screen lets its lists and tables
// scroll.
void shrinkToClientRoom(QWidget& window);

// Keeps a shown `window` on its screen's usable area: once the window manager has placed it, its frame known,
// `fit` sizes it (by default shrinkToClientRoom), and a window reaching past the area is moved back
// onto it. Call on every show: the screen or the scale may have changed since the last one.
void keepOnScreen(QWidget& window, std::function<void()> fit = {});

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

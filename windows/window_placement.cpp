#include "windows/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {
// Enough of the title row to take hold of with the mouse.
constexpr int kGripWidth = 40;
constexpr int kGripHeight = 10;
} // namespace

QPoint onScreenPosition(const QPoint& wanted, const QSize& size, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return wanted;
    const QRect titleRow(wanted, QSize(std::max(size.width(), 1), kGripHeight));
    const int gripWidth = std::min(kGripWidth, titleRow.width());
    for (const QRect& screen : screens) {
        const QRect visible = screen.intersected(titleRow);
        if (visible.width() >= gripWidth && visible.height() >= kGripHeight)
            return wanted;
    }
    return screens.front().topLeft();
}

void restoreWindowPosition(QWidget& window, int top, int left)
{
    QList<QRect> screens;
    // The primary screen first, so that is where a lost window comes back.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    window.move(onScreenPosition(QPoint(left, top), window.frameGeometry().size(), screens));
}

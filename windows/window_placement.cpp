#include "windows/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {
// Enough of the title row to take hold of with the mouse.
constexpr int kGripWidth = 40;
constexpr int kGripHeight = 10;
} // namespace

QPoint onScreenPosition(const QPoint& wanted, const QSize& size, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return wanted;
    // In 64 bits: a hand-edited file may hold any int, and the title row must not wrap around onto a screen.
    const qint64 gripWidth = std::min<qint64>(kGripWidth, std::max(size.width(), 1));
    const qint64 rowLeft = wanted.x();
    const qint64 rowRight = rowLeft + std::max(size.width(), 1);
    const qint64 rowTop = wanted.y();
    const qint64 rowBottom = rowTop + kGripHeight;
    for (const QRect& screen : screens) {
        const qint64 left = std::max<qint64>(rowLeft, screen.x());
        const qint64 right = std::min<qint64>(rowRight, qint64{screen.x()} + screen.width());
        const qint64 top = std::max<qint64>(rowTop, screen.y());
        const qint64 bottom = std::min<qint64>(rowBottom, qint64{screen.y()} + screen.height());
        if (right - left >= gripWidth && bottom - top >= kGripHeight)
            return wanted;
    }
    return screens.front().topLeft();
}

namespace {
QList<QRect> desktopScreens()
{
    QList<QRect> screens;
    // The primary screen first, so that is where a lost window comes back.
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screens << primary->availableGeometry();
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != QGuiApplication::primaryScreen())
            screens << screen->availableGeometry();
    }
    return screens;
}
} // namespace

int restoredHeight(int saved, int minimum, int natural, int available)
{
    const int height = saved < minimum ? natural : saved;
    return std::max(std::min(height, available), minimum);
}

int availableScreenHeight()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry().height() : std::numeric_limits<int>::max();
}

void restoreWindowPosition(QWidget& window, int top, int left)
{
    // 0,0 is what a position holds before it was ever saved: the window manager knows better where a window
    // it has never seen should go than stacking every window in one corner.
    if (top == 0 && left == 0)
        return;
    window.move(onScreenPosition(QPoint(left, top), window.frameGeometry().size(), desktopScreens()));
}

void bringOnScreen(QWidget& window)
{
    const QPoint position = window.pos();
    const QPoint placed = onScreenPosition(position, window.frameGeometry().size(), desktopScreens());
    if (placed != position)
        window.move(placed);
}

namespace {
// Watches a window's platform window for its first expose, then hands `then` to the event loop and goes.
class TExposeWatch : public QObject {
public:
    TExposeWatch(QWindow* window, std::function<void()> then)
        : QObject(window)
        , fWindow(window)
        , fThen(std::move(then))
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == fWindow && event->type() == QEvent::Expose && fWindow->isExposed()) {
            QMetaObject::invokeMethod(fWindow, std::move(fThen), Qt::QueuedConnection);
            deleteLater();
            fWindow->removeEventFilter(this);
        }
        return false;
    }

private:
    QWindow* fWindow;
    std::function<void()> fThen;
};
} // namespace

void whenOnScreen(QWidget& window, std::function<void()> then)
{
    QWindow* handle = window.windowHandle();
    if (!handle || handle->isExposed()) {
        QMetaObject::invokeMethod(&window, std::move(then), Qt::QueuedConnection);
        return;
    }
    new TExposeWatch(handle, std::move(then));
}

#include "windows/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

QPoint onScreenPosition(const QPoint& wanted, const QSize& size, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return wanted;
    // In 64 bits: a hand-edited file may hold any int, and an edge must not wrap around onto a screen.
    const qint64 width = std::max(size.width(), 1);
    const qint64 height = std::max(size.height(), 1);
    const QRect* landing = nullptr;
    qint64 most = 0;
    for (const QRect& screen : screens) {
        const qint64 across = std::min<qint64>(wanted.x() + width, qint64{screen.x()} + screen.width()) -
                              std::max<qint64>(wanted.x(), screen.x());
        const qint64 down = std::min<qint64>(wanted.y() + height, qint64{screen.y()} + screen.height()) -
                            std::max<qint64>(wanted.y(), screen.y());
        if (across > 0 && down > 0 && across * down > most) {
            most = across * down;
            landing = &screen;
        }
    }
    if (!landing)
        return screens.front().topLeft();
    // The far edges first, so that a window larger than the screen keeps its top left, title row included, on it.
    const qint64 x =
        std::max<qint64>(std::min<qint64>(wanted.x(), qint64{landing->x()} + landing->width() - width), landing->x());
    const qint64 y =
        std::max<qint64>(std::min<qint64>(wanted.y(), qint64{landing->y()} + landing->height() - height), landing->y());
    return {static_cast<int>(x), static_cast<int>(y)};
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

QRect usableArea(const QWidget& window)
{
    const QScreen* shown = window.screen();
    if (!shown)
        shown = QGuiApplication::primaryScreen();
    return shown ? shown->availableGeometry() : QRect(0, 0, QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

QSize clientRoom(const QWidget& window)
{
    const QSize frame = window.isVisible() ? window.frameGeometry().size() - window.geometry().size() : QSize(0, 0);
    return usableArea(window).size() - frame;
}

void shrinkToClientRoom(QWidget& window)
{
    const QSize room = clientRoom(window);
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room));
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

void keepOnScreen(QWidget& window, std::function<void()> fit)
{
    QPointer<QWidget> shown(&window);
    whenOnScreen(window, [shown, fit = std::move(fit)] {
        if (!shown || !shown->isVisible())
            return;
        if (fit)
            fit();
        else
            shrinkToClientRoom(*shown);
        // A window put back where it stood at another scale, or grown since, is moved up or left until it fits.
        const QRect frame = shown->frameGeometry();
        const QPoint fitted = onScreenPosition(frame.topLeft(), frame.size(), {usableArea(*shown)});
        if (fitted != frame.topLeft())
            shown->move(fitted);
    });
}

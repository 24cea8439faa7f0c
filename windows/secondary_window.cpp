#include "windows/secondary_window.h"

#include "windows/window_placement.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QShowEvent>

#include <mutex>

namespace {
QAccessibleInterface* accessibleWindow(const QString& className, QObject* object)
{
    // Asked for each class up the chain, so every kind of secondary window is answered here.
    if (className == QLatin1String(TSecondaryWindow::staticMetaObject.className()))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}
} // namespace

TSecondaryWindow::TSecondaryWindow(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(accessibleWindow); });
}

void TSecondaryWindow::setVisible(bool visible)
{
    // Placed before it shows: a window moved while being shown lands one title bar too high.
    if (visible && !isVisible())
        bringOnScreen(*this);
    QWidget::setVisible(visible);
}

void TSecondaryWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window system shows it again after the main window was minimized: nothing to reload then.
    if (!event->spontaneous())
        FormShow();
    keepOnScreen(*this, [this] { FitOnScreen(); });
    Q_EMIT VisibilityChanged(true);
}

void TSecondaryWindow::FitOnScreen()
{
    shrinkToClientRoom(*this);
}

void TSecondaryWindow::keyPressEvent(QKeyEvent* event)
{
    // What a dialog does; a field that has a use for Escape (an open list) takes it before it comes here.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TSecondaryWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT VisibilityChanged(false);
}

#include "windows/secondary_window.h"

#include "windows/window_placement.h"

#include <QShowEvent>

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
    Q_EMIT VisibilityChanged(true);
}

void TSecondaryWindow::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        Q_EMIT VisibilityChanged(false);
}

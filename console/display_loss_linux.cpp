#include "console/display_loss.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

namespace {
const QNativeInterface::QX11Application* x11()
{
    return qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}
} // namespace

bool TDisplayLoss::displayCanBreak()
{
    const auto* display = x11();
    return display && display->connection();
}

// Broken is when Qt calls exit.
bool TDisplayLoss::displayBroken()
{
    const auto* display = x11();
    return display && display->connection() && xcb_connection_has_error(display->connection()) != 0;
}

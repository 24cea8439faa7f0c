/*
 * Interns the two X11 atoms once through the application's xcb connection, then matches each xcb
 * event against them; without an X11 connection both stay zero, which is XCB_ATOM_NONE, so nothing
 * matches.
 */
#include "console/close_request_filter.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstring>
#include <memory>

#include <xcb/xcb.h>

namespace {
std::uint32_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    // The reply call waits for the server; a null reply from an error yields XCB_ATOM_NONE, and
    // xcb replies are freed with free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE};
}
} // namespace

void TCloseRequestFilter::prepare()
{
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    fProtocolsAtom = internAtom(x11->connection(), "WM_PROTOCOLS");
    fDeleteWindowAtom = internAtom(x11->connection(), "WM_DELETE_WINDOW");
}

bool TCloseRequestFilter::isCloseRequest(const QByteArray& eventType, void* message) const
{
    if (fDeleteWindowAtom == std::uint32_t{XCB_ATOM_NONE} || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Masking off the high bit, which is set on events sent by another client, lets the window
    // manager's forwarded message match.
    if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
        return false;
    const auto* request = static_cast<const xcb_client_message_event_t*>(message);
    return request->format == 32 && request->type == fProtocolsAtom && request->data.data32[0] == fDeleteWindowAtom &&
           request->window == fWindow.internalWinId();
}

// On X11 the window manager is asked with _NET_REQUEST_FRAME_EXTENTS and sets
// _NET_FRAME_EXTENTS on the unmapped window; other platforms either know the
// frame before showing (Qt reports it) or have none.

#include "WindowFrame.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#ifdef QB_HAVE_XCB
#include <xcb/xcb.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#endif

#ifdef QB_HAVE_XCB
namespace {

constexpr int kAnswerMs = 1000; // how long a window manager that offers the request may take

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

std::optional<QMargins> ReadExtents(xcb_connection_t *c, xcb_window_t window, xcb_atom_t extents)
{
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    std::optional<QMargins> out;
    if (reply && reply->type == XCB_ATOM_CARDINAL && reply->format == 32 && xcb_get_property_value_length(reply) == 16) {
        const auto *v = static_cast<const uint32_t *>(xcb_get_property_value(reply));
        // left, right, top, bottom
        out = QMargins(int(v[0]), int(v[2]), int(v[1]), int(v[3]));
    }
    std::free(reply);
    return out;
}

// Whether the running window manager lists the atom in _NET_SUPPORTED.
bool Supported(xcb_connection_t *c, xcb_window_t root, xcb_atom_t atom)
{
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    xcb_get_property_reply_t *reply
        = xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        const int n = xcb_get_property_value_length(reply) / 4;
        found = std::find(atoms, atoms + n, atom) != atoms + n;
    }
    std::free(reply);
    return found;
}

std::optional<QMargins> AskX11WindowManager(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_atom_t request = Atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = Atom(c, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
        return std::nullopt;
    if (auto known = ReadExtents(c, window, extents))
        return known;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (!Supported(c, root, request))
        return std::nullopt;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&event));
    xcb_flush(c);
    // The answer is a property on our window; it is read directly, so that
    // no event of the program is handled meanwhile.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kAnswerMs) {
        if (auto answer = ReadExtents(c, window, extents))
            return answer;
        QThread::msleep(2);
    }
    return std::nullopt;
}

} // namespace
#endif

std::optional<QMargins> ExpectedFrameMargins(QWidget *window)
{
    Q_ASSERT(window && window->isWindow());
#ifdef QB_HAVE_XCB
    auto *x11 = QGuiApplication::platformName() == u"xcb" ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) {
        // Asked for a stand-in of the same kind, so that the window itself is
        // first made, at its final size, when it is shown.
        QWindow probe;
        probe.setFlags(window->windowFlags());
        probe.setTitle(window->windowTitle());
        probe.create();
        return AskX11WindowManager(x11->connection(), xcb_window_t(probe.winId()));
    }
#endif
    (void)window;
    return std::nullopt;
}

#include "app/task_bar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace task_bar {
namespace {

xcb_connection_t* x11Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The atoms the window's _NET_WM_STATE holds now.
std::vector<xcb_atom_t> windowStates(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state) {
    const xcb_get_property_cookie_t cookie = xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 64);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &free);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return {};
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
}

bool isManagedWindow(const QWidget* widget) {
    // Menus and tool tips are never managed by the window manager, so never in a task bar.
    const Qt::WindowType type = widget->windowType();
    return widget->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Desktop;
}

class Watcher : public QObject {
public:
    explicit Watcher(QWidget* main) : QObject(main), main_(main) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The show event comes before the window is mapped: the state set now is what the
        // window manager reads when it takes the window on. It drops the state when the
        // window is hidden, so this runs at every show.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget != main_ && isManagedWindow(widget))
                leaveOutOfTaskBar(widget);
        }
        return false;
    }

private:
    static void leaveOutOfTaskBar(QWidget* widget) {
        xcb_connection_t* connection = x11Connection();
        if (!connection || !widget->windowHandle())
            return;
        const auto window = static_cast<xcb_window_t>(widget->winId());
        const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
        const xcb_atom_t skip = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
        if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
            return;
        const std::vector<xcb_atom_t> states = windowStates(connection, window, state);
        if (std::find(states.begin(), states.end(), skip) != states.end())
            return;
        // Qt adds its own states to the property when it maps the window, keeping ours.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, state, XCB_ATOM_ATOM, 32, 1, &skip);
        xcb_flush(connection);
    }

    QWidget* main_;
};

}  // namespace

void keepOnly(QWidget* main) {
    if (!x11Connection())
        return;
    qGuiApp->installEventFilter(new Watcher(main));
}

}  // namespace task_bar

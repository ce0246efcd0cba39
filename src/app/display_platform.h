#pragma once
// The Qt platform the program starts on. It places its windows side by side, which Wayland lets
// no program do: where an X server runs beside the Wayland compositor (XWayland), the program
// starts on X. A platform the user chose is left as it is.
#include <QByteArray>
#include <optional>

namespace display_platform {

// The variables the choice depends on, empty where unset.
struct Environment {
    QByteArray qtPlatform;      // QT_QPA_PLATFORM
    QByteArray waylandDisplay;  // WAYLAND_DISPLAY
    QByteArray x11Display;      // DISPLAY
};

Environment fromProcess();

// The value QT_QPA_PLATFORM is to take, or nothing to leave Qt's own choice: "xcb;wayland" when
// both displays are there and the user chose no platform (X first, Wayland should the X server
// not answer).
std::optional<QByteArray> platformFor(const Environment& environment);

// Sets QT_QPA_PLATFORM as platformFor() says; before the application object reads it.
void choose();

}  // namespace display_platform

#include "app/display_platform.h"

#include <QtGlobal>

namespace display_platform {

Environment fromProcess() {
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")};
}

std::optional<QByteArray> platformFor(const Environment& environment) {
    // Qt takes an empty QT_QPA_PLATFORM for none, and so does this.
    if (!environment.qtPlatform.isEmpty() || environment.waylandDisplay.isEmpty() || environment.x11Display.isEmpty())
        return std::nullopt;
    return QByteArrayLiteral("xcb;wayland");
}

void choose() {
    // A -platform argument still wins: Qt reads it after the variable.
    if (const std::optional<QByteArray> platform = platformFor(fromProcess()))
        qputenv("QT_QPA_PLATFORM", *platform);
}

}  // namespace display_platform

#pragma once
// What every window of the set does the same way: its font, being put in place beside another
// window, and closing that only hides.
#include <QFont>
#include <QPoint>
#include <QRect>

class QWidget;

namespace window_tools {

// The windows' typeface at a size in pixels.
QFont tahoma(int pixels, bool bold = false);

// Where a window goes to stand right of, or below, a window with this outer frame.
inline QPoint rightOf(const QRect& outer) { return {outer.x() + outer.width(), outer.y()}; }
inline QPoint below(const QRect& outer) { return {outer.x(), outer.y() + outer.height()}; }

// Places a window's outer frame with its top-left corner at `topLeft`, framed yet or not.
void placeFrame(QWidget* window, QPoint topLeft);
// Places the window's outer frame as placeFrame does, shows it and brings it to the front.
void placeAndShow(QWidget* window, QPoint topLeft);

// Closing the window (its frame's close button, Alt+F4, close()) only hides it; it keeps its
// content for the next time it is shown.
void hideOnClose(QWidget* window);

}  // namespace window_tools

#pragma once
// Turns a chart's drawing steps into pixels, the way the steps are meant: a rectangle fills
// from its first corner up to, not including, its second and is outlined inside that area; a
// line leaves out its end point; a text's top-left corner is the given point, and a text of
// thousands of characters is drawn as far as its first characters reach across the device.
#include "analysis/chart_drawing.h"

#include <QColor>
#include <QFont>
#include <QImage>

class QPainter;

namespace chart_painter {

inline const QColor kSilver{192, 192, 192};
inline const QColor kSkyBlue{166, 202, 240};

// Paints the steps in order onto the painter's device.
void paint(QPainter& painter, const ChartDrawing& drawing, const QFont& font, const QColor& textColour);

// The chart as an image of the client size it was planned for.
QImage render(const ChartDrawing& drawing, const QFont& font, const QColor& textColour);

}  // namespace chart_painter

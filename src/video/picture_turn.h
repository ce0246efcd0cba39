#pragma once
// Videos stored on their side (phones record the sensor's way up and say in the stream how to
// turn the picture): the turn that shows them upright, and the turning itself. mpv is told not
// to turn pictures, so every picture handed to the panel is turned here, whichever decoder made
// it.
#include <QImage>
#include <QSize>

struct AVStream;

namespace picture_turn {

// The clockwise turn, 0, 90, 180 or 270 degrees, that shows the stream upright, from its display
// matrix (the same reading mpv makes of it); 0 when the stream has none.
int ofStream(const AVStream* stream);

// A turn read from elsewhere (mpv's figure, in degrees clockwise), brought to 0, 90, 180 or 270.
int normalised(int degrees);

// The size of a picture of `size` once turned.
QSize turnedSize(QSize size, int degrees);

// `picture` turned clockwise by `degrees` (the picture itself for 0).
QImage turned(const QImage& picture, int degrees);

}  // namespace picture_turn

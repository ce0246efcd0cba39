#pragma once
// The cover art a sound file carries: the picture embedded in it (an MP3's ID3 picture, the
// cover of an M4A or a FLAC), the one mpv shows in place of a video. Read and decoded with
// FFmpeg's libraries, on whatever thread calls it.
#include <QImage>
#include <QString>

namespace cover_art {

// The largest side a cover is decoded at: a larger picture is scaled down to it.
constexpr int kLargestSide = 4096;

// The front cover where the file names one, else its first embedded picture, decoded; a null
// image when the file has none or it cannot be read.
QImage read(const QString& fileName);

}  // namespace cover_art

#pragma once
// The frame count of an MP4 or QuickTime file, read from the sample table of its video track
// without reading the samples themselves or building an index of them.
#include <QtGlobal>
#include <optional>

class QIODevice;

namespace mp4_frames {

// The samples of the file's one video track, when its header says so and can be believed: every
// sample lies inside the file and has bytes, and the player shows every one of them. Nothing
// (std::nullopt) for a file of another kind, a broken or cut-off one, a fragmented one, one with
// several video tracks or none, or an edit list that leaves samples out: the frames are then
// counted some other way. Reads only the boxes it needs from `file` (open for reading; seekable).
std::optional<qint64> videoFrames(QIODevice& file);

}  // namespace mp4_frames

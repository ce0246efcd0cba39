#pragma once
// What kind of container a file is, as far as the player's seeking needs to know.
#include <QString>

namespace container_kind {

// MPEG transport and program streams carry no index: mpv's exact seek in them lands on a keyframe
// after the time asked for unless it seeks in packets it keeps itself (its demuxer cache). True for
// such a file; false for every other file, and for one that cannot be read or is no regular file.
bool seeksNeedDemuxerCache(const QString& fileName);

}  // namespace container_kind

#pragma once
// The speeds Play plays a video at, slowest first: a factor of the video's own speed and the
// caption that names it.
#include <QString>

namespace play_speed {

struct Speed {
    double factor;
    const char* caption;  // UTF-8: "0.5×"
};

inline constexpr Speed kSpeeds[] = {{0.1, "0.1\u00d7"}, {0.25, "0.25\u00d7"}, {0.5, "0.5\u00d7"}, {1.0, "1\u00d7"}, {2.0, "2\u00d7"}};
inline constexpr int kCount = int(sizeof(kSpeeds) / sizeof(kSpeeds[0]));
// The video's own speed, where every run starts.
inline constexpr int kNormal = 3;

// The index `steps` steps from `index`, kept within the table.
int stepped(int index, int steps);

inline QString caption(int index) { return QString::fromUtf8(kSpeeds[index].caption); }

}  // namespace play_speed

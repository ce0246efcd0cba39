#pragma once
// How many frames a video holds: read from the container's index where it keeps one that covers
// the whole file, else counted by reading every video packet (no decoding).
#include <QString>
#include <stop_token>

namespace frame_count {

struct Count {
    qint64 frames = 0;   // 0: no video, or nothing known
    bool exact = false;  // false: a figure the container states, or nothing; a full count is due
};

// Within about `budgetMs`: the index's count, or a count of the packets that finished in time
// (exact), or else the container's own figure (not exact).
Count quick(const QString& fileName, int budgetMs);

// Counts every video packet, however long it takes; -1 once `stop` is requested or the file
// cannot be read.
qint64 full(const QString& fileName, std::stop_token stop);

}  // namespace frame_count

#pragma once
// How many frames a video shows: read from the container's index where it keeps one that covers
// the whole file (the sample table of MP4 and QuickTime, the index of AVI), else counted by reading
// every video packet (no decoding). Frames an edit list hides (the pre-roll decoded before a cut)
// are left out. The count also finds when the last frame is shown: from the packets it reads, or,
// where the index gives the count, from those of the last keyframe's run at the end of the file.
#include <QString>
#include <cmath>
#include <memory>
#include <stop_token>

namespace frame_count {

struct Count;

// A count cut short: the file, still open at the first packet not counted, and the count so far.
class Rest {
public:
    Rest();
    ~Rest();
    Rest(Rest&&) noexcept;
    Rest& operator=(Rest&&) noexcept;

    bool empty() const;
    // Counts the packets left, however long it takes: the whole count, or -1 once `stop` is
    // requested or when there is nothing to go on with.
    qint64 finish(std::stop_token stop);
    // After a whole count: when the last frame is shown (see Count); NaN otherwise.
    double lastSeconds() const { return lastSeconds_; }

private:
    friend Count quick(const QString& fileName, int budgetMs);
    struct File;
    std::unique_ptr<File> file_;
    qint64 counted_ = 0;
    double lastSeconds_ = NAN;
};

struct Count {
    qint64 frames = 0;   // 0: no video, or nothing known
    bool exact = false;  // false: a figure the container states, or nothing; `rest` finishes it
    // The time the last frame is shown at, in seconds of the file's own clock (the times mpv
    // reports); NaN when not known, or not yet: then `rest` finds it.
    double lastSeconds = NAN;
    Rest rest;
};

// Within about `budgetMs`: the header's or the index's count, or a count of the packets that
// finished in time (exact), or else the container's own figure (not exact) and the rest of the
// count to go on with, from the packet where this one stopped. An exact count may leave a rest
// too: the search for its last frame, which finish() ends with the same count.
Count quick(const QString& fileName, int budgetMs);

}  // namespace frame_count

// The window of kept frames handing out pictures while its decoder fills it: a picture is made of
// a kept frame with the decoder's lock let go, so the decoder goes on decoding and evicting
// meanwhile. The frame being made into a picture must keep its pixels until it is done.
#include "media_test_support.h"
#include "video/backward_frames.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using video_fixtures::Kind;

namespace {

// The index of the frame at `seconds` among `times`; -1 when none is.
int indexOf(const QList<double>& times, double seconds) {
    for (int i = 0; i < times.size(); ++i) {
        if (std::abs(times[i] - seconds) <= 0.0005)
            return i;
    }
    return -1;
}

// A window of some 18 frames of 720p follows a video moving forward, so that every new frame
// evicts the earliest kept one, while the test takes pictures of the earliest frames, the very
// ones being evicted. Each picture shows the frame it is said to be, by its barcode.
TEST(BackwardWindow, PicturesOfFramesEvictedWhileTheyAreConvertedShowThoseFrames) {
    const QString file = video_fixtures::shared(Kind::Gop10s720p);
    ASSERT_FALSE(file.isEmpty());
    const QList<double> times = video_fixtures::frameTimes(file);
    ASSERT_GT(times.size(), 280);
    BackwardFrames kept(24LL * 1024 * 1024);
    kept.open(file, times[0]);

    int pictures = 0;
    int followed = 0;
    const int last = 280;  // within the first keyframe interval: the follower reads on throughout
    QDeadlineTimer deadline(120000);
    while (followed < last && !deadline.hasExpired()) {
        const double latest = kept.latestKept();
        const int latestIndex = std::isnan(latest) ? 0 : indexOf(times, latest);
        ASSERT_GE(latestIndex, 0) << "a kept frame at " << latest << " s is not a frame of the file";
        // The video moves on a few frames ahead of what is kept: the follower keeps decoding.
        followed = std::min(last, std::max(followed, latestIndex + 4));
        kept.follow(times[followed]);
        if (std::isnan(latest))
            continue;

        double earliest = 0;
        if (kept.keptRunBefore(latest, &earliest) < 2)
            continue;
        BackwardFrames::Frame frame;
        if (!kept.keptAfter(earliest, QSize(), &frame))
            continue;  // evicted before it could be lent
        const int index = indexOf(times, frame.seconds);
        ASSERT_GE(index, 0) << "a picture at " << frame.seconds << " s is not a frame of the file";
        ASSERT_EQ(video_fixtures::readFrame(frame.picture, frame.picture.rect()), index)
            << "the picture of the frame at " << frame.seconds << " s shows another frame";
        ++pictures;
    }
    EXPECT_GE(followed, last) << "the follower did not get through the interval in time";
    EXPECT_GE(kept.windowFrames(), 8);  // enough to follow, few enough to evict at every frame
    EXPECT_LE(kept.windowFrames(), 24);
    EXPECT_LE(kept.keptCount(), kept.windowFrames());
    EXPECT_GT(pictures, 20);
    std::printf("%d pictures of frames about to be evicted\n", pictures);
}

// A Backward whose frame lies far from its keyframe outlasts its wait and its pass goes on for
// the next press. A jump elsewhere leaves that spot: the pass stops rather than take the cores
// from the jump. A jump to the very spot it decodes for keeps it.
TEST(BackwardWindow, AJumpElsewhereStopsThePassForTheSpotLeft) {
    const QString file = video_fixtures::shared(Kind::Gop10s720p);
    ASSERT_FALSE(file.isEmpty());
    const QList<double> times = video_fixtures::frameTimes(file);
    ASSERT_GT(times.size(), 299);
    const double spot = times[299];  // the last frame of the first keyframe interval
    for (const bool elsewhere : {true, false}) {
        SCOPED_TRACE(elsewhere ? "a jump elsewhere" : "a jump to the spot decoded for");
        BackwardFrames kept(256LL * 1024 * 1024);
        kept.open(file, times[0]);
        BackwardFrames::Frame frame;
        ASSERT_EQ(kept.before(spot, 0, QSize(), &frame), BackwardFrames::Outcome::NotReady);
        // Once its pass is under way, as after a Backward's wait has run out.
        QDeadlineTimer deadline(120000);
        while (kept.passesStarted() == 0 && !deadline.hasExpired())
            QThread::msleep(1);
        kept.leaveFor(elsewhere ? times[150] : spot);
        while (kept.busy() && !deadline.hasExpired())
            QThread::msleep(5);
        ASSERT_FALSE(kept.busy());
        double earliest = 0;
        if (elsewhere)
            EXPECT_EQ(kept.keptRunBefore(spot, &earliest), 0) << "the pass went on to the spot left";
        else
            EXPECT_GT(kept.keptRunBefore(spot, &earliest), 0) << "the pass for the spot jumped to stopped";
    }
}

}  // namespace

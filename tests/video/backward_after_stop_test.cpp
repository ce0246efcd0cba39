// The first Backward steps right after a Stop, from a play or from forward steps: the frames the
// video went through were kept on the way by our decoder, so each step shows the frame before
// with no decoding from a keyframe after the Stop; and a jump elsewhere meanwhile still leads to
// the right frames.
#include "media_test_support.h"
#include "video/backward_frames.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

// The times of a file's frames, in the order shown; frame k's position counts from the first.
struct FrameClock {
    QList<double> times;
    explicit FrameClock(const QString& file) : times(video_fixtures::frameTimes(file)) {}
    int count() const { return int(times.size()); }
    qint32 ms(int k) const { return qint32(std::llround((times[k] - times[0]) * 1000.0)); }
    double seconds(int k) const { return times[k]; }
};

enum class Approach { Play, ForwardSteps };

struct StopCase {
    Kind kind;
    Approach approach;
    int from;    // the frame the video is brought to by a seek first
    int to;      // played until this frame or a later one is shown, or stepped forward to it
    bool rested;  // the device comes to rest after the Stop before the first Backward
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << video_fixtures::kindName(c.kind) << (c.approach == Approach::Play ? " play " : " forward steps ") << c.from
        << " to " << c.to << (c.rested ? ", rested" : ", at once");
}

// Lets the device come to rest after the command the test gave last, and do what it does at
// rest: once no command has come for MpvDevice::kRestMs, it asks our decoder for the frames
// before the one shown. Its rest timer was started by that command, before the timer here with
// the longer interval, and so fires first however late the event loop gets to them.
void comeToRest(Player& p) {
    bool restPassed = false;
    QTimer::singleShot(2 * MpvDevice::kRestMs, Qt::PreciseTimer, [&restPassed] { restPassed = true; });
    ASSERT_TRUE(waitUntil([&] { return restPassed; }, 60000));
    ASSERT_TRUE(keptDecoderIdleWithin(p.device.keptFrames(), 60000)) << "the decoder still runs at rest";
}

// Stopped at frame `at`: 30 Backward steps show frames at-1 to at-30, each at its time, and our
// decoder starts no pass from a keyframe after the Stop, when it had started `passes`.
void expectThirtyKeptStepsBack(Player& p, const FrameClock& clock, int at, quint64 passes, const char* what) {
    const BackwardFrames& kept = p.device.keptFrames();
    p.player.Frames = -1;
    double slowestMs = 0;
    for (int i = 1; i <= 30; ++i) {
        QElapsedTimer t;
        t.start();
        p.player.Step();
        slowestMs = std::max(slowestMs, t.nsecsElapsed() / 1e6);
        --at;
        ASSERT_EQ(p.frame(), at) << what << ": step " << i << " back";
        EXPECT_NEAR(p.player.Position(), clock.ms(at), 1) << what << ": step " << i << " back";
        ASSERT_EQ(kept.passesStarted(), passes)
            << what << ": step " << i << " back made the decoder start again from a keyframe";
    }
    std::printf("%s: slowest of 30 steps back %.1f ms\n", what, slowestMs);
}

class BackwardAfterStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(BackwardAfterStop, ThirtyStepsShowTheFramesJustShownWithoutANewDecodingPass) {
    const StopCase c = GetParam();
    const QString file = video_fixtures::shared(c.kind);
    ASSERT_FALSE(file.isEmpty());
    const FrameClock clock(file);
    ASSERT_GT(clock.count(), c.to + 10);
    Player p;
    p.open(file);
    p.player.setPosition(clock.ms(c.from));
    ASSERT_EQ(p.frame(), c.from) << "after the seek";
    if (c.approach == Approach::Play) {
        p.player.Play();
        ASSERT_TRUE(waitUntil([&] { return p.frame() >= c.to; }, 60000)) << "the play did not reach frame " << c.to;
    } else {
        p.player.Frames = 1;
        for (int k = c.from + 1; k <= c.to; ++k) {
            p.player.Step();
            ASSERT_EQ(p.frame(), k) << "forward step";
        }
    }
    p.player.Stop();
    const quint64 passes = p.device.keptFrames().passesStarted();
    const int at = p.frame();
    ASSERT_GE(at, c.to);
    ASSERT_NEAR(p.player.Position(), clock.ms(at), 1) << "the position does not name the frame shown after the Stop";
    // Pressed at once, the first Backward may find the decoder a few frames behind the Stop and
    // waits for those. After a rest, what the device decodes at rest keeps the frames it has.
    if (c.rested)
        comeToRest(p);
    expectThirtyKeptStepsBack(p, clock, at, passes, "after the Stop");
}

// The decoder follows the video, it does not run ahead of it: once it has caught up with the
// Stop, nothing far past the frame shown is kept.
TEST(BackwardAfterStop, TheDecoderStopsCloseBehindTheFrameAPlayStoppedAt) {
    const QString file = video_fixtures::shared(Kind::Mp4Hd);
    ASSERT_FALSE(file.isEmpty());
    const FrameClock clock(file);
    Player p;
    p.open(file);
    const BackwardFrames& kept = p.device.keptFrames();
    p.player.setPosition(clock.ms(40));
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p.frame() >= 90; }, 60000));
    p.player.Stop();
    const int at = p.frame();
    ASSERT_TRUE(keptDecoderIdleWithin(kept, 30000)) << "the decoder still runs after the Stop";
    const double latest = kept.latestKept();
    ASSERT_FALSE(std::isnan(latest));
    EXPECT_GE(latest, clock.seconds(at) - 0.0005) << "the frame the play stopped at is not kept";
    EXPECT_LE(latest, clock.seconds(at) + 0.5) << "the decoder ran ahead of the play";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BackwardAfterStop,
    ::testing::Values(
        // 1080p, keyframes 300 frames apart: every frame before the one shown lies far from a
        // keyframe.
        StopCase{Kind::Mp4Hd, Approach::Play, 60, 110, false},
        StopCase{Kind::Mp4Hd, Approach::Play, 180, 240, true},
        StopCase{Kind::Mp4Hd, Approach::ForwardSteps, 120, 126, false},
        // 720p, stepped forward across the keyframe at frame 300.
        StopCase{Kind::Gop10s720p, Approach::ForwardSteps, 292, 305, true},
        StopCase{Kind::Gop10s720p, Approach::Play, 500, 560, false},
        // B-frames: frames come out of the decoder in another order than they are read.
        StopCase{Kind::BFramesMov, Approach::Play, 10, 60, false},
        StopCase{Kind::BFramesMov, Approach::ForwardSteps, 40, 45, false},
        // Frames 10, 30 and 15 a second: the play goes across both changes of rate.
        StopCase{Kind::MixedRate, Approach::Play, 5, 90, false},
        StopCase{Kind::MixedRate, Approach::ForwardSteps, 50, 56, true}),
    [](const ::testing::TestParamInfo<StopCase>& info) {
        const StopCase& c = info.param;
        return video_fixtures::kindName(c.kind) + (c.approach == Approach::Play ? "Play" : "ForwardSteps") +
               std::to_string(c.from) + (c.rested ? "Rested" : "AtOnce");
    });

// A jump while the decoder follows a play (a seek elsewhere, forward or back) leaves the frames
// of the spot left behind: Backward from the new spot shows its own frames before, and a play
// from there is followed again.
TEST(BackwardAfterStop, AJumpWhileTheDecoderFollowsLeadsToTheFramesOfTheNewSpot) {
    const QString file = video_fixtures::shared(Kind::Gop10s720p);
    ASSERT_FALSE(file.isEmpty());
    const FrameClock clock(file);
    Player p;
    p.open(file);
    const BackwardFrames& kept = p.device.keptFrames();
    p.player.setPosition(clock.ms(30));
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p.frame() >= 70; }, 60000));

    // Into the third keyframe interval while playing.
    p.player.setPosition(clock.ms(750));
    ASSERT_EQ(p.frame(), 750);
    p.player.Frames = -1;
    for (int k = 749; k >= 740; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k) << "backward after the jump to frame 750";
        EXPECT_NEAR(p.player.Position(), clock.ms(k), 1);
    }
    // A play from there is followed from the new spot.
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p.frame() >= 790; }, 60000));
    p.player.Stop();
    expectThirtyKeptStepsBack(p, clock, p.frame(), kept.passesStarted(), "after a play from the new spot");

    // Back into the interval played first, while playing, to a frame the decoder went through.
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p.frame() >= 770; }, 60000));
    p.player.setPosition(clock.ms(60));
    ASSERT_EQ(p.frame(), 60);
    for (int k = 59; k >= 50; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k) << "backward after the jump back to frame 60";
        EXPECT_NEAR(p.player.Position(), clock.ms(k), 1);
    }
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return p.frame() >= 100; }, 60000));
    p.player.Stop();
    expectThirtyKeptStepsBack(p, clock, p.frame(), kept.passesStarted(), "after a play from the spot jumped back to");
}

}  // namespace

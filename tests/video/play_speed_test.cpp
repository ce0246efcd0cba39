// The play speeds slower than the video's own, on a real file with sound: the frames a play
// shows come at the rate of the speed chosen, from its first frame on.
#include "media_test_support.h"
#include "timing/play_speed.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <cmath>
#include <vector>

using video_fixtures::Kind;
using namespace media_test;

namespace {

// A panel that notes when each picture reached it, by the clock, with its barcode.
struct TimedPanel : VideoPanel {
    struct Arrival {
        qint64 ns;
        int frame;
    };
    QElapsedTimer clock;
    std::vector<Arrival> arrivals;
    TimedPanel() { clock.start(); }
    void showPicture(const QImage& picture) override {
        VideoPanel::showPicture(picture);
        arrivals.push_back({clock.nsecsElapsed(), video_fixtures::readFrame(picture, picture.rect())});
    }
};

// Where a play sets out from. mpv has just sought there: the sound starts again beside the
// picture. At the first frame, where a load and Zero leave the video, the sound of the file's
// start is the one that lagged.
enum class Start {
    AtTheFirstFrame,
    MidFile,       // a jump with the bar or a key
    AfterSteps,    // forward steps from the first frame
};

struct Case {
    int speedIndex;  // of play_speed::kSpeeds
    Start start;
};

void PrintTo(const Case& c, std::ostream* os) {
    const char* start[] = {"at the first frame", "mid-file", "after steps"};
    *os << play_speed::kSpeeds[c.speedIndex].factor << "x " << start[int(c.start)];
}

std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    std::string speed = play_speed::caption(info.param.speedIndex).chopped(1).toStdString();  // "0.25"
    for (char& c : speed)
        if (c == '.')
            c = '_';
    const char* start[] = {"AtTheFirstFrame", "MidFile", "AfterSteps"};
    return "Speed" + speed + start[int(info.param.start)];
}

class SlowPlay : public ::testing::TestWithParam<Case> {};

// The play is watched from its first new frame for 1.5 s of the clock, as the pictures
// reach the panel: the frames between the first and the last one seen, against the clock's
// time between their arrivals, give the rate. Measured between two arrivals, the ratio holds
// whatever the frame rate and however quickly the machine hands pictures over: both arrivals
// come a like moment after their frames were due. A play that waits for its sound after the
// first frame (0.28 s at 0.1x, 0.08 s at 0.25x) falls short by that wait.
TEST_P(SlowPlay, ShowsTheFramesAtTheRateOfItsSpeed) {
    const double speed = play_speed::kSpeeds[GetParam().speedIndex].factor;
    const auto d = video_fixtures::describe(Kind::Mp4);  // 30 fps, with sound
    const QString file = video_fixtures::shared(Kind::Mp4);
    ASSERT_FALSE(file.isEmpty());

    MpvDevice device;
    TimedPanel panel;
    TMediaPlayer player(&device);
    player.setDisplay(&panel);
    player.FileName = file;
    player.Open();
    panel.resize(d.width, d.height);
    player.setSpeed(speed);
    ASSERT_DOUBLE_EQ(device.playSpeed(), speed);

    player.setPosition(GetParam().start == Start::MidFile ? 1000 : 0);
    if (GetParam().start == Start::AfterSteps) {
        player.Frames = 1;
        for (int i = 0; i < 3; ++i)
            player.Step();
    }
    const int from = video_fixtures::readFrame(panel.picture(), panel.picture().rect());


    const size_t before = panel.arrivals.size();
    player.Play();
    // The first new frame, then a second and a half of the clock after it.
    auto firstNew = [&]() -> const TimedPanel::Arrival* {
        for (size_t i = before; i < panel.arrivals.size(); ++i)
            if (panel.arrivals[i].frame > from)
                return &panel.arrivals[i];
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return firstNew() != nullptr; }, 20000)) << "the play showed no new frame";
    const qint64 watchedNs = 1'500'000'000;
    const qint64 startNs = firstNew()->ns;
    ASSERT_TRUE(waitUntil([&] { return panel.clock.nsecsElapsed() - startNs >= watchedNs; }, 20000));
    // The pictures of the play itself: Stop shows at once a frame that was on its way.
    const size_t played = panel.arrivals.size();
    player.Stop();

    const TimedPanel::Arrival first = *firstNew();
    const TimedPanel::Arrival last = panel.arrivals[played - 1];
    for (size_t i = before; i < played; ++i)
        ASSERT_GE(panel.arrivals[i].frame, 0) << "a picture without a barcode";
    const int frames = last.frame - first.frame;
    const double seconds = double(last.ns - first.ns) / 1e9;
    // The time watched holds 4 frames at the lowest speed.
    ASSERT_GE(frames, int(speed * d.fps * 1.5) - 1) << "frames " << first.frame << " to " << last.frame;
    const double rate = frames / seconds / d.fps;
    EXPECT_NEAR(rate / speed, 1.0, 0.025)
        << "frames " << first.frame << " to " << last.frame << " in " << seconds << " s: " << rate
        << " s of video a second at " << speed << "x";
}

INSTANTIATE_TEST_SUITE_P(Speeds, SlowPlay,
                         ::testing::ValuesIn([] {
                             std::vector<Case> cases;
                             for (int speed = 0; speed < play_speed::kNormal; ++speed)
                                 for (Start start : {Start::AtTheFirstFrame, Start::MidFile, Start::AfterSteps})
                                     cases.push_back({speed, start});
                             return cases;
                         }()),
                         caseName);

}  // namespace

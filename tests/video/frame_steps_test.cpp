// Stepping frame by frame on videos as people record them (variable frame rate, dropped frames,
// 23.976 fps, B-frames), quiet and beside a CPU-burning process, and the memory that stepping
// backward holds.
#include "app/forms.h"
#include "fixtures/error_recorder.h"
#include "media_test_support.h"
#include "timing/interval_timer.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"
#include "video/video_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

using video_fixtures::kindName;

// The position of frame k in milliseconds, counted from the first frame.
struct FrameClock {
    QList<double> times;
    explicit FrameClock(const QString& file) : times(video_fixtures::frameTimes(file)) {}
    int count() const { return int(times.size()); }
    qint32 ms(int k) const { return qint32(std::llround((times[k] - times[0]) * 1000.0)); }
};

// ---- Each step one decoded frame, on the device ----

struct StepCase {
    Kind kind;
    bool busy;  // a CPU-burning process runs beside the test
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << kindName(c.kind) << (c.busy ? ", busy" : ", quiet"); }

class FrameExactSteps : public ::testing::TestWithParam<StepCase> {};

TEST_P(FrameExactSteps, OneDecodedFramePerStepBothWaysAtTheStartMiddleAndEnd) {
    const QString file = video_fixtures::shared(GetParam().kind);
    ASSERT_FALSE(file.isEmpty());
    const FrameClock clock(file);
    const int n = clock.count();
    ASSERT_GT(n, 40);
    CpuBurners burners(GetParam().busy ? 1 : 0);
    Player p;
    p.open(file);

    for (const int spot : {5, n / 2, n - 1}) {
        p.player.setPosition(clock.ms(spot));
        ASSERT_EQ(p.frame(), spot) << "after the seek to " << clock.ms(spot) << " ms";
        int at = spot;
        // Backward, across the keyframe before the spot.
        p.player.Frames = -1;
        for (int i = 0; i < std::min(spot, 14); ++i) {
            p.player.Step();
            --at;
            ASSERT_EQ(p.frame(), at) << "backward from frame " << spot;
            EXPECT_NEAR(p.player.Position(), clock.ms(at), 1) << "at frame " << at;
        }
        if (at == 0) {
            p.player.Step();  // nothing lies before the first frame
            EXPECT_EQ(p.frame(), 0);
            EXPECT_EQ(p.player.Position(), 0);
        }
        // Forward, through the frames kept for backward steps and on past the spot.
        p.player.Frames = 1;
        const int last = std::min(n - 1, spot + 10);
        while (at < last) {
            p.player.Step();
            ++at;
            ASSERT_EQ(p.frame(), at) << "forward from frame " << at - 1 << " after stepping back from " << spot;
            EXPECT_NEAR(p.player.Position(), clock.ms(at), 1) << "at frame " << at;
        }
        // And back again: the frames just passed are kept or decoded anew.
        p.player.Frames = -1;
        for (int i = 0; i < 3; ++i) {
            p.player.Step();
            --at;
            ASSERT_EQ(p.frame(), at) << "backward again near frame " << spot;
        }
    }
}

std::string stepCaseName(const ::testing::TestParamInfo<StepCase>& info) {
    return std::string(kindName(info.param.kind)) + (info.param.busy ? "Busy" : "Quiet");
}

INSTANTIATE_TEST_SUITE_P(
    RecordedVideos, FrameExactSteps,
    ::testing::Values(StepCase{Kind::MixedRate, false}, StepCase{Kind::DroppedFrames, false},
                      StepCase{Kind::Ntsc, false}, StepCase{Kind::BFramesMov, false}, StepCase{Kind::MixedRate, true},
                      StepCase{Kind::DroppedFrames, true}, StepCase{Kind::Ntsc, true},
                      StepCase{Kind::BFramesMov, true}, StepCase{Kind::Turned90, false},
                      StepCase{Kind::Turned180, false}, StepCase{Kind::Turned270, false}),
    stepCaseName);

// ---- Files whose first frame is not at time 0, and MPEG-2 groups of pictures ----

class FirstFrameSteps : public ::testing::TestWithParam<Kind> {};

// The file loads at its first shown frame, which is time 0 and the last one Backward reaches;
// the frame count is the count of the frames one steps through; every step, both ways across
// the whole file, shows the next frame and its time; a seek to 0 shows the first frame.
TEST_P(FirstFrameSteps, LoadsAtTheFirstShownFrameAndStepsThroughEveryFrameBothWays) {
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    const QList<double> times = video_fixtures::shownFrameTimes(file);
    const int n = int(times.size());
    ASSERT_GT(n, 40);
    const int first = video_fixtures::firstBarcode(GetParam());
    auto ms = [&](int k) { return qint32(std::llround((times[k] - times[0]) * 1000.0)); };
    Player p;
    p.open(file);
    // The first picture may reach the panel just after the open returns.
    EXPECT_TRUE(waitUntil([&] { return !p.panel.picture().isNull(); }, 3000)) << "no picture after the load";
    ASSERT_EQ(p.frame(), first) << "after the load";
    EXPECT_EQ(p.player.Position(), 0);
    EXPECT_EQ(p.device.lengthFrames(), n);
    EXPECT_GE(p.player.Length(), ms(n - 1));
    EXPECT_LE(p.player.Length(), ms(n - 1) + 200);

    p.player.Frames = 1;
    for (int k = 1; k < n; ++k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), first + k) << "forward to frame " << k;
        ASSERT_NEAR(p.player.Position(), ms(k), 1) << "forward to frame " << k;
    }
    p.player.Frames = -1;
    for (int k = n - 2; k >= 0; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), first + k) << "backward to frame " << k;
        ASSERT_NEAR(p.player.Position(), ms(k), 1) << "backward to frame " << k;
    }
    p.player.Step();  // nothing lies before the first frame
    EXPECT_EQ(p.frame(), first);
    EXPECT_EQ(p.player.Position(), 0);

    // Right after a seek, into the middle and inside the first group of pictures: one step back,
    // then back to 0.
    for (const int spot : {n / 2, 7, 2}) {
        p.player.setPosition(ms(spot));
        ASSERT_EQ(p.frame(), first + spot) << "after the seek to " << ms(spot) << " ms";
        p.player.Frames = -1;
        p.player.Step();
        EXPECT_EQ(p.frame(), first + spot - 1) << "backward from frame " << spot << " just after a seek";
        EXPECT_NEAR(p.player.Position(), ms(spot - 1), 1) << "backward from frame " << spot << " just after a seek";
        p.player.setPosition(0);
        EXPECT_EQ(p.frame(), first) << "after the seek to 0 from frame " << spot;
        EXPECT_EQ(p.player.Position(), 0) << "after the seek to 0 from frame " << spot;
    }
}

INSTANTIATE_TEST_SUITE_P(StartsAndGroups, FirstFrameSteps,
                         ::testing::Values(Kind::CutMp4, Kind::LateStartTs, Kind::Mpeg2Ps, Kind::Mpeg2PsClosed,
                                           Kind::Mpeg2Ts, Kind::Mpeg2TsClosed),
                         formatName);

// ---- One frame a tick at the step rates, through the main window ----

struct RateCase {
    Kind kind;
    int speedCode;  // the Speed menu's code: 7 is 30 FPS, 6 is 15 FPS, 2 is 4 FPS
    bool busy;
};

void PrintTo(const RateCase& c, std::ostream* os) {
    *os << kindName(c.kind) << ", speed " << c.speedCode << (c.busy ? ", busy" : ", quiet");
}

class StepRates : public ::testing::TestWithParam<RateCase> {
protected:
    void SetUp() override {
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
        Form2->show();
    }
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }

    struct Tick {
        int frame;
        bool painted;  // the picture handed to the panel has been painted
        QString counter;
    };
    // Presses `button` and records what each tick of the stepping timer shows, `ticks` times.
    std::vector<Tick> runSteps(QPushButton* button, int ticks) {
        std::vector<Tick> seen;
        const auto connection = QObject::connect(Form1->Timer1, &IntervalTimer::tick, [&] {
            const QImage& picture = Form2->Panel1->picture();
            seen.push_back({video_fixtures::readFrame(picture, picture.rect()),
                            Form2->Panel1->paintedKey() == picture.cacheKey(), Form1->Label1->text()});
        });
        QTest::mouseClick(button, Qt::LeftButton);
        waitUntil([&] { return int(seen.size()) >= ticks; }, 120000);
        QTest::mouseClick(button, Qt::LeftButton);  // stops stepping
        QObject::disconnect(connection);
        return seen;
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
};

TEST_P(StepRates, EveryTickShowsTheNextFrameAndItsTime) {
    const QString file = video_fixtures::shared(GetParam().kind);
    ASSERT_FALSE(file.isEmpty());
    const FrameClock clock(file);
    CpuBurners burners(GetParam().busy ? 1 : 0);
    Form1->Edit1->setText(file);
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    ASSERT_TRUE(Form1->Loaded);
    emit Form1->Timer1->tick();  // the refresh after the load
    Form1->SpeedChange(GetParam().speedCode);
    Form1->TrackBar1->setValue(Form1->LenSe / 2);
    const int start = video_fixtures::readFrame(Form2->Panel1->picture(), Form2->Panel1->picture().rect());
    ASSERT_GT(start, 20);

    const int ticks = 16;
    int expected = start;
    for (const int direction : {-1, +1}) {
        const auto seen = runSteps(direction < 0 ? Form1->ButtonBackward : Form1->ButtonForward, ticks);
        ASSERT_GE(int(seen.size()), ticks);
        for (int i = 0; i < ticks; ++i) {
            expected += direction;
            ASSERT_EQ(seen[i].frame, expected) << "tick " << i << (direction < 0 ? " backward" : " forward");
            EXPECT_TRUE(seen[i].painted) << "tick " << i << ": the step's picture was not painted";
            EXPECT_EQ(seen[i].counter, time_stamp::format(clock.ms(expected))) << "tick " << i;
        }
        // Ticks that came after the count are steps too.
        expected = seen.back().frame;
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

std::string rateCaseName(const ::testing::TestParamInfo<RateCase>& info) {
    return std::string(kindName(info.param.kind)) + "Speed" + std::to_string(info.param.speedCode) +
           (info.param.busy ? "Busy" : "Quiet");
}

INSTANTIATE_TEST_SUITE_P(RecordedVideos, StepRates,
                         ::testing::Values(RateCase{Kind::MixedRate, 7, false}, RateCase{Kind::MixedRate, 2, false},
                                           RateCase{Kind::DroppedFrames, 6, false},
                                           RateCase{Kind::DroppedFrames, 7, true}, RateCase{Kind::BFramesMov, 7, true},
                                           RateCase{Kind::Ntsc, 4, true}),
                         rateCaseName);

// ---- Memory held for backward steps ----

TEST(BackwardStepMemory, StaysInsideTheWindowBoundAtManySpotsAndIsGivenBack) {
    const QString file = video_fixtures::shared(Kind::Gop10s720p);
    ASSERT_FALSE(file.isEmpty());
    Player p;
    p.open(file);
    p.player.Frames = 1;
    p.player.Step();
    const qint64 baselineKb = residentKb();
    const BackwardFrames& kept = p.device.keptFrames();
    qint64 peakKb = baselineKb;
    // Spots on both sides of the keyframes at 10 s and 20 s, in an order that jumps about.
    p.player.Frames = -1;
    for (const int second : {29, 10, 20, 5, 25, 15, 1, 19, 27, 11, 22, 8, 28, 14}) {
        p.player.setPosition(second * 1000 + 300);
        int at = p.frame();
        ASSERT_EQ(at, second * 30 + 9);
        for (int i = 0; i < 20; ++i) {
            p.player.Step();
            ASSERT_EQ(p.frame(), --at) << "backward from second " << second;
        }
        EXPECT_LE(kept.poolBytes(), kept.windowBytes());
        peakKb = std::max(peakKb, residentKb());
    }
    EXPECT_GT(kept.keptCount(), 20);
    // What the decoded-frame window may hold, and some room for the decoder's own frames and
    // the pictures on their way to the panel.
    const qint64 marginBytes = 96LL << 20;
    const qint64 boundKb = (kept.windowBytes() + marginBytes) / 1024;
    std::printf("resident memory grew by %lld MB stepping backward at 14 spots (window %lld MB, pool %lld MB)\n",
                (peakKb - baselineKb) / 1024, kept.windowBytes() >> 20, kept.poolBytes() >> 20);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back and shadows every byte: the resident size says
    // nothing of the program's own use there.
    (void)boundKb;
#else
    EXPECT_LE(peakKb - baselineKb, boundKb) << "resident memory grew by " << (peakKb - baselineKb) / 1024
                                            << " MB while stepping backward";
#endif
    p.player.Close();
    EXPECT_EQ(kept.poolBytes(), 0);
    EXPECT_EQ(kept.keptCount(), 0);
}

}  // namespace

// The transport's rules on their own, over a scripted video and a record of the controls: what
// comes while the video is busy, a failing command, and resting on the frame at or after a time.
#include "base/app_error.h"
#include "fixtures/fake_clock.h"
#include "timing/time_stamp.h"
#include "timing/transport.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

// A video of frames `frameMs` apart whose last frame starts at `lastFrameMs`. A seek lands on
// the frame that starts `seekLandsEarlyMs` before the time asked for at most.
class ScriptedVideo : public TransportMedia {
public:
    // The defaults agree with one another: 250 frames of 40 ms start at 0, 40 and so on up to
    // 9960, and the last one ends at the file's length of 10000.
    qint32 frameMs = 40;
    qint32 lastFrameMs = 9960;
    qint32 lengthOfFile = 10000;
    qint32 seekLandsEarlyMs = 0;
    qint32 position = 0;
    qint32 frames = 1;
    bool open = true;
    bool isBusy = false;
    bool failSteps = false;
    std::vector<std::string> commands;
    std::deque<std::function<void()>> putOff;

    bool isOpen() const override { return open; }
    // True from the start of the last frame. Steps and seeks stop at lastFrameMs, so position
    // would never reach lengthOfFile and a test against that would not come true.
    bool atEnd() const override { return position >= lastFrameMs; }
    qint32 positionMs() override { return position; }
    qint32 lengthMs() override { return lengthOfFile; }
    void play() override { commands.push_back("play"); }
    void stop() override { commands.push_back("stop"); }
    void setStepFrames(qint32 n) override { frames = n; }
    void step() override {
        // Recorded before the failure is thrown, so a failed step still shows among the commands
        // while position stays where it was.
        commands.push_back("step " + std::to_string(frames));
        if (failSteps)
            throw AppError(QStringLiteral("The video did not show the next frame within 5 s"));
        position = std::clamp(position + frames * frameMs, 0, lastFrameMs);
    }
    void seek(qint32 ms) override {
        commands.push_back("seek " + std::to_string(ms));
        // Whole division rounds down to a frame's start: 4010 gives frame 100, at 4000. Landing 5
        // ms early, 4000 becomes 3995 and gives frame 99, at 3960. A time before the start counts
        // as 0.
        const qint32 frame = std::max(0, ms - seekLandsEarlyMs) / frameMs;
        position = std::min(frame * frameMs, lastFrameMs);
    }
    bool busy() const override { return isBusy; }
    void whenFree(std::function<void()> job) override { putOff.push_back(std::move(job)); }

    // The command under way ends: what was put off runs, in order.
    void becomeFree() {
        // Cleared before the jobs run, so a job that asks busy() finds the video free.
        isBusy = false;
        while (!putOff.empty()) {
            // Taken off the queue before it is called: a job may put off another, which this same
            // loop then runs, and a job that throws is not left to run twice.
            auto job = std::move(putOff.front());
            putOff.pop_front();
            job();
        }
    }
};

// Keeps the latest value given to each control, while errors pile up in order so that a test can
// count them. Only an AppError is caught; anything else passes through to the test.
class RecordedControls : public TransportView {
public:
    QString counter;
    qint32 barSecond = 0;
    bool playCaptionStop = false;
    int steppingCaption = 0;
    std::vector<QString> errors;

    void showCounter(const QString& text) override { counter = text; }
    void showBarSecond(qint32 seconds, bool) override { barSecond = seconds; }
    void showPlaying(bool playing) override { playCaptionStop = playing; }
    void showStepping(int direction) override { steppingCaption = direction; }
    void runReportingErrors(const std::function<void()>& job) override {
        try {
            job();
        } catch (const AppError& error) {
            errors.push_back(error.message());
        }
    }
};

// The transport works on the fixture's own state, video, controls and clock, so a test sets these
// up directly and reads the outcome from them. It is declared last because members are built in
// order and it is handed the other four.
class TransportRules : public ::testing::Test {
protected:
    void SetUp() override {
        transport.reset();
        state.loaded = true;
        state.timeWithVideo = true;
    }
    TransportState state;
    ScriptedVideo video;
    RecordedControls controls;
    FakeClock clock;
    Transport transport{state, video, controls, clock};
};

TEST_F(TransportRules, CommandsThatComeWhileTheVideoIsBusyRunInTheirOrderOnceItIsFree) {
    video.position = 2000;
    video.isBusy = true;
    transport.submit([&] { transport.stepOneFrame(-1); });
    transport.submit([&] { transport.stopAndRestAtOrAfter([] { return 4000; }); });
    transport.submit([&] { transport.stepOneFrame(+1); });
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(video.commands.empty()) << "a command ran inside the one under way: " << video.commands.front();

    video.becomeFree();
    EXPECT_EQ(video.commands, (std::vector<std::string>{"stop", "step -1", "stop", "seek 4000", "stop", "step 1"}));
    // From 2000 the step back gives 1960, the seek 4000 and the step forward 4040; run in another
    // order, the jobs would end elsewhere. The counter cuts 4.04 s to tenths.
    EXPECT_EQ(video.position, 4040);
    EXPECT_EQ(controls.counter, QStringLiteral("000:04.0"));
    EXPECT_EQ(controls.barSecond, 4);
}

TEST_F(TransportRules, ATickWhileTheVideoIsBusyIsLeftOutAndTheNextOneSteps) {
    transport.stepAtRate(+1);
    ASSERT_TRUE(state.stepping);
    EXPECT_EQ(controls.steppingCaption, +1);
    video.commands.clear();

    video.isBusy = true;
    transport.tick();
    EXPECT_TRUE(video.commands.empty()) << "steps piled up behind the command under way";
    video.becomeFree();
    transport.tick();
    // One step, not two: had the busy tick been put off instead of dropped, becomeFree() would
    // have run it as well.
    EXPECT_EQ(video.commands, (std::vector<std::string>{"step 1"}));
    EXPECT_EQ(controls.counter, QStringLiteral("000:00.0"));  // 40 ms
}

TEST_F(TransportRules, AStepThatFailsLeavesTheTransportAtRestBeforeItsErrorGoesOn) {
    transport.stepAtRate(-1);
    ASSERT_TRUE(transport.timer()->enabled());
    video.failSteps = true;
    video.position = 1000;
    // Called directly and not through submit(), so the error reaches the caller; the transport
    // must already have come to rest by then.
    EXPECT_THROW(transport.tick(), AppError);
    EXPECT_FALSE(state.stepping);
    EXPECT_FALSE(transport.timer()->enabled()) << "the next tick would fail again";
    EXPECT_EQ(controls.steppingCaption, 0);

    // Put off and failing, its error is shown and the commands after it still run.
    video.isBusy = true;
    transport.submit([&] { transport.stepOneFrame(1); });
    transport.submit([&] { transport.zero(); });
    // failSteps is still set, so the first job fails. If its error escaped, it would leave
    // becomeFree() with the second job still queued.
    video.becomeFree();
    ASSERT_EQ(controls.errors.size(), 1u);
    EXPECT_EQ(video.commands.back(), "seek 0");
    EXPECT_TRUE(state.refreshPending) << "Zero arms the refresh";
}

TEST_F(TransportRules, GoToTimeRestsOnTheFirstFrameAtOrAfterTheTime) {
    struct Case {
        const char* name;
        qint32 seekLandsEarlyMs;
        qint32 target;
        qint32 rest;
    };
    // Where the seek lands short, the transport has to go on one frame: landing 5 ms early, 4000
    // is first met at 3960, and 4010 at 4000, which is still before the time asked for. Past the
    // end no later frame exists, so 9960 is accepted although it lies before the target.
    const Case cases[] = {
        {"on a frame's own time", 0, 4000, 4000},
        {"the seek lands on the frame begun before", 5, 4000, 4000},
        {"between two frames", 0, 4010, 4040},
        {"between two frames, landing early", 5, 4010, 4040},
        {"past the end: the last frame", 0, 12000, 9960},
        {"before the start: the first frame", 0, -500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video.seekLandsEarlyMs = c.seekLandsEarlyMs;
        // Put back for each case, so that a rest left over from the case before cannot pass for
        // this one's result.
        video.position = 2000;
        transport.stopAndRestAtOrAfter([&] { return c.target; });
        EXPECT_EQ(video.position, c.rest);
        EXPECT_EQ(controls.counter, time_stamp::format(c.rest));
        EXPECT_EQ(controls.barSecond, c.rest / 1000);
    }
}

}  // namespace

// The libmpv device behind the media player layer, on real generated files.
#include "base/app_error.h"
#include "media_test_support.h"
#include "video/media_player.h"
#include "video/mpv_device.h"

#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cstdio>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

qint32 frameMs(int frame, double fps) { return qint32(std::llround(frame * 1000.0 / fps)); }

class VideoFormats : public ::testing::TestWithParam<Kind> {};

TEST_P(VideoFormats, OpensWithSizeAndLengthsOfTheFile) {
    const auto d = video_fixtures::describe(GetParam());
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    const auto probe = video_fixtures::probe(file);
    Player p;
    p.open(file);
    ASSERT_TRUE(p.player.isOpen());
    TRect rect{7, 7, 7, 7};
    p.player.readDisplayRect(rect);
    EXPECT_EQ(rect, (TRect{0, 0, d.width, d.height}));
    p.player.TimeFormat = TMPTimeFormats::tfFrames;
    EXPECT_EQ(p.player.Length(), probe.videoPackets);
    p.player.TimeFormat = TMPTimeFormats::tfMilliseconds;
    EXPECT_NEAR(p.player.Length(), probe.durationMs, 1);
    EXPECT_EQ(p.player.Position(), 0);
}

TEST_P(VideoFormats, StepsForwardAndBackFrameByFrame) {
    const auto d = video_fixtures::describe(GetParam());
    Player p;
    p.open(video_fixtures::shared(GetParam()));
    p.player.setPosition(0);
    EXPECT_EQ(p.frame(), 0);
    p.player.Frames = 1;
    for (int k = 1; k <= 6; ++k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k) << "after forward step " << k;
        EXPECT_NEAR(p.player.Position(), frameMs(k, d.fps), 1);
    }
    p.player.Frames = -1;
    for (int k = 5; k >= 0; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k) << "after backward step to " << k;
        EXPECT_NEAR(p.player.Position(), frameMs(k, d.fps), 1);
    }
    // Nothing lies before the first frame.
    p.player.Step();
    EXPECT_EQ(p.frame(), 0);
    EXPECT_EQ(p.player.Position(), 0);
}

TEST_P(VideoFormats, SeeksExactly) {
    const auto d = video_fixtures::describe(GetParam());
    Player p;
    p.open(video_fixtures::shared(GetParam()));
    for (const int second : {2, 1, 0}) {
        p.player.setPosition(second * 1000);
        EXPECT_EQ(p.frame(), int(second * d.fps)) << "at second " << second;
        EXPECT_NEAR(p.player.Position(), second * 1000, 1);
    }
    // A step after a seek goes on from the frame the seek reached.
    p.player.setPosition(1000);
    p.player.Frames = -1;
    p.player.Step();
    EXPECT_EQ(p.frame(), int(d.fps) - 1);
}

TEST_P(VideoFormats, PlaysToTheEndAndReportsItOnceThenRewinds) {
    Player p;
    p.open(video_fixtures::shared(GetParam()));
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    const qint32 length = p.player.Length();
    p.player.setPosition(length - 800);
    const int before = p.frame();
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() > 0; }, 15000)) << "no notice at the end";
    EXPECT_GT(p.frame(), before);
    EXPECT_GE(p.player.Position(), length - 200);
    EXPECT_TRUE(p.device.atEnd());
    EXPECT_EQ(notices.count(), 1);

    // At the end, Play starts again from the beginning: back before where the first play
    // started, however long the machine takes to answer.
    p.player.Play();
    EXPECT_LT(p.player.Position(), length - 800);
    // The rewind waited for its seek, which mpv answers after all it had to say about the end,
    // and what the device then sent through the event loop has arrived: a late report of the
    // first end would now count as the end of this play.
    runPostedEvents();
    EXPECT_EQ(notices.count(), 1) << "the end was reported again";
    p.player.Stop();
    const qint32 stopped = p.player.Position();
    // A play that Stop did not stop shows only as time passes; no event comes that it would
    // have to precede. 300 ms are nine frames of this video.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(p.player.Position(), stopped) << "still moving after Stop";
    EXPECT_EQ(notices.count(), 1) << "a play cut short by Stop is not reported";
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFormats, ::testing::Values(Kind::Avi, Kind::Wmv, Kind::Mpg, Kind::Mp4Hd),
                         formatName);

// ---- Play goes on from the frame shown, sound and all ----

// A panel that also notes the frame of every picture it is given, and when it came.
struct RecordingPanel : VideoPanel {
    std::vector<int> shown;
    std::vector<qint64> arrivedNs;
    QElapsedTimer clock;
    RecordingPanel() { clock.start(); }
    void showPicture(const QImage& picture) override {
        VideoPanel::showPicture(picture);
        shown.push_back(video_fixtures::readFrame(picture, picture.rect()));
        arrivedNs.push_back(clock.nsecsElapsed());
    }
};

struct RecordingPlayer {
    MpvDevice device;
    RecordingPanel panel;
    TMediaPlayer player{&device};
    RecordingPlayer(const QString& file) {
        player.setDisplay(&panel);
        player.FileName = file;
        player.Open();
        TRect rect;
        player.readDisplayRect(rect);
        panel.resize(rect.width(), rect.height());
        player.TimeFormat = TMPTimeFormats::tfMilliseconds;
        player.AutoRewind = true;
    }
    int frame() { return shownFrame(&panel); }
    // The pictures a play brought: those shown while Play() itself ran (the seeks it makes
    // to the frame it starts from), then those of the play.
    struct Played {
        std::vector<int> byPlayCall;
        std::vector<int> frames;
        // How long after Play() returned each picture of the play came, in seconds.
        std::vector<double> cameAfter;
        double fps = 0;
    };
    // Plays until `frames` more pictures have come or the play ended, then stops.
    Played playFor(int frames, QSignalSpy& notices) {
        const size_t before = panel.shown.size();
        const int noticesBefore = notices.count();
        player.Play();
        const qint64 playReturnedNs = panel.clock.nsecsElapsed();
        const size_t started = panel.shown.size();
        waitUntil([&] { return panel.shown.size() >= before + frames || notices.count() > noticesBefore; }, 15000);
        player.Stop();
        Played played{{panel.shown.begin() + qsizetype(before), panel.shown.begin() + qsizetype(started)},
                      {panel.shown.begin() + qsizetype(before), panel.shown.end()},
                      {},
                      fps};
        for (size_t i = before; i < panel.arrivedNs.size(); ++i)
            played.cameAfter.push_back(double(panel.arrivedNs[i] - playReturnedNs) / 1e9);
        return played;
    }
    double fps = 0;
};

std::string framesText(const std::vector<int>& frames) {
    std::string text;
    for (const int f : frames)
        text += std::to_string(f) + " ";
    return text;
}

// Play starts from the frame shown: any picture it shows before it returns is that frame. Each
// picture of the play is readable and none lies before the one shown before it; the first new
// one follows the frame Play started from. mpv drops the frames whose time has passed before
// they could be drawn: a machine that brings the first picture late skips as many frames as the
// delay covers, and a few more for the frames then in the decoder's hands.
void expectPlayGoesOnFrom(int from, const RecordingPlayer::Played& played, const char* where) {
    for (const int f : played.byPlayCall)
        ASSERT_EQ(f, from) << where << ": Play started elsewhere; pictures it showed " << framesText(played.byPlayCall);
    const std::vector<int>& frames = played.frames;
    ASSERT_FALSE(frames.empty()) << where << ": the play showed nothing";
    int previous = from;
    bool first = true;
    for (size_t i = 0; i < frames.size(); ++i) {
        const int f = frames[i];
        ASSERT_GE(f, 0) << where << ": a garbled picture; frames " << framesText(frames);
        ASSERT_GE(f, previous) << where << ": went back; frames " << framesText(frames);
        if (first && f != from) {
            const double late = i < played.cameAfter.size() ? played.cameAfter[i] - 1.0 / played.fps : 0;
            const int skipped = int(std::ceil(std::max(0.0, late) * played.fps));
            EXPECT_LE(f, from + 3 + skipped) << where << ": jumped from frame " << from << " (the picture came " << late
                                             << " s late); frames " << framesText(frames);
            first = false;
        }
        previous = f;
    }
}

class PlayWithSound : public ::testing::TestWithParam<Kind> {};

TEST_P(PlayWithSound, GoesOnFromTheFrameShownAtTheStartMidFileAndAtTheLastFrame) {
    const auto d = video_fixtures::describe(GetParam());
    const QString file = video_fixtures::shared(GetParam());
    const auto probe = video_fixtures::probe(file);
    RecordingPlayer p(file);
    p.fps = d.fps;
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);

    // As a load leaves it: at 0, where the refresh's step of no frames draws the first frame.
    p.player.setPosition(0);
    p.player.Frames = 0;
    p.player.Step();
    ASSERT_EQ(p.frame(), 0);
    expectPlayGoesOnFrom(0, p.playFor(10, notices), "after the load");
    const int stopped = p.frame();
    EXPECT_NEAR(p.player.Position(), frameMs(stopped, d.fps), 1) << "the position is not the frame shown";

    // Mid-file, inside a keyframe interval, after stepping both ways.
    p.player.setPosition(frameMs(40, d.fps));
    p.player.Frames = 1;
    p.player.Step();
    p.player.Step();
    p.player.Frames = -1;
    p.player.Step();
    ASSERT_EQ(p.frame(), 41);
    expectPlayGoesOnFrom(41, p.playFor(10, notices), "mid-file");

    // On the last frame, stepped onto: the play shows what is left and reports its end.
    const int last = int(probe.videoPackets) - 1;
    p.player.setPosition(frameMs(last - 2, d.fps));
    p.player.Frames = 1;
    p.player.Step();
    p.player.Step();
    ASSERT_EQ(p.frame(), last);
    const int noticesBefore = notices.count();
    const size_t picturesBefore = p.panel.shown.size();
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() > noticesBefore; }, 10000)) << "no end reported";
    // Every picture drawn before the end has reached the panel: nothing is left to draw, and
    // the deliveries already posted have run.
    ASSERT_TRUE(waitUntil([&] { return p.device.renderIdle(); }, 10000)) << "the renderer is still drawing";
    runPostedEvents();
    const std::vector<int> atEnd(p.panel.shown.begin() + qsizetype(picturesBefore), p.panel.shown.end());
    for (const int f : atEnd)
        EXPECT_EQ(f, last) << "the play from the last frame showed others: " << framesText(atEnd);
    EXPECT_EQ(p.frame(), last);
    EXPECT_GE(p.player.Position(), frameMs(last, d.fps));
}

INSTANTIATE_TEST_SUITE_P(Formats, PlayWithSound,
                         ::testing::Values(Kind::Avi, Kind::Mpg, Kind::Mp4, Kind::Mov, Kind::Wmv, Kind::Mp4Hd),
                         formatName);

TEST(MpvDevice, BackwardStepsCrossIntoTheKeyframeIntervalBefore) {
    // Keyframes at frames 0 and 300: frame 302 back to 297 needs the interval before.
    Player p;
    p.open(video_fixtures::shared(Kind::Mp4Hd));
    p.player.setPosition(frameMs(302, 30));
    ASSERT_EQ(p.frame(), 302);
    p.player.Frames = -1;
    for (int k = 301; k >= 297; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k);
        EXPECT_EQ(p.player.Position(), frameMs(k, 30));
    }
}

TEST(MpvDevice, ABackwardStepFarFromAnyKeyframeEndsAtItsBoundWhileTheWindowsGoOn) {
    // One keyframe, at the start: the frame before one near the end is decoded from there.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("one_keyframe.mp4"));
    QString error;
    ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, 960, 540, 30, 40,
                                                 {"-c:v", "libx264", "-preset", "ultrafast", "-g", "100000",
                                                  "-keyint_min", "100000", "-sc_threshold", "0"},
                                                 false, &error))
        << error.toStdString();
    Player p;
    p.open(file);
    p.device.setCommandTimeoutMs(120000);  // mpv's own seek there decodes from the start too
    p.player.setPosition(frameMs(1000, 30));
    ASSERT_EQ(p.frame(), 1000);
    // A bound far below what 1000 frames take to decode.
    p.device.setBackwardBoundMs(100);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(5);
    p.player.Frames = -1;
    QString message;
    try {
        p.player.Step();
    } catch (const AppError& e) {
        message = e.message();
    }
    ticker.stop();
    EXPECT_GT(ticks, 0) << "nothing else ran while the step waited";
    EXPECT_EQ(message.toStdString(),
              "The video did not show the frame before this one within 0.1 s: it lies far from the keyframe it is "
              "decoded from, and is still being decoded. Step back again in a moment.");
    EXPECT_EQ(p.frame(), 1000) << "the step that ran out moved the picture";
    EXPECT_EQ(p.player.Position(), frameMs(1000, 30));
    // The decoding went on meanwhile: a later press finds the frame.
    p.device.setBackwardBoundMs(MpvDevice::kCommandTimeoutMs);
    for (int press = 0; press < 20 && p.frame() == 1000; ++press) {
        try {
            p.player.Step();
        } catch (const AppError& e) {
            EXPECT_EQ(e.message().left(40).toStdString(), message.left(40).toStdString());
        }
    }
    EXPECT_EQ(p.frame(), 999);
    EXPECT_EQ(p.player.Position(), frameMs(999, 30));
}

TEST(MpvDevice, AtRestTheFramesBeforeTheShownOneAreDecodedAhead) {
    // Keyframes 300 frames apart: frame 200 lies deep in its keyframe interval.
    Player p;
    p.open(video_fixtures::shared(Kind::Gop10s720p));
    const BackwardFrames& kept = p.device.keptFrames();
    p.player.setPosition(frameMs(200, 30));
    ASSERT_EQ(p.frame(), 200);
    EXPECT_EQ(kept.keptCount(), 0) << "frames were decoded ahead while commands came";
    // No command now: the video rests, and the frames before it come without being asked for.
    const bool filled = waitUntil(
        [&] { return kept.windowFrames() > 0 && kept.keptCount() >= std::min(200, kept.windowFrames()); }, 120000);
    ASSERT_TRUE(filled) << "at rest, " << kept.keptCount() << " frames kept of a window of " << kept.windowFrames();
    EXPECT_LE(kept.poolBytes(), BackwardFrames::kWindowBytes);
    p.player.Frames = -1;
    for (int k = 199; k >= 195; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k);
        EXPECT_EQ(p.player.Position(), frameMs(k, 30));
    }
}

TEST(MpvDevice, ACommandStopsTheDecodingAheadAndLandsOnItsFrame) {
    const struct {
        const char* what;
        std::function<void(Player&)> command;
        int frame;  // shown after the command
        // The command moves the video forward: the decoder leaves the frames of the rest to
        // follow the video instead, and keeps the frames up to the one shown.
        bool followed;
    } cases[] = {
        {"Forward", [](Player& p) { p.player.Frames = 1; p.player.Step(); }, 291, true},
        {"a seek", [](Player& p) { p.player.setPosition(frameMs(450, 30)); }, 450, false},
        {"a zoom", [](Player& p) { p.player.setDisplayRect({0, 0, 640, 360}); }, 290, false},
    };
    for (const auto& c : cases) {
        Player p;
        p.open(video_fixtures::shared(Kind::Gop10s720p));
        const BackwardFrames& kept = p.device.keptFrames();
        p.player.setPosition(frameMs(290, 30));
        ASSERT_EQ(p.frame(), 290) << c.what;
        // At rest, the decoding ahead starts: 290 frames to decode, far more than it has done
        // once the first few are kept.
        ASSERT_TRUE(waitUntil([&] { return kept.keptCount() >= 3; }, 60000)) << c.what;
        c.command(p);
        EXPECT_EQ(p.frame(), c.frame) << c.what;
        ASSERT_TRUE(keptDecoderIdleWithin(kept, 30000)) << c.what << ": still decoding";
        if (c.followed) {
            // It stopped close behind the frame shown, with that frame kept.
            EXPECT_GE(kept.latestKept(), c.frame / 30.0 - 0.0005) << c.what;
            EXPECT_LE(kept.latestKept(), c.frame / 30.0 + 0.5) << c.what << ": the decoder ran ahead of the video";
        } else {
            // The decoding ahead gave way: it stopped short of the frames before 290.
            EXPECT_LT(kept.keptCount(), kept.windowFrames()) << c.what << ": the decoding ahead ran to its end";
        }
        // Backward goes on from the frame the command left, one frame at a time.
        p.player.Frames = -1;
        p.player.Step();
        EXPECT_EQ(p.frame(), c.frame - 1) << c.what;
        p.player.Step();
        EXPECT_EQ(p.frame(), c.frame - 2) << c.what;
    }
}

TEST(MpvDevice, AtRestAfterAJumpTheNewSpotIsDecodedAheadEvenWhileTheOldOneWasBeingFilled) {
    // Keyframes 300 frames apart. A Backward step just after the keyframe at 300 keeps the few
    // frames from it and sets the decoder filling the whole interval before it, 300 frames.
    Player p;
    p.open(video_fixtures::shared(Kind::Gop10s720p));
    const BackwardFrames& kept = p.device.keptFrames();
    p.player.setPosition(frameMs(310, 30));
    p.player.Frames = -1;
    p.player.Step();
    ASSERT_EQ(p.frame(), 309);
    // Meanwhile the user jumps to another interval and rests there: the frames before the new
    // spot come, whatever the filling for the spot left behind was doing.
    p.player.setPosition(frameMs(750, 30));
    ASSERT_EQ(p.frame(), 750);
    double earliest = 0;
    const double spot = 750 / 30.0;  // the file starts at 0 s
    ASSERT_TRUE(waitUntil([&] { return kept.keptRunBefore(spot, &earliest) >= 10; }, 60000))
        << "at rest at frame 750, " << kept.keptRunBefore(spot, &earliest) << " frames before it were kept";
    for (int k = 749; k >= 745; --k) {
        p.player.Step();
        ASSERT_EQ(p.frame(), k);
    }
}

TEST(MpvDevice, AfterBackwardStepsForwardAndPlayGoOnFromTheFrameShown) {
    Player p;
    p.open(video_fixtures::shared(Kind::Avi));
    p.player.setPosition(2000);
    p.player.Frames = -1;
    for (int i = 0; i < 3; ++i)
        p.player.Step();
    ASSERT_EQ(p.frame(), 57);
    p.player.Frames = 1;
    p.player.Step();
    EXPECT_EQ(p.frame(), 58);
    EXPECT_EQ(p.player.Position(), frameMs(58, 30));
    p.player.Step();
    p.player.Step();
    EXPECT_EQ(p.frame(), 60);
    p.player.Frames = -1;
    p.player.Step();
    EXPECT_EQ(p.frame(), 59);
    // Play starts from the frame shown.
    p.player.Play();
    EXPECT_TRUE(waitUntil([&] { return p.frame() > 59; }, 15000)) << "the play shows no later frame";
    p.player.Stop();
    const int shown = p.frame();
    EXPECT_GT(shown, 59);
    EXPECT_NEAR(p.player.Position(), frameMs(shown, 30), 40);
    // And a seek leaves the kept frames behind.
    p.player.setPosition(1000);
    EXPECT_EQ(p.frame(), 30);
    p.player.Step();
    EXPECT_EQ(p.frame(), 29);
}

TEST(MpvDevice, FrameCountComesFromTheIndexOrFromACountThatGoesOnAfterTheOpen) {
    // No time at all to count during the open: files whose container indexes every frame know
    // their count at once, the others get it from the count that goes on in the background.
    // Either way the time of the last frame comes after the open, read from the file's end.
    const struct {
        Kind kind;
        bool indexed;
    } cases[] = {
        {Kind::Mp4Hd, true}, {Kind::Mov, true},  {Kind::BFramesMov, true},    {Kind::Avi, true},
        {Kind::Wmv, false},  {Kind::Mpg, false}, {Kind::MixedRateMkv, false}, {Kind::TruncatedAvi, false},
    };
    for (const auto& c : cases) {
        const QString file = video_fixtures::shared(c.kind);
        const std::string name = video_fixtures::kindName(c.kind);
        const auto probe = video_fixtures::probe(file);
        Player p;
        p.device.setFrameCountBudgetMs(0);
        QSignalSpy changed(&p.player, &TMediaPlayer::frameCountChanged);
        p.open(file);
        p.player.TimeFormat = TMPTimeFormats::tfFrames;
        const qint32 atOpen = p.player.Length();
        EXPECT_EQ(p.device.lengthFramesCounted(), c.indexed) << name;
        if (c.indexed) {
            EXPECT_EQ(atOpen, probe.videoPackets) << name;
        }
        EXPECT_EQ(p.device.lastFrameMs(), -1) << name;
        ASSERT_TRUE(waitUntil([&] { return !p.device.countingFrames(); }, 60000)) << name << ": the count never came";
        EXPECT_EQ(p.player.Length(), probe.videoPackets) << name << " (" << atOpen << " at the open)";
        // Once for what came after the open, even a count equal to the figure of the open: the
        // figures are final now.
        EXPECT_EQ(changed.count(), 1) << name << " (" << atOpen << " at the open)";
        EXPECT_TRUE(p.device.lengthFramesCounted()) << name;
        EXPECT_GT(p.device.lastFrameMs(), 0) << name;
    }
}

TEST(MpvDevice, ACountOfAnEarlierFileNeverReplacesTheCountOfTheFileOpenNow) {
    Player p;
    p.device.setFrameCountBudgetMs(0);
    QSignalSpy changed(&p.player, &TMediaPlayer::frameCountChanged);
    p.open(video_fixtures::shared(Kind::MixedRateMkv));
    p.open(video_fixtures::shared(Kind::Avi));  // indexed: its count is known at the open
    // Whatever the earlier file's count was doing, it has ended and had its say.
    EXPECT_TRUE(waitUntil([&] { return !p.device.countingFrames(); }, 30000)) << "the count never ended";
    runPostedEvents();
    p.player.TimeFormat = TMPTimeFormats::tfFrames;
    EXPECT_EQ(p.player.Length(), video_fixtures::probe(video_fixtures::shared(Kind::Avi)).videoPackets);
    // The one change is the Avi's own: the time of its last frame.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(p.device.lastFrameMs(), 3967);
}

TEST(MpvDevice, PlayEndsWhenStartedAtTheEndWithoutRewind) {
    Player p;
    p.open(video_fixtures::shared(Kind::ShortAvi));
    p.player.AutoRewind = false;
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    p.player.Play();  // stands at the end: the play ends without moving
    EXPECT_TRUE(waitUntil([&] { return notices.count() == 2; }, 10000));
}

TEST(MpvDevice, ShortVideoHasAllItsFrames) {
    Player p;
    p.open(video_fixtures::shared(Kind::ShortAvi));
    p.player.TimeFormat = TMPTimeFormats::tfFrames;
    EXPECT_EQ(p.player.Length(), 15);
    p.player.TimeFormat = TMPTimeFormats::tfMilliseconds;
    EXPECT_EQ(p.player.Length(), 500);
    p.player.setPosition(0);
    p.player.Frames = 1;
    for (int k = 1; k < 15; ++k)
        p.player.Step();
    EXPECT_EQ(p.frame(), 14);
    // Steps past the last frame keep it: its start lies before the end, so AutoRewind does not
    // apply, and the position stays.
    for (int i = 0; i < 3; ++i) {
        p.player.Step();
        EXPECT_EQ(p.frame(), 14);
        EXPECT_EQ(p.player.Position(), frameMs(14, 30));
        EXPECT_FALSE(p.device.atEnd());
    }
}

// The time of the last frame of `file`, from its first, in ms.
qint64 lastFrameMs(const QString& file) {
    const QList<double> times = video_fixtures::shownFrameTimes(file);
    return times.size() < 2 ? 0 : std::llround((times.last() - times.first()) * 1000.0);
}

TEST(MpvDevice, AtTheLengthPlayAndForwardStartAgainAndBackwardStepsBackFromTheLastFrame) {
    // The position set to the length, as the bar moved to its end does on a video of whole
    // seconds: the video stands at its end, on its last frame.
    Player p;
    const QString file = video_fixtures::shared(Kind::Mp4);
    p.open(file);
    const int last = int(video_fixtures::probe(file).videoPackets) - 1;
    const qint32 length = p.player.Length();
    ASSERT_EQ(length % 1000, 0);
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    const struct {
        const char* what;
        std::function<void()> command;
        int frame;  // the frame shown afterwards; -1: a play, which is stopped and looked at
    } cases[] = {
        {"Forward", [&] { p.player.Frames = 1; p.player.Step(); }, 1},
        {"Backward", [&] { p.player.Frames = -1; p.player.Step(); }, last - 1},
        {"Backward twice", [&] { p.player.Frames = -1; p.player.Step(); p.player.Step(); }, last - 2},
        {"a step of no frames", [&] { p.player.Frames = 0; p.player.Step(); }, last},
        {"Play", [&] { p.player.Play(); }, -1},
    };
    for (const auto& c : cases) {
        p.open(file);  // each from a load: a step forward earlier leaves mpv without its sound
        p.player.setPosition(length);
        // The last frame stands there, and the position is its own time, a frame short.
        EXPECT_EQ(p.player.Position(), lastFrameMs(file)) << c.what;
        EXPECT_TRUE(p.device.atEnd()) << c.what;
        ASSERT_EQ(p.frame(), last) << c.what;
        c.command();
        if (c.frame == last) {
            EXPECT_EQ(p.frame(), last) << c.what;
            EXPECT_EQ(p.player.Position(), lastFrameMs(file)) << c.what << ": the video stands at its end still";
            EXPECT_TRUE(p.device.atEnd()) << c.what;
            continue;
        }
        if (c.frame >= 0) {
            EXPECT_EQ(p.frame(), c.frame) << c.what;
            EXPECT_NEAR(p.player.Position(), frameMs(c.frame, 30), 1) << c.what;
        } else {
            EXPECT_LT(p.player.Position(), 1000) << "Play did not start from the beginning";
            EXPECT_TRUE(waitUntil([&] { return p.player.Position() >= 200 || notices.count() > 0; }, 10000));
            p.player.Stop();
            EXPECT_LT(p.player.Position(), length - 1000) << "the play ended at once";
            EXPECT_EQ(notices.count(), 0);
        }
        EXPECT_FALSE(p.device.atEnd()) << c.what;
    }
}

TEST(MpvDevice, APlayThatReachesTheEndLeavesThePositionAtTheLastFrame) {
    const struct {
        Kind kind;
        qint32 from;  // where the play starts, ms
    } cases[] = {{Kind::ShortAvi, 0}, {Kind::Mp4, 3000}};  // without sound; with sound and B-frames
    for (const auto& c : cases) {
        SCOPED_TRACE(video_fixtures::kindName(c.kind));
        const QString file = video_fixtures::shared(c.kind);
        const int last = int(video_fixtures::probe(file).videoPackets) - 1;
        Player p;
        p.open(file);
        QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
        p.player.setPosition(c.from);
        p.player.Play();
        ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
        // The last frame's own time, a frame short of the length: a stamp taken there names it.
        EXPECT_EQ(p.player.Position(), lastFrameMs(file));
        EXPECT_LT(p.player.Length() - p.player.Position(), 100);
        EXPECT_TRUE(p.device.atEnd());
        ASSERT_TRUE(waitUntil([&] { return p.frame() == last; }, 5000)) << "the last picture never came";
        // Backward then steps back from the last frame, as it does anywhere else.
        p.player.Frames = -1;
        for (const int frame : {last - 1, last - 2}) {
            p.player.Step();
            EXPECT_EQ(p.frame(), frame);
            EXPECT_NEAR(p.player.Position(), frameMs(frame, 30), 1);
        }
        EXPECT_FALSE(p.device.atEnd());
    }
}

TEST(MpvDevice, AFileWrittenToWhileItPlaysToItsEndEndsAtItsLastFrameWithoutComplaint) {
    // Written to (here: only its time of change) but whole: the play reaches the real end.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("touched.avi"));
    ASSERT_TRUE(QFile::copy(video_fixtures::shared(Kind::ShortAvi), file));
    Player p;
    p.open(file);
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    QSignalSpy changed(&p.player, &TMediaPlayer::fileChanged);
    p.player.Play();
    QFile touched(file);
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    ASSERT_TRUE(touched.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    touched.close();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    // The device tells of a changed file right after the end, through the event loop: a
    // message would have arrived once what is posted has run.
    runPostedEvents();
    EXPECT_EQ(p.player.Position(), lastFrameMs(file));
    EXPECT_EQ(changed.count(), 0);
}

TEST(MpvDevice, ACommandWhoseWaitRunsOutFailsAndSaysSo) {
    // Keyframes 300 frames apart: a seek to frame 299 decodes the 299 frames of 1080p before it
    // first, and a step given meanwhile shows its frame only once they are done. A bound of 0
    // looks once, right after the command is given, and no machine has decoded them by then.
    const int target = 299;
    Player p;
    p.open(video_fixtures::shared(Kind::Mp4Hd));
    p.player.Frames = 1;
    p.player.Step();  // stepping set up: the next step waits for its frame only
    p.device.setCommandTimeoutMs(0);
    const struct {
        const char* what;
        std::function<void()> command;
        const char* message;
    } cases[] = {
        {"seek", [&] { p.player.setPosition(frameMs(target, 30)); }, "The video did not reach the new position within 0 s"},
        {"step", [&] { p.player.Frames = 1; p.player.Step(); }, "The video did not show the next frame within 0 s"},
    };
    for (const auto& c : cases) {
        try {
            c.command();
            ADD_FAILURE() << "the " << c.what << " did not run out";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    // mpv goes on with the commands that ran out: the seek ends on its frame.
    ASSERT_TRUE(waitUntil([&] { return p.frame() == target; }, 60000)) << "the seek that ran out never ended";
    // With time enough, the same device goes on; the step's wait also takes in the answers to
    // the commands that ran out, which mpv sends once the seek is done.
    p.device.setCommandTimeoutMs(MpvDevice::kCommandTimeoutMs);
    p.player.Frames = 1;
    p.player.Step();
    EXPECT_EQ(p.frame(), target + 1);
    p.player.setPosition(1000);
    EXPECT_EQ(p.frame(), 30);
}

class SoundOnly : public ::testing::TestWithParam<Kind> {};

TEST_P(SoundOnly, OpensWithoutPictureWithItsCoverArtAndPlays) {
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    Player p;
    p.open(file);
    EXPECT_TRUE(p.player.isOpen());
    EXPECT_FALSE(p.device.hasVideo());
    // The cover art is the file's own picture, as decoded, the right way round.
    const QImage cover = p.player.coverArt();
    if (GetParam() == Kind::SoundWithCover) {
        ASSERT_EQ(cover.size(), QSize(320, 180));
        for (const auto& [x, colour] : {std::pair{40, QColor(Qt::red)}, std::pair{280, QColor(Qt::blue)}}) {
            const QColor seen = cover.pixelColor(x, 90);
            EXPECT_NEAR(seen.red(), colour.red(), 24) << x;
            EXPECT_NEAR(seen.green(), colour.green(), 24) << x;
            EXPECT_NEAR(seen.blue(), colour.blue(), 24) << x;
        }
    } else {
        EXPECT_TRUE(cover.isNull());
    }
    TRect rect{1, 2, 3, 4};
    p.player.readDisplayRect(rect);
    EXPECT_EQ(rect, (TRect{1, 2, 3, 4})) << "no picture: the rectangle is left as it was";
    p.player.TimeFormat = TMPTimeFormats::tfFrames;
    EXPECT_EQ(p.player.Length(), 0);
    p.player.TimeFormat = TMPTimeFormats::tfMilliseconds;
    EXPECT_NEAR(p.player.Length(), video_fixtures::probe(file).durationMs, 1);
    p.player.Frames = 1;
    p.player.Step();  // no picture: nothing to step
    EXPECT_EQ(p.player.Position(), 0);
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    p.player.setPosition(1500);
    p.player.Play();
    EXPECT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    EXPECT_GE(p.player.Position(), p.player.Length() - 100);
    EXPECT_TRUE(p.panel.picture().isNull());
    // Another file brings no cover along.
    p.open(video_fixtures::shared(Kind::ShortAvi));
    EXPECT_TRUE(p.player.coverArt().isNull());
}

INSTANTIATE_TEST_SUITE_P(Files, SoundOnly, ::testing::Values(Kind::SoundOnly, Kind::SoundWithCover, Kind::SoundM4a),
                         formatName);

TEST(MpvDevice, UnreadableFilesFailWithTheServiceMessage) {
    Player p;
    for (const Kind kind : {Kind::TextAvi}) {
        p.player.FileName = video_fixtures::shared(kind);
        try {
            p.player.Open();
            FAIL() << "opened " << p.player.FileName.toStdString();
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("unrecognized file format"));
        }
        EXPECT_FALSE(p.player.isOpen());
    }
    p.player.FileName = video_fixtures::sharedFolder() + QStringLiteral("/missing.avi");
    try {
        p.player.Open();
        FAIL() << "opened a missing file";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("loading failed"));
    }
    // The device recovers: the next good file opens.
    p.open(video_fixtures::shared(Kind::ShortAvi));
    EXPECT_TRUE(p.player.isOpen());
}

TEST(MpvDevice, TruncatedFileFailsOrPlaysWhatItHas) {
    Player p;
    p.player.FileName = video_fixtures::shared(Kind::TruncatedAvi);
    try {
        p.open(p.player.FileName);
    } catch (const AppError& error) {
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_FALSE(p.player.isOpen());
        return;
    }
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    p.player.Frames = 1;
    p.player.Step();
    p.player.Play();
    EXPECT_TRUE(waitUntil([&] { return notices.count() == 1; }, 15000)) << "the play never ended";
    p.player.Frames = -1;
    p.player.Step();
    p.player.setPosition(0);
    EXPECT_EQ(p.frame(), 0);
}

TEST(MpvDevice, AnOpenThatRunsOutOfTimeSaysSo) {
    // A named pipe whose writer sends nothing: the media service waits for bytes that never come.
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("stalled.avi"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY);  // waits for the reader
        while (!done)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (fd >= 0)
            ::close(fd);
    });
    Player p;
    p.player.FileName = pipe;
    try {
        p.player.Open();
        ADD_FAILURE() << "the open of a stalled pipe succeeded";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message().toStdString(), "The video did not open within 10 s");
    }
    EXPECT_FALSE(p.player.isOpen());
    done = true;
    // The reader may not have come: open the pipe once more so the writer is not left waiting.
    const int fd = ::open(QFile::encodeName(pipe).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (fd >= 0)
        ::close(fd);
    // The device goes on with the next file.
    p.open(video_fixtures::shared(Kind::ShortAvi));
    EXPECT_TRUE(p.player.isOpen());
}

TEST(MpvDevice, CommandsWithoutAnOpenDeviceFail) {
    Player p;
    const std::function<void()> commands[] = {
        [&] { p.player.Play(); },
        [&] { p.player.Stop(); },
        [&] { p.player.Step(); },
        [&] { p.player.setPosition(0); },
        [&] { (void)p.player.Length(); },
    };
    for (const auto& command : commands) {
        try {
            command();
            ADD_FAILURE() << "a command ran with no device open";
        } catch (const AppError& error) {
            EXPECT_EQ(error.message(), QStringLiteral("No MCI device open"));
        }
    }
    // After a good file, a failed open leaves no device open either.
    p.open(video_fixtures::shared(Kind::ShortAvi));
    p.player.FileName = video_fixtures::shared(Kind::TextAvi);
    EXPECT_THROW(p.player.Open(), AppError);
    EXPECT_THROW(p.player.Play(), AppError);
}

TEST(MpvDevice, ScaledRectangleDrawsThePictureThere) {
    Player p;
    p.open(video_fixtures::shared(Kind::Avi));
    p.panel.resize(963, 723);
    p.player.setDisplayRect({0, 0, 963, 723});
    p.player.setPosition(1000);
    EXPECT_EQ(p.panel.pictureRect(), QRect(0, 0, 963, 723));
    EXPECT_EQ(p.frame(), 30);
    p.player.setDisplayRect({0, 0, 80, 60});
    EXPECT_EQ(p.panel.pictureRect(), QRect(0, 0, 80, 60));
    EXPECT_EQ(p.frame(), 30);
    // Outside the picture the panel shows itself.
    const QImage shot = p.panel.grab().toImage();
    EXPECT_EQ(shot.pixel(700, 100), p.panel.palette().color(QPalette::Button).rgb());
}

// ---- The same colours whichever way a frame is reached ----

struct ColourCase {
    const char* name;
    const char* fileName;
    QSize size;
    QStringList encoderArgs;
    QStringList containerTags = {};  // set afterwards by mkvpropedit, where given
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

// The largest difference in any channel between the two pictures, over the points of `reference`
// that lie inside a patch of one colour: at the edges between colours the two converters may
// filter the half-size colour planes differently, inside a patch every way must agree.
struct PictureDifference {
    int largest = 0;
    int points = 0;
};
PictureDifference differenceInFlatPatches(const QImage& reference, const QImage& other) {
    PictureDifference d;
    constexpr int kReach = 4;
    const auto channels = [](QRgb c) { return std::array<int, 3>{qRed(c), qGreen(c), qBlue(c)}; };
    for (int y = kReach; y < reference.height() - kReach; y += 8) {
        for (int x = kReach; x < reference.width() - kReach; x += 8) {
            const auto centre = channels(reference.pixel(x, y));
            bool flat = true;
            for (int dy = -kReach; dy <= kReach && flat; ++dy)
                for (int dx = -kReach; dx <= kReach && flat; ++dx) {
                    const auto near = channels(reference.pixel(x + dx, y + dy));
                    for (int i = 0; i < 3; ++i)
                        flat = flat && std::abs(near[i] - centre[i]) <= 1;
                }
            if (!flat)
                continue;
            const auto seen = channels(other.pixel(x, y));
            for (int i = 0; i < 3; ++i)
                d.largest = std::max(d.largest, std::abs(seen[i] - centre[i]));
            ++d.points;
        }
    }
    return d;
}

class SamePictureBothWays : public ::testing::TestWithParam<ColourCase> {};

TEST_P(SamePictureBothWays, BackwardShowsTheColoursOfTheForwardPicture) {
    const ColourCase& c = GetParam();
    const QString file = QDir(video_fixtures::sharedFolder()).filePath(QString::fromLatin1(c.fileName));
    if (!QFile::exists(file)) {
        // Colour bars: flat patches of saturated colours and greys, the same in every frame.
        QTemporaryDir scratch(QDir(video_fixtures::sharedFolder()).filePath(QStringLiteral("making-XXXXXX")));
        const QString made = scratch.filePath(QString::fromLatin1(c.fileName));
        QProcess ffmpeg;
        QStringList args{"-v", "error", "-y", "-f", "lavfi", "-i",
                         QStringLiteral("smptebars=s=%1x%2:r=25:d=2").arg(c.size.width()).arg(c.size.height())};
        args << c.encoderArgs << made;
        ffmpeg.start(QStringLiteral("ffmpeg"), args);
        ASSERT_TRUE(ffmpeg.waitForFinished(300000) && ffmpeg.exitCode() == 0)
            << ffmpeg.readAllStandardError().toStdString();
        if (!c.containerTags.isEmpty()) {
            QProcess tagger;
            tagger.start(QStringLiteral("mkvpropedit"), QStringList{"-q", made} + c.containerTags);
            ASSERT_TRUE(tagger.waitForFinished(60000) && tagger.exitCode() == 0)
                << tagger.readAllStandardOutput().toStdString() << tagger.readAllStandardError().toStdString();
        }
        ASSERT_TRUE(QFile::rename(made, file) || QFile::exists(file));
    }
    const QList<double> times = video_fixtures::frameTimes(file);
    ASSERT_GT(times.size(), 10);
    const auto ms = [&](int k) { return qint32(std::llround((times[k] - times[0]) * 1000.0)); };
    Player p;
    p.open(file);
    ASSERT_EQ(p.device.nativeSize(), c.size);
    // At the start and at the end of the media.
    for (const int k : {0, int(times.size()) - 2}) {
        p.player.setPosition(ms(k));
        const QImage forward = p.panel.picture();
        ASSERT_EQ(forward.size(), c.size);
        p.player.setPosition(ms(k + 1));
        p.player.Frames = -1;
        p.player.Step();
        ASSERT_GT(p.device.keptFrames().keptCount(), 0) << "frame " << k << " did not come from the kept frames";
        EXPECT_EQ(p.player.Position(), ms(k));
        const QImage backward = p.panel.picture();
        ASSERT_EQ(backward.size(), c.size);
        const PictureDifference d = differenceInFlatPatches(forward, backward);
        EXPECT_GT(d.points, 100);
        EXPECT_LE(d.largest, 2) << "frame " << k << ": up to " << d.largest << " of 255 apart in "
                                << d.points << " points";
        std::printf("%s frame %d: up to %d of 255 apart in %d points\n", c.name, k, d.largest, d.points);
    }
}

const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"};
// 10-bit HEVC in BT.2020's primaries and matrix; the curve and the x265 settings follow.
const QStringList kHevc10{"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                          "-color_primaries", "bt2020", "-colorspace", "bt2020nc"};
// The mastering display of HDR10 as cameras and grading tools write it: P3 primaries in D65, here
// of 1000 or 4000 cd/m2.
const QString kMastering1000 = QStringLiteral("master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                                              "WP(15635,16450)L(10000000,1)");
const QString kMastering4000 = QStringLiteral("master-display=G(13250,34500)B(7500,3000)R(34000,16000)"
                                              "WP(15635,16450)L(40000000,50)");
QStringList hevcPq(const QString& x265) {
    return kHevc10 + QStringList{"-color_trc", "smpte2084", "-x265-params",
                                 QStringLiteral("log-level=error:keyint=25:") + x265};
}

INSTANTIATE_TEST_SUITE_P(
    Colours, SamePictureBothWays,
    ::testing::Values(
        ColourCase{"SdH264Untagged", "colour_sd.mp4", {720, 576}, kH264 + QStringList{"-pix_fmt", "yuv420p"}},
        ColourCase{"SdMpeg2Untagged", "colour_sd_mpeg2.mkv", {720, 576},
                   {"-c:v", "mpeg2video", "-q:v", "2", "-pix_fmt", "yuv420p"}},
        ColourCase{"SdH264TaggedBt709", "colour_sd_709.mp4", {720, 576},
                   kH264 + QStringList{"-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                       "-color_trc", "bt709"}},
        ColourCase{"SdH264TaggedPal", "colour_sd_pal.mp4", {720, 576},
                   kH264 + QStringList{"-pix_fmt", "yuv420p", "-colorspace", "bt470bg", "-color_primaries",
                                       "bt470bg", "-color_trc", "gamma28"}},
        ColourCase{"SdMpeg2TaggedNtsc", "colour_ntsc_mpeg2.mkv", {720, 480},
                   {"-c:v", "mpeg2video", "-q:v", "2", "-pix_fmt", "yuv420p", "-colorspace", "smpte170m",
                    "-color_primaries", "smpte170m", "-color_trc", "smpte170m"}},
        ColourCase{"NtscH264Untagged", "colour_ntsc.mp4", {720, 480}, kH264 + QStringList{"-pix_fmt", "yuv420p"}},
        ColourCase{"HdUntagged", "colour_hd.mp4", {1280, 720}, kH264 + QStringList{"-pix_fmt", "yuv420p"}},
        ColourCase{"Hd10Bit", "colour_hd_10bit.mp4", {1280, 720}, kH264 + QStringList{"-pix_fmt", "yuv420p10le"}},
        ColourCase{"Hd422", "colour_hd_422.mp4", {1280, 720}, kH264 + QStringList{"-pix_fmt", "yuv422p"}},
        ColourCase{"Hd444", "colour_hd_444.mp4", {1280, 720}, kH264 + QStringList{"-pix_fmt", "yuv444p"}},
        ColourCase{"HdFullRange", "colour_hd_full.mp4", {1280, 720},
                   kH264 + QStringList{"-pix_fmt", "yuvj420p", "-color_range", "pc"}},
        // HDR: mpv scales the light of PQ and HLG by the peak the file tells (max-cll first,
        // then the mastering display, in the frames, then in a Matroska file's header), or by the
        // curve's own without one, and clips it.
        ColourCase{"Hdr10", "colour_hdr10.mkv", {1280, 720},
                   hevcPq("hdr10=1:repeat-headers=1:" + kMastering1000 + ":max-cll=650,300")},
        ColourCase{"Hdr10MasteringOnly", "colour_hdr10_mastering.mkv", {1280, 720},
                   hevcPq("hdr10=1:repeat-headers=1:" + kMastering4000)},
        ColourCase{"Hdr10MaxCllBelowSdrWhite", "colour_hdr10_low_cll.mkv", {1280, 720},
                   hevcPq("hdr10=1:repeat-headers=1:" + kMastering1000 + ":max-cll=100,50")},
        ColourCase{"PqWithoutPeak", "colour_pq.mp4", {1280, 720}, hevcPq("repeat-headers=1")},
        ColourCase{"PqFullRange", "colour_pq_full.mkv", {1280, 720},
                   QStringList{"-color_range", "pc"} + hevcPq("repeat-headers=1")},
        ColourCase{"PqRgb", "colour_pq_rgb.mkv", {1280, 720},
                   hevcPq("repeat-headers=1") + QStringList{"-pix_fmt", "gbrp10le", "-colorspace", "rgb"}},
        ColourCase{"Hdr10Vp9WebmHeader", "colour_hdr10_vp9.webm", {1280, 720},
                   {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-profile:v", "2", "-g", "25",
                    "-b:v", "4M", "-pix_fmt", "yuv420p10le", "-color_primaries", "bt2020", "-colorspace", "bt2020nc",
                    "-color_trc", "smpte2084"},
                   {"--edit", "track:v1", "--set", "max-content-light=1000", "--set", "max-frame-light=400"}},
        ColourCase{"Hlg", "colour_hlg.mkv", {1280, 720},
                   kHevc10 + QStringList{"-color_trc", "arib-std-b67", "-x265-params", "log-level=error:keyint=25"}}),
    [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

}  // namespace

// The libmpv device behind the media player layer, on real generated files.
#include "app/app_error.h"
#include "media_test_support.h"
#include "video/media_player.h"
#include "video/mpv_device.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <cmath>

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
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(notices.count(), 1);

    // At the end, Play starts again from the beginning.
    p.player.Play();
    EXPECT_LT(p.player.Position(), 300);
    p.player.Stop();
    const qint32 stopped = p.player.Position();
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(p.player.Position(), stopped) << "still moving after Stop";
    EXPECT_EQ(notices.count(), 1) << "a play cut short by Stop is not reported";
}

std::string formatName(const ::testing::TestParamInfo<Kind>& info) {
    static const char* const names[] = {"Avi", "Wmv", "Mpg", "Mp4Hd"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Formats, VideoFormats, ::testing::Values(Kind::Avi, Kind::Wmv, Kind::Mpg, Kind::Mp4Hd),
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
    waitUntil([] { return false; }, 300);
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

TEST(MpvDevice, PlayEndsWhenStartedAtTheEndWithoutRewind) {
    Player p;
    p.open(video_fixtures::shared(Kind::ShortAvi));
    p.player.AutoRewind = false;
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    p.player.Play();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    p.player.Play();  // stands at the end: the play ends at once
    EXPECT_TRUE(waitUntil([&] { return notices.count() == 2; }, 2000));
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
    // A step past the last frame keeps the last frame; the next one starts again (AutoRewind).
    p.player.Step();
    EXPECT_EQ(p.frame(), 14);
    p.player.Step();
    EXPECT_LE(p.frame(), 1);
}

TEST(MpvDevice, SoundOnlyFileOpensWithoutPictureAndPlays) {
    Player p;
    p.open(video_fixtures::shared(Kind::SoundOnly));
    EXPECT_TRUE(p.player.isOpen());
    TRect rect{1, 2, 3, 4};
    p.player.readDisplayRect(rect);
    EXPECT_EQ(rect, (TRect{1, 2, 3, 4})) << "no picture: the rectangle is left as it was";
    p.player.TimeFormat = TMPTimeFormats::tfFrames;
    EXPECT_EQ(p.player.Length(), 0);
    p.player.TimeFormat = TMPTimeFormats::tfMilliseconds;
    EXPECT_NEAR(p.player.Length(), video_fixtures::probe(video_fixtures::shared(Kind::SoundOnly)).durationMs, 1);
    p.player.Frames = 1;
    p.player.Step();  // no picture: nothing to step
    EXPECT_EQ(p.player.Position(), 0);
    QSignalSpy notices(&p.player, &TMediaPlayer::OnNotify);
    p.player.setPosition(1500);
    p.player.Play();
    EXPECT_TRUE(waitUntil([&] { return notices.count() == 1; }, 10000));
    EXPECT_GE(p.player.Position(), p.player.Length() - 100);
    EXPECT_TRUE(p.panel.picture().isNull());
}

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

}  // namespace

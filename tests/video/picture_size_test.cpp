// mpv draws at the size the picture is shown at, never above the native size nor, for a huge
// video, above what a screen can show; the panel scales what it gets to the display rectangle.
#include "media_test_support.h"

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

TEST(RenderSize, FollowsTheSizeShownWithinTheNativeSizeAndAScreen) {
    const struct {
        QSize native, shown, screen, expected;
    } cases[] = {
        {{1920, 1080}, {}, {1920, 1080}, {1920, 1080}},           // nothing shown yet: native
        {{1920, 1080}, {960, 540}, {1920, 1080}, {960, 540}},     // zoomed out: the size shown
        {{321, 241}, {80, 60}, {1920, 1080}, {80, 60}},           // 25%
        {{321, 241}, {963, 723}, {1920, 1080}, {321, 241}},       // zoomed in: the panel scales up
        {{7680, 4320}, {7680, 4320}, {1920, 1080}, {1920, 1080}}, // 8K at 100%: a screen's worth
        {{7680, 4320}, {7680, 4320}, {2560, 1440}, {2560, 1440}},
        {{7680, 4320}, {1920, 1080}, {1920, 1080}, {1920, 1080}}, // 8K at 25%
        {{3840, 2160}, {3840, 2160}, {800, 600}, {1920, 1080}},   // small screens still get 1080p
        {{16000, 16000}, {16000, 16000}, {1920, 1080}, {1080, 1080}},
        {{1920, 1080}, {1, 0}, {1920, 1080}, {1920, 1080}},       // an empty rectangle: native
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MpvDevice::renderSizeFor(c.native, c.shown, c.screen), c.expected)
            << c.native.width() << "x" << c.native.height() << " shown at " << c.shown.width() << "x"
            << c.shown.height();
    }
}

TEST(PictureSize, ThePictureIsDrawnAtTheSizeShownAndPaintedInItsRectangle) {
    Player p;
    p.open(video_fixtures::shared(Kind::Avi));
    p.player.Frames = 1;
    p.player.setDisplayRect({0, 0, 80, 60});
    p.player.setPosition(1000);
    EXPECT_EQ(p.panel.picture().size(), QSize(80, 60));
    EXPECT_EQ(p.frame(), 30);
    // Backward steps through our own decoder come at the same size.
    p.player.Frames = -1;
    p.player.Step();
    EXPECT_EQ(p.panel.picture().size(), QSize(80, 60));
    EXPECT_EQ(p.frame(), 29);
    // Larger than the video: drawn at the native size and scaled up by the panel.
    p.panel.resize(963, 723);
    p.player.setDisplayRect({0, 0, 963, 723});
    p.player.Frames = 1;
    p.player.Step();
    EXPECT_EQ(p.panel.picture().size(), QSize(321, 241));
    EXPECT_EQ(p.panel.pictureRect(), QRect(0, 0, 963, 723));
    EXPECT_EQ(p.frame(), 30);
}

TEST(PictureSize, AnEightKVideoIsDrawnNoLargerThanAScreenAndStepsBothWays) {
    const QString file = video_fixtures::shared(Kind::Uhd8k);
    ASSERT_FALSE(file.isEmpty());
    Player p;
    p.open(file);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize limit = MpvDevice::renderSizeFor({7680, 4320}, {7680, 4320}, screen ? screen->size() : QSize());
    EXPECT_LE(limit.width(), std::max(1920, screen ? screen->size().width() : 0));
    p.player.setPosition(0);
    EXPECT_EQ(p.panel.picture().size(), limit);
    EXPECT_EQ(p.panel.pictureRect(), QRect(0, 0, 7680, 4320));
    EXPECT_EQ(video_fixtures::readFrame(p.panel.picture(), p.panel.picture().rect()), 0);
    p.player.Frames = 1;
    for (int k = 1; k <= 3; ++k) {
        p.player.Step();
        ASSERT_EQ(video_fixtures::readFrame(p.panel.picture(), p.panel.picture().rect()), k);
    }
    p.player.Frames = -1;
    for (int k = 2; k >= 0; --k) {
        p.player.Step();
        ASSERT_EQ(video_fixtures::readFrame(p.panel.picture(), p.panel.picture().rect()), k);
        EXPECT_EQ(p.panel.picture().size(), limit);
    }
    // The decoded-frame window holds a few 8K frames within its bound.
    EXPECT_LE(p.device.keptFrames().poolBytes(), p.device.keptFrames().windowBytes());
    // Zoomed to 25%, the picture is drawn at the size shown.
    p.player.setDisplayRect({0, 0, 1920, 1080});
    p.player.Frames = 1;
    p.player.Step();
    EXPECT_EQ(p.panel.picture().size(), QSize(1920, 1080));
    EXPECT_EQ(video_fixtures::readFrame(p.panel.picture(), p.panel.picture().rect()), 1);
}

}  // namespace

// Loading a video into the main window and the video window, and the transport running on it,
// with the libmpv device on generated files.
#include "app/file_dialog.h"
#include "app/forms.h"
#include "base/app_error.h"
#include "fixtures/dialog_scripts.h"
#include "fixtures/error_recorder.h"
#include "fixtures/window_fixture.h"
#include "media_test_support.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

class VideoWindows : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
    }
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }

    // Types the name into the file-name line and presses Enter.
    void load(const QString& file) {
        Form1->Edit1->clear();
        QTest::keyClicks(Form1->Edit1, file);
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    }
    // Loads and lets the one-shot refresh run: the state a user sees after a load.
    void loadAndRefresh(const QString& file) {
        load(file);
        ASSERT_TRUE(Form1->OneTime) << "the load did not arm the refresh";
        tick();
    }
    int frame() { return shownFrame(Form2->Panel1); }
    QString counter() { return Form1->Label1->text(); }
    // Neither playing nor stepping; the timer may still carry a pending refresh.
    void expectIdle() {
        EXPECT_FALSE(Form1->Playing);
        EXPECT_FALSE(Form1->Step);
        EXPECT_TRUE(!Form1->Timer1->enabled() || Form1->OneTime);
        EXPECT_EQ(Form1->ButtonPLAY->text(), QStringLiteral("Play"));
        EXPECT_EQ(Form1->ButtonForward->text(), QStringLiteral("Forward"));
        EXPECT_EQ(Form1->ButtonBackward->text(), QStringLiteral("Backward"));
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
};

QString stamp(int frame, double fps) { return time_stamp::format(qint32(std::llround(frame * 1000.0 / fps))); }

// The time stamp of the last frame a player shows, counted from the first, by ffprobe.
QString lastFrameStamp(const QString& file) {
    const QList<double> times = video_fixtures::shownFrameTimes(file);
    if (times.isEmpty())
        return {};
    const double last = *std::max_element(times.begin(), times.end());
    return time_stamp::format(qint32(std::llround((last - times.front()) * 1000.0)));
}

TEST_F(VideoWindows, EnterLoadsTheVideoAndTheRefreshDrawsItsPicture) {
    const QString file = video_fixtures::shared(Kind::Avi);
    const auto probe = video_fixtures::probe(file);
    Form1->Label1->setText(QStringLiteral("001:00.0"));
    load(file);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->MediaPlayer1->FileName, file);
    EXPECT_EQ(Form1->VidDisp, (TRect{0, 0, 321, 241}));
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("321 X 241"));
    EXPECT_EQ(Form1->LenFr, probe.videoPackets);
    EXPECT_EQ(Form1->Label4->text(), QStringLiteral("%1 frames").arg(probe.videoPackets));
    EXPECT_NEAR(Form1->LenMS, probe.durationMs, 1);
    EXPECT_EQ(Form1->Label5->text(), lastFrameStamp(file)) << "the length names the last frame";
    EXPECT_EQ(Form1->LenSe, Form1->LenMS / 1000);
    EXPECT_EQ(Form1->TrackBar1->maximum(), Form1->LenSe);
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    EXPECT_EQ(Form2->size(), QSize(321, 241));
    EXPECT_EQ(Form2->Panel1->geometry(), QRect(0, 0, 321, 241));
    for (QPushButton* b : {Form1->ButtonPLAY, Form1->ButtonZERO, Form1->ButtonForward, Form1->ButtonBackward})
        EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(Form1->TimeWithVideo->isChecked());
    EXPECT_TRUE(Form1->TimeVideo);
    EXPECT_TRUE(Form1->Loaded);
    EXPECT_TRUE(Form1->MediaPlayer1->AutoRewind);
    EXPECT_EQ(counter(), QStringLiteral("001:00.0")) << "a load writes no counter text";
    expectIdle();
    EXPECT_TRUE(Form1->OneTime);

    // The one-shot refresh draws the first frame, where the load put the video, and moves nothing.
    ASSERT_EQ(Form1->Timer1->interval(), 100);
    tick();
    EXPECT_EQ(frame(), 0);
    EXPECT_FALSE(Form1->Timer1->enabled());
    EXPECT_FALSE(Form1->OneTime);
    EXPECT_EQ(counter(), QStringLiteral("000:00.0")) << "the counter names the frame the refresh shows";
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:00.0"));
}

TEST_F(VideoWindows, APhoneRecordingOnItsSideIsShownUprightAtTheSizeShown) {
    // Stored 1920 x 1080, shown turned a quarter clockwise.
    loadAndRefresh(video_fixtures::shared(Kind::Turned90));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->VidDisp, (TRect{0, 0, 1080, 1920}));
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("1080 X 1920"));
    // Taller than most screens, it opens at the Zoom step that fits: of the size shown.
    const int percent = Form1->Label3->text().chopped(1).toInt();
    ASSERT_GT(percent, 0) << Form1->Label3->text().toStdString();
    EXPECT_EQ(Form2->Panel1->size(), QSize(1080 * percent / 100, 1920 * percent / 100));
    EXPECT_EQ(frame(), 0) << "the barcode reads only on an upright picture";
    // Zoom scales the size shown.
    Form1->MZoom25->trigger();
    EXPECT_EQ(Form2->Panel1->size(), QSize(270, 480));
    tick();
    EXPECT_EQ(frame(), 0);
    // Playing, stopped, then stepped back.
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return frame() > 6; }, 10000)) << "while playing, at frame " << frame();
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    const int played = frame();
    EXPECT_GT(played, 6) << "the picture shown after a play is upright";
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    tick();
    EXPECT_EQ(frame(), played - 1);
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectIdle();
    Form1->MZoom100->trigger();
    EXPECT_EQ(Form2->Panel1->size(), QSize(1080, 1920));
}

TEST_F(VideoWindows, LoadVideoIgnoresNamesOfNoFile) {
    const QString folder = video_fixtures::sharedFolder();
    for (const QString& name : {QString(), video_fixtures::shared(Kind::Avi) + QStringLiteral(" "), folder,
                                folder + QStringLiteral("/none.avi")}) {
        Form1->Edit1->setText(name);
        Form1->MFLoadFile->trigger();
        EXPECT_FALSE(Form1->Loaded) << name.toStdString();
        EXPECT_EQ(Form1->Label7->text(), QStringLiteral("Size"));
        EXPECT_FALSE(Form1->MediaPlayer1->isOpen());
    }
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(VideoWindows, BrowseFilesOffersTheVideoKindsAndTheLastChoice) {
    FileDialogScript dialogs;
    const std::vector<file_dialog::Request>& asked = dialogs.requests;
    dialogs.answers = {std::nullopt};
    Form1->MFBrowseFiles->trigger();  // cancelled
    EXPECT_FALSE(Form1->Loaded);
    EXPECT_TRUE(Form1->Edit1->text().isEmpty());

    dialogs.answers = {video_fixtures::shared(Kind::Wmv)};
    Form1->MFBrowseFiles->trigger();
    EXPECT_EQ(Form1->Edit1->text(), video_fixtures::shared(Kind::Wmv));
    EXPECT_TRUE(Form1->Loaded);
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("320 X 240"));

    dialogs.answers = {std::nullopt};
    Form1->MFBrowseFiles->trigger();

    ASSERT_EQ(asked.size(), 3u);
    for (const auto& r : asked) {
        EXPECT_EQ(r.kind, file_dialog::Kind::Open);
        EXPECT_EQ(r.filter, QStringLiteral("*.avi videos|*.avi|*.wmv videos|*.wmv|*.mpg videos|*.mpg"));
    }
    EXPECT_TRUE(asked[0].proposedName.isEmpty());
    EXPECT_EQ(asked[2].proposedName, video_fixtures::shared(Kind::Wmv));
}

// ---- The transport on each kind of file ----

class TransportOnVideo : public VideoWindows, public ::testing::WithParamInterface<Kind> {};

TEST_P(TransportOnVideo, StepsSeeksAndPlaysToTheEnd) {
    const auto d = video_fixtures::describe(GetParam());
    const QString file = video_fixtures::shared(GetParam());
    const auto probe = video_fixtures::probe(file);
    loadAndRefresh(file);
    EXPECT_EQ(Form1->LenFr, probe.videoPackets);
    EXPECT_NEAR(Form1->LenMS, probe.durationMs, 1);

    // Zero returns to the start, from a few frames on; its refresh draws the first frame there
    // while the counter reads 0.
    for (int k = 0; k < 3; ++k)
        Form1->StepOneFrame(+1);
    ASSERT_EQ(frame(), 3);
    QTest::mouseClick(Form1->ButtonZERO, Qt::LeftButton);
    tick();
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));

    // Forward steps one frame a tick, the counter following the video.
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    EXPECT_EQ(Form1->ButtonForward->text(), QStringLiteral("Stop"));
    for (int k = 1; k <= 5; ++k) {
        tick();
        ASSERT_EQ(frame(), k);
        EXPECT_EQ(counter(), stamp(k, d.fps));
        EXPECT_EQ(Form1->GetMediaPlayerPosition(), stamp(k, d.fps));
    }
    // Backward while stepping forward ends stepping; pressed again it steps back.
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectIdle();
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    for (int k = 4; k >= 2; --k) {
        tick();
        ASSERT_EQ(frame(), k);
        EXPECT_EQ(counter(), stamp(k, d.fps));
    }
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectIdle();

    // The progress bar seeks to its second.
    const int second = Form1->LenSe - 1;
    Form1->TrackBar1->setValue(second);
    EXPECT_EQ(frame(), int(second * d.fps));
    EXPECT_EQ(counter(), time_stamp::format(second * 1000));

    // Play runs to the end; the notice puts "Play" back on the button.
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_EQ(Form1->ButtonPLAY->text(), QStringLiteral("Stop"));
    ASSERT_TRUE(waitUntil([] { return !Form1->Playing; }, 20000))
        << "the play never ended; at " << Form1->MediaPlayer1->Position() << " ms, end "
        << device->atEnd() << " counter " << counter().toStdString();
    EXPECT_EQ(Form1->ButtonPLAY->text(), QStringLiteral("Play"));
    EXPECT_FALSE(Form1->Timer1->enabled());
    // The last picture follows the end notice closely (later still on a slow build).
    EXPECT_TRUE(waitUntil([&] { return frame() >= int(probe.videoPackets) - 2; }, 3000)) << "at frame " << frame();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();

    // Play at the end starts again from the beginning: back before where the last play
    // started, however long the machine takes to answer.
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_LT(Form1->MediaPlayer1->Position(), second * 1000);
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    expectIdle();

    // Left at the end, past which Page Down went, steps back from the last frame.
    const int last = int(probe.videoPackets) - 1;
    Form1->JumpBy(Form1->LenMS);
    ASSERT_EQ(frame(), last);
    Form1->StepOneFrame(-1);
    EXPECT_EQ(frame(), last - 1);
    EXPECT_EQ(counter(), stamp(last - 1, d.fps));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, TransportOnVideo, ::testing::Values(Kind::Avi, Kind::Wmv, Kind::Mpg, Kind::Mp4Hd),
                         formatName);

// After Stop the counter names the frame on the screen, the time a click logs, wherever the
// play stopped between two ticks: on 23.976 fps, frames and tenths seldom meet.
TEST_F(VideoWindows, StopNamesTheFrameThePlayStoppedAt) {
    const QString file = video_fixtures::shared(Kind::Ntsc);
    const QList<double> times = video_fixtures::frameTimes(file);
    ASSERT_GT(times.size(), 100);
    loadAndRefresh(file);
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
        ASSERT_TRUE(Form1->Playing);
        // Stops fall at different places between the ticks.
        const qint32 stopAt = Form1->MediaPlayer1->Position() + 150 + 23 * k;
        ASSERT_TRUE(waitUntil([&] { return Form1->MediaPlayer1->Position() >= stopAt; }, 10000))
            << "the play never reached " << stopAt << " ms";
        QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
        expectIdle();
        const int shownFrame = frame();
        ASSERT_GE(shownFrame, 0);
        ASSERT_LT(shownFrame, int(times.size()) - 5) << "the play ran to the end";
        const qint32 ms = qint32(std::llround((times[shownFrame] - times[0]) * 1000.0));
        EXPECT_EQ(counter(), time_stamp::format(ms)) << "frame " << shownFrame;
        EXPECT_EQ(counter(), Form1->GetMediaPlayerPosition());
        EXPECT_EQ(Form1->TrackBar1->value(), ms / 1000);
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

// Files whose first frame is not at time 0 (a clip cut without re-encoding, a recording whose
// times start late) and MPEG-2 in MPEG-TS: the frame label counts the frames one steps through,
// the counter counts from the first frame, Zero and Backward get back to it.
class FirstFrameOnVideo : public VideoWindows, public ::testing::WithParamInterface<Kind> {};

TEST_P(FirstFrameOnVideo, CountsFromTheFirstFrameShownAndZeroAndBackwardReachIt) {
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    const QList<double> times = video_fixtures::shownFrameTimes(file);
    ASSERT_GT(times.size(), 40);
    const int first = video_fixtures::firstBarcode(GetParam());
    auto at = [&](int k) { return time_stamp::format(qint32(std::llround((times[k] - times[0]) * 1000.0))); };
    loadAndRefresh(file);
    EXPECT_EQ(Form1->LenFr, times.size());
    EXPECT_EQ(Form1->Label4->text(), QStringLiteral("%1 frames").arg(times.size()));
    EXPECT_EQ(frame(), first) << "the refresh after the load draws the first frame";
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));

    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    for (int k = 1; k <= 40; ++k) {
        tick();
        ASSERT_EQ(frame(), first + k);
        ASSERT_EQ(counter(), at(k)) << "forward at frame " << k;
    }
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);

    // Zero, then its refresh: the first frame, the counter at 0.
    QTest::mouseClick(Form1->ButtonZERO, Qt::LeftButton);
    tick();
    EXPECT_EQ(frame(), first);
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    // Backward reaches the first frame and stays there.
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    for (int i = 0; i < 3; ++i) {
        tick();
        EXPECT_EQ(frame(), first) << "tick " << i;
        EXPECT_EQ(counter(), QStringLiteral("000:00.0")) << "tick " << i;
    }
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectIdle();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(StartsAndGroups, FirstFrameOnVideo,
                         ::testing::Values(Kind::CutMp4, Kind::LateStartTs, Kind::Mpeg2Ts, Kind::Mpeg2Ps), formatName);

// ---- Zoom and pan ----

TEST_F(VideoWindows, EveryZoomItemScalesFromTheNativeSize) {
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    const struct {
        QAction* item;
        int percent;
        QSize size;
    } cases[] = {
        {Form1->MZoom25, 25, {80, 60}},    {Form1->MZoom300, 300, {963, 723}}, {Form1->MZoom50, 50, {160, 120}},
        {Form1->MZoom200, 200, {642, 482}}, {Form1->MZoom75, 75, {240, 180}},  {Form1->MZoom150, 150, {481, 361}},
        {Form1->MZoom100, 100, {321, 241}}, {Form1->MZReset, 100, {321, 241}},
    };
    for (const auto& c : cases) {
        c.item->trigger();
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(Form1->Label3->text(), QStringLiteral("%1%").arg(c.percent));
        EXPECT_EQ(Form2->Panel1->size(), c.size);
        EXPECT_EQ(Form2->Panel1->pictureRect(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(Form2->Panel1->pos(), QPoint(0, 0));
        EXPECT_EQ(Form2->size(), QSize(321, 241)) << "the window keeps its size";
        ASSERT_TRUE(Form1->OneTime);
        const int before = frame();
        tick();
        EXPECT_EQ(frame(), before) << "the refresh draws the frame shown at the new size";
    }
}

TEST_F(VideoWindows, DragMovesThePanelByTheMouseTravelWithAnyButton) {
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    QPoint expected(0, 0);
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        QTest::mousePress(Form2->Panel1, button, {}, QPoint(100, 100));
        EXPECT_TRUE(Form2->MDown);
        QTest::mouseMove(Form2->Panel1, QPoint(120, 90));
        EXPECT_EQ(Form2->Panel1->pos(), expected) << "the panel does not follow the mouse";
        QTest::mouseRelease(Form2->Panel1, button, {}, QPoint(130, 80));
        expected += QPoint(30, -20);
        EXPECT_EQ(Form2->Panel1->pos(), expected);
        EXPECT_FALSE(Form2->MDown);
        EXPECT_TRUE(Form1->OneTime);
        tick();
    }
    // Reset scales back to the native size and leaves the panel where the pan put it.
    Form1->MZReset->trigger();
    EXPECT_EQ(Form2->Panel1->geometry(), QRect(expected, QSize(321, 241)));
    // A load puts it back in the corner.
    loadAndRefresh(video_fixtures::shared(Kind::Wmv));
    EXPECT_EQ(Form2->Panel1->geometry(), QRect(0, 0, 320, 240));
}

TEST_F(VideoWindows, ResizingTheWindowKeepsThePanelCentreInProportion) {
    loadAndRefresh(video_fixtures::shared(Kind::Wmv));
    Form2->show();
    // The window system answers a resize when it gets to it.
    Form2->resize(640, 480);
    EXPECT_TRUE(waitUntil([] { return Form2->Panel1->geometry() == QRect(160, 120, 320, 240); }, 5000))
        << "the panel stands at " << Form2->Panel1->x() << ", " << Form2->Panel1->y();
    Form2->resize(320, 240);
    EXPECT_TRUE(waitUntil([] { return Form2->Panel1->pos() == QPoint(0, 0); }, 5000))
        << "the panel stands at " << Form2->Panel1->x() << ", " << Form2->Panel1->y();
}

TEST_F(VideoWindows, PanelShowsItsCaptionWhereNoPictureCoversIt) {
    const QImage empty = Form2->Panel1->grab().toImage();
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    Form1->MZoom25->trigger();
    tick();
    const QImage shot = Form2->Panel1->grab().toImage();
    EXPECT_EQ(video_fixtures::readFrame(shot, QRect(0, 0, 80, 60)), frame());
    // The panel at 80 x 60 is all picture; widen it by hand and the rest is the bare panel.
    Form2->Panel1->resize(329, 249);
    const QImage wide = Form2->Panel1->grab().toImage();
    EXPECT_EQ(wide.pixel(300, 20), Form2->Panel1->palette().color(QPalette::Button).rgb());
    // The caption, centred, looks as it did on the empty panel of the same size.
    ASSERT_EQ(empty.size(), wide.size());
    EXPECT_EQ(wide.copy(110, 105, 110, 40), empty.copy(110, 105, 110, 40));
    EXPECT_NE(wide.copy(110, 105, 110, 40), wide.copy(110, 180, 110, 40)) << "no caption drawn";
}

// A video whose picture at 100% would not fit beside the main window opens at the largest
// Zoom step that does, whatever the screen of the platform: the sizes are made to measure.
TEST_F(VideoWindows, AVideoLargerThanTheScreenOpensAtTheLargestZoomStepThatFits) {
    const QRect free = Form1->screen()->availableGeometry();
    const QSize frameExtra = Form2->frameGeometry().size() - Form2->size();
    const int left = std::max(free.left(), Form1->frameGeometry().right() + 1);
    const int top = std::max(free.top(), Form1->frameGeometry().top());
    const QSize room(free.right() + 1 - left - frameExtra.width(),
                     free.bottom() + 1 - top - frameExtra.height());
    ASSERT_GT(room.width(), 100);
    ASSERT_GT(room.height(), 100);
    const auto even = [](double pixels) { return int(pixels / 2) * 2; };
    const struct {
        const char* name;
        QSize native;
        int percent;  // 0: the window at the native size, the label as it was
        bool fits = true;
    } cases[] = {
        {"fits", {even(room.width() * 0.9), 64}, 0},
        {"too wide at 100%", {even(room.width() * 1.2), 64}, 75},
        {"too tall at 100%", {64, even(room.height() * 1.2)}, 75},
        {"too wide at 75%", {even(room.width() * 1.6), 64}, 50},
        {"too wide at 50%", {even(room.width() * 3), 64}, 25},
        {"too wide even at 25%", {even(room.width() * 5), 64}, 25, false},
    };
    QTemporaryDir folder;
    Form1->Label3->setText(QStringLiteral("150%"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = folder.filePath(QStringLiteral("%1x%2.avi").arg(c.native.width()).arg(c.native.height()));
        QString error;
        ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, c.native.width(), c.native.height(), 10, 1,
                                                     {"-c:v", "mpeg4", "-q:v", "3"}, false, &error))
            << error.toStdString();
        const QString label = Form1->Label3->text();
        loadAndRefresh(file);
        ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
        EXPECT_EQ(Form1->VidDisp, (TRect{0, 0, c.native.width(), c.native.height()}));
        const int percent = c.percent ? c.percent : 100;
        const QSize shown(c.native.width() * percent / 100, c.native.height() * percent / 100);
        EXPECT_EQ(Form1->Label3->text(), c.percent ? QStringLiteral("%1%").arg(c.percent) : label);
        EXPECT_EQ(Form2->size(), shown);
        EXPECT_EQ(Form2->Panel1->geometry(), QRect(QPoint(0, 0), shown));
        EXPECT_EQ(Form2->Panel1->pictureRect(), QRect(QPoint(0, 0), shown));
        if (c.fits) {
            EXPECT_LE(shown.width(), room.width());
            EXPECT_LE(shown.height(), room.height());
        }
        EXPECT_EQ(frame(), 0) << "the whole picture is drawn at its size";
    }
    // The user's own choice scales from the native size as ever, in the window as it is.
    const QSize opened = Form2->size();
    Form1->MZoom100->trigger();
    EXPECT_EQ(Form1->Label3->text(), QStringLiteral("100%"));
    EXPECT_EQ(Form2->Panel1->size(), QSize(even(room.width() * 5), 64));
    EXPECT_EQ(Form2->size(), opened);
    tick();
    Form1->ZoomStep(-1);
    EXPECT_EQ(Form1->Label3->text(), QStringLiteral("75%"));
}

// ---- Loading in other states ----

TEST_F(VideoWindows, LoadingWhileAVideoPlaysStopsItAndCountsFromTheNewStart) {
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    waitUntil([] { return Form1->Label1->text() >= QStringLiteral("000:00.3"); }, 5000);
    const QString shown = counter();
    EXPECT_NE(shown, QStringLiteral("000:00.0"));
    load(video_fixtures::shared(Kind::Mpg));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    expectIdle();
    EXPECT_EQ(counter(), QStringLiteral("000:00.0")) << "the counter still read " << shown.toStdString();
    EXPECT_EQ(counter(), Form1->GetMediaPlayerPosition());
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("320 X 240"));
    EXPECT_TRUE(Form1->OneTime);
    Form1->ButtonForwardClick();  // the pending refresh runs first, then the timer stops
    tick();
    EXPECT_FALSE(Form1->Timer1->enabled());
    EXPECT_EQ(frame(), 1);
}

TEST_F(VideoWindows, AStepThatRunsOutOfTimeOnATickPutsTheTransportToRestOnce) {
    loadAndRefresh(video_fixtures::shared(Kind::Mp4Hd));
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    tick();
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    // The device, told to seek to frame 299 (299 frames of 1080p past its keyframe) with a
    // bound of 0, gives up at once and leaves mpv decoding them: the next tick's step shows its
    // frame only after them, and a bound of 0 looks once, right after the step is given.
    device->setCommandTimeoutMs(0);
    EXPECT_THROW(device->seekMs(9967), AppError);
    tick();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("The video did not show the next frame within 0 s")});
    expectIdle();
    EXPECT_FALSE(Form1->Timer1->enabled()) << "the next tick would wait and fail again";
}

TEST_F(VideoWindows, TheTransportAtTheEndOfTheVideo) {
    const QString file = video_fixtures::shared(Kind::Mp4);  // 4 s: the bar's end is the length
    const int last = int(video_fixtures::probe(file).videoPackets) - 1;
    loadAndRefresh(file);
    ASSERT_EQ(Form1->LenMS, Form1->LenSe * 1000);

    // Play with the bar at its end starts from the beginning at the first press.
    Form1->TrackBar1->setValue(Form1->LenSe);
    EXPECT_EQ(counter(), stamp(last, 30)) << "the counter names the last frame";
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_TRUE(Form1->Playing);
    EXPECT_LT(Form1->MediaPlayer1->Position(), 1000);
    EXPECT_TRUE(waitUntil([] { return Form1->MediaPlayer1->Position() >= 300 || !Form1->Playing; }, 10000));
    EXPECT_TRUE(Form1->Playing) << "the play ended at once";
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    expectIdle();

    // At the end, reached by the bar, by a jump past it or by a play that ran out: Left and
    // Backward step back from the last frame, as anywhere else; Right and Forward start again
    // from the beginning, as Play does.
    const struct {
        const char* way;
        std::function<void()> toTheEnd;
    } ends[] = {
        {"the bar at its end", [] { Form1->TrackBar1->setValue(0); Form1->TrackBar1->setValue(Form1->LenSe); }},
        {"Page Down past the end", [] { Form1->TrackBar1->setValue(Form1->LenSe - 1); Form1->JumpBy(5000); }},
        {"a play that ran out",
         [&] {
             Form1->TrackBar1->setValue(Form1->LenSe - 1);
             QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
             ASSERT_TRUE(waitUntil([] { return !Form1->Playing; }, 20000)) << "the play never ended";
             ASSERT_TRUE(waitUntil([&] { return frame() == last; }, 5000)) << "the last picture never came";
         }},
    };
    const struct {
        const char* key;
        std::function<void()> press;
        QList<int> frames;  // shown after the press, and after each tick of the stepping it starts
    } keys[] = {
        {"Left", [] { Form1->StepOneFrame(-1); }, {last - 1}},
        {"Backward", [] { QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton); }, {last, last - 1, last - 2, last - 3}},
        {"Right", [] { Form1->StepOneFrame(+1); }, {1}},
        {"Forward", [] { QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton); }, {last, 1, 2}},
    };
    for (const auto& end : ends) {
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(end.way) + ", " + k.key);
            end.toTheEnd();
            ASSERT_EQ(frame(), last);
            // Standing on the last frame at the end, the counter names that frame's own time.
            ASSERT_EQ(counter(), stamp(last, 30));
            k.press();
            for (qsizetype i = 0; i < k.frames.size(); ++i) {
                if (i > 0)
                    tick();
                EXPECT_EQ(frame(), k.frames[i]) << "tick " << i;
                EXPECT_EQ(counter(), stamp(k.frames[i], 30)) << "tick " << i;
            }
            Form1->StopForward();
            expectIdle();
        }
    }

    // Forward stepping holds the last frame, the counter repeating its time, until stopped.
    Form1->TrackBar1->setValue(Form1->LenSe - 1);
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    for (int k = 0; k < 35; ++k)
        tick();
    EXPECT_EQ(frame(), last);
    EXPECT_EQ(counter(), stamp(last, 30));
    tick();
    EXPECT_EQ(frame(), last);
    EXPECT_EQ(counter(), stamp(last, 30));
    EXPECT_EQ(Form1->ButtonForward->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(VideoWindows, AFrameCountThatComesAfterTheLoadIsShown) {
    // Matroska keeps no count of its frames, and no time is left to count them during the load:
    // the label shows the count once it has been made.
    const QString file = video_fixtures::shared(Kind::MixedRateMkv);
    const qint64 frames = video_fixtures::probe(file).videoPackets;
    device->setFrameCountBudgetMs(0);
    load(file);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    const QString atLoad = Form1->Label4->text();
    const QString expected = QStringLiteral("%1 frames").arg(frames);
    EXPECT_TRUE(waitUntil([&] { return Form1->Label4->text() == expected; }, 60000))
        << "the label shows " << Form1->Label4->text().toStdString() << " (" << atLoad.toStdString() << " after the load)";
    EXPECT_EQ(Form1->LenFr, frames);
    EXPECT_EQ(Form1->MediaPlayer1->TimeFormat, TMPTimeFormats::tfMilliseconds);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

// The length label names the time of the last frame, as the frame label counts the frames:
// the time the counter reads, and a click logs, on the last frame one steps to.
class LengthOfVideo : public VideoWindows, public ::testing::WithParamInterface<Kind> {};

TEST_P(LengthOfVideo, NamesTheLastFrame) {
    const QString file = video_fixtures::shared(GetParam());
    ASSERT_FALSE(file.isEmpty());
    const QString expected = lastFrameStamp(file);
    loadAndRefresh(file);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->Label5->text(), expected);
    if (GetParam() == Kind::CutMkv || GetParam() == Kind::CutTs) {
        // These containers state the length of the sound, which starts before the pictures.
        EXPECT_EQ(time_stamp::format(Form1->LenMS), QStringLiteral("000:08.1"));
        EXPECT_EQ(expected, QStringLiteral("000:08.0"));
    }
    // On the last frame the counter reads the length: stepped onto from the last whole second,
    // Forward stays there at the end.
    Form1->TrackBar1->setValue(Form1->LenSe);
    Form1->TrackBar1->setValue(std::max(0, Form1->LenSe - 1));
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    int before = -1;
    for (int i = 0; i < 60 && frame() != before; ++i) {
        before = frame();
        tick();
    }
    EXPECT_EQ(counter(), Form1->Label5->text()) << "on frame " << frame();
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, LengthOfVideo,
                         ::testing::Values(Kind::Avi, Kind::Wmv, Kind::Mpg, Kind::Mp4, Kind::CutMp4, Kind::LateStartTs,
                                           Kind::CutMkv, Kind::CutTs),
                         formatName);

TEST_F(VideoWindows, ALengthFoundAfterTheLoadIsShown) {
    // With no time to read the frames during the load, the label shows the length the file
    // states until the last frame has been found: by the count of a Matroska file's frames, or
    // after an MP4's index has counted them, in the run of its last keyframe.
    const struct {
        Kind kind;
        const char* stated;
        const char* last;
    } cases[] = {{Kind::CutMkv, "000:08.1", "000:08.0"}, {Kind::Mp4, "000:04.0", "000:03.9"}};
    device->setFrameCountBudgetMs(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(video_fixtures::kindName(c.kind));
        const QString file = video_fixtures::shared(c.kind);
        load(file);
        EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
        EXPECT_EQ(time_stamp::format(Form1->LenMS), QString::fromLatin1(c.stated));
        EXPECT_TRUE(waitUntil([&] { return Form1->Label5->text() == QString::fromLatin1(c.last); }, 60000))
            << "the label shows " << Form1->Label5->text().toStdString();
        EXPECT_EQ(Form1->Label4->text(), QStringLiteral("%1 frames").arg(video_fixtures::probe(file).videoPackets));
    }
}

TEST_F(VideoWindows, AHighFrameRateVideoIsLabelledWithTheFramesItHas) {
    // 59.94 frames a second, as phones and cameras record: every frame counted is one a user
    // can step through, however many there are a second.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("fast.mp4"));
    QString error;
    ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, 160, 90, 60000.0 / 1001, 20.0,
                                                 {"-c:v", "libx264", "-preset", "ultrafast", "-r", "60000/1001"},
                                                 false, &error))
        << error.toStdString();
    const qint64 frames = video_fixtures::probe(file).videoPackets;
    ASSERT_GT(frames, 1100);
    load(file);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->LenFr, frames);
    EXPECT_EQ(Form1->Label4->text(), QStringLiteral("%1 frames").arg(frames));
}

TEST_F(VideoWindows, VideoShorterThanASecondLoadsFully) {
    load(video_fixtures::shared(Kind::ShortAvi));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->LenSe, 0);
    EXPECT_EQ(Form1->LenFr, 15);
    EXPECT_EQ(Form1->Label4->text(), QStringLiteral("15 frames"));
    EXPECT_EQ(Form1->Label5->text(), QStringLiteral("000:00.4")) << "the last of 15 frames at 30 fps";
    EXPECT_EQ(Form1->TrackBar1->maximum(), 0);
    EXPECT_TRUE(Form1->Loaded);
    EXPECT_TRUE(Form1->TimeWithVideo->isChecked());
    tick();
    EXPECT_EQ(frame(), 0);
}

// The message of a file the media service cannot read: its name and the service's reason.
QString cannotOpen(const QString& file) {
    return QStringLiteral("Cannot open file \"%1\". Unrecognized file format").arg(file);
}

// Sound files: an MP3 without a picture, one with its cover art, an M4A.
class SoundOnlyFile : public VideoWindows, public ::testing::WithParamInterface<Kind> {};

TEST_P(SoundOnlyFile, LoadsWithNoPictureAndTheVideoWindowSaysSo) {
    const bool hasCover = GetParam() == Kind::SoundWithCover;
    Form1->MLVideo->trigger();
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    load(video_fixtures::shared(GetParam()));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(Form1->VidDisp, TRect{});
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("0 X 0"));
    EXPECT_EQ(Form1->Label4->text(), QStringLiteral("0 frames"));
    EXPECT_EQ(Form2->Panel1->size(), QSize(0, 0));

    // In the picture's place the window says that there is none, under the cover art where
    // the file has one; the window is the note's size, every word of it readable.
    ASSERT_TRUE(Form2->NoPictureNote->isVisible());
    EXPECT_TRUE(Form2->NoPictureText->text().contains(QStringLiteral("no picture, only sound")))
        << Form2->NoPictureText->text().toStdString();
    EXPECT_EQ(Form2->size(), Form2->NoPictureNote->size());
    EXPECT_GE(Form2->NoPictureText->height(), Form2->NoPictureText->heightForWidth(Form2->NoPictureText->width()));
    EXPECT_GE(Form2->NoPictureText->width(), 200);
    EXPECT_EQ(Form2->NoPictureCover->isVisible(), hasCover);
    if (hasCover) {
        EXPECT_EQ(Form2->NoPictureCover->pixmap().size(), QSize(320, 180));
        const QImage shot = Form2->grab().toImage();
        const QRect cover = Form2->NoPictureCover->geometry();
        const QPoint left = cover.center() - QPoint(cover.width() / 4, 0);
        const QPoint right = cover.center() + QPoint(cover.width() / 4, 0);
        EXPECT_GT(qRed(shot.pixel(left)), 200);
        EXPECT_LT(qBlue(shot.pixel(left)), 60);
        EXPECT_GT(qBlue(shot.pixel(right)), 200);
        EXPECT_LT(qRed(shot.pixel(right)), 60);
    }

    // The video window stays on the screen, and "Video" places and shows it as ever.
    ASSERT_TRUE(Form2->windowHandle());
    EXPECT_TRUE(Form2->windowHandle()->isVisible());
    Form1->MLVideo->trigger();
    EXPECT_TRUE(Form2->windowHandle()->isVisible());
    tick();  // the refresh has no picture to step
    EXPECT_EQ(Form1->MediaPlayer1->Position(), 0);
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return !Form1->Playing; }, 10000));
    EXPECT_GE(counter(), QStringLiteral("000:01.0")) << "the counter did not follow the sound";

    // A video loaded next takes the window back for its picture.
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    EXPECT_FALSE(Form2->NoPictureNote->isVisible());
    EXPECT_EQ(Form2->size(), QSize(321, 241));
    EXPECT_EQ(frame(), 0);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(VideoWindows, SoundOnlyFile,
                         ::testing::Values(Kind::SoundOnly, Kind::SoundWithCover, Kind::SoundM4a), formatName);

TEST_F(VideoWindows, AFailedLoadAfterASoundFileTakesTheNoteAway) {
    Form1->MLVideo->trigger();
    load(video_fixtures::shared(Kind::SoundWithCover));
    ASSERT_TRUE(Form2->NoPictureNote->isVisible());
    load(video_fixtures::shared(Kind::TextAvi));
    EXPECT_EQ(errors.messages, QStringList{cannotOpen(video_fixtures::shared(Kind::TextAvi))});
    EXPECT_FALSE(Form2->NoPictureNote->isVisible()) << "the note of a file no longer open";
}

TEST_F(VideoWindows, UnreadableFileGivesTheErrorBoxAndChangesNothingShown) {
    load(video_fixtures::shared(Kind::TextAvi));
    EXPECT_EQ(errors.messages, QStringList{cannotOpen(video_fixtures::shared(Kind::TextAvi))});
    EXPECT_FALSE(Form1->Loaded);
    EXPECT_FALSE(Form1->ButtonForward->isEnabled());

    // After a good video, a failed load leaves the earlier captions but no device.
    errors.messages.clear();
    loadAndRefresh(video_fixtures::shared(Kind::Avi));
    Form1->MZoom50->trigger();
    tick();
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    tick();
    load(video_fixtures::shared(Kind::TextAvi));
    EXPECT_EQ(errors.messages, QStringList{cannotOpen(video_fixtures::shared(Kind::TextAvi))});
    EXPECT_EQ(Form1->MediaPlayer1->FileName, video_fixtures::shared(Kind::TextAvi));
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("321 X 241"));
    EXPECT_TRUE(Form1->Loaded);
    EXPECT_FALSE(Form1->MediaPlayer1->isOpen());
    expectIdle();  // the stepping that ran on the closed video is over

    // Zoom, pan and the refresh do nothing while no device is open.
    const QRect panel = Form2->Panel1->geometry();
    Form1->MZoom200->trigger();
    EXPECT_EQ(Form1->Label3->text(), QStringLiteral("50%"));
    QTest::mousePress(Form2->Panel1, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(Form2->Panel1, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_EQ(Form2->Panel1->geometry(), panel);
    EXPECT_FALSE(Form1->Timer1->enabled());

    // Each transport command reports the missing device once and leaves the transport idle.
    errors.messages.clear();
    for (QPushButton* b : {Form1->ButtonPLAY, Form1->ButtonForward, Form1->ButtonBackward, Form1->ButtonZERO}) {
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")}) << b->objectName().toStdString();
        errors.messages.clear();
        expectIdle();
    }
    Form1->TrackBar1->setValue(1);
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});

    // A good load brings everything back.
    errors.messages.clear();
    loadAndRefresh(video_fixtures::shared(Kind::Wmv));
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(frame(), 0);
}

TEST_F(VideoWindows, ReloadingAnMp4CutShortSinceItWasLoadedNamesTheFile) {
    // An MP4 keeps its index at its end: cut short, it is no video any more. The main window
    // still shows the figures of the file as it was, so the message says which file failed.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("take 2.mp4"));
    QString error;
    ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, 320, 240, 30, 3,
                                                 {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"}, true, &error))
        << error.toStdString();
    loadAndRefresh(file);
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    {
        QFile cut(file);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        ASSERT_TRUE(cut.resize(cut.size() * 6 / 10));
    }
    load(file);
    EXPECT_EQ(errors.messages, QStringList{cannotOpen(file)});
    EXPECT_FALSE(Form1->MediaPlayer1->isOpen());
    EXPECT_EQ(Form1->Label7->text(), QStringLiteral("320 X 240"));
}

TEST_F(VideoWindows, TruncatedFileFailsOrPlaysWhatItHas) {
    load(video_fixtures::shared(Kind::TruncatedAvi));
    if (!Form1->Loaded) {
        ASSERT_EQ(errors.messages.size(), 1);
        return;
    }
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    tick();
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([] { return !Form1->Playing; }, 15000)) << "the play never ended";
    QTest::mouseClick(Form1->ButtonZERO, Qt::LeftButton);
    tick();
    EXPECT_EQ(frame(), 0);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

// ---- A video file that changes while it plays ----

enum class FileChange { CutToAQuarter, LastPartOverwritten };

std::string changeName(const ::testing::TestParamInfo<FileChange>& info) {
    return info.param == FileChange::CutToAQuarter ? "CutToAQuarter" : "LastPartOverwritten";
}

// Changes the file in place, as another program writing to it does.
void changeFile(const QString& path, FileChange change) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    if (change == FileChange::CutToAQuarter) {
        ASSERT_TRUE(file.resize(size / 4));
        return;
    }
    const qint64 from = size / 5;
    ASSERT_TRUE(file.seek(from));
    ASSERT_EQ(file.write(QByteArray(size - from, '\0')), size - from);
}

class FileChangedWhilePlaying : public VideoWindows, public ::testing::WithParamInterface<FileChange> {};

TEST_P(FileChangedWhilePlaying, ThePlayEndsAtTheLastFrameShownAndTheUserIsToldWhy) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("changing.avi"));
    const double fps = 30;
    QString error;
    ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, 320, 240, fps, 12,
                                                 {"-c:v", "mpeg4", "-q:v", "3", "-c:a", "libmp3lame"}, true, &error))
        << error.toStdString();
    loadAndRefresh(file);
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(waitUntil([] { return Form1->MediaPlayer1->Position() > 300; }, 20000));
    changeFile(file, GetParam());

    // The play runs out where the file's readable part ends: the transport comes to rest as at
    // the end of the media, and the user learns why.
    ASSERT_TRUE(waitUntil([] { return !Form1->Playing; }, 30000)) << "the play never ended";
    ASSERT_TRUE(waitUntil([&] { return !errors.messages.isEmpty(); }, 5000)) << "no message";
    expectIdle();
    EXPECT_TRUE(errors.messages[0].contains(file)) << errors.messages[0].toStdString();
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("changed"))) << errors.messages[0].toStdString();

    // Time stamps name the frame the picture stopped at, now and later, never the length.
    const int shown = frame();
    ASSERT_GT(shown, 0);
    const QString there = stamp(shown, fps);
    EXPECT_LT(Form1->MediaPlayer1->Position(), Form1->LenMS - 1000);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), there);
    EXPECT_EQ(counter(), there);
    // Later too: once the renderer has nothing left to draw and what it drew has arrived.
    ASSERT_TRUE(waitUntil([&] { return device->renderIdle(); }, 10000)) << "the renderer is still drawing";
    runPostedEvents();
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), there);
    EXPECT_EQ(frame(), shown);

    // Play again starts from the beginning, as at the end, and ends there again; the user has
    // been told once.
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(waitUntil([] { return Form1->MediaPlayer1->Position() < 300 || !Form1->Playing; }, 20000));
    ASSERT_TRUE(waitUntil([] { return !Form1->Playing; }, 30000)) << "the second play never ended";
    EXPECT_LT(Form1->MediaPlayer1->Position(), Form1->LenMS - 1000);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), stamp(frame(), fps));
    // The device tells of a changed file right after the end, through the event loop: a second
    // message would have arrived once what is posted has run.
    runPostedEvents();
    EXPECT_EQ(errors.messages.size(), 1) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(VideoWindows, FileChangedWhilePlaying,
                         ::testing::Values(FileChange::CutToAQuarter, FileChange::LastPartOverwritten), changeName);

// A file cut short before it was loaded (a copy that broke off, a recording that never
// finished) keeps the length its header gives. The play runs out at its last readable frame.
class DamagedFileEnd : public VideoWindows, public ::testing::WithParamInterface<bool> {};

TEST_P(DamagedFileEnd, ThePlayEndsAtTheLastFrameShownAndTheUserIsToldWhy) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("damaged.mkv"));
    const double fps = 24000.0 / 1001.0;
    const bool withSound = GetParam();
    QString error;
    ASSERT_TRUE(video_fixtures::makeBarcodeVideo(file, 320, 240, fps, 8, {"-c:v", "libx264", "-g", "24"},
                                                 withSound, &error))
        << error.toStdString();
    {
        QFile cut(file);
        ASSERT_TRUE(cut.open(QIODevice::ReadWrite));
        ASSERT_TRUE(cut.resize(cut.size() * 55 / 100));
    }
    loadAndRefresh(file);
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    ASSERT_GT(Form1->LenMS, 7000) << "the header's length is the whole file's";
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(waitUntil([] { return !Form1->Playing; }, 30000)) << "the play never ended";
    ASSERT_TRUE(waitUntil([&] { return !errors.messages.isEmpty(); }, 5000)) << "no message";
    expectIdle();
    EXPECT_TRUE(errors.messages[0].contains(file)) << errors.messages[0].toStdString();
    EXPECT_TRUE(errors.messages[0].contains(QStringLiteral("cannot be read to its end")))
        << errors.messages[0].toStdString();

    ASSERT_TRUE(waitUntil([&] { return device->renderIdle(); }, 10000)) << "the renderer is still drawing";
    runPostedEvents();
    const int shown = frame();
    ASSERT_GT(shown, 0);
    EXPECT_LT(Form1->MediaPlayer1->Position(), Form1->LenMS - 1000);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), stamp(shown, fps));
    EXPECT_EQ(counter(), stamp(shown, fps));
    EXPECT_EQ(errors.messages.size(), 1) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(VideoWindows, DamagedFileEnd, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithSound" : "Silent");
                         });

TEST_F(VideoWindows, FiftyLoadsInARowKeepMemoryFlat) {
    const QString files[] = {video_fixtures::shared(Kind::Avi), video_fixtures::shared(Kind::Wmv),
                             video_fixtures::shared(Kind::Mpg), video_fixtures::shared(Kind::ShortAvi)};
    qint64 afterWarmUp = 0;
    for (int i = 0; i < 50; ++i) {
        loadAndRefresh(files[i % 4]);
        ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
        ASSERT_EQ(frame(), 0) << "load " << i;
        if (i == 9)
            afterWarmUp = residentKb();
    }
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed memory back for a while, and its leak check at exit takes
    // the place of this measure.
    (void)afterWarmUp;
#else
    const qint64 growthKb = residentKb() - afterWarmUp;
    EXPECT_LT(growthKb, 20 * 1024) << "resident memory grew by " << growthKb << " kB over 40 loads";
#endif
}

}  // namespace

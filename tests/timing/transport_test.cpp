// The counter and its transport, in both timing modes, over the scripted media device.
#include "fixtures/window_fixture.h"

#include "base/app_error.h"
#include "timing/main_form.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>

namespace {

class TransportTest : public WindowFixture {
protected:
    // Opens a video the way a load leaves the player: open, milliseconds, AutoRewind, the
    // buttons enabled and time-with-video mode on.
    void openVideo(const FakeMediaDevice::Media& media = {}) {
        device.willOpen(media);
        Form1->MediaPlayer1->FileName = QStringLiteral("clip.avi");
        Form1->MediaPlayer1->Open();
        Form1->MediaPlayer1->TimeFormat = TMPTimeFormats::tfMilliseconds;
        Form1->MediaPlayer1->AutoRewind = true;
        Form1->TrackBar1->setMaximum(int(media.lengthMs / 1000));
        for (QPushButton* b : {Form1->ButtonPLAY, Form1->ButtonZERO, Form1->ButtonForward, Form1->ButtonBackward})
            b->setEnabled(true);
        Form1->TimeWithVideo->setChecked(true);
        Form1->TimeVideo = true;
        Form1->Loaded = true;
        device.commands.clear();
    }

    void expectState(bool playing, bool step, const char* play, const char* forward,
                     const char* backward) {
        EXPECT_EQ(Form1->Playing, playing);
        EXPECT_EQ(Form1->Step, step);
        EXPECT_EQ(Form1->ButtonPLAY->text(), QString::fromLatin1(play));
        EXPECT_EQ(Form1->ButtonForward->text(), QString::fromLatin1(forward));
        EXPECT_EQ(Form1->ButtonBackward->text(), QString::fromLatin1(backward));
    }
    void expectIdle() {
        expectState(false, false, "Play", "Forward", "Backward");
        EXPECT_FALSE(Form1->Timer1->enabled());
    }
    QString counter() const { return Form1->Label1->text(); }
};

// ---- No-Video mode ----

TEST_F(TransportTest, CounterCountsWholeSecondsWhileStampsCarryTenths) {
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    expectState(true, false, "Stop", "Forward", "Backward");
    EXPECT_TRUE(Form1->Timer1->enabled());
    EXPECT_EQ(Form1->Timer1->interval(), 100);

    clock.advanceMs(1600);
    tick();
    EXPECT_EQ(counter(), QStringLiteral("000:02.0"));
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:01.6"));

    clock.advanceMs(900);  // 2.5 s: half a second rounds to the even 2
    tick();
    EXPECT_EQ(counter(), QStringLiteral("000:02.0"));

    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    expectIdle();
    EXPECT_TRUE(device.commands.isEmpty()) << "no media command without a video";
}

TEST_F(TransportTest, StampsCountFromTheLastPlayEvenWhileStopped) {
    clock.advanceMs(1234);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:01.2")) << "from the start before any Play";

    Form1->ButtonPLAYClick();
    clock.advanceMs(5000);
    Form1->ButtonPLAYClick();  // stop
    Form1->ButtonZEROClick();
    clock.advanceMs(700);
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:05.7"));
}

TEST_F(TransportTest, WallClockKeepsCountingPastAThousandMinutes) {
    Form1->ButtonPLAYClick();
    clock.advanceMs(1000LL * 60 * 1000 + 1500);
    tick();
    EXPECT_EQ(counter(), QStringLiteral("1000:02.0"));
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("1000:01.5"));
}

TEST_F(TransportTest, ZeroStopsEverythingAndShowsZero) {
    Form1->ButtonPLAYClick();
    clock.advanceMs(3000);
    tick();
    Form1->ButtonZEROClick();
    expectIdle();
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    EXPECT_FALSE(Form1->OneTime) << "no refresh is armed without a video";
}

TEST_F(TransportTest, TimeWithVideoSwitchesModeAndButtons) {
    struct Expect {
        bool timeVideo;
        bool play, zero, forward, backward;
        int interval;
    };
    // Without a video: on disables all four, off gives Play and Zero back.
    const Expect steps[] = {{true, false, false, false, false, 100}, {false, true, true, false, false, 1000}};
    for (const auto& e : steps) {
        Form1->TimeWithVideo->trigger();
        EXPECT_EQ(Form1->TimeVideo, e.timeVideo);
        EXPECT_EQ(Form1->TimeWithVideo->isChecked(), e.timeVideo);
        EXPECT_EQ(Form1->ButtonPLAY->isEnabled(), e.play);
        EXPECT_EQ(Form1->ButtonZERO->isEnabled(), e.zero);
        EXPECT_EQ(Form1->ButtonForward->isEnabled(), e.forward);
        EXPECT_EQ(Form1->ButtonBackward->isEnabled(), e.backward);
        EXPECT_EQ(Form1->Timer1->interval(), e.interval);
        EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
        expectIdle();
    }
}

TEST_F(TransportTest, TimeWithVideoWithoutAVideoReadsPositionZero) {
    Form1->TimeWithVideo->trigger();
    clock.advanceMs(4200);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:00.0"));
    Form1->ButtonPLAYClick();  // the button is disabled, but the command still works
    tick();
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(TransportTest, MovingTheBarWithoutAVideoShowsTheErrorOnce) {
    Form1->Label1->setText(QStringLiteral("000:03.0"));
    Form1->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    EXPECT_EQ(Form1->TrackBar1->value(), Form1->TrackBar1->pageStep()) << "the bar keeps its new place";
    EXPECT_EQ(counter(), QStringLiteral("000:03.0"));

    // A step against the end leaves the value as it was, and still runs the handler.
    errors.messages.clear();
    Form1->TrackBar1->setValue(0);
    errors.messages.clear();
    Form1->TrackBar1->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
}

// Where a press lands on the bar: its handle, or the groove to the right of the handle.
QPoint handleCentre() {
    QStyleOptionSlider option;
    option.initFrom(Form1->TrackBar1);
    option.orientation = Qt::Horizontal;
    option.minimum = Form1->TrackBar1->minimum();
    option.maximum = Form1->TrackBar1->maximum();
    option.sliderPosition = Form1->TrackBar1->sliderPosition();
    option.sliderValue = Form1->TrackBar1->value();
    option.tickPosition = Form1->TrackBar1->tickPosition();
    return Form1->TrackBar1->style()
        ->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, Form1->TrackBar1)
        .center();
}
QPoint grooveRightOfHandle() { return {Form1->TrackBar1->width() - 20, handleCentre().y()}; }

// The action a slider repeats while the mouse is held on it; none when its repeat timer is off.
QAbstractSlider::SliderAction repeatActionOf(const QAbstractSlider* slider) {
    struct Reader : QAbstractSlider {
        using QAbstractSlider::repeatAction;
    };
    return (slider->*&Reader::repeatAction)();
}

TEST_F(TransportTest, AGrooveClickWithoutAVideoShowsOneBoxAndPagesNoFurther) {
    Form1->show();
    // The error box opens inside the press and takes the release: the bar never sees it.
    QTest::mousePress(Form1->TrackBar1, Qt::LeftButton, {}, grooveRightOfHandle());
    const int paged = Form1->TrackBar1->value();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    // Held on the groove, the bar pages again from its repeat timer, half a second after the
    // press: none may be left armed. (A repeat action other than none keeps that timer running.)
    EXPECT_EQ(repeatActionOf(Form1->TrackBar1), QAbstractSlider::SliderNoAction) << "the bar goes on paging";
    QCoreApplication::processEvents();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    EXPECT_EQ(Form1->TrackBar1->value(), paged) << "the bar went on paging";
    QTest::mouseRelease(Form1->TrackBar1, Qt::LeftButton, {}, grooveRightOfHandle());

    // The next click is one more change, with one more box.
    QTest::mouseClick(Form1->TrackBar1, Qt::LeftButton, {}, grooveRightOfHandle());
    EXPECT_EQ(errors.messages.size(), 2);
}

TEST_F(TransportTest, AClickOnTheHandleRunsTheChangeHandler) {
    Form1->show();
    // Without a video: the one box of the failed seek.
    QTest::mouseClick(Form1->TrackBar1, Qt::LeftButton, {}, handleCentre());
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    EXPECT_EQ(Form1->TrackBar1->value(), 0);

    errors.messages.clear();
    openVideo({.lengthMs = 10000});
    Form1->TrackBar1->setValue(3);
    device.commands.clear();
    Form1->Label1->setText(QStringLiteral("000:07.5"));
    QTest::mouseClick(Form1->TrackBar1, Qt::LeftButton, {}, handleCentre());
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("seek 3000")});
    EXPECT_EQ(counter(), QStringLiteral("000:03.0"));
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(TransportTest, ErrorBoxKeepsWhatTheHandlerChangedBeforeTheFailure) {
    // Zero after the user moved the bar: the seek back to 0 fails, after the counter was set.
    Form1->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    errors.messages.clear();
    Form1->ButtonPLAYClick();
    QTest::mouseClick(Form1->ButtonZERO, Qt::LeftButton);
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    expectIdle();
}

// ---- Time-with-video mode ----

TEST_F(TransportTest, PlayFollowsTheVideoUntilItsEndIsReported) {
    openVideo({.lengthMs = 10000});
    QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton);
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("play")});
    expectState(true, false, "Stop", "Forward", "Backward");

    device.position = 4321;
    tick();
    EXPECT_EQ(counter(), QStringLiteral("000:04.3"));
    EXPECT_EQ(Form1->TrackBar1->value(), 4);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:04.3"));

    device.reachEnd();
    expectIdle();
    EXPECT_EQ(counter(), QStringLiteral("000:10.0")) << "the counter names where the play ended";
    EXPECT_EQ(Form1->TrackBar1->value(), 10);
    EXPECT_EQ(device.commands.last(), QStringLiteral("pause")) << "the bar's move seeks nothing";
}

// Between the last tick and the stop the video moves on: the counter and the bar then show
// the frame the transport stopped at, the time a click logs, and seek nothing.
TEST_F(TransportTest, ComingToRestShowsThePositionTheVideoStoppedAt) {
    struct Case {
        const char* name;
        bool stepping;  // else playing
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"Play pressed again", false, [] { QTest::mouseClick(Form1->ButtonPLAY, Qt::LeftButton); }},
        {"Forward pressed again", true, [] { QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton); }},
        {"Backward ending stepping", true, [] { QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openVideo({.lengthMs = 10000, .frameMs = 40});
        Form1->TrackBar1->setValue(3);
        if (c.stepping)
            Form1->ButtonForwardClick();
        else
            Form1->ButtonPLAYClick();
        device.position = 3920;
        tick();
        ASSERT_EQ(counter(), QStringLiteral("000:03.9"));
        device.position = 4083;  // the video moved on after the tick
        device.commands.clear();
        c.stop();
        expectIdle();
        EXPECT_EQ(counter(), QStringLiteral("000:04.0"));
        EXPECT_EQ(counter(), Form1->GetMediaPlayerPosition());
        EXPECT_EQ(Form1->TrackBar1->value(), 4);
        EXPECT_TRUE(device.commands.filter(QStringLiteral("seek")).isEmpty()) << device.commands.join(u',').toStdString();
        EXPECT_EQ(device.position, 4083);
    }
}

TEST_F(TransportTest, NoVideoModeStopKeepsTheWallClockReading) {
    openVideo({.lengthMs = 10000});
    Form1->TimeWithVideo->trigger();  // off: the wall clock counts, the video stays
    ASSERT_FALSE(Form1->TimeVideo);
    Form1->ButtonPLAYClick();
    clock.advanceMs(3000);
    tick();
    device.position = 7777;
    Form1->ButtonPLAYClick();
    EXPECT_EQ(counter(), QStringLiteral("000:03.0"));
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    Form1->DoOneTime();
    tick();
    EXPECT_EQ(counter(), QStringLiteral("000:03.0")) << "the refresh of the picture leaves the wall clock";
}

TEST_F(TransportTest, PlayAtTheEndStartsAgainFromTheBeginning) {
    openVideo({.lengthMs = 10000});
    device.position = 10000;
    Form1->ButtonPLAYClick();
    EXPECT_EQ(device.commands, (QStringList{QStringLiteral("seek 0"), QStringLiteral("play")}));
}

// At the end Play and Forward start again from the beginning; Backward and Left step back from
// where the video stands, as anywhere else.
TEST_F(TransportTest, AtTheEndForwardStartsAgainAndBackwardStepsBack) {
    const struct {
        const char* what;
        std::function<void()> press;
        QStringList commands;
    } cases[] = {
        {"Forward", [] { Form1->ButtonForwardClick(); tick(); }, {"pause", "seek 0", "step 1"}},
        {"Right", [] { Form1->StepOneFrame(+1); }, {"pause", "seek 0", "step 1"}},
        {"Backward", [] { Form1->ButtonBackwardClick(); tick(); }, {"pause", "step -1"}},
        {"Left", [] { Form1->StepOneFrame(-1); }, {"pause", "step -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        openVideo({.lengthMs = 10000, .frameMs = 40});
        device.position = 10000;
        c.press();
        EXPECT_EQ(device.commands, c.commands);
        Form1->StopForward();
    }
}

TEST_F(TransportTest, OnlyAPlayThatReachesTheEndIsReported) {
    openVideo();
    Form1->ButtonPLAYClick();
    Form1->ButtonForwardClick();  // cuts the play short: stepping starts and must go on
    device.reachEnd();
    expectState(false, true, "Play", "Stop", "Backward");
    EXPECT_TRUE(Form1->Timer1->enabled());
}

TEST_F(TransportTest, ForwardAndBackwardStepOneFrameATick) {
    openVideo({.lengthMs = 10000, .frameMs = 40});
    Form1->SpeedChange(4);
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    expectState(false, true, "Play", "Stop", "Backward");
    EXPECT_EQ(Form1->Timer1->interval(), 120);
    EXPECT_EQ(Form1->MediaPlayer1->Frames, 1);
    for (int k = 1; k <= 3; ++k)
        tick();
    EXPECT_EQ(device.position, 120);
    EXPECT_EQ(counter(), QStringLiteral("000:00.1"));

    // Backward while stepping forward ends stepping; it does not reverse it.
    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectIdle();
    EXPECT_EQ(Form1->MediaPlayer1->Frames, -1);

    QTest::mouseClick(Form1->ButtonBackward, Qt::LeftButton);
    expectState(false, true, "Play", "Forward", "Stop");
    tick();
    tick();
    EXPECT_EQ(device.position, 40);
    EXPECT_EQ(device.commands.filter(QStringLiteral("step")),
              (QStringList{"step 1", "step 1", "step 1", "step -1", "step -1"}));

    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    expectIdle();
    QTest::mouseClick(Form1->ButtonForward, Qt::LeftButton);
    EXPECT_EQ(Form1->MediaPlayer1->Frames, 1) << "the next Forward steps forward again";
}

TEST_F(TransportTest, ForwardDuringPlayStopsThePlay) {
    openVideo();
    Form1->ButtonPLAYClick();
    device.commands.clear();
    Form1->ButtonForwardClick();
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("pause")});
    expectState(false, true, "Play", "Stop", "Backward");
}

TEST_F(TransportTest, ZeroSeeksToTheStartAndArmsTheOneShotStep) {
    openVideo({.lengthMs = 10000, .frameMs = 250});  // 4 fps: the second frame would show in the tenths
    device.position = 5000;
    Form1->ButtonZEROClick();
    EXPECT_EQ(device.commands, (QStringList{QStringLiteral("pause"), QStringLiteral("seek 0")}));
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_TRUE(Form1->OneTime);
    EXPECT_TRUE(Form1->Timer1->enabled());
    EXPECT_EQ(Form1->Timer1->interval(), 100);

    tick();
    EXPECT_FALSE(Form1->OneTime);
    EXPECT_FALSE(Form1->Timer1->enabled());
    EXPECT_EQ(device.commands.last(), QStringLiteral("pause")) << "a step of no frames";
    EXPECT_EQ(device.position, 0) << "the video stands at its first frame";
    EXPECT_EQ(counter(), QStringLiteral("000:00.0"));
    EXPECT_EQ(counter(), Form1->GetMediaPlayerPosition());
}

// The one-shot step after a zoom or a drag, one frame before a bar's second boundary: it draws
// the frame there, and the picture, the counter and the bar stay.
TEST_F(TransportTest, OneShotStepDrawsTheFrameShownAndMovesNothing) {
    openVideo({.lengthMs = 10000, .frameMs = 40});
    Form1->TrackBar1->setValue(2);
    device.position = 2980;
    Form1->Label1->setText(Form1->SetFrameDisplay(2980));
    device.commands.clear();
    Form1->DoOneTime();
    EXPECT_EQ(Form1->MediaPlayer1->Frames, 0);
    tick();
    EXPECT_EQ(device.position, 2980);
    EXPECT_EQ(counter(), QStringLiteral("000:02.9"));
    EXPECT_EQ(Form1->TrackBar1->value(), 2);
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("pause")});

    // At the end, where a step forward would start again from the beginning, too.
    device.position = 10000;
    Form1->DoOneTime();
    tick();
    EXPECT_EQ(device.position, 10000);
    EXPECT_EQ(device.commands.filter("seek"), QStringList{});
}

// A user who moves the bar while the refresh armed by a load or Zero is still pending (its tick
// left out while the seeks waited) gets the frame the bar names, not the one after it. A move
// of the bar by the program, as Zero makes, keeps the refresh.
TEST_F(TransportTest, AUserSeekOnTheBarDropsAPendingRefresh) {
    const struct {
        const char* action;
        std::function<void()> perform;
    } cases[] = {
        {"page step", [] { Form1->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepAdd); }},
        {"Page Up key", [] { QTest::keyClick(Form1->TrackBar1, Qt::Key_PageUp); }},
        {"Right key", [] { QTest::keyClick(Form1->TrackBar1, Qt::Key_Right); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        openVideo({.lengthMs = 60000, .frameMs = 40});
        Form1->TrackBar1->setValue(0);
        device.position = 0;
        Form1->ButtonZEROClick();
        ASSERT_TRUE(Form1->OneTime);
        device.commands.clear();
        c.perform();
        const qint32 seconds = Form1->TrackBar1->value();
        ASSERT_GT(seconds, 0);
        EXPECT_EQ(device.commands, QStringList{QStringLiteral("seek %1").arg(seconds * 1000)});
        EXPECT_FALSE(Form1->OneTime);
        EXPECT_FALSE(Form1->Timer1->enabled()) << "a tick would step the video on";
        EXPECT_EQ(device.position, seconds * 1000);
        EXPECT_EQ(counter(), Form1->GetMediaPlayerPosition()) << "the counter names the frame shown";
    }

    // The program's own move of the bar leaves the refresh to its tick.
    device.position = 5000;
    Form1->TrackBar1->setValue(5);
    Form1->ButtonZEROClick();
    EXPECT_TRUE(Form1->OneTime);
    tick();
    EXPECT_EQ(device.commands.last(), QStringLiteral("pause"));
}

// While a play goes on the bar seeks nothing: the refresh stays for the next Play's first tick.
TEST_F(TransportTest, ABarActionDuringPlayKeepsThePendingRefresh) {
    openVideo({.lengthMs = 60000, .frameMs = 40});
    Form1->DoOneTime();
    Form1->ButtonPLAYClick();
    ASSERT_TRUE(Form1->Playing);
    Form1->TrackBar1->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_TRUE(Form1->OneTime);
}

// A refresh still pending when Play starts (Play pressed right after Zero or a load, before
// the refresh's tick) is dropped: the play draws its pictures, goes on, and the counter follows.
TEST_F(TransportTest, APendingRefreshLeavesAPlayThatStartsGoing) {
    const struct {
        const char* how;
        std::function<void()> arm;
    } cases[] = {
        {"Zero", [] { Form1->ButtonZEROClick(); }},
        {"a refresh put off by a stop", [] { Form1->DoOneTime(); Form1->StopForward(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        openVideo({.lengthMs = 10000, .frameMs = 40});
        c.arm();
        ASSERT_TRUE(Form1->OneTime);
        Form1->ButtonPLAYClick();
        device.commands.clear();
        for (const qint32 at : {120, 240}) {
            device.position = at;
            tick();
            EXPECT_FALSE(Form1->OneTime);
            EXPECT_TRUE(Form1->Timer1->enabled()) << "the play's ticks stopped";
            EXPECT_TRUE(Form1->Playing);
            EXPECT_EQ(Form1->ButtonPLAY->text(), QStringLiteral("Stop"));
            EXPECT_EQ(counter(), Form1->SetFrameDisplay(at)) << "the counter does not follow the play";
        }
        EXPECT_FALSE(device.commands.contains(QStringLiteral("pause"))) << device.commands.join(u',').toStdString();
        Form1->ButtonPLAYClick();
    }

    // Timing by the wall clock, the video stands: the refresh draws it on the first tick.
    openVideo({.lengthMs = 10000, .frameMs = 40});
    Form1->TimeWithVideo->trigger();  // off
    Form1->DoOneTime();
    Form1->ButtonPLAYClick();
    device.commands.clear();
    tick();
    EXPECT_FALSE(Form1->OneTime);
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("pause")});
}

TEST_F(TransportTest, BarSeeksOnlyWhileIdle) {
    openVideo({.lengthMs = 60000});
    Form1->TrackBar1->setValue(12);
    EXPECT_EQ(device.commands, QStringList{QStringLiteral("seek 12000")});
    EXPECT_EQ(counter(), QStringLiteral("000:12.0"));

    Form1->ButtonPLAYClick();
    device.commands.clear();
    Form1->TrackBar1->setValue(20);
    EXPECT_FALSE(device.commands.contains(QStringLiteral("seek 20000")));
}

TEST_F(TransportTest, TimeWithVideoOffKeepsTheVideoOutOfPlay) {
    openVideo({.lengthMs = 60000});
    Form1->TrackBar1->setValue(7);
    device.commands.clear();
    Form1->TimeWithVideo->trigger();  // off
    EXPECT_FALSE(Form1->TimeVideo);
    EXPECT_EQ(device.commands, (QStringList{"pause", "seek 0", "seek 0"}))
        << "stop, then the seek of the command and the one of the bar going back to 0";
    Form1->ButtonPLAYClick();
    EXPECT_FALSE(device.commands.contains(QStringLiteral("play")));
    // With the wall clock in charge, the bar still seeks the video and shows its second.
    Form1->ButtonPLAYClick();
    Form1->TrackBar1->setValue(9);
    EXPECT_EQ(device.commands.last(), QStringLiteral("seek 9000"));
    EXPECT_EQ(counter(), QStringLiteral("000:09.0"));
    clock.advanceMs(1500);
    EXPECT_EQ(Form1->GetMediaPlayerPosition(), QStringLiteral("000:01.5"));
}

TEST_F(TransportTest, FailingStepOnATickStopsTheTransportAndReportsOnce) {
    openVideo();
    Form1->ButtonForwardClick();
    device.dropDevice();
    tick();
    EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")});
    expectIdle();
    EXPECT_FALSE(Form1->OneTime);
}

TEST_F(TransportTest, TransportAfterTheDeviceIsGoneReportsOnceAndStaysIdle) {
    openVideo();
    device.dropDevice();
    for (QPushButton* button : {Form1->ButtonPLAY, Form1->ButtonForward, Form1->ButtonBackward, Form1->ButtonZERO}) {
        errors.messages.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(errors.messages, QStringList{QStringLiteral("No MCI device open")})
            << button->objectName().toStdString();
        expectIdle();
    }
}

TEST_F(TransportTest, NoRefreshIsArmedWhileNoDeviceIsOpen) {
    openVideo();
    device.dropDevice();
    Form1->DoOneTime();
    EXPECT_FALSE(Form1->OneTime);
    EXPECT_FALSE(Form1->Timer1->enabled());
}

// ---- Step rate ----

TEST_F(TransportTest, SpeedMenuSetsRateLabelAndTimerAtOnce) {
    struct Case {
        QAction* item;
        const char* label;
        int interval;
    };
    const Case cases[] = {
        {Form1->M30FPS, "30 FPS", 33}, {Form1->M15FPS, "15 FPS", 66}, {Form1->M10FPS, "10 FPS", 100},
        {Form1->M8FPS, "8 FPS", 120},  {Form1->M6FPS, "6 FPS", 150},  {Form1->M4FPS, "4 FPS", 250},
        {Form1->M2FPS, "2 FPS", 500},
    };
    openVideo();
    Form1->ButtonForwardClick();
    for (const auto& c : cases) {
        c.item->trigger();
        EXPECT_EQ(Form1->Rate, c.interval);
        EXPECT_EQ(Form1->Label2->text(), QString::fromLatin1(c.label));
        EXPECT_EQ(Form1->Timer1->interval(), c.interval) << "a running timer takes the rate at once";
        EXPECT_TRUE(Form1->Timer1->enabled());
    }
    for (int code : {0, -3, 8}) {
        Form1->SpeedChange(code);
        EXPECT_EQ(Form1->Rate, 100);
        EXPECT_EQ(Form1->Label2->text(), QStringLiteral("10 FPS"));
    }
}

TEST_F(TransportTest, RateWaitsForTheNextStepWhilePlaying) {
    Form1->ButtonPLAYClick();
    Form1->M2FPS->trigger();
    EXPECT_EQ(Form1->Timer1->interval(), 500) << "the counter follows at the new interval";
    Form1->ButtonPLAYClick();
    Form1->ButtonPLAYClick();
    EXPECT_EQ(Form1->Timer1->interval(), 100) << "the next Play sets 100 ms again";
}

}  // namespace

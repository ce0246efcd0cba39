// Reviewing a log against its video, on the real windows with the libmpv device on generated
// videos: going to a logged line's time from the log list (Enter, and the context menu), and the
// jumps of the video window's keys.
#include "app/forms.h"
#include "fixtures/error_recorder.h"
#include "fixtures/window_fixture.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "media_test_support.h"
#include "timing/main_form.h"
#include "timing/play_speed.h"
#include "timing/time_stamp.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

// Where the counter stands on each frame of a file: its time from the first frame shown, in
// whole milliseconds as the position reads.
struct FramePositions {
    QList<qint32> ms;
    FramePositions() = default;
    explicit FramePositions(const QString& file) {
        const QList<double> times = video_fixtures::shownFrameTimes(file);
        for (double t : times)
            ms << qint32(std::llround((t - times.first()) * 1000.0));
    }
    // The first frame whose position is at or after `target`; the last frame when none is.
    int firstAtOrAfter(qint32 target) const {
        for (int k = 0; k < ms.size(); ++k)
            if (ms[k] >= target)
                return k;
        return int(ms.size()) - 1;
    }
};

class Review : public ::testing::Test {
protected:
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }
    void load(Kind kind) {
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
        file = video_fixtures::shared(kind);
        ASSERT_FALSE(file.isEmpty());
        firstBarcode = video_fixtures::firstBarcode(kind);
        positions = FramePositions(file);
        ASSERT_GT(positions.ms.size(), 10);
        Form1->Edit1->setText(file);
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        ASSERT_TRUE(Form1->Loaded);
        ASSERT_TRUE(Form1->TimeVideo);
        tick();  // the refresh of the load
        lengthMs = Form1->MediaPlayer1->Length();
        Form4->show();
        Form4->Memo1->setPlainText(QStringLiteral("Pour\n"));
        Form4->ListBox1->lines()->clear();
    }
    // The log list holds these lines and the keyboard is on it.
    void logHolds(const QStringList& lines) {
        Form4->ListBox1->lines()->clear();
        for (const QString& line : lines)
            Form4->addLogLine(line);
        Form4->activateWindow();
        Form4->ListBox1->setFocus();
    }
    // Enter on line `row` of the log list.
    void enterOn(int row) {
        Form4->ListBox1->setItemIndex(row);
        QTest::keyClick(Form4->ListBox1, Qt::Key_Return);
    }
    // A right-click on line `row` of the log list, sent to the window as the mouse sends it;
    // the menu that opened, if any.
    QMenu* rightClickOn(int row) {
        const QRect line = Form4->ListBox1->visualRect(Form4->ListBox1->lines()->index(row));
        QTest::mouseClick(Form4->windowHandle(), Qt::RightButton, {},
                          Form4->ListBox1->viewport()->mapTo(Form4, line.center()));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QAction* item(QMenu* menu, const QString& caption) {
        for (QAction* action : menu->actions())
            if (action->text() == caption)
                return action;
        return nullptr;
    }
    // Chooses an item of an open menu with the mouse.
    static void choose(QMenu* menu, QAction* action) {
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }
    // The keyboard on the video window's panel, and a key pressed there.
    void videoKey(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        Form2->show();
        Form2->activateWindow();
        Form2->Panel1->setFocus();
        QTest::keyClick(Form2->Panel1, k, modifiers);
    }
    int frame() { return shownFrame(Form2->Panel1); }
    QString counter() { return Form1->Label1->text(); }
    // The picture rests on frame k (the barcode counts from the file's first barcode), with the
    // counter and the bar on it and a click logging its stamp.
    void expectRestingOn(int k, const std::string& where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(frame(), firstBarcode + k);
        const std::string stamp = time_stamp::format(positions.ms[k]).toStdString();
        EXPECT_EQ(counter().toStdString(), stamp);
        EXPECT_EQ(Form1->GetMediaPlayerPosition().toStdString(), stamp);
        EXPECT_EQ(Form1->TrackBar1->value(), positions.ms[k] / 1000);
        EXPECT_FALSE(Form1->Playing);
        EXPECT_FALSE(Form1->Step);
        EXPECT_FALSE(Form1->Timer1->enabled());
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
    QString file;
    int firstBarcode = 0;
    FramePositions positions;
    qint32 lengthMs = 0;
};

// ---- Going to a logged time ----

struct GoToCase {
    Kind kind;
    // The tenths gone to: every one from `from` up to `to` (ms), and again from `from2` to `to2`.
    qint32 from, to, from2, to2;
};

void PrintTo(const GoToCase& c, std::ostream* os) { *os << video_fixtures::kindName(c.kind); }

class GoToEachTenth : public Review, public ::testing::WithParamInterface<GoToCase> {};

TEST_P(GoToEachTenth, LandsOnTheFrameThatLogsTheSameStampBack) {
    const GoToCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(load(c.kind));
    const qint32 last = positions.ms.last();
    int withFrame = 0;
    for (const auto& [from, to] : {std::pair{c.from, c.to}, std::pair{c.from2, c.to2}}) {
        for (qint32 t = from; t <= std::min(to, last); t += 100) {
            const QString stamp = time_stamp::format(t);
            logHolds({stamp + " , Pour"});
            enterOn(0);
            const int k = positions.firstAtOrAfter(t);
            ASSERT_NO_FATAL_FAILURE(expectRestingOn(k, "go to " + stamp.toStdString()));
            // Where a frame begins within the tenth, a click there logs the very stamp again.
            if (positions.ms[k] < t + 100) {
                ++withFrame;
                ASSERT_EQ(Form1->GetMediaPlayerPosition().toStdString(), stamp.toStdString());
            }
            ASSERT_EQ(Form4->logLines(), QStringList{stamp + " , Pour"}) << "the line is not re-stamped";
        }
    }
    EXPECT_GT(withFrame, 10);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Review, GoToEachTenth,
    ::testing::Values(GoToCase{Kind::Ntsc, 0, 5000, 0, -1},              // 23.976 fps
                      GoToCase{Kind::BFramesMov, 0, 4000, 0, -1},        // 25 fps
                      GoToCase{Kind::Ntsc2997, 0, 1500, 28300, 30000},   // 29.97 fps
                      GoToCase{Kind::MixedRate, 0, 6000, 0, -1}),        // 10, 30 and 15 fps
    [](const ::testing::TestParamInfo<GoToCase>& info) { return video_fixtures::kindName(info.param.kind); });

TEST_F(Review, AClickLoggedAfterGoingToALineGivesItsStampBack) {
    ASSERT_NO_FATAL_FAILURE(load(Kind::Ntsc));
    // 003:79.5 lies 4.5 ms before 3.8 s: that frame logs 000:03.7, the next one 000:03.8.
    const QString stamp = QStringLiteral("000:03.8");
    logHolds({stamp + " , Pour", QStringLiteral("000:04.2 , Stir")});
    // Playing meanwhile: the go-to stops the play first.
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(Form1->Playing);
    enterOn(0);
    expectRestingOn(positions.firstAtOrAfter(3800), "after the play");
    EXPECT_EQ(Form1->ButtonPLAY->text(), "Play");
    Form4->EventEnable->trigger();
    Form4->logEventLine(0);
    EXPECT_EQ(Form4->logLines(), QStringList({stamp + " , Pour", stamp + " , Pour", "000:04.2 , Stir"}));

    // Re-stamping is as it was: in Enable Log mode Enter only goes, and a click re-stamps with
    // the frame shown.
    Form4->LogEnable->trigger();
    enterOn(2);
    EXPECT_EQ(Form4->logLines().at(2), "000:04.2 , Stir");
    videoKey(Qt::Key_Right);
    const QString later = counter();
    const QRect line = Form4->ListBox1->visualRect(Form4->ListBox1->lines()->index(2));
    QTest::mouseClick(Form4->ListBox1->viewport(), Qt::LeftButton, {}, line.center());
    EXPECT_EQ(Form4->logLines().at(2), later + " , Stir");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(Review, TheContextMenuGoesToTheLineUnderThePointerWithoutReStamping) {
    ASSERT_NO_FATAL_FAILURE(load(Kind::BFramesMov));
    logHolds({QStringLiteral("000:01.2 , Pour"), QStringLiteral("000:02.6 , Stir"),
              QStringLiteral("Time stamps displayed here.")});
    Form4->LogEnable->trigger();  // a right-click must not re-stamp
    QMenu* menu = rightClickOn(1);
    ASSERT_NE(menu, nullptr);
    QAction* goTo = item(menu, QStringLiteral("Go to This Time"));
    ASSERT_NE(goTo, nullptr);
    EXPECT_TRUE(goTo->isEnabled());
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 1);
    choose(menu, goTo);
    expectRestingOn(positions.firstAtOrAfter(2600), "menu on line 2");
    EXPECT_EQ(Form4->logLines().at(1), "000:02.6 , Stir");

    // A line without a time stamp names no time.
    menu = rightClickOn(2);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(item(menu, QStringLiteral("Go to This Time"))->isEnabled());
    menu->close();
    enterOn(2);
    expectRestingOn(positions.firstAtOrAfter(2600), "Enter on a line without a stamp");

    // In No-Video mode the video is not timed: the item is disabled and Enter does nothing.
    Form1->TimeWithVideo->trigger();
    ASSERT_FALSE(Form1->TimeVideo);
    menu = rightClickOn(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_FALSE(item(menu, QStringLiteral("Go to This Time"))->isEnabled());
    menu->close();
    const int shown = frame();
    enterOn(0);
    EXPECT_EQ(frame(), shown);
    EXPECT_EQ(counter(), "000:00.0");
    EXPECT_EQ(Form4->logLines().at(0), "000:01.2 , Pour");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(Review, GoingPastTheEndStandsAtTheEndAsAPlayThatRanOut) {
    ASSERT_NO_FATAL_FAILURE(load(Kind::BFramesMov));
    logHolds({QStringLiteral("009:00.0 , Pour")});
    enterOn(0);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    EXPECT_EQ(frame(), firstBarcode + int(positions.ms.size()) - 1);
    EXPECT_EQ(counter(), time_stamp::format(positions.ms.last()));
    // Play starts again from the beginning, as after the end of a play.
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(waitUntil([&] { return Form1->MediaPlayer1->Position() > 0; }, 5000));
    EXPECT_LT(Form1->MediaPlayer1->Position(), 2000);
    Form1->ButtonPLAY->click();
}

// ---- Jumps ----

struct Jump {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    qint32 ms;
};
const Jump kBackSecond{Qt::Key_Down, Qt::NoModifier, -1000};
const Jump kOnSecond{Qt::Key_Up, Qt::NoModifier, 1000};
const Jump kBackFive{Qt::Key_PageUp, Qt::NoModifier, -5000};
const Jump kOnFive{Qt::Key_PageDown, Qt::NoModifier, 5000};

class Jumps : public Review, public ::testing::WithParamInterface<Kind> {
protected:
    // Presses the jump's key; the picture then rests where the jump from the frame shown lands.
    void jump(const Jump& j, const std::string& where) {
        const qint32 from = Form1->MediaPlayer1->Position();
        videoKey(j.key, j.modifiers);
        const qint64 target = qint64(from) + j.ms;
        if (target >= lengthMs) {
            // At the end, as a play that ran out: the last frame, the counter and the bar at its time.
            EXPECT_EQ(frame(), firstBarcode + int(positions.ms.size()) - 1) << where;
            EXPECT_EQ(counter(), time_stamp::format(positions.ms.last())) << where;
            EXPECT_EQ(Form1->TrackBar1->value(), positions.ms.last() / 1000) << where;
            return;
        }
        expectRestingOn(positions.firstAtOrAfter(qint32(std::max<qint64>(0, target))), where);
    }
};

TEST_P(Jumps, LandOnAFrameAtTheStartMiddleAndEnd) {
    ASSERT_NO_FATAL_FAILURE(load(GetParam()));
    const int n = int(positions.ms.size());
    // At the start: back goes no further than the first frame.
    jump(kBackSecond, "back a second from frame 1");
    jump(kBackFive, "back five from frame 0");
    jump(kOnSecond, "on a second from the start");
    jump(kOnSecond, "on another second");
    jump(kBackSecond, "back a second");
    // In the middle, from a frame that is not on a whole second.
    Form1->GoToTime(positions.ms[n / 2]);
    for (int i = 0; i < 3; ++i)
        videoKey(Qt::Key_Right);
    jump(kOnSecond, "on a second from the middle");
    jump(kBackSecond, "back a second in the middle");
    jump(kBackFive, "back five from the middle");
    jump(kOnFive, "on five from there");
    // At the end, the same as the end of a play; and back from there.
    for (int i = 0; i < 8 && !Form1->MediaPlayer1->atEnd(); ++i)
        jump(kOnFive, "on five towards the end");
    EXPECT_TRUE(Form1->MediaPlayer1->atEnd());
    EXPECT_EQ(counter(), time_stamp::format(positions.ms.last()));
    jump(kOnSecond, "on a second at the end");
    jump(kBackSecond, "back a second from the end");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Review, Jumps, ::testing::Values(Kind::Ntsc2997, Kind::MixedRate, Kind::Avi), formatName);

TEST_F(Review, JumpKeysStopPlayActOncePerPressAndNeedAVideo) {
    ASSERT_NO_FATAL_FAILURE(load(Kind::Ntsc2997));
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(Form1->Playing);
    videoKey(Qt::Key_PageDown);
    EXPECT_FALSE(Form1->Playing);
    EXPECT_EQ(Form1->ButtonPLAY->text(), "Play");
    const qint32 at = Form1->MediaPlayer1->Position();
    EXPECT_GE(at, 5000);

    // A held key jumps once.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(Form2->Panel1, &repeat);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form1->MediaPlayer1->Position(), at);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier, QString());
    QApplication::sendEvent(Form2->Panel1, &release);

    // With Ctrl, Alt or Meta the keys do nothing, as the video window's other keys.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        for (const Jump& j : {kBackSecond, kOnSecond, kBackFive, kOnFive})
            videoKey(j.key, m);
    }
    EXPECT_EQ(Form1->MediaPlayer1->Position(), at);

    // In No-Video mode the keys do nothing.
    Form1->TimeWithVideo->trigger();
    const int shown = frame();
    for (const Jump& j : {kBackSecond, kOnSecond, kBackFive, kOnFive})
        videoKey(j.key, j.modifiers);
    EXPECT_EQ(frame(), shown);
    EXPECT_EQ(counter(), "000:00.0");
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

// ---- Play speed ----

TEST_F(Review, SpeedKeysAndTheContextMenuSetThePlaySpeedWhichALoadKeeps) {
    ASSERT_NO_FATAL_FAILURE(load(Kind::BFramesMov));
    // The menu that opened at a right-click of the video window at `at`, and the caption of its
    // checked item.
    Form2->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(Form2));
    auto rightClickVideo = [&](QWidget* on, QPoint at) {
        QTest::mouseClick(Form2->windowHandle(), Qt::RightButton, {}, on->mapTo(Form2, at));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    auto checked = [](QMenu* menu) {
        QStringList captions;
        for (QAction* action : menu->actions())
            if (action->isChecked())
                captions << action->text();
        return captions.join(u',').toStdString();
    };
    QMenu* menu = rightClickVideo(Form2->Panel1, QPoint(50, 50));
    ASSERT_EQ(menu, Form2->SpeedMenu);
    QStringList captions;
    for (QAction* action : menu->actions())
        captions << action->text();
    EXPECT_EQ(captions, QStringList({"0.1\u00d7", "0.25\u00d7", "0.5\u00d7", "1\u00d7", "2\u00d7"}));
    EXPECT_EQ(checked(menu), "1\u00d7");
    menu->close();
    tick();  // the click on the picture drew it again
    EXPECT_DOUBLE_EQ(device->playSpeed(), 1.0);

    // [ slower, ] faster, Backspace back to the video's own speed; no further than either end.
    const struct {
        Qt::Key key;
        double speed;
    } keys[] = {{Qt::Key_BracketLeft, 0.5}, {Qt::Key_BracketLeft, 0.25}, {Qt::Key_BracketLeft, 0.1},
                {Qt::Key_BracketLeft, 0.1}, {Qt::Key_BracketRight, 0.25}, {Qt::Key_Backspace, 1.0},
                {Qt::Key_BracketRight, 2.0}, {Qt::Key_BracketRight, 2.0}};
    for (const auto& k : keys) {
        videoKey(k.key);
        EXPECT_DOUBLE_EQ(device->playSpeed(), k.speed) << k.key;
        EXPECT_DOUBLE_EQ(play_speed::kSpeeds[Form1->playSpeed()].factor, k.speed);
    }

    // The menu around the picture too; an item chosen with the mouse.
    Form2->resize(Form2->Panel1->width() + 200, Form2->Panel1->height() + 200);
    const QPoint aside(Form2->width() - 10, Form2->height() - 10);
    ASSERT_FALSE(Form2->Panel1->geometry().contains(aside));
    menu = rightClickVideo(Form2, aside);
    ASSERT_EQ(menu, Form2->SpeedMenu);
    EXPECT_EQ(checked(menu), "2\u00d7");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(Form2->SpeedItems.at(1)).center());
    EXPECT_DOUBLE_EQ(device->playSpeed(), 0.25);

    // Played slowly, the counter and the stamps stay in the video's own time: at rest, the
    // counter names the frame shown.
    Form1->ButtonPLAY->click();
    ASSERT_TRUE(waitUntil([&] { return Form1->MediaPlayer1->Position() >= 200; }, 20000));
    Form1->ButtonPLAY->click();
    const int shown = frame();
    EXPECT_EQ(counter().toStdString(), time_stamp::format(positions.ms[shown - firstBarcode]).toStdString());

    // A load keeps the speed.
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(device->playSpeed(), 0.25);
    Form2->show();
    menu = rightClickVideo(Form2->Panel1, QPoint(5, 5));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(checked(menu), "0.25\u00d7");
    menu->close();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

}  // namespace

// Keys of the video window, pressed on the real windows with the libmpv device on a generated
// video: the transport, the zoom, and logging lines of the event list.
#include "app/forms.h"
#include "fixtures/error_recorder.h"
#include "fixtures/window_fixture.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"
#include "media_test_support.h"
#include "timing/main_form.h"
#include "timing/time_stamp.h"
#include "video/mpv_device.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <cmath>
#include <gtest/gtest.h>

using video_fixtures::Kind;
using namespace media_test;

namespace {

class VideoKeys : public ::testing::Test {
protected:
    void SetUp() override {
        device = std::make_unique<MpvDevice>();
        window_set::create({device.get(), nullptr});
        const QString file = video_fixtures::shared(Kind::Avi);
        fps = video_fixtures::describe(Kind::Avi).fps;
        Form1->Edit1->setText(file);
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        ASSERT_TRUE(Form1->Loaded);
        focusVideo();
        // A click into the panel gives it the keyboard.
        QTest::mouseClick(Form2->Panel1, Qt::LeftButton, {}, QPoint(5, 5));
        ASSERT_EQ(QApplication::focusWidget(), Form2->Panel1);
        tick();  // the refresh of the load (and of the click): the first frame is shown
        ASSERT_EQ(frame(), 0);
    }
    void TearDown() override {
        window_set::destroy();
        device.reset();
    }

    // The video window active, the keyboard on its panel.
    void focusVideo() {
        Form2->show();
        Form2->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form2));
        Form2->Panel1->setFocus();
    }
    // A key as the keyboard sends it: to the widget that has the focus.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k, modifiers);
    }
    // A repeat of a held key, flagged as one; the event loop then runs, as it does between
    // the repeats of a real key.
    void heldKey(Qt::Key k, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text, /*autorep=*/true);
        QApplication::sendEvent(QApplication::focusWidget(), &press);
        QCoreApplication::processEvents();
    }
    // The end of a hold.
    void letGo(Qt::Key k, const QString& text) {
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
        QApplication::sendEvent(QApplication::focusWidget(), &release);
    }
    int frame() { return shownFrame(Form2->Panel1); }
    QString counter() { return Form1->Label1->text(); }
    QString stamp(int frame) { return time_stamp::format(qint32(std::llround(frame * 1000.0 / fps))); }
    void expectIdle() {
        EXPECT_FALSE(Form1->Playing);
        EXPECT_FALSE(Form1->Step);
        EXPECT_FALSE(Form1->Timer1->enabled());
        EXPECT_EQ(Form1->ButtonPLAY->text(), "Play");
        EXPECT_EQ(Form1->ButtonForward->text(), "Forward");
        EXPECT_EQ(Form1->ButtonBackward->text(), "Backward");
    }

    std::unique_ptr<MpvDevice> device;
    ErrorRecorder errors;
    double fps = 0;
};

TEST_F(VideoKeys, ArrowsStepOneFrameAtOnceWithTheCounterAndBarFollowing) {
    for (int k = 1; k <= 3; ++k) {
        key(Qt::Key_Right);
        ASSERT_EQ(frame(), k);
        EXPECT_EQ(counter(), stamp(k));
        EXPECT_EQ(Form1->GetMediaPlayerPosition(), stamp(k));
        expectIdle();
    }
    key(Qt::Key_Left);
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(counter(), stamp(2));
    expectIdle();

    // Held down, the arrow goes on stepping.
    heldKey(Qt::Key_Right, QString());
    heldKey(Qt::Key_Right, QString());
    EXPECT_EQ(frame(), 4);
    letGo(Qt::Key_Right, QString());

    // Past the first second the bar shows the second, and the picture stays on the stepped frame
    // (a seek to the bar's whole second would show frame 30).
    Form1->TrackBar1->setValue(1);
    ASSERT_EQ(frame(), 30);
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    EXPECT_EQ(frame(), 32);
    EXPECT_EQ(counter(), stamp(32));
    EXPECT_EQ(Form1->TrackBar1->value(), 1);
    key(Qt::Key_Left, Qt::KeypadModifier);  // the arrow of the number pad
    EXPECT_EQ(frame(), 31);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(VideoKeys, ArrowStopsPlayAndSteppingFirst) {
    key(Qt::Key_Space);
    ASSERT_TRUE(Form1->Playing);
    ASSERT_TRUE(waitUntil([&] { return Form1->MediaPlayer1->Position() > 300; }, 20000));
    key(Qt::Key_Right);
    expectIdle();
    const int shown = frame();
    EXPECT_EQ(counter(), stamp(shown));
    key(Qt::Key_Right);
    EXPECT_EQ(frame(), shown + 1);

    key(Qt::Key_Right, Qt::ShiftModifier);
    ASSERT_TRUE(Form1->Step);
    key(Qt::Key_Left);
    expectIdle();
    EXPECT_EQ(frame(), shown);
}

TEST_F(VideoKeys, KeysRunTheTransportButtons) {
    // Shift+Right is the Forward button: stepping at the step rate; the same key stops it.
    key(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_TRUE(Form1->Step);
    EXPECT_EQ(Form1->ButtonForward->text(), "Stop");
    EXPECT_EQ(Form1->Timer1->interval(), Form1->Rate);
    tick();
    tick();
    EXPECT_EQ(frame(), 2);
    EXPECT_EQ(counter(), stamp(2));
    key(Qt::Key_Right, Qt::ShiftModifier);
    expectIdle();

    // Shift+Left is the Backward button.
    key(Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(Form1->ButtonBackward->text(), "Stop");
    tick();
    EXPECT_EQ(frame(), 1);
    key(Qt::Key_Left, Qt::ShiftModifier);
    expectIdle();

    // Space is the Play button, both ways.
    key(Qt::Key_Space);
    EXPECT_TRUE(Form1->Playing);
    EXPECT_EQ(Form1->ButtonPLAY->text(), "Stop");
    EXPECT_EQ(Form1->Timer1->interval(), 100);
    // A held Space does not toggle again.
    heldKey(Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(Form1->Playing);
    letGo(Qt::Key_Space, QStringLiteral(" "));
    key(Qt::Key_Space);
    EXPECT_FALSE(Form1->Playing);
    EXPECT_EQ(Form1->ButtonPLAY->text(), "Play");

    // Home is Zero: the counter to 0, the refresh armed, which draws the first frame again.
    key(Qt::Key_Right);
    key(Qt::Key_Home);
    EXPECT_EQ(counter(), "000:00.0");
    EXPECT_EQ(Form1->TrackBar1->value(), 0);
    ASSERT_TRUE(Form1->OneTime);
    tick();
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(counter(), "000:00.0");

    // With Ctrl, Alt or Meta the keys do nothing here.
    for (Qt::KeyboardModifier m : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        key(Qt::Key_Right, m);
        key(Qt::Key_Space, m);
    }
    EXPECT_EQ(frame(), 0);
    expectIdle();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(VideoKeys, KeysOfDisabledButtonsDoNothing) {
    // No-Video mode: Forward and Backward are disabled, and so are the arrows.
    Form1->TimeWithVideo->trigger();
    ASSERT_FALSE(Form1->ButtonForward->isEnabled());
    const int shown = frame();
    for (auto modifiers : {Qt::NoModifier, Qt::ShiftModifier}) {
        key(Qt::Key_Right, modifiers);
        key(Qt::Key_Left, modifiers);
    }
    EXPECT_EQ(frame(), shown);
    EXPECT_EQ(counter(), "000:00.0");
    expectIdle();
    // Play still works there: it runs the wall clock.
    key(Qt::Key_Space);
    EXPECT_TRUE(Form1->Playing);
    key(Qt::Key_Space);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(VideoKeys, PlusAndMinusWalkTheZoomMenuSteps) {
    struct Step {
        Qt::Key key;
        const char* label;
        QSize size;
    };
    // The video is 321 x 241; each step is what the Zoom menu's item of that percentage gives.
    const Step steps[] = {
        {Qt::Key_Plus, "150%", {481, 361}},  {Qt::Key_Equal, "200%", {642, 482}}, {Qt::Key_Plus, "300%", {963, 723}},
        {Qt::Key_Plus, "300%", {963, 723}},  {Qt::Key_Minus, "200%", {642, 482}}, {Qt::Key_Minus, "150%", {481, 361}},
        {Qt::Key_Minus, "100%", {321, 241}}, {Qt::Key_Minus, "75%", {240, 180}},  {Qt::Key_Minus, "50%", {160, 120}},
        {Qt::Key_Minus, "25%", {80, 60}},    {Qt::Key_Minus, "25%", {80, 60}},    {Qt::Key_Plus, "50%", {160, 120}},
    };
    for (int k = 0; k < 3; ++k)
        key(Qt::Key_Right);
    ASSERT_EQ(frame(), 3);
    for (const Step& s : steps) {
        key(s.key);
        EXPECT_EQ(Form1->Label3->text(), s.label) << s.label;
        EXPECT_EQ(Form2->Panel1->size(), s.size) << s.label;
        EXPECT_EQ(Form2->Panel1->pictureRect(), QRect(QPoint(0, 0), s.size)) << s.label;
        if (Form1->OneTime)
            tick();  // the refresh each zoom arms while nothing plays
        // A zoom moves nothing: the refresh draws the frame there at the new size.
        EXPECT_EQ(frame(), 3) << s.label;
        EXPECT_EQ(counter(), stamp(3)) << s.label;
    }
    // After a load the picture is at its native size again while the label keeps its text: the
    // next step goes on from the picture.
    Form1->MZoom300->trigger();
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    ASSERT_EQ(Form2->Panel1->size(), QSize(321, 241));
    ASSERT_EQ(Form1->Label3->text(), "300%");
    focusVideo();
    key(Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(Form1->Label3->text(), "75%");
    EXPECT_EQ(Form2->Panel1->size(), QSize(240, 180));
}

TEST_F(VideoKeys, ClickGivesThePanelTheFocusAndADragStillPans) {
    Form2->Panel1->clearFocus();
    ASSERT_NE(QApplication::focusWidget(), Form2->Panel1);
    QTest::mousePress(Form2->Panel1, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(QApplication::focusWidget(), Form2->Panel1);
    QTest::mouseRelease(Form2->Panel1, Qt::LeftButton, {}, QPoint(130, 80));
    EXPECT_EQ(Form2->Panel1->pos(), QPoint(30, -20));
    tick();
    EXPECT_EQ(frame(), 0) << "the drag's refresh draws the frame that was there";
    key(Qt::Key_Right);
    EXPECT_EQ(frame(), 1);
}

// ---- Logging keys ----

class LoggingKeys : public VideoKeys {
protected:
    void SetUp() override {
        VideoKeys::SetUp();
        // Twelve lines: the eleventh is reached with "a", the twelfth with "b"; the second is empty.
        Form4->Memo1->setPlainText(QStringLiteral("Pour\n\nStir\nd\ne\nf\ng\nh\ni\nTenth\nEleventh\nTwelfth\n"));
        Form4->show();
        Form4->EventEnable->trigger();
        ASSERT_TRUE(Form4->eventListEnabled());
        Form4->ListBox1->lines()->clear();
        focusVideo();
    }
    // Logs line `line` of the event list by a mouse click on it, as the user does.
    void clickLine(int line) {
        QTextCursor cursor(Form4->Memo1->document()->findBlockByNumber(line));
        const QPoint at = Form4->Memo1->cursorRect(cursor).center() + QPoint(1, 0);
        // Sent to the window, as a real mouse's click goes; well apart from the one before.
        QTest::mouseClick(Form4->windowHandle(), Qt::LeftButton, {}, Form4->Memo1->viewport()->mapTo(Form4, at), 500);
        focusVideo();
    }
    QStringList log() { return Form4->logLines(); }
};

TEST_F(LoggingKeys, EachKeyLogsItsLineAsAClickOnThatLineDoes) {
    const struct {
        Qt::Key key;
        int line;
    } cases[] = {{Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 2}, {Qt::Key_9, 8},
                 {Qt::Key_0, 9}, {Qt::Key_A, 10}, {Qt::Key_B, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        key(Qt::Key_Right);
        Form4->ListBox1->lines()->clear();
        key(c.key);
        const QStringList byKey = log();
        Form4->ListBox1->lines()->clear();
        clickLine(c.line);
        const QStringList byClick = log();
        ASSERT_EQ(byKey.size(), 1);
        EXPECT_EQ(byKey, byClick);
        const QString name = Form4->Memo1->document()->findBlockByNumber(c.line).text();
        EXPECT_EQ(byKey[0], Form1->GetMediaPlayerPosition() + " , " + name);
        EXPECT_EQ(byKey[0], stamp(frame()) + " , " + name);
    }
}

TEST_F(LoggingKeys, LoggedLinesLandInSortedPlace) {
    Form1->TrackBar1->setValue(2);  // 002:00.0
    key(Qt::Key_3);                 // Stir
    Form1->TrackBar1->setValue(1);  // 001:00.0
    key(Qt::Key_1);                 // Pour, earlier: it goes before Stir
    for (int k = 0; k < 3; ++k)
        key(Qt::Key_Right);  // 001:01.1
    key(Qt::Key_0);          // Tenth, between them
    key(Qt::Key_A);          // Eleventh: the same stamp, ordered by name
    EXPECT_EQ(log().join(u'|').toStdString(),
              QStringList({stamp(30) + " , Pour", stamp(33) + " , Eleventh", stamp(33) + " , Tenth",
                           stamp(60) + " , Stir"}).join(u'|').toStdString());
}

TEST_F(LoggingKeys, KeysOfMissingLinesOrWithTheModeOffLogNothing) {
    key(Qt::Key_C);  // line 13: the empty place after the final line break is no line
    key(Qt::Key_Z);
    EXPECT_TRUE(log().isEmpty());
    // Held down, a key logs once.
    key(Qt::Key_1);
    heldKey(Qt::Key_1, QStringLiteral("1"));
    heldKey(Qt::Key_1, QStringLiteral("1"));
    EXPECT_EQ(log().size(), 1);
    letGo(Qt::Key_1, QStringLiteral("1"));
    // Shift or Caps Lock make no difference to the letters.
    key(Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(log().size(), 2);
    // Ctrl with a digit is no logging key.
    key(Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(log().size(), 2);

    Form4->EventEnable->trigger();
    ASSERT_FALSE(Form4->eventListEnabled());
    focusVideo();
    key(Qt::Key_1);
    key(Qt::Key_A);
    EXPECT_EQ(log().size(), 2);
}

TEST_F(LoggingKeys, KeysTypedIntoTheEventListStayText) {
    // The digits and letters are the video window's only while it has the keyboard.
    Form4->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form4));
    Form4->Memo1->setFocus();
    Form4->Memo1->moveCursor(QTextCursor::End);
    QTest::keyClicks(Form4->Memo1, QStringLiteral("a1 "));
    EXPECT_TRUE(Form4->Memo1->toPlainText().endsWith("\na1 "));
    EXPECT_TRUE(log().isEmpty());
    EXPECT_FALSE(Form1->Playing);
}

// ---- Keys held down ----

// How a window system delivers a key held down. X's own repeat sends a release and a press
// with one timestamp (or a millisecond apart), which the toolkit does not always flag; with
// XKB's detectable auto-repeat it sends presses only; a toolkit that sees the pair flags both.
enum class Repeats { ReleasePressPairs, PressesOnly, FlaggedPairs };

std::string repeatsName(const ::testing::TestParamInfo<Repeats>& info) {
    switch (info.param) {
    case Repeats::ReleasePressPairs: return "ReleasePressPairs";
    case Repeats::PressesOnly: return "PressesOnly";
    case Repeats::FlaggedPairs: return "FlaggedPairs";
    }
    return "Unknown";
}

class KeysHeldDown : public LoggingKeys {
protected:
    void SetUp() override {
        qApp->installEventFilter(&eventWindowActivations);
        LoggingKeys::SetUp();
        // The offscreen platform activates the event window shown by the set-up late, which
        // takes the keyboard from the video window in the middle of a hold: let that pass.
        ASSERT_TRUE(waitUntil([this] { return eventWindowActivations.count > 0; }, 5000))
            << "the event window was never activated";
        qApp->removeEventFilter(&eventWindowActivations);
        focusVideo();
    }
    // Counts the activations of the event window.
    struct ActivationCounter : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::WindowActivate && watched == Form4)
                ++count;
            return false;
        }
        int count = 0;
    } eventWindowActivations;
    // A key event as the window system sends it, with its time in milliseconds.
    void send(QEvent::Type type, Qt::Key k, const QString& text, quint64 ms, bool flagged = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(type, k, modifiers, text, flagged);
        event.setTimestamp(ms);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    }
    void repeat(Repeats style, Qt::Key k, const QString& text, quint64 ms, int skewMs = 0,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        if (style != Repeats::PressesOnly)
            send(QEvent::KeyRelease, k, text, ms, style == Repeats::FlaggedPairs, modifiers);
        send(QEvent::KeyPress, k, text, ms + skewMs, style == Repeats::FlaggedPairs, modifiers);
    }
    // Holds a key down through `repeats` repeats 30 ms apart, the event loop running between
    // them, and lets it go.
    void hold(Repeats style, Qt::Key k, const QString& text, int repeats,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        clock += 1000;  // well after any key before
        send(QEvent::KeyPress, k, text, clock, false, modifiers);
        QCoreApplication::processEvents();
        clock += 500;
        for (int i = 0; i < repeats; ++i, clock += 30) {
            repeat(style, k, text, clock, i % 2, modifiers);  // the server's clock may tick in between
            QCoreApplication::processEvents();
        }
        send(QEvent::KeyRelease, k, text, clock, false, modifiers);
        QCoreApplication::processEvents();
    }
    quint64 clock = 100000;  // the window system's time, in milliseconds
};

class EachWayOfRepeating : public KeysHeldDown, public ::testing::WithParamInterface<Repeats> {};

TEST_P(EachWayOfRepeating, AHeldKeyActsOnceExceptTheArrowsWhichStepOn) {
    const Repeats style = GetParam();
    // A logging key logs once however long it is held; pressed again, it logs again.
    hold(style, Qt::Key_1, QStringLiteral("1"), 20);
    EXPECT_EQ(log().size(), 1);
    hold(style, Qt::Key_1, QStringLiteral("1"), 20);
    EXPECT_EQ(log().size(), 2);

    // Space is pressed once: play starts, and the next hold stops it.
    hold(style, Qt::Key_Space, QStringLiteral(" "), 20);
    EXPECT_TRUE(Form1->Playing);
    hold(style, Qt::Key_Space, QStringLiteral(" "), 20);
    EXPECT_FALSE(Form1->Playing);

    // Shift+Right is the Forward button, pressed once.
    hold(style, Qt::Key_Right, QString(), 7, Qt::ShiftModifier);
    EXPECT_TRUE(Form1->Step);
    EXPECT_EQ(Form1->ButtonForward->text(), "Stop");
    hold(style, Qt::Key_Right, QString(), 7, Qt::ShiftModifier);
    expectIdle();

    // Right held steps once for the press and once for each repeat, and no more.
    const int start = frame();
    hold(style, Qt::Key_Right, QString(), 6);
    EXPECT_EQ(frame(), start + 7);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), start + 7);
    hold(style, Qt::Key_Left, QString(), 3);
    EXPECT_EQ(frame(), start + 3);
    EXPECT_EQ(counter(), stamp(start + 3));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(VideoKeys, EachWayOfRepeating,
                         ::testing::Values(Repeats::ReleasePressPairs, Repeats::PressesOnly, Repeats::FlaggedPairs),
                         repeatsName);

TEST_F(KeysHeldDown, RepeatsThatQueuedUpStepOnceAndNotAfterTheRelease) {
    // While a slow step holds the window, the repeats and the release wait and then come in one
    // go. Each stepping once would go on long after the key is up.
    const int start = frame();
    clock += 1000;
    send(QEvent::KeyPress, Qt::Key_Right, QString(), clock);
    ASSERT_EQ(frame(), start + 1);
    for (int i = 0; i < 5; ++i)
        repeat(Repeats::ReleasePressPairs, Qt::Key_Right, QString(), clock += 30);
    send(QEvent::KeyRelease, Qt::Key_Right, QString(), clock += 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), start + 1);

    // Still held: one step for the repeats that came together.
    clock += 1000;
    send(QEvent::KeyPress, Qt::Key_Right, QString(), clock);
    for (int i = 0; i < 5; ++i)
        repeat(Repeats::ReleasePressPairs, Qt::Key_Right, QString(), clock += 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), start + 3);
    send(QEvent::KeyRelease, Qt::Key_Right, QString(), clock += 30);
    QCoreApplication::processEvents();
    EXPECT_EQ(frame(), start + 3);
    EXPECT_EQ(counter(), stamp(start + 3));
}

TEST_F(KeysHeldDown, QuickPressesOfTheSameKeyEachAct) {
    // A finger lets go and presses again no faster than some tens of milliseconds apart.
    for (int i = 0; i < 3; ++i) {
        send(QEvent::KeyPress, Qt::Key_3, QStringLiteral("3"), clock += 60);
        send(QEvent::KeyRelease, Qt::Key_3, QStringLiteral("3"), clock += 40);
    }
    EXPECT_EQ(log().size(), 3);
}

TEST_F(KeysHeldDown, AKeyHeldWhileTheKeyboardWentElsewhereActsWhenPressedAgain) {
    // Its release went to another window; the next press is a new one.
    send(QEvent::KeyPress, Qt::Key_1, QStringLiteral("1"), clock += 1000);
    ASSERT_EQ(log().size(), 1);
    Form4->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form4));
    focusVideo();
    send(QEvent::KeyPress, Qt::Key_1, QStringLiteral("1"), clock += 1000);
    EXPECT_EQ(log().size(), 2);
}

}  // namespace

// The video window on its own, without the other windows: its keys and its speed menu only say
// what they ask for. The window set wires them (video_keys_test.cpp and review_test.cpp press
// them on the wired windows).
#include "app/forms.h"
#include "timing/play_speed.h"
#include "video/video_form.h"
#include "video/video_panel.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Sends key and context-menu events straight to a single TForm2 and counts what comes out, with
// one QSignalSpy on each of ten signals. The tests share one cycle: empty the spies, send events,
// then compare one spy's arguments and the sum over all spies, so a stray signal fails a test as
// surely as a missing one. A press has to be followed by its release before the same key counts as
// newly pressed, and repeats of a held arrow come through only when the event loop runs.
class VideoFormSignals : public ::testing::Test {
protected:
    // The fixture's members, the window among them, are built before SetUp runs, so a failure here
    // skips the test body but does not prevent the window from being created.
    void SetUp() override { ASSERT_EQ(Form1, nullptr) << "the video window is tested without the main window"; }

    // Every signal of the window, by name, with the arguments it sent.
    QList<QVariantList> sent(const char* name) const { return *spies.at(name); }
    void clearSpies() {
        for (const auto& [name, spy] : spies)
            spy->clear();
    }
    // Sums the emissions over all spies. Together with a size of 1 for the expected signal, a
    // total of 1 proves that no other signal was sent.
    int total() const {
        int n = 0;
        for (const auto& [name, spy] : spies)
            n += int(spy->size());
        return n;
    }
    // sendEvent delivers directly to the form and returns once it is handled, so the form needs
    // neither focus nor to be shown. Only work that the form puts off needs processEvents.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool autoRepeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
        QApplication::sendEvent(&form, &event);
    }
    void release(Qt::Key key) {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(&form, &event);
    }

    // Must stay declared before the spies: their initializer connects to it, and members are
    // destroyed in reverse order, so the spies go first.
    TForm2 form;
    // The spies are held by pointer because a QSignalSpy is a QObject and can't be copied or moved
    // into the map.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies = [this] {
        std::map<std::string, std::unique_ptr<QSignalSpy>> all;
        all["play"] = std::make_unique<QSignalSpy>(&form, &TForm2::playKeyPressed);
        all["zero"] = std::make_unique<QSignalSpy>(&form, &TForm2::zeroKeyPressed);
        all["run"] = std::make_unique<QSignalSpy>(&form, &TForm2::runKeyPressed);
        all["step"] = std::make_unique<QSignalSpy>(&form, &TForm2::stepKeyPressed);
        all["jump"] = std::make_unique<QSignalSpy>(&form, &TForm2::jumpKeyPressed);
        all["speedStep"] = std::make_unique<QSignalSpy>(&form, &TForm2::speedStepKeyPressed);
        all["zoom"] = std::make_unique<QSignalSpy>(&form, &TForm2::zoomKeyPressed);
        all["log"] = std::make_unique<QSignalSpy>(&form, &TForm2::logKeyPressed);
        all["speed"] = std::make_unique<QSignalSpy>(&form, &TForm2::playSpeedChosen);
        all["menu"] = std::make_unique<QSignalSpy>(&form, &TForm2::speedMenuOpening);
        return all;
    }();
};

TEST_F(VideoFormSignals, EachKeySendsOneSignalWithWhatItAsksFor) {
    // Logging keys send a zero-based line index: 1 to 9 give 0 to 8, 0 gives 9, and letters go on
    // from A as 10, so Z is 10 + 25 = 35.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* signal;
        QVariantList arguments;
    } cases[] = {
        {Qt::Key_Space, Qt::NoModifier, "play", {}},
        {Qt::Key_Home, Qt::NoModifier, "zero", {}},
        {Qt::Key_Right, Qt::ShiftModifier, "run", {+1}},
        {Qt::Key_Left, Qt::ShiftModifier, "run", {-1}},
        {Qt::Key_Right, Qt::NoModifier, "step", {+1}},
        {Qt::Key_Left, Qt::KeypadModifier, "step", {-1}},
        {Qt::Key_Up, Qt::NoModifier, "jump", {TForm2::kShortJumpMs}},
        {Qt::Key_Down, Qt::NoModifier, "jump", {-TForm2::kShortJumpMs}},
        {Qt::Key_PageDown, Qt::NoModifier, "jump", {TForm2::kLongJumpMs}},
        {Qt::Key_PageUp, Qt::NoModifier, "jump", {-TForm2::kLongJumpMs}},
        {Qt::Key_BracketRight, Qt::NoModifier, "speedStep", {+1}},
        {Qt::Key_BracketLeft, Qt::NoModifier, "speedStep", {-1}},
        {Qt::Key_Backspace, Qt::NoModifier, "speed", {play_speed::kNormal}},
        {Qt::Key_Plus, Qt::ShiftModifier, "zoom", {+1}},
        {Qt::Key_Equal, Qt::NoModifier, "zoom", {+1}},
        {Qt::Key_Minus, Qt::NoModifier, "zoom", {-1}},
        {Qt::Key_1, Qt::NoModifier, "log", {0}},
        {Qt::Key_9, Qt::NoModifier, "log", {8}},
        {Qt::Key_0, Qt::NoModifier, "log", {9}},
        {Qt::Key_A, Qt::NoModifier, "log", {10}},
        {Qt::Key_Z, Qt::ShiftModifier, "log", {35}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        clearSpies();
        press(c.key, c.modifiers);
        // Ends the hold, since Right and Left come again in later cases and would otherwise still
        // count as held.
        release(c.key);
        ASSERT_EQ(total(), 1);
        // Has to be an ASSERT, because front() on an empty list is undefined.
        ASSERT_EQ(sent(c.signal).size(), 1);
        EXPECT_EQ(sent(c.signal).front(), c.arguments);
    }
    // Keys with Ctrl, Alt or Meta, and keys without a command, ask for nothing.
    clearSpies();
    for (Qt::KeyboardModifier held : {Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        press(Qt::Key_Space, held);
        press(Qt::Key_1, held);
        press(Qt::Key_Right, held);
    }
    press(Qt::Key_F5);
    press(Qt::Key_Comma);
    EXPECT_EQ(total(), 0);
}

// A held key asks once, except the single-frame steps and the zoom.
TEST_F(VideoFormSignals, AHeldKeyAsksOnceExceptTheStepsAndTheZoom) {
    for (Qt::Key key : {Qt::Key_Space, Qt::Key_Home, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_BracketLeft,
                        Qt::Key_Backspace, Qt::Key_3}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        clearSpies();
        press(key);
        press(key, Qt::NoModifier, true);
        press(key, Qt::NoModifier, true);
        // Lets a repeat that was put off come through before the count; without it, a late second
        // signal would go unnoticed.
        QCoreApplication::processEvents();
        release(key);
        EXPECT_EQ(total(), 1);
    }
    clearSpies();
    press(Qt::Key_Plus);
    press(Qt::Key_Plus, Qt::NoModifier, true);
    release(Qt::Key_Plus);
    // One for the press and one for the repeat, with no event loop in between: zoom repeats act at
    // once, unlike those of the arrows.
    EXPECT_EQ(sent("zoom").size(), 2);

    // A held arrow steps again once the repeats at hand are delivered, and not after it is let go.
    clearSpies();
    press(Qt::Key_Right);
    press(Qt::Key_Right, Qt::NoModifier, true);
    press(Qt::Key_Right, Qt::NoModifier, true);
    // The press steps immediately, while both repeats are still waiting for the event loop.
    EXPECT_EQ(sent("step").size(), 1);
    QCoreApplication::processEvents();
    // The two waiting repeats merge into one step, giving 1 + 1 = 2.
    EXPECT_EQ(sent("step").size(), 2);
    press(Qt::Key_Right, Qt::NoModifier, true);
    // The release arrives before the event loop runs, so the step still waiting from the last
    // repeat is dropped.
    release(Qt::Key_Right);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent("step").size(), 2);
    EXPECT_EQ(total(), 2);
}

TEST_F(VideoFormSignals, TheSpeedMenuAsksForItsSpeedAndChecksTheOneItIsShown) {
    ASSERT_EQ(form.SpeedItems.size(), play_speed::kCount);
    for (int i = 0; i < play_speed::kCount; ++i) {
        clearSpies();
        form.SpeedItems.at(i)->trigger();
        ASSERT_EQ(sent("speed").size(), 1);
        // The argument is the item's index among the speeds, not the speed factor.
        EXPECT_EQ(sent("speed").front(), QVariantList{i});
    }
    for (int i = 0; i < play_speed::kCount; ++i) {
        // Each round checks every item, so the one shown before must also have lost its check
        // mark.
        form.showPlaySpeed(i);
        for (int j = 0; j < play_speed::kCount; ++j)
            EXPECT_EQ(form.SpeedItems.at(j)->isChecked(), i == j) << i << " shown, item " << j;
    }

    // A right-click on the window asks for the speed in force before the menu shows.
    clearSpies();
    // Plays the part of the main window, which answers this signal with the speed in force. The
    // loop above left the last item checked, so a check on item 1 can only come from this answer.
    QObject::connect(&form, &TForm2::speedMenuOpening, &form, [this] { form.showPlaySpeed(1); });
    // Leaves a margin beside the panel, so the point near the bottom right corner hits the window
    // itself and not the picture.
    form.resize(form.Panel1->width() + 100, form.Panel1->height() + 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QPoint aside(form.width() - 5, form.height() - 5);
    ASSERT_FALSE(form.Panel1->geometry().contains(aside));
    QContextMenuEvent event(QContextMenuEvent::Mouse, aside, form.mapToGlobal(aside));
    // Returns with the menu still open, so the checks below run while it shows; a menu that
    // blocked until closed would hang the test here.
    QApplication::sendEvent(&form, &event);
    EXPECT_EQ(sent("menu").size(), 1);
    EXPECT_TRUE(form.SpeedItems.at(1)->isChecked());
    form.SpeedMenu->close();
}

}  // namespace

// The log list in the window: re-stamping, deleting with confirmation, clearing.
#include "logger_window_support.h"

#include <QAction>
#include "timing/time_stamp.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>

namespace {

// Starts each test with four log lines that differ in what matters for stamping: row 1 has a
// second comma after its name, and row 3 has neither a comma nor a time stamp.
class LogListWindowTest : public EventWindowTest {
protected:
    void SetUp() override {
        // The base class comes first, since the window and its log must exist before lines can be
        // set.
        EventWindowTest::SetUp();
        log()->setLines({"000:01.0 , Pour", "000:02.0 , Stir, fast", "000:03.0 , Mix", "Time stamps displayed here."});
    }
};

TEST_F(LogListWindowTest, OutsideEnableLogModeAClickOnlySelects) {
    // With the clock at nine seconds a re-stamp would show as 000:09.0, so the unchanged line
    // proves that none took place.
    at(9000);
    clickList(1);
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 1);
    EXPECT_EQ(Form4->logLines()[1], "000:02.0 , Stir, fast");
}

TEST_F(LogListWindowTest, AClickReStampsTheLineInItsPlace) {
    Form4->LogEnable->trigger();
    struct Case {
        int row;
        int ms;
        const char* becomes;
    } cases[] = {
        {0, 9000, "000:09.0 , Pour"},             // later than the lines below it: it stays first
        {1, 9500, "000:09.5 , Stir"},             // the name is cut at its comma
        {3, 10000, "000:10.0 , "},                // no comma: an empty name
        {3, 11000, "000:11.0 , "},                // the selected line again
    };
    // The cases build on each other: the last one clicks row 3 while it is already selected, so
    // stamping cannot depend on the selection changing.
    for (const Case& c : cases) {
        at(c.ms);
        clickList(c.row);
        EXPECT_EQ(Form4->ListBox1->ItemIndex(), c.row);
        EXPECT_EQ(Form4->logLines()[c.row], c.becomes);
    }
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:09.0 , Pour", "000:09.5 , Stir", "000:03.0 , Mix", "000:11.0 , "}));
    // A line logged now still goes by binary search and keeps the list's lines.
    Form4->addLogLine("000:03.5 , Serve");
    // Rows 0 and 1 now carry later stamps than row 2, so no place is right for the new line. The
    // test therefore asks only that it is there and that no line was lost.
    EXPECT_EQ(Form4->logLines().size(), 5);
    EXPECT_TRUE(Form4->logLines().contains("000:03.5 , Serve"));
}

// "Go to This Time" on the log list's context menu, and Enter, over the fake device: which lines
// and modes allow it, and that neither re-stamps. Where the picture lands is tested on real
// videos in tests/video.
TEST_F(LogListWindowTest, GoToThisTimeNeedsAVideoInTimeWithVideoModeAndAStampedLine) {
    // In this mode a left click would re-stamp, so the unchanged list at the end shows that
    // right-clicks and Enter do not.
    Form4->LogEnable->trigger();
    at(9000);
    // Right-clicks a row and returns whether the menu item was enabled. The state is read while
    // the menu is still open, and the menu is closed afterwards so that it does not take the next
    // click. EXPECT is used instead of ASSERT because an ASSERT cannot return from a function that
    // gives back a bool.
    auto rightClick = [&](int row) {
        QTest::mouseClick(window(), Qt::RightButton, {}, inWindow(Form4->ListBox1->viewport(), listPoint(row)));
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        EXPECT_NE(menu, nullptr);
        EXPECT_EQ(Form4->ListBox1->ItemIndex(), row) << "the right-click selects the line";
        const bool enabled = Form4->GoToThisTime->isEnabled();
        EXPECT_TRUE(menu && menu->actions().contains(Form4->GoToThisTime));
        if (menu)
            menu->close();
        return enabled;
    };
    // Selects by index instead of clicking, since a click would re-stamp the line in this mode.
    auto enter = [&](int row) {
        Form4->ListBox1->setItemIndex(row);
        QTest::keyClick(Form4->ListBox1, Qt::Key_Return);
    };
    // No video yet: nothing to go to, in either mode.
    EXPECT_FALSE(rightClick(0));
    enter(0);
    // Triggered once to try the other mode without a video, and once more below to come back.
    Form1->TimeWithVideo->trigger();
    EXPECT_FALSE(rightClick(0));
    enter(1);
    Form1->TimeWithVideo->trigger();
    EXPECT_TRUE(device.commands.isEmpty()) << device.commands.join(u',').toStdString();

    // A video loaded: a line with a time stamp goes to it; Enter too, on the keypad as well.
    QTemporaryDir folder;
    const QString video = folder.filePath(QStringLiteral("pour.avi"));
    QFile empty(video);  // the fake device plays any file there is
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // The file only has to exist, so it is closed with nothing written to it.
    empty.close();
    Form1->Edit1->setText(video);
    Form1->MFLoadFile->trigger();
    ASSERT_TRUE(Form1->Loaded);
    // Forgets what loading sent to the device, so the lists below begin with the first jump.
    device.commands.clear();
    EXPECT_TRUE(rightClick(2));
    Form4->GoToThisTime->trigger();
    // Row 2 is stamped 000:03.0, which is 3000 milliseconds. The filter ignores other commands
    // that may go along with the seek.
    EXPECT_EQ(device.commands.filter(QStringLiteral("seek")), QStringList{QStringLiteral("seek 3000")});
    EXPECT_EQ(Form1->Label1->text(), "000:03.0");
    enter(1);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Enter, Qt::KeypadModifier);
    // The list has grown since the menu's seek: Return and the keypad's Enter, both on row 1 at
    // 000:02.0, add one seek to 2000 each.
    EXPECT_EQ(device.commands.filter(QStringLiteral("seek")),
              QStringList({QStringLiteral("seek 3000"), QStringLiteral("seek 2000"), QStringLiteral("seek 2000")}));
    EXPECT_EQ(Form1->Label1->text(), "000:02.0");
    // A line whose first field is no time stamp names no time.
    EXPECT_FALSE(rightClick(3));
    device.commands.clear();
    enter(3);
    // Stricter than the filter above: no command of any kind may reach the device.
    EXPECT_TRUE(device.commands.isEmpty());
    // In No-Video mode the video is not what the log is timed against.
    Form1->TimeWithVideo->trigger();
    EXPECT_FALSE(rightClick(0));
    device.commands.clear();
    enter(0);
    EXPECT_TRUE(device.commands.isEmpty());

    EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , Pour", "000:02.0 , Stir, fast", "000:03.0 , Mix",
                                              "Time stamps displayed here."}))
        << "going to a line re-stamps nothing";
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(LogListWindowTest, ADragReStampsOnlyTheLineUnderThePress) {
    Form4->LogEnable->trigger();
    at(40000);
    QWidget* list = Form4->ListBox1->viewport();
    QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(list, listPoint(0)));
    // Passes over every other row and turns back, so a stamp made on the way or at the release
    // would show in the list below.
    for (int row : {1, 2, 3, 2})
        QTest::mouseMove(window(), inWindow(list, listPoint(row)));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(list, listPoint(2)));
    // At forty seconds only row 0, where the button went down, gets 000:40.0.
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:40.0 , Pour", "000:02.0 , Stir, fast", "000:03.0 , Mix",
                                              "Time stamps displayed here."}));
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 0) << "the pressed line stays selected";
}

TEST_F(LogListWindowTest, ArrowAndPagingKeysReStampEveryLineTheyReach) {
    Form4->LogEnable->trigger();
    at(20000);
    clickList(0);
    // The clock moves on before each key, so a stamp tells which key press made it: 000:20.0 is
    // the click, 000:21.0 and 000:22.0 are the two Down keys.
    at(21000);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Down);
    at(22000);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Down);
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 2);
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:20.0 , Pour", "000:21.0 , Stir", "000:22.0 , Mix", "Time stamps displayed here."}));
    at(23000);
    QTest::keyClick(Form4->ListBox1, Qt::Key_End);
    EXPECT_EQ(Form4->logLines()[3], "000:23.0 , ");
    at(24000);
    QTest::keyClick(Form4->ListBox1, Qt::Key_PageUp);
    // The four lines fit in one page, so Page Up goes from row 3 straight to the top.
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 0);
    EXPECT_EQ(Form4->logLines()[0], "000:24.0 , Pour");
}

TEST_F(LogListWindowTest, TypeAheadReStampsTheLineItFinds) {
    Form4->LogEnable->trigger();
    at(30000);
    Form4->ListBox1->setFocus();
    // Row 3, "Time stamps displayed here.", is the only line beginning with T. Having no comma, it
    // keeps no name when stamped, and its text is gone.
    QTest::keyClick(Form4->ListBox1, Qt::Key_T);
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 3);
    EXPECT_EQ(Form4->logLines()[3], "000:30.0 , ");
}

TEST_F(LogListWindowTest, DeleteAsksAndErasesOnOk) {
    ConfirmScript confirm;
    clickList(2);
    // The answers are used up in order: Cancel for the first Delete, OK for the second.
    confirm.answers = {TForm6::mrCancel, TForm6::mrOk};
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(Form4->logLines().size(), 4) << "Cancel leaves the list as it was";
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), 2);

    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , Pour", "000:02.0 , Stir, fast", "Time stamps displayed here."}));
    // Nothing is selected after the deletion, rather than the line that moved up into row 2. A
    // second Delete pressed by habit therefore finds nothing to erase.
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), -1);

    ASSERT_EQ(confirm.shown.size(), 2u);
    const QRect frame = Form4->frameGeometry();
    // The part of the frame that is not the central widget, such as the title bar and the menu
    // bar. It is measured because it differs between platforms and styles.
    const int chrome = frame.height() - Form4->centralWidget()->height();
    // The dialog opens at the lower edge of the selected line: row 2 ends after three line
    // heights.
    const QPoint expected(frame.x() + 208, frame.y() + chrome + 3 * Form4->ListBox1->ItemHeight());
    for (const auto& shown : confirm.shown) {
        EXPECT_EQ(shown.caption, "Click OK to ERASE this item.");
        EXPECT_EQ(shown.label, "000:03.0 , Mix");
        EXPECT_EQ(shown.position, expected);
    }

    // Pressed again right away, with nothing selected: nothing happens.
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(confirm.shown.size(), 2u);
}

TEST_F(LogListWindowTest, DeleteWorksInEnableLogModeAndLooksOnlyAtTheDeleteKey) {
    ConfirmScript confirm;
    Form4->LogEnable->trigger();
    at(5000);
    // The click also re-stamps row 0, to 000:05.0, but leaves it first, so it is the line deleted
    // below.
    clickList(0);
    for (Qt::Key key : {Qt::Key_Period, Qt::Key_Backspace, Qt::Key_Escape, Qt::Key_Insert})
        QTest::keyClick(Form4->ListBox1, key);
    EXPECT_TRUE(confirm.shown.empty());
    confirm.answers = {TForm6::mrOk};
    // Modifiers make no difference: Delete with Shift and Ctrl held still asks and erases.
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(Form4->logLines().size(), 3);
    EXPECT_EQ(Form4->logLines().first(), "000:02.0 , Stir, fast");
}

TEST_F(LogListWindowTest, TheDeleteDialogFollowsTheSelectedIndex) {
    ConfirmScript confirm;
    QStringList lines;
    // Stamps one second apart are already in order, so row i holds second i after setLines.
    for (int i = 0; i < 200; ++i)
        lines << QStringLiteral("%1 , E").arg(time_stamp::format(i * 1000));
    log()->setLines(lines);
    Form4->ListBox1->setItemIndex(150);
    confirm.answers = {TForm6::mrCancel};
    // Calls the key handler directly, so the position is computed from the index set above without
    // a key event passing through the list.
    Form4->ListBox1KeyUp(LogListBox::kDeleteKey, {});
    ASSERT_EQ(confirm.shown.size(), 1u);
    const QRect frame = Form4->frameGeometry();
    // Row 150 gives 151 line heights below the top of the central widget, however far the list is
    // scrolled.
    EXPECT_EQ(confirm.shown[0].position.y(),
              frame.y() + frame.height() - Form4->centralWidget()->height() + 151 * Form4->ListBox1->ItemHeight())
        << "the scroll position is not taken into account";
}

// One run of the test: events picks the event list or the log list, and answer is what the
// confirmation dialog returns.
struct ClearCase {
    const char* what;
    bool events;
    int answer;
};

// Keeps the fixture's SetUp, so the log holds its four lines, and adds GetParam for the case.
class ClearTest : public LogListWindowTest, public ::testing::WithParamInterface<ClearCase> {};

TEST_P(ClearTest, ClearsOneListAfterConfirmation) {
    const ClearCase c = GetParam();
    ConfirmScript confirm;
    Form4->Memo1->setPlainText("Pour\nStir");
    // Turned on so that the test can see that clearing a list does not switch the mode off.
    Form4->EventEnable->trigger();
    const QStringList logBefore = Form4->logLines();
    confirm.answers = {c.answer};
    (c.events ? Form4->ClearEvents : Form4->ClearLogs)->trigger();

    ASSERT_EQ(confirm.shown.size(), 1u);
    const QRect frame = Form4->frameGeometry();
    // The dialog opens halfway down the window, at its left edge for the events and 208 pixels in
    // for the log, the same offset as the delete dialog's.
    EXPECT_EQ(confirm.shown[0].position, QPoint(frame.x() + (c.events ? 0 : 208), frame.y() + frame.height() / 2));
    EXPECT_EQ(confirm.shown[0].caption, c.events ? "Erase Event List?" : "Erase Log List?");
    EXPECT_EQ(confirm.shown[0].label, c.events ? "Click OK to erase the EVENT List." : "Click OK to erase the LOG List.");

    const bool erased = c.answer == TForm6::mrOk;
    // The condition reads (erased && c.events): the event list is emptied only by OK on its own
    // command. The log check below mirrors it, so clearing one list must leave the other whole.
    EXPECT_EQ(Form4->Memo1->toPlainText(), erased && c.events ? "" : "Pour\nStir");
    EXPECT_EQ(Form4->logLines(), erased && !c.events ? QStringList() : logBefore);
    EXPECT_TRUE(Form4->eventListEnabled()) << "the modes stay";
    EXPECT_EQ(Form4->EventListName, "Events.txt");
}

// The names become EventsOk, EventsCancel, LogOk and LogCancel. GoogleTest needs them unique and
// free of spaces and commas.
INSTANTIATE_TEST_SUITE_P(EventsAndLogs, ClearTest,
                         ::testing::Values(ClearCase{"events, OK", true, TForm6::mrOk},
                                           ClearCase{"events, Cancel", true, TForm6::mrCancel},
                                           ClearCase{"log, OK", false, TForm6::mrOk},
                                           ClearCase{"log, Cancel", false, TForm6::mrCancel}),
                         [](const auto& info) { return std::string(info.param.events ? "Events" : "Log") + (info.param.answer == TForm6::mrOk ? "Ok" : "Cancel"); });

TEST_F(LogListWindowTest, UndoAndRedoKeysWorkWhileTheLogListHasTheFocus) {
    const QStringList before = Form4->logLines();
    Form4->Memo1->setPlainText("Pour\nStir");
    Form4->EventEnable->trigger();
    at(2500);
    // Clicking the second event logs Stir at 2.5 seconds, which is the one change the keys below
    // take back and restore.
    clickMemo(1);
    const QStringList logged = Form4->logLines();
    ASSERT_EQ(logged.size(), before.size() + 1);

    // In the event list the keys undo typing, never the log.
    Form4->activateWindow();
    // The same Ctrl+Z means different things by focus, so each half of the test sets the focus
    // itself.
    Form4->Memo1->setFocus();
    QTest::keyClick(Form4->Memo1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Form4->logLines(), logged);

    Form4->ListBox1->setFocus();
    struct Case {
        Qt::KeyboardModifiers modifiers;
        Qt::Key key;
        const QStringList& expected;
    } cases[] = {
        {Qt::ControlModifier, Qt::Key_Z, before},
        {Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z, logged},
        {Qt::ControlModifier, Qt::Key_Z, before},
        {Qt::ControlModifier, Qt::Key_Y, logged},
    };
    // The order matters: each redo needs the undo before it. Ctrl+Shift+Z and Ctrl+Y are both
    // tried as redo, and the last one leaves the logged line in place for the deletion below.
    for (const Case& c : cases) {
        QTest::keyClick(Form4->ListBox1, c.key, c.modifiers);
        EXPECT_EQ(Form4->logLines(), c.expected);
    }

    // A deletion confirmed in the dialog comes back with Ctrl+Z.
    ConfirmScript confirm;
    confirm.answers = {TForm6::mrOk};
    Form4->ListBox1->setItemIndex(0);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(Form4->logLines().size(), logged.size() - 1);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier);
    // The whole list is compared, so the line must come back in row 0 and not merely somewhere in
    // the log.
    EXPECT_EQ(Form4->logLines(), logged);
}

}  // namespace

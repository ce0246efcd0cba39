// The event window as built, its modes, and logging a click in the event list.
#include "logger_window_support.h"

#include "video/command_wait.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QTextDocument>
#include <functional>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>

namespace {

// These tests drive the event window through its own widgets, mostly with simulated mouse and key
// events, and read the outcome back from the editor Memo1 and the log list ListBox1. The usual
// path is to fill the editor, trigger EventEnable, set the counter with at, click a line and
// compare logLines. The mode has to be switched on first, because the window starts with it off
// and a click then logs nothing. The log also starts with a placeholder line, so a test either
// counts it or clears the list before clicking. The tests on long lines set rows of the document
// against lines of the text, which are different things once a line exceeds
// EventEditor::kLongestRow.
TEST_F(EventWindowTest, IsBuiltAsDesigned) {
    EXPECT_EQ(Form4->windowTitle(), "Event List");
    EXPECT_EQ(Form4->centralWidget()->size(), QSize(420, 468));

    EXPECT_EQ(Form4->Memo1->objectName(), "Memo1");
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Enter List of Events Here");
    EXPECT_EQ(Form4->Memo1->font().family(), "Tahoma");
    EXPECT_EQ(Form4->Memo1->font().pixelSize(), 15);
    EXPECT_EQ(Form4->Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(Form4->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form4->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form4->Memo1->geometry(), QRect(0, 0, 200, 468));

    EXPECT_EQ(Form4->Splitter1->handleWidth(), 8);
    EXPECT_FALSE(Form4->Splitter1->opaqueResize());
    EXPECT_FALSE(Form4->Splitter1->childrenCollapsible());

    EXPECT_EQ(Form4->ListBox1->objectName(), "ListBox1");
    // The three parts fill the central widget exactly: the editor's 200 pixels and the handle's 8
    // put the list at 208, and its 212 end at 420. Changing one width means changing the others.
    EXPECT_EQ(Form4->ListBox1->geometry(), QRect(208, 0, 212, 468));
    EXPECT_EQ(Form4->ListBox1->font().family(), "Arial");
    EXPECT_EQ(Form4->ListBox1->font().pixelSize(), 13);
    EXPECT_EQ(Form4->ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    // The placeholder is an ordinary entry of the list, not a painted hint, so it stays beside the
    // first stamps unless it is removed.
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), -1);
    EXPECT_EQ(Form4->ListBox1->visualRect(log()->index(0)).height(), Form4->ListBox1->ItemHeight());
    // A row lower than the font's height would cut off the text.
    EXPECT_GE(Form4->ListBox1->ItemHeight(), QFontMetrics(Form4->ListBox1->font()).height());
    // Tab moves on from whichever widget has the focus, so the editor must hold it first. The
    // check also shows that the editor gives Tab up instead of inserting it.
    Form4->Memo1->setFocus();
    QTest::keyClick(Form4->Memo1, Qt::Key_Tab);
    EXPECT_TRUE(Form4->ListBox1->hasFocus()) << "Tab goes from the event list to the log list";

    // The log and table names keep the whole name of the event list, extension included, and
    // append their own: Events.txt becomes Events.txt.csv.
    EXPECT_EQ(Form4->EventListName, "Events.txt");
    EXPECT_EQ(Form4->LogListName, "Events.txt.csv");
    EXPECT_EQ(Form4->TableListName, "Events.txt.tab");
    EXPECT_FALSE(Form4->eventListEnabled());
    EXPECT_FALSE(Form4->logListEnabled());
}

TEST_F(EventWindowTest, HasTheThreeMenus) {
    struct Item {
        QAction* action;
        const char* name;
        const char* caption;
    };
    // The tables are compared by index with the menu bar and with each menu's actions, so their
    // order here is the order on screen. A new menu or entry has to be added at its own place.
    const struct {
        QMenu* menu;
        const char* name;
        const char* caption;
        std::vector<Item> items;
    } menus[] = {
        {Form4->EventList1, "EventList1", " Event List ",
         {{Form4->EventLoad, "EventLoad", "Load List"}, {Form4->EventSave, "EventSave", "Save List"},
          {Form4->EventEnable, "EventEnable", "Enable List"}, {Form4->ClearEvents, "ClearEvents", "Clear Event List"}}},
        {Form4->LogList1, "LogList1", " Log List ",
         {{Form4->LogLoad, "LogLoad", "Load Log"}, {Form4->LogSave, "LogSave", "Save Log"},
          {Form4->LogEnable, "LogEnable", "Enable Log"}, {Form4->ClearLogs, "ClearLogs", "Clear Log List"}}},
        {Form4->Charts1, "Charts1", " Charts ",
         {{Form4->ShowLogTable, "ShowLogTable", "Show Log Table"}, {Form4->ShowBarChart, "ShowBarChart", "Show Bar Chart"}}},
    };
    const QList<QAction*> bar = Form4->menuBar()->actions();
    // This has to stop the test, not merely report, because the loop below indexes bar with the
    // positions of the table. The size check on the actions does the same for the inner loop.
    ASSERT_EQ(bar.size(), 3);
    for (size_t m = 0; m < std::size(menus); ++m) {
        EXPECT_EQ(bar[m]->menu(), menus[m].menu);
        EXPECT_EQ(menus[m].menu->objectName(), menus[m].name);
        EXPECT_EQ(menus[m].menu->title(), menus[m].caption);
        const QList<QAction*> actions = menus[m].menu->actions();
        ASSERT_EQ(actions.size(), qsizetype(menus[m].items.size()));
        for (size_t i = 0; i < menus[m].items.size(); ++i) {
            EXPECT_EQ(actions[i], menus[m].items[i].action);
            EXPECT_EQ(actions[i]->objectName(), menus[m].items[i].name);
            EXPECT_EQ(actions[i]->text(), menus[m].items[i].caption);
            // This includes the two mode entries, EventEnable and LogEnable, so both modes start
            // without a check mark.
            EXPECT_FALSE(actions[i]->isChecked());
        }
    }
}

TEST_F(EventWindowTest, ModesToggleTheirCheckMarkAndPointer) {
    // The pointer shape is read from the viewport, the child widget of a scroll area that lies
    // under the mouse over the text.
    EXPECT_EQ(Form4->Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(Form4->ListBox1->viewport()->cursor().shape(), Qt::ArrowCursor);

    Form4->EventEnable->trigger();
    EXPECT_TRUE(Form4->eventListEnabled());
    EXPECT_TRUE(Form4->EventEnable->isChecked());
    EXPECT_EQ(Form4->Memo1->viewport()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(Form4->logListEnabled()) << "the modes are independent";

    Form4->LogEnable->trigger();
    EXPECT_TRUE(Form4->logListEnabled());
    EXPECT_TRUE(Form4->LogEnable->isChecked());
    EXPECT_EQ(Form4->ListBox1->viewport()->cursor().shape(), Qt::PointingHandCursor);

    Form4->EventEnable->trigger();
    EXPECT_FALSE(Form4->eventListEnabled());
    EXPECT_FALSE(Form4->EventEnable->isChecked());
    EXPECT_EQ(Form4->Memo1->viewport()->cursor().shape(), Qt::IBeamCursor);
    EXPECT_TRUE(Form4->logListEnabled());

    Form4->LogEnable->trigger();
    // Leaving the log mode gives the list the I-beam, not the arrow it had before the mode was
    // first used. The state after switching off therefore differs from the initial one.
    EXPECT_EQ(Form4->ListBox1->viewport()->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(EventWindowTest, AClickOutsideEnableListModeOnlyPlacesTheCaret) {
    Form4->Memo1->setPlainText("Pour\nStir");
    at(1000);
    // Lines count from 0, so this lands in "Stir". The caret has to move there although nothing is
    // logged, which proves that the click reached the editor.
    clickMemo(1, 2);
    EXPECT_EQ(Form4->Memo1->textCursor().blockNumber(), 1);
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
}

// A click that comes while the video works on a command (one sent over the accessibility bus,
// which the wait does not hold back as it holds back the mouse) is taken once the command is
// done: its stamp names where the command left the video, not where it stood before.
TEST_F(EventWindowTest, AClickDuringACommandOfTheVideoIsStampedWhenTheCommandIsDone) {
    Form4->Memo1->setPlainText("Pour\nStir\n");
    Form4->EventEnable->trigger();
    at(1000);
    // Calling the handler directly stands for a click without a mouse, so the line comes from the
    // caret, which setPlainText leaves at the start of the text.
    Form4->Memo1Click();  // the caret on "Pour"
    // The two lines are the placeholder and the stamp at 1000 ms. This first click shows that
    // logging works outside a command, so the unchanged log further down means something.
    ASSERT_EQ(Form4->logLines().size(), 2);
    const QStringList before = Form4->logLines();
    bool done = false;
    // A timer of 0 ms fires when events are next processed. That happens inside the wait below, so
    // the click arrives while the command is still running.
    QTimer::singleShot(0, [&] {
        Form4->Memo1Click();
        // The counter moves from 1000 to 2000 ms after the click but before the command ends. A
        // stamp taken at the click would read 000:01.0, one taken at the end reads 000:02.0.
        clock.advanceMs(1000);  // where the command leaves the counter
        done = true;
    });
    ASSERT_TRUE(command_wait::until([&] { return done; }, 60000));
    EXPECT_EQ(Form4->logLines(), before) << "the click was stamped inside the command";
    // The held click is carried out by the event loop after the wait has returned, so the events
    // must run once more before the log is read.
    QCoreApplication::processEvents();
    EXPECT_TRUE(Form4->logLines().contains("000:02.0 , Pour")) << Form4->logLines().join(" | ").toStdString();
}

TEST_F(EventWindowTest, AClickLogsTheClickedLineWithTheCurrentStamp) {
    Form4->Memo1->setPlainText("Pour\nStir fast\n\n  Mix \n");
    Form4->EventEnable->trigger();
    struct Case {
        int line;
        // The counter in milliseconds is cut to tenths, not rounded: 1999 gives 000:01.9. Minutes
        // take three digits, so 83400 is 1 minute and 23.4 seconds, or 001:23.4, and 754321 gives
        // 012:34.3.
        int ms;
        const char* logged;
    } cases[] = {
        {1, 83400, "001:23.4 , Stir fast"},
        {0, 1999, "000:01.9 , Pour"},
        {3, 754321, "012:34.3 ,   Mix "},  // the line verbatim, blanks included
        {2, 5000, "000:05.0 , "},          // an empty line
        {4, 6000, "000:06.0 , "},          // below the final line break
        {0, 1999, "000:01.9 , Pour"},      // the same name again
    };
    QStringList expected{"Time stamps displayed here."};
    for (const Case& c : cases) {
        at(c.ms);
        clickMemo(c.line);
        expected << c.logged;
        // The clicks do not come in order of time (83.4 s first, then 1.9 s), so the expected list
        // is sorted again after each one, with the log's own comparison. Asking for less than zero
        // makes equal lines compare as not before each other, which std::sort requires and the
        // repeated "Pour" relies on.
        std::sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
            return log_order::compare(a, b) < 0;
        });
        // A wrong line would stay in the list and spoil the later comparisons too, so the test
        // stops at the first difference.
        ASSERT_EQ(Form4->logLines(), expected) << c.logged;
    }
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour\nStir fast\n\n  Mix \n") << "the editor is left as it was";
    EXPECT_EQ(Form4->ListBox1->ItemIndex(), -1) << "the new line is not selected";
}

TEST_F(EventWindowTest, AClickInTheEmptyEditorLogsAnEmptyName) {
    Form4->Memo1->clear();
    Form4->EventEnable->trigger();
    at(2500);
    // There is no text to aim at, so the click goes to a fixed point inside the text area. The
    // empty document still has one empty line, and that is what gets logged.
    QTest::mouseClick(window(), Qt::LeftButton, {}, inWindow(Form4->Memo1->viewport(), QPoint(50, 50)));
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:02.5 , ", "Time stamps displayed here."}));
}

TEST_F(EventWindowTest, TheSecondClickOfADoubleClickLogsNothing) {
    Form4->Memo1->setPlainText("Pour");
    Form4->EventEnable->trigger();
    // Without the placeholder the number of log lines equals the number of clicks that logged.
    Form4->ListBox1->lines()->clear();
    at(1000);
    const QPoint point = inWindow(Form4->Memo1->viewport(), memoPoint(0, 1));
    QTest::mouseDClick(window(), Qt::LeftButton, {}, point);
    EXPECT_EQ(Form4->logLines().size(), 1) << Form4->logLines().join('|').toStdString();
    // A click well after the double click is a new click and logs again.
    QTest::mouseClick(window(), Qt::LeftButton, {}, point, 1000);
    // The delay of 1000 ms in the click above keeps it from being joined to the double click
    // before it.
    EXPECT_EQ(Form4->logLines().size(), 2);
    // Of quick successive clicks every other one logs.
    QTest::mouseDClick(window(), Qt::LeftButton, {}, point, 1000);
    QTest::mouseClick(window(), Qt::LeftButton, {}, point, 1000);
    // The two lines so far, one for the double click and one for the single click after it make
    // four.
    EXPECT_EQ(Form4->logLines().size(), 4);
}

TEST_F(EventWindowTest, ADragLogsTheLineWhereTheSelectionStarts) {
    Form4->Memo1->setPlainText("Pour\nStir\nMix\nServe");
    Form4->EventEnable->trigger();
    Form4->ListBox1->lines()->clear();
    QWidget* viewport = Form4->Memo1->viewport();
    struct Case {
        int from;
        int to;
        const char* logged;
    } cases[] = {{1, 3, "000:01.0 , Stir"}, {3, 0, "000:01.0 , Pour"}};
    for (const Case& c : cases) {
        Form4->ListBox1->lines()->clear();
        at(1000);
        // The delay before the press separates it from the previous drag's release, so it is not
        // taken for the second click of a double click, which would log nothing.
        QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(viewport, memoPoint(c.from, 1)), 1000);
        QTest::mouseMove(window(), inWindow(viewport, memoPoint((c.from + c.to) / 2, 2)), 20);
        QTest::mouseMove(window(), inWindow(viewport, memoPoint(c.to, 2)), 20);
        QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(viewport, memoPoint(c.to, 2)), 20);
        // Without a selection the rest would only repeat the test of a plain click.
        ASSERT_TRUE(Form4->Memo1->textCursor().hasSelection());
        EXPECT_EQ(Form4->logLines(), QStringList{c.logged});
    }
}

TEST_F(EventWindowTest, AReleaseOutsideTheTextAreaIsNoClick) {
    Form4->Memo1->setPlainText("Pour");
    Form4->EventEnable->trigger();
    Form4->ListBox1->lines()->clear();
    QWidget* viewport = Form4->Memo1->viewport();
    QTest::mousePress(window(), Qt::LeftButton, {}, inWindow(viewport, memoPoint(0, 1)), 1000);
    // The pointer leaves the text area by 40 pixels with the button still down, so the press is
    // inside and the release is outside.
    QTest::mouseMove(window(), inWindow(viewport, QPoint(viewport->width() + 40, 10)), 20);
    QTest::mouseRelease(window(), Qt::LeftButton, {}, inWindow(viewport, QPoint(viewport->width() + 40, 10)), 20);
    EXPECT_TRUE(Form4->logLines().isEmpty());
    // A right click is no click either.
    QTest::mouseClick(window(), Qt::RightButton, {}, inWindow(viewport, memoPoint(0, 1)), 1000);
    EXPECT_TRUE(Form4->logLines().isEmpty());
}

TEST_F(EventWindowTest, ALongLineLogsItsFirst4096Characters) {
    const QString longName = QString(5000, QLatin1Char('e'));
    Form4->Memo1->setPlainText("Pour\n" + longName);
    Form4->EventEnable->trigger();
    Form4->ListBox1->lines()->clear();
    at(1000);
    clickMemo(1, 3);
    ASSERT_EQ(Form4->logLines().size(), 1);
    // The limit applies to the name alone: the stamp and its separator come on top of the 4096
    // characters.
    EXPECT_EQ(Form4->logLines().first(), "000:01.0 , " + longName.left(4096));
}

// ---- Lines longer than a row ----

// A line far longer than a row (a binary file loaded as a list) is shown in rows of at most
// kLongestRow characters; the editor's text and the line each row belongs to stay as they were.
TEST_F(EventWindowTest, LongLinesAreShownInRowsAndKeptWhole) {
    constexpr qsizetype row = EventEditor::kLongestRow;
    const QString x(row, QLatin1Char('x'));
    const struct {
        const char* what;
        QString text;
        int rows;
    } cases[] = {
        {"a line of one row exactly", x + "\nB", 2},
        {"one character over", x + "x\nB", 3},
        {"three rows and some, between short lines, a final break", "A\n" + x + x + x + "yyyyy\nB\n", 7},
        {"a character's two halves at a row's edge", x.left(row - 1) + u"\U0001F600bbb"_qs, 2},
        {"two long lines in a row", x + "pp\n" + x + "qqq", 4},
        {"empty lines around one", "\n\n" + x + x + "\n\n", 6},
    };
    QTextDocument* document = Form4->Memo1->document();
    for (const auto& c : cases) {
        Form4->Memo1->setText(c.text);
        EXPECT_EQ(Form4->Memo1->text(), c.text) << c.what;
        EXPECT_EQ(Form4->Memo1->blockCount(), c.rows) << c.what;
        const QStringList lines = c.text.split(QLatin1Char('\n'));
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            EXPECT_LE(block.text().size(), row) << c.what;
            // U+1F600 is stored as the pair D83D DE00. With only one place left in the row, the
            // pair has to move to the next row whole, so no row may begin with its second half.
            EXPECT_FALSE(block.text().startsWith(QChar(0xDE00))) << c.what << ": a character cut in two";
            // The middle of the row is used as the position. A block's length counts its
            // separator, so an empty row has length 1 and the position stays inside it.
            const QString line = Form4->Memo1->lineAt(block.position() + block.length() / 2);
            EXPECT_TRUE(lines.contains(line)) << c.what << ": row " << block.blockNumber() << " gives "
                                              << line.size() << " characters";
        }
        EXPECT_FALSE(document->isUndoAvailable()) << c.what << ": the rows are no edit to undo";
        // Splitting a text that ends in a line break leaves an empty string at the end, which
        // eventLines does not report. Just one is dropped, so the last case keeps its other empty
        // lines.
        QStringList events = lines;
        if (events.last().isEmpty())
            events.removeLast();
        EXPECT_EQ(Form4->eventLines(), events) << c.what;
    }
}

// Keys and pastes act on a long line as on any other: a new line starts where Enter is pressed,
// Backspace and Delete at a row's edge take the character beside it, a paste's line breaks make
// lines; and each undoes in one step.
TEST_F(EventWindowTest, EditingALongLineEditsTheLine) {
    constexpr qsizetype row = EventEditor::kLongestRow;
    // The line takes three rows: the a's, the b's and "cc". With "A" as block 0 these are blocks 1
    // to 3, and "B" is block 4.
    const QString line = QString(row, QLatin1Char('a')) + QString(row, QLatin1Char('b')) + "cc";
    const QString text = "A\n" + line + "\nB";
    // The pasted text mixes both kinds of line break and holds a line one character too long for a
    // row, so the paste has to convert breaks and split rows at once.
    const QString pasted = "p\r\n" + QString(row + 1, QLatin1Char('z')) + "\nq";
    // Builds the expected text by changing the long line as one string, so at counts characters of
    // the line and knows nothing of rows. Backspace at the second row's start, for instance,
    // removes the character at row - 1, the last "a".
    const auto edited = [&](qsizetype at, qsizetype removed, const QString& inserted) {
        return "A\n" + QString(line).replace(at, removed, inserted) + "\nB";
    };
    // FirstRowEnd and SecondRowStart are two caret positions in the document but the same place in
    // the line, since the break between rows is no character of the text.
    enum Place { SecondRowStart, SecondRowMiddle, FirstRowEnd };
    const struct {
        const char* what;
        Place place;
        std::function<void()> edit;
        QString expected;
    } cases[] = {
        {"Enter at a row's start", SecondRowStart, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Return); },
         edited(row, 0, "\n")},
        {"Enter inside a row", SecondRowMiddle, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Enter); },
         edited(row + 5, 0, "\n")},
        {"Backspace at a row's start", SecondRowStart, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Backspace); },
         edited(row - 1, 1, "")},
        {"Delete at a row's end", FirstRowEnd, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Delete); },
         edited(row, 1, "")},
        {"a key at a row's start", SecondRowStart, [] { QTest::keyClick(Form4->Memo1, Qt::Key_K); },
         edited(row, 0, "k")},
        {"a paste of lines, one of them long", SecondRowMiddle,
         [&] {
             QGuiApplication::clipboard()->setText(pasted);
             QTest::keyClick(Form4->Memo1, Qt::Key_V, Qt::ControlModifier);
             // The rows are checked here, while the pasted text is still in the editor, because
             // the loop below undoes the edit.
             for (QTextBlock block = Form4->Memo1->document()->begin(); block.isValid(); block = block.next())
                 EXPECT_LE(block.text().size(), row) << "the pasted long line is shown in rows";
         },
         edited(row + 5, 0, QString(pasted).replace("\r\n", "\n"))},
        {"a copy across a row's edge and into the next line, pasted at the line's end", FirstRowEnd,
         [] {
             QTextCursor cursor = Form4->Memo1->textCursor();
             cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 3);
             // Three steps lead from the row of a's through the b's and "cc" to the start of "B".
             // The copy thus crosses two row edges, which must add nothing, and one real line
             // break, which must be kept.
             cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, 3);
             cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 1);  // "aaa" to "B"
             Form4->Memo1->setTextCursor(cursor);
             QTest::keyClick(Form4->Memo1, Qt::Key_C, Qt::ControlModifier);
             QTest::keyClick(Form4->Memo1, Qt::Key_End, Qt::ControlModifier);
             QTest::keyClick(Form4->Memo1, Qt::Key_V, Qt::ControlModifier);
         },
         "A\n" + line + "\nB" + "aaa" + QString(row, QLatin1Char('b')) + "cc\nB"},
    };
    QTextDocument* document = Form4->Memo1->document();
    for (const auto& c : cases) {
        Form4->Memo1->setText(text);
        // Block 2 is the row of b's. The position just before its start is the end of the row of
        // a's.
        const QTextBlock secondRow = document->findBlockByNumber(2);
        QTextCursor cursor(document);
        cursor.setPosition(c.place == SecondRowStart    ? secondRow.position()
                           : c.place == SecondRowMiddle ? secondRow.position() + 5
                                                        : secondRow.position() - 1);
        Form4->Memo1->setTextCursor(cursor);
        Form4->Memo1->setFocus();
        c.edit();
        EXPECT_EQ(Form4->Memo1->text(), c.expected) << c.what;
        // One undo has to restore the whole text, including any rows that were rearranged because
        // of the edit. The redo below must likewise bring everything back in one step.
        QTest::keyClick(Form4->Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Form4->Memo1->text(), text) << c.what << ", undone";
        QTest::keyClick(Form4->Memo1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(Form4->Memo1->text(), c.expected) << c.what << ", redone";
    }
}

// A click on any row of a long line logs the line, as far as a log line takes it.
TEST_F(EventWindowTest, AClickOnAnyRowOfALongLineLogsTheLine) {
    QString longName;
    for (int i = 0; i < 3 * EventEditor::kLongestRow; ++i)
        longName.append(QChar(u'a' + i % 26));
    // The name fills exactly three rows, blocks 1 to 3, which puts "Serve" in block 4.
    Form4->Memo1->setText("Pour\n" + longName + "\nServe");
    Form4->EventEnable->trigger();
    Form4->ListBox1->lines()->clear();
    at(1000);
    for (const int row : {1, 2, 3}) {
        clickMemo(row, 7);
        // Each click adds an equal line, so entry row - 1 exists only if that click logged. An
        // index past the end yields an empty string here, so a missing line fails the comparison
        // without stopping the program.
        EXPECT_EQ(Form4->logLines().value(row - 1), "000:01.0 , " + longName.left(4096)) << "row " << row;
    }
    clickMemo(4, 2);
    EXPECT_EQ(Form4->logLines().value(3), "000:01.0 , Serve");
}

// The three characters the document keeps for its own structure (U+2029, U+FDD0, U+FDD1) stand
// in it as U+FFFD: their line stays one line, edits around them keep them, an undo brings a
// deleted one back, and the text, the line a click logs and a copy give each back as itself, in
// a long line's rows too. A U+FFFD of the text stays one.
TEST_F(EventWindowTest, TheCharactersTheDocumentKeepsForItselfComeBack) {
    constexpr qsizetype row = EventEditor::kLongestRow;
    const QString stir = u"Stir\u2029fast\ufdd0\ufdd1 \ufffd"_qs;
    const QString longLine = QString(row + 3, QLatin1Char('x')) + u"\u2029y"_qs;  // the separator in the second row
    const QString text = "Pour\n" + stir + "\n" + longLine;
    QTextDocument* document = Form4->Memo1->document();
    const auto caretAt = [&](int block, int column) {
        QTextCursor cursor(document->findBlockByNumber(block));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, column);
        Form4->Memo1->setTextCursor(cursor);
        Form4->Memo1->setFocus();
    };
    Form4->Memo1->setText(text);
    // "Pour" and the line with the special characters take one row each and the long line two. A
    // raw U+2029 would have started a further block.
    EXPECT_EQ(Form4->Memo1->blockCount(), 4);
    EXPECT_EQ(document->findBlockByNumber(1).text(), u"Stir\ufffdfast\ufffd\ufffd \ufffd"_qs);
    EXPECT_EQ(Form4->Memo1->text(), text);
    EXPECT_EQ(Form4->eventLines(), (QStringList{"Pour", stir, longLine}));
    EXPECT_FALSE(document->isUndoAvailable()) << "the marks are part of the text set, no edit";

    const struct {
        const char* what;
        int block, column;
        std::function<void()> edit;
        QString expected;
    } edits[] = {
        {"typing right after a stand-in", 1, 5, [] { QTest::keyClicks(Form4->Memo1, "ly"); },
         u"Stir\u2029lyfast\ufdd0\ufdd1 \ufffd"_qs},
        {"typing right before one", 1, 4, [] { QTest::keyClicks(Form4->Memo1, "s"); },
         u"Stirs\u2029fast\ufdd0\ufdd1 \ufffd"_qs},
        {"Enter between two", 1, 10, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Return); },
         u"Stir\u2029fast\ufdd0\n\ufdd1 \ufffd"_qs},
        {"Backspace over one", 1, 5, [] { QTest::keyClick(Form4->Memo1, Qt::Key_Backspace); },
         u"Stirfast\ufdd0\ufdd1 \ufffd"_qs},
    };
    for (const auto& e : edits) {
        SCOPED_TRACE(e.what);
        caretAt(e.block, e.column);
        e.edit();
        EXPECT_EQ(Form4->Memo1->text(), "Pour\n" + e.expected + "\n" + longLine);
        // A single undo is enough even for "ly", because the two letters typed in succession form
        // one undo step.
        QTest::keyClick(Form4->Memo1, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Form4->Memo1->text(), text) << "undone";
    }

    // A copy of the line carries the characters themselves.
    QTextCursor selection(document->findBlockByNumber(1));
    // Selecting to the end of the block leaves the line break out, so the clipboard must equal the
    // line exactly.
    selection.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    Form4->Memo1->setTextCursor(selection);
    QTest::keyClick(Form4->Memo1, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), stir);

    // A click logs the line whole, and so does a click on the long line's second row.
    Form4->EventEnable->trigger();
    Form4->ListBox1->lines()->clear();
    at(1000);
    clickMemo(1, 2);
    // Block 3 is the second row of the long line, the one that holds the separator.
    clickMemo(3, 2);
    // The long line has kLongestRow + 5 characters and is expected whole, which holds only while
    // that stays within the 4096 characters a logged name can have.
    EXPECT_EQ(Form4->logLines(), (QStringList{"000:01.0 , " + stir, "000:01.0 , " + longLine}));
}

TEST_F(EventWindowTest, TypingStillEditsInEnableListMode) {
    Form4->Memo1->setPlainText("Pour");
    Form4->EventEnable->trigger();
    // Column 4 is the end of "Pour", so the typed text is appended. The click is handled as a
    // logging click and still has to place the caret and the focus.
    clickMemo(0, 4);
    QTest::keyClicks(Form4->Memo1, " now");
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour now");
    EXPECT_EQ(Form4->eventLines(), QStringList{"Pour now"});
}

TEST_F(EventWindowTest, EventLinesLeaveOutOnlyTheEmptyLastLine) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}},
        {"Pour", {"Pour"}},
        {"Pour\n", {"Pour"}},
        {"Pour\n\nStir\n\n", {"Pour", "", "Stir", ""}},
        {"\xc2\xa0Pour\xc2\xa0", {u"\u00a0Pour\u00a0"_qs}},  // no-break spaces stay
    };
    for (const Case& c : cases) {
        Form4->Memo1->setPlainText(QString::fromUtf8(c.text));
        // Qt's toPlainText turns no-break spaces into ordinary ones, so the last case passes only
        // if eventLines gets the text another way.
        EXPECT_EQ(Form4->eventLines(), c.lines) << c.text;
    }
}

TEST_F(EventWindowTest, ClosingOnlyHides) {
    Form4->Memo1->setPlainText("Pour");
    Form4->EventEnable->trigger();
    Form4->close();
    EXPECT_FALSE(Form4->isVisible());
    Form4->show();
    // The text and the mode belong to the window, and hiding keeps it alive, so both are there
    // when it is shown again.
    EXPECT_EQ(Form4->Memo1->toPlainText(), "Pour");
    EXPECT_TRUE(Form4->eventListEnabled());
}

}  // namespace

namespace {

TEST_F(EventWindowTest, TheSplitterKeepsBothSidesAtLeast30PixelsWide) {
    // Handle 1 is the one between the two sides. QSplitter also has a handle 0, which is never
    // visible.
    QSplitterHandle* handle = Form4->Splitter1->handle(1);
    ASSERT_NE(handle, nullptr);
    const QPoint grip = handle->rect().center();
    const struct {
        int dx;
        // Each drag starts where the last one ended: from 200 a move by -500 stops at the minimum
        // of 30, then +100 gives 130, and +2000 stops where the list keeps its own 30, at 420 - 8
        // - 30 = 382. Reordering the drags changes these numbers.
        int memoWidth;
    } drags[] = {{-500, 30}, {100, 130}, {+2000, 420 - 8 - 30}};
    for (const auto& drag : drags) {
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        // The event is built by hand so that it reports the left button as held, which is what
        // makes the handle treat the move as a drag.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip + QPoint(drag.dx, 0)),
                         QPointF(handle->mapToGlobal(grip + QPoint(drag.dx, 0))), Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        EXPECT_NE(Form4->Memo1->width(), drag.memoWidth) << "only a line moves while dragging";
        // The handle has not moved during the drag, so the same offset from the grip still names
        // the place the pointer reached.
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(drag.dx, 0));
        EXPECT_EQ(Form4->Memo1->width(), drag.memoWidth);
        EXPECT_EQ(Form4->ListBox1->x(), drag.memoWidth + 8);
    }
}

}  // namespace

// The frame each stamp is taken on, in the windows over the scripted media device: logging,
// re-stamping, deleting and undoing keep it with its line; Go to This Time rests on it; hovering
// shows it; Save Log, Load Log and Load List carry it in the file beside the log; the recovery
// journal keeps it.
#include "fixtures/log_line_printer.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"
#include "logger/frame_file.h"
#include "logger/recovery_journal.h"
#include "logger/text_codec.h"
#include "logger_window_support.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QLineEdit>
#include <QToolTip>

namespace {

// The fake shows a frame every 40 ms: frames 118 and 119 (4.720 s and 4.760 s) share the stamp
// 000:04.7, frame 117 (4.680 s) logs 000:04.6; the last of its 250 frames begins at 9.960 s.
constexpr LogFrame f117{4680, 117}, f118{4720, 118}, f119{4760, 119}, fLast{10000, 249};

class LogFramesTest : public EventWindowTest, protected TempFolder {
protected:
    void SetUp() override {
        EventWindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        log()->resetLines({});
        Form4->Memo1->setPlainText(QStringLiteral("Pour\nStir"));
    }

    // Loads a video as the user does; the picture then stands where `ms` says.
    void loadVideo(FakeMediaDevice::Media media = {}) {
        write("clip.avi", "");
        device.willOpen(media);
        Form1->Edit1->setText(path("clip.avi"));
        QTest::keyClick(Form1->Edit1, Qt::Key_Return);
        ASSERT_TRUE(Form1->Loaded);
        ASSERT_TRUE(Form1->TimeVideo);
        Form1->OneTime = false;  // the refresh after the load is not what these tests look at
        Form1->Timer1->setEnabled(false);
    }
    void showing(qint64 ms) { device.position = ms; }

    // Logs event line `index` with the event list enabled.
    void logLine(int index) {
        if (!Form4->eventListEnabled())
            Form4->EventEnable->trigger();
        Form4->logEventLine(index);
    }
    const LogLines& lines() const { return log()->entries(); }

    // Runs a menu command with the file dialog answering `answer`.
    void run(QAction* command, const QString& answer) {
        dialogs.answers.push_back(answer);
        command->trigger();
    }

    // The tool tip shown when the pointer rests on line `row`; empty when none shows.
    QString tipOn(int row) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000))
            return QStringLiteral("<the last tip stays>");
        QWidget* viewport = Form4->ListBox1->viewport();
        const QPoint at = listPoint(row);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }

    FileDialogScript dialogs;
};

TEST_F(LogFramesTest, ALineLoggedFromAVideoKeepsTheFrameShownAndItsExactTime) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4720);
    logLine(0);  // a logging key
    showing(4760);
    clickMemo(1);  // a click on the event's name
    showing(4680);
    logLine(0);
    EXPECT_EQ(lines(), (LogLines{{"000:04.6 , Pour", f117}, {"000:04.7 , Pour", f118}, {"000:04.7 , Stir", f119}}));

    // At the end the counter reads the length; the frame is the last one.
    showing(10000);
    logLine(1);
    EXPECT_EQ(lines().last(), (LogLine{"000:10.0 , Stir", fLast}));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(LogFramesTest, ALineLoggedWithoutAVideoOrTypedHasNoFrame) {
    // No video yet, in either mode.
    at(1500);
    logLine(0);
    Form1->TimeWithVideo->trigger();
    ASSERT_TRUE(Form1->TimeVideo);
    logLine(1);
    // A video that cannot tell its frame's number (its frame rate is unknown).
    FakeMediaDevice::Media unknownRate;
    unknownRate.frameRateKnown = false;
    ASSERT_NO_FATAL_FAILURE(loadVideo(unknownRate));
    showing(4720);
    logLine(1);
    // The wall clock of No-Video mode, with a video loaded.
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    Form1->TimeWithVideo->trigger();
    ASSERT_FALSE(Form1->TimeVideo);
    at(2500);
    logLine(0);
    Form4->addLogLine(QStringLiteral("000:03.0 , typed"));
    EXPECT_EQ(lines(), log_line::withoutFrames({"000:00.0 , Stir", "000:01.5 , Pour", "000:02.5 , Pour",
                                                "000:03.0 , typed", "000:04.7 , Stir"}));
    EXPECT_TRUE(tipOn(0).isEmpty());
}

TEST_F(LogFramesTest, AReStampTakesTheFrameShownAndUndoGivesTheOldOneBack) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4720);
    logLine(0);
    showing(4760);
    logLine(0);
    ASSERT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f118}, {"000:04.7 , Pour", f119}}));
    // Re-stamping the second of the two equal lines changes that one only.
    Form4->LogEnable->trigger();
    showing(4680);
    clickList(1);
    EXPECT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f118}, {"000:04.6 , Pour", f117}}));
    // A re-stamp against the wall clock names no frame.
    Form1->TimeWithVideo->trigger();
    at(9000);
    clickList(0);
    EXPECT_EQ(lines(), (LogLines{{"000:09.0 , Pour", std::nullopt}, {"000:04.6 , Pour", f117}}));

    // Undo and redo, with the keys of the list.
    Form4->ListBox1->setFocus();
    QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f118}, {"000:04.6 , Pour", f117}}));
    QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f118}, {"000:04.7 , Pour", f119}}));
    QTest::keyClick(Form4->ListBox1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f118}, {"000:04.6 , Pour", f117}}));
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(LogFramesTest, ADeletedLineComesBackWithItsFrame) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    for (qint64 ms : {4720, 4760, 4680}) {
        showing(ms);
        logLine(0);
    }
    ConfirmScript confirm;
    confirm.answers = {TForm6::mrOk};
    clickList(1);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Delete);
    EXPECT_EQ(lines(), (LogLines{{"000:04.6 , Pour", f117}, {"000:04.7 , Pour", f119}}));
    Form4->ListBox1->setFocus();
    QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(lines(), (LogLines{{"000:04.6 , Pour", f117}, {"000:04.7 , Pour", f118}, {"000:04.7 , Pour", f119}}));
}

TEST_F(LogFramesTest, GoToThisTimeRestsOnTheLinesOwnFrameOrElseOnItsStamp) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4760);
    logLine(0);
    Form4->addLogLine(QStringLiteral("000:04.7 , typed"));
    ASSERT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f119}, {"000:04.7 , typed", std::nullopt}}));
    showing(0);
    device.commands.clear();
    Form4->ListBox1->setFocus();
    Form4->ListBox1->setItemIndex(0);
    QTest::keyClick(Form4->ListBox1, Qt::Key_Return);
    EXPECT_EQ(device.commands.filter("seek"), QStringList{"seek 4760"}) << "the frame's own time, not 4700";
    EXPECT_EQ(device.position, 4760);
    EXPECT_EQ(Form1->Label1->text(), "000:04.7");

    device.commands.clear();
    Form4->ListBox1->setItemIndex(1);
    Form4->GoToThisTime->trigger();
    EXPECT_EQ(device.commands.filter("seek"), QStringList{"seek 4700"}) << "a line without a frame: its stamp";
    EXPECT_EQ(lines().at(0), (LogLine{"000:04.7 , Pour", f119})) << "going to a line changes nothing of it";
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(LogFramesTest, HoveringALineShowsItsFrameAndExactTime) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4760);
    logLine(0);
    Form4->addLogLine(QStringLiteral("000:05.0 , typed"));
    EXPECT_EQ(tipOn(0), "frame 119 \u00b7 4.760 s");
    EXPECT_TRUE(tipOn(1).isEmpty()) << "a line without a frame shows no tip";
}

TEST_F(LogFramesTest, SaveLogWritesTheFramesBesideTheLogAndLoadingBringsThemBack) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    for (qint64 ms : {4720, 4760, 4680}) {
        showing(ms);
        logLine(1);
    }
    Form4->addLogLine(QStringLiteral("000:04.7 , typed"));
    const LogLines logged = lines();
    run(Form4->LogSave, path("pour.txt.csv"));
    // The log's bytes are what they always were; the frames go beside it.
    const QByteArray logBytes = "000:04.6 , Stir\r\n000:04.7 , Stir\r\n000:04.7 , Stir\r\n000:04.7 , typed\r\n";
    EXPECT_EQ(read("pour.txt.csv"), logBytes);
    EXPECT_EQ(read("pour.txt.csv.frames"), frame_file::serialize(logged, logBytes));
    EXPECT_TRUE(read("pour.txt.csv.frames").endsWith("\n117 4680\n118 4720\n119 4760\n\n"));

    log()->clear();
    run(Form4->LogLoad, path("pour.txt.csv"));
    EXPECT_EQ(lines(), logged);
    // Load List loads the log of its name, and the frames with it.
    write("pour.txt", "Stir");
    log()->clear();
    run(Form4->EventLoad, path("pour.txt"));
    EXPECT_EQ(lines(), logged);
    // An undone load gives back the list before it; a redone one the loaded lines with their frames.
    Form4->ListBox1->setFocus();
    QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(lines().isEmpty());
    QTest::keyClick(Form4->ListBox1, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(lines(), logged);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
}

TEST_F(LogFramesTest, ALogChangedSinceItWasSavedLoadsWithoutFrames) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4720);
    logLine(0);
    showing(4760);
    logLine(1);
    run(Form4->LogSave, path("pour.csv"));
    ASSERT_TRUE(QFile::exists(path("pour.csv.frames")));
    // Two lines swapped in another program: the same stamps, but the frames would go to the
    // wrong events.
    write("pour.csv", "000:04.7 , Stir\r\n000:04.7 , Pour\r\n");
    run(Form4->LogLoad, path("pour.csv"));
    EXPECT_EQ(lines(), log_line::withoutFrames({"000:04.7 , Pour", "000:04.7 , Stir"}));
    EXPECT_TRUE(errors.messages.isEmpty()) << "an unmatched file of frames is no error";
}

TEST_F(LogFramesTest, ALogWithoutFramesGetsNoFileBesideIt) {
    at(1000);
    logLine(0);
    run(Form4->LogSave, path("wall.csv"));
    EXPECT_EQ(entries(), (QStringList{"wall.csv"}));
}

TEST_F(LogFramesTest, AFileOfFramesThatCannotBeWrittenIsSaidAndTheLogIsSaved) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4720);
    logLine(0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("pour.csv.frames"));
    run(Form4->LogSave, path("pour.csv"));
    EXPECT_EQ(read("pour.csv"), "000:04.7 , Pour\r\n");
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith(QStringLiteral("Cannot create file \"%1\".").arg(path("pour.csv.frames"))))
        << errors.messages[0].toStdString();
}

// A close with unsaved work keeps the journal: a frame not yet in a file is unsaved work, even
// where the line's text is as saved.
TEST_F(LogFramesTest, AFrameNotInTheFileBesideTheLogIsUnsavedWork) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    showing(4720);
    logLine(0);
    run(Form4->LogSave, path("pour.csv"));
    ASSERT_FALSE(Form4->logListUnsaved());
    // A re-stamp one frame on: the same stamp text, another frame.
    Form4->LogEnable->trigger();
    showing(4760);
    clickList(0);
    ASSERT_EQ(lines(), (LogLines{{"000:04.7 , Pour", f119}}));
    EXPECT_TRUE(Form4->logListUnsaved());
    // Saved with a file of frames that cannot be written: the log is saved, its frame is not.
    ASSERT_TRUE(QDir(dir.path()).mkdir("other.csv.frames"));
    run(Form4->LogSave, path("other.csv"));
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(Form4->logListUnsaved());
    run(Form4->LogSave, path("pour.csv"));
    EXPECT_FALSE(Form4->logListUnsaved());
    EXPECT_EQ(errors.messages.size(), 1);
}

TEST_F(LogFramesTest, TheRecoveryJournalKeepsTheFrames) {
    ASSERT_NO_FATAL_FAILURE(loadVideo());
    for (qint64 ms : {4760, 4720}) {
        showing(ms);
        logLine(0);
    }
    Form4->addLogLine(QStringLiteral("000:01.0 , typed"));
    const LogLines logged = lines();
    recovery_journal::Contents now = Form4->recoverySource()->snapshot(true);
    now.changed = QDateTime::currentDateTimeUtc();
    const std::optional<recovery_journal::Contents> kept = recovery_journal::parse(recovery_journal::serialize(now));
    ASSERT_TRUE(kept);
    log()->clear();
    Form4->recoverySource()->restore(*kept);
    EXPECT_EQ(lines(), logged);
    // Restored lines go to their frames as logged ones do: the second of the two equal lines to
    // the frame it was logged on.
    ASSERT_EQ(lines().at(2), (LogLine{"000:04.7 , Pour", f118}));
    device.commands.clear();
    Form4->ListBox1->setItemIndex(2);
    Form4->GoToThisTimeClick();
    EXPECT_EQ(device.commands.filter("seek"), QStringList{"seek 4720"});
}

}  // namespace

// The recovery journal at work in the event window: what is kept, the question at start, and
// what Yes and No do.
#include "logger_window_support.h"

#include "fixtures/recovery_answers.h"
#include "fixtures/temp_folder.h"
#include "logger/file_replace.h"
#include "logger/frame_file.h"
#include "logger/recovery_keeper.h"
#include "logger/text_codec.h"
#include "logger/text_file.h"

#include <QAction>
#include <sys/stat.h>

namespace {

using recovery_journal::Contents;

// These tests drive the event window with a RecoveryKeeper whose state folder "cuemark" lies
// inside the test's temporary folder, and look at three things: the files in it, the questions
// asked and the warnings told. startKeeper() stands for a program's start and keeper->finish() for
// its end, so a second startKeeper() in a test plays the next run against the same window. A
// journal from an earlier run, and the answers to the expected questions, have to be in place
// before startKeeper(), because the question comes up during the start. written() goes the other
// way: it flushes the keeper and parses the journal file, so that the window's state can be
// compared with what is on disk.
class RecoveryWindowTest : public EventWindowTest, public TempFolder, public RecoveryAnswers {
protected:
    void TearDown() override {
        // The keeper was built on Form4's recovery source, so it goes before the base class takes
        // its turn. The writer is set for the whole process, not for one keeper; left in place,
        // the failing one from the disk-full test would reach the tests that run after it.
        keeper.reset();
        file_replace::setWriter({});
        EventWindowTest::TearDown();
    }

    QString folder() const { return dir.path() + "/cuemark"; }
    // Hidden files count too, so that a stray dot file cannot pass unseen. A folder that does not
    // exist also gives an empty list, so a comparison with QStringList{} holds whether the folder
    // is empty or was not made.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    void startKeeper() {
        // On a second call the new keeper is built while the old one still exists, and the
        // assignment then destroys the old one before start() runs. Tests that play a next start
        // call finish() on the old keeper first.
        keeper = std::make_unique<RecoveryKeeper>(Form4->recoverySource(), folder());
        keeper->start();
    }

    // A journal as a program that no longer runs left it.
    void leaveJournal(const QByteArray& bytes, const QString& name = "4242-0badf00d.journal") {
        // The folder is made here because a journal is usually left before the first
        // startKeeper(), when no keeper has had the chance to make it.
        QDir().mkpath(folder());
        text_file::save(folder() + "/" + name, bytes);
    }

    std::optional<Contents> written() {
        // The file is read straight after, so changes still waiting for the keeper's timer have to
        // be pushed out first. The result is empty when the file does not parse, which is why
        // callers assert on it before using it.
        keeper->flush();
        return recovery_journal::parse(text_file::readAll(keeper->journal().path()));
    }

    // Null until startKeeper(), so written() and the direct calls on it need a start before them.
    std::unique_ptr<RecoveryKeeper> keeper;
};

TEST_F(RecoveryWindowTest, WithoutAJournalNothingIsAskedAndAnUnchangedRunLeavesNothing) {
    startKeeper();
    EXPECT_TRUE(questions.isEmpty());
    keeper->flush();
    // The second filter ties "journal" to the end of the name; without it a "….journal.lock" file
    // would be counted as a journal.
    EXPECT_EQ(files().filter(".journal").filter(QRegularExpression("journal$")).size(), 0)
        << "no journal before the first change";
    keeper->finish();
    EXPECT_EQ(files(), QStringList{});
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(RecoveryWindowTest, EveryKindOfChangeReachesTheJournal) {
    startKeeper();
    Form4->Memo1->setPlainText("Pour\nStir");
    Form4->EventEnable->trigger();
    ConfirmScript confirm;
    FileDialogScript dialogs;
    const QString logFile = path("loaded.csv");
    write("loaded.csv", "000:07.0 , B\r\n000:05.0 , A\r\n");
    // The cases share one keeper and one window, so their order matters: the deletion needs the
    // lines logged before it, the undo takes back the load, and the two saves come last so that
    // finish() below finds nothing unsaved.
    struct Case {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"typing", [] { QTest::keyClicks(Form4->Memo1, "x"); }},
        {"a logging click", [this] { at(1500); clickMemo(1); }},
        {"a re-stamp", [this] { Form4->LogEnable->trigger(); at(2500); clickList(0); Form4->LogEnable->trigger(); }},
        {"a deletion", [&] { confirm.answers = {TForm6::mrOk}; Form4->ListBox1->setItemIndex(1); QTest::keyClick(Form4->ListBox1, Qt::Key_Delete); }},
        {"Clear Log List", [&] { confirm.answers = {TForm6::mrOk}; Form4->ClearLogsClick(); }},
        {"Load Log", [&] { dialogs.answers = {logFile}; Form4->LogLoadClick(); }},
        {"an undo", [] { Form4->ListBox1->setFocus(); QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier); }},
        {"Save Log under a new name", [&] { dialogs.answers = {path("saved.csv")}; Form4->LogSaveClick(); }},
        {"Save List", [&] { dialogs.answers = {path("saved.txt")}; Form4->EventSaveClick(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        // The journal is compared with what the window holds after the change, not with fixed
        // texts, so a case only has to make its change.
        const std::optional<Contents> kept = written();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->eventText, Form4->Memo1->text());
        EXPECT_EQ(kept->logLines, log()->entries());
        // Saving under a new name leaves the lines as they were; this comparison is the one that
        // shows whether the new name reached the journal.
        EXPECT_EQ(kept->logListName, Form4->LogListName);
    }
    keeper->finish();
    EXPECT_EQ(files(), QStringList{}) << "the orderly end with both lists saved removes the journal and its lock";
}

// A list holds unsaved work when it differs from what it held when it was last loaded or saved
// (at start, from its start text) and is not empty; the event window holds some when either list
// does. Each step below follows the one before it.
TEST_F(RecoveryWindowTest, UnsavedWorkIsWhatDiffersFromTheFileLastLoadedOrSaved) {
    ConfirmScript confirm;
    FileDialogScript dialogs;
    write("pour.txt", "Pour\r\nStir\r\n");
    // The log that belongs to a list is found by the list's full name plus ".csv", so loading
    // pour.txt in the steps below brings these two lines with it.
    write("pour.txt.csv", "000:02.0 , Stir\r\n000:01.0 , Pour\r\n");
    write("other.csv", "000:05.0 , Serve\r\n");
    const auto unsaved = [] { return Form4->recoverySource()->holdsUnsavedWork(); };
    const struct {
        const char* what;
        std::function<void()> step;
        bool list, log;
    } steps[] = {
        {"the start", [] {}, false, false},
        {"typing into the list", [] { Form4->Memo1->setFocus(); QTest::keyClicks(Form4->Memo1, "Pour "); }, true, false},
        {"Save List", [&] { dialogs.answers = {path("typed.txt")}; Form4->EventSaveClick(); }, false, false},
        {"Clear Log List: an empty list loses nothing", [&] { confirm.answers = {TForm6::mrOk}; Form4->ClearLogsClick(); },
         false, false},
        {"a logging click",
         [this] { Form4->EventEnable->trigger(); at(1000); clickMemo(0); Form4->EventEnable->trigger(); }, false, true},
        {"Save Log, cancelled", [&] { dialogs.answers = {std::nullopt}; Form4->LogSaveClick(); }, false, true},
        {"Save Log", [&] { dialogs.answers = {path("typed.csv")}; Form4->LogSaveClick(); }, false, false},
        {"Load List with its log", [&] { Form4->loadEventList(path("pour.txt")); }, false, false},
        {"a re-stamp",
         [this] { Form4->LogEnable->trigger(); at(3000); clickList(0); Form4->LogEnable->trigger(); }, false, true},
        {"its undo: the loaded lines again",
         [] { Form4->ListBox1->setFocus(); QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier); }, false, false},
        {"Load Log of another file", [&] { dialogs.answers = {path("other.csv")}; Form4->LogLoadClick(); }, false, false},
        {"its undo: the earlier log, which is not that file",
         [] { Form4->ListBox1->setFocus(); QTest::keyClick(Form4->ListBox1, Qt::Key_Z, Qt::ControlModifier); }, false, true},
        {"Clear Event List", [&] { confirm.answers = {TForm6::mrOk}; Form4->ClearEventsClick(); }, false, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        s.step();
        EXPECT_EQ(Form4->eventListUnsaved(), s.list);
        EXPECT_EQ(Form4->logListUnsaved(), s.log);
        EXPECT_EQ(unsaved(), s.list || s.log);
    }
    // A load or save that failed with a message could leave the flags looking right by chance.
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();

    // Work restored from a journal is in no file.
    write("pour.txt.csv", "");
    // Loading the list again, with an empty log file beside it, clears the unsaved log the last
    // steps left behind. The flags checked at the end can then be raised by the restore alone.
    Form4->loadEventList(path("pour.txt"));
    ASSERT_FALSE(unsaved());
    Contents found;
    found.eventText = "Restored";
    found.logLines = log_line::withoutFrames({"000:09.0 , Late"});
    // The journal names a file that exists and was just loaded; the restored text must count as
    // unsaved all the same, since it is not what that file holds.
    found.eventListName = path("pour.txt");
    found.changed = QDateTime::currentDateTimeUtc();
    leaveJournal(recovery_journal::serialize(found));
    answers = {true};
    startKeeper();
    EXPECT_TRUE(Form4->eventListUnsaved());
    EXPECT_TRUE(Form4->logListUnsaved());
}

// Closing with unsaved work, through the event window: the journal stays, marked as closed, and
// the next start asks about it as about a close; after both lists are saved, a close removes it.
TEST_F(RecoveryWindowTest, AClosingWithUnsavedWorkIsOfferedAtTheNextStart) {
    FileDialogScript dialogs;
    write("pour.txt", "Pour\r\nStir");
    write("pour.txt.csv", "");
    startKeeper();
    Form4->loadEventList(path("pour.txt"));
    Form4->EventEnable->trigger();
    // The clicks fall at 0, 100, … 4000 ms and alternate between the two events. The empty log
    // file loaded before them has replaced the start line, which would otherwise stay in the list
    // and make the count 42 instead of 41.
    for (int i = 0; i < 41; ++i) {
        at(100 * i);
        clickMemo(i % 2);
    }
    keeper->finish();  // at once, as the main window's close
    // The pattern is anchored at the end so that a lock file beside the journal is not counted.
    const QStringList kept = files().filter(QRegularExpression("\\.journal$"));
    ASSERT_EQ(kept.size(), 1);
    const std::optional<Contents> journal = recovery_journal::parse(text_file::readAll(folder() + "/" + kept[0]));
    ASSERT_TRUE(journal);
    EXPECT_TRUE(journal->closedWithUnsavedWork);
    // No flush() was called between the clicks and finish(), so the last of the 41 lines must be
    // written by finish() itself.
    EXPECT_EQ(journal->logLines, log()->entries());

    // The next start: the lists as a new program has them, then the question.
    const LogLines lines = log()->entries();
    ConfirmScript confirm;
    confirm.answers = {TForm6::mrOk};
    // The lines were copied above before this empties the log; when they are back after the start,
    // they can have come from the journal alone.
    Form4->ClearLogsClick();
    answers = {true};
    startKeeper();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], QStringLiteral("Cuemark was closed with unsaved work: %1, 41 log lines. Restore it?")
                                .arg(path("pour.txt")));
    EXPECT_EQ(log()->entries(), lines);

    // Saving the log is enough here, because the event list has not been edited since pour.txt was
    // loaded.
    dialogs.answers = {path("pour.txt.csv")};
    Form4->LogSaveClick();
    keeper->finish();
    EXPECT_EQ(files(), QStringList{}) << "nothing unsaved: the journal and its lock go";
}

TEST_F(RecoveryWindowTest, YesRestoresBothListsTheNamesAndTheCaptionAndSavesThemByteForByte) {
    Contents found;
    // Characters the editor keeps for itself, and the odd last byte of the UTF-16 file it was
    // loaded from, come back too.
    found.eventText = QString::fromUtf8("Gie\xc3\x9f" "en\nR\xc3\xbchren\xe2\x80\xa9\xef\xb7\x90\n\n");
    found.eventTail = "\xFF";
    // Out of order, as re-stamping leaves it; two lines of one text on different frames.
    found.logLines = {{"000:09.0 , Late", LogFrame{9009, 216}},
                      {"000:01.0 , Gie\xc3\x9f" "en", LogFrame{1043, 25}},
                      {"", std::nullopt},
                      {"000:01.0 , Gie\xc3\x9f" "en", LogFrame{1001, 24}}};
    found.eventListName = path("pour.txt");
    found.logListName = path("pour.txt.csv");
    found.tableListName = path("pour.txt.tab");
    found.caption = path("pour.txt");
    // The two lists get different encodings, so a restore that swapped them or used one for both
    // would show in the saved bytes.
    found.eventEncoding = text_codec::Encoding::Utf16LE;
    found.logEncoding = text_codec::Encoding::Utf8;
    // This fifth line ends in a character that stands for the single byte FF of invalid UTF-8. It
    // has to pass through the journal as that character and be saved as that byte again, which the
    // check on "stray \xFF" confirms.
    found.logLines << LogLine{QString("000:02.0 , stray ") + QChar(text_codec::kStrayByteBase + 0xFF), std::nullopt};
    found.changed = QDateTime::currentDateTimeUtc().addSecs(-60);
    leaveJournal(recovery_journal::serialize(found));
    answers = {true};
    startKeeper();

    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(path("pour.txt"))) << questions[0].toStdString();
    EXPECT_TRUE(questions[0].contains("5 log lines")) << questions[0].toStdString();
    EXPECT_EQ(Form4->Memo1->text(), found.eventText);
    EXPECT_EQ(log()->entries(), found.logLines);
    EXPECT_EQ(Form4->windowTitle(), found.caption);
    EXPECT_EQ(Form4->TableListName, found.tableListName);
    EXPECT_FALSE(log()->canUndo()) << "the restored list is the start, not a change";

    FileDialogScript dialogs;
    // The answers are used up in order, so they follow the two saves below: the log first, then
    // the event list.
    dialogs.answers = {path("again.csv"), path("again.txt")};
    Form4->LogSaveClick();
    Form4->EventSaveClick();
    // The frame file is made from the lines together with the exact bytes of the log file, so the
    // expected bytes are built once and used in both comparisons.
    const QByteArray saved = text_codec::encode(text_codec::logListFileText(found.logLines), text_codec::Encoding::Utf8);
    EXPECT_EQ(read("again.csv"), saved);
    EXPECT_EQ(read("again.csv.frames"), frame_file::serialize(found.logLines, saved)) << "the frames are saved beside";
    EXPECT_EQ(read("again.txt"), text_codec::encode(text_codec::fromEditorText(found.eventText), text_codec::Encoding::Utf16LE, "\xFF"));
    EXPECT_TRUE(read("again.csv").endsWith("stray \xFF\r\n"));

    // The journal goes on from the restored work, in this program's own file.
    at(3000);
    Form4->addLogLine("000:03.0 , More");
    const std::optional<Contents> kept = written();
    ASSERT_TRUE(kept);
    // Five restored lines and the one just added.
    EXPECT_EQ(kept->logLines.size(), 6);
    EXPECT_EQ(kept->caption, found.caption);
    // The restored work now lives in the new journal; if the old one stayed, the next start would
    // offer the same work a second time.
    EXPECT_FALSE(QFileInfo::exists(folder() + "/4242-0badf00d.journal"));
    EXPECT_FALSE(QFileInfo::exists(folder() + "/4242-0badf00d.journal.lock"));
}

TEST_F(RecoveryWindowTest, NoKeepsTheJournalAsideAndStartsEmpty) {
    Contents found;
    found.logLines = log_line::withoutFrames({"000:01.0 , A"});
    found.eventListName = "Events.txt";
    found.changed = QDateTime::currentDateTimeUtc();
    // Kept so that the file set aside can be compared byte for byte with the journal that was
    // found.
    const QByteArray bytes = recovery_journal::serialize(found);
    leaveJournal(bytes);
    answers = {false};
    startKeeper();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains("unsaved list")) << questions[0].toStdString();
    // The comma is part of the check: it shows that one line is announced as "1 log line" and not
    // "1 log lines".
    EXPECT_TRUE(questions[0].contains("1 log line,")) << questions[0].toStdString();
    // The window still shows its start line, so nothing of the journal has reached the log.
    EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
    const QStringList aside = files().filter("set-aside-");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(text_file::readAll(folder() + "/" + aside[0]), bytes);
    EXPECT_TRUE(told.isEmpty());

    // The next start has nothing to ask.
    keeper->finish();
    // Questions pile up over a whole test, so the first one has to go before the second start is
    // judged. The file set aside is still in the folder then and must not be taken for a journal.
    questions.clear();
    startKeeper();
    EXPECT_TRUE(questions.isEmpty());
}

TEST_F(RecoveryWindowTest, AnUnreadableJournalIsSetAsideWithOneLineOfWarning) {
    Contents stamped;
    stamped.changed = QDateTime::currentDateTimeUtc();
    const QByteArray truncated = recovery_journal::serialize(stamped).chopped(5);
    // A journal cut off five bytes before its end, bytes that were never a journal, and a file of
    // zero bytes. The empty file is no special case: it is warned about and set aside like the
    // others.
    for (const QByteArray& bytes : {truncated, QByteArray("garbage"), QByteArray()}) {
        SCOPED_TRACE(bytes.toStdString());
        told.clear();
        leaveJournal(bytes);
        startKeeper();
        EXPECT_TRUE(questions.isEmpty());
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].contains("cannot be read")) << told[0].toStdString();
        EXPECT_FALSE(told[0].contains('\n'));
        EXPECT_EQ(Form4->logLines(), QStringList{"Time stamps displayed here."});
        keeper->finish();
    }
    // All three journals had the same file name, so this also shows that a later one does not
    // replace an earlier one when it is set aside.
    EXPECT_EQ(files().filter("set-aside-").size(), 3);
}

TEST_F(RecoveryWindowTest, WhenTheJournalCannotBeWrittenItSaysSoOnceAndTheProgramGoesOn) {
    startKeeper();
    // Installed after startKeeper(), so the start itself works and the later writes fail. It
    // behaves like write() on a full disk, returning -1 with errno set, and errno is where the "No
    // space left on device" in the warning comes from.
    file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    Form4->Memo1->setPlainText("Pour");
    Form4->EventEnable->trigger();
    // Each round makes a change and flushes it, giving the failure four chances to be reported;
    // one warning is expected in all.
    for (int i = 0; i < 4; ++i) {
        at(1000 * i);
        clickMemo(0);
        keeper->flush();
        QCoreApplication::processEvents();  // the writer's report arrives through the event loop
    }
    // Four clicks and the start line: logging goes on although nothing can be written.
    EXPECT_EQ(Form4->logLines().size(), 5);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("Recovery is off: cannot write %1 (No space left on device). Save your lists to "
                                      "keep them.")
                           .arg(keeper->journal().path()));
}

// A state folder its owner made read-only is left exactly as it is, even by root: no lock, no
// claim on the journal in it, no question; the journal waits for a start that can use it.
TEST_F(RecoveryWindowTest, AStateFolderClosedToWritingIsNotWrittenInto) {
    leaveJournal(recovery_journal::serialize(Contents{}));
    const QStringList before = files();
    // Mode 0500 lets the owner list and enter the folder but not write. Root is not held back by
    // these bits, so for the test to pass as root the keeper cannot wait for a write to fail.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0500), 0);
    startKeeper();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("Recovery is off: the folder %1 cannot be written (Permission denied). Save your "
                                      "lists to keep them.")
                           .arg(folder()));
    EXPECT_TRUE(questions.isEmpty());
    Form4->addLogLine("000:01.0 , A");
    keeper->flush();
    EXPECT_EQ(files(), before);
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &status), 0);
    // The mask keeps the permission bits and drops the file type. An unchanged 0500 shows that the
    // keeper did not open the folder up for itself.
    EXPECT_EQ(status.st_mode & 07777, 0500u);
    // The keeper ends while the folder is still closed, so its end is covered as well. The mode is
    // put back afterwards, since files in a folder without write permission cannot be removed by
    // an ordinary user.
    keeper->finish();
    ::chmod(QFile::encodeName(folder()).constData(), 0700);
}

TEST_F(RecoveryWindowTest, AStateFolderThatCannotBeMadeTurnsRecoveryOff) {
    // A plain file takes the very path the keeper wants for its folder, so the folder cannot be
    // created, whoever runs the test.
    write("cuemark", "a file where the folder should be");
    startKeeper();
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].startsWith("Recovery is off")) << told[0].toStdString();
    Form4->addLogLine("000:01.0 , A");
    keeper->flush();  // what the timer's next tick does, and the journal's writing after it
    // Still the one warning from the start: a change and a flush after it do not repeat it.
    EXPECT_EQ(told.size(), 1);
}

}  // namespace

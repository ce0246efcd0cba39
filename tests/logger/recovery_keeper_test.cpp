// The recovery keeper without windows: a source of the test's own stands for the event window,
// the journal is the real one, in a temporary folder.
#include "fixtures/recovery_answers.h"
#include "fixtures/temp_folder.h"
#include "logger/recovery_keeper.h"
#include "logger/recovery_source.h"
#include "logger/text_file.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <deque>
#include <gtest/gtest.h>

namespace {

using recovery_journal::Contents;

// Work held in plain fields. A change to a list says so as the event window does; the reads of
// the event text and the restores are counted.
class ListsSource : public RecoverySource {
public:
    Contents snapshot(bool withEventText) const override {
        Contents now = work;
        if (withEventText)
            ++textReads;
        else
            now.eventText.clear();
        return now;
    }
    void restore(const Contents& contents) override {
        ++restores;
        work = contents;
        // Putting the lists back changes them, as it does in the window.
        emit changed(Part::EventText);
        emit changed(Part::LogLines);
    }

    void typeEvents(const QString& text) {
        work.eventText = text;
        emit changed(Part::EventText);
    }
    void addLogLine(const QString& line) {
        work.logLines << LogLine{line, std::nullopt};
        emit changed(Part::LogLines);
    }
    bool holdsUnsavedWork() const override { return unsaved; }

    Contents work;
    bool unsaved = false;  // what the event window would say of its lists
    mutable int textReads = 0;
    int restores = 0;
};

class RecoveryKeeperTest : public ::testing::Test, public TempFolder, public RecoveryAnswers {
protected:
    void SetUp() override {
        source.work.eventText = QStringLiteral("Enter List of Events Here");
        source.work.logLines = log_line::withoutFrames({QStringLiteral("Time stamps displayed here.")});
        source.work.eventListName = QStringLiteral("Events.txt");
        source.work.caption = QStringLiteral("Event List");
    }
    void TearDown() override {
        if (keeper)
            keeper->finish();
        keeper.reset();
    }

    QString folder() const { return dir.path() + "/cuemark"; }
    QStringList journals() const {
        return QDir(folder()).entryList({QStringLiteral("*.journal")}, QDir::Files | QDir::Hidden, QDir::Name);
    }

    void startKeeper() {
        keeper = std::make_unique<RecoveryKeeper>(&source, folder());
        keeper->start();
    }
    void leaveJournal(const Contents& contents, const QString& name = "4242-0badf00d.journal") {
        QDir().mkpath(folder());
        text_file::save(folder() + "/" + name, recovery_journal::serialize(contents));
    }
    // What this program's journal holds once everything handed over is written; nothing when
    // there is no journal file.
    std::optional<Contents> written() {
        keeper->flush();
        if (!QFileInfo::exists(keeper->journal().path()))
            return std::nullopt;
        return recovery_journal::parse(text_file::readAll(keeper->journal().path()));
    }

    ListsSource source;
    std::unique_ptr<RecoveryKeeper> keeper;
};

// What the journal keeps is the source's work as it stands, whatever part changed.
TEST_F(RecoveryKeeperTest, EachChangeIsWrittenAsTheSourceHasIt) {
    startKeeper();
    EXPECT_EQ(written(), std::nullopt) << "an unchanged run writes no journal";
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"typing", [&] { source.typeEvents("Pour\nStir"); }},
        {"a logged line", [&] { source.addLogLine("000:01.5 , Pour"); }},
        {"a save under a new name (no signal)",
         [&] {
             source.work.eventListName = path("pour.txt");
             source.work.caption = path("pour.txt");
         }},
        {"an encoding (no signal)", [&] { source.work.logEncoding = text_codec::Encoding::Utf8; }},
        {"text typed and typed back (names changed)",
         [&] {
             source.typeEvents("Pour\nStir!");
             source.typeEvents("Pour\nStir");
             source.work.tableListName = path("pour.txt.tab");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        const std::optional<Contents> kept = written();
        ASSERT_TRUE(kept);
        Contents expected = source.work;
        expected.changed = kept->changed;
        EXPECT_EQ(*kept, expected);
        EXPECT_TRUE(kept->changed.isValid());
    }
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_TRUE(told.isEmpty());
}

// The time of the last change moves with the lists only: a rename is no new work.
TEST_F(RecoveryKeeperTest, TheChangeTimeFollowsTheListsNotTheNames) {
    startKeeper();
    source.addLogLine("000:01.0 , A");
    const std::optional<Contents> first = written();
    ASSERT_TRUE(first);
    source.work.logListName = path("a.csv");
    const std::optional<Contents> renamed = written();
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->logListName, path("a.csv"));
    EXPECT_EQ(renamed->changed, first->changed);
}

// Nothing changed, nothing handed over: the journal file is not written again.
TEST_F(RecoveryKeeperTest, NoChangeWritesNothingAgain) {
    startKeeper();
    source.addLogLine("000:01.0 , A");
    ASSERT_TRUE(written());
    const QString journal = keeper->journal().path();
    text_file::save(journal, "a mark of the test");  // a write of the keeper would replace it
    for (int i = 0; i < 3; ++i)
        keeper->flush();
    EXPECT_EQ(text_file::readAll(journal), QByteArray("a mark of the test"));
}

// The event text is read only after the source said it changed: a long list is not copied a few
// times a second for nothing.
TEST_F(RecoveryKeeperTest, TheEventTextIsReadOnlyAfterItChanged) {
    startKeeper();
    keeper->flush();
    const int afterStart = source.textReads;
    for (int i = 0; i < 5; ++i) {
        source.addLogLine(QStringLiteral("000:0%1.0 , A").arg(i));
        source.work.tableListName = QStringLiteral("t%1.tab").arg(i);  // read at every look
        keeper->flush();
    }
    EXPECT_EQ(source.textReads, afterStart);
    const std::optional<Contents> kept = written();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->eventText, source.work.eventText) << "the text last read is kept";
    EXPECT_EQ(kept->tableListName, QStringLiteral("t4.tab"));

    source.typeEvents("Pour");
    keeper->flush();
    EXPECT_EQ(source.textReads, afterStart + 1);
    keeper->flush();
    EXPECT_EQ(source.textReads, afterStart + 1) << "read once per change";
    ASSERT_TRUE((written()));
    EXPECT_EQ(written()->eventText, QStringLiteral("Pour"));
}

// Yes puts every kept field back through the source, and the journal goes on from there.
TEST_F(RecoveryKeeperTest, YesRestoresEverythingThroughTheSource) {
    Contents found;
    found.eventText = QStringLiteral("Gie\u00dfen\nR\u00fchren\n");
    found.logLines = {{"000:09.0 , Late", LogFrame{9042, 271}}, {"000:01.0 , Gie\u00dfen", std::nullopt}, {"", std::nullopt}};
    found.eventListName = path("pour.txt");
    found.logListName = path("pour.txt.csv");
    found.tableListName = path("pour.txt.tab");
    found.caption = path("pour.txt");
    found.eventEncoding = text_codec::Encoding::Utf16BE;
    found.logEncoding = text_codec::Encoding::Utf8;
    found.changed = QDateTime::currentDateTimeUtc().addSecs(-60);
    leaveJournal(found);
    answers = {true};
    startKeeper();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], RecoveryKeeper::question(found));
    EXPECT_EQ(source.restores, 1);
    Contents restored = source.work;
    restored.changed = found.changed;  // the source keeps no time of its own
    EXPECT_EQ(restored, found);

    // The restored work is this program's journal now (the orphan was adopted, not copied).
    EXPECT_EQ(journals(), QStringList{QFileInfo(keeper->journal().path()).fileName()});
    source.addLogLine("000:10.0 , More");
    const std::optional<Contents> kept = written();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->logLines, found.logLines + log_line::withoutFrames({"000:10.0 , More"}));
    EXPECT_EQ(kept->eventText, found.eventText);
    EXPECT_EQ(kept->eventEncoding, found.eventEncoding);
}

// No, and a start with nobody to ask, leave the source alone; the journal found is set aside
// after No and left in place without an asker.
TEST_F(RecoveryKeeperTest, WithoutYesTheSourceIsLeftAlone) {
    Contents found;
    found.logLines = log_line::withoutFrames({"000:01.0 , A"});
    found.changed = QDateTime::currentDateTimeUtc();
    const Contents before = source.work;

    leaveJournal(found);
    RecoveryKeeper::Asker tests = RecoveryKeeper::setAsker({});
    startKeeper();
    EXPECT_EQ(source.restores, 0);
    EXPECT_EQ(source.work, before);
    EXPECT_TRUE(QFileInfo::exists(folder() + "/4242-0badf00d.journal")) << "kept for a start that can ask";
    keeper->finish();
    RecoveryKeeper::setAsker(tests);

    answers = {false};
    startKeeper();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(source.restores, 0);
    EXPECT_EQ(source.work, before);
    EXPECT_FALSE(QFileInfo::exists(folder() + "/4242-0badf00d.journal"));
    EXPECT_EQ(QDir(folder()).entryList({QStringLiteral("set-aside-*")}, QDir::Files).size(), 1);
}

// The two questions: after a crash with the time of the last change, after a close with unsaved
// work without it; the list's name, or "unsaved list" for one never loaded or saved.
TEST(RecoveryQuestion, SaysHowTheProgramEndedAndWhatWasKept) {
    Contents kept;
    kept.eventListName = QStringLiteral("/home/me/pouring.txt");
    kept.logLines = log_line::withoutFrames(QStringList(41, QStringLiteral("000:01.0 , Pour")));
    kept.changed = QDateTime::currentDateTimeUtc();
    const QString changed = QLocale::system().toString(kept.changed.toLocalTime(), QLocale::ShortFormat);
    const struct {
        const char* what;
        bool closed;
        QString list;
        int lines;
        QString question;
    } cases[] = {
        {"closed", true, "/home/me/pouring.txt", 41,
         "Cuemark was closed with unsaved work: /home/me/pouring.txt, 41 log lines. Restore it?"},
        {"closed, one line, a list never saved", true, "Events.txt", 1,
         "Cuemark was closed with unsaved work: unsaved list, 1 log line. Restore it?"},
        {"closed, no line", true, "Events.txt", 0,
         "Cuemark was closed with unsaved work: unsaved list, 0 log lines. Restore it?"},
        {"a crash", false, "/home/me/pouring.txt", 41,
         "Cuemark was not closed the last time, and its work can be restored:\n\n/home/me/pouring.txt, 41 log lines, "
         "last changed " + changed + ".\n\nRestore it?"},
    };
    for (const auto& c : cases) {
        kept.closedWithUnsavedWork = c.closed;
        kept.eventListName = c.list;
        kept.logLines = log_line::withoutFrames(QStringList(c.lines, QStringLiteral("000:01.0 , Pour")));
        EXPECT_EQ(RecoveryKeeper::question(kept), c.question) << c.what;
    }
}

// Closing with unsaved work keeps the journal, with the last change in it however soon the close
// follows, and marked as closed; the next start offers it with the question for a close, and
// Yes brings it back. A close with nothing unsaved removes the journal, lock and all.
TEST_F(RecoveryKeeperTest, AClosingWithUnsavedWorkKeepsItForTheNextStart) {
    startKeeper();
    source.typeEvents("Pour\nStir");
    source.addLogLine("000:01.0 , Pour");
    keeper->flush();
    source.addLogLine("000:02.0 , Stir");  // not yet handed to the writer when the close comes
    source.unsaved = true;
    keeper->finish();
    ASSERT_EQ(journals().size(), 1);
    const std::optional<Contents> kept = recovery_journal::parse(text_file::readAll(folder() + "/" + journals()[0]));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->closedWithUnsavedWork);
    Contents expected = source.work;
    expected.changed = kept->changed;
    expected.closedWithUnsavedWork = true;
    EXPECT_EQ(*kept, expected);

    const Contents work = source.work;
    source.work = Contents();
    source.unsaved = false;
    answers = {true};
    startKeeper();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_EQ(questions[0], "Cuemark was closed with unsaved work: unsaved list, 3 log lines. Restore it?");
    EXPECT_EQ(source.restores, 1);
    EXPECT_EQ(source.work.logLines, work.logLines);
    EXPECT_EQ(source.work.eventText, work.eventText);

    // Saved now: the close removes the journal.
    source.unsaved = false;
    keeper->finish();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{});
}

// The close marks the journal even when the lists did not change since their last copy, and
// only a journal of a program that ran: with recovery off there is nothing to keep.
TEST_F(RecoveryKeeperTest, AClosingMarksAnUnchangedJournalAndNeedsOneThatIsOpen) {
    startKeeper();
    source.addLogLine("000:01.0 , A");
    const std::optional<Contents> running = written();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->closedWithUnsavedWork);
    const QString path = keeper->journal().path();
    source.unsaved = true;
    keeper->finish();
    const std::optional<Contents> closed = recovery_journal::parse(text_file::readAll(path));
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->closedWithUnsavedWork);
    EXPECT_EQ(closed->logLines, running->logLines);
    EXPECT_EQ(closed->changed, running->changed) << "no new work, no new time";
    QFile::remove(path);
    QFile::remove(path + ".lock");

    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_TRUE(QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    startKeeper();
    ASSERT_EQ(told.size(), 1) << "recovery is off";
    source.addLogLine("000:02.0 , B");
    keeper->finish();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList{});
    QFile::setPermissions(folder(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace

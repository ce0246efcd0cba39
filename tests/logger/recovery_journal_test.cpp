/*
 * Checks the recovery journal in two layers: the bytes that serialize() writes and parse() reads,
 * then the files that Journal, claimOrphans() and Orphan keep in a folder. The format tests work
 * in memory and start from sample() or from hand-built journals of versions 1 and 2, so a change
 * to the records shows up as a failed round trip or a wrong acceptance. The file tests share a
 * fixture whose folder lies in a temporary one, and follow a journal from open() through submit()
 * and flush() to either finish(), which removes it, or a simulated crash, after which it is
 * claimed and set aside. A replaceable writer function, which is global state, stands in for a
 * full disk or a kill in the middle of a write.
 */
#include "logger/recovery_journal.h"

#include "fixtures/as_nobody.h"
#include "fixtures/small_file_system.h"
#include "fixtures/temp_folder.h"
#include "logger/file_replace.h"
#include "logger/text_file.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using recovery_journal::Contents;

// The common starting point of the tests. The refusal test searches the serialized form for " 24
// 1001\n", which comes from the first log line here; with another frame the replacement would find
// nothing, the journal would stay valid and the refusal would fail.
Contents sample() {
    Contents c;
    c.eventText = "Pour\nStir, fast\n\nServe\n";
    // Two lines of one stamp logged on different frames, a line without one, a line typed.
    c.logLines = {{"000:01.0 , Pour", LogFrame{1001, 24}},
                  {"000:01.0 , Pour", LogFrame{1042, 25}},
                  {"", std::nullopt},
                  {"Time stamps displayed here.", std::nullopt}};
    c.eventListName = "/home/a/pour.txt";
    c.logListName = "/home/a/pour.txt.csv";
    c.tableListName = "/home/a/pour.txt.tab";
    c.caption = "/home/a/pour.txt";
    c.eventEncoding = text_codec::Encoding::Utf8;
    c.logEncoding = std::nullopt;
    // The 250 milliseconds make a format that keeps whole seconds only fail the comparison.
    c.changed = QDateTime(QDate(2026, 12, 15), QTime(23, 41, 7, 250), Qt::UTC);
    return c;
}

// Each case alters a fresh sample, sends it through serialize() and parse() and compares the
// result. The empty case puts the sample's time back, so a journal without a change time is not
// covered here.
TEST(RecoveryJournalFormat, EveryKindOfContentComesBackExactly) {
    struct Case {
        const char* what;
        std::function<void(Contents&)> change;
    } cases[] = {
        {"the sample", [](Contents&) {}},
        {"nothing at all", [](Contents& c) { c = Contents(); c.changed = sample().changed; }},
        {"each encoding", [](Contents& c) { c.eventEncoding = text_codec::Encoding::Utf16BE; c.logEncoding = text_codec::Encoding::Utf16LE; }},
        {"the ANSI encoding", [](Contents& c) { c.logEncoding = text_codec::Encoding::Ansi; }},
        {"the odd last bytes of UTF-16 files",
         [](Contents& c) { c.eventTail = "\xFF"; c.logTail = QByteArray(1, '\0'); c.logEncoding = text_codec::Encoding::Utf16BE; }},
        {"line breaks and the record words inside texts",
         [](Contents& c) { c.caption = "end 123\nlog-lines 5\n"; c.logLines = log_line::withoutFrames({"\r\n", "\n", "caption 4"}); }},
        {"characters beyond Latin-1 and a lone surrogate",
         [](Contents& c) { c.eventText = QString::fromUtf8("Gie\xc3\x9f" "en \xe2\x82\xac \xf0\x9f\x8d\xb5") + QChar(0xD800); c.logLines = log_line::withoutFrames({QString(QChar(0xDFFF)), QString(QChar(0))}); }},
        {"a long log", [](Contents& c) { for (int i = 0; i < 20000; ++i) c.logLines << LogLine{QString("%1 , Event %2").arg(i, 8, 10, QLatin1Char('0')).arg(i % 7), i % 3 ? std::optional(LogFrame{i * 33, i}) : std::nullopt}; }},
        {"frames at the ends of their range",
         [](Contents& c) { c.logLines = {{"a", LogFrame{0, 0}}, {"b", LogFrame{2147483647, 2147483647}}, {"c", LogFrame{-2147483647 - 1, -1}}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round, so that one case's change does not leak into the next.
        Contents contents = sample();
        c.change(contents);
        const std::optional<Contents> back = recovery_journal::parse(recovery_journal::serialize(contents));
        ASSERT_TRUE(back.has_value());
        // The two lists are compared on their own first because EXPECT_EQ prints both sides; the
        // whole comparison below covers the remaining fields but only says true or false.
        EXPECT_EQ(back->eventText, contents.eventText);
        EXPECT_EQ(back->logLines, contents.logLines);
        EXPECT_TRUE(*back == contents);
    }
}

// The journal with its end line made again for what comes before it, as a program would write it.
QByteArray withChecksum(QByteArray journal) {
    // The last "end " is the checksum line as long as nothing follows it: the hex digits after it
    // cannot contain the word, while a text earlier in the journal may.
    journal.truncate(journal.lastIndexOf("end "));
    // The hash covers everything ahead of the word "end", including the line break before it. A
    // journal changed by a test needs this step, or its old checksum alone would be reason enough
    // to refuse it.
    return journal + "end " + QCryptographicHash::hash(journal, QCryptographicHash::Sha1).toHex() + "\n";
}

// Refusal is tried by cutting, by changing single bytes and by whole wrong files.
TEST(RecoveryJournalFormat, ATruncatedDamagedForeignOrOtherVersionFileIsRefused) {
    const QByteArray whole = recovery_journal::serialize(sample());
    // Without this check a parse() that refuses everything would pass the rest of the test.
    ASSERT_TRUE(recovery_journal::parse(whole));
    // Runs from the empty file to one that lacks only its final line break. ASSERT stops at the
    // first wrong acceptance instead of reporting one for each length.
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        ASSERT_FALSE(recovery_journal::parse(whole.left(cut))) << "cut after " << cut << " bytes";
    for (qsizetype at = 0; at < whole.size(); ++at) {
        QByteArray damaged = whole;
        // Flipping one bit guarantees a different byte. On a letter it switches the case: 'a'
        // (0x61) becomes 'A' (0x41), so a checksum with one hex letter in upper case must be
        // refused too.
        damaged[at] = char(damaged[at] ^ 0x20);
        ASSERT_FALSE(recovery_journal::parse(damaged)) << "byte " << at << " changed";
    }
    // The two frame cases get a new checksum, so only the malformed frame can be the reason to
    // refuse them. The version cases search for the current header and must be changed along with
    // the version number. The garbage has its size given because a plain literal would end at its
    // leading zero byte.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"another version", QByteArray(whole).replace("CUEMARK RECOVERY 3\n", "CUEMARK RECOVERY 4\n")},
        {"version 0", QByteArray(whole).replace("CUEMARK RECOVERY 3\n", "CUEMARK RECOVERY 0\n")},
        {"a frame of three numbers", withChecksum(QByteArray(whole).replace(" 24 1001\n", " 24 1001 7\n"))},
        {"a frame that is not a number", withChecksum(QByteArray(whole).replace(" 24 1001\n", " 24 x\n"))},
        {"bytes after the end", whole + "x"},
        {"garbage", QByteArray("\x00\xff garbage \n\n 12\n", 17)},
        {"a text file", "000:01.0 , Pour\r\n"},
        {"a huge count", "CUEMARK RECOVERY 1\nchanged 2026-12-15T23:41:07.250Z\nevent-list-name 99999999999999\n"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(recovery_journal::parse(c.bytes)) << c.what;
}

// Journals as the program wrote them before this version, record by record, for the tests of
// reading them: version 1 (no close mark, no tails, no frames) and version 2 (the close mark and
// the tails, no frames).
class OldJournal {
public:
    // The version goes into the header and nowhere else; the caller has to add the records that
    // belong to it, in the order they stand in the file.
    explicit OldJournal(int version) : bytes_("CUEMARK RECOVERY " + QByteArray::number(version) + "\n") {}
    // Returns the object itself so that a journal reads as one chain, with the records in the
    // order of the calls.
    OldJournal& line(const QByteArray& text) {
        bytes_ += text + "\n";
        return *this;
    }
    // "<name> <byte count>" and the text in UTF-16LE.
    OldJournal& text(const QByteArray& name, const QString& text) { return record(name + " ", text); }
    // A log line: its byte count, what follows the count (nothing in these versions), its text.
    OldJournal& logLine(const QString& text, const QByteArray& afterCount = {}) { return record({}, text, afterCount); }
    // Hashes what has been collected and appends the end line to a copy, so bytes_ stays without
    // one.
    QByteArray end() const { return bytes_ + "end " + QCryptographicHash::hash(bytes_, QCryptographicHash::Sha1).toHex() + "\n"; }

private:
    // The count is in bytes, two for each UTF-16 unit, and leaves out the line break after the
    // text. "000:01.0 , Pour" has 15 units and gives "30\n"; with " 24 1001" as afterCount the
    // line becomes "30 24 1001\n". utf16() uses the machine's own byte order, so the result is
    // UTF-16LE on a little-endian machine.
    OldJournal& record(const QByteArray& name, const QString& text, const QByteArray& afterCount = {}) {
        const QByteArray units(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
        bytes_ += name + QByteArray::number(units.size()) + afterCount + "\n" + units + "\n";
        return *this;
    }

    // What the checksum is taken over: the header and the records so far.
    QByteArray bytes_;
};

// A log line with a character beyond Latin-1 and a byte of a UTF-8 file that was no character.
const QString kStrayFF = QString::fromUtf8("000:02.0 , \u0130zmir ") + QChar(text_codec::kStrayByteBase + 0xFF);

// Spelled out by hand rather than made with serialize(), which writes the current version only. It
// must agree field by field with versionOneContents(); the argument lets a test slip a frame
// behind the first line's byte count.
QByteArray versionOneJournal(const QByteArray& afterFirstLogLine = {}) {
    return OldJournal(1)
        .line("changed 2026-12-15T23:41:07.250Z")
        .text("event-list-name", "/home/a/pour.txt")
        .text("log-list-name", "/home/a/pour.txt.csv")
        .text("table-list-name", "/home/a/pour.txt.tab")
        .text("caption", "/home/a/pour.txt")
        .line("event-encoding utf-8")
        .line("log-encoding none")
        .text("event-text", "Pour\nStir\n")
        .line("log-lines 2")
        .logLine("000:01.0 , Pour", afterFirstLogLine)
        .logLine("000:09.0 , Stir")
        .end();
}

// The close mark is written as given, so a test can pass a word that is neither yes nor no and
// still get a matching checksum from end(). The tails are in hex: "ff" stands for the single byte
// 0xFF, and the empty log tail keeps the space after its name.
QByteArray versionTwoJournal(const QByteArray& closed = "yes", const QByteArray& afterFirstLogLine = {}) {
    return OldJournal(2)
        .line("changed 2026-12-15T23:41:07.250Z")
        .line("closed-with-unsaved-work " + closed)
        .text("event-list-name", "/home/a/pour.txt")
        .text("log-list-name", "/home/a/pour.txt.csv")
        .text("table-list-name", "/home/a/pour.txt.tab")
        .text("caption", "/home/a/pour.txt")
        .line("event-encoding utf-16be")
        .line("log-encoding utf-8")
        .line("event-tail ff")
        .line("log-tail ")
        .text("event-text", "Pour\n")
        .line("log-lines 2")
        .logLine("000:01.0 , Pour", afterFirstLogLine)
        .logLine(kStrayFF)
        .end();
}

// What parse() must make of versionOneJournal(). The log encoding, the tails and the close mark
// keep their defaults, so the comparison also shows that reading version 1 leaves them alone.
Contents versionOneContents() {
    Contents c;
    c.eventText = "Pour\nStir\n";
    c.logLines = log_line::withoutFrames({"000:01.0 , Pour", "000:09.0 , Stir"});
    c.eventListName = "/home/a/pour.txt";
    c.logListName = "/home/a/pour.txt.csv";
    c.tableListName = "/home/a/pour.txt.tab";
    c.caption = "/home/a/pour.txt";
    c.eventEncoding = text_codec::Encoding::Utf8;
    c.changed = QDateTime(QDate(2026, 12, 15), QTime(23, 41, 7, 250), Qt::UTC);
    return c;
}

// Takes the names, the caption and the time from version 1, so both hand-built journals have to
// carry the same ones. The close mark is true to match the "yes" that versionTwoJournal() writes
// by default.
Contents versionTwoContents() {
    Contents c = versionOneContents();
    c.eventText = "Pour\n";
    c.logLines = log_line::withoutFrames({"000:01.0 , Pour", kStrayFF});
    c.eventEncoding = text_codec::Encoding::Utf16BE;
    c.logEncoding = text_codec::Encoding::Utf8;
    c.eventTail = "\xFF";
    c.closedWithUnsavedWork = true;
    return c;
}

// A journal left on disk by an earlier version (after a crash, or a close with unsaved work) is
// still read: version 1 as left by a crash, with no tails; neither with frames.
TEST(RecoveryJournalFormat, JournalsOfEarlierVersionsAreStillRead) {
    struct Case {
        const char* what;
        QByteArray bytes;
        Contents expected;
    } cases[] = {
        {"version 1", versionOneJournal(), versionOneContents()},
        {"version 2, closed with unsaved work", versionTwoJournal(), versionTwoContents()},
        {"version 2, left by a crash", versionTwoJournal("no"), [] { Contents c = versionTwoContents(); c.closedWithUnsavedWork = false; return c; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<Contents> back = recovery_journal::parse(c.bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->logLines, c.expected.logLines);
        EXPECT_TRUE(*back == c.expected);
        // Written again, it is a journal of this version that gives the same.
        const QByteArray again = recovery_journal::serialize(*back);
        // Writing has one format whatever version was read; this line has to follow when the
        // version number goes up.
        EXPECT_TRUE(again.startsWith("CUEMARK RECOVERY 3\n"));
        // Compares the optional directly, so a refused journal counts as unequal instead of being
        // dereferenced.
        EXPECT_TRUE(recovery_journal::parse(again) == c.expected);
    }
}

// Each version is read by its own records: what a version did not write is refused in it.
TEST(RecoveryJournalFormat, AnEarlierVersionWithRecordsItNeverHadIsRefused) {
    // Both journals are accepted unchanged first, so each refusal below comes from the one thing
    // its case alters.
    ASSERT_TRUE(recovery_journal::parse(versionOneJournal()));
    ASSERT_TRUE(recovery_journal::parse(versionTwoJournal()));
    // Each case has a correct checksum, from end() or from withChecksum(), so it is the records
    // that must lead to the refusal.
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"a frame in version 1", versionOneJournal(" 24 1001")},
        {"a frame in version 2", versionTwoJournal("yes", " 24 1001")},
        {"the records of version 2 under the header of version 1",
         withChecksum(versionTwoJournal().replace("CUEMARK RECOVERY 2\n", "CUEMARK RECOVERY 1\n"))},
        {"the records of version 1 under the header of version 2",
         withChecksum(versionOneJournal().replace("CUEMARK RECOVERY 1\n", "CUEMARK RECOVERY 2\n"))},
        {"a close mark that is neither yes nor no", versionTwoJournal("maybe")},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(recovery_journal::parse(c.bytes)) << c.what;
}

TEST(RecoveryJournalFolder, IsUnderTheStateHomeOrTheHomeFolder) {
    // A null result means the variable was not set, an empty one that it was set to nothing; the
    // end of the test needs the difference to put things back.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QString home = QDir::homePath() + "/.local/state/cuemark";
    // A trailing slash must not be doubled in the result, and a relative or empty value falls back
    // to the home folder.
    struct Case {
        const char* value;
        QString expected;
    } cases[] = {
        {"/tmp/state", "/tmp/state/cuemark"},
        {"/tmp/state/", "/tmp/state/cuemark"},
        {"relative/state", home},  // only an absolute path counts
        {"", home},
    };
    for (const Case& c : cases) {
        qputenv("XDG_STATE_HOME", c.value);
        EXPECT_EQ(recovery_journal::stateFolder(), c.expected) << c.value;
    }
    // The environment belongs to the whole process, so later tests would see the last value tried.
    // The loop uses EXPECT rather than ASSERT, so a failure there still gets here.
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
}

// Gives each test a folder path that does not exist yet; open() or the test itself has to make it.
class RecoveryJournalFiles : public ::testing::Test, public TempFolder {
protected:
    // The writer is global: a test that ends early on a failed ASSERT would otherwise leave its
    // failing writer to the next one.
    void TearDown() override { file_replace::setWriter({}); }

    QString folder() const { return dir.path() + "/cuemark"; }
    // Lists hidden files as well, so that a leftover under a dot name is noticed, and sorts by
    // name so that whole lists can be compared.
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

// Follows an orderly run: open() makes the lock alone, the first written contents add the journal,
// and finish() takes both away.
TEST_F(RecoveryJournalFiles, AJournalIsWrittenWholeAndAnOrderlyEndRemovesIt) {
    recovery_journal::Journal journal;
    QString reason;
    ASSERT_TRUE(journal.open(folder(), &reason)) << reason.toStdString();
    const QString name = QFileInfo(journal.path()).fileName();
    EXPECT_EQ(files(), QStringList{name + ".lock"}) << "no journal before the first change";
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    Contents contents = sample();
    // Hands over 50 growing copies without waiting in between. The last holds 4 + 50 = 54 log
    // lines, and it is the one that must be on disk once flush() returns.
    for (int i = 0; i < 50; ++i) {
        contents.logLines << LogLine{QString("000:%1.0 , Pour").arg(i, 2, 10, QLatin1Char('0')), std::nullopt};
        journal.submit(contents);
    }
    journal.flush();
    EXPECT_EQ(files(), (QStringList{name, name + ".lock"}));
    const std::optional<Contents> written = recovery_journal::parse(text_file::readAll(journal.path()));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written == contents) << "the last contents submitted are the ones on disk";

    // The journal is still open here, so it must not be claimed even from within the same process.
    EXPECT_TRUE(recovery_journal::claimOrphans(folder()).empty()) << "a running program's journal is no orphan";
    journal.finish();
    EXPECT_EQ(files(), QStringList{});
}

// Leaving the scope without finish() plays the crash. The claim lasts while the vector of orphans
// lives, which is why a second claimOrphans() finds nothing even before the journal is set aside.
TEST_F(RecoveryJournalFiles, AJournalLeftBehindIsClaimedOnceAndSetAsideAsADatedCopy) {
    QString path;
    {
        recovery_journal::Journal journal;
        QString reason;
        ASSERT_TRUE(journal.open(folder(), &reason));
        journal.submit(sample());
        journal.flush();
        path = journal.path();
    }  // gone without finish(): as after a crash, the journal stays and its lock is free
    ASSERT_TRUE(QFileInfo::exists(path));

    std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder());
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].path(), path);
    EXPECT_TRUE(recovery_journal::claimOrphans(folder()).empty()) << "a claimed orphan is not claimed twice: " << files().join(" ").toStdString();
    // Read before setAside(), after which the journal is no longer under its old name; the bytes
    // are then compared with the copy.
    const QByteArray bytes = orphans[0].read();
    const QString aside = orphans[0].setAside();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("set-aside-"));
    EXPECT_EQ(text_file::readAll(aside), bytes);
    // The lock is gone together with the journal, and only the copy remains.
    EXPECT_EQ(files(), QStringList{QFileInfo(aside).fileName()});
    EXPECT_TRUE(recovery_journal::claimOrphans(folder()).empty()) << "a set-aside journal is not offered again";
}

TEST_F(RecoveryJournalFiles, KeepsTheLastTenSetAsideAndClaimsNewestFirst) {
    QDir().mkpath(folder());
    // Makes 1000-00000000 up to 1011-00000001; the remainder keeps the second part of the name at
    // eight digits.
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("%1/%2-0000000%3.journal").arg(folder()).arg(1000 + i).arg(i % 10);
        text_file::save(name, recovery_journal::serialize(sample()));
        QFile file(name);
        // setFileTime() needs an open file, and ReadWrite opens it without emptying it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Spreads the times one second apart, from 100 seconds ago for the first file to 89 for
        // the last; files written in one quick loop could otherwise share a time.
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i - 100), QFileDevice::FileModificationTime);
    }
    std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder());
    ASSERT_EQ(orphans.size(), 12u);
    EXPECT_TRUE(orphans.front().path().endsWith("1011-00000001.journal")) << "the newest first";
    // Goes from the newest journal to the oldest, so 1011 is set aside first and 1000 last.
    for (recovery_journal::Orphan& orphan : orphans) {
        // Names carry the time to the millisecond; keep them apart.
        QThread::msleep(2);
        ASSERT_FALSE(orphan.setAside().isEmpty());
    }
    // Which copies go depends on when they were set aside, not on the age of the work in them. Of
    // twelve, the first two set aside, 1011 and 1010, are dropped and 1009 to 1000 stay. The names
    // begin with the time, so the last in the sorted list is the last one set aside.
    const QStringList left = files();
    ASSERT_EQ(left.size(), 10);
    EXPECT_TRUE(left.last().endsWith("1000-00000000.journal.old")) << "the oldest set aside go first";
    EXPECT_FALSE(left.join(' ').contains("1010-")) << left.join(' ').toStdString();
}

TEST_F(RecoveryJournalFiles, AFailingWriteIsSaidOnceAndLeavesTheLastWholeCopy) {
    recovery_journal::Journal journal;
    QString reason;
    ASSERT_TRUE(journal.open(folder(), &reason));
    // Has to be in place before the first failing write, since it records only what is emitted
    // after it is made.
    QSignalSpy failed(&journal, &recovery_journal::Journal::writeFailed);
    Contents contents = sample();
    journal.submit(contents);
    journal.flush();

    // Fails the way write() does on a full disk, with -1 and errno set; the system's text for that
    // errno is expected in the message below.
    file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    // Each round submits contents that differ from the good copy and from each other, so there is
    // something new to write each time, yet one signal is expected for all three.
    for (int i = 0; i < 3; ++i) {
        Contents later = contents;
        later.logLines << LogLine{QString::number(i), std::nullopt};
        journal.submit(later);
        journal.flush();
    }
    EXPECT_EQ(failed.size(), 1);
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_EQ(failed.first().first().toString(),
              QStringLiteral("cannot write %1 (No space left on device)").arg(journal.path()));
    // The failed writes must not have touched the earlier journal: it still parses and holds the
    // contents from before the failures.
    const std::optional<Contents> kept = recovery_journal::parse(text_file::readAll(journal.path()));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == contents);
    const QString name = QFileInfo(journal.path()).fileName();
    EXPECT_EQ(files(), (QStringList{name, name + ".lock"})) << "no temporary file is left";

    file_replace::setWriter({});
    journal.submit(sample());
    journal.flush();
    // Writing works again, and that brings no further signal.
    EXPECT_EQ(failed.size(), 1);
    journal.finish();
}

TEST_F(RecoveryJournalFiles, AFolderThatCannotBeMadeIsSaidWithTheReason) {
    // A plain file takes the very name that folder() returns, so no folder can be made there.
    write("cuemark", "a file where the folder should be");
    recovery_journal::Journal journal;
    QString reason;
    EXPECT_FALSE(journal.open(folder(), &reason));
    EXPECT_TRUE(reason.contains(folder())) << reason.toStdString();
    EXPECT_FALSE(journal.isOpen());
    journal.submit(sample());  // goes nowhere, harms nothing
    journal.finish();
}

// Uses lstat() so that a link is reported as a link and not as its target. The result includes the
// file type, so callers mask it; a missing file gives 0, which matches none of the modes expected
// here.
mode_t modeOf(const QString& path) {
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

// On a real full disk the warning names the journal and the system's reason.
TEST_F(RecoveryJournalFiles, AFullDiskIsSaidWithTheFileAndTheSystemsReason) {
    ASSERT_TRUE(QDir().mkpath(folder()));
    // Declared before the journal and therefore destroyed after it, so the file system outlives
    // the object that has files open on it.
    SmallFileSystem disk(folder());
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    recovery_journal::Journal journal;
    QString reason;
    ASSERT_TRUE(journal.open(folder(), &reason)) << reason.toStdString();
    // Comes after open(), which needs room for the lock file.
    ASSERT_TRUE(disk.leaveFree(4096));
    QSignalSpy failed(&journal, &recovery_journal::Journal::writeFailed);
    // The added lines alone take 2000 × 30 = 60,000 bytes as UTF-16, far more than the 4096 left
    // free.
    Contents contents = sample();
    for (int i = 0; i < 2000; ++i)
        contents.logLines << LogLine{QString("000:%1.0 , Pour").arg(i % 60, 2, 10, QLatin1Char('0')), std::nullopt};
    journal.submit(contents);
    journal.flush();
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().first().toString(),
              QStringLiteral("cannot write %1 (No space left on device)").arg(journal.path()));
    const QString name = QFileInfo(journal.path()).fileName();
    // No journal and no temporary remain, as this was the first write; "filler" is the file that
    // takes up the space.
    EXPECT_EQ(files(), (QStringList{name + ".lock", "filler"}));
    journal.finish();
}

// A program killed while it writes its journal leaves the journal's temporary behind, a whole
// copy of the lists; the next start removes it, but never the temporary of a journal that a
// running program is writing right now.
TEST_F(RecoveryJournalFiles, WhatAKillMidWriteLeftIsRemovedByTheNextStart) {
    // The second round has a complete journal on disk before the kill, which must survive as an
    // orphan; the first has none, so nothing may be offered.
    for (const bool hadJournal : {false, true}) {
        SCOPED_TRACE(hadJournal ? "killed in a later write" : "killed in the first write");
        QDir(folder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(folder()));
        // Another program, still running, in the middle of writing its journal.
        const QString running = folder() + "/" + file_replace::temporaryName("77-00c0ffee.journal", 0x12345678);
        {
            QFile file(running);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // An flock belongs to the open file, which the forked child shares; the child's death does
        // not release it while this descriptor stays open.
        const int runningLock = ::open(QFile::encodeName(running).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::flock(runningLock, LOCK_EX | LOCK_NB), 0);

        // The journal is opened in the child only, so no one else holds its lock and the kill sets
        // it free.
        const pid_t child = ::fork();
        if (child == 0) {
            recovery_journal::Journal journal;
            QString reason;
            // _exit() skips the cleanup of the test program copied by fork(). The codes 2 and 3
            // tell a failed open() from a write that did not kill the child.
            if (!journal.open(folder(), &reason))
                ::_exit(2);
            if (hadJournal) {
                journal.submit(sample());
                journal.flush();
            }
            // Dies with half the journal written.
            file_replace::setWriter([](int fd, const char* data, size_t size) -> ssize_t {
                ::write(fd, data, size / 2);
                ::raise(SIGKILL);
                // Not reached, but the lambda has to return a value.
                return -1;
            });
            journal.submit(sample());
            journal.flush();
            ::_exit(3);
        }
        int status = 0;
        // Besides fetching the status, this makes sure that the child is gone before the folder is
        // looked at.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
        const QStringList left = files();
        // The other program's temporary, the child's temporary and the child's lock make three;
        // the finished journal is the fourth.
        ASSERT_EQ(left.size(), hadJournal ? 4 : 3) << left.join(' ').toStdString();
        const QStringList temporaries = left.filter(".cuemark-");
        ASSERT_EQ(temporaries.size(), 2) << left.join(' ').toStdString();

        // This call also does the cleaning up: the child's temporary goes, and with no journal
        // beside it the child's lock goes too.
        std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder());
        ASSERT_EQ(orphans.size(), hadJournal ? 1u : 0u);
        const QString journalName = hadJournal ? QFileInfo(orphans.front().path()).fileName() : QString();
        // Gives up the claim without setting anything aside, which leaves the journal and its lock
        // in place for the list below.
        orphans.clear();
        QStringList expected{QFileInfo(running).fileName()};
        if (hadJournal)
            expected << journalName << journalName + ".lock";
        expected.sort();
        EXPECT_EQ(files(), expected);
        ::close(runningLock);
    }
}

// The journal, its lock and its set-aside copy are private files (0600) whatever the folder; the
// folder is made 0700 when it is not there, and otherwise left as the user has it: shared, a
// link to a folder elsewhere, or closed to writing, which turns recovery off.
TEST_F(RecoveryJournalFiles, TheFilesArePrivateAndAFolderThatIsThereIsLeftAsItIs) {
    // With a known mask of 022 a file created with ordinary rights would come out as 0644, so
    // finding 0600 shows that the narrower mode was asked for.
    const mode_t savedMask = ::umask(022);
    struct Case {
        const char* what;
        std::function<void()> prepare;
        QString realFolder;  // where the journal lands
        mode_t folderMode;   // what the folder's mode is afterwards
        // Where this is false, open() must fail with the permission message and leave the folder
        // empty.
        bool opens = true;
    };
    const QString elsewhere = dir.path() + "/elsewhere";
    const Case cases[] = {
        {"no folder yet", [] {}, folder(), 0700},
        {"a shared sticky folder of another user",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder()));
             ASSERT_TRUE(as_nobody::giveToNobody(folder()));
             ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 01777), 0);
         },
         folder(), 01777},
        {"a link to a folder elsewhere",
         [&] {
             ASSERT_TRUE(QDir().mkpath(elsewhere));
             // Deliberately wider than the 0700 of a folder made by open(), so that a tightened
             // mode would be noticed.
             ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);
             // A relative target is resolved from the folder that holds the link, so this leads to
             // the path in elsewhere.
             ASSERT_EQ(::symlink("elsewhere", QFile::encodeName(folder()).constData()), 0);
         },
         elsewhere, 0755},
        {"a folder its owner closed to writing",
         [&] {
             ASSERT_TRUE(QDir().mkpath(folder()));
             // The owner may list and enter the folder but not create files in it.
             ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0500), 0);
         },
         folder(), 0500, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        {
            recovery_journal::Journal journal;
            QString reason;
            ASSERT_EQ(journal.open(folder(), &reason), c.opens) << reason.toStdString();
            if (c.opens) {
                // The path keeps the name it was opened under, even when that name is a link.
                EXPECT_TRUE(journal.path().startsWith(folder()));
                journal.submit(sample());
                journal.flush();
                EXPECT_EQ(modeOf(journal.path()) & 07777, 0600u) << "the journal";
                EXPECT_EQ(modeOf(journal.path() + ".lock") & 07777, 0600u) << "its lock";
            } else {
                EXPECT_EQ(reason, QStringLiteral("the folder %1 cannot be written (Permission denied)").arg(folder()));
            }
        }  // left behind as by a crash
        // Checked here after the journal's own work and again below after claiming and setting
        // aside, since either could alter the folder.
        EXPECT_EQ(modeOf(c.realFolder) & 07777, c.folderMode);
        if (c.realFolder != folder()) {
            EXPECT_EQ(modeOf(folder()) & S_IFMT, S_IFLNK) << "the link stays a link";
        }
        std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder());
        ASSERT_EQ(orphans.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            const QString aside = orphans.front().setAside();
            EXPECT_EQ(modeOf(aside) & 07777, 0600u) << "the set-aside copy";
            // With a link, both the path through it and the path of its target are accepted.
            EXPECT_TRUE(aside.startsWith(c.realFolder + "/") || aside.startsWith(folder() + "/"));
        } else {
            EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
        }
        EXPECT_EQ(modeOf(c.realFolder) & 07777, c.folderMode);
        ::chmod(QFile::encodeName(c.realFolder).constData(), 0755);
        // The mode is widened just before, so that the folder closed to writing can be emptied as
        // well.
        QDir(c.realFolder).removeRecursively();
        // Needed for the link, which is still there after its target is removed; in the other
        // cases the path is already gone and the call does nothing.
        QFile::remove(folder());
    }
    ::umask(savedMask);
}

}  // namespace

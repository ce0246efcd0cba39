#include "logger/recovery_journal.h"

#include "fixtures/temp_folder.h"
#include "logger/file_replace.h"
#include "logger/text_file.h"

#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using recovery_journal::Contents;

Contents sample() {
    Contents c;
    c.eventText = "Pour\nStir, fast\n\nServe\n";
    c.logLines = {"000:01.0 , Pour", "000:01.0 , Pour", "", "Time stamps displayed here."};
    c.eventListName = "/home/a/pour.txt";
    c.logListName = "/home/a/pour.txt.csv";
    c.tableListName = "/home/a/pour.txt.tab";
    c.caption = "/home/a/pour.txt";
    c.eventEncoding = text_codec::Encoding::Utf8;
    c.logEncoding = std::nullopt;
    c.changed = QDateTime(QDate(2026, 12, 15), QTime(23, 41, 7, 250), Qt::UTC);
    return c;
}

TEST(RecoveryJournalFormat, EveryKindOfContentComesBackExactly) {
    struct Case {
        const char* what;
        std::function<void(Contents&)> change;
    } cases[] = {
        {"the sample", [](Contents&) {}},
        {"nothing at all", [](Contents& c) { c = Contents(); c.changed = sample().changed; }},
        {"each encoding", [](Contents& c) { c.eventEncoding = text_codec::Encoding::Utf16BE; c.logEncoding = text_codec::Encoding::Utf16LE; }},
        {"the ANSI encoding", [](Contents& c) { c.logEncoding = text_codec::Encoding::Ansi; }},
        {"line breaks and the record words inside texts",
         [](Contents& c) { c.caption = "end 123\nlog-lines 5\n"; c.logLines = {"\r\n", "\n", "caption 4"}; }},
        {"characters beyond Latin-1 and a lone surrogate",
         [](Contents& c) { c.eventText = QString::fromUtf8("Gie\xc3\x9f" "en \xe2\x82\xac \xf0\x9f\x8d\xb5") + QChar(0xD800); c.logLines = {QString(QChar(0xDFFF)), QString(QChar(0))}; }},
        {"a long log", [](Contents& c) { for (int i = 0; i < 20000; ++i) c.logLines << QString("%1 , Event %2").arg(i, 8, 10, QLatin1Char('0')).arg(i % 7); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Contents contents = sample();
        c.change(contents);
        const std::optional<Contents> back = recovery_journal::parse(recovery_journal::serialize(contents));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->eventText, contents.eventText);
        EXPECT_EQ(back->logLines, contents.logLines);
        EXPECT_TRUE(*back == contents);
    }
}

TEST(RecoveryJournalFormat, ATruncatedDamagedForeignOrOtherVersionFileIsRefused) {
    const QByteArray whole = recovery_journal::serialize(sample());
    ASSERT_TRUE(recovery_journal::parse(whole));
    for (qsizetype cut = 0; cut < whole.size(); ++cut)
        ASSERT_FALSE(recovery_journal::parse(whole.left(cut))) << "cut after " << cut << " bytes";
    for (qsizetype at = 0; at < whole.size(); ++at) {
        QByteArray damaged = whole;
        damaged[at] = char(damaged[at] ^ 0x20);
        ASSERT_FALSE(recovery_journal::parse(damaged)) << "byte " << at << " changed";
    }
    struct Case {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"another version", QByteArray(whole).replace("CUEMARK RECOVERY 1\n", "CUEMARK RECOVERY 2\n")},
        {"bytes after the end", whole + "x"},
        {"garbage", QByteArray("\x00\xff garbage \n\n 12\n", 17)},
        {"a text file", "000:01.0 , Pour\r\n"},
        {"a huge count", "CUEMARK RECOVERY 1\nchanged 2026-12-15T23:41:07.250Z\nevent-list-name 99999999999999\n"},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(recovery_journal::parse(c.bytes)) << c.what;
}

TEST(RecoveryJournalFolder, IsUnderTheStateHomeOrTheHomeFolder) {
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    const QString home = QDir::homePath() + "/.local/state/cuemark";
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
    if (saved.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", saved);
}

class RecoveryJournalFiles : public ::testing::Test, public TempFolder {
protected:
    void TearDown() override { file_replace::setWriter({}); }

    QString folder() const { return dir.path() + "/cuemark"; }
    QStringList files() const { return QDir(folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }
};

TEST_F(RecoveryJournalFiles, AJournalIsWrittenWholeAndAnOrderlyEndRemovesIt) {
    recovery_journal::Journal journal;
    QString reason;
    ASSERT_TRUE(journal.open(folder(), &reason)) << reason.toStdString();
    const QString name = QFileInfo(journal.path()).fileName();
    EXPECT_EQ(files(), QStringList{name + ".lock"}) << "no journal before the first change";
    EXPECT_EQ(QFileInfo(folder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    Contents contents = sample();
    for (int i = 0; i < 50; ++i) {
        contents.logLines << QString("000:%1.0 , Pour").arg(i, 2, 10, QLatin1Char('0'));
        journal.submit(contents);
    }
    journal.flush();
    EXPECT_EQ(files(), (QStringList{name, name + ".lock"}));
    const std::optional<Contents> written = recovery_journal::parse(text_file::readAll(journal.path()));
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written == contents) << "the last contents submitted are the ones on disk";

    EXPECT_TRUE(recovery_journal::claimOrphans(folder()).empty()) << "a running program's journal is no orphan";
    journal.finish();
    EXPECT_EQ(files(), QStringList{});
}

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
    const QByteArray bytes = orphans[0].read();
    const QString aside = orphans[0].setAside();
    ASSERT_FALSE(aside.isEmpty());
    EXPECT_TRUE(QFileInfo(aside).fileName().startsWith("set-aside-"));
    EXPECT_EQ(text_file::readAll(aside), bytes);
    EXPECT_EQ(files(), QStringList{QFileInfo(aside).fileName()});
    EXPECT_TRUE(recovery_journal::claimOrphans(folder()).empty()) << "a set-aside journal is not offered again";
}

TEST_F(RecoveryJournalFiles, KeepsTheLastTenSetAsideAndClaimsNewestFirst) {
    QDir().mkpath(folder());
    for (int i = 0; i < 12; ++i) {
        const QString name = QString("%1/%2-0000000%3.journal").arg(folder()).arg(1000 + i).arg(i % 10);
        text_file::save(name, recovery_journal::serialize(sample()));
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i - 100), QFileDevice::FileModificationTime);
    }
    std::vector<recovery_journal::Orphan> orphans = recovery_journal::claimOrphans(folder());
    ASSERT_EQ(orphans.size(), 12u);
    EXPECT_TRUE(orphans.front().path().endsWith("1011-00000001.journal")) << "the newest first";
    for (recovery_journal::Orphan& orphan : orphans) {
        // Names carry the time to the millisecond; keep them apart.
        QThread::msleep(2);
        ASSERT_FALSE(orphan.setAside().isEmpty());
    }
    const QStringList left = files();
    ASSERT_EQ(left.size(), 10);
    EXPECT_TRUE(left.last().endsWith("1000-00000000.journal.old")) << "the oldest set aside go first";
    EXPECT_FALSE(left.join(' ').contains("1010-")) << left.join(' ').toStdString();
}

TEST_F(RecoveryJournalFiles, AFailingWriteIsSaidOnceAndLeavesTheLastWholeCopy) {
    recovery_journal::Journal journal;
    QString reason;
    ASSERT_TRUE(journal.open(folder(), &reason));
    QSignalSpy failed(&journal, &recovery_journal::Journal::writeFailed);
    Contents contents = sample();
    journal.submit(contents);
    journal.flush();

    file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
    });
    for (int i = 0; i < 3; ++i) {
        Contents later = contents;
        later.logLines << QString::number(i);
        journal.submit(later);
        journal.flush();
    }
    EXPECT_EQ(failed.size(), 1);
    ASSERT_FALSE(failed.isEmpty());
    EXPECT_TRUE(failed.first().first().toString().contains("Stream write error"));
    const std::optional<Contents> kept = recovery_journal::parse(text_file::readAll(journal.path()));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(*kept == contents);
    EXPECT_EQ(files().filter(".tmp").size(), 0) << "no temporary file is left";

    file_replace::setWriter({});
    journal.submit(sample());
    journal.flush();
    EXPECT_EQ(failed.size(), 1);
    journal.finish();
}

TEST_F(RecoveryJournalFiles, AFolderThatCannotBeMadeIsSaidWithTheReason) {
    write("cuemark", "a file where the folder should be");
    recovery_journal::Journal journal;
    QString reason;
    EXPECT_FALSE(journal.open(folder(), &reason));
    EXPECT_TRUE(reason.contains(folder())) << reason.toStdString();
    EXPECT_FALSE(journal.isOpen());
    journal.submit(sample());  // goes nowhere, harms nothing
    journal.finish();
}

}  // namespace

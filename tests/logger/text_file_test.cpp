#include "logger/text_file.h"
#include "logger/file_replace.h"

#include "fixtures/as_nobody.h"
#include "fixtures/peak_memory.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using test_text::errorOf;

class TextFileTest : public ::testing::Test, protected TempFolder {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { file_replace::setWriter({}); }
};

TEST_F(TextFileTest, ReadsEveryByte) {
    QByteArray bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.append(char(i * 7));
    write("big.csv", bytes);
    EXPECT_EQ(text_file::readAll(path("big.csv")), bytes);
    write("empty.csv", {});
    EXPECT_EQ(text_file::readAll(path("empty.csv")), QByteArray());
}

TEST_F(TextFileTest, ReadingLeavesTheFileAsItWas) {
    write("log.csv", "000:01.0 , Pour\r\n");
    const QFileInfo before(path("log.csv"));
    const QDateTime modified = before.lastModified();
    text_file::readAll(path("log.csv"));
    EXPECT_EQ(read("log.csv"), "000:01.0 , Pour\r\n");
    EXPECT_EQ(QFileInfo(path("log.csv")).lastModified(), modified);
    EXPECT_EQ(entries(), QStringList{"log.csv"});
}

TEST_F(TextFileTest, ReportsWhatCannotBeRead) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.csv")).constData(), 0600), 0);
    struct Case {
        QString name;
        QString reason;
    } cases[] = {
        {path("missing.csv"), "No such file or directory"},
        {path("no such folder/log.csv"), "No such file or directory"},
        {path("folder.csv"), "Is a directory"},
        {path("pipe.csv"), "Not a regular file"},  // refused at once, never waits for a writer
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { text_file::readAll(c.name); }),
                  QStringLiteral("Cannot open file \"%1\". %2").arg(c.name, c.reason));
}

// A file far larger than the machine's memory (a disk image chosen by mistake) is refused with a
// message; nothing tries to hold it. The file is sparse, so it costs no disk space.
TEST_F(TextFileTest, AFileTooLargeToHoldIsRefused) {
    const qint64 memory = qint64(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE);
    const qint64 size = std::max<qint64>(memory * 4, qint64(100) << 30);
    QFile huge(path("disk.img"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(size));
    huge.close();
    const QString expected = QStringLiteral("Cannot open file \"%1\". File too large").arg(path("disk.img"));
    EXPECT_EQ(errorOf([&] { text_file::readAll(path("disk.img")); }), expected);
    EXPECT_EQ(errorOf([&] { text_file::readLines(path("disk.img")); }), expected);
    EXPECT_EQ(errorOf([&] { text_file::readEditorText(path("disk.img")); }), expected);
}

// A number from a line "<key> <number> ..." of a /proc file of this process.
qint64 procNumber(const char* file, QByteArrayView key) {
    QFile proc(QString::fromLatin1(file));
    if (!proc.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : proc.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Sets this process's data size limit (ulimit -d) to leave `room` bytes above what it uses now,
// and puts the old limit back at the end.
class DataLimit {
public:
    explicit DataLimit(qint64 room) {
        ::getrlimit(RLIMIT_DATA, &old_);
        struct rlimit limit = old_;
        limit.rlim_cur = rlim_t(procNumber("/proc/self/status", "VmData:") * 1024 + room);
        ok_ = ::setrlimit(RLIMIT_DATA, &limit) == 0;
    }
    ~DataLimit() { ::setrlimit(RLIMIT_DATA, &old_); }
    bool ok() const { return ok_; }

private:
    struct rlimit old_ {};
    bool ok_ = false;
};

// Short log lines, as logging makes them: each costs far more to hold than its bytes.
QByteArray shortLines(qsizetype lines) {
    QByteArray bytes;
    bytes.reserve(lines * 20);
    for (qsizetype i = 0; i < lines; ++i)
        bytes += "000:0" + QByteArray::number(i % 10) + ".0 , Event" + QByteArray::number(i % 7) + "\r\n";
    return bytes;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// A file whose text would take more than the memory the program may have (here: what a data size
// limit leaves it) is refused before it is read, whether as a log or as a list; the same limit
// still lets a file that fits load.
TEST_F(TextFileTest, AFileThatWouldNotFitIsRefusedBeforeItIsRead) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "a data size limit cannot hold AddressSanitizer's shadow memory";
    const QByteArray log = shortLines(2'000'000);  // 38 MB; held, some 370 MB
    write("log.csv", log);
    write("small.csv", shortLines(20'000));
    const QString expected = QStringLiteral("Cannot open file \"%1\". File too large").arg(path("log.csv"));
    DataLimit limit(300 << 20);
    ASSERT_TRUE(limit.ok());
    const qint64 readBefore = procNumber("/proc/self/io", "rchar:");
    EXPECT_EQ(errorOf([&] { text_file::readLines(path("log.csv")); }), expected);
    EXPECT_EQ(errorOf([&] { text_file::readEditorText(path("log.csv")); }), expected);
    const qint64 read = procNumber("/proc/self/io", "rchar:") - readBefore;
    EXPECT_LT(read, log.size() / 10) << "refused only after reading " << read << " bytes";
    EXPECT_EQ(text_file::readLines(path("small.csv")).lines.size(), 20'000);
}

// Where samples of the file make it look cheaper than it is (long lines where they fall, short
// ones in between), the count while reading refuses it, and the memory it took goes back.
TEST_F(TextFileTest, AFileThatLooksSmallerThanItIsIsRefusedWhileReading) {
    if (kUnderAddressSanitizer)
        GTEST_SKIP() << "a data size limit cannot hold AddressSanitizer's shadow memory";
    constexpr qsizetype kSize = 12 << 20;
    constexpr qsizetype kSample = 64 * 1024;
    QByteArray file;
    file.reserve(kSize);
    while (file.size() < kSize)
        file += "ab\r\n";
    for (int i = 0; i < 16; ++i) {
        const qsizetype at = ((kSize - kSample) / 15 * i) & ~qsizetype(1);
        file.replace(at, kSample, QByteArray(kSample, 'x'));  // no line break where the samples fall
    }
    write("log.csv", file);
    const qint64 residentBefore = procNumber("/proc/self/status", "VmRSS:") * 1024;
    {
        // Sampled, it looks like 12 MB of text in one line (some 60 MB held); its 3 million
        // lines cost some 300 MB more, past the 120 MB a load may take.
        DataLimit limit(240 << 20);
        ASSERT_TRUE(limit.ok());
        EXPECT_EQ(errorOf([&] { text_file::readLines(path("log.csv")); }),
                  QStringLiteral("Cannot open file \"%1\". File too large").arg(path("log.csv")));
    }
    const qint64 residentAfter = procNumber("/proc/self/status", "VmRSS:") * 1024;
    if (kPeakShowsWhatIsHeld) {
        EXPECT_LT(residentAfter - residentBefore, qint64(20) << 20) << "the memory of the refused load is held";
    }
}

TEST_F(TextFileTest, ReadsTextPieceByPiece) {
    // Longer than one piece, with a CR LF and a character cut where the pieces meet.
    QByteArray file("\xEF\xBB\xBF");
    file += QByteArray((1 << 20) - 4, 'a') + "\r\n\xE2\x82\xAC\r";
    write("log.csv", file);
    const text_file::DecodedLines log = text_file::readLines(path("log.csv"));
    EXPECT_EQ(log.encoding, text_codec::Encoding::Utf8);
    EXPECT_EQ(log.lines, (QStringList{QString((1 << 20) - 4, QLatin1Char('a')), u"\u20ac"_qs}));
    // The fingerprint of a log is that of all its bytes, the mark and every piece included.
    const text_file::DecodedLines fingerprinted = text_file::readLines(path("log.csv"), true);
    EXPECT_EQ(fingerprinted.lines, log.lines);
    EXPECT_EQ(fingerprinted.sha1, QCryptographicHash::hash(file, QCryptographicHash::Sha1));
    const text_codec::Decoded list = text_file::readEditorText(path("log.csv"));
    EXPECT_EQ(list.text, QString((1 << 20) - 4, QLatin1Char('a')) + u"\n\u20ac\n"_qs);
}

TEST_F(TextFileTest, SaveCreatesAndReplacesFiles) {
    text_file::save(path("new.csv"), "one\r\n");
    EXPECT_EQ(read("new.csv"), "one\r\n");
    text_file::save(path("new.csv"), "two\r\n");
    EXPECT_EQ(read("new.csv"), "two\r\n");
    text_file::save(path("new.csv"), {});
    EXPECT_EQ(QFileInfo(path("new.csv")).size(), 0);
    EXPECT_EQ(entries(), QStringList{"new.csv"}) << "no temporary file stays behind";
}

TEST_F(TextFileTest, SaveKeepsTheReplacedFilesPermissions) {
    write("log.csv", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path("log.csv")).constData(), 0640), 0);
    text_file::save(path("log.csv"), "new");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(path("log.csv")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(TextFileTest, SaveThroughASymbolicLinkWritesTheFileItNames) {
    write("real.csv", "old");
    ASSERT_TRUE(QFile::link(path("real.csv"), path("link.csv")));
    text_file::save(path("link.csv"), "new");
    EXPECT_TRUE(QFileInfo(path("link.csv")).isSymLink());
    EXPECT_EQ(read("real.csv"), "new");
}

// Each way a save fails gives its message, and the earlier file (or none) stays as it was. How
// the file-replace function itself copes with each fault is tried beside it.
TEST_F(TextFileTest, AFailedSaveSaysWhyAndKeepsTheEarlierFile) {
    const QByteArray earlier = "000:01.0 , the earlier log\r\n";
    const QByteArray replacement(200000, 'x');
    const auto diskFillsAfter70000Bytes = [] {
        file_replace::setWriter([room = size_t(70000)](int fd, const char* data, size_t size) mutable -> ssize_t {
            if (room == 0) {
                errno = ENOSPC;
                return -1;
            }
            const size_t n = std::min({size, room, size_t(4096)});
            room -= n;
            return ::write(fd, data, n);
        });
    };
    const auto nothingWritten = [] {
        file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
            errno = EIO;
            return -1;
        });
    };
    const struct {
        const char* what;
        QString name;
        std::function<void()> fault;
        bool asNobody;
        QString message;  // %1: the file's full name
    } cases[] = {
        {"a folder that is not there", "no such folder/log.csv", {}, false,
         "Cannot create file \"%1\". No such file or directory"},
        {"a folder of that name", "folder.csv", {}, false, "Cannot create file \"%1\". Is a directory"},
        // Root may write any file: as root, the save is nobody's, of nobody's own file in nobody's
        // own folder, so that only the file's permissions stop it.
        {"a write-protected file", "protected.csv", {}, true, "Cannot create file \"%1\". Permission denied"},
        {"the disk fills up part way", "log.csv", diskFillsAfter70000Bytes, false,
         "Stream write error\nFile: %1\nReason: disk full, no room is left on it for the file."},
        {"nothing written to a new file", "fresh.csv", nothingWritten, false,
         "Stream write error\nFile: %1\nReason: Input/output error."},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.csv"));
    write("log.csv", earlier);
    write("protected.csv", earlier);
    ASSERT_EQ(::chmod(QFile::encodeName(path("protected.csv")).constData(), 0444), 0);
    ASSERT_TRUE(as_nobody::giveToNobody(dir.path()));
    ASSERT_TRUE(as_nobody::giveToNobody(path("protected.csv")));
    const QStringList entriesBefore = entries();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = path(c.name);
        const QByteArray before = test_text::readOrMissing(name);
        if (c.fault)
            c.fault();
        QString message;
        if (c.asNobody) {
            as_nobody::AsNobody nobody;
            ASSERT_EQ(::faccessat(AT_FDCWD, QFile::encodeName(name).constData(), R_OK, AT_EACCESS), 0)
                << "the file is in reach, so only its permissions can stop the save";
            message = errorOf([&] { text_file::save(name, replacement); });
        } else {
            message = errorOf([&] { text_file::save(name, replacement); });
        }
        file_replace::setWriter({});
        EXPECT_EQ(message, c.message.arg(name));
        EXPECT_EQ(test_text::readOrMissing(name), before);
        EXPECT_EQ(entries(), entriesBefore) << "a failed save leaves no file behind";
    }
}

}  // namespace

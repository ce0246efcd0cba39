// The one function that replaces a file, tried on real folders and files as a user whom file
// permissions stop: every save runs in a child process that has dropped from root to nobody.
#include "logger/file_replace.h"

#include "fixtures/as_nobody.h"
#include "fixtures/small_file_system.h"
#include "fixtures/test_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using file_replace::Method;
using file_replace::Stage;

enum class Who { Us, Root };  // "us" is nobody, who saves

struct SaveCase {
    const char* what;
    mode_t folderMode = 0755;
    Who folderOwner = Who::Us;
    bool fileExists = true;
    mode_t fileMode = 0644;
    Who fileOwner = Who::Us;
    bool secondLink = false;
    int nameBytes = 0;        // 0: "log.csv"; else a name of that many bytes
    bool missingFolder = false;
    qint64 freeBytes = -1;    // -1: the ordinary disk; else a 128 KB tmpfs with this much room left
    int newBytes = 2000;
    // What should happen.
    std::optional<Stage> failsAt = std::nullopt;
    int error = 0;
    Method method = Method::Atomic;
};

struct Outcome {
    bool saved = false;
    Stage stage = Stage::Create;
    int error = 0;
    Method method = Method::Atomic;
};

QByteArray contents(int size, char letter) {
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ' ' + letter + "\r\n";
    bytes.truncate(size);
    return bytes;
}

struct stat statOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_ino = 0;
    return status;
}

void setOwner(const QString& path, Who who, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    const as_nobody::Ids owner = who == Who::Us ? as_nobody::ids() : as_nobody::Ids{0, 0};
    ASSERT_EQ(::chown(p.constData(), owner.uid, owner.gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(p.constData(), mode), 0) << path.toStdString();
}

// Saves `bytes` to `path` in a child process that runs as nobody, and says how it went.
Outcome saveAsNobody(const QString& path, const QByteArray& bytes) {
    const as_nobody::Ids nobody = as_nobody::ids();
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        Outcome outcome;
        if (!as_nobody::dropForGood(nobody))
            ::_exit(3);
        try {
            file_replace::Replacement file(path);
            outcome.method = file.method();
            file.write(bytes);
            file.commit();
            outcome.saved = true;
        } catch (const file_replace::Failure& failure) {
            outcome.stage = failure.stage;
            outcome.error = failure.error;
        }
        const bool sent = ::write(channel[1], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
        ::_exit(sent ? 0 : 4);
    }
    ::close(channel[1]);
    Outcome outcome;
    const bool received = ::read(channel[0], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return outcome;
}

TEST(FileReplace, SavesWhereverTheUserMayWriteAndLosesNothingWhereItCannot) {
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "setting up files of two users needs root";
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".csv");  // 255 bytes
    const QString fairlyLongName = QString(246, QLatin1Char('m')) + QStringLiteral(".csv");

    // clang-format off
    const SaveCase cases[] = {
        {.what = "a new file in our folder", .fileExists = false},
        {.what = "our file in our folder", .fileMode = 0640},
        {.what = "our file with a second link", .secondLink = true, .method = Method::InPlace},
        {.what = "our writable file in a folder we may not write", .folderMode = 0555, .method = Method::InPlace},
        {.what = "another user's writable file in a shared sticky folder", .folderMode = 01777, .folderOwner = Who::Root,
         .fileMode = 0666, .fileOwner = Who::Root, .method = Method::InPlace},
        {.what = "another user's writable file in our folder", .fileMode = 0666, .fileOwner = Who::Root,
         .method = Method::InPlace},
        {.what = "a name of 255 bytes, new", .fileExists = false, .nameBytes = 255},
        {.what = "a name of 250 bytes, existing", .nameBytes = 250},
        {.what = "our write-protected file", .fileMode = 0444, .failsAt = Stage::Create, .error = EACCES},
        {.what = "a write-protected file in a shared sticky folder", .folderMode = 01777, .folderOwner = Who::Root,
         .fileOwner = Who::Root, .failsAt = Stage::Create, .error = EACCES},
        {.what = "a new file in a folder we may not write", .folderOwner = Who::Root, .fileExists = false,
         .failsAt = Stage::Create, .error = EACCES},
        {.what = "a folder that is not there", .fileExists = false, .missingFolder = true,
         .failsAt = Stage::Create, .error = ENOENT},
        {.what = "a full disk", .freeBytes = 0, .newBytes = 20000, .failsAt = Stage::Write, .error = ENOSPC},
        {.what = "a disk with 8 KB free", .freeBytes = 8192, .newBytes = 20000, .failsAt = Stage::Write, .error = ENOSPC},
        {.what = "a full disk, a new file", .fileExists = false, .freeBytes = 4096, .newBytes = 20000,
         .failsAt = Stage::Write, .error = ENOSPC},
        {.what = "a full disk, in place", .folderMode = 0555, .freeBytes = 0, .newBytes = 20000,
         .failsAt = Stage::Write, .error = ENOSPC, .method = Method::InPlace},
        {.what = "a full disk, in place, shorter", .fileMode = 0666, .fileOwner = Who::Root, .freeBytes = 0,
         .newBytes = 500, .method = Method::InPlace},
        {.what = "a disk with 8 KB free, the new file fits", .freeBytes = 8192, .newBytes = 2000},
    };
    // clang-format on

    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    const QByteArray before = contents(1000, 'o');
    QStringList skipped;
    int number = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = base.filePath(QStringLiteral("case%1").arg(++number));
        ASSERT_TRUE(QDir().mkdir(folder));
        std::optional<SmallFileSystem> disk;
        if (c.freeBytes >= 0) {
            disk.emplace(folder);
            if (!disk->mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.what, disk->why());
                continue;
            }
        }
        const QString name = c.nameBytes ? (c.nameBytes == 255 ? longName : fairlyLongName) : QStringLiteral("log.csv");
        const QString path = c.missingFolder ? folder + "/missing/" + name : folder + "/" + name;
        QStringList expectedEntries;
        if (c.fileExists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(before), before.size());
            file.close();
            setOwner(path, c.fileOwner, c.fileMode);
            expectedEntries << name;
            if (c.secondLink) {
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.csv").constData()), 0);
                expectedEntries << "other.csv";
            }
        }
        if (disk) {
            ASSERT_TRUE(disk->leaveFree(c.freeBytes));
            expectedEntries << "filler";
        }
        setOwner(folder, c.folderOwner, c.folderMode);
        const struct stat old = statOf(path);

        const QByteArray after = contents(c.newBytes, 'n');
        const Outcome outcome = saveAsNobody(path, after);

        if (c.failsAt) {
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.stage, *c.failsAt);
            EXPECT_EQ(outcome.error, c.error) << std::strerror(outcome.error);
            EXPECT_EQ(test_text::readOrMissing(path), c.fileExists ? before : QByteArray("<missing>")) << "the earlier file is kept";
            EXPECT_EQ(statOf(path).st_ino, old.st_ino);
        } else {
            EXPECT_TRUE(outcome.saved) << std::strerror(outcome.error);
            EXPECT_EQ(outcome.method, c.method);
            EXPECT_EQ(test_text::readOrMissing(path), after);
            const struct stat now = statOf(path);
            if (c.fileExists) {
                EXPECT_EQ(now.st_uid, old.st_uid) << "the file keeps its owner";
                EXPECT_EQ(now.st_mode, old.st_mode) << "and its permissions";
            } else {
                expectedEntries << name;
                EXPECT_EQ(now.st_uid, as_nobody::ids().uid);
            }
            if (c.secondLink) {
                EXPECT_EQ(test_text::readOrMissing(folder + "/other.csv"), after) << "the other link sees the new contents";
                EXPECT_EQ(now.st_nlink, 2u);
            }
        }
        expectedEntries.sort();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                  expectedEntries)
            << "nothing else is left in the folder";
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

}  // namespace

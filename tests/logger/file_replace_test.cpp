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

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using file_replace::Method;
using file_replace::Stage;

// Us stands for the uid and gid that as_nobody::ids() gives, Root for uid 0 and gid 0; setOwner
// turns one into the other.
enum class Who { Us, Root };  // "us" is nobody, who saves

// The defaults describe a plain save that works: our 0644 file in our 0755 folder, 1000 old bytes
// replaced by 2000 new ones by the atomic method. A row names only what differs, and its
// designated initialisers have to follow the order of the fields here.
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
    // Chosen against freeBytes: with 8192 bytes free, 20000 new bytes cannot fit and 2000 can.
    int newBytes = 2000;
    // What should happen.
    std::optional<Stage> failsAt = std::nullopt;
    // The errno value expected along with failsAt; it is compared only in rows that set failsAt.
    int error = 0;
    Method method = Method::Atomic;
};

// Crosses the pipe from child to parent as raw bytes, so it must stay trivially copyable: a
// QString or a pointer in here would mean nothing in the other process.
struct Outcome {
    bool saved = false;
    Stage stage = Stage::Create;
    int error = 0;
    Method method = Method::Atomic;
};

// Numbered lines cut to exactly `size` bytes, so a missing, repeated or misplaced piece shows up
// in a comparison, and `letter` tells old contents from new. contents(7, 'o') builds "0 o\r\n" (5
// bytes), then "1 o\r\n" (10 in all), and truncates to "0 o\r\n1 ".
QByteArray contents(int size, char letter) {
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ' ' + letter + "\r\n";
    bytes.truncate(size);
    return bytes;
}

// Uses lstat, so a symbolic link is described itself and not what it points to. A path that cannot
// be examined gives inode 0, which lets a file that is missing both before and after a save
// compare as unchanged.
struct stat statOf(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        status.st_ino = 0;
    return status;
}

// Needs root. chown and chmod follow symbolic links, so this is not for links; the link tests use
// lchown. A failed ASSERT returns from this helper only: the test is marked failed, but its caller
// runs on.
void setOwner(const QString& path, Who who, mode_t mode) {
    const QByteArray p = QFile::encodeName(path);
    const as_nobody::Ids owner = who == Who::Us ? as_nobody::ids() : as_nobody::Ids{0, 0};
    ASSERT_EQ(::chown(p.constData(), owner.uid, owner.gid), 0) << path.toStdString();
    ASSERT_EQ(::chmod(p.constData(), mode), 0) << path.toStdString();
}

// Saves `bytes` to `path` in a child process that runs as nobody, and says how it went.
Outcome saveAsNobody(const QString& path, const QByteArray& bytes);

// Hidden is needed to see temporaries whose names begin with a dot, and System to see dangling
// links. The order by name matches QStringList::sort(), so the result can be compared with a
// sorted list of expected names.
QStringList entriesOf(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The file belongs to the user running the test. QFile's destructor flushes and closes it on
// return, so the bytes are in place before the caller goes on to link, lock or replace it.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The drop to nobody cannot be undone, so it happens in a forked child, while the parent stays
// root to set up and check further rows. The child sends its Outcome through a pipe; exit codes 3
// and 4 tell a failed drop and a failed send apart from a save that failed. If no pipe can be
// made, the result is a default Outcome, with saved false.
Outcome saveAsNobody(const QString& path, const QByteArray& bytes) {
    const as_nobody::Ids nobody = as_nobody::ids();
    int channel[2];
    if (::pipe(channel) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        Outcome outcome;
        // The child leaves through _exit on its way out here and below: a normal exit or return
        // would run the rest of the tests a second time, or destroy the parent's temporary folder
        // and flush output buffers copied by the fork.
        if (!as_nobody::dropForGood(nobody))
            ::_exit(3);
        try {
            // Lives only inside the try block, so its destructor has run, after a failure too,
            // before the outcome is sent and the parent looks at the folder.
            file_replace::Replacement file(path);
            // Read before the write, so a write that fails later still reports its method. If the
            // constructor throws, the default Atomic stays.
            outcome.method = file.method();
            file.write(bytes);
            file.commit();
            outcome.saved = true;
        } catch (const file_replace::Failure& failure) {
            outcome.stage = failure.stage;
            outcome.error = failure.error;
        }
        // An Outcome is far smaller than PIPE_BUF, so the pipe takes it in one piece and a single
        // write and a single read are enough.
        const bool sent = ::write(channel[1], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
        ::_exit(sent ? 0 : 4);
    }
    ::close(channel[1]);
    Outcome outcome;
    // The parent has closed its own writing end first. Otherwise a child that died without sending
    // would leave this read waiting for ever; as it is, the read returns 0 and `received` is
    // false.
    const bool received = ::read(channel[0], &outcome, sizeof outcome) == ssize_t(sizeof outcome);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // EXPECT and not ASSERT, since ASSERT cannot be used in a function that returns a value. The
    // number printed is the raw wait status: on Linux a child that ended with code 3 shows as 768,
    // which is 3 * 256.
    EXPECT_TRUE(received && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return outcome;
}

// Each row gets a folder of its own, set up as root in a fixed order: mount, file, second link,
// filler, and last the folder's owner and mode. The state is then recorded, nobody saves, and root
// compares what is there now with the row.
TEST(FileReplace, SavesWhereverTheUserMayWriteAndLosesNothingWhereItCannot) {
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "setting up files of two users needs root";
    // 255 bytes is the longest name that common Linux file systems accept, so a temporary's name
    // cannot be made by simply adding to this one.
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".csv");  // 255 bytes
    // 246 + 4 = 250 bytes: the name itself is valid, but there is room for only five more.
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
    // QTemporaryDir makes its folder with mode 0700; without this, nobody could not even pass
    // through it to the folders of the rows.
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    // 1000 bytes lie between the sizes the rows save: 2000 and 20000 make the file grow, while 500
    // makes it shrink, which in place has to work on a full disk because the file already holds
    // more room than that.
    const QByteArray before = contents(1000, 'o');
    // Rows whose small file system could not be mounted. They are listed at the end and do not
    // fail the test, so a machine that forbids mounting still runs the others.
    QStringList skipped;
    int number = 0;
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = base.filePath(QStringLiteral("case%1").arg(++number));
        ASSERT_TRUE(QDir().mkdir(folder));
        std::optional<SmallFileSystem> disk;
        // The mount has to come before any file is made, because it covers whatever the folder
        // held until then.
        if (c.freeBytes >= 0) {
            disk.emplace(folder);
            if (!disk->mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.what, disk->why());
                continue;
            }
        }
        // Only two long names exist: 255 selects the first, and any other non-zero value the
        // 250-byte one. A row with a new length needs a name added here.
        const QString name = c.nameBytes ? (c.nameBytes == 255 ? longName : fairlyLongName) : QStringLiteral("log.csv");
        // "missing" is never created, so the save meets ENOENT, and `folder` itself is expected to
        // stay empty.
        const QString path = c.missingFolder ? folder + "/missing/" + name : folder + "/" + name;
        QStringList expectedEntries;
        if (c.fileExists) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(before), before.size());
            // Closed here so that the buffered bytes reach the disk before the file changes hands
            // and before the filler takes the remaining room.
            file.close();
            setOwner(path, c.fileOwner, c.fileMode);
            expectedEntries << name;
            if (c.secondLink) {
                // Both names share one inode, so the owner and mode set just above hold for
                // other.csv as well.
                ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(folder + "/other.csv").constData()), 0);
                expectedEntries << "other.csv";
            }
        }
        if (disk) {
            // Comes after the earlier file is written: the room left is what the save alone can
            // use. The file that takes up the rest appears in the folder as "filler".
            ASSERT_TRUE(disk->leaveFree(c.freeBytes));
            expectedEntries << "filler";
        }
        // Done after the mount, so that on a small disk the owner and mode land on the root folder
        // of the tmpfs, which the save will see, and not on the folder hidden under it.
        setOwner(folder, c.folderOwner, c.folderMode);
        const struct stat old = statOf(path);

        const QByteArray after = contents(c.newBytes, 'n');
        const Outcome outcome = saveAsNobody(path, after);

        if (c.failsAt) {
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.stage, *c.failsAt);
            EXPECT_EQ(outcome.error, c.error) << std::strerror(outcome.error);
            EXPECT_EQ(test_text::readOrMissing(path), c.fileExists ? before : QByteArray("<missing>")) << "the earlier file is kept";
            // The same inode means the earlier file itself is still there, not a copy with equal
            // bytes. For a file that never existed, both sides are 0.
            EXPECT_EQ(statOf(path).st_ino, old.st_ino);
        } else {
            EXPECT_TRUE(outcome.saved) << std::strerror(outcome.error);
            EXPECT_EQ(outcome.method, c.method);
            EXPECT_EQ(test_text::readOrMissing(path), after);
            const struct stat now = statOf(path);
            // An atomic save puts a new inode in the file's place, so owner and mode survive only
            // if they are carried over; the 0640 row would show a file that fell back to default
            // permissions.
            if (c.fileExists) {
                EXPECT_EQ(now.st_uid, old.st_uid) << "the file keeps its owner";
                EXPECT_EQ(now.st_mode, old.st_mode) << "and its permissions";
            } else {
                expectedEntries << name;
                EXPECT_EQ(now.st_uid, as_nobody::ids().uid);
            }
            // Renaming a new file over log.csv would leave other.csv with the old bytes and a link
            // count of 1. Two links and the new bytes under both names show that the shared inode
            // was written.
            if (c.secondLink) {
                EXPECT_EQ(test_text::readOrMissing(folder + "/other.csv"), after) << "the other link sees the new contents";
                EXPECT_EQ(now.st_nlink, 2u);
            }
        }
        // Names were added in order of set-up, for example log.csv and then filler, while the
        // listing comes sorted: filler, log.csv.
        expectedEntries.sort();
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
                  expectedEntries)
            << "nothing else is left in the folder";
        ::chmod(QFile::encodeName(folder).constData(), 0755);
    }
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

// A write that fails part way, at once, or writes less than it was given, by either method: a
// failure leaves the earlier file byte for byte (under both of its names) and nothing beside it.
TEST(FileReplace, AWriteThatFailsLosesNothingAndAShortOneIsCarriedOn) {
    // The faults come from a replaced writer function and not from a real disk, so this test needs
    // neither root nor a mount and saves in its own process.
    enum class Fault { DiskFillsPartWay, NothingWritten, ShortWrites };
    const struct {
        const char* what;
        Fault fault;
        bool fileExists;
        bool secondLink;  // the in-place method
        int error;        // 0: the save succeeds
    } cases[] = {
        {"the disk fills up part way", Fault::DiskFillsPartWay, true, false, ENOSPC},
        {"the disk fills up part way, in place", Fault::DiskFillsPartWay, true, true, ENOSPC},
        {"nothing written, a new file", Fault::NothingWritten, false, false, EIO},
        {"nothing written, in place", Fault::NothingWritten, true, true, EIO},
        {"writes of three bytes at most", Fault::ShortWrites, true, false, 0},
        {"writes of three bytes at most, in place", Fault::ShortWrites, true, true, 0},
    };
    // Both sizes are well above the 70000 bytes the failing disk accepts, so that fault strikes in
    // the middle of the save and not at its end.
    const QByteArray before = contents(140000, 'o');
    const QByteArray after = contents(200000, 'n');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("log.csv"));
        const QString other = folder.filePath(QStringLiteral("other.csv"));
        if (c.fileExists)
            writeFile(path, before);
        if (c.secondLink) {
            ASSERT_EQ(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
        }
        // Taken after the set-up and with hidden files included, so a temporary left behind by a
        // failed save shows up as a difference.
        const QStringList entriesBefore = entriesOf(folder.path());

        // What the simulated disk still takes, in pieces of at most 4096 bytes. If each call
        // offers at least that much, 17 calls take 69632 bytes, the 18th takes the last 368, and
        // the 19th fails with ENOSPC.
        size_t room = 70000;
        // The lambda captures `room` and `c` by reference, and both end with this round of the
        // loop, so the previous writer must be put back before the round is over.
        const file_replace::Writer previous =
            file_replace::setWriter([&](int fd, const char* data, size_t size) -> ssize_t {
                switch (c.fault) {
                case Fault::DiskFillsPartWay:
                    if (room == 0) {
                        errno = ENOSPC;
                        return -1;
                    }
                    // Limits the request to what is left and to one piece; the caller sees an
                    // ordinary short write and must go on from there until the room is used up.
                    size = std::min({size, room, size_t(4096)});
                    room -= size;
                    return ::write(fd, data, size);
                case Fault::NothingWritten:
                    errno = EIO;
                    return -1;
                case Fault::ShortWrites:
                    // At three bytes a call, 200000 bytes take 66667 calls, the last one with 2
                    // bytes. A save that ignored the returned count would lose nearly everything.
                    return ::write(fd, data, std::min<size_t>(size, 3));
                }
                return -1;
            });
        // Holds a copy, because the exception caught by reference is gone once its handler ends.
        // Empty means that the save went through.
        std::optional<file_replace::Failure> failure;
        Method method = Method::Atomic;
        try {
            // Leaving the try block destroys the Replacement, so its clean-up is over, and was
            // done with the replaced writer still set, before the folder is checked.
            file_replace::Replacement file(path);
            method = file.method();
            file.write(after);
            file.commit();
        } catch (const file_replace::Failure& f) {
            failure = f;
        }
        file_replace::setWriter(previous);

        // Checked for the failing rows too: the faults strike in the write, after the method has
        // been chosen and read.
        EXPECT_EQ(method, c.secondLink ? Method::InPlace : Method::Atomic);
        if (c.error) {
            ASSERT_TRUE(failure.has_value()) << "the save went through";
            EXPECT_EQ(failure->stage, Stage::Write);
            EXPECT_EQ(failure->error, c.error) << std::strerror(failure->error);
            EXPECT_EQ(test_text::readOrMissing(path), c.fileExists ? before : QByteArray("<missing>"));
            if (c.secondLink) {
                EXPECT_EQ(test_text::readOrMissing(other), before);
            }
            EXPECT_EQ(entriesOf(folder.path()), entriesBefore) << "nothing else is left in the folder";
        } else {
            EXPECT_FALSE(failure.has_value()) << std::strerror(failure ? failure->error : 0);
            EXPECT_EQ(test_text::readOrMissing(path), after);
            if (c.secondLink) {
                EXPECT_EQ(test_text::readOrMissing(other), after);
            }
        }
    }
}

// A program killed in the middle of a save leaves its temporary beside the target; the target's
// next save recognises it by its name and removes it, a long name included.
TEST(FileReplaceTemporaries, TheNextSaveRemovesWhatAKilledSaveLeft) {
    const QString longName = QString(251, QLatin1Char('n')) + QStringLiteral(".csv");  // 255 bytes
    for (const QString& name : {QStringLiteral("log.csv"), longName}) {
        // Shortens the 255-byte name to 20 characters in failure messages.
        SCOPED_TRACE(name.left(20).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString target = dir.filePath(name);
        writeFile(target, "old\r\n");
        // The child keeps the user of the test, so this works without root.
        const pid_t child = ::fork();
        if (child == 0) {
            file_replace::Replacement file(target);
            // There is no commit, so the target must still hold its old bytes when the child dies.
            // SIGKILL cannot be caught: no destructor runs, and the temporary stays behind.
            file.write(contents(5000, 'k'));
            ::raise(SIGKILL);
            ::_exit(1);
        }
        int status = 0;
        // Once the child has been waited for, its open files and their locks are gone, so the next
        // save finds a temporary that nobody is writing.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;

        const QStringList left = entriesOf(dir.path());
        // The temporary is expected first and the target second: a name that begins with a dot
        // sorts before one that begins with a letter.
        ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
        EXPECT_EQ(left.at(1), name);
        // The number in a temporary's name is not known here, so the two names are compared by the
        // target they lead back to. The reference is built with temporaryName and is not `name`
        // itself, since a 255-byte name cannot fit whole into a longer one.
        EXPECT_EQ(file_replace::temporaryTarget(left.at(0)), file_replace::temporaryTarget(file_replace::temporaryName(name, 1)))
            << left.at(0).toStdString() << " is named by the rule";
        EXPECT_EQ(test_text::readOrMissing(target), "old\r\n");

        // This save must leave neither the killed child's temporary nor one of its own.
        file_replace::replace(target, "new\r\n");
        EXPECT_EQ(entriesOf(dir.path()), QStringList{name});
        EXPECT_EQ(test_text::readOrMissing(target), "new\r\n");
    }
}

// What a save removes is a temporary of its own target that nobody is writing, and nothing else:
// not one that another program writes right now, not another target's, not what merely looks
// like one.
TEST(FileReplaceTemporaries, ASaveRemovesOnlyStaleTemporariesOfItsOwnTarget) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    auto at = [&](const QString& name) { return folder + '/' + name; };
    using file_replace::temporaryName;
    // How an entry is made: a plain file, a file with a lock held on it, a symbolic link, a
    // folder, or a file handed to nobody.
    enum Kind { File, Locked, Link, Folder, OthersFile };
    struct Entry {
        QString name;
        Kind kind;
        bool stays;
    };
    // The first seven names follow the rule and differ in target, kind or owner. The last six each
    // miss it in one way: no "cuemark-", seven digits in place of eight, capital digits, something
    // after the digits, no leading dot, and nothing after the target's name.
    const Entry entries[] = {
        {temporaryName("log.csv", 0x0badf00d), File, false},
        {temporaryName("log.csv", 0x00000001), File, false},
        {temporaryName("log.csv", 0x1234abcd), Locked, true},  // a save in progress elsewhere
        {temporaryName("other.csv", 0x0badf00d), File, true},
        {temporaryName("log.csv", 0x2badf00d), Link, true},
        {temporaryName("log.csv", 0x3badf00d), Folder, true},
        {temporaryName("log.csv", 0x4badf00d), OthersFile, as_nobody::runningAsRoot()},
        {".log.csv.0badf00d", File, true},
        {".log.csv.cuemark-0badf00", File, true},
        {".log.csv.cuemark-0BADF00D", File, true},
        {".log.csv.cuemark-0badf00d.tmp", File, true},
        {"log.csv.cuemark-0badf00d", File, true},
        {".log.csv", File, true},
    };
    writeFile(at("log.csv"), "old");
    int lockFd = -1;
    QStringList expected{"log.csv"};
    for (const Entry& e : entries) {
        const QByteArray path = QFile::encodeName(at(e.name));
        switch (e.kind) {
        case File:
        case Locked:
        case OthersFile:
            writeFile(at(e.name), "left");
            break;
        case Link:
            // Points at the save's own target, so a clean-up that followed the link would be
            // dealing with log.csv itself.
            ASSERT_EQ(::symlink("log.csv", path.constData()), 0);
            break;
        case Folder:
            ASSERT_TRUE(QDir().mkdir(at(e.name)));
            break;
        }
        if (e.kind == Locked) {
            // A flock lock belongs to the open file description, not to the process. A second open
            // of the same file conflicts with it even in this process, so no other program is
            // needed to play the one that is writing. The lock lasts until lockFd is closed.
            lockFd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            ASSERT_EQ(::flock(lockFd, LOCK_EX | LOCK_NB), 0);
        }
        // Run as root, the file now really belongs to someone other than the user saving, and must
        // stay. Run as an ordinary user, it is expected to go like any stale temporary of one's
        // own.
        if (e.kind == OthersFile) {
            ASSERT_TRUE(as_nobody::giveToNobody(at(e.name)));
        }
        if (e.stays)
            expected << e.name;
    }
    expected.sort();

    file_replace::replace(at("log.csv"), "new");
    EXPECT_EQ(entriesOf(folder), expected);
    EXPECT_EQ(test_text::readOrMissing(at("log.csv")), "new");

    // Once its program is gone, the locked one is stale too.
    ::close(lockFd);
    file_replace::replace(at("log.csv"), "newer");
    // Only the formerly locked entry leaves the list: the rest must survive a second save too.
    // Removing one name keeps the list sorted.
    expected.removeOne(temporaryName("log.csv", 0x1234abcd));
    EXPECT_EQ(entriesOf(folder), expected);
}

// In a folder that everyone may write and whose sticky bit is set (as /tmp), a symbolic link that
// belongs neither to the user saving nor to the folder's owner was planted by someone else: a
// save does not write through it, as the kernel would not follow it either. Here the user saving
// is nobody, the shared folder is root's, and the links' owner is a third user.
TEST(FileReplace, ALinkAnotherUserPlantedInASharedFolderIsNotFollowed) {
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "files of three users need root";
    const uid_t me = as_nobody::ids().uid;
    // chown takes bare numbers, so no account with this uid has to exist; it only has to differ
    // from nobody's uid and from root's.
    const uid_t stranger = 54321;
    const uid_t folderOwner = 0;
    // The rows are positional, so `me, false, true` means our link, not dangling, chained. A link
    // is refused only when the folder is both sticky and writable by everyone and the link's owner
    // is neither the saver nor the folder's owner: 0777 lacks the first condition, 01755 the
    // second.
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t linkOwner;
        bool dangling = false;
        bool chained = false;  // our link to the stranger's link
        bool followed = false;
    } cases[] = {
        {"a stranger's link in a shared sticky folder", 01777, stranger},
        {"a stranger's dangling link in a shared sticky folder", 01777, stranger, true},
        {"our link to a stranger's link in a shared sticky folder", 01777, me, false, true},
        {"our own link in a shared sticky folder", 01777, me, false, false, true},
        {"the folder owner's link in a shared sticky folder", 01777, folderOwner, false, false, true},
        {"a stranger's link in a shared folder without the sticky bit", 0777, stranger, false, false, true},
        {"a stranger's link in a sticky folder only its owner writes", 01755, stranger, false, false, true},
    };
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString mine = base.filePath(QStringLiteral("mine%1").arg(++number));
        const QString shared = base.filePath(QStringLiteral("shared%1").arg(number));
        ASSERT_TRUE(QDir().mkdir(mine));
        ASSERT_TRUE(QDir().mkdir(shared));
        // The target's folder is ours, so nothing but the rule about links can stop the save.
        setOwner(mine, Who::Us, 0755);
        const QString precious = mine + "/precious.txt";
        const QByteArray before = "the user's own file\r\n";
        // Without the file the link dangles, and a save that followed it would create precious.txt
        // in our folder; the checks below expect that folder to stay empty.
        if (!c.dangling) {
            writeFile(precious, before);
            setOwner(precious, Who::Us, 0644);
        }
        const QString link = shared + "/meeting.txt";
        // lchown sets the owner of the link itself; chown would follow it and give the user's own
        // file to the stranger.
        auto plant = [](const QString& target, const QString& at, uid_t owner) {
            const QByteArray path = QFile::encodeName(at);
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), path.constData()), 0);
            ASSERT_EQ(::lchown(path.constData(), owner, owner), 0);
        };
        // link (ours) leads to planted.txt (the stranger's), which leads to precious.txt. Checking
        // only the first link would let this through, so each step has to be judged.
        if (c.chained) {
            plant(precious, shared + "/planted.txt", stranger);
            plant(shared + "/planted.txt", link, c.linkOwner);
        } else {
            plant(precious, link, c.linkOwner);
        }
        ASSERT_EQ(::chown(QFile::encodeName(shared).constData(), folderOwner, folderOwner), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), c.folderMode), 0);

        const QByteArray after = contents(300, 'n');
        const Outcome outcome = saveAsNobody(link, after);
        // A save that is allowed has to change the file at the end of the link, not put a regular
        // file in the link's place.
        EXPECT_EQ(statOf(link).st_mode & S_IFMT, S_IFLNK) << "the link stays a link";
        if (c.followed) {
            EXPECT_TRUE(outcome.saved) << std::strerror(outcome.error);
            // Read by its own path and not through the link, which the kernel may refuse to follow
            // in a sticky shared folder even for root.
            EXPECT_EQ(test_text::readOrMissing(precious), after);
        } else {
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.stage, Stage::Create);
            // A code of file_replace's own, carried in the same field as errno values; reason()
            // has a sentence for it, which is checked after the loop.
            EXPECT_EQ(outcome.error, file_replace::kForeignLink);
            EXPECT_EQ(test_text::readOrMissing(precious), c.dangling ? QByteArray("<missing>") : before)
                << "the link's target is untouched";
            EXPECT_EQ(entriesOf(mine), c.dangling ? QStringList{} : QStringList{"precious.txt"});
        }
    }
    EXPECT_EQ(file_replace::Failure(Stage::Create, file_replace::kForeignLink).reason(),
              "It is a symbolic link that another user placed in a shared folder; it is not followed");
}

// The same for a regular file, as the kernel's protected_regular rule has it: in a folder that
// everyone may write and whose sticky bit is set, a file that belongs neither to the user saving
// nor to the folder's owner was planted by someone else. Written in place it would stay theirs,
// and they would read what the user saved; the save is refused and the file left alone. Anywhere
// else such a file, writable by the user, is written. Here the user saving is nobody, the folder
// is root's (or nobody's) and the stranger a third user.
TEST(FileReplace, AFileAnotherUserPlantedInASharedFolderIsNotWritten) {
    if (!as_nobody::runningAsRoot())
        GTEST_SKIP() << "files of three users need root";
    const as_nobody::Ids me = as_nobody::ids();
    const uid_t stranger = 54321;
    // The default method is InPlace because most rows save to a file that is not ours. The
    // write-protected row expects the foreign-file refusal and not EACCES, so ownership has to be
    // judged before permission.
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t fileOwner;
        mode_t fileMode = 0666;
        bool throughOurLink = false;  // saved through a link of ours elsewhere
        bool refused = false;
        Method method = Method::InPlace;
    } cases[] = {
        {"a stranger's file in root's shared sticky folder", 01777, 0, stranger, 0666, false, true},
        {"a stranger's file in our own shared sticky folder", 01777, me.uid, stranger, 0666, false, true},
        {"a stranger's write-protected file in a shared sticky folder", 01777, 0, stranger, 0644, false, true},
        {"our link to a stranger's file in a shared sticky folder", 01777, 0, stranger, 0666, true, true},
        {"the folder owner's file in a shared sticky folder", 01777, 0, 0},
        {"our own file in a shared sticky folder", 01777, 0, me.uid, 0644, false, false, Method::Atomic},
        {"a stranger's file in a folder everyone writes, without the sticky bit", 0777, 0, stranger},
        {"a stranger's file in a sticky folder only its owner writes", 01755, 0, stranger},
        {"a stranger's file in a sticky folder our group writes", 01770, 0, stranger},
    };
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shared = base.filePath(QStringLiteral("shared%1").arg(++number));
        ASSERT_TRUE(QDir().mkdir(shared));
        const QString planted = shared + "/meeting.txt";
        const QByteArray before = "the stranger's bait\r\n";
        writeFile(planted, before);
        const QByteArray plantedPath = QFile::encodeName(planted);
        // Our own file also gets our group; for the others the uid number serves as the gid.
        ASSERT_EQ(::chown(plantedPath.constData(), c.fileOwner, c.fileOwner == me.uid ? me.gid : c.fileOwner), 0);
        ASSERT_EQ(::chmod(plantedPath.constData(), c.fileMode), 0);
        const QByteArray folder = QFile::encodeName(shared);
        // The folder gets our group in every row, which is what lets nobody write in the 01770
        // folder. That folder is still not open to everyone, so the stranger's file there may be
        // written.
        ASSERT_EQ(::chown(folder.constData(), c.folderOwner, me.gid), 0);
        ASSERT_EQ(::chmod(folder.constData(), c.folderMode), 0);
        QString saved = planted;
        // The link is ours and lies in our own folder, which has no sticky bit, so nothing about
        // it calls for a refusal. The save must judge the folder that holds the file finally
        // reached, and report kForeignFile, not kForeignLink.
        if (c.throughOurLink) {
            const QString mine = base.filePath(QStringLiteral("mine%1").arg(number));
            ASSERT_TRUE(QDir().mkdir(mine));
            setOwner(mine, Who::Us, 0755);
            saved = mine + "/meeting.txt";
            ASSERT_EQ(::symlink(plantedPath.constData(), QFile::encodeName(saved).constData()), 0);
            ASSERT_EQ(::lchown(QFile::encodeName(saved).constData(), me.uid, me.gid), 0);
        }
        const struct stat old = statOf(planted);

        const QByteArray after = contents(300, 'n');
        const Outcome outcome = saveAsNobody(saved, after);
        const struct stat now = statOf(planted);
        if (c.refused) {
            EXPECT_FALSE(outcome.saved);
            EXPECT_EQ(outcome.stage, Stage::Create);
            EXPECT_EQ(outcome.error, file_replace::kForeignFile) << std::strerror(outcome.error);
            EXPECT_EQ(test_text::readOrMissing(planted), before) << "the planted file is left as it was";
        } else {
            EXPECT_TRUE(outcome.saved) << std::strerror(outcome.error);
            EXPECT_EQ(outcome.method, c.method);
            EXPECT_EQ(test_text::readOrMissing(planted), after);
        }
        // Does not apply to a save refused in the constructor, whose outcome keeps the default
        // Atomic. In place, the same inode is written, so its owner cannot change.
        if (outcome.method == Method::InPlace) {
            EXPECT_EQ(now.st_ino, old.st_ino);
            EXPECT_EQ(now.st_uid, old.st_uid) << "a file written in place stays its owner's";
        }
        // Holds for each row, whether the save was refused, written in place or done through a
        // temporary.
        EXPECT_EQ(entriesOf(shared), QStringList{"meeting.txt"}) << "nothing is left beside it";
    }
    EXPECT_EQ(file_replace::Failure(Stage::Create, file_replace::kForeignFile).reason(),
              "It is a file that another user placed in a shared folder; it is not written");
}

}  // namespace

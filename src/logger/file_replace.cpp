#include "logger/file_replace.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace file_replace {
namespace {

Writer& currentWriter() {
    static Writer writer = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    return writer;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : path.left(slash);
}

QByteArray baseNameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// A folder that everyone may write and whose sticky bit is set, as /tmp.
bool sharedSticky(const struct stat& folder) { return (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH); }

// Where the bytes really go: symbolic links are followed, one by one, to the file they name (a
// dangling link: the file it would name). Like the kernel's protected_symlinks rule, a link in a
// sticky folder that everyone may write is followed only when it is ours or the folder owner's.
QByteArray resolvedTarget(const QByteArray& fileName) {
    QByteArray path = fileName;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat link {};
        if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode))
            return path;
        const QByteArray folder = folderOf(path);
        struct stat holder {};
        if (::stat(folder.constData(), &holder) == 0 && sharedSticky(holder) && link.st_uid != ::geteuid()
            && link.st_uid != holder.st_uid)
            throw Failure(Stage::Create, kForeignLink);
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), size_t(target.size()));
        if (length < 0)
            throw Failure(Stage::Create, errno);
        if (length >= target.size())
            throw Failure(Stage::Create, ENAMETOOLONG);
        target.truncate(length);
        path = target.startsWith('/') ? target : folder + '/' + target;
    }
    throw Failure(Stage::Create, ELOOP);
}

const QByteArray kTemporaryMark = ".cuemark-";
constexpr qsizetype kTagDigits = 8;

// The part of a temporary's name that stands for its target.
QByteArray temporaryStem(const QByteArray& targetName) {
    if (1 + targetName.size() + kTemporaryMark.size() + kTagDigits <= NAME_MAX)
        return targetName;
    return "cuemark-" + QCryptographicHash::hash(targetName, QCryptographicHash::Sha1).toHex().left(16);
}

QByteArray stemOfTemporary(const QByteArray& entryName) {
    const qsizetype stemSize = entryName.size() - 1 - kTemporaryMark.size() - kTagDigits;
    if (stemSize <= 0 || !entryName.startsWith('.'))
        return {};
    if (entryName.mid(1 + stemSize, kTemporaryMark.size()) != kTemporaryMark)
        return {};
    for (char c : entryName.right(kTagDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return entryName.mid(1, stemSize);
}

// Like the kernel's protected_regular rule: a regular file in a shared sticky folder that belongs
// neither to us nor to the folder's owner was put there by another user, and is not written.
void refusePlanted(const struct stat& file, const QByteArray& path) {
    if (!S_ISREG(file.st_mode) || file.st_uid == ::geteuid())
        return;
    struct stat holder {};
    if (::stat(folderOf(path).constData(), &holder) == 0 && sharedSticky(holder) && file.st_uid != holder.st_uid)
        throw Failure(Stage::Create, kForeignFile);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes a temporary that nobody is writing: a regular file of ours whose lock can be taken.
// The name is checked again under the lock, so a file that has since taken its place stays.
void removeIfStale(const QByteArray& path) {
    struct stat entry {};
    if (::lstat(path.constData(), &entry) != 0 || !S_ISREG(entry.st_mode) || entry.st_uid != ::geteuid())
        return;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat again {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && sameFile(opened, entry)
        && ::lstat(path.constData(), &again) == 0 && sameFile(again, opened))
        ::unlink(path.constData());
    ::close(fd);
}

// Removes the stale temporaries in `folder` whose stem `ours` accepts.
template <typename Accept>
void removeStale(const QByteArray& folder, Accept&& ours) {
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    std::vector<QByteArray> found;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.') && ours(stemOfTemporary(name)))
            found.push_back(folder + '/' + name);
    }
    ::closedir(dir);
    for (const QByteArray& path : found)
        removeIfStale(path);
}

// Writes all of `size` bytes at `offset` with the plain system call; false with errno set.
bool writeAt(int fd, const char* data, size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, data, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (written == 0)
                errno = EIO;
            return false;
        }
        data += written;
        size -= size_t(written);
        offset += written;
    }
    return true;
}

// Reads the whole open file from its start; false with errno set.
bool readWhole(int fd, qint64 expectedSize, QByteArray& out) {
    try {
        out.resize(qsizetype(expectedSize));
        qsizetype used = 0;
        for (;;) {
            if (used == out.size())
                out.resize(out.size() + 65536);  // the file grew meanwhile
            const ssize_t got = ::pread(fd, out.data() + used, size_t(out.size() - used), off_t(used));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return false;
            if (got == 0)
                break;
            used += got;
        }
        out.truncate(used);
        return true;
    } catch (const std::bad_alloc&) {
        out = QByteArray();
        errno = ENOMEM;
        return false;
    }
}

void syncFolderOf(const QByteArray& path) {
    // Makes a rename durable; a failure here loses nothing that is not already on disk.
    const int fd = ::open(folderOf(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString Failure::reason() const {
    if (error == kNotRegularFile)
        return QStringLiteral("Not a regular file");
    if (error == kForeignLink)
        return QStringLiteral("It is a symbolic link that another user placed in a shared folder; it is not followed");
    if (error == kForeignFile)
        return QStringLiteral("It is a file that another user placed in a shared folder; it is not written");
    return QString::fromLocal8Bit(std::strerror(error));
}

Replacement::Replacement(const QString& fileName, Privacy privacy) : privacy_(privacy) {
    if (fileName.isEmpty())
        throw Failure(Stage::Create, ENOENT);
    target_ = resolvedTarget(QFile::encodeName(fileName));
    const QByteArray stem = temporaryStem(baseNameOf(target_));
    removeStale(folderOf(target_), [&stem](const QByteArray& found) { return found == stem; });

    struct stat existing {};
    existed_ = ::stat(target_.constData(), &existing) == 0;
    if (existed_) {
        if (S_ISDIR(existing.st_mode))
            throw Failure(Stage::Create, EISDIR);
        if (!S_ISREG(existing.st_mode))
            throw Failure(Stage::Create, kNotRegularFile);
        refusePlanted(existing, target_);
        // A write-protected file stays protected, although the folder would let us replace it.
        if (::faccessat(AT_FDCWD, target_.constData(), W_OK, AT_EACCESS) != 0)
            throw Failure(Stage::Create, errno);
    }

    const bool renameKeepsTheFile = !existed_ || (existing.st_nlink == 1 && existing.st_uid == ::geteuid());
    if (renameKeepsTheFile && openTemporary()) {
        if (!existed_)
            return;
        // The new file takes over the old one's permissions and group; where the group cannot be
        // kept, the old file is written in place instead.
        if (privacy_ == Privacy::Usual)
            ::fchmod(fd_, existing.st_mode & 07777);
        struct stat made {};
        if (::fstat(fd_, &made) == 0 && made.st_gid == existing.st_gid)
            return;
        if (::fchown(fd_, uid_t(-1), existing.st_gid) == 0)
            return;
        abandon();
        done_ = false;
    }
    openInPlace();
}

Replacement::~Replacement() {
    if (!done_)
        abandon();
}

bool Replacement::openTemporary() {
    const QByteArray folder = folderOf(target_);
    const QByteArray stem = temporaryStem(baseNameOf(target_));
    const mode_t mode = privacy_ == Privacy::OwnerOnly ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray tag =
            QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(kTagDigits, '0');
        temporary_ = folder + "/." + stem + kTemporaryMark + tag;
        const int fd = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Locked at once: a save of the same target elsewhere takes an unlocked temporary for one
        // a kill left, and removes it. Should that have happened in the moment before the lock,
        // the lock is taken (and the file will be gone), or the name no longer leads to this
        // file: another name is tried. On a file system without locks nothing is ever taken
        // for stale, so the file is safe unlocked.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            continue;
        }
        struct stat opened {};
        struct stat named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(temporary_.constData(), &named) != 0 || !sameFile(opened, named)) {
            ::close(fd);
            continue;
        }
        // A second descriptor keeps the lock after the file is closed, until its rename.
        lockFd_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lockFd_ < 0) {
            ::unlink(temporary_.constData());
            ::close(fd);
            break;
        }
        fd_ = fd;
        method_ = Method::Atomic;
        return true;
    }
    temporary_.clear();
    return false;
}

void Replacement::dropTemporary() {
    if (!temporary_.isEmpty())
        ::unlink(temporary_.constData());
    temporary_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

void Replacement::openInPlace() {
    method_ = Method::InPlace;
    if (!existed_) {
        fd_ = ::open(target_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                     privacy_ == Privacy::OwnerOnly ? 0600 : 0666);
        if (fd_ < 0)
            throw Failure(Stage::Create, errno);
        created_ = true;
        return;
    }
    // Read and write, so that the old bytes can be kept; a file we may write but not read is
    // written without that safety net.
    fd_ = ::open(target_.constData(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    const bool readable = fd_ >= 0;
    if (!readable && errno == EACCES)
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        throw Failure(Stage::Create, errno);
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        const int error = S_ISREG(opened.st_mode) ? errno : kNotRegularFile;
        ::close(fd_);
        fd_ = -1;
        throw Failure(Stage::Create, error);
    }
    // The file opened may not be the one looked at before: planted in the moment between.
    try {
        refusePlanted(opened, target_);
    } catch (const Failure&) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
    if (readable) {
        if (!readWhole(fd_, opened.st_size, backup_)) {
            const int error = errno;
            ::close(fd_);
            fd_ = -1;
            throw Failure(Stage::Create, error);
        }
        haveBackup_ = true;
    }
}

void Replacement::write(const QByteArray& bytes) { writeAll(bytes.constData(), size_t(bytes.size()), Stage::Write); }

void Replacement::writeAll(const char* data, size_t size, Stage stage) {
    if (fd_ < 0)
        fail(stage, EBADF);
    while (size > 0) {
        const ssize_t written = currentWriter()(fd_, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail(stage, written < 0 ? errno : EIO);
        data += written;
        size -= size_t(written);
        written_ += written;
    }
}

void Replacement::commit() {
    if (method_ == Method::InPlace) {
        commitInPlace();
        return;
    }
    if (::fsync(fd_) != 0)
        fail(Stage::Write, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        fail(Stage::Write, errno);
    if (::rename(temporary_.constData(), target_.constData()) == 0) {
        temporary_.clear();
        dropTemporary();
        done_ = true;
        syncFolderOf(target_);
        return;
    }
    // The folder refused the rename after all (the target is a mount point, say): carry the new
    // bytes over into the old file in place.
    const int renameError = errno;
    QByteArray bytes;
    const int fd2 = ::open(temporary_.constData(), O_RDONLY | O_CLOEXEC);
    const bool readBack = fd2 >= 0 && readWhole(fd2, written_, bytes);
    if (fd2 >= 0)
        ::close(fd2);
    dropTemporary();
    if (!readBack) {
        done_ = true;
        throw Failure(Stage::Create, renameError);
    }
    written_ = 0;
    openInPlace();
    writeAll(bytes.constData(), size_t(bytes.size()), Stage::Write);
    commitInPlace();
}

void Replacement::commitInPlace() {
    // The old contents may have been longer than the new.
    if (::ftruncate(fd_, off_t(written_)) != 0)
        fail(Stage::Write, errno);
    if (::fsync(fd_) != 0)
        fail(Stage::Write, errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int error = errno;
        // The descriptor is gone; put the old bytes back through a new one.
        fd_ = ::open(target_.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        fail(Stage::Write, error);
    }
    done_ = true;
}

void Replacement::fail(Stage stage, int error) {
    abandon();
    throw Failure(stage, error);
}

void Replacement::abandon() {
    done_ = true;
    if (method_ == Method::Atomic) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        dropTemporary();
        return;
    }
    if (created_) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
        ::unlink(target_.constData());
        return;
    }
    if (fd_ < 0)
        return;
    if (haveBackup_) {
        // Overwriting bytes the file already holds needs no new room, so this works on a full disk.
        if (writeAt(fd_, backup_.constData(), size_t(backup_.size()), 0))
            ::ftruncate(fd_, off_t(backup_.size()));
        ::fsync(fd_);
    }
    ::close(fd_);
    fd_ = -1;
}

void replace(const QString& fileName, const QByteArray& bytes, Privacy privacy) {
    Replacement file(fileName, privacy);
    file.write(bytes);
    file.commit();
}

QString temporaryName(const QString& targetName, quint32 tag) {
    const QByteArray hex = QByteArray::number(tag, 16).rightJustified(kTagDigits, '0');
    return QFile::decodeName("." + temporaryStem(QFile::encodeName(targetName)) + kTemporaryMark + hex);
}

QString temporaryTarget(const QString& entryName) {
    return QFile::decodeName(stemOfTemporary(QFile::encodeName(entryName)));
}

void removeStaleTemporaries(const QString& target) {
    const QByteArray path = QFile::encodeName(target);
    const QByteArray stem = temporaryStem(baseNameOf(path));
    removeStale(folderOf(path), [&stem](const QByteArray& found) { return found == stem; });
}

void removeStaleTemporaries(const QString& folder, const QString& targetSuffix) {
    const QByteArray suffix = QFile::encodeName(targetSuffix);
    removeStale(QFile::encodeName(folder), [&suffix](const QByteArray& found) { return found.endsWith(suffix); });
}

Writer setWriter(Writer writer) {
    Writer previous = currentWriter();
    if (writer)
        currentWriter() = std::move(writer);
    else
        currentWriter() = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    return previous;
}

}  // namespace file_replace

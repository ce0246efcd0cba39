#include "logger/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace file_replace {
namespace {

Writer& currentWriter() {
    static Writer writer = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    return writer;
}

// Where the bytes really go: a symbolic link is followed to the file it names.
QString resolvedTarget(const QString& fileName) {
    QFileInfo info(fileName);
    if (!info.isSymLink())
        return fileName;
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return info.symLinkTarget();  // a dangling link: create the file it points to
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
    const QByteArray folder = QFile::encodeName(QFileInfo(QFile::decodeName(path)).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

QString Failure::reason() const {
    if (error == kNotRegularFile)
        return QStringLiteral("Not a regular file");
    return QString::fromLocal8Bit(std::strerror(error));
}

Replacement::Replacement(const QString& fileName) {
    if (fileName.isEmpty())
        throw Failure(Stage::Create, ENOENT);
    target_ = QFile::encodeName(resolvedTarget(fileName));

    struct stat existing {};
    existed_ = ::stat(target_.constData(), &existing) == 0;
    if (existed_) {
        if (S_ISDIR(existing.st_mode))
            throw Failure(Stage::Create, EISDIR);
        if (!S_ISREG(existing.st_mode))
            throw Failure(Stage::Create, kNotRegularFile);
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
    const QFileInfo info(QFile::decodeName(target_));
    const QByteArray folder = QFile::encodeName(info.path());
    QByteArray base = "." + QFile::encodeName(info.fileName());
    // The new file's name must fit where the target's name fits.
    if (base.size() + 10 > NAME_MAX)
        base = ".cuemark-save";
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_ = folder + '/' + base + '.'
                     + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
        fd_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            method_ = Method::Atomic;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    temporary_.clear();
    return false;
}

void Replacement::openInPlace() {
    method_ = Method::InPlace;
    if (!existed_) {
        fd_ = ::open(target_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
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
    ::unlink(temporary_.constData());
    temporary_.clear();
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
        if (!temporary_.isEmpty())
            ::unlink(temporary_.constData());
        temporary_.clear();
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

void replace(const QString& fileName, const QByteArray& bytes) {
    Replacement file(fileName);
    file.write(bytes);
    file.commit();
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

#include "logger/text_file.h"

#include "app/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace text_file {
namespace {

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void cannotOpen(const QString& fileName, const QString& why) {
    throw AppError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, why));
}

[[noreturn]] void cannotCreate(const QString& fileName, const QString& why) {
    throw AppError(QStringLiteral("Cannot create file \"%1\". %2").arg(fileName, why));
}

[[noreturn]] void streamWriteError() { throw AppError(QStringLiteral("Stream write error")); }

Writer& currentWriter() {
    static Writer writer = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    return writer;
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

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

}  // namespace

QByteArray readAll(const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    Descriptor file;
    // Non-blocking, so that a pipe chosen by mistake cannot hang the open.
    file.fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file.fd < 0)
        cannotOpen(fileName, systemText(errno));
    struct stat status {};
    if (::fstat(file.fd, &status) != 0)
        cannotOpen(fileName, systemText(errno));
    if (S_ISDIR(status.st_mode))
        cannotOpen(fileName, systemText(EISDIR));
    if (!S_ISREG(status.st_mode))
        cannotOpen(fileName, QStringLiteral("Not a regular file"));

    QByteArray bytes;
    qsizetype used = 0;
    qsizetype capacity = std::max<qsizetype>(status.st_size, 0) + 1;  // +1 sees the end at once
    bytes.resize(capacity);
    for (;;) {
        if (used == capacity) {
            capacity *= 2;  // the file grew while being read
            bytes.resize(capacity);
        }
        const ssize_t got = ::read(file.fd, bytes.data() + used, size_t(capacity - used));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            cannotOpen(fileName, systemText(errno));
        }
        if (got == 0)
            break;
        used += got;
    }
    bytes.truncate(used);
    return bytes;
}

void save(const QString& fileName, const QByteArray& bytes) {
    const QString target = resolvedTarget(fileName);
    const QByteArray targetPath = QFile::encodeName(target);

    struct stat existing {};
    const bool exists = ::stat(targetPath.constData(), &existing) == 0;
    if (exists) {
        if (S_ISDIR(existing.st_mode))
            cannotCreate(fileName, systemText(EISDIR));
        if (!S_ISREG(existing.st_mode))
            cannotCreate(fileName, QStringLiteral("Not a regular file"));
        // A write-protected file stays protected, although the folder would let us replace it.
        if (::access(targetPath.constData(), W_OK) != 0)
            cannotCreate(fileName, systemText(errno));
    }

    // The new file goes into the same folder, so that the rename cannot cross file systems.
    const QFileInfo info(target);
    const QString folder = info.path();
    QByteArray temporaryPath;
    Descriptor file;
    for (int attempt = 0; file.fd < 0; ++attempt) {
        const QString name = QStringLiteral("%1/.%2.%3.tmp")
                                 .arg(folder, info.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        temporaryPath = QFile::encodeName(name);
        file.fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (file.fd < 0 && (errno != EEXIST || attempt >= 100))
            cannotCreate(fileName, systemText(errno));
    }
    if (exists) {
        // Keep what the replaced file had: its permissions and, where allowed, its owner.
        ::fchmod(file.fd, existing.st_mode & 07777);
        if (::fchown(file.fd, existing.st_uid, existing.st_gid) != 0) {
            // Not allowed for an ordinary user; the file then belongs to whoever saves it.
        }
    }

    auto fail = [&](auto&& report) {
        ::close(file.fd);
        file.fd = -1;
        ::unlink(temporaryPath.constData());
        report();
    };

    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t written = currentWriter()(file.fd, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            fail([] { streamWriteError(); });
        data += written;
        left -= size_t(written);
    }
    if (::fsync(file.fd) != 0)
        fail([] { streamWriteError(); });
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) {
        ::unlink(temporaryPath.constData());
        streamWriteError();
    }
    if (::rename(temporaryPath.constData(), targetPath.constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryPath.constData());
        cannotCreate(fileName, systemText(error));
    }
    // Make the rename itself durable; a failure here loses nothing that is not already on disk.
    Descriptor dir;
    dir.fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

Writer setWriter(Writer writer) {
    Writer previous = currentWriter();
    if (writer)
        currentWriter() = std::move(writer);
    else
        currentWriter() = [](int fd, const char* data, size_t size) { return ::write(fd, data, size); };
    return previous;
}

}  // namespace text_file

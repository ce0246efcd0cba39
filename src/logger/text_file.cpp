#include "logger/text_file.h"

#include "base/app_error.h"
#include "logger/failure_reason.h"
#include "logger/file_replace.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <new>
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

// The message's own text first, then the file and the reason in words.
[[noreturn]] void streamWriteError(const QString& fileName, int error) {
    throw AppError(QStringLiteral("Stream write error\nFile: %1\nReason: %2")
                       .arg(fileName, failure_reason::inWords(error, fileName)));
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

}  // namespace

namespace {

// Its text takes up to twice a file's size in memory (UTF-16), with the lists and the windows
// beside it: a file larger than a third of the machine's memory cannot be held, and trying
// would end with the system stopping the program rather than with an error to report.
bool tooLargeToHold(qint64 fileSize) {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return false;
    return fileSize > qint64(pages) * pageSize / 3;
}

[[noreturn]] void tooLarge(const QString& fileName) { cannotOpen(fileName, QStringLiteral("File too large")); }

// Opens a regular file for reading and says how large it is.
void openForReading(const QString& fileName, Descriptor& file, qint64& size) {
    const QByteArray path = QFile::encodeName(fileName);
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
    size = std::max<qint64>(status.st_size, 0);
    if (tooLargeToHold(size))
        tooLarge(fileName);
}

// Reads the open file to its end, a piece at a time.
template <typename Piece>
void readPieces(const QString& fileName, int fd, Piece&& piece) {
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), size_t(buffer.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            cannotOpen(fileName, systemText(errno));
        if (got == 0)
            return;
        piece(QByteArrayView(buffer.constData(), got));
    }
}

}  // namespace

QByteArray readAll(const QString& fileName) {
    Descriptor file;
    qint64 size = 0;
    openForReading(fileName, file, size);
    try {
        QByteArray bytes;
        qsizetype used = 0;
        qsizetype capacity = qsizetype(size) + 1;  // +1 sees the end at once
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
    } catch (const std::bad_alloc&) {
        tooLarge(fileName);
    }
}

namespace {

// Reads the file piece by piece, decoding each piece into the builder (the editor's text or the
// log's lines); the file's encoding and what the builder made of it.
template <typename Result, typename Builder>
Result readDecoded(const QString& fileName) {
    Descriptor file;
    qint64 size = 0;
    openForReading(fileName, file, size);
    try {
        text_codec::PieceDecoder decoder;
        Builder builder;
        readPieces(fileName, file.fd, [&](QByteArrayView piece) { builder.add(decoder.decode(piece)); });
        builder.add(decoder.finish());
        return {decoder.encoding(), builder.finish()};
    } catch (const std::bad_alloc&) {
        tooLarge(fileName);
    }
}

}  // namespace

text_codec::Decoded readEditorText(const QString& fileName) {
    return readDecoded<text_codec::Decoded, text_codec::EditorTextBuilder>(fileName);
}

DecodedLines readLines(const QString& fileName) { return readDecoded<DecodedLines, text_codec::LineCutter>(fileName); }

void save(const QString& fileName, const QByteArray& bytes) {
    try {
        file_replace::replace(fileName, bytes);
    } catch (const file_replace::Failure& failure) {
        if (failure.stage == file_replace::Stage::Create)
            cannotCreate(fileName, failure.reason());
        streamWriteError(fileName, failure.error);
    }
}

}  // namespace text_file

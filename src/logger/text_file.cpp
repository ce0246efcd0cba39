#include "logger/text_file.h"

#include "base/app_error.h"
#include "base/beside_the_windows.h"
#include "logger/failure_reason.h"
#include "logger/file_replace.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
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

// ---- What a load may take, and what it costs ----

// A number of KiB from a line "<key> <number> kB" of a /proc file, in bytes; -1 when missing.
qint64 bytesFromProc(const char* path, QByteArrayView key) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (!line.startsWith(key))
            continue;
        bool ok = false;
        const qint64 kib = line.mid(key.size()).trimmed().split(' ').value(0).toLongLong(&ok);
        return ok ? kib * 1024 : -1;
    }
    return -1;
}

qint64 numberInFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok ? value : -1;
}

// What the memory limit of the program's control group (cgroup v2) leaves; -1 without a limit.
qint64 controlGroupRoom() {
    QFile groups(QStringLiteral("/proc/self/cgroup"));
    if (!groups.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : groups.readAll().split('\n')) {
        if (!line.startsWith("0::"))
            continue;
        const QString folder = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3)).trimmed();
        const qint64 limit = numberInFile(folder + QStringLiteral("/memory.max"));  // "max": no limit
        const qint64 used = numberInFile(folder + QStringLiteral("/memory.current"));
        return limit >= 0 && used >= 0 ? std::max<qint64>(limit - used, 0) : -1;
    }
    return -1;
}

// The memory the program may still take: the least of what the system has available, what the
// data size limit (ulimit -d) leaves and what the control group's limit leaves.
qint64 memoryRoom() {
    qint64 room = -1;
    const auto least = [&room](qint64 bytes) {
        if (bytes >= 0 && (room < 0 || bytes < room))
            room = bytes;
    };
    least(bytesFromProc("/proc/meminfo", "MemAvailable:"));
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const qint64 data = bytesFromProc("/proc/self/status", "VmData:");
        if (data >= 0)
            least(std::max<qint64>(qint64(limit.rlim_cur) - data, 0));
    }
    least(controlGroupRoom());
    if (room < 0) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageSize = ::sysconf(_SC_PAGESIZE);
        room = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : std::numeric_limits<qint64>::max();
    }
    return room;
}

// What one load may hold at its peak: half the room, the other half being left to the other
// programs and to what the estimates below miss. Past it the system would stop the program (or
// another one) rather than let the load fail with an error to report.
qint64 memoryForALoad() { return memoryRoom() / 2; }

// What holding a file's text costs, measured on the running program: the growth of its resident
// memory at the peak of a load, the window and the recovery journal included, with logs of
// lines of 15, 200 and 2000 characters and lists of lines of 15 and 200 (a log of a million
// 15-character lines: 154 MB, and 170 MB with the file of frames beside it; a list of as many:
// 566 MB).
// A character costs its UTF-16 code unit twice over or more (the text read, the list or the
// document, the journal's copy); a line its own allocation and slot in the list (its text and
// frame), or a block of the editor's document, and the frames read for it. The figures are
// rounded up.
struct HoldingCost {
    double perCharacter;
    double perLine;
    double of(double characters, double lines) const { return perCharacter * characters + perLine * lines; }
};
constexpr HoldingCost kLogCost{4.5, 120};
constexpr HoldingCost kListCost{7, 500};

struct TooLarge {};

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
    if (size > memoryForALoad())
        tooLarge(fileName);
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
    }
    giveBackFreedMemory();
    tooLarge(fileName);
}

namespace {

// Characters and line breaks counted in samples of a file's bytes.
struct Tally {
    qint64 bytes = 0;
    qint64 characters = 0;
    qint64 lines = 0;
};

void count(QByteArrayView bytes, text_codec::Encoding encoding, Tally& tally) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    tally.bytes += n;
    if (encoding == text_codec::Encoding::Utf16LE || encoding == text_codec::Encoding::Utf16BE) {
        const bool little = encoding == text_codec::Encoding::Utf16LE;
        char16_t before = 0;
        for (qsizetype i = 0; i + 1 < n; i += 2) {
            const char16_t unit = little ? char16_t(b[i] | (b[i + 1] << 8)) : char16_t((b[i] << 8) | b[i + 1]);
            if (unit == u'\n' ? before != u'\r' : unit == u'\r')
                ++tally.lines;
            before = unit;
        }
        tally.characters += n / 2;
        return;
    }
    const bool utf8 = encoding == text_codec::Encoding::Utf8;
    unsigned char before = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        if (c == '\n' ? before != '\r' : c == '\r')
            ++tally.lines;
        if (!utf8 || (c & 0xC0) != 0x80)
            ++tally.characters;
        before = c;
    }
}

// What holding the whole file would cost, from samples spread over it: the encoding from its
// first bytes, and the characters and lines a byte makes on average. A file far too large is
// refused this way before it is read.
double estimatedCost(int fd, qint64 size, const HoldingCost& cost) {
    constexpr qint64 kSample = 64 * 1024;
    constexpr int kSamples = 16;
    if (size <= kSample * kSamples)
        return 0;  // read at once; the count while reading suffices
    QByteArray sample(kSample, Qt::Uninitialized);
    const auto readAt = [&](qint64 offset) -> QByteArrayView {
        for (;;) {
            const ssize_t got = ::pread(fd, sample.data(), size_t(kSample), off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            return QByteArrayView(sample.constData(), std::max<ssize_t>(got, 0));
        }
    };
    text_codec::PieceDecoder mark;
    const QByteArrayView head = readAt(0);
    mark.decode(head.first(std::min<qsizetype>(head.size(), 3)));
    const text_codec::Encoding encoding = mark.encoding();
    Tally tally;
    for (int i = 0; i < kSamples; ++i)
        count(readAt(((size - kSample) / (kSamples - 1) * i) & ~qint64(1)), encoding, tally);
    if (tally.bytes == 0)
        return 0;
    const double scale = double(size) / double(tally.bytes);
    return cost.of(double(tally.characters) * scale, double(tally.lines) * scale);
}

// Thrown when a read is asked for while another one runs beside the windows.
struct StillReading {};
bool readingAside = false;

// Runs the job beside the windows (see beside_the_windows::run). Whatever the window system
// delivers meanwhile that is not input (a file dropped on the event window) could ask for a
// second read; that one is refused: finished first, its text would be replaced by the first
// one's under its own file's name.
template <typename Job>
auto asideFromTheWindows(Job&& job) -> decltype(job()) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || QThread::currentThread() != application->thread())
        return job();
    if (readingAside)
        throw StillReading();
    readingAside = true;
    struct Done {
        ~Done() { readingAside = false; }
    } done;
    return beside_the_windows::run(std::forward<Job>(job));
}

// Reads the file piece by piece, decoding each piece into the builder (the editor's text or the
// log's lines); the file's encoding and what the builder made of it. Refused as too large, and
// the memory it took given back, as soon as what it holds would pass what a load may take.
// The bytes read also go into `fingerprint`, when there is one.
template <typename Result, typename Builder>
Result readDecoded(const QString& fileName, const HoldingCost& cost, QCryptographicHash* fingerprint = nullptr) {
    Descriptor file;
    qint64 size = 0;
    openForReading(fileName, file, size);
    const double budget = double(memoryForALoad());
    if (estimatedCost(file.fd, size, cost) > budget)
        tooLarge(fileName);
    try {
        return asideFromTheWindows([&] {
            text_codec::PieceDecoder decoder;
            Builder builder;
            double characters = 0;
            const auto add = [&](QString text) {
                characters += double(text.size());
                builder.add(text);
                if (cost.of(characters, double(builder.lineCount())) > budget)
                    throw TooLarge();
            };
            readPieces(fileName, file.fd, [&](QByteArrayView piece) {
                if (fingerprint)
                    fingerprint->addData(piece);
                add(decoder.decode(piece));
            });
            add(decoder.finish());
            return Result{decoder.encoding(), builder.finish(), decoder.tail()};  // the SHA-1 is the caller's
        });
    } catch (const StillReading&) {
        cannotOpen(fileName, QStringLiteral("Another file is still being read"));
    } catch (const TooLarge&) {
    } catch (const std::bad_alloc&) {
    }
    giveBackFreedMemory();
    tooLarge(fileName);
}

}  // namespace

text_codec::Decoded readEditorText(const QString& fileName) {
    return readDecoded<text_codec::Decoded, text_codec::EditorTextBuilder>(fileName, kListCost);
}

DecodedLines readLines(const QString& fileName, bool fingerprint) {
    if (!fingerprint)
        return readDecoded<DecodedLines, text_codec::LineCutter>(fileName, kLogCost);
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    DecodedLines log = readDecoded<DecodedLines, text_codec::LineCutter>(fileName, kLogCost, &sha1);
    log.sha1 = sha1.result();
    return log;
}

void giveBackFreedMemory() { ::malloc_trim(0); }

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

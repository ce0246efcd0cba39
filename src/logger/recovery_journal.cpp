#include "logger/recovery_journal.h"

#include "base/app_error.h"
#include "logger/file_replace.h"
#include "logger/text_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery_journal {
namespace {

const QByteArray kMagic = "CUEMARK RECOVERY ";
const QByteArray kEnd = "end ";
const QString kJournalSuffix = QStringLiteral(".journal");
const QString kLockSuffix = QStringLiteral(".lock");
const QString kAsidePrefix = QStringLiteral("set-aside-");

QByteArray encodingName(const std::optional<text_codec::Encoding>& encoding) {
    if (!encoding)
        return "none";
    switch (*encoding) {
    case text_codec::Encoding::Ansi: return "ansi";
    case text_codec::Encoding::Utf8: return "utf-8";
    case text_codec::Encoding::Utf16LE: return "utf-16le";
    case text_codec::Encoding::Utf16BE: return "utf-16be";
    }
    return "none";
}

// False for a name serialize() never writes.
bool encodingFromName(const QByteArray& name, std::optional<text_codec::Encoding>* encoding) {
    using E = text_codec::Encoding;
    // Compares with what encodingName() gives, so reading and writing share one set of names. An
    // encoding added to the enum must be added to this list too, or its journals are refused.
    for (E e : {E::Ansi, E::Utf8, E::Utf16LE, E::Utf16BE}) {
        if (name == encodingName(e)) {
            *encoding = e;
            return true;
        }
    }
    encoding->reset();
    return name == "none";
}

// The decimal digits of a number, written without a QByteArray of their own: a journal of a long
// log has three numbers a line.
void appendNumber(QByteArray& out, qint64 value) {
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end.ptr - digits);
}

// The text's UTF-16 code units, little-endian: every QString comes back exactly, unpaired
// surrogates included; a log line's count is followed by its frame's number and time.
void appendText(QByteArray& out, const QString& text, const std::optional<LogFrame>& frame = std::nullopt) {
    const qsizetype bytes = text.size() * 2;
    appendNumber(out, bytes);
    if (frame) {
        out += ' ';
        appendNumber(out, frame->number);
        out += ' ';
        appendNumber(out, frame->ms);
    }
    out += '\n';
    const qsizetype at = out.size();
    out.resize(at + bytes);
    char* p = out.data() + at;
    for (QChar c : text) {
        const char16_t unit = c.unicode();
        *p++ = char(unit & 0xff);
        *p++ = char(unit >> 8);
    }
    out += '\n';
}

void appendField(QByteArray& out, const char* name, const QString& text) {
    out += name;
    out += ' ';
    appendText(out, text);
}

// Reads the records back, strictly in the order serialize() writes them.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}

    // The rest of the line from here, without its '\n'; nothing when no '\n' follows.
    std::optional<QByteArray> line() {
        const qsizetype end = bytes_.indexOf('\n', at_);
        if (end < 0)
            return std::nullopt;
        QByteArray text = bytes_.mid(at_, end - at_);
        at_ = end + 1;
        return text;
    }

    // "name value" with the given name; the value.
    std::optional<QByteArray> keyed(const char* name) {
        // The line is used up even when its name does not match, so a failed key cannot be tried
        // again under another name; parse() gives up at the first miss.
        const std::optional<QByteArray> text = line();
        const QByteArray prefix = QByteArray(name) + ' ';
        if (!text || !text->startsWith(prefix))
            return std::nullopt;
        return text->mid(prefix.size());
    }

    std::optional<qsizetype> count(const QByteArray& text) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        // Neither a byte count nor a line count can exceed the size of the whole array, as even an
        // empty line takes three bytes. This bounds what a damaged number can make parse()
        // reserve.
        if (!ok || value < 0 || value > bytes_.size())
            return std::nullopt;
        return qsizetype(value);
    }

    // A byte count, its line break, that many bytes as UTF-16LE, and a line break.
    std::optional<QString> textOf(const QByteArray& countText) {
        const std::optional<qsizetype> bytes = count(countText);
        // An odd count cannot be UTF-16. The range test has to come before at(), which needs an
        // index inside the array; the + 1 is the closing line break.
        if (!bytes || *bytes % 2 != 0 || at_ + *bytes + 1 > bytes_.size() || bytes_.at(at_ + *bytes) != '\n')
            return std::nullopt;
        QString text(*bytes / 2, Qt::Uninitialized);
        const uchar* p = reinterpret_cast<const uchar*>(bytes_.constData() + at_);
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
        at_ += *bytes + 1;
        return text;
    }

    std::optional<QString> field(const char* name) {
        const std::optional<QByteArray> countText = keyed(name);
        return countText ? textOf(*countText) : std::nullopt;
    }

    qsizetype at() const { return at_; }

private:
    // A reference, not a copy: the array must outlive the Reader.
    const QByteArray& bytes_;
    qsizetype at_ = 0;
};

bool isHex(const QByteArray& text) {
    if (text.size() % 2)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Hashes the first length bytes without copying them. serialize() passes all it has written so far
// and parse() the place where the end record starts, so both cover the same bytes.
QByteArray checksum(const QByteArray& bytes, qsizetype length) {
    return QCryptographicHash::hash(QByteArrayView(bytes.constData(), length), QCryptographicHash::Sha1).toHex();
}

QString systemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Takes the lock of a lock file without waiting; the open descriptor, or -1 when another
// program holds it or it cannot be opened.
int tryLock(const QString& lockPath) {
    // O_CREAT lets a journal whose lock file is gone still be claimed. O_CLOEXEC keeps a program
    // started from this one from inheriting the descriptor, and with it the lock.
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    // An flock() lock belongs to the open file, not to the process, so a second open in the same
    // program is refused as well: claimOrphans() passes over this program's own journal.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Removes the oldest set-aside journals beyond the last kKeptAside. Their names start with the
// time they were set aside, so name order is age order.
void pruneSetAside(const QString& folder) {
    QDir dir(folder);
    const QStringList aside = dir.entryList({kAsidePrefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Name);
    // With 7 names and a limit of 5, the indexes 0 and 1 go; with 5 or fewer, none.
    for (qsizetype i = 0; i + kKeptAside < aside.size(); ++i)
        dir.remove(aside.at(i));
}

// The folder the journals go in, created private (0700) when it is not there. A folder that is
// there is used as it is, whoever made it and wherever a link leads: its permissions are the
// user's choice, and one the user closed to writing (even to root) means recovery is off.
bool prepareFolder(const QString& folder, QString* reason) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        // Just the last folder is made with 0700; parents that mkpath() has to make get the usual
        // permissions.
        const QString parent = QFileInfo(folder).path();
        // Another program may make the folder between the first stat() and mkdir(), so EEXIST is
        // no failure. The second stat() fills status for the checks below.
        if (errno != ENOENT || !QDir().mkpath(parent)
            || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            || ::stat(path.constData(), &status) != 0) {
            *reason = QStringLiteral("cannot create the folder %1 (%2)").arg(folder, systemText(errno));
            return false;
        }
    }
    if (!S_ISDIR(status.st_mode)) {
        *reason = QStringLiteral("cannot create the folder %1 (%2)").arg(folder, systemText(ENOTDIR));
        return false;
    }
    // Root passes the access check whatever the mode bits say, so the owner's missing write bit is
    // tested separately. No system call has failed in that case, hence the explicit EACCES in the
    // message.
    const bool closedByOwner = status.st_uid == ::geteuid() && (status.st_mode & S_IWUSR) == 0;
    if (closedByOwner || ::faccessat(AT_FDCWD, path.constData(), W_OK | X_OK, AT_EACCESS) != 0) {
        *reason = QStringLiteral("the folder %1 cannot be written (%2)").arg(folder, systemText(closedByOwner ? EACCES : errno));
        return false;
    }
    return true;
}

}  // namespace

QByteArray serialize(const Contents& contents) {
    QByteArray out;
    qsizetype size = 512 + contents.eventText.size() * 2;
    for (const LogLine& line : contents.logLines)
        size += 36 + line.text.size() * 2;
    out.reserve(size);
    out += kMagic + QByteArray::number(kVersion) + '\n';
    out += "changed " + contents.changed.toUTC().toString(Qt::ISODateWithMs).toLatin1() + '\n';
    out += QByteArray("closed-with-unsaved-work ") + (contents.closedWithUnsavedWork ? "yes" : "no") + '\n';
    appendField(out, "event-list-name", contents.eventListName);
    appendField(out, "log-list-name", contents.logListName);
    appendField(out, "table-list-name", contents.tableListName);
    appendField(out, "caption", contents.caption);
    out += "event-encoding " + encodingName(contents.eventEncoding) + '\n';
    out += "log-encoding " + encodingName(contents.logEncoding) + '\n';
    out += "event-tail " + contents.eventTail.toHex() + '\n';
    out += "log-tail " + contents.logTail.toHex() + '\n';
    appendField(out, "event-text", contents.eventText);
    out += "log-lines " + QByteArray::number(contents.logLines.size()) + '\n';
    for (const LogLine& line : contents.logLines)
        appendText(out, line.text, line.frame);
    out += kEnd + checksum(out, out.size()) + '\n';
    return out;
}

std::optional<Contents> parse(const QByteArray& bytes) {
    Reader in(bytes);
    Contents contents;
    const std::optional<QByteArray> header = in.line();
    int version = 0;
    for (int known = 1; known <= kVersion; ++known)
        if (header == kMagic + QByteArray::number(known))
            version = known;
    if (version == 0)
        return std::nullopt;
    const bool first = version == 1;  // the version without the close mark and the tails
    const bool framed = version >= 3;  // log lines with frames came with version 3
    const std::optional<QByteArray> changed = in.keyed("changed");
    if (!changed)
        return std::nullopt;
    contents.changed = QDateTime::fromString(QString::fromLatin1(*changed), Qt::ISODateWithMs);
    if (!contents.changed.isValid())
        return std::nullopt;
    contents.changed = contents.changed.toUTC();
    if (!first) {
        const std::optional<QByteArray> closed = in.keyed("closed-with-unsaved-work");
        if (closed != "yes" && closed != "no")
            return std::nullopt;
        contents.closedWithUnsavedWork = closed == "yes";
    }
    for (auto [name, target] : {std::pair{"event-list-name", &contents.eventListName},
                                {"log-list-name", &contents.logListName},
                                {"table-list-name", &contents.tableListName},
                                {"caption", &contents.caption}}) {
        std::optional<QString> text = in.field(name);
        if (!text)
            return std::nullopt;
        *target = std::move(*text);
    }
    for (auto [name, target] : {std::pair{"event-encoding", &contents.eventEncoding}, {"log-encoding", &contents.logEncoding}}) {
        const std::optional<QByteArray> value = in.keyed(name);
        if (!value || !encodingFromName(*value, target))
            return std::nullopt;
    }
    for (auto [name, target] : {std::pair{"event-tail", &contents.eventTail}, {"log-tail", &contents.logTail}}) {
        if (first)
            break;
        const std::optional<QByteArray> value = in.keyed(name);
        if (!value || !isHex(*value))
            return std::nullopt;
        *target = QByteArray::fromHex(*value);
    }
    std::optional<QString> eventText = in.field("event-text");
    if (!eventText)
        return std::nullopt;
    contents.eventText = std::move(*eventText);
    const std::optional<QByteArray> countText = in.keyed("log-lines");
    const std::optional<qsizetype> lines = countText ? in.count(*countText) : std::nullopt;
    if (!lines)
        return std::nullopt;
    contents.logLines.reserve(*lines);
    for (qsizetype i = 0; i < *lines; ++i) {
        const std::optional<QByteArray> record = in.line();
        if (!record)
            return std::nullopt;
        // "<byte count>", or "<byte count> <frame number> <ms>" for a line with a frame.
        const QList<QByteArray> numbers = record->split(' ');
        std::optional<LogFrame> frame;
        if (numbers.size() == 3 && framed) {
            bool numberOk = false;
            bool msOk = false;
            frame = LogFrame{numbers[2].toInt(&msOk), numbers[1].toInt(&numberOk)};
            if (!numberOk || !msOk)
                return std::nullopt;
        } else if (numbers.size() != 1) {
            return std::nullopt;
        }
        std::optional<QString> line = in.textOf(numbers[0]);
        if (!line)
            return std::nullopt;
        contents.logLines.append(LogLine{std::move(*line), frame});
    }
    const qsizetype checked = in.at();
    const std::optional<QByteArray> sum = in.keyed("end");
    if (!sum || *sum != checksum(bytes, checked) || in.at() != bytes.size())
        return std::nullopt;
    return contents;
}

QString stateFolder() {
    const QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // XDG base directories must be absolute: a relative XDG_STATE_HOME is ignored.
    if (!state.isEmpty() && QDir::isAbsolutePath(state))
        return QDir::cleanPath(state + QStringLiteral("/cuemark"));
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.local/state/cuemark"));
}

// ---- Orphans ----

Orphan::Orphan(QString journalPath, int lockFd, QDateTime modified)
    : path_(std::move(journalPath)), lockFd_(lockFd), modified_(std::move(modified)) {}

// The source is left with -1, so its destructor does not close the lock that has moved here. The
// sort in claimOrphans() depends on this, as it moves the elements about.
Orphan::Orphan(Orphan&& other) noexcept
    : path_(std::move(other.path_)), lockFd_(std::exchange(other.lockFd_, -1)), modified_(std::move(other.modified_)) {}

Orphan& Orphan::operator=(Orphan&& other) noexcept {
    if (this != &other) {
        if (lockFd_ >= 0)
            ::close(lockFd_);
        path_ = std::move(other.path_);
        lockFd_ = std::exchange(other.lockFd_, -1);
        modified_ = std::move(other.modified_);
    }
    return *this;
}

// Gives up the lock but deletes nothing: an orphan that was neither set aside, removed nor adopted
// can be claimed again later.
Orphan::~Orphan() {
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

QByteArray Orphan::read() const {
    try {
        return text_file::readAll(path_);
    } catch (const AppError&) {
        // An unreadable journal looks like an empty one, which parse() refuses.
        return {};
    }
}

QString Orphan::setAside() {
    const QFileInfo info(path_);
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    // ".old" after the name: a set-aside copy is never taken for a journal to offer. A copy of
    // the same journal set aside within the same millisecond is not replaced: the name gets a
    // number.
    for (int number = 1; number < 100; ++number) {
        const QString aside = info.path() + QLatin1Char('/') + kAsidePrefix + stamp +
                              (number > 1 ? QStringLiteral("-%1").arg(number) : QString()) + QLatin1Char('-') +
                              info.fileName() + QStringLiteral(".old");
        const QByteArray from = QFile::encodeName(path_);
        const QByteArray to = QFile::encodeName(aside);
        int renamed = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (renamed != 0 && errno == EINVAL && !QFileInfo::exists(aside))  // a file system without the flag
            renamed = ::rename(from.constData(), to.constData());
        if (renamed != 0 && errno == EEXIST)
            continue;
        if (renamed != 0)
            return {};
        dropLock();
        pruneSetAside(info.path());
        return aside;
    }
    return {};
}

void Orphan::remove() {
    QFile::remove(path_);
    dropLock();
}

void Orphan::dropLock() {
    file_replace::removeStaleTemporaries(path_);
    // Deleted while its lock is still held. If the descriptor were closed first, another program
    // could lock the file and then have it deleted under it.
    QFile::remove(path_ + kLockSuffix);
    if (lockFd_ >= 0)
        ::close(std::exchange(lockFd_, -1));
}

std::vector<Orphan> claimOrphans(const QString& folder) {
    std::vector<Orphan> orphans;
    QDir dir(folder);
    if (!dir.exists())
        return orphans;
    // What a program killed while it wrote its journal left beside it; a temporary that a running
    // program is writing is locked and stays.
    file_replace::removeStaleTemporaries(folder, kJournalSuffix);
    for (const QFileInfo& journal : dir.entryInfoList({QStringLiteral("*") + kJournalSuffix}, QDir::Files | QDir::Hidden)) {
        const QString path = journal.absoluteFilePath();
        const int fd = tryLock(path + kLockSuffix);
        if (fd < 0)
            continue;  // its program still runs
        // The program may have ended in an orderly way between the listing and the lock.
        if (!QFileInfo::exists(path)) {
            // tryLock() may have just created this file itself, so it is deleted and not left
            // without a journal.
            QFile::remove(path + kLockSuffix);
            ::close(fd);
            continue;
        }
        orphans.emplace_back(path, fd, journal.lastModified().toUTC());
    }
    // Lock files whose journal is gone: a program that ended before its first change.
    for (const QString& lock : dir.entryList({QStringLiteral("*") + kJournalSuffix + kLockSuffix}, QDir::Files | QDir::Hidden)) {
        const QString lockPath = dir.filePath(lock);
        const QString journalPath = lockPath.chopped(kLockSuffix.size());
        if (QFileInfo::exists(journalPath))
            continue;
        // A missing journal alone proves nothing: a running program holds its lock before it has
        // written for the first time.
        const int fd = tryLock(lockPath);
        if (fd < 0)
            continue;
        file_replace::removeStaleTemporaries(journalPath);
        // Looked at again under the lock, since a program may have written its journal and been
        // killed after the first look; its lock file then stays.
        if (!QFileInfo::exists(journalPath))
            QFile::remove(lockPath);
        ::close(fd);
    }
    std::sort(orphans.begin(), orphans.end(),
              [](const Orphan& a, const Orphan& b) { return a.modified() > b.modified(); });
    return orphans;
}

// ---- This program's journal ----

Journal::Journal(QObject* parent) : QObject(parent) {}

// Leaves the journal on disk, unlike finish(). The thread must have ended before the members it
// uses are destroyed.
Journal::~Journal() {
    stopWriter();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool Journal::open(const QString& folder, QString* reason) {
    if (!prepareFolder(folder, reason))
        return false;
    // The random part tells this run from an earlier one with the same process number whose
    // journal is still there: process 4711 with 0xbeef gives "4711-0000beef".
    const QString name = QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString path = QDir(folder).filePath(name + kJournalSuffix);
    const int fd = ::open(QFile::encodeName(path + kLockSuffix).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        *reason = QStringLiteral("%1: %2").arg(path + kLockSuffix, systemText(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *reason = QStringLiteral("%1: %2").arg(path + kLockSuffix, systemText(errno));
        ::close(fd);
        QFile::remove(path + kLockSuffix);
        return false;
    }
    // Set before the thread starts, because writerLoop() reads path_ without the mutex.
    path_ = path;
    lockFd_ = fd;
    writer_ = std::thread([this] { writerLoop(); });
    return true;
}

bool Journal::adopt(Orphan& orphan) {
    if (!isOpen())
        return false;
    // A write still under way would rename its own file over path_ after the orphan's, and the
    // adopted contents would be lost.
    flush();
    if (::rename(QFile::encodeName(orphan.path()).constData(), QFile::encodeName(path_).constData()) != 0)
        return false;
    orphan.remove();  // the journal itself is ours now; this drops the lock file
    return true;
}

void Journal::submit(Contents contents) {
    {
        std::lock_guard lock(mutex_);
        if (!writer_.joinable())
            return;
        // Just the newest contents wait: a submission the writer has not picked up is overwritten,
        // so a burst of changes costs few writes.
        pending_ = std::move(contents);
    }
    wake_.notify_one();
}

void Journal::flush() {
    std::unique_lock lock(mutex_);
    // An empty pending_ is not enough, since the writer empties it before it starts to write;
    // writing_ covers that time. Without a writer, or with one that is stopping, nothing more gets
    // written, so waiting would never end.
    idle_.wait(lock, [this] { return (!pending_ && !writing_) || stopping_ || !writer_.joinable(); });
}

void Journal::finish() {
    // Has to come first: a writer still at work could create the journal again after it was
    // deleted.
    stopWriter();
    if (path_.isEmpty())
        return;
    QFile::remove(path_);
    file_replace::removeStaleTemporaries(path_);
    QFile::remove(path_ + kLockSuffix);
    if (lockFd_ >= 0)
        ::close(std::exchange(lockFd_, -1));
    // Makes a second finish() stop at the test above.
    path_.clear();
}

void Journal::leave() {
    flush();
    stopWriter();
    if (lockFd_ >= 0)
        ::close(std::exchange(lockFd_, -1));
}

void Journal::stopWriter() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so the writer cannot miss it between testing its condition and
        // falling asleep.
        stopping_ = true;
    }
    wake_.notify_one();
    idle_.notify_all();
    // False before open() and after an earlier stop, so finish() followed by the destructor joins
    // once.
    if (writer_.joinable())
        writer_.join();
}

void Journal::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return pending_ || stopping_; });
        // Stopping comes before waiting contents, which are then dropped unwritten; a caller who
        // wants them on disk calls flush() first.
        if (stopping_)
            return;
        Contents contents = std::move(*pending_);
        // An optional that was moved from still counts as filled; without the reset the loop would
        // write again at once.
        pending_.reset();
        writing_ = true;
        // The mutex is free during the slow part, so submit() does not wait for the disk.
        lock.unlock();
        QString failure;
        try {
            // The lists may be private, whoever may read the folder.
            file_replace::replace(path_, serialize(contents), file_replace::Privacy::OwnerOnly);
        } catch (const file_replace::Failure& error) {
            failure = QStringLiteral("cannot write %1 (%2)").arg(path_, error.reason());
        } catch (const std::exception& error) {  // a journal too large to build in memory
            failure = QStringLiteral("cannot write %1 (%2)").arg(path_, QString::fromLocal8Bit(error.what()));
        }
        lock.lock();
        // Just the first of a run of failures is reported: fail, fail, success, fail gives two
        // reports, for the first and the fourth write.
        const bool report = !failure.isEmpty() && !failing_;
        failing_ = !failure.isEmpty();
        if (report) {
            // Said before the write counts as done, so flush() returns after the report.
            lock.unlock();
            // Emitted from the writer thread with the mutex free, so a directly connected slot may
            // call submit(). It must not call flush(), which would wait for a writing_ that this
            // same thread has yet to clear.
            emit writeFailed(failure);
            lock.lock();
        }
        writing_ = false;
        // If newer contents came in during the write, flush() goes on waiting until they are
        // written too.
        if (!pending_)
            idle_.notify_all();
    }
}

}  // namespace recovery_journal

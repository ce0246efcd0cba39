#include "logger/frame_file.h"

#include "base/app_error.h"
#include "logger/text_file.h"
#include "timing/time_stamp.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <limits>

namespace frame_file {
namespace {

const QByteArray kMagic = "cuemark-frames ";
const QByteArray kSha1 = "log-sha1 ";
const QByteArray kLines = "log-lines ";

// The longest line the file can hold for one log line: two numbers of 32 bits (a sign included),
// a space, CR LF.
constexpr qsizetype kLongestLine = 11 + 1 + 11 + 2;
constexpr qsizetype kLongestHeader = 128;

// The file's lines one by one, each without its LF (and a CR before it).
class Lines {
public:
    explicit Lines(QByteArrayView bytes) : bytes_(bytes) {}

    std::optional<QByteArrayView> next() {
        const qsizetype end = bytes_.indexOf('\n', at_);
        if (end < 0)
            return std::nullopt;
        QByteArrayView line = bytes_.sliced(at_, end - at_);
        if (line.endsWith('\r'))
            line.chop(1);
        at_ = end + 1;
        return line;
    }
    bool atEnd() const { return at_ == bytes_.size(); }

private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

// Decimal digits only, within 32 bits.
std::optional<qint64> number(QByteArrayView digits, qint64 largest) {
    if (digits.isEmpty() || digits.size() > 19)
        return std::nullopt;
    qint64 value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > largest)
            return std::nullopt;
    }
    return value;
}

std::optional<QByteArrayView> keyed(Lines& in, const QByteArray& key) {
    const std::optional<QByteArrayView> line = in.next();
    if (!line || !line->startsWith(key))
        return std::nullopt;
    return line->sliced(key.size());
}

// The file beside the log, when it is a regular file no larger than a file for `lines` lines can
// be; empty otherwise.
QByteArray readFor(const QString& fileName, qsizetype lines) {
    const qint64 largest = kLongestHeader + kLongestLine * qint64(lines);
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > largest)
        return {};
    try {
        QByteArray bytes = text_file::readAll(fileName);
        return bytes.size() <= largest ? bytes : QByteArray();
    } catch (const AppError&) {
        return {};  // a file we may not read gives no frames; the log loads as ever
    }
}

}  // namespace

QString nameFor(const QString& logFileName) { return logFileName + QStringLiteral(".frames"); }

bool besideLog(const QString& logFileName) { return QFileInfo(nameFor(logFileName)).isFile(); }

bool needed(const LogLines& lines) {
    return std::any_of(lines.cbegin(), lines.cend(), [](const LogLine& line) { return line.frame.has_value(); });
}

QByteArray serialize(const LogLines& lines, QByteArrayView logBytes) {
    QByteArray out;
    out.reserve(kLongestHeader + lines.size() * 12);
    out += kMagic + QByteArray::number(kVersion) + '\n';
    out += kSha1 + QCryptographicHash::hash(logBytes, QCryptographicHash::Sha1).toHex() + '\n';
    out += kLines + QByteArray::number(lines.size()) + '\n';
    for (const LogLine& line : lines) {
        if (line.frame) {
            // The two numbers of the line, written in place: a long log has a million of them.
            char number[12];
            char ms[12];
            const char* numberEnd = std::to_chars(number, number + sizeof number, line.frame->number).ptr;
            const char* msEnd = std::to_chars(ms, ms + sizeof ms, line.frame->ms).ptr;
            out.append(number, numberEnd - number);
            out += ' ';
            out.append(ms, msEnd - ms);
        }
        out += '\n';
    }
    return out;
}

std::optional<QList<std::optional<LogFrame>>> parse(QByteArrayView bytes, const QStringList& lines,
                                                    QByteArrayView logSha1) {
    Lines in(bytes);
    const std::optional<QByteArrayView> version = keyed(in, kMagic);
    if (!version || *version != QByteArrayView(QByteArray::number(kVersion)))
        return std::nullopt;
    const std::optional<QByteArrayView> sha1 = keyed(in, kSha1);
    if (!sha1 || *sha1 != QByteArrayView(logSha1.toByteArray().toHex()))
        return std::nullopt;
    const std::optional<QByteArrayView> count = keyed(in, kLines);
    if (!count || number(*count, std::numeric_limits<qint64>::max()) != qint64(lines.size()))
        return std::nullopt;
    constexpr qint64 kLargest = std::numeric_limits<qint32>::max();
    QList<std::optional<LogFrame>> frames;
    frames.reserve(lines.size());
    for (const QString& line : lines) {
        const std::optional<QByteArrayView> entry = in.next();
        if (!entry)
            return std::nullopt;
        if (entry->isEmpty()) {
            frames.append(std::nullopt);
            continue;
        }
        const qsizetype space = entry->indexOf(' ');
        if (space < 0)
            return std::nullopt;
        const std::optional<qint64> frameNumber = number(entry->first(space), kLargest);
        const std::optional<qint64> ms = number(entry->sliced(space + 1), kLargest);
        if (!frameNumber || !ms)
            return std::nullopt;
        // The frame's time names the line's own stamp, as it did when the line was logged.
        if (time_stamp::fieldView(line, 1) != time_stamp::format(qint32(*ms)))
            return std::nullopt;
        frames.append(LogFrame{qint32(*ms), qint32(*frameNumber)});
    }
    if (!in.atEnd())
        return std::nullopt;
    return frames;
}

std::optional<QList<std::optional<LogFrame>>> read(const QString& logFileName, const QStringList& lines,
                                                   QByteArrayView logSha1) {
    const QByteArray bytes = readFor(nameFor(logFileName), lines.size());
    if (bytes.isEmpty())
        return std::nullopt;
    return parse(bytes, lines, logSha1);
}

}  // namespace frame_file

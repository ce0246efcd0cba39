#include "analysis/table_file.h"

#include "base/app_error.h"
#include "logger/failure_reason.h"
#include "logger/file_replace.h"
#include "logger/windows1252.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace table_file {

const char* const kTitles[3] = {
    "Table of raw time stamps:",
    "Step Times from ANY previous Timestamp:",
    "Step Times from SAME previous Event:",
};

const char kUtf8Mark[3] = {'\xEF', '\xBB', '\xBF'};

namespace {

constexpr char kLineEnd[] = "\r\n";
// The bytes gathered before they go to the file: large enough for few system calls, small
// enough that a table of any size costs no more memory than this besides its grid.
constexpr qsizetype kChunk = qsizetype(1) << 20;

QByteArray encoded(QStringView text, Encoding encoding) {
    return encoding == Encoding::Utf8 ? text.toUtf8() : windows1252::encode(text.toString());
}

void appendText(QByteArray& out, QStringView text, Encoding encoding) {
    // Time stamps and most names are plain ASCII: those are copied without a detour.
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* p = out.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            out.resize(at);
            out += encoded(text, encoding);
            return;
        }
        *p++ = char(u);
    }
}

// The bytes appendText() adds.
qint64 textBytes(QStringView text, Encoding encoding) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return encoded(text, encoding).size();
    }
    return text.size();
}

void appendSeparators(QByteArray& out, qsizetype count) {
    const qsizetype at = out.size();
    out.resize(at + 3 * count);
    char* p = out.data() + at;
    for (qsizetype i = 0; i < count; ++i, p += 3) {
        p[0] = ' ';
        p[1] = ',';
        p[2] = ' ';
    }
}

void appendRow(QByteArray& out, const QList<QString>& cells, qint32 cols, Encoding encoding) {
    const qint32 written = qint32(std::min<qsizetype>(cells.size(), cols));
    if (written > 0)
        appendText(out, cells[0], encoding);
    for (qint32 c = 1; c < written; ++c) {
        appendSeparators(out, 1);
        appendText(out, cells[c], encoding);
    }
    // The empty cells after the last one written still get their separators.
    appendSeparators(out, cols - std::max(written, 1));
    out.append(kLineEnd, 2);
}

// The bytes appendRow() adds: the cells written, always colCount - 1 separators, the line end.
qint64 rowBytes(const QList<QString>& cells, qint32 cols, Encoding encoding) {
    const qint32 written = qint32(std::min<qsizetype>(cells.size(), cols));
    qint64 bytes = 3 * qint64(std::max(cols - 1, 0)) + 2;
    for (qint32 c = 0; c < written; ++c)
        bytes += textBytes(cells[c], encoding);
    return bytes;
}

// Rows of equal event lines share one list of cells; a list is known by its data and length.
using RowKey = std::pair<const void*, qsizetype>;
RowKey keyOf(const QList<QString>& cells) { return {cells.constData(), cells.size()}; }

// How many rows hold each list of cells.
QHash<RowKey, qint32> rowsPerList(const StringGrid& grid) {
    QHash<RowKey, qint32> count;
    for (qint32 r = 0; r < grid.rowCount(); ++r)
        ++count[keyOf(grid.rowCells(r))];
    return count;
}

// Writes one block into `out`, handing `out` to `flush` after every row with the share of the
// block made so far, and once more at the end; `flush` empties it or leaves it, and returns false
// to stop.
template <typename Flush>
bool writeBlock(QByteArray& out, const QString& title, const StringGrid& grid, Encoding encoding, Flush&& flush) {
    appendText(out, title, encoding);
    out.append(kLineEnd, 2);
    const qint32 cols = grid.colCount();
    const QHash<RowKey, qint32> shared = rowsPerList(grid);
    // The line of a list that several rows share, made once; the other lines are made as they go.
    QHash<RowKey, QByteArray> sharedLines;
    for (qint32 r = 0; r < grid.rowCount(); ++r) {
        const QList<QString>& cells = grid.rowCells(r);
        const RowKey key = keyOf(cells);
        if (shared.value(key) > 1) {
            auto line = sharedLines.find(key);
            if (line == sharedLines.end()) {
                QByteArray made;
                appendRow(made, cells, cols, encoding);
                line = sharedLines.insert(key, made);
            }
            out += line.value();
        } else {
            appendRow(out, cells, cols, encoding);
        }
        if (!flush(out, false, double(r + 1) / (grid.rowCount() + 1)))
            return false;
    }
    out.append(" \r\n", 3);
    return flush(out, true, 1.0);
}

// "8,412 bytes", or "58,634,119,424 bytes (58.6 GB)" from a million bytes on.
QString sizeText(qint64 bytes) {
    const QString exact = QLocale(QLocale::English).toString(bytes) + QStringLiteral(" bytes");
    if (bytes < 1'000'000)
        return exact;
    static const char* const kUnits[] = {"MB", "GB", "TB", "PB", "EB"};
    double value = double(bytes) / 1e6;
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    return QStringLiteral("%1 (%2 %3)").arg(exact, QString::number(value, 'f', 1), QLatin1String(kUnits[unit]));
}

// The bytes the file system of the file has free for the save, or -1 when the system does not
// tell. A file written in place gives its own blocks to the new bytes; a new file beside it does
// not until it has replaced it.
qint64 roomFor(const QString& fileName, file_replace::Method method) {
    QFileInfo info(fileName);
    if (info.exists())
        info = QFileInfo(info.canonicalFilePath());  // the file a link names, as the save writes it
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(info.absolutePath()).constData(), &fs) != 0)
        return -1;
    // Root may also fill the blocks the file system keeps back for it.
    const qint64 blocks = qint64(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail);
    qint64 room = blocks * qint64(fs.f_frsize);
    if (method == file_replace::Method::InPlace && info.exists())
        room += info.size();
    return room;
}

// Refuses, before a byte is written, a file no spreadsheet opens and one its disk has no room for.
void checkRoom(const QString& fileName, file_replace::Method method, qint64 size, const StringGrid& shape) {
    const auto count = [](qint32 n, const char* one, const char* many) {
        return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
    };
    const auto refuse = [&](const QString& why) {
        throw AppError(QStringLiteral("The tables were not saved to \"%1\": the three tables of %2 and %3 make a "
                                      "file of %4, %5. Any earlier file of that name is unchanged.")
                           .arg(fileName, count(shape.rowCount(), "row", "rows"),
                                count(shape.colCount(), "column", "columns"), sizeText(size), why));
    };
    if (size > kMostBytes)
        refuse(QStringLiteral("more than a spreadsheet opens (at most %1 MB)").arg(kMostBytes / 1'000'000));
    const qint64 room = roomFor(fileName, method);
    if (room >= 0 && size > room)
        refuse(QStringLiteral("more than the %1 free on its disk").arg(sizeText(room)));
}

}  // namespace

Encoding encodingFor(const StringGrid& grid) {
    QSet<RowKey> seen;
    const qint32 cols = grid.colCount();
    for (qint32 r = 0; r < grid.rowCount(); ++r) {
        const QList<QString>& cells = grid.rowCells(r);
        const RowKey key = keyOf(cells);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        const qsizetype used = std::min<qsizetype>(cells.size(), cols);
        for (qsizetype c = 0; c < used; ++c) {
            if (!windows1252::canEncode(cells[c]))
                return Encoding::Utf8;
        }
    }
    return Encoding::Windows1252;
}

qint64 blockSize(const QString& title, const StringGrid& grid, Encoding encoding) {
    qint64 size = textBytes(title, encoding) + 2;
    const qint32 cols = grid.colCount();
    QHash<RowKey, qint64> lineBytes;
    for (qint32 r = 0; r < grid.rowCount(); ++r) {
        const QList<QString>& cells = grid.rowCells(r);
        const RowKey key = keyOf(cells);
        auto line = lineBytes.constFind(key);
        if (line == lineBytes.constEnd())
            line = lineBytes.insert(key, rowBytes(cells, cols, encoding));
        size += line.value();
    }
    return size + 3;
}

QByteArray block(const QString& title, const StringGrid& grid, Encoding encoding) {
    QByteArray out;
    out.reserve(qsizetype(grid.rowCount()) * (grid.colCount() * 11 + 2) + 64);
    writeBlock(out, title, grid, encoding, [](QByteArray&, bool, double) { return true; });
    return out;
}

QString errorMessage(int systemError, const QString& fileName) {
    QString text;  // the message this error has always had
    switch (systemError) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case file_replace::kNotRegularFile:
    case file_replace::kForeignLink:
    case file_replace::kForeignFile:
        text = QStringLiteral("File access denied");
        break;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        text = QStringLiteral("Invalid file name - %s");
        break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        text = QStringLiteral("I/O error 112");  // the disk is full
        break;
    case EBUSY:
    case ETXTBSY:
        text = QStringLiteral("I/O error 32");  // another program holds the file
        break;
    default:
        text = QStringLiteral("I/O error %1").arg(systemError);
        break;
    }
    // "%s" stands for the file's name; the other texts get it on a line of its own.
    if (text.contains(QLatin1String("%s")))
        text.replace(QLatin1String("%s"), fileName);
    else
        text += QStringLiteral("\nFile: %1").arg(fileName);
    return text + QStringLiteral("\nReason: ") + failure_reason::inWords(systemError, fileName);
}

bool save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable,
          const Progress& progress) {
    try {
        file_replace::Replacement file(fileName);

        // The three tables first, so that the file's code page and size are known before a byte
        // of it is written. Each is kept as built; the copies share the grid's cells.
        std::vector<StringGrid> tables;
        tables.reserve(3);
        Encoding encoding = Encoding::Windows1252;
        for (qint32 table = 0; table < 3; ++table) {
            buildTable(table);
            tables.push_back(grid);
            if (encodingFor(grid) == Encoding::Utf8)
                encoding = Encoding::Utf8;
        }
        qint64 size = encoding == Encoding::Utf8 ? qint64(sizeof kUtf8Mark) : 0;
        for (qint32 table = 0; table < 3; ++table)
            size += blockSize(QString::fromLatin1(kTitles[table]), tables[std::size_t(table)], encoding);
        checkRoom(fileName, file.method(), size, tables.back());

        qint64 written = 0;
        QByteArray out;
        out.reserve(kChunk + kChunk / 4);
        qint32 table = 0;
        const auto flush = [&](QByteArray& bytes, bool end, double blockShare) {
            if (bytes.size() >= kChunk || end) {
                file.write(bytes);
                written += bytes.size();
                bytes.resize(0);
            }
            return !progress || progress(written + bytes.size(), (table + blockShare) / 3);
        };
        if (encoding == Encoding::Utf8)
            out.append(kUtf8Mark, sizeof kUtf8Mark);
        for (; table < 3; ++table) {
            if (!writeBlock(out, QString::fromLatin1(kTitles[table]), tables[std::size_t(table)], encoding, flush))
                return false;
        }
        file.commit();
        return true;
    } catch (const file_replace::Failure& failure) {
        throw AppError(errorMessage(failure.error, fileName));
    }
}

}  // namespace table_file

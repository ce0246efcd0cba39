#include "analysis/table_file.h"

#include "base/app_error.h"
#include "logger/failure_reason.h"
#include "logger/file_replace.h"
#include "logger/windows1252.h"

#include <QHash>
#include <QSet>
#include <cerrno>
#include <utility>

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

void appendText(QByteArray& out, QStringView text, Encoding encoding) {
    // Time stamps and most names are plain ASCII: those are copied without a detour.
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* p = out.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            out.resize(at);
            out += encoding == Encoding::Utf8 ? text.toUtf8() : windows1252::encode(text.toString());
            return;
        }
        *p++ = char(u);
    }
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

// A later table needs UTF-8 after the file was begun in Windows-1252.
struct NeedsUtf8 {};

bool saveAs(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable,
            const Progress& progress, Encoding encoding) {
    file_replace::Replacement file(fileName);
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
    for (; table < 3; ++table) {
        buildTable(table);
        if (encodingFor(grid) == Encoding::Utf8 && encoding == Encoding::Windows1252) {
            if (table > 0)
                throw NeedsUtf8{};
            encoding = Encoding::Utf8;
        }
        if (table == 0 && encoding == Encoding::Utf8)
            out.append(kUtf8Mark, 3);
        if (!writeBlock(out, QString::fromLatin1(kTitles[table]), grid, encoding, flush))
            return false;
    }
    file.commit();
    return true;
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
        try {
            return saveAs(fileName, grid, buildTable, progress, Encoding::Windows1252);
        } catch (const NeedsUtf8&) {
            // Begun in Windows-1252 before the text that needs more came up: the earlier file is
            // back in place, and the whole file is written again in UTF-8.
            return saveAs(fileName, grid, buildTable, progress, Encoding::Utf8);
        }
    } catch (const file_replace::Failure& failure) {
        throw AppError(errorMessage(failure.error, fileName));
    }
}

}  // namespace table_file

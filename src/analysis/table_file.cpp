#include "analysis/table_file.h"

#include "base/app_error.h"
#include "logger/file_replace.h"
#include "logger/windows1252.h"

#include <cerrno>

namespace table_file {

const char* const kTitles[3] = {
    "Table of raw time stamps:",
    "Step Times from ANY previous Timestamp:",
    "Step Times from SAME previous Event:",
};

namespace {

constexpr char kLineEnd[] = "\r\n";

void appendText(QByteArray& out, const QString& text) {
    // Time stamps and most names are plain ASCII: those are copied without a detour.
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* p = out.data() + at;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            out.resize(at);
            out += windows1252::encode(text);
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

}  // namespace

QByteArray block(const QString& title, const StringGrid& grid) {
    QByteArray out;
    out.reserve(qsizetype(grid.rowCount()) * (grid.colCount() * 11 + 2) + 64);
    appendText(out, title);
    out.append(kLineEnd, 2);
    const qint32 cols = grid.colCount();
    for (qint32 r = 0; r < grid.rowCount(); ++r) {
        const QList<QString>& cells = grid.rowCells(r);
        const qint32 written = qint32(std::min<qsizetype>(cells.size(), cols));
        if (written > 0)
            appendText(out, cells[0]);
        for (qint32 c = 1; c < written; ++c) {
            appendSeparators(out, 1);
            appendText(out, cells[c]);
        }
        // The empty cells after the last one written still get their separators.
        appendSeparators(out, cols - std::max(written, 1));
        out.append(kLineEnd, 2);
    }
    out.append(" \r\n", 3);
    return out;
}

QString errorMessage(int systemError) {
    switch (systemError) {
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case file_replace::kNotRegularFile:
    case file_replace::kForeignLink:
        return QStringLiteral("File access denied");
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL:
        return QStringLiteral("Invalid file name - %s");
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return QStringLiteral("I/O error 112");  // the disk is full
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("I/O error 32");  // another program holds the file
    default:
        return QStringLiteral("I/O error %1").arg(systemError);
    }
}

void save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable) {
    try {
        file_replace::Replacement file(fileName);
        for (qint32 table = 0; table < 3; ++table) {
            buildTable(table);
            file.write(block(QString::fromLatin1(kTitles[table]), grid));
        }
        file.commit();
    } catch (const file_replace::Failure& failure) {
        throw AppError(errorMessage(failure.error));
    }
}

}  // namespace table_file

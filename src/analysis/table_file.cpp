#include "analysis/table_file.h"

#include "app/app_error.h"
#include "logger/windows1252.h"

#include <QDir>
#include <QFileInfo>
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

void Writer::fail(int systemError) {
    file_.cancelWriting();
    if (file_.isOpen())
        file_.commit();  // after cancelWriting this only removes the temporary file
    throw AppError(errorMessage(systemError));
}

void Writer::open(const QString& fileName) {
    if (fileName.isEmpty())
        throw AppError(errorMessage(ENOENT));
    const QFileInfo target(fileName);
    if (target.isDir())
        throw AppError(errorMessage(EISDIR));
    if (target.exists() && !target.isWritable())
        throw AppError(errorMessage(EACCES));
    const QFileInfo folder(target.absolutePath());
    if (!folder.isDir())
        throw AppError(errorMessage(folder.exists() ? ENOTDIR : ENOENT));
    file_.setFileName(fileName);
    errno = 0;
    if (!file_.open(QIODevice::WriteOnly)) {
        const int error = errno;
        throw AppError(errorMessage(error ? error : EACCES));
    }
}

void Writer::write(const QByteArray& bytes) {
    errno = 0;
    if (file_.write(bytes) != bytes.size())
        fail(errno ? errno : EIO);
}

void Writer::commit() {
    errno = 0;
    if (!file_.commit()) {
        const int error = errno;
        throw AppError(errorMessage(error ? error : EIO));
    }
}

void save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable) {
    Writer file;
    file.open(fileName);
    for (qint32 table = 0; table < 3; ++table) {
        buildTable(table);
        file.write(block(QString::fromLatin1(kTitles[table]), grid));
    }
    file.commit();
}

}  // namespace table_file

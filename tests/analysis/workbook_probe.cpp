// Writes a workbook (or the log's CSV) the way "Save Workbook…" does, from files, for the tests
// that read it with another program. The log's lines may carry the exact time and frame that
// the program knows of a stamp: a third file with a line a log line, "<ms> <frame>", or "-" for
// a line known by its text alone.
//
// Usage: workbook_probe OUTPUT(.xlsx|.csv) LIST LOG [FRAMES]
#include "analysis/workbook_file.h"
#include "base/app_error.h"

#include <QFile>
#include <QStringList>
#include <cstdio>

namespace {

QStringList linesOf(const char* fileName) {
    QFile file(QString::fromLocal8Bit(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read %1").arg(file.fileName()));
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUTPUT LIST LOG [FRAMES]\n", argv[0]);
        return 2;
    }
    try {
        workbook_file::Contents contents{linesOf(argv[2]), linesOf(argv[3]), {}};
        if (argc == 5) {
            for (const QString& line : linesOf(argv[4])) {
                log_durations::ExactStamp stamp;
                const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                if (fields.size() == 2) {
                    stamp.ms = fields[0].toLongLong();
                    stamp.frame = fields[1].toLongLong();
                }
                contents.exact.append(stamp);
            }
        }
        const QString output = QString::fromLocal8Bit(argv[1]);
        const std::optional<workbook_file::Kind> kind = workbook_file::kindOf(output);
        if (!kind)
            throw AppError(QStringLiteral("%1 ends in neither .xlsx nor .csv").arg(output));
        workbook_file::save(output, contents, *kind);
    } catch (const AppError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

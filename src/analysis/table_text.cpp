#include "analysis/table_text.h"

#include <algorithm>

namespace table_text {
namespace {

QString cellText(const QString& cell) {
    const bool quoted = cell.contains(QLatin1Char('\t')) || cell.contains(QLatin1Char('\n')) ||
                        cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('"'));
    if (!quoted)
        return cell;
    QString text = cell;
    text.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

QString tabSeparated(const StringGrid& grid) {
    QString text;
    for (qint32 row = 0; row < grid.rowCount(); ++row) {
        const QList<QString>& cells = grid.rowCells(row);
        qsizetype used = std::min<qsizetype>(cells.size(), grid.colCount());
        while (used > 0 && cells[used - 1].isEmpty())
            --used;
        for (qsizetype col = 0; col < used; ++col) {
            if (col > 0)
                text += QLatin1Char('\t');
            text += cellText(cells[col]);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

}  // namespace table_text

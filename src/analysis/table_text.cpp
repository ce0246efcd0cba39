#include "analysis/table_text.h"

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
        // Every row as many cells as the table has columns, empty ones included, so that a
        // paste gives the table's shape.
        for (qint32 col = 0; col < grid.colCount(); ++col) {
            if (col > 0)
                text += QLatin1Char('\t');
            if (col < cells.size())
                text += cellText(cells[col]);
        }
        text += QLatin1Char('\n');
    }
    return text;
}

}  // namespace table_text

/*
 * Keeps one list of cells per row, as short as its writes allow and never longer than the column
 * count; what lies past a list's end reads as empty. The constructor starts at 1 by 1 and goes
 * through both setters, so their limits hold from the start.
 */
#include "analysis/string_grid.h"

#include <algorithm>

namespace {
// Readers return references, so the empty results must outlive the call.
const QString kEmpty;
const QList<QString> kEmptyRow;
}  // namespace

StringGrid::StringGrid(qint32 rows, qint32 cols, qint32 fixedRows, qint32 fixedCols)
    : rowCount_(1), colCount_(1), fixedRows_(fixedRows), fixedCols_(fixedCols) {
    setRowCount(rows);
    setColCount(cols);
}

void StringGrid::setRowCount(qint32 rows) {
    rows = std::max(rows, 1);
    // With 3 fixed rows, a count of 2 leaves 1 fixed; growing again does not bring the others
    // back.
    if (rows <= fixedRows_)
        fixedRows_ = rows - 1;
    rowCount_ = rows;
    rows_.resize(rows);
}

void StringGrid::setColCount(qint32 cols) {
    cols = std::max(cols, 1);
    if (cols <= fixedCols_)
        fixedCols_ = cols - 1;
    // Cut cells are dropped for good, so widening later cannot show old text; growing touches no
    // row.
    if (cols < colCount_) {
        for (QList<QString>& row : rows_) {
            if (row.size() > cols)
                row.resize(cols);
        }
    }
    colCount_ = cols;
}

const QString& StringGrid::cell(qint32 col, qint32 row) const {
    if (row < 0 || row >= rowCount_ || col < 0)
        return kEmpty;
    const QList<QString>& cells = rows_[row];
    return col < cells.size() ? cells[col] : kEmpty;
}

void StringGrid::setCell(qint32 col, qint32 row, const QString& text) {
    if (row < 0 || row >= rowCount_ || col < 0 || col >= colCount_)
        return;
    QList<QString>& cells = rows_[row];
    if (col >= cells.size()) {
        // An empty text past the end already reads as empty, so the row is not lengthened for it.
        if (text.isEmpty())
            return;
        cells.resize(col + 1);
    }
    cells[col] = text;
}

void StringGrid::clearRow(qint32 row) {
    if (row >= 0 && row < rowCount_)
        rows_[row].clear();
}

const QList<QString>& StringGrid::rowCells(qint32 row) const {
    if (row < 0 || row >= rowCount_)
        return kEmptyRow;
    return rows_[row];
}

void StringGrid::setRowCells(qint32 row, QList<QString> cells) {
    if (row < 0 || row >= rowCount_)
        return;
    if (cells.size() > colCount_)
        cells.resize(colCount_);
    rows_[row] = std::move(cells);
}

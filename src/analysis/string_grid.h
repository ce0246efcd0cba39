#pragma once
// The cells of the analysis window's string grid, with the grid's own rules for its size:
// a row count below 1 becomes 1, and a row count that leaves no plain row takes fixed rows away
// (the same for columns). Cells are kept per row up to the last one written, so a grid with
// tens of thousands of columns costs only what it holds.
#include <QList>
#include <QString>
#include <QtGlobal>

class StringGrid {
public:
    StringGrid(qint32 rows, qint32 cols, qint32 fixedRows, qint32 fixedCols);

    qint32 rowCount() const { return rowCount_; }
    qint32 colCount() const { return colCount_; }
    qint32 fixedRows() const { return fixedRows_; }
    qint32 fixedCols() const { return fixedCols_; }

    void setRowCount(qint32 rows);
    void setColCount(qint32 cols);

    // Indexed column first, then row; cells outside the grid read as empty.
    const QString& cell(qint32 col, qint32 row) const;
    // Writing outside the grid is ignored.
    void setCell(qint32 col, qint32 row, const QString& text);
    // Empties every cell of one row.
    void clearRow(qint32 row);
    // The written part of a row: cells from column 0 up to the last one written; the rest of
    // the row is empty.
    const QList<QString>& rowCells(qint32 row) const;
    // Replaces a whole row at once (what a build writes), cut to the column count.
    void setRowCells(qint32 row, QList<QString> cells);

private:
    qint32 rowCount_;
    qint32 colCount_;
    qint32 fixedRows_;
    qint32 fixedCols_;
    QList<QList<QString>> rows_;
};

#pragma once
// Shows a StringGrid in a QTableView without a widget item a cell. The grid's fixed row and
// column are the view's headers, so they stay in place while the cells scroll; when the grid
// has no fixed row, row 0 is a plain row and the column header is hidden by the window.
#include "analysis/string_grid.h"

#include <QAbstractTableModel>

class GridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(const StringGrid* grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows another grid in its place (the view starts afresh); nothing when it is the one shown.
    void setGrid(const StringGrid* grid);
    const StringGrid* grid() const { return grid_; }

    // Tells the view what the grid became since the last call. Sizes change by insertions and
    // removals at the end, so column widths the user dragged stay as they are.
    void refresh();

private:
    const StringGrid* grid_;
    int rows_ = 0;       // plain rows shown
    int cols_ = 0;       // plain columns shown
    int fixedRows_ = 0;  // fixed rows of the grid when last shown
    int fixedCols_ = 0;
};

/*
 * Presents a StringGrid to Qt views, with the plain cells as model cells and the fixed row and
 * column as header texts. Cell texts are read from the grid on demand, but the sizes are those
 * cached at the last reset or refresh(), so refresh() must follow each change to the grid. The
 * model only points to the grid, which must stay alive while it is shown.
 */
#include "analysis/grid_model.h"

GridModel::GridModel(const StringGrid* grid, QObject* parent) : QAbstractTableModel(parent), grid_(grid) {
    fixedRows_ = grid_->fixedRows();
    fixedCols_ = grid_->fixedCols();
    rows_ = grid_->rowCount() - fixedRows_;
    cols_ = grid_->colCount() - fixedCols_;
}

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    // cell() takes the column first. With one fixed row and one fixed column, model row 0, column
    // 0 is the grid's cell (1, 1).
    return grid_->cell(index.column() + fixedCols_, index.row() + fixedRows_);
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return fixedRows_ > 0 ? grid_->cell(section + fixedCols_, 0) : QString();
    return fixedCols_ > 0 ? grid_->cell(0, section + fixedRows_) : QString();
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;  // never editable
}

void GridModel::setGrid(const StringGrid* grid) {
    if (grid == grid_)
        return;
    beginResetModel();
    grid_ = grid;
    fixedRows_ = grid_->fixedRows();
    fixedCols_ = grid_->fixedCols();
    rows_ = grid_->rowCount() - fixedRows_;
    cols_ = grid_->colCount() - fixedCols_;
    endResetModel();
}

void GridModel::refresh() {
    // Another number of fixed rows or columns shifts which grid cell each index stands for, which
    // insertions and removals at the end cannot express, so the model is reset.
    if (grid_->fixedRows() != fixedRows_ || grid_->fixedCols() != fixedCols_) {
        beginResetModel();
        fixedRows_ = grid_->fixedRows();
        fixedCols_ = grid_->fixedCols();
        rows_ = grid_->rowCount() - fixedRows_;
        cols_ = grid_->colCount() - fixedCols_;
        endResetModel();
        return;
    }
    const int rows = grid_->rowCount() - fixedRows_;
    const int cols = grid_->colCount() - fixedCols_;
    if (rows > rows_) {
        // Qt expects an inclusive range: growing from 4 to 6 rows announces 4 to 5. rows_ changes
        // between the begin and end calls because rowCount() reports it to the view.
        beginInsertRows({}, rows_, rows - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        beginRemoveRows({}, rows, rows_ - 1);
        rows_ = rows;
        endRemoveRows();
    }
    if (cols > cols_) {
        beginInsertColumns({}, cols_, cols - 1);
        cols_ = cols;
        endInsertColumns();
    } else if (cols < cols_) {
        beginRemoveColumns({}, cols, cols_ - 1);
        cols_ = cols;
        endRemoveColumns();
    }
    // Texts may differ even where the sizes did not change, so the whole area is announced. An
    // empty table has no valid corner indexes to send.
    if (rows_ > 0 && cols_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::DisplayRole});
    if (cols_ > 0)
        emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
    if (rows_ > 0)
        emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

#include "logger/log_list_model.h"

#include "logger/log_order.h"

LogListModel::LogListModel(QObject* parent) : QAbstractListModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        const QString& line = lines_.at(index.row());
        if (role == Qt::DisplayRole && line.size() > kShownCharacters)
            return line.left(kShownCharacters);
        return line;
    }
    return {};
}

int LogListModel::insertSorted(const QString& line) {
    const int row = int(log_order::insertionIndex(lines_, line));
    beginInsertRows(QModelIndex(), row, row);
    lines_.insert(row, line);
    endInsertRows();
    return row;
}

void LogListModel::replaceLine(int row, const QString& line) {
    if (row < 0 || row >= lines_.size())
        return;
    lines_[row] = line;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void LogListModel::removeLine(int row) {
    if (row < 0 || row >= lines_.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    lines_.removeAt(row);
    endRemoveRows();
}

void LogListModel::clear() { setLines({}); }

void LogListModel::setLines(QStringList lines) {
    log_order::sortAsInserted(lines);
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

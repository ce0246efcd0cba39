/*
 * Backs a list view with the log lines and keeps a history of changes that can be taken back and
 * made again. An undoable edit changes the list through the raw functions, which notify the view,
 * and then passes a description to remember(). undo() and redo() use the same raw functions but
 * add no entry; they move the undone_ boundary within history_. They find a touched line again by
 * its content, and when that fails the whole history is dropped.
 */
#include "logger/log_list_model.h"

#include "logger/log_order.h"

LogListModel::LogListModel(QObject* parent) : QAbstractListModel(parent) {}

int LogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(lines_.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= lines_.size())
        return {};
    const LogLine& line = lines_.at(index.row());
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        if (role == Qt::DisplayRole && line.text.size() > kShownCharacters)
            return line.text.left(kShownCharacters);
        return line.text;
    }
    if (role == Qt::ToolTipRole && line.frame)
        return log_line::describe(*line.frame);
    return {};
}

// ---- Changes, remembered for undo ----

int LogListModel::insertSorted(const QString& text, std::optional<LogFrame> frame) {
    const LogLine line{text, frame};
    const int row = rawInsertSorted(line);
    remember({Change::Added, row, {}, line, {}, {}, {}, {}});
    return row;
}

void LogListModel::replaceLine(int row, const QString& text, std::optional<LogFrame> frame) {
    if (row < 0 || row >= lines_.size())
        return;
    const LogLine before = lines_.at(row);
    const LogLine line{text, frame};
    rawReplace(row, line);
    remember({Change::Restamped, row, before, line, {}, {}, {}, {}});
}

void LogListModel::removeLine(int row) {
    if (row < 0 || row >= lines_.size())
        return;
    const LogLine before = lines_.at(row);
    rawRemove(row);
    remember({Change::Removed, row, before, {}, {}, {}, {}, {}});
}

void LogListModel::clear() { setEntries({}); }

void LogListModel::setEntries(LogLines lines) {
    log_order::sortAsInserted(lines);
    const LogLines before = lines_;
    rawSetLines(std::move(lines));
    remember({Change::Replaced, -1, {}, {}, before, lines_, {}, {}});
}

void LogListModel::setLines(QStringList lines) { setEntries(log_order::sortedAsInserted(std::move(lines), {})); }

void LogListModel::loadLines(LogLines lines, Source before, Source loaded) {
    setEntries(std::move(lines));
    // setEntries() has just appended its change, so back() is this load's own entry; the sources
    // can be attached only after that call.
    history_.back().sourceBefore = std::move(before);
    history_.back().sourceAfter = std::move(loaded);
}

void LogListModel::resetEntries(LogLines lines) {
    rawSetLines(std::move(lines));
    history_.clear();
    undone_ = 0;
}

void LogListModel::remember(Change change) {
    // A new change ends what could be redone.
    history_.erase(history_.end() - qsizetype(undone_), history_.end());
    undone_ = 0;
    history_.push_back(std::move(change));
    // undone_ is 0 by now, so dropping the oldest entry cannot shift the undo position.
    if (history_.size() > kUndoLimit)
        history_.pop_front();
}

bool LogListModel::undo() {
    if (!canUndo())
        return false;
    // The last undone_ entries are skipped: with 5 changes and 2 undone, undo takes index 2, while
    // redo would take index 3.
    Change& change = history_[history_.size() - 1 - undone_];
    switch (change.kind) {
    case Change::Added: {
        const int row = locate(change.after, change.row);
        if (row < 0)
            return lost();
        rawRemove(row);
        change.row = row;
        break;
    }
    case Change::Restamped: {
        const int row = locate(change.after, change.row);
        if (row < 0)
            return lost();
        // Undone as it was done: the old text goes back in the line's place, so the list is
        // exactly what it was and nothing is re-sorted.
        rawReplace(row, change.before);
        change.row = row;
        break;
    }
    case Change::Removed:
        // The line is not in the list, so there is nothing to locate. The clamp keeps the row
        // valid for inserting; a row equal to the size appends.
        rawInsert(std::clamp(change.row, 0, int(lines_.size())), change.before);
        break;
    case Change::Replaced:
        rawSetLines(change.listBefore);
        break;
    }
    ++undone_;
    // The boundary has already moved, so a receiver sees the new canUndo() and canRedo(). The
    // source is copied, so the signal does not depend on the entry staying in history_.
    if (const std::optional<Source> source = change.sourceBefore)
        emit sourceRestored(*source);
    return true;
}

bool LogListModel::redo() {
    if (!canRedo())
        return false;
    Change& change = history_[history_.size() - undone_];
    switch (change.kind) {
    case Change::Added:
        // The sorted place is worked out afresh and kept as the hint for the next undo.
        change.row = rawInsertSorted(change.after);
        break;
    case Change::Restamped: {
        const int row = locate(change.before, change.row);
        if (row < 0)
            return lost();
        rawReplace(row, change.after);
        change.row = row;
        break;
    }
    case Change::Removed: {
        const int row = locate(change.before, change.row);
        if (row < 0)
            return lost();
        rawRemove(row);
        change.row = row;
        break;
    }
    case Change::Replaced:
        rawSetLines(change.listAfter);
        break;
    }
    --undone_;
    if (const std::optional<Source> source = change.sourceAfter)
        emit sourceRestored(*source);
    return true;
}

// Looks at the hint, then alternately below and above it: hint 5 tries rows 5, 6, 4, 7, 3. Among
// equal lines the one nearest the hint is taken, so duplicates make an accurate remembered row
// matter.
int LogListModel::locate(const LogLine& line, int hint) const {
    const int size = int(lines_.size());
    // On an empty list both bounds are 0, as std::clamp needs an upper bound no lower than the
    // other, and the loop does not run.
    hint = std::clamp(hint, 0, std::max(size - 1, 0));
    for (int distance = 0; distance < size; ++distance) {
        const int below = hint + distance;
        const int above = hint - distance;
        if (below < size && lines_.at(below) == line)
            return below;
        if (above >= 0 && lines_.at(above) == line)
            return above;
        if (below >= size && above < 0)
            break;
    }
    return -1;
}

// Earlier entries build on the state this one expected, so none of them is kept. The list itself
// is left as it is.
bool LogListModel::lost() {
    history_.clear();
    undone_ = 0;
    return false;
}

// ---- The list itself ----

int LogListModel::rawInsertSorted(const LogLine& line) {
    const int row = int(log_order::insertionIndex(lines_, line.text));
    rawInsert(row, line);
    return row;
}

void LogListModel::rawInsert(int row, const LogLine& line) {
    beginInsertRows(QModelIndex(), row, row);
    lines_.insert(row, line);
    endInsertRows();
}

void LogListModel::rawReplace(int row, const LogLine& line) {
    // Writing here detaches lines_ from a list in history_ that shares its data, so the remembered
    // list stays unchanged.
    lines_[row] = line;
    const QModelIndex changed = index(row);
    emit dataChanged(changed, changed);
}

void LogListModel::rawRemove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    lines_.removeAt(row);
    endRemoveRows();
}

void LogListModel::rawSetLines(LogLines lines) {
    beginResetModel();
    lines_ = std::move(lines);
    endResetModel();
}

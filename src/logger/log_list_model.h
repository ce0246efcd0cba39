#pragma once
// The log list: its lines in list order, kept sorted by insertion (log_order.h), shown by the
// event window's list view. One LogLine a line (its text and the frame it was logged on, if any)
// and no item objects, so a list of a million lines loads, inserts and scrolls quickly. The text
// and the frame of a line are one entry, so whatever moves, replaces or brings back a line moves,
// replaces or brings back its frame with it.
// Every change made through insertSorted, replaceLine, removeLine, clear and setEntries can be
// undone and redone, last change first. A change is remembered by the lines it touched (a whole
// list shares its data with the list it replaced), so remembering costs no copy of the list.
#include "logger/log_line.h"
#include "logger/text_codec.h"

#include <QAbstractListModel>
#include <QStringList>
#include <deque>
#include <optional>

class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogListModel(QObject* parent = nullptr);

    // A line longer than this is shown cut short; the list itself keeps all of it.
    static constexpr qsizetype kShownCharacters = 2000;
    // At most this many changes can be undone.
    static constexpr size_t kUndoLimit = 1000;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The text (Qt::DisplayRole, Qt::EditRole) and, for a line with a frame, the frame's number
    // and time (Qt::ToolTipRole: "frame 143 · 4.767 s").
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // The lines, in list order (shared: nothing is copied).
    const LogLines& entries() const { return lines_; }
    const LogLine& at(int row) const { return lines_.at(row); }
    // The lines' texts, in list order: a list made anew, the texts in it shared.
    QStringList lines() const { return log_line::texts(lines_); }

    // Adds the line, with the frame it was logged on, at its sorted place; returns that place.
    int insertSorted(const QString& line, std::optional<LogFrame> frame = std::nullopt);
    // Puts a new text and frame in place of a line without moving it.
    void replaceLine(int row, const QString& line, std::optional<LogFrame> frame = std::nullopt);
    void removeLine(int row);
    void clear();
    // Replaces the whole list by these lines, in the order inserting them one by one would give.
    void setEntries(LogLines lines);
    // The same for lines without frames.
    void setLines(QStringList lines);
    // Puts these lines in exactly this order and forgets every change: nothing to undo.
    void resetEntries(LogLines lines);
    // The same for lines without frames.
    void resetLines(QStringList lines) { resetEntries(log_line::withoutFrames(std::move(lines))); }

    // The file a list of lines belongs to: the name "Save Log" proposes, the encoding it saves
    // in and the tail it writes after the lines (text_codec::Decoded).
    struct Source {
        QString fileName;
        std::optional<text_codec::Encoding> encoding;
        QByteArray tail = {};
    };
    // setEntries() for a load: the lines of the file `loaded`, which replace those of `before`.
    // Undoing the load gives back `before` with the earlier lines, and redoing it `loaded`
    // (sourceRestored), so the lines never go under the name of another file.
    void loadLines(LogLines lines, Source before, Source loaded);

    bool canUndo() const { return undone_ < history_.size(); }
    bool canRedo() const { return undone_ > 0; }
    // Takes back the last change not yet undone, leaving exactly the earlier list, frames and
    // all: an undone re-stamp gives the line its old text and frame in its place (as a re-stamp
    // never moves a line, its undo does not either), an undone deletion puts the line back where
    // it was, an undone clear or load brings back the whole earlier list. Nothing is re-sorted,
    // and lines logged later still go by sorted insertion. Returns false when there was nothing to undo.
    bool undo();
    // Makes the last undone change again. Returns false when there was nothing to redo.
    bool redo();

signals:
    // An undo or redo of a load made these lines current again: the owner of the file name and
    // encoding takes them back.
    void sourceRestored(const LogListModel::Source& source);

private:
    struct Change {
        enum Kind { Added, Restamped, Removed, Replaced } kind;
        int row = -1;      // where the touched line stands after the change (Removed: stood before)
        LogLine before;    // the line before the change (Restamped, Removed)
        LogLine after;     // the line after the change (Added, Restamped)
        LogLines listBefore, listAfter;  // Replaced
        std::optional<Source> sourceBefore, sourceAfter;  // Replaced by a load
    };

    void remember(Change change);
    // The row that holds line (its text and frame), looked for from hint outwards; -1 when no
    // row holds it.
    int locate(const LogLine& line, int hint) const;
    int rawInsertSorted(const LogLine& line);
    void rawInsert(int row, const LogLine& line);
    void rawReplace(int row, const LogLine& line);
    void rawRemove(int row);
    void rawSetLines(LogLines lines);
    // Forgets every change when the list no longer matches what the history expects.
    bool lost();

    LogLines lines_;
    // Oldest change first; the last undone_ entries have been undone and wait for redo.
    std::deque<Change> history_;
    size_t undone_ = 0;
};

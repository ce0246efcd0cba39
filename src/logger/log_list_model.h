#pragma once
// The log list: its lines in list order, kept sorted by insertion (log_order.h), shown by the
// event window's list view. One QString a line and no item objects, so a list of a million lines
// loads, inserts and scrolls quickly.
// Every change made through insertSorted, replaceLine, removeLine, clear and setLines can be
// undone and redone, last change first. A change is remembered by the lines it touched (a whole
// list shares its data with the list it replaced), so remembering costs no copy of the list.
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
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QStringList& lines() const { return lines_; }

    // Adds the line at its sorted place; returns that place.
    int insertSorted(const QString& line);
    // Puts a new text in place of a line without moving it.
    void replaceLine(int row, const QString& line);
    void removeLine(int row);
    void clear();
    // Replaces the whole list by these lines, in the order inserting them one by one would give.
    void setLines(QStringList lines);
    // Puts these lines in exactly this order and forgets every change: nothing to undo.
    void resetLines(QStringList lines);

    // The file a list of lines belongs to: the name "Save Log" proposes, the encoding it saves
    // in and the tail it writes after the lines (text_codec::Decoded).
    struct Source {
        QString fileName;
        std::optional<text_codec::Encoding> encoding;
        QByteArray tail = {};
    };
    // setLines() for a load: the lines of the file `loaded`, which replace those of `before`.
    // Undoing the load gives back `before` with the earlier lines, and redoing it `loaded`
    // (sourceRestored), so the lines never go under the name of another file.
    void loadLines(QStringList lines, Source before, Source loaded);

    bool canUndo() const { return undone_ < history_.size(); }
    bool canRedo() const { return undone_ > 0; }
    // Takes back the last change not yet undone, leaving exactly the earlier list: an undone
    // re-stamp gives the line its old text in its place (as a re-stamp never moves a line, its
    // undo does not either), an undone deletion puts the line back where it was, an undone clear
    // or load brings back the whole earlier list. Nothing is re-sorted, and lines logged later
    // still go by sorted insertion. Returns false when there was nothing to undo.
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
        QString before;    // the line before the change (Restamped, Removed)
        QString after;     // the line after the change (Added, Restamped)
        QStringList listBefore, listAfter;  // Replaced
        std::optional<Source> sourceBefore, sourceAfter;  // Replaced by a load
    };

    void remember(Change change);
    // The row that holds line, looked for from hint outwards; -1 when no row holds it.
    int locate(const QString& line, int hint) const;
    int rawInsertSorted(const QString& line);
    void rawInsert(int row, const QString& line);
    void rawReplace(int row, const QString& line);
    void rawRemove(int row);
    void rawSetLines(QStringList lines);
    // Forgets every change when the list no longer matches what the history expects.
    bool lost();

    QStringList lines_;
    // Oldest change first; the last undone_ entries have been undone and wait for redo.
    std::deque<Change> history_;
    size_t undone_ = 0;
};

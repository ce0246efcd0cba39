#pragma once
// The log list: its lines in list order, kept sorted by insertion (log_order.h), shown by the
// event window's list view. One QString a line and no item objects, so a list of a million lines
// loads, inserts and scrolls quickly.
#include <QAbstractListModel>
#include <QStringList>

class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit LogListModel(QObject* parent = nullptr);

    // A line longer than this is shown cut short; the list itself keeps all of it.
    static constexpr qsizetype kShownCharacters = 2000;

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

private:
    QStringList lines_;
};

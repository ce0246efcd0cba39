/*
 * Turns the log into a table with one row per event line. parseLog() splits each line into views
 * and a stamp, EventLines groups the log indexes by name, steps() derives the durations and
 * build() writes the rows. Nothing here owns the log text, so the string list must stay alive and
 * unchanged from parseLog() until build() is done.
 */
#include "analysis/event_table.h"

#include "base/int32.h"
#include "timing/time_stamp.h"

#include <QHash>
#include <algorithm>

namespace event_table {

std::vector<LogEntry> parseLog(const QStringList& logLines) {
    std::vector<LogEntry> log;
    log.reserve(logLines.size());
    for (const QString& line : logLines) {
        LogEntry entry;
        entry.stampText = time_stamp::fieldView(line, 1);
        entry.event = time_stamp::fieldView(line, 2);
        // The stamp is read in place, without a copy of the field.
        entry.tenths = time_stamp::parse(entry.stampText);
        log.push_back(entry);
    }
    return log;
}

// Only the entry of a first equal line gets log indexes; the entries of its repeats stay empty,
// which is why of() goes through group_. Log lines whose event matches no event line are dropped.
EventLines::EventLines(const QStringList& events, const std::vector<LogEntry>& log)
    : group_(std::size_t(events.size())), lines_(std::size_t(events.size())) {
    QHash<QStringView, qint32> first;
    first.reserve(events.size());
    for (qint32 i = 0; i < events.size(); ++i) {
        const QStringView name = events[i];
        auto it = first.find(name);
        if (it == first.end())
            it = first.insert(name, i);
        group_[std::size_t(i)] = it.value();
    }
    for (std::size_t j = 0; j < log.size(); ++j) {
        const auto it = first.constFind(log[j].event);
        if (it != first.constEnd())
            lines_[std::size_t(it.value())].push_back(qint32(j));
    }
}

std::vector<qint32> steps(qint32 tab, const std::vector<qint32>& lines, const std::vector<LogEntry>& log) {
    std::vector<qint32> out;
    out.reserve(lines.size());
    qint32 previous = 0;
    for (const qint32 j : lines) {
        const LogEntry& entry = log[std::size_t(j)];
        // StepTime1 replaces the previous time on every turn, while StepTime2 keeps the one set at
        // the end of the last turn. With stamps of 10 (A), 25 (B) and 40 (A) tenths, the steps of
        // A are 1000 and 1500 ms in StepTime1, but 1000 and 3000 ms in StepTime2.
        if (tab == StepTime1)
            previous = j > 0 ? log[std::size_t(j) - 1].ms() : 0;
        out.push_back(int32::wrappingSub(entry.ms(), previous));
        previous = entry.ms();
    }
    return out;
}

void build(StringGrid& grid, qint32 tab, const QStringList& events, const std::vector<LogEntry>& log) {
    const qint32 n = qint32(events.size());
    const bool stepTable = tab == StepTime1 || tab == StepTime2;

    const EventLines lines(events, log);

    grid.setRowCount(n + 1);
    // Row 0 is cleared as well, since only the step tables write titles into it again.
    for (qint32 r = 0; r <= n; ++r)
        grid.clearRow(r);

    for (qint32 i = 0; i < n; ++i) {
        const qint32 first = lines.firstEqual(i);
        if (first != i) {
            // The same cells as the first equal line's row, shared rather than copied: a list of
            // many blank lines against a log of many nameless lines stays the size of the log.
            grid.setRowCells(i + 1, grid.rowCells(first + 1));
            continue;
        }
        const QString& name = events[i];
        const std::vector<qint32>* mine = &lines.of(i);

        QList<QString> cells;
        cells.reserve(mine->empty() ? 1 : 3 + qsizetype(mine->size()));
        cells.append(name);
        if (!mine->empty()) {
            // These two cells hold the places of total and average, so that data starts at column
            // 3 in all the tables; with raw time stamps they stay empty.
            cells.append(QString());
            cells.append(QString());
            if (!stepTable) {
                for (const qint32 j : *mine)
                    cells.append(log[std::size_t(j)].stampText.toString());
            } else {
                qint32 total = 0;
                for (const qint32 step : steps(tab, *mine, log)) {
                    total = int32::wrappingAdd(total, step);
                    cells.append(time_stamp::format(step));
                }
                cells[1] = time_stamp::format(total);
                // The list is not empty here, so the divisor is at least 1. The division drops the
                // fraction: steps of 1000, 1500 and 1500 ms total 4000 and average 1333.
                cells[2] = time_stamp::format(total / qint32(mine->size()));
            }
        }
        // A data cell past the last column adds a column; columns are never taken away.
        if (!mine->empty())
            grid.setColCount(std::max(grid.colCount(), 3 + qint32(mine->size())));
        grid.setRowCells(i + 1, std::move(cells));
    }

    if (stepTable && n > 0)
        grid.setRowCells(0, {QStringLiteral("     "), QStringLiteral("Total"), QStringLiteral("Average"),
                             QStringLiteral("Data")});
}

StringGrid initialGrid() { return StringGrid(6, 5, 1, 1); }

}  // namespace event_table

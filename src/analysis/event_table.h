#pragma once
// The three event tables: the log list laid out per event, one row per event line.
#include "analysis/string_grid.h"
#include "base/int32.h"

#include <QStringList>
#include <vector>

namespace event_table {

// Which table a build makes.
enum Table : qint32 {
    TimeStamps = 0,  // the raw time stamps
    StepTime1 = 1,   // steps from the log line just before, of any event
    StepTime2 = 2,   // steps from the same event's previous log line
};

// One log line, read once: its first field as written, its stamp (the first field read as
// tenths of a second) and its event (the second field). The fields are views into the line.
struct LogEntry {
    QStringView stampText;
    QStringView event;
    qint32 tenths = 0;
    // The stamp in milliseconds, in wrapping 32-bit arithmetic as the tables count.
    qint32 ms() const { return int32::wrappingMul(tenths, 100); }
};

// The entries look into the lines, which must outlive them.
std::vector<LogEntry> parseLog(const QStringList& logLines);
std::vector<LogEntry> parseLog(QStringList&& logLines) = delete;


// The log lines of every event line, in list order: a log line belongs to an event line when
// its event equals the line exactly, case and blanks included. Equal event lines share one list.
class EventLines {
public:
    EventLines(const QStringList& events, const std::vector<LogEntry>& log);
    EventLines(QStringList&& events, const std::vector<LogEntry>& log) = delete;
    // Indexes into the log of the lines of event line i.
    const std::vector<qint32>& of(qint32 i) const { return lines_[std::size_t(group_[std::size_t(i)])]; }
    // The first event line equal to line i (i itself when no earlier line equals it).
    qint32 firstEqual(qint32 i) const { return group_[std::size_t(i)]; }

private:
    std::vector<qint32> group_;               // event line -> its first equal line
    std::vector<std::vector<qint32>> lines_;  // first equal line -> its log lines
};

// The step of each of an event's log lines (indexes into the log, in list order) in a step table,
// in milliseconds: from the log line just before it (StepTime1) or from the event's previous log
// line (StepTime2), 0 standing in for a missing one.
std::vector<qint32> steps(qint32 tab, const std::vector<qint32>& lines, const std::vector<LogEntry>& log);

// Builds a table into the grid: n + 1 rows, the event names in column 0, totals and averages
// of the step tables in columns 1 and 2, one cell a log line of the row's event from column 3
// on. The column count only grows. Row 0 holds the column titles in the step tables.
// Equal event lines have equal rows: the row is made once and the grid's later equal rows share
// its cells, so the grid holds each log line's cell once however many lines name its event.
void build(StringGrid& grid, qint32 tab, const QStringList& events, const std::vector<LogEntry>& log);

// The grid the analysis window starts with: 6 rows and 5 columns, row 0 and column 0 fixed.
StringGrid initialGrid();

}  // namespace event_table

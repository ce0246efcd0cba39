#pragma once
// The summary statistics as a table: a header row naming the columns, then one row an event
// line with its name, its count of stamps, and the count, total, mean, standard deviation,
// minimum and maximum of its durations since the same event and since any event. Durations are
// in seconds with three decimals; a value that does not exist (the mean of no durations, the
// spread of one) is an empty cell.
#include "analysis/event_statistics.h"
#include "analysis/string_grid.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace summary_table {

// The header row's texts, column 0 ("Event") first.
const QStringList& columnTitles();

// Milliseconds as seconds with three decimals ("18.100", "-0.500"); a mean or a spread rounded
// to the nearest millisecond.
QString seconds(qint64 ms);
QString roundedSeconds(double ms);

// The table in a grid of its own: row 0 and column 0 fixed, as the view shows them.
StringGrid grid(const QStringList& events, const std::vector<event_statistics::EventSummary>& summaries);

}  // namespace summary_table

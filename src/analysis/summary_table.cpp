/*
 * Turns the statistics of events into a grid of text cells under a fixed header row. grid() lays
 * out an event's row as name, stamp count and two runs of six cells made by appendDurations(), so
 * the order of the cells there must match the order of columnTitles(). Exact durations go through
 * seconds(); means and spreads, which may hold fractions of a millisecond, go through
 * roundedSeconds().
 */
#include "analysis/summary_table.h"

#include <cmath>

namespace summary_table {
namespace {

// A missing value still appends an empty cell; leaving it out would shift the later cells under
// the wrong titles.
void appendDurations(QList<QString>& cells, const event_statistics::Durations& d) {
    cells.append(QString::number(d.count));
    cells.append(seconds(d.totalMs));
    cells.append(d.meanMs ? roundedSeconds(*d.meanMs) : QString());
    cells.append(d.sdMs ? roundedSeconds(*d.sdMs) : QString());
    cells.append(d.minMs ? seconds(*d.minMs) : QString());
    cells.append(d.maxMs ? seconds(*d.maxMs) : QString());
}

}  // namespace

// Two columns for the event, then six for each run of durations: 2 + 6 + 6 = 14. The workbook's
// Summary sheet uses the same titles, so a change here must be matched there.
const QStringList& columnTitles() {
    static const QStringList titles = {
        QStringLiteral("Event"),
        QStringLiteral("Stamps"),
        QStringLiteral("Steps since same"),
        QStringLiteral("Total since same (s)"),
        QStringLiteral("Mean since same (s)"),
        QStringLiteral("SD since same (s)"),
        QStringLiteral("Min since same (s)"),
        QStringLiteral("Max since same (s)"),
        QStringLiteral("Steps since any"),
        QStringLiteral("Total since any (s)"),
        QStringLiteral("Mean since any (s)"),
        QStringLiteral("SD since any (s)"),
        QStringLiteral("Min since any (s)"),
        QStringLiteral("Max since any (s)"),
    };
    return titles;
}

QString seconds(qint64 ms) {
    // Exact, digit by digit: whole milliseconds need no rounding.
    const qint64 magnitude = ms < 0 ? -ms : ms;
    // The sign is written apart because -500 / 1000 is 0 and would lose it: -500 gives "-", 0 and
    // 500, hence "-0.500".
    return QStringLiteral("%1%2.%3")
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

QString roundedSeconds(double ms) {
    // The bound of 9e15 below keeps the cast to qint64 in range; larger values and infinities take
    // the formatted path instead.
    const double rounded = std::round(ms);
    // A mean or spread that is a whole number of milliseconds reads exactly as a duration does.
    if (rounded == ms && std::abs(ms) < 9e15)
        return seconds(qint64(ms));
    // 1234.6 becomes "1.235". A small negative such as -0.4 comes out as "-0.000", which is why
    // that text is replaced by a plain zero.
    QString text = QString::number(ms / 1000.0, 'f', 3);
    if (text == QLatin1String("-0.000"))
        text = QStringLiteral("0.000");
    return text;
}

// Events and summaries are matched by index alone, so there must be a summary for every event, in
// the same order. With no events the table is just its header.
StringGrid grid(const QStringList& events, const std::vector<event_statistics::EventSummary>& summaries) {
    const QStringList& titles = columnTitles();
    const qint32 n = qint32(events.size());
    StringGrid table(n + 1, qint32(titles.size()), 1, 1);
    table.setRowCells(0, titles);
    for (qint32 i = 0; i < n; ++i) {
        const event_statistics::EventSummary& summary = summaries[std::size_t(i)];
        QList<QString> cells;
        cells.reserve(titles.size());
        cells.append(events[i]);
        cells.append(QString::number(summary.stamps));
        appendDurations(cells, summary.sinceSame);
        appendDurations(cells, summary.sinceAny);
        table.setRowCells(i + 1, std::move(cells));
    }
    return table;
}

}  // namespace summary_table

/*
 * Counts each event line's log lines and reduces their two kinds of duration to totals, extremes,
 * mean and spread. summarize() maps each name to its first event line, files every matching log
 * index under that line in one pass, and hands each list to durationsOf(). The map's keys are
 * views into the event strings, so the list must stay unchanged while it runs.
 */
#include "analysis/event_statistics.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace event_statistics {
namespace {

// Count, total, mean, extremes and the spread of the durations the lines have.
template <typename Duration>
Durations durationsOf(const std::vector<qint32>& lines, const std::vector<log_durations::Line>& log, Duration&& of) {
    Durations d;
    for (const qint32 j : lines) {
        const std::optional<qint64> ms = of(log[std::size_t(j)]);
        // A line without this duration, such as an event's first stamp for sinceSame, is left out
        // of count and mean instead of counting as 0.
        if (!ms)
            continue;
        ++d.count;
        d.totalMs += *ms;
        d.minMs = std::min(d.minMs.value_or(*ms), *ms);
        d.maxMs = std::max(d.maxMs.value_or(*ms), *ms);
    }
    if (d.count == 0)
        return d;
    const double mean = double(d.totalMs) / double(d.count);
    d.meanMs = mean;
    if (d.count < 2)
        return d;
    // From the deviations, in a second pass: equal durations give exactly 0.
    double squares = 0;
    for (const qint32 j : lines) {
        if (const std::optional<qint64> ms = of(log[std::size_t(j)])) {
            const double deviation = double(*ms) - mean;
            squares += deviation * deviation;
        }
    }
    // Durations 1000, 2000 and 3000 have mean 2000 and squares 2000000, so this gives sqrt(2000000
    // / 2) = 1000. The return above for fewer than two keeps the divisor from being 0.
    d.sdMs = std::sqrt(squares / double(d.count - 1));
    return d;
}

}  // namespace

std::vector<EventSummary> summarize(const QStringList& events, const std::vector<log_durations::Line>& log) {
    // The log lines of each name, found once however many event lines share it.
    QHash<QStringView, qint32> first;  // name -> its first event line
    first.reserve(events.size());
    for (qint32 i = 0; i < events.size(); ++i) {
        if (!first.contains(events[i]))
            first.insert(events[i], i);
    }
    std::vector<std::vector<qint32>> lines(std::size_t(events.size()));
    for (std::size_t j = 0; j < log.size(); ++j) {
        const auto it = first.constFind(log[j].event);
        if (it != first.constEnd())
            lines[std::size_t(it.value())].push_back(qint32(j));
    }

    std::vector<EventSummary> summaries(std::size_t(events.size()));
    for (qint32 i = 0; i < events.size(); ++i) {
        const qint32 own = first.value(events[i]);
        EventSummary& summary = summaries[std::size_t(i)];
        // The first equal line has a smaller index, so its summary is already finished and can be
        // copied.
        if (own != i) {
            summary = summaries[std::size_t(own)];
            continue;
        }
        const std::vector<qint32>& mine = lines[std::size_t(i)];
        summary.stamps = qint64(mine.size());
        summary.sinceSame = durationsOf(mine, log, [](const log_durations::Line& l) { return l.sinceSame; });
        summary.sinceAny = durationsOf(mine, log, [](const log_durations::Line& l) { return l.sinceAny; });
    }
    return summaries;
}

}  // namespace event_statistics

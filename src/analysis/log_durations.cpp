/*
 * Reads the log in one pass, giving each line its name, its time and its distances from earlier
 * lines. Durations are plain differences in list order, so stamps that run backwards give negative
 * ones.
 */
#include "analysis/log_durations.h"

#include "timing/time_stamp.h"

#include <QHash>

namespace log_durations {

QStringView eventOf(QStringView logLine) {
    // As the comma-field reader: a line of 5 characters or fewer has no fields.
    if (logLine.size() <= 5)
        return {};
    const qsizetype comma = logLine.indexOf(u',');
    if (comma < 0)
        return {};
    qsizetype first = comma + 1;
    qsizetype last = logLine.size();
    while (first < last && logLine[first].unicode() <= 32)
        ++first;
    while (last > first && logLine[last - 1].unicode() <= 32)
        --last;
    // Only the first comma splits the line, so "12.3, A, B " yields "A, B".
    return logLine.sliced(first, last - first);
}

std::vector<Line> read(const QStringList& logLines, const ExactStamps& exact) {
    std::vector<Line> lines(std::size_t(logLines.size()));
    QHash<QStringView, qint64> lastOfEvent;  // event -> its latest line's time so far
    for (qsizetype j = 0; j < logLines.size(); ++j) {
        Line& line = lines[std::size_t(j)];
        line.stampText = time_stamp::fieldView(logLines[j], 1);
        line.event = eventOf(logLines[j]);
        line.textMs = qint64(time_stamp::parse(line.stampText)) * 100;
        // The exact time has to be in place before the durations below, because ms() prefers it. A
        // duration may therefore run from a text time to an exact one.
        if (j < exact.size()) {
            line.exactMs = exact[j].ms;
            line.frame = exact[j].frame;
        }
        if (j > 0)
            line.sinceAny = line.ms() - lines[std::size_t(j) - 1].ms();
        // Lines without a name share the empty one and are measured against each other.
        const auto previous = lastOfEvent.find(line.event);
        if (previous != lastOfEvent.end()) {
            line.sinceSame = line.ms() - previous.value();
            previous.value() = line.ms();
        } else {
            lastOfEvent.insert(line.event, line.ms());
        }
    }
    return lines;
}

}  // namespace log_durations

#pragma once
// The log list read for measuring: each line's event, its time and the durations since the
// previous stamp of any event and of the same event, in whole milliseconds.
//
// A line's time is the exact time of the frame it was stamped on where that is known, else its
// stamp text read as the tables read it (every digit, in tenths of a second). Its event is
// everything after the stamp's comma, trimmed as the comma-field reader trims: a name that holds
// commas stays whole, where the tables read only up to its first comma.
#include <QList>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace log_durations {

// What is known of one log line beyond its text: the exact time (ms) and the number (from 0) of
// the frame it was stamped on. An empty field is not known; the line's time is then its stamp
// text's.
struct ExactStamp {
    std::optional<qint64> ms;
    std::optional<qint64> frame;
};

// One entry a log line, in the log list's order. Lines past the end of a shorter list (all of
// them for an empty one) are read from their stamp text alone.
using ExactStamps = QList<ExactStamp>;

struct Line {
    QStringView stampText;  // the first field, as written
    QStringView event;      // the rest after the first comma, trimmed; empty without a comma
    qint64 textMs = 0;      // the stamp text's time
    std::optional<qint64> exactMs;
    std::optional<qint64> frame;
    // Since the log line just before (of any event); none for the log's first line.
    std::optional<qint64> sinceAny;
    // Since the previous line of the same event; none for the event's first line.
    std::optional<qint64> sinceSame;

    qint64 ms() const { return exactMs.value_or(textMs); }
};

// The lines look into the log's text, which must outlive them.
std::vector<Line> read(const QStringList& logLines, const ExactStamps& exact = {});
std::vector<Line> read(QStringList&& logLines, const ExactStamps& exact = {}) = delete;

// The event of a log line, as read() finds it.
QStringView eventOf(QStringView logLine);

}  // namespace log_durations

#pragma once
// Summary statistics of each event line: how often it was stamped, and the durations from the
// previous stamp of the same event (its cycle time) and from the previous stamp of any event.
// They are the step times of the tables without the step measured from time 0 that stands in
// for a missing previous stamp: an event's first step since the same event, and the log's first
// line's step since any.
#include "analysis/log_durations.h"

#include <QStringList>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace event_statistics {

// Durations in milliseconds.
struct Durations {
    qint64 count = 0;
    qint64 totalMs = 0;
    std::optional<double> meanMs;  // with one duration or more
    std::optional<double> sdMs;    // the sample standard deviation (n - 1), with two or more
    std::optional<qint64> minMs;
    std::optional<qint64> maxMs;
};

struct EventSummary {
    qint64 stamps = 0;
    Durations sinceSame;
    Durations sinceAny;
};

// One summary an event line, in the list's order. A log line belongs to an event line when its
// event (see log_durations) equals the line exactly, case and blanks included; equal event lines
// get equal summaries.
std::vector<EventSummary> summarize(const QStringList& events, const std::vector<log_durations::Line>& log);

}  // namespace event_statistics

#pragma once
// Time stamp text "MMM:SS.D" and the comma-field reader of log lines.
#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>

namespace time_stamp {

// Milliseconds to time stamp text; tenths are cut off, never rounded. Values outside
// 0..59,999,999 still give a readable text: a "-" before the text of the magnitude, and all the
// minute digits from 1000 minutes on ("1000:00.0").
QString format(qint32 ms);

// Reads every digit in order as a count of tenths of a second; the digit after a ':' weighs 6.
// Only the first 255 characters count; the arithmetic wraps like 32-bit signed integers.
qint32 parse(QStringView text);

// The milliseconds that `text` names when it is exactly time stamp text ("MMM:SS.D", seconds
// below 60); nothing for any other text. A log line's first field read this way is the time to
// go back to.
std::optional<qint32> stampMs(QStringView text);

// Field k (counted from 1) of a comma-separated line, trimmed of characters <= ' ' at both ends;
// empty when the line has 5 characters or fewer or no such field.
QString field(const QString& line, qint32 k);
// The same field as a view into the line, for readers that go through many lines.
QStringView fieldView(QStringView line, qint32 k);

}  // namespace time_stamp

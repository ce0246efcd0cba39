#pragma once
// The log as a sheet: one row a log line with its event, its stamp text, its time in seconds,
// the frame number and exact time where they are known, and the durations since the previous
// stamp of any event and of the same event. Also as CSV text (RFC 4180): UTF-8 behind a
// byte-order mark (as spreadsheets recognise it), CR LF after every row, a field that holds a
// comma, a double quote or a line break put in double quotes with its own quotes doubled.
#include "analysis/log_durations.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace log_sheet {

// The header row's texts.
const QStringList& columnTitles();

// Milliseconds as the shortest exact decimal of seconds: "18.1", "4.767", "-1", "0".
QString decimalSeconds(qint64 ms);

// The CSV file's bytes: the header row, then a row a line.
QByteArray csv(const std::vector<log_durations::Line>& lines);

}  // namespace log_sheet

#pragma once
// The frames of a saved log, in a file beside it: the log file's name with ".frames" appended
// (pouring.txt.csv.frames). The log file itself stays plain "stamp , name" text; this file gives
// back, on loading, the exact frame each line was logged on.
//
// The file is UTF-8 (ASCII in fact), lines ended by LF (CR LF is read as well):
//   cuemark-frames 1               the format and its version
//   log-sha1 <40 hex digits>       the SHA-1 of the log file's bytes, byte-order mark included
//   log-lines <N>                  the number of lines of the log file
// and then one line for each line of the log, in the log file's order: "<number> <ms>" (the
// frame's number from the first frame, 0, and its time in milliseconds from the first frame)
// for a line logged on a frame, an empty line for one without.
//
// It belongs to a log when the log file's bytes have that SHA-1 and that many lines, and each
// frame's time makes exactly the stamp its log line begins with (its first field); a file that
// fails any of this, or is not of this format and version, is ignored and the log's lines come
// without frames. So a log changed in any way since it was saved (in a spreadsheet, by another
// save) never gets frames that were not logged with its lines.
#include "logger/log_line.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace frame_file {

constexpr int kVersion = 1;

// "<log file name>.frames".
QString nameFor(const QString& logFileName);

// Whether a save of these lines needs the file: only lines logged on a frame do.
bool needed(const LogLines& lines);

// The file for these lines, saved as `logBytes` (the log file's bytes).
QByteArray serialize(const LogLines& lines, QByteArrayView logBytes);

// The frames the file gives the lines of a log file (`lines`, in the file's order, whose bytes
// have the SHA-1 `logSha1`), one for each line; nothing when the file does not belong to it.
std::optional<QList<std::optional<LogFrame>>> parse(QByteArrayView bytes, const QStringList& lines,
                                                    QByteArrayView logSha1);

// Whether a file of frames lies beside the log file: only then does a load need the log's SHA-1,
// which costs a pass over its bytes.
bool besideLog(const QString& logFileName);

// The frames that the file beside the log file `logFileName` gives its lines (`lines`, whose
// bytes have the SHA-1 `logSha1`), one for each line, when there is a file that belongs to it;
// nothing otherwise (also when it cannot be read).
std::optional<QList<std::optional<LogFrame>>> read(const QString& logFileName, const QStringList& lines,
                                                   QByteArrayView logSha1);

}  // namespace frame_file

#pragma once
// A line of the log list: its text and, for a line logged from a video, the frame it was logged
// on. The text is what the list shows and the log file holds; the frame is known only to the
// program (and to the file saved beside the log, frame_file.h).
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

// The frame shown when a stamp was taken: its exact time in milliseconds from the first frame
// (the time the counter reads, of which the stamp text keeps the tenths) and its number, the
// first frame being 0.
struct LogFrame {
    qint32 ms = 0;
    qint32 number = 0;
    bool operator==(const LogFrame&) const = default;
};

struct LogLine {
    QString text;
    std::optional<LogFrame> frame;  // none for a line typed, loaded without its frames or logged without a video
    bool operator==(const LogLine&) const = default;
};

using LogLines = QList<LogLine>;

namespace log_line {

// The texts of the lines, in order (each text shared, not copied).
QStringList texts(const LogLines& lines);
// Lines of these texts, none with a frame.
LogLines withoutFrames(QStringList texts);
// What hovering a line with a frame shows: "frame 143 · 4.767 s".
QString describe(const LogFrame& frame);

}  // namespace log_line

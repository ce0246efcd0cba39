/*
 * Converts log lines to plain texts, which drops their frames, and back, and words a frame as text
 * for display.
 */
#include "logger/log_line.h"

namespace log_line {

QStringList texts(const LogLines& lines) {
    QStringList out;
    out.reserve(lines.size());
    for (const LogLine& line : lines)
        out.append(line.text);
    return out;
}

LogLines withoutFrames(QStringList texts) {
    LogLines out;
    out.reserve(texts.size());
    for (QString& text : texts)
        out.append(LogLine{std::move(text), std::nullopt});
    return out;
}

QString describe(const LogFrame& frame) {
    // Whole milliseconds, so "4.767 s" rather than the rounded "4.77 s" of a floating-point text.
    const qint64 ms = frame.ms;
    // The sign is kept apart because division alone would lose it: -50 ms has 0 whole seconds and
    // reads "-0.050 s".
    const qint64 magnitude = ms < 0 ? -ms : ms;
    return QStringLiteral("frame %1 \u00b7 %2%3.%4 s")
        .arg(frame.number)
        .arg(ms < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000)
        .arg(magnitude % 1000, 3, 10, QLatin1Char('0'));
}

}  // namespace log_line

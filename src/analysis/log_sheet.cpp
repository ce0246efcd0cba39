/*
 * Writes measured log lines as CSV in UTF-8, a title row first. csv() gathers each row as text,
 * and endRow converts it to bytes and empties it for the next. Fields are written by position, so
 * their order must match columnTitles().
 */
#include "analysis/log_sheet.h"

namespace log_sheet {
namespace {

void appendField(QString& row, QStringView field) {
    // A comma or line break would otherwise split the field. Quotes inside are doubled, so a"b is
    // written as "a""b".
    const bool quoted = field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r');
    if (!quoted) {
        row += field;
        return;
    }
    row += u'"';
    for (const QChar c : field) {
        if (c == u'"')
            row += u'"';
        row += c;
    }
    row += u'"';
}

void appendNumber(QString& row, const std::optional<qint64>& ms) {
    // An unknown time leaves the field empty, which keeps it apart from a real 0.
    if (ms)
        row += decimalSeconds(*ms);
}

}  // namespace

const QStringList& columnTitles() {
    static const QStringList titles = {
        QStringLiteral("Event"),          QStringLiteral("Stamp"),
        QStringLiteral("Time (s)"),       QStringLiteral("Frame"),
        QStringLiteral("Exact time (s)"), QStringLiteral("Since previous (s)"),
        QStringLiteral("Since same event (s)"),
    };
    return titles;
}

QString decimalSeconds(qint64 ms) {
    // The sign is handled apart because -50 / 1000 is 0 and would lose the minus; this way -50
    // gives -0.05.
    const qint64 magnitude = ms < 0 ? -ms : ms;
    QString text = QString::number(magnitude / 1000);
    if (const qint64 fraction = magnitude % 1000) {
        // Padding to three digits keeps the leading zeros: 1050 has the fraction 50, padded to
        // "050" and trimmed to "05", giving 1.05. The fraction is not 0 here, so a digit remains.
        QString digits = QStringLiteral("%1").arg(fraction, 3, 10, QLatin1Char('0'));
        while (digits.endsWith(QLatin1Char('0')))
            digits.chop(1);
        text += QLatin1Char('.') + digits;
    }
    return ms < 0 ? QLatin1Char('-') + text : text;
}

QByteArray csv(const std::vector<log_durations::Line>& lines) {
    // The UTF-8 byte order mark lets spreadsheet programs recognise the encoding.
    QByteArray out("\xEF\xBB\xBF");
    QString row;
    const auto endRow = [&] {
        row += QLatin1String("\r\n");
        out += row.toUtf8();
        row.clear();
    };
    const QStringList& titles = columnTitles();
    for (qsizetype c = 0; c < titles.size(); ++c) {
        if (c > 0)
            row += u',';
        appendField(row, titles[c]);
    }
    endRow();
    for (const log_durations::Line& line : lines) {
        appendField(row, line.event);
        row += u',';
        appendField(row, line.stampText);
        row += u',';
        row += decimalSeconds(line.textMs);
        row += u',';
        if (line.frame)
            row += QString::number(*line.frame);
        row += u',';
        appendNumber(row, line.exactMs);
        row += u',';
        appendNumber(row, line.sinceAny);
        row += u',';
        appendNumber(row, line.sinceSame);
        endRow();
    }
    return out;
}

}  // namespace log_sheet

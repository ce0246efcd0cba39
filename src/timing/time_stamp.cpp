#include "timing/time_stamp.h"

#include <cstdint>
#include <cstdlib>

namespace time_stamp {

QString format(qint32 ms) {
    if (ms >= 0 && ms < 60000000) {
        // The common case, written digit by digit: it runs for every counter tick and table cell.
        const char16_t text[8] = {
            char16_t(u'0' + ms / 6000000),          char16_t(u'0' + ms % 6000000 / 600000),
            char16_t(u'0' + ms % 600000 / 60000),   u':',
            char16_t(u'0' + ms % 60000 / 10000),    char16_t(u'0' + ms % 10000 / 1000),
            u'.',                                   char16_t(u'0' + ms % 1000 / 100),
        };
        return QString(reinterpret_cast<const QChar*>(text), 8);
    }
    // Work on the magnitude in 64 bits so that the 32-bit minimum has one too.
    const qint64 magnitude = std::llabs(static_cast<qint64>(ms));
    const qint64 minutes = magnitude / 60000;
    const int seconds = static_cast<int>((magnitude % 60000) / 1000);
    const int tenths = static_cast<int>((magnitude % 1000) / 100);

    QString text;
    if (ms < 0)
        text += QLatin1Char('-');
    text += QStringLiteral("%1:%2.%3")
                .arg(minutes, 3, 10, QLatin1Char('0'))
                .arg(seconds, 2, 10, QLatin1Char('0'))
                .arg(tenths);
    return text;
}

qint32 parse(QStringView text) {
    // The text is first narrowed to one byte a character; a character outside the code page
    // becomes one '?', so a surrogate pair counts as one character of the 255.
    std::uint32_t value = 0;  // unsigned, so that overflow wraps as specified
    std::uint32_t weight = 10;
    int characters = 0;
    for (qsizetype i = 0; i < text.size() && characters < 255; ++i, ++characters) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            value = value * weight + (u - u'0');
        weight = (u == u':') ? 6 : 10;
    }
    return static_cast<qint32>(value);
}

std::optional<qint32> stampMs(QStringView text) {
    if (text.size() != 8 || text[3] != u':' || text[6] != u'.')
        return std::nullopt;
    auto digit = [&](int i) { return text[i] >= u'0' && text[i] <= u'9' ? int(text[i].unicode() - u'0') : -1; };
    int d[8];
    for (int i : {0, 1, 2, 4, 5, 7}) {
        d[i] = digit(i);
        if (d[i] < 0)
            return std::nullopt;
    }
    if (d[4] > 5)
        return std::nullopt;
    const int minutes = d[0] * 100 + d[1] * 10 + d[2];
    return minutes * 60000 + (d[4] * 10 + d[5]) * 1000 + d[7] * 100;
}

QStringView fieldView(QStringView line, qint32 k) {
    if (line.size() <= 5)
        return {};
    qsizetype pos = 0;
    for (qint32 commas = 0; commas < k - 1;) {
        if (pos >= line.size())
            return {};
        if (line[pos] == u',')
            ++commas;
        ++pos;
    }
    qsizetype end = line.indexOf(u',', pos);
    if (end < 0)
        end = line.size();
    qsizetype first = pos;
    while (first < end && line[first].unicode() <= 32)
        ++first;
    qsizetype last = end;
    while (last > first && line[last - 1].unicode() <= 32)
        --last;
    return line.sliced(first, last - first);
}

QString field(const QString& line, qint32 k) { return fieldView(line, k).toString(); }

}  // namespace time_stamp

#include "logger/log_order.h"

#include <algorithm>
#include <vector>

namespace log_order {
namespace {

inline char16_t fold(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return char16_t(QChar::toCaseFolded(char32_t(c)));
}

}  // namespace

int compare(QStringView a, QStringView b) {
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    const qsizetype n = std::min(a.size(), b.size());
    int tie = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = pa[i];
        const char16_t y = pb[i];
        if (x == y)
            continue;
        const char16_t fx = fold(x);
        const char16_t fy = fold(y);
        if (fx != fy)
            return fx < fy ? -1 : 1;
        if (tie == 0)
            tie = x < y ? -1 : 1;
    }
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return tie;
}

namespace {

inline QStringView textOf(const QString& line) { return line; }
inline QStringView textOf(const LogLine& line) { return line.text; }

template <typename Lines>
qsizetype insertionIndexIn(const Lines& lines, QStringView line) {
    qsizetype low = 0;
    qsizetype high = lines.size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (compare(line, textOf(lines.at(mid))) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

}  // namespace

qsizetype insertionIndex(const QStringList& lines, QStringView line) { return insertionIndexIn(lines, line); }
qsizetype insertionIndex(const LogLines& lines, QStringView line) { return insertionIndexIn(lines, line); }

namespace {

// The first eight characters of a line, folded, one byte each, as one number whose order never
// contradicts compare(): a folded character below 255 is its own byte; a larger one becomes 255
// and ends the key (the bytes after it stay 0), since 255 stands for many characters; a line
// shorter than eight characters is padded with 0. Lines with equal keys are compared in full.
quint64 sortKey(QStringView line) {
    const char16_t* p = line.utf16();
    const qsizetype n = std::min<qsizetype>(line.size(), 8);
    quint64 key = 0;
    for (qsizetype i = 0; i < 8; ++i) {
        unsigned byte = 0;
        if (i < n)
            byte = std::min<unsigned>(fold(p[i]), 255);
        key |= quint64(byte) << (8 * (7 - i));
        if (byte == 255)
            break;
    }
    return key;
}

template <typename Lines>
bool inOrder(const Lines& lines) {
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (compare(textOf(lines.at(i - 1)), textOf(lines.at(i))) > 0)
            return false;
    return true;
}

// The order of the lines as one-by-one insertion leaves them: the indexes of the lines, sorted.
// Sorting short keys first keeps most comparisons to one integer. Lines that compare equal are
// the same text, but not always the same line (two stamps of one tenth may have different
// frames): they keep their order, as one-by-one insertion puts an equal line after the others.
template <typename Lines>
std::vector<qsizetype> sortedOrder(const Lines& lines) {
    struct Entry {
        quint64 key;
        qsizetype index;
    };
    std::vector<Entry> entries(size_t(lines.size()));
    for (qsizetype i = 0; i < lines.size(); ++i)
        entries[size_t(i)] = {sortKey(textOf(lines.at(i))), i};
    std::sort(entries.begin(), entries.end(), [&lines](const Entry& a, const Entry& b) {
        if (a.key != b.key)
            return a.key < b.key;
        const int order = compare(textOf(lines.at(a.index)), textOf(lines.at(b.index)));
        return order != 0 ? order < 0 : a.index < b.index;
    });
    std::vector<qsizetype> order(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        order[i] = entries[i].index;
    return order;
}

template <typename Lines>
void sortLines(Lines& lines) {
    // A log saved by the program is in order already: then there is nothing to move.
    if (inOrder(lines))
        return;
    const std::vector<qsizetype> order = sortedOrder(lines);
    Lines sorted;
    sorted.reserve(lines.size());
    for (qsizetype index : order)
        sorted.append(std::move(lines[index]));
    lines = std::move(sorted);
}

}  // namespace

void sortAsInserted(QStringList& lines) { sortLines(lines); }
void sortAsInserted(LogLines& lines) { sortLines(lines); }

LogLines sortedAsInserted(QStringList texts, const QList<std::optional<LogFrame>>& frames) {
    const auto frameOf = [&frames](qsizetype index) {
        return frames.isEmpty() ? std::nullopt : frames.at(index);
    };
    LogLines lines;
    lines.reserve(texts.size());
    if (inOrder(texts)) {
        for (qsizetype i = 0; i < texts.size(); ++i)
            lines.append(LogLine{std::move(texts[i]), frameOf(i)});
        return lines;
    }
    const std::vector<qsizetype> order = sortedOrder(texts);
    for (qsizetype index : order)
        lines.append(LogLine{std::move(texts[index]), frameOf(index)});
    return lines;
}

}  // namespace log_order

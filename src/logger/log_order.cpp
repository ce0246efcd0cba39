#include "logger/log_order.h"

#include <algorithm>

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

qsizetype insertionIndex(const QStringList& lines, QStringView line) {
    qsizetype low = 0;
    qsizetype high = lines.size();
    while (low < high) {
        const qsizetype mid = low + (high - low) / 2;
        if (compare(line, lines.at(mid)) < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

void sortAsInserted(QStringList& lines) {
    std::stable_sort(lines.begin(), lines.end(),
                     [](const QString& a, const QString& b) { return compare(a, b) < 0; });
}

}  // namespace log_order

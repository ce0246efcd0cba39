#include "logger/windows1252.h"

namespace windows1252 {
namespace {

// 0x80..0x9F; 0 marks the five bytes the code page leaves undefined, read as C1 controls.
constexpr char16_t kHigh[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// The byte of a character from 0x80 up, or '?' when the code page has none.
char highByte(char16_t u) {
    if (u >= 0xA0 && u <= 0xFF)
        return char(u);
    for (int k = 0; k < 32; ++k) {
        if (kHigh[k] == u)
            return char(0x80 + k);
    }
    if (u >= 0x80 && u <= 0x9F)
        return char(u);  // the undefined bytes come back as they were read
    return '?';
}

}  // namespace

QString decode(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80]) ? kHigh[b - 0x80] : char16_t(b);
    }
    return text;
}

QByteArray encode(const QString& text) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    qsizetype n = 0;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = in[i];
        if (u < 0x80) {
            out[n++] = char(u);
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(in[i + 1]))
            ++i;  // one character outside the code page: one '?'
        out[n++] = highByte(u);
    }
    bytes.truncate(n);
    return bytes;
}

bool canEncode(QStringView text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 && highByte(u) == '?')
            return false;
    }
    return true;
}

}  // namespace windows1252

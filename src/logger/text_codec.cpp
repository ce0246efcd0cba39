#include "logger/text_codec.h"

#include "logger/windows1252.h"

#include <QStringDecoder>

namespace text_codec {
namespace {

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char m : mark)
        if (static_cast<unsigned char>(bytes[i++]) != m)
            return false;
    return true;
}

QString decodeUtf16(const char* data, qsizetype size, bool littleEndian) {
    const qsizetype units = size / 2;
    QString text(units + (size % 2), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned char b0 = in[2 * i];
        const unsigned char b1 = in[2 * i + 1];
        out[i] = littleEndian ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    }
    if (size % 2)
        out[units] = char16_t(0xFFFD);
    return text;
}

QString decodeUtf8(QByteArrayView bytes) {
    // A second mark right after the first is text, not another mark to skip.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

QByteArray encodeUtf16(const QString& text, bool littleEndian) {
    QByteArray bytes(2 + 2 * text.size(), Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(bytes.data());
    out[0] = littleEndian ? 0xFF : 0xFE;
    out[1] = littleEndian ? 0xFE : 0xFF;
    const char16_t* in = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = in[i];
        out[2 + 2 * i] = littleEndian ? (u & 0xFF) : (u >> 8);
        out[3 + 2 * i] = littleEndian ? (u >> 8) : (u & 0xFF);
    }
    return bytes;
}

}  // namespace

Decoded decode(const QByteArray& bytes) {
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return {Encoding::Utf8, decodeUtf8(QByteArrayView(bytes).sliced(3))};
    if (startsWith(bytes, {0xFF, 0xFE}))
        return {Encoding::Utf16LE, decodeUtf16(bytes.constData() + 2, bytes.size() - 2, true)};
    if (startsWith(bytes, {0xFE, 0xFF}))
        return {Encoding::Utf16BE, decodeUtf16(bytes.constData() + 2, bytes.size() - 2, false)};
    return {Encoding::Ansi, windows1252::decode(bytes)};
}

QByteArray encode(const QString& text, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
    case Encoding::Utf16LE:
        return encodeUtf16(text, true);
    case Encoding::Utf16BE:
        return encodeUtf16(text, false);
    case Encoding::Ansi:
        break;
    }
    return windows1252::encode(text);
}

QStringList splitLines(QStringView text) {
    QStringList lines;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.sliced(start, i - start).toString());
        if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.sliced(start).toString());
    return lines;
}

QString toEditorText(QStringView text) {
    QString out;
    out.reserve(text.size());
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == u'\r') {
            out.append(QLatin1Char('\n'));
            if (i + 1 < n && p[i + 1] == u'\n')
                ++i;
        } else {
            out.append(QChar(p[i]));
        }
    }
    return out;
}

QString fromEditorText(QStringView text) {
    QString out;
    out.reserve(text.size() + text.count(u'\n'));
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out.append(QLatin1Char('\r'));
        out.append(c);
    }
    return out;
}

QString logFileText(const QStringList& lines) {
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& line : lines) {
        text.append(line);
        text.append(QLatin1String("\r\n"));
    }
    return text;
}

}  // namespace text_codec

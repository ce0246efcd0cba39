/*
 * Turns the bytes of event list and log files into text and back, for a whole file or for one that
 * arrives in pieces. Decoding matches the first bytes against the known marks, drops the mark and
 * passes the rest to one decoder per encoding. Whole-file and piecewise decoding share these
 * steps; the piecewise one also holds back bytes until a character is complete. Line cutting and
 * break conversion work on the decoded text, and their piecewise forms remember a final CR so that
 * a CR LF split between pieces counts once. Encoding runs the other way: mark, text, then tail.
 */
#include "logger/text_codec.h"

#include "logger/windows1252.h"


namespace text_codec {
namespace {

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    // The length test above keeps the loop inside the array. The cast below matters where char is
    // signed: 0xEF would be negative there and never equal the mark's byte.
    qsizetype i = 0;
    for (unsigned char m : mark)
        if (static_cast<unsigned char>(bytes[i++]) != m)
            return false;
    return true;
}

QString decodeUtf16(const char* data, qsizetype size, bool littleEndian) {
    // Whole code units only; an odd last byte is the caller's to keep.
    const qsizetype units = size / 2;
    QString text(units, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data);
    // Units are put together from single bytes, so neither the machine's byte order nor the
    // alignment of the data matters: 41 00 gives U+0041 as little-endian and U+4100 as big-endian.
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned char b0 = in[2 * i];
        const unsigned char b1 = in[2 * i + 1];
        out[i] = littleEndian ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1);
    }
    return text;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 character that starts these `size` bytes (of which the first is
// 0x80 or above), or 0 when none does: the well-formed sequences of the Unicode standard, so
// that each character has one form only and its bytes come back when it is encoded again.
int validSequence(const unsigned char* b, qsizetype size) {
    const unsigned char lead = b[0];
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // no overlong forms
        else if (lead == 0xED)
            high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut off by the end is refused before b[1] is read.
    // The narrowed range then does its work: E0 80 80 fails because 80 is below A0.
    if (size < length || b[1] < low || b[1] > high)
        return 0;
    for (int k = 2; k < length; ++k)
        if (!continuation(b[k]))
            return 0;
    return length;
}

QString decodeUtf8(QByteArrayView bytes) {
    // A second mark right after the first is text, not another mark to skip. The bytes are the
    // whole file, so a sequence cut off at its end is as broken as it would be anywhere else in
    // the file: each of its bytes is a stray byte.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    QString text(n, Qt::Uninitialized);  // never more code units than bytes
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype used = 0;
    for (qsizetype i = 0; i < n;) {
        const unsigned char lead = b[i];
        if (lead < 0x80) {
            out[used++] = lead;
            ++i;
            continue;
        }
        const int length = validSequence(b + i, n - i);
        if (length == 0) {
            // Only the lead is consumed, and the bytes after it are tried afresh as possible
            // starts. E2 82 41 gives U+DCE2, U+DC82 and then a plain 'A'.
            out[used++] = char16_t(kStrayByteBase + lead);
            ++i;
            continue;
        }
        // The shift leaves the lead's payload bits: five for a length of 2, four for 3, three for
        // 4. E2 82 AC starts with 2, becomes 0x82, and ends as U+20AC.
        char32_t code = lead & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k)
            code = (code << 6) | (b[i + k] & 0x3F);
        if (code >= 0x10000) {
            out[used++] = QChar::highSurrogate(code);
            out[used++] = QChar::lowSurrogate(code);
        } else {
            out[used++] = char16_t(code);
        }
        i += length;
    }
    text.truncate(used);
    return text;
}

QByteArray encodeUtf8(QStringView text) {
    // A surrogate pair takes four bytes for two units, which stays within this bound.
    QByteArray bytes(3 * text.size(), Qt::Uninitialized);  // a code unit takes three bytes at most
    char* out = bytes.data();
    qsizetype used = 0;
    const auto put = [&](char32_t code) {
        if (code < 0x80) {
            out[used++] = char(code);
        } else if (code < 0x800) {
            out[used++] = char(0xC0 | (code >> 6));
            out[used++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out[used++] = char(0xE0 | (code >> 12));
            out[used++] = char(0x80 | ((code >> 6) & 0x3F));
            out[used++] = char(0x80 | (code & 0x3F));
        } else {
            out[used++] = char(0xF0 | (code >> 18));
            out[used++] = char(0x80 | ((code >> 12) & 0x3F));
            out[used++] = char(0x80 | ((code >> 6) & 0x3F));
            out[used++] = char(0x80 | (code & 0x3F));
        }
    };
    const char16_t* in = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (u < 0x80) {
            out[used++] = char(u);
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(in[i + 1])) {
            // The pair is taken as a whole, its low half skipped, because that half can lie in the
            // stray byte range. U+1F480 is D83D DC80; looked at alone, DC80 would be written as
            // the single byte 80.
            put(QChar::surrogateToUcs4(u, in[i + 1]));
            ++i;
        } else if (isStrayByte(u)) {
            out[used++] = char(u - kStrayByteBase);
        } else if (QChar::isSurrogate(u)) {
            // A surrogate encoded as three bytes would not be valid UTF-8, and validSequence would
            // refuse it on the next read.
            put(0xFFFD);
        } else {
            put(u);
        }
    }
    bytes.truncate(used);
    return bytes;
}

QByteArray encodeUtf16(const QString& text, bool littleEndian) {
    // Two bytes for the mark, then two for each code unit, so unit i starts at offset 2 + 2 * i.
    // Surrogates get no special treatment and are copied like other units.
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

// What markOf found: the encoding, and how many bytes to skip before the text starts, 0 when there
// is no mark.
struct Mark {
    Encoding encoding;
    qsizetype length;
};

// The encoding a file's first bytes announce, tested in this order.
Mark markOf(const QByteArray& bytes) {
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return {Encoding::Utf8, 3};
    if (startsWith(bytes, {0xFF, 0xFE}))
        return {Encoding::Utf16LE, 2};
    if (startsWith(bytes, {0xFE, 0xFF}))
        return {Encoding::Utf16BE, 2};
    return {Encoding::Ansi, 0};
}

// Decodes bytes that follow the mark; for UTF-16 only the whole code units among them.
QString decodeBody(QByteArrayView bytes, Encoding encoding) {
    switch (encoding) {
    case Encoding::Utf8:
        return decodeUtf8(bytes);
    case Encoding::Utf16LE:
        return decodeUtf16(bytes.data(), bytes.size(), true);
    case Encoding::Utf16BE:
        return decodeUtf16(bytes.data(), bytes.size(), false);
    case Encoding::Ansi:
        break;
    }
    // fromRawData wraps the bytes without copying them, so the temporary array must not outlive
    // the caller's buffer.
    return windows1252::decode(QByteArray::fromRawData(bytes.data(), bytes.size()));
}

// How many of these UTF-8 bytes end before a sequence that the next bytes may finish.
qsizetype wholeUtf8(QByteArrayView bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype i = bytes.size();
    int continuations = 0;
    // Steps back over the continuation bytes at the end to find their lead. For 41 E2 82 it passes
    // 82 and finds E2, which needs three bytes but has two, so 1 is returned: 'A' can be decoded
    // and the other two wait.
    while (i > 0 && continuations < 4 && (b[i - 1] & 0xC0) == 0x80) {
        --i;
        ++continuations;
    }
    if (i == 0 || b[i - 1] < 0xC0)
        return bytes.size();  // no lead byte close to the end: nothing is waiting for more
    const unsigned char lead = b[i - 1];
    // The length is judged by the lead alone, even one that is never valid, such as C0. That only
    // delays its bytes; validSequence decides about them once they are decoded.
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return continuations + 1 < length ? i - 1 : bytes.size();
}

bool isUtf16(Encoding encoding) { return encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE; }

}  // namespace

Decoded decode(const QByteArray& bytes) {
    const Mark mark = markOf(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(mark.length);
    Decoded decoded{mark.encoding, decodeBody(body, mark.encoding), {}};
    // decodeUtf16 rounds down to whole units, so the odd byte is not in the text yet: a body of
    // five bytes gives two units and a tail of one byte.
    if (isUtf16(mark.encoding) && body.size() % 2)
        decoded.tail = body.last(1).toByteArray();
    return decoded;
}

QString PieceDecoder::decode(QByteArrayView piece) {
    held_.append(piece.data(), piece.size());
    if (!known_) {
        // The longest mark has three bytes, so with fewer the encoding is still open. The bytes
        // stay in held_ until more come or finish() is called.
        if (held_.size() < 3)
            return {};
        detect();
    }
    return decodeHeld(false);
}

QString PieceDecoder::finish() {
    // A file shorter than three bytes gets here with its encoding undecided; FF FE alone becomes
    // UTF-16 little-endian with an empty text.
    if (!known_)
        detect();
    return decodeHeld(true);
}

void PieceDecoder::detect() {
    const Mark mark = markOf(held_);
    encoding_ = mark.encoding;
    // Removed once only, so the same bytes further on are decoded as text.
    held_.remove(0, mark.length);
    known_ = true;
}

QString PieceDecoder::decodeHeld(bool last) {
    // Everything held is ready unless a character may be cut. UTF-16 leaves an odd byte behind
    // even at the end, where it becomes the tail; UTF-8 holds nothing back at the end, so an
    // unfinished sequence turns into stray bytes.
    qsizetype ready = held_.size();
    if (isUtf16(encoding_))
        ready -= ready % 2;
    else if (!last && encoding_ == Encoding::Utf8)
        ready = wholeUtf8(held_);
    QString text = decodeBody(QByteArrayView(held_).first(ready), encoding_);
    held_.remove(0, ready);
    if (last) {
        tail_ = std::move(held_);  // the odd last byte of UTF-16
        held_.clear();
    }
    return text;
}

void LineCutter::add(QStringView piece) {
    if (piece.isEmpty())
        return;
    if (afterCR_ && piece.startsWith(u'\n'))
        piece = piece.sliced(1);  // the LF of a CR LF cut in two
    // Cleared even when the piece was just that LF, so another LF in the next piece counts as a
    // break of its own.
    afterCR_ = false;
    if (piece.isEmpty())
        return;
    afterCR_ = piece.endsWith(u'\r');
    const bool endsWithBreak = afterCR_ || piece.endsWith(u'\n');
    QStringList cut = splitLines(piece);
    // A piece that is not empty gives at least one line, so first() exists. With "ab" left over,
    // the piece "c\nd" completes the line "abc" and leaves "d" as the new partial line.
    cut.first().prepend(partial_);
    partial_.clear();
    if (!endsWithBreak)
        partial_ = cut.takeLast();
    lines_.append(std::move(cut));
}

QStringList LineCutter::finish() {
    // An empty partial line means the text ended with a break or had no text at all, and neither
    // makes a further line, just as in splitLines. The lines are moved out, so this is called
    // once, at the end.
    if (!partial_.isEmpty())
        lines_.append(std::move(partial_));
    return std::move(lines_);
}

void EditorTextBuilder::add(QStringView piece) {
    if (piece.isEmpty())
        return;
    if (afterCR_ && piece.startsWith(u'\n'))
        piece = piece.sliced(1);
    afterCR_ = false;
    if (piece.isEmpty())
        return;
    afterCR_ = piece.endsWith(u'\r');
    const qsizetype before = text_.size();
    text_.append(toEditorText(piece));
    // Counted in the converted text, where a CR LF is already one '\n', and only from the old end
    // on, so earlier pieces are not scanned again.
    breaks_ += QStringView(text_).sliced(before).count(u'\n');
}

QByteArray encode(const QString& text, Encoding encoding, QByteArrayView tail) {
    QByteArray bytes;
    switch (encoding) {
    case Encoding::Utf8:
        // The UTF-8 mark is added here, while encodeUtf16 writes its own; Windows-1252 has none.
        bytes = QByteArray("\xEF\xBB\xBF", 3) + encodeUtf8(text);
        break;
    case Encoding::Utf16LE:
        bytes = encodeUtf16(text, true);
        break;
    case Encoding::Utf16BE:
        bytes = encodeUtf16(text, false);
        break;
    case Encoding::Ansi:
        bytes = windows1252::encode(text);
        break;
    }
    if (!tail.isEmpty())
        bytes.append(tail);
    return bytes;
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
    // Only text after the last break makes a line here: "a\n" gives one line, "a\n\nb" gives "a",
    // an empty line and "b".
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
    // The exact final size, as each '\n' grows by one character. A CR already in the text is
    // copied as it is, so breaks are expected as a bare '\n'.
    out.reserve(text.size() + text.count(u'\n'));
    for (const QChar c : text) {
        if (c == QLatin1Char('\n'))
            out.append(QLatin1Char('\r'));
        out.append(c);
    }
    return out;
}

namespace {

// These two overloads let fileTextOf serve both plain strings and log lines.
inline const QString& textOf(const QString& line) { return line; }
inline const QString& textOf(const LogLine& line) { return line.text; }

template <typename Lines>
QString fileTextOf(const Lines& lines) {
    // A first pass adds up the exact length, two more per line for CR LF, so that a long list is
    // built without reallocating.
    qsizetype size = 0;
    for (const auto& line : lines)
        size += textOf(line).size() + 2;
    QString text;
    text.reserve(size);
    for (const auto& line : lines) {
        text.append(textOf(line));
        text.append(QLatin1String("\r\n"));
    }
    return text;
}

}  // namespace

QString logFileText(const QStringList& lines) { return fileTextOf(lines); }
QString logListFileText(const LogLines& lines) { return fileTextOf(lines); }

}  // namespace text_codec

/*
 * Checks the codec between the bytes of list and log files and the text the program works with,
 * mostly through tables of cases. Decoding picks the encoding from the byte order mark, and two
 * devices keep it free of loss: a byte of invalid UTF-8 becomes a stray character, and the odd
 * last byte of a UTF-16 file is handed back as a tail. Encoding takes text, encoding and tail
 * together, and the round-trip tests hold the two directions against each other. The piecewise
 * decoder, line cutter and editor text builder are measured against the functions that work on a
 * whole text. The last tests fix how line breaks are cut, turned into the editor's form and
 * written back.
 */
#include "logger/text_codec.h"

#include <gtest/gtest.h>

using text_codec::Encoding;

namespace {

// Takes numbers so that a case can hold NUL bytes, at which a QByteArray made from a plain string
// literal would end. Each value is cut to one byte.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The expected result of decoding one file. The tail stands last and has a default, so that the
// cases without a leftover byte can leave it out.
struct DecodeCase {
    QByteArray file;
    Encoding encoding;
    QString text;
    const char* what;
    QByteArray tail = {};
};

// A lone low surrogate that stands for a byte of invalid UTF-8.
QChar stray(int byte) { return QChar(char16_t(text_codec::kStrayByteBase + byte)); }

TEST(TextCodec, DecodesByTheByteOrderMark) {
    // Two cases traced: FF FE 61 00 62 has the little-endian mark, then the unit 0061, which is
    // "a", and a 62 without a partner, which becomes the tail. EF BB BF 61 E2 82 is UTF-8 whose
    // last sequence lacks its third byte, so the text is "a" and two stray characters, one for
    // each byte, and not a single replacement character for both.
    const DecodeCase cases[] = {
        {QByteArray(), Encoding::Ansi, QString(), "an empty file"},
        {"Pour\r\n", Encoding::Ansi, "Pour\r\n", "plain ASCII"},
        {bytes({0xEF, 0xBB, 0xBF}) + "Caf\xC3\xA9", Encoding::Utf8, u"Caf\u00e9"_qs, "UTF-8 with its mark"},
        {bytes({0xEF, 0xBB, 0xBF}), Encoding::Utf8, QString(), "only the UTF-8 mark"},
        {bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}), Encoding::Utf8, u"\ufeffa"_qs,
         "a second mark is text"},
        {"Caf\xC3\xA9", Encoding::Ansi, u"Caf\u00c3\u00a9"_qs, "UTF-8 without a mark reads as ANSI"},
        {bytes({0xEF, 0xBB}), Encoding::Ansi, u"\u00ef\u00bb"_qs, "half a mark is ANSI text"},
        {bytes({0xFF, 0xFE, 'a', 0, 0xAC, 0x20}), Encoding::Utf16LE, u"a\u20ac"_qs, "UTF-16 little-endian"},
        {bytes({0xFE, 0xFF, 0, 'a', 0x20, 0xAC}), Encoding::Utf16BE, u"a\u20ac"_qs, "UTF-16 big-endian"},
        {bytes({0xFF, 0xFE}), Encoding::Utf16LE, QString(), "only the UTF-16 mark"},
        {bytes({0xFF, 0xFE, 'a', 0, 'b'}), Encoding::Utf16LE, "a", "UTF-16 with an odd byte count: the tail", "b"},
        {bytes({0xFE, 0xFF, 0xFF}), Encoding::Utf16BE, "", "only a mark and an odd byte", bytes({0xFF})},
        {bytes({0xFF, 0xFE, 0, 0}), Encoding::Utf16LE, QString(QChar(0)), "a UTF-32 mark reads as UTF-16"},
        {bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), Encoding::Utf16LE, u"\U0001F600"_qs, "a surrogate pair"},
        {bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 'b', 0xFF}), Encoding::Utf8, QString("a") + stray(0xC3) + "b" + stray(0xFF),
         "invalid UTF-8 after the mark: a stray byte each"},
        {bytes({0xEF, 0xBB, 0xBF, 'a', 0xE2, 0x82}), Encoding::Utf8, QString("a") + stray(0xE2) + stray(0x82),
         "a sequence cut off at the end of the file"},
        {bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98}), Encoding::Utf8, QString() + stray(0xF0) + stray(0x9F) + stray(0x98),
         "only a cut-off sequence"},
        {bytes({0xEF, 0xBB, 0xBF, 0xE2, 0x82, 'a'}), Encoding::Utf8, QString() + stray(0xE2) + stray(0x82) + "a",
         "the same cut inside the file"},
        {bytes({0xEF, 0xBB, 0xBF, 0xC0, 0x80, 0xE0, 0x80, 0x80}), Encoding::Utf8,
         QString() + stray(0xC0) + stray(0x80) + stray(0xE0) + stray(0x80) + stray(0x80), "overlong forms"},
        {bytes({0xEF, 0xBB, 0xBF, 0xED, 0xA0, 0x80, 0xED, 0x9F, 0xBF}), Encoding::Utf8,
         QString() + stray(0xED) + stray(0xA0) + stray(0x80) + QChar(0xD7FF), "a surrogate's form, then U+D7FF"},
        {bytes({0xEF, 0xBB, 0xBF, 0xF4, 0x90, 0x80, 0x80, 0xF4, 0x8F, 0xBF, 0xBF}), Encoding::Utf8,
         QString() + stray(0xF4) + stray(0x90) + stray(0x80) + stray(0x80) + u"\U0010FFFF"_qs, "past U+10FFFF, then U+10FFFF"},
        {bytes({0xEF, 0xBB, 0xBF, 0xEF, 0xBF, 0xBE, 0xEF, 0xB7, 0x90, 0xE2, 0x80, 0xA9}), Encoding::Utf8,
         u"\ufffe\ufdd0\u2029"_qs, "noncharacters and the paragraph separator are characters"},
        {bytes({'a', 0, 'b'}), Encoding::Ansi, QString::fromUtf16(u"a\0b", 3), "NUL bytes stay"},
        {bytes({0x80, 0x81, 0x9F, 0xA0, 0xFF}), Encoding::Ansi, u"\u20ac\u0081\u0178\u00a0\u00ff"_qs,
         "Windows-1252 high bytes"},
    };
    for (const DecodeCase& c : cases) {
        const text_codec::Decoded decoded = text_codec::decode(c.file);
        EXPECT_EQ(decoded.encoding, c.encoding) << c.what;
        EXPECT_EQ(decoded.text, c.text) << c.what;
        // A leftover byte appears nowhere in the text, so without this check its loss would go
        // unnoticed.
        EXPECT_EQ(decoded.tail, c.tail) << c.what;
    }
}

// Decoding a file piece by piece gives what decoding it whole gives, wherever the pieces are cut.
TEST(TextCodec, PiecesDecodeAsTheWhole) {
    const QByteArray mark8("\xEF\xBB\xBF");
    // Chosen for the places where a cut can hurt: inside a mark, a multi-byte sequence, a
    // surrogate pair or a CR LF, and files that end in the middle of one of these.
    const QByteArray files[] = {
        QByteArray(),
        "a\r\nb\rc\n\r\n\rd",
        mark8 + "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\nx\xC3",
        mark8 + "\x80\xC3(\xE2\x82\r\n\xF0\x9F\x98",
        bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE, 'z'}),
        bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0x20, 0x29, 0, '\n', 0xFF}),
        mark8 + "\xF0\x90\x80\xF4\x90\x80\x80\xED\xA0\x80\xE0\x80\x80\xC0\xAF\xF8\x88\x80\x80\x80\xFE\xFF\xEF\xB7\x90",
        mark8 + "\xC3",
        mark8 + "\xF0\x9F\x98\x80\x80\x80\x80\x80\x80",
        bytes({0xEF, 0xBB}),
        bytes({0xFF, 0xFE}),
        "Caf\xE9\r\n\x80\r",
    };
    for (const QByteArray& file : files) {
        const text_codec::Decoded whole = text_codec::decode(file);
        // Pieces of one byte cut every sequence at every point; the larger sizes move the cuts and
        // let one piece hold the end of one sequence and the start of the next.
        for (int size = 1; size <= 8; ++size) {
            // The three keep state from piece to piece, so each size starts with new ones.
            text_codec::PieceDecoder decoder;
            text_codec::LineCutter lines;
            text_codec::EditorTextBuilder editor;
            QString text;
            // For the empty file this loop does not run, and finish() alone has to give the
            // result.
            for (qsizetype at = 0; at < file.size(); at += size) {
                // The last piece is cut to what is left, because sliced() must not reach past the
                // end: the two bytes EF BB in pieces of 8 are one piece of 2.
                const QString piece = decoder.decode(QByteArrayView(file).sliced(at, std::min<qsizetype>(size, file.size() - at)));
                text += piece;
                lines.add(piece);
                editor.add(piece);
            }
            // Whatever the decoder still held back comes out here and has to go to the line cutter
            // and the editor text as well, before they are finished. The file EF BB shows why:
            // until its end it could still become a UTF-8 mark, and only then is it known to be
            // two ANSI characters.
            const QString rest = decoder.finish();
            text += rest;
            lines.add(rest);
            editor.add(rest);
            // The encoding and the tail are read after finish(), as a very short file may not be
            // settled earlier.
            EXPECT_EQ(decoder.encoding(), whole.encoding) << file.toHex().toStdString() << " in pieces of " << size;
            EXPECT_EQ(text, whole.text) << file.toHex().toStdString() << " in pieces of " << size;
            EXPECT_EQ(decoder.tail(), whole.tail) << file.toHex().toStdString() << " in pieces of " << size;
            // A line cutter fed "\r" and then "\n" in separate pieces must see one break, not two;
            // splitLines on the whole text is the measure for that.
            EXPECT_EQ(lines.finish(), text_codec::splitLines(whole.text)) << file.toHex().toStdString() << " / " << size;
            EXPECT_EQ(editor.finish(), text_codec::toEditorText(whole.text)) << file.toHex().toStdString() << " / " << size;
        }
    }
}

// The reverse of DecodeCase: text, encoding and tail go in, and the file's bytes are expected.
struct EncodeCase {
    QString text;
    Encoding encoding;
    QByteArray file;
    const char* what;
    QByteArray tail = {};
};

TEST(TextCodec, EncodesWithTheMark) {
    // An empty text still gets its mark, except in ANSI, which has none. In UTF-8 a stray
    // character turns back into its one byte, while the lone surrogates D800, DC7F and DD00 stand
    // for no byte and become EF BF BD each. ANSI has no way to hold a stray or a character outside
    // its code page, so these become "?", and a surrogate pair counts as one character.
    const EncodeCase cases[] = {
        {QString(), Encoding::Ansi, QByteArray(), "empty ANSI: zero bytes"},
        {QString(), Encoding::Utf8, bytes({0xEF, 0xBB, 0xBF}), "empty UTF-8: the mark"},
        {QString(), Encoding::Utf16LE, bytes({0xFF, 0xFE}), "empty UTF-16 LE: the mark"},
        {QString(), Encoding::Utf16BE, bytes({0xFE, 0xFF}), "empty UTF-16 BE: the mark"},
        {u"a\u20ac"_qs, Encoding::Utf16LE, bytes({0xFF, 0xFE, 'a', 0, 0xAC, 0x20}), "UTF-16 LE"},
        {u"a\u20ac"_qs, Encoding::Utf16BE, bytes({0xFE, 0xFF, 0, 'a', 0x20, 0xAC}), "UTF-16 BE"},
        {u"\u00e9"_qs, Encoding::Utf8, bytes({0xEF, 0xBB, 0xBF, 0xC3, 0xA9}), "UTF-8"},
        {u"\u20ac\u00e9\u0178"_qs, Encoding::Ansi, bytes({0x80, 0xE9, 0x9F}), "Windows-1252 characters"},
        {u"\u4e2d\u0100x"_qs, Encoding::Ansi, "??x", "characters outside the code page become '?'"},
        {u"\U0001F600!"_qs, Encoding::Ansi, "?!", "a surrogate pair is one '?'"},
        {QString("a") + stray(0xFF) + stray(0xC3) + "(", Encoding::Utf8, bytes({0xEF, 0xBB, 0xBF, 'a', 0xFF, 0xC3, '('}),
         "UTF-8: a stray byte is that byte"},
        {QString("a") + QChar(0xD800) + "b" + QChar(0xDC7F) + QChar(0xDD00), Encoding::Utf8,
         bytes({0xEF, 0xBB, 0xBF, 'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBD}),
         "UTF-8: other lone surrogates are no character, U+FFFD"},
        {u"\U0001F600\u2029\ufdd0"_qs, Encoding::Utf8,
         bytes({0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x98, 0x80, 0xE2, 0x80, 0xA9, 0xEF, 0xB7, 0x90}), "UTF-8: every character"},
        {QString() + stray(0xFF), Encoding::Ansi, "?", "Windows-1252: a stray byte of UTF-8 is no character of it"},
        {"a", Encoding::Utf16BE, bytes({0xFE, 0xFF, 0, 'a', 0xFF}), "the tail after the text", bytes({0xFF})},
        {"", Encoding::Utf16LE, bytes({0xFF, 0xFE, 'x'}), "the tail after no text", "x"},
    };
    // The tail is added as it is after the encoded text: "a" in UTF-16 BE with the tail FF gives
    // FE FF, 00 61, FF.
    for (const EncodeCase& c : cases)
        EXPECT_EQ(text_codec::encode(c.text, c.encoding, c.tail), c.file) << c.what;
}

TEST(TextCodec, EveryAnsiFileComesBackByteForByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    // The 511 bytes start with 01 02 and hold each value from 01 to FF twice and 00 once. Values
    // to which Windows-1252 gives no character, such as 81, have to survive too; they decode to
    // the control character of the same number.
    const text_codec::Decoded decoded = text_codec::decode(all.mid(1) + all);  // not starting with a mark
    ASSERT_EQ(decoded.encoding, Encoding::Ansi);
    EXPECT_EQ(text_codec::encode(decoded.text, Encoding::Ansi), all.mid(1) + all);
}

// Whatever follows a mark, the text and the tail encoded again give the file's bytes.
TEST(TextCodec, EveryFileWithAMarkComesBackByteForByte) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    QByteArray pairs;  // every byte before every byte of the upper half: each lead with each follower
    // The step of 3 takes the followers 00, 03, … FF, which is 86 for each of the 128 leads, or
    // 11008 pairs. As the pairs stand one after the other, each follower is also tried in front of
    // the next lead.
    for (int lead = 0x80; lead < 0x100; ++lead)
        for (int next = 0; next < 0x100; next += 3)
            pairs.append(char(lead)).append(char(next));
    // Each body is read behind all three marks, so the same bytes serve as UTF-8 and as UTF-16 in
    // both byte orders. Behind a UTF-16 mark the 256 bytes of "all" make 128 units, while the 255
    // of all.mid(1) make 127 and leave FF as the tail.
    const QByteArray bodies[] = {
        "Bad\xFF\xFEX",
        "\xC3(",
        "\xE2\x80\xA9 \xEF\xB7\x90 \xEF\xB7\x91",
        "\xED\xA0\x80\xED\xBF\xBF\xF4\x90\x80\x80\xC0\x80\xE0\x9F\xBF",
        "cut at the end \xF0\x9F\x98",
        all,
        all.mid(1),
        pairs,
        bytes({0x00, 0xD8, 'a', 0, 0x00, 0xDC, 0xFF, 0xFF}),  // lone surrogates, as UTF-16
    };
    for (const QByteArray& mark : {bytes({0xEF, 0xBB, 0xBF}), bytes({0xFF, 0xFE}), bytes({0xFE, 0xFF})}) {
        for (const QByteArray& body : bodies) {
            const QByteArray file = mark + body;
            const text_codec::Decoded decoded = text_codec::decode(file);
            // The encoding comes from decoding, not from the loop, so a mark that was read wrongly
            // fails here as well. The message shows the first 40 bytes because the longest body
            // has 22016.
            EXPECT_EQ(text_codec::encode(decoded.text, decoded.encoding, decoded.tail), file)
                << file.left(40).toHex(' ').toStdString();
        }
    }
}

struct SplitCase {
    QString text;
    QStringList lines;
};

TEST(TextCodec, CutsLogTextIntoLines) {
    // A break ends a line and does not open a new one: "a\r\n" is one line, "\r\n" is one empty
    // line, and no text is no line. CR LF is one break, but LF CR is two, so "a\n\rb" has an empty
    // line in the middle.
    const SplitCase cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(text_codec::splitLines(c.text), c.lines) << c.text.toStdString();
}

TEST(TextCodec, EditorTextTakesEveryBreakAsOne) {
    EXPECT_EQ(text_codec::toEditorText(u"a\r\nb\nc\rd\r\n"), "a\nb\nc\nd\n");
    // Read from the left this is CR, CR LF and LF: three breaks, though there are four characters.
    EXPECT_EQ(text_codec::toEditorText(u"\r\r\n\n"), "\n\n\n");
    EXPECT_EQ(text_codec::toEditorText(u"no break"), "no break");
    EXPECT_EQ(text_codec::toEditorText(u"a\u2029b\ufdd0c\ufdd1d\u2028e\r\n"), u"a\u2029b\ufdd0c\ufdd1d\u2028e\n"_qs)
        << "no character but a line break changes; the editor keeps the others";
    // The way back writes CR LF for each break, whichever kind the file had before. Unlike in a
    // log file, no break is added after a last line that has none.
    EXPECT_EQ(text_codec::fromEditorText(u"a\nb\n"), "a\r\nb\r\n");
    EXPECT_EQ(text_codec::fromEditorText(u"a\n\nb"), "a\r\n\r\nb");
    EXPECT_EQ(text_codec::fromEditorText(u""), "");
}

TEST(TextCodec, LogFileTextEndsEveryLine) {
    // No lines and one empty line must stay apart: they give "" and "\r\n", and splitLines turns
    // these back into no line and one empty line.
    EXPECT_EQ(text_codec::logFileText({}), "");
    EXPECT_EQ(text_codec::logFileText({""}), "\r\n");
    EXPECT_EQ(text_codec::logFileText({"000:01.0 , Pour", "Time stamps displayed here."}),
              "000:01.0 , Pour\r\nTime stamps displayed here.\r\n");
    // A line's frame is no part of the log file's text.
    EXPECT_EQ(text_codec::logListFileText({{"000:01.0 , Pour", LogFrame{1001, 30}}, {"typed", std::nullopt}}),
              "000:01.0 , Pour\r\ntyped\r\n");
    EXPECT_EQ(text_codec::logListFileText({}), "");
}

}  // namespace

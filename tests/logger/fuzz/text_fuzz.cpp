// Any bytes read as an event list or a log file: decoding never fails, the lines hold no line
// breaks, the editor text and the log lines agree, saving and reading again gives the same text,
// the file's own bytes come back from its text, and the loaded log is in order.
#include "logger/log_order.h"
#include "logger/text_codec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Stops at a broken promise, saying which: the fuzzer's report shows only that it stopped.
void check(bool condition, const char* promise) {
    if (condition)
        return;
    std::fprintf(stderr, "Broken promise: %s\n", promise);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const text_codec::Decoded decoded = text_codec::decode(bytes);

    // The log lines.
    QStringList lines = text_codec::splitLines(decoded.text);
    for (const QString& line : lines)
        check(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')),
              "a log line holds no line break");

    // The editor text has only '\n' breaks, and its lines are the log lines (a final break
    // leaves one empty last line, which is no line).
    const QString editor = text_codec::toEditorText(decoded.text);
    check(!editor.contains(QLatin1Char('\r')), "the editor text holds no carriage return");
    QStringList editorLines = editor.split(QLatin1Char('\n'));
    if (!editorLines.isEmpty() && editorLines.last().isEmpty())
        editorLines.removeLast();
    check(editorLines == lines, "the editor's lines are the log lines");

    // Saved as an event list and read back, the editor text is the same; the same for a log.
    const QByteArray savedList = text_codec::encode(text_codec::fromEditorText(editor), decoded.encoding);
    const text_codec::Decoded listAgain = text_codec::decode(savedList);
    check(text_codec::toEditorText(listAgain.text) == editor, "a list saved and read again is the same text");
    const QByteArray savedLog = text_codec::encode(text_codec::logFileText(lines), decoded.encoding);
    check(text_codec::splitLines(text_codec::decode(savedLog).text) == lines,
          "a log saved and read again has the same lines");
    check(text_codec::decode(savedLog).encoding == decoded.encoding || lines.isEmpty(),
          "a log is saved in the encoding it was read in");

    // Every file comes back byte for byte, in whatever encoding, with its tail.
    check(text_codec::encode(decoded.text, decoded.encoding, decoded.tail) == bytes, "the file comes back byte for byte");
    check(decoded.tail.size() <= 1, "at most one byte is kept beside the text");

    // Loading sorts the lines, keeping every one of them.
    QStringList sorted = lines;
    log_order::sortAsInserted(sorted);
    check(sorted.size() == lines.size(), "sorting keeps the number of lines");
    for (qsizetype i = 1; i < sorted.size(); ++i)
        check(log_order::compare(sorted[i - 1], sorted[i]) <= 0, "the sorted log is in order");
    std::sort(lines.begin(), lines.end());
    QStringList plain = sorted;
    std::sort(plain.begin(), plain.end());
    check(plain == lines, "sorting keeps every line");
    return 0;
}

#pragma once
// The text of event list and log files: the encoding is chosen by the byte-order mark (UTF-8,
// then UTF-16 little-endian, then big-endian); without one the bytes are Windows-1252. Pure
// functions; reading and writing files is in text_file.h.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace text_codec {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct Decoded {
    Encoding encoding = Encoding::Ansi;
    QString text;
};

// Detects the mark and decodes what follows it. Never fails: invalid UTF-8 gives U+FFFD for each
// bad sequence, an odd byte at the end of UTF-16 gives one U+FFFD, every Windows-1252 byte has a
// character (the five undefined ones read as the C1 controls of the same number).
Decoded decode(const QByteArray& bytes);

// The encoding's mark followed by the text. Windows-1252 writes '?' for what it cannot hold.
QByteArray encode(const QString& text, Encoding encoding);

// The lines of a log file: cut at CR LF, a lone LF or a lone CR; empty pieces count, nothing
// after a final line break makes a line.
QStringList splitLines(QStringView text);

// Event list text for the editor: every CR LF, lone LF and lone CR becomes one '\n'.
QString toEditorText(QStringView text);

// Editor text for the file: '\n' becomes CR LF; no break is added at the end.
QString fromEditorText(QStringView text);

// A log list as a file's text: every line followed by CR LF, the last one included.
QString logFileText(const QStringList& lines);

}  // namespace text_codec

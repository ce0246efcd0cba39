#pragma once
// The text of event list and log files: the encoding is chosen by the byte-order mark (UTF-8,
// then UTF-16 little-endian, then big-endian); without one the bytes are Windows-1252. Pure
// functions; reading and writing files is in text_file.h.
//
// Every byte a file holds comes back when the text is encoded again in the file's encoding (the
// line breaks aside, which the lists make CR LF): a Windows-1252 byte is a character of its own,
// UTF-16 keeps its code units as they are (lone surrogates included), and a byte of a UTF-8 file
// that is no part of a valid character stands in the text for itself as a stray byte (below).
// What no character can hold, the odd last byte of a UTF-16 file, is kept beside the text as its
// tail and written back after it.

#include "logger/log_line.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace text_codec {

enum class Encoding { Ansi, Utf8, Utf16LE, Utf16BE };

struct Decoded {
    Encoding encoding = Encoding::Ansi;
    QString text;
    // The bytes at the end of the file that make no character (the odd last byte of UTF-16).
    QByteArray tail;
};

// A byte of a UTF-8 file that begins no valid character (a byte of a broken or cut-off sequence,
// an overlong form, a surrogate, a code past U+10FFFF) is read as the lone low surrogate
// U+DC00 + byte (U+DC80 to U+DCFF), which no valid UTF-8 gives, and is written back as that byte.
constexpr char16_t kStrayByteBase = 0xDC00;
inline bool isStrayByte(char16_t c) { return c >= kStrayByteBase + 0x80 && c <= kStrayByteBase + 0xFF; }

// Detects the mark and decodes what follows it. Never fails: every Windows-1252 byte has a
// character (the five undefined ones read as the C1 controls of the same number), a byte of
// invalid UTF-8 is a stray byte, the odd last byte of UTF-16 is the tail.
Decoded decode(const QByteArray& bytes);

// The encoding's mark, the text, then the tail. Windows-1252 writes '?' for what it cannot hold;
// UTF-8 writes a stray byte as that byte, and U+FFFD for any other lone surrogate (which only
// UTF-16 text has).
QByteArray encode(const QString& text, Encoding encoding, QByteArrayView tail = {});

// The lines of a log file: cut at CR LF, a lone LF or a lone CR; empty pieces count, nothing
// after a final line break makes a line.
QStringList splitLines(QStringView text);

// Event list text for the editor: every CR LF, lone LF and lone CR becomes one '\n'. Nothing
// else changes: the characters the editor's document would take as breaks of its own (U+2029,
// U+FDD0, U+FDD1) are the editor's to keep (EventEditor).
QString toEditorText(QStringView text);

// Editor text for the file: '\n' becomes CR LF; no break is added at the end.
QString fromEditorText(QStringView text);

// A log list as a file's text: every line followed by CR LF, the last one included.
QString logFileText(const QStringList& lines);
// The same of the log list's lines as the list holds them: their texts (their frames go to a file
// of their own, frame_file.h).
QString logListFileText(const LogLines& lines);

// decode() for a file handed over piece by piece, so that no whole copy of its bytes is needed:
// the mark is looked for in the first bytes, and a character cut between two pieces is put
// together again. The pieces' texts joined give what decode() gives for the whole.
class PieceDecoder {
public:
    QString decode(QByteArrayView piece);
    // The rest, at the end of the file.
    QString finish();
    Encoding encoding() const { return encoding_; }
    // The file's tail, once finished.
    const QByteArray& tail() const { return tail_; }

private:
    void detect();
    QString decodeHeld(bool last);

    bool known_ = false;
    Encoding encoding_ = Encoding::Ansi;
    QByteArray held_;  // bytes not yet decoded: the start before the mark is known, a cut character
    QByteArray tail_;
};

// splitLines() for text handed over piece by piece (a CR LF may fall between two pieces).
class LineCutter {
public:
    void add(QStringView piece);
    QStringList finish();
    // The lines cut so far.
    qsizetype lineCount() const { return lines_.size(); }

private:
    QStringList lines_;
    QString partial_;
    bool afterCR_ = false;
};

// toEditorText() for text handed over piece by piece.
class EditorTextBuilder {
public:
    void add(QStringView piece);
    QString finish() { return std::move(text_); }
    // The line breaks made so far.
    qsizetype lineCount() const { return breaks_; }

private:
    QString text_;
    qsizetype breaks_ = 0;
    bool afterCR_ = false;
};

}  // namespace text_codec

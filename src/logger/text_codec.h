#pragma once
// The text of event list and log files: the encoding is chosen by the byte-order mark (UTF-8,
// then UTF-16 little-endian, then big-endian); without one the bytes are Windows-1252. Pure
// functions; reading and writing files is in text_file.h.
#include "logger/log_line.h"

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

// Event list text for the editor: every CR LF, lone LF and lone CR becomes one '\n'. The
// characters the editor would take as a line break of its own (U+2029, U+FDD0, U+FDD1) become
// U+FFFD, so that every line of the file stays one line of the list.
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

private:
    void detect();
    QString decodeHeld(bool last);

    bool known_ = false;
    Encoding encoding_ = Encoding::Ansi;
    QByteArray held_;  // bytes not yet decoded: the start before the mark is known, a cut character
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

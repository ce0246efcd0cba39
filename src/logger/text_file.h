#pragma once
// Reading and writing the event list and log files. Errors are thrown as AppError with the text
// the user reads:
//   "Cannot open file "<name>". <system text>"    the file cannot be read
//   "Cannot create file "<name>". <system text>"  the file cannot be written
//   "Stream write error"                            writing stopped part way (a full disk),
//     then "File: <name>" and "Reason: <in words>" on lines of their own
// Saving goes through file_replace, so a failed save leaves the earlier file as it was.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include "logger/text_codec.h"

namespace text_file {

// All bytes of a regular file (symbolic links followed). A folder, a device or a pipe is refused
// rather than read, so nothing can block or run without end; so is a file too large to hold
// ("Cannot open file "<name>". File too large").
QByteArray readAll(const QString& fileName);

// The next two read the file piece by piece, so that only its text is held, never its bytes
// as well.

// An event list file as the editor's text (text_codec::toEditorText), and its encoding.
text_codec::Decoded readEditorText(const QString& fileName);

// A log file cut into lines (text_codec::splitLines), and its encoding.
struct DecodedLines {
    text_codec::Encoding encoding = text_codec::Encoding::Ansi;
    QStringList lines;
};
DecodedLines readLines(const QString& fileName);

// Replaces (or creates) the file with exactly these bytes.
void save(const QString& fileName, const QByteArray& bytes);

}  // namespace text_file

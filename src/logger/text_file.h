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
// ("Cannot open file "<name>". File too large"): larger than half the memory the program may
// still take (what the system has available, within the data size limit and the control
// group's memory limit).
QByteArray readAll(const QString& fileName);

// The next two read the file piece by piece, so that only its text is held, never its bytes
// as well, on a thread of their own while the windows go on painting (input waits for the end
// of the read). What the text will cost in memory, the lines' and the list's or editor's share
// included, is estimated from samples of the file before it is read, and counted while it is
// read: a file whose text would take more than half the room is refused as too large before
// it is read, or as soon as the count passes that, and the memory taken is given back.

// An event list file as the editor's text (text_codec::toEditorText), its encoding and tail.
text_codec::Decoded readEditorText(const QString& fileName);

// A log file cut into lines (text_codec::splitLines), its encoding and tail, and with
// `fingerprint` the SHA-1 of the bytes read (the file of frames saved beside a log names the log
// it belongs to by it: frame_file.h).
struct DecodedLines {
    text_codec::Encoding encoding = text_codec::Encoding::Ansi;
    QStringList lines;
    QByteArray tail;
    QByteArray sha1 = {};  // empty without `fingerprint`
};
DecodedLines readLines(const QString& fileName, bool fingerprint = false);

// Hands the memory freed since to the system. The many small pieces of a file read in part
// would otherwise stay with the program until it ends.
void giveBackFreedMemory();

// Replaces (or creates) the file with exactly these bytes.
void save(const QString& fileName, const QByteArray& bytes);

}  // namespace text_file

#pragma once
// Reading and writing the event list and log files. Errors are thrown as AppError with the text
// the user reads:
//   "Cannot open file "<name>". <system text>"    the file cannot be read
//   "Cannot create file "<name>". <system text>"  the file cannot be written
//   "Stream write error"                            writing stopped part way (a full disk)
// A save never damages the file it replaces: the bytes go to a new file beside it, which is
// flushed to disk and then renamed over the old one; when anything fails the old file stays as
// it was and the new one is removed.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

namespace text_file {

// All bytes of a regular file (symbolic links followed). A folder, a device or a pipe is refused
// rather than read, so nothing can block or run without end.
QByteArray readAll(const QString& fileName);

// Replaces (or creates) the file with exactly these bytes.
void save(const QString& fileName, const QByteArray& bytes);

// How save() writes a block to the open file; like ::write. Tests put in one that fails.
using Writer = std::function<ssize_t(int fd, const char* data, size_t size)>;
// Returns the previous writer; an empty one restores ::write.
Writer setWriter(Writer writer);

}  // namespace text_file

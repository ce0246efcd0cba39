#pragma once
// The table file: the three tables one after another, for a spreadsheet. CR LF after every line;
// each table a title line, one line per grid row with the cells joined by " , ", and a line
// holding one blank. Windows-1252 text, unless a table holds a character that code page cannot
// hold: then the whole file is UTF-8 behind a byte-order mark, which spreadsheets read as such.
#include "analysis/string_grid.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace table_file {

// The title lines of the three tables, in the order they are written.
extern const char* const kTitles[3];

enum class Encoding { Windows1252, Utf8 };

// The bytes a UTF-8 table file starts with.
extern const char kUtf8Mark[3];

// Windows-1252 when every cell of the grid fits it, else UTF-8.
Encoding encodingFor(const StringGrid& grid);

// One table block: the title line, every grid row from row 0 with exactly colCount - 1
// separators, and the line holding one blank.
QByteArray block(const QString& title, const StringGrid& grid, Encoding encoding = Encoding::Windows1252);
// The size of that block, reckoned without making it: a list of cells that many rows share is
// measured once, so this costs what the grid holds, not what the file would.
qint64 blockSize(const QString& title, const StringGrid& grid, Encoding encoding = Encoding::Windows1252);

// The largest table file a save writes, 100 MB. Larger ones are no work for a spreadsheet: they
// come of a list and a log loaded by mistake, whose lines multiply (a video loaded as both made
// one of 58 GB).
constexpr qint64 kMostBytes = 100'000'000;

// The message for a failed file operation on the file: the text the error has always had, the
// file's name, and the system's reason in plain words.
QString errorMessage(int systemError, const QString& fileName);

// Told how far a save is: the bytes written so far, and the share of the file's rows written
// (0 to 1). Returns false to stop the save.
using Progress = std::function<bool(qint64 bytesWritten, double share)>;

// Saves the three tables through file_replace: makes the file ready (a failure there builds
// nothing), has `buildTable` build each table in order into `grid`, reckons the file's size from
// the three, then writes their blocks, a row at a time, and commits. A file larger than
// kMostBytes, or than the room left on its disk, is refused before a byte is written, with an
// AppError that gives its size; a failure to write throws AppError with the message of
// errorMessage(). Either way an earlier file of that name stays byte for byte as it was.
// `progress`, when given, is asked after every row written; when it says stop, the save ends
// there, the earlier file stays as it was, and save returns false.
bool save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable,
          const Progress& progress = {});

}  // namespace table_file

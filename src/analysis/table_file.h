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

// The message for a failed file operation on the file: the text the error has always had, the
// file's name, and the system's reason in plain words.
QString errorMessage(int systemError, const QString& fileName);

// Told how far a save is: the bytes written so far, and the share of the file's rows written
// (0 to 1). Returns false to stop the save.
using Progress = std::function<bool(qint64 bytesWritten, double share)>;

// Saves the three tables through file_replace: makes the file ready, then for each table in order
// has `buildTable` build it into `grid` and writes its block, a row at a time, and commits. A
// failure throws AppError with the message of errorMessage() at that step; the tables after it
// are not built, and an earlier file of that name stays byte for byte as it was. `progress`, when
// given, is asked after every row; when it says stop, the save ends there, the earlier file
// stays as it was, and save returns false.
bool save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable,
          const Progress& progress = {});

}  // namespace table_file

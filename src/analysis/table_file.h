#pragma once
// The table file: the three tables one after another, for a spreadsheet. Windows-1252 text
// with CR LF after every line; each table a title line, one line per grid row with the cells
// joined by " , ", and a line holding one blank.
#include "analysis/string_grid.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace table_file {

// The title lines of the three tables, in the order they are written.
extern const char* const kTitles[3];

// One table block: the title line, every grid row from row 0 with exactly colCount - 1
// separators, and the line holding one blank.
QByteArray block(const QString& title, const StringGrid& grid);

// The message for a failed file operation, from the system's error number.
QString errorMessage(int systemError);

// Saves the three tables through file_replace: makes the file ready, then for each table in order
// has `buildTable` build it into `grid` and writes its block, and commits. A failure throws
// AppError with the message of errorMessage() at that step; the tables after it are not built,
// and an earlier file of that name stays byte for byte as it was.
void save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable);

}  // namespace table_file

#pragma once
// The table file: the three tables one after another, for a spreadsheet. Windows-1252 text
// with CR LF after every line; each table a title line, one line per grid row with the cells
// joined by " , ", and a line holding one blank.
#include "analysis/string_grid.h"

#include <QByteArray>
#include <QSaveFile>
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

// Writes the file whole or not at all: the bytes go to a temporary file beside the target,
// which replaces the target only on commit. A failure throws AppError with the message of
// errorMessage(); the temporary file is removed, and an earlier file of that name stays whole.
class Writer {
public:
    void open(const QString& fileName);
    void write(const QByteArray& bytes);
    void commit();

private:
    [[noreturn]] void fail(int systemError);
    QSaveFile file_;
};

// Saves the three tables: opens the file, then for each table in order has `buildTable` build it
// into `grid` and writes its block, and commits. A failure throws AppError at that step; the
// tables after it are not built.
void save(const QString& fileName, const StringGrid& grid, const std::function<void(qint32 table)>& buildTable);

}  // namespace table_file

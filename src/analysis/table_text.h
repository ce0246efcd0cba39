#pragma once
// The analysis window's table as text for the clipboard: tab-separated, one line a row, the way
// spreadsheets copy and paste a range of cells.
#include "analysis/string_grid.h"

#include <QString>

namespace table_text {

// Every row of the grid, its fixed row and column included, each ended by a line break; every
// row has one field a column, trailing empty cells included. A cell holding a tab, a line break or a double quote is
// put in double quotes, its own quotes doubled, so that it stays one cell. The header row (a
// fixed row) is copied as the view shows it: the corner and cells of blanks empty, and the row
// left out when it shows no text at all.
QString tabSeparated(const StringGrid& grid);

// The most cells the window copies as text: some tens of megabytes of it.
constexpr qint64 kMostCellsCopied = 4'000'000;

}  // namespace table_text

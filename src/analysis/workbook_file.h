#pragma once
// The workbook for a spreadsheet: an .xlsx file (written by libxlsxwriter) with the sheets
// "Log" (see log_sheet), "Summary" (see summary_table), and the three tables as numbers with a
// time format, "Time Stamps", "Step Time 1" and "Step Time 2", laid out as the analysis window
// shows them. A file name ending in .csv gets the Log sheet alone, as CSV text.
#include "analysis/log_durations.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace workbook_file {

// What a workbook is made of: the two lists as they were when the save was asked for, and what
// is known of the log lines' frames.
struct Contents {
    QStringList events;
    QStringList logLines;
    log_durations::ExactStamps exact;
};

enum class Kind { Xlsx, Csv };
// The kind a file name asks for by its ending (in any case); nothing for any other name.
std::optional<Kind> kindOf(const QString& fileName);

// The sheets, in their order.
extern const char* const kSheetNames[5];

// What a sheet holds at most, and the most cells a workbook of this program gets; beyond them
// a save is refused before anything is written.
constexpr qint64 kMostRows = 1'048'576;
constexpr qint64 kMostColumns = 16'384;
constexpr qint64 kMostCells = 12'000'000;
// The most characters a cell holds; a longer text is cut there.
constexpr qsizetype kMostCharacters = 32'767;

// Why the contents do not fit a workbook, in words for the user; nothing when they fit.
std::optional<QString> tooLargeForAWorkbook(const Contents& contents);

// Writes the workbook (or the CSV) and replaces the file with it the way every file of the
// program is replaced: a failure throws AppError, and an earlier file of that name stays byte
// for byte as it was. Called on the application's thread, the work runs on a thread of its own
// while the windows go on painting; input given meanwhile waits for the end.
void save(const QString& fileName, const Contents& contents, Kind kind);

// Writes a new .xlsx file at `path` (no earlier file is kept), its temporary files in `tmpdir`.
// Throws AppError.
void writeXlsx(const QString& path, const Contents& contents, const QString& tmpdir);

}  // namespace workbook_file

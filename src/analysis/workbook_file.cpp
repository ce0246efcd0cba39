/*
 * Saves the log and its analysis as an xlsx workbook of five sheets, or the log alone as CSV.
 * save() readies the replacement of the target file first, then either writes the CSV bytes to it
 * or has writeXlsx() build the workbook in a temporary folder and copyInto() carry it over; the
 * commit comes last, so a failure on the way leaves the target uncommitted. Inside writeXlsx() the
 * sheets are filled one after another from the top row down, and errors of libxlsxwriter travel as
 * XlsxError until they become an AppError with a message.
 */
#include "analysis/workbook_file.h"

#include "analysis/event_statistics.h"
#include "analysis/event_table.h"
#include "analysis/log_sheet.h"
#include "analysis/summary_table.h"
#include "analysis/table_file.h"
#include "base/app_error.h"
#include "base/beside_the_windows.h"
#include "base/int32.h"
#include "logger/failure_reason.h"
#include "logger/file_replace.h"
#include "timing/time_stamp.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <exception>
#include <thread>
#include <xlsxwriter.h>

namespace workbook_file {

// The order is that of the sheets in the workbook. writeXlsx() takes the first two by index and
// the three tables as 2 + tab, so the names can't be reordered on their own.
const char* const kSheetNames[5] = {"Log", "Summary", "Time Stamps", "Step Time 1", "Step Time 2"};

namespace {

// Reasons come from this file and from libxlsxwriter, with or without a full stop; one is added
// just where it is missing.
QString notSaved(const QString& why) {
    return QStringLiteral("The workbook was not saved: %1").arg(why) + (why.endsWith(u'.') ? "" : ".");
}

// A name quoted in a message: a line of the event list may be megabytes long.
QString quotedName(const QString& name) {
    constexpr qsizetype kShown = 60;
    return QLatin1Char('"') + (name.size() > kShown ? name.left(kShown) + QChar(0x2026) : name) + QLatin1Char('"');
}

// A cell's text as libxlsxwriter takes it: UTF-8, no longer than a cell holds, and with every
// character that an XML file cannot carry (control characters, a half of a surrogate pair: a
// binary file loaded as a list) in the replacement character's place.
QByteArray cellText(QStringView text) {
    // The limit counts UTF-16 units. If the last unit kept were the first half of a surrogate
    // pair, the cut falls one unit earlier and the pair is dropped whole, not left as a half that
    // the loop would replace.
    if (text.size() > kMostCharacters)
        text = text.first(text[kMostCharacters - 1].isHighSurrogate() ? kMostCharacters - 1 : kMostCharacters);
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A complete pair is copied as it is, and the inner ++i steps over its second half so that
        // the loop doesn't take it for a stray one.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += text[i];
            clean += text[++i];
            continue;
        }
        // Below 0x20 just tab, line feed and carriage return pass. From there up, a surrogate that
        // reaches this test has no partner, since pairs were taken above. One unit is replaced by
        // one unit, so the length stays within the limit set before.
        const bool carried = u >= 0x20 ? !(u >= 0xD800 && u <= 0xDFFF) && u != 0xFFFE && u != 0xFFFF
                                       : u == u'\t' || u == u'\n' || u == u'\r';
        clean += carried ? text[i] : QChar(QChar::ReplacementCharacter);
    }
    return clean.toUtf8();
}

// Carries a library error out of the sheet writers to writeXlsx(), which catches it, closes the
// workbook and throws an AppError in its place.
struct XlsxError {
    lxw_error error;
};

void check(lxw_error error) {
    if (error != LXW_NO_ERROR)
        throw XlsxError{error};
}

// The numbers of a sheet are seconds, or days where a time format shows them.
double secondsOf(qint64 ms) { return double(ms) / 1000.0; }
// A day is 1, as spreadsheets count time: 90,000 ms is 90,000 / 86,400,000 = 0.00104..., which the
// duration format shows as 01:30.0.
double daysOf(qint64 ms) { return double(ms) / 86'400'000.0; }

// Wraps a worksheet that belongs to the workbook, so there is nothing to free here and it must not
// be used after workbook_close(). The workbook runs in constant memory mode: rows have to be
// written in ascending order, as a row already passed can't be written to again. Within the
// current row the order of columns is free.
class Sheet {
public:
    Sheet(lxw_workbook* workbook, const char* name) : sheet_(workbook_add_worksheet(workbook, name)) {
        if (!sheet_)
            throw XlsxError{LXW_ERROR_MEMORY_MALLOC_FAILED};
    }
    // Empty text writes no cell at all, which keeps the cell blank to a spreadsheet's formulas.
    void text(lxw_row_t row, lxw_col_t col, QStringView value, lxw_format* format = nullptr) {
        if (!value.isEmpty())
            check(worksheet_write_string(sheet_, row, col, cellText(value).constData(), format));
    }
    void number(lxw_row_t row, lxw_col_t col, double value, lxw_format* format) {
        check(worksheet_write_number(sheet_, row, col, value, format));
    }
    // A value that does not exist leaves its cell blank. A zero in its place would count in a
    // spreadsheet's averages and minimums.
    void number(lxw_row_t row, lxw_col_t col, const std::optional<double>& value, lxw_format* format) {
        if (value)
            number(row, col, *value, format);
    }
    // Has to come before the data, since it writes row 0. The second width covers the titled
    // columns after the first; in the tables that is B to D, and the stamps further right keep the
    // default width.
    void header(const QStringList& titles, lxw_format* bold, double firstWidth, double width) {
        for (qsizetype c = 0; c < titles.size(); ++c)
            text(0, lxw_col_t(c), titles[c], bold);
        check(worksheet_set_column(sheet_, 0, 0, firstWidth, nullptr));
        check(worksheet_set_column(sheet_, 1, lxw_col_t(titles.size() - 1), width, nullptr));
    }
    void freeze(lxw_row_t rows, lxw_col_t cols) { worksheet_freeze_panes(sheet_, rows, cols); }

private:
    lxw_worksheet* sheet_;
};

// The formats belong to the workbook and are freed with it. writeXlsx() fills this struct by
// position, so the order of the members counts.
struct Formats {
    lxw_format* bold;
    lxw_format* tenths;    // seconds read from a stamp text
    lxw_format* millis;    // seconds to the millisecond
    lxw_format* whole;     // counts and frame numbers
    lxw_format* duration;  // a time as the tables show it
};

// The two overloads keep a missing value missing, so that it ends as a blank cell in
// Sheet::number().
std::optional<double> seconds(const std::optional<qint64>& ms) {
    return ms ? std::optional<double>(secondsOf(*ms)) : std::nullopt;
}
std::optional<double> seconds(const std::optional<double>& ms) {
    return ms ? std::optional<double>(*ms / 1000.0) : std::nullopt;
}

// The cells of columns 0 to 6 must follow the order of log_sheet::columnTitles(). The frame number
// and the exact time are blank where they are not known.
void writeLog(Sheet& sheet, const Formats& f, const std::vector<log_durations::Line>& lines) {
    sheet.header(log_sheet::columnTitles(), f.bold, 24, 14);
    sheet.freeze(1, 0);
    lxw_row_t row = 1;
    for (const log_durations::Line& line : lines) {
        sheet.text(row, 0, line.event);
        sheet.text(row, 1, line.stampText);
        sheet.number(row, 2, secondsOf(line.textMs), f.tenths);
        if (line.frame)
            sheet.number(row, 3, double(*line.frame), f.whole);
        sheet.number(row, 4, seconds(line.exactMs), f.millis);
        sheet.number(row, 5, seconds(line.sinceAny), f.millis);
        sheet.number(row, 6, seconds(line.sinceSame), f.millis);
        ++row;
    }
}

// Fills six columns from `col` on, in the order of the summary's titles. The mean and the spread
// go in unrounded: the format shows three decimals, while the cell keeps the full value for
// calculations.
void writeDurations(Sheet& sheet, const Formats& f, lxw_row_t row, lxw_col_t col, const event_statistics::Durations& d) {
    sheet.number(row, col, double(d.count), f.whole);
    sheet.number(row, col + 1, secondsOf(d.totalMs), f.millis);
    sheet.number(row, col + 2, seconds(d.meanMs), f.millis);
    sheet.number(row, col + 3, seconds(d.sdMs), f.millis);
    sheet.number(row, col + 4, seconds(d.minMs), f.millis);
    sheet.number(row, col + 5, seconds(d.maxMs), f.millis);
}

// The two runs of six start at columns 2 and 8 and end at column 13, the last of the 14 titles.
// Summaries are matched to events by index.
void writeSummary(Sheet& sheet, const Formats& f, const QStringList& events,
                  const std::vector<event_statistics::EventSummary>& summaries) {
    sheet.header(summary_table::columnTitles(), f.bold, 24, 14);
    sheet.freeze(1, 1);
    for (qsizetype i = 0; i < events.size(); ++i) {
        const lxw_row_t row = lxw_row_t(i + 1);
        const event_statistics::EventSummary& summary = summaries[std::size_t(i)];
        sheet.text(row, 0, events[i]);
        sheet.number(row, 1, double(summary.stamps), f.whole);
        writeDurations(sheet, f, row, 2, summary.sinceSame);
        writeDurations(sheet, f, row, 8, summary.sinceAny);
    }
}

// The time a table's cell shows: its milliseconds cut to tenths, toward zero.
qint64 shownMs(qint32 ms) { return qint64(ms) / 100 * 100; }

// A table as the window shows it, its cells as numbers: the name, the total and the average
// (step tables), and a cell a log line of the event from column D on.
void writeTable(Sheet& sheet, const Formats& f, qint32 tab, const QStringList& events,
                const std::vector<event_table::LogEntry>& log, const event_table::EventLines& lines) {
    // The Time Stamps table has no total or average; its columns B and C stay blank so that the
    // data starts at column D in all three tables.
    const bool stepTable = tab != event_table::TimeStamps;
    sheet.header({QStringLiteral("Event"), stepTable ? QStringLiteral("Total") : QString(),
                  stepTable ? QStringLiteral("Average") : QString(), QStringLiteral("Data")},
                 f.bold, 24, 10);
    sheet.freeze(1, 1);
    for (qint32 i = 0; i < events.size(); ++i) {
        const lxw_row_t row = lxw_row_t(i + 1);
        sheet.text(row, 0, events[i]);
        const std::vector<qint32>& mine = lines.of(i);
        // An event without log lines gets just its name. Going on would divide by zero at the
        // average below.
        if (mine.empty())
            continue;
        lxw_col_t col = 3;
        if (!stepTable) {
            for (const qint32 j : mine) {
                const event_table::LogEntry& entry = log[std::size_t(j)];
                // A first field that is no time stamp text stays the text the table shows.
                if (const std::optional<qint32> ms = time_stamp::stampMs(entry.stampText))
                    sheet.number(row, col++, daysOf(*ms), f.duration);
                else
                    sheet.text(row, col++, entry.stampText);
            }
            continue;
        }
        // The sum is kept in 32 bits and added through wrappingAdd, because overflow of a plain
        // signed addition is undefined in C++.
        qint32 total = 0;
        for (const qint32 step : event_table::steps(tab, mine, log)) {
            total = int32::wrappingAdd(total, step);
            sheet.number(row, col++, daysOf(step), f.duration);
        }
        // Columns B and C are written after the steps from D on, as the total is known only then.
        // This works because the row stays in memory until the next one is begun.
        sheet.number(row, 1, daysOf(total), f.duration);
        // The integer division drops the fraction and shownMs() cuts to tenths: a total of 10,000
        // ms over 3 lines gives 3333, then 3300, shown as 00:03.3.
        sheet.number(row, 2, daysOf(shownMs(total / qint32(mine.size()))), f.duration);
    }
}

lxw_format* numberFormat(lxw_workbook* workbook, const char* pattern) {
    lxw_format* format = workbook_add_format(workbook);
    if (!format)
        throw XlsxError{LXW_ERROR_MEMORY_MALLOC_FAILED};
    format_set_num_format(format, pattern);
    return format;
}


// Hands the file's bytes to the replacement a piece at a time.
void copyInto(file_replace::Replacement& target, const QString& path) {
    // The file is copied in pieces of 1 MiB, so a large workbook is not held in memory whole.
    QFile made(path);
    if (!made.open(QIODevice::ReadOnly))
        throw AppError(notSaved(QStringLiteral("its temporary file %1 could not be read: %2").arg(path, made.errorString())));
    constexpr qint64 kPiece = qint64(1) << 20;
    while (!made.atEnd()) {
        const QByteArray piece = made.read(kPiece);
        // An empty piece with an error set means the read failed. Without this check the loop
        // might not end, or a shortened workbook might be committed.
        if (piece.isEmpty() && made.error() != QFileDevice::NoError)
            throw AppError(notSaved(QStringLiteral("its temporary file %1 could not be read: %2").arg(path, made.errorString())));
        target.write(piece);
    }
}

}  // namespace

// Goes by the ending alone, in any case of letters: "Trial.XLSX" is a workbook and
// "trial.xlsx.csv" is CSV. Any other ending gives no kind, and the caller has to decide.
std::optional<Kind> kindOf(const QString& fileName) {
    if (fileName.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return Kind::Xlsx;
    if (fileName.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return Kind::Csv;
    return std::nullopt;
}

// Gives the reason for the first limit exceeded, or nothing when the contents fit. The reason has
// no full stop, as writeXlsx() puts it in the middle of a message. The row counts are tested
// first, before the cost of parsing the log.
std::optional<QString> tooLargeForAWorkbook(const Contents& contents) {
    const qint64 m = contents.logLines.size();
    const qint64 n = contents.events.size();
    if (m + 1 > kMostRows)
        return QStringLiteral("the log has %1 lines, and a sheet holds %2 rows below its header").arg(m).arg(kMostRows - 1);
    if (n + 1 > kMostRows)
        return QStringLiteral("the event list has %1 lines, and a sheet holds %2 rows below its header")
            .arg(n)
            .arg(kMostRows - 1);
    const std::vector<event_table::LogEntry> log = event_table::parseLog(contents.logLines);
    const event_table::EventLines lines(contents.events, log);
    // The Log and Summary sheets, then each table's cells: name, total, average and the stamps.
    qint64 cells = 7 * m + 14 * n;
    for (qint32 i = 0; i < n; ++i) {
        const qint64 stamps = qint64(lines.of(i).size());
        if (3 + stamps > kMostColumns)
            return QStringLiteral("the event %1 has %2 time stamps, and a row of a sheet holds %3 beside the event's "
                                  "name, total and average")
                .arg(quotedName(contents.events[i]))
                .arg(stamps)
                .arg(kMostColumns - 3);
        // Three tables, each with the name and, if the event has stamps, the total, the average
        // and the stamps: 4 stamps count 3 * (1 + 2 + 4) = 21 cells, no stamps 3. The Time Stamps
        // table leaves two of these blank, so the count is slightly high.
        cells += 3 * (1 + (stamps > 0 ? 2 + stamps : 0));
    }
    if (cells > kMostCells)
        return QStringLiteral("it would hold %1 cells, more than the %2 a workbook of Cuemark holds").arg(cells).arg(kMostCells);
    return std::nullopt;
}

// Checks the limits before anything is created, then writes the whole workbook to `path`. Once the
// workbook is begun, every way out goes through exactly one workbook_close(), which also frees it.
void writeXlsx(const QString& path, const Contents& contents, const QString& tmpdir) {
    if (const std::optional<QString> why = tooLargeForAWorkbook(contents))
        throw AppError(notSaved(*why + QStringLiteral(". A file name ending in .csv saves the log alone, which has no such limit")));
    const QByteArray file = QFile::encodeName(path);
    // A named variable, since options.tmpdir is a bare pointer into its bytes and they must
    // outlive the call; not const, because the field takes a plain char pointer.
    QByteArray folder = QFile::encodeName(tmpdir);
    lxw_workbook_options options{};
    // Each row goes to a temporary file as soon as the next is begun: memory stays the same
    // whatever the size of the log.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    lxw_workbook* workbook = workbook_new_opt(file.constData(), &options);
    if (!workbook)
        throw AppError(notSaved(QStringLiteral("the workbook could not be begun (out of memory?)")));
    try {
        // In the order of the members: bold, tenths, millis, whole, duration. The brackets in
        // "[mm]" let the minutes run on past the hour, so 3,725,400 ms reads 62:05.4 and not
        // 02:05.4.
        const Formats formats{
            workbook_add_format(workbook), numberFormat(workbook, "0.0"), numberFormat(workbook, "0.000"),
            numberFormat(workbook, "0"), numberFormat(workbook, "[mm]:ss.0"),
        };
        // The bold format is made without numberFormat(), so its null check has to be done here.
        if (!formats.bold)
            throw XlsxError{LXW_ERROR_MEMORY_MALLOC_FAILED};
        format_set_bold(formats.bold);

        // The same lines feed the Log sheet and the statistics of the Summary sheet, so the two
        // agree.
        const std::vector<log_durations::Line> lines = log_durations::read(contents.logLines, contents.exact);
        Sheet logSheet(workbook, kSheetNames[0]);
        writeLog(logSheet, formats, lines);
        Sheet summarySheet(workbook, kSheetNames[1]);
        writeSummary(summarySheet, formats, contents.events, event_statistics::summarize(contents.events, lines));

        const std::vector<event_table::LogEntry> log = event_table::parseLog(contents.logLines);
        const event_table::EventLines eventLines(contents.events, log);
        // The index 2 + tab needs the three tab constants to be 0, 1 and 2 in this order.
        for (qint32 tab : {event_table::TimeStamps, event_table::StepTime1, event_table::StepTime2}) {
            Sheet table(workbook, kSheetNames[2 + tab]);
            writeTable(table, formats, tab, contents.events, log, eventLines);
        }
    } catch (const XlsxError& failure) {
        // Closing is what frees the workbook. Its own result is ignored, as the first error is the
        // one to report; whatever it still writes lies in the temporary folder.
        workbook_close(workbook);
        throw AppError(notSaved(QString::fromUtf8(lxw_strerror(failure.error))));
    } catch (...) {
        workbook_close(workbook);
        throw;
    }
    // A failure to write the temporary files (a full disk) leaves the system's reason behind.
    errno = 0;
    // The close puts the xlsx file together from the temporary files, so a full disk may show up
    // only here. It stands outside the try block because a handler there would close the workbook
    // a second time. errno is read straight afterwards, before another call can change it.
    if (const lxw_error error = workbook_close(workbook); error != LXW_NO_ERROR) {
        if (const int systemError = errno)
            throw AppError(notSaved(QStringLiteral("its temporary files could not be written in %1").arg(tmpdir)) +
                           QStringLiteral("\nReason: ") + failure_reason::inWords(systemError, path));
        throw AppError(notSaved(QString::fromUtf8(lxw_strerror(error))));
    }
}

// The work refers to the arguments by reference, so they must stay alive and unchanged until it is
// done.
void save(const QString& fileName, const Contents& contents, Kind kind) {
    beside_the_windows::run([&] {
        try {
            // Made ready first: a file that cannot be written is refused before any work.
            file_replace::Replacement target(fileName);
            if (kind == Kind::Csv) {
                target.write(log_sheet::csv(log_durations::read(contents.logLines, contents.exact)));
            } else {
                // Holds both the library's temporary files and the finished workbook. It goes out
                // of scope at the end of this branch, after copyInto() has read the file, and is
                // then removed with its contents, also when an exception is thrown.
                const QTemporaryDir folder(QDir::temp().filePath(QStringLiteral("cuemark-workbook-XXXXXX")));
                if (!folder.isValid())
                    throw AppError(notSaved(QStringLiteral("no folder for its temporary files could be made in %1: %2")
                                                .arg(QDir::tempPath(), folder.errorString())));
                const QString made = folder.filePath(QStringLiteral("workbook.xlsx"));
                writeXlsx(made, contents, folder.path());
                copyInto(target, made);
            }
            // Reached only when all the bytes have been handed over; an exception before this
            // skips it.
            target.commit();
        } catch (const file_replace::Failure& failure) {
            // Failures of the target file get the same wording as those of the table file. An
            // AppError thrown above is not caught here and keeps its own message.
            throw AppError(table_file::errorMessage(failure.error, fileName));
        }
    });
}

}  // namespace workbook_file

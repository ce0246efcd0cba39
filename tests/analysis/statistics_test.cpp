// The summary statistics of the event lines, against values worked out by hand; the log read
// for them (events, times, durations); their table; and the log as CSV.
#include "analysis/event_statistics.h"
#include "analysis/event_table.h"
#include "analysis/log_durations.h"
#include "analysis/log_sheet.h"
#include "analysis/summary_table.h"
#include "fixtures/test_text.h"
#include "timing/time_stamp.h"

#include <gtest/gtest.h>
#include <cmath>
#include <optional>

namespace {

using event_statistics::Durations;
using event_statistics::EventSummary;
using log_durations::ExactStamp;

// ---- the log, read for measuring ----

struct LineCase {
    const char* name;
    QStringList log;
    log_durations::ExactStamps exact;
    // Each line: event | stamp text | time | since any | since same, "-" where there is none.
    QStringList lines;
};

QString lineText(const log_durations::Line& line) {
    const auto ms = [](const std::optional<qint64>& v) { return v ? QString::number(*v) : QStringLiteral("-"); };
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(line.event, line.stampText, QString::number(line.ms()), ms(line.sinceAny), ms(line.sinceSame),
             ms(line.frame));
}

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LogRead : public ::testing::TestWithParam<LineCase> {};

TEST_P(LogRead, GivesEachLinesEventTimeAndDurations) {
    const LineCase& c = GetParam();
    const std::vector<log_durations::Line> lines = log_durations::read(c.log, c.exact);
    QStringList got;
    for (const log_durations::Line& line : lines)
        got << lineText(line);
    EXPECT_EQ(got.join('\n').toStdString(), c.lines.join('\n').toStdString());
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogRead,
    ::testing::Values(
        LineCase{"WorkedExample",
                 {"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir"},
                 {},
                 {"Pour|000:05.0|5000|-|-|-", "Stir|000:07.5|7500|2500|-|-", "Pour|000:12.0|12000|4500|7000|-",
                  "Stir|000:13.0|13000|1000|5500|-"}},
        // The name is all that follows the stamp's comma, trimmed: commas and quotes stay in it.
        LineCase{"NamesThatNeedQuoting",
                 {"000:01.0 , Cut, fold", "000:02.0 ,  Say \"cheese\"  ", "000:03.5 , \u0130zmir",
                  "000:04.0 , Cut, fold"},
                 {},
                 {"Cut, fold|000:01.0|1000|-|-|-", "Say \"cheese\"|000:02.0|2000|1000|-|-",
                  "\u0130zmir|000:03.5|3500|1500|-|-", "Cut, fold|000:04.0|4000|500|3000|-"}},
        // As the comma-field reader: no comma, no event; five characters or fewer, no fields.
        LineCase{"LinesWithoutAName",
                 {"Time stamps displayed here.", "000:02.0", "a,b", "000:03.0 , "},
                 {},
                 {"|Time stamps displayed here.|0|-|-|-", "|000:02.0|2000|2000|2000|-", "||0|-2000|-2000|-",
                  "|000:03.0|3000|3000|3000|-"}},
        // A list out of time order (a re-stamp does not sort it) gives negative durations.
        LineCase{"NotInTimeOrder",
                 {"000:10.0 , Pour", "000:04.0 , Stir", "000:07.0 , Pour"},
                 {},
                 {"Pour|000:10.0|10000|-|-|-", "Stir|000:04.0|4000|-6000|-|-", "Pour|000:07.0|7000|3000|-3000|-"}},
        // Where a line's frame is known its exact time counts; the rest (also past the end of a
        // shorter list of exact stamps) are read from their text.
        LineCase{"ExactTimesWhereKnown",
                 {"000:04.7 , Pour", "000:04.7 , Stir", "000:09.4 , Pour", "000:12.0 , Pour"},
                 {ExactStamp{4767, 143}, ExactStamp{}, ExactStamp{9433, 283}},
                 {"Pour|000:04.7|4767|-|-|143", "Stir|000:04.7|4700|-67|-|-", "Pour|000:09.4|9433|4733|4666|283",
                  "Pour|000:12.0|12000|2567|2567|-"}},
        LineCase{"EmptyLog", {}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the summary of each event line ----

struct Expected {
    qint64 count = 0;
    qint64 totalMs = 0;
    std::optional<double> meanMs;
    std::optional<double> sdMs;
    std::optional<qint64> minMs;
    std::optional<qint64> maxMs;
};

struct Row {
    qint64 stamps;
    Expected same;
    Expected any;
};

struct SummaryCase {
    const char* name;
    QStringList events;
    QStringList log;
    log_durations::ExactStamps exact;
    std::vector<Row> rows;
};

void expectDurations(const Durations& got, const Expected& wanted, const char* which) {
    SCOPED_TRACE(which);
    EXPECT_EQ(got.count, wanted.count);
    EXPECT_EQ(got.totalMs, wanted.totalMs);
    EXPECT_EQ(got.minMs, wanted.minMs);
    EXPECT_EQ(got.maxMs, wanted.maxMs);
    ASSERT_EQ(got.meanMs.has_value(), wanted.meanMs.has_value());
    if (wanted.meanMs) {
        EXPECT_NEAR(*got.meanMs, *wanted.meanMs, 1e-9);
    }
    ASSERT_EQ(got.sdMs.has_value(), wanted.sdMs.has_value());
    if (wanted.sdMs) {
        EXPECT_NEAR(*got.sdMs, *wanted.sdMs, 1e-9);
    }
}

void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.name; }

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, MatchesTheHandComputedValues) {
    const SummaryCase& c = GetParam();
    const std::vector<EventSummary> got = event_statistics::summarize(c.events, log_durations::read(c.log, c.exact));
    ASSERT_EQ(got.size(), c.rows.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(c.events[qsizetype(i)].toStdString());
        EXPECT_EQ(got[i].stamps, c.rows[i].stamps);
        expectDurations(got[i].sinceSame, c.rows[i].same, "since same");
        expectDurations(got[i].sinceAny, c.rows[i].any, "since any");
    }
}

const Expected kNone{};

INSTANTIATE_TEST_SUITE_P(
    Events, Summary,
    ::testing::Values(
        // Pour: since same 7.0; since any only 12.0 - 7.5 (its first line is the log's first).
        // Stir: since same 5.5; since any 2.5 and 1.0: mean 1.75, SD 1.5 / sqrt 2.
        SummaryCase{"WorkedExample",
                    {"Pour", "Stir"},
                    {"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir"},
                    {},
                    {Row{2, {1, 7000, 7000.0, std::nullopt, 7000, 7000}, {1, 4500, 4500.0, std::nullopt, 4500, 4500}},
                     Row{2, {1, 5500, 5500.0, std::nullopt, 5500, 5500},
                         {2, 3500, 1750.0, 1500.0 / std::sqrt(2.0), 1000, 2500}}}},
        SummaryCase{"NoStamps", {"Pour", "Never"}, {"000:05.0 , Pour"}, {},
                    {Row{1, kNone, kNone}, Row{0, kNone, kNone}}},
        SummaryCase{"EmptyLog", {"Pour"}, {}, {}, {Row{0, kNone, kNone}}},
        // One stamp after another event's: no step since the same event, one since any.
        SummaryCase{"OneStamp", {"Pour", "Stir"}, {"000:02.0 , Stir", "000:05.5 , Pour"}, {},
                    {Row{1, kNone, {1, 3500, 3500.0, std::nullopt, 3500, 3500}}, Row{1, kNone, kNone}}},
        // Three equal stamps: durations of 0, whose spread is exactly 0.
        SummaryCase{"EqualStamps", {"Pour"}, {"000:05.0 , Pour", "000:05.0 , Pour", "000:05.0 , Pour"}, {},
                    {Row{3, {2, 0, 0.0, 0.0, 0, 0}, {2, 0, 0.0, 0.0, 0, 0}}}},
        // Out of time order: Pour 10.0, Stir 4.0, Pour 7.0.
        SummaryCase{"NotInTimeOrder",
                    {"Pour", "Stir"},
                    {"000:10.0 , Pour", "000:04.0 , Stir", "000:07.0 , Pour"},
                    {},
                    {Row{2, {1, -3000, -3000.0, std::nullopt, -3000, -3000}, {1, 3000, 3000.0, std::nullopt, 3000, 3000}},
                     Row{1, kNone, {1, -6000, -6000.0, std::nullopt, -6000, -6000}}}},
        // Equal event lines: each row the same summary.
        SummaryCase{"DuplicateEventLines",
                    {"Pour", "Stir", "Pour"},
                    {"000:01.0 , Pour", "000:03.0 , Stir", "000:06.0 , Pour"},
                    {},
                    {Row{2, {1, 5000, 5000.0, std::nullopt, 5000, 5000}, {1, 3000, 3000.0, std::nullopt, 3000, 3000}},
                     Row{1, kNone, {1, 2000, 2000.0, std::nullopt, 2000, 2000}},
                     Row{2, {1, 5000, 5000.0, std::nullopt, 5000, 5000}, {1, 3000, 3000.0, std::nullopt, 3000, 3000}}}},
        // Names with a comma, quotes and a letter beyond Latin-1 match whole; an event line that
        // is only the part before the comma matches none of them.
        SummaryCase{"NamesThatNeedQuoting",
                    {"Cut, fold", "Say \"cheese\"", "\u0130zmir", "Cut"},
                    {"000:01.0 , Cut, fold", "000:02.0 , Say \"cheese\"", "000:04.0 , Cut, fold",
                     "000:04.5 , \u0130zmir", "000:08.0 , Cut, fold"},
                    {},
                    // Cut, fold: since same 3.0 and 4.0; since any 2.0 and 3.5.
                    {Row{3, {2, 7000, 3500.0, 1000.0 / std::sqrt(2.0), 3000, 4000},
                         {2, 5500, 2750.0, 1500.0 / std::sqrt(2.0), 2000, 3500}},
                     Row{1, kNone, {1, 1000, 1000.0, std::nullopt, 1000, 1000}},
                     Row{1, kNone, {1, 500, 500.0, std::nullopt, 500, 500}}, Row{0, kNone, kNone}}},
        // Cycles of 17.0, 18.0 and 20.0 s: mean 55/3 s, deviations -4/3, -1/3 and 5/3 s, SD
        // sqrt((16/9 + 1/9 + 25/9) / 2) = sqrt(7/3) s.
        SummaryCase{"SampleStandardDeviation",
                    {"Lift"},
                    {"000:03.0 , Lift", "000:20.0 , Lift", "000:38.0 , Lift", "000:58.0 , Lift"},
                    {},
                    {Row{4, {3, 55000, 55000.0 / 3, 1000.0 * std::sqrt(7.0 / 3.0), 17000, 20000},
                         {3, 55000, 55000.0 / 3, 1000.0 * std::sqrt(7.0 / 3.0), 17000, 20000}}}},
        // Exact times where the frames are known: Pour at 4.767 and 9.433 s (text 4.7 and 9.4),
        // then 12.0 from the text: since same 4.666 and 2.567.
        SummaryCase{"ExactTimes",
                    {"Pour"},
                    {"000:04.7 , Pour", "000:09.4 , Pour", "000:12.0 , Pour"},
                    {ExactStamp{4767, 143}, ExactStamp{9433, 283}},
                    {Row{3, {2, 7233, 3616.5, 2099.0 / std::sqrt(2.0), 2567, 4666},
                         {2, 7233, 3616.5, 2099.0 / std::sqrt(2.0), 2567, 4666}}}},
        // The log's first line without a comma belongs to an empty event line.
        SummaryCase{"EmptyEventLine", {"", "Pour"}, {"Time stamps displayed here.", "000:02.0 , Pour"}, {},
                    {Row{1, kNone, kNone}, Row{1, kNone, {1, 2000, 2000.0, std::nullopt, 2000, 2000}}}},
        SummaryCase{"EmptyEventList", {}, {"000:02.0 , Pour"}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A time study: four elements over ten cycles of exactly 18.0 s each. The Step Time 2 table
// counts each element's first stamp from 0 (its average is not 18.0); the statistics do not.
TEST(Summary, IsTheStepTimesWithoutTheStepFromZero) {
    const QStringList events{"Reach", "Grasp", "Move", "Release"};
    QStringList log;
    for (int cycle = 0; cycle < 10; ++cycle) {
        for (int e = 0; e < 4; ++e) {
            const qint32 ms = 2000 + cycle * 18000 + e * 4500;
            log << time_stamp::format(ms) + QStringLiteral(" , ") + events[e];
        }
    }
    const std::vector<EventSummary> summaries = event_statistics::summarize(events, log_durations::read(log));
    StringGrid table = event_table::initialGrid();
    event_table::build(table, event_table::StepTime2, events, event_table::parseLog(log));
    for (qint32 e = 0; e < 4; ++e) {
        SCOPED_TRACE(events[e].toStdString());
        EXPECT_EQ(summaries[std::size_t(e)].stamps, 10);
        expectDurations(summaries[std::size_t(e)].sinceSame, {9, 162000, 18000.0, 0.0, 18000, 18000}, "since same");
        expectDurations(summaries[std::size_t(e)].sinceAny,
                        e == 0 ? Expected{9, 40500, 4500.0, 0.0, 4500, 4500}
                               : Expected{10, 45000, 4500.0, 0.0, 4500, 4500},
                        "since any");
        // The table's cells after the first are the same durations; its average is not 18.0.
        for (qint32 c = 4; c < 13; ++c)
            EXPECT_EQ(table.cell(c, e + 1), "000:18.0") << c;
        EXPECT_NE(table.cell(2, e + 1), "000:18.0");
    }
}

// ---- the summary as a table ----

TEST(SummaryTable, NamesItsColumnsAndShowsSecondsOrNothing) {
    const QStringList events{"Pour", "Stir", "Never"};
    const QStringList log{"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir"};
    const StringGrid grid = summary_table::grid(events, event_statistics::summarize(events, log_durations::read(log)));
    ASSERT_EQ(grid.rowCount(), 4);
    EXPECT_EQ(grid.fixedRows(), 1);
    EXPECT_EQ(grid.fixedCols(), 1);
    EXPECT_EQ(test_text::rowText(grid, 0),
              "Event|Stamps|Steps since same|Total since same (s)|Mean since same (s)|SD since same (s)|"
              "Min since same (s)|Max since same (s)|Steps since any|Total since any (s)|Mean since any (s)|"
              "SD since any (s)|Min since any (s)|Max since any (s)");
    EXPECT_EQ(test_text::rowText(grid, 1), "Pour|2|1|7.000|7.000||7.000|7.000|1|4.500|4.500||4.500|4.500");
    EXPECT_EQ(test_text::rowText(grid, 2), "Stir|2|1|5.500|5.500||5.500|5.500|2|3.500|1.750|1.061|1.000|2.500");
    EXPECT_EQ(test_text::rowText(grid, 3), "Never|0|0|0.000|||||0|0.000||||");
}

TEST(SummaryTable, AnEmptyListLeavesTheColumnTitlesAsAPlainRow) {
    const StringGrid grid = summary_table::grid({}, {});
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.fixedRows(), 0);
    EXPECT_EQ(grid.cell(0, 0), "Event");
}

TEST(SummaryTable, WritesSecondsWithThreeDecimals) {
    const struct {
        qint64 ms;
        const char* text;
    } exact[] = {{0, "0.000"}, {18100, "18.100"}, {-500, "-0.500"}, {4767, "4.767"}, {3600000, "3600.000"}};
    for (const auto& c : exact)
        EXPECT_EQ(summary_table::seconds(c.ms), c.text) << c.ms;
    const struct {
        double ms;
        const char* text;
    } rounded[] = {{1750.0, "1.750"}, {1500.0 / std::sqrt(2.0), "1.061"}, {-0.2, "0.000"}, {55000.0 / 3, "18.333"}};
    for (const auto& c : rounded)
        EXPECT_EQ(summary_table::roundedSeconds(c.ms), c.text) << c.ms;
}

// ---- the log as CSV ----

TEST(LogCsv, WritesSecondsAsShortExactDecimals) {
    const struct {
        qint64 ms;
        const char* text;
    } cases[] = {{0, "0"}, {18100, "18.1"}, {4767, "4.767"}, {4760, "4.76"}, {-1000, "-1"}, {-67, "-0.067"},
                 {59999900, "59999.9"}};
    for (const auto& c : cases)
        EXPECT_EQ(log_sheet::decimalSeconds(c.ms), c.text) << c.ms;
}

TEST(LogCsv, QuotesWhatNeedsItAndWritesUtf8RowsEndedByCrLf) {
    const QStringList log{"000:01.0 , Cut, fold", "000:02.0 , Say \"cheese\"", "000:03.5 , \u0130zmir",
                          "Time stamps displayed here.", "000:04.0 , Cut, fold"};
    const QByteArray bytes = log_sheet::csv(log_durations::read(log, {ExactStamp{1033, 31}}));
    EXPECT_EQ(bytes.toStdString(),
              "\xEF\xBB\xBF"
              "Event,Stamp,Time (s),Frame,Exact time (s),Since previous (s),Since same event (s)\r\n"
              "\"Cut, fold\",000:01.0,1,31,1.033,,\r\n"
              "\"Say \"\"cheese\"\"\",000:02.0,2,,,0.967,\r\n"
              "\xC4\xB0zmir,000:03.5,3.5,,,1.5,\r\n"
              ",Time stamps displayed here.,0,,,-3.5,\r\n"
              "\"Cut, fold\",000:04.0,4,,,4,2.967\r\n");
}

TEST(LogCsv, AnEmptyLogIsTheHeaderAlone) {
    EXPECT_EQ(log_sheet::csv({}).toStdString(),
              "\xEF\xBB\xBF"
              "Event,Stamp,Time (s),Frame,Exact time (s),Since previous (s),Since same event (s)\r\n");
}

}  // namespace

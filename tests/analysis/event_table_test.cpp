#include "analysis/event_table.h"
#include "fixtures/test_text.h"
#include "timing/time_stamp.h"

#include <gtest/gtest.h>

namespace {

using test_text::rowText;

StringGrid built(qint32 tab, const QStringList& events, const QStringList& log) {
    StringGrid grid = event_table::initialGrid();
    event_table::build(grid, tab, events, event_table::parseLog(log));
    return grid;
}

const QStringList kEvents{"Pour", "Stir"};
const QStringList kLog{"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir"};
const QString kHeader = QStringLiteral("     |Total|Average|Data|");

struct TableCase {
    const char* name;
    qint32 tab;
    QStringList events;
    QStringList log;
    QStringList rows;  // every row from row 0, as rowText gives it
};

class TableBuild : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableBuild, GivesTheRows) {
    const TableCase& c = GetParam();
    const StringGrid grid = built(c.tab, c.events, c.log);
    ASSERT_EQ(grid.rowCount(), c.rows.size());
    for (qint32 r = 0; r < grid.rowCount(); ++r)
        EXPECT_EQ(rowText(grid, r), c.rows[r]) << "row " << r;
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableBuild,
    ::testing::Values(
        TableCase{"WorkedExampleTimeStamps", event_table::TimeStamps, kEvents, kLog,
                  {"||||", "Pour|||000:05.0|000:12.0", "Stir|||000:07.5|000:13.0"}},
        TableCase{"WorkedExampleStepTime1", event_table::StepTime1, kEvents, kLog,
                  {kHeader, "Pour|000:09.5|000:04.7|000:05.0|000:04.5", "Stir|000:03.5|000:01.7|000:02.5|000:01.0"}},
        TableCase{"WorkedExampleStepTime2", event_table::StepTime2, kEvents, kLog,
                  {kHeader, "Pour|000:12.0|000:06.0|000:05.0|000:07.0", "Stir|000:13.0|000:06.5|000:07.5|000:05.5"}},
        TableCase{"EmptyLog", event_table::StepTime1, kEvents, {}, {kHeader, "Pour||||", "Stir||||"}},
        TableCase{"EventWithoutLines", event_table::StepTime2, {"Pour", "Mix", "Stir"}, kLog,
                  {kHeader, "Pour|000:12.0|000:06.0|000:05.0|000:07.0", "Mix||||",
                   "Stir|000:13.0|000:06.5|000:07.5|000:05.5"}},
        // The log line's field is trimmed, the event line is not; case counts.
        TableCase{"ExactMatchOnly", event_table::TimeStamps, {" Pour", "pour", "Pour "},
                  {"000:01.0 , Pour", "000:02.0 ,  Pour  "}, {"||||", " Pour||||", "pour||||", "Pour ||||"}},
        // An empty event line collects the lines with an empty event, those without a comma
        // and those of five characters or fewer.
        TableCase{"EmptyEventLine", event_table::TimeStamps, {"A", "", "B"},
                  {"000:01.0 , A", "000:02.0 , ", "000:03.0", "a,b"},
                  {"|||||", "A|||000:01.0||", "|||000:02.0|000:03.0|", "B|||||"}},
        // A name with a comma: the log line's event ends at the comma.
        TableCase{"CommaInName", event_table::TimeStamps, {"Pour, fast", "Pour"},
                  {"000:01.0 , Pour, fast"}, {"||||", "Pour, fast||||", "Pour|||000:01.0|"}},
        // Equal event lines each get a row with the same cells.
        TableCase{"EqualEventLines", event_table::StepTime1, {"Pour", "Pour"}, {"000:01.0 , Pour"},
                  {kHeader, "Pour|000:01.0|000:01.0|000:01.0|", "Pour|000:01.0|000:01.0|000:01.0|"}},
        // Averages are divided in milliseconds before formatting: 300 ms over 2 is 150 ms.
        TableCase{"AverageTruncates", event_table::StepTime1, {"Tick"}, {"000:00.1 , Tick", "000:00.3 , Tick"},
                  {kHeader, "Tick|000:00.3|000:00.1|000:00.1|000:00.2"}},
        // Out of time order: the steps go negative and are shown as such.
        TableCase{"OutOfOrderStepTime1", event_table::StepTime1, {"A", "B"},
                  {"000:05.0 , A", "000:03.0 , B", "000:04.0 , A"},
                  {kHeader, "A|000:06.0|000:03.0|000:05.0|000:01.0", "B|-000:02.0|-000:02.0|-000:02.0|"}},
        TableCase{"OutOfOrderStepTime2", event_table::StepTime2, {"A", "B"},
                  {"000:05.0 , A", "000:03.0 , B", "000:04.0 , A"},
                  {kHeader, "A|000:04.0|000:02.0|000:05.0|-000:01.0", "B|000:03.0|000:03.0|000:03.0|"}},
        // A first field that is no time stamp: its digits give the stamp, the Time Stamps
        // table shows it as written.
        TableCase{"OddStampText", event_table::TimeStamps, {"A"}, {"12:34 , A"}, {"||||", "A|||12:34|"}},
        TableCase{"OddStampStep", event_table::StepTime2, {"A"}, {"12:34 , A"},
                  {kHeader, "A|001:15.4|001:15.4|001:15.4|"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TableBuildGrid, ColumnsGrowToTheLongestEventAndNeverShrink) {
    StringGrid grid = event_table::initialGrid();
    QStringList log;
    for (int i = 1; i <= 6; ++i)
        log << QStringLiteral("000:0%1.0 , Pour").arg(i);
    event_table::build(grid, event_table::StepTime1, {"Pour", "Stir"}, event_table::parseLog(log));
    EXPECT_EQ(grid.colCount(), 9);
    EXPECT_EQ(grid.cell(8, 1), "000:01.0");

    // A later build with fewer lines keeps the columns, all empty past its data.
    const QStringList stir{"000:01.0 , Stir"};
    event_table::build(grid, event_table::StepTime1, {"Stir"}, event_table::parseLog(stir));
    EXPECT_EQ(grid.colCount(), 9);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(rowText(grid, 1), "Stir|000:01.0|000:01.0|000:01.0|||||");
    // Rows past the new row count are gone, not kept hidden.
    grid.setRowCount(3);
    EXPECT_EQ(rowText(grid, 2), "||||||||");
}

TEST(TableBuildGrid, HeaderGoesWhenTheTableChanges) {
    StringGrid grid = event_table::initialGrid();
    event_table::build(grid, event_table::StepTime1, kEvents, event_table::parseLog(kLog));
    ASSERT_EQ(grid.cell(1, 0), "Total");
    event_table::build(grid, event_table::TimeStamps, kEvents, event_table::parseLog(kLog));
    EXPECT_EQ(rowText(grid, 0), "||||");
}

TEST(TableBuildGrid, EmptyEventListLeavesOnePlainRowForGood) {
    StringGrid grid = event_table::initialGrid();
    ASSERT_EQ(grid.fixedRows(), 1);
    event_table::build(grid, event_table::StepTime1, {}, event_table::parseLog(kLog));
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.fixedRows(), 0);
    EXPECT_EQ(rowText(grid, 0), "||||");  // no event row, so no header either

    event_table::build(grid, event_table::StepTime1, kEvents, event_table::parseLog(kLog));
    EXPECT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.fixedRows(), 0);
    EXPECT_EQ(grid.fixedCols(), 1);
}

TEST(StringGridRules, RowCountBelowOneBecomesOne) {
    StringGrid grid(6, 5, 1, 1);
    grid.setRowCount(-4);
    EXPECT_EQ(grid.rowCount(), 1);
    EXPECT_EQ(grid.fixedRows(), 0);
    grid.setCell(2, 0, "x");
    grid.setCell(9, 0, "outside");
    grid.setCell(2, 1, "outside");
    EXPECT_EQ(grid.cell(2, 0), "x");
    EXPECT_EQ(grid.cell(9, 0), "");
    EXPECT_EQ(grid.cell(2, 1), "");
}

TEST(LogParsing, ReadsEachFieldOnce) {
    const QStringList lines{"001:23.4 , Pour fast ", "abc", "999:59.9 , X, y"};
    const auto log = event_table::parseLog(lines);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].stampText.toString(), "001:23.4");
    EXPECT_EQ(log[0].event.toString(), "Pour fast");
    EXPECT_EQ(log[0].tenths, 834);
    EXPECT_EQ(log[0].ms(), 83400);
    EXPECT_EQ(log[1].event.toString(), "");
    EXPECT_EQ(log[1].tenths, 0);
    EXPECT_EQ(log[2].event.toString(), "X");
    EXPECT_EQ(log[2].ms(), 59999900);
    // Stamps far outside the time stamp range wrap like 32-bit integers.
    // 9,999,999,999 tenths wrap to 1,410,065,407, and times 100 wrap again.
    const QStringList big{"9999999999 , A"};
    EXPECT_EQ(event_table::parseLog(big)[0].ms(), qint32(1410065407u * 100u));
}

}  // namespace

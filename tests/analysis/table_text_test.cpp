// The table as tab-separated text for the clipboard.
#include "analysis/event_table.h"
#include "analysis/string_grid.h"
#include "analysis/table_text.h"

#include <gtest/gtest.h>

namespace {

TEST(TableText, EveryRowHasOneFieldAColumnEachEndedByABreak) {
    // A spreadsheet pastes the text into a range of the table's shape: empty cells at a row's
    // end, and a row of nothing but empty cells, keep their fields.
    StringGrid grid(4, 4, 1, 1);
    grid.setRowCells(0, {"", "1", "2", "3"});
    grid.setRowCells(1, {"Pour", "000:05.0", "", "000:12.0"});
    grid.setRowCells(2, {"Stir", "", "", ""});
    grid.setRowCells(3, {"Shake"});  // a row written shorter than the table
    EXPECT_EQ(table_text::tabSeparated(grid), "\t1\t2\t3\nPour\t000:05.0\t\t000:12.0\nStir\t\t\t\nShake\t\t\t\n");
}

TEST(TableText, CellsThatWouldSplitAreQuoted) {
    struct Case {
        const char* cell;
        const char* text;
    } cases[] = {
        {"a\tb", "\"a\tb\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"plain, with comma", "plain, with comma"},
    };
    for (const Case& c : cases) {
        StringGrid grid(1, 2, 0, 0);
        grid.setRowCells(0, {QString::fromUtf8(c.cell), "x"});
        EXPECT_EQ(table_text::tabSeparated(grid), QString::fromUtf8(c.text) + "\tx\n") << c.cell;
    }
}

TEST(TableText, AnEmptyGridIsARowOfEmptyFieldsARow) {
    // Its header row shows nothing and is left out; its plain rows keep their fields.
    const StringGrid grid(3, 3, 1, 1);
    EXPECT_EQ(table_text::tabSeparated(grid), "\t\t\n\t\t\n");
}

// The three tables copied as the grid shows them: the step tables' header without the blanks of
// its corner, and no header row for the Time Stamps table, which shows none. The worked example
// with a third Pour, so that the header has an empty field past "Data".
TEST(TableText, TheHeaderIsCopiedAsTheGridShowsIt) {
    const QStringList events{"Pour", "Stir"};
    const QStringList log{"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir",
                          "000:15.0 , Pour"};
    const struct {
        event_table::Table table;
        const char* text;
    } cases[] = {
        {event_table::TimeStamps,
         "Pour\t\t\t000:05.0\t000:12.0\t000:15.0\n"
         "Stir\t\t\t000:07.5\t000:13.0\t\n"},
        {event_table::StepTime1,
         "\tTotal\tAverage\tData\t\t\n"
         "Pour\t000:11.5\t000:03.8\t000:05.0\t000:04.5\t000:02.0\n"
         "Stir\t000:03.5\t000:01.7\t000:02.5\t000:01.0\t\n"},
        {event_table::StepTime2,
         "\tTotal\tAverage\tData\t\t\n"
         "Pour\t000:15.0\t000:05.0\t000:05.0\t000:07.0\t000:03.0\n"
         "Stir\t000:13.0\t000:06.5\t000:07.5\t000:05.5\t\n"},
    };
    const auto entries = event_table::parseLog(log);
    for (const auto& c : cases) {
        StringGrid grid = event_table::initialGrid();
        event_table::build(grid, c.table, events, entries);
        EXPECT_EQ(table_text::tabSeparated(grid), QString::fromLatin1(c.text)) << c.table;
    }

    // Without event lines row 0 is a plain row, not a header: it is copied as it stands.
    StringGrid grid = event_table::initialGrid();
    event_table::build(grid, event_table::StepTime1, {}, entries);
    ASSERT_EQ(grid.fixedRows(), 0);
    EXPECT_EQ(table_text::tabSeparated(grid), "\t\t\t\t\n");
}

}  // namespace

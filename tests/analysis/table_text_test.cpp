// The table as tab-separated text for the clipboard.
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
    const StringGrid grid(2, 3, 1, 1);
    EXPECT_EQ(table_text::tabSeparated(grid), "\t\t\n\t\t\n");
}

}  // namespace

#include "logger/log_list_model.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

TEST(LogListModel, KeepsItsLinesSortedAsTheyAreAdded) {
    LogListModel model;
    for (const char* line : {"Time stamps displayed here.", "000:05.0 , Stir", "000:01.0 , Pour", "000:05.0 , Mix"})
        model.insertSorted(line);
    EXPECT_EQ(model.lines(), (QStringList{"000:01.0 , Pour", "000:05.0 , Mix", "000:05.0 , Stir", "Time stamps displayed here."}));
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(1)).toString(), "000:05.0 , Mix");
}

TEST(LogListModel, AReplacedLineKeepsItsPlace) {
    LogListModel model;
    model.setLines({"000:01.0 , A", "000:02.0 , B", "000:03.0 , C"});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.replaceLine(0, "009:00.0 , A");
    EXPECT_EQ(model.lines(), (QStringList{"009:00.0 , A", "000:02.0 , B", "000:03.0 , C"}));
    EXPECT_EQ(changed.size(), 1);
    // A line added afterwards still goes by binary search.
    model.insertSorted("000:02.5 , D");
    EXPECT_EQ(model.lines().indexOf("000:02.5 , D"), 2);
}

TEST(LogListModel, RemovesAndClears) {
    LogListModel model;
    model.setLines({"b", "a", "c"});
    EXPECT_EQ(model.lines(), (QStringList{"a", "b", "c"}));
    model.removeLine(1);
    model.removeLine(7);  // no such line: nothing happens
    model.removeLine(-1);
    EXPECT_EQ(model.lines(), (QStringList{"a", "c"}));
    model.clear();
    EXPECT_EQ(model.rowCount(), 0);
}

TEST(LogListModel, ShowsALongLineCutShortButKeepsAllOfIt) {
    LogListModel model;
    const QString longLine(1 << 20, QLatin1Char('x'));
    model.insertSorted(longLine);
    EXPECT_EQ(model.lines().first().size(), 1 << 20);
    EXPECT_EQ(model.data(model.index(0)).toString().size(), LogListModel::kShownCharacters);
}

}  // namespace

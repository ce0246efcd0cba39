#include "analysis/event_table.h"
#include "analysis/table_file.h"
#include "fixtures/test_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

// Saves the tables of the two lists the way "Save Tables" does; returns the tables built.
QList<qint32> saveTables(const QString& path, StringGrid& grid, const QStringList& events, const QStringList& log) {
    QList<qint32> built;
    const auto entries = event_table::parseLog(log);
    table_file::save(path, grid, [&](qint32 table) {
        built << table;
        event_table::build(grid, table, events, entries);
    });
    return built;
}

QString saveError(const QString& path, StringGrid& grid, QList<qint32>* built = nullptr) {
    return test_text::errorOf([&] {
        const QList<qint32> tables = saveTables(path, grid, {"A"}, {"000:01.0 , A"});
        if (built)
            *built = tables;
    });
}

struct FileCase {
    const char* expected;  // file under tests/analysis/expected
    QStringList events;
    QStringList log;
};

class TableFileBytes : public ::testing::TestWithParam<FileCase> {};

TEST_P(TableFileBytes, MatchTheFileWrittenByHand) {
    const FileCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("Events.txt.tab");
    StringGrid grid = event_table::initialGrid();
    EXPECT_EQ(saveTables(path, grid, c.events, c.log), (QList<qint32>{0, 1, 2}));
    const QByteArray expected = test_text::readOrMissing(QStringLiteral(CUEMARK_ANALYSIS_EXPECTED "/") + c.expected);
    ASSERT_NE(expected, "<missing>");
    EXPECT_EQ(test_text::readOrMissing(path), expected);
    // Nothing but the table file is left in the folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Events.txt.tab"});
}

INSTANTIATE_TEST_SUITE_P(
    Files, TableFileBytes,
    ::testing::Values(
        FileCase{"worked_example.tab", {"Pour", "Stir"},
                 {"000:05.0 , Pour", "000:07.5 , Stir", "000:12.0 , Pour", "000:13.0 , Stir"}},
        FileCase{"empty_log.tab", {"Pour", "Stir"}, {}},
        FileCase{"empty_event_list.tab", {}, {"000:05.0 , Pour", "000:07.5 , Stir"}},
        FileCase{"comma_and_code_page.tab", {"Pour, fast", "Pour", QString::fromUtf8("Caf\u00e9 \u2615")},
                 {"000:01.0 , Pour, fast", QString::fromUtf8("000:02.5 , Caf\u00e9 \u2615")}},
        FileCase{"out_of_order.tab", {"A", "B"}, {"000:05.0 , A", "000:03.0 , B", "000:04.0 , A"}}),
    [](const auto& info) {
        std::string name = info.param.expected;
        return name.substr(0, name.find('.'));
    });

TEST(TableFile, BlockHasOneSeparatorLessThanColumnsOnEveryLine) {
    StringGrid grid(3, 40, 1, 1);
    grid.setCell(0, 1, "A");
    grid.setCell(7, 2, "x");
    const QList<QByteArray> lines = table_file::block("T:", grid).split('\n');
    ASSERT_EQ(lines.size(), 3 + 3);  // title, three rows, the blank line, and nothing after the last CR LF
    EXPECT_EQ(lines.last(), "");
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(lines[i].count(" , "), 39) << i;
        EXPECT_TRUE(lines[i].endsWith(" , \r")) << i;
    }
    EXPECT_TRUE(lines[3].startsWith(" ,  ,  ,  ,  ,  ,  , x , "));
}

TEST(TableFile, SecondSaveReplacesTheFirstWhole) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.tab");
    StringGrid grid = event_table::initialGrid();
    QStringList log{"000:01.0 , A", "000:02.0 , A", "000:03.0 , A", "000:04.0 , A"};
    saveTables(path, grid, {"A", "B"}, log);
    const QByteArray first = test_text::readOrMissing(path);
    saveTables(path, grid, {"A", "B"}, log);
    EXPECT_EQ(test_text::readOrMissing(path), first);

    saveTables(path, grid, {"B"}, {"000:09.0 , B"});
    const QByteArray second = test_text::readOrMissing(path);
    EXPECT_FALSE(second.contains("000:04.0"));
    // The grid kept its 7 columns from the first save, so every row still has 6 separators.
    EXPECT_TRUE(second.contains("B , 000:09.0 , 000:09.0 , 000:09.0 ,  ,  , \r\n"));
}

TEST(TableFile, NameInAMissingFolderBuildsNothing) {
    QTemporaryDir dir;
    StringGrid grid = event_table::initialGrid();
    QList<qint32> built{-1};
    EXPECT_EQ(saveError(dir.filePath("no such folder/t.tab"), grid, &built), "Invalid file name - %s");
    EXPECT_EQ(built, QList<qint32>{-1});
    EXPECT_EQ(grid.rowCount(), 6);  // untouched
    EXPECT_EQ(saveError(QString(), grid), "Invalid file name - %s");
}

TEST(TableFile, FolderInPlaceOfTheFileIsAccessDenied) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("t.tab"));
    StringGrid grid = event_table::initialGrid();
    EXPECT_EQ(saveError(dir.filePath("t.tab"), grid), "File access denied");
    EXPECT_TRUE(QFileInfo(dir.filePath("t.tab")).isDir());
}

// The disk fills up halfway: the earlier file stays whole and no temporary file is left.
TEST(TableFile, FailedWriteKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.tab");
    StringGrid grid = event_table::initialGrid();
    saveTables(path, grid, {"A"}, {"000:01.0 , A"});
    const QByteArray earlier = test_text::readOrMissing(path);

    QStringList events;
    QStringList log;
    for (int i = 0; i < 200; ++i) {
        events << QStringLiteral("Event %1").arg(i);
        log << QStringLiteral("000:%1.0 , Event %2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    }
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = test_text::errorOf([&] { saveTables(path, grid, events, log); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(message, "I/O error 112");
    EXPECT_EQ(test_text::readOrMissing(path), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tab"});
}

TEST(TableFile, SystemErrorsGiveTheirMessages) {
    const struct {
        int error;
        const char* message;
    } cases[] = {
        {EACCES, "File access denied"},  {EPERM, "File access denied"},
        {EROFS, "File access denied"},   {ENOENT, "Invalid file name - %s"},
        {ENOTDIR, "Invalid file name - %s"}, {ENAMETOOLONG, "Invalid file name - %s"},
        {ENOSPC, "I/O error 112"},       {EDQUOT, "I/O error 112"},
        {EBUSY, "I/O error 32"},         {EIO, "I/O error 5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_file::errorMessage(c.error), c.message) << c.error;
}

}  // namespace

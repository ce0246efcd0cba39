#include "analysis/event_table.h"
#include "analysis/table_file.h"
#include "fixtures/peak_memory.h"
#include "fixtures/small_file_system.h"
#include "fixtures/test_text.h"
#include "logger/file_replace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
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
        // Names that Windows-1252 holds stay in it, the euro sign at its own byte 0x80.
        FileCase{"comma_and_code_page.tab", {"Pour, fast", "Pour", QString::fromUtf8("Caf\u00e9 \u20ac")},
                 {"000:01.0 , Pour, fast", QString::fromUtf8("000:02.5 , Caf\u00e9 \u20ac")}},
        // A name it cannot hold makes the whole file UTF-8 behind a byte-order mark.
        FileCase{"names_beyond_the_code_page.tab",
                 {QString::fromUtf8("\u0130zmir"), QString::fromUtf8("\u0131l\u0131k"), "Pour"},
                 {QString::fromUtf8("000:01.0 , \u0130zmir"), QString::fromUtf8("000:02.5 , \u0131l\u0131k"),
                  QString::fromUtf8("000:03.0 , \u0130zmir")}},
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
    const QString path = dir.filePath("no such folder/t.tab");
    EXPECT_EQ(saveError(path, grid, &built),
              "Invalid file name - " + path + "\nReason: the folder " + dir.filePath("no such folder") +
                  " does not exist.");
    EXPECT_EQ(built, QList<qint32>{-1});
    EXPECT_EQ(grid.rowCount(), 6);  // untouched
    EXPECT_EQ(saveError(QString(), grid), "Invalid file name - \nReason: the name is empty.");
}

TEST(TableFile, FolderInPlaceOfTheFileIsAccessDenied) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("t.tab"));
    StringGrid grid = event_table::initialGrid();
    EXPECT_EQ(saveError(dir.filePath("t.tab"), grid),
              "File access denied\nFile: " + dir.filePath("t.tab") + "\nReason: a folder has this name.");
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

    EXPECT_EQ(message, "I/O error 112\nFile: " + path +
                           "\nReason: the file would grow larger than the disk or your limits allow.");
    EXPECT_EQ(test_text::readOrMissing(path), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tab"});
}

// The text each error has always had comes first, the file's name fills its "%s" or follows it,
// and the reason closes the message in words.
TEST(TableFile, SystemErrorsGiveTheirMessages) {
    const QString name = QStringLiteral("/data/runs/Events.txt.tab");
    const struct {
        int error;
        const char* message;
    } cases[] = {
        {EACCES, "File access denied\nFile: %1\nReason: you have no permission to write this file or into its folder."},
        {EPERM, "File access denied\nFile: %1\nReason: you have no permission to write this file or into its folder."},
        {EROFS, "File access denied\nFile: %1\nReason: the disk or folder can only be read, not written."},
        {ENOENT, "Invalid file name - %1\nReason: the folder /data/runs does not exist."},
        {ENOTDIR, "Invalid file name - %1\nReason: a part of the folder path is a file, not a folder."},
        {ENAMETOOLONG, "Invalid file name - %1\nReason: the name is too long."},
        {ENOSPC, "I/O error 112\nFile: %1\nReason: disk full, no room is left on it for the file."},
        {EDQUOT, "I/O error 112\nFile: %1\nReason: disk full for you: your share of the disk (quota) is used up."},
        {EBUSY, "I/O error 32\nFile: %1\nReason: another program holds the file."},
        {EIO, "I/O error 5\nFile: %1\nReason: Input/output error."},
        {file_replace::kForeignFile,
         "File access denied\nFile: %1\nReason: it is a file that another user placed in a shared folder; writing it "
         "would let them read what you save, so it is left as it was."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(table_file::errorMessage(c.error, name), QString::fromUtf8(c.message).arg(name)) << c.error;
}

// Which code page a file gets depends on the texts the tables show, and only on those.
TEST(TableFile, UnicodeOnlyWhereATableShowsIt) {
    const struct {
        const char* what;
        QStringList events;
        QStringList log;
        QByteArray start;  // the file's first bytes
        QByteArray shown;  // bytes the file holds
    } cases[] = {
        {"a stamp field shown as written", {"A"}, {QString::fromUtf8("\u0663:\u0660\u0660 , A")}, "\xEF\xBB\xBFTable",
         "A ,  ,  , \xD9\xA3:\xD9\xA0\xD9\xA0 , \r\n"},
        {"a name no event line has", {"A"}, {"000:01.0 , A", QString::fromUtf8("000:02.0 , \u0130zmir")}, "Table",
         "A ,  ,  , 000:01.0 , \r\n"},
        {"an event line without log lines", {"A", QString::fromUtf8("\u0131l\u0131k")}, {"000:01.0 , A"},
         "\xEF\xBB\xBFTable", "\r\n\xC4\xB1l\xC4\xB1k ,  ,  ,  , \r\n"},
        {"Windows-1252 beyond Latin-1", {QString::fromUtf8("\u201cA\u201d \u2013 \u0160")}, {}, "Table",
         "\r\n\x93" "A\x94 \x96 \x8A ,  ,  ,  , \r\n"},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("t.tab");
        StringGrid grid = event_table::initialGrid();
        saveTables(path, grid, c.events, c.log);
        const QByteArray bytes = test_text::readOrMissing(path);
        EXPECT_TRUE(bytes.startsWith(c.start)) << c.what;
        EXPECT_TRUE(bytes.contains(c.shown)) << c.what;
        EXPECT_FALSE(bytes.contains('?')) << c.what;
    }
}

// A list of many equal lines against a log whose lines all match them: the grid and the file
// cost what the two lists do, not their product, and the file has every cell all the same.
TEST(TableFile, ProductOfTwoLongListsStaysSmall) {
    QStringList events;
    for (int i = 0; i < 200; ++i)
        events << QString();
    events << QStringLiteral("Pour");
    QStringList log;
    for (int i = 0; i < 10000; ++i)
        log << QStringLiteral("%1 no name here").arg(i);
    log << QStringLiteral("000:01.0 , Pour");

    PeakMemory peak;
    if (!peak.available())
        GTEST_SKIP() << "no resettable peak memory figure here";
    StringGrid grid = event_table::initialGrid();
    event_table::build(grid, event_table::StepTime1, events, event_table::parseLog(log));
    // 200 rows of 10,003 cells: some 130 MB were each row to hold its own.
    ::testing::Test::RecordProperty("build_peak_rise_MiB", int(peak.risenMiB()));
    if (kPeakShowsWhatIsHeld) {
        EXPECT_LT(peak.risenMiB(), 40);
    }

    QTemporaryDir dir;
    const QString path = dir.filePath("t.tab");
    PeakMemory whileSaving;
    saveTables(path, grid, events, log);
    const qint64 size = QFileInfo(path).size();
    EXPECT_GT(size, 3 * 200 * 10000 * 8);  // some 80 MB
    // Written a piece at a time: far less than one table's 22 MB is held at once.
    ::testing::Test::RecordProperty("save_peak_rise_MiB", int(whileSaving.risenMiB()));
    if (kPeakShowsWhatIsHeld) {
        EXPECT_LT(whileSaving.risenMiB(), 16);
    }

    // Every line as the cells make it: the grid read a cell at a time, joined by the separator.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    for (qint32 table = 0; table < 3; ++table) {
        event_table::build(grid, table, events, event_table::parseLog(log));
        EXPECT_EQ(file.readLine().trimmed(), table_file::kTitles[table]);
        for (qint32 r = 0; r < grid.rowCount(); ++r) {
            QStringList cells;
            for (qint32 c = 0; c < grid.colCount(); ++c)
                cells << grid.cell(c, r);
            ASSERT_EQ(file.readLine(), (cells.join(QLatin1String(" , ")) + QLatin1String("\r\n")).toLatin1())
                << "table " << table << " row " << r;
        }
        EXPECT_EQ(file.readLine(), " \r\n");
    }
    EXPECT_TRUE(file.atEnd());
}

// The size of a block reckoned without making it is the size of the block made, whatever its
// rows share, its code page and its cells.
TEST(TableFile, BlockSizeIsTheSizeOfTheBlock) {
    StringGrid product = event_table::initialGrid();
    {
        QStringList log;
        for (int i = 0; i < 50; ++i)
            log << QStringLiteral("%1 no name").arg(i) << QStringLiteral("000:0%1.0 , Caf\u00e9").arg(i % 10);
        event_table::build(product, event_table::TimeStamps, {"", "", QString::fromUtf8("Caf\u00e9"), "", "B"},
                           event_table::parseLog(log));
    }
    StringGrid ragged(4, 6, 1, 1);
    ragged.setRowCells(0, {"     ", "Total"});
    ragged.setRowCells(1, {QString::fromUtf8("\u0130zmir \u20ac \U0001F600"), "x", "", "y"});
    ragged.setRowCells(3, {"a", "b", "c", "d", "e", "f", "cut at the column count"});
    StringGrid oneColumn(3, 1, 0, 0);
    oneColumn.setRowCells(1, {"only"});
    const struct {
        const char* what;
        const StringGrid* grid;
    } cases[] = {
        {"rows that share their cells", &product},
        {"rows shorter and longer than the table", &ragged},
        {"one column, no separators", &oneColumn},
    };
    const StringGrid empty(1, 1, 0, 0);
    for (const auto& c : cases) {
        for (const table_file::Encoding encoding : {table_file::Encoding::Windows1252, table_file::Encoding::Utf8}) {
            for (const QString& title : {QString::fromLatin1(table_file::kTitles[0]), QString::fromUtf8("T\u00eftle:")}) {
                EXPECT_EQ(table_file::blockSize(title, *c.grid, encoding), table_file::block(title, *c.grid, encoding).size())
                    << c.what << ", encoding " << int(encoding);
            }
        }
    }
    EXPECT_EQ(table_file::blockSize("T:", empty), table_file::block("T:", empty).size());
}

// Tables that would make a file larger than a spreadsheet opens are refused before a byte is
// written, with the file's size; the size is that of the blocks the three tables make.
TEST(TableFile, AFileNoSpreadsheetOpensIsRefusedBeforeAByteIsWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.tab");
    StringGrid grid = event_table::initialGrid();
    saveTables(path, grid, {"A"}, {"000:01.0 , A"});
    const QByteArray earlier = test_text::readOrMissing(path);

    QStringList events(300);
    events << QStringLiteral("Pour");
    QStringList log;
    for (int i = 0; i < 10000; ++i)
        log << QStringLiteral("%1 no name here").arg(i);
    log << QStringLiteral("000:01.0 , Pour");
    PeakMemory peak;
    QList<qint32> built;
    const QString message = test_text::errorOf([&] { built = saveTables(path, grid, events, log); });
    const qint64 risen = peak.risenMiB();

    qint64 size = 0;
    const auto entries = event_table::parseLog(log);
    for (qint32 table = 0; table < 3; ++table) {
        event_table::build(grid, table, events, entries);
        size += table_file::block(QString::fromLatin1(table_file::kTitles[table]), grid).size();
    }
    ASSERT_GT(size, table_file::kMostBytes);
    EXPECT_EQ(message, "The tables were not saved to \"" + path + "\": the three tables of 302 rows and 10003 columns "
                       "make a file of " + QLocale(QLocale::English).toString(size) +
                           QStringLiteral(" bytes (%1 MB), more than a spreadsheet opens (at most 100 MB). Any "
                                          "earlier file of that name is unchanged.")
                               .arg(double(size) / 1e6, 0, 'f', 1));
    EXPECT_EQ(test_text::readOrMissing(path), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tab"});
    // Reckoned from the grid's cells, not made into bytes.
    ::testing::Test::RecordProperty("refusal_peak_rise_MiB", int(risen));
    if (peak.available() && kPeakShowsWhatIsHeld) {
        EXPECT_LT(risen, 40);
    }
}

// Tables larger than the room left on the disk are refused before a byte is written, with the
// file's size and the room; with room enough, the same save writes a file of that size.
TEST(TableFile, AFileLargerThanTheRoomLeftIsRefusedBeforeAByteIsWritten) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("disk");
    ASSERT_TRUE(QDir().mkdir(folder));
    SmallFileSystem disk(folder);
    if (!disk.mounted())
        GTEST_SKIP() << disk.why().toStdString();
    const QString path = folder + "/t.tab";
    StringGrid grid = event_table::initialGrid();
    saveTables(path, grid, {"A"}, {"000:01.0 , A"});
    const QByteArray earlier = test_text::readOrMissing(path);
    ASSERT_TRUE(disk.leaveFree(8192));

    QStringList events;
    QStringList log;
    for (int i = 0; i < 100; ++i) {
        events << QStringLiteral("Event %1").arg(i);
        log << QStringLiteral("000:%1.0 , Event %2").arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
    }
    const QString message = test_text::errorOf([&] { saveTables(path, grid, events, log); });
    const QString start = "The tables were not saved to \"" + path +
                          "\": the three tables of 101 rows and 5 columns make a file of ";
    const QString end = " bytes, more than the 8,192 bytes free on its disk. Any earlier file of that name is unchanged.";
    ASSERT_TRUE(message.startsWith(start) && message.endsWith(end)) << message.toStdString();
    const qint64 size = QLocale(QLocale::English).toLongLong(message.mid(start.size(), message.size() - start.size() - end.size()));
    EXPECT_EQ(test_text::readOrMissing(path), earlier);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"filler", "t.tab"}));

    ASSERT_TRUE(QFile::remove(folder + "/filler"));
    saveTables(path, grid, events, log);
    EXPECT_EQ(QFileInfo(path).size(), size);
}

// A save stopped on the way keeps the earlier file and leaves nothing else behind.
TEST(TableFile, StoppedSaveKeepsTheEarlierFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("t.tab");
    StringGrid grid = event_table::initialGrid();
    saveTables(path, grid, {"A"}, {"000:01.0 , A"});
    const QByteArray earlier = test_text::readOrMissing(path);

    QStringList log;
    for (int i = 0; i < 50000; ++i)
        log << QStringLiteral("000:01.0 , A");
    const auto entries = event_table::parseLog(log);
    for (const qint64 stopAt : {qint64(0), qint64(1) << 18, qint64(1) << 20}) {
        qint64 lastWritten = -1;
        double lastShare = -1;
        bool forward = true;
        const bool saved = table_file::save(
            path, grid, [&](qint32 table) { event_table::build(grid, table, {"A", "B"}, entries); },
            [&](qint64 written, double share) {
                forward = forward && written >= lastWritten && share >= lastShare && share <= 1;
                lastWritten = written;
                lastShare = share;
                return written < stopAt;
            });
        EXPECT_FALSE(saved) << stopAt;
        EXPECT_TRUE(forward) << stopAt;
        EXPECT_GE(lastWritten, stopAt);
        EXPECT_EQ(test_text::readOrMissing(path), earlier) << stopAt;
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"t.tab"}) << stopAt;
    }
    // Not stopped, the same save writes the file whole.
    EXPECT_TRUE(table_file::save(
        path, grid, [&](qint32 table) { event_table::build(grid, table, {"A", "B"}, entries); },
        [](qint64, double) { return true; }));
    EXPECT_GT(QFileInfo(path).size(), 3 * 50000 * 11);
}

}  // namespace

// The workbook file: which kind a name asks for, what does not fit a workbook, and saves that
// replace a file or fail leaving the earlier one as it was. What the workbook holds is read by
// openpyxl in workbook_readers_test.py.
#include "analysis/log_durations.h"
#include "analysis/log_sheet.h"
#include "analysis/workbook_file.h"
#include "fixtures/small_file_system.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"
#include "logger/file_replace.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cerrno>
#include <iostream>

namespace {

using workbook_file::Contents;
using workbook_file::Kind;

// One name holds a comma, the sign that also parts a log line's time from its name, and one starts
// with a letter outside Latin-1. The empty third list gives no exact stamps, so the times come
// from the log's text alone.
const Contents kStudy{{"Pour", "Cut, fold", "\u0130zmir"},
                      {"000:05.0 , Pour", "000:07.5 , Cut, fold", "000:12.0 , Pour", "000:14.2 , \u0130zmir"},
                      {}};

// Case does not matter and only the last ending counts: "study.txt.csv" is a CSV, "study.csv.txt"
// has no kind. A bare "xlsx" is a name without an ending.
TEST(WorkbookFile, TheNameSaysWhichKind) {
    const struct {
        const char* name;
        std::optional<Kind> kind;
    } cases[] = {{"study.xlsx", Kind::Xlsx}, {"STUDY.XLSX", Kind::Xlsx}, {"study.txt.csv", Kind::Csv},
                 {"a.Csv", Kind::Csv},       {"study.xls", std::nullopt}, {"study", std::nullopt},
                 {"xlsx", std::nullopt},     {"study.csv.txt", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(workbook_file::kindOf(c.name), c.kind) << c.name;
}

// What a sheet cannot hold is refused before anything is written, with the reason in words.
TEST(WorkbookFile, SaysWhatDoesNotFitASheet) {
    QStringList many;
    for (int i = 0; i < 16381; ++i)
        many << QStringLiteral("000:01.0 , Tap");
    // 16381 stamps and the three cells before them, name, total and average, make 16384 cells, the
    // full width of a sheet.
    EXPECT_EQ(workbook_file::tooLargeForAWorkbook({{"Tap"}, many, {}}), std::nullopt) << "as many as a row holds";
    many << QStringLiteral("000:01.0 , Tap");
    // One stamp more is too many. "Pour" has none, so the message must name the event that
    // overflows, not the first of the list.
    EXPECT_EQ(workbook_file::tooLargeForAWorkbook({{"Pour", "Tap"}, many, {}}),
              "the event \"Tap\" has 16382 time stamps, and a row of a sheet holds 16381 beside the event's name, "
              "total and average");

    // The header takes one row of the sheet, so kMostRows lines, here 1048576, are one too many.
    const QStringList rows(workbook_file::kMostRows, QStringLiteral("000:01.0 , a"));
    EXPECT_EQ(workbook_file::tooLargeForAWorkbook({{}, rows, {}}),
              "the log has 1048576 lines, and a sheet holds 1048575 rows below its header");
    EXPECT_EQ(workbook_file::tooLargeForAWorkbook({rows, {}, {}}),
              "the event list has 1048576 lines, and a sheet holds 1048575 rows below its header");

    // Blank event lines against nameless log lines: every line matches every line.
    const QStringList blanks(1000, QString());
    const QStringList nameless(5000, QStringLiteral("000:01.0"));
    // No row or column is too long here; only the sum is refused. 1000 blank events times 5000
    // lines make 5000000 matches, and the total is a little over three times that.
    EXPECT_EQ(workbook_file::tooLargeForAWorkbook({blanks, nameless, {}}),
              "it would hold 15058000 cells, more than the 12000000 a workbook of Cuemark holds");
}

class WorkbookSave : public ::testing::Test, public TempFolder {};

TEST_F(WorkbookSave, ReplacesAnEarlierFileWhole) {
    // A long run of one letter: a save that wrote over the old bytes in place and left their tail
    // would be caught by the search for "xxxx" below.
    write("study.xlsx", QByteArray(200000, 'x'));
    workbook_file::save(path("study.xlsx"), kStudy, Kind::Xlsx);
    const QByteArray workbook = read("study.xlsx");
    // A zip file of the workbook's parts, one sheet a part.
    EXPECT_TRUE(workbook.startsWith("PK\x03\x04"));
    // A zip file keeps the names of its parts uncompressed, so they can be found in the raw bytes
    // without unpacking.
    for (int sheet = 1; sheet <= 5; ++sheet)
        EXPECT_TRUE(workbook.contains(QStringLiteral("xl/worksheets/sheet%1.xml").arg(sheet).toLatin1())) << sheet;
    EXPECT_FALSE(workbook.contains("xl/worksheets/sheet6.xml"));
    EXPECT_FALSE(workbook.contains("xxxx"));

    write("study.csv", QByteArray(200000, 'x'));
    workbook_file::save(path("study.csv"), kStudy, Kind::Csv);
    // The expected bytes come from the program's own CSV functions, so this checks what the save
    // puts in the file, not the layout of the CSV.
    EXPECT_EQ(read("study.csv"), log_sheet::csv(log_durations::read(kStudy.logLines)));
    // The whole folder is compared, so a temporary file left by either save fails the test.
    EXPECT_EQ(entries(), (QStringList{"study.csv", "study.xlsx"}));
}

// A save that fails says why, naming the file, and leaves the earlier file byte for byte and
// nothing beside it.
TEST_F(WorkbookSave, AFailedSaveSaysWhyAndKeepsTheEarlierFile) {
    // How a row is made to fail: None relies on the name alone, WriteFails swaps the write
    // function, DiskFull and TemporaryFolderFull use a small file system with no room left, and
    // TooLarge swaps the contents.
    enum class Fault { None, WriteFails, DiskFull, TemporaryFolderFull, TooLarge };
    const struct {
        const char* what;
        QString name;  // in the temporary folder
        Kind kind;
        Fault fault;
        // %3 is the folder of the workbook's temporary files. Its name is not known beforehand, so
        // it is read out of the message itself.
        QString message;  // %1: the file's full name, %2: its folder
    } cases[] = {
        {"a folder that does not exist", "gone/study.xlsx", Kind::Xlsx, Fault::None,
         "Invalid file name - %1\nReason: the folder %2 does not exist."},
        {"a folder that does not exist, as CSV", "gone/study.csv", Kind::Csv, Fault::None,
         "Invalid file name - %1\nReason: the folder %2 does not exist."},
        {"no byte written over an earlier workbook", "study.xlsx", Kind::Xlsx, Fault::WriteFails,
         "I/O error 112\nFile: %1\nReason: disk full, no room is left on it for the file."},
        {"no byte written over an earlier CSV", "study.csv", Kind::Csv, Fault::WriteFails,
         "I/O error 112\nFile: %1\nReason: disk full, no room is left on it for the file."},
        {"a full disk under an earlier workbook", "disk/study.xlsx", Kind::Xlsx, Fault::DiskFull,
         "I/O error 112\nFile: %1\nReason: disk full, no room is left on it for the file."},
        {"no room for the workbook's temporary files", "study.xlsx", Kind::Xlsx, Fault::TemporaryFolderFull,
         "The workbook was not saved: its temporary files could not be written in %3.\nReason: disk full, no room "
         "is left on it for the file."},
        {"more stamps than a row holds", "study.xlsx", Kind::Xlsx, Fault::TooLarge,
         "The workbook was not saved: the event \"Tap\" has 16382 time stamps, and a row of a sheet holds 16381 "
         "beside the event's name, total and average. A file name ending in .csv saves the log alone, which has "
         "no such limit."},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("scratch"));
    SmallFileSystem disk(path("disk"), 256);
    SmallFileSystem scratch(path("scratch"), 64);
    // Several rows share these two files; that works because a failed save must leave them as they
    // were.
    write("study.xlsx", "the earlier workbook");
    write("study.csv", "the earlier CSV");
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == Fault::DiskFull || c.fault == Fault::TemporaryFolderFull) {
            SmallFileSystem& small = c.fault == Fault::DiskFull ? disk : scratch;
            if (!small.mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.what, small.why());
                continue;
            }
            // Written only once the mount is known to be there, and before the disk is filled,
            // while there is still room.
            if (c.fault == Fault::DiskFull)
                write("disk/study.xlsx", "the earlier workbook");
            ASSERT_TRUE(small.leaveFree(0));
        }
        Contents contents = kStudy;
        if (c.fault == Fault::TooLarge)
            contents = {{"Tap"}, QStringList(16382, QStringLiteral("000:01.0 , Tap")), {}};
        const QString name = path(c.name);
        const QString folder = QFileInfo(name).path();
        const QByteArray before = test_text::readOrMissing(name);
        // Hidden files are listed too, so a leftover whose name starts with a dot is noticed. For
        // the folder that does not exist both lists are empty.
        const QStringList beside = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // The optional keeps an unset TMPDIR apart from an empty one, so that the row can put back
        // exactly what it found.
        const std::optional<QByteArray> oldTemporaryFolder =
            qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
        if (c.fault == Fault::TemporaryFolderFull)
            qputenv("TMPDIR", QFile::encodeName(path("scratch")));
        file_replace::Writer previous;
        if (c.fault == Fault::WriteFails) {
            // Fails from the first call, so no byte gets through; ENOSPC is the cause behind "disk
            // full" in the expected message.
            previous = file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            });
        }

        // The error comes back as text, so control goes on to the lines that undo the row's
        // faults.
        const QString message = test_text::errorOf([&] { workbook_file::save(name, contents, c.kind); });
        // The folder that held the workbook's temporary files, gone since.
        const QString temporaryFolder =
            QRegularExpression(QStringLiteral("written in (.*/cuemark-workbook-\\w+)\\.")).match(message).captured(1);
        // Shows that TMPDIR took effect. It must stay an EXPECT: an ASSERT would return before
        // TMPDIR is put back and leave it changed for later tests.
        if (c.fault == Fault::TemporaryFolderFull) {
            EXPECT_EQ(QFileInfo(temporaryFolder).path(), path("scratch"));
        }

        if (c.fault == Fault::WriteFails)
            file_replace::setWriter(previous);
        if (c.fault == Fault::TemporaryFolderFull && oldTemporaryFolder)
            qputenv("TMPDIR", *oldTemporaryFolder);
        else if (c.fault == Fault::TemporaryFolderFull)
            qunsetenv("TMPDIR");
        // Chained replace calls suit messages that lack some of the markers, where arg would warn.
        // Plain strings make a mismatch readable in the test's output.
        EXPECT_EQ(message.toStdString(),
                  QString(c.message).replace("%1", name).replace("%2", folder).replace("%3", temporaryFolder).toStdString());
        EXPECT_EQ(test_text::readOrMissing(name), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), beside) << "nothing is left beside the file";
    }
    if (scratch.mounted()) {
        // Only the file that uses up the room may remain.
        EXPECT_EQ(QDir(path("scratch")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{"filler"})
            << "the temporary files are gone";
    }
    // Printed instead of skipping the test, since the other rows did run and their results count.
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

}  // namespace

#include "analysis/analysis_form.h"
#include "analysis/string_grid.h"
#include "analysis/table_text.h"
#include "fixtures/as_nobody.h"
#include "fixtures/dialog_scripts.h"
#include "fixtures/peak_memory.h"
#include "fixtures/small_file_system.h"
#include "fixtures/test_text.h"
#include "fixtures/window_fixture.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "logger/file_replace.h"
#include "timing/time_stamp.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cerrno>
#include <iostream>
#include <optional>
#include <utility>

namespace {

class AnalysisWindow : public WindowFixture {
protected:
    // The event window's lists, the log list filled line by line as logging does.
    void setLists(const QString& events, const QStringList& log, bool keepInitialLine = false) {
        Form4->Memo1->setPlainText(events);
        if (!keepInitialLine) {
            // "Clear Log List", answered with OK.
            ConfirmScript confirm;
            confirm.answers = {TForm6::mrOk};
            Form4->ClearLogsClick();
            ASSERT_TRUE(Form4->logLines().isEmpty());
        }
        for (const QString& line : log)
            Form4->addLogLine(line);
    }
    void setWorkedExample(bool keepInitialLine = false) {
        setLists("Pour\nStir\n", {"000:12.0 , Pour", "000:05.0 , Pour", "000:13.0 , Stir", "000:07.5 , Stir"},
                 keepInitialLine);
    }
    QPoint besideEventWindow() const {
        const QRect outer = Form4->frameGeometry();
        return {outer.x() + outer.width(), outer.y()};
    }
    QString rowText(qint32 row) const { return test_text::rowText(Form5->grid(), row); }
};

TEST_F(AnalysisWindow, StartsAsDeclared) {
    EXPECT_EQ(Form5->windowTitle(), "Charts");
    EXPECT_FALSE(Form5->isVisible());
    EXPECT_TRUE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isHidden());
    EXPECT_EQ(Form5->grid().rowCount(), 6);
    EXPECT_EQ(Form5->grid().colCount(), 5);
    EXPECT_EQ(Form5->grid().fixedRows(), 1);
    EXPECT_EQ(Form5->grid().fixedCols(), 1);
    // Row 0 and column 0 are the view's headers; the rest are cells.
    EXPECT_EQ(Form5->StringGrid1->model()->rowCount(), 5);
    EXPECT_EQ(Form5->StringGrid1->model()->columnCount(), 4);
    EXPECT_EQ(Form5->StringGrid1->verticalHeader()->width(), 121);
    EXPECT_EQ(Form5->StringGrid1->horizontalHeader()->defaultSectionSize(), 60);
    EXPECT_EQ(Form5->StringGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);

    const QList<QAction*> menus = Form5->menuBar()->actions();
    ASSERT_EQ(menus.size(), 2);
    EXPECT_EQ(menus[0]->text(), " Tables ");
    EXPECT_EQ(menus[1]->text(), " Charts ");
    QStringList items;
    for (QAction* menu : menus)
        for (QAction* item : menu->menu()->actions())
            items << item->objectName() + "=" + item->text();
    EXPECT_EQ(items, (QStringList{"TTimeStamps=Time Stamps", "TStepTimes=Step Time 1", "TStepTime2=Step Time 2",
                                  "SaveTables=Save Tables", "CBarChart1=Bar Chart 1", "CBarChart2=Bar Chart 2",
                                  "CGanttChart1=Gantt Chart"}));

    Form5->show();
    EXPECT_EQ(Form5->centralWidget()->size(), QSize(592, 522));
    // Shown in table view, the grid fills the client area.
    EXPECT_TRUE(Form5->StringGrid1->isVisible());
    EXPECT_EQ(Form5->StringGrid1->geometry(), Form5->centralWidget()->rect());
}

TEST_F(AnalysisWindow, ShowLogTablePlacesAndBuildsEveryTime) {
    setWorkedExample(true);  // the event window's first line stays: it belongs to no event
    Form4->move(40, 30);
    Form4->show();
    Form4->ShowLogTableClick();
    EXPECT_TRUE(Form5->isVisible());
    EXPECT_EQ(Form5->frameGeometry().topLeft(), besideEventWindow());
    EXPECT_EQ(Form5->windowTitle(), "Time Stamps Table");
    EXPECT_TRUE(Form5->StringGrid1->isVisible());
    EXPECT_EQ(rowText(1), "Pour|||000:05.0|000:12.0");
    EXPECT_EQ(rowText(2), "Stir|||000:07.5|000:13.0");
    EXPECT_EQ(Form5->grid().rowCount(), 3);

    // Moved away, switched to a chart and given more lines: the command puts it back beside
    // the event window and builds the Time Stamps table again.
    Form5->move(500, 400);
    Form5->CBarChart2->trigger();
    Form4->addLogLine("000:20.0 , Stir");
    Form4->ShowLogTableClick();
    EXPECT_EQ(Form5->frameGeometry().topLeft(), besideEventWindow());
    EXPECT_EQ(Form5->windowTitle(), "Time Stamps Table");
    EXPECT_TRUE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isVisible());
    EXPECT_EQ(rowText(2), "Stir|||000:07.5|000:13.0|000:20.0");
}

TEST_F(AnalysisWindow, TableCommandsSetTheirCaptions) {
    setWorkedExample();
    Form5->show();
    const struct {
        QAction* item;
        const char* caption;
        const char* pour;
    } cases[] = {
        {Form5->TStepTimes, "Step Times from ANY previous Timestamp", "Pour|000:09.5|000:04.7|000:05.0|000:04.5"},
        {Form5->TStepTime2, "Step Times from SAME previous Event", "Pour|000:12.0|000:06.0|000:05.0|000:07.0"},
        {Form5->TTimeStamps, "Time Stamps Table", "Pour|||000:05.0|000:12.0"},
    };
    for (const auto& c : cases) {
        c.item->trigger();
        EXPECT_EQ(Form5->windowTitle(), c.caption);
        EXPECT_EQ(rowText(1), c.pour);
    }
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(AnalysisWindow, ViewShowsTheGridThroughItsHeaders) {
    setWorkedExample();
    Form5->show();
    QTableView* view = Form5->StringGrid1;
    view->horizontalHeader()->resizeSection(2, 95);  // the user widens the first data column
    Form5->TStepTimes->trigger();
    const QAbstractItemModel* model = view->model();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Total");
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), "Stir");
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), "000:05.0");
    EXPECT_EQ(model->flags(model->index(0, 2)) & Qt::ItemIsEditable, Qt::NoItemFlags);
    EXPECT_EQ(view->horizontalHeader()->sectionSize(2), 95);  // a rebuild keeps it

    // A long log: the columns grow with it and the view keeps up.
    QStringList log;
    for (int i = 0; i < 3000; ++i)
        log << QStringLiteral("%1:%2.0 , Pour").arg(i / 60, 3, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
    setLists("Pour\nStir\n", log);
    Form5->TTimeStamps->trigger();
    EXPECT_EQ(Form5->grid().colCount(), 3003);
    EXPECT_EQ(model->columnCount(), 3002);
    EXPECT_EQ(model->data(model->index(0, 3001)).toString(), "049:59.0");
    EXPECT_EQ(view->horizontalHeader()->sectionSize(2), 95);

    // An empty event list: one row, no longer fixed, shown as a plain row.
    setLists("", log);
    Form5->TStepTime2->trigger();
    EXPECT_EQ(Form5->grid().fixedRows(), 0);
    EXPECT_EQ(model->rowCount(), 1);
    EXPECT_TRUE(view->horizontalHeader()->isHidden());
    setWorkedExample();
    Form5->TStepTime2->trigger();
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->data(model->index(0, 0)).toString(), "Total");  // row 0 stays a plain row
}

// Row 0 and column 0 resize by dragging their lines, as the other rows and columns do.
TEST_F(AnalysisWindow, RowZeroAndColumnZeroResizeByDragging) {
    setWorkedExample();
    Form5->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
    Form5->TStepTimes->trigger();
    QTableView* view = Form5->StringGrid1;
    const struct {
        QHeaderView* header;
        QPoint grip;   // on the header's far edge
        QPoint moved;  // the drag
        int expected;
    } cases[] = {
        {view->verticalHeader(), {119, 10}, {40, 3}, 121 + 40},     // column 0, wider
        {view->horizontalHeader(), {30, 22}, {5, 16}, 24 + 16},     // row 0, taller
        {view->verticalHeader(), {159, 10}, {-100, 0}, 161 - 100},  // column 0, narrower
    };
    for (const auto& c : cases) {
        QWidget* grip = c.header->viewport();
        QTest::mousePress(grip, Qt::LeftButton, {}, c.grip);
        QTest::mouseMove(grip, c.grip + c.moved / 2);
        QTest::mouseMove(grip, c.grip + c.moved);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, c.grip + c.moved);
        const int thickness = c.header->orientation() == Qt::Vertical ? c.header->width() : c.header->height();
        EXPECT_EQ(thickness, c.expected);
    }
    // The cells follow: the first data cell starts right of column 0 and below row 0.
    EXPECT_EQ(view->viewport()->geometry().topLeft(), QPoint(61, 40) + QPoint(view->frameWidth(), view->frameWidth()));
}

TEST_F(AnalysisWindow, ChartAndTableViewsSwitch) {
    setLists("A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"});
    Form5->show();
    Form5->CBarChart1->trigger();
    EXPECT_EQ(Form5->windowTitle(), "Bar Chart 1");
    EXPECT_FALSE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isHidden());
    EXPECT_EQ(Form5->LE, 60);

    // Hidden and shown again in chart view: the grid stays away.
    Form5->close();
    EXPECT_FALSE(Form5->isVisible());
    Form5->show();
    EXPECT_TRUE(Form5->StringGrid1->isHidden());

    Form5->TStepTimes->trigger();
    EXPECT_TRUE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isVisible());
    Form5->close();
    Form5->show();
    EXPECT_TRUE(Form5->StringGrid1->isVisible());

    // Too few lines: chart view with its caption, and nothing drawn.
    setLists("A\nB\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"});
    Form5->CGanttChart1->trigger();
    EXPECT_EQ(Form5->windowTitle(), "Gantt Chart");
    EXPECT_TRUE(Form5->StringGrid1->isHidden());
    EXPECT_EQ(Form5->LE, 60);  // the scales of the last chart drawn
    EXPECT_TRUE(errors.messages.isEmpty());
}

TEST_F(AnalysisWindow, ShowBarChartPlacesAndDraws) {
    setLists("A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"});
    Form4->move(70, 20);
    Form4->show();
    Form4->ShowBarChartClick();
    EXPECT_EQ(Form5->frameGeometry().topLeft(), besideEventWindow());
    EXPECT_EQ(Form5->windowTitle(), "Bar Chart 1");
    EXPECT_FALSE(Form5->ShowTable);
    EXPECT_EQ(Form5->Xf, float(462.0 / 60) * 2);
    EXPECT_FALSE(Form5->surface()->chart().isNull());
}

// The Gantt chart on the 592 x 522 client: Xf = 462 / 60 = 7.7, Yf = 522 / 180 held at 2.
// Row A's first bar runs from x = 120 to 197 (1.0 s), y = 20 to 70; marks every 77 pixels
// (120, 197, 274, ...); row C's bar from 351 (3.0 s) to 582 (6.0 s), y = 140 to 190; the
// axis at y = 240.
TEST_F(AnalysisWindow, RenderedChartHasItsColoursInPlace) {
    setLists("A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"});
    Form5->show();
    Form5->CGanttChart1->trigger();
    ASSERT_EQ(Form5->surface()->size(), QSize(592, 522));

    const QColor sky(166, 202, 240), silver(192, 192, 192), black(0, 0, 0);
    const struct {
        QPoint at;
        QColor colour;
    } pixels[] = {
        {{150, 45}, sky},     // inside row A's first bar
        {{500, 165}, sky},    // inside row C's bar
        {{150, 20}, black},   // the bar's top outline
        {{150, 69}, black},   // its bottom outline, the last pixel row above 70
        {{150, 70}, silver},  // below the bar
        {{196, 45}, black},   // its right outline at 197 - 1
        {{197, 10}, black},   // the mark at 1 s
        {{250, 45}, silver},  // between the bars of row A
        {{100, 60}, silver},  // left of time 0, below the name
        {{300, 400}, silver}, // below the axis
        {{300, 240}, black},  // the axis
        {{591, 300}, black},  // the background's outline
        {{585, 165}, silver}, // right of the last stamp
    };
    const QImage shot = Form5->surface()->grab().toImage();
    for (const auto& p : pixels)
        EXPECT_EQ(shot.pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();

    // Resized, the window repaints the same chart, unscaled; the new area is plain background.
    Form5->resize(Form5->width() + 100, Form5->height());
    const QImage wider = Form5->surface()->grab().toImage();
    ASSERT_EQ(wider.width(), 692);
    for (const auto& p : pixels)
        EXPECT_EQ(wider.pixelColor(p.at), p.colour) << p.at.x() << "," << p.at.y();
    EXPECT_EQ(wider.pixelColor(650, 165), Form5->surface()->palette().color(QPalette::Button));
}

// A chart command that draws nothing shows the plain background, not the chart drawn before it.
TEST_F(AnalysisWindow, AChartThatDrawsNothingLeavesNoEarlierChart) {
    const QColor background = Form5->surface()->palette().color(QPalette::Button);
    const struct {
        const char* what;
        QString events;
        QStringList log;
        bool keepInitialLine;
        QStringList errors;
    } cases[] = {
        {"too few events", "A\nB\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"}, false, {}},
        {"too few log lines", "A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A"}, false, {}},
        {"a last stamp of 0", "A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "no stamp , C"}, false,
         {"Floating point division by zero"}},
    };
    Form5->show();
    for (const auto& c : cases) {
        setLists("A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"});
        Form5->CGanttChart1->trigger();
        ASSERT_EQ(Form5->surface()->grab().toImage().pixelColor(150, 45), QColor(166, 202, 240)) << c.what;
        setLists(c.events, c.log, c.keepInitialLine);
        errors.messages.clear();
        Form5->CBarChart2->trigger();
        EXPECT_EQ(errors.messages, c.errors) << c.what;
        EXPECT_EQ(Form5->windowTitle(), "Bar Chart 2");
        const QImage shot = Form5->surface()->grab().toImage();
        for (const QPoint at : {QPoint(150, 45), QPoint(300, 240), QPoint(10, 10), QPoint(591, 300)})
            EXPECT_EQ(shot.pixelColor(at), background) << c.what << " at " << at.x() << "," << at.y();
    }
}

// A tab inside an event name takes the room of one character, as a blank does, not a jump to
// the next tab stop.
TEST_F(AnalysisWindow, ATabInAnEventNameTakesOneCharacter) {
    const QStringList log{"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"};
    Form5->show();
    setLists("A\nB\nC\nStir\tfast\n", log);
    Form5->CGanttChart1->trigger();
    const QImage withTab = Form5->surface()->grab().toImage();
    setLists("A\nB\nC\nStir fast\n", log);
    Form5->CGanttChart1->trigger();
    const QImage withBlank = Form5->surface()->grab().toImage();
    EXPECT_TRUE(withTab == withBlank);
}

TEST_F(AnalysisWindow, LastStampZeroReportsTheDivision) {
    // The event window's first line, "Time stamps displayed here.", sorts last and has no
    // digits: the last stamp reads as 0.
    setLists("A\nB\nC\n", {"000:01.0 , A", "000:02.0 , B", "000:03.0 , A", "000:06.0 , C"}, true);
    Form5->show();
    Form5->CBarChart2->trigger();
    EXPECT_EQ(errors.messages, QStringList{"Floating point division by zero"});
    EXPECT_EQ(Form5->windowTitle(), "Bar Chart 2");
    EXPECT_FALSE(Form5->ShowTable);
    EXPECT_EQ(Form5->LE, 0);
}

// Save Tables builds all three tables; afterwards the window shows again what its caption names.
TEST_F(AnalysisWindow, SaveTablesWritesTheFileAndKeepsTheViewItsCaptionNames) {
    QTemporaryDir dir;
    Form4->TableListName = dir.filePath("Events.txt.tab");
    setWorkedExample(true);
    Form5->show();
    Form5->CBarChart2->trigger();  // too few events: chart view, nothing drawn
    Form5->SaveTables->trigger();
    EXPECT_TRUE(errors.messages.isEmpty());

    QFile written(Form4->TableListName);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QFile expected(QStringLiteral(CUEMARK_ANALYSIS_EXPECTED "/worked_example.tab"));
    ASSERT_TRUE(expected.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), expected.readAll());

    // The chart's caption stands, and so does the chart view under it.
    EXPECT_EQ(Form5->windowTitle(), "Bar Chart 2");
    EXPECT_FALSE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isHidden());

    const struct {
        QAction* item;
        const char* caption;
        const char* pour;
    } cases[] = {
        {Form5->TTimeStamps, "Time Stamps Table", "Pour|||000:05.0|000:12.0"},
        {Form5->TStepTimes, "Step Times from ANY previous Timestamp", "Pour|000:09.5|000:04.7|000:05.0|000:04.5"},
        {Form5->TStepTime2, "Step Times from SAME previous Event", "Pour|000:12.0|000:06.0|000:05.0|000:07.0"},
    };
    for (const auto& c : cases) {
        c.item->trigger();
        Form5->SaveTables->trigger();
        EXPECT_EQ(Form5->windowTitle(), c.caption);
        EXPECT_TRUE(Form5->ShowTable);
        EXPECT_TRUE(Form5->StringGrid1->isVisible());
        EXPECT_EQ(rowText(1), c.pour) << c.caption;
        EXPECT_EQ(Form5->StringGrid1->model()->headerData(0, Qt::Vertical).toString(), "Pour");
    }
    EXPECT_TRUE(errors.messages.isEmpty());
}

// A Save Tables that fails, or that its disk has no room for, shows one box that names the file
// and says why; the earlier file stays byte for byte (or none appears), nothing is left beside it,
// and the window shows again what its caption names.
TEST_F(AnalysisWindow, AFailedSaveTablesSaysWhyAndKeepsTheEarlierFileAndTheView) {
    enum class Fault { MissingFolder, WriteProtectedFolder, DiskFull, DiskFillsUp };
    const struct {
        const char* what;
        Fault fault;
        qint64 room;     // the disk's free bytes
        QAction* view;   // the view chosen before saving
        const char* caption;
        QString message;  // %1: the file's full name, %2: its folder, %3: the tables' size
    } cases[] = {
        {"a folder that does not exist", Fault::MissingFolder, 0, Form5->CBarChart1, "Bar Chart 1",
         "Invalid file name - %1\nReason: the folder %2 does not exist."},
        {"a folder the user may not write into", Fault::WriteProtectedFolder, 0, Form5->TStepTimes,
         "Step Times from ANY previous Timestamp",
         "File access denied\nFile: %1\nReason: you have no permission to write this file or into its folder."},
        // About 8 KB of tables: more than the room left, so nothing is written.
        {"a full disk", Fault::DiskFull, 0, Form5->TTimeStamps, "Time Stamps Table",
         "The tables were not saved to \"%1\": the three tables of 61 rows and 5 columns make a file of %3, more "
         "than the 0 bytes free on its disk. Any earlier file of that name is unchanged."},
        {"a disk with 4 KB free", Fault::DiskFull, 4096, Form5->TStepTime2, "Step Times from SAME previous Event",
         "The tables were not saved to \"%1\": the three tables of 61 rows and 5 columns make a file of %3, more "
         "than the 4,096 bytes free on its disk. Any earlier file of that name is unchanged."},
        // Room when the save begins, none when it writes: another program took it meanwhile.
        {"a disk that fills up while the file is written", Fault::DiskFillsUp, 0, Form5->TTimeStamps,
         "Time Stamps Table", "I/O error 112\nFile: %1\nReason: disk full, no room is left on it for the file."},
    };
    QString events;
    QStringList log;
    for (int i = 0; i < 60; ++i) {
        events += QStringLiteral("Event %1\n").arg(i);
        log << QStringLiteral("000:%1.0 , Event %2").arg(i, 2, 10, QLatin1Char('0')).arg(i);
    }
    // The size of these tables, as a save with room enough writes them.
    QString size;
    {
        QTemporaryDir roomy;
        Form4->TableListName = roomy.filePath("Events.txt.tab");
        setLists(events, log);
        Form5->SaveTables->trigger();
        ASSERT_TRUE(errors.messages.isEmpty());
        size = QLocale(QLocale::English).toString(QFileInfo(Form4->TableListName).size()) + " bytes";
    }
    Form5->show();
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString folder = dir.filePath(c.fault == Fault::MissingFolder ? "gone" : "folder");
        std::optional<SmallFileSystem> disk;
        if (c.fault != Fault::MissingFolder) {
            ASSERT_TRUE(QDir().mkdir(folder));
        }
        if (c.fault == Fault::DiskFull) {
            disk.emplace(folder);
            if (!disk->mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.what, disk->why());
                continue;
            }
        }
        Form4->TableListName = folder + "/Events.txt.tab";
        errors.messages.clear();
        if (c.fault == Fault::DiskFull || c.fault == Fault::DiskFillsUp) {
            // An earlier save of a short table.
            setLists("A\n", {"000:01.0 , A"});
            Form5->SaveTables->trigger();
            ASSERT_TRUE(errors.messages.isEmpty());
        }
        if (c.fault == Fault::DiskFull) {
            ASSERT_TRUE(disk->leaveFree(c.room));
        }
        if (c.fault == Fault::WriteProtectedFolder) {
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther));
        }
        const QByteArray earlier = test_text::readOrMissing(Form4->TableListName);
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        setLists(events, log);
        c.view->trigger();
        const StringGrid shownBefore = Form5->grid();
        const bool tableBefore = Form5->ShowTable;
        errors.messages.clear();
        if (c.fault == Fault::WriteProtectedFolder) {
            as_nobody::AsNobody nobody;
            Form5->SaveTables->trigger();
        } else if (c.fault == Fault::DiskFillsUp) {
            const file_replace::Writer previous = file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            });
            Form5->SaveTables->trigger();
            file_replace::setWriter(previous);
        } else {
            Form5->SaveTables->trigger();
        }

        EXPECT_EQ(errors.messages, QStringList{QString(c.message)
                                                   .replace("%1", Form4->TableListName)
                                                   .replace("%2", folder)
                                                   .replace("%3", size)});
        EXPECT_EQ(test_text::readOrMissing(Form4->TableListName), earlier);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries) << "nothing is left beside the file";
        EXPECT_EQ(Form5->windowTitle(), c.caption);
        EXPECT_EQ(Form5->ShowTable, tableBefore);
        EXPECT_EQ(Form5->StringGrid1->isHidden(), !tableBefore);
        EXPECT_EQ(test_text::rowText(Form5->grid(), 1), test_text::rowText(shownBefore, 1));
        EXPECT_EQ(Form5->grid().rowCount(), shownBefore.rowCount());
    }
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

// A file loaded by mistake as the event list (blank lines) and another as the log (lines without
// a name): every blank line matches every log line. The table costs what the two files do.
class ProductTable : public AnalysisWindow {
protected:
    void load(int blankLines, int logLines) {
        ASSERT_TRUE(dir.isValid());
        const QString list = dir.filePath("mistake.txt");
        QFile events(list);
        ASSERT_TRUE(events.open(QIODevice::WriteOnly));
        events.write(QByteArray(blankLines, '\n'));
        events.close();
        QFile log(list + ".csv");
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < logLines; ++i)
            bytes += "0x" + QByteArray::number(i * 7919 % 100000, 16) + " binary bytes\r\n";
        log.write(bytes);
        log.close();
        Form4->loadEventList(list);
        ASSERT_EQ(Form4->eventLines().size(), blankLines);
        ASSERT_EQ(Form4->logLines().size(), logLines);
    }
    // The two files as they are, loaded as the list and its log.
    void loadFiles(const QByteArray& listBytes, const QByteArray& logBytes) {
        ASSERT_TRUE(dir.isValid());
        const QString list = dir.filePath("mistake.txt");
        for (const auto& [name, bytes] : {std::pair{list, listBytes}, std::pair{list + ".csv", logBytes}}) {
            QFile file(name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(bytes), bytes.size());
        }
        Form4->loadEventList(list);
        ASSERT_FALSE(Form4->logLines().isEmpty());
    }
    // Bytes as random as those of compressed video.
    static QByteArray randomBytes(qsizetype size, quint64 seed) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char& b : bytes) {
            seed ^= seed << 13;
            seed ^= seed >> 7;
            seed ^= seed << 17;
            b = char(seed >> 24);
        }
        return bytes;
    }
    QTemporaryDir dir;
};

TEST_F(ProductTable, ShowsWithoutHoldingTheProduct) {
    load(567, 103536);
    Form4->show();
    PeakMemory peak;
    if (!peak.available())
        GTEST_SKIP() << "no resettable peak memory figure here";
    Form4->ShowLogTableClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
    const QAbstractItemModel* model = Form5->StringGrid1->model();
    EXPECT_EQ(model->rowCount(), 567);
    EXPECT_EQ(model->columnCount(), 103536 + 2);
    EXPECT_EQ(model->data(model->index(566, 2)).toString(), Form4->logLines().first());
    EXPECT_EQ(model->data(model->index(300, 103537)).toString(), Form4->logLines().last());
    // The far corner paints as any other part of the table.
    Form5->StringGrid1->scrollTo(model->index(566, 103537));
    const QImage shot = Form5->StringGrid1->viewport()->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    Form5->TStepTime2->trigger();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), "Total");
    // 58.7 million cells took 13 GB when each row held its own.
    RecordProperty("peak_rise_MiB", int(peak.risenMiB()));
    EXPECT_LT(peak.risenMiB(), 400);
    EXPECT_TRUE(errors.messages.isEmpty());
}

// The charts of such lists hold what their client shows, not a bar for every pair, and the
// closed window gives back what its tables and charts took.
TEST_F(ProductTable, ChartsHoldWhatTheyShowAndTheClosedWindowGivesTheMemoryBack) {
    QByteArray nameless;
    for (int i = 1; i <= 100000; ++i)
        nameless += time_stamp::format(i * 100).toLatin1() + " , \r\n";
    const struct {
        const char* what;
        const char* key;
        QByteArray list;
        QByteArray log;
    } inputs[] = {
        {"600 blank lines against 100,000 stamped lines without a name", "blank", QByteArray(600, '\n'), nameless},
        // The line that sorts last holds a stamp, as a video's did whose charts took seconds: a
        // last stamp of 0 draws nothing.
        {"a binary list and log", "binary", randomBytes(3'000'000, 88172645463325252ull),
         randomBytes(2'000'000, 3935559000370003845ull) + "\r\n\x99\x99\x99\x99 999:59.9\r\n"},
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.what);
        loadFiles(input.list, input.log);
        Form4->show();
        const qint64 before = PeakMemory::residentMiB();
        Form4->ShowLogTableClick();
        const QSize client = Form5->surface()->size();
        for (QAction* chart : {Form5->CBarChart1, Form5->CBarChart2, Form5->CGanttChart1}) {
            SCOPED_TRACE(chart->text().toStdString());
            errors.messages.clear();
            PeakMemory peak;
            chart->trigger();
            const qint64 risen = peak.risenMiB();
            ASSERT_TRUE(Form5->surface()->drawing().has_value()) << errors.messages.join("\n").toStdString();
            // Some thousands of steps for the client's rows and columns; there were a bar a pair.
            EXPECT_LT(Form5->surface()->drawing()->items().size(), std::size_t(client.width()) * client.height() / 8);
            RecordProperty(std::string(input.key) + " " + chart->text().toStdString() + " peak_rise_MiB", int(risen));
            if (peak.available() && kPeakShowsWhatIsHeld) {
                EXPECT_LT(risen, 150);
            }
            EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join("\n").toStdString();
        }
        Form5->close();
        const qint64 kept = PeakMemory::residentMiB() - before;
        RecordProperty(std::string(input.key) + " kept_after_close_MiB", int(kept));
        if (kPeakShowsWhatIsHeld) {
            EXPECT_LT(kept, 64);
        }
    }
}

// Saving a large table shows its progress; Cancel stops it, and the earlier file stays.
TEST_F(ProductTable, SaveTablesCanBeCancelled) {
    load(200, 6000);
    Form4->TableListName = dir.filePath("mistake.txt.tab");
    QFile earlier(Form4->TableListName);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("the earlier tables\r\n");
    earlier.close();
    Form4->ShowLogTableClick();

    // The dialog's Cancel, pressed as soon as the save lets the events through.
    QString label;
    bool modal = false;
    QTimer::singleShot(0, Form5, [&] {
        auto* progress = Form5->findChild<QProgressDialog*>("SaveTablesProgress");
        ASSERT_NE(progress, nullptr);
        label = progress->labelText();
        modal = progress->isModal();
        QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    });
    Form5->SaveTables->trigger();
    EXPECT_EQ(label, "Saving the tables to " + Form4->TableListName);
    EXPECT_TRUE(modal);
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(test_text::readOrMissing(Form4->TableListName), "the earlier tables\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"mistake.txt", "mistake.txt.csv", "mistake.txt.tab"}));
    EXPECT_EQ(Form5->findChild<QProgressDialog*>("SaveTablesProgress"), nullptr);
    EXPECT_EQ(Form5->windowTitle(), "Time Stamps Table");
    EXPECT_EQ(Form5->grid().cell(1, 1), "");  // the Time Stamps table again: no totals

    // Not cancelled, the save goes through to the end.
    Form5->SaveTables->trigger();
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_GT(QFileInfo(Form4->TableListName).size(), 3 * 200 * 6000 * 11);
}

// Save Tables of such lists would write gigabytes: it says how large the file would be, before
// a byte of it is written, and the window shows again the table its caption names.
TEST_F(ProductTable, SaveTablesRefusesAFileNoSpreadsheetOpens) {
    load(300, 20000);
    Form4->TableListName = dir.filePath("mistake.txt.tab");
    QFile earlier(Form4->TableListName);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("the earlier tables\r\n");
    earlier.close();
    Form4->ShowLogTableClick();
    Form5->TStepTimes->trigger();

    bool progressShown = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, Form5, [&] {
        progressShown = progressShown || Form5->findChild<QProgressDialog*>("SaveTablesProgress") != nullptr;
    });
    poll.start(0);
    PeakMemory peak;
    Form5->SaveTables->trigger();
    poll.stop();

    ASSERT_EQ(errors.messages.size(), 1);
    const QString& message = errors.messages[0];
    const QString start = "The tables were not saved to \"" + Form4->TableListName +
                          "\": the three tables of 301 rows and 20003 columns make a file of ";
    EXPECT_TRUE(message.startsWith(start)) << message.toStdString();
    // Some 200 MB: 300 rows of 20,000 log lines' cells, three times.
    const QString bytes = message.mid(start.size()).section(QLatin1Char(' '), 0, 0);
    EXPECT_GT(QLocale(QLocale::English).toLongLong(bytes), 3LL * 300 * 20000 * 8) << message.toStdString();
    EXPECT_TRUE(message.endsWith("more than a spreadsheet opens (at most 100 MB). Any earlier file of that name is "
                                 "unchanged."))
        << message.toStdString();
    EXPECT_FALSE(progressShown);
    EXPECT_EQ(test_text::readOrMissing(Form4->TableListName), "the earlier tables\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"mistake.txt", "mistake.txt.csv", "mistake.txt.tab"}));
    EXPECT_EQ(Form5->windowTitle(), "Step Times from ANY previous Timestamp");
    EXPECT_EQ(Form5->StringGrid1->model()->headerData(0, Qt::Horizontal).toString(), "Total");
    // The tables are reckoned, not written out in memory.
    RecordProperty("peak_rise_MiB", int(peak.risenMiB()));
    if (peak.available() && kPeakShowsWhatIsHeld) {
        EXPECT_LT(peak.risenMiB(), 100);
    }
}

// Copy Table of a table of millions of cells refuses with a message that points to the file,
// and leaves the clipboard as it was; a table within the bound is copied.
TEST_F(ProductTable, CopyTableOfMillionsOfCellsSaysSoAndLeavesTheClipboard) {
    load(400, 10000);  // 401 rows of 10,003 columns: just over four million cells
    Form4->ShowLogTableClick();
    ASSERT_GT(qint64(Form5->grid().rowCount()) * Form5->grid().colCount(), table_text::kMostCellsCopied);
    QApplication::clipboard()->setText(QStringLiteral("what the user copied before"));
    Form5->CopyTable->trigger();
    ASSERT_EQ(errors.messages.size(), 1);
    EXPECT_TRUE(errors.messages[0].startsWith("The table was not copied: its 401 rows of 10003 columns"))
        << errors.messages[0].toStdString();
    EXPECT_TRUE(errors.messages[0].contains("\"Save Tables\"")) << errors.messages[0].toStdString();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("what the user copied before"));

    errors.messages.clear();
    load(3, 10000);  // 4 rows: copied, the Time Stamps table's empty header left out
    Form4->ShowLogTableClick();
    Form5->CopyTable->trigger();
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')), 3);
}

}  // namespace

// The summary statistics and the workbook in the windows, used with the mouse as a user does:
// "Show Summary" and "Save Workbook…" in the grid's context menu, "Save Workbook…" in the log
// list's, and what Copy Table and Save Tables do while the summary is shown.
#include "analysis/analysis_form.h"
#include "analysis/log_durations.h"
#include "analysis/log_sheet.h"
#include "analysis/string_grid.h"
#include "analysis/table_text.h"
#include "app/file_dialog.h"
#include "fixtures/dialog_scripts.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"
#include "fixtures/window_fixture.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "logger/log_list_model.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QMenu>
#include <QTableView>
#include <QTest>

namespace {

const QString kSaveWorkbook = QString::fromUtf8("Save Workbook\u2026");

class StatisticsWindow : public WindowFixture, public TempFolder {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // The worked example's lists, with names that need quoting in a file.
        Form4->Memo1->setPlainText("Pour\nCut, fold\n\u0130zmir\n");
        ConfirmScript confirm;
        confirm.answers = {TForm6::mrOk};
        Form4->ClearLogsClick();
        for (const char* line : {"000:05.0 , Pour", "000:07.5 , Cut, fold", "000:12.0 , Pour", "000:13.0 , \u0130zmir"})
            Form4->addLogLine(QString::fromUtf8(line));
        Form4->EventListName = path("study.txt");
        Form4->LogListName = path("study.txt.csv");
        Form4->TableListName = path("study.txt.tab");
        Form4->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form4));
        Form4->ShowLogTableClick();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
    }

    // A right-click at a point of a widget of a window, sent as the mouse sends it; returns the
    // menu that opened, if any.
    static QMenu* rightClick(QWidget* window, QWidget* widget, QPoint at) {
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, widget->mapTo(window, at));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    static QMenu* rightClickGrid() { return rightClick(Form5, Form5->StringGrid1->viewport(), QPoint(50, 30)); }
    static QMenu* rightClickLog() {
        QAbstractItemView* list = Form4->ListBox1;
        return rightClick(Form4, list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
    }
    static QStringList captions(QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << action->text();
        return list;
    }
    static void choose(QMenu* menu, const QString& caption) {
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions()) {
            if (action->text() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << caption.toStdString();
    }
    // What the view shows: its header row and its cells, row by row, as one text a row.
    static QStringList shown() {
        const QAbstractItemModel* model = Form5->StringGrid1->model();
        QStringList rows;
        QStringList header;
        for (int c = 0; c < model->columnCount(); ++c)
            header << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        rows << header.join('|');
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells{model->headerData(r, Qt::Vertical, Qt::DisplayRole).toString()};
            for (int c = 0; c < model->columnCount(); ++c)
                cells << model->index(r, c).data().toString();
            rows << cells.join('|');
        }
        return rows;
    }
    void saveWorkbookFrom(QMenu* menu, const QString& answer) {
        dialogs.answers = {answer};
        choose(menu, kSaveWorkbook);
    }

    FileDialogScript dialogs;
};

TEST_F(StatisticsWindow, TheContextMenusOfferTheSummaryAndTheWorkbook) {
    QMenu* menu = rightClickGrid();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Copy Table", "Show Summary", kSaveWorkbook}));
    menu->close();
    menu = rightClickLog();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Go to This Time", kSaveWorkbook}));
    menu->close();
}

TEST_F(StatisticsWindow, ShowSummaryShowsTheStatisticsAndLeavesTheTablesAsTheyWere) {
    Form5->TStepTimes->trigger();
    const QStringList table = shown();
    const StringGrid tables = Form5->grid();

    choose(rightClickGrid(), "Show Summary");
    EXPECT_EQ(Form5->windowTitle(), "Summary Statistics");
    EXPECT_TRUE(Form5->ShowTable);
    EXPECT_TRUE(Form5->StringGrid1->isVisible());
    EXPECT_TRUE(Form5->StringGrid1->horizontalHeader()->isVisible()) << "the column titles stand in the header";
    // Pour: since same 7.0, since any 12.0 - 7.5. Cut, fold is matched whole: one stamp, after
    // Pour's first. Izmir: one stamp, 1.0 after Pour's second.
    EXPECT_EQ(shown(), (QStringList{
                           "Stamps|Steps since same|Total since same (s)|Mean since same (s)|SD since same (s)|"
                           "Min since same (s)|Max since same (s)|Steps since any|Total since any (s)|"
                           "Mean since any (s)|SD since any (s)|Min since any (s)|Max since any (s)",
                           "Pour|2|1|7.000|7.000||7.000|7.000|1|4.500|4.500||4.500|4.500",
                           "Cut, fold|1|0|0.000|||||1|2.500|2.500||2.500|2.500",
                           QString::fromUtf8("\u0130zmir|1|0|0.000|||||1|1.000|1.000||1.000|1.000"),
                       }));
    // The tables' grid, its column count included, is as the table command left it.
    EXPECT_EQ(Form5->grid().colCount(), tables.colCount());
    for (qint32 r = 0; r < tables.rowCount(); ++r)
        EXPECT_EQ(test_text::rowText(Form5->grid(), r), test_text::rowText(tables, r));

    // Copy Table copies what is shown: the summary, its header row first.
    choose(rightClickGrid(), "Copy Table");
    EXPECT_EQ(QApplication::clipboard()->text(), table_text::tabSeparated(Form5->summaryGrid()));
    EXPECT_TRUE(QApplication::clipboard()->text().startsWith("Event\tStamps\tSteps since same\t"));

    // A table command shows its table again, and Copy Table copies it.
    Form5->TStepTimes->trigger();
    EXPECT_FALSE(Form5->summaryShown());
    EXPECT_EQ(shown(), table);
    choose(rightClickGrid(), "Copy Table");
    EXPECT_EQ(QApplication::clipboard()->text(), table_text::tabSeparated(Form5->grid()));

    // The summary follows the lists each time it is asked for.
    choose(rightClickGrid(), "Show Summary");
    Form4->addLogLine("000:19.0 , Pour");
    choose(rightClickGrid(), "Show Summary");
    EXPECT_EQ(shown()[1], "Pour|3|2|14.000|7.000|0.000|7.000|7.000|2|10.500|5.250|1.061|4.500|6.000");
}

// Save Tables writes the tables as ever, and the window shows the summary its caption names.
TEST_F(StatisticsWindow, SaveTablesWhileTheSummaryShowsWritesTheTablesAndShowsItAgain) {
    Form5->SaveTables->trigger();
    const QByteArray fromATable = read("study.txt.tab");
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    ASSERT_TRUE(QFile::remove(path("study.txt.tab")));

    choose(rightClickGrid(), "Show Summary");
    const QStringList summary = shown();
    Form5->SaveTables->trigger();
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(read("study.txt.tab"), fromATable);
    EXPECT_EQ(Form5->windowTitle(), "Summary Statistics");
    EXPECT_TRUE(Form5->summaryShown());
    EXPECT_EQ(shown(), summary);
}

TEST_F(StatisticsWindow, SaveWorkbookWritesTheWorkbookOrTheLogAsCsv) {
    // From the grid: the dialog proposes the list's name with .xlsx, over the analysis window.
    saveWorkbookFrom(rightClickGrid(), path("study.xlsx"));
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].kind, file_dialog::Kind::Save);
    EXPECT_EQ(dialogs.requests[0].parent, Form5);
    EXPECT_EQ(dialogs.requests[0].proposedName, path("study.txt.xlsx"));
    EXPECT_EQ(dialogs.requests[0].filter, "Workbook|*.xlsx|Log as CSV|*.csv");
    EXPECT_TRUE(read("study.xlsx").startsWith("PK\x03\x04"));

    // From the log list: over the event window, proposing the name chosen last.
    saveWorkbookFrom(rightClickLog(), path("log.csv"));
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_EQ(dialogs.requests[1].parent, Form4);
    EXPECT_EQ(dialogs.requests[1].proposedName, path("study.xlsx"));
    const QStringList logLines = Form4->logLines();
    EXPECT_EQ(read("log.csv"), log_sheet::csv(log_durations::read(logLines)));
    EXPECT_TRUE(read("log.csv").contains("\"Cut, fold\",000:07.5,7.5,,,2.5,\r\n"));

    // Cancel writes nothing.
    const QStringList before = entries();
    dialogs.answers = {std::nullopt};
    choose(rightClickGrid(), kSaveWorkbook);
    EXPECT_TRUE(errors.messages.isEmpty());
    EXPECT_EQ(entries(), before);
    // The windows show what they showed.
    EXPECT_EQ(Form5->windowTitle(), "Time Stamps Table");
}

// Lines stamped on a frame are measured from the frame's exact time, the others from their stamp
// text: in the summary, and in the workbook's Log sheet (here its CSV) with the frame beside.
TEST_F(StatisticsWindow, LinesStampedOnAFrameAreMeasuredFromItsExactTime) {
    LogListModel* log = Form4->ListBox1->lines();
    log->clear();
    // At 29.97 fps: frames 150 (5.005 s) and 361 (12.045 s); the other two lines have none.
    log->insertSorted("000:05.0 , Pour", LogFrame{5005, 150});
    log->insertSorted("000:07.5 , Cut, fold");
    log->insertSorted("000:12.0 , Pour", LogFrame{12045, 361});
    log->insertSorted(QString::fromUtf8("000:13.0 , \u0130zmir"));

    choose(rightClickGrid(), "Show Summary");
    // Pour: since same 12.045 - 5.005, since any 12.045 - 7.5; Cut, fold 7.5 - 5.005; Izmir
    // 13.0 - 12.045.
    const QStringList summary = shown();
    ASSERT_EQ(summary.size(), 4);
    EXPECT_EQ(summary[1], "Pour|2|1|7.040|7.040||7.040|7.040|1|4.545|4.545||4.545|4.545");
    EXPECT_EQ(summary[2], "Cut, fold|1|0|0.000|||||1|2.495|2.495||2.495|2.495");
    EXPECT_EQ(summary[3], QString::fromUtf8("\u0130zmir|1|0|0.000|||||1|0.955|0.955||0.955|0.955"));

    saveWorkbookFrom(rightClickLog(), path("exact.csv"));
    ASSERT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
    EXPECT_EQ(read("exact.csv"), QByteArray("\xEF\xBB\xBF"
                                            "Event,Stamp,Time (s),Frame,Exact time (s),Since previous (s),"
                                            "Since same event (s)\r\n"
                                            "Pour,000:05.0,5,150,5.005,,\r\n"
                                            "\"Cut, fold\",000:07.5,7.5,,,2.495,\r\n"
                                            "Pour,000:12.0,12,361,12.045,4.545,7.04\r\n"
                                            "\xC4\xB0zmir,000:13.0,13,,,0.955,\r\n"));
    // The tables go by the stamp text, as ever.
    Form5->TStepTime2->trigger();
    EXPECT_EQ(test_text::rowText(Form5->grid(), 1), "Pour|000:12.0|000:06.0|000:05.0|000:07.0");
}

// A save that cannot be made says why, naming the file, and writes nothing; the list's and the
// log's own files are never written over.
TEST_F(StatisticsWindow, AWorkbookThatCannotBeSavedSaysWhyAndWritesNothing) {
    write("study.txt.csv", "000:05.0 , Pour\r\n");
    write("events.csv", "Pour\r\n");
    const struct {
        const char* what;
        QString name;
        QString list;     // the event list's file
        QString message;  // %1: the file's full name; empty: saved
    } cases[] = {
        {"neither .xlsx nor .csv", "study.xls", "study.txt",
         "The workbook was not saved: the file name \"%1\" must end in .xlsx or .csv."},
        {"the log's own file", "study.txt.csv", "study.txt",
         "The workbook was not saved: \"%1\" is the file of the log. Choose another name."},
        {"the log's own file by another name", "./study.txt.csv", "study.txt",
         "The workbook was not saved: \"%1\" is the file of the log. Choose another name."},
        {"the list's own file", "events.csv", "events.csv",
         "The workbook was not saved: \"%1\" is the file of the event list. Choose another name."},
        {"a folder that does not exist", "gone/study.xlsx", "study.txt",
         "Invalid file name - %1\nReason: the folder " + path("gone") + " does not exist."},
        // Another file than the log's on this system, which tells case apart.
        {"the log's name in capitals", "STUDY.TXT.CSV", "study.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Form4->EventListName = path(c.list);
        const QString name = dir.path() + '/' + c.name;
        errors.messages.clear();
        const QStringList before = entries();
        const QByteArray list = read("events.csv");
        const QByteArray log = read("study.txt.csv");
        saveWorkbookFrom(rightClickGrid(), name);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join('\n').toStdString();
            EXPECT_TRUE(QFile::exists(name));
            EXPECT_TRUE(QFile::remove(name));
        } else {
            EXPECT_EQ(errors.messages, QStringList{QString(c.message).replace("%1", name)});
        }
        EXPECT_EQ(read("events.csv"), list);
        EXPECT_EQ(read("study.txt.csv"), log);
        EXPECT_EQ(entries(), before);
    }
}

}  // namespace

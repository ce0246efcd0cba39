// The analysis window's context menus, used with the mouse as a user does: a drawn chart to the
// clipboard or to a PNG or SVG file, and the table to the clipboard as tab-separated text.
#include "analysis/analysis_form.h"
#include "analysis/chart_drawing.h"
#include "analysis/chart_painter.h"
#include "app/file_dialog.h"
#include "fixtures/dialog_scripts.h"
#include "fixtures/small_file_system.h"
#include "fixtures/temp_folder.h"
#include "fixtures/test_text.h"
#include "fixtures/window_fixture.h"
#include "logger/confirm_form.h"
#include "logger/event_form.h"
#include "logger/file_replace.h"
#include "logger/text_file.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {

class ChartExport : public WindowFixture, public TempFolder {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        // Three events, five log lines, one of an event not in the list.
        Form4->Memo1->setPlainText("Pour\nStir\nServe\n");
        ConfirmScript confirm;
        confirm.answers = {TForm6::mrOk};
        Form4->ClearLogsClick();
        for (const char* line : {"000:02.0 , Pour", "000:05.5 , Stir", "000:07.0 , Other", "000:09.0 , Pour",
                                 "000:12.0 , Serve"})
            Form4->addLogLine(QString::fromLatin1(line));
        Form4->ShowBarChartClick();  // shows the window with Bar Chart 1
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
        Form5->CBarChart2->trigger();  // every bar within the window
        ASSERT_FALSE(Form5->surface()->chart().isNull());
    }

    // A right-click at a point of a widget, sent to the window as the mouse sends it; returns
    // the menu that opened, if any.
    QMenu* rightClick(QWidget* widget, QPoint at) {
        QTest::mouseClick(Form5->windowHandle(), Qt::RightButton, {}, widget->mapTo(Form5, at));
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    }
    QMenu* rightClickChart() { return rightClick(Form5->surface(), QPoint(300, 100)); }
    static QStringList captions(QMenu* menu) {
        QStringList list;
        for (QAction* action : menu->actions())
            list << action->text();
        return list;
    }
    // Chooses an item of an open menu with the mouse.
    static void choose(QMenu* menu, const QString& caption) {
        for (QAction* action : menu->actions()) {
            if (action->text() == caption) {
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
                return;
            }
        }
        ADD_FAILURE() << "no item " << caption.toStdString();
    }
    // The chart as the window shows it.
    QImage shownChart() { return Form5->surface()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Saves the chart through the menu, the save dialog answered with `name`.
    void saveChartAs(const QString& name) {
        dialogs.answers = {name};
        QMenu* menu = rightClickChart();
        ASSERT_NE(menu, nullptr);
        choose(menu, QString::fromUtf8("Save Chart As\u2026"));
    }

    FileDialogScript dialogs;
    std::vector<file_dialog::Request>& requests = dialogs.requests;
};

TEST_F(ChartExport, ARightClickOnADrawnChartOffersCopyAndSave) {
    QMenu* menu = rightClickChart();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Copy Chart", QString::fromUtf8("Save Chart As\u2026")}));
    menu->close();

    // In table view the grid's menu opens instead, with the commands of the table.
    Form5->TTimeStamps->trigger();
    menu = rightClick(Form5->StringGrid1->viewport(), QPoint(50, 30));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(captions(menu), (QStringList{"Copy Table", "Show Summary", QString::fromUtf8("Save Workbook\u2026")}));
    menu->close();
}

TEST_F(ChartExport, NoChartMenuWhereNoChartIsDrawn) {
    window_set::destroy();
    window_set::create({&device, &clock});
    Form4->Memo1->setPlainText("Pour\nStir\n");  // two events: nothing is drawn
    Form4->ShowBarChartClick();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form5));
    ASSERT_TRUE(Form5->surface()->chart().isNull());
    EXPECT_EQ(rightClickChart(), nullptr);
}

TEST_F(ChartExport, CopyChartPutsTheShownPictureOnTheClipboard) {
    QApplication::clipboard()->clear();
    QMenu* menu = rightClickChart();
    ASSERT_NE(menu, nullptr);
    choose(menu, "Copy Chart");
    const QImage copied = QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied, shownChart());
}

TEST_F(ChartExport, SaveChartAsPngHoldsTheWindowsPixels) {
    const QString name = path("chart.png");
    saveChartAs(name);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].kind, file_dialog::Kind::Save);
    EXPECT_EQ(requests[0].filter, "PNG picture|*.png|SVG drawing|*.svg");
    EXPECT_EQ(requests[0].proposedName, "Bar Chart 2.png");
    QImage saved;
    ASSERT_TRUE(saved.load(name, "PNG"));
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), shownChart());

    // The next save offers the name chosen last; the type follows the name, in any case.
    requests.clear();
    saveChartAs(path("CHART.SVG"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].proposedName, name);
    EXPECT_TRUE(read("CHART.SVG").contains("<svg"));
}

// What an SVG file draws, as far as the chart needs: filled shapes by colour and texts.
struct SvgContent {
    struct Shape {
        QString fill;
        QRectF box;
    };
    std::vector<Shape> shapes;
    QStringList texts;
    QSizeF size;
};

// Reads the fill inherited through groups, and the boxes of rect elements and of paths made
// of straight moves and lines (the forms QSvgGenerator writes rectangles in).
SvgContent readSvg(const QByteArray& bytes) {
    SvgContent content;
    QXmlStreamReader xml(bytes);
    std::vector<QString> fills{QStringLiteral("#000000")};
    std::vector<QString> transforms{QString()};
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            fills.pop_back();
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        const auto attributes = xml.attributes();
        QString fill = fills.back();
        if (attributes.hasAttribute("fill"))
            fill = attributes.value("fill").toString().toLower();
        fills.push_back(fill);
        const auto name = xml.name();
        if (name == QLatin1String("svg")) {
            const QStringList box = attributes.value("viewBox").toString().split(' ', Qt::SkipEmptyParts);
            if (box.size() == 4)
                content.size = QSizeF(box[2].toDouble(), box[3].toDouble());
        } else if (name == QLatin1String("rect")) {
            content.shapes.push_back({fill, QRectF(attributes.value("x").toDouble(), attributes.value("y").toDouble(),
                                                   attributes.value("width").toDouble(),
                                                   attributes.value("height").toDouble())});
        } else if (name == QLatin1String("path") || name == QLatin1String("polygon") ||
                   name == QLatin1String("polyline")) {
            QString data = attributes.value(name == QLatin1String("path") ? "d" : "points").toString();
            data.replace(QRegularExpression("[MLZmlz,]"), " ");
            const QStringList numbers = data.split(' ', Qt::SkipEmptyParts);
            QRectF box;
            for (int i = 0; i + 1 < numbers.size(); i += 2) {
                const QPointF p(numbers[i].toDouble(), numbers[i + 1].toDouble());
                box = box.isNull() ? QRectF(p, QSizeF(0, 0)) : box.united(QRectF(p, QSizeF(0, 0)));
            }
            content.shapes.push_back({fill, box});
        } else if (name == QLatin1String("text")) {
            content.texts << xml.readElementText().trimmed();
            fills.pop_back();  // readElementText consumed the end element
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return content;
}

TEST_F(ChartExport, SaveChartAsSvgHoldsTheChartsBarsLinesAndTextsAsVectors) {
    const QString name = path("chart.svg");
    saveChartAs(name);
    EXPECT_TRUE(errors.messages.isEmpty()) << errors.messages.join(u'\n').toStdString();
    const SvgContent svg = readSvg(read("chart.svg"));
    const ChartDrawing& drawing = *Form5->surface()->drawing();
    EXPECT_EQ(svg.size, QSizeF(drawing.width(), drawing.height()));

    // Every bar of the chart is a sky-blue rectangle of its own, where the window draws it.
    std::vector<QRectF> bars;
    QStringList texts;
    for (const ChartDrawing::Item& item : drawing.items()) {
        if (item.kind == ChartDrawing::Item::Rectangle && item.brush == ChartDrawing::Brush::SkyBlue)
            bars.push_back(QRectF(QPointF(std::min(item.x1, item.x2), std::min(item.y1, item.y2)),
                                  QPointF(std::max(item.x1, item.x2), std::max(item.y1, item.y2))));
        if (item.kind == ChartDrawing::Item::Text)
            texts << item.text;
    }
    // Bar Chart 2 of this log: Pour twice, Stir and Serve once.
    ASSERT_EQ(bars.size(), 4u);
    std::vector<QRectF> blue;
    for (const auto& shape : svg.shapes)
        if (shape.fill == QLatin1String("#a6caf0"))
            blue.push_back(shape.box);
    ASSERT_EQ(blue.size(), bars.size());
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ(blue[i], bars[i]) << i;
    // The event names and the second labels are text, not pixels.
    EXPECT_EQ(svg.texts, texts);
    EXPECT_TRUE(texts.contains("Pour") && texts.contains("Serve") && texts.contains("0"));
    // The axis, the marks and the row lines are black shapes.
    int black = 0;
    for (const auto& shape : svg.shapes)
        black += shape.fill == QLatin1String("#000000");
    EXPECT_GT(black, int(bars.size()) * 4);
}

// A save that fails shows one box that names the file and says why; the earlier file stays as
// it was (or none appears) and the chart stays in the window.
TEST_F(ChartExport, AFailedSaveSaysWhyAndLosesNothing) {
    enum class Fault { None, NothingWritten, DiskFull };
    const struct {
        const char* what;
        QString name;
        Fault fault;
        QStringList said;  // what the message holds besides the file's name
    } cases[] = {
        {"a folder that does not exist", "no such folder/chart.png", Fault::None, {}},
        {"a name of neither type", "chart.jpg", Fault::None, {".png or .svg"}},
        // Named whole, not as an empty file name.
        {"a name typed as a folder", "dir.png/", Fault::None, {".png or .svg"}},
        {"no byte written over an earlier chart", "earlier.png", Fault::NothingWritten, {}},
        {"a disk that is really full, with an earlier chart on it", "disk/chart.png", Fault::DiskFull,
         {QString::fromLocal8Bit(std::strerror(ENOSPC))}},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("disk"));
    SmallFileSystem disk(path("disk"), 256);
    write("earlier.png", "the earlier picture");
    QStringList skipped;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == Fault::DiskFull) {
            if (!disk.mounted()) {
                skipped << QStringLiteral("%1 (%2)").arg(c.what, disk.why());
                continue;
            }
            write("disk/chart.png", "the earlier picture");
            ASSERT_TRUE(disk.leaveFree(0));
        }
        const QString name = path(c.name);
        const QByteArray before = test_text::readOrMissing(name);
        const QString folder = QFileInfo(name).path();
        const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        errors.messages.clear();
        file_replace::Writer previous;
        if (c.fault == Fault::NothingWritten) {
            previous = file_replace::setWriter([](int, const char*, size_t) -> ssize_t {
                errno = ENOSPC;
                return -1;
            });
        }
        saveChartAs(name);
        if (c.fault == Fault::NothingWritten)
            file_replace::setWriter(previous);

        ASSERT_EQ(errors.messages.size(), 1);
        const std::string message = errors.messages[0].toStdString();
        EXPECT_TRUE(errors.messages[0].contains(name)) << message;
        for (const QString& text : c.said)
            EXPECT_TRUE(errors.messages[0].contains(text)) << message;
        EXPECT_EQ(test_text::readOrMissing(name), before);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), entries) << "nothing is left beside the file";
        EXPECT_FALSE(Form5->surface()->chart().isNull()) << "the chart stays in the window";
    }
    if (!skipped.isEmpty())
        std::cout << "[  SKIPPED ] rows: " << skipped.join("; ").toStdString() << std::endl;
}

TEST_F(ChartExport, CopyTablePutsTheShownTableOnTheClipboardTabSeparated) {
    Form5->TStepTimes->trigger();
    QMenu* menu = rightClick(Form5->StringGrid1->viewport(), QPoint(50, 30));
    ASSERT_NE(menu, nullptr);
    choose(menu, "Copy Table");
    const QString copied = QApplication::clipboard()->text();
    QStringList lines = copied.split('\n');
    ASSERT_EQ(lines.takeLast(), QString()) << "every row ends with a line break";
    const StringGrid& grid = Form5->grid();
    ASSERT_EQ(lines.size(), grid.rowCount());
    for (int row = 0; row < grid.rowCount(); ++row) {
        const QStringList cells = lines[row].split('\t');
        ASSERT_EQ(cells.size(), grid.colCount()) << "row " << row << " pastes in the table's shape";
        // The header's corner shows nothing, where the grid holds five blanks.
        for (int col = 0; col < grid.colCount(); ++col)
            EXPECT_EQ(cells[col], row == 0 && col == 0 ? QString() : grid.cell(col, row)) << row << "," << col;
    }
    EXPECT_EQ(lines[0].split('\t').mid(0, 4), (QStringList{"", "Total", "Average", "Data"}));
    EXPECT_EQ(lines[1].split('\t').first(), "Pour");
}

TEST_F(ChartExport, CopyTableOfTheTimeStampsLeavesOutItsEmptyHeaderRow) {
    // The Time Stamps table writes no header texts, so the grid shows an empty header: the copy
    // starts with the events, which have fewer stamps than the widest one.
    Form5->TTimeStamps->trigger();
    QMenu* menu = rightClick(Form5->StringGrid1->viewport(), QPoint(50, 30));
    ASSERT_NE(menu, nullptr);
    choose(menu, "Copy Table");
    const QStringList lines = QApplication::clipboard()->text().split('\n');
    const int columns = Form5->grid().colCount();
    ASSERT_EQ(lines.size(), Form5->grid().rowCount());  // the rows of events, and nothing after the last break
    EXPECT_EQ(lines[0].split('\t').first(), "Pour");
    EXPECT_EQ(lines[1].split('\t'), (QStringList{"Stir", "", "", "000:05.5"} + QStringList(columns - 4)));
    EXPECT_EQ(lines.last(), QString());
}

}  // namespace

#pragma once
// The analysis window: the three event tables in a grid, the table file, the three charts.
#include "analysis/chart_drawing.h"
#include "analysis/log_durations.h"
#include "analysis/string_grid.h"

#include <QImage>
#include <QMainWindow>
#include <QStringList>
#include <optional>

class QAction;
class QMenu;
class QTableView;
class GridModel;

// The client area: the grid in table view, the last chart in chart view.
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget* parent = nullptr);
    // The chart's pixels, and the drawing steps they were painted from (for saving as SVG).
    void setChart(const QImage& chart, ChartDrawing drawing);
    // No chart: the plain background.
    void clearChart();
    const QImage& chart() const { return chart_; }
    const std::optional<ChartDrawing>& drawing() const { return drawing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage chart_;
    std::optional<ChartDrawing> drawing_;
};

class TForm5 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);
    ~TForm5() override;

    // Controls.
    QTableView* StringGrid1;

    // Menus and their items.
    QMenu* Tables1;
    QAction* TTimeStamps;
    QAction* TStepTimes;
    QAction* TStepTime2;
    QAction* SaveTables;
    QMenu* Charts1;
    QAction* CBarChart1;
    QAction* CBarChart2;
    QAction* CGanttChart1;
    // Context menus: of a drawn chart, and of the grid.
    QMenu* ChartMenu;
    QAction* CopyChart;
    QAction* SaveChartAs;
    QMenu* GridMenu;
    QAction* CopyTable;

    // Fields.
    bool ShowTable = false;
    qint32 LE = 0;
    float Xf = 0;
    float Yf = 0;

    void FormCreate();
    void FormShow();
    void FormResize();

    // Tables.
    void DoTable(qint32 Tab);
    void ShowStringGrid();
    void TTimeStampsClick();
    void TStepTimesClick();
    void TStepTime2Click();
    void SaveTablesClick();

    // Charts.
    void DoChart(qint32 Tab);
    void CBarChart1Click();
    void CBarChart2Click();
    void CGanttChart1Click();

    // Out of the window: the chart shown to the clipboard as a picture or to a PNG or SVG file,
    // the table shown to the clipboard as tab-separated text.
    void CopyChartClick();
    void SaveChartAsClick();
    void CopyTableClick();

    // The grid's cells, as the last build left them.
    const StringGrid& grid() const { return grid_; }
    ChartSurface* surface() const { return surface_; }

    // Beside the tables, in the grid's context menu: the summary statistics of every event line
    // shown in the grid (Copy Table then copies them), and the workbook for a spreadsheet.
    QAction* ShowSummary;
    QAction* SaveWorkbook;
    void ShowSummaryClick();
    void SaveWorkbookClick();
    // Asks for a file name (.xlsx: the workbook; .csv: the log alone) and saves it; the event
    // window's log list offers the same, with its dialog over that window.
    void saveWorkbook(QWidget* dialogParent);
    bool summaryShown() const { return summaryShown_; }
    const StringGrid& summaryGrid() const { return summary_; }
    static const QString kSummaryCaption;

    // The size of the client area the window is designed for, below its menu bar.
    static constexpr int kClientWidth = 592;
    static constexpr int kClientHeight = 522;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildContextMenus();
    // The chart shown as the bytes of a PNG or an SVG file.
    QByteArray chartAsPng() const;
    QByteArray chartAsSvg() const;
    // The client area's size now, laid out also while the window is hidden.
    QSize clientSize();
    // Shows the grid's new state in the view.
    void gridChanged();
    // Builds table Tab of these lists into the grid and shows it, in table view.
    void buildTable(qint32 Tab, const QStringList& events, const QStringList& logLines);
    // After "Save Tables" built all three tables: the view the caption names again.
    void showCaptionsViewAgain(bool wasTableView);

    StringGrid grid_;
    GridModel* model_;
    ChartSurface* surface_;
    QString chartFileName_;  // the name last chosen in "Save Chart As…"
    // The table the caption names, set by the three table commands; none after a chart command
    // and before the first table command.
    std::optional<qint32> captionTable_;

    // The frames the event window's log lines were stamped on, one entry a line in list order:
    // their exact times where a line has one, its stamp text's elsewhere. Empty when no line has
    // a frame.
    static log_durations::ExactStamps logExactStamps();
    // The statistics have a grid of their own: the tables' grid, and the column count it only
    // ever grows, stay as the tables made them.
    StringGrid summary_{1, 1, 0, 0};
    bool summaryShown_ = false;
    QString workbookFileName_;  // the name last chosen in "Save Workbook…"
};

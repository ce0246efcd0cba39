#pragma once
// The analysis window: the three event tables in a grid, the table file, the three charts.
#include "analysis/string_grid.h"

#include <QImage>
#include <QMainWindow>

class QAction;
class QMenu;
class QTableView;
class GridModel;

// The client area: the grid in table view, the last chart in chart view.
class ChartSurface : public QWidget {
    Q_OBJECT
public:
    explicit ChartSurface(QWidget* parent = nullptr);
    void setChart(const QImage& chart);
    const QImage& chart() const { return chart_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage chart_;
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

    // "Show Log Table": places the window beside the event window, shows it and builds the
    // Time Stamps table.
    void showLogTable();
    // "Show Bar Chart": places the window beside the event window, shows it and draws Bar Chart 1.
    void showBarChart();

    // The grid's cells, as the last build left them.
    const StringGrid& grid() const { return grid_; }
    ChartSurface* surface() const { return surface_; }

    // The size of the client area the window is designed for, below its menu bar.
    static constexpr int kClientWidth = 592;
    static constexpr int kClientHeight = 522;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    // The client area's size now, laid out also while the window is hidden.
    QSize clientSize();
    // Shows the grid's new state in the view.
    void gridChanged();

    StringGrid grid_;
    GridModel* model_;
    ChartSurface* surface_;
};

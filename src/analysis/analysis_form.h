#pragma once
// The analysis window: the three event tables in a grid, the table file, the three charts.
#include <QMainWindow>

class TForm5 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm5(QWidget* parent = nullptr);

    // "Show Log Table": places the window beside the event window, shows it and builds the
    // Time Stamps table.
    void showLogTable();
    // "Show Bar Chart": places the window beside the event window, shows it and draws Bar Chart 1.
    void showBarChart();

protected:
    void closeEvent(QCloseEvent* event) override;
};

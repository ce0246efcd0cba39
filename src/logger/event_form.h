#pragma once
// The event window: the event list (editor) beside the sorted log list.
#include <QMainWindow>
#include <QStringList>

class QPlainTextEdit;
class QListWidget;

class TForm4 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);

    QPlainTextEdit* Memo1;
    QListWidget* ListBox1;

    QString EventListName;
    QString LogListName;
    QString TableListName;

    // The event list: the editor's lines; an empty last line after a final break is no line.
    QStringList eventLines() const;
    // The log list, in list order.
    QStringList logLines() const;
    // Adds a line to the log list at its sorted place.
    void addLogLine(const QString& line);

    void FormCreate();
    void ShowLogTableClick();
    void ShowBarChartClick();

protected:
    void closeEvent(QCloseEvent* event) override;
};

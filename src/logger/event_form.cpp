#include "logger/event_form.h"

#include "analysis/analysis_form.h"
#include "app/forms.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPlainTextEdit>

TForm4::TForm4(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Event List"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    auto* client = new QWidget(this);
    setCentralWidget(client);
    auto* layout = new QHBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QPlainTextEdit(QStringLiteral("Enter List of Events Here"), client);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    ListBox1 = new QListWidget(client);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->addItem(QStringLiteral("Time stamps displayed here."));
    layout->addWidget(Memo1);
    layout->addWidget(ListBox1);
    resize(420, 468);
    FormCreate();
}

void TForm4::FormCreate() {
    EventListName = QStringLiteral("Events.txt");
    LogListName = EventListName + QStringLiteral(".csv");
    TableListName = EventListName + QStringLiteral(".tab");
}

QStringList TForm4::eventLines() const {
    QStringList lines = Memo1->toPlainText().split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList TForm4::logLines() const {
    QStringList lines;
    for (int i = 0; i < ListBox1->count(); ++i)
        lines << ListBox1->item(i)->text();
    return lines;
}

void TForm4::addLogLine(const QString& line) {
    int i = 0;
    while (i < ListBox1->count() && ListBox1->item(i)->text() <= line)
        ++i;
    ListBox1->insertItem(i, line);
}

void TForm4::ShowLogTableClick() { Form5->showLogTable(); }

void TForm4::ShowBarChartClick() { Form5->showBarChart(); }

void TForm4::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

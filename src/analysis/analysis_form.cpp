#include "analysis/analysis_form.h"

#include "app/forms.h"
#include "logger/event_form.h"
#include "timing/main_form.h"

#include <QCloseEvent>

TForm5::TForm5(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Charts"));
    resize(592, 522);
}

void TForm5::showLogTable() {
    const QRect outer = Form4->frameGeometry();
    placeAndShow(this, outer.x() + outer.width(), outer.y());
}

void TForm5::showBarChart() {
    const QRect outer = Form4->frameGeometry();
    placeAndShow(this, outer.x() + outer.width(), outer.y());
}

void TForm5::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

#include "app/error_box.h"

#include <QApplication>
#include <QMessageBox>

namespace error_box {
namespace {

void showMessageBox(const QString& message) {
    QWidget* parent = QApplication::activeWindow();
    QMessageBox::critical(parent, QStringLiteral("Cuemark"), message, QMessageBox::Ok);
}

Reporter& currentReporter() {
    static Reporter reporter = showMessageBox;
    return reporter;
}

}  // namespace

void report(const QString& message) { currentReporter()(message); }

Reporter setReporter(Reporter reporter) {
    Reporter previous = currentReporter();
    currentReporter() = reporter ? std::move(reporter) : Reporter(showMessageBox);
    return previous;
}

}  // namespace error_box

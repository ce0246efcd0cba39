#include "app/error_box.h"

#include "video/command_wait.h"

#include <QApplication>
#include <QMessageBox>

namespace error_box {
namespace {

void showMessageBox(const QString& message) {
    // Keys pressed and clicks made while a media command waited are still queued: they act
    // first, since once the box is up Qt drops input for the windows it blocks.
    if (command_wait::takeInputHeldBack())
        QCoreApplication::processEvents();
    QWidget* parent = QApplication::activeWindow();
    QMessageBox::critical(parent, QStringLiteral("Cuemark"), message, QMessageBox::Ok);
}

}  // namespace

void report(const QString& message) {
    Question::Answer told;
    if (!Script::answer(message, told))
        showMessageBox(message);
}

}  // namespace error_box

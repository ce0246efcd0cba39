/*
 * Puts the recovery keeper's question and notices on screen: the question blocks until it is
 * answered, a notice returns at once.
 */
#include "logger/recovery_prompts.h"

#include "logger/recovery_keeper.h"

#include <QMessageBox>
#include <cstdio>

namespace {

const QString kTitle = QStringLiteral("Cuemark recovery");

bool askInBox(const QString& text) {
    QMessageBox box(QMessageBox::Question, kTitle, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    // Closing the box without choosing Yes counts as no, and the keeper then sets the journal
    // aside.
    return box.exec() == QMessageBox::Yes;
}

void tellInBox(const QString& text) {
    std::fprintf(stderr, "cuemark: %s\n", qPrintable(text));
    // Not modal: timing goes on while it stands.
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle, text, QMessageBox::Ok);
    // The box has no parent, so it must delete itself once closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

}  // namespace

namespace recovery_prompts {

void useMessageBoxes() {
    RecoveryKeeper::setAsker(askInBox);
    RecoveryKeeper::setTeller(tellInBox);
}

}  // namespace recovery_prompts

/*
 * Builds a small fixed-size question and turns the user's choice into a number. Button clicks and
 * reject() both finish through done(), whose value exec() hands back to ShowModal(). A script is
 * consulted first and can supply the result without the dialog appearing.
 */
#include "logger/confirm_form.h"

#include "app/window_tools.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TForm6::TForm6(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Ok to Erase List?"));
    setFixedSize(229, 93);
    setSizeGripEnabled(false);
    setFont(window_tools::tahoma(13, true));

    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(8, 16, 209, 25);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(24, 47, 81, 33);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setGeometry(128, 47, 81, 33);
    for (QPushButton* button : {Button1, Button2}) {
        // A push button in a dialog is autoDefault unless told otherwise; with both flags off, the
        // button ignores Enter and the key travels up to keyPressEvent.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setTabOrder(Button1, Button2);
    connect(Button1, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

int TForm6::ShowModal() {
    if (int result = mrCancel; Script::answer(*this, result))
        return result;
    // Set on each showing, since a reused dialog would otherwise keep the focus on the button used
    // last.
    Button1->setFocus();
    return exec();
}

TForm6::Question::Record TForm6::Question::record(const TForm6& dialog) {
    return {dialog.pos(), dialog.windowTitle(), dialog.Label1->text()};
}

// QDialog's own reject() would end with 0, which is neither mrOk nor mrCancel.
void TForm6::reject() { done(mrCancel); }

void TForm6::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && event->modifiers() == Qt::NoModifier) {
        for (QPushButton* button : {Button1, Button2}) {
            if (focusWidget() == button) {
                button->click();
                return;
            }
        }
    }
    // Esc gets here too: the base class answers it by calling reject().
    QDialog::keyPressEvent(event);
}

#include "logger/confirm_form.h"

#include <QLabel>
#include <QPushButton>

TForm6::TForm6(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("Ok to Erase List?"));
    setFixedSize(229, 93);
    Label1 = new QLabel(QStringLiteral("Label1"), this);
    Label1->setGeometry(8, 16, 209, 25);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(24, 47, 81, 33);
    Button2 = new QPushButton(QStringLiteral("Cancel"), this);
    Button2->setGeometry(128, 47, 81, 33);
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
}

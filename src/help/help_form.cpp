#include "help/help_form.h"

#include "app/plain_text_editor.h"
#include "help/help_text.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Cuemark Help"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(420, 517);

    Memo1 = new PlainTextEditor(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    QFont memoFont(QStringLiteral("Tahoma"));
    memoFont.setPixelSize(13);
    Memo1->setFont(memoFont);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(help_text::text());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

void TForm3::closeEvent(QCloseEvent* event) {
    hide();
    event->ignore();
}

/*
 * Builds the help window: a single editor, filled once from help_text::text(), that a layout
 * stretches over the whole window.
 */
#include "help/help_form.h"

#include "app/plain_text_editor.h"
#include "app/window_tools.h"
#include "help/help_text.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Cuemark Help"));
    setFont(window_tools::tahoma(11));
    // Closing only hides the window, so the text set below is still there at the next show.
    window_tools::hideOnClose(this);
    resize(420, 517);

    Memo1 = new PlainTextEditor(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setFont(window_tools::tahoma(13));
    // Lines wrap at the window's width, so no text is out of reach without a horizontal scroll
    // bar.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setPlainText(help_text::text());

    auto* layout = new QVBoxLayout(this);
    // Without zero margins the style's default border would show around the editor.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo1);
}

#include "video/video_form.h"

#include "video/video_panel.h"

#include <QCloseEvent>

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Video Window"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(592, 350);
    Panel1 = new VideoPanel(this);
    Panel1->setGeometry(-2, 0, 329, 249);
    FormCreate();
}

void TForm2::FormCreate() {}

void TForm2::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; it keeps its content.
    hide();
    event->ignore();
}

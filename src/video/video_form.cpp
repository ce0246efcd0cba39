#include "video/video_form.h"

#include "app/error_box.h"
#include "app/forms.h"
#include "timing/main_form.h"
#include "video/video_panel.h"

#include <QCloseEvent>
#include <QMouseEvent>

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Video Window"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);
    resize(592, 350);
    Panel1 = new VideoPanel(this);
    Panel1->setGeometry(-2, 0, 329, 249);
    Panel1->installEventFilter(this);
    panelPlaced();
    FormCreate();
}

void TForm2::FormCreate() {
    mX = 0;
    mY = 0;
    MDown = false;
}

void TForm2::closeEvent(QCloseEvent* event) {
    // Closing only hides the window; it keeps its content.
    hide();
    event->ignore();
}

void TForm2::panelPlaced() {
    const QRect g = Panel1->geometry();
    placedCentre_ = QPoint(g.left() + g.width() / 2, g.top() + g.height() / 2);
    placedClient_ = size();
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The panel has no anchors: it keeps its size and its centre keeps its share of the client
    // area it had when it was last placed.
    if (placedClient_.width() <= 0 || placedClient_.height() <= 0)
        return;
    const int cx = qRound(double(placedCentre_.x()) * width() / placedClient_.width());
    const int cy = qRound(double(placedCentre_.y()) * height() / placedClient_.height());
    Panel1->move(cx - Panel1->width() / 2, cy - Panel1->height() / 2);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            error_box::guard([&] { Panel1MouseDown(mouse->button(), mouse->modifiers(), p.x(), p.y()); });
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            error_box::guard([&] { Panel1MouseMove(mouse->modifiers(), p.x(), p.y()); });
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint p = mouse->position().toPoint();
            error_box::guard([&] { Panel1MouseUp(mouse->button(), mouse->modifiers(), p.x(), p.y()); });
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::Panel1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, qint32 X, qint32 Y) {
    VidLoc.Left = Panel1->x();
    VidLoc.Top = Panel1->y();
    mX = X;
    mY = Y;
    MDown = true;
}

void TForm2::Panel1MouseMove(Qt::KeyboardModifiers, qint32, qint32) {}

void TForm2::Panel1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, qint32 X, qint32 Y) {
    // After a failed load that followed a good one, no video is open: the panel stays put
    // and there is no picture to refresh.
    const bool videoGone = Form1->Loaded && !Form1->MediaPlayer1->isOpen();
    if (MDown && !videoGone) {
        Panel1->move(VidLoc.Left + X - mX, Panel1->y());
        Panel1->move(Panel1->x(), VidLoc.Top + Y - mY);
        panelPlaced();
        if (Form1->Loaded)
            Form1->DoOneTime();
    }
    MDown = false;
}

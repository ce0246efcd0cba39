#include "video/video_panel.h"

#include <QPainter>
#include <QStyleOptionFrame>

VideoPanel::VideoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Panel1"));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void VideoPanel::showPicture(const QImage& picture) {
    picture_ = picture;
    // Painted now rather than at the next turn of the event loop: on a busy machine fast steps
    // would otherwise replace pictures that were never shown.
    if (isVisible())
        repaint(pictureRect_.intersected(rect()));
    else
        update();
}

void VideoPanel::setPictureRect(const QRect& rect) {
    pictureRect_ = rect;
    update();
}

void VideoPanel::clearPicture() {
    picture_ = QImage();
    update();
}

void VideoPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    // Raised bevel: light on the top and left edges, dark on the bottom and right.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, 0, width() - 1, 0);
    painter.drawLine(0, 0, 0, height() - 1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, height() - 1, width() - 1, height() - 1);
    painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(rect(), Qt::AlignCenter, caption_);
    if (!picture_.isNull() && !pictureRect_.isEmpty()) {
        painter.drawImage(pictureRect_, picture_);
        paintedKey_ = picture_.cacheKey();
    }
}

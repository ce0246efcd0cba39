#include "video/media_player_bar.h"

#include <QPainter>
#include <QStyleOptionButton>

MediaPlayerBar::MediaPlayerBar(QWidget* parent) : QWidget(parent) {}

void MediaPlayerBar::paintEvent(QPaintEvent*) {
    // The control's own button bar. It lies below the main window's visible client area once
    // the window is arranged, so it only has to look like one.
    QPainter painter(this);
    const int buttons = 9;
    const int w = width() / buttons;
    for (int i = 0; i < buttons; ++i) {
        QStyleOptionButton option;
        option.initFrom(this);
        option.rect = QRect(i * w, 0, w, height());
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    }
}

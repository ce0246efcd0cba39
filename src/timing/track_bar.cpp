#include "timing/track_bar.h"

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // A move of the handle is reported when it is let go; "no action" is the repeat timer
        // idling once the handle has reached the mouse.
        if (action == SliderNoAction || action == SliderMove)
            return;
        if (sliderPosition() == value())
            emit actedWithoutChange();
    });
    // Let go where it was taken: no value change follows, the action is reported all the same.
    // (When the handle was moved, the value change comes right after this signal.)
    connect(this, &QAbstractSlider::sliderReleased, this, [this] {
        if (sliderPosition() == value())
            emit actedWithoutChange();
    });
}

void TrackBar::stopRepeating() {
    setRepeatAction(SliderNoAction);
    if (pressing_)
        stopAfterPress_ = true;  // the press sets its repeat after its first action
}

void TrackBar::mousePressEvent(QMouseEvent* event) {
    pressing_ = true;
    stopAfterPress_ = false;
    QSlider::mousePressEvent(event);
    pressing_ = false;
    if (stopAfterPress_)
        setRepeatAction(SliderNoAction);
}

#pragma once
// Helpers of the media tests: waiting on the event loop with a bound, reading the frame that
// Panel1 shows.
#include "fixtures/video_fixtures.h"
#include "video/video_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace media_test {

// Runs the event loop until done() holds or `ms` milliseconds have passed.
template <typename F>
bool waitUntil(F&& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// The frame number shown on the panel, read from its painted pixels.
inline int shownFrame(VideoPanel* panel) {
    const QImage shot = panel->grab().toImage();
    return video_fixtures::readFrame(shot, panel->pictureRect());
}

}  // namespace media_test

#pragma once
// Helpers of the media tests: waiting on the event loop with a bound, reading the frame that
// Panel1 shows, the resident memory, a busy machine.
#include "fixtures/video_fixtures.h"
#include "video/media_player.h"
#include "video/mpv_device.h"
#include "video/video_panel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace media_test {

// A parameterised test's name for the video format it runs on: "Avi", "Mp4Hd"...
inline std::string formatName(const ::testing::TestParamInfo<video_fixtures::Kind>& info) {
    return video_fixtures::kindName(info.param);
}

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

// Runs the event loop until everything posted to it so far has run: a marker posted now comes
// after all of it. What the device sends through the event loop (a signal, a picture on its way
// to the panel) for something that has already happened has arrived once this returns.
inline void runPostedEvents() {
    bool reached = false;
    QObject marker;
    QMetaObject::invokeMethod(&marker, [&reached] { reached = true; }, Qt::QueuedConnection);
    while (!reached)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Waits, without running the event loop (so that no rest of the device begins meanwhile), until
// the decoder of kept frames has nothing to do; false when it is still busy after `ms`.
inline bool keptDecoderIdleWithin(const BackwardFrames& kept, int ms) {
    QDeadlineTimer deadline(ms);
    while (kept.busy()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

// The frame number shown on the panel, read from its painted pixels.
inline int shownFrame(VideoPanel* panel) {
    const QImage shot = panel->grab().toImage();
    return video_fixtures::readFrame(shot, panel->pictureRect());
}

// The libmpv device under the media player, drawing into a panel of its own.
struct Player {
    MpvDevice device;
    VideoPanel panel;
    TMediaPlayer player{&device};
    Player() {
        player.setDisplay(&panel);
        panel.resize(400, 300);
        // These tests check which frame shows; a long keyframe interval of a large video may
        // take a slow machine longer to decode than a user's bound of a Backward step.
        device.setBackwardBoundMs(120000);
    }
    // Opens and puts the player in the state a load leaves it in.
    void open(const QString& file) {
        player.FileName = file;
        player.Open();
        TRect rect;
        player.readDisplayRect(rect);
        panel.resize(std::max(rect.width(), 1), std::max(rect.height(), 1));
        player.TimeFormat = TMPTimeFormats::tfMilliseconds;
        player.AutoRewind = true;
    }
    int frame() { return shownFrame(&panel); }
};

// The resident size of this process (VmRSS), in kB.
inline qint64 residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// Processes that burn a CPU each while the object lives: the test runs on a busy machine.
class CpuBurners {
public:
    explicit CpuBurners(int count) {
        for (int i = 0; i < count; ++i) {
            auto burner = std::make_unique<QProcess>();
            burner->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            if (burner->waitForStarted())
                burners_.push_back(std::move(burner));
        }
    }
    ~CpuBurners() {
        for (auto& burner : burners_) {
            burner->kill();
            burner->waitForFinished();
        }
    }
    int running() const { return int(burners_.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> burners_;
};

}  // namespace media_test

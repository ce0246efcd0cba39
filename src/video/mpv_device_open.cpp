// Opening and closing a file, and counting its frames.
#include "video/mpv_device.h"

#include "base/app_error.h"
#include "video/command_wait.h"
#include "video/container_kind.h"
#include "video/cover_art.h"
#include "video/frame_count.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMetaObject>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <mpv/client.h>

namespace {

QString errorText(int error) {
    return error < 0 ? QString::fromUtf8(mpv_error_string(error)) : QString();
}

// The cover art of a sound file, decoded on a thread of its own while the windows go on: a
// large picture takes a while. The bound only ends the wait; the decoding of one picture ends.
QImage coverArtOf(const QString& fileName, int timeoutMs) {
    if (!command_wait::canProcessEvents())
        return cover_art::read(fileName);
    QImage cover;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        cover = cover_art::read(fileName);
        done = true;
    });
    command_wait::until([&] { return done.load(); }, timeoutMs);
    reader.join();
    return cover;
}

}  // namespace

void MpvDevice::stopFrameCount() {
    // The thread is stopped and joined by the assignment.
    frameCount_ = FrameCounting{};
}

void MpvDevice::countFramesInBackground(frame_count::Rest rest) {
    stopFrameCount();
    const quint64 open = opens_;
    frameCount_.thread = std::jthread([this, open, rest = std::move(rest)](std::stop_token stop) mutable {
        const qint64 frames = rest.finish(stop);
        const double last = rest.lastSeconds();
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, frames, last, open] {
                if (open != opens_ || !isOpen())
                    return;
                frameCount_.done = true;
                // An unreadable file (-1) leaves the figure of the open.
                if (frames <= 0)
                    return;
                const bool changed = frames != file_.lengthFrames || !file_.framesCounted ||
                                     (std::isfinite(last) && last != file_.lastSeconds);
                file_.lengthFrames = frames;
                file_.framesCounted = true;
                file_.lastSeconds = last;
                if (changed)
                    emitWhenIdle([this] { emit lengthFramesChanged(); });
            },
            Qt::QueuedConnection);
    });
}

void MpvDevice::open(const QString& fileName) {
    refuseWhileWaiting();
    beginCommand();
    stopFrameCount();
    ++opens_;
    ensurePlayer();
    if (isOpen())
        close();
    drainEvents();
    file_ = OpenFile{};
    file_.state = FileState::Loading;
    renderer_.forget();
    if (sink_)
        sink_->clearPicture();

    setStepping(false);
    mpv_set_property_string(mpv_, "pause", "yes");
    const quint64 restartsBefore = restarts_;
    const QByteArray path = fileName.toUtf8();
    // In MPEG-TS and -PS, mpv seeks exactly only among the packets it keeps: its cache is on for
    // them (forward and back, a bounded amount), off for files that carry an index.
    const bool cache = container_kind::seeksNeedDemuxerCache(fileName);
    file_.cached = cache;
    const char* args[] = {"loadfile", path.constData(), "replace", cache ? "cache=yes" : "cache=no", nullptr};
    // One bound for the whole open, the first picture's size included.
    const QDeadlineTimer deadline(kOpenTimeoutMs);
    QElapsedTimer loadClock;
    loadClock.start();
    auto left = [&] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    auto giveUp = [&](const AppError& error) {
        command({"stop"});
        file_ = OpenFile{};
        throw error;
    };
    auto broken = [&] { return file_.state == FileState::Broken; };
    const int sent = mpv_command(mpv_, args);
    if (sent < 0)
        giveUp(AppError(errorText(sent)));
    if (!waitFor([&] { return broken() || (file_.state == FileState::Loaded && restarts_ > restartsBefore); }, left()))
        giveUp(timedOut("open", kOpenTimeoutMs));
    if (broken())
        giveUp(AppError(errorText(file_.endError)));  // empty: the layer says "Unknown error code"

    char* vid = mpv_get_property_string(mpv_, "vid");
    file_.hasVideo = vid && qstrcmp(vid, "no") != 0 && qstrcmp(vid, "false") != 0;
    mpv_free(vid);
    if (file_.hasVideo) {
        // The first picture may still be on its way: wait for its size.
        if (!waitFor([&] { return !file_.nativeSize.isEmpty() || broken(); }, left()))
            giveUp(timedOut("open", kOpenTimeoutMs));
        if (broken())
            giveUp(AppError(errorText(file_.endError)));
    }
    const double fps = number("container-fps", number("estimated-vf-fps", 0));
    const double duration = number("duration", 0);
    file_.lengthMs = qint64(duration * 1000.0);
    // Time 0 is the first frame (or sound) after the load: files may start later.
    file_.startSeconds = number("time-pos", 0);
    const double demuxerStart = number("demuxer-start-time", NAN);
    if (file_.hasVideo && std::isfinite(demuxerStart) && file_.startSeconds < demuxerStart - 0.0005) {
        // mpv stands on the first frame decoded, which an edit list hides (the pre-roll of a
        // clip cut without re-encoding): nothing of it is drawn, and the file is shown from
        // the start the container states. The exact seek there shows that frame.
        try {
            seekSeconds(demuxerStart);
        } catch (const AppError&) {
            giveUp(timedOut("open", kOpenTimeoutMs));
        }
        if (broken())
            giveUp(AppError(errorText(file_.endError)));
        file_.startSeconds = number("time-pos", demuxerStart);
    }
    if (file_.hasVideo) {
        // Counting may take as long again as the load took, so that a long file loads about as
        // fast as a short one; what is left is counted in the background.
        const int spent = int(std::min<qint64>(loadClock.elapsed(), kOpenTimeoutMs));
        frame_count::Count count = frame_count::quick(fileName, std::min(frameCountBudgetMs_, spent));
        file_.lengthFrames = count.frames;
        file_.framesCounted = count.exact && count.frames > 0;
        file_.lastSeconds = count.lastSeconds;
        if (file_.lengthFrames <= 0)
            file_.lengthFrames = qint64(number("estimated-frame-count", duration * fps));
        if (!count.rest.empty())
            countFramesInBackground(std::move(count.rest));
    }
    if (!file_.hasVideo)
        file_.cover = coverArtOf(fileName, left());
    file_.state = FileState::Open;
    file_.onDisk = FileOnDisk::now(fileName);
    if (file_.hasVideo)
        kept_.open(fileName, file_.startSeconds);
    else
        kept_.close();
    picturesDelivered_ = 0;
    deliverPicture();
    cameToRest();
}

void MpvDevice::close() {
    refuseWhileWaiting();
    restTimer_.stop();
    stopFrameCount();
    ++opens_;
    if (!mpv_)
        return;
    if (isOpen() || file_.entry >= 0)
        command({"stop"});
    file_ = OpenFile{};
    kept_.close();
    renderer_.forget();
    if (sink_)
        sink_->clearPicture();
}

qint64 MpvDevice::lastFrameMs() const {
    if (!hasVideo() || !std::isfinite(file_.lastSeconds))
        return -1;
    return std::max<qint64>(0, std::llround((file_.lastSeconds - file_.startSeconds) * 1000.0));
}

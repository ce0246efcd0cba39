#include "video/mpv_device.h"

#include "base/app_error.h"
#include "video/frame_count.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <clocale>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>
#include <mpv/client.h>
#include <mpv/render.h>


namespace {

constexpr quint64 kReplyEof = 1;
constexpr quint64 kReplyPause = 2;

QString errorText(int error) {
    return error < 0 ? QString::fromUtf8(mpv_error_string(error)) : QString();
}

}  // namespace

MpvDevice::MpvDevice() {
    restTimer_.setSingleShot(true);
    restTimer_.setInterval(kRestMs);
    connect(&restTimer_, &QTimer::timeout, this, [this] { prefetchAtRest(); });
    connect(this, &MediaDevice::playReachedEnd, this, [this] { cameToRest(); });
}

void MpvDevice::beginCommand() {
    restTimer_.stop();
    kept_.yieldToCommand();
}

void MpvDevice::cameToRest() {
    if (open_ && hasVideo_ && !playing_)
        restTimer_.start();
}

void MpvDevice::prefetchAtRest() {
    if (!open_ || !hasVideo_ || playing_ || ended_ || !kept_.isOpen())
        return;
    const double now = shownSeconds_ ? *shownSeconds_ : timePos();
    if (std::isfinite(now))
        kept_.prefetchBefore(now);
}

MpvDevice::~MpvDevice() {
    stopFrameCount();
    destroyPlayer();
}

void MpvDevice::stopFrameCount() {
    if (frameCounter_.joinable()) {
        frameCounter_.request_stop();
        frameCounter_.join();
    }
    frameCounter_ = std::jthread();
}

void MpvDevice::countFramesInBackground(const QString& fileName) {
    stopFrameCount();
    frameCountDone_ = false;
    const quint64 open = opens_;
    frameCounter_ = std::jthread([this, fileName, open](std::stop_token stop) {
        const qint64 frames = frame_count::full(fileName, stop);
        if (stop.stop_requested())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, frames, open] {
                if (open != opens_ || !open_)
                    return;
                frameCountDone_ = true;
                // An unreadable file (-1) leaves the figure of the open.
                if (frames > 0 && frames != lengthFrames_) {
                    lengthFrames_ = frames;
                    emit lengthFramesChanged();
                }
            },
            Qt::QueuedConnection);
    });
}

void MpvDevice::ensurePlayer() {
    if (mpv_)
        return;
    // mpv refuses to start unless numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    mpv_ = mpv_create();
    if (!mpv_)
        throw AppError(QStringLiteral("Unknown error code"));

    const bool silent = QGuiApplication::platformName() == QStringLiteral("offscreen");
    const std::pair<const char*, const char*> options[] = {
        {"config", "no"},
        {"terminal", "no"},
        {"vo", "libmpv"},
        {"hwdec", "no"},
        {"keep-open", "always"},
        {"keep-open-pause", "yes"},
        {"idle", "yes"},
        {"pause", "yes"},
        {"ytdl", "no"},
        {"load-scripts", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"osc", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"osd-level", "0"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"audio-display", "no"},
        {"video-rotate", "no"},
        {"hr-seek", "yes"},
        {"hr-seek-demuxer-offset", "1.5"},
        // The end of the file is reached once the sound has been played out, not when the
        // last of it has been handed to the audio output: that came half a second early and
        // cut the sound off.
        {"gapless-audio", "no"},
        // Times as the file stores them, so that they match those of our own decoder.
        {"rebase-start-time", "no"},
        {"ao", silent ? "null" : "pipewire,pulse,alsa,null"},
    };
    for (const auto& [name, value] : options)
        mpv_set_option_string(mpv_, name, value);
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        mpv_ = nullptr;
        throw AppError(QStringLiteral("Unknown error code"));
    }
    mpv_request_log_messages(mpv_, "no");
    mpv_observe_property(mpv_, kReplyEof, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(mpv_, kReplyPause, "pause", MPV_FORMAT_FLAG);

    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&render_, mpv_, params) < 0) {
        render_ = nullptr;
        mpv_terminate_destroy(mpv_);
        mpv_ = nullptr;
        throw AppError(QStringLiteral("Unknown error code"));
    }
    mpv_render_context_set_update_callback(
        render_,
        [](void* self) {
            auto* device = static_cast<MpvDevice*>(self);
            {
                std::lock_guard lock(device->renderMutex_);
                device->updatePending_ = true;
            }
            device->renderWake_.notify_one();
        },
        this);
    {
        std::lock_guard lock(renderMutex_);
        quit_ = false;
    }
    renderThread_ = std::thread([this] { renderLoop(); });

    mpv_set_wakeup_callback(
        mpv_,
        [](void* self) {
            auto* device = static_cast<MpvDevice*>(self);
            if (device->drainPosted_.exchange(true))
                return;
            QMetaObject::invokeMethod(
                device,
                [device] {
                    device->drainPosted_ = false;
                    device->drainEvents();
                },
                Qt::QueuedConnection);
        },
        this);
}

void MpvDevice::destroyPlayer() {
    if (!mpv_)
        return;
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    {
        std::lock_guard lock(renderMutex_);
        quit_ = true;
    }
    renderWake_.notify_one();
    if (renderThread_.joinable())
        renderThread_.join();
    // The render context goes before the player it draws for.
    if (render_) {
        mpv_render_context_set_update_callback(render_, nullptr, nullptr);
        mpv_render_context_free(render_);
        render_ = nullptr;
    }
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    open_ = false;
}

void MpvDevice::renderLoop() {
    std::unique_lock lock(renderMutex_);
    QImage scratch;
    QImage spare;
    for (;;) {
        renderWake_.wait(lock, [this] { return quit_ || updatePending_ || redrawPending_; });
        if (quit_)
            return;
        const bool redraw = redrawPending_;
        updatePending_ = false;
        redrawPending_ = false;
        rendering_ = true;
        const QSize size = renderSize_;
        lock.unlock();

        const uint64_t flags = mpv_render_context_update(render_);
        const bool wanted = flags & MPV_RENDER_UPDATE_FRAME;
        bool newFrame = wanted;
        if (newFrame) {
            // A redraw of the frame already shown (the video output repaints while paused)
            // is not a new frame.
            mpv_render_frame_info info{};
            mpv_render_param query{MPV_RENDER_PARAM_NEXT_FRAME_INFO, &info};
            if (mpv_render_context_get_info(render_, query) >= 0 &&
                ((info.flags & MPV_RENDER_FRAME_INFO_REDRAW) || !(info.flags & MPV_RENDER_FRAME_INFO_PRESENT)))
                newFrame = false;
        }
        // Every frame mpv asks for is drawn, redraws included: its video output waits for
        // the drawing before it goes on.
        if (wanted || redraw) {
            // Until the picture's size is known, a frame is still drawn (the video output
            // waits for it) but not shown.
            QElapsedTimer drawing;
            drawing.start();
            QImage image;
            if (size.isEmpty()) {
                if (scratch.isNull())
                    scratch = QImage(16, 16, QImage::Format_RGB32);
                image = scratch;
            } else if (spare.size() == size && spare.isDetached()) {
                // The picture before the one shown, which nobody holds any more: drawn over
                // rather than a new one allocated (and its pages faulted in) for every frame.
                image = std::move(spare);
                spare = QImage();
            } else {
                image = QImage(size, QImage::Format_RGB32);
            }
            int sw[2] = {image.width(), image.height()};
            size_t stride = size_t(image.bytesPerLine());
            char format[] = "bgr0";
            mpv_render_param params[] = {
                {MPV_RENDER_PARAM_SW_SIZE, sw},
                {MPV_RENDER_PARAM_SW_FORMAT, format},
                {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                {MPV_RENDER_PARAM_INVALID, nullptr},
            };
            const bool drawn = mpv_render_context_render(render_, params) >= 0;
            lock.lock();
            renderNs_ += quint64(drawing.nsecsElapsed());
            ++renders_;
            if (drawn && !size.isEmpty()) {
                spare = std::exchange(latest_, std::move(image));
                ++picturesPublished_;
                if (newFrame)
                    ++framesRendered_;
                lock.unlock();
                if (!deliveryPosted_.exchange(true))
                    QMetaObject::invokeMethod(this, [this] { deliverPicture(); }, Qt::QueuedConnection);
                mpv_wakeup(mpv_);
                lock.lock();
            }
        } else {
            lock.lock();
        }
        rendering_ = false;
    }
}

void MpvDevice::requestRedraw(const QSize& size) {
    {
        std::lock_guard lock(renderMutex_);
        renderSize_ = size;
        redrawPending_ = true;
    }
    renderWake_.notify_one();
}

QSize MpvDevice::renderSizeFor(QSize native, QSize shown, QSize screen) {
    if (native.isEmpty())
        return {};
    QSize size = shown.isEmpty() ? native : shown.boundedTo(native);
    const QSize limit = screen.expandedTo(QSize(1920, 1080));
    if (size.width() > limit.width() || size.height() > limit.height())
        size = size.scaled(limit, Qt::KeepAspectRatio);
    return size.expandedTo(QSize(1, 1));
}

void MpvDevice::setPictureSize(QSize size) {
    beginCommand();
    shownSize_ = size;
    if (!nativeSize_.isEmpty())
        redrawAtShownSize();
    cameToRest();
}

void MpvDevice::redrawAtShownSize() {
    // mpv scales while it draws: a picture shown smaller than the video is drawn at the size
    // shown, and one of a huge video no larger than a screen, which the panel then scales up.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = renderSizeFor(nativeSize_, shownSize_, screen ? screen->size() : QSize());
    {
        std::lock_guard lock(renderMutex_);
        if (size == renderSize_)
            return;
    }
    requestRedraw(size);
}

void MpvDevice::deliverPicture() {
    deliveryPosted_ = false;
    QImage picture;
    quint64 published = 0;
    {
        std::lock_guard lock(renderMutex_);
        picture = latest_;
        published = picturesPublished_;
    }
    if (!open_ || !hasVideo_ || shownSeconds_ || published == picturesDelivered_ || picture.isNull())
        return;
    picturesDelivered_ = published;
    if (sink_)
        sink_->showPicture(picture);
}

bool MpvDevice::renderIdle() const {
    std::lock_guard lock(renderMutex_);
    return !updatePending_ && !redrawPending_ && !rendering_;
}

quint64 MpvDevice::framesRendered() const {
    std::lock_guard lock(renderMutex_);
    return framesRendered_;
}

void MpvDevice::setSink(VideoSink* sink) {
    sink_ = sink;
    picturesDelivered_ = 0;
    deliverPicture();
}

void MpvDevice::drainEvents() {
    if (!mpv_)
        return;
    for (;;) {
        mpv_event* event = mpv_wait_event(mpv_, 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        handleEvent(*event);
    }
}

void MpvDevice::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_START_FILE:
        if (loading_ && entry_ < 0)
            entry_ = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (loading_)
            loaded_ = true;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event.data);
        if (end->playlist_entry_id != entry_ || entry_ < 0)
            break;
        ended_ = true;
        endError_ = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : 0;
        if (open_ && playing_) {
            // The file broke off while playing: that is the end of this play.
            playing_ = false;
            parkedAtEnd_ = true;
            QMetaObject::invokeMethod(this, [this] { emit playReachedEnd(); }, Qt::QueuedConnection);
        }
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        ++restarts_;
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        if (open_ || loading_) {
            int64_t w = 0, h = 0;
            mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &w);
            mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &h);
            const QSize size{int(w), int(h)};
            if (!size.isEmpty() && size != nativeSize_) {
                nativeSize_ = size;
                redrawAtShownSize();
            }
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<mpv_event_property*>(event.data);
        const bool on = property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data);
        if (event.reply_userdata == kReplyPause) {
            paused_ = on;
        } else if (event.reply_userdata == kReplyEof) {
            eofReached_ = on;
            if (on && open_ && playing_) {
                playing_ = false;
                parkedAtEnd_ = true;
                QMetaObject::invokeMethod(this, [this] { emit playReachedEnd(); }, Qt::QueuedConnection);
            }
        }
        break;
    }
    default:
        break;
    }
}

bool MpvDevice::waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        drainEvents();
        if (done())
            return true;
        const qint64 left = deadline.remainingTime();
        if (left <= 0)
            return false;
        mpv_event* event = mpv_wait_event(mpv_, std::min<qint64>(left, 50) / 1000.0);
        if (event->event_id != MPV_EVENT_NONE)
            handleEvent(*event);
    }
}

AppError MpvDevice::timedOut(const char* what, int timeoutMs) {
    return AppError(QStringLiteral("The video did not %1 within %2 s")
                        .arg(QString::fromLatin1(what), QString::number(timeoutMs / 1000.0)));
}

double MpvDevice::timePos() {
    double value = NAN;
    if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &value) < 0)
        return NAN;
    return value;
}

bool MpvDevice::flag(const char* name) {
    int value = 0;
    if (mpv_get_property(mpv_, name, MPV_FORMAT_FLAG, &value) < 0)
        return false;
    return value != 0;
}

double MpvDevice::number(const char* name, double fallback) {
    double value = 0;
    if (mpv_get_property(mpv_, name, MPV_FORMAT_DOUBLE, &value) >= 0)
        return std::isfinite(value) ? value : fallback;
    int64_t whole = 0;
    if (mpv_get_property(mpv_, name, MPV_FORMAT_INT64, &whole) >= 0)
        return double(whole);
    return fallback;
}

void MpvDevice::command(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    mpv_command(mpv_, argv.data());
}

void MpvDevice::open(const QString& fileName) {
    beginCommand();
    stopFrameCount();
    ++opens_;
    ensurePlayer();
    if (open_)
        close();
    drainEvents();
    open_ = false;
    hasVideo_ = false;
    nativeSize_ = QSize();
    shownSize_ = QSize();
    lengthMs_ = 0;
    lengthFrames_ = 0;
    startSeconds_ = 0;
    frameSeconds_ = 0;
    playing_ = false;
    eofReached_ = false;
    parkedAtEnd_ = false;
    entry_ = -1;
    loaded_ = false;
    ended_ = false;
    endError_ = 0;
    loading_ = true;
    {
        std::lock_guard lock(renderMutex_);
        renderSize_ = QSize();
        latest_ = QImage();
    }
    if (sink_)
        sink_->clearPicture();

    setStepping(false);
    mpv_set_property_string(mpv_, "pause", "yes");
    const quint64 restartsBefore = restarts_;
    const QByteArray path = fileName.toUtf8();
    const char* args[] = {"loadfile", path.constData(), "replace", nullptr};
    // One bound for the whole open, the first picture's size included.
    const QDeadlineTimer deadline(kOpenTimeoutMs);
    QElapsedTimer loadClock;
    loadClock.start();
    auto left = [&] { return int(std::max<qint64>(0, deadline.remainingTime())); };
    auto giveUp = [&](const AppError& error) {
        loading_ = false;
        command({"stop"});
        entry_ = -1;
        nativeSize_ = QSize();
        throw error;
    };
    const int sent = mpv_command(mpv_, args);
    if (sent < 0)
        giveUp(AppError(errorText(sent)));
    if (!waitFor([&] { return ended_ || (loaded_ && restarts_ > restartsBefore); }, left()))
        giveUp(timedOut("open", kOpenTimeoutMs));
    if (ended_)
        giveUp(AppError(errorText(endError_)));  // empty: the layer says "Unknown error code"

    char* vid = mpv_get_property_string(mpv_, "vid");
    hasVideo_ = vid && qstrcmp(vid, "no") != 0 && qstrcmp(vid, "false") != 0;
    mpv_free(vid);
    if (hasVideo_) {
        // The first picture may still be on its way: wait for its size.
        if (!waitFor([&] { return !nativeSize_.isEmpty() || ended_; }, left()))
            giveUp(timedOut("open", kOpenTimeoutMs));
        if (ended_)
            giveUp(AppError(errorText(endError_)));
    }
    loading_ = false;
    const double fps = number("container-fps", number("estimated-vf-fps", 0));
    frameSeconds_ = fps > 0 ? 1.0 / fps : 0;
    const double duration = number("duration", 0);
    lengthMs_ = qint64(duration * 1000.0);
    // Time 0 is the first frame (or sound) after the load: files may start later.
    startSeconds_ = number("time-pos", 0);
    if (hasVideo_) {
        // Counting may take as long again as the load took, so that a long file loads about as
        // fast as a short one; what is left is counted in the background.
        const int spent = int(std::min<qint64>(loadClock.elapsed(), kOpenTimeoutMs));
        const frame_count::Count count = frame_count::quick(fileName, std::min(frameCountBudgetMs_, spent));
        lengthFrames_ = count.frames;
        if (lengthFrames_ <= 0)
            lengthFrames_ = qint64(number("estimated-frame-count", duration * fps));
        if (!count.exact)
            countFramesInBackground(fileName);
    }
    eofReached_ = flag("eof-reached");
    open_ = true;
    shownSeconds_.reset();
    if (hasVideo_)
        kept_.open(fileName, startSeconds_);
    else
        kept_.close();
    picturesDelivered_ = 0;
    deliverPicture();
    cameToRest();
}

void MpvDevice::close() {
    restTimer_.stop();
    stopFrameCount();
    ++opens_;
    if (!mpv_)
        return;
    if (open_ || entry_ >= 0)
        command({"stop"});
    open_ = false;
    hasVideo_ = false;
    playing_ = false;
    entry_ = -1;
    shownSeconds_.reset();
    kept_.close();
    {
        std::lock_guard lock(renderMutex_);
        latest_ = QImage();
        renderSize_ = QSize();
    }
    nativeSize_ = QSize();
    if (sink_)
        sink_->clearPicture();
}

qint64 MpvDevice::positionMs() {
    if (!open_)
        return 0;
    if (parkedAtEnd_)
        return lengthMs_;
    if (shownSeconds_)
        return std::max<qint64>(0, std::llround((*shownSeconds_ - startSeconds_) * 1000.0));
    const double t = timePos();
    if (!std::isfinite(t))
        return 0;
    return std::max<qint64>(0, std::llround((t - startSeconds_) * 1000.0));
}

bool MpvDevice::atEnd() {
    if (!open_)
        return false;
    drainEvents();
    return parkedAtEnd_;
}

void MpvDevice::setStepping(bool on) {
    if (stepping_ == on || !mpv_)
        return;
    stepping_ = on;
    // While stepping, frames are shown as soon as they are decoded and no sound is decoded.
    // Playing needs both back: untimed frames would lose the video's own timing.
    mpv_set_property_string(mpv_, "untimed", on ? "yes" : "no");
    mpv_set_property_string(mpv_, "aid", on ? "no" : "auto");
    if (!on && open_ && !ended_) {
        // With the sound back, mpv refreshes its streams by a seek of its own where it stands.
        // That refresh spoils the next seek: the play would go on from the next keyframe (or
        // from garbled frames, with codecs that do not wait for one), and an MPEG-PS play can
        // stall short of its end. A quick seek to the keyframe, not shown, takes the refresh;
        // the exact seek after it brings back the frame shown, from which the play goes on.
        const double t = timePos();
        if (std::isfinite(t)) {
            seekSeconds(t, SeekKind::ToKeyframe);
            seekSeconds(t);
        }
    }
}

void MpvDevice::waitForSeek(quint64 restartsBefore, quint64 framesBefore) {
    if (!waitFor([&] { return ended_ || restarts_ > restartsBefore; }, commandTimeoutMs_))
        throw timedOut("reach the new position", commandTimeoutMs_);
    if (hasVideo_) {
        // The seek is done once its picture has been drawn; a seek to the frame already shown
        // may bring no new one.
        waitFor([&] { return ended_ || (framesRendered() > framesBefore && renderIdle()); }, 300);
    }
    deliverPicture();
}

void MpvDevice::seekSeconds(double seconds, SeekKind kind) {
    const quint64 restartsBefore = restarts_;
    const quint64 framesBefore = framesRendered();
    const QByteArray target = QByteArray::number(seconds, 'f', 6);
    const bool exact = kind == SeekKind::Exact;
    const char* args[] = {"seek", target.constData(), exact ? "absolute+exact" : "absolute+keyframes", nullptr};
    if (mpv_command(mpv_, args) < 0)
        return;
    if (exact) {
        waitForSeek(restartsBefore, framesBefore);
    } else if (!waitFor([&] { return ended_ || restarts_ > restartsBefore; }, commandTimeoutMs_)) {
        throw timedOut("reach the new position", commandTimeoutMs_);
    }
}

void MpvDevice::seekMs(qint64 ms) {
    if (!open_ || ended_)
        return;
    beginCommand();
    playing_ = false;
    shownSeconds_.reset();
    mpv_set_property_string(mpv_, "pause", "yes");
    double target = startSeconds_ + double(std::max<qint64>(0, ms)) / 1000.0;
    if (lengthMs_ > 0)
        target = std::min(target, double(lengthMs_) / 1000.0);
    seekSeconds(target);
    eofReached_ = flag("eof-reached");
    parkedAtEnd_ = lengthMs_ > 0 && ms >= lengthMs_;
    cameToRest();
}

void MpvDevice::play() {
    if (!open_)
        return;
    beginCommand();
    leaveKeptFrames();
    setStepping(false);
    drainEvents();
    if (ended_ || parkedAtEnd_ || flag("eof-reached")) {
        // Nothing left to play: the play ends at once, at the end.
        playing_ = false;
        parkedAtEnd_ = true;
        QMetaObject::invokeMethod(this, [this] { emit playReachedEnd(); }, Qt::QueuedConnection);
        return;
    }
    playing_ = true;
    mpv_set_property_string(mpv_, "pause", "no");
}

void MpvDevice::pause() {
    if (!open_)
        return;
    playing_ = false;
    mpv_set_property_string(mpv_, "pause", "yes");
    // The panel is to show the frame the play stopped at, the one the position names: the
    // frame in the renderer's hands is waited for, however slow the machine is drawing.
    if (hasVideo_ && !shownSeconds_) {
        waitFor([&] { return renderIdle(); }, kCommandTimeoutMs);
        deliverPicture();
    }
    drainEvents();
    cameToRest();
}

void MpvDevice::stepFrames(int frames) {
    if (!open_ || !hasVideo_ || ended_ || frames == 0)
        return;
    const int direction = frames > 0 ? 1 : -1;
    if (direction > 0)
        beginCommand();
    else
        restTimer_.stop();  // a prefetch of the frames before this one is what Backward needs
    playing_ = false;
    parkedAtEnd_ = false;
    mpv_set_property_string(mpv_, "pause", "yes");
    for (int i = 0; i < std::abs(frames); ++i) {
        if (stepThroughKept(direction))
            continue;
        leaveKeptFrames();
        if (direction > 0)
            stepForwardInMpv();
        else
            stepBackInMpv();
        deliverPicture();
    }
    cameToRest();
}

QSize MpvDevice::pictureSize() const {
    std::lock_guard lock(renderMutex_);
    return renderSize_;
}

bool MpvDevice::stepThroughKept(int direction) {
    if (!kept_.isOpen())
        return false;
    const double now = shownSeconds_ ? *shownSeconds_ : timePos();
    if (!std::isfinite(now))
        return false;
    BackwardFrames::Frame frame;
    if (direction > 0) {
        // Forward, mpv's own next frame is quicker than a decode of ours: kept frames serve
        // only while one of them is shown.
        if (!shownSeconds_ || !kept_.keptAfter(now, pictureSize(), &frame))
            return false;
    } else {
        // A frame not kept yet is decoded from its keyframe by our decoder, which then keeps
        // the frames before it too; mpv's own back step serves where ours cannot.
        switch (kept_.before(now, kDecoderStallMs, pictureSize(), &frame)) {
        case BackwardFrames::Outcome::Found: break;
        case BackwardFrames::Outcome::NoneBefore: return true;  // the first frame: nothing before it
        case BackwardFrames::Outcome::NotReady:
        case BackwardFrames::Outcome::Failed: return false;
        }
    }
    shownSeconds_ = frame.seconds;
    if (sink_)
        sink_->showPicture(frame.picture);
    if (direction < 0) {
        // Ask for the next run of frames before those kept while enough are left to show.
        double earliest = frame.seconds;
        if (kept_.keptRunBefore(frame.seconds, &earliest) < std::max(2, kept_.windowFrames() / 2))
            kept_.prepareBefore(earliest);
    }
    return true;
}

void MpvDevice::leaveKeptFrames() {
    if (!shownSeconds_)
        return;
    const double seconds = *shownSeconds_;
    shownSeconds_.reset();
    seekSeconds(seconds);
}

void MpvDevice::stepForwardInMpv() {
    if (!stepping_) {
        // Turning the sound off makes mpv seek where it stands to refresh its streams; that
        // seek is waited for here so that it does not pass for the first step's picture.
        setStepping(true);
        const double now = timePos();
        if (std::isfinite(now))
            seekSeconds(now);
    }
    drainEvents();
    if (flag("eof-reached"))
        return;
    const double before = timePos();
    const quint64 framesBefore = framesRendered();
    command({"frame-step"});
    const bool stepped = waitFor(
        [&] {
            if (ended_ || flag("eof-reached"))
                return true;
            const double now = timePos();
            // A frame still on its way (a late one of an earlier seek, say) must not pass for
            // this step's: the step is done once nothing is left to draw.
            return framesRendered() > framesBefore && now != before && flag("pause") && renderIdle();
        },
        commandTimeoutMs_);
    if (!stepped) {
        mpv_set_property_string(mpv_, "pause", "yes");
        throw timedOut("show the next frame", commandTimeoutMs_);
    }
}

void MpvDevice::stepBackInMpv() {
    const double now = timePos();
    if (!std::isfinite(now) || now <= startSeconds_ + 0.0005)
        return;  // the first frame: nothing before it
    // mpv's back step goes to the frame decoded before this one, whatever the timestamps.
    frameBackStepNative();
}

void MpvDevice::frameBackStepNative() {
    if (!open_ || !hasVideo_ || ended_)
        return;
    playing_ = false;
    mpv_set_property_string(mpv_, "pause", "yes");
    leaveKeptFrames();
    const quint64 restartsBefore = restarts_;
    const quint64 framesBefore = framesRendered();
    command({"frame-back-step"});
    waitForSeek(restartsBefore, framesBefore);
}

double MpvDevice::renderMsTotal() const {
    std::lock_guard lock(renderMutex_);
    return double(renderNs_) / 1e6;
}

quint64 MpvDevice::renderCount() const {
    std::lock_guard lock(renderMutex_);
    return renders_;
}

qint64 MpvDevice::droppedFrames() {
    if (!mpv_)
        return 0;
    return qint64(number("frame-drop-count", 0)) + qint64(number("decoder-frame-drop-count", 0));
}

qint64 MpvDevice::delayedFrames() {
    if (!mpv_)
        return 0;
    return qint64(number("vo-delayed-frame-count", 0));
}

std::unique_ptr<MediaDevice> createMpvDevice() { return std::make_unique<MpvDevice>(); }

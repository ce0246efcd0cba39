#include "video/mpv_device.h"

#include "base/app_error.h"
#include "video/command_wait.h"
#include "video/picture_turn.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <clocale>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <mpv/client.h>

MpvDevice::MpvDevice() {
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, [this] { prefetchAtRest(); });
    connect(this, &MediaDevice::playReachedEnd, this, [this] { cameToRest(); });
}

MpvDevice::~MpvDevice() {
    stopFrameCount();
    destroyPlayer();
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
        // What the cache of an MPEG-TS or -PS file holds (see open()): the stretch played lately,
        // back to a keyframe far apart, and some seconds ahead.
        {"demuxer-max-bytes", "64MiB"},
        {"demuxer-max-back-bytes", "64MiB"},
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
    applySpeed();
    mpv_request_log_messages(mpv_, "no");
    mpv_observe_property(mpv_, kReplyEof, "eof-reached", MPV_FORMAT_FLAG);
    // Where a play got to, for a file that breaks off: its time is gone with it.
    mpv_observe_property(mpv_, kReplyTimePos, "time-pos", MPV_FORMAT_DOUBLE);

    const bool drawing = renderer_.start(mpv_, [this] {
        if (!deliveryPosted_.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    // A command that waits shows its own picture when it is done: what mpv
                    // draws on its way there (the keyframe a seek starts from) is not shown.
                    if (command_wait::active())
                        deliveryPosted_ = false;
                    else
                        deliverPicture();
                },
                Qt::QueuedConnection);
        mpv_wakeup(mpv_);
    });
    if (!drawing) {
        mpv_terminate_destroy(mpv_);
        mpv_ = nullptr;
        throw AppError(QStringLiteral("Unknown error code"));
    }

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
    // The renderer goes before the player it draws for.
    renderer_.stop();
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    file_ = OpenFile{};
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
    file_.shownSize = size;
    if (!file_.nativeSize.isEmpty())
        redrawAtShownSize();
    cameToRest();
}

void MpvDevice::redrawAtShownSize() {
    // mpv scales while it draws: a picture shown smaller than the video is drawn at the size
    // shown, and one of a huge video no larger than a screen, which the panel then scales up.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = renderSizeFor(file_.nativeSize, file_.shownSize, screen ? screen->size() : QSize());
    if (size == renderer_.size() && file_.turn == renderer_.turn())
        return;
    renderer_.redraw(size, file_.turn);
}

void MpvDevice::deliverPicture() {
    deliveryPosted_ = false;
    const MpvRenderThread::Picture latest = renderer_.latest();
    const QImage& picture = latest.image;
    const quint64 published = latest.number;
    if (!hasVideo() || file_.keptShown || published == picturesDelivered_ || picture.isNull())
        return;
    picturesDelivered_ = published;
    if (sink_)
        sink_->showPicture(picture);
}

bool MpvDevice::renderIdle() const { return renderer_.idle(); }

quint64 MpvDevice::framesRendered() const { return renderer_.framesRendered(); }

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
        if (file_.state == FileState::Loading && file_.entry < 0)
            file_.entry = static_cast<mpv_event_start_file*>(event.data)->playlist_entry_id;
        break;
    case MPV_EVENT_FILE_LOADED:
        if (file_.state == FileState::Loading)
            file_.state = FileState::Loaded;
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<mpv_event_end_file*>(event.data);
        if (end->playlist_entry_id != file_.entry || file_.entry < 0 || file_.state == FileState::Closed)
            break;
        file_.state = FileState::Broken;
        file_.endError = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : 0;
        // A file that broke off while playing: that is the end of this play.
        if (file_.motion == Motion::Playing)
            reachedEnd();
        break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        ++restarts_;
        break;
    case MPV_EVENT_VIDEO_RECONFIG:
        if (file_.state != FileState::Closed) {
            int64_t w = 0, h = 0, rotation = 0;
            mpv_get_property(mpv_, "dwidth", MPV_FORMAT_INT64, &w);
            mpv_get_property(mpv_, "dheight", MPV_FORMAT_INT64, &h);
            // mpv reads the stream's turn but, told not to turn pictures, reports its size as
            // stored; the size is that of the picture shown, upright.
            mpv_get_property(mpv_, "current-tracks/video/demux-rotation", MPV_FORMAT_INT64, &rotation);
            const int turn = picture_turn::normalised(int(rotation));
            const QSize size = picture_turn::turnedSize(QSize{int(w), int(h)}, turn);
            if (!size.isEmpty() && (size != file_.nativeSize || turn != file_.turn)) {
                file_.nativeSize = size;
                file_.turn = turn;
                redrawAtShownSize();
            }
        }
        break;
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* property = static_cast<mpv_event_property*>(event.data);
        if (event.reply_userdata == kReplyEndPosition) {
            mpv_unobserve_property(mpv_, kReplyEndPosition);
            if (std::exchange(file_.endSettling, false) && file_.motion == Motion::AtEnd) {
                const bool known = property->format == MPV_FORMAT_DOUBLE;
                endedAt(known ? *static_cast<double*>(property->data) : NAN);
            }
            break;
        }
        if (event.reply_userdata == kReplyTimePos) {
            if (property->format == MPV_FORMAT_DOUBLE && file_.state == FileState::Open) {
                file_.playedSeconds = *static_cast<double*>(property->data);
                if (file_.motion == Motion::Playing)
                    followVideo(file_.playedSeconds);
            }
            break;
        }
        const bool on = property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data);
        if (event.reply_userdata == kReplyEof && on && isOpen() && file_.motion == Motion::Playing)
            reachedEnd();
        break;
    }
    default:
        break;
    }
}

bool MpvDevice::waitFor(const std::function<bool()>& done, int timeoutMs) {
    // The windows go on painting and answering meanwhile; mpv's wakeups and the render thread's
    // pictures come in as queued calls, which end each round of the loop.
    if (command_wait::canProcessEvents())
        return command_wait::until(
            [&] {
                drainEvents();
                return done();
            },
            timeoutMs);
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

void MpvDevice::refuseWhileWaiting() {
    // Work that the events processed during a wait could start is put off until the wait ends
    // (see command_wait); what still gets here would run one command inside another.
    if (command_wait::active())
        throw AppError(QStringLiteral("The video is still busy with the last command. Try again when it is done."));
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

void MpvDevice::emitWhenIdle(std::function<void()> emitter) {
    QMetaObject::invokeMethod(
        this, [this, emitter = std::move(emitter)] { command_wait::whenIdle(this, emitter); }, Qt::QueuedConnection);
}

void MpvDevice::command(std::initializer_list<const char*> args) {
    std::vector<const char*> argv(args);
    argv.push_back(nullptr);
    mpv_command(mpv_, argv.data());
}

void MpvDevice::setSpeed(double factor) {
    // mpv keeps the sound at its pitch (below a quarter of the speed it is muted); frame steps
    // are untimed and do not depend on it.
    speed_ = factor;
    if (mpv_)
        applySpeed();
}

void MpvDevice::applySpeed() {
    mpv_set_property(mpv_, "speed", MPV_FORMAT_DOUBLE, &speed_);
    // mpv times the pictures by the sound. Played slower, the sound goes through the filter
    // that stretches it, and a play from the start of the file (after a load, or Zero) found
    // more of it queued in the audio output than mpv had counted: the frames after the first
    // waited for it, 0.28 s at 0.1x and 0.08 s at 0.25x, and a play of two seconds showed a
    // sixth fewer frames than its rate. Slowed down, the pictures keep the clock's time and
    // the stretched sound plays beside them; at the video's own speed and faster they follow
    // the sound as ever.
    mpv_set_property_string(mpv_, "video-sync", speed_ < 1.0 ? "desync" : "audio");
}

double MpvDevice::playSpeed() { return mpv_ ? number("speed", 1.0) : 1.0; }

QSize MpvDevice::pictureSize() const { return renderer_.size(); }

double MpvDevice::renderMsTotal() const { return renderer_.renderMsTotal(); }

quint64 MpvDevice::renderCount() const { return renderer_.renderCount(); }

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


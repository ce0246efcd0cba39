#include "video/mpv_device.h"

#include "base/app_error.h"
#include "video/command_wait.h"
#include "video/container_kind.h"
#include "video/cover_art.h"
#include "video/frame_count.h"
#include "video/picture_turn.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <clocale>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>
#include <mpv/client.h>


namespace {

constexpr quint64 kReplyEof = 1;
constexpr quint64 kReplyTimePos = 2;
// A one-off observation of the position at the end of a play (see reachedEnd).
constexpr quint64 kReplyEndPosition = 3;
// mpv's exact seek keeps the first frame that starts no more than 5 ms before its target. Aimed
// this much after a frame's time it lands on that frame even where frames come closer than 5 ms
// (240 fps), and still where the time asked for was rounded to the millisecond.
constexpr double kExactSeekLead = 0.0025;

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

MpvDevice::MpvDevice() {
    restTimer_.setSingleShot(true);
    connect(&restTimer_, &QTimer::timeout, this, [this] { prefetchAtRest(); });
    connect(this, &MediaDevice::playReachedEnd, this, [this] { cameToRest(); });
}

void MpvDevice::beginCommand() {
    restTimer_.stop();
    kept_.yieldToCommand();
}

void MpvDevice::cameToRest(int afterMs) {
    if (hasVideo() && file_.motion != Motion::Playing)
        restTimer_.start(afterMs);
}

void MpvDevice::prefetchAtRest() {
    if (file_.state != FileState::Open || !file_.hasVideo || file_.motion == Motion::Playing || !kept_.isOpen())
        return;
    const double now = file_.keptShown ? *file_.keptShown : timePos();
    if (std::isfinite(now))
        kept_.prefetchBefore(now);
}

MpvDevice::~MpvDevice() {
    stopFrameCount();
    destroyPlayer();
}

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

void MpvDevice::reachedEnd() {
    file_.motion = Motion::AtEnd;
    file_.endMs.reset();
    if (file_.hasVideo && mpv_) {
        // At the end mpv names the later of the last frame and the end of the sound, which
        // may run on past the picture. With the sound off it names the last frame, once its
        // loop has run again: the first value of a position newly observed is read after
        // that, so it arrives as an event, whatever the machine's speed.
        takeTheSoundOff();
        file_.endSettling = true;
        mpv_unobserve_property(mpv_, kReplyEndPosition);
        mpv_observe_property(mpv_, kReplyEndPosition, "time-pos", MPV_FORMAT_DOUBLE);
        return;
    }
    endedAt(timePos());
}

void MpvDevice::takeTheSoundOff() {
    setStepping(true);
    if (file_.cached) {
        // Stepping only mutes such a file (see setStepping); here the sound must go. The next
        // play brings it back, as it does after stepping.
        mpv_set_property_string(mpv_, "aid", "no");
    }
}

void MpvDevice::endedAt(double lastShown) {
    emitWhenIdle([this] { emit playReachedEnd(); });
    // A play runs out early when the file was cut short or overwritten while it was open, or
    // when its rest cannot be read. The end is then where the picture stopped, not the length
    // the header gives: a time stamp taken there must name the frame the user sees.
    const double shown = std::isfinite(lastShown) ? lastShown : file_.playedSeconds;
    if (!std::isfinite(shown) || file_.lengthMs <= 0)
        return;
    const qint64 endMs = std::clamp<qint64>(std::llround((shown - file_.startSeconds) * 1000.0), 0, file_.lengthMs);
    if (file_.hasVideo)
        file_.endMs = endMs;
    // A play that ends within a few frames of the length has played the file to its end.
    const double fps = number("container-fps", number("estimated-vf-fps", 0));
    const qint64 slackMs = std::max<qint64>(250, fps > 0 ? std::llround(3000.0 / fps) : 0);
    if (file_.lengthMs - endMs <= slackMs)
        return;
    file_.endMs = endMs;
    if (std::exchange(file_.changeReported, true))
        return;
    if (changedOnDisk())
        emitWhenIdle([this] { emit fileChanged(); });
    else
        emitWhenIdle([this] { emit playEndedShort(); });
}

bool MpvDevice::changedOnDisk() const {
    if (file_.path.isEmpty())
        return false;
    const QFileInfo disk(file_.path);
    return !disk.exists() || disk.size() != file_.diskSize || disk.lastModified() != file_.diskModified;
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
    const QFileInfo disk(fileName);
    file_.path = disk.absoluteFilePath();
    file_.diskSize = disk.size();
    file_.diskModified = disk.lastModified();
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

qint64 MpvDevice::lastFrameMs() const {
    if (!hasVideo() || !std::isfinite(file_.lastSeconds))
        return -1;
    return std::max<qint64>(0, std::llround((file_.lastSeconds - file_.startSeconds) * 1000.0));
}

double MpvDevice::playSpeed() { return mpv_ ? number("speed", 1.0) : 1.0; }

qint64 MpvDevice::positionMs() {
    if (!isOpen())
        return 0;
    if (file_.motion == Motion::AtEnd && !file_.endSettling)
        return file_.endMs.value_or(file_.lengthMs);
    if (file_.endSettling && std::isfinite(file_.playedSeconds))
        return std::max<qint64>(0, std::llround((file_.playedSeconds - file_.startSeconds) * 1000.0));
    if (file_.keptShown)
        return std::max<qint64>(0, std::llround((*file_.keptShown - file_.startSeconds) * 1000.0));
    const double t = timePos();
    if (!std::isfinite(t))
        return 0;
    return std::max<qint64>(0, std::llround((t - file_.startSeconds) * 1000.0));
}

bool MpvDevice::atEnd() {
    if (!isOpen())
        return false;
    drainEvents();
    return file_.motion == Motion::AtEnd;
}

void MpvDevice::setStepping(bool on) {
    if (stepping_ == on || !mpv_)
        return;
    stepping_ = on;
    // While stepping, frames are shown as soon as they are decoded and no sound is decoded.
    // Playing needs both back: untimed frames would lose the video's own timing.
    mpv_set_property_string(mpv_, "untimed", on ? "yes" : "no");
    // In a file mpv seeks in through its cache, a sound track taken away and back again starts
    // from nothing and the play after it runs into an end at once: there the sound is only muted.
    if (!on || file_.cached)
        mpv_set_property_string(mpv_, "mute", on ? "yes" : "no");
    if (!on || !file_.cached)
        mpv_set_property_string(mpv_, "aid", on ? "no" : "auto");
    if (!on && file_.state == FileState::Open) {
        // With the sound back, mpv refreshes its streams by a seek of its own where it stands.
        // That refresh spoils the next seek: the play would go on from the next keyframe (or
        // from garbled frames, with codecs that do not wait for one), and an MPEG-PS play can
        // stall short of its end. A quick seek to the keyframe, not shown, takes the refresh;
        // the exact seek after it brings back the frame shown, from which the play goes on. A
        // kept frame shown is that frame: the same seek takes mpv there.
        const double t = file_.keptShown ? *std::exchange(file_.keptShown, std::nullopt) : timePos();
        if (std::isfinite(t)) {
            seekSeconds(t, SeekKind::ToKeyframe);
            seekSeconds(t);
        }
    }
}

void MpvDevice::waitForSeek(quint64 restartsBefore, quint64 framesBefore) {
    if (!waitFor([&] { return broken() || restarts_ > restartsBefore; }, commandTimeoutMs_))
        throw timedOut("reach the new position", commandTimeoutMs_);
    if (file_.hasVideo) {
        // The seek is done once its picture has been drawn; a seek to the frame already shown
        // may bring no new one.
        waitFor([&] { return broken() || (framesRendered() > framesBefore && renderIdle()); }, 300);
    }
    deliverPicture();
}

void MpvDevice::seekSeconds(double seconds, SeekKind kind) {
    const quint64 restartsBefore = restarts_;
    const quint64 framesBefore = framesRendered();
    const bool exact = kind == SeekKind::Exact;
    const QByteArray target =
        QByteArray::number(exact && file_.hasVideo ? seconds + kExactSeekLead : seconds, 'f', 6);
    const char* args[] = {"seek", target.constData(), exact ? "absolute+exact" : "absolute+keyframes", nullptr};
    if (mpv_command(mpv_, args) < 0)
        return;
    if (exact) {
        waitForSeek(restartsBefore, framesBefore);
    } else if (!waitFor([&] { return broken() || restarts_ > restartsBefore; }, commandTimeoutMs_)) {
        throw timedOut("reach the new position", commandTimeoutMs_);
    }
}

void MpvDevice::followVideo(double seconds) {
    if (file_.hasVideo && kept_.isOpen() && std::isfinite(seconds))
        kept_.follow(seconds);
}

void MpvDevice::seekMs(qint64 ms) {
    refuseWhileWaiting();
    if (file_.state != FileState::Open)
        return;
    beginCommand();
    kept_.stopFollowing();
    stopMoving();
    file_.keptShown.reset();
    mpv_set_property_string(mpv_, "pause", "yes");
    double target = file_.startSeconds + double(std::max<qint64>(0, ms)) / 1000.0;
    if (file_.lengthMs > 0)
        target = std::min(target, file_.startSeconds + double(file_.lengthMs) / 1000.0);
    kept_.leaveFor(target);
    const bool toTheEnd = file_.lengthMs > 0 && ms >= file_.lengthMs;
    file_.endMs.reset();
    file_.endSettling = false;  // the seek's own end, not the play's, is where the video rests
    // At the end stands the last frame. With the sound off, mpv names that frame's own time
    // there, which the position then is (see reachedEnd).
    if (toTheEnd && file_.hasVideo && !stepping_) {
        // Taking the sound off makes mpv refresh its streams where it stands, which would spoil
        // the seek after it: a quick seek to the keyframe, not shown, takes the refresh.
        const double now = timePos();
        takeTheSoundOff();
        if (std::isfinite(now))
            seekSeconds(now, SeekKind::ToKeyframe);
    }
    seekSeconds(target);
    file_.motion = toTheEnd ? Motion::AtEnd : Motion::Standing;
    if (toTheEnd && file_.hasVideo) {
        const double last = timePos();
        if (std::isfinite(last))
            file_.endMs = std::clamp<qint64>(std::llround((last - file_.startSeconds) * 1000.0), 0, file_.lengthMs);
    }
    cameToRest(0);
}

void MpvDevice::play() {
    refuseWhileWaiting();
    if (!isOpen())
        return;
    beginCommand();
    setStepping(false);  // when it seeks, it also leaves the kept frames
    leaveKeptFrames();
    drainEvents();
    if (broken() || file_.motion == Motion::AtEnd || flag("eof-reached")) {
        // Nothing left to play: the play ends at once, at the end.
        reachedEnd();
        return;
    }
    file_.motion = Motion::Playing;
    file_.endMs.reset();
    file_.endSettling = false;
    // Our decoder sets out at once from the frame the play starts at; mpv's reports of where
    // the play has got to lead it on.
    followVideo(timePos());
    mpv_set_property_string(mpv_, "pause", "no");
}

void MpvDevice::pause() {
    refuseWhileWaiting();
    if (!isOpen())
        return;
    const bool wasPlaying = file_.motion == Motion::Playing;
    stopMoving();
    mpv_set_property_string(mpv_, "pause", "yes");
    // The panel is to show the frame the play stopped at, the one the position names: the
    // frame in the renderer's hands is waited for, however slow the machine is drawing.
    if (file_.hasVideo && !file_.keptShown) {
        waitFor([&] { return renderIdle(); }, kCommandTimeoutMs);
        if (wasPlaying) {
            // A frame mpv handed to its video output just before the pause, which the position
            // already names, reaches the renderer only when the output gets to it: give it up
            // to two frames' time.
            const double fps = number("container-fps", number("estimated-vf-fps", 0));
            const int frameMs = fps > 0 ? int(std::ceil(1000.0 / fps)) : 40;
            const quint64 drawn = framesRendered();
            waitFor([&] { return framesRendered() > drawn && renderIdle(); }, std::clamp(2 * frameMs, 50, 250));
        }
        deliverPicture();
    }
    drainEvents();
    // The frame the play stopped at is the last one our decoder is to keep: a Backward now
    // finds the frames just shown.
    if (wasPlaying && !file_.keptShown)
        followVideo(timePos());
    cameToRest();
}

void MpvDevice::stepFrames(int frames) {
    refuseWhileWaiting();
    if (file_.state != FileState::Open || !file_.hasVideo || frames == 0)
        return;
    const int direction = frames > 0 ? 1 : -1;
    if (direction > 0)
        beginCommand();
    else
        restTimer_.stop();  // a prefetch of the frames before this one is what Backward needs
    const bool backFromTheEnd = direction < 0 && file_.motion == Motion::AtEnd && !file_.endMs;
    file_.motion = Motion::Standing;
    file_.endSettling = false;
    mpv_set_property_string(mpv_, "pause", "yes");
    // At the end mpv's time is the length (or the sound's), not the time of the last frame,
    // which is shown, and a step back from there finds no frame: the steps go back from the last
    // frame, sought without the sound, whose time is then the frame's own.
    if (backFromTheEnd && file_.lengthMs > 0) {
        file_.keptShown.reset();
        setStepping(true);
        seekSeconds(file_.startSeconds + double(file_.lengthMs - 1) / 1000.0);
    }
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

QSize MpvDevice::pictureSize() const { return renderer_.size(); }

bool MpvDevice::stepThroughKept(int direction) {
    if (!kept_.isOpen())
        return false;
    const double now = file_.keptShown ? *file_.keptShown : timePos();
    if (!std::isfinite(now))
        return false;
    BackwardFrames::Frame frame;
    if (direction > 0) {
        // Forward, mpv's own next frame is quicker than a decode of ours: kept frames serve
        // only while one of them is shown.
        if (!file_.keptShown || !kept_.keptAfter(now, pictureSize(), &frame))
            return false;
    } else {
        // A frame not kept yet is decoded from its keyframe by our decoder, which then keeps
        // the frames before it too; mpv's own back step serves where ours cannot.
        switch (keptFrameBefore(now, &frame)) {
        case BackwardFrames::Outcome::Found: break;
        case BackwardFrames::Outcome::NoneBefore: return true;  // the first frame: nothing before it
        case BackwardFrames::Outcome::NotReady:
        case BackwardFrames::Outcome::Failed: return false;
        }
    }
    file_.keptShown = frame.seconds;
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

BackwardFrames::Outcome MpvDevice::keptFrameBefore(double now, BackwardFrames::Frame* frame) {
    // Asks for the frame without waiting; the wait below lets the windows live meanwhile.
    BackwardFrames::Outcome outcome = kept_.before(now, 0, pictureSize(), frame);
    if (outcome != BackwardFrames::Outcome::NotReady || !command_wait::canProcessEvents())
        return outcome == BackwardFrames::Outcome::NotReady ? kept_.before(now, kDecoderStallMs, pictureSize(), frame)
                                                            : outcome;
    // The decoder is waited for while it gets on, up to the bound of a Backward step. A decoder that
    // stops getting on hands over to mpv's own back step; one still getting on at the bound
    // (a long stretch without a keyframe) goes on in the background for the next press.
    quint64 seen = kept_.progress();
    QElapsedTimer sinceProgress;
    sinceProgress.start();
    bool stalled = false;
    command_wait::until(
        [&] {
            if (!kept_.busy())
                return true;
            if (const quint64 now = kept_.progress(); now != seen) {
                seen = now;
                sinceProgress.restart();
            }
            stalled = sinceProgress.elapsed() >= kDecoderStallMs;
            return stalled;
        },
        backwardBoundMs_, 4);
    const bool gettingOn = kept_.busy() && !stalled;
    outcome = kept_.before(now, 0, pictureSize(), frame);
    if (outcome == BackwardFrames::Outcome::NotReady && gettingOn)
        throw AppError(QStringLiteral("The video did not show the frame before this one within %1 s: it lies far "
                                      "from the keyframe it is decoded from, and is still being decoded. Step "
                                      "back again in a moment.")
                           .arg(QString::number(backwardBoundMs_ / 1000.0)));
    return outcome;
}

void MpvDevice::stopMoving() {
    if (file_.motion == Motion::Playing)
        file_.motion = Motion::Standing;
}

void MpvDevice::leaveKeptFrames() {
    if (!file_.keptShown)
        return;
    const double seconds = *file_.keptShown;
    file_.keptShown.reset();
    // Steps back through kept frames leave mpv where it stood. Back on the frame it stands on,
    // its own picture is that frame: a seek there would only decode it again from its keyframe,
    // and a step given after it could meet the seek still under way.
    const double standing = timePos();
    if (std::isfinite(standing) && std::abs(standing - seconds) < 0.0005) {
        picturesDelivered_ = ~quint64(0);  // hand mpv's picture to the panel again
        deliverPicture();
        return;
    }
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
    bool ranOut = false;
    command({"frame-step"});
    const bool stepped = waitFor(
        [&] {
            if (broken() || flag("eof-reached"))
                return true;
            const double now = timePos();
            // A frame still on its way (a late one of an earlier seek, say) must not pass for
            // this step's: the step is done once nothing is left to draw.
            if (framesRendered() > framesBefore && now != before && flag("pause") && renderIdle())
                return true;
            // In a file whose sound is only muted while stepping, a step from the last frame
            // ends with no picture, and mpv's time falls back to the sound's, before the frame.
            ranOut = file_.cached && framesRendered() == framesBefore && std::isfinite(now) &&
                     std::isfinite(before) && now < before && flag("pause");
            return ranOut;
        },
        commandTimeoutMs_);
    if (!stepped) {
        mpv_set_property_string(mpv_, "pause", "yes");
        throw timedOut("show the next frame", commandTimeoutMs_);
    }
    if (ranOut) {
        // Back where the picture stands, the last frame.
        mpv_set_property_string(mpv_, "pause", "yes");
        seekSeconds(before);
        return;
    }
    // The frame is drawn; hand it to the panel now rather than when the queued delivery comes
    // round, so the step returns with its frame shown, as a seek does.
    deliverPicture();
    followVideo(timePos());
}

void MpvDevice::stepBackInMpv() {
    const double now = timePos();
    if (!std::isfinite(now) || now <= file_.startSeconds + 0.0005)
        return;  // the first frame: nothing before it
    // mpv's back step goes to the frame decoded before this one, whatever the timestamps.
    frameBackStepNative();
}

void MpvDevice::frameBackStepNative() {
    refuseWhileWaiting();
    if (file_.state != FileState::Open || !file_.hasVideo)
        return;
    stopMoving();
    mpv_set_property_string(mpv_, "pause", "yes");
    leaveKeptFrames();
    const quint64 restartsBefore = restarts_;
    const quint64 framesBefore = framesRendered();
    command({"frame-back-step"});
    waitForSeek(restartsBefore, framesBefore);
}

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

std::optional<ShownFrame> MpvDevice::shownFrame() {
    if (!hasVideo())
        return std::nullopt;
    const double fps = number("container-fps", number("estimated-vf-fps", 0));
    if (!(fps > 0))
        return std::nullopt;
    const qint64 ms = positionMs();
    qint64 frame = std::llround(double(ms) * fps / 1000.0);
    // At the end the position is the length, the end of the last frame: that frame is shown.
    if (file_.lengthFrames > 0)
        frame = std::min(frame, file_.lengthFrames - 1);
    return ShownFrame{ms, std::max<qint64>(frame, 0)};
}

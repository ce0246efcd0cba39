// The transport's commands: seeks, play and pause, steps, and the end of a play.
#include "video/mpv_device.h"

#include "base/app_error.h"

#include <algorithm>
#include <cmath>
#include <mpv/client.h>

namespace {

// mpv's exact seek keeps the first frame that starts no more than 5 ms before its target. Aimed
// this much after a frame's time it lands on that frame even where frames come closer than 5 ms
// (240 fps), and still where the time asked for was rounded to the millisecond.
constexpr double kExactSeekLead = 0.0025;

}  // namespace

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
    if (file_.onDisk.changed())
        emitWhenIdle([this] { emit fileChanged(); });
    else
        emitWhenIdle([this] { emit playEndedShort(); });
}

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

void MpvDevice::stopMoving() {
    if (file_.motion == Motion::Playing)
        file_.motion = Motion::Standing;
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

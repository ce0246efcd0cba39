#include "timing/transport.h"

#include "base/app_error.h"
#include "base/int32.h"
#include "timing/clock.h"
#include "timing/time_stamp.h"

#include <algorithm>

Transport::Transport(TransportState& state, TransportMedia& media, TransportView& view, const Clock& clock,
                     QObject* parent)
    : QObject(parent), state_(state), media_(media), view_(view), clock_(clock) {}

void Transport::reset() {
    state_ = TransportState{};
    state_.startTimeNs = clock_.nowNs();
    timer_.setEnabled(false);
}

void Transport::submit(std::function<void()> command) {
    if (!media_.busy()) {
        command();
        return;
    }
    media_.whenFree([this, command = std::move(command)] { view_.runReportingErrors(command); });
}

// A command of the video that fails leaves the transport idle before the error goes on, so
// that no later tick repeats the failure.
template <typename F>
void Transport::command(F&& body) {
    try {
        body();
    } catch (const AppError&) {
        toRest();
        throw;
    }
}

void Transport::toRest() {
    timer_.setEnabled(false);
    state_.playing = false;
    state_.stepping = false;
    state_.refreshPending = false;
    view_.showPlaying(false);
    view_.showStepping(0);
}

void Transport::showVideoPosition() {
    if (!state_.timeWithVideo || !videoOpen())
        return;
    const qint32 p = media_.positionMs();
    view_.showCounter(time_stamp::format(p));
    // The bar shows the second it is in; its change would seek back to that second.
    view_.showBarSecond(p / 1000, true);
}

void Transport::stopStepping() {
    const bool wasStepping = state_.stepping;
    view_.showStepping(0);
    timer_.setEnabled(false);
    state_.stepping = false;
    if (wasStepping)
        showVideoPosition();
}

void Transport::stopPlay() {
    const bool wasPlaying = state_.playing;
    if (state_.loaded)
        media_.stop();
    view_.showPlaying(false);
    timer_.setEnabled(false);
    state_.playing = false;
    // The last tick's reading may lie up to a tick before the frame the play stopped at.
    if (wasPlaying)
        showVideoPosition();
}

void Transport::playOrStop() {
    command([this] {
        stopStepping();
        if (state_.playing) {
            stopPlay();
            return;
        }
        view_.showPlaying(true);
        state_.startTimeNs = clock_.nowNs();
        state_.playing = true;
        if (state_.timeWithVideo && state_.loaded)
            media_.play();
        timer_.setInterval(100);
        timer_.setEnabled(true);
    });
}

void Transport::stepAtRate(int direction) {
    command([&] {
        if (state_.loaded)
            media_.stop();
        view_.showPlaying(false);
        state_.playing = false;
        if (state_.stepping) {
            stopStepping();
        } else {
            timer_.setInterval(state_.stepIntervalMs);
            timer_.setEnabled(true);
            view_.showStepping(direction);
            state_.stepping = true;
        }
        media_.setStepFrames(direction);
    });
}

void Transport::stepOneFrame(qint32 frames) {
    if (!media_.isOpen())
        return;
    command([&] {
        stopStepping();
        stopPlay();
        state_.refreshPending = false;  // this step draws the picture a pending refresh was to draw
        media_.setStepFrames(frames);
        media_.step();
        showVideoPosition();
    });
}

void Transport::restAtOrAfter(qint32 ms) {
    // Past the end the video stands at its end, as a play that ran out does (a step from there
    // would start again from the beginning); before the start it stands on the first frame.
    ms = std::clamp(ms, 0, std::max<qint32>(0, media_.lengthMs()));
    media_.seek(ms);
    // The seek shows the frame on the screen at that moment, which may have begun a few
    // milliseconds before it: that frame logs the tenth before. The next one is the first at or
    // after it. A frame that does not move on is the last one.
    for (int i = 0; i < 2; ++i) {
        const qint32 at = media_.positionMs();
        // At the end the last frame stands, however short of the length its time is.
        if (at >= ms || media_.atEnd())
            return;
        media_.setStepFrames(1);
        media_.step();
        if (media_.positionMs() <= at)
            return;
    }
}

void Transport::stopAndRestAtOrAfter(const std::function<qint32()>& target) {
    if (!state_.timeWithVideo || !videoOpen())
        return;
    command([&] {
        stopStepping();
        stopPlay();
        state_.refreshPending = false;  // the seek draws the picture a pending refresh was to draw
        restAtOrAfter(target());
        showVideoPosition();
    });
}

void Transport::zero() {
    command([this] {
        stopStepping();
        stopPlay();
        view_.showCounter(time_stamp::format(0));
        if (state_.loaded) {
            media_.seek(0);
            armRefresh();
        }
        view_.showBarSecond(0, false);
    });
}

void Transport::setTimeWithVideo(bool on) {
    command([&] {
        state_.timeWithVideo = on;
        timer_.setInterval(on ? 100 : 1000);
        stopStepping();
        stopPlay();
        view_.showCounter(time_stamp::format(0));
        if (state_.loaded)
            media_.seek(0);
        view_.showBarSecond(0, false);
    });
}

void Transport::userSeeksWithBar() {
    // A refresh armed by a load or Zero runs on the timer's next tick, and ticks that come while
    // a seek waits are left out: after a quick run of seeks it would come last. While a play or
    // stepping goes on the bar seeks nothing, and the refresh stays for their next tick.
    if (state_.playing || state_.stepping || !state_.refreshPending)
        return;
    state_.refreshPending = false;
    timer_.setEnabled(false);
}

void Transport::barChanged(qint32 seconds) {
    if (state_.playing || state_.stepping)
        return;
    media_.seek(int32::clamped(qint64(seconds) * 1000));
    // The counter names the frame the seek shows: at the bar's end that is the last frame,
    // whose time lies short of the length.
    view_.showCounter(time_stamp::format(media_.positionMs()));
}

void Transport::tick() {
    // A tick that comes while a command of the video is under way is left out: the next one
    // does its work, and steps do not pile up behind a slow one.
    if (media_.busy())
        return;
    command([this] {
        // A refresh still pending when a play of the video starts has nothing to draw: the play
        // draws its pictures. Done there, its step would stop the play after its first tick.
        if (state_.refreshPending && state_.playing && state_.timeWithVideo && state_.loaded)
            state_.refreshPending = false;
        if (state_.refreshPending) {
            media_.step();
            state_.refreshPending = false;
            timer_.setEnabled(false);
            // The counter names the frame shown, on which the step stopped a play it found going.
            showVideoPosition();
            return;
        }
        if (state_.timeWithVideo) {
            if (!state_.playing)
                media_.step();
            const qint32 p = media_.positionMs();
            view_.showCounter(time_stamp::format(p));
            view_.showBarSecond(p / 1000, false);
            return;
        }
        const qint32 s = elapsed::roundedSeconds(state_.startTimeNs, clock_.nowNs());
        view_.showCounter(time_stamp::format(int32::clamped(qint64(s) * 1000)));
    });
}

void Transport::armRefresh() {
    // After a failed load the flag stays set with no video open: there is nothing to draw.
    if (!videoOpen())
        return;
    // The refresh draws the frame that is there: a step of one frame would take the picture the
    // user chose one frame on at every click into it and every zoom, and a load or Zero to the
    // second frame.
    media_.setStepFrames(0);
    timer_.setInterval(100);
    timer_.setEnabled(true);
    state_.refreshPending = true;
}

QString Transport::reading() {
    if (state_.timeWithVideo)
        return time_stamp::format(media_.positionMs());
    return time_stamp::format(elapsed::roundedMs(state_.startTimeNs, clock_.nowNs()));
}

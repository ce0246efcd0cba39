// Where the frames our decoder keeps serve: Backward steps, the prefetch at rest, and following
// a play, and the way back to mpv's own picture.
#include "video/mpv_device.h"

#include "base/app_error.h"
#include "video/command_wait.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <mpv/client.h>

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

void MpvDevice::followVideo(double seconds) {
    if (file_.hasVideo && kept_.isOpen() && std::isfinite(seconds))
        kept_.follow(seconds);
}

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

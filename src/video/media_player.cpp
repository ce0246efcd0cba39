/*
 * Puts a command-style player on top of a MediaDevice: commands check that a file is open, settle
 * the state left by the previous command, then call the device. The device's signals come back
 * through the constructor's connections; the end of a play is passed on only while playReportsEnd_
 * is set, which Play() alone can do. Positions and lengths cross this layer in the unit TimeFormat
 * names, while the device seeks and reports positions in milliseconds.
 */
#include "video/media_player.h"

#include "base/app_error.h"
#include "base/int32.h"

namespace {
const QString kNoDevice = QStringLiteral("No MCI device open");
}  // namespace

TMediaPlayer::TMediaPlayer(MediaDevice* device, QObject* parent) : QObject(parent), device_(device) {
    connect(device_, &MediaDevice::playReachedEnd, this, [this] {
        // Only a play that asked for a notice reports its end; Stop, Step and seeks cancel it.
        if (playReportsEnd_) {
            // Cleared before the signal, so a handler that starts another play keeps the flag that
            // play sets.
            playReportsEnd_ = false;
            emit OnNotify();
        }
    });
    connect(device_, &MediaDevice::lengthFramesChanged, this, &TMediaPlayer::frameCountChanged);
    connect(device_, &MediaDevice::fileChanged, this, &TMediaPlayer::fileChanged);
    connect(device_, &MediaDevice::playEndedShort, this, &TMediaPlayer::playEndedShort);
}

// With nothing open the sink is only remembered; Open() hands it to the device.
void TMediaPlayer::setDisplay(VideoSink* sink) {
    display_ = sink;
    if (device_->isOpen())
        device_->setSink(sink);
}

void TMediaPlayer::Open() {
    if (device_->isOpen())
        Close();
    endCommand();
    playReportsEnd_ = false;
    device_->setSink(display_);
    try {
        device_->open(FileName);
    } catch (const AppError& error) {
        // An empty text is the device's way of saying it has no reason to give; other errors pass
        // through unchanged.
        if (error.message().isEmpty())
            throw AppError(QStringLiteral("Unknown error code"));
        throw;
    }
    // Sound without a picture gets a rectangle of zeros.
    const QSize native = device_->hasVideo() ? device_->nativeSize() : QSize();
    displayRect_ = {0, 0, native.width(), native.height()};
    if (device_->hasVideo())
        device_->setPictureSize(native);
    if (display_ && device_->hasVideo())
        display_->setPictureRect(QRect(0, 0, native.width(), native.height()));
}

void TMediaPlayer::Close() {
    playReportsEnd_ = false;
    device_->close();
    if (display_)
        display_->clearPicture();
}

bool TMediaPlayer::isOpen() const { return device_->isOpen(); }

bool TMediaPlayer::atEnd() const { return device_->isOpen() && device_->atEnd(); }

// Leaves `rect` as the caller set it when there is no video, so callers should initialise it.
void TMediaPlayer::readDisplayRect(TRect& rect) const {
    if (device_->isOpen() && device_->hasVideo())
        rect = displayRect_;
}

void TMediaPlayer::setDisplayRect(const TRect& rect) {
    if (!device_->isOpen() || !device_->hasVideo())
        return;
    TRect r = rect;
    // Right and Bottom both 0 ask for the native size at the given corner: Left 10 with a 640-wide
    // video gives Right 650.
    if (r.Right == 0 && r.Bottom == 0) {
        const QSize native = device_->nativeSize();
        r.Right = r.Left + native.width();
        r.Bottom = r.Top + native.height();
    }
    displayRect_ = r;
    // The device gets a size without sign, while the sink below keeps the signed width and height.
    device_->setPictureSize(QSize(std::abs(r.width()), std::abs(r.height())));
    if (display_)
        display_->setPictureRect(QRect(r.Left, r.Top, r.width(), r.height()));
}

qint32 TMediaPlayer::Length() {
    requireOpen();
    return int32::clamped(TimeFormat == TMPTimeFormats::tfFrames ? device_->lengthFrames()
                                                          : device_->lengthMs());
}

bool TMediaPlayer::frameCountIsExact() const { return device_->isOpen() && device_->lengthFramesCounted(); }

qint32 TMediaPlayer::lastFrameMs() const {
    const qint64 ms = device_->isOpen() ? device_->lastFrameMs() : -1;
    return ms < 0 ? -1 : int32::clamped(ms);
}

// Reads 0 with nothing open, where Length() throws.
qint32 TMediaPlayer::Position() {
    if (!device_->isOpen())
        return 0;
    return fromMs(device_->positionMs());
}

std::optional<ShownFrame> TMediaPlayer::shownFrame() {
    if (!device_->isOpen())
        return std::nullopt;
    return device_->shownFrame();
}

void TMediaPlayer::setPosition(qint32 value) {
    requireOpen();
    // Cleared before the seek, so an end signalled while seeking raises no notice.
    playReportsEnd_ = false;
    endCommand();
    device_->seekMs(toMs(value));
}

void TMediaPlayer::Play() {
    requireOpen();
    // Read before endCommand() drops it; a play without an explicit setting does notify.
    const bool notify = pendingNotify_.value_or(true);
    endCommand();
    rewindIfAtEnd();
    // Set before play(), so even an end reached at once is reported.
    playReportsEnd_ = notify;
    device_->play();
}

void TMediaPlayer::Stop() {
    requireOpen();
    endCommand();
    playReportsEnd_ = false;
    device_->pause();
}

void TMediaPlayer::Step() {
    requireOpen();
    endCommand();
    playReportsEnd_ = false;
    if (!device_->hasVideo())
        return;
    // A step of no frames draws the frame shown again where it stands, at the end too; like any
    // step it stops a play, there.
    if (Frames == 0) {
        device_->pause();
        return;
    }
    // Forward from the end starts again from the beginning; back from it, the frames before the
    // last one follow, as they do anywhere else.
    if (Frames > 0)
        rewindIfAtEnd();
    device_->stepFrames(Frames);
}

void TMediaPlayer::setSpeed(double factor) { device_->setSpeed(factor); }

void TMediaPlayer::requireOpen() const {
    if (!device_->isOpen())
        throw AppError(kNoDevice);
}

// seekMs() returns once the seek is done, so the play or step that follows starts from the first
// frame.
void TMediaPlayer::rewindIfAtEnd() {
    if (AutoRewind && device_->atEnd())
        device_->seekMs(0);
}

void TMediaPlayer::endCommand() {
    pendingNotify_.reset();
    pendingWait_.reset();
}

// Multiplies before dividing, in 64 bits: frame 50 of 250 in 10000 ms is 50 * 10000 / 250 = 2000
// ms. An unknown frame count gives 0.
qint64 TMediaPlayer::toMs(qint32 value) const {
    if (TimeFormat == TMPTimeFormats::tfMilliseconds)
        return value;
    const qint64 frames = device_->lengthFrames();
    return frames > 0 ? qint64(value) * device_->lengthMs() / frames : 0;
}

// The inverse of toMs(), also rounding down, so a round trip can lose a frame: with 30 frames in
// 1001 ms, frame 1 becomes 33 ms, and 33 * 30 / 1001 gives 0.
qint32 TMediaPlayer::fromMs(qint64 ms) const {
    if (TimeFormat == TMPTimeFormats::tfMilliseconds)
        return int32::clamped(ms);
    const qint64 length = device_->lengthMs();
    return length > 0 ? int32::clamped(ms * device_->lengthFrames() / length) : 0;
}

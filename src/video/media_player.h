#pragma once
// The media player of the main window. It keeps the player's own rules (time format, one-shot
// Notify and Wait, AutoRewind, "No MCI device open") over a MediaDevice, which only talks to the
// media service. It draws nothing itself: the button bar the main window shows for it is a
// widget of the windows (MediaPlayerBar).
#include "video/media_device.h"

#include <QObject>
#include <optional>

// A rectangle as four edges, in pixels.
struct TRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Right = 0;
    qint32 Bottom = 0;
    qint32 width() const { return Right - Left; }
    qint32 height() const { return Bottom - Top; }
    bool operator==(const TRect&) const = default;
};

enum class TMPTimeFormats { tfMilliseconds, tfFrames };

class TMediaPlayer : public QObject {
    Q_OBJECT
public:
    // The device is not owned.
    TMediaPlayer(MediaDevice* device, QObject* parent = nullptr);

    QString FileName;
    TMPTimeFormats TimeFormat = TMPTimeFormats::tfMilliseconds;
    bool AutoRewind = false;
    qint32 Frames = 0;  // frames one Step moves: +1 or -1; 0 draws the frame shown again

    // One-shot settings: they apply to the next command only.
    void setNotify(bool on) { pendingNotify_ = on; }
    // Every command here returns once the device is done (each wait is bounded), so a Wait of
    // false changes nothing but is used up by the next command like Notify.
    void setWait(bool on) { pendingWait_ = on; }

    void setDisplay(VideoSink* sink);
    VideoSink* display() const { return display_; }

    // Closes an open device first; throws AppError with the service's message on failure.
    void Open();
    void Close();
    bool isOpen() const;
    // The video stands at its end (its last frame, whose time may lie a frame short of the length).
    bool atEnd() const;

    // The cover art of media without a picture (see MediaDevice::coverArt); null otherwise.
    QImage coverArt() const { return device_->isOpen() ? device_->coverArt() : QImage(); }

    // Reads the rectangle the picture is drawn into; leaves `rect` as it is when no device is
    // open or the media has no picture.
    void readDisplayRect(TRect& rect) const;
    // Places the picture; with Right and Bottom both 0 the native size is used.
    void setDisplayRect(const TRect& rect);

    qint32 Length();
    // The length in frames is a count of the frames themselves (see MediaDevice).
    bool frameCountIsExact() const;
    // The time of the last frame in milliseconds, from the first frame (see MediaDevice);
    // -1 while it is not known.
    qint32 lastFrameMs() const;
    qint32 Position();  // 0 while no device is open
    // The frame shown (MediaDevice::shownFrame); nothing while no device is open.
    std::optional<ShownFrame> shownFrame();
    void setPosition(qint32 value);

    void Play();
    void Stop();
    void Step();
    // The factor of the media's own speed that Play plays at; it holds for every file opened.
    void setSpeed(double factor);

signals:
    void OnNotify();
    // A long count of the frames has come in since the open (the length may be the same).
    void frameCountChanged();
    // A play ran out early: the file was cut short or overwritten since it was opened. Comes
    // after the play's end (and its OnNotify); Position names the last frame shown.
    void fileChanged();
    // A play ran out early in a file that has not changed: the rest of it cannot be read.
    void playEndedShort();

private:
    void requireOpen() const;
    void rewindIfAtEnd();
    void endCommand();  // uses up the one-shot settings
    qint64 toMs(qint32 value) const;
    qint32 fromMs(qint64 ms) const;

    MediaDevice* device_;
    VideoSink* display_ = nullptr;
    TRect displayRect_;
    std::optional<bool> pendingNotify_;
    std::optional<bool> pendingWait_;
    bool playReportsEnd_ = false;  // the running play asked for a notification
};

#pragma once
// What the media player layer needs of a media service. The libmpv device is the real one;
// window tests use a scripted fake. Every call comes from the UI thread.
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

// The frame on the screen: its time in milliseconds from the first frame (what positionMs()
// reads) and its number, the first frame being 0.
struct ShownFrame {
    qint64 ms;
    qint64 number;
};

// Receives the pictures a device draws: the panel of the video window.
class VideoSink {
public:
    virtual ~VideoSink() = default;
    virtual void showPicture(const QImage& picture) = 0;
    // Where, in the sink's own coordinates, the picture is drawn scaled.
    virtual void setPictureRect(const QRect& rect) = 0;
    virtual void clearPicture() = 0;
};

class MediaDevice : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~MediaDevice() override = default;

    // Opens the file, waiting (bounded) until it is ready. Throws AppError with the media
    // service's own text on failure (an empty text stands for "Unknown error code").
    virtual void open(const QString& fileName) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    virtual bool hasVideo() const = 0;
    virtual QSize nativeSize() const = 0;  // empty without video
    // The picture a file without video carries, its cover art, as mpv shows it in place of a
    // video; null for a video, and for sound without one.
    virtual QImage coverArt() const { return {}; }
    virtual qint64 lengthMs() const = 0;
    virtual qint64 lengthFrames() const = 0;
    // lengthFrames() is a count of the frames themselves, not a figure the container states or
    // an estimate from the length and the frame rate.
    virtual bool lengthFramesCounted() const { return false; }
    // The time of the last frame, counted from the first one as positions are, as the frames
    // themselves give it (a container states its length to the end of its longest stream,
    // from its own start); -1 while not known. The count of the frames finds it.
    virtual qint64 lastFrameMs() const { return -1; }

    virtual qint64 positionMs() = 0;  // read fresh
    // The frame shown, read fresh; nothing when the device cannot tell its number (no video, an
    // unknown frame rate).
    virtual std::optional<ShownFrame> shownFrame() { return std::nullopt; }
    virtual bool atEnd() = 0;         // the video stands at its end, on its last frame
    virtual void seekMs(qint64 ms) = 0;  // exact; returns when the seek is done
    virtual void play() = 0;             // returns at once; playReachedEnd() at the end
    virtual void pause() = 0;            // returns when stopped
    virtual void stepFrames(int frames) = 0;  // +1 or -1; returns when the frame is shown

    // Plays at this factor of the media's own speed (1: its own); positions stay in the media's
    // time. Kept for the files opened later.
    virtual void setSpeed(double factor) { (void)factor; }

    virtual void setSink(VideoSink* sink) = 0;
    // The size the picture is shown at on the sink; a device may draw at that size rather
    // than the native one.
    virtual void setPictureSize(QSize size) { (void)size; }

signals:
    // A play started by play() has reached the end of the media.
    void playReachedEnd();
    // A count that takes long came in after the open: lengthFrames() is now that count,
    // lengthFramesCounted() true, and lastFrameMs() the time of the last frame counted.
    void lengthFramesChanged();
    // A play ran out before the length because the file was cut short or overwritten since it
    // was opened; the position names the last frame shown. Sent after playReachedEnd(), once
    // for each open.
    void fileChanged();
    // A play ran out before the length in a file that has not changed: the rest of it cannot
    // be read (a damaged or unfinished file). The position names the last frame shown. Sent
    // after playReachedEnd(), once for each open.
    void playEndedShort();
};

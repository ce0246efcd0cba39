#pragma once
// Frames decoded ahead of a user who steps backward. A decoder of our own (libavformat and
// libavcodec, on a thread of its own) decodes from the keyframe before the wanted frame and
// keeps the frames just before it, so that stepping back shows a kept frame at once instead of
// decoding from the keyframe on every step. Frames are counted from the first one (index 0),
// at a constant frame rate.
#include <QImage>
#include <QSize>
#include <QString>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

struct AVFrame;

class BackwardFrames {
public:
    BackwardFrames();
    ~BackwardFrames();
    BackwardFrames(const BackwardFrames&) = delete;
    BackwardFrames& operator=(const BackwardFrames&) = delete;

    // Starts over on a file; pictures come out at `size`.
    void open(const QString& fileName, QSize size, double frameSeconds);
    void close();
    bool isOpen() const { return open_; }

    // The picture of frame `index`. When it is not kept, asks for it and the frames before
    // it, and waits up to `waitMs` for them. Empty when it is not there in time.
    std::optional<QImage> take(qint64 index, int waitMs);
    // Asks, without waiting, for the frames before `index` to be kept.
    void prepareBefore(qint64 index);
    // The first of the kept frames that run without a gap up to `index`; -1 when `index`
    // itself is not kept.
    qint64 firstKeptBefore(qint64 index);

private:
    void run();
    bool decodeUpTo(qint64 target);  // on the worker; false when the file cannot be read
    void evictAround(qint64 index);   // under the lock

    bool open_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread worker_;
    bool quit_ = false;
    QString fileName_;
    QSize size_;
    double frameSeconds_ = 0;
    qint64 capacity_ = 60;
    qint64 wanted_ = -1;       // the frame the worker is asked to reach
    qint64 working_ = -1;      // the frame the worker is decoding towards
    bool failed_ = false;
    quint64 generation_ = 0;   // counts open/close, so that a stale job is dropped
    std::map<qint64, AVFrame*> frames_;
};

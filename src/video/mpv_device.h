#pragma once
// The libmpv media device: one mpv player with the software render API, drawing into an image
// that is handed to the sink (Panel1). Its parts: the player, its events and pictures in
// mpv_device.cpp; opening a file and counting its frames in mpv_device_open.cpp; seeks, plays
// and steps in mpv_device_transport.cpp; the frames our decoder keeps, where they serve, in
// mpv_device_kept_frames.cpp; the drawing in MpvRenderThread.
//
// Threads: every call comes from the UI thread. mpv's wakeup callback only queues a drain of
// mpv's events onto the UI thread. A render thread of our own (MpvRenderThread) calls only
// mpv_render_* and hands each new picture to the UI thread; commands that wait (open, seek, step) drain mpv's events
// themselves, with a bound, while the render thread keeps the video output going.
//
// Sound: played through mpv's own choice of audio output, except on the offscreen platform
// (tests, headless runs), where the audio output is "null".
#include "video/backward_frames.h"
#include "video/file_on_disk.h"
#include "video/frame_count.h"
#include "video/media_device.h"
#include "video/mpv_render_thread.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

struct mpv_handle;
struct mpv_event;
class AppError;

class MpvDevice : public MediaDevice {
    Q_OBJECT
public:
    MpvDevice();
    ~MpvDevice() override;

    void open(const QString& fileName) override;
    void close() override;
    bool isOpen() const override { return file_.state == FileState::Open || file_.state == FileState::Broken; }

    bool hasVideo() const override { return isOpen() && file_.hasVideo; }
    QSize nativeSize() const override { return hasVideo() ? file_.nativeSize : QSize(); }
    QImage coverArt() const override { return isOpen() ? file_.cover : QImage(); }
    qint64 lengthMs() const override { return isOpen() ? file_.lengthMs : 0; }
    qint64 lengthFrames() const override { return isOpen() ? file_.lengthFrames : 0; }
    bool lengthFramesCounted() const override { return isOpen() && file_.framesCounted; }
    qint64 lastFrameMs() const override;

    qint64 positionMs() override;
    // The position, and the frame's number by the container's frame rate (mpv's estimate of it
    // when the container states none): exact for a file of constant rate.
    std::optional<ShownFrame> shownFrame() override;
    bool atEnd() override;
    void seekMs(qint64 ms) override;
    void play() override;
    void pause() override;
    void stepFrames(int frames) override;

    void setSpeed(double factor) override;
    // The speed mpv plays at now, read from it (1 before the first open).
    double playSpeed();

    void setSink(VideoSink* sink) override;
    void setPictureSize(QSize size) override;
    // The size pictures are drawn at for a picture shown at `shown`: that size, but never
    // above the native size nor, scaled down, above what a screen can show (at least 1080p).
    static QSize renderSizeFor(QSize native, QSize shown, QSize screen);

    // For measurements: libmpv's own backward step, waited for like stepFrames(-1).
    void frameBackStepNative();
    // mpv's counters of frames dropped and delayed since the file was opened.
    qint64 droppedFrames();
    qint64 delayedFrames();
    // How many new pictures the render thread has drawn since the device was made.
    quint64 framesRendered() const;
    // For measurements: the time mpv's renderer spent drawing (its scaling and conversion
    // included), and how many drawings, since the device was made.
    double renderMsTotal() const;
    quint64 renderCount() const;
    // No frame is waiting to be drawn or being drawn.
    bool renderIdle() const;

    // Bounds of the waits, in milliseconds. A wait that runs out fails its command with an
    // AppError that says what did not happen in how long.
    static constexpr int kOpenTimeoutMs = 10000;
    static constexpr int kCommandTimeoutMs = 5000;
    // A backward step waits for our decoder as long as a frame comes at least this often
    // (the first one after a jump may also wait for the file to be opened by it). mpv's own
    // back step, taken where ours fails, is slower still on a busy machine.
    static constexpr int kDecoderStallMs = kCommandTimeoutMs;
    // The video has come to rest once no command came for this long: the frames before the
    // one shown are then decoded ahead of a Backward. After a jump (a seek) the decoding
    // starts at once, since no run of steps is going on that it would slow down.
    static constexpr int kRestMs = 150;
    // The frames kept for backward stepping (exposed for measurements and tests).
    const BackwardFrames& keptFrames() const { return kept_; }
    // Tests shorten the bound of seeks and steps to see one run out on a real file.
    void setCommandTimeoutMs(int ms) { commandTimeoutMs_ = ms; }
    // How long a Backward step waits for our decoder while it gets on; past it the step ends
    // with a message and the decoding goes on for the next press. Tests of which frame shows
    // lengthen it, for machines far slower than a user's (sanitizers, a busy build machine).
    void setBackwardBoundMs(int ms) { backwardBoundMs_ = ms; }
    // How long an open may spend at most counting frames where the file has no index of them
    // (never longer than the load itself took); past it the count goes on in the background
    // and lengthFramesChanged() brings it. The count runs on the UI thread, which answers
    // nothing meanwhile: it stays under a tenth of a second.
    static constexpr int kFrameCountBudgetMs = 90;
    void setFrameCountBudgetMs(int ms) { frameCountBudgetMs_ = ms; }
    // The frame count, or the search for the last frame, still goes on in the background.
    bool countingFrames() const { return frameCount_.thread.joinable() && !frameCount_.done; }

private:
    // Where the file asked for stands. Only an Open file moves; a Broken one stays open (its
    // picture and figures remain) but every command leaves it where it is.
    enum class FileState {
        Closed,   // no file, or its open failed
        Loading,  // open() has asked mpv for it and waits
        Loaded,   // mpv has read its header; open() waits for the first picture
        Open,
        Broken,   // mpv ended it: an error mid-file, or while it was being opened
    };
    // What the transport does with an open file.
    enum class Motion {
        Standing,
        Playing,
        // The position equals the length: a seek went to the length, or a play reached the
        // end. A forward step on the last frame does not get there: that frame starts before
        // the end.
        AtEnd,
    };
    // Everything that belongs to one file; open() and close() start over by assigning a new one.
    struct OpenFile {
        FileState state = FileState::Closed;
        qint64 entry = -1;  // mpv's playlist entry of the file; -1 until mpv names it
        int endError = 0;   // why mpv ended it (0: no error of its own)
        bool hasVideo = false;
        bool cached = false;  // mpv keeps the file's packets in its cache (MPEG-TS, -PS)
        QSize nativeSize;  // as shown: upright, turned as the stream asks
        int turn = 0;      // the clockwise quarter turns, in degrees, that show the picture upright
        QSize shownSize;  // the size the sink shows the picture at; empty: the native size
        QImage cover;     // the cover art of a file without video
        qint64 lengthMs = 0;
        qint64 lengthFrames = 0;
        bool framesCounted = false;  // lengthFrames counts the frames (else a stated figure)
        double lastSeconds = NAN;    // when the last frame is shown, as mpv counts time; NaN: not known
        double startSeconds = 0;  // the time of the first frame shown after the load
        Motion motion = Motion::Standing;
        // The kept frame the panel shows, by its time as mpv counts it, while mpv stands
        // paused elsewhere; empty while the panel shows mpv's own picture.
        std::optional<double> keptShown;
        // The file on disk as it was when opened. A play that runs out short of the length in
        // a file that has since been cut short or overwritten ends where its picture stopped.
        FileOnDisk onDisk;
        double playedSeconds = NAN;  // the time mpv last reported while the file played
        // At the end: the time of the last frame shown, which the position then names; empty
        // for a file without pictures, whose end is its length.
        std::optional<qint64> endMs;
        bool changeReported = false;
        // A play has run out and the position of its last frame is on its way from mpv.
        bool endSettling = false;
    };
    // mpv's replies to the properties observed.
    static constexpr quint64 kReplyEof = 1;
    static constexpr quint64 kReplyTimePos = 2;
    // A one-off observation of the position at the end of a play (see reachedEnd).
    static constexpr quint64 kReplyEndPosition = 3;

    void ensurePlayer();
    void destroyPlayer();
    void drainEvents();
    void handleEvent(const mpv_event& event);
    // Drains events until done() holds or the time is up; true when done.
    bool waitFor(const std::function<bool()>& done, int timeoutMs);
    // The error of a wait that ran out: "The video did not <what> within <bound> s".
    static AppError timedOut(const char* what, int timeoutMs);
    // Throws when a command comes while another one waits.
    static void refuseWhileWaiting();
    // Sends a signal to the layer above once no command waits: what it starts may be a command.
    void emitWhenIdle(std::function<void()> emitter);
    // The kept frame before the one at `now`, waited for (bounded) while the windows go on.
    BackwardFrames::Outcome keptFrameBefore(double now, BackwardFrames::Frame* frame);
    void deliverPicture();
    void redrawAtShownSize();

    double timePos();          // seconds, fresh; NaN when unknown
    bool flag(const char* name);
    double number(const char* name, double fallback);
    // Stepping on: no sound, frames untimed. Off again, with a seek to the frame shown.
    void setStepping(bool on);
    void command(std::initializer_list<const char*> args);
    // Hands mpv the play speed and the timing of the pictures that goes with it.
    void applySpeed();
    // A play ended at the media's end: the transport stands there, and says so.
    void reachedEnd();
    void endedAt(double lastShown);
    // mpv decodes no sound until the next play: its position at the end is then the last frame's.
    void takeTheSoundOff();  // the play's end, at the time of its last frame shown
    // A play, if any, stops where it is (one at the end stays there).
    void stopMoving();
    bool broken() const { return file_.state == FileState::Broken; }
    // An exact seek waits for its picture and shows it; a seek to the keyframe before (a
    // step of the player's own, never shown) waits only until mpv has got there.
    enum class SeekKind { Exact, ToKeyframe };
    void seekSeconds(double seconds, SeekKind kind = SeekKind::Exact);
    void waitForSeek(quint64 restartsBefore, quint64 framesBefore);
    void stepForwardInMpv();
    // The video moving forward has reached `seconds`: our decoder keeps the frames up to it.
    void followVideo(double seconds);
    void stepBackInMpv();
    // Stepping through kept frames: the panel shows the kept frame at `file_.keptShown` while
    // mpv stands paused elsewhere; true when the step was made so.
    bool stepThroughKept(int direction);
    void leaveKeptFrames();  // brings mpv to the frame shown
    // Every command starts with beginCommand() (a prefetch gives way) and, where it leaves the
    // video standing, ends with cameToRest().
    void beginCommand();
    void cameToRest(int afterMs = kRestMs);
    void prefetchAtRest();
    QSize pictureSize() const;  // the size of the pictures, upright

    // Finishes the frame count the open began, on a thread of its own; the count replaces the
    // file's lengthFrames if the same file is still open when it arrives.
    void countFramesInBackground(frame_count::Rest rest);
    void stopFrameCount();

    int commandTimeoutMs_ = kCommandTimeoutMs;
    int backwardBoundMs_ = kCommandTimeoutMs;
    double speed_ = 1.0;
    int frameCountBudgetMs_ = kFrameCountBudgetMs;

    mpv_handle* mpv_ = nullptr;
    MpvRenderThread renderer_;
    VideoSink* sink_ = nullptr;

    // State kept on the UI thread.
    OpenFile file_;
    bool stepping_ = false;  // mpv decodes no sound and shows frames untimed, for fast steps
    quint64 restarts_ = 0;   // mpv's playback restarts (a seek or a load done), ever
    BackwardFrames kept_;
    QTimer restTimer_;
    std::atomic<bool> drainPosted_{false};
    quint64 picturesDelivered_ = 0;
    std::atomic<bool> deliveryPosted_{false};

    // The background frame count (UI thread only, but for the thread itself).
    struct FrameCounting {
        std::jthread thread;
        bool done = false;
    };
    FrameCounting frameCount_;
    quint64 opens_ = 0;  // counts opens and closes, so that a count of an earlier file is dropped
};

std::unique_ptr<MediaDevice> createMpvDevice();

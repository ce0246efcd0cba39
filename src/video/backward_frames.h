#pragma once
// Frames decoded ahead of a user who steps backward. A decoder of our own (libavformat and
// libavcodec, on a thread of its own) decodes from the keyframe before the frame shown and keeps
// the frames just before it, so that stepping back shows a kept frame at once instead of
// decoding from the keyframe on every step. While the video moves forward (a play, forward
// steps) the same decoder follows it and keeps the frames it goes through, so that the first
// Backward after a Stop finds the frames just shown.
//
// Frames are known by their presentation time in seconds, the same number mpv reports as
// `time-pos` for them (mpv runs with rebase-start-time=no), never by a frame rate: every kept
// frame knows the time of the frame decoded right after it, so one step is one decoded frame
// whatever the gaps between timestamps (variable rate, dropped frames, B-frames).
//
// Memory: the kept frames live in one pool of equal slots, at most windowBytes() in all, mapped
// when the first frame is kept and given back to the system by close().
//
// Locking: one mutex guards the state below. The two slow steps with a frame's pixels run outside
// it: the worker copies a decoded frame into its slot before the frame is listed as kept, and a
// picture handed out is converted from its slot after the lock is let go. A slot in either use is
// lent out (Pool::lent) and is neither reused nor unmapped meanwhile.
//
// Files: the window, its pool and the frames kept in backward_frames.cpp; the jobs and the
// decoder that carries them out in backward_frames_decoder.cpp; the pictures, in mpv's colours,
// in backward_frames_pictures.cpp.
#include "video/mpv_colours.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class BackwardFrames {
public:
    // The bound of the decoded-frame window, whatever the resolution.
    static constexpr qint64 kWindowBytes = 256LL * 1024 * 1024;

    explicit BackwardFrames(qint64 windowBytes = kWindowBytes);
    ~BackwardFrames();
    BackwardFrames(const BackwardFrames&) = delete;
    BackwardFrames& operator=(const BackwardFrames&) = delete;

    // Starts over on a file. `firstSeconds` is the time of its first frame: nothing lies before it.
    void open(const QString& fileName, double firstSeconds);
    void close();
    bool isOpen() const { return open_; }

    struct Frame {
        QImage picture;
        double seconds = 0;
    };
    enum class Outcome {
        Found,       // *out holds the frame
        NoneBefore,  // the frame at `seconds` is the first one
        NotReady,    // not decoded within the wait
        Failed,      // the file cannot be decoded here
    };
    // The frame shown just before the one at `seconds`. When it is not kept, asks for it and the
    // frames before it, and waits for them as long as the decoder keeps decoding: the wait ends
    // once no frame has come for `stallMs`. Pictures come out at `size` (the decoded size when
    // empty).
    Outcome before(double seconds, int stallMs, QSize size, Frame* out);
    // The kept frame shown just after the kept one at `seconds`; false when it is not kept.
    bool keptAfter(double seconds, QSize size, Frame* out);
    // How many kept frames run without a gap back from the one just before `seconds`;
    // `earliest` becomes the time of the run's first frame (`seconds` when none is kept).
    int keptRunBefore(double seconds, double* earliest) const;
    // How many frames the window holds at most on this file (0 before the first is decoded).
    int windowFrames() const;
    // Asks, without waiting, for the frames before `seconds` to be kept.
    void prepareBefore(double seconds);
    // The same while the user does nothing: it takes over from work asked for a spot the user
    // has left, and gives way to every command, being dropped by yieldToCommand(), unless
    // before() asks for the same frames meanwhile. (The worker keeps
    // its normal priority: a lowered thread could not raise itself again, nor the codec's
    // threads it starts, when the user presses Backward and waits for those very frames.)
    void prefetchBefore(double seconds);
    // Called before any command that needs the machine: drops a prefetch, asked for or running
    // (the running one stops at its next frame). Following goes on.
    void yieldToCommand();
    // The video jumps to `seconds`: the frames asked for before another spot (a Backward that
    // outlasted its wait, a prefetch) are of no use there, and their pass stops at its next frame
    // rather than take the cores from the jump.
    void leaveFor(double seconds);
    // The video moves forward and has reached the frame at `seconds`: the frames up to it are to
    // be kept. The decoder reads on from where it stands (after a jump, from the keyframe before
    // the frames shortly before `seconds`), keeps every frame it decodes, the earliest going
    // first once the window is full, and stops a little past `seconds` until the video moves on.
    // A Backward asking for frames it does not bring takes over at once.
    void follow(double seconds);
    // The video jumped: the place followed so far is left, and a pass following it stops.
    void stopFollowing();
    // The worker is decoding or has a job waiting.
    bool busy() const;
    // Grows with every frame the worker decodes and every pass it starts: a waiter that sees it
    // move knows the worker is getting on.
    quint64 progress() const;
    // How many decoding passes began at a keyframe (a seek of the decoder) since the file was
    // opened; a pass that reads on from where the decoder stands is not counted.
    quint64 passesStarted() const;

    qint64 windowBytes() const { return windowBytes_; }
    // Bytes of the pool now mapped, and the most it ever mapped on this file.
    qint64 poolBytes() const;
    // How many frames are kept now.
    int keptCount() const;
    // The time of the latest frame kept; NaN when none is.
    double latestKept() const;

private:
    // Work for the worker: the frames before `seconds` (following, up to it and a little past).
    struct Job {
        enum class Kind {
            Step,      // asked for by a command that waits for the frames, or soon will
            Prefetch,  // asked for while the user does nothing; gives way to every command
            Follow,    // the frames of the video moving forward
        };
        double seconds = 0;
        Kind kind = Kind::Step;
        bool cancelled = false;  // the running job is to stop at its next frame
    };
    struct Kept {
        int slot = -1;
        double next = NAN;  // the time of the frame decoded right after this one; NaN unknown
    };
    struct PoolFormat {
        int width = 0, height = 0, format = -1;
        int colorspace = 0;
        bool fullRange = false;
        mpv_colours::Move colours;  // to those mpv draws
        bool operator==(const PoolFormat&) const = default;
    };
    struct Pool;
    // A slot lent out of the lock: its pool stays mapped and the slot unused by others until
    // giveBackLocked().
    struct Lent {
        std::shared_ptr<Pool> pool;
        int slot = -1;
    };
    struct Decoder;
    // How a stretch of reading ended.
    enum class Read {
        Reached,   // the frame at the stretch's end was decoded
        Overshot,  // the first frame after the seek is not before the target
        End,       // the end of the file
        Dropped,   // the job was given up: the user went elsewhere, or the file was closed
    };

    // How a job begins.
    enum class Start {
        Nothing,  // the decoder read the file to its end before the followed frame
        ReadOn,   // the decoder stands before the target, in its keyframe interval
        Seek,     // from the keyframe before the target: a new pass
    };

    void run();
    // On the worker: how the job for `target` begins from where the decoder stands.
    Start startOf(const Decoder& decoder, double target, bool following) const;
    // On the worker: decodes the frames before `target` (and, `following`, on to a little past
    // the followed frame); false when the file cannot be read.
    bool decodeUpTo(Decoder& decoder, double target, bool following, Start start, quint64 generation);
    // On the worker: reads on in the decoder's pass, keeping the frames, up to `target` (or the
    // followed frame and a little past it).
    Read readOn(Decoder& decoder, double target, bool following, bool fromStart, quint64 generation);
    // Under the lock: there is a followed frame the worker has not taken up, and it is not kept.
    bool followDueLocked() const;
    // On the worker, without the lock: copies a decoded frame of the file of `generation` into a
    // free slot and keeps it. `containerPeak` is the HDR peak the file's header gives.
    void keep(const struct AVFrame* frame, float containerPeak, double seconds, quint64 generation);
    // Under the lock: a free slot for a new frame, evicting the kept frame that matters least.
    int freeSlotLocked(double focus);
    Lent lendLocked(int slot);
    void giveBackLocked(Lent& lent);
    // Under the lock: the frames go, and the pool with them once no slot of it is lent.
    void releasePoolLocked();
    int slotCountLocked() const;
    std::map<double, Kept>::iterator findLocked(double seconds);
    std::map<double, Kept>::const_iterator findLocked(double seconds) const;
    std::map<double, Kept>::iterator beforeLocked(double seconds);
    std::map<double, Kept>::const_iterator beforeLocked(double seconds) const;
    void askLocked(double seconds, Job::Kind kind);
    // Under the lock: true when the running job decodes the frames before `seconds`. The caller
    // waits for them now: the job is no longer a prefetch, nor to be stopped.
    bool claimLocked(double seconds);
    // Under the lock: the frame kept in `slot` as a picture of `size`. The lock is let go while
    // the picture is converted.
    QImage pictureOf(std::unique_lock<std::mutex>& lock, int slot, QSize size);
    // Without the lock: a lent slot as a picture of `size`, upright (turned by `turn` degrees).
    QImage converted(const Lent& lent, QSize size, int turn);

    const qint64 windowBytes_;
    bool open_ = false;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::thread worker_;
    bool quit_ = false;
    QString fileName_;
    double firstSeconds_ = 0;
    std::optional<Job> wanted_;   // asked for and not taken up yet (never a Follow)
    std::optional<Job> current_;  // the job the worker runs; only the worker sets and clears it
    std::optional<double> followed_;     // the frame the moving video has reached
    std::optional<double> followTaken_;  // the followed frame the worker took up last
    quint64 passesStarted_ = 0;
    // The frames the decoder went through since its last seek (or the last jump of the video
    // followed).
    struct Stretch {
        double from = 0, to = 0;
    };
    std::optional<Stretch> passed_;
    quint64 progress_ = 0;     // counts decoded frames and passes: a waiter sees the worker move
    double focus_ = 0;     // where the user is: kept frames far from it go first
    bool failed_ = false;
    int turn_ = 0;  // degrees clockwise that show the file's pictures upright
    quint64 generation_ = 0;  // counts open/close, so that a stale job is dropped
    std::map<double, Kept> frames_;

    // The pool of the file's frames; none before the first frame is decoded.
    std::shared_ptr<Pool> pool_;
    // A pool given up while a slot of it was lent goes once the slot is given back; the next one
    // waits for that, so that two are never mapped at once.
    std::condition_variable poolGone_;
    std::weak_ptr<Pool> leaving_;
    std::mutex convertMutex_;  // guards convert_: pictures are converted out of the main lock
    struct SwsContext* convert_ = nullptr;
};

// The worker of the kept frames: the jobs asked of it (a Backward's, a prefetch at rest, following
// a play) and the decoder that carries them out.
#include "video/backward_frames.h"

#include "video/backward_frames_parts.h"
#include "video/picture_turn.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/cpu.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

using namespace backward_frames_parts;

namespace {

// FFmpeg 6.1 (libavutil 58.7.100 on) tells a keyframe by a flag and deprecates the field.
bool isKeyFrame(const AVFrame* frame) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 7, 100)
    return (frame->flags & AV_FRAME_FLAG_KEY) != 0;
#else
    return frame->key_frame != 0;
#endif
}


}  // namespace

// What the worker decodes with; it lives on the worker thread only.
struct BackwardFrames::Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double timeBase = 0;
    QString fileName;
    bool atStart = false;  // opened and nothing read yet: the next packet is the file's first
    int turn = 0;  // degrees clockwise that show the pictures upright
    float containerPeak = 0;  // the HDR peak the header gives, for the colours mpv draws
    // What the decoder has read since its last seek: a later job reads on from here.
    struct Pass {
        bool valid = false;   // the decoder stands just after the frame `last`
        bool sawKey = false;  // a whole frame has come since the seek
        // The time of the first keyframe packet of the pass: frames shown from it on are whole
        // even when that keyframe itself is never output (an edit list hides the pre-roll
        // before a cut, keyframe included).
        double keyPacketSeconds = NAN;
        double aimedAt = NAN;    // the time the seek looked for the keyframe before; -inf the start
        double first = NAN;      // the first frame given; NaN none yet
        double last = NAN;       // the last frame given; NaN none yet
        bool endOfFile = false;  // every packet is read; the codec gives what it still holds
        bool drained = false;    // nothing more comes
    };
    Pass pass;
    double behind = 0;  // kFollowBehindFrames at the stream's frame rate, in seconds

    // A Backward waits for the passes it asks for, and a follower far behind the video must
    // catch up: they decode on two threads. Following from a keyframe just before the video,
    // one is enough to keep up, and the other is left to mpv. (Decoding on the codec's threads
    // makes the C library keep some memory for each file: the refresh after every load, a
    // forward step from the first frame, decodes on one.)
    static constexpr int kThreads = 2;
    static constexpr int kFollowThreads = 1;
    // A pass that decodes far from its keyframe before its first frame is wanted (a file with
    // keyframes seconds apart, or one at its start) decodes on a thread a core, as mpv does: on
    // two threads a Backward 55 s after the only keyframe of a 1080p file took 3.1 s where mpv's
    // own back step took 0.8 s. On two cores, three threads (the codec's own choice) came out
    // slower than two.
    static int longPassThreads() { return std::clamp(av_cpu_count(), kThreads, 16); }
    static constexpr double kLongPassSeconds = 2.0;
    const AVCodec* codecType = nullptr;
    int threads = 0;  // of `codec`

    ~Decoder() { release(); }

    // A codec context that decodes on `count` threads; a new one between passes when another
    // count is asked for.
    bool openCodec(int count) {
        if (codec && threads == count)
            return true;
        avcodec_free_context(&codec);
        threads = 0;
        codec = avcodec_alloc_context3(codecType);
        if (!codec || avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) < 0)
            return false;
        codec->thread_count = count;
        if (avcodec_open2(codec, codecType, nullptr) < 0)
            return false;
        threads = count;
        return true;
    }

    void release() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        threads = 0;
        avformat_close_input(&format);
        stream = -1;
    }

    bool open(const QString& name) {
        fileName = name;
        const QByteArray path = fileName.toUtf8();
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
            return false;
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        codecType = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codecType, 0);
        if (stream < 0 || !codecType)
            return false;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        AVStream* s = format->streams[stream];
        if (!openCodec(kThreads))
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        timeBase = av_q2d(s->time_base);
        const AVRational rate = av_guess_frame_rate(format, s, nullptr);
        behind = kFollowBehindFrames / (rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 30.0);
        atStart = true;
        turn = picture_turn::ofStream(s);
        containerPeak = mpv_colours::containerPeak(format, s);
        return packet && frame && timeBase > 0;
    }

    // Moves to a keyframe at or before `seconds` (the file's first packet when `fromStart`).
    bool seek(double seconds, bool fromStart) {
        pass = Pass{};
        pass.aimedAt = fromStart ? -INFINITY : seconds;
        if (fromStart) {
            // A seek to the start time does not always get there: MPEG-TS and MPEG-PS are
            // searched by their timestamps and may land a group of pictures further on. A file
            // opened anew stands at its first packet, in every format.
            if (!atStart) {
                release();
                if (!open(QString(fileName)))
                    return false;
            }
            pass.aimedAt = -INFINITY;
            pass.valid = true;
            return true;
        }
        atStart = false;
        const int64_t ts = int64_t(std::floor(seconds / timeBase));
        const bool ok = av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
        avcodec_flush_buffers(codec);
        pass.valid = ok;
        return ok;
    }

    // The time of the keyframe at or before `seconds` in the file's index; NaN where the file
    // has no index. The index holds decoding times, at most the reordering delay before the
    // keyframe's own time.
    double keyframeBefore(double seconds) const {
        AVStream* s = format->streams[stream];
        const AVIndexEntry* key = avformat_index_get_entries_count(s) > 0
                                      ? avformat_index_get_entry_from_timestamp(
                                            s, int64_t(std::floor(seconds / timeBase + 0.5)), AVSEEK_FLAG_BACKWARD)
                                      : nullptr;
        return key ? double(key->timestamp) * timeBase : NAN;
    }

    // Reading on from the frame at `from` gets to `target` no later than a seek to the
    // keyframe before `target` would: that keyframe is not past `from`.
    bool readsOn(double from, double target) const {
        const double key = keyframeBefore(target);
        if (!std::isnan(key))
            return key <= from + kSame;
        return target - from <= kReadOnSeconds;
    }
};

void BackwardFrames::prepareBefore(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (!open_ || failed_ || seconds <= firstSeconds_ + kSame || beforeLocked(seconds) != frames_.end())
            return;
        if (!claimLocked(seconds))
            askLocked(seconds, Job::Kind::Step);
    }
}

void BackwardFrames::prefetchBefore(double seconds) {
    std::lock_guard lock(mutex_);
    const auto aims = [&](const std::optional<Job>& job) { return job && same(job->seconds, seconds); };
    if (!open_ || failed_ || seconds <= firstSeconds_ + kSame || beforeLocked(seconds) != frames_.end() ||
        aims(current_) || aims(wanted_))
        return;  // the frames are there, or coming
    // Any other work is for a spot the user has left: nobody waits for it while the video
    // rests (before() waits on the UI thread). A running pass whose frames do not lead here
    // drops itself once it sees the new request.
    focus_ = seconds;
    askLocked(seconds, Job::Kind::Prefetch);
}

void BackwardFrames::askLocked(double seconds, Job::Kind kind) {
    wanted_ = Job{seconds, kind};
    wake_.notify_all();
}

bool BackwardFrames::claimLocked(double seconds) {
    if (!current_ || !same(current_->seconds, seconds))
        return false;
    if (current_->kind == Job::Kind::Prefetch)
        current_->kind = Job::Kind::Step;
    current_->cancelled = false;
    return true;
}

void BackwardFrames::yieldToCommand() {
    std::lock_guard lock(mutex_);
    if (wanted_ && wanted_->kind == Job::Kind::Prefetch)
        wanted_.reset();
    if (current_ && current_->kind == Job::Kind::Prefetch)
        current_->cancelled = true;
}

void BackwardFrames::leaveFor(double seconds) {
    std::lock_guard lock(mutex_);
    const auto elsewhere = [&](const std::optional<Job>& job) {
        return job && job->kind != Job::Kind::Follow && !same(job->seconds, seconds);
    };
    if (elsewhere(wanted_))
        wanted_.reset();
    if (elsewhere(current_))
        current_->cancelled = true;
}

void BackwardFrames::follow(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (!open_ || failed_ || !std::isfinite(seconds) || (pool_ && pool_->slotCount < kFollowMinFrames))
            return;
        followed_ = seconds;
        if (!followDueLocked())
            return;  // kept already, or the running pass reads followed_ as it goes
    }
    wake_.notify_all();
}

void BackwardFrames::stopFollowing() {
    std::lock_guard lock(mutex_);
    followed_.reset();
    followTaken_.reset();
    // What the pass decoded before the jump may have left the window since: a follow from
    // here on counts only the frames kept.
    passed_.reset();
    if (current_ && current_->kind == Job::Kind::Follow)
        current_->cancelled = true;
}

bool BackwardFrames::followDueLocked() const {
    if (!open_ || failed_ || !followed_ || (followTaken_ && same(*followed_, *followTaken_)))
        return false;
    const double at = *followed_;
    // The followed frame is kept, and reached from the frame before it: nothing to decode.
    if (findLocked(at) != frames_.end() && (at <= firstSeconds_ + kSame || beforeLocked(at) != frames_.end()))
        return false;
    // The decoder went through it in the pass it stands in (the frame may have left a small
    // window since): decoding it again would not keep it longer.
    return !(passed_ && at >= passed_->from - kSame && at <= passed_->to + kSame);
}

bool BackwardFrames::busy() const {
    std::lock_guard lock(mutex_);
    return current_ || wanted_ || followDueLocked();
}

quint64 BackwardFrames::passesStarted() const {
    std::lock_guard lock(mutex_);
    return passesStarted_;
}

quint64 BackwardFrames::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void BackwardFrames::run() {
    std::unique_ptr<Decoder> decoder;
    quint64 decoderGeneration = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return quit_ || decoderGeneration != generation_ || wanted_ || followDueLocked();
        });
        if (quit_)
            break;
        if (decoderGeneration != generation_) {
            // Another file, or none: the decoder of the old one goes, and one for the new file
            // opens at once, so that the first frames asked for do not wait for it.
            const quint64 generation = generation_;
            const bool opening = open_;
            const QString fileName = fileName_;
            lock.unlock();
            decoder.reset();
            bool ok = true;
            if (opening) {
                decoder = std::make_unique<Decoder>();
                ok = decoder->open(fileName);
                if (!ok)
                    decoder.reset();
            }
            lock.lock();
            decoderGeneration = generation;
            if (opening && generation == generation_) {
                if (ok)
                    turn_ = decoder->turn;
                else
                    failed_ = true;
                done_.notify_all();
            }
            continue;
        }
        // Frames asked for before a spot (a Backward's, or those of the rest) come first.
        Job job;
        if (wanted_) {
            job = *wanted_;
            wanted_.reset();
        } else {
            job = Job{*followed_, Job::Kind::Follow};
            followTaken_ = followed_;
        }
        job.cancelled = false;
        const bool following = job.kind == Job::Kind::Follow;
        const double target = job.seconds;
        if (!decoder || (!following && beforeLocked(target) != frames_.end())) {
            done_.notify_all();
            continue;  // the file is unreadable, or a pass for another frame has kept it meanwhile
        }
        const Start start = startOf(*decoder, target, following);
        if (start == Start::Seek) {
            ++passesStarted_;
            passed_.reset();
        }
        current_ = job;
        ++progress_;
        const quint64 generation = generation_;
        lock.unlock();

        const bool ok = decodeUpTo(*decoder, target, following, start, generation);

        lock.lock();
        current_.reset();
        if (!ok && generation == generation_)
            failed_ = true;
        done_.notify_all();
    }
    lock.unlock();
    decoder.reset();
}

BackwardFrames::Start BackwardFrames::startOf(const Decoder& d, double target, bool following) const {
    const Decoder::Pass& pass = d.pass;
    if (pass.valid && pass.sawKey && !std::isnan(pass.last)) {
        if (pass.drained)
            // The pass read the file to its end: nothing comes after the followed frame.
            return following && target >= pass.last - kSame ? Start::Nothing : Start::Seek;
        // A target at or behind the decoder is reached again only by a seek.
        const bool ahead = following ? target >= pass.last - kSame : target > pass.last + kSame;
        // Following, the frames shortly before the followed one are wanted as well: a pass that
        // began after them (one for a spot just after a keyframe, say) starts again further back,
        // unless they are kept already.
        const double from = target - d.behind;
        const bool lacksFramesBehind = following && pass.first > from + kSame && pass.aimedAt > from + kSame &&
                                       beforeLocked(pass.first) == frames_.end();
        if (ahead && !lacksFramesBehind && d.readsOn(pass.last, target))
            return Start::ReadOn;
    }
    return Start::Seek;
}

bool BackwardFrames::decodeUpTo(Decoder& d, double target, bool following, Start start, quint64 generation) {
    if (start == Start::Nothing)
        return true;
    // Where the decoder stands before the target in its keyframe interval, it reads on: a
    // Backward right after a play or forward steps waits only for the frames still missing.
    if (start == Start::ReadOn) {
        readOn(d, target, following, false, generation);
        return true;
    }
    double firstSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        firstSeconds = firstSeconds_;
    }
    // Start at the keyframe before the target (following, before the frames shortly before it);
    // when that keyframe is not before the target (B-frames put a keyframe's time after its
    // decoding order, some demuxers seek coarsely), start further back, up to the start of the
    // file.
    const double behind = following ? d.behind : 0;
    double back = 0;
    for (;;) {
        const double at = target - behind - back;
        const bool fromStart = at <= firstSeconds + kSame;
        const double key = fromStart ? firstSeconds : d.keyframeBefore(at);
        const bool keepsUp = following && target - key <= kFollowOneThreadSeconds;  // false when NaN
        const bool longPass = !following && target - key > Decoder::kLongPassSeconds;  // false when NaN
        const int threads = keepsUp ? Decoder::kFollowThreads : longPass ? Decoder::longPassThreads() : Decoder::kThreads;
        if (!d.seek(at, fromStart) || !d.openCodec(threads))
            return false;
        if (readOn(d, target, following, fromStart, generation) != Read::Overshot)
            return true;
        back = back == 0 ? 1.0 : back * 2 + 1;
    }
}

BackwardFrames::Read BackwardFrames::readOn(Decoder& d, double target, bool following, bool fromStart,
                                            quint64 generation) {
    Decoder::Pass& pass = d.pass;
    double firstSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        firstSeconds = firstSeconds_;
    }
    // The pass goes on until it has decoded the frame here (following, a little past it).
    double reach = target;
    int past = 0;  // frames decoded past `reach`
    for (;;) {
        // Frames the codec still holds (a job may have stopped after any frame) come before
        // new packets.
        while (avcodec_receive_frame(d.codec, d.frame) >= 0) {
            AVFrame* f = d.frame;
            const int64_t pts = f->best_effort_timestamp;
            const bool whole = isKeyFrame(f) || (pts != AV_NOPTS_VALUE && !std::isnan(pass.keyPacketSeconds) &&
                                                 double(pts) * d.timeBase >= pass.keyPacketSeconds - kSame);
            if (pts == AV_NOPTS_VALUE || (!pass.sawKey && !whole)) {
                av_frame_unref(f);
                continue;  // frames before the first keyframe of a pass may be broken
            }
            const double seconds = double(pts) * d.timeBase;
            bool drop = false;
            bool keepIt = false;
            {
                std::lock_guard lock(mutex_);
                if (!pass.sawKey) {
                    pass.sawKey = true;
                    if (seconds >= target - kSame) {
                        if (!fromStart) {
                            av_frame_unref(f);
                            pass.valid = false;
                            return Read::Overshot;
                        }
                        // Nothing decodable lies before the target: it is the first frame.
                        if (generation == generation_)
                            firstSeconds_ = std::max(firstSeconds_, target);
                    }
                }
                ++progress_;
                if (generation != generation_ || quit_) {
                    av_frame_unref(f);
                    pass.valid = false;
                    return Read::Dropped;
                }
                if (following && followed_) {
                    // The video has moved on meanwhile: so does the pass.
                    reach = std::max(reach, *followed_);
                    followTaken_ = followed_;
                    current_->seconds = *followed_;
                }
                drop = current_->cancelled;
                if (wanted_) {
                    // Other frames are asked for: the pass gives way unless they lie ahead on its way.
                    const double asked = wanted_->seconds;
                    const double ahead = following ? kFollowAhead : 0;
                    const bool onTheWay = asked > seconds + kSame && (asked <= reach + ahead + kSame ||
                                                                      (following && d.readsOn(seconds, asked)));
                    if (!onTheWay)
                        drop = true;
                    else if (following)
                        reach = std::max(reach, asked);
                }
                // The frame is kept and linked even when the job stops here: a later job may read
                // on from it, and the links must not skip a frame.
                if (following)
                    focus_ = seconds;  // the newest frames matter most: the earliest go first
                if (!std::isnan(pass.last)) {
                    auto prev = findLocked(pass.last);
                    if (prev != frames_.end())
                        prev->second.next = seconds;
                }
                keepIt = findLocked(seconds) == frames_.end() && seconds >= firstSeconds - kSame;
                if (std::isnan(pass.first))
                    pass.first = seconds;
                pass.last = seconds;
                if (passed_)
                    passed_->to = seconds;
                else
                    passed_ = Stretch{seconds, seconds};
            }
            // Copied into the window with the lock let go; a waiter is told once it is kept.
            if (keepIt)
                keep(f, d.containerPeak, seconds, generation);
            done_.notify_all();
            av_frame_unref(f);
            if (drop)
                return Read::Dropped;
            if (seconds >= reach - kSame) {
                if (!following)
                    return Read::Reached;
                // Following, a little further, while the window keeps most frames before the
                // frame shown.
                past = seconds > reach + kSame ? past + 1 : 0;
                int window = 0;
                {
                    std::lock_guard lock(mutex_);
                    window = slotCountLocked();
                }
                const int aheadFrames = std::max(1, (window > 0 ? window : 64) / kFollowAheadShare);
                if (seconds >= reach + kFollowAhead - kSame || past >= aheadFrames)
                    return Read::Reached;
            }
        }
        if (pass.endOfFile) {
            pass.drained = true;
            return Read::End;
        }
        const int read = av_read_frame(d.format, d.packet);
        d.atStart = false;
        if (read < 0) {
            pass.endOfFile = true;
            avcodec_send_packet(d.codec, nullptr);  // drain what is left
        } else if (d.packet->stream_index != d.stream) {
            av_packet_unref(d.packet);
        } else {
            if (std::isnan(pass.keyPacketSeconds) && (d.packet->flags & AV_PKT_FLAG_KEY) &&
                d.packet->pts != AV_NOPTS_VALUE)
                pass.keyPacketSeconds = double(d.packet->pts) * d.timeBase;
            avcodec_send_packet(d.codec, d.packet);
            av_packet_unref(d.packet);
        }
    }
}

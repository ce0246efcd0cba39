#include "video/backward_frames.h"

#include <cmath>
#include <memory>
#include <sys/mman.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

// Two times closer than this are the same frame: mpv and our decoder compute them alike from
// the same timestamps, and no video shows two frames within a millisecond.
constexpr double kSame = 0.0005;
// How many frames above the user's place are kept once the pool is full: a step forward after
// a few steps back still finds them.
constexpr int kKeepAbove = 8;

// False when either is NaN (unknown).
bool same(double a, double b) { return std::abs(a - b) <= kSame; }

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

    ~Decoder() { release(); }

    void release() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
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
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder)
            return false;
        for (unsigned i = 0; i < format->nb_streams; ++i)
            format->streams[i]->discard = int(i) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        AVStream* s = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, s->codecpar) < 0)
            return false;
        codec->thread_count = 2;
        if (avcodec_open2(codec, decoder, nullptr) < 0)
            return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        timeBase = av_q2d(s->time_base);
        atStart = true;
        return packet && frame && timeBase > 0;
    }

    // Moves to a keyframe at or before `seconds` (the file's first packet when `fromStart`).
    bool seek(double seconds, bool fromStart) {
        if (fromStart) {
            // A seek to the start time does not always get there: MPEG-TS and MPEG-PS are
            // searched by their timestamps and may land a group of pictures further on. A file
            // opened anew stands at its first packet, in every format.
            if (atStart)
                return true;
            release();
            return open(QString(fileName));
        }
        atStart = false;
        const int64_t ts = int64_t(std::floor(seconds / timeBase));
        const bool ok = av_seek_frame(format, stream, ts, AVSEEK_FLAG_BACKWARD) >= 0;
        avcodec_flush_buffers(codec);
        return ok;
    }
};

namespace {

int swsColorspace(const AVFrame* frame) {
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M: return SWS_CS_ITU601;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    default:
        // mpv's guess for untagged video, so that kept frames look like the frames it draws.
        return frame->width >= 1280 || frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

}  // namespace

BackwardFrames::BackwardFrames(qint64 windowBytes) : windowBytes_(windowBytes) {}

BackwardFrames::~BackwardFrames() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    std::lock_guard lock(mutex_);
    releasePoolLocked();
    sws_freeContext(convert_);
}

void BackwardFrames::open(const QString& fileName, double firstSeconds) {
    {
        std::lock_guard lock(mutex_);
        releasePoolLocked();
        fileName_ = fileName;
        firstSeconds_ = firstSeconds;
        focus_ = firstSeconds;
        wanted_ = NAN;
        failed_ = false;
        ++generation_;
        open_ = true;
        if (!worker_.joinable())
            worker_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void BackwardFrames::close() {
    {
        std::lock_guard lock(mutex_);
        releasePoolLocked();
        wanted_ = NAN;
        ++generation_;
        open_ = false;
    }
    wake_.notify_all();  // the worker lets its decoder go
}

void BackwardFrames::releasePoolLocked() {
    frames_.clear();
    freeSlots_.clear();
    if (pool_)
        munmap(pool_, size_t(slotBytes_) * size_t(slotCount_));
    pool_ = nullptr;
    slotBytes_ = 0;
    slotCount_ = 0;
    poolFormat_ = {};
}

qint64 BackwardFrames::poolBytes() const {
    std::lock_guard lock(mutex_);
    return pool_ ? slotBytes_ * slotCount_ : 0;
}

int BackwardFrames::keptCount() const {
    std::lock_guard lock(mutex_);
    return int(frames_.size());
}

std::map<double, BackwardFrames::Kept>::iterator BackwardFrames::findLocked(double seconds) {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it != frames_.end() && same(it->first, seconds))
        return it;
    return frames_.end();
}

std::map<double, BackwardFrames::Kept>::iterator BackwardFrames::beforeLocked(double seconds) {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it == frames_.begin())
        return frames_.end();
    --it;
    return same(it->second.next, seconds) ? it : frames_.end();
}

std::map<double, BackwardFrames::Kept>::const_iterator BackwardFrames::beforeLocked(double seconds) const {
    auto it = frames_.lower_bound(seconds - kSame);
    if (it == frames_.begin())
        return frames_.end();
    --it;
    return same(it->second.next, seconds) ? it : frames_.end();
}

QImage BackwardFrames::pictureOf(int slot, QSize size) {
    const PoolFormat& f = poolFormat_;
    if (size.isEmpty())
        size = QSize(f.width, f.height);
    uint8_t* planes[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(planes, strides, pool_ + qint64(slot) * slotBytes_, AVPixelFormat(f.format), f.width,
                         f.height, 64);
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    convert_ = sws_getCachedContext(convert_, f.width, f.height, AVPixelFormat(f.format), size.width(), size.height(),
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!convert_)
        return {};
    sws_setColorspaceDetails(convert_, sws_getCoefficients(f.colorspace), f.fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    uint8_t* out[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int outStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(convert_, planes, strides, 0, f.height, out, outStrides);
    return picture;
}

BackwardFrames::Outcome BackwardFrames::before(double seconds, int stallMs, QSize size, Frame* out) {
    std::unique_lock lock(mutex_);
    if (!open_)
        return Outcome::Failed;
    if (seconds <= firstSeconds_ + kSame)
        return Outcome::NoneBefore;
    focus_ = seconds;
    auto found = beforeLocked(seconds);
    if (found == frames_.end()) {
        if (failed_)
            return Outcome::Failed;
        // The user waits for these frames now: a prefetch of them is no longer one.
        if (same(working_, seconds)) {
            workingIsPrefetch_ = false;
            cancelWork_ = false;
        } else {
            askLocked(seconds, false);
        }
        const auto settled = [&] {
            found = beforeLocked(seconds);
            return found != frames_.end() || failed_ || seconds <= firstSeconds_ + kSame ||
                   (std::isnan(working_) && std::isnan(wanted_));
        };
        // Waits as long as the worker moves: a long keyframe interval takes long to decode, a
        // stuck decoder does not hold the caller up.
        for (;;) {
            const quint64 progress = progress_;
            if (done_.wait_for(lock, std::chrono::milliseconds(stallMs),
                               [&] { return settled() || progress_ != progress; })) {
                if (settled())
                    break;
                continue;
            }
            break;
        }
        found = beforeLocked(seconds);
        if (found == frames_.end()) {
            if (seconds <= firstSeconds_ + kSame)
                return Outcome::NoneBefore;
            return failed_ ? Outcome::Failed : Outcome::NotReady;
        }
    }
    out->seconds = found->first;
    out->picture = pictureOf(found->second.slot, size);
    focus_ = found->first;
    return out->picture.isNull() ? Outcome::Failed : Outcome::Found;
}

bool BackwardFrames::keptAfter(double seconds, QSize size, Frame* out) {
    std::lock_guard lock(mutex_);
    if (!open_)
        return false;
    const auto at = findLocked(seconds);
    if (at == frames_.end() || std::isnan(at->second.next))
        return false;
    const auto next = findLocked(at->second.next);
    if (next == frames_.end())
        return false;
    out->seconds = next->first;
    out->picture = pictureOf(next->second.slot, size);
    focus_ = next->first;
    return !out->picture.isNull();
}

int BackwardFrames::keptRunBefore(double seconds, double* earliest) const {
    std::lock_guard lock(mutex_);
    int run = 0;
    *earliest = seconds;
    for (auto it = beforeLocked(seconds); it != frames_.end(); it = beforeLocked(it->first)) {
        ++run;
        *earliest = it->first;
    }
    return run;
}

int BackwardFrames::windowFrames() const {
    std::lock_guard lock(mutex_);
    return slotCount_;
}

void BackwardFrames::prepareBefore(double seconds) {
    {
        std::lock_guard lock(mutex_);
        if (!open_ || failed_ || seconds <= firstSeconds_ + kSame || beforeLocked(seconds) != frames_.end())
            return;
        if (same(working_, seconds)) {
            workingIsPrefetch_ = false;
            cancelWork_ = false;
            return;
        }
        askLocked(seconds, false);
    }
}

void BackwardFrames::prefetchBefore(double seconds) {
    std::lock_guard lock(mutex_);
    if (!open_ || failed_ || seconds <= firstSeconds_ + kSame || beforeLocked(seconds) != frames_.end() ||
        same(working_, seconds) || same(wanted_, seconds))
        return;  // the frames are there, or coming
    // Any other work is for a spot the user has left: nobody waits for it while the video
    // rests (before() waits on the UI thread). A running pass whose frames do not lead here
    // drops itself once it sees the new request.
    focus_ = seconds;
    askLocked(seconds, true);
}

void BackwardFrames::askLocked(double seconds, bool prefetch) {
    wanted_ = seconds;
    wantedIsPrefetch_ = prefetch;
    wake_.notify_all();
}

void BackwardFrames::yieldToCommand() {
    std::lock_guard lock(mutex_);
    if (!std::isnan(wanted_) && wantedIsPrefetch_)
        wanted_ = NAN;
    if (!std::isnan(working_) && workingIsPrefetch_)
        cancelWork_ = true;
}

bool BackwardFrames::busy() const {
    std::lock_guard lock(mutex_);
    return !std::isnan(working_) || !std::isnan(wanted_);
}

void BackwardFrames::storeLocked(const AVFrame* frame, double seconds) {
    const PoolFormat format{frame->width, frame->height, frame->format, swsColorspace(frame),
                            frame->color_range == AVCOL_RANGE_JPEG};
    if (!(format == poolFormat_)) {
        // The first frame, or the picture changed its size or kind mid-file: a new pool.
        releasePoolLocked();
        poolFormat_ = format;
        const int bytes = av_image_get_buffer_size(AVPixelFormat(format.format), format.width, format.height, 64);
        slotBytes_ = bytes > 0 ? (qint64(bytes) + 63) / 64 * 64 : 0;
        slotCount_ = slotBytes_ > 0 ? int(std::min<qint64>(windowBytes_ / slotBytes_, 100000)) : 0;
        if (slotCount_ > 0) {
            void* pool = mmap(nullptr, size_t(slotBytes_) * size_t(slotCount_), PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            pool_ = pool == MAP_FAILED ? nullptr : static_cast<unsigned char*>(pool);
        }
        if (!pool_) {
            slotCount_ = 0;
            return;  // a single frame is larger than the window: nothing is kept
        }
        for (int slot = slotCount_ - 1; slot >= 0; --slot)
            freeSlots_.push_back(slot);
    }
    if (!pool_)
        return;
    const int slot = freeSlotLocked(focus_);
    if (slot < 0)
        return;
    uint8_t* planes[4] = {};
    int strides[4] = {};
    av_image_fill_arrays(planes, strides, pool_ + qint64(slot) * slotBytes_, AVPixelFormat(format.format),
                         format.width, format.height, 64);
    av_image_copy(planes, strides, const_cast<const uint8_t**>(frame->data), frame->linesize,
                  AVPixelFormat(format.format), format.width, format.height);
    frames_[seconds] = Kept{slot, NAN};
}

int BackwardFrames::freeSlotLocked(double focus) {
    if (!freeSlots_.empty()) {
        const int slot = freeSlots_.back();
        freeSlots_.pop_back();
        return slot;
    }
    if (frames_.empty())
        return -1;
    // The user walks towards earlier frames: frames far above the one shown go first, then the
    // earliest ones (an older window further back, or the start of this pass).
    const long keepAbove = std::min(kKeepAbove, slotCount_ / 4);
    auto victim = frames_.begin();
    if (std::distance(frames_.upper_bound(focus + kSame), frames_.end()) > keepAbove)
        victim = std::prev(frames_.end());
    const int slot = victim->second.slot;
    frames_.erase(victim);
    return slot;
}

void BackwardFrames::run() {
    std::unique_ptr<Decoder> decoder;
    quint64 decoderGeneration = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return quit_ || !std::isnan(wanted_) || (decoder && decoderGeneration != generation_); });
        if (quit_)
            break;
        if (std::isnan(wanted_)) {
            // Closed or reopened with nothing asked: the decoder of the old file goes.
            lock.unlock();
            decoder.reset();
            lock.lock();
            continue;
        }
        const double target = wanted_;
        wanted_ = NAN;
        if (beforeLocked(target) != frames_.end()) {
            done_.notify_all();
            continue;  // a pass for another frame has kept it meanwhile
        }
        working_ = target;
        workingIsPrefetch_ = wantedIsPrefetch_;
        cancelWork_ = false;
        ++progress_;
        const quint64 generation = generation_;
        const QString fileName = fileName_;
        lock.unlock();

        bool ok = true;
        if (!decoder || decoderGeneration != generation) {
            decoder.reset();
            decoder = std::make_unique<Decoder>();
            decoderGeneration = generation;
            ok = decoder->open(fileName);
        }
        if (ok)
            ok = decodeBefore(*decoder, target, generation);

        lock.lock();
        working_ = NAN;
        workingIsPrefetch_ = false;
        cancelWork_ = false;
        if (!ok && generation == generation_)
            failed_ = true;
        done_.notify_all();
    }
    lock.unlock();
    decoder.reset();
}

bool BackwardFrames::decodeBefore(Decoder& d, double target, quint64 generation) {
    double firstSeconds = 0;
    {
        std::lock_guard lock(mutex_);
        firstSeconds = firstSeconds_;
    }
    // Start at the keyframe before the target; when that keyframe is not before it (B-frames
    // put a keyframe's time after its decoding order, some demuxers seek coarsely), start
    // further back, up to the start of the file.
    double back = 0;
    for (;;) {
        const bool fromStart = target - back <= firstSeconds + kSame;
        if (!d.seek(target - back, fromStart))
            return false;
        bool sawKey = false;
        // The time of the first keyframe packet of the pass: frames shown from it on are whole
        // even when that keyframe itself is never output (an edit list hides the pre-roll
        // before a cut, keyframe included).
        double keyPacketSeconds = NAN;
        bool overshot = false;  // the first frame of this pass is not before the target
        bool reached = false;   // the frame at the target was decoded
        double previous = NAN;
        bool endOfFile = false;
        while (!reached && !overshot) {
            const int read = av_read_frame(d.format, d.packet);
            d.atStart = false;
            if (read < 0) {
                endOfFile = true;
                avcodec_send_packet(d.codec, nullptr);  // drain what is left
            } else if (d.packet->stream_index != d.stream) {
                av_packet_unref(d.packet);
                continue;
            } else {
                if (std::isnan(keyPacketSeconds) && (d.packet->flags & AV_PKT_FLAG_KEY) && d.packet->pts != AV_NOPTS_VALUE)
                    keyPacketSeconds = double(d.packet->pts) * d.timeBase;
                avcodec_send_packet(d.codec, d.packet);
                av_packet_unref(d.packet);
            }
            while (!reached && !overshot && avcodec_receive_frame(d.codec, d.frame) >= 0) {
                AVFrame* f = d.frame;
                const int64_t pts = f->best_effort_timestamp;
                const bool whole = f->key_frame || (pts != AV_NOPTS_VALUE && !std::isnan(keyPacketSeconds) &&
                                                    double(pts) * d.timeBase >= keyPacketSeconds - kSame);
                if (pts == AV_NOPTS_VALUE || (!sawKey && !whole)) {
                    av_frame_unref(f);
                    continue;  // frames before the first keyframe of a pass may be broken
                }
                const double seconds = double(pts) * d.timeBase;
                if (!sawKey) {
                    sawKey = true;
                    if (seconds >= target - kSame) {
                        overshot = true;
                        av_frame_unref(f);
                        break;
                    }
                }
                std::lock_guard lock(mutex_);
                ++progress_;
                if (generation != generation_ || quit_ || cancelWork_) {
                    av_frame_unref(f);
                    return true;
                }
                if (!std::isnan(wanted_) && !(wanted_ > seconds + kSame && wanted_ <= target + kSame)) {
                    // The user went elsewhere, somewhere this pass does not reach: drop it.
                    av_frame_unref(f);
                    return true;
                }
                if (!std::isnan(previous)) {
                    auto prev = findLocked(previous);
                    if (prev != frames_.end())
                        prev->second.next = seconds;
                }
                if (seconds >= target - kSame) {
                    reached = true;
                } else if (findLocked(seconds) == frames_.end() && seconds >= firstSeconds - kSame) {
                    storeLocked(f, seconds);
                }
                previous = seconds;
                done_.notify_all();
                av_frame_unref(f);
            }
            if (endOfFile)
                break;
        }
        if (reached || (!overshot && endOfFile))
            return true;
        if (overshot && fromStart) {
            // Nothing decodable lies before the target: it is the first frame.
            std::lock_guard lock(mutex_);
            if (generation == generation_)
                firstSeconds_ = std::max(firstSeconds_, target);
            return true;
        }
        if (!overshot)
            return true;
        back = back == 0 ? 1.0 : back * 2 + 1;
    }
}

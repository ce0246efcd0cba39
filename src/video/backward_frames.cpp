#include "video/backward_frames.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

namespace {

// What the worker decodes with; it lives on the worker thread only.
struct Decoder {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    double firstPts = 0;  // seconds
    double timeBase = 0;

    ~Decoder() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    bool open(const QString& fileName) {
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
        timeBase = av_q2d(s->time_base);
        firstPts = s->start_time != AV_NOPTS_VALUE ? s->start_time * timeBase : 0;
        return true;
    }

    qint64 indexOf(const AVFrame* frame, double frameSeconds) const {
        const int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return -1;
        return std::llround((pts * timeBase - firstPts) / frameSeconds);
    }
};

thread_local std::unique_ptr<Decoder> decoder;
thread_local quint64 decoderGeneration = 0;

}  // namespace

BackwardFrames::BackwardFrames() = default;

BackwardFrames::~BackwardFrames() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable())
        worker_.join();
    for (auto& [index, frame] : frames_)
        av_frame_free(&frame);
}

void BackwardFrames::open(const QString& fileName, QSize size, double frameSeconds) {
    std::lock_guard lock(mutex_);
    for (auto& [index, frame] : frames_)
        av_frame_free(&frame);
    frames_.clear();
    fileName_ = fileName;
    size_ = size;
    frameSeconds_ = frameSeconds;
    // Some 250 MB of decoded frames, and never fewer than a second of them.
    const qint64 frameBytes = qint64(size.width()) * size.height() * 3 / 2 + 1;
    capacity_ = std::clamp<qint64>(250LL * 1024 * 1024 / frameBytes, 30, 300);
    wanted_ = -1;
    working_ = -1;
    failed_ = false;
    ++generation_;
    open_ = frameSeconds > 0 && !size.isEmpty();
    if (open_ && !worker_.joinable())
        worker_ = std::thread([this] { run(); });
}

void BackwardFrames::close() {
    std::lock_guard lock(mutex_);
    for (auto& [index, frame] : frames_)
        av_frame_free(&frame);
    frames_.clear();
    wanted_ = -1;
    ++generation_;
    open_ = false;
}

void BackwardFrames::prepareBefore(qint64 index) {
    if (!open_ || index < 0)
        return;
    {
        std::lock_guard lock(mutex_);
        if (failed_ || frames_.count(index) || working_ == index)
            return;
        wanted_ = index;
    }
    wake_.notify_all();
}

qint64 BackwardFrames::firstKeptBefore(qint64 index) {
    std::lock_guard lock(mutex_);
    if (!frames_.count(index))
        return -1;
    qint64 first = index;
    while (first > 0 && frames_.count(first - 1))
        --first;
    return first;
}

std::optional<QImage> BackwardFrames::take(qint64 index, int waitMs) {
    if (!open_ || index < 0)
        return std::nullopt;
    std::unique_lock lock(mutex_);
    if (failed_)
        return std::nullopt;
    if (!frames_.count(index)) {
        if (working_ != index && wanted_ != index) {
            wanted_ = index;
            wake_.notify_all();
        }
        done_.wait_for(lock, std::chrono::milliseconds(waitMs),
                       [&] { return failed_ || frames_.count(index) || (working_ < 0 && wanted_ < 0); });
        if (!frames_.count(index))
            return std::nullopt;
    }
    AVFrame* frame = frames_[index];
    QImage picture(size_, QImage::Format_RGB32);
    SwsContext* scale = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), size_.width(),
                                       size_.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale)
        return std::nullopt;
    uint8_t* planes[4] = {picture.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scale);
    evictAround(index);
    return picture;
}

void BackwardFrames::evictAround(qint64 index) {
    // The user walks towards lower indexes: frames far above the one shown go first.
    const qint64 keepAbove = std::max<qint64>(4, capacity_ / 4);
    for (auto it = frames_.upper_bound(index + keepAbove); it != frames_.end();) {
        av_frame_free(&it->second);
        it = frames_.erase(it);
    }
}

void BackwardFrames::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return quit_ || wanted_ >= 0; });
        if (quit_)
            break;
        const qint64 target = wanted_;
        wanted_ = -1;
        working_ = target;
        const quint64 generation = generation_;
        const QString fileName = fileName_;
        lock.unlock();

        bool ok = true;
        if (!decoder || decoderGeneration != generation) {
            decoder = std::make_unique<Decoder>();
            decoderGeneration = generation;
            ok = decoder->open(fileName);
        }
        if (ok)
            ok = decodeUpTo(target);

        lock.lock();
        working_ = -1;
        if (!ok && generation == generation_)
            failed_ = true;
        done_.notify_all();
    }
    lock.unlock();
    decoder.reset();
}

bool BackwardFrames::decodeUpTo(qint64 target) {
    double frameSeconds = 0;
    qint64 capacity = 0;
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        frameSeconds = frameSeconds_;
        capacity = capacity_;
        generation = generation_;
    }
    Decoder& d = *decoder;
    const qint64 first = std::max<qint64>(0, target - capacity + 1);
    const double seconds = d.firstPts + target * frameSeconds;
    const int64_t ts = int64_t(std::floor(seconds / d.timeBase));
    if (av_seek_frame(d.format, d.stream, ts, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(d.codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool reached = false;
    bool readable = true;
    while (!reached) {
        const int read = av_read_frame(d.format, packet);
        if (read < 0) {
            avcodec_send_packet(d.codec, nullptr);  // drain what is left
        } else if (packet->stream_index != d.stream) {
            av_packet_unref(packet);
            continue;
        } else {
            avcodec_send_packet(d.codec, packet);
            av_packet_unref(packet);
        }
        while (avcodec_receive_frame(d.codec, frame) >= 0) {
            const qint64 index = d.indexOf(frame, frameSeconds);
            if (index > target)
                reached = true;
            if (index >= first && index <= target) {
                std::lock_guard lock(mutex_);
                if (generation != generation_ || quit_)
                    reached = true;
                else if (!frames_.count(index))
                    frames_[index] = av_frame_clone(frame);
                done_.notify_all();
                if (index == target)
                    reached = true;
            }
            av_frame_unref(frame);
        }
        if (read < 0)
            break;
        std::lock_guard lock(mutex_);
        if (quit_ || generation != generation_)
            break;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    std::lock_guard lock(mutex_);
    readable = reached || !frames_.empty();
    return readable;
}

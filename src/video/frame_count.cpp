#include "video/frame_count.h"

#include <QDeadlineTimer>
#include <cmath>
#include <cstring>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace frame_count {

// The file opened on its best video stream, every other stream discarded.
struct Rest::File {
    AVFormatContext* format = nullptr;
    int stream = -1;

    explicit File(const QString& fileName) {
        const QByteArray path = fileName.toUtf8();
        if (avformat_open_input(&format, path.constData(), nullptr, nullptr) < 0)
            return;
        // MP4, MOV and AVI headers describe their streams; others are probed by reading them.
        if (!hasIndex() && avformat_find_stream_info(format, nullptr) < 0)
            return;
        const int best = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (best < 0 || (format->streams[best]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return;
        stream = best;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            if (int(i) != stream)
                format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    ~File() { avformat_close_input(&format); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool hasVideo() const { return stream >= 0; }
    bool isAvi() const { return std::strcmp(format->iformat->name, "avi") == 0; }
    bool hasIndex() const { return std::strstr(format->iformat->name, "mov") || isAvi(); }

    // The index lists as much as the header says the stream holds. MP4 and MOV state their
    // sample count. An AVI header states its length in ticks of the stream's rate, which is not
    // always the frame rate (H.264 copied into AVI ticks twice a frame): there the index's last
    // frame, one frame's ticks on, must reach that length.
    bool reachesStatedLength(int entries) const {
        AVStream* video = format->streams[stream];
        const int64_t stated = video->nb_frames;
        if (stated <= 0)
            return true;
        if (!isAvi())
            return stated == entries;
        const AVIndexEntry* last = avformat_index_get_entry(video, entries - 1);
        const AVIndexEntry* before = entries > 1 ? avformat_index_get_entry(video, entries - 2) : nullptr;
        if (!last)
            return false;
        const int64_t ticks = before ? std::max<int64_t>(1, last->timestamp - before->timestamp) : 1;
        return last->timestamp + ticks >= stated;
    }

    // The frames an index of the whole file lists: MP4 and MOV list every sample, AVI every
    // chunk. 0 when there is no such index, or it lists less than the header states, or empty
    // chunks, or runs past the end of the file (a cut-off file keeps its index but not all of
    // its frames).
    qint64 indexedFrames() const {
        if (!hasIndex())
            return 0;
        const AVStream* video = format->streams[stream];
        const int entries = avformat_index_get_entries_count(video);
        if (entries <= 0 || !reachesStatedLength(entries))
            return 0;
        const int64_t fileSize = avio_size(format->pb);
        qint64 shown = 0;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(video), i);
            if (!entry || entry->size <= 0 || (fileSize > 0 && entry->pos + entry->size > fileSize))
                return 0;
            // Samples an edit list leaves out (the pre-roll before a cut) are decoded, never shown.
            if (!(entry->flags & AVINDEX_DISCARD_FRAME))
                ++shown;
        }
        return shown;
    }

    // The latest time a packet read so far is shown at, in the stream's time base.
    int64_t lastPts = AV_NOPTS_VALUE;

    double lastSeconds() const {
        return lastPts == AV_NOPTS_VALUE ? NAN : double(lastPts) * av_q2d(format->streams[stream]->time_base);
    }

    // Counts the video packets until `goOn` says stop (asked after every packet) or the file
    // ends; `stopped` tells which.
    qint64 countPackets(const std::function<bool()>& goOn, bool& stopped) {
        stopped = false;
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return 0;
        qint64 count = 0;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && !(packet->flags & AV_PKT_FLAG_DISCARD)) {
                ++count;
                // A packet without a presentation time (MPEG-PS stamps few of them) is shown
                // no sooner than it is decoded.
                const int64_t shown = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
                if (shown != AV_NOPTS_VALUE && (lastPts == AV_NOPTS_VALUE || shown > lastPts))
                    lastPts = shown;
            }
            av_packet_unref(packet);
            if (!goOn()) {
                stopped = true;
                break;
            }
        }
        av_packet_free(&packet);
        return count;
    }

    // Where the index gave the count: the packets from the last keyframe it lists to the end of
    // the file hold the last frame shown (the latest time, whatever the order they are stored
    // in). False when there is no such keyframe to go to.
    bool goToLastKeyframe() {
        AVStream* video = format->streams[stream];
        for (int i = avformat_index_get_entries_count(video) - 1; i >= 0; --i) {
            const AVIndexEntry* entry = avformat_index_get_entry(video, i);
            if (entry && (entry->flags & AVINDEX_KEYFRAME))
                return av_seek_frame(format, stream, entry->timestamp, AVSEEK_FLAG_BACKWARD) >= 0;
        }
        return false;
    }
    // The packets read from here on are counted; else they are only looked at for the last
    // frame, after the last keyframe, the index having counted the frames.
    bool countsFrames = true;
};

Rest::Rest() = default;
Rest::~Rest() = default;
Rest::Rest(Rest&&) noexcept = default;
Rest& Rest::operator=(Rest&&) noexcept = default;

bool Rest::empty() const { return !file_; }

qint64 Rest::finish(std::stop_token stop) {
    if (!file_)
        return -1;
    bool stopped = false;
    const qint64 counted = file_->countPackets([&] { return !stop.stop_requested(); }, stopped);
    if (!stopped)
        lastSeconds_ = file_->lastSeconds();
    const bool counting = file_->countsFrames;
    file_.reset();
    return stopped ? -1 : counted_ + (counting ? counted : 0);
}

Count quick(const QString& fileName, int budgetMs) {
    auto file = std::make_unique<Rest::File>(fileName);
    if (!file->hasVideo())
        return {0, true, NAN, {}};
    const QDeadlineTimer deadline(std::max(0, budgetMs));
    bool stopped = false;
    if (const qint64 indexed = file->indexedFrames(); indexed > 0) {
        // The last keyframe's run is read in the time left, or else by the rest: in a video of
        // long keyframe intervals at a high rate it runs to a hundred megabytes.
        if (!file->goToLastKeyframe())
            return {indexed, true, NAN, {}};
        file->countPackets([&] { return !deadline.hasExpired(); }, stopped);
        if (!stopped)
            return {indexed, true, file->lastSeconds(), {}};
        file->countsFrames = false;
        Count count{indexed, true, NAN, {}};
        count.rest.file_ = std::move(file);
        count.rest.counted_ = indexed;
        return count;
    }
    const qint64 counted = file->countPackets([&] { return !deadline.hasExpired(); }, stopped);
    if (!stopped)
        return {counted, true, file->lastSeconds(), {}};
    Count count{std::max<qint64>(0, file->format->streams[file->stream]->nb_frames), false, NAN, {}};
    count.rest.file_ = std::move(file);
    count.rest.counted_ = counted;
    return count;
}

}  // namespace frame_count

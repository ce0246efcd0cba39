#include "video/frame_count.h"

#include <QDeadlineTimer>
#include <cstring>
#include <functional>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// The file opened on its best video stream, every other stream discarded.
struct VideoFile {
    AVFormatContext* format = nullptr;
    int stream = -1;

    explicit VideoFile(const QString& fileName) {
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
    ~VideoFile() { avformat_close_input(&format); }
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    bool hasVideo() const { return stream >= 0; }
    bool hasIndex() const {
        const char* name = format->iformat->name;
        return std::strstr(name, "mov") || std::strcmp(name, "avi") == 0;
    }

    // The frames an index of the whole file lists: MP4 and MOV list every sample, AVI every
    // chunk. 0 when there is no such index, or it lists empty chunks or runs past the end of
    // the file (a cut-off file keeps its index but not all of its frames).
    qint64 indexedFrames() const {
        if (!hasIndex())
            return 0;
        const AVStream* video = format->streams[stream];
        const int entries = avformat_index_get_entries_count(video);
        if (entries <= 0 || (video->nb_frames > 0 && video->nb_frames != entries))
            return 0;
        const int64_t fileSize = avio_size(format->pb);
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(const_cast<AVStream*>(video), i);
            if (!entry || entry->size <= 0 || (fileSize > 0 && entry->pos + entry->size > fileSize))
                return 0;
        }
        return entries;
    }

    // Counts the video packets until `goOn` says stop (asked after every packet); -1 when stopped.
    qint64 countPackets(const std::function<bool()>& goOn) {
        AVPacket* packet = av_packet_alloc();
        if (!packet)
            return -1;
        qint64 count = 0;
        bool stopped = false;
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream)
                ++count;
            av_packet_unref(packet);
            if (!goOn()) {
                stopped = true;
                break;
            }
        }
        av_packet_free(&packet);
        return stopped ? -1 : count;
    }
};

}  // namespace

namespace frame_count {

Count quick(const QString& fileName, int budgetMs) {
    VideoFile file(fileName);
    if (!file.hasVideo())
        return {0, true};
    if (const qint64 indexed = file.indexedFrames(); indexed > 0)
        return {indexed, true};
    const QDeadlineTimer deadline(std::max(0, budgetMs));
    const qint64 counted = file.countPackets([&] { return !deadline.hasExpired(); });
    if (counted >= 0)
        return {counted, true};
    return {std::max<qint64>(0, file.format->streams[file.stream]->nb_frames), false};
}

qint64 full(const QString& fileName, std::stop_token stop) {
    VideoFile file(fileName);
    if (!file.hasVideo())
        return -1;
    return file.countPackets([&] { return !stop.stop_requested(); });
}

}  // namespace frame_count
